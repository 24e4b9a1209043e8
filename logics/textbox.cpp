/*
 * Decodes the fixed-width header at the front of a vert's text and uses the name length found
 * there to locate the content behind it. IsTextBox is the gate: it tests that the content's
 * closing NUL lies inside the text, while the single-field readers leave that test to their
 * caller. Content, selections and second strings are copied out through CopyBounded, so a text
 * without a NUL still ends. GetLogicText chooses among these by a logic's value, and
 * PressEdboxButton is the one function here that changes a text itself.
 */
#include "logics/textbox.h"

#include "model/convert.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/queues.h"

namespace {

// Logics of other slices may write the same text meanwhile: every byte is a shared load.
char At(const char* text, int32_t pos) { return LoadShared(text[pos]); }
// Going through unsigned char keeps bytes above 127 positive where char is signed. Bytes below '0'
// still make negative digits: a space counts as 32 - 48 = -16.
int32_t Byte(const char* text, int32_t pos) { return static_cast<unsigned char>(At(text, pos)); }

int32_t HexDigit(int32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RRGGBB, each pair read as a base-16 number that ends at its first non-hexadecimal byte.
uint32_t HexColour(const char* text, int32_t pos) {
    uint32_t colour = 0;
    for (int32_t pair = 0; pair < 3; ++pair) {
        uint32_t value = 0;
        for (int32_t i = 0; i < 2; ++i) {
            int32_t d = HexDigit(Byte(text, pos + 2 * pair + i));
            // Ends this pair only; the next pair still starts at its own position. "1G20ZZ" reads
            // as 0x01, 0x20 and 0x00, which gives 0x012000.
            if (d < 0) break;
            value = value * 16 + static_cast<uint32_t>(d);
        }
        colour = colour << 8 | value;
    }
    return colour;
}

// Offset of the content, or -1 when the name length puts it outside the text.
int32_t ContentOffset(const char* text) {
    int32_t namelength = TextBoxNumber(text, kTbNameLength, 2);
    int32_t offset = kTextBoxHeaderLength + namelength;
    // Two arbitrary bytes can yield a name length as high as 2277, so both ends are tested. An
    // offset of 1023 still passes and leaves one byte of room.
    if (namelength < 0 || offset >= kVertTextBytes) return -1;
    return offset;
}

// Returns `room` itself when no NUL is found. The bound is tested before the load, so a room of 0
// reads nothing.
int32_t BoundedLength(const char* from, int32_t room) {
    int32_t n = 0;
    while (n < room && At(from, n) != 0) ++n;
    return n;
}

// Copies at most `room` bytes of `from`, up to its NUL, into `buffer` and ends them with a NUL.
char* CopyBounded(const char* from, int32_t room, char* buffer) {
    int32_t n = 0;
    // Each byte is loaded once into c, so the byte tested for NUL is the byte stored even if
    // another thread writes meanwhile. The buffer needs room + 1 bytes, since the NUL follows a
    // full copy.
    for (char c; n < room && (c = At(from, n)) != 0; ++n) buffer[n] = c;
    buffer[n] = 0;
    return buffer;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

int32_t TextBoxNumber(const char* text, int32_t pos, int32_t digits) {
    int32_t value = 0;
    // "012" gives 12, but two spaces and a 5 give -16, then -176, then -1755. Callers that turn a
    // field into an offset must therefore test for negative values.
    for (int32_t i = 0; i < digits; ++i) value = value * 10 + (Byte(text, pos + i) - '0');
    return value;
}

uint32_t TextBoxHexColour(const char* text, int32_t pos) { return HexColour(text, pos); }

bool IsTextBox(const char* text) {
    if (At(text, 0) != '<' || At(text, 1) != 't' || At(text, 2) != 'b' || At(text, kTbEnd) != '>') return false;
    int32_t width = TextBoxNumber(text, kTbWidth, 3);
    int32_t namelength = TextBoxNumber(text, kTbNameLength, 2);
    // Negative fields (non-digit bytes) would put the closing NUL, and the content, outside the text.
    if (width < 0 || namelength < 0 || width + namelength > kTextBoxMaxSpan) return false;
    // With width 100 and name length 5 the NUL is expected at 150; the largest allowed sum, 978,
    // puts it at 1023, the last byte. The content may end earlier at a NUL of its own.
    return At(text, kTextBoxHeaderLength + namelength + width) == 0;
}

bool CheckTextBox(const char* text) { return text != nullptr && IsTextBox(text); }

bool ReadTextBoxHeader(const char* text, TextBoxHeader* out) {
    if (!IsTextBox(text)) return false;
    TextBoxHeader h;
    h.caretflag = At(text, kTbCaretFlag);
    h.width = TextBoxNumber(text, kTbWidth, 3);
    h.style = At(text, kTbStyle);
    h.rows = TextBoxNumber(text, kTbRows, 2);
    h.mode = At(text, kTbMode);
    h.align = At(text, kTbAlign);
    h.state = At(text, kTbState);
    h.italic = TextBoxNumber(text, kTbItalic, 1);
    h.bold = TextBoxNumber(text, kTbBold, 1);
    h.underline = TextBoxNumber(text, kTbUnderline, 1);
    h.fontsize = TextBoxNumber(text, kTbFontSize, 2);
    h.textcolour = HexColour(text, kTbTextColour);
    h.backcolour = HexColour(text, kTbBackColour);
    h.anchor = TextBoxNumber(text, kTbAnchor, 3);
    h.caret = TextBoxNumber(text, kTbCaret, 3);
    h.namelength = TextBoxNumber(text, kTbNameLength, 2);
    *out = h;
    return true;
}

int32_t TextBoxWidth(const char* text) { return TextBoxNumber(text, kTbWidth, 3); }

int32_t TextBoxNameLength(const char* text) { return TextBoxNumber(text, kTbNameLength, 2); }

int32_t TextBoxCaretPos(const char* text) { return TextBoxNumber(text, kTbCaret, 3) - 1; }

const char* TextBoxContent(const char* text) {
    int32_t offset = ContentOffset(text);
    return offset < 0 ? nullptr : text + offset;
}

char* TextBoxContent(char* text) {
    int32_t offset = ContentOffset(text);
    return offset < 0 ? nullptr : text + offset;
}

int32_t TextBoxContentLength(const char* text) {
    int32_t offset = ContentOffset(text);
    return offset < 0 ? 0 : BoundedLength(text + offset, kVertTextBytes - offset);
}

char* CopyTextBoxSelection(const char* text, char* buffer) {
    buffer[0] = 0;
    int32_t caret = TextBoxNumber(text, kTbCaret, 3);
    int32_t anchor = TextBoxNumber(text, kTbAnchor, 3);
    if (caret <= 1 || anchor <= 1 || caret == anchor) return buffer;
    int32_t offset = ContentOffset(text);
    if (offset < 0) return buffer;
    // Codes past the content's end would copy bytes beyond it, and beyond the text.
    int32_t length = BoundedLength(text + offset, kVertTextBytes - offset);
    // Codes are put in order, held between 2 and length + 2 (just after the last character), then
    // turned into offsets. For "hello" with caret 7 and anchor 3, from is 1 and to is 5, so "ello"
    // is copied. Two codes past the end both become the length and copy nothing.
    int32_t from = Clamp(caret < anchor ? caret : anchor, 2, length + 2) - 2;
    int32_t to = Clamp(caret < anchor ? anchor : caret, 2, length + 2) - 2;
    return CopyBounded(text + offset + from, to - from, buffer);
}

const char* GetLogicText(int32_t logic, char* buffer) {
    if (logic < 0 || logic >= store.nof_logics || !dbok.load()) return nullptr;
    int32_t v = LogicOperand(logic, 1);
    if (v < 0 || v >= store.nof_verts) return nullptr;
    const char* text = store.verts.ctfn[v].bytes;
    switch (TruncateToInt(LogicValue(logic))) {
        case 0:
            return CopyBounded(text, kVertTextBytes, buffer);
        case 1:
        case 2: {
            // The second string starts after the first one's NUL, which must leave room for it.
            int32_t first = BoundedLength(text, kVertTextBytes);
            // A first string of 1023 bytes has its NUL in the last byte, and 1024 means there is
            // no NUL; neither leaves a second string. For "ab", NUL, "cd" first is 2 and the copy
            // starts at 3.
            if (first >= kVertTextBytes - 1) return nullptr;
            return CopyBounded(text + first + 1, kVertTextBytes - first - 1, buffer);
        }
        case 3:
            if (!IsTextBox(text)) return nullptr;
            return CopyBounded(TextBoxContent(text), kVertTextBytes - ContentOffset(text), buffer);
        case 4:
            if (!IsTextBox(text)) return nullptr;
            // Without a selection this returns an empty string, not null, so the caller can tell
            // it from a text that is no text box.
            return CopyTextBoxSelection(text, buffer);
        default:
            return nullptr;
    }
}

void PressEdboxButton(int32_t logic) {
    if (logic < 0 || logic >= store.nof_logics) return;
    if (LogicOperand(logic, 3) < 0 || LogicType(logic) != OP_EDBOX) return;
    int32_t v = LogicOperand(logic, 1);
    if (v < 0 || v >= store.nof_verts) return;
    char* text = store.verts.ctfn[v].bytes;
    // A button already at 'p' or 'q' is left alone, so repeated calls queue no further sprite
    // request until the state is 'b' again.
    if (At(text, kTbState) != 'b') return;
    // The new state is stored before the vert is queued, so that the rebuild asked for finds 'p'.
    StoreShared(text[kTbState], 'p');
    EnqueueDue(queues.spriteq, v, kRequestNextFrame, false, true);
}
