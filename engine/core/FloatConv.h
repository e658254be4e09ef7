#pragma once
// Float-to-integer conversions with defined results for every input (the
// plain C++ conversion is undefined out of range).

#include <cmath>
#include <cstdint>

// As the x86 truncating conversion: NaN and out-of-range give INT32_MIN.
inline int32_t FLT_TruncToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}
// Truncation saturated to the range; NaN gives 0.
inline int32_t FLT_ClampToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(value);
}
// As 32-bit code converts to unsigned (through a 64-bit integer): values in
// the 64-bit range wrap modulo 2^32; NaN and others give 0.
inline uint32_t FLT_TruncToUInt32(double value) {
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}
// Truncation saturated to 0..UINT32_MAX; NaN gives 0.
inline uint32_t FLT_ClampToUInt32(double value) {
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}
// Rounded to nearest (ties to even, the default rounding mode), saturated.
inline int32_t FLT_RoundToInt32(double value) { return FLT_ClampToInt32(std::nearbyint(value)); }
