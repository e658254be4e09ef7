/*
 * Moves the entries of a track-list instance by a time step and calls handlers from a table
 * indexed by kind. A track's last event marks its end, so n events give n - 1 to play. StepTrack
 * visits events in turn, while StepAnimTrack can jump over those a long step covers and sets
 * transforms where the step ends. Event lists step one sound stream first and hold the other
 * tracks to its time; animation lists step the position-to-expression kinds before the rest.
 * Progress and dispatch time reach the handlers through globals.
 */
#include "anim/animation/TrackAdvance.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "anim/animation/ActionEvents.h"
#include "anim/animation/PoseJob.h"
#include "anim/animation/SoundEvents.h"
#include "anim/animation/SubAnimation.h"
#include "anim/animation/TextEvents.h"
#include "anim/animation/TransformEvents.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "core/FrameTimer.h"
#include "world/Object.h"
#include "world/Skeleton.h"

namespace {

constexpr float kEps = 0.0001f;
// Either bit keeps an event's handler from running; the stepping still passes through the event
// and spends its time.
constexpr uint16_t kEventNoRun = 0x0002 | 0x0004;
constexpr uint16_t kEventRunOnce = 0x0008;

// Kinds not listed keep a null handler: their events are stepped through and marked done, and
// nothing is called.
std::array<ANI_EventHandler, 256> g_handlers = [] {
    std::array<ANI_EventHandler, 256> h{};
    h[ANI_KindPosition] = &ANI_PositionEventRun;
    h[ANI_KindRotation] = &ANI_RotationEventRun;
    h[ANI_KindScale] = &ANI_ScaleEventRun;
    h[ANI_KindFloatParam] = h[ANI_KindColourParam] = h[ANI_KindVectorParam] = &ANI_ParamEventRun;
    h[ANI_KindSnap] = &ANI_SnapEventRun;
    h[ANI_KindText] = &ANI_TextEventRun;
    h[ANI_KindOffset] = &ANI_OffsetEventRun;
    h[ANI_KindCamera] = &ANI_CameraEventRun;
    h[ANI_KindExpression] = &ANI_ExpressionEventRun;
    h[ANI_KindSkeletonSubAnim] = &ANI_SubAnimationRun;
    h[ANI_KindSoundStream] = &ANI_SoundStreamEventRun;
    h[ANI_KindSoundBank] = &ANI_SoundBankEventRun;
    h[ANI_KindAction] = &ANI_ActionEventRun;
    h[ANI_KindSubAnim] = &ANI_ActionSubAnimationRun;
    return h;
}();
ANI_PoseJobHooks g_poseHooks = ANI_EdgePoseJobHooks();

bool g_inEventUpdate = false;
float g_stepTime = 0.0f;
float g_progress = 1.0f;
float g_dispatchTime = 0.0f;  // into the running step, while a handler runs

// With a positive fixed step no track follows a master; the tracks move by the plain step instead.
bool NoFixedStep() { return !(SYS_FrameTimer().fixedStep > 0.0f); }

float Duration(const ANI_TrackList* list, const ANI_Track& t, uint32_t n) {
    return float(ANI_TrackEventFrames(&t, n)) * list->frameDelay;
}

// Leaves the state bits alone, so a caller that moves to another event must itself decide whether
// the done bit still holds.
void PutOn(const ANI_TrackList* list, const ANI_Track& t, ANI_RuntimeEntry* e, uint32_t n, float time) {
    e->event = uint16_t(n);
    e->eventTime = time;
    e->eventDuration = Duration(list, t, n);
}

// masterTrack holds the index plus one, with 0 for no master, hence the comparison with i + 1: the
// master is not its own follower.
bool Follower(const ANI_TrackListInstance* instance, uint32_t i) {
    return instance->masterTrack != 0 && NoFixedStep() && instance->masterTrack != i + 1;
}

// Moves time by the remaining step inside an event of duration d.
void Consume(float& time, float& remaining, float d) {
    // Forward past the end, the event takes what it can: at 0.4 in an event of 0.5, a step of 0.3
    // leaves the time at 0.5 and 0.2 remaining. Backward past the start, 0.1 with a step of -0.3
    // gives time 0 and -0.2 remaining. Leftovers under kEps become exactly 0, because the steppers
    // compare remaining with 0.
    if (remaining + time > d - kEps) {
        remaining -= d - time;
        if (remaining < kEps) remaining = 0.0f;
        time = d;
    } else if (remaining + time < 0.0f) {
        remaining += time;
        if (std::fabs(remaining) < kEps) remaining = 0.0f;
        time = 0.0f;
    } else {
        time += remaining;
        remaining = 0.0f;
    }
}

// One event's share of the step: moves the entry's time, publishes the
// elapsed and remaining times and the progress; answers the time before.
float Turn(ANI_TrackListInstance* instance, ANI_RuntimeEntry* e, float& remaining, float d, float x) {
    // Example: a step of 0.5 meets an event of length 0.4 at time 0.1. The event takes 0.3, so
    // times becomes 0.3 and 0.2 and the progress is 0.75.
    const float old = e->eventTime;
    Consume(e->eventTime, remaining, d);
    instance->times[0] = x - remaining;
    instance->times[1] = remaining;
    // A zero-length event has no fraction to give; the plain difference avoids a division by zero.
    g_progress = d != 0.0f ? (e->eventTime - old) / d : e->eventTime - old;
    return old;
}

// The flag test of event n: not switched off, not a run-once event that ran,
// and a target that can be moved.
bool MayRun(const ANI_Track& t, const ANI_RuntimeEntry& e, uint32_t n) {
    const uint16_t flags = ANI_EventFlagsGet(&t, ANI_TrackGetEvent(&t, n));
    if ((flags & kEventNoRun) || ((flags & kEventRunOnce) && (e.state & ANI_EntryDone))) return false;
    // An entry without a target passes this test, so a handler can be called with a null target.
    return !e.target || e.target->transforms != nullptr;
}

// at: how far into the step the event was reached.
void RunHandler(const ANI_EventContext& c, uint8_t kind, float at) {
    ANI_EventHandler h = g_handlers[kind];
    if (!h) return;
    // Kinds that play other lists may run a nested advance, which sets the
    // progress value of its own events.
    const float saved = g_progress, savedAt = g_dispatchTime;
    // On a backward step the offset is negative, and handlers see 0 instead. The value before the
    // call is put back afterwards, because a handler may run a nested advance that dispatches
    // events of its own.
    g_dispatchTime = std::isfinite(at) && at > 0.0f ? at : 0.0f;
    h(c);
    g_dispatchTime = savedAt;
    if (kind == ANI_KindSkeletonSubAnim || kind == ANI_KindSubAnim) g_progress = saved;
}

// The end of a track that does not loop clears the running bit, so a finished track is skipped
// until something sets the bit again, as ANI_TracksSetTime does.
bool Steppable(const ANI_Track& t, const ANI_RuntimeEntry& e) {
    return t.numEvents > 0 && !(t.flags & ANI_TrackDisabled) && (e.state & ANI_EntryRunning);
}

// Track stepping; loops false plays a looping track as if it did not loop.
float StepTrack(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t i, ANI_RuntimeEntry* e,
                float x) {
    // Each turn of the loop gives the current event its share of the step, runs its handler if
    // allowed, then moves to the neighbour in the step's direction. What the track could not use
    // is returned.
    const ANI_Track& t = list->tracks[i];
    const int32_t n = t.numEvents;
    if (n == 0) return x;
    if (!std::isfinite(x)) x = 0.0f;
    const bool loops = t.flags & ANI_TrackLoops;
    const bool backward = x < -kEps;
    float remaining = x;
    uint32_t restarts = 0, turns = 0;

restart:
    // A restart plays the whole step again from the position the handler chose, not just the part
    // that was left.
    remaining = x;
    if (e->target && (e->target->status & OBJ_S_TableBound) && (t.refKey & 1))
        ANI_ResolveTrackTarget(list, instance, i, e);
    // A forward step from the end marker does nothing on a track that does not loop. A looping
    // track begins again at event 0, except a follower: it waits here until ANI_EventTracksAdvance
    // sets it back after the master has wrapped.
    if (x > 0.0f && e->event + 1 >= n) {
        if (!loops || Follower(instance, i)) return remaining;
        PutOn(list, t, e, 0, 0.0f);
        e->state &= uint16_t(~ANI_EntryDone);
    }
    if (e->event >= n) PutOn(list, t, e, uint32_t(n - 1), 0.0f);

    for (;;) {
        // Turns are counted across restarts, so the bound holds for the step as a whole.
        if (++turns > ANI_MaxStepTurns) return remaining;
        // Zero-length events that ran are passed.
        while ((e->state & ANI_EntryDone) && e->event + 2 < n && ANI_TrackEventFrames(&t, e->event) == 0)
            PutOn(list, t, e, e->event + 1u, 0.0f);
        // Cleared before the handler runs, so that the bit found set afterwards comes from this
        // dispatch.
        e->state &= uint16_t(~ANI_EntryScriptTime);
        const uint32_t E = e->event;
        // On a forward step the end marker has no length to play, and of the kinds only a sound
        // stream still gets its handler called there.
        const bool atEnd = !backward && int32_t(E) + 1 >= n;
        const float d = atEnd ? 0.0f : Duration(list, t, E);
        const uint16_t frames = ANI_TrackEventFrames(&t, E);
        const float at = x - remaining;
        const float old = Turn(instance, e, remaining, d, x);
        if ((!atEnd || t.kind == ANI_KindSoundStream) && MayRun(t, *e, E)) {
            RunHandler({list, instance, i, e, x, 0, nullptr}, t.kind, at);
            e->state |= ANI_EntryDone;
        }
        if (e->state & ANI_EntryScriptTime) {
            // The handler moved its own track: the step starts again from
            // there, a bounded number of times.
            e->state &= uint16_t(~ANI_EntryScriptTime);
            if (++restarts > ANI_MaxStepRestarts) return 0.0f;
            goto restart;
        }
        if (std::fabs(remaining) < kEps) remaining = 0.0f;
        // A zero step dispatches the event where it stands. Zero-length events do not end it: the
        // loop goes on until an event with length has had its turn.
        if (x == 0.0f && frames > 0) return remaining;

        if (backward) {
            // Stopping inside the event ends the step. Landing exactly on its start goes on to the
            // end of the event before it.
            if (remaining == 0.0f && e->eventTime > kEps) return remaining;
            e->state &= uint16_t(~ANI_EntryDone);
            uint32_t prev;
            if (E == 0) {
                if (!loops) {
                    e->state &= uint16_t(~ANI_EntryRunning);
                    e->eventTime = 0.0f;
                    return remaining;
                }
                // An end marker at frame 0 means the track has no length; wrapping on it would use
                // up no time, so the track stops instead.
                if (ANI_TrackEventStartFrame(&t, uint32_t(n - 1)) == 0 || n < 2) {
                    e->state &= uint16_t(~ANI_EntryRunning);
                    e->eventTime = d;
                    return remaining;
                }
                prev = uint32_t(n - 2);
            } else {
                prev = E - 1;
            }
            PutOn(list, t, e, prev, Duration(list, t, prev));
            if (remaining == 0.0f && ANI_TrackEventFrames(&t, prev) >= 1) return remaining;
            continue;
        }

        if (remaining == 0.0f && e->eventTime < d - kEps) return remaining;
        if (int32_t(E) + 1 >= n) return remaining;  // on the last event: nothing follows
        if (int32_t(E) + 2 < n) {
            const uint16_t nextFlags = ANI_EventFlagsGet(&t, ANI_TrackGetEvent(&t, E + 1));
            PutOn(list, t, e, E + 1, 0.0f);
            // After a zero-length event, a next event without value counts as already run, so the
            // run-once test and the zero-length skip treat it as played.
            if (frames == 0 && (nextFlags & ANI_EventNoValue))
                e->state |= ANI_EntryDone;
            else
                e->state &= uint16_t(~ANI_EntryDone);
        } else if (loops && ANI_TrackEventStartFrame(&t, uint32_t(n - 1)) != 0) {
            // A follower holds the end of its last played event and keeps its running bit, so it
            // can be started over together with the master.
            if (Follower(instance, i)) {
                e->eventTime = d;
                return remaining;
            }
            PutOn(list, t, e, 0, 0.0f);
            e->state &= uint16_t(~ANI_EntryDone);
        } else {
            e->eventTime = d;
            e->state &= uint16_t(~ANI_EntryRunning);
            return remaining;
        }
        // An event that had no time left to give, such as a zero-length one, lets the next be
        // dispatched in the same step. Otherwise a step ending on the boundary stops there: from
        // 0.2 in an event of 0.5, a step of 0.3 rests on the next event at time 0, and that event
        // first runs in the following step.
        if (std::fabs(d - old) <= kEps) continue;
        if (remaining == 0.0f && frames >= 1) return remaining;
    }
}

// The seek of the animation kinds: passes the events the step jumps over
// without running them.
void Seek(const ANI_TrackList* list, const ANI_Track& t, ANI_RuntimeEntry* e, float& remaining) {
    const float delay = list->frameDelay;
    const uint32_t n = t.numEvents;
    // Works in time from the track's start. With events starting at 0, 1, 2 and 3, a position 0.5
    // into event 0 and 1.8 remaining give a target of 2.3: the entry goes to event 2 at time 0
    // with 0.3 remaining.
    const float target = float(ANI_TrackEventStartFrame(&t, e->event)) * delay + e->eventTime + remaining;
    uint32_t k = e->event;
    while (k + 1 < n && float(ANI_TrackEventStartFrame(&t, k + 1)) * delay <= target + kEps) ++k;
    e->state &= uint16_t(~ANI_EntryDone);
    // The target lies at or past the end marker. The last played event is given duration 0, which
    // the caller takes as its length, so the next turn spends nothing and remaining stays the time
    // past the end: 0.4 for a target of 3.4 and an end at 3. The caller has checked that n is at
    // least 2.
    if (k + 1 >= n) {
        e->event = uint16_t(n - 2);
        e->eventTime = 0.0f;
        e->eventDuration = 0.0f;
        remaining = target - float(ANI_TrackEventStartFrame(&t, n - 1)) * delay;
        if (remaining < kEps) remaining = 0.0f;
        return;
    }
    remaining = target - float(ANI_TrackEventStartFrame(&t, k)) * delay;
    if (remaining < kEps) remaining = 0.0f;
    PutOn(list, t, e, k, 0.0f);
}

float StepAnimTrack(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t i, ANI_RuntimeEntry* e,
                    float x, uint32_t mode, const mth::Transform* reference, bool loops) {
    const ANI_Track& t = list->tracks[i];
    const uint32_t n = t.numEvents;
    if (n == 0) return x;
    if (!std::isfinite(x)) x = 0.0f;
    const bool transformKind = t.kind == ANI_KindPosition || t.kind == ANI_KindRotation || t.kind == ANI_KindScale;
    float remaining = x;
    bool seeked = false, remembered = false, ended = false;
    uint32_t keptEvent = 0;
    float keptTime = 0.0f;
    if (e->event >= n) PutOn(list, t, e, n - 1, 0.0f);

    for (uint32_t turns = 0; turns < ANI_MaxStepTurns && !ended; ++turns) {
        uint32_t E = e->event;
        if (E + 1 >= n) {
            // Only a looping track with forward time left starts again; otherwise the entry rests
            // on the end marker.
            if (!loops || n < 2 || remaining <= 0.0f) break;
            PutOn(list, t, e, 0, 0.0f);
            e->state &= uint16_t(~ANI_EntryDone);
            E = 0;
        }
        // No time is left from here on, and further turns can only move past zero-length events at
        // this spot. The position is kept so that it can be put back after the loop.
        if (remaining == 0.0f && !remembered) {
            remembered = true;
            keptEvent = E;
            keptTime = e->eventTime;
        }
        float d = Duration(list, t, E);
        // One seek at most per step, and only when the step leaves the current event and another
        // event to play follows it. Sound-bank tracks are left out, so their events are visited
        // one by one.
        if (!seeked && remaining > 0.0f && remaining + e->eventTime > d - kEps && E + 2 != n &&
            t.kind != ANI_KindSoundBank) {
            seeked = true;
            Seek(list, t, e, remaining);
            E = e->event;
            d = e->eventDuration;
        }
        Turn(instance, e, remaining, d, x);
        if (MayRun(t, *e, E)) {
            // A transform value is set where the step ends, or at the end
            // of the last pair when the step goes past it.
            const bool pastEnd = E + 2 == n && remaining > 0.0f;
            if (!transformKind || remaining == 0.0f || pastEnd) {
                RunHandler({list, instance, i, e, x, mode, reference}, t.kind, x - remaining);
                if (transformKind && pastEnd) {
                    // Resting on the end marker keeps a later forward step from setting the final
                    // value again on a track that does not loop.
                    PutOn(list, t, e, n - 1, 0.0f);
                    ended = true;
                }
            }
            e->state |= ANI_EntryDone;
        }
        if (ended) break;
        // The step continues from the end of the previous event, or of the last played one when a
        // looping track wraps. Without looping the entry stays at time 0 of event 0.
        if (remaining < 0.0f) {
            // Backwards past the event's start.
            e->state &= uint16_t(~ANI_EntryDone);
            if (E == 0) {
                if (!loops || n < 2) {
                    e->eventTime = 0.0f;
                    break;
                }
                PutOn(list, t, e, n - 2, Duration(list, t, n - 2));
            } else {
                PutOn(list, t, e, E - 1, Duration(list, t, E - 1));
            }
            continue;
        }
        if (remaining == 0.0f && e->eventTime < d - kEps) break;
        if (remaining == 0.0f && x == 0.0f) break;
        PutOn(list, t, e, E + 1, 0.0f);
        e->state &= uint16_t(~ANI_EntryDone);
    }
    // Zero-length events were dispatched beyond the resting place. The entry returns there with
    // the done bit clear, so the next step runs that event again even if it is a run-once one.
    if (remembered && e->event != keptEvent) {
        PutOn(list, t, e, keptEvent, keptTime);
        e->state &= uint16_t(~ANI_EntryDone);
    }
    return remaining;
}

bool AnimationKind(uint8_t kind) { return kind >= ANI_KindPosition && kind <= ANI_KindExpression; }

bool HasTargetAndRuns(const ANI_Track& t, const ANI_RuntimeEntry& e) { return Steppable(t, e) && e.target; }

// The skeleton's level-of-detail groups, when they choose the tracks.
bool UseGroups(const SKL* skeleton, uint32_t mode) {
    // A single channel buffer is enough to choose the groups, provided level of detail is on and
    // the pose job is not posing the bones.
    if (!skeleton || !ANI_LevelOfDetail() || (mode & ANI_AdvancePoseByJob)) return false;
    for (const SKL_ChannelBuffer* b : skeleton->channelBuffers)
        if (b) return true;
    return false;
}

// What the tracks of one pass share. With resync set, a bone-0 track has to be stepped before the
// other bones, because syncTime is taken from it.
struct AnimPass {
    const ANI_TrackList* list;
    ANI_TrackListInstance* instance;
    float step;
    uint32_t mode;
    const mth::Transform* reference;
    bool resync;
    float syncTime = -1.0f;
    bool metBoneZero = false;
    float left = 0.0f;

