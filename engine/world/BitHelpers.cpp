/*
 * Edits and compares bits in word arrays owned by the caller, and averages angles across the
 * full-turn wrap. Range edits share one template that builds a mask per word. The running average
 * takes the midpoint of the last two samples, moves towards it by a weighted step and stores the
 * result in the caller's state.
 */
#include "world/BitHelpers.h"

#include <algorithm>
#include <cmath>

#include "core/math/BitArray.h"

namespace {

constexpr float kPi = MTH_FullTurn / 2;

template <bool Set>
void ApplyRange(uint32_t* words, uint32_t wordCount, int32_t first, int32_t last) {
    if (first > last) return;
    // The shift rounds negative indices down, so they land in negative words, which apply skips.
    // Bits 30..33 give words 0 and 1 with masks 0xC0000000 and 0x3.
    const int32_t fw = first >> 5, lw = last >> 5;
    const uint32_t low = ~0u << (uint32_t(first) & 31u);         // bits from first up
    const uint32_t high = ~0u >> (31u - (uint32_t(last) & 31u));  // bits up to last
    auto apply = [&](int32_t w, uint32_t mask) {
        if (w < 0 || uint32_t(w) >= wordCount) return;
        words[w] = Set ? (words[w] | mask) : (words[w] & ~mask);
    };
    if (fw == lw) {
        apply(fw, low & high);
        return;
    }
    apply(fw, low);
    // Starting at 0 avoids stepping through the negative words of a range that begins below bit 0.
    for (int32_t w = fw + 1 < 0 ? 0 : fw + 1; w < lw && uint32_t(w) < wordCount; ++w) apply(w, ~0u);
    apply(lw, high);
}

}  // namespace

void MTH_BitSetRange(uint32_t* words, uint32_t wordCount, int32_t first, int32_t last) {
    ApplyRange<true>(words, wordCount, first, last);
}
void MTH_BitClearRange(uint32_t* words, uint32_t wordCount, int32_t first, int32_t last) {
    ApplyRange<false>(words, wordCount, first, last);
}

int32_t MTH_BitsAllMatch(const uint32_t* words, uint32_t wordCount, const int32_t* indices, const int32_t* values,
                         int32_t count, int32_t skip) {
    bool compared = false;
    for (int32_t i = 0; i < count; ++i) {
        if (indices[i] == skip) continue;
        if (mth::MTH_BitArrayTest(words, wordCount, indices[i]) != (values[i] != 0)) return 0;
        compared = true;
    }
    return compared ? 1 : 0;
}

int32_t MTH_BitsAnyMatch(const uint32_t* words, uint32_t wordCount, const int32_t* indices, const int32_t* values,
                         int32_t count, int32_t skip) {
    for (int32_t i = 0; i < count; ++i)
        if (indices[i] != skip && mth::MTH_BitArrayTest(words, wordCount, indices[i]) == (values[i] != 0)) return 1;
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
    // Brings the two within half a turn: average 6.2 and midpoint 0.1 differ by 6.1, so the
    // midpoint becomes about 6.38 and the average moves forward, not back round the circle.
    if (d - m > kPi)
        m += MTH_FullTurn;
    else if (d - m < -kPi)
        d += MTH_FullTurn;
    // A step longer than period gets weight 1, so the average cannot overshoot; when both are zero
    // it stays put.
    const float denom = std::max(period, step);
    float avg = denom > 0.0f ? d + (m - d) * step / denom : d;
    avg -= std::trunc(avg / MTH_FullTurn) * MTH_FullTurn;
    if (avg < 0.0f) avg += MTH_FullTurn;
    *state = {avg, angle, step};
    return avg;
}
