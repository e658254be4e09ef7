#include "kernel/EngineKernel.h"
#include "navigation/RayCast.h"
#include "world/WorldPause.h"

void ENG_DeferredRequests() {
    EngineKernel* k = ENG_GetKernel();
    if (!k) return;
    if (k->deferredPause != 0) WOR_PauseUpdate(k->deferredPause - 1, true);
    if (k->deferredResume != 0) WOR_PauseUpdate(k->deferredResume - 1, false);
    k->deferredPause = k->deferredResume = 0;
    if (k->reinitRequest != 0) {
        RAY_ResetCastSlots();
        k->reinitRequest = 0;
    }
}
