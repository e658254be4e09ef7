#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "LandscapeKit.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"
#include "render/visuals/RenderList.h"
#include "render/scene/Light.h"
#include "render/materials/game/TolmObjectMaterials.h"
#include "worldviewer/Water.h"

namespace {

using viewertest::Blue;
using viewertest::Green;
using viewertest::LandscapeTest;
using viewertest::Red;

constexpr uint32_t kGrey = 0xFF404040u;

class WaterDrawTest : public LandscapeTest {
protected:
    // The forward pass alone with the water: no particles (the fire
    // composite stays off and finds no glow in the grey scenes).
    void SetUp() override {
        LandscapeTest::SetUp();
        viewer->State().simulatorExtendedFlags &= ~(1u << 3);
        for (uint32_t& n : world->particleQuads) n = 0;
    }
    // The scene: grey, its linear depth `left` in the left half and `right`
    // in the right half (the water lies at view depth 1 straight down).
    Z3D_Texture* PushScene(float left, float right) {
        Z3D_Texture* depth = r->backBufferDepth;
        w = depth->width;
        h = depth->height;
        Z3D_GpuTexture* linear = Plain(uint16_t(w), uint16_t(h), 4);
        Z3D_LockRecord lock;
        if (linear && linear->Lock(lock)) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const float v = x < w / 2 ? left : right;
                    std::memcpy(static_cast<uint8_t*>(lock.data) + y * lock.rowPitch + 4 * x, &v, 4);
                }
            linear->Unlock(lock);
        }
        viewer->water.depthTexture = Wrap(linear, 0);
        return PushTarget(kGrey, depth);
    }
    // The ground's stencil (3, as its depth pass writes it) over the whole
    // target, then the right half from `from` on given to another object
    // (stencil 0), colour left alone.
    void MarkGround(float from = 1.0f) {
        const uint32_t none[4] = {};
        device->Clear(0x20, none, 1.0f, 3);
        if (from >= 1.0f) return;
        viewer->ground.ResolveShaders();
        r->SetDepthStencilState(0, 1);
        r->SetBlendState(20);
        device->SetShaderKey(viewer->ground.effect, viewer->ground.techniques[WorldViewerGround::DeferredGround], 0, 0);
        r->DrawScreenRect(from, 0.0f, 1.0f, 1.0f);
        r->SetBlendState(0);
        r->SetDepthStencilState(1, 0);
    }
    // The lava pool's heights lie in the water channel.
    bool NearLava(uint32_t x, uint32_t y) const {
        const meridan::Island& is = world->Terrain();
        const float cx = (float(x) + 0.5f) * float(is.w) / float(w) - float(is.lavaX);
        const float cy = float(is.h) - (float(y) + 0.5f) * float(is.h) / float(h) - float(is.lavaY);
        const float reach = is.lavaRadius + 2.0f * float(is.w) / float(w);
        return cx * cx + cy * cy < reach * reach;
    }
    uint32_t w = 0, h = 0;
};

// Sea pixels before the scene turn blue; land, and sea behind a nearer
// scene, keep the scene's colour.
TEST_F(WaterDrawTest, TheCompositeTintsTheSeaInFrontOfTheScene) {
    Z3D_Texture* color = PushScene(2.0f, 0.5f);
    ASSERT_TRUE(viewer->RenderPass(1));
    const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
    ASSERT_EQ(p.size(), size_t(w) * h);
    uint32_t sea = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = p[y * w + x];
            SCOPED_TRACE(testing::Message() << x << "," << y << " " << std::hex << c);
            float lo, hi;
            GroundSpan(x, y, w, h, lo, hi);
            if (x < w / 2 && hi < -1.0f) {
                EXPECT_GT(Blue(c), Red(c) + 20);
                EXPECT_GT(Blue(c), 0x40u);
                ++sea;
            } else if (x >= w / 2 + 1 || (lo > 1.0f && !NearLava(x, y))) {
                EXPECT_EQ(c & 0xFFFFFFu, kGrey & 0xFFFFFFu);  // the composite writes alpha 0
            }
        }
    EXPECT_GT(sea, 20u);
    // The water's depth target goes back to the pool after the pass.
    EXPECT_EQ(viewer->water.DepthTarget(), nullptr);
    ASSERT_NE(viewer->water.GetColorDepthTarget(), nullptr);
}

