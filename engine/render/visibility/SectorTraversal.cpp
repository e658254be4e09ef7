/*
 * Narrows the view as it passes from sector to sector. A clip volume is a set of planes whose
 * negative side is inside; Reduce drops the planes a box or shape no longer needs, and a portal
 * pass replaces the volume by one built from the part of the portal still in view.
 * Z3D_PortalTraverse drives this: it places the eye relative to the portal, tests and cuts the
 * polygon, builds the next volume and hands it to the target sector. Results come from the shared
 * scratch area, so they last only until that is reset.
 */
#include "render/visibility/SectorTraversal.h"

#include <algorithm>
#include <cmath>

#include "core/math/Polygon.h"
#include "render/visibility/Occluder.h"

namespace {

// A volume keeping the planes not marked, sharing the points.
template <class Range>
const Z3D_ClipVolume* Reduce(Z3D_VisibilityShared& shared, const Z3D_ClipVolume* v, const Range& range) {
    // Null means nothing is visible, so it passes straight through a chain of reductions.
    if (!v) return nullptr;
    uint32_t drop = 0;  // bit i: plane i is left behind
    bool any = false;
    for (uint32_t i = 0; i < v->planeCount; ++i) {
        float max, min;
        range(v->planes[i], max, min);
        // Even the nearest part is outside this one plane, so the whole box or shape is.
        if (min > 0.0f) return nullptr;
        // Wholly inside this plane: nothing in the box or shape can fail it, so later tests need
        // not repeat it.
        if (max < 0.0f && i < 32) {
            drop |= 1u << i;
            any = true;
        }
    }
    if (!any) return v;
    auto* out = static_cast<Z3D_ClipVolume*>(shared.Scratch(sizeof(Z3D_ClipVolume)));
    auto* planes = static_cast<Z3D_Plane*>(shared.Scratch(sizeof(Z3D_Plane) * v->planeCount));
    // Out of scratch: the wider volume still holds everything visible.
    if (!out || !planes) return v;
    // testedCount covers the leading planes, so order is kept and it shrinks with them. Of 6
    // planes with 1 tested, dropping planes 0 and 3 leaves 4 kept and 0 tested.
    uint8_t kept = 0, tested = 0;
    for (uint32_t i = 0; i < v->planeCount; ++i) {
        if (drop >> i & 1) continue;
        planes[kept++] = v->planes[i];
        if (i < v->testedCount) ++tested;
    }
    *out = {kept, tested, v->pointCount, v->points, planes};
    return out;
}

bool AnyPointBelow(const Z3D_Portal& p, const Z3D_Plane& plane) {
    for (const mth::Vector3& q : p.points)
        if (plane.Distance(q) < 0.0f) return true;
    return false;
}

}  // namespace

const Z3D_ClipVolume* Z3D_ClipVolumeVsBox(Z3D_VisibilityShared& shared, const Z3D_ClipVolume* v,
                                          const mth::Vector3& c, const mth::Vector3& h) {
    return Reduce(shared, v, [&](const Z3D_Plane& p, float& max, float& min) {
        const float d = p.Distance(c), e = std::fabs(p.x * h.x) + std::fabs(p.y * h.y) + std::fabs(p.z * h.z);
        max = d + e;
        min = d - e;
    });
}

const Z3D_ClipVolume* Z3D_ClipByShape(Z3D_VisibilityShared& shared, const Z3D_ClipVolume* v,
                                      const Z3D_SectorShape* shape) {
    if (!shape) return v;
    return Reduce(shared, v, [&](const Z3D_Plane& p, float& max, float& min) { shape->PlaneRange(p, max, min); });
}

Z3D_ClipVolume* Z3D_ClipVolumeFromPolygon(Z3D_VisibilityShared& shared, const mth::Vector3* points, uint32_t count,
                                          bool reverse) {
    // The counts are stored in 8 bits, hence the limit of 255.
    if (!points || count == 0 || count > 255 || !shared.frustum) return nullptr;
    auto* v = static_cast<Z3D_ClipVolume*>(shared.Scratch(sizeof(Z3D_ClipVolume)));
    auto* planes = static_cast<Z3D_Plane*>(shared.Scratch(sizeof(Z3D_Plane) * count));
    auto* pts = static_cast<mth::Vector3*>(shared.Scratch(sizeof(mth::Vector3) * count));
    if (!v || !planes || !pts) return nullptr;
    // Reversing the order flips the side each edge plane faces, so the inside stays within the
    // polygon whichever way the portal is passed.
    for (uint32_t i = 0; i < count; ++i) pts[i] = points[reverse ? count - 1 - i : i];
    const mth::Vector3 forward = shared.frustum->camera.Row(2);
    for (uint32_t i = 0; i < count; ++i) {
        // Each plane spans the edge from the previous point, and the first wraps round: with 4
        // points, i = 0 pairs with point 3.
        const mth::Vector3& s = pts[(i + count - 1) % count];
        // An orthographic view has no common eye point for the planes to run through, so they
        // follow the view direction instead.
        if (shared.frustum->orthographic)
            mth::MTH_PlaneFromEdge(planes[i], s, pts[i], forward);
        else
            mth::MTH_PlaneFromPoints(planes[i], s, shared.eye, pts[i]);
    }
    *v = {uint8_t(count), 0, uint8_t(count), pts, planes};
    return v;
}

