#include "save/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

char* AppendInt(char* out, int32_t value) {
    return std::to_chars(out, out + kMaxNumberChars, value).ptr;
}

char* AppendHex(char* out, uint32_t value) {
    return std::to_chars(out, out + kMaxNumberChars, value, 16).ptr;
}

char* AppendG12(char* out, float value) {
    // to_chars with a precision is defined as printf's "%.*g"; only the spelling of non-finite
    // values is its own, so spell those as glibc's printf does.
    double v = value;
    if (std::isnan(v)) {
        const char* text = std::signbit(v) ? "-nan" : "nan";
        while (*text) *out++ = *text++;
        return out;
    }
    return std::to_chars(out, out + kMaxNumberChars, v, std::chars_format::general, 12).ptr;
}

namespace {

const char* SkipSpace(const char* p) {
    while (IsTextSpace(*p)) ++p;
    return p;
}

int32_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Optional sign; returns true for '-'.
bool ScanSign(const char*& p) {
    if (*p == '+' || *p == '-') return *p++ == '-';
    return false;
}

}  // namespace

bool ScanInt(const char*& p, int32_t& out) {
    const char* q = SkipSpace(p);
    bool negative = ScanSign(q);
    if (*q < '0' || *q > '9') return false;
    int64_t magnitude = 0;
    for (; *q >= '0' && *q <= '9'; ++q) {
        magnitude = magnitude * 10 + (*q - '0');
        if (magnitude > int64_t{1} << 31) return false;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    p = q;
    return true;
}

bool ScanHex(const char*& p, uint32_t& out) {
    const char* q = SkipSpace(p);
    bool negative = ScanSign(q);
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && HexDigit(q[2]) >= 0) q += 2;
    if (HexDigit(*q) < 0) return false;
    uint64_t value = 0;
    for (int32_t d; (d = HexDigit(*q)) >= 0; ++q) {
        value = value << 4 | static_cast<uint64_t>(d);
        if (value > UINT32_MAX) return false;
    }
    // As sscanf: a minus sign negates modulo 2^32, so "-1" is ffffffff.
    out = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
    p = q;
    return true;
}

bool ScanFloat(const char*& p, float& out) {
    const char* q = SkipSpace(p);
    bool negative = ScanSign(q);
    // from_chars takes neither a sign nor the "0x" of a hexadecimal float, so both are ours.
    bool hex = q[0] == '0' && (q[1] == 'x' || q[1] == 'X');
    const char* digits = hex ? q + 2 : q;
    const char* end = digits;
    while (*end) ++end;  // the field cannot run past the line's NUL
    float value = 0;
    std::from_chars_result r = std::from_chars(digits, end, value, hex ? std::chars_format::hex : std::chars_format::general);
    if (hex && r.ec == std::errc::invalid_argument) {
        // "0x" without hex digits: the field is the 0 alone.
        r = std::from_chars(q, q + 1, value);
    }
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is refused.
        double wide = 0;
        std::from_chars_result w = std::from_chars(digits, end, wide, hex ? std::chars_format::hex : std::chars_format::general);
        if (w.ec != std::errc() || std::fabs(wide) >= 1.0) return false;
        value = 0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = negative ? -value : value;
    p = r.ptr;
    return true;
}
