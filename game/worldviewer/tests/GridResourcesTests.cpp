/*
 * Checks the resources a WorldViewer builds for a simulation grid and how they pass between the
 * simulation's thread and the renderer's. SyncGrid sizes textures and vertex buffers from the
 * world's two shifts, and a render pass remakes them when the shifts change. Data written on the
 * other thread stays locked until PreRender, which unlocks it and makes it the set drawn from; the
 * profiler's textures follow the same path. The tests read texels back through a lock to see what
 * arrived, and a last one ties the vertex declaration to a flag bit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "StandInWorld.h"
#include "ViewerFakes.h"
#include "render/device/Buffers.h"
#include "render/device/GpuResource.h"
#include "render/device/VertexDecl.h"
#include "render/tests/DeviceKit.h"

namespace {

using viewertest::RecordingWorld;
using viewertest::ScopedInterface;

class GridResourcesTest : public devicekit::DisplayTest {};

// Every byte of a lockable texture's level 0, row by row.
std::vector<uint8_t> Bytes(Z3D_GpuTexture* t, uint32_t bytesPerTexel) {
    // Rows are copied one at a time because rowPitch may exceed the texel bytes of a row, and the
    // padding must not enter the comparison. A null texture or a failed lock gives an empty
    // vector, which no caller can mistake for a full-size one filled with zeros.
    std::vector<uint8_t> out;
    Z3D_LockRecord r;
    r.flags = 1;  // read-only
    if (!t || !t->Lock(r)) return out;
    for (uint32_t y = 0; y < t->Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch;
        out.insert(out.end(), row, row + size_t(t->Width()) * bytesPerTexel);
    }
    t->Unlock(r);
    return out;
}

// One viewer goes through the cases in turn, so grids are remade at new sizes, dropped when either
// shift is 0, and made again afterwards. The last case must have a grid, since the quad index
// buffer is read after the loop.
TEST_F(GridResourcesTest, TheGridFollowsTheSimulationsShiftsAllCleared) {
    RecordingWorld world;
    ScopedInterface host(&world);
    WorldViewer viewer;
    struct Case {
        uint32_t a, b;
        bool grid;
    } cases[] = {{4, 3, true}, {5, 5, true}, {0, 5, false}, {5, 0, false}, {4, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "x" << c.b);
        world.shiftA = c.a;
        world.shiftB = c.b;
        EXPECT_EQ(viewer.SyncGrid(), c.grid);
        if (!c.grid) {
            for (uint32_t e = 0; e < 6; ++e) EXPECT_EQ(viewer.GridTexture(e), nullptr);
            EXPECT_EQ(viewer.QuadIndexBuffer(), nullptr);
            EXPECT_EQ(viewer.LockGridTexture(0, 0), nullptr);
            continue;
        }
        // Shifts 4 and 3 give 16 by 8 cells: entries 0 and 1 are then 16 by 16, being twice as
        // high, and entries 2 to 5 are 16 by 8.
        const uint32_t w = 1u << c.a, h = 1u << c.b;
        const struct {
            uint32_t entry, width, height, code, bytes;
        } textures[] = {{0, w, 2 * h, 0, 4}, {1, w, 2 * h, 0, 4}, {2, w, h, 27, 4},
                        {3, w, h, 27, 4},    {4, w, h, 20, 2},     {5, w, h, 20, 2}};
        for (const auto& t : textures) {
            Z3D_GpuTexture* gpu = viewer.GridTexture(t.entry);
            ASSERT_NE(gpu, nullptr) << t.entry;
            EXPECT_EQ(gpu->Width(), t.width);
            EXPECT_EQ(gpu->Height(), t.height);
            EXPECT_EQ(gpu->FormatCode(), t.code);
            EXPECT_EQ(Bytes(gpu, t.bytes), std::vector<uint8_t>(size_t(t.width) * t.height * t.bytes, 0)) << t.entry;
        }
        for (uint32_t i = 0; i < 2; ++i) {
            ASSERT_NE(viewer.SimulationVertexBuffer(i), nullptr);
            EXPECT_EQ(viewer.SimulationVertexBuffer(i)->byteSize, 64 * w * h);
        }
        ASSERT_NE(viewer.StaticGridVertexBuffer(), nullptr);
        // The size follows the row count alone, with 512 four-byte vertices a row: h = 8 gives 4 *
        // 512 * 9 = 18432 bytes.
        EXPECT_EQ(viewer.StaticGridVertexBuffer()->byteSize, 4 * 512 * (h + 1));
        for (uint32_t s = 0; s < kMeridanParticleSets; ++s)
            EXPECT_EQ(viewer.ParticleBuffer(s, 0) != nullptr, WorldViewer::ParticleCapacity[s] != 0) << s;
        // The lock marks its texture dirty.
        ASSERT_NE(viewer.LockGridTexture(2, 1), nullptr);
        EXPECT_EQ(viewer.State().dirty[0], 2u);
        // Unlocked before the next case, which replaces the texture.
        viewer.UnlockGridTexture(2, 1);
    }
    Z3D_IndexBuffer* quads = viewer.QuadIndexBuffer();
    ASSERT_NE(quads, nullptr);
    EXPECT_EQ(quads->indexCount, WorldViewer::QuadIndexCount);
    void* p = nullptr;
    ASSERT_TRUE(quads->Lock(&p, 0, 0, Z3D_LockReadOnly));
    const auto* idx = static_cast<const uint16_t*>(p);
    // Four vertices and six indices a quad, so quad n starts at vertex 4 * n; the second quad
    // reads 4, 5, 6, 6, 5, 7. The first vertex of the last quad must still fit the 16-bit index.
    const uint16_t last = uint16_t(4 * (WorldViewer::QuadIndexCount / 6 - 1));
    EXPECT_EQ(std::vector<uint16_t>(idx + 6, idx + 12), (std::vector<uint16_t>{4, 5, 6, 6, 5, 7}));
    EXPECT_EQ(std::vector<uint16_t>(idx + WorldViewer::QuadIndexCount - 6, idx + WorldViewer::QuadIndexCount),
              (std::vector<uint16_t>{last, uint16_t(last + 1), uint16_t(last + 2), uint16_t(last + 2),
                                     uint16_t(last + 1), uint16_t(last + 3)}));
    quads->Unlock();
}

// The hand-over locks on the simulation's thread; the swap unlocks (and so
// uploads) on this one, and the set drawn from holds the step's bytes.
TEST_F(GridResourcesTest, AStepWrittenOnTheSimulationsThreadReachesTheDrawnSet) {
    MeridanInterface face;
    face.loaded = true;
    g_meridanInterface = &face;
    {
        // The inner scope destroys the world and the viewer while the interface is still
        // installed; the global is cleared only after both are gone.
        WorldViewer viewer;
        MeridanHostLink link;
        link.user = &face;
        link.stepFinished = [](void* u) { static_cast<MeridanInterface*>(u)->ReportStep(); };
        MeridanWorldDesc d;
        d.shiftA = d.shiftB = 5;
        d.manual = 1;
        meridan::StandInWorld world(d, link);
        face.SetWorld(&world);
        // The grid has to exist before the step, because the hand-over writes into its textures.
        ASSERT_TRUE(viewer.SyncGrid());
        // Joined at once, so the step is complete before the checks and nothing runs beside them.
        std::thread([&] { world.StepByHand(); }).join();
        EXPECT_EQ(viewer.HandOvers(), 1u);
        // The hand-over alone leaves the index at 0; PreRender flips it to 1, and the set drawn
        // from is the other one, 1 - 1 = 0. That is entry 2 of the pair 2 and 3, while entry 3
        // keeps its cleared bytes.
        EXPECT_EQ(viewer.BufferIndex(), 0u);
        viewer.PreRender();
        ASSERT_EQ(viewer.BufferIndex(), 1u);
        const std::vector<uint8_t> drawn = Bytes(viewer.GridTexture(2), 4);
        // Also fails when the read-back lock did, as two empty vectors compare equal.
        EXPECT_NE(drawn, std::vector<uint8_t>(drawn.size(), 0));  // the heights arrived
        EXPECT_EQ(Bytes(viewer.GridTexture(3), 4), std::vector<uint8_t>(drawn.size(), 0));
        EXPECT_TRUE(world.IsDrawable());
        face.SetWorld(nullptr);
    }
    g_meridanInterface = nullptr;
}

}  // namespace

namespace {

// The profiler lends its textures from the simulation's thread; the unlock,
// which uploads, waits for the renderer's next pre-render.
TEST_F(GridResourcesTest, ProfilerTexturesAreLentInTurnAndGivenBackOnTheRenderersThread) {
    WorldViewer viewer;
    void* pixels = nullptr;
    uint32_t pitch = 0;
    bool lent = false;
    std::thread([&] { lent = viewer.LockProfilerTexture(&pixels, &pitch); }).join();
    ASSERT_TRUE(lent);
    EXPECT_NE(pixels, nullptr);
    // Two bytes a texel with no padding between rows.
    EXPECT_EQ(pitch, WorldViewer::ProfilerWidth * 2);
    void* again = nullptr;
    EXPECT_FALSE(viewer.LockProfilerTexture(&again, &pitch));  // one lent at a time
    std::thread([&] { viewer.UnlockProfilerTexture(); }).join();
    EXPECT_FALSE(viewer.LockProfilerTexture(&again, &pitch));  // not given back before the pre-render
    viewer.PreRender();
    ASSERT_TRUE(viewer.LockProfilerTexture(&again, &pitch));
    EXPECT_NE(again, pixels);  // the other texture
    // The second loan is returned too, so no texture is still locked when the viewer is destroyed.
    viewer.UnlockProfilerTexture();
    viewer.PreRender();
}

}  // namespace

namespace {

TEST_F(GridResourcesTest, APassRemakesAChangedGridAndKindSixDrawsNothing) {
    RecordingWorld world;
    world.shiftA = world.shiftB = 4;
    ScopedInterface host(&world);
    WorldViewer viewer;
    // A pass that finds the grid out of step with the world's shifts spends itself on remaking it
    // and answers false; the next pass of the same kind draws. The change of shiftA below takes
    // the same path, and the width goes from 16 to 1 << 5 = 32.
    EXPECT_FALSE(viewer.RenderPass(4));  // the grid is made, nothing drawn yet
    ASSERT_NE(viewer.GridTexture(0), nullptr);
    EXPECT_EQ(viewer.GridTexture(0)->Width(), 16u);
    EXPECT_TRUE(viewer.RenderPass(4));
    EXPECT_FALSE(viewer.RenderPass(6));
    world.shiftA = 5;
    EXPECT_FALSE(viewer.RenderPass(0));
    EXPECT_EQ(viewer.GridTexture(0)->Width(), 32u);
    g_meridanInterface->SetWorld(nullptr);
    EXPECT_FALSE(viewer.RenderPass(0));  // no world: nothing
}

}  // namespace

namespace {

TEST_F(GridResourcesTest, PatchDeclarationsFollowTheHeightSource) {
    WorldViewer viewer;
    Z3D_VertexDeclBuilder* a = viewer.PatchDeclaration(false);
    Z3D_VertexDeclBuilder* b = viewer.PatchDeclaration(true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->Declaration(), nullptr);
    EXPECT_NE(b->Declaration(), nullptr);
    // Two elements (and the end marker) against one.
    ASSERT_EQ(a->elements.Count(), 3u);
    ASSERT_EQ(b->elements.Count(), 2u);
    // The builder's elements are read in place as Direct3D's own element records.
    const D3DVERTEXELEMENT9* e = reinterpret_cast<const D3DVERTEXELEMENT9*>(&a->elements[0]);
    EXPECT_EQ(e[0].Stream, 0);
    EXPECT_EQ(e[0].Type, D3DDECLTYPE_SHORT2);
    EXPECT_EQ(e[0].Usage, D3DDECLUSAGE_POSITION);
    EXPECT_EQ(e[1].Stream, 1);
    EXPECT_EQ(e[1].Offset, 0);
    EXPECT_EQ(e[1].Usage, D3DDECLUSAGE_TEXCOORD);
    // With bit 26 clear the patches take the two-stream declaration, with the bit set the
    // one-element one.
    viewer.State().simulatorFlags &= ~(1u << 26);
    EXPECT_EQ(viewer.SetPatchVertexDeclaration(), a);
    viewer.State().simulatorFlags |= 1u << 26;
    EXPECT_EQ(viewer.SetPatchVertexDeclaration(), b);
}

}  // namespace
