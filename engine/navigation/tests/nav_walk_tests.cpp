// Triangle walks, the cast straight down, locating a point from the last
// known triangle, and the walkable fan at an outline corner with the layer
// build's corner cuts.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "navigation/CollisionMap.h"
#include "navigation/CollisionMesh.h"
#include "navigation/NavGeometry.h"
#include "navigation/NavLayerBuild.h"
#include "nav_test_meshes.h"

namespace {

using mth::Vector3;

// Two walkable pieces touching at one vertex B = (0, 0): a square south-west
// of B (two triangles) and a long triangle north-west of it. The triangle's
// edges come between the square's in the triangle list, so the loop that
// arrives at B from the south leaves it along the triangle: a left turn of
// the outline at B whose walkable fan (the square) ends before the turn.
// A one-element mesh of the triangles (vertex index triples), finished.
COB_Mesh MeshOf(std::vector<Vector3> vertices, const std::vector<std::array<uint16_t, 3>>& triangles) {
    COB_Mesh m;
    m.vertices = std::move(vertices);
    COB_Element e;
    for (const auto& v : triangles) {
        COB_Triangle t;
        t.v[0] = v[0], t.v[1] = v[1], t.v[2] = v[2];
        e.triangles.push_back(t);
    }
    m.elements.push_back(e);
    m.BuildAdjacency();
    m.ComputeNormals();
    return m;
}

COB_Mesh Pinch() {
    return MeshOf({{-2, -2, 0}, {0, -2, 0}, {0, 0, 0}, {-2, 0, 0}, {-6, 3.4f, 0}, {-6, 1.0f, 0}},
                  {{0, 1, 2}, {2, 4, 5}, {0, 2, 3}});
}

class FanTurn : public testing::Test {
protected:
    void SetUp() override { Params(); }
public:
    // Every material walkable at cost 1; a map's construction resets them.
    static void Params() {
        NAV_ResetParams();
        for (float& c : NAV_Params().materialCosts) c = 1.0f;
        NAV_Params().slope = 0.5f;
    }
};

TEST_F(FanTurn, AnswersFromTheWalkableFanNotTheOutlineTurn) {
    const COB_Mesh mesh = Pinch();
    COB_Mesh blocked = mesh;
    blocked.elements[0].triangles[2].material = 300;  // the square's second half is not walkable
    struct Row {
        const char* what;
        const COB_Mesh* mesh;
        int32_t triangle;
        uint32_t a, b, e;
        int32_t answer;
    } rows[] = {
        {"left turn onto the other piece: the fan ends first", &mesh, 0, 1, 2, 4, 1},
        {"left turn round the square's own corner", &mesh, 0, 1, 2, 3, 0},
        {"right turn answers at once", &mesh, 1, 5, 2, 3, 1},
        {"the fan stops at a triangle that is not walkable", &blocked, 0, 1, 2, 3, 1},
        {"a start triangle that does not exist", &mesh, 7, 1, 2, 3, 1},
        {"a vertex index past the vertex array", &mesh, 0, 1, 2, 60, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(COB_FanTurnTest(*r.mesh, 0, r.triangle, r.a, r.b, r.e), r.answer) << r.what;
    // The first row's corner does turn left: the outline alone would cut it.
    const NavPoint A = NAV_FromMetres(mesh.vertices[1]), B = NAV_FromMetres(mesh.vertices[2]),
                   E = NAV_FromMetres(mesh.vertices[4]);
    EXPECT_GT(NAV_Cross(A, B, E), 0);
}

TEST_F(FanTurn, TheBuildGoesRoundAPinchAndCutsTheSquaresInnerCorners) {
    auto map = navtest::NavigationMap(Pinch());
    Params();
    const float radius = 0.5f;
    ASSERT_EQ(NAV_BuildLayer(*map, radius), 0);
    const NavLayer& l = *map->layers[0];
    ASSERT_EQ(l.walls.size(), 1u) << "one loop through B twice";
    const NavWall& w = l.walls[0];
    // At the pinch the outline goes round B the long way, from the square's
    // east side over north to the triangle's: the arc's points follow one
    // another with no cut between them.
    const NavPoint arc[] = {{-50, 0, 0},  {-35, 35, 0}, {0, 50, 0},  {35, 35, 0},
                            {50, 0, 0},   {35, -35, 0}, {0, -50, 0}, {-35, -35, 0}};
    const size_t n = w.points.size();
    bool found = false;
    for (size_t s0 = 0; s0 < n && !found; ++s0) {
        bool all = true;
        for (size_t k = 0; k < 8 && all; ++k) {
            const NavPoint& p = w.points[(s0 + k) % n];
            all = p.x == arc[k].x && p.y == arc[k].y;
        }
        found = all;
    }
    EXPECT_TRUE(found) << "the arc round the pinch vertex is kept whole";
    // The square's inner corner, where fan and outline agree, is cut to the
    // crossing of its grown edges.
    bool corner = false;
    for (const NavPoint& p : w.points) corner = corner || (p.x == -150 && p.y == -150);
    EXPECT_TRUE(corner);
}

// A row of unit cells along x from 0 to `cells`, two triangles each
// (counter-clockwise from above): triangle 2i is the lower right half of
// cell i, 2i + 1 the upper left. z rises from 0 at y = 0 to 0.5 at y = 1.
COB_Mesh Strip(int cells) {
    std::vector<Vector3> vertices;
    std::vector<std::array<uint16_t, 3>> triangles;
    for (int i = 0; i <= cells; ++i) {
        vertices.push_back({float(i), 0.0f, 0.0f});
        vertices.push_back({float(i), 1.0f, 0.5f});
    }
    for (int i = 0; i < cells; ++i) {
        const auto b = uint16_t(2 * i);
        triangles.push_back({b, uint16_t(b + 2), uint16_t(b + 3)});
        triangles.push_back({b, uint16_t(b + 3), uint16_t(b + 1)});
    }
    return MeshOf(std::move(vertices), triangles);
}

class TriangleWalk : public testing::Test {
protected:
    void SetUp() override { FanTurn::Params(); }
};

TEST_F(TriangleWalk, OneStepLeavesByTheFirstEdgeTheSegmentRunsOutAcross) {
    COB_Mesh mesh = Strip(3);
    COB_Mesh steep = mesh;
    steep.elements[0].triangles[1].material = 300;  // the upper half of cell 0 is not walkable
    struct Row {
        const char* what;
        const COB_Mesh* mesh;
        int32_t triangle;
        float largest, sx, sy;
        Vector3 target;
        int32_t triangleAfter;  // -1: blocked
        Vector3 exit;
        float s;  // < 0: not checked
    } rows[] = {
        {"the target inside: the triangle stays, the exit is the target", &mesh, 0, 1.0f, 0.8f, 0.2f, {0.9f, 0.5f, 0.3f}, 0,
         {0.9f, 0.5f, 0.3f}, -1.0f},
        {"across the diagonal into the upper half", &mesh, 0, 1.0f, 0.8f, 0.2f, {0.2f, 0.8f, 0.0f}, 1, {0.5f, 0.5f, 0.25f},
         0.5f},
        {"across the cell side into the next cell", &mesh, 0, 1.0f, 0.5f, 0.25f, {1.5f, 0.25f, 0.0f}, 3,
         {1.0f, 0.25f, 0.125f}, 0.5f},
        {"the bottom border: blocked", &mesh, 0, 1.0f, 0.8f, 0.2f, {0.8f, -1.0f, 0.0f}, -1, {0.8f, 0.0f, 0.0f}, 1.0f / 6.0f},
        {"a neighbour that is not walkable: blocked", &steep, 0, 1.0f, 0.8f, 0.2f, {0.2f, 0.8f, 0.0f}, -1,
         {0.5f, 0.5f, 0.25f}, 0.5f},
        {"the exit lies beyond the largest parameter", &mesh, 0, 0.4f, 0.8f, 0.2f, {0.2f, 0.8f, 0.0f}, 0, {0.2f, 0.8f, 0.0f},
         -1.0f},
        {"no length: no edge qualifies", &mesh, 0, 1.0f, 0.8f, 0.2f, {0.8f, 0.2f, 0.0f}, 0, {0.8f, 0.2f, 0.0f}, -1.0f},
        {"a triangle that does not exist", &mesh, 9, 1.0f, 0.8f, 0.2f, {0.2f, 0.8f, 0.0f}, -1, {0.2f, 0.8f, 0.0f}, -1.0f},
    };
    for (const Row& r : rows) {
        int32_t element = 0, triangle = r.triangle;
        float s = -7.0f;
        Vector3 exit;
        COB_WalkTriangles(*r.mesh, element, triangle, r.largest, r.sx, r.sy, r.target, s, exit);
        EXPECT_EQ(triangle, r.triangleAfter) << r.what;
        EXPECT_EQ(element, r.triangleAfter < 0 ? -1 : 0) << r.what;
        EXPECT_NEAR(exit.x, r.exit.x, 1e-5f) << r.what;
        EXPECT_NEAR(exit.y, r.exit.y, 1e-5f) << r.what;
        EXPECT_NEAR(exit.z, r.exit.z, 1e-5f) << r.what;
        if (r.s >= 0.0f) {
            EXPECT_NEAR(s, r.s, 1e-5f) << r.what;
        }
        // The centimetre form takes the same step (truncated to centimetres
        // on the way in and out).
        int32_t ei = 0, ti = r.triangle;
        NavPoint exitCm;
        COB_WalkTrianglesInt(*r.mesh, ei, ti, r.largest, NAV_FromMetres({r.sx, r.sy, 0.0f}), NAV_FromMetres(r.target), s,
                             exitCm);
        EXPECT_EQ(ti, r.triangleAfter) << r.what << " (centimetres)";
        EXPECT_NEAR(exitCm.x, r.exit.x * 100.0f, 2.0f) << r.what << " (centimetres)";
        EXPECT_NEAR(exitCm.y, r.exit.y * 100.0f, 2.0f) << r.what << " (centimetres)";
    }
}

TEST_F(TriangleWalk, TheCastStraightDownFindsTheFaceBelowWithinTheDepth) {
    COB_Mesh mesh = Strip(2);
    COB_Mesh flipped = mesh;  // wound clockwise from above: faces down
    for (COB_Triangle& t : flipped.elements[0].triangles) std::swap(t.v[1], t.v[2]);
    flipped.ComputeNormals();
    struct Row {
        const char* what;
        const COB_Mesh* mesh;
        Vector3 p;
        float depth;
        int32_t triangle;
    } rows[] = {
        {"above the upper half of cell 1", &mesh, {1.2f, 0.8f, 2.0f}, 3.0f, 3},
        {"above the lower half of cell 0", &mesh, {0.8f, 0.2f, 0.5f}, 1.0f, 0},
        {"deeper than the depth", &mesh, {1.2f, 0.8f, 2.0f}, 1.0f, -1},
        {"below the mesh", &mesh, {1.2f, 0.8f, -0.5f}, 10.0f, -1},
        {"beside the mesh", &mesh, {1.2f, 1.5f, 2.0f}, 10.0f, -1},
        {"a face turned down is not hit", &flipped, {1.2f, 0.8f, 2.0f}, 3.0f, -1},
    };
    for (const Row& r : rows) {
        int32_t element = 5, triangle = 5;
        EXPECT_EQ(COB_NearestTriangle(*r.mesh, r.p, r.depth, element, triangle), r.triangle >= 0) << r.what;
        EXPECT_EQ(triangle, r.triangle) << r.what;
        EXPECT_EQ(element, r.triangle >= 0 ? 0 : -1) << r.what;
        const uint32_t packed = COB_NearestTriangle(*r.mesh, NAV_FromMetres(r.p), r.depth);
        EXPECT_EQ(packed, r.triangle >= 0 ? COB_PackTriangle(0, uint32_t(r.triangle)) : COB_NoTriangle) << r.what;
    }
}

// The walk from the cached triangle finds the target's triangle (0); a
// cached id that is not valid, a walk that is blocked or one longer than
// 1000 steps ends in the cast (1). The previous position always becomes
// the target.
TEST_F(TriangleWalk, LocatingWalksFromTheLastKnownTriangleAndCastsOnlyAsAFallback) {
    const COB_Mesh mesh = Strip(600);
    COB_Mesh gap = Strip(10);
    gap.elements[0].triangles[9].material = 300;  // cell 4's upper half blocks the walk along y = 0.8
    const uint32_t none = COB_NoTriangle;
    struct Row {
        const char* what;
        const COB_Mesh* mesh;
        uint32_t cached;
        Vector3 previous, target;
        float depth;
        int32_t result;
        uint32_t id;
    } rows[] = {
        {"a few cells on", &mesh, COB_PackTriangle(0, 0), {0.8f, 0.2f, 0}, {3.2f, 0.8f, 1.0f}, 2.0f, 0,
         COB_PackTriangle(0, 7)},
        {"the target in the cached triangle", &mesh, COB_PackTriangle(0, 0), {0.8f, 0.2f, 0}, {0.9f, 0.5f, 1.0f}, 2.0f, 0,
         COB_PackTriangle(0, 0)},
        {"about 800 steps on", &mesh, COB_PackTriangle(0, 0), {0.8f, 0.2f, 0}, {400.5f, 0.2f, 1.0f}, 2.0f, 0,
         COB_PackTriangle(0, 800)},
        {"more than 1000 steps: cast", &mesh, COB_PackTriangle(0, 0), {0.8f, 0.2f, 0}, {550.5f, 0.2f, 1.0f}, 2.0f, 1,
         COB_PackTriangle(0, 1100)},
        {"no cached triangle: cast", &mesh, none, {0.8f, 0.2f, 0}, {3.2f, 0.8f, 1.0f}, 2.0f, 1, COB_PackTriangle(0, 7)},
        {"a cached id past the mesh: cast", &mesh, COB_PackTriangle(0, 5000), {0.8f, 0.2f, 0}, {3.2f, 0.8f, 1.0f}, 2.0f, 1,
         COB_PackTriangle(0, 7)},
        {"blocked on the way: cast", &gap, COB_PackTriangle(0, 1), {0.2f, 0.8f, 0}, {6.2f, 0.8f, 1.0f}, 2.0f, 1,
         COB_PackTriangle(0, 13)},
        {"blocked and nothing below within the depth", &gap, COB_PackTriangle(0, 1), {0.2f, 0.8f, 0},
         {6.2f, 0.8f, 9.0f}, 2.0f, 1, none},
        {"off the mesh", &mesh, COB_PackTriangle(0, 0), {0.8f, 0.2f, 0}, {0.8f, -3.0f, 1.0f}, 2.0f, 1, none},
    };
    for (const Row& r : rows) {
        uint32_t id = r.cached;
        Vector3 previous = r.previous;
        EXPECT_EQ(COB_FindTriangleAt(*r.mesh, r.target, r.depth, id, previous), r.result) << r.what;
        EXPECT_EQ(id, r.id) << r.what;
        EXPECT_EQ(previous.x, r.target.x) << r.what;
        EXPECT_EQ(previous.y, r.target.y) << r.what;
    }
}

// From the triangle under (1.5, 0.5) in the strip, through the edges that
// pass within the radius, depth first in edge order.
TEST_F(TriangleWalk, TrianglesNearAPointAreThoseReachedThroughEdgesWithinTheRadius) {
    const COB_Mesh mesh = Strip(3);
    struct Row {
        float radius;
        std::vector<uint32_t> triangles;
    } rows[] = {
        {0.3f, {2, 3}},  // only the diagonal it lies on
        {0.6f, {2, 5, 3, 0}},  // the cell sides 0.5 away, not the corners 0.71 away
        // (2, 0) is 0.71 away; (1, 1) is as far across but 0.87 with its
        // height: the upper half of cell 0 stays out.
        {0.75f, {2, 5, 4, 3, 0}},
    };
    for (const Row& r : rows) {
        NavLayer layer;
        layer.radius = r.radius;
        std::vector<uint32_t> got;
        COB_CollectTrianglesNear(mesh, layer, {1.5f, 0.5f, 0.0f}, COB_PackTriangle(0, 2), got);
        std::vector<uint32_t> expected;
        for (uint32_t t : r.triangles) expected.push_back(COB_PackTriangle(0, t));
        EXPECT_EQ(got, expected) << "radius " << r.radius;
    }
}

}  // namespace
