/*
 * Filters the renderer's zone table and answers geometric questions about a single zone, without
 * changing the table. GZ_SelectZones does the filtering and hands out pointers into the table;
 * GZ_CollectLocalZones builds on it and returns copies moved into an object's space. The force and
 * box tests look only at the zone they are given, so they work on table entries and on zones a
 * caller made alike.
 */
#include "render/effects/GlobalZoneQueries.h"

#include <cmath>

#include "core/math/VectorOps.h"

using mth::Vector3;

namespace {

Vector3 UnitOrZero(const Vector3& v) {
    const float n = std::sqrt(mth::MTH_Dot(v, v));
    return n > 0.0f ? v * (1.0f / n) : Vector3{0, 0, 0};
}

// The force of a point of the zone nearest x: f x strength along the axis
// (push) or toward the point (pull; the offset itself when it is tiny).
void ForceTowards(Vector3& out, const Z3D_GlobalZone& z, const Vector3& nearest, const Vector3& x, float f) {
    if (z.strengthParam == GZ_ForcePush) {
        out = z.direction * (f * z.strength);
        return;
    }
    const Vector3 toward = nearest - x;
    out = mth::MTH_Vec3NearZero(toward, 0.001f) ? toward : UnitOrZero(toward) * (f * z.strength);
}

// Box corner k: bit 2 flips the first half-axis, bit 1 the second, bit 0 the third.
Vector3 Corner(const Z3D_GlobalZone& b, int k) {
    // The points are positions at the ends of the half-axes, so the centre is taken off first.
    // Corner 5 is c - first + second - third.
    const Vector3& c = b.position;
    const float s1 = (k & 4) ? -1.0f : 1.0f, s2 = (k & 2) ? -1.0f : 1.0f, s3 = (k & 1) ? -1.0f : 1.0f;
    return c + (b.points[0] - c) * s1 + (b.points[1] - c) * s2 + (b.points[2] - c) * s3;
}

// Two triangles a face, as Corner numbers. The order within a triple sets the sign of the normal
// that MTH_SegmentBoxIntersect derives.
constexpr int kBoxFaces[12][3] = {{4, 0, 2}, {4, 2, 6}, {5, 1, 3}, {5, 3, 7}, {3, 2, 0}, {3, 0, 1},
                                  {7, 6, 2}, {7, 2, 3}, {5, 4, 6}, {5, 6, 7}, {1, 0, 4}, {1, 4, 5}};

bool InsideBox(const Z3D_GlobalZone& b, const Vector3& y) {
    for (int i = 0; i < 3; ++i) {
        const Vector3 a = b.points[i] - b.position;
        const Vector3 p = mth::MTH_Vec3ProjectOnAxis(y - b.position, a);
        // Compares squared lengths: a half-axis of length 2 holds a projection of 1.5, as 4 >
        // 2.25. A point exactly on a face is outside, and a box with a zero half-axis contains
        // nothing.
        if (!(mth::MTH_Dot(a, a) > mth::MTH_Dot(p, p))) return false;
    }
    return true;
}

}  // namespace

uint32_t GZ_SelectZones(const Z3D_GlobalZone* (&out)[GZ_SlotEntries], uint32_t group, uint32_t include,
                        uint32_t exclude, uint32_t flag) {
    if (group >= GZ_Slots) return 0;
    const Z3D_GlobalZoneTable& t = Z3D_GetGlobalZones();
    const uint32_t wanted = flag != 0 ? 1u : 0u;
    uint32_t n = 0;
    for (uint32_t i = 0; i < t.counts[group] && i < GZ_SlotEntries; ++i) {
        const Z3D_GlobalZone& z = t.entries[group][i];
        // An include mask of 0 selects nothing. The pointers lead into the live table, so they
        // hold only while it stays unchanged.
        if ((z.mask & include) != 0 && (z.mask & exclude) == 0 && (z.strengthFlags & 1u) == wanted) out[n++] = &z;
    }
    return n;
}

