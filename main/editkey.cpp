/*
 * Sends a key either to the view window as UM_EDITKEY or to a change of the selection or the view.
 * Panning writes the view position in shell.states and then calls UpdateView, while zooming goes
 * through a UM_ZOOM message. The nozoom, noxpan and noypan settings bind only while the physics
 * runs.
 */
#include "main/editkey.h"

#include "editor/edit.h"
#include "editor/editcmds.h"
#include "editor/pick.h"
#include "editor/selection.h"
#include "editor/view.h"
#include "engine/pause.h"
#include "model/app.h"
#include "model/messages.h"
#include "model/render.h"
#include "model/shell.h"
#include "save/undo.h"

using namespace plat;

namespace {


bool Running() { return phys.physicsbusy.load() != 0; }

// A zoom as the wheel gives it: d in the high word, the cursor's screen position in lParam.
void Zoom(int32_t delta) {
    int32_t x = 0, y = 0;
    if (!UiCursorPos(&x, &y)) return;
    if (Running() && shell.states.nozoom) return;
    // The delta is cut to 16 bits before the shift, so its sign does not spill into the higher
    // bits: -120 becomes 0xFF88 and then 0xFF880000.
    const uintptr_t wparam = static_cast<uintptr_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
    SendUiMessage(app.viewwindow, UM_ZOOM, wparam, PointLParam(x, y));
}

void PageKey(int32_t direction, bool modifier) {
    SceneStates& s = shell.states;
    if (s.wheelpans && Running()) {
        if (modifier) {
            Zoom(120 * direction);
        } else if (!s.noypan) {
            // One fifth of the view height, divided by the zoom to get scene units: a height of
            // 600 at zoom 2 moves 60. With noypan set the key does nothing, and does not fall back
            // to zooming.
            s.y += static_cast<float>(direction) * 0.2f * static_cast<float>(editor.viewheight) / s.zoom;
            UpdateView(1, -1);
        }
        return;
    }
    Zoom((modifier ? 600 : 120) * direction);
}

void HomeKey() {
    SceneStates& s = shell.states;
    // The zoom goes first, so that the position set below stands whatever the zoom did to it. A
    // locked axis keeps its position.
    Zoom(120 * CountZoomSteps(s.zoom, 1.0f));
    if (!(Running() && s.noxpan)) s.x = 0;
    if (!(Running() && s.noypan)) s.y = 0;
    UpdateView(1, -1);
}

// Left, Up, Right, Down: the selection moves by one unit or turns, else the view pans.
void ArrowKey(uintptr_t vk, bool modifier) {
    static constexpr float kDx[4] = {-1, 0, 1, 0}, kDy[4] = {0, 1, 0, -1};
    // Indexes the two tables, which needs the four key codes to be consecutive in the order Left,
    // Up, Right, Down. HandleEditKey passes no other key.
    const int32_t k = static_cast<int32_t>(vk) - kVkLeft;
    SceneStates& s = shell.states;
    if (EditArrowKey(static_cast<int32_t>(vk), modifier)) return;
    const bool horizontal = kDx[k] != 0;
    if (Running() && (horizontal ? s.noxpan : s.noypan)) return;
    const float size = static_cast<float>(horizontal ? editor.viewwidth : editor.viewheight);
    // At zoom 4 a plain press pans 0.5 units; with the modifier and a width of 1000 it pans 50.
    const float step = (modifier ? 0.2f * size : 2.0f) / s.zoom;
    s.x += kDx[k] * step;
    s.y += kDy[k] * step;
    UpdateView(1, -1);
}

}  // namespace

intptr_t HandleEditKey(uintptr_t vk, intptr_t modifier) {
    const bool held = modifier != 0;
    switch (vk) {
        case kVkBackspace: case kVkEnter: case kVkCtrl: case kVkAlt: case kVkEsc: case 'Q': case 'W':
            return SendUiMessage(app.viewwindow, UM_EDITKEY, vk, 0);
        case kVkTab:
            // A result of 0 means the view window had no use for the Tab, and only then does it
            // cycle the pick.
            if (SendUiMessage(app.viewwindow, UM_EDITKEY, vk, 0) == 0) CyclePick(held ? 1 : 0);
            return 1;
        case kVkPageUp: PageKey(1, held); return 1;
        case kVkPageDown: PageKey(-1, held); return 1;
        case kVkHome: HomeKey(); return 1;
        case kVkLeft: case kVkUp: case kVkRight: case kVkDown: ArrowKey(vk, held); return 1;
        default: return 1;
    }
}