// The ripple moves with the water block's animation frame.
TEST_F(WaterDrawTest, TheRippleMovesWithTime) {
    std::vector<uint32_t> frames[2];
    for (int i = 0; i < 2; ++i) {
        viewer->unfrozenTime = 1.7 * i;
        viewer->preprocess.UpdateSceneInputs();
        Z3D_Texture* color = PushScene(2.0f, 2.0f);
        ASSERT_TRUE(viewer->RenderPass(1));
        frames[i] = Pixels(Z3D_GpuOf(color));
        r->PopRenderContext();
    }
    uint32_t moved = 0;
    for (size_t i = 0; i < frames[0].size(); ++i) moved += frames[0][i] != frames[1][i];
    EXPECT_GT(moved, 10u);
}

// The composite's colours come from the terrain's water block, and its
// first vector carries the block, not the time.
TEST_F(WaterDrawTest, TheWaterBlockGivesTheSeaItsColours) {
    WorldViewerWaterBlock& block = viewer->preprocess.terrain.water;
    const float red[4] = {0.9f, 0.1f, 0.05f, 1.0f};
    std::memcpy(block.deep, red, sizeof red);
    std::memcpy(block.shallow, red, sizeof red);
    block.ripple[3] = 0.0f;
    block.scroll[0] = 0.125f;
    for (double t : {0.0, 3.3}) {
        viewer->unfrozenTime = t;
        viewer->preprocess.UpdateSceneInputs();
        EXPECT_EQ(viewer->water.vectors[0][0], 2.5f) << t;
    }
    Z3D_Texture* color = PushScene(2.0f, 2.0f);
    ASSERT_TRUE(viewer->RenderPass(1));
    const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
    uint32_t sea = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float lo, hi;
            GroundSpan(x, y, w, h, lo, hi);
            if (hi >= -1.0f) continue;
            const uint32_t c = p[y * w + x];
            EXPECT_GT(Red(c), Blue(c) + 60) << x << "," << y << " " << std::hex << c;
            ++sea;
        }
    EXPECT_GT(sea, 20u);
}

// Without the water bit (6), or without a world, the forward pass leaves
// the scene alone.
TEST_F(WaterDrawTest, TheWaterBitAndTheWorldGateThePasses) {
    viewer->State().simulatorFlags &= ~(1u << 6);
    Z3D_Texture* color = PushScene(2.0f, 2.0f);
    ASSERT_TRUE(viewer->RenderPass(1));
    EXPECT_EQ(Pixels(Z3D_GpuOf(color)), std::vector<uint32_t>(size_t(w) * h, kGrey));
    viewer->State().simulatorFlags |= 1u << 6;
    g_meridanInterface->SetWorld(nullptr);
    EXPECT_FALSE(viewer->RenderPass(1));
    EXPECT_EQ(Pixels(Z3D_GpuOf(color)), std::vector<uint32_t>(size_t(w) * h, kGrey));
    g_meridanInterface->SetWorld(world);
}

// The defines every water shader takes from the flag words.
TEST_F(WaterDrawTest, TheExtraDefinesFollowTheFlags) {
    WorldViewerWater& water = viewer->water;
    water.ResolveShaders();
    ASSERT_NE(water.effect, 255);
    for (uint8_t t : water.techniques) EXPECT_NE(t, 143);
    const uint64_t zgzw = water.defines[WorldViewerWater::UseZgzwStream],
                   r32 = water.defines[WorldViewerWater::R32Mrt],
                   plane = water.defines[WorldViewerWater::WaterplaneTransition];
    EXPECT_EQ(water.defines[WorldViewerWater::Lod0] | water.defines[WorldViewerWater::Lod1] |
                  water.defines[WorldViewerWater::Lod2] | zgzw | r32 | plane,
              63u);
    struct Case {
        uint32_t flags, extended;
        uint64_t defines;
    } cases[] = {
        {1u << 26, 0, 0},          {0, 0, zgzw},           {1u << 26, 2, r32},
        {1u << 26, 3, 0},          {1u << 26, 1, 0},       {1u << 26, 1u << 13, plane},
        {0, 2 | 1u << 13, zgzw | r32 | plane},
    };
    for (const Case& c : cases)
        EXPECT_EQ(water.ExtraDefines(c.flags, c.extended), c.defines) << std::hex << c.flags << " " << c.extended;
}

}  // namespace

