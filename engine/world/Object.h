#pragma once

// The world object: placement (one to three transform blocks), hierarchy,
// flag words, typed components, sectors, bounds and kernel-list membership.
// Everything here runs on the main thread (or on the loading thread while it
// holds the engine mutex); the object does no locking of its own.

#include <cstdint>
#include <vector>

#include "core/EngineObject.h"
#include "core/com/ClassManager.h"
#include "core/math/Box.h"
#include "core/math/Transform.h"
#include "world/ComponentArray.h"

class MDF;
class BoundingVolume;
class StreamReader;
struct World;
struct OBJ;
struct ENG_SpatialNode;
struct ENG_ObjectFilter;
struct RAY_Hit;

// Control flags: what the object is asked to do and has.
enum OBJ_ControlFlags : uint32_t {
    OBJ_C_NeedApplyList = 0x1,           // union of the components' requirements
    OBJ_C_NeedSecondService = 0x2,       // union; no list
    OBJ_C_ApplyRequestedInit = 0x4,
    OBJ_C_ApplyRequested = 0x8,
    OBJ_C_RenderRequestedInit = 0x10,
    OBJ_C_RenderRequested = 0x20,
    OBJ_C_RenderActive = 0x40,           // computed
    OBJ_C_KeepInitTransform = 0x80,
    OBJ_C_KeepOldTransform = 0x100,      // and in the keep-previous list
    OBJ_C_ApplyActive = 0x400,           // computed
    OBJ_C_SetterMarksPlaced = 0x800,     // virtual setters also set OBJ_S_Placed
    OBJ_C_Hidden = 0x1000,
    OBJ_C_NeedPerFrameList = 0x2000,     // union
    OBJ_C_NoWorldApplyPause = 0x4000,
    OBJ_C_NoWorldRenderPause = 0x8000,
    OBJ_C_NoSpatialTree = 0x10000,
    OBJ_C_Bit40000Init = 0x20000,
    OBJ_C_Bit40000 = 0x40000,
    OBJ_C_DeferDestroyToLoad = 0x80000,
    OBJ_C_NoRenderPause1 = 0x100000,
    OBJ_C_NoRenderPause2 = 0x200000,
    OBJ_C_NeedRenderList = 0x400000,     // union
    OBJ_C_SectorsFromTransformedBV = 0x800000,
    OBJ_C_NeedNotifyList = 0x2000000,    // union
    OBJ_C_DuplicateInConstruction = 0x4000000,

    OBJ_C_Initial = 0xC7C,
    OBJ_C_ServiceBits = 0x1 | 0x2 | 0x2000 | 0x400000 | 0x2000000,
};

// Status flags: what the object currently is.
enum OBJ_StatusFlags : uint32_t {
    OBJ_S_Placed = 0x1,
    OBJ_S_Dying = 0x2,
    OBJ_S_KeptAcrossLoad = 0x4,
    OBJ_S_PendingInit = 0x10,
    OBJ_S_InMovedList = 0x40,
    OBJ_S_InNotifyList = 0x80,
    OBJ_S_TableBound = 0x100,            // has a link record
    OBJ_S_TableObject = 0x200,           // created by an object table
    OBJ_S_Visible = 0x800,
    OBJ_S_CastsShadow = 0x1000,
    OBJ_S_WorldRenderPause1 = 0x4000,
    OBJ_S_WorldRenderPause2 = 0x8000,
    OBJ_S_Deactivated = 0x10000,
    OBJ_S_ScriptBit20000 = 0x20000,
    OBJ_S_ForceApply = 0x40000,
    OBJ_S_ForcePostUpdate = 0x80000,
    OBJ_S_ApplyPaused = 0x100000,
    OBJ_S_RenderPaused = 0x200000,
    OBJ_S_Registered = 0x400000,
    OBJ_S_HiddenVisible = 0x800000,
    OBJ_S_ApplyParity = 0x1000000,
    OBJ_S_PostUpdateParity = 0x2000000,
    OBJ_S_Duplicating = 0x4000000,
    OBJ_S_Dirty = 0x8000000,
    OBJ_S_Dynamic = 0x10000000,
    OBJ_S_Bit20000000 = 0x20000000,
    OBJ_S_InitOnce = 0x40000000,
    OBJ_S_Collected = 0x80000000u,
};

