#include "main/parent.h"

intptr_t ParentWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    (void)window, (void)message, (void)wparam, (void)lparam;
    return 0;
}
