// The user-interface side of the platform layer: the program's own window-message record and its
// constants, the live key state, the clipboard and the queue of messages posted to the main window.
//
// Message numbers, virtual-key codes and modifier flags keep the values of the desktop system the
// program was first written for: scenes read key codes as numbers, and other programs send the
// main window messages by number. A toolkit back end translates its events into these records on
// the GUI thread; the headless back end (ui_headless.cpp) stands in for it in tests and in runs
// without a window.
//
// Threads: the physics threads never wait for the GUI thread here. They read the clipboard from a
// mirror the GUI thread keeps, queue clipboard writes and posted messages for the GUI thread, and
// read the key state from atomic bits.
//
// What a toolkit back end does, all on the GUI thread: turns its key, character and button events
// into UiMessage records (characters as bytes of the program's encoding, the auto-repeat and
// modifier bits filled in, button positions in the view's client pixels) and passes them through
// the program's pump; calls SetKeyDown on every key press and release and ClearKeysDown when the
// program loses the keyboard; calls ClipboardChanged whenever the system clipboard changes;
// installs `ui.wakegui`; and, in every pass of its loop, puts TakeClipboardWrite's text on the
// system clipboard and hands each TakePostedMessage to the main window.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// [SECTION] Message record

using UiWindow = uintptr_t;  // a window of the back end; 0 names none

struct UiMessage {
    UiWindow window = 0;     // the window that received the message
    uint32_t message = 0;    // kMsg*
    uintptr_t wparam = 0;    // keys: the virtual key; characters: the byte; buttons: kMod* flags
    intptr_t lparam = 0;     // keys: kKey* bits; buttons: client x in the low, y in the high word
    uint32_t modifiers = 0;  // kMod* flags: the modifier keys held when the back end made it
    uint32_t time = 0;       // NowMs when it was queued
    const char* text = nullptr;  // a posted main-window message's text (see CurrentMessageText)
};

// Message numbers.
constexpr uint32_t kMsgKeyDown = 0x0100;
constexpr uint32_t kMsgKeyUp = 0x0101;
constexpr uint32_t kMsgChar = 0x0102;
constexpr uint32_t kMsgSysKeyDown = 0x0104;
constexpr uint32_t kMsgSysKeyUp = 0x0105;
constexpr uint32_t kMsgCommand = 0x0111;
constexpr uint32_t kMsgMouseMove = 0x0200;
constexpr uint32_t kMsgLButtonDown = 0x0201;
constexpr uint32_t kMsgLButtonUp = 0x0202;
constexpr uint32_t kMsgLButtonDblClk = 0x0203;
constexpr uint32_t kMsgRButtonDown = 0x0204;
constexpr uint32_t kMsgRButtonUp = 0x0205;
constexpr uint32_t kMsgRButtonDblClk = 0x0206;
constexpr uint32_t kMsgMButtonDown = 0x0207;
constexpr uint32_t kMsgMButtonUp = 0x0208;
constexpr uint32_t kMsgMButtonDblClk = 0x0209;
constexpr uint32_t kMsgMouseWheel = 0x020A;
constexpr uint32_t kMsgMouseHWheel = 0x020E;
constexpr uint32_t kMsgMouseLeave = 0x02A3;
// Window life and visibility.
constexpr uint32_t kMsgDestroy = 0x0002;
constexpr uint32_t kMsgSize = 0x0005;
constexpr uint32_t kMsgSetFocus = 0x0007;
constexpr uint32_t kMsgPaint = 0x000F;
constexpr uint32_t kMsgClose = 0x0010;
constexpr uint32_t kMsgEraseBkgnd = 0x0014;
constexpr uint32_t kMsgShowWindow = 0x0018;
constexpr uint32_t kMsgActivateApp = 0x001C;
constexpr uint32_t kMsgNcPaint = 0x0085;
// wParam of kMsgSize.
constexpr uintptr_t kSizeRestored = 0;
constexpr uintptr_t kSizeMinimized = 1;
constexpr uintptr_t kSizeMaximized = 2;

// Command ids of the standard dialog buttons, sent as kMsgCommand wParam.
constexpr uintptr_t kCmdOk = 1;
constexpr uintptr_t kCmdCancel = 2;

// Virtual-key codes. Letters and digits are their upper-case ASCII codes ('A' = 65, '0' = 48).
constexpr int32_t kVkBackspace = 8;
constexpr int32_t kVkTab = 9;
constexpr int32_t kVkEnter = 13;
constexpr int32_t kVkShift = 16;
constexpr int32_t kVkCtrl = 17;
constexpr int32_t kVkAlt = 18;
constexpr int32_t kVkPause = 19;
constexpr int32_t kVkCapsLock = 20;
constexpr int32_t kVkEsc = 27;
constexpr int32_t kVkSpace = 32;
constexpr int32_t kVkPageUp = 33;
constexpr int32_t kVkPageDown = 34;
constexpr int32_t kVkEnd = 35;
constexpr int32_t kVkHome = 36;
constexpr int32_t kVkLeft = 37;
constexpr int32_t kVkUp = 38;
constexpr int32_t kVkRight = 39;
constexpr int32_t kVkDown = 40;
constexpr int32_t kVkInsert = 45;
constexpr int32_t kVkDelete = 46;
constexpr int32_t kVkF1 = 112;  // F1 .. F12 are 112 .. 123
constexpr int32_t kVkCount = 256;

