// revaruz: the desktop program.
//
//   revaruz [--hidden | --minimized | --maximized | --show N] [--] [scene]
#include "main/errors.h"
#include "main/startup.h"

int main(int argc, char** argv) {
    // The process ends here without running the exit handlers: the physics thread may still be
    // finishing, and the embedded server must not be torn down under it.
    GuardedExit(WinMain(argc, argv));
}
