/*
 * Declares two materials that each own a Z3D_OpaqueBlocks and forward most queries, texture
 * handling and parameter setters to it, so a change in the blocks reaches both. The first adds
 * atlas, instance-colour and vertex-modulator switches and turns everything into a pass in
 * BuildPasses. The second reports no passes, yet still answers the alpha-test, diffuse-texture and
 * resource queries from its blocks.
 */
#pragma once

// The standard opaque surface material, the renderer's default: one pass
// that writes the G-buffer or, in forward mode, shades itself. And the
// back-lit opaque material, which keeps the same blocks but draws nothing
// of its own.

#include <cstdint>

#include "render/materials/Material.h"
#include "render/materials/MaterialBlocks.h"

class Z3D_BasicOpaqueMaterial : public Z3D_Material {
public:
    // Defines in the template's order.
    enum Define : uint32_t {
        // A new define goes in before DefineCount and at the same position in the source file's
        // name table, because the value is used as the index into it.
        Color2Mod, Uv2Details, Atlas, UvTransform, NormalRA, InstanceColor, DiffuseDetailTexture,
        DiffuseDetailMaskTexture, Mask, MaskTexture, Shininess, ShininessTexture, ShininessDetailTexture,
        ShininessDetailMaskTexture, Fresnel, BumpTexture, BumpDetailTexture, BumpDetailMaskTexture, DefineCount
    };
    enum Technique : uint32_t { CreateGBufMono, ForwardRender };
    // The two bits belong to different words: the first is tested in the object's flags, the
    // second is kept in the material's own.
    static constexpr uint32_t ObjectFlagNoProjection = 0x1000000, FlagProjected = 0x20;
    // The vertex constant's register, and the pass's room.
    static constexpr uint32_t VertexRegister = 12, PixelConstants = 6, PixelBools = 12, TextureRoom = 10;
    // With the instance-colour switch: the object's three colours from here
    // (the instance colour first).
    static constexpr uint32_t InstanceColorRegister = 60;

    Z3D_BasicOpaqueMaterial() = default;

    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    void BuildPasses() override;
    void ApplyObjectFlags(uint32_t objectFlags) override;
    uint32_t GetProvidedFlags() const override { return blocks.ProvidedFlags(); }
    uint32_t GetExcludedFlags() const override { return 8; }
    void RegisterTextures() override { blocks.RegisterTextures(); }
    void GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const override;
    void GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const override { blocks.Diffuse(info); }
    void GetTextureStages(uint8_t stages[6]) const override { blocks.TextureStages(stages); }
    void InvalidatePasses() override;
    void Update() override { blocks.ResetModifiers(); }
    void CollectResources(GrowArray& resources) const override { blocks.CollectTextures(resources); }
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    float GetFloatParam(uint32_t id) const override { return blocks.GetFloat(id); }
    // The setters reach only the blocks, so the atlas, instance-colour and vertex-modulator fields
    // below cannot be changed by parameter id.
    int SetFloatParam(uint32_t id, float value) override { return blocks.SetFloat(id, value); }
    int SetFloat2Param(uint32_t id, float a, float b) override { return blocks.SetFloat2(id, a, b); }
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override {
        return blocks.SetFloat4(id, a, b, c, d);
    }
    int SetIntParam(uint32_t id, int value) override { return blocks.SetInt(id, value); }
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    uint32_t reserved = 0;
    // Destroy gives up the textures in here only when it is called with releaseTextures.
    Z3D_OpaqueBlocks blocks;
    Z3D_Texture* stage9 = nullptr;  // never set by this class
    // Puts USE_COLOR2_MOD into both the vertex and the pixel defines.
    uint32_t useVertexPropertyModulator = 0;
    // Switches on USE_ATLAS and the upload of the two reciprocal sizes.
    uint32_t useAtlasTexture = 0;
    // Divisors, so they must be at least 1. Load raises a stored 0 or -3 to 1; code that writes
    // them directly has to keep to the same rule.
    int32_t atlasChannelUV1Size = 1, atlasChannelUV2Size = 1;
    // Also makes BuildPasses reserve room for the object colours record, so a change takes effect
    // only when the pass is built again.
    uint32_t useInstanceColor = 0;

protected:
    void CopyParameters(const Z3D_Material& same) override;
    // The fixed layout of the first stored version.
    void ReadFixedLayout(Z3D_BlockReader& r);
};

// Stays out of drawing by answering zero passes and a false Prepare, while its parameters are
// loaded, copied and released like those of a drawn material.
class Z3D_BackLightOpaqueMaterial : public Z3D_Material {
public:
    Z3D_BackLightOpaqueMaterial() = default;

    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    uint32_t GetPassCount() const override { return 0; }
    // Returns 0 without writing to the output arrays, so the caller must not read them.
    uint32_t GetPasses(Z3D_PassPacket**, uint32_t*, uint32_t) override { return 0; }
    bool Prepare(const Z3D_Visual*) override { return false; }
    uint32_t GetProvidedFlags() const override { return blocks.ProvidedFlags(); }
    uint32_t GetExcludedFlags() const override { return 8; }
    void RegisterTextures() override { blocks.RegisterTextures(); }
    // The caller's uv scale stays.
    void GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const override { blocks.AlphaTest(info); }
    void GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const override { blocks.Diffuse(info); }
    void InvalidatePasses() override;
    void Update() override { blocks.ResetModifiers(); }
    void CollectResources(GrowArray& resources) const override { blocks.CollectTextures(resources); }
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    // Of the parameter setters only this one is forwarded to the blocks; the others keep the base
    // class's behaviour.
    int SetFloatParam(uint32_t id, float value) override { return blocks.SetFloat(id, value); }
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    uint32_t reserved = 0;
    Z3D_OpaqueBlocks blocks;
    void* reservedPointer = nullptr;
    // Stored behind the block data from version 2 on. They have no define or constant here, as
    // this class builds no pass.
    float backOcclusionContrast = 0.5f, backOcclusionHardness = 5.0f, backLightIntensity = 1.0f;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

// The classes' templates (made before main).
Z3D_MaterialTemplate& Z3D_BasicOpaqueTemplate();
Z3D_MaterialTemplate& Z3D_BackLightOpaqueTemplate();
