#pragma once

// Stepping track-list instances through time and running the handler of
// each event the playing position reaches. Event lists (events, free
// effects, lips) step through ANI_EventTracksUpdate; animation lists through
// ANI_TrackListAdvance, transform tracks first, then the others. Game thread
// only: the progress value and the in-update flag are plain globals.

#include <cstdint>

#include "anim/animation/TrackListPlay.h"

namespace mth {
struct Transform;
}

// Modes of the animation-list advance.
constexpr uint32_t ANI_AdvancePoseByJob = 0x02;   // tracks keep time; the pose job poses the bones
constexpr uint32_t ANI_AdvanceNoRootMotion = 0x10;
constexpr uint32_t ANI_AdvanceOwnerPositionOnly = 0x80;  // position tracks of bones past 1 are skipped

// What a handler is given: the entry's current event is the one reached.
struct ANI_EventContext {
    const ANI_TrackList* list;
    ANI_TrackListInstance* instance;
    uint32_t track;
    ANI_RuntimeEntry* entry;
    float step;  // the step of this advance
    uint32_t mode;
    const mth::Transform* reference;  // frame of transform values, or null
};
using ANI_EventHandler = void (*)(const ANI_EventContext& context);
// The handler of a kind (null: its events run nothing); the subsystems that
// own the kinds set theirs at start-up.
void ANI_SetEventHandler(uint8_t kind, ANI_EventHandler handler);
ANI_EventHandler ANI_GetEventHandler(uint8_t kind);

void ANI_EventTracksUpdate(const ANI_TrackList* list, ANI_TrackListInstance* instance, float step);
void ANI_EventTracksAdvance(const ANI_TrackList* list, ANI_TrackListInstance* instance, float step);
// Remaining time of the last animation track stepped.
float ANI_TrackListAdvance(const ANI_TrackList* list, ANI_TrackListInstance* instance, float step, uint32_t mode,
                           SKL* skeleton, const mth::Transform* reference);
// The time left over.
float ANI_TrackAdvance(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t track,
                       ANI_RuntimeEntry* entry, float step);
float ANI_AnimTrackAdvance(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t track,
                           ANI_RuntimeEntry* entry, float step, uint32_t mode, const mth::Transform* reference);

void ANI_TracksSetTime(const ANI_TrackList* list, ANI_TrackListInstance* instance, float time, bool toStart,
                       bool toEnd, uint32_t frame, bool advance, bool snap);
void ANI_TracksReset(const ANI_TrackList* list, ANI_TrackListInstance* instance);
float ANI_TrackEventDuration(const ANI_TrackList* list, const ANI_Track* track, uint32_t n);
// Whether an advance is dispatching events now (requests it makes of the
// players it runs must wait).
bool ANI_PlayerBusy();
// How far into the running step the event being dispatched was reached; 0
// outside a dispatch.
float ANI_EventDispatchTime();
// The share of the current event the running step covers; 1 outside an update.
float ANI_EventProgressGet();
int32_t ANI_TrackFind(const ANI_TrackList* list, uint8_t bone, uint8_t kind);
const ANI_Track* ANI_TrackFindWithEntry(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint8_t bone,
                                        uint8_t kind, ANI_RuntimeEntry** entry);

// The pose job as the advance sees it: the EDGE evaluation jobs
// (ANI_EdgePoseJobHooks) unless replaced.
struct ANI_PoseJobHooks {
    bool (*skeletonHasEdge)(const SKL* skeleton) = nullptr;
    void (*submit)(SKL* skeleton, const uint8_t* edge, uint32_t size, float time) = nullptr;
};
void ANI_SetPoseJobHooks(const ANI_PoseJobHooks& hooks);

// Restarts of one step that a handler may ask by moving its own track; more
// end the step where it is.
constexpr uint32_t ANI_MaxStepRestarts = 16;
// Event turns of one step; a step of absurd length on a looping track ends
// after these rather than spinning.
constexpr uint32_t ANI_MaxStepTurns = 1u << 16;
