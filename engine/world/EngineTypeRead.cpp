#include "world/EngineTypeRead.h"

#include "world/Object.h"

bool MDF_IsLoadedObject(const void* p) {
    loa::Interface* loader = loa::GetInterface();
    if (!p || !loader) return false;
    const uint32_t key = loader->GetKey(p);
    return key != 0 && OBJ_FindByKey(key) == p;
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
