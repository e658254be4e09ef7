// Object library: components made, merged and removed by scripts, their
// counts, the bounding box and its screen rectangle, array filtering and
// the kernel's object update lists.

#include "kernel/EngineKernel.h"
#include "kernel/ViewportProject.h"
#include "script/vm/Keywords.h"
#include "script/lib/ObjectLibInternal.h"
#include "world/Bounds.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"
#include "world/ObjectKernel.h"
#include "world/SkeletonUser.h"

using mth::Vector3;

namespace objlib {
namespace {

// A component that is null or no SKL_SkeletonUser is left alone, so callers may pass whatever
// clone or component they hold.
void SetSkeletonIndex(MDF* component, int32_t rank) {
    if (auto* user = dynamic_cast<SKL_SkeletonUser*>(component)) user->SetSkeletonIndex(rank);
}

// Null stands for both a kernel without object state and a list number out of range. The three
// LST_ functions rest on this one test and turn the null into 0, a null object and -1.
WOR_ObjectList* UpdateList(int32_t list) {
    OBJ_KernelState* s = WOR_Objects();
    return s && list >= 0 && list < WOR_UpdateListCount ? &s->updateLists[list] : nullptr;
}

// The box starts from two zero vectors, so an object that is not usable yields zero minimum,
// maximum and centre instead of leftover values. The box is in the object's own space; a caller
// that needs world or screen positions must apply the transform, as OBJ_BVView3Dto2DRect does.
mth::Box Bounds(OBJ* o) {
    mth::Box box = mth::Box::FromMinMax({}, {});
    if (Usable(o)) OBJ_GetLocalBounds(o, box);
    return box;
}

}  // namespace

void OBJ_MdfMerge(OBJ* o, OBJ* source) {
    if (Usable(o) && Usable(source)) OBJ_MergeComponents(o, source, false);
}
void OBJ_MdfMergeMdf(OBJ* o, MDF* component) {
    if (Usable(o) && component) OBJ_MergeComponent(o, component, false);
}
// Type and id are cut to their low 16 bits before the search, so type 65542 names the same
// components as type 6.
void OBJ_MdfMergeById(OBJ* o, OBJ* source, int32_t type, int32_t id) {
    if (Usable(o) && Usable(source)) OBJ_MergeComponentById(o, source, uint16_t(type), uint16_t(id));
}
void OBJ_MdfMergeReplace(OBJ* o, OBJ* source) {
    // Both objects are tested before anything is removed: a bad source leaves the earlier merges
    // in place.
    if (!Usable(o) || !Usable(source)) return;
    OBJ_UnmergeAll(o);
    OBJ_MergeComponents(o, source, false);
}
void OBJ_MdfMergeReset(OBJ* o) {
    if (Usable(o)) OBJ_UnmergeAll(o);
}
void OBJ_MdfMergeRemoveById(OBJ* o, int32_t type, int32_t id) {
    if (Usable(o)) OBJ_UnmergeComponentById(o, uint16_t(type), uint16_t(id));
}

// Puts clones of a skeleton and an animation on the object in place of whatever was merged before.
// The skeleton clone has to come first, because its index among the components is what the
// animation clone and the object's action tree are then pointed at.
int32_t OBJ_SklMerge(OBJ* o, MDF* skeleton, MDF* animation) {
    if (!Usable(o) || !skeleton || !animation) return 1;
    // Earlier merges go first, so repeated calls replace the merged pair instead of piling up
    // clones, and the search below looks through what is left.
    OBJ_UnmergeAll(o);
    // The object's own skeleton stops while the merged one plays.
    if (MDF* own = OBJ_FindComponentById(o, SkeletonType, 0)) {
        // Both bits are cleared in one step before either callback runs, so each callback already
        // sees the final flags.
        own->flags &= ~(MDF_ApplyActive | MDF_RenderActive);
        own->OnApplyChanged(0, 0);
        own->OnRenderChanged(0);
    }
    // If the skeleton cannot be cloned the rank stays 0, and the animation and the action tree are
    // given index 0.
    int32_t rank = 0;
    // The skeleton clone starts with its apply and render flags set, while the animation clone
    // below is added with the merged mark alone.
    if (MDF* k = OBJ_AddClone(o, skeleton, MDF_Merged | MDF_ApplyActive | MDF_RenderActive)) {
        k->Reinit();
        // The object got its sectors before this clone existed, so the clone has to be told of
        // them here.
        k->OnSectorsChanged(o->sectors, o->sectorCount);
        OBJ_GetComponentIndex(o, k, &rank);
    }
    if (MDF* a = OBJ_AddClone(o, animation, MDF_Merged)) {
        // The index is set before Reinit, so the component starts up with the skeleton it is to
        // use. The action tree below follows the same order.
        SetSkeletonIndex(a, rank);
        a->Reinit();
    }
    // The action tree is not cloned: the one the object already has is turned to the new skeleton
    // and started again.
    if (MDF* act = OBJ_FindComponentById(o, ActionTreeType, 0)) {
        SetSkeletonIndex(act, rank);
        act->Reinit();
    }
    // Component flags and bounds depend on the finished set of components, so both are brought up
    // to date after the last change.
    OBJ_UpdateComponentFlags(o);
    OBJ_UpdateBounds(o, 0xFFFFFFFFu);
    return 1;
}

// Unlike OBJ_SklMerge this keeps earlier merges, so a second call adds a second clone. The answer
// tells whether a clone was made: 0 for an unusable object, a null action or a failed clone.
int32_t OBJ_ActMerge(OBJ* o, MDF* action) {
    if (!Usable(o) || !action) return 0;
    MDF* clone = OBJ_AddClone(o, action, MDF_Merged);
    if (!clone) return 0;
    clone->Reinit();
    OBJ_UpdateComponentFlags(o);
    return 1;
}

MDF* OBJ_MdfCreate(OBJ* o, int32_t type) {
    if (!Usable(o)) return nullptr;
    const ViD_EngineTypeRecord* record = ViD_FindEngineType(uint32_t(type));
    // A type without a record, or with a record but no prototype, makes nothing and the script
    // gets null. The clone is marked as created at run time, not as merged.
    MDF* made = record && record->prototype ? OBJ_AddClone(o, record->prototype, MDF_RuntimeCreated) : nullptr;
    if (made) OBJ_UpdateComponentFlags(o);
    return made;
}

MDF* OBJ_MdfByRankGet(OBJ* o, int32_t slot) {
    // A negative slot is refused before the cast, which would turn -1 into 4294967295.
    return Usable(o) && slot >= 0 ? o->Component(uint32_t(slot)) : nullptr;
}
int32_t OBJ_MdfCountGet(OBJ* o) { return Usable(o) ? int32_t(o->ComponentCount()) : 0; }
int32_t OBJ_MdfCountGetByType(OBJ* o, int32_t type) {
    return Usable(o) ? OBJ_CountComponentsOfType(o, uint16_t(type), nullptr) : 0;
}

// Filters in place without keeping the order. With A, X, B, C where only X fails, C is copied over
// X and tested next, then B passes: the array begins A, C, B and the answer is 3. Words past the
// returned count are leftovers that the script should not read.
int32_t OBJ_ArrayFilter(uint32_t* array, int32_t count, uint32_t capacity) {
    // A count of zero or less filters nothing, and a count above the capacity is cut to it: 10
    // with room for 4 looks at 4 entries.
    uint32_t n = count > 0 ? (uint32_t(count) < capacity ? uint32_t(count) : capacity) : 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t word;
        std::memcpy(&word, array + i, 4);
        OBJ* o = PTR32_Decode<OBJ>(word);
        // Null words and addresses outside the pool are dropped first, so the filter is asked only
        // about object records.
        if (o && OBJ_IsPoolObject(o) && WOR_ObjectPassesFilter(o, nullptr)) {
            ++i;
            continue;
        }
        std::memcpy(array + i, array + n - 1, 4);  // the last one fills the hole and is tested next
        --n;
    }
    // Scripts set the criteria again before each filtering.
    WOR_ResetObjectFilter(nullptr);
    return int32_t(n);
}

