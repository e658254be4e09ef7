#pragma once

// The sound instance: one playing (or prepared) use of a sound-data
// object. The system updates it once per tick, applies its pending
// request, suspends it by reasons and releases it when finished. Gains
// are hundredths of a decibel; the pan law spreads an instance over up to
// seven speakers (0 front left, 1 front right, 2 centre, 3 back left,
// 4 back right, 5 side left, 6 side right).

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"
#include "sound/system/SoundInstance.h"

namespace snd {

class SnapshotInstance;
class SoundData;
class SoundFile;
class SoundSystem;

// Instance flags.
constexpr uint32_t kIgnoreReason4 = 0x1;
constexpr uint32_t kChild = 0x2;
// Cue-marker tracking asked for by requester 0 or 1.
constexpr uint32_t kMarkersByFirst = 0x40;
constexpr uint32_t kMarkersBySecond = 0x80;
constexpr uint32_t kLowPassRequested = 0x100;
constexpr uint32_t kSpeakerLevelsInUse = 0x2000;
constexpr uint32_t kSpeakersSilent = 0x80000;
constexpr uint32_t kIgnoreReason8 = 0x100000;
constexpr uint32_t kPauseGainsAdded = 0x200000;
constexpr uint32_t kPlacementInitialised = 0x2000000;
constexpr uint32_t kContainerChild = 0x4000000;
constexpr uint32_t kReleaseWhenFinished = 0x10000000;
constexpr uint32_t kInstanceConstructionFlags = 0x10278000;

// Play states and requests.
enum PlayState : int32_t { kBound = 0, kPlaying = 1, kStopped = 2, kStopping = 3, kDead = 4 };
enum Request : int32_t { kNoRequest = 0, kStartRequest = 1, kStopRequest = 2, kReleaseRequest = 4 };

// Activity bits.
constexpr uint32_t kActivityPlaying = 1;
constexpr uint32_t kActivitySuspended = 4;
constexpr uint32_t kActivityStopping = 8;

// An entry of a playback segment list: a sound's data (null: a silence)
// and the bytes it plays; neither ends the list.
struct SegmentEntry {
    SoundData* data = nullptr;
    uint32_t length = 0;
};

// The pan law of one position: x left -1 .. right +1, y back -1 .. front +1.
void SND_PanLaw(int32_t out[7], uint32_t speakerMode, float x, float y);

// One channel of a multi-channel sound, made on first use: what the world
// side sets per channel (its own gain this frame, its own position) and
// its own speaker feeds (base + offset + its level, with kOwnSpeakers).
struct SoundChannel {
    enum : uint32_t { kPanX = 1, kPanY = 2, kOwnGain = 4, kOwnSpeakers = 8, kPannerOff = 0x10, kOwnPosition = 0x20 };
    uint32_t index = 0;
    uint32_t flags = 0;
    int32_t gain = 0;  // per frame
    float panX = 0, panXWeight = 0, panY = 0, panYWeight = 0;
    int32_t speakerBase[5] = {-10000, -10000, -10000, -10000, -10000};
    int32_t speakerOffset[5] = {};
    mth::Vector3 position{};
};

class SoundInstance : public SND_Instance {
public:
    SoundInstance();
    ~SoundInstance() override;

    int32_t State() const override { return QueryPlaying() != 0 || request == kStartRequest ? 1 : 0; }
    void Attach(void* sourceObject, void* orientObject, int32_t attachChannel) override;

    virtual uint32_t FilterSuspendReasons(uint32_t reasons) const;
    virtual void Start(int32_t loop) { MarkPlaying(loop); }
    virtual void Stop() { MarkStopped(); }
    virtual void SeekSeconds(float seconds) = 0;
    virtual int64_t GetPositionSamples(bool raw) = 0;
    virtual float GetDuration();
    virtual void Update(SoundSystem& system);
    virtual void ComputeGains(SoundSystem& system);
    virtual void DetachAllChildren() {}
    virtual void SetParam(uint32_t index, float value) {
        if (index < 16) params[index] = value;
    }
    virtual const SoundFile* GetFormat() const = 0;
    virtual int32_t CanDelete() { return 1; }
    virtual uint32_t QueryActivity() const = 0;
    virtual uint32_t QueryPlaying() const = 0;
    virtual void PauseOutput(uint32_t reasons) = 0;
    virtual void ResumeOutput(uint32_t reasons) = 0;
    virtual bool Bind(SoundSystem& system, SoundData& data) = 0;
    virtual void Release();
    // The mix snapshots, which the system's first pass updates.
    virtual SnapshotInstance* AsSnapshot() { return nullptr; }

