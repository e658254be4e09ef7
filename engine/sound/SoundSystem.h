#pragma once

// The sound system as the rest of the engine reaches it: one process-wide
// instance, created on first use. The world model tells it of object events
// (activation changes 19..22, destruction 18).

#include <cstdint>

constexpr uint32_t SND_EventObjectDestroyed = 18;
// Activation changes: this + 1 when active, + 2 for a change of the second service.
constexpr uint32_t SND_EventObjectActivation = 19;

class SND_System {
public:
    virtual ~SND_System() = default;
    // An event about a world object (the object is not owned).
    virtual void OnObjectEvent(uint32_t event, void* object) { (void)event; (void)object; }
    // Pause (codes 0 and 2) or resume (1 and 3) of every sound.
    virtual void PauseAll(uint32_t code) { (void)code; }
};

// The sound system, created on first use.
SND_System* SND_GetSystem();
// Replaces the process-wide system (the device layer installs the real one;
// tests install observers). The previous one is not deleted; null restores
// the built-in silent system.
void SND_SetSystem(SND_System* system);
// Forwards an object event to the sound system.
void SND_SendObjectEvent(uint32_t event, void* object);
// The sound system's pause operation: code 0 or 2 pauses, 1 or 3 resumes.
void SND_PauseAll(uint32_t code);
