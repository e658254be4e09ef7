#pragma once
// What the script libraries of engine types share: their table rows, the
// registration of a table under the type's library number, and the call
// target taken as an instance of the type.

#include <cstdint>

#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "world/Mdf.h"

// The call target when it is an instance of the type, else null; the target
// is consumed either way.
template <typename T>
T* SCR_TypeTarget(uint16_t typeKey) {
    MDF* m = SCR_TakeTargetComponent();
    return m != nullptr && m->typeKey == typeKey ? static_cast<T*>(m) : nullptr;
}

// A function kept for old scripts: the call target and Words arguments are
// taken and nothing is done (a null object is the result when asked for).
template <int Words, bool PushesObject = false>
uintptr_t SCR_TypeIgnore(uint32_t* ip) {
    SCR_TakeTargetComponent();
    for (int i = 0; i < Words; ++i) {
        uint32_t w;
        if (!SCR_PopWord(w)) return scr::Under(ip);
    }
    if (PushesObject && !scr::PushObject(nullptr)) return scr::Full(ip);
    return scr::Next(ip, 1);
}
inline void SCR_TypeNoEffect() {}
