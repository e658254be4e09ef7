// The sky material: its stored form by version from bytes built by the sky
// block's layout, its pass's constants and defines, and the preset's block
// that replaces its own while the preset asks for it.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <map>
#include <vector>

#include "MaterialEffectKit.h"
#include "MaterialLoadKit.h"
#include "render/scene/LightingPreset.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/materials/SkyMaterial.h"
#include "testing/BigFileBuilder.h"

namespace {

using materialload::KeyOf;
using qeltest::Bytes;
using qeltest::ResourceBuilder;

// A colour as the block stores it: the fourth value first.
void Colour(ResourceBuilder& b, float r, float g, float bl, float w) { b.F32(w).F32(bl).F32(g).F32(r); }

// The version picks the fields and sub the number of layer blocks: 7 and up writes four, 6 writes
// two, less writes none. Versions below 6 do not store sub, so the rows pass 0 for them and get no
// layers.
Bytes SkyRecord(uint32_t version, uint32_t sub, bool big) {
    ResourceBuilder b(big);
    b.U32(version);
    // Below version 3 the reader stops after the version word. The extra word is there so that
    // reading on would show as a position other than 4.
    if (version < 3) {
        b.U32(0xABCDEF);
        return b.Payload();
    }
    if (version > 5) b.U32(sub);
    Colour(b, 0.1f, 0.2f, 0.3f, 0.4f);
    Colour(b, 0.5f, 0.6f, 0.7f, 0.8f);
    Colour(b, 0.9f, 0.8f, 0.7f, 0.6f);  // sun
    Colour(b, 0.15f, 0.25f, 0.35f, 0.45f);  // halo
    b.F32(100.0f).F32(2.0f).F32(0.5f).F32(0.125f).F32(-0.5f).F32(0.5f).F32(0.25f);
    Colour(b, 0.95f, 0.9f, 0.85f, 0.75f);  // horizon
    b.F32(0.625f);
    // Version 4 alone carries three more words here; a reader that did not step over them would
    // end 12 bytes short.
    if (version == 4) b.U32(0x77).U32(0xEEEEEEEE).U32(0xEEEEEEEE);
    const uint32_t layers = sub >= 7 ? 4 : sub == 6 ? 2 : 0;
    // Each float tells its layer and its place: layer 3, float 7 is 37, so a shifted read shows in
    // the value.
    for (uint32_t l = 0; l < layers; ++l)
        for (uint32_t k = 0; k < 8; ++k) b.F32(float(10 * l + k));
    // Keys and enables come for four layers even when sub-version 5 stores no layer floats. l & 1
    // gives 0, 1, 0, 1, which differs from the default enable of 1 at layers 0 and 2.
    if (version >= 6)
        for (uint32_t l = 0; l < 4; ++l) b.U32(0xB01 + l).U32(l & 1);
    return b.Payload();
}

using SkyRead = materialload::MaterialReadTest;

TEST_F(SkyRead, SkyMaterialsReadTheBlockAndLayersOfTheirVersion) {
    struct Row {
        uint32_t version, sub, layersRead;
    } rows[] = {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 6, 2}, {6, 5, 0}, {7, 7, 4}};
    const Z3D_SkyParams defaults;
    for (const Row& row : rows) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << row.version << " sub " << row.sub << (big ? " big" : ""));
            const Bytes data = SkyRecord(row.version, row.sub, big);
            auto* m = new Z3D_SkyMaterial;
            // Layer values of an earlier read: kept by sub-version 6, reset below it.
            m->params.layers[2][0] = m->params.layers[1][0] = 99.0f;
            uint32_t at = 0;
            EXPECT_TRUE(Load(*m, data, big, &at));
            const bool read = row.version >= 3;
            EXPECT_EQ(at, read ? data.size() : 4u);
            const Z3D_SkyParams& p = m->params;
            EXPECT_FLOAT_EQ(p.firstColor[0], read ? 0.1f : defaults.firstColor[0]);
            EXPECT_FLOAT_EQ(p.firstColor[3], read ? 0.4f : defaults.firstColor[3]);
            EXPECT_FLOAT_EQ(p.sunColor[0], read ? 0.9f : defaults.sunColor[0]);
            EXPECT_FLOAT_EQ(p.haloColor[2], read ? 0.35f : defaults.haloColor[2]);
            EXPECT_FLOAT_EQ(p.firstShape, read ? 100.0f : 200.0f);
            EXPECT_FLOAT_EQ(p.thirdShape, read ? 0.25f : 0.0f);
            EXPECT_FLOAT_EQ(p.horizonColor[1], read ? 0.9f : 1.0f);
            EXPECT_FLOAT_EQ(p.horizonValue, read ? 0.625f : 1.0f);
            // Layers read, kept (sub-version 6: layers 2 and 3) or reset.
            EXPECT_FLOAT_EQ(p.layers[0][3], row.layersRead > 0 ? 3.0f : 1.0f);
            // The planted 99 tells three outcomes apart: version 2 leaves the block alone and
            // keeps 99, version 3 resets layer 1 to 0, and sub-version 6 reads 10 over it.
            EXPECT_FLOAT_EQ(p.layers[1][0], row.layersRead > 1 ? 10.0f : read ? 0.0f : 99.0f);
            // Sub-version 6 stores two layers, so layer 2 keeps its 99, while sub-version 5 resets
            // it to 0.
            EXPECT_FLOAT_EQ(p.layers[2][0], row.layersRead > 2 ? 20.0f : row.sub == 6 || !read ? 99.0f : 0.0f);
            EXPECT_FLOAT_EQ(p.layers[3][7], row.layersRead > 3 ? 37.0f : 1.0f);
            for (uint32_t l = 0; l < 4; ++l) {
                EXPECT_EQ(KeyOf(m->layerTextures[l]), row.version >= 6 ? 0xB01u + l : 0u) << l;
                EXPECT_EQ(m->layerEnables[l], row.version >= 6 ? (l & 1) : 1u) << l;
            }
            m->Destroy(false);
        }
    }
}

