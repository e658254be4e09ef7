/*
 * Sorts bare pointers by asking the object pool, the live components and the loader, and empties
 * slots whose pointer is of the wrong kind.
 */
#include "world/EngineTypeRead.h"

#include "world/Object.h"

bool MDF_IsLoadedObject(const void* p) {
    loa::Interface* loader = loa::GetInterface();
    if (!p || !loader) return false;
    const uint32_t key = loader->GetKey(p);
    // The address must also be the object registered under its key, since the loader has keys for
    // other things too.
    return key != 0 && OBJ_FindByKey(key) == p;
}

bool WOR_IsLiveReference(const void* p) {
    if (!p) return false;
    if (OBJ_IsPoolObject(p) || MDF_IsLive(p)) return true;
    loa::Interface* loader = loa::GetInterface();
    return loader && loader->GetKey(p) != 0;
}

void MDF_KeepIfObject(OBJ*& slot) {
    if (!slot || MDF_IsLoadedObject(slot)) return;
    wor::Release(slot);  // never freed here: it is no object
    slot = nullptr;
}

void MDF_DropObjectSlots(MDF** slots, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        MDF*& c = slots[i];
        if (!c || !OBJ_IsPoolObject(c)) continue;
        wor::Release(c);
        c = nullptr;
    }
}
