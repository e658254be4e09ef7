// The game's sky and fake-surface materials on the real device with the
// demo's shaders: the gradient between the sky's two colours, the sun and
// halo by the power of their cosine, the horizon tint; the fake surfaces'
// textures scrolled by the game time and their speed; the sphere impostor
// over the world viewer's captured background; the globus's ground lit by
// the world viewer's sun; the character's ambient, cube-map ambient and
// light influence from the current preset's textures named by key.

#include <gtest/gtest.h>

#include "MaterialLoadKit.h"
#include "MaterialQuadKit.h"
#include "core/FrameTimer.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/LightingPreset.h"
#include "render/scene/TextureRegistry.h"
#include "render/materials/WorldViewerLink.h"
#include "render/materials/game/TolmFakeMaterials.h"
#include "render/materials/game/TolmObjectMaterials.h"

namespace {

using materialquad::Near;

// The material is made by the member initialiser below, before SetUp runs, while the shader
// template is one shared object fetched through a function. Each test therefore starts with a
// fresh material and a neutral sky, on which a row changes just what it measures.
class TolmSkyDevice : public materialquad::MaterialQuadTest {
protected:
    // A fatal assertion here skips the test body, yet gtest still runs TearDown. That works
    // because m already exists by then.
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_TolmSkyTemplate().ResolveShaders();
        ASSERT_NE(Z3D_TolmSkyTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        // Half-way along a long gradient at the quad's middle row.
        m->values[Z3D_TolmSkyMaterial::GradientStart] = -20.0f;
        // Height 0 gives (0 + 20) / (20 + 20) = 0.5. The length of 40 keeps the result steady:
        // sampling one unit off shifts the mix by 1/40 only.
        m->values[Z3D_TolmSkyMaterial::GradientEnd] = 20.0f;
        // Pure red and pure green meet half-way as 0x80 in each of the two channels and leave blue
        // empty for the sun and the halo.
        Set(m->first, 1, 0, 0);
        Set(m->second, 0, 1, 0);
        Set(m->horizon, 1, 1, 1);
        m->values[Z3D_TolmSkyMaterial::SunIntensity] = m->values[Z3D_TolmSkyMaterial::HaloIntensity] = 0.0f;
    }
    // The material goes first, while its template and the device are still up; then the template
    // is reset, and the base closes down last.
    void TearDown() override {
        m->Destroy(false);
        Z3D_TolmSkyTemplate().Init();
        MaterialQuadTest::TearDown();
    }
    // Writes an opaque colour: the fourth component is 1 whatever the caller passes for the other
    // three.
    static void Set(float c[4], float r, float g, float b) {
        c[0] = r;
        c[1] = g;
        c[2] = b;
        c[3] = 1.0f;
    }

    Z3D_TolmSkyMaterial* m = new Z3D_TolmSkyMaterial;
};

TEST_F(TolmSkyDevice, TheGradientSunHaloAndHorizonTintShadeTheSky) {
    // Without a sun light the sun stands at +z; the sampled points lie about
    // 45 degrees off it, a cosine of 0.707: one a pixel nearer, the other a
    // pixel farther, so their mean is the cosine's.
    struct Row {
        const char* what;
        float sun, sunPower, halo, haloPower;
        // The grey level of the horizon colour. White leaves the gradient alone. Black takes 0x80
        // to 0x40 and not to 0, so at the sampled row the tint counts by half: (1 + 0) / 2.
        float horizon;
        // The expected mean as 0xRRGGBB. Red and green come from the gradient, blue from the
        // glows: the sun gives 0.707 squared, about 0.5 or 0x80; the halo gives 0.5 * 0.707 =
        // 0.354, times 255 about 90 or 0x5A. Together they add up to 0xDA, still below saturation.
        uint32_t colour;
    } rows[] = {
        {"half-way between the colours", 0, 1, 0, 1, 1, 0x808000},
        {"the sun by the square of the cosine", 1, 2, 0, 1, 1, 0x808080},
        {"the halo by the cosine, at half intensity", 0, 1, 0.5f, 1, 1, 0x80805A},
        {"both", 1, 2, 0.5f, 1, 1, 0x8080DA},
        {"a black horizon halves the middle", 0, 1, 0, 1, 0, 0x404000},
    };
    // Both glows are pure blue, so their share is read from one channel, apart from the gradient's
    // red and green.
    Set(m->sun, 0, 0, 1);
    Set(m->halo, 0, 0, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m->values[Z3D_TolmSkyMaterial::SunIntensity] = row.sun;
        m->values[Z3D_TolmSkyMaterial::P3] = row.sunPower;
        m->values[Z3D_TolmSkyMaterial::HaloIntensity] = row.halo;
        m->values[Z3D_TolmSkyMaterial::P14] = row.haloPower;
        Set(m->horizon, row.horizon, row.horizon, row.horizon);
        const auto [left, right] = Draw(*m);
        uint32_t mean = 0;
        // Averages channel by channel, so no carry runs from one colour into the next. The added 1
        // rounds halves up: 0x59 and 0x5A give (89 + 90 + 1) / 2 = 90.
        for (int shift = 0; shift < 24; shift += 8)
            mean |= ((((left >> shift) & 0xFF) + ((right >> shift) & 0xFF) + 1) / 2) << shift;
        // Prints the two raw samples and not the mean, which shows whether one side or both went
        // off.
        EXPECT_TRUE(Near(mean, row.colour)) << std::hex << left << " " << right;
    }
}

// Used by the fake surfaces, the sphere impostor and the globus alike. The frame timer is shared
// state that a test may overwrite, so the fixture keeps its game time on entry and gives it back
// on exit.
class TolmFakeSurfaceDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        savedTime = SYS_FrameTimer().gameTime;
    }
    void TearDown() override {
        SYS_FrameTimer().gameTime = savedTime;
        MaterialQuadTest::TearDown();
    }
    // Red to 0.375, then green; wide, for the surfaces' samplers filter over
    // several texels.
    Z3D_Texture* Stripes(uint32_t redColumns = 6) {
        // Six red columns of sixteen put the border at 0.375. The left sample at 0.25 lies at
        // texel 4, two texels inside the red; scrolled by 0.2 it reads at 0.45, texel 7.2, inside
        // the green. A scroll the other way would read at 0.05 and stay red, so the direction is
        // tested too.
        std::vector<uint32_t> texels(16 * 16, materialquad::kGreen);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < redColumns; ++x) texels[y * 16 + x] = materialquad::kRed;
        return Wrap(Picture(16, 16, texels), 0);
    }
    float savedTime = 0.0f;
};

