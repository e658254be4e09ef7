/*
 * Measures a sector's bounds against planes, points and moving volumes, for an axis-aligned box,
 * an oriented box and a convex hull. The constructors turn corners or a point cloud into a centre
 * with half extents, scaled axes or hull planes, and the queries read just that stored data.
 * ClassifyVolume serves all three kinds: it takes the shape as outward face planes and keeps the
 * largest distances over them, the same rule the SignedDistance methods follow.
 */
#include "render/visibility/SectorShape.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/bv/BoundingVolume.h"
#include "core/math/Polygon.h"

// The corners may come in any order, since they are sorted per axis first.
Z3D_SectorAABox::Z3D_SectorAABox(const mth::Vector3& a, const mth::Vector3& b) : Z3D_SectorShape(AABox) {
    const mth::Vector3 lo = mth::MTH_Min(a, b), hi = mth::MTH_Max(a, b);
    centre = (lo + hi) * 0.5f;
    half = (hi - lo) * 0.5f;
}

void Z3D_SectorAABox::PlaneRange(const Z3D_Plane& p, float& max, float& min) const {
    const float c = p.Distance(centre);
    // r is how far the box reaches from its centre along the normal. With half (1, 2, 3), normal
    // (0, 0, 1) and c = 5, r is 3, so max is 8 and min is 2.
    const float r = std::fabs(p.x) * half.x + std::fabs(p.y) * half.y + std::fabs(p.z) * half.z;
    max = c + r;
    min = c - r;
}

float Z3D_SectorAABox::SignedDistance(const mth::Vector3& p) const {
    const mth::Vector3 d = p - centre;
    // With half (1, 1, 1), a point 3 along x from the centre gives max(2, -1, -1) = 2. Past an
    // edge or corner the result is less than the true distance: an offset of (2, 2, 0) gives 1.
    return std::max({std::fabs(d.x) - half.x, std::fabs(d.y) - half.y, std::fabs(d.z) - half.z});
}

Z3D_SectorOOBox::Z3D_SectorOOBox(const mth::Matrix4& m, const mth::Vector3& a, const mth::Vector3& b)
    : Z3D_SectorShape(OOBox) {
    const mth::Vector3 lo = mth::MTH_Min(a, b), hi = mth::MTH_Max(a, b);
    const mth::Vector3 c = (lo + hi) * 0.5f, d = hi - c;
    float s[3];
    frame = m;
    for (int i = 0; i < 3; ++i) {
        // A row's length is the matrix's scale on that axis. It is read from m because the row in
        // frame is made unit length.
        s[i] = mth::MTH_Norm(m.Row(i));
        frame.SetRow(i, mth::MTH_Normalized(m.Row(i)));
    }
    half = {d.x * s[0], d.y * s[1], d.z * s[2]};
    centre = mth::MTH_MulPoint(c, frame);
    // The translation is replaced last, because MulPoint above still needs the one that came with
    // m.
    frame.SetTranslation(centre);
    const float h[3] = {half.x, half.y, half.z};
    for (int i = 0; i < 3; ++i) axes[i] = frame.Row(i) * h[i];
}

void Z3D_SectorOOBox::PlaneRange(const Z3D_Plane& p, float& max, float& min) const {
    const mth::Vector3 n = p.Normal();
    const float c = p.Distance(centre);
    float r = 0.0f;
    for (const mth::Vector3& a : axes) r += std::fabs(mth::MTH_Dot(n, a));
    max = c + r;
    min = c - r;
}

void Z3D_SectorOOBox::GetBounds(mth::Vector3& c, mth::Vector3& h) const {
    c = centre;
    h = {};
    // A unit square turned by 45 degrees has axes (0.71, 0.71) and (-0.71, 0.71), whose absolute
    // values add up to a half extent of 1.41 on x and y.
    for (const mth::Vector3& a : axes) h += {std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)};
}

float Z3D_SectorOOBox::SignedDistance(const mth::Vector3& p) const {
    const mth::Vector3 d = p - centre;
    const float h[3] = {half.x, half.y, half.z};
    float best = -FLT_MAX;
    for (int i = 0; i < 3; ++i) best = std::max(best, std::fabs(mth::MTH_Dot(d, frame.Row(i))) - h[i]);
    return best;
}

