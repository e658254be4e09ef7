/*
 * Plays a track list nested inside an event of another track and keeps its time in step with the
 * parent. ANI_SubAnimationRun picks the event, starts or switches the nested list, and calls
 * ANI_SubAnimationApply, which turns parent time into nested time, advances the nested instance
 * and may carry root motion over to the target. The state that links these calls is
 * heap-allocated, with its pointer in the entry's runtime block, and must be released through
 * ANI_SubAnimStateFree. ANI_SampleRootTransform evaluates a list's root placement at a given time
 * without an instance.
 */
#include "anim/animation/SubAnimation.h"

#include <cmath>
#include <cstring>
#include <new>

#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "core/FloatConv.h"
#include "core/math/Quaternion.h"
#include "world/Object.h"
#include "world/Skeleton.h"

namespace {

constexpr float kEps = 0.0001f;
constexpr uint16_t kSkeletonType = 6;
constexpr uint16_t kActionTreeType = 15;
constexpr uint32_t kActionTreeSubAnimated = 0x10000;

const ANI_SubAnimEvent* Record(const ANI_Track& t, uint32_t n) {
    if (t.kind != ANI_KindSkeletonSubAnim && t.kind != ANI_KindSubAnim) return nullptr;
    return ANI_TrackGetRecord<ANI_SubAnimEvent>(&t, n);
}

// The state pointer lives in the block's first word.
ANI_SubAnimState* StateIn(const ANI_RuntimeEntry* e) {
    // Without the flag the block may hold other data, so its first word must not be taken for a
    // pointer.
    if (!e || !e->runtime || !(e->state & ANI_EntryHoldsSubAnim)) return nullptr;
    ANI_SubAnimState* s = nullptr;
    std::memcpy(&s, e->runtime, sizeof s);
    return s;
}

void Play(OBJ* object, ANI_SubAnimState* s, const ANI_TrackList* list) {
    ANI_SetObjectAnimation(object, s->subList, list, &s->subInstance);
    // The list is remembered only while an instance exists, so later checks of subList also tell
    // whether something is playing.
    s->subList = s->subInstance ? list : nullptr;
}

mth::Transform LocalOf(const OBJ* o) {
    mth::Transform t;
    if (o->hierarchy && o->hierarchy->local)
        t = *o->hierarchy->local;
    else
        mth::MTH_TransformSetIdentity(t);
    return t;
}

// Inverse of a placement: the transposed rotation, the inverted scaled part.
mth::Transform Inverse(const mth::Transform& t) {
    mth::Transform inv = t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inv.rotation.m[r][c] = t.rotation.m[c][r];
    // Without a scale, or when the scaled part cannot be inverted, the transposed rotation serves
    // for both parts.
    if (!t.HasScale() || !mth::MTH_Matrix4Invert3x3(inv.scaled, t.scaled)) inv.scaled = inv.rotation;
    inv.position = -mth::MTH_MulVector3x3(t.position, inv.scaled);
    return inv;
}

// Subtracts whole lengths until w is at most bound.
float WrapDown(float w, float length, float bound) {
    // With w 7.5, length 3 and bound 3, ceil(4.5 / 3) = 2 lengths come off, leaving 1.5. The loop
    // below takes care of rounding that leaves w just above the bound. The length must be
    // positive.
    if (w > bound) w -= std::ceil((w - bound) / length) * length;
    for (int i = 0; i < 4 && w > bound; ++i) w -= length;
    return w;
}

// Event n of a track at frame f, the time into it, for the root sample.
bool EventAt(const ANI_Track& t, uint16_t frame, float r, float delay, uint32_t& n, float& into) {
    if (t.numEvents == 0) return false;
    uint16_t offset = 0;
    const uint16_t found = ANI_TrackFindEventByFrame(&t, frame, &offset);
    if (found == ANI_NoFrame) {
        // When no event covers the frame, the last but one is used at its very start: event 3 of
        // 5, or event 0 of a single one.
        n = t.numEvents >= 2 ? t.numEvents - 2u : 0u;
        into = 0.0f;
    } else {
        n = found;
        into = float(offset) * delay + r;
    }
    return true;
}

float BlendWeight(const ANI_Track& t, uint32_t n, float into, float delay) {
    // A negative result means no blending: the time is at the event's start, there is no next
    // event, or the span is empty. For starts 10 and 20, a delay of 0.1 and 0.25 into the event,
    // the weight is 0.25.
    if (into <= kEps || n + 1 >= t.numEvents) return -1.0f;
    const float span = float(uint16_t(ANI_TrackEventStartFrame(&t, n + 1) - ANI_TrackEventStartFrame(&t, n))) * delay;
    return span > 0.0f ? into / span : -1.0f;
}

}  // namespace

