#pragma once
// The object library (OBJ_, LST_, DBG_ObjSetType): its natives, which the
// native AI libraries call directly and the adapters call with the script's
// arguments. Each takes the object it applies to first; vectors and
// matrices by pointer, a vector or matrix result through the last pointer.
//
// An object that is null, not an object record of the pool, or only
// reserved under a key (no transform yet) is no object here: reads answer
// 0 (zero vectors, the identity for matrices) and changes do nothing.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"

struct OBJ;
class MDF;

namespace objlib {

// An object the library may read and place.
bool Usable(const OBJ* o);

// ---- positions, axes, matrices and distances ----
void OBJ_PosGet(OBJ* o, mth::Vector3* out);
void OBJ_PosInitGet(OBJ* o, mth::Vector3* out);
void OBJ_OldPosGet(OBJ* o, mth::Vector3* out);
void OBJ_RestoreInitPos(OBJ* o);
void OBJ_PosSet(OBJ* o, const mth::Vector3* p);
void OBJ_PosSetCut(OBJ* o, const mth::Vector3* p);
void OBJ_PosSetDyn(OBJ* o, const mth::Vector3* p);
void OBJ_local_PosGet(OBJ* o, mth::Vector3* out);
void OBJ_local_PosSet(OBJ* o, const mth::Vector3* p);
void OBJ_LocalPosGet(OBJ* o, OBJ* other, mth::Vector3* out);
void OBJ_LocalPosSet(OBJ* o, OBJ* other, const mth::Vector3* p);
void OBJ_HorizonGet(OBJ* o, mth::Vector3* out);
void OBJ_SightGet(OBJ* o, mth::Vector3* out);
void OBJ_BankingGet(OBJ* o, mth::Vector3* out);
void OBJ_HorizonInitGet(OBJ* o, mth::Vector3* out);
void OBJ_SightInitGet(OBJ* o, mth::Vector3* out);
void OBJ_BankingInitGet(OBJ* o, mth::Vector3* out);
void OBJ_HorizonSet(OBJ* o, const mth::Vector3* horizon, const mth::Vector3* banking);
void OBJ_SightSet(OBJ* o, const mth::Vector3* sight, const mth::Vector3* banking);
void OBJ_BankingSet(OBJ* o, const mth::Vector3* banking, const mth::Vector3* sight);
void OBJ_MatrixGetM44(OBJ* o, mth::Matrix4* out);
void OBJ_MatrixSetM44(OBJ* o, const mth::Matrix4* m);
void OBJ_RotationGetM44(OBJ* o, mth::Matrix4* out);
void OBJ_RotationSetM44(OBJ* o, const mth::Matrix4* m);
void OBJ_ScaleGetM44(OBJ* o, mth::Matrix4* out);
void OBJ_ScaleSetM44(OBJ* o, const mth::Matrix4* m);
void OBJ_VecLocalToGlobal(OBJ* o, const mth::Vector3* v, mth::Vector3* out);
void OBJ_VecGlobalToLocal(OBJ* o, const mth::Vector3* v, mth::Vector3* out);
void OBJ_VecLocalToGlobalNoScale(OBJ* o, const mth::Vector3* v, mth::Vector3* out);
void OBJ_VecGlobalToLocalNoScale(OBJ* o, const mth::Vector3* v, mth::Vector3* out);
float OBJ_Dist(OBJ* o, OBJ* other);
float OBJ_SqrDist(OBJ* o, OBJ* other);
float OBJ_SqrHorzDist(OBJ* o, OBJ* other);
void OBJ_Rejoin(OBJ* o, OBJ* other);
void OBJ_RejoinAndOrient(OBJ* o, OBJ* other);

}  // namespace objlib

namespace objlib {

// ---- rotations, orientation and scale ----
void OBJ_RotateLocal(OBJ* o, float ax, float ay, float az);
void OBJ_RotateGlobal(OBJ* o, float ax, float ay, float az);
void OBJ_RotateLocalX(OBJ* o, float a);
void OBJ_RotateLocalY(OBJ* o, float a);
void OBJ_RotateLocalZ(OBJ* o, float a);
void OBJ_RotateGlobalX(OBJ* o, float a);
void OBJ_RotateGlobalY(OBJ* o, float a);
void OBJ_RotateGlobalZ(OBJ* o, float a);
void OBJ_RotateAroundLocalAxis(OBJ* o, const mth::Vector3* axis, float a);
void OBJ_OrientTo(OBJ* o, OBJ* target, int32_t axis, int32_t reverse, const mth::Vector3* second);
void OBJ_Rotate_FromTo(OBJ* o, const mth::Vector3* from, const mth::Vector3* to);
void OBJ_Rotate_FromToBlend(OBJ* o, const mth::Vector3* from, const mth::Vector3* to, float blend);
void OBJ_ScaleSet(OBJ* o, float sx, float sy, float sz);
void OBJ_ZoomSet(OBJ* o, float s);
void OBJ_ScaleGlobalSet(OBJ* o, const mth::Vector3* direction, float factor);
void OBJ_ResetLocalScale(OBJ* o);

}  // namespace objlib

