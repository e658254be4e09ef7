/*
 * Applies the current event of a track to what it drives: object transforms, parameters, cameras
 * and expression weights. The caller sets the entry's event, time and duration beforehand; a
 * handler checks that context, reads the record, and where the event blends, turns time over
 * duration into a fraction towards another record before writing the result. The position,
 * rotation and scale handlers share Begin and Share, so their rules for targets, frames and
 * fractions stay the same. Camera output and expression output go through replaceable global
 * tables, which fall back to the defaults defined here.
 */
#include "anim/animation/TransformEvents.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstddef>
#include <cstring>
#include <vector>

#include "anim/actions/Actions.h"
#include "anim/animation/Lips.h"
#include "anim/animation/MatrixEffect.h"
#include "anim/animation/PathServices.h"
#include "anim/animation/SkeletonExpressions.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "core/math/Color.h"
#include "core/math/Curve.h"
#include "core/math/Quaternion.h"
#include "core/math/Transform.h"
#include "kernel/EngineKernel.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MorphModifier.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "world/Skeleton.h"

using mth::Matrix4;
using mth::Transform;
using mth::Vector3;

namespace {

constexpr uint16_t kSkeletonType = 6;
constexpr float kNear = 0.0001f;
constexpr uint32_t kOwnerChannel = 255;

// The fields all three transform records share.
struct TransformRecord {
    // Lets the shared helpers read a position, rotation or scale record without knowing its kind.
    // The records are cast to this layout, so these fields must keep the same order and offsets in
    // all three.
    ANI_EventHeader head;
    ANI_TransformExtended* extended;
    mth::Curve* timeCurve;
};
// Casting is valid only while the prefixes match; changing the leading fields of one record
// without the others stops the build here.
static_assert(offsetof(ANI_PositionEvent, timeCurve) == offsetof(TransformRecord, timeCurve));
static_assert(offsetof(ANI_RotationEvent, timeCurve) == offsetof(TransformRecord, timeCurve));
static_assert(offsetof(ANI_ScaleEvent, timeCurve) == offsetof(TransformRecord, timeCurve));

// An extended block takes over completely: if it exists but has no curve, the record's own
// timeCurve is not consulted and the fraction stays linear.
const mth::Curve* TimeCurve(const TransformRecord* r) { return r->extended ? r->extended->timeCurve : r->timeCurve; }

// The curve is the list's, shared by every holder: its ranges are set on a
// copy.
float CurveAt(const mth::Curve* curve, float xMax, float x) {
    mth::Curve c = *curve;
    c.xMin = 0.0f;
    c.xMax = xMax;
    c.yMin = 0.0f;
    c.yMax = 1.0f;
    return mth::MTH_CurveEvaluate(&c, x);
}

// The curve is sampled over 0 to d, so it takes the time itself and not a ratio. Without a curve,
// t = 0.5 and d = 2 give 0.25. d must not be 0, which Begin checks, and the result is not clamped
// here.
float Fraction(const TransformRecord* r, float t, float d) {
    const mth::Curve* curve = TimeCurve(r);
    if ((r->head.flags & ANI_EventTimeCurve) && curve) return CurveAt(curve, d, t);
    return t / d;
}

// Null comes back for a missing object, for one without an active skeleton component and for a
// channel the skeleton does not resolve, so callers must test the result.
OBJ* ChannelObject(OBJ* o, uint32_t channel) {
    if (!o) return nullptr;
    auto* skeleton = dynamic_cast<SKL*>(OBJ_GetActiveComponent(o, kSkeletonType));
    return skeleton ? SKL_GetChannelObject(skeleton, channel) : nullptr;
}

// The object an event's channel word names: the owner or its channel object.
OBJ* ChannelWordObject(const ANI_EventContext& c, const TransformRecord* r) {
    // A record without an extended block has no channel word and therefore counts as naming the
    // owner.
    const uint32_t channel = r->extended ? r->extended->channel : kOwnerChannel;
    return channel == kOwnerChannel ? c.instance->owner : ChannelObject(c.instance->owner, channel);
}

Transform Identity() {
    Transform t;
    mth::MTH_TransformSetIdentity(t);
    return t;
}

// The update must come before Current() is read, so that the transform returned reflects pending
// changes. A null object yields the identity, which lets callers pass an optional reference
// straight in.
Transform Global(OBJ* o) {
    if (!o) return Identity();
    OBJ_UpdateTransform(o);
    return o->Current();
}

Transform InitTransform(OBJ* o) {
    if (!o) return Identity();
    const Transform* t = OBJ_GetInitTransform(o);
    return t ? *t : Identity();
}

// Picks the space the event's values are given in, first match wins: the event's channel object,
// the target's initial frame, the owner's initial frame, the father's present frame, and finally
// the world.
Transform ReferenceFrame(const ANI_EventContext& c, const ANI_Track& track, const TransformRecord* r, OBJ* target) {
    if (r->head.flags & ANI_EventChannelFrame) {
        OBJ* o = ChannelWordObject(c, r);
        // A channel that cannot be resolved falls back to the target's initial father; if that is
        // null too, Global makes it the identity.
        return Global(o ? o : OBJ_GetInitFather(target));
    }
    if (track.flags & ANI_TrackTargetInitFrame) return InitTransform(target);
    if (track.flags & ANI_TrackOwnerInitFrame) return InitTransform(c.instance->owner);
    if (track.flags & ANI_TrackHierarchical) return Global(OBJ_GetFather(target));
    return Identity();
}

// Keeps a hierarchical target under the father the current event asks for. The comparison avoids
// setting the father again on every run while the event lasts.
void AttachToFather(const ANI_EventContext& c, const TransformRecord* r, OBJ* target) {
    if (!target->hierarchy) return;
    OBJ* father = (r->head.flags & ANI_EventChannelFrame) ? ChannelWordObject(c, r) : OBJ_GetInitFather(target);
    if (father != OBJ_GetFather(target)) OBJ_SetFather(target, father);
}

// What the current event interpolates towards, or null: the next record,
// event 0 at the second-last.
const TransformRecord* NextRecord(const ANI_Track& track, uint32_t n, bool holdOnNoValue) {
    // With 4 events, event 0 leads to 1, event 1 to 2, event 2 to event 0, and event 3 to nothing.
    // The last event thus ends the track and is not blended towards.
    const auto* r = ANI_TrackGetRecord<TransformRecord>(&track, n);
    if (r->head.flags & ANI_EventHold) return nullptr;
    if (holdOnNoValue && (r->head.flags & ANI_EventNoValue)) return nullptr;
    if (n + 2 == track.numEvents) return ANI_TrackGetRecord<TransformRecord>(&track, 0);
    if (n + 1 >= track.numEvents) return nullptr;
    const auto* next = ANI_TrackGetRecord<TransformRecord>(&track, n + 1);
    return (next->head.flags & ANI_EventNoValue) ? nullptr : next;
}

// Event 0 past the second-last gives its own value, never an incoming one.
bool Incoming(const TransformRecord* next, bool secondLast) {
    // The extended test belongs to the answer: the handlers read next->extended->incoming without
    // checking the pointer again.
    return !secondLast && (next->head.flags & ANI_EventIncoming) && next->extended;
}

// Common start of the three handlers: the record, its target and the
// fraction; false when nothing is to happen.
struct Step {
    const ANI_Track* track = nullptr;
    OBJ* target = nullptr;
    const TransformRecord* current = nullptr;
    const TransformRecord* next = nullptr;
    // The handlers read this only when Share is above 0, which implies that next is set.
    bool incoming = false;  // next's incoming value instead of its own
    bool hasFraction = false;
    float c = 0.0f;
    bool local = false;  // hierarchical without a caller's frame: relative to the father
    Transform frame;
};

// False means the target must be left alone, either because the context does not lead to a valid
// record or because the event carries no value. Scale passes nextIncoming as false, so it blends
// towards the next record's own value.
bool Begin(const ANI_EventContext& c, bool nextIncoming, Step& s) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry) return false;
    s.track = &c.list->tracks[c.track];
    s.target = c.entry->target;
    if (!s.target || c.entry->event >= s.track->numEvents) return false;
    s.current = ANI_TrackGetRecord<TransformRecord>(s.track, c.entry->event);
    if (s.current->head.flags & ANI_EventNoValue) return false;
    const bool hierarchical = (s.track->flags & ANI_TrackHierarchical) != 0;
    // Must run before ReferenceFrame, which may read the target's father: done later, the frame
    // would belong to the previous father.
    if (hierarchical) AttachToFather(c, s.current, s.target);
    s.next = NextRecord(*s.track, c.entry->event, true);
    if (s.next && nextIncoming)
        s.incoming = Incoming(s.next, c.entry->event + 2 == s.track->numEvents);
    const float d = c.entry->eventDuration;
    // A zero duration would divide by zero in Fraction; without a fraction the event simply holds
    // its current value.
    s.hasFraction = s.next && d != 0.0f;
    if (s.hasFraction) s.c = Fraction(s.current, c.entry->eventTime, d);
    // A reference frame from the caller overrides both the hierarchy and the track's frame flags.
    // In the local case s.frame is not filled in, so handlers must return before using it.
    s.local = hierarchical && !c.reference;
    if (!s.local) s.frame = c.reference ? *c.reference : ReferenceFrame(c, *s.track, s.current, s.target);
    return true;
}

