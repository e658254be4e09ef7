// The shaft volumes: their shape, fades, wandering noise offsets and the
// texture cycle, and where a frame's shaft composite is placed.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/Random.h"
#include "render/scene/Light.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/LightShafts.h"
#include "render/visuals/ShaftMeshes.h"
#include "render/visuals/RenderList.h"

namespace {

struct Released {
    // Ends the test's hold through Release instead of delete. unique_ptr skips the deleter for
    // null, so a build that returned nothing needs no check here.
    void operator()(Z3D_geometric* g) const { g->Release(); }
};
using Mesh = std::unique_ptr<Z3D_geometric, Released>;

// The random table and its index are global, so the fixture saves both, puts a fixed pattern in
// their place for the test and restores them afterwards. Without the restore, later tests would
// draw from the pattern.
class ShaftMeshes : public ::testing::Test {
protected:
    void SetUp() override {
        std::copy(MTH_RandTable, MTH_RandTable + MTH_RandTableSize, saved_);
        savedIndex_ = MTH_RandTableIndex;
        // Every r0 draws 1 (offset + step), every r1 draws 0 (offset - step).
        for (uint32_t i = 0; i < MTH_RandTableSize; ++i) MTH_RandTable[i] = i % 2 ? 0.0f : 1.0f;
        // The start has to be even for the pattern to pair up: a slice draws twice, so its first
        // draw lands on an even entry (1) and its second on an odd one (0).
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

// The totals come from 40 slices plus 40 cross-sections of four points and two triangles. A
// pyramid slice has five points and three triangles: 40 * 5 + 40 * 4 = 360 and 40 * 3 + 40 * 2 =
// 200. A box slice has six and four: 240 + 160 = 400 and 160 + 80 = 240.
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
                // One index serves position, texture coordinates, normal and second set, so the
                // arrays must stay parallel. secondSet is flat: corner k of triangle t sits at 3 *
                // t + k.
                EXPECT_EQ(tri.uvs[k], tri.points[k]);
                EXPECT_EQ(tri.normals[k], tri.points[k]);
                EXPECT_EQ(e.secondSet[3 * t + k], tri.points[k]);
            }
        for (const Z3D_Vec3f& p : g->points) {
            // The pyramid starts at its apex plane y = 0, while the box is centred and reaches
            // down to -1.
            EXPECT_GE(p.y, row.minY);
            EXPECT_LE(std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}), 1.0f);
        }
    }
}

// Slice 1 is used because its indices show both the pattern and the stride. Pyramid triangle 3
// starts at point 5, giving (0,1,2), (1,3,2), (2,3,4) relative to the slice; box triangle 4 starts
// at point 6 and runs as a strip. Cross-sections follow all the slices, from triangle 120 and
// point 200 in the pyramid, 160 and 240 in the box.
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
    // The lowest byte fits 255 * min(1, 5 - 5 * t), cut to an integer, with t = (k + 1) / 40 for
    // the pyramid. k = 35 gives t = 0.9, so 127.5 becomes 0x7F; k = 38 gives 0.125, so 31.875
    // becomes 0x1F; k = 31 is the last at full strength and k = 39 reaches zero.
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
    // The box takes t = k / 40, one step behind the pyramid, so its last section still has 31
    // left. Rounding instead of truncating 31.875 would give 32.
    EXPECT_EQ(cb[240 + 4 * 39], 0xFFFFFF00u | uint32_t(255 * 0.125)) << "k = 39: 5 - 5 * 0.975";
    EXPECT_EQ(cb[4], 0xFFFFFF00u);
    EXPECT_EQ(cb[3], 0xFFFFFFFFu);
}

TEST_F(ShaftMeshes, TextureOffsetsWanderWithTheRandomTableAndTheSecondSetCycles) {
    MTH_RandTableIndex = 2047;  // r1 of the first slice wraps to entry 0
    MTH_RandTable[2047] = 0.75f;
    const Mesh a = Build(Z3D_ShaftMeshKind::Pyramid);
    // The index itself is not wrapped, just the entry it reads, so it runs on past the table's
    // length.
    EXPECT_EQ(MTH_RandTableIndex, 2047u + 160) << "two draws a slice, 80 slices";
    // Slice 0 at T = S = 0; slice 1 after r0 = 0.75, r1 = 1 (entry 0).
    EXPECT_FLOAT_EQ(a->uvs[0], 0.5f);
    EXPECT_FLOAT_EQ(a->uvs[1], 0.0f);
    // Two floats a point and five points a slice put slice 1 at uvs[10]. A draw r moves the offset
    // by (2r - 1) steps of 0.025: 0.75 gives half a step, and 1 gives a whole one in uvs[11].
    EXPECT_FLOAT_EQ(a->uvs[10], 0.5f + 0.5f * 0.025f);
    EXPECT_FLOAT_EQ(a->uvs[11], 0.025f);
    const float cycle[3][2] = {{2, 0}, {-1, 2}, {-1, -2}};
    for (int slice : {0, 1, 2, 3, 19, 20, 39, 40, 79}) {
        // The cycle counts slices and cross-sections as one run of 80. Entry 40 is the first
        // cross-section, starts at point 200 and takes row 40 % 3 = 1, not row 0 again.
        const size_t first = slice < 40 ? size_t(5 * slice) : size_t(200 + 4 * (slice - 40));
        EXPECT_EQ(a->uvs2[2 * first], cycle[slice % 3][0]) << slice;
        EXPECT_EQ(a->uvs2[2 * first + 1], cycle[slice % 3][1]) << slice;
    }
}

