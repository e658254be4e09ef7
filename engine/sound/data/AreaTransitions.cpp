/*
 * Decides whether a listener stands inside a cross-fade shape and how far across it they are, from
 * 0 at sound A to 1 at sound B. SND_InsideTransition does the yes-or-no test and
 * SND_TransitionProgress computes r, the places of the sounds and the angle; both switch on the
 * type and share the helpers in the unnamed namespace. For a border the first call must come
 * before the second with the same listener, because the inside test records its hit in the
 * transition and the progression continues from it. Portals, corridors and borders are judged in
 * the horizontal plane, while rungs and tubes use all three coordinates. SND_TransitionSidePoints
 * needs no listener and works from the points and widths alone.
 */
#include "sound/data/AreaTransitions.h"

#include <algorithm>
#include <cmath>

#include "core/math/Curve.h"
#include "core/math/VectorOps.h"

namespace snd {

namespace {

using mth::Vector3;
const Vector3 kUp{0, 0, 1};

Vector3 Flat(Vector3 v) { return {v.x, v.y, 0}; }
Vector3 Mid(const Vector3& a, const Vector3& b) { return (a + b) * 0.5f; }
Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
float Lerp(float a, float b, float t) { return a + (b - a) * t; }
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Cross2(const Vector3& a, const Vector3& b) { return a.x * b.y - a.y * b.x; }
// A zero length counts as 1e-5.
Vector3 Unit(const Vector3& v) {
    const float n = mth::MTH_Norm(v);
    return v * (1.0f / std::max(n, 1e-5f));
}
// Keeps a zero width from dividing by zero: a distance over 1e-5 becomes large, and the callers
// then cap it or have already bounded it.
float NonZero(float w) { return w == 0.0f ? 1e-5f : w; }
float DistanceToLine(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 d = b - a;
    const float n = mth::MTH_Norm(d);
    // A segment this short has no usable direction, so the distance to its first point stands in
    // for the distance to the line.
    if (n < 1e-7f) return mth::MTH_Distance(p, a);
    return mth::MTH_Norm(mth::MTH_Cross(p - a, d)) / n;
}

// The portal's parts, in the horizontal plane.
struct Portal {
    // Points 0 and 1 are the edge on A's side, 2 and 3 the edge on B's; point 0 faces point 2, and
    // 1 faces 3. g1 and g2 are the unit directions in which the fading bands leave these edges.
    Vector3 p[4], g1, g2;
    float w[4], a[4];
    explicit Portal(const SoundAreaTransition& t) {
        for (int i = 0; i < 4; ++i) {
            p[i] = Flat(t.points[i]);
            w[i] = t.widths[i];
            a[i] = t.angles[i];
        }
        // Up crossed with an edge gives its left side. With p0 (0,0), p1 (1,0), p2 (0,-1) and p3
        // (1,-1), g1 is (0,1) and g2 is (0,-1), both pointing away from the core. Points wound the
        // other way would turn both bands inwards.
        g1 = mth::MTH_Cross(kUp, Unit(p[1] - p[0]));
        g2 = mth::MTH_Cross(kUp, Unit(p[2] - p[3]));
    }
    // The order is 0, 1, 3, 2 because the points are stored in facing pairs; 0, 1, 2, 3 would make
    // a crossed quad.
    bool Core(const Vector3& q) const { return SND_PointInQuad2D(q, p[0], p[1], p[3], p[2]); }
    bool Band1(const Vector3& q) const { return SND_PointInQuad2D(q, p[0], p[0] + g1 * w[0], p[1] + g1 * w[1], p[1]); }
    bool Band2(const Vector3& q) const { return SND_PointInQuad2D(q, p[2] + g2 * w[2], p[2], p[3], p[3] + g2 * w[3]); }
    // Corner i: its sector.
    bool Corner(int i, const Vector3& q) const {
        const Vector3 dir = i < 2 ? g1 : g2;
        // The sectors fill the gaps beside the bands. Corners 0 and 3 turn anticlockwise from the
        // band direction and 1 and 2 clockwise, so that a positive angle opens away from the band.
        // A corner of zero width has no direction and holds no point.
        const float sign = (i == 0 || i == 3) ? 1.0f : -1.0f;
        return SND_PointInSector2D(q, p[i], p[i] + dir * w[i], w[i], sign * a[i]);
    }
};

bool InsideRungsSection(const SoundAreaTransition& t, const Vector3& p, Vector3* l, Vector3* r) {
    // Two points make one rung, left then right; an odd last point is ignored.
    const size_t rungs = t.points.size() / 2;
    if (rungs == 0) return false;
    auto L = [&](size_t i) { return t.points[2 * i]; };
    auto R = [&](size_t i) { return t.points[2 * i + 1]; };
    *l = L(0);
    *r = R(0);
    if (rungs == 1) return true;
    std::vector<size_t> order(rungs);
    for (size_t i = 0; i < rungs; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return mth::MTH_SqrDistance(p, Mid(L(a), R(a))) < mth::MTH_SqrDistance(p, Mid(L(b), R(b))) - 1e-7f;
    });
    // The nearest rung c is the base. The rest are tried from near to far, and the first that lies
    // on the listener's side of c gives the section between them. If none qualifies, as beyond an
    // end of the ladder, the section stays rung c itself.
    const size_t c = order[0];
    *l = L(c);
    *r = R(c);
    for (size_t k = 1; k < rungs; ++k) {
        const size_t w = order[k];
        // A rung running against c would make the blended left and right sides cross over, so it
        // is passed over.
        if (mth::MTH_Dot(R(w) - L(w), R(c) - L(c)) < 0) continue;
        // s is how far the listener has gone from the middle of c to the middle of w. Since c is
        // the nearest, s stays at about 0.5 or below, and a negative s means that w lies behind.
        const float s = SND_SegmentParameter(p, Mid(L(c), R(c)), Mid(L(w), R(w)));
        if (s < 0) continue;
        *l = Lerp(L(c), L(w), s);
        *r = Lerp(R(c), R(w), s);
        break;
    }
    return true;
}

// The corridor's points go round the shape, so point 1 faces point 2 and 0 faces 3, unlike the
// portal's pairs. Each doorway is lengthened at both ends by its outer width, widths[1] or
// widths[3], before the quad is tested.
bool CorridorCore(const SoundAreaTransition& t, const Vector3& p) {
    const Vector3 p0 = Flat(t.points[0]), p1 = Flat(t.points[1]), p2 = Flat(t.points[2]), p3 = Flat(t.points[3]);
    auto unit0 = [](const Vector3& v) { return mth::MTH_Normalized(v); };
    const Vector3 u01 = unit0(p1 - p0), u32 = unit0(p2 - p3);
    return SND_PointInQuad2D(p, p0 - u01 * t.widths[1], p1 + u01 * t.widths[1], p2 + u32 * t.widths[3],
                             p3 - u32 * t.widths[3]);
}

bool CorridorFarSide(const SoundAreaTransition& t, const Vector3& p) {
    const Vector3 p0 = Flat(t.points[0]), p1 = Flat(t.points[1]), p2 = Flat(t.points[2]), p3 = Flat(t.points[3]);
    const Vector3 m12 = Mid(p1, p2), m30 = Mid(p0, p3);
    // True to the left of the line from the middle of 1-2 to the middle of 3-0. That is the side
    // of doorway 2-3 when the points run clockwise seen from above.
    return mth::MTH_Cross(m30 - m12, p - m12).z > 1e-7f;
}

Vector3 NearestOnSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 d = b - a;
    const float len = mth::MTH_Norm(d);
    if (len < 1e-7f) return a;
    const Vector3 u = d * (1.0f / len);
    return a + u * std::clamp(mth::MTH_Dot(p - a, u), 0.0f, len);
}