// Refresh request bits handed to OBJ_UpdateBounds.
enum OBJ_RefreshFlags : uint32_t {
    OBJ_R_Visibility = 0x1,
    OBJ_R_Moved = 0x2,
    OBJ_R_Volume = 0x4,
    OBJ_R_Scale = 0x10,
    OBJ_R_Sectors = 0x80,
    OBJ_R_Unregistered = 0x100,  // also for objects that are not registered
};

// Placement-state nibbles: rotation bits 0-3, position 4-7, scale 8-11.
enum OBJ_PlacementBits : uint32_t {
    OBJ_P_Whole = 0xAAA,  // cleared by a global whole-transform change
    OBJ_P_Position = 0xA0,
    OBJ_P_Rotation = 0xA,
    OBJ_P_Scale = 0xA00,
    OBJ_P_LocalWhole = 0x555,
    OBJ_P_LocalPosition = 0x50,
    OBJ_P_LocalRotation = 0x5,
    OBJ_P_LocalScale = 0x500,
    OBJ_P_LocalScaleReset = 0x400,
    OBJ_P_AtInit = 0x111,
    OBJ_P_GlobalAtInit = 0x222,
};

// Hierarchy flags.
constexpr uint32_t OBJ_HIE_Frozen = 0x10000;         // does not follow the father
constexpr uint32_t OBJ_HIE_StaysFrozen = 0x20000;    // frozen survives a father reset

struct OBJ_Hierarchy {
    OBJ* father = nullptr;  // current father
    uint32_t flags = 0;
    uint32_t initFatherKey = 0;       // pending until OBJ_ResolveInitFather
    mth::Transform* local = nullptr;  // placement relative to the current father
    OBJ* initFather = nullptr;
};

// Objects whose current father is the owner; grown by 4 places at a time.
// The record lives in its object (OBJ::inlineChildren) with room for the
// first 4 items, so that marking a subtree moved waits for one record per
// level, not for a list and an item block first.
struct alignas(16) OBJ_Children {
    static constexpr uint32_t InlineCount = 4;
    OBJ** items = nullptr;  // first, or a block of its own past 4
    uint32_t count = 0;
    OBJ* first[InlineCount] = {};
};

// Link of an object bound to an object table (allocated by the table type).
struct OBJ_LinkRecord {
    OBJ* carrier = nullptr;
    MDF* carrierComponent = nullptr;
    void* table = nullptr;
};

struct OBJ_TypeSlot {
    uint16_t typeKey = 0xFFFF;
    uint16_t slot = 0xFFFF;
};

constexpr int OBJ_MaxSectors = 8;
constexpr int OBJ_ListPlaceCount = 11 + 16;  // kernel lists with places (world/ObjectKernel.h)
constexpr int OBJ_TypeCacheSize = 4;
constexpr uint32_t OBJ_KeyTopByteObject = 2;  // object keys have 2 in their top byte

inline bool OBJ_IsObjectKey(uint32_t key) { return (key >> 24) == OBJ_KeyTopByteObject; }

// A registered engine class ("OBJ"); records come from the object pool, so
// `new` and `delete` of an OBJ take and give back pool records.
struct alignas(64) OBJ : public com::Object, public EngineObject {
    OBJ();   // OBJ_Construct
    ~OBJ() override;
    OBJ(const OBJ&) = delete;
    OBJ& operator=(const OBJ&) = delete;