// How far towards the next value: 0 keeps the current one, 1 takes the next.
float Share(const Step& s) {
    // The ends are snapped so that rounding cannot leave a target just short of a key: 0.99995
    // becomes 1, 0.00005 becomes 0. Negative fractions give 0 and those above 1 give 1, so a time
    // curve that overshoots cannot carry the value past the key.
    if (!s.hasFraction || s.c < kNear) return 0.0f;
    return s.c > 1.0f - kNear ? 1.0f : s.c;
}

// The curve form of an event with control points, else none (the line).
template <typename Extended>
uint32_t ControlPointForm(const ANI_EventHeader& head, const Extended* x) {
    // The flag alone is not enough, as the control points live in the extended block; form 0 asks
    // for the straight line.
    return (head.flags & ANI_EventControlPoints) && x ? x->flags : 0u;
}
template <typename Extended>
const mth::CtrlPts* PathOf(const Extended* x) {
    return x ? x->ctrlPts : nullptr;
}

Vector3 V(const float* f) { return {f[0], f[1], f[2]}; }

}  // namespace

Vector3 ANI_ControlPointCurve(uint32_t form, const mth::CtrlPts* points, const Vector3& p0, const Vector3& p3,
                              float s) {
    // Without a trajectory (no form bit, or too few points) the line.
    Vector3 v = p0 * (1 - s) + p3 * s;
    // v already holds the line when the service is called, so it is also the result when no
    // evaluate service is installed. From 0 to 10 at s = 0.25 that is 2.5.
    if (const auto evaluate = ANI_GetPathServices().evaluate) evaluate(points, form, p0, p3, s, v);
    return v;
}

// A zero vector stands for every refusal: no track, another kind, an index past the end or an
// event without a value. A caller cannot tell these from a stored position of zero.
Vector3 ANI_PositionEventGet(const ANI_Track* track, uint32_t n) {
    if (!track || track->kind != ANI_KindPosition || n >= track->numEvents) return {};
    const auto* r = ANI_TrackGetRecord<ANI_PositionEvent>(track, n);
    return !r || (r->head.flags & ANI_EventNoValue) ? Vector3{} : V(r->v);
}

