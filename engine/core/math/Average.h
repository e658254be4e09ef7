#pragma once

#include "core/math/Vector3.h"

namespace mth {

// One step of the sliding-window average: w = max(w, dt); the average
// becomes 0 when w is 0, else per component
// (0.5 ((previous - average) lastStep + (sample + previous) dt) + average (w - dt)) / w;
// then previous = sample and lastStep = dt.
void MTH_WindowAverageStep(float* average, float* previous, float* lastStep, float dt, const float* sample,
                           float window, int components);

// The float form, record (average, last sample, last step): the same step
// without the zero-window case (a window and step of 0 give a non-number).
float MTH_FloatAverageUpdate(float* record, float dt, float sample, float window);

}  // namespace mth
