#pragma once

// The instance of a sound descriptor (kind 3): plays the descriptor's file
// entries as child instances, one at a time (sequential, weighted random,
// single file) or one per entry (chance polyphony), adds the level and
// sends of the descriptor's mix group and hands its gains to the children
// every frame. The loop-region modes (5 sequence, 6 random) play their
// intro, loop region and outro one child at a time. The streamed sequences
// (2 in order, 3 by weight) feed one streamed child segment lists of the
// entries; the random cross-fade (9) hands one entry over to the next along
// its curve; the beat sequence (8) has one streaming child that asks it,
// beat by beat, which file of its beat table comes next.
//
// The playing limitation counts the descriptor's plays against its
// maximum and refuses, fades out or emulates by its rule; a quiet instance
// is emulated after the emulation time. Rules 5 and 7 let the system's
// category runtime count the plays: by the descriptor's category, or by a
// node of the descriptor's own key.

#include <atomic>
#include <cstdint>
#include <vector>

#include "sound/data/ModifierRuntime.h"
#include "sound/system/Instance.h"

namespace snd {

class CategoryRuntime;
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
    // A request on every child (3: play on while this one stops), and
    // their requests applied.
    void RequestChildren(int32_t request);
    void ApplyChildRequests();
    float EntryDelay(uint32_t index) const;
    // withStreamClient: the output's child that streams whole files (the
    // beat sequence's).
    SoundInstance* StartEntry(uint32_t index, bool withStream, bool withStreamClient = false);
    void CopyParamsToChild(SoundInstance& c);
    void StartChildren();
    // Each child takes the frame's gains (start: and its pending request).
    void PassGainsToChildren(bool start);
    void Attach(void* sourceObject, void* orientObject, int32_t attachChannel) override;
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
    // Rules 5 and 7: the category decides, or a node of the own key counts.
    bool LimitByCategory();
    bool LimitByKey();
    // The node the rule counts in: the category (5) or the own key (7).
    uint32_t CategoryKey() const;
    bool CategoryHasRoom();
    void NotifyCategory(uint32_t kind);

    // The loop-region play modes (5 sequence, 6 random).
    void SetEntryWeight(uint32_t index, float value);
    void RefillWeights();
    int32_t Pick(uint32_t start, uint32_t end) const;
    void SequenceStart();
    void SequenceNext();
    void SequenceStop();
    void SequenceStopContinue();
    void RandomLoopStart();
    // Mode 6's picks (the section and counter moved, the pick forgotten
    // under the no-repeat flags), shared with the cross-fade mode.
    int32_t RandomLoopFirstPick();
    int32_t RandomLoopNextPick(int32_t previous);
    int32_t RandomLoopStopPick();
    void RandomLoopNext();
    void RandomLoopStopContinue();
    void RandomLoopStopCut();
    // The section's entries played in full: the loop region once per pass.
    float LoopRegionDuration(int32_t passes) const;
    // An entry's file length in seconds, a blank entry's blank duration.
    float EntryLength(uint32_t index) const;

    // The runtimes of the descriptor's modifiers.
    ModifierSet modifiers;
    void NotifyModifiers(uint32_t event);
    // ---- the streamed sequences (modes 2 and 3) ----
    // One queued entry: where it starts in the child's raw play position.
    struct QueuedEntry {
        uint32_t start, length;
        int32_t index;
    };
    // Appends entry `index` (a gap first for a delay) to the list; without a
    // stream file the end record.
    void QueueEntry(std::vector<SegmentEntry>& list, int32_t index, const SoundFile* streamFile);
    // Drops the queued entries the child has passed; the section, the last
    // queued index and its place come from the one it plays.
    void AdvanceSequence();
    void ClearSequence();
    const SoundFile* FirstEntryFile() const;
    void StreamStart();
    void StreamRefill();
    void StreamStopContinue();
    void StreamStopCut();
    std::vector<QueuedEntry> queue;  // oldest first
    uint32_t queueLength = 0;
    int32_t entryIndex = -1;
    uint32_t entryStart = 0, entryLength = 0;
    std::vector<float> remaining;

