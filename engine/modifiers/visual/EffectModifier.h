#pragma once
// The effect modifier (engine type 18, ".gfx"): one effect visual of a
// kind (lightning built here) drawn for its owner, stepped on the main
// thread each frame.

#include <cstdint>

#include "bigfile/Loader.h"
#include "world/Mdf.h"

class StreamReader;
class Z3D_EFFects;

constexpr uint16_t EFF_TypeKey = 18;

class EFF_EffectModifier : public MDF {
public:
    EFF_EffectModifier();
    ~EFF_EffectModifier() override;
    void Unregister(bool deleteSelf) override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList | MDF_NeedBoundsRefresh; }
    void Refresh(int32_t flags) override;
    Z3D_Visual* GetVisual() override;
    BoundingVolume* GetBoundingVolume() override;
    void OnWorldInit() override;
    void Update() override;

    Z3D_EFFects* visual = nullptr;
    uint16_t materialIndex = 0;
};

MDF* EFF_CreatePrototype();
void* EFF_LoadModifier(loa::LoadRequest* request);
// The body after the common header; false, logged with the key, when it
// ends early or names a kind this build does not read.
bool EFF_ReadBody(EFF_EffectModifier& m, StreamReader& reader, uint32_t version, uint32_t key);
void EFF_InstallEngineType();