    // False: the pass ends here.
    bool Track(uint32_t i) {
        const ANI_Track& t = list->tracks[i];
        ANI_RuntimeEntry& e = instance->entries[i];
        // With the pose job, the pass ends at the first track of another bone. The mark left on
        // the instance makes a later pass without the job bring those bones back in time.
        if ((mode & ANI_AdvancePoseByJob) && t.bone != 0) {
            instance->flags |= ANI_InstanceResync;
            return false;
        }
        if ((mode & ANI_AdvanceOwnerPositionOnly) && t.kind == ANI_KindPosition && t.bone > 1) return true;
        // Example: bone 0 stood at 1.2 before a step of 0.1, and this bone was left at 0.7. It is
        // set to 1.2 here and then steps to 1.3 like bone 0.
        if (resync && t.bone != 0) ANI_TrackSetTime(list, instance, i, syncTime, true, false);
        if (t.numEvents == 0 || (t.flags & ANI_TrackDisabled)) return true;
        // The time before the step: the bones stepped after it by as much
        // stay with it.
        if (t.bone == 0 && !metBoneZero) {
            metBoneZero = true;
            syncTime = ANI_TrackGetTime(list, instance, i);
        }
        // The list's tracks play here as if they did not loop.
        left = StepAnimTrack(list, instance, i, &e, step, mode, reference, false);
        return true;
    }
};

}  // namespace

