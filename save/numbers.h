// Number forms of the scene text, written and scanned the same way in every locale.
//
// The writers produce exactly what the C conversions "%d", "%x" and "%.12g" print in the C locale;
// the scanner reads fields the way sscanf's "%d", "%x" and "%g" do, with two deliberate
// differences: an integer that does not fit its 32 bits and a float beyond the single-precision
// range are refused instead of wrapping or turning infinite (a float too small to represent reads
// as zero of its sign, as sscanf gives).
#pragma once

#include <cstdint>

// Longest output of each Append: "%d" 11, "%x" 8, "%.12g" 19 characters.
constexpr int32_t kMaxNumberChars = 24;

// Each writes its number at `out` and returns the end; nothing is terminated.
char* AppendInt(char* out, int32_t value);
char* AppendHex(char* out, uint32_t value);
char* AppendG12(char* out, float value);  // the value widened to double, "%.12g"

// White space as the scanner skips it: blank, tab, LF, VT, FF, CR.
inline bool IsTextSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Each skips white space, then scans one field from `p`, which must be NUL-terminated. On success
// `p` moves past the field; on failure `p` and `out` are left as they were.
bool ScanInt(const char*& p, int32_t& out);
bool ScanHex(const char*& p, uint32_t& out);
bool ScanFloat(const char*& p, float& out);
