#include "script/lib/Libraries.h"

#include <new>

#include "anim/TrackEvents.h"
#include "script/Registry.h"
#include "script/Resources.h"
#include "script/Trigger.h"
#include "script/TriggerRun.h"

namespace {

// Script events of track lists: code verified like any other block.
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

void FreeEventTrigger(void* trigger) { delete static_cast<SCR_Trigger*>(trigger); }

}  // namespace

void SCR_RegisterEngineLibrary() {
    ANI_EventServices services = ANI_GetEventServices();
    services.linkCode = &LinkEventCode;
    services.loadTrigger = &LoadEventTrigger;
    services.resolveTrigger = [](void* t) { SCR_TriggerResolve(static_cast<SCR_Trigger*>(t)); };
    services.freeTrigger = &FreeEventTrigger;
    ANI_SetEventServices(services);
    if (!SCR_IsSystemUp()) return;
    SCR_RegisterInputFunctions();
    SCR_RegisterFileFunctions();
    SCR_RegisterDisplayFunctions();
    SCR_RegisterRayFunctions();
}
