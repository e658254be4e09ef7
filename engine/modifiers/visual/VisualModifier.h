#pragma once
// The visual component (engine type 3): one geometric object of the
// renderer drawing a geometry resource with a material list for its owner,
// kept in step with the owner (matrix, mode, filing with the visibility
// manager) like any visual. Loaded from the ".vii" resource.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "render/visuals/GeometricObject.h"
#include "world/Mdf.h"

class StreamReader;

constexpr uint16_t VIS_TypeKey = 3;

// A per-instance extension read with the visual: its kind (0, 1 or 2) and
// its settings, carried for the renderer (kind 0 has five, the others two).
struct VIS_InstanceExtension {
    uint32_t kind = 0;
    uint32_t settings[5] = {};
    uint32_t SettingCount() const { return kind == 0 ? 5u : 2u; }
};
// An extension of a known kind with its defaults before loading; false for
// a kind no extension has.
bool VIS_MakeInstanceExtension(uint32_t kind, VIS_InstanceExtension& out);

class Z3D_geometric;
class Z3D_GeometryModifier;

class VIS_VisualModifier : public MDF {
public:
    VIS_VisualModifier() { typeKey = VIS_TypeKey; }
    ~VIS_VisualModifier() override;
    void Unregister(bool deleteSelf) override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    uint32_t GetRequirements() override { return MDF_NeedBoundsRefresh; }
    // A visual passes every custom-bits test of a type filter.
    bool MatchesFilter(uint32_t a, uint32_t b, uint32_t c) override {
        (void)a, (void)b, (void)c;
        return true;
    }
    void Refresh(int32_t flags) override;
    BoundingVolume* GetBoundingVolume() override { return instance.boundingVolume; }
    Z3D_Visual* GetVisual() override { return &instance; }
    // The owner's skeleton hands its pose over: a skinned geometry is
    // deformed by it (none: drawn in its bind pose).
    void SetSkinPalette(Z3D_BonePalette* palette) override { instance.skinPalette = palette; }
    void RegisterScriptLibrary() override;
    // Queued: on the render side the word becomes (word & ~mask) | value.
    void SetViewportVisibility(uint32_t value, uint32_t mask) override { Z3D_QueueVisualFlags(&instance, value, mask); }
    // The geometry and list arrived: bounds and flags from them.
    void OnWorldInit() override;
    // The resource's volume placed by the owner's current transform: a
    // geometry's own, a level set's first level's.
    bool GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) override;
    // The same volume's box in the geometry's own space, never moved by the
    // owner; false without a geometry or a first level.
    bool GetLocalBoundingVolume(BoundingBoxData* destination) override;
    // The geometry's modifiers forget this instance, the effective list's
    // materials are updated and the packets rebuilt.
    void Reinit() override;
    // Ids with 1 in the top byte go to the current geometry's first
    // modifier (low 16 bits, with the render instance); others are ignored.
    // Written directly, as the scripts' morph settings are.
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;
    // The current geometry's points: their box in its own space and placed
    // by the owner, each widened by 0.001; false without points.
    bool GetCollisionBounds(mth::Vector3* localMin, mth::Vector3* localMax, mth::Vector3* worldMin,
                            mth::Vector3* worldMax) override;
    // The ray against the current geometry placed by the owner, only while
    // owner and visual render: a nearer hit than the record's length writes
    // point, normal, element and triangle, the effective material list and
    // the element's material as the material id.
    bool RayCast(const mth::Vector3& start, const mth::Vector3& direction, RAY_Hit* hit,
                 ENG_ObjectFilter* filter) override;
    // A geometry's own volume, a level set's first level's; none else.
    const BoundingVolume* LocalVolume() const;
    // The geometry drawn for a level of detail (-1: the current one; 0-5 a
    // level set's levels, a single geometry being its own); none when the
    // resource is not a plain geometry there.
    Z3D_geometric* GeometryAt(int32_t level) const;
    // Where an id with 1 in its top byte goes: the current geometry's first
    // modifier; none for other ids.
    Z3D_GeometryModifier* FirstGeometryModifier(uint32_t param) const;
    // Drawable with a geometry and a list (its own or the geometry's).
    bool Drawable() const { return instance.resource && instance.GetMaterialList(); }

    Z3D_GeometricObject instance;
    uint8_t storedByte = 0;
    std::vector<VIS_InstanceExtension> extensions;
    // The kind-2 extension's index, the instance's special one (-1: none).
    int32_t specialExtension = -1;
};

MDF* VIS_CreatePrototype();
// The stored fields after the common header, by the component's version;
// false when the stream ends early or holds what this build cannot read.
bool VIS_ReadBody(VIS_VisualModifier& c, StreamReader& reader, uint32_t key);
void* VIS_Read(loa::LoadRequest* request);
// The VIS_ script functions (the type's RegisterScriptLibrary).
void VIS_RegisterLibrary();
// Makes type 3 build visual components.
void VIS_InstallEngineType();
// A loaded geometric object made ready for its first frame: its geometry
// prepared and its volume taken, its materials' textures registered, its
// flags and bounds brought up to date.
void VIS_PrepareObject(Z3D_GeometricObject& object);