size_t VertexCount(const SoundAreaTransition& t) { return t.points.size(); }
// The index wraps, so the edge after the last vertex closes the polygon. The points must not be
// empty.
const Vector3& Vertex(const SoundAreaTransition& t, size_t i) { return t.points[i % t.points.size()]; }

bool InBox(const BorderNode& n, const Vector3& p) {
    // The height is replaced by the middle of the box, which leaves the choice of a child to x and
    // y.
    const Vector3 q{p.x, p.y, (n.boxMin.z + n.boxMax.z) * 0.5f};
    return q.x >= n.boxMin.x && q.x <= n.boxMax.x && q.y >= n.boxMin.y && q.y <= n.boxMax.y && q.z >= n.boxMin.z &&
           q.z <= n.boxMax.z;
}

const BorderNode* BorderLeaf(const BorderNode* n, const Vector3& p) {
    while (n && (n->children[0] || n->children[1])) {
        const int first = n->children[0] ? 0 : 1;
        const BorderNode* c = n->children[first].get();
        // Only the first child's box is tested; a point outside it goes to the other child
        // unchecked. A point far from the polygon therefore still reaches a leaf, and the edge
        // distances must reject it.
        if (InBox(*c, p))
            n = c;
        else if (n->children[1 - first])
            n = n->children[1 - first].get();
        else
            n = c;
    }
    return n;
}

