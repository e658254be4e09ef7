/*
 * Checks the two meshes that surround the square water grid: a flat one made of square rings, and
 * a dome that curves down from the plane. Both builders return four floats per vertex and three
 * indices per triangle, and Area2 turns each triangle into a signed area so that winding and
 * coverage can be tested from the raw buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "worldviewer/WaterPlaneMesh.h"

namespace {

// Twice the signed area of a triangle in x, y.
double Area2(const WorldViewerPlaneMesh& m, size_t t) {
    // Corner k of triangle t starts at float 4 * indices[3 * t + k].
    const float* a = &m.vertices[4 * m.indices[3 * t]];
    const float* b = &m.vertices[4 * m.indices[3 * t + 1]];
    const float* c = &m.vertices[4 * m.indices[3 * t + 2]];
    // Positive means counter-clockwise with x to the right and y up. A triangle squeezed to a line
    // gives 0, which the tests below accept.
    return double(b[0] - a[0]) * (c[1] - a[1]) - double(b[1] - a[1]) * (c[0] - a[0]);
}

TEST(WaterPlaneMeshTest, TheRingsGrowAndDoubleTheirStepByGroups) {
    const std::vector<WorldViewerPlaneRing> rings = WorldViewerPlaneRings();
    ASSERT_EQ(rings.size(), 48u);
    struct Case {
        size_t ring;
        uint32_t half, step;
    } cases[] = {{0, 255, 1}, {1, 256, 1}, {23, 278, 1}, {24, 280, 2}, {27, 288, 4}, {30, 304, 8}, {47, 8472, 2048}};
    for (const Case& c : cases) {
        EXPECT_EQ(rings[c.ring].half, c.half) << c.ring;
        EXPECT_EQ(rings[c.ring].step, c.step) << c.ring;
    }
}

// The vertex count and spans the layout fixes; the triangles cover the
// square ring between the grid and the last ring exactly once, all
// counter-clockwise, with every vertex used.
TEST(WaterPlaneMeshTest, TheRingMeshCoversTheWaterAroundTheGridOnce) {
    const WorldViewerPlaneMesh m = WorldViewerBuildRingMesh();
    // The indices are 16 bits wide, so the vertex count has to stay within 65,536.
    ASSERT_EQ(m.VertexCount(), 57960u);
    EXPECT_EQ(m.vertices[0], -255.0f);
    EXPECT_EQ(m.vertices[1], -255.0f);
    EXPECT_EQ(m.vertices[4], -254.0f);
    float lo = 0, hi = 0;
    for (uint32_t v = 0; v < m.VertexCount(); ++v) {
        lo = std::min(lo, m.vertices[4 * v]);
        hi = std::max(hi, m.vertices[4 * v]);
        EXPECT_EQ(m.vertices[4 * v + 2], 0.0f);
        EXPECT_EQ(m.vertices[4 * v + 3], 1.0f);
    }
    EXPECT_EQ(lo, -8472.0f);
    EXPECT_EQ(hi, 8472.0f);
    ASSERT_EQ(m.indices.size() % 3, 0u);
    std::vector<bool> used(m.VertexCount(), false);
    for (uint16_t i : m.indices) {
        ASSERT_LT(i, m.VertexCount());
        used[i] = true;
    }
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    double area = 0.0;
    for (size_t t = 0; t < m.indices.size() / 3; ++t) {
        const double a = Area2(m, t);
        ASSERT_GE(a, 0.0) << "triangle " << t;
        area += a / 2.0;
    }
    // 16944 is 2 * 8472, the side of the last ring, and 510 is 2 * 255, the side of the hole. As
    // no triangle counts negative, a gap lowers the sum and an overlap raises it.
    EXPECT_DOUBLE_EQ(area, 16944.0 * 16944.0 - 510.0 * 510.0);
}

TEST(WaterPlaneMeshTest, TheDomeTouchesThePlaneAndLeavesTheGridSquare) {
    const WorldViewerPlaneMesh m = WorldViewerBuildDomeMesh();
    ASSERT_EQ(m.VertexCount(), 64u * 48u);
    // 63 bands between 64 rings, each of 48 quads with two triangles: 63 * 48 * 6 = 18144.
    ASSERT_EQ(m.indices.size(), 18144u);
    for (uint32_t v = 0; v < m.VertexCount(); ++v) {
        const float x = m.vertices[4 * v], y = m.vertices[4 * v + 1], z = m.vertices[4 * v + 2];
        SCOPED_TRACE(v);
        EXPECT_LE(z, 0.0f);
        // Nothing lies inside the grid square; what would was moved to its corners.
        const bool inside = x > -256.0f && x < 255.0f && y > -256.0f && y < 255.0f;
        EXPECT_FALSE(inside);
        if (z == 0.0f) {
            EXPECT_TRUE((x == -256.0f || x == 255.0f) && (y == -256.0f || y == 255.0f));
        }
    }
    // The last ring: 15 degrees on the sphere of 40,000.
    const float* last = &m.vertices[4 * 63 * 48];
    // The last of the 64 rings sits 63/64 of the way from atan(0.00625) to 15 degrees, at about
    // 14.77 degrees. That puts it near x = 10198 and z = -1322, as the sphere's centre lies 40,000
    // below the plane.
    const double a = std::atan(0.00625) + 63.0 / 64.0 * (15.0 * std::acos(-1.0) / 180.0 - std::atan(0.00625));
    EXPECT_NEAR(last[0], 40000.0 * std::sin(a), 0.05);
    EXPECT_NEAR(last[2], 40000.0 * std::cos(a) - 40000.0, 0.05);
    for (size_t t = 0; t < m.indices.size() / 3; ++t) {
        const double area = Area2(m, t);
        ASSERT_GE(area, 0.0) << "triangle " << t;
    }
}

}  // namespace
