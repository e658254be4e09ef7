#pragma once

// The DirectSound wave instance base (`VoiceDS`): one voice record per
// channel of the sound, each caching what its buffer was told (volume,
// pan, frequency, position and the hardware-effect property blocks) so
// that only changes reach the buffer; the level functions that turn a
// channel's mix into a buffer's volume and pan, or with hardware effects
// into its source, speaker and send properties; the two stream
// service lists the output's timer fills; and the fill of a ring region
// from the segment lists or the resident data. The resident and streamed
// voices supply the ring geometry, `StartVoice` and `FillStream`.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/DirectSoundCompat.h"
#include "audio/XAudio2Compat.h"
#include "sound/data/voices/SeekTable.h"
#include "sound/system/Instance.h"

namespace snd {

class EaxPropertySet;
class DSWaveInstance;
class SoundSystemDS;
class SoundData;

// The DirectSound objects of one voice, attached when the output gives the
// voice a buffer.
struct DSVoiceSlot {
    SoundInstance* owner = nullptr;
    ds::IDirectSoundBuffer* buffer = nullptr;
    EaxPropertySet* propertySet = nullptr;  // null without hardware effects
};

// Dirty bits of a voice's buffer values.
constexpr uint32_t kVoiceVolumeDirty = 0x1;
constexpr uint32_t kVoicePanDirty = 0x2;
constexpr uint32_t kVoiceFrequencyDirty = 0x4;
constexpr uint32_t kVoicePositionDirty = 0x8;

// Dirty bits of the hardware properties: one per source field from bit 3
// (the level), one per send field from bit 0 (the slot).
constexpr uint32_t kSourceLevelDirty = 0x8;
constexpr uint32_t kSourceLevelHfDirty = 0x10;
constexpr uint32_t kSourceFlagsDirty = 0x100000;
constexpr uint16_t kSendSlotDirty = 0x1;
constexpr uint16_t kSendLevelDirty = 0x2;

// Emulation state bits of voice 0.
constexpr uint32_t kVoiceStatePlaying = 0x1;
constexpr uint32_t kVoiceStateLooping = 0x4;

struct DSSendBlock {
    xa::GUID slot{};
    int32_t level = -10000, hf = 0, occlusion = 0;
    float occlusionLfRatio = 0.25f, occlusionRoomRatio = 1.5f, occlusionDirectRatio = 1.0f;
    int32_t exclusion = 0;
    float exclusionLfRatio = 1.0f;
};
static_assert(sizeof(DSSendBlock) == 48, "the send property block");

struct DSSourceBlock {
    int32_t level = 0, levelHf = 0, room = 0, roomHf = 0, obstruction = 0;
    float obstructionLfRatio = 0.0f;
    int32_t occlusion = 0;
    float occlusionLfRatio = 0.25f, occlusionRoomRatio = 1.5f, occlusionDirectRatio = 1.0f;
    int32_t exclusion = 0;
    float exclusionLfRatio = 1.0f;
    int32_t outsideVolumeHf = 0;
    float doppler = 1.0f, rolloff = 0.0f, roomRolloff = 0.0f, airAbsorption = 0.0f;
    uint32_t flags = 32;
    float macroFactor = 0.0f;
};
static_assert(sizeof(DSSourceBlock) == 76, "the source property block");

struct DSSpeakerLevel {
    uint32_t id;
    int32_t level;
};

// One channel's voice.
struct DSVoice {
    DSVoiceSlot* voiceSlot = nullptr;
    uint32_t dirty = 15;
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 0;
    uint32_t position = 0;
    uint32_t sourceDirty = 0x3ffff8;
    DSSourceBlock source;
    uint16_t sendDirty[4] = {511, 511, 511, 511};
    DSSendBlock sends[4];
    uint32_t speakerDirty = 0xFF;
    DSSpeakerLevel speakers[8] = {{1, -10000}, {3, -10000}, {2, -10000}, {7, -10000},
                                  {5, -10000}, {8, -10000}, {4, -10000}, {9, -10000}};
    uint32_t slotDirty = 0xF;
    xa::GUID activeSlots[4] = {};
    uint32_t state = 0;
    uint32_t savedStatus = 0;
    uint32_t emulatedPosition = 0;
    uint32_t spare = 0;

