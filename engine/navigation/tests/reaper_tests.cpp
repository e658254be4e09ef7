// The mesh reaper over a strip of unit cells: a row per stop condition.

#include <gtest/gtest.h>

#include <cmath>

#include "navigation/RayCast.h"
#include "navigation/tests/nav_test_meshes.h"

namespace {

// A strip along x from 0 to `cells`, one cell wide (y 0..1), flat; from
// x = ramp on it rises at 45 degrees; cells from x = split on belong to
// element 1.
COB_Mesh Strip(int cells, int ramp = 1 << 20, int split = 1 << 20) {
    COB_Mesh m;
    // Heights start to rise after the ramp line: with ramp 5, x = 5 is at 0, 6 at 1 and 7 at 2.
    // The default of 1 << 20 lies beyond the strips used here, which leaves them flat.
    auto height = [ramp](int x) { return x > ramp ? float(x - ramp) : 0.0f; };
    for (int x = 0; x <= cells; ++x) {
        m.vertices.push_back({float(x), 0.0f, height(x)});
        m.vertices.push_back({float(x), 1.0f, height(x)});
    }
    m.elements.resize(2);
    for (int x = 0; x < cells; ++x) {
        COB_Element& e = m.elements[x >= split ? 1 : 0];
        // Vertices come in pairs, 2x at y 0 and 2x + 1 at y 1, so cell 3 uses a 6, b 8, c 9 and d
        // 7. Both triangles wind counterclockwise seen from above, which turns their normals up.
        const auto a = uint16_t(2 * x), b = uint16_t(2 * x + 2), c = uint16_t(2 * x + 3), d = uint16_t(2 * x + 1);
        COB_Triangle t1, t2;
        t1.v[0] = a, t1.v[1] = b, t1.v[2] = c;
        t2.v[0] = a, t2.v[1] = c, t2.v[2] = d;
        e.triangles.push_back(t1);
        e.triangles.push_back(t2);
    }
    // Adjacency and normals are derived from the finished triangle lists, so both follow the loop.
    m.BuildAdjacency();
    m.ComputeNormals();
    return m;
}

struct Walk {
    int32_t result;
    RAY_ReaperResult out;
};

// From (0.5, 0.3) on the first triangle, heading +x, guided down.
Walk WalkOn(COB& map, void (*set)(RAY_ReaperParams&)) {
    // The parameters sit in the shared kernel record. The first reset drops what an earlier walk
    // set, the second keeps this walk's settings from the next.
    RAY_ReaperParams& p = RAY_KernelRecord()->params;
    RAY_ReaperReset(&p);
    if (set) set(p);
    Walk w;
    w.result = RAY_MeshReaperWalk(&map, {0.6f, 0.3f, 0.0f}, {1, 0, 0}, {0, 0, -1}, 0, 0, w.out);
    RAY_ReaperReset(&p);
    return w;
}

TEST(MeshReaper, EachStopEndsTheWalkWhereItSays) {
    struct Row {
        const char* what;
        int cells, ramp, split;
        // Lambdas without captures convert to this plain pointer; null leaves the defaults.
        void (*set)(RAY_ReaperParams&);
        int32_t result;
        float endX;       // where the walk ends along x (-1: not checked)
        bool zeroNormal;  // ended without a surface
        float nextNormalZ;  // -2: not checked
    };
    const Row rows[] = {
        {"defaults: the mesh border", 10, 1 << 20, 1 << 20, nullptr, 0, 10.0f, false, -2},
        {"step limit 5: four steps", 10, 1 << 20, 1 << 20, [](RAY_ReaperParams& p) { p.setting4 = 5; }, 1, -1, false, -2},
        {"step limit 1: no surface", 10, 1 << 20, 1 << 20, [](RAY_ReaperParams& p) { p.setting4 = 1; }, 0, -1, true, -2},
        {"distance bound 3, result 1", 10, 1 << 20, 1 << 20,
         [](RAY_ReaperParams& p) { p.floats[2] = {1, 3.0f}; }, 1, -1, false, -2},
        {"element change, result 1", 10, 1 << 20, 4,
         [](RAY_ReaperParams& p) { p.ints[0] = {1, 1}; }, 1, 4.0f, false, 1.0f},
        {"element change, result 0", 10, 1 << 20, 4, [](RAY_ReaperParams& p) { p.ints[0] = {0, 1}; }, 0, 4.0f, false, 1.0f},
        {"crease below 0.9, result 1", 10, 5, 1 << 20,
         [](RAY_ReaperParams& p) { p.floats[1] = {1, 0.9f}; }, 1, 5.0f, false, 0.7071f},
        {"in-range stop at the ramp", 10, 5, 1 << 20,
         [](RAY_ReaperParams& p) {
             // The slope's normal has z = 0.7071, inside 0.5 to 0.8, while the flat cells' 1.0
             // lies outside, so the walk stops at x = 5 where the ramp begins.
             p.ints[1] = {1, 1};
             p.floats[0].value = 0.8f;
             p.floats[4].value = 0.5f;
         },
         1, 5.0f, false, 0.7071f},
        {"out-of-range stop at once", 10, 1 << 20, 1 << 20, [](RAY_ReaperParams& p) { p.ints[2] = {1, 1}; }, 1, 0.6f,
         false, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        COB map;
        map.mesh = std::make_unique<COB_Mesh>(Strip(row.cells, row.ramp, row.split));
        const Walk w = WalkOn(map, row.set);
        EXPECT_EQ(w.result, row.result);
        if (row.endX >= 0) {
            EXPECT_NEAR(w.out.endPosition.x, row.endX, 1e-3f);
        }
        if (row.zeroNormal) {
            EXPECT_EQ(w.out.endNormal.z, 0.0f);
            EXPECT_EQ(w.out.triangle, -1);
        } else {
            EXPECT_NEAR(w.out.endNormal.z, 1.0f, 1e-3f) << "the flat triangle left last";
        }
        if (row.nextNormalZ > -2) {
            EXPECT_NEAR(w.out.nextNormal.z, row.nextNormalZ, 1e-3f);
        }
    }
}

TEST(MeshReaper, DistanceBoundStopsNearItsLength) {
    COB map;
    map.mesh = std::make_unique<COB_Mesh>(Strip(10));
    const Walk w = WalkOn(map, [](RAY_ReaperParams& p) { p.floats[2] = {1, 3.0f}; });
    // The walk starts at x = 0.6 and crosses edges at 1, 1.3, 2, 2.3 and so on, the .3 ones being
    // the diagonals at y = 0.3. The first edge at least 3 away is x = 4, 3.4 from the start.
    EXPECT_GE(w.out.endPosition.x - 0.6f, 3.0f);
    EXPECT_LE(w.out.endPosition.x - 0.6f, 4.1f) << "stops at the first edge past the bound";
}

TEST(MeshReaper, StepLimitsAbove256EndAfter255Steps) {
    COB map;
    map.mesh = std::make_unique<COB_Mesh>(Strip(400));
    const Walk capped = WalkOn(map, [](RAY_ReaperParams& p) { p.setting4 = 1000; });
    // Two triangles make a cell, so 255 steps end near x = 128, well before the border at 400.
    EXPECT_EQ(capped.out.steps, 255) << "the 8-bit counter would never reach the limit";
    EXPECT_LT(capped.out.endPosition.x, 400.0f);
    const Walk defaults = WalkOn(map, nullptr);
    EXPECT_EQ(defaults.out.steps, 99);
}

TEST(MeshReaper, AWalkFromTheLastCastOfAMapWithoutMeshAnswers0) {
    COB map;
    RAY_Record* r = RAY_KernelRecord();
    r->hit = RAY_Hit{};
    r->hit.hitComponent = &map;
    r->hit.position = {1, 2, 3};
    mth::Vector3 out;
    EXPECT_EQ(RAY_ReaperWalk(nullptr, &out, {1, 0, 0}, {0, 0, -1}, RAY_FromLastCast), 0);
    EXPECT_EQ(out.y, 2.0f) << "the start is still given";
    EXPECT_EQ(RAY_ReaperWalk(nullptr, &out, {1, 0, 0}, {0, 0, -1}, 7), 0) << "an unknown source";
    // map dies at the end of this test while the record lives on, so the record must drop its
    // pointer first.
    RAY_ForgetComponent(&map);
    EXPECT_EQ(r->hit.hitComponent, nullptr);
}

}  // namespace
