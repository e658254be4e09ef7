#include "world/BitHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = MTH_FullTurn / 2;

uint32_t MaskFrom(uint32_t from, uint32_t to) {  // bits from..to of one word
    const uint32_t high = to == 31 ? 0xFFFFFFFFu : ((1u << (to + 1)) - 1u);
    return high & ~((1u << from) - 1u);
}

template <bool Set>
void ApplyRange(uint32_t* words, int32_t first, int32_t last) {
    if (!words || first < 0 || last < first) return;
    const uint32_t fw = static_cast<uint32_t>(first) / 32, lw = static_cast<uint32_t>(last) / 32;
    const uint32_t fb = static_cast<uint32_t>(first) % 32, lb = static_cast<uint32_t>(last) % 32;
    auto apply = [&](uint32_t w, uint32_t mask) { words[w] = Set ? (words[w] | mask) : (words[w] & ~mask); };
    if (fw == lw) {
        apply(fw, MaskFrom(fb, lb));
        return;
    }
    apply(fw, MaskFrom(fb, 31));
    for (uint32_t w = fw + 1; w < lw; ++w) words[w] = Set ? 0xFFFFFFFFu : 0u;
    apply(lw, MaskFrom(0, lb));
}

bool Bit(const uint32_t* words, int32_t index) {
    return (words[static_cast<uint32_t>(index) / 32] >> (static_cast<uint32_t>(index) % 32)) & 1u;
}

}  // namespace

void MTH_BitSetRange(uint32_t* words, int32_t first, int32_t last) { ApplyRange<true>(words, first, last); }
void MTH_BitClearRange(uint32_t* words, int32_t first, int32_t last) { ApplyRange<false>(words, first, last); }

uint32_t MTH_BitsAllMatch(const uint32_t* words, const int32_t* indices, const int32_t* values, int32_t count,
                          int32_t skip) {
    bool compared = false;
    for (int32_t i = 0; i < count; ++i) {
        if (indices[i] == skip || indices[i] < 0) continue;
        compared = true;
        if (Bit(words, indices[i]) != (values[i] != 0)) return 0;
    }
    return compared ? 1 : 0;
}

uint32_t MTH_BitsAnyMatch(const uint32_t* words, const int32_t* indices, const int32_t* values, int32_t count,
                          int32_t skip) {
    for (int32_t i = 0; i < count; ++i) {
        if (indices[i] == skip || indices[i] < 0) continue;
        if (Bit(words, indices[i]) == (values[i] != 0)) return 1;
    }
    return 0;
}

float MTH_InterpolateAngle(float a, float b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    const float sa = std::sin(a), sb = std::sin(b);
    const float ca = std::cos(a), cb = std::cos(b);
    return std::atan2(sa + (sb - sa) * t, ca + (cb - ca) * t);
}

float MTH_UpdateAverageAngle(MTH_AvgAngleState* state, float step, float angle, float period) {
    float m = MTH_InterpolateAngle(state->lastSample, angle, 0.5f);
    float d = state->average;
    if (d - m > kPi)
        m += MTH_FullTurn;
    else if (d - m < -kPi)
        d += MTH_FullTurn;
    const float denom = std::max(period, step);
    float avg = denom > 0.0f ? d + (m - d) * step / denom : d;
    avg -= std::trunc(avg / MTH_FullTurn) * MTH_FullTurn;
    if (avg < 0.0f) avg += MTH_FullTurn;
    *state = {avg, angle, step};
    return avg;
}