    static void* operator new(size_t size);  // a pool record; std::bad_alloc when exhausted
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* record) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // ---- virtual operations (every getter first brings the transform up to date) ----
    bool IsValid() const override { return true; }
    const com::ClassRecord* GetClassRecord() const override;
    virtual uint32_t KindId() const { return 2; }
    virtual mth::Vector3 GetPosition();
    virtual mth::Vector3 GetAxisX();
    virtual mth::Vector3 GetAxisY();
    virtual mth::Vector3 GetAxisZ();
    virtual void GetMatrix(mth::Matrix4& out);
    virtual void SetPosition(const mth::Vector3& position);
    virtual void SetOrientationXZ(const mth::Vector3& axisX, const mth::Vector3& axisZ);
    virtual void SetOrientationYZ(const mth::Vector3& axisY, const mth::Vector3& axisZ);
    virtual void SetOrientationZY(const mth::Vector3& axisZ, const mth::Vector3& axisY);
    virtual void Unused12() {}
    virtual void RotateAroundAxis(const mth::Vector3& axis, float rate);
    virtual mth::Vector3 VectorGlobalToLocal(const mth::Vector3& v);
    virtual mth::Vector3 VectorGlobalToLocalNoScale(const mth::Vector3& v);
    virtual mth::Vector3 VectorLocalToGlobal(const mth::Vector3& v);
    virtual mth::Vector3 VectorLocalToGlobalNoScale(const mth::Vector3& v);

    // Renderer command records: kind 1, selector 0 control / 1 status.
    uint32_t ExecuteCommand(const void* record) override;

    // ---- convenience ----
    bool IsDirty() const { return (status & OBJ_S_Dirty) != 0; }
    mth::Transform& Current() { return *transforms; }
    uint32_t ComponentCount() const { return static_cast<uint32_t>(components.size()); }
    MDF* Component(uint32_t slot) const { return slot < components.size() ? components[slot] : nullptr; }
    OBJ* Father() const { return hierarchy ? hierarchy->father : nullptr; }
    bool FollowsFather() const {
        return hierarchy && hierarchy->father && !(hierarchy->flags & OBJ_HIE_Frozen);
    }

    // ---- fields ----
    // Records are 64-byte aligned (lines 0-10). What a pass reads of an
    // object is the 128-byte pair of lines 4 and 5: line 4 starts with the
    // position of the current placement and holds the flag words, the
    // placement, hierarchy and holder pointers; line 5 the components (the
    // first two inside) and the hierarchy record. A move writes those and
    // line 6 (children, refresh flags, the refresh list's place). The
    // rotation parts of the placement, read only by a recomputation, are
    // lines 2-3; lines 0-1 and 7-10 hold what neither reads.
    World* world = nullptr;
    OBJ_LinkRecord* link = nullptr;
    BoundingVolume* volume = nullptr;
    int16_t* forcedSectors = nullptr;
    uint32_t kernelHandle = 0;
    uint32_t key = 0;  // own key with the loader service
    uint32_t sourceKey = 0;
    uint32_t initCustomBits = 0;
    uint32_t customBits = 0;
    uint32_t typeCacheCount = 0;
    uint32_t reserved[2] = {0, 0};
    OBJ_TypeSlot typeCache[OBJ_TypeCacheSize];
    uint16_t sectors[OBJ_MaxSectors] = {};
    uint16_t destroyCountdown = 0;
    uint16_t assignedListMask = 0;
    uint16_t currentListMask = 0;
    // Drawing mode handed to the render instances of the components (1, 2
    // or 3; other values stand for none); copied by duplication.
    uint8_t renderMode = 0;
    uint8_t spare2 = 0;
    uint8_t sectorMask = 255;  // 0 disables the sector query
    uint8_t forcedSectorCount = 0;
    // Internal: the object is in the kernel lists (set by registration,
    // cleared by unregistration), so a teardown never leaves it listed.
    bool inKernelLists = false;
    // Internal: the object's place in the bounds-refresh list; it is listed
    // only while that place holds it (world/ObjectLife.cpp).
    uint32_t boundsRefreshPlace = UINT32_MAX;

    // Room for the current placement block, so that most objects need no
    // allocation of their own for it and a pass finds the position beside
    // the flags. A second block (initial or previous) has room of its own
    // further on; with three, all are one allocation.
    static constexpr uint32_t InlineTransformBlocks = 2;
    alignas(64) unsigned char inlineTransform[sizeof(mth::Transform)];
    uint32_t status = 0;
    uint32_t control = OBJ_C_Initial;
    // current, [initial], [previous]: with two blocks in the record they
    // are inlineTransform and inlineSecondTransform, otherwise one array;
    // reach the others through OBJ_GetInitTransform and OBJ_GetOldTransform.
    mth::Transform* transforms = nullptr;
    OBJ_Hierarchy* hierarchy = nullptr;    // inlineHierarchy while there is one
    MDF* holder = nullptr;  // group component holding this object
    ENG_SpatialNode* spatialNode = nullptr;
    uint8_t sectorCount = 0;
    uint8_t applyRank = 32;   // 0..63
    uint8_t renderRank = 32;  // 0..63
    uint8_t animTuningBlend = 0;  // the animation tuning byte
    uint32_t placementBits = 0;
    OBJ_ComponentArray components;  // null slots possible after loading
    OBJ_Hierarchy inlineHierarchy;
    // `children` points here while the object has children.
    OBJ_Children inlineChildren;
    OBJ_Children* children = nullptr;
    uint32_t refreshFlags = 0;  // non-zero exactly while in the refresh list
    // Index of the object in each kernel list that keeps places (valid only
    // while listed there); the refresh list's first.
    uint32_t listPlace[OBJ_ListPlaceCount] = {};
    alignas(16) unsigned char inlineSecondTransform[sizeof(mth::Transform)];
};

