// The NAV_, NET_ and GRID_ functions through the machine: their ids, the
// receiver, arguments out of range and arrays shorter than asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/Ptr32.h"
#include "navigation/CollisionMap.h"
#include "navigation/DynamicWalls.h"
#include "navigation/Grid.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/Network.h"
#include "navigation/TriangleNav.h"
#include "navigation/tests/nav_test_meshes.h"
#include "script/tests/LibraryTestKit.h"
#include "script/vm/Keywords.h"
#include "script/vm/Registry.h"
#include "testing/EngineTypeBuilders.h"

namespace scrtest {
namespace {

using qeltest::ComponentKey;
using qeltest::ResourceBuilder;

// Compiles small scripts from keyword helpers, runs them through the script machine and compares
// the script's variables with the navigation, network and grid objects they worked on. The
// constants below build a function id from an index in the upper 16 bits and a type key in the
// lower ones. A test registers its resource bytes and program, calls Open, loads the typed object,
// completes it in C++ where the file bytes are not enough, and only then calls Run. Results come
// back through numbered variables, many of them preset to a marker such as 77 so that a write past
// an array shows. NAV_Params and the grid filter are global to the process, so tests set or reset
// the parts they depend on.
constexpr uint32_t Net(uint32_t index) { return (index << 16) | 5u; }
constexpr uint32_t Nav(uint32_t index) { return (index << 16) | 20u; }
constexpr uint32_t Grid(uint32_t index) { return (index << 16) | 44u; }

// RunCode does the whole sequence for scripts that need no loaded object. NavigationMapOver is for
// the others: the test must already have registered a resource under key 4 and called Open, and
// must call it before Run so that the script finds layer 0.
class NavigationLibTest : public ScriptTest {
protected:
    // The code as program 1 with 16 variables, run once; null when it faulted.
    SCR_Component* RunCode(Code c, uint32_t locals = 16) {
        // The code is taken by value, so the closing keyword is added to a copy and the caller's
        // code stays as it was.
        c.Op(kw::ReturnTrack);
        AddProgram(1, c, Ints(8), Ints(locals));
        Open();
        SCR_Component* s = Run(1);
        return s && !s->faulted ? s : nullptr;
    }
    // The map of key 4 loaded, in navigation mode over the mesh, with one
    // layer built; null when it did not load or build.
    COB* NavigationMapOver(const COB_Mesh& mesh) {
        COB* map = LoadTyped<COB>(ComponentKey(4), &COB_Load, "COB_Load");
        if (!map) return nullptr;
        map->mode = COB_NavigationMap;
        // The map gets its own copy of the mesh, so the caller's mesh can be a temporary, as it is
        // in most callers.
        map->mesh = std::make_unique<COB_Mesh>(mesh);
        // Costs and slope are global parameters that an earlier test may have changed, so they are
        // set before every build. Equal costs keep the materials from influencing a path.
        for (float& cost : NAV_Params().materialCosts) cost = 1.0f;
        NAV_Params().slope = 0.5f;
        return NAV_BuildLayer(*map, 0.4f) == 0 ? map : nullptr;
    }
};

// Three nodes whose objects do not resolve; links 0 -> 1 (capacity 0x10)
// and 0 -> 2 (0x20); merge id 9.
qeltest::Bytes NetFile() {
    ResourceBuilder b;
    typesb::CommonHeader(b, 5, 0);
    // After the node count of 3, each node is an object reference, a link count and then pairs of
    // target and capacity. Node 0 therefore reads 0x02000091, 2 links, (1, 0x10), (2, 0x20), while
    // nodes 1 and 2 have a link count of 0.
    b.U32(3).U32(0x02000091).U32(2).U32(1).U32(0x10).U32(2).U32(0x20);
    b.U32(0x02000092).U32(0).U32(0x02000093).U32(0).U32(9).U32(0);
    return b.Build();
}

TEST_F(NavigationLibTest, NetworkFunctionsWorkOnTheReceiverAndGuardTheirArguments) {
    Add(ComponentKey(2), "n.net", NetFile());
    // Pushes the network and turns the code that follows into a call on it. Each use builds a
    // fresh Code, so the prefix can be joined to one call after another.
    auto on = [] { return Code().Op1(vt::ComponentRef, ComponentKey(2)).Op(kw::UltraMdf); };
    Code c;
    c = Then(c, Assign(0, Then(on(), CallId(Net(102)))));
    c = Then(c, Assign(1, Then(on(), CallId(Net(108), {I(0), I(1)}))));
    c = Then(c, Assign(2, Then(on(), CallId(Net(117), {I(99)}))));       // pound of a node that is not there
    c = Then(c, Assign(3, Then(on(), CallId(Net(131), {I(-5)}))));       // filtered entry -5
    c = Then(c, Assign(4, Then(on(), CallId(Net(103), {I(0), I(7)}))));  // rank beyond the links
    c = Then(c, Then(on(), CallId(Net(122), {I(1), I(0x10)})));          // forbid capacity 0x10 ...
    // With capacity 0x10 forbidden, the link 0 -> 1 is skipped and rank 0 falls to node 2. The
    // same query on the next line finds node 1 again, because the filter lasted for one query
    // only.
    c = Then(c, Assign(5, Then(on(), CallId(Net(103), {I(0), I(0)}))));  // ... for this query
    c = Then(c, Assign(6, Then(on(), CallId(Net(103), {I(0), I(0)}))));  // and no longer
    // The receiver comes last: a variable read after it would be the network's.
    c = Then(c, Assign(7, Then(All({Var(8, 2), I(50), I(0), I(2)}), Then(on(), CallId(Net(120))))));
    c = Then(c, Assign(10, Then(on(), CallId(Net(113)))));
    // The vector assignment copies 12 bytes, so the result fills variables 11 to 13. The check ORs
    // the three words together, which gives 0 only when all three are zero.
    c = Then(c, Assign(11, Then(on(), CallId(Net(119), {I(0), I(1), I(5)})), 12, kw::VecAffect));
    c = Then(c, Assign(14, Then(on(), CallId(Net(112), {I(3)}))));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(16));
    Open();
    // The load comes after Open and before Run, so that the reference to key 2 in the script finds
    // a network.
    NET* net = LoadTyped<NET>(ComponentKey(2), &NET_Load, "NET_Load");
    ASSERT_NE(net, nullptr);
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 0), 3);
    EXPECT_EQ(IntVar(s, 1), 0x10);
    // The function returns a float, but 0.0f has all bits clear, so comparing the word as an
    // integer is enough.
    EXPECT_EQ(IntVar(s, 2), 0) << "0.0 for a node out of range";
    EXPECT_EQ(IntVar(s, 3), -1);
    EXPECT_EQ(IntVar(s, 4), -1);
    EXPECT_EQ(IntVar(s, 5), 2);
    EXPECT_EQ(IntVar(s, 6), 1) << "parameters are reset after each query";
    EXPECT_EQ(IntVar(s, 7), 0) << "a goal without an object";
    EXPECT_EQ(IntVar(s, 10), 9);
    EXPECT_EQ(IntVar(s, 11) | IntVar(s, 12) | IntVar(s, 13), 0) << "user vector 5 does not exist";
    EXPECT_EQ(IntVar(s, 14), 0) << "no object for node 3";
}

