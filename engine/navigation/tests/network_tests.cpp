// Waypoint networks: the ".net" body from hand-made bytes, the graph's
// edits, zone boxes, and the path search against a plain Dijkstra.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <queue>
#include <random>

#include "core/Random.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "navigation/Network.h"
#include "testing/BigFileBuilder.h"
#include "world/Group.h"
#include "world/Object.h"

using qeltest::Bytes;
using qeltest::ResourceBuilder;

namespace {

struct NetRead {
    std::unique_ptr<NET> net;
    bool ok;
    uint32_t left;
};
NetRead ReadNet(uint16_t version, const Bytes& bytes, bool big) {
    NetRead r{std::make_unique<NET>(), false, 0};
    // The version has to be in place before the body is read, since the bytes carry no version of
    // their own and the last fields depend on it.
    r.net->version = version;
    MemoryStream s(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&s, big);
    r.ok = NET_ReadBody(r.net.get(), reader, 0x55);
    r.left = reader.Remaining();
    return r;
}

// Builds three nodes, each a key, a link count and a target and capacity per link, then the merge
// id and the version's tail. That is 15 words, 60 bytes, for version 0, 64 for version 1 and 68
// for version 2. A badTarget of 0 means the regular target 2, so 0 itself cannot be asked for.
Bytes NetBody(uint16_t version, bool big, uint32_t badTarget = 0) {
    ResourceBuilder b(big);
    b.U32(3);
    b.U32(0x02000001).U32(2).U32(1).U32(0x10).U32(badTarget ? badTarget : 2).U32(0x20);
    b.U32(0x02000002).U32(1).U32(2).U32(0x30);
    b.U32(0x02000003).U32(0);
    b.U32(7).U32(0xAAAA);
    if (version >= 1) b.U32(0xC0);
    if (version >= 2) b.U32(0xBBBB);
    return b.Payload();
}

TEST(NetworkReader, VersionsAndByteOrders) {
    for (uint16_t version : {0, 1, 2})
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << version << (big ? " BE" : " LE"));
            NetRead r = ReadNet(version, NetBody(version, big), big);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.left, 0u);
            ASSERT_EQ(r.net->nodes.size(), 3u);
            EXPECT_EQ(r.net->nodes[0].key, 0x02000001u);
            ASSERT_EQ(r.net->nodes[0].links.size(), 2u);
            EXPECT_EQ(r.net->nodes[0].links[1].target, 2);
            EXPECT_EQ(r.net->nodes[0].links[1].initialCapacity, 0x20u);
            EXPECT_EQ(r.net->mergeId, 7);
            EXPECT_EQ(r.net->initialCustomBits, version >= 1 ? 0xC0u : 0u);
        }
}

TEST(NetworkReader, DamagedBodiesFail) {
    struct Row {
        const char* what;
        Bytes bytes;
    };
    Bytes cut = NetBody(2, false);
    // Two bytes less leave half of the last word, after the nodes have been read in full. The read
    // must still fail and hand back no nodes.
    cut.resize(cut.size() - 2);
    Bytes claim = NetBody(2, false);
    // The little-endian count 03 00 00 00 becomes FF FF FF 00, which claims 16777215 nodes in a
    // body of 68 bytes.
    claim[0] = 0xFF, claim[1] = 0xFF, claim[2] = 0xFF;
    const Row rows[] = {{"link to node 9 of 3", NetBody(2, false, 9)}, {"cut short", cut}, {"node count", claim}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        NetRead r = ReadNet(2, row.bytes, false);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.net->nodes.empty());
    }
}

// World objects at given positions, destroyed with the fixture.
class NetworkTest : public testing::Test {
protected:
    OBJ* Object(float x, float y, float z = 0) {
        OBJ* o = OBJ_Create();
        EXPECT_EQ(OBJ_InitEmpty(o, 0), 1u);
        OBJ_SetPosition(o, {x, y, z}, true, false);
        objects.push_back(o);
        return o;
    }
    // The search parameters are reached through NET_Params() and not held in net, so a test that
    // sets them and stops early would otherwise change the next one. The member net goes after
    // this, with the fixture, when the objects are already destroyed.
    void TearDown() override {
        for (OBJ* o : objects) OBJ_Destroy(o, false, false);
        NET_ResetSearchParams();
    }
    std::vector<OBJ*> objects;
    NET net;
};

