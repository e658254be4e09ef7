#pragma once
// Global zones (engine type 36, ".gzn"): each frame a zone publishes one
// shape (sphere, capsule, quad or box) placed at its owner into the
// renderer's global zone table, 32 slots of 32 entries that effects select
// from; scripts add entries of their own. A zone's strength may drift
// between two bounds.

#include <cstdint>

#include "core/math/Vector3.h"
#include "render/device/GlobalZones.h"
#include "world/Mdf.h"

class StreamReader;
namespace loa {
struct LoadRequest;
}

constexpr uint16_t GZ_TypeKey = 36;
constexpr uint32_t GZ_StrengthDrifts = 0x1;

// The renderer's table (render/device/GlobalZones.h).
Z3D_GlobalZoneTable& GZ_Table();
// The next free entry of the slot (its count grown), or null when the slot
// number is 32 or more or the slot is full.
Z3D_GlobalZone* GZ_AddEntry(uint32_t slot);

class GZ : public MDF {
public:
    GZ() { typeKey = GZ_TypeKey; }
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void RegisterScriptLibrary() override;
    void Update() override { Publish(); }
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;

    void Publish();

    uint32_t kind = GZ_Sphere;
    float value1 = 1.0f, value2 = 2.0f;
    uint32_t mask = 0xFFFFFFFF;
    uint32_t slot = 0;
    mth::Vector3 rect[4]{};  // quad: its points; box: rect[0] its extents
    uint32_t strengthFlags = 0, strengthParam = 0;
    float strength = 0.0f;
    float strengthMin = -0.1f, strengthMax = 0.1f;
    float periodMin = 0.5f, periodMax = 1.0f;
    float timer = 0.0f, smoothing = 1.0f, target = 0.0f;
    mth::Vector3 offset{};
};

// The ".gzn" fields after the common header; false (logged) on a short read.
bool GZ_ReadBody(GZ& z, StreamReader& reader, uint16_t version, uint32_t key);
void* GZ_LoadModifier(loa::LoadRequest* request);
void GZ_RegisterLibrary();
MDF* GZ_CreatePrototype();
void GZ_InstallEngineType();
