// The sphere swept against a triangle: analytic cases, then random cases
// checked as true first contacts by a double-precision bisection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "modifiers/physics/Sweep.h"

using mth::Vector3;

namespace {

struct SweepCase {
    const char* name;
    Vector3 p0, p1, p2;
    Vector3 centre;
    float radius;
    Vector3 motion;
    bool contact;
    int32_t code;
    float time;  // checked when contact
    Vector3 point;
};

class SphereSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(SphereSweep, AnalyticCases) {
    const SweepCase& c = GetParam();
    float t = 99.0f;
    int32_t code = 0;
    Vector3 point;
    const bool hit = MTH_SweepSphereTriangle(MTH_TriangleFromPoints(c.p0, c.p1, c.p2), {}, {c.centre, c.radius}, c.motion,
                                             t, MTH_NoTimeLimit, code, point);
    ASSERT_EQ(hit, c.contact);
    if (!c.contact) return;
    EXPECT_EQ(code, c.code);
    EXPECT_NEAR(t, c.time, 1e-5f);
    EXPECT_NEAR(point.x, c.point.x, 1e-4f);
    EXPECT_NEAR(point.y, c.point.y, 1e-4f);
    EXPECT_NEAR(point.z, c.point.z, 1e-4f);
}

// A flat triangle in z = 0 (normal up as the sweep builds it from this
// order) and a vertical one in x = 0.
const Vector3 A{-2, -2, 0}, B{2, -2, 0}, C{0, 2, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, SphereSweep,
    ::testing::Values(
        SweepCase{"face from above", A, C, B, {0, 0, 2}, 0.5f, {0, 0, -3}, true, 1, 0.5f, {0, 0, 0}},
        SweepCase{"face from below", A, C, B, {0, 0, -2}, 0.5f, {0, 0, 3}, true, 1, 0.5f, {0, 0, 0}},
        SweepCase{"resting on the face", A, C, B, {0, 0, 0.4f}, 0.5f, {0, 0, -1}, true, 666, -1.0f, {0, 0, 0}},
        SweepCase{"moving away", A, C, B, {0, 0, 2}, 0.5f, {0, 0, 3}, false, 0, 0, {}},
        SweepCase{"falls short", A, C, B, {0, 0, 2}, 0.5f, {0, 0, -1}, true, 1, 1.5f, {0, 0, 0}},
        SweepCase{"touching an edge at the start", A, C, B, {0, -2.3f, 0}, 0.5f, {0, 0, -1}, true, 667, -1.0f,
                  {0, -2, 0}},
        SweepCase{"past a vertex held inside", A, C, B, {0, 2.3f, 0.1f}, 0.5f, {0, 0, -1}, false, 0, 0, {}},
        SweepCase{"edge from beside", A, C, B, {0, -4, 0}, 0.5f, {0, 3, 0}, true, 1, 0.5f, {0, -2, 0}},
        SweepCase{"downward-facing edge", A, B, C, {0, -4, 0}, 0.5f, {0, 3, 0}, true, 667, 0.5f, {0, -2, 0}},
        SweepCase{"vertex head on", A, C, B, {0, 4, 0}, 0.5f, {0, -3, 0}, true, 1, 0.5f, {0, 2, 0}},
        SweepCase{"vertical face", Vector3{0, -2, -2}, Vector3{0, 2, -2}, Vector3{0, 0, 2}, {-3, 0, 0}, 1.0f,
                  {4, 0, 0}, true, 1, 0.5f, {0, 0, 0}},
        SweepCase{"zero-normal triangle", Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{2, 0, 0}, {5, 5, 5}, 0.5f,
                  {1, 0, 0}, true, 666, -1.0f, {5, 5, 5}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ' || ch == '-') ch = '_';
        return n;
    });

// Distance from a point to a triangle, in double precision.
double DistanceToTriangle(const double p[3], const double a[3], const double b[3], const double c[3]) {
    auto sub = [](const double* x, const double* y, double* o) {
        for (int k = 0; k < 3; ++k) o[k] = x[k] - y[k];
    };
    auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    double ab[3], ac[3], ap[3];
    sub(b, a, ab), sub(c, a, ac), sub(p, a, ap);
    // Closest point by the regions of the triangle (Ericson's method).
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    double q[3];
    auto at = [&](double v, double w) {
        for (int k = 0; k < 3; ++k) q[k] = a[k] + ab[k] * v + ac[k] * w;
    };
    if (d1 <= 0 && d2 <= 0) {
        at(0, 0);
    } else {
        double bp[3];
        sub(p, b, bp);
        const double d3 = dot(ab, bp), d4 = dot(ac, bp);
        double cp[3];
        sub(p, c, cp);
        const double d5 = dot(ab, cp), d6 = dot(ac, cp);
        const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
        if (d3 >= 0 && d4 <= d3) at(1, 0);
        else if (d6 >= 0 && d5 <= d6) at(0, 1);
        else if (vc <= 0 && d1 >= 0 && d3 <= 0) at(d1 / (d1 - d3), 0);
        else if (vb <= 0 && d2 >= 0 && d6 <= 0) at(0, d2 / (d2 - d6));
        else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
            const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
            at(1 - w, w);
        } else {
            const double den = 1.0 / (va + vb + vc);
            at(vb * den, vc * den);
        }
    }
    double d[3];
    sub(p, q, d);
    return std::sqrt(dot(d, d));
}

// Random sweeps that start clear of the triangle: a reported time is where
// the distance first reaches the radius, and no contact means it never does.
TEST(SphereSweepRandom, ReportedTimesAreFirstContacts) {
    std::mt19937 rng(4807);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f), r(0.2f, 1.0f);
    int checked = 0, hits = 0;
    for (int i = 0; i < 4000; ++i) {
        const Vector3 p0{u(rng), u(rng), u(rng)}, p1{u(rng), u(rng), u(rng)}, p2{u(rng), u(rng), u(rng)};
        const Vector3 c{u(rng) * 2, u(rng) * 2, u(rng) * 2}, m{u(rng) * 2, u(rng) * 2, u(rng) * 2};
        const float radius = r(rng);
        const double a[3] = {p0.x, p0.y, p0.z}, b[3] = {p1.x, p1.y, p1.z}, cc[3] = {p2.x, p2.y, p2.z};
        auto dist = [&](double t) {
            const double p[3] = {c.x + m.x * t, c.y + m.y * t, c.z + m.z * t};
            return DistanceToTriangle(p, a, b, cc) - radius;
        };
        if (dist(0) < 1e-3) continue;  // overlaps at the start are other rows
        if (mth::MTH_SqrNorm(mth::MTH_Cross(p1 - p0, p2 - p0)) < 1e-2f) continue;
        float t = 0;
        int32_t code = 0;
        Vector3 point;
        const bool hit =
            MTH_SweepSphereTriangle(MTH_TriangleFromPoints(p0, p1, p2), {}, {c, radius}, m, t, MTH_NoTimeLimit, code, point);
        // The first time in 0..1 where the distance reaches 0, by sampling then bisection.
        double first = -1;
        for (int k = 1; k <= 2000; ++k) {
            const double tk = k / 2000.0;
            if (dist(tk) <= 0) {
                double lo = (k - 1) / 2000.0, hi = tk;
                for (int j = 0; j < 60; ++j) (dist((lo + hi) / 2) <= 0 ? hi : lo) = (lo + hi) / 2;
                first = hi;
                break;
            }
        }
        ++checked;
        if (first >= 0) {
            ++hits;
            ASSERT_TRUE(hit) << "case " << i << " misses a contact at " << first;
            EXPECT_NEAR(t, first, 2e-3) << "case " << i;
        } else if (hit) {
            EXPECT_GT(t, 1.0f - 1e-3f) << "case " << i << " reports a contact that never happens";
        }
    }
    EXPECT_GT(checked, 1000);
    EXPECT_GT(hits, 100);
}