uint32_t GZ_CollectLocalZones(Z3D_GlobalZone (&out)[GZ_SlotEntries], uint32_t group, uint32_t include,
                              uint32_t exclude, const mth::Matrix4& object, uint32_t flag) {
    const Z3D_GlobalZone* selected[GZ_SlotEntries];
    const uint32_t n = GZ_SelectZones(selected, group, include, exclude, flag);
    if (n == 0) return 0;
    mth::Matrix4 inverse;
    mth::MTH_Matrix4InvertAffine(inverse, object);
    const Vector3 origin = object.Translation();
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = *selected[i];
        // The centre is a place, so the origin comes off before the turn; the axis is a direction
        // and is only turned.
        out[i].position = out[i].position - origin;
        mth::MTH_Matrix4RotateVector(out[i].position, inverse);
        mth::MTH_Matrix4RotateVector(out[i].direction, inverse);
    }
    return n;
}

void GZ_ZoneForce(Vector3& out, const Z3D_GlobalZone& z, const Vector3& x) {
    out = {0, 0, 0};
    if (z.strengthParam != GZ_ForcePull && z.strengthParam != GZ_ForcePush) return;
    const Vector3& c = z.position;
    const float r = z.value1;
    if (z.kind == GZ_Sphere) {
        const Vector3 d = x - c;
        const float d2 = mth::MTH_Dot(d, d);
        if (d2 >= r * r) return;
        // The force falls off with the squared distance: full at the centre, 0.75 at half the
        // radius, nothing at the surface. The test above also keeps a zero radius from dividing.
        ForceTowards(out, z, c, x, 1.0f - d2 / (r * r));
    } else if (z.kind == GZ_Capsule) {
        const float h = z.value2;
        // The direction must be a unit vector for s to be a distance along the axis.
        const float s = mth::MTH_Dot(x - c, z.direction);
        // Only the far end leaves early. Beyond the other end the distance test below decides:
        // with h = 3, r = 1 and s = -5 the nearest axis point is at least 2 away.
        if (s > r + h) return;
        const Vector3 q = std::fabs(s) > h ? c + z.direction * (s < 0.0f ? -h : h) : c + z.direction * s;
        const Vector3 d = x - q;
        const float d2 = mth::MTH_Dot(d, d);
        if (d2 > r * r) return;
        ForceTowards(out, z, q, x, 1.0f - d2 / (r * r));
    }
}

uint32_t MTH_SegmentBoxIntersect(const Z3D_GlobalZone& box, const Vector3& p, const Vector3& v, Vector3& hit,
                                 Vector3& normal, uint32_t mode) {
    const bool startIn = InsideBox(box, p), endIn = InsideBox(box, p + v);
    // Only a segment with one end inside counts, so one passing right through the box gives no
    // hit.
    if (startIn == endIn || (endIn && mode == 2)) return 0;
    // Bounds the hits to the segment, just short of its end. Segments of about 0.03 or less never
    // hit, as their squared length does not exceed 0.001.
    const float limit = mth::MTH_Dot(v, v) - 0.001f;
    float best = 3.402822e38f;
    int face = -1;
    Vector3 bestHit{0, 0, 0};
    for (int f = 0; f < 12; ++f) {
        const Vector3 a = Corner(box, kBoxFaces[f][0]), b = Corner(box, kBoxFaces[f][1]), d = Corner(box, kBoxFaces[f][2]);
        float t = 0;
        Vector3 h;
        if (!mth::MTH_RayTriangleIntersect(p, v, a, b, d, t, h)) continue;
        const float d2 = mth::MTH_SqrDistance(h, p);
        if (d2 < best && d2 < limit) best = d2, bestHit = h, face = f;
    }
    // The outputs are left untouched when no face is hit.
    if (face < 0) return 0;
    const Vector3 a = Corner(box, kBoxFaces[face][0]), b = Corner(box, kBoxFaces[face][1]),
                  d = Corner(box, kBoxFaces[face][2]);
    normal = UnitOrZero(mth::MTH_Cross(UnitOrZero(a - b), UnitOrZero(d - b)));
    hit = bestHit + normal * 0.001f;
    return 1;
}
