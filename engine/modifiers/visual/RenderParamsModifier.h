#pragma once
// The render-parameters component (engine type 40): one lighting preset
// that the kernel's blender mixes into what the renderer draws with, offered
// every frame while the component applies.

#include <cstdint>

#include "bigfile/Loader.h"
#include "world/Mdf.h"

class Z3D_LightingPreset;

constexpr uint16_t RDP_TypeKey = 40;
// The priority a preset made here starts with: above the blender's defaults.
constexpr uint8_t RDP_FreshPriority = 16;
// Flag of the stored flags word: keep the loaded values for Reinit.
constexpr uint32_t RDP_KeepInitial = 0x10000;

class RDP_RenderParams : public MDF {
public:
    RDP_RenderParams() { typeKey = RDP_TypeKey; }
    ~RDP_RenderParams() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void RegisterScriptLibrary() override;
    // Hands the preset to the blender for this frame.
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;

    void SetInt(uint32_t param, int32_t value) override;
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;
    int32_t GetInt(uint32_t param) override;
    float GetFloat(uint32_t param) override;
    const mth::Vector3* GetVector(uint32_t param) override;

    // Makes the preset when there is none: the defaults, priority 16.
    Z3D_LightingPreset* EnsurePreset();

    Z3D_LightingPreset* preset = nullptr;
    Z3D_LightingPreset* initial = nullptr;
};

MDF* RDP_CreatePrototype();
void* RDP_Read(loa::LoadRequest* request);
void RDP_RegisterLibrary();
void RDP_InstallEngineType();