// ---------------------------------------------------------------- transforms
mth::Transform* OBJ_GetInitTransform(OBJ* o);
mth::Transform* OBJ_GetOldTransform(OBJ* o);
void OBJ_GetInitGlobalTransform(OBJ* o, mth::Transform& out);
// Frees the blocks and allocates 1 + keep-init + keep-old copies of source
// (identity when none); clears the placement bits. False when out of memory
// (the old blocks are then kept).
bool OBJ_RebuildTransformBlocks(OBJ* o, const mth::Transform* source);
void OBJ_FreeTransformBlocks(OBJ* o);
void OBJ_SetInitTransform(OBJ* o, const mth::Transform& t);
void OBJ_SetInitFromGlobal(OBJ* o, const mth::Transform& global);
void OBJ_SaveOldTransform(OBJ* o, const mth::Transform& t);
void OBJ_KeepInitTransform(OBJ* o, bool on);
void OBJ_KeepOldTransform(OBJ* o, bool on);
void OBJ_RestoreInitPosition(OBJ* o);

// ---------------------------------------------------------------- placement
void OBJ_SetMatrix(OBJ* o, const mth::Transform& t, bool recomputeLocal, bool moveChildren);
void OBJ_SetPosition(OBJ* o, const mth::Vector3& p, bool recomputeLocal, bool moveChildren);
void OBJ_SetRotation(OBJ* o, const mth::Matrix4& rotation, bool recomputeLocal, bool moveChildren);
void OBJ_SetScale(OBJ* o, const mth::Matrix4& scale3x3, bool recomputeLocal, bool moveChildren);
// Local placement; the object must have a hierarchy record (ignored otherwise).
void OBJ_SetLocalTransform(OBJ* o, const mth::Transform& t);
void OBJ_SetLocalPosition(OBJ* o, const mth::Vector3& p);
void OBJ_SetLocalRotation(OBJ* o, const mth::Matrix4& rotation);
void OBJ_SetLocalScale(OBJ* o, const mth::Matrix4& scale3x3);
uint32_t OBJ_ResetLocalScale(OBJ* o);