void ANI_PositionEventRun(const ANI_EventContext& c) {
    Step s;
    if (!Begin(c, true, s)) return;
    const auto* cur = reinterpret_cast<const ANI_PositionEvent*>(s.current);
    Vector3 v = V(cur->v);
    const float share = Share(s);
    if (share > 0.0f) {
        const auto* next = reinterpret_cast<const ANI_PositionEvent*>(s.next);
        const Vector3 to = s.incoming ? V(next->extended->incoming) : V(next->v);
        // At a full share the key is copied directly, so the end position is exact and does not
        // depend on the path service.
        if (share >= 1.0f)
            v = to;
        else
            v = ANI_ControlPointCurve(ControlPointForm(cur->head, cur->extended), PathOf(cur->extended), v, to, share);
    }
    // Local values are already relative to the father, so they skip the frame transform below.
    if (s.local) return OBJ_SetLocalPosition(s.target, v);
    v = mth::MTH_TransformPoint(s.frame, v);
    if (OBJ_GetFather(s.target))
        OBJ_SetLocalPosition(s.target, v);
    else
        OBJ_SetPosition(s.target, v, true, true);
}

void ANI_RotationEventRun(const ANI_EventContext& c) {
    Step s;
    if (!Begin(c, true, s)) return;
    const auto* cur = reinterpret_cast<const ANI_RotationEvent*>(s.current);
    mth::Quaternion q{cur->q[0], cur->q[1], cur->q[2], cur->q[3]};
    const float share = Share(s);
    if (share > 0.0f) {
        const auto* next = reinterpret_cast<const ANI_RotationEvent*>(s.next);
        const float* f = s.incoming ? next->extended->incoming : next->q;
        const mth::Quaternion to{f[0], f[1], f[2], f[3]};
        // As with positions, a full share takes the key itself rather than a slerp result.
        q = share >= 1.0f ? to : mth::MTH_QuatSlerp(q, to, share);
    }
    Matrix4 m;
    mth::MTH_QuatToMatrix(m, q);
    if (s.local) return OBJ_SetLocalRotation(s.target, m);
    Matrix4 r;
    // The event's rotation is the left operand and the frame's the right one, the order the camera
    // code below uses as well. Swapping them would turn the frame inside the event's rotation.
    mth::MTH_Matrix4Mul(r, m, s.frame.rotation);
    // Row 3 holds the translation of a matrix; clearing it keeps the product a pure rotation.
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    if (OBJ_GetFather(s.target))
        OBJ_SetLocalRotation(s.target, r);
    else
        OBJ_SetRotation(s.target, r, true, true);
}

void ANI_ScaleEventRun(const ANI_EventContext& c) {
    Step s;
    if (!Begin(c, false, s)) return;
    const auto* cur = reinterpret_cast<const ANI_ScaleEvent*>(s.current);
    // Scale is a full 3x3 matrix stored row by row, not three factors, so all nine elements are
    // blended separately. An element going from 1 to 3 at share 0.25 becomes 1.5.
    float e[9];
    std::copy(cur->s, cur->s + 9, e);
    const float share = Share(s);
    if (share > 0.0f) {
        const float* to = reinterpret_cast<const ANI_ScaleEvent*>(s.next)->s;
        for (int i = 0; i < 9; ++i) e[i] = share >= 1.0f ? to[i] : e[i] + (to[i] - e[i]) * std::clamp(share, 0.0f, 1.0f);
    }
    // Starting from the identity fills row and column 3, which the nine stored values do not
    // cover.
    Matrix4 m = Matrix4::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = e[3 * i + j];
    if (s.local) return OBJ_SetLocalScale(s.target, m);
    Matrix4 frameScale, r;
    // Only the scale part of the frame is combined; multiplying by its whole matrix would bring
    // the frame's rotation into the target's scale.
    OBJ_TransformGetScaleMatrix(s.frame, frameScale);
    mth::MTH_Matrix4Mul(r, m, frameScale);
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    if (OBJ_GetFather(s.target))
        OBJ_SetLocalScale(s.target, r);
    else
        OBJ_SetScale(s.target, r, true, true);
}

namespace {

// Parameter words hold either a float or a packed colour, depending on the track kind. Copying the
// bytes reads the float without breaking the aliasing rules.
float AsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

void ANI_ParamEventRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry) return;
    const ANI_Track& track = c.list->tracks[c.track];
    const uint32_t n = c.entry->event;
    if (n >= track.numEvents) return;
    const auto* cur = ANI_TrackGetRecord<ANI_ParamEvent>(&track, n);
    // With 4 events, event 0 blends to 1 and event 2 back to 0, while event 3 is paired with
    // itself. A pair of equal records gives a constant value, so no separate hold path is needed;
    // the hold flag uses the same trick on the next line.
    const uint32_t o = n + 2 == track.numEvents ? 0 : (n + 1 < track.numEvents ? n + 1 : n);
    const auto* other = (cur->head.flags & ANI_EventHold) ? cur : ANI_TrackGetRecord<ANI_ParamEvent>(&track, o);
    const float d = c.entry->eventDuration;
    float f = d != 0.0f ? c.entry->eventTime / d : 0.0f;
    // Here the curve's range is 0 to 1 and it receives the ratio, unlike Fraction, which passes
    // time over a range of d.
    if ((cur->head.flags & ANI_EventTimeCurve) && cur->timeCurve) f = CurveAt(cur->timeCurve, 1.0f, f);
    // k keeps float and vector values between the two keys even if the curve overshoots. The
    // colour case passes f itself to the blend.
    const float k = std::clamp(f, 0.0f, 1.0f);
    MDF* second = c.entry->refObject;
    const ANI_EventServices& services = ANI_GetEventServices();
    switch (track.kind) {
        case ANI_KindFloatParam: {
            const float a = AsFloat(cur->words[0]);
            // A stored 2 and a following 6 at k = 0.25 give 3.
            const float value = a + (AsFloat(other->words[0]) - a) * k;
            if (second)
                second->SetFloat(track.param, value);
            else if (services.setGlobalFloat)
                services.setGlobalFloat(track.param, value);
            break;
        }
        case ANI_KindVectorParam: {
            // Float and colour parameters can go to a global service when the entry has no object;
            // a vector has no such route and is dropped.
            if (!second) break;
            float v[3];
            for (int i = 0; i < 3; ++i) {
                const float a = AsFloat(cur->words[i]);
                v[i] = a + (AsFloat(other->words[i]) - a) * k;
            }
            second->SetVector(track.param, {v[0], v[1], v[2]});
            break;
        }
        case ANI_KindColourParam: {
            // The colour sits packed in the first word, so it is blended by its own function:
            // interpolating the word as one number would carry between components.
            const int32_t value = int32_t(mth::MTH_BlendColor(cur->words[0], other->words[0], f));
            if (second)
                second->SetInt(track.param, value);
            else if (services.setGlobalInt)
                services.setGlobalInt(track.param, value);
            break;
        }
        default:
            break;
    }
}

