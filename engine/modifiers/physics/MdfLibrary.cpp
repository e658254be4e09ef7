/*
 * Lets scripts read and change modifiers through one set of functions that are registered from a
 * single table. Most act on the current target component: they take it, pop their arguments last
 * first, call the modifier or touch its fields, then push a result or step on. A missing component
 * is no error; setters do nothing and getters push 0, a zero vector or an encoded null. Failed
 * pops end in Under and failed pushes in Full. The cinematic list ties together the function that
 * switches components on and the one that switches them off again.
 */
#include "modifiers/physics/MdfLibrary.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "kernel/Handles.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/World.h"

namespace {
// Holds plain pointers and does not own the components. A component must be taken out with
// MDF_CinematicRemove before it is destroyed, because the restore function calls into each entry.
std::vector<MDF*> g_cinematic;

// Function number of the first table row; the later rows count up from it, and it goes into the
// upper 16 bits of the registered id.
constexpr uint32_t kFirstFunction = 0x3A9A;
constexpr uint32_t kEngineWide = 0xFFFF;

uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }
using scr::Full;
using scr::Under;
// A script stack word has 32 bits, so a pointer goes through the encoder before it is pushed.
bool PushPointer(const void* p) { return SCR_PushWord(PTR32_Encode(p, "script reference")); }
uintptr_t PushedInt(uint32_t* ip, int32_t v) { return SCR_PushInt(v) ? Next(ip) : Full(ip); }
uintptr_t PushedPointer(uint32_t* ip, const void* p) { return PushPointer(p) ? Next(ip) : Full(ip); }

OBJ* CurrentObject() { return SCR_TakeCurrentObject(); }

// A parameter id: the first integer in the low 16 bits, the second shifted
// left by 16.
bool PopParameter(uint32_t& id) {
    // The high half was pushed last and so comes off first: 5 then 2 make 0x00020005. The low
    // value is not masked, so it must lie in 0 to 65535 to leave the high half intact.
    int32_t low, high;
    if (!SCR_PopInt(high) || !SCR_PopInt(low)) return false;
    id = uint32_t(low) | (uint32_t(high) << 16);
    return true;
}

// The flag is written even if the owner itself is not applied, but the component is told only when
// the owner is active and the flag really changed. It is written before the call, so
// OnApplyChanged sees the new state.
void ControlApply(MDF* m, bool on) {
    const bool was = (m->flags & MDF_ApplyActive) != 0;
    if (on)
        m->flags |= MDF_ApplyActive;
    else
        m->flags &= ~uint32_t(MDF_ApplyActive);
    OBJ* o = m->OwnerObject();
    if (o != nullptr && (o->control & OBJ_C_ApplyActive) && was != on) m->OnApplyChanged(on ? 1 : 0, 0);
}

// Follows the same rule as ControlApply, with the render flag of the component and that of its
// owner.
void ControlRender(MDF* m, bool on) {
    const bool was = (m->flags & MDF_RenderActive) != 0;
    if (on)
        m->flags |= MDF_RenderActive;
    else
        m->flags &= ~uint32_t(MDF_RenderActive);
    OBJ* o = m->OwnerObject();
    if (o != nullptr && (o->control & OBJ_C_RenderActive) && was != on) m->OnRenderChanged(on ? 1 : 0);
}

