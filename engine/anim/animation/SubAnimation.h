#pragma once

// Sub-animations: events of kinds 17 and 19 play a whole other track list
// on an object's skeleton for the span of the event, optionally carrying
// the sub-list's root motion over to the object.

#include <cstdint>

#include "anim/animation/TrackAdvance.h"

namespace mth {
struct Transform;
}

// What a kind-17 or kind-19 entry keeps, in the first word of its runtime
// block.
constexpr uint32_t ANI_SubAtSpanEnd = 0x02;
constexpr uint16_t ANI_NoSubEvent = 0xFFFF;
struct ANI_SubAnimState {
    uint32_t subFlags = 0;
    uint16_t subEvent = ANI_NoSubEvent;
    ANI_TrackListInstance* subInstance = nullptr;
    const ANI_TrackList* subList = nullptr;  // what the sub-instance plays
    // Root-motion sub-flags this holder lost (its skeleton has no channel-0
    // object); the shared list keeps them for the others.
    uint16_t lostFlags = 0;
};

// Null for other kinds, a missing event or an event without value.
const ANI_TrackList* ANI_EventSubList(const ANI_TrackList* list, const ANI_Track* track, uint32_t n);
ANI_SubAnimState* ANI_SubAnimStateEnsure(ANI_RuntimeEntry* entry);
// The entry's state, or null.
ANI_SubAnimState* ANI_SubAnimStateOf(const ANI_RuntimeEntry* entry);
void ANI_SubAnimStateSetEvent(ANI_RuntimeEntry* entry, uint32_t n);
// Frees the state with its sub-instance; the block stays.
void ANI_SubAnimStateFree(ANI_RuntimeEntry* entry);

// The kind-17 handler.
void ANI_SubAnimationRun(const ANI_EventContext& context);
// Advances the sub-instance to the parent's current time.
void ANI_SubAnimationApply(const ANI_TrackList* list, const ANI_Track* track, ANI_RuntimeEntry* entry, bool wrap,
                           bool carryPose);
// Position and rotation of the list's channel tracks at time t.
void ANI_SampleRootTransform(const ANI_TrackList* list, float t, mth::Transform& out, uint8_t channel);
