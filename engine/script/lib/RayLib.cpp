// RAY_: world and object casts into the kernel's one ray record, the getters
// of its hit, the mesh reaper with its stop conditions, and the queue of
// asynchronous world casts.

#include "script/lib/RayLib.h"

#include "navigation/RayCast.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/Registry.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/Libraries.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"

using mth::Vector3;
using scr::Pop;
using scr::Push;
using scr::Pushed;
using scr::Under;

namespace {

// Lets scripts cast rays and walk meshes, then ask about the result through separate getters.
// Synchronous casts and reaper walks share the kernel's single record: a cast overwrites its hit,
// while a walk uses the stop conditions in params and leaves its end in reaper. Scripts therefore
// set conditions first, walk next and read results before the next call of the same kind.
// Asynchronous casts use slots named by a handle, and their hits are readable once the slot is
// done. Both kinds share the material getters, and the adapters connect the natives to the script
// stack.
constexpr uint16_t kCollisionMapType = 20;
// Accepted by RAY_HitMaterialInt but not by RAY_HitMaterialFloat, which answers 0 for a component
// of this type.
constexpr uint16_t kSecondMaterialType = 25;

// One record for the whole kernel: a cast by one script replaces the hit another has not read yet,
// so getters belong right after their cast.
RAY_Record& Record() { return *RAY_KernelRecord(); }

// Condition numbers come from script code: anything outside 0..4 (negative
// ones too) is passed over.
bool ConditionInRange(int32_t c) { return uint32_t(c) <= 4; }

}  // namespace

// ---- hit getters shared by the synchronous and the asynchronous casts ----

float RAY_HitMaterialFloat(const RAY_Hit& hit, int32_t index) {
    const MDF* instance = hit.hitComponent;
    if (!instance || instance->typeKey != kCollisionMapType || !hit.gameMaterial) return 0.0f;
    // The unsigned comparison rejects negative indices too, as they become very large numbers.
    if (uint32_t(index) > 4) return 0.0f;
    float v;
    // Indices 0 to 4 read words 5 to 9 of the material, so index 2 reads word 7. The words are
    // stored as integers, and copying the bytes takes them as a float without converting the
    // number.
    std::memcpy(&v, hit.gameMaterial + 5 + index, 4);
    return v;
}

int32_t RAY_HitMaterialInt(const RAY_Hit& hit, int32_t index) {
    const MDF* instance = hit.hitComponent;
    if (!instance) return 0;
    // Answered before the type test, so the material index is available for any component hit,
    // even one whose type has no material records.
    if (index == 6) return hit.hitMaterialIndex;
    if (instance->typeKey != kCollisionMapType && instance->typeKey != kSecondMaterialType) return 0;
    // Which record and word each index reads: G the game material, S the sound material.
    struct Source {
        bool sound;
        uint32_t word;
    };
    // Index 1 reads word 13 of the game material and index 8 word 2 of the sound material. Entry 6
    // just keeps the later ones in position, since index 6 has returned already.
    static constexpr Source kSources[10] = {{false, 0}, {false, 13}, {true, 1}, {false, 2}, {false, 3},
                                            {false, 4}, {false, 0},  {true, 0}, {true, 2},  {true, 3}};
    if (uint32_t(index) > 9) return 0;
    const Source& s = kSources[index];
    const uint32_t* record = s.sound ? hit.soundMaterial : hit.gameMaterial;
    // Either record may be absent on its own; its indices then read 0, which cannot be told from a
    // stored 0.
    return record ? int32_t(record[s.word]) : 0;
}

// ---- natives ----

MDF* RAY_CastWorld(const Vector3* start, const Vector3* direction, int32_t flags) {
    RAY_Hit* hit = &Record().hit;
    RAY_HitInit(hit, uint32_t(flags), direction, true);
    // The cast gets a unit direction, while RAY_HitInit above is given the direction as the script
    // passed it.
    ENG_RayCastObjects(*start, mth::MTH_Normalized(*direction), hit, nullptr);
    // Stays after the cast: reset any earlier, a filter set by the script would be gone before the
    // cast could use it.
    WOR_ResetObjectFilter(nullptr);
    return hit->hitComponent;
}