template <bool Cinematic>
uintptr_t ControlApplySet(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    int32_t on;
    if (!SCR_PopInt(on)) return Under(ip);
    if (m == nullptr) return Next(ip);
    // Must come before ControlApply, which sets the flag tested here. Components that were already
    // on are not recorded, so the restore function does not switch them off.
    if (Cinematic && on != 0 && (m->flags & MDF_ApplyActive) == 0) MDF_CinematicAdd(m);
    ControlApply(m, on != 0);
    return Next(ip);
}
uintptr_t ControlRenderSet(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    int32_t on;
    if (!SCR_PopInt(on)) return Under(ip);
    if (m != nullptr) ControlRender(m, on != 0);
    return Next(ip);
}
// Switches the recorded components off, then forgets them. OnApplyChanged can run inside the loop,
// so it must not add to or remove from the list.
uintptr_t CinematicRestore(uint32_t* ip) {
    for (MDF* m : g_cinematic)
        if (m != nullptr) ControlApply(m, false);
    g_cinematic.clear();
    return Next(ip);
}
// The script passes the low half of the id, the high half and then the value; the other parameter
// setters use the same order.
uintptr_t Seti(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    int32_t v;
    uint32_t id;
    if (!SCR_PopInt(v) || !PopParameter(id)) return Under(ip);
    if (m != nullptr) m->SetInt(id, v);
    return Next(ip);
}
uintptr_t Geti(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    uint32_t id;
    if (!PopParameter(id)) return Under(ip);
    return PushedInt(ip, m != nullptr ? m->GetInt(id) : 0);
}
uintptr_t Setf(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    float v;
    uint32_t id;
    if (!SCR_PopFloat(v) || !PopParameter(id)) return Under(ip);
    if (m != nullptr) m->SetFloat(id, v);
    return Next(ip);
}
uintptr_t Getf(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    uint32_t id;
    if (!PopParameter(id)) return Under(ip);
    return SCR_PushFloat(m != nullptr ? m->GetFloat(id) : 0.0f) ? Next(ip) : Full(ip);
}
uintptr_t Setv(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    mth::Vector3 v;
    uint8_t* p = SCR_PopValue(sizeof v);
    uint32_t id;
    if (p == nullptr || !PopParameter(id)) return Under(ip);
    // The bytes are read after two further pops, so nothing may be pushed between SCR_PopValue and
    // this copy.
    std::memcpy(&v, p, sizeof v);
    if (m != nullptr) m->SetVector(id, v);
    return Next(ip);
}
uintptr_t Getv(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    uint32_t id;
    if (!PopParameter(id)) return Under(ip);
    const mth::Vector3* v = m != nullptr ? m->GetVector(id) : nullptr;
    // A missing component and an unknown id both end as a zero vector, so the script finds a
    // result of the same size in each case.
    const mth::Vector3 value = v != nullptr ? *v : mth::Vector3();
    uint8_t* out = SCR_PushResult(sizeof value);
    if (out == nullptr) return Full(ip);
    std::memcpy(out, &value, sizeof value);
    return Next(ip);
}
uintptr_t Setmat(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    mth::Matrix4 value;
    uint8_t* p = SCR_PopValue(sizeof value);
    uint32_t id;
    if (p == nullptr || !PopParameter(id)) return Under(ip);
    std::memcpy(&value, p, sizeof value);
    if (m != nullptr) m->SetMatrix(id, value);
    return Next(ip);
}
uintptr_t OwnerGet(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    return PushedPointer(ip, m != nullptr ? m->OwnerObject() : nullptr);
}
uintptr_t GetType(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    return PushedInt(ip, m != nullptr ? int32_t(m->typeKey) : 0);
}
uintptr_t GetSnP(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    return PushedInt(ip, m != nullptr ? int32_t(m->GetSnP()) : 0);
}
uintptr_t SetSnP(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    int32_t space;
    if (!SCR_PopInt(space)) return Under(ip);
    if (m != nullptr) m->SetSnP(uint32_t(space));
    return Next(ip);
}
// Reads n, type and world from the top of the stack down. The world number is checked against the
// slot count, and an empty world slot gives null just as a bad number does.
uintptr_t WorldGetByIndex(uint32_t* ip) {
    int32_t world, type, n;
    if (!SCR_PopInt(n) || !SCR_PopInt(type) || !SCR_PopInt(world)) return Under(ip);
    const EngineKernel* k = ENG_GetKernel();
    const World* w = k != nullptr && world >= 0 && world < k->worldSlotCount ? k->worldTable[world] : nullptr;
    return PushedPointer(ip, w != nullptr ? WOR_GetNthObjectOfType(w, uint16_t(type), n) : nullptr);
}
uintptr_t IsRender(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    return PushedInt(ip, m != nullptr && (m->flags & MDF_RenderActive) ? 1 : 0);
}
uintptr_t IsApply(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    return PushedInt(ip, m != nullptr && (m->flags & MDF_ApplyActive) ? 1 : 0);
}
// Looks on the current object and not on the target component, unlike the MDF_ functions.
uintptr_t ObjGetById(uint32_t* ip) {
    int32_t type, id;
    if (!SCR_PopInt(id) || !SCR_PopInt(type)) return Under(ip);
    OBJ* o = CurrentObject();
    return PushedPointer(ip, o != nullptr ? OBJ_FindComponentById(o, uint16_t(type), uint16_t(id)) : nullptr);
}
// Takes neither an object nor a world; the search is by type and id alone.
uintptr_t WorldGetById(uint32_t* ip) {
    int32_t type, id;
    if (!SCR_PopInt(id) || !SCR_PopInt(type)) return Under(ip);
    return PushedPointer(ip, ENG_FindModifier(uint16_t(type), uint16_t(id)));
}
uintptr_t IdGet(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    return PushedInt(ip, m != nullptr ? int32_t(m->id) : 0);
}
uintptr_t ObjGet(uint32_t* ip) {
    int32_t type, n;
    if (!SCR_PopInt(n) || !SCR_PopInt(type)) return Under(ip);
    OBJ* o = CurrentObject();
    return PushedPointer(ip, o != nullptr ? OBJ_GetNthComponent(o, uint16_t(type), n) : nullptr);
}
// Works like WorldGetByIndex, but on the kernel's current world.
uintptr_t WorldGet(uint32_t* ip) {
    int32_t type, n;
    if (!SCR_PopInt(n) || !SCR_PopInt(type)) return Under(ip);
    const EngineKernel* k = ENG_GetKernel();
    const World* w = k != nullptr ? k->currentWorld : nullptr;
    return PushedPointer(ip, w != nullptr ? WOR_GetNthObjectOfType(w, uint16_t(type), n) : nullptr);
}
uintptr_t IdSet(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    int32_t id;
    if (!SCR_PopInt(id)) return Under(ip);
    // Keeps the low 16 bits, so 65537 is stored as 1. Nothing here checks whether another
    // component has the id.
    if (m != nullptr) m->id = uint16_t(id);
    return Next(ip);
}
uintptr_t Reinit(uint32_t* ip) {
    if (MDF* m = SCR_TakeTargetComponent()) m->Reinit();
    return Next(ip);
}
uintptr_t ApplyDistSet(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    int32_t inner, outer;
    if (!SCR_PopInt(outer) || !SCR_PopInt(inner)) return Under(ip);
    if (m != nullptr) {
        // Both distances are cut to 16 bits: 70000 would be stored as 4464. Their order is not
        // checked.
        m->applyNear = uint16_t(inner);
        m->applyFar = uint16_t(outer);
    }
    return Next(ip);
}
// The answer concerns the owner object; a component without an owner counts as not dying.
uintptr_t IsDying(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    const OBJ* o = m != nullptr ? m->OwnerObject() : nullptr;
    return PushedInt(ip, o != nullptr && (o->status & OBJ_S_Dying) ? 1 : 0);
}
uintptr_t MdfRefGet(uint32_t* ip) {
    MDF* m = SCR_TakeTargetComponent();
    return PushedInt(ip, m != nullptr ? int32_t(ENG_AllocHandle(m)) : 0);
}

