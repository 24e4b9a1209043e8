/*
 * Turns window messages into one-byte codes for the logics and into edit commands for the main
 * window. The GUI thread runs FilterLogicInput on each message: while the physics is busy it
 * writes codes at the heads of a key ring and a click ring, then decides whether the main window
 * gets a command too. Physics threads take codes at the tails by compare-and-swap, so several
 * readers can share a ring without locks. The click position is read afterwards, from the slot
 * just behind the click tail.
 */
#include "logics/input.h"

#include "engine/pause.h"
#include "model/messages.h"
#include "model/selection.h"
#include "model/shell.h"
#include "platform/column.h"

namespace {

// Heads and tails count up freely and are masked only when a slot is accessed, which works only
// while kInputRingSize is a power of two.
constexpr uint32_t kRingMask = kInputRingSize - 1;

// The unsigned difference stays right when the counters wrap: head 2 and tail 0xFFFFFFFF give 3
// entries. One slot is kept free, the one just behind the tail, so a new click can't overwrite the
// point LastClickX and LastClickY still read.
bool RingFull(uint32_t head, uint32_t tail) { return head - tail >= kRingMask; }

// GUI thread only. The entry is stored before the head moves past it.
void PutKeyCode(uint8_t code) {
    uint32_t head = logicinput.keyhead.load(std::memory_order_relaxed);
    // A full ring drops the new code and keeps the older ones.
    if (RingFull(head, logicinput.keytail.load(std::memory_order_acquire))) return;
    logicinput.keyring[head & kRingMask].store(code, std::memory_order_relaxed);
    logicinput.keyhead.store(head + 1, std::memory_order_release);
}

void PutClick(uint8_t code, float x, float y) {
    uint32_t head = logicinput.clickhead.load(std::memory_order_relaxed);
    if (RingFull(head, logicinput.clicktail.load(std::memory_order_acquire))) return;
    ClickEntry& e = logicinput.clickring[head & kRingMask];
    e.code.store(code, std::memory_order_relaxed);
    e.x.store(x, std::memory_order_relaxed);
    e.y.store(y, std::memory_order_relaxed);
    // The release store publishes code, x and y together; a reader that sees the new head sees all
    // three.
    logicinput.clickhead.store(head + 1, std::memory_order_release);
}

// Takes the entry at the tail. A failed swap means another reader took it first; try again with
// the tail that reader left, until the ring is empty.
template <class Read>
auto TakeAtTail(std::atomic<uint32_t>& tail, const std::atomic<uint32_t>& head, Read read) -> decltype(read(0)) {
    uint32_t t = tail.load(std::memory_order_acquire);
    for (;;) {
        if (t == head.load(std::memory_order_acquire)) return 0;
        // Read before the swap, because once the tail has moved on the writer may reuse the slot.
        // If the swap fails the value is discarded and t holds the current tail.
        auto value = read(t & kRingMask);
        if (tail.compare_exchange_strong(t, t + 1, std::memory_order_acq_rel)) return value;
    }
}

void ClearRing(std::atomic<uint32_t>& tail, const std::atomic<uint32_t>& head) {
    uint32_t h = head.load();
    uint32_t t = tail.load();
    // The signed difference stops the loop when readers are already past the head sampled above: h
    // = 10 and t = 12 give -2, so the tail stays at 12. Codes added after the sampling remain in
    // the ring.
    while (static_cast<int32_t>(h - t) > 0 && !tail.compare_exchange_weak(t, h)) {}
}

// The world point shown at a client pixel of the view. A zoom that is not positive has no such
// point; the view centre stands in for it.
void WorldPoint(int32_t px, int32_t py, float* x, float* y) {
    const SceneStates& s = shell.states;
    float zoom = s.zoom;
    // Written as a negation so that a NaN zoom also takes this branch. Otherwise, with a view 800
    // wide, zoom 2 and s.x = 10, pixel 600 gives (600 - 400) / 2 + 10 = 110; y is subtracted the
    // other way round because client y grows downwards.
    if (!(zoom > 0)) {
        *x = s.x;
        *y = s.y;
        return;
    }
    *x = (static_cast<float>(px) - 0.5f * static_cast<float>(editor.viewwidth)) / zoom + s.x;
    *y = (0.5f * static_cast<float>(editor.viewheight) - static_cast<float>(py)) / zoom + s.y;
}

intptr_t SendEditKey(int32_t vk, intptr_t flag) { return SendMainMessage(UM_EDITKEY, static_cast<uintptr_t>(vk), flag); }

// The editor's keys while no side-panel field editor is open.
intptr_t ForwardEditorKey(const plat::UiMessage& msg) {
    using namespace plat;
    int32_t vk = static_cast<int32_t>(msg.wparam);
    bool shift = (msg.modifiers & kModShift) != 0, ctrl = (msg.modifiers & kModCtrl) != 0;
    switch (vk) {
        case kVkBackspace:
        case kVkEnter:
        case kVkEsc:
        case kVkHome:
        case 'Q':
        case 'W':
            return SendEditKey(vk, 0);
        case kVkTab:
            return SendEditKey(vk, shift ? 1 : 0);
        case kVkPageUp:
        case kVkPageDown:
        case kVkLeft:
        case kVkUp:
        case kVkRight:
        case kVkDown:
            return SendEditKey(vk, ctrl ? 1 : 0);
        case kVkCtrl:
            if (msg.lparam & kKeyWasDown) return 0;  // an auto-repeat
            return SendEditKey(vk, 0);
        default:
            return 0;
    }
}

}  // namespace

