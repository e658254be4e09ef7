// Event zones: shapes, the point and pair tests at their bounds, set
// membership, and the overlap queries against brute force over 500 zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <random>
#include <set>
#include <vector>

#include "modifiers/physics/EventZone.h"
#include "navigation/Network.h"
#include "world/World.h"
#include "modifiers/physics/SortPrune.h"
#include "world/ObjectFilter.h"
#include "world/tests/object_test_support.h"

using mth::Vector3;

namespace {

// The boxes grown (or shrunk) by a margin meet: the sets compare keys of
// 0.01 with a tolerance of one, so boxes within 0.03 of touching may go
// either way.
bool Meet(mth::Box a, mth::Box b, float margin) {
    const Vector3 m{margin, margin, margin};
    a.minimum = a.minimum - m;
    a.maximum = a.maximum + m;
    return mth::BOX_Overlap(a, b);
}
template <typename T>
::testing::AssertionResult Between(const std::set<T>& must, const std::set<T>& got, const std::set<T>& may) {
    if (std::includes(got.begin(), got.end(), must.begin(), must.end()) &&
        std::includes(may.begin(), may.end(), got.begin(), got.end()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.size() << " found, " << must.size() << " must be, " << may.size()
                                         << " may be";
}

class Zones : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        SNP_CreateSets();
    }
    void TearDown() override {
        for (OBJ* o : made) OBJ_Destroy(o, false, true);
        made.clear();
        ObjectTest::TearDown();
        SNP_ShutDown();
    }
    ZDE* Zone(Vector3 at, uint8_t kind, Vector3 size, const mth::Matrix4& rows = mth::Matrix4::Identity()) {
        OBJ* o = Make(at);
        o->control |= OBJ_C_ApplyActive;
        mth::Transform t = At(at);
        t.rotation = t.scaled = rows;
        OBJ_SetMatrix(o, t, true, true);
        ZDE prototype;
        auto* z = static_cast<ZDE*>(prototype.NewInstance(o, nullptr));
        z->kind = kind;
        z->SetSize(size);
        EXPECT_TRUE(OBJ_AddComponent(o, z));
        EXPECT_EQ(z->RefreshSnPMembership(), 1u);
        z->RefreshSnPBox();
        return z;
    }
    // The world of a test's networks made current, and the old one put
    // back however the test ends: the zones leave their networks in the
    // teardown, through the current world.
    struct Current {
        EngineKernel* kernel;
        World* was;
        World world;
        Current(EngineKernel* k, std::initializer_list<MDF*> networks) : kernel(k), was(k->currentWorld) {
            world.components = networks;
            kernel->currentWorld = &world;
        }
        ~Current() {
            kernel->currentWorld = was;
            world.components.clear();
        }
    };
    static mth::Matrix4 TurnZ(float a) {
        mth::Matrix4 m = mth::Matrix4::Identity();
        m.SetRow(0, {std::cos(a), std::sin(a), 0});
        m.SetRow(1, {-std::sin(a), std::cos(a), 0});
        return m;
    }
};

TEST_F(Zones, ANewZoneIsATwoUnitBoxThatIgnoresScale) {
    ZDE z;
    EXPECT_EQ(z.kind, ZDE_KIND_BOX);
    EXPECT_EQ(z.zoneFlags, ZDE_FLAG_NOSCALE);
    EXPECT_FLOAT_EQ(z.GetSize(), 2.0f);
    z.shape.centre = {1, 0, 0};
    z.SetSize({4, 2, 2});
    EXPECT_FLOAT_EQ(z.shape.centre.x + z.shape.minimum.x, -1.0f);
    EXPECT_FLOAT_EQ(z.shape.centre.x + z.shape.maximum.x, 3.0f);
}

TEST_F(Zones, PointTestsAtTheirBounds) {
    struct Row {
        uint8_t kind;
        Vector3 point;
        bool inside;
    } rows[] = {
        {ZDE_KIND_SPHERE, {11, 0, 0}, false},  // exactly at the radius: outside
        {ZDE_KIND_SPHERE, {10.99f, 0, 0}, true},
        {ZDE_KIND_AXISBOX, {11, 1, -1}, true},  // on the faces: inside
        {ZDE_KIND_AXISBOX, {11.01f, 0, 0}, false},
        {ZDE_KIND_BOX, {10, 1, 0}, true},
        {ZDE_KIND_BOX, {10.8f, 0.8f, 0}, false},  // inside the axis box, outside the turned one
        {7, {-100, 50, 3}, true},                // no shape contains everything
    };
    for (const Row& r : rows) {
        ZDE* z = Zone({10, 0, 0}, r.kind == 7 ? uint8_t(ZDE_KIND_BOX) : r.kind, {2, 2, 2}, r.kind == ZDE_KIND_BOX ? TurnZ(0.785398f) : mth::Matrix4::Identity());
        if (r.kind == ZDE_KIND_SPHERE) z->SetSize({1, 0, 0});
        if (r.kind == 7) z->kind = 7;
        EXPECT_EQ(z->ContainsPoint(r.point), r.inside) << "kind " << int(r.kind) << " at " << r.point.x;
        z->zoneFlags |= ZDE_FLAG_OFF;
        EXPECT_FALSE(z->ContainsPoint(r.point)) << "a switched-off zone holds nothing";
    }
}

TEST_F(Zones, PairTests) {
    ZDE* a = Zone({0, 0, 0}, ZDE_KIND_SPHERE, {1, 0, 0});
    ZDE* b = Zone({2, 0, 0}, ZDE_KIND_SPHERE, {1, 0, 0});
    EXPECT_FALSE(a->Overlaps(*b, false)) << "touching spheres";
    ZDE* c = Zone({2, 0, 0}, ZDE_KIND_AXISBOX, {2, 2, 2});
    ZDE* d = Zone({4, 0, 0}, ZDE_KIND_AXISBOX, {2, 2, 2});
    EXPECT_TRUE(c->Overlaps(*d, false)) << "axis boxes sharing a face";
    ZDE* corner = Zone({1.8f, 1.8f, 1.8f}, ZDE_KIND_SPHERE, {1, 0, 0});
    ZDE* box = Zone({0, 0, 0}, ZDE_KIND_AXISBOX, {2, 2, 2});
    EXPECT_TRUE(corner->Overlaps(*box, false)) << "the grown-box test takes a sphere near the corner";
    EXPECT_TRUE(box->Overlaps(*corner, false)) << "in either order";
    // A box turned by 45 degrees about z beside a plain one.
    ZDE* e = Zone({20, 0, 0}, ZDE_KIND_BOX, {2, 2, 2}, TurnZ(0.785398f));
    ZDE* f = Zone({22.5f, 0, 0}, ZDE_KIND_BOX, {2, 2, 2});  // the turned corner reaches 21.414
    EXPECT_FALSE(e->Overlaps(*f, true));
    ZDE* g = Zone({22.2f, 0, 0}, ZDE_KIND_BOX, {2, 2, 2});
    EXPECT_TRUE(e->Overlaps(*g, false));
    EXPECT_TRUE(e->Overlaps(*g, true));
    g->flags &= ~uint32_t(MDF_ApplyActive);
    EXPECT_FALSE(e->Overlaps(*g, false)) << "the pair test needs both apply states";
    (void)a;
}

TEST_F(Zones, SetChangesParkAndRejoin) {
    ZDE* z = Zone({0, 0, 0}, ZDE_KIND_BOX, {2, 2, 2});
    SNP_Element* first = z->element;
    ASSERT_NE(first, nullptr);
    z->SetSnP(1);
    EXPECT_EQ(z->element, first) << "the same set changes nothing";
    z->SetSnP(4);
    EXPECT_EQ(z->snpIndex, 1) << "no set 4";
    z->SetSnP(0);
    EXPECT_EQ(z->element, nullptr);
    EXPECT_TRUE(first->state & SNP_StateParked);
    z->SetSnP(2);
    ASSERT_NE(z->element, nullptr);
    EXPECT_EQ(z->snpIndex, 2);
    mth::Box world;
    ASSERT_TRUE(z->GetWorldBox(world));
    EXPECT_FLOAT_EQ(world.maximum.x, 1.01f) << "the set's box is 0.01 larger";
}

// 500 zones of every kind: the queries from the overlap lists give what a
// test of every pair whose set boxes meet gives (the sphere-against-box
// test takes a little more than the boxes near a turned corner, which no
// query sees: candidates come from the sets).
TEST_F(Zones, QueriesMatchAllPairsOverFiveHundredZones) {
    std::mt19937 rng(500);
    std::uniform_real_distribution<float> place(-30, 30), size(0.5f, 4.0f), turn(0, 3.14159f);
    std::vector<ZDE*> zones;
    for (int i = 0; i < 500; ++i) {
        const uint8_t kind = uint8_t(i % 3);
        zones.push_back(Zone({place(rng), place(rng), place(rng) * 0.2f}, kind, {size(rng), size(rng), size(rng)},
                             kind == ZDE_KIND_BOX ? TurnZ(turn(rng)) : mth::Matrix4::Identity()));
    }
    // A new swept element's first sort also covers its first box (-1..1)
    // at its previous place; the second sees the zones' own boxes only.
    SNP_SortAll(*SNP_GetSet(1));
    SNP_SortAll(*SNP_GetSet(1));
    int overlapping = 0;
    for (size_t i = 0; i < 50; ++i) {
        ZDE* q = zones[i * 10];
        for (bool precise : {false, true}) {
            std::vector<void*> found(600);
            const uint32_t n = q->CollectOverlapping(found.data(), uint32_t(found.size()), true, precise);
            std::set<void*> got(found.begin(), found.begin() + n), must, may;
            mth::Box qb;
            ASSERT_TRUE(q->GetWorldBox(qb));
            for (ZDE* other : zones) {
                mth::Box ob;
                ASSERT_TRUE(other->GetWorldBox(ob));
                if (other == q || !q->Overlaps(*other, precise)) continue;
                if (Meet(qb, ob, -0.03f)) must.insert(other);
                if (Meet(qb, ob, 0.03f)) may.insert(other);
            }
            EXPECT_TRUE(Between(must, got, may)) << "zone " << i * 10 << (precise ? " precise" : " plain");
            overlapping += int(n);
        }
        std::vector<OBJ*> inside(600);
        const uint32_t n = q->CollectOwnersInside(inside.data(), uint32_t(inside.size()));
        std::set<OBJ*> got(inside.begin(), inside.begin() + n), must, may;
        mth::Box qb;
        ASSERT_TRUE(q->GetWorldBox(qb));
        for (ZDE* other : zones) {
            OBJ* o = other->OwnerObject();
            mth::Box ob;
            ASSERT_TRUE(other->GetWorldBox(ob));
            if (o == q->OwnerObject() || !q->ContainsPoint(o->Current().position)) continue;
            if (Meet(qb, ob, -0.03f)) must.insert(o);
            if (Meet(qb, ob, 0.03f)) may.insert(o);
        }
        EXPECT_TRUE(Between(must, got, may)) << "zone " << i * 10;
    }
    EXPECT_GT(overlapping, 20);
    // A full array stops the query.
    ZDE* busy = zones[0];
    std::vector<void*> two(2);
    EXPECT_LE(busy->CollectOverlapping(two.data(), 2, true, false), 2u);
    EXPECT_EQ(busy->CollectOverlapping(nullptr, 5, true, false), 0u);
}

TEST_F(Zones, PointsOfAZone) {
    ZDE* z = Zone({1, 2, 3}, ZDE_KIND_AXISBOX, {2, 4, 6});
    Vector3 p;
    z->PointAt(p, 0, 0, 0);
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_FLOAT_EQ(p.y, 4.0f);
    EXPECT_FLOAT_EQ(p.z, 6.0f);
    z->PointAt(p, 1, 1, 1);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.z, 0.0f);
    ZDE* s = Zone({0, 0, 0}, ZDE_KIND_SPHERE, {2, 0, 0});
    s->PointAt(p, 0.25f, 0, 1);
    EXPECT_NEAR(p.x, 2.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
}

// Zones whose network id names a network of the current world become its
// nodes once the world has loaded, linked where their boxes touch, and
// leave it when they are unregistered.
TEST_F(Zones, ZonesBecomeNodesOfTheirNetwork) {
    NET net, other;
    net.mergeId = 7;
    other.mergeId = 8;
    const Current current(kernel, {&other, &net});
    ZDE* a = Zone({0, 0, 0}, ZDE_KIND_AXISBOX, {1, 1, 1});
    ZDE* b = Zone({0.8f, 0, 0}, ZDE_KIND_AXISBOX, {1, 1, 1});  // touches a
    ZDE* far = Zone({9, 0, 0}, ZDE_KIND_AXISBOX, {1, 1, 1});
    ZDE* none = Zone({0, 0, 0}, ZDE_KIND_AXISBOX, {1, 1, 1});
    for (ZDE* z : {a, b, far}) z->networkId = 7;
    for (ZDE* z : {a, b, far, none}) z->OnWorldStartPass2();
    ASSERT_EQ(net.nodes.size(), 3u) << "the zone without an id joins nothing";
    EXPECT_TRUE(other.nodes.empty()) << "another network id";
    const int32_t na = net.ObjectNode(a->OwnerObject()), nb = net.ObjectNode(b->OwnerObject()),
                  nf = net.ObjectNode(far->OwnerObject());
    ASSERT_GE(na, 0);
    EXPECT_NE(net.GetLink(na, nb), nullptr);
    EXPECT_NE(net.GetLink(nb, na), nullptr) << "linked both ways";
    EXPECT_EQ(net.GetLink(na, nf), nullptr) << "apart: no link";
    a->OnWorldStartPass2();
    EXPECT_EQ(net.nodes.size(), 3u) << "linked again: still one node";
    b->networkId = 7;
    b->UnlinkNetworks();
    EXPECT_LT(net.ObjectNode(b->OwnerObject()), 0);
    EXPECT_EQ(net.GetLink(na, nb), nullptr);
}

// The world builds a network's box tree when it starts, before its zones
// join, and a zone that leaves shifts the indices the tree's leaves hold.
TEST_F(Zones, ANetworksNodeByBoxSeesZonesThatJoinedOrLeftAfterItsTreeWasBuilt) {
    NET net;
    net.mergeId = 7;
    const Current current(kernel, {&net});
    net.BuildBoxTree();
    // Tall zones far apart: the tree splits into leaves of their own.
    const Vector3 at[3] = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}};
    ZDE* zones[3];
    for (int i = 0; i < 3; ++i) {
        zones[i] = Zone(at[i], ZDE_KIND_AXISBOX, {2, 2, 12});
        zones[i]->networkId = 7;
        zones[i]->OnWorldStartPass2();
    }
    const auto inside = [&](int i) { return at[i] + Vector3{0.5f, -0.5f, 4.0f}; };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(net.NodeByBox(inside(i)), net.ObjectNode(zones[i]->OwnerObject())) << "joined, zone " << i;
    // The first and last stay linked when the middle one leaves.
    net.AddLink(zones[0]->OwnerObject(), zones[2]->OwnerObject(), 1);
    net.BuildBoxTree();
    ASSERT_GT(net.leaves.size(), 1u);
    zones[1]->UnlinkNetworks();
    ASSERT_EQ(net.nodes.size(), 2u);
    EXPECT_EQ(net.NodeByBox(inside(0)), 0);
    EXPECT_EQ(net.NodeByBox(inside(1)), -1) << "gone";
    EXPECT_EQ(net.NodeByBox(inside(2)), 1) << "its index moved down";
    // An emptied network answers nothing.
    net.MergeNetworks(true);
    EXPECT_EQ(net.NodeByBox(inside(0)), -1);
}