TEST_F(TolmFakeSurfaceDevice, ScrollsItsTextureByTheGameTimeAndSpeed) {
    // The quad's halves sample at 0.25 and 0.75; a scroll of 0.2 keeps both
    // inside the texture whatever its addressing.
    Z3D_Texture* stripes = Stripes();
    using Kind = Z3D_TolmFakeSurfaceMaterial::Kind;
    struct Row {
        const char* what;
        Kind kind;
        // The scroll is their product: 2.0 * 0.1 = 0.2 of the texture's width. Either one at zero
        // leaves the picture where it was.
        float gameTime, speed;
        // The right sample is green in each row, at 0.75 as well as at 0.95; it is the left one
        // that tells whether the texture moved.
        uint32_t left, right;
    } rows[] = {
        {"soft ground at rest", Kind::Softground, 0.0f, 0.1f, 0xFF0000, 0x00FF00},
        {"soft ground moved on", Kind::Softground, 2.0f, 0.1f, 0x00FF00, 0x00FF00},
        {"soft ground without speed", Kind::Softground, 2.0f, 0.0f, 0xFF0000, 0x00FF00},
        {"lava moved on", Kind::Lava, 2.0f, 0.1f, 0x00FF00, 0x00FF00},
        {"the water runs on the world viewer's clock, absent here", Kind::Water, 2.0f, 0.1f, 0xFF0000, 0x00FF00},
        {"the ground stands", Kind::Ground, 2.0f, 0.1f, 0xFF0000, 0x00FF00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Z3D_MaterialTemplate& t = Z3D_TolmFakeTemplate(row.kind);
        // Each kind has a template of its own, so it is resolved for each row and reset at the
        // row's end, after the material that uses it has been destroyed.
        t.ResolveShaders();
        ASSERT_NE(t.effectId, Z3D_MaterialTemplate::Unresolved);
        auto* m = new Z3D_TolmFakeSurfaceMaterial(row.kind);
        m->texture = stripes;
        m->speed = row.speed;
        // Must be set before Draw, since the scroll is taken from the timer's value at that time.
        SYS_FrameTimer().gameTime = row.gameTime;
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
        // The rows share one picture. It is taken off the material first, so that Destroy finds no
        // texture to act on and the next row can still use it.
        m->texture = nullptr;
        m->Destroy(false);
        t.Init();
    }
}

// At namespace scope because the callbacks given to the link capture nothing and so could not name
// a local variable. A test has to fill it before the impostor is drawn.
Z3D_Texture* g_waterDepth = nullptr;

TEST_F(TolmFakeSurfaceDevice, TheSphereImpostorShowsItsModesTextureOverTheCapturedBackground) {
    Z3D_WorldViewerLink link;
    // The water lies far behind: nothing fades.
    g_waterDepth = Wrap(DepthHalves(100.0f, 100.0f), 0);
    link.depthTexture = [] { return g_waterDepth; };
    // The default stripes again, so a time of 0.2 carries the left sample from 0.25 to 0.45, out
    // of the red and into the green.
    link.lava = Stripes();
    link.water = Wrap(Picture(16, 16, std::vector<uint32_t>(256, materialquad::kGrey)), 0);
    // Blue, a colour found in neither the lava nor the water, so its share in a result can be read
    // directly.
    link.sphereBackground = Wrap(Picture(16, 16, std::vector<uint32_t>(256, 0xFF0000FFu)), 0);
    Z3D_WorldViewerLink* saved = g_Z3D_WorldViewerLink;
    g_Z3D_WorldViewerLink = &link;
    Z3D_TolmSphereImpostorTemplate().ResolveShaders();
    ASSERT_NE(Z3D_TolmSphereImpostorTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
    struct Row {
        const char* what;
        uint32_t mode;
        float time;
        // For the water row, grey 0x80 at one half gives 0x40 in red and green; in blue it meets
        // the background's 0xFF, (128 + 255) / 2 = 191 or 0xBF.
        uint32_t left, right;
    } rows[] = {
        {"no mode: the background", 0, 0.0f, 0x0000FF, 0x0000FF},
        {"lava", 1, 0.0f, 0xFF0000, 0x00FF00},
        {"lava flows with the world viewer's time", 1, 0.2f, 0x00FF00, 0x00FF00},
        {"water: half over the background", 2, 0.0f, 0x4040BF, 0x4040BF},
        {"mode 3 without its texture: the background", 3, 0.0f, 0x0000FF, 0x0000FF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        link.time = row.time;
        // A new material for each row, so no pass built for the previous mode is carried over. The
        // mode has to be set before Draw.
        auto* m = new Z3D_TolmSphereImpostorMaterial;
        m->mode = row.mode;
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
        m->Destroy(false);
    }
    Z3D_TolmSphereImpostorTemplate().Init();
    g_Z3D_WorldViewerLink = saved;
}

TEST_F(TolmFakeSurfaceDevice, TheSphereImpostorFadesWhereTheWaterComesCloseBehindIt) {
    // The quad lies at view depth 1; the water half a unit behind it on the
    // left, far behind on the right.
    Z3D_WorldViewerLink link;
    // The fade follows the gap between water and quad: on the left 1.5 - 1 = 0.5, which leaves
    // half of the blue, 0x80; on the right 50 - 1 = 49, far more than is needed for the full
    // colour.
    g_waterDepth = Wrap(DepthHalves(1.5f, 50.0f), 0);
    link.depthTexture = [] { return g_waterDepth; };
    link.sphereBackground = Wrap(Picture(16, 16, std::vector<uint32_t>(256, 0xFF0000FFu)), 0);
    // The link is a local of this test, so the global may point to it only while the draws run;
    // the last line puts the former pointer back before the link goes out of scope.
    Z3D_WorldViewerLink* saved = g_Z3D_WorldViewerLink;
    g_Z3D_WorldViewerLink = &link;
    Z3D_TolmSphereImpostorTemplate().ResolveShaders();
    struct Row {
        const char* what;
        // The renderer's sample count. At 2 the left side keeps its full blue although the water
        // is just as close, which shows that the depth had no part in the result.
        uint32_t msaa;
        uint32_t left, right;
    } rows[] = {
        {"half faded half a unit in front of the water", 0, 0x000080, 0x0000FF},
        {"with two samples no depth is read", 2, 0x0000FF, 0x0000FF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        r->msaaMode = row.msaa;
        auto* m = new Z3D_TolmSphereImpostorMaterial;
        m->mode = 0;  // the background alone
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
        m->Destroy(false);
    }
    // The renderer's mode was changed for the rows and is set back to zero, the value that
    // single-sampled draws need.
    r->msaaMode = 0;
    Z3D_TolmSphereImpostorTemplate().Init();
    g_Z3D_WorldViewerLink = saved;
}

TEST_F(TolmFakeSurfaceDevice, TheSphereImpostorFindsItsShadersMultisampledOrNot) {
    // Nothing is drawn here: a pass is built for each of the twelve pairs of sample count and
    // mode, and only its shaders are looked up.
    Z3D_TolmSphereImpostorTemplate().ResolveShaders();
    for (uint32_t msaa : {0u, 2u, 4u})
        for (uint32_t mode = 0; mode <= 3; ++mode) {
            SCOPED_TRACE(testing::Message() << "msaa " << msaa << " mode " << mode);
            r->msaaMode = msaa;
            auto* m = new Z3D_TolmSphereImpostorMaterial;
            m->mode = mode;
            m->BuildPasses();
            // Reported without leaving the test, so one missing pass does not hide the other
            // combinations. The check below keeps the null pointer from being followed.
            EXPECT_NE(m->passes[0], nullptr);
            if (m->passes[0]) {
                EXPECT_TRUE(materialquad::HasShaders(*m->passes[0]));
            }
            m->Destroy(false);
        }
    r->msaaMode = 0;
    Z3D_TolmSphereImpostorTemplate().Init();
}

TEST_F(TolmFakeSurfaceDevice, TheGlobusShowsItsKindsGroundLitByTheWorldViewersSun) {
    Z3D_WorldViewerLink link;
    // Eight columns split the picture in the middle. The samples at 0.25 and 0.75 then lie four
    // texels from the nearest border, which leaves room for filtering.
    Z3D_Texture* halves = Stripes(8);
    link.terrain[1] = halves;  // soft ground and grass
    link.terrain[2] = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGrey)), 0);  // the grass
    link.terrain[3] = halves;                                                                  // lava ground
    link.terrain[5] = link.terrain[2];                                                         // lava glow
    Z3D_WorldViewerLink* saved = g_Z3D_WorldViewerLink;
    g_Z3D_WorldViewerLink = &link;
    // With the environment colours black the sun is the only light left, so the row with the sun
    // behind the surface must come out fully black.
    for (uint32_t& c : r->CurrentLightingPreset().environmentColors) c = 0;
    Z3D_TolmGlobusTemplate().ResolveShaders();
    ASSERT_NE(Z3D_TolmGlobusTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
    struct Row {
        const char* what;
        // Picks the ground: 1 is lava, 2 soft ground, 3 grass. The link's terrain entries above
        // are filled for these three alone.
        uint32_t kind;
        // The quad's normal points to +z, so the light is towardZ times intensity, cut off at
        // zero: 1 * 0.5 turns 0xFF into 0x80, and -1 gives black instead of a negative colour.
        float towardZ, intensity;
        // The grass row multiplies: 0xFF by a grey of 0x80 gives 0x80. The lava row adds: half of
        // 0x80 is 0x40 in each channel, so red stays at its limit of 0xFF and the two others rise
        // to 0x40.
        uint32_t left, right;
    } rows[] = {
        {"soft ground, the sun on the normal", 2, 1, 1, 0xFF0000, 0x00FF00},
        {"soft ground at half the sun", 2, 1, 0.5f, 0x800000, 0x008000},
        {"soft ground, the sun behind", 2, -1, 1, 0x000000, 0x000000},
        {"grass modulated by its grey", 3, 1, 1, 0x800000, 0x008000},
        // At the world viewer's time 0 the pulse stands half-way.
        {"lava adds half its grey glow", 1, 1, 1, 0xFF4040, 0x40FF40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The first three values are the direction towards the sun, the fourth is its intensity.
        // They are written before Draw, which reads them through the link.
        link.sun[0] = link.sun[1] = 0.0f;
        link.sun[2] = row.towardZ;
        link.sun[3] = row.intensity;
        auto* m = new Z3D_TolmGlobusMaterial;
        m->kind = row.kind;
        m->blendMode = 0;
        const auto [left, right] = Draw(*m, nullptr, 2);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
        m->Destroy(false);
    }
    Z3D_TolmGlobusTemplate().Init();
    g_Z3D_WorldViewerLink = saved;
}

}  // namespace

namespace {

// Base for the tests of the character material. What they change on the renderer outside the
// material, the preset's ambient colour and the sample mode, is undone in TearDown, so a test may
// leave either as it likes.
class TolmCharacterDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_TolmCharacterTemplate().ResolveShaders();
        ASSERT_NE(Z3D_TolmCharacterTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        savedAmbient = r->CurrentLightingPreset().ambientColor;
    }
    void TearDown() override {
        r->CurrentLightingPreset().ambientColor = savedAmbient;
        r->msaaMode = 0;
        Z3D_TolmCharacterTemplate().Init();
        MaterialQuadTest::TearDown();
    }
    // The forward sun (colour c24, towards it c25); the ambient colour is
    // the lighting preset's, a grey byte.
    void Light(float sun, float towardX, float towardZ, uint32_t ambient) {
        // Two registers of four floats in a row, so one call starting at 24 sets both the sun's
        // colour and its direction.
        const float k[2][4] = {{sun, sun, sun, 0}, {towardX, 0, towardZ, 0}};
        device->SetPixelShaderConstants(24, k[0], 2);
        // Multiplying by 0x010101 copies the byte into the three colour channels: 0x40 becomes
        // 0x404040. The argument must stay within 0xFF, or it would carry into the next channel.
        r->CurrentLightingPreset().ambientColor = ambient * 0x010101u;
    }
    uint32_t savedAmbient = 0;
};

TEST_F(TolmCharacterDevice, ShowsItsTextureLitByTheSunAndAmbientByItsShadingKind) {
    // An alpha of 0x40, 64 / 255 or about one quarter: below the alpha test's threshold, and a
    // share that is easy to follow when blended.
    const uint32_t quarterRed = 0x40FF0000u;
    Z3D_Texture* grey = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGrey)), 0);
    // Texels run row by row, so red, green, red, green makes a red left column and a green right
    // one. The right column is opaque and serves as the control in the alpha rows.
    Z3D_Texture* quarterLeft = Wrap(Picture(2, 2, {quarterRed, materialquad::kGreen, quarterRed, materialquad::kGreen}), 0);
    struct Row {
        const char* what;
        // Kind 0 is the classic shading, 3 the same unlit, 1 the animal, 2 the character. Alpha
        // mode 2 tests and 4 blends. Option bit 2 adds the specular and 0x100 the scroll.
        uint32_t kind, alphaMode, options;
        // The quad faces +z. A sun along x is at right angles to the normal: it leaves the
        // character black but gives the animal one half, 0x80.
        float sun, towardX, towardZ;
        uint32_t ambient;
        float red;            // the shading colour's red
        bool lightMask;       // S4 a grey light mask
        bool quarterAlphaLeft;  // the left texels at alpha one quarter
        float scroll;
        // Blending at one quarter gives 0.25 * 255 = 0x40 red over 0.75 * 255 = 0xBF of the blue
        // background. The specular row adds a half sun to a half-lit texture: 0x80 + 0x80
        // saturates the texture's own channel, and the others show the specular's 0x80 alone.
        uint32_t left, right;
    } rows[] = {
        {"character, half the sun on the normal", 2, 1, 0, 0.5f, 0, 1, 0, 1, false, false, 0, 0x800000, 0x008000},
        {"character, its colour as set though stored inverted", 2, 1, 0, 1, 0, 1, 0, 0.5f, false, false, 0, 0x800000,
         0x00FF00},
        {"character, the sun behind: the ambient alone", 2, 1, 0, 1, 0, -1, 0x40, 1, false, false, 0, 0x400000,
         0x004000},
        {"character, the sun across the normal", 2, 1, 0, 1, 1, 0, 0, 1, false, false, 0, 0, 0},
        {"an animal half-lit by the sun across it", 1, 1, 0, 1, 1, 0, 0, 1, false, false, 0, 0x800000, 0x008000},
        {"the other kind shades like the character", 4, 1, 0, 1, 0, 1, 0, 1, false, false, 0, 0xFF0000, 0x00FF00},
        {"classic: the light mask halves the sun", 0, 1, 0, 1, 0, 1, 0, 1, true, false, 0, 0x800000, 0x008000},
        {"classic with specular in the sun's colour", 0, 1, 2, 0.5f, 0, 1, 0, 1, false, false, 0, 0xFF8080, 0x80FF80},
        {"classic unlit: the texture itself", 3, 1, 0, 0, 0, 1, 0, 1, false, false, 0, 0xFF0000, 0x00FF00},
        {"alpha test drops the texels below one half", 2, 2, 0, 1, 0, 1, 0, 1, false, true, 0, 0x0000FF, 0x00FF00},
        {"alpha blend shows the background by the rest", 2, 4, 0, 1, 0, 1, 0, 1, false, true, 0, 0x4000BF, 0x00FF00},
        {"the scroll moves the texture by half", 2, 1, 0x100, 1, 0, 1, 0, 1, false, false, 0.5f, 0x00FF00,
         0xFF0000},
    };
    const uint32_t blue[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};  // as the clear takes it
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto* m = new Z3D_TolmCharacterMaterial;
        m->kind = row.kind;
        m->alphaMode = row.alphaMode;
        m->options = row.options;
        m->slots[2].texture = row.quarterAlphaLeft ? quarterLeft : diffuse;
        m->slots[2].values[0] = row.red;
        // The mask needs both its switch and its texture. Grey 0x80 then halves the light, 0xFF to
        // 0x80.
        if (row.lightMask) {
            m->slots[4].enabled = 1;
            m->slots[4].texture = grey;
        }
        // An offset of 0.5 swaps the halves, so the left side shows green. Set in each row, it is
        // zero where the scroll option is off.
        m->scrollOffset[0] = row.scroll;
        Light(row.sun, row.towardX, row.towardZ, row.ambient);
        const auto [left, right] = Draw(*m, blue);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
        // The pictures serve several rows, so all slots are emptied before the material is
        // destroyed.
        for (Z3D_TolmTextureSlot& s : m->slots) s.texture = nullptr;
        m->Destroy(false);
    }
}