    // ---- the random cross-fade (mode 9): children[0] plays, children[1]
    // comes in one cross-fade time before its end ----
    bool CrossFadeStart();
    // startedThisTick: the current entry's delayed start came due this tick.
    void CrossFadeUpdate(bool startedThisTick);
    void CrossFadeStop(bool cut);
    // The current entry's length in seconds at the instance's pitch; the
    // elapsed time restarts.
    float CrossFadeEntryLength();
    // The curve's raise of slot k's level (hundredths of a decibel) while a
    // hand-over runs.
    int32_t CrossFadeGain(uint32_t slot);
    void CrossFadeTick();
    int32_t crossNext = -1;
    bool crossDone = false;
    float crossTimer = 0.0f;
    float crossElapsed = 0.0f;

    // ---- the beat sequence (mode 8) ----
    bool BeatSequenceStart();
    void BeatSequenceStopCut();
    void BeatSequenceStopContinue();
    // The file of the next beat position (the first one: not moved on),
    // null when the sequence ends; `last` set for the last beat. The
    // child's stream thread asks.
    SoundData* NextBeatEntry(bool first, bool& last);
    // The beat position; modeCounter counts the beat loops done.
    std::atomic<int64_t> beatPosition{0};
    std::atomic<bool> beatStopping{false};
    // The DirectSound output has no streaming child: the first entry's
    // voice plays the beats from its segment list, seconds of them queued
    // behind the one it reads (a frame may take longer than a beat); the
    // frames append the ones after.
    bool BeatListsStart();
    void BeatListsRefill();
    bool beatLists = false;
    bool beatListEnded = false;  // the end record is queued
    uint32_t beatsQueued = 0;
    // The sequence's state after each entry of the list was queued, so a
    // stop can take back what was queued beyond the next beat.
    struct BeatQueued {
        int64_t position;
        int32_t loops;
        bool ended;
        double seconds;  // the entry's length
    };
    std::vector<BeatQueued> beatStates;

    SoundInstance* child = nullptr;
    std::vector<SoundInstance*> children;
    int32_t currentEntry = -1;
    std::vector<float> weights;
    int32_t fadeStep = 0;
    double admitTime = 0.0;  // 0: the play holds no unit of the counter
    uint32_t limitFlags = 0;
    double emulationDeadline = 0.0;
    void* limitOwner = nullptr;
    // Loop passes (mode 5) or entries played (mode 6).
    int32_t modeCounter = 0;
    // The section: 0 no loop region, 1 intro, 2 loop region, 3 outro.
    uint16_t entryRegion = 0;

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
    // Ends the counted play: the counter's unit back, the category told.
    void GiveBackPlay();
    CategoryRuntime* Categories() const;
    // Starts entry i as the child (or ends the play for -1).
    void StartPick(int32_t index);
    // A loop-region pick; an empty pick refills the weights (without the
    // previous entry under the no-repeat flags) and tries again.
    int32_t LoopPick(int32_t previous);
    // Mode 3's pick from entries [from, to) into the list; false when none
    // is left.
    bool QueueRandomPick(std::vector<SegmentEntry>& list, const SoundFile* format, int32_t& previous, int32_t from,
                         int32_t to);
    // Mode 3's passes over the loop region into the list until it holds
    // `atLeast` records (one pass when 0).
    void QueueRandomPasses(std::vector<SegmentEntry>& list, size_t atLeast, const SoundFile* format, int32_t& previous);
    // Mode 2's rest of the sections after `last`, by the stop flags.
    void QueueStopSections(std::vector<SegmentEntry>& list, const SoundFile* format);
    void ForgetPick(int32_t pick);
    // The stream format a stop goes on with; null (the child stopped when
    // it has no format) when nothing goes on.
    const SoundFile* StreamStopFormat();
    void AdvanceLoopMode();
    bool EmulationEnabled() const;
    // What the group's sends added to sendOffset this frame.
    int32_t groupSends_[4] = {};
    mutable const SoundData* descriptorOf_ = nullptr;
    mutable SoundDescriptor* descriptor_ = nullptr;
};

}  // namespace snd
