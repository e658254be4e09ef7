/*
 * Computes angles, projections and turns, and tests triangles, boxes, segments and rays against
 * each other. The angle functions normalise their inputs and feed the blend, which turns through a
 * rotation matrix. The triangle and box test looks for an axis that holds the two apart; the batch
 * form does this four lanes at a time and passes lanes with non-finite values to the one-triangle
 * form, so the two must keep the same operations in the same order.
 */
#include "core/math/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/math/Matrix4.h"

namespace mth {

namespace {
constexpr float kPi = 3.1415927f;

// The rotation of the quaternion (axis sin(angle / 2), cos(angle / 2)),
// counter-clockwise seen from the axis' tip, applied to a row vector.
Vector3 TurnAbout(const Vector3& v, const Vector3& unitAxis, float angle) {
    Matrix4 r;
    MTH_Matrix4FromAxisAngle(r, unitAxis, angle);
    return MTH_MulVector3x3(v, r);
}
}  // namespace

float MTH_Vec3CosAngle(const Vector3& a, const Vector3& b) { return MTH_Dot(MTH_Normalized(a), MTH_Normalized(b)); }

float MTH_Vec3AbsAngle(const Vector3& a, const Vector3& b) {
    const float c = MTH_Vec3CosAngle(a, b);
    // Rounding can carry the cosine of parallel directions just past 1, where acos gives NaN. A
    // zero vector has cosine 0 here and so an angle of pi / 2.
    if (c >= 1.0f) return 0.0f;
    if (c <= -1.0f) return kPi;
    return std::acos(c);
}

float MTH_Vec3SignedAngle(const Vector3& a, const Vector3& b, const Vector3& reference) {
    const float angle = MTH_Vec3AbsAngle(a, b);
    return MTH_Dot(MTH_Cross(MTH_Normalized(a), MTH_Normalized(b)), reference) < 0.0f ? -angle : angle;
}

Vector3 MTH_Vec3ProjectOnPlane(const Vector3& v, const Vector3& normal) {
    const Vector3 n = MTH_Normalized(normal);
    return v - n * MTH_Dot(v, n);
}

Vector3 MTH_Vec3ProjectOnAxis(const Vector3& v, const Vector3& direction) {
    const Vector3 d = MTH_Normalized(direction);
    return d * MTH_Dot(v, d);
}

Vector3 MTH_Vec3RotateAroundAxis(const Vector3& v, float angle, const Vector3& axis) {
    // Turns the other way from TurnAbout: a quarter turn of (1, 0, 0) about (0, 0, 1) gives (0,
    // -1, 0) here and (0, 1, 0) there.
    return MTH_TurnAxis(axis).Turn(v, std::cos(angle), std::sin(angle));
}

Vector3 MTH_Vec3BlendRotate(const Vector3& a, const Vector3& b, float t) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    Vector3 turned;
    // A null end has no direction, so the other end's is used and just the length changes: from
    // zero to (0, 0, 2) at t = 0.25 gives (0, 0, 0.5).
    if (MTH_Vec3NearZero(a, 1e-7f)) {
        turned = b;
    } else if (MTH_Vec3NearZero(b, 1e-7f)) {
        turned = a;
    } else {
        const Vector3 cross = MTH_Cross(a, b);
        if (MTH_Vec3NearZero(cross, 1e-5f)) {
            if (MTH_Dot(a, b) > 0.0f) {
                turned = a;
            } else {
                // Opposite: any axis across a will do; the one in the
                // horizontal plane unless a is (nearly) vertical.
                const bool vertical = std::fabs(a.x) <= 0.001f && std::fabs(a.y) <= 0.001f;
                // Both choices are perpendicular to a. The second shrinks to nothing as a nears
                // the z axis, which is why the vertical case has its own. For a = (1, 0, 0) the
                // axis is (0, 1, 0).
                const Vector3 axis = vertical ? Vector3(a.z, 0.0f, -a.x) : Vector3(-a.y, a.x, 0.0f);
                turned = TurnAbout(a, MTH_Normalized(axis), t * kPi);
            }
        } else {
            // The reference is the cross product itself, so the signed angle comes out
            // non-negative and the turn goes from a towards b.
            turned = TurnAbout(a, MTH_Normalized(cross), t * MTH_Vec3SignedAngle(a, b, cross));
        }
    }
    if (MTH_Vec3NearZero(turned, 1e-7f)) return {};
    const float la = MTH_Norm(a), lb = MTH_Norm(b);
    return MTH_Normalized(turned) * (la + (lb - la) * t);
}

