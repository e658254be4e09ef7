/*
 * Fills the sine table on first use, exactly once even when several threads ask together, and
 * hands out its address thereafter.
 */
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

}  // namespace mth