// Puts the owner on the reference's frame again on each run, without blending, so it follows a
// reference that moves during the event.
void ANI_SnapEventRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry || !c.instance->owner) return;
    const ANI_Track& track = c.list->tracks[c.track];
    if (c.entry->event >= track.numEvents || track.kind != ANI_KindSnap) return;
    const auto* e = ANI_TrackGetRecord<ANI_SnapEvent>(&track, c.entry->event);
    OBJ* reference = static_cast<OBJ*>(e->reference.object);
    if (!reference) return;
    OBJ* source = e->refChannel == kOwnerChannel ? reference : ChannelObject(reference, e->refChannel);
    // This object must resolve for the snap to take place, but the matrix is set on the owner
    // itself.
    OBJ* aligned = e->ownerChannel == kOwnerChannel ? c.instance->owner : ChannelObject(c.instance->owner, e->ownerChannel);
    if (!source || !aligned) return;
    // Objects carry no channel attachment of their own here: the source's
    // frame is taken as it is.
    Transform g = Global(source);
    // Removes scale and skew from the source's frame, so the owner takes over its position and
    // orientation only.
    OBJ_TransformOrthonormalize(g);
    OBJ_SetMatrix(c.instance->owner, g, true, true);
}

namespace {

// Offset events mark "the object itself" with this value, whereas the transform and snap records
// use kOwnerChannel; the two must not be mixed up.
constexpr uint16_t kNoChannel = 0xFFFF;

// The parts of from that flags name, put into onto.
Transform Replace(Transform onto, const Transform& from, uint32_t flags) {
    if (flags & ANI_OffsetPosition) onto.position = from.position;
    Matrix4 scale;
    // The scale is read before the rotation is touched and written back last, so replacing the
    // rotation cannot disturb it. With only the rotation flag set, position and scale remain those
    // of onto.
    OBJ_TransformGetScaleMatrix(flags & ANI_OffsetScale ? from : onto, scale);
    if (flags & ANI_OffsetRotation) OBJ_TransformSetRotation(onto, from.rotation);
    OBJ_TransformSetScaleMatrix(onto, scale);
    return onto;
}

}  // namespace

