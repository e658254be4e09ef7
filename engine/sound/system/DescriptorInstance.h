#pragma once

// The instance of a sound descriptor (kind 3): plays the descriptor's file
// entries as child instances, one at a time (sequential, weighted random,
// single file) or one per entry (chance polyphony), adds the level and
// sends of the descriptor's mix group and hands its gains to the children
// every frame. The streamed and cross-faded play modes (2, 3, 5, 6, 8, 9)
// are not built: such a descriptor starts nothing, logged once.
//
// The playing limitation counts the descriptor's plays against its
// maximum and refuses, fades out or emulates by its rule; a quiet instance
// is emulated after the emulation time. The category rules (5, 7) admit:
// there is no category runtime in this build.

#include <cstdint>
#include <vector>

#include "sound/system/Instance.h"

namespace snd {

class SoundDescriptor;
struct FileRef;

// Limit flags: any of them means emulated.
constexpr uint32_t kLimitQuiet = 0x1;
constexpr uint32_t kLimitCategory = 0x2;
constexpr uint32_t kLimitByRule6 = 0x4;
constexpr uint32_t kLimitKey = 0x8;
constexpr uint32_t kLimitStartedEmulated = 0x10;
constexpr uint32_t kLimitFlags = 0x1F;

// The weighted pick over values[start, end): -1 without values or when
// they sum to 0.1 or less.
int32_t SND_PickWeightedRandom(const float* values, uint32_t start, uint32_t end);

class DescriptorInstance : public VoiceInstance {
public:
    DescriptorInstance() = default;
    ~DescriptorInstance() override;

    void Start(int32_t loop) override;
    void Stop() override;
    void SeekSeconds(float seconds) override;
    int64_t GetPositionSamples(bool raw) override;
    float GetDuration() override;
    void Update(SoundSystem& system) override;
    void ComputeGains(SoundSystem& system) override;
    void DetachAllChildren() override;
    const SoundFile* GetFormat() const override;
    uint32_t QueryActivity() const override { return Activity(false); }
    uint32_t QueryPlaying() const override { return Activity(true); }
    void PauseOutput(uint32_t reasons) override;
    void ResumeOutput(uint32_t reasons) override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Release() override;

    SoundDescriptor* Descriptor() const;
    void DetachChild(SoundInstance* c);
    void OnStopped();
    void StopNow();
    // Requests and applies the stop of every child.
    void StopChildren();
    float EntryDelay(uint32_t index) const;
    SoundInstance* StartEntry(uint32_t index, bool withStream);
    void CopyParamsToChild(SoundInstance& c);
    void StartChildren();
    int32_t SendGain(uint32_t k, const FileRef* groupSend);
    int32_t SendGainByDistance(const FileRef& record);
    void AddGroupGains(SoundSystem& system);

    // The playing limitation.
    bool AdmitStart();
    void UpdateLimitation();
    void Emulate(uint32_t bits);
    void Unemulate(uint32_t bits);
    void UrgentFadeOut();
    int32_t MaxAudibleGain() const;
    bool IsLimitable() const;
    DescriptorInstance* FindOldest(bool onlyNotEmulated) const;
    DescriptorInstance* FindLowestPriority() const;
    DescriptorInstance* FindQuietest() const;
    void SetOwnerObject(void* o) { limitOwner = o; }

    SoundInstance* child = nullptr;
    std::vector<SoundInstance*> children;
    int32_t currentEntry = -1;
    std::vector<float> weights;
    int32_t fadeStep = 0;
    double admitTime = 0.0;  // 0: the play holds no unit of the counter
    uint32_t limitFlags = 0;
    double emulationDeadline = 0.0;
    void* limitOwner = nullptr;

private:
    static void EntryEnded(SoundInstance* c, void* container);
    static uint32_t ChildActivity(const SoundInstance& c, bool playing);
    uint32_t Activity(bool playing) const;
    // The child when it is still the system's (an instance released on its
    // own is gone from the list).
    bool Live(const SoundInstance* c) const;
    void Cleanup();
    // The descriptor instances of the main list that compete with this one.
    template <typename Better>
    DescriptorInstance* FindVictim(bool onlyNotEmulated, Better better) const;
    void SetChildrenEmulated(int32_t on);
    bool EmulationEnabled() const;
};

}  // namespace snd
