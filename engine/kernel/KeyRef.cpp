#include "kernel/KeyRef.h"

#include <vector>

#include "bigfile/Loader.h"
#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "world/Object.h"

void ENG_ResolveKeyRef(EngineKernel* kernel, uint32_t* word, int32_t unused, const char* label) {
    (void)unused;
    (void)label;
    if (!word) return;
    const uint32_t key = *word;
    if (key == 0) return;
    loa::Interface* loader = loa::GetInterface();
    if (!loader) {
        *word = 0;
        return;
    }
    if ((key >> 20) == 2 && !loader->Find(key)) {
        if (OBJ* o = OBJ_Create()) {
            if (OBJ_InitEmpty(o, key)) {
                loader->Register(key, o);
                if (kernel) kernel->placeholders.push_back(o);
            } else {
                OBJ_Delete(o);
            }
        }
    }
    *word = PTR32_Encode(loader->Find(key), "resolved key");
}

OBJ* ENG_ResolveObjectKey(uint32_t key, const char* label) {
    uint32_t word = key;
    ENG_ResolveKeyRef(ENG_GetKernel(), &word, -1, label);
    // Object lists hold objects only: a key of another resource gives none.
    OBJ* o = PTR32_Decode<OBJ>(word);
    return OBJ_IsPoolObject(o) ? o : nullptr;
}

void ENG_FreePlaceholders(EngineKernel* kernel) {
    if (!kernel) return;
    loa::Interface* loader = loa::GetInterface();
    // Taken off first: a deleted object leaves the kernel's list, which
    // must not change under this walk.
    std::vector<OBJ*> placeholders;
    placeholders.swap(kernel->placeholders);
    for (OBJ* o : placeholders) {
        // One that a world took over is that world's to free.
        if (!loader || loader->Find(o->key) != o || loader->GetRefCount(o) != 1) continue;
        if (loader->Release(o)) OBJ_Delete(o);
    }
}