namespace {

// Event e of a kind-20 track evaluated without blending into x; false when
// its reference or aligned object is missing.
bool OffsetValue(OBJ* tableObject, const ANI_OffsetEvent* e, Transform& x) {
    OBJ* reference = static_cast<OBJ*>(e->reference.object);
    if (!reference) return false;
    OBJ* r = e->refChannel == kNoChannel ? reference : ChannelObject(reference, e->refChannel);
    OBJ* a = e->targetChannel == kNoChannel ? tableObject : ChannelObject(tableObject, e->targetChannel);
    if (!r || !a) return false;
    const uint32_t flags = e->offsetFlags;
    // A keep event stands for wherever the table object is now. Its reference and channels must
    // still resolve, as they are tested first.
    if (flags & ANI_OffsetKeep) {
        x = Global(tableObject);
        return true;
    }
    Transform q = Global(r);
    if ((flags & ANI_OffsetComposed) && e->offset) {
        // The product is written into q, so its old value is copied first to serve as the
        // right-hand operand.
        const Transform about = q;
        OBJ_TransformMultiply(q, *e->offset, about);
    }
    // On this route the parts not named by flags come from the aligned object, and the reference's
    // scale can be taken over. On the other route they come from the table object, and the
    // reference is orthonormalised first.
    if ((flags & ANI_OffsetMovesChannel) || e->targetChannel == kNoChannel) {
        x = Replace(Global(a), q, flags);
    } else {
        // Objects carry no channel attachment of their own here.
        OBJ_TransformOrthonormalize(q);
        x = Replace(Global(tableObject), q, flags);
    }
    return true;
}

// The keys of one component around time T: K0 from the current event on,
// K1 after the current one, each evaluated once per handler call.
struct OffsetKeys {
    const ANI_Track& track;
    OBJ* tableObject;
    std::vector<int8_t> state;  // 0 not yet evaluated, 1 evaluated, -1 refused
    std::vector<Transform> values;
    // Both vectors get their full size here and are not resized afterwards, so pointers handed out
    // by Value stay valid while the keys exist.
    OffsetKeys(const ANI_Track& t, OBJ* table) : track(t), tableObject(table), state(t.numEvents, 0), values(t.numEvents) {}
    // Refusals are remembered as well, so an event whose reference is missing is not tried again
    // for the next part. n must be below numEvents, as there is no check here.
    const Transform* Value(uint32_t n) {
        if (state[n] == 0)
            state[n] = OffsetValue(tableObject, ANI_TrackGetRecord<ANI_OffsetEvent>(&track, n), values[n]) ? 1 : -1;
        return state[n] > 0 ? &values[n] : nullptr;
    }
    // The first event from `from` on, before the last, that sets the part.
    int32_t Find(uint32_t from, uint32_t part) const {
        // The last event is excluded since it ends the track: with 4 events the search covers
        // indices up to 2, and starting at 3 gives -1.
        for (uint32_t n = from; n + 1 < track.numEvents; ++n)
            if (ANI_TrackGetRecord<ANI_OffsetEvent>(&track, n)->offsetFlags & part) return int32_t(n);
        return -1;
    }
};

Transform BlendedOffset(const ANI_EventContext& c, const ANI_Track& track, OBJ* tableObject, uint32_t flags) {
    const uint32_t n = c.entry->event;
    const float t = c.entry->eventTime;
    // Time on the whole list rather than within the event, so it can be compared with key times. A
    // start frame of 25 with a frame delay of 0.04 and t = 0.2 gives 1.2 seconds.
    const float now = float(ANI_TrackEventStartFrame(&track, n)) * c.list->frameDelay + t;
    // Limited to the time spent in this event, so a long step that crosses into it does not count
    // the part before its start.
    const float step = std::min(c.step, t);
    OffsetKeys keys(track, tableObject);
    // x starts as the present transform and takes over one component at a time; a component that
    // is skipped below keeps its present value.
    Transform x = Global(tableObject);
    for (uint32_t part : {ANI_OffsetPosition, ANI_OffsetRotation, ANI_OffsetScale}) {
        if (!(flags & part)) continue;
        // flags are the current event's own, so this finds n itself, or -1 when n is the last
        // event. The search for k1 is what passes over events that do not set the part.
        const int32_t k0 = keys.Find(n, part);
        if (k0 < 0) continue;
        const Transform* v0 = keys.Value(uint32_t(k0));
        if (!v0) continue;
        const auto* e0 = ANI_TrackGetRecord<ANI_OffsetEvent>(&track, uint32_t(k0));
        float t0 = float(ANI_TrackEventStartFrame(&track, uint32_t(k0))) * c.list->frameDelay;
        // A keep event has no fixed starting pose, so its blend starts from the present transform
        // on each run and covers just this step. When the instance's time was set directly, the
        // ordinary key-to-key blend is used instead.
        const bool fromCurrent = (e0->offsetFlags & ANI_OffsetKeep) && !(c.instance->flags & ANI_InstanceTimeSet);
        if (fromCurrent) t0 = now - step;
        const int32_t k1 = keys.Find(n + 1, part);
        const Transform* v1 = k1 >= 0 ? keys.Value(uint32_t(k1)) : nullptr;
        const float t1 = k1 >= 0 ? float(ANI_TrackEventStartFrame(&track, uint32_t(k1))) * c.list->frameDelay : t0;
        const Transform from = fromCurrent ? x : *v0;
        // Also guards the division below: with no later key, t1 equals t0.
        if (!v1 || t1 == t0) {
            x = Replace(x, from, part);
            continue;
        }
        // Ordinary keys at 1.0 and 2.0 give 0.2 at time 1.2. From the current pose, a step of 0.05
        // at time 1.2 has t0 = 1.15 and gives 0.05 / 0.85, about 0.059. The share grows as the
        // time left shrinks and reaches 1 when now equals t1, so the target arrives on the key.
        const float f = (fromCurrent ? step : now - t0) / (t1 - t0);
        Transform blended = from;
        if (part == ANI_OffsetPosition) {
            blended.position = from.position + (v1->position - from.position) * f;
        } else if (part == ANI_OffsetRotation) {
            const mth::Quaternion q = mth::MTH_QuatSlerp(mth::MTH_QuatFromMatrix(from.rotation),
                                                         mth::MTH_QuatFromMatrix(v1->rotation), f);
            Matrix4 r;
            mth::MTH_QuatToMatrix(r, q);
            OBJ_TransformSetRotation(blended, r);
        } else {
            Matrix4 a, b;
            OBJ_TransformGetScaleMatrix(from, a);
            OBJ_TransformGetScaleMatrix(*v1, b);
            // Clamped for the scale alone; position and rotation use f as it is.
            const float k = std::clamp(f, 0.0f, 1.0f);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) a.m[i][j] += (b.m[i][j] - a.m[i][j]) * k;
            OBJ_TransformSetScaleMatrix(blended, a);
        }
        // Only this part is taken from blended, so the components settled in earlier passes
        // survive.
        x = Replace(x, blended, part);
    }
    return x;
}

}  // namespace

void ANI_OffsetEventRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry || !c.instance->objTable) return;
    const ANI_Track& track = c.list->tracks[c.track];
    if (track.kind != ANI_KindOffset || c.entry->event >= track.numEvents) return;
    const auto& objects = c.instance->objTable->objects;
    // A slot beyond the table counts as an empty one, and the event then does nothing.
    OBJ* tableObject = track.objSlot < objects.size() ? objects[track.objSlot] : nullptr;
    const auto* e = ANI_TrackGetRecord<ANI_OffsetEvent>(&track, c.entry->event);
    OBJ* reference = static_cast<OBJ*>(e->reference.object);
    if (!tableObject || !reference) return;
    // Resolved here as well as in OffsetValue, because the blended route needs the check up front
    // and the final write needs the aligned object.
    OBJ* r = e->refChannel == kNoChannel ? reference : ChannelObject(reference, e->refChannel);
    OBJ* a = e->targetChannel == kNoChannel ? tableObject : ChannelObject(tableObject, e->targetChannel);
    if (!r || !a) return;
    const uint32_t flags = e->offsetFlags;
    Transform x;
    if (flags & ANI_OffsetBlend)
        x = BlendedOffset(c, track, tableObject, flags);
    else if (!OffsetValue(tableObject, e, x))
        return;
    // ANI_OffsetMovesChannel sends the result to the channel's object; otherwise the table object
    // moves even if the event names a channel.
    OBJ_SetMatrix((flags & ANI_OffsetMovesChannel) ? a : tableObject, x, true, true);
}

