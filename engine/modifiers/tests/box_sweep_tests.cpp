// The oriented box swept against a triangle: analytic face, edge and corner
// landings with their clipped contact points, the cases without contact,
// the clipping steps, then random sweeps checked as true first contacts by
// a double-precision separating-axis bisection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/math/Matrix4.h"
#include "modifiers/physics/Sweep.h"

using mth::Vector3;

namespace {

MTH_OrientedBox Box(const Vector3& centre, const mth::Matrix4& rotation, float half) {
    MTH_OrientedBox b;
    b.centre = centre;
    for (int i = 0; i < 3; ++i) b.axis[i] = rotation.Row(i), b.extent[i] = half;
    return b;
}

mth::Matrix4 Turn(const Vector3& axis, float angle) {
    mth::Matrix4 m;
    mth::MTH_Matrix4FromAxisAngle(m, axis, angle);
    return m;
}

const MTH_Triangle kFloor = MTH_TriangleFromPoints({-10, -10, 0}, {10, -10, 0}, {0, 10, 0});

struct Landing {
    const char* name;
    mth::Matrix4 rotation;
    float lowest;  // the box's lowest point below its centre
    uint32_t points;
};

TEST(BoxSweep, LandingsOnAFloorGiveTheirFeaturesPoints) {
    // The corner-down turn takes the diagonal (1, 1, 1) onto the vertical.
    const Vector3 diagonal{1, 1, 1};
    const Vector3 tilt = mth::MTH_Cross(diagonal, Vector3{0, 0, 1});
    const Landing rows[] = {
        {"face down: its four bottom corners", mth::Matrix4::Identity(), 0.5f, 4},
        {"edge down: the edge's two ends", Turn({0, 1, 0}, float(M_PI / 4)), 0.5f * std::sqrt(2.0f), 2},
        {"corner down: the corner", Turn(tilt * (1.0f / mth::MTH_Norm(tilt)), std::acos(1.0f / std::sqrt(3.0f))),
         0.5f * std::sqrt(3.0f), 1},
    };
    for (const Landing& row : rows) {
        const MTH_OrientedBox box = Box({0.25f, -0.5f, 2}, row.rotation, 0.5f);
        float t = -5;
        uint32_t count = 0;
        Vector3 points[MTH_ClipPoints];
        ASSERT_TRUE(MTH_SweepBoxTriangle(kFloor, {}, box, {0, 0, -3}, t, MTH_NoTimeLimit, count, points)) << row.name;
        EXPECT_NEAR(t, (2.0f - row.lowest) / 3.0f, 1e-5f) << row.name;
        ASSERT_EQ(count, row.points) << row.name;
        // Every point lies on the floor and is one of the box's lowest corners.
        MTH_OrientedBox landed = box;
        landed.centre.z -= 3 * t;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_NEAR(points[i].z, 0.0f, 1e-4f) << row.name;
            float nearest = 1e9f;
            for (uint32_t k = 0; k < 8; ++k) nearest = std::min(nearest, mth::MTH_Distance(MTH_BoxCorner(landed, k), points[i]));
            EXPECT_LT(nearest, 1e-4f) << row.name << ", point " << i;
        }
    }
}

