#pragma once

// The emissive self-illumination material (one forward pass: a diffuse
// texture and colour, and a mask whose colour adds light of its own; it
// can be made from a BasicOpaque material) and the relief material, the
// opaque G-buffer material with parallax mapping from a height texture.

#include <cstdint>

#include "render/materials/Material.h"
#include "render/materials/MaterialBlocks.h"
#include "render/materials/UvModifiers.h"

class Z3D_SelfIllumMaterial final : public Z3D_Material {
public:
    enum Define : uint32_t { ToneMapOnTheFly, UvTransform };

    Z3D_SelfIllumMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override {
        return isSorted ? 8u : (blendMode == 26 || blendMode == 27) ? 288u : 256u;
    }
    uint32_t GetExcludedFlags() const override { return isSorted ? 2u : 0u; }
    void RegisterTextures() override;
    void GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const override;
    void GetTextureStages(uint8_t stages[6]) const override;
    void InvalidatePasses() override;
    void Update() override { uv.ResetModifiers(); }
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // A material of this class copied, or a BasicOpaque one converted (its
    // diffuse block, blend mode 28); false, nothing changed, for another class.
    bool ConvertFrom(const Z3D_Material& other, bool addReferences);
    // The blend mode a stored code stands for.
    static uint32_t TranslateBlend(uint32_t stored);
    // The shader's own alpha test: a diffuse texture, alpha test on, not
    // sorted, blend mode 27.
    bool ShaderAlphaTest() const { return diffuse && alphaTest && !isSorted && blendMode == 27; }

    float alphaMul;
    uint32_t blendMode, isSorted;
    Z3D_Texture* diffuse = nullptr;
    uint32_t useDiffuse;
    float diffuseColour[4], maskColour[4];  // r, g, b, a
    float colourMul, intensity;
    uint32_t alphaTest;
    float alphaThreshold, diffuseColourMul;
    Z3D_Texture* mask = nullptr;
    uint32_t useMask;
    Z3D_UVTransform uv;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_ReliefMaterial final : public Z3D_Material {
public:
    enum Define : uint32_t { Quality0, Quality1, Color2Mod, NormalRA, Mask, Fresnel, UvTransform, OrthoShadow };
    enum Technique : uint32_t { CreateGBufMono, ShadowMap, ShadowMapDB };

    Z3D_ReliefMaterial() { SetDefaults(); }
    ~Z3D_ReliefMaterial() override;
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return 0x18400060u | (blocks.diffuse.useMask ? 1u : 0u) | uv.GetFlags(); }
    uint32_t GetExcludedFlags() const override { return 8; }
    void RegisterTextures() override;
    void GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const override;
    void GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const override { blocks.Diffuse(info); }
    void GetTextureStages(uint8_t stages[6]) const override { blocks.TextureStages(stages); }
    void InvalidatePasses() override;
    void Update() override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    float GetFloatParam(uint32_t id) const override { return blocks.GetFloat(id); }
    int SetFloatParam(uint32_t id, float value) override { return blocks.SetFloat(id, value); }
    int SetIntParam(uint32_t id, int value) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    Z3D_OpaqueBlocks blocks;
    Z3D_Texture* relief = nullptr;
    uint32_t useRelief;
    Z3D_UVTransform uv;
    float diffuseUV[4], diffuseDetailUV[4], shininessUV[4], shininessDetailUV[4], bumpDetailUV[4];
    uint32_t useVertexPropertyModulator, quality;
    float height, shadowXY, shadowZ;
    Z3D_PassPacket* spare = nullptr;  // never built here

protected:
    void CopyParameters(const Z3D_Material& same) override;

private:
    void ReadOldLayout(Z3D_BlockReader& r);
    void ReadTail(Z3D_BlockReader& r);
};

Z3D_MaterialTemplate& Z3D_SelfIllumTemplate();
Z3D_MaterialTemplate& Z3D_ReliefTemplate();
