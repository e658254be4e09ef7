// Layers built over a ground with a wall's footprint cut out, paths
// around it against a plain Dijkstra over the same graph, the ticket
// budget, and the mesh ray test against brute force.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <queue>
#include <random>

#include "navigation/DynamicWalls.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/NavQueries.h"
#include "navigation/tests/nav_test_meshes.h"

namespace {

using navtest::Ground;
using navtest::Hole;
using navtest::NavigationMap;

constexpr float kRadius = 0.5f;
const Hole kWall{-2, -2, 2, 2};  // a 4 m square footprint in a 20 m ground

void SetUpParams() {
    NAV_ResetParams();
    NavParams& p = NAV_Params();
    for (float& c : p.materialCosts) c = 1.0f;
    p.slope = 0.5f;
}

NavPoint Cm(float x, float y, float z = 0.5f) { return NAV_FromMetres({x, y, z}); }

// Distance in metres from a point to the footprint square.
float ToFootprint(const mth::Vector3& p) {
    const float dx = std::max({-2.0f - p.x, 0.0f, p.x - 2.0f}), dy = std::max({-2.0f - p.y, 0.0f, p.y - 2.0f});
    return std::sqrt(dx * dx + dy * dy);
}

NavPathRequest Request(int32_t id, const NavPoint& a, const NavPoint& b, uint16_t depth = 32) {
    NavPathRequest r;
    r.pathId = id;
    r.layer = 0;
    r.depthLimit = depth;
    r.start = a;
    r.goal = b;
    r.searchDistance = 2.0f;
    return r;
}

// Plain Dijkstra over the usable links of the layer.
float Dijkstra(const NavLayer& l, uint16_t from, uint16_t to) {
    std::vector<float> dist(l.nodes.size(), INFINITY);
    using Item = std::pair<float, uint16_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> q;
    dist[from] = 0;
    q.push({0.0f, from});
    while (!q.empty()) {
        auto [d, v] = q.top();
        q.pop();
        if (d > dist[v]) continue;
        for (uint16_t li : l.nodes[v].links) {
            const NavLink& link = l.links[li];
            const uint16_t n = link.a == v ? link.b : link.a;
            if ((link.flags & NAV_LinkTemporary) && !(l.nodes[v].flags & NAV_NodeTemporary) && n != to) continue;
            if (d + link.length < dist[n]) dist[n] = d + link.length, q.push({dist[n], n});
        }
    }
    return dist[to];
}

class NavLayerTest : public testing::Test {
protected:
    // Constructing a map resets the parameter block: costs come after it.
    void SetUp() override {
        map = NavigationMap(Ground(10, kWall));
        SetUpParams();
    }
    std::unique_ptr<COB> map;
};

TEST_F(NavLayerTest, BuildGrowsTheFootprintAndPutsNodesAtItsCorners) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    const NavLayer& l = *map->layers[0];
    ASSERT_EQ(l.walls.size(), 2u) << "the ground's rim and the footprint";
    ASSERT_FALSE(l.nodes.empty());
    for (uint16_t n = 0; n < l.staticNodeCount; ++n) {
        const mth::Vector3 p = NAV_ToMetres(l.Position(n));
        EXPECT_NEAR(ToFootprint(p), kRadius, 0.1f) << "corner nodes hug the grown footprint";
    }
    EXPECT_EQ(l.staticNodeCount, 12) << "three octagon points round each of the four corners";
    EXPECT_GT(l.staticLinkCount, 0);
    // Same radius, slope and forbidden set: the same layer; a special cost
    // alone makes none either.
    NAV_Params().materialCosts[7] = 3.0f;
    EXPECT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    EXPECT_EQ(map->layers.size(), 1u);
    EXPECT_EQ(NAV_BuildLayer(*map, 0.75f), 1);
}

TEST_F(NavLayerTest, NothingWalkableBuildsNoLayer) {
    map = NavigationMap(Ground(3, {}, 1.0f, 0.0f, 300));
    SetUpParams();
    EXPECT_EQ(NAV_BuildLayer(*map, kRadius), -1);
    EXPECT_TRUE(map->layers.empty());
}

