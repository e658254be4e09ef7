// Object library: fathers and children, copies made at run time, their
// destruction, and the keys and references scripts find objects by.

#include "bigfile/Loader.h"
#include "kernel/Handles.h"
#include "script/vm/CoreLibrary.h"
#include "script/lib/ObjectLibInternal.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

using mth::Transform;
using mth::Vector3;

namespace objlib {
namespace {

// A father argument: none, or an object; anything else refuses the call.
bool FatherArgument(OBJ* father) { return father == nullptr || Usable(father); }

// Null when there is no loader, when the key is unknown or when it names something other than an
// object. The pool test has to precede the cast, as the loader returns an untyped pointer. The
// object found may still be only reserved under its key; OBJ_DynIDIsValid tells that apart.
OBJ* LoadedObject(uint32_t key) {
    loa::Interface* loader = loa::GetInterface();
    void* found = loader ? loader->Find(key) : nullptr;
    return OBJ_IsPoolObject(found) ? static_cast<OBJ*>(found) : nullptr;
}

// Status bits 14, 15, 20 and 21, which DuplicateWith hands on from the source to its copy.
constexpr uint32_t kCopiedRenderStatus = 0x30C000;

// The shared path of the three duplicating natives. A null transform or a key of 0 means that the
// caller asks for no particular placement or id.
OBJ* DuplicateWith(OBJ* source, const Transform* transform, uint32_t key) {
    if (!Usable(source)) return nullptr;
    // The leading :: names the engine's own function, not the script native of the same name in
    // this namespace.
    OBJ* copy = ::OBJ_Duplicate(source, true, transform, true, key);
    // Pending objects are initialised at once, before the status bits are queued for the copy and
    // before the script gets hold of it.
    WOR_InitPendingObjects();
    if (copy) OBJ_QueueFlagsCommandCopy(copy, source->status & kCopiedRenderStatus, 0);
    return copy;
}

}  // namespace

void OBJ_HieSetFather(OBJ* o, OBJ* father) {
    if (!Usable(o) || !FatherArgument(father)) return;
    // An object outside any hierarchy has no record to change, so one is made with the father
    // already in it. This holds for a null father too.
    if (o->hierarchy)
        OBJ_SetFather(o, father);
    else
        OBJ_CreateHierarchy(o, nullptr, father);
}

void OBJ_HieResetFather(OBJ* o) {
    // Without a hierarchy there is nothing to leave, and unlike OBJ_HieSetFather with a null
    // father this makes no record.
    if (Usable(o) && o->hierarchy) OBJ_SetFather(o, nullptr);
}

OBJ* OBJ_HieGetFather(OBJ* o) { return Usable(o) ? OBJ_GetFather(o) : nullptr; }
OBJ* OBJ_HieGetFatherInit(OBJ* o) { return Usable(o) ? OBJ_GetInitFather(o) : nullptr; }

int32_t OBJ_ChildrenGet(OBJ* o, uint32_t* array, int32_t max, uint32_t capacity) {
    if (!Usable(o) || !o->children || array == nullptr || max <= 0) return 0;
    // The smaller of the two limits wins: a max of 10 on a 16-byte array, which has a capacity of
    // 4, writes at most 4 children.
    const uint32_t limit = uint32_t(max) < capacity ? uint32_t(max) : capacity;
    uint32_t written = 0;
    for (uint32_t i = 0; i < o->children->count && written < limit; ++i) {
        OBJ* child = o->children->items[i];
        // Skipped children take up no place in the array: A, null, B is written as A, B and the
        // answer is 2. The limit therefore counts children written, not children looked at.
        if (!child || (child->status & OBJ_S_Bit20000000)) continue;
        const uint32_t word = PTR32_Encode(child, "script child list");
        std::memcpy(array + written++, &word, 4);  // storage of a script array: 4-aligned at best
    }
    return int32_t(written);
}

OBJ* OBJ_Duplicate(OBJ* o) { return DuplicateWith(o, nullptr, 0); }
OBJ* OBJ_DuplicateID(OBJ* o, int32_t id) { return DuplicateWith(o, nullptr, DynamicKey(id)); }
OBJ* OBJ_DuplicatePosSet(OBJ* o, const Vector3* p) {
    // DuplicateWith tests the object again, but Updated reads its transform before that, so the
    // test is needed here as well.
    if (!Usable(o)) return nullptr;
    // A copy of the transform is changed, so the source stays where it is while the duplicate
    // keeps its rotation and scale at the new position.
    Transform t = Updated(o);
    t.position = *p;
    return DuplicateWith(o, &t, 0);
}

// Only a duplicate that no table made is really destroyed; any other
// object is switched off and stays.
void OBJ_DestroyWithDelay(OBJ* o, int32_t frames) {
    if (Usable(o)) ::OBJ_DestroyRequest(o, uint16_t(frames));
}
// The plain request is a delayed one with a delay of 1, so both forms follow the same path.
void OBJ_DestroyRequest(OBJ* o) { OBJ_DestroyWithDelay(o, 1); }

int32_t OBJ_IsDying(OBJ* o) { return Usable(o) && ::OBJ_IsDying(o) ? 1 : 0; }

void OBJ_Resurrect(OBJ* o) {
    if (!Usable(o)) return;
    // Apply and render are restored separately. A request bit that is already set skips its
    // update, and a missing one is set before the update that acts on it.
    if (!(o->control & OBJ_C_ApplyRequested)) {
        o->control |= OBJ_C_ApplyRequested;
        OBJ_UpdateApplyActive(o);
    }
    if (!(o->control & OBJ_C_RenderRequested)) {
        o->control |= OBJ_C_RenderRequested;
        OBJ_UpdateRenderActive(o);
    }
}

int32_t OBJ_IsDuplicated(OBJ* o) { return Usable(o) && (o->status & OBJ_S_Dynamic) ? 1 : 0; }
// A source key of 0 is answered with null without asking the loader. Otherwise the original must
// still be loaded to be found.
OBJ* OBJ_OriginalObjGet(OBJ* o) { return Usable(o) && o->sourceKey != 0 ? LoadedObject(o->sourceKey) : nullptr; }
OBJ* OBJ_DuplicatedRefGet(OBJ* o) { return Usable(o) ? LoadedObject(o->sourceKey) : nullptr; }
// Only the low 24 bits of the id count: 5 and 0x1000005 both look up key 0x2000005.
// OBJ_DuplicateID builds its key the same way, which is how a script finds its copy again.
OBJ* OBJ_DynIDGet(int32_t id) { return LoadedObject(DynamicKey(id)); }
// Built, not only reserved under its key.
int32_t OBJ_DynIDIsValid(OBJ* o) { return OBJ_IsPoolObject(o) && o->transforms != nullptr ? 1 : 0; }

int32_t OBJ_ObjRefGet(OBJ* o) {
    if (!Usable(o)) return 0;
    // The handle is made on the first request and kept in the object, so later calls return the
    // same one. A result of 0 also stands for an unusable object.
    if (o->kernelHandle == 0) ENG_AllocHandleFor(o, o->kernelHandle);
    return int32_t(o->kernelHandle);
}

// ---------------------------------------------------------------- adapters

namespace {

using scr::Under;

template <OBJ* (*F)(OBJ*)>
uintptr_t EvalObjectGet(uint32_t* ip) {
    return Pushed(ip, PushObject(F(TakeObject())));
}

uintptr_t EvalHieSetFather(uint32_t* ip) {
    OBJ* o = TakeObject();
    OBJ* father = nullptr;
    // A popped null is a valid father and detaches the object; only an empty stack counts as a
    // failed pop.
    if (!PopObject(father)) return Under(ip);
    OBJ_HieSetFather(o, father);
    return Done(ip);
}

uintptr_t EvalChildrenGet(uint32_t* ip) {
    OBJ* o = TakeObject();
    int32_t max;
    uint32_t bytes = 0;
    uint8_t* storage = nullptr;
    // max lies on top of the array reference, and the array's byte size is read from its own stack
    // entry.
    if (!SCR_PopInt(max) || (storage = PopStorage(bytes)) == nullptr) return Under(ip);
    // The script's max is not trusted: the array's own size bounds it.
    return Pushed(ip, SCR_PushInt(OBJ_ChildrenGet(o, reinterpret_cast<uint32_t*>(storage), max, bytes / 4)));
}

uintptr_t EvalDuplicateID(uint32_t* ip) {
    OBJ* o = TakeObject();
    int32_t id;
    if (!SCR_PopInt(id)) return Under(ip);
    return Pushed(ip, PushObject(OBJ_DuplicateID(o, id)));
}

uintptr_t EvalDuplicatePosSet(uint32_t* ip) {
    OBJ* o = TakeObject();
    Vector3 p;
    if (!Pop(p)) return Under(ip);
    return Pushed(ip, PushObject(OBJ_DuplicatePosSet(o, &p)));
}

// A script that destroys its own object ends there, whether the object
// went or was only switched off.
uintptr_t Destroyed(uint32_t* ip, OBJ* o) {
    // TakeObject has already reset the current object, so the comparison is with keptObject, the
    // instance's own. The null test keeps a call on no object from matching an instance that has
    // none. Only addresses are compared, so o need not be a valid object here.
    if (o != nullptr && reinterpret_cast<uintptr_t>(o) == SCR_VM->keptObject) return SCR_StatusEndInstance;
    return Done(ip);
}

// Serves both OBJ_Destroy and OBJ_DestroyRequest.
uintptr_t EvalDestroy(uint32_t* ip) {
    OBJ* o = TakeObject();
    objlib::OBJ_DestroyRequest(o);
    return Destroyed(ip, o);
}

uintptr_t EvalDestroyWithDelay(uint32_t* ip) {
    OBJ* o = TakeObject();
    int32_t frames;
    if (!SCR_PopInt(frames)) return Under(ip);
    OBJ_DestroyWithDelay(o, frames);
    // The delay holds back the object, not the script: an instance that names its own object ends
    // at this call whatever the number of frames.
    return Destroyed(ip, o);
}

// Applies to no object: the current-object word stays as it is.
uintptr_t EvalDynIDGet(uint32_t* ip) {
    int32_t id;
    if (!SCR_PopInt(id)) return Under(ip);
    return Pushed(ip, PushObject(OBJ_DynIDGet(id)));
}

const Row kRows[] = {
    {6315, "OBJ_HieSetFather", &EvalHieSetFather, SCR_NativeEntry(&OBJ_HieSetFather)},
    {6316, "OBJ_HieResetFather", &EvalNone<&OBJ_HieResetFather>, SCR_NativeEntry(&OBJ_HieResetFather)},
    {6317, "OBJ_HieGetFather", &EvalObjectGet<&OBJ_HieGetFather>, SCR_NativeEntry(&OBJ_HieGetFather)},
    {6600, "OBJ_Duplicate", &EvalObjectGet<&objlib::OBJ_Duplicate>, SCR_NativeEntry(&objlib::OBJ_Duplicate)},
    {6601, "OBJ_Destroy", &EvalDestroy, SCR_NativeEntry(&SCR_NativeNothing)},
    {6605, "OBJ_DestroyWithDelay", &EvalDestroyWithDelay, SCR_NativeEntry(&OBJ_DestroyWithDelay)},
    {6606, "OBJ_IsDying", &EvalIntGet<&objlib::OBJ_IsDying>, SCR_NativeEntry(&objlib::OBJ_IsDying)},
    {6610, "OBJ_DestroyRequest", &EvalDestroy, SCR_NativeEntry(&objlib::OBJ_DestroyRequest)},
    {7132, "OBJ_ChildrenGet", &EvalChildrenGet, SCR_NativeEntry(&OBJ_ChildrenGet)},
    {7146, "OBJ_DuplicateID", &EvalDuplicateID, SCR_NativeEntry(&OBJ_DuplicateID)},
    {7147, "OBJ_DynIDIsValid", &EvalIntGet<&OBJ_DynIDIsValid>, SCR_NativeEntry(&OBJ_DynIDIsValid)},
    {7148, "OBJ_DynIDGet", &EvalDynIDGet, SCR_NativeEntry(&OBJ_DynIDGet)},
    {7151, "OBJ_Resurrect", &EvalNone<&OBJ_Resurrect>, SCR_NativeEntry(&OBJ_Resurrect)},
    {7152, "OBJ_IsDuplicated", &EvalIntGet<&OBJ_IsDuplicated>, SCR_NativeEntry(&OBJ_IsDuplicated)},
    {7159, "OBJ_HieGetFatherInit", &EvalObjectGet<&OBJ_HieGetFatherInit>, SCR_NativeEntry(&OBJ_HieGetFatherInit)},
    {7163, "OBJ_DuplicatedRefGet", &EvalObjectGet<&OBJ_DuplicatedRefGet>, SCR_NativeEntry(&OBJ_DuplicatedRefGet)},
    {7170, "OBJ_OriginalObjGet", &EvalObjectGet<&OBJ_OriginalObjGet>, SCR_NativeEntry(&OBJ_OriginalObjGet)},
    {7203, "OBJ_DuplicatePosSet", &EvalDuplicatePosSet, SCR_NativeEntry(&OBJ_DuplicatePosSet)},
};

}  // namespace

void RegisterLifeFunctions() { SCR_RegisterLibraryRows(kRows); }

}  // namespace objlib

// This function has no row in the table above and is declared outside the namespace, since it
// belongs to the core library; it shares the object library's way of taking the current object.
uintptr_t SCR_eval_OBJ_ObjRefGet(uint32_t* ip) {
    using namespace objlib;
    return Pushed(ip, SCR_PushInt(objlib::OBJ_ObjRefGet(TakeObject())));
}