// The edge's line distance when P projects onto it within W, else -1.
float EdgeDistance(const SoundAreaTransition& t, uint16_t e, const Vector3& p, float w) {
    if (e >= VertexCount(t)) return -1;
    const Vector3 a = Flat(Vertex(t, e)), b = Flat(Vertex(t, e + 1u));
    const float d = DistanceToLine(p, a, b), s = SND_SegmentParameter(p, a, b);
    return d <= w && s >= 0 && s <= 1 ? d : -1;
}

bool InsideBorder(const SoundAreaTransition& t, const Vector3& p) {
    // Cleared first, so that a failed search leaves kNone and ProgressBorder returns without a
    // result. The leaf pointer kept here points into edgeTree and is valid only as long as that
    // tree.
    t.border = {};
    if (VertexCount(t) <= 2 || !t.edgeTree) return false;
    const BorderNode* leaf = BorderLeaf(t.edgeTree.get(), p);
    if (!leaf || leaf->edges.empty()) return false;
    // The larger outer width is used because the side of the edge is not yet known; BandProgress
    // later applies the width of the actual side.
    const float w = std::max(t.widths[1], t.widths[3]);
    for (size_t i = 0; i < leaf->edges.size(); ++i)
        if (EdgeDistance(t, leaf->edges[i], p, w) >= 0) {
            t.border = {BorderHit::kEdge, i, leaf};
            return true;
        }
    // Vertices are tried only after no edge has matched. They cover the wedge outside a bend,
    // where the listener projects onto neither neighbouring edge.
    for (size_t i = 0; i < leaf->edges.size(); ++i) {
        const uint16_t e = leaf->edges[i];
        if (e >= VertexCount(t)) continue;
        if (mth::MTH_Distance(p, Flat(Vertex(t, e))) <= w || mth::MTH_Distance(p, Flat(Vertex(t, e + 1u))) <= w) {
            t.border = {BorderHit::kVertex, i, leaf};
            return true;
        }
    }
    return false;
}

// r across a band of inner half-width m and outer o at distance R, on the
// right of the edge (towards A's 0) or its left (towards B's 1).
float BandProgress(bool right, float m, float o, float R) {
    if (R > o) return right ? 0.0f : 1.0f;
    // Within the inner width both sounds are at the halfway mark. Testing o == m here also keeps
    // the division below from a zero divisor.
    if (R <= m || o == m) return 0.5f;
    // Both sides meet at 0.5 where R equals m. With m 1, o 3 and R 2, the right side gives (3 - 2)
    // / 4 = 0.25 and the left (3 + 2 - 2) / 4 = 0.75.
    return right ? (o - R) / (2 * (o - m)) : (o + R - 2 * m) / (2 * (o - m));
}