// Computes a real path in C++ and hands its id to the script, which reads it back into arrays that
// are too small on purpose. The map is a local object here: the script's calls name the path by
// its id and need no receiver.
TEST_F(NavigationLibTest, PathNodesFillOnlyTheScriptsArray) {
    COB map;
    map.mode = COB_NavigationMap;
    map.mesh = std::make_unique<COB_Mesh>();
    // A 12 x 12 ground with a 4 x 4 hole in its middle.
    COB_Mesh& m = *map.mesh;
    // Thirteen vertices a row for twelve cells, from -6 to 6 on both axes. Vertex (i, j) has index
    // j * 13 + i, which the lambda below relies on; the last one is 12 * 13 + 12 = 168 and fits
    // the 16-bit corner index.
    for (int j = 0; j <= 12; ++j)
        for (int i = 0; i <= 12; ++i) m.vertices.push_back({float(i - 6), float(j - 6), 0});
    m.elements.resize(1);
    for (int j = 0; j < 12; ++j)
        for (int i = 0; i < 12; ++i) {
            // Cells 4 to 7 are left out on both axes, which is the square from -2 to 2. That
            // leaves 144 - 16 = 128 cells, or 256 triangles.
            if (i >= 4 && i < 8 && j >= 4 && j < 8) continue;
            auto at = [](int x, int y) { return uint16_t(y * 13 + x); };
            COB_Triangle a, b;
            // Both triangles run counter-clockwise seen from above, so their normals point up, and
            // they share the diagonal from (i, j) to (i + 1, j + 1).
            a.v[0] = at(i, j), a.v[1] = at(i + 1, j), a.v[2] = at(i + 1, j + 1);
            b.v[0] = at(i, j), b.v[1] = at(i + 1, j + 1), b.v[2] = at(i, j + 1);
            m.elements[0].triangles.push_back(a);
            m.elements[0].triangles.push_back(b);
        }
    // Adjacency and normals are derived from the vertices and triangles, so they are computed once
    // both lists are complete and before the layer is built from them.
    m.BuildAdjacency();
    m.ComputeNormals();
    for (float& cost : NAV_Params().materialCosts) cost = 1.0f;
    NAV_Params().slope = 0.5f;
    ASSERT_EQ(NAV_BuildLayer(map, 0.4f), 0);
    NavPathRequest r;
    r.depthLimit = 16;
    // Start and goal lie on opposite sides of the hole, and the straight line between them crosses
    // it. The path has to turn on the way, which gives it at least three nodes, more than the two
    // entries the script offers.
    r.start = NAV_FromMetres({-5, 0.2f, 0.5f});
    r.goal = NAV_FromMetres({5, -0.2f, 0.5f});
    r.searchDistance = 2.0f;
    NAV_ComputePath(map, r);
    const NavPath* p = NAV_ReadablePath(r.pathId);
    ASSERT_NE(p, nullptr);
    ASSERT_GE(p->nodes.size(), 3u);
    Code c;
    // Variables 4 and 5 form the array. Variable 6 is not assigned anywhere, so its initial 0
    // shows that the third node was not written.
    c = Then(c, Assign(0, CallId(Nav(501), {I(r.pathId), Var(4, 2)})));
    c = Then(c, Assign(1, CallId(Nav(501), {I(r.pathId + 7), Var(8, 2)})));  // no such path
    // A value other than -1 is stored first, so the -1 found afterwards must have been written by
    // the call, even though no path has this id.
    c = Then(c, Assign(2, I(12345)));
    c = Then(c, CallId(Nav(503), {Var(2)}));                                    // a free id: -1 all the same
    c = Then(c, CallId(Nav(201), {F(2.0f)}));
    // Material changes: the positions' array has room for one entry.
    c = Then(c, Assign(19, I(77)));
    // Up to eight entries are asked for, but the arrays at 18 and 23 hold one each: a single
    // variable and a single vector of three. The smallest array limits the count for all of them,
    // so the answer is 1. Variable 19 directly follows the array at 18 and guards it.
    c = Then(c, Assign(12, CallId(Nav(508), {I(r.pathId), I(8), F(100.0f), Var(14, 2), Var(16, 2), Var(18, 1), Var(21, 2), Var(23, 3)})));
    // The call gets the same arrays as the one before. The checks below still find the first
    // call's values in them, so an unknown path leaves them alone.
    c = Then(c, Assign(13, CallId(Nav(508), {I(r.pathId + 7), I(8), F(100.0f), Var(14, 2), Var(16, 2), Var(18, 1), Var(21, 2), Var(23, 3)})));
    // The arrays reach up to variable 25, beyond the 16 that RunCode provides by default.
    SCR_Component* s = RunCode(c, 32);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 0), 2) << "the array holds two entries";
    EXPECT_EQ(IntVar(s, 4), p->nodes[0]);
    EXPECT_EQ(IntVar(s, 5), p->nodes[1]);
    EXPECT_EQ(IntVar(s, 6), 0) << "nothing past the array";
    EXPECT_EQ(IntVar(s, 1), 0);
    EXPECT_EQ(IntVar(s, 2), -1);
    EXPECT_EQ(NAV_Params().horSize2, 4.0f) << "NAV_HorSizeSet(2) stores its square";
    EXPECT_EQ(IntVar(s, 12), 1) << "the start alone: one position's room";
    EXPECT_EQ(IntVar(s, 14), 0) << "its material";
    // The path's nodes run from the goal to the start, so back() is the start node. That agrees
    // with the position checked below, whose x is the start's -5.
    EXPECT_EQ(IntVar(s, 16), int32_t(map.layers[0]->nodes[p->nodes.back()].triangle));
    EXPECT_EQ(IntVar(s, 18), -1) << "no entry before it";
    EXPECT_EQ(FloatOf(WordVar(s, 21)), 0.0f);
    EXPECT_NEAR(FloatOf(WordVar(s, 23)), -5.0f, 1e-4f);
    EXPECT_EQ(IntVar(s, 19), 77) << "nothing past the previous triangles' array";
    EXPECT_EQ(IntVar(s, 13), 0) << "no such path";
}

