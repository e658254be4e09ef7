/*
 * Defines the flag bits, the format record they expand into and the cache that owns those records.
 * Code asks the cache's Find for a flag word and reads offsets, strides and a variant's builder
 * from the record it returns. The records are shared by every user of the same word, so they
 * should be treated as read-only after Create.
 */
#pragma once

// Vertex-format flag words turned once into the main-stream offsets, the
// stream strides and four declarations (one per variant: a variant declares
// only the components a family of shaders reads).

#include <cstdint>

#include "render/device/VertexDecl.h"

// Compact and ShortPosition change encodings; the other bits add components or streams. The values
// are repeated as plain numbers in VariantMasks and in the effect formats such as 0x3B, so
// renumbering a bit means changing those too.
enum : uint32_t {
    Z3D_VF_Position = 0x1,
    Z3D_VF_TexCoord0 = 0x2,
    Z3D_VF_TexCoord1 = 0x4,
    Z3D_VF_Color0 = 0x8,
    Z3D_VF_Normal = 0x10,
    Z3D_VF_Tangent = 0x20,
    Z3D_VF_Skin = 0x40,
    Z3D_VF_TexCoord2 = 0x80,
    Z3D_VF_TexCoord3 = 0x100,
    Z3D_VF_TexCoord5 = 0x200,
    Z3D_VF_TexCoord6 = 0x400,
    Z3D_VF_Compact = 0x800,
    Z3D_VF_OwnColor0 = 0x1000,
    Z3D_VF_OwnColor1 = 0x2000,
    Z3D_VF_ShortPosition = 0x4000,
    Z3D_VF_Color1 = 0x8000,
    Z3D_VF_InstanceMatrix = 0x10000,
    Z3D_VF_ExtraTexCoord = 0x20000,
    Z3D_VF_InstanceA = 0x40000,
    Z3D_VF_InstanceB = 0x80000,
    Z3D_VF_StreamPosition = 0x100000,
    Z3D_VF_StreamNormal = 0x200000,
    Z3D_VF_StreamTangent = 0x400000,
    Z3D_VF_StreamColor0 = 0x800000,
    Z3D_VF_StreamColor1 = 0x1000000,
    Z3D_VF_StreamTexCoord0 = 0x2000000,
    Z3D_VF_StreamTexCoord1 = 0x4000000,
    Z3D_VF_StreamWeights = 0x8000000,
    Z3D_VF_StreamWeights2 = 0x10000000,
    Z3D_VF_SecondWeights = 0x20000000,
    Z3D_VF_PackedSkin = 0x40000000,
};

class Z3D_VertexFormatCache;

class Z3D_VertexFormat {
public:
    static constexpr uint32_t VariantCount = 4;
    // ANDed with the format's flags. For 0x3B, variant 0 keeps everything, variant 1 leaves 0x03
    // (position and texCoord0) and variant 3 leaves 0x0B, which adds color0.
    static constexpr uint32_t VariantMasks[VariantCount] = {0xffffffffu, 0x621d4a43u, 0x67fdfa7fu, 0x679dfa4fu};
    // Marks a component the main stream does not hold. Real offsets stay below 120, so they cannot
    // collide with it.
    static constexpr uint8_t NoOffset = 0xFF;

    explicit Z3D_VertexFormat(uint32_t flags) : flags(flags) {}
    virtual ~Z3D_VertexFormat() = default;
    void BuildVariant(uint32_t variant);

    uint32_t flags;
    // Bytes of the main stream only; the other streams' sizes are in `strides`.
    uint8_t vertexSize = 0;
    uint8_t position = NoOffset, normal = NoOffset, tangent = NoOffset, color0 = NoOffset, color1 = NoOffset;
    uint8_t texCoord0 = NoOffset, texCoord1 = NoOffset, skinWeights = NoOffset, skinIndices = NoOffset;
    uint8_t texCoord2 = NoOffset, texCoord3 = NoOffset, texCoord5 = NoOffset, texCoord6 = NoOffset;
    uint8_t secondWeights = NoOffset;
    // Link in the cache's bucket chain, set by Find.
    Z3D_VertexFormat* next = nullptr;
    Z3D_VertexFormatCache* cache = nullptr;
    uint32_t strides[Z3D_VertexDeclBuilder::StreamCount] = {};
    Z3D_VertexDeclBuilder builders[VariantCount];
};

class Z3D_VertexFormatCache {
public:
    static constexpr uint32_t BucketCount = 31;

    Z3D_VertexFormatCache() = default;
    virtual ~Z3D_VertexFormatCache();
    Z3D_VertexFormatCache(const Z3D_VertexFormatCache&) = delete;
    Z3D_VertexFormatCache& operator=(const Z3D_VertexFormatCache&) = delete;

    virtual Z3D_VertexFormat* Find(uint32_t flags);
    virtual Z3D_VertexFormat* Create(uint32_t flags);

    // The arithmetic wraps at 32 bits, which is harmless for a hash. Flags 0x3B give 15157778, and
    // the remainder by 31 is bucket 18.
    static uint32_t Bucket(uint32_t flags) { return (flags * 214013u + 2531011u) % BucketCount; }

private:
    Z3D_VertexFormat* buckets_[BucketCount] = {};
};

// The renderer's fixed screen declarations (stream 0): 0 position, colour,
// uv; 1 position, colour; 2 position; 3 position, uv 1; 4 position4, uv.
constexpr uint32_t Z3D_FixedDeclarationCount = 5;
void Z3D_BuildFixedDeclaration(uint32_t index, Z3D_VertexDeclBuilder* builder);
