// The vertex-lit and pixel-lit transparency materials: stored forms by
// version from bytes built by their layouts, and their one pass (stages,
// constants, defines, fade record, allowed defines) against a description
// that names their effects.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MaterialLoadKit.h"
#include "MaterialEffectKit.h"
#include "core/GrowArray.h"
#include "render/device/ForwardLighting.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/materials/Transparency.h"
#include "testing/BigFileBuilder.h"

namespace {

using materialload::KeyOf;
using qeltest::Bytes;
using qeltest::ResourceBuilder;

// A stored UV block: version 6, mode, projection, bone, no modifiers.
void Uv(ResourceBuilder& b, uint8_t mode) { b.U32(6).U8(mode).U8(0).U8(0).U8(0); }

// Fields 10-13 of both classes: detail intensity and three reserved
// values, depth-bias switch, fade enables, fade vector.
void Fades(ResourceBuilder& b) {
    // The three fade enables are 1, 0, 1, so a reader that is off by one word would show up in the
    // third. The first value of the vector that follows is the depth bias; the other three belong
    // to the fades.
    b.F32(0.25f).F32(0.5f).F32(0.5f).F32(0.5f).U32(1).U32(1).U32(0).U32(1);
    b.F32(0.02f).F32(3.0f).F32(4.0f).F32(5.0f);
}

Bytes VertexLitRecord(uint32_t version, bool big, bool cut = false) {
    ResourceBuilder b(big);
    b.U32(version);
    // Below version 6 a loader should stop after the version word. The word added here lets the
    // test see that the read position stays at 4.
    if (version < 6) {
        b.U32(0xABCDEF);  // whatever follows is not read
        return b.Payload();
    }
    // A word of 0 follows each texture key. Colours are stored alpha first and end up red first in
    // memory, so 0.4, 0.3, 0.2, 0.1 is read as red 0.1 to alpha 0.4. The 2.0 after them is the
    // colour multiplier.
    b.U32(0x901).U32(0).F32(0.4f).F32(0.3f).F32(0.2f).F32(0.1f).F32(2.0f);  // a, b, g, r
    b.U32(0x902).U32(0).U32(0x903).U32(0);
    b.F32(0.9f).F32(0.8f).F32(0.7f).F32(0.6f);  // second colour a, b, g, r
    Fades(b);
    Uv(b, 0);
    Uv(b, 2);
    b.U32(1);  // unlit
    // Version 7 inserts this word in the middle of the record. Reading it for version 6, or
    // missing it for version 7, would shift the four fields behind it.
    if (version >= 7) b.U32(1);
    b.F32(1.5f).F32(2.5f).U32(0).U32(7);
    // Cutting this word leaves the body of a version 7 record under the number 8, so the data ends
    // one word before the loader is done.
    if (version >= 8 && !cut) b.U32(1);
    return b.Payload();
}

Bytes PixelLitRecord(uint32_t version, bool big) {
    ResourceBuilder b(big);
    b.U32(version);
    if (version < 7) {
        b.U32(0xABCDEF);
        return b.Payload();
    }
    // The six texture keys count up from 0xA01 in the order they are stored, which lets the test
    // check them in a loop. This class starts reading at version 7, not 6.
    b.U32(0xA01).U32(0).F32(0.4f).F32(0.3f).F32(0.2f).F32(0.1f).F32(2.0f);
    b.U32(0xA02).U32(0).U32(0xA03).U32(0).U32(0xA04).U32(0);
    b.F32(1.0f).F32(0.75f).F32(0.5f).F32(0.25f).F32(3.0f);  // specular colour, multiplier
    // In order: specular power, shininess multiplier, fresnel, environment factor, environment
    // specular intensity and its blur. The values all differ, so two swapped fields would be
    // noticed.
    b.F32(20.0f).F32(0.6f).F32(0.3f).F32(0.7f).F32(0.4f).F32(0.2f);
    // The environment colour is alpha first like the others, but has no multiplier after it.
    b.U32(0xA05).U32(0).F32(1.0f).F32(0.3f).F32(0.2f).F32(0.1f);
    b.U32(0xA06).U32(0);
    Fades(b);
    // The three blocks take modes 0, 2 and 3 for diffuse, detail and mask. None is the default 1,
    // so each one shows whether it was read.
    Uv(b, 0);
    Uv(b, 2);
    Uv(b, 3);
    b.U32(0).U32(1);  // diffuse lighting, specular lighting
    // As in the vertex-lit record, the early transparency word sits before the fog and blend
    // words, while the instance colour word added by version 9 comes last.
    if (version >= 8) b.U32(1);
    b.U32(1).U32(4);
    if (version >= 9) b.U32(1);
    return b.Payload();
}

using TransparencyRead = materialload::MaterialReadTest;

TEST_F(TransparencyRead, VertexLitMaterialsReadTheFieldsOfTheirVersion) {
    // Version 5 is the last one whose fields are skipped. Loading it still succeeds and leaves the
    // defaults, which is why the expectations below come in pairs.
    for (uint32_t version : {5u, 6u, 7u, 8u}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (big ? " big" : " little"));
            const Bytes data = VertexLitRecord(version, big);
            auto* m = new Z3D_VertexLitTransparencyMaterial;
            uint32_t at = 0;
            EXPECT_TRUE(Load(*m, data, big, &at));
            const bool read = version >= 6;
            // A full read must end exactly at the last byte. A skipped one has taken just the 4
            // bytes of the version.
            EXPECT_EQ(at, read ? data.size() : 4u);
            EXPECT_EQ(KeyOf(m->diffuse), read ? 0x901u : 0u);
            EXPECT_EQ(KeyOf(m->detail), read ? 0x902u : 0u);
            EXPECT_EQ(KeyOf(m->detailMask), read ? 0x903u : 0u);
            EXPECT_EQ(m->useDiffuse, read ? 0u : 1u);
            EXPECT_FLOAT_EQ(m->colour[0], read ? 0.1f : 1.0f) << "stored alpha first";
            EXPECT_FLOAT_EQ(m->colour[3], read ? 0.4f : 1.0f);
            EXPECT_FLOAT_EQ(m->colourMul, read ? 2.0f : 1.0f);
            EXPECT_FLOAT_EQ(m->secondColour[0], read ? 0.6f : 0.0f);
            EXPECT_FLOAT_EQ(m->secondColour[2], read ? 0.8f : 0.0f);
            EXPECT_FLOAT_EQ(m->detailParams[0], read ? 0.25f : 0.5f);
            EXPECT_EQ(m->useDepthBias, read ? 1u : 0u);
            EXPECT_EQ(m->fadeEnables[2], read ? 1u : 0u);
            EXPECT_FLOAT_EQ(m->fades[0], read ? 0.02f : 0.01f);
            EXPECT_FLOAT_EQ(m->fades[3], read ? 5.0f : 0.0f);
            EXPECT_EQ(m->diffuseUv.mode, read ? 0 : 1) << "mode 1 by default";
            EXPECT_EQ(m->detailUv.mode, read ? 2 : 1);
            EXPECT_EQ(m->unlit, read ? 1u : 0u);
            // This field arrives one version later than the rest, so it follows the version
            // itself: version 6 reads its record but keeps the default 0 here.
            EXPECT_EQ(m->earlyTransparency, version >= 7 ? 1u : 0u);
            EXPECT_FLOAT_EQ(m->vertexParam, read ? 1.5f : 0.0f);
            EXPECT_FLOAT_EQ(m->pixelParam, read ? 2.5f : 0.0f);
            EXPECT_EQ(m->useFog, read ? 0u : 1u);
            EXPECT_EQ(m->blendMode, read ? 7u : 1u);
            EXPECT_EQ(m->useInstanceColor, version >= 8 ? 1u : 0u);
            m->Destroy(false);
        }
    }
    // A version-8 record without its last word ends early.
    Z3D_VertexLitTransparencyMaterial m;
    // Here the load has to report failure, unlike the versions that are too old, which succeed
    // without reading fields.
    EXPECT_FALSE(Load(m, VertexLitRecord(8, false, true), false));
}

