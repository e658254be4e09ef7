// Visibility regions: a new node linked through the box tree and the
// corners' regions must see exactly the corners a direct test of every
// corner finds; the box tree files a pair once and gives it back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "navigation/BoxTree.h"
#include "navigation/DynamicWalls.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/NavVisibility.h"
#include "navigation/tests/nav_test_meshes.h"

namespace {

using navtest::GroundWithHoles;
using navtest::Hole;
using navtest::NavigationMap;

void SetUpParams() {
    NAV_ResetParams();
    NavParams& p = NAV_Params();
    for (float& c : p.materialCosts) c = 1.0f;
    p.slope = 0.5f;
}

// Whether p lies in the blocked area of a closed wall, or within a
// centimetre band of one of its edges (where both answers are fair).
bool BlockedOrOnAWall(const NavLayer& layer, const NavPoint& p) {
    for (uint16_t wi = 0; wi < layer.staticWallCount; ++wi) {
        const NavWall& w = layer.walls[wi];
        if (w.flags & (NAV_WallOpen | NAV_WallCostRegion)) continue;
        const size_t n = w.points.size();
        bool inside = false;
        int64_t area = 0;
        for (size_t i = 0; i < n; ++i) {
            const NavPoint& a = w.points[i];
            const NavPoint& b = w.points[(i + 1) % n];
            area += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
            if ((a.y > p.y) != (b.y > p.y) &&
                p.x < a.x + double(b.x - a.x) * double(p.y - a.y) / double(b.y - a.y))
                inside = !inside;
            const double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
            const double t = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / len2, 0.0, 1.0);
            const double dx = p.x - (a.x + t * ex), dy = p.y - (a.y + t * ey);
            if (dx * dx + dy * dy < 4.0) return true;
        }
        // Blocked on the right: inside a clockwise outline, outside a
        // counter-clockwise one.
        if (inside != (area > 0)) return true;
    }
    return false;
}

// The wall corners in use, static and dynamic.
std::vector<uint16_t> Corners(const NavLayer& layer) {
    std::vector<uint16_t> out;
    for (uint16_t c = 0; c < layer.nodes.size(); ++c)
        if (!(layer.nodes[c].flags & NAV_NodeFreeSlot) && layer.IsCorner(c)) out.push_back(c);
    return out;
}

// Whether p lies on the line of a corner's edge, where sight grazes the
// wall and either answer is fair.
bool OnACornerLine(const NavLayer& layer, const NavPoint& p) {
    for (uint16_t c : Corners(layer)) {
        const auto& w = layer.walls[layer.nodes[c].wall].points;
        const size_t n = w.size(), v = layer.nodes[c].vertex;
        if (NAV_Cross(w[v], w[(v + 1) % n], p) == 0 || NAV_Cross(w[(v + n - 1) % n], w[v], p) == 0) return true;
    }
    return false;
}

// Whether the sight line from p to a corner grazes another corner (within
// 2 cm), where either answer is fair.
bool Grazes(const NavLayer& layer, const NavPoint& p, uint16_t c) {
    const NavPoint& e = layer.Position(c);
    const double dx = double(e.x) - p.x, dy = double(e.y) - p.y, len = std::hypot(dx, dy);
    for (uint16_t k : Corners(layer)) {
            const NavPoint& q = layer.Position(k);
            if (k == c) continue;
            const double t = ((q.x - p.x) * dx + (q.y - p.y) * dy) / (len * len);
            if (t > 0.0 && t < 1.0 && std::fabs((q.x - p.x) * dy - (q.y - p.y) * dx) / len < 2.0) return true;
        }
    return false;
}

// The corners a node at p sees, each tested directly; `fair` is
// cleared when a sight line grazes a wall point.
std::set<uint16_t> SeenDirectly(const NavLayer& layer, const NavPoint& p, bool& fair) {
    std::set<uint16_t> out;
    fair = true;
    for (uint16_t c : Corners(layer)) {
        const int32_t side = layer.CornerSide(c, p);
        if (side != 1 && side != 2) continue;
        if (Grazes(layer, p, c)) fair = false;
        NavSegmentRequest q;
        q.start = p;
        q.end = layer.Position(c);
        q.endWall = layer.nodes[c].wall, q.endVertex = layer.nodes[c].vertex;
        q.options = NAV_SegEndRules;
        if (NAV_SegmentTest(layer, q, nullptr) == 0) out.insert(c);
    }
    return out;
}

// The corners a new node at p is linked to (the node taken away again).
std::set<uint16_t> Linked(COB& map, NavLayer& layer, const NavPoint& p, uint32_t triangle) {
    const uint16_t id = NAV_AttachNode(map, layer, p, triangle, NAV_NodeFree | NAV_NodeConnect, 0, NAV_None);
    std::set<uint16_t> out;
    for (uint16_t li : layer.nodes[id].links) {
        const NavLink& l = layer.links[li];
        const uint16_t other = l.a == id ? l.b : l.a;
        if (layer.IsCorner(other)) out.insert(other);
    }
    layer.DeleteNode(id);
    return out;
}

