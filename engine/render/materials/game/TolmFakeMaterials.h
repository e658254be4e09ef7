#pragma once

// Small game materials: four fake surfaces (soft ground, lava, water,
// ground) drawn on ordinary meshes with one animated texture, the sphere
// impostor of lava or water spheres refracting what lies behind, and the
// map border mask, which only holds a texture and four values.

#include <cstdint>

#include "render/materials/Material.h"

class Z3D_TolmFakeSurfaceMaterial final : public Z3D_Material {
public:
    enum Kind : uint32_t { Softground, Lava, Water, Ground, MapBorder, KindCount };

    explicit Z3D_TolmFakeSurfaceMaterial(Kind k) : kind(k) { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    uint32_t GetPassCount() const override { return kind == MapBorder ? 0 : Z3D_Material::GetPassCount(); }
    uint32_t GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) override;
    bool Prepare(const Z3D_Visual* visual) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override;
    uint32_t GetExcludedFlags() const override;
    void RegisterTextures() override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // c0 and c1 at the time.
    void TimeConstants(float c[2][4]) const;

    const Kind kind;
    uint32_t option;  // stored by the map border mask only
    Z3D_Texture* texture = nullptr;
    uint32_t word;
    float values[4];
    float extra;
    float speed;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

class Z3D_TolmSphereImpostorMaterial final : public Z3D_Material {
public:
    enum Define : uint32_t { LavaDefine, WaterDefine, WaterDepthTransparency };

    Z3D_TolmSphereImpostorMaterial() { SetDefaults(); }
    void SetDefaults() override;
    bool Prepare(const Z3D_Visual* visual) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return 8; }
    uint32_t GetExcludedFlags() const override { return 0x22; }
    void RegisterTextures() override {}
    void CollectResources(GrowArray&) const override {}
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // The mode's texture of the world viewer (none for other modes).
    Z3D_Texture* ModeTexture() const;

    uint32_t word, mode;

protected:
    void CopyParameters(const Z3D_Material& same) override;
};

Z3D_MaterialTemplate& Z3D_TolmFakeTemplate(Z3D_TolmFakeSurfaceMaterial::Kind kind);
Z3D_MaterialTemplate& Z3D_TolmSphereImpostorTemplate();
