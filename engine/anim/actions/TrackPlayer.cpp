/*
 * Plays a track list onto a skeleton and answers timing questions about lists, items and actions.
 * Each track has a cursor (key index, time in the key, key duration) in the instance; SetTime and
 * Advance move the cursors, and Apply turns them into bone poses and writes the skeleton's locals.
 * Cursors stop at key numEvents - 2, so the final key only closes the span before it and its value
 * is not sampled. Track 0 is the clock for signals, leftover time and edge animation. The free
 * functions after the player keep no state between calls.
 */
#include "anim/actions/TrackPlayer.h"

#include <algorithm>
#include <cmath>

#include "anim/actions/ActionRecords.h"
#include "anim/actions/Signals.h"
#include "anim/animation/Markers.h"
#include "anim/animation/PoseJob.h"
#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "anim/animation/TransformEvents.h"
#include "world/ObjectTransform.h"
#include "world/Skeleton.h"

namespace {

// Bits of written_, one byte per bone. The sum, 7, means that tracks gave the whole pose and the
// rest pose is not needed.
constexpr uint32_t kWroteTranslation = 1, kWroteRotation = 2, kWroteScale = 4;
// Markers of this channel are the frame ranges that items select by index, so RaiseSignals leaves
// out ids from here to 65535.
constexpr uint32_t kRangeSignal = 60000;

uint32_t KeyFrames(const ANI_Track& t, uint32_t key) { return ANI_TrackEventFrames(&t, key); }
uint32_t KeyFrame(const ANI_Track& t, uint32_t key) { return ANI_TrackEventStartFrame(&t, key); }

// The value of a key as a track kind stores it; through the reference
// record when the key says so.
const float* KeyValue(const ANI_Track& t, uint32_t key, bool follow) {
    const uint8_t* e = ANI_TrackGetEvent(&t, key);
    if (!e) return nullptr;
    (void)follow;
    // The kind also fixes how many floats may be read: three for a position, four for a rotation,
    // nine for a scale. Any other kind gives null.
    switch (t.kind) {
        case ANI_KindPosition: return reinterpret_cast<const ANI_PositionEvent*>(e)->v;
        case ANI_KindRotation: return reinterpret_cast<const ANI_RotationEvent*>(e)->q;
        case ANI_KindScale: return reinterpret_cast<const ANI_ScaleEvent*>(e)->s;
        default: return nullptr;
    }
}

void ScaleOf(const mth::Transform& t, float out[9]) {
    mth::Matrix4 s;
    OBJ_TransformGetScaleMatrix(t, s);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r * 3 + c] = s.m[r][c];
}

// Counterpart of ScaleOf: the nine values are the upper 3x3 by rows, and the rest of the matrix
// stays identity.
void SetScale(mth::Transform& t, const float s[9]) {
    mth::Matrix4 m = mth::Matrix4::Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = s[r * 3 + c];
    OBJ_TransformSetScaleMatrix(t, m);
}

void SetRotation(mth::Transform& t, const mth::Matrix4& r) { OBJ_TransformSetRotation(t, r); }

}  // namespace

const mth::Transform& ACT_Identity() {
    static const mth::Transform identity = [] {
        mth::Transform t;
        mth::MTH_TransformSetIdentity(t);
        return t;
    }();
    return identity;
}

// Start of the current key plus the time spent in it: a key at frame 30 with a delay of 0.02 and
// 0.1 s elapsed gives 0.7 s. Bad indices and tracks without events give 0.
float ACT_TrackTime(const ANI_TrackList* list, const ANI_TrackListInstance* instance, uint32_t i) {
    if (!list || !instance || i >= list->tracks.size() || i >= instance->entries.size()) return 0.0f;
    const ANI_Track& t = list->tracks[i];
    if (t.numEvents == 0) return 0.0f;
    const ANI_RuntimeEntry& e = instance->entries[i];
    return float(KeyFrame(t, e.event)) * list->frameDelay + e.eventTime;
}

