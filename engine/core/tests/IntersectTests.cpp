// The segment-box slab test and the ray-triangle test.

#include <gtest/gtest.h>

#include "core/math/VectorOps.h"

namespace {

using mth::Vector3;

TEST(Intersect, SegmentAgainstBox) {
    const Vector3 lo{0, 0, 0}, hi{1, 1, 1};
    struct Case {
        const char* name;
        Vector3 start, dir;
        float length;
        bool meets;
    };
    const Case cases[] = {
        {"through", {-1, 0.5f, 0.5f}, {1, 0, 0}, 3, true},
        {"stops short", {-1, 0.5f, 0.5f}, {1, 0, 0}, 0.99f, false},
        {"ends on the face", {-1, 0.5f, 0.5f}, {1, 0, 0}, 1, true},
        {"starts inside", {0.5f, 0.5f, 0.5f}, {0, 0, 1}, 0.1f, true},
        {"points away", {-1, 0.5f, 0.5f}, {-1, 0, 0}, 3, false},
        {"parallel outside", {-1, 2, 0.5f}, {1, 0, 0}, 3, false},
        {"parallel on a face", {-1, 1, 0.5f}, {1, 0, 0}, 3, true},
        {"diagonal past a corner", {-1, 0.5f, 0}, {0.7071f, 0.7071f, 0}, 10, false},
        {"diagonal through", {-0.5f, 0, 0.5f}, {0.7071f, 0.7071f, 0}, 10, true},
    };
    for (const Case& c : cases) EXPECT_EQ(mth::MTH_SegmentIntersectsBox(c.start, c.dir, lo, hi, c.length), c.meets) << c.name;
}

TEST(Intersect, RayAgainstTriangle) {
    const Vector3 p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0};
    struct Case {
        const char* name;
        Vector3 origin, dir;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {"from above", {0.25f, 0.25f, 2}, {0, 0, -1}, true, 2},
        {"from below", {0.25f, 0.25f, -3}, {0, 0, 1}, true, 3},
        {"behind the origin", {0.25f, 0.25f, 2}, {0, 0, 1}, false, 0},
        {"outside an edge", {0.6f, 0.6f, 2}, {0, 0, -1}, false, 0},
        {"u below 0", {-0.01f, 0.5f, 2}, {0, 0, -1}, false, 0},
        {"parallel", {0.25f, 0.25f, 0}, {1, 0, 0}, false, 0},
        {"on a corner", {0, 0, 1}, {0, 0, -1}, true, 1},
    };
    for (const Case& c : cases) {
        float t = -1;
        Vector3 at;
        ASSERT_EQ(mth::MTH_RayTriangleIntersect(c.origin, c.dir, p0, p1, p2, t, at), c.hit) << c.name;
        if (!c.hit) continue;
        EXPECT_FLOAT_EQ(t, c.t) << c.name;
        EXPECT_FLOAT_EQ(at.z, 0.0f) << c.name;
        EXPECT_FLOAT_EQ(at.x, c.origin.x + c.dir.x * c.t) << c.name;
    }
}

}  // namespace
