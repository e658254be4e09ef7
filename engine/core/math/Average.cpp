#include "core/math/Average.h"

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

}  // namespace mth
