/*
 * Plays the ambience of areas around a listener and derives cut-off frequencies for occluded
 * sounds. Each area has two slots, and in each a search binds the listener to a ground region or a
 * transition box; Rebind then picks the sounds and ApplySlot crossfades a pair of them, A and B.
 * Local areas do this inside Update, while global ones only register there and compete in
 * SND_UpdateSoundAreas. The occlusion part compares the region a sound lies in with what the slot
 * is bound to. The registries and the cache live in g and hold plain pointers, so areas must leave
 * them before they go.
 */
#include "sound/data/SoundArea.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "core/math/Curve.h"
#include "core/math/VectorOps.h"
#include "sound/system/Levels.h"
#include "sound/system/System.h"

namespace snd {

namespace {

using mth::Vector3;

struct SideCandidate {
    SoundArea* area = nullptr;
    float height = 0;
    int16_t found = 0;
    uint16_t region = 0;
};

// Remembers where a sound lies so that the ray tests are not repeated at each query. A result with
// no area is stored as well, and countdown is the number of ageing passes left.
struct CacheEntry {
    SoundArea* area = nullptr;  // null: no area holds the sound
    uint32_t slot = 0;
    uint32_t region = 0;
    int32_t countdown = 0;
    SND_Handle handle = 0;  // the instance the entry was made for
};

// Process-wide, on the game thread only.
struct AreaGlobals {
    SoundArea* current[2] = {};
    SideCandidate sides[2][2];
    std::vector<SoundArea*> list;
    std::map<uintptr_t, SoundArea*> occluders;  // in address order
    std::unordered_map<const SoundInstance*, CacheEntry> cache;
    int32_t frequency = 800;
    int32_t period = 20;
};
AreaGlobals g;

bool Occluding(const SoundArea* a) { return a && g.occluders.count(reinterpret_cast<uintptr_t>(a)) != 0; }

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float Wrap360(float a) {
    while (a > 360.0f) a -= 360.0f;
    while (a < 0.0f) a += 360.0f;
    return a;
}

const mth::Transform& Identity() {
    static const mth::Transform t = [] {
        mth::Transform x{};
        mth::MTH_TransformSetIdentity(x);
        return x;
    }();
    return t;
}

}  // namespace

// ---- levels ----

int32_t SND_LerpRound(int32_t a, int32_t b, float f) { return SND_Nearest(float(a) + float(b - a) * f); }

// Curve values are taken as decibels and scaled to hundredths: -6 becomes -600. Without a curve, x
// itself is the linear gain.
int32_t SND_AreaGainFromCurve(const mth::Curve* curve, float x) {
    const int32_t g = curve ? SND_Nearest(mth::MTH_CurveEvaluate(curve, x) * 100.0f) : SND_LinearToMillibels(x);
    return SND_ClampLevel(g);
}

int32_t SND_AreaFrequencyFromCurve(const mth::Curve* curve, float x) {
    int32_t f;
    if (curve)
        f = SND_Nearest(mth::MTH_CurveEvaluate(curve, x));
    else
        f = x <= 0 ? 50 : x < 0.5f ? SND_LerpRound(50, 20000, 2 * x) : 20000;
    return std::clamp(f, 50, 20000);
}

// Silent over the first quarter turn, rising over the second, full over the third and falling over
// the last: 135 gives (135 - 90) * 10000 / 90 - 10000 = -5000, and 315 gives -5000 as well.
int32_t SND_DefaultDirectionalGain(float b) {
    b = Wrap360(b);
    constexpr float k = 0.011111111f;  // 1 / 90
    float v;
    if (b < 90)
        v = -10000;
    else if (b < 180)
        v = (b - 90) * 10000 * k - 10000;
    else if (b < 270)
        v = 0;
    else
        v = (270 - b) * 10000 * k;
    return SND_Nearest(v);
}

// Turns one angle into four channel levels a quarter turn apart; going round, the channels come as
// 0, 1, 3, 2. The weight then scales how directional the result is: without a weight curve, p up
// to 0.5 flattens all four to 0, which is full level, and p = 0.75 halves them, so -10000 becomes
// -5000.
void SND_SampleDirections(int32_t out[4], const mth::Curve* angleCurve, float a, const mth::Curve* weightCurve,
                          float p) {
    auto level = [&](float angle) {
        angle = Wrap360(angle);
        return angleCurve ? SND_Nearest(mth::MTH_CurveEvaluate(angleCurve, angle) * 100.0f)
                          : SND_DefaultDirectionalGain(angle);
    };
    out[0] = level(a);
    out[1] = level(a + 90);
    out[3] = level(a + 180);
    out[2] = level(a + 270);
    const float w = weightCurve ? mth::MTH_CurveEvaluate(weightCurve, p) : (p < 0.5f ? 0.0f : (p - 0.5f) * 2);
    for (int k = 0; k < 4; ++k) out[k] = SND_Nearest(float(out[k]) * w);
}

// ---- area data ----

const SoundAreaTarget* SoundAreaData::Target(uint32_t slot, uint32_t id) const {
    for (const SoundAreaTarget& t : slots[slot & 1].targets)
        if (t.regionId == id) return &t;
    return nullptr;
}

const SoundAreaRecord* SoundAreaData::Area(uint32_t slot, uint32_t id) const {
    for (const SoundAreaRecord& a : slots[slot & 1].areas)
        if (a.areaId == id) return &a;
    return nullptr;
}

// ---- one area ----

SoundArea::~SoundArea() {
    // The pointers to this area have to leave g before its memory goes. The stops come last, and
    // an end callback they cause still finds the slots alive.
    SND_UnregisterSoundArea(this);
    SND_UnregisterOcclusionArea(this);
    for (uint32_t s = 0; s < 2; ++s) {
        SND_ClearCurrentArea(this, s);
        for (SideCandidate& c : g.sides[s])
            if (c.area == this) c = {};
    }
    StopAll();
}

Vector3 SoundArea::World(const Vector3& p) const {
    return mth::MTH_TransformPoint(data ? data->transform : Identity(), p);
}

Vector3 SoundArea::SightInAreaSpace() const {
    mth::Transform inv;
    mth::MTH_TransformInvert(inv, data ? data->transform : Identity());
    Vector3 s = mth::MTH_TransformVector(inv, listenerMatrix.Row(1));
    s.z = 0;
    return s;
}

void SoundArea::UpdateListener() {
    Vector3 at{};
    if (!ListenerPosition(&at)) at = {};
    // Both sounds start the frame at the listener, and a transition may then move them. The height
    // is kept before the offset is added, so the offset shifts the searches but not the height at
    // which Feed places sounds.
    for (SoundAreaSlot& s : slots) s.positionA = s.positionB = at;
    listenerHeight = at.z;
    at.z += listenerHeightOffset;
    mth::Transform inv;
    mth::MTH_TransformInvert(inv, data ? data->transform : Identity());
    listener = mth::MTH_TransformPoint(inv, at);
    if (!ListenerMatrix(&listenerMatrix)) listenerMatrix = mth::Matrix4::Identity();
}

void SoundArea::PrepareFrame() { UpdateListener(); }

bool SoundArea::GroundRay(const Vector3& areaPoint, SoundAreaHit* hit) const {
    *hit = {};
    return RayTest(World(areaPoint), rayDirection, mth::MTH_Norm(rayVector), hit);
}

// The stored table when it is whole, else the areas in file order; an
// index outside the areas is passed over where it is used.
const std::vector<int32_t>& SoundArea::Order(uint32_t slot) {
    const SoundAreaSlot& s = slots[slot];
    if (!s.order.empty()) return s.order;
    // Both slots rebuild this same member, so a returned reference to it holds only until the next
    // call.
    defaultOrder_.clear();
    const size_t n = data ? data->slots[slot].areas.size() : 0;
    for (size_t i = 0; i < n; ++i) defaultOrder_.push_back(int32_t(i));
    return defaultOrder_;
}

// Transitions go before ground regions: the first one in order whose box holds the listener is
// taken, with the top of its box as the height. Only the first transition of an area record is
// looked at. Kind 0 in the result means that neither was found.
SoundArea::Candidate SoundArea::BindSearch(uint32_t slot) {
    currentSlot = slot;
    SoundAreaHit hit;
    const bool onGround = GroundRay(listener, &hit);
    if (data) {
        const std::vector<SoundAreaRecord>& areas = data->slots[slot].areas;
        for (int32_t idx : Order(slot)) {
            if (idx < 0 || size_t(idx) >= areas.size() || areas[idx].transitions.empty()) continue;
            const SoundAreaTransition& t = areas[idx].transitions[0];
            if (!SND_InsideTransition(t, listener)) continue;
            const float top = World(t.boxMax).z;
            // With the order SortTransitions makes, later boxes reach no higher, so the search
            // ends here: with the floor at 4 and a box top at 3, the floor's region is taken.
            if (onGround && hit.height >= top) break;  // the floor under the listener is above it
            return {this, top, SoundAreaSlot::kTransition, uint16_t(areas[idx].areaId)};
        }
    }
    if (onGround) return {this, hit.height, SoundAreaSlot::kRegion, hit.region[slot]};
    return {};
}

// Region ids and area ids are numbered apart: a bind changes when its
// kind or its id does.
bool SoundArea::SelectBinds(bool changed[2]) {
    bool any = false;
    for (uint32_t s = 0; s < 2; ++s) {
        SoundAreaSlot& sl = slots[s];
        changed[s] = false;
        const Candidate c = BindSearch(s);
        if (c.kind != 0) {
            if (sl.bindType != c.kind || sl.bindId != c.id) {
                sl.bindType = c.kind;
                sl.bindId = c.id;
                changed[s] = true;
            }
        } else if (sl.bindType != SoundAreaSlot::kUnbound) {
            sl.bindType = SoundAreaSlot::kUnbound;
            sl.bindId = 0xFFFF;
            changed[s] = true;
        }
        any = any || changed[s];
    }
    return any;
}

// Finds what lies on either side of a transition. A global area takes only the side candidates
// that its own ground won, so the other side may belong to another area; a local one casts a
// ground ray from both side points itself. A side with no ground or no target stays null.
void SoundArea::PickTargets(uint32_t slot, const SoundAreaTarget** a, const SoundAreaTarget** b) {
    *a = *b = nullptr;
    if (!data) return;
    const SoundAreaTarget** out[2] = {a, b};
    if (flags & kGlobal) {
        for (int k = 0; k < 2; ++k) {
            const SideCandidate& c = g.sides[slot][k];
            if (c.area == this && c.found) *out[k] = data->Target(slot, c.region);
        }
        return;
    }
    const SoundAreaRecord* rec = slots[slot].areaRecord;
    if (!rec || rec->transitions.empty() || !data->hasGround) return;
    Vector3 side[2];
    if (!SND_TransitionSidePoints(rec->transitions[0], &side[0], &side[1])) return;
    for (int k = 0; k < 2; ++k) {
        SoundAreaHit hit;
        if (GroundRay(side[k], &hit)) *out[k] = data->Target(slot, hit.region[slot]);
    }
}

// Both places in both slots are searched, because an instance can move between A and B after it
// was started. Only the instance is forgotten: its target stays, so the sound is not started again
// while the target is unchanged.
void SoundArea::OnInstanceEnd(SoundInstance* instance, void* area) {
    for (SoundAreaSlot& s : static_cast<SoundArea*>(area)->slots) {
        if (s.instanceA == instance) s.instanceA = nullptr;
        if (s.instanceB == instance) s.instanceB = nullptr;
    }
}

SoundInstance* SoundArea::CreateTargetInstance(uint32_t slot, const SoundAreaTarget* target) {
    const SoundAreaSlot& s = slots[slot];
    if (!target || !system || target->regionId >= s.soundList.size() || !s.soundList[target->regionId])
        return nullptr;
    // Started at the next update; the area stops and forgets it itself, and
    // hears of it when it ends on its own.
    SoundInstance* i = system->CreatePlayingInstance(*s.soundList[target->regionId], 32, &OnInstanceEnd, this);
    // This is 100 dB down in hundredths of a decibel, so a new sound does not burst in at full
    // level. Feed adds to this value and does not replace it.
    if (i) i->frameGain -= 10000;
    return i;
}

// The instance may have ended meanwhile, so the system is asked whether it still lists the pointer
// before anything is done with it.
void SoundArea::StopInstance(SoundInstance* instance) {
    if (instance && system && system->InList(instance)) system->StopInstance(instance, true);
}

void SoundArea::StopAll() {
    for (SoundAreaSlot& s : slots) {
        StopInstance(s.instanceA);
        StopInstance(s.instanceB);
        s.instanceA = s.instanceB = nullptr;
    }
}

// Called when the slot's bind has changed. For a region it only notes the new target in pending,
// and ApplySlot swaps the sounds; for a transition or a follower it replaces the sounds here.
// Unbound without kStopWhenUnbound leaves everything as it was, so the last sounds play on.
void SoundArea::Rebind(uint32_t slot) {
    SoundAreaSlot& s = slots[slot];
    switch (s.bindType) {
        case SoundAreaSlot::kUnbound:
            if (flags & kStopWhenUnbound) {
                s.pending = nullptr;
                s.areaRecord = nullptr;
            }
            return;
        case SoundAreaSlot::kRegion:
            s.areaRecord = nullptr;
            s.pending = data ? data->Target(slot, s.bindId) : nullptr;
            return;
        case SoundAreaSlot::kTransition:
        case SoundAreaSlot::kFollower: {
            s.pending = nullptr;
            if (s.bindType == SoundAreaSlot::kTransition) {
                s.areaRecord = data ? data->Area(slot, s.bindId) : nullptr;
            } else {
                const SoundArea* cur = SND_CurrentArea(slot);
                s.areaRecord = cur && cur->data ? cur->data->Area(slot, s.bindId) : nullptr;
            }
            const SoundAreaTarget *a, *b;
            PickTargets(slot, &a, &b);
            // B is settled before A so that a sound already playing can go on: with region 3 in A
            // and a transition that has region 3 on its B side, the instance moves over instead of
            // restarting, and A is then filled from the other side.
            if (b != s.targetB) {
                StopInstance(s.instanceB);
                s.instanceB = nullptr;
                s.targetB = b;
                if (b && b == s.targetA) {
                    s.instanceB = s.instanceA;
                    s.instanceA = nullptr;
                } else {
                    s.instanceB = CreateTargetInstance(slot, b);
                }
            }
            if (a != s.targetA) {
                StopInstance(s.instanceA);
                s.targetA = a;
                s.instanceA = CreateTargetInstance(slot, a);
            }
            return;
        }
        default: return;
    }
}

void SoundArea::ResetSlot(uint32_t slot) {
    SoundAreaSlot& s = slots[slot & 1];
    s.progression = s.angle = 0;
    s.gainA = s.gainB = s.frequencyA = s.frequencyB = 0;
    std::fill(s.directionalA, s.directionalA + 4, 0);
    std::fill(s.directionalB, s.directionalB + 4, 0);
}

void SoundArea::Progress(uint32_t slot, const SoundAreaTransition& t) {
    SoundAreaSlot& s = slots[slot];
    const TransitionProgress p = SND_TransitionProgress(t, listener, SightInAreaSpace());
    s.progression = p.r;
    // Whatever the transition does not give keeps its value: a position stays at the listener, as
    // UpdateListener set it, and the angle stays as last set.
    if (p.positionA) s.positionA = World(*p.positionA);
    if (p.positionB) s.positionB = World(*p.positionB);
    if (p.angle) s.angle = *p.angle;
}

// Adds the frame's share to one sound. With bit 0 of the transition's flags the share is spread by
// channel, and a four-channel sound falls through so that channels 0 and 1 are done too. Without
// the bit the sound is placed at the given point, at the listener's height.
void SoundArea::Feed(const SoundAreaTransition* t, SoundInstance* i, int32_t gain, int32_t d[4], const Vector3& at,
                     int32_t frequency) {
    if (!i) return;
    i->frameGain += gain;
    if (t && (t->flags & 1)) {
        switch (i->channelCount) {
            case 4:
                i->AddChannelGain(2, d[2] + gain);
                i->AddChannelGain(3, d[3] + gain);
                [[fallthrough]];
            case 2:
            case 3:
                i->AddChannelGain(0, d[0] + gain);
                i->AddChannelGain(1, d[1] + gain);
                break;
            default: std::fill(d, d + 4, 0); break;
        }
    } else {
        Vector3 p = at;
        p.z = listenerHeight;
        i->fixedPosition = i->position = p;
    }
    // The frame's cut-off is the one the modifiers and the voice read.
    if (t && t->type == SoundAreaTransition::kCorridor && frequency > 0) {
        // A value of 0 or below means no limit yet, so the first cut-off is taken as it is and
        // later ones can only lower it: 5000 after 8000 gives 5000, and 8000 after 5000 leaves
        // 5000.
        i->frameGainExtra = i->frameGainExtra <= 0 ? frequency : std::min(i->frameGainExtra, frequency);
        i->flags |= kLowPassRequested;
    }
}

void SoundArea::ApplySlot(uint32_t slot) {
    currentSlot = slot;
    SoundAreaSlot& s = slots[slot];
    const SoundAreaTransition* t = nullptr;
    switch (s.bindType) {
        case SoundAreaSlot::kUnbound:
            if (flags & kStopWhenUnbound) {
                ResetSlot(slot);
                s.targetA = s.targetB = nullptr;
                StopInstance(s.instanceA);
                StopInstance(s.instanceB);
                s.instanceA = s.instanceB = nullptr;
            }
            break;
        case SoundAreaSlot::kRegion:
            ResetSlot(slot);
            if (s.pending != s.targetA) {
                s.targetA = s.pending;
                StopInstance(s.instanceA);
                // The counterpart of the move in Rebind: when the listener leaves a transition on
                // its B side, the sound playing as B becomes A and goes on. B is then empty, and
                // the stop below has nothing to do.
                if (s.pending && s.pending == s.targetB) {
                    s.instanceA = s.instanceB;
                    s.instanceB = nullptr;
                } else {
                    s.instanceA = CreateTargetInstance(slot, s.pending);
                }
            }
            StopInstance(s.instanceB);
            s.instanceB = nullptr;
            s.targetB = nullptr;
            break;
        case SoundAreaSlot::kTransition:
            // A bind slot type other than 2 is used as if it were.
            if (s.areaRecord && !s.areaRecord->transitions.empty()) t = &s.areaRecord->transitions[0];
            if (!t) break;
            switch (t->type) {
                case SoundAreaTransition::kRungs:
                case SoundAreaTransition::kPortal:
                case SoundAreaTransition::kCorridor:
                case SoundAreaTransition::kBorder:
                case SoundAreaTransition::kTube: Progress(slot, *t); break;
                default:
                    ResetSlot(slot);
                    t = nullptr;
                    break;
            }
            break;
        case SoundAreaSlot::kFollower:
            if (s.areaRecord && !s.areaRecord->transitions.empty()) t = &s.areaRecord->transitions[0];
            // A follower copies the progress instead of computing it, so that areas owning
            // different sides fade as one: one plays A and the other B, both from the same r.
            if (const SoundArea* cur = SND_CurrentArea(slot); t && cur && cur != this) {
                const SoundAreaSlot& c = cur->slots[slot];
                s.progression = c.progression;
                s.positionA = c.positionA;
                s.positionB = c.positionB;
                if (t->flags & 1) s.angle = c.angle;
            }
            break;
        default: break;
    }
    const float r = Clamp01(s.progression);
    s.progression = r;
    if (t) {
        using C = SoundAreaTransition;
        // A fades as B comes in: at r = 0.25 the A curves are read at 0.75 and the B curves at
        // 0.25.
        s.gainA = SND_AreaGainFromCurve(t->curves[C::kGainA], 1 - r);
        s.gainB = SND_AreaGainFromCurve(t->curves[C::kGainB], r);
        if (t->type == C::kCorridor) {
            s.frequencyA = SND_AreaFrequencyFromCurve(t->curves[C::kFrequencyA], 1 - r);
            s.frequencyB = SND_AreaFrequencyFromCurve(t->curves[C::kFrequencyB], r);
        }
        if (t->flags & 1) {
            if (s.instanceA)
                SND_SampleDirections(s.directionalA, t->curves[C::kAngleGain], s.angle, t->curves[C::kWeightA], r);
            if (s.instanceB)
                SND_SampleDirections(s.directionalB, t->curves[C::kAngleGain], s.angle + 180, t->curves[C::kWeightB],
                                     1 - r);
        }
    }
    Feed(t, s.instanceA, s.gainA, s.directionalA, s.positionA, s.frequencyA);
    Feed(t, s.instanceB, s.gainB, s.directionalB, s.positionB, s.frequencyB);
}

void SoundArea::LocalUpdate(SoundSystem& sys) {
    system = &sys;
    PrepareFrame();
    bool changed[2];
    SelectBinds(changed);
    for (uint32_t s = 0; s < 2; ++s) {
        currentSlot = s;
        if (changed[s]) Rebind(s);
        ApplySlot(s);
    }
}

void SoundArea::Update(SoundSystem& sys) {
    system = &sys;
    if (flags & kGlobal)
        SND_RegisterSoundArea(this);
    else
        LocalUpdate(sys);
}

void SoundArea::SortTransitions() {
    if (!data) return;
    for (uint32_t s = 0; s < 2; ++s) {
        const std::vector<SoundAreaRecord>& areas = data->slots[s].areas;
        std::vector<int32_t>& order = slots[s].order;
        order.resize(areas.size());
        for (size_t i = 0; i < areas.size(); ++i) order[i] = int32_t(i);
        auto box = [&](int32_t i, bool top) {
            if (areas[i].transitions.empty()) return -1e30f;
            const SoundAreaTransition& t = areas[i].transitions[0];
            return top ? t.boxMax.z : t.boxMin.z;
        };
        // Highest top first, then highest bottom, which puts a shallow box before a deeper one
        // with the same top: of two boxes reaching 5, the one from 2 goes before the one from 0.
        // Records without a transition count as -1e30 and go last.
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            const float ta = box(a, true), tb = box(b, true);
            if (std::fabs(ta - tb) > 1e-7f) return ta > tb;
            return box(a, false) > box(b, false) + 1e-7f;
        });
    }
}

