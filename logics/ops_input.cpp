// Input, view, print and sound opcodes: logics take the keys and clicks the GUI thread captured,
// read the keyboard and the cursor, read and move the view, switch the editor's shortcuts, print
// and play sound effects.
//
// All are edge-triggered, so they run once per frame: in the pre-pass, where only the physics
// thread takes codes from the rings, or once in the execute pass. The view is read with plain
// loads and written by exchange; the GUI thread's request service redraws after it has seen the
// view flags.
#include <cmath>
#include <cstdint>

#include "engine/pause.h"
#include "engine/sound.h"
#include "logics/input.h"
#include "logics/interpreter.h"
#include "logics/textbox.h"
#include "model/convert.h"
#include "model/machine.h"
#include "model/messages.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/selection.h"
#include "model/shell.h"
#include "platform/ui.h"

namespace {

void SetValue(OpContext& c, float v) { SetLogicValue(c.t, v); }

// [SECTION] Rings and live input

// Its operands belong to the edit boxes that use this logic as their key source.
void TakeKey(OpContext& c) { SetValue(c, TakeKeyCode()); }
void ClearKeys(OpContext&) { ClearKeyRing(); }
void TakeClick(OpContext& c) { SetValue(c, TakeClickCode()); }
void ClearClicks(OpContext&) { ClearClickRing(); }
void ClickX(OpContext& c) { SetValue(c, LastClickX()); }
void ClickY(OpContext& c) { SetValue(c, LastClickY()); }

void KeyState(OpContext& c) {
    float key;
    if (!OperandValue(c, 0, &key)) return;
    SetValue(c, plat::KeyDownNow(TruncateToInt(key)) ? 1.0f : 0.0f);
}

void MouseX(OpContext& c) {
    float mx = static_cast<float>(LoadShared(editor.mousex));
    float w = static_cast<float>(LoadShared(editor.viewwidth));
    SetValue(c, (mx - w * 0.5f) / LoadShared(shell.states.zoom) + LoadShared(shell.states.x));
}

void MouseY(OpContext& c) {
    float my = static_cast<float>(LoadShared(editor.mousey));
    float h = static_cast<float>(LoadShared(editor.viewheight));
    SetValue(c, (h * 0.5f - my) / LoadShared(shell.states.zoom) + LoadShared(shell.states.y));
}

template <int32_t SceneStates::*State>
void SetShortcuts(OpContext& c) {
    float on;
    if (!OperandValue(c, 0, &on)) return;
    std::atomic_ref<int32_t>(shell.states.*State).exchange(on != 0.0f ? 1 : 0);  // NaN counts as on
}

// [SECTION] View

template <float SceneStates::*State>
void ReadView(OpContext& c) { SetValue(c, LoadShared(shell.states.*State)); }

void ViewChanged(std::atomic<int32_t>& flag) {
    ScheduleRequest(kRequestNextFrame);
    flag.exchange(1);
}

// Moves the view only when it would move by more than half a pixel. A centre that is not finite
// would leave the view nowhere, so it is refused.
template <float SceneStates::*State>
void MoveView(OpContext& c) {
    float to;
    if (!OperandValue(c, 0, &to)) return;
    if (!std::isfinite(to)) return;
    float& centre = shell.states.*State;
    double zoom = LoadShared(shell.states.zoom);
    if (!(std::fabs(static_cast<double>(to) - LoadShared(centre)) * zoom > 0.5)) return;
    std::atomic_ref<float>(centre).exchange(to);
    ViewChanged(phys.viewmoved);
}

// Every conversion between pixels and the world divides by the zoom: a zoom that is not a
// positive finite number is refused.
void ZoomView(OpContext& c) {
    float to;
    if (!OperandValue(c, 0, &to)) return;
    if (!std::isfinite(to) || !(to > 0.0f)) return;
    float& zoom = shell.states.zoom;
    if (!(std::fabs(static_cast<double>(to) - static_cast<double>(LoadShared(zoom))) > 0.0005)) return;
    std::atomic_ref<float>(zoom).exchange(to);
    ViewChanged(phys.viewzoomed);
}

// [SECTION] Output

// Posts the print request with a copy of the box content of vert l1 as the file name; the queue
// owns the copy, so the vert may change or go before the main window handles it. A request still
// waiting makes a new one redundant: a logic that prints every frame queues one print, not 125 a
// second.
void Print(OpContext& c) {
    int32_t v = c.l[0];
    if (v >= store.nof_verts) {
        LogicError(c, "Invalid in1 parameter (logic %d: L1=%d).", c.t, v);
        return;
    }
    // Negative and NaN values give the most negative 64-bit integer, taken unsigned: "print".
    uintptr_t w = static_cast<uintptr_t>(static_cast<uint64_t>(TruncateToInt64(LogicValue(c.t))));
    const char* name = nullptr;
    size_t room = 0;
    if (v >= 0) {
        const char* text = store.verts.ctfn[v].bytes;
        name = TextBoxContent(text);
        if (name) room = static_cast<size_t>(text + kVertTextBytes - name);
    }
    plat::PostMainMessage(UM_PRINT, w, 0, name, room, true);
}

void Sound(OpContext& c) {
    float cls, volume;
    if (!OperandValue(c, 0, &cls) || !OperandValue(c, 1, &volume)) return;
    int32_t k = TruncateToInt(cls);
    if (k >= 0 && k < kSoundClasses) PlaySoundClass(k, volume);
}

}  // namespace

void AddInputHandlers(OpHandler* table) {
    table[OP_KPBR] = TakeKey;
    table[OP_KPBC] = ClearKeys;
    table[OP_MCBR] = TakeClick;
    table[OP_MCBC] = ClearClicks;
    table[OP_MCBRX] = ClickX;
    table[OP_MCBRY] = ClickY;
    table[OP_KSR] = KeyState;
    table[OP_MPXR] = MouseX;
    table[OP_MPYR] = MouseY;
    table[OP_KEYS1] = SetShortcuts<&SceneStates::kbshorts1>;
    table[OP_KEYS2] = SetShortcuts<&SceneStates::kbshorts2>;
    table[OP_POSXR] = ReadView<&SceneStates::x>;
    table[OP_POSYR] = ReadView<&SceneStates::y>;
    table[OP_ZOOMR] = ReadView<&SceneStates::zoom>;
    table[OP_POSXW] = MoveView<&SceneStates::x>;
    table[OP_POSYW] = MoveView<&SceneStates::y>;
    table[OP_ZOOMW] = ZoomView;
    table[OP_PRINT] = Print;
    table[OP_SOUND] = Sound;
}