class SkyPass : public materialeffect::EffectTest {
protected:
    // The effects have to be loaded before ResolveShaders looks for them; an id of 1 shows that
    // the sky effect was found. A name's place in the define list is its bit: USE_SKY_SUN is bit
    // 0, USE_LAYER0 is bit 3.
    void SetUp() override {
        EffectTest::SetUp();
        LoadEffects({{"material\\skymat.fx",
                      {"tech_SkyMat"},
                      {"USE_SKY_SUN", "USE_HALO", "USE_COLORBACK", "USE_LAYER0", "USE_LAYER1", "USE_LAYER2",
                       "USE_LAYER3"}}});
        Z3D_SkyTemplate().ResolveShaders();
        ASSERT_EQ(Z3D_SkyTemplate().effectId, 1);
        previous_ = g_Z3DRenderer;
        g_Z3DRenderer = &renderer;
    }
    // The material goes before the base fixture tears down the effects its passes were prepared
    // against.
    void TearDown() override {
        g_Z3DRenderer = previous_;
        material->Destroy(false);
        Z3D_SkyTemplate().Init();
        EffectTest::TearDown();
    }
    // Invalidating first forces a rebuild even when no parameter change would cause one. The
    // packet belongs to the material, so take the reference again after another Build.
    Z3D_PassPacket& Build() {
        material->InvalidatePasses();
        material->Prepare(nullptr);
        EXPECT_NE(material->passes[0], nullptr);
        return *material->passes[0];
    }
    // Joins two 32-bit define words, the low word first: half 1 is words 2 and 3.
    static uint64_t Half(const Z3D_PassPacket& p, int half) {
        return uint64_t(p.orDefines[2 * half]) | uint64_t(p.orDefines[2 * half + 1]) << 32;
    }
    // A register is four floats, so c10 starts at float 40.
    static const float* C(Z3D_PassPacket& p, uint32_t reg) { return p.PixelFloats() + 4 * reg; }
    // The handle only has to be non-null for the texture to count as present. The address is made
    // up and must not be dereferenced; the fixture owns the texture.
    Z3D_Texture* Present(uint32_t i) {
        textures_.push_back(std::make_unique<Z3D_Texture>());
        textures_.back()->gpuTexture = reinterpret_cast<void*>(uintptr_t(0x10000 + 0x100 * i));
        return textures_.back().get();
    }