void SoundArea::Activate() { SND_RegisterOcclusionArea(this); }

// ---- global areas ----

void SND_RegisterSoundArea(SoundArea* area) {
    if (area && std::find(g.list.begin(), g.list.end(), area) == g.list.end()) g.list.push_back(area);
}

void SND_UnregisterSoundArea(SoundArea* area) {
    auto it = std::find(g.list.begin(), g.list.end(), area);
    if (it == g.list.end()) return;
    *it = g.list.back();
    g.list.pop_back();
}

void SND_SetCurrentArea(SoundArea* area, uint32_t slot) { g.current[slot & 1] = area; }
void SND_ClearCurrentArea(SoundArea* area, uint32_t slot) {
    if (g.current[slot & 1] == area) g.current[slot & 1] = nullptr;
}
SoundArea* SND_CurrentArea(uint32_t slot) { return g.current[slot & 1]; }

namespace {

// The two side points of the current area's transition, in the world: for
// each, the collected area whose ground lies highest under it, and its region.
void FindSideTargets(uint32_t slot, const SoundArea& owner, const SoundAreaTransition& t,
                     const std::vector<SoundArea*>& areas) {
    Vector3 side[2];
    if (!SND_TransitionSidePoints(t, &side[0], &side[1])) return;
    for (int k = 0; k < 2; ++k) {
        const Vector3 world = mth::MTH_TransformPoint(owner.data->transform, side[k]);
        SideCandidate& c = g.sides[slot][k];
        for (SoundArea* a : areas) {
            a->currentSlot = slot;
            SoundAreaHit hit;
            if (!a->RayTest(world, a->rayDirection, mth::MTH_Norm(a->rayVector), &hit)) continue;
            if (!c.found || hit.height > c.height) c = {a, hit.height, 1, hit.region[slot]};
        }
    }
}

// Gives out the frame's result for one slot: the winner takes the bind, areas that own the ground
// at a side of its transition become followers, and the rest are unbound. ApplySlot runs for all
// of them, changed or not, because the fades follow the listener.
void RebindFollowers(uint32_t slot, const SoundArea::Candidate& cand, const std::vector<SoundArea*>& areas) {
    for (SoundArea* a : areas) {
        a->currentSlot = slot;
        SoundAreaSlot& s = a->slots[slot];
        const bool side = a == g.sides[slot][0].area || a == g.sides[slot][1].area;
        if (cand.kind != 0 && a == cand.area) {
            if (s.bindType != cand.kind || s.bindId != cand.id) {
                s.bindType = cand.kind;
                s.bindId = cand.id;
                a->Rebind(slot);
            }
        } else if (cand.kind == SoundAreaSlot::kTransition && side) {
            if (s.bindType != SoundAreaSlot::kFollower || s.bindId != cand.id) {
                s.bindType = SoundAreaSlot::kFollower;
                s.bindId = cand.id;
                a->Rebind(slot);
            }
        } else if (s.bindType != SoundAreaSlot::kUnbound) {
            s.bindType = SoundAreaSlot::kUnbound;
            s.bindId = 0xFFFF;
            a->Rebind(slot);
        }
        a->ApplySlot(slot);
    }
}

}  // namespace