void OBJ_BVGet(OBJ* o, Vector3* min, Vector3* max, Vector3* centre) {
    // The bounds are worked out once for all three results, and each out pointer may be null when
    // the caller does not want that part.
    const mth::Box box = Bounds(o);
    if (min) *min = box.minimum;
    if (max) *max = box.maximum;
    if (centre) *centre = box.centre;
}
void OBJ_BVMinGet(OBJ* o, Vector3* out) { *out = Bounds(o).minimum; }
void OBJ_BVMaxGet(OBJ* o, Vector3* out) { *out = Bounds(o).maximum; }
void OBJ_BVCenterGet(OBJ* o, Vector3* out) { *out = Bounds(o).centre; }

// Answers 0 for an unusable object, an unknown viewport or a projection that reports failure. In
// the first two cases min and max are not touched.
int32_t OBJ_BVView3Dto2DRect(OBJ* o, int32_t viewport, Vector3* min, Vector3* max) {
    const ENG_Viewport* v = ENG_GetViewport(viewport);
    if (!Usable(o) || !v) return 0;
    const mth::Box box = Bounds(o);
    // The box is in object space, so the transform is brought up to date before it carries the box
    // to the screen; a stale one would place the rectangle where the object used to be.
    return ENG_ProjectBounds(*v, box, Updated(o), min, max) ? 1 : 0;
}

