#pragma once

// The simple sprite material of screen sprites and font glyphs (textured,
// tinted, alpha-blended quads) and the outline material, which draws an
// object once in an alpha pass and once as a coloured outline.

#include <cstdint>

#include "render/materials/Material.h"
#include "render/materials/UvModifiers.h"

struct Z3D_SamplerState;

class Z3D_SimpleSpriteMaterial final : public Z3D_Material {
public:
    enum Technique : uint32_t { Sprite, SpriteBlend };

    Z3D_SimpleSpriteMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return 8; }
    uint32_t GetExcludedFlags() const override { return 0x43; }
    void RegisterTextures() override;
    void InvalidatePasses() override;
    void Update() override { uv.ResetModifiers(); }
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    float GetFloatParam(uint32_t id) const override { return id == 2 || id == 0x10006 ? intensity : -1.0f; }
    int SetFloatParam(uint32_t id, float value) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    void SetSamplerModes(uint8_t first, uint8_t second);
    // The sampler for the mode bytes and flag word, filtered as a texture
    // that is not a plain 2D one when the diffuse (else the alpha) texture
    // is of another kind; the previous one given back.
    void RebuildSampler();
    // With the orientation switch on, the block's matrix turned or mirrored
    // by the orientation (0-5; others leave it); its dirty bit cleared.
    void ApplyOrientation();

    Z3D_SamplerState* sampler = nullptr;
    float vertexColour[4] = {1, 1, 1, 1};  // c16: tint times intensity
    uint32_t techniqueSwitch = 0;
    Z3D_UVTransform uv;
    Z3D_Texture* diffuse = nullptr;
    Z3D_Texture* alpha = nullptr;
    uint32_t useTexture = 1, useSeparateAlpha = 0;
    float tint[4] = {1, 1, 1, 1};
    float intensity = 1.0f;
    uint32_t blendMode = 1;
    uint8_t samplerModes[2] = {1, 1};
    uint32_t samplerFlags = 0x2000000;
    uint32_t orientationSwitch = 0, orientation = 0;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_OutlinesMaterial final : public Z3D_Material {
public:
    enum Technique : uint32_t { AlphaRender, Outlines };

    // The defaults come with the object; this keeps what it has.
    void SetDefaults() override {}
    uint32_t GetPassCount() const override { return passes[0] && passes[1] ? 2 : 0; }
    uint32_t GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return 0xa00000; }
    void RegisterTextures() override {}
    void CollectResources(GrowArray&) const override {}
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    int GetIntParam(uint32_t id) const override;
    int SetIntParam(uint32_t id, int value) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    uint32_t value = 0;
    float colour[4] = {1, 0, 0, 1};
    float width = 0.05f;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

Z3D_MaterialTemplate& Z3D_SimpleSpriteTemplate();
Z3D_MaterialTemplate& Z3D_OutlinesTemplate();
