#include "platform/qt_bridge.h"

#include "platform/sys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <QApplication>
#include <QDialog>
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

// What the toolkit throws from an event's handler (its own or ours) goes no further than the
// event: the event loop would end the program with it.
class ProgramApplication : public QApplication {
public:
    ProgramApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::bad_alloc&) {
            ToolkitRanOutOfMemory("an event");
            return false;
        }
    }
};

}  // namespace

ModalTurns modalturns;

int RunModal(QDialog& dialog, int refused) {
    if (modalturns.serving > 0 && modalturns.open > 0) {
        modalturns.refused = true;
        return refused;
    }
    ++modalturns.open;
    int result = QDialog::Rejected;
    try {
        result = dialog.exec();
    } catch (const std::bad_alloc&) {
        ToolkitRanOutOfMemory("a dialog");
    }
    --modalturns.open;
    return result;
}

void ToolkitRanOutOfMemory(const char* what) {
    std::fprintf(stderr, "revaruz: memory ran out in the toolkit during %s, which was dropped\n", what);
}

bool EnsureGuiApplication() {
    if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (!DisplayReachable()) return false;
    static int argc = 1;
    static char name[] = "revaruz";
    static char* argv[] = {name, nullptr};
    // Never freed: the application object lives as long as the process.
    new ProgramApplication(argc, argv);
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