Z3D_SectorConvex::Z3D_SectorConvex(const mth::Vector3* in, uint32_t count) : Z3D_SectorShape(Convex) {
    constexpr uint32_t kMaxFaces = 32, kIndices = 1000;
    // Hull indices are 16-bit, so a cloud of more than 0xFFFF points is refused.
    if (!in || count == 0 || count > 0xFFFF) return;
    mth::Vector3 lo = in[0], hi = in[0];
    for (uint32_t i = 1; i < count; ++i) {
        lo = mth::MTH_Min(lo, in[i]);
        hi = mth::MTH_Max(hi, in[i]);
    }
    centre = (lo + hi) * 0.5f;
    DynArray<mth::Vector3> hull;
    if (!hull.Resize(count)) return;
    uint16_t indices[kIndices], counts[kMaxFaces];
    const mth::HullOut r = mth::MTH_BuildOccluderPolygons(hull.Data(), indices, kIndices, counts, kMaxFaces, in, count);
    // Planes and points are kept together or not at all: a failed hull or allocation clears both.
    if (r.faceCount == 0 || !points.Resize(r.pointCount) || !planes.Resize(r.faceCount)) {
        points.Clear();
        planes.Clear();
        return;
    }
    for (uint32_t i = 0; i < r.pointCount; ++i) points[i] = hull[i];
    // at is the first index of face f and must grow by counts[f] before f moves on: faces of 4, 3
    // and 3 corners start at 0, 4 and 7. The last two corners are passed swapped to turn the
    // normal outwards.
    for (uint32_t f = 0, at = 0; f < r.faceCount; at += counts[f], ++f)
        mth::MTH_PlaneFromPoints(planes[f], hull[indices[at]], hull[indices[at + 2]], hull[indices[at + 1]]);
}

void Z3D_SectorConvex::PlaneRange(const Z3D_Plane& p, float& max, float& min) const {
    max = -FLT_MAX;
    min = FLT_MAX;
    for (const mth::Vector3& q : points) {
        const float d = p.Distance(q);
        max = std::max(max, d);
        min = std::min(min, d);
    }
}

void Z3D_SectorConvex::GetBounds(mth::Vector3& c, mth::Vector3& h) const {
    if (points.Empty()) {
        c = centre;
        h = {};
        return;
    }
    mth::Vector3 lo = points[0], hi = points[0];
    for (const mth::Vector3& q : points) {
        lo = mth::MTH_Min(lo, q);
        hi = mth::MTH_Max(hi, q);
    }
    c = (lo + hi) * 0.5f;
    h = (hi - lo) * 0.5f;
}

float Z3D_SectorConvex::SignedDistance(const mth::Vector3& p) const {
    float best = -FLT_MAX;
    for (const Z3D_Plane& q : planes) best = std::max(best, q.Distance(p));
    return best;
}

void Z3D_SectorShape::ClassifyVolume(const BoundingVolume& volume, const mth::Matrix4& m, float& max,
                                     float& min) const {
    // The shape as the planes of its faces: its signed distance is the
    // largest over them, so the volume's farthest point is exact and its
    // nearest is bounded from below (a corner may count as meeting).
    Z3D_Plane faces[6];
    const Z3D_Plane* planes = faces;
    uint32_t count = 0;
    if (kind == Convex) {
        // The casts trust kind, which each derived constructor sets to match its own type.
        const auto& hull = static_cast<const Z3D_SectorConvex&>(*this);
        planes = hull.planes.Data();
        count = hull.planes.Count();
    } else {
        mth::Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        mth::Vector3 half;
        if (kind == OOBox) {
            const auto& box = static_cast<const Z3D_SectorOOBox&>(*this);
            for (int i = 0; i < 3; ++i) axes[i] = box.frame.Row(i);
            half = box.half;
        } else {
            half = static_cast<const Z3D_SectorAABox&>(*this).half;
        }
        for (int i = 0; i < 3; ++i) {
            const float c = mth::MTH_Dot(axes[i], centre);
            // With centre 5 and half 2 on x, the two faces are x - 7 and 3 - x, both negative
            // between 3 and 7.
            faces[count++] = {axes[i].x, axes[i].y, axes[i].z, -(c + half[i])};
            faces[count++] = {-axes[i].x, -axes[i].y, -axes[i].z, c - half[i]};
        }
    }
    // A hull without faces skips the loop and leaves both values at -FLT_MAX, which reads as
    // wholly inside.
    max = min = -FLT_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        float hi, lo;
        volume.PlaneRange(m, planes[i], hi, lo);
        max = std::max(max, hi);
        min = std::max(min, lo);
    }
}
