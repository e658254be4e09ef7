// The cast-shadow-only, crack-and-dirt and basic sprite materials: stored
// forms from bytes built by their layouts, passes and the decal's targets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MaterialLoadKit.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/com/ClassManager.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/ShadowDecalSprite.h"
#include "testing/BigFileBuilder.h"

namespace {

using qeltest::Bytes;
using qeltest::ResourceBuilder;

// Texture requests answered at once with objects carrying the key.
using materialload::KeyOf;

using ShadowDecalSprite = materialload::MaterialReadTest;

// Feeds three materials with byte streams built field by field, then checks the fields they read,
// the passes they hand out and the constants packed into those. A load must also stop exactly at
// the end of the data, which catches a field read too short or too long even when the values
// before it are right. Materials asked for passes are made with new and ended with Destroy(false);
// those used just for reading or plain calculation live on the stack.
TEST_F(ShadowDecalSprite, CastShadowOnlyIsAlphaTestedOnlyWithOneAndListsItsPassTwice) {
    for (uint32_t alphaTest : {0u, 1u, 2u}) {
        for (bool big : {false, true}) {
            ResourceBuilder b(big);
            b.U32(3).U32(0x501).U32(1);
            // The five values run from 0.5 to 4.5, so the last one, checked below, shows that none
            // was skipped.
            for (int i = 0; i < 5; ++i) b.F32(0.5f + float(i));
            b.U32(alphaTest);
            const Bytes data = b.Payload();
            auto* m = new Z3D_CastShadowOnlyMaterial;
            uint32_t at = 0;
            EXPECT_TRUE(Load(*m, data, big, &at));
            EXPECT_EQ(at, data.size());
            EXPECT_EQ(KeyOf(m->texture), 0x501u);
            EXPECT_EQ(m->use, 1u);
            EXPECT_FLOAT_EQ(m->values[4], 4.5f);
            // The stored word is compared with 1, not with zero: a 2 leaves bit 0 clear just as a
            // 0 does.
            EXPECT_EQ(m->GetProvidedFlags(), alphaTest == 1 ? 3u : 2u) << alphaTest;
            EXPECT_EQ(m->effectiveFlags, alphaTest == 1 ? 3u : 2u) << alphaTest;
            m->texture->gpuTexture = m;  // present: only compared
            Z3D_AlphaTestInfo info;
            m->GetAlphaTestTexture(info);
            EXPECT_EQ(info.texture, alphaTest == 1 ? m->texture : nullptr) << alphaTest;
            // With all eight bits set, the bits each pass takes away become visible: 0xDF is left
            // for the first entry and 0xB7 for the second.
            m->effectiveFlags = 0xFF;
            Z3D_PassPacket* out[4] = {};
            uint32_t masks[4] = {};
            ASSERT_EQ(m->GetPasses(out, masks, 4), 2u);
            // Both entries are the same packet; the masks alone tell the two passes apart.
            EXPECT_EQ(out[0], out[1]);
            EXPECT_EQ(masks[0], 0xFFu & ~0x20u);
            EXPECT_EQ(masks[1], 0xFFu & ~0x48u);
            EXPECT_EQ(out[0]->effect, 254);
            EXPECT_EQ(out[0]->technique, 0);
            EXPECT_EQ(out[0]->depthMask, alphaTest == 1 ? static_cast<Z3D_GpuTexture*>(m->texture->gpuTexture) : nullptr);
            EXPECT_EQ(m->GetPassCount(), 2u);
            // Rebuilt for a new generation while the list held it twice.
            m->InvalidatePasses();
            // The list holds two entries but the caller has room for one, so one is written and
            // counted.
            EXPECT_EQ(m->GetPasses(out, masks, 1), 1u) << "the caller's room";
            m->Destroy(false);
        }
    }
}

// The decal by version: nothing below 7, the bump colour from 8 (stored a,
// b, r, g), the depth-bias fields from 9.
Bytes CrackDirtData(uint32_t version, bool big) {
    ResourceBuilder b(big);
    b.U32(version);
    // Older data is the version word alone, so the reader must stop there and keep its defaults.
    if (version < 7) return b.Payload();
    // Colours are stored from alpha back to red: 0.4, 0.3, 0.2, 0.1 is read into indices 3, 2, 1,
    // 0, and the 2.0 after them is a separate value.
    b.U32(1).U32(0x601).U32(0).F32(0.4f).F32(0.3f).F32(0.2f).F32(0.1f).F32(2.0f);
    b.U32(0x602).U32(0);
    b.U32(0x603).U32(0).F32(1.0f).F32(1.0f).F32(1.0f).F32(0.5f).F32(3.0f);
    b.F32(0.9f).F32(0.8f).F32(0.7f).F32(0.6f);
    b.U32(0x604).U32(1);
    // The order is different here: 0.25 goes to index 3, 0.5 to 2, 0.75 to 0 and 1.5 to 1,
    // followed by the multiplier 4.
    if (version >= 8) b.F32(0.25f).F32(0.5f).F32(0.75f).F32(1.5f).F32(4.0f);
    b.F32(0.1f).F32(2.0f).F32(0.2f).U32(5).F32(10.0f).F32(20.0f);
    // Of the four bytes after the word 6, the second is the projection; its odd value shows a slip
    // of one byte.
    b.U32(6).U8(0).U8(0x21).U8(0).U8(0);
    if (version >= 9) b.U32(1).F32(0.01f).F32(0.02f);
    return b.Payload();
}

TEST_F(ShadowDecalSprite, CrackDirtReadsTheFieldsOfItsVersion) {
    for (uint32_t version : {6u, 7u, 8u, 9u}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (big ? " big-endian" : ""));
            Z3D_CrackDirtMaterial m;
            const Bytes data = CrackDirtData(version, big);
            uint32_t at = 0;
            EXPECT_TRUE(Load(m, data, big, &at));
            EXPECT_EQ(at, data.size());
            // The load succeeds although nothing but the version was read, and the fade keeps its
            // default range of 800 to 1000.
            if (version < 7) {
                EXPECT_EQ(m.diffuse, nullptr);
                EXPECT_FLOAT_EQ(m.fadeStart, 800.0f);
                EXPECT_FLOAT_EQ(m.fadeEnd, 1000.0f);
                continue;
            }
            EXPECT_EQ(m.uv2Details, 1u);
            EXPECT_EQ(KeyOf(m.diffuse), 0x601u);
            EXPECT_FLOAT_EQ(m.diffuseColour[0], 0.1f);
            EXPECT_FLOAT_EQ(m.diffuseColour[3], 0.4f);
            EXPECT_EQ(KeyOf(m.second), 0x602u);
            EXPECT_EQ(KeyOf(m.specular), 0x603u);
            EXPECT_FLOAT_EQ(m.specularColour[0], 0.5f);
            EXPECT_FLOAT_EQ(m.specularMul, 3.0f);
            EXPECT_FLOAT_EQ(m.fourthColour[0], 0.6f);
            EXPECT_EQ(KeyOf(m.bump), 0x604u);
            // Below version 8 the colour and its multiplier are not in the data, and must stay at
            // 1 so that the bump map is left unscaled.
            EXPECT_FLOAT_EQ(m.bumpColour[3], version >= 8 ? 0.25f : 1.0f);
            EXPECT_FLOAT_EQ(m.bumpColour[0], version >= 8 ? 0.75f : 1.0f);
            EXPECT_FLOAT_EQ(m.bumpColour[1], version >= 8 ? 1.5f : 1.0f);
            EXPECT_FLOAT_EQ(m.bumpMul, version >= 8 ? 4.0f : 1.0f);
            EXPECT_FLOAT_EQ(m.p, 0.1f);
            EXPECT_FLOAT_EQ(m.q, 0.2f);
            EXPECT_EQ(m.blendType, 5u);
            EXPECT_FLOAT_EQ(m.fadeEnd, 20.0f);
            EXPECT_EQ(m.uv.projection, 0x21);
            EXPECT_EQ(m.useDepthBias, version >= 9 ? 1u : 0u);
        }
    }
}

