/*
 * Builds planes, orders and clips convex polygons, measures point distances to them and finds the
 * hull of a small point cloud. Polygon building and the hull both weld their input first, then
 * sort points by angle around a centroid in a frame made from the normal and one direction in the
 * plane. The hull tries the plane of every point triple, keeps those with all points on one side,
 * collects each face's points and finally drops the unused points. Signed distances follow the
 * Plane convention, with the negative side inside.
 */
#include "core/math/Polygon.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mth {

namespace {

// A zero normal stays zero and makes d zero too, so Distance then gives 0 for every finite point;
// callers test the normal's length to detect this.
void PlaneFromNormal(Plane& out, const Vector3& n, const Vector3& through) {
    const Vector3 u = MTH_Normalized(n);
    out = {u.x, u.y, u.z, -MTH_Dot(u, through)};
}

// Points within the tolerance of an earlier one dropped.
uint32_t Weld(Vector3* out, const Vector3* points, uint32_t count, float tolerance) {
    // Points are compared with kept ones only: with tolerance 1, points at 0, 0.8 and 1.6 on a
    // line leave 0 and 1.6. The comparison is strict, so tolerance 0 drops not even exact
    // duplicates.
    const float t2 = tolerance * tolerance;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        bool near = false;
        for (uint32_t j = 0; j < n && !near; ++j) near = MTH_SqrDistance(out[j], points[i]) < t2;
        if (!near) out[n++] = points[i];
    }
    return n;
}

}  // namespace

void MTH_PlaneFromPoints(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    PlaneFromNormal(out, MTH_Cross(p1 - p0, p2 - p0), p0);
}

void MTH_PlaneFromEdge(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& direction) {
    PlaneFromNormal(out, MTH_Cross(p1 - p0, direction), p0);
}

uint32_t MTH_BuildConvexPolygon(Vector3* out, const Vector3* points, uint32_t count, float tolerance) {
    if (!out || !points) return 0;
    // The points may be the output itself: weld through a copy.
    std::vector<Vector3> src(points, points + count);
    const uint32_t n = Weld(out, src.data(), count, tolerance);
    // The output already holds the welded points here, even though 0 is returned.
    if (n < 3) return 0;
    Vector3 c{};
    for (uint32_t i = 0; i < n; ++i) c += out[i];
    c *= 1.0f / float(n);
    // The polygon's normal from the largest fan triangle about the centroid.
    Vector3 normal{};
    for (uint32_t i = 0; i < n; ++i) {
        const Vector3 a = MTH_Cross(out[i] - c, out[(i + 1) % n] - c);
        // The points are not in order yet, so neighbours may turn either way; each cross product
        // is flipped to agree with the running sum before it is added. For corners (0,0), (1,1),
        // (1,0), (0,1) the Z parts are 0, -0.5, 0 and 0.5, and the flip gives -1 instead of 0.
        normal += MTH_Dot(a, normal) < 0.0f ? a * -1.0f : a;
    }
    normal = MTH_Normalized(normal);
    // Points on one line have no normal, so +Z stands in.
    if (MTH_SqrNorm(normal) == 0.0f) normal = {0.0f, 0.0f, 1.0f};
    Vector3 u{};
    // A point lying on the centroid gives no direction, so the first one that does becomes angle
    // 0.
    for (uint32_t i = 0; i < n && MTH_SqrNorm(u) == 0.0f; ++i) u = MTH_Normalized(out[i] - c);
    const Vector3 v = MTH_Cross(normal, u);
    std::vector<std::pair<float, Vector3>> order(n);
    for (uint32_t i = 0; i < n; ++i)
        order[i] = {std::atan2(MTH_Dot(out[i] - c, v), MTH_Dot(out[i] - c, u)), out[i]};
    // Rising angles run counterclockwise when seen with the normal pointing at the viewer.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (uint32_t i = 0; i < n; ++i) out[i] = order[i].second;
    return n;
}

uint32_t MTH_ClipPolygonByPlanes(const Vector3* points, uint32_t count, const Plane* planes, uint32_t planeCount,
                                 Vector3* out, uint32_t capacity) {
    if (!points || !out || count < 3) return 0;
    // Working on copies lets out be the same array as points.
    std::vector<Vector3> cur(points, points + count), next;
    for (uint32_t k = 0; k < planeCount && cur.size() >= 3; ++k) {
        next.clear();
        const Plane& p = planes[k];
        for (size_t i = 0; i < cur.size(); ++i) {
            const Vector3& a = cur[i];
            const Vector3& b = cur[(i + 1) % cur.size()];
            const float da = p.Distance(a), db = p.Distance(b);
            if (da <= 0.0f) next.push_back(a);
            // The signs differ, so the divisor cannot be 0; da = -1 and db = 3 cut at 0.25 of the
            // edge. When a lies on the plane and b outside, the cut is a itself, which then
            // appears twice.
            if ((da <= 0.0f) != (db <= 0.0f)) next.push_back(a + (b - a) * (da / (da - db)));
        }
        cur.swap(next);
    }
    // Tested before copying, so out is unchanged when 0 is returned.
    if (cur.size() < 3 || cur.size() > capacity) return 0;
    std::copy(cur.begin(), cur.end(), out);
    return uint32_t(cur.size());
}

