#include "core/math/Color.h"

#include <cstring>

namespace mth {

uint32_t MTH_BlendColor(uint32_t from, uint32_t to, float t) {
    if (t >= 0.98f) return to;
    if (t <= 0.02f) return from;
    // 49152 has a unit in the last place of 1/256: the low mantissa byte of
    // 49152 + t is t * 256 rounded to nearest.
    const float biased = 49152.0f + t;
    uint32_t bits;
    std::memcpy(&bits, &biased, 4);
    const uint32_t k = bits & 0xFF;
    uint32_t out = 0;
    for (uint32_t shift = 1; shift <= 7; ++shift) {
        const uint32_t bit = 8 - shift;  // bits 7 .. 1
        const uint32_t mask = (0xFFu >> shift) * 0x01010101u;
        out += (((k >> bit) & 1u) ? to : from) >> shift & mask;
    }
    return out;
}

}  // namespace mth
