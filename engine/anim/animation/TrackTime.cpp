/*
 * Converts between frames, seconds and a track's current event. Events store only a start frame,
 * so an event lasts until the next one starts and the last event just marks the track's end. An
 * instance entry holds an event index and the seconds into it; the getters add the two up, and
 * ANI_TrackSetTime splits a time back into them. The code relies on events being sorted by frame
 * and does not check it. Positions live in the instance's entries, and the shared list is only
 * read.
 */
#include "anim/animation/TrackTime.h"

#include <cmath>

#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackListPlay.h"
#include "core/FloatConv.h"

namespace {

const ANI_Track* TrackOf(const ANI_TrackList* list, uint32_t i) {
    return (list && i < list->tracks.size()) ? &list->tracks[i] : nullptr;
}

ANI_RuntimeEntry* EntryOf(ANI_TrackListInstance* instance, uint32_t i) {
    return (instance && i < instance->entries.size()) ? &instance->entries[i] : nullptr;
}

// Wraps t into the track's length by whole lengths, the result as the
// repeated steps give it: [0, L) from below, (0, L] from above. Far from
// the range a step would no longer change t, so the remainder is taken.
float WrapBelow(float t, float length) {
    // Small overshoots take plain steps: -0.5 in a length of 2 gives 1.5. The length must be above
    // 0, which ANI_TrackSetTime checks before it calls.
    for (int i = 0; i < 64 && t < 0.0f; ++i) t += length;
    if (t < 0.0f) {
        t = std::fmod(t, length);
        if (t < 0.0f) t += length;
        // Adding the length to a tiny negative remainder can round to the length itself, which
        // lies outside the range.
        if (t >= length) t = 0.0f;
    }
    return t;
}
float WrapAbove(float t, float length) {
    for (int i = 0; i < 64 && t > length; ++i) t -= length;
    if (t > length) {
        t = std::fmod(t, length);
        // A whole multiple lands on the end, not the start: 200 in a length of 2 leaves remainder
        // 0 and becomes 2, just as the steps turn 4 into 2.
        if (t <= 0.0f) t = length;
    }
    return t;
}

}  // namespace

uint16_t ANI_EventFrameGet(const ANI_Track*, const void* record) {
    return record ? static_cast<const ANI_EventHeader*>(record)->frame : 0;
}

uint16_t ANI_EventFlagsGet(const ANI_Track*, const void* record) {
    return record ? static_cast<const ANI_EventHeader*>(record)->flags : 0;
}

uint32_t ANI_TrackEventSize(const ANI_Track* track) { return track ? ANI_GetKindInfo(track->kind).size : 0; }

uint8_t* ANI_TrackGetEvent(const ANI_Track* track, uint32_t n) {
    const uint32_t size = ANI_TrackEventSize(track);
    if (!track || !track->events || size == 0 || n >= track->numEvents) return nullptr;
    return track->events + size_t(n) * size;
}

// Gives 0 for a track without events but ANI_NoFrame for an index past the last, so callers must
// keep the two apart.
uint16_t ANI_TrackEventStartFrame(const ANI_Track* track, uint32_t n) {
    if (!track || !track->events) return 0;
    const uint8_t* e = ANI_TrackGetEvent(track, n);
    return e ? ANI_EventFrameGet(track, e) : ANI_NoFrame;
}

// For events at frames 0, 10 and 25 this gives 10, 15 and 0.
uint16_t ANI_TrackEventFrames(const ANI_Track* track, uint32_t n) {
    if (!track || !track->events || n + 1 == track->numEvents) return 0;
    return uint16_t(ANI_TrackEventStartFrame(track, n + 1) - ANI_TrackEventStartFrame(track, n));
}

uint16_t ANI_TrackEndFrame(const ANI_TrackList* list, uint32_t i) {
    const ANI_Track* t = TrackOf(list, i);
    if (!t || t->numEvents == 0) return 0;
    return ANI_TrackEventStartFrame(t, t->numEvents - 1u);
}

float ANI_TrackEndTime(const ANI_TrackList* list, uint32_t i) {
    if (!TrackOf(list, i)) return 0.0f;
    return float(ANI_TrackEndFrame(list, i)) * list->frameDelay;
}

// With events at 0, 10 and 25, frame 12 finds event 1 with offset 2. Among events on the same
// frame the first is found. Before the first or past the last event both results are ANI_NoFrame.
uint16_t ANI_TrackFindEventByFrame(const ANI_Track* track, uint16_t frame, uint16_t* offset) {
    uint16_t found = ANI_NoFrame, off = ANI_NoFrame;
    for (uint32_t n = 0; track && n < track->numEvents; ++n) {
        const uint16_t f = ANI_TrackEventStartFrame(track, n);
        if (f == frame) {
            found = uint16_t(n);
            off = 0;
            break;
        }
        if (f > frame) {
            if (n > 0) {
                found = uint16_t(n - 1);
                off = uint16_t(frame - ANI_TrackEventStartFrame(track, n - 1));
            }
            break;
        }
    }
    if (offset) *offset = off;
    return found;
}

float ANI_TrackGetTime(const ANI_TrackList* list, const ANI_TrackListInstance* instance, uint32_t i) {
    const ANI_Track* t = TrackOf(list, i);
    if (!t || !instance || i >= instance->entries.size() || t->numEvents == 0) return 0.0f;
    const ANI_RuntimeEntry& e = instance->entries[i];
    const uint16_t start = e.event < t->numEvents ? ANI_TrackEventStartFrame(t, e.event) : ANI_TrackEndFrame(list, i);
    return float(start) * list->frameDelay + e.eventTime;
}