Vector3 MTH_Vec3ClampToCone(const Vector3& v, Vector3& axis, float angle) {
    axis = MTH_Normalized(axis);
    const float length = MTH_Norm(v);
    const float c = std::cos(angle);
    // The quotient is the cosine of the angle to the axis, larger for smaller angles. The length
    // test comes first to keep a zero v out of the division.
    if (length > 0.0f && MTH_Dot(v, axis) / length > c) return v;
    const Vector3 across = MTH_Normalized(v - axis * MTH_Dot(v, axis));
    // The two directions are perpendicular units, so the squares of cosine and sine add up to 1
    // and the length is kept: (0, 3, 0) held to 60 degrees from the x axis becomes about (1.5,
    // 2.6, 0).
    return (axis * c + across * std::sin(angle)) * length;
}

namespace {

// fmin and fmax as the library defines them (a NaN operand gives the
// other), inline: the library calls were most of the test's time.
inline float Min(float a, float b) { return a != a ? b : (b != b ? a : (b < a ? b : a)); }
inline float Max(float a, float b) { return a != a ? b : (b != b ? a : (b > a ? b : a)); }

// Separating-axis test of a triangle (relative to the box centre) against
// a box of half sizes h.
bool Separates(float p0, float p1, float p2, float r) {
    // The box spans -r to r on the axis. Strict comparisons let touching count as meeting, and a
    // NaN bound separates nothing.
    const float lo = Min(p0, Min(p1, p2)), hi = Max(p0, Max(p1, p2));
    return lo > r || hi < -r;
}

bool AxisSeparates(const Vector3& axis, const Vector3 (&v)[3], const Vector3& h) {
    // How far the box reaches from its centre along the axis: half sizes (1, 2, 3) on axis (0, 1,
    // -1) give 2 + 3 = 5. The axis need not be a unit, since both sides scale with its length.
    const float r = h.x * std::fabs(axis.x) + h.y * std::fabs(axis.y) + h.z * std::fabs(axis.z);
    return Separates(MTH_Dot(v[0], axis), MTH_Dot(v[1], axis), MTH_Dot(v[2], axis), r);
}

bool AllFinite(const Vector3 (&v)[3], const Vector3 (&e)[3], const Vector3& h) {
    // The edges are tested besides the corners because the difference of two finite corners can
    // overflow to infinity.
    bool finite = std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.z);
    for (int k = 0; k < 3; ++k)
        finite = finite && std::isfinite(v[k].x) && std::isfinite(v[k].y) && std::isfinite(v[k].z) &&
                 std::isfinite(e[k].x) && std::isfinite(e[k].y) && std::isfinite(e[k].z);
    return finite;
}

}  // namespace

