// Sound-area transitions against positions worked out by hand: the inside
// tests and the progressions of rungs, portals, corridors and tubes, with
// the places they give the two sounds.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "sound/data/AreaTransitions.h"

namespace {

using mth::Vector3;
using snd::SoundAreaTransition;

// Builds a transition whose box runs from -30 to 30 in x and y but only from -5 to 5 in z, so a
// case at z = -6 falls outside by height alone. Angles left out are zero. The flags and the edge
// tree stay at their defaults; border tests that ask whether a point is inside attach a tree
// themselves.
SoundAreaTransition Shape(uint32_t type, std::vector<Vector3> points, std::array<float, 4> widths,
                          std::array<float, 4> angles = {}) {
    SoundAreaTransition t;
    t.type = type;
    t.points = std::move(points);
    t.widths = widths;
    t.angles = angles;
    t.boxMin = {-30, -30, -5};
    t.boxMax = {30, 30, 5};
    return t;
}

// One listener position and what it should give. An empty a or b is an expectation too: the
// progression must then give no place for that sound. The r value is compared even where inside is
// false.
struct Case {
    const char* what;
    Vector3 at;
    bool inside;
    float r;
    std::optional<Vector3> a, b;
};

// Presence is asserted before the distances, so the places are dereferenced only when both sides
// have one. A failed ASSERT returns from this helper alone, and the caller's loop goes on with its
// next case; the label tells which one failed.
void Check(const SoundAreaTransition& t, const Case& c) {
    EXPECT_EQ(snd::SND_InsideTransition(t, c.at), c.inside) << c.what;
    const snd::TransitionProgress p = snd::SND_TransitionProgress(t, c.at);
    EXPECT_NEAR(p.r, c.r, 1e-5) << c.what;
    ASSERT_EQ(p.positionA.has_value(), c.a.has_value()) << c.what;
    ASSERT_EQ(p.positionB.has_value(), c.b.has_value()) << c.what;
    if (c.a) {
        EXPECT_NEAR(mth::MTH_Distance(*p.positionA, *c.a), 0.0f, 1e-5f) << c.what;
    }
    if (c.b) {
        EXPECT_NEAR(mth::MTH_Distance(*p.positionB, *c.b), 0.0f, 1e-5f) << c.what;
    }
}

// The slab 0 <= x <= 4 between the edges x = 0 and x = 4, bands of width
// 2 outside them and quarter circles at the corners.
TEST(Transitions, APortalsCoreBandsCornersAndTheRest) {
    const float q = float(M_PI / 2);
    const SoundAreaTransition t =
        Shape(SoundAreaTransition::kPortal, {{0, 0, 0}, {0, 10, 0}, {4, 0, 0}, {4, 10, 0}}, {2, 2, 2, 2}, {q, q, q, q});
    // The corner listeners stand sqrt(2) from their vertex in a quarter circle of radius 2, a
    // fraction of about 0.707. That gives 0.5 * (1 - 0.707) = 0.146 on the first side and 0.5 * (1
    // + 0.707) = 0.854 on the second.
    const float corner = float((1 - std::sqrt(2.0) / 2) * 0.5), far = float((std::sqrt(2.0) / 2 + 1) * 0.5);
    // The core holds r at 0.5 and the bands carry it to 0 or 1: one unit out of a width of 2 gives
    // 0.5 * (1 - 1/2) = 0.25 on the first side and 0.75 on the second. In a band only the sound
    // across the opening gets a place, the nearest point of the edge. Below the box r is still
    // 0.5, since height decides only the inside test.
    const Case cases[] = {
        {"core", {2, 5, 0}, true, 0.5f, {}, {}},
        {"band 1, half way out", {-1, 5, 0}, true, 0.25f, {}, Vector3{0, 5, 0}},
        {"band 1, outer border", {-2, 5, 0}, true, 0.0f, {}, Vector3{0, 5, 0}},
        {"band 2, half way out", {5, 2, 0}, true, 0.75f, Vector3{4, 2, 0}, {}},
        {"band 2, outer border", {6, 5, 0}, true, 1.0f, Vector3{4, 5, 0}, {}},
        {"corner P0", {-1, -1, 0}, true, corner, {}, Vector3{0, 0, 0}},
        {"corner P1", {-1, 11, 0}, true, corner, {}, Vector3{0, 10, 0}},
        {"corner P2", {5, -1, 0}, true, far, Vector3{4, 0, 0}, {}},
        {"beyond, on B's side", {15, 15, 0}, false, 1.0f, {}, {}},
        {"beyond, on A's side", {-8, -8, 0}, false, 0.0f, {}, {}},
        {"heights do not count", {2, 5, 4}, true, 0.5f, {}, {}},
        {"below the box", {2, 5, -6}, false, 0.5f, {}, {}},
    };
    for (const Case& c : cases) Check(t, c);
}

TEST(Transitions, ACorridorsDoorwaysWeighTheirDistanceAndAngle) {
    // The points go round the opening here, (4, 10) before (4, 0), whereas the portal lists both
    // of its edges in the same direction. The widths are pairs of an inner and an outer distance,
    // one pair for each doorway.
    const SoundAreaTransition t = Shape(SoundAreaTransition::kCorridor,
                                        {{0, 0, 0}, {0, 10, 0}, {4, 10, 0}, {4, 0, 0}}, {3, 6, 3, 6}, {1, 1, 1, 1});
    // Half a unit from a doorway is within the inner distance of 3, so the weight is full and r
    // stays at 0.5. Twenty units out is past the outer distance of 6, where the weight is gone and
    // r reaches 0 or 1. The doorway's place is given even there, outside the transition.
    const Case cases[] = {
        {"core", {2, 5, 0}, true, 0.5f, {}, {}},
        {"at the first doorway, full weight", {-0.5f, 5, 0}, true, 0.5f, {}, Vector3{0, 5, 0}},
        {"far out on the first side", {-20, 5, 0}, false, 0.0f, {}, Vector3{0, 5, 0}},
        {"at the second doorway", {4.5f, 5, 0}, true, 0.5f, Vector3{4, 5, 0}, {}},
        {"far out on the second side", {20, 5, 0}, false, 1.0f, Vector3{4, 5, 0}, {}},
    };
    for (const Case& c : cases) Check(t, c);
    // Between the distances the weight falls linearly: D = 4.5 of 3..6,
    // straight ahead (k = 0): c1 = 0.5, c2 = 1.
    EXPECT_NEAR(snd::SND_SegmentWeight({-4.5f, 5, 0}, {0, 0, 0}, {0, 10, 0}, 3, 6, 1, 1), 0.5f, 1e-5f);
}

TEST(Transitions, ATubeProgressesAlongItsAxisByItsRadialWeight) {
    // The first two points are the ends of the axis and the first width is the outer radius, the
    // second the inner one. With both at 2 there is no falling zone between them.
    SoundAreaTransition t = Shape(SoundAreaTransition::kTube, {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {10, 5, 0}}, {2, 2});
    // The first case is 2.5 along an axis of 10, hence 0.25. The very start of the axis already
    // counts as outside. Both sounds keep their places at the axis ends in all cases, and 2.5 from
    // the axis r is still 0.5 although the point is outside.
    const Case cases[] = {
        {"a quarter along", {2.5f, 1, 0}, true, 0.25f, Vector3{0, 0, 0}, Vector3{10, 0, 0}},
        {"at the axis start", {0, 0, 0}, false, 0.0f, Vector3{0, 0, 0}, Vector3{10, 0, 0}},
        {"outside the radius", {5, 2.5f, 0}, false, 0.5f, Vector3{0, 0, 0}, Vector3{10, 0, 0}},
    };
    for (const Case& c : cases) Check(t, c);
    // Between the inner (2) and outer (4) radius the weight falls.
    t.widths = {4, 2};
    // The listener is 3 from the axis, so the weight is (4 - 3) / (4 - 2) = 0.5. Half way along
    // the axis this makes r = 0.5 * 0.5 = 0.25 in the check that follows.
    EXPECT_NEAR(snd::SND_TubeRadialWeight(t, {5, 3, 0}), 0.5f, 1e-6f);
    Check(t, {"half weight", {5, 3, 0}, true, 0.25f, Vector3{0, 0, 0}, Vector3{10, 0, 0}});
    t.SetProgressionScale(2.0f);
    EXPECT_EQ(t.progressionScale, 1.0f) << "clamped";
    // The scale multiplies the weighted progression: 0.25 * 0.5 = 0.125.
    t.SetProgressionScale(0.5f);
    EXPECT_NEAR(snd::SND_TransitionProgress(t, {5, 3, 0}).r, 0.125f, 1e-6f);
}

TEST(Transitions, RungsCrossBetweenTheNearestRungAndTheNextAlike) {
    // With a single rung r is the listener's projection onto it, 3 / 10 = 0.3; the 5 units of
    // sideways offset do not count. Past the right end r is held at 1 and the point is outside.
    const SoundAreaTransition one = Shape(SoundAreaTransition::kRungs, {{0, 0, 0}, {10, 0, 0}}, {});
    Check(one, {"between the ends", {3, 5, 0}, true, 0.3f, {}, {}});
    Check(one, {"past R", {12, 0, 0}, false, 1.0f, {}, {}});
    // Rung 1 is nearer the listener's midpoint order; the cross-section
    // at 0.32 of the way between the midpoints runs from (0, 3.2) to (13.2, 3.2).
    const SoundAreaTransition two =
        Shape(SoundAreaTransition::kRungs, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {20, 10, 0}}, {});
    // The midpoints are (5, 0) and (10, 10), so the way between them is (5, 10) and the listener
    // projects to 4 * 10 / 125 = 0.32 of it. The cross-section there runs along x from 0, which
    // leaves 5 / 13.2, about 0.379.
    Check(two, {"two rungs", {5, 4, 0}, true, 5.0f / 13.2f, {}, {}});
}