// Finds the last playable key that starts at or before frame f, and tells through inside whether f
// lies strictly between two keys. With keys at 0, 10, 20 and 30, frame 15 gives key 1 and inside;
// frame 10 gives key 1, not inside; frame 35 gives key 2, not inside.
uint32_t ACT_FindKey(const ANI_Track* track, uint32_t f, bool* inside) {
    if (inside) *inside = false;
    if (!track || track->numEvents < 2) return 0;
    const uint32_t last = uint32_t(track->numEvents) - 2;
    uint32_t i = 0;
    while (i < last && KeyFrame(*track, i + 1) <= f) ++i;
    if (inside) *inside = KeyFrame(*track, i) < f && KeyFrame(*track, i + 1) > f;
    return i;
}

// Returns the key's flags. A missing key or a track of another kind gives 0 and a zero vector,
// which a real key at the origin without flags gives too.
uint32_t ACT_KeyTranslation(mth::Vector3& out, const ANI_Track* track, uint32_t key) {
    out = {0, 0, 0};
    const uint8_t* e = track ? ANI_TrackGetEvent(track, key) : nullptr;
    if (!e || track->kind != ANI_KindPosition) return 0;
    out = ANI_PositionEventGet(track, key);
    return ANI_EventFlagsGet(track, e);
}

// The result stays identity for a missing key, another track kind, or a key flagged as having no
// value.
void ACT_KeyRotation(mth::Matrix4& out, const ANI_Track* track, uint32_t key) {
    out = mth::Matrix4::Identity();
    const uint8_t* e = track ? ANI_TrackGetEvent(track, key) : nullptr;
    if (!e || track->kind != ANI_KindRotation || (ANI_EventFlagsGet(track, e) & ANI_EventNoValue)) return;
    const float* q = reinterpret_cast<const ANI_RotationEvent*>(e)->q;
    mth::MTH_QuatToMatrix(out, mth::Quaternion{q[0], q[1], q[2], q[3]});
}

// ---- the player ----

void ACT_TrackPlayer::SetSkeleton(SKL* skeleton) {
    skeleton_ = skeleton;
    // Both arrays follow the number of locals, and a null skeleton empties them. Apply calls this
    // again when the count no longer matches.
    const size_t n = skeleton ? skeleton->locals.size() : 0;
    poses_.assign(n, ACT_BonePose{});
    written_.assign(n, 0);
}

// Chooses the path in Apply where only bone 0 is posed from the tracks and a pose job fed with the
// list's edge data is submitted for the skeleton.
bool ACT_TrackPlayer::UsesEdge() const {
    return skeleton_ && list_ && list_->edgeAnimation && list_->edgeAnimationSize >= 14 &&
           ANI_SkeletonHasEdge(skeleton_);
}

// Seeks every track on its own from the start, without raising signals. With a delay of 1/60, t =
// 0.51 falls in frame 30; if the key found starts at frame 24 (0.4 s), eventTime becomes 0.11.
void ACT_TrackPlayer::SetTime(float t) {
    if (!list_ || !instance_) return;
    t = std::clamp(t, 0.0f, std::max(list_->length, 0.0f));
    // A list without a usable delay counts as 60 frames a second, which also keeps the division
    // below from dividing by zero.
    const float delay = list_->frameDelay > 0.0f ? list_->frameDelay : 1.0f / 60.0f;
    const size_t n = std::min(list_->tracks.size(), instance_->entries.size());
    for (size_t i = 0; i < n; ++i) {
        const ANI_Track& track = list_->tracks[i];
        ANI_RuntimeEntry& e = instance_->entries[i];
        // Key 0 is the state that tracks with fewer than two events keep.
        e.event = 0;
        e.eventTime = 0.0f;
        e.eventDuration = float(KeyFrames(track, 0)) * delay;
        if (track.numEvents < 2) continue;
        const uint32_t f = uint32_t(std::min(t / delay, 65535.0f));
        const uint32_t key = ACT_FindKey(&track, f, nullptr);
        e.event = uint16_t(key);
        e.eventDuration = float(KeyFrames(track, key)) * delay;
        // Clamped because t may lie before the first key, or a hair before the key through
        // rounding.
        e.eventTime = std::max(0.0f, t - float(KeyFrame(track, key)) * delay);
    }
}