MDF* RAY_CastObject(OBJ* object, const Vector3* start, const Vector3* direction, int32_t flags) {
    RAY_Hit* hit = &Record().hit;
    RAY_HitInit(hit, uint32_t(flags), direction, true);
    // Without an object no cast is made, but the record has still been set up anew, so the getters
    // do not show the previous hit.
    if (object) OBJ_RayCast(object, *start, mth::MTH_Normalized(*direction), hit, nullptr);
    // Reset even when there was no object, so the filter does not carry over to the next cast.
    WOR_ResetObjectFilter(nullptr);
    return hit->hitComponent;
}

// Reads the last synchronous cast. Hits of asynchronous casts stay in their slots and never show
// up here.
void RAY_PosGet(Vector3* out) { *out = Record().hit.position; }
void RAY_NormalGet(Vector3* out) { *out = Record().hit.normal; }
// This and RAY_TriangleGet return the two detail numbers separately; RAY_NodeGet packs the same
// pair into one.
int32_t RAY_ElementGet() { return Record().hit.hitDetail[0]; }
int32_t RAY_TriangleGet() { return Record().hit.hitDetail[1]; }
int32_t RAY_ShapeGet() { return Record().hit.shape; }
int32_t RAY_MatIdGet() { return Record().hit.hitMaterialIndex; }
int32_t RAY_NodeGet() {
    const RAY_Hit& h = Record().hit;
    // The low 8 bits come from the first detail and the rest from the second: details 3 and 5 give
    // 3 + 5 * 256 = 1283. Two details of -1 give -1 again. Working unsigned keeps the shift
    // defined for negative values.
    return int32_t((uint32_t(h.hitDetail[0]) & 0xFF) | (uint32_t(h.hitDetail[1]) << 8));
}
// Goes through the same function as the asynchronous getter, so the indices mean the same for both
// kinds of cast.
float RAY_GMat_Getf(int32_t index) { return RAY_HitMaterialFloat(Record().hit, index); }
int32_t RAY_GMat_Geti(int32_t index) { return RAY_HitMaterialInt(Record().hit, index); }

int32_t RAY_ReaperCast(OBJ* object, const Vector3* u, const Vector3* w, int32_t source) {
    Vector3 end;
    // The end point is not passed to the caller here, just the walk's result; RAY_MeshReaperPosGet
    // can still read the end from the record.
    const int32_t result = RAY_ReaperWalk(object, &end, *u, *w, source);
    // Stop conditions last for one walk: they are reset after it, so a script has to set them
    // again before the next.
    RAY_ReaperReset(&Record().params);
    return result;
}

void RAY_MeshReaperCast(OBJ* object, const Vector3* u, const Vector3* w, int32_t source, Vector3* out) {
    Vector3 end;
    // The walk's result is dropped, as this variant answers with a position.
    RAY_ReaperWalk(object, &end, *u, *w, source);
    // The walk's end as the record keeps it: a source that names nothing
    // leaves the previous walk's end.
    *out = Record().reaper.endPosition;
    // Resets the conditions alone. The end and the normals in reaper stay readable afterwards.
    RAY_ReaperReset(&Record().params);
}

void RAY_MeshReaper(OBJ* object, const Vector3* u, const Vector3* w, int32_t source, float f0, float f1, int32_t i0,
                    int32_t i2, int32_t i1, Vector3* out) {
    RAY_ReaperParams& p = Record().params;
    // Stores the values but not the flags beside them, which keep what the setters or the last
    // reset left. RAY_MeshReaperParamSetF, in contrast, sets both.
    p.floats[0].value = f0;
    p.floats[1].value = f1;
    p.ints[0].setting = i0;
    // The parameters arrive in the order i0, i2, i1, so i1 is the last argument but goes to entry
    // 1. They are stored as given, not reduced to 0 or 1 as the setters do.
    p.ints[1].setting = i1;
    p.ints[2].setting = i2;
    // The conditions must be in the record before this call, which walks with them and then resets
    // them.
    RAY_MeshReaperCast(object, u, w, source, out);
}