TEST(ShaftFrame, TheNoiseOffsetWrapsAt100AndTheCompositeSitsAtTheMeanMidPoint) {
    // The step is a tenth of the second argument: 99.95 + 0.1 = 100.05 wraps to 0.05. Exactly 100
    // stays, as the last of these cases shows, so the wrap happens above 100.
    EXPECT_NEAR(Z3D_AdvanceShaftNoise(99.95f, 1.0f), 0.05f, 1e-4f);
    EXPECT_FLOAT_EQ(Z3D_AdvanceShaftNoise(10.0f, 2.0f), 10.2f);
    EXPECT_FLOAT_EQ(Z3D_AdvanceShaftNoise(100.0f, 0.0f), 100.0f);
    Z3D_ShaftPlacement p;
    // With nothing added there is no count to divide by, and the mean must still be a plain
    // default vector.
    EXPECT_EQ(p.Mean(), mth::Vector3());
    // Each shaft counts by its middle, position + direction * length / 2: (0, 2, 0) and (10, 0,
    // 1), whose mean is (5, 1, 0.5).
    p.Add({0, 0, 0}, {0, 1, 0}, 4);
    p.Add({10, 0, 0}, {0, 0, 1}, 2);
    EXPECT_EQ(p.Mean(), mth::Vector3(5, 1, 0.5f));
}

// Each kind's shaft values come from its own block fields; other kinds have none.
TEST(ShaftFrame, ALightsShaftValuesAreItsKindsBlockFields) {
    Z3D_Light spot, box;
    spot.lightKind = Z3D_LightSpot;
    box.lightKind = Z3D_LightBoxDir;
    ASSERT_GT(spot.AllocParams(false), 0u);
    ASSERT_GT(box.AllocParams(false), 0u);
    auto* s = spot.Params<Z3D_LightSpotParams>();
    // The values within a block all differ, so an entry that pointed at a neighbouring field would
    // show up below. The length is the far sphere's radius for the spot and farHalf[1] for the
    // box.
    s->farSphere.radius = 9, s->shaftScale = 1, s->shaftSpeed = 2, s->shaftIntensity = 3;
    auto* b = box.Params<Z3D_LightBoxDirParams>();
    b->farHalf[1] = 8, b->shaftScale = 4, b->shaftSpeed = 5, b->shaftIntensity = 6;
    struct Row {
        const Z3D_Light* light;
        Z3D_ShaftMeshKind mesh;
        float intensity, speed, scale, length;
    };
    for (const Row& row : {Row{&spot, Z3D_ShaftMeshKind::Pyramid, 3, 2, 1, 9}, Row{&box, Z3D_ShaftMeshKind::Box, 6, 5, 4, 8}}) {
        Z3D_ShaftEntries e;
        ASSERT_TRUE(Z3D_ShaftEntriesOf(row.light->lightKind, e));
        EXPECT_EQ(e.mesh, row.mesh);
        EXPECT_EQ(row.light->GetShaftParam(e.intensity, false), row.intensity);
        EXPECT_EQ(row.light->GetShaftParam(e.speed, false), row.speed);
        EXPECT_EQ(row.light->GetShaftParam(e.scale, false), row.scale);
        EXPECT_EQ(row.light->GetShaftParam(e.length, false), row.length);
    }
    Z3D_ShaftEntries e;
    for (uint8_t kind : {Z3D_LightOmni, Z3D_LightDirect, Z3D_LightSun, Z3D_LightBoxEnv})
        EXPECT_FALSE(Z3D_ShaftEntriesOf(kind, e)) << int(kind);
    // The animated value is the saved copy's, when the light keeps one.
    spot.record.flags |= Z3D_Light::FlagSavedCopy;
    // The flag has to be set before this call for the light to get its copy. The 7 is then written
    // to the copy alone, and GetShaftParam's second argument picks between it and the light's own
    // 3.
    spot.UpdateSavedCopy();
    ASSERT_NE(spot.saved, nullptr);
    spot.Params<Z3D_LightSpotParams>(true)->shaftIntensity = 7;
    EXPECT_EQ(spot.GetShaftParam(12, true), 7.0f);
    EXPECT_EQ(spot.GetShaftParam(12, false), 3.0f);
}