// ---------------------------------------------------------------- update
// Brings a dirty global transform up to date (one bit test when clean).
void OBJ_UpdateTransformSlow(OBJ* o);
inline void OBJ_UpdateTransform(OBJ* o) {
    if (o->status & OBJ_S_Dirty) OBJ_UpdateTransformSlow(o);
}
void OBJ_RecomputeGlobal(OBJ* o);
void OBJ_RecomputeLocal(OBJ* o);
void OBJ_MarkMoved(OBJ* o, bool childrenOnly);
void OBJ_RequestRefresh(OBJ* o, uint32_t bits);

// ---------------------------------------------------------------- hierarchy
OBJ* OBJ_GetInitFather(const OBJ* o);
OBJ* OBJ_GetFather(const OBJ* o);
// False when out of memory or when the father would close a cycle.
bool OBJ_CreateHierarchy(OBJ* o, OBJ* initFather, OBJ* father);
void OBJ_DestroyHierarchy(OBJ* o, bool keepPlacement, bool leaveFather);
// False (nothing changed) when the new father is o itself or one of its
// descendants: a cycle would make every transform walk endless.
bool OBJ_SetFather(OBJ* o, OBJ* father);
void OBJ_ResetFather(OBJ* o);
bool OBJ_CopyHierarchy(OBJ* o, const OBJ_Hierarchy* source);
// Stored form: a 32-bit word (0 = none), then the initial father's key and
// a flags word. False on a short or bad stream.
bool OBJ_ReadHierarchy(OBJ* o, StreamReader* reader);
void OBJ_ResolveInitFather(OBJ* o);
int32_t OBJ_AddChild(OBJ* o, OBJ* child);
void OBJ_RemoveChild(OBJ* o, OBJ* child);
void OBJ_ReplaceFatherRef(OBJ* o, OBJ* oldObject, OBJ* newObject);
void OBJ_DetachChildren(OBJ* o, bool keepLinks);
// True when `ancestor` is o or is reached from o by following current
// fathers (the walk is bounded, so a corrupt chain cannot hang it).
bool OBJ_IsInFatherChain(const OBJ* o, const OBJ* ancestor);
// Places of the children list (grown by 4); 0 without a list.
uint32_t OBJ_ChildCapacity(const OBJ* o);
// The loaded object of a key (none when the key names no object record).
OBJ* OBJ_FindByKey(uint32_t key);
// Whether p is an object record of the pool (a value from script data may
// name anything).
bool OBJ_IsPoolObject(const void* p);
// Resolves initial-father keys (the script key resolution installs itself
// here); without one, OBJ_FindByKey is used.
void OBJ_SetKeyResolver(OBJ* (*resolver)(uint32_t key, const char* label));
// The animation system's global time factor (1 without a source).
void OBJ_SetTimeFactorSource(float (*source)());

// ---------------------------------------------------------------- renderer queue
// Flag-change command record of the renderer's command lists (kind 1;
// selector 0 changes the control flags, 1 the status flags).
constexpr uint16_t OBJ_FlagsCommandKind = 1;
struct OBJ_FlagsCommand {
    EngineObject* target = nullptr;
    uint32_t selector = 0;
    uint16_t kind = OBJ_FlagsCommandKind;
    uint16_t size = 24;  // the whole record: a list copies this many bytes
    uint32_t set = 0;
    uint32_t clear = 0;
};
static_assert(sizeof(OBJ_FlagsCommand) == 24);
// Where queued flag changes go (the renderer's command list); without a
// sink they apply at once.
void OBJ_SetCommandSink(void (*sink)(const OBJ_FlagsCommand&));
void OBJ_QueueFlagsCommand(OBJ* o, uint32_t set, uint32_t clear);
void OBJ_QueueFlagsCommandCopy(OBJ* o, uint32_t set, uint32_t clear);

