// Object library: the state words of an object (status, control, custom
// bits), its ranks, sectors, update lists, the viewer list, identity and
// owner.

#include "kernel/EngineKernel.h"
#include "script/vm/CoreLibrary.h"
#include "script/lib/ObjectLibInternal.h"
#include "world/Bounds.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/World.h"

namespace objlib {

// Lets scripts read and change an object's bookkeeping, and follows a write with an engine call
// where other state depends on it. For apply and render the control word keeps a requested bit
// apart from an active one: the switches change the request, while OBJ_IsApply and OBJ_IsRender
// report the active bit. An object that fails Usable reads as 0 or null and ignores writes. As in
// the other object libraries, adapters move arguments and results over the script stack, and the
// table at the end is registered in one call.
int32_t OBJ_StatusGet(OBJ* o) { return Usable(o) ? int32_t(o->status) : 0; }
int32_t OBJ_ControlGet(OBJ* o) { return Usable(o) ? int32_t(o->control) : 0; }

void OBJ_ControlApplySet(OBJ* o, int32_t on) {
    // Both sides are reduced to a bool first, so any nonzero value of on counts as on. A request
    // that already stands returns here, and the toggle below relies on that: it runs only when the
    // bit differs.
    if (!Usable(o) || (on != 0) == ((o->control & OBJ_C_ApplyRequested) != 0)) return;
    o->control ^= OBJ_C_ApplyRequested;
    // Needed after the toggle, since the request alone does not change what OBJ_IsApply reports.
    OBJ_UpdateApplyActive(o);
}

void OBJ_ControlRenderSet(OBJ* o, int32_t on) {
    if (!Usable(o)) return;
    // The renderer may be drawing the object: the change waits for its list.
    if (on)
        OBJ_QueueFlagsCommand(o, OBJ_C_RenderRequested, 0);
    else
        OBJ_QueueFlagsCommand(o, 0, OBJ_C_RenderRequested);
}

void OBJ_ControlOldPosSet(OBJ* o, int32_t on) {
    if (Usable(o)) OBJ_KeepOldTransform(o, on != 0);
}

// Answers whether the object is active for rendering, not whether that was asked for. Just after
// OBJ_ControlRenderSet it can still give the old answer, because that change is queued.
int32_t OBJ_IsRender(OBJ* o) { return Usable(o) && (o->control & OBJ_C_RenderActive) ? 1 : 0; }
int32_t OBJ_IsApply(OBJ* o) { return Usable(o) && (o->control & OBJ_C_ApplyActive) ? 1 : 0; }

// Sets first and clears after, so a bit in both masks ends up cleared. From bits 5 with set 2 and
// clear 1 the result is 6. OBJ_ControlSet settles the same overlap the other way.
void OBJ_CustomBitsSet(OBJ* o, int32_t set, int32_t clear) {
    if (Usable(o)) o->customBits = (o->customBits | uint32_t(set)) & ~uint32_t(clear);
}
int32_t OBJ_CustomBitsGet(OBJ* o) { return Usable(o) ? int32_t(o->customBits) : 0; }
// One matching bit is enough: bits 2 tested with mask 6 gives 1. A mask of 0 gives 0.
int32_t OBJ_CustomBitsTest(OBJ* o, int32_t mask) { return Usable(o) && (o->customBits & uint32_t(mask)) ? 1 : 0; }
void OBJ_CustomBitsNot(OBJ* o, int32_t mask) {
    if (Usable(o)) o->customBits ^= uint32_t(mask);
}

void OBJ_UpdateCullingDistance(OBJ* o) {
    // Recomputes no distance here; it asks for the bounds to be refreshed as if the scale had
    // changed.
    if (Usable(o)) OBJ_UpdateBounds(o, OBJ_R_Scale);
}

void OBJ_AnimTuningBlend(OBJ* o, int32_t value) {
    // Keeps the low eight bits: 255 is the largest value that survives, and 256 is stored as 0.
    if (Usable(o)) o->animTuningBlend = uint8_t(value);
}

// Ranks are cut to eight bits before they are passed on, so 256 arrives as 0 and -1 as 255. The
// change goes through the object model and not straight into the field that OBJ_ApplyRankGet
// reads.
void OBJ_ApplyRankSet(OBJ* o, int32_t rank) {
    if (Usable(o)) OBJ_SetApplyRank(o, uint8_t(rank));
}
void OBJ_RenderRankSet(OBJ* o, int32_t rank) {
    if (Usable(o)) OBJ_SetRenderRank(o, uint8_t(rank));
}
int32_t OBJ_ApplyRankGet(OBJ* o) { return Usable(o) ? o->applyRank : 0; }
int32_t OBJ_RenderRankGet(OBJ* o) { return Usable(o) ? o->renderRank : 0; }

// Changes several control bits in one call and then refreshes what hangs on them. A bit in both
// masks ends up set.
void OBJ_ControlSet(OBJ* o, int32_t set, int32_t clear) {
    if (!Usable(o)) return;
    const uint32_t s = uint32_t(set), k = uint32_t(clear);
    // Has to run before the control word is written, because it compares the request with the old
    // bit. The tree is touched only on a real change, so an object is not inserted or removed
    // twice; with the bit in both masks the set side counts, as it does in the write below.
    if ((s | k) & OBJ_C_NoSpatialTree) {
        if ((s & OBJ_C_NoSpatialTree) && !(o->control & OBJ_C_NoSpatialTree))
            ENG_SpatialTreeRemove(o);
        else if (!(s & OBJ_C_NoSpatialTree) && (o->control & OBJ_C_NoSpatialTree))
            ENG_SpatialTreeInsert(o);
    }
    o->control = (o->control & ~k) | s;
    // Both active bits are worked out again from the word just written, so these calls must stay
    // after it.
    OBJ_UpdateApplyActive(o);
    OBJ_UpdateRenderActive(o);
    // Hiding or showing affects visibility and sectors, so the bounds are refreshed for these two
    // reasons, and only if the hidden bit was in one of the masks.
    if ((s | k) & OBJ_C_Hidden) OBJ_UpdateBounds(o, OBJ_R_Visibility | OBJ_R_Sectors);
}

int32_t OBJ_ControlTest(OBJ* o, int32_t mask) { return Usable(o) && (o->control & uint32_t(mask)) ? 1 : 0; }

int32_t OBJ_SectoGet(OBJ* o, int32_t n) {
    // An index outside 0 to OBJ_MaxSectors - 1 answers 0 and does not read past the array.
    return Usable(o) && n >= 0 && n < OBJ_MaxSectors ? int32_t(o->sectors[n]) : 0;
}

// Adds the object to the kernel's viewer list. With no kernel or a full list the call is dropped
// without notice, and an object added twice takes two places.
void OBJ_WakeUpSet(OBJ* o) {
    EngineKernel* k = ENG_GetKernel();
    if (!Usable(o) || !k || k->frameViewerCount < 0 || k->frameViewerCount >= ENG_MaxFrameViewers) return;
    // The count is the next free index. The test above keeps it below ENG_MaxFrameViewers, so the
    // last write lands on the last element.
    k->frameViewers[k->frameViewerCount++] = o;
}

void OBJ_SectoSetMask(OBJ* o, int32_t mask) {
    if (!Usable(o)) return;
    o->sectorMask = uint8_t(mask);
    // The mask has an effect on the sectors only through this update, so it follows the write.
    // Bits above the low eight are lost in the cast before it.
    OBJ_UpdateSectors(o);
}
int32_t OBJ_SectoGetMask(OBJ* o) { return Usable(o) ? o->sectorMask : 0; }

int32_t OBJ_ListGet(OBJ* o) { return Usable(o) ? o->currentListMask : 0; }
void OBJ_ListSet(OBJ* o, int32_t mask) {
    // Goes through the world and not into the field, and keeps the low sixteen bits: 65536 arrives
    // as an empty mask.
    if (Usable(o)) WOR_SetObjectListMask(o, uint16_t(mask));
}

uint32_t OBJ_KeyGet(OBJ* o) { return Usable(o) ? o->key : 0; }
// An object without a link has no carrier and answers null, the same as an unusable one.
OBJ* OBJ_OwnerGet(OBJ* o) { return Usable(o) && o->link ? o->link->carrier : nullptr; }

void OBJ_WorldAssign(OBJ* o, uint32_t worldKey) {
    if (!Usable(o)) return;
    // An unknown key leaves the object in its present world. With a known key the world pointer is
    // what changes here; lists and sectors are not touched.
    if (World* w = WOR_FindWorldByKey(worldKey)) o->world = w;
}

void OBJ_SetViewportVisibility(OBJ* o, int32_t viewport, int32_t visible) {
    // Both numbers are cast to unsigned, so a viewport of -1 arrives as 4294967295. The work is
    // done by the object's components.
    if (Usable(o)) OBJ_SetComponentsViewportVisibility(o, uint32_t(viewport), uint32_t(visible));
}

// ---------------------------------------------------------------- adapters

namespace {

using scr::Under;

// Serves the setters with one integer; those that want fewer bits narrow the value themselves.
template <void (*F)(OBJ*, int32_t)>
uintptr_t EvalIntSet(uint32_t* ip) {
    OBJ* o = TakeObject();
    int32_t v;
    if (!SCR_PopInt(v)) return Under(ip);
    F(o, v);
    return Done(ip);
}

template <void (*F)(OBJ*, int32_t, int32_t)>
uintptr_t EvalTwoInts(uint32_t* ip) {
    OBJ* o = TakeObject();
    int32_t a, b;
    // The second integer comes off first, which for the mask setters is clear before set. Swapped,
    // a script would clear the bits it meant to set.
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    F(o, a, b);
    return Done(ip);
}

// OBJ_DriveModeSet and DBG_ObjSetType: the argument goes, nothing happens.
uintptr_t EvalIgnoredInt(uint32_t* ip) {
    (void)TakeObject();
    // The argument is still popped, because a value left behind would be taken for an argument by
    // the next call.
    int32_t v;
    return SCR_PopInt(v) ? Done(ip) : Under(ip);
}

// Pushed as a raw word, since the key is unsigned and covers the full 32 bits.
uintptr_t EvalKeyGet(uint32_t* ip) { return Pushed(ip, SCR_PushWord(OBJ_KeyGet(TakeObject()))); }
uintptr_t EvalOwnerGet(uint32_t* ip) { return Pushed(ip, PushObject(OBJ_OwnerGet(TakeObject()))); }
// Objects carry no names in this build.
uintptr_t EvalGetName(uint32_t* ip) {
    (void)TakeObject();
    // A script that asks for a name still gets one value, so its stack keeps the expected depth.
    return Pushed(ip, SCR_PushWord(0));
}
uintptr_t EvalWorldAssign(uint32_t* ip) {
    OBJ* o = TakeObject();
    uint32_t key;
    // The world key is read as a word and not as an int, matching the unsigned parameter of
    // OBJ_WorldAssign.
    if (!SCR_PopWord(key)) return Under(ip);
    OBJ_WorldAssign(o, key);
    return Done(ip);
}

// The rows that do nothing or answer 0 pair their adapter with a shared native stub, so both ways
// of calling them still agree.
const Row kRows[] = {
    {6321, "OBJ_KeyGet", &EvalKeyGet, SCR_NativeEntry(&OBJ_KeyGet)},
    {6400, "OBJ_StatusGet", &EvalIntGet<&OBJ_StatusGet>, SCR_NativeEntry(&OBJ_StatusGet)},
    {6401, "OBJ_ControlGet", &EvalIntGet<&OBJ_ControlGet>, SCR_NativeEntry(&OBJ_ControlGet)},
    {6402, "OBJ_ControlApplySet", &EvalIntSet<&OBJ_ControlApplySet>, SCR_NativeEntry(&OBJ_ControlApplySet)},
    {6403, "OBJ_ControlRenderSet", &EvalIntSet<&OBJ_ControlRenderSet>, SCR_NativeEntry(&OBJ_ControlRenderSet)},
    {6404, "OBJ_ControlOldPosSet", &EvalIntSet<&OBJ_ControlOldPosSet>, SCR_NativeEntry(&OBJ_ControlOldPosSet)},
    {6405, "OBJ_IsRender", &EvalIntGet<&OBJ_IsRender>, SCR_NativeEntry(&OBJ_IsRender)},
    {6406, "OBJ_IsApply", &EvalIntGet<&OBJ_IsApply>, SCR_NativeEntry(&OBJ_IsApply)},
    {7000, "OBJ_CustomBitsSet", &EvalTwoInts<&OBJ_CustomBitsSet>, SCR_NativeEntry(&OBJ_CustomBitsSet)},
    {7001, "OBJ_CustomBitsGet", &EvalIntGet<&OBJ_CustomBitsGet>, SCR_NativeEntry(&OBJ_CustomBitsGet)},
    {7002, "OBJ_CustomBitsTest", &EvalIntQuery<&OBJ_CustomBitsTest>, SCR_NativeEntry(&OBJ_CustomBitsTest)},
    {7003, "OBJ_CustomBitsNot", &EvalIntSet<&OBJ_CustomBitsNot>, SCR_NativeEntry(&OBJ_CustomBitsNot)},
    {7114, "OBJ_UpdateCullingDistance", &EvalNone<&OBJ_UpdateCullingDistance>,
     SCR_NativeEntry(&OBJ_UpdateCullingDistance)},
    {7116, "DBG_ObjSetType", &EvalIgnoredInt, SCR_NativeEntry(&SCR_NativeNothing)},
    {7117, "OBJ_DriveModeSet", &EvalIgnoredInt, SCR_NativeEntry(&SCR_NativeNothing)},
    {7122, "OBJ_AnimTuningBlend", &EvalIntSet<&OBJ_AnimTuningBlend>, SCR_NativeEntry(&OBJ_AnimTuningBlend)},
    {7126, "OBJ_ApplyRankSet", &EvalIntSet<&OBJ_ApplyRankSet>, SCR_NativeEntry(&OBJ_ApplyRankSet)},
    {7127, "OBJ_RenderRankSet", &EvalIntSet<&OBJ_RenderRankSet>, SCR_NativeEntry(&OBJ_RenderRankSet)},
    {7128, "OBJ_ApplyRankGet", &EvalIntGet<&OBJ_ApplyRankGet>, SCR_NativeEntry(&OBJ_ApplyRankGet)},
    {7129, "OBJ_RenderRankGet", &EvalIntGet<&OBJ_RenderRankGet>, SCR_NativeEntry(&OBJ_RenderRankGet)},
    {7131, "OBJ_ControlSet", &EvalTwoInts<&OBJ_ControlSet>, SCR_NativeEntry(&OBJ_ControlSet)},
    {7134, "OBJ_ControlTest", &EvalIntQuery<&OBJ_ControlTest>, SCR_NativeEntry(&OBJ_ControlTest)},
    {7136, "OBJ_SectoGet", &EvalIntQuery<&OBJ_SectoGet>, SCR_NativeEntry(&OBJ_SectoGet)},
    {7143, "OBJ_WakeUpSet", &EvalNone<&OBJ_WakeUpSet>, SCR_NativeEntry(&OBJ_WakeUpSet)},
    {7155, "OBJ_WorldAssign", &EvalWorldAssign, SCR_NativeEntry(&OBJ_WorldAssign)},
    {7158, "OBJ_SectoSetMask", &EvalIntSet<&OBJ_SectoSetMask>, SCR_NativeEntry(&OBJ_SectoSetMask)},
    {7160, "OBJ_SectoGetMask", &EvalIntGet<&OBJ_SectoGetMask>, SCR_NativeEntry(&OBJ_SectoGetMask)},
    {7164, "OBJ_ListGet", &EvalIntGet<&OBJ_ListGet>, SCR_NativeEntry(&OBJ_ListGet)},
    {7165, "OBJ_ListSet", &EvalIntSet<&OBJ_ListSet>, SCR_NativeEntry(&OBJ_ListSet)},
    {7171, "OBJ_OwnerGet", &EvalOwnerGet, SCR_NativeEntry(&OBJ_OwnerGet)},
    {7180, "OBJ_GetName", &EvalGetName, SCR_NativeEntry(&SCR_NativeZero)},
    {7181, "OBJ_SetViewportVisibility", &EvalTwoInts<&OBJ_SetViewportVisibility>,
     SCR_NativeEntry(&OBJ_SetViewportVisibility)},
};

}  // namespace

// Hands over this library's rows; the placement and rotation libraries each have a call of their
// own.
void RegisterStateFunctions() { SCR_RegisterLibraryRows(kRows); }

}  // namespace objlib
