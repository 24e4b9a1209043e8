#include "editor/view.h"

intptr_t ViewWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    (void)window, (void)message, (void)wparam, (void)lparam;
    return 0;
}

intptr_t MiddleWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    (void)window, (void)message, (void)wparam, (void)lparam;
    return 0;
}