TEST_F(TransparencyRead, PixelLitMaterialsReadTheFieldsOfTheirVersion) {
    // Version 6 is skipped, 7 is the first form read, 8 adds early transparency and 9 adds the
    // instance colour.
    for (uint32_t version : {6u, 7u, 8u, 9u}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (big ? " big" : " little"));
            const Bytes data = PixelLitRecord(version, big);
            auto* m = new Z3D_PixelLitTransparencyMaterial;
            uint32_t at = 0;
            EXPECT_TRUE(Load(*m, data, big, &at));
            const bool read = version >= 7;
            EXPECT_EQ(at, read ? data.size() : 4u);
            const uint32_t keys[6] = {KeyOf(m->diffuse),   KeyOf(m->detail),      KeyOf(m->detailMask),
                                      KeyOf(m->shininess), KeyOf(m->environment), KeyOf(m->bump)};
            for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(keys[i], read ? 0xA01u + i : 0u) << i;
            EXPECT_FLOAT_EQ(m->colour[0], read ? 0.1f : 1.0f);
            EXPECT_FLOAT_EQ(m->specularColour[0], read ? 0.25f : 1.0f);
            EXPECT_FLOAT_EQ(m->specularMul, read ? 3.0f : 1.0f);
            EXPECT_FLOAT_EQ(m->specularPower, read ? 20.0f : 0.0f);
            EXPECT_FLOAT_EQ(m->shininessMul, read ? 0.6f : 0.0f);
            EXPECT_FLOAT_EQ(m->fresnel, read ? 0.3f : 0.0f);
            EXPECT_FLOAT_EQ(m->envFactor, read ? 0.7f : 0.8f);
            EXPECT_FLOAT_EQ(m->envSpecularInt, read ? 0.4f : 0.0f);
            EXPECT_FLOAT_EQ(m->envSpecularBlur, read ? 0.2f : 0.0f);
            EXPECT_FLOAT_EQ(m->envColour[0], read ? 0.1f : 0.0f);
            EXPECT_FLOAT_EQ(m->envColour[3], read ? 1.0f : 0.0f);
            EXPECT_FLOAT_EQ(m->fades[1], read ? 3.0f : 0.0f);
            EXPECT_EQ(m->maskUv.mode, read ? 3 : 1);
            EXPECT_EQ(m->diffuseLighting, read ? 0u : 1u);
            // The stored value and the default are both 1, so the version makes no difference
            // here.
            EXPECT_EQ(m->specularLighting, 1u);
            EXPECT_EQ(m->earlyTransparency, version >= 8 ? 1u : 0u);
            EXPECT_EQ(m->useFog, read ? 1u : 0u) << "off by default";
            EXPECT_EQ(m->blendMode, read ? 4u : 1u);
            EXPECT_EQ(m->useInstanceColor, version >= 9 ? 1u : 0u);
            m->Destroy(false);
        }
    }
}

