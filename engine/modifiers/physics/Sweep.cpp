#include "modifiers/physics/Sweep.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using mth::Vector3;
using mth::MTH_Cross;
using mth::MTH_Dot;
using mth::MTH_SqrNorm;

namespace {

constexpr float kEps = MTH_SweepEpsilon;

Vector3 UnitOrZero(const Vector3& n) {
    const float l = mth::MTH_Norm(n);
    return l > kEps ? n * (1.0f / l) : Vector3{};
}

struct Tri {
    Vector3 v[3], e[3], normal;
};
Tri Build(const MTH_Triangle& t) {
    Tri r;
    r.v[0] = t.v0;
    r.v[1] = t.v0 + t.e1;
    r.v[2] = t.v0 + t.e2;
    for (int i = 0; i < 3; ++i) r.e[i] = r.v[(i + 1) % 3] - r.v[i];
    r.normal = MTH_Cross(r.e[1], r.e[0]);
    return r;
}
// Bit i set: outside edge i, whose normal e_i x N points inwards (made
// here: a sweep that turns away early needs none).
uint32_t Outside(const Tri& t, const Vector3& x) {
    uint32_t bits = 0;
    for (int i = 0; i < 3; ++i)
        if (MTH_Dot(x - t.v[i], MTH_Cross(t.e[i], t.normal)) < 0.0f) bits |= 1u << i;
    return bits;
}
int32_t OnlyEdge(uint32_t bits) { return bits == 1 ? 0 : bits == 2 ? 1 : bits == 4 ? 2 : -1; }
// The common vertex of two outside edges.
int32_t CommonVertex(uint32_t bits) { return bits == 5 ? 0 : bits == 3 ? 1 : bits == 6 ? 2 : -1; }

// The smaller root of A t^2 + 2 B t + C when it is not negative.
bool FirstRoot(float A, float B, float C, float& t) {
    if (!(A > 0.0f)) return false;
    const float d = B * B - A * C;
    if (d < 0.0f) return false;
    t = (-B - std::sqrt(d)) / A;
    return t >= 0.0f;
}

// The earliest contact with any of the three edges, their end caps being
// the vertices. Testing only the feature nearest the plane point misses a
// neighbouring edge that the sphere meets first. An edge within reach at
// the start wins (the first such); otherwise the first time in [0, 1] at
// which the centre, starting outside them all, crosses into an edge's
// capsule: along the side where its foot lies on the edge, or into the
// sphere round either end (each vertex ends two edges and is solved once).
bool EarliestEdge(const Tri& t, const Vector3& triangleMotion, const MTH_Sphere& s, const Vector3& sphereMotion,
                  float& time, int32_t& code, Vector3& point, bool mayReach = true) {
    // Off the sphere's reach of the plane, no edge is within it at the start.
    if (mayReach)
        for (int32_t e = 0; e < 3; ++e)
            if (MTH_SegmentSphereContact({t.v[e], t.e[e]}, s, point)) {
                time = -1.0f;
                code = MTH_SweepEdgeOverlap;
                return true;
            }
    const Vector3 v = sphereMotion - triangleMotion;
    const float vv = MTH_SqrNorm(v), rr = s.radius * s.radius;
    Vector3 w[3];
    float atVertex[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = s.centre - t.v[i];
        float r = 0.0f;
        atVertex[i] = FirstRoot(vv, MTH_Dot(v, w[i]), MTH_SqrNorm(w[i]) - rr, r) ? r : 2.0f;
    }
    float best = 2.0f;
    int32_t edge = -1;
    for (int32_t e = 0; e < 3; ++e) {
        const Vector3& d = t.e[e];
        float te = std::min(atVertex[e], atVertex[(e + 1) % 3]), r = 0.0f;
        const float ee = MTH_SqrNorm(d);
        if (ee > kEps * kEps) {
            const float ev = MTH_Dot(d, v), ew = MTH_Dot(d, w[e]);
            if (FirstRoot(ee * vv - ev * ev, ee * MTH_Dot(v, w[e]) - ev * ew, ee * (MTH_SqrNorm(w[e]) - rr) - ew * ew, r) &&
                r < te) {
                const float foot = ew + ev * r;
                if (foot >= 0.0f && foot <= ee) te = r;
            }
        }
        if (te <= 1.0f && te < best) best = te, edge = e;
    }
    if (edge < 0) return false;
    time = best;
    const MTH_Segment moved{t.v[edge] + triangleMotion * time, t.e[edge]};
    point = MTH_ClosestPointOnSegment(moved, s.centre + sphereMotion * time);
    const float len = mth::MTH_Norm(t.normal);
    code = (len > kEps && t.normal.z / len < -0.9f) ? MTH_SweepEdgeOverlap : MTH_SweepContact;
    return true;
}

// The touching case at vertex a.
bool TouchVertex(const Tri& t, int32_t a, const Vector3& triangleMotion, const MTH_Sphere& s, const Vector3& sphereMotion,
                 float& time, int32_t& code, Vector3& point) {
    const Vector3 rel = sphereMotion - triangleMotion;
    const Vector3 va = t.v[a];
    if (MTH_SqrNorm(va - s.centre) < s.radius * s.radius) {
        time = 0.0f;
        return false;
    }
    if (MTH_Dot(rel, va - s.centre) <= 0.0f) return false;
    return EarliestEdge(t, triangleMotion, s, sphereMotion, time, code, point);
}

}  // namespace

