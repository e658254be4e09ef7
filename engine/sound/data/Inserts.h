#pragma once

// The XAudio2 output's output buses: buses 0 to 3 are mono submix voices
// whose effect chain holds one effect at a time; bus 5 is the mastering
// voice's compressor. What they run is the output bus's decision.

#include <array>
#include <cstdint>
#include <memory>

#include "audio/XAudio2Compat.h"
#include "audio/effects/Reverb.h"
#include "audio/effects/Xapo.h"
#include "sound/data/EffectParams.h"
#include "sound/system/OutputBus.h"

namespace snd {

class SoundSystem;

// The XAudio2 slot of an effect type on a bus of the channel count, or -1.
int32_t SND_EffectSlotForType(int32_t type, uint32_t channels);
// A reverb block's XAudio2 set as the reverb takes it: all wet, each field
// clamped to the reverb's range.
xa::XAUDIO2FX_REVERB_PARAMETERS SND_ConvertReverb(const EffectParams& block);

class InsertChain : public OutputBus {
public:
    static constexpr uint32_t kSlots = 8;
    ~InsertChain() override;
    // Buses 0 to 3 get their voice only while a scene mix is named:
    // without one there is nothing to route.
    bool Init(SoundSystem& system, int32_t busNumber) override;
    void Reset() override;
    void SetLevel(int32_t level) override { SetVolume(level); }
    void SetEffectType(int32_t type) override { SelectEffect(type); }
    void SetParams(const EffectParams& a, const EffectParams& b, float t) override { ApplyParams(a, b, t); }
    void Release();
    void SetVolume(int32_t level);
    void SelectEffect(int32_t type);
    void ApplyParams(const EffectParams& a, const EffectParams& b, float t);

    xa::IXAudio2Voice* Voice() const { return voice_; }
    bool Active() const { return active_; }
    int32_t CurrentSlot() const { return currentSlot_; }
    xa::IXAPO* SlotEffect(uint32_t slot) const { return slot < kSlots ? slots_[slot].pEffect : nullptr; }
    uint32_t Channels() const { return channels_; }
    // Counts the bus voices made: a sender routed to an earlier voice at
    // the same address routes again.
    uint32_t Serial() const { return serial_; }
    bool OnMaster() const { return onMaster_; }

private:
    bool CreateVoice();
    bool UseMaster();
    bool CreateEffect(int32_t type);
    void SetChain(int32_t slot);
    void ApplyDefaults(int32_t type);
    void ReleaseEffects();

    SoundSystem* system_ = nullptr;
    xa::IXAudio2* engine_ = nullptr;
    uint32_t channels_ = 1;
    xa::IXAudio2Voice* voice_ = nullptr;
    bool active_ = false;
    int32_t volume_ = 0;
    float linearVolume_ = 1.0f;
    int32_t currentSlot_ = -1;
    uint32_t serial_ = 0;
    bool onMaster_ = false;  // bus 5: the voice is the output's, not ours
    std::array<xa::XAUDIO2_EFFECT_DESCRIPTOR, kSlots> slots_{};
};

}  // namespace snd