namespace {

// The kernel's viewports: a camera matrix's rows are right, -up, sight and
// the position; its focal value is the view angle, which the kernel keeps in
// range.
bool ViewportCameraGet(uint8_t viewport, Vector3& position, float q[4], float& focal) {
    const ENG_Viewport* v = ENG_GetViewport(viewport);
    if (!v) return false;
    position = v->camMatrix.Translation();
    Matrix4 rotation;
    mth::MTH_Matrix4RotationPart(rotation, v->camMatrix);
    const mth::Quaternion r = mth::MTH_QuatFromMatrix(rotation);
    q[0] = r.x, q[1] = r.y, q[2] = r.z, q[3] = r.w;
    focal = v->fieldOfView;
    return true;
}

// A null pointer means that part of the camera stays as it is, which lets events drive position,
// rotation and view angle independently.
void ViewportCameraSet(uint8_t viewport, const Vector3* position, const Matrix4* rotation, const float* focal) {
    ENG_Viewport* v = ENG_GetViewport(viewport);
    if (!v) return;
    if (rotation)
        for (int i = 0; i < 3; ++i) v->camMatrix.SetRow(i, rotation->Row(i));
    if (position) v->camMatrix.SetTranslation(*position);
    // The view matrix is the inverse of the camera matrix, so it has to be rebuilt after both
    // parts are written, or the two would disagree.
    if (rotation || position) v->viewMatrix = mth::MTH_Matrix4InvertOrtho(v->camMatrix);
    if (focal) v->fieldOfView = ENG_ClampViewAngle(*focal);
    // The frame's camera passes see that an event moved a camera.
    if (EngineKernel* k = ENG_GetKernel()) k->flags |= ENG_CameraMatrixSet;
}

constexpr ANI_CameraHooks kViewportCamera{&ViewportCameraGet, &ViewportCameraSet};
ANI_CameraHooks g_cameraHooks = kViewportCamera;

// The pose from which a from-current camera event starts. It lives in the entry's runtime block,
// so it outlasts a single handler call.
struct CapturedStart {
    float position[3];
    float q[4];
    float focal;
};
static_assert(sizeof(CapturedStart) <= 64);

// Null also covers events of another subtype, so a neighbouring effect event is not read as a key.
const ANI_CameraKey* KeyOf(const ANI_CameraEvent* e) {
    return e->subType == 1 ? static_cast<const ANI_CameraKey*>(e->sub) : nullptr;
}

bool Referenced(const ANI_CameraEvent* e, const ANI_CameraKey* k) {
    return (e->head.flags & ANI_EventChannelFrame) && k->extended;
}

Transform KeyFrame(const ANI_EventContext& c, const ANI_Track& track, const ANI_CameraEvent* e, const ANI_CameraKey* k) {
    if (!Referenced(e, k)) return (track.flags & ANI_TrackOwnerInitFrame) ? InitTransform(c.instance->owner) : Identity();
    OBJ* o = static_cast<OBJ*>(k->extended->reference.object);
    // The top bit says that a channel is given and the low 16 bits carry its number: 0x80000005
    // means channel 5. If it does not resolve, the object itself serves as the reference.
    if (o && (k->extended->channel & 0x80000000u)) {
        OBJ* channel = ChannelObject(o, k->extended->channel & 0xFFFFu);
        if (channel) o = channel;
    }
    return Global(o);
}

mth::Quaternion Quat(const float* q) { return {q[0], q[1], q[2], q[3]}; }

}  // namespace

void ANI_SetCameraHooks(const ANI_CameraHooks& hooks) {
    // Passing two null hooks restores the viewport camera. A set with only one hook is accepted,
    // so each use has to test the hook it calls.
    g_cameraHooks = hooks.get || hooks.set ? hooks : kViewportCamera;
}

