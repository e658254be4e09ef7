// The kernel's world ray cast over 50 objects with collision maps, with
// and without the spatial tree, against a brute-force test of every
// map's triangles; a mesh's ray test through its boxes against its loop
// over every triangle.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "navigation/CollisionMap.h"
#include "navigation/RayCast.h"
#include "navigation/tests/nav_test_meshes.h"
#include "world/Bounds.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/tests/object_test_support.h"

namespace {

// The world model's kernel fixture with its object lists.
class WorldCast : public objtest::ObjectTest {
protected:
    std::vector<COB*> maps;
};

TEST_F(WorldCast, NearestHitMatchesEveryMapTestedInTurn) {
    std::mt19937 rng(50);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int i = 0; i < 50; ++i) {
        OBJ* o = Make({u(rng) * 20, u(rng) * 20, u(rng) * 5});
        o->control |= OBJ_C_ApplyActive;
        auto* map = new COB;
        map->mesh = std::make_unique<COB_Mesh>();
        COB_Element e;
        for (int t = 0; t < 4; ++t) {
            const mth::Vector3 c{u(rng) * 2, u(rng) * 2, u(rng) * 2};
            COB_Triangle tri;
            for (int k = 0; k < 3; ++k) {
                tri.v[k] = uint16_t(map->mesh->vertices.size());
                map->mesh->vertices.push_back({c.x + u(rng) * 1.5f, c.y + u(rng) * 1.5f, c.z + u(rng) * 1.5f});
            }
            e.triangles.push_back(tri);
        }
        map->mesh->elements.push_back(e);
        map->mesh->BuildAdjacency();
        map->mesh->ComputeNormals();
        ASSERT_TRUE(OBJ_AddComponent(o, map));
        WOR_RegisterObject(o);
        maps.push_back(map);
    }
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "spatial tree" : "every object");
        if (tree) ENG_SpatialTreeRebuild();
        int hits = 0;
        for (int i = 0; i < 400; ++i) {
            const mth::Vector3 start{u(rng) * 25, u(rng) * 25, u(rng) * 8};
            const mth::Vector3 dir = mth::MTH_Normalized(mth::Vector3{u(rng), u(rng), u(rng) * 0.3f});
            constexpr float kLength = 60.0f;
            // The reference: every map's mesh in its owner's place.
            float best = kLength;
            COB* nearest = nullptr;
            for (size_t m = 0; m < maps.size(); ++m) {
                COB_RayResult r;
                if (COB_MeshRayTestWorld(*maps[m]->mesh, maps[m]->OwnerTransform(), start, dir, best, true, false, -1,
                                         -1, r))
                    best = r.distance, nearest = maps[m];
            }
            RAY_Hit hit;
            const mth::Vector3 cast = dir * kLength;
            RAY_HitInit(&hit, 2, &cast, true);  // both sides
            const bool got = ENG_RayCastObjects(start, dir, &hit, nullptr);
            ASSERT_EQ(got, nearest != nullptr) << i;
            if (!got) continue;
            ++hits;
            EXPECT_EQ(hit.hitComponent, nearest) << i;
            EXPECT_NEAR(hit.length, best, 1e-3f) << i;
        }
        EXPECT_GT(hits, 20);
    }
}

// A hilly ground of unit cells with two holes, two elements: the ray test
// through the mesh's boxes gives what the loop over every triangle gives,
// ties on shared edges and corners included (rays aimed at grid points).
TEST(MeshRayTest, TheBoxTreeAnswersAsTheLoopOverEveryTriangle) {
    COB_Mesh mesh = navtest::GroundWithHoles(12, {{-3, -3, 0, 2}, {4, 5, 8, 6}});
    for (mth::Vector3& v : mesh.vertices) v.z = 0.5f * std::sin(v.x * 0.8f) + 0.3f * std::cos(v.y * 1.3f);
    // A second element: the ground's first row again, a metre up.
    COB_Element upper;
    for (size_t t = 0; t < 48; ++t) upper.triangles.push_back(mesh.elements[0].triangles[t]);
    const uint16_t base = uint16_t(mesh.vertices.size());
    for (uint16_t v = 0; v < 50; ++v) mesh.vertices.push_back(mesh.vertices[v] + mth::Vector3{0, 0, 1});
    for (COB_Triangle& t : upper.triangles)
        for (uint16_t& v : t.v) v = uint16_t(v + base);
    mesh.elements.push_back(upper);
    mesh.BuildAdjacency();
    mesh.ComputeNormals();
    ASSERT_NE(mesh.rayTree, nullptr);
    COB_Mesh loop = mesh;
    loop.rayTree.reset();

    std::mt19937 rng(47);
    std::uniform_real_distribution<float> u(-1, 1);
    struct Row {
        const char* what;
        bool twoSided;
        bool cached;
    };
    const Row rows[] = {{"one-sided", false, false}, {"two-sided", true, false}, {"two-sided, a cached triangle", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int i = 0; i < 600; ++i) {
            mth::Vector3 start{u(rng) * 14, u(rng) * 14, 3 + u(rng)};
            mth::Vector3 aim{u(rng) * 12, u(rng) * 12, 0};
            if (i % 3 == 0) aim = {std::round(aim.x), std::round(aim.y), 0};  // a grid point: shared corners
            if (i % 5 == 0) start = {aim.x, aim.y, 4};                         // straight down onto it
            if (i % 7 == 0) start.z = -3;                                      // from below: back faces
            const mth::Vector3 dir = mth::MTH_Normalized(aim - start);
            const int32_t ce = row.cached ? int32_t(i % 2) : -1, ct = row.cached ? int32_t(i % 40) : -1;
            COB_RayResult got, want;
            const bool g = mesh.RayTest(start, dir, 30.0f, row.twoSided, false, ce, ct, got);
            const bool w = loop.RayTest(start, dir, 30.0f, row.twoSided, false, ce, ct, want);
            ASSERT_EQ(g, w) << i;
            if (!w) continue;
            EXPECT_EQ(got.element, want.element) << i;
            EXPECT_EQ(got.triangle, want.triangle) << i;
            EXPECT_EQ(got.distance, want.distance) << i;
        }
    }
    // A triangle added without finishing the mesh: the boxes no longer
    // cover it, so they are not asked.
    COB_Triangle roof;
    roof.v[0] = uint16_t(mesh.vertices.size());
    mesh.vertices.push_back({-20, -20, 2});
    mesh.vertices.push_back({20, -20, 2});
    mesh.vertices.push_back({0, 20, 2});
    roof.v[1] = uint16_t(roof.v[0] + 1), roof.v[2] = uint16_t(roof.v[0] + 2);
    mesh.elements[0].triangles.push_back(roof);
    COB_RayResult r;
    ASSERT_TRUE(mesh.RayTest({0.3f, 0.2f, 5}, {0, 0, -1}, 30.0f, true, false, -1, -1, r));
    EXPECT_EQ(r.triangle, int32_t(mesh.elements[0].triangles.size() - 1)) << "the new roof is hit first";
    EXPECT_FLOAT_EQ(r.distance, 3.0f);
}

}  // namespace
