#include "anim/animation/StoredCurve.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/math/Curve.h"
#include "world/DataReader.h"

namespace {
constexpr uint32_t kKeptFlags = mth::MTH_CurveLoop;
}

bool ANI_ReadStoredCurve(WOR_DataReader& r, mth::Curve*& out) {
    out = nullptr;
    float range[4];
    uint32_t words = 0, flags = 0;
    if (!r.F32Array(range, 4) || !r.U32(words) || !r.Fits(words, 4)) return false;
    std::vector<uint32_t> keys(words);
    for (uint32_t& w : keys)
        if (!r.U32(w)) return false;
    if (!r.U32(flags)) return false;
    const uint32_t keyCount = words / uint32_t(mth::MTH_CurveFloatsPerPoint);
    std::vector<uint32_t> colours;
    if (flags & mth::MTH_CurveHasColours) {
        if (!r.Fits(keyCount, 4)) return false;
        colours.resize(keyCount);
        for (uint32_t& c : colours)
            if (!r.U32(c)) return false;
    }
    bool usable = words % uint32_t(mth::MTH_CurveFloatsPerPoint) == 0 && words <= uint32_t(INT32_MAX);
    for (float f : range) usable = usable && std::isfinite(f);
    if (!usable) return true;
    std::vector<float> floats(words);
    if (words) std::memcpy(floats.data(), keys.data(), size_t(words) * 4);
    mth::Curve* c = mth::MTH_CurveCreate(range[0], range[1], range[2], range[3], floats.data(), int32_t(words));
    if (!c) return true;
    c->flags |= flags & kKeptFlags;
    if (!colours.empty() && !mth::MTH_CurveSetColours(c, colours.data(), int32_t(colours.size()))) {
        mth::MTH_CurveFree(c);
        return true;
    }
    out = c;
    return true;
}

mth::Curve* ANI_CopyCurve(const mth::Curve* curve) {
    if (!curve) return nullptr;
    mth::Curve* c =
        mth::MTH_CurveCreate(curve->xMin, curve->xMax, curve->yMin, curve->yMax, curve->points, curve->floatCount);
    if (!c) return nullptr;
    c->flags = curve->flags & ~mth::MTH_CurveHasColours;
    c->marker = curve->marker;
    if ((curve->flags & mth::MTH_CurveHasColours) && curve->colours &&
        !mth::MTH_CurveSetColours(c, curve->colours, curve->colourCount)) {
        mth::MTH_CurveFree(c);
        return nullptr;
    }
    return c;
}