// Steps all cursors by dt and returns the part that track 0 could not use, so that the caller can
// carry it on. Without a list or instance it returns -1; a list without tracks hands back all of
// dt.
float ACT_TrackPlayer::Advance(float dt, uint32_t flags) {
    if (!list_ || !instance_) return -1.0f;
    if (dt == 0.0f) return 0.0f;
    if (list_->tracks.empty()) return dt;
    // Taken before the cursors move, as it is the start of the span whose markers are raised at
    // the end.
    const float t0 = ACT_TrackTime(list_, instance_, 0);
    const float delay = list_->frameDelay > 0.0f ? list_->frameDelay : 1.0f / 60.0f;
    float leftover0 = dt;
    const size_t n = std::min(list_->tracks.size(), instance_->entries.size());
    for (size_t i = 0; i < n; ++i) {
        const ANI_Track& track = list_->tracks[i];
        ANI_RuntimeEntry& e = instance_->entries[i];
        float x = dt;
        const uint32_t last = track.numEvents >= 2 ? uint32_t(track.numEvents) - 2 : 0;
        // A cursor already on its last playable key does not move, and its track leaves the whole
        // of dt unused.
        const bool moves = track.kind >= 2 && track.kind <= 5 && track.numEvents > 2 && e.event < last;
        if (moves) {
            // Bounded by the keys: each turn moves one key on or ends.
            for (;;) {
                if (e.eventDuration > e.eventTime + x) {
                    e.eventTime += x;
                    x = 0.0f;
                    break;
                }
                // Only the rest of this key is used up and the remainder goes into the next: with
                // 0.08 of 0.1 s played and x = 0.05, 0.02 finishes the key and 0.03 carries over.
                x -= e.eventDuration - e.eventTime;
                ++e.event;
                e.eventTime = 0.0f;
                e.eventDuration = float(KeyFrames(track, e.event)) * delay;
                if (!(x > 0.0f && e.event < last)) break;
            }
            // A cursor that rounding left within 1e-7 s of the key's end is moved on, so that it
            // does not sit at the end of a finished key.
            if (e.eventTime > e.eventDuration - 1.0e-7f && e.event < last) {
                ++e.event;
                e.eventTime = 0.0f;
                e.eventDuration = float(KeyFrames(track, e.event)) * delay;
            }
        } else if (i != 0 || track.numEvents > 2) {
            x = dt;
        }
        if (i == 0) leftover0 = x;
    }
    // Flag bit 0 advances silently. Otherwise the span raised is the one track 0 covered, which is
    // shorter than dt when the track ran out.
    if (!(flags & 1)) RaiseSignals(t0, ACT_TrackTime(list_, instance_, 0));
    return leftover0;
}

void ACT_TrackPlayer::RaiseSignals(float a, float b) {
    if (!(list_->flags & ANI_ListHasTimeline) || !list_->timeline) return;
    if (!sink_) return;
    for (const ANI_TimelineChannel& c : list_->timeline->channels) {
        if (c.id >= kRangeSignal && c.id <= 65535) continue;
        SignalSink_Raise(sink_, c, context_, a, b);
    }
}