// A square's border, anticlockwise: inside the square is on the edges'
// left (towards B), outside on their right; half-widths 1 inner, 3 outer.
TEST(Transitions, ABorderBandsItsEdgesAndRoundsItsCorners) {
    SoundAreaTransition t =
        Shape(SoundAreaTransition::kBorder, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {1, 3, 1, 3});
    t.edgeTree = std::make_unique<snd::BorderNode>();
    // The edges hang on a child rather than the root, so finding them means descending the tree.
    // The child's box has to hold the listeners whose bands are tested.
    t.edgeTree->children[0] = std::make_unique<snd::BorderNode>();
    t.edgeTree->children[0]->boxMin = {-5, -5, -1};
    t.edgeTree->children[0]->boxMax = {15, 15, 1};
    t.edgeTree->children[0]->edges = {0, 1, 2, 3};
    // Here q is the distance from (-1, -1) to the corner, not a quarter turn. Falling from 0.5 at
    // 1 to 0 at 3 gives (3 - 1.414) / 4, about 0.396; d puts the sound's place on the circle of
    // radius 1 round the corner.
    const float q = std::sqrt(2.0f), d = 1 / std::sqrt(2.0f);
    // Two units inside an edge is half way from 1 to 3, so r is 0.5 + 0.25 = 0.75, and the place
    // lies on the inner half-width. The middle is 5 from all four edges, beyond the bands: it is
    // outside and r is 0, even though it lies on B's side.
    const Case cases[] = {
        {"inside the band, between its half-widths", {5, 2, 0}, true, 0.75f, Vector3{5, 1, 0}, {}},
        {"outside, between them", {5, -2, 0}, true, 0.25f, {}, Vector3{5, -1, 0}},
        {"within the inner half-width", {5, -0.5f, 0}, true, 0.5f, {}, {}},
        {"round the corner", {-1, -1, 0}, true, (3 - q) / 4, {}, Vector3{-d, -d, 0}},
        {"the square's middle", {5, 5, 0}, false, 0.0f, {}, {}},
    };
    for (const Case& c : cases) Check(t, c);
    const SoundAreaTransition two = Shape(SoundAreaTransition::kBorder, {{0, 0, 0}, {1, 0, 0}}, {1, 3, 1, 3});
    EXPECT_FALSE(snd::SND_InsideTransition(two, {0.5f, 0, 0})) << "two vertices make no border";
}