MTH_Triangle MTH_TriangleFromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    return {p0, p1 - p0, p2 - p0};
}

Vector3 MTH_ClosestPointOnSegment(const MTH_Segment& s, const Vector3& p) {
    const float d2 = MTH_SqrNorm(s.direction);
    float t = d2 > 0.0f ? MTH_Dot(s.direction, p - s.start) / d2 : 0.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return s.start + s.direction * t;
}

bool MTH_SegmentSphereContact(const MTH_Segment& s, const MTH_Sphere& sp, Vector3& point) {
    const Vector3 m = s.start - sp.centre;
    const float a = MTH_SqrNorm(s.direction), b = MTH_Dot(s.direction, m);
    const float c = MTH_SqrNorm(m) - sp.radius * sp.radius;
    const float disc = b * b - a * c;
    if (disc < 0.0f || a == 0.0f) return false;
    if (disc > 0.0f) {
        const float r = std::sqrt(disc);
        const float t0 = (-b - r) / a, t1 = (r - b) / a;
        if (t0 > 1.0f || t1 < 0.0f) return false;
        if (t0 >= 0.0f && t1 <= 1.0f)
            point = (s.start + s.direction * t0 + s.start + s.direction * t1) * 0.5f;
        else
            point = MTH_ClosestPointOnSegment(s, sp.centre);
        return true;
    }
    const float t = -b / a;
    if (t < 0.0f || t > 1.0f) return false;
    point = s.start + s.direction * t;
    return true;
}

void MTH_ComplementBasis(Vector3& u, Vector3& v, const Vector3& w0, bool unit) {
    Vector3 w = w0;
    if (!unit) {
        const float l = mth::MTH_Norm(w);
        w = l > kEps ? w * (1.0f / l) : Vector3{};
    }
    if (std::fabs(w.x) >= std::fabs(w.y)) {
        const float l = std::sqrt(w.x * w.x + w.z * w.z);
        u = l > 0.0f ? Vector3{-w.z, 0.0f, w.x} * (1.0f / l) : Vector3{};
    } else {
        const float l = std::sqrt(w.y * w.y + w.z * w.z);
        u = l > 0.0f ? Vector3{0.0f, w.z, -w.y} * (1.0f / l) : Vector3{};
    }
    v = MTH_Cross(w, u);
}

int32_t MTH_LineCapsule(float out[2], const MTH_Capsule& c, const Vector3& o, const Vector3& d) {
    // Distances across the axis come from squared lengths, not from a
    // basis: about a zero-length axis the basis is all zeros, and every
    // line then seemed to pass through the start.
    float L = mth::MTH_Norm(c.axis);
    Vector3 W{};
    if (L > kEps)
        W = c.axis * (1.0f / L);
    else
        L = 0.0f;
    const float m = mth::MTH_Norm(d);
    if (m < kEps) return 0;  // no direction: no parameter to give
    const Vector3 e = d * (1.0f / m);
    const Vector3 q = o - c.start;
    const float dw = MTH_Dot(e, W), pw = MTH_Dot(q, W);
    const float r2 = c.radius * c.radius;
    // Across the axis: |q|^2 - pw^2 for the origin, |e|^2 - dw^2 for the direction.
    const float across = MTH_SqrNorm(q) - pw * pw;
    if (std::fabs(dw) >= 1.0f - kEps) {
        const float k = r2 - across;
        const float a = MTH_Dot(c.axis, d);
        if (k < 0.0f) return 0;
        const float sk = std::sqrt(k);
        if (a < 0.0f) {
            out[0] = (pw + sk) / m, out[1] = -(L - pw + sk) / m;
            return 2;
        }
        if (a > 0.0f) {
            out[0] = -(pw + sk) / m, out[1] = (L - pw + sk) / m;
            return 2;
        }
        return 0;
    }
    int32_t n = 0;
    const float qa = std::max(0.0f, 1.0f - dw * dw), qb = MTH_Dot(e, q) - dw * pw, qc = across - r2;
    const float disc = qb * qb - qa * qc;
    if (disc < 0.0f) return 0;
    if (disc > 0.0f) {
        const float r = std::sqrt(disc);
        const float s0 = (-qb - r) / qa, s1 = (-qb + r) / qa;
        for (float s : {s0, s1}) {
            const float h = dw * s + pw;
            if (h >= 0.0f && h <= L) out[n++] = s / m;
        }
        if (n == 2) return 2;
    } else {
        const float s = -qb / qa;
        const float h = dw * s + pw;
        if (h >= 0.0f && h <= L) {
            out[0] = s / m;
            return 1;
        }
    }
    const float b1 = dw * pw + qb, c1 = pw * pw + qc;
    float dsc = b1 * b1 - c1;
    if (dsc >= 0.0f) {
        const float r = std::sqrt(dsc);
        for (float s : {-b1 - r, -b1 + r}) {
            if (n == 2) break;
            if (dw * s + pw <= 0.0f) out[n++] = s / m;
            if (dsc == 0.0f) break;
        }
    }
    const float b2 = b1 - dw * L;
    dsc = b2 * b2 - (c1 + L * L - 2.0f * pw * L);
    if (dsc >= 0.0f) {
        const float r = std::sqrt(dsc);
        for (float s : {-b2 - r, -b2 + r}) {
            if (n == 2) break;
            if (dw * s + pw >= L) out[n++] = s / m;
            if (dsc == 0.0f) break;
        }
    }
    return n;
}

