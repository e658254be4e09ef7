// An oriented box swept against a triangle: separating axes over time
// give the first contact and the features that meet, and clipping those
// features against each other gives the contact points.
#include <cmath>
#include <initializer_list>

#include "modifiers/physics/Sweep.h"

using mth::Vector3;

namespace {

constexpr float kEps = MTH_SweepEpsilon;

// Where the box's interval lay at the start, seen from the triangle's: kBelow means the box's high
// end meets the triangle's low end.
enum Side { kNone, kBelow, kAbove };

// The axis that gave the contact time and the side the box came from.
struct Deciding {
    Side side = kNone;
    Vector3 axis;
};

// The low feature starts at slot 0 and the high one ends at slot 7: a face (kind 6) fills 4 to 7,
// an edge (7) fills 6 and 7, a corner (8) fills 7. The sweep relies on these places; slots between
// are not written.
void Set(MTH_AxisProjection& p, int32_t kind, std::initializer_list<uint32_t> lo, std::initializer_list<uint32_t> hi) {
    p.kind = kind;
    uint32_t* at = p.index;
    for (uint32_t i : lo) *at++ = i;
    at = p.index + (kind == 7 ? 6 : kind == 8 ? 7 : 4);
    for (uint32_t i : hi) *at++ = i;
}

// A box on an axis: the axis against each box axis, the half extent's
// share and whether the two count as square to each other.
struct BoxTerms {
    float d[3], a[3];
    bool zero[3];
};

// The axis need not be unit length. Dots and shares grow with it alike, so contact times, being
// ratios, do not change, but the squareness test does depend on it.
BoxTerms TermsOnAxis(const MTH_OrientedBox& b, const Vector3& axis) {
    BoxTerms t;
    for (int i = 0; i < 3; ++i) {
        t.d[i] = mth::MTH_Dot(axis, b.axis[i]);
        t.a[i] = b.extent[i] * std::fabs(t.d[i]);
        t.zero[i] = std::fabs(t.d[i]) < kEps;
    }
    return t;
}

// The box's half width on the axis: the shares of the box axes it is not
// square to; square to two (or three), the share of the last one alone.
float BoxRadius(const BoxTerms& t) {
    if (t.zero[0] && t.zero[1]) return t.a[2];
    if (t.zero[0] && t.zero[2]) return t.a[1];
    if (t.zero[1] && t.zero[2]) return t.a[0];
    return (t.zero[0] ? 0.0f : t.a[0]) + (t.zero[1] ? 0.0f : t.a[1]) + (t.zero[2] ? 0.0f : t.a[2]);
}

// The two intervals on an axis without their features, the same bounds
// the projections give.
struct Bounds {
    float triMin, triMax, boxMin, boxMax;
};

Bounds BoundsOnAxis(const Vector3 (&v)[3], const MTH_OrientedBox& b, const Vector3& axis) {
    const float d0 = mth::MTH_Dot(axis, v[0]), d1 = mth::MTH_Dot(axis, v[1]), d2 = mth::MTH_Dot(axis, v[2]);
    const float rho = BoxRadius(TermsOnAxis(b, axis));
    const float m = mth::MTH_Dot(axis, b.centre);
    return {std::fmin(d0, std::fmin(d1, d2)), std::fmax(d0, std::fmax(d1, d2)), m - rho, m + rho};
}

// Narrows the contact window [tf, tl] by one axis; false means no contact within the limit. V is
// the box's motion relative to the triangle. With the box at -1..1, the triangle at 5..6 and a
// speed of 2 along the axis, contact starts at (5 - 1) / 2 = 2 and ends at (6 + 1) / 2 = 3.5.
bool AxisTest(const Vector3& V, const Vector3& axis, const Vector3 (&v)[3], const MTH_OrientedBox& b,
              Deciding& deciding, float& tf, float& tl, float limit) {
    const float s = mth::MTH_Dot(V, axis);
    const Bounds p = BoundsOnAxis(v, b, axis);
    auto decide = [&](Side side) { deciding = {side, axis}; };
    if (p.boxMax < p.triMin) {
        if (s <= 0.0f) return false;
        const float T = (p.triMin - p.boxMax) / s;
        // The latest entry wins, as the shapes touch only once every axis overlaps. On a tie the
        // axis tested first stays the deciding one.
        if (T > tf) tf = T, decide(kBelow);
        if (tf > limit) return false;
        // The last contact only ever comes earlier: a later axis's exit
        // must not undo an earlier one's (that reported boxes that pass by).
        const float T2 = (p.triMax - p.boxMin) / s;
        // An exit at or past the limit can be ignored, because tf never exceeds the limit here.
        if (T2 < limit) tl = std::fmin(tl, T2);
        return !(tf > tl);
    }
    if (p.triMax < p.boxMin) {
        if (s >= 0.0f) return false;
        const float T = (p.triMax - p.boxMin) / s;
        if (T > tf) tf = T, decide(kAbove);
        if (tf > limit) return false;
        const float T2 = (p.triMin - p.boxMax) / s;
        if (T2 < limit) tl = std::fmin(tl, T2);
        return !(tf > tl);
    }
    // The intervals already overlap, so this axis sets only an exit time. A zero axis, from the
    // cross product of parallel directions, puts everything at 0, lands here with no speed and
    // rejects nothing.
    if (s > 0.0f)
        tl = std::fmin(tl, (p.triMax - p.boxMin) / s);
    else if (s < 0.0f)
        tl = std::fmin(tl, (p.triMin - p.boxMax) / s);
    else
        return true;
    return !(tf > tl);
}

uint32_t One(const Vector3& p, Vector3 (&out)[MTH_ClipPoints]) {
    out[0] = p;
    return 1;
}

// The prism over a box face: four planes through its edges, facing in.
uint32_t ClipByFace(uint32_t count, Vector3 (&points)[MTH_ClipPoints], const Vector3 (&face)[4]) {
    for (int k = 0; k < 4 && count; ++k) {
        // The edge leading to corner k serves as the inward normal of the plane through its start.
        // This needs the corners in order around a rectangle: for (0,0), (1,0), (1,1), (0,1), k =
        // 1 keeps x >= 0.
        const Vector3& from = face[(k + 3) % 4];
        const Vector3 n = face[k] - from;
        MTH_ClipPolygonByPlane(n, mth::MTH_Dot(n, from), count, points);
    }
    return count;
}

}  // namespace

