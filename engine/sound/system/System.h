#pragma once

// The sound system of an output kind: the registry of loaded sound data,
// the instance list, the master level and the two frame steps. The base
// kind (any selector but 0 and 1) is silent: its open runs the start
// sequence but never marks the output open, so nothing plays and no data
// file is accepted. The XAudio2 kind (selector 1) derives from it.

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <map>
#include <memory>
#include <unordered_set>

#include "sound/system/BankTable.h"
#include "sound/system/Categories.h"
#include "sound/system/Clustering.h"
#include "sound/system/Containers.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Instance.h"
#include "sound/system/OutputBus.h"
#include "sound/system/PrefetchCache.h"
#include "sound/system/Settings.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundSystem.h"

namespace snd {

// Start-up flags from the command line.
constexpr uint32_t kFlagXAudio2 = 1;
constexpr uint32_t kFlagEax = 2;
constexpr uint32_t kFlagNoInit = 4;
constexpr uint32_t kFlagNoData = 8;
constexpr uint32_t kFlagMute = 16;

constexpr uint32_t kMainListSize = 512;

class SoundSystem : public SND_System {
public:
    SoundSystem();
    ~SoundSystem() override;

    // ---- the engine's entry points ----
    bool HasOutput() const override { return true; }
    // 18: the object goes away; 19 to 22: its activation changes (the
    // group pauses and resumes of kinds A and B).
    void OnObjectEvent(uint32_t event, void* object) override {
        if (event >= SND_EventObjectDestroyed && event <= SND_EventObjectDestroyed + 4) Command(event, object);
    }
    void PauseAll(uint32_t code) override;
    // A world object goes away: no instance keeps it as its source.
    void ObjectRemoved(void* object);
    // The world objects instances are attached to or placed by, counted.
    void AddSourceRef(const void* object);
    void DropSourceRef(const void* object);
    int32_t SourceRefCount(const void* object) const;
    // Every instance but the children attached to the source: kind A
    // suspends (reason 512) or stops by data flags 0x400 and 0x200, kind B
    // (reason 1024) by 0x1000 and 0x800; nothing for a source no instance
    // counts.
    void GroupPause(void* source, bool kindB);
    void GroupResume(void* source, bool kindB);
    bool IsRegistered(const void* pointer) const override;
    SND_Instance* CreateInstance(const SND_SoundData* data, const SND_InstanceParams& params) override;
    void Stop(SND_Instance* instance, uint32_t how) override;
    void ReleaseInstance(SND_Instance* instance) override;
    SND_Instance* FromHandle(SND_Handle handle) const override;
    // Entry n of a bank component, through the component's own calls (the
    // mode is its play flags).
    SND_Handle PlayFromBank(const void* bank, uint32_t entry, void* source, uint32_t mode) override;
    void StopFromBank(const void* bank, uint32_t entry, void* source, uint32_t mode) override;
    uint32_t InstanceCount() const override { return mainCount_; }
    int32_t Open(void* window) override { return OpenDevice(window); }
    void Close() override { CloseDevice(); }
    void BeginFrame(uint32_t frameMask) override;
    int32_t Update(uint32_t frameMask) override;
    void Reset() override;
    void SetMasterLevelIfOpen(int32_t level) override {
        if (isOpen) ApplyMasterLevel(level);
    }
    void FinalizeLoadedData() override;
    // Drops one loader reference of a bank's entry table; the last frees it
    // with its entries' references.
    void ReleaseBankTable(BankTable* table);
    SND_SoundData* OnSoundDataLoaded(uint32_t key, uint32_t kind) override;
    void DestroySoundData(SND_SoundData* data) override;