int32_t MTH_SegmentCapsule(const MTH_Segment& s, const MTH_Capsule& c, Vector3 points[2], float params[2]) {
    float found[2];
    const int32_t n = MTH_LineCapsule(found, c, s.start, s.direction);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i)
        if (found[i] >= 0.0f && found[i] <= 1.0f) {
            params[kept] = found[i];
            points[kept] = s.start + s.direction * found[i];
            ++kept;
        }
    return kept;
}

bool MTH_SweepSphereTriangle(const MTH_Triangle& triangle, const Vector3& triangleMotion, const MTH_Sphere& s,
                             const Vector3& sphereMotion, float& time, float limit, int32_t& code, Vector3& point) {
    time = 0.0f;
    const Tri t = Build(triangle);
    const Vector3 rel = sphereMotion - triangleMotion;
    const float dist = MTH_Dot(s.centre - t.v[0], t.normal);
    const float reach = s.radius * s.radius * MTH_SqrNorm(t.normal);
    if (dist * dist <= reach) {
        const uint32_t out = Outside(t, s.centre);
        if (out == 0) {
            const Vector3 n = UnitOrZero(t.normal);
            time = -1.0f;
            code = MTH_SweepFaceOverlap;
            point = s.centre - n * MTH_Dot(s.centre - t.v[0], n);
            return true;
        }
        if (OnlyEdge(out) >= 0) return EarliestEdge(t, triangleMotion, s, sphereMotion, time, code, point);
        if (const int32_t v = CommonVertex(out); v >= 0)
            return TouchVertex(t, v, triangleMotion, s, sphereMotion, time, code, point);
        return false;
    }
    const Vector3 n = UnitOrZero(t.normal);
    const float sp = MTH_Dot(n, rel);
    Vector3 q;
    if (MTH_Dot(s.centre, t.normal) > MTH_Dot(t.v[0], t.normal)) {
        if (!(sp < 0.0f)) return false;
        q = s.centre - n * s.radius;
    } else {
        if (!(sp > 0.0f)) return false;
        q = s.centre + n * s.radius;
    }
    const float tau = (MTH_Dot(n, t.v[0]) - MTH_Dot(n, q)) / sp;
    const Vector3 x = q + rel * tau;
    const uint32_t out = Outside(t, x);
    if (out == 0) {
        if (tau > limit) return false;
        time = tau;
        code = MTH_SweepContact;
        point = x + triangleMotion * tau;
        return true;
    }
    // A margin over the plane test's rounding: near it, the edges are asked.
    const bool mayReach = dist * dist <= reach * 1.001f;
    if (!EarliestEdge(t, triangleMotion, s, sphereMotion, time, code, point, mayReach) || time > limit) return false;
    return true;
}

bool MTH_SphereInInflatedBox(const Vector3& c, float r, const Vector3& lo, const Vector3& hi) {
    for (int k = 0; k < 3; ++k)
        if (c[k] < lo[k] - r || c[k] > hi[k] + r) return false;
    return true;
}

bool MTH_SpheresOverlap(const Vector3& c1, float r1, const Vector3& c2, float r2) {
    const float r = r1 + r2;
    return mth::MTH_SqrDistance(c1, c2) < r * r;
}