void ANI_SetEventHandler(uint8_t kind, ANI_EventHandler handler) { g_handlers[kind] = handler; }
ANI_EventHandler ANI_GetEventHandler(uint8_t kind) { return g_handlers[kind]; }
void ANI_SetPoseJobHooks(const ANI_PoseJobHooks& hooks) { g_poseHooks = hooks; }

bool ANI_PlayerBusy() { return g_inEventUpdate; }

float ANI_EventProgressGet() { return g_inEventUpdate ? g_progress : 1.0f; }

float ANI_EventDispatchTime() { return g_inEventUpdate ? g_dispatchTime : 0.0f; }

float ANI_TrackAdvance(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t track,
                       ANI_RuntimeEntry* entry, float step) {
    // Bad arguments hand the whole step back as unused.
    if (!list || !instance || !entry || track >= list->tracks.size()) return step;
    return StepTrack(list, instance, track, entry, step);
}

float ANI_AnimTrackAdvance(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t track,
                           ANI_RuntimeEntry* entry, float step, uint32_t mode, const mth::Transform* reference) {
    if (!list || !instance || !entry || track >= list->tracks.size()) return step;
    // Called directly, a track loops by its own flag, whereas AnimPass passes false.
    return StepAnimTrack(list, instance, track, entry, step, mode, reference,
                         list->tracks[track].flags & ANI_TrackLoops);
}

