#pragma once

// The opaque material with up to four animated holes cut into its surface:
// each placed by a matrix and coloured, optionally showing one tile of a
// hole atlas, with an emissive texture and a depth pre-pass that punches
// the holes. Two passes (main and pre-pass), four while holes are active
// (the same again for the holes' inside).

#include <cstdint>

#include "core/math/Matrix4.h"
#include "render/device/UvTransform.h"
#include "render/materials/BasicOpaque.h"

class Z3D_BasicOpaqueHoleMaterial final : public Z3D_BasicOpaqueMaterial {
public:
    static constexpr uint32_t MaxHoles = 4;
    static constexpr uint32_t IdEmissive = 0x1000000;
    // The main effect's defines in the template's order, then the
    // pre-pass effect's.
    enum Define : uint32_t {
        Color2Mod, UvTransform, NormalRA, InstanceColor, ShininessTexture, BumpTexture, Shininess, EmissiveTexture,
        Fresnel, InsideHole, OutsideHole, Hole1, Hole2, Hole3, Hole4, Tiling, DefineCount
    };
    enum PrepassDefine : uint32_t { PreHole1, PreHole2, PreHole3, PreHole4, PreTiling, OutputColorZ, PrepassDefineCount };

    Z3D_BasicOpaqueHoleMaterial();

    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    uint32_t GetPassCount() const override;
    uint32_t GetPasses(Z3D_PassPacket** out, uint32_t* flagMasks, uint32_t capacity) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return 0x18000060u | blocks.diffuse.uv.GetFlags(); }
    void RegisterTextures() override;
    void GetAlphaTestTexture(Z3D_AlphaTestInfo& info) const override { info.texture = nullptr; }
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    int SetFloatParam(uint32_t id, float value) override;
    int SetFloat4Param(uint32_t id, float a, float b, float c, float d) override;
    int GetIntParam(uint32_t id) const override;
    int SetIntParam(uint32_t id, int value) override;
    // 0xb0010: a 4 x 4 matrix of 64 bytes, the next hole's.
    int SetPointerParam(uint32_t id, const void* data, uint32_t size) override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // With tiling on, the matrix that maps the unit square onto the tile;
    // 0 with tiling off.
    int GetTileTransform(mth::Matrix4& m, uint32_t tile) const;
    int GetHoleTransform(mth::Matrix4& m, uint32_t second) const override { return GetTileTransform(m, second); }
    // Tile t's rectangle (u0, u1, v0, v1), t held to the atlas.
    void TileRectangle(uint32_t tile, float out[4]) const;

    uint32_t shininessFromDiffuse = 0;
    uint32_t useEmissive = 0;
    Z3D_Texture* emissive = nullptr;
    float emissiveIntensity = 0.0f;
    Z3D_UVTransform emissiveUv;
    mth::Matrix4 holeMatrices[MaxHoles];
    float holeRecords[MaxHoles][4];  // red, green, blue, kind (0 or 1)
    uint32_t holeTiles[MaxHoles] = {};
    uint32_t holeCount = 0;
    uint32_t holeExtra[3] = {};
    float colourA[4] = {1, 0, 0, 1};
    float colourIntensity = 1.0f;
    float colourB[4] = {1, 0, 0, 1};  // what new holes get
    Z3D_Texture* holeTexture = nullptr;
    uint32_t useHoles = 0, outside = 0;
    uint32_t tiling = 0, tileRows = 4, tileColumns = 4;

protected:
    void CopyParameters(const Z3D_Material& same) override;

private:
    bool HolesActive() const { return useHoles && holeCount > 0; }
    void BuildMain(uint32_t index, bool inside, const Z3D_TransformSlotDesc& need);
    void BuildPrepass(uint32_t index, bool inside, const Z3D_TransformSlotDesc& need);
    void SortHoles();
};

Z3D_MaterialTemplate& Z3D_BasicOpaqueHoleTemplate();