TEST_F(NavLayerTest, SkippingTheNextNodeMovesTheStartOntoIt) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    const NavLayer& l = *map->layers[0];
    NavPathRequest r = Request(-1, Cm(-6, 0.3f), Cm(6, -0.2f));
    NAV_ComputePath(*map, r);
    const NavPath* p = NAV_ReadablePath(r.pathId);
    ASSERT_NE(p, nullptr);
    ASSERT_GE(p->nodes.size(), 3u);
    const size_t n = p->nodes.size();
    const NavPoint second = l.Position(p->nodes[n - 2]);
    const uint16_t next = p->nodes[n - 3];
    const float before = p->length;
    NAV_PathSkipNextNode(r.pathId);
    p = NAV_ReadablePath(r.pathId);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->nodes.size(), n - 1);
    EXPECT_EQ(l.Position(p->nodes.back()), second) << "the start stands where the dropped node stood";
    EXPECT_EQ(p->nodes[n - 3], next);
    const NavLink& first = l.links[p->firstLink];
    EXPECT_TRUE((first.a == p->nodes.back() && first.b == next) || (first.b == p->nodes.back() && first.a == next));
    EXPECT_LT(p->length, before);
    // A path of two nodes stays as it is.
    NavPathRequest straight = Request(-1, Cm(-6, 5), Cm(6, 5.5f));
    NAV_ComputePath(*map, straight);
    const NavPath* s = NAV_ReadablePath(straight.pathId);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->nodes.size(), 2u);
    const std::vector<uint16_t> kept = s->nodes;
    NAV_PathSkipNextNode(straight.pathId);
    EXPECT_EQ(NAV_ReadablePath(straight.pathId)->nodes, kept);
}

TEST_F(NavLayerTest, AHidePathEndsBehindTheWallOutOfTheThreatsSight) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    struct Row {
        const char* what;
        size_t threats;
        int32_t requiredHide;
        bool found;
    };
    const Row rows[] = {
        {"one threat", 1, -1, true},
        {"no threat: nothing read, nothing found", 0, -1, false},
        {"required hide bits: static walls never hide", 1, 0x5, false},
    };
    for (const Row& row : rows) {
        NAV_Step();
        NAV_Params().requiredHide = row.requiredHide;
        NavHideRequest h;
        h.path = Request(-1, Cm(-6, 0.3f), Cm(0, 0));
        const std::vector<mth::Vector3> all{{-9.0f, 0.2f, 0.5f}};
        h.threats.assign(all.begin(), all.begin() + std::ptrdiff_t(row.threats));
        int candidates = 0, finals = 0;
        float best = 1e30f, chosen = -1.0f;
        NAV_ComputeHidePath(*map, h, [&](NavCandidate& c) {
            if (c.ints[0] == 1) {
                ++finals, chosen = c.floats[0];
                return;
            }
            ++candidates;
            // Score: how far the hiding place lies from (6, 0).
            c.floats[0] = std::hypot(c.vectors[0].x - 6.0f, c.vectors[0].y);
            best = std::min(best, c.floats[0]);
        });
        NAV_Params().requiredHide = -1;
        const NavPath* p = NAV_GetPath(h.path.pathId);
        ASSERT_NE(p, nullptr) << row.what;
        EXPECT_TRUE(p->flags & 0x0001) << row.what;
        if (!row.found) {
            EXPECT_TRUE(p->flags & 0x10000) << row.what;
            EXPECT_EQ(finals, 0) << row.what;
            if (row.threats == 0) {
                EXPECT_EQ(candidates, 0) << row.what;
            }
            continue;
        }
        ASSERT_GT(candidates, 0);
        EXPECT_EQ(finals, 1) << "one final call on the kept candidate";
        EXPECT_EQ(chosen, best) << "the lowest score is kept";
        ASSERT_TRUE(p->flags & 0x0002) << std::hex << p->flags;
        // The goal hides behind the footprint: the line from the threat to it
        // passes through the wall.
        const mth::Vector3 g = NAV_ToMetres(p->goalPos), t = all[0];
        bool blocked = false;
        for (int k = 1; k < 100; ++k) {
            const float u = float(k) / 100.0f;
            if (ToFootprint(t + (g - t) * u) == 0.0f) blocked = true;
        }
        EXPECT_TRUE(blocked) << "hiding place " << g.x << ", " << g.y;
    }
}

TEST_F(NavLayerTest, PathAroundTheWallIsShortestAndStaysOutOfIt) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    NavPathRequest r = Request(-1, Cm(-6, 0.3f), Cm(6, -0.2f));
    NAV_ComputePath(*map, r);
    const NavPath* p = NAV_ReadablePath(r.pathId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->flags & 0x0013, 0x0003u) << "a full path";
    ASSERT_GE(p->nodes.size(), 4u);
    const NavLayer& l = *map->layers[0];
    EXPECT_NEAR(p->length, Dijkstra(l, p->startNode, p->goalNode), 1e-3f);
    EXPECT_EQ(p->nodes.front(), p->goalNode);
    EXPECT_EQ(p->nodes.back(), p->startNode);
    for (size_t i = 0; i + 1 < p->nodes.size(); ++i) {
        const mth::Vector3 a = NAV_ToMetres(l.Position(p->nodes[i])), b = NAV_ToMetres(l.Position(p->nodes[i + 1]));
        for (int k = 0; k <= 50; ++k) {
            const mth::Vector3 x = a + (b - a) * (float(k) / 50.0f);
            EXPECT_GE(ToFootprint(x), kRadius * 0.9f) << "segment " << i << " enters the grown wall";
        }
    }
    // Asked again from where it stands: the same path, no new search.
    const std::vector<uint16_t> before = p->nodes;
    NAV_ComputePath(*map, r);
    EXPECT_EQ(NAV_ReadablePath(r.pathId)->nodes, before);
}

