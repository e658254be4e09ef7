#pragma once

// Sound modifiers at run time: one runtime per filled modifier slot of a
// descriptor instance, made when it is bound and called on the instance's
// events (0 bound, 1 each frame's gain computation, 2 stop, 4 start). The
// curve-driven types (8-23) pass one input through their curve into one
// target of the instance; types 1 (random pitch), 3 (fade-in) and 7
// (volume) set its pitch and level, 25 and 30 its speaker feeds.

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/system/Instance.h"

struct OBJ;

namespace snd {

class ModifierDesc;
class SoundSystem;
class SoundDescriptor;
struct EnvelopeModifier;
struct ExtraLevelModifier;
struct ParameterCurveModifier;
struct RandomPitchModifier;
struct SpeakerLevelsModifier;
struct WordModifier;

enum ModifierEvent : uint32_t { kModBound = 0, kModFrame = 1, kModStopped = 2, kModStarted = 4 };

class ModifierRuntime {
public:
    ModifierRuntime(const ModifierDesc& d, uint32_t mask) : eventMask(mask), desc(&d) {}
    virtual ~ModifierRuntime() = default;
    // apply false: the event changes state only (the frame's gains were
    // already computed).
    virtual void Run(uint32_t event, SoundInstance& instance, bool apply) = 0;
    // Kept before each frame's run, so that the run can be made again.
    virtual void Keep() {}
    virtual void Restore() {}
    bool Wants(uint32_t event) const { return event < 32 && (eventMask & (1u << event)); }
    uint32_t eventMask;
    const ModifierDesc* desc;
};

// A runtime for the descriptor's type, or null for a type without one.
std::unique_ptr<ModifierRuntime> SND_CreateModifierRuntime(uint32_t type, const ModifierDesc& desc,
                                                           SoundSystem* system = nullptr);

class CurveModifierRuntime : public ModifierRuntime {
public:
    enum State : int32_t { kIdle = 0, kRunning = 1, kRamping = 2, kHolding = 3, kFrozen = 4 };
    explicit CurveModifierRuntime(const ParameterCurveModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
    void Keep() override { kept_ = now_; }
    void Restore() override { now_ = kept_; }
    struct Values {
        int32_t state = kIdle;
        float input = 0, smoothedInput = 0, output = 0;
        float rampSpeed = 0;  // units of output a second
    };
    const Values& Now() const { return now_; }

private:
    const ParameterCurveModifier& Desc() const;
    // The source's value now (time: what has elapsed).
    float Source(const SoundInstance& instance) const;
    // The curve at x by the end flags; may change the state.
    void Evaluate(float x, SoundInstance& instance, bool apply);
    bool EvaluateDistance(SoundInstance& instance, float* lastDistance, bool measureOnly);
    void Advance(SoundInstance& instance, bool apply);
    void Apply(SoundInstance& instance) const;
    void Start();
    void Reset();
    Values now_, kept_;
};

// Type 7: its level added every frame.
class VolumeModifierRuntime : public ModifierRuntime {
public:
    explicit VolumeModifierRuntime(const WordModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;

private:
    int32_t level_;
};

// Type 1: a pitch factor drawn once, at the bind.
class RandomPitchModifierRuntime : public ModifierRuntime {
public:
    explicit RandomPitchModifierRuntime(const RandomPitchModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
    float Factor() const { return factor_; }

private:
    float factor_ = 1.0f;
};

// Types 3 and 4: a level along the curve, from its first x to its last.
class EnvelopeModifierRuntime : public ModifierRuntime {
public:
    EnvelopeModifierRuntime(const EnvelopeModifier& d, uint32_t mask);
    void Keep() override { kept_ = now_; }
    void Restore() override { now_ = kept_; }
    struct Values {
        int32_t state = 0;  // 0 idle, 1 running, 2 done
        float x = 0;
        int32_t value = 0;  // mB
    };
    const Values& Now() const { return now_; }

protected:
    const EnvelopeModifier& Desc() const;
    void ValueAt(float x);
    float FirstX() const;
    float LastX() const;
    // The curve's input one frame on; past its end (or not a number) its end.
    float Stepped(const SoundInstance& i) const;
    // At the bind: idle at the curve's start, its value added.
    void Bound(SoundInstance& i, bool apply);
    Values now_, kept_;
};

// Type 3: the level along its curve from the play's start.
class FadeInModifierRuntime : public EnvelopeModifierRuntime {
public:
    explicit FadeInModifierRuntime(const EnvelopeModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
};

// Type 4: a stop plays on along the curve until it has faded, then stops.
class ReleaseModifierRuntime : public EnvelopeModifierRuntime {
public:
    explicit ReleaseModifierRuntime(const EnvelopeModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;

private:
    void Begin(SoundInstance& i);
};

// Type 25: a level on speaker feed 0.
class ExtraLevelModifierRuntime : public ModifierRuntime {
public:
    explicit ExtraLevelModifierRuntime(const ExtraLevelModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
};

// Type 30: levels on speaker feeds 1-4, a row of four per channel (at
// most eight channels; further ones keep the instance's mix), with flag
// bit 1 instead of the pan law.
class SpeakerLevelsModifierRuntime : public ModifierRuntime {
public:
    static constexpr uint32_t kChannels = 8;
    static constexpr uint32_t kPannerOff = 0x2;
    explicit SpeakerLevelsModifierRuntime(const SpeakerLevelsModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
};

// Type 28: the instance placed at the weighted centre of world objects and
// fixed points as each listening microphone hears them.
class MultiPositionModifierRuntime : public ModifierRuntime {
public:
    explicit MultiPositionModifierRuntime(const ModifierDesc& d, SoundSystem* system);
    ~MultiPositionModifierRuntime() override;
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
    // 0 for null or an object already tracked.
    int32_t AddObject(OBJ* object);
    int32_t RemoveObject(OBJ* object);
    int32_t AddPoint(const mth::Vector3& point);
    // The first point within 1e-4 on every axis goes; answers 1.
    int32_t RemovePoint(const mth::Vector3& point);
    void Clear();
    // Indices in the lists, -1 when absent; a point only when exactly equal.
    int32_t FindObject(const OBJ* object) const;
    int32_t FindPoint(const mth::Vector3& point) const;
    // false when an object had no place, so that the instance's place is
    // not the whole centre.
    bool Apply(SoundInstance& instance);
    void Update(SoundInstance& instance);

private:
    struct Centroid {
        mth::Vector3 at{};
        float weight = 0;
        bool counted = false, complete = true;
    };
    Centroid ComputeCentroid(const mth::Vector3& micro) const;
    SoundSystem* system_;
    std::vector<OBJ*> objects_;
    std::vector<mth::Vector3> points_;
};

// The runtimes of one descriptor instance, and what their last frame run
// added, so that a new placement can replay it.
class ModifierSet {
public:
    void Bind(const SoundDescriptor& d, SoundInstance& instance);
    void Clear() { runtimes_.clear(); }
    bool Empty() const { return runtimes_.empty(); }
    // Event 1 runs once a frame serial; a start that frame counts as it.
    void Notify(uint32_t event, SoundInstance& instance, uint32_t frameSerial);
    // Takes back what this frame's run added and runs it again from where
    // the instance is now.
    void Replay(SoundInstance& instance);
    ModifierRuntime* At(size_t i) const { return i < runtimes_.size() ? runtimes_[i].get() : nullptr; }

private:
    struct Frame {
        int32_t frameGain = 0, frameGainExtra = 0;
        float framePitch = 1;
        float panXTarget = 0, panXBlend = 0, panYTarget = 0, panYBlend = 0;
        int32_t sendOffset[4] = {};
        int32_t outputOffset[5] = {};
        uint32_t lowPass = 0;
        std::vector<SoundChannel> channels;
    };
    static Frame Take(const SoundInstance& i);
    void RunAll(uint32_t event, SoundInstance& instance, bool apply);
    void RunFrame(uint32_t event, SoundInstance& instance);
    std::vector<std::unique_ptr<ModifierRuntime>> runtimes_;
    uint32_t appliedSerial_ = 0;
    bool applied_ = false;
    uint32_t appliedEvent_ = 0;
    Frame before_, after_;
};

}  // namespace snd
