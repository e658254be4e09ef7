// The water, spherical billboard, self-illumination, relief, refraction,
// reflection, post-process mask and LDR bloom materials: stored forms from
// bytes built by their layouts, and what their passes take.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MaterialEffectKit.h"
#include "MaterialLoadKit.h"
#include "OpaqueBlocksKit.h"
#include "core/GrowArray.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/BasicOpaque.h"
#include "render/materials/ScreenEffectMaterials.h"
#include "render/materials/SelfIllumRelief.h"
#include "render/materials/WaterBillboard.h"
#include "testing/BigFileBuilder.h"

namespace {

using materialload::KeyOf;
using qeltest::Bytes;
using qeltest::ResourceBuilder;

using ScreenMaterials = materialload::MaterialReadTest;

// A stored UV block: version 6, its mode and projection, no modifiers.
ResourceBuilder& Uv(ResourceBuilder& b, uint8_t mode, uint8_t projection) {
    // The version goes in as a U32 in the builder's byte order, while the other four values are
    // single bytes and read the same in both orders, so a block adds eight bytes. Returning the
    // builder lets callers go on writing behind it, as BillboardData does with U32(3).
    return b.U32(6).U8(mode).U8(projection).U8(0).U8(0);
}

// Versions 1 and 2 hold the same values and differ only in the five filler words, so one set of
// expectations serves both. A field added to one branch alone would break the size check in the
// test that loads these bytes.
Bytes WaterData(uint32_t version, bool big) {
    ResourceBuilder b(big);
    b.U32(version);
    // Version 0 is the version word alone, four bytes. Loading it must still succeed and leave the
    // material's defaults in place.
    if (version == 0) return b.Payload();
    b.U32(0x104).U32(0);                                 // texture 4
    b.U32(0x100).U32(1).F32(0.4f).F32(0.3f).F32(0.2f).F32(0.1f).F32(2.0f);  // texture 0, colour 0 (a, b, g, r)
    b.U32(0x101).U32(1).F32(1).F32(1).F32(1).F32(1).F32(3.0f);
    b.F32(0.5f).F32(0.25f).F32(0.75f).F32(0.9f);          // factors 1a-1d
    // Twenty bytes that only version 1 carries, in the middle of the stream. The fields after
    // them, such as texture 3 with key 0x103, come out right only if the reader steps over exactly
    // this many.
    if (version == 1)
        for (int i = 0; i < 5; ++i) b.U32(0xDEADBEEF);
    b.U32(0x102).U32(1).U32(0x103).U32(0);
    b.F32(0.6f).F32(0.7f).F32(0.8f).F32(0.9f);
    // After the depth bias come the three fade switches 1, 0, 1, so the final 1 is the one
    // expected back in fadeEnables[2].
    b.U32(1).U32(1).U32(0).U32(1);                        // depth bias, fades
    b.F32(0.5f).F32(1).F32(2).F32(3);
    Uv(b, 1, 0x11);
    Uv(b, 0, 0x12);
    Uv(b, 1, 0x13);
    // Diffuse lighting off, specular lighting on, then the value expected in finalWord. The two
    // lighting words differ so that swapping them would show in the provided flags.
    b.U32(0).U32(1).U32(7);
    return b.Payload();
}

TEST_F(ScreenMaterials, WaterReadsItsFieldsFromVersionOneAndSkipsTheOldGap) {
    for (uint32_t version : {0u, 1u, 2u}) {
        // The same values are written in both byte orders and Load is told which one it gets, so
        // the expectations below don't depend on the order.
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (big ? " big-endian" : ""));
            Z3D_WaterMaterial m;
            const Bytes data = WaterData(version, big);
            uint32_t at = 0;
            EXPECT_TRUE(Load(m, data, big, &at));
            // The read position must land exactly on the end. This also catches fields that are
            // skipped or read at the wrong width but have no expectation of their own.
            EXPECT_EQ(at, data.size());
            if (version == 0) {
                EXPECT_EQ(m.textures[0], nullptr);
                // With nothing stored beyond the version, these are the constructor's values;
                // reading on past the first word would disturb them or move the position beyond 4.
                EXPECT_FLOAT_EQ(m.factor1[3], 0.8f);
                EXPECT_FLOAT_EQ(m.fades[0], 0.01f);
                EXPECT_EQ(m.uv[0].mode, 1);
                continue;
            }
            EXPECT_EQ(KeyOf(m.textures[4]), 0x104u);
            EXPECT_EQ(m.use[4], 0u);
            EXPECT_EQ(KeyOf(m.textures[0]), 0x100u);
            // The stream holds 0.4, 0.3, 0.2, 0.1 and the array is filled in reverse, so index 0
            // gets the last stored value and index 3 the first.
            EXPECT_FLOAT_EQ(m.colour0[0], 0.1f) << "stored alpha first";
            EXPECT_FLOAT_EQ(m.colour0[3], 0.4f);
            EXPECT_FLOAT_EQ(m.factor1[2], 0.75f);
            EXPECT_EQ(KeyOf(m.textures[3]), 0x103u);
            EXPECT_FLOAT_EQ(m.reserved, 0.9f);
            EXPECT_EQ(m.fadeEnables[2], 1u);
            EXPECT_FLOAT_EQ(m.fades[3], 3.0f);
            EXPECT_EQ(m.uv[2].projection, 0x13);
            EXPECT_EQ(m.diffuseLighting, 0u);
            EXPECT_EQ(m.GetProvidedFlags(), 0x40008u | 0x20000000u) << "specular lighting still on";
            EXPECT_EQ(m.finalWord, 7u);
            EXPECT_EQ(m.blendMode, 1u) << "no stored field sets it";
        }
    }
}