int32_t ANI_RoundFrames(float q) {
    return q > 0.0f ? FLT_ClampToInt32(double(q + 0.5f - 0.0001f)) : FLT_ClampToInt32(double(q - 0.5f + 0.0001f));
}

uint32_t ANI_TrackGetFrame(const ANI_TrackList* list, const ANI_TrackListInstance* instance, uint32_t i) {
    const ANI_Track* t = TrackOf(list, i);
    if (!t || !instance || i >= instance->entries.size() || t->numEvents == 0) return 0;
    const ANI_RuntimeEntry& e = instance->entries[i];
    const uint16_t start = e.event < t->numEvents ? ANI_TrackEventStartFrame(t, e.event) : ANI_TrackEndFrame(list, i);
    const uint16_t extra = uint16_t(ANI_RoundFrames(e.eventTime / list->frameDelay));
    return uint32_t(start) + extra;
}

void ANI_TrackEntryReset(const ANI_TrackList* list, const ANI_Track* track, ANI_RuntimeEntry* entry) {
    if (!entry) return;
    entry->event = 0;
    entry->eventTime = 0.0f;
    entry->eventDuration = track && list ? float(ANI_TrackEventFrames(track, 0)) * list->frameDelay : 0.0f;
    // Must come before the state is overwritten, because the state bits record whether the entry
    // owns its runtime block and what the block holds.
    ANI_EntryFreeRuntime(list, entry, track);
    entry->state = (track && (track->flags & ANI_TrackAutoStart)) ? ANI_EntryRunning : 0;
}

// Picks the event before the end mark, the last one that can have a length, and places the entry
// at its start. The state is left alone.
void ANI_TrackSetToEnd(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t i) {
    const ANI_Track* t = TrackOf(list, i);
    ANI_RuntimeEntry* e = EntryOf(instance, i);
    if (!t || !e) return;
    e->event = t->numEvents >= 2 ? uint16_t(t->numEvents - 2) : 0;
    e->eventTime = 0.0f;
    e->eventDuration = float(ANI_TrackEventFrames(t, e->event)) * list->frameDelay;
}

void ANI_TrackSetTime(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t i, float time,
                      bool advance, bool snap) {
    const ANI_Track* t = TrackOf(list, i);
    ANI_RuntimeEntry* e = EntryOf(instance, i);
    if (!t || !e) return;
    const float length = ANI_TrackEndTime(list, i);
    const float delay = list->frameDelay;
    // A track without length (or a time that is no number) has nothing to
    // wrap into: the steps would never end.
    if (!(length > 0.0f) || std::isnan(time)) time = 0.0f;
    else {
        time = WrapBelow(time, length);
        time = (t->flags & ANI_TrackLoops) ? WrapAbove(time, length) : (time > length ? length : time);
    }
    // Only sets the running bit; a time at the very end leaves it as it was.
    if (time < length && (t->flags & ANI_TrackAutoStart)) e->state |= ANI_EntryRunning;
    // Moved back over zero-length events. With frames 0, 10, 10, 20 an entry at event 2 counts as
    // 1, so landing on event 2 again still clears ANI_EntryDone below.
    uint32_t before = e->event;
    while (before > 0 && ANI_TrackEventFrames(t, before - 1) == 0) --before;
    e->event = 0;
    e->eventTime = 0.0f;
    e->eventDuration = float(ANI_TrackEventFrames(t, 0)) * delay;
    // Also keeps a frame delay of 0 away from the division below, since the length is then 0 too.
    if (t->numEvents < 2 || length == 0.0f) return;

    const uint16_t target = uint16_t(ANI_RoundFrames(time / delay));
    // Searches back from the event before the end mark. With frames 0, 10, 25 and 0.1 seconds per
    // frame, time 1.2 gives frame 12, event 1 and 0.2 seconds into it.
    uint32_t n = t->numEvents - 2u;
    while (n > 0 && ANI_TrackEventStartFrame(t, n) > target) --n;
    e->event = uint16_t(n);
    e->eventDuration = float(ANI_TrackEventFrames(t, n)) * delay;
    e->eventTime = time - float(ANI_TrackEventStartFrame(t, n)) * delay;
    const uint32_t last = t->numEvents - 2u;
    // Moves on when the time reaches the event's end within a small tolerance. The last event with
    // a length is not left: time 2.5 in that example stays in event 1 at 1.5 seconds. With
    // advance, zero-length events are passed as well.
    if (e->eventTime >= e->eventDuration - 0.0000001f && (time != 0.0f || advance) && n < last) {
        do {
            ++n;
            e->eventTime = 0.0f;
            e->eventDuration = float(ANI_TrackEventFrames(t, n)) * delay;
        } while (advance && e->eventDuration == 0.0f && n < last);
        e->event = uint16_t(n);
    }
    if (e->event != before) e->state &= uint16_t(~ANI_EntryDone);
    // For this kind the bit follows the position alone, overriding the step above: clear at the
    // event's start, set once past it.
    if (t->kind == ANI_KindSoundBank) {
        if (e->eventTime > 0.0000001f)
            e->state |= ANI_EntryDone;
        else
            e->state &= uint16_t(~ANI_EntryDone);
    }
    // Done last, so the choices above use the exact time. At 0.1 per frame, 0.27 becomes 0.2; the
    // small added term lifts 2.96 frames to 3.
    if (snap) e->eventTime = std::trunc(e->eventTime / delay + delay * 0.5f) * delay;
}
