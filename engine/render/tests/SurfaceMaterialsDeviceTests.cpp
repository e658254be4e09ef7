// The pixel-lit transparency, the animated layers and the relief material
// on the real device with the demo's shaders: the transparency blends by
// its alpha and lights each pixel by its own normal; the layers move with
// the frame time and combine by their operations; the relief moves its
// surface by its height towards the camera; the water lights its waves
// and adds its foam and reflection, shows the scene behind it and fades by
// its depth bias; the billboard's alpha pulses with the game time and
// fades against the water's depth and the near plane.

#include <gtest/gtest.h>

#include "MaterialQuadKit.h"
#include "core/FrameTimer.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/ForwardLighting.h"
#include "render/materials/AnimatedLayers.h"
#include "render/materials/SelfIllumRelief.h"
#include "render/materials/WaterBillboard.h"
#include "render/materials/Transparency.h"
#include "render/materials/WorldViewerLink.h"
#include "render/scene/LightingPreset.h"
#include "render/device/Renderer.h"

namespace {

using materialquad::kGreen;
using materialquad::kRed;
using materialquad::Near;

// The two constants differ in byte order: a clear colour has blue in its highest colour byte,
// while the pictures and the expected values have red there.
constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlueClear[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};

// Draws a quad with the pixel-lit transparency and reads one pixel from its left and one from its
// right half. Texture transforms and specular light are off at the start, so that a test turns on
// just the terms it measures.
class PixelTransparencyDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_PixelLitTransparencyTemplate().ResolveShaders();
        ASSERT_NE(Z3D_PixelLitTransparencyTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        m->diffuseUv.mode = m->detailUv.mode = m->maskUv.mode = 0;
        m->specularLighting = 0;
    }
    void TearDown() override {
        // The textures were made by the test through Wrap, so the material lets go of them before
        // Destroy. The template is reset after its material and before the base fixture is torn
        // down.
        m->diffuse = m->bump = m->shininess = m->environment = nullptr;
        m->Destroy(false);
        Z3D_PixelLitTransparencyTemplate().Init();
        MaterialQuadTest::TearDown();
    }
    // The forward sun of pixel shaders: colour c24, towards it c25, ambient c26.
    void Sun(float towardX, float towardZ, float ambient) {
        const float k[3][4] = {{1, 1, 1, 0}, {towardX, 0, towardZ, 0}, {ambient, ambient, ambient, 0}};
        // The three rows lie one after the other in memory, so one call starting at the first
        // fills c24 to c26.
        device->SetPixelShaderConstants(24, k[0], 3);
    }
    // All four texels are alike, so the sampled colour does not depend on the texture coordinates
    // or the filter.
    Z3D_Texture* Flat(uint32_t colour) { return Wrap(Picture(2, 2, {colour, colour, colour, colour}), 0); }

    Z3D_PixelLitTransparencyMaterial* m = new Z3D_PixelLitTransparencyMaterial;
};