uint8_t KeyCodeOf(const plat::UiMessage& msg) {
    using namespace plat;
    if (msg.message == kMsgChar) {
        // 0 means an empty ring to the readers, and a code above 255 doesn't fit a ring entry.
        if (msg.wparam == 0 || msg.wparam > 255) return 0;
        // Enter, Tab, Esc and Backspace also arrive as control characters after their key-down,
        // which already gave a code; without this test they would be stored twice. With Ctrl held,
        // Ctrl+C still passes as 3.
        if (msg.wparam < 32 && !(msg.modifiers & kModCtrl)) return 0;
        return static_cast<uint8_t>(msg.wparam);
    }
    if (msg.message != kMsgKeyDown) return 0;
    switch (msg.wparam) {
        case kVkDelete: return kCodeDelete;
        case kVkPageUp: return kCodePageUp;
        case kVkPageDown: return kCodePageDown;
        case kVkEnd: return kCodeEnd;
        case kVkHome: return kCodeHome;
        case kVkLeft: return kCodeLeft;
        case kVkUp: return kCodeUp;
        case kVkRight: return kCodeRight;
        case kVkDown: return kCodeDown;
        case kVkBackspace: return kCodeBackspace;
        case kVkTab: return kCodeTab;
        case kVkEnter: return kCodeEnter;
        case kVkEsc: return kCodeEsc;
        default: return 0;
    }
}

uint8_t ClickCodeOf(uint32_t message) {
    using namespace plat;
    switch (message) {
        case kMsgLButtonDown: return kCodeLButtonDown;
        case kMsgRButtonDown: return kCodeRButtonDown;
        case kMsgMButtonDown: return kCodeMButtonDown;
        case kMsgLButtonDblClk: return kCodeLButtonDblClk;
        case kMsgLButtonUp: return kCodeLButtonUp;
        case kMsgRButtonUp: return kCodeRButtonUp;
        case kMsgMButtonUp: return kCodeMButtonUp;
        default: return 0;
    }
}

intptr_t FilterLogicInput(plat::UiWindow mainwindow, const plat::UiMessage& msg) {
    using namespace plat;
    (void)mainwindow;  // the main window's procedure is reached through SendMainMessage
    bool busy = phys.physicsbusy.load() != 0;
    bool paneledit = shell.paneledit != 0;

    // Capturing doesn't consume the message, so the same key or click goes on to the routing
    // below.
    if (busy) {
        // Typing into an open panel editor must not reach the logics; clicks are captured
        // regardless.
        if (!paneledit) {
            if (uint8_t code = KeyCodeOf(msg)) PutKeyCode(code);
        }
        if (uint8_t code = ClickCodeOf(msg.message)) {
            float x, y;
            WorldPoint(PointX(msg.lparam), PointY(msg.lparam), &x, &y);
            PutClick(code, x, y);
            // The click code goes into the key ring as well, so a key reader meets it in sequence
            // with the keys. Its point is kept only in the click ring.
            PutKeyCode(code);
        }
    }

    if (paneledit) {
        if (msg.message != kMsgKeyDown) return 0;
        switch (msg.wparam) {
            case kVkEnter: return SendMainMessage(kMsgCommand, kCmdOk, 0);
            case kVkEsc: return SendMainMessage(kMsgCommand, kCmdCancel, 0);
            case kVkInsert: return SendMainMessage(kMsgCommand, kCmdPanelInsert, 0);
            default: return 0;
        }
    }

    if (msg.message == kMsgSysKeyDown) return msg.wparam == kVkAlt ? SendEditKey(kVkAlt, 0) : 0;
    if (msg.message != kMsgKeyDown) return 0;
    // While the physics runs, editor keys are forwarded only when kbshorts1 is set; Alt was
    // handled above and doesn't depend on it.
    if (busy && !shell.states.kbshorts1) return 0;
    return ForwardEditorKey(msg);
}

uint8_t TakeKeyCode() {
    return TakeAtTail(logicinput.keytail, logicinput.keyhead,
                      [](uint32_t t) { return logicinput.keyring[t].load(std::memory_order_relaxed); });
}

uint8_t TakeClickCode() {
    return TakeAtTail(logicinput.clicktail, logicinput.clickhead,
                      [](uint32_t t) { return logicinput.clickring[t].code.load(std::memory_order_relaxed); });
}

float LastClickX() {
    // At tail 0 the subtraction wraps and the mask gives the last slot. LastClickY loads the tail
    // anew, so the two belong to the same click only if no take or clear comes between the calls.
    uint32_t before = (logicinput.clicktail.load() - 1) & kRingMask;
    return logicinput.clickring[before].x.load(std::memory_order_relaxed);
}

float LastClickY() {
    uint32_t before = (logicinput.clicktail.load() - 1) & kRingMask;
    return logicinput.clickring[before].y.load(std::memory_order_relaxed);
}

void ClearKeyRing() { ClearRing(logicinput.keytail, logicinput.keyhead); }

void ClearClickRing() { ClearRing(logicinput.clicktail, logicinput.clickhead); }

char* GetClipboardText() { return plat::CopyClipboardText(nullptr); }

void FreeClipboardText(char* text) { plat::FreeAligned(text); }

void SetClipboardText(const char* text) { plat::PutClipboardText(text); }