// External nodes on either side of the wall, joined by a cheap external
// link: a path takes it (again on a second search) unless the filter
// refuses its bits, and an external node off the ground gets no node and
// so no link.
TEST_F(NavLayerTest, PathsTakeAnExternalLinkTheFilterAllows) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    NavLayer& l = *map->layers[0];
    const int32_t a = NAV_AddExternalNode(*map, l, {-5, 0, 0.5f}, 2.0f, 0);
    const int32_t b = NAV_AddExternalNode(*map, l, {5, 0, 0.5f}, 2.0f, 0);
    const int32_t off = NAV_AddExternalNode(*map, l, {50, 0, 0.5f}, 2.0f, 0);
    ASSERT_EQ(std::vector<int32_t>({a, b, off}), std::vector<int32_t>({0, 1, 2}));
    EXPECT_EQ(NAV_ExternalNodeNode(l, off), NAV_None);
    EXPECT_EQ(NAV_AddExternalLink(l, a, off, 0x2, 0.5f, 0), 0);
    EXPECT_EQ(l.externalLinks[0].link, NAV_None);
    EXPECT_EQ(NAV_AddExternalLink(l, a, 3, 0x2, 0.5f, 0), -1) << "no such external node";
    ASSERT_EQ(NAV_AddExternalLink(l, a, b, 0x2, 1.0f, 0), 1);
    const uint16_t nodeA = NAV_ExternalNodeNode(l, a), nodeB = NAV_ExternalNodeNode(l, b);
    ASSERT_NE(nodeA, NAV_None);
    ASSERT_NE(nodeB, NAV_None);

    struct Case {
        const char* name;
        uint32_t excluded;
        bool viaLink;
    };
    const Case cases[] = {{"allowed", 0x1, true}, {"its bit excluded", 0x2, false}};
    int32_t id = -1;
    for (const Case& c : {cases[0], cases[0], cases[1]}) {
        NAV_Params().excludedFilter = c.excluded;
        NavPathRequest r = Request(id, Cm(-8, 0), Cm(8, 0));
        NAV_ComputePath(*map, r);
        id = r.pathId;
        const NavPath* p = NAV_ReadablePath(id);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->flags & 0x0013, 0x0003u) << c.name;
        const bool viaLink = std::find(p->nodes.begin(), p->nodes.end(), nodeA) != p->nodes.end() &&
                             std::find(p->nodes.begin(), p->nodes.end(), nodeB) != p->nodes.end();
        EXPECT_EQ(viaLink, c.viaLink) << c.name;
        // Priced by its cost, measured by its straight length: 3 + 10 + 3.
        if (c.viaLink) EXPECT_NEAR(p->length, 16.0f, 1e-3f) << c.name;
        else EXPECT_GT(p->length, 16.5f) << c.name << ": around the wall";
        EXPECT_EQ(l.links[l.externalLinks[1].link].length, 1.0f) << c.name << ": the cost is kept";
        // Ask anew next time.
        NAV_DeletePath(id);
        id = -1;
    }
}

TEST_F(NavLayerTest, PathEndsInSightOfEachOtherJoinDirectly) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    NavPathRequest r = Request(-1, Cm(-6, 5), Cm(6, 5));
    NAV_ComputePath(*map, r);
    const NavPath* p = NAV_ReadablePath(r.pathId);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->flags, 0x0003u);
    EXPECT_EQ(p->nodes.size(), 2u);
    EXPECT_NEAR(p->length, 12.0f, 1e-3f);
}

TEST_F(NavLayerTest, EndsOffTheMeshOrTooDeepAnswerInFlags) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    struct Row {
        const char* what;
        NavPoint goal;
        uint16_t depth;
        uint32_t shortWay;
        uint32_t flagsMask, flags;
        size_t maxNodes;
    };
    const Row rows[] = {
        {"goal off the mesh", Cm(30, 0), 32, 0, 0x0203, 0x0201, 0},
        {"depth limit 3 finds nothing", Cm(6, 0), 3, 0, 0x0013, 0x0001, 0},
        {"depth limit 3 with partial paths", Cm(6, 0), 3, 1, 0x0013, 0x0013, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        NAV_Params().shortWayFlags = row.shortWay;
        NavPathRequest r = Request(-1, Cm(-6, 0), row.goal, row.depth);
        NAV_ComputePath(*map, r);
        const NavPath* p = NAV_GetPath(r.pathId);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->flags & row.flagsMask, row.flags);
        EXPECT_LE(p->nodes.size(), row.maxNodes);
        NAV_DeletePath(r.pathId);
    }
}

