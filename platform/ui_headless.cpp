#include "platform/ui.h"

namespace plat {

HeadlessUi headless;

void HeadlessReset() {
    headless = HeadlessUi{};
    ClipboardChanged(false, nullptr, 0);
    std::string ignored;
    TakeClipboardWrite(ignored);
    DiscardPostedMessages();
    ui.posted.dropped.store(0);
    ClearKeysDown();
}

void HeadlessSetClipboard(bool hastext, const std::string& text) {
    headless.clipboardhastext = hastext;
    headless.clipboard = hastext ? text : std::string();
    ClipboardChanged(hastext, text.data(), text.size());
}

void HeadlessPump() {
    ++headless.pumps;
    std::string write;
    if (TakeClipboardWrite(write)) HeadlessSetClipboard(true, write);
    PostedMessage m;
    while (TakePostedMessage(m)) headless.delivered.push_back(m);
}

}  // namespace plat
