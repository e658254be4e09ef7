// Occluders as the layer keeps them: the welded polygon and the box that
// reaches the ground, the cells that list them, and the creator's variable
// cleared whichever way an occluder goes.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/visibility/CellSector.h"
#include "render/visibility/Occluder.h"
#include "render/visibility/SectorTraversal.h"
#include "render/visibility/VisibilityLayer.h"

namespace {

// The box runs from 1000 below the lowest point up to the highest. For the first wall that is -998
// to 6, so the centre is -496 and the half height 502. The fifth point, 0.00001 away from the
// second, is welded to it, which leaves four.
TEST(Occluder, BuildWeldsThePolygonAndReachesTheGround) {
    struct Case {
        std::vector<float> points;
        uint16_t count;
        float cx, cy, cz, hx, hy, hz;
    };
    const Case cases[] = {
        // A wall 4 wide along x from z 2 to 6, one corner given twice.
        {{0, 0, 2, 4, 0, 2, 4, 0, 6, 0, 0, 6, 4.00001f, 0, 2}, 4, 2, 0, (6 + 2 - 1000) / 2.0f, 2, 0, 6 - (6 + 2 - 1000) / 2.0f},
        // A diagonal wall: the range follows the horizontal half diagonal.
        {{0, 0, 0, 3, 4, 0, 3, 4, 1, 0, 0, 1}, 4, 1.5f, 2, (1 - 1000) / 2.0f, 1.5f, 2, 1 - (1 - 1000) / 2.0f},
        {{0, 0, 0, 1, 0, 0}, 0, 0, 0, 0, 0, 0, 0},  // too few points: nothing
    };
    for (const Case& c : cases) {
        Z3D_Occluder o;
        o.Build({c.points.data(), uint16_t(c.points.size() / 3), 0, nullptr});
        EXPECT_EQ(o.pointCount, c.count);
        EXPECT_EQ(o.points.Count(), c.count);
        EXPECT_FLOAT_EQ(o.boxCentre.x, c.cx);
        EXPECT_FLOAT_EQ(o.boxCentre.y, c.cy);
        EXPECT_FLOAT_EQ(o.boxCentre.z, c.cz);
        EXPECT_FLOAT_EQ(o.boxHalf.x, c.hx);
        EXPECT_FLOAT_EQ(o.boxHalf.y, c.hy);
        EXPECT_FLOAT_EQ(o.boxHalf.z, c.hz);
        // The range is ten times the horizontal half diagonal: 2.5 * 10 = 25 for the diagonal
        // wall, and 0 where nothing was built.
        EXPECT_FLOAT_EQ(o.range, std::sqrt(c.hx * c.hx + c.hy * c.hy) * 10);
        EXPECT_EQ(o.traversalStamp, 0u);
    }
}

// A small layer with one simple sector in slot 1 and one grid sector in slot 2. Slot 3 stays empty
// on purpose.
struct OccluderWorld {
    OccluderWorld() : layer(shared) {
        layer.Reset(4);
        layer.CreateSimpleSector(1);
        layer.CreateGridSector(2, 10, 10, 0);
        const float a[3] = {0, 0, 0}, b[3] = {30, 30, 10};
        layer.SetSectorAABox(2, a, b);
        layer.Rebuild();
    }
    Z3D_SectorCell& Simple() { return static_cast<Z3D_SimpleSector*>(layer.Sector(1))->cell; }
    // Must be declared before the layer, which takes it in its constructor; members are built in
    // this order and destroyed in reverse.
    Z3D_VisibilityShared shared;
    Z3D_VisibilityLayer layer;
};

// A wall in the plane y = 0, 4 wide and 3 high.
const float kWall[] = {0, 0, 0, 4, 0, 0, 4, 0, 3, 0, 0, 3};

TEST(Occluder, ListedSectorsFileItOnceAndDestroyingClearsEveryTrace) {
    OccluderWorld w;
    // Sector 1 twice, 3 an empty slot, 70 outside the layer.
    const uint16_t sectors[] = {1, 1, 2, 3, 70};
    Z3D_Occluder* handle = nullptr;
    // The layer keeps the address of the handle variable and writes null to it later, so the
    // variable has to live as long as the occluder.
    Z3D_Occluder* o = w.layer.CreateOccluder({kWall, 4, 5, sectors}, &handle);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(handle, o);
    EXPECT_EQ(w.Simple().occluders.Count(), 1u);
    auto* grid = static_cast<Z3D_CellSector*>(w.layer.Sector(2));
    // The wall covers only x 0 to 4 of the grid's 30, yet each cell lists it.
    for (uint32_t i = 0; i < grid->AllCellCount(); ++i) EXPECT_EQ(grid->AllCell(i)->occluders.Count(), 1u);
    w.layer.DestroyOccluder(o);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(w.Simple().occluders.Empty());
    // A cell that still listed the occluder would hold a dangling pointer.
    for (uint32_t i = 0; i < grid->AllCellCount(); ++i) EXPECT_TRUE(grid->AllCell(i)->occluders.Empty());
    EXPECT_TRUE(w.layer.Occluders().Empty());
    w.layer.DestroyOccluder(nullptr);  // nothing
}

TEST(Occluder, TheLastTakesTheDestroyedPlaceAndAResetClearsEveryHandle) {
    OccluderWorld w;
    const uint16_t one[] = {1};
    Z3D_Occluder* h[3] = {};
    for (auto& slot : h) w.layer.CreateOccluder({kWall, 4, 1, one}, &slot);
    Z3D_Occluder* last = h[2];
    w.layer.DestroyOccluder(h[0]);
    ASSERT_EQ(w.layer.Occluders().Count(), 2u);
    // Removal moves the last entry into the gap, so positions in the list are not stable and
    // callers should hold pointers instead.
    EXPECT_EQ(w.layer.Occluders()[0], last);
    EXPECT_EQ(h[0], nullptr);
    // A reset clears the handles just as a single destroy does, including that of the occluder
    // that was moved.
    w.layer.Reset(2);
    EXPECT_EQ(h[1], nullptr);
    EXPECT_EQ(h[2], nullptr);
    EXPECT_TRUE(w.layer.Occluders().Empty());
}

// An occluder whose planes hide -10 < x < 10, y > 50, z < 20.
void HideBox(Z3D_Occluder& o, uint8_t planeCount = 4) {
    // A point is hidden where all planes give a negative value. At y = 60 this first one gives -60
    // + 50 = -10, and at y = 40 it gives 10, which is in front.
    o.planes[0] = {0, -1, 0, 50};
    o.planes[1] = {-1, 0, 0, -10};
    o.planes[2] = {1, 0, 0, -10};
    o.planes[3] = {0, 0, 1, -20};
    // With a count of 1 only the depth plane is left, and everything beyond y = 50 is hidden.
    o.planeCount = planeCount;
}

// An upright square portal at depth y across x0..x1, z 0..4.
void SquarePortal(Z3D_Portal& p, float y, float x0, float x1) {
    const mth::Vector3 pts[4] = {{x0, y, 0}, {x1, y, 0}, {x1, y, 4}, {x0, y, 4}};
    p.points.Resize(4);
    // Cleared first because the loop adds a quarter of each corner to it.
    p.centroid = {};
    for (int i = 0; i < 4; ++i) {
        p.points[i] = pts[i];
        p.centroid += pts[i] * 0.25f;
    }
    p.pointCount = 4;
    // The distance from the centre to one corner serves all four, since the portal is a rectangle.
    // For x -2 to 2 it is sqrt(4 + 4) = 2.83.
    p.radius = mth::MTH_Norm(pts[0] - p.centroid);
}

TEST(Occluder, PortalsBehindAnOccluderAreHiddenOrCut) {
    struct Case {
        const char* name;
        float y, x0, x1;
        uint8_t planeCount;
        bool hidden;
        uint32_t extra;
        Z3D_Plane cut;
    };
    // A portal that crosses or lies beyond one side gets that side's plane turned round: {-1, 0,
    // 0, -10} becomes {1, 0, 0, 10}, negative where x < -10, the part still in view. Crossing both
    // sides gives no plane, as one plane cannot describe two separate remainders.
    const Case cases[] = {
        {"wholly inside", 60, -2, 2, 4, true, 0, {}},
        {"cut by the left side", 60, -12, -8, 4, false, 1, {1, 0, 0, 10}},
        {"wider than both sides", 60, -12, 12, 4, false, 0, {}},
        {"in front of the wall", 40, -2, 2, 4, false, 0, {}},
        {"beside it", 60, -30, -20, 4, false, 1, {1, 0, 0, 10}},
        {"a wall filling the screen", 60, -30, -20, 1, true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Z3D_Occluder o;
        HideBox(o, c.planeCount);
        Z3D_Portal p;
        SquarePortal(p, c.y, c.x0, c.x1);
        Z3D_Plane extra[4];
        uint32_t n = 0;
        EXPECT_EQ(Z3D_PortalBehindOccluder(p, o, extra, n), c.hidden);
        // Stops the case here if the count is wrong, so an unset plane is never read below.
        ASSERT_EQ(n, c.extra);
        if (n) {
            EXPECT_FLOAT_EQ(extra[0].x, c.cut.x);
            EXPECT_FLOAT_EQ(extra[0].d, c.cut.d);
        }
    }
}

TEST(Occluder, CellsBehindAnOccluderAreHiddenNarrowedOrKeepTheirPlanes) {
    Z3D_VisibilityShared shared;
    Z3D_Frustum f;
    f.perspective = 1;
    shared.frustum = &f;
    shared.eye = {0, 0, 5};
    // A clip volume whose cross-section spans x -100..100 at depth 30.
    mth::Vector3 pts[4] = {{-100, 30, -50}, {100, 30, -50}, {100, 30, 50}, {-100, 30, 50}};
    // The volume has one plane only, so a mask of 1 stands for all the planes it has.
    Z3D_Plane planes[1] = {{0, -1, 0, 0.5f}};
    Z3D_ClipVolume v{1, 1, 4, pts, planes};
    Z3D_Occluder o;
    HideBox(o);
    Z3D_OccluderCandidates c;
    c.items[0] = &o;
    c.count = 1;
    struct Case {
        const char* name;
        mth::Vector3 centre;
        enum { Hidden, Same, Narrowed } result;
        uint32_t mask;
    };
    const Case cases[] = {
        {"wholly hidden", {0, 60, 5}, Case::Hidden, 0},
        {"in front", {0, 40, 5}, Case::Same, 1},
        {"across both sides", {0, 60, 5}, Case::Hidden, 0},  // with half 1 it is inside
        {"beside, left of the left side", {-30, 60, 5}, Case::Narrowed, 0},
        {"across the left side only", {-10, 60, 5}, Case::Narrowed, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Starts at a value no case expects, so a mask that was left untouched fails.
        uint32_t mask = 9;
        const Z3D_ClipVolume* out = Z3D_OccluderCullCell(shared, &v, k.centre, {1, 1, 1}, c, mask);
        EXPECT_EQ(mask, k.mask);
        if (k.result == Case::Hidden) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        if (k.result == Case::Same) {
            // An unaffected cell must get the caller's own volume back, not an equal copy.
            EXPECT_EQ(out, &v);
            continue;
        }
        // Narrowed to the part left of x = -10.
        EXPECT_NE(out, &v);
        // The small allowance covers rounding where the cross-section is cut at x = -10.
        for (uint32_t i = 0; i < out->pointCount; ++i) EXPECT_LE(out->points[i].x, -10.0f + 1e-3f);
    }
    // A cell straddling both side planes keeps the volume and the planes.
    uint32_t mask = 0;
    // The cell spans x -30 to 30 and sticks out on both sides of the hidden part, so neither side
    // alone can narrow the volume. The mask starts at 0 here to show that the 1 is written.
    EXPECT_EQ(Z3D_OccluderCullCell(shared, &v, {0, 60, 5}, {30, 1, 1}, c, mask), &v);
    EXPECT_EQ(mask, 1u);
}

}  // namespace