// The current preset names its textures by key as a loaded one does: the
// loader knows each texture by its key, a registry of the test's own holds
// it (registering keeps the GPU texture here, though).
class PresetTextures {
public:
    // The initialiser list saves the former registry before the body overwrites the global; the
    // other way round, the object would save its own registry and the destructor would restore a
    // dead one.
    PresetTextures() : saved_(g_Z3D_TextureRegistry) { g_Z3D_TextureRegistry = &registry_; }
    // The textures are released while the loader and the registry, both members, still exist;
    // members are destroyed only after this body has run.
    ~PresetTextures() {
        for (Z3D_Texture* t : held_) loader_.loader.Release(t);
        g_Z3D_TextureRegistry = saved_;
    }
    // Makes a texture findable in both places: by key in the loader, and as an entry of the
    // registry. The GPU pointer is kept aside across the registration, for the tests compare it
    // with the one in the pass.
    void Add(uint32_t key, Z3D_Texture* t) {
        void* gpu = t->gpuTexture;
        registry_.Register(t);
        t->gpuTexture = gpu;
        loader_.loader.Register(key, t);
        held_.push_back(t);
    }
    // Known to the loader only: no texture of the registry.
    void Unregistered(uint32_t key, Z3D_Texture* t) {
        loader_.loader.Register(key, t);
        held_.push_back(t);
    }

private:
    materialload::LoaderScope loader_;
    Z3D_TextureRegistry registry_;
    Z3D_TextureRegistry* saved_;
    std::vector<Z3D_Texture*> held_;
};