void ANI_EventTracksAdvance(const ANI_TrackList* list, ANI_TrackListInstance* instance, float x) {
    if (!list || !instance) return;
    const uint32_t n = uint32_t(std::min(list->tracks.size(), instance->entries.size()));
    // The first sound stream able to run becomes the master. It is stepped ahead of the others so
    // that its new time is there for them to follow.
    instance->masterTrack = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ANI_Track& t = list->tracks[i];
        if (t.kind != ANI_KindSoundStream || !Steppable(t, instance->entries[i])) continue;
        instance->masterTrack = i + 1;
        ANI_TrackAdvance(list, instance, i, &instance->entries[i], x);
        break;
    }
    for (uint32_t p = 0; p < n; ++p) {
        const uint32_t i = ANI_InstanceTrackAt(instance, p);
        const ANI_Track& t = list->tracks[i];
        ANI_RuntimeEntry& e = instance->entries[i];
        if (!HasTargetAndRuns(t, e)) continue;
        mth::Transform* init = nullptr;
        // Snap and offset targets go back to their initial transforms before any of those handlers
        // runs, so this step's handlers start from that pose and not from the last step's result.
        if (t.kind == ANI_KindSnap && instance->owner) {
            if ((init = OBJ_GetInitTransform(instance->owner))) OBJ_SetMatrix(instance->owner, *init, true, true);
        } else if (t.kind == ANI_KindOffset && instance->objTable && t.objSlot < instance->objTable->objects.size()) {
            OBJ* o = instance->objTable->objects[t.objSlot];
            if (o && (init = OBJ_GetInitTransform(o))) OBJ_SetMatrix(o, *init, true, true);
        }
    }
    const uint32_t master = instance->masterTrack;
    for (uint32_t p = 0; p < n; ++p) {
        const uint32_t i = ANI_InstanceTrackAt(instance, p);
        const ANI_Track& t = list->tracks[i];
        ANI_RuntimeEntry& e = instance->entries[i];
        if (i + 1 == master || t.numEvents <= 1 || !HasTargetAndRuns(t, e)) continue;
        float step = x;
        if (master != 0 && NoFixedStep()) {
            // A follower's step is its distance to the master, which can be negative. If the
            // master wrapped to 0.1 while this track stands at its end of 2.0, the track is first
            // set to 0 and then steps by 0.1; without that it would step back by 1.9.
            const float tm = ANI_TrackGetTime(list, instance, master - 1);
            float tc = ANI_TrackGetTime(list, instance, i);
            if (tm < tc && ANI_TrackEndTime(list, i) <= tc) {
                ANI_TrackSetTime(list, instance, i, 0.0f, false, false);
                tc = 0.0f;
            }
            step = tm - tc;
        }
        ANI_TrackAdvance(list, instance, i, &e, step);
    }
    instance->flags &= ~ANI_InstanceTimeSet;
}