TEST_F(NetworkTest, PathCostsMatchAPlainDijkstra) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 100);
    constexpr int kNodes = 60;
    std::vector<OBJ*> o;
    for (int i = 0; i < kNodes; ++i) o.push_back(Object(u(rng), u(rng)));
    // Links run one way and are drawn at random, so self links, repeats and unreachable pairs can
    // occur. AddLink numbers an object at its first mention, as source or target, so node i is in
    // general not o[i]; from here on the test speaks in node numbers.
    for (int i = 0; i < kNodes; ++i)
        for (int k = 0; k < 4; ++k) net.AddLink(o[size_t(i)], o[size_t(rng() % kNodes)], 0);
    for (int i = 0; i < kNodes; ++i) net.nodes[size_t(i)].pound = float(i % 3);
    // The reference: Dijkstra over the same links and costs.
    auto reference = [&](int32_t s, int32_t g) {
        std::vector<float> d(net.nodes.size(), INFINITY);
        std::priority_queue<std::pair<float, int32_t>, std::vector<std::pair<float, int32_t>>, std::greater<>> q;
        d[size_t(s)] = 0;
        q.push({0, s});
        while (!q.empty()) {
            auto [c, v] = q.top();
            q.pop();
            if (c > d[size_t(v)]) continue;
            for (const NET_Link& l : net.nodes[size_t(v)].links) {
                // A link costs its length plus the pound of the node it leaves: from node 1, whose
                // pound is 1, a link of length 10 costs 11. The goal's pound is thus not in the
                // sum.
                const float w = MTH_Norm(NET_ObjectPosition(net.nodes[size_t(l.target)].object) -
                                         NET_ObjectPosition(net.nodes[size_t(v)].object)) +
                                net.nodes[size_t(v)].pound;
                if (c + w < d[size_t(l.target)]) d[size_t(l.target)] = c + w, q.push({c + w, l.target});
            }
        }
        return d[size_t(g)];
    };
    int found = 0;
    for (int t = 0; t < 40; ++t) {
        const int32_t s = int32_t(rng() % kNodes), g = int32_t(rng() % kNodes);
        std::vector<int32_t> path(kNodes);
        // The path comes back goal first. When s and g are the same node the reference is 0 and
        // the search must still name that node.
        const int32_t n = NET_FindPath(net, path.data(), kNodes, s, g, true);
        const float ref = reference(s, g);
        if (std::isinf(ref)) {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_GT(n, 0);
        ++found;
        EXPECT_EQ(path[0], g);
        EXPECT_EQ(path[size_t(n - 1)], s);
        EXPECT_NEAR(NET_Params().lastDistance, ref, 1e-2f) << "the stop node's own cost";
    }
    EXPECT_GT(found, 10);
}

TEST_F(NetworkTest, SearchEdgeCases) {
    OBJ* a = Object(0, 0);
    OBJ* b = Object(10, 0);
    OBJ* c = Object(20, 0);
    net.AddLink(a, b, 0x1);
    net.AddLink(b, c, 0x2);
    // AddLink works from objects, so the link out of the objectless node 3 is written by hand; it
    // gives the search a way on if the missing object did not stop it.
    const int32_t none = net.AddNode(nullptr);
    net.nodes[size_t(none)].links.push_back({});
    net.nodes[size_t(none)].links.back().target = 0;
    int32_t path[8];
    NET_Params().lastDistance = 5.0f;
    EXPECT_EQ(NET_FindPath(net, path, 8, 0, none, false), 0) << "goal without an object";
    EXPECT_EQ(NET_Params().lastDistance, 5.0f) << "and the distance stays";
    EXPECT_EQ(NET_FindPath(net, path, 8, none, 2, false), 0) << "start without an object";
    EXPECT_EQ(NET_FindPath(net, path, 2, 0, 2, false), 2) << "the maximum keeps the nodes nearest the stop";
    EXPECT_EQ(path[0], 2);
    EXPECT_EQ(path[1], 1);
    NET_SetSearchParam(1, 0x2);  // forbid capacity 2
    EXPECT_EQ(NET_FindPath(net, path, 8, 0, 2, false), 0);
    NET_ResetSearchParams();
    // Any node bits, stop at the first that passes: the start itself.
    NET_SetSearchParam(2, -1);
    NET_SetSearchParam(4, 1);
    EXPECT_EQ(NET_FindPath(net, path, 8, 0, 2, false), 1);
    EXPECT_EQ(path[0], 0);
}