    ds::IDirectSoundBuffer* Buffer() const { return voiceSlot ? voiceSlot->buffer : nullptr; }
};

// Where the fill put what: one map per block of the ring, each stretch
// tagged with its sound data and its sample position there.
struct DSStreamRecord {
    std::atomic<int32_t> kind{0};  // the service list: 0 none, 1, 2
    std::atomic<int32_t> busy{0};  // 1 while the timer fills it
    uint32_t lastPlayPos = 0;
    uint32_t writePos = 0;
    uint32_t playedSamples = 0;
    uint32_t endState = 0;  // bit 31 once the end is written, low bits the cursor at the last check
    int32_t remaining = 0;  // bytes still to play after the end was written
    uint32_t residentPos = 0;
    std::vector<SegmentMap> markers;
};

// The two stream service lists of the DirectSound output: list 1 (at most
// 128 voices playing segment lists) is filled twice as often as list 2
// (streams, at most the system's stream limit).
class DSStreamLists {
public:
    static constexpr uint32_t kListOneSize = 128;
    void Init(uint32_t maxStreams);
    void Resize(uint32_t maxStreams);
    void Free();
    bool Ready() const { return ready_.load(std::memory_order_acquire); }
    // 1 on success or when already registered (or without a stream
    // record), 0 when the list is full.
    int32_t Register(DSWaveInstance& instance, int32_t kind);
    void Unregister(DSWaveInstance& instance);
    // The timer's fill task: list 2 on odd turns, list 1 on the others.
    void Fill();
    std::recursive_mutex& Lock(int32_t kind) { return kind == 2 ? lock2_ : lock1_; }
    uint32_t Count(int32_t kind) const { return uint32_t(kind == 2 ? list2_.size() : list1_.size()); }

private:
    std::recursive_mutex lock1_, lock2_;
    std::vector<DSWaveInstance*> list1_, list2_;
    uint32_t capacity2_ = 0;
    uint32_t turn_ = 0;
    std::atomic<bool> ready_{false};
};

// Cut-off frequency (Hz) to the attenuation of a low-pass (mB).
int32_t SND_FrequencyToMillibels(float hz);

class DSWaveInstance : public VoiceInstance {
public:
    ~DSWaveInstance() override;

    bool Bind(SoundSystem& system, SoundData& data) override;
    void Start(int32_t loop) override;
    void Stop() override;
    void ComputeGains(SoundSystem& system) override;
    void DetachAllChildren() override {}
    const SoundFile* GetFormat() const override;
    uint32_t QueryActivity() const override;
    uint32_t QueryPlaying() const override;
    void PauseOutput(uint32_t reasons) override;
    void ResumeOutput(uint32_t) override { StartVoice(looping); }
    void Release() override;
    // The critical section of the stream list the instance is in.
    void LockSegments() override;
    void UnlockSegments() override;
    void ResyncWritePosition() override;

    // What the resident and streamed voices supply.
    virtual void StartVoice(int32_t loop) = 0;
    virtual void FillStream() = 0;
    // Streams without started segments (a streamed file of its own).
    virtual bool StreamsWithoutSegments() const { return false; }
    virtual uint32_t GetRingBytes() const = 0;
    virtual uint32_t GetBlockBytes() const = 0;
    // The data's resident buffer of a channel, which a voice slot plays a
    // duplicate of (null: the voice has none to duplicate).
    virtual ds::IDirectSoundBuffer* DataBuffer(uint32_t channel) = 0;

    // Voice parameters: stored, and applied at once when the voice has a
    // slot, else marked dirty for the attach.
    void SetVolumeAll(int32_t level);
    void SetVoiceVolume(DSVoice& voice, int32_t level);
    void SetVoicePan(DSVoice& voice, int32_t pan);
    void SetPanAll(int32_t pan);
    void SetFrequencyAll(uint32_t hz);
    void ApplyVoice(DSVoice& voice);
    void AttachVoiceSlot(DSVoiceSlot* slot, uint32_t voiceIndex);
    static void ReleaseVoiceSlot(DSVoiceSlot* slot);
    // Reads back from the buffer every value that is not dirty.
    void SyncFromBuffer(DSVoice& voice);
    void StopAndReleaseVoices();

    int32_t RegisterStream(int32_t kind);
    void UnregisterStream();
    // Fills count bytes per channel of the ring region (interleaved into
    // dst) from the segment lists or the resident data: 1 filled, 0 failed.
    int32_t FillStreamBuffer(int16_t* dst, uint32_t count, bool strict);
    // Bytes per channel of the data at offset (bytes per channel) into dst.
    static uint32_t ReadVoiceData(SoundData& data, int16_t* dst, uint32_t offset, uint32_t count, bool strict);
    // The play cursor of voice 0 (the emulated one while emulated).
    bool PlayCursor(uint32_t* cursor) const;

    SoundSystemDS* System() const { return system_; }
    DSStreamRecord* streamRecord = nullptr;
    std::vector<DSVoice> voices;
    uint32_t emulatedLength = 0;

protected:
    // The end step of a fill: where the data ends and what is left to play.
    void MarkEnd(uint32_t endPosition);
    SoundSystemDS* system_ = nullptr;

private:
    void TrackStream();
};

// The resident and streamed voices derive from it under this name.
using VoiceDS = DSWaveInstance;

// A level function: a voice's levels from the mix of its channel (the
// speakers at the pan law, the feeds not yet rerouted) and the low-pass
// attenuation (mB).
using DSLevelFunction = void (*)(DSWaveInstance& instance, DSVoice& voice, const SoundInstance::ChannelMix& mix,
                                 int32_t lowPass);
// Without hardware effects: the buffer's volume and pan from the speakers
// the speaker mode folds onto two.
void SND_DSStereoLevels(DSWaveInstance& instance, DSVoice& voice, const SoundInstance::ChannelMix& mix, int32_t lowPass);
// With them: the source level, its high-frequency level, the eight
// speaker levels and the sends of the voice's hardware properties.
void SND_DSSpeakerLevels(DSWaveInstance& instance, DSVoice& voice, const SoundInstance::ChannelMix& mix, int32_t lowPass);
// By the output's hardware-effect level (SoundSystemDS::HardwareEffectLevel).
extern const DSLevelFunction kDSLevelFunctions[7];

}  // namespace snd