float MTH_PointPolygonDistance(const Vector3& q, const Vector3* points, uint32_t count) {
    if (!points || count == 0) return 0.0f;
    if (count < 3) return MTH_Norm(q - points[0]);
    Plane plane;
    MTH_PlaneFromPoints(plane, points[0], points[1], points[2]);
    const Vector3 n = plane.Normal();
    const Vector3 onPlane = q - n * plane.Distance(q);
    // Without a usable normal the point never counts as inside and the edge distance is the
    // answer.
    bool inside = MTH_SqrNorm(n) > 0.0f;
    float edge = -1.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3& a = points[i];
        const Vector3& b = points[(i + 1) % count];
        // Outside an edge when the point lies right of it, seen along n.
        if (MTH_Dot(MTH_Cross(b - a, onPlane - a), n) < 0.0f) inside = false;
        const Vector3 ab = b - a;
        const float len2 = MTH_SqrNorm(ab);
        // Clamping keeps the nearest point on the edge; an edge of length 0 uses its point a.
        const float t = len2 > 0.0f ? std::clamp(MTH_Dot(q - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
        const float d = MTH_Norm(q - (a + ab * t));
        if (edge < 0.0f || d < edge) edge = d;
    }
    // For a unit square at z = 0, the point (0.5, 0.5, 1) gives 1 from the plane, while (2, 0.5,
    // 1) gives about 1.414 from the nearest edge.
    return inside ? std::fabs(plane.Distance(q)) : edge;
}

HullOut MTH_BuildOccluderPolygons(Vector3* hull, uint16_t* faceIndices, uint32_t indexCapacity,
                                  uint16_t* faceCounts, uint32_t maxFaces, const Vector3* points, uint32_t count) {
    HullOut r;
    // Face indices are 16 bits wide, which limits the number of points.
    if (!hull || !faceIndices || !faceCounts || !points || count > 0xFFFF) return r;
    const uint32_t n = Weld(hull, points, count, 1e-4f);
    if (n < 4) return r;
    // Small clouds only (sector hulls): every plane through three points with
    // no point outside is a face plane; coplanar triples give the same face.
    Vector3 lo = hull[0], hi = hull[0];
    for (uint32_t i = 1; i < n; ++i) {
        lo = MTH_Min(lo, hull[i]);
        hi = MTH_Max(hi, hull[i]);
    }
    // The tolerance grows with the bounding box diagonal, so a diagonal of 50 gives 0.005, but it
    // does not fall below 1e-4.
    const float eps = 1e-4f * std::max(1.0f, MTH_Norm(hi - lo));
    Vector3 inner{};
    for (uint32_t i = 0; i < n; ++i) inner += hull[i];
    inner *= 1.0f / float(n);
    std::vector<Plane> planes;
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = a + 1; b < n; ++b)
            for (uint32_t c = b + 1; c < n; ++c) {
                Plane p;
                MTH_PlaneFromPoints(p, hull[a], hull[b], hull[c]);
                if (MTH_SqrNorm(p.Normal()) == 0.0f) continue;
                // The average of the points lies inside the hull, so flipping the plane away from
                // it makes the normal face out.
                if (p.Distance(inner) > 0.0f) p = {-p.x, -p.y, -p.z, -p.d};
                bool face = true;
                for (uint32_t i = 0; i < n && face; ++i) face = p.Distance(hull[i]) <= eps;
                if (!face) continue;
                bool known = false;
                // The four triples of a cube face share one plane, so a cube's 24 face triples
                // leave 6 planes.
                for (const Plane& q : planes)
                    known = known || (MTH_Dot(q.Normal(), p.Normal()) > 1.0f - 1e-5f && std::fabs(q.d - p.d) <= eps);
                if (!known) planes.push_back(p);
            }
    if (planes.size() < 4) return r;  // coplanar cloud
    for (const Plane& p : planes) {
        if (r.faceCount >= maxFaces) break;
        std::vector<Vector3> on;
        std::vector<uint16_t> idx;
        for (uint32_t i = 0; i < n; ++i)
            if (std::fabs(p.Distance(hull[i])) <= eps) idx.push_back(uint16_t(i));
        // A face that does not fit ends the loop before any of it is written, so the counts cover
        // whole faces only.
        if (r.indexCount + idx.size() > indexCapacity) break;
        // Around the face's centroid, clockwise seen from outside, so that
        // the plane of points 0, 2, 1 faces out.
        Vector3 c{};
        for (uint16_t i : idx) c += hull[i];
        c *= 1.0f / float(idx.size());
        const Vector3 nrm = p.Normal();
        Vector3 u = MTH_Normalized(hull[idx[0]] - c);
        const Vector3 v = MTH_Cross(nrm, u);
        std::stable_sort(idx.begin(), idx.end(), [&](uint16_t i, uint16_t j) {
            return std::atan2(MTH_Dot(hull[i] - c, v), MTH_Dot(hull[i] - c, u)) >
                   std::atan2(MTH_Dot(hull[j] - c, v), MTH_Dot(hull[j] - c, u));
        });
        for (uint16_t i : idx) faceIndices[r.indexCount++] = i;
        faceCounts[r.faceCount++] = uint16_t(idx.size());
    }
    // Only points on a face stay, the indices following them.
    std::vector<int> remap(n, -1);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < r.indexCount; ++i)
        if (remap[faceIndices[i]] < 0) remap[faceIndices[i]] = 0;
    // First used points were marked 0, now they get their new places. As kept does not pass i,
    // moving them down overwrites no point still needed: if only point 2 of 0 to 4 is unused, 3
    // becomes 2 and 4 becomes 3.
    for (uint32_t i = 0; i < n; ++i)
        if (remap[i] == 0) {
            remap[i] = int(kept);
            hull[kept++] = hull[i];
        }
    for (uint32_t i = 0; i < r.indexCount; ++i) faceIndices[i] = uint16_t(remap[faceIndices[i]]);
    r.pointCount = kept;
    return r;
}

}  // namespace mth