// One pass over the global areas: gather them, choose a winner per slot, find the sides of a
// winning transition, then bind and play. The side search has to come before RebindFollowers,
// since PickTargets reads its result.
void SND_UpdateSoundAreas(SoundSystem& system) {
    g.current[0] = g.current[1] = nullptr;
    for (auto& slot : g.sides)
        for (SideCandidate& c : slot) c = {};
    std::vector<SoundArea*> areas;
    for (SoundArea* a : g.list) {
        if (a->GlobalDisabled()) continue;  // global areas are not enabled on the world
        if (a->OwnerActive()) areas.push_back(a);
    }
    // Emptied on each pass, so an area takes part in the next one only if its Update registers it
    // again.
    g.list.clear();
    if (!areas.empty()) {
        SoundArea::Candidate cand[2];
        for (SoundArea* a : areas) {
            a->system = &system;
            a->PrepareFrame();
            for (uint32_t s = 0; s < 2; ++s) {
                const SoundArea::Candidate c = a->BindSearch(s);
                // The highest candidate wins, box tops and floor heights alike: a box reaching 6
                // beats another area's floor at 4. On a tie the area met first stays.
                if (c.kind != 0 && (cand[s].kind == 0 || c.height > cand[s].height)) cand[s] = c;
            }
        }
        std::vector<SoundArea*> lists[2] = {areas, areas};
        for (uint32_t s = 0; s < 2; ++s) {
            if (cand[s].kind != SoundAreaSlot::kTransition) continue;
            SoundArea* cur = cand[s].area;
            SND_SetCurrentArea(cur, s);
            // Puts the current area at the front, so that its progress is worked out before the
            // followers copy it.
            std::iter_swap(lists[s].begin(), std::find(lists[s].begin(), lists[s].end(), cur));
            const SoundAreaRecord* rec = cur->data ? cur->data->Area(s, cand[s].id) : nullptr;
            if (rec && !rec->transitions.empty()) FindSideTargets(s, *cur, rec->transitions[0], lists[s]);
        }
        for (uint32_t s = 0; s < 2; ++s) RebindFollowers(s, cand[s], lists[s]);
    }
    SND_AgeOcclusionCache();
}

