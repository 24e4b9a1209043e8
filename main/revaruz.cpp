// revaruz: the desktop program.
//
//   revaruz [--hidden | --minimized | --maximized | --show N] [--] [scene]
#include "main/errors.h"
#include "main/startup.h"
#include "platform/sys.h"

int main(int argc, char** argv) {
    plat::FitAddressLimit();
    plat::HoldBoxReserve();
    // The process ends here without running the exit handlers: the shutdown has waited for the
    // physics thread as long as it may, and one still running must not see its state torn down.
    GuardedExit(WinMain(argc, argv));
}
