#include <gtest/gtest.h>

#include <cmath>

#include "LandscapeKit.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"
#include "worldviewer/Ground.h"

namespace {

using viewertest::Blue;
using viewertest::Green;
using viewertest::LandscapeTest;
using viewertest::Red;

class GroundDrawTest : public LandscapeTest {};

// Every pixel of the island is drawn: grass green on the low hills, sand
// under the sea, the lava pool glowing red; the patches of the upper rows
// too (the static grid holds the whole grid read 512 wide).
TEST_F(GroundDrawTest, TheForwardPassDrawsTheIslandBySeaSandGrassAndLava) {
    Z3D_Texture* color = PushTarget(0xFF000000u);
    ASSERT_TRUE(viewer->RenderPass(0));
    EXPECT_GT(viewer->PatchDraws(), 0u);
    const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
    ASSERT_EQ(p.size(), size_t(kWidth) * kHeight);
    const meridan::Island& is = world->Terrain();
    uint32_t grass = 0, sand = 0, lava = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t c = p[y * kWidth + x];
            SCOPED_TRACE(testing::Message() << x << "," << y << " " << std::hex << c);
            ASSERT_NE(c & 0xFFFFFFu, 0u);  // nothing left uncovered
            EXPECT_FALSE(Red(c) > 200 && Blue(c) > 200 && Green(c) < 50);  // no default magenta
            const float lx = float(CellX(x)) - float(is.lavaX), ly = float(CellY(y)) - float(is.lavaY);
            const float fromLava = std::sqrt(lx * lx + ly * ly);
            if (fromLava < is.lavaRadius - 2.0f) {
                EXPECT_GT(Red(c), Green(c) + 0x60);
                EXPECT_GT(Red(c), Blue(c) + 0x60);
                ++lava;
            }
            if (fromLava < is.lavaRadius + 2.0f) continue;  // its rim blends into the ground
            const float g = GroundAt(x, y);
            if (SlopeAt(x, y) > 2.0f) continue;  // rock, or on its way to it
            if (g > 6.0f && g < 30.0f) {
                EXPECT_GT(Green(c), Red(c));
                EXPECT_GT(Green(c), Blue(c));
                ++grass;
            } else if (g < -1.0f) {
                EXPECT_GT(Red(c), Green(c));
                EXPECT_GT(Green(c), Blue(c));
                ++sand;
            }
        }
    EXPECT_GT(grass, 20u);
    EXPECT_GT(sand, 20u);
    EXPECT_GT(lava, 0u);
}

// The ground binds its state in every case but draws patches only with the
// ground bit (5); no grid height, a shadow pass without bit 0 and kind 6
// draw nothing.
TEST_F(GroundDrawTest, OnlyTheGroundBitDrawsPatches) {
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t clearFlags, setFlags;
        bool drawn;
    } cases[] = {
        {"forward", 0, 0, 0, true},
        {"ground bit clear", 0, 1u << 5, 0, false},
        {"depth only", 2, 0, 0, true},
        {"shadow without bit 0", 3, 1u << 0, 0, false},
        {"shadow", 3, 0, 1u << 0, true},
        {"kind 6", 6, 0, 0, false},
    };
    const uint32_t flags = viewer->State().simulatorFlags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer->State().simulatorFlags = (flags & ~c.clearFlags) | c.setFlags;
        PushTarget(0xFF000000u);
        const uint32_t before = viewer->PatchDraws();
        viewer->ground.ResolveShaders();
        viewer->ground.Render(c.kind, c.kind == 3 ? 2 : 0);
        EXPECT_EQ(viewer->PatchDraws() > before, c.drawn);
        r->PopRenderContext();
    }
    viewer->State().simulatorFlags = flags;
}

// The ground's grid lines: SHOW_GRID darkens every 16th column.
TEST_F(GroundDrawTest, TheGridBitDarkensThePatchBorders) {
    LookStraightDown(32);  // two pixels a cell
    uint32_t plain[2], grid[2];
    for (bool show : {false, true}) {
        if (show) viewer->State().simulatorFlags |= 1u << 3;
        Z3D_Texture* color = PushTarget(0xFF000000u);
        ASSERT_TRUE(viewer->RenderPass(0));
        // Column 32 of the target lies in grid column 16 (a line); 36 in 18.
        const uint32_t y = kHeight / 2;
        (show ? grid : plain)[0] = Pixel(Z3D_GpuOf(color), 32, y);
        (show ? grid : plain)[1] = Pixel(Z3D_GpuOf(color), 36, y);
        r->PopRenderContext();
    }
    EXPECT_LT(Green(grid[0]) + Red(grid[0]), Green(plain[0]) + Red(plain[0]));
    EXPECT_EQ(grid[1], plain[1]);
}

