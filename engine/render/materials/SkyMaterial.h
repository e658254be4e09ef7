#pragma once

// The sky dome's material: a vertical gradient, the sun's disc and halo,
// a horizon colour and up to four scrolling layers, drawn in one pass from
// the sky block, its own or the current lighting preset's.

#include <cstdint>

#include "render/scene/LightingPreset.h"
#include "render/materials/Material.h"

class Z3D_SkyMaterial final : public Z3D_Material {
public:
    static constexpr uint32_t Layers = Z3D_SkyParams::kLayers;
    enum Define : uint32_t { SkySun, Halo, ColorBack, Layer0 };

    Z3D_SkyMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    bool Prepare(const Z3D_Visual* visual) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return 0x20000; }
    uint32_t GetExcludedFlags() const override { return 8; }
    void RegisterTextures() override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // The current preset's block while it asks for it, else the own one.
    const Z3D_SkyParams& ChosenBlock() const;

    Z3D_SkyParams params;
    float ones[4] = {1, 1, 1, 1};  // not stored, not drawn
    uint32_t layerEnables[Layers] = {1, 1, 1, 1};
    Z3D_Texture* layerTextures[Layers] = {};

protected:
    void CopyParameters(const Z3D_Material& same) override;

private:
    // The sky's constants with the deferred renderer's sun.
    void Constants(float out[16][4]) const;
};

Z3D_MaterialTemplate& Z3D_SkyTemplate();
