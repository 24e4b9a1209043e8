// Vert text opcodes: logics write numbers, characters and bytes into a vert's text, read bytes
// and the length back, and have the vert's sprite rebuilt from it.
//
// The text is raw bytes (a text box's header is as writable as its content), 1024 of them, and
// need not end in a NUL. Logics of several slices may touch the same text while the GUI thread
// reads it for a sprite, so every byte is loaded and stored as a shared value; a rebuild that met
// a text in the middle of a change is followed by the one the change requests.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "logics/interpreter.h"
#include "model/convert.h"
#include "model/machine.h"
#include "model/opcodes.h"
#include "model/queues.h"
#include "model/store.h"

namespace {

char* TextOf(int32_t v) { return store.verts.ctfn[v].bytes; }

int32_t ByteAt(const char* text, int32_t pos) { return static_cast<unsigned char>(LoadShared(text[pos])); }
void SetByte(char* text, int32_t pos, int32_t value) { StoreShared(text[pos], static_cast<char>(value & 0xFF)); }

// The position operand, checked: outside the text it is the opcode's logic error.
bool Position(OpContext& c, int32_t operand, const char* name, int32_t* pos) {
    float p;
    if (!OperandValue(c, operand, &p)) return false;
    *pos = TruncateToInt(p);
    if (*pos >= 0 && *pos < kVertTextBytes) return true;
    LogicError(c, "%s invalid Lpos (logic %d: Lpos.v=%d).", name, c.t, *pos);
    return false;
}

// A number as a quoted text: whole without a precision; with one, p >= 0 decimals or -p
// significant digits, at most 12 either way. The longest (a float near 3.4e38 with 12 decimals)
// takes 54 bytes.
int32_t FormatNumber(double n, bool precise, int32_t p, char* out, size_t room) {
    if (std::isnan(n)) return std::snprintf(out, room, "\"NaN\"");
    if (!precise) return std::snprintf(out, room, "\"%.0f\"", n);
    // -p in 64 bits: the most negative p (from a NaN or huge precision) has no 32-bit negation.
    if (p < 0) return std::snprintf(out, room, "\"%.*g\"", static_cast<int>(std::min<int64_t>(-int64_t{p}, 12)), n);
    return std::snprintf(out, room, "\"%.*f\"", static_cast<int>(std::min<int32_t>(p, 12)), n);
}

// Writes a number; nothing changes, and no rebuild is asked for, when the text already holds it.
void WriteNumber(OpContext& c) {
    int32_t v;
    float n;
    if (!ReferredItem(c, 0, 'V', &v) || !OperandValue(c, 1, &n)) return;
    bool precise = c.l[2] >= 0;
    float p = 0;
    if (precise && !OperandValue(c, 2, &p)) return;
    char t[96];
    int32_t length = FormatNumber(n, precise, TruncateToInt(p), t, sizeof t);
    if (length < 0 || length >= static_cast<int32_t>(sizeof t)) return;
    char* text = TextOf(v);
    bool same = ByteAt(text, length) == 0;
    for (int32_t i = 0; same && i < length; ++i) same = ByteAt(text, i) == static_cast<unsigned char>(t[i]);
    if (same) return;
    for (int32_t i = 0; i < length; ++i) SetByte(text, i, static_cast<unsigned char>(t[i]));
    for (int32_t i = length; i < kVertTextBytes; ++i) SetByte(text, i, 0);
    RequestSpriteRedraw(v, kRequestRedraw);
}

// Writes one character: without a position the text becomes that character (the bytes after its
// new NUL stay); with one, only that byte changes. The stored byte is compared with the whole
// value, so a value outside 0 .. 255 always counts as a change.
void WriteChar(OpContext& c) {
    int32_t v;
    float ch;
    if (!ReferredItem(c, 0, 'V', &v) || !OperandValue(c, 1, &ch)) return;
    int32_t code = TruncateToInt(ch);
    char* text = TextOf(v);
    if (c.l[2] < 0) {
        if (ByteAt(text, 0) == code && ByteAt(text, 1) == 0) return;
        SetByte(text, 0, code);
        SetByte(text, 1, 0);
    } else {
        int32_t pos;
        if (!Position(c, 2, "VTWC", &pos)) return;
        if (ByteAt(text, pos) == code) return;
        SetByte(text, pos, code);
    }
    RequestSpriteRedraw(v, kRequestRedraw);
}

// Writes one byte anywhere, without a rebuild: for header fields a later rebuild shows.
void WriteByte(OpContext& c) {
    int32_t v, pos;
    float b;
    if (!ReferredItem(c, 0, 'V', &v) || !OperandValue(c, 1, &b)) return;
    if (!Position(c, 2, "VTWB", &pos)) return;
    SetByte(TextOf(v), pos, TruncateToInt(b));
}

void ReadChar(OpContext& c) {
    int32_t v, pos = 0;
    if (!ReferredItem(c, 0, 'V', &v)) return;
    if (c.l[1] >= 0 && !Position(c, 1, "VTRC", &pos)) return;
    SetLogicValue(c.t, static_cast<float>(ByteAt(TextOf(v), pos)));
}

void ReadLength(OpContext& c) {
    int32_t v;
    if (!ReferredItem(c, 0, 'V', &v)) return;
    const char* text = TextOf(v);
    int32_t n = 0;
    while (n < kVertTextBytes && ByteAt(text, n) != 0) ++n;
    SetLogicValue(c.t, static_cast<float>(n));
}

}  // namespace

void AddTextHandlers(OpHandler* table) {
    table[OP_VTWF] = WriteNumber;
    table[OP_VTWC] = WriteChar;
    table[OP_VTWB] = WriteByte;
    table[OP_VTRC] = ReadChar;
    table[OP_VTRL] = ReadLength;
}