TEST_F(NetworkTest, NextNodeChoices) {
    OBJ* centre = Object(0, 0);
    std::vector<OBJ*> ring;
    for (int i = 0; i < 150; ++i) {
        // 150 steps of 0.0419 make 6.285, a hair over a full turn, so the ring closes without two
        // points falling together: the last angle is 149 * 0.0419 = 6.243.
        const float a = float(i) * 0.0419f;
        ring.push_back(Object(std::cos(a), std::sin(a)));
        net.AddLink(centre, ring.back(), 0);
    }
    EXPECT_EQ(NET_AcceptedLinks(net, 0).size(), 100u) << "at most 100 gathered";
    EXPECT_EQ(NET_AcceptedLinks(net, 0, SIZE_MAX).size(), 150u);
    // NET_NextRandom draws once from the shared seed.
    ENG_RandomSeed = 42;
    // 42 * 3877 + 29573 = 192407, and the low 17 bits of that are 61335. Taken modulo the 100
    // gathered links it picks index 35. The seed then holds 61335 and not 35, which the check on
    // it below covers.
    const uint32_t next = (42u * 3877u + 29573u) & 0x1FFFFu;
    EXPECT_EQ(NET_NextRandom(net, 0), NET_AcceptedLinks(net, 0)[next % 100]->target);
    EXPECT_EQ(ENG_RandomSeed, next);
    // Straight along +y: the ring point nearest the angle pi / 2.
    const int32_t sight = NET_NextSight(net, 0, {0, 5, 0});
    const mth::Vector3 p = NET_ObjectPosition(net.nodes[size_t(sight)].object);
    // Ring point 37 has the angle 1.5503, 0.0205 short of pi / 2, so its y is about 0.9998.
    EXPECT_GT(p.y, 0.99f);
    EXPECT_EQ(NET_NextSight(net, 5, {0, 1, 0}), -1) << "a ring node has no links";
}

// The nodes start as a 0, b 1, c 2, d 3. Removing the link with pruning drops a and b, so c
// becomes 0 and d becomes 1, and c's link target has to follow from 3 to 1; left alone it would
// point past a list of two.
TEST_F(NetworkTest, PruningRenumbersLaterNodesAndTargets) {
    OBJ* a = Object(0, 0);
    OBJ* b = Object(1, 0);
    OBJ* c = Object(2, 0);
    OBJ* d = Object(3, 0);
    net.AddLink(a, b, 0);
    net.AddLink(c, d, 0);
    net.RemoveLink(a, b, true);
    ASSERT_EQ(net.nodes.size(), 2u);
    EXPECT_EQ(net.ObjectNode(c), 0);
    EXPECT_EQ(net.ObjectNode(d), 1);
    EXPECT_EQ(net.nodes[0].links[0].target, 1);
    EXPECT_EQ(net.ObjectNode(a), -1);
}