// Samples one track into poses_ and sets the bone's bit in written_. An early return leaves the
// bit clear, which is how Apply's full path knows to use the rest pose. The caller has checked the
// list, instance and skeleton.
void ACT_TrackPlayer::EvaluateTrack(uint32_t i) {
    const ANI_Track& track = list_->tracks[i];
    if (track.flags & ANI_TrackDisabled) return;
    if (track.kind < ANI_KindPosition || track.kind > ANI_KindScale || track.numEvents == 0) return;
    if (i >= instance_->entries.size()) return;
    const SKL_Data* d = skeleton_->data;
    if (!d || track.bone >= d->channelMap.size()) return;
    // The track's bone number is a channel, mapped here to a bone of this skeleton; a negative
    // entry means it has none.
    const int32_t bone = d->channelMap[track.bone];
    if (bone < 0 || size_t(bone) >= poses_.size()) return;
    const ANI_RuntimeEntry& e = instance_->entries[i];
    const uint32_t last = track.numEvents >= 2 ? uint32_t(track.numEvents) - 2 : 0;
    const uint32_t a = std::min<uint32_t>(e.event, last);
    // On the last playable key there is nothing to blend towards, so its value is held.
    const bool hasB = e.event < last;
    // Share of the key already played: 0.05 of 0.2 s gives 0.25, so a coordinate going from 2 to 6
    // becomes 3. A key without duration counts as just begun.
    const float t = hasB && e.eventDuration > 0.0f ? e.eventTime / e.eventDuration : 0.0f;
    const float w = std::clamp(t, 0.0f, 1.0f);
    const float* va = KeyValue(track, a, false);
    const float* vb = hasB ? KeyValue(track, a + 1, true) : nullptr;
    if (!va) return;
    ACT_BonePose& p = poses_[size_t(bone)];
    switch (track.kind) {
        case ANI_KindPosition:
            p.translation = vb ? mth::Vector3{va[0] + (vb[0] - va[0]) * w, va[1] + (vb[1] - va[1]) * w,
                                              va[2] + (vb[2] - va[2]) * w}
                               : mth::Vector3{va[0], va[1], va[2]};
            written_[size_t(bone)] |= kWroteTranslation;
            break;
        case ANI_KindRotation: {
            const mth::Quaternion qa{va[0], va[1], va[2], va[3]};
            p.rotation = vb ? mth::MTH_QuatSlerp(qa, mth::Quaternion{vb[0], vb[1], vb[2], vb[3]}, t) : qa;
            written_[size_t(bone)] |= kWroteRotation;
            break;
        }
        // Only scale tracks get here, since KeyValue gave null for any other kind and the method
        // has returned.
        default:
            for (int k = 0; k < 9; ++k) p.scale[k] = vb ? va[k] + (vb[k] - va[k]) * w : va[k];
            written_[size_t(bone)] |= kWroteScale;
            break;
    }
}

mth::Transform ACT_TrackPlayer::PoseToTransform(const ACT_BonePose& pose) {
    mth::Transform t;
    t.flags = 0;
    t.position = pose.translation;
    mth::MTH_QuatToMatrix(t.rotation, pose.rotation);
    // Stands as it is for a pose whose scale is within 1e-4 of identity; such a transform keeps
    // flags 0.
    t.scaled = t.rotation;
    // Most bones have no scale: the identity test is the whole of it then.
    static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        if (std::fabs(pose.scale[k] - kIdentity[k]) > 1.0e-4f) {
            SetScale(t, pose.scale);
            break;
        }
    return t;
}

