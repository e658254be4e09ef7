// GRP_, TBL_, EVE_ and LIP_: the script libraries of the group,
// object-table, events and lips types (the types register them from the
// world model).

#include "world/TypeScriptLibraries.h"

#include <cstring>

#include "anim/animation/Lips.h"
#include "core/Ptr32.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"
#include "script/lib/NativeAdapter.h"
#include "script/lib/TypeLibrary.h"
#include "world/Events.h"
#include "world/GroupType.h"
#include "world/Object.h"
#include "world/ObjectTable.h"
#include "world/Skeleton.h"

namespace {

// These numbers both select the receiver in SCR_TypeTarget and file the rows at registration, so
// the two uses have to agree.
constexpr uint16_t kGroupType = 4;
constexpr uint16_t kTableType = 7;
constexpr uint16_t kEventsType = 13;

uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }
using scr::Full;
using scr::Under;

// Null without a receiver of this type. The wrappers pop their arguments before they look at it,
// so the stack stays in step either way.
GRP_Group* Group() { return SCR_TypeTarget<GRP_Group>(kGroupType); }
TBL_Table* Table() { return SCR_TypeTarget<TBL_Table>(kTableType); }

OBJ* CurrentObject() { return SCR_TakeCurrentObject(); }

using scr::Pop;
using scr::Push;
using scr::PushObject;

// ---- groups ----
uintptr_t ObjGetByRank(uint32_t* ip) {
    int32_t rank;
    if (!SCR_PopInt(rank)) return Under(ip);
    return PushObject(GRP_ObjGetByRank(Group(), rank)) ? Next(ip) : Full(ip);
}
uintptr_t ObjGetCount(uint32_t* ip) { return SCR_PushInt(GRP_ObjGetCount(Group())) ? Next(ip) : Full(ip); }
// F is fixed at compile time, so one wrapper serves GRP_ApplySet and GRP_RenderSet, and another
// setter of this shape needs only a table row.
template <void (*F)(GRP_Group*, int32_t)>
uintptr_t IntSetter(uint32_t* ip) {
    int32_t on;
    if (!SCR_PopInt(on)) return Under(ip);
    if (GRP_Group* g = Group()) F(g, on);
    return Next(ip);
}
uintptr_t OwnerPosSet(uint32_t* ip) {
    mth::Vector3 v;
    if (!Pop(v)) return Under(ip);
    if (GRP_Group* g = Group()) GRP_OwnerPosSet(g, v);
    return Next(ip);
}
template <mth::Vector3 (*F)(GRP_Group*)>
uintptr_t VectorGetter(uint32_t* ip) {
    GRP_Group* g = Group();
    // Without a group a default vector is pushed, since the script expects a result in any case.
    return Push(g != nullptr ? F(g) : mth::Vector3()) ? Next(ip) : Full(ip);
}
template <void (*F)(GRP_Group*, const mth::Vector3&, const mth::Vector3&)>
uintptr_t AxesSetter(uint32_t* ip) {
    mth::Vector3 a, b;
    // The second vector was pushed last and so comes off first; swapped pops would hand F its two
    // vectors exchanged.
    if (!Pop(b) || !Pop(a)) return Under(ip);
    if (GRP_Group* g = Group()) F(g, a, b);
    return Next(ip);
}
// Asks about the current object, not the receiver; the table binds it as both GRP_OwnerGet and
// OBJ_GRPOwnerGet.
uintptr_t OwnerGet(uint32_t* ip) { return PushObject(GRP_OwnerGet(CurrentObject())) ? Next(ip) : Full(ip); }
uintptr_t DuplicateDestroy(uint32_t* ip) {
    if (GRP_Group* g = Group()) GRP_DuplicateDestroy(g);
    return Next(ip);
}
template <void (*F)(GRP_Group*, OBJ*)>
uintptr_t ObjectArgument(uint32_t* ip) {
    // A null reference is not an underflow here: the call is skipped and the script goes on, so F
    // can count on both pointers.
    OBJ* o = static_cast<OBJ*>(SCR_PopObjectRef());
    if (GRP_Group* g = Group(); g != nullptr && o != nullptr) F(g, o);
    return Next(ip);
}
uintptr_t ChildMoveToInit(uint32_t* ip) {
    if (GRP_Group* g = Group()) GRP_OwnerChildMoveToInit(g);
    return Next(ip);
}