// Directional transitions: the angle from the listener's sight to the
// way across, anticlockwise positive.
TEST(Transitions, DirectionalShapesGiveTheAngleFromTheSightToTheWayAcross) {
    const float q = float(M_PI / 2);
    SoundAreaTransition portal =
        Shape(SoundAreaTransition::kPortal, {{0, 0, 0}, {0, 10, 0}, {4, 0, 0}, {4, 10, 0}}, {2, 2, 2, 2}, {q, q, q, q});
    EXPECT_FALSE(snd::SND_TransitionProgress(portal, {2, 5, 0}).angle.has_value()) << "not directional";
    // This flag makes the progression report an angle; without it the optional stays empty.
    portal.flags = 1;
    struct Case {
        Vector3 at, sight;
        float angle;
    };
    // From the core the way across is +x, which lies 90 degrees clockwise of a sight along +y.
    // From (-1, 12) the way is (1, -2), and against a sight along -y that is atan(1 / 2) = 26.565
    // degrees.
    for (const Case c : {Case{{2, 5, 0}, {0, 1, 0}, -90}, Case{{2, 5, 0}, {1, 0, 0}, 0}, Case{{-1, 5, 0}, {-1, 0, 0}, 180},
                         Case{{-1, 12, 0}, {0, -1, 0}, 26.565052f}}) {
        const auto p = snd::SND_TransitionProgress(portal, c.at, c.sight);
        ASSERT_TRUE(p.angle.has_value());
        // Magnitudes are compared because 180 and -180 are the same direction. The signed checks
        // below cover the sense of rotation.
        EXPECT_NEAR(std::fabs(*p.angle), std::fabs(c.angle), 1e-3) << c.at.x << "," << c.at.y;
    }
    // Past the edge's end the way leads to it: from (-1, 12) towards (0, 10).
    EXPECT_NEAR(snd::SND_PortalAngle({0, 0, 0}, {0, 10, 0}, {4, 0, 0}, {4, 10, 0}, 0.25f, {-1, 12, 0}, {1, 0, 0}),
                -63.434948f, 1e-3);
    SoundAreaTransition border =
        Shape(SoundAreaTransition::kBorder, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {1, 3, 1, 3});
    border.flags = 1;
    border.edgeTree = std::make_unique<snd::BorderNode>();
    // This time the edges sit on the root itself, which must work without any children.
    border.edgeTree->edges = {0, 1, 2, 3};
    ASSERT_TRUE(snd::SND_InsideTransition(border, {5, 2, 0}));
    EXPECT_NEAR(*snd::SND_TransitionProgress(border, {5, 2, 0}, {1, 0, 0}).angle, 90.0f, 1e-3) << "to the left normal";
}

