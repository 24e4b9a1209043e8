// Plays another program on the desktop, for the end-to-end tests: finds a top-level window by its
// title and asks it to close, as a window manager's close button does, and copies texts. X11
// only; every call fails (0 or false) where the display cannot be opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The first top-level window whose title contains `title` (of the process `pid` when it is not 0);
// 0 when none shows.
uint32_t FindDesktopWindow(const std::string& title, int32_t pid = 0);
// The same for a window titled exactly `title`, such as a message box beside the main window.
uint32_t FindDesktopWindowTitled(const std::string& title, int32_t pid = 0);
// How many top-level windows of the process `pid` show (its menus while they are open too).
int32_t DesktopWindowCount(int32_t pid);
// The window's title, its size in pixels and whether it is mapped.
std::string DesktopWindowTitle(uint32_t window);
bool DesktopWindowSize(uint32_t window, int32_t* width, int32_t* height);
// Every window inside the window (the native parts of a program's window), depth first.
std::vector<uint32_t> DesktopInnerWindows(uint32_t window);
// Resizes it as a window manager would.
bool ResizeDesktopWindow(uint32_t window, int32_t width, int32_t height);
// Whether the keyboard's focus is in the window or in a window inside it.
bool DesktopWindowHasFocus(uint32_t window);
// Sends the close request of the window-manager protocol.
bool CloseDesktopWindow(uint32_t window);
// Writes what the screen shows as a PNG picture.
bool GrabDesktop(const std::string& path);
// The colour (0xRRGGBB) of one pixel of the screen; -1 when it cannot be read.
int64_t DesktopPixel(int32_t x, int32_t y);
// The colours (0xRRGGBB) of a rectangle of the screen, row by row from its top; empty when the
// screen cannot be read or the rectangle is not wholly on it.
std::vector<uint32_t> DesktopPixels(int32_t x, int32_t y, int32_t width, int32_t height);

// Counts the frames a window presents, from the display's reports of drawing into it (the damage
// extension): into the largest native window inside it, its drawing surface, or into itself when
// it has none. Reports closer than a few milliseconds to the one before belong to the same frame.
struct DesktopFrameCounter;
struct DesktopFrameCounterDeleter {
    void operator()(DesktopFrameCounter* counter) const;
};
using DesktopFrameCounterHandle = std::unique_ptr<DesktopFrameCounter, DesktopFrameCounterDeleter>;
// Null where the display cannot be opened or has no damage extension.
DesktopFrameCounterHandle WatchDesktopFrames(uint32_t window);
// The frames seen since the watch began, with every report that has come in so far. Call it
// often (every few frames): reports the display holds back for a reader that is late come in
// later and would count as frames of that later time.
int64_t DesktopFramesSeen(DesktopFrameCounter& counter);

// Holds the desktop's clipboard with a text, as a program that copied it does, until the handle
// is dropped. Null where the display cannot be opened.
struct DesktopClipboard;
struct DesktopClipboardDeleter {
    void operator()(DesktopClipboard* clipboard) const;
};
using DesktopClipboardHandle = std::unique_ptr<DesktopClipboard, DesktopClipboardDeleter>;
DesktopClipboardHandle OfferDesktopClipboard(const std::string& text);

}  // namespace plat
