#pragma once

// Levels in hundredths of a decibel (0 unity, -10000 silence, +600 the
// largest boost) and the table-driven conversions to and from linear gains
// that the mixing code runs per voice and frame: no library logarithm or
// power, one halving search and single-precision arithmetic.

#include <cstdint>

constexpr int32_t SND_LevelSilence = -10000;
constexpr int32_t SND_LevelMax = 600;

inline int32_t SND_ClampLevel(int32_t level) {
    return level > SND_LevelMax ? SND_LevelMax : level < SND_LevelSilence ? SND_LevelSilence : level;
}
// Halves away from zero; a value beyond 32 bits (or not a number, 0) is
// held at the end of the range, for values come from stored data.
inline int32_t SND_Nearest(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v > 0 ? v + 0.5f : v - 0.5f);
}

int32_t SND_LinearToMillibels(float gain);
float SND_MillibelsToLinear(int32_t level);
float SND_FastLog10(float x);
float SND_FastPow(float base, float exponent);
