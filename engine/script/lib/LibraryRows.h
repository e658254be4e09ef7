#pragma once
// One row per library function: index, name, evaluation adapter, native.
// A library part registers its rows under its library number.

#include <cstdint>

#include "script/Registry.h"
#include "script/ScriptTypes.h"
#include "script/lib/Libraries.h"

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

template <size_t N>
void SCR_RegisterEngineWideRows(const SCR_LibraryRow (&rows)[N]) {
    for (const SCR_LibraryRow& r : rows)
        SCR_RegisterFunction(SCR_EngineWideId(r.index), r.eval, r.native, 0, SCR_KindFunction, r.name);
}
