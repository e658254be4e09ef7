// The walkable fan at an outline corner and the layer build's corner cuts.

#include <gtest/gtest.h>

#include <cmath>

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
COB_Mesh Pinch() {
    COB_Mesh m;
    m.vertices = {{-2, -2, 0}, {0, -2, 0}, {0, 0, 0}, {-2, 0, 0}, {-6, 3.4f, 0}, {-6, 1.0f, 0}};
    COB_Element e;
    auto tri = [](uint16_t a, uint16_t b, uint16_t c) {
        COB_Triangle t;
        t.v[0] = a, t.v[1] = b, t.v[2] = c;
        return t;
    };
    e.triangles = {tri(0, 1, 2), tri(2, 4, 5), tri(0, 2, 3)};
    m.elements.push_back(e);
    m.BuildAdjacency();
    m.ComputeNormals();
    return m;
}

class FanTurn : public testing::Test {
protected:
    void SetUp() override { Params(); }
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

}  // namespace
