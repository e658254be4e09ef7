#pragma once

// Stored opaque-material blocks built byte by byte for the tests of the
// classes that embed them: the ten texture keys, the block form, the fixed
// fields of the first stored forms, and what every fixture puts into them.

#include <gtest/gtest.h>

#include <string>

#include "MaterialLoadKit.h"
#include "render/materials/MaterialBlocks.h"
#include "testing/BigFileBuilder.h"

namespace opaquekit {

using materialload::KeyOf;
using qeltest::ResourceBuilder;

// The ten texture keys, in the order the blocks name them.
enum Key : uint32_t {
    kDiffuse = 0x101, kDetail, kDetailMask, kMask, kShininess, kShininessDetail, kSharedMask, kBump, kBumpDetail, kAo
};

// An empty stored UV block of version 6 whose projection byte marks it.
inline void Uv(ResourceBuilder& b, uint8_t marker) { b.U32(6).U8(0).U8(marker).U8(0).U8(0); }

inline void Colour(ResourceBuilder& b, float r, float g, float bl, float a) { b.F32(a).F32(bl).F32(g).F32(r); }

inline void Filler(ResourceBuilder& b, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) b.U8(0xEE);
}

// The values every fixture stores, each unlike its default.
inline void DiffuseHead(ResourceBuilder& b) {
    b.U32(kDiffuse).U32(0).U32(1);
    Colour(b, 0.1f, 0.2f, 0.3f, 0.4f);
    b.F32(2.0f);
}

// The block form: diffuse, detail, shininess, bump and mask UV blocks,
// lighting, (36 bytes before version 19), ambient occlusion.
inline void Blocks(ResourceBuilder& b, uint32_t version, uint32_t diffuseVersion, uint32_t shininessVersion) {
    b.U32(diffuseVersion);
    DiffuseHead(b);
    b.U32(kDetail).U32(0).F32(0.25f).U32(kDetailMask).U32(0);
    Colour(b, 0.5f, 0.6f, 0.7f, 0.8f);
    b.F32(3.0f).F32(0.75f);
    if (diffuseVersion >= 2) b.U32(0).U32(kMask);
    Uv(b, 0x11);
    b.U32(1).U32(1);
    Uv(b, 0x12);
    b.U32(shininessVersion).U32(kShininess).U32(0);
    if (shininessVersion < 2) Filler(b, 16);
    b.F32(4.0f).U32(kShininessDetail).U32(0).F32(0.35f).U32(0);
    b.U32(1).U32(kBump).U32(0).U32(kBumpDetail).U32(0).F32(0.45f).U32(0);
    b.U32(1).U32(kSharedMask);
    Uv(b, 0x13);
    b.U32(1).F32(20.0f).F32(0.1f).F32(0.9f).F32(0.3f);
    if (version < 19) Filler(b, 36);
    b.U32(1).U32(kAo).U32(0);
}

// The fixed fields of the first stored forms (the relief material's
// height texture after the bump switch when it has a key).
inline void FixedFields(ResourceBuilder& b, uint32_t reliefKey = 0) {
    DiffuseHead(b);
    b.U32(kDetail).U32(0).F32(0.25f).U32(kDetailMask).U32(0);
    Colour(b, 0.5f, 0.6f, 0.7f, 0.8f);
    b.F32(3.0f);
    b.U32(kShininess).U32(0);
    for (int i = 0; i < 5; ++i) b.F32(9.0f);  // overwritten below
    b.F32(20.0f).F32(0.1f).F32(0.9f).F32(0.3f).F32(4.0f);
    b.U32(kShininessDetail).U32(0).F32(0.35f);
    b.U32(kSharedMask).U32(0);
    Filler(b, 32);
    b.U32(kBump).U32(0);
    if (reliefKey) b.U32(reliefKey).U32(0);
    b.U32(kBumpDetail).U32(0).F32(0.45f).U32(0);
    b.U32(kAo).U32(0);
    b.F32(0.75f);
    Filler(b, 12);
}