// ---------------------------------------------------------------- components
int32_t OBJ_FindComponentIndex(OBJ* o, uint16_t typeKey, int32_t after);
MDF* OBJ_GetNthComponent(OBJ* o, uint16_t typeKey, int32_t n);
MDF* OBJ_GetNthComponentAndIndex(OBJ* o, uint16_t typeKey, int32_t n, int32_t* slot);
MDF* OBJ_FindComponentById(OBJ* o, uint16_t typeKey, uint16_t id);
int32_t OBJ_GetComponentIndex(OBJ* o, const MDF* component, int32_t* rankInType);
int32_t OBJ_CountComponentsOfType(OBJ* o, uint16_t typeKey, int32_t* componentCount);
MDF* OBJ_GetActiveComponent(OBJ* o, uint16_t typeKey);
// False when the array cannot grow.
bool OBJ_AddComponent(OBJ* o, MDF* component);
void OBJ_RemoveComponent(OBJ* o, MDF* component);
void OBJ_RemoveAllComponents(OBJ* o);
// Unregisters (with delete) a component that has left its object's array;
// the departure sink is told first.
void OBJ_DeleteComponent(MDF* component);
// Told of every component removed or deleted, so that records that outlive
// worlds (the kernel's ray record, the asynchronous casts) drop it; the
// program sets it at start-up; without one nobody is told.
void OBJ_SetDepartureSink(void (*sink)(const MDF* component));
void OBJ_CompactComponents(OBJ* o);  // drops null slots, order kept
// A clone of the component (of any object) for o, its flags or-ed with
// flags, added and refreshed; none when the component gives no clone or
// the array cannot grow.
MDF* OBJ_AddClone(OBJ* o, MDF* component, uint32_t flags);
void OBJ_MergeComponents(OBJ* o, OBJ* source, bool filtered);
void OBJ_MergeComponent(OBJ* o, MDF* component, bool filtered);
void OBJ_MergeComponentById(OBJ* o, OBJ* source, uint16_t typeKey, uint16_t id);
void OBJ_UnmergeComponentById(OBJ* o, uint16_t typeKey, uint16_t id);
void OBJ_UnmergeAll(OBJ* o);
void OBJ_StopComponents(OBJ* o, bool partial);
void OBJ_OnApplyChanged(OBJ* o, uint32_t active, uint32_t second);
void OBJ_OnRenderChanged(OBJ* o, uint32_t active);
void OBJ_SetActive(OBJ* o, bool on);
void OBJ_ReplaceObjectRef(OBJ* o, OBJ* oldObject, OBJ* newObject);
void OBJ_SetComponentsViewportVisibility(OBJ* o, uint32_t a, uint32_t b);
void OBJ_SyncComponentsToOwner(OBJ* o);
void OBJ_NotifyComponents(OBJ* o, uint32_t eventKey, uint32_t argument);
void OBJ_RunOnWorldInit(OBJ* o);
void OBJ_SetSkinPalette(OBJ* o, class Z3D_BonePalette* palette, const MDF* after);
void OBJ_PerFrameComponents(OBJ* o);
uint32_t OBJ_ComponentsReady(OBJ* o);
uint32_t OBJ_CollectRequirements(OBJ* o);
uint32_t OBJ_UpdateComponentFlags(OBJ* o);
void OBJ_UpdateApplyActive(OBJ* o);
void OBJ_UpdateRenderActive(OBJ* o);
void OBJ_ActivateModifiers(OBJ* o);
// 1 when the object may be updated this frame: 0 under a render or apply
// pause and for unregistered duplicates in construction; (de)activates the
// object by its sectors; then 1 only when its apply is active.
uint32_t WOR_UpdateObjectActivationSlow(OBJ* o);
// Inline for the passes, which ask for every object and every component:
// an active object without sectors changes nothing and needs no call.
// `status` is o->status as the caller has it: a pass that has just stored
// it hands it over, as a wide reload of a narrow store just made stalls.
inline uint32_t WOR_UpdateObjectActivation(OBJ* o, uint32_t status) {
    constexpr uint32_t held = OBJ_S_ApplyPaused | OBJ_S_RenderPaused | OBJ_S_Deactivated;
    const uint32_t control = o->control;
    if (!(status & held) && !(control & OBJ_C_DuplicateInConstruction) &&
        ((control & OBJ_C_Bit40000) || o->sectorCount == 0))
        return (control & OBJ_C_ApplyActive) ? 1 : 0;
    return WOR_UpdateObjectActivationSlow(o);
}
inline uint32_t WOR_UpdateObjectActivation(OBJ* o) { return WOR_UpdateObjectActivation(o, o->status); }
void OBJ_PostUpdateComponents(OBJ* o);
void OBJ_SetApplyRank(OBJ* o, uint8_t rank);
void OBJ_SetRenderRank(OBJ* o, uint8_t rank);