TEST_F(NavLayerTest, ThreeSearchesAWindowTheFourthWaitsForTheStep) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    std::vector<NavPathRequest> rs;
    for (int i = 0; i < 4; ++i) {
        rs.push_back(Request(-1, Cm(-6, float(i) * 0.3f), Cm(6, 0)));
        NAV_ComputePath(*map, rs.back());
    }
    for (int i = 0; i < 3; ++i) EXPECT_NE(NAV_ReadablePath(rs[size_t(i)].pathId), nullptr) << i;
    EXPECT_EQ(NAV_ReadablePath(rs[3].pathId), nullptr);
    NAV_ComputePath(*map, rs[3]);
    EXPECT_EQ(NAV_ReadablePath(rs[3].pathId), nullptr) << "still the same window";
    NAV_Step();
    NAV_ComputePath(*map, rs[3]);
    EXPECT_NE(NAV_ReadablePath(rs[3].pathId), nullptr);
}

// ---- ray tests ----

struct RefHit {
    bool hit = false;
    double t = 0;
};
RefHit Reference(const COB_Mesh& m, const mth::Vector3& o, const mth::Vector3& d, float maxT, bool twoSided) {
    RefHit best;
    for (const COB_Element& e : m.elements)
        for (const COB_Triangle& t : e.triangles) {
            double c[3][3];
            for (int k = 0; k < 3; ++k) {
                const mth::Vector3& v = m.vertices[t.v[k]];
                c[k][0] = v.x, c[k][1] = v.y, c[k][2] = v.z;
            }
            double e1[3], e2[3], s[3], dd[3] = {d.x, d.y, d.z};
            for (int i = 0; i < 3; ++i) e1[i] = c[1][i] - c[0][i], e2[i] = c[2][i] - c[0][i];
            const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const double facing = n[0] * dd[0] + n[1] * dd[1] + n[2] * dd[2];
            if (facing == 0 || (!twoSided && facing > 0)) continue;
            s[0] = o.x - c[0][0], s[1] = o.y - c[0][1], s[2] = o.z - c[0][2];
            // Cramer's rule on s = -t d + u e1 + v e2.
            auto det = [](const double* a, const double* b, const double* cc) {
                return a[0] * (b[1] * cc[2] - b[2] * cc[1]) - a[1] * (b[0] * cc[2] - b[2] * cc[0]) +
                       a[2] * (b[0] * cc[1] - b[1] * cc[0]);
            };
            const double md[3] = {-dd[0], -dd[1], -dd[2]};
            const double D = det(md, e1, e2);
            const double tt = det(s, e1, e2) / D, u = det(md, s, e2) / D, v = det(md, e1, s) / D;
            if (u < 0 || v < 0 || u + v > 1 || tt < 0 || tt > maxT) continue;
            if (!best.hit || tt < best.t) best = {true, tt};
        }
    return best;
}

TEST(CollisionMeshRay, NearestHitMatchesBruteForce) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-5, 5);
    COB_Mesh m;
    COB_Element e;
    for (int i = 0; i < 300; ++i) {
        const mth::Vector3 c{u(rng), u(rng), u(rng)};
        for (int k = 0; k < 3; ++k) m.vertices.push_back({c.x + u(rng) * 0.3f, c.y + u(rng) * 0.3f, c.z + u(rng) * 0.3f});
        COB_Triangle t;
        for (int k = 0; k < 3; ++k) t.v[k] = uint16_t(i * 3 + k);
        e.triangles.push_back(t);
    }
    m.elements.push_back(e);
    int hits = 0;
    for (int i = 0; i < 500; ++i) {
        const mth::Vector3 o{u(rng) * 2, u(rng) * 2, u(rng) * 2};
        const mth::Vector3 d = mth::MTH_Normalized(mth::Vector3{u(rng), u(rng), u(rng)});
        for (bool twoSided : {false, true}) {
            COB_RayResult got;
            const bool hit = m.RayTest(o, d, 20.0f, twoSided, false, -1, -1, got);
            const RefHit ref = Reference(m, o, d, 20.0f, twoSided);
            ASSERT_EQ(hit, ref.hit) << i;
            if (hit) {
                ++hits;
                EXPECT_NEAR(got.distance, ref.t, 1e-3) << i;
            }
        }
    }
    EXPECT_GT(hits, 50);
}

