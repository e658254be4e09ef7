// Commands reach the emitter on the render side while the main thread
// steps it: the render side only hands them over, the main thread applies
// them at its next step, and quads are built from what the main thread
// published. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/Random.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/visuals/ParticleVisual.h"

namespace {

std::unique_ptr<ParticleGenerator> TwoStageFountain(uint32_t maxPart) {
    auto g = std::make_unique<ParticleGenerator>();
    g->mu32_MaxPart = maxPart;
    EXPECT_TRUE(g->AllocStages(2, true));
    for (uint32_t i = 0; i < 2; ++i) {
        ParticleStage& s = g->stages[i];
        s.mf32_LifeMin = s.mf32_LifeMax = 0.5f;
        s.mau32_ColorKeysA[0] = i ? 0xFF00FF00u : 0xFFFF0000u;
        s.mf32_SizeMinX = s.mf32_SizeMaxX = s.mf32_SizeMinY = s.mf32_SizeMaxY = 0.25f;
    }
    g->mf32_NbPerSec = 2000;
    g->mu32_SpeedDirMode = 14;
    g->mf32_Gravity = 9.8f;
    return g;
}

template <class Command>
Command Record(PARticuleElem& e, uint32_t parameter) {
    Command c;
    c.header = {&e, parameter, Z3D_CommandRecord::OpSet, sizeof(Command)};
    return c;
}

// Each kind of command waits for the main thread's next step; what the
// render side built before then keeps the old state.
TEST(ParticleCommandHandOver, CommandsTakeEffectAtTheNextMainThreadStep) {
    MTH_FillRandomTable();
    auto g = TwoStageFountain(50);
    PARticuleElem e;
    e.Bind(g.get());
    auto i = Record<PAR_IntCommand>(e, 2);
    i.id = 8, i.value = 15;  // orientation
    auto f = Record<PAR_FloatCommand>(e, 3);
    f.id = 1, f.value = 7.0f;  // rate
    auto v = Record<PAR_VectorCommand>(e, 4);
    v.id = 52, v.value = {1, 2, 3};  // shape centre, marks the bounds
    auto flags = Record<PAR_FlagsCommand>(e, 1);
    flags.clear = PARticuleElem::FlagEmit;
    for (const Z3D_CommandRecord* r : {&i.header, &f.header, &v.header, &flags.header})
        EXPECT_EQ(e.ExecuteCommand(r), 0u);
    EXPECT_EQ(g->mu32_Orientation, 0u);
    EXPECT_EQ(g->mf32_NbPerSec, 2000.0f);
    EXPECT_EQ(e.boundsDirty, 0u);
    EXPECT_NE(e.emitterFlags & PARticuleElem::FlagEmit, 0u);
    e.Update(nullptr, 1.0f / 30.0f);
    EXPECT_EQ(g->mu32_Orientation, 15u);
    EXPECT_EQ(g->mf32_NbPerSec, 7.0f);
    EXPECT_EQ(g->mt_Shape.Centre().z, 3.0f);
    EXPECT_EQ(e.boundsDirty, 1u);
    EXPECT_EQ(e.emitterFlags & PARticuleElem::FlagEmit, 0u);
    EXPECT_EQ(e.emittedCount, 0u);  // cleared before the step emitted
    // Applied once: the next step finds nothing pending.
    g->mf32_NbPerSec = 3.0f;
    e.Update(nullptr, 1.0f / 30.0f);
    EXPECT_EQ(g->mf32_NbPerSec, 3.0f);
}

// The visible flag and the generator's orientation reach quad building
// through the published state, a step later.
TEST(ParticleCommandHandOver, QuadsFollowThePublishedStateOnly) {
    MTH_FillRandomTable();
    auto g = TwoStageFountain(50);
    g->mu32_PARFlags = ParticleGenerator::FlagGenOnce;
    g->mu32_GenOnceValue = 4;
    g->mu32_EmitterCount = 4;
    PARticuleElem e;
    e.Bind(g.get());
    e.BuildQuads(nullptr, 0);
    EXPECT_EQ(e.BuiltQuadCount(), 0u);  // nothing published yet
    e.Update(nullptr, 0.01f);
    e.BuildQuads(nullptr, 0);
    EXPECT_EQ(e.BuiltQuadCount(), 4u);
    auto hide = Record<PAR_FlagsCommand>(e, 1);
    hide.clear = PARticuleElem::FlagVisible;
    e.ExecuteCommand(&hide);
    e.BuildQuads(nullptr, 0);
    EXPECT_EQ(e.BuiltQuadCount(), 4u);  // still shown until the main thread has stepped
    e.Update(nullptr, 0.01f);
    e.BuildQuads(nullptr, 0);
    EXPECT_EQ(e.BuiltQuadCount(), 0u);
}

// Emitters step on the main thread while the render side runs their
// commands and builds their quads, as in multithreaded mode.
TEST(ParticleCommandHandOver, EmittersStepWhileTheRenderSideRunsCommandsAndBuildsQuadsOrTrails) {
    // Render mode 1 builds trail ribbons from the published rings; a floor
    // constraint moves the particles in the main step as well.
    for (uint32_t renderMode : {0u, 1u}) {
        SCOPED_TRACE(renderMode);
        MTH_FillRandomTable();
        auto g = TwoStageFountain(400);
        g->mu32_RenderMode = renderMode;
        g->mu32_TrailNumOlds = 6;
        g->mat_Constraints[0].type = 5;
        g->mat_Constraints[0].af32_Params[1] = 0.5f;
        g->mu32_PARFlags |= ParticleGenerator::FlagConstraint0;
        Z3D_PARticule visual;
        PARticuleElem a(&visual), b(&visual);
        a.Bind(g.get());
        b.Bind(g.get());  // one generator shared by two emitters
        std::atomic<bool> done{false};
        std::atomic<uint32_t> rounds{0};
        std::thread render([&] {
            uint32_t n = 0;
            while (!done.load()) {
                for (PARticuleElem* e : {&a, &b}) {
                    auto i = Record<PAR_IntCommand>(*e, 2);
                    i.id = 8, i.value = int32_t(n % 17);
                    auto f = Record<PAR_FloatCommand>(*e, 3);
                    f.id = 2, f.value = 1.0f + float(n % 5);
                    auto v = Record<PAR_VectorCommand>(*e, 4);
                    v.id = 1, v.value = {0, 0, float(n % 3)};
                    auto fl = Record<PAR_FlagsCommand>(*e, 1);
                    fl.set = n % 2 ? PARticuleElem::FlagEmit : 0;
                    fl.clear = n % 2 ? 0 : PARticuleElem::FlagEmit;
                    for (const Z3D_CommandRecord* r : {&i.header, &f.header, &v.header, &fl.header}) e->ExecuteCommand(r);
                    e->BuildQuads(nullptr, 0);
                }
                // The visual's position command, which the emitters read when they emit.
                Z3D_ParticlePositionCommand p;
                p.header = {&visual, 0, Z3D_CommandRecord::OpSet, sizeof p};
                p.position = {float(n % 7), 0, 0};
                visual.ExecuteCommand(&p.header);
                ++n;
                rounds.store(n);
            }
        });
        // Bounded: enough main steps, and at least a few render rounds among them.
        for (int i = 0; i < 300 || (rounds.load() < 20 && i < 100000); ++i) {
            visual.Update(&visual.object, 1.0f / 30.0f);
            a.Update(nullptr, 1.0f / 30.0f);
            b.Update(nullptr, 1.0f / 30.0f);
        }
        done = true;
        render.join();
        EXPECT_GE(rounds.load(), 1u);
        EXPECT_LE(a.liveCount, 400u);
        EXPECT_LE(b.liveCount, 400u);
        EXPECT_LE(g->mu32_Orientation, 16u);
    }
}

}  // namespace