// Modifier flags: the keys and buttons held.
constexpr uint32_t kModLButton = 0x0001;
constexpr uint32_t kModRButton = 0x0002;
constexpr uint32_t kModShift = 0x0004;
constexpr uint32_t kModCtrl = 0x0008;
constexpr uint32_t kModMButton = 0x0010;

// lParam bits of key messages.
constexpr intptr_t kKeyAltHeld = intptr_t{1} << 29;
constexpr intptr_t kKeyWasDown = intptr_t{1} << 30;  // an auto-repeat: the key was already down

// Client coordinates of a button message, signed 16-bit each.
constexpr intptr_t PointLParam(int32_t x, int32_t y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFFu) | (static_cast<uint32_t>(y) & 0xFFFFu) << 16);
}
constexpr int32_t PointX(intptr_t lparam) { return static_cast<int16_t>(static_cast<uint16_t>(lparam & 0xFFFF)); }
constexpr int32_t PointY(intptr_t lparam) { return static_cast<int16_t>(static_cast<uint16_t>((lparam >> 16) & 0xFFFF)); }

// [SECTION] Posted messages of the main window

constexpr int32_t kPostedCapacity = 64;
constexpr int32_t kPostedTextBytes = 1025;  // a whole vert text and its NUL

// A message waiting for the main window, with the text it carries. The text is a copy made when
// the message was posted, so the poster's buffer may change or go away at once.
struct PostedMessage {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    int32_t hastext = 0;
    char text[kPostedTextBytes] = {};
};

struct PostQueue {
    std::mutex lock;  // held only to copy one entry in or out
    PostedMessage entries[kPostedCapacity];
    int32_t first = 0, count = 0;
    std::atomic<uint32_t> dropped{0};
};

// [SECTION] Clipboard mirror

// The clipboard's text as bytes in the program's encoding. The back end converts at its border.
struct ClipboardMirror {
    std::mutex lock;          // held only to copy texts in and out
    bool hastext = false;     // the clipboard holds text
    std::string text;         // that text
    bool nomemory = false;    // it holds a text that memory could not hold: `hastext` is false
    bool writewaiting = false;
    std::string write;        // the latest write not yet put on the system clipboard
};

// [SECTION] State

struct UiState {
    ClipboardMirror clipboard;
    PostQueue posted;
    std::atomic<uint32_t> keysdown[kVkCount / 32] = {};  // one bit per virtual key
    std::atomic<int32_t> capslock{0};  // the Caps Lock toggle as the last key told (see CapsLockOn)
    // Installed by the back end: asks the GUI thread to take posted messages and clipboard writes
    // soon. Called from any thread; must not block. Null: the GUI loop looks on its own.
    void (*wakegui)() = nullptr;
};

extern UiState ui;

// Key state, kept by the back end from every key press and release (cleared when the program
// loses the keyboard); any thread may read it. Codes outside 0..255 are never down.
void SetKeyDown(int32_t vk, bool down);
void ClearKeysDown();
bool KeyDownNow(int32_t vk);

// Any thread. Posts a message to the main window with a copy of `text` (at most
// kPostedTextBytes - 1 bytes, cut at its first NUL; null: no text). With `coalesce`, a message of
// the same number that still waits makes this one redundant and it is dropped. Returns whether
// the message was queued; a full queue drops it.
bool PostMainMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, const char* text, size_t textlength,
                     bool coalesce);
// GUI thread: takes the oldest posted message; false when none waits.
bool TakePostedMessage(PostedMessage& out);
// GUI thread, with the physics paused: forgets every waiting message.
void DiscardPostedMessages();