// Writes the sampled pose into the skeleton's locals. Flag bit 0 updates bone 0 alone; flag bit 1
// leaves the other parentless bones as sampled instead of making them relative to bone 0.
void ACT_TrackPlayer::Apply(uint32_t flags) {
    if (!list_ || !instance_) return;
    if (!skeleton_) {
        ANI_TrackListAdvance(list_, instance_, 0.0f, 0, nullptr, nullptr);
        return;
    }
    SKL* s = skeleton_;
    if (poses_.size() != s->locals.size()) SetSkeleton(s);
    if (poses_.empty()) return;
    const size_t tracks = std::min(list_->tracks.size(), instance_->entries.size());
    if (flags & 1) {
        ResetPose(poses_[0]);
        std::fill(written_.begin(), written_.end(), 0);
        // Only the first two tracks are looked at for bone 0. What they do not write keeps the
        // values of ResetPose, not those of the rest pose.
        for (uint32_t i = 0; i < std::min<size_t>(tracks, 2); ++i) EvaluateTrack(i);
        // Waited for rather than cancelled, because the other bones are not rewritten on this
        // path.
        SKL_WaitPoseJob(s);
        s->locals[0] = PoseToTransform(poses_[0]);
        // The globals were derived from the old locals and have to be worked out again.
        s->globalsValid = 0;
        return;
    }
    SKL_CancelPoseJob(s);
    parents_ = s->parents;
    if (UsesEdge()) {
        ResetPose(poses_[0]);
        std::fill(written_.begin(), written_.end(), 0);
        for (uint32_t i = 0; i < std::min<size_t>(tracks, 2); ++i) EvaluateTrack(i);
        // Bone 0 is in place before the job is submitted, and the wait below makes the call return
        // with the job done.
        s->locals[0] = PoseToTransform(poses_[0]);
        s->globalsValid = 0;
        ANI_EdgeSubmitJob(s, list_->edgeAnimation, list_->edgeAnimationSize, ACT_TrackTime(list_, instance_, 0));
        SKL_WaitPoseJob(s);
        return;
    }
    std::fill(written_.begin(), written_.end(), 0);
    for (ACT_BonePose& p : poses_) ResetPose(p);
    for (uint32_t i = 0; i < tracks; ++i) EvaluateTrack(uint32_t(i));
    // The root is never scaled.
    for (float& v : poses_[0].scale) v = 0.0f;
    poses_[0].scale[0] = poses_[0].scale[4] = poses_[0].scale[8] = 1.0f;
    // Marked as written so that the fill below does not bring back a scale from the rest pose.
    written_[0] |= kWroteScale;
    // Without skeleton data no track can be mapped to a bone, so the current locals serve as the
    // rest pose. They are read here before the last loop overwrites them.
    const std::vector<mth::Transform>& rest = s->data ? s->data->localBind : s->locals;
    for (size_t b = 0; b < poses_.size(); ++b) {
        if (written_[b] == 7 || b >= rest.size()) continue;
        const mth::Transform& r = rest[b];
        if (!(written_[b] & kWroteTranslation)) poses_[b].translation = r.position;
        if (!(written_[b] & kWroteRotation)) poses_[b].rotation = mth::MTH_QuatFromMatrix(r.rotation);
        if (!(written_[b] & kWroteScale)) ScaleOf(r, poses_[b].scale);
    }
    // Has to follow the fill, as it needs complete poses. Each other parentless bone is multiplied
    // by the inverse of bone 0: without rotation, a bone at x = 7 and a root at x = 5 give x = 2.
    if (!(flags & 2)) {
        mth::Transform inv0;
        OBJ_TransformInvert(inv0, PoseToTransform(poses_[0]));
        for (size_t b = 1; b < poses_.size(); ++b) {
            // A bone beyond the end of the parent list counts as parentless too.
            if (b < parents_.size() && parents_[b] != -1) continue;
            mth::Transform t;
            OBJ_TransformMultiply(t, PoseToTransform(poses_[b]), inv0);
            poses_[b].translation = t.position;
            poses_[b].rotation = mth::MTH_QuatFromMatrix(t.rotation);
            ScaleOf(t, poses_[b].scale);
        }
    }
    for (size_t b = 0; b < poses_.size(); ++b) s->locals[b] = PoseToTransform(poses_[b]);
    s->globalsValid = 0;
}

// ---- binding ----

void ACT_BindTrackList(OBJ* owner, const ANI_TrackList* list, const ANI_TrackList** slot,
                       ANI_TrackListInstance* instance, SKL* skeleton) {
    ANI_SetTrackList(instance, list, slot, owner, skeleton);
}

void ACT_UnbindTrackLists(uint32_t count, ANI_TrackList** slots, ANI_TrackListInstance* instances, bool release) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!slots[i]) continue;
        // The instance is freed while its list is still held. The slot is cleared even when
        // release is false, so a second call skips it.
        ANI_TrackListInstanceFree(&instances[i], slots[i]);
        if (release) ANI_TrackListRelease(slots[i], 0);
        slots[i] = nullptr;
    }
}

// ---- transforms ----

void ACT_BlendTransforms(mth::Transform& out, const mth::Transform& from, const mth::Transform& to, float t,
                         bool bT, bool bR, bool bS) {
    // Near either end the whole transform is copied, whatever the three switches say. In between,
    // a part whose switch is off comes from to.
    if (t <= 0.001f) {
        out = from;
        return;
    }
    if (t >= 0.999f) {
        out = to;
        return;
    }
    // Built apart from out, so that out may be the same object as from or to.
    mth::Transform r = ACT_Identity();
    const float w = std::clamp(t, 0.0f, 1.0f);
    r.position = bT ? mth::Vector3{from.position.x + (to.position.x - from.position.x) * w,
                                   from.position.y + (to.position.y - from.position.y) * w,
                                   from.position.z + (to.position.z - from.position.z) * w}
                    : to.position;
    if (bR) {
        const mth::Quaternion q = mth::MTH_QuatSlerp(mth::MTH_QuatFromMatrix(from.rotation),
                                                     mth::MTH_QuatFromMatrix(to.rotation), t);
        mth::Matrix4 m;
        mth::MTH_QuatToMatrix(m, q);
        SetRotation(r, m);
    } else {
        SetRotation(r, to.rotation);
    }
    if (bS) {
        // Two unscaled transforms leave the result unscaled and skip the matrix work.
        if (from.HasScale() || to.HasScale()) {
            float a[9], b[9], s[9];
            ScaleOf(from, a);
            ScaleOf(to, b);
            for (int k = 0; k < 9; ++k) s[k] = a[k] + (b[k] - a[k]) * w;
            SetScale(r, s);
        }
    } else if (to.HasScale()) {
        float b[9];
        ScaleOf(to, b);
        SetScale(r, b);
    }
    out = r;
}

