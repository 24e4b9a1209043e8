#include "platform/qt_bridge.h"

#include <cstdlib>
#include <cstring>

#include <QApplication>

namespace plat {

namespace {

// Qt ends the process when it cannot reach its display, so look first. The offscreen and minimal
// platforms need none.
bool DisplayReachable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
        return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool wantsx = platform && std::strncmp(platform, "xcb", 3) == 0;
    bool wantswayland = platform && std::strncmp(platform, "wayland", 7) == 0;
    if (wantsx) return x && *x;
    if (wantswayland) return wayland && *wayland;
    return (x && *x) || (wayland && *wayland);
}

}  // namespace

bool EnsureGuiApplication() {
    if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (!DisplayReachable()) return false;
    static int argc = 1;
    static char name[] = "revaruz";
    static char* argv[] = {name, nullptr};
    // Never freed: the application object lives as long as the process.
    new QApplication(argc, argv);
    return true;
}

}  // namespace plat
