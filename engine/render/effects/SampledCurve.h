#pragma once

// The eight-sample form of a stage curve: per-particle evaluation is one
// linear interpolation instead of a key search.

#include <cmath>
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
    // Inline: the particle step evaluates several a particle.
    float Evaluate(float x) const {
        float a = (x - inputStart) * inverseRange;
        if (a > 1.0f) a = 1.0f;
        if (loopSign >= 0.0f) a = a - std::trunc(a);
        if (!(a > 0.0f)) a = 0.0f;  // before the start, and NaN
        const float b = 7.0f * a;
        auto i = uint32_t(b);
        if (i > Samples - 1) i = Samples - 1;
        return samples[i] + (samples[i + 1] - samples[i]) * (b - float(i));
    }
};