// Searches the packet's used texture entries and gives back the first one on the stage, or null if
// the stage is free, which the tests take as "not bound". The pointer leads into the packet and is
// good only as long as the packet is.
const Z3D_PassPacket::Texture* StageOf(Z3D_PassPacket& p, uint8_t stage) {
    for (uint32_t i = 0; i < p.textureCount; ++i)
        if (p.Textures()[i].stage == stage) return &p.Textures()[i];
    return nullptr;
}

// True if the packet has the define's bits set for the pixel shader. These lie in words 2 (low
// half) and 3 (high half), widened to 64 bits before the shift, since shifting a 32-bit value by
// 32 is undefined. A define the template does not know has an empty mask and counts as not set,
// where the comparison alone would have called it set.
bool PixelDefine(const Z3D_PassPacket& p, uint32_t define) {
    const uint64_t mask = Z3D_TolmCharacterTemplate().Define(define);
    return mask && ((uint64_t(p.orDefines[3]) << 32 | p.orDefines[2]) & mask) == mask;
}

// Adds a copy of the whole lighting preset to the base fixture, so a test can overwrite any of its
// fields. TearDown writes the copy back before the base restores its ambient colour and closes the
// renderer's test environment.
class TolmCharacterPreset : public TolmCharacterDevice {
protected:
    void SetUp() override {
        TolmCharacterDevice::SetUp();
        saved = r->CurrentLightingPreset();
    }
    void TearDown() override {
        r->CurrentLightingPreset() = saved;
        TolmCharacterDevice::TearDown();
    }
    // Returns a reference: what a test assigns goes straight into the preset that the materials
    // read.
    Z3D_LightingPreset& Preset() { return r->CurrentLightingPreset(); }
    Z3D_LightingPreset saved;
};

