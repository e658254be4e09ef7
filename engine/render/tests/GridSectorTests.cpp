// Grid sectors: the grid laid over the shape's bounds with and without
// snapping, footprints in every cell they cover, moves that touch only the
// cells they change.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/materials/Visual.h"
#include "render/visibility/GridSector.h"

namespace {

// Holds a layer whose sector 1 is a grid over a square from x0 to x1 on both axes, with z from -1
// to 4, and owns the visuals put into it.
struct Grid {
    Grid(float x0, float x1, float size, uint32_t snap) : layer(shared) {
        layer.Reset(2);
        grid = static_cast<Z3D_GridSector*>(layer.CreateGridSector(1, size, size, snap));
        const float a[3] = {x0, x0, -1}, b[3] = {x1, x1, 4};
        // The shape comes before Rebuild, which lays out the cells from it; without a shape there
        // are none.
        layer.SetSectorAABox(1, a, b);
        layer.Rebuild();
    }
    // The cells hold plain pointers, and visuals, declared last, is destroyed before the layer.
    // Each visual is therefore taken out first, by assigning it no sectors.
    ~Grid() {
        for (auto& v : visuals) layer.AssignVisual(v.get(), nullptr, 0);
    }
    Z3D_Visual* Add(float x0, float y0, float x1, float y1) {
        auto v = std::make_unique<Z3D_Visual>(0x20);
        // With an identity matrix the box's local corners are also its world corners.
        v->worldMatrix = mth::Matrix4::Identity();
        mth::Box b;
        b.minimum = {x0, y0, 0};
        b.maximum = {x1, y1, 1};
        b.centre = (b.minimum + b.maximum) * 0.5f;
        BoundingVolume* bv = BV_NewAABox(b);
        v->SetBoundingVolume(bv);
        // Gives back the reference from the creation; the visual keeps the volume by its own.
        BV_Release(bv);
        const uint16_t in[] = {1};
        layer.AssignVisual(v.get(), in, 1);
        // Moving the pointer leaves the visual where it is, so the address the layer holds stays
        // good when the vector grows.
        visuals.push_back(std::move(v));
        return visuals.back().get();
    }
    // Cells are scanned in index order, so the result is ascending and can be compared with a
    // plain list.
    std::vector<uint32_t> CellsOf(const Z3D_Visual* v) const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < grid->cellCount; ++i)
            if (grid->cells[i]->visuals.Find(const_cast<Z3D_Visual*>(v)) >= 0) out.push_back(i);
        return out;
    }
    Z3D_VisibilityShared shared;
    Z3D_VisibilityLayer layer;
    Z3D_GridSector* grid;
    std::vector<std::unique_ptr<Z3D_Visual>> visuals;
};

TEST(GridSector, TheGridFollowsTheBoundsWithAndWithoutSnapping) {
    struct Case {
        float x0, x1, size;
        uint32_t snap;
        float minX, maxX, width;
        uint32_t columns;
    };
    // Without snapping the cell count is rounded down and the cells stretched to fit: 10 / 3 gives
    // 3 columns of 3.33. With snapping the bounds grow to multiples of the size instead: 0.5 to 10
    // becomes 0 to 12, 4 columns of 3. There is at least one column, even where the shape is
    // narrower than a cell.
    const Case cases[] = {
        {0.0f, 10.0f, 3.0f, 0, 0.0f, 10.0f, 10.0f / 3.0f, 3},
        {0.5f, 10.0f, 3.0f, 1, 0.0f, 12.0f, 3.0f, 4},
        {-2.0f, 2.0f, 3.0f, 1, -3.0f, 3.0f, 3.0f, 2},   // F(-2.0 / 3 + ...) = -1
        {0.0f, 0.5f, 0.2f, 0, 0.0f, 0.5f, 0.5f, 1},      // the size is raised to 1
    };
    for (const Case& c : cases) {
        Grid g(c.x0, c.x1, c.size, c.snap);
        EXPECT_FLOAT_EQ(g.grid->minX, c.minX) << c.x0 << " " << c.snap;
        EXPECT_FLOAT_EQ(g.grid->maxX, c.maxX) << c.x0 << " " << c.snap;
        EXPECT_FLOAT_EQ(g.grid->cellWidth, c.width) << c.x0 << " " << c.snap;
        EXPECT_EQ(g.grid->columns, c.columns) << c.x0 << " " << c.snap;
        EXPECT_EQ(g.grid->cellCount, g.grid->columns * g.grid->rows);
    }
    Grid g(0, 10, 3, 0);
    uint32_t info[8];
    g.grid->GetGridInfo(info);
    float f[6];
    // The info is six floats, the minimum and then the maximum, followed by the column and row
    // counts as integers. The copy takes the floats' 24 bytes.
    std::memcpy(f, info, sizeof f);
    EXPECT_FLOAT_EQ(f[2], -1.0f);
    EXPECT_FLOAT_EQ(f[5], 4.0f);
    EXPECT_EQ(info[6], 3u);
    EXPECT_EQ(info[7], 3u);
}