// The first stored version's fixed layout.
inline void FixedLayout(ResourceBuilder& b) {
    b.U32(1);
    FixedFields(b);
    Uv(b, 0x11);
    Uv(b, 0x12);
    Uv(b, 0x13);
}

// What every stored row puts into the blocks.
// fieldsOnly: the fixed fields alone (no detail switch, no UV blocks).
inline void ExpectStoredBlocks(const Z3D_OpaqueBlocks& k, bool maskFields, const std::string& what,
                               bool fieldsOnly = false) {
    SCOPED_TRACE(what);
    const Z3D_DiffuseBlock& d = k.diffuse;
    EXPECT_EQ(KeyOf(d.texture), kDiffuse);
    EXPECT_EQ(d.useDiffuse, 0u);
    EXPECT_EQ(d.useMask, 1u);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f}, detail[4] = {0.5f, 0.6f, 0.7f, 0.8f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(d.color[i], colour[i]) << i;
        EXPECT_FLOAT_EQ(d.detailColor[i], detail[i]) << i;
    }
    EXPECT_FLOAT_EQ(d.colorMul, 2.0f);
    EXPECT_EQ(KeyOf(d.detail), kDetail);
    EXPECT_EQ(d.useDetail, 0u);
    EXPECT_FLOAT_EQ(d.detailIntensity, 0.25f);
    EXPECT_EQ(KeyOf(d.detailMask), kDetailMask);
    EXPECT_EQ(d.useDetailMask, 0u);
    EXPECT_FLOAT_EQ(d.detailColorMul, 3.0f);
    EXPECT_FLOAT_EQ(d.alphaThreshold, 0.75f);
    EXPECT_EQ(KeyOf(d.mask), maskFields ? kMask : 0u);
    EXPECT_EQ(d.useMaskTexture, maskFields ? 0u : 1u);
    if (!fieldsOnly) {
        EXPECT_EQ(d.uv.projection, 0x11);
        EXPECT_EQ(k.detail.detailsUseUV2, 1u);
        EXPECT_EQ(k.detail.uv.projection, 0x12);
        EXPECT_EQ(k.maskUv.uv.projection, 0x13);
    }
    EXPECT_EQ(KeyOf(k.shininess.texture), kShininess);
    EXPECT_EQ(k.shininess.useShininess, 0u);
    EXPECT_FLOAT_EQ(k.shininess.mul, 4.0f);
    EXPECT_EQ(KeyOf(k.shininess.detail), kShininessDetail);
    EXPECT_EQ(k.shininess.useDetail, 0u);
    EXPECT_FLOAT_EQ(k.shininess.detailIntensity, 0.35f);
    EXPECT_EQ(k.shininess.useDetailMask, 0u);
    EXPECT_EQ(KeyOf(k.bump.texture), kBump);
    EXPECT_EQ(k.bump.useBump, 0u);
    EXPECT_EQ(KeyOf(k.bump.detail), kBumpDetail);
    EXPECT_EQ(k.bump.useDetail, 0u);
    EXPECT_FLOAT_EQ(k.bump.detailIntensity, 0.45f);
    EXPECT_EQ(k.bump.useDetailMask, 0u);
    EXPECT_EQ(KeyOf(k.maskUv.detailMask), kSharedMask);
    EXPECT_FLOAT_EQ(k.lighting.specularPower, 20.0f);
    EXPECT_FLOAT_EQ(k.lighting.envSpecularBlur, 0.1f);
    EXPECT_FLOAT_EQ(k.lighting.fresnel, 0.9f);
    EXPECT_FLOAT_EQ(k.lighting.envSpecularInt, 0.3f);
    EXPECT_EQ(KeyOf(k.ao.texture), kAo);
    EXPECT_EQ(k.ao.useAmbientOcclusion, 0u);
}

}  // namespace opaquekit
