/*
 * Chooses one effect block per tick for a bus and moves the running effect towards it. A tick runs
 * BeginTick, then an Offer for each group instance, then Update, which settles the target, starts
 * a transition if the target is new, advances it through Step and reports what changed through the
 * virtual setters. Offers gather in one accumulation block per effect type, and the dirty bits
 * collected on the way decide which setters are called. Without offers the scene mix supplies the
 * block.
 */
#include "sound/system/OutputBus.h"

#include <algorithm>
#include <cmath>

#include "core/math/Curve.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Levels.h"
#include "sound/system/MixInstances.h"
#include "sound/system/System.h"

namespace snd {

namespace {
constexpr float kStep = 0.1f;  // of a transition per tick without a curve

int32_t RoundHalfAway(float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); }

const GroupSet* SceneMix(SoundSystem& system) { return system.GetMixer() ? system.GetMixer()->GetSceneMix() : nullptr; }
}  // namespace

OutputBus::~OutputBus() { OutputBus::Reset(); }

bool OutputBus::Init(SoundSystem& system, int32_t busNumber) {
    number = (busNumber >= 0 && busNumber <= 3) || busNumber == kAuxiliary ? busNumber : -1;
    // A block's index is its effect type, and Offer relies on that. Reset drops these blocks, so
    // the bus takes no offers until Init has made them again.
    for (uint32_t t = 0; t < kTypes; ++t) accumulation_[t] = EffectParams::Create(int32_t(t));
    if (const GroupSet* set = SceneMix(system); set && set->FactorCurve()) TakeCurve(system, set);
    return true;
}

void OutputBus::Reset() {
    if (wetLevel != -10000) {
        wetLevel = -10000;
        dirty |= kLevelDirty;
    }
    if (current || next) dirty |= kTypeDirty;
    current.reset();
    next.reset();
    SetCurve(nullptr);
    curveSpeed_ = 1.0f;
    for (auto& a : accumulation_) a.reset();
    state = State::Idle;
    position = 1.0f;
    wetFactor = elapsed = 0.0f;
}

// The bus owns its copy. The old curve is freed before the new one is read, so c must not be the
// bus's own curve.
void OutputBus::SetCurve(const mth::Curve* c) {
    if (curve_) mth::MTH_CurveFree(curve_);
    curve_ = c ? mth::MTH_CurveCreate(c->xMin, c->xMax, c->yMin, c->yMax, c->points, c->floatCount) : nullptr;
}

void OutputBus::TakeCurve(SoundSystem& system, const GroupSet* source) {
    const GroupSet* set = source ? source : SceneMix(system);
    if (!set) return;
    SetCurve(set->FactorCurve());
    float time = 0.0f;
    if (set->FadeInCurve() && set->FactorCurve()) {
        time = set->FadeInTime();
        if (time == 0.0f) time = set->FadeInCurve()->xMax;
    }
    // The speed stretches the curve over the wanted time: with xMax 2 and a time of 4, the speed
    // is 0.5 and Progress reaches x = 2 after 4 units of elapsed time.
    const float speed = curve_ && time > 0.0f ? curve_->xMax / time : 1.0f;
    curveSpeed_ = std::isfinite(speed) ? speed : 1.0f;
}

void OutputBus::BeginTick() {
    if (number < 0) return;
    // Starting at 0 means that offers with a negative priority are dropped.
    highestPriority = 0;
    chosenType = -1;
    count_.fill(0);
    weight_.fill(0.0f);
    source_.fill(nullptr);
    for (auto& a : accumulation_)
        if (a) a->Reset();
}

void OutputBus::Offer(const GroupInstance& g) {
    if (const GroupSet* set = g.Set()) Offer(*set, g.GetInsertBlock(number), g.fadeFactor);
}

void OutputBus::Offer(const GroupSet& set, const EffectParams* b, float fadeFactor) {
    // Written as a negated comparison so that a NaN factor is refused along with the tiny ones.
    if (number < 0 || !b || !(std::fabs(fadeFactor) > 1e-5f)) return;
    const int32_t p = set.GetPriority();
    const float w = std::clamp(fadeFactor, 1e-5f, 1.0f);
    const int32_t t = b->Type();
    if (t < 0 || t >= int32_t(kTypes) || !accumulation_[uint32_t(t)] || p < highestPriority) return;
    const uint32_t i = uint32_t(t);
    EffectParams& acc = *accumulation_[i];
    // At equal priority each type fills its own slot, but the type offered first stays chosen: if
    // type 3 comes before type 7, Update reads slot 3 only.
    if (p > highestPriority || chosenType < 0 || count_[i] == 0) {
        // A higher priority replaces everything offered before it.
        if (p > highestPriority || chosenType < 0) {
            count_.fill(0);
            weight_.fill(0.0f);
            source_.fill(nullptr);
            highestPriority = p;
            chosenType = t;
        }
        count_[i] = 1;
        weight_[i] = w;
        source_[i] = set.FactorCurve() ? &set : nullptr;
        acc.CopyFrom(*b);
        return;
    }
    // The first block was stored unweighted, so its weight is applied when a second one joins;
    // from then on the slot holds a weighted sum. Values 100 and 40 with weights 0.5 and 0.25 give
    // 50 + 10 = 60, which Update divides by 0.75 to get 80.
    if (count_[i] == 1)
        acc.Blend(weight_[i], acc, w, *b);
    else
        acc.Blend(1.0f, acc, w, *b);
    weight_[i] += w;
    ++count_[i];
    // An average has no single leading set, so TakeCurve falls back to the scene mix.
    source_[i] = nullptr;
}

