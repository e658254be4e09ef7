#pragma once
// The core script library (the script engine type's library): natives that
// the registration table binds besides the ones of their own files.

#include <cstdint>

#include "core/math/Vector3.h"
#include "script/vm/ScriptTypes.h"

struct OBJ;
struct SCR_Component;

constexpr uint16_t SCR_NativeObjectType = 69;
constexpr uint32_t SCR_GlobalVectorCount = 4;

// Enters the keywords, the structure fields and the library functions.
void SCR_RegisterCoreLibrary();
uint32_t SCR_CoreLibraryFunctionCount();
// The index of a function whose library is not built yet, 0 when none is left.
uint32_t SCR_FirstUnbuiltCoreFunction();

// The constant natives of the table.
void SCR_NativeNothing();
int32_t SCR_NativeZero();
int32_t SCR_NativeOne();
int32_t SCR_NativeMinusOne();
int32_t SCR_NativeThird(int32_t, int32_t, int32_t third);

// -1 unless the object's native-object component's class has a reflected
// method of that name (found through the published class registrator).
int32_t SCR_CallAINativeOperation(OBJ* object, const char* method, SCR_Stock* stock);
// Entry index of the component's four vectors; an index outside 0..3 reads
// (0, 0, 0) and writes nothing.
mth::Vector3 SCR_GlobalVectorGet(SCR_Component* component, int32_t index);
bool SCR_GlobalVectorSet(SCR_Component* component, int32_t index, const mth::Vector3* vector);

// The object a call is addressed to (an encoded reference stands for the
// kept object); the current-object word goes back to the kept value.
OBJ* SCR_TakeCurrentObject();

// The data of the blackboard message being delivered, or null.
extern SCR_Stock* BB_CurrentMessage;