TEST_F(TolmCharacterPreset, TheCubeAmbientAndTheLightInfluenceBindThePresetsTexturesByKey) {
    using M = Z3D_TolmCharacterMaterial;
    // The pass is built here but not drawn, so these pictures are told apart by their GPU pointers
    // and not by their colours.
    Z3D_Texture* cube = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGrey)), 0);
    Z3D_Texture* clouds = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGreen)), 0);
    Z3D_Texture* stray = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kRed)), 0);
    PresetTextures textures;
    textures.Add(0x07000010, cube);
    textures.Add(0x07000020, clouds);
    // In the loader but not in the registry, for the rows in which the key leads to a texture and
    // still nothing may be bound.
    textures.Unregistered(0x07000030, stray);
    struct Row {
        const char* what;
        uint32_t kind, options;
        // Bit 0 of the flags turns the overlay on: 1 and 3 do, 2 does not, even with a valid key.
        uint32_t environmentKey, overlayFlags, overlayKey;
        bool cubeBound, influenceBound;
        // The count starts at 3 for the classic kinds and at 4 for kinds 1 and 2. A cube that is
        // really found adds one, and so does the overlay: classic with both is 3 + 1 + 1 = 5.
        uint32_t textures;
    } rows[] = {
        {"classic with option 4: the first environment texture", 0, M::CubeAmbient, 0x07000010, 0, 0, true, false, 4},
        {"classic unlit takes it too", 3, M::CubeAmbient, 0x07000010, 0, 0, true, false, 4},
        {"without option 4 no cube", 0, 0, 0x07000010, 0, 0, false, false, 3},
        {"a character kind never takes it", 2, M::CubeAmbient, 0x07000010, 0, 0, false, false, 4},
        {"a key the registry does not hold", 0, M::CubeAmbient, 0x07000030, 0, 0, false, false, 3},
        {"a key nothing holds", 0, M::CubeAmbient, 0x07000040, 0, 0, false, false, 3},
        {"the overlay on: its texture at stage 6", 2, 0, 0, 1, 0x07000020, false, true, 5},
        {"classic with both", 0, M::CubeAmbient, 0x07000010, 3, 0x07000020, true, true, 5},
        {"the overlay off", 2, 0, 0, 2, 0x07000020, false, false, 4},
        {"the overlay on without a registered texture", 1, 0, 0, 1, 0x07000030, false, false, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Preset().environmentTextures[0] = row.environmentKey;
        // The lowest bytes differ, 0x20 here and 0x30 in the ambient colour, so the first constant
        // tells which of the two was used.
        Preset().environmentColors[0] = 0xFF804020u;
        Preset().ambientColor = 0x00102030u;
        Preset().overlayFlags = row.overlayFlags;
        Preset().overlayTexture = row.overlayKey;
        const float vectorA[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::memcpy(Preset().overlayVectorA, vectorA, sizeof vectorA);
        Preset().overlayVectorB[2] = 256.0f;
        Preset().overlayVectorB[3] = 128.0f;
        Preset().overlayScroll[0] = 400.0f;
        Preset().overlayScroll[1] = 10.0f;
        auto* m = new M;
        m->kind = row.kind;
        m->options = row.options;
        EXPECT_EQ(m->TextureCount(), row.textures);
        Z3D_PassPacket* p = materialquad::FirstPass(*m);
        ASSERT_NE(p, nullptr);
        const Z3D_PassPacket::Texture* s13 = StageOf(*p, 13);
        // Presence is checked first, and the pointer is followed only if the stage was found, so a
        // missing texture fails the check instead of crashing.
        EXPECT_EQ(s13 != nullptr, row.cubeBound);
        if (s13) {
            EXPECT_EQ(s13->texture, cube->gpuTexture);
        }
        // The shader variant has to agree with the binding: the define may be set only when a cube
        // is there to be sampled.
        EXPECT_EQ(PixelDefine(*p, M::CubemapAmbient), row.cubeBound);
        const Z3D_PassPacket::Texture* s6 = StageOf(*p, 6);
        EXPECT_EQ(s6 != nullptr, row.influenceBound);
        if (s6) {
            EXPECT_EQ(s6->texture, clouds->gpuTexture);
        }
        // A flat array with four floats to a register, so index 32 is the start of register 8 and
        // index 36 that of register 9.
        const float* c = p->PixelFloats();
        // The ambient: the environment colour with option 4, bytes from the lowest.
        const float ambient0 = row.options & M::CubeAmbient ? 0x20 / 255.0f : 0x30 / 255.0f;
        // The option bit alone decides this. The character kind and the rows whose key finds no
        // texture also expect the environment colour, though no cube is bound for them.
        EXPECT_FLOAT_EQ(c[0], ambient0);
        if (row.influenceBound) {
            for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c[32 + k], vectorA[k]);
            // 400 - 384 + 0.75 = 16.75, and for the second value 10 - 384 + 0.75 = -373.25: the
            // negative offset is passed on without wrapping or clamping.
            EXPECT_FLOAT_EQ(c[36], 400.0f - 384.0f + 0.75f);
            EXPECT_FLOAT_EQ(c[37], 10.0f - 384.0f + 0.75f);
            // The scales are the preset's values divided by 512: 256 gives 0.5 and 128 gives 0.25.
            EXPECT_FLOAT_EQ(c[38], 0.5f);
            EXPECT_FLOAT_EQ(c[39], 0.25f);
        } else {
            for (int k = 32; k < 40; ++k) EXPECT_EQ(c[k], 0.0f) << k;
        }
        EXPECT_TRUE(materialquad::HasShaders(*p));
        m->Destroy(false);
    }
}