// Colours follow from the alpha and the cosine between normal and sun. In the first row red at
// half alpha over blue gives 0x800080. In the last the left normal faces away from the sun's axis,
// so black at half alpha leaves 0x000080, and the lit white right half gives 0x8080FF.
TEST_F(PixelTransparencyDevice, TheSurfaceBlendsByItsAlphaAndIsLitPerPixelByItsOwnNormal) {
    // A normal map whose left half faces +x and right half +z.
    Z3D_Texture* sideAndFront = Wrap(Picture(2, 2, {0xFFFF8080u, 0xFF8080FFu, 0xFFFF8080u, 0xFF8080FFu}), 0);
    struct Row {
        const char* what;
        Z3D_Texture* surface;  // null: the red and green halves
        float alpha;
        uint32_t diffuseLighting;
        Z3D_Texture* bump;
        float towardX, towardZ, ambient;
        uint32_t left, right;
    } rows[] = {
        {"unlit, half alpha over blue", nullptr, 0.5f, 0, nullptr, 0, -1, 0, 0x800080, 0x008080},
        {"opaque, the sun on the vertex normal", nullptr, 1.0f, 1, nullptr, 0, 1, 0, 0xFF0000, 0x00FF00},
        {"the sun behind: the ambient alone", nullptr, 1.0f, 1, nullptr, 0, -1, 0.5f, 0x800000, 0x008000},
        {"the bump map's normal lights the front half only", Flat(kWhite), 1.0f, 1, sideAndFront, 0, 1, 0, 0x000000,
         0xFFFFFF},
        {"a sun from the side lights the other half", Flat(kWhite), 1.0f, 1, sideAndFront, 1, 0, 0, 0xFFFFFF, 0x000000},
        {"lit per pixel and blended by alpha", Flat(kWhite), 0.5f, 1, sideAndFront, 0, 1, 0, 0x000080, 0x8080FF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The base fixture's picture is red on the left and green on the right.
        m->diffuse = row.surface ? row.surface : diffuse;
        m->colour[3] = row.alpha;
        m->diffuseLighting = row.diffuseLighting;
        m->bump = row.bump;
        Sun(row.towardX, row.towardZ, row.ambient);
        const auto [left, right] = Draw(*m, kBlueClear);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
    // Blend mode 1 is the predefined state 1 itself.
    ASSERT_NE(m->passes[0], nullptr);
    // Neither SetUp nor the rows set the blend mode, so this also holds a new material to mode 1.
    // The pass exists only because the draws above have built it.
    EXPECT_EQ(m->passes[0]->blend, r->GetBlendState(1));
}

// Each term is added to a base of 0x40. Sun, view and normal lie in one line, so the specular
// power leaves 1, and half of it gives 0x40 + 0x7F = 0xBF. The environment adds 0.5 * 0.5 of
// white, a quarter, and gives 0x80.
TEST_F(PixelTransparencyDevice, SpecularShininessAndTheEnvironmentAddLight) {
    m->diffuse = Flat(0xFF404040u);
    m->diffuseLighting = 0;  // the surface's own colour: 0x40
    // Without blending the sums can be read as they are, with no background mixed in.
    m->blendMode = 0;
    m->specularPower = 8.0f;
    m->shininessMul = 0.5f;
    for (float& c : m->envColour) c = 0.5f;
    m->envFactor = 0.5f;
    // Shininess: left half black, right half white.
    Z3D_Texture* halves = Wrap(Picture(2, 2, {0xFF000000u, kWhite, 0xFF000000u, kWhite}), 0);
    Z3D_Texture* white = Flat(kWhite);
    struct Case {
        const char* what;
        uint32_t specular;
        Z3D_Texture *shininess, *environment;
        float towardZ;
        uint32_t left, right;
    } cases[] = {
        {"no specular", 0, nullptr, nullptr, 1, 0x404040, 0x404040},
        {"half the sun along the normal", 1, nullptr, nullptr, 1, 0xBFBFBF, 0xBFBFBF},
        {"no specular from a sun behind", 1, nullptr, nullptr, -1, 0x404040, 0x404040},
        {"the shininess map gates it", 1, halves, nullptr, 1, 0x404040, 0xBFBFBF},
        {"the environment map adds a quarter", 0, nullptr, white, 1, 0x808080, 0x808080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m->specularLighting = c.specular;
        m->shininess = c.shininess;
        m->environment = c.environment;
        Sun(0, c.towardZ, 0);
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, c.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, c.right)) << std::hex << right;
    }
}

TEST_F(PixelTransparencyDevice, TheLightingOffSwitchDrawsTheUnlitTechnique) {
    m->diffuse = diffuse;
    // With the sun behind and no ambient, a lit technique could not show the red and green
    // expected below.
    Sun(0, -1, 0);  // lit, the quad would be black
    Z3D_ForwardLighting lighting;
    lighting.Register();
    lighting.lightingOff = 1;
    const auto [left, right] = Draw(*m);
    // The lighting is a local object, so it is unregistered before the test ends; the colours and
    // the technique checked below come from the draw already made.
    lighting.Unregister();
    EXPECT_TRUE(Near(left, 0xFF0000)) << std::hex << left;
    EXPECT_TRUE(Near(right, 0x00FF00)) << std::hex << right;
    EXPECT_EQ(m->passes[0]->technique, Z3D_PixelLitTransparencyTemplate().Technique(1));
}

// Layers move with the global frame timer, so the fixture saves its frame time, holds it at 0 and
// puts it back at the end. Only layer 0 has a texture at the start, and blending is off.
class AnimatedLayersDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_AnimatedLayersTemplate().ResolveShaders();
        ASSERT_NE(Z3D_AnimatedLayersTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        savedFrameTime = SYS_FrameTimer().frameTime;
        SYS_FrameTimer().frameTime = 0.0f;
        m->blendMode = 0;
        m->layers[0].texture = diffuse;
    }
    void TearDown() override {
        SYS_FrameTimer().frameTime = savedFrameTime;
        // Every layer is cleared, not only the first, since a test may have given the others
        // textures too.
        for (auto& l : m->layers) l.texture = nullptr;
        m->environment = nullptr;
        m->Destroy(false);
        Z3D_AnimatedLayersTemplate().Init();
        MaterialQuadTest::TearDown();
    }
    // One renderer frame of dt seconds, drawn.
    std::pair<uint32_t, uint32_t> Frame(float dt, const uint32_t clear[4] = nullptr) {
        SYS_FrameTimer().frameTime = dt;
        // The layers advance once for each value of this counter. Without the step a second draw
        // would leave them where they were, whatever the frame time.
        ++r->frameCounter;
        return Draw(*m, clear);
    }

    Z3D_AnimatedLayersMaterial* m = new Z3D_AnimatedLayersMaterial;
    float savedFrameTime = 0.0f;
};

