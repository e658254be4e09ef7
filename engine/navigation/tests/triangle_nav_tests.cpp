// Navigation over a map's triangles: the edge test's reasons, the searches
// round a hole in the ground, the hide and spawn judges, the ground ray,
// and the routing tables against a plain Dijkstra over the same records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <queue>

#include "navigation/NavLayerBuild.h"
#include "navigation/Routing.h"
#include "navigation/TriangleNav.h"
#include "navigation/tests/nav_test_meshes.h"

namespace {

using mth::Vector3;
using navtest::Ground;
using navtest::Hole;
using navtest::NavigationMap;

// Ground cut out of the middle of the fixture's mesh. InsideHole repeats these bounds, so the two
// must change together.
const Hole kHole{-2, -2, 2, 2};

// Puts the shared parameter block into a known state: each material costs 1, and the slope limit
// 0.5 lies below the normal z of 1 that flat ground has, so plain edges pass.
void SetUpParams() {
    NAV_ResetParams();
    NavParams& p = NAV_Params();
    for (float& c : p.materialCosts) c = 1.0f;
    p.slope = 0.5f;
}

// The triangle under a point (seen from above), or -1.
uint32_t Under(const COB_Mesh& mesh, float x, float y) {
    COB_RayResult r;
    // The ray starts at z = 5 and runs 10 down, to z = -5, so it meets the flat ground at z = 0. A
    // miss gives COB_NoTriangle.
    if (!mesh.RayTest({x, y, 5.0f}, {0, 0, -1}, 10.0f, false, false, -1, -1, r)) return COB_NoTriangle;
    return COB_PackTriangle(uint32_t(r.element), uint32_t(r.triangle));
}

bool InsideHole(const Vector3& p) { return p.x > -2.0f && p.x < 2.0f && p.y > -2.0f && p.y < 2.0f; }

class TriangleNavTest : public ::testing::Test {
protected:
    // The edge test calls this again for each row, so it has to undo whatever a row did to the map
    // or the parameters.
    void SetUp() override {
        // The first map sets the parameter block up: the test's own after it.
        map = NavigationMap(Ground(6, kHole));
        SetUpParams();
    }
    const COB_Mesh& Mesh() const { return *map->mesh; }
    std::unique_ptr<COB> map;
};

TEST_F(TriangleNavTest, EdgeTestAnswersTheFirstReasonItsOptionsAsk) {
    const uint32_t from = Under(Mesh(), -4.7f, -4.2f), to = NAV_NeighbourAcross(Mesh(), from, 1);
    ASSERT_NE(to, COB_NoTriangle);
    const uint32_t edge = uint32_t(NAV_SharedEdge(Mesh(), from, to));
    struct Row {
        const char* what;
        std::function<void(COB&)> setUp;
        // Options say which tests run; the reason names the one that refused: 1 material, 2 slope,
        // 4 zone, 8 horizontal size, 16 edge size, 32 filter, and 0 for a free edge. The material
        // number and the target itself are tested even with options 0.
        uint32_t options, reason;
    };
    const Row rows[] = {
        {"plain ground", [](COB&) {}, NAV_EdgeAll, 0},
        {"material above 255", [&](COB& m) { m.mesh->elements[0].triangles[COB_TriangleIndex(to)].material = 300; },
         0, 1},
        {"zero material cost", [](COB&) { NAV_Params().materialCosts[0] = 0.0f; }, NAV_EdgeMaterial, 1},
        {"zero cost not asked", [](COB&) { NAV_Params().materialCosts[0] = 0.0f; }, NAV_EdgeZone, 0},
        {"forbidden zone",
         [](COB& m) {
             NavZone z;
             z.id = 0;
             z.forbidden = NAV_Params().zoneBit;
             m.zones.push_back(z);
         },
         NAV_EdgeAll, 4},
        {"info record refused by the filter",
         [&](COB& m) {
             NAV_Params().requiredFilter = 0x4;
             NavTriangleInfo info;
             info.filterBits = 0x1;
             NAV_SetTriangleInfo(m, to, info);
         },
         NAV_EdgeAll, 32},
        {"excluded bit met",
         [&](COB& m) {
             NAV_Params().excludedFilter = 0x1;
             NavTriangleInfo info;
             info.filterBits = 0x1;
             NAV_SetTriangleInfo(m, to, info);
         },
         NAV_EdgeFilter, 32},
        {"slope above the normal", [](COB&) { NAV_Params().slope = 1.5f; }, NAV_EdgeSlope, 2},
        {"horizontal size above the edge", [](COB&) { NAV_Params().horSize2 = 4.0f; }, NAV_EdgeHorizontalSize, 8},
        {"edge size above the edge", [](COB&) { NAV_Params().edgeSize2 = 4.0f; }, NAV_EdgeSize, 16},
        {"sizes ignored on the info link", [](COB&) { NAV_Params().edgeSize2 = 4.0f; }, NAV_EdgeSize, 0},
    };
    for (const Row& r : rows) {
        // A new map and new parameters per row, or one row's change would decide the next. The
        // same ground is built again, so the ids from, to and edge stay valid.
        SetUp();
        r.setUp(*map);
        // This row needs another edge number than the rest and is found by its text, so the text
        // must be the same in both places. Wrapping it in std::string compares the characters and
        // not the pointers.
        const uint32_t e = std::string(r.what) == "sizes ignored on the info link" ? NAV_InfoLinkEdge : edge;
        EXPECT_EQ(NAV_EdgeTest(*map, from, to, e, r.options), r.reason) << r.what;
    }
    EXPECT_EQ(NAV_EdgeTest(*map, from, COB_NoTriangle, edge, 0), 1u) << "a target that is no triangle";
}

TEST_F(TriangleNavTest, ShortPathWalksRoundTheHoleOverSharedEdges) {
    const Vector3 a{-4.5f, 0.2f, 0.0f}, b{4.5f, -0.3f, 0.0f};
    const uint32_t ta = Under(Mesh(), a.x, a.y), tb = Under(Mesh(), b.x, b.y);
    std::vector<uint32_t> out;
    const int32_t n = NAV_TriShortPath(*map, out, 200, ta, a, tb, b);
    ASSERT_GT(n, 2);
    ASSERT_EQ(size_t(n), out.size());
    EXPECT_EQ(out.front(), tb) << "written from the end back";
    EXPECT_EQ(out.back(), ta);
    for (size_t i = 1; i < out.size(); ++i) EXPECT_GE(NAV_SharedEdge(Mesh(), out[i], out[i - 1]), 0) << i;
    for (uint32_t id : out) EXPECT_FALSE(InsideHole(NAV_TriangleCentroid(Mesh(), id)));
    // Round one corner pair the way is about 10.5 m; from centroid to
    // centroid the legs zigzag, but never by half as much again.
    float length = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
        length += std::sqrt(mth::MTH_SqrNorm(NAV_TriangleCentroid(Mesh(), out[i]) - NAV_TriangleCentroid(Mesh(), out[i - 1])));
    // Over the hole's upper corners the way is 3.08 + 4 + 3.40 = 10.48; the limit of 15.75 is 10.5
    // times 1.5.
    EXPECT_LT(length, 15.75f);
}

TEST_F(TriangleNavTest, ShortPathEdgeCases) {
    const Vector3 a{-4.5f, 0.2f, 0.0f}, b{4.5f, -0.3f, 0.0f};
    const uint32_t ta = Under(Mesh(), a.x, a.y), tb = Under(Mesh(), b.x, b.y);
    // The two leftover entries show that a search without a result still empties the list.
    std::vector<uint32_t> out{7, 7};
    EXPECT_EQ(NAV_TriShortPath(*map, out, 0, ta, a, tb, b), 0) << "depth 0 visits only the start";
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(NAV_TriShortPath(*map, out, 3, ta, a, tb, b), 0) << "goal beyond the depth";
    NAV_Params().shortWayFlags = 1;
    const int32_t n = NAV_TriShortPath(*map, out, 3, ta, a, tb, b);
    ASSERT_GT(n, 0) << "short-way bit 0: the visited triangle nearest the goal";
    EXPECT_LE(n, 4);
    EXPECT_EQ(out.back(), ta);
    NAV_Params().shortWayFlags = 0;
    NAV_Params().materialCosts[0] = 0.00001f;
    EXPECT_EQ(NAV_TriShortPath(*map, out, 200, ta, a, tb, b), 0) << "start material cost too low";
}

TEST_F(TriangleNavTest, ShortPathToValidPositionLeavesAForbiddenMaterial) {
    // The left third of the ground gets material 7, which costs nothing
    // (not walkable); the nearest walkable triangle lies at x >= -2.
    for (COB_Triangle& t : map->mesh->elements[0].triangles)
        if (map->mesh->vertices[t.v[0]].x < -2.5f) t.material = 7;
    // The forbidden materials are bits in words: material 7 is 1 << 7 = 0x80 in the first word.
    NAV_Params().forbidden[0] = 1u << 7;
    const Vector3 a{-5.5f, 3.5f, 0.0f};
    std::vector<uint32_t> out;
    const int32_t n = NAV_TriShortPathToValid(*map, out, 100, Under(Mesh(), a.x, a.y), a);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(NAV_TriangleWalkable(Mesh(), out.front()));
    // The list is written from the end back, so entry 0 is the first walkable triangle and the
    // rest is the way out to it.
    for (size_t i = 1; i < out.size(); ++i) EXPECT_FALSE(NAV_TriangleWalkable(Mesh(), out[i]));
    EXPECT_EQ(NAV_TriShortPathToValid(*map, out, 100, COB_NoTriangle, a), 0) << "no start triangle";
}

TEST_F(TriangleNavTest, HideSearchWithoutThreatsAnswersNothingAndNeverJudges) {
    const Vector3 a{-4.5f, 0.2f, 0.0f};
    int calls = 0;
    std::vector<uint32_t> out{1};
    EXPECT_EQ(NAV_TriHidePosition(*map, out, 50, Under(Mesh(), a.x, a.y), a, {}, [&](NavCandidate&) { ++calls; }), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(TriangleNavTest, HideSearchKeepsTheLowestScoreAndCallsTheJudgeOnceMore) {
    const Vector3 a{-4.5f, 0.2f, 0.0f};
    const std::vector<Vector3> threats{{-5.5f, 0.0f, 0.5f}};
    std::vector<NavCandidate> seen;
    int finals = 0;
    NavCandidate final;
    // The judge gets a candidate by reference and answers by writing into it. ints[0] is 0 for a
    // candidate and 1 in the final call, ints[1] is the triangle, vectors[0] and vectors[1] are
    // the ends of the edge, and floats[0] takes the score.
    auto judge = [&](NavCandidate& c) {
        // The final call repeats the winner, so it must not be scored or recorded as one more
        // candidate.
        if (c.ints[0] == 1) {
            ++finals, final = c;
            return;
        }
        // Score: the candidate edge's distance to (3, 0), lower is better.
        const Vector3 m = (c.vectors[0] + c.vectors[1]) * 0.5f;
        c.floats[0] = std::hypot(m.x - 3.0f, m.y);
        seen.push_back(c);
    };
    std::vector<uint32_t> out;
    const int32_t n = NAV_TriHidePosition(*map, out, 400, Under(Mesh(), a.x, a.y), a, threats, judge);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(finals, 1);
    float best = seen[0].floats[0];
    int32_t bestTriangle = seen[0].ints[1];
    for (const NavCandidate& c : seen)
        if (c.floats[0] < best) best = c.floats[0], bestTriangle = c.ints[1];
    EXPECT_EQ(final.floats[0], best);
    ASSERT_GT(n, 0);
    EXPECT_EQ(int32_t(out.front()), bestTriangle);
    // Every candidate edge faces away from the threat.
    for (const NavCandidate& c : seen) {
        const Vector3 m = (c.vectors[0] + c.vectors[1]) * 0.5f;
        // From the threat at x = -5.5 an edge midpoint at x = 1 lies 6.5 along x; if vectors[2]
        // points along +x the product is 6.5, and pointing back toward the threat it would be
        // -6.5. The small allowance covers rounding.
        EXPECT_GE(mth::MTH_Dot(m - threats[0], c.vectors[2]), -1e-4f);
    }
}

TEST_F(TriangleNavTest, HideSearchStopsWhenTheJudgeAccepts) {
    const Vector3 a{-4.5f, 0.2f, 0.0f};
    int calls = 0;
    std::vector<uint32_t> out;
    NAV_TriHidePosition(*map, out, 400, Under(Mesh(), a.x, a.y), a, {{-5.5f, 0.0f, 0.5f}}, [&](NavCandidate& c) {
        ++calls;
        // Writing 1 accepts the candidate and ends the search. The final call arrives with 1
        // already set and is only counted.
        if (c.ints[0] == 0) c.ints[0] = 1;
    });
    EXPECT_EQ(calls, 2) << "the accepted candidate, then the final call";
}

TEST_F(TriangleNavTest, SpawnSearchOffersTrianglesByDistanceAndObeysTheJudge) {
    const uint32_t start = Under(Mesh(), -4.5f, 0.2f);
    const Vector3 origin = NAV_TriangleCentroid(Mesh(), start);
    std::vector<int32_t> offered;
    NAV_TriSpawnPosition(*map, start, {}, [&](NavCandidate& c) {
        offered.push_back(c.ints[1]);
        // The distance is fixed when first reached: centroid to centroid.
        const Vector3 g = NAV_TriangleCentroid(Mesh(), uint32_t(c.ints[1]));
        // This is the straight line from the start's centroid, not the length of the way walked,
        // so it does not depend on which neighbour led here.
        EXPECT_NEAR(c.floats[0], std::sqrt(mth::MTH_SqrNorm(g - origin)), 1e-4f);
        EXPECT_NEAR(c.vectors[0].x, g.x, 1e-5f);
        EXPECT_NEAR(c.vectors[4].z, 1.0f, 1e-5f);
    });
    ASSERT_EQ(offered.size(), size_t(Mesh().TriangleCount())) << "every triangle, once";
    EXPECT_EQ(uint32_t(offered[0]), start);
    // std::unique removes neighbouring repeats only, so the ids are sorted first; together with
    // the count this shows that no triangle is offered twice.
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(std::unique(offered.begin(), offered.end()), offered.end());
    int calls = 0;
    // The judge's answer goes into ints[0]: 0 goes on, 1 ends the search, 2 keeps the triangle's
    // neighbours from being added. With 2 for the start there is nothing left to offer.
    NAV_TriSpawnPosition(*map, start, {}, [&](NavCandidate& c) { c.ints[0] = ++calls == 5 ? 1 : 0; });
    EXPECT_EQ(calls, 5) << "1 stops";
    calls = 0;
    NAV_TriSpawnPosition(*map, start, {}, [&](NavCandidate& c) { ++calls, c.ints[0] = 2; });
    EXPECT_EQ(calls, 1) << "2 does not expand";
}

TEST_F(TriangleNavTest, FollowGroundRay) {
    struct Row {
        const char* what;
        Vector3 start, end;
        uint32_t options;
        int32_t result;
        Vector3 expected;
    };
    const Row rows[] = {
        {"ends on the ground", {-5.0f, -5.0f, 0.3f}, {-4.0f, 4.5f, 2.0f}, 0, 1, {-4.0f, 4.5f, 0.0f}},
        {"stops at the hole's border", {-5.0f, 0.1f, 0.3f}, {5.0f, 0.1f, 0.3f}, 0, 1, {-2.0f, 0.1f, 0.0f}},
        {"stops at the mesh's border", {4.0f, 4.0f, 0.3f}, {9.0f, 4.0f, 0.3f}, 0, 1, {6.0f, 4.0f, 0.0f}},
    };
    for (const Row& r : rows) {
        uint32_t tri = COB_NoTriangle, endTri = 0;
        // end is both the wanted and the reached point, so the row's value is copied. In the first
        // row it goes in at z = 2 and comes back on the ground at z = 0.
        Vector3 end = r.end;
        // The option is used up by one cast, so it is set before each.
        NAV_FollowGroundOptions() = r.options;
        EXPECT_EQ(NAV_FollowGroundRay(*map, r.start, tri, end, endTri), r.result) << r.what;
        EXPECT_NEAR(end.x, r.expected.x, 1e-3f) << r.what;
        EXPECT_NEAR(end.y, r.expected.y, 1e-3f) << r.what;
        EXPECT_NEAR(end.z, r.expected.z, 1e-3f) << r.what;
        EXPECT_NE(endTri, COB_NoTriangle) << r.what;
    }
    // A forbidden zone stops the walk where it is entered; the option goes
    // after every cast, one that finds no ground included.
    NavZone z;
    z.id = 5;
    z.forbidden = NAV_Params().zoneBit;
    map->zones.push_back(z);
    // Triangles from x = 3 on join the zone. The ray at y = 4.5 passes clear of the hole and
    // should end at x = 3, short of its goal at 5.5.
    for (COB_Triangle& t : map->mesh->elements[0].triangles)
        if (map->mesh->vertices[t.v[0]].x >= 3.0f) t.zone = 5;
    uint32_t tri = COB_NoTriangle, endTri = 0;
    Vector3 end{5.5f, 4.5f, 0.0f};
    NAV_FollowGroundOptions() = 1;
    EXPECT_EQ(NAV_FollowGroundRay(*map, {-5.0f, 4.5f, 0.3f}, tri, end, endTri), 1);
    EXPECT_NEAR(end.x, 3.0f, 1e-3f);
    EXPECT_EQ(NAV_FollowGroundOptions(), 0u);
    NAV_FollowGroundOptions() = 1;
    tri = COB_NoTriangle;
    end = {0, 0, 0};
    EXPECT_EQ(NAV_FollowGroundRay(*map, {50.0f, 50.0f, 1.0f}, tri, end, endTri), 1) << "no ground under the start";
    EXPECT_EQ(tri, COB_NoTriangle);
    EXPECT_EQ(NAV_FollowGroundOptions(), 0u);
}

// Dijkstra over the routing records, toward d: what every next step must
// bring down by exactly its edge's cost.
std::vector<uint64_t> Toward(const NavRoutingData& r, uint32_t d) {
    std::vector<uint64_t> dist(r.Count(), UINT64_MAX);
    using E = std::pair<uint64_t, uint32_t>;
    std::priority_queue<E, std::vector<E>, std::greater<E>> q;
    dist[d] = 0;
    q.push({0, d});
    while (!q.empty()) {
        auto [c, u] = q.top();
        q.pop();
        if (c != dist[u]) continue;
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t v = r.RecordOf(u).neighbours[e];
            // The search runs backwards, so the step is really from v into u and costs what u's
            // record holds for that edge.
            if (v != 0xFFFFFFFFu && c + r.RecordOf(u).costs[e] < dist[v]) dist[v] = c + r.RecordOf(u).costs[e], q.push({dist[v], v});
        }
    }
    return dist;
}

TEST_F(TriangleNavTest, RoutingNextStepsFollowTheShortestRoutes) {
    auto routing = NavRoutingData::Build(Mesh());
    ASSERT_TRUE(routing);
    // Global turns a triangle id into a running number from 0 to Count() - 1, and IdOf turns it
    // back. NextStep speaks in ids, the records and dist in running numbers.
    const uint32_t d = Under(Mesh(), 4.5f, 0.5f), gd = routing->Global(d);
    for (uint32_t g = 0; g < routing->Count(); ++g)
        for (uint32_t e = 0; e < 3; ++e) {
            // codes holds two bits per edge: 0 to 2 name the neighbour's edge that leads back, 3
            // marks a border. For codes 0b110100 edge 0 gives 0, edge 1 gives 1 and edge 2 gives
            // 3.
            const uint32_t code = (routing->RecordOf(g).codes >> (e * 2)) & 3u;
            EXPECT_EQ(code == 3, NAV_NeighbourAcross(Mesh(), routing->IdOf(g), e) == COB_NoTriangle) << g << " " << e;
        }
    int32_t edge = -1;
    EXPECT_EQ(routing->NextStep(routing->IdOf(0), d, &edge), -1) << "not ready before its job has run";
    routing->Join();
    const std::vector<uint64_t> dist = Toward(*routing, gd);
    for (uint32_t g = 0; g < routing->Count(); ++g) {
        if (g == gd) continue;
        edge = -1;
        const int32_t next = routing->NextStep(routing->IdOf(g), d, &edge);
        ASSERT_GE(next, 0) << g;
        ASSERT_GE(edge, 0);
        EXPECT_EQ(uint32_t(next), NAV_NeighbourAcross(Mesh(), routing->IdOf(g), uint32_t(edge)));
        const uint32_t gn = routing->Global(uint32_t(next));
        // The sums are compared exactly: if dist[gn] is 40 and entering gn over that edge costs 5,
        // dist[g] must be 45.
        EXPECT_EQ(dist[g], dist[gn] + routing->RecordOf(gn).costs[(routing->RecordOf(g).codes >> (edge * 2)) & 3u]) << g;
    }
    EXPECT_EQ(routing->NextStep(d, d, &edge), -1) << "at the destination";
    EXPECT_EQ(routing->NextStep(0xFFFFFF00u, d, &edge), -1) << "an id naming no triangle";
}

TEST_F(TriangleNavTest, RoutingGivesSlotsASecondChance) {
    auto routing = NavRoutingData::Build(Mesh());
    std::vector<uint32_t> dest;
    for (uint32_t g = 0; g < 34; ++g) dest.push_back(routing->IdOf(g * 3));
    const uint32_t from = routing->IdOf(routing->Count() - 1);
    int32_t edge;
    // Fills the 32 slots in order, dest[i] in slot i; the tables are ready after Join.
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(routing->NextStep(from, dest[i], &edge), -1);
    routing->Join();
    EXPECT_EQ(routing->NextStep(from, dest[32], &edge), -1) << "all 32 slots hold a table: none is in use";
    routing->Join();
    EXPECT_EQ(routing->NextStep(from, dest[0], &edge), -1) << "slot 0 went to the 33rd destination";
    routing->Join();
    EXPECT_GE(routing->NextStep(from, dest[0], &edge), 0);
    // Now slot 1 holds dest[0]'s table after dest[1] lost it; asking dest[2]
    // marks its slot used, so the next newcomer passes it by.
    EXPECT_GE(routing->NextStep(from, dest[2], &edge), 0);
    // Slots 0 and 1 have been given away, so the search for a slot comes to 2, finds it marked and
    // takes 3, which held dest[3].
    EXPECT_EQ(routing->NextStep(from, dest[33], &edge), -1);
    routing->Join();
    EXPECT_GE(routing->NextStep(from, dest[2], &edge), 0) << "recently used: kept";
    EXPECT_EQ(routing->NextStep(from, dest[3], &edge), -1) << "the slot after it was taken";
}

TEST(TriangleNavLargeTest, RoutingCountsPast65535Triangles) {
    auto map = NavigationMap(Ground(127, {}));
    SetUpParams();
    // More triangles than 16 bits can number, so a count or index cut to 16 bits would wrap: 65536
    // would become 0.
    ASSERT_GT(map->mesh->TriangleCount(), 65535u);
    NAV_ComputeRouting(*map);
    ASSERT_TRUE(map->routing);
    EXPECT_EQ(map->routing->Count(), map->mesh->TriangleCount());
    const uint32_t last = map->routing->IdOf(map->routing->Count() - 1), first = map->routing->IdOf(0);
    int32_t edge;
    EXPECT_EQ(NAV_RoutingNextStep(*map, first, last, &edge), -1);
    map->routing->Join();
    // Following the steps from the first cell reaches the last one.
    uint32_t at = first, steps = 0;
    // The bound of 2000 steps ends the loop if the answers ever led in a circle.
    while (at != last && steps < 2000) {
        const int32_t next = NAV_RoutingNextStep(*map, at, last, &edge);
        ASSERT_GE(next, 0) << steps;
        at = uint32_t(next), ++steps;
    }
    EXPECT_EQ(at, last);
    EXPECT_GT(steps, 254u);
}

}  // namespace