    // ---- the Part's operations ----
    virtual int32_t OpenDevice(void* window);
    virtual void CloseDevice();
    virtual void ApplyMasterLevel(int32_t level);
    virtual void SetSpeakerMode(uint32_t mode) { speakerMode = mode; }
    virtual SoundData* AllocateSoundData(uint32_t kind);
    virtual SoundInstance* AllocateInstance(SoundData& data, bool withStreamClient);
    // A bus of this output; the base applies nothing (the silent output's).
    virtual std::unique_ptr<OutputBus> AllocateOutputBus();
    // Play flags: 0x1 loop, 0x2 keep after the end, 0x8 random start offset,
    // 0x20 do not start now, 0x40 do not take the current suspension
    // reasons, 0x40000000 passed to the instance. withStreamClient: the
    // output's instance that streams whole files a buffer each.
    SoundInstance* CreatePlayingInstance(SoundData& data, uint32_t flags,
                                         void (*endCallback)(SoundInstance*, void*) = nullptr,
                                         void* endCallbackData = nullptr, bool withStreamClient = false);
    // Whether the instance is still in the list (released or not).
    bool InList(const SoundInstance* instance) const;
    void StopInstance(SoundInstance* instance, bool immediate);
    void RegisterSoundData(SoundData* data);
    void UnregisterSoundData(SoundData* data);
    SoundData* FindSoundData(uint32_t key) const;
    void PushDeferredRelease(SoundInstance* instance);
    void FlushDeferredReleases(bool all);
    void ReleaseAllInstances();
    // The numbered sound commands (pause levels, pause reasons); only while open.
    void Command(uint32_t code, void* argument);
    void PauseReasons(uint32_t reasons, uint32_t filter);
    void ResumeReasons(uint32_t reasons, uint32_t filter);
    void EndAllPauses();
    // Copies the settings into the running system (only while open); an
    // unchanged value reloads nothing.
    void ApplyProjectSettings(const SoundSettings& settings);
    virtual void SetReroute(uint32_t index, int32_t target) { (void)index; (void)target; }
    // A changed stream limit reaches the output's stream lists.
    virtual void ApplyMaxStreams() { maxStreamsChanged = false; }
    // Reloads the mixer's scene mix and micro configuration.
    void RebuildOutputBuses();
    // The final output of a group: its top group, or the microphone mask
    // (bit 31 set) its chain ends at; a negative value unchanged.
    int32_t MapMicro(int32_t group) const { return mixer ? mixer->MapMicro(group) : group; }
    GroupMixer* GetMixer() const { return mixer.get(); }
    // Data files asked for again by applied settings (their keys changed).
    uint32_t SettingsReloads() const { return settingsReloads_; }
    int32_t PauseLevelGain(uint32_t level) const { return level < 3 ? pauseLevelGain_[level] : 0; }
    int32_t GetMasterLevel() const { return masterLevel; }
    uint32_t GetOutputKind() const { return selector; }
    uint32_t GetSpeakerMode() const { return speakerMode; }
    uint32_t MainCount() const { return mainCount_; }
    SoundInstance* MainAt(uint32_t i) const { return i < mainCount_ ? main_[i] : nullptr; }
    // Asks every listed instance made from the key and bound to the source
    // (null: bound to none) to stop; one already released is left to its
    // release.
    void RequestStopOf(uint32_t key, const void* source);
    // Stops at once every listed instance that passes, the count read again
    // after each.
    template <typename Test>
    void StopEach(Test test) {
        for (uint32_t k = 0; k < mainCount_; ++k)
            if (SoundInstance* i = main_[k]; i && test(*i)) i->Stop();
    }
    // The script's stop under a priority: every instance but children whose
    // priority is below the limit.
    void StopUnderPriority(int32_t limit) {
        StopEach([limit](const SoundInstance& i) { return !(i.flags & (kContainerChild | kChild)) && i.priority < limit; });
    }
    // A listed instance was bound to another source.
    void SourceChanged(const SoundInstance* instance);

