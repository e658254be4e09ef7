#pragma once
// The stored field types of native objects' reflected state, and reading
// and writing a whole object's state through them: a chunk tagged with the
// class id, then each field of the class's description in order.

#include <cstdint>

#include "script/vm/NativeAbi.h"

class StreamReader;
class AINATIVE_ChunkWriter;

enum : uint32_t {
    AINATIVE_FieldTriggerParam = 38,
    AINATIVE_FieldU32 = 39,
    AINATIVE_FieldSecondWord = 40,
    AINATIVE_FieldSplitU32 = 41,
    AINATIVE_FieldVector = 48,
    AINATIVE_FieldCurve = 49,
    AINATIVE_FieldImage = 50,
    AINATIVE_FieldText = 51,
    AINATIVE_FieldWideText = 52,
};

// Registers the engine's field types with the reflection service, and the
// arrays of structures (QEL_FIELD_STRUCTURES): their elements are read and
// written through the fields of the class the registrator finds by the
// element class id, nested at most eight levels.
void AINATIVE_RegisterFieldTypes();

bool AINATIVE_HasReflectedState(const QelNativeClass* c);
// Reads the state chunk's header, then every field; false (logged) when a
// field has no registered type or the state ends inside it; the fields read
// before stay.
bool AINATIVE_ReadFields(QelNativeInstance* object, const QelNativeClass* c, StreamReader& in);
void AINATIVE_WriteFields(const QelNativeInstance* object, const QelNativeClass* c, AINATIVE_ChunkWriter& out);