// Bit i of k picks the positive side of axis i: corner 5 is plus, minus, plus. Corners k and 7 - k
// are opposite.
Vector3 MTH_BoxCorner(const MTH_OrientedBox& b, uint32_t k) {
    Vector3 c = b.centre;
    for (int i = 0; i < 3; ++i) c = c + b.axis[i] * ((k >> i & 1) ? b.extent[i] : -b.extent[i]);
    return c;
}

// The indices run from the lowest vertex to the highest. Kind 2 is the whole face at one value, 3
// an edge at the low end, 4 an edge at the high end, 5 a single vertex at each end. Projections 1,
// 1, 4 give kind 3 with order 0, 1, 2.
MTH_AxisProjection MTH_TriangleProjectOnAxis(const Vector3 (&v)[3], const Vector3& axis) {
    const float d0 = mth::MTH_Dot(axis, v[0]), d1 = mth::MTH_Dot(axis, v[1]), d2 = mth::MTH_Dot(axis, v[2]);
    MTH_AxisProjection p;
    auto put = [&p](int32_t kind, uint32_t a, uint32_t b, uint32_t c, float lo, float hi) {
        p.kind = kind, p.index[0] = a, p.index[1] = b, p.index[2] = c, p.minimum = lo, p.maximum = hi;
    };
    if (d0 <= d1 && d1 <= d2)
        put(d0 == d1 && d1 == d2 ? 2 : d0 == d1 ? 3 : d1 == d2 ? 4 : 5, 0, 1, 2, d0, d2);
    else if (d0 <= d2 && d2 < d1)
        put(d0 == d2 ? 3 : 5, 0, 2, 1, d0, d1);
    else if (d2 < d0 && d0 <= d1)
        put(d0 == d1 ? 4 : 5, 2, 0, 1, d2, d1);
    else if (d2 <= d1 && d1 < d0)
        d1 == d2 ? put(3, 1, 2, 0, d2, d0) : put(5, 2, 1, 0, d2, d0);
    else if (d1 < d0 && d0 < d2)
        put(5, 1, 0, 2, d1, d2);
    else if (d1 < d2 && d2 <= d0)
        put(d0 == d2 ? 4 : 5, 1, 2, 0, d1, d0);
    else  // a value that is no number: the widest reading, never a face
        put(5, 0, 1, 2, std::fmin(d0, std::fmin(d1, d2)), std::fmax(d0, std::fmax(d1, d2)));
    return p;
}