TEST_F(ShadowDecalSprite, CrackDirtWritesTheTargetsOfItsMapsAndFadesOverItsRange) {
    struct Row {
        uint32_t entry;
        uint16_t mask;
        const char* what;
    } rows[] = {
        {4, 0x007, "bump only: the normal target's colour"},
        {1, 0x700, "diffuse only: target 2"},
        {1 + 8, 0x070, "diffuse without a light-parameter target: target 1"},
        {2, 0x010, "specular: target 1's red"},
        {2 + 8, 0x000, "specular without a light-parameter target: nothing"},
        {16, 0x007, "forward"},
        {1 + 4 + 16, 0x707, "bit 4 keeps the others without alpha and adds target 0"},
    };
    // Each hex digit of the mask is one target, lowest digit first, and 7 is red, green and blue
    // without alpha. Entry 21 is diffuse, bump and bit 4 together: 0x700 for target 2 plus 0x007
    // for target 0.
    for (const Row& row : rows) EXPECT_EQ(Z3D_CrackDirtWriteMask(row.entry), row.mask) << row.what;
    Z3D_CrackDirtMaterial m;
    // The start is pulled back to 19.999, which leaves a squared span of about 0.04. The fade
    // becomes very steep, but neither divides by zero nor turns round.
    m.fadeStart = 30.0f;
    m.fadeEnd = 20.0f;  // a start past the end: just before it
    float c[4];
    m.FadeConstant(true, c);
    const float s = 20.0f - 0.001f, span = 400.0f - s * s;
    EXPECT_FLOAT_EQ(c[0], -1.0f / span);
    EXPECT_FLOAT_EQ(c[1], 400.0f / span);
    EXPECT_FLOAT_EQ(c[2], 1.0f);
    // The fade is linear in the squared distance. From 10 to 20 the span is 400 - 100 = 300, so
    // the constants are -1/300 and 4/3: at 100 they give 1, at 400 they give 0.
    m.fadeStart = 10.0f;
    m.FadeConstant(false, c);
    EXPECT_NEAR(c[0] * 100.0f + c[1], 1.0f, 1e-5f) << "1 at the start";
    EXPECT_NEAR(c[0] * 400.0f + c[1], 0.0f, 1e-5f) << "0 at the end";
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    // This start lies below the end and needs no pulling back, yet both squares are equal, so the
    // span has to be guarded as well.
    m.fadeStart = -20.0005f;
    m.fadeEnd = 20.0005f;
    m.FadeConstant(false, c);
    // A NaN is the one value that differs from itself.
    EXPECT_TRUE(c[0] == c[0] && c[1] == c[1]) << "no division by a span of 0";
}