const ANI_TrackList* ANI_EventSubList(const ANI_TrackList* list, const ANI_Track* track, uint32_t n) {
    if (!list || !track) return nullptr;
    const ANI_SubAnimEvent* r = Record(*track, n);
    if (!r || (r->head.flags & ANI_EventNoValue)) return nullptr;
    return r->subList;
}

ANI_SubAnimState* ANI_SubAnimStateOf(const ANI_RuntimeEntry* entry) { return StateIn(entry); }

ANI_SubAnimState* ANI_SubAnimStateEnsure(ANI_RuntimeEntry* entry) {
    if (!entry) return nullptr;
    if (ANI_SubAnimState* s = StateIn(entry)) return s;
    ANI_EntryAllocRuntime(entry);
    if (!entry->runtime) return nullptr;
    auto* s = new (std::nothrow) ANI_SubAnimState;
    if (!s) return nullptr;
    std::memcpy(entry->runtime, &s, sizeof s);
    // The flag is set only once the pointer is in the block, so a failed allocation leaves no
    // false claim on it.
    entry->state |= ANI_EntryHoldsSubAnim;
    return s;
}

void ANI_SubAnimStateSetEvent(ANI_RuntimeEntry* entry, uint32_t n) {
    if (ANI_SubAnimState* s = ANI_SubAnimStateEnsure(entry)) {
        // Clearing the end mark lets ANI_SubAnimationApply work again for the newly chosen event.
        s->subFlags &= ~ANI_SubAtSpanEnd;
        s->subEvent = uint16_t(n);
    }
}

void ANI_SubAnimStateFree(ANI_RuntimeEntry* entry) {
    ANI_SubAnimState* s = StateIn(entry);
    if (!s) return;
    if (s->subInstance) {
        // The instance is freed together with the list it plays, so this must happen before the
        // state holding both goes.
        ANI_TrackListInstanceFree(s->subInstance, s->subList);
        delete s->subInstance;
    }
    delete s;
    // Clears the pointer's bytes and the flag, so a second call finds no state and does nothing.
    std::memset(entry->runtime, 0, sizeof s);
    entry->state &= uint16_t(~ANI_EntryHoldsSubAnim);
}

