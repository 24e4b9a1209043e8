// The editor keys: what Backspace, Tab, Enter, Ctrl, Alt, Esc, Q and W do to the gesture in
// progress in the view (fixing points, taking them back, arcs and their bulge, cancelling).
// They arrive at the view as UM_EDITKEY with the virtual key in wParam. GUI thread only.
#pragma once

#include <cstdint>

#include "platform/ui.h"

constexpr uint32_t kKeyBackspace = 8, kKeyTab = 9, kKeyEnter = 13, kKeyCtrl = 17, kKeyAlt = 18;
constexpr uint32_t kKeyEsc = 27, kKeyQ = 81, kKeyW = 87;

// The view's answer to UM_EDITKEY: 1 when the key was used, 0 otherwise (a Tab the view does not
// use becomes CyclePick in the main window). view is the view window, which Backspace on a wide
// stroke sends two mouse moves to so that the head is rebuilt at the cursor.
intptr_t EditKey(plat::UiWindow view, uintptr_t key);