// The shader key of each kind from the flags and the terrain's switches.
TEST_F(GroundDrawTest, EachKindTakesItsTechniqueAndDefines) {
    WorldViewerGround& g = viewer->ground;
    g.ResolveShaders();
    ASSERT_NE(g.effect, 255);
    for (uint8_t t : g.techniques) EXPECT_NE(t, 143);
    const uint64_t zgzw = g.defines[WorldViewerGround::UseZgzwStream], grid = g.defines[WorldViewerGround::ShowGrid],
                   lava = g.defines[WorldViewerGround::MaskLava], ramp = g.defines[WorldViewerGround::Use2dRamp],
                   cube = g.defines[WorldViewerGround::UseAmbiantCubemap];
    EXPECT_EQ(zgzw | grid | lava | ramp | cube, 31u);
    constexpr uint32_t kHeightsFromTargets = 1u << 26, kGrid = 1u << 3;
    struct Case {
        uint32_t kind, flags;
        uint8_t switches;
        int32_t technique;
        uint64_t defines;
    } cases[] = {
        {0, kHeightsFromTargets, 0, WorldViewerGround::RenderForward, lava},
        {0, 0, 0, WorldViewerGround::RenderForward, zgzw | lava},
        {0, kHeightsFromTargets | kGrid, 0x0C, WorldViewerGround::RenderForward, grid | ramp | cube | lava},
        {2, kGrid, 0x0C, WorldViewerGround::RenderZOnly, zgzw},
        {3, kHeightsFromTargets | kGrid, 0x0C, WorldViewerGround::RenderShadow, 0},
        {4, 0, 0x0C, WorldViewerGround::ZGBufferGround, zgzw},
        {5, kHeightsFromTargets | kGrid, 0x04, WorldViewerGround::DeferredGround, grid | ramp},
        {1, 0, 0, -1, 0},
        {6, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " flags " << std::hex << c.flags);
        const WorldViewerGroundKey k = g.KeyOf(c.kind, c.flags, c.switches);
        EXPECT_EQ(k.technique, c.technique);
        EXPECT_EQ(k.defines, c.defines);
    }
}

// Kind 4 writes the ground's colour into "engine/GroundBuffer" (target 1),
// and kind 5 lays it over the view where kind 4 marked the stencil.
TEST_F(GroundDrawTest, TheDeferredGroundShowsWhatTheGBufferPassWrote) {
    Z3D_Texture* depth = r->backBufferDepth;
    ASSERT_NE(depth, nullptr);
    const size_t pixels = size_t(depth->width) * depth->height;
    Z3D_Texture* color = PushTarget(0xFF000000u, depth);
    ASSERT_TRUE(viewer->RenderPass(4));
    Z3D_Texture* buffer = viewer->ground.GroundBuffer();
    ASSERT_NE(buffer, nullptr);
    const std::vector<uint32_t> written = Pixels(Z3D_GpuOf(buffer));
    EXPECT_NE(written[pixels / 2] & 0xFFFFFFu, 0u);
    const uint32_t black[4] = {0xFF000000u, 0, 0, 0};
    device->Clear(1, black, 1.0f, 0);
    ASSERT_TRUE(viewer->RenderPass(5));
    const std::vector<uint32_t> shown = Pixels(Z3D_GpuOf(color));
    // Only where kind 4 drew (and marked the stencil).
    EXPECT_EQ(shown, written);
    const uint32_t outside[4] = {0xFF000000u, 0, 0, 0};
    device->Clear(1, outside, 1.0f, 0);
    const uint32_t stencil[4] = {};
    device->Clear(0x20, stencil, 1.0f, 0);
    ASSERT_TRUE(viewer->RenderPass(5));
    EXPECT_EQ(Pixels(Z3D_GpuOf(color)), std::vector<uint32_t>(pixels, 0xFF000000u));
    r->PopRenderContext();
}