void RAY_MeshReaperParamSetF(int32_t condition, float value) {
    if (!ConditionInRange(condition)) return;
    // Sets the flag together with the value, so naming a condition here also switches its flag to
    // 1.
    Record().params.floats[condition] = {1, value};
}

void RAY_MeshReaperParamSetI(int32_t condition, int32_t value) {
    RAY_ReaperParams& p = Record().params;
    if (condition >= 0 && condition <= 2)
        p.ints[condition].setting = value != 0 ? 1 : 0;
    else if (condition == 3)
        p.setting3 = value;
    else if (condition == 4)
        p.setting4 = value;
}

void RAY_ReaperParamSetF(int32_t condition, float value, int32_t flag) {
    if (!ConditionInRange(condition)) return;
    // The value is stored even with a flag of 0. Any nonzero flag counts as 1.
    Record().params.floats[condition] = {flag != 0 ? 1 : 0, value};
}

void RAY_ReaperParamSetI(int32_t condition, int32_t value, int32_t flag) {
    RAY_ReaperParams& p = Record().params;
    if (condition >= 0 && condition <= 2)
        p.ints[condition] = {flag != 0 ? 1 : 0, value != 0 ? 1 : 0};
    else if (condition == 3)
        p.setting3 = value;
    else if (condition == 4)
        p.setting4 = value;
}

// The three reaper getters read what the last walk left in the record; the casts in this library
// write to hit instead and do not disturb it.
void RAY_MeshReaperPosGet(Vector3* out) { *out = Record().reaper.endPosition; }
void RAY_MeshReaperNormalGet(Vector3* out) { *out = Record().reaper.endNormal; }
void RAY_MeshReaperNextNormalGet(Vector3* out) { *out = Record().reaper.nextNormal; }

// ---- asynchronous casts ----

namespace {
// The slot of a done cast, or null.
const RAY_CastSlot* Done(int32_t handle) {
    const RAY_CastSlot* s = RAY_CastSlotOf(handle);
    // Queued, free and unknown handles all give null, so the getters below need one test and never
    // read an unfinished hit.
    return s && s->state == RAY_CastDone ? s : nullptr;
}
}  // namespace

int32_t RAY_AsyncWorldCast(const Vector3* start, const Vector3* direction, int32_t flags,
                           const RAY_ReaperParams* params, float recycle) {
    // The direction goes in as given, without the normalizing that the synchronous casts do here.
    // The number returned is the handle for the other asynchronous calls.
    return RAY_QueueWorldCast(*start, *direction, uint32_t(flags), *params, recycle);
}

int32_t RAY_AsyncUpdate(int32_t handle, const Vector3* start, const Vector3* direction) {
    RAY_CastSlot* s = RAY_CastSlotOf(handle);
    if (!s) return RAY_CastInvalid;
    // A ray can be changed only while it waits. Later the slot is left alone, and the returned
    // state tells the caller that the new ray was not taken.
    if (s->state == RAY_CastQueued) {
        s->start = *start;
        s->direction = *direction;
    }
    return s->state;
}

int32_t RAY_AsyncCancel(int32_t handle) {
    RAY_CastSlot* s = RAY_CastSlotOf(handle);
    if (!s) return RAY_CastInvalid;
    // Only a waiting cast is withdrawn, and RAY_CastFree is then returned. A cast that is already
    // done keeps its slot and its result.
    if (s->state == RAY_CastQueued) s->state = RAY_CastFree;
    return s->state;
}

int32_t RAY_AsyncStateGet(int32_t handle) {
    const RAY_CastSlot* s = RAY_CastSlotOf(handle);
    // Lets a script poll: the result getters are useful once this answers RAY_CastDone.
    return s ? s->state : int32_t(RAY_CastInvalid);
}