TEST_F(TolmCharacterPreset, TheGlobusTakesItsKindsEnvironmentTextureAtStageTwo) {
    Z3D_Texture* first = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGrey)), 0);
    Z3D_Texture* third = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGreen)), 0);
    PresetTextures textures;
    textures.Add(0x07000011, first);
    textures.Add(0x07000013, third);
    Preset().environmentTextures[0] = 0x07000011;
    // No texture is added under the second key, and no row expects one from it: kind 0 takes the
    // third entry, kinds 1 to 3 the first, and kind 4 none.
    Preset().environmentTextures[1] = 0x07000012;
    Preset().environmentTextures[2] = 0x07000013;
    struct Row {
        uint32_t kind;
        Z3D_Texture* bound;
    } rows[] = {{0, third}, {1, first}, {2, first}, {3, first}, {4, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        auto* m = new Z3D_TolmGlobusMaterial;
        m->kind = row.kind;
        m->BuildPasses();
        ASSERT_NE(m->passes[0], nullptr);
        const Z3D_PassPacket::Texture* s2 = StageOf(*m->passes[0], 2);
        // Both sides fall back to null, so the same line checks the bound texture and, for kind 4,
        // the empty stage.
        EXPECT_EQ(s2 ? s2->texture : nullptr, row.bound ? row.bound->gpuTexture : nullptr);
        m->Destroy(false);
    }
}