// A collision map of version 2 in mode 0 without resources.
qeltest::Bytes MapFile() {
    // The file brings no mesh. Tests that need triangles put a mesh into the loaded map before
    // they run the script.
    ResourceBuilder b;
    typesb::CommonHeader(b, 20, 2, 0xD);
    b.U32(0).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U16(0).U16(0);
    return b.Build();
}

TEST_F(NavigationLibTest, TriangleQueriesOnTheReceiverRefuseIdsOfNoTriangle) {
    // An even key: an odd operand would be kept as an encoded reference.
    Add(ComponentKey(4), "m.coi", MapFile());
    auto on = [] { return Code().Op1(vt::ComponentRef, ComponentKey(4)).Op(kw::UltraMdf); };
    // Triangle 1 of element 0 is id 0x100; 0x700 names none.
    Code c;
    c = Then(c, Assign(0, Then(on(), CallId(Nav(135), {I(0x100)}))));
    c = Then(c, Assign(1, Then(on(), CallId(Nav(135), {I(0x700)}))));
    // The id and the three output variables are pushed ahead of the receiver, so they still refer
    // to the script's own variables. One output is filled for each edge of the triangle, with -1
    // where nothing adjoins.
    c = Then(c, Assign(2, Then(All({I(0x100), Var(3), Var(4), Var(5)}), Then(on(), CallId(Nav(122))))));
    c = Then(c, Assign(6, I(77)));
    c = Then(c, Then(All({I(0x700), Var(6), Var(7), Var(8)}), Then(on(), CallId(Nav(122)))));
    // Variables 9 to 11 receive both the first and the third corner, so what they hold depends on
    // the order of writing. Only the second corner, in variables 12 to 14, is checked.
    c = Then(c, Then(All({I(0x100), Var(9, 3), Var(12, 3), Var(9, 3)}), Then(on(), CallId(Nav(120)))));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(16));
    Open();
    COB* map = LoadTyped<COB>(ComponentKey(4), &COB_Load, "COB_Load");
    ASSERT_NE(map, nullptr);
    map->mesh = std::make_unique<COB_Mesh>();
    map->mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    map->mesh->elements.resize(1);
    COB_Triangle a, b;
    // The two halves of a unit square share the edge between vertices 0 and 2. That is the first
    // edge of triangle 1, so its neighbour there is triangle 0. Different materials, 4 and 9, show
    // which triangle was read.
    a.v[0] = 0, a.v[1] = 1, a.v[2] = 2, a.material = 4;
    b.v[0] = 0, b.v[1] = 2, b.v[2] = 3, b.material = 9;
    map->mesh->elements[0].triangles = {a, b};
    map->mesh->BuildAdjacency();
    map->mesh->ComputeNormals();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 0), 9) << "the triangle's material id";
    EXPECT_EQ(IntVar(s, 1), -1) << "no such triangle";
    EXPECT_EQ(IntVar(s, 2), 1) << "one neighbour";
    EXPECT_EQ(IntVar(s, 3), 0) << "across its first edge: triangle 0";
    EXPECT_EQ(IntVar(s, 4), -1);
    EXPECT_EQ(IntVar(s, 6), 77) << "nothing written for an id of no triangle";
    EXPECT_EQ(FloatOf(WordVar(s, 12)), 1.0f) << "second corner (1, 1, 0)";
}