MTH_AxisProjection MTH_BoxProjectOnAxis(const MTH_OrientedBox& b, const Vector3& axis) {
    const BoxTerms t = TermsOnAxis(b, axis);
    const bool* zero = t.zero;
    bool neg[3];
    for (int i = 0; i < 3; ++i) neg[i] = t.d[i] <= 0.0f;
    MTH_AxisProjection p;
    // Each list goes round its face, changing one corner bit at a time, which is the order
    // ClipByFace needs.
    if (zero[0] && zero[1]) {
        neg[2] ? Set(p, 6, {6, 7, 5, 4}, {0, 1, 3, 2}) : Set(p, 6, {0, 1, 3, 2}, {6, 7, 5, 4});
    } else if (zero[0] && zero[2]) {
        neg[1] ? Set(p, 6, {2, 3, 7, 6}, {4, 5, 1, 0}) : Set(p, 6, {4, 5, 1, 0}, {2, 3, 7, 6});
    } else if (zero[1] && zero[2]) {
        neg[0] ? Set(p, 6, {5, 7, 3, 1}, {0, 2, 6, 4}) : Set(p, 6, {0, 2, 6, 4}, {5, 7, 3, 1});
    } else if (zero[0]) {
        // The edges run along the box axis that is square to the projection axis, so the corners
        // of a pair differ in that axis's bit alone.
        if (neg[1] && neg[2]) Set(p, 7, {6, 7}, {0, 1});
        else if (neg[1]) Set(p, 7, {2, 3}, {4, 5});
        else if (neg[2]) Set(p, 7, {4, 5}, {2, 3});
        else Set(p, 7, {0, 1}, {6, 7});
    } else if (zero[1]) {
        if (neg[0] && neg[2]) Set(p, 7, {5, 7}, {0, 2});
        else if (neg[0]) Set(p, 7, {1, 3}, {4, 6});
        else if (neg[2]) Set(p, 7, {4, 6}, {1, 3});
        else Set(p, 7, {0, 2}, {5, 7});
    } else if (zero[2]) {
        if (neg[0] && neg[1]) Set(p, 7, {3, 7}, {0, 4});
        else if (neg[0]) Set(p, 7, {1, 5}, {2, 6});
        else if (neg[1]) Set(p, 7, {2, 6}, {1, 5});
        else Set(p, 7, {0, 4}, {3, 7});
    } else {
        // The lowest corner takes the positive side wherever the box axis points against the
        // projection axis. Signs plus, minus, plus give corner 2 as lowest and 5 as highest.
        const uint32_t lo = uint32_t(neg[0]) + 2u * uint32_t(neg[1]) + 4u * uint32_t(neg[2]);
        Set(p, 8, {lo}, {7 - lo});
    }
    const float m = mth::MTH_Dot(axis, b.centre), rho = BoxRadius(t);
    p.minimum = m - rho;
    p.maximum = m + rho;
    return p;
}

void MTH_ClipPolygonByPlane(const Vector3& n, float k, uint32_t& count, Vector3 (&points)[MTH_ClipPoints]) {
    if (count == 0) return;
    float d[MTH_ClipPoints];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Keeps the side the normal points to, with a slack that grows with k and vanishes when k
        // is 0.
        d[i] = mth::MTH_Dot(n, points[i]) - k + kEps * std::fabs(k);
        if (d[i] >= 0.0f) ++kept;
    }
    if (kept == count) return;
    if (kept == 0) {
        count = 0;
        return;
    }
    // Called only for points on opposite sides, so the divisor is not zero. Distances 1 and -3 put
    // the crossing a quarter of the way from a to b.
    auto cross = [&](uint32_t a, uint32_t b) { return points[a] + (points[b] - points[a]) * (d[a] / (d[a] - d[b])); };
    // A segment is handled apart: the loop below would visit its one edge in both directions and
    // output the crossing twice.
    if (count == 2) {
        const Vector3 at = cross(0, 1);
        points[d[0] >= 0.0f ? 1 : 0] = at;
        return;
    }
    // A separate buffer, since crossings still read the old points. On a convex polygon a plane
    // adds at most one point, so a triangle cut by four planes has up to 7.
    Vector3 out[MTH_ClipPoints];
    uint32_t n2 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = (i + 1) % count;
        if (d[i] >= 0.0f && n2 < MTH_ClipPoints) out[n2++] = points[i];
        if ((d[i] >= 0.0f) != (d[j] >= 0.0f) && n2 < MTH_ClipPoints) out[n2++] = cross(i, j);
    }
    for (uint32_t i = 0; i < n2; ++i) points[i] = out[i];
    count = n2;
}