// ---- object tables ----
// Scripts count shapes from 0 and remove the current one with -1; the
// table counts from 1, 0 for none.
uintptr_t SetShape(uint32_t* ip) {
    int32_t n;
    if (!SCR_PopInt(n)) return Under(ip);
    // -1 becomes 0, which removes the shape, and 0 becomes 1, the first one. Values below -1 are
    // dropped, since -2 would turn into 4294967295.
    if (TBL_Table* t = Table(); t != nullptr && n >= -1) TBL_BuildShape(t, uint32_t(n + 1));
    return Next(ip);
}
uintptr_t CurrentShapeGet(uint32_t* ip) {
    TBL_Table* t = Table();
    return SCR_PushInt(t ? t->currentShape : -1) ? Next(ip) : Full(ip);
}
// A negative id, such as the -1 LinkCreate pushes on failure, is treated as no link, so a script
// may pass a failed id to the offset calls without effect.
TBL_Link* LinkOf(TBL_Table* t, int32_t id) {
    if (!t || id < 0) return nullptr;
    auto it = t->links.find(uint32_t(id));
    return it == t->links.end() ? nullptr : &it->second;
}
uintptr_t LinkOffsetSet(uint32_t* ip) {
    mth::Matrix4 m;
    int32_t id;
    // The matrix was pushed after the id, so it comes off first.
    if (!Pop(m) || !SCR_PopInt(id)) return Under(ip);
    if (TBL_Link* l = LinkOf(Table(), id)) l->offset = m;
    return Next(ip);
}
// The matrix variable is passed by its storage; one without room for a
// matrix is left alone.
uintptr_t LinkOffsetGet(uint32_t* ip) {
    scr::ArrayItem a;
    int32_t id;
    if (!scr::PopArray(a) || !SCR_PopInt(id)) return Under(ip);
    // a.data is raw script storage, hence the byte copy. When the link is unknown the script's
    // matrix keeps what it held.
    if (TBL_Link* l = LinkOf(Table(), id); l && a.bytes >= sizeof l->offset)
        std::memcpy(a.data, &l->offset, sizeof l->offset);
    return Next(ip);
}
// Plain-call counterpart of LinkOffsetSet, without the stack; the table names it in the native
// column.
void TBL_LinkOffsetSet(TBL_Table* t, int32_t id, const mth::Matrix4& m) {
    if (TBL_Link* l = LinkOf(t, id)) l->offset = m;
}
// Serves TBL_UpdateObjectsPosition and TBL_UpdateLinksPosition alike.
uintptr_t UpdatePositions(uint32_t* ip) {
    if (TBL_Table* t = Table()) TBL_PlaceLinks(t);
    return Next(ip);
}
// Scripts name a bone by its channel; the links keep its bone key.
uintptr_t LinkCreate(uint32_t* ip) {
    OBJ* o = static_cast<OBJ*>(SCR_PopObjectRef());
    int32_t channel;
    if (!SCR_PopInt(channel)) return Under(ip);
    TBL_Table* t = Table();
    uint32_t key = 0;
    // The channel is looked up only when there is an object to attach. key has meaning only when
    // the lookup succeeds, so a failure pushes -1 and makes no link.
    const bool known = o != nullptr && TBL_ChannelBoneKey(t, channel, key);
    return SCR_PushInt(known ? int32_t(TBL_LinkObject(t, key, o)) : -1) ? Next(ip) : Full(ip);
}
uintptr_t LinkDestroy(uint32_t* ip) {
    int32_t id;
    if (!SCR_PopInt(id)) return Under(ip);
    if (TBL_Table* t = Table()) TBL_RemoveLink(t, uint32_t(id));
    return Next(ip);
}
// The reference names a skeleton only when the live set knows its address:
// a stale or made-up word binds nothing. Null unbinds.
uintptr_t SetSkeleton(uint32_t* ip) {
    uint32_t ref;
    // The reference is popped as a bare word, so that 0 can be told from a word that resolves to
    // nothing.
    if (!SCR_PopWord(ref)) return Under(ip);
    TBL_Table* t = Table();
    if (!t) return Next(ip);
    if (ref == 0) {
        TBL_SetSkeleton(t, nullptr);
        return Next(ip);
    }
    // The resolved address goes through SKL_FindLive before it is used as a skeleton. A failed
    // lookup warns, keeps the skeleton already bound and lets the script run on.
    if (SKL* s = SKL_FindLive(SCR_ResolveObjectRef(ref)))
        TBL_SetSkeleton(t, s);
    else
        scr::Warn(ip, "TBL_SetSkeleton: the reference names no skeleton");
    return Next(ip);
}
uintptr_t ObjGetById(uint32_t* ip) {
    int32_t channel, second;
    if (!SCR_PopInt(second) || !SCR_PopInt(channel)) return Under(ip);
    TBL_Table* t = Table();
    uint32_t key = 0;
    // An unknown channel gives a null object, and key is not read in that case.
    OBJ* found = TBL_ChannelBoneKey(t, channel, key) ? TBL_FindObject(t, key, uint32_t(second)) : nullptr;
    return PushObject(found) ? Next(ip) : Full(ip);
}

