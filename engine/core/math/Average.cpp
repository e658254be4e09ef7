#include "core/math/Average.h"

#include <cmath>

namespace mth {

void MTH_WindowAverageStep(float* average, float* previous, float* lastStep, float dt, const float* sample,
                           float window, int components) {
    const float w = window < dt ? dt : window;
    for (int i = 0; i < components; ++i) {
        if (w == 0.0f)
            average[i] = 0.0f;
        else
            average[i] = (0.5f * ((previous[i] - average[i]) * *lastStep + (sample[i] + previous[i]) * dt) +
                          average[i] * (w - dt)) /
                         w;
    }
    for (int i = 0; i < components; ++i) previous[i] = sample[i];
    *lastStep = dt;
}

float MTH_FloatAverageUpdate(float* record, float dt, float sample, float window) {
    const float w = window - dt >= 0.0f ? window : dt;
    const float a = record[0], l = record[1], d = record[2];
    const float out = (((l - a) * d + (l + sample) * dt) * 0.5f + (w - dt) * a) / w;
    record[0] = out;
    record[1] = sample;
    record[2] = dt;
    return out;
}

float MTH_BlendAngles(float a, float b, float t) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float sa = std::sin(a), ca = std::cos(a);
    return std::atan2(sa + (std::sin(b) - sa) * t, ca + (std::cos(b) - ca) * t);
}

float MTH_AngleAverageUpdate(float* average, float* last, float* lastStep, float dt, float sample, float window) {
    constexpr float kTwoPi = 6.2831855f, kPi = 3.1415927f;
    const float w = window - dt >= 0.0f ? window : dt;
    float a = *average;
    float mid = MTH_BlendAngles(*last, sample, 0.5f);
    if (a - mid > kPi)
        mid += kTwoPi;
    else if (a - mid < -kPi)
        a += kTwoPi;
    a = a + (mid - a) * (dt / w);
    a -= std::trunc(a / kTwoPi) * kTwoPi;
    if (a < 0.0f) a += kTwoPi;
    *average = a;
    *last = sample;
    *lastStep = dt;
    return a;
}

}  // namespace mth
