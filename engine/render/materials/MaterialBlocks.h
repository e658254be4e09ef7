#pragma once

// The parameter blocks of the opaque surface materials (diffuse, detail,
// shininess, bump, the shininess-and-bump coordinates, lighting, ambient
// occlusion), shared unchanged by every class that embeds them, with their
// stored forms, their textures and their parameter ids.

#include <cstdint>
#include <initializer_list>

#include "render/device/UvTransform.h"
#include "render/materials/Material.h"
#include "render/materials/UvModifiers.h"

class GrowArray;
class StreamReader;
struct Z3D_Texture;
struct Z3D_SamplerState;

struct Z3D_DiffuseBlock {
    Z3D_UVTransform uv;
    uint32_t useDiffuse = 1, useMask = 0, useDetail = 1, useDetailMask = 1, useMaskTexture = 1;
    Z3D_Texture* texture = nullptr;  // stage 0
    float color[4] = {1, 1, 1, 1};   // r, g, b, a
    float colorMul = 1.0f;
    Z3D_Texture* detail = nullptr;  // stage 1
    float detailColor[4] = {1, 1, 1, 1};
    float detailColorMul = 1.0f;
    float detailIntensity = 0.5f;
    Z3D_Texture* detailMask = nullptr;  // stage 2
    Z3D_Texture* mask = nullptr;        // stage 10
    float alphaThreshold = 0.5f;
};

struct Z3D_DetailBlock {
    Z3D_UVTransform uv;  // of every detail texture
    uint32_t detailsUseUV2 = 0;
};

struct Z3D_ShininessBlock {
    Z3D_Texture* texture = nullptr;  // stage 6
    uint32_t useShininess = 1;
    float mul = 1.0f;
    Z3D_Texture* detail = nullptr;  // stage 7
    uint32_t useDetail = 1;
    float detailIntensity = 0.5f;
    uint32_t useDetailMask = 1;
};

struct Z3D_BumpBlock {
    Z3D_Texture* texture = nullptr;  // stage 3
    uint32_t useBump = 1;
    Z3D_Texture* detail = nullptr;  // stage 4
    uint32_t useDetail = 1;
    float detailIntensity = 0.5f;
    uint32_t useDetailMask = 1;
};

struct Z3D_MaskUVBlock {
    Z3D_UVTransform uv;                 // of the shininess and bump textures
    Z3D_Texture* detailMask = nullptr;  // shared by their details (stages 8 and 5)
};

struct Z3D_LightingBlock {
    float specularPower = 12.0f, envSpecularBlur = 0.0f, envSpecularInt = 0.0f, fresnel = 1.0f;
};

struct Z3D_AOBlock {
    Z3D_Texture* texture = nullptr;
    uint32_t useAmbientOcclusion = 1;
};

// A texture counts as present with its GPU texture.
bool Z3D_TexturePresent(const Z3D_Texture* t);

// Reads stored material fields in order through the field readers; the
// first field the data cannot hold stops every later read.
class Z3D_BlockReader {
public:
    Z3D_BlockReader(StreamReader& reader, const ResourceHeader* context) : reader_(reader), context_(context) {}
    void U32(uint32_t& v, const char* label);
    void S32(int32_t& v, const char* label);
    void F32(float& v, const char* label);
    // Stored a, b, g, r into r, g, b, a.
    void Colour(float rgba[4], const char* label);
    void Skip(uint32_t bytes);
    // The key, then (unless none) a load request that fills the field.
    void Texture(Z3D_Texture*& field);
    // A reference read and not requested.
    void DropReference();
    // A key stored as a bare 32-bit value, requested the same way.
    void PlainTexture(Z3D_Texture*& field);
    void Uv(Z3D_UVTransform& uv);
    bool Ok() const { return ok_; }

private:
    void Request(uint32_t key, Z3D_Texture*& field);
    StreamReader& reader_;
    const ResourceHeader* context_;
    bool ok_ = true;
};

// Every block of the opaque materials, in their stored order.
struct Z3D_OpaqueBlocks {
    static constexpr uint32_t TextureCount = 10;

    Z3D_DiffuseBlock diffuse;
    Z3D_DetailBlock detail;
    Z3D_ShininessBlock shininess;
    Z3D_BumpBlock bump;
    Z3D_MaskUVBlock maskUv;
    Z3D_LightingBlock lighting;
    Z3D_AOBlock ao;

    // The block form: each block with its own version; skipOld: the 36
    // bytes that older materials store before the ambient-occlusion block.
    void ReadBlocks(Z3D_BlockReader& r, bool skipOld);
    // The fixed layout of the first stored forms, from the diffuse texture
    // through the 12 bytes after the alpha threshold; the relief material's
    // height texture and switch follow the bump switch.
    void ReadFixedLayout(Z3D_BlockReader& r, Z3D_Texture** relief, uint32_t* useRelief);
    // The ten textures, in release order.
    void Textures(Z3D_Texture* out[TextureCount]) const;
    void ReleaseTextures();
    void RegisterTextures() const;
    void CollectTextures(GrowArray& resources) const;
    void ClearModifiers();
    void MarkTransformsDirty();
    void ResetModifiers();
    // Fields and textures as they are (references are the caller's), the
    // transforms with clones of their modifiers.
    void CopyFrom(const Z3D_OpaqueBlocks& o);
    // 0x8000060, 1 with the alpha test, and the three transforms' flags.
    uint32_t ProvidedFlags() const;
    // The mask texture, else the diffuse one, when the alpha test is on.
    void AlphaTest(Z3D_AlphaTestInfo& info) const;
    void Diffuse(Z3D_DiffuseTextureInfo& info) const;
    void TextureStages(uint8_t stages[6]) const;

