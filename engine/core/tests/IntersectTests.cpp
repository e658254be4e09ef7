// The segment-box slab test, the triangle-box test and the ray-triangle test.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>

#include "core/math/VectorOps.h"

namespace {

using mth::Vector3;

// Boundaries count as meeting. From x = -1 a length of 1 just touches the face at x = 0, while
// 0.99 falls short. The diagonal past a corner leaves the box's y range after about 0.71 but
// enters its x range after about 1.41, so the two intervals never overlap.
TEST(Intersect, SegmentAgainstBox) {
    const Vector3 lo{0, 0, 0}, hi{1, 1, 1};
    struct Case {
        const char* name;
        Vector3 start, dir;
        float length;
        bool meets;
    };
    const Case cases[] = {
        {"through", {-1, 0.5f, 0.5f}, {1, 0, 0}, 3, true},
        {"stops short", {-1, 0.5f, 0.5f}, {1, 0, 0}, 0.99f, false},
        {"ends on the face", {-1, 0.5f, 0.5f}, {1, 0, 0}, 1, true},
        {"starts inside", {0.5f, 0.5f, 0.5f}, {0, 0, 1}, 0.1f, true},
        {"points away", {-1, 0.5f, 0.5f}, {-1, 0, 0}, 3, false},
        {"parallel outside", {-1, 2, 0.5f}, {1, 0, 0}, 3, false},
        {"parallel on a face", {-1, 1, 0.5f}, {1, 0, 0}, 3, true},
        {"diagonal past a corner", {-1, 0.5f, 0}, {0.7071f, 0.7071f, 0}, 10, false},
        {"diagonal through", {-0.5f, 0, 0.5f}, {0.7071f, 0.7071f, 0}, 10, true},
    };
    for (const Case& c : cases) EXPECT_EQ(mth::MTH_SegmentIntersectsBox(c.start, c.dir, lo, hi, c.length), c.meets) << c.name;
}

// The separating-axis test with every axis built as a vector: the triangle-box
// test must answer as it does.
bool CrossedAxesTest(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& lo, const Vector3& hi) {
    auto mn = [](float x, float y) { return std::fmin(x, y); };
    auto mx = [](float x, float y) { return std::fmax(x, y); };
    // Moving the corners relative to the centre makes the box symmetric, so its reach along an
    // axis is one radius. The box from (-1, -0.5, -2) to (1, 1.5, 0.5) has centre (0, 0.5, -0.75)
    // and half size (1, 1, 1.25).
    const Vector3 centre = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
    const Vector3 v[3] = {a - centre, b - centre, c - centre};
    auto separates = [&](const Vector3& axis) {
        const float p0 = mth::MTH_Dot(v[0], axis), p1 = mth::MTH_Dot(v[1], axis), p2 = mth::MTH_Dot(v[2], axis);
        const float r = h.x * std::fabs(axis.x) + h.y * std::fabs(axis.y) + h.z * std::fabs(axis.z);
        // Strict comparisons make touching count as a hit. They also make a zero axis harmless: an
        // edge parallel to a box axis gives 0 > 0, which separates nothing. fmin and fmax pass
        // over a NaN when the other operand is a number, and if all three projections are NaN both
        // comparisons are false.
        return mn(p0, mn(p1, p2)) > r || mx(p0, mx(p1, p2)) < -r;
    };
    for (int i = 0; i < 3; ++i)
        if (mn(v[0][i], mn(v[1][i], v[2][i])) > h[i] || mx(v[0][i], mx(v[1][i], v[2][i])) < -h[i]) return false;
    const Vector3 e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    if (separates(mth::MTH_Cross(e[0], e[1]))) return false;
    const Vector3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Vector3& edge : e)
        for (const Vector3& u : units)
            if (separates(mth::MTH_Cross(edge, u))) return false;
    return true;
}

TEST(Intersect, TriangleAgainstBoxAnswersAsTheVectorAxes) {
    std::mt19937 rng(7);
    // Small integers put corners on faces and edges exactly; the odd
    // infinity and NaN take the general path.
    std::uniform_int_distribution<int> small(-4, 4), pick(0, 199);
    std::uniform_real_distribution<float> any(-4.0f, 4.0f);
    // About one value in 200 is infinite and one in 200 is NaN. Odd picks give multiples of 0.5
    // from -2 to 2, the same grid the box faces lie on, so exact contact comes up often. The other
    // picks are arbitrary floats.
    auto value = [&] {
        const int k = pick(rng);
        if (k == 0) return std::numeric_limits<float>::infinity();
        if (k == 1) return std::numeric_limits<float>::quiet_NaN();
        return k % 2 ? float(small(rng)) * 0.5f : any(rng);
    };
    auto point = [&] { return Vector3{value(), value(), value()}; };
    int hits = 0, misses = 0;
    for (int i = 0; i < 200000; ++i) {
        const Vector3 a = point(), b = point(), c = point();
        const Vector3 lo{-1, -0.5f, -2}, hi{1, 1.5f, 0.5f};
        const bool expected = CrossedAxesTest(a, b, c, lo, hi);
        ASSERT_EQ(mth::MTH_TriangleIntersectsBox(a, b, c, lo, hi), expected) << i;
        (expected ? hits : misses) += 1;
    }
    // Guards the comparison itself: a run made almost wholly of hits or of misses would prove
    // little about agreement.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
}

