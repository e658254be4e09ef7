#pragma once

// Keyed float or colour curve: its ranges and the stored points, five
// floats per point of which the first two are x and y normalised to [0, 1].
// Loaded curves are shared; MTH_CurveRelease drops one use.

#include <cstdint>

#include "core/math/Vector3.h"

namespace mth {

struct Curve {
    float xMin = 0.0f;
    float xMax = 1.0f;
    float yMin = 0.0f;
    float yMax = 1.0f;
    int32_t floatCount = 0;   // number of stored floats
    float* points = nullptr;  // floatCount floats, owned
    int32_t uses = 1;
};

constexpr int32_t MTH_CurveFloatsPerPoint = 5;

// A curve owning a copy of `count` floats; none when out of memory.
Curve* MTH_CurveCreate(float xMin, float xMax, float yMin, float yMax, const float* floats, int32_t count);
void MTH_CurveAddUse(Curve* curve);
// Drops one use and frees the curve at the last (none is ignored).
void MTH_CurveRelease(Curve* curve);
// Point i in curve units, (0, 0, 0) when the curve holds no point i.
Vector3 MTH_CurvePoint(const Curve* curve, int32_t i);

}  // namespace mth