TEST(GridSector, AFootprintLiesInEveryCellItCoversAndOnlyThere) {
    // A fixed seed, so a failing index can be run again. Positions go from -20 to 120 and so pass
    // both edges of the 0 to 100 grid.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> pos(-20, 120), size(0, 30);
    Grid g(0, 100, 10, 0);
    ASSERT_EQ(g.grid->columns, 10u);
    for (int i = 0; i < 200; ++i) {
        const float x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
        const Z3D_Visual* v = g.Add(x, y, x + w, y + h);
        // The footprint keeps 0.99 of the half extents about the centre.
        const float cx = x + w / 2, cy = y + h / 2, hx = w / 2 * 0.99f, hy = h / 2 * 0.99f;
        // A footprint beyond the grid is filed in the nearest edge cells instead of being dropped:
        // 110 / 10 = 11 becomes column 9.
        auto index = [](float q) { return std::clamp(int(std::floor(q / 10.0f)), 0, 9); };
        std::vector<uint32_t> want;
        for (int r = index(cy - hy); r <= index(cy + hy); ++r)
            for (int c = index(cx - hx); c <= index(cx + hx); ++c) want.push_back(uint32_t(c + r * 10));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(g.CellsOf(v), want) << i;
    }
}

TEST(GridSector, AMoveInsideOneCellTouchesNoListAndAMoveAcrossChangesThem) {
    Grid g(0, 100, 10, 0);
    Z3D_Visual* v = g.Add(12, 12, 14, 14);
    Z3D_Visual* other = g.Add(11, 11, 12, 12);
    // Column 1 of row 1 with ten columns: 1 + 1 * 10 = 11.
    EXPECT_EQ(g.CellsOf(v), (std::vector<uint32_t>{11}));
    const std::vector<Z3D_Visual*> before(g.grid->cells[11]->visuals.begin(), g.grid->cells[11]->visuals.end());
    v->worldMatrix.SetTranslation({3, 3, 0});
    g.layer.MoveVisual(v);
    // Compares the order too, so a removal followed by a new insertion would be noticed even if
    // the members were the same.
    EXPECT_EQ(std::vector<Z3D_Visual*>(g.grid->cells[11]->visuals.begin(), g.grid->cells[11]->visuals.end()), before);
    v->worldMatrix.SetTranslation({7, 0, 0});  // across the column edge at 20
    g.layer.MoveVisual(v);
    // The translation replaces the earlier one, so x runs from 19 to 21 and y from 12 to 14:
    // columns 1 and 2 of row 1.
    EXPECT_EQ(g.CellsOf(v), (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(g.CellsOf(other), (std::vector<uint32_t>{11}));
    // The same list again only moves it.
    const uint16_t in[] = {1};
    g.layer.AssignVisual(v, in, 1);
    EXPECT_EQ(g.CellsOf(v), (std::vector<uint32_t>{11, 12}));
}

TEST(GridSector, WithoutAShapeNothingIsFiledInCells) {
    Z3D_VisibilityShared shared;
    Z3D_VisibilityLayer layer(shared);
    layer.Reset(2);
    auto* grid = static_cast<Z3D_GridSector*>(layer.CreateGridSector(1, 5, 5, 0));
    layer.Rebuild();
    EXPECT_EQ(grid->cellCount, 0u);
    Z3D_Visual v(0x20);
    const uint16_t in[] = {1};
    layer.AssignVisual(&v, in, 1);
    // The visual still belongs to the sector; it just has no footprint in any cell.
    ASSERT_NE(v.membership, nullptr);
    EXPECT_EQ(v.membership->footprint, nullptr);
    EXPECT_EQ(v.flags & Z3D_VisibilityLayer::FlagFootprints, 0u);
    // The visual is destroyed before the layer, so it has to leave the layer first.
    layer.AssignVisual(&v, nullptr, 0);
}

}  // namespace
