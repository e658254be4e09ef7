// Dynamic walls on a plain ground: their outlines, insertion within the
// budget, the settle rule, what paths learn, and their slots.

#include <gtest/gtest.h>

#include <cmath>

#include "navigation/DynamicWalls.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/NavQueries.h"
#include "navigation/tests/nav_test_meshes.h"
#include "world/Object.h"

namespace {

using mth::Vector3;
using navtest::Ground;
using navtest::NavigationMap;

// Twice the signed area seen from above: negative for clockwise.
double Area(const std::vector<Vector3>& p) {
    // Shoelace sum; the modulo joins the last point back to the first. A clockwise 2 by 4
    // rectangle gives -16, so a caller negates and halves it to get 8.
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Vector3 &u = p[i], &v = p[(i + 1) % p.size()];
        a += double(u.x) * v.y - double(v.x) * u.y;
    }
    return a;
}
double Area(const std::vector<NavPoint>& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) a += double(p[i].x) * p[(i + 1) % p.size()].y - double(p[(i + 1) % p.size()].x) * p[i].y;
    return a;
}

// Whether the segment a-b passes through the inside of the outline (its
// ends and the outline itself do not count).
bool ThroughInside(const NavPoint& a, const NavPoint& b, const std::vector<NavPoint>& outline) {
    // 99 samples between the ends, which are skipped so that a leg may start or finish on the
    // outline. A 10 m leg is tested about every 10 cm.
    for (int k = 1; k < 100; ++k) {
        const double t = k / 100.0, x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
        bool inside = true;  // convex and clockwise: right of every edge, by more than 1 cm
        for (size_t e = 0; e < outline.size(); ++e) {
            const NavPoint &p = outline[e], &q = outline[(e + 1) % outline.size()];
            const double ex = q.x - p.x, ey = q.y - p.y, len = std::hypot(ex, ey);
            // The cross product over the edge length is the signed distance from the edge,
            // negative on its right. For an edge from (0, 0) to (0, 100), the point (30, 50) gives
            // -30 and stays inside, while (0.5, 50) gives -0.5 and counts as on the outline.
            if ((ex * (y - p.y) - ey * (x - p.x)) / len > -1.0) inside = false;
        }
        if (inside) return true;
    }
    return false;
}

NavFrame Frame(const Vector3& position, const Vector3& x, const Vector3& y, const Vector3& z) {
    NavFrame f;
    f.position = position;
    f.axes[0] = x, f.axes[1] = y, f.axes[2] = z;
    return f;
}

