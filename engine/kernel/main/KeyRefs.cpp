// Key references resolved through the loader, with placeholder objects for
// world-object keys not loaded yet (the kernel's calls, kernel/KeyRef.h).

#include "kernel/main/Wiring.h"

#include <vector>

#include "bigfile/Loader.h"
#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "world/Object.h"

namespace program {

void ResolveKeyRef(EngineKernel* kernel, uint32_t* word) {
    const uint32_t key = *word;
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

bool IsWorldObject(const OBJ* object) { return OBJ_IsPoolObject(object); }

void FreePlaceholders(EngineKernel* kernel) {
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

}  // namespace program