TEST(BoxSweep, NoContactWhenClearTouchingOrOverlappingAtTheStart) {
    const mth::Matrix4 I = mth::Matrix4::Identity();
    struct {
        const char* name;
        Vector3 centre, motion;
        float limit;
    } rows[] = {
        {"moving away", {0, 0, 2}, {0, 0, 3}, MTH_NoTimeLimit},
        {"passing beside the triangle", {0, 30, 2}, {0, 0, -3}, MTH_NoTimeLimit},
        {"resting on it at the start", {0, 0, 0.5f}, {0, 0, -1}, MTH_NoTimeLimit},
        {"sunk into it at the start", {0, 0, 0.2f}, {0, 0, -1}, MTH_NoTimeLimit},
        {"contact beyond the time limit", {0, 0, 2}, {0, 0, -3}, 0.4f},
        {"no motion", {0, 0, 2}, {0, 0, 0}, MTH_NoTimeLimit},
    };
    for (const auto& row : rows) {
        float t = -5;
        uint32_t count = 9;
        Vector3 points[MTH_ClipPoints];
        EXPECT_FALSE(MTH_SweepBoxTriangle(kFloor, {}, Box(row.centre, I, 0.5f), row.motion, t, row.limit, count, points))
            << row.name;
    }
    // A moving triangle meets a still box: only the relative motion counts.
    float t = 0;
    uint32_t count = 0;
    Vector3 points[MTH_ClipPoints];
    ASSERT_TRUE(MTH_SweepBoxTriangle(kFloor, {0, 0, 3}, Box({0, 0, 2}, I, 0.5f), {}, t, MTH_NoTimeLimit, count, points));
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    EXPECT_NEAR(points[0].z, 1.5f, 1e-4f) << "the points where the triangle is then";
    // A zero-normal triangle (a segment on the floor) is met like its segment.
    const MTH_Triangle flat = MTH_TriangleFromPoints({-3, 0, 0}, {0, 0, 0}, {3, 0, 0});
    ASSERT_TRUE(MTH_SweepBoxTriangle(flat, {}, Box({0, 0, 2}, I, 0.5f), {0, 0, -3}, t, MTH_NoTimeLimit, count, points));
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    ASSERT_GE(count, 2u);
    float lo = 1e9f, hi = -1e9f;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_NEAR(points[i].y, 0.0f, 1e-5f);
        EXPECT_NEAR(points[i].z, 0.0f, 1e-5f);
        lo = std::min(lo, points[i].x), hi = std::max(hi, points[i].x);
    }
    EXPECT_NEAR(lo, -0.5f, 1e-4f) << "the segment's part under the box's face";
    EXPECT_NEAR(hi, 0.5f, 1e-4f);
}

