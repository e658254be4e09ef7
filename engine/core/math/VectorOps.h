#pragma once
// Vector helpers of the gameplay code: angles, projections, rotations about
// an axis, blends that turn rather than cut across, and the two triangle
// tests. Their small thresholds (1e-7, 1e-5, 0.001) are part of what the
// game's data was tuned with.

#include <cstdint>

#include "core/math/Box.h"
#include "core/math/Vector3.h"

namespace mth {

// The vector times 1 / divisor, in place; a divisor of 0 (either sign) gives
// the zero vector rather than infinities.
inline Vector3& MTH_Vec3DivideScalar(Vector3& v, float divisor) {
    if (divisor == 0.0f) return v = Vector3{0, 0, 0};
    const float inverse = 1.0f / divisor;
    v.x *= inverse;
    v.y *= inverse;
    v.z *= inverse;
    return v;
}

// Dot product of the two directions; a zero vector counts as (0, 0, 0).
float MTH_Vec3CosAngle(const Vector3& a, const Vector3& b);
// Angle between the directions in 0..pi, negative when (a x b) . reference < 0.
float MTH_Vec3SignedAngle(const Vector3& a, const Vector3& b, const Vector3& reference);
// The unsigned angle of MTH_Vec3SignedAngle.
float MTH_Vec3AbsAngle(const Vector3& a, const Vector3& b);
// v - (v . n) n with n the unit normal (a zero normal leaves v).
Vector3 MTH_Vec3ProjectOnPlane(const Vector3& v, const Vector3& normal);
// (v . d) d with d the unit direction (a zero direction gives zero).
Vector3 MTH_Vec3ProjectOnAxis(const Vector3& v, const Vector3& direction);
// v turned by angle about axis, clockwise seen from the axis' tip; the axis
// need not be of unit length (a zero axis gives non-numbers).
Vector3 MTH_Vec3RotateAroundAxis(const Vector3& v, float angle, const Vector3& axis);
// The same turn with the axis' length taken once, for several vectors or
// angles about one axis, by the angle's cosine and sine.
struct MTH_TurnAxis {
    explicit MTH_TurnAxis(const Vector3& a) : axis(a), squared(MTH_Dot(a, a)), unit(a * (1.0f / MTH_Norm(a))) {}
    Vector3 Turn(const Vector3& v, float cosine, float sine) const {
        const Vector3 along = axis * (MTH_Dot(v, axis) / squared);
        const Vector3 rest = v - along;
        return along + rest * cosine + MTH_Cross(rest, unit) * sine;
    }
    Vector3 axis;
    float squared;
    Vector3 unit;
};
// a turned towards b by t (clamped to 0..1) times their angle, its length
// going linearly from |a| to |b|.
Vector3 MTH_Vec3BlendRotate(const Vector3& a, const Vector3& b, float t);
// v, or v turned onto the cone of half-angle angle about axis keeping its
// length; axis is normalised in place.
Vector3 MTH_Vec3ClampToCone(const Vector3& v, Vector3& axis, float angle);
// Whether every component lies within eps of 0.
inline bool MTH_Vec3NearZero(const Vector3& v, float eps) {
    return std::fabs(v.x) <= eps && std::fabs(v.y) <= eps && std::fabs(v.z) <= eps;
}

// Whether the triangle a, b, c overlaps the axis-aligned box.
bool MTH_TriangleIntersectsBox(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& boxMin,
                               const Vector3& boxMax);
// Up to eight triangles against one box at once, triangle l's corner k at
// (corner[k][0][l], corner[k][1][l], corner[k][2][l]): bit l of the answer
// is MTH_TriangleIntersectsBox's for it, lanes from count on left clear.
constexpr uint32_t MTH_BoxTestLanes = 8;
uint32_t MTH_TrianglesIntersectBox(const float (&corner)[3][3][MTH_BoxTestLanes], uint32_t count,
                                   const Vector3& boxMin, const Vector3& boxMax);
// Whether p lies inside the triangle, tested in the coordinate plane that
// drops the normal's largest component; false for a zero normal. The edge
// code (bit i: p on the outer side of edge i) goes to edgeCode when given.
bool MTH_IsPointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                           const Vector3& normal, int* edgeCode = nullptr);

// Slab test of the segment start + t direction, t in [0, length], against
// the box between minimum and maximum (touching counts).
bool MTH_SegmentIntersectsBox(const Vector3& start, const Vector3& direction, const Vector3& minimum,
                              const Vector3& maximum, float length);
// The ray origin + t direction, t >= 0, against the triangle (either side):
// false when the determinant is within 1e-7 of 0, the barycentric
// coordinates leave the triangle or the triangle lies behind the origin.
bool MTH_RayTriangleIntersect(const Vector3& origin, const Vector3& direction, const Vector3& p0, const Vector3& p1,
                              const Vector3& p2, float& t, Vector3& point);

}  // namespace mth
