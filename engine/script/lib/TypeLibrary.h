#pragma once
// What the script libraries of engine types share: their table rows, the
// registration of a table under the type's library number, and the call
// target taken as an instance of the type.

#include <cstdint>

#include "script/Keywords.h"
#include "script/lib/LibraryRows.h"
#include "world/Mdf.h"

// The call target when it is an instance of the type, else null; the target
// is consumed either way.
template <typename T>
T* SCR_TypeTarget(uint16_t typeKey) {
    MDF* m = SCR_TakeTargetComponent();
    return m != nullptr && m->typeKey == typeKey ? static_cast<T*>(m) : nullptr;
}
