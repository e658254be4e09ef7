#pragma once

// Common base of every engine type attached to a world object (or to a world)
// as a component. The operations below form the one table shared by all
// engine types; each type overrides what it needs and keeps the defaults for
// the rest. Callers use the named operations, never a table position.

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "core/EngineObject.h"

struct OBJ;
struct World;
class BoundingVolume;
struct BoundingBoxData;
struct RAY_Hit;
struct ENG_ObjectFilter;
class Z3D_Visual;
class Z3D_BonePalette;
namespace mth {
struct Vector3;
struct Matrix4;
}  // namespace mth

// Flag bits of the base; bits not listed belong to the engine types.
enum MDF_Flags : uint32_t {
    MDF_ApplyRequested = 0x1,
    MDF_ApplyActive = 0x2,
    MDF_RenderRequested = 0x4,
    MDF_RenderActive = 0x8,
    MDF_Merged = 0x10,
    MDF_WorldLevel = 0x40,       // owner is a world or holder, not an OBJ
    MDF_NoFilteredMerge = 0x80,
    MDF_RuntimeCreated = 0x100,  // cloned from the prototype by a script
    MDF_KeepOnPartialDeactivation = 0x200,
    MDF_BeyondFarDistance = 0x400,
    MDF_FixedStep = 0x800,
    MDF_OutOfVisibility = 0x1000,
    MDF_RenderListMirror = 0x2000,  // mirror of requirement bit 0x400000
    MDF_ConstructedFlags = 0x200F,
};

// Requirement bits answered by GetRequirements: the kernel object lists the
// owner must join.
enum MDF_Requirements : uint32_t {
    MDF_NeedApplyList = 0x1,
    MDF_NeedBoundsRefresh = 0x2,
    MDF_NeedPerFrameList = 0x2000,
    MDF_NeedRenderList = 0x400000,
    MDF_NeedNotifyList = 0x2000000,
};

// Listener events the kernel sends around a component's Update.
constexpr uint32_t MDF_EventBeforeUpdate = 0x1FFFF;
constexpr uint32_t MDF_EventAfterUpdate = 0x2FFFF;

struct MDF_Listener;
using MDF_ListenerCallback = void (*)(MDF_Listener* record, uint32_t argument);

struct MDF_Listener {
    MDF_ListenerCallback callback = nullptr;
    uint32_t eventKey = 0;
    uint32_t payload[4] = {0, 0, 0, 0};
    // bits 0..3: payload i is an allocation (address kept in ownedPayload[i])
    // owned by the record; bit 4: removed, unlinked at the next walk.
    uint32_t flags = 0;
    void* ownedPayload[4] = {nullptr, nullptr, nullptr, nullptr};
    MDF_Listener* next = nullptr;
};
constexpr uint32_t MDF_ListenerRemoved = 0x10;

class MDF : public EngineObject {
public:
    MDF();  // MDF_Construct
    ~MDF() override;
    MDF(const MDF&) = delete;
    MDF& operator=(const MDF&) = delete;

