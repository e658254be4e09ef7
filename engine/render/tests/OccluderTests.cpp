// Occluders as the layer keeps them: the welded polygon and the box that
// reaches the ground, the cells that list them, and the creator's variable
// cleared whichever way an occluder goes.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/visibility/CellSector.h"
#include "render/visibility/Occluder.h"
#include "render/visibility/VisibilityLayer.h"

namespace {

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
        EXPECT_FLOAT_EQ(o.range, std::sqrt(c.hx * c.hx + c.hy * c.hy) * 10);
        EXPECT_EQ(o.traversalStamp, 0u);
    }
}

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
    Z3D_VisibilityShared shared;
    Z3D_VisibilityLayer layer;
};

const float kWall[] = {0, 0, 0, 4, 0, 0, 4, 0, 3, 0, 0, 3};

TEST(Occluder, ListedSectorsFileItOnceAndDestroyingClearsEveryTrace) {
    OccluderWorld w;
    // Sector 1 twice, 3 an empty slot, 70 outside the layer.
    const uint16_t sectors[] = {1, 1, 2, 3, 70};
    Z3D_Occluder* handle = nullptr;
    Z3D_Occluder* o = w.layer.CreateOccluder({kWall, 4, 5, sectors}, &handle);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(handle, o);
    EXPECT_EQ(w.Simple().occluders.Count(), 1u);
    auto* grid = static_cast<Z3D_CellSector*>(w.layer.Sector(2));
    for (uint32_t i = 0; i < grid->AllCellCount(); ++i) EXPECT_EQ(grid->AllCell(i)->occluders.Count(), 1u);
    w.layer.DestroyOccluder(o);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(w.Simple().occluders.Empty());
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
    EXPECT_EQ(w.layer.Occluders()[0], last);
    EXPECT_EQ(h[0], nullptr);
    w.layer.Reset(2);
    EXPECT_EQ(h[1], nullptr);
    EXPECT_EQ(h[2], nullptr);
    EXPECT_TRUE(w.layer.Occluders().Empty());
}

}  // namespace