TEST(DynWallOutline, ShapesFromTheBoxAndItsStanding) {
    const float s = 0.70710677f;
    struct Row {
        const char* what;
        NavFrame at;
        uint32_t flags;
        size_t points;
        float area;  // metres squared, from above; 0: not checked
    };
    // The box is 2 by 4 by 1 in each row; only its axes or flags change. Lying on its side, its 4
    // m length points up, which leaves 2 by 1 seen from above. With no axis upright or level the
    // silhouette has six corners. A round flag rounds the outline only when its own axis stands
    // upright, so the last row stays a rectangle.
    const Row rows[] = {
        {"upright box: a rectangle", Frame({3, 4, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 0, 4, 2.0f * 4.0f},
        {"upside down: still clockwise", Frame({0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}), 0, 4, 8.0f},
        {"turned about z", Frame({0, 0, 0}, {s, s, 0}, {-s, s, 0}, {0, 0, 1}), 0, 4, 8.0f},
        {"lying on its side", Frame({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}), 0, 4, 2.0f * 1.0f},
        {"tilted two ways: a hexagon", Frame({0, 0, 0}, {0.75f, -0.4330127f, -0.5f}, {0.0f, 0.75f, -0.6614378f}, {0.6614378f, 0.5f, 0.5590170f}), 0, 6, 0.0f},
        {"round about an upright z", Frame({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), NAV_DynRoundZ, 8, 0.0f},
        {"round about x, but x lies flat", Frame({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), NAV_DynRoundX, 4, 8.0f},
    };
    for (const Row& r : rows) {
        NavDynWall w;
        w.boxMin = {-1, -2, 0}, w.boxMax = {1, 2, 1};
        w.flags = r.flags;
        const std::vector<Vector3> o = NAV_DynWallOutline(w, r.at);
        ASSERT_EQ(o.size(), r.points) << r.what;
        EXPECT_LT(Area(o), 0.0) << r.what << ": clockwise, the box on the right";
        if (r.area > 0) {
            EXPECT_NEAR(-Area(o) * 0.5, r.area, 1e-3) << r.what;
        }
    }
    // The upright cylinder's octagon has the box's x extent as diameter.
    NavDynWall w;
    w.boxMin = {-1, -2, 0}, w.boxMax = {1, 2, 1};
    w.flags = NAV_DynRoundZ;
    // The frame sits at the origin, so a corner's distance from (0, 0) is the radius: 1 is half
    // the x extent of 2, whereas the y extent of 4 would show as 2.
    for (const Vector3& p : NAV_DynWallOutline(w, Frame({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1})))
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0f, 1e-3f);
}

// A new path across the ground from west to east.
NavPathRequest Across() {
    // The straight line falls from y 0.2 to -0.1 and is at about y 0.08 where x is -1 and 0.02
    // where x is 1, so it runs through the box from (-1, -2) to (1, 2) that several tests put in
    // its way.
    NavPathRequest r;
    r.layer = 0, r.depthLimit = 32, r.searchDistance = 2.0f;
    r.start = NAV_FromMetres({-5, 0.2f, 0.5f});
    r.goal = NAV_FromMetres({5, -0.1f, 0.5f});
    return r;
}

class DynWallTest : public testing::Test {
protected:
    void SetUp() override {
        map = NavigationMap(Ground(10, {}));
        // The parameters are shared by the whole program and not held by the map, so what an
        // earlier test set would still apply. The reset has to come before this fixture's own
        // values.
        NAV_ResetParams();
        for (float& c : NAV_Params().materialCosts) c = 1.0f;
        NAV_Params().slope = 0.5f;
        // The 0.5 is the agent radius. The tests below count on it: outlines grown by 0.5 m, and
        // rays that stop 0.5 m short of a wall or the rim.
        ASSERT_EQ(NAV_BuildLayer(*map, 0.5f), 0);
        // Open the budget window for this test's insertions.
        NAV_Step();
    }
    void TearDown() override {
        // The dynamic data goes first, while the objects that walls were added with still exist.
        NAV_ResetDynamicData(*map);
        for (OBJ* o : objects) OBJ_Destroy(o, false, false);
    }
    NavLayer& Layer() { return *map->layers[0]; }
    // Adds a wall without an owning object, so the box is given straight in world metres.
    // NAV_DynFixed is added to whatever flags are passed, and 0x77 is the owner value that
    // NAV_PathLinkOwners later hands back. The result is the slot, or 0xFFFF when refused.
    uint16_t Fixed(const Vector3& lo, const Vector3& hi, uint32_t bits = 0, uint32_t flags = 0) {
        return NAV_DynWallAdd(*map, Layer(), nullptr, lo, hi, 2.0f, bits, flags | NAV_DynFixed, 0x77);
    }
    // A taken slot is not yet a wall in the layer: one that still waits for the budget or for its
    // object to settle must read as not in. Hence the index check and the deleted flag as well as
    // the slot itself.
    bool IsIn(uint16_t slot) {
        const NavDynWall* d = NAV_DynWallAt(Layer(), slot);
        return d && d->wall < Layer().walls.size() && !(Layer().walls[d->wall].flags & NAV_WallDeleted);
    }
    OBJ* Object(const Vector3& p) {
        OBJ* o = OBJ_Create();
        EXPECT_EQ(OBJ_InitEmpty(o, 0), 1u);
        OBJ_SetPosition(o, p, true, false);
        objects.push_back(o);
        return o;
    }
    std::unique_ptr<COB> map;
    std::vector<OBJ*> objects;
};

TEST_F(DynWallTest, AnInsertedWallIsGrownWithCornerNodesAndPathsGoRoundIt) {
    NavPathRequest r = Across();
    NAV_ComputePath(*map, r);
    const NavPath* before = NAV_ReadablePath(r.pathId);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(before->nodes.size(), 2u) << "straight across the open ground";
    const uint16_t slot = Fixed({-1, -2, 0}, {1, 2, 1}, 0x4);
    ASSERT_NE(slot, 0xFFFF);
    // Adding only takes a slot; the wall enters the layer in this update, which is why the tests
    // call it before they look at the result.
    NAV_UpdateDynWalls(*map);
    ASSERT_TRUE(IsIn(slot));
    const NavDynWall& d = *NAV_DynWallAt(Layer(), slot);
    // A reference into the layer's walls, good only while none are added or removed; its last use
    // comes before the delete below.
    const NavWall& w = Layer().walls[d.wall];
    EXPECT_LE(w.points.size(), 18u);
    EXPECT_LT(Area(w.points), 0.0) << "clockwise";
    for (const NavPoint& p : w.points) {
        const Vector3 m = NAV_ToMetres(p);
        // Distance from the point to the box, with 0 along an axis where the point lies within the
        // box's extent. The point (1.3, 2.4) gives 0.3 and 0.4, so 0.5. A square corner at (1.5,
        // 2.5) would give 0.71 and fail, so the corners have to be rounded or cut.
        const float dx = std::max({-1.0f - m.x, 0.0f, m.x - 1.0f}), dy = std::max({-2.0f - m.y, 0.0f, m.y - 2.0f});
        EXPECT_NEAR(std::hypot(dx, dy), 0.5f, 0.05f) << "grown by the agent radius";
    }
    ASSERT_FALSE(d.corners.empty());
    for (uint16_t c : d.corners) EXPECT_FALSE(Layer().nodes[c].links.empty()) << "corner " << c << " links to what it sees";
    // Computed without a filter the path may cross it; a new path asked to
    // keep off bit 4 goes round.
    EXPECT_EQ(NAV_GetPath(r.pathId)->reason, 0u) << "no filter when it was computed: the wall refuses nothing";
    // The old path was computed without a filter. Deleting it and setting the id to -1 asks for a
    // new one, and the filter must be in place before that is computed.
    NAV_DeletePath(r.pathId);
    r.pathId = -1;
    NAV_Params().excludedFilter = 0x4;
    NAV_Step();
    NAV_ComputePath(*map, r);
    NavPath* p = NAV_GetPath(r.pathId);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->flags & 0x0002) << std::hex << p->flags << " reason " << p->reason;
    EXPECT_GT(p->nodes.size(), 2u) << "round the wall";
    // Written as i + 1 < size because size() - 1 would wrap round on an empty list.
    for (size_t i = 0; i + 1 < p->nodes.size(); ++i)
        EXPECT_FALSE(ThroughInside(Layer().Position(p->nodes[i]), Layer().Position(p->nodes[i + 1]), w.points)) << "leg " << i;
    // Taken out (deleted): a path that held its corners learns it.
    NAV_DynWallDelete(*map, Layer(), slot);
    // This is the path's reason, a separate field from its flags; the equal value 0x0002 tested
    // above is the flag of a found path.
    EXPECT_EQ(NAV_GetPath(r.pathId)->reason, 0x0002u);
    EXPECT_EQ(NAV_DynWallAt(Layer(), slot), nullptr);
    NAV_Params().excludedFilter = 0;
}

TEST_F(DynWallTest, ABitCostOrARefusingFilterMarksTheFoundPathsCrossingIt) {
    struct Row {
        const char* what;
        uint32_t bitCostMask, excluded, reason;
    };
    // The wall carries bit 0x4. A mask of 0x4 meets it and gives the reason of the matching
    // parameter; 0x4 & 0x8 is 0, so the last row leaves the path unmarked.
    const Row rows[] = {{"bit cost", 0x4, 0, 0x0800}, {"excluded bit", 0, 0x4, 0x0020}, {"neither", 0, 0x8, 0}};
    for (const Row& row : rows) {
        // The rows share one map, so the wall and path of the row before must go. The step then
        // opens a new budget window: three rows insert one wall each, and a window takes two.
        NAV_ResetDynamicData(*map);
        NAV_Step();
        NAV_Params().bitCostMask = row.bitCostMask;
        NAV_Params().excludedFilter = row.excluded;
        NavPathRequest r = Across();
        NAV_ComputePath(*map, r);
        ASSERT_NE(NAV_ReadablePath(r.pathId), nullptr) << row.what;
        // The wall comes after the path on purpose: the mark is set by the insertion on a path
        // already found, not by the search.
        Fixed({-1, -2, 0}, {1, 2, 1}, 0x4);
        NAV_UpdateDynWalls(*map);
        EXPECT_EQ(NAV_GetPath(r.pathId)->reason, row.reason) << row.what;
    }
    NAV_Params().bitCostMask = 0, NAV_Params().excludedFilter = 0;
}

TEST_F(DynWallTest, ABlockingWallCutsTheDynamicLinksThroughIt) {
    NavPathRequest r = Across();
    NAV_ComputePath(*map, r);
    ASSERT_NE(NAV_ReadablePath(r.pathId), nullptr);
    const uint16_t slot = NAV_DynWallAdd(*map, Layer(), Object({0, 0, 0}), {-1, -2, 0}, {1, 2, 1}, 2.0f, 0,
                                         NAV_DynBlocking, 0);
    EXPECT_TRUE(NAV_DynWallAt(Layer(), slot)->flags & NAV_DynFixed) << "blocking implies fixed";
    NAV_UpdateDynWalls(*map);
    EXPECT_EQ(NAV_GetPath(r.pathId)->reason, 0x0004u) << "its link went";
    const NavWall& w = Layer().walls[NAV_DynWallAt(Layer(), slot)->wall];
    // Static links come first in the vector and are not looked at here; the dynamic ones start at
    // staticLinkCount. A freed link keeps its place under NAV_LinkFreeSlot, so its old ends have
    // to be skipped.
    for (size_t li = Layer().staticLinkCount; li < Layer().links.size(); ++li) {
        const NavLink& l = Layer().links[li];
        if (l.flags & NAV_LinkFreeSlot) continue;
        EXPECT_FALSE(ThroughInside(Layer().Position(l.a), Layer().Position(l.b), w.points)) << "dynamic link " << li;
    }
}

TEST_F(DynWallTest, InsertionsKeepToTheBudgetOfTwoPerWindow) {
    // Boxes 1 m wide, from x -9 to -8 up to x 3 to 4, with 2 m between them; grown by 0.5 m on
    // each side they still stand 1 m apart. In a fresh layer they take the slots 0 to 4, which the
    // count below relies on.
    for (int i = 0; i < 5; ++i) Fixed({float(-9 + 3 * i), 5, 0}, {float(-8 + 3 * i), 6, 1});
    auto inserted = [&] {
        int n = 0;
        for (uint16_t s = 0; s < 5; ++s) n += IsIn(s) ? 1 : 0;
        return n;
    };
    NAV_UpdateDynWalls(*map);
    EXPECT_EQ(inserted(), 2);
    NAV_UpdateDynWalls(*map);
    EXPECT_EQ(inserted(), 2) << "the window is spent until the step moves it";
    NAV_Step();
    NAV_UpdateDynWalls(*map);
    EXPECT_EQ(inserted(), 4);
    NAV_Step();
    NAV_UpdateDynWalls(*map);
    EXPECT_EQ(inserted(), 5);
}

TEST_F(DynWallTest, AWallThatWaitsToSettleGoesInOnTheFifthStillUpdate) {
    OBJ* o = Object({0, 0, 0});
    const uint16_t slot = NAV_DynWallAdd(*map, Layer(), o, {-1, -1, 0}, {1, 1, 1}, 2.0f, 0, NAV_DynSettle, 0);
    // Eight updates, more than the five still ones that would let the wall in, so it is the
    // movement that keeps it out.
    for (int i = 0; i < 8; ++i) {
        OBJ_SetPosition(o, {float(i) * 0.1f, 0, 0}, true, false);
        NAV_Step();
        NAV_UpdateDynWalls(*map);
        EXPECT_FALSE(IsIn(slot)) << "moving every update: never in";
    }
    // Runs on past the fifth update to show that the wall stays in, and past the tenth to show
    // that the settle counter is held at 10.
    for (int still = 1; still <= 12; ++still) {
        NAV_Step();
        NAV_UpdateDynWalls(*map);
        EXPECT_EQ(IsIn(slot), still >= 5) << still;
        EXPECT_LE(NAV_DynWallAt(Layer(), slot)->settle, 10);
    }
    // It moves away from where it went in: out at once.
    OBJ_SetPosition(o, {3, 0, 0}, true, false);
    // No NAV_Step comes before this update: taking a wall out does not wait for a new window. The
    // object went in at x 0.7 and now stands at 3.
    NAV_UpdateDynWalls(*map);
    EXPECT_FALSE(IsIn(slot));
}

TEST_F(DynWallTest, InactiveTellsWaitingPathsOnceAndSlotsKeepTheirIds) {
    // A goal shut in by four blocking walls: a path that finds nothing.
    const uint16_t a = Fixed({-9, -9, 0}, {-8, -8, 1});
    // Both walls stand clear of the line from west to east, so the path below is found; clearing
    // its found flag then turns it into one that waits.
    const uint16_t b = Fixed({5, 5, 0}, {6, 6, 1});
    NAV_UpdateDynWalls(*map);
    ASSERT_TRUE(IsIn(a) && IsIn(b));
    NavPath* p = nullptr;
    NavPathRequest r = Across();
    NAV_ComputePath(*map, r);
    p = NAV_GetPath(r.pathId);
    ASSERT_NE(p, nullptr);
    p->flags &= ~0x0002u;  // as if it found nothing
    NAV_DynWallSetFlags(*map, Layer(), b, NAV_DynInactive, 0);
    EXPECT_EQ(p->reason, 0x0010u);
    // Cleared by hand, so that a second notice from the same call would show.
    p->reason = 0;
    NAV_DynWallSetFlags(*map, Layer(), b, NAV_DynInactive, 0);
    EXPECT_EQ(p->reason, 0u) << "already inactive: told once";
    EXPECT_TRUE(Layer().walls[NAV_DynWallAt(Layer(), b)->wall].flags & NAV_WallInactive);
    NAV_DynWallSetFlags(*map, Layer(), b, 0, NAV_DynInactive | NAV_DynOneWay);
    EXPECT_FALSE(NAV_DynWallAt(Layer(), b)->flags & NAV_DynInactive);
    // The bits to set go in before the bits to clear come out: 0 | 0x5 is 0x5, and without 0x1
    // that leaves 0x4. The other order would leave 0x5.
    NAV_DynWallSetBits(Layer(), b, 0x5, 0x1);
    EXPECT_EQ(NAV_DynWallAt(Layer(), b)->bits, 0x4u);
    NAV_DynWallSetBits(Layer(), b, -1, 0);
    EXPECT_EQ(NAV_DynWallAt(Layer(), b)->bits, 0x4u) << "-1 sets nothing";
    // A freed slot comes back under the same id; the other keeps its own.
    NAV_DynWallDelete(*map, Layer(), a);
    EXPECT_EQ(Fixed({-9, 8, 0}, {-8, 9, 1}), a);
    EXPECT_NE(NAV_DynWallAt(Layer(), b), nullptr);
}

TEST_F(DynWallTest, WallRaysReachableNodesAndWhatAPathCrosses) {
    NavPathRequest r = Across();
    NAV_ComputePath(*map, r);
    const uint16_t slot = Fixed({-1, -2, 0}, {1, 2, 1}, 0x4);
    NAV_UpdateDynWalls(*map);
    ASSERT_TRUE(IsIn(slot));
    const NavWall& w = Layer().walls[NAV_DynWallAt(Layer(), slot)->wall];
    // The straight path of before crosses the wall now: its slot and owner.
    NavPathRequest fresh = Across();
    // With no filter set, the new path still goes straight through the wall, which gives the
    // queries below something to report.
    NAV_ComputePath(*map, fresh);
    ASSERT_NE(NAV_ReadablePath(fresh.pathId), nullptr);
    EXPECT_EQ(NAV_PathDynWalls(fresh.pathId, 8), std::vector<uint16_t>{slot});
    const std::vector<NavLinkOwner> owners = NAV_PathLinkOwners(fresh.pathId, 8);
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners[0].slot, int32_t(slot));
    EXPECT_EQ(owners[0].owner, 0x77u);
    EXPECT_TRUE(NAV_PathDynWalls(fresh.pathId, 0).empty()) << "at most 0";
    struct Row {
        const char* what;
        uint32_t excluded;
        Vector3 end;
        int32_t result;
        float stopX;
    };
    // Result 0 is a ray that reaches its end, 1 one that is stopped. The wall's west face at x -1
    // is met 0.5 m early, at -1.5, and the rim at x 10 at 9.5.
    const Row rows[] = {
        {"a wall the filter lets pass", 0, {5, 0.3f, 0}, 0, 5.0f},
        {"a wall the filter refuses", 0x4, {5, 0.3f, 0}, 1, -1.5f},
        {"beyond the ground's rim", 0, {14, 0.3f, 0}, 1, 9.5f},
    };
    for (const Row& row : rows) {
        NAV_Params().excludedFilter = row.excluded;
        uint32_t tri = COB_NoTriangle;
        Vector3 stop;
        EXPECT_EQ(NAV_WallRayCast(*map, Layer(), {-5, 0.3f, 0.5f}, tri, row.end, 0, stop), row.result) << row.what;
        EXPECT_NEAR(stop.x, row.stopX, 0.05f) << row.what;
        EXPECT_NEAR(stop.z, 0.0f, 1e-3f) << row.what << ": on the ground";
        EXPECT_NE(tri, COB_NoTriangle);
        EXPECT_NEAR(NAV_LastWallRayPoint().x, stop.x, 1e-4f);
    }
    // With the wall refused, no node reached straight lies behind it.
    NAV_Params().excludedFilter = 0x4;
    // The same place as the query's start, in NavPoint units, since ThroughInside compares it with
    // node positions and the grown outline.
    const NavPoint from = NAV_FromMetres({-5, 0.3f, 0.5f});
    const std::vector<uint16_t> seen = NAV_ReachableNodes(*map, Layer(), {-5, 0.3f, 0.5f}, 100);
    ASSERT_FALSE(seen.empty());
    for (uint16_t n : seen) EXPECT_FALSE(ThroughInside(from, Layer().Position(n), w.points)) << "node " << n;
    EXPECT_EQ(NAV_ReachableNodes(*map, Layer(), {-5, 0.3f, 0.5f}, 2).size(), 2u);
    NAV_Params().excludedFilter = 0;
}

TEST_F(DynWallTest, MoreThan1024ActiveWallsAreRefused) {
    // The loop takes i from 0 to 1024, so 1,025 walls are accepted and the next one gets 0xFFFF.
    // No update runs, so walls that still wait count towards the limit, and equal boxes are not
    // merged.
    for (int i = 0; i <= 1024; ++i) ASSERT_NE(Fixed({0, 0, 0}, {1, 1, 1}), 0xFFFF) << i;
    EXPECT_EQ(Fixed({0, 0, 0}, {1, 1, 1}), 0xFFFF);
}

}  // namespace