// Both effects with the classes' defines as their own bits in class order.
class TransparencyPass : public materialeffect::EffectTest {
protected:
    // These bits lie well above the classes' own defines, which take at most eleven bits from 0
    // up. They also fall in the upper 32-bit word of a mask, so both words of each half are
    // exercised.
    static constexpr uint64_t kFog = 1ull << 50, kSunShadow = 1ull << 51;

    void SetUp() override {
        EffectTest::SetUp();
        // The order in these lists is what the tests rely on. The effects become numbers 1 and 2,
        // each technique's index is its place in its list, and each define's bit is its place too.
        // Unlit is technique 0 in the first effect but 1 in the second.
        LoadEffects({{"material\\vertextransparency.fx",
                      {"tech_Transparency_NoLighting", "tech_Transparency_Vertex"},
                      {"USE_INSTANCECOLOR", "USE_UV_TRANSFORM", "USE_DIFFUSE_DETAIL", "USE_DIFFUSE_DETAIL_MASK",
                       "USE_DEPTH_BIASED_TRANSP"}},
                     {"material\\pixeltransparency.fx",
                      {"tech_Transparency_Pixel", "tech_Transparency_NoLighting"},
                      {"USE_INSTANCECOLOR", "USE_UV_TRANSFORM", "USE_DIFFUSE_DETAIL", "USE_DIFFUSE_DETAIL_MASK",
                       "USE_SHININESS", "USE_BUMP", "USE_DEPTH_BIASED_TRANSP", "USE_ENV_MAP_TEXTURE",
                       "DO_DIFFUSE_LIGHTING", "DO_SPECULAR_LIGHTING", "USE_NORMAL_RA"}}});
        Z3D_VertexLitTransparencyTemplate().ResolveShaders();
        ASSERT_EQ(Z3D_VertexLitTransparencyTemplate().effectId, 1);
        Z3D_PixelLitTransparencyTemplate().ResolveShaders();
        ASSERT_EQ(Z3D_PixelLitTransparencyTemplate().effectId, 2);

        // The global defines are shared by the whole process, so they are saved before two of them
        // get known bits, and TearDown puts them back.
        std::memcpy(savedGlobals_, g_Z3D_GlobalDefines, sizeof savedGlobals_);
        g_Z3D_GlobalDefines[Z3D_UseFog] = kFog;
        g_Z3D_GlobalDefines[Z3D_UseSunShadow] = kSunShadow;
        lighting_.Register();
        previousRenderer_ = g_Z3DRenderer;
        g_Z3DRenderer = &renderer;
        renderer.whiteTexture = &white;
        // The white texture gets address 0, so Gpu(0) at stage 0 in the tables below means that
        // the default texture was bound.
        white.gpuTexture = Gpu(0);
    }
    // The global renderer is restored and the lighting unregistered before the fixture's members
    // go away, as both globals would otherwise point into a destroyed fixture. The templates
    // outlive the fixture as well, so Init clears what SetUp resolved against these descriptions.
    void TearDown() override {
        renderer.whiteTexture = nullptr;
        g_Z3DRenderer = previousRenderer_;
        lighting_.Unregister();
        std::memcpy(g_Z3D_GlobalDefines, savedGlobals_, sizeof savedGlobals_);
        vertexLit->Destroy(false);
        pixelLit->Destroy(false);
        Z3D_VertexLitTransparencyTemplate().Init();
        Z3D_PixelLitTransparencyTemplate().Init();
        EffectTest::TearDown();
    }
    // Made-up addresses, one per number: Gpu(0) is 0x10000 and Gpu(3) is 0x10300. They serve to
    // tell textures apart by comparing pointers and must not be dereferenced.
    static void* Gpu(uint32_t i) { return reinterpret_cast<void*>(uintptr_t(0x10000 + 0x100 * i)); }
    // The fixture owns the texture and the caller gets a plain pointer. A second call with the
    // same number makes another texture object with the same GPU address.
    Z3D_Texture* Present(uint32_t i, uint32_t format = 20) {
        textures_.push_back(std::make_unique<Z3D_Texture>());
        textures_.back()->gpuTexture = Gpu(i);
        textures_.back()->format = format;
        return textures_.back().get();
    }
    // A new packet: a reused one keeps the room it had.
    static Z3D_PassPacket& Build(Z3D_Material& m) {
        // Dropping the old packet first makes Prepare work from the fields as they are now. The
        // returned reference belongs to the material, so a later Build of the same material leaves
        // an earlier reference dangling.
        m.InvalidatePasses();
        m.ReleasePasses();
        m.Prepare(nullptr);
        EXPECT_NE(m.passes[0], nullptr);
        return *m.passes[0];
    }
    // The packet keeps four 32-bit words of defines: words 0 and 1 for the vertex shader (half 0),
    // words 2 and 3 for the pixel shader (half 1), low word first. Allowed() reads the mask of
    // permitted defines in the same layout.
    static uint64_t Half(const Z3D_PassPacket& p, int half) {
        return uint64_t(p.orDefines[2 * half]) | uint64_t(p.orDefines[2 * half + 1]) << 32;
    }
    static uint64_t Allowed(const Z3D_PassPacket& p, int half) {
        return uint64_t(p.andDefines[2 * half]) | uint64_t(p.andDefines[2 * half + 1]) << 32;
    }
    // Keyed by stage, so the order of the packet's textures doesn't matter, while a missing or
    // extra stage makes the comparison fail.
    static std::map<uint32_t, void*> Stages(Z3D_PassPacket& p) {
        std::map<uint32_t, void*> m;
        for (uint32_t i = 0; i < p.textureCount; ++i) m[p.Textures()[i].stage] = p.Textures()[i].texture;
        return m;
    }
    // It reads as many registers of four floats as the caller expects, without knowing how many
    // the packet has. Callers assert the packet's count first.
    static void ExpectRegisters(const float* got, const std::vector<std::array<float, 4>>& want, const char* what) {
        for (size_t r = 0; r < want.size(); ++r)
            for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[4 * r + k], want[r][k]) << what << r << "." << k;
    }

    Z3D_Renderer renderer;
    Z3D_Texture white;
    Z3D_VertexLitTransparencyMaterial* vertexLit = new Z3D_VertexLitTransparencyMaterial;
    Z3D_PixelLitTransparencyMaterial* pixelLit = new Z3D_PixelLitTransparencyMaterial;
    Z3D_ForwardLighting lighting_;

