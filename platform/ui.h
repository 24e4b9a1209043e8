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
#include <vector>

namespace plat {

// ---------------------------------------------------------------------------------------------
// Message record
// ---------------------------------------------------------------------------------------------

using UiWindow = uintptr_t;  // a window of the back end; 0 names none

struct UiMessage {
    UiWindow window = 0;     // the window that received the message
    uint32_t message = 0;    // kMsg*
    uintptr_t wparam = 0;    // keys: the virtual key; characters: the byte; buttons: kMod* flags
    intptr_t lparam = 0;     // keys: kKey* bits; buttons: client x in the low, y in the high word
    uint32_t modifiers = 0;  // kMod* flags: the modifier keys held when the back end made it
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

// ---------------------------------------------------------------------------------------------
// Posted messages of the main window
// ---------------------------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------------------------
// Clipboard mirror
// ---------------------------------------------------------------------------------------------

// The clipboard's text as bytes in the program's encoding. The back end converts at its border.
struct ClipboardMirror {
    std::mutex lock;          // held only to copy texts in and out
    bool hastext = false;     // the clipboard holds text
    std::string text;         // that text
    bool writewaiting = false;
    std::string write;        // the latest write not yet put on the system clipboard
};

// ---------------------------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------------------------

struct UiState {
    ClipboardMirror clipboard;
    PostQueue posted;
    std::atomic<uint32_t> keysdown[kVkCount / 32] = {};  // one bit per virtual key
    std::atomic<int32_t> capslock{0};  // the Caps Lock toggle is on, kept by the back end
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
// copy cannot be allocated. `length`, when given, receives the copy's length.
char* CopyClipboardText(size_t* length);
// Any thread. Puts a copy of the NUL-terminated `text` on the clipboard: the mirror shows it at
// once and the GUI thread puts it on the system clipboard. Nothing happens when the copy cannot
// be allocated.
void PutClipboardText(const char* text);
// GUI thread, for the back end: the system clipboard changed (hastext false: it holds no text).
void ClipboardChanged(bool hastext, const char* text, size_t length);
// GUI thread, for the back end: the latest clipboard write still to be put on the system
// clipboard; false when none waits.
bool TakeClipboardWrite(std::string& out);
// GUI thread; each back end implements it. A copy of the clipboard's bitmap as a picture of
// 24-bit pixels (blue, green, red; rows from the bottom up, packed without padding), allocated
// with AllocateAligned (free it with FreeAligned), its size in `width` and `height`; null when the
// clipboard holds no bitmap or the copy cannot be allocated.
uint8_t* CopyClipboardBitmap(int32_t* width, int32_t* height);

// ---------------------------------------------------------------------------------------------
// Headless back end
// ---------------------------------------------------------------------------------------------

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
};

extern HeadlessUi headless;

// Empties the system clipboard, the mirror, the posted queue, the delivered list and the key state.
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
