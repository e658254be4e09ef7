#pragma once
// Adapters of the core library's debug, time, configuration and
// screen-string rows (CoreLibraryTable.inc).

#include <cstdint>

#include "core/math/Vector3.h"

// ---- debug: traces collect one line, written by DBG_TraceEOL ----
uintptr_t DBG_eval_TraceEOL(uint32_t* ip);
uintptr_t DBG_eval_TraceInt(uint32_t* ip);
uintptr_t DBG_eval_TraceKey(uint32_t* ip);
uintptr_t DBG_eval_TraceFloat(uint32_t* ip);
uintptr_t DBG_eval_TraceVector(uint32_t* ip);
uintptr_t DBG_eval_TraceString(uint32_t* ip);
uintptr_t DBG_eval_TraceHexa(uint32_t* ip);
uintptr_t DBG_eval_TraceMdf(uint32_t* ip);
// The trace line so far (tests).
const char* DBG_TraceLine();

// ---- time ----
uintptr_t TIME_eval_FloatDtDiminution(uint32_t* ip);
uintptr_t TIME_eval_FloatDtCoefDiminution(uint32_t* ip);

float TIME_Get();
float TIME_GetDT();
int32_t TIME_Elapsed(float start, float duration);
void TIME_Suspend(int32_t suspend);
void TIME_Set(float time);
void TIME_SetFactor(float factor);
float TIME_GetFactor();
float* TIME_FloatDtDiminution(float* variable);
float* TIME_FloatDtCoefDiminution(float* variable, float coefficient);
float TIME_RealGet();
int32_t TIME_RealElapsed(float start, float duration);

// ---- configuration files: none is read, getters answer their default ----
float PXWConfig_NativeFloatDefault(int32_t, int32_t, float fallback);
void PXWConfig_NativeVector(int32_t, int32_t, const mth::Vector3*, mth::Vector3* out);

// ---- screen strings (the others are made from their natives) ----
uintptr_t STR_eval_MaterialSet(uint32_t* ip);

// ---- blackboard ----
// The user is made for the call target.
uintptr_t BB_eval_CreateAScriptUser(uint32_t* ip);
uintptr_t BB_eval_SubscribeToMessage(uint32_t* ip);
