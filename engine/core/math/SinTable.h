#pragma once
// The math library's table of 1024 sines, sin(2 pi k / 1024), and the sine
// read from it: the argument times 1024 / (2 pi), rounded half away from
// zero, taken modulo 1024.

#include <cmath>
#include <cstdint>

namespace mth {

constexpr uint32_t MTH_SinTableSize = 1024;
const float* MTH_SinTable();

// The entry the angle's sine reads. Far arguments (and NaN) land on entry 0
// rather than overflowing.
inline uint32_t MTH_SinTableIndex(float angle) {
    const double scaled = double(angle) * 162.97466;
    if (!(std::fabs(scaled) < 9.0e15)) return 0;
    // Truncation and the exact remainder round half away from zero as
    // llround does, without its call, and without branches: the rest is
    // as often above a half as below.
    const auto k = int64_t(scaled);
    const double rest = scaled - double(k);
    const int64_t rounded = k + int64_t(rest >= 0.5) - int64_t(rest <= -0.5);
    return uint32_t(uint64_t(rounded) & (MTH_SinTableSize - 1));
}

inline float MTH_TableSin(float angle) { return MTH_SinTable()[MTH_SinTableIndex(angle)]; }

// Both values from one rounded index: the cosine is the entry a quarter turn
// on, so the pair always lies on the table's circle.
inline void MTH_TableSinCos(float angle, float& cosine, float& sine) {
    const uint32_t k = MTH_SinTableIndex(angle);
    const float* table = MTH_SinTable();
    sine = table[k];
    cosine = table[(k + MTH_SinTableSize / 4) & (MTH_SinTableSize - 1)];
}

}  // namespace mth