TEST_F(NavigationLibTest, TriangleNavigationOnTheReceiverHoldsItsArgumentsToTheArrays) {
    Add(ComponentKey(4), "m.coi", MapFile());
    auto on = [] { return Code().Op1(vt::ComponentRef, ComponentKey(4)).Op(kw::UltraMdf); };
    // A 4 x 4 ground; triangle 0 lies at the corner (-2, -2), the last at (2, 2).
    const COB_Mesh ground = navtest::Ground(2, {});
    // The last id is packed from the triangle count rather than written out, so it stays right if
    // the ground is divided differently. Triangle 0 of element 0 packs to 0.
    const int32_t first = 0, last = int32_t(COB_PackTriangle(0, ground.TriangleCount() - 1));
    Code c;
    // Short path into an array of two entries (vars 20-21; 22 stays).
    c = Then(c, Assign(22, I(77)));
    // The limit of 50 is larger than the array of two, and the array wins. The result is still the
    // length of the whole path, which is how a script can tell that its array was too short.
    c = Then(c, Assign(0, Then(All({Var(20, 2), I(50), I(first), V(-1.7f, -1.8f, 0), I(last), V(1.8f, 1.7f, 0)}),
                                Then(on(), CallId(Nav(125))))));
    c = Then(c, Assign(1, Then(All({Var(23, 2), I(50), I(0x7700), V(0, 0, 0), I(last), V(1, 1, 0)}),
                                Then(on(), CallId(Nav(125))))));
    // Info record: set, read, delete, read.
    c = Then(c, Then(All({I(last), I(0x5), I(0x30), I(0), I(-1), I(0), F(0)}), Then(on(), CallId(Nav(126)))));
    // The two getters read back 0x5 and 0x30, the second and third arguments of the record set
    // above. They must run before the delete; the same getter after it answers 0.
    c = Then(c, Assign(2, Then(on(), CallId(Nav(128), {I(last)}))));
    c = Then(c, Assign(3, Then(on(), CallId(Nav(129), {I(last)}))));
    c = Then(c, Then(on(), CallId(Nav(130), {I(last)})));
    c = Then(c, Assign(4, Then(on(), CallId(Nav(128), {I(last)}))));
    // Edge tests: a real edge, an edge index out of range, a bad id.
    c = Then(c, Assign(5, Then(on(), CallId(Nav(144), {I(first), I(0x100), I(1)}))));
    c = Then(c, Assign(6, Then(on(), CallId(Nav(144), {I(first), I(0x100), I(9)}))));
    // A bad id gives the opposite answer here: this function returns 1 for it, whereas the one
    // above returns 0 for an edge that does not exist.
    c = Then(c, Assign(7, Then(on(), CallId(Nav(146), {I(0x7700), I(0x100), I(0), I(0x3F)}))));
    // Hide search: no threat answers 0; five threats asked of an array of
    // one vector read only that one (the trigger is empty: it judges nothing).
    c = Then(c, Assign(8, Then(All({Var(26, 4), I(50), I(first), V(-1.7f, -1.8f, 0), I(0), Var(30, 3), Var(33, 57)}),
                                Then(on(), CallId(Nav(134))))));
    // The threat is stored only after the search without threats, then the same search is repeated
    // with a count of 5. Variables 30 to 32 hold one vector and the trigger record starts at 33,
    // so a second threat would be read from the trigger's words.
    c = Then(c, AssignVector(30, V(-2.5f, -2.5f, 0.5f)));
    c = Then(c, Assign(9, Then(All({Var(26, 4), I(50), I(first), V(-1.7f, -1.8f, 0), I(5), Var(30, 3), Var(33, 57)}),
                                Then(on(), CallId(Nav(134))))));
    // Ground ray from the first corner toward (1.5, 1.5, 5): triangle found, end on the ground.
    c = Then(c, Assign(10, I(-1)));
    c = Then(c, AssignVector(11, V(1.5f, 1.5f, 5.0f)));
    // These options are global and apply to the next ground cast, which clears them. The call
    // therefore has to stand directly before the cast.
    c = Then(c, CallId(Nav(141), {I(1), I(0)}));  // no receiver
    c = Then(c, Assign(14, Then(All({V(-1.3f, -1.7f, 1.0f), Var(10), Var(11, 3), Var(15)}), Then(on(), CallId(Nav(140))))));
    c = Then(c, Assign(16, Then(All({I(first), I(last), Var(17)}), Then(on(), CallId(Nav(143))))));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(96));
    Open();
    COB* map = LoadTyped<COB>(ComponentKey(4), &COB_Load, "COB_Load");
    ASSERT_NE(map, nullptr);
    map->mesh = std::make_unique<COB_Mesh>(ground);
    for (float& cost : NAV_Params().materialCosts) cost = 1.0f;
    NAV_Params().slope = 0.5f;
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_GT(IntVar(s, 0), 2) << "the count of the whole path";
    // Entries are stored from the goal backwards, so an array that is too short keeps the end of
    // the path and loses its beginning.
    EXPECT_EQ(IntVar(s, 20), last) << "written from the end";
    EXPECT_EQ(IntVar(s, 22), 77) << "nothing past the array";
    EXPECT_EQ(IntVar(s, 1), 0) << "a start id of no triangle";
    EXPECT_EQ(IntVar(s, 2), 0x5);
    EXPECT_EQ(IntVar(s, 3), 0x30);
    EXPECT_EQ(IntVar(s, 4), 0) << "deleted";
    EXPECT_EQ(IntVar(s, 5), 1);
    EXPECT_EQ(IntVar(s, 6), 0) << "edge 9 is none";
    EXPECT_EQ(IntVar(s, 7), 1) << "a from id of no triangle";
    EXPECT_EQ(IntVar(s, 8), 0) << "no threat, no hiding place";
    EXPECT_GT(IntVar(s, 9), 0) << "the one threat the array holds";
    EXPECT_EQ(IntVar(s, 14), 1);
    EXPECT_EQ(IntVar(s, 10), first);
    EXPECT_EQ(FloatOf(WordVar(s, 11)), 1.5f);
    EXPECT_EQ(FloatOf(WordVar(s, 13)), 0.0f) << "dropped onto the ground";
    EXPECT_NE(IntVar(s, 15), -1);
    EXPECT_EQ(NAV_FollowGroundOptions(), 0u) << "options go after the cast";
    EXPECT_EQ(IntVar(s, 16), -1) << "no routing data";
}

// A grid of one empty 4 x 4 block of unit cells at the origin.
qeltest::Bytes GridFile() {
    ResourceBuilder b;
    typesb::CommonHeader(b, 44, 0);
    b.F32(0).F32(0).F32(0).F32(0).F32(0).F32(1.0f);
    b.U16(1).U16(1).U16(1).U16(1).U16(0).U16(0).U8(4).U8(4);
    b.U32(0xFFFFFFFFu).U32(0);
    return b.Build();
}

TEST_F(NavigationLibTest, GridFunctionsHoldTheirCountsToTheScriptsArrays) {
    // The filter is global, so it is cleared on entry, in case an earlier test left entries, and
    // again at the end for the tests that follow.
    GRI_FilterReset();
    Add(ComponentKey(6), "g.gri", GridFile());
    auto on = [] { return Code().Op1(vt::ComponentRef, ComponentKey(6)).Op(kw::UltraMdf); };
    Code c;
    // TagDyn near the cell's right edge touches two cells; the array holds one.
    c = Then(c, Assign(23, I(77)));
    // The circle reaches from x = 1.7 to 2.1 and crosses the cell border at 2. It touches the
    // cells centred at 1.5 and 2.5, but variables 20 to 22 hold a single vector, so the count
    // returned is 1. The limit applies to the list alone: both cells are tagged.
    c = Then(c, Assign(0, Then(All({V(1.9f, 1.5f, 0), Var(20, 3), F(0.2f), I(0x20)}), Then(on(), CallId(Grid(661))))));
    // SmoothWay asked for 9 points of an array of two: the start point at
    // the window's corner stops the walk at once.
    c = Then(c, AssignVector(30, V(1.5f, 1.5f, 0)));
    c = Then(c, AssignVector(33, V(0.5f, 0.5f, 0)));
    // Six variables make two vectors, so the nine points asked for are cut to two, and the answer
    // is 2.
    c = Then(c, Assign(1, CallId(Grid(651), {Var(30, 6), I(9), I(0)})));
    // GetCapaGroup with room for two values of the nine round the point.
    c = Then(c, Assign(40, I(-1)));
    c = Then(c, Assign(42, I(-5)));
    // Nine values are asked for and variables 40 and 41 take two. Variable 40 starts at -1 to show
    // that it was written, and 42 at -5 to show that it was not.
    c = Then(c, Assign(2, Then(All({F(1.2f), V(2.5f, 1.5f, 0), V(0, 0, 0), Var(40, 2), I(9)}), Then(on(), CallId(Grid(658))))));
    c = Then(c, Assign(3, Then(All({F(0.3f), I(0), V(0.5f, 3.5f, 0)}), Then(on(), CallId(Grid(666)))), 12, kw::VecAffect));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(64));
    Open();
    GRI* grid = LoadTyped<GRI>(ComponentKey(6), &GRI_Load, "GRI_Load");
    ASSERT_NE(grid, nullptr);
    int placeholder = 0;
    // The calls without a receiver look for a grid under a point and consider only grids that have
    // an owner. An owner set by the load is kept.
    if (!grid->owner) grid->owner = &placeholder;  // found under a point like a placed grid
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(FloatOf(WordVar(s, 20)), 1.5f) << "the circle's own cell centre first";
    EXPECT_EQ(IntVar(s, 23), 77) << "nothing past the array";
    EXPECT_EQ(grid->GetCapacity({2.5f, 1.5f, 0}), 0x20) << "the neighbour it touches is tagged all the same";
    EXPECT_EQ(IntVar(s, 1), 2);
    EXPECT_EQ(IntVar(s, 2), 2);
    EXPECT_EQ(IntVar(s, 40), 0);
    EXPECT_EQ(IntVar(s, 42), -5) << "nothing past the values array";
    EXPECT_EQ(FloatOf(WordVar(s, 4)), 3.5f) << "a free position stays";
    // The placeholder lives on this function's stack, so its address must not stay in the grid
    // after the test returns. The comparison leaves an owner from the load in place.
    if (grid->owner == &placeholder) grid->owner = nullptr;
    GRI_FilterReset();
}