    void MarkPlaying(int32_t loop) {
        looping = loop;
        playState = kPlaying;
    }
    void MarkStopped() {
        suspendReasons &= ~0xFFFu;
        startTime = 0.0;
        playState = kStopped;
    }
    void RequestState(int32_t r);
    void ApplyRequest();
    void Suspend(uint32_t reasons);
    void Resume(uint32_t reasons);
    void SetStartDelay(float seconds);
    void ResetFrameGains();
    void ComputeSpeakerGains(SoundSystem& system);
    // Follows the source object (its own place with channel 255, else the
    // skeleton channel's) or the fixed position, and measures the velocity
    // over the frame time (the raw difference when it is 0); the first
    // placement has no velocity. A source that is not a world object is
    // passed over; one being removed is forgotten, its place kept.
    void UpdatePlacement(SoundSystem& system);
    float GetPositionSeconds();
    // A fixed place or fixed axes: the matching source object is let go.
    void SetPosition(const mth::Vector3& at);
    void SetOrientation(const mth::Vector3 rows[3]);
    // The three axes (horizon, sight, banking): the orientation object's
    // while it lives, else the fixed ones.
    void OrientationRows(mth::Vector3 rows[3]) const;

    SoundSystem* owner = nullptr;
    SoundData* data = nullptr;
    int32_t looping = 0;
    int32_t playState = kBound;
    int32_t request = kNoRequest;
    uint32_t suspendReasons = 0;
    int32_t outputGains[5] = {};
    int32_t sendGains[4] = {};
    int32_t volume = 0;
    int32_t outputBase[5] = {-10000, -10000, -10000, -10000, -10000};
    int32_t sendBase[4] = {-10000, -10000, -10000, -10000};
    float pitch = 1.0f;
    float panX = 0.0f, panY = 0.0f;
    mth::Vector3 position{}, prevPosition{}, velocity{}, fixedPosition{};
    mth::Vector3 fixedOrientation[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int32_t frameGain = 0;
    // The frame's low-pass cut-off in Hz (0 none), read with flag 0x100;
    // cut-offs combine by the smallest.
    int32_t frameGainExtra = 0;
    // Whether a container added its mix group's part since the frame reset.
    bool groupGainsAdded = false;
    int32_t outputOffset[5] = {};
    int32_t sendOffset[4] = {};
    float framePitch = 1.0f;
    float panXTarget = 0.0f, panXBlend = 0.0f, panYTarget = 0.0f, panYBlend = 0.0f;
    int32_t speakerGains[7] = {-10000, -10000, -10000, -10000, -10000, -10000, -10000};
    uint32_t sampleRate = 0;
    double startTime = 0.0;
    int16_t priority = 128;
    int16_t pendingPriority = -1;
    int32_t groupId = 0;
    float params[16] = {};
    uint16_t channelCount = 0;
    uint16_t keepAliveFrames = 0;
    int32_t finalGain = 0;
    uint32_t finalFrequency = 0;
    void (*endCallback)(SoundInstance* instance, void* user) = nullptr;
    void* endCallbackData = nullptr;

    // ---- cue markers: which of the playing file's cues the play position
    // passed during the last frame ----
    // A cue passed: its index in the file, its label word and number.
    struct CrossedMarker {
        uint32_t index = 0;
        uint32_t label = 0;
        uint32_t number = 0;
    };
    // Tracking stays on while either requester wants it; the first one
    // starts the scan at the file's beginning.
    virtual void EnableMarkers(int32_t requester, bool on);
    // Once a frame after the gains: the cues from the last position through
    // the current one, both ends included; after a wrap the cues up to the
    // current position, then those from the last one to the file's end.
    virtual void UpdateMarkers();
    // Over the last frame's cues. Both -1: they receive the first cue's
    // label and number, the answer is the count. A label: the count of cues
    // with it, a number of -1 receiving the first one's. Only a number: the
    // count with that number, the label receiving the first one's.
    int32_t QueryMarkers(int32_t& label, int32_t& number) const;
    const SoundFile* markerFormat = nullptr;  // compared, never read
    uint32_t markerLastPosition = 0;
    // Copies, so that a query never reads a file that went since the scan.
    std::vector<CrossedMarker> markerCrossed;

    // ---- per-channel settings of the world side (areas, bank placements) ----
    // The channel's record, appended when missing.
    SoundChannel& GetChannel(uint32_t index);
    // Null when the channel was never set.
    const SoundChannel* FindChannel(uint32_t index) const;
    // A one-channel sound is placed whole.
    void SetChannelPosition(uint32_t channel, const mth::Vector3& at);
    // Clamped to -10000..600; a one-channel sound takes it on its volume offset.
    void AddChannelGain(uint32_t channel, int32_t gain);
    std::vector<SoundChannel> channels;
    // Where a microphone hears the instance from, against its own (or a
    // channel's own, channel -1 the whole instance) position: zero unless a
    // modifier installed its function, which takes `sourceOffsetData`.
    using SourceOffsetFunction = mth::Vector3 (*)(const void* data, const SoundInstance& instance,
                                                  const mth::Vector3& micro, int32_t channel);
    void SetSourceOffsetFunction(SourceOffsetFunction f, const void* fData) {
        sourceOffset = f;
        sourceOffsetData = fData;
    }
    mth::Vector3 GetSourceOffset(const mth::Vector3& micro, int32_t channel) const {
        return sourceOffset ? sourceOffset(sourceOffsetData, *this, micro, channel) : mth::Vector3{};
    }
    SourceOffsetFunction sourceOffset = nullptr;
    const void* sourceOffsetData = nullptr;
    // A channel's level this frame and its seven speaker gains: its own
    // gain and pan where it has them, else the instance's.
    int32_t ChannelLevel(const SoundChannel& c) const;
    // The record of a channel the world side gave its own gain or pan,
    // which the outputs mix alone; null otherwise and for one channel.
    const SoundChannel* OwnMixChannel(uint32_t index) const;
    void ChannelSpeakerGains(const SoundChannel& c, uint32_t speakerMode, int32_t out[7]) const;
    // What source channel `index` plays at: its level, its seven speaker
    // gains against that level, its five feeds (the low-frequency output
    // first) and its four sends (mB). Feeds 1-4 raise the speaker the
    // system reroutes each to (0..6) where they are louder than the pan
    // law: the instance's feeds, or a channel's own with kOwnSpeakers.
    // Without `reroute` the speakers are the pan law's alone.
    struct ChannelMix {
        int32_t level = 0;
        int32_t speakers[7] = {};
        int32_t lowFrequency = -10000;
        int32_t feeds[5] = {-10000, -10000, -10000, -10000, -10000};
        int32_t sends[4] = {-10000, -10000, -10000, -10000};
    };
    ChannelMix MixOf(uint32_t index, const SoundSystem& system, bool reroute = true) const;
    static void RerouteFeeds(ChannelMix& mix, const SoundSystem& system);
    // Send k at a level: its base and offset, plus the level unless the
    // send is absolute.
    int32_t SendGain(uint32_t k, int32_t level) const;

    // The two playback segment lists the streamed kinds read on their
    // audio thread: every change is made between LockSegments and
    // UnlockSegments, which those kinds make a real lock.
    virtual void LockSegments() {}
    virtual void UnlockSegments() {}
    virtual int32_t RestartSegments(int32_t) { return 1; }
    // After the lists were replaced mid-play: what is queued plays on and
    // the new list follows it.
    virtual void ResyncWritePosition() {}
    int32_t SetSegmentList(uint32_t index, uint32_t count, const SegmentEntry* entries);
    void ClearSegmentList(uint32_t index);
    // Appending keeps the consumed entries of the current list and the one
    // being played; otherwise list 0 is replaced and becomes current.
    void AppendSegments(uint32_t count, const SegmentEntry* entries, bool append);
    // The reading side back at the start of list 0 (the caller holds the lock).
    void ResetSegmentCursor() { segmentCurrent = segmentConsumed = segmentSpare = 0; }
    std::vector<SegmentEntry> segmentList[2];
    uint32_t segmentCurrent = 0;
    bool segmentsStarted = false;
    bool segmentsDirty = true;
    // The reading side's cursor: entries consumed in the current list and
    // the position within the current entry.
    uint32_t segmentConsumed = 0;
    uint32_t segmentSpare = 0;
};

// Still alive for its owner: suspended, a delayed start or a start
// request pending, or playing.
bool SND_InstanceAlive(const SoundInstance& instance);

// The voice-owning instance kinds (wave instances and descriptor entries).
class VoiceInstance : public SoundInstance {
public:
    // 1: stop and give up the real voice, let the position run on the
    // clock; 0: take a voice again (restarting it when playing).
    virtual void SetEmulated(int32_t on) { emulated = on; }
    int32_t emulated = 0;
    uint16_t streamParam = 0;
    uint8_t streamMode = 0;
};

}  // namespace snd