void SND_UpdateSoundAreas() { SND_UpdateSoundAreas(*SND_GetSoundSystem()); }

// ---- occlusion ----

void SND_RegisterOcclusionArea(SoundArea* area) {
    // Without ground data or an occlusion flag the call does nothing, so both have to be set
    // before Activate.
    if (!area || !area->data || !area->data->hasGround) return;
    if (!(area->flags & (SoundArea::kOccludeSlot0 | SoundArea::kOccludeSlot1))) return;
    g.occluders[reinterpret_cast<uintptr_t>(area)] = area;
}

void SND_UnregisterOcclusionArea(SoundArea* area) {
    if (g.occluders.erase(reinterpret_cast<uintptr_t>(area)) == 0) return;
    for (auto it = g.cache.begin(); it != g.cache.end();)
        it = it->second.area == area ? g.cache.erase(it) : std::next(it);
}

void SND_SetOcclusionFrequency(int32_t hz) { g.frequency = std::clamp(hz, 50, 20000); }
int32_t SND_GetOcclusionFrequency() { return g.frequency; }
// At least one frame: a period of 0 or below would keep an entry forever.
void SND_SetOcclusionUpdatePeriod(int32_t frames) { g.period = std::max(frames, 1); }
int32_t SND_GetOcclusionUpdatePeriod() { return g.period; }