TEST(SweepSmallTests, InflatedBoxAndSpheres) {
    // Bounds inclusive: a centre exactly on the grown face is inside.
    EXPECT_TRUE(MTH_SphereInInflatedBox({2, 0, 0}, 1.0f, {-1, -1, -1}, {1, 1, 1}));
    EXPECT_FALSE(MTH_SphereInInflatedBox({2.01f, 0, 0}, 1.0f, {-1, -1, -1}, {1, 1, 1}));
    // Near a corner, outside the box but within the radius of every face plane.
    EXPECT_TRUE(MTH_SphereInInflatedBox({1.8f, 1.8f, 1.8f}, 1.0f, {-1, -1, -1}, {1, 1, 1}));
    // Touching spheres do not overlap.
    EXPECT_FALSE(MTH_SpheresOverlap({0, 0, 0}, 1.0f, {2, 0, 0}, 1.0f));
    EXPECT_TRUE(MTH_SpheresOverlap({0, 0, 0}, 1.0f, {1.99f, 0, 0}, 1.0f));
}

// Where a line crosses a capsule, in double precision: the points within
// the radius of the axis segment form one interval of the line (the
// distance is convex along it), found by a ternary search and bisections.
struct Crossings {
    bool any = false;
    double t0 = 0, t1 = 0, closest = 0;  // closest: the least squared distance minus r^2
};
Crossings CapsuleCrossings(const MTH_Capsule& c, const Vector3& o, const Vector3& d) {
    const auto f = [&](double t) {
        const double p[3] = {o.x + t * d.x - c.start.x, o.y + t * d.y - c.start.y, o.z + t * d.z - c.start.z};
        const double a[3] = {c.axis.x, c.axis.y, c.axis.z};
        const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        double h = aa > 0 ? (p[0] * a[0] + p[1] * a[1] + p[2] * a[2]) / aa : 0.0;
        h = std::clamp(h, 0.0, 1.0);
        double s = 0;
        for (int k = 0; k < 3; ++k) s += (p[k] - h * a[k]) * (p[k] - h * a[k]);
        return s - double(c.radius) * c.radius;
    };
    double lo = -1e4, hi = 1e4;
    for (int i = 0; i < 300; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) < f(m2))
            hi = m2;
        else
            lo = m1;
    }
    Crossings x;
    const double tm = (lo + hi) / 2;
    x.closest = f(tm);
    if (x.closest >= 0) return x;
    x.any = true;
    // Each end: the outside bound and the inside bound close in.
    const auto edge = [&](double out, double in) {
        for (int i = 0; i < 200; ++i) {
            const double mid = (out + in) / 2;
            (f(mid) > 0 ? out : in) = mid;
        }
        return in;
    };
    x.t0 = edge(-1e4, tm);
    x.t1 = edge(1e4, tm);
    return x;
}

