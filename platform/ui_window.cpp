// The window model both back ends share: classes, the window tree, sending and posting, the pump,
// timers, the built-in controls, message boxes, cursors and screen metrics. Without back-end hooks
// it is the headless back end.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/sys.h"
#include "platform/ui.h"

namespace plat {

// The model's whole state. Window handle h is windows[h - 1]; destroying a window only marks its
// slot dead, so a handle is not given out again before ResetUiWindows.
UiWindows uiw;

const char* const kClassButton = "Button";
const char* const kClassEdit = "Edit";
const char* const kClassStatic = "Static";
const char* const kClassCombo = "COMBOBOX";
const char* const kClassUpDown = "msctls_updown32";
const char* const kClassStatusBar = "msctls_statusbar32";

namespace {

UiBackend& B() { return uiw.backend; }

bool IsBuiltInClass(const std::string& name) {
    for (const char* c : {kClassButton, kClassEdit, kClassStatic, kClassCombo, kClassUpDown, kClassStatusBar})
        if (name == c) return true;
    return false;
}

int32_t FindClass(const std::string& name) {
    for (size_t i = 0; i < uiw.classes.size(); ++i)
        if (uiw.classes[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

// Built-in classes exist from their first use on.
int32_t ClassIndex(const std::string& name) {
    int32_t c = FindClass(name);
    // A name that is neither registered nor built in gives -1. New classes go at the end, so the
    // indices that windows hold stay right.
    if (c >= 0 || !IsBuiltInClass(name)) return c;
    WindowClassInfo info;
    info.name = name;
    info.proc = DefaultWindowProc;
    info.cursor = kCursorSystemArrow;
    uiw.classes.push_back(info);
    return static_cast<int32_t>(uiw.classes.size()) - 1;
}

bool IsClass(const WindowRecord& w, const char* name) {
    return w.classindex >= 0 && uiw.classes[w.classindex].name == name;
}

intptr_t SizeLParam(int32_t w, int32_t h) {
    // Width in the low 16 bits, height in the next 16: 640 by 480 gives 480 * 65536 + 640 =
    // 31457920.
    return static_cast<intptr_t>((static_cast<uint32_t>(w) & 0xFFFFu) | (static_cast<uint32_t>(h) & 0xFFFFu) << 16);
}

void ClientSize(const WindowRecord& w, int32_t* cw, int32_t* ch) {
    // A top-level window's client size is stored, because its frame is known only through
    // FrameMargins. A child's is worked out from its rectangle, less 2 pixels on each side with a
    // client edge: 100 by 20 leaves 96 by 16.
    if (!(w.style & kWsChild)) {
        *cw = w.clientwidth;
        *ch = w.clientheight;
        return;
    }
    int32_t inset = (w.exstyle & kWsExClientEdge) ? 2 : 0;
    *cw = std::max(0, w.rect.Width() - 2 * inset);
    *ch = std::max(0, w.rect.Height() - 2 * inset);
}

// Top-level windows: the client follows the outer rectangle less the frame.
void FitClient(UiWindow window) {
    // Has to run after the code here changes a top-level rectangle, or ClientSize goes on giving
    // the old size. Margins larger than the rectangle give 0, not a negative size.
    WindowRecord* w = WindowOf(window);
    if (!w || (w->style & kWsChild)) return;
    UiRect m = FrameMargins(window);
    w->clientwidth = std::max(0, w->rect.Width() - m.left - m.right);
    w->clientheight = std::max(0, w->rect.Height() - m.top - m.bottom);
}

uintptr_t SizeKind(const WindowRecord& w) {
    // Minimised is asked first, as a window minimised from the maximised state has both flags set.
    return w.minimised ? kSizeMinimized : w.maximised ? kSizeMaximized : kSizeRestored;
}

// Sends the move and size messages for a change from `before` (rectangle and client size).
void SendGeometryMessages(UiWindow window, UiRect before, int32_t beforecw, int32_t beforech, bool kindchanged) {
    WindowRecord* w = WindowOf(window);
    if (!w) return;
    if (w->rect.left != before.left || w->rect.top != before.top)
        SendUiMessage(window, kMsgMove, 0, PointLParam(w->rect.left, w->rect.top));
    // The move handler may have destroyed the window, so the record is looked up again before it
    // is read.
    w = WindowOf(window);
    if (!w) return;
    int32_t cw, ch;
    ClientSize(*w, &cw, &ch);
    // A change of state alone is enough for a size message, even when the client size stayed the
    // same. A minimised window reports 0 in place of its size.
    if (cw != beforecw || ch != beforech || kindchanged)
        SendUiMessage(window, kMsgSize, SizeKind(*w), w->minimised ? 0 : SizeLParam(cw, ch));
}

void Notify(UiWindow control, uint32_t code) {
    WindowRecord* w = WindowOf(control);
    if (!w || !w->parent) return;
    // The code goes in the high half of the wparam and the control's id in the low half: code 2
    // from control 5 gives 0x00020005. Only the id's low 16 bits get through.
    SendUiMessage(w->parent, kMsgCommand, static_cast<uintptr_t>(code) << 16 | (static_cast<uint32_t>(w->id) & 0xFFFFu),
                  static_cast<intptr_t>(control));
}

void StateChanged(UiWindow window) {
    if (B().statechanged) B().statechanged(window);
}

bool TakeDueTimer(UiMessage& out, bool remove) {
    uint32_t now = NowMs();
    // The first due timer in list order is taken, not the one longest overdue.
    for (UiTimer& t : uiw.timers) {
        if (!MsReached(now, t.due)) continue;
        out = UiMessage{};
        out.window = t.window;
        out.message = kMsgTimer;
        out.wparam = t.id;
        out.time = now;
        // Counted from now and not from the time missed, so a late pump gets one message instead
        // of a burst: a 100 ms timer due at 1000 and taken at 1350 is next due at 1450.
        if (remove) t.due = now + t.period;
        return true;
    }
    return false;
}

}  // namespace

// [SECTION] Classes and windows

bool RegisterWindowClass(const WindowClassInfo& info) {
    // Names are unique and case counts. The test is FindClass, so a built-in name counts as taken
    // only after its first use.
    if (!info.proc || info.name.empty() || FindClass(info.name) >= 0) return false;
    uiw.classes.push_back(info);
    return true;
}

void UnregisterWindowClass(const std::string& name) {
    int32_t c = FindClass(name);
    // The entry is kept and only loses its name, because windows refer to their class by index and
    // erasing it would shift the others.
    if (c < 0) return;
    // Windows of the class keep their procedure; the name is free again.
    uiw.classes[c].name.clear();
}

WindowRecord* WindowOf(UiWindow window) {
    // Null for 0, for a handle past the end and for a destroyed window. The functions that take a
    // handle lean on this test, so a stale one makes them do nothing or return a neutral value.
    if (window == 0 || window > uiw.windows.size()) return nullptr;
    WindowRecord& w = uiw.windows[window - 1];
    return w.live ? &w : nullptr;
}

bool IsUiWindow(UiWindow window) { return WindowOf(window) != nullptr; }

UiWindow CreateUiWindow(uint32_t exstyle, const std::string& classname, const std::string& title, uint32_t style,
                        int32_t x, int32_t y, int32_t width, int32_t height, UiWindow parent, int32_t id) {
    int32_t c = ClassIndex(classname);
    if (c < 0) return 0;
    if (parent && !IsUiWindow(parent)) return 0;
    // A window without a parent is top-level whatever the caller asked; the geometry code tells
    // the two kinds apart by kWsChild alone.
    if (!parent) style &= ~kWsChild;
    const WindowClassInfo& cls = uiw.classes[c];
    WindowRecord w;
    w.live = true;
    w.classindex = c;
    w.proc = cls.proc;
    w.parent = parent;
    w.id = id;
    w.style = style & ~kWsVisible;  // shown below, once the window is complete
    w.exstyle = exstyle;
    w.text = title;
    w.cursor = cls.cursor;
    // kUseDefault in x sets both coordinates and in width both extents; in y or height alone it is
    // not looked for.
    if (x == kUseDefault) x = 0, y = 0;
    if (width == kUseDefault) width = 1024, height = 768;
    w.rect = UiRect{x, y, x + width, y + height};
    w.normalrect = w.rect;
    // The window must be in the list before FitClient, the hooks or a message can find it by
    // handle. The handle is the new count: the third window made is 3.
    uiw.windows.push_back(w);
    UiWindow window = uiw.windows.size();
    FitClient(window);
    // normalrect keeps the rectangle asked for, so a window born maximised has something to be
    // restored to.
    if (!parent && (style & kWsMaximize)) {
        WindowRecord* r = WindowOf(window);
        r->maximised = true;
        r->rect = WorkArea();
        FitClient(window);
    }
    if (B().created) B().created(window);
    // The handler refuses the window by returning -1. It is then destroyed in the usual way, with
    // kMsgDestroy and the back end's hook, and the caller gets 0.
    if (SendUiMessage(window, kMsgCreate, 0, 0) == -1) {
        DestroyUiWindow(window);
        return 0;
    }
    // A child made visible is born shown: it hears no kMsgShowWindow, as nothing changed for it.
    if ((style & kWsVisible) && (style & kWsChild)) {
        // Looked up anew, as the create handler ran in between.
        WindowOf(window)->style |= kWsVisible;
        if (B().geometry) B().geometry(window);
    }
    return window;
}

bool DestroyUiWindow(UiWindow window) {
    if (!IsUiWindow(window)) return false;
    // The window hears kMsgDestroy before its children do, while they are still there for its
    // handler to read.
    SendUiMessage(window, kMsgDestroy, 0, 0);
    // Handlers may create or destroy windows during the walk, so it goes by handle, reads the size
    // anew each turn and asks WindowOf about each slot. The recursion takes grandchildren along.
    for (UiWindow child = 1; child <= uiw.windows.size(); ++child) {
        WindowRecord* c = WindowOf(child);
        if (c && c->parent == window) DestroyUiWindow(child);
    }
    // A handler may have destroyed this window already; the work is then done and the answer is
    // still true.
    WindowRecord* w = WindowOf(window);
    if (!w) return true;
    // The hook runs while the record is live, so the back end can still read it. The lookup after
    // it covers a window that went away during the hook.
    if (B().destroyed) B().destroyed(window);
    w = WindowOf(window);
    if (!w) return true;
    // From here on the handle names no window, so what still points to it is dropped too. Capture
    // and focus are cleared without a message. Messages still queued for it stay there until
    // DispatchUiMessage discards them.
    w->live = false;
    w->control = ControlState{};
    std::erase_if(uiw.timers, [window](const UiTimer& t) { return t.window == window; });
    if (uiw.capture == window) uiw.capture = 0;
    if (uiw.focus == window) uiw.focus = 0;
    if (uiw.active == window) uiw.active = 0;
    if (uiw.mainwindow == window) uiw.mainwindow = 0;
    return true;
}

UiWindow ChildById(UiWindow parent, int32_t id) {
    for (UiWindow h = 1; h <= uiw.windows.size(); ++h) {
        const WindowRecord& w = uiw.windows[h - 1];
        // Direct children only; among equal ids the lowest handle wins. A parent of 0 finds
        // nothing, although top-level windows have 0 as their parent.
        if (w.live && w.parent == parent && w.id == id && parent) return h;
    }
    return 0;
}

int32_t ControlId(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    return w ? w->id : 0;
}

UiWindow ParentOf(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    return w ? w->parent : 0;
}

// [SECTION] Messages

intptr_t SendUiMessage(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Runs the procedure at once on the caller's stack, past the queue. A window that is gone
    // gives 0, which the caller cannot tell from a handler's own 0.
    const WindowRecord* w = WindowOf(window);
    if (!w) return 0;
    WindowProc proc = w->proc ? w->proc : DefaultWindowProc;
    return proc(window, message, wparam, lparam);
}

bool PostUiMessage(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Only 0 is refused here. Whether the window still lives is settled when the message is
    // dispatched.
    if (window == 0) return false;
    {
        // The block ends the lock before wakegui is called, so the hook does not run with the
        // queue held.
        std::lock_guard<std::mutex> hold(uiw.queuelock);
        QueuedMessage q;
        q.msg.window = window;
        q.msg.message = message;
        q.msg.wparam = wparam;
        q.msg.lparam = lparam;
        q.msg.time = NowMs();
        uiw.queue.push_back(std::move(q));
    }
    if (ui.wakegui) ui.wakegui();
    return true;
}

void QueueUiMessage(const UiMessage& msg) {
    std::lock_guard<std::mutex> hold(uiw.queuelock);
    QueuedMessage q;
    q.msg = msg;
    // A message that brings its own time keeps it; 0 stands for none. Unlike PostUiMessage, this
    // does not call wakegui.
    if (!q.msg.time) q.msg.time = NowMs();
    uiw.queue.push_back(std::move(q));
}

void PostQuit(int32_t code) {
    // A flag, not a queued message: NextMessage gives kMsgQuit only once the queue is empty. A
    // second call before that replaces the code.
    uiw.quitposted = true;
    uiw.quitcode = code;
}

const char* CurrentMessageText() { return uiw.currenttext; }

namespace {

// The pump's next message; a posted main-window message only while `postedleft` allows one (no
// limit when null), and it counts against it when taken.
bool NextMessage(UiMessage& out, bool remove, int32_t* postedleft) {
    // After the back end's pump the order is fixed: posted main-window messages, the queue, quit,
    // then due timers. A timer therefore waits as long as anything before it has a message to
    // give.
    if (B().pump) B().pump();
    if (!postedleft || *postedleft > 0) {
        PostQueue& q = ui.posted;
        bool waiting;
        {
            // The lock covers only the count and is released before TakePostedMessage is called.
            // Should that find nothing, the search goes on with the queue.
            std::lock_guard<std::mutex> hold(q.lock);
            waiting = q.count > 0;
        }
        if (waiting && uiw.mainwindow) {
            // A look without taking tells only that something waits: the window is filled in and
            // the other fields keep their defaults.
            if (!remove) {
                out = UiMessage{};
                out.window = uiw.mainwindow;
                return true;
            }
            // The message is taken into uiw.taken and `out.text` refers to the text there, so the
            // text must be used before another posted message is taken.
            if (TakePostedMessage(uiw.taken)) {
                out = UiMessage{};
                out.window = uiw.mainwindow;
                out.message = uiw.taken.message;
                out.wparam = uiw.taken.wparam;
                out.lparam = uiw.taken.lparam;
                out.text = uiw.taken.hastext ? uiw.taken.text : nullptr;
                out.time = NowMs();
                if (postedleft) --*postedleft;
                return true;
            }
        }
    }
    {
        std::lock_guard<std::mutex> hold(uiw.queuelock);
        if (!uiw.queue.empty()) {
            out = uiw.queue.front().msg;
            if (remove) uiw.queue.erase(uiw.queue.begin());
            return true;
        }
    }
    if (uiw.quitposted) {
        out = UiMessage{};
        out.message = kMsgQuit;
        out.wparam = static_cast<uintptr_t>(uiw.quitcode);
        // Taking the quit message uses it up; looking at it leaves it for the next call.
        if (remove) uiw.quitposted = false;
        return true;
    }
    return TakeDueTimer(out, remove);
}

}  // namespace

bool PeekUiMessage(UiMessage& out, bool remove) { return NextMessage(out, remove, nullptr); }

// The count at this moment bounds the drain: with 3 waiting, TakeUiMessage hands out at most 3
// posted messages, so a thread that keeps posting cannot hold the loop for good.
UiDrain BeginUiDrain() {
    PostQueue& q = ui.posted;
    std::lock_guard<std::mutex> hold(q.lock);
    return UiDrain{q.count};
}

// Only posted main-window messages count against the drain. Queued ones, quit and due timers still
// come when nothing is left of it.
bool TakeUiMessage(UiMessage& out, UiDrain& drain) { return NextMessage(out, true, &drain.postedleft); }

intptr_t DispatchUiMessage(const UiMessage& msg) {
    // The window may have been destroyed while its message waited, so a dead handle ends here.
    if (msg.message == kMsgQuit || !IsUiWindow(msg.window)) return 0;
    // A handler may pump and dispatch in turn. Putting the outer text back lets CurrentMessageText
    // give the outer handler its own text again after the inner call.
    const char* outer = uiw.currenttext;
    uiw.currenttext = msg.text;
    intptr_t result = SendUiMessage(msg.window, msg.message, msg.wparam, msg.lparam);
    uiw.currenttext = outer;
    return result;
}

void SetUiTimer(UiWindow window, uintptr_t id, uint32_t ms) {
    if (!IsUiWindow(window)) return;
    // A period of 0 would make the timer due again the moment it was taken.
    if (ms == 0) ms = 1;
    // Window and id together name a timer: setting it again restarts it with the new period
    // instead of adding a second.
    for (UiTimer& t : uiw.timers)
        if (t.window == window && t.id == id) {
            t.period = ms;
            t.due = NowMs() + ms;
            return;
        }
    uiw.timers.push_back(UiTimer{window, id, ms, NowMs() + ms});
}

void KillUiTimer(UiWindow window, uintptr_t id) {
    // TakeDueTimer makes a tick only when it is asked for, so no tick of this timer is left over
    // in the queue.
    std::erase_if(uiw.timers, [&](const UiTimer& t) { return t.window == window && t.id == id; });
}

intptr_t DefaultWindowProc(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    WindowRecord* w = WindowOf(window);
    if (!w) return 0;
    switch (message) {
    case kMsgClose:
        // Closing destroys unless the window's own procedure handles kMsgClose and does not pass
        // it on here.
        DestroyUiWindow(window);
        return 0;
    case kMsgNcHitTest:
        return kHitClient;
    case kMsgSetText:
        SetUiWindowText(window, lparam ? reinterpret_cast<const char*>(lparam) : "");
        return 1;
    case kMsgGetText: {
        char* out = reinterpret_cast<char*>(lparam);
        if (!out || wparam == 0) return 0;
        // The wparam is the buffer's size with room for the closing zero: "Hello" into size 4
        // copies "Hel" and returns 3.
        size_t n = std::min<size_t>(w->text.size(), wparam - 1);
        std::memcpy(out, w->text.data(), n);
        out[n] = 0;
        return static_cast<intptr_t>(n);
    }
    case kMsgSetFont:
        w->control.font = static_cast<int32_t>(wparam);
        return 0;
    case kMsgSize:
        // A status bar told of its parent's new size docks along the parent's bottom again.
        if (IsClass(*w, kClassStatusBar)) {
            // The bar keeps its own height: in a client area of 800 by 600, a bar 20 high goes to
            // y 580 and becomes 800 wide. The move may send kMsgSize to the bar again, but the
            // second move then finds the rectangle unchanged and stops.
            UiRect pc = ClientRectOf(w->parent);
            int32_t h = w->rect.Height();
            MoveUiWindow(window, 0, pc.Height() - h, pc.Width(), h);
        }
        return 0;
    case kMsgPaint: {
        const WindowClassInfo* cls = w->classindex >= 0 ? &uiw.classes[w->classindex] : nullptr;
        // Built-in controls and classes without a background get no fill here.
        if (cls && cls->background != kNoBackground && !IsBuiltInClass(cls->name)) {
            UiRect r = ClientRectOf(window);
            PaintFillRect(window, r, cls->background);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// [SECTION] Geometry, text, painting

void MoveUiWindow(UiWindow window, int32_t x, int32_t y, int32_t width, int32_t height) {
    WindowRecord* w = WindowOf(window);
    if (!w) return;
    UiRect before = w->rect;
    // Read before the rectangle changes, because a child's client size is worked out from it and
    // the messages below need the old one.
    int32_t cw, ch;
    ClientSize(*w, &cw, &ch);
    w->rect = UiRect{x, y, x + std::max(0, width), y + std::max(0, height)};
    // Only the normal state is remembered, so restoring a maximised window gives back its last
    // normal place.
    if (!w->maximised && !w->minimised) w->normalrect = w->rect;
    FitClient(window);
    // No change means no hook and no messages, which also stops a handler that moves the window to
    // where it already is from going round for ever.
    if (w->rect == before) return;
    if (B().geometry) B().geometry(window);
    SendGeometryMessages(window, before, cw, ch, false);
}

void NoteUiWindowGeometry(UiWindow window, UiRect rect, int32_t clientwidth, int32_t clientheight, bool maximised,
                          bool minimised) {
    // The back end reports what has already happened, so the geometry hook is not called, unlike
    // in MoveUiWindow; only the model and the window's procedure hear of it.
    WindowRecord* w = WindowOf(window);
    if (!w) return;
    UiRect before = w->rect;
    int32_t cw, ch;
    ClientSize(*w, &cw, &ch);
    // A window resized from outside (an edge dragged, a tiling desktop) may still be called
    // maximised by the toolkit: one that does not fill the work area is not, and its style, which
    // the state's other readers go by, says so too.
    const UiRect area = WorkArea();
    // With a work area of 1280 by 1024, a window of 1270 by 1010 still fills it (1286 and 1026
    // with the slack), while one of 1260 by 1024 does not, as 1276 is less than 1280.
    constexpr int32_t kSlack = 16;
    const bool fills = rect.Width() + kSlack >= area.Width() && rect.Height() + kSlack >= area.Height();
    if (!fills) maximised = false;
    // Only a visible top-level window that is not minimised has its style brought into line. One
    // that fills the area without being called maximised keeps the flag it had.
    if ((w->style & (kWsChild | kWsVisible)) == kWsVisible && !minimised) {
        if (maximised) w->style |= kWsMaximize;
        else if (!fills) w->style &= ~kWsMaximize;
    }
    bool kindchanged = w->maximised != maximised || w->minimised != minimised;
    w->rect = rect;
    w->maximised = maximised;
    w->minimised = minimised;
    if (!maximised && !minimised) w->normalrect = rect;
    // A child's client size is derived from its rectangle by ClientSize, so the given one is
    // stored for top-level windows only.
    if (!(w->style & kWsChild)) {
        w->clientwidth = clientwidth;
        w->clientheight = clientheight;
    }
    SendGeometryMessages(window, before, cw, ch, kindchanged);
}

bool ShowUiWindow(UiWindow window, int32_t command) {
    WindowRecord* w = WindowOf(window);
    if (!w) return false;
    bool was = (w->style & kWsVisible) != 0;
    // The old rectangle, client size and state are taken before the switch, since the messages at
    // the end are sent only for what differs.
    UiRect before = w->rect;
    int32_t cw, ch;
    ClientSize(*w, &cw, &ch);
    bool wasmax = w->maximised, wasmin = w->minimised;
    bool top = !(w->style & kWsChild);
    switch (command) {
    case kSwHide:
        w->style &= ~kWsVisible;
        break;
    case kSwShowMinimized:
    case kSwMinimize:
    case kSwShowMinNoActive:
    case kSwForceMinimize:
        w->style |= kWsVisible;
        // The maximised flag is left as it is, so that a later restore can go back to that state.
        if (top) w->minimised = true;
        break;
    case kSwShowMaximized:
        w->style |= kWsVisible;
        if (top) {
            w->minimised = false;
            w->maximised = true;
            // The frame fills the work area, as a window manager lays a maximised window out: the
            // frame's top margin holds the menu bar, which must stay on the screen.
            w->rect = WorkArea();
        }
        break;
    case kSwShowNormal:
    case kSwRestore:
        w->style |= kWsVisible;
        if (top) {
            // One step at a time: a minimised window returns to what it was before, maximised or
            // normal, and only a further restore gives up maximised and brings normalrect back.
            if (w->minimised) w->minimised = false;
            else if (w->maximised) w->maximised = false, w->rect = w->normalrect;
        }
        break;
    default:
        w->style |= kWsVisible;
        break;
    }
    FitClient(window);
    bool now = (w->style & kWsVisible) != 0;
    bool kindchanged = wasmax != w->maximised || wasmin != w->minimised;
    // The back end is brought up to date before the messages go out. kMsgShowWindow follows only
    // when visibility changed, and the result tells whether the window was visible before the
    // call.
    if (B().geometry) B().geometry(window);
    if (was != now) SendUiMessage(window, kMsgShowWindow, now ? 1 : 0, 0);
    SendGeometryMessages(window, before, cw, ch, kindchanged);
    return was;
}

bool IsUiWindowVisible(UiWindow window) {
    // Visible only when the window and each of its parents are; a hidden parent hides its children
    // without touching their style.
    for (const WindowRecord* w = WindowOf(window); w; w = WindowOf(w->parent)) {
        if (!(w->style & kWsVisible)) return false;
        if (!w->parent) return true;
    }
    return false;
}

bool IsUiWindowMinimised(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    return w && w->minimised;
}

UiRect WindowRectOf(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    return w ? w->rect : UiRect{};
}

UiRect ClientRectOf(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    if (!w) return UiRect{};
    int32_t cw, ch;
    ClientSize(*w, &cw, &ch);
    return UiRect{0, 0, cw, ch};
}

int32_t ClientInset(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    return w && (w->style & kWsChild) && (w->exstyle & kWsExClientEdge) ? 2 : 0;
}

void ClientToParentPoint(UiWindow window, int32_t* x, int32_t* y) {
    // Climbs through all child levels, so the point ends in the client area of the top-level
    // window and not just of the next parent. Point (0, 0) of a child at (10, 20) with a client
    // edge, inside a plain child at (5, 5), becomes (17, 27).
    for (const WindowRecord* w = WindowOf(window); w && (w->style & kWsChild); w = WindowOf(w->parent)) {
        int32_t inset = (w->exstyle & kWsExClientEdge) ? 2 : 0;
        *x += w->rect.left + inset;
        *y += w->rect.top + inset;
    }
}

void SetUiWindowText(UiWindow window, const std::string& text) {
    WindowRecord* w = WindowOf(window);
    if (!w) return;
    std::string t = text;
    // The limit counts bytes, and 0 or less means none.
    if (w->control.textlimit > 0 && t.size() > static_cast<size_t>(w->control.textlimit)) t.resize(w->control.textlimit);
    // Equal text ends here without a notification, so a parent that answers kEnChange by setting
    // the same text does not start an endless round.
    if (t == w->text) return;
    w->text = std::move(t);
    if (B().textchanged) B().textchanged(window);
    if (IsClass(*w, kClassEdit)) Notify(window, kEnChange);
}

std::string UiWindowText(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    return w ? w->text : std::string();
}

void SetUiWindowStyle(UiWindow window, uint32_t style) {
    WindowRecord* w = WindowOf(window);
    if (!w) return;
    bool shown = (style & kWsVisible) != 0, was = (w->style & kWsVisible) != 0;
    // Visibility changes through ShowUiWindow below, kWsChild only with the parent.
    w->style = (style & ~(kWsVisible | kWsChild)) | (w->style & (kWsVisible | kWsChild));
    StateChanged(window);
    if (shown != was) ShowUiWindow(window, shown ? kSwShow : kSwHide);
}

bool SetUiWindowParent(UiWindow window, UiWindow parent) {
    WindowRecord* w = WindowOf(window);
    if (!w || (parent && !IsUiWindow(parent))) return false;
    // Walks up from the new parent: a window put below itself or one of its descendants would
    // close a ring, and the loops that climb by ParentOf would not end.
    for (UiWindow p = parent; p; p = ParentOf(p))
        if (p == window) return false;
    if (w->parent == parent && ((w->style & kWsChild) != 0) == (parent != 0)) return true;
    const UiRect before = w->rect;
    int32_t cw, ch;
    ClientSize(*w, &cw, &ch);
    w->parent = parent;
    // Minimised and maximised belong to top-level windows, so the state starts afresh and the
    // present rectangle becomes the normal one. Its numbers stay the same and are now relative to
    // the new parent.
    w->maximised = w->minimised = false;
    w->normalrect = w->rect;
    if (parent) {
        w->style |= kWsChild;
        w->exstyle &= ~kWsExTopmost;
    } else {
        w->style &= ~kWsChild;
    }
    FitClient(window);
    if (B().reparented) B().reparented(window);
    SendGeometryMessages(window, before, cw, ch, false);
    return true;
}

void SetUiWindowTopmost(UiWindow window, bool topmost) {
    WindowRecord* w = WindowOf(window);
    if (!w) return;
    const uint32_t exstyle = topmost ? w->exstyle | kWsExTopmost : w->exstyle & ~kWsExTopmost;
    if (exstyle == w->exstyle) return;
    w->exstyle = exstyle;
    // The reparented hook serves for this change as well. For a child only the flag is kept.
    if (B().reparented && !(w->style & kWsChild)) B().reparented(window);
}

void ActivateUiWindow(UiWindow window) {
    // Activation goes to the top-level window that holds the given one. The model sends no message
    // for it.
    UiWindow top = window;
    while (ParentOf(top)) top = ParentOf(top);
    if (!IsUiWindow(top)) return;
    uiw.active = top;
    if (B().activate) B().activate(top);
}

void RedrawUiWindow(UiWindow window) {
    WindowRecord* w = WindowOf(window);
    if (!w) return;
    ++w->paints;
    // With a redraw hook the painting is left to the back end; without one kMsgPaint is sent at
    // once.
    if (B().redraw) B().redraw(window);
    else SendUiMessage(window, kMsgPaint, 0, 0);
}

bool LockUiWindowUpdate(UiWindow window, UiWindow except) {
    // One window holds the lock at a time. Another's request fails, the holder may repeat its own
    // to change `except`, and 0 releases it whoever holds it.
    if (window && (!WindowOf(window) || (uiw.updatelocked && uiw.updatelocked != window))) return false;
    uiw.updatelocked = window;
    uiw.updatelockexcept = window ? except : 0;
    if (B().updatelock) B().updatelock();
    return true;
}

void ShowUiGlSurface(UiWindow window, bool show) {
    WindowRecord* w = WindowOf(window);
    if (!w || w->glsurfacehidden == !show) return;
    w->glsurfacehidden = !show;
    if (B().glsurface) B().glsurface(window);
}

void SelectAllUiText(UiWindow window) {
    WindowRecord* w = WindowOf(window);
    if (!w) return;
    // A count and not a flag, so a second request can be told from the first.
    ++w->control.selectalls;
    StateChanged(window);
}

void SetUiFocus(UiWindow window) {
    if (window && !IsUiWindow(window)) return;
    // The toolkit may have given a control the keyboard without the model knowing: it is told
    // even when the model already names the window.
    if (window && B().setfocus) B().setfocus(window);
    UiWindow old = uiw.focus;
    if (old == window) return;
    // The new focus is in place before either message, so both handlers see it when they ask. Each
    // gets the other window's handle in the wparam, 0 when there is none.
    uiw.focus = window;
    if (old) SendUiMessage(old, kMsgKillFocus, window, 0);
    if (window) SendUiMessage(window, kMsgSetFocus, old, 0);
}

UiBrush CreateSolidUiBrush(uint32_t rgb) {
    // A deleted brush leaves -1 in its slot and the first such slot is used again, so a handle
    // kept after DeleteUiBrush may come to name another colour. The mask keeps a real colour from
    // being negative.
    for (size_t i = 0; i < uiw.brushes.size(); ++i)
        if (uiw.brushes[i] < 0) {
            uiw.brushes[i] = rgb & 0xFFFFFFu;
            return static_cast<UiBrush>(i + 1);
        }
    uiw.brushes.push_back(rgb & 0xFFFFFFu);
    return static_cast<UiBrush>(uiw.brushes.size());
}

void DeleteUiBrush(UiBrush brush) {
    if (brush >= 1 && brush <= uiw.brushes.size()) uiw.brushes[brush - 1] = -1;
}

bool StaticBackground(UiWindow control, uint32_t* rgb) {
    const WindowRecord* w = WindowOf(control);
    if (!w || !w->parent) return false;
    const intptr_t brush = SendUiMessage(w->parent, kMsgCtlColorStatic, 0, static_cast<intptr_t>(control));
    // The parent answers with a brush handle. If it is 0, out of range or deleted, there is no
    // colour and `rgb` is left as it was.
    if (brush < 1 || static_cast<size_t>(brush) > uiw.brushes.size() || uiw.brushes[brush - 1] < 0) return false;
    *rgb = static_cast<uint32_t>(uiw.brushes[brush - 1]);
    return true;
}

void PaintFillRect(UiWindow window, UiRect rect, uint32_t rgb) {
    if (B().fillrect) B().fillrect(window, rect, rgb);
}

void PaintText(UiWindow window, int32_t x, int32_t y, const std::string& text, uint32_t rgb) {
    if (B().text) {
        B().text(window, x, y, text, rgb);
        return;
    }
    // Headless, just the last text painted in each window is kept.
    for (auto& p : uiw.painted)
        if (p.first == window) {
            p.second = text;
            return;
        }
    uiw.painted.emplace_back(window, text);
}

// [SECTION] Controls

void SetCheck(UiWindow button, int32_t checked) {
    WindowRecord* w = WindowOf(button);
    if (!w || w->control.checked == checked) return;
    w->control.checked = checked;
    StateChanged(button);
}

int32_t GetCheck(UiWindow button) {
    const WindowRecord* w = WindowOf(button);
    return w ? w->control.checked : 0;
}

void SetTextLimit(UiWindow edit, int32_t bytes) {
    WindowRecord* w = WindowOf(edit);
    if (!w) return;
    w->control.textlimit = bytes;
    StateChanged(edit);
}

void SetControlFont(UiWindow window, int32_t font) {
    WindowRecord* w = WindowOf(window);
    if (!w) return;
    w->control.font = font;
    StateChanged(window);
}

int32_t AddComboItem(UiWindow combo, const std::string& text) {
    WindowRecord* w = WindowOf(combo);
    if (!w) return -1;
    std::vector<std::string>& items = w->control.items;
    size_t at = items.size();
    if (w->style & kCbsSort) {
        // Sorted without regard to case, as a list box sorts.
        auto lower = [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
            });
        };
        // upper_bound puts the new item after those that compare equal: "b" added to "A", "B", "c"
        // goes to index 2.
        at = static_cast<size_t>(std::upper_bound(items.begin(), items.end(), text, lower) - items.begin());
    }
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), text);
    StateChanged(combo);
    return static_cast<int32_t>(at);
}

void SetUpDown(UiWindow updown, UiWindow buddy, int32_t low, int32_t high, int32_t pos) {
    WindowRecord* w = WindowOf(updown);
    if (!w) return;
    w->control.buddy = buddy;
    w->control.low = low;
    w->control.high = high;
    // low may be the larger of the two, so the bounds are put in order first: low 100, high 0 and
    // pos 150 give 100.
    w->control.pos = std::clamp(pos, std::min(low, high), std::max(low, high));
    StateChanged(updown);
}

int32_t StepUpDown(UiWindow updown, int32_t delta) {
    WindowRecord* w = WindowOf(updown);
    if (!w) return 0;
    ControlState& c = w->control;
    int32_t lo = std::min(c.low, c.high), hi = std::max(c.low, c.high);
    if (c.buddy && (w->style & kUdsSetBuddyInt)) {
        std::string t = UiWindowText(c.buddy);
        char* end = nullptr;
        long v = std::strtol(t.c_str(), &end, 10);
        // A number in the buddy's text takes the place of the stored position, since the text may
        // have been edited. Text without a leading number, or with one outside the range, leaves
        // the position as it is.
        if (end != t.c_str() && v >= lo && v <= hi) c.pos = static_cast<int32_t>(v);
    }
    // The sum is made in 64 bits, so a large delta cannot overflow. Wrapping lands on the other
    // end whatever the excess: in the range 0 to 9, position 8 and delta 3 give 0 with kUdsWrap
    // and 9 without.
    int64_t next = static_cast<int64_t>(c.pos) + delta;
    if (next > hi) next = (w->style & kUdsWrap) ? lo : hi;
    if (next < lo) next = (w->style & kUdsWrap) ? hi : lo;
    c.pos = static_cast<int32_t>(next);
    int32_t pos = c.pos;
    UiWindow buddy = c.buddy;
    StateChanged(updown);
    if (buddy && (w->style & kUdsSetBuddyInt)) SetUiWindowText(buddy, std::to_string(pos));
    return pos;
}

void SetStatusParts(UiWindow statusbar, const std::vector<int32_t>& rightedges) {
    WindowRecord* w = WindowOf(statusbar);
    if (!w) return;
    w->control.partedges = rightedges;
    // Parts that remain keep their text and new ones start empty. SetStatusText ignores a part
    // beyond this count, so the parts have to be set up before the texts.
    w->control.parttexts.resize(rightedges.size());
    StateChanged(statusbar);
}

void SetStatusText(UiWindow statusbar, int32_t part, const std::string& text) {
    WindowRecord* w = WindowOf(statusbar);
    if (!w || part < 0 || static_cast<size_t>(part) >= w->control.parttexts.size()) return;
    if (w->control.parttexts[part] == text) return;
    w->control.parttexts[part] = text;
    StateChanged(statusbar);
}

std::string StatusText(UiWindow statusbar, int32_t part) {
    const WindowRecord* w = WindowOf(statusbar);
    if (!w || part < 0 || static_cast<size_t>(part) >= w->control.parttexts.size()) return std::string();
    return w->control.parttexts[part];
}

void SetStatusIcon(UiWindow statusbar, int32_t icon) {
    WindowRecord* w = WindowOf(statusbar);
    if (!w || w->control.icon == icon) return;
    w->control.icon = icon;
    StateChanged(statusbar);
}

void NotifyParent(UiWindow control, uint32_t notification) {
    const WindowRecord* w = WindowOf(control);
    if (!w) return;
    Notify(control, notification);
}

// [SECTION] Boxes, cursors, metrics

int32_t ShowMessageBox(UiWindow owner, const std::string& text, const std::string& caption, uint32_t flags) {
    if (!IsUiWindow(owner)) owner = 0;
    if (B().messagebox) {
        ReleaseBoxReserve();
        const int32_t answer = B().messagebox(owner, text, caption, flags);
        HoldBoxReserve();
        return answer;
    }
    // Headless: the text goes to the error output so a run without a window still tells.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // The two lists run in step, entry by entry, so they are trimmed together. The oldest box goes
    // first and at most 256 stay.
    if (uiw.boxtexts.size() >= 256) {
        uiw.boxtexts.erase(uiw.boxtexts.begin());
        uiw.boxcaptions.erase(uiw.boxcaptions.begin());
    }
    uiw.boxtexts.push_back(text);
    uiw.boxcaptions.push_back(caption);
    if (uiw.boxanswers.empty()) {
        // The low four bits of the flags tell the kind of buttons. With no answer prepared, a box
        // that asks yes or no gets No and the others OK.
        uint32_t kind = flags & 0xF;
        return kind == kMbYesNo || kind == kMbYesNoCancel ? kIdNo : kIdOk;
    }
    // Prepared answers are used in order, each for one box.
    int32_t answer = uiw.boxanswers.front();
    uiw.boxanswers.erase(uiw.boxanswers.begin());
    return answer;
}

void Beep(uint32_t type) {
    ++uiw.beeps;
    uiw.lastbeep = type;
    if (B().beep) B().beep(type);
}

int32_t RegisterCursor(UiPicture picture) {
    uiw.cursors.push_back(std::move(picture));
    // Own cursors count up from kCursorFirstOwn: the first has that number, the third that number
    // plus 2. CursorPicture takes the offset off again and gives null for a number below it.
    return kCursorFirstOwn + static_cast<int32_t>(uiw.cursors.size()) - 1;
}

int32_t RegisterIcon(UiPicture picture) {
    uiw.icons.push_back(std::move(picture));
    // Icon numbers start at 1, so the new count is the new icon's number.
    return static_cast<int32_t>(uiw.icons.size());
}

const UiPicture* CursorPicture(int32_t cursor) {
    int32_t i = cursor - kCursorFirstOwn;
    if (i < 0 || static_cast<size_t>(i) >= uiw.cursors.size()) return nullptr;
    return &uiw.cursors[i];
}

const UiPicture* IconPicture(int32_t icon) {
    if (icon < 1 || static_cast<size_t>(icon) > uiw.icons.size()) return nullptr;
    return &uiw.icons[icon - 1];
}

void SetClassCursor(UiWindow window, int32_t cursor) {
    WindowRecord* w = WindowOf(window);
    if (!w) return;
    // The windows that exist now are changed, not the class record: a window made later starts
    // with the cursor its class was registered with.
    int32_t c = w->classindex;
    for (UiWindow h = 1; h <= uiw.windows.size(); ++h) {
        WindowRecord& o = uiw.windows[h - 1];
        if (!o.live || o.classindex != c || o.cursor == cursor) continue;
        o.cursor = cursor;
        if (B().cursorchanged) B().cursorchanged(h);
    }
}

int32_t ClassCursor(UiWindow window) {
    const WindowRecord* w = WindowOf(window);
    return w ? w->cursor : 0;
}

void SetUiCursor(int32_t cursor) {
    uiw.shown = cursor;
    if (B().setcursor) B().setcursor(cursor);
}

bool UiCursorPos(int32_t* x, int32_t* y) { return B().cursorpos && B().cursorpos(x, y); }

bool ScreenToClientPoint(UiWindow window, int32_t* x, int32_t* y) {
    if (B().screentoclient) return B().screentoclient(window, x, y);
    if (!IsUiWindow(window)) return false;
    int32_t cx = 0, cy = 0;
    ClientToParentPoint(window, &cx, &cy);
    UiWindow top = window;
    while (ParentOf(top)) top = ParentOf(top);
    // With the top window at x 100, a left margin of 8 and the child 20 into the client area,
    // screen x 150 becomes 150 - 128 = 22.
    const UiRect outer = WindowRectOf(top), m = FrameMargins(top);
    *x -= outer.left + m.left + cx;
    *y -= outer.top + m.top + cy;
    return true;
}

uint32_t QueryModifiers() {
    if (B().querymodifiers) return B().querymodifiers();
    // Without the hook only Shift and Ctrl are reported.
    return (KeyDownNow(kVkShift) ? kModShift : 0) | (KeyDownNow(kVkCtrl) ? kModCtrl : 0);
}

bool CapsLockOn() {
    if (B().capslock) {
        const int32_t on = B().capslock();
        // A negative answer means that the back end cannot tell, and the stored state below
        // decides.
        if (on >= 0) return on != 0;
    }
    return ui.capslock.load(std::memory_order_relaxed) != 0;
}

void SetUiCapture(UiWindow window) {
    if (!IsUiWindow(window) || uiw.capture == window) return;
    UiWindow old = uiw.capture;
    // The new holder is in place before the old one is told, so a handler that looks sees the
    // change made. A handle of 0 does not get this far; giving up the capture takes
    // ReleaseUiCapture.
    uiw.capture = window;
    if (old) SendUiMessage(old, kMsgCaptureChanged, 0, static_cast<intptr_t>(window));
}

void ReleaseUiCapture() {
    UiWindow old = uiw.capture;
    // Cleared before the message, so a handler that releases again finds no holder and sends
    // nothing more.
    uiw.capture = 0;
    if (old) SendUiMessage(old, kMsgCaptureChanged, 0, 0);
}

void ShowSplash(bool show) {
    // Only a real change counts or reaches the back end, so showing twice adds one to the number
    // of splashes.
    if (uiw.splashshown == show) return;
    uiw.splashshown = show;
    if (show) ++uiw.splashes;
    if (B().splash) B().splash(show);
}

// Without a back end the work area is the whole model screen, with no room kept for panels.
UiRect WorkArea() { return B().workarea ? B().workarea() : uiw.screen; }

UiRect FrameMargins(UiWindow window) { return B().framemargins ? B().framemargins(window) : UiRect{}; }

UiRect ScreenRect() { return B().screenrect ? B().screenrect() : uiw.screen; }

void ResetUiWindows() {
    // The windows are dropped as they stand, with no kMsgDestroy and no hooks. Handles start from
    // 1 again afterwards, so one kept from before may name a new window.
    uiw.backend = UiBackend{};
    uiw.classes.clear();
    uiw.windows.clear();
    uiw.mainwindow = uiw.capture = uiw.focus = uiw.active = 0;
    uiw.updatelocked = uiw.updatelockexcept = 0;
    {
        // Posting takes this same lock, so the queue is emptied under it.
        std::lock_guard<std::mutex> hold(uiw.queuelock);
        uiw.queue.clear();
    }
    uiw.timers.clear();
    uiw.quitposted = false;
    uiw.quitcode = 0;
    uiw.currenttext = nullptr;
    uiw.cursors.clear();
    uiw.icons.clear();
    uiw.shown = 0;
    uiw.boxanswers.clear();
    uiw.boxtexts.clear();
    uiw.boxcaptions.clear();
    uiw.beeps = 0;
    uiw.lastbeep = 0;
    uiw.splashshown = false;
    uiw.splashes = 0;
    uiw.splashpicture = 0;
    uiw.screen = UiRect{0, 0, 1280, 1024};
    uiw.painted.clear();
}

}  // namespace plat