struct Row {
    const char* name;
    SCR_EvalFn eval;
};

// In their registration order: ids 0x3A9A to 0x3AB5 of the engine-wide libraries.
const Row kRows[] = {
    {"MDF_ControlApplySet", &ControlApplySet<false>},
    {"MDF_ControlRenderSet", &ControlRenderSet},
    {"MDF_Seti", &Seti},
    {"MDF_Geti", &Geti},
    {"MDF_Setf", &Setf},
    {"MDF_Getf", &Getf},
    {"MDF_Setv", &Setv},
    {"MDF_Getv", &Getv},
    {"MDF_Setmat", &Setmat},
    {"MDF_OwnerGet", &OwnerGet},
    {"MDF_GetType", &GetType},
    {"MDF_GetSnP", &GetSnP},
    {"MDF_SetSnP", &SetSnP},
    {"WOR_MDFGetByIndex", &WorldGetByIndex},
    {"MDF_IsRender", &IsRender},
    {"MDF_IsApply", &IsApply},
    {"OBJ_MDFGetByID", &ObjGetById},
    {"WOR_MDFGetByID", &WorldGetById},
    {"MDF_IDGet", &IdGet},
    {"OBJ_MDFGet", &ObjGet},
    {"WOR_MDFGet", &WorldGet},
    {"MDF_IDSet", &IdSet},
    {"MDF_Reinit", &Reinit},
    {"MDF_ApplyDistSet", &ApplyDistSet},
    {"MDF_IsDying", &IsDying},
    {"MDF_MdfRefGet", &MdfRefGet},
    {"MDF_ControlApplySetCinematic", &ControlApplySet<true>},
    {"MDF_ControlApplySetCinematicRestore", &CinematicRestore},
};
// The ids follow from the position in the table: 28 rows run from 0x3A9A to 0x3A9A + 27 = 0x3AB5.
// A row inserted in the middle would shift the ids of all rows after it, so new ones belong at the
// end.
static_assert(sizeof kRows / sizeof kRows[0] == 28);

}  // namespace

void MDF_RegisterLibrary() {
    if (!SCR_IsSystemUp()) return;  // no registry to enter them in
    uint32_t index = kFirstFunction;
    for (const Row& r : kRows)
        SCR_RegisterFunction((index++ << 16) | kEngineWide, r.eval, nullptr, 0, SCR_KindFunction, r.name);
}

// Does not look for duplicates, which is why the removal goes through the whole list.
void MDF_CinematicAdd(MDF* component) { g_cinematic.push_back(component); }

void MDF_CinematicRemove(MDF* component) {
    for (size_t i = 0; i < g_cinematic.size();) {
        if (g_cinematic[i] == component) {
            // The moved-in last element is checked next, at the same place.
            g_cinematic[i] = g_cinematic.back();
            g_cinematic.pop_back();
        } else {
            // Moves on only when nothing was removed. Taking A out of A, B, A first gives A, B,
            // then B, with index 0 checked three times.
            ++i;
        }
    }
}

// Forgets the components without switching them off, unlike the restore function.
void MDF_CinematicClear() { g_cinematic.clear(); }

uint32_t MDF_CinematicCount() { return static_cast<uint32_t>(g_cinematic.size()); }