int32_t SND_OcclusionSettings(int32_t request, int32_t* value) {
    if (!value) return -1;
    // Even requests set and odd ones read back: 0 and 1 are for the frequency, 2 and 3 for the
    // period. A set goes through the same limits as the direct calls, so a frequency of 10 becomes
    // 50.
    switch (request) {
        case 0: SND_SetOcclusionFrequency(*value); return -1;
        case 1: *value = g.frequency; return -1;
        case 2: SND_SetOcclusionUpdatePeriod(*value); return 0;
        case 3: *value = g.period; return 0;
        default: return -1;
    }
}

// Answers the cut-off for a sound, or 0 for no limit. The region the sound lies in comes from the
// cache or a search, while the area's bind and progression are read afresh on each call, so the
// answer follows the listener even as the cached region ages.
uint32_t SND_OcclusionFrequencyFor(SoundInstance* instance) {
    if (!instance) return 0;
    CacheEntry e;
    bool cached = false;
    if (auto it = g.cache.find(instance); it != g.cache.end()) {
        // An entry of an instance since released (a new one at its address)
        // or of an area gone from the registry is made again.
        if (it->second.handle != instance->handle || (it->second.area && !Occluding(it->second.area)))
            g.cache.erase(it);
        else if (it->second.countdown != 0) {
            e = it->second;
            cached = true;
        }
    }
    if (!cached) {
        e = {};
        bool hit = false;
        float best = 0;
        for (const auto& [key, a] : g.occluders) {
            const uint32_t slot = (a->flags & SoundArea::kOccludeSlot0) ? 0 : 1;
            if (!(a->flags & (SoundArea::kOccludeSlot0 | SoundArea::kOccludeSlot1))) continue;
            const SoundAreaSlot& s = a->slots[slot];
            // A sound the area itself plays gets its region from the slot, not from a ray, and
            // ends the search even if a higher ground was found before. Under a region bind it
            // takes the bound id, so its own area does not muffle it.
            if (instance == s.instanceA || instance == s.instanceB) {
                const SoundAreaTarget* t = instance == s.instanceA ? s.targetA : s.targetB;
                e.area = a;
                e.slot = slot;
                e.region = s.bindType == SoundAreaSlot::kRegion ? s.bindId : t ? (t->regionId & 0xFFFF) : 0xFFFF;
                break;
            }
            a->currentSlot = slot;
            SoundAreaHit h;
            if (!a->RayTest(instance->position, {0, 0, -1}, 500, &h)) continue;
            if (!hit || h.height >= best) {
                hit = true;
                best = h.height;
                e.area = a;
                e.slot = slot;
                e.region = h.region[slot];
            }
        }
        e.countdown = g.period;
        e.handle = instance->handle;
        g.cache[instance] = e;
    }
    if (!e.area) return 0;
    const SoundAreaSlot& s = e.area->slots[e.slot];
    // Region ids and the area id of a transition bind are numbered apart:
    // only a region bind compares the region with its id.
    switch (s.bindType) {
        case SoundAreaSlot::kRegion: return e.region != s.bindId ? uint32_t(g.frequency) : 0;
        case SoundAreaSlot::kTransition:
        case SoundAreaSlot::kFollower:
            // The limit moves with the crossfade: at 800 and a progression of 0.25, a sound in
            // region A gets 800 + 19200 * 0.75 = 15200 and one in region B gets 800 + 19200 * 0.25
            // = 5600. Other regions get the plain 800.
            if (s.targetA && e.region == s.targetA->regionId)
                return uint32_t(SND_LerpRound(g.frequency, 20000, 1 - s.progression));
            if (s.targetB && e.region == s.targetB->regionId)
                return uint32_t(SND_LerpRound(g.frequency, 20000, s.progression));
            return uint32_t(g.frequency);
        default: return 0;
    }
}

