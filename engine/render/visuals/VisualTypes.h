#pragma once

// The visual types beside the geometry, as far as the registry and the
// renderer's routing know them: their kinds, constant answers and the
// forwarding of the mesh list and the level-of-detail set. Each type's own
// drawing comes with its type.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"
#include "render/visuals/OceanRenderer.h"
#include "render/visuals/VisualResource.h"

class Z3D_GeometricObject;

class BoundingVolume;
class OOBox;
// A new box (one reference, the caller's) of the volume's extent; null
// without a volume or when the memory cannot be had.
OOBox* Z3D_CopyVolumeBox(const BoundingVolume* volume);

// Union of the flags of every multi-material in the list; the default word
// without a list or without entries.
uint32_t Z3D_ListRequirements(const Z3D_MaterialList* list);

// Types whose resources are shared: the loader's last reference frees them.
class Z3D_SharedVisualResource : public Z3D_VisualResource {
public:
    void Release() override {
        if (!DropLoaderReference()) return;
        ReleaseOwnData();
        ReleaseBase();
    }

protected:
    virtual void ReleaseOwnData() {}
};

class Z3D_ShaftVisual final : public Z3D_VisualResource {
public:
    static const Z3D_VisualClass* Record();
    Z3D_ShaftVisual() { kind = KindShaft; }
    const Z3D_VisualClass* GetClass() const override { return Record(); }
    void UpdateVertexFormat() override { vertexFormat = 0; }
    uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 8; }
    virtual uint32_t GetTypeCode() const { return 0; }
    // The frame's light shafts laid over the scene (render/visuals/LightShafts.cpp).
    void Render(Z3D_RenderContext* context) override;
};

// Z3D_TRG: render/visuals/TrailVisual.h.

// Z3D_PARticule: render/visuals/ParticleVisual.h.

// Z3D_MeshList: render/visuals/MeshListVisual.h.

// What a level-of-detail choice reads of the view and the renderer.
struct Z3D_LodView {
    mth::Vector3 cameraPosition;
    float factor = 1.0f;   // the camera's level-of-detail factor
    bool oneCoarser = false;  // the renderer's quality flag 8
    uint8_t bias = 0;         // the renderer's level bias
};

// Up to six levels, each a resource of its own held by the set.
class Z3D_lod final : public Z3D_SharedVisualResource {
public:
    static constexpr uint32_t MaxLevels = 6;
    static constexpr uint32_t ForceFinest = 0x100000;  // render flag of the object
    static const Z3D_VisualClass* Record();
    Z3D_lod() { kind = KindLod; }
    const Z3D_VisualClass* GetClass() const override { return Record(); }
    Z3D_VisualResource* GetLevel(uint32_t i) override { return i < MaxLevels ? levels[i] : nullptr; }
    Z3D_VisualResource* GetLevelForObject(const Z3D_Visual*) override { return Current(); }
    // The current level's format; 1 without one or when it has none.
    void UpdateVertexFormat() override;
    // Level 0 current, every level prepared for the object, the set's volume
    // the first existing level's.
    void Prepare(Z3D_Visual* visual) override;
    void Forget(const Z3D_Visual* visual) override;
    // Every level refreshed; the set takes level 0's volume (none without
    // it) and material list.
    void Refresh() override;
    uint32_t MarkUsedMaterials(Z3D_MaterialList* list) override;
    void UpdateLayout() override;
    // The level the object's distance selects (stored as the current one),
    // then the coarser level the bias points to (below level 5) becomes the
    // object's drawn resource; its packets go stale when that changed.
    void SelectLevel(const Z3D_LodView& view, Z3D_GeometricObject& object);
    // A set without its selected level answers as a resource without
    // materials instead of reading through null.
    uint32_t GetRequirements(const Z3D_MaterialList* list) const override;
    uint32_t GetRequirementsForObject(const Z3D_MaterialList* list, const Z3D_Visual* visual) const override;
    uint32_t GetElementCount() const override;
    void* GetElement(uint32_t i) override;

    Z3D_VisualResource* Current() const { return selected < MaxLevels ? levels[selected] : nullptr; }

    Z3D_VisualResource* levels[MaxLevels] = {};
    float switchDistances[MaxLevels] = {};
    uint32_t selected = 0;

protected:
    void ReleaseOwnData() override;
};

class Z3D_SpriteSet;

// Sets of sprites drawn through an embedded geometric object that shows
// the list itself.
class Z3D_SpriteList final : public Z3D_SharedVisualResource, public Z3D_AlignedAllocation {
public:
    static constexpr uint32_t EmbeddedRenderFlags = 0x14E4271;
    static const Z3D_VisualClass* Record();
    Z3D_SpriteList();
    ~Z3D_SpriteList() override;
    const Z3D_VisualClass* GetClass() const override { return Record(); }
    void UpdateVertexFormat() override { vertexFormat = 0; }
    // Each set draws in order.
    void Render(Z3D_RenderContext* context) override;
    uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 8; }
    // The list owns the set from here on.
    void AddSet(Z3D_SpriteSet* set);

    Z3D_GeometricObject* embedded = nullptr;
    std::vector<Z3D_SpriteSet*> sets;

protected:
    // Every set released and deleted, the volume and the embedded object's
    // material list and volume given back.
    void ReleaseOwnData() override;
};

// Owns the ocean renderer and draws its frame.
class Z3D_Ocean final : public Z3D_SharedVisualResource {
public:
    static const Z3D_VisualClass* Record();
    const Z3D_VisualClass* GetClass() const override { return Record(); }
    void UpdateVertexFormat() override { vertexFormat = 1; }
    void Render(Z3D_RenderContext* context) override { ocean.Frame(context); }

    Z3D_OceanRenderer ocean;
    uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 8; }
    virtual uint32_t GetTypeCode() const { return 14; }
};

// Z3D_EFFects: render/visuals/EffectVisual.h.

// Destroyed at its release: the terrain is not shared.
class Z3D_Tolm_Terrain final : public Z3D_VisualResource {
public:
    static const Z3D_VisualClass* Record();
    const Z3D_VisualClass* GetClass() const override { return Record(); }
    void UpdateVertexFormat() override { vertexFormat = 0; }
    uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 0xA00006A; }
};