// Eight lanes at once must answer as one triangle at a time, on boxes of
// no size, of infinite and NaN bounds too, and for every lane count.
TEST(Intersect, TrianglesInLanesAnswerAsOneAtATime) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> small(-4, 4), pick(0, 199), lanes(1, int(mth::MTH_BoxTestLanes));
    std::uniform_real_distribution<float> any(-4.0f, 4.0f);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    auto value = [&] {
        const int k = pick(rng);
        if (k == 0) return inf;
        if (k == 1) return -inf;
        if (k == 2) return nan;
        if (k == 3) return 3e38f;  // products overflow with finite corners
        return k % 2 ? float(small(rng)) * 0.5f : any(rng);
    };
    struct Box {
        Vector3 lo, hi;
    };
    // Besides two ordinary boxes, there is a single point, one flat in y, one unbounded along x,
    // and one with a NaN lower bound in z.
    const Box boxes[] = {{{-1, -0.5f, -2}, {1, 1.5f, 0.5f}}, {{0, 0, 0}, {0, 0, 0}}, {{-1, 0, 0}, {1, 0, 1}},
                         {{-inf, -1, -1}, {inf, 1, 1}},       {{-1, -1, nan}, {1, 1, 1}}, {{0.5f, 0.5f, 0.5f}, {2, 2, 2}}};
    int hits = 0, misses = 0;
    for (int round = 0; round < 30000; ++round) {
        const Box& box = boxes[round % std::size(boxes)];
        const uint32_t count = uint32_t(lanes(rng));
        // Indexed by corner, then axis, then lane, so the eight values of one coordinate lie side
        // by side. Lane l of the input answers in bit l of the result.
        float corner[3][3][mth::MTH_BoxTestLanes] = {};
        uint32_t expected = 0;
        for (uint32_t l = 0; l < count; ++l) {
            Vector3 p[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = {value(), value(), value()};
                for (int a = 0; a < 3; ++a) corner[k][a][l] = p[k][a];
            }
            if (mth::MTH_TriangleIntersectsBox(p[0], p[1], p[2], box.lo, box.hi)) expected |= 1u << l;
        }
        // Lanes past the count hold what must not be answered for.
        for (uint32_t l = count; l < mth::MTH_BoxTestLanes; ++l)
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a) corner[k][a][l] = 0.25f;
        // expected has no bits at or above count, so unused lanes must come back as 0. Their
        // filler triangle is the point (0.25, 0.25, 0.25), which lies inside the first box and
        // would set a bit if those lanes were answered.
        ASSERT_EQ(mth::MTH_TrianglesIntersectBox(corner, count, box.lo, box.hi), expected) << round;
        hits += __builtin_popcount(expected);
        misses += int(count) - __builtin_popcount(expected);
    }
    EXPECT_GT(hits, 5000);
    EXPECT_GT(misses, 5000);
}

// The triangle is hit from either side, and a ray through a corner counts. The point (0.6, 0.6)
// passes each coordinate's own limit and misses because their sum, 1.2, exceeds 1. The directions
// have unit length, so t is also the distance.
TEST(Intersect, RayAgainstTriangle) {
    const Vector3 p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0};
    struct Case {
        const char* name;
        Vector3 origin, dir;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {"from above", {0.25f, 0.25f, 2}, {0, 0, -1}, true, 2},
        {"from below", {0.25f, 0.25f, -3}, {0, 0, 1}, true, 3},
        {"behind the origin", {0.25f, 0.25f, 2}, {0, 0, 1}, false, 0},
        {"outside an edge", {0.6f, 0.6f, 2}, {0, 0, -1}, false, 0},
        {"u below 0", {-0.01f, 0.5f, 2}, {0, 0, -1}, false, 0},
        {"parallel", {0.25f, 0.25f, 0}, {1, 0, 0}, false, 0},
        {"on a corner", {0, 0, 1}, {0, 0, -1}, true, 1},
    };
    for (const Case& c : cases) {
        float t = -1;
        Vector3 at;
        ASSERT_EQ(mth::MTH_RayTriangleIntersect(c.origin, c.dir, p0, p1, p2, t, at), c.hit) << c.name;
        // On a miss t and at are not examined, so the table's 0 for t is just a filler there.
        if (!c.hit) continue;
        EXPECT_FLOAT_EQ(t, c.t) << c.name;
        EXPECT_FLOAT_EQ(at.z, 0.0f) << c.name;
        EXPECT_FLOAT_EQ(at.x, c.origin.x + c.dir.x * c.t) << c.name;
    }
}

}  // namespace
