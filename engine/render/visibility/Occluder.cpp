#include "render/visibility/Occluder.h"

#include <cmath>

#include "core/math/Polygon.h"

void Z3D_Occluder::Build(const Z3D_OccluderDesc& d) {
    points.Clear();
    pointCount = 0;
    traversalStamp = 0;
    const uint32_t n = d.points ? d.pointCount : 0;
    DynArray<mth::Vector3> in;
    if (n && in.Resize(n) && points.Resize(n)) {
        for (uint32_t i = 0; i < n; ++i) in[i] = {d.points[3 * i], d.points[3 * i + 1], d.points[3 * i + 2]};
        pointCount = uint16_t(mth::MTH_BuildConvexPolygon(points.Data(), in.Data(), n, 1e-4f));
    }
    points.Resize(pointCount);
    boxCentre = boxHalf = {};
    range = 0.0f;
    if (pointCount == 0) return;
    mth::Vector3 lo = points[0], hi = points[0];
    for (const mth::Vector3& p : points) {
        lo = mth::MTH_Min(lo, p);
        hi = mth::MTH_Max(hi, p);
    }
    boxCentre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (hi.z + lo.z - 1000.0f) * 0.5f};
    boxHalf = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, 0.0f};
    boxHalf.z = hi.z - boxCentre.z;
    range = std::sqrt(boxHalf.x * boxHalf.x + boxHalf.y * boxHalf.y) * 10.0f;
}
