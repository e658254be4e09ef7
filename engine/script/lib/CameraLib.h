/*
 * Exposes viewport cameras and camera effects in two layers: natives with typed C++ arguments, and
 * adapters that all share one signature, taking the script's instruction word pointer and
 * returning a word-sized result. View calls are addressed by viewport number, effect calls by an
 * integer id. A Create call hands out that id, the setters shape the effect under it, and an apply
 * call ties it to a viewport. CAM_FreeEffects ends the life of the effects together with the
 * kernel.
 */
#pragma once
// CAM_: the cameras of the kernel's viewports and the camera effects, rows
// of the core library.

#include <cstdint>

#include "core/math/Vector3.h"

// A forward declaration is enough because the header passes OBJ by pointer; code that reads its
// fields needs the full type.
struct OBJ;

// ---- natives ----
void CAM_ViewMatrixSet(int32_t viewport, OBJ* object);
void CAM_ViewFocalSet(int32_t viewport, float focal);
void CAM_ViewVecLocalToGlobal(int32_t viewport, const mth::Vector3* v, mth::Vector3* out);
void CAM_ViewRectSet(int32_t viewport, float x, float y, float width, float height);
// Two separate masks let a caller raise some bits and drop others in one call, without reading the
// flags first.
void CAM_ViewFlagsSet(int32_t viewport, int32_t set, int32_t clear);
int32_t CAM_ViewFlagsGet(int32_t viewport);
void CAM_ViewHorizonGet(int32_t viewport, mth::Vector3* out);
void CAM_ViewSightGet(int32_t viewport, mth::Vector3* out);
void CAM_ViewBankingGet(int32_t viewport, mth::Vector3* out);
void CAM_ViewPosGet(int32_t viewport, mth::Vector3* out);
// Both directions use Vector3 for the view point and the world point, so the compiler cannot catch
// a call to the wrong one of the pair.
void CAM_View2Dto3D(int32_t viewport, const mth::Vector3* p, mth::Vector3* out);
void CAM_View3Dto2D(int32_t viewport, const mth::Vector3* p, mth::Vector3* out);
float CAM_ViewFocalGet(int32_t viewport);
void CAM_ViewIsoZoomSet(int32_t viewport, float zoom);
float CAM_ViewIsoZoomGet(int32_t viewport);
float CAM_ViewRatioGet(int32_t viewport);
// The three Create calls return plain int32_t ids. Nothing in the type tells a rumble id from a
// shake id, so the caller must keep each with its own family of setters.
int32_t CAM_OrientToCreate();
int32_t CAM_RumbleCreate();
int32_t CAM_ShakeCreate();
void CAM_OrientToDestroy(int32_t id);
void CAM_OrientToAimSet(int32_t id, uint32_t aim);
void CAM_OrientToFrameSet(int32_t id, int32_t mode, const mth::Vector3* offset);
void CAM_OrientToBlendSet(int32_t id, int32_t percent);
// Here the effect id comes first and the viewport last, unlike the view calls, and both are
// int32_t, so swapped arguments still compile.
void CAM_OrientTo(int32_t id, float t, float duration, int32_t viewport);
void CAM_RumbleFrequenciesSet(int32_t id, float x, float y, float z);
void CAM_RumbleAmplitudesSet(int32_t id, float x, float y, float z);
void CAM_RumbleBeginEndSet(int32_t id, int32_t begin, int32_t end);
void CAM_RumbleRandomNoiseSet(int32_t id, int32_t random, int32_t noise);
void CAM_ShakeParamsSet(int32_t id, int32_t translate, int32_t x, int32_t y, int32_t z);
// Takes its values in the order of CAM_ShakeParamsSet, translate before x, y and z, but as floats
// where that call takes integers.
void CAM_ShakeFrequenciesSet(int32_t id, float translate, float x, float y, float z);
void CAM_ShakeAmplitudesSet(int32_t id, float translate, float x, float y, float z);
void CAM_ShakeRandomSet(int32_t id, int32_t random);
void CAM_ShakeAxisSet(int32_t id, const mth::Vector3* axis);

// ---- adapters ----
uintptr_t CAM_eval_ViewMatrixSet(uint32_t* ip);
uintptr_t CAM_eval_ViewFocalSet(uint32_t* ip);
uintptr_t CAM_eval_ViewVecLocalToGlobal(uint32_t* ip);
uintptr_t CAM_eval_ViewRectSet(uint32_t* ip);
uintptr_t CAM_eval_ViewFlagsSet(uint32_t* ip);
uintptr_t CAM_eval_ViewFlagsGet(uint32_t* ip);
uintptr_t CAM_eval_ViewHorizonGet(uint32_t* ip);
uintptr_t CAM_eval_ViewSightGet(uint32_t* ip);
uintptr_t CAM_eval_ViewBankingGet(uint32_t* ip);
uintptr_t CAM_eval_ViewPosGet(uint32_t* ip);
uintptr_t CAM_eval_View2Dto3D(uint32_t* ip);
uintptr_t CAM_eval_View3Dto2D(uint32_t* ip);
uintptr_t CAM_eval_ViewFocalGet(uint32_t* ip);
uintptr_t CAM_eval_ViewIsoZoomSet(uint32_t* ip);
uintptr_t CAM_eval_ViewIsoZoomGet(uint32_t* ip);
uintptr_t CAM_eval_NearPlaneSet(uint32_t* ip);
uintptr_t CAM_eval_ViewRatioGet(uint32_t* ip);
uintptr_t CAM_eval_OrientToCreate(uint32_t* ip);
uintptr_t CAM_eval_RumbleCreate(uint32_t* ip);
uintptr_t CAM_eval_ShakeCreate(uint32_t* ip);
// Named for effects in general, whereas the destroying native above is named for orient-to alone;
// CAM_eval_EffectApply stands in the same relation to CAM_OrientTo.
uintptr_t CAM_eval_EffectDestroy(uint32_t* ip);
uintptr_t CAM_eval_OrientToAimSet(uint32_t* ip);
uintptr_t CAM_eval_OrientToFrameSet(uint32_t* ip);
uintptr_t CAM_eval_OrientToBlendSet(uint32_t* ip);
uintptr_t CAM_eval_EffectApply(uint32_t* ip);
uintptr_t CAM_eval_RumbleFrequenciesSet(uint32_t* ip);
uintptr_t CAM_eval_RumbleAmplitudesSet(uint32_t* ip);
uintptr_t CAM_eval_RumbleBeginEndSet(uint32_t* ip);
uintptr_t CAM_eval_RumbleRandomNoiseSet(uint32_t* ip);
uintptr_t CAM_eval_ShakeParamsSet(uint32_t* ip);
uintptr_t CAM_eval_ShakeFrequenciesSet(uint32_t* ip);
uintptr_t CAM_eval_ShakeAmplitudesSet(uint32_t* ip);
uintptr_t CAM_eval_ShakeRandomSet(uint32_t* ip);
uintptr_t CAM_eval_ShakeAxisSet(uint32_t* ip);

// The kernel's camera effects, freed with the kernel.
void CAM_FreeEffects();
