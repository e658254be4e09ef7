#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "worldviewer/Decals.h"

namespace {

struct LineCase {
    const char* name;
    float p0[2], p1[2], p2[2], p3[2], width;
    float direction[2], inverseLength, inverseWidth, slopeTerm;
};

// The terms of the line's draw; what would divide by zero is 0.
TEST(DecalTest, LineTermsAvoidDividingByZero) {
    const LineCase cases[] = {
        {"along x", {0, 0}, {10, 0}, {0, 0}, {2, 1}, 4, {1, 0}, 0.1f, 0.25f, 10.0f / (2.0f * 4.0f)},
        {"zero length", {5, 5}, {5, 5}, {0, 0}, {2, 1}, 4, {0, 0}, 0, 0.25f, 0},
        {"zero width", {0, 0}, {0, 8}, {0, 0}, {2, 1}, 0, {0, 1}, 0.125f, 0, 0},
        {"flat slope reference", {0, 0}, {3, 4}, {1, 1}, {5, 1}, 2, {0.6f, 0.8f}, 0.2f, 0.5f, 0},
        {"upright slope reference", {0, 0}, {3, 4}, {1, 1}, {1, 5}, 2, {0.6f, 0.8f}, 0.2f, 0.5f, 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WorldViewerLineDecal r = WorldViewerMakeLineDecal(c.p0, c.p1, c.p2, c.p3, c.width, 0x80FF4020u);
        for (float v : r.registers) EXPECT_TRUE(std::isfinite(v));
        EXPECT_FLOAT_EQ(r.registers[0], c.p0[0]);
        EXPECT_FLOAT_EQ(r.registers[1], c.p0[1]);
        EXPECT_FLOAT_EQ(r.registers[2], c.direction[0]);
        EXPECT_FLOAT_EQ(r.registers[3], c.direction[1]);
        EXPECT_FLOAT_EQ(r.registers[4], c.inverseLength);
        EXPECT_FLOAT_EQ(r.registers[5], c.inverseWidth);
        EXPECT_FLOAT_EQ(r.registers[6], c.slopeTerm);
        EXPECT_FLOAT_EQ(r.registers[7], 0.5f);
        EXPECT_FLOAT_EQ(r.registers[8], c.p3[0] - c.p2[0]);
        EXPECT_FLOAT_EQ(r.registers[11], c.p2[1]);
        EXPECT_FLOAT_EQ(r.registers[12], 1.0f);            // red
        EXPECT_FLOAT_EQ(r.registers[13], 64.0f / 255.0f);  // green
        EXPECT_FLOAT_EQ(r.registers[14], 32.0f / 255.0f);  // blue
        EXPECT_FLOAT_EQ(r.registers[15], 128.0f / 255.0f);
    }
}

// The quad reaches w / 2 + 2 across the line and 2 past each end, in the
// grid's offset frame; a point keeps a square of w / 2 + 2 every side.
TEST(DecalTest, TheQuadWidensTheLineAndAPoint) {
    const float o = 382.5f;
    const float p2[2] = {0, 0}, p3[2] = {0, 1};
    {
        const float p0[2] = {0, 0}, p1[2] = {10, 0};
        const WorldViewerLineDecal r = WorldViewerMakeLineDecal(p0, p1, p2, p3, 4, 0);
        const float expected[4][2] = {{o - 2, o - 4}, {o - 2, o + 4}, {o + 12, o + 4}, {o + 12, o - 4}};
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(r.corners[c][0], expected[c][0]) << c;
            EXPECT_FLOAT_EQ(r.corners[c][1], expected[c][1]) << c;
        }
    }
    {
        const float p0[2] = {5, 5};
        const WorldViewerLineDecal r = WorldViewerMakeLineDecal(p0, p0, p2, p3, 4, 0);
        const float expected[4][2] = {{o + 1, o + 1}, {o + 1, o + 9}, {o + 9, o + 9}, {o + 9, o + 1}};
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(r.corners[c][0], expected[c][0]) << c;
            EXPECT_FLOAT_EQ(r.corners[c][1], expected[c][1]) << c;
        }
    }
}

}  // namespace

#include "LandscapeKit.h"
#include "ViewerFakes.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/Renderer.h"
#include "worldviewer/Preprocess.h"
#include "worldviewer/WorldViewer.h"