TEST(CollisionMeshRay, FirstHitTakesTheCachedTriangleFirst) {
    COB_Mesh m = Ground(2, {});
    COB_RayResult r;
    // Straight down on the cell at (0.5, 0.5): with the first-hit flag the
    // cached triangle answers even when another is tested before it.
    ASSERT_TRUE(m.RayTest({0.7f, 0.2f, 1}, {0, 0, -1}, 5, false, false, -1, -1, r));
    const int32_t tri = r.triangle;
    COB_RayResult again;
    ASSERT_TRUE(m.RayTest({0.7f, 0.2f, 1}, {0, 0, -1}, 5, false, true, 0, tri, again));
    EXPECT_EQ(again.triangle, tri);
    // From below the one-sided test sees nothing; both sides see the ground.
    EXPECT_FALSE(m.RayTest({0.7f, 0.2f, -1}, {0, 0, 1}, 5, false, false, -1, -1, r));
    EXPECT_TRUE(m.RayTest({0.7f, 0.2f, -1}, {0, 0, 1}, 5, true, false, -1, -1, r));
}

}  // namespace

namespace {

// A strip of material 1 over 0 <= x < 2 on ground of material 0.
std::unique_ptr<COB> StripedMap(const Hole& hole = {}) {
    COB_Mesh mesh = Ground(10, hole);
    for (COB_Triangle& t : mesh.elements[0].triangles) {
        float x = 0.0f;
        for (uint16_t v : t.v) x += mesh.vertices[v].x / 3.0f;
        t.material = x >= 0.0f && x < 2.0f ? 1 : 0;
    }
    return NavigationMap(mesh);
}

}  // namespace

// Along a straight path across the strip: the start, then an entry at each
// crossing onto the other material, with the distance walked to it; the
// walk is cut by the entry limit and the distance limit, and read from the
// start whichever way its links were found.
TEST(NavPathMaterials, ChangesAlongThePathFromItsStart) {
    std::unique_ptr<COB> map = StripedMap();
    SetUpParams();
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    struct Row {
        const char* name;
        float from, to;
        uint32_t most;
        float maxDistance;
        std::vector<std::pair<uint32_t, float>> expected;  // material, x of the entry
    };
    const Row rows[] = {
        {"left to right", -6, 6, 8, 100, {{0, -6}, {1, 0}, {0, 2}}},
        {"right to left", 6, -6, 8, 100, {{0, 6}, {1, 2}, {0, 0}}},
        {"one entry: the start", -6, 6, 1, 100, {{0, -6}}},
        {"two entries", -6, 6, 2, 100, {{0, -6}, {1, 0}}},
        {"the second change lies past the distance", -6, 6, 8, 7, {{0, -6}, {1, 0}}},
    };
    for (const Row& r : rows) {
        NavPathRequest q = Request(-1, Cm(r.from, 5.5f), Cm(r.to, 5.5f));
        NAV_ComputePath(*map, q);
        ASSERT_NE(NAV_ReadablePath(q.pathId), nullptr) << r.name;
        const std::vector<NavMaterialChange> got = NAV_PathMaterialChanges(q.pathId, r.most, r.maxDistance);
        ASSERT_EQ(got.size(), r.expected.size()) << r.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].material, r.expected[i].first) << r.name << " " << i;
            EXPECT_NEAR(got[i].position.x, r.expected[i].second, 0.02f) << r.name << " " << i;
            EXPECT_NEAR(got[i].position.y, 5.5f, 0.02f) << r.name << " " << i;
            EXPECT_NEAR(got[i].distance, std::fabs(r.expected[i].second - r.from), 0.05f) << r.name << " " << i;
            EXPECT_EQ(got[i].previous, i == 0 ? COB_NoTriangle : got[i - 1].triangle) << r.name << " " << i;
            ASSERT_TRUE(map->mesh->ValidId(got[i].triangle)) << r.name << " " << i;
            EXPECT_EQ(map->mesh->Triangle(got[i].triangle).material, got[i].material) << r.name << " " << i;
        }
        EXPECT_TRUE(NAV_PathMaterialChanges(q.pathId, 0, 100).empty()) << r.name << ": at most 0";
        NAV_DeletePath(q.pathId);
    }
    EXPECT_TRUE(NAV_PathMaterialChanges(12345, 8, 100).empty()) << "no such path";
}