void ACT_ComposeTransforms(mth::Transform& out, const mth::Transform& a, const mth::Transform& b) {
    mth::Transform r = ACT_Identity();
    // Positions are simply added; a's rotation does not turn b's offset.
    r.position = {a.position.x + b.position.x, a.position.y + b.position.y, a.position.z + b.position.z};
    mth::Matrix4 rot = mth::Matrix4::Identity();
    mth::MTH_Matrix4Mul3x3(rot, a.rotation, b.rotation);
    rot.m[0][3] = rot.m[1][3] = rot.m[2][3] = 0.0f;
    rot.m[3][0] = rot.m[3][1] = rot.m[3][2] = 0.0f;
    rot.m[3][3] = 1.0f;
    r.rotation = rot;
    // One scaled input is enough to make the result scaled, and only then is the product of the
    // scaled matrices needed.
    r.flags = a.flags | b.flags;
    if (!(r.flags & mth::Transform::SCALED)) {
        r.scaled = rot;
    } else {
        mth::Matrix4 full = mth::Matrix4::Identity();
        mth::MTH_Matrix4Mul3x3(full, a.scaled, b.scaled);
        full.m[0][3] = full.m[1][3] = full.m[2][3] = 0.0f;
        full.m[3][0] = full.m[3][1] = full.m[3][2] = 0.0f;
        full.m[3][3] = 1.0f;
        r.scaled = full;
    }
    out = r;
}

// ---- item timing ----

uint16_t ACT_TimeToFrames(float t, float delay) {
    // Also catches a NaN delay, for which the comparison is false.
    if (!(delay > 0.0f)) return 0;
    const float q = t / delay;
    // Rounds to the nearest frame, with exact halves going towards zero: 2.5 gives 2 and 2.6 gives
    // 3.
    const float r = t > 0.0f ? std::trunc(q + 0.5f - 0.0001f) : std::trunc(q - 0.5f + 0.0001f);
    // Negative frames wrap in the 16-bit result, so -1 comes back as 65535.
    return uint16_t(int32_t(std::clamp(r, -32768.0f, 65535.0f)));
}

void ACT_ItemFrameRange(const ACT_Item* item, float& start, float& end) {
    start = end = 0.0f;
    const ANI_TrackList* list = item ? item->trackList : nullptr;
    if (!list) return;
    end = list->length;
    // Range 255 stands for the whole list. So does an index without a marker, because end was set
    // beforehand. A marker at 0.5 with length 0.25 gives 0.5 to 0.75.
    if (item->frameRange == 255 || !(list->flags & ANI_ListHasTimeline)) return;
    const ANI_TimelineChannel* c = ANI_TimelineFindChannel(list->timeline, kRangeSignal);
    if (c && item->frameRange < c->markers.size()) {
        const ANI_Marker& m = c->markers[item->frameRange];
        start = m.start;
        end = m.start + m.length;
    }
}

void ACT_ItemFrameRangeFrames(const ACT_Item* item, uint32_t& s, uint32_t& e) {
    float a, b;
    ACT_ItemFrameRange(item, a, b);
    const float delay = item && item->trackList ? item->trackList->frameDelay : 0.0f;
    s = ACT_TimeToFrames(a, delay);
    e = ACT_TimeToFrames(b, delay);
}

float ACT_ItemDuration(const ACT_Item* item) {
    if (!item || !(item->frequency > 0.0f)) return 0.0f;
    float s, e;
    ACT_ItemFrameRange(item, s, e);
    // A range of 0.5 s played 3 times at frequency 2 lasts 0.75 s. A frequency of zero or less has
    // already returned 0.
    return (e - s) * float(item->repeatCount) / item->frequency;
}