void ANI_EventTracksUpdate(const ANI_TrackList* list, ANI_TrackListInstance* instance, float step) {
    // A handler may start another update, so the outer values are kept and put back; clearing the
    // flag outright would end the outer update's busy state too early.
    const bool wasIn = g_inEventUpdate;
    const float wasStep = g_stepTime;
    g_inEventUpdate = true;
    g_stepTime = step;
    ANI_EventTracksAdvance(list, instance, step);
    g_inEventUpdate = wasIn;
    g_stepTime = wasStep;
}

float ANI_TrackListAdvance(const ANI_TrackList* list, ANI_TrackListInstance* instance, float step, uint32_t mode,
                           SKL* skeleton, const mth::Transform* reference) {
    if (!list || !instance || list->tracks.empty()) return 0.0f;
    const bool wasIn = g_inEventUpdate;
    g_inEventUpdate = true;
    const uint32_t n = uint32_t(std::min(list->tracks.size(), instance->entries.size()));

    const bool byJob = skeleton && list->edgeAnimation && g_poseHooks.skeletonHasEdge && g_poseHooks.submit &&
                       g_poseHooks.skeletonHasEdge(skeleton);
    AnimPass pass{list, instance, step, byJob ? (mode | ANI_AdvancePoseByJob) : mode, reference, false};
    // A pass run for the pose job leaves the instance's resync mark standing, since it does not
    // step the other bones.
    pass.resync = (instance->flags & ANI_InstanceResync) && !(pass.mode & ANI_AdvancePoseByJob);
    if (UseGroups(skeleton, pass.mode)) {
        // A group with the top flag bit set asks once for its bones to be brought back in time;
        // taking the bit off here consumes the request.
        for (SKL_ChannelBuffer* b : skeleton->channelBuffers)
            if (b && (b->flags & 0x80000000u)) {
                b->flags &= ~0x80000000u;
                pass.resync = true;
            }
        // Track 0 goes first so that syncTime can be taken before the groups' tracks need it.
        if (n > 0 && AnimationKind(list->tracks[0].kind)) pass.Track(0);
        for (SKL_ChannelBuffer* b : skeleton->channelBuffers) {
            if (!b || b->count == 0) continue;
            for (uint32_t k = 0; k <= SKL_ChannelBufferCapacity; ++k) {
                // An index at or past the track count ends the group's list, so a shorter list
                // needs such an entry after its last track.
                const uint32_t i = uint16_t(b->indices[k]);
                if (i >= n) break;
                // Track 0 was stepped first, whatever group lists it.
                if (i != 0 && AnimationKind(list->tracks[i].kind) && !pass.Track(i)) break;
            }
        }
    } else {
        for (uint32_t p = 0; p < n; ++p) {
            const uint32_t i = ANI_InstanceTrackAt(instance, p);
            if (AnimationKind(list->tracks[i].kind) && !pass.Track(i)) break;
        }
    }
    if (pass.resync) instance->flags &= ~ANI_InstanceResync;
    // The job gets the time of track 0 after its step. When the caller itself passed the
    // pose-by-job mode, nothing is submitted from here.
    if (byJob && !(mode & ANI_AdvancePoseByJob))
        g_poseHooks.submit(skeleton, list->edgeAnimation, list->edgeAnimationSize, ANI_TrackGetTime(list, instance, 0));

    // The remaining kinds run after the transform tracks, so their handlers find this step's
    // transforms set where no pose job is used.
    for (uint32_t p = 0; p < n; ++p) {
        const uint32_t i = ANI_InstanceTrackAt(instance, p);
        const ANI_Track& t = list->tracks[i];
        if (AnimationKind(t.kind) || !HasTargetAndRuns(t, instance->entries[i])) continue;
        ANI_TrackAdvance(list, instance, i, &instance->entries[i], step);
    }
    g_inEventUpdate = wasIn;
    instance->flags &= ~ANI_InstanceTimeSet;
    return pass.left;
}