namespace {

// Far out (a view of 2048 cells), the water to the horizon fills what lies
// beyond the grid; without the plane bit (18) only the grid's sea shows and
// no plane geometry is made.
TEST_F(WaterDrawTest, ThePlaneCarriesTheWaterToTheHorizon) {
    const float cells = 2048.0f, grid = float(1u << kShift);
    mth::Matrix4 m = mth::Matrix4::Identity();
    m.m[0][0] = m.m[1][1] = 2.0f / (1.5f * cells);
    m.m[2][2] = 0.001f;
    m.m[3][0] = m.m[3][1] = -grid / cells;  // the grid's centre in the middle of the view
    m.m[3][2] = 0.5f;
    for (bool plane : {false, true}) {
        SCOPED_TRACE(plane ? "with the plane" : "without the plane");
        if (plane) viewer->State().simulatorFlags |= 1u << 18;
        else viewer->State().simulatorFlags &= ~(1u << 18);
        r->viewProjection = m;
        Z3D_Texture* color = PushScene(2.0f, 2.0f);
        ASSERT_TRUE(viewer->RenderPass(1));
        EXPECT_EQ(viewer->waterPlane.Built(), plane);
        const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
        for (uint32_t at : {0u, w - 1, (h - 1) * w, h * w - 1, (h / 2) * w + 2}) {
            const uint32_t c = p[at];
            if (plane) {
                EXPECT_GT(Blue(c), Red(c) + 20) << at << " " << std::hex << c;
            } else {
                EXPECT_EQ(c & 0xFFFFFFu, kGrey & 0xFFFFFFu) << at;
            }
        }
        r->PopRenderContext();
    }
    // The dome: the transition bit was clear at the first draw.
    EXPECT_FALSE(viewer->waterPlane.Rings());
    EXPECT_EQ(viewer->waterPlane.IndexCount(), 18144u);
}

// Straight down on the grid's east edge (cells 248 to 264 across the
// target, 4 pixels a cell): the sea runs from the grid's own water onto
// the plane's without a crack between them.
TEST_F(WaterDrawTest, TheGridsWaterAndThePlaneMeetWithoutACrack) {
    viewer->State().simulatorFlags |= 1u << 18;
    mth::Matrix4 m = mth::Matrix4::Identity();
    const float x0 = 1.5f * 248.0f, y0 = 1.5f * 124.0f, span = 1.5f * 16.0f;
    m.m[0][0] = 2.0f / span;
    m.m[1][1] = 4.0f / span;
    m.m[2][2] = 0.001f;
    m.m[3][0] = -1.0f - x0 * m.m[0][0];
    m.m[3][1] = -1.0f - y0 * m.m[1][1];
    m.m[3][2] = 0.5f;
    r->viewProjection = m;
    Z3D_Texture* color = PushScene(2.0f, 2.0f);
    ASSERT_TRUE(viewer->RenderPass(1));
    const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
    uint32_t dry = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) dry += Blue(p[y * w + x]) <= Red(p[y * w + x]) + 20;
    EXPECT_EQ(dry, 0u);
}