void ProgressBorder(const SoundAreaTransition& t, const Vector3& p, const Vector3& sight, TransitionProgress& out) {
    const bool directional = (t.flags & 1) != 0;
    const BorderHit& h = t.border;
    if (h.kind == BorderHit::kNone || !h.leaf) return;
    const float w = std::max(t.widths[1], t.widths[3]);
    const std::vector<uint16_t>& edges = h.leaf->edges;
    if (h.kind == BorderHit::kEdge) {
        // The inside test stopped at the first edge within reach, and a later one may be nearer.
        // The search resumes at that position, since earlier edges have already failed;
        // edges.size() means none found.
        size_t best = edges.size();
        float R = 0;
        for (size_t i = h.position; i < edges.size(); ++i) {
            const float d = EdgeDistance(t, edges[i], p, w);
            if (d >= 0 && (best == edges.size() || d < R)) {
                best = i;
                R = d;
            }
        }
        if (best == edges.size()) return;
        const Vector3 a = Flat(Vertex(t, edges[best])), b = Flat(Vertex(t, edges[best] + 1u));
        const float s = SND_SegmentParameter(p, a, b);
        const Vector3 d = b - a, n = mth::MTH_Normalized(mth::MTH_Cross(kUp, d));
        // A negative z of the cross product puts the listener to the right of the edge, A's side,
        // where widths 2 and 3 apply. Widths 0 and 1 belong to the left.
        const bool right = mth::MTH_Cross(d, p - a).z < 0;
        const float m = right ? t.widths[2] : t.widths[0], o = right ? t.widths[3] : t.widths[1];
        out.r = BandProgress(right, m, o, R);
        // Only in the fading part is the other side's sound given a place: the listener's foot on
        // the edge, moved by the inner width m towards the listener. Elsewhere the position stays
        // empty.
        if (R > m && R <= o) {
            if (right)
                out.positionB = a + d * s - n * m;
            else
                out.positionA = a + d * s + n * m;
        }
        if (directional) out.angle = mth::MTH_Vec3SignedAngle(Flat(sight), mth::MTH_Cross(kUp, d), kUp) * 57.29578f;
        return;
    }
    // The nearest vertex of the leaf's edges from the recorded one on.
    size_t best = VertexCount(t);
    float q = 0;
    for (size_t i = h.position; i < edges.size(); ++i)
        for (size_t k = 0; k < 2; ++k) {
            if (edges[i] >= VertexCount(t)) continue;
            const size_t v = (edges[i] + k) % VertexCount(t);
            const float d = mth::MTH_Distance(p, Flat(Vertex(t, v)));
            if (d <= w && (best == VertexCount(t) || d < q)) {
                best = v;
                q = d;
            }
        }
    if (best == VertexCount(t)) return;
    const Vector3 V = Flat(Vertex(t, best));
    const Vector3 v = mth::MTH_Normalized(p - V);
    // At a vertex no single edge tells left from right, so the chord from the previous vertex to
    // the next one decides. The vertex count is added before subtracting 1 so that the unsigned
    // index does not wrap below zero at vertex 0.
    const Vector3 chord = Flat(Vertex(t, best + 1)) - Flat(Vertex(t, best + VertexCount(t) - 1));
    const float len = mth::MTH_Norm(chord);
    const bool right = len > 0 && (chord.y * v.x - v.y * chord.x) / len > 0;
    const float b = right ? t.widths[2] : t.widths[0], c = right ? t.widths[3] : t.widths[1];
    out.r = BandProgress(right, b, c, q);
    const bool towardsA = !right && q > b && q <= c;
    // As on an edge, the far sound sits at the inner width, here on the ray from the vertex to the
    // listener.
    if (q > b && q <= c) {
        if (right)
            out.positionB = V + v * b;
        else
            out.positionA = V + v * b;
    }
    if (directional)
        out.angle = mth::MTH_Vec3SignedAngle(Flat(sight), towardsA ? V - p : p - V, kUp) * 57.29578f - 180.0f;
}

}  // namespace