// A zone that moves after the network's box tree was built is found where
// it now is, and no longer where it was.
TEST_F(Zones, ANetworksNodeByBoxFindsAMovedZoneWhereItNowIs) {
    struct Move {
        const char* what;
        Vector3 to;
    } moves[] = {
        {"into another leaf of the tree's box", {0, 20, 0}},
        {"out past the tree's box", {60, 60, 0}},
        {"a little, within its own leaf", {0.5f, 0, 0}},
    };
    const Vector3 at[3] = {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}};
    const Vector3 probe{-0.8f, 0.5f, 4.0f};  // inside where the first stood, outside where it moved by 0.5
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        NET net;
        net.mergeId = 7;
        const Current current(kernel, {&net});
        ZDE* zones[3];
        for (int i = 0; i < 3; ++i) {
            zones[i] = Zone(at[i], ZDE_KIND_AXISBOX, {2, 2, 12});
            zones[i]->networkId = 7;
            zones[i]->OnWorldStartPass2();
        }
        OBJ* moved = zones[0]->OwnerObject();
        ASSERT_EQ(net.NodeByBox(at[0] + probe), net.ObjectNode(moved)) << "the tree is built here";
        ASSERT_GT(net.leaves.size(), 1u);
        OBJ_SetMatrix(moved, At(m.to), true, true);
        EXPECT_EQ(net.NodeByBox(m.to + Vector3{0.5f, -0.5f, 4.0f}), net.ObjectNode(moved)) << "where it now is";
        EXPECT_EQ(net.NodeByBox(at[0] + probe), -1) << "where it was";
        EXPECT_EQ(net.NodeByBox(at[2] + probe), net.ObjectNode(zones[2]->OwnerObject())) << "the others stay";
        for (ZDE* z : zones) z->UnlinkNetworks();
        for (OBJ* o : made) OBJ_Destroy(o, false, true);
        made.clear();
    }
}