TEST_F(ScreenMaterials, WaterPassTakesItsFactorsBooleansAndTheViewTexture) {
    auto* m = new Z3D_WaterMaterial;
    Z3D_Texture t1, t3;
    t1.gpuTexture = t3.gpuTexture = &t1;  // present: only compared
    m->textures[1] = &t1;
    m->textures[3] = &t3;
    m->factor1[0] = 0.5f;
    m->factor1[1] = 2.0f;
    // This factor shows up twice below, as 0.25 in c[7] and as its complement 1 - 0.25 = 0.75 in
    // c[6].
    m->factor1[2] = 0.25f;
    m->colour1[0] = 0.5f;
    m->useDepthBias = 1;
    // The vertex constant that depends on this fade is expected to be exactly 0 further down, not
    // an infinity.
    m->fades[0] = 0.0f;  // no division by a bias of 0
    Z3D_PassPacket* out[1] = {};
    uint32_t mask = 0;
    ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
    Z3D_PassPacket& p = *out[0];
    EXPECT_EQ(p.pixelFloatStart, 5u);
    const float* c = p.PixelFloats();
    EXPECT_FLOAT_EQ(c[4], 0.5f);
    EXPECT_FLOAT_EQ(c[6], 0.75f);
    EXPECT_FLOAT_EQ(c[7], 0.25f);
    // 0.5 for colour 1, times a multiplier left at 1, times the 2.0 set in factor1[1], gives 1.0.
    EXPECT_FLOAT_EQ(c[8], 1.0f) << "colour 1 x multiplier x factor 1b";
    EXPECT_FLOAT_EQ(c[12], 0.5f) << "texture 3 bound";
    EXPECT_FLOAT_EQ(c[13], 0.0f) << "texture 4 not bound";
    EXPECT_FLOAT_EQ(c[14], 0.2f);
    const BOOL* b = p.PixelBools();
    const BOOL expected[7] = {1, 0, 1, 1, 1, 1, 1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(b[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(p.VertexFloats()[3], 0.0f);
    EXPECT_EQ(p.transformSlots, 3u) << "texture 1 brings the third block";
    // Parameters() is viewed through a cast, so the header's type is compared first: stage has a
    // meaning only if the first record really is a view texture record.
    const auto* record = reinterpret_cast<const Z3D_ViewTextureRecord*>(p.Parameters());
    EXPECT_EQ(record->header.type, Z3D_ParameterRecord::ViewTexture);
    EXPECT_EQ(record->stage, 5);
    // Both textures live on this function's stack. The material has to let go of them before
    // Destroy, which must not treat them as resources of its own.
    m->textures[1] = m->textures[3] = nullptr;
    m->Destroy(false);
}

// The billboard by version: a flag word of 0x800 (atlas) and colours.
Bytes BillboardData(uint32_t version) {
    // Fields are only ever added here, each behind the version that introduced it. Versions 3, 4
    // and 5 therefore have identical bytes after the version word, and so do their streams'
    // lengths.
    ResourceBuilder b;
    b.U32(version).U32(0x800).U32(0x201).U32(1);
    for (int i = 0; i < 5; ++i) b.F32(2.0f);
    Uv(b, 1, 0).U32(3);
    if (version >= 1) b.F32(0.5f);
    if (version >= 2) {
        b.U32(0x202);
        // Six words and a second UV block follow the second texture's key. The test has no
        // expectation for their values; they count through the final read position.
        for (int i = 0; i < 6; ++i) b.U32(9);
        Uv(b, 0, 0);
    }
    if (version >= 3) b.F32(4.0f);
    if (version >= 6) b.F32(0.3f).F32(0.4f);
    if (version >= 7) b.F32(2.0f);
    return b.Payload();
}

TEST_F(ScreenMaterials, OlderBillboardsGainGreenSplatsDepthFadesAndVolumesForAtlases) {
    // Versions 3, 4 and 5 store the same data, so the differences between their rows come from the
    // version number alone: the colour goes from 1.0 to 0.5 at 4, and flag 0x80 is no longer added
    // from 5. The stored 0x800 turns into 0x1000 in the rows up to 6 and survives in 7. Speed
    // stays 1.0 until version 3 stores 4.0, and scale stays 1.0 until version 7 stores 2.0.
    struct Row {
        uint32_t version, flags;
        float colourX, speed, scale;
    } rows[] = {
        {0, 0x1000 | 0x100 | 0x80, 1.0f, 1.0f, 1.0f},
        {3, 0x1000 | 0x100 | 0x80, 1.0f, 4.0f, 1.0f},
        {4, 0x1000 | 0x100 | 0x80, 0.5f, 4.0f, 1.0f},
        {5, 0x1000 | 0x100, 0.5f, 4.0f, 1.0f},
        {6, 0x1000, 0.5f, 4.0f, 1.0f},
        {7, 0x800, 0.5f, 4.0f, 2.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        auto* m = new Z3D_SphericalBillboardMaterial;
        const Bytes data = BillboardData(row.version);
        uint32_t at = 0;
        EXPECT_TRUE(Load(*m, data, false, &at));
        EXPECT_EQ(at, data.size());
        EXPECT_EQ(m->flagWord, row.flags);
        EXPECT_FLOAT_EQ(m->colour[0], row.colourX);
        EXPECT_FLOAT_EQ(m->speed, row.speed);
        EXPECT_FLOAT_EQ(m->scale, row.scale);
        EXPECT_EQ(m->blendMode, 3u);
        if (row.version >= 2) {
            EXPECT_EQ(KeyOf(m->second), 0x202u);
            // Released with the material: listed with its resources.
            GrowArray resources(sizeof(void*), 4);
            m->CollectResources(resources);
            ASSERT_EQ(resources.Count(), 2u);
            EXPECT_EQ(resources.Get<Z3D_Texture*>(1), m->second);
        }
        m->Destroy(false);
    }
}

// The billboard's defines from its flag word (no multisampling).
class BillboardEffect : public materialeffect::EffectTest {};

TEST_F(BillboardEffect, TheFlagWordChoosesTheDepthFadeAndTextureDefines) {
    LoadEffects({{"material\\sphericalbillboard.fx",
                  {"tech_RenderForward", "tech_RenderShadow"},
                  {"OPAQUE_Z", "WATER_Z", "NEAR_CLIP_FADE", "SPLAT_GREEN_CHANNEL", "SIMPLE_DEPTH_TRANSPARENCY",
                   "SPHERICAL_BILLBOARD", "USE_2D_ATLAS", "USE_VOLUME_TEX"}}});
    // The order matters: the effect with its list of defines is loaded first, then the shaders are
    // resolved, and only then do the rows ask for passes whose define bits are compared.
    Z3D_SphericalBillboardTemplate().ResolveShaders();
    // Each constant is the bit of a define's position in the list given to LoadEffects:
    // SPLAT_GREEN_CHANNEL is fourth, hence 1 << 3 = 8. Reordering that list means changing these
    // values with it.
    enum : uint32_t { Opaque = 1, Water = 2, Near = 4, Splat = 8, Simple = 16, Sphere = 32, Atlas = 64, Volume = 128 };
    struct Row {
        uint32_t flags, pixel, vertex;
        const char* what;
    } rows[] = {
        {0x20, 0, 0, "opaque depth needs a depth fade"},
        {0x20 | 0x100, Opaque | Simple, 0, "opaque depth with the simple fade"},
        {0x20 | 0x400 | 0x200 | 0x100, Opaque | Near | Sphere, 0, "the sphere replaces the simple fade"},
        {0x40 | 0x100, Water | Simple, 0, "water depth without multisampling"},
        {0x80 | 0x800, Splat | Atlas, Atlas, "an atlas in both halves"},
        {0x800 | 0x1000, Volume, Volume, "a volume wins over the atlas"},
    };
    for (const Row& row : rows) {
        auto* m = new Z3D_SphericalBillboardMaterial;
        m->flagWord = row.flags;
        Z3D_PassPacket* out[1] = {};
        uint32_t mask = 0;
        ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u) << row.what;
        // Slot 2 of orDefines holds the pixel half and slot 0 the vertex half. For flags 0x20,
        // 0x400, 0x200 and 0x100 together the pixel half is 1 + 4 + 32 = 37, without the 16 of the
        // simple fade although 0x100 is set.
        EXPECT_EQ(out[0]->orDefines[2], row.pixel) << row.what;
        EXPECT_EQ(out[0]->orDefines[0], row.vertex) << row.what;
        // A stage for the water's depth, and one for the opaque scene's.
        const bool opaque = (row.pixel & Opaque) != 0;
        // The two depths count differently. Water's stage follows the raw flag 0x40, while the
        // opaque one follows the resulting define: flag 0x20 alone gives 1, and 0x20 with 0x100
        // gives 1 + 1 = 2.
        EXPECT_EQ(out[0]->textureCapacity, (row.flags & 0x40 ? 2u : 1u) + (opaque ? 1u : 0u)) << row.what;
        EXPECT_EQ(out[0]->vertexFloatStart, 100u);
        m->Destroy(false);
    }
    Z3D_SphericalBillboardTemplate().Init();
}

TEST_F(ScreenMaterials, BillboardConstantsOscillateWithTheGameTime) {
    Z3D_SphericalBillboardMaterial m;
    m.speed = 2.0f;
    m.scale = 4.0f;
    m.flagWord = 0x800;
    float v[4], c[2][4];
    m.Constants(0.5f, v, c);
    EXPECT_FLOAT_EQ(v[0], 0.25f);
    EXPECT_FLOAT_EQ(v[1], 4.0f);
    EXPECT_FLOAT_EQ(v[2], 0.25f * 256.0f / 255.0f);
    EXPECT_FLOAT_EQ(v[3], 2.0f);
    // The angle is game time times speed, 0.5 x 2 = 1 radian. The third component uses the same
    // angle moved on by a fixed phase.
    EXPECT_FLOAT_EQ(c[1][0], std::cos(1.0f));
    EXPECT_FLOAT_EQ(c[1][2], std::cos(1.0f + 2.0933335f));
    EXPECT_FLOAT_EQ(c[1][3], v[2]) << "the atlas term";
    // Without the atlas flag the last component no longer follows v[2] and is 2.0 instead. The
    // same call also covers a scale of 0, for which v[0] must come out as 0.
    m.flagWord = 0;
    m.scale = 0.0f;  // stored data: no division by it
    m.Constants(0.5f, v, c);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(c[1][3], 2.0f);
}

// Self-illumination by version: sorting and the mask colour outside
// versions 0 and 2, alpha test from 2, the old multiplier only in 1.
Bytes SelfIllumData(uint32_t version, uint32_t blend, bool big) {
    // The layout doesn't simply grow: version 2 lacks fields that version 1 has. The test that
    // loads these bytes repeats this condition, and the two must stay alike. The streams are 56,
    // 84, 64 and 88 bytes long for versions 0 to 3.
    const bool full = version != 0 && version != 2;
    ResourceBuilder b(big);
    b.U32(version).F32(0.5f).U32(blend);
    if (full) b.U32(1);
    b.U32(0x301).U32(1).F32(1).F32(0.3f).F32(0.2f).F32(0.1f);
    if (full) b.F32(0.9f).F32(0.8f).F32(0.7f).F32(0.6f).F32(2.0f);
    b.F32(3.0f);
    if (version >= 2) b.U32(1).F32(0.25f);
    if (version == 1) b.F32(5.0f);
    // The mask's switch is stored as 7 rather than 1, to show that the reader turns a non-zero
    // word into 1.
    b.U32(0x302).U32(7);
    Uv(b, 0, 0x21);
    return b.Payload();
}

TEST_F(ScreenMaterials, SelfIlluminationReadsTheFieldsOfItsVersionAndTranslatesBlendCodes) {
    for (uint32_t version : {0u, 1u, 2u, 3u}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (big ? " big-endian" : ""));
            Z3D_SelfIllumMaterial m;
            // Blend code 11 is stored, and 25 is expected in the material, so loading passes the
            // code through TranslateBlend.
            const Bytes data = SelfIllumData(version, 11, big);
            uint32_t at = 0;
            EXPECT_TRUE(Load(m, data, big, &at));
            EXPECT_EQ(at, data.size());
            const bool full = version != 0 && version != 2;
            EXPECT_EQ(m.blendMode, 25u);
            EXPECT_EQ(m.isSorted, full ? 1u : 0u);
            EXPECT_EQ(KeyOf(m.diffuse), 0x301u);
            EXPECT_FLOAT_EQ(m.diffuseColour[0], 0.1f);
            EXPECT_FLOAT_EQ(m.maskColour[0], full ? 0.6f : 1.0f);
            EXPECT_FLOAT_EQ(m.maskColour[3], full ? 0.9f : 1.0f);
            EXPECT_FLOAT_EQ(m.colourMul, full ? 2.0f : 1.0f);
            EXPECT_FLOAT_EQ(m.intensity, 3.0f);
            EXPECT_EQ(m.alphaTest, version >= 2 ? 1u : 0u);
            EXPECT_FLOAT_EQ(m.diffuseColourMul, version == 1 ? 5.0f : 1.0f);
            EXPECT_EQ(KeyOf(m.mask), 0x302u);
            EXPECT_EQ(m.useMask, 1u) << "any non-zero value";
            EXPECT_EQ(m.uv.projection, 0x21);
            // In these streams the sorting word is 1 wherever it exists, so the flags go with
            // isSorted: sorted provides 8 and excludes 2, unsorted provides 256 and excludes
            // nothing.
            EXPECT_EQ(m.GetProvidedFlags(), full ? 8u : 256u);
            EXPECT_EQ(m.GetExcludedFlags(), full ? 2u : 0u);
        }
    }
    // Codes without a translation come back unchanged, as 3 does. So does 27, which is itself the
    // translation of 0.
    struct Code {
        uint32_t stored, mode;
    } codes[] = {{0, 27}, {1, 29}, {5, 26}, {11, 25}, {14, 28}, {15, 30}, {16, 31}, {3, 3}, {27, 27}};
    for (const Code& c : codes) EXPECT_EQ(Z3D_SelfIllumMaterial::TranslateBlend(c.stored), c.mode) << c.stored;
}

TEST_F(ScreenMaterials, SelfIlluminationPassScalesTheMaskAndAlphaTestsOnlyUnsorted) {
    Z3D_Texture diffuse;
    // Being unsorted isn't enough: the third row is unsorted too, but with blend mode 26 instead
    // of 27 it gets no alpha test.
    struct Row {
        uint32_t sorted, blend;
        bool alphaTest;
    } rows[] = {{0, 27, true}, {1, 27, false}, {0, 26, false}};
    for (const Row& row : rows) {
        auto* m = new Z3D_SelfIllumMaterial;
        m->diffuse = &diffuse;
        m->alphaTest = 1;
        m->alphaThreshold = 0.3f;
        m->isSorted = row.sorted;
        m->blendMode = row.blend;
        m->maskColour[0] = 0.5f;
        m->maskColour[3] = 0.5f;
        m->alphaMul = 2.0f;
        m->colourMul = 2.0f;
        m->intensity = 3.0f;
        Z3D_PassPacket* out[1] = {};
        uint32_t mask = 0;
        ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
        const float* c = out[0]->PixelFloats();
        EXPECT_FLOAT_EQ(c[4], 3.0f) << "mask red x multiplier x intensity";
        // The m in the message is colour multiplier times intensity, 2 x 3 = 6, so the result is
        // 0.5 x 2 x 6 = 6. The red channel leaves out the alpha multiplier: 0.5 x 6 = 3.
        EXPECT_FLOAT_EQ(c[7], 6.0f) << "mask alpha x alpha multiplier x m";
        // The material's own alphaTest is 1 in all rows, so a refused test must clear both the
        // threshold constant and the shader boolean.
        EXPECT_FLOAT_EQ(c[8], row.alphaTest ? 0.3f : 0.0f);
        EXPECT_EQ(out[0]->PixelBools()[1], row.alphaTest ? 1 : 0);
        m->diffuse = nullptr;
        m->Destroy(false);
    }
}

TEST_F(ScreenMaterials, SelfIlluminationIsMadeFromABasicOpaqueMaterialOnly) {
    Z3D_BasicOpaqueMaterial opaque;
    opaque.blocks.diffuse.color[0] = 0.25f;
    opaque.blocks.diffuse.color[3] = 0.5f;
    opaque.blocks.diffuse.useMask = 1;
    opaque.blocks.diffuse.alphaThreshold = 0.75f;
    opaque.blocks.diffuse.uv.projection = 0x31;
    Z3D_SelfIllumMaterial m;
    EXPECT_TRUE(m.ConvertFrom(opaque, false));
    EXPECT_EQ(m.blendMode, 28u);
    EXPECT_FLOAT_EQ(m.diffuseColour[0], 0.25f);
    // The source's alpha of 0.5 isn't carried over; the converted colour is opaque. Its useMask,
    // on the other hand, becomes the alpha test.
    EXPECT_FLOAT_EQ(m.diffuseColour[3], 1.0f);
    EXPECT_EQ(m.alphaTest, 1u);
    EXPECT_FLOAT_EQ(m.alphaThreshold, 0.75f);
    EXPECT_EQ(m.uv.projection, 0x31);
    Z3D_LDRBloomMaterial other;
    // A value that differs from the 28 a conversion sets, so a refused conversion that wrote
    // anything to the blend mode first would be noticed.
    m.blendMode = 3;
    EXPECT_FALSE(m.ConvertFrom(other, false));
    EXPECT_EQ(m.blendMode, 3u) << "nothing changed";
}

TEST_F(ScreenMaterials, ReliefBelowVersionThreeKeepsItsDefaults) {
    ResourceBuilder b;
    b.U32(2);
    Z3D_ReliefMaterial m;
    uint32_t at = 0;
    EXPECT_TRUE(Load(m, b.Payload(), false, &at));
    // Only the version word is consumed, and the load still reports success.
    EXPECT_EQ(at, 4u);
    EXPECT_EQ(m.quality, 3u);
    EXPECT_FLOAT_EQ(m.height, 0.15f);
    EXPECT_FLOAT_EQ(m.diffuseUV[0], 1.0f);
    EXPECT_EQ(m.GetProvidedFlags(), 0x18400060u | m.uv.GetFlags());
}

// The relief by version: the old fixed fields in 3, the blocks from 4 (the
// 36 bytes before the occlusion block below 5), then the relief's own.
Bytes ReliefData(uint32_t version, bool big) {
    ResourceBuilder b(big);
    b.U32(version);
    if (version == 3) {
        opaquekit::FixedFields(b, 0x1F0);
    } else {
        opaquekit::Blocks(b, version < 5 ? 18 : 19, 2, 2);
        // From version 4 the relief's key and its switch of 0 follow the blocks. In version 3 the
        // key is handed to FixedFields instead; the test expects the same key and a switch of 0
        // from both.
        b.U32(0x1F0).U32(0);
    }
    Uv(b, 1, 0x51);
    // Each float equals its position, so the first and last are enough to check the run:
    // diffuseUV[0] must be 0 and bumpDetailUV[3] must be 19.
    for (int i = 0; i < 20; ++i) b.F32(float(i));
    b.U32(1).U32(2).F32(0.5f).F32(0.25f).F32(0.125f);
    return b.Payload();
}

TEST_F(ScreenMaterials, ReliefReadsTheOldFieldsOrTheBlocksThenItsOwn) {
    for (uint32_t version : {3u, 4u, 5u}) {
        for (bool big : {false, true}) {
            const std::string what = std::to_string(version) + (big ? " big-endian" : "");
            auto* m = new Z3D_ReliefMaterial;
            const Bytes data = ReliefData(version, big);
            uint32_t at = 0;
            EXPECT_TRUE(Load(*m, data, big, &at)) << what;
            EXPECT_EQ(at, data.size()) << what;
            opaquekit::ExpectStoredBlocks(m->blocks, version >= 4, what, version == 3);
            EXPECT_EQ(KeyOf(m->relief), 0x1F0u) << what;
            EXPECT_EQ(m->useRelief, 0u) << what;
            EXPECT_EQ(m->uv.projection, 0x51) << what;
            EXPECT_FLOAT_EQ(m->diffuseUV[0], 0.0f) << what;
            EXPECT_FLOAT_EQ(m->bumpDetailUV[3], 19.0f) << what;
            EXPECT_EQ(m->useVertexPropertyModulator, 1u) << what;
            EXPECT_EQ(m->quality, 2u) << what;
            EXPECT_FLOAT_EQ(m->shadowZ, 0.125f) << what;
            m->Destroy(false);
        }
    }
}

// The relief's quality bits choose its loop's defines.
class ReliefEffect : public materialeffect::EffectTest {};

TEST_F(ReliefEffect, QualityBitsGiveTheirDefines) {
    LoadEffects({{"material\\reliefmat.fx",
                  {"tech_CreateGBufMono", "tech_ShadowMap", "tech_ShadowMapDB"},
                  {"QUALITY0", "QUALITY1", "USE_COLOR2_MOD", "USE_NORMAL_RA", "USE_MASK", "USE_FRESNEL",
                   "USE_UV_TRANSFORM", "ORTHO_SHADOW"}}});
    Z3D_ReliefTemplate().ResolveShaders();
    struct Row {
        uint32_t quality, pixel;
    } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    for (const Row& row : rows) {
        auto* m = new Z3D_ReliefMaterial;
        m->quality = row.quality;
        m->blocks.lighting.fresnel = 0.5f;
        Z3D_PassPacket* out[1] = {};
        uint32_t mask = 0;
        ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
        // The two quality bits map straight to the first two defines of the list. The mask of 3
        // leaves out the others, as the fresnel set above also turns on 0x20, the sixth define.
        EXPECT_EQ(out[0]->orDefines[2] & 3u, row.pixel) << row.quality;
        EXPECT_NE(out[0]->orDefines[2] & 0x20u, 0u) << "a fresnel below 1";
        m->Destroy(false);
    }
    Z3D_ReliefTemplate().Init();
}

TEST_F(ScreenMaterials, ReliefPassPutsTheShadowFactorsAndTheCameraRecord) {
    auto* m = new Z3D_ReliefMaterial;
    m->shadowXY = 0.5f;
    m->shadowZ = 2.0f;
    m->height = 0.25f;
    Z3D_PassPacket* out[1] = {};
    uint32_t mask = 0;
    ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
    const float* c = out[0]->PixelFloats();
    EXPECT_FLOAT_EQ(c[24], 3.0f);
    EXPECT_FLOAT_EQ(c[26], 0.5f);
    EXPECT_FLOAT_EQ(c[48], 0.25f);
    EXPECT_FLOAT_EQ(c[28], 1.0f) << "diffuse scale and offset";
    const auto* record = reinterpret_cast<const Z3D_CameraInObjectRecord*>(out[0]->Parameters());
    EXPECT_EQ(record->header.type, Z3D_ParameterRecord::CameraInObject);
    EXPECT_EQ(record->reg, 16);
    m->Destroy(false);
}

TEST_F(ScreenMaterials, RefractionStillLoadingKeepsItsSwitchAndItsFlag) {
    auto* m = new Z3D_RefractionMaterial;
    Z3D_Texture loading;  // no GPU texture yet
    // A texture that is bound but has no GPU texture must not be taken for a missing one: building
    // the pass leaves the switch at 1 and the provided flags as they are.
    m->refraction = &loading;
    Z3D_PassPacket* out[1] = {};
    uint32_t mask = 0;
    ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
    EXPECT_EQ(m->useRefraction, 1u);
    EXPECT_EQ(m->GetProvidedFlags(), 0x90u);
    // The strength's default; the parameter id used next changes that material's value and reads
    // it back, with 1 returned for an id it accepts.
    EXPECT_FLOAT_EQ(out[0]->PixelFloats()[0], 0.2f);
    EXPECT_EQ(m->SetFloatParam(0x100001, 0.7f), 1);
    EXPECT_FLOAT_EQ(m->GetFloatParam(0x100001), 0.7f);
    m->refraction = nullptr;
    m->Destroy(false);
}

TEST_F(ScreenMaterials, RefractionAndReflectionReadTheirVersions) {
    for (uint32_t version : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(version);
        ResourceBuilder b;
        b.U32(version);
        // Stored values are chosen to differ from the defaults: strength 0.5 against 0.2 and
        // useMask 1 against 0. The reflection below does the reverse, storing 0 where its default
        // is 1, so a field that isn't read shows up.
        if (version) {
            b.U32(0x401).U32(0).F32(0.5f).F32(1).F32(2).F32(3);
            Uv(b, 1, 0x41);
            if (version >= 2) Uv(b, 0, 0x42).U32(0x402).U32(1);
        }
        Z3D_RefractionMaterial r;
        uint32_t at = 0;
        EXPECT_TRUE(Load(r, b.Payload(), false, &at));
        EXPECT_EQ(at, b.Payload().size());
        EXPECT_FLOAT_EQ(r.strength, version ? 0.5f : 0.2f);
        EXPECT_EQ(KeyOf(r.mask), version >= 2 ? 0x402u : 0u);
        EXPECT_EQ(r.useMask, version >= 2 ? 1u : 0u);

        ResourceBuilder c;
        c.U32(version);
        if (version) {
            c.U32(0x501).U32(0x502).U32(2).U32(0);
            if (version >= 3) c.U32(1);
            c.F32(1).F32(2).F32(3).F32(4);
            Uv(c, 1, 0);
            // The inner calls run first, so the switch of 0 and the mask's key precede the UV
            // block. The refraction has the opposite order: UV block, key, switch.
            if (version >= 2) Uv(c.U32(0).U32(0x503), 0, 0x51);
        }
        auto* f = new Z3D_ReflectionMaterial;
        EXPECT_TRUE(Load(*f, c.Payload(), false, &at));
        EXPECT_EQ(at, c.Payload().size());
        EXPECT_EQ(f->useGBufferNormal, version >= 3 ? 1u : 0u);
        // The third stored word is 2 and its default is 1; shifted by 16 it gives 0x20000 or
        // 0x10000, making 0x60000 for stored versions and 0x50000 for version 0.
        EXPECT_EQ(f->GetProvidedFlags(), 0x40000u | ((version ? 2u : 1u) << 16));
        EXPECT_EQ(f->useMask, version >= 2 ? 0u : 1u);
        Z3D_PassPacket* out[1] = {};
        uint32_t mask = 0;
        EXPECT_EQ(f->GetPasses(out, &mask, 1), 0u) << "never drawn by itself";
        f->Destroy(false);
    }
}

TEST_F(ScreenMaterials, MaskModesFromEachVersionAndTheChannelsTheyOpen) {
    // Version 2 words are translated rather than copied: 0, 5, 0, 0 gives modes 2, 0, 0 and 1, 5,
    // 0, 3 gives 1, 2, 0. Version 3 stores the first two modes as they are and leaves the third at
    // 0; version 4 stores all three.
    struct Row {
        uint32_t version;
        std::vector<uint32_t> words;
        uint32_t first, second, third;
    } rows[] = {
        {2, {0, 5, 0, 0}, 2, 0, 0},
        {2, {1, 5, 0, 3}, 1, 2, 0},
        {3, {2, 1}, 2, 1, 0},
        {4, {0, 0, 1}, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        ResourceBuilder b;
        b.U32(row.version).U32(0x601);
        for (uint32_t w : row.words) b.U32(w);
        // One more word ends the stream in each of these versions, after four, two or three mode
        // words.
        b.U32(0);
        auto* m = new Z3D_PostProcessMaskMaterial;
        uint32_t at = 0;
        EXPECT_TRUE(Load(*m, b.Payload(), false, &at));
        EXPECT_EQ(at, b.Payload().size());
        EXPECT_EQ(m->modes[0], row.first);
        EXPECT_EQ(m->modes[1], row.second);
        EXPECT_EQ(m->modes[2], row.third);
        m->Destroy(false);
    }
    EXPECT_EQ(Z3D_PostProcessMaskMaterial::WriteMask(0), 0u);
    // The argument is a set of bits, one per switch, not a mode. It is repeated in four hex
    // digits, so the first two switches, 1 + 2 = 3, give 0x3333.
    EXPECT_EQ(Z3D_PostProcessMaskMaterial::WriteMask(3), 0x3333u);
    EXPECT_EQ(Z3D_PostProcessMaskMaterial::WriteMask(4), 0x4444u) << "blue: the third switch";
}

TEST_F(ScreenMaterials, MaskSwitchedOffProvidesNothingAndIsNotDrawn) {
    auto* m = new Z3D_PostProcessMaskMaterial;
    m->modes[0] = 1;
    m->modes[2] = 1;
    Z3D_PassPacket* out[1] = {};
    uint32_t mask = 0;
    ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
    EXPECT_EQ(m->GetProvidedFlags(), 0x80080u);
    // One bit per active mode: the first gives 1 and the third gives 4. ReportBits spaces them
    // differently, 0x1 and 0x10.
    EXPECT_EQ(m->BlendIndex(), 5u);
    EXPECT_EQ(m->ReportBits(), 0x11u);
    const float* v = out[0]->VertexFloats();
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 0.5f);
    EXPECT_FLOAT_EQ(v[2], 1.0f);
    EXPECT_EQ(m->SetIntParam(Z3D_PostProcessMaskMaterial::SwitchId, 0), 1);
    EXPECT_EQ(m->GetProvidedFlags(), 0x80u) << "the earlier flags without 0x80000";
    EXPECT_EQ(m->GetPasses(out, &mask, 1), 0u);
    EXPECT_EQ(m->BlendIndex(), 1u) << "the third mode no longer counts";
    EXPECT_EQ(m->ReportBits(), 0x1u);
    // A second material is switched off before its flags were ever asked for, so there are no
    // earlier flags to keep and it provides 0, unlike the 0x80 above.
    Z3D_PostProcessMaskMaterial fresh;
    fresh.SetIntParam(Z3D_PostProcessMaskMaterial::SwitchId, 0);
    EXPECT_EQ(fresh.GetProvidedFlags(), 0u);
    m->Destroy(false);
}

TEST_F(ScreenMaterials, BloomColourIsStoredRedFirst) {
    for (uint32_t version : {0u, 1u, 2u}) {
        ResourceBuilder b;
        b.U32(version).U32(0x701).F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f);
        // The intensity goes between the colour and the next word, not at the end, while version 2
        // appends its switch last. The streams are 28, 32 and 36 bytes long.
        if (version >= 1) b.F32(2.0f);
        b.U32(0);
        if (version >= 2) b.U32(1);
        auto* m = new Z3D_LDRBloomMaterial;
        uint32_t at = 0;
        EXPECT_TRUE(Load(*m, b.Payload(), false, &at));
        EXPECT_EQ(at, b.Payload().size());
        EXPECT_FLOAT_EQ(m->colour[0], 0.1f);
        EXPECT_FLOAT_EQ(m->colour[3], 0.4f);
        EXPECT_FLOAT_EQ(m->intensity, version >= 1 ? 2.0f : 1.0f);
        EXPECT_EQ(m->useTexture, version >= 2 ? 1u : 0u);
        Z3D_PassPacket* out[1] = {};
        uint32_t mask = 0;
        ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
        EXPECT_EQ(out[0]->vertexFloatStart, 7u);
        // The pass multiplies the colour by the intensity: 0.1 for version 0, and 0.1 x 2 = 0.2
        // from version 1.
        EXPECT_FLOAT_EQ(out[0]->VertexFloats()[0], 0.1f * m->intensity);
        m->Destroy(false);
    }
}

}  // namespace