::testing::AssertionResult MeetsAsCrossings(const MTH_Capsule& c, const Vector3& o, const Vector3& d) {
    const Crossings x = CapsuleCrossings(c, o, d);
    float t[2] = {0, 0};
    const int32_t n = MTH_LineCapsule(t, c, o, d);
    if (!x.any) {
        if (n == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "misses, yet " << n << " parameters, first " << t[0];
    }
    if (n != 2) return ::testing::AssertionFailure() << n << " parameters for crossings " << x.t0 << ", " << x.t1;
    const double a = std::min(t[0], t[1]), b = std::max(t[0], t[1]);
    // Along the line in its own units of length.
    const double tolerance = 2e-3 / mth::MTH_Norm(d);
    if (std::fabs(a - x.t0) > tolerance || std::fabs(b - x.t1) > tolerance)
        return ::testing::AssertionFailure() << "gave " << a << ", " << b << " for " << x.t0 << ", " << x.t1;
    return ::testing::AssertionSuccess();
}

TEST(SweepSmallTests, ALineMeetsACapsuleWhereItsDistanceToTheAxisIsTheRadius) {
    struct Row {
        const char* what;
        MTH_Capsule capsule;
        Vector3 origin, direction;
    } rows[] = {
        {"zero-length axis, through its sphere", {{1, 2, 3}, {0, 0, 0}, 1.5f}, {-4, 2.5f, 3}, {2, 0, 0}},
        {"zero-length axis, passing by", {{1, 2, 3}, {0, 0, 0}, 1.5f}, {-4, 5, 3}, {1, 0.1f, 0}},
        {"across the cylinder", {{0, 0, 0}, {0, 0, 4}, 1.0f}, {-3, 0.5f, 2}, {1, 0, 0}},
        {"through both caps, askew", {{0, 0, 0}, {4, 0, 0}, 1.0f}, {-3, -0.5f, 0.2f}, {1, 0.08f, 0}},
    };
    for (const Row& r : rows) EXPECT_TRUE(MeetsAsCrossings(r.capsule, r.origin, r.direction)) << r.what;
    std::mt19937 rng(4711);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const auto vec = [&](float s) { return Vector3{u(rng) * s, u(rng) * s, u(rng) * s}; };
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        MTH_Capsule c{vec(5), i % 4 == 0 ? Vector3{} : vec(4), 0.5f + 0.75f * (u(rng) + 1.0f)};
        const Vector3 o = vec(10), d = vec(3);
        if (mth::MTH_Norm(d) < 0.1f) continue;
        // Lines that graze the surface may go either way in floats.
        const double r2 = double(c.radius) * c.radius;
        if (std::fabs(CapsuleCrossings(c, o, d).closest) < 0.05 * r2) continue;
        EXPECT_TRUE(MeetsAsCrossings(c, o, d)) << "case " << i;
        ++checked;
    }
    EXPECT_GT(checked, 300);
}

TEST(SweepSmallTests, LineAlongACapsuleMeetsTheStartCapFirst) {
    float t[2];
    const MTH_Capsule cap{{0, 0, 0}, {0, 0, 4}, 1.0f};
    ASSERT_EQ(MTH_LineCapsule(t, cap, {0, 0, 10}, {0, 0, -1}), 2);
    // Origin at height 10 moving down: the end cap's top at 5, the start cap's bottom at -1.
    EXPECT_NEAR(t[0], 11.0f, 1e-5f);
    EXPECT_NEAR(t[1], 5.0f, 1e-5f);
    Vector3 pts[2];
    float params[2];
    EXPECT_EQ(MTH_SegmentCapsule({{0, 0, 10}, {0, 0, -20}}, cap, pts, params), 2);
}

}  // namespace