void ANI_TracksSetTime(const ANI_TrackList* list, ANI_TrackListInstance* instance, float time, bool toStart,
                       bool toEnd, uint32_t frame, bool advance, bool snap) {
    if (!list || !instance) return;
    instance->flags |= ANI_InstanceTimeSet;
    const uint32_t n = uint32_t(std::min(list->tracks.size(), instance->entries.size()));
    for (uint32_t i = 0; i < n; ++i) {
        instance->entries[i].state |= ANI_EntryRunning;
        // The end wins over the start, the start over a frame, and a frame over the plain time.
        if (toEnd) {
            ANI_TrackSetToEnd(list, instance, i);
            continue;
        }
        // Frames count from 1, with 0 meaning none given: frame 1 is time 0, and frame 31 at a
        // delay of 0.1 is time 3.
        const float t = toStart ? 0.0f : frame != 0 ? float(frame - 1) * list->frameDelay : time;
        ANI_TrackSetTime(list, instance, i, t, advance, frame != 0 || snap);
    }
}

void ANI_TracksReset(const ANI_TrackList* list, ANI_TrackListInstance* instance) {
    if (!list || !instance) return;
    const size_t n = std::min(list->tracks.size(), instance->entries.size());
    for (size_t i = 0; i < n; ++i) ANI_TrackEntryReset(list, &list->tracks[i], &instance->entries[i]);
}

float ANI_TrackEventDuration(const ANI_TrackList* list, const ANI_Track* track, uint32_t n) {
    return list && track ? float(ANI_TrackEventFrames(track, n)) * list->frameDelay : 0.0f;
}

int32_t ANI_TrackFind(const ANI_TrackList* list, uint8_t bone, uint8_t kind) {
    if (!list) return -1;
    for (size_t i = 0; i < list->tracks.size(); ++i)
        if (list->tracks[i].kind == kind && list->tracks[i].bone == bone) return int32_t(i);
    return -1;
}

const ANI_Track* ANI_TrackFindWithEntry(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint8_t bone,
                                        uint8_t kind, ANI_RuntimeEntry** entry) {
    // Cleared first, so a failed search leaves no old pointer. The track can still be found with a
    // null entry when the instance has fewer entries than the list has tracks.
    if (entry) *entry = nullptr;
    const int32_t i = ANI_TrackFind(list, bone, kind);
    if (i < 0) return nullptr;
    if (entry && instance && size_t(i) < instance->entries.size()) *entry = &instance->entries[size_t(i)];
    return &list->tracks[size_t(i)];
}