TEST_F(TolmCharacterPreset, PrepareFollowsThePresetsAmbientAndLightInfluence) {
    Z3D_Texture* clouds = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGreen)), 0);
    PresetTextures textures;
    textures.Add(0x07000020, clouds);
    Preset().ambientColor = 0x00000010u;
    Preset().overlayFlags = 1;
    Preset().overlayTexture = 0x07000020;
    auto* m = new Z3D_TolmCharacterMaterial;
    m->kind = 2;
    Z3D_PassPacket* p = materialquad::FirstPass(*m);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->PixelFloats()[0], 16 / 255.0f);
    // The mixer moves the preset on; the pass is not rebuilt.
    Preset().ambientColor = 0x00000040u;
    Preset().overlayScroll[0] = 390.0f;
    Preset().overlayVectorA[0] = 3.0f;
    m->Prepare(nullptr);
    // Fatal, and placed before p is read again: after a rebuild p would no longer be the
    // material's packet, and the checks below would say nothing about it.
    ASSERT_EQ(m->passes[0], p) << "no rebuild";
    EXPECT_FLOAT_EQ(p->PixelFloats()[0], 64 / 255.0f);
    EXPECT_FLOAT_EQ(p->PixelFloats()[32], 3.0f);
    EXPECT_FLOAT_EQ(p->PixelFloats()[36], 390.0f - 384.0f + 0.75f);
    // Turned off, the influence keeps what it last wrote.
    Preset().overlayFlags = 0;
    // Differs from the 3 written before, so a Prepare that still copied the vector would be
    // noticed.
    Preset().overlayVectorA[0] = 5.0f;
    m->Prepare(nullptr);
    EXPECT_FLOAT_EQ(p->PixelFloats()[32], 3.0f);
    m->Destroy(false);
}

TEST_F(TolmCharacterPreset, TheLightInfluenceShadesTheSunWhereTheCharacterStands) {
    // The overlay's texture: dark on its left half, white on its right, one
    // repeat per 512 cells; its scroll moves the place under the character
    // (at the origin) from one half to the other.
    std::vector<uint32_t> halves(16 * 16, 0xFFFFFFFFu);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 8; ++x) halves[y * 16 + x] = 0xFF404040u;
    Z3D_Texture* clouds = Wrap(Picture(16, 16, halves), 0);
    PresetTextures textures;
    textures.Add(0x07000020, clouds);
    Preset().overlayTexture = 0x07000020;
    Preset().overlayVectorB[2] = Preset().overlayVectorB[3] = 512.0f;
    // 383.25 - 384 + 0.75 = 0, so the scroll adds nothing along v and the character stays at the
    // middle.
    Preset().overlayScroll[1] = 383.25f;  // v one half
    struct Row {
        const char* what;
        uint32_t flags;
        // Blends between no shading and the texture's. At 0.5 over the dark half, (0xFF + 0x40) /
        // 2 = (255 + 64) / 2, about 160 or 0xA0.
        float strength;  // vector A's first value
        // 383.0 gives an offset of 383 - 384 + 0.75 = -0.25 from the middle, so u is 0.25, in the
        // dark half. 382.5 gives -0.75, so u is -0.25, which repeats as 0.75, in the white half.
        float scroll;
        uint32_t left, right;
    } rows[] = {
        {"under the dark half", 1, 1.0f, 383.0f, 0x400000, 0x004000},
        {"under the white half", 1, 1.0f, 382.5f, 0xFF0000, 0x00FF00},
        {"half the strength", 1, 0.5f, 383.0f, 0xA00000, 0x00A000},
        {"the overlay off", 0, 1.0f, 383.0f, 0xFF0000, 0x00FF00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Preset().overlayFlags = row.flags;
        Preset().overlayVectorA[0] = row.strength;
        Preset().overlayScroll[0] = row.scroll;
        Light(1, 0, 1, 0);
        auto* m = new Z3D_TolmCharacterMaterial;
        m->kind = 2;
        m->slots[2].texture = diffuse;
        m->slots[2].values[0] = 1.0f;
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
        m->slots[2].texture = nullptr;
        m->Destroy(false);
    }
}

