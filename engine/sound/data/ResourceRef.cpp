/*
 * Shares curves between holders by counting references, and maps sound positions onto a curve.
 * Assign takes the new reference before it lets go of the old one, while Request releases first,
 * since the loader then fills the same slot through its address.
 */
#include "sound/data/ResourceRef.h"

#include <algorithm>

#include "core/math/Curve.h"
#include "world/CurveLoad.h"

namespace snd {

ResourceRef::ResourceRef(const ResourceRef& other) : curve_(other.curve_) { mth::MTH_CurveAddUse(curve_); }

ResourceRef& ResourceRef::operator=(const ResourceRef& other) {
    if (this != &other) Assign(other.curve_);
    return *this;
}

void ResourceRef::Request(uint32_t key) {
    Release();
    requested_ = key != 0;
    SND_RequestFileLoad(key, &curve_);
}

void ResourceRef::Assign(mth::Curve* curve) {
    // The new reference first: the curve may be the one held.
    mth::MTH_CurveAddUse(curve);
    Release();
    curve_ = curve;
}

void ResourceRef::Release() {
    // Only a reference that asked may still have a request on its way.
    if (curve_ || requested_) WOR_ReleaseCurve(curve_);
    requested_ = false;
}

void SND_RequestFileLoad(uint32_t key, mth::Curve** slot) {
    if (key != 0) WOR_RequestCurve(key, slot);
}

uint32_t SND_CountedRecordSize(const mth::Curve* curve) {
    return curve ? 36u + 4u * uint32_t(std::max(curve->floatCount, 0)) : 0u;
}

float SND_EvalCurveToEnd(const mth::Curve* curve, float position, float duration, bool& ended) {
    ended = false;
    if (!curve) return 0.0f;
    const float lo = curve->xMin, hi = curve->xMax;
    // With a duration, elapsed time is scaled onto the range: for a curve from 0 to 2 and a
    // duration of 4, position 1 gives 0.5. The end is tested before the clamp, so an overshoot
    // still counts as ended.
    const float x = duration != 0.0f ? lo + position * (hi - lo) / duration : position;
    ended = x >= hi;
    return mth::MTH_CurveEvaluate(curve, std::clamp(x, std::min(lo, hi), std::max(lo, hi)));
}

float SND_EvalCurveClamped(const mth::Curve* curve, float position, float duration) {
    bool ended;
    return SND_EvalCurveToEnd(curve, position, duration, ended);
}

}  // namespace snd
