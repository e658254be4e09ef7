/*
 * Reads a stored curve from a data reader, or duplicates one into a separate curve that the caller
 * owns.
 */
#include "anim/animation/StoredCurve.h"

#include "core/math/Curve.h"
#include "world/DataReader.h"

bool ANI_ReadStoredCurve(WOR_DataReader& r, mth::Curve*& out) {
    out = nullptr;
    return r.Ok() && mth::MTH_CurveRead(r.Reader(), r.Left(), out);
}

mth::Curve* ANI_CopyCurve(const mth::Curve* curve) {
    if (!curve) return nullptr;
    mth::Curve* c =
        mth::MTH_CurveCreate(curve->xMin, curve->xMax, curve->yMin, curve->yMax, curve->points, curve->floatCount);
    if (!c) return nullptr;
    // The colour flag is masked out here because the colours are copied separately below; if that
    // fails, the partial copy is freed.
    c->flags = curve->flags & ~mth::MTH_CurveHasColours;
    c->marker = curve->marker;
    if ((curve->flags & mth::MTH_CurveHasColours) && curve->colours &&
        !mth::MTH_CurveSetColours(c, curve->colours, curve->colourCount)) {
        mth::MTH_CurveFree(c);
        return nullptr;
    }
    return c;
}
