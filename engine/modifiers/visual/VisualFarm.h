#pragma once

// The visual farm engine type: many placed instances of a few template
// visuals on one world object. Copy mode gives each live instance a drawn
// copy of its own; mesh-list mode keeps, per visual, the live instances in
// consecutive slots (a removal swaps the last slot in).

#include <cstdint>
#include <memory>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Transform.h"
#include "world/Mdf.h"

class StreamReader;
class Z3D_GeometricObject;
class Z3D_MeshList;

constexpr uint16_t VIF_TypeKey = 42;

// The bookkeeping of one instance record; its transform and its drawn copy
// are kept apart, at the same index of VIF_Visual::matrices and ::copies.
struct VIF_Instance {
    static constexpr uint32_t Free = 0x1, Added = 0x2;
    uint32_t state = 0;
    int32_t slot = -1;
    // In the record whose index is mesh-list slot s: the instance in slot s.
    int32_t slotOwner = -1;
};

struct VIF_Visual {
    VIF_Visual();
    ~VIF_Visual();
    VIF_Visual(VIF_Visual&&) noexcept;
    VIF_Visual& operator=(VIF_Visual&&) noexcept;
    std::unique_ptr<Z3D_GeometricObject> templ;
    uint32_t extra = 0;
    // The records, their transforms and their copies (copy mode: the
    // instance's own drawn object, or null), index for index. Apart,
    // because the swaps of slots and the search for a free record touch
    // every record's bookkeeping and nothing else: a frame's changes then
    // stay within a few 12-byte records.
    std::vector<VIF_Instance> instances;
    std::vector<mth::Transform> matrices;
    std::vector<Z3D_GeometricObject*> copies;
    // The arrays to n records; new ones are live with a zero transform and
    // no copy.
    void ResizeRecords(size_t n);
    // The mesh list's used slots and their capacity (mesh-list mode).
    uint32_t used = 0, capacity = 0;
    // No record below this one is free: additions look from here on.
    uint32_t firstFree = 0;
    // Mesh-list mode: the slots' matrices, drawn in one batch by the
    // batch object, whose geometry the list is.
    Z3D_MeshList* meshList = nullptr;
    Z3D_GeometricObject* batch = nullptr;
    // The batch object and its list, when there are.
    void ReleaseBatch();

private:
    void Release();
};

class VIF_Farm : public MDF {
public:
    static constexpr uint32_t FlagMeshList = 0x10000, FlagRebuild = 0x1000000, FlagMoveCopies = 0x2000000;
    static constexpr uint32_t GrowStep = 100;

    VIF_Farm() { typeKey = VIF_TypeKey; }
    void Unregister(bool deleteSelf) override;
    uint32_t GetRequirements() override { return MDF_NeedRenderList | MDF_NeedBoundsRefresh; }
    MDF* NewInstance(void* owner, MDF* existing) override;
    // The entries' templates copied (one more reference to each geometry
    // and material list), their instances' states and transforms; copies
    // and slots are made anew.
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void RegisterScriptLibrary() override;
    void Reinit() override;
    ~VIF_Farm() override;
    // The owner's apply: copies made, placed and filed as flagged.
    void PostUpdate() override;
    void Refresh(int32_t flags) override;
    void OnWorldInit() override;
    // Copy mode: each live instance with a geometry gets its drawn copy,
    // placed at its transform under the owner and filed under the owner's
    // sectors; free records lose theirs. Mesh-list mode: the copies go and
    // each visual's live instances fill its mesh list's slots in record
    // order.
    void Rebuild();
    // The list of `capacity` slots, none used, and the object drawing it at
    // the owner with an infinite volume (nothing when the visual has one).
    void BuildMeshList(VIF_Visual& v, uint32_t capacity);
    // After a rebuild: each template holds the renderer's vertex format for
    // its geometry's format word (none without a geometry, or without a
    // renderer to give it), and hands it to its batch object or copies.
    void ResolveRenderFormat();
    // After a rebuild: each template's kind word worked out again from its
    // geometry, material list and attachments, and handed to its copies.
    void RefreshGeometryFlags();
    void RebuildMeshList(VIF_Visual& v);

    bool MeshListMode() const { return (flags & FlagMeshList) != 0; }
    VIF_Instance* GetInstance(uint32_t visual, uint32_t instance);
    // The record's transform, or null for a bad index.
    mth::Transform* GetMatrix(uint32_t visual, uint32_t instance);
    // The record used, or -1 for a bad visual or position (-1: the first
    // free record, else a new one).
    int32_t AddInstance(uint32_t visual, int32_t position, const mth::Transform& t, bool addedAtRunTime);
    // A free record or a bad index is left alone.
    void DeleteInstance(uint32_t visual, uint32_t instance);
    // -1: every visual.
    void ClearVisual(int32_t visual);
    // Run-time instances go; the slots are given again in record order and,
    // in copy mode, trailing free records are trimmed.
    void ResetInstances();
    // Whether every live instance holds a distinct slot below the used
    // count and the slot owners name them back.
    bool SlotsConsistent(uint32_t visual) const;
    // A changed transform reaches the instance's drawn copy or its slot.
    void InstanceMoved(uint32_t visual, uint32_t instance);
    // Entries: n of them (new ones with an empty template), then Reinit.
    void ResizeVisuals(uint32_t n);
    // 1 when the entry was removed (the last one moves into its place).
    int32_t RemoveVisual(uint32_t visual);
    // The entry whose template has the object's geometry and material
    // list, or -1.
    int32_t SearchVisual(const Z3D_GeometricObject& object) const;
    // A new entry over the object's geometry and material list; its index.
    int32_t AddVisual(const Z3D_GeometricObject& object);

    std::vector<VIF_Visual> visuals;

private:
    // ResolveRenderFormat, RefreshGeometryFlags and Refresh after their rebuild.
    void HandOutRenderFormat();
    void HandOutGeometryFlags();
    void SyncDrawn(int32_t flags);
    void AppendToMeshList(VIF_Visual& v, int32_t instance);
    void PlaceCopy(Z3D_GeometricObject* copy, const mth::Transform& t);
    void PlaceBatch(VIF_Visual& v);
    bool Filed();
    void DestroyCopies();
};

MDF* VIF_CreatePrototype();
// The farm's payload after the common header of data version `version`;
// false when a record ends early or a count claims more than the data.
bool VIF_ReadBody(VIF_Farm& m, StreamReader& reader, uint32_t version, uint32_t key);
void* VIF_Read(loa::LoadRequest* request);
void VIF_InstallEngineType();
// The VIF_ script functions (ids (index << 16) | 42).
void VIF_RegisterLibrary();