TEST_F(NavigationLibTest, DynamicWallsByMapLayerAndSlot) {
    Add(ComponentKey(4), "m.coi", MapFile());
    auto mapRef = [] { return Code().Op1(vt::ComponentRef, ComponentKey(4)); };
    auto add = [&](int32_t layer) {
        // The map is passed as the first argument here instead of being the receiver. The 0x4 and
        // 0x1000 are two separate sets of bits that later calls read back, each through its own
        // getter.
        return CallId(Nav(300), {mapRef(), I(layer), I(0), V(-1, -1, 0), V(1, 1, 1), F(2.0f), I(0x4), I(0x1000), I(0)});
    };
    Code c;
    c = Then(c, Assign(0, add(0)));
    c = Then(c, Assign(1, add(9)));  // no such layer
    // Variable 0 is read while the script runs, so each later call works on whatever slot the
    // first add returned.
    c = Then(c, Assign(2, CallId(Nav(305), {mapRef(), I(0), Var(0)})));
    c = Then(c, Assign(3, CallId(Nav(310), {mapRef(), I(0), Var(0)})));
    c = Then(c, CallId(Nav(308), {mapRef(), I(0), Var(0)}));
    c = Then(c, Assign(4, CallId(Nav(310), {mapRef(), I(0), Var(0)})));
    // Sets 0x10 and clears 0x4. The wall was added with 0x4, so the bits go from 0x4 to 0x14 to
    // 0x10.
    c = Then(c, CallId(Nav(306), {mapRef(), I(0), Var(0), I(0x10), I(0x4)}));
    c = Then(c, Assign(5, CallId(Nav(307), {mapRef(), I(0), Var(0)})));
    c = Then(c, CallId(Nav(301), {mapRef(), I(0), Var(0)}));
    c = Then(c, Assign(6, CallId(Nav(307), {mapRef(), I(0), Var(0)})));
    c = Then(c, Assign(7, CallId(Nav(305), {mapRef(), I(0), I(5000)})));  // a slot of no wall
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(16));
    Open();
    // The layer has to exist before the script runs, since the walls are added to layer 0. Layer 9
    // is never built, and adding to it gives 0xFFFF in place of a slot.
    ASSERT_NE(NavigationMapOver(navtest::Ground(4, {})), nullptr);
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 0), 0) << "the first slot";
    EXPECT_EQ(IntVar(s, 1), 0xFFFF);
    EXPECT_EQ(IntVar(s, 2), 0x1000);
    EXPECT_EQ(IntVar(s, 3), 1);
    EXPECT_EQ(IntVar(s, 4), 0) << "inactive";
    EXPECT_EQ(IntVar(s, 5), 0x10);
    EXPECT_EQ(IntVar(s, 6), 0) << "deleted";
    EXPECT_EQ(IntVar(s, 7), 0);
}

TEST_F(NavigationLibTest, ZonesSelectTheirIndexAndGuardTheirArrays) {
    Add(ComponentKey(4), "m.coi", MapFile());
    auto mapRef = [] { return Code().Op1(vt::ComponentRef, ComponentKey(4)); };
    Code c;
    // Sets the bit of index 2 for zone 5 only. The getter returns the masked bit, 1 << 2 = 4, and
    // not a plain 1; zone 6 has no such bit and gives 0.
    c = Then(c, CallId(Nav(264), {mapRef(), I(2), I(5)}));
    c = Then(c, Assign(0, CallId(Nav(265), {mapRef(), I(2), I(5)})));
    c = Then(c, Assign(1, CallId(Nav(265), {mapRef(), I(2), I(6)})));
    c = Then(c, Assign(2, CallId(Nav(265), {mapRef(), I(2), I(99)})));  // no such zone: forbidden
    c = Then(c, CallId(Nav(267), {mapRef(), I(3), I(-1), F(2.5f)}));
    c = Then(c, Assign(3, CallId(Nav(268), {mapRef(), I(7), I(5)})));   // factor 7: never set
    c = Then(c, Assign(4, CallId(Nav(268), {mapRef(), I(3), I(6)})));
    // An unknown zone costs -1.0, which a caller can tell from the costs used here. The zone
    // getter above answers the same case with 1.
    c = Then(c, Assign(5, CallId(Nav(268), {mapRef(), I(3), I(99)})));
    c = Then(c, Assign(7, I(77)));
    // Nine neighbours are allowed, but the output is the single variable 6, with the marker in 7
    // behind it.
    c = Then(c, Assign(8, CallId(Nav(260), {mapRef(), I(5), I(9), Var(6)})));  // room for one
    c = Then(c, Assign(9, CallId(Nav(259), {mapRef(), I(99)})));
    c = Then(c, Assign(10, CallId(Nav(258), {mapRef(), I(0x100)})));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(16));
    Open();
    COB* map = LoadTyped<COB>(ComponentKey(4), &COB_Load, "COB_Load");
    ASSERT_NE(map, nullptr);
    map->mesh = std::make_unique<COB_Mesh>(navtest::Ground(1, {}));
    map->mesh->elements[0].triangles[1].zone = 6;
    map->zones.resize(2);
    map->zones[0].id = 5, map->zones[1].id = 6;
    for (NavZone& z : map->zones) std::fill(std::begin(z.costs), std::end(z.costs), 1.0f);
    // Neighbours are stored as indices into the zone list, while the script receives ids. The
    // first entry, 1, stands for the zone with id 6.
    map->zones[0].neighbours = {1, 0};
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 0), 4) << "bit 2";
    EXPECT_EQ(IntVar(s, 1), 0);
    EXPECT_EQ(IntVar(s, 2), 1);
    EXPECT_EQ(FloatOf(WordVar(s, 3)), 1.0f);
    EXPECT_EQ(FloatOf(WordVar(s, 4)), 2.5f) << "-1 set every zone";
    EXPECT_EQ(FloatOf(WordVar(s, 5)), -1.0f);
    EXPECT_EQ(NAV_Params().zoneIndex, 3u) << "the cost getter selects nothing";
    EXPECT_EQ(IntVar(s, 8), 1);
    EXPECT_EQ(IntVar(s, 6), 6);
    EXPECT_EQ(IntVar(s, 7), 77) << "nothing past the array";
    EXPECT_EQ(IntVar(s, 9), -1);
    EXPECT_EQ(IntVar(s, 10), 6);
    map->zones.clear();
}

