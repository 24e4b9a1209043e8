#include "platform/qt_bridge.h"

#include <QApplication>

namespace plat {

bool EnsureGuiApplication() {
    if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    static int argc = 1;
    static char name[] = "revaruz";
    static char* argv[] = {name, nullptr};
    // Never freed: the application object lives as long as the process.
    new QApplication(argc, argv);
    return true;
}

QWindow* GlSurfaceOf(UiWindow) { return nullptr; }
QWidget* WidgetOf(UiWindow) { return nullptr; }

}  // namespace plat