TEST_F(AnimatedLayersDevice, ALayerScrollsWithTheFrameTimeAlongItsKeys) {
    // The texture moves by a whole width from time 0 to 2: at 1 it has
    // moved half, and the halves change places.
    m->layers[0].keys.resize(2);
    // Entry 0 of a key is its time and entry 7 its shift across the texture, so the layer moves
    // half a width in each second. Key 0 keeps its starting values.
    m->layers[0].keys[1].v[0] = 2.0f;
    m->layers[0].keys[1].v[7] = 1.0f;
    struct Row {
        const char* what;
        float dt;
        uint32_t left, right;
    } rows[] = {
        {"the start", 0.0f, 0xFF0000, 0x00FF00},
        {"a frame time of 0 stands still", 0.0f, 0xFF0000, 0x00FF00},
        {"half-way the halves swap", 1.0f, 0x00FF00, 0xFF0000},
        {"at the loop's end a whole width", 1.0f, 0xFF0000, 0x00FF00},
        {"the loop wraps to a half again", 3.0f, 0x00FF00, 0xFF0000},
    };
    // The rows share one running clock and depend on their order: the times reached are 0, 0, 1, 2
    // and 5. In a loop of 2 seconds the last falls on 1 again, a shift of half a width.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto [left, right] = Frame(row.dt);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
    // A second visual in the same frame does not move it again.
    SYS_FrameTimer().frameTime = 1.0f;
    // This draw does not go through Frame, so the counter stands still. Had the layer moved by
    // another second, the halves would be back in their first places.
    const auto [left, right] = Draw(*m);
    EXPECT_TRUE(Near(left, 0x00FF00)) << std::hex << left;
    EXPECT_TRUE(Near(right, 0xFF0000)) << std::hex << right;
}