TEST_F(NavigationLibTest, WallRaysAndReachableNodesThroughTheMachine) {
    Add(ComponentKey(4), "m.coi", MapFile());
    auto mapRef = [] { return Code().Op1(vt::ComponentRef, ComponentKey(4)); };
    Code c;
    c = Then(c, Assign(0, I(-1)));
    // The ground ends at x = 4 and the layer was built with a radius of 0.4, so the ray along y =
    // 3.2 stops near 3.6. That height keeps it clear of the hole, which spans -1 to 1.
    c = Then(c, Assign(1, CallId(Nav(253), {mapRef(), I(0), V(-3, 3.2f, 0.5f), Var(0), V(9, 3.2f, 0), I(0)})));
    // This call takes no arguments and returns the hit point of the last ray, so it must follow
    // the ray before another one is cast.
    c = Then(c, AssignVector(2, CallId(Nav(254))));
    c = Then(c, Assign(6, I(77)));
    c = Then(c, Assign(7, CallId(Nav(255), {mapRef(), I(0), I(9), Var(5), V(-3, 0, 0.5f), I(-1)})));  // room for one
    c = Then(c, Assign(8, CallId(Nav(504), {I(-5), I(4), Var(9, 2)})));
    c = Then(c, Assign(11, CallId(Nav(513), {I(-5), I(4), Var(12, 1), Var(13, 1)})));
    // A hide path with no threat: nothing found, and the hide bits go back.
    c = Then(c, CallId(Nav(208), {I(5), I(3)}));
    c = Then(c, Assign(14, I(-1)));
    // The threat count of 0 leaves nothing to hide from, yet a path is still created and its id
    // replaces the -1 in variable 14. The call also puts the required and excluded hide bits back
    // to -1 and 0, so they do not carry over to a later search.
    c = Then(c, CallId(Nav(252), {mapRef(), I(0), Var(14), I(16), V(-3, 0, 0.5f), F(2.0f), I(0), Var(16, 3), Var(20, 57)}));
    c = Then(c, Assign(15, CallId(Nav(502), {Var(14)})));
    // The triangle under a point and the point on it; none off the ground.
    c = Then(c, Assign(84, I(-1)));
    c = Then(c, Assign(83, CallId(Nav(256), {mapRef(), V(-3.3f, 2.2f, 0.5f), F(2.0f), Var(84), Var(85, 3)})));
    // The outputs are those of the successful call above. The checks still find its triangle and
    // point there, so a miss writes nothing.
    c = Then(c, Assign(82, CallId(Nav(256), {mapRef(), V(30, 2, 0.5f), F(2.0f), Var(84), Var(85, 3)})));
    c = Then(c, CallId(Nav(210), {mapRef(), V(1, 2, 3), F(1.5f), F(4.0f)}));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(90));
    Open();
    ASSERT_NE(NavigationMapOver(navtest::Ground(4, {-1, -1, 1, 1})), nullptr);
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_NE(IntVar(s, 0), -1) << "the start's triangle located";
    EXPECT_EQ(IntVar(s, 1), 1) << "the rim stops it";
    EXPECT_NEAR(FloatOf(WordVar(s, 2)), 3.6f, 0.05f) << "where the grown rim lies";
    EXPECT_EQ(IntVar(s, 7), 1);
    EXPECT_EQ(IntVar(s, 6), 77) << "nothing past the array";
    EXPECT_EQ(IntVar(s, 8), 0) << "no such path";
    EXPECT_EQ(IntVar(s, 11), 0);
    EXPECT_NE(IntVar(s, 14), -1) << "the hide path was made";
    EXPECT_EQ(IntVar(s, 15), 0x10001);
    EXPECT_EQ(NAV_Params().requiredHide, -1);
    EXPECT_EQ(NAV_Params().excludedHide, 0u);
    EXPECT_EQ(IntVar(s, 83), 1);
    EXPECT_NE(IntVar(s, 84), -1);
    EXPECT_EQ(FloatOf(WordVar(s, 85)), -3.3f);
    EXPECT_EQ(FloatOf(WordVar(s, 87)), 0.0f) << "on the ground";
    EXPECT_EQ(IntVar(s, 82), 0) << "off the ground: nothing";
    EXPECT_EQ(NAV_Params().avoidRadius, 1.5f);
    EXPECT_EQ(NAV_Params().avoidCost, 4.0f);
    EXPECT_EQ(NAV_Params().avoidCentre.z, 3.0f);
}

TEST_F(NavigationLibTest, GridFunctionsWithoutAGridAndTheFilterEntryByte) {
    GRI_FilterReset();
    Code c;
    // The entry is kept as a byte: 300 - 256 = 44, or 0x2C, whose low bits give kind 12.
    c = Then(c, CallId(Grid(668), {I(300)}));
    c = Then(c, Assign(0, CallId(Grid(656), {V(1000, 1000, 0)})));
    // Writing where no grid lies must do nothing and must not fault; RunCode would return null for
    // a faulted script.
    c = Then(c, CallId(Grid(655), {V(1000, 1000, 0), I(0x85)}));
    SCR_Component* s = RunCode(c);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 0), 0) << "no grid there";
    EXPECT_EQ(GRI_FilterCount(), 1u);
    EXPECT_TRUE(GRI_FilterBlocks(0x0C)) << "entry 44: kind 12";
    GRI_FilterReset();
}