bool MTH_TriangleIntersectsBox(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& boxMin,
                               const Vector3& boxMax) {
    const Vector3 centre = (boxMin + boxMax) * 0.5f;
    const Vector3 h = (boxMax - boxMin) * 0.5f;
    const Vector3 v[3] = {a - centre, b - centre, c - centre};
    // The box's faces.
    for (int i = 0; i < 3; ++i) {
        const float lo = Min(v[0][i], Min(v[1][i], v[2][i]));
        const float hi = Max(v[0][i], Max(v[1][i], v[2][i]));
        if (lo > h[i] || hi < -h[i]) return false;
    }
    // The triangle's plane.
    const Vector3 e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    // A triangle without area gives a zero normal; with finite values its projections and reach
    // are 0, so it separates nothing and the other axes decide.
    const Vector3 normal = MTH_Cross(e[0], e[1]);
    if (AxisSeparates(normal, v, h)) return false;
    // Edges crossed with the box's axes.
    if (!AllFinite(v, e, h)) {
        // An infinity times an axis' zero is NaN, which the short forms below would not produce,
        // so the full cross products are taken here.
        const Vector3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (const Vector3& edge : e)
            for (const Vector3& u : units)
                if (AxisSeparates(MTH_Cross(edge, u), v, h)) return false;
        return true;
    }
    // With finite values the products with the axes' zeros are zeros and
    // those with their ones exact, so the two-term forms give the same
    // projections (up to the sign of a zero, which no comparison sees).
    for (const Vector3& d : e) {
        // Edge d crossed with the x axis is (0, d.z, -d.y), which leaves two terms in each
        // projection and in the reach; y and z follow in the same way.
        if (Separates(v[0].y * d.z - v[0].z * d.y, v[1].y * d.z - v[1].z * d.y, v[2].y * d.z - v[2].z * d.y,
                      h.y * std::fabs(d.z) + h.z * std::fabs(d.y)))
            return false;
        if (Separates(v[0].z * d.x - v[0].x * d.z, v[1].z * d.x - v[1].x * d.z, v[2].z * d.x - v[2].x * d.z,
                      h.x * std::fabs(d.z) + h.z * std::fabs(d.x)))
            return false;
        if (Separates(v[0].x * d.y - v[0].y * d.x, v[1].x * d.y - v[1].y * d.x, v[2].x * d.y - v[2].y * d.x,
                      h.x * std::fabs(d.y) + h.y * std::fabs(d.x)))
            return false;
    }
    return true;
}