    Z3D_Renderer renderer;
    Z3D_SkyMaterial* material = new Z3D_SkyMaterial;

private:
    Z3D_Renderer* previous_ = nullptr;
    std::vector<std::unique_ptr<Z3D_Texture>> textures_;
};

// Bits in the order of the define list given in SetUp; layer n is kLayer0 << n.
constexpr uint64_t kSun = 1, kHalo = 2, kColorBack = 4, kLayer0 = 8;

TEST_F(SkyPass, DefinesFollowTheIntensitiesTheHorizonAndTheEnabledLayers) {
    struct Row {
        const char* what;
        float sun, halo, horizon[3];
        uint64_t pixel;
    } rows[] = {
        {"defaults", 1.0f, 0.28f, {1, 1, 1}, kSun | kHalo},
        {"dim sun and halo", 0.001f, 0.0005f, {1, 1, 1}, 0},
        {"a horizon within 0.01 of white", 0.0f, 0.0f, {1.0f, 1.005f, 0.995f}, 0},
        {"a horizon beyond it", 0.0f, 0.0f, {1.0f, 1.02f, 1.0f}, kColorBack},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row sets the sun, the halo and the horizon, so nothing carries over from the row
        // before.
        material->params.sunIntensity = row.sun;
        material->params.haloIntensity = row.halo;
        std::memcpy(material->params.horizonColor, row.horizon, sizeof row.horizon);
        Z3D_PassPacket& p = Build();
        EXPECT_EQ(p.effect, 1);
        EXPECT_EQ(p.technique, 0);
        EXPECT_EQ(Half(p, 1), row.pixel);
        EXPECT_EQ(Half(p, 0), 0u);
        EXPECT_EQ(p.textureCount, 0u);
    }
    // Layer 1 enabled with a texture, layer 2 with one but disabled, layer
    // 3 enabled without one; a white horizon again.
    for (int k = 0; k < 3; ++k) material->params.horizonColor[k] = 1.0f;
    // Sun and halo are still 0 from the last row, so just the layer bits can appear. Enables start
    // at 1, which leaves layers 0 and 3 enabled but without a texture.
    material->layerTextures[1] = Present(1);
    material->layerTextures[2] = Present(2);
    material->layerEnables[2] = 0;
    Z3D_PassPacket& p = Build();
    ASSERT_EQ(p.textureCount, 1u);
    // The stage is the layer's index, not the place in the packet's list: the one texture is entry
    // 0 but goes to stage 1.
    EXPECT_EQ(p.Textures()[0].stage, 1);
    EXPECT_EQ(Half(p, 0), kLayer0 << 1);
    EXPECT_EQ(Half(p, 1), kLayer0 << 1);
    EXPECT_EQ(material->effectiveFlags, 0x20000u);
    // The fixture owns these textures, so the material lets go of them before TearDown destroys
    // it.
    material->layerTextures[1] = material->layerTextures[2] = nullptr;
}

