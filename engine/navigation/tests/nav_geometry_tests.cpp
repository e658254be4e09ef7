// The exact centimetre tests: crossing, crossing point and corner side, by
// table and against an independent exact reference on random and
// near-degenerate input, out to 20 km.

#include <gtest/gtest.h>

#include <random>

#include "navigation/NavGeometry.h"
#include "navigation/NavLayerBuild.h"

namespace {

// Coordinates are whole centimetres; z stays 0 because these tests compare x and y only.
NavPoint P(int32_t x, int32_t y) { return NavPoint{x, y, 0.0f}; }

TEST(NavGeometry, SegmentsCrossTable) {
    struct Row {
        const char* what;
        NavPoint p, q, r, s;
        uint32_t options;
        int32_t expected;
    };
    // A shared point counts as a crossing unless NAV_RejectAtS is set and the point is S; R is
    // still accepted then. Parallel and collinear pairs give 0 even where they overlap.
    const Row rows[] = {
        {"plain X", P(0, 0), P(10, 10), P(0, 10), P(10, 0), 0, 1},
        {"touch at an end point", P(0, 0), P(10, 0), P(5, 0), P(5, 5), 0, 1},
        {"touch exactly at S, rejected", P(0, 0), P(10, 0), P(5, 5), P(5, 0), NAV_RejectAtS, 0},
        {"touch at R with the option", P(0, 0), P(10, 0), P(5, 0), P(5, 5), NAV_RejectAtS, 1},
        {"collinear overlapping", P(0, 0), P(10, 0), P(5, 0), P(15, 0), 0, 0},
        {"parallel", P(0, 0), P(10, 0), P(0, 1), P(10, 1), 0, 0},
        {"boxes apart", P(0, 0), P(1, 1), P(5, 5), P(6, 4), 0, 0},
        {"lines cross beyond Q", P(0, 0), P(4, 0), P(5, -1), P(5, 1), 0, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(NAV_SegmentsCross(r.p, r.q, r.r, r.s, r.options), r.expected) << r.what;
}

TEST(NavGeometry, CrossingPointRoundsHalfAwayFromZero) {
    NavPoint x;
    // RS climbs from y = -1 to y = 1 while x goes from 1 to 2, so it meets y = 0 at x = 1.5.
    ASSERT_EQ(NAV_SegmentIntersection(P(0, 0), P(3, 0), P(1, -1), P(2, 1), &x), 1);
    EXPECT_EQ(x.x, 2);  // exactly 1.5
    EXPECT_EQ(x.y, 0);
    // The mirrored case tells the rounding modes apart: adding a half and flooring would give -1
    // here, not -2.
    ASSERT_EQ(NAV_SegmentIntersection(P(0, 0), P(-3, 0), P(-1, -1), P(-2, 1), &x), 1);
    EXPECT_EQ(x.x, -2);  // exactly -1.5
    // With no crossing the output point must keep its old value.
    NavPoint untouched{7, 7, 7};
    EXPECT_EQ(NAV_SegmentIntersection(P(0, 0), P(1, 0), P(0, 1), P(1, 1), &untouched), 0);
    EXPECT_EQ(untouched.x, 7);
}

TEST(NavGeometry, CornerSideTable) {
    // A corner at the origin of an outline coming from (-10, 0) and going
    // on to (0, -10): the blocked area lies right of each edge.
    const NavPoint prev = P(-10, 0), k = P(0, 0), next = P(0, -10);
    struct Row {
        NavPoint x;
        int32_t expected;
    };
    // For (-5, 5) the cross with the incoming edge is 50 and with the outgoing edge -50, which is
    // side 1; (5, -5) swaps the signs and is side 2. A zero cross goes with the other one's side:
    // (0, 5) gives 50 and 0, still side 1.
    const Row rows[] = {
        {P(-5, -5), 0},  // in the blocked quadrant
        {P(5, 5), 0},    // behind the corner, both crosses positive
        {P(-5, 5), 1},   {P(0, 5), 1},  {P(-5, 0), 1},
        {P(5, -5), 2},   {P(5, 0), 2},  {P(0, -5), 2},
    };
    for (const Row& r : rows) EXPECT_EQ(NAV_CornerSideAt(prev, k, next, r.x), r.expected) << r.x.x << "," << r.x.y;
}

// Independent exact reference: orientation signs in 128-bit arithmetic.
int Orientation(const NavPoint& a, const NavPoint& b, const NavPoint& c) {
    // Each difference is widened before subtracting, so neither it nor the product can overflow.
    const __int128 v = (__int128(b.x) - a.x) * (__int128(c.y) - a.y) - (__int128(b.y) - a.y) * (__int128(c.x) - a.x);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}
int32_t ReferenceCross(const NavPoint& p, const NavPoint& q, const NavPoint& r, const NavPoint& s) {
    const __int128 den = (__int128(q.y) - p.y) * (__int128(r.x) - s.x) - (__int128(r.y) - s.y) * (__int128(q.x) - p.x);
    // This must come before the orientation test: for collinear segments all four orientations are
    // 0 and the products below would pass as a crossing.
    if (den == 0) return 0;
    return Orientation(p, q, r) * Orientation(p, q, s) <= 0 && Orientation(r, s, p) * Orientation(r, s, q) <= 0;
}
// The crossing's x rounded half away from zero, from the exact rational.
int64_t ReferenceX(const NavPoint& p, const NavPoint& q, const NavPoint& r, const NavPoint& s) {
    // d2 runs from s to r, against the segment's direction; den and num below both rely on that
    // sign.
    const __int128 d1x = __int128(q.x) - p.x, d1y = __int128(q.y) - p.y, d2x = __int128(r.x) - s.x,
                   d2y = __int128(r.y) - s.y;
    __int128 den = d1y * d2x - d2y * d1x;
    // num / den is the offset from p.x. For (0,0)-(3,0) and (1,-1)-(2,1), den is 6 and num is 9,
    // so the offset is 1.5 and rounds to 2.
    __int128 num = ((__int128(p.x) - r.x) * d2y - (__int128(p.y) - r.y) * d2x) * d1x;
    // With den positive the sign lives in num alone, so the magnitude can be rounded up at a half
    // and the sign put back after.
    if (den < 0) den = -den, num = -num;
    const __int128 mag = num < 0 ? -num : num;
    __int128 q0 = mag / den;
    if ((mag % den) * 2 >= den) ++q0;
    return int64_t(p.x + (num < 0 ? -q0 : q0));
}

TEST(NavGeometry, PredicatesMatchExactArithmeticOutTo20Km) {
    // The fixed seed repeats the same segments on every run.
    std::mt19937 rng(47);
    struct Scale {
        int32_t range;
        bool snap;  // near-degenerate: points on a coarse lattice, many collinear
    };
    for (const Scale sc : {Scale{1000, false}, Scale{20, true}, Scale{2000000, false}, Scale{2000000, true}}) {
        std::uniform_int_distribution<int32_t> d(-sc.range, sc.range);
        auto pt = [&] {
            NavPoint n{d(rng), d(rng), 0.0f};
            // The remainder keeps its sign, so -7 becomes -5. At range 20 only 9 values are left
            // per axis, which makes touching, collinear and zero-length segments frequent.
            if (sc.snap) n.x -= n.x % 5, n.y -= n.y % 5;
            return n;
        };
        for (int i = 0; i < 20000; ++i) {
            const NavPoint p = pt(), q = pt(), r = pt(), s = pt();
            const int32_t got = NAV_SegmentsCross(p, q, r, s, 0);
            ASSERT_EQ(got, ReferenceCross(p, q, r, s)) << sc.range;
            NavPoint x;
            if (got && NAV_SegmentIntersection(p, q, r, s, &x)) {
                ASSERT_EQ(x.x, ReferenceX(p, q, r, s)) << sc.range;
            }
        }
    }
}

TEST(NavGeometry, CrossingPointBeyondEightKilometresStaysExact) {
    // a * d1x leaves 64 bits here.
    NavPoint x;
    // p.x equals r.x, so the bracket in ReferenceX is about -1.6e13; times d1x = 4000000 that is
    // about -6.4e19, past the 9.2e18 a signed 64-bit value holds.
    const NavPoint p = P(-2000000, -1999999), q = P(2000000, 1999993), r = P(-2000000, 1999997), s = P(1999999, -2000000);
    ASSERT_EQ(NAV_SegmentIntersection(p, q, r, s, &x), 1);
    EXPECT_EQ(x.x, ReferenceX(p, q, r, s));
}

TEST(NavGeometry, EdgeCrossingRules) {
    NavWall w;
    w.points = {P(0, 0), P(100, 0), P(100, -100)};  // edge 0 runs along +x, blocked side below
    struct Row {
        const char* what;
        NavPoint s, e;
        uint32_t options;
        int32_t expected;
    };
    // The edge line itself is treated unevenly: a segment ending on it counts, one starting on it
    // and going out does not.
    const Row rows[] = {
        {"enters from the walkable side", P(50, 50), P(50, -50), 0, 1},
        {"leaves the wall", P(50, -50), P(50, 50), 0, 1},
        {"leaving is free when only entering counts", P(50, -50), P(50, 50), NAV_SegOnlyEntering, 0},
        {"along the edge", P(-10, 0), P(110, 0), 0, 0},
        {"starts on the edge going out (d > 0)", P(50, 0), P(50, 50), 0, 0},
        {"ends on the edge, not at the end", P(50, 50), P(50, 0), NAV_SegNotAtEnd, 0},
        {"ends on the edge", P(50, 50), P(50, 0), 0, 1},
    };
    for (const Row& r : rows) EXPECT_EQ(NAV_EdgeCrossing(r.s, r.e, w, 0, r.options), r.expected) << r.what;
}

TEST(NavGeometry, OctagonComesFromTheSineTable) {
    NavPoint o[8];
    NAV_Octagon(0.5f, o);
    EXPECT_EQ(o[0].x, 50);
    EXPECT_EQ(o[0].y, 0);
    EXPECT_EQ(o[2].x, 0);
    EXPECT_EQ(o[2].y, -50);  // y is negated: the octagon runs clockwise
    // 50 cm times cos 45° is 35.36, stored as 35.
    EXPECT_EQ(o[1].x, 35);
    EXPECT_EQ(o[1].y, -35);
}

}  // namespace