// Runs once per SND_UpdateSoundAreas. An entry made with 20 is counted down to 1 by 19 calls and
// removed by the 20th, after which the next query searches again.
void SND_AgeOcclusionCache() {
    for (auto it = g.cache.begin(); it != g.cache.end();) {
        CacheEntry& e = it->second;
        if ((e.area && !Occluding(e.area)) || e.countdown == 1) {
            it = g.cache.erase(it);
            continue;
        }
        --e.countdown;
        ++it;
    }
}

size_t SND_OcclusionCacheSize() { return g.cache.size(); }

// ---- the kernel's hooks ----

void SND_InitSoundAreas() {
    g.list.clear();
    g.list.reserve(100);
    g.occluders.clear();
    g.cache.clear();
    g.current[0] = g.current[1] = nullptr;
    SoundSystem::occlusionFrequency = &SND_OcclusionFrequencyFor;
    SoundSystem::occlusionSettings = &SND_OcclusionSettings;
}

void SND_ShutdownSoundAreas() {
    // The hooks are cleared before the registries are emptied, so that no occlusion query comes in
    // through them afterwards. The frequency and period settings are left as they are.
    SoundSystem::occlusionFrequency = nullptr;
    SoundSystem::occlusionSettings = nullptr;
    g.list = {};
    g.occluders.clear();
    g.cache.clear();
    g.current[0] = g.current[1] = nullptr;
    for (auto& slot : g.sides)
        for (SideCandidate& c : slot) c = {};
}

}  // namespace snd
