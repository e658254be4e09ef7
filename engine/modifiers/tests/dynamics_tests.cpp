// The dynamics: the exact integration, the launch solvers, the contact
// response, and whole steps against collision maps in sort-and-prune set 0.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "modifiers/physics/Dynamics.h"
#include "modifiers/physics/SortPrune.h"
#include "navigation/CollisionMap.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryTree.h"
#include "world/tests/object_test_support.h"

using mth::Vector3;

namespace {

struct IntegrationRow {
    std::string name;
    DYN_Motion motion;
    float t;
    Vector3 speed, position;  // from rest at the origin unless the motion has a speed
};

DYN_Motion Motion(Vector3 g, Vector3 k, float mass, Vector3 v = {}, uint32_t flags = 0) {
    DYN_Motion m;
    m.gravity = g, m.friction = k, m.mass = mass, m.speed = v, m.flags = flags;
    return m;
}

std::vector<IntegrationRow> IntegrationRows() {
    const float e = std::exp(-2.0f * 0.5f / 4.0f);
    return {
        {"free fall for 0.1 s", Motion({0, 0, -9.81f}, {}, 1), 0.1f, {0, 0, -0.981f}, {0, 0, -0.04905f}},
        {"friction only: v exp(-kt/m)", Motion({}, {2, 2, 2}, 4, {1, -3, 2}), 0.5f, Vector3{1, -3, 2} * e,
         Vector3{1, -3, 2} * (4.0f / 2.0f * (1 - e))},
        {"terminal speed", Motion({0, 0, -10}, {0, 0, 5}, 1), 20.0f, {0, 0, -2}, {0, 0, -2 * 20.0f + 0.4f}},
        // Mass 0 with friction would divide by zero: it moves as mass 1.
        {"mass 0 counts as 1", Motion({}, {1, 0, 0}, 0, {1, 0, 0}), 1.0f, {std::exp(-1.0f), 0, 0},
         {1 - std::exp(-1.0f), 0, 0}},
        {"no forces", Motion({0, 0, -9.81f}, {}, 1, {1, 2, 3}, DYN_NoForces), 2.0f, {1, 2, 3}, {2, 4, 6}},
        {"keep the horizontal speed", Motion({5, 0, -10}, {}, 1, {1, 0, 0}, DYN_KeepHorizontal), 1.0f, {1, 0, -10},
         {3.5f, 0, -5}},
    };
}

class Integration : public ::testing::TestWithParam<IntegrationRow> {};

TEST_P(Integration, ExactPerAxis) {
    const IntegrationRow& r = GetParam();
    const Vector3 v = DYN_IntegrateSpeed(r.motion, nullptr, r.t);
    const Vector3 p = DYN_IntegratePosition(r.motion, nullptr, r.t, {}, r.motion.speed);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(v[k], r.speed[k], 1e-4f) << "speed " << k;
        EXPECT_NEAR(p[k], r.position[k], 1e-4f) << "position " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Integration, ::testing::ValuesIn(IntegrationRows()), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST(LaunchSolvers, FastestWithoutFrictionIsTheTextbookLaunch) {
    DYN_Motion m = Motion({0, 0, -10}, {}, 1);
    const Vector3 v = DYN_LaunchSpeedFastest(m, {0, 0, 0}, {10, 0, 0});
    EXPECT_NEAR(v.x, 7.0710678f, 1e-4f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
    EXPECT_NEAR(v.z, 7.0710678f, 1e-4f);
}

// Each launch speed, flown by the step's own law for the solver's flight
// time, reaches the target.
TEST(LaunchSolvers, LaunchedPathsReachTheirTargets) {
    struct Row {
        Vector3 friction, start, target;
        float height;
    };
    const Row rows[] = {
        {{0, 0, 0}, {0, 0, 0}, {10, 3, 2}, 4.0f},
        {{0.2f, 0.2f, 0.3f}, {1, 1, 0}, {-6, 4, 1}, 3.0f},
        {{0.5f, 0.0f, 0.4f}, {0, 0, 5}, {8, 0, 0}, 2.0f},
    };
    for (const Row& r : rows) {
        DYN_Motion m = Motion({0, 0, -9.81f}, r.friction, 2.0f);
        const Vector3 v = DYN_LaunchSpeedOverApex(m, r.start, r.target, r.height);
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.z));
        // The flight time from the horizontal axis (x never has zero speed here).
        m.speed = v;
        float best = 1e9f;
        for (float t = 0.01f; t < 20.0f; t += 0.001f) {
            const Vector3 p = DYN_IntegratePosition(m, nullptr, t, r.start, v);
            best = std::min(best, mth::MTH_Distance(p, r.target));
        }
        EXPECT_LT(best, 1e-2f) << "target (" << r.target.x << ", " << r.target.y << ", " << r.target.z << ")";
    }
}

TEST(LaunchSolvers, NoApexBelowTheStartOrUnderAnUpwardForceFallsBackToTheFastest) {
    for (Vector3 g : {Vector3{0, 0, -9.81f}, Vector3{0, 0, 9.81f}}) {
        for (Vector3 k : {Vector3{}, Vector3{0.3f, 0.3f, 0.3f}}) {
            DYN_Motion m = Motion(g, k, 1);
            const Vector3 v = DYN_LaunchSpeedOverApex(m, {0, 0, 0}, {5, 0, 1}, g.z < 0 ? -2.0f : 2.0f);
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            const Vector3 f = DYN_LaunchSpeedFastest(m, {0, 0, 0}, {5, 0, 1});
            EXPECT_EQ(v.x, f.x);
            EXPECT_EQ(v.z, f.z);
        }
    }
    EXPECT_EQ(DYN_LaunchSpeedFastest(Motion({}, {}, 1), {}, {1, 0, 0}).x, 0.0f) << "no vertical force: zero";
}

struct ContactRow {
    std::string name;
    Vector3 speed, normal;
    uint32_t flags;
    float minSpeed, timer;
    Vector3 expected;
};

class Contact : public ::testing::TestWithParam<ContactRow> {};

TEST_P(Contact, Response) {
    const ContactRow& r = GetParam();
    DYN_Dynamics d;
    d.motion.speed = r.speed;
    d.motion.minSpeed = r.minSpeed;
    d.motion.timeToStop = 1.0f;
    d.motion.stopTimer = r.timer;
    DYN_Report rep;
    rep.responseNormal = r.normal;
    rep.contactNormal = r.normal;
    rep.flags = r.flags;
    d.ApplyContact(rep);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.motion.speed[k], r.expected[k], 1e-5f) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Contact,
    ::testing::Values(ContactRow{"into the ground slides", {3, 0, -4}, {0, 0, 1}, DYN_ReportGround, 0, 0, {3, 0, 0}},
                      ContactRow{"into a wall stops across it", {3, 1, -4}, {-1, 0, 0}, DYN_ReportWall, 0, 0, {0, 1, -4}},
                      // Moving away: the normal part is not turned back into the surface.
                      ContactRow{"moving away", {2, 0, 3}, {0, 0, 1}, DYN_ReportGround, 0, 0, {2, 0, 0}},
                      // Slow on the ground: scaled by the time left to stop (the timer grows
                      // by the frame time, none here).
                      ContactRow{"friction model", {0.5f, 0, -1}, {0, 0, 1}, DYN_ReportGround, 5.0f, 0.75f,
                                 {0.125f, 0, 0}},
                      ContactRow{"friction model at its end", {0.5f, 0, -1}, {0, 0, 1}, DYN_ReportGround, 5.0f, 1.0f,
                                 {0, 0, 0}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// An off-centre shape meeting something sideways turns its owner about the
// vertical so that its offset points at the centre at contact.
TEST(DynamicsTurn, AnOffCentreShapeTurnsItsOwnerTowardsTheContact) {
    mth::Transform now, before;
    mth::MTH_TransformSetIdentity(now);
    mth::MTH_TransformSetIdentity(before);
    before.position = {-0.5f, 0, 0};
    DYN_Shape offCentre;
    offCentre.kind = DYN_Sphere;
    offCentre.centre = {1, 0, 0};
    const Vector3 contact{0.3f, 0.9f, 0};
    DYN_Report r;
    ASSERT_TRUE(DYN_TurnAbout(r, offCentre, now, before, contact, {1, 0, 0}, {}));
    EXPECT_TRUE(r.flags & DYN_ReportGround);
    // Moved along its displacement until the offset's length reaches the contact.
    const float L = (0.8f - std::sqrt(0.19f)) / 0.5f;
    EXPECT_NEAR(r.transform.position.x, -0.5f + 0.5f * L, 1e-5f);
    EXPECT_NEAR(mth::MTH_Distance(r.transform.position, contact), 1.0f, 1e-5f);
    // The offset (its X axis) now points at the contact centre.
    const Vector3 g = mth::MTH_Normalized(contact - r.transform.position);
    EXPECT_NEAR(r.transform.rotation.Row(0).x, g.x, 1e-5f);
    EXPECT_NEAR(r.transform.rotation.Row(0).y, g.y, 1e-5f);
    EXPECT_NEAR(r.transform.rotation.Row(2).z, 1.0f, 1e-5f) << "about the vertical only";
    // No turn for a shape at its owner's origin, or one moving along the speed.
    DYN_Shape centred = offCentre;
    centred.centre = {0.05f, 0.05f, 3};
    DYN_Report unused;
    EXPECT_FALSE(DYN_TurnAbout(unused, centred, now, before, contact, {1, 0, 0}, {}));
    EXPECT_FALSE(DYN_TurnAbout(unused, offCentre, now, before, contact, {1, 0, 0}, {2, 0.1f, 0}));
    // Without a displacement the owner stays where it was.
    ASSERT_TRUE(DYN_TurnAbout(unused, offCentre, before, before, contact, {1, 0, 0}, {0, 3, 0}));
    EXPECT_EQ(unused.transform.position.x, -0.5f);
}

// ---------------------------------------------------------------- whole steps

class DynamicsWorld : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        SNP_CreateSets();
        DYN_InstallCollisionMapZones();
        kernel->frameTime = 1.0f / 30.0f;
    }
    void TearDown() override {
        for (OBJ* o : made) OBJ_Destroy(o, false, true);
        made.clear();
        COB_SetZoneHooks({});
        ObjectTest::TearDown();
        SNP_ShutDown();
    }
    // A collision-only map over quads (each four corners, counter-clockwise
    // seen from where the normal points), on an object at `at` turned by `rows`.
    COB* Map(Vector3 at, const std::vector<std::array<Vector3, 4>>& quads, const mth::Matrix4& rows = mth::Matrix4::Identity()) {
        OBJ* o = Make(at);
        o->control |= OBJ_C_ApplyActive;
        mth::Transform t = At(at);
        t.rotation = rows;
        t.scaled = rows;
        OBJ_SetMatrix(o, t, true, true);
        COB prototype;
        auto* map = static_cast<COB*>(prototype.NewInstance(o, nullptr));
        map->mesh = std::make_unique<COB_Mesh>();
        COB_Element e;
        for (const auto& q : quads) {
            const uint16_t b = uint16_t(map->mesh->vertices.size());
            for (const Vector3& v : q) map->mesh->vertices.push_back(v);
            e.triangles.push_back({{b, uint16_t(b + 1), uint16_t(b + 2)}, 0, 0});
            e.triangles.push_back({{b, uint16_t(b + 2), uint16_t(b + 3)}, 0, 0});
        }
        map->mesh->elements.push_back(e);
        map->mesh->ComputeNormals();
        EXPECT_TRUE(OBJ_AddComponent(o, map));
        map->UpdateZone();
        return map;
    }
    DYN_Dynamics* Body(Vector3 at, float radius) {
        OBJ* o = Make(at);
        o->control |= OBJ_C_ApplyActive;
        DYN_Dynamics prototype;
        auto* d = static_cast<DYN_Dynamics*>(prototype.NewInstance(o, nullptr));
        const int32_t s = d->AddShape(DYN_Sphere);
        d->shapes[size_t(s)].size[0].x = radius;
        EXPECT_TRUE(OBJ_AddComponent(o, d));
        return d;
    }
    // One frame: the step, then the previous transform saved as the kernel does.
    void Step(DYN_Dynamics* d) {
        d->Update();
        OBJ* o = d->OwnerObject();
        OBJ_UpdateTransform(o);
        OBJ_SaveOldTransform(o, o->Current());
    }
    static Vector3 Pos(DYN_Dynamics* d) {
        OBJ* o = d->OwnerObject();
        OBJ_UpdateTransform(o);
        return o->Current().position;
    }
    static std::array<Vector3, 4> Floor(float x0, float y0, float x1, float y1, float z) {
        return {Vector3{x0, y0, z}, Vector3{x1, y0, z}, Vector3{x1, y1, z}, Vector3{x0, y1, z}};
    }
};

TEST_F(DynamicsWorld, AFallingSphereLandsAndRestsOnTheGround) {
    Map({}, {Floor(-10, -10, 10, 10, 0)});
    DYN_Dynamics* d = Body({0, 0, 2}, 0.5f);
    for (int i = 0; i < 60; ++i) Step(d);
    const Vector3 p = Pos(d);
    EXPECT_NEAR(p.z, 0.5f, 0.005f);
    EXPECT_GE(p.z, 0.5f) << "never inside the ground";
    EXPECT_TRUE(d->motion.flags & DYN_Resting);
    EXPECT_EQ(d->motion.speed.z, 0.0f);
    // A resting step keeps last step's ground report.
    EXPECT_NE(d->FindChosenReport(0, DYN_ReportGround), nullptr);
    EXPECT_FALSE(d->motion.flags & DYN_Blocked);
}

TEST_F(DynamicsWorld, AFallingBoxLandsOnItsFaceOrItsEdge) {
    Map({}, {Floor(-10, -10, 10, 10, 0)});
    const struct {
        const char* name;
        float turn;  // about y
        float rest;  // the centre's height on the ground
    } rows[] = {{"flat", 0.0f, 0.5f}, {"on an edge", float(M_PI / 4), 0.5f * std::sqrt(2.0f)}};
    for (const auto& row : rows) {
        DYN_Dynamics* d = Body({0, 0, 2}, 0.5f);
        d->shapes[0].kind = DYN_Box;
        d->shapes[0].size[0] = {-0.5f, -0.5f, -0.5f};
        d->shapes[0].size[1] = {0.5f, 0.5f, 0.5f};
        mth::Matrix4 r;
        mth::MTH_Matrix4FromAxisAngle(r, {0, 1, 0}, row.turn);
        OBJ_SetRotation(d->OwnerObject(), r, true, true);
        OBJ_SaveOldTransform(d->OwnerObject(), d->OwnerObject()->Current());
        for (int i = 0; i < 60; ++i) Step(d);
        const Vector3 p = Pos(d);
        EXPECT_NEAR(p.z, row.rest, 0.005f) << row.name;
        EXPECT_GE(p.z, row.rest - 1e-4f) << row.name << ": never inside the ground";
        EXPECT_TRUE(d->motion.flags & DYN_Resting) << row.name;
        const DYN_Report* ground = d->FindChosenReport(0, DYN_ReportGround);
        ASSERT_NE(ground, nullptr) << row.name;
        EXPECT_NEAR(ground->responseNormal.z, 1.0f, 1e-5f) << "a box answers with the contact normal";
    }
}

TEST_F(DynamicsWorld, NoPassesLeaveTheBodyBlockedWhereItWas) {
    Map({}, {Floor(-10, -10, 10, 10, 0)});
    DYN_Dynamics* d = Body({0, 0, 2}, 0.5f);
    d->maxRec = 0;
    Step(d);
    EXPECT_TRUE(d->motion.flags & DYN_Blocked);
    EXPECT_FLOAT_EQ(Pos(d).z, 2.0f);
}

// Frictionless slide down a slope from rest: along it s = g sin(a) t^2 / 2.
TEST_F(DynamicsWorld, ASphereSlidesDownATurnedRampAsTheLawSays) {
    const float a = 0.45f, c = std::cos(a), s = std::sin(a);
    mth::Matrix4 rows = mth::Matrix4::Identity();
    rows.SetRow(0, {c, 0, -s});
    rows.SetRow(2, {s, 0, c});
    Map({0, 0, 5}, {Floor(-20, -5, 20, 5, 0)}, rows);
    const float r = 0.5f;
    // On the ramp's top at its middle, a hair above it along the normal.
    const Vector3 normal{s, 0, c};
    const Vector3 start = Vector3{0, 0, 5} + normal * (r + 0.002f);
    DYN_Dynamics* d = Body(start, r);
    const float T = 1.0f / 30.0f;
    const int frames = 30;
    for (int i = 0; i < frames; ++i) Step(d);
    const Vector3 down{c, 0, -s};
    const float along = mth::MTH_Dot(Pos(d) - start, down);
    const float t = frames * T;
    const float expected = 0.5f * 9.81f * s * t * t;
    EXPECT_NEAR(along, expected, 0.06f * expected);
    // It keeps to the surface: its distance from the plane stays the radius.
    EXPECT_NEAR(mth::MTH_Dot(Pos(d) - Vector3{0, 0, 5}, normal), r, 0.01f);
    EXPECT_TRUE(d->reportState & 2) << "the ramp is ground";
}

TEST_F(DynamicsWorld, AWallStopsTheSlideAndCountsAsAWall) {
    Map({}, {Floor(-10, -10, 10, 10, 0)});
    // A wall facing -x at x = 2.
    Map({}, {{Vector3{2, -10, 0}, Vector3{2, -10, 5}, Vector3{2, 10, 5}, Vector3{2, 10, 0}}});
    DYN_Dynamics* d = Body({0, 0, 0.502f}, 0.5f);
    d->motion.speed = {3, 0, 0};
    for (int i = 0; i < 40; ++i) Step(d);
    EXPECT_NEAR(Pos(d).x, 1.5f, 0.005f);
    EXPECT_LE(Pos(d).x, 1.5f);
    EXPECT_NEAR(d->motion.speed.x, 0.0f, 1e-4f);
}

// A step lower than the largest one is no wall; a high wall still is.
TEST_F(DynamicsWorld, LowStepsAreClimbedAndHighWallsStop) {
    struct Row {
        float height, maxStep;
        bool wall;
    } rows[] = {{0.2f, 0.3f, false}, {1.5f, 0.3f, true}, {0.2f, 0.0f, true}};
    for (const Row& r : rows) {
        for (OBJ* o : made) OBJ_Destroy(o, false, true);
        made.clear();
        // The ground, a block's face toward -x at x = 1 and its top.
        Map({}, {Floor(-10, -10, 1, 10, 0),
                 {Vector3{1, -10, 0}, Vector3{1, -10, r.height}, Vector3{1, 10, r.height}, Vector3{1, 10, 0}},
                 Floor(1, -10, 10, 10, r.height)});
        DYN_Dynamics* d = Body({0, 0, 0.502f}, 0.5f);
        d->maxStep = r.maxStep;
        d->motion.speed = {2, 0, 0};
        int walls = 0;
        for (int i = 0; i < 20; ++i) {
            Step(d);
            if (d->FindChosenReport(0, DYN_ReportWall)) ++walls;
        }
        EXPECT_EQ(walls > 0, r.wall) << "height " << r.height << ", step " << r.maxStep;
    }
}

TEST_F(DynamicsWorld, AnUncollidedOwnersMapsAreNotSeen) {
    COB* ground = Map({}, {Floor(-10, -10, 10, 10, 0)});
    DYN_Dynamics* d = Body({0, 0, 1}, 0.5f);
    d->unCollide.push_back(ground->OwnerObject());
    for (int i = 0; i < 20; ++i) Step(d);
    EXPECT_LT(Pos(d).z, 0.0f) << "falls through the ground it ignores";
}

// Crossable maps and ground materials let a body through when they share
// a bit with its own crossable flags; a body with none crosses nothing.
TEST_F(DynamicsWorld, CrossableMapsAndMaterialsAreFallenThrough) {
    struct Case {
        const char* what;
        uint32_t body, map;
        int64_t material;  // the ground material's crossable word; -1 no table
        bool lands;
    } cases[] = {
        {"nothing crossable", 0x4, 0, -1, true},
        {"the map shares a bit", 0x4, 0x6, -1, false},
        {"the map shares none", 0x4, 0x3, -1, true},
        {"the material shares a bit", 0x4, 0, 0x5, false},
        {"the material shares none", 0x4, 0, 0x3, true},
        {"a body that crosses nothing", 0, 0xFF, 0xFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        COB* map = Map({}, {Floor(-10, -10, 10, 10, 0)});
        map->collisionFlags = c.map;
        if (c.material >= 0) {
            auto* table = new COB_MaterialTable;
            COB_MaterialRecord r;
            r.id = 0;  // the triangles' material
            r.words[0] = uint32_t(c.material);
            table->records.push_back(r);
            map->materials = table;
        }
        DYN_Dynamics* d = Body({0, 0, 1}, 0.5f);
        d->crossable = c.body;
        for (int i = 0; i < 30; ++i) Step(d);
        EXPECT_EQ(Pos(d).z > 0.4f, c.lands) << Pos(d).z;
        for (OBJ* o : made) OBJ_Destroy(o, false, true);
        made.clear();
    }
}

TEST_F(DynamicsWorld, ZoneBoxFollowsTheShapes) {
    DYN_Dynamics* d = Body({3, 0, 0}, 0.5f);
    d->shapes.clear();
    d->RefreshZoneBox();
    ASSERT_NE(d->zone, nullptr);
    EXPECT_FLOAT_EQ(d->zone->box.maximum.x, 100.01f) << "no shape: plus or minus 100";
    d->AddShape(DYN_Sphere);
    d->shapes[0].size[0].x = 2;
    d->shapes[0].centre = {1, 0, 0};
    d->RefreshZoneBox();
    EXPECT_FLOAT_EQ(d->zone->box.minimum.x, -1.01f);
    EXPECT_FLOAT_EQ(d->zone->box.maximum.x, 3.01f);
}

// ------------------------------------------------------- the bounding tree

// The geometry a map's mesh stands for, one element, whose tree the
// contact search walks; the hook answers it for the one map under test.
struct TreeSource {
    static inline const COB* map = nullptr;
    static inline const Z3D_geometric* geometry = nullptr;
    static const Z3D_geometric* Of(const COB* m) { return m == map ? geometry : nullptr; }
};

std::unique_ptr<Z3D_geometric> GeometryOf(const COB_Mesh& mesh) {
    auto g = std::make_unique<Z3D_geometric>();
    for (const Vector3& v : mesh.vertices) g->points.push_back({v.x, v.y, v.z});
    g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
    for (const COB_Triangle& t : mesh.elements[0].triangles) {
        Z3D_Triangle z;
        for (int k = 0; k < 3; ++k) z.points[k] = t.v[k];
        g->AppendTriangle(0, z);
    }
    return g;
}

class DynamicsTree : public DynamicsWorld {
protected:
    void TearDown() override {
        DYN_SetMapGeometrySource(nullptr);
        TreeSource::map = nullptr;
        TreeSource::geometry = nullptr;
        DynamicsWorld::TearDown();
    }
    void Use(const COB* map, const Z3D_geometric* g) {
        TreeSource::map = map;
        TreeSource::geometry = g;
        DYN_SetMapGeometrySource(&TreeSource::Of);
    }
};

// A stored tree over the box (-10, -10, -1)-(10, 10, 1): nodes of quantised
// x ranges, each listing triangles of element 0 (no list: a node with the
// children that follow).
struct StoredNode {
    uint8_t xMin, xMax;
    uint16_t word;
    std::vector<uint16_t> triangles;
};
Z3D_StoredSearchTree Stored(const std::vector<StoredNode>& nodes) {
    Z3D_StoredSearchTree t;
    t.min[0] = t.min[1] = -10, t.min[2] = -1;
    t.max[0] = t.max[1] = 10, t.max[2] = 1;
    for (const StoredNode& n : nodes) {
        Z3D_StoredSearchTree::Node s;
        s.quantMin[0] = n.xMin, s.quantMax[0] = n.xMax;
        s.quantMin[1] = s.quantMin[2] = 0;
        s.quantMax[1] = s.quantMax[2] = 255;
        s.word = n.word;
        s.firstEntry = uint32_t(t.entries.size());
        if (!(n.word & 3) && (n.word >> 2) != 0) {
            t.entries.push_back(0);
            t.entries.push_back(uint16_t(n.triangles.size()));
            t.entries.insert(t.entries.end(), n.triangles.begin(), n.triangles.end());
        }
        t.nodes.push_back(s);
    }
    return t;
}

// Quad A covers x -10..0 (triangles 0, 1), quad B 0..10 (2, 3); a sphere is
// dropped over each. The tree alone says which triangles are tried.
TEST_F(DynamicsTree, TheTreeDecidesWhichTrianglesAreSweptAgainst) {
    const uint16_t leaf = 1 << 2;  // one list
    const uint16_t twoChildren = uint16_t(1 | (1 << 2));
    struct Case {
        const char* what;
        std::vector<StoredNode> nodes;
        bool landsOnA, landsOnB;
    } cases[] = {
        {"one leaf listing A", {{0, 255, leaf, {0, 1}}}, true, false},
        {"a root, then a leaf over each quad", {{0, 255, twoChildren, {}}, {0, 128, leaf, {0, 1}}, {127, 255, leaf, {2, 3}}},
         true, true},
        {"B's triangles in a box over A only", {{0, 255, twoChildren, {}}, {0, 128, leaf, {0, 1}}, {0, 100, leaf, {2, 3}}},
         true, false},
        {"a root box missing both spheres", {{120, 135, leaf, {0, 1, 2, 3}}}, false, false},
        {"a triangle listed twice is swept once", {{0, 255, twoChildren, {}}, {0, 255, leaf, {0, 1, 2}}, {0, 255, leaf, {2, 3, 0}}},
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        COB* map = Map({}, {Floor(-10, -10, 0, 10, 0), Floor(0, -10, 10, 10, 0)});
        std::unique_ptr<Z3D_geometric> g = GeometryOf(*map->mesh);
        g->storedTree = Stored(c.nodes);
        Use(map, g.get());
        DYN_Dynamics* a = Body({-5, 0, 2}, 0.5f);
        DYN_Dynamics* b = Body({5, 0, 2}, 0.5f);
        for (int i = 0; i < 40; ++i) {
            Step(a);
            Step(b);
        }
        EXPECT_EQ(std::fabs(Pos(a).z - 0.5f) < 0.01f, c.landsOnA) << Pos(a).z;
        EXPECT_EQ(std::fabs(Pos(b).z - 0.5f) < 0.01f, c.landsOnB) << Pos(b).z;
        for (OBJ* o : made) OBJ_Destroy(o, false, true);
        made.clear();
    }
}

// Over a bumpy terrain the walk of the run-time tree gives the moves of
// the search over every triangle; a geometry whose elements are not the
// mesh's is not walked.
TEST_F(DynamicsTree, TheRunTimeTreeMovesBodiesAsEveryTriangleDoes) {
    std::vector<std::array<Vector3, 4>> quads;
    auto h = [](float x, float y) { return 0.4f * std::sin(0.7f * x) * std::cos(0.5f * y); };
    for (int i = -8; i < 8; ++i)
        for (int j = -8; j < 8; ++j) {
            const float x0 = float(i), y0 = float(j), x1 = x0 + 1, y1 = y0 + 1;
            quads.push_back({Vector3{x0, y0, h(x0, y0)}, Vector3{x1, y0, h(x1, y0)}, Vector3{x1, y1, h(x1, y1)},
                             Vector3{x0, y1, h(x0, y1)}});
        }
    const Vector3 starts[] = {{0.3f, 0.2f, 2}, {-5.5f, 3.1f, 1.5f}, {6.2f, -6.7f, 3}, {-2.2f, -7.4f, 1}};
    std::vector<Vector3> everyTriangle;
    {
        Map({}, quads);
        for (const Vector3& s : starts) {
            DYN_Dynamics* d = Body(s, 0.4f);
            d->motion.speed = {1.5f, -0.5f, 0};
            for (int i = 0; i < 45; ++i) Step(d);
            everyTriangle.push_back(Pos(d));
        }
        for (OBJ* o : made) OBJ_Destroy(o, false, true);
        made.clear();
    }
    for (bool sameElements : {true, false}) {
        SCOPED_TRACE(sameElements ? "walked" : "elements differ");
        COB* map = Map({}, quads);
        std::unique_ptr<Z3D_geometric> g = GeometryOf(*map->mesh);
        if (!sameElements) g->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
        g->BuildSearchTree();
        ASSERT_NE(g->searchTree, nullptr);
        ASSERT_GT(g->searchTree->NodeCount(), 1u);
        Use(map, g.get());
        for (size_t k = 0; k < std::size(starts); ++k) {
            DYN_Dynamics* d = Body(starts[k], 0.4f);
            d->motion.speed = {1.5f, -0.5f, 0};
            for (int i = 0; i < 45; ++i) Step(d);
            const Vector3 p = Pos(d);
            EXPECT_NEAR(p.x, everyTriangle[k].x, 1e-4f) << k;
            EXPECT_NEAR(p.y, everyTriangle[k].y, 1e-4f) << k;
            EXPECT_NEAR(p.z, everyTriangle[k].z, 1e-4f) << k;
        }
        for (OBJ* o : made) OBJ_Destroy(o, false, true);
        made.clear();
        g->FreeSearchTree();
    }
}

}  // namespace