// Each box reaches 1 to every side of its object, so at (2, 0, 0) the two meet in the plane x = 1
// and share an area. At (2, 2, 0) the common part is a line and at (2, 2, 2) a point, which give
// no link.
TEST_F(NetworkTest, ZoneBoxesLinkOnFacesNotOnEdges) {
    struct Row {
        const char* what;
        mth::Vector3 at;
        bool linked;
    };
    const Row rows[] = {
        {"sharing a face", {2, 0, 0}, true},
        {"sharing an edge", {2, 2, 0}, false},
        {"sharing a corner", {2, 2, 2}, false},
        {"apart", {3, 0, 0}, false},
        {"overlapping", {1, 0.5f, 0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A graph of its own for each row: in the fixture's net the boxes of earlier rows would
        // still be there to link with.
        NET n;
        OBJ* z1 = Object(0, 0);
        OBJ* z2 = Object(row.at.x, row.at.y, row.at.z);
        n.AddBoxNode(z1, {-1, -1, -1}, {1, 1, 1});
        n.AddBoxNode(z2, {-1, -1, -1}, {1, 1, 1});
        EXPECT_EQ(n.nodes[1].links.size(), row.linked ? 1u : 0u);
        if (row.linked) {
            EXPECT_EQ(n.nodes[1].links[0].flags, 1u);
        }
        n.AddBoxNode(z2, {-1, -1, -1}, {1, 1, 1});
        EXPECT_EQ(n.nodes.size(), 2u) << "a zone added twice keeps one node";
        EXPECT_EQ(n.nodes[0].links.size(), row.linked ? 1u : 0u) << "and one set of links";
    }
}

// A component that answers a world box, as a visual does (already placed
// in the world) or a group (about its owner).
class WorldBoxStandIn : public MDF {
public:
    WorldBoxStandIn(uint16_t type, mth::Vector3 lo, mth::Vector3 hi) : lo(lo), hi(hi) { typeKey = type; }
    bool GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) override {
        if (!destination || flag != 0) return false;
        destination->SetBox(mth::Box::FromMinMax(lo, hi));
        return true;
    }
    mth::Vector3 lo, hi;
};

// Away from the origin the box of a node lies where its object is: moved
// by the object's position once more, a bare object's fall-back box and a
// visual's box lay at twice their place.
TEST_F(NetworkTest, ANodesBoxStandsWhereItsObjectsComponentsPutTheirs) {
    constexpr uint16_t kVisualType = 3;
    OBJ* bare = Object(30, 0);
    OBJ* visual = Object(40, 0);
    OBJ* group = Object(50, 0);
    // The visual's box is given in world terms, 39 to 41 about x = 40. The group's is relative to
    // its owner and stands at 49 to 51 once moved to x = 50.
    WorldBoxStandIn drawn(kVisualType, {39, -1, -1}, {41, 1, 1}), members(GRP_TypeKey, {-1, -1, -1}, {1, 1, 1});
    visual->components.push_back(&drawn);
    group->components.push_back(&members);
    for (OBJ* o : {bare, visual, group}) net.AddNode(o);
    // The far probes catch a box moved twice: 40 added to 39 and 41 gives 79 to 81, which would
    // hold the probe at 80.5. Node numbers follow the order of AddNode above, and -1 means that no
    // box holds the point.
    struct Probe {
        const char* what;
        mth::Vector3 p;
        int32_t node;
    } probes[] = {
        {"by the bare object", {30.05f, 0, 0}, 0},
        {"twice the bare object's place", {60, 0, 0}, -1},
        {"inside the visual's box", {40.5f, 0.5f, 0}, 1},
        {"twice the visual's place", {80.5f, 0, 0}, -1},
        {"inside the group's box about its owner", {50.5f, 0.5f, 0}, 2},
        {"the gap between visual and group", {45, 0, 0}, -1},
    };
    for (const Probe& p : probes) EXPECT_EQ(net.NodeByBox(p.p), p.node) << p.what;
    visual->components.clear();
    group->components.clear();
}

TEST_F(NetworkTest, MergingAddsTheLinksByObjectsAndJoinsNodesStandingTogether) {
    OBJ* a = Object(0, 0);
    OBJ* b = Object(5, 0);
    OBJ* c = Object(10, 0);
    OBJ* near = Object(10.05f, 0);  // within 0.1 of c
    OBJ* far = Object(10.2f, 0);
    NET other;
    other.AddLink(b, c, 0x4);
    other.AddNode(near);
    other.AddNode(far);
    net.AddLink(a, b, 0x11);
    net.AddLink(b, c, 0x22);
    net.nodes[size_t(net.ObjectNode(b))].links[0].flags = 0x8;
    net.AddNode(nullptr);  // unresolved: nothing to join on
    net.nodes[0].links.push_back({});
    net.nodes[0].links.back().target = 3;
    // The second round merges the same graph again and has to leave the counts, links and values
    // as they are.
    for (int round = 0; round < 2; ++round) {
        net.MergeInto(other);
        SCOPED_TRACE(round);
        ASSERT_EQ(other.nodes.size(), 5u) << "a joins; no node for the unresolved one";
        const NET_Link* ab = other.GetLink(other.ObjectNode(a), other.ObjectNode(b));
        ASSERT_NE(ab, nullptr);
        EXPECT_EQ(ab->capacity, 0x11u);
        const NET_Link* bc = other.GetLink(other.ObjectNode(b), other.ObjectNode(c));
        ASSERT_NE(bc, nullptr);
        EXPECT_EQ(bc->capacity, 0x22u) << "the existing link takes the merged one's capacity";
        EXPECT_EQ(bc->flags, 0x8u);
        EXPECT_EQ(other.nodes[size_t(other.ObjectNode(b))].links.size(), 1u) << "no second link";
        const NET_Link* cn = other.GetLink(other.ObjectNode(c), other.ObjectNode(near));
        const NET_Link* nc = other.GetLink(other.ObjectNode(near), other.ObjectNode(c));
        ASSERT_NE(cn, nullptr);
        ASSERT_NE(nc, nullptr);
        EXPECT_EQ(cn->flags, 1u);
        EXPECT_EQ(nc->flags, 1u);
        EXPECT_EQ(other.GetLink(other.ObjectNode(c), other.ObjectNode(far)), nullptr) << "0.2 apart stays apart";
        // c's one link goes to near; a join repeated in the second round would make it two.
        EXPECT_EQ(other.nodes[size_t(other.ObjectNode(c))].links.size(), 1u);
    }
    // A merge id of 0 merges nothing; the world's emptying pass frees the graph.
    net.mergeId = 0;
    net.MergeNetworks(true);
    EXPECT_FALSE(net.nodes.empty());
    net.mergeId = 3;
    net.MergeNetworks(true);
    EXPECT_TRUE(net.nodes.empty());
    // The lookup from object to node has to empty with the nodes, or it would give out an index
    // into an empty list.
    EXPECT_EQ(net.ObjectNode(a), -1);
}

}  // namespace
