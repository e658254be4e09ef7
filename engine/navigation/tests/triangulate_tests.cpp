// Outlines triangulated into a collision map's mesh.

#include <gtest/gtest.h>

#include "navigation/CollisionMap.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/Triangulate.h"
#include "navigation/tests/nav_test_meshes.h"
#include "world/Object.h"
#include "world/World.h"
#include "world/tests/object_test_support.h"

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
        // The neighbours taken from the triangulator are those the mesh
        // finds across its shared edges.
        ASSERT_TRUE(map.mesh->hasAdjacency);
        COB_Mesh found = *map.mesh;
        found.BuildAdjacency();
        ASSERT_EQ(e.neighbours.size(), found.elements[0].neighbours.size());
        for (size_t i = 0; i < e.neighbours.size(); ++i) {
            EXPECT_EQ(e.neighbours[i].triangle, found.elements[0].neighbours[i].triangle) << "side " << i;
            EXPECT_EQ(e.neighbours[i].element, found.elements[0].neighbours[i].element) << "side " << i;
        }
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

namespace {

class MergeChunk : public objtest::ObjectTest {
protected:
    // An object at x in the world with a map of the mode and group over a
    // ground of 2 x 2 cells (9 vertices, 8 triangles).
    COB* MapAt(float x, uint16_t mode, uint32_t group, bool active = true, uint32_t marks = 0) {
        OBJ* o = Make({x, 0, 0});
        o->control = active ? (o->control | OBJ_C_ApplyActive) : (o->control & ~uint32_t(OBJ_C_ApplyActive));
        o->control |= marks;
        o->world = &world;
        world.objects.push_back(o);
        auto* map = navtest::NavigationMap(navtest::Ground(1, {})).release();
        map->mode = mode;
        map->chunkGroup = group;
        EXPECT_TRUE(OBJ_AddComponent(o, map));
        return map;
    }
    World world;
};

// The chunks of the map's group on active objects (only the marked ones
// when asked) join its mesh in its space, each as elements of its own,
// and its navigation goes; other groups, inactive objects and a map
// without a group merge nothing.
TEST_F(MergeChunk, ChunksOfTheGroupJoinTheMeshInItsSpace) {
    COB* nav = MapAt(0, COB_NavigationMap, 7);
    COB* marked = MapAt(10, COB_NavigationChunk, 7, true, 0x10000000);
    MapAt(20, COB_NavigationChunk, 7);              // not marked
    MapAt(30, COB_NavigationChunk, 8, true, 0x10000000);  // another group
    MapAt(40, COB_NavigationChunk, 7, false, 0x10000000); // not active
    MapAt(50, COB_NavigationMap, 7, true, 0x10000000);    // not a chunk
    // Constructing a map resets the parameters: the costs come after.
    for (float& c : NAV_Params().materialCosts) c = 1.0f;
    NAV_Params().slope = 0.5f;
    ASSERT_EQ(NAV_BuildLayer(*nav, 0.2f), 0);
    ASSERT_FALSE(nav->layers.empty());

    EXPECT_EQ(COB_NavmeshMergeChunk(*nav, true), 1) << "the marked chunk only";
    ASSERT_EQ(nav->mesh->elements.size(), 2u);
    ASSERT_EQ(nav->mesh->vertices.size(), 18u);
    EXPECT_TRUE(nav->layers.empty()) << "the navigation data is dropped";
    EXPECT_FLOAT_EQ(nav->mesh->vertices[9].x, 9.0f) << "the chunk's first corner, moved into the map's space";
    EXPECT_EQ(nav->mesh->elements[1].triangles.size(), 8u);
    EXPECT_EQ(nav->mesh->elements[1].triangles[0].v[0], marked->mesh->elements[0].triangles[0].v[0] + 9);
    EXPECT_EQ(nav->mesh->elements[1].normals.size(), 8u) << "finished";

    EXPECT_EQ(COB_NavmeshMergeChunk(*nav, false), 2) << "both chunks of the group, marked or not";
    EXPECT_EQ(nav->mesh->elements.size(), 4u);

    COB* alone = MapAt(60, COB_NavigationMap, 0xFFFFFFFF);
    const size_t before = alone->mesh->vertices.size();
    EXPECT_EQ(COB_NavmeshMergeChunk(*alone, false), 0) << "no chunk group";
    EXPECT_EQ(alone->mesh->vertices.size(), before);
    COB* bare = MapAt(70, COB_NavigationMap, 8);
    bare->mesh.reset();
    EXPECT_EQ(COB_NavmeshMergeChunk(*bare, false), 1) << "the group-8 chunk";
    ASSERT_NE(bare->mesh, nullptr) << "made empty first";
    EXPECT_EQ(bare->mesh->vertices.size(), 9u);
    // Corners are named in 16 bits: a chunk that would pass 65,536 stays out.
    COB* big = MapAt(80, COB_NavigationMap, 9);
    for (int i = 0; i < 2; ++i) MapAt(90 + 10 * float(i), COB_NavigationChunk, 9)->mesh->vertices.resize(40000);
    EXPECT_EQ(COB_NavmeshMergeChunk(*big, false), 1);
    EXPECT_EQ(big->mesh->vertices.size(), 40009u);
}

}  // namespace
