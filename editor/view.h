// The view window and the middle window that holds it: navigation, painting, mouse and editor keys.
#pragma once

#include <cstdint>

#include "platform/ui.h"

intptr_t ViewWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t MiddleWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);