// ---- events ----
EVE_Events* Events() { return SCR_TypeTarget<EVE_Events>(kEventsType); }

// F gets the receiver untested, null included, unlike in IntSetter above; a function bound here
// has to cope with that.
template <void (*F)(EVE_Events*)>
uintptr_t EventsCall(uint32_t* ip) {
    F(Events());
    return Next(ip);
}
// The same wrapper serves the track calls and EVE_SetBegAll and EVE_SetEndAll, since it passes the
// integer on without giving it a meaning.
template <void (*F)(EVE_Events*, int32_t)>
uintptr_t EventsIntCall(uint32_t* ip) {
    int32_t a;
    if (!SCR_PopInt(a)) return Under(ip);
    F(Events(), a);
    return Next(ip);
}
uintptr_t IsTrackRunning(uint32_t* ip) {
    int32_t track;
    if (!SCR_PopInt(track)) return Under(ip);
    return SCR_PushInt(EVE_IsTrackRunning(Events(), track)) ? Next(ip) : Full(ip);
}
uintptr_t SetTimeTrack(uint32_t* ip) {
    int32_t track;
    float time;
    // Scripts push the track and then the time.
    if (!SCR_PopFloat(time) || !SCR_PopInt(track)) return Under(ip);
    EVE_SetTimeTrack(Events(), track, time);
    return Next(ip);
}
uintptr_t SetTimeAll(uint32_t* ip) {
    int32_t onlyRunning;
    float time;
    // The switch is pushed last, here and in SetTimeAllToLabel, so it is popped before the time or
    // the label.
    if (!SCR_PopInt(onlyRunning) || !SCR_PopFloat(time)) return Under(ip);
    EVE_SetTimeAll(Events(), time, onlyRunning);
    return Next(ip);
}
uintptr_t SetTimeAllToLabel(uint32_t* ip) {
    int32_t label, onlyRunning;
    if (!SCR_PopInt(onlyRunning) || !SCR_PopInt(label)) return Under(ip);
    EVE_SetTimeAllToLabel(Events(), label, onlyRunning);
    return Next(ip);
}
uintptr_t EffectAdd(uint32_t* ip) {
    uint32_t listWord;
    if (!SCR_PopWord(listWord)) return Under(ip);
    OBJ* owner = CurrentObject();
    // The effect starts for the current object; the events receiver plays no part. The list
    // arrives as a 32-bit word that PTR32_Decode turns back into a pointer.
    const uint32_t index = EVE_StartEffect(owner, PTR32_Decode<ANI_TrackList>(listWord));
    return SCR_PushInt(int32_t(index)) ? Next(ip) : Full(ip);
}
uintptr_t EffectObjSet(uint32_t* ip) {
    OBJ* o = static_cast<OBJ*>(SCR_PopObjectRef());
    int32_t slot, track;
    if (!SCR_PopInt(track) || !SCR_PopInt(slot)) return Under(ip);
    // Both numbers become unsigned, where -1 would be 4294967295, so negative ones are dropped
    // first. A null object is passed on.
    if (slot >= 0 && track >= 0) EVE_SetEffectTrackObject(uint32_t(slot), uint32_t(track), o);
    return Next(ip);
}
// Answers 0 whatever the receiver, in step with SetRecordMode, which accepts a mode and keeps
// nothing.
uintptr_t IsRecording(uint32_t* ip) { return SCR_PushInt(0) ? Next(ip) : Full(ip); }
uintptr_t SetRecordMode(uint32_t* ip) {
    uint32_t ignored;
    // The mode is discarded but must still be popped, or it would stay on the stack for the next
    // call.
    if (!SCR_PopWord(ignored)) return Under(ip);
    return Next(ip);
}
uintptr_t CurrentFrameNumber(uint32_t* ip) {
    return SCR_PushInt(EVE_GetCurrentFrameNumber(Events())) ? Next(ip) : Full(ip);
}
// ---- lips ----
// The list words are only compared with the live lists before use.
constexpr uint16_t kLipsType = 27;
LIP_Lips* Lips() { return SCR_TypeTarget<LIP_Lips>(kLipsType); }