    // Components start on a cache line: the passes read the base fields of
    // every component each frame, and a plain heap slot puts them across two
    // lines about half the time.
    static constexpr size_t Alignment = 64;
    static void* operator new(size_t size) { return ::operator new(size, std::align_val_t(Alignment)); }
    static void* operator new(size_t size, const std::nothrow_t& tag) noexcept {
        return ::operator new(size, std::align_val_t(Alignment), tag);
    }
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept { ::operator delete(p, std::align_val_t(Alignment)); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept {
        ::operator delete(p, std::align_val_t(Alignment));
    }
    static void operator delete(void*, void*) noexcept {}

    // ---- the shared operations (defaults do nothing unless said) ----
    virtual uint32_t IsReadyForDestruction() { return 1; }
    // Base: MDF_Unregister, then `delete this` when deleteSelf is set.
    // Overrides release their own data, call MDF_Unregister(this) (not this
    // base) and delete themselves when deleteSelf is set.
    virtual void Unregister(bool deleteSelf);
    virtual void Reinit();  // base: MDF_ReinitBase
    virtual uint32_t GetSnP() { return 0; }
    virtual void SetSnP(uint32_t index) { (void)index; }
    virtual uint32_t GetRequirements() { return 0; }
    virtual bool MatchesFilter(uint32_t a, uint32_t b, uint32_t c) { (void)a; (void)b; (void)c; return false; }
    virtual void SyncToOwner() {}
    virtual void RegisterScriptLibrary() {}
    virtual void Update() {}
    virtual void DeferredUpdate() {}
    virtual void PostUpdate() {}
    virtual void Refresh(int32_t flags) { (void)flags; }  // -1 = everything
    virtual void SetSkinPalette(Z3D_BonePalette* palette) { (void)palette; }
    virtual BoundingVolume* GetBoundingVolume() { return nullptr; }
    virtual void OnSectorsChanged(const uint16_t* sectorIds, uint32_t count) { (void)sectorIds; (void)count; }
    virtual void UpdateForViewport() {}
    virtual void ResolveRenderStates() {}
    virtual Z3D_Visual* GetVisual() { return nullptr; }
    virtual void SetViewportVisibility(uint32_t a, uint32_t b) { (void)a; (void)b; }
    // Base stores the owner and answers none; a type constructs an instance
    // when `existing` is null, stores the owner into it and returns it.
    virtual MDF* NewInstance(void* owner, MDF* existing);
    virtual void OnPlacementChanged() {}
    virtual MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
        (void)newOwner; (void)duplicationFlags; (void)existing; return nullptr;
    }
    virtual bool RayCast(const mth::Vector3& start, const mth::Vector3& direction,
                         RAY_Hit* params, ENG_ObjectFilter* filter) {
        (void)start; (void)direction; (void)params; (void)filter; return false;
    }
    virtual bool GetCollisionBounds(mth::Vector3* a, mth::Vector3* b, mth::Vector3* c, mth::Vector3* d) {
        (void)a; (void)b; (void)c; (void)d; return false;
    }
    // Two operations that only the script type gives a meaning.
    virtual uint32_t ScriptQuery(uint32_t word) { (void)word; return 0; }
    virtual void ScriptCommand(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { (void)a; (void)b; (void)c; (void)d; }
    // Parameter operations; the id is the script's two 16-bit halves, low first.
    virtual void SetInt(uint32_t param, int32_t value) { (void)param; (void)value; }
    virtual void SetFloat(uint32_t param, float value) { (void)param; (void)value; }
    virtual void SetVector(uint32_t param, const mth::Vector3& value) { (void)param; (void)value; }
    virtual int32_t GetInt(uint32_t param) { (void)param; return 0; }
    virtual float GetFloat(uint32_t param) { (void)param; return 0.0f; }
    virtual void SetMatrix(uint32_t param, const mth::Matrix4& value) { (void)param; (void)value; }
    virtual const mth::Vector3* GetVector(uint32_t param) { (void)param; return nullptr; }
    virtual void UpdateSnPMembership(bool leave) { (void)leave; }
    virtual void OnApplyChanged(uint32_t active, uint32_t second) { (void)active; (void)second; }
    virtual void OnRenderChanged(uint32_t active) { (void)active; Refresh(1); }
    virtual void OnOwnerActivation(uint32_t active) { (void)active; }
    virtual void OnFatherChanged(OBJ* oldObject, OBJ* newObject) { (void)oldObject; (void)newObject; }
    // Two operations that only the visual types give a meaning.
    virtual uint32_t GetVisualElementObject(uint32_t n) { (void)n; return 0; }
    virtual uint32_t GetVisualExtra() { return 0; }
    virtual bool GetLocalBoundingVolume(BoundingBoxData* destination) { (void)destination; return false; }
    virtual bool GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) {
        (void)destination; (void)flag; return false;
    }
    // Asks the loader service for `key` with the type's own reader; the
    // created component arrives in *destination. Base: writes none.
    virtual void RequestLoad(void* owner, uint32_t key, MDF** destination);
    virtual void OnLoaded() {}
    virtual void OnWorldStartPass1() {}
    virtual void OnWorldStartPass2() {}
    virtual void OnInitialStateReset() {}
    virtual void OnWorldInit();  // base: geometry holder's world initialisation