    int32_t isOpen = 0;
    // The sound areas' occlusion, one pair of slots for the process (filled
    // at the kernel's set-up, before the output is made): the cut-off an
    // instance's region gives it (0 none), and the settings requests
    // (0/1 set/get the frequency, 2/3 the period).
    inline static uint32_t (*occlusionFrequency)(SoundInstance* instance) = nullptr;
    inline static int32_t (*occlusionSettings)(int32_t request, int32_t* value) = nullptr;
    uint32_t selector = 2;
    uint32_t pausedReasons = 0;
    int32_t masterLevel = 0;
    float frameTime = 0.0f;
    // The modifiers' global parameters (0 from the output's opening) and
    // the count of updates, by which they run once a frame.
    float globalParams[32] = {};
    uint32_t frameSerial = 0;
    float tickTime = 1.0f / 60.0f;
    uint32_t stateFlags = 0;
    uint32_t speakerMode = 0;
    float filterResonanceFactor = 1.0f;
    SoundData* defaultSilence = nullptr;
    void* exemptObject = nullptr;
    int32_t autoPauseGroupWhenLoading = -1;
    float rolloff = 1.0f, doppler = 1.0f, surround = 1.0f;
    int32_t projectOptions = 0;
    float micAccMax = 10.0f;
    float emulationTime = 1.0f;
    int32_t emulationThreshold = -9000;
    int32_t urgentFadeOutFrames = 4;
    int32_t maxStreams = 8;
    bool maxStreamsChanged = false;
    int32_t memoryTotal = 0xa00000;
    int32_t prefetchBudget = 0x400000;
    // The speaker (0..6) each of feeds 1-4 also plays on; -1 none, as the
    // settings' default.
    int32_t reroute[5] = {0, -1, -1, -1, -1};
    // Read by the output's audio thread; filled while the output is open.
    AsyncPrefetchCache prefetch{*this, 0x400000, 0x6000};
    // Made when the output opens, deleted at its close.
    std::unique_ptr<GroupMixer> mixer;
    std::unique_ptr<CategoryRuntime> categories;
    std::unique_ptr<SwitchTable> switchTable;
    // With project option 0x80: the clustering settings and the clustered
    // sounds playing.
    std::unique_ptr<Clustering> clustering;
    // Output buses 0 to 3, made by AllocateOutputBus when the scene mix or
    // the micro configuration is loaded.
    std::array<std::unique_ptr<OutputBus>, 4> outputBuses;
    // Bus 5, while the scene mix has a microphone-output group with a
    // kind-3 insert.
    std::unique_ptr<OutputBus> auxBus;
    // The switch-variable set the table follows (loaded by its key).
    SND_SoundData* switchVariablesData = nullptr;
    // The keys of the data the settings name (scene mix, micro
    // configuration, switch variables, categories, six fade curves).
    uint32_t sceneMixKey = 0, microConfigKey = 0, switchVariablesKey = 0, categoryKey = 0;
    uint32_t fadeCurveKeys[6] = {};

protected:
    // The base part of the open and the close.
    int32_t StartBase();
    void ShutdownBase();

private:
    void StartFadeOut(uint32_t level);
    void StartFadeIn(uint32_t level);
    void AdvanceFades();
    void CategoryPass();
    void LoadSwitchVariables();
    void AddToList(SoundInstance* instance);
    void RemoveInstance(SoundInstance* instance);

    SoundInstance* main_[kMainListSize] = {};
    // Beside the list, row for row: each instance's data key (fixed from its
    // making) and source, so a stop by both reads no instance it spares.
    uint32_t mainKeys_[kMainListSize] = {};
    const void* mainSources_[kMainListSize] = {};
    std::unordered_map<const void*, int32_t> sourceRefs_;
    void TickOutputBuses(bool begin);
    void ForEachOutputBus(const std::function<void(OutputBus&)>& f);
    uint32_t mainCount_ = 0;
    // The listed instances by address, for the many membership tests of a
    // tick (a pointer there may name an instance already deleted).
    std::unordered_set<const SoundInstance*> listed_;
    std::map<uint32_t, SoundData*> registry_;
    struct Deferred {
        SoundInstance* instance;
        Deferred* next;
    };
    Deferred* deferred_ = nullptr;
    bool deferredDisabled_ = false;
    double lastCounter_ = -1.0;
    // Pause levels 0..2; without fade curves a fade-out pauses at the next
    // update and a fade-in resumes at once.
    uint32_t settingsReloads_ = 0;
    float fadePosition_[3] = {};
    int32_t pauseLevelGain_[3] = {};
};

// The process's sound system, made on first use for the current selector.
SoundSystem* SND_GetSoundSystem();
// The process's sound system when one was made, else null: for releases
// that must not make one (a shut-down after the system went).
SoundSystem* SND_FindSoundSystem();
// Makes the kind of the selector (0 DirectSound, 1 XAudio2, other silent)
// and installs it; a system made before is replaced (and deleted).
SoundSystem* SND_CreateSoundSystem(int32_t selector);
// Deletes the process's system (after its close); the next use makes one.
void SND_DestroySoundSystem();
int32_t SND_GetOutputSelector();

void SND_SetStartupFlags(uint32_t bits);
uint32_t SND_GetStartupFlags(uint32_t mask);
// The flags of one command-line argument (by prefix).
uint32_t SND_StartupFlagsOfArgument(const char* argument);

}  // namespace snd
