#pragma once
// The reflection service: how each stored field type of a native object is
// written and read (registered by code), and the class registrator through
// which scripts reach a native class's methods by name.

#include <cstdint>

#include "core/com/ClassManager.h"
#include "script/vm/NativeAbi.h"

class StreamReader;
class AINATIVE_ChunkWriter;

namespace reflx {

// Writes `count` elements of the field at `data`.
using FieldWriter = void (*)(AINATIVE_ChunkWriter& out, const void* data, const QelReflectedField& field);
// Reads them; false when the stream ends or holds what the type cannot take.
using FieldReader = bool (*)(StreamReader& in, void* data, const QelReflectedField& field);

struct FieldHandler {
    FieldWriter write = nullptr;
    FieldReader read = nullptr;
};

// Type codes are 10 bits wide; other codes are refused.
constexpr uint32_t TypeCodeCount = 1024;
constexpr uint32_t StructureKind = 5;

bool RegisterFieldType(uint32_t code, FieldWriter writer, FieldReader reader);
// Arrays of structures: written and read through this kind's handler.
void RegisterStructureKind(FieldWriter writer, FieldReader reader);
// The handler of a type code, or null when none is registered.
const FieldHandler* HandlerOf(uint32_t code);
const FieldHandler* StructureHandler();
void ResetFieldTypes();

class ClassRegistrator : public com::Object {
public:
    static constexpr const char* InterfaceName = "reflx::ClassRegistratorInterface";
    static com::ClassRecord s_classRecord;
    const com::ClassRecord* GetClassRecord() const override { return &s_classRecord; }

    // The class registered under the key (a class name of a loaded native
    // library), or null.
    const QelNativeClass* FindClass(const char* key) const;
    // The described class whose chunks carry that id (structure elements), or null.
    const QelNativeClass* FindClassById(uint32_t classId) const;
    // The method of the class with that name, or null.
    const QelNativeMethod* FindMethod(const QelNativeClass* c, const char* name) const;

    // The published registrator, or null.
    static ClassRegistrator* Published();
};

}  // namespace reflx
