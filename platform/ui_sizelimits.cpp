/*
 * Hands a live window's size limits to the back end's hook, if set.
 */
#include "platform/ui_sizelimits.h"

namespace plat {

UiSizeLimitHooks uisizelimits;

void SetUiWindowSizeLimits(UiWindow window, const UiSizeLimits& limits) {
    if (IsUiWindow(window) && uisizelimits.apply) uisizelimits.apply(window, limits);
}

}  // namespace plat