// Worked for the red half, over grey 0x80 with a layer alpha of 0.5: laid over, 0x40 + 0x7F gives
// 0xBF in red and 0x40 elsewhere; multiplied, red stays 0x80 and the others halve to 0x40; added,
// red reaches the limit 0xFF; subtracted, red falls to 0.
TEST_F(AnimatedLayersDevice, ASecondLayerCombinesByItsColourAndAlphaOperations) {
    // Layer 0 grey; layer 1 the red and green halves at half alpha.
    Z3D_Texture* grey = Wrap(Picture(2, 2, {materialquad::kGrey, materialquad::kGrey, materialquad::kGrey,
                                            materialquad::kGrey}),
                             0);
    m->layers[0].texture = grey;
    auto& top = m->layers[1];
    top.texture = diffuse;
    top.enabled = 1;
    struct Row {
        const char* what;
        uint32_t colourOps, alphaOps, blendMode;
        float topAlpha;
        uint32_t left, right;
    } rows[] = {
        {"over, by half", 1, 0, 0, 0.5f, 0xBF4040, 0x40BF40},
        {"multiplied", 2, 0, 0, 0.5f, 0x804040, 0x408040},
        {"added", 4, 0, 0, 0.5f, 0xFF8080, 0x80FF80},
        {"subtracted", 8, 0, 0, 0.5f, 0x008080, 0x800080},
        // Blended over blue by the alpha the operations leave.
        {"the alpha taken towards the layer's", 0, 1, 1, 1.0f, 0x808080, 0x808080},
        {"the alpha multiplied by a half", 0, 2, 1, 0.5f, 0x4040BF, 0x4040BF},
        {"a disabled layer draws nothing", 4, 0, 0, 0.5f, 0x808080, 0x808080},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The bits for colour and alpha are separate. The two alpha rows have no colour operation,
        // so the grey stays and only the share of blue behind it changes: at alpha 0.5 it becomes
        // 0x4040BF.
        top.colourOps = row.colourOps;
        top.alphaOps = row.alphaOps;
        // The row's own description decides this: a row is switched off by having the word
        // "disabled" in its text, so take care when rewording one.
        top.enabled = std::string(row.what).find("disabled") == std::string::npos;
        top.colour[3] = row.topAlpha;
        // The blue background shows only in the rows with blend mode 1; in mode 0 the surface
        // replaces it.
        m->blendMode = row.blendMode;
        const auto [left, right] = Frame(0.0f, kBlueClear);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
}

// Draws the relief material with the red and green picture as its surface. The tests read the
// separate G-buffer targets, where target 0 holds normal and depth and target 2 the albedo.
class ReliefDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_ReliefTemplate().ResolveShaders();
        ASSERT_NE(Z3D_ReliefTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        m->blocks.diffuse.texture = diffuse;
        m->uv.mode = 0;
    }
    void TearDown() override {
        m->blocks.diffuse.texture = m->relief = nullptr;
        m->Destroy(false);
        Z3D_ReliefTemplate().Init();
        MaterialQuadTest::TearDown();
    }

    Z3D_ReliefMaterial* m = new Z3D_ReliefMaterial;
};

// The G-buffer's view normal is the surface's own (the bump's, else the
// vertex's) turned by the world-view rows, its depth the view depth.
TEST_F(ReliefDevice, TheGBufferHoldsTheSurfacesNormalInViewSpaceAndTheViewDepth) {
    // The alpha is the height, so these texels are flat and the relief does not shift the surface
    // while normal and depth are measured.
    m->relief = Wrap(Picture(2, 2, {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu}), 0);
    view.transformKind = 4;
    // The object's z onto the view's y, 0.25 further on.
    view.second = mth::Matrix4{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0.25f, 1}}};
    const std::vector<std::pair<uint32_t, uint32_t>> t = DrawTargets(*m);
    ASSERT_EQ(t.size(), 3u);
    // The centre of the pixel row just below the middle, turned into the range from 1 at the top
    // to -1 at the bottom. For an even height it is -1 / kHeight, so the expected depth lies
    // slightly under 0.25.
    const float y = 1.0f - 2.0f * (float(kHeight / 2) + 0.5f) / float(kHeight);  // the rows read
    for (uint32_t c : {t[0].first, t[0].second}) {
        EXPECT_TRUE(Near(c, 0x00FF00)) << std::hex << c;
        // The view depth is in the top byte of the same target as the normal; 0.5 is added to
        // round, and a difference of 2 steps is allowed.
        EXPECT_NEAR(int(c >> 24), int(255.0f * (y + 0.25f) + 0.5f), 2) << std::hex << c;
    }
    EXPECT_TRUE(Near(t[2].first, 0xFF0000)) << std::hex << t[2].first;
}

