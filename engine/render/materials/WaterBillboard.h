#pragma once

// Two forward-drawn transparent materials: the pixel-lit water surface of
// six textures (five of its own, one the drawing pass supplies), steered
// mostly by pixel booleans, and the spherical billboard of soft particles
// and volumes, whose flag word picks its depth fades, atlas and lighting.

#include <cstdint>

#include "render/materials/Material.h"
#include "render/materials/UvModifiers.h"

class Z3D_WaterMaterial final : public Z3D_Material {
public:
    enum Technique : uint32_t { Lit, Unlit };
    enum Define : uint32_t { UvTransform };

    Z3D_WaterMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override {
        return 0x40008u | (diffuseLighting || specularLighting ? 0x20000000u : 0u);
    }
    uint32_t GetExcludedFlags() const override { return 67; }
    void RegisterTextures() override;
    void InvalidatePasses() override;
    void Update() override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // Texture i set and used.
    bool Bound(uint32_t i) const;

    Z3D_Texture* textures[5] = {};
    uint32_t use[5] = {1, 1, 1, 1, 1};
    float colour0[4], colour0Mul, colour1[4], colour1Mul;
    float factor1[4];  // a, b, c, d (d is not used)
    float texture3Factor, texture4Factor, sharedFactor, reserved;
    uint32_t useDepthBias, fadeEnables[3];
    float fades[4];  // depth bias, then the three fade values
    Z3D_UVTransform uv[3];  // stage 0, stage 3, stages 1 and 2
    uint32_t diffuseLighting, specularLighting;
    uint32_t finalWord;  // stored last; nothing reads it
    uint32_t blendMode;  // no stored field sets it

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_SphericalBillboardMaterial final : public Z3D_Material {
public:
    enum Technique : uint32_t { RenderForward, RenderShadow };
    enum Define : uint32_t {
        OpaqueZ, WaterZ, NearClipFade, SplatGreen, SimpleDepth, Spherical, Atlas2D, VolumeTex, DefineCount
    };
    enum Flag : uint32_t {
        Early = 0x1, LitFlag = 0x2, OpaqueZFlag = 0x20, WaterDepth = 0x40, SplatGreenFlag = 0x80, DepthFaded = 0x100,
        SphericalFlag = 0x200, NearClip = 0x400, AtlasFlag = 0x800, VolumeFlag = 0x1000
    };

    Z3D_SphericalBillboardMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    bool Prepare(const Z3D_Visual* visual) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override {
        return (flagWord & Early ? 2048u : 8u) | (flagWord & LitFlag ? 0x20000000u : 0u);
    }
    uint32_t GetExcludedFlags() const override { return 67; }
    void RegisterTextures() override;
    void GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const override;
    void InvalidatePasses() override;
    void Update() override { uv.ResetModifiers(); }
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // c100 of the vertex half and c4-c5 of the pixel half at the time.
    void Constants(float gameTime, float vertex[4], float pixel[2][4]) const;

    uint32_t flagWord;
    Z3D_Texture* texture = nullptr;
    uint32_t useTexture;
    float reservedValues[5];
    Z3D_UVTransform uv;
    uint32_t blendMode;
    float colour[3];
    Z3D_Texture* second = nullptr;
    uint32_t secondWords[6];
    Z3D_UVTransform secondUv;
    float speed, scale;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

Z3D_MaterialTemplate& Z3D_WaterTemplate();
Z3D_MaterialTemplate& Z3D_SphericalBillboardTemplate();