TEST_F(SkyPass, ConstantsHoldTheBlockAndThePresetsBlockReplacesItEveryFrame) {
    Z3D_SkyParams& b = material->params;
    b.gradientStart = -0.5f;
    b.gradientEnd = 1.5f;
    b.thirdShape = 0.25f;
    b.scrollOffsets[1][0] = 2.75f;
    b.scrollOffsets[1][1] = -1.25f;
    b.layers[1][2] = 3.0f;
    b.layers[1][4] = 0.5f;
    Z3D_PassPacket& p = Build();
    ASSERT_EQ(p.pixelFloatCount, 16u);
    // Worked values: c2.x is 1 / (1.5 - -0.5) = 0.5. Layer 1 lies in c10 and c11, and its scroll
    // offsets keep just their fraction with the sign, so 2.75 gives 0.75 and -1.25 gives -0.25,
    // not the 0.75 that rounding down would leave.
    const std::map<uint32_t, std::array<float, 4>> want = {
        {0, {0.51f, 0.56f, 1.0f, 0.0f}}, {2, {0.5f, 0.25f, 0, 0}},       {3, {0, 0, 1, 0}},
        {4, {1.0f, 0.95f, 0.44f, 1.0f}}, {5, {1.0f, 0.93f, 0.65f, 0.28f}}, {6, {200, 3, 1.5f, -0.25f}},
        {7, {1, 1, 1, 1}},               {10, {0.75f, -0.25f, 3, 1}},      {11, {0.5f, 1, 1, 1}},
    };
    for (const auto& [reg, v] : want)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(C(p, reg)[k], v[k]) << "c" << reg << "." << k;

    // The preset's block while the preset has its flag and sky bit.
    Z3D_LightingPreset& preset = renderer.CurrentLightingPreset();
    preset.sky.firstColor[0] = 0.125f;
    // The two conditions are tried one at a time: the sky bit without the flag, both together,
    // then the flag without the bit.
    preset.skyWord = 1;
    preset.groupFlags &= ~0x400000u;
    material->Prepare(nullptr);
    EXPECT_FLOAT_EQ(C(p, 0)[0], 0.51f) << "without the flag the own block";
    preset.groupFlags |= 0x400000u;
    // The same packet with the same stamp shows that the other block's constants are written in
    // place, without a rebuild.
    const uint32_t stamp = p.stamp;
    EXPECT_FALSE(material->Prepare(nullptr)) << "no rebuild";
    EXPECT_EQ(material->passes[0], &p);
    EXPECT_EQ(p.stamp, stamp);
    EXPECT_FLOAT_EQ(C(p, 0)[0], 0.125f);
    preset.skyWord = 0;
    material->Prepare(nullptr);
    EXPECT_FLOAT_EQ(C(p, 0)[0], 0.51f);
}

TEST(SkyParams, TheSunDirectionIsNormalisedAndAnEmptyGradientDividesByNothing) {
    Z3D_SkyParams b;
    float c[16][4];
    const float toward[3] = {0, 3, 4};
    // The length of (0, 3, 4) is 5, hence 0.6 and 0.8.
    b.ToConstants(toward, c);
    EXPECT_FLOAT_EQ(c[3][1], 0.6f);
    EXPECT_FLOAT_EQ(c[3][2], 0.8f);
    EXPECT_FLOAT_EQ(c[3][3], 0.0f);
    const float none[3] = {0, 0, 0};
    // Equal ends make the range 0 and the direction has length 0; both divisions must be skipped
    // so that zeros come out rather than infinities or NaNs.
    b.gradientStart = b.gradientEnd = 0.2f;
    b.ToConstants(none, c);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(c[3][k], 0.0f);
        EXPECT_FLOAT_EQ(c[2][k], 0.0f);
    }
    // Seven setters' ids reach their fields; a colour takes blue, green, red.
    Z3D_SkyMaterial m;
    // The first argument lands in element 2 and the third in element 0, so 0.1 becomes blue and
    // 0.3 red.
    EXPECT_EQ(m.SetFloat4Param(0x80012, 0.1f, 0.2f, 0.3f, 0.4f), 1);
    EXPECT_FLOAT_EQ(m.params.haloColor[0], 0.3f);
    EXPECT_FLOAT_EQ(m.params.haloColor[2], 0.1f);
    EXPECT_FLOAT_EQ(m.params.haloColor[3], 0.0f) << "the fourth is ignored";
    EXPECT_EQ(m.SetFloatParam(0x80014, 7.0f), 1);
    EXPECT_FLOAT_EQ(m.params.secondShape, 7.0f);
    // An id that these setters do not take returns 0.
    EXPECT_EQ(m.SetFloatParam(0x80004, 7.0f), 0);
    EXPECT_EQ(m.SetFloat4Param(0x80002, 1, 1, 1, 1), 0);
}

}  // namespace