private:
    Z3D_Renderer* previousRenderer_ = nullptr;
    uint64_t savedGlobals_[Z3D_GlobalDefineCount] = {};
    // Present() hands out pointers into this list. It is destroyed with the fixture, after
    // TearDown has destroyed the materials that use them.
    std::vector<std::unique_ptr<Z3D_Texture>> textures_;
};

using VL = Z3D_VertexLitTransparencyMaterial;
using PL = Z3D_PixelLitTransparencyMaterial;

TEST_F(TransparencyPass, VertexLitStagesFollowTheDiffuseChainWithTheirDefinesAndConstants) {
    Z3D_VertexLitTransparencyMaterial& m = *vertexLit;
    m.colour[0] = 0.5f;
    m.colourMul = 2.0f;
    m.secondColour[1] = 0.25f;
    m.secondColour[3] = 0.75f;
    m.vertexParam = 3.0f;
    m.pixelParam = 0.5f;
    m.detailParams[0] = 0.2f;
    m.fades[0] = 0.04f;
    m.diffuseUv.mode = m.detailUv.mode = 0;
    // Detail needs a diffuse texture and the mask needs a detail, so the third row sets a mask
    // that must not be bound. In the full chain the vertex half gets the detail define alone,
    // while the pixel half gets the mask's too. The detail intensity stays 0 unless a detail is
    // bound, although the field holds 0.2 throughout.
    struct Row {
        const char* what;
        bool diffuse, detail, mask, bias;
        std::map<uint32_t, void*> stages;
        uint64_t vertex, pixel;
        float detailIntensity, depthBias;
    } rows[] = {
        {"nothing: the default texture", false, false, false, false, {{0, Gpu(0)}}, 0, 0, 0, 0},
        {"a detail without a diffuse texture is left out", false, true, true, false, {{0, Gpu(0)}}, 0, 0, 0, 0},
        {"diffuse alone", true, false, true, false, {{0, Gpu(1)}}, 0, 0, 0, 0},
        {"the whole chain", true, true, true, false, {{0, Gpu(1)}, {1, Gpu(2)}, {2, Gpu(3)}},
         1u << VL::DiffuseDetail, (1u << VL::DiffuseDetail) | (1u << VL::DiffuseDetailMask), 0.2f, 0},
        {"depth bias", true, false, false, true, {{0, Gpu(1)}}, 1u << VL::DepthBiased, 1u << VL::DepthBiased, 0,
         0.04f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m.diffuse = row.diffuse ? Present(1) : nullptr;
        m.detail = row.detail ? Present(2) : nullptr;
        m.detailMask = row.mask ? Present(3) : nullptr;
        m.useDepthBias = row.bias ? 1 : 0;
        Z3D_PassPacket& p = Build(m);
        EXPECT_EQ(p.effect, 1);
        EXPECT_EQ(p.technique, 1) << "lit: the description's second technique";
        EXPECT_EQ(Stages(p), row.stages);
        EXPECT_EQ(Half(p, 0), row.vertex);
        EXPECT_EQ(Half(p, 1), row.pixel);
        ASSERT_EQ(p.vertexFloatCount, 3u);
        EXPECT_EQ(p.vertexFloatStart, 17u);
        // The first register is the colour times its multiplier: 0.5 * 2 = 1 for red and 1 * 2 = 2
        // for the rest. The depth bias is passed as it is, 0.04, and as 0 when switched off. The
        // second colour's alpha of 0.75 is not passed on: the last register ends in 0.
        ExpectRegisters(p.VertexFloats(), {{1, 2, 2, 2}, {3, row.depthBias, 0, 0}, {0, 0.25f, 0, 0}}, "r");
        ASSERT_EQ(p.pixelFloatCount, 2u);
        EXPECT_EQ(p.pixelFloatStart, 4u);
        ExpectRegisters(p.PixelFloats(), {{row.detailIntensity, 0, 0, 1.5f}, {0, 0, 0, 0}}, "c");
        EXPECT_EQ(p.transformSlots, 0u) << "no block moves";
    }
    // Instance colour in both halves; a Translation in the diffuse block
    // makes the transform define.
    m.useDepthBias = 0;
    // The loop ended on the depth bias row, so its switch was cleared above to leave just the two
    // defines expected here. The transform define goes to the vertex half alone.
    m.useInstanceColor = 1;
    m.diffuseUv.AddModifier("Z3D_UVModifier_Translation");
    Z3D_PassPacket& p = Build(m);
    EXPECT_EQ(Half(p, 0), (1u << VL::InstanceColor) | (1u << VL::UvTransform));
    EXPECT_EQ(Half(p, 1), 1u << VL::InstanceColor);
    EXPECT_EQ(p.transformSlots, 1u);
}

TEST_F(TransparencyPass, FadesAddTheirRecordAndSwitchesAndLightingAndFogFollowTheirFields) {
    Z3D_VertexLitTransparencyMaterial& m = *vertexLit;
    Z3D_PassPacket* p = &Build(m);
    EXPECT_EQ(p->parameterCapacity, 0u) << "no fade, no record room";
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(p->VertexBools()[i], 0);
    EXPECT_EQ(Allowed(*p, 0) & kFog, kFog);
    EXPECT_EQ(Allowed(*p, 1) & kFog, kFog);
    EXPECT_EQ(m.GetProvidedFlags(), 0x20000008u);
    // Building the pass also stores the provided flags in the material, so the two must agree.
    EXPECT_EQ(m.effectiveFlags, 0x20000008u);
    EXPECT_EQ(m.GetExcludedFlags(), 65u);

    // Fades 0 and 2 are on and 1 is off, which gives 1 | 4 = 5 in the record's flags and 1, 0, 1
    // in the vertex shader's switches.
    m.fadeEnables[0] = m.fadeEnables[2] = 1;
    // The fade values start at index 1, because index 0 holds the depth bias.
    m.fades[1] = 10.0f;
    m.fades[2] = 20.0f;
    m.fades[3] = 30.0f;
    m.useFog = 0;
    m.unlit = 1;
    m.earlyTransparency = 1;
    p = &Build(m);
    ASSERT_GE(p->parameterUsed, sizeof(Z3D_SphereRecord));
    Z3D_SphereRecord record;
    // The packet's parameters are raw bytes, so the record is copied out rather than read through
    // a cast pointer.
    std::memcpy(&record, p->Parameters(), sizeof record);
    EXPECT_EQ(record.header.type, 0);
    EXPECT_EQ(record.header.length, 20);
    EXPECT_FLOAT_EQ(record.alpha, 10.0f);
    EXPECT_FLOAT_EQ(record.gamma, 30.0f);
    EXPECT_EQ(record.flags, 0x5);
    EXPECT_EQ(p->VertexBools()[0], 1);
    EXPECT_EQ(p->VertexBools()[1], 0);
    EXPECT_EQ(p->VertexBools()[2], 1);
    EXPECT_EQ(Allowed(*p, 0) & kFog, 0u);
    EXPECT_EQ(Allowed(*p, 1) & kFog, 0u);
    EXPECT_EQ(p->technique, 0) << "unlit";
    EXPECT_EQ(m.GetProvidedFlags(), 2048u) << "unlit asks for no lights";

    // The forward lighting's switch makes every transparency unlit.
    m.unlit = 0;
    // The switch overrides the material's own unlit field, which is 0 here. The expected numbers
    // differ because the two effects list their techniques in opposite order. Switching it back
    // must give the lit techniques again after a rebuild.
    lighting_.lightingOff = 1;
    EXPECT_EQ(Build(m).technique, 0);
    EXPECT_EQ(Build(*pixelLit).technique, 1);
    lighting_.lightingOff = 0;
    EXPECT_EQ(Build(m).technique, 1);
    EXPECT_EQ(Build(*pixelLit).technique, 0);
}

TEST_F(TransparencyPass, PixelLitBindsItsMapsWithTheirDefinesAndConstants) {
    Z3D_PixelLitTransparencyMaterial& m = *pixelLit;
    for (Z3D_UVTransform* uv : {&m.diffuseUv, &m.detailUv, &m.maskUv}) uv->mode = 0;
    m.colour[1] = 0.5f;
    m.colourMul = 2.0f;
    m.specularColour[0] = 0.5f;
    m.specularMul = 2.0f;
    m.shininessMul = 3.0f;
    m.specularPower = 16.0f;
    m.envSpecularBlur = 0.5f;
    m.fresnel = 0.25f;
    m.envSpecularInt = 0.6f;
    m.envColour[2] = 0.5f;
    m.detailParams[0] = 0.3f;
    m.fades[0] = 0.25f;
    // Both lightings are on by default, so every row of the table carries these two bits in both
    // halves.
    const uint64_t lighting = (1u << PL::DiffuseLighting) | (1u << PL::SpecularLighting);
    // Formats 11 and 19 add the NormalRA define to the pixel half, and format 20 doesn't. The
    // environment map define also stays out of the vertex half, while the depth bias goes to both.
    struct Row {
        const char* what;
        uint32_t bumpFormat;  // 0: no bump
        bool env, bias;
        uint64_t vertex, pixel;
        float envFactor, inverseBias;
    } rows[] = {
        {"no maps", 0, false, false, lighting, lighting, 0, 0},
        {"bump of code 20", 20, false, false, lighting | (1u << PL::Bump), lighting | (1u << PL::Bump), 0, 0},
        {"two-channel bump, code 11", 11, false, false, lighting | (1u << PL::Bump),
         lighting | (1u << PL::Bump) | (1u << PL::NormalRA), 0, 0},
        {"two-channel bump, code 19", 19, false, false, lighting | (1u << PL::Bump),
         lighting | (1u << PL::Bump) | (1u << PL::NormalRA), 0, 0},
        {"environment and depth bias", 0, true, true, lighting | (1u << PL::DepthBiased),
         lighting | (1u << PL::EnvMap) | (1u << PL::DepthBiased), 0.8f, 4.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m.bump = row.bumpFormat ? Present(6, row.bumpFormat) : nullptr;
        m.environment = row.env ? Present(5) : nullptr;
        m.useDepthBias = row.bias ? 1 : 0;
        Z3D_PassPacket& p = Build(m);
        EXPECT_EQ(p.effect, 2);
        std::map<uint32_t, void*> want{{0, Gpu(0)}};
        // The texture's number is not its stage: the environment map made as number 5 belongs at
        // stage 4, and the bump map made as number 6 at stage 5.
        if (row.env) want[4] = Gpu(5);
        if (row.bumpFormat) want[5] = Gpu(6);
        EXPECT_EQ(Stages(p), want);
        EXPECT_EQ(Half(p, 0), row.vertex);
        EXPECT_EQ(Half(p, 1), row.pixel);
        // SetUp gave the sun shadow a real bit, so a 0 here means that the material masks it out
        // and not that the define is missing.
        EXPECT_EQ(Allowed(p, 0) & kSunShadow, 0u) << "never the sun shadow";
        EXPECT_EQ(Allowed(p, 1) & kSunShadow, 0u);
        EXPECT_EQ(Allowed(p, 1) & kFog, 0u) << "fog off by default";
        ASSERT_EQ(p.vertexFloatCount, 1u);
        EXPECT_EQ(p.vertexFloatStart, 17u);
        // Unlike the vertex-lit class, this one passes the inverse of the depth bias: 1 / 0.25 =
        // 4. The environment's specular intensity is passed even with no environment map bound.
        ExpectRegisters(p.VertexFloats(), {{0.6f, 0, 0, row.inverseBias}}, "r");
        ASSERT_EQ(p.pixelFloatCount, 5u);
        EXPECT_EQ(p.pixelFloatStart, 5u);
        // In the third register the specular colour is multiplied by both multipliers: 0.5 * 2 * 3
        // = 3 for red and 1 * 2 * 3 = 6 for the others. Its last float, the environment factor,
        // stays 0 without an environment map. The fourth register is the colour doubled, with
        // green at 0.5 * 2 = 1. The fresnel of 0.25 ends the second register, after its complement
        // 0.75.
        ExpectRegisters(p.PixelFloats(),
                        {{0, 0, 0, 0}, {16, 1.5f, 0.75f, 0.25f}, {3, 6, 6, row.envFactor}, {2, 1, 2, 2}, {0, 0, 0.5f, 0}},
                        "c");
    }
    // Shininess, detail and mask: stages 3, 1, 2; the detail's intensity.
    m.bump = m.environment = nullptr;
    m.useDepthBias = 0;
    m.diffuse = Present(1);
    m.detail = Present(2);
    m.detailMask = Present(3);
    m.shininess = Present(4);
    // With both lightings off their bits must vanish, so the halves below hold the map defines
    // alone. Here the detail defines reach just the pixel half, where the vertex-lit class sets
    // the detail define in both.
    m.diffuseLighting = m.specularLighting = 0;
    Z3D_PassPacket& p = Build(m);
    EXPECT_EQ(Stages(p), (std::map<uint32_t, void*>{{0, Gpu(1)}, {1, Gpu(2)}, {2, Gpu(3)}, {3, Gpu(4)}}));
    EXPECT_EQ(Half(p, 0), 1u << PL::Shininess);
    EXPECT_EQ(Half(p, 1), (1u << PL::Shininess) | (1u << PL::DiffuseDetail) | (1u << PL::DiffuseDetailMask));
    EXPECT_FLOAT_EQ(p.PixelFloats()[3], 0.3f);
    EXPECT_EQ(m.GetProvidedFlags(), 8u) << "neither lighting: not lit";

    // A zero depth bias gives 0, not its infinite inverse.
    m.useDepthBias = 1;
    m.fades[0] = 0.0f;
    EXPECT_FLOAT_EQ(Build(m).VertexFloats()[3], 0.0f);
}

TEST_F(TransparencyPass, TransformSlotsCountTheThirdBlockOnlyWithAShininessOrBumpMap) {
    Z3D_PixelLitTransparencyMaterial& m = *pixelLit;
    for (Z3D_UVTransform* uv : {&m.diffuseUv, &m.detailUv}) uv->mode = 0;
    // The mask block still has its default mode 1. The result is the place of the last block that
    // counts, not how many do: the first two are at mode 0 and yet the answer is 3.
    EXPECT_EQ(Build(m).transformSlots, 3u) << "mode 1 counts without the maps";
    m.maskUv.mode = 0;
    EXPECT_EQ(Build(m).transformSlots, 0u);
    // A modifier makes the block move, but with no shininess or bump map to use it the count stays
    // 0. The bump map bound next brings it to 3.
    m.maskUv.AddModifier("Z3D_UVModifier_Translation");
    EXPECT_EQ(Build(m).transformSlots, 0u);
    m.bump = Present(6);
    Z3D_PassPacket& p = Build(m);
    EXPECT_EQ(p.transformSlots, 3u);
    EXPECT_EQ(Half(p, 0) & (1u << PL::UvTransform), 1u << PL::UvTransform);
}

TEST_F(TransparencyPass, ParameterIdsReachTheirFieldsAndClonesCopyTheModifiers) {
    Z3D_VertexLitTransparencyMaterial& v = *vertexLit;
    Z3D_PixelLitTransparencyMaterial& p = *pixelLit;
    // An id answers 1 when the class has that parameter and 0 when it doesn't. Some exist in one
    // class alone, and the last id exists in neither.
    struct Row {
        uint32_t id;
        int vertexAnswer, pixelAnswer;
    } rows[] = {{2, 1, 0}, {0x10006, 1, 1}, {0x10024, 1, 1}, {0x10021, 1, 1}, {0x10016, 1, 0},
                {0x30005, 0, 1}, {0x90002, 0, 1}, {0x50005, 0, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(v.SetFloatParam(row.id, 0.125f), row.vertexAnswer) << std::hex << row.id;
        EXPECT_EQ(p.SetFloatParam(row.id, 0.125f), row.pixelAnswer) << std::hex << row.id;
    }
    EXPECT_FLOAT_EQ(v.colour[3], 0.125f);
    EXPECT_FLOAT_EQ(v.colour[0], 0.125f);
    EXPECT_FLOAT_EQ(v.colourMul, 0.125f);
    EXPECT_FLOAT_EQ(p.envSpecularBlur, 0.125f);
    // The classes answer an unknown id differently, with 0 here and -1 for the pixel-lit one, so a
    // caller can't test for one value in both.
    EXPECT_FLOAT_EQ(v.GetFloatParam(0x12345), 0.0f);
    EXPECT_FLOAT_EQ(p.GetFloatParam(0x12345), -1.0f);
    EXPECT_FLOAT_EQ(p.GetFloatParam(0x30005), 0.125f);

    // Four floats: blue, green, red (and alpha for the colour).
    EXPECT_EQ(v.SetFloat4Param(0x10001, 0.1f, 0.2f, 0.3f, 0.4f), 1);
    EXPECT_FLOAT_EQ(v.colour[0], 0.3f);
    EXPECT_FLOAT_EQ(v.colour[2], 0.1f);
    EXPECT_FLOAT_EQ(v.colour[3], 0.4f);
    EXPECT_EQ(v.SetFloat4Param(0x70001, 0.1f, 0.2f, 0.3f, 0.4f), 1);
    EXPECT_FLOAT_EQ(v.secondColour[0], 0.3f);
    EXPECT_FLOAT_EQ(v.secondColour[3], 0.0f) << "the fourth is ignored";
    // The same id means another field in each class: the second colour above, the environment
    // colour here.
    EXPECT_EQ(p.SetFloat4Param(0x70001, 0.1f, 0.2f, 0.3f, 0.4f), 1);
    EXPECT_FLOAT_EQ(p.envColour[2], 0.1f);
    // Packed: red in the low byte.
    EXPECT_EQ(v.SetIntParam(0x10001, int(0x80FF0000u)), 1);
    EXPECT_FLOAT_EQ(v.colour[0], 0.0f);
    EXPECT_FLOAT_EQ(v.colour[2], 1.0f);
    EXPECT_NEAR(v.colour[3], 128.0f / 255.0f, 1e-6f);

    // The diffuse block takes its modifiers' parameters; a clone has its own.
    v.diffuseUv.AddModifier("Z3D_UVModifier_Translation");
    EXPECT_EQ(v.SetFloatParam(0x10013, 0.25f), 1);
    Z3D_Material* copy = v.Clone(false);
    ASSERT_NE(copy, nullptr);
    auto* c = static_cast<Z3D_VertexLitTransparencyMaterial*>(copy);
    ASSERT_EQ(c->diffuseUv.count, 1u);
    // The clone must own a modifier of its own, since sharing one would let a change to either
    // material move the other. It also starts without a pass, and builds its packet when it is
    // first prepared.
    EXPECT_NE(c->diffuseUv.modifiers[0], v.diffuseUv.modifiers[0]);
    EXPECT_FLOAT_EQ(c->secondColour[0], 0.3f);
    EXPECT_EQ(c->passes[0], nullptr);
    EXPECT_FALSE(c->CopyFrom(p, false)) << "another class";
    copy->Destroy(false);

    // Every texture set is collected.
    p.shininess = Present(4);
    p.bump = Present(6);
    // The array holds pointers, and the two textures set above are the ones it should end up with.
    // Empty texture fields add nothing.
    GrowArray all(sizeof(void*), 8);
    p.CollectResources(all);
    EXPECT_EQ(all.Count(), 2u);
    p.shininess = p.bump = nullptr;
}

TEST_F(TransparencyPass, ANewGenerationRebuildsThePass) {
    Z3D_VertexLitTransparencyMaterial& m = *vertexLit;
    Z3D_PassPacket* out[1] = {};
    uint32_t mask = 0;
    ASSERT_EQ(m.GetPasses(out, &mask, 1), 1u);
    EXPECT_FLOAT_EQ(out[0]->VertexFloats()[0], 1.0f);
    // Writing a field directly doesn't mark the pass as stale. The packet built by the first
    // GetPasses call is kept, so red still reads 1 * 1 = 1 until the global stamp changes.
    m.colour[0] = 0.5f;
    ASSERT_EQ(m.GetPasses(out, &mask, 1), 1u);
    EXPECT_FLOAT_EQ(out[0]->VertexFloats()[0], 1.0f) << "same generation: kept";
    ++Z3D_MaterialStamp;
    // The stamp steps over 0 when the counter wraps around.
    if (Z3D_MaterialStamp == 0) Z3D_MaterialStamp = 1;
    ASSERT_EQ(m.GetPasses(out, &mask, 1), 1u);
    // The new stamp differs from the one the packet was built with, so GetPasses rebuilds it and
    // the red of 0.5 finally shows.
    EXPECT_FLOAT_EQ(out[0]->VertexFloats()[0], 0.5f);
}

}  // namespace
