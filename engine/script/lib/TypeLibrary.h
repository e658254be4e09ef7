#pragma once
// What the script libraries of engine types share: their table rows, the
// registration of a table under the type's library number, and the call
// target taken as an instance of the type.

#include <cstddef>
#include <cstdint>

#include "script/Keywords.h"
#include "script/ScriptTypes.h"
#include "world/Mdf.h"

struct SCR_LibraryRow {
    uint32_t index;
    const char* name;
    SCR_EvalFn eval;
    void* native;
};

template <typename F>
void* SCR_NativeEntry(F* f) {
    return reinterpret_cast<void*>(f);
}

// Library functions (kind 4, extra 0) with ids (index << 16) | library.
void SCR_RegisterLibraryRows(const SCR_LibraryRow* rows, size_t count, uint32_t library);

// The call target when it is an instance of the type, else null; the target
// is consumed either way.
template <typename T>
T* SCR_TypeTarget(uint16_t typeKey) {
    MDF* m = SCR_TakeTargetComponent();
    return m != nullptr && m->typeKey == typeKey ? static_cast<T*>(m) : nullptr;
}
