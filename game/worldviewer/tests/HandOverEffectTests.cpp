#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "StandInWorld.h"
#include "ViewerFakes.h"
#include "worldviewer/Vegetation.h"

namespace {

using viewertest::CpuViewer;
using viewertest::ScopedInterface;

// The stand-in stepped by hand into a viewer whose buffer sets are CPU
// memory: what the viewer hands over shows in what the step reports.
struct HandOverEffect : ::testing::Test {
    static MeridanWorldDesc Desc() {
        MeridanWorldDesc d;
        d.shiftA = d.shiftB = 6;
        d.manual = 1;
        d.seed = 2;
        return d;
    }
    static MeridanHostLink Link(MeridanInterface* face) {
        MeridanHostLink link;
        link.user = face;
        link.stepFinished = [](void* u) { static_cast<MeridanInterface*>(u)->ReportStep(); };
        return link;
    }
    ScopedInterface host{nullptr};
    meridan::StandInWorld world{Desc(), Link(&host.face)};
    CpuViewer* viewer = nullptr;
    void SetUp() override {
        host.face.SetWorld(&world);
        viewer = new CpuViewer(6, 6);
    }
    void TearDown() override { delete viewer; }
    // One step handed over and taken back; answers the set drawn from.
    uint32_t Step() {
        viewertest::g_fakeTime += 1.0;
        std::thread([&] { world.StepByHand(); }).join();
        viewer->SwapSimulationBuffers();
        return 1 - viewer->BufferIndex();
    }
};

// The kind table that the particles hand over comes from the mesh table:
// plants without sizes leave the fire nothing to burn.
TEST_F(HandOverEffect, TheKindTableReachesTheSimulation) {
    struct Case {
        const char* what;
        bool table;
        float size;
        bool burns;
    } cases[] = {{"no mesh table", false, 0.0f, true}, {"sized plants", true, 2.0f, true},
                 {"plants without size", true, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        VegetationMesh mesh;
        mesh.size[0] = mesh.size[1] = c.size;
        VegetationMesh* table[3 * 64] = {};
        for (uint32_t k = 0; k < 64; ++k) table[k] = &mesh;
        if (c.table) viewer->State().meshes = table;
        Step();
        EXPECT_EQ(world.particleQuads[1] > 0, c.burns);
        EXPECT_EQ(world.particleQuads[0] > 0, c.burns);
    }
}

// The constant block that the hand-over gives the simulation: the terrain's
// fire record, or the defaults without one.
TEST_F(HandOverEffect, TheParticleConstantsFollowTheTerrainsRecords) {
    WorldViewerParticleSettings fire;
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    std::memcpy(fire.colourA, half, sizeof half);
    struct Case {
        const char* what;
        bool terrain, record;
        uint32_t colour;
    } cases[] = {{"no terrain", false, true, 0xFF2080FFu},
                 {"a terrain without records", true, false, 0xFF2080FFu},
                 {"a terrain with a fire record", true, true, 0xFF104080u}};
    int terrain = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        viewer->terrain = c.terrain ? &terrain : nullptr;
        viewer->WorldViewer::particles.settings[WorldViewerParticles::Fire] = c.record ? &fire : nullptr;
        const uint32_t set = Step();
        ASSERT_GT(world.particleQuads[1], 0u);
        uint32_t colour;
        std::memcpy(&colour, viewer->particles[set][1].data() + 12, 4);
        EXPECT_EQ(colour, c.colour);
    }
}

}  // namespace

#include "LandscapeKit.h"

namespace {

// The widest patch column (16 cells a patch) of a section of the lists the
// viewer reads, and its entry count.
void Columns(const uint8_t* section, uint32_t& widest, uint32_t& entries) {
    widest = entries = 0;
    const uint8_t* p = section;
    for (uint32_t r = 0; r < 9; ++r) {
        uint32_t n;
        std::memcpy(&n, p + 4, 4);
        for (uint32_t i = 0; i < n; ++i) widest = std::max<uint32_t>(widest, p[8 + 4 * i]);
        entries += n;
        p += 8 + size_t(n) * 4;
    }
}

using LandscapeCulling = viewertest::LandscapeTest;

// The camera of the opaque pass (kind 4) culls the main view's patches of
// the next step, the shadow pass's (kind 3) those of its cascade; a view of
// the first 64 cells, widened by a tenth, keeps patch columns 0-4.
TEST_F(LandscapeCulling, ThePassesCamerasCullTheNextStepsPatches) {
    struct Case {
        uint32_t kind;
        uint32_t narrow;  // bit s: section s keeps columns 0-4
    } cases[] = {{4, 0b000011}, {3, 0b000111}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        LookStraightDown(64);
        viewer->RenderPass(c.kind);
        std::thread([&] { world->StepByHand(); }).join();
        viewer->PreRender();
        for (uint32_t s = 0; s < kMeridanPatchSections; ++s) {
            uint32_t widest, entries;
            Columns(world->patchList + s * kMeridanPatchSectionBytes, widest, entries);
            const bool narrow = (c.narrow >> s) & 1;
            EXPECT_GT(entries, 0u) << s;
            EXPECT_EQ(widest, narrow ? 4u : 15u) << s;
        }
    }
}

}  // namespace
