// Particles in the emitter's space and following it: how a step carries
// live particles when the owner or the local transform moved since the
// step before, the swirl acceleration turned into the owner's axes, and
// trail points following the emitter. Expected values are worked by hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ParticleTestKit.h"
#include "core/Random.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"

namespace {

using mth::Matrix4;
using mth::Transform;
using mth::Vector3;

// Quarter turns, row-vector convention (row i is the image of axis i).
const Matrix4 kTurnZ{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const Matrix4 kTurnX{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
const Matrix4 kTurnY{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
const Matrix4 kIdentity = Matrix4::Identity();

Transform Place(const Matrix4& rotation, Vector3 at) {
    Transform t;
    mth::MTH_TransformSetIdentity(t);
    t.scaled = t.rotation = rotation;
    t.position = at;
    return t;
}

// One stage that lives long and draws nothing new, no swirl.
std::unique_ptr<ParticleGenerator> Still(uint32_t parFlags, uint32_t speedDirMode = 1) {
    auto g = std::make_unique<ParticleGenerator>();
    g->mu32_MaxPart = 8;
    EXPECT_TRUE(g->AllocStages(1, true));
    g->stages[0].mf32_LifeMin = g->stages[0].mf32_LifeMax = 100;
    g->mf32_NbPerSec = 0;
    g->mu32_SpeedDirMode = speedDirMode;
    g->mu32_PARFlags = parFlags;
    return g;
}

void ExpectNear(const Vector3& got, const Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// Two steps of 0.5 s: the first with the owner at (1, 0, 0) unturned and
// the local transform the identity, the second with the row's owner and
// local transforms. Four particles at (2, 0, 0) with the row's velocity
// (four, so that a step taking particles four at a time would show).
TEST(ParticleFollow, AStepAfterAMoveCarriesParticlesByTheEmitter) {
    const uint32_t kLocal = ParticleGenerator::FlagLocalSpace, kFollow = ParticleGenerator::FlagFollowEmitter;
    const struct Row {
        const char* what;
        uint32_t parFlags, emitterFlags;
        Transform owner, local;
        Vector3 velocity, position, turnedVelocity;
        bool bornThisStep = false;
    } rows[] = {
        // Turned about the emitter's position (1, 0, 0): (1, 0, 0) from it
        // becomes (0, 1, 0) from it.
        {"local space, turned", kLocal, 0x107, Place(kTurnZ, {1, 0, 0}), Place(kIdentity, {}), {}, {1, 1, 0}, {}},
        // The velocity turns first; the step's motion (0, 0.5, 0) is then
        // turned with the position: (1.5, 0.5, 0) from the emitter.
        {"local space, moving", kLocal, 0x107, Place(kTurnZ, {1, 0, 0}), Place(kIdentity, {}), {1, 0, 0},
         {0.5f, 1.5f, 0}, {0, 1, 0}},
        // Without follow the emitter's move is not taken, only its turn.
        {"local space, turned and moved", kLocal, 0x107, Place(kTurnZ, {3, 0, 0}), Place(kIdentity, {}), {},
         {1, 1, 0}, {}},
        // With follow it is: about the new world position (3, 0, 0).
        {"local space following", kLocal | kFollow, 0x107, Place(kTurnZ, {3, 0, 0}), Place(kIdentity, {}), {},
         {3, 1, 0}, {}},
        // A move without a turn moves the emitter too: d1 = (0, 2, 0).
        {"follow, moved", kFollow, 0x107, Place(kIdentity, {1, 2, 0}), Place(kIdentity, {}), {1, 0, 0},
         {3, 2, 0}, {1, 0, 0}},
        // Only the displacement is taken: the owner's turn is not, and the
        // local move (0, 0, 1) goes through the previous owner's axes.
        {"follow, turned", kFollow, 0x107, Place(kTurnZ, {1, 0, 0}), Place(kIdentity, {0, 0, 1}), {}, {2, 0, 1},
         {}},
        // Owner turned about x, local about z. With the full transform the
        // world's turn (local then owner) takes (1, 0, 0) to (0, 0, 1); without
        // it only the local turn, to (0, 1, 0).
        {"local space, full transform", kLocal, 0x107, Place(kTurnX, {1, 0, 0}), Place(kTurnZ, {}), {}, {1, 0, 1},
         {}},
        {"local space, position only", kLocal, 0x007, Place(kTurnX, {1, 0, 0}), Place(kTurnZ, {}), {}, {1, 1, 0},
         {}},
        {"born this step", kLocal | kFollow, 0x107, Place(kTurnZ, {3, 0, 0}), Place(kIdentity, {}), {}, {2, 0, 0},
         {}, true},
        {"not asked to follow", 0, 0x107, Place(kTurnZ, {3, 0, 0}), Place(kIdentity, {}), {}, {2, 0, 0}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto g = Still(r.parFlags);
        PARticuleElem e;
        e.Bind(g.get());
        e.emitterFlags = r.emitterFlags;
        e.UpdateWorldTransform(Place(kIdentity, {1, 0, 0}));
        std::vector<Particle*> ps;
        for (int k = 0; k < 4; ++k) ps.push_back(&partest::AddParticle(e, {2, 0, 0}, r.velocity, 100));
        e.Simulate(0.5f);
        for (Particle* p : ps) ExpectNear(p->position, Vector3{2, 0, 0} + r.velocity * 0.5f);
        e.local = r.local;
        e.UpdateWorldTransform(r.owner);
        if (r.bornThisStep)
            for (Particle* p : ps) p->flags |= Particle::BornThisStep;
        e.Simulate(0.5f);
        const Vector3 want = r.bornThisStep || !r.parFlags ? Vector3{2, 0, 0} + r.velocity : r.position;
        for (Particle* p : ps) {
            ExpectNear(p->position, want);
            ExpectNear(p->velocity, r.parFlags & kLocal && !r.bornThisStep ? r.turnedVelocity : r.velocity);
        }
        // The step that moved made the current transforms the previous ones.
        ExpectNear(e.previousWorld.position, e.world.position);
        EXPECT_EQ(e.previousWorld.rotation, e.world.rotation);
    }
}

// The first step only takes the transforms as the previous ones, however
// far they are from the initial identity; the next step without a move
// carries nothing either.
TEST(ParticleFollow, TheFirstStepTakesTheTransformsAndMovesNothing) {
    auto g = Still(ParticleGenerator::FlagLocalSpace | ParticleGenerator::FlagFollowEmitter);
    PARticuleElem e;
    e.Bind(g.get());
    e.UpdateWorldTransform(Place(kTurnZ, {5, 0, 0}));
    Particle& p = partest::AddParticle(e, {2, 0, 0}, {0, 0, 0}, 100);
    e.liveCount = 1;
    EXPECT_EQ(e.previousValid, 0u);
    for (int step = 0; step < 2; ++step) {
        e.Simulate(0.5f);
        ExpectNear(p.position, {2, 0, 0});
        EXPECT_EQ(e.previousValid, 1u);
        EXPECT_EQ(e.previousWorld.rotation, kTurnZ);
        ExpectNear(e.previousOwner.position, {5, 0, 0});
    }
}

// Swirl mode turns the acceleration from the world's axes into the owner's
// (transpose(world rotation) x owner rotation), unless the emitter flag
// 0x200 keeps it as it is. Acceleration (1, 0, 0) for 0.5 s, no gravity.
TEST(ParticleFollow, SwirlAccelerationTurnsIntoTheOwnersAxes) {
    const struct Row {
        const char* what;
        uint32_t emitterFlags;
        Vector3 velocity;
    } rows[] = {
        // Without the full transform the world keeps the local axes: the
        // owner's quarter turn about z is the acceleration rotation.
        {"position only", 0x007, {0, 0.5f, 0}},
        {"position only, not turned", 0x207, {0.5f, 0, 0}},
        // With it the world has the owner's axes: nothing is left to turn.
        {"full transform", 0x107, {0.5f, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        MTH_FillRandomTable();
        auto g = Still(0, 14);
        PARticuleElem e;
        e.Bind(g.get());
        e.emitterFlags = r.emitterFlags;
        // A stale rotation: recomputed by the step, or with 0x200 not used.
        e.accelerationRotation = kTurnY;
        e.UpdateWorldTransform(Place(kTurnZ, {0, 0, 0}));
        Particle& p = partest::AddParticle(e, {0, 0, 0}, {0, 0, 0}, 100);
        p.acceleration = {1, 0, 0};
        e.Simulate(0.5f);
        ExpectNear(p.velocity, r.velocity);
        ExpectNear(p.position, r.velocity * 0.5f);
        // The acceleration itself stays in the world's axes.
        ExpectNear(p.acceleration, {1, 0, 0});
    }
}

// A trail's points but the newest move by the emitter's displacement d0
// (here the local transform's move) when the particles follow it.
TEST(ParticleFollow, TrailPointsFollowTheEmitterWithFollowOn) {
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "following" : "not following");
        auto g = Still(follow ? ParticleGenerator::FlagFollowEmitter : 0);
        g->mu32_RenderMode = 1;
        g->mu32_TrailNumOlds = 4;
        g->mf32_TrailOldTimer = 0.15f;  // a new point every other step
        PARticuleElem e;
        e.Bind(g.get());
        Particle& p = partest::AddParticle(e, {0, 0, 0}, {1, 0, 0}, 100);
        for (int k = 0; k < 4; ++k) e.Simulate(0.1f);
        ASSERT_TRUE(p.hasTrail);
        const ParticleTrailPoint* ring = e.TrailRing(p);
        ASSERT_NE(ring, nullptr);
        const uint16_t start = p.trailStart, end = p.trailEnd;
        ASSERT_EQ(end, 2u);
        std::vector<Vector3> before;
        for (uint32_t k = 0; k < 4; ++k) before.push_back(ring[k].position);
        e.local.position = {0, 0, 1};
        e.UpdateWorldTransform(Place(kIdentity, {0, 0, 0}));
        e.Simulate(0.1f);
        const Vector3 d0 = follow ? Vector3{0, 0, 1} : Vector3{0, 0, 0};
        for (uint32_t k = start; k != end; k = (k + 1) % 4) ExpectNear(ring[k].position, before[k] + d0);
        // The newest point is the particle's, which moved by d1 as well.
        ExpectNear(ring[p.trailEnd].position, p.position);
        ExpectNear(p.position, Vector3{0.5f, 0, 0} + d0);
    }
}

}  // namespace
