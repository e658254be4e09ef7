#pragma once

// Frames, times and current events of tracks: the small operations every
// player uses. Frames are 16-bit (ANI_NoFrame: no such event); times are
// seconds, frames times the list's frame delay.

#include <cstdint>

#include "anim/animation/TrackList.h"

struct ANI_TrackListInstance;
struct ANI_RuntimeEntry;

uint16_t ANI_EventFrameGet(const ANI_Track* track, const void* record);
uint16_t ANI_EventFlagsGet(const ANI_Track* track, const void* record);
uint32_t ANI_TrackEventSize(const ANI_Track* track);
// Null past the events or for a kind without records.
uint8_t* ANI_TrackGetEvent(const ANI_Track* track, uint32_t n);
template <typename Record>
Record* ANI_TrackGetRecord(const ANI_Track* track, uint32_t n) {
    return reinterpret_cast<Record*>(ANI_TrackGetEvent(track, n));
}

uint16_t ANI_TrackEventStartFrame(const ANI_Track* track, uint32_t n);
uint16_t ANI_TrackEventFrames(const ANI_Track* track, uint32_t n);
uint16_t ANI_TrackEndFrame(const ANI_TrackList* list, uint32_t i);
float ANI_TrackEndTime(const ANI_TrackList* list, uint32_t i);
// ANI_NoFrame (and offset ANI_NoFrame) when the frame lies before the first
// event or after the last.
uint16_t ANI_TrackFindEventByFrame(const ANI_Track* track, uint16_t frame, uint16_t* offset);

float ANI_TrackGetTime(const ANI_TrackList* list, const ANI_TrackListInstance* instance, uint32_t i);
uint32_t ANI_TrackGetFrame(const ANI_TrackList* list, const ANI_TrackListInstance* instance, uint32_t i);
// Frames of a time: rounded half away from zero, pulled 0.0001 towards it.
int32_t ANI_RoundFrames(float quotient);

void ANI_TrackEntryReset(const ANI_TrackList* list, const ANI_Track* track, ANI_RuntimeEntry* entry);
// On the second-last event; a track of fewer than two events stays on event 0.
void ANI_TrackSetToEnd(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t i);
// A track of length 0 or less ends at once on event 0.
void ANI_TrackSetTime(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t i, float time,
                      bool advance, bool snap);