TEST(Transitions, QuadAndSectorTests) {
    EXPECT_TRUE(snd::SND_PointInQuad2D({1, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}));
    EXPECT_TRUE(snd::SND_PointInQuad2D({1, 1, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}, {0, 0, 0})) << "either winding";
    EXPECT_FALSE(snd::SND_PointInQuad2D({3, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}));
    const float q = float(M_PI / 2);
    // The sweep is signed and starts from the given direction: a positive angle opens
    // anticlockwise, a negative one clockwise. The point (1, 1) is at 45 degrees and 1.41 from the
    // centre, within the radius of 2; (2, 2) has the same bearing but is 2.83 away.
    EXPECT_TRUE(snd::SND_PointInSector2D({1, 1, 0}, {0, 0, 0}, {1, 0, 0}, 2, q));
    EXPECT_FALSE(snd::SND_PointInSector2D({1, -1, 0}, {0, 0, 0}, {1, 0, 0}, 2, q)) << "the other way";
    EXPECT_TRUE(snd::SND_PointInSector2D({1, -1, 0}, {0, 0, 0}, {1, 0, 0}, 2, -q));
    EXPECT_FALSE(snd::SND_PointInSector2D({2, 2, 0}, {0, 0, 0}, {1, 0, 0}, 2, q)) << "beyond the radius";
}

}  // namespace