uintptr_t LipsExpressionSet(uint32_t* ip) {
    uint32_t listWord, unused;
    // The unused word was pushed after the list, so it has to come off before the list can be
    // read.
    if (!SCR_PopWord(unused) || !SCR_PopWord(listWord)) return Under(ip);
    if (LIP_Lips* c = Lips()) LIP_ExpressionSet(c, PTR32_Decode<ANI_TrackList>(listWord));
    return Next(ip);
}
uintptr_t LipsSet(uint32_t* ip) {
    uint32_t listWord, unused;
    int32_t visual;
    if (!SCR_PopInt(visual) || !SCR_PopWord(unused) || !SCR_PopWord(listWord)) return Under(ip);
    // Only the low 16 bits of visual are passed on: 65537 arrives as 1.
    if (LIP_Lips* c = Lips()) LIP_LipsSet(c, PTR32_Decode<ANI_TrackList>(listWord), uint16_t(visual));
    return Next(ip);
}
uintptr_t LipsExpressionFinished(uint32_t* ip) {
    LIP_Lips* c = Lips();
    // With no lips as receiver the answer is 0, the same as for an expression that has not
    // finished.
    return SCR_PushInt(c ? int32_t(c->expressionFinished) : 0) ? Next(ip) : Full(ip);
}

// Plain functions for the native column of EVE_IsRecording and EVE_SetRecordMode, with the same
// effect as the stack wrappers.
int32_t NoRecording() { return 0; }
void IgnoreRecordMode(int32_t) {}

}  // namespace

