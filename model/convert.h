// The logic machine's one conversion from a value to an integer.
//
// Logic values are floats; operands, colours, directions and message numbers are integers. A plain
// cast is undefined for NaN and for values outside the integer's range, so every conversion goes
// through here: truncate toward zero, and give the most negative integer when the value does not
// fit, which is what the processor's own truncating conversion yields.
#pragma once

#include <cstdint>

inline int32_t TruncateToInt(float value) {
    // Both bounds are exact floats (+-2^31); NaN fails the comparison.
    if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
    return INT32_MIN;
}

// The same rule for 64-bit results (message parameters).
inline int64_t TruncateToInt64(float value) {
    if (value >= -9223372036854775808.0f && value < 9223372036854775808.0f)
        return static_cast<int64_t>(value);
    return INT64_MIN;
}
