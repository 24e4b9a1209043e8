#include "platform/qt_bridge.h"

#include "platform/sys.h"

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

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
    if (wantswayland || (!wantsx && !(x && *x))) return wayland && *wayland;
    if (!x || !*x) return false;
    // A display that refuses us is reported, not aborted on. A busy server may refuse a
    // connection for a moment, so it is asked again for a while first.
    for (int attempt = 0; attempt < 40; ++attempt) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        bool ok = c && !xcb_connection_has_error(c);
        if (c) xcb_disconnect(c);
        if (ok) return true;
        SleepMs(50);
    }
    return false;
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
    // The program ends when its main window is destroyed, never because the start-up picture
    // closed while only a box owned by the hidden main window showed: that would end the box's
    // loop as if it had been answered.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return true;
}

xcb_connection_t* DisplayConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace plat