namespace {
// Four triangles a step (the vector width every x86-64 has), each lane
// doing the one-triangle test's operations in its order, so that each
// answer is the same bit for bit.
using BoxLanes = float __attribute__((vector_size(16)));
using BoxMask = int32_t __attribute__((vector_size(16)));
constexpr uint32_t kBoxLaneWidth = 4;

inline BoxLanes LaneMin(BoxLanes a, BoxLanes b) { return a != a ? b : (b != b ? a : (b < a ? b : a)); }
inline BoxLanes LaneMax(BoxLanes a, BoxLanes b) { return a != a ? b : (b != b ? a : (b > a ? b : a)); }
inline BoxLanes LaneAbs(BoxLanes a) { return BoxLanes(BoxMask(a) & 0x7FFFFFFF); }
// Vector comparisons give all ones in a true lane and 0 in a false one, so the masks combine with
// & and |. NaN and infinity both fail.
inline BoxMask LaneFinite(BoxLanes a) { return LaneAbs(a) < std::numeric_limits<float>::infinity(); }
inline BoxMask LaneSeparates(BoxLanes p0, BoxLanes p1, BoxLanes p2, BoxLanes r) {
    const BoxLanes lo = LaneMin(p0, LaneMin(p1, p2)), hi = LaneMax(p0, LaneMax(p1, p2));
    return (lo > r) | (hi < -r);
}

// Bits of the lanes first to first + count (at most four) that the vector
// form answers for, the others to be tested one at a time.
uint32_t FourLanes(const float (&corner)[3][3][MTH_BoxTestLanes], uint32_t first, uint32_t count,
                   const Vector3& boxMin, const Vector3& boxMax, uint32_t& general) {
    const Vector3 centre = (boxMin + boxMax) * 0.5f;
    const Vector3 half = (boxMax - boxMin) * 0.5f;
    const float hs[3] = {half.x, half.y, half.z};
    BoxLanes v[3][3];  // corner, axis
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) {
            // Lanes from count on stay 0: they run through the arithmetic but are left out of the
            // answer.
            BoxLanes c{};
            for (uint32_t l = 0; l < count; ++l) c[l] = corner[k][a][first + l];
            v[k][a] = c - centre[a];
        }
    // The lanes may be separated by different axes, so the verdicts are collected over the axes
    // instead of returning at the first.
    BoxMask apart{};
    for (int a = 0; a < 3; ++a) {
        const BoxLanes lo = LaneMin(v[0][a], LaneMin(v[1][a], v[2][a]));
        const BoxLanes hi = LaneMax(v[0][a], LaneMax(v[1][a], v[2][a]));
        apart |= (lo > hs[a]) | (hi < -hs[a]);
    }
    BoxLanes e[3][3];
    for (int a = 0; a < 3; ++a) {
        e[0][a] = v[1][a] - v[0][a];
        e[1][a] = v[2][a] - v[1][a];
        e[2][a] = v[0][a] - v[2][a];
    }
    const BoxLanes n[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                           e[0][0] * e[1][1] - e[0][1] * e[1][0]};
    {
        const BoxLanes r = hs[0] * LaneAbs(n[0]) + hs[1] * LaneAbs(n[1]) + hs[2] * LaneAbs(n[2]);
        BoxLanes d[3];
        for (int k = 0; k < 3; ++k) d[k] = v[k][0] * n[0] + v[k][1] * n[1] + v[k][2] * n[2];
        apart |= LaneSeparates(d[0], d[1], d[2], r);
    }
    BoxMask finite = BoxMask{} == BoxMask{};
    if (!(std::isfinite(half.x) && std::isfinite(half.y) && std::isfinite(half.z))) finite = BoxMask{};
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a) finite &= LaneFinite(v[k][a]) & LaneFinite(e[k][a]);
    // The two-term edge axes, as the one-triangle test has them for finite values.
    for (const BoxLanes(&d)[3] : e) {
        apart |= LaneSeparates(v[0][1] * d[2] - v[0][2] * d[1], v[1][1] * d[2] - v[1][2] * d[1],
                               v[2][1] * d[2] - v[2][2] * d[1], hs[1] * LaneAbs(d[2]) + hs[2] * LaneAbs(d[1]));
        apart |= LaneSeparates(v[0][2] * d[0] - v[0][0] * d[2], v[1][2] * d[0] - v[1][0] * d[2],
                               v[2][2] * d[0] - v[2][0] * d[2], hs[0] * LaneAbs(d[2]) + hs[2] * LaneAbs(d[0]));
        apart |= LaneSeparates(v[0][0] * d[1] - v[0][1] * d[0], v[1][0] * d[1] - v[1][1] * d[0],
                               v[2][0] * d[1] - v[2][1] * d[0], hs[0] * LaneAbs(d[1]) + hs[1] * LaneAbs(d[0]));
    }
    uint32_t meets = 0;
    for (uint32_t l = 0; l < count; ++l) {
        // A non-finite lane's verdict is dropped whole, because its edge axes used the short
        // forms. In the second step lane 1 stands for bit 4 + 1 = 5.
        if (!finite[l])
            general |= 1u << (first + l);
        else if (!apart[l])
            meets |= 1u << (first + l);
    }
    return meets;
}
}  // namespace

uint32_t MTH_TrianglesIntersectBox(const float (&corner)[3][3][MTH_BoxTestLanes], uint32_t count,
                                   const Vector3& boxMin, const Vector3& boxMax) {
    count = std::min(count, MTH_BoxTestLanes);
    uint32_t meets = 0, general = 0;
    for (uint32_t first = 0; first < count; first += kBoxLaneWidth)
        meets |= FourLanes(corner, first, std::min(kBoxLaneWidth, count - first), boxMin, boxMax, general);
    for (uint32_t l = 0; l < count; ++l) {
        if (!(general & (1u << l))) continue;
        const Vector3 p[3] = {{corner[0][0][l], corner[0][1][l], corner[0][2][l]},
                              {corner[1][0][l], corner[1][1][l], corner[1][2][l]},
                              {corner[2][0][l], corner[2][1][l], corner[2][2][l]}};
        if (MTH_TriangleIntersectsBox(p[0], p[1], p[2], boxMin, boxMax)) meets |= 1u << l;
    }
    return meets;
}

