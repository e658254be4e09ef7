#pragma once

// Gizmos. A local gizmo (type key 31) lets listed world objects act as the
// bones of its owner's skin: every frame it writes their placement,
// relative to a reference object, into a bone palette that it hands to the
// owner's components after it. A global gizmo (type key 28) only carries a
// number.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/LiveRecord.h"
#include "world/Mdf.h"

struct OBJ;
class Z3D_BonePalette;

constexpr uint16_t LG_TypeKey = 31;
constexpr uint16_t GG_TypeKey = 28;
constexpr uint32_t LG_OldLayoutMarker = 0xC0DE6660;
constexpr uint32_t LG_Resolved = 0x40000000;

struct LG_Entry {
    uint32_t key = 0;       // object key until resolved
    OBJ* object = nullptr;  // after resolution
    uint32_t slot = 0;      // 0..255 address the palette
};

struct LG_GizmoList : LiveRecord<LG_GizmoList> {
    uint16_t flags = 0;  // bit 0: entries resolved; bit 1: freshly read
    uint16_t secondWord = 0;
    std::vector<LG_Entry> entries;
    uint32_t shared = 0;  // 1: loaded by key and counted by the loader service
};
constexpr uint16_t LG_ListResolved = 0x1;
constexpr uint16_t LG_ListFresh = 0x2;

class LG_LocalGizmo : public MDF {
public:
    LG_LocalGizmo();
    void Unregister(bool deleteSelf) override;
    uint32_t GetRequirements() override { return MDF_NeedRenderList; }
    void PostUpdate() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    uint32_t resolveFlags = 0;
    LG_GizmoList* list = nullptr;
    uint32_t referenceKey = 0;
    OBJ* reference = nullptr;  // null: the owner
    Z3D_BonePalette* palette = nullptr;
};

class GG_GlobalGizmo : public MDF {
public:
    GG_GlobalGizmo() { typeKey = GG_TypeKey; }
    void Unregister(bool deleteSelf) override;
    uint32_t GetRequirements() override { return MDF_NeedRenderList; }
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;

    int32_t number = -1;
};

MDF* LG_CreatePrototype();
MDF* GG_CreatePrototype();
void* LG_Read(loa::LoadRequest* request);
void* LG_ReadGizmoList(loa::LoadRequest* request);
void* GG_Read(loa::LoadRequest* request);
void LG_FreeList(LG_GizmoList* list);