// The shift in texture widths is the height times the sideways part of the way to the camera over
// its upright part: 0.5 * 1000 / 1000 = 0.5, and also 1.0 * 500 / 1000 = 0.5. Half a width swaps
// the red and green halves, so a missing or doubled shift shows at once.
TEST_F(ReliefDevice, TheHeightMovesTheSurfaceAlongTheWayToTheCamera) {
    const uint32_t high = 0xFFFFFFFFu, flat = 0x00FFFFFFu;  // the height is the alpha
    Z3D_Texture* raised = Wrap(Picture(2, 2, {high, high, high, high}), 0);
    Z3D_Texture* level = Wrap(Picture(2, 2, {flat, flat, flat, flat}), 0);
    struct Row {
        const char* what;
        float cameraX;  // far away: the way to it is (cameraX, 0, 1000) for every pixel
        Z3D_Texture* heights;
        float height;
        uint32_t quality;
        uint32_t left, right;
    } rows[] = {
        {"seen from straight above nothing moves", 0, raised, 0.5f, 3, 0xFF0000, 0x00FF00},
        {"seen at 45 degrees half a width: the halves swap", 1000, raised, 0.5f, 3, 0x00FF00, 0xFF0000},
        {"the same in one step at quality 0", 1000, raised, 0.5f, 0, 0x00FF00, 0xFF0000},
        {"a flat height map moves nothing", 1000, level, 0.5f, 3, 0xFF0000, 0x00FF00},
        {"a steeper view moves it less: twice as high for the same half", 500, raised, 1.0f, 3, 0x00FF00, 0xFF0000},
        {"a height of 0 moves nothing", 1000, raised, 0.0f, 3, 0xFF0000, 0x00FF00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        view.camera = mth::Matrix4::Identity();
        // The extra 0.5 makes the upright distance 1000 from the surface. So far away, the
        // direction hardly differs between the pixels, and both halves shift alike.
        view.camera.SetTranslation({row.cameraX, 0, 1000.5f});
        m->relief = row.heights;
        m->height = row.height;
        m->quality = row.quality;
        // The surface is the G-buffer's albedo target.
        view.transformKind = 4;
        const std::vector<std::pair<uint32_t, uint32_t>> targets = DrawTargets(*m);
        ASSERT_EQ(targets.size(), 3u);
        const auto [left, right] = targets[2];
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
}

// Draws the water over a flat base colour of 0x40 without blending, so each added term can be read
// directly from the result. The texture transforms are off for every one of its maps.
class WaterDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_WaterTemplate().ResolveShaders();
        ASSERT_NE(Z3D_WaterTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        for (Z3D_UVTransform& uv : m->uv) uv.mode = 0;
        m->blendMode = 0;
        m->textures[0] = Wrap(Picture(2, 2, {0xFF404040u, 0xFF404040u, 0xFF404040u, 0xFF404040u}), 0);
    }
    void TearDown() override {
        // All texture slots are cleared, as the tests fill different ones and none of those
        // textures was made by the material.
        for (Z3D_Texture*& t : m->textures) t = nullptr;
        m->Destroy(false);
        Z3D_WaterTemplate().Init();
        MaterialQuadTest::TearDown();
    }

    Z3D_WaterMaterial* m = new Z3D_WaterMaterial;
};

// The base is 0x40. Foam and reflection each add white times 0.5, so they give 0x40 + 0x7F = 0xBF,
// and black foam texels add nothing. In the wave row the left normal faces +x, at a right angle to
// the sun along +z, and goes black.
TEST_F(WaterDevice, WavesAreLitPerPixelAndFoamReflectionAndGlintAddLight) {
    Z3D_Texture* sideAndFront = Wrap(Picture(2, 2, {0xFFFF8080u, 0xFF8080FFu, 0xFFFF8080u, 0xFF8080FFu}), 0);
    Z3D_Texture* halves = Wrap(Picture(2, 2, {0xFF000000u, kWhite, 0xFF000000u, kWhite}), 0);
    Z3D_Texture* white = Wrap(Picture(2, 2, {kWhite, kWhite, kWhite, kWhite}), 0);
    struct Row {
        const char* what;
        Z3D_Texture *waves, *foam, *reflection;
        uint32_t diffuseLighting, specularLighting;
        uint32_t left, right;
    } rows[] = {
        {"the colour alone", nullptr, nullptr, nullptr, 0, 0, 0x404040, 0x404040},
        {"lit over the vertex normal", nullptr, nullptr, nullptr, 1, 0, 0x404040, 0x404040},
        {"the wave map's normal lights the front half only", sideAndFront, nullptr, nullptr, 1, 0, 0x000000, 0x404040},
        {"the foam adds by its factor", nullptr, halves, nullptr, 0, 0, 0x404040, 0xBFBFBF},
        {"the reflection adds by its factor", nullptr, nullptr, white, 0, 0, 0xBFBFBF, 0xBFBFBF},
        {"the sun's glint", nullptr, nullptr, nullptr, 0, 1, 0xBFBFBF, 0xBFBFBF},
    };
    m->texture3Factor = m->texture4Factor = 0.5f;
    // White in this colour and 0.5 in the factor below make the glint add half of white where sun,
    // view and normal line up.
    for (float& c : m->colour1) c = 1.0f;
    m->factor1[1] = 0.5f;
    const float sun[3][4] = {{1, 1, 1, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Entry 1 takes the waves, 3 the foam and 4 the reflection; a null entry leaves its term
        // out.
        m->textures[1] = row.waves;
        m->textures[3] = row.foam;
        m->textures[4] = row.reflection;
        m->diffuseLighting = row.diffuseLighting;
        m->specularLighting = row.specularLighting;
        device->SetPixelShaderConstants(24, sun[0], 3);
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
}

TEST_F(WaterDevice, TheSceneBehindShowsThroughAndTheDepthBiasFadesIt) {
    // The drawing pass's view texture: the scene behind, red left, green right.
    view.textures[0] = static_cast<Z3D_GpuTexture*>(diffuse->gpuTexture);
    // At a factor of 0.5 the left half mixes 0x40 and red to 0xA02020. A bias of 2 at depth 1
    // leaves half the water, so the blue background gives 0x20 + 0x7F = 0x9F in blue and 0x20 in
    // the other channels.
    struct Row {
        const char* what;
        float seeThrough;        // factor 1c
        uint32_t useDepthBias;
        float depthBias;         // the quad lies at view depth 1
        uint32_t left, right;
    } rows[] = {
        {"the water's own colour", 0, 0, 0, 0x404040, 0x404040},
        {"wholly the scene behind", 1, 0, 0, 0xFF0000, 0x00FF00},
        {"half the scene behind", 0.5f, 0, 0, 0xA02020, 0x20A020},
        {"nearer than twice its bias: half faded", 0, 1, 2, 0x20209F, 0x20209F},
        {"beyond its bias: whole", 0, 1, 0.5f, 0x404040, 0x404040},
        {"a bias stored but not used", 0, 0, 2, 0x404040, 0x404040},
    };
    // Blending is turned on because the depth bias acts through the alpha and would not show
    // otherwise.
    m->blendMode = 1;
    m->diffuseLighting = m->specularLighting = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m->factor1[2] = row.seeThrough;
        m->useDepthBias = row.useDepthBias;
        m->fades[0] = row.depthBias;
        const auto [left, right] = Draw(*m, kBlueClear);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
    // The view must not keep pointing at the test's texture once the rows are done.
    view.textures[0] = nullptr;
}

// Draws a billboard whose alpha follows the global game time, so the fixture saves that time and
// restores it. The flag word starts at 0, and the tests turn on single features through its bits.
class BillboardDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_SphericalBillboardTemplate().ResolveShaders();
        ASSERT_NE(Z3D_SphericalBillboardTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        savedGameTime = SYS_FrameTimer().gameTime;
        m->flagWord = 0;
        m->colour[0] = 1.0f;
        m->colour[2] = 1.0f;  // the whole alpha pulses
    }
    void TearDown() override {
        SYS_FrameTimer().gameTime = savedGameTime;
        m->texture = nullptr;
        m->Destroy(false);
        Z3D_SphericalBillboardTemplate().Init();
        MaterialQuadTest::TearDown();
    }

    Z3D_SphericalBillboardMaterial* m = new Z3D_SphericalBillboardMaterial;
    float savedGameTime = 0.0f;
};

// With these settings the game time is the angle itself, and the alpha is (1 + cos t) / 2: 1 at 0,
// 0.5 at a quarter turn, 0 at half a turn and 1 again after a whole one. Over black the alpha can
// be read as the brightness.
TEST_F(BillboardDevice, ItsAlphaPulsesWithTheGameTimeAndMaySplatTheGreenChannel) {
    // Flat and wide: the billboard's sampler filters over a border.
    Z3D_Texture* red = Wrap(Picture(16, 16, std::vector<uint32_t>(256, kRed)), 0);
    Z3D_Texture* green = Wrap(Picture(16, 16, std::vector<uint32_t>(256, kGreen)), 0);
    // With flag 0x80 the texture's green channel serves as the alpha and the colour turns white,
    // so a green picture gives full white and a red one, having no green, leaves nothing.
    struct Row {
        const char* what;
        Z3D_Texture* texture;
        uint32_t flags;
        float gameTime;
        uint32_t colour;
    } rows[] = {
        {"at time 0 whole", red, 0, 0.0f, 0xFF0000},
        {"a quarter turn: half", red, 0, 1.5707963f, 0x800000},
        {"half a turn: gone", red, 0, 3.1415926f, 0x000000},
        {"a whole turn: whole again", green, 0, 6.2831853f, 0x00FF00},
        {"the green channel is the alpha of a white splat", green, 0x80, 0.0f, 0xFFFFFF},
        {"no green: no splat", red, 0x80, 0.0f, 0x000000},
        {"depth-faded edges keep the surface", red, 0x100, 0.0f, 0xFF0000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m->texture = row.texture;
        m->flagWord = row.flags;
        SYS_FrameTimer().gameTime = row.gameTime;
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, row.colour)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.colour)) << std::hex << right;
    }
}

