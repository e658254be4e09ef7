#pragma once
// The sound components' script libraries: rows of index, name and eval
// callback, registered as library functions of the type, id = index << 16
// | type key, once the script system is up.

#include <cstdint>

#include "script/lib/LibraryRows.h"

using SND_LibraryRow = SCR_LibraryRow;

template <size_t N>
void SND_RegisterRows(const SND_LibraryRow (&rows)[N], uint16_t typeKey) {
    SCR_RegisterLibraryRows(rows, typeKey);
}
