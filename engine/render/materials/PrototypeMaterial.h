/*
 * Declares a material whose five texture slots and feature strengths are compiled into a single
 * pass. Setters and Load write the plain fields, and BuildPasses reads them to choose defines and
 * constants. The diffuse slot also answers the alpha test and parameter queries, so its fields
 * have more readers than those of the other slots.
 */
#pragma once

// A material for trying shading features: five texture slots (diffuse,
// light mask, bump, material light map, a spare) and rim, environment,
// specular and subsurface-scattering switches, drawn in one pass.

#include <cstdint>

#include "render/materials/Material.h"

class Z3D_PrototypeMaterial final : public Z3D_Material {
public:
    // Indexes into slots. Neither the stored order nor the texture stages follow it: the bump slot
    // is index 2 but is bound at stage 1.
    enum Slot : uint32_t { DiffuseSlot, LightMaskSlot, BumpSlot, LightMapSlot, SpareSlot, SlotCount };
    // Each value is the index of its name in kDefines, so both lists must change together.
    enum Define : uint32_t {
        Color2Mod, NormalRA, Mask, LightMaskTexture, BumpTexture, Uv2, RimLighting, RimMulByTexture,
        EnvironmentLighting, SpecularLighting, ModulateEnvWithSpecMask, ModulateSpecWithDiffuseTex,
        SubsurfaceScattering, SubsurfaceScatteringMasked, MaterialLightMap, AoInLightMaskAlpha, DefineCount
    };
    // Bits of options, combined freely; 4 has no name here.
    enum Option : uint32_t { RimByTexture = 1, MaskedScattering = 2, AoInAlpha = 8, EnvBySpecMask = 0x10,
                             SpecByDiffuse = 0x20 };
    struct TextureSlot {
        uint32_t enabled = 0;
        Z3D_Texture* texture = nullptr;
        float colour[4] = {1, 1, 1, 1};
        float mul = 1.0f;
        // For the diffuse slot this switches the alpha test; for the light map slot it selects the
        // second coordinate set.
        uint32_t useAlphaMask = 0;
        float alphaThreshold = 0.5f;
        uint32_t kind = 0;
    };

    Z3D_PrototypeMaterial();
    void Destroy(bool releaseTextures) override;
    void BuildPasses() override;
    // Bit 0 is added when the diffuse alpha mask is on, whether or not its texture is present.
    uint32_t GetProvidedFlags() const override { return slots[DiffuseSlot].useAlphaMask ? 0x8000061u : 0x8000060u; }
    uint32_t GetExcludedFlags() const override { return 8; }
    void RegisterTextures() override;
    void GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const override;
    void GetDiffuseTexture(Z3D_DiffuseTextureInfo& info) const override;
    void GetTextureStages(uint8_t stages[6]) const override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    float GetFloatParam(uint32_t id) const override;
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    int SetIntParam(uint32_t id, int value) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    uint32_t value = 0;
    TextureSlot slots[SlotCount];
    float specularPower = 12.0f;  // 0-100
    float specularIntensity = 0.0f;
    float afterSpecularPower = 12.0f;
    float rimIntensity = 0.0f;
    float rimColour[4] = {1, 1, 1, 1};
    float beforeEnvironment = 0.0f;
    float environmentIntensity = 0.0f;
    float scattering = 0.0f;
    uint32_t options = 0;

protected:
    void CopyParameters(const Z3D_Material& same) override;
    bool SlotLoaded(uint32_t i) const;
};

Z3D_MaterialTemplate& Z3D_PrototypeTemplate();
