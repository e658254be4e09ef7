// The shaft volumes: their shape, fades, wandering noise offsets and the
// texture cycle, and where a frame's shaft composite is placed.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/Random.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/ShaftMeshes.h"

namespace {

struct Released {
    void operator()(Z3D_geometric* g) const { g->Release(); }
};
using Mesh = std::unique_ptr<Z3D_geometric, Released>;

class ShaftMeshes : public ::testing::Test {
protected:
    void SetUp() override {
        std::copy(MTH_RandTable, MTH_RandTable + MTH_RandTableSize, saved_);
        savedIndex_ = MTH_RandTableIndex;
        // Every r0 draws 1 (offset + step), every r1 draws 0 (offset - step).
        for (uint32_t i = 0; i < MTH_RandTableSize; ++i) MTH_RandTable[i] = i % 2 ? 0.0f : 1.0f;
        MTH_RandTableIndex = 0;
    }
    void TearDown() override {
        std::copy(saved_, saved_ + MTH_RandTableSize, MTH_RandTable);
        MTH_RandTableIndex = savedIndex_;
    }
    static Mesh Build(Z3D_ShaftMeshKind kind) { return Mesh(Z3D_BuildShaftMesh(kind)); }
    float saved_[MTH_RandTableSize];
    uint32_t savedIndex_ = 0;
};

TEST_F(ShaftMeshes, ThePyramidAndTheBoxHaveTheirPointsTrianglesAndOneElement) {
    struct Row {
        Z3D_ShaftMeshKind kind;
        uint32_t points, triangles;
        float minY;
    } rows[] = {{Z3D_ShaftMeshKind::Pyramid, 360, 200, 0}, {Z3D_ShaftMeshKind::Box, 400, 240, -1}};
    for (const Row& row : rows) {
        const Mesh g = Build(row.kind);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->NumPoints(), row.points);
        EXPECT_EQ(g->normals.size(), row.points);
        EXPECT_EQ(g->uvs.size(), 2u * row.points);
        EXPECT_EQ(g->uvs2.size(), 2u * row.points);
        ASSERT_EQ(g->colorLayers.layers.size(), 1u);
        EXPECT_EQ(g->colorLayers.layers[0].colors.size(), row.points);
        EXPECT_NE(g->mu32_Flags & 0x20000, 0u);
        ASSERT_EQ(g->elements.size(), 1u);
        const Z3D_GeometryElement& e = g->elements[0];
        EXPECT_EQ(e.material, 0);
        ASSERT_EQ(e.TriangleCount(), row.triangles);
        ASSERT_EQ(e.secondSet.size(), 3u * row.triangles);
        for (uint32_t t = 0; t < row.triangles; ++t)
            for (int k = 0; k < 3; ++k) {
                const Z3D_Triangle& tri = e.triangles[t];
                ASSERT_LT(tri.points[k], row.points);
                EXPECT_EQ(tri.uvs[k], tri.points[k]);
                EXPECT_EQ(tri.normals[k], tri.points[k]);
                EXPECT_EQ(e.secondSet[3 * t + k], tri.points[k]);
            }
        for (const Z3D_Vec3f& p : g->points) {
            EXPECT_GE(p.y, row.minY);
            EXPECT_LE(std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}), 1.0f);
        }
    }
}