int32_t LST_ObjectNbGet(int32_t list) {
    const WOR_ObjectList* l = UpdateList(list);
    return l ? int32_t(l->Count()) : 0;
}
OBJ* LST_ObjectGet(int32_t list, int32_t n) {
    const WOR_ObjectList* l = UpdateList(list);
    // The sign is tested before the cast to size_t, and n equal to the count is already past the
    // end: a list of 3 answers for 0, 1 and 2.
    return l && n >= 0 && size_t(n) < l->Count() ? (*l)[size_t(n)] : nullptr;
}
// A null object or a bad list number gives -1. The object is only looked for and not put through
// Usable.
int32_t LST_ObjectSearch(OBJ* o, int32_t list) {
    const WOR_ObjectList* l = UpdateList(list);
    return l && o ? l->Find(o) : -1;
}

// ---------------------------------------------------------------- adapters

namespace {

using scr::Under;

// A component argument: an address, or an encoded reference looked up
// among the current object's components at the moment of the pop.
bool PopComponent(MDF*& out) {
    // The empty stack is told apart by its count, because a popped null is a valid argument here:
    // the natives refuse it themselves, and the script runs on.
    if (SCR_Stack.count == 0) return false;
    out = static_cast<MDF*>(SCR_PopObjectRef());
    return true;
}

template <void (*F)(OBJ*, OBJ*)>
uintptr_t EvalWithSource(uint32_t* ip) {
    // The object is taken before the pop, so the current-object word is back to the instance's own
    // object even when the stack runs short.
    OBJ* o = TakeObject();
    OBJ* source = nullptr;
    if (!PopObject(source)) return Under(ip);
    F(o, source);
    return Done(ip);
}

// The current object is taken first: an encoded component reference names
// a component of the running instance's own object.
uintptr_t EvalMergeMdf(uint32_t* ip) {
    OBJ* o = TakeObject();
    MDF* c = nullptr;
    if (!PopComponent(c)) return Under(ip);
    OBJ_MdfMergeMdf(o, c);
    return Done(ip);
}

uintptr_t EvalMergeById(uint32_t* ip) {
    OBJ* o = TakeObject();
    int32_t type, id;
    OBJ* source = nullptr;
    // Arguments come off in reverse: the script pushes source, type, id, and id lies on top. The
    // chain stops at the first failed pop, so type and id are not read unless they were filled.
    if (!SCR_PopInt(id) || !SCR_PopInt(type) || !PopObject(source)) return Under(ip);
    OBJ_MdfMergeById(o, source, type, id);
    return Done(ip);
}

uintptr_t EvalMergeRemoveById(uint32_t* ip) {
    OBJ* o = TakeObject();
    int32_t type, id;
    if (!SCR_PopInt(id) || !SCR_PopInt(type)) return Under(ip);
    OBJ_MdfMergeRemoveById(o, type, id);
    return Done(ip);
}

uintptr_t EvalSklMerge(uint32_t* ip) {
    OBJ* o = TakeObject();
    MDF *skeleton = nullptr, *animation = nullptr;
    // The animation lies on top of the skeleton; swapping these pops would hand each prototype to
    // the other's role.
    if (!PopComponent(animation) || !PopComponent(skeleton)) return Under(ip);
    return Pushed(ip, SCR_PushInt(OBJ_SklMerge(o, skeleton, animation)));
}

uintptr_t EvalActMerge(uint32_t* ip) {
    OBJ* o = TakeObject();
    MDF* action = nullptr;
    if (!PopComponent(action)) return Under(ip);
    return Pushed(ip, SCR_PushInt(OBJ_ActMerge(o, action)));
}

template <MDF* (*F)(OBJ*, int32_t)>
uintptr_t EvalComponentByInt(uint32_t* ip) {
    OBJ* o = TakeObject();
    int32_t v;
    if (!SCR_PopInt(v)) return Under(ip);
    return Pushed(ip, PushObject(F(o, v)));
}

uintptr_t EvalArrayFilter(uint32_t* ip) {
    (void)TakeObject();
    int32_t count;
    uint32_t bytes = 0;
    uint8_t* storage = nullptr;
    // The size comes from the stack entry of the array itself. An array of 40 bytes gives a
    // capacity of 10 object values, so a script count of 12 is cut to 10.
    if (!SCR_PopInt(count) || (storage = PopStorage(bytes)) == nullptr) return Under(ip);
    // The script's count is not trusted: the array's own size bounds it.
    return Pushed(ip, SCR_PushInt(OBJ_ArrayFilter(reinterpret_cast<uint32_t*>(storage), count, bytes / 4)));
}

// Out vectors are references: the items point at the script's variables,
// which the natives write only when they have something to write.
using scr::OutVector;

uintptr_t EvalBVGet(uint32_t* ip) {
    OBJ* o = TakeObject();
    // Popped in reverse, centre first. Each pop runs only if the one before it succeeded, so the
    // single test of min covers all three.
    uint8_t* centre = SCR_PopValue(12);
    uint8_t* max = centre ? SCR_PopValue(12) : nullptr;
    uint8_t* min = max ? SCR_PopValue(12) : nullptr;
    if (!min) return Under(ip);
    OutVector a(min), b(max), c(centre);
    OBJ_BVGet(o, &a.v, &b.v, &c.v);
    return Done(ip);
}

uintptr_t EvalView3Dto2DRect(uint32_t* ip) {
    OBJ* o = TakeObject();
    int32_t viewport, inside = 0;
    uint8_t *min, *max;
    if (!scr::PopViewportRect(viewport, min, max)) return Under(ip);
    {
        // The inner block ends the life of both out vectors before the result is pushed; the
        // result is declared outside it to outlive them.
        OutVector a(min), b(max);
        inside = OBJ_BVView3Dto2DRect(o, viewport, &a.v, &b.v);
    }
    return Pushed(ip, SCR_PushInt(inside));
}

// The list functions of counting and fetching apply to no object.
uintptr_t EvalListCount(uint32_t* ip) {
    // TakeObject is not called, so the current-object word stays for the next function that does
    // use it.
    int32_t list;
    if (!SCR_PopInt(list)) return Under(ip);
    return Pushed(ip, SCR_PushInt(LST_ObjectNbGet(list)));
}
uintptr_t EvalListGet(uint32_t* ip) {
    int32_t list, n;
    // The index n lies on top of the list number.
    if (!SCR_PopInt(n) || !SCR_PopInt(list)) return Under(ip);
    return Pushed(ip, PushObject(LST_ObjectGet(list, n)));
}

// Each row ties a number and a name to the adapter that pops the script's arguments and to the
// native itself. LST_ObjectSearch goes through EvalIntQuery: unlike the other two list functions
// it uses the current object, as the one to look for.
const Row kRows[] = {
    {6500, "OBJ_ArrayFilter", &EvalArrayFilter, SCR_NativeEntry(&OBJ_ArrayFilter)},
    {6602, "OBJ_MdfMerge", &EvalWithSource<&OBJ_MdfMerge>, SCR_NativeEntry(&OBJ_MdfMerge)},
    {6603, "OBJ_MdfMergeReplace", &EvalWithSource<&OBJ_MdfMergeReplace>, SCR_NativeEntry(&OBJ_MdfMergeReplace)},
    {6604, "OBJ_MdfMergeReset", &EvalNone<&OBJ_MdfMergeReset>, SCR_NativeEntry(&OBJ_MdfMergeReset)},
    {6607, "OBJ_MdfMergeById", &EvalMergeById, SCR_NativeEntry(&OBJ_MdfMergeById)},
    {6608, "OBJ_MdfMergeMdf", &EvalMergeMdf, SCR_NativeEntry(&OBJ_MdfMergeMdf)},
    {6609, "OBJ_MdfMergeRemoveById", &EvalMergeRemoveById, SCR_NativeEntry(&OBJ_MdfMergeRemoveById)},
    {6650, "OBJ_SklMerge", &EvalSklMerge, SCR_NativeEntry(&OBJ_SklMerge)},
    {6651, "OBJ_ActMerge", &EvalActMerge, SCR_NativeEntry(&OBJ_ActMerge)},
    {7135, "OBJ_MdfCreate", &EvalComponentByInt<&OBJ_MdfCreate>, SCR_NativeEntry(&OBJ_MdfCreate)},
    {7138, "OBJ_BVView3Dto2DRect", &EvalView3Dto2DRect, SCR_NativeEntry(&OBJ_BVView3Dto2DRect)},
    {7139, "OBJ_BVMaxGet", &EvalVectorGet<&OBJ_BVMaxGet>, SCR_NativeEntry(&OBJ_BVMaxGet)},
    {7140, "OBJ_BVMinGet", &EvalVectorGet<&OBJ_BVMinGet>, SCR_NativeEntry(&OBJ_BVMinGet)},
    {7141, "OBJ_BVCenterGet", &EvalVectorGet<&OBJ_BVCenterGet>, SCR_NativeEntry(&OBJ_BVCenterGet)},
    {7142, "OBJ_BVGet", &EvalBVGet, SCR_NativeEntry(&OBJ_BVGet)},
    {7153, "OBJ_MdfByRankGet", &EvalComponentByInt<&OBJ_MdfByRankGet>, SCR_NativeEntry(&OBJ_MdfByRankGet)},
    {7154, "OBJ_MdfCountGet", &EvalIntGet<&OBJ_MdfCountGet>, SCR_NativeEntry(&OBJ_MdfCountGet)},
    {7166, "LST_ObjectNbGet", &EvalListCount, SCR_NativeEntry(&LST_ObjectNbGet)},
    {7167, "LST_ObjectGet", &EvalListGet, SCR_NativeEntry(&LST_ObjectGet)},
    {7168, "LST_ObjectSearch", &EvalIntQuery<&LST_ObjectSearch>, SCR_NativeEntry(&LST_ObjectSearch)},
    {7204, "OBJ_MdfCountGetByType", &EvalIntQuery<&OBJ_MdfCountGetByType>, SCR_NativeEntry(&OBJ_MdfCountGetByType)},
};

}  // namespace

void RegisterComponentFunctions() { SCR_RegisterLibraryRows(kRows); }

}  // namespace objlib
