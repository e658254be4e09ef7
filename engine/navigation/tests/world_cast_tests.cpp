// The kernel's world ray cast over 50 objects with collision maps, with
// and without the spatial tree, against a brute-force test of every
// map's triangles.

#include <gtest/gtest.h>

#include <random>

#include "navigation/CollisionMap.h"
#include "navigation/RayCast.h"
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

}  // namespace
