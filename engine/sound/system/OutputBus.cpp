#include "sound/system/OutputBus.h"

#include <algorithm>
#include <cmath>

#include "sound/data/SoundDataKinds.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Levels.h"
#include "sound/system/MixInstances.h"
#include "sound/system/System.h"

namespace snd {

namespace {
constexpr float kStep = 0.1f;  // of a transition per tick without a curve

int32_t RoundHalfAway(float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); }
}  // namespace

OutputBus::~OutputBus() { Reset(); }

bool OutputBus::Init(SoundSystem&, int32_t busNumber) {
    number = busNumber;
    for (uint32_t t = 0; t < kTypes; ++t) accumulation_[t] = EffectParams::Create(int32_t(t));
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
    for (auto& a : accumulation_) a.reset();
    state = State::Idle;
}

void OutputBus::BeginTick() {
    if (number < 0) return;
    highestPriority = 0;
    chosenType = -1;
    count_.fill(0);
    weight_.fill(0.0f);
    for (auto& a : accumulation_)
        if (a) a->Reset();
}

void OutputBus::Offer(const GroupInstance& g) {
    const GroupSet* set = g.Set();
    if (!set || number < 0 || number > 3) return;
    Offer(*set, set->globalEffects[uint32_t(number)].get(), g.fadeFactor);
}

void OutputBus::Offer(const GroupSet& set, const EffectParams* b, float fadeFactor) {
    if (number < 0 || std::fabs(fadeFactor) <= 1e-5f || !b) return;
    const int32_t p = set.GetPriority();
    const float w = std::clamp(fadeFactor, 1e-5f, 1.0f);
    const int32_t t = b->Type();
    if (t < 0 || t >= int32_t(kTypes) || !accumulation_[uint32_t(t)]) return;
    EffectParams& acc = *accumulation_[uint32_t(t)];
    if (p > highestPriority) {
        highestPriority = p;
        chosenType = t;
        count_[uint32_t(t)] = 1;
        weight_[uint32_t(t)] = w;
        acc.CopyFrom(*b);
    } else if (p == highestPriority) {
        if (count_[uint32_t(t)] == 1)
            acc.Blend(weight_[uint32_t(t)], acc, w, *b);
        else
            acc.Blend(1.0f, acc, w, *b);
        weight_[uint32_t(t)] += w;
        ++count_[uint32_t(t)];
        if (chosenType < 0) chosenType = t;
    }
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
    state = next->Type() == current->Type() ? State::Crossfade : State::FadeOut;
}

void OutputBus::Step(float frameTime) {
    elapsed += frameTime;
    switch (state) {
        case State::Idle: break;
        case State::FadeIn:
            wetFactor += kStep;
            dirty |= kLevelDirty;
            if (wetFactor >= 1.0f) {
                wetFactor = 1.0f;
                state = State::Idle;
            }
            break;
        case State::Crossfade:
            position += kStep;
            dirty |= kParamsDirty;
            if (position >= 1.0f) {
                position = 0.0f;
                current = std::move(next);
                state = State::Idle;
            }
            break;
        case State::FadeOut:
            wetFactor -= kStep;
            dirty |= kLevelDirty;
            if (wetFactor <= 0.0f) {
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
    if (chosenType >= 0) {
        EffectParams& acc = *accumulation_[uint32_t(chosenType)];
        if (count_[uint32_t(chosenType)] > 1) acc.Blend(0.0f, acc, 1.0f / weight_[uint32_t(chosenType)], acc);
        target = &acc;
    } else if (const GroupSet* set = system.GetMixer() ? system.GetMixer()->GetSceneMix() : nullptr; set && number <= 3) {
        target = set->globalEffects[uint32_t(number)].get();
    }
    if (target) {
        if (!current) {
            current = EffectParams::Create(target->Type());
            if (current) {
                current->CopyFrom(*target);
                dirty |= kTypeDirty | kParamsDirty | kLevelDirty;
                state = State::FadeIn;
                position = wetFactor = elapsed = 0.0f;
            }
        } else if (!current->Equals(*target) && !(next && next->Equals(*target))) {
            StartTransition(*target);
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
    if (dirty & (kParamsDirty | kTypeDirty)) {
        if (state == State::Crossfade && next)
            SetParams(*current, *next, position);
        else
            SetParams(*current, *current, 0.0f);
    }
}

}  // namespace snd
