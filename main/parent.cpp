#include "main/parent.h"

#include "main/app.h"
#include "main/layout.h"

// Until the main window's commands are here: it lays itself out, closes, and ends the loop.
intptr_t ParentWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == plat::kMsgSize) {
        if (app.statusbar) plat::SendUiMessage(app.statusbar, plat::kMsgSize, wparam, lparam);
        LayoutMiddleWindow();
    }
    if (message == plat::kMsgDestroy) plat::PostQuit(0);
    return plat::DefaultWindowProc(window, message, wparam, lparam);
}