bool MTH_IsPointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                           const Vector3& normal, int* edgeCode) {
    // Cleared before the early returns, so false with code 0 means a zero normal or a triangle
    // without area in the kept plane.
    if (edgeCode != nullptr) *edgeCode = 0;
    const float nx = std::fabs(normal.x), ny = std::fabs(normal.y), nz = std::fabs(normal.z);
    if (nx == 0.0f && ny == 0.0f && nz == 0.0f) return false;
    // The two axes kept.
    int u = 0, w = 1;
    // Dropping the largest component keeps the projection widest: normal (0.1, 0.9, -0.4) keeps x
    // and z. On a tie x is dropped before y, and y before z.
    if (nx >= ny && nx >= nz) {
        u = 1;
        w = 2;
    } else if (ny >= nz) {
        u = 0;
        w = 2;
    }
    const Vector3* corner[3] = {&a, &b, &c};
    auto side = [&](const Vector3& from, const Vector3& to, const Vector3& q) {
        // Twice the signed area of from, to and q; its sign tells on which side of the edge q
        // lies.
        return (to[u] - from[u]) * (q[w] - from[w]) - (to[w] - from[w]) * (q[u] - from[u]);
    };
    const float area = side(a, b, c);
    if (area == 0.0f) return false;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        const float s = side(*corner[i], *corner[(i + 1) % 3], p);
        // The winding in the kept plane can be either way, so the sign is compared with the whole
        // triangle's. A point on an edge line has s = 0 and sets no bit; beyond a corner two bits
        // can be set.
        if ((area > 0.0f && s < 0.0f) || (area < 0.0f && s > 0.0f)) code |= 1 << i;
    }
    if (edgeCode != nullptr) *edgeCode = code;
    return code == 0;
}

bool MTH_SegmentIntersectsBox(const Vector3& s, const Vector3& d, const Vector3& lo, const Vector3& hi, float length) {
    float t0 = 0.0f, t1 = length;
    for (int a = 0; a < 3; ++a) {
        // A direction parallel to the slab never crosses its planes, so the start alone decides
        // and a division by 0 is avoided.
        if (d[a] == 0.0f) {
            if (s[a] < lo[a] || s[a] > hi[a]) return false;
            continue;
        }
        float ta = (lo[a] - s[a]) / d[a];
        float tb = (hi[a] - s[a]) / d[a];
        // With a negative direction the upper plane is met first: start 0, direction -2 and slab
        // -4 to -2 give 2 and 1, swapped to 1 and 2.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

bool MTH_RayTriangleIntersect(const Vector3& o, const Vector3& d, const Vector3& p0, const Vector3& p1,
                              const Vector3& p2, float& t, Vector3& point) {
    const Vector3 e1 = p1 - p0, e2 = p2 - p0;
    // u and v are the weights of p1 and p2. For corners (0, 0, 0), (1, 0, 0), (0, 1, 0) and a ray
    // from (0.25, 0.25, 1) along (0, 0, -1), det = 1, u = v = 0.25 and at = 1.
    const Vector3 p = MTH_Cross(d, e2);
    const float det = MTH_Dot(e1, p);
    if (std::fabs(det) < 1e-7f) return false;
    const float inv = 1.0f / det;
    const Vector3 s = o - p0;
    const float u = MTH_Dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) return false;
    const Vector3 q = MTH_Cross(s, e1);
    const float v = MTH_Dot(d, q) * inv;
    if (v < 0.0f || u + v > 1.0f) return false;
    const float at = MTH_Dot(e2, q) * inv;
    // Behind the origin is no hit of a ray.
    if (at < 0.0f) return false;
    // Written on a hit only; a miss leaves the caller's values alone.
    t = at;
    point = o + d * at;
    return true;
}

}  // namespace mth
