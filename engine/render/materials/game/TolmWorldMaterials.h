#pragma once

// The game's landscape materials: terrain, water surfaces and vegetation.
// They draw nothing themselves; the world viewer reads their fields every
// frame and feeds its own shaders. Parameter containers with a versioned
// stored form, their textures and the registry duties.

#include <cstdint>

#include "render/materials/Material.h"

// A texture and its switch, four stored floats and one more (28 bytes as
// stored structures go; pointer-sized here).
struct Z3D_TolmTextureSlot {
    Z3D_Texture* texture = nullptr;
    uint32_t enabled = 1;
    float values[4] = {1, 1, 1, 1};
    float extra = 1.0f;
};

// What the three share: their textures are released and registered
// through one walk in the order each gives.
class Z3D_TolmWorldMaterial : public Z3D_Material {
public:
    void Destroy(bool releaseTextures) final;
    void RegisterTextures() final;

protected:
    // Calls `each` on every texture pointer, in the registry's order.
    virtual void ForEachTexture(void (*each)(Z3D_Texture*& texture)) = 0;
};

class Z3D_TolmTerrainMaterial final : public Z3D_TolmWorldMaterial {
public:
    // T0-T8 in the order the registry and the release go through them.
    static constexpr uint8_t RegistryOrder[9] = {6, 1, 2, 3, 4, 5, 0, 7, 8};
    static constexpr uint8_t CollectOrder[9] = {6, 2, 3, 1, 4, 5, 0, 7, 8};

    Z3D_TolmTerrainMaterial() { SetDefaults(); }
    void SetDefaults() override;
    uint32_t GetProvidedFlags() const override { return flags; }
    void Update() override;
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;
    // What the world viewer copies: the first record and block A.
    const float* GetRecordTable() const { return records[0]; }
    const float* GetBlockA() const { return blockA; }

    uint32_t options;
    Z3D_Texture* textures[9] = {};
    uint32_t unused[10];
    uint32_t notStored;
    uint32_t boolean;  // stored from version 11
    float perFrame[4];
    float records[8][4];
    float blockA[4];
    uint32_t word;
    float fiveA[5], fiveB[5];
    float texelStep;  // from version 9
    float scale64;    // from version 10
    float blockB[4];  // from version 12
    float matrix[4][4];  // from version 13
    float rangeD[11];

protected:
    void CopyParameters(const Z3D_Material& same) override;
    void ForEachTexture(void (*each)(Z3D_Texture*& texture)) override;
};

class Z3D_TolmWaterMaterial final : public Z3D_TolmWorldMaterial {
public:
    Z3D_TolmWaterMaterial() { SetDefaults(); }
    void SetDefaults() override;
    uint32_t GetProvidedFlags() const override { return flags; }
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    Z3D_TolmTextureSlot slots[6];
    float e[4];
    // Not set before the first load; zero here.
    float f[4] = {};
    float g[4], h[4];
    float first16, second16;
    float pair11[2], pair9[2], rangeJ[2], rangeK[2], pair15[2];
    uint32_t boolean;

protected:
    void CopyParameters(const Z3D_Material& same) override;
    void ForEachTexture(void (*each)(Z3D_Texture*& texture)) override;
};

class Z3D_TolmVegetalMaterial final : public Z3D_TolmWorldMaterial {
public:
    Z3D_TolmVegetalMaterial() { SetDefaults(); }
    void SetDefaults() override;
    uint32_t GetProvidedFlags() const override { return flags; }
    void CollectResources(GrowArray& resources) const override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    uint32_t options;
    Z3D_TolmTextureSlot slots[9];
    float first[4], second[4], eight[8];
    float last;

protected:
    void CopyParameters(const Z3D_Material& same) override;
    void ForEachTexture(void (*each)(Z3D_Texture*& texture)) override;
};

Z3D_MaterialTemplate& Z3D_TolmTerrainTemplate();
Z3D_MaterialTemplate& Z3D_TolmWaterTemplate();
Z3D_MaterialTemplate& Z3D_TolmVegetalTemplate();