float SND_PortalAngle(const Vector3& e0, const Vector3& e1, const Vector3& f0, const Vector3& f1, float r,
                      const Vector3& listener, const Vector3& sight) {
    const Vector3 p = Flat(listener);
    Vector3 start = Flat(e0), end = Flat(e1);
    // The angle is taken against the edge on the listener's side. Exactly 0.5 is the value set
    // inside the core, where a line between both edges at the listener's depth is used instead. r
    // must therefore be unscaled here.
    if (r > 0.5f) {
        start = Flat(f0);
        end = Flat(f1);
    } else if (r == 0.5f) {
        const float k = Clamp01(SND_SegmentParameter(p, Mid(Flat(e0), Flat(e1)), Mid(Flat(f0), Flat(f1))));
        start = Lerp(Flat(e0), Flat(f0), k);
        end = Lerp(Flat(e1), Flat(f1), k);
    }
    const float m = SND_SegmentParameter(p, start, end);
    Vector3 dir;
    // In front of the edge the direction is its perpendicular; past an end it runs through the
    // nearer end point. Beyond the halfway mark that end lies behind the listener, so the
    // direction is turned round to keep leading across.
    if (m >= 0 && m <= 1) {
        dir = mth::MTH_Normalized(mth::MTH_Cross(end - start, kUp));
    } else {
        dir = (m > 1 ? end : start) - p;
        if (r > 0.5f) dir = -dir;
    }
    return mth::MTH_Vec3SignedAngle(Flat(sight), dir, kUp) * 57.29578f;
}

float SND_SegmentParameter(const Vector3& p, const Vector3& a, const Vector3& b) {
    const float n = mth::MTH_SqrDistance(a, b);
    // The result is not clamped: callers read values below 0 or above 1 as lying past an end. For
    // A (0,0), B (4,0) and P (1,5) it is 4 / 16 = 0.25.
    return n > 0 ? mth::MTH_Dot(p - a, b - a) / n : 0.0f;
}

bool SND_PointInQuad2D(const Vector3& p, const Vector3& q0, const Vector3& q1, const Vector3& q2, const Vector3& q3) {
    const Vector3 q[4] = {q0, q1, q2, q3};
    bool pos = false, neg = false;
    for (int i = 0; i < 4; ++i) {
        // Inside, the point is on the same side of all four edges. Values within 1e-7 of zero
        // count for neither side, so points on an edge are accepted and an edge of zero length
        // rejects nothing.
        const float c = Cross2(q[(i + 1) % 4] - q[i], p - q[i]);
        if (c > 1e-7f) pos = true;
        if (c < -1e-7f) neg = true;
    }
    return !(pos && neg);
}

bool SND_PointInSector2D(const Vector3& p, const Vector3& x, const Vector3& y, float radius, float angle) {
    const Vector3 d = Flat(p - x), dir = Flat(y - x);
    if (mth::MTH_Norm(d) > radius || mth::MTH_Norm(dir) < 1e-7f) return false;
    // atan2 gives -pi to pi, so an angle beyond half a turn adds nothing. Only the direction to y
    // matters; the reach comes from radius.
    const float a = std::atan2(Cross2(dir, d), mth::MTH_Dot(dir, d));
    return angle >= 0 ? (a >= 0 && a <= angle) : (a <= 0 && a >= angle);
}

