#pragma once

// An output bus: at most one insert effect, chosen every tick from what
// the playing group instances offer for the bus (the blocks of the highest
// priority, equal priorities averaged by their fade factors). It moves from
// what it runs to what it should run along a private copy of the leading
// set's fade-factor curve: blocks of one effect type are cross-faded;
// another type fades the old effect out, swaps it in silence for a tick
// and fades the new one in. The bus only decides: the output applies the
// level, type and parameters (this base, the silent output's, applies
// nothing). Without a curve each transition takes ten ticks.

#include <array>
#include <cstdint>
#include <memory>

#include "sound/data/EffectParams.h"

namespace mth {
struct Curve;
}

namespace snd {

class GroupInstance;
class GroupSet;
class SoundSystem;

class OutputBus {
public:
    static constexpr uint32_t kTypes = 14;
    static constexpr int32_t kAuxiliary = 5;
    static constexpr uint32_t kLevelDirty = 4, kTypeDirty = 1, kParamsDirty = 2;
    enum class State { Idle, FadeIn, Crossfade, FadeOut, Swap };

    OutputBus() = default;
    OutputBus(const OutputBus&) = delete;
    OutputBus& operator=(const OutputBus&) = delete;
    virtual ~OutputBus();
    // Numbers other than 0..3 and 5 leave the bus unused.
    virtual bool Init(SoundSystem& system, int32_t busNumber);
    virtual void Reset();
    virtual void Update(SoundSystem& system);
    // What the output does with the decision.
    virtual void SetLevel(int32_t level) { (void)level; }
    virtual void SetEffectType(int32_t type) { (void)type; }
    virtual void SetParams(const EffectParams& a, const EffectParams& b, float t) {
        (void)a;
        (void)b;
        (void)t;
    }
    void BeginTick();
    // One group instance's block for this bus, weighted by its fade factor.
    void Offer(const GroupInstance& group);
    void Offer(const GroupSet& set, const EffectParams* block, float fadeFactor);
    const mth::Curve* FadeCurve() const { return curve_; }
    float CurveSpeed() const { return curveSpeed_; }

    int32_t number = -1;
    uint32_t dirty = 0;
    int32_t wetLevel = -10000;
    int32_t effectLevel = -10000;
    float position = 1.0f;
    float wetFactor = 0.0f;
    float elapsed = 0.0f;
    std::unique_ptr<EffectParams> current, next;
    int32_t highestPriority = 0;
    int32_t chosenType = -1;
    State state = State::Idle;

private:
    // The fade curve and its speed from the set that leads a transition
    // (the scene mix without one; neither keeps what the bus has).
    void TakeCurve(SoundSystem& system, const GroupSet* source);
    void SetCurve(const mth::Curve* curve);
    void StartTransition(const EffectParams& target);
    // The transition's progress this tick (0..1); ended once it is done.
    float Progress(bool& ended) const;
    void Step(float frameTime);
    mth::Curve* curve_ = nullptr;
    float curveSpeed_ = 1.0f;
    std::array<uint32_t, kTypes> count_{};
    std::array<float, kTypes> weight_{};
    std::array<const GroupSet*, kTypes> source_{};
    std::array<std::unique_ptr<EffectParams>, kTypes> accumulation_;
};

}  // namespace snd
