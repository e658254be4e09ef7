// Particle constraints: walls, damping, attraction, separation and random
// contacts on one particle, the contact reaction's modes, a floor in the
// simulation step, and the global zones' walls and forces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <memory>

#include "core/Random.h"
#include "render/device/GlobalZones.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "ParticleTestKit.h"

namespace {

using mth::Vector3;

// Owns a one-stage generator and the emitter bound to it. The generator is declared first, so it
// is destroyed after the emitter that was bound to it.
struct Fixture {
    std::unique_ptr<ParticleGenerator> g = std::make_unique<ParticleGenerator>();
    PARticuleElem e;
    Fixture() {
        MTH_FillRandomTable();
        // The seed goes back to its start for each fixture, so the draws of one table row do not
        // shift those of the next.
        ENG_RandomSeed = ENG_RandomSeedStart;
        g->mu32_MaxPart = 8;
        // Must come before stages[0] is touched. EXPECT rather than ASSERT, because gtest's fatal
        // assertions cannot be used in a constructor.
        EXPECT_TRUE(g->AllocStages(1, true));
        ParticleStage& s = g->stages[0];
        // Equal minimum and maximum leave no random spread, so the expected positions below can
        // count on a size of exactly 0.5.
        s.mf32_LifeMin = s.mf32_LifeMax = 10.0f;
        s.mf32_SizeMinX = s.mf32_SizeMaxX = s.mf32_SizeMinY = s.mf32_SizeMaxY = 0.5f;
        e.Bind(g.get());
        e.AllocateParticles();
    }
    // Constraint slot 2 of the type, its parameters from p0.
    void Constraint(uint32_t type, const std::vector<float>& params) {
        // Slot 2 is wired in three places: here, in the generator flag shifted by 2 below, and in
        // the stage's 0x100 << 2 that turns it off. Change them together. A second call replaces
        // the type and the leading parameters; those beyond the new list keep their old values.
        g->mat_Constraints[2].type = type;
        size_t i = 0;
        for (float v : params) g->mat_Constraints[2].af32_Params[i++] = v;
        g->mu32_PARFlags |= ParticleGenerator::FlagConstraint0 << 2;
    }
    Particle& Add(const Vector3& at, const Vector3& velocity, float size = 0.5f) {
        return partest::AddParticle(e, at, velocity, 5.0f, size);
    }
};

using partest::Word;

// The tolerance also covers expected values written with four digits, such as 0.9487 for
// 3/sqrt(10).
void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Walls take a plane and a restitution, and hold the centre one size (0.5) away. For the floor
// raised by the visual, 1 + 2 + 0.5 puts z at 3.5, and a speed of -2 at restitution 0.5 becomes
// +1. Attraction centres are relative to the visual too: (1, 0, -2) lands at (1, 0, 0). Its pull
// of 3 is added without the time step; when the speed is kept, (0, 1, 0) becomes (3, 1, 0) scaled
// back to length 1.
TEST(ParticleConstraints, EachTypeMovesOrSlowsTheParticleAsItsParametersSay) {
    const float dt = 0.1f;
    struct Row {
        const char* what;
        uint32_t type;
        std::vector<float> params;
        Vector3 at, velocity, wantAt, wantVelocity;
        bool contact;  // contact mode 2 removes on a contact
    };
    // Damping multiplies each axis by exp(-coefficient x dt): about 0.819 for a coefficient of 2,
    // and exactly 1 for the y axis's 0.
    const float damp = std::exp(-2.0f * dt);
    const Row rows[] = {
        {"resting on an x plane: no contact", 1, {0.0f, 0.5f}, {0.5f, 0, 0}, {-1, 0, 0}, {0.5f, 0, 0}, {-1, 0, 0}, false},
        {"a little below it: put on it, bounced", 1, {0.0f, 0.5f}, {0.4f, 0, 0}, {-2, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, true},
        {"the far x plane", 2, {3.0f, 1.0f}, {2.8f, 0, 0}, {1, 0, 0}, {2.5f, 0, 0}, {-1, 0, 0}, true},
        {"a y plane", 3, {-1.0f, 0.0f}, {0, -0.7f, 0}, {0, -3, 0}, {0, -0.5f, 0}, {0, 0, 0}, true},
        {"a floor the visual's height lifts", 5, {1.0f, 0.5f, Word(1)}, {0, 0, 3.2f}, {0, 0, -2}, {0, 0, 3.5f}, {0, 0, 1}, true},
        {"a floor in place", 5, {1.0f, 0.5f, Word(0)}, {0, 0, 3.2f}, {0, 0, -2}, {0, 0, 3.2f}, {0, 0, -2}, false},
        {"a ceiling", 6, {1.0f, 1.0f}, {0, 0, 0.8f}, {0, 0, 1}, {0, 0, 0.5f}, {0, 0, -1}, true},
        {"damping per axis", 7, {2.0f, 0.0f, 2.0f}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {damp, 1, damp}, false},
        // Centre 1 m from the particle, radius 2: q = 1/4, 3/4 of strength 4.
        {"attraction inside its radius", 9, {1, 0, -2, 2, 4, Word(0)}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {3, 0, 0}, false},
        {"attraction keeping the speed", 9, {1, 0, -2, 2, 4, Word(1)}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0.9487f, 0.3162f, 0}, false},
        {"attraction out of reach", 9, {5, 0, -2, 2, 4, Word(0)}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, false},
        {"an attraction radius below 0.01: no pull", 9, {0.001f, 0, -2, 0.005f, 4, Word(0)}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false},
        // Axis through the visual's position along z, 1 m from the particle
        // in its radius of 2: f = 3/4 of swirl 1 and lift 2.
        {"a vortex swirls round its axis and lifts", 11, {0, 0, 0, 0, 0, 1, 2, 0, 1, 2, 10, Word(0)}, {1, 0, 2}, {0, 0, 0}, {1, 0, 2}, {0, 0.75f, 1.5f}, false},
        {"a vortex beyond its outer radius", 11, {0, 0, 0, 0, 0, 1, 2, 0, 1, 2, 0.5f, Word(0)}, {1, 0, 2}, {0, 0, 0}, {1, 0, 2}, {0, 0, 0}, false},
        {"a random contact every step at chance 1", 13, {1.0f}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, true},
        {"no random contact at chance 0", 13, {0.0f}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, false},
        {"an unknown type", 40, {1.0f, 1.0f}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, false},
    };
    for (const Row& r : rows) {
        Fixture f;
        // Mode 2 makes a contact visible even where position and velocity stay the same, as with
        // the random contact at chance 1.
        f.g->mu32_ContactMode = 2;
        // Away from the origin, so that parameters relative to the visual give other results than
        // absolute ones.
        f.e.world.position = {0, 0, 2};
        f.Constraint(r.type, r.params);
        Particle& p = f.Add(r.at, r.velocity);
        f.e.ApplyConstraints(p, r.at, dt);
        ExpectNear(p.position, r.wantAt, r.what);
        ExpectNear(p.velocity, r.wantVelocity, r.what);
        // The particle starts with 5 s of life and no simulation step runs, so a life below 0 can
        // only come from the contact's removal.
        EXPECT_EQ(p.remainingLife < 0.0f, r.contact) << r.what;
    }
}

TEST(ParticleConstraints, AStageTurnsASlotOffAndSeparationPushesNeighboursApart) {
    Fixture f;
    f.Constraint(1, {0.0f, 1.0f});
    // Without this bit the plane at 0 would move the particle from x = -1 to 0.5.
    f.g->stages[0].mu16_StageFlags = 0x100 << 2;
    Particle& p = f.Add({-1, 0, 0}, {-1, 0, 0});
    f.e.ApplyConstraints(p, p.position, 0.1f);
    EXPECT_EQ(p.position.x, -1.0f) << "the stage turned slot 2 off";
    // Separation reuses slot 2, so the stage has to let that slot through again.
    f.g->stages[0].mu16_StageFlags = 0;
    // Separation within 1 m: the particle's speed kept, its heading away
    // from the neighbour.
    f.Constraint(10, {1.0f, 1.0f, 0.0f});
    // The first particle is still alive at x = -1, exactly the radius of 1 away. The reach
    // excludes its end, so only the neighbour at 0.5 counts and the push has one direction.
    Particle& a = f.Add({0, 0, 0}, {0, 2, 0});
    f.Add({0.5f, 0, 0}, {0, 0, 0});
    f.Add({5, 0, 0}, {0, 0, 0});  // out of reach
    f.e.ApplyConstraints(a, a.position, 0.1f);
    EXPECT_NEAR(std::hypot(a.velocity.x, a.velocity.y), 2.0f, 1e-4f);
    EXPECT_LT(a.velocity.x, 0.0f) << "away from the neighbour at +x";
}

// Separation counts a neighbour only strictly between 0.001 and the radius
// (distances as rounded square roots), never a free slot, nobody for a
// radius of 0, below 0 or not a number.
TEST(ParticleConstraints, SeparationReachIsOpenAtBothEnds) {
    const float r = 0.3f;  // its square is not a float
    struct Row {
        const char* what;
        float radius, dx;
        bool freeNeighbour, counted;
    };
    const Row rows[] = {
        {"at the radius", r, r, false, false},
        {"a float inside", r, std::nextafter(r, 0.0f), false, true},
        {"a float outside", r, std::nextafter(r, 1.0f), false, false},
        {"at 0.001", r, 0.001f, false, false},
        {"above 0.001", r, 0.0011f, false, true},
        {"a free slot", r, 0.1f, true, false},
        {"radius 0", 0.0f, 0.1f, false, false},
        {"radius below 0", -1.0f, 0.5f, false, false},
        {"radius not a number", std::numeric_limits<float>::quiet_NaN(), 0.1f, false, false},
    };
    // Guards the "at 0.001" row: if squaring and taking the root did not give back the same float,
    // that row would test a distance beside the limit instead of on it.
    ASSERT_EQ(std::sqrt(0.001f * 0.001f), 0.001f);
    for (const Row& row : rows) {
        Fixture f;
        f.Constraint(10, {row.radius, 1.0f, 0.0f});
        Particle& a = f.Add({0, 0, 0}, {0, 2, 0});
        Particle& b = f.Add({row.dx, 0, 0}, {0, 0, 0});
        if (row.freeNeighbour) f.e.FreeParticle(b);
        f.e.ApplyConstraints(a, a.position, 0.1f);
        // The velocity starts with x = 0 and the neighbour lies at +x, so a negative x means it
        // was counted. The speed of 2 has to survive in both cases.
        EXPECT_EQ(a.velocity.x < 0.0f, row.counted) << row.what;
        EXPECT_NEAR(std::hypot(a.velocity.x, a.velocity.y), 2.0f, 1e-4f) << row.what;
    }
}

// Each row makes the same contact: z = 0.2 is below the floor's 0 + 0.5. Only the mode and the
// stage flags decide whether the particle goes; mode 6 needs the stage's 0x20 for it, while mode 2
// does not.
TEST(ParticleConstraints, ContactModesRemoveOnlyWhatTheirRuleSays) {
    struct Row {
        uint32_t mode;
        uint32_t stageFlags;
        bool removed;
    };
    // The floor zeroes the vertical speed (restitution 0); the limits zero
    // the slow horizontal one.
    const Row rows[] = {{3, 0, false}, {4, 0, false}, {5, 0, true}, {2, 0, true}, {6, 0, false}, {6, 0x20, true}};
    for (const Row& r : rows) {
        Fixture f;
        f.g->mu32_ContactMode = r.mode;
        f.g->stages[0].mu16_StageFlags = uint16_t(r.stageFlags);
        // Above the horizontal speed of 0.1, so that component counts as slow and, in mode 4, ends
        // at 0.
        f.g->mt_ContactLimitSpeed = {0.5f, 0.5f, 0.5f};
        f.Constraint(5, {0.0f, 0.0f, Word(0)});
        Particle& p = f.Add({0, 0, 0.2f}, {0.1f, 0, -1});
        f.e.ApplyConstraints(p, p.position, 0.1f);
        EXPECT_EQ(p.remainingLife < 0.0f, r.removed) << "mode " << r.mode << " stage flags " << r.stageFlags;
        if (r.mode == 4) {
            EXPECT_EQ(p.velocity.x, 0.0f) << "the limits stop the slow component";
        }
    }
}

TEST(ParticleConstraints, AFloorInTheSimulationStepHoldsParticlesAndAContactRemovalFreesThem) {
    Fixture f;
    // With no stage flags set, mode 6 keeps the particle at each contact, so the loop can watch it
    // bounce.
    f.g->mu32_ContactMode = 6;
    f.Constraint(5, {0.0f, 0.5f, Word(0)});
    Particle& p = f.Add({0, 0, 1}, {0, 0, -5});
    // One second in all, well within the 5 s of life, so the particle cannot simply expire. At
    // speed -5 a step covers about 0.167, and without the floor the particle would pass below 0.5
    // on the fourth.
    for (int i = 0; i < 30; ++i) {
        f.e.Simulate(1.0f / 30.0f);
        EXPECT_GE(p.position.z, p.current.size[1] - 1e-5f) << "step " << i << ": over the floor by its height";
    }
    EXPECT_EQ(f.e.liveCount, 1u);
    f.g->mu32_ContactMode = 2;
    // Placed above the contact height and sent down again, since the bounces have changed its
    // speed: 0.6 - 0.167 = 0.433 is below 0.5, so this one step makes the contact.
    p.position.z = 0.6f;
    p.velocity = {0, 0, -5};
    f.e.Simulate(1.0f / 30.0f);
    EXPECT_EQ(f.e.liveCount, 0u) << "removed at the contact";
}

// Zones of group 3 (the table emptied around each use).
struct ZoneTable {
    // The table is global and outlives the test. Emptying it in the destructor too keeps zones
    // from leaking into later tests, even when an assertion leaves the test early.
    ZoneTable() { Z3D_GetGlobalZones().NewFrame(1.0f); }
    ~ZoneTable() { Z3D_GetGlobalZones().NewFrame(1.0f); }
    void Add(const Z3D_GlobalZone& z) {
        Z3D_GlobalZone* e = Z3D_GetGlobalZones().Add(3);
        // A failed ASSERT returns from Add alone, before the write through the pointer; the
        // calling test goes on and is marked failed.
        ASSERT_NE(e, nullptr);
        *e = z;
    }
};

// The mask 0x5 shares bit 1 with the include mask of the rows and bit 4 with the one exclude mask
// that rejects the zone. v1 is the radius, or a box's half extent; v2 is the length of the
// capsule's segment.
Z3D_GlobalZone Zone(uint32_t kind, const Vector3& centre, float v1, float v2, uint32_t flags = 0) {
    Z3D_GlobalZone z;
    z.kind = kind, z.position = centre, z.value1 = v1, z.value2 = v2, z.mask = 0x5, z.strengthFlags = flags;
    z.direction = {0, 0, 1};
    // A box is given by the centres of its +x, +y and +z faces.
    if (kind == GZ_Box)
        for (int i = 0; i < 3; ++i) z.points[i] = centre + Vector3{i == 0 ? v1 : 0, i == 1 ? v1 : 0, i == 2 ? v1 : 0};
    if (kind == GZ_Quad) {
        const Vector3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        for (int i = 0; i < 4; ++i) z.points[i] = centre + corners[i];
    }
    return z;
}

TEST(ParticleZoneConstraints, ParticlesBounceOffZoneWallsStayInsideAndFeelZoneForces) {
    // The particle's radius 0.5; p2 the restitution 0.5 and the force factor.
    Z3D_GlobalZone push = Zone(GZ_Sphere, {0, 0, 0}, 2, 0, 1);
    // At distance 1 in a radius of 2 the push is 4 x 3/4 = 3 and the factor 0.5 leaves 1.5, along
    // the zone's direction z. It goes into the forces, not the velocity.
    push.strength = 4, push.strengthParam = GZ_ForcePush;
    struct Row {
        const char* what;
        Z3D_GlobalZone zone;
        uint32_t include, exclude, group, keepInside;
        Vector3 before, at, velocity, wantAt, wantVelocity, wantForces;
    } rows[] = {
        {"entering a sphere: put on its surface, bounced", Zone(GZ_Sphere, {0, 0, 0}, 1, 0), 1, 0, 3, 0,
         {3, 0, 0}, {1.2f, 0, 0}, {-2, 0, 0}, {1.5f, 0, 0}, {1, 0, 0}, {}},
        {"a sphere entered before this step is no contact", Zone(GZ_Sphere, {0, 0, 0}, 1, 0), 1, 0, 3, 0,
         {1.1f, 0, 0}, {1.2f, 0, 0}, {-2, 0, 0}, {1.2f, 0, 0}, {-2, 0, 0}, {}},
        {"leaving a sphere kept inside", Zone(GZ_Sphere, {0, 0, 0}, 3, 0), 1, 0, 3, 1,
         {0, 0, 0}, {4, 0, 0}, {2, 0, 0}, {2.499f, 0, 0}, {-1, 0, 0}, {}},
        {"beside a capsule's segment", Zone(GZ_Capsule, {0, 0, 0}, 0.5f, 1), 1, 0, 3, 0,
         {0.8f, 0, 0.5f}, {0.8f, 0, 0.5f}, {-1, 0, 0}, {1, 0, 0.5f}, {0.5f, 0, 0}, {}},
        {"through a quad", Zone(GZ_Quad, {0, 0, 0}, 0, 0), 1, 0, 3, 0,
         {0, 0, 1}, {0, 0, -1}, {0, 0, -2}, {0, 0, 0.501f}, {0, 0, 1}, {}},
        {"into a box", Zone(GZ_Box, {0, 0, 0}, 1, 0), 1, 0, 3, 0,
         {3, 0, 0}, {1.2f, 0, 0}, {-2, 0, 0}, {1.501f, 0, 0}, {1, 0, 0}, {}},
        {"out of a box kept inside", Zone(GZ_Box, {0, 0, 0}, 1, 0), 1, 0, 3, 1,
         {0, 0, 0}, {0.8f, 0, 0}, {2, 0, 0}, {0.501f, 0, 0}, {-1, 0, 0}, {}},
        {"a box entered by a segment that stays outside", Zone(GZ_Box, {0, 0, 0}, 1, 0), 1, 0, 3, 0,
         {3, 0, 0}, {2.6f, 0, 0}, {-2, 0, 0}, {2.6f, 0, 0}, {-2, 0, 0}, {}},
        {"the exclude mask shares a bit", Zone(GZ_Sphere, {0, 0, 0}, 1, 0), 1, 4, 3, 0,
         {3, 0, 0}, {1.2f, 0, 0}, {-2, 0, 0}, {1.2f, 0, 0}, {-2, 0, 0}, {}},
        {"another group", Zone(GZ_Sphere, {0, 0, 0}, 1, 0), 1, 0, 32, 0,
         {3, 0, 0}, {1.2f, 0, 0}, {-2, 0, 0}, {1.2f, 0, 0}, {-2, 0, 0}, {}},
        {"a flagged zone pushes, times the factor, and is no wall", push, 1, 0, 3, 0,
         {1, 0, 0}, {1, 0, 0}, {-2, 0, 0}, {1, 0, 0}, {-2, 0, 0}, {0, 0, 1.5f}},
    };
    // The position before the step matters: a sphere reacts only when the particle crosses its
    // reach of 1 + 0.5 in this step, so coming from 3 to 1.2 is a contact and from 1.1 is not. The
    // capsule reacts without any movement: 0.8 is within 0.5 + 0.5, so x becomes 1. The quad
    // returns the particle to the side it came from.
    for (const Row& r : rows) {
        Fixture f;
        ZoneTable zones;
        zones.Add(r.zone);
        // Order of the parameters: include mask, exclude mask, restitution and force factor in
        // one, group, keep inside. The group has to match the 3 that ZoneTable files under.
        f.Constraint(8, {Word(r.include), Word(r.exclude), 0.5f, Word(r.group), Word(r.keepInside)});
        Particle& p = f.Add(r.at, r.velocity);
        f.e.ApplyConstraints(p, r.before, 0.1f);
        ExpectNear(p.position, r.wantAt, r.what);
        ExpectNear(p.velocity, r.wantVelocity, r.what);
        ExpectNear(p.forces, r.wantForces, r.what);
    }
}

TEST(ParticleZoneConstraints, ASphereContactReactsTwiceABoxContactOnce) {
    // Contact friction halves the speed along the wall at each reaction.
    const float dt = 0.1f;
    for (uint32_t kind : {uint32_t(GZ_Sphere), uint32_t(GZ_Box)}) {
        Fixture f;
        ZoneTable zones;
        zones.Add(Zone(kind, {0, 0, 0}, 1, 0));
        f.g->mu32_PARFlags |= 0x100000;
        // Solves exp(-k x dt) = 1/2, so that each reaction halves the speed and the result tells
        // how many there were.
        const float k = std::log(2.0f) / dt;
        f.g->mt_SpeedFrictionOnContact = {k, k, k};
        f.Constraint(8, {Word(1), Word(0), 0.5f, Word(3), Word(0)});
        // The wall is met along x, so y is the speed along it: 1 becomes 0.5 after one reaction
        // and 0.25 after two.
        Particle& p = f.Add({1.2f, 0, 0}, {-2, 1, 0});
        f.e.ApplyConstraints(p, {3, 0, 0}, dt);
        EXPECT_NEAR(p.velocity.y, kind == GZ_Sphere ? 0.25f : 0.5f, 1e-4f) << "kind " << kind;
    }
}

}  // namespace
