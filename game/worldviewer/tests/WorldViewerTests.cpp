/*
 * Drives a WorldViewer against a recording world and a fake clock and checks what each side gets
 * to see. A hand-over starts in SimulationSync, which locks one of two buffer sets and lends it to
 * the world; SwapSimulationBuffers waits for the world's jobs, unlocks the set and turns to the
 * other one. The viewer finds its world through a global interface pointer, so the world and the
 * interface are made before the viewer and outlive it. Further tests cover the state's defaults,
 * the profiler markers, the patch index buffers and the link that materials read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ViewerFakes.h"
#include "worldviewer/PatchIndices.h"
#include "worldviewer/WorldViewer.h"

namespace {

using viewertest::CpuViewer;
using viewertest::g_fakeTime;
using viewertest::RecordingWorld;
using viewertest::ScopedInterface;

// The member order matters: host takes the address of world, and the viewer, declared last, is
// destroyed first, while the other two still exist.
struct HandOverTest : ::testing::Test {
    RecordingWorld world;
    ScopedInterface host{&world};
    CpuViewer viewer;
    void SetUp() override {
        g_fakeTime = 10.0;
        // A set is lent only if the world's shifts match the viewer's grid;
        // AGridThatNoLongerMatchesIsNotLent shows the refusal.
        world.shiftA = world.shiftB = 4;
    }
    // One hand-over at time t, then the renderer's swap; answers whether it lent.
    bool HandOverAndSwap(double t) {
        g_fakeTime = t;
        // locks rises only when a set was really locked, so comparing it before and after tells a
        // hand-over from a refused one. The swap may run in both cases, as it does nothing when no
        // set is lent.
        const uint32_t before = viewer.locks;
        viewer.SimulationSync();
        viewer.SwapSimulationBuffers();
        return viewer.locks != before;
    }
};

TEST_F(HandOverTest, TheWorldHearsTheHandOversCallsInOrder) {
    // With a mesh table the state holds the kind table, which follows the
    // layer entries; the kind words need the kind values too.
    VegetationMesh* table[3 * 64] = {};
    float values[64] = {};
    viewer.State().meshes = table;
    viewer.State().kindValues = values;
    viewer.SimulationSync();
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"SetVegetationKindWords", "SetVegetationCulling", "SetLayerParameters",
                                        "SetKindParameterTable", "SetViewMatrices", "SetParticleState",
                                        "SetWritePointers"}));
    EXPECT_EQ(world.lastColour, viewer.colour[0].data());
    EXPECT_EQ(viewer.HandOverFlags() & WorldViewer::HandOverLent, WorldViewer::HandOverLent);
    for (const auto& p : world.parameters) EXPECT_FLOAT_EQ(p[2], 11.3137085f);
    world.calls.clear();
    viewer.SwapSimulationBuffers();
    // The wait is the only call the swap makes to the world. The index then goes from 0 to 1,
    // which is why the next hand-over lends colour[1].
    EXPECT_EQ(world.calls, (std::vector<std::string>{"WaitForJobs(all)"}));
    EXPECT_EQ(viewer.BufferIndex(), 1u);
    // The next hand-over lends the other set; without the mesh table the
    // state holds no kind table to hand over.
    g_fakeTime += 1.0;
    // kindValues stays set, so the missing mesh table alone drops both SetVegetationKindWords and
    // SetKindParameterTable from the list below.
    viewer.State().meshes = nullptr;
    world.calls.clear();
    viewer.SimulationSync();
    EXPECT_EQ(world.lastColour, viewer.colour[1].data());
    EXPECT_EQ(world.calls, (std::vector<std::string>{"SetVegetationCulling", "SetLayerParameters", "SetViewMatrices",
                                                     "SetParticleState", "SetWritePointers"}));
}

TEST_F(HandOverTest, TheLightingSwitchGoesToTheWorldAtEachStep) {
    struct Case {
        bool off;
        int32_t word;
        float factor;
    } cases[] = {{false, 0, 1.0f}, {true, -1, 0.0f}, {false, 0, 1.0f}};
    // The loop never swaps, so the set lent in the first step is still out during the next two,
    // and the lighting words must reach the world all the same. The third case checks that
    // clearing bit 10 undoes what setting it did.
    for (const Case& c : cases) {
        if (c.off) viewer.State().simulatorFlags |= 1u << 10;
        else viewer.State().simulatorFlags &= ~(1u << 10);
        viewer.SimulationSync();
        EXPECT_EQ(world.lightingWord, c.word);
        EXPECT_EQ(world.lightFactor, c.factor);
    }
}

TEST_F(HandOverTest, AtMost35HandOversASecondOverTwoSecondWindows) {
    // 35 hand-overs at 34.9 a second are all allowed; a 36th before the
    // second is out is not.
    for (int k = 0; k < 35; ++k) ASSERT_TRUE(HandOverAndSwap(10.0 + k / 34.9)) << k;
    // The 35th hand-over came at 10 + 34 / 34.9, about 10.974, so 10.99 is still within the first
    // second. The refusal leaves the total at 35, and the two accepted later bring it to 37.
    EXPECT_FALSE(HandOverAndSwap(10.99));
    EXPECT_EQ(viewer.HandOvers(), 35u);
    // Once the window has moved on, hand-overs count from zero again.
    EXPECT_TRUE(HandOverAndSwap(12.5));
    EXPECT_TRUE(HandOverAndSwap(12.6));
    EXPECT_EQ(viewer.HandOvers(), 37u);
}

TEST_F(HandOverTest, HandOversThatDoNotHappenDoNotCountAgainstTheRate) {
    // Each round syncs three times, but only the middle call lends a set. If the failed or the
    // repeated calls counted too, the rate limit would be used up long before round 35 and later
    // rounds would be refused.
    for (int k = 0; k < 35; ++k) {
        g_fakeTime = 10.0 + k / 34.9;
        // A step whose set cannot be locked is not counted.
        viewer.failLocks = true;
        viewer.SimulationSync();
        viewer.failLocks = false;
        viewer.SimulationSync();
        // Nor are steps that find the set still lent.
        viewer.SimulationSync();
        // Without this swap the set would stay lent and the next round could not lock one.
        viewer.SwapSimulationBuffers();
    }
    EXPECT_EQ(viewer.HandOvers(), 35u);
    EXPECT_EQ(viewer.locks, 35u);
}

TEST_F(HandOverTest, EachHandOverPairsWithOneSwap) {
    viewer.SwapSimulationBuffers();  // nothing lent: nothing happens
    EXPECT_EQ(viewer.unlocks, 0u);
    EXPECT_EQ(viewer.BufferIndex(), 0u);
    EXPECT_TRUE(world.calls.empty());
    viewer.SimulationSync();
    g_fakeTime += 0.5;
    viewer.SimulationSync();  // the set is still lent: not locked again
    EXPECT_EQ(viewer.locks, 1u);
    // The simulation's swap notification only asks.
    viewer.RequestSwap();
    EXPECT_TRUE(viewer.SwapRequested());
    EXPECT_EQ(viewer.unlocks, 0u);
    viewer.PreRender();
    EXPECT_FALSE(viewer.SwapRequested());
    // PreRender has already answered the request, so this extra swap must not unlock a second time
    // or move the index back to 0.
    viewer.SwapSimulationBuffers();
    EXPECT_EQ(viewer.unlocks, 1u);
    EXPECT_EQ(viewer.BufferIndex(), 1u);
    EXPECT_FALSE(viewer.doubleLock);
    EXPECT_FALSE(viewer.doubleUnlock);
}

TEST(HandOver, NothingHappensWithoutAWorldOrWithoutTheLibraries) {
    {
        ScopedInterface host(nullptr);
        CpuViewer viewer;
        viewer.SimulationSync();
        // Asking for the lock directly has to fail as well, not only the route through
        // SimulationSync.
        EXPECT_FALSE(viewer.LockSimulationBuffers(0));
        EXPECT_EQ(viewer.locks, 0u);
        EXPECT_EQ(viewer.HandOverFlags() & WorldViewer::HandOverLent, 0u);
    }
    {
        RecordingWorld world;
        world.shiftA = world.shiftB = 4;
        ScopedInterface host(&world, false);
        CpuViewer viewer;
        viewer.SimulationSync();
        EXPECT_EQ(viewer.locks, 0u);
        EXPECT_EQ(world.lightFactor, 1.0f);  // the lighting words still go
    }
    {
        CpuViewer viewer;  // no interface at all
        viewer.SimulationSync();
        viewer.PreRender();
        EXPECT_EQ(viewer.locks, 0u);
    }
}

TEST(HandOver, AGridThatNoLongerMatchesIsNotLent) {
    RecordingWorld world;
    world.shiftA = 5;
    world.shiftB = 4;
    ScopedInterface host(&world);
    // One differing shift is enough to refuse: 5 against 4 in shiftA, while shiftB agrees.
    CpuViewer viewer(4, 4);
    viewer.SimulationSync();
    EXPECT_EQ(viewer.locks, 0u);
    EXPECT_EQ(viewer.HandOverFlags() & WorldViewer::HandOverLent, 0u);
}

TEST(HandOver, ParticleCountsAreClippedToTheSetsCapacity) {
    RecordingWorld world;
    ScopedInterface host(&world);
    CpuViewer viewer;
    const uint32_t given[kMeridanParticleSets] = {10, 5000, 3, 0, 4096};
    // Each count is cut to the capacity of its own set: 5000 becomes 4096 in set 1, while the 3
    // quads given for set 2 become 0, so that set holds none. A set index past the end also
    // answers 0.
    const uint32_t drawn[kMeridanParticleSets] = {10, 4096, 0, 0, 4096};
    std::memcpy(world.particleQuads, given, sizeof given);
    for (uint32_t s = 0; s < kMeridanParticleSets; ++s) EXPECT_EQ(viewer.ParticleQuadCount(s), drawn[s]) << s;
    EXPECT_EQ(viewer.ParticleQuadCount(kMeridanParticleSets), 0u);
}

TEST(WorldViewer, TheOverrideTextureTakesOnlyCompleteRecords) {
    CpuViewer viewer;
    auto* texture = reinterpret_cast<Z3D_Texture*>(uintptr_t(0x1000));  // never dereferenced
    const WorldViewerOverride full{texture, 1, 0xD};
    viewer.SetOverrideTexture(&full);
    EXPECT_EQ(viewer.Override().texture, texture);
    EXPECT_EQ(viewer.Override().flags, 0xDu);
    const WorldViewerOverride incomplete[] = {{nullptr, 1, 1}, {texture, 0, 1}};
    // A record without a texture or with 0 in its second field does not leave the old override
    // standing, it clears it. The full record is set again before each case so that there is
    // something to clear.
    for (const WorldViewerOverride& r : incomplete) {
        viewer.SetOverrideTexture(&full);
        viewer.SetOverrideTexture(&r);
        EXPECT_EQ(viewer.Override().texture, nullptr);
        EXPECT_EQ(viewer.Override().flags, 0u);
    }
    viewer.SetOverrideTexture(&full);
    // A null record clears the override in the same way.
    viewer.SetOverrideTexture(nullptr);
    EXPECT_EQ(viewer.Override().texture, nullptr);
    viewer.SetGroundTint(1.0f, 2.0f);
    EXPECT_EQ(viewer.State().groundTint[1], 2.0f);
    viewer.State().blobWords[2] = 7;
    viewer.ClearWaterBlobState();
    EXPECT_EQ(viewer.State().blobWords[2], 0u);
}

TEST(WorldViewerState, FlagDefaultsFollowTheVertexTextureCaps) {
    struct Case {
        bool g16r16f, r32f;
        uint32_t extended;
        bool r32Layout;
    } cases[] = {
        {false, false, 0x14FA8640u, false},
        {true, false, 0x14FA8641u, false},
        {false, true, 0x14FA8642u, true},
        {true, true, 0x14FA8643u, false},
    };
    // Bit 0 of the extended flags follows the G16R16F cap and bit 1 the R32F cap, so both together
    // end in 3. The R32 layout is chosen only when R32F is there and G16R16F is not.
    for (const Case& c : cases) {
        WorldViewerState s;
        s.SetDefaults(c.g16r16f, c.r32f);
        EXPECT_EQ(s.simulatorFlags, 0x77070277u);
        EXPECT_EQ(s.simulatorExtendedFlags, c.extended);
        EXPECT_EQ(s.simulatorExtraFlags, 0x910003FFu);
        EXPECT_EQ(s.UsesR32Heightfield(), c.r32Layout);
        EXPECT_EQ(s.fixedTriangulation, 0u);
    }
    // The third argument is a mask: bits inside it come from the second argument, the others from
    // the first. Here 0xF0F0 keeps 0xF000, and the low byte is replaced by 0x0F.
    EXPECT_EQ(WorldViewerState::MergeFlags(0xF0F0u, 0x000Fu, 0x00FFu), 0xF00Fu);
}

TEST(WorldViewerState, TheGridConstantBlockStartsZeroedAndAligned) {
    // Blocks the heap hands out again (past its quarantine in the sanitizer
    // build) carry what their last owner wrote.
    const size_t bytes = sizeof(float[4]) * WorldViewerState::GridConstantVectors;
    const std::vector<uint8_t> zero(bytes, 0);
    for (int round = 0; round < 20000; ++round) {
        WorldViewerState s;
        ASSERT_NE(s.gridConstants, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(s.gridConstants) % 16, 0u);
        ASSERT_EQ(std::memcmp(s.gridConstants, zero.data(), bytes), 0) << "round " << round;
        // Dirties the block after the check, so that a later round which gets the same memory
        // passes only if the constructor clears it.
        std::memset(s.gridConstants, 0x7F, bytes);
        EXPECT_EQ(s.groundTint[0], 70.0f);
        EXPECT_EQ(s.groundTint[1], 5.0f);
    }
}

struct NamedProfiler : MeridanProfiler {
    std::vector<std::string> names;
    std::vector<uint32_t> colours;
    uint32_t RegisterMarker(const char* name, uint32_t colour, uint32_t) override {
        names.push_back(name);
        colours.push_back(colour);
        // The name is already stored when the size is read, so the first marker gets 101. An id
        // therefore tells the place in the registration order, which the marker test relies on.
        return uint32_t(names.size()) + 100;
    }
    void BeginMarker(uint64_t) override {}
    void EndMarker(uint64_t) override {}
};

TEST(WorldViewer, RegistersItsMarkersInOrderAndMarksThePresentWithSwapGPU) {
    NamedProfiler profiler;
    MeridanInterface face;
    face.profiler = &profiler;
    face.context = 9;
    g_meridanInterface = &face;
    {
        WorldViewer viewer;
        // The decal lists' and the vegetation's first: the sub-objects are
        // made before the viewer registers its own.
        EXPECT_EQ(profiler.names,
                  (std::vector<std::string>{"Decals : Grid traversal", "DecalsContour : Grid traversal", "BuildVegetation", "RenderVegetation", "FireRender", "StallLock", "SwapGPU", "SyncPrerender", "SyncDisplayList",
                                            "SyncVegetation", "SyncDebugTextures", "SyncParticles", "SyncAllJobs",
                                            "PrerenderBeforeZ", "PrerenderBeforeZ", "RenderTerrain", "RenderWater",
                                            "RenderFire", "RenderParticles", "RenderDecals", "Z3DApplyAll"}));
        EXPECT_EQ(profiler.colours, (std::vector<uint32_t>{64, 64, 42, 40, 49, 34, 75, 67, 68, 17, 70, 47, 13, 14, 5, 66, 69, 67, 70,
                                                           71, 70}));
        // A marker's Id holds the registered number in the upper 32 bits and the profiler context,
        // 9 here, in the lower. SwapGPU is the seventh name, hence 107; the second
        // PrerenderBeforeZ is the fifteenth, hence 115.
        EXPECT_EQ(viewer.flipMarker.Id(), uint64_t(107) << 32 | 9);
        EXPECT_EQ(viewer.MarkerOf(WorldViewer::PrerenderBeforeZSecond).Id(), uint64_t(115) << 32 | 9);
        EXPECT_EQ(viewer.vegetation.markers[1].Id(), uint64_t(104) << 32 | 9);
        viewer.MarkParametersDirty();
        EXPECT_EQ(viewer.phase, -1);
        EXPECT_TRUE(viewer.State().simulatorFlags & (1u << 4));
    }
    // face is a local of this test, so the global pointer has to be cleared before it goes, but
    // only after the viewer's block has ended.
    g_meridanInterface = nullptr;
}

// ---- patch index buffers ----

TEST(PatchIndices, EveryBufferHasItsSectionsAndOnlyClockwiseTriangles) {
    // strip is the triangle count of the last-row strip and also of the last-column strip. In
    // triangulation 0 at level 0 a patch has 16 by 16 quads: 2 * 16 * 16 = 512 triangles in all, 2
    // * 15 = 30 in each strip and 2 in the corner.
    struct Case {
        uint32_t t, level, strip, whole;
    } cases[] = {
        {0, 0, 30, 512}, {0, 1, 62, 2048}, {0, 2, 126, 8192}, {1, 0, 23, 190}, {1, 1, 47, 638},
        {1, 2, 95, 2302}, {2, 0, 20, 112},  {2, 1, 40, 288},   {2, 2, 80, 832},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "triangulation " << c.t << " level " << c.level);
        const std::vector<uint16_t> idx = WorldViewerPatchIndices(c.level, c.t);
        ASSERT_EQ(idx.size(), size_t(c.whole) * 3);
        const uint32_t s = 16u << c.level;
        for (size_t i = 0; i < idx.size(); i += 3) {
            int64_t r[3], col[3];
            for (int k = 0; k < 3; ++k) {
                // An index is row * kPatchGridWidth + column at each level, so a smaller patch
                // uses the first rows and columns of the same vertex grid.
                r[k] = idx[i + k] / kPatchGridWidth;
                col[k] = idx[i + k] % kPatchGridWidth;
                ASSERT_LE(r[k], int64_t(s));
                ASSERT_LE(col[k], int64_t(s));
            }
            // Signed 64-bit values are used because the differences can be negative. With the
            // column as x and the row as y, clockwise gives a value below 0; the strict test also
            // rejects triangles without area.
            const int64_t cross = (col[1] - col[0]) * (r[2] - r[0]) - (r[1] - r[0]) * (col[2] - col[0]);
            ASSERT_LT(cross, 0) << "triangle " << i / 3;
        }
        // The last-row strip lies between rows s - 1 and s; the corner is last.
        for (size_t i = 0; i < size_t(c.strip) * 3; ++i) ASSERT_GE(idx[i] / kPatchGridWidth, s - 1) << i;
        for (size_t i = idx.size() - 6; i < idx.size(); ++i) {
            EXPECT_GE(idx[i] / kPatchGridWidth, s - 1);
            EXPECT_GE(idx[i] % kPatchGridWidth, s - 1);
        }
        // The last-column strip sits just before the corner.
        for (size_t i = idx.size() - 6 - size_t(c.strip) * 3; i < idx.size() - 6; ++i)
            ASSERT_GE(idx[i] % kPatchGridWidth, s - 1) << i;
    }
}

TEST(PatchIndices, EdgeCodesSelectTheirRanges) {
    struct Case {
        uint32_t t, level, start[4], count[4];
    } cases[] = {
        {0, 0, {0, 0, 30, 30}, {512, 480, 480, 450}},     {0, 1, {0, 0, 62, 62}, {2048, 1984, 1984, 1922}},
        {0, 2, {0, 0, 126, 126}, {8192, 8064, 8064, 7938}}, {1, 0, {0, 0, 23, 23}, {190, 165, 165, 142}},
        {1, 1, {0, 0, 47, 47}, {638, 589, 589, 542}},     {1, 2, {0, 0, 95, 95}, {2302, 2205, 2205, 2110}},
        {2, 0, {0, 0, 20, 20}, {112, 90, 90, 70}},        {2, 1, {0, 0, 40, 40}, {288, 246, 246, 206}},
        {2, 2, {0, 0, 80, 80}, {832, 750, 750, 670}},
    };
    for (const Case& c : cases)
        for (uint32_t e = 0; e < 4; ++e) {
            // Bit 0 of the edge code leaves out the last-column strip, bit 1 the last-row strip,
            // and either one the corner. As the buffer runs row strip, inner part, column strip,
            // corner, what remains is always one unbroken range. For 512 triangles with strips of
            // 30, code 1 draws 0 to 479, code 2 draws 30 to 509 and code 3 draws 30 to 479.
            const WorldViewerPatchRange r = WorldViewerPatchRangeOf(c.t, c.level, e);
            EXPECT_EQ(r.startTriangle, c.start[e]) << c.t << " " << c.level << " " << e;
            EXPECT_EQ(r.triangles, c.count[e]) << c.t << " " << c.level << " " << e;
        }
    // A triangulation, level or edge code past the last valid one gives an empty range.
    EXPECT_EQ(WorldViewerPatchRangeOf(3, 0, 0).triangles, 0u);
    EXPECT_EQ(WorldViewerPatchRangeOf(0, 3, 0).triangles, 0u);
    EXPECT_EQ(WorldViewerPatchRangeOf(0, 0, 4).triangles, 0u);
}

TEST(PatchIndices, AQuarterLevelZeroLastRowStripHasFiveSegments) {
    const std::vector<uint16_t> idx = WorldViewerPatchIndices(0, 2);
    // Segments between the coarse positions 0, 1, 4, 8, 12, 15: 2, 4, 5, 5, 4 triangles.
    uint32_t segment[5] = {};
    for (size_t i = 0; i < 20 * 3; i += 3) {
        // 99 lies beyond any column of a level 0 patch, whose columns end at 16, so the first
        // corner always replaces it.
        uint32_t lo = 99, hi = 0;
        for (int k = 0; k < 3; ++k) {
            lo = std::min<uint32_t>(lo, idx[i + k] % kPatchGridWidth);
            hi = std::max<uint32_t>(hi, idx[i + k] % kPatchGridWidth);
        }
        const uint32_t bounds[6] = {0, 1, 4, 8, 12, 15};
        for (uint32_t s = 0; s < 5; ++s)
            if (lo >= bounds[s] && hi <= bounds[s + 1]) ++segment[s];
    }
    // The counts add up to 20, the whole strip, so no triangle reaches across a segment bound; one
    // that did would be counted nowhere. The strip stops at 15 because the last quad belongs to
    // the corner.
    EXPECT_EQ(std::vector<uint32_t>(segment, segment + 5), (std::vector<uint32_t>{2, 4, 5, 5, 4}));
}

}  // namespace

namespace {

TEST(WorldViewerLinkTest, TheViewerPublishesWhatMaterialsReadWhileItLivesAndRefreshesItEachFrame) {
    // The link is a global that the viewer sets while it lives, so it has to be null again after
    // any viewer of an earlier test is gone.
    ASSERT_EQ(g_Z3D_WorldViewerLink, nullptr);
    {
        viewertest::CpuViewer viewer;
        ASSERT_EQ(g_Z3D_WorldViewerLink, &viewer.Link());
        // Taken once and read after each PreRender: the viewer updates the same link in place, so
        // materials can keep the pointer.
        const Z3D_WorldViewerLink& link = viewer.Link();
        // No deferred renderer here: the viewer's own sun.
        EXPECT_FLOAT_EQ(link.sun[0], 0.5f);
        EXPECT_FLOAT_EQ(link.sun[2], 0.8660254f);
        EXPECT_FLOAT_EQ(link.sun[3], 1.0f);
        EXPECT_NE(link.depthTexture, nullptr);
        g_fakeTime = 42.5;
        viewer.PreRender();
        EXPECT_FLOAT_EQ(link.time, 42.5f);
        EXPECT_FALSE(link.paused);
        // Frozen, the clock stands and the materials see the pause.
        viewer.State().simulatorFlags |= 1u << 15;
        g_fakeTime = 50.0;
        viewer.PreRender();
        // Bit 15 holds the time at the last running frame: the clock moved on to 50.0, but the
        // link still says 42.5.
        EXPECT_FLOAT_EQ(link.time, 42.5f);
        EXPECT_TRUE(link.paused);
    }
    EXPECT_EQ(g_Z3D_WorldViewerLink, nullptr);
}

}  // namespace
