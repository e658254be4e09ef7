// Outlines triangulated into a collision map's mesh.

#include <gtest/gtest.h>

#include "navigation/CollisionMap.h"
#include "navigation/Triangulate.h"

namespace {

using V = mth::Vector3;

bool InsideSquare(const COB_Mesh& m, const COB_Triangle& t, float lo, float hi) {
    float cx = 0, cy = 0;
    for (uint16_t v : t.v) cx += m.vertices[v].x / 3, cy += m.vertices[v].y / 3;
    return cx > lo && cx < hi && cy > lo && cy < hi;
}

TEST(Triangulate, OutlinesGiveTheTrianglesTheirShapeAllows) {
    const std::vector<V> square = {{0, 0, 1}, {4, 0, 2}, {4, 4, 3}, {0, 4, 4}};
    const std::vector<int32_t> ring = {0, 1, 1, 2, 2, 3, 3, 0};
    std::vector<V> holed = square;
    for (V p : std::vector<V>{{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}}) holed.push_back(p);
    std::vector<int32_t> holedSegs = ring;
    for (int32_t s : {4, 5, 5, 6, 6, 7, 7, 4}) holedSegs.push_back(s);
    struct Row {
        const char* what;
        std::vector<V> points;
        std::vector<int32_t> segments;
        std::vector<V> holes;
        size_t triangles;
    };
    const Row rows[] = {
        {"square", square, ring, {}, 2},
        {"square with a square hole", holed, holedSegs, {{2, 2, 0}}, 8},
        {"the hole's outline without its point", holed, holedSegs, {}, 10},
        {"crossing segments would add a point", square, {0, 2, 1, 3}, {}, 0},
        {"a segment to a missing point is passed over", square, {0, 1, 1, 2, 2, 3, 3, 0, 2, 9}, {}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        COB map;
        ASSERT_TRUE(COB_TriangulateOutline(map, row.points, row.segments, row.holes));
        ASSERT_NE(map.mesh, nullptr);
        EXPECT_EQ(map.mesh->vertices.size(), row.points.size()) << "the vertices are the points, in order";
        EXPECT_EQ(map.mesh->vertices[1].z, row.points[1].z) << "z reaches the vertices";
        ASSERT_EQ(map.mesh->elements.size(), 1u);
        const COB_Element& e = map.mesh->elements[0];
        EXPECT_EQ(e.triangles.size(), row.triangles);
        for (const COB_Triangle& t : e.triangles) {
            if (!row.holes.empty()) {
                EXPECT_FALSE(InsideSquare(*map.mesh, t, 1.0f, 3.0f)) << "a triangle in the hole";
            }
        }
        // Counter-clockwise: the normals face up.
        for (const mth::Vector3& n : e.normals) EXPECT_GT(n.z, 0.0f);
    }
}

TEST(Triangulate, DuplicatePointsMapOntoTheFirstAndMoreThan65535AreRefused) {
    COB map;
    const std::vector<V> twice = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {4, 0, 0}};
    ASSERT_TRUE(COB_TriangulateOutline(map, twice, {0, 1, 1, 2, 2, 3, 3, 0}, {}));
    EXPECT_EQ(map.mesh->elements[0].triangles.size(), 2u);
    for (const COB_Triangle& t : map.mesh->elements[0].triangles)
        for (uint16_t v : t.v) EXPECT_NE(v, 4) << "the duplicate is never a corner";
    COB big;
    const std::vector<V> many(70000, V{0, 0, 0});
    EXPECT_FALSE(COB_TriangulateOutline(big, many, {}, {}));
    EXPECT_EQ(big.mesh, nullptr) << "the map keeps what it had";
}

}  // namespace
