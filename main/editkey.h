// The editor key message of the main window: keys a logic's input filter passes on, and the
// arrow, page and Home keys, which move the selection or the view.
#pragma once

#include <cstdint>

// `vk` the virtual key; `modifier` nonzero when Ctrl (page and arrow keys) or Shift (Tab) is held.
intptr_t HandleEditKey(uintptr_t vk, intptr_t modifier);