uint32_t MTH_ClipSegmentByBoxFace(const Vector3& a, const Vector3& b, const Vector3 (&face)[4],
                                  Vector3 (&out)[MTH_ClipPoints]) {
    out[0] = a, out[1] = b;
    return ClipByFace(2, out, face);
}

uint32_t MTH_ClipTriangleByBoxFace(const Vector3 (&v)[3], const Vector3 (&face)[4], Vector3 (&out)[MTH_ClipPoints]) {
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
    return ClipByFace(3, out, face);
}

uint32_t MTH_ClipPolygonByTriangle(const Vector3& a, const Vector3& b, const Vector3 (&v)[3],
                                   Vector3 (&out)[MTH_ClipPoints]) {
    out[0] = a, out[1] = b;
    uint32_t count = 2;
    const Vector3 E[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    const Vector3 N = mth::MTH_Cross(E[0], E[1]);
    for (int k = 0; k < 3 && count; ++k) {
        // Normal cross edge points into the triangle for either winding, since reversing the
        // vertices flips both factors.
        const Vector3 n = mth::MTH_Cross(N, E[k]);
        MTH_ClipPolygonByPlane(n, mth::MTH_Dot(n, v[k]), count, out);
    }
    return count;
}

// Keeps the part of a that lies between the planes through b's ends, square to b; the points
// returned are on a.
uint32_t MTH_ClipSegmentBySlab(const MTH_Segment& a, const MTH_Segment& b, Vector3 (&out)[MTH_ClipPoints]) {
    out[0] = a.start, out[1] = a.start + a.direction;
    uint32_t count = 2;
    const Vector3 bEnd = b.start + b.direction;
    MTH_ClipPolygonByPlane(b.direction, mth::MTH_Dot(b.direction, b.start), count, out);
    const Vector3 back = b.direction * -1.0f;
    MTH_ClipPolygonByPlane(back, mth::MTH_Dot(back, bEnd), count, out);
    return count;
}

uint32_t MTH_SegmentSegmentContact(const MTH_Segment& a, const MTH_Segment& b, Vector3 (&out)[MTH_ClipPoints]) {
    const Vector3& da = a.direction;
    const Vector3& db = b.direction;
    const Vector3 X = mth::MTH_Cross(da, db);
    // The squared cross product is both squared lengths times the squared sine, so this compares
    // the sine squared with the tolerance whatever the lengths are.
    if (kEps * mth::MTH_SqrNorm(db) * mth::MTH_SqrNorm(da) > mth::MTH_SqrNorm(X)) return MTH_ClipSegmentBySlab(a, b, out);
    // The plane with normal m holds a and the common normal; b meets it at its point nearest to
    // a's line. For a along x from the origin and b from (3, -1, 0) by (0, 2, 0), s = 2 / 4 = 0.5
    // gives (3, 0, 0). s is not limited to 0..1.
    const Vector3 m = mth::MTH_Cross(X, da);
    const float below = mth::MTH_Dot(m, db);
    const float s = below != 0.0f ? (mth::MTH_Dot(m, a.start) - mth::MTH_Dot(m, b.start)) / below : 0.0f;
    return One(b.start + db * s, out);
}

// The separating axis tests run on the relative motion; the contact points are then built at the
// time found. On false, count is 0 and time is left as it was.
bool MTH_SweepBoxTriangle(const MTH_Triangle& triangle, const Vector3& triangleMotion, const MTH_OrientedBox& box,
                          const Vector3& boxMotion, float& time, float timeLimit, uint32_t& count,
                          Vector3 (&points)[MTH_ClipPoints]) {
    count = 0;
    const Vector3 V = boxMotion - triangleMotion;
    const Vector3 v[3] = {triangle.v0, triangle.v0 + triangle.e1, triangle.v0 + triangle.e2};
    const Vector3 E[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    const Vector3 N = mth::MTH_Cross(E[0], E[1]);
    float tf = 0.0f, tl = MTH_NoTimeLimit;
    Deciding deciding;
    auto test = [&](const Vector3& axis) { return AxisTest(V, axis, v, box, deciding, tf, tl, timeLimit); };
    if (!test(N)) return false;
    bool parallel = false;
    const float nn = mth::MTH_SqrNorm(N);
    for (const Vector3& A : box.axis) {
        if (!test(A)) return false;
        const float an = mth::MTH_Dot(A, N);
        // The square root is the sine of the angle between box axis and normal; fabs keeps
        // rounding from making its argument negative.
        if (std::sqrt(std::fabs(1.0f - an * an / (mth::MTH_SqrNorm(A) * nn))) < kEps) parallel = true;
    }
    for (const Vector3& e : E) {
        // With one box axis along the normal, the other two lie in the triangle's plane and their
        // products with an edge fall on the normal again, already tested. Three axes then replace
        // nine.
        if (parallel) {
            if (!test(mth::MTH_Cross(e, N))) return false;
            continue;
        }
        for (const Vector3& A : box.axis)
            if (!test(mth::MTH_Cross(e, A))) return false;
    }
    // These axes are square to the relative motion, so a gap on one does not close: they reject a
    // box that passes by sideways.
    for (const Vector3& A : box.axis)
        if (!test(mth::MTH_Cross(V, A))) return false;
    // With no deciding axis the shapes overlapped on every axis from the start, and no contact is
    // reported.
    if (deciding.side == kNone || tf < 0.0f) return false;
    // The features that met, at the time of contact.
    Vector3 w[3];
    // Each shape moves by its own motion, not the relative one, so the points come out where the
    // contact takes place.
    for (int k = 0; k < 3; ++k) w[k] = v[k] + triangleMotion * tf;
    MTH_OrientedBox at = box;
    at.centre = box.centre + boxMotion * tf;
    // The features at the ends are only wanted of the deciding axis, and
    // taken at the start as the axis's test took its bounds.
    const MTH_AxisProjection tp = MTH_TriangleProjectOnAxis(v, deciding.axis);
    const MTH_AxisProjection bp = MTH_BoxProjectOnAxis(box, deciding.axis);
    // The argument is a slot of the projection's index list, not a corner number.
    auto corner = [&](uint32_t i) { return MTH_BoxCorner(at, bp.index[i]); };
    auto clipTriangleFace = [&](uint32_t first) {
        const Vector3 quad[4] = {corner(first), corner(first + 1), corner(first + 2), corner(first + 3)};
        return MTH_ClipTriangleByBoxFace(w, quad, points);
    };
    auto clipEdgeFace = [&](uint32_t a, uint32_t b, uint32_t first) {
        const Vector3 quad[4] = {corner(first), corner(first + 1), corner(first + 2), corner(first + 3)};
        return MTH_ClipSegmentByBoxFace(w[tp.index[a]], w[tp.index[b]], quad, points);
    };
    auto edges = [&](uint32_t a, uint32_t b, uint32_t c0, uint32_t c1) {
        const MTH_Segment te{w[tp.index[a]], w[tp.index[b]] - w[tp.index[a]]};
        const MTH_Segment be{corner(c0), corner(c1) - corner(c0)};
        return MTH_SegmentSegmentContact(te, be, points);
    };
    if (deciding.side == kBelow) {
        // The box's high slots meet the triangle's low end. A lone vertex or corner is the contact
        // by itself and is tried first; then come edge with edge, edge with face, and face with
        // face. Kinds 4 and 5 both have a single lowest vertex.
        if (tp.kind == 5 || tp.kind == 4)
            count = One(w[tp.index[0]], points);
        else if (bp.kind == 8)
            count = One(corner(7), points);
        else if (tp.kind == 3 && bp.kind == 7)
            count = edges(0, 1, 6, 7);
        else if (tp.kind == 3)
            count = clipEdgeFace(0, 1, 4);
        else if (bp.kind == 7)
            count = MTH_ClipPolygonByTriangle(corner(6), corner(7), w, points);
        else
            count = clipTriangleFace(4);
    } else {
        // The mirror case: the triangle's high end, a single vertex for kinds 3 and 5, meets the
        // box's low slots.
        if (tp.kind == 5 || tp.kind == 3)
            count = One(w[tp.index[2]], points);
        else if (bp.kind == 8)
            count = One(corner(0), points);
        else if (tp.kind == 4 && bp.kind == 7)
            count = edges(1, 2, 0, 1);
        else if (tp.kind == 4)
            count = clipEdgeFace(1, 2, 0);
        else if (bp.kind == 7)
            count = MTH_ClipPolygonByTriangle(corner(0), corner(1), w, points);
        else
            count = clipTriangleFace(0);
    }
    // Contact is reported whatever count is; it can be 0 when clipping leaves nothing.
    time = tf;
    return true;
}