float SND_SegmentWeight(const Vector3& p, const Vector3& a, const Vector3& b, float din, float dout, float ain,
                        float aout) {
    const Vector3 u = mth::MTH_Normalized(b - a);
    // The clamp keeps rounding from pushing the cosine past 1, where acos would return NaN.
    const float alpha = std::acos(std::clamp(mth::MTH_Dot(mth::MTH_Normalized(p - a), u), -1.0f, 1.0f));
    const float beta = std::acos(std::clamp(mth::MTH_Dot(mth::MTH_Normalized(p - b), u), -1.0f, 1.0f));
    const Vector3 m = Mid(a, b);
    const float d = mth::MTH_Distance(p, m);
    // Distance from the doorway's middle: full up to din, none from dout on. With din 1, dout 3
    // and d 2 it is (2 - 3) / (1 - 3) = 0.5. Equal limits never reach the division.
    const float c1 = d <= din ? 1.0f : d < dout ? (d - dout) / (din - dout) : 0.0f;
    // The cosine to the doorway's line equals the sine of the angle off its perpendicular, hence
    // the comparison with sines of half the opening angles. A listener straight in front has k =
    // 0.
    const float k = std::fabs(mth::MTH_Dot(mth::MTH_Normalized(p - m), u));
    const float si = std::sin(ain / 2), so = std::sin(aout / 2);
    const float c2 = k <= si ? 1.0f : k < so ? (k - so) / (si - so) : 0.0f;
    // beta - alpha is the angle the doorway fills as seen from P. Divided by pi, it replaces the
    // part of the weight lost outside the inner cone, so a wide view of the doorway still counts.
    return c1 * (c2 + (1 - c2) * std::fabs(beta - alpha) * 0.31830987f);
}

float SND_TubeRadialWeight(const SoundAreaTransition& t, const Vector3& p) {
    const float w0 = t.widths[0], w1 = t.widths[1];
    // Equal radii mean no radial fade; returning here avoids a zero divisor and also bypasses the
    // curve.
    if (w0 == w1) return 1.0f;
    const float m = DistanceToLine(p, t.points[0], t.points[1]);
    // widths[0] is the outer radius and widths[1] the inner. With 4 and 2, a distance of 3 gives
    // (3 - 4) / (2 - 4) = 0.5. The curve may leave the range, so the clamp comes after it.
    float w = m >= w0 ? 0.0f : m <= w1 ? 1.0f : (m - w0) / (w1 - w0);
    if (const mth::Curve* c = t.curves[SoundAreaTransition::kRadialWeight]) w = mth::MTH_CurveEvaluate(c, w);
    return Clamp01(w);
}

bool SND_TransitionSidePoints(const SoundAreaTransition& t, Vector3* side0, Vector3* side1) {
    const std::vector<Vector3>& p = t.points;
    auto n = [](const Vector3& v) { return mth::MTH_Normalized(v); };
    // The way out of a doorway edge e, away from the edge e2 beside it.
    auto outward = [&](const Vector3& e, const Vector3& e2) { return mth::MTH_Cross(e, n(mth::MTH_Cross(e, e2))); };
    switch (t.type) {
        case SoundAreaTransition::kRungs:
            if (p.size() < 2) return false;
            *side0 = p[0];
            *side1 = p[1];
            return true;
        case SoundAreaTransition::kPortal: {
            if (p.size() < 4) return false;
            // e2 runs from A's edge to B's. outward yields the part of -e2 perpendicular to the
            // edge, which points away from the shape on A's side; on B's side it is subtracted for
            // the same effect.
            const Vector3 e1 = n(p[1] - p[0]), e2 = n(p[3] - p[1]), e3 = n(p[3] - p[2]);
            *side0 = Mid(p[0], p[1]) + outward(e1, e2) * ((t.widths[0] + t.widths[1]) / 2);
            *side1 = Mid(p[2], p[3]) - outward(e3, e2) * ((t.widths[2] + t.widths[3]) / 2);
            return true;
        }
        case SoundAreaTransition::kCorridor: {
            if (p.size() < 4) return false;
            const Vector3 e1 = n(p[0] - p[1]), e2 = n(p[3] - p[0]), e3 = n(p[3] - p[2]);
            *side0 = Mid(p[0], p[1]) + outward(e1, e2) * t.widths[1];
            *side1 = Mid(p[2], p[3]) - outward(e3, e2) * t.widths[3];
            return true;
        }
        case SoundAreaTransition::kBorder: {
            if (p.size() < 2) return false;
            const Vector3 e1 = n(p[1] - p[0]), e0 = n(p[0] - p.back());
            // The mean of the left normals of the two edges meeting at vertex 0. A's point goes to
            // the right of the polygon line and B's to the left, as in BandProgress.
            const Vector3 b = n(n(mth::MTH_Cross(kUp, e1)) + n(mth::MTH_Cross(kUp, e0)));
            *side0 = p[0] - b * t.widths[1];
            *side1 = p[0] + b * t.widths[1];
            return true;
        }
        case SoundAreaTransition::kTube:
            if (p.size() < 4) return false;
            *side0 = p[2];
            *side1 = p[3];
            return true;
        default: return false;
    }
}

