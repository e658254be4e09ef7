#pragma once
// One row per library function: index, name, evaluation adapter, native.
// A library registers its rows under its library number.

#include <cstddef>
#include <cstdint>

#include "script/vm/ScriptTypes.h"
#include "script/lib/Libraries.h"

struct SCR_LibraryRow {
    uint32_t index;
    const char* name;
    SCR_EvalFn eval;
    void* native = nullptr;  // none: the function is reached only from scripts
};

template <typename F>
void* SCR_NativeEntry(F* f) {
    return reinterpret_cast<void*>(f);
}

// Library functions (kind 4, extra 0) with ids (index << 16) | library;
// nothing while the script system is down (no registry to enter them in).
void SCR_RegisterLibraryRows(const SCR_LibraryRow* rows, size_t count, uint32_t library);

template <size_t N>
void SCR_RegisterLibraryRows(const SCR_LibraryRow (&rows)[N], uint32_t library = SCR_EngineWideLibrary) {
    SCR_RegisterLibraryRows(rows, N, library);
}