// The side points lie outside each opening, on the side whose region the
// progression fades towards: side 0 where r goes to 0, side 1 where it
// goes to 1.
TEST(Transitions, SidePointsLieBeyondEachOpening) {
    // Along the diagonal, (d, d) is exactly 3 from the first corner, the border's outer
    // half-width.
    const float q = float(M_PI / 2), d = 3 / std::sqrt(2.0f);
    struct Row {
        const char* what;
        SoundAreaTransition t;
        bool ok;
        Vector3 side0, side1;
    };
    // The corridor's doorway middles (0, 5) and (4, 5) move out by 6, to x = -6 and x = 10. The
    // border row has no edge tree, so its side points must come from the points and widths alone.
    // The second rung has no influence on the last valid row.
    Row rows[] = {
        {"portal: half the widths out of each edge",
         Shape(SoundAreaTransition::kPortal, {{0, 0, 0}, {0, 10, 0}, {4, 0, 0}, {4, 10, 0}}, {2, 2, 2, 2}, {q, q, q, q}),
         true, {-2, 5, 0}, {6, 5, 0}},
        {"corridor: the outer distances out of each doorway",
         Shape(SoundAreaTransition::kCorridor, {{0, 0, 0}, {0, 10, 0}, {4, 10, 0}, {4, 0, 0}}, {3, 6, 3, 6}), true,
         {-6, 5, 0}, {10, 5, 0}},
        {"border: across the first corner by the outer width",
         Shape(SoundAreaTransition::kBorder, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {1, 3, 1, 3}), true,
         {-d, -d, 0}, {d, d, 0}},
        {"tube: its two side points",
         Shape(SoundAreaTransition::kTube, {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {10, 5, 0}}, {2, 2}), true,
         {0, 5, 0}, {10, 5, 0}},
        {"rungs: the first rung's ends",
         Shape(SoundAreaTransition::kRungs, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {20, 10, 0}}, {}), true, {0, 0, 0},
         {10, 0, 0}},
        {"a portal short of its points", Shape(SoundAreaTransition::kPortal, {{0, 0, 0}, {0, 10, 0}}, {}), false, {},
         {}},
        {"no points", Shape(SoundAreaTransition::kRungs, {}, {}), false, {}, {}},
        {"an unknown type", Shape(1, {{0, 0, 0}, {1, 0, 0}}, {}), false, {}, {}},
    };
    for (const Row& r : rows) {
        Vector3 s0{}, s1{};
        ASSERT_EQ(snd::SND_TransitionSidePoints(r.t, &s0, &s1), r.ok) << r.what;
        // A refused transition promises nothing about the two outputs, so they are not compared.
        if (!r.ok) continue;
        EXPECT_NEAR(mth::MTH_Distance(s0, r.side0), 0.0f, 1e-4f) << r.what;
        EXPECT_NEAR(mth::MTH_Distance(s1, r.side1), 0.0f, 1e-4f) << r.what;
    }
    // Each side point lies on the side its progression heads for.
    const SoundAreaTransition& portal = rows[0].t;
    // Both points are on the outer borders of the portal's bands, where 0.5 * (1 - 2/2) gives 0
    // and 0.5 * (1 + 2/2) gives 1.
    EXPECT_NEAR(snd::SND_TransitionProgress(portal, rows[0].side0).r, 0.0f, 1e-5f);
    EXPECT_NEAR(snd::SND_TransitionProgress(portal, rows[0].side1).r, 1.0f, 1e-5f);
}
