#pragma once
// The math library's table of 1024 sines, sin(2 pi k / 1024), and the sine
// read from it: the argument times 1024 / (2 pi), rounded half away from
// zero, taken modulo 1024.

#include <cstdint>

namespace mth {

constexpr uint32_t MTH_SinTableSize = 1024;
const float* MTH_SinTable();
float MTH_TableSin(float angle);

}  // namespace mth