// Handles two record types: an effect that alters the present pose, and a key that is blended
// towards the next key. Either can act on an object or on a viewport's camera.
void ANI_CameraEventRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry) return;
    const ANI_Track& track = c.list->tracks[c.track];
    const uint32_t n = c.entry->event;
    if (track.kind != ANI_KindCamera || n >= track.numEvents) return;
    const auto* e = ANI_TrackGetRecord<ANI_CameraEvent>(&track, n);
    if (e->subType == 2) {
        auto* record = static_cast<ANI_CameraEffectRecord*>(e->sub);
        if (!record || !record->effect) return;
        ANI_MatrixEffect* effect = record->effect;
        // Entering the event restarts the effect, its stored parameters kept:
        // its randomised values are drawn again.
        if (!(c.entry->state & ANI_EntryDone)) effect->ResetState();
        // The aim, or its skeleton channel's object when it has one.
        OBJ* aim = nullptr;
        if (const auto* orient = ANI_EffectAs<ANI_OrientToEffect>(effect)) {
            aim = static_cast<OBJ*>(orient->aimObject);
            if (aim && (orient->aimChannel & 0x80000000u))
                if (OBJ* channel = ChannelObject(aim, orient->aimChannel & 0xFFFFu)) aim = channel;
        }
        const Transform aimFrame = Global(aim);
        // Null tells the effect that there is no aim; aimFrame is the identity in that case and
        // could not be told from a real aim at the origin.
        const Transform* aimed = aim ? &aimFrame : nullptr;
        const float t = c.entry->eventTime, d = c.entry->eventDuration;
        Matrix4 rotation;
        if (effect->ActsOnObject()) {
            OBJ* target = c.entry->target;
            if (!target) return;
            const Transform base = Global(target);
            Matrix4 frame = base.rotation;
            frame.SetTranslation(base.position);
            // The effect works on a copy of the pose, so when it returns false the object has not
            // been changed.
            if (!effect->Update(frame, t, d, aimed, c.instance)) return;
            mth::MTH_Matrix4RotationPart(rotation, frame);
            // Only the shake moves the object; its position then updates
            // the rest.
            const bool moves = effect->Type() == ANI_EffectShake;
            OBJ_SetRotation(target, rotation, !moves, true);
            if (moves) OBJ_SetPosition(target, frame.Translation(), true, true);
            return;
        }
        Matrix4 camera;
        float q[4];
        Vector3 position;
        float focal;
        if (!g_cameraHooks.get || !g_cameraHooks.get(e->viewport, position, q, focal)) return;
        mth::MTH_QuatToMatrix(camera, Quat(q));
        camera.SetTranslation(position);
        // Effects work in the engine's frame layout, so the camera matrix is converted before the
        // update and back afterwards; leaving out either step would mix the axes.
        Matrix4 frame = ANI_CameraToFrame(camera);
        if (!effect->Update(frame, t, d, aimed, c.instance)) return;
        camera = ANI_FrameToCamera(frame);
        const Vector3 moved = camera.Translation();
        mth::MTH_Matrix4RotationPart(rotation, camera);
        if (g_cameraHooks.set) g_cameraHooks.set(e->viewport, &moved, &rotation, nullptr);
        return;
    }
    const ANI_CameraKey* k = KeyOf(e);
    if (!k) return;
    const bool objectMode = (e->keyFlags & ANI_CameraKeyObject) || (track.kindFlags & 1);
    OBJ* target = c.entry->target;
    if (objectMode && !target) return;
    if (!objectMode && !g_cameraHooks.set) return;
    Transform frame = KeyFrame(c, track, e, k);
    Vector3 p = V(k->t);
    mth::Quaternion q = Quat(k->q);
    float focal = k->focal;
    if (e->keyFlags & ANI_CameraKeyFromCurrent) {
        // The captured pose is already in world space, so applying the key's reference frame to it
        // would move it a second time.
        frame = Identity();
        ANI_EntryAllocRuntime(c.entry);
        auto* start = static_cast<CapturedStart*>(c.entry->runtime);
        if (!start) return;
        // The pose is captured only while the entry is not marked done; later runs reuse it.
        // Capturing again each time would make the blend start from its own output.
        if (!(c.entry->state & ANI_EntryDone)) {
            Vector3 cp;
            float cq[4];
            if (objectMode) {
                cp = target->GetPosition();
                const mth::Quaternion tq = mth::MTH_QuatFromMatrix(target->Current().rotation);
                cq[0] = tq.x, cq[1] = tq.y, cq[2] = tq.z, cq[3] = tq.w;
            } else if (!g_cameraHooks.get || !g_cameraHooks.get(e->viewport, cp, cq, start->focal)) {
                return;
            }
            start->position[0] = cp.x, start->position[1] = cp.y, start->position[2] = cp.z;
            std::copy(cq, cq + 4, start->q);
        }
        p = V(start->position);
        q = Quat(start->q);
        focal = start->focal;
    }
    // The last event is not a destination: with 4 events, event 1 leads to 2 and event 2 returns
    // to event 0.
    const uint32_t nextIndex = n + 2 < track.numEvents ? n + 1 : 0;
    const auto* ne = ANI_TrackGetRecord<ANI_CameraEvent>(&track, nextIndex);
    const ANI_CameraKey* nk = KeyOf(ne);
    if (!(e->head.flags & ANI_EventHold) && !(ne->head.flags & ANI_EventNoValue) && nk) {
        const float d = c.entry->eventDuration;
        const mth::Curve* curve = k->extended ? k->extended->timeCurve : k->timeCurve;
        float f = 0.0f;
        if (d != 0.0f) f = ((e->head.flags & ANI_EventTimeCurve) && curve) ? CurveAt(curve, d, c.entry->eventTime) : c.entry->eventTime / d;
        Vector3 np = V(nk->t);
        mth::Quaternion nq = Quat(nk->q);
        const bool mine = Referenced(e, k), theirs = Referenced(ne, nk);
        // The blend happens in the current key's space, so a next key given in another space is
        // converted first. With unrotated frames, a current reference at x = 10 and an
        // unreferenced next key at x = 12, the inverse gives 2, and adding the frame at the end
        // gives 12 again.
        if (mine || theirs) {
            Transform m;
            if (mine) {
                Transform inverse;
                OBJ_TransformInvert(inverse, frame);
                if (theirs)
                    OBJ_TransformMultiply(m, KeyFrame(c, track, ne, nk), inverse);
                else
                    m = inverse;
            } else {
                m = KeyFrame(c, track, ne, nk);
            }
            np = mth::MTH_TransformPoint(m, np);
            Matrix4 nr, r;
            mth::MTH_QuatToMatrix(nr, nq);
            mth::MTH_Matrix4Mul(r, nr, m.rotation);
            r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
            nq = mth::MTH_QuatFromMatrix(r);
        }
        p = ANI_ControlPointCurve(ControlPointForm(e->head, k->extended), PathOf(k->extended), p, np, f);
        q = mth::MTH_QuatSlerp(q, nq, f);
        focal = focal + (nk->focal - focal) * f;
    }
    Matrix4 rotation, r;
    mth::MTH_QuatToMatrix(rotation, q);
    // The frame is applied after the blend, so a reference that moves during the event carries the
    // camera along with it.
    mth::MTH_Matrix4Mul(r, rotation, frame.rotation);
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    const Matrix4& fr = frame.rotation;
    // The position is a row vector times the frame's rotation, plus the frame's position, which
    // matches the operand order used for the rotation.
    const Vector3 world = fr.Row(0) * p.x + fr.Row(1) * p.y + fr.Row(2) * p.z + frame.position;
    const bool setPosition = !(e->keyFlags & ANI_CameraKeyNoPosition);
    const bool setRotation = !(e->keyFlags & ANI_CameraKeyNoRotation);
    if (objectMode) {
        if (setPosition) OBJ_SetPosition(target, world, false, true);
        if (setRotation) OBJ_SetRotation(target, r, false, true);
        return;
    }
    const bool setFocal = !(e->keyFlags & ANI_CameraKeyNoFocal);
    // The set hook was checked before the blend began, so it can be called directly here.
    g_cameraHooks.set(e->viewport, setPosition ? &world : nullptr, setRotation ? &r : nullptr, setFocal ? &focal : nullptr);
}