// A camera far south of the island (1,800 cells), 60 units over the sea,
// looking north along it: below the eye's level the sea, which bends away
// with the plane's dome, up to its horizon and the scene beyond it; the
// ground plane under the sea bends with it and never shows as a band of
// sand between the sea's horizon and the eye's level.
TEST_F(WaterDrawTest, TheGroundPlaneStaysUnderTheSeaToItsHorizon) {
    viewer->State().simulatorFlags |= 1u << 18;
    viewer->State().simulatorExtendedFlags |= 0xFu << 20;
    const float eye[3] = {192.0f, -2700.0f, 60.0f};
    LookNorth(eye, 0.0f, 4.0f, 8.0f);
    Z3D_Texture* color = PushScene(1e6f, 1e6f);
    ASSERT_TRUE(viewer->RenderPass(0));
    ASSERT_TRUE(viewer->RenderPass(1));
    const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
    // The island far off stands in the middle columns; the sea's horizon
    // (the dome's rim) lies a few rows under the eye's level (the middle row).
    uint32_t sand = 0, sea = 0, seaRows = 0, outer = 0;
    for (uint32_t x = 0; x < w; ++x) outer += x < w / 4 || x >= 3 * w / 4;
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t rowSea = 0;
        for (uint32_t x = 0; x < w; ++x) {
            if (x >= w / 4 && x < 3 * w / 4) continue;
            const uint32_t c = p[y * w + x];
            sand += Red(c) > Blue(c) + 0x10;
            if (Blue(c) > Red(c) + 20) {
                ++rowSea;
            } else {
                EXPECT_EQ(c & 0xFFFFFFu, kGrey & 0xFFFFFFu) << x << "," << y;
            }
            if (y <= h / 2) {
                EXPECT_EQ(c & 0xFFFFFFu, kGrey & 0xFFFFFFu) << x << "," << y;
            }
        }
        sea += rowSea;
        seaRows += rowSea == outer;
    }
    EXPECT_EQ(sand, 0u);
    // The sea fills the rows from its horizon down, and only those.
    EXPECT_GE(seaRows, h / 4);
    EXPECT_LT(seaRows, h / 2);
    EXPECT_EQ(sea % outer, 0u);
}

}  // namespace

namespace {

// One frame as the passes come: the ground, then the water over it. The
// water's patches bind the index buffers the ground left bound, after the
// pre-pass's clear quad from user memory unset them on the device.
TEST_F(WaterDrawTest, TheSeaShowsOverTheGroundDrawnBeforeIt) {
    Z3D_Texture* color = PushScene(2.0f, 2.0f);
    ASSERT_TRUE(viewer->RenderPass(0));
    const std::vector<uint32_t> ground = Pixels(Z3D_GpuOf(color));
    ASSERT_TRUE(viewer->RenderPass(1));
    const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
    uint32_t sea = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float lo, hi;
            GroundSpan(x, y, w, h, lo, hi);
            const uint32_t c = p[y * w + x];
            if (hi < -1.0f) {
                EXPECT_GT(Blue(c), Red(c)) << x << "," << y << " " << std::hex << c;
                ++sea;
            } else if (lo > 1.0f && !NearLava(x, y)) {
                EXPECT_EQ(c & 0xFFFFFFu, ground[y * w + x] & 0xFFFFFFu) << x << "," << y;
            }
        }
    EXPECT_GT(sea, 20u);
}

}  // namespace

namespace {

// The program has no terrain visual: the terrain hook stands in the view's
// transparency bucket, and that pass draws it as the viewer's forward pass.
TEST_F(WaterDrawTest, TheTransparencyPassDrawsTheTerrainHookAsTheForwardPass) {
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    ASSERT_NE(deferred, nullptr);
    Z3D_VisualCollector set;
    set.Begin(1, 1);
    set.AddVisual(&viewer->terrainHook);
    ASSERT_EQ(set.Count(Z3D_VisualCollector::L8), 1u);
    ASSERT_EQ(set.Count(Z3D_VisualCollector::L15), 1u);
    ASSERT_EQ(set.Count(Z3D_VisualCollector::L1), 1u);  // its depth pass: the ground as kind 4
    Z3D_Texture* color = PushScene(2.0f, 2.0f);
    WorldViewer* published = g_worldViewer;
    g_worldViewer = viewer;
    deferred->passes[Z3D_SlotTransparency]->Render(set.Items(Z3D_VisualCollector::L8), 1);
    g_worldViewer = published;
    const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
    uint32_t sea = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float lo, hi;
            GroundSpan(x, y, w, h, lo, hi);
            if (hi < -1.0f && Blue(p[y * w + x]) > Red(p[y * w + x]) + 20) ++sea;
        }
    EXPECT_GT(sea, 20u);
}