    float GetFloat(uint32_t id) const;
    int SetFloat(uint32_t id, float value);
    int SetFloat2(uint32_t id, float a, float b);
    int SetFloat4(uint32_t id, float a, float b, float c, float d);
    int SetInt(uint32_t id, int value);
};

// The diffuse block's part of a pass: its stages (the fallback texture at
// stage 0 when the diffuse one is not drawn), c0-c2 and switches b0-b3 of
// the pixel arrays, its transform into slot 0. True when the diffuse
// texture is drawn.
bool Z3D_FillDiffusePass(Z3D_PassPacket& p, const Z3D_DiffuseBlock& d, Z3D_Texture* fallback, float c[][4], int32_t on[]);
// The bump block's stages 3-5, c4.z and switches b4-b6, the shininess
// block's stages 6-8, c3 and switches b7-b9 (the mask UV block's detail
// mask shared). True when the bump map is stored red-alpha.
bool Z3D_FillBumpShininessPass(Z3D_PassPacket& p, const Z3D_OpaqueBlocks& blocks, float c[][4], int32_t on[]);
// The lighting block's c5 (its z the projection flag as 0 or 32 while the
// preset masks projections per object); without an environment intensity
// the environment defines are no longer allowed in the pixel half.
void Z3D_FillLightingPass(Z3D_PassPacket& p, const Z3D_LightingBlock& l, bool projected, float c5[4]);
// A texture bound at its stage with its own sampler; nothing for none.
void Z3D_BindMaterialTexture(Z3D_PassPacket& p, uint8_t stage, Z3D_Texture* t);
// OR a 64-bit define mask into half 0 (vertex) or 1 (pixel) of four words.
inline void Z3D_PutDefines(uint32_t words[4], uint32_t half, uint64_t mask) {
    words[2 * half] |= uint32_t(mask);
    words[2 * half + 1] |= uint32_t(mask >> 32);
}

// Both halves at once.
inline void Z3D_PutDefinesBoth(uint32_t words[4], uint64_t mask) {
    Z3D_PutDefines(words, 0, mask);
    Z3D_PutDefines(words, 1, mask);
}
// A renderer-wide define no longer allowed in either half of the pass.
void Z3D_DisallowDefine(Z3D_PassPacket& p, uint64_t define);
// The transparent materials' fades: switches b0-b2 of the vertex half and,
// with any of them on, the fade record (the three fade values and a mask of
// the enabled fades).
void Z3D_PutFades(Z3D_PassPacket& p, const uint32_t enables[3], const float fades[4]);

// The registry side of a material's textures: registered once, released
// with their loader reference (the slot emptied with the last one).
void Z3D_RegisterMaterialTexture(Z3D_Texture* texture);
void Z3D_ReleaseMaterialTexture(Z3D_Texture*& texture);
// The texture that a lighting preset names by its key: the object the
// loader holds for the key, only while the registry holds it, so that no
// other kind of resource is taken for a texture. Null for the null keys.
Z3D_Texture* Z3D_RegisteredTexture(uint32_t key);
// A texture that only a preset requested: registered once it has loaded,
// so that the registry uploads and keeps it like a material's.
Z3D_Texture* Z3D_RegisteredPresetTexture(Z3D_Texture* texture);

// The renderer's default (white) texture, null without a renderer.
Z3D_Texture* Z3D_MaterialFallbackTexture();
// Each non-null texture appended as a pointer.
void Z3D_CollectTextures(GrowArray& resources, std::initializer_list<Z3D_Texture*> textures);
// The renderer's predefined sampler state of the index, or null.
Z3D_SamplerState* Z3D_SamplerPreset(uint32_t index);
// A texture bound at its stage with a predefined sampler; nothing for none.
void Z3D_BindPresetTexture(Z3D_PassPacket& p, uint8_t stage, Z3D_Texture* t, uint32_t samplerPreset);
// The slot a UV transform needs in a pass: its modifiers (when it counts
// at all) and a matrix in mode 1.
inline Z3D_TransformSlotDesc Z3D_SlotNeed(const Z3D_UVTransform& uv, bool counted = true) {
    return counted ? Z3D_TransformSlotDesc{uv.count, uv.mode == 1 ? 1u : 0u} : Z3D_TransformSlotDesc{};
}
inline bool Z3D_SlotUsed(const Z3D_TransformSlotDesc& e) { return e.operationCapacity != 0 || e.hasMatrix != 0; }
// The vertex define (USE_UV_TRANSFORM) once some slot of the packet moves
// its coordinates.
void Z3D_PutUvDefine(Z3D_PassPacket& p, uint32_t words[4], uint64_t define);
// The define words OR-ed into the packet.
void Z3D_ApplyDefines(Z3D_PassPacket& p, const uint32_t words[4]);
// The engine's game time in seconds.
float Z3D_GameTime();
// A colour word's four bytes from the lowest, each times 1/255.
void Z3D_UnpackColourBytes(uint32_t word, float out[4]);
