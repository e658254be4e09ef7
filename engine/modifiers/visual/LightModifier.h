#pragma once
// The light component (engine type 9): one renderer light attached to a
// world object, loaded from the ".lig" resource after the common header
// and filed with the visibility manager under its object's sectors like
// any visual.

#include <cstdint>

#include "bigfile/Loader.h"
#include "render/device/Renderer.h"
#include "render/scene/Light.h"
#include "world/Mdf.h"

constexpr uint16_t LIG_TypeKey = 9;

class LIG_LightModifier : public MDF {
public:
    LIG_LightModifier() { typeKey = LIG_TypeKey; }
    void Unregister(bool deleteSelf) override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    // A light has no per-frame work: only its bounds follow the owner.
    uint32_t GetRequirements() override { return MDF_NeedBoundsRefresh; }
    void Refresh(int32_t flags) override;
    BoundingVolume* GetBoundingVolume() override { return light.boundingVolume; }
    Z3D_Visual* GetVisual() override { return &light; }
    void RegisterScriptLibrary() override;
    // Parameter ids compared on all 32 bits; every set is a queued command,
    // so a get in the same frame still answers the old value.
    void SetInt(uint32_t param, int32_t value) override;
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;
    int32_t GetInt(uint32_t param) override;
    float GetFloat(uint32_t param) override;
    const mth::Vector3* GetVector(uint32_t param) override;

    Z3D_Light light;
    // The light once the frame being drawn is done: the render thread's
    // command lists write it while they run, and the getters read it.
    const Z3D_Light& Settled() const {
        Z3D_WaitFrameEnd();
        return light;
    }

private:
    void UpdateOwnerBounds(uint32_t change);
};

MDF* LIG_CreatePrototype();
void* LIG_LoadModifier(loa::LoadRequest* request);
// The LIG_ script functions (ids (index << 16) | 9).
void LIG_RegisterLibrary();
// Makes type 9 build light components.
void LIG_InstallEngineType();