TEST(BoxSweep, ClippingKeepsWhatLiesOnTheInnerSide) {
    Vector3 square[MTH_ClipPoints] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    uint32_t count = 4;
    MTH_ClipPolygonByPlane({1, 0, 0}, 1.0f, count, square);  // keeps x >= 1
    ASSERT_EQ(count, 4u);
    for (uint32_t i = 0; i < count; ++i) EXPECT_GE(square[i].x, 1.0f - 1e-6f);
    MTH_ClipPolygonByPlane({1, 0, 0}, 5.0f, count, square);
    EXPECT_EQ(count, 0u) << "nothing left";
    // A vertex on the plane, or within eps |k| outside it, stays.
    Vector3 segment[MTH_ClipPoints] = {{1.0f - 1e-7f, 0, 0}, {3, 0, 0}};
    count = 2;
    MTH_ClipPolygonByPlane({1, 0, 0}, 1.0f, count, segment);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(segment[0].x, 1.0f - 1e-7f) << "unchanged";
    // A segment's cut end becomes its crossing.
    Vector3 cut[MTH_ClipPoints] = {{0, 0, 0}, {4, 0, 0}};
    count = 2;
    MTH_ClipPolygonByPlane({-1, 0, 0}, -1.0f, count, cut);  // keeps x <= 1
    ASSERT_EQ(count, 2u);
    EXPECT_NEAR(cut[1].x, 1.0f, 1e-6f);
    // Crossing segments meet in one point; parallel ones overlap in their slab.
    Vector3 out[MTH_ClipPoints];
    ASSERT_EQ(MTH_SegmentSegmentContact({{-1, 0, 0}, {2, 0, 0}}, {{0.5f, -1, 0}, {0, 2, 0}}, out), 1u);
    EXPECT_NEAR(out[0].x, 0.5f, 1e-6f);
    EXPECT_NEAR(out[0].y, 0.0f, 1e-6f);
    ASSERT_EQ(MTH_SegmentSegmentContact({{0, 0, 0}, {4, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}, out), 2u);
    EXPECT_NEAR(std::min(out[0].x, out[1].x), 1.0f, 1e-6f);
    EXPECT_NEAR(std::max(out[0].x, out[1].x), 3.0f, 1e-6f);
}

// ---- random sweeps against a double-precision reference ----

struct D3 {
    double x, y, z;
};
D3 Of(const Vector3& v) { return {v.x, v.y, v.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// How deep the box at time t reaches into the triangle: the smallest
// interval overlap over the thirteen axes (negative: apart).
double Depth(const D3 (&tri)[3], const MTH_OrientedBox& b, D3 motion, double t) {
    const D3 c = Of(b.centre) + motion * t;
    const D3 A[3] = {Of(b.axis[0]), Of(b.axis[1]), Of(b.axis[2])};
    const D3 E[3] = {tri[1] - tri[0], tri[2] - tri[1], tri[0] - tri[2]};
    D3 axes[13];
    int n = 0;
    axes[n++] = Cross(E[0], E[1]);
    for (const D3& a : A) axes[n++] = a;
    for (const D3& e : E)
        for (const D3& a : A) axes[n++] = Cross(e, a);
    double depth = 1e30;
    for (const D3& axis : axes) {
        const double len = std::sqrt(Dot(axis, axis));
        if (len < 1e-9) continue;
        const D3 u = axis * (1 / len);
        double lo = 1e30, hi = -1e30;
        for (const D3& v : tri) lo = std::min(lo, Dot(u, v)), hi = std::max(hi, Dot(u, v));
        const double m = Dot(u, c);
        double r = 0;
        for (int i = 0; i < 3; ++i) r += b.extent[i] * std::fabs(Dot(u, A[i]));
        depth = std::min(depth, std::min(hi - (m - r), (m + r) - lo));
    }
    return depth;
}

TEST(BoxSweepRandom, ReportedTimesAreFirstContacts) {
    std::mt19937 rng(3011);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto vec = [&](float s) { return Vector3{u(rng) * s, u(rng) * s, u(rng) * s}; };
    int contacts = 0, checked = 0;
    for (int i = 0; i < 2000; ++i) {
        const Vector3 p0 = vec(2), p1 = vec(2), p2 = vec(2);
        Vector3 axis = vec(1);
        if (mth::MTH_SqrNorm(axis) < 1e-4f) continue;
        axis = axis * (1.0f / mth::MTH_Norm(axis));
        MTH_OrientedBox box = Box(vec(4), Turn(axis, u(rng) * 3.1f), 0.0f);
        for (float& e : box.extent) e = 0.2f + 0.4f * (u(rng) + 1.0f);
        const Vector3 motion = box.centre * -2.0f + vec(1);  // towards the triangle, past it
        const D3 tri[3] = {Of(p0), Of(p1), Of(p2)};
        if (Depth(tri, box, Of(motion), 0) > -1e-4) continue;  // apart at the start only
        ++checked;
        float t = -1;
        uint32_t count = 0;
        Vector3 points[MTH_ClipPoints];
        const bool hit =
            MTH_SweepBoxTriangle(MTH_TriangleFromPoints(p0, p1, p2), {}, box, motion, t, 1.0f, count, points);
        // The reference: the first sampled overlap, refined by bisection.
        double first = -1;
        const int steps = 2000;
        for (int s = 1; s <= steps && first < 0; ++s)
            if (Depth(tri, box, Of(motion), double(s) / steps) > 0) {
                double lo = double(s - 1) / steps, hi = double(s) / steps;
                for (int k = 0; k < 50; ++k) {
                    const double mid = (lo + hi) / 2;
                    (Depth(tri, box, Of(motion), mid) > 0 ? hi : lo) = mid;
                }
                first = hi;
            }
        if (first >= 0) {
            ASSERT_TRUE(hit) << "case " << i << ": they meet at " << first;
            EXPECT_NEAR(t, first, 2e-3) << "case " << i;
            EXPECT_LE(count, 7u);
            ++contacts;
        } else if (hit) {
            // Only a graze the sampling steps over: the depth there is nil.
            EXPECT_GT(Depth(tri, box, Of(motion), t), -1e-3) << "case " << i << " reports " << t;
        }
    }
    EXPECT_GT(checked, 700);
    EXPECT_GT(contacts, 150) << "the random cases meet often enough to test";
}

}  // namespace
