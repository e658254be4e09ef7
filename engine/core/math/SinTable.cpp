#include "core/math/SinTable.h"

#include <cmath>
#include <numbers>

namespace mth {

const float* MTH_SinTable() {
    static const auto table = [] {
        struct Table {
            float v[MTH_SinTableSize];
        } t;
        for (uint32_t k = 0; k < MTH_SinTableSize; ++k)
            t.v[k] = float(std::sin(2.0 * std::numbers::pi * double(k) / MTH_SinTableSize));
        return t;
    }();
    return table.v;
}

float MTH_TableSin(float angle) {
    const double scaled = double(angle) * 162.97466;
    // Far arguments (and NaN) land on entry 0 rather than overflowing.
    if (!(std::fabs(scaled) < 9.0e15)) return MTH_SinTable()[0];
    const int64_t k = std::llround(scaled);  // half away from zero
    return MTH_SinTable()[uint64_t(k) & (MTH_SinTableSize - 1)];
}

}  // namespace mth
