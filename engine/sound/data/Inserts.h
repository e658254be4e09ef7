#pragma once

// The group inserts: the base insert's choice of the current parameter
// block and its transitions, and the XAudio2 output's insert, a mono
// submix bus whose effect chain holds one effect at a time.

#include <array>
#include <cstdint>
#include <memory>

#include "audio/XAudio2Compat.h"
#include "audio/effects/Reverb.h"
#include "audio/effects/Xapo.h"
#include "sound/data/EffectParams.h"

namespace snd {

class SoundSystem;

// The XAudio2 slot of an effect type on a bus of the channel count, or -1.
int32_t SND_EffectSlotForType(int32_t type, uint32_t channels);
// A reverb block's XAudio2 set as the reverb takes it: all wet, each field
// clamped to the reverb's range.
xa::XAUDIO2FX_REVERB_PARAMETERS SND_ConvertReverb(const EffectParams& block);

class Insert {
public:
    virtual ~Insert();
    virtual bool Init(SoundSystem& system, int32_t index);
    virtual void Release();
    // Once per frame with the block the configuration names for this
    // insert (null: none); a transition advances by step (0.1 a frame
    // without a transition time).
    virtual void Update(const EffectParams* found, float step = 0.1f);
    virtual void SetVolume(int32_t level) { (void)level; }
    virtual void SelectEffect(int32_t type) { (void)type; }
    virtual void ApplyParams(const EffectParams& a, const EffectParams& b, float t) {
        (void)a;
        (void)b;
        (void)t;
    }

    int32_t index = -1;
    std::unique_ptr<EffectParams> current, next;
    float position = 0.0f;       // of the running transition, 0..1
    int32_t transitionLevel = 0;  // hundredths of a decibel
    int32_t returnLevel = -10000;
    bool levelChanged = true;

protected:
    enum class Phase { Idle, FadeIn, Crossfade, FadeOut };
    Phase phase_ = Phase::Idle;
};

class InsertChain : public Insert {
public:
    static constexpr uint32_t kSlots = 8;
    ~InsertChain() override;
    bool Init(SoundSystem& system, int32_t index) override;
    void Release() override;
    void SetVolume(int32_t level) override;
    void SelectEffect(int32_t type) override;
    void ApplyParams(const EffectParams& a, const EffectParams& b, float t) override;

    xa::IXAudio2SubmixVoice* Voice() const { return voice_; }
    bool Active() const { return active_; }
    int32_t CurrentSlot() const { return currentSlot_; }
    xa::IXAPO* SlotEffect(uint32_t slot) const { return slot < kSlots ? slots_[slot].pEffect : nullptr; }
    uint32_t Channels() const { return channels_; }

private:
    bool CreateVoice();
    bool CreateEffect(int32_t type);
    void SetChain(int32_t slot);
    void ApplyDefaults(int32_t type);
    void ReleaseEffects();

    SoundSystem* system_ = nullptr;
    xa::IXAudio2* engine_ = nullptr;
    uint32_t channels_ = 1;
    xa::IXAudio2SubmixVoice* voice_ = nullptr;
    bool active_ = false;
    int32_t volume_ = 0;
    float linearVolume_ = 1.0f;
    int32_t currentSlot_ = -1;
    std::array<xa::XAUDIO2_EFFECT_DESCRIPTOR, kSlots> slots_{};
};

}  // namespace snd
