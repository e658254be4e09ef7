/*
 * Updates a running average over a time window one sample at a time, keeping just the average, the
 * last sample and the last step between calls.
 */
#include "core/math/Average.h"

#include <cmath>

namespace mth {

void MTH_WindowAverageStep(float* average, float* previous, float* lastStep, float dt, const float* sample,
                           float window, int components) {
    // With a window of 4, a step of 1 and all state 0 except lastStep 1, a sample of 2 gives 0.5 *
    // 2 / 4 = 0.25.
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

}  // namespace mth
