#pragma once

// The Graphic BV engine type: a visual that only carries a bounding volume
// in its owner's local space, so that scripts can ask whether that volume
// is seen, how large it is on screen and where it lies.

#include <cstdint>

#include "bigfile/Loader.h"
#include "core/math/Box.h"
#include "render/materials/Visual.h"
#include "world/Mdf.h"

class StreamReader;

constexpr uint16_t GBV_TypeKey = 53;

class GraphicBVMdf : public MDF {
public:
    // The visual is culled like any other (flag 0x1000000): the collector
    // stamps it with the render time whenever it is found visible.
    static constexpr uint32_t VisualFlags = 0x1000000;
    static constexpr float DefaultThreshold = 0.1f;

    GraphicBVMdf() { typeKey = GBV_TypeKey; }
    ~GraphicBVMdf() override;
    void Unregister(bool deleteSelf) override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    uint32_t GetRequirements() override { return MDF_NeedBoundsRefresh; }
    void Refresh(int32_t flags) override;
    Z3D_Visual* GetVisual() override { return &visual; }
    BoundingVolume* GetBoundingVolume() override { return visual.boundingVolume; }
    void RegisterScriptLibrary() override;
    // The volume's own box, in the owner's space; always filled.
    bool GetLocalBoundingVolume(BoundingBoxData* destination) override;
    // The volume's box placed by the owner's transform; none when flag is set.
    bool GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) override;

    // Seconds since the collector last found the volume visible.
    float TimeInvisible() const;
    bool IsVisible() const { return TimeInvisible() <= timeThreshold; }
    // The volume's box data (volume space); an empty box without a volume.
    mth::Box Box() const;
    // Replaces one corner of the box data and sets the volume from it.
    void SetCorner(bool maximum, const mth::Vector3& corner);
    // Whether the world point lies inside the volume placed by the owner.
    bool IsPointInside(const mth::Vector3& world);
    // Takes a volume of one reference (the caller's is kept).
    void SetVolume(BoundingVolume* volume) { visual.SetBoundingVolume(volume); }

    float timeThreshold = DefaultThreshold;
    Z3D_Visual visual{VisualFlags};
};

// A new volume of the same type and values, one reference (the caller's);
// null when its pool gives no block.
BoundingVolume* GBV_CloneVolume(const BoundingVolume* volume);
MDF* GBV_CreatePrototype();
// The body after the common header: threshold, volume kind and the
// volume's stored form; false when it ends early.
bool GBV_ReadBody(GraphicBVMdf& m, StreamReader& reader);
void* GBV_Read(loa::LoadRequest* request);
// The GBV_ script functions (ids (index << 16) | 53).
void GBV_RegisterLibrary();
void GBV_InstallEngineType();