bool Z3D_PortalVisible(const Z3D_VisibilityShared& shared, const Z3D_Portal& p, const Z3D_ClipVolume& v) {
    for (uint32_t i = 0; i < v.planeCount; ++i) {
        // The bounding sphere decides the clear cases and the points the rest. With radius 2, a
        // centroid 3 outside is refused, one 1 outside needs a point on the inner side, and one 1
        // inside passes at once.
        const float e = v.planes[i].Distance(p.centroid);
        if (e > p.radius) return false;
        if (e >= 0.0f && !AnyPointBelow(p, v.planes[i])) return false;
    }
    if (!shared.frustum) return true;
    const Z3D_Plane& near = shared.frustum->planes[Z3D_Frustum::Near];
    // b is how far the centroid lies beyond the cull distance, measured from the near plane. With
    // a limit of 100 and radius 5, a depth of 103 gives 3 and goes on, while 106 gives 6 and is
    // refused.
    const float b = -near.Distance(p.centroid) - shared.cullDistance;
    if (b > p.radius) return false;
    return b < 0.0f || AnyPointBelow(p, near);
}

void Z3D_PortalTraverse(Z3D_VisibilityShared& shared, Z3D_Portal& p, const Z3D_ClipVolume* v, Z3D_Sector* target,
                        const Z3D_OccluderCandidates* candidates) {
    if (!v || !target || !p.open || p.busy || p.pointCount < 3 || !shared.frustum) return;
    // The sign of a tells the eye's side of the portal. Passing into the front sector expects a
    // negative value, into the other a positive one; a has to be read against the target.
    const float a = p.plane.Distance(shared.eye);
    const float n = shared.frustum->nearDistance;
    bool skipTest, keepWhole;
    const bool intoFront = target == p.front;
    const float onPortal = mth::MTH_PointPolygonDistance(shared.eye, p.points.Data(), p.pointCount);
    if (intoFront) {
        if (a >= 0.0f) {
            // The eye is already on the target's side, so the portal counts only while the eye
            // practically touches the opening.
            if (onPortal > 0.1f) return;
            skipTest = keepWhole = true;
        } else {
            // Nearer than the near distance the visibility test is skipped, and within 0.001 the
            // polygon is not cut either. With n = 0.1, a = -1 is tested and cut, -0.05 only cut
            // and -0.0005 kept whole.
            skipTest = a > -n;
            keepWhole = skipTest && a > -0.001f;
        }
    } else {
        if (a <= 0.0f) {
            if (onPortal > 0.1f) return;
            skipTest = keepWhole = true;
        } else if (a >= n) {
            skipTest = keepWhole = false;
        } else {
            skipTest = true;
            keepWhole = a < 0.001f;
        }
    }
    if (!skipTest && !Z3D_PortalVisible(shared, p, *v)) return;
    // Room for the polygon and one point per plane it crosses.
    constexpr uint32_t kRoom = 200;
    mth::Vector3 polygon[kRoom];
    uint32_t count = 0;
    if (keepWhole) {
        count = std::min<uint32_t>(p.pointCount, kRoom);
        for (uint32_t i = 0; i < count; ++i) polygon[i] = p.points[i];
    } else {
        // The leading tested planes do not cut the polygon, though Z3D_PortalVisible still checks
        // them.
        const uint32_t skip = std::min<uint32_t>(v->testedCount, v->planeCount);
        count = mth::MTH_ClipPolygonByPlanes(p.points.Data(), p.pointCount, v->planes + skip, v->planeCount - skip,
                                             polygon, kRoom);
    }
    if (count < 3) return;
    if (candidates && candidates->count) {
        Z3D_Plane extra[Z3D_OccluderCandidates::Capacity];
        uint32_t extraCount = 0;
        for (uint32_t i = 0; i < candidates->count; ++i)
            if (Z3D_PortalBehindOccluder(p, *candidates->items[i], extra, extraCount)) return;
        if (extraCount) {
            // The clip reads polygon while it writes, so the result goes to a second buffer and is
            // copied back.
            mth::Vector3 cut[kRoom];
            count = mth::MTH_ClipPolygonByPlanes(polygon, count, extra, extraCount, cut, kRoom);
            if (count < 3) return;
            std::copy(cut, cut + count, polygon);
        }
    }
    const Z3D_ClipVolume* next = Z3D_ClipVolumeFromPolygon(shared, polygon, count, !intoFront);
    if (!next) return;
    // busy stays set while the target is walked, so a path that leads back to this portal returns
    // at the top instead of recursing without end.
    p.busy = 1;
    target->Traverse(next, true);
    p.busy = 0;
}