// Any thread. A new copy of the clipboard's text up to its first NUL, NUL-terminated, allocated
// with AllocateAligned (free it with FreeAligned); null when the clipboard holds no text or the
// copy cannot be allocated. `length`, when given, receives the copy's length; `nomemory`, when
// given, whether a text was there that memory could not hold.
char* CopyClipboardText(size_t* length, bool* nomemory = nullptr);
// Any thread. Puts a copy of the NUL-terminated `text` on the clipboard: the mirror shows it at
// once and the GUI thread puts it on the system clipboard. Nothing happens when the copy cannot
// be allocated.
void PutClipboardText(const char* text);
// GUI thread. Puts the NUL-terminated `text` on the system clipboard and in the mirror at once;
// false, with both as they were, when memory could not hold it. Without a toolkit's clipboard
// (`UiBackend::clipboardtext`), as PutClipboardText.
bool PutClipboardTextNow(const char* text);
// GUI thread, for the back end: the system clipboard changed (hastext false: it holds no text).
void ClipboardChanged(bool hastext, const char* text, size_t length);
// GUI thread, for the back end: the system clipboard holds a text that memory could not hold.
void ClipboardTextTooLarge();
// GUI thread, for the back end: the latest clipboard write still to be put on the system
// clipboard; false when none waits.
bool TakeClipboardWrite(std::string& out);
// GUI thread. A copy of the clipboard's bitmap as a picture of 24-bit pixels (blue, green, red;
// rows from the bottom up, packed without padding), allocated with AllocateAligned (free it with
// FreeAligned), its size in `width` and `height`; null when the clipboard holds no bitmap or the
// copy cannot be allocated (`nomemory`, when given, then says whether memory could not hold it).
// From the toolkit's clipboard through `UiBackend::clipboardbitmap`, else from the headless one.
uint8_t* CopyClipboardBitmap(int32_t* width, int32_t* height, bool* nomemory = nullptr);

// [SECTION] Window layer
//
// Windows with classes and procedures, as the program's code expects them. The window tree (class,
// procedure, parent, control id, styles, rectangle, text, control state) lives here in the core
// and is the truth for both back ends: the headless back end is this model alone; the Qt back end
// (platform/qt_ui.cpp, installed by InstallQtUi) mirrors each window as a widget through the
// `UiBackend` hooks and turns the toolkit's events back into messages.
//
// GUI thread only, except PostUiMessage, PostMainMessage and the clipboard calls, which any thread
// may make. A window handle is never reused in a run; 0 names no window.
//
// Messages: a procedure gets every message sent to its window (SendUiMessage calls it directly,
// re-entrantly) or dispatched from the queue (posted messages, input, timers). What a procedure
// does not handle it passes to DefaultWindowProc. Rectangles of child windows are in the parent's
// client pixels; those of top-level windows in screen pixels.

using WindowProc = intptr_t (*)(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Window messages beyond the input ones above.
constexpr uint32_t kMsgCreate = 0x0001;          // sent inside CreateUiWindow; -1 refuses the window
constexpr uint32_t kMsgMove = 0x0003;            // lparam: the new client origin (PointLParam)
constexpr uint32_t kMsgActivate = 0x0006;
constexpr uint32_t kMsgKillFocus = 0x0008;
constexpr uint32_t kMsgSetText = 0x000C;         // lparam: const char* text
constexpr uint32_t kMsgGetText = 0x000D;         // wparam: room; lparam: char* buffer
constexpr uint32_t kMsgQuit = 0x0012;            // taken from the queue only; wparam the exit code
constexpr uint32_t kMsgSetFont = 0x0030;
constexpr uint32_t kMsgNcHitTest = 0x0084;       // the default answers kHitClient
constexpr uint32_t kMsgTimer = 0x0113;           // wparam: the timer id
constexpr uint32_t kMsgCtlColorStatic = 0x0138;  // lparam: the static; the answer: its UiBrush, 0 none
constexpr uint32_t kMsgCaptureChanged = 0x0215;
constexpr uint32_t kMsgEnterSizeMove = 0x0231;
constexpr uint32_t kMsgExitSizeMove = 0x0232;
constexpr uint32_t kMsgUser = 0x0400;
constexpr uint32_t kMsgApp = 0x8000;

constexpr intptr_t kHitClient = 1;

// Window styles (the low 16 bits belong to the control kinds).
constexpr uint32_t kWsPopup = 0x80000000u;
constexpr uint32_t kWsChild = 0x40000000u;
constexpr uint32_t kWsMinimize = 0x20000000u;
constexpr uint32_t kWsVisible = 0x10000000u;
constexpr uint32_t kWsDisabled = 0x08000000u;
constexpr uint32_t kWsClipSiblings = 0x04000000u;
constexpr uint32_t kWsClipChildren = 0x02000000u;
constexpr uint32_t kWsMaximize = 0x01000000u;
constexpr uint32_t kWsBorder = 0x00800000u;
constexpr uint32_t kWsOverlappedWindow = 0x00CF0000u;
// A top-level window's maximise: without it the window manager offers no maximise of the window.
constexpr uint32_t kWsMaximizeBox = 0x00010000u;
constexpr uint32_t kWsExClientEdge = 0x00000200u;
constexpr uint32_t kWsExStaticEdge = 0x00020000u;
constexpr uint32_t kWsExTopmost = 0x00000008u;  // a top-level window above every other window
// Class style: the second left press of a double click arrives as kMsgLButtonDblClk instead of
// kMsgLButtonDown. The second press of the other buttons, and of the left one in other windows,
// arrives as a press.
constexpr uint32_t kCsDblClks = 0x0008u;
// Class style of our own: the windows can host a GL surface (GlSurfaceOf in the Qt back end).
constexpr uint32_t kCsGlSurface = 0x00100000u;

// Show commands.
constexpr int32_t kSwHide = 0;
constexpr int32_t kSwShowNormal = 1;
constexpr int32_t kSwShowMinimized = 2;
constexpr int32_t kSwShowMaximized = 3;
constexpr int32_t kSwShow = 5;
constexpr int32_t kSwMinimize = 6;
constexpr int32_t kSwShowMinNoActive = 7;
constexpr int32_t kSwRestore = 9;
constexpr int32_t kSwForceMinimize = 11;

// Use 0 for a position or size: the back end chooses (top-level windows).
constexpr int32_t kUseDefault = static_cast<int32_t>(0x80000000u);

struct UiRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const UiRect&) const = default;
};

