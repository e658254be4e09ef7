/*
 * Routes object events and pauses to the installed sound system, or to a silent static one.
 */
#include "sound/SoundSystem.h"

namespace {
SND_System* g_system = nullptr;
}

// The result is non-null, so the forwarders below use it unchecked.
SND_System* SND_GetSystem() {
    static SND_System silent;
    return g_system ? g_system : &silent;
}

void SND_SetSystem(SND_System* system) { g_system = system; }

void SND_SendObjectEvent(uint32_t event, void* object) { SND_GetSystem()->OnObjectEvent(event, object); }
void SND_PauseAll(uint32_t code) { SND_GetSystem()->PauseAll(code); }
