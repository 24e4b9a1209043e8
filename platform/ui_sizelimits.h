// What the user may do to a top-level window's size with its frame: the least outer size, and
// whether the width or the height stays as it is. The window manager is given them as the
// window's size hints, so a frame drag stops at them; the program's own moves are not held.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace plat {

struct UiSizeLimits {
    int32_t minwidth = 0, minheight = 0;  // outer pixels
    bool keepwidth = false, keepheight = false;
    bool operator==(const UiSizeLimits&) const = default;
};

struct UiSizeLimitHooks {
    void (*apply)(UiWindow window, const UiSizeLimits& limits) = nullptr;  // null: headless
};
extern UiSizeLimitHooks uisizelimits;

// The back end applies them again only when they changed.
void SetUiWindowSizeLimits(UiWindow window, const UiSizeLimits& limits);

}  // namespace plat