// Cursors and icons are small numbers: the built-in ones below, and those the program registers
// from its own pictures (RegisterCursor, RegisterIcon). 0 is none.
constexpr int32_t kCursorSystemArrow = 1;
constexpr int32_t kCursorSystemCross = 2;
constexpr int32_t kCursorSystemWait = 3;
constexpr int32_t kCursorFirstOwn = 16;

// A picture of 32-bit pixels, 0xAARRGGBB, rows from the top down.
struct UiPicture {
    int32_t width = 0, height = 0;
    int32_t hotx = 0, hoty = 0;  // cursors: the pixel that points
    std::vector<uint32_t> pixels;
};

struct WindowClassInfo {
    std::string name;
    WindowProc proc = nullptr;
    uint32_t style = 0;           // kCs*
    int32_t cursor = 0;           // the class cursor: shown over the client of its windows
    int32_t icon = 0;
    uint32_t background = 0;      // 0xRRGGBB; kNoBackground: the procedure paints everything
};
constexpr uint32_t kNoBackground = 0xFF000000u;

// Built-in control classes. Their windows hold their state here and tell their parent of user
// actions with kMsgCommand (wparam: notification << 16 | control id; lparam: the control).
extern const char* const kClassButton;     // kBs* in the style: radio button or check box
extern const char* const kClassEdit;       // kEs* in the style
extern const char* const kClassStatic;     // kSs* in the style
extern const char* const kClassCombo;      // drop-down list with an edit field
extern const char* const kClassUpDown;     // arrows over a buddy edit
extern const char* const kClassStatusBar;  // parts of text along the bottom of its parent

constexpr uint32_t kBsCheckBox = 0x0002;
constexpr uint32_t kBsRadioButton = 0x0004;
constexpr uint32_t kBsNotify = 0x4000;
constexpr uint32_t kEsRight = 0x0002;
constexpr uint32_t kEsAutoHScroll = 0x0080;
constexpr uint32_t kEsReadOnly = 0x0800;
constexpr uint32_t kEsNumber = 0x2000;
constexpr uint32_t kSsNotify = 0x0100;
constexpr uint32_t kSsSunken = 0x1000;
constexpr uint32_t kSsEndEllipsis = 0x4000;
constexpr uint32_t kCbsDropDown = 0x0002;
constexpr uint32_t kCbsSort = 0x0100;
constexpr uint32_t kUdsWrap = 0x0001;
constexpr uint32_t kUdsSetBuddyInt = 0x0002;
constexpr uint32_t kUdsNoThousands = 0x0080;

// Notifications of the controls.
constexpr uint32_t kBnClicked = 0;
constexpr uint32_t kBnSetFocus = 6;
constexpr uint32_t kEnSetFocus = 0x0100;
constexpr uint32_t kEnKillFocus = 0x0200;
constexpr uint32_t kEnChange = 0x0300;
constexpr uint32_t kStnClicked = 0;
constexpr uint32_t kCbnSelChange = 1;
constexpr uint32_t kCbnKillFocus = 4;
constexpr uint32_t kCbnEditChange = 5;

// What a control window holds beside the common record.
struct ControlState {
    int32_t checked = 0;                  // buttons
    int32_t textlimit = 0;                // edits: most bytes, 0 no limit
    std::vector<std::string> items;       // combo list, sorted with kCbsSort
    int32_t selected = -1;                // combo list selection
    UiWindow buddy = 0;                   // up-down: the edit it steps
    int32_t low = 0, high = 100, pos = 0; // up-down range and position
    std::vector<int32_t> partedges;       // status bar: right edge of each part, -1 to the end
    std::vector<std::string> parttexts;
    int32_t icon = 0;                     // status bar: icon of part 0
    int32_t font = 0;                     // kMsgSetFont's font number
    int32_t selectalls = 0;               // edits and combos: times all their text was selected
};