bool SND_InsideTransition(const SoundAreaTransition& t, const Vector3& listener) {
    // Height is limited only from below; x and y are limited on both sides. This early return
    // leaves a border's earlier hit in place, so ask for a progression only after a true result.
    if (listener.z < t.boxMin.z) return false;
    if (listener.x < t.boxMin.x || listener.x > t.boxMax.x || listener.y < t.boxMin.y || listener.y > t.boxMax.y)
        return false;
    const Vector3 flat = Flat(listener);
    switch (t.type) {
        case SoundAreaTransition::kRungs: {
            Vector3 l, r;
            if (!InsideRungsSection(t, listener, &l, &r)) return false;
            const float s = SND_SegmentParameter(listener, l, r);
            return s >= 0 && s <= 1;
        }
        case SoundAreaTransition::kPortal: {
            if (t.points.size() < 4) return false;
            const Portal q(t);
            if (q.Core(flat) || q.Band1(flat) || q.Band2(flat)) return true;
            for (int i = 0; i < 4; ++i)
                if (q.Corner(i, flat)) return true;
            return false;
        }
        case SoundAreaTransition::kCorridor: {
            if (t.points.size() < 4) return false;
            if (CorridorCore(t, flat)) return true;
            // Past the core each doorway has a half disc round its middle. Its radius is the outer
            // width, the same distance at which SND_SegmentWeight reaches zero.
            if (CorridorFarSide(t, flat))
                return mth::MTH_Distance(flat, Flat(Mid(t.points[2], t.points[3]))) <= t.widths[3];
            return mth::MTH_Distance(flat, Flat(Mid(t.points[0], t.points[1]))) <= t.widths[1];
        }
        case SoundAreaTransition::kBorder: return InsideBorder(t, flat);
        case SoundAreaTransition::kTube: {
            if (t.points.size() < 2) return false;
            const float s = SND_SegmentParameter(listener, t.points[0], t.points[1]);
            return DistanceToLine(listener, t.points[0], t.points[1]) < t.widths[0] && s > 0 && s < 1;
        }
        default: return false;
    }
}