// Round the wall the path runs over several links, each walked over the
// mesh from the end it is taken from: every change lies on a border of
// the strip, the materials alternate and the distances grow within the
// path's length.
TEST(NavPathMaterials, RoundTheWallEachLinkIsWalkedFromItsNearEnd) {
    std::unique_ptr<COB> map = StripedMap(kWall);
    SetUpParams();
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    for (float from : {-6.0f, 6.0f}) {
        NavPathRequest q = Request(-1, Cm(from, 0.3f), Cm(-from, -0.2f));
        NAV_ComputePath(*map, q);
        const NavPath* p = NAV_ReadablePath(q.pathId);
        ASSERT_NE(p, nullptr);
        ASSERT_GT(p->nodes.size(), 2u) << "round the wall";
        const std::vector<NavMaterialChange> got = NAV_PathMaterialChanges(q.pathId, 16, 1000);
        ASSERT_EQ(got.size(), 3u) << from;
        for (size_t i = 1; i < got.size(); ++i) {
            EXPECT_NE(got[i].material, got[i - 1].material) << from << " " << i;
            EXPECT_GT(got[i].distance, got[i - 1].distance) << from << " " << i;
            EXPECT_TRUE(std::fabs(got[i].position.x) < 0.02f || std::fabs(got[i].position.x - 2.0f) < 0.02f)
                << from << " " << i << ": x " << got[i].position.x;
        }
        EXPECT_LT(got.back().distance, p->length + 0.01f) << from;
        NAV_DeletePath(q.pathId);
    }
}

// Out of the band of the agent radius behind the grown footprint's edge at
// x = 2.5: a point behind it moves to 1 cm in front, one on the line or in
// front stays; with no passes allowed only its z goes onto the ground.
TEST_F(NavLayerTest, PointsBehindAWallArePushedOutInFrontOfIt) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    const NavLayer& l = *map->layers[0];
    struct Row {
        const char* name;
        float x;
        uint32_t passes;
        int32_t moved;
        float x1;
    };
    const Row rows[] = {
        {"1 cm behind", 2.49f, 4, 1, 2.51f},    {"deep in the band", 2.05f, 4, 1, 2.51f},
        {"on the edge line", 2.5f, 4, 0, 2.5f}, {"in front", 2.6f, 4, 0, 2.6f},
        {"no passes allowed", 2.3f, 0, 0, 2.3f},
    };
    for (const Row& r : rows) {
        NAV_Params().pushOutIterations = r.passes;
        NavPoint p = Cm(r.x, 0.3f);
        uint32_t t = COB_NearestTriangle(*map->mesh, p, 2.0f);
        ASSERT_NE(t, COB_NoTriangle) << r.name;
        EXPECT_EQ(COB_PushOutOfWalls(*map, l, p, t), r.moved) << r.name;
        EXPECT_NEAR(float(p.x) * 0.01f, r.x1, 0.011f) << r.name;
        EXPECT_EQ(p.y, 30) << r.name;
        EXPECT_NEAR(p.z, 0.0f, 1e-3f) << r.name << ": on the ground";
        EXPECT_TRUE(map->mesh->ValidId(t)) << r.name;
    }
    NavPoint off = Cm(2.3f, 0.3f);
    uint32_t none = COB_NoTriangle;
    EXPECT_EQ(COB_PushOutOfWalls(*map, l, off, none), 0) << "no triangle: nothing";
    EXPECT_EQ(off, Cm(2.3f, 0.3f));
}

// A path's start inside the band is pushed out (status 0x04, flag 0x1000)
// and the path leaves from where it was pushed; an external node placed
// there stands in front of the wall.
TEST_F(NavLayerTest, PathEndsAndExternalNodesInsideTheBandArePushedOut) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    NAV_Params().pushOutIterations = 4;
    NavPathRequest r = Request(-1, Cm(2.3f, 0.3f), Cm(6, 0.3f));
    NAV_ComputePath(*map, r);
    const NavPath* p = NAV_ReadablePath(r.pathId);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->startStatus & 0x04);
    EXPECT_TRUE(p->flags & 0x1000);
    EXPECT_FALSE(p->goalStatus & 0x04);
    EXPECT_NEAR(float(p->startPos.x) * 0.01f, 2.51f, 0.011f);
    // Asked again from the same place, the pushed end has not moved.
    NAV_ComputePath(*map, r);
    EXPECT_FALSE(NAV_GetPath(r.pathId)->startStatus & 0x01);
    NAV_DeletePath(r.pathId);

    NavLayer& l = *map->layers[0];
    NAV_Params().pushOutIterations = 4;
    const int32_t e = NAV_AddExternalNode(*map, l, {2.3f, 0.3f, 0.5f}, 2.0f, 0);
    ASSERT_GE(e, 0);
    const uint16_t node = NAV_ExternalNodeNode(l, e);
    ASSERT_NE(node, NAV_None);
    EXPECT_NEAR(float(l.Position(node).x) * 0.01f, 2.51f, 0.011f);
}