uint16_t ACT_ItemFrameCount(const ACT_Item* item) {
    float s, e;
    ACT_ItemFrameRange(item, s, e);
    const float delay = item && item->trackList ? item->trackList->frameDelay : 0.0f;
    // Rounds the length once, so it can differ from the two rounded ends: with a delay of 1, the
    // range 0.6 to 2.4 gives 2 frames here but ends at frames 1 and 2.
    return ACT_TimeToFrames(e - s, delay);
}

float ACT_ActionDuration(const ACT_Action* action) {
    if (!action) return 0.0f;
    float sum = 0.0f;
    for (uint32_t i = 0; i < action->itemCount && i < ACT_MaxItems; ++i) sum += ACT_ItemDuration(&action->items[i]);
    return sum;
}

namespace {
float Distance(const mth::Vector3& a, const mth::Vector3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}
mth::Vector3 Lerp(const mth::Vector3& a, const mth::Vector3& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}
// The share of a key's span at frame f, 0..1; 0 for a span without frames.
float SpanShare(const ANI_Track& t, uint32_t key, uint32_t f) {
    // Both callers ask only when ACT_FindKey reported the frame as inside the span, so f is above
    // a and the unsigned difference does not wrap. Frame 15 in a span from 10 to 20 gives 0.5.
    const uint32_t a = KeyFrame(t, key), b = KeyFrame(t, key + 1);
    if (b <= a) return 0.0f;
    return std::clamp(float(f - a) / float(b - a), 0.0f, 1.0f);
}
// The root's average speed over frames s to e, frame differences unsigned.
float ListMotionSpeedFrames(const ANI_TrackList* list, uint32_t s, uint32_t e) {
    // The first position track on bone 0 supplies the motion; without one the speed is 0.
    const ANI_Track* track = nullptr;
    for (const ANI_Track& t : list->tracks)
        if (t.kind == ANI_KindPosition && t.bone == 0) {
            track = &t;
            break;
        }
    if (!track || track->numEvents < 2) return 0.0f;
    // An empty range moves nothing.
    if (e <= s) return 0.0f;
    const uint32_t count = track->numEvents;
    bool inS = false, inE = false;
    const uint32_t c = ACT_FindKey(track, s, &inS);
    mth::Vector3 p, next;
    ACT_KeyTranslation(p, track, c);
    // Blends only towards a playable key. In the span before the closing key the position is held,
    // as in EvaluateTrack.
    if (inS && c + 2 < count) {
        ACT_KeyTranslation(next, track, c + 1);
        p = Lerp(p, next, SpanShare(*track, c, s));
    }
    const uint32_t d = ACT_FindKey(track, e, &inE);
    float length = 0.0f;
    // Adds up the path from key to key, not the straight distance. With keys at frames 0, 10, 20
    // and 30 and x at 0, 1 and 2 for the first three, frames 5 to 20 cover 0.5 + 1 = 1.5; a delay
    // of 0.1 makes that 1.5 s, so the speed is 1.
    for (uint32_t i = c + 1; i <= d; ++i) {
        ACT_KeyTranslation(next, track, i);
        length += Distance(next, p);
        p = next;
    }
    // Adds the piece past the last key reached. When s and e fall in the same key the loop above
    // adds nothing and this is the whole length.
    if (inE && d + 2 < count) {
        ACT_KeyTranslation(next, track, d + 1);
        length += Distance(Lerp(p, next, SpanShare(*track, d, e)), p);
    }
    // The divisor is above zero: e is greater than s here, and both callers have checked
    // frameDelay.
    return length / (list->frameDelay * float(e - s));
}
}  // namespace

float ACT_ListMotionSpeed(const ANI_TrackList* list, float start, float end) {
    if (!list || !(list->frameDelay > 0.0f)) return 0.0f;
    return ListMotionSpeedFrames(list, ACT_TimeToFrames(start, list->frameDelay), ACT_TimeToFrames(end, list->frameDelay));
}

// Speed of the list at its own rate; the item's frequency and repeat count do not enter.
float ACT_ItemMotionSpeed(const ACT_Item* item) {
    if (!item || !item->trackList || !(item->trackList->frameDelay > 0.0f)) return 0.0f;
    uint32_t s, e;
    ACT_ItemFrameRangeFrames(item, s, e);
    return ListMotionSpeedFrames(item->trackList, s, e);
}

