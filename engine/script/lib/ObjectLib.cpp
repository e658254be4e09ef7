// The object library: one engine-wide library of OBJ_, LST_ and one DBG_
// function, registered in parts (placement, rotations, state, life,
// components).

#include "script/vm/Registry.h"
#include "script/lib/Libraries.h"
#include "script/lib/NativeAdapter.h"
#include "script/lib/ObjectLibInternal.h"
#include "world/Object.h"

namespace objlib {

bool Usable(const OBJ* o) {
    if (o == nullptr) return false;
    if (!OBJ_IsPoolObject(o)) {
        // Script code may name any address; a few lines tell of it.
        scr::LibRefuse("object library: %p is not an object; the call does nothing", static_cast<const void*>(o));
        return false;
    }
    return o->transforms != nullptr;  // only reserved under a key, not built
}

}  // namespace objlib

void SCR_RegisterObjectLibrary() {
    if (!SCR_IsSystemUp()) return;
    objlib::RegisterPlacementFunctions();
    objlib::RegisterRotationFunctions();
    objlib::RegisterStateFunctions();
    objlib::RegisterLifeFunctions();
    objlib::RegisterComponentFunctions();
}
