#pragma once

// The DirectSound 8 output kind (selector 0): the device with its primary
// buffer, a pool of voice slots as many as the device gives 64-byte
// secondary buffers (at most 128), and one periodic timer turning a wheel
// of five tasks (three stream fills, the property-write queue, one
// prefetch read step). A resident wave sound plays through a duplicate of
// its data's buffer in a voice slot.

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/DirectSoundCompat.h"
#include "sound/system/System.h"
#include "sound/system/VoiceDS.h"

namespace snd {

class DSWaveData;
class EaxEffects;

class SoundSystemDS : public SoundSystem {
public:
    ~SoundSystemDS() override;
    int32_t OpenDevice(void* window) override;
    void CloseDevice() override;
    void SetSpeakerMode(uint32_t mode) override { speakerMode = mode > 1 ? 1 : mode; }
    void ApplyMasterLevel(int32_t level) override;
    void SetReroute(uint32_t index, int32_t target) override {
        if (index < 5) reroute[index] = target < 7 ? target : 7;
    }
    SoundData* AllocateSoundData(uint32_t kind) override;
    SoundInstance* AllocateInstance(SoundData& data, bool withStreamClient) override;

    void ApplyMaxStreams() override;

    // Gives one channel of the instance a voice slot playing the given
    // buffer, or a duplicate of the data's buffer of that channel; false
    // when there is none to play, when every slot is taken (the instance is
    // stopped) or the copy fails.
    bool AcquireVoiceSlot(DSWaveInstance& instance, uint32_t channel, ds::IDirectSoundBuffer* given);
    // Every voice slot of the instance back, its source stopped first when asked.
    void ReleaseInstanceVoices(DSWaveInstance& instance, bool stopFirst);
    DSStreamLists& StreamLists() { return streams_; }
    bool PanEnabled() const { return (voiceBufferFlags_ & ds::kCtrlPan) != 0; }
    // The hardware-effect backend of the open device, null without one.
    EaxEffects* Effects() const;
    bool HardwareEffectsEnabled() const;
    // Picks the voices' level function: 0 without hardware effects, 6 once
    // the effect slots are set up.
    uint32_t HardwareEffectLevel() const;
    uint32_t EffectSlotCount() const;
    xa::GUID EffectSlotGuid(uint32_t slot) const;

    ds::IDirectSound8* Device() const { return device_; }
    uint32_t VoiceSlotCount() const { return uint32_t(slots_.size()); }
    uint32_t VoiceBufferFlags() const { return voiceBufferFlags_; }
    uint32_t TimerPeriod() const { return period_; }
    uint64_t TaskRuns(uint32_t task) const { return task < 5 ? taskRuns_[task].load() : 0; }
    // Data holding a buffer of the device gives it back before the device goes.
    void KeepData(DSWaveData* data) { data_.push_back(data); }
    void ForgetData(DSWaveData* data) { std::erase(data_, data); }

private:
    void StartMixTimer();
    void StopMixTimer();
    void Tick(uint32_t id);

    ds::IDirectSound8* device_ = nullptr;
    ds::IDirectSoundBuffer* primary_ = nullptr;
    uint32_t dsFlags_ = 0;
    uint32_t voiceBufferFlags_ = 0;
    std::vector<DSVoiceSlot> slots_;
    std::atomic<uint32_t> timer_{0};
    uint32_t period_ = 0;
    uint32_t nextTask_ = 0;
    std::atomic<uint64_t> taskRuns_[5] = {};
    std::vector<DSWaveData*> data_;
    DSStreamLists streams_;
};

// The wave data of this output: the decoded samples in one buffer of the
// device, made when first played.
class DSWaveData : public WaveData {
public:
    explicit DSWaveData(uint32_t kind) : WaveData(kind) {}
    ~DSWaveData() override;
    ds::IDirectSoundBuffer* Buffer(SoundSystemDS& system);
    // Gives the device's buffers back (and leaves the output's list).
    virtual void DropBuffer();

protected:
    SoundSystemDS* system_ = nullptr;

private:
    ds::IDirectSoundBuffer* buffer_ = nullptr;
};

// The resident voice: its data's one buffer (one or two channels
// interleaved) duplicated into the slot of voice 0. A stand-in for the
// per-channel resident voice of the sound data's DirectSound classes.
class DSResidentVoice : public VoiceDS {
public:
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Stop() override;
    void SeekSeconds(float seconds) override;
    int64_t GetPositionSamples(bool raw) override;
    void SetEmulated(int32_t on) override;
    void StartVoice(int32_t loop) override;
    void FillStream() override {}
    uint32_t GetRingBytes() const override { return 0; }
    uint32_t GetBlockBytes() const override { return 0; }
    ds::IDirectSoundBuffer* DataBuffer(uint32_t channel) override;
    ds::IDirectSoundBuffer* Buffer() const { return voices.empty() ? nullptr : voices[0].Buffer(); }
};

}  // namespace snd