// Over a grid of points on the ground, away from the walls: a new node
// is linked to exactly the corners that see it.
void ExpectLinksMatchSight(COB& map, NavLayer& layer) {
    NAV_LoadLayerParams(layer);
    size_t tried = 0, seeing = 0;
    for (float y = -9.3f; y < 9.6f; y += 0.61f)
        for (float x = -9.7f; x < 9.6f; x += 0.53f) {
            const NavPoint p = NAV_FromMetres({x, y, 0.0f});
            const uint32_t tri = COB_NearestTriangle(*map.mesh, NAV_FromMetres({x, y, 0.5f}), 2.0f);
            if (tri == COB_NoTriangle || BlockedOrOnAWall(layer, p) || OnACornerLine(layer, p)) continue;
            bool fair = true;
            const std::set<uint16_t> direct = SeenDirectly(layer, p, fair);
            if (!fair) continue;
            ASSERT_EQ(Linked(map, layer, p, tri), direct) << "at " << x << ", " << y;
            ++tried;
            seeing += direct.size();
        }
    EXPECT_GT(tried, 150u);
    EXPECT_GT(seeing, tried);
}

TEST(NavVisibility, NodesLinkedThroughTheRegionsAreTheCornersThatSeeThem) {
    // Footprints that shade each other, and a wall along one side.
    const std::vector<Hole> holes{{-6, -5, -3, -2}, {0, -1, 2, 3}, {4, -6, 5, 1}, {-4, 4, 3, 5}, {-9, -9, 9, -8}};
    auto map = NavigationMap(GroundWithHoles(10, holes));
    SetUpParams();
    // A second, wider layer is built after the first: the first one's
    // corners must still be found through the new tree.
    ASSERT_EQ(NAV_BuildLayer(*map, 0.4f), 0);
    ASSERT_EQ(NAV_BuildLayer(*map, 0.75f), 1);
    ASSERT_NE(map->boxTree, nullptr);
    for (uint16_t li = 0; li < 2; ++li) {
        SCOPED_TRACE(testing::Message() << "layer " << li);
        NavLayer& layer = *map->layers[li];
        NAV_LoadLayerParams(layer);
        size_t traced = 0;
        for (uint16_t c = 0; c < layer.staticNodeCount; ++c)
            traced += !(layer.nodes[c].flags & NAV_NodeAlwaysTested) && !layer.nodes[c].vis[0].empty() &&
                      !layer.nodes[c].vis[1].empty();
        // Most corners see through their regions, not by being tested.
        EXPECT_GT(traced * 2, layer.staticNodeCount);
        ExpectLinksMatchSight(*map, layer);
    }
}

TEST(NavVisibility, DynamicCornersAreTracedFourAStepAndLeaveTheTreeWithTheirWall) {
    auto map = NavigationMap(GroundWithHoles(10, {{2, -6, 4, -2}}));
    SetUpParams();
    ASSERT_EQ(NAV_BuildLayer(*map, 0.4f), 0);
    NavLayer& layer = *map->layers[0];
    NAV_Step();
    while (NAV_VisibilityQueueLength() > 0) NAV_Step();
    const uint16_t slot = NAV_DynWallAdd(*map, layer, nullptr, {-3, -1, 0}, {-1, 2, 1}, 2.0f, 0, NAV_DynFixed, 0x77);
    NAV_UpdateDynWalls(*map);
    const std::vector<uint16_t> corners = NAV_DynWallAt(layer, slot)->corners;
    ASSERT_GT(corners.size(), 4u);
    ASSERT_EQ(NAV_VisibilityQueueLength(), corners.size());
    auto queued = [&] {
        size_t n = 0;
        for (uint16_t c : corners) n += (layer.nodes[c].flags & NAV_NodeQueued) != 0;
        return n;
    };
    NAV_Step();
    EXPECT_EQ(queued(), corners.size() - 4);
    while (NAV_VisibilityQueueLength() > 0) NAV_Step();
    EXPECT_EQ(queued(), 0u);
    auto filed = [&] {
        size_t n = 0;
        for (const COB_Box& b : map->boxTree->boxes)
            for (const COB_Box::Item& it : b.items)
                n += std::find(corners.begin(), corners.end(), it.node) != corners.end();
        return n;
    };
    EXPECT_GT(filed(), 0u);
    size_t traced = 0;
    for (uint16_t c : corners) traced += !(layer.nodes[c].flags & NAV_NodeAlwaysTested);
    EXPECT_GT(traced, 0u);
    ExpectLinksMatchSight(*map, layer);
    NAV_DynWallDelete(*map, layer, slot);
    EXPECT_EQ(filed(), 0u) << "the corners' pairs go with their wall";
    NAV_ResetDynamicData(*map);
}

TEST(NavVisibility, ABoxTreeFilesAPairOnceAndGivesItBack) {
    std::unique_ptr<COB_BoxTree> tree(COB_BoxTreeBuild(GroundWithHoles(10, {})));
    const std::vector<mth::Vector3> fans[2] = {{{1, 1, 0}, {3, 1, 0}, {3, 3, 0}}, {}};
    std::vector<int32_t> first, second;
    COB_BoxTreeInsert(*tree, {0, 7}, {2, 2, 0}, fans, first);
    COB_BoxTreeInsert(*tree, {0, 7}, {2, 2, 0}, fans, second);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(second.empty());
    const COB_Box* leaf = tree->FindLeaf({2.5f, 1.5f, 0});
    ASSERT_NE(leaf, nullptr);
    ASSERT_EQ(leaf->items.size(), 1u);
    EXPECT_EQ(leaf->items[0].node, 7);
    // A leaf the fan does not reach holds nothing.
    EXPECT_EQ(tree->FindLeaf({-8, -8, 0}), nullptr);
    COB_BoxTreeRemove(*tree, {0, 7}, first);
    EXPECT_EQ(tree->FindLeaf({2.5f, 1.5f, 0}), nullptr);
}

}  // namespace
