#pragma once
// The sound components' script libraries: rows of index, name and eval
// callback, registered as library functions of the type, id = index << 16
// | type key, once the script system is up.

#include <cstdint>

#include "script/vm/Registry.h"

struct SND_LibraryRow {
    uint32_t index;
    const char* name;
    SCR_EvalFn eval;
};

template <size_t N>
void SND_RegisterRows(const SND_LibraryRow (&rows)[N], uint16_t typeKey) {
    if (!SCR_IsSystemUp()) return;
    for (const SND_LibraryRow& r : rows)
        SCR_RegisterFunction((r.index << 16) | typeKey, r.eval, nullptr, 0, SCR_KindFunction, r.name);
}