TEST_F(ShaftMeshes, SlicesAreJoinedByTheirOwnTrianglePatterns) {
    const Mesh a = Build(Z3D_ShaftMeshKind::Pyramid);
    const Mesh b = Build(Z3D_ShaftMeshKind::Box);
    auto corners = [](const Z3D_Triangle& t) { return std::vector<int>{t.points[0], t.points[1], t.points[2]}; };
    const auto& ta = a->elements[0].triangles;
    EXPECT_EQ(corners(ta[3]), (std::vector<int>{5, 6, 7})) << "the second x slice";
    EXPECT_EQ(corners(ta[4]), (std::vector<int>{6, 8, 7}));
    EXPECT_EQ(corners(ta[5]), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(corners(ta[120]), (std::vector<int>{200, 201, 202})) << "the first cross-section";
    EXPECT_EQ(corners(ta[121]), (std::vector<int>{202, 201, 203}));
    const auto& tb = b->elements[0].triangles;
    EXPECT_EQ(corners(tb[4]), (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(corners(tb[5]), (std::vector<int>{8, 7, 9}));
    EXPECT_EQ(corners(tb[6]), (std::vector<int>{8, 9, 10}));
    EXPECT_EQ(corners(tb[7]), (std::vector<int>{10, 9, 11}));
    EXPECT_EQ(corners(tb[160]), (std::vector<int>{240, 241, 242}));
}

TEST_F(ShaftMeshes, CrossSectionsFadeByTheTruncatedProduct) {
    const Mesh a = Build(Z3D_ShaftMeshKind::Pyramid);
    const std::vector<uint32_t>& c = a->colorLayers.layers[0].colors;
    struct Row {
        int k;
        uint32_t colour;
    } rows[] = {{39, 0xFFFFFF00u}, {31, 0xFFFFFFFFu}, {35, 0xFFFFFF7Fu}, {38, 0xFFFFFF1Fu}, {0, 0xFFFFFFFFu}};
    for (const Row& row : rows)
        for (int p = 0; p < 4; ++p) EXPECT_EQ(c[size_t(200 + 4 * row.k + p)], row.colour) << row.k;
    EXPECT_EQ(c[0], 0xFFFFFFFFu) << "a slice's apex";
    EXPECT_EQ(c[3], 0xFFFFFF00u) << "a slice's far edge";
    const Mesh b = Build(Z3D_ShaftMeshKind::Box);
    const std::vector<uint32_t>& cb = b->colorLayers.layers[0].colors;
    EXPECT_EQ(cb[240 + 4 * 39], 0xFFFFFF00u | uint32_t(255 * 0.125)) << "k = 39: 5 - 5 * 0.975";
    EXPECT_EQ(cb[4], 0xFFFFFF00u);
    EXPECT_EQ(cb[3], 0xFFFFFFFFu);
}

TEST_F(ShaftMeshes, TextureOffsetsWanderWithTheRandomTableAndTheSecondSetCycles) {
    MTH_RandTableIndex = 2047;  // r1 of the first slice wraps to entry 0
    MTH_RandTable[2047] = 0.75f;
    const Mesh a = Build(Z3D_ShaftMeshKind::Pyramid);
    EXPECT_EQ(MTH_RandTableIndex, 2047u + 160) << "two draws a slice, 80 slices";
    // Slice 0 at T = S = 0; slice 1 after r0 = 0.75, r1 = 1 (entry 0).
    EXPECT_FLOAT_EQ(a->uvs[0], 0.5f);
    EXPECT_FLOAT_EQ(a->uvs[1], 0.0f);
    EXPECT_FLOAT_EQ(a->uvs[10], 0.5f + 0.5f * 0.025f);
    EXPECT_FLOAT_EQ(a->uvs[11], 0.025f);
    const float cycle[3][2] = {{2, 0}, {-1, 2}, {-1, -2}};
    for (int slice : {0, 1, 2, 3, 19, 20, 39, 40, 79}) {
        const size_t first = slice < 40 ? size_t(5 * slice) : size_t(200 + 4 * (slice - 40));
        EXPECT_EQ(a->uvs2[2 * first], cycle[slice % 3][0]) << slice;
        EXPECT_EQ(a->uvs2[2 * first + 1], cycle[slice % 3][1]) << slice;
    }
}

TEST(ShaftFrame, TheNoiseOffsetWrapsAt100AndTheCompositeSitsAtTheMeanMidPoint) {
    EXPECT_NEAR(Z3D_AdvanceShaftNoise(99.95f, 1.0f), 0.05f, 1e-4f);
    EXPECT_FLOAT_EQ(Z3D_AdvanceShaftNoise(10.0f, 2.0f), 10.2f);
    EXPECT_FLOAT_EQ(Z3D_AdvanceShaftNoise(100.0f, 0.0f), 100.0f);
    Z3D_ShaftPlacement p;
    EXPECT_EQ(p.Mean(), mth::Vector3());
    p.Add({0, 0, 0}, {0, 1, 0}, 4);
    p.Add({10, 0, 0}, {0, 0, 1}, 2);
    EXPECT_EQ(p.Mean(), mth::Vector3(5, 1, 0.5f));
}

}  // namespace
