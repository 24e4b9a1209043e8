// The main window's procedure: message routing, layout on resize, the close path and the commands.
#pragma once

#include <cstdint>

#include "platform/ui.h"

intptr_t ParentWndProc(plat::UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);