// A new target during a transition freezes it into the current block.
void OutputBus::StartTransition(const EffectParams& target) {
    if (next) {
        if (state == State::Crossfade)
            current->Interpolate(*current, *next, position);
        else
            current->Blend(0.0f, *current, position, *current);
        dirty |= kParamsDirty;
        if (next->Type() != target.Type()) next.reset();
    }
    if (!next) next = EffectParams::Create(target.Type());
    if (!next) return;
    next->CopyFrom(target);
    elapsed = 0.0f;
    position = 0.0f;
    wetFactor = 1.0f;
    // Parameters can be interpolated only within one type; another type has to go through the
    // fade-out and the swap.
    state = next->Type() == current->Type() ? State::Crossfade : State::FadeOut;
}

// Needs a curve, so Step tests curve_ before each call. A value that is not finite becomes 1 for
// positive infinity and 0 otherwise.
float OutputBus::Progress(bool& ended) const {
    const float x = elapsed * curveSpeed_;
    const float v = mth::MTH_CurveEvaluate(curve_, x);
    // A curve whose input runs out ends its transition.
    ended = x >= curve_->xMax;
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : (v > 0.0f ? 1.0f : 0.0f);
}

void OutputBus::Step(float frameTime) {
    elapsed += frameTime;
    bool ended = false;
    switch (state) {
        case State::Idle: break;
        case State::FadeIn:
            wetFactor = curve_ ? Progress(ended) : wetFactor + kStep;
            dirty |= kLevelDirty;
            if (wetFactor >= 1.0f || ended) {
                wetFactor = 1.0f;
                state = State::Idle;
            }
            break;
        case State::Crossfade:
            position = curve_ ? Progress(ended) : position + kStep;
            dirty |= kParamsDirty;
            if (position >= 1.0f || ended) {
                position = 0.0f;
                // The move leaves next empty, which tells Update and StartTransition that no
                // transition is under way.
                current = std::move(next);
                state = State::Idle;
            }
            break;
        case State::FadeOut:
            wetFactor = curve_ ? 1.0f - Progress(ended) : wetFactor - kStep;
            dirty |= kLevelDirty;
            if (wetFactor <= 0.0f || ended) {
                wetFactor = 0.0f;
                elapsed = 0.0f;
                state = State::Swap;
            }
            break;
        case State::Swap:
            dirty |= kLevelDirty;
            wetFactor = 0.0f;
            // The first swap tick takes the new block (the time that tick
            // adds would never let a test of elapsed time see 0), the
            // second starts its fade-in.
            if (next) {
                current = std::move(next);
                dirty |= kTypeDirty;
            } else {
                elapsed = 0.0f;
                state = State::FadeIn;
            }
            break;
    }
}

void OutputBus::Update(SoundSystem& system) {
    if (number < 0) return;
    dirty = 0;
    const EffectParams* target = nullptr;
    const GroupSet* source = nullptr;
    if (chosenType >= 0) {
        const uint32_t i = uint32_t(chosenType);
        EffectParams& acc = *accumulation_[i];
        // The sum is divided in place, so Update may run only once per BeginTick; a second run
        // would divide again.
        if (count_[i] > 1) acc.Blend(0.0f, acc, 1.0f / weight_[i], acc);
        target = &acc;
        source = source_[i];
    } else if (const GroupSet* set = SceneMix(system)) {
        target = set->InsertBlock(number);
    }
    // With no target the current effect is left as it is and keeps running.
    if (target) {
        // With nothing to fade out, the first effect skips the swap and fades in from silence, and
        // Step below already advances it this tick.
        if (!current) {
            current = EffectParams::Create(target->Type());
            if (current) {
                current->CopyFrom(*target);
                dirty |= kTypeDirty | kParamsDirty | kLevelDirty;
                state = State::FadeIn;
                TakeCurve(system, source);
                position = wetFactor = elapsed = 0.0f;
            }
        } else if (!current->Equals(*target) && !(next && next->Equals(*target))) {
            // Reached only when the target differs from both the running block and the one being
            // moved to, so an unchanged target does not restart its fade every tick.
            StartTransition(*target);
            TakeCurve(system, source);
        }
    }
    Step(system.frameTime);
    if (!current) {
        if (wetLevel != -10000 || effectLevel != -10000) dirty |= kLevelDirty;
        wetLevel = effectLevel = -10000;
        if (dirty & kLevelDirty) SetLevel(-10000);
        return;
    }
    int32_t level = current->GetVolume();
    if (state == State::Crossfade && next)
        level = RoundHalfAway(float(level) + float(next->GetVolume() - level) * position);
    level = std::clamp(level, -10000, 0);
    const int32_t wet = SND_LinearToMillibels(wetFactor);
    if (level != effectLevel || wet != wetLevel) dirty |= kLevelDirty;
    effectLevel = level;
    wetLevel = wet;
    if (dirty & kLevelDirty) SetLevel(std::clamp(wetLevel + effectLevel, -10000, 0));
    if (dirty & kTypeDirty) SetEffectType(current->Type());
    // A new type needs its parameters sent even if they did not change, and only after
    // SetEffectType.
    if (dirty & (kParamsDirty | kTypeDirty)) {
        if (state == State::Crossfade && next)
            SetParams(*current, *next, position);
        else
            SetParams(*current, *current, 0.0f);
    }
}

}  // namespace snd