TEST_F(NavigationLibTest, ExternalNodesAndLinksByScriptIndices) {
    Add(ComponentKey(4), "m.coi", MapFile());
    auto mapRef = [] { return Code().Op1(vt::ComponentRef, ComponentKey(4)); };
    Code c;
    // The result is an index into the layer's list of external nodes, not a node number. Function
    // 356 translates one into the other and answers 0xFFFF when the entry has no node.
    c = Then(c, Assign(0, CallId(Nav(350), {mapRef(), I(0), V(-3, 0, 0.5f), F(2.0f)})));
    c = Then(c, Assign(1, CallId(Nav(357), {mapRef(), I(0), V(3, 0, 0.5f), F(2.0f)})));
    c = Then(c, Assign(2, CallId(Nav(350), {mapRef(), I(0), V(30, 0, 0.5f), F(2.0f)})));  // off the ground
    c = Then(c, Assign(3, CallId(Nav(350), {mapRef(), I(9), V(-3, 0, 0.5f), F(2.0f)})));  // no such layer
    c = Then(c, Assign(4, CallId(Nav(356), {mapRef(), I(0), Var(0)})));
    c = Then(c, Assign(5, CallId(Nav(356), {mapRef(), I(0), Var(2)})));
    c = Then(c, Assign(6, CallId(Nav(356), {mapRef(), I(0), I(99)})));
    c = Then(c, Assign(7, CallId(Nav(400), {mapRef(), I(0), Var(0), Var(1), I(6), F(7.5f)})));
    // External node 2 exists but found no ground, so the link is recorded as entry 1 without a
    // real link behind it. Index 99 and index -1 name no entry at all, and those links are refused
    // with 0xFFFF.
    c = Then(c, Assign(8, CallId(Nav(401), {mapRef(), I(0), Var(0), Var(2), I(0), F(1.0f)})));
    c = Then(c, Assign(9, CallId(Nav(400), {mapRef(), I(0), Var(0), I(99), I(0), F(1.0f)})));
    c = Then(c, Assign(10, CallId(Nav(401), {mapRef(), I(0), I(-1), Var(1), I(0), F(1.0f)})));
    c = Then(c, Assign(11, CallId(Nav(356), {mapRef(), I(0), Var(1)})));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(16));
    Open();
    COB* map = NavigationMapOver(navtest::Ground(4, {-1, -1, 1, 1}));
    ASSERT_NE(map, nullptr);
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    const NavLayer& layer = *map->layers[0];
    EXPECT_EQ(IntVar(s, 0), 0);
    EXPECT_EQ(IntVar(s, 1), 1) << "the second name adds the same way";
    EXPECT_EQ(IntVar(s, 2), 2) << "kept, without a node";
    EXPECT_EQ(IntVar(s, 3), 0xFFFF);
    const int32_t nodeA = IntVar(s, 4), nodeB = IntVar(s, 11);
    // External nodes come after the static ones in the node list. The two assertions also protect
    // the indexing that follows.
    ASSERT_GE(nodeA, layer.staticNodeCount);
    ASSERT_LT(size_t(nodeA), layer.nodes.size());
    EXPECT_TRUE(layer.nodes[size_t(nodeA)].flags & NAV_NodeFree);
    EXPECT_NEAR(NAV_ToMetres(layer.Position(uint16_t(nodeA))).x, -3.0f, 0.01f);
    EXPECT_FALSE(layer.nodes[size_t(nodeA)].links.empty()) << "linked to the nodes it sees";
    EXPECT_EQ(IntVar(s, 5), 0xFFFF);
    EXPECT_EQ(IntVar(s, 6), 0xFFFF);
    EXPECT_EQ(IntVar(s, 7), 0);
    EXPECT_EQ(IntVar(s, 8), 1);
    EXPECT_EQ(IntVar(s, 9), 0xFFFF) << "an index of no external node";
    EXPECT_EQ(IntVar(s, 10), 0xFFFF);
    ASSERT_EQ(layer.externalLinks.size(), 2u);
    const uint16_t link = layer.externalLinks[0].link;
    ASSERT_LT(link, layer.links.size());
    const NavLink& l = layer.links[link];
    EXPECT_TRUE(l.flags & NAV_LinkExternal);
    EXPECT_EQ(l.bits, 6u);
    EXPECT_EQ(l.length, 7.5f) << "its given cost";
    // Which end is a and which is b is left open, so both pairs are put in order before they are
    // compared.
    EXPECT_EQ(std::minmax(int32_t(l.a), int32_t(l.b)), std::minmax(nodeA, nodeB));
    EXPECT_EQ(layer.externalLinks[1].link, NAV_None) << "one end has no node";

    NAV_ResetDynamicData(*map);
    EXPECT_TRUE(layer.externalNodes.empty());
    EXPECT_TRUE(layer.externalLinks.empty());
    // The reset empties the lists of external entries, but the node stays in the array as a free
    // slot. Its index is therefore still valid here.
    EXPECT_TRUE(layer.nodes[size_t(nodeA)].flags & NAV_NodeFreeSlot);
}