TEST_F(TolmCharacterPreset, FadeDistancesCountFromThePresetsNearPlane) {
    using M = Z3D_TolmCharacterMaterial;
    struct Row {
        uint32_t options;
        // The expected register 7: near fade distance and range, then depth distance and range.
        // Only the distances move with the near plane, 2 + 0.5 = 2.5 and 4 + 0.5 = 4.5; the ranges
        // 3 and 5 stay as set. A pair whose option is off is zero, and the water depth fills the
        // same pair as the depth option.
        float c7[4];
    } rows[] = {
        {M::NearFadeOption, {2.5f, 3.0f, 0, 0}},
        {M::DepthOption, {0, 0, 4.5f, 5.0f}},
        {M::WaterDepth | M::NearFadeOption, {2.5f, 3.0f, 4.5f, 5.0f}},
    };
    Preset().nearClip = 0.5f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        auto* m = new M;
        m->kind = 2;
        m->alphaMode = 4;
        m->options = row.options;
        m->nearFadeDistance = 2.0f;
        m->nearFadeRange = 3.0f;
        m->depthDistance = 4.0f;
        m->depthRange = 5.0f;
        Z3D_PassPacket* p = materialquad::FirstPass(*m);
        ASSERT_NE(p, nullptr);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(p->PixelFloats()[28 + k], row.c7[k]) << k;
        m->Destroy(false);
    }
}

TEST_F(TolmCharacterPreset, TheCubeMapTintsTheClassicAmbient) {
    // Unlit by the sun, the ambient alone: the environment colour white,
    // times the cube's grey in the normal's direction once it is bound.
    Z3D_DeferredRenderer* dr = g_Z3D_DeferredRenderer;
    ASSERT_NE(dr, nullptr);
    float grey[6][3];
    // Six equal faces, so the result does not depend on the direction in which the normal looks up
    // the cube.
    for (auto& face : grey) face[0] = face[1] = face[2] = 0.5f;
    Z3D_Texture* cube = nullptr;
    dr->BuildAmbientCubeTexture(grey, cube);
    ASSERT_NE(cube, nullptr);
    struct Row {
        const char* what;
        uint32_t key;
        uint32_t left, right;
    } rows[] = {
        {"the cube halves the ambient", 0x07000010, 0x800000, 0x008000},
        {"without it the colour alone", 0, 0xFF0000, 0x00FF00},
    };
    {
        // Lives in a block of its own: its destructor releases the cube through the loader and
        // takes down the registry that lists it, and both must be over before the cube itself is
        // destroyed below.
        PresetTextures textures;
        textures.Add(0x07000010, cube);
        Preset().environmentColors[0] = 0xFFFFFFFFu;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            Preset().environmentTextures[0] = row.key;
            // No sun, and a black ambient colour in the preset. The light seen in the second row
            // can therefore come only from the environment colour that the option selects.
            Light(0, 0, 1, 0);
            auto* m = new Z3D_TolmCharacterMaterial;
            // The classic kind, because the character kinds do not take the cube.
            m->kind = 0;
            m->options = Z3D_TolmCharacterMaterial::CubeAmbient;
            m->slots[2].texture = diffuse;
            const auto [left, right] = Draw(*m);
            EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
            EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
            m->slots[2].texture = nullptr;
            m->Destroy(false);
        }
    }
    Z3D_DestroyAmbientCubeTexture(cube);
}

TEST_F(TolmCharacterDevice, EveryConfigurationFindsItsShaders) {
    using M = Z3D_TolmCharacterMaterial;
    Z3D_Texture* grey = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGrey)), 0);
    // Chosen groups of options and not every combination of bits. With the loops below they make 2
    // * 5 * 3 * 6 * 2 = 360 passes, each built but not drawn.
    const uint32_t optionSets[] = {0,
                                   M::Rim | M::Scroll | M::RliOption,
                                   M::SpecularOption | M::DiffuseSpecular | M::FresnelOption,
                                   M::NearFadeOption | M::DepthOption,
                                   M::WaterDepth,
                                   M::NearFadeOption | M::WaterDepth | M::Rim};
    for (uint32_t msaa : {0u, 2u})
        for (uint32_t kind = 0; kind <= 4; ++kind)
            for (uint32_t alphaMode : {1u, 2u, 4u})
                for (uint32_t options : optionSets)
                    for (bool textures : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "msaa " << msaa << " kind " << kind << " alpha "
                                                        << alphaMode << " options " << options << " textures "
                                                        << textures);
                        r->msaaMode = msaa;
                        auto* m = new M;
                        m->kind = kind;
                        m->alphaMode = alphaMode;
                        m->options = options;
                        m->slots[4].values[3] = 0.5f;  // the Fresnel
                        for (int s : {3, 4, 5}) {
                            // Switch and texture change together, so each set of options is looked
                            // up once with the three extra maps and once without.
                            m->slots[s].enabled = textures;
                            m->slots[s].texture = textures ? grey : nullptr;
                        }
                        m->BuildPasses();
                        EXPECT_NE(m->passes[0], nullptr);
                        if (m->passes[0]) {
                            EXPECT_TRUE(materialquad::HasShaders(*m->passes[0]));
                        }
                        for (Z3D_TolmTextureSlot& s : m->slots) s.texture = nullptr;
                        m->Destroy(false);
                    }
}

}  // namespace