    // ---- owner helpers ----
    bool IsWorldLevel() const { return (flags & MDF_WorldLevel) != 0; }
    OBJ* OwnerObject() const { return IsWorldLevel() ? nullptr : static_cast<OBJ*>(owner); }

    // ---- fields, in the order of the base record ----
    uint32_t flags = MDF_ConstructedFlags;
    uint16_t version = 0;
    uint16_t typeKey = 0;  // engine-type number, set by each type's constructor
    uint16_t id = 0;
    uint16_t extensionWord = 0;
    uint16_t applyNear = 0;  // 0 = no apply-distance window
    uint16_t applyFar = 0;
    uint32_t scriptHandle = 0;
    void* owner = nullptr;  // OBJ*, or World*/holder when MDF_WorldLevel
    MDF_Listener* listeners = nullptr;
    uint8_t pending = 0;  // 1 while in the kernel's pending list
    uint8_t notifying = 0;  // listener walks in progress (a callback may start another)
};

static_assert(sizeof(MDF) <= MDF::Alignment, "the base fields that a pass reads share one line");

// Whether p is a component not destroyed yet.
bool MDF_IsLive(const void* p);

// Base behaviours that the types' overrides call.
void MDF_CopyBase(const MDF* source, void* newOwner, MDF* destination);
MDF_Listener* MDF_AddListener(MDF* component, MDF_ListenerCallback callback, uint32_t eventKey,
                              uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t flags);
MDF_Listener* MDF_RemoveListener(MDF* component, MDF_Listener* record);
// The walk of MDF_NotifyListeners, for a component that has listeners.
void MDF_NotifyListenerList(MDF* component, uint32_t eventKey, uint32_t argument);
// Inline: the passes ask for every component, and most have no listener.
inline void MDF_NotifyListeners(MDF* component, uint32_t eventKey, uint32_t argument) {
    if (component->listeners) MDF_NotifyListenerList(component, eventKey, argument);
}
void MDF_FreeListener(MDF_Listener* record);
// Empties the list; called during a notification of the component it only
// marks the records removed, for the walks to free.
void MDF_FreeAllListeners(MDF* component);
void MDF_ReinitBase(MDF* component);
void MDF_Unregister(MDF* component);
inline void MDF_RefreshAll(MDF* component) { component->Refresh(-1); }

// Place of a component in a component array (an object's or a world's), or
// -1; rankInType, when given, receives the number of earlier components of
// the same type key (0 when absent).
int32_t MDF_IndexInArray(MDF* const* components, size_t count, const MDF* component, int32_t* rankInType);
inline int32_t MDF_IndexInArray(const std::vector<MDF*>& components, const MDF* component, int32_t* rankInType) {
    return MDF_IndexInArray(components.data(), components.size(), component, rankInType);
}

// What MDF_SyncRenderInstance brings up to date, handled in this order:
// render mode, refresh, transform, materials, shader data (geometry
// instances; implies the geometry), geometry, filing with the visibility
// manager.
enum MDF_SyncFlags : uint32_t {
    MDF_SyncFiling = 0x1,
    MDF_SyncTransform = 0x2,
    MDF_SyncRefresh = 0x4,
    MDF_SyncRenderMode = 0x8,
    MDF_SyncMaterials = 0x10,
    MDF_SyncGeometry = 0x20,
    MDF_SyncShaderData = 0x40,
};
void MDF_SyncRenderInstance(MDF* component, uint32_t flags, Z3D_Visual* instance);
// The geometry of the component's visual for a level of detail (-1: the
// current one), or none.
void* MDF_GetVisualGeometry(MDF* component, int32_t levelOfDetail);

// First component of that type and id, searching the started worlds from
// the last to the first; none when no world holds one.
MDF* ENG_FindModifier(uint16_t typeKey, uint16_t id);

// Components waiting for their deferred update; one per kernel.
class MDF_PendingList {
public:
    void Add(MDF* component);
    void Remove(MDF* component);
    void RunAll();
    void Clear();
    size_t Count() const;

private:
    mutable std::recursive_mutex m_mutex;
    std::vector<MDF*> m_items;  // a slot is null when removed during RunAll
    bool m_running = false;
};
