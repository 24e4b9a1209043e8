/*
 * Keeps the scripted state behind the UI calls when no back end answers them: clipboard text, a
 * bitmap and the messages delivered so far, all in one global. Setters fill that state, and
 * HeadlessPump carries pending clipboard writes and posted messages into it, so a queued change
 * shows up there only after a pump.
 */
#include "platform/ui.h"

#include <cstring>

#include "platform/column.h"

namespace plat {

HeadlessUi headless;

void HeadlessReset() {
    headless = HeadlessUi{};
    ClipboardChanged(false, nullptr, 0);
    // A write still pending here would otherwise be put on the fresh clipboard by the next
    // HeadlessPump.
    std::string ignored;
    TakeClipboardWrite(ignored);
    DiscardPostedMessages();
    ui.posted.dropped.store(0);
    ClearKeysDown();
    ResetUiWindows();
}

void HeadlessSetClipboard(bool hastext, const std::string& text) {
    headless.clipboardhastext = hastext;
    headless.clipboard = hastext ? text : std::string();
    ClipboardChanged(hastext, text.data(), text.size());
}

void HeadlessSetClipboardBitmap(int32_t width, int32_t height, const uint8_t* pixels) {
    bool has = pixels && width > 0 && height > 0;
    headless.clipboardhasbitmap = has;
    headless.bitmapwidth = has ? width : 0;
    headless.bitmapheight = has ? height : 0;
    // Three bytes per pixel: 4 by 2 stores 24 bytes. A rejected bitmap assigns an empty range.
    headless.bitmap.assign(pixels, pixels + (has ? static_cast<size_t>(width) * height * 3 : 0));
}

uint8_t* CopyClipboardBitmap(int32_t* width, int32_t* height, bool* nomemory) {
    bool ignored = false;
    if (!nomemory) nomemory = &ignored;
    *nomemory = false;
    if (uiw.backend.clipboardbitmap) return uiw.backend.clipboardbitmap(width, height, nomemory);
    if (!headless.clipboardhasbitmap) return nullptr;
    // Both an absent bitmap and a failed allocation return null; nomemory is set only for the
    // latter.
    auto* copy = static_cast<uint8_t*>(AllocateAligned(headless.bitmap.size(), false));
    *nomemory = !copy;
    if (!copy) return nullptr;
    std::memcpy(copy, headless.bitmap.data(), headless.bitmap.size());
    *width = headless.bitmapwidth;
    *height = headless.bitmapheight;
    return copy;
}

void HeadlessPump() {
    ++headless.pumps;
    std::string write;
    if (TakeClipboardWrite(write)) HeadlessSetClipboard(true, write);
    PostedMessage m;
    while (TakePostedMessage(m)) headless.delivered.push_back(m);
}

}  // namespace plat
