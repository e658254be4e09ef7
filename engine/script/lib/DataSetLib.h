#pragma once
// The core library's dataset functions: named tables of typed fields that
// the structure sets of a script model carry (entry: parent name, name,
// value layout with its data). A read falls back along the parent names.
//
// A dataset value from a script is checked against the target's own
// datasets before it is used; an element is read only when it lies inside
// both its field and the layout's data (index * 4 + 4 <= size); the parent
// walk stops after SCR_DataSetMaxParents steps (a cycle of names).

#include <cstdint>

#include "core/math/Vector3.h"

struct SCR_Component;
struct SCR_StructEntry;

constexpr uint32_t SCR_DataSetMaxParents = 32;
constexpr uint32_t SCR_DataSetTypeInt = 0x140000;
constexpr uint32_t SCR_DataSetTypeFloat = 0x150000;
constexpr uint32_t SCR_DataSetTypeVector = 0x160000;
constexpr uint32_t SCR_DataSetTypeCurve = 0x210000;

// ---- natives ----
const SCR_StructEntry* SCR_DataSetIdGet(SCR_Component* target, const char* name);
float SCR_DataSetFloatGet(SCR_Component* target, const SCR_StructEntry* d, const char* field, int32_t index,
                          int32_t* error);
int32_t SCR_DataSetIntGet(SCR_Component* target, const SCR_StructEntry* d, const char* field, int32_t index,
                          int32_t* error);
int32_t SCR_DataSetCurveGet(SCR_Component* target, const SCR_StructEntry* d, const char* field, int32_t index,
                            int32_t* error);
void SCR_DataSetVectorGet(SCR_Component* target, const SCR_StructEntry* d, const char* field, int32_t index,
                          int32_t* error, mth::Vector3* out);
// Whether d is one of the target's datasets (compared by address only).
bool SCR_DataSetBelongsTo(const SCR_Component* target, const SCR_StructEntry* d);

// ---- evaluation adapters ----
uintptr_t SCR_eval_DataSetIdGet(uint32_t* ip);
uintptr_t SCR_eval_DataSetFloatGet(uint32_t* ip);
uintptr_t SCR_eval_DataSetIntGet(uint32_t* ip);
uintptr_t SCR_eval_DataSetVectorGet(uint32_t* ip);
uintptr_t SCR_eval_DataSetNameGet(uint32_t* ip);
uintptr_t SCR_eval_DataSetCurveGet(uint32_t* ip);
uintptr_t SCR_eval_DataSetIsValid(uint32_t* ip);
