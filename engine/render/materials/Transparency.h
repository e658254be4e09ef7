#pragma once

// The alpha-blended surface materials of the forward transparency passes:
// one lit per vertex without a specular term, one lit per pixel with
// shininess, bump and environment maps. Both draw a single pass.

#include <cstdint>

#include "render/device/UvTransform.h"
#include "render/materials/Material.h"
#include "render/materials/UvModifiers.h"

class Z3D_BlockReader;

// What both classes keep: the diffuse, detail and detail-mask textures
// with their transforms, the depth bias and the three fades.
class Z3D_TransparencyMaterial : public Z3D_Material {
public:
    void Destroy(bool releaseTextures) override;
    void RegisterTextures() override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetExcludedFlags() const override { return 65; }
    uint32_t GetProvidedFlags() const override;
    void GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const override;
    void InvalidatePasses() override;
    void Update() override;
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat2Param(uint32_t id, float a, float b) override;
    int SetIntParam(uint32_t id, int value) override;

    // The textures the class holds, in release order.
    virtual uint32_t TextureFields(Z3D_Texture** out[6]) = 0;
    virtual bool Lit() const = 0;
    // The class's UV blocks (diffuse, detail, and the pixel-lit third).
    virtual uint32_t UvBlocks(Z3D_UVTransform* out[3]) = 0;

    Z3D_Texture* diffuse = nullptr;  // stage 0
    uint32_t useDiffuse = 1;
    float colour[4] = {1, 1, 1, 1};  // r, g, b, a
    float colourMul = 1.0f;
    Z3D_Texture* detail = nullptr;  // stage 1
    uint32_t useDetail = 1;
    Z3D_Texture* detailMask = nullptr;  // stage 2
    uint32_t useDetailMask = 1;
    float detailParams[4] = {0.5f, 0.5f, 0.5f, 0.5f};  // [0] the detail intensity
    uint32_t useDepthBias = 0;
    uint32_t fadeEnables[3] = {0, 0, 0};
    float fades[4] = {0.01f, 0.0f, 1.0f, 0.0f};  // [0] depth bias, [1..3] fades
    Z3D_UVTransform diffuseUv, detailUv;
    uint32_t earlyTransparency = 0;
    uint32_t useFog = 1;
    uint32_t blendMode = 1;
    uint32_t useInstanceColor = 0;

protected:
    // The fields above to their defaults (transforms in mode 1, modifiers
    // kept).
    void SetCommonDefaults();
    void CopyCommon(const Z3D_TransparencyMaterial& o);
    // The stored fields the two classes open with: the diffuse texture to
    // the detail mask's switch.
    void ReadSurface(Z3D_BlockReader& r);
    // The stored fields the two classes share, from the detail intensity
    // to the two transforms.
    void ReadFades(Z3D_BlockReader& r);
    // Transform needs of the diffuse and detail blocks; the detail block's
    // modifiers count only when the detail texture is drawn.
    void SlotNeeds(Z3D_TransformSlotDesc slots[3]) const;
    // Stages 0-2 under their chain (the default texture at stage 0 without
    // a diffuse one); answers whether detail and mask were bound.
    void BindDiffuseChain(Z3D_PassPacket& p, bool& detailBound, bool& maskBound) const;
    bool AnyFade() const { return fadeEnables[0] || fadeEnables[1] || fadeEnables[2]; }
};

class Z3D_VertexLitTransparencyMaterial final : public Z3D_TransparencyMaterial {
public:
    enum Technique : uint32_t { Lit_, Unlit };
    enum Define : uint32_t { InstanceColor, UvTransform, DiffuseDetail, DiffuseDetailMask, DepthBiased };

    Z3D_VertexLitTransparencyMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void BuildPasses() override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    float GetFloatParam(uint32_t id) const override;
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    int SetIntParam(uint32_t id, int value) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    uint32_t TextureFields(Z3D_Texture** out[6]) override;
    bool Lit() const override { return unlit == 0; }
    uint32_t UvBlocks(Z3D_UVTransform* out[3]) override;

    float secondColour[4] = {0, 0, 0, 0};
    uint32_t unlit = 0;
    float vertexParam = 0.0f, pixelParam = 0.0f;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_PixelLitTransparencyMaterial final : public Z3D_TransparencyMaterial {
public:
    enum Technique : uint32_t { Lit_, Unlit };
    enum Define : uint32_t { InstanceColor, UvTransform, DiffuseDetail, DiffuseDetailMask, Shininess, Bump,
                             DepthBiased, EnvMap, DiffuseLighting, SpecularLighting, NormalRA };

    Z3D_PixelLitTransparencyMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void BuildPasses() override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    float GetFloatParam(uint32_t id) const override;
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    uint32_t TextureFields(Z3D_Texture** out[6]) override;
    bool Lit() const override { return diffuseLighting != 0 || specularLighting != 0; }
    uint32_t UvBlocks(Z3D_UVTransform* out[3]) override;

    Z3D_Texture* shininess = nullptr;  // stage 3
    uint32_t useShininess = 1;
    float specularColour[4] = {1, 1, 1, 1};
    float specularMul = 1.0f, specularPower = 0.0f, shininessMul = 0.0f, fresnel = 0.0f;
    float envFactor = 0.8f, envSpecularInt = 0.0f, envSpecularBlur = 0.0f;
    Z3D_Texture* environment = nullptr;  // stage 4
    uint32_t useEnvironment = 1;
    float envColour[4] = {0, 0, 0, 0};
    float envColourMul = 1.0f;  // not stored
    Z3D_Texture* bump = nullptr;  // stage 5
    uint32_t useBump = 1;
    Z3D_UVTransform maskUv;  // of the shininess and bump textures
    uint32_t diffuseLighting = 1, specularLighting = 1;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

Z3D_MaterialTemplate& Z3D_VertexLitTransparencyTemplate();
Z3D_MaterialTemplate& Z3D_PixelLitTransparencyTemplate();