TEST(TerrainHookKinds, EachPassSlotGivesItsKind) {
    const struct {
        int32_t slot;
        uint32_t kind;
    } cases[] = {{Z3D_SlotZPrepass, 4}, {Z3D_SlotForwardZ, 4}, {Z3D_SlotShadowMap, 3}, {Z3D_SlotTransparency, 1},
                 {Z3D_SlotGBuffer, 6},  {Z3D_SlotOutline, 6},  {-1, 6}};
    for (const auto& c : cases) EXPECT_EQ(WorldViewerTerrainHook::KindOfSlot(c.slot), c.kind) << c.slot;
}

}  // namespace

namespace {

// The scene's depth turns into view depth over the whole target whatever
// culling and fill the pass before left on (the sky, seen from inside,
// culls the winding the screen quad has).
TEST_F(WaterDrawTest, TheSceneDepthIsLinearisedWhateverRasterStateThePassBeforeLeft) {
    ASSERT_NE(g_Z3D_DeferredRenderer, nullptr);
    Z3D_Texture* linear = g_Z3D_DeferredRenderer->linearDepth;
    ASSERT_NE(linear, nullptr);
    r->projection = mth::Matrix4::Identity();
    r->projection.m[2][2] = 1.25f;
    r->projection.m[3][2] = -2.5f;
    const struct {
        const char* name;
        uint32_t cull;
        bool wireframe;
    } cases[] = {{"no culling", 0, false}, {"counter-clockwise", 1, false}, {"clockwise", 2, false},
                 {"wireframe", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PushTarget(kGrey, r->backBufferDepth);
        const uint32_t none[4] = {};
        device->Clear(0x10, none, 0.25f, 0);
        r->PopRenderContext();
        Z3D_RenderContext* ctx = r->PushRenderContext();
        ctx->SetColorTarget(0, linear, 0, 0);
        r->ApplyRenderContext();
        device->Clear(1, none, 1.0f, 0);
        r->PopRenderContext();
        r->ApplyRenderContext();
        device->SetCullMode(c.cull);
        device->SetWireframe(c.wireframe);
        viewer->water.LinearizeSceneDepth(r->backBufferDepth, linear);
        const std::vector<uint32_t> texels = Pixels(Z3D_GpuOf(linear));
        ASSERT_EQ(texels.size(), size_t(linear->width) * linear->height);
        uint32_t wrong = 0;
        for (uint32_t bits : texels) {
            float v = 0;
            std::memcpy(&v, &bits, 4);
            wrong += std::fabs(v - 2.5f) > 1e-3f;  // -2.5 / (0.25 - 1.25)
        }
        EXPECT_EQ(wrong, 0u) << " of " << texels.size();
    }
    device->SetCullMode(0);
    device->SetWireframe(false);
}

// A ring on the scene's view depth: the identity camera at depth 2 puts the
// world's x, y at twice the screen's; the ring between 0.5 and 1 around the
// middle lights pixels a quarter to half way out, not the middle nor the
// corners. Both lists empty after the pass, their texture back in the pool.
TEST_F(WaterDrawTest, ARingDecalLightsTheSceneAroundItsCentre) {
    viewer->State().simulatorFlags &= ~(1u << 6);
    r->view = mth::Matrix4::Identity();
    r->projection = mth::Matrix4::Identity();
    for (uint32_t list : {0u, 1u}) {
        SCOPED_TRACE(list);
        viewer->AddDecalCircle(0.0f, 0.0f, 0.5f, 1.0f, 0xFFFF0000u, list);
        Z3D_Texture* color = PushScene(2.0f, 2.0f);
        MarkGround();
        ASSERT_TRUE(viewer->RenderPass(1));
        const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
        const auto at = [&](float nx, float ny) {
            const uint32_t x = uint32_t((nx + 1.0f) / 2.0f * float(w)), y = uint32_t((1.0f - ny) / 2.0f * float(h));
            return p[std::min(y, h - 1) * w + std::min(x, w - 1)];
        };
        for (const float n : {0.375f, -0.375f}) {
            EXPECT_GT(Red(at(n, 0.0f)), Red(kGrey) + 0x40) << n;
            EXPECT_GT(Red(at(0.0f, n)), Red(kGrey) + 0x40) << n;
        }
        for (const auto& q : {std::pair{0.0f, 0.0f}, std::pair{0.9f, 0.9f}, std::pair{-0.9f, 0.8f}})
            EXPECT_EQ(at(q.first, q.second) & 0xFFFFFFu, kGrey & 0xFFFFFFu) << q.first << "," << q.second;
        EXPECT_EQ(viewer->decals[list].CircleCount(), 0u);
        EXPECT_EQ(viewer->decals[list].QuadsDrawn(), 1u);
        EXPECT_EQ(viewer->decals[list].DecalTexture(), nullptr);
        r->PopRenderContext();
    }
}

}  // namespace

namespace {

double FixedClock() { return 42.5; }

// The game materials read this viewer: the sun the deferred renderer
// shines, its clock, and its water depth target made on first use.
TEST_F(WaterDrawTest, TheGameMaterialsReadTheViewersSunClockAndWaterDepth) {
    ASSERT_EQ(g_Z3D_WorldViewerLink, &viewer->Link());
    Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer;
    ASSERT_NE(dr, nullptr);
    Z3D_Light sun;
    sun.worldMatrix = mth::Matrix4::Identity();
    sun.worldMatrix.m[1][0] = 0.0f;
    sun.worldMatrix.m[1][1] = 0.0f;
    sun.worldMatrix.m[1][2] = -2.0f;  // shining down: towards it is up
    sun.record.intensity = 0.25f;
    const Z3D_Light* savedSun = dr->sun;
    dr->sun = &sun;
    viewer->clock = &FixedClock;
    viewer->PreRender();

    auto* globus = new Z3D_TolmGlobusMaterial;
    float c[3][4];
    globus->TimeConstants(c);
    EXPECT_FLOAT_EQ(c[0][2], 1.0f);
    EXPECT_FLOAT_EQ(c[0][3], 0.25f);
    globus->kind = 1;
    globus->params[5] = 0.1f;
    globus->TimeConstants(c);
    EXPECT_NEAR(c[1][3], 0.25f, 1e-4f) << "the lava's phase by the viewer's time";
    globus->Destroy(false);

    auto* character = new Z3D_TolmCharacterMaterial;
    character->alphaMode = 4;
    character->options = Z3D_TolmCharacterMaterial::WaterDepth;
    r->msaaMode = 0;
    character->BuildPasses();
    ASSERT_NE(character->passes[0], nullptr);
    Z3D_Texture* depth = viewer->water.GetColorDepthTarget();
    ASSERT_NE(depth, nullptr) << "made when the character asked";
    bool bound = false;
    Z3D_PassPacket* p = character->passes[0];
    for (uint32_t i = 0; i < p->textureCount; ++i)
        bound |= p->Textures()[i].stage == 5 && p->Textures()[i].texture == depth->gpuTexture;
    EXPECT_TRUE(bound);
    character->Destroy(false);
    dr->sun = savedSun;
}

// The ring lies on the ground only: where another object stands over it
// (the right half, whose stencil that object took) the scene keeps its
// colour, though the view depth there reaches the ring too.
TEST_F(WaterDrawTest, ARingDecalLightsTheGroundButNotAnObjectBeforeIt) {
    viewer->State().simulatorFlags &= ~(1u << 6);
    r->view = mth::Matrix4::Identity();
    r->projection = mth::Matrix4::Identity();
    viewer->AddDecalCircle(0.0f, 0.0f, 0.5f, 1.0f, 0xFFFF0000u, 0);
    Z3D_Texture* color = PushScene(2.0f, 2.0f);
    MarkGround(0.5f);
    ASSERT_TRUE(viewer->RenderPass(1));
    const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
    const auto at = [&](float nx, float ny) {
        const uint32_t x = uint32_t((nx + 1.0f) / 2.0f * float(w)), y = uint32_t((1.0f - ny) / 2.0f * float(h));
        return p[std::min(y, h - 1) * w + std::min(x, w - 1)];
    };
    EXPECT_GT(Red(at(-0.375f, 0.0f)), Red(kGrey) + 0x40) << "the ground";
    EXPECT_EQ(at(0.375f, 0.0f) & 0xFFFFFFu, kGrey & 0xFFFFFFu) << "the object";
    r->PopRenderContext();
}

}  // namespace

namespace {

// While the renderer multisamples the water draws into its multisampled
// pair: its depth and stencil into the scene's depth, no "engine/waterZ",
// the scene resolved and copied at half size, then the water over the
// scene by the deferred quad or (extra bit 25) as lit geometry. The
// quad leaves the scene before a nearer object; the geometry, drawn on
// the depth buffer alone, covers the sea there too.
class MultisampledWaterTest : public WaterDrawTest {
protected:
    void TearDown() override {
        r->msaaOn = false;
        r->msaaMode = 0;
        r->msaaColor = r->backBufferColor;
        r->msaaDepth = r->backBufferDepth;
        r->resolvedColor = nullptr;
        if (Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer) d->waterBlobs = Z3D_BlobList{};
        WaterDrawTest::TearDown();
    }
    // The scene of `PushScene` in a two-sample colour target the renderer
    // takes as its multisampled pair, with a resolve target of its size.
    Z3D_Texture* PushMultisampledScene() {
        Z3D_Texture* color = PushScene(2.0f, 0.5f);
        color->flags |= 0x100;  // two samples
        r->msaaOn = true;
        r->msaaMode = 2;
        r->msaaColor = color;
        r->msaaDepth = r->backBufferDepth;
        r->resolvedColor = Wrap(Target(uint16_t(w), uint16_t(h)), 0x40000);
        return color;
    }
};

// A water-blob list whose drawer fills its target with `fill` (red in the
// low byte; 0 draws nothing) and notes the target's width.
struct FakeWaterBlobs {
    uint32_t fill = 0, drawnWidth = 0;
    bool anything = true;
    void Install(Z3D_BlobList& list, uint32_t count) {
        list.count = count;
        list.user = this;
        list.wouldDraw = [](void* u) { return static_cast<FakeWaterBlobs*>(u)->anything; };
        list.draw = [](void* u) {
            auto* self = static_cast<FakeWaterBlobs*>(u);
            Z3D_GpuTexture* t = g_Z3DDevice->CurrentTargets().colors[0].texture;
            self->drawnWidth = t ? t->Width() : 0;
            const uint32_t colour[4] = {self->fill, 0, 0, 0};
            if (self->fill) g_Z3DDevice->Clear(1, colour, 1.0f, 0);
        };
    }
};

// Both water paths draw the view's water blobs into "engine/WaterBlob#1"
// at half the scene's size before the composite, cleared to the neutral
// (alpha 0, red 255, green and blue 127) and blurred; without blobs, or
// with a list the pass refuses, no blob target and no presence bit.
TEST_F(MultisampledWaterTest, BothPathsDrawTheWaterBlobsIntoTheirHalfSizeTarget) {
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    ASSERT_NE(deferred, nullptr);
    WorldViewerState& s = viewer->State();
    for (bool multisampled : {false, true}) {
        SCOPED_TRACE(multisampled ? "multisampled" : "single sample");
        FakeWaterBlobs blobs;
        const auto frame = [&] {
            s.blobPresence = 0;
            if (multisampled) PushMultisampledScene();
            else PushScene(2.0f, 0.5f);
            ASSERT_TRUE(viewer->RenderPass(1));
            r->PopRenderContext();
        };
        for (auto [count, anything] : {std::pair{0u, true}, std::pair{2u, false}}) {
            blobs.anything = anything;
            blobs.Install(deferred->waterBlobs, count);
            frame();
            EXPECT_EQ(s.blobPresence & 1u, 0u);
            EXPECT_EQ(s.waterBlob, nullptr);
            EXPECT_EQ(blobs.drawnWidth, 0u);
        }
        blobs.anything = true;
        const struct {
            uint32_t fill, red, green, blue, alpha;
        } shapes[] = {{0, 255, 127, 127, 0}, {0xFF20C040u, 0x40, 0xC0, 0x20, 0xFF}};
        for (const auto& shape : shapes) {
            SCOPED_TRACE(testing::Message() << std::hex << shape.fill);
            blobs.fill = shape.fill;
            blobs.Install(deferred->waterBlobs, 1);
            frame();
            EXPECT_EQ(s.blobPresence & 1u, 1u);
            ASSERT_NE(s.waterBlob, nullptr);
            EXPECT_EQ(s.waterBlob->width, (w + 1) / 2);
            EXPECT_EQ(s.waterBlob->height, (h + 1) / 2);
            EXPECT_EQ(blobs.drawnWidth, (w + 1) / 2);
            const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(s.waterBlob));
            ASSERT_FALSE(p.empty());
            for (uint32_t c : p) {
                ASSERT_NEAR(double(Red(c)), shape.red, 1.0) << std::hex << c;
                ASSERT_NEAR(double(Green(c)), shape.green, 1.0) << std::hex << c;
                ASSERT_NEAR(double(Blue(c)), shape.blue, 1.0) << std::hex << c;
                ASSERT_NEAR(double(c >> 24), shape.alpha, 1.0) << std::hex << c;
            }
        }
        r->targetPool->GiveBack(&s.waterBlob);
    }
}

TEST_F(MultisampledWaterTest, TheWaterShadesTheMultisampledSceneAndTheResolveSeesIt) {
    const struct {
        const char* name;
        bool geometry;
    } cases[] = {{"lit geometry", true}, {"deferred quad", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.geometry) viewer->State().simulatorExtraFlags |= 1u << 25;
        else viewer->State().simulatorExtraFlags &= ~(1u << 25);
        Z3D_Texture* color = PushMultisampledScene();
        const uint32_t depthBefore = r->RenderContextDepth();
        ASSERT_TRUE(viewer->RenderPass(1));
        EXPECT_EQ(r->RenderContextDepth(), depthBefore);
        EXPECT_EQ(viewer->water.DepthTarget(), nullptr) << "the scene's own depth holds the water";
        const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(color));
        const std::vector<uint32_t> resolved = Pixels(Z3D_GpuOf(r->resolvedColor));
        ASSERT_EQ(p.size(), size_t(w) * h);
        ASSERT_EQ(resolved.size(), p.size());
        uint32_t sea = 0, hidden = 0, covered = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t at = y * w + x, px = p[at];
                SCOPED_TRACE(testing::Message() << x << "," << y << " " << std::hex << px);
                float lo, hi;
                GroundSpan(x, y, w, h, lo, hi);
                EXPECT_EQ(resolved[at] & 0xFFFFFFu, px & 0xFFFFFFu) << "resolved after the water";
                const bool wet = hi < -1.0f, dry = lo > 1.0f && !NearLava(x, y);
                if (dry) {
                    EXPECT_EQ(px & 0xFFFFFFu, kGrey & 0xFFFFFFu);
                }
                if (!wet) continue;
                const bool blue = Blue(px) > Red(px) + 20;
                if (x < w / 2) {
                    EXPECT_TRUE(blue);
                    ++sea;
                } else if (x > w / 2) {
                    if (!c.geometry) {
                        EXPECT_EQ(px & 0xFFFFFFu, kGrey & 0xFFFFFFu);
                    }
                    hidden += !blue;
                    covered += blue;
                }
            }
        EXPECT_GT(sea, 20u);
        if (c.geometry) {
            EXPECT_GT(covered, 20u);
        } else {
            EXPECT_GT(hidden, 20u);
        }
        r->PopRenderContext();
    }
}

}  // namespace
