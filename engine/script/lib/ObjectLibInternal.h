#pragma once
// Shared pieces of the object library's adapters: the object a function
// applies to, checked pops and pushes of its values, and the registration
// rows each part of the library contributes.

#include <cstdint>
#include <cstring>

#include "core/Ptr32.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/ObjectLib.h"
#include "world/Object.h"

namespace objlib {

// The current object as a plain pointer (never decoded); the word goes back
// to the running instance's own object before anything is popped.
inline OBJ* TakeObject() {
    SCR_VMState* vm = SCR_VM;
    OBJ* o = reinterpret_cast<OBJ*>(vm->currentObject);
    vm->currentObject = vm->keptObject;
    return o;
}

// Control 0x800: a script placement marks the object placed.
inline void MarkPlaced(OBJ* o) {
    if (o->control & OBJ_C_SetterMarksPlaced) o->status |= OBJ_S_Placed;
}

// The current transform, brought up to date.
inline const mth::Transform& Updated(OBJ* o) {
    OBJ_UpdateTransform(o);
    return o->Current();
}

using scr::Pop;
using scr::Push;
using scr::PushObject;
using scr::Pushed;
// An object argument: a plain pointer in a 4-byte value.
inline bool PopObject(OBJ*& out) {
    uint32_t word = 0;
    if (!SCR_PopWord(word)) return false;
    out = PTR32_Decode<OBJ>(word);
    return true;
}
// A reference argument (an array variable): the storage its item points
// at and the bytes it holds; null on an empty stack.
inline uint8_t* PopStorage(uint32_t& bytes) {
    const SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0) return nullptr;
    bytes = s.sizes[s.count - 1];
    return SCR_PopValue(bytes);
}

inline uintptr_t Done(uint32_t* ip) { return scr::Next(ip, 1); }

// A function of no arguments and no result.
template <void (*F)(OBJ*)>
uintptr_t EvalNone(uint32_t* ip) {
    F(TakeObject());
    return Done(ip);
}

template <int32_t (*F)(OBJ*)>
uintptr_t EvalIntGet(uint32_t* ip) {
    return Pushed(ip, SCR_PushInt(F(TakeObject())));
}

template <void (*F)(OBJ*, mth::Vector3*)>
uintptr_t EvalVectorGet(uint32_t* ip) {
    OBJ* o = TakeObject();
    mth::Vector3 r;
    F(o, &r);
    return Pushed(ip, Push(r));
}

template <int32_t (*F)(OBJ*, int32_t)>
uintptr_t EvalIntQuery(uint32_t* ip) {
    OBJ* o = TakeObject();
    int32_t v;
    if (!SCR_PopInt(v)) return scr::Under(ip);
    return Pushed(ip, SCR_PushInt(F(o, v)));
}

using Row = SCR_LibraryRow;

// The parts, registered in this order.
void RegisterPlacementFunctions();
void RegisterRotationFunctions();
void RegisterStateFunctions();
void RegisterLifeFunctions();
void RegisterComponentFunctions();

}  // namespace objlib
