// What the track lists' events need of the script machine: their code
// blocks verified and linked like any other, the triggers of text tracks.

#include <new>

#include "anim/TrackEvents.h"
#include "script/Resources.h"
#include "script/Trigger.h"
#include "script/TriggerRun.h"

namespace {

bool LinkEventCode(uint32_t* words, uint32_t count, uint32_t key) {
    SCR_Code code;
    code.words = words;
    code.count = count;
    code.key = key;
    return SCR_LinkCode(code, nullptr);
}

void* LoadEventTrigger(StreamReader& reader) {
    auto* t = new (std::nothrow) SCR_Trigger{};
    if (t && !SCR_TriggerLoad(t, reader)) {
        delete t;
        return nullptr;
    }
    return t;
}

void ResolveEventTrigger(void* trigger) { SCR_TriggerResolve(static_cast<SCR_Trigger*>(trigger)); }
void FreeEventTrigger(void* trigger) { delete static_cast<SCR_Trigger*>(trigger); }

}  // namespace

void SCR_RegisterAnimEventServices() {
    ANI_EventServices services = ANI_GetEventServices();
    services.linkCode = &LinkEventCode;
    services.loadTrigger = &LoadEventTrigger;
    services.resolveTrigger = &ResolveEventTrigger;
    services.freeTrigger = &FreeEventTrigger;
    ANI_SetEventServices(services);
}
