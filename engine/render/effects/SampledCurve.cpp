/*
 * Fills the table from a curve's keys at 0, 1/7 and so on to 1, scaled to yMin..yMax.
 */
#include "render/effects/SampledCurve.h"

#include "core/math/Curve.h"

void SampledCurve::Build(const mth::Curve& source) {
    segments = 7.0f;
    inputStart = source.xMin;
    const float range = source.xMax - source.xMin;
    inverseRange = range != 0.0f ? 1.0f / range : 0.0f;
    loopSign = (source.flags & mth::MTH_CurveLoop) ? 1.0f : -1.0f;
    for (uint32_t i = 0; i < Samples; ++i)
        samples[i] = source.yMin + (source.yMax - source.yMin) * mth::MTH_CurveInterpolateKeys(&source, float(i) / 7.0f);
    // Repeats the last sample so that Evaluate can read samples[i + 1] when i is 7.
    samples[Samples] = samples[Samples - 1];
}