TEST_F(NavigationLibTest, NodeOwnersAndCornerNormals) {
    Add(ComponentKey(4), "m.coi", MapFile());
    const COB_Mesh mesh = navtest::Ground(4, {-1, -1, 1, 1});
    // The build is deterministic: a map built here has the same corners.
    uint16_t corner = NAV_None;
    {
        COB probe;
        probe.mode = COB_NavigationMap;
        probe.mesh = std::make_unique<COB_Mesh>(mesh);
        for (float& cost : NAV_Params().materialCosts) cost = 1.0f;
        NAV_Params().slope = 0.5f;
        ASSERT_EQ(NAV_BuildLayer(probe, 0.4f), 0);
        const NavLayer& l = *probe.layers[0];
        // Takes the first corner whose wall has at least three points, so that the corner has two
        // different edges to give normals for.
        for (uint16_t n = 0; n < l.staticNodeCount && corner == NAV_None; ++n)
            if (l.IsCorner(n) && l.walls[l.nodes[n].wall].points.size() >= 3) corner = n;
        ASSERT_NE(corner, NAV_None);
    }
    auto mapRef = [] { return Code().Op1(vt::ComponentRef, ComponentKey(4)); };
    Code c;
    // The external node is added by a program of its own. Its index is asserted to be 0 before the
    // second program uses that number as a constant.
    c = Then(c, Assign(0, CallId(Nav(350), {mapRef(), I(0), V(-3, 0, 0.5f), F(2.0f)})));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(16));
    Code d;
    d = Then(d, Assign(0, CallId(Nav(352), {mapRef(), I(0), I(corner)})));
    d = Then(d, Assign(1, CallId(Nav(352), {mapRef(), I(0), I(60000)})));  // no such node
    d = Then(d, Assign(2, CallId(Nav(352), {mapRef(), I(3), I(corner)})));  // no such layer
    d = Then(d, Assign(3, CallId(Nav(356), {mapRef(), I(0), I(0)})));
    d = Then(d, CallId(Nav(353), {mapRef(), I(0), I(corner), Var(4, 3), Var(7, 3)}));
    for (uint32_t v = 10; v < 16; ++v) d = Then(d, Assign(v, I(77)));
    // An external node stands on no wall and so has no edges. It and the negative id below get the
    // same preset variables, which must all keep their 77.
    d = Then(d, CallId(Nav(353), {mapRef(), I(0), Var(3), Var(10, 3), Var(13, 3)}));  // free-standing
    d = Then(d, CallId(Nav(353), {mapRef(), I(0), I(-4), Var(10, 3), Var(13, 3)}));
    d.Op(kw::ReturnTrack);
    AddProgram(2, d, Ints(8), Ints(16));
    Open();
    COB* map = NavigationMapOver(mesh);
    ASSERT_NE(map, nullptr);
    NavLayer& layer = *map->layers[0];
    ASSERT_LT(corner, layer.staticNodeCount);
    SCR_Component* first = Run(1);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(IntVar(first, 0), 0);
    // The owner is held as an integer, and the script receives it as an encoded 32-bit pointer.
    // The map serves merely as an object whose address is at hand.
    layer.nodes[corner].owner = reinterpret_cast<uintptr_t>(map);
    SCR_Component* s = Run(2);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(WordVar(s, 0), PTR32_Encode(map));
    EXPECT_EQ(WordVar(s, 1), 0u);
    EXPECT_EQ(WordVar(s, 2), 0u);
    ASSERT_NE(IntVar(s, 3), 0xFFFF) << "the external node was placed";
    // Each normal is a unit vector across its edge, pointing away from the
    // hole the wall surrounds (its centre is the origin).
    const NavWall& wall = layer.walls[layer.nodes[corner].wall];
    const size_t count = wall.points.size();
    for (uint32_t k = 0; k < 2; ++k) {
        const mth::Vector3 n{FloatOf(WordVar(s, 4 + 3 * k)), FloatOf(WordVar(s, 5 + 3 * k)),
                             FloatOf(WordVar(s, 6 + 3 * k))};
        // The wall's points form a closed ring, so the indices wrap. With 4 points and the corner
        // at vertex 3, edge 0 runs from point 3 to point 0 and edge 1 from point 0 to point 1.
        const mth::Vector3 p = NAV_ToMetres(wall.points[(layer.nodes[corner].vertex + k) % count]);
        const mth::Vector3 q = NAV_ToMetres(wall.points[(layer.nodes[corner].vertex + k + 1) % count]);
        EXPECT_NEAR(std::hypot(n.x, n.y, n.z), 1.0f, 1e-4f) << "edge " << k;
        EXPECT_NEAR(n.x * (q.x - p.x) + n.y * (q.y - p.y), 0.0f, 1e-3f) << "edge " << k;
        // p + q is twice the edge's midpoint as seen from the origin. A positive product with the
        // normal means that it points outwards, since the hole's centre is the origin.
        EXPECT_GT(n.x * (p.x + q.x) + n.y * (p.y + q.y), 0.0f) << "towards the walkable side, edge " << k;
    }
    for (uint32_t v = 10; v < 16; ++v) EXPECT_EQ(IntVar(s, v), 77) << "nothing written, variable " << v;
}

TEST_F(NavigationLibTest, ZoneNamesByIdHeldToTheirField) {
    Add(ComponentKey(4), "m.coi", MapFile());
    auto mapRef = [] { return Code().Op1(vt::ComponentRef, ComponentKey(4)); };
    // Longer than the name field, so setting it shows where the name is cut.
    const std::string longName(80, 'x');
    Code c;
    c = Then(c, CallId(Nav(261), {mapRef(), I(5), Code().Text("Gate")}));
    c = Then(c, CallId(Nav(261), {mapRef(), I(6), Code().Text(longName)}));
    c = Then(c, CallId(Nav(261), {mapRef(), I(99), Code().Text("None")}));
    c = Then(c, Assign(0, CallId(Nav(262), {mapRef(), I(5)})));
    c = Then(c, Assign(1, CallId(Nav(262), {mapRef(), I(99)})));
    c = Then(c, Assign(2, CallId(Nav(262), {mapRef(), I(7)})));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(16));
    Open();
    COB* map = LoadTyped<COB>(ComponentKey(4), &COB_Load, "COB_Load");
    ASSERT_NE(map, nullptr);
    map->zones.resize(4);
    // Id 5 occurs twice to show that a rename reaches all zones with that id. Zone 7 is not
    // renamed and must keep its own name.
    const uint16_t ids[] = {5, 6, 5, 7};
    for (size_t i = 0; i < 4; ++i) map->zones[i].id = ids[i], map->zones[i].name = "Zone " + std::to_string(i);
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(map->zones[0].name, "Gate");
    EXPECT_EQ(map->zones[2].name, "Gate") << "every zone with the id";
    EXPECT_EQ(map->zones[1].name, std::string(63, 'x')) << "63 characters and the terminator";
    EXPECT_EQ(map->zones[3].name, "Zone 3");
    // The name comes back as an encoded pointer, with 0 for none, so it is checked before it is
    // decoded and read.
    ASSERT_NE(WordVar(s, 0), 0u);
    EXPECT_STREQ(PTR32_Decode<const char>(WordVar(s, 0)), "Gate");
    EXPECT_EQ(WordVar(s, 1), 0u) << "no such zone";
    EXPECT_STREQ(PTR32_Decode<const char>(WordVar(s, 2)), "Zone 3");
    map->zones.clear();
}


// Scripts compiled against the ground-material value and its five field
// keywords link against these entries: the value of 16 bytes, the fields
// read by the core library's field evaluator.
TEST_F(NavigationLibTest, TheGroundMaterialValueTypeAndItsFieldsAreRegistered) {
    Open();
    // The lookup gives a negative index for an unknown id. Turning that into null lets one lambda
    // serve both the entries that must exist and the one that must not.
    auto entry = [](uint32_t id) {
        const int32_t at = SCR_FindFunctionIndexExact(id);
        return at < 0 ? nullptr : SCR_EntryAt(uint32_t(at));
    };
    const SCR_FunctionEntry* type = entry(SCR_ValueTypeId(1000) | COB_TypeKey);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->kind, uint32_t(SCR_KindValueType));
    EXPECT_EQ(type->extra, 16u);
    for (uint32_t i = 1001; i <= 1005; ++i) {
        // Field ids carry the field number in the upper half and 0xFFFF in the lower one, where
        // the type entry has the map's key. For 1001 that is 0x03E9FFFF.
        const SCR_FunctionEntry* f = entry((i << 16) | 0xFFFF);
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f->kind, uint32_t(SCR_KindField)) << i;
        EXPECT_EQ(f->eval, &SCR_eval_KEYWORD_field) << i;
    }
    EXPECT_EQ(entry((1006u << 16) | 0xFFFF), nullptr) << "five fields only";
}

}  // namespace
}  // namespace scrtest
