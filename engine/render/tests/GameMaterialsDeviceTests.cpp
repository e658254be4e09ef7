// The game's sky and fake-surface materials on the real device with the
// demo's shaders: the gradient between the sky's two colours, the sun and
// halo by the power of their cosine, the horizon tint; the fake surfaces'
// textures scrolled by the game time and their speed; the sphere impostor
// over the world viewer's captured background; the globus's ground lit by
// the world viewer's sun.

#include <gtest/gtest.h>

#include "MaterialQuadKit.h"
#include "core/FrameTimer.h"
#include "render/materials/WorldViewerLink.h"
#include "render/materials/game/TolmFakeMaterials.h"
#include "render/materials/game/TolmObjectMaterials.h"

namespace {

using materialquad::Near;

class TolmSkyDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_TolmSkyTemplate().ResolveShaders();
        ASSERT_NE(Z3D_TolmSkyTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        // Half-way along a long gradient at the quad's middle row.
        m->values[Z3D_TolmSkyMaterial::GradientStart] = -20.0f;
        m->values[Z3D_TolmSkyMaterial::GradientEnd] = 20.0f;
        Set(m->first, 1, 0, 0);
        Set(m->second, 0, 1, 0);
        Set(m->horizon, 1, 1, 1);
        m->values[Z3D_TolmSkyMaterial::SunIntensity] = m->values[Z3D_TolmSkyMaterial::HaloIntensity] = 0.0f;
    }
    void TearDown() override {
        m->Destroy(false);
        Z3D_TolmSkyTemplate().Init();
        MaterialQuadTest::TearDown();
    }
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
        float horizon;
        uint32_t colour;
    } rows[] = {
        {"half-way between the colours", 0, 1, 0, 1, 1, 0x808000},
        {"the sun by the square of the cosine", 1, 2, 0, 1, 1, 0x808080},
        {"the halo by the cosine, at half intensity", 0, 1, 0.5f, 1, 1, 0x80805A},
        {"both", 1, 2, 0.5f, 1, 1, 0x8080DA},
        {"a black horizon halves the middle", 0, 1, 0, 1, 0, 0x404000},
    };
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
        for (int shift = 0; shift < 24; shift += 8)
            mean |= ((((left >> shift) & 0xFF) + ((right >> shift) & 0xFF) + 1) / 2) << shift;
        EXPECT_TRUE(Near(mean, row.colour)) << std::hex << left << " " << right;
    }
}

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
        float gameTime, speed;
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
        t.ResolveShaders();
        ASSERT_NE(t.effectId, Z3D_MaterialTemplate::Unresolved);
        auto* m = new Z3D_TolmFakeSurfaceMaterial(row.kind);
        m->texture = stripes;
        m->speed = row.speed;
        SYS_FrameTimer().gameTime = row.gameTime;
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
        m->texture = nullptr;
        m->Destroy(false);
        t.Init();
    }
}

TEST_F(TolmFakeSurfaceDevice, TheSphereImpostorShowsItsModesTextureOverTheCapturedBackground) {
    Z3D_WorldViewerLink link;
    link.lava = Stripes();
    link.water = Wrap(Picture(16, 16, std::vector<uint32_t>(256, materialquad::kGrey)), 0);
    link.sphereBackground = Wrap(Picture(16, 16, std::vector<uint32_t>(256, 0xFF0000FFu)), 0);
    Z3D_WorldViewerLink* saved = g_Z3D_WorldViewerLink;
    g_Z3D_WorldViewerLink = &link;
    Z3D_TolmSphereImpostorTemplate().ResolveShaders();
    ASSERT_NE(Z3D_TolmSphereImpostorTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
    struct Row {
        const char* what;
        uint32_t mode;
        float time;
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

TEST_F(TolmFakeSurfaceDevice, TheSphereImpostorFindsItsShadersMultisampledOrNot) {
    Z3D_TolmSphereImpostorTemplate().ResolveShaders();
    for (uint32_t msaa : {0u, 2u, 4u})
        for (uint32_t mode = 0; mode <= 3; ++mode) {
            SCOPED_TRACE(testing::Message() << "msaa " << msaa << " mode " << mode);
            r->msaaMode = msaa;
            auto* m = new Z3D_TolmSphereImpostorMaterial;
            m->mode = mode;
            m->BuildPasses();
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
    Z3D_Texture* halves = Stripes(8);
    link.terrain[1] = halves;  // soft ground and grass
    link.terrain[2] = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGrey)), 0);  // the grass
    link.terrain[3] = halves;                                                                  // lava ground
    link.terrain[5] = link.terrain[2];                                                         // lava glow
    Z3D_WorldViewerLink* saved = g_Z3D_WorldViewerLink;
    g_Z3D_WorldViewerLink = &link;
    for (uint32_t& c : r->CurrentLightingPreset().environmentColors) c = 0;
    Z3D_TolmGlobusTemplate().ResolveShaders();
    ASSERT_NE(Z3D_TolmGlobusTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
    struct Row {
        const char* what;
        uint32_t kind;
        float towardZ, intensity;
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
        const float k[2][4] = {{sun, sun, sun, 0}, {towardX, 0, towardZ, 0}};
        device->SetPixelShaderConstants(24, k[0], 2);
        r->CurrentLightingPreset().ambientColor = ambient * 0x010101u;
    }
    uint32_t savedAmbient = 0;
};

TEST_F(TolmCharacterDevice, ShowsItsTextureLitByTheSunAndAmbientByItsShadingKind) {
    const uint32_t quarterRed = 0x40FF0000u;
    Z3D_Texture* grey = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGrey)), 0);
    Z3D_Texture* quarterLeft = Wrap(Picture(2, 2, {quarterRed, materialquad::kGreen, quarterRed, materialquad::kGreen}), 0);
    struct Row {
        const char* what;
        uint32_t kind, alphaMode, options;
        float sun, towardX, towardZ;
        uint32_t ambient;
        float red;            // the shading colour's red
        bool lightMask;       // S4 a grey light mask
        bool quarterAlphaLeft;  // the left texels at alpha one quarter
        float scroll;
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
        if (row.lightMask) {
            m->slots[4].enabled = 1;
            m->slots[4].texture = grey;
        }
        m->scrollOffset[0] = row.scroll;
        Light(row.sun, row.towardX, row.towardZ, row.ambient);
        const auto [left, right] = Draw(*m, blue);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
        for (Z3D_TolmTextureSlot& s : m->slots) s.texture = nullptr;
        m->Destroy(false);
    }
}

TEST_F(TolmCharacterDevice, EveryConfigurationFindsItsShaders) {
    using M = Z3D_TolmCharacterMaterial;
    Z3D_Texture* grey = Wrap(Picture(2, 2, std::vector<uint32_t>(4, materialquad::kGrey)), 0);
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