TEST(ShaftFrame, TheVertexRegistersCarryTheLightsMatricesTheCameraAndTheNoise) {
    // Points are row vectors here: this matrix turns x into y and then moves by (5, 6, 7), so (1,
    // 0, 0) lands on (5, 7, 7). The view-projection adds 10 to x, which separates registers 0-3
    // from W alone in 4-7.
    const mth::Matrix4 world{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
    Z3D_ShaftView view;
    view.viewProjection = mth::Matrix4::Identity();
    view.viewProjection.m[3][0] = 10;
    view.c1 = mth::Matrix4::Identity();
    view.c2 = mth::Matrix4::Identity();
    view.cameraPosition = {1, 2, 3};
    view.cameraForward = {0, 0, 1};
    float c[23][4];
    Z3D_ShaftVertexConstants(world, view, 2.0f, 3.0f, 0.5f, c);
    // A point through registers 0-3 (dp4 per row) is the point by W x VP.
    const float p[4] = {1, 0, 0, 1};
    auto dot = [&](const float* r) { return r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + r[3] * p[3]; };
    EXPECT_FLOAT_EQ(dot(c[0]), 15.0f);  // x: 0 + 5 + 10
    EXPECT_FLOAT_EQ(dot(c[1]), 7.0f);   // y: 1 + 6
    EXPECT_FLOAT_EQ(dot(c[4]), 5.0f);   // W alone
    // The inverse brings the light's position back to the origin.
    const float q[4] = {5, 6, 7, 1};
    float back[4] = {};
    // The inverse is read by rows, c[8 + row][col], not through the dot products that serve the
    // other matrices.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) back[col] += q[row] * c[8 + row][col];
    EXPECT_NEAR(back[0], 0.0f, 1e-5f);
    EXPECT_NEAR(back[1], 0.0f, 1e-5f);
    EXPECT_NEAR(back[2], 0.0f, 1e-5f);
    // Texture space: x to 0.5 + x / 2, y to 0.5 - y / 2.
    EXPECT_FLOAT_EQ(dot(c[16]), 0.5f + 5 * 0.5f);
    // World y is 7, giving -3. The 10 of the view-projection does not enter registers 16 and 17,
    // which are built with c1 and c2 instead.
    EXPECT_FLOAT_EQ(dot(c[17]), 0.5f - 7 * 0.5f);
    const float tail[3][4] = {{1, 2, 3, 0}, {0, 0, 1, 0}, {6, 2, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(c[20 + i][k], tail[i][k]) << 20 + i << "." << k;
}

// A visual filed after the sort goes where the sort would have put it.
TEST(ShaftFrame, AVisualInsertedIntoASortedListTakesItsPlaceByDepth) {
    struct At : Z3D_Visual {
        explicit At(float z) : Z3D_Visual(0x8) { worldMatrix = mth::Matrix4::Identity(), worldMatrix.m[3][2] = z; }
    };
    At a(10), b(30), c(50), late(20), farthest(90), nearest(1);
    // One visual for each kind of place: 20 goes between 30 and 10, 90 to the front and 1 to the
    // end. A fresh collector each time keeps the cases apart.
    for (At* inserted : {&late, &farthest, &nearest}) {
        Z3D_VisualCollector set;
        set.Begin(5, 0);
        for (At* v : {&a, &b, &c}) set.AddVisual(v);
        // Insert relies on a list already in order, so the sort comes first and leaves 50, 30, 10.
        set.List(Z3D_VisualCollector::L8).Sort();
        ASSERT_TRUE(set.Insert(Z3D_VisualCollector::L8, inserted));
        ASSERT_EQ(set.Count(Z3D_VisualCollector::L8), 4u);
        // Far to near.
        for (uint32_t i = 1; i < 4; ++i)
            EXPECT_GE(set.Items(Z3D_VisualCollector::L8)[i - 1]->worldMatrix.m[3][2],
                      set.Items(Z3D_VisualCollector::L8)[i]->worldMatrix.m[3][2])
                << inserted->worldMatrix.m[3][2];
    }
}

}  // namespace