void ANI_SubAnimationApply(const ANI_TrackList* list, const ANI_Track* track, ANI_RuntimeEntry* entry, bool wrap,
                           bool carryPose) {
    if (!list || !track || !entry || !entry->target) return;
    OBJ* T = entry->target;
    // The second object caches the target's skeleton.
    SKL* skeleton = entry->refObject && entry->refObject->typeKey == kSkeletonType
                        ? dynamic_cast<SKL*>(entry->refObject)
                        : nullptr;
    // The cached object is used only if it still is a skeleton; otherwise the target is searched
    // and the cache refreshed.
    if (!skeleton) {
        entry->refObject = OBJ_GetNthComponent(T, kSkeletonType, 0);
        skeleton = dynamic_cast<SKL*>(entry->refObject);
    }
    ANI_SubAnimState* s = StateIn(entry);
    if (!s || (s->subFlags & ANI_SubAtSpanEnd)) return;
    const ANI_SubAnimEvent* v = Record(*track, s->subEvent);
    const ANI_TrackList* sub = ANI_EventSubList(list, track, s->subEvent);
    if (!v || !sub || !s->subInstance || s->subList != sub) return;
    const float length = ANI_TrackEndTime(sub, 0);
    // Written as a negation so that a NaN length is refused too. It also keeps the wrapping below
    // from dividing by zero.
    if (!(length >= kEps)) return;

    const float delay = list->frameDelay;
    float p = float(ANI_TrackEventStartFrame(track, entry->event)) * delay + entry->eventTime;
    const float e = float(ANI_TrackEventStartFrame(track, s->subEvent));
    const float end = (e + float(v->span)) * delay;
    // Past the span the time is held at its end for one last application; the mark then blocks
    // later calls until an event is set again.
    if (p > end) {
        s->subFlags |= ANI_SubAtSpanEnd;
        p = end;
    }
    float o = float(v->start) * sub->frameDelay;
    const float c = ANI_TrackGetTime(sub, s->subInstance, 0);
    // Parent time since the event began, scaled by the rate and shifted by the start offset. With
    // 0.5 seconds elapsed, rate 2 and offset 0.5, w is 1.5.
    float w = (p - e * delay) * v->rate + o;
    if (!std::isfinite(w)) w = 0.0f;
    // The two modes differ at the exact end. For length 2 and w 2, wrapping mode keeps 2, so the
    // last pose is reached, while the other mode folds it to 0 and begins the next cycle. Once a
    // length is subtracted, the start offset no longer applies and o becomes 0.
    if (wrap) {
        if (w > length + kEps) {
            o = 0.0f;
            w = WrapDown(w, length, length + kEps);
        }
        if (w > length) w = length;
        if (w < 0.0f) w = 0.0f;
    } else {
        if (w > length - kEps) {
            o = 0.0f;
            w = WrapDown(w, length, length - kEps);
        }
        if (w < kEps) w = 0.0f;
    }
    const float d = w - c;
    uint16_t flags = uint16_t(v->subFlags & ~s->lostFlags);
    const uint32_t mode = (flags & ANI_SubRootMotion) ? 0 : ANI_AdvanceNoRootMotion;
    OBJ* K = skeleton ? SKL_GetChannelObject(skeleton, 0) : nullptr;
    if (!K) {
        // Without an object on channel 0 these flags cannot be honoured. Recording them in
        // lostFlags makes ANI_SubAnimationRun mask them as well.
        s->lostFlags |= ANI_SubRootMotion | ANI_SubSnapToChannel0;
        flags &= uint16_t(~(ANI_SubRootMotion | ANI_SubSnapToChannel0));
    }
    mth::Transform frame;
    const mth::Transform* reference = nullptr;
    if (v->mode == 1) {
        OBJ_UpdateTransform(T);
        frame = T->Current();
        reference = &frame;
    }
    mth::Transform base;
    float step = d;
    // The nested time would have to run backwards, or is below zero. The instance is rewound to 0
    // and advanced by the whole of w instead. Before that, carryPose moves the target to channel
    // 0's pose, which the rewind would otherwise discard.
    if (d < 0.0f || d > w) {
        if (K && carryPose) OBJ_SetMatrix(T, K->Current(), true, true);
        ANI_SampleRootTransform(sub, o, base, 0);
        ANI_TracksSetTime(sub, s->subInstance, 0.0f, true, false, 0, true, true);
        step = w;
    } else if (o != 0.0f && entry->eventTime < kEps) {
        ANI_SampleRootTransform(sub, o, base, 0);
    } else if (K) {
        // The pose must be taken before ANI_TrackListAdvance moves the channel object, since the
        // motion is measured from it.
        base = LocalOf(K);
    } else {
        mth::MTH_TransformSetIdentity(base);
    }
    ANI_TrackListAdvance(sub, s->subInstance, step, mode, skeleton, reference);

    const uint16_t both = ANI_SubRootMotion | ANI_SubSnapToChannel0;
    if ((flags & both) == both) {
        mth::Transform motion, moved;
        // The motion is the change of channel 0 since base: from x 2 to x 5 it is 3, which is then
        // applied in the target's own frame.
        SKL_TransformCombine(motion, LocalOf(K), Inverse(base));
        OBJ_UpdateTransform(T);
        SKL_TransformCombine(moved, motion, T->Current());
        OBJ_SetMatrix(T, moved, true, true);
    } else if (!(flags & ANI_SubRootMotion) && (flags & ANI_SubSnapToChannel0) && K &&
               std::fabs(entry->eventTime - entry->eventDuration) <= kEps) {
        // With snapping alone, the target takes over channel 0's pose only when the event's time
        // reaches its duration.
        OBJ_SetMatrix(T, K->Current(), true, true);
    }
}