void GRP_RegisterLibrary() {
    // Each row gives an index, the script name, the stack wrapper and the matching C++ function.
    // Where the wrapper is a template, its argument must name the same function as the last
    // column, as in the GRP_SightSet row.
    static const SCR_LibraryRow rows[] = {
        {1, "GRP_ObjGetByRank", &ObjGetByRank, SCR_NativeEntry(&GRP_ObjGetByRank)},
        {2, "GRP_ObjGetCount", &ObjGetCount, SCR_NativeEntry(&GRP_ObjGetCount)},
        {3, "GRP_ApplySet", &IntSetter<&GRP_ApplySet>, SCR_NativeEntry(&GRP_ApplySet)},
        {4, "GRP_RenderSet", &IntSetter<&GRP_RenderSet>, SCR_NativeEntry(&GRP_RenderSet)},
        {5, "GRP_OwnerPosSet", &OwnerPosSet, SCR_NativeEntry(&GRP_OwnerPosSet)},
        {6, "GRP_OwnerPosGet", &VectorGetter<&GRP_OwnerPosGet>, SCR_NativeEntry(&GRP_OwnerPosGet)},
        {7, "GRP_HorizonSet", &AxesSetter<&GRP_HorizonSet>, SCR_NativeEntry(&GRP_HorizonSet)},
        {8, "GRP_SightSet", &AxesSetter<&GRP_SightSet>, SCR_NativeEntry(&GRP_SightSet)},
        {9, "GRP_BankingSet", &AxesSetter<&GRP_BankingSet>, SCR_NativeEntry(&GRP_BankingSet)},
        {10, "GRP_HorizonGet", &VectorGetter<&GRP_HorizonGet>, SCR_NativeEntry(&GRP_HorizonGet)},
        {11, "GRP_SightGet", &VectorGetter<&GRP_SightGet>, SCR_NativeEntry(&GRP_SightGet)},
        {12, "GRP_BankingGet", &VectorGetter<&GRP_BankingGet>, SCR_NativeEntry(&GRP_BankingGet)},
        {13, "GRP_OwnerGet", &OwnerGet, SCR_NativeEntry(&GRP_OwnerGet)},
        {14, "GRP_DuplicateDestroy", &DuplicateDestroy, SCR_NativeEntry(&GRP_DuplicateDestroy)},
        {15, "GRP_Extract", &ObjectArgument<&GRP_Extract>, SCR_NativeEntry(&GRP_Extract)},
        {16, "GRP_OwnerRejoinAndOrient", &ObjectArgument<&GRP_OwnerRejoinAndOrient>,
         SCR_NativeEntry(&GRP_OwnerRejoinAndOrient)},
        {17, "OBJ_GRPOwnerGet", &OwnerGet, SCR_NativeEntry(&GRP_OwnerGet)},
        {18, "GRP_OwnerChildMoveToInit", &ChildMoveToInit, SCR_NativeEntry(&GRP_OwnerChildMoveToInit)},
    };
    SCR_RegisterLibraryRows(rows, kGroupType);
}