// Round the wall, an end that moves a little is patched without a new
// search: the goal joins the node before it, the start the node after it
// (or the one after that when it sees it); an end that no longer sees its
// neighbour makes the path search again.
TEST_F(NavLayerTest, MovedEndsArePatchedWhileTheyStillSeeTheirNeighbours) {
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    const NavLayer& l = *map->layers[0];
    struct Row {
        const char* name;
        float sx, sy, gx, gy;
        bool searched;
    };
    const Row rows[] = {
        {"the goal moves", -6, 0.3f, 6, -0.6f, false},
        {"the start moves", -6.4f, 0.5f, 6, -0.6f, false},
        {"both move", -6, 0.6f, 6.3f, -0.3f, false},
        {"the goal goes out of its neighbour's sight", -6, 0.6f, 2, 4, true},
    };
    NavPathRequest q = Request(-1, Cm(-6, 0.3f), Cm(6, -0.2f));
    NAV_ComputePath(*map, q);
    ASSERT_NE(NAV_ReadablePath(q.pathId), nullptr);
    ASSERT_GE(NAV_ReadablePath(q.pathId)->nodes.size(), 3u);
    for (Row r : rows) {
        const int32_t tickets = NAV_PathTicketCounter();
        const std::vector<uint16_t> before = NAV_ReadablePath(q.pathId)->nodes;
        // Out of sight: beyond the wall from the corner before the goal (and
        // from the start).
        if (r.searched && NAV_ToMetres(l.Position(before[1])).y > 0.0f) r.gy = -r.gy;
        q.start = Cm(r.sx, r.sy);
        q.goal = Cm(r.gx, r.gy);
        NAV_ComputePath(*map, q);
        const NavPath* p = NAV_ReadablePath(q.pathId);
        ASSERT_NE(p, nullptr) << r.name;
        EXPECT_EQ(p->flags & 0x0003, 0x0003u) << r.name;
        EXPECT_EQ(NAV_PathTicketCounter() != tickets, r.searched) << r.name;
        ASSERT_GE(p->nodes.size(), 2u) << r.name;
        const mth::Vector3 start = NAV_ToMetres(l.Position(p->nodes.back())), goal = NAV_ToMetres(l.Position(p->nodes[0]));
        EXPECT_NEAR(start.x, r.sx, 0.011f) << r.name;
        EXPECT_NEAR(start.y, r.sy, 0.011f) << r.name;
        EXPECT_NEAR(goal.x, r.gx, 0.011f) << r.name;
        EXPECT_NEAR(goal.y, r.gy, 0.011f) << r.name;
        if (!r.searched) {
            // The middle of the path is kept, and each link joins its nodes.
            EXPECT_TRUE(std::equal(before.begin() + 1, before.end() - 2, p->nodes.begin() + 1)) << r.name;
            float sum = 0.0f;
            for (size_t i = 0; i + 1 < p->nodes.size(); ++i) {
                const NavLink& k = l.links[p->links[i]];
                EXPECT_TRUE((k.a == p->nodes[i] && k.b == p->nodes[i + 1]) || (k.b == p->nodes[i] && k.a == p->nodes[i + 1]))
                    << r.name << " " << i;
                sum += k.length;
            }
            EXPECT_NEAR(p->length, sum, 1e-3f) << r.name;
        }
        // Every segment stays out of the footprint grown by the radius.
        for (size_t i = 0; i + 1 < p->nodes.size(); ++i) {
            const mth::Vector3 a = NAV_ToMetres(l.Position(p->nodes[i])), b = NAV_ToMetres(l.Position(p->nodes[i + 1]));
            for (float t = 0.0f; t <= 1.0f; t += 0.05f)
                EXPECT_GT(ToFootprint(a + (b - a) * t), kRadius - 0.05f) << r.name << " " << i;
        }
    }
}

// A patch of a dearer material gets a cost-region wall of its own round
// it, marked with the material; it stops no path, but the straight join
// of the ends counts it as a wall, so the path goes by its corners. A
// material of plain cost gets none.
TEST(NavCostRegions, ADearerMaterialIsWalledAsACostRegion) {
    for (float cost : {2.0f, 1.0f}) {
        COB_Mesh mesh = Ground(10, {});
        for (COB_Triangle& t : mesh.elements[0].triangles) {
            float x = 0.0f, y = 0.0f;
            for (uint16_t v : t.v) x += mesh.vertices[v].x / 3.0f, y += mesh.vertices[v].y / 3.0f;
            if (x >= 0.0f && x < 2.0f && y >= -2.0f && y < 2.0f) t.material = 5;
        }
        std::unique_ptr<COB> map = NavigationMap(mesh);
        SetUpParams();
        NAV_Params().materialCosts[5] = cost;
        ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0) << cost;
        const NavLayer& l = *map->layers[0];
        std::vector<uint16_t> regions;
        for (uint16_t w = 0; w < l.staticWallCount; ++w)
            if (l.walls[w].flags & NAV_WallCostRegion) regions.push_back(w);
        if (cost == 1.0f) {
            EXPECT_TRUE(regions.empty()) << "a plain material";
            continue;
        }
        ASSERT_EQ(regions.size(), 1u);
        const NavWall& region = l.walls[regions[0]];
        EXPECT_EQ(region.material, 5u);
        EXPECT_FALSE(region.flags & NAV_WallOpen) << "round the patch";
        for (const NavPoint& p : region.points) {
            const mth::Vector3 m = NAV_ToMetres(p);
            EXPECT_TRUE(m.x > -0.6f && m.x < 2.6f && m.y > -2.6f && m.y < 2.6f) << m.x << ", " << m.y;
        }
        NavPathRequest q = Request(-1, Cm(-6, 0.3f), Cm(6, 0.3f));
        NAV_ComputePath(*map, q);
        const NavPath* p = NAV_ReadablePath(q.pathId);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->flags & 0x0003, 0x0003u) << "the region stops no path";
        EXPECT_GT(p->nodes.size(), 2u) << "a dearer region is no straight join";
        NAV_DeletePath(q.pathId);
    }
}