TransitionProgress SND_TransitionProgress(const SoundAreaTransition& t, const Vector3& listener, const Vector3& sight) {
    TransitionProgress out;
    const Vector3 flat = Flat(listener);
    switch (t.type) {
        case SoundAreaTransition::kRungs: {
            Vector3 l, r;
            if (InsideRungsSection(t, listener, &l, &r)) out.r = Clamp01(SND_SegmentParameter(listener, l, r));
            break;
        }
        case SoundAreaTransition::kPortal: {
            if (t.points.size() < 4) break;
            const Portal q(t);
            // The core comes first because the bands share its edges, and a point on such an edge
            // should give exactly 0.5.
            if (q.Core(flat)) {
                out.r = 0.5f;
            } else if (q.Band1(flat)) {
                const float s = Clamp01(SND_SegmentParameter(flat, q.p[0], q.p[1]));
                out.positionB = Lerp(q.p[0], q.p[1], s);
                // The depth into the band, as a share of the width at this place along the edge.
                // One unit into a width of 2 gives d = 0.5 and r = 0.25; the same depth in the
                // other band gives 0.75.
                const float d = mth::MTH_Dot(flat - q.p[0], q.g1) / NonZero(Lerp(q.w[0], q.w[1], s));
                out.r = d < 0 ? 0.5f : (1 - std::min(d, 1.0f)) * 0.5f;
            } else if (q.Band2(flat)) {
                const float s = Clamp01(SND_SegmentParameter(flat, q.p[3], q.p[2]));
                out.positionA = Lerp(q.p[3], q.p[2], s);
                const float d = mth::MTH_Dot(flat - q.p[3], q.g2) / NonZero(Lerp(q.w[3], q.w[2], s));
                out.r = d < 0 ? 0.5f : (std::min(d, 1.0f) + 1) * 0.5f;
            } else {
                // The first matching corner wins. Its fade runs from 0.5 at the point to 0 or 1 at
                // the radius, and the far sound is placed at the corner itself.
                int corner = -1;
                for (int i = 0; i < 4 && corner < 0; ++i)
                    if (q.Corner(i, flat)) corner = i;
                if (corner >= 0) {
                    const float f = mth::MTH_Distance(flat, q.p[corner]) / NonZero(q.w[corner]);
                    if (corner < 2) {
                        out.r = (1 - f) * 0.5f;
                        out.positionB = q.p[corner];
                    } else {
                        out.r = (f + 1) * 0.5f;
                        out.positionA = q.p[corner];
                    }
                } else {
                    // Outside every part there is no fade, only a side: the line halfway between
                    // the two edges decides between 0 and 1.
                    const Vector3 m = Mid(q.p[0], q.p[2]);
                    const Vector3 v = Unit(Mid(q.p[1], q.p[3]) - m);
                    out.r = mth::MTH_Dot(flat - m, mth::MTH_Cross(kUp, v)) > 0 ? 0.0f : 1.0f;
                }
            }
            break;
        }
        case SoundAreaTransition::kCorridor: {
            if (t.points.size() < 4) break;
            const Vector3 p0 = Flat(t.points[0]), p1 = Flat(t.points[1]), p2 = Flat(t.points[2]),
                          p3 = Flat(t.points[3]);
            if (CorridorCore(t, flat)) {
                out.r = 0.5f;
            } else if (!CorridorFarSide(t, flat)) {
                // Halving the weight keeps A's side within 0 to 0.5, so that a full weight meets
                // the core's 0.5; B's side mirrors it from 1 down.
                out.r = SND_SegmentWeight(flat, p0, p1, t.widths[0], t.widths[1], t.angles[0], t.angles[1]) / 2;
                out.positionB = NearestOnSegment(flat, p0, p1);
            } else {
                out.r = 1 - SND_SegmentWeight(flat, p2, p3, t.widths[2], t.widths[3], t.angles[2], t.angles[3]) / 2;
                out.positionA = NearestOnSegment(flat, p2, p3);
            }
            break;
        }
        case SoundAreaTransition::kBorder: ProgressBorder(t, flat, sight, out); break;
        case SoundAreaTransition::kTube:
            if (t.points.size() < 2) break;
            // The share along the axis is multiplied by the radial weight, so away from the axis r
            // falls back towards sound A.
            out.r = Clamp01(SND_SegmentParameter(listener, t.points[0], t.points[1]) * SND_TubeRadialWeight(t, listener));
            out.positionA = t.points[0];
            out.positionB = t.points[1];
            break;
        default: break;
    }
    if ((t.flags & 1) && t.points.size() >= 4) {
        if (t.type == SoundAreaTransition::kPortal)
            out.angle = SND_PortalAngle(t.points[0], t.points[1], t.points[2], t.points[3], out.r, listener, sight);
        // Points 1 and 0 are swapped so that each end is passed opposite its partner, 1 with 2 and
        // 0 with 3, as the blend between the edges needs.
        if (t.type == SoundAreaTransition::kCorridor)
            out.angle = SND_PortalAngle(t.points[1], t.points[0], t.points[2], t.points[3], out.r, listener, sight);
    }
    // Scaling comes last because SND_PortalAngle compares r with 0.5 to choose an edge. A scale of
    // 0.8 would turn the core's 0.5 into 0.4 and select the first edge.
    out.r *= t.progressionScale;
    return out;
}

}  // namespace snd