void RAY_AsyncPosGet(int32_t handle, Vector3* out) {
    // A default vector stands for a cast that is not done. It could also be a real position, so
    // the state has to be asked to tell them apart.
    const RAY_CastSlot* s = Done(handle);
    *out = s ? s->hit.position : Vector3{};
}
void RAY_AsyncNormalGet(int32_t handle, Vector3* out) {
    const RAY_CastSlot* s = Done(handle);
    *out = s ? s->hit.normal : Vector3{};
}
int32_t RAY_AsyncElementGet(int32_t handle) {
    const RAY_CastSlot* s = Done(handle);
    // -1 marks a cast that is not done, whereas the synchronous getter returns whatever the record
    // holds.
    return s ? s->hit.hitDetail[0] : -1;
}
int32_t RAY_AsyncTriangleGet(int32_t handle) {
    const RAY_CastSlot* s = Done(handle);
    return s ? s->hit.hitDetail[1] : -1;
}
int32_t RAY_AsyncShapeGet(int32_t handle) {
    const RAY_CastSlot* s = Done(handle);
    return s ? s->hit.shape : -1;
}
MDF* RAY_AsyncMdfGet(int32_t handle) {
    const RAY_CastSlot* s = Done(handle);
    // Null has two meanings, a cast not done or one without a component hit; RAY_AsyncStateGet
    // tells which.
    return s ? s->hit.hitComponent : nullptr;
}
float RAY_AsyncGMat_Getf(int32_t handle, int32_t index) {
    const RAY_CastSlot* s = Done(handle);
    // -1 stands for no usable hit or an index above 4. With a hit, a component of another type or
    // without a game material reads 0 from the shared getter.
    if (!s || !s->hit.hitComponent || index > 4) return -1.0f;
    return RAY_HitMaterialFloat(s->hit, index);
}
int32_t RAY_AsyncGMat_Geti(int32_t handle, int32_t index) {
    const RAY_CastSlot* s = Done(handle);
    if (!s || !s->hit.hitComponent) return -1;
    // An index outside 0 to 9 reads 0 here, so -1 from the test above normally points to a missing
    // hit, though a stored word can hold -1 as well.
    return RAY_HitMaterialInt(s->hit, index);
}

// ---- adapters ----

