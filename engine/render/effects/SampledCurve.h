#pragma once

// The eight-sample form of a stage curve: per-particle evaluation is one
// linear interpolation instead of a key search.

#include <cstdint>

namespace mth {
struct Curve;
}

struct SampledCurve {
    static constexpr uint32_t Samples = 8;
    float segments = 7.0f;
    float inputStart = 0;
    float inverseRange = 1;
    float loopSign = -1;  // +1 for a looping source
    float samples[Samples + 1] = {};

    void Build(const mth::Curve& source);
    // Inputs past the end hold at 1 (or wrap when looping); inputs before
    // the start hold at the first sample rather than read before the table.
    float Evaluate(float x) const;
};