TEST_F(ShadowDecalSprite, CrackDirtPassTakesItsMapsConstantsAndDefaultsForTheMissingOnes) {
    auto* m = new Z3D_CrackDirtMaterial;
    Z3D_Texture specular;
    m->specular = &specular;
    m->useDiffuse = 1;  // but no diffuse texture
    m->specularColour[0] = 0.5f;
    m->specularMul = 2.0f;
    m->specularWeight = 3.0f;
    m->diffuseColour[2] = 0.25f;
    m->blendType = 5;
    Z3D_PassPacket* out[1] = {};
    uint32_t mask = 0;
    ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
    Z3D_PassPacket& p = *out[0];
    // The values set above are all different from their neighbours' defaults, so a constant packed
    // into the wrong slot shows.
    const float* c = p.PixelFloats();
    EXPECT_FLOAT_EQ(c[0], 1.0f) << "red and green lit for the specular alone";
    EXPECT_FLOAT_EQ(c[1], 1.0f);
    EXPECT_FLOAT_EQ(c[2], 0.25f);
    EXPECT_FLOAT_EQ(c[4], 3.0f);
    EXPECT_FLOAT_EQ(c[7], 0.5f);
    EXPECT_FLOAT_EQ(c[11], 0.5f);
    EXPECT_EQ(p.vertexFloatStart, 12u);
    EXPECT_EQ(p.transformSlots, 1u) << "the transform's default mode takes a slot";
    // The pointer carries the blend type as a number and must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->GetAuxObject()), 5u);
    uint8_t stages[6];
    m->GetTextureStages(stages);
    EXPECT_EQ(stages[0], 3);
    EXPECT_EQ(stages[2], 0);
    EXPECT_EQ(stages[4], 4);
    EXPECT_EQ(stages[1], 255);
    // Setting goes by the id 0x10006 and reading by the index 2; both must reach the same value.
    EXPECT_EQ(m->SetFloatParam(0x10006, 0.3f), 1);
    EXPECT_FLOAT_EQ(m->GetFloatParam(2), 0.3f);
    // The texture lives on the stack, so the material must let go of it before it is destroyed and
    // cannot try to release it.
    m->specular = nullptr;
    m->Destroy(false);
}

TEST_F(ShadowDecalSprite, TheBasicSpriteKeepsItsParametersAndDrawsNothing) {
    ResourceBuilder b;
    b.U32(1).U32(0x701).F32(0.4f).F32(0.3f).F32(0.2f).F32(0.1f).F32(2.0f).F32(3.0f);
    // The first three bytes are widened into words, so 9 ends up in words[2]; the other four stay
    // bytes, with the 1 at index 1.
    for (uint8_t v : {7, 8, 9, 0, 1, 0, 0}) b.U8(v);
    const Bytes data = b.Payload();
    auto* m = new Z3D_BasicSpriteMaterial;
    uint32_t at = 0;
    EXPECT_TRUE(Load(*m, data, false, &at));
    EXPECT_EQ(at, data.size());
    EXPECT_EQ(KeyOf(m->texture), 0x701u);
    EXPECT_FLOAT_EQ(m->colour[0], 0.1f);
    EXPECT_FLOAT_EQ(m->scales[1], 3.0f);
    EXPECT_EQ(m->words[2], 9u);
    EXPECT_EQ(m->bytes[0], 0);
    EXPECT_EQ(m->bytes[1], 1);
    EXPECT_EQ(m->bytes[3], 0);
    Z3D_PassPacket* out[4] = {};
    uint32_t masks[4] = {};
    // Zero passes is a valid answer here although there is room for four.
    EXPECT_EQ(m->GetPasses(out, masks, 4), 0u);
    EXPECT_EQ(m->GetPassCount(), 0u);
    EXPECT_EQ(m->GetProvidedFlags(), 8u);
    m->cacheWord = 5;
    m->InvalidatePasses();
    EXPECT_EQ(m->cacheWord, 0u);
    // Cutting the very last byte leaves every earlier field readable, and the load must still
    // report failure.
    const Bytes cut(data.begin(), data.end() - 1);
    Z3D_BasicSpriteMaterial short_;
    EXPECT_FALSE(Load(short_, cut, false));
    m->Destroy(false);
}

}  // namespace
