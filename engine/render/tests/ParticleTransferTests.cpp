// Particle transfers between emitters: the record a transfer leaves in the
// target's inbox, the reception modes that consume it, and the death,
// periodic and contact triggers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/Random.h"
#include "render/device/GlobalZones.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "ParticleTestKit.h"

namespace {

using mth::Vector3;

// Equal minimum and maximum leave no random spread in life or size, so the tests can name exact
// values. The check is an EXPECT because ASSERT returns without a value, which a function with a
// return type does not allow.
std::unique_ptr<ParticleGenerator> Generator(uint32_t maxPart, uint32_t stages, float life) {
    auto g = std::make_unique<ParticleGenerator>();
    g->mu32_MaxPart = maxPart;
    EXPECT_TRUE(g->AllocStages(stages, true));
    for (uint32_t i = 0; i < stages; ++i) {
        ParticleStage& s = g->stages[i];
        s.mf32_LifeMin = s.mf32_LifeMax = life;
        s.mf32_SizeMinX = s.mf32_SizeMaxX = s.mf32_SizeMinY = s.mf32_SizeMaxY = 0.5f;
    }
    return g;
}

// A source emitter whose transfer slot 1 hands to a target emitter.
struct Pair {
    // The generators are declared before the emitters bound to them. Members are destroyed in
    // reverse order, so both emitters go while their generators still exist. The target's three
    // particles set the inbox bound, and its 5 s life can be told from the source's 1 s.
    std::unique_ptr<ParticleGenerator> sourceGen = Generator(8, 2, 1.0f), targetGen = Generator(3, 2, 5.0f);
    PARticuleElem source, target;
    Pair() {
        // Random state is global. Refilling the table and resetting the seed gives each Pair the
        // same start, whichever tests ran before.
        MTH_FillRandomTable();
        ENG_RandomSeed = ENG_RandomSeedStart;
        source.Bind(sourceGen.get());
        target.Bind(targetGen.get());
        sourceGen->mu32_PARFlags |= ParticleGenerator::FlagTransfers;
        source.SetTransferTarget(1, &target);
    }
    Particle& Add(const Vector3& at) { return partest::AddParticle(source, at, {0, 0, 0}, 1.0f); }
};

using partest::Word;

TEST(ParticleTransfers, ARecordCopiesTheParticleWithItsDirectionAndTheInboxIsBounded) {
    Pair t;
    Particle& p = t.Add({1, 2, 3});
    // Set so that the cleared hasTrail of the copies, checked below, is a change made by the
    // transfer and not the default.
    p.hasTrail = true, p.trailStart = 4;
    const Vector3 zero{0, 0, 0}, slanted{0, 3, 4};
    // No direction at all becomes +z, while a given zero vector stays zero and is not divided by
    // its length. The slanted one has length 5, so (0, 3, 4) becomes (0, 0.6, 0.8).
    struct Row {
        const Vector3* given;
        Vector3 want;
    } rows[] = {{nullptr, {0, 0, 1}}, {&zero, {0, 0, 0}}, {&slanted, {0, 0.6f, 0.8f}}};
    // The same particle is recorded three times, and each call adds 0.25 to its transferTime after
    // copying it. The copies therefore hold 0, 0.25 and 0.5, and the source ends at 0.75.
    for (const Row& r : rows) t.target.RecordTransfer(p, r.given, 0.25f);
    ASSERT_EQ(t.target.Inbox().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const TransferRecord& r = t.target.Inbox()[i];
        EXPECT_NEAR(r.direction.y, rows[i].want.y, 1e-6f) << i;
        EXPECT_NEAR(r.direction.z, rows[i].want.z, 1e-6f) << i;
        EXPECT_EQ(r.particle.position.y, 2.0f);
        EXPECT_EQ(r.particle.transferTime, 0.25f * float(i)) << "copied before the source's time grows";
        EXPECT_FALSE(r.particle.hasTrail) << "the copy holds no trail of the source's";
    }
    EXPECT_EQ(p.transferTime, 0.75f);
    t.target.RecordTransfer(p, nullptr, 0.25f);
    EXPECT_EQ(t.target.Inbox().size(), 3u) << "the target's particle count bounds its inbox";
}

TEST(ParticleTransfers, TheReceptionModeAdoptsEmitsFromOrDropsTheRecords) {
    struct Row {
        const char* what;
        uint32_t mode, flags;
        uint32_t records;
        uint32_t wantLive;
    } rows[] = {
        // Five handed over, three kept by the inbox of a three-particle target.
        {"adopted from the last while there is room", 1, 0, 5, 3},
        {"emitted from, each record a burst at its position", 2, ParticleGenerator::FlagGenOnce | 0x4000, 2, 2},
        {"mode 0 emits one burst as without records", 0, ParticleGenerator::FlagGenOnce, 2, 1},
        {"other modes drop them", 7, ParticleGenerator::FlagGenOnce, 2, 0},
        {"only transferred particles: nothing without records", 1, ParticleGenerator::FlagGenOnce | ParticleGenerator::FlagTransferOnly, 0, 0},
    };
    for (const Row& r : rows) {
        Pair t;
        t.targetGen->mu32_InTransfert = r.mode;
        t.targetGen->mu32_PARFlags |= r.flags;
        // One particle a burst, so in the emitting modes the live count equals the number of
        // bursts.
        t.targetGen->mu32_GenOnceValue = 1;
        for (uint32_t i = 0; i < r.records; ++i) {
            Particle& p = t.Add({float(i), 0, 0});
            // Stage 1 and a transferTime of 0.5 differ from the values of a fresh particle, so the
            // checks on adopted ones prove a restart and not a plain copy.
            p.stage = 1;
            p.transferTime = 0.5f;
            t.target.RecordTransfer(p, nullptr, 0.1f);
        }
        t.target.EmitFromInbox({0, 0, 0}, {0, 0, 0}, 0.1f);
        EXPECT_EQ(t.target.liveCount, r.wantLive) << r.what;
        // The inbox ends empty in every mode, also when the records were ignored or dropped, so
        // none waits for a later call.
        EXPECT_TRUE(t.target.Inbox().empty()) << r.what;
        // The transfer-only row also uses mode 1 but has no records and no live particles, so it
        // must stay out of these checks. With five handed over, the inbox keeps x = 0, 1, 2, and
        // adoption from the back puts x = 2 - k into particle k.
        if (r.mode == 1 && r.records) {
            // The three records kept (2, 1, 0), from the last, restarted at stage 0.
            for (uint32_t k = 0; k < 3; ++k) {
                const Particle& p = t.target.particles[k];
                EXPECT_EQ(p.position.x, float(2 - k)) << r.what;
                EXPECT_EQ(p.stage, 0) << r.what;
                EXPECT_EQ(p.transferTime, 0.0f) << r.what;
                EXPECT_EQ(p.remainingLife, 5.0f) << "a new life of stage 0";
            }
        }
        // Emission walks the records from the first, the reverse of adoption in mode 1.
        if (r.mode == 2) {
            EXPECT_EQ(t.target.particles[0].position.x, 0.0f) << "at the first record";
            EXPECT_EQ(t.target.particles[1].position.x, 1.0f) << "at the second record";
        }
    }
}

TEST(ParticleTransfers, DeathPeriodicAndContactTriggersHandParticlesOn) {
    struct Row {
        const char* what;
        uint32_t mode;
        bool removeOnTransfer;
        int wantRecords;  // -1: one for each step the particle lived through
        bool wantRemoved;
    } rows[] = {
        // Two stages of 1 s: recorded in the step the second one ends.
        {"on death", 9, false, 1, true},
        // Every step without a curve, but not the one it dies in.
        {"periodically", 11, false, -1, true},
        // A floor contact every step at half the particle's height (slot 2 is mode 3).
        {"on its slot's contact", 3, false, 1, false},
        {"on any contact, then removed", 10, true, 1, true},
        {"not on another slot's contact", 2, false, 0, false},
    };
    for (const Row& r : rows) {
        Pair t;
        // The periodic row leaves a record for more than 50 steps, which the target's usual bound
        // of three would cut short.
        t.targetGen->mu32_MaxPart = 100;
        t.sourceGen->mau32_TransfertMode[1] = r.mode;
        if (r.removeOnTransfer) t.sourceGen->mu32_PARFlags |= ParticleGenerator::FlagRemoveOnTransfer;
        // Modes 9 and 11 depend on the particle's life alone; the other rows need something to
        // touch.
        const bool contact = r.mode != 9 && r.mode != 11;
        if (contact) {
            t.sourceGen->mat_Constraints[2].type = 5;
            t.sourceGen->mat_Constraints[2].af32_Params[0] = 0.0f;
            t.sourceGen->mat_Constraints[2].af32_Params[2] = Word(0);
            // The shift must match the index in mat_Constraints: slot 2 is enabled by the flag two
            // bits above the first slot's.
            t.sourceGen->mu32_PARFlags |= ParticleGenerator::FlagConstraint0 << 2;
        }
        // At 0.4 the particle touches the floor at 0 in its first step. At 5.0 no constraint is
        // enabled, so it just lives out its stages.
        t.Add({0, 0, contact ? 0.4f : 5.0f});
        // Two stages of 1 s take 60 steps of 1/30 s. The 61st makes sure the end is passed even if
        // rounding leaves a sliver of life after the 60th.
        const int steps = contact ? 1 : 61;
        int lived = 0;
        for (int i = 0; i < steps; ++i) {
            t.source.Simulate(1.0f / 30.0f);
            // Counted after the step, so the step in which the particle dies adds nothing. This
            // matches the periodic mode, which records no transfer in that step.
            lived += t.source.liveCount == 1 ? 1 : 0;
        }
        // Without this floor an early death would go unnoticed, since the periodic row compares
        // the inbox with whatever count was reached.
        if (!contact) {
            EXPECT_GT(lived, 50) << r.what;
        }
        EXPECT_EQ(t.target.Inbox().size(), size_t(r.wantRecords < 0 ? lived : r.wantRecords)) << r.what;
        EXPECT_EQ(t.source.liveCount == 0, r.wantRemoved) << r.what;
        // Rows that expect no record are skipped, as there would be no first entry to read.
        if (r.wantRecords && contact) {
            EXPECT_NEAR(t.target.Inbox()[0].direction.z, 1.0f, 1e-6f) << "the contact normal goes with it";
        }
    }
}

TEST(ParticleTransfers, AKeptInsideZoneContactHandsTheParticleOnTwice) {
    Pair t;
    // The zones are shared by the whole process, so the test starts a new frame before adding its
    // own and another one when it is done.
    Z3D_GetGlobalZones().NewFrame(1.0f);
    Z3D_GlobalZone* z = Z3D_GetGlobalZones().Add(0);
    ASSERT_NE(z, nullptr);
    *z = Z3D_GlobalZone{};
    z->kind = GZ_Sphere, z->value1 = 3.0f, z->mask = 1;
    // Well above the two records expected, so the count cannot come from the inbox bound.
    t.targetGen->mu32_MaxPart = 10;
    // Mode 10 hands on at any contact, so the constraint's slot 0 need not match the transfer slot
    // 1.
    t.sourceGen->mau32_TransfertMode[1] = 10;
    ParticleConstraint& c = t.sourceGen->mat_Constraints[0];
    c.type = 8;
    const float params[5] = {Word(1), Word(0), 0.5f, Word(0), Word(1)};
    std::memcpy(c.af32_Params, params, sizeof params);
    t.sourceGen->mu32_PARFlags |= ParticleGenerator::FlagConstraint0;
    Particle& p = t.Add({4, 0, 0});
    // Called directly and not through Simulate, so both records come from a single pass over one
    // particle and one constraint.
    t.source.ApplyConstraints(p, {0, 0, 0}, 0.1f);
    EXPECT_EQ(t.target.Inbox().size(), 2u) << "the reaction runs before the bounce and inside it";
    Z3D_GetGlobalZones().NewFrame(1.0f);
}

}  // namespace
