#pragma once

// The modifiers that listen: each frame they walk the microphones that
// hear the instance's group and set its pitch (Doppler, type 2), its level
// by distance (rolloff, type 6, also per channel placed on its own), its
// low-pass cut-off by distance (type 24), its level and cut-off by the
// emitter's cone (type 26) or by each microphone's own curves (type 27).

#include <cstdint>

#include "core/math/Vector3.h"
#include "sound/data/ModifierRuntime.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/System.h"

namespace mth {
struct Curve;
}

namespace snd {

struct ConeModifier;
struct DistanceFilterModifier;
struct DopplerModifier;
struct PanModifier;
struct RolloffModifier;

// Calls f(microphone) for each active microphone the instance's group is
// heard by, in configuration order.
template <typename F>
void SND_ForEachListeningMicro(const SoundInstance& i, F&& f) {
    GroupMixer* mixer = i.owner ? i.owner->GetMixer() : nullptr;
    if (!mixer) return;
    const int32_t mask = i.owner->MapMicro(i.groupId);
    int32_t cursor = 0;
    while (const Microphone* m = mixer->NextActiveMicro(cursor))
        if (SND_MaskHearsMicro(mask, *m)) f(*m);
}

// The frame's cut-off: the smaller of hz and a non-zero earlier one, held
// to 50..20000.
void SND_CombineCutOff(SoundInstance& i, int32_t hz);
// The curve at x, x first held to its input range.
float SND_ClampedCurve(const mth::Curve& c, float x);
// The index of the sound's centre channel, -1 for none.
int32_t SND_CentreChannel(const SoundInstance& i);
// Whether a modifier's channel mask (bits 0-7 channels, bit 8 the centre
// channel) takes the channel; a mask without those bits takes all.
bool SND_MaskTakesChannel(uint32_t mask, uint32_t channel, int32_t centre);

// Type 2.
class DopplerModifierRuntime : public ModifierRuntime {
public:
    explicit DopplerModifierRuntime(const DopplerModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
};

// Type 5: the pans of the instance and of its channels (at most eight)
// from where each listening microphone hears them.
class PanModifierRuntime : public ModifierRuntime {
public:
    static constexpr uint32_t kChannels = 8;
    explicit PanModifierRuntime(const PanModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
    // A point's pan on one axis (0 across, 1 ahead) for a microphone, with
    // its weight and distance.
    struct AxisPan {
        float pan = 0, weight = 0, distance = 0;
    };
    AxisPan PanOf(const mth::Vector3& point, const Microphone& micro, uint32_t axis, float surround) const;
    float Current(uint32_t axis, uint32_t channel) const { return current_[axis][channel]; }
    float Base(uint32_t axis, uint32_t channel) const { return base_[axis][channel]; }

private:
    const PanModifier& Desc() const;
    void Frame(SoundInstance& i);
    float current_[2][kChannels] = {};
    float base_[2][kChannels] = {};
};

// Type 6.
class RolloffModifierRuntime : public ModifierRuntime {
public:
    explicit RolloffModifierRuntime(const RolloffModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
    // The attenuation (mB, 0 none) of point p, offset by `offset`, heard at `micro`.
    int32_t Attenuation(const SoundInstance& i, const mth::Vector3& p, const mth::Vector3& offset,
                        const mth::Vector3& micro);
    // One axis's attenuation at a distance.
    int32_t AxisAttenuation(uint32_t axis, float distance);
    static mth::Vector3 SourceOffset(const void* self, const SoundInstance& i, const mth::Vector3& micro, int32_t channel);

private:
    const RolloffModifier& Desc() const;
    // The level and slope past the middle distance for a rolloff factor,
    // made again only when a figure moved.
    struct Far {
        bool valid = false;
        float power = 0, nearDistance = 0, middle = 0, far = 0;
        float level = 0, slope = 0;
    } far_[3];
    float rolloff_ = 1.0f;  // the project's factor, this frame
};

// Type 24.
class DistanceFilterModifierRuntime : public ModifierRuntime {
public:
    explicit DistanceFilterModifierRuntime(const DistanceFilterModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
};

// Type 26.
class ConeModifierRuntime : public ModifierRuntime {
public:
    explicit ConeModifierRuntime(const ConeModifier& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
    // The level (mB) and cut-off (Hz) at a cosine off the emitter's axis.
    void AtCosine(float cosine, int32_t& level, int32_t& cutOff) const;
};

// Type 27.
class MicDirectivityModifierRuntime : public ModifierRuntime {
public:
    explicit MicDirectivityModifierRuntime(const ModifierDesc& d);
    void Run(uint32_t event, SoundInstance& instance, bool apply) override;
};

}  // namespace snd