void ANI_SubAnimationRun(const ANI_EventContext& c) {
    const ANI_TrackList* list = c.list;
    ANI_TrackListInstance* instance = c.instance;
    ANI_RuntimeEntry* entry = c.entry;
    if (!list || !instance || !entry || c.track >= list->tracks.size()) return;
    const ANI_Track& t = list->tracks[c.track];
    const ANI_ObjectTable* table = instance->objTable;
    if (!table || t.objSlot >= table->objects.size() || !table->objects[t.objSlot]) return;
    OBJ* S = table->objects[t.objSlot];
    // Flags each action-tree component of the object, not just the first.
    for (int32_t k = 0; MDF* m = OBJ_GetNthComponent(S, kActionTreeType, k); ++k) m->flags |= kActionTreeSubAnimated;

    ANI_SubAnimState* s = ANI_SubAnimStateEnsure(entry);
    if (!s) return;
    // r and p belong to the event the state is playing, q to the one the entry has reached. They
    // can differ until the state is switched below, so r must be read before that.
    const ANI_SubAnimEvent* r = Record(t, s->subEvent);
    const ANI_TrackList* p = ANI_EventSubList(list, &t, s->subEvent);
    const uint16_t rFlags = r ? uint16_t(r->subFlags & ~s->lostFlags) : 0;
    const bool carryPose = r && !(rFlags & ANI_SubRootMotion) && (rFlags & ANI_SubSnapToChannel0);
    const uint32_t E = entry->event;
    const ANI_SubAnimEvent* q = Record(t, E);

    bool cycle = false;
    if (p && c.step > 0.0f && r->rate > 0.0f) {
        const float cycleLength = ANI_TrackEndTime(p, 0) / r->rate;
        if (cycleLength > 0.0f) {
            const float f = (float(r->start) * p->frameDelay / r->rate + entry->eventTime) / cycleLength;
            // True when f, the number of cycles played, sits at a whole number within kEps: 2.0
            // passes and 2.5 does not. A value just short of 2 also passes, because kEps is added
            // before truncation.
            cycle = f > 0.0f && f <= std::trunc(f + kEps) + kEps;
        }
    }
    const float keptTime = entry->eventTime;
    bool gave = false;
    if (cycle && q && !(q->head.flags & ANI_EventNoValue)) {
        ANI_SubAnimStateSetEvent(entry, E);
        Play(S, s, ANI_EventSubList(list, &t, E));
        gave = true;
        // At a cycle's end the first pass runs the nested list up to its last pose. The second
        // pass, without wrapping, then folds the time to 0 and starts the next cycle, carrying the
        // pose if asked.
        ANI_SubAnimationApply(list, &t, entry, true, carryPose);
        if (E + 1u < t.numEvents) {
            // The second pass reads event, time and duration from the entry, so they are set again
            // after the first.
            entry->event = uint16_t(E);
            entry->eventTime = keptTime;
            entry->eventDuration = ANI_TrackEventDuration(list, &t, E);
        }
    }
    // The placement is applied when the event changes or is at its start. The comparison needs the
    // old subEvent, so it has to come before the state is switched.
    if (q && (q->subFlags & ANI_SubHasTransform) && q->matrix &&
        (s->subEvent != entry->event || entry->eventTime < kEps))
        OBJ_SetMatrix(S, *q->matrix, true, true);
    if (!q || (q->head.flags & ANI_EventNoValue)) return;
    ANI_SubAnimStateSetEvent(entry, entry->event);
    if (!gave) Play(S, s, ANI_EventSubList(list, &t, entry->event));
    // The last event of the track only starts its list; it has no successor and is not applied
    // here.
    if (entry->event + 1u < t.numEvents) ANI_SubAnimationApply(list, &t, entry, false, carryPose);
}

