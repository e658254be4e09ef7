#pragma once

// The DirectSound 8 output kind (selector 0): the device with its primary
// buffer, a pool of voice slots as many as the device gives 64-byte
// secondary buffers (at most 128), and one periodic timer turning a wheel
// of five tasks (three stream fills, the property-write queue, one
// prefetch read step). A wave sound plays through a duplicate of its
// data's buffer in a voice slot.

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/DirectSoundCompat.h"
#include "sound/system/System.h"

namespace snd {

class DSWaveData;

struct DSVoiceSlot {
    SoundInstance* owner = nullptr;
    ds::IDirectSoundBuffer* buffer = nullptr;
};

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

    // A slot for the instance with a duplicate of the buffer; null when
    // every slot is taken (the instance is stopped) or the copy fails.
    DSVoiceSlot* AcquireVoiceSlot(SoundInstance* instance, ds::IDirectSoundBuffer* original);
    void ReleaseVoiceSlot(DSVoiceSlot* slot);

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
};

// The wave data of this output: the decoded samples in one buffer of the
// device, made when first played.
class DSWaveData : public WaveData {
public:
    explicit DSWaveData(uint32_t kind) : WaveData(kind) {}
    ~DSWaveData() override;
    ds::IDirectSoundBuffer* Buffer(SoundSystemDS& system);
    void DropBuffer();

private:
    ds::IDirectSoundBuffer* buffer_ = nullptr;
    SoundSystemDS* system_ = nullptr;
};

class DSWaveInstance : public VoiceInstance {
public:
    ~DSWaveInstance() override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Start(int32_t loop) override;
    void Stop() override;
    void SeekSeconds(float seconds) override;
    int64_t GetPositionSamples(bool raw) override;
    const SoundFile* GetFormat() const override { return data ? data->GetSoundFile() : nullptr; }
    uint32_t QueryActivity() const override { return QueryPlaying(); }
    uint32_t QueryPlaying() const override;
    void PauseOutput(uint32_t reasons) override;
    void ResumeOutput(uint32_t reasons) override;
    void ComputeGains(SoundSystem& system) override;
    void Release() override;
    void SetEmulated(int32_t on) override;
    ds::IDirectSoundBuffer* Buffer() const { return slot_ ? slot_->buffer : nullptr; }

private:
    SoundSystemDS* system_ = nullptr;
    DSVoiceSlot* slot_ = nullptr;
    bool paused_ = false;
};

}  // namespace snd