// Multisampled (two samples), the ground takes the renderer's count: kind
// 5 draws with MSAA2X and still shows what kind 4 wrote into its target.
TEST_F(GroundDrawTest, MultisampledTheDeferredGroundTakesMsaa2xAndShowsTheGroundBuffer) {
    Z3D_Texture* depth = r->backBufferDepth;
    ASSERT_NE(depth, nullptr);
    const size_t pixels = size_t(depth->width) * depth->height;
    WorldViewerGround& g = viewer->ground;
    g.ResolveShaders();
    const uint64_t msaa = g.defines[WorldViewerGround::Msaa2x];
    ASSERT_NE(msaa, 0u);
    r->msaaOn = true;
    r->msaaMode = 2;
    Z3D_Texture* color = PushTarget(0xFF000000u, depth);
    const bool drew = viewer->RenderPass(4);
    const std::vector<uint32_t> written = Pixels(Z3D_GpuOf(g.GroundBuffer()));
    const uint32_t black[4] = {0xFF000000u, 0, 0, 0};
    device->Clear(1, black, 1.0f, 0);
    const bool composed = viewer->RenderPass(5);
    const std::vector<uint32_t> shown = Pixels(Z3D_GpuOf(color));
    const uint64_t defines = g.KeyOf(5, viewer->State().simulatorFlags, g.groundSwitches).defines;
    r->PopRenderContext();
    r->msaaOn = false;
    r->msaaMode = 0;
    ASSERT_TRUE(drew);
    ASSERT_TRUE(composed);
    EXPECT_EQ(defines & msaa, msaa);
    ASSERT_EQ(written.size(), pixels);
    EXPECT_NE(written[pixels / 2] & 0xFFFFFFu, 0u);
    EXPECT_EQ(shown, written);
}

// The ground target is made once and kept: frame after frame the pool
// holds no more textures, and the one it hands is the kept one (each
// acquisition took an entry of its own whose slot, left in the pool,
// outlived the viewer).
TEST_F(GroundDrawTest, TheGroundBufferIsKeptAcrossFrames) {
    PushTarget(0xFF000000u, r->backBufferDepth);
    ASSERT_TRUE(viewer->RenderPass(4));
    Z3D_Texture* first = viewer->ground.GroundBuffer();
    ASSERT_NE(first, nullptr);
    const uint32_t textures = r->targetPool->TextureCount();
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(viewer->RenderPass(4));
    EXPECT_EQ(viewer->ground.GroundBuffer(), first);
    EXPECT_EQ(r->targetPool->TextureCount(), textures);
    r->PopRenderContext();
}

// The multisample half-texel offset of the composites.
TEST(GroundOffsetTest, TheHalfTexelOffsetFollowsTheSampleCount) {
    struct Case {
        uint32_t samples;
        float x, y;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0.5f / 128, 0}, {4, 0.5f / 128, 0.5f / 64}, {8, 0.5f / 128, 0.5f / 64}};
    for (const Case& c : cases) {
        float o[4];
        WorldViewerHalfTexelOffset(c.samples, 64, 32, o);
        EXPECT_FLOAT_EQ(o[0], -c.x) << c.samples;
        EXPECT_FLOAT_EQ(o[1], -c.y) << c.samples;
        EXPECT_FLOAT_EQ(o[2], c.x) << c.samples;
        EXPECT_FLOAT_EQ(o[3], c.y) << c.samples;
    }
}

// The deferred renderer's scene step of the main view is the viewer's pass
// of that kind: the forward ground with the flag's kind 0.
TEST_F(GroundDrawTest, TheSceneStepDrawsTheGroundOfItsKind) {
    Z3D_Texture* color = PushTarget(0xFF000000u);
    ASSERT_NE(viewer->State().simulatorFlags & WorldViewer::FlagSceneStepZero, 0u);
    viewer->SceneStep(0);
    EXPECT_GT(viewer->PatchDraws(), 0u);
    EXPECT_NE(Pixel(Z3D_GpuOf(color), kWidth / 2, kHeight / 2) & 0xFFFFFFu, 0u);
}

}  // namespace