struct WindowRecord {
    bool live = false;
    int32_t classindex = -1;  // into UiWindows::classes
    WindowProc proc = nullptr;
    UiWindow parent = 0;
    int32_t id = 0;           // control id of a child
    uint32_t style = 0, exstyle = 0;
    UiRect rect;              // outer rectangle: parent client pixels, or screen pixels when top-level
    std::string text;         // title or control text, bytes
    int32_t cursor = 0;       // this window's class cursor now (SetClassCursor)
    bool maximised = false, minimised = false;
    UiRect normalrect;        // top-level: the rectangle to restore to
    int32_t clientwidth = 0, clientheight = 0;  // top-level: the client size (without frame and menu bar)
    int32_t paints = 0;       // repaints asked for (RedrawUiWindow)
    bool glsurfacehidden = false;  // its GL surface steps aside, so what it paints shows
    ControlState control;
};

// What the Qt back end does for the model. Null hooks: headless (nothing is shown).
struct UiBackend {
    void (*created)(UiWindow window) = nullptr;    // after the record is complete, before kMsgCreate
    void (*destroyed)(UiWindow window) = nullptr;  // after kMsgDestroy
    void (*geometry)(UiWindow window) = nullptr;   // rect, visibility, maximised or minimised changed
    void (*textchanged)(UiWindow window) = nullptr;
    void (*statechanged)(UiWindow window) = nullptr;  // control state or style changed
    void (*cursorchanged)(UiWindow window) = nullptr;
    void (*redraw)(UiWindow window) = nullptr;     // paint now
    void (*updatelock)() = nullptr;                // `updatelocked` or `updatelockexcept` changed
    void (*glsurface)(UiWindow window) = nullptr;  // glsurfacehidden changed
    // Takes the toolkit's waiting events, turning them into queued or sent messages.
    void (*pump)() = nullptr;
    int32_t (*messagebox)(UiWindow owner, const std::string& text, const std::string& caption, uint32_t flags) = nullptr;
    void (*beep)(uint32_t type) = nullptr;
    void (*setcursor)(int32_t cursor) = nullptr;
    void (*setfocus)(UiWindow window) = nullptr;  // the window's client takes the keyboard
    bool (*cursorpos)(int32_t* x, int32_t* y) = nullptr;  // screen pixels
    // A screen point in the window's client pixels, as the toolkit places the window now.
    bool (*screentoclient)(UiWindow window, int32_t* x, int32_t* y) = nullptr;
    UiRect (*workarea)() = nullptr;                        // of the main window's screen
    UiRect (*framemargins)(UiWindow window) = nullptr;     // frame widths around the client
    void (*splash)(bool show) = nullptr;                   // the start-up picture
    uint32_t (*querymodifiers)() = nullptr;                // kModShift, kModCtrl held now
    void (*fillrect)(UiWindow window, UiRect rect, uint32_t rgb) = nullptr;
    void (*text)(UiWindow window, int32_t x, int32_t y, const std::string& text, uint32_t rgb) = nullptr;
    bool (*choosecolour)(UiWindow owner, uint32_t initial, uint32_t* custom, uint32_t* chosen) = nullptr;
    void (*reparented)(UiWindow window) = nullptr;  // parent, kWsChild or kWsExTopmost changed
    void (*activate)(UiWindow window) = nullptr;    // a top-level window to the front, with the keyboard
    UiRect (*screenrect)() = nullptr;               // the main window's whole screen
    uint8_t* (*clipboardbitmap)(int32_t* width, int32_t* height, bool* nomemory) = nullptr;  // as CopyClipboardBitmap
    bool (*clipboardtext)(const std::string& text) = nullptr;  // onto the system clipboard; false: no memory
    int32_t (*capslock)() = nullptr;  // the display's Caps Lock toggle now: 1 on, 0 off, -1 it cannot tell
};

struct UiTimer {
    UiWindow window = 0;
    uintptr_t id = 0;
    uint32_t period = 0, due = 0;
};

// The queue of posted messages of every window (the main window's own queue with texts is
// `ui.posted` above: it is taken first).
struct QueuedMessage {
    UiMessage msg;
    bool hastext = false;
    std::string text;
};

struct UiWindows {
    UiBackend backend;
    std::vector<WindowClassInfo> classes;
    std::vector<WindowRecord> windows;  // handle h is windows[h - 1]
    UiWindow mainwindow = 0;            // receives PostMainMessage and the clipboard's messages
    UiWindow capture = 0;
    UiWindow focus = 0;
    UiWindow active = 0;                // the top-level window last brought to the front
    // LockUiWindowUpdate: the window whose tree does not repaint (0: none), and the window inside
    // it that still does.
    UiWindow updatelocked = 0, updatelockexcept = 0;
    std::mutex queuelock;               // the posted queue below: any thread posts
    std::vector<QueuedMessage> queue;
    std::vector<UiTimer> timers;
    bool quitposted = false;
    int32_t quitcode = 0;
    const char* currenttext = nullptr;  // text of the posted message being dispatched
    std::vector<UiPicture> cursors, icons;  // own pictures, from kCursorFirstOwn / 1 on
    std::vector<int64_t> brushes;       // brush h's colour 0xRRGGBB is brushes[h - 1]; -1 deleted
    int32_t shown = 0;                  // the cursor last set with SetUiCursor
    // Headless: the answers scripted for the next message boxes (front first; empty: kIdOk),
    // and what was shown.
    std::vector<int32_t> boxanswers;
    std::vector<std::string> boxtexts, boxcaptions;
    int32_t beeps = 0;
    uint32_t lastbeep = 0;
    bool splashshown = false;
    int32_t splashes = 0;               // times the splash was put up
    int32_t splashpicture = 0;          // the icon the splash shows
    // The screen and its work area when no back end says otherwise.
    UiRect screen{0, 0, 1280, 1024};
    std::vector<std::pair<UiWindow, std::string>> painted;  // headless: texts of the last paints
    PostedMessage taken;                // the posted main-window message last taken
};

