#pragma once

// The Graphic BV engine type: a visual that only carries a bounding volume
// in its owner's local space, so that scripts can ask whether that volume
// is seen and where it lies.

#include <cstdint>

#include "render/materials/Visual.h"
#include "world/Mdf.h"

constexpr uint16_t GBV_TypeKey = 53;

class GraphicBVMdf : public MDF {
public:
    GraphicBVMdf() { typeKey = GBV_TypeKey; }
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    uint32_t GetRequirements() override { return MDF_NeedBoundsRefresh; }
    void Refresh(int32_t flags) override;
    Z3D_Visual* GetVisual() override { return &visual; }
    BoundingVolume* GetBoundingVolume() override { return visual.boundingVolume; }
    // The volume's own box, in the owner's space; always filled.
    bool GetLocalBoundingVolume(BoundingBoxData* destination) override;

    float timeThreshold = 0.1f;
    Z3D_Visual visual;
};

// A new volume of the same type and values, one reference (the caller's);
// null when its pool gives no block.
BoundingVolume* GBV_CloneVolume(const BoundingVolume* volume);
MDF* GBV_CreatePrototype();