namespace objlib {

// ---- state words, flags, ranks, sectors and lists ----
int32_t OBJ_StatusGet(OBJ* o);
int32_t OBJ_ControlGet(OBJ* o);
void OBJ_ControlApplySet(OBJ* o, int32_t on);
void OBJ_ControlRenderSet(OBJ* o, int32_t on);
void OBJ_ControlOldPosSet(OBJ* o, int32_t on);
int32_t OBJ_IsRender(OBJ* o);
int32_t OBJ_IsApply(OBJ* o);
void OBJ_CustomBitsSet(OBJ* o, int32_t set, int32_t clear);
int32_t OBJ_CustomBitsGet(OBJ* o);
int32_t OBJ_CustomBitsTest(OBJ* o, int32_t mask);
void OBJ_CustomBitsNot(OBJ* o, int32_t mask);
void OBJ_UpdateCullingDistance(OBJ* o);
void OBJ_AnimTuningBlend(OBJ* o, int32_t value);
// Ranks index the kernel's 64 lists: a rank (low 8 bits) above 63 is refused.
void OBJ_ApplyRankSet(OBJ* o, int32_t rank);
void OBJ_RenderRankSet(OBJ* o, int32_t rank);
int32_t OBJ_ApplyRankGet(OBJ* o);
int32_t OBJ_RenderRankGet(OBJ* o);
void OBJ_ControlSet(OBJ* o, int32_t set, int32_t clear);
int32_t OBJ_ControlTest(OBJ* o, int32_t mask);
int32_t OBJ_SectoGet(OBJ* o, int32_t n);
// The viewer list holds 64 objects a frame; later calls that frame are ignored.
void OBJ_WakeUpSet(OBJ* o);
void OBJ_SectoSetMask(OBJ* o, int32_t mask);
int32_t OBJ_SectoGetMask(OBJ* o);
int32_t OBJ_ListGet(OBJ* o);
void OBJ_ListSet(OBJ* o, int32_t mask);
uint32_t OBJ_KeyGet(OBJ* o);
OBJ* OBJ_OwnerGet(OBJ* o);
void OBJ_WorldAssign(OBJ* o, uint32_t worldKey);
void OBJ_SetViewportVisibility(OBJ* o, int32_t viewport, int32_t visible);

}  // namespace objlib

namespace objlib {

// ---- hierarchy, duplication, destruction and identity ----
void OBJ_HieSetFather(OBJ* o, OBJ* father);
void OBJ_HieResetFather(OBJ* o);
OBJ* OBJ_HieGetFather(OBJ* o);
OBJ* OBJ_HieGetFatherInit(OBJ* o);
// Writes at most max children, and never more than `capacity` object
// values (the 4-byte words of the script's array storage).
int32_t OBJ_ChildrenGet(OBJ* o, uint32_t* array, int32_t max, uint32_t capacity);
OBJ* OBJ_Duplicate(OBJ* o);
// The key of a script's dynamic id: its low 24 bits in the object key range.
constexpr uint32_t DynamicKey(int32_t id) { return (uint32_t(id) & 0xFFFFFFu) | 0x2000000u; }
OBJ* OBJ_DuplicateID(OBJ* o, int32_t id);
OBJ* OBJ_DuplicatePosSet(OBJ* o, const mth::Vector3* p);
void OBJ_DestroyRequest(OBJ* o);
void OBJ_DestroyWithDelay(OBJ* o, int32_t frames);
int32_t OBJ_IsDying(OBJ* o);
void OBJ_Resurrect(OBJ* o);
int32_t OBJ_IsDuplicated(OBJ* o);
OBJ* OBJ_OriginalObjGet(OBJ* o);
OBJ* OBJ_DuplicatedRefGet(OBJ* o);
OBJ* OBJ_DynIDGet(int32_t id);
int32_t OBJ_DynIDIsValid(OBJ* o);
int32_t OBJ_ObjRefGet(OBJ* o);

}  // namespace objlib

// OBJ_ObjRefGet of the core library (library number 0).
uintptr_t SCR_eval_OBJ_ObjRefGet(uint32_t* ip);

namespace objlib {

// ---- components, bounds and object lists ----
constexpr uint16_t SkeletonType = 6;
constexpr uint16_t ActionTreeType = 15;

void OBJ_MdfMerge(OBJ* o, OBJ* source);
void OBJ_MdfMergeMdf(OBJ* o, MDF* component);
void OBJ_MdfMergeById(OBJ* o, OBJ* source, int32_t type, int32_t id);
void OBJ_MdfMergeReplace(OBJ* o, OBJ* source);
void OBJ_MdfMergeReset(OBJ* o);
void OBJ_MdfMergeRemoveById(OBJ* o, int32_t type, int32_t id);
// Null prototypes change nothing; the answer is 1 in every case.
int32_t OBJ_SklMerge(OBJ* o, MDF* skeleton, MDF* animation);
int32_t OBJ_ActMerge(OBJ* o, MDF* action);
MDF* OBJ_MdfCreate(OBJ* o, int32_t type);
MDF* OBJ_MdfByRankGet(OBJ* o, int32_t slot);
int32_t OBJ_MdfCountGet(OBJ* o);
int32_t OBJ_MdfCountGetByType(OBJ* o, int32_t type);
// array holds capacity object values (4-byte words); entries that are no
// object record count as null and are dropped.
int32_t OBJ_ArrayFilter(uint32_t* array, int32_t count, uint32_t capacity);
void OBJ_BVGet(OBJ* o, mth::Vector3* min, mth::Vector3* max, mth::Vector3* centre);
void OBJ_BVMinGet(OBJ* o, mth::Vector3* out);
void OBJ_BVMaxGet(OBJ* o, mth::Vector3* out);
void OBJ_BVCenterGet(OBJ* o, mth::Vector3* out);
int32_t OBJ_BVView3Dto2DRect(OBJ* o, int32_t viewport, mth::Vector3* min, mth::Vector3* max);
// Lists outside 0 to 15 hold nothing; n outside the list names no object.
int32_t LST_ObjectNbGet(int32_t list);
OBJ* LST_ObjectGet(int32_t list, int32_t n);
int32_t LST_ObjectSearch(OBJ* o, int32_t list);

}  // namespace objlib