void ANI_SampleRootTransform(const ANI_TrackList* list, float t, mth::Transform& out, uint8_t channel) {
    mth::MTH_TransformSetIdentity(out);
    if (!list || !(list->frameDelay > 0.0f)) return;
    const float delay = list->frameDelay;
    const float q = std::isfinite(t) ? t / delay : 0.0f;
    // Splits the time into a whole frame and a remainder: 0.25 with a delay of 0.1 is frame 2 and
    // 0.05 left over. The clamp keeps the conversion to an integer defined for huge values.
    const uint16_t frame = uint16_t(FLT_ClampToInt32(double(std::trunc(q))));
    const float r = t - float(frame) * delay;

    mth::Vector3 position{0, 0, 0};
    uint32_t n = 0;
    float into = 0.0f;
    const ANI_Track* positionTrack = ANI_TrackFindWithEntry(list, nullptr, channel, ANI_KindPosition, nullptr);
    if (positionTrack && EventAt(*positionTrack, frame, r, delay, n, into)) {
        const ANI_Track& pt = *positionTrack;
        const auto* a = ANI_TrackGetRecord<ANI_PositionEvent>(&pt, n);
        const float wgt = BlendWeight(pt, n, into, delay);
        if (a) position = {a->v[0], a->v[1], a->v[2]};
        if (a && wgt >= 0.0f) {
            // A weight of zero or more is returned only when event n + 1 exists, so the next
            // record can be read.
            const auto* b = ANI_TrackGetRecord<ANI_PositionEvent>(&pt, n + 1);
            position = position + (mth::Vector3{b->v[0], b->v[1], b->v[2]} - position) * wgt;
        }
    }
    float rotation[4] = {0, 0, 0, 1};
    // The rotation is looked up on channel 0 whatever channel was asked for; the argument selects
    // only the position track.
    const ANI_Track* rotationTrack = ANI_TrackFindWithEntry(list, nullptr, 0, ANI_KindRotation, nullptr);
    if (rotationTrack && EventAt(*rotationTrack, frame, r, delay, n, into)) {
        const ANI_Track& rt = *rotationTrack;
        const auto* a = ANI_TrackGetRecord<ANI_RotationEvent>(&rt, n);
        const float wgt = BlendWeight(rt, n, into, delay);
        if (a) std::memcpy(rotation, a->q, sizeof rotation);
        if (a && wgt >= 0.0f) {
            const auto* b = ANI_TrackGetRecord<ANI_RotationEvent>(&rt, n + 1);
            const mth::Quaternion s = mth::MTH_QuatSlerp({a->q[0], a->q[1], a->q[2], a->q[3]},
                                                         {b->q[0], b->q[1], b->q[2], b->q[3]}, wgt);
            rotation[0] = s.x, rotation[1] = s.y, rotation[2] = s.z, rotation[3] = s.w;
        }
    }
    SKL_TransformFromQuaternion(out, rotation);
    // Set after the quaternion conversion, so that the sampled position is what the result holds.
    out.position = position;
}