namespace {

// A ground with two footprints and a dearer patch, with a dynamic wall
// standing on it: the segment test walking the filed edges answers as the
// test of every edge under each option word, and a free segment's crossed
// walls are the same.
TEST(NavSegmentTest, TheFiledWalkAnswersAsEveryEdgeTested) {
    COB_Mesh mesh = navtest::GroundWithHoles(12, {{-6, -5, -3, -1}, {3, 2, 5, 7}});
    for (COB_Triangle& t : mesh.elements[0].triangles) {
        float x = 0.0f, y = 0.0f;
        for (uint16_t v : t.v) x += mesh.vertices[v].x / 3.0f, y += mesh.vertices[v].y / 3.0f;
        if (x >= -2.0f && x < 1.0f && y >= 3.0f && y < 6.0f) t.material = 5;
    }
    std::unique_ptr<COB> map = NavigationMap(mesh);
    SetUpParams();
    NAV_Params().materialCosts[5] = 2.0f;
    ASSERT_EQ(NAV_BuildLayer(*map, kRadius), 0);
    NavLayer& l = *map->layers[0];
    ASSERT_EQ(l.filedOn, map->mesh.get()) << "every static edge filed";
    ASSERT_NE(NAV_DynWallAdd(*map, l, nullptr, {6, -8, 0}, {8, -6, 1}, 2.0f, 0x4, NAV_DynFixed, 0x77), 0xFFFF);
    NAV_Step();
    NAV_UpdateDynWalls(*map);
    ASSERT_GT(l.walls.size(), l.staticWallCount) << "the dynamic wall stands";

    std::mt19937 rng(4711);
    std::uniform_real_distribution<float> u(-11.5f, 11.5f);
    const uint32_t options[] = {0, NAV_SegNoBorder, NAV_SegCostAsWall | NAV_SegFilterDynamic, NAV_SegEndRules,
                                NAV_SegOnlyEntering | NAV_SegVertexRule};
    NAV_Params().excludedFilter = 0x4;
    int blocked = 0, crossing = 0;
    for (uint32_t option : options)
        for (int i = 0; i < 400; ++i) {
            NavSegmentRequest q;
            q.options = option;
            q.start = NAV_FromMetres({u(rng), u(rng), 0});
            q.end = NAV_FromMetres({u(rng), u(rng), 0});
            if (i % 4 == 0 && l.staticNodeCount > 1) {  // corner to corner, as the graph asks
                const auto a = uint16_t(uint32_t(i) % l.staticNodeCount), b = uint16_t(uint32_t(i * 7 + 1) % l.staticNodeCount);
                q.start = l.Position(a), q.end = l.Position(b);
                q.startWall = l.nodes[a].wall, q.startVertex = l.nodes[a].vertex;
                q.endWall = l.nodes[b].wall, q.endVertex = l.nodes[b].vertex;
            }
            std::vector<uint16_t> walked, everyEdge;
            const int32_t got = NAV_SegmentTest(l, q, &walked);
            const COB_Mesh* filed = l.filedOn;
            l.filedOn = nullptr;
            const int32_t want = NAV_SegmentTest(l, q, &everyEdge);
            l.filedOn = filed;
            ASSERT_EQ(got, want) << "option " << option << " segment " << i;
            if (want == 0) {
                EXPECT_EQ(walked, everyEdge) << "option " << option << " segment " << i;
            }
            blocked += want;
            crossing += everyEdge.empty() ? 0 : 1;
        }
    EXPECT_GT(blocked, 300) << "the rows meet walls";
    EXPECT_GT(crossing, 30) << "and pass through the patch or the dynamic wall";
    NAV_Params().excludedFilter = 0;
    NAV_ResetDynamicData(*map);
}

}  // namespace