extern UiWindows uiw;

// Registers a class; false when its name is taken or it has no procedure.
bool RegisterWindowClass(const WindowClassInfo& info);
void UnregisterWindowClass(const std::string& name);
// Makes a window and sends it kMsgCreate. 0 when the class is unknown, the parent is gone or the
// procedure refuses. A child with kWsVisible is shown at once; a top-level window is shown by
// ShowUiWindow. kUseDefault sizes are chosen by the back end (headless: 1024 x 768 at 0, 0).
UiWindow CreateUiWindow(uint32_t exstyle, const std::string& classname, const std::string& title, uint32_t style,
                        int32_t x, int32_t y, int32_t width, int32_t height, UiWindow parent, int32_t id);
// Destroys the window's children, then the window (kMsgDestroy to each). False for no window.
bool DestroyUiWindow(UiWindow window);
bool IsUiWindow(UiWindow window);
WindowRecord* WindowOf(UiWindow window);  // null when it is no window
UiWindow ChildById(UiWindow parent, int32_t id);
int32_t ControlId(UiWindow window);
UiWindow ParentOf(UiWindow window);

intptr_t SendUiMessage(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Any thread. Queues a message for the window; false when it is no window (checked when taken).
bool PostUiMessage(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Queues kMsgQuit: the next PeekUiMessage returns it.
void PostQuit(int32_t code);
// What a procedure passes on. Closing destroys, kMsgNcHitTest answers kHitClient, the text
// messages read and write the window's text, control messages act on the control's state.
intptr_t DefaultWindowProc(UiWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// The text of the posted message now being dispatched (PostMainMessage's copy); null otherwise.
const char* CurrentMessageText();

// The pump. PeekUiMessage takes the toolkit's events first, then gives the oldest waiting
// message: the quit, posted main-window messages, other posted messages and input, then due
// timers. With `remove` false it only tells whether one waits.
bool PeekUiMessage(UiMessage& out, bool remove);
// A drain of the pump that the other threads cannot hold in it: it takes no more posted
// main-window messages than waited when it began, as those threads may post again while its
// handlers run. What the GUI thread's own handling brings (input, the toolkit's events, messages
// posted to windows, the quit, due timers) it takes until none is left.
struct UiDrain {
    int32_t postedleft = 0;
};
UiDrain BeginUiDrain();
// PeekUiMessage, removing, within the drain.
bool TakeUiMessage(UiMessage& out, UiDrain& drain);
// Calls the window's procedure with the message (input to a window that is gone is dropped).
intptr_t DispatchUiMessage(const UiMessage& msg);
// Back ends: queue an input or toolkit message in arrival order.
void QueueUiMessage(const UiMessage& msg);
// Timers: kMsgTimer to the window every `ms` (at least 1) from now; a second call with the same
// id restarts it. Timers are due as the pump sees the clock.
void SetUiTimer(UiWindow window, uintptr_t id, uint32_t ms);
void KillUiTimer(UiWindow window, uintptr_t id);

// Geometry. MoveUiWindow sends kMsgMove and kMsgSize when they changed (the size's kind from the
// window's state).
void MoveUiWindow(UiWindow window, int32_t x, int32_t y, int32_t width, int32_t height);
// Shows, hides, maximises, minimises or restores (kSw*); returns whether it was visible before.
bool ShowUiWindow(UiWindow window, int32_t command);
bool IsUiWindowVisible(UiWindow window);  // it and every ancestor shown
bool IsUiWindowMinimised(UiWindow window);
UiRect WindowRectOf(UiWindow window);     // outer rectangle as stored (see WindowRecord::rect)
UiRect ClientRectOf(UiWindow window);     // 0, 0, client width, height
// A point of the window's client in its top-level window's client (or the screen for top-level).
void ClientToParentPoint(UiWindow window, int32_t* x, int32_t* y);
// Client inset of a window's frame: the client edge of kWsExClientEdge is 2 pixels a side.
int32_t ClientInset(UiWindow window);
void SetUiWindowText(UiWindow window, const std::string& text);
std::string UiWindowText(UiWindow window);
// kWsVisible shows or hides the window; kWsChild stays as the parent has it.
void SetUiWindowStyle(UiWindow window, uint32_t style);
// Puts the window under another parent, or makes it a top-level window (parent 0); kWsChild
// follows. The rectangle keeps its numbers, now in the new parent's client or on the screen, and
// the window's children go with it. False for no window, a parent that is gone, or a parent that
// is the window itself or inside it.
bool SetUiWindowParent(UiWindow window, UiWindow parent);
// Keeps a top-level window above every other window (kWsExTopmost), or no longer. A child keeps
// the wish for when it becomes top-level; taking a parent drops it.
void SetUiWindowTopmost(UiWindow window, bool topmost);
// Brings the window's top-level window to the front, with the keyboard (`uiw.active`).
void ActivateUiWindow(UiWindow window);
// Paints the window now (counted in `paints`).
void RedrawUiWindow(UiWindow window);
// Holds the painting of `window` and of every window inside it, except `except` (with what is
// inside it) and the windows that hold `except`, until it is called with window 0: what they show
// stays as it is, whatever changes meanwhile, and shows when the hold ends. One window at a time:
// false while another is held, or for a window that is gone.
bool LockUiWindowUpdate(UiWindow window, UiWindow except = 0);
// A window of the kCsGlSurface style shows its GL surface over what it paints itself, or hides it
// so that its own painting shows (`glsurfacehidden`).
void ShowUiGlSurface(UiWindow window, bool show);
// Back ends: the toolkit moved, resized, maximised or minimised a window (the user did); sends
// kMsgMove and kMsgSize as they apply. Top-level windows give their client size too.
void NoteUiWindowGeometry(UiWindow window, UiRect rect, int32_t clientwidth, int32_t clientheight, bool maximised,
                          bool minimised);
// Solid brushes (0xRRGGBB); 0 names none. A static is filled with the brush its parent answers
// to kMsgCtlColorStatic, asked whenever the static is shown or restyled.
using UiBrush = uint32_t;
UiBrush CreateSolidUiBrush(uint32_t rgb);
void DeleteUiBrush(UiBrush brush);
// The colour of the brush the static's parent gives it; false: the static keeps the default.
bool StaticBackground(UiWindow control, uint32_t* rgb);
// Painting, inside kMsgPaint only: the back end draws where the window is shown; headless keeps
// the last texts painted per window (`painted`).
void PaintFillRect(UiWindow window, UiRect rect, uint32_t rgb);
void PaintText(UiWindow window, int32_t x, int32_t y, const std::string& text, uint32_t rgb);
void SetUiFocus(UiWindow window);

// Controls.
// Selects all the text of an edit or a combo box's edit (EM_SETSEL 0, -1).
void SelectAllUiText(UiWindow window);
void SetCheck(UiWindow button, int32_t checked);
int32_t GetCheck(UiWindow button);
void SetTextLimit(UiWindow edit, int32_t bytes);
void SetControlFont(UiWindow window, int32_t font);
int32_t AddComboItem(UiWindow combo, const std::string& text);  // its index
void SetUpDown(UiWindow updown, UiWindow buddy, int32_t low, int32_t high, int32_t pos);
// One arrow press: steps the position (wrapping with kUdsWrap), writes it into the buddy (which
// tells its parent kEnChange) and returns it. The buddy's text is read first.
int32_t StepUpDown(UiWindow updown, int32_t delta);
void SetStatusParts(UiWindow statusbar, const std::vector<int32_t>& rightedges);
void SetStatusText(UiWindow statusbar, int32_t part, const std::string& text);
std::string StatusText(UiWindow statusbar, int32_t part);
void SetStatusIcon(UiWindow statusbar, int32_t icon);
// A user action on a control, from the back end or a test: applies it to the state (a typed
// text, a pick from the list) and tells the parent.
void NotifyParent(UiWindow control, uint32_t notification);

// Message boxes and beep. The answer is a kId*; headless takes the scripted answers.
constexpr uint32_t kMbOk = 0x0000;
constexpr uint32_t kMbOkCancel = 0x0001;
constexpr uint32_t kMbYesNoCancel = 0x0003;
constexpr uint32_t kMbYesNo = 0x0004;
constexpr uint32_t kMbIconError = 0x0010;
constexpr uint32_t kMbIconQuestion = 0x0020;
constexpr uint32_t kMbIconWarning = 0x0030;
constexpr uint32_t kMbIconInformation = 0x0040;
constexpr uint32_t kMbTaskModal = 0x2000;
constexpr int32_t kIdOk = 1;
constexpr int32_t kIdCancel = 2;
constexpr int32_t kIdYes = 6;
constexpr int32_t kIdNo = 7;
// Texts are bytes; "\r\n" shows as a line break.
int32_t ShowMessageBox(UiWindow owner, const std::string& text, const std::string& caption, uint32_t flags);
void Beep(uint32_t type);
// The colour chooser over the owner: `initial` and `chosen` as 0x00BBGGRR, `custom` the 16 custom
// colours it offers and updates. False when the user cancels. Headless: the scripted answer.
bool ChooseColour(UiWindow owner, uint32_t initial, uint32_t* custom, uint32_t* chosen);

// Cursors and icons.
int32_t RegisterCursor(UiPicture picture);
int32_t RegisterIcon(UiPicture picture);
const UiPicture* CursorPicture(int32_t cursor);  // null for the built-in ones
const UiPicture* IconPicture(int32_t icon);
// The class cursor of the window (every window of the same class shares it).
void SetClassCursor(UiWindow window, int32_t cursor);
int32_t ClassCursor(UiWindow window);
// Shows the cursor now, until the pointer moves over another window.
void SetUiCursor(int32_t cursor);
// The pointer in screen pixels; false when the system does not tell.
bool UiCursorPos(int32_t* x, int32_t* y);
// A screen point in the window's client pixels (left of or above the client: negative); false
// when it is no window. Without a back end, from the rectangles of the model.
bool ScreenToClientPoint(UiWindow window, int32_t* x, int32_t* y);
// The modifier keys held now (kModShift, kModCtrl), even before any window has the keyboard;
// headless: from the key state.
uint32_t QueryModifiers();
// The Caps Lock toggle as the display has it at this moment, whichever window had the keyboard
// when it changed; headless, or where the display cannot tell: `ui.capslock`.
bool CapsLockOn();
// Mouse capture: moves and releases go to the window while the capture lasts.
void SetUiCapture(UiWindow window);
void ReleaseUiCapture();
void ShowSplash(bool show);

// Screen metrics: the work area of the screen and the frame margins of a top-level window.
UiRect WorkArea();
UiRect FrameMargins(UiWindow window);
// The whole screen the main window is on, in screen pixels (headless: `uiw.screen`).
UiRect ScreenRect();

// Forgets every window, class, timer, queued message, picture and scripted answer, and the back
// end's hooks (tests; HeadlessReset calls it).
void ResetUiWindows();

// The Qt back end (the app library only): opens the toolkit on the display and installs its
// hooks. False when no display can be opened; the model then stays headless.
bool InstallToolkitUi();
// The Qt back end: the toolkit spreads a large picture's conversion over its pool of threads and
// waits for them, and a pool thread that cannot be started makes it wait for ever. So the pool's
// threads are started once, here, while there is room, and kept; the toolkit never starts one
// again. So is the thread of its accessibility bridge, which the first window shown would wait on
// for ever. False when they could not all be started (memory ran out).
bool StartToolkitThreads();
// The Qt back end: calls `onready` on the GUI thread each time the event counter `descriptor`
// becomes readable (having read it), from whatever event loop runs there then, a modal dialog's
// too. False when it cannot watch it.
bool WatchEventCounter(int32_t descriptor, void (*onready)());
// The Qt back end: ends the modal dialogs and message boxes that are up, each as its Cancel would
// (a box without one as its No, or its only button).
void CloseModalDialogs();
// The Qt back end: until called again with false, a message box shows nothing and is answered at
// once as CloseModalDialogs would answer it, its text going to the error output: a box opened
// while a close is on its way would wait for an answer nobody gives.
void AnswerBoxesAtOnce(bool on);

// [SECTION] Headless back end

// What a toolkit would hold: the system clipboard that other programs see, and the messages the
// main window has taken from the posted queue. GUI thread only; tests play the user and the GUI
// thread's loop through it.
struct HeadlessUi {
    bool clipboardhastext = false;
    std::string clipboard;
    std::vector<PostedMessage> delivered;  // in the order taken
    int32_t pumps = 0;
    bool clipboardhasbitmap = false;       // a bitmap beside the text, in the picture layout
    int32_t bitmapwidth = 0, bitmapheight = 0;
    std::vector<uint8_t> bitmap;
    // The colour chooser's scripted answer: chosen (true) with `colour` (0x00BBGGRR), or cancelled.
    bool colourchosen = false;
    uint32_t colour = 0;
    int32_t colourdialogs = 0;             // times it was shown
};

extern HeadlessUi headless;

// Empties the system clipboard, the mirror, the posted queue, the delivered list and the key
// state; forgets every window, class, timer and queued message and the scripted box answers.
void HeadlessReset();
// Another program puts text on the clipboard (hastext false: something that is not text).
void HeadlessSetClipboard(bool hastext, const std::string& text);
// Another program puts a bitmap of width x height pixels (3 bytes each, in the picture layout of
// CopyClipboardBitmap) on the clipboard; null pixels: the clipboard holds no bitmap.
void HeadlessSetClipboardBitmap(int32_t width, int32_t height, const uint8_t* pixels);
// One pass of the GUI thread's loop: puts a waiting clipboard write on the system clipboard and
// moves every posted message to `delivered`.
void HeadlessPump();

}  // namespace plat
