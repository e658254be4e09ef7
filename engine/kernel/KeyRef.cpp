#include "kernel/KeyRef.h"

#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "kernel/Wiring.h"

void ENG_ResolveKeyRef(EngineKernel* kernel, uint32_t* word, int32_t unused, const char* label) {
    (void)unused;
    (void)label;
    if (!word || *word == 0) return;
    // Without a loader nothing is loaded.
    if (ENG_Wired().resolveKeyRef == nullptr) {
        *word = 0;
        return;
    }
    ENG_Wired().resolveKeyRef(kernel, word);
}

OBJ* ENG_ResolveObjectKey(uint32_t key, const char* label) {
    uint32_t word = key;
    ENG_ResolveKeyRef(ENG_GetKernel(), &word, -1, label);
    // Object lists hold objects only: a key of another resource gives none.
    OBJ* o = PTR32_Decode<OBJ>(word);
    const auto isObject = ENG_Wired().isWorldObject;
    return isObject != nullptr && isObject(o) ? o : nullptr;
}

void ENG_FreePlaceholders(EngineKernel* kernel) {
    if (kernel && ENG_Wired().freePlaceholders) ENG_Wired().freePlaceholders(kernel);
}