namespace {

uintptr_t EvalCast(uint32_t* ip, bool object) {
    // The current object is taken just for the object cast; the world cast leaves it alone.
    OBJ* target = object ? SCR_TakeCurrentObject() : nullptr;
    int32_t flags;
    Vector3 start, direction;
    // Pops in reverse order of the script's arguments: start, direction, flags. This order has to
    // match the native's parameter list.
    if (!SCR_PopInt(flags) || !Pop(direction) || !Pop(start)) return Under(ip);
    MDF* hit = object ? RAY_CastObject(target, &start, &direction, flags) : RAY_CastWorld(&start, &direction, flags);
    // A miss pushes a null object, so the script always gets one result.
    return Pushed(ip, scr::PushObject(hit));
}
uintptr_t EvalCastWorld(uint32_t* ip) { return EvalCast(ip, false); }
uintptr_t EvalCastObject(uint32_t* ip) { return EvalCast(ip, true); }

// Works for getters without arguments: nothing is popped, so there is no underflow to report, only
// a push that may fail.
template <void (*Get)(Vector3*)>
uintptr_t EvalVectorGet(uint32_t* ip) {
    Vector3 v;
    Get(&v);
    return Pushed(ip, Push(v));
}
template <int32_t (*Get)()>
uintptr_t EvalIntGet(uint32_t* ip) {
    return Pushed(ip, SCR_PushInt(Get()));
}
uintptr_t EvalGMatGetf(uint32_t* ip) {
    int32_t index;
    if (!SCR_PopInt(index)) return Under(ip);
    return Pushed(ip, SCR_PushFloat(RAY_GMat_Getf(index)));
}
uintptr_t EvalGMatGeti(uint32_t* ip) {
    int32_t index;
    if (!SCR_PopInt(index)) return Under(ip);
    return Pushed(ip, SCR_PushInt(RAY_GMat_Geti(index)));
}

// The walks: u, w, source, after the current object is taken.
bool PopWalk(Vector3& u, Vector3& w, int32_t& source) { return SCR_PopInt(source) && Pop(w) && Pop(u); }

uintptr_t EvalReaperCast(uint32_t* ip) {
    OBJ* object = SCR_TakeCurrentObject();
    Vector3 u, w;
    int32_t source;
    if (!PopWalk(u, w, source)) return Under(ip);
    return Pushed(ip, SCR_PushInt(RAY_ReaperCast(object, &u, &w, source)));
}
uintptr_t EvalMeshReaperCast(uint32_t* ip) {
    OBJ* object = SCR_TakeCurrentObject();
    Vector3 u, w, end;
    int32_t source;
    if (!PopWalk(u, w, source)) return Under(ip);
    // The end is always written by the native, so pushing it is valid even when the walk went
    // nowhere.
    RAY_MeshReaperCast(object, &u, &w, source, &end);
    return Pushed(ip, Push(end));
}
uintptr_t EvalMeshReaper(uint32_t* ip) {
    OBJ* object = SCR_TakeCurrentObject();
    int32_t i0, i1, i2, source;
    float f0, f1;
    Vector3 u, w, end;
    // The five conditions lie above the walk's arguments and come off first, as i1, i2, i0, f1,
    // f0, the reverse of the native's order. Since i2 precedes i1 there, swapping them here would
    // exchange two conditions unnoticed.
    if (!SCR_PopInt(i1) || !SCR_PopInt(i2) || !SCR_PopInt(i0) || !SCR_PopFloat(f1) || !SCR_PopFloat(f0) ||
        !PopWalk(u, w, source))
        return Under(ip);
    RAY_MeshReaper(object, &u, &w, source, f0, f1, i0, i2, i1, &end);
    return Pushed(ip, Push(end));
}
uintptr_t EvalMeshReaperParamSetF(uint32_t* ip) {
    float value;
    int32_t condition;
    if (!SCR_PopFloat(value) || !SCR_PopInt(condition)) return Under(ip);
    RAY_MeshReaperParamSetF(condition, value);
    // Setters push nothing and step straight to the next instruction.
    return scr::Next(ip, 1);
}
uintptr_t EvalMeshReaperParamSetI(uint32_t* ip) {
    int32_t condition, value;
    if (!SCR_PopInt(value) || !SCR_PopInt(condition)) return Under(ip);
    RAY_MeshReaperParamSetI(condition, value);
    return scr::Next(ip, 1);
}
uintptr_t EvalReaperParamSetF(uint32_t* ip) {
    float value;
    int32_t condition, flag;
    // The flag is the last argument and so is popped first, then the value, then the condition.
    if (!SCR_PopInt(flag) || !SCR_PopFloat(value) || !SCR_PopInt(condition)) return Under(ip);
    RAY_ReaperParamSetF(condition, value, flag);
    return scr::Next(ip, 1);
}
uintptr_t EvalReaperParamSetI(uint32_t* ip) {
    int32_t condition, value, flag;
    if (!SCR_PopInt(flag) || !SCR_PopInt(value) || !SCR_PopInt(condition)) return Under(ip);
    RAY_ReaperParamSetI(condition, value, flag);
    return scr::Next(ip, 1);
}

uintptr_t EvalAsyncWorldCast(uint32_t* ip) {
    float recycle;
    RAY_ReaperParams params;
    int32_t flags;
    Vector3 start, direction;
    // The stop conditions come from the script as a whole structure, so an asynchronous cast
    // neither reads nor resets those in the kernel's record.
    if (!SCR_PopFloat(recycle) || !Pop(params) || !SCR_PopInt(flags) || !Pop(direction) || !Pop(start))
        return Under(ip);
    return Pushed(ip, SCR_PushInt(RAY_AsyncWorldCast(&start, &direction, flags, &params, recycle)));
}
uintptr_t EvalAsyncUpdate(uint32_t* ip) {
    Vector3 start, direction;
    int32_t handle;
    // The handle is the first argument and therefore popped last.
    if (!Pop(direction) || !Pop(start) || !SCR_PopInt(handle)) return Under(ip);
    return Pushed(ip, SCR_PushInt(RAY_AsyncUpdate(handle, &start, &direction)));
}
// Serves the natives that take just a handle and answer an int, including RAY_AsyncCancel, which
// also changes the slot.
template <int32_t (*Get)(int32_t)>
uintptr_t EvalHandleInt(uint32_t* ip) {
    int32_t handle;
    if (!SCR_PopInt(handle)) return Under(ip);
    return Pushed(ip, SCR_PushInt(Get(handle)));
}
template <void (*Get)(int32_t, Vector3*)>
uintptr_t EvalHandleVector(uint32_t* ip) {
    int32_t handle;
    if (!SCR_PopInt(handle)) return Under(ip);
    Vector3 v;
    // The getter fills the vector even for a bad handle, so a result is pushed in every case.
    Get(handle, &v);
    return Pushed(ip, Push(v));
}
uintptr_t EvalAsyncMdfGet(uint32_t* ip) {
    int32_t handle;
    if (!SCR_PopInt(handle)) return Under(ip);
    // Has its own adapter because a component is pushed as an object reference, not as an integer.
    return Pushed(ip, scr::PushObject(RAY_AsyncMdfGet(handle)));
}
uintptr_t EvalAsyncGMatGetf(uint32_t* ip) {
    int32_t handle, index;
    // The index lies above the handle; both are ints, so a swapped order would go unnoticed by the
    // compiler.
    if (!SCR_PopInt(index) || !SCR_PopInt(handle)) return Under(ip);
    return Pushed(ip, SCR_PushFloat(RAY_AsyncGMat_Getf(handle, index)));
}
uintptr_t EvalAsyncGMatGeti(uint32_t* ip) {
    int32_t handle, index;
    if (!SCR_PopInt(index) || !SCR_PopInt(handle)) return Under(ip);
    return Pushed(ip, SCR_PushInt(RAY_AsyncGMat_Geti(handle, index)));
}

// The numbers have gaps, from 1717 to 1725, 1734 to 1736 and 1737 to 1750, so a row's position
// does not give its number. A template evaluator and the native entry beside it must name the same
// function.
const SCR_LibraryRow kFunctions[] = {
    {1700, "RAY_CastWorld", &EvalCastWorld, SCR_NativeEntry(&RAY_CastWorld)},
    {1701, "RAY_CastObject", &EvalCastObject, SCR_NativeEntry(&RAY_CastObject)},
    {1702, "RAY_PosGet", &EvalVectorGet<&RAY_PosGet>, SCR_NativeEntry(&RAY_PosGet)},
    {1703, "RAY_NormalGet", &EvalVectorGet<&RAY_NormalGet>, SCR_NativeEntry(&RAY_NormalGet)},
    {1704, "RAY_ElementGet", &EvalIntGet<&RAY_ElementGet>, SCR_NativeEntry(&RAY_ElementGet)},
    {1705, "RAY_GMat_Getf", &EvalGMatGetf, SCR_NativeEntry(&RAY_GMat_Getf)},
    {1706, "RAY_GMat_Geti", &EvalGMatGeti, SCR_NativeEntry(&RAY_GMat_Geti)},
    {1707, "RAY_TriangleGet", &EvalIntGet<&RAY_TriangleGet>, SCR_NativeEntry(&RAY_TriangleGet)},
    {1708, "RAY_MeshReaper", &EvalMeshReaper, SCR_NativeEntry(&RAY_MeshReaper)},
    {1709, "RAY_NodeGet", &EvalIntGet<&RAY_NodeGet>, SCR_NativeEntry(&RAY_NodeGet)},
    {1710, "RAY_ShapeGet", &EvalIntGet<&RAY_ShapeGet>, SCR_NativeEntry(&RAY_ShapeGet)},
    {1711, "RAY_MeshReaperCast", &EvalMeshReaperCast, SCR_NativeEntry(&RAY_MeshReaperCast)},
    {1712, "RAY_MeshReaperParamSetF", &EvalMeshReaperParamSetF, SCR_NativeEntry(&RAY_MeshReaperParamSetF)},
    {1713, "RAY_MeshReaperParamSetI", &EvalMeshReaperParamSetI, SCR_NativeEntry(&RAY_MeshReaperParamSetI)},
    {1714, "RAY_ReaperCast", &EvalReaperCast, SCR_NativeEntry(&RAY_ReaperCast)},
    {1715, "RAY_ReaperParamSetF", &EvalReaperParamSetF, SCR_NativeEntry(&RAY_ReaperParamSetF)},
    {1716, "RAY_ReaperParamSetI", &EvalReaperParamSetI, SCR_NativeEntry(&RAY_ReaperParamSetI)},
    {1717, "RAY_MatIdGet", &EvalIntGet<&RAY_MatIdGet>, SCR_NativeEntry(&RAY_MatIdGet)},
    {1725, "RAY_AsyncWorldCast", &EvalAsyncWorldCast, SCR_NativeEntry(&RAY_AsyncWorldCast)},
    {1726, "RAY_AsyncUpdate", &EvalAsyncUpdate, SCR_NativeEntry(&RAY_AsyncUpdate)},
    {1727, "RAY_AsyncCancel", &EvalHandleInt<&RAY_AsyncCancel>, SCR_NativeEntry(&RAY_AsyncCancel)},
    {1728, "RAY_AsyncStateGet", &EvalHandleInt<&RAY_AsyncStateGet>, SCR_NativeEntry(&RAY_AsyncStateGet)},
    {1729, "RAY_AsyncPosGet", &EvalHandleVector<&RAY_AsyncPosGet>, SCR_NativeEntry(&RAY_AsyncPosGet)},
    {1730, "RAY_AsyncNormalGet", &EvalHandleVector<&RAY_AsyncNormalGet>, SCR_NativeEntry(&RAY_AsyncNormalGet)},
    {1731, "RAY_AsyncElementGet", &EvalHandleInt<&RAY_AsyncElementGet>, SCR_NativeEntry(&RAY_AsyncElementGet)},
    {1732, "RAY_AsyncGMat_Getf", &EvalAsyncGMatGetf, SCR_NativeEntry(&RAY_AsyncGMat_Getf)},
    {1733, "RAY_AsyncGMat_Geti", &EvalAsyncGMatGeti, SCR_NativeEntry(&RAY_AsyncGMat_Geti)},
    {1734, "RAY_AsyncTriangleGet", &EvalHandleInt<&RAY_AsyncTriangleGet>, SCR_NativeEntry(&RAY_AsyncTriangleGet)},
    {1736, "RAY_AsyncShapeGet", &EvalHandleInt<&RAY_AsyncShapeGet>, SCR_NativeEntry(&RAY_AsyncShapeGet)},
    {1737, "RAY_AsyncMdfGet", &EvalAsyncMdfGet, SCR_NativeEntry(&RAY_AsyncMdfGet)},
    {1750, "RAY_MeshReaperPosGet", &EvalVectorGet<&RAY_MeshReaperPosGet>, SCR_NativeEntry(&RAY_MeshReaperPosGet)},
    {1751, "RAY_MeshReaperNormalGet", &EvalVectorGet<&RAY_MeshReaperNormalGet>, SCR_NativeEntry(&RAY_MeshReaperNormalGet)},
    {1752, "RAY_MeshReaperNextNormalGet", &EvalVectorGet<&RAY_MeshReaperNextNormalGet>,
     SCR_NativeEntry(&RAY_MeshReaperNextNormalGet)},
};

}  // namespace

// Hands over the whole table, so a new function needs just a row above and no change here.
void SCR_RegisterRayFunctions() { SCR_RegisterLibraryRows(kFunctions); }