// A zone's world box stands where the zone is; the rule for other nodes
// (the object's bounds moved by its position) put it at twice its place.
TEST_F(Zones, ANetworksZoneNodeBoxLiesWhereItsZoneIs) {
    NET net;
    net.mergeId = 7;
    const Current current(kernel, {&net});
    ZDE* first = Zone({50, 20, 0}, ZDE_KIND_AXISBOX, {2, 2, 2});
    ZDE* second = Zone({60, 20, 0}, ZDE_KIND_AXISBOX, {2, 2, 2});
    // Turned a quarter about z: long along y in the world.
    ZDE* turned = Zone({70, 20, 0}, ZDE_KIND_BOX, {4, 1, 2}, TurnZ(float(M_PI / 2)));
    for (ZDE* z : {first, second, turned}) {
        z->networkId = 7;
        z->RefreshSnPBox();
        z->OnWorldStartPass2();
    }
    struct Probe {
        const char* what;
        Vector3 p;
        ZDE* found;  // null: no node
    } probes[] = {
        {"inside the first", {50.5f, 20.5f, -0.5f}, first},
        {"inside the second", {59.2f, 19.5f, 0.9f}, second},
        {"inside the turned zone, along its long side", {70.2f, 21.5f, 0}, turned},
        {"twice the first's position", {100, 40, 0}, nullptr},
        {"the gap between them", {55, 20, 0}, nullptr},
        {"above the first", {50, 20, 1.5f}, nullptr},
        {"beside the turned zone, where it would lie unturned", {71.5f, 20, 0}, nullptr},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(net.NodeByBox(p.p), p.found ? net.ObjectNode(p.found->OwnerObject()) : -1) << p.what;
}

}  // namespace
