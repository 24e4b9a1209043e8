/*
 * Holds the state that the GUI thread shares with the others: key bits, a ring of posted messages
 * and a mirror of the clipboard. Key bits are atomics, while the ring and the mirror each have
 * their own mutex. Posts and queued clipboard writes change that state first and then call the
 * wake hook, after which the GUI thread collects them with TakePostedMessage and
 * TakeClipboardWrite. While a clipboard write waits, reports about the system clipboard are
 * ignored, so the mirror keeps the newer text.
 */
#include "platform/ui.h"

#include <cstring>
#include <new>

#include "platform/column.h"

namespace plat {

UiState ui;

namespace {

void WakeGui() {
    if (ui.wakegui) ui.wakegui();
}

}  // namespace

// [SECTION] Key state

void SetKeyDown(int32_t vk, bool down) {
    if (vk < 0 || vk >= kVkCount) return;
    // Key 65 is bit 1 of word 2. The atomic or/and leaves the other 31 keys in the word untouched,
    // even under concurrent calls.
    uint32_t bit = 1u << (vk & 31);
    if (down) ui.keysdown[vk >> 5].fetch_or(bit);
    else ui.keysdown[vk >> 5].fetch_and(~bit);
}

void ClearKeysDown() {
    for (std::atomic<uint32_t>& word : ui.keysdown) word.store(0);
}

bool KeyDownNow(int32_t vk) {
    if (vk < 0 || vk >= kVkCount) return false;
    return (ui.keysdown[vk >> 5].load(std::memory_order_relaxed) >> (vk & 31) & 1u) != 0;
}

// [SECTION] Posted messages

bool PostMainMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, const char* text, size_t textlength,
                     bool coalesce) {
    PostQueue& q = ui.posted;
    {
        std::lock_guard<std::mutex> hold(q.lock);
        // Tested before the full check, so a redundant message is not counted in `dropped`.
        if (coalesce) {
            for (int32_t i = 0; i < q.count; ++i)
                if (q.entries[(q.first + i) % kPostedCapacity].message == message) return false;
        }
        if (q.count == kPostedCapacity) {
            q.dropped.fetch_add(1);
            return false;
        }
        // With `first` 62 and `count` 3, slots 62, 63 and 0 are in use and this is slot 1.
        PostedMessage& e = q.entries[(q.first + q.count) % kPostedCapacity];
        e.message = message;
        e.wparam = wparam;
        e.lparam = lparam;
        e.hastext = text != nullptr;
        size_t n = 0;
        if (text) {
            size_t room = textlength < kPostedTextBytes - 1 ? textlength : kPostedTextBytes - 1;
            while (n < room && text[n] != 0) ++n;
            std::memcpy(e.text, text, n);
        }
        e.text[n] = 0;
        ++q.count;
    }
    // Runs after the lock is released, so the hook never executes with the queue held.
    WakeGui();
    return true;
}

bool TakePostedMessage(PostedMessage& out) {
    PostQueue& q = ui.posted;
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.count == 0) return false;
    out = q.entries[q.first];
    q.first = (q.first + 1) % kPostedCapacity;
    --q.count;
    return true;
}

void DiscardPostedMessages() {
    PostQueue& q = ui.posted;
    std::lock_guard<std::mutex> hold(q.lock);
    q.first = q.count = 0;
}

// [SECTION] Clipboard

char* CopyClipboardText(size_t* length, bool* nomemory) {
    ClipboardMirror& c = ui.clipboard;
    std::lock_guard<std::mutex> hold(c.lock);
    if (nomemory) *nomemory = c.nomemory;
    if (!c.hastext) return nullptr;
    // The mirror may hold a NUL inside its text, as ClipboardChanged copies by length; the copy
    // stops there.
    size_t n = std::strlen(c.text.c_str());
    char* copy = static_cast<char*>(AllocateAligned(n + 1, false));
    if (nomemory) *nomemory = !copy;
    if (!copy) return nullptr;
    std::memcpy(copy, c.text.data(), n);
    copy[n] = 0;
    if (length) *length = n;
    return copy;
}

void PutClipboardText(const char* text) {
    if (!text) return;
    ClipboardMirror& c = ui.clipboard;
    try {
        // Both copies are made before the lock, so a failed allocation leaves the mirror unchanged
        // and only swaps happen under it. The old texts land in these locals and are freed after
        // unlocking.
        std::string copy(text);
        std::string second(copy);
        std::lock_guard<std::mutex> hold(c.lock);
        c.text.swap(copy);
        c.hastext = true;
        c.nomemory = false;
        c.write.swap(second);
        c.writewaiting = true;
    } catch (const std::bad_alloc&) {
        return;
    }
    WakeGui();
}

bool PutClipboardTextNow(const char* text) {
    if (!text) return true;
    if (!uiw.backend.clipboardtext) {
        PutClipboardText(text);
        return true;
    }
    ClipboardMirror& c = ui.clipboard;
    try {
        std::string copy(text);
        // The copy already exists, so nothing after this call has to allocate. The lock is not yet
        // held: a hook that called ClipboardChanged directly would otherwise lock the same mutex
        // twice.
        if (!uiw.backend.clipboardtext(copy)) return false;
        std::lock_guard<std::mutex> hold(c.lock);
        c.text.swap(copy);
        c.hastext = true;
        c.nomemory = false;
        // Older than this one: it goes.
        c.writewaiting = false;
        c.write.clear();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ClipboardTextTooLarge() {
    ClipboardMirror& c = ui.clipboard;
    // Takes the old text out, so that it is freed after the lock is released.
    std::string none;
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.writewaiting) return;
    c.text.swap(none);
    c.hastext = false;
    c.nomemory = true;
}

void ClipboardChanged(bool hastext, const char* text, size_t length) {
    ClipboardMirror& c = ui.clipboard;
    std::string copy;
    if (hastext && text) copy.assign(text, length);
    std::lock_guard<std::mutex> hold(c.lock);
    // A write still on its way to the system clipboard is newer than what it reports.
    if (c.writewaiting) return;
    c.text.swap(copy);
    c.hastext = hastext;
    c.nomemory = false;
}

bool TakeClipboardWrite(std::string& out) {
    ClipboardMirror& c = ui.clipboard;
    std::lock_guard<std::mutex> hold(c.lock);
    if (!c.writewaiting) return false;
    out.swap(c.write);
    // The swap put the caller's old string here.
    c.write.clear();
    c.writewaiting = false;
    return true;
}

}  // namespace plat
