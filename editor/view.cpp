#include "editor/view.h"

#include "main/app.h"
#include "main/layout.h"

// Until the editor is here: the view shows its message, the middle window keeps the view its size.
intptr_t ViewWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == plat::kMsgPaint && PaintViewMessage(window)) return 0;
    return plat::DefaultWindowProc(window, message, wparam, lparam);
}

intptr_t MiddleWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == plat::kMsgSize && app.viewwindow) {
        plat::UiRect c = plat::ClientRectOf(window);
        plat::MoveUiWindow(app.viewwindow, 0, 0, c.Width(), c.Height());
    }
    return plat::DefaultWindowProc(window, message, wparam, lparam);
}
