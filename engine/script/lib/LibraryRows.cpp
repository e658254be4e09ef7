/*
 * Enters a table of functions in the registry, each under an id joining its index and library
 * number.
 */
#include "script/lib/LibraryRows.h"

#include "script/vm/Registry.h"

void SCR_RegisterLibraryRows(const SCR_LibraryRow* rows, size_t count, uint32_t library) {
    if (!SCR_IsSystemUp()) return;
    for (size_t i = 0; i < count; ++i)
        SCR_RegisterFunction((rows[i].index << 16) | library, rows[i].eval, rows[i].native, 0, SCR_KindFunction,
                             rows[i].name);
}
