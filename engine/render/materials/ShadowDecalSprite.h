#pragma once

// Three materials outside the shading families: one that only throws
// shadows, the crack-and-dirt decal blended into the G-buffer (or the
// colour target in forward mode) and faded with distance, and the basic
// sprite, which only carries the sprite drawing's parameters.

#include <cstdint>

#include "render/materials/Material.h"
#include "render/materials/UvModifiers.h"

struct Z3D_BlendState;

class Z3D_CastShadowOnlyMaterial final : public Z3D_Material {
public:
    Z3D_CastShadowOnlyMaterial() { effectiveFlags = 2; }
    void Destroy(bool releaseTextures) override;
    uint32_t GetPassCount() const override { return passes[0] && passes[1] ? 2 : 0; }
    // Pass 0 twice: without 0x20, then without 0x48.
    uint32_t GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return alphaTest == 1 ? 3 : 2; }
    uint32_t GetExcludedFlags() const override { return 8; }
    void RegisterTextures() override;
    void GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    Z3D_Texture* texture = nullptr;
    uint32_t use = 0;
    float values[5] = {1, 1, 1, 1, 1};
    uint32_t alphaTest = 0;  // only 1 turns it on
};

class Z3D_CrackDirtMaterial final : public Z3D_Material {
public:
    enum Define : uint32_t { UvTransform, Uv2Details, NormalRA, Diffuse, Specular, Bump, DefineCount };
    enum Technique : uint32_t { GBuffer, Forward };
    // Blend types past this take the second set of blend states.
    static constexpr uint32_t SecondSetType = 5;

    Z3D_CrackDirtMaterial() {
        effectiveFlags = 0x20000400;
        uv.mode = 1;
    }
    void Destroy(bool releaseTextures) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return 0x20000400; }
    uint32_t GetExcludedFlags() const override { return 2; }
    void RegisterTextures() override;
    void GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const override;
    void GetTextureStages(uint8_t stages[6]) const override;
    void* GetAuxObject() const override { return reinterpret_cast<void*>(uintptr_t(builtBlendType)); }
    void InvalidatePasses() override;
    void Update() override { uv.ResetModifiers(); }
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    float GetFloatParam(uint32_t id) const override;
    int SetFloatParam(uint32_t id, float value) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // The vertex constant that fades the decal from 1 at the fade start to
    // 0 at its end over the squared distance.
    void FadeConstant(bool forward, float out[4]) const;

    uint32_t uv2Details = 0;
    Z3D_Texture* diffuse = nullptr;
    uint32_t useDiffuse = 1;
    float diffuseColour[4] = {1, 1, 1, 1};
    float diffuseMul = 1.0f;
    Z3D_Texture* second = nullptr;
    uint32_t useSecond = 1;
    Z3D_Texture* specular = nullptr;
    uint32_t useSpecular = 1;
    float specularColour[4] = {1, 1, 1, 1};
    float specularMul = 1.0f;
    float fourthColour[4] = {};
    Z3D_Texture* bump = nullptr;
    uint32_t useBump = 0;
    float bumpColour[4] = {1, 1, 1, 1};
    float bumpMul = 1.0f;
    float p = 0.5f, specularWeight = 1.0f, q = 0.5f;
    uint32_t blendType = 0;
    float fadeStart = 800.0f, fadeEnd = 1000.0f;
    Z3D_UVTransform uv;
    uint32_t useDepthBias = 0;
    float depthBias = 0.0f, slopeScaleBias = 0.0f;
    uint32_t builtBlendType = 0;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_BasicSpriteMaterial final : public Z3D_Material {
public:
    Z3D_BasicSpriteMaterial() { effectiveFlags = 8; }
    void Destroy(bool releaseTextures) override;
    uint32_t GetPassCount() const override { return 0; }
    uint32_t GetPasses(Z3D_PassPacket**, uint32_t*, uint32_t) override { return 0; }
    bool Prepare(const Z3D_Visual*) override { return false; }
    uint32_t GetProvidedFlags() const override { return 8; }
    void RegisterTextures() override;
    void InvalidatePasses() override {
        cacheWord = 0;
        Z3D_Material::InvalidatePasses();
    }
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    Z3D_Texture* texture = nullptr;
    float colour[4] = {1, 1, 1, 1};
    float scales[2] = {1.0f, 1.0f};
    uint32_t words[3] = {};                  // stored bytes 1-3
    uint8_t bytes[4] = {1, 0, 1, 1};          // stored bytes 4-7
    uint8_t moreBytes[2] = {1, 1};
    uint32_t moreWords[2] = {};
    uint32_t cacheWord = 0, cacheSecond = 0;
    uint32_t cleared[4] = {};
    float curve[8] = {1.0f, -19.339201f, 65.9394f, -82.3318f, 6.37319f, -41.3417f, 82.5745f, -76.7059f};
};

// The crack-and-dirt template's blend state j of set s (the device's
// shared objects; null before the shaders were resolved or without one).
Z3D_BlendState* Z3D_CrackDirtBlendState(uint32_t set, uint32_t j);
// The colour-write masks of entry j (one nibble a target).
uint16_t Z3D_CrackDirtWriteMask(uint32_t j);

Z3D_MaterialTemplate& Z3D_CastShadowOnlyTemplate();
Z3D_MaterialTemplate& Z3D_CrackDirtTemplate();
Z3D_MaterialTemplate& Z3D_BasicSpriteTemplate();
