#include "render/effects/SampledCurve.h"

#include <cmath>

#include "core/math/Curve.h"

void SampledCurve::Build(const mth::Curve& source) {
    segments = 7.0f;
    inputStart = source.xMin;
    const float range = source.xMax - source.xMin;
    inverseRange = range != 0.0f ? 1.0f / range : 0.0f;
    loopSign = (source.flags & mth::MTH_CurveLoop) ? 1.0f : -1.0f;
    for (uint32_t i = 0; i < Samples; ++i)
        samples[i] = source.yMin + (source.yMax - source.yMin) * mth::MTH_CurveInterpolateKeys(&source, float(i) / 7.0f);
    samples[Samples] = samples[Samples - 1];
}

float SampledCurve::Evaluate(float x) const {
    float a = (x - inputStart) * inverseRange;
    if (a > 1.0f) a = 1.0f;
    if (loopSign >= 0.0f) a = a - std::trunc(a);
    if (!(a > 0.0f)) a = 0.0f;  // before the start, and NaN
    const float b = 7.0f * a;
    auto i = uint32_t(b);
    if (i > Samples - 1) i = Samples - 1;
    return samples[i] + (samples[i + 1] - samples[i]) * (b - float(i));
}
