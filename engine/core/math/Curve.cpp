#include "core/math/Curve.h"

#include <algorithm>
#include <new>

namespace mth {

Curve* MTH_CurveCreate(float xMin, float xMax, float yMin, float yMax, const float* floats, int32_t count) {
    auto* c = new (std::nothrow) Curve;
    if (!c) return nullptr;
    c->xMin = xMin;
    c->xMax = xMax;
    c->yMin = yMin;
    c->yMax = yMax;
    if (floats && count > 0) {
        c->points = new (std::nothrow) float[static_cast<size_t>(count)];
        if (!c->points) {
            delete c;
            return nullptr;
        }
        std::copy(floats, floats + count, c->points);
        c->floatCount = count;
    }
    return c;
}

void MTH_CurveAddUse(Curve* curve) {
    if (curve) ++curve->uses;
}

void MTH_CurveRelease(Curve* curve) {
    if (!curve || --curve->uses > 0) return;
    delete[] curve->points;
    delete curve;
}

Vector3 MTH_CurvePoint(const Curve* curve, int32_t i) {
    // The range test is done in 64 bits so that no index can overflow it.
    if (!curve || !curve->points || i < 0 ||
        int64_t(MTH_CurveFloatsPerPoint) * i + 1 >= int64_t(curve->floatCount))
        return {};
    const float* p = curve->points + size_t(MTH_CurveFloatsPerPoint) * size_t(i);
    return {curve->xMin + (curve->xMax - curve->xMin) * p[0], curve->yMin + (curve->yMax - curve->yMin) * p[1], 0.0f};
}

}  // namespace mth