namespace {

WorldViewerCircle Circle(float x, float inner, float outer) { return {x, -x, inner, outer, {0.25f, 0.5f, 0.75f, 1.0f}}; }

// 33 circles: a quad of eight packs, then one of a single circle whose pack
// is zeroed with profile 1 in the three unused lanes; then the end.
TEST(DecalCirclePacks, ThirtyThreeCirclesMakeEightPacksThenOne) {
    WorldViewer v;
    for (uint32_t list : {0u, 1u}) {
        SCOPED_TRACE(list);
        WorldViewerDecals& d = v.decals[list];
        for (int i = 0; i < 33; ++i) ASSERT_TRUE(d.AddCircle(Circle(float(i), 2.0f, 4.0f)));
        float packs[8][WorldViewerDecals::PackVectors][4];
        uint32_t cursor = 0;
        ASSERT_EQ(d.PackCircles(cursor, packs), 8u);
        EXPECT_EQ(cursor, 32u);
        EXPECT_FLOAT_EQ(packs[7][0][3], 31.0f);
        EXPECT_FLOAT_EQ(packs[7][1][3], -31.0f);
        EXPECT_FLOAT_EQ(packs[2][2][1], 4.0f);
        EXPECT_FLOAT_EQ(packs[2][3][1], 16.0f);
        // Plain: 1 / ((m - r0²)(r1² - m)) with m = ((r0 + r1) / 2)²; contours 1 / r1².
        EXPECT_FLOAT_EQ(packs[0][4][0], list == 0 ? 1.0f / ((9.0f - 4.0f) * (16.0f - 9.0f)) : 1.0f / 16.0f);
        EXPECT_FLOAT_EQ(packs[5][6][2], 0.75f);  // lane 1's colour, blue
        for (float& f : packs[0][0]) f = -99.0f;
        ASSERT_EQ(d.PackCircles(cursor, packs), 1u);
        EXPECT_EQ(cursor, 33u);
        EXPECT_FLOAT_EQ(packs[0][0][0], 32.0f);
        for (int lane = 1; lane < 4; ++lane) {
            for (int vec : {0, 1, 2, 3}) EXPECT_EQ(packs[0][vec][lane], 0.0f) << vec;
            EXPECT_EQ(packs[0][4][lane], 1.0f);
            for (int c = 0; c < 4; ++c) EXPECT_EQ(packs[0][5 + lane][c], 0.0f);
        }
        EXPECT_EQ(d.PackCircles(cursor, packs), 0u);
    }
}

// Zero radii give a zero profile, never a division by zero.
TEST(DecalCirclePacks, ZeroRadiiGiveAZeroProfile) {
    WorldViewer v;
    for (uint32_t list : {0u, 1u}) {
        ASSERT_TRUE(v.decals[list].AddCircle(Circle(1.0f, 0.0f, 0.0f)));
        float packs[8][WorldViewerDecals::PackVectors][4];
        uint32_t cursor = 0;
        ASSERT_EQ(v.decals[list].PackCircles(cursor, packs), 1u);
        EXPECT_EQ(packs[0][4][0], 0.0f) << list;
    }
}

// Scripts add decals only while the decal bit (28, the game core's debug
// shapes switch) is set, to the list they name, and a full list drops what
// comes.
TEST(DecalLists, AdditionsFollowTheDecalBitAndTheListsBound) {
    WorldViewer v;
    const float a[2] = {0, 0}, b[2] = {4, 0}, c[2] = {0, 0}, e[2] = {1, 1};
    const uint32_t others = v.SimulatorFlags() & ~Z3D_WorldViewerInterface::FlagDebugShapes;
    v.SetSimulatorFlags(Z3D_WorldViewerInterface::FlagDebugShapes, false);
    EXPECT_EQ(v.SimulatorFlags(), others) << "only its bit goes";
    v.AddDecalCircle(1, 2, 3, 4, 0xFFFFFFFFu, 0);
    v.AddDecalLine(a, b, c, e, 2.0f, 0xFFFFFFFFu);
    EXPECT_EQ(v.decals[0].CircleCount() + v.decals[0].LineCount(), 0u);
    v.SetSimulatorFlags(Z3D_WorldViewerInterface::FlagDebugShapes, true);
    EXPECT_EQ(v.SimulatorFlags(), others | 1u << 28);
    v.AddDecalCircle(1, 2, 3, 4, 0x80FF0000u, 1);
    v.AddDecalCircle(1, 2, 3, 4, 0x80FF0000u, 2);  // no such list
    v.AddDecalLine(a, b, c, e, 2.0f, 0xFFFFFFFFu);
    EXPECT_EQ(v.decals[0].CircleCount(), 0u);
    EXPECT_EQ(v.decals[1].CircleCount(), 1u);
    EXPECT_EQ(v.decals[0].LineCount(), 1u);
    for (uint32_t i = 1; i < WorldViewerDecals::MaxCircles; ++i) v.AddDecalCircle(0, 0, 1, 2, 0, 1);
    EXPECT_EQ(v.decals[1].CircleCount(), WorldViewerDecals::MaxCircles);
    EXPECT_FALSE(v.decals[1].AddCircle(Circle(0, 1, 2)));
    EXPECT_EQ(v.decals[1].CircleCount(), WorldViewerDecals::MaxCircles);
}

// A world that keeps the rows the traversal asks it to fill.
struct RowWorld : viewertest::RecordingWorld {
    std::vector<MeridanDecalRow> rows;
    void FillDecalRow(const MeridanDecalRow& row, void* vertices) override {
        rows.push_back(row);
        // Two vertices a column, as the viewer reserved them.
        std::memset(vertices, 0xAB, size_t(row.cells + 1) * 2 * WorldViewerDecals::LineVertexBytes);
    }
};

// The traversal of one line: the rows and columns of the grid its widened
// quad covers (cell 255 the world's origin), two vertices a column and six
// indices a cell, each line's index range in its record; a point still gets
// its square, and what lies off the grid is clipped or dropped.
TEST(DecalLineTraversal, TheQuadsCellsAreFilledRowByRow) {
    struct Case {
        const char* name;
        float p0[2], p1[2], width;
        int32_t rowLow, rowHigh, xLow, xHigh;  // cells covered, both ends in
    } cases[] = {
        // e = 3 across (2 cells), 2 more along (1.33 cells).
        {"along x", {0, 0}, {15, 0}, 2, 253, 256, 253, 266},
        {"along y", {30, 0}, {30, 30}, 2, 253, 276, 273, 276},
        // 2 units (4/3 cells) on every side of cell 257.
        {"a point", {3, 3}, {3, 3}, 0, 255, 258, 255, 258},
        {"past the grid's left edge", {-600, 0}, {-300, 0}, 2, 253, 256, 0, 56},
        {"off the grid", {2000, 2000}, {2100, 2000}, 2, 1, 0, 1, 0},
    };
    const float p2[2] = {0, 0}, p3[2] = {1, 1};
    for (const Case& c : cases) {
        WorldViewer v;
        v.State().simulatorFlags |= 1u << 28;
        v.AddDecalLine(c.p0, c.p1, p2, p3, c.width, 0xFFFF0000u);
        RowWorld world;
        WorldViewerDecals& list = v.decals[0];
        list.BuildLineGeometry(&world);
        if (c.rowLow > c.rowHigh) {
            EXPECT_TRUE(world.rows.empty()) << c.name;
            EXPECT_EQ(list.LineIndexCount(), 0u) << c.name;
            continue;
        }
        ASSERT_FALSE(world.rows.empty()) << c.name;
        int32_t rowLow = 1 << 20, rowHigh = -1, xLow = 1 << 20, xHigh = -1;
        uint32_t vertices = 0, cells = 0;
        for (const MeridanDecalRow& r : world.rows) {
            EXPECT_EQ(r.alpha, 255u);
            EXPECT_GT(r.cells, 0u);
            EXPECT_LE(r.x + r.cells, 511u) << c.name;
            rowLow = std::min(rowLow, int32_t(r.row));
            rowHigh = std::max(rowHigh, int32_t(r.row));
            xLow = std::min(xLow, int32_t(r.x));
            xHigh = std::max(xHigh, int32_t(r.x + r.cells) - 1);
            vertices += 2 * r.cells + 2;
            cells += r.cells;
        }
        EXPECT_EQ(rowLow, c.rowLow) << c.name;
        EXPECT_EQ(rowHigh, c.rowHigh) << c.name;
        EXPECT_EQ(xLow, c.xLow) << c.name;
        EXPECT_EQ(xHigh, c.xHigh) << c.name;
        EXPECT_EQ(list.LineVertexCount(), vertices) << c.name;
        EXPECT_EQ(list.LineIndexCount(), 6 * cells) << c.name;
        EXPECT_EQ(list.Line(0).firstIndex, 0u);
        EXPECT_EQ(list.Line(0).indexCount, 6 * cells) << c.name;
        // The first cell of the first row: the pattern by its x and row.
        const MeridanDecalRow& r = world.rows[0];
        const uint16_t* idx = list.LineIndexData();
        const bool odd = ((r.x ^ r.row) & 1u) != 0;
        const uint16_t expected[2][6] = {{0, 1, 2, 2, 1, 3}, {0, 1, 3, 3, 2, 0}};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(idx[i], expected[odd][i]) << c.name << " " << i;
        if (r.cells > 1) {
            for (int i = 0; i < 6; ++i) EXPECT_EQ(idx[6 + i], 2 + expected[!odd][i]) << c.name << " " << i;
        }
        for (uint32_t i = 0; i < list.LineIndexCount(); ++i) ASSERT_LT(idx[i], vertices) << c.name;
    }
}

// Lines past the buffers' room: the spans that would not fit are dropped,
// the counts stay within 8,192 vertices and 16,384 indices, and each line's
// range follows the one before.
TEST(DecalLineTraversal, TheBuffersBoundTheGeometry) {
    WorldViewer v;
    v.State().simulatorFlags |= 1u << 28;
    const float p2[2] = {0, 0}, p3[2] = {1, 1};
    for (int i = 0; i < 40; ++i) {
        const float a[2] = {-300, float(i)}, b[2] = {300, float(i)};
        v.AddDecalLine(a, b, p2, p3, 20, 0xFFFFFFFFu);
    }
    RowWorld world;
    WorldViewerDecals& list = v.decals[0];
    list.BuildLineGeometry(&world);
    EXPECT_LE(list.LineVertexCount(), WorldViewerDecals::LineVertices);
    EXPECT_LE(list.LineIndexCount(), WorldViewerDecals::LineIndices);
    EXPECT_GT(list.LineIndexCount(), WorldViewerDecals::LineIndices - 6 * 512);
    uint32_t next = 0;
    for (uint32_t i = 0; i < list.LineCount(); ++i) {
        EXPECT_EQ(list.Line(i).firstIndex, next) << i;
        next += list.Line(i).indexCount;
    }
    EXPECT_EQ(next, list.LineIndexCount());
    EXPECT_EQ(list.Line(list.LineCount() - 1).indexCount, 0u) << "the last lines found no room";
}

class DecalLineDrawTest : public viewertest::LandscapeTest {};

// A script's line over the island, looked at from above: drawn once in its
// colour over the cells it crosses, nothing beside it or past its ends,
// and the list empty after the forward pass.
TEST_F(DecalLineDrawTest, ALineIsDrawnOverTheCellsItCrosses) {
    WorldViewerState& s = viewer->State();
    s.simulatorFlags |= 1u << 28;
    ASSERT_NE(s.gridConstants, nullptr);
    // The camera rows the ground's pass leaves at c20-c36.
    float product[16];
    std::memcpy(product, &r->viewProjection.m[0][0], sizeof product);
    WorldViewerSetCameraConstants(s, product);
    device->SetVertexShaderConstants(20, s.gridConstants[0], 17);
    // Across the middle of the island, from a quarter to three quarters.
    const float a[2] = {96, 192}, b[2] = {288, 192}, p2[2] = {0, 0}, p3[2] = {1, 1};
    viewer->AddDecalLine(a, b, p2, p3, 12, 0xFFFF0000u);
    Z3D_Texture* color = PushTarget(0xFF000000u, r->backBufferDepth);
    viewer->decals[0].Render();
    const std::vector<uint32_t> px = Pixels(Z3D_GpuOf(color));
    r->PopRenderContext();
    EXPECT_EQ(viewer->decals[0].LinesDrawn(), 1u);
    EXPECT_EQ(viewer->decals[0].LineCount(), 0u);
    const uint32_t w = r->backBufferDepth->width, h = r->backBufferDepth->height;
    ASSERT_EQ(px.size(), size_t(w) * h);
    const auto at = [&](uint32_t x, uint32_t y) { return px[size_t(y) * w + x]; };
    for (uint32_t x : {w * 3 / 8, w / 2, w * 5 / 8}) EXPECT_EQ(at(x, h / 2) & 0xFFFFFFu, 0xFF0000u) << x;
    for (const auto& q : {std::pair{w / 2, h / 8}, std::pair{w / 2, h * 7 / 8}, std::pair{w / 16, h / 2},
                          std::pair{w * 15 / 16, h / 2}})
        EXPECT_EQ(at(q.first, q.second) & 0xFFFFFFu, 0u) << q.first << "," << q.second;
}

// The frame's decal step renders the circles of both lists after the
// opaque scene; the forward pass then only lays them over the ground and
// empties the lists. Without the decal bit the step renders nothing.
TEST_F(DecalLineDrawTest, TheDecalStepRendersTheCirclesBeforeTheForwardPass) {
    WorldViewerState& s = viewer->State();
    Z3D_Texture* depth = Wrap(Target(kWidth, kHeight), 0x40000);
    viewer->water.depthTexture = depth;
    struct Case {
        bool enabled;
        uint32_t quads;
    } cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enabled);
        s.simulatorFlags |= 1u << 28;
        viewer->AddDecalCircle(100, 100, 4, 8, 0xFFFFFFFFu, 0);
        viewer->AddDecalCircle(120, 100, 4, 8, 0xFFFFFFFFu, 1);
        if (!c.enabled) s.simulatorFlags &= ~(1u << 28);
        viewer->DrawDecals();
        for (auto& list : viewer->decals) {
            EXPECT_EQ(list.QuadsDrawn(), c.quads);
            EXPECT_EQ(list.CirclesDrawn(), c.enabled);
            list.Render();
            EXPECT_EQ(list.CircleCount(), 0u);
            EXPECT_FALSE(list.CirclesDrawn());
        }
    }
    viewer->water.depthTexture = nullptr;
}

}  // namespace
