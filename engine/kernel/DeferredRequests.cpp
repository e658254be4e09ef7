/*
 * Carries out the requests stored in the kernel during the frame. The pause goes before the
 * resume, so when both name the same kind the resume has the last word.
 */
#include "kernel/EngineKernel.h"
#include "kernel/Wiring.h"
#include "platform/UserManager.h"

void ENG_DeferredRequests() {
    EngineKernel* k = ENG_GetKernel();
    if (!k) return;
    const ENG_Wiring& w = ENG_Wired();
    // The stored word is the kind plus one: 3 pauses kind 2.
    if (k->deferredPause != 0 && w.pauseUpdate) w.pauseUpdate(k->deferredPause - 1, true);
    if (k->deferredResume != 0 && w.pauseUpdate) w.pauseUpdate(k->deferredResume - 1, false);
    // Cleared even when no pauseUpdate is wired, so a request does not wait for a later frame.
    k->deferredPause = k->deferredResume = 0;
    if (k->reinitRequest != 0) {
        // The re-initialisation between its two events.
        QeLUserManagerImplementation::NotifyEvent2();
        if (w.resetCastSlots) w.resetCastSlots();
        QeLUserManagerImplementation::NotifyEvent3();
        k->reinitRequest = 0;
    }
}