// The indices scripts are compiled against; those between them are not
// built yet.
void TBL_RegisterLibrary() {
    // TBL_LinkOffsetGet and TBL_CurrentShapeGet do their work in the wrapper, though their last
    // column is SCR_TypeNoEffect; the rows on SCR_TypeIgnore have no wrapper of their own above.
    static const SCR_LibraryRow rows[] = {
        {1, "TBL_SetShape", &SetShape, SCR_NativeEntry(&TBL_BuildShape)},
        {2, "TBL_ResetShape", &SCR_TypeIgnore<1>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {3, "TBL_SetShapeOneBone", &SCR_TypeIgnore<3>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {4, "TBL_SetSkeleton", &SetSkeleton, SCR_NativeEntry(&TBL_SetSkeleton)},
        {5, "TBL_SetShapeOneBoneByID", &SCR_TypeIgnore<3>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {6, "TBL_ObjGet", &SCR_TypeIgnore<2, true>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {7, "TBL_UpdateObjectsPosition", &UpdatePositions, SCR_NativeEntry(&TBL_PlaceLinks)},
        {8, "TBL_LinkCreate", &LinkCreate, SCR_NativeEntry(&TBL_LinkObject)},
        {9, "TBL_LinkDestroy", &LinkDestroy, SCR_NativeEntry(&TBL_RemoveLink)},
        {10, "TBL_LinkOffsetSet", &LinkOffsetSet, SCR_NativeEntry(&TBL_LinkOffsetSet)},
        {11, "TBL_LinkOffsetGet", &LinkOffsetGet, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {12, "TBL_UpdatePhysicsPosition", &SCR_TypeIgnore<0>, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {13, "TBL_UpdateLinksPosition", &UpdatePositions, SCR_NativeEntry(&TBL_PlaceLinks)},
        {14, "TBL_CurrentShapeGet", &CurrentShapeGet, SCR_NativeEntry(&SCR_TypeNoEffect)},
        {15, "TBL_ObjGetById", &ObjGetById, SCR_NativeEntry(&TBL_FindObject)},
    };
    SCR_RegisterLibraryRows(rows, kTableType);
}

void EVE_RegisterLibrary() {
    // EVE_EffectAdd and EVE_EffectObjSet are registered for the events type like the rest, but
    // their wrappers do not read the receiver.
    static const SCR_LibraryRow rows[] = {
        {1, "EVE_PlayAll", &EventsCall<&EVE_PlayAll>, SCR_NativeEntry(&EVE_PlayAll)},
        {2, "EVE_StopAll", &EventsCall<&EVE_StopAll>, SCR_NativeEntry(&EVE_StopAll)},
        {3, "EVE_ReinitAll", &EventsCall<&EVE_ReinitAll>, SCR_NativeEntry(&EVE_ReinitAll)},
        {4, "EVE_PlayTrack", &EventsIntCall<&EVE_PlayTrack>, SCR_NativeEntry(&EVE_PlayTrack)},
        {5, "EVE_StopTrack", &EventsIntCall<&EVE_StopTrack>, SCR_NativeEntry(&EVE_StopTrack)},
        {6, "EVE_ReinitTrack", &EventsIntCall<&EVE_ReinitTrack>, SCR_NativeEntry(&EVE_ReinitTrack)},
        {7, "EVE_IsTrackRunning", &IsTrackRunning, SCR_NativeEntry(&EVE_IsTrackRunning)},
        {8, "EVE_SetBegTrack", &EventsIntCall<&EVE_SetBegTrack>, SCR_NativeEntry(&EVE_SetBegTrack)},
        {9, "EVE_SetEndTrack", &EventsIntCall<&EVE_SetEndTrack>, SCR_NativeEntry(&EVE_SetEndTrack)},
        {10, "EVE_SetTimeTrack", &SetTimeTrack, SCR_NativeEntry(&EVE_SetTimeTrack)},
        {11, "EVE_SetBegAll", &EventsIntCall<&EVE_SetBegAll>, SCR_NativeEntry(&EVE_SetBegAll)},
        {12, "EVE_SetEndAll", &EventsIntCall<&EVE_SetEndAll>, SCR_NativeEntry(&EVE_SetEndAll)},
        {13, "EVE_SetTimeAll", &SetTimeAll, SCR_NativeEntry(&EVE_SetTimeAll)},
        {14, "EVE_SetTimeAllToLabel", &SetTimeAllToLabel, SCR_NativeEntry(&EVE_SetTimeAllToLabel)},
        {15, "EVE_EffectAdd", &EffectAdd, SCR_NativeEntry(&EVE_StartEffect)},
        {16, "EVE_EffectObjSet", &EffectObjSet, SCR_NativeEntry(&EVE_SetEffectTrackObject)},
        {17, "EVE_IsRecording", &IsRecording, SCR_NativeEntry(&NoRecording)},
        {18, "EVE_SetRecordMode", &SetRecordMode, SCR_NativeEntry(&IgnoreRecordMode)},
        {19, "EVE_GetCurrentFrameNumber", &CurrentFrameNumber, SCR_NativeEntry(&EVE_GetCurrentFrameNumber)},
    };
    SCR_RegisterLibraryRows(rows, kEventsType);
}

void LIP_RegisterLibrary() {
    // LIP_ExpressionFinished reads a field of the receiver, so it has no engine function to name
    // and its last column is SCR_TypeNoEffect.
    static const SCR_LibraryRow rows[] = {
        {1, "LIP_ExpressionSet", &LipsExpressionSet, SCR_NativeEntry(&LIP_ExpressionSet)},
        {2, "LIP_LipsSet", &LipsSet, SCR_NativeEntry(&LIP_LipsSet)},
        {3, "LIP_ExpressionFinished", &LipsExpressionFinished, SCR_NativeEntry(&SCR_TypeNoEffect)},
    };
    SCR_RegisterLibraryRows(rows, kLipsType);
}
