#pragma once

// Sound-stream events (kind 10) keep one instance per track entry,
// attached to the entry's target; sound-bank events (kind 15) play and stop
// bank entries of the owner's sound-bank components.

#include "anim/animation/TrackAdvance.h"

class SND_Instance;

void ANI_SoundStreamEventRun(const ANI_EventContext& context);
void ANI_SoundBankEventRun(const ANI_EventContext& context);

// What a kind-10 entry remembers: the instance and the event (-1: none)
// that started it.
struct ANI_SoundStreamState {
    SND_Instance* instance = nullptr;
    int32_t event = -1;
};
ANI_SoundStreamState ANI_SoundStreamStateOf(const ANI_RuntimeEntry* entry);

// Instance flag that a kind-15 event of operation 3 sets.
constexpr uint32_t ANI_InstanceBankMarked = 0x8;