// The link's depth function below is a lambda without captures, so the texture it returns has to
// live outside the test body.
Z3D_Texture* g_waterDepth = nullptr;

// The depth fade is the scene's or water's depth minus the quad's, over the range, held between 0
// and 1. With the water at 2 and a range of 2 that is (2 - 1) / 2 = 0.5, and at 0.5 it is below 0
// and gone. The spherical profile turns 0.5 into 1 - 0.5 * 0.5 = 0.75, which is 0xBF.
TEST_F(BillboardDevice, ItsEdgesFadeAgainstTheScenesAndTheWatersDepthsAndTheNearPlane) {
    // The quad lies at view depth 1; the water's depth lies just in front
    // of it on the left and behind it on the right, the opaque scene's the
    // other way round.
    using B = Z3D_SphericalBillboardMaterial;
    Z3D_Texture* red = Wrap(Picture(16, 16, std::vector<uint32_t>(256, kRed)), 0);
    g_waterDepth = Wrap(DepthHalves(0.5f, 2.0f), 0);
    // This stands before the renderer's depth, the link and the preset are changed, so leaving
    // here needs nothing put back.
    ASSERT_NE(g_Z3D_DeferredRenderer, nullptr);
    Z3D_Texture* savedScene = g_Z3D_DeferredRenderer->linearDepth;
    // The halves are the reverse of the water's, so a billboard that read the wrong one of the two
    // depths would fade on the wrong side.
    g_Z3D_DeferredRenderer->linearDepth = Wrap(DepthHalves(2.0f, 0.5f), 0);
    Z3D_WorldViewerLink link;
    link.depthTexture = [] { return g_waterDepth; };
    Z3D_WorldViewerLink* saved = g_Z3D_WorldViewerLink;
    g_Z3D_WorldViewerLink = &link;
    Z3D_LightingPreset& preset = r->CurrentLightingPreset();
    const float savedNear = preset.nearClip;
    // The near plane fades over the same range: at 0.5 and a range of 1 it leaves (1 - 0.5) / 1 =
    // 0.5. With a range of 2 it leaves 0.25, and times the 0.5 of the depth fade that is 0.125, or
    // 0x20.
    struct Row {
        const char* what;
        uint32_t flags;
        uint32_t msaa;
        float range, nearPlane;
        uint32_t left, right;
    } rows[] = {
        {"the water's depth hides the part behind it", B::DepthFaded | B::WaterDepth, 0, 1.0f, 0, 0, 0xFF0000},
        {"over twice the range: half", B::DepthFaded | B::WaterDepth, 0, 2.0f, 0, 0, 0x800000},
        {"the spherical profile rounds it: three quarters", B::SphericalFlag | B::WaterDepth, 0, 2.0f, 0, 0,
         0xBF0000},
        {"without a depth fade the water's depth is not read", B::WaterDepth, 0, 1.0f, 0, 0xFF0000, 0xFF0000},
        {"two samples read no water depth", B::DepthFaded | B::WaterDepth, 2, 1.0f, 0, 0xFF0000, 0xFF0000},
        {"half the range beyond the near plane", B::DepthFaded | B::NearClip, 0, 1.0f, 0.5f, 0x800000, 0x800000},
        {"in front of the near plane: gone", B::DepthFaded | B::NearClip, 0, 1.0f, 1.5f, 0, 0},
        {"both fades multiply", B::DepthFaded | B::WaterDepth | B::NearClip, 0, 2.0f, 0.5f, 0, 0x200000},
        {"the opaque scene hides the part behind it", B::DepthFaded | B::OpaqueZFlag, 0, 1.0f, 0, 0xFF0000, 0},
        {"two samples still read the scene's depth", B::DepthFaded | B::OpaqueZFlag, 2, 1.0f, 0, 0xFF0000, 0},
        {"the scene's depth under the spherical profile", B::SphericalFlag | B::OpaqueZFlag, 0, 2.0f, 0, 0xBF0000,
         0},
        {"without a depth fade the scene's depth is not read", B::OpaqueZFlag, 0, 1.0f, 0, 0xFF0000, 0xFF0000},
        {"the scene's fade and the near plane's multiply", B::DepthFaded | B::OpaqueZFlag | B::NearClip, 0, 2.0f,
         0.5f, 0x200000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The sample mode is set before the draw because it decides whether the water's depth is
        // read; the scene's depth is read in both modes.
        r->msaaMode = row.msaa;
        m->texture = red;
        m->flagWord = row.flags;
        m->colour[1] = row.range;
        m->colour[2] = 0.0f;  // no pulse
        preset.nearClip = row.nearPlane;
        SYS_FrameTimer().gameTime = 0.0f;
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
    // The checks in the loop do not return on failure, so these lines are reached after a wrong
    // colour too. The link is a local object and must not stay behind in the global pointer.
    r->msaaMode = 0;
    preset.nearClip = savedNear;
    g_Z3D_WorldViewerLink = saved;
    g_Z3D_DeferredRenderer->linearDepth = savedScene;
}

}  // namespace

namespace {

// Defines the materials put on top of their others: each configuration
// still finds both its shaders.
class OptionalDefinesDevice : public materialquad::MaterialQuadTest {
protected:
    void TearDown() override {
        // The billboard loop ends with two samples set, and the renderer's mode must not carry
        // over into other tests.
        r->msaaMode = 0;
        MaterialQuadTest::TearDown();
    }
    // Builds the material's passes and tells whether the first finds its shaders.
    bool Finds(Z3D_Material* m) {
        // Nothing is drawn here: resolving the template and building the passes is enough to look
        // the shaders up. The result is taken before Destroy, as it is read from the pass, and
        // Init resets the template for the next configuration.
        Z3D_MaterialTemplate& t = m->GetTemplate();
        t.ResolveShaders();
        m->BuildPasses();
        const bool found = m->passes[0] && materialquad::HasShaders(*m->passes[0]);
        m->Destroy(false);
        t.Init();
        return found;
    }
};

TEST_F(OptionalDefinesDevice, InstanceColourDepthBiasAndTwoSamplesFindTheirShaders) {
    // Three switches with two values each give eight combinations. The animated layers take only
    // the depth bias from them, while the two transparencies use all three.
    for (uint32_t bias : {0u, 1u})
        for (uint32_t instance : {0u, 1u})
            for (uint32_t unlit : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "bias " << bias << " instance colour " << instance << " unlit "
                                                << unlit);
                auto* vertexLit = new Z3D_VertexLitTransparencyMaterial;
                vertexLit->useDepthBias = bias;
                vertexLit->useInstanceColor = instance;
                vertexLit->unlit = unlit;
                EXPECT_TRUE(Finds(vertexLit)) << "vertex-lit";
                auto* pixelLit = new Z3D_PixelLitTransparencyMaterial;
                pixelLit->useDepthBias = bias;
                pixelLit->useInstanceColor = instance;
                // Over the loop this takes both 0 and 1, so the passes with and without diffuse
                // light are each looked up.
                pixelLit->diffuseLighting = unlit;
                EXPECT_TRUE(Finds(pixelLit)) << "pixel-lit";
                auto* layers = new Z3D_AnimatedLayersMaterial;
                layers->useDepthBias = bias;
                EXPECT_TRUE(Finds(layers)) << "animated layers";
            }
    // Two sample modes and three flag sets give six configurations: no features, the plain depth
    // fade, and the spherical profile together with the atlas.
    for (uint32_t msaa : {0u, 2u})
        for (uint32_t flags : {0u, uint32_t(Z3D_SphericalBillboardMaterial::DepthFaded),
                               Z3D_SphericalBillboardMaterial::SphericalFlag | Z3D_SphericalBillboardMaterial::AtlasFlag}) {
            SCOPED_TRACE(testing::Message() << "msaa " << msaa << " billboard flags " << flags);
            // The mode is set before Finds builds the passes, so that the shaders are looked up
            // for this number of samples.
            r->msaaMode = msaa;
            auto* billboard = new Z3D_SphericalBillboardMaterial;
            billboard->flagWord = flags;
            EXPECT_TRUE(Finds(billboard));
        }
}

}  // namespace