namespace {

constexpr uint32_t kNoExpression = 0xFFFFFFFFu;
constexpr uint32_t kMorphModifierType = 3;

// The morph channels of the visual's object, when its geometry has the
// track's morph modifier.
void DeliverToVisual(MDF* second, uint32_t trackParam, const ANI_ExpressionBlend& b) {
    Z3D_GeometricObject* object = LIP_GeometricObjectOf(second);
    Z3D_geometric* geometry = LIP_GeometryOf(object);
    const Z3D_GeometryModifier* morph = geometry ? geometry->FindModifier(kMorphModifierType, trackParam) : nullptr;
    if (!morph) return;
    Z3D_MorphChannels* channels = Z3D_GetMorphChannels(object, morph);
    if (!channels) return;
    // The whole arrays are passed, unused pairs included; ANI_ExpressionBlendAt marks those with
    // id -1 and weight 0.
    Z3D_MorphModifier::SetChannels(*channels, b.ids, b.weights, ANI_ExpressionPairs);
    channels->factor = 1.0f;
}

void DeliverToSkeleton(MDF* second, uint32_t, const ANI_ExpressionBlend& b) {
    auto* s = dynamic_cast<SKL*>(second);
    SKL_ExpressionTableSet(s, b.ids, b.weights, ANI_ExpressionPairs);
    SKL_ExpressionStrengthSet(s, 1.0f);
}

void DeliverToActions(MDF* second, uint32_t, const ANI_ExpressionBlend& b) {
    // Actions get the number of filled pairs and how many of them belong to the current event,
    // which the other two sinks are not told.
    if (ACT* actions = ACT_From(second))
        actions->TakeExpressions(b.ids, b.weights, std::min(b.count, ANI_ExpressionPairs), b.currentCount);
}

// The order must match the slots returned by ExpressionSinkSlot, as both this table and the live
// one are indexed by them.
constexpr std::array<ANI_ExpressionSink, 3> kDefaultSinks{&DeliverToVisual, &DeliverToSkeleton, &DeliverToActions};
std::array<ANI_ExpressionSink, 3> g_expressionSinks = kDefaultSinks;  // visual, skeleton, actions

int ExpressionSinkSlot(uint16_t typeKey) {
    switch (typeKey) {
        case 3: return 0;
        case 6: return 1;
        case 15: return 2;
        default: return -1;
    }
}

void AddPair(ANI_ExpressionBlend& b, int32_t id, float w, uint32_t firstCount) {
    // Merges only with the first firstCount pairs. With 0 every pair is appended, so an id
    // repeated within one event keeps separate entries. Once the table is full, further new pairs
    // are dropped.
    for (uint32_t i = 0; i < firstCount; ++i)
        if (b.ids[i] == id) {
            b.weights[i] += w;
            return;
        }
    if (b.count < ANI_ExpressionPairs) b.ids[b.count] = id, b.weights[b.count++] = w;
}

}  // namespace

void ANI_SetExpressionSink(uint16_t typeKey, ANI_ExpressionSink sink) {
    const int slot = ExpressionSinkSlot(typeKey);
    // A null sink brings back the default for that type; type keys without a slot are ignored.
    if (slot >= 0) g_expressionSinks[size_t(slot)] = sink ? sink : kDefaultSinks[size_t(slot)];
}

void ANI_ExpressionBlendAt(const ANI_Track& track, uint32_t n, float t, float d, ANI_ExpressionBlend& b) {
    // The arrays are cleared before the range check, so an index past the end yields an empty
    // blend instead of leftovers from the caller.
    std::fill(std::begin(b.ids), std::end(b.ids), -1);
    std::fill(std::begin(b.weights), std::end(b.weights), 0.0f);
    b.count = b.currentCount = 0;
    if (n >= track.numEvents) return;
    const auto* cur = ANI_TrackGetRecord<ANI_ExpressionEvent>(&track, n);
    float c = d > 0.0f ? t / d : 0.0f;
    const float s = cur->startFraction;
    float a = 0.0f;
    if (c > s) {
        // Until startFraction is passed, the current event keeps its full weight; the rest is
        // stretched to 0 to 1. With d = 2, t = 1.5 and a start of 0.5, c goes from 0.75 to 0.5.
        if (s > 0.0f) c = (c - s) / (1.0f - s);
        a = cur->timeCurve ? CurveAt(cur->timeCurve, 1.0f, c) : c;
    }
    for (uint32_t i = 0; i < 6; ++i)
        if (cur->expr[i] != kNoExpression) AddPair(b, int32_t(cur->expr[i]), cur->factor[i] * (1 - a) * cur->weight, 0);
    const uint32_t first = b.count;
    // Records where the current event's pairs end, so the second pass can merge into them and
    // sinks can tell the two groups apart.
    b.currentCount = first;
    uint32_t o = n + 1 < track.numEvents ? n + 1 : n;
    // At the second-last event a track that does not loop blends with itself: at a = 0.5 a weight
    // of 0.8 is added as 0.4 and 0.4, so the expression holds. A looping track goes on to event 0.
    if (n + 2 == track.numEvents) o = (track.flags & ANI_TrackLoops) ? 0 : n;
    const auto* other = ANI_TrackGetRecord<ANI_ExpressionEvent>(&track, o);
    for (uint32_t i = 0; i < 6; ++i)
        if (other->expr[i] != kNoExpression) AddPair(b, int32_t(other->expr[i]), other->factor[i] * a * other->weight, first);
}

void ANI_ExpressionEventRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry || !c.entry->refObject) return;
    const ANI_Track& track = c.list->tracks[c.track];
    if (track.kind != ANI_KindExpression) return;
    // The type of the entry's object decides the sink; a type without a slot ends the event
    // without effect.
    const int slot = ExpressionSinkSlot(c.entry->refObject->typeKey);
    if (slot < 0 || !g_expressionSinks[size_t(slot)]) return;
    ANI_ExpressionBlend blend;
    ANI_ExpressionBlendAt(track, c.entry->event, c.entry->eventTime, c.entry->eventDuration, blend);
    g_expressionSinks[size_t(slot)](c.entry->refObject, track.param, blend);
}