// ---------------------------------------------------------------- bounds and sectors
void OBJ_UpdateBounds(OBJ* o, uint32_t flags);
void OBJ_UpdateSectors(OBJ* o);
void OBJ_SetSectors(OBJ* o, const uint16_t* ids, uint32_t count);
// Forced sector list (positive adds, negative removes); false on bad input.
bool OBJ_SetForcedSectors(OBJ* o, const int16_t* ids, uint32_t count);
void OBJ_GetLocalBounds(OBJ* o, mth::Box& box);
void OBJ_GetWorldBounds(OBJ* o, mth::Box& box, uint32_t flag);
bool OBJ_GetCollisionBounds(OBJ* o, mth::Vector3& a, mth::Vector3& b, mth::Vector3& c, mth::Vector3& d);
bool OBJ_CreateSpatialNode(OBJ* o);
void OBJ_UpdateSpatialNode(OBJ* o);

// ---------------------------------------------------------------- ray query
bool OBJ_RayCast(OBJ* o, const mth::Vector3& start, const mth::Vector3& direction, RAY_Hit* params,
                 ENG_ObjectFilter* filter);

// ---------------------------------------------------------------- life cycle
// Process-wide pool of object records, blocks of 200.
void* OBJ_PoolAlloc();
void OBJ_PoolFree(void* record);
uint32_t OBJ_PoolBlockCount();
// Records handed out and not given back (diagnostics and tests).
uint32_t OBJ_PoolUsedCount();
// Tests and tools: limits the number of pool blocks (0 = no limit).
void OBJ_PoolSetBlockLimit(uint32_t blocks);

// The class record "OBJ" (its factory takes a pool record) and the factory
// proper: constructs in the given memory, otherwise in a pool record.
com::ClassRecord* OBJ_ClassRecord();
OBJ* OBJ_ClassFactory(void* memory);
// A new object from the pool (none when the pool is exhausted).
OBJ* OBJ_Create();
// Destroys the object and gives its record back to the pool.
void OBJ_Delete(OBJ* o);
uint32_t OBJ_InitEmpty(OBJ* o, uint32_t key);
// None when no record can be had (pool exhausted) or the source is none.
OBJ* OBJ_Duplicate(OBJ* source, bool dynamic, const mth::Transform* transform, bool registerIt, uint32_t key);
void OBJ_ResetToInitialState(OBJ* o);
void OBJ_Kill(OBJ* o);
// The script destroy request: stops apply and render; a dynamic object that
// is not a table object is killed with the countdown and listed for the
// delayed destruction when it has no holder.
void OBJ_DestroyRequest(OBJ* o, uint16_t countdown = 0);
// Clears the renderer's queued records naming a destroyed object.
void OBJ_SetCommandPurge(void (*purge)(EngineObject*));
void OBJ_Destroy(OBJ* o, bool delayed, bool final);
void OBJ_QueueBoundsRefresh(OBJ* o);
void OBJ_InitOnce(OBJ* o);
inline bool OBJ_IsDying(const OBJ* o) { return (o->status & OBJ_S_Dying) != 0; }