namespace {

// The render side builds from the published copy, which holds only what
// it draws of each particle: quads and trails built from it are those
// built from the whole particles, in every orientation mode and format.
TEST(ParticleHandOver, ThePublishedCopyDrawsAsTheWholeParticlesDo) {
    struct Case {
        uint32_t orientation, renderMode, parFlags;
    };
    std::vector<Case> cases;
    for (uint32_t o = 0; o <= 17; ++o) cases.push_back({o, 0, 0});
    cases.push_back({0, 0, ParticleGenerator::FlagDepthSort});
    cases.push_back({16, 0, ParticleGenerator::FlagDepthSort});
    for (uint32_t o : {0u, 2u, 5u}) cases.push_back({o, 1, 0});
    cases.push_back({0, 0, ParticleGenerator::FlagCellBlend});
    cases.push_back({0, 0, ParticleGenerator::FlagSoft});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", render mode " << c.renderMode
                                        << ", flags " << c.parFlags);
        MTH_FillRandomTable();
        ENG_RandomSeed = ENG_RandomSeedStart;
        auto g = TwoStageFountain(60);
        g->mu32_Orientation = c.orientation;
        g->mu32_RenderMode = c.renderMode;
        g->mu32_PARFlags |= c.parFlags;
        g->mu32_CellAnim = 1;
        g->mf32_CellFPS = 7.0f;
        g->mu32_TrailNumOlds = 5;
        g->mf32_TrailOldTimer = 0.02f;
        g->mf32_AngleMin = -2, g->mf32_AngleMax = 2;  // spinning quads
        g->mt_LocalPivot = {0.2f, -0.1f, 0.05f};
        g->mf32_RotateOffset = 0.1f;
        PARticuleElem e;
        e.Bind(g.get());
        mth::Matrix4 camera = mth::Matrix4::Identity();
        camera.SetRow(3, {1, -4, 2});
        e.SetCamera(camera);
        e.world.rotation.SetRow(0, {0, 1, 0});
        e.world.rotation.SetRow(1, {-1, 0, 0});
        for (int i = 0; i < 12; ++i) e.Update(nullptr, 1.0f / 30.0f);
        ASSERT_GT(e.liveCount, 10u);
        e.BuildQuads(nullptr, 0);
        // The bytes of one format's vertices.
        auto bytes = [](const auto& vertices) {
            const auto* b = reinterpret_cast<const unsigned char*>(vertices.data());
            return std::vector<unsigned char>(b, b + vertices.size() * sizeof(vertices[0]));
        };
        std::vector<PARticuleElem::Range> ranges;
        if (c.parFlags & (ParticleGenerator::FlagCellBlend | ParticleGenerator::FlagSoft)) {
            std::vector<Z3D_CellBlendVertex> cells;
            std::vector<Z3D_SoftVertex> soft;
            e.BuildCellBlendQuads(cells, ranges);
            e.BuildSoftQuads(soft, ranges);
            const bool isSoft = c.parFlags & ParticleGenerator::FlagSoft;
            ASSERT_FALSE(isSoft ? soft.empty() : cells.empty());
            EXPECT_EQ(isSoft ? bytes(e.BuiltSoftVertices()) : bytes(e.BuiltCellBlendVertices()),
                      isSoft ? bytes(soft) : bytes(cells));
            continue;
        }
        const std::vector<ParticleVertex> published = e.BuiltVertices();
        const std::vector<uint16_t> publishedIndices = e.TrailIndices();
        std::vector<ParticleVertex> whole;
        std::vector<uint16_t> wholeIndices;
        if (c.renderMode == 1) {
            std::vector<Particle> live;
            std::vector<ParticleTrailPoint> rings;
            for (uint32_t i = 0; i < e.slotsInUse; ++i) {
                if (e.particles[i].stage < 0) continue;
                live.push_back(e.particles[i]);
                const ParticleTrailPoint* ring = e.TrailRing(e.particles[i]);
                if (ring) rings.insert(rings.end(), ring, ring + g->mu32_TrailNumOlds);
                else rings.resize(rings.size() + g->mu32_TrailNumOlds), live.back().hasTrail = false;
            }
            PARticuleElem::BuildTrailsFrom(live, rings, e.CurrentDrawState(), whole, wholeIndices);
            ASSERT_FALSE(wholeIndices.empty());
        } else {
            e.BuildQuads(whole, ranges);
        }
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(bytes(published), bytes(whole));
        EXPECT_EQ(publishedIndices, wholeIndices);
    }
}

}  // namespace
