// The simple sprite and outline materials: stored forms by version from
// bytes built by their layouts, their passes and parameter ids.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "MaterialLoadKit.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/com/ClassManager.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/materials/SpriteOutline.h"
#include "testing/BigFileBuilder.h"

namespace {

using qeltest::Bytes;
using qeltest::ResourceBuilder;

using materialload::KeyOf;

using SpriteOutline = materialload::MaterialReadTest;

// Each version appends to the one before: 5 stores the version word alone, 6 adds the diffuse key
// through the blend mode, 7 adds the alpha key and its use flag. That makes 4, 44 and 52 bytes.
// Fields a version lacks must keep the values the constructor gave them.
TEST_F(SpriteOutline, SpritesReadTheFieldsOfTheirVersion) {
    for (uint32_t version : {5u, 6u, 7u}) {
        for (bool big : {false, true}) {
            ResourceBuilder b(big);
            b.U32(version);
            if (version >= 6) {
                // The colour is stored last component first: 0.4, 0.3, 0.2, 0.1 comes back as
                // tint[3] down to tint[0], and the 2.0 after it is the intensity. The use flag is
                // stored as 0 because its default is 1, so a reader that skipped it would be
                // noticed.
                b.U32(0x801).U32(0).F32(0.4f).F32(0.3f).F32(0.2f).F32(0.1f).F32(2.0f);
                // Single bytes, which byte order does not touch: 0x31 must reach uv.projection in
                // both the little and the big endian pass.
                b.U32(6).U8(0).U8(0x31).U8(0).U8(0);
                b.U32(9);
            }
            if (version >= 7) b.U32(0x802).U32(1);
            const Bytes data = b.Payload();
            auto* m = new Z3D_SimpleSpriteMaterial;
            uint32_t at = 0;
            EXPECT_TRUE(Load(*m, data, big, &at)) << version;
            // The end position must match exactly, which catches a field read for the wrong
            // version even when its value is not checked below.
            EXPECT_EQ(at, data.size()) << version;
            EXPECT_EQ(KeyOf(m->diffuse), version >= 6 ? 0x801u : 0u) << version;
            EXPECT_EQ(m->useTexture, version >= 6 ? 0u : 1u) << version;
            EXPECT_FLOAT_EQ(m->tint[0], version >= 6 ? 0.1f : 1.0f) << version;
            EXPECT_FLOAT_EQ(m->tint[3], version >= 6 ? 0.4f : 1.0f) << version;
            EXPECT_FLOAT_EQ(m->intensity, version >= 6 ? 2.0f : 1.0f) << version;
            EXPECT_EQ(m->uv.projection, version >= 6 ? 0x31 : 0) << version;
            EXPECT_EQ(m->blendMode, version >= 6 ? 9u : 1u) << version;
            EXPECT_EQ(KeyOf(m->alpha), version >= 7 ? 0x802u : 0u) << version;
            EXPECT_EQ(m->useSeparateAlpha, version >= 7 ? 1u : 0u) << version;
            m->Destroy(false);
        }
    }
}

TEST_F(SpriteOutline, ASpriteDrawsTheDefaultTextureWithoutItsUseFlagAndItsTintTimesIntensity) {
    auto* m = new Z3D_SimpleSpriteMaterial;
    Z3D_Texture diffuse, alpha;
    diffuse.gpuTexture = &diffuse;  // present: only compared
    alpha.gpuTexture = &alpha;
    m->diffuse = &diffuse;
    m->alpha = &alpha;
    m->useSeparateAlpha = 1;
    // With intensity 2 this gives 0.5 x 2 = 1 in the second vertex float, while the untouched
    // tint[0] of 1 gives 2 in the first.
    m->tint[1] = 0.5f;
    m->intensity = 2.0f;
    m->uv.AddModifier("Z3D_UVModifier_Translation");
    Z3D_PassPacket* out[1] = {};
    uint32_t mask = 0;
    ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
    Z3D_PassPacket* p = out[0];
    ASSERT_EQ(p->textureCount, 2u);
    EXPECT_EQ(p->Textures()[0].texture, static_cast<Z3D_GpuTexture*>(diffuse.gpuTexture));
    EXPECT_EQ(p->Textures()[1].stage, 1);
    EXPECT_EQ(p->PixelBools()[0], 1);
    ASSERT_NE(p->Transforms(), nullptr);
    // The number of active transforms follows useSeparateAlpha and not the textures bound: it is 2
    // here, and still 1 further down where textureCount is 0.
    EXPECT_EQ(p->Transforms()->ActiveCount(), 2u) << "the alpha texture moves with the block too";
    EXPECT_EQ(p->vertexFloatStart, 16u);
    EXPECT_FLOAT_EQ(p->VertexFloats()[1], 1.0f);
    EXPECT_FLOAT_EQ(p->VertexFloats()[0], 2.0f);
    // Without the use flag no diffuse texture is bound (no renderer: no
    // default one either).
    m->useTexture = 0;
    m->useSeparateAlpha = 0;
    // The flags above were written straight into the fields, so the passes built earlier must be
    // dropped before GetPasses is asked again; the checks below need a packet made from the new
    // values.
    m->InvalidatePasses();
    ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
    EXPECT_EQ(out[0]->textureCount, 0u);
    EXPECT_EQ(out[0]->PixelBools()[0], 0);
    ASSERT_NE(out[0]->Transforms(), nullptr);
    EXPECT_EQ(out[0]->Transforms()->ActiveCount(), 1u) << "one slot in use";
    // The value is set under 0x10006 and read back under 2: both ids must reach the same field. 3
    // differs from the 2 set above, so a set that did nothing would show.
    EXPECT_EQ(m->SetFloatParam(0x10006, 3.0f), 1);
    EXPECT_FLOAT_EQ(m->GetFloatParam(2), 3.0f);
    // Both textures are locals of this test, so the material must not hold them any more when it
    // is destroyed.
    m->diffuse = m->alpha = nullptr;
    m->Destroy(false);
}

TEST_F(SpriteOutline, OrientationsTurnOrMirrorTheTextureAndOthersOnlyClearTheDirtyBit) {
    Z3D_SimpleSpriteMaterial m;
    m.orientationSwitch = 1;
    // Applied to (u, v, 0, 1), these rows give u' = 1 - v and v' = u, a quarter turn that stays
    // inside the unit square: (0.25, 0) goes to (1, 0.25).
    const float turned[2][4] = {{0, -1, 0, 1}, {1, 0, 0, 0}};
    m.orientation = 1;
    m.uv.flags |= Z3D_UVTransform::Dirty;
    m.ApplyOrientation();
    EXPECT_EQ(std::memcmp(m.uv.matrix, turned, sizeof turned), 0);
    EXPECT_EQ(m.uv.flags & Z3D_UVTransform::Dirty, 0u);
    m.orientation = 7;
    // Raised again because the first call cleared it. Orientation 7 has no matrix of its own, so
    // the turned one must remain, yet the bit still has to go down.
    m.uv.flags |= Z3D_UVTransform::Dirty;
    m.ApplyOrientation();
    EXPECT_EQ(std::memcmp(m.uv.matrix, turned, sizeof turned), 0) << "left as it was";
    EXPECT_EQ(m.uv.flags & Z3D_UVTransform::Dirty, 0u);
}

TEST_F(SpriteOutline, OutlinesReadTheirVersionAndDrawAnAlphaPassThenTheOutline) {
    // Versions 1 and 2 carry one more word between the colour and the width, which the reader
    // passes over. The width itself is stored from version 2 on; before that it stays at 0.05.
    struct Row {
        uint32_t version;
        bool dropped, width;
    } rows[] = {{0, false, false}, {1, true, false}, {2, true, true}, {3, false, true}};
    for (const Row& row : rows) {
        ResourceBuilder b;
        b.U32(row.version);
        if (row.version > 0) {
            // Stored last component first again, so the final 0.25 becomes colour[0].
            b.U32(7).F32(1.0f).F32(0.75f).F32(0.5f).F32(0.25f);
            // If this word were not skipped, version 2 would take it for the width, and the end
            // position would be 4 bytes short.
            if (row.dropped) b.U32(0xDDDDDDDD);
            if (row.width) b.F32(0.2f);
        }
        const Bytes data = b.Payload();
        Z3D_OutlinesMaterial m;
        uint32_t at = 0;
        EXPECT_TRUE(Load(m, data, false, &at)) << row.version;
        EXPECT_EQ(at, data.size()) << row.version;
        EXPECT_FLOAT_EQ(m.colour[0], row.version > 0 ? 0.25f : 1.0f) << row.version;
        EXPECT_FLOAT_EQ(m.width, row.width ? 0.2f : 0.05f) << row.version;
    }
    auto* m = new Z3D_OutlinesMaterial;
    // All bits are set so that the ones missing from the pass masks stand out: both lack 0x22, the
    // alpha pass also lacks 0x00800000 and the outline pass 0x00200000.
    m->effectiveFlags = 0xFFFFFFFFu;
    EXPECT_EQ(m->SetIntParam(0xc0001, int(0xFF0000FFu)), 1);
    EXPECT_FLOAT_EQ(m->colour[0], 1.0f);
    EXPECT_FLOAT_EQ(m->colour[2], 0.0f);
    EXPECT_EQ(uint32_t(m->GetIntParam(0xc0001)), 0xFF0000FFu);
    EXPECT_EQ(m->SetFloatParam(0xc0002, 0.1f), 1);
    // Called after the width was changed from 0.05 to 0.1: defaults must not put the old width
    // back.
    m->SetDefaults();
    EXPECT_FLOAT_EQ(m->width, 0.1f) << "kept";
    Z3D_PassPacket* out[2] = {};
    uint32_t masks[2] = {};
    ASSERT_EQ(m->GetPasses(out, masks, 2), 2u);
    EXPECT_EQ(masks[0], 0xff7fffddu);
    EXPECT_EQ(masks[1], 0xffdfffddu);
    // The alpha pass takes no pixel constants; the colour belongs to the second pass, which also
    // gets the width as its first vertex float.
    EXPECT_EQ(out[0]->pixelFloatCount, 0u);
    EXPECT_FLOAT_EQ(out[1]->PixelFloats()[0], 1.0f);
    EXPECT_EQ(out[1]->vertexFloatStart, 12u);
    EXPECT_FLOAT_EQ(out[1]->VertexFloats()[0], 0.1f);
    m->Destroy(false);
}

}  // namespace
