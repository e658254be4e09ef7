#pragma once
// The light component (engine type 9): one renderer light attached to a
// world object, loaded from the ".lig" resource after the common header
// and filed with the visibility manager under its object's sectors like
// any visual.

#include <cstdint>

#include "bigfile/Loader.h"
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

    Z3D_Light light;
};

MDF* LIG_CreatePrototype();
void* LIG_Read(loa::LoadRequest* request);
// Makes type 9 build light components.
void LIG_InstallEngineType();
