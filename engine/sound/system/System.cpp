/*
 * Runs the sound system: the list of playing instances, the loaded data by key, the pauses and the
 * tick of each frame. CreatePlayingInstance binds an instance and lists it in main_, with its key
 * and source in two parallel arrays whose rows must stay aligned. Update moves the listed
 * instances on between the stages of the mixer and the output buses, and RemoveInstance finally
 * deletes them. Pauses are bits in pausedReasons, set by Command and the fades and handed to new
 * instances as well. One global system exists at a time, and the functions at the top replace,
 * find or destroy it.
 */
#include "sound/system/System.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <memory>

#include "bigfile/Loader.h"
#include "core/Sys.h"
#include "kernel/Frame.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/data/SoundLinks.h"
#include "sound/data/SoundLists.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/Handles.h"
#include "sound/system/MixInstances.h"
#include "sound/system/Levels.h"
#include "sound/system/MarkerTracker.h"
#include "sound/system/StreamPlayer.h"
#include "sound/system/SoundFile.h"
#include "sound/system/DirectSoundOutput.h"
#include "sound/system/XAudio2Output.h"

namespace snd {

namespace {
int32_t g_selector = 1;
uint32_t g_startupFlags = 0;
std::unique_ptr<SoundSystem> g_soundSystem;

bool Alive(const SoundInstance* i) { return SND_InstanceAlive(*i); }
}  // namespace

// Selector 1 makes the XAudio2 system, 0 the DirectSound one, and another value the silent base.
// The running system is closed and deleted before the new one is built, so pointers to it die
// here.
SoundSystem* SND_CreateSoundSystem(int32_t selector) {
    g_selector = selector;
    SND_DestroySoundSystem();
    SoundSystem* s = selector == 1   ? static_cast<SoundSystem*>(new SoundSystemXAudio2)
                     : selector == 0 ? static_cast<SoundSystem*>(new SoundSystemDS)
                                     : new SoundSystem;
    s->selector = uint32_t(selector);
    g_soundSystem.reset(s);
    SND_SetSystem(s);
    return s;
}

SoundSystem* SND_GetSoundSystem() {
    if (!g_soundSystem) SND_CreateSoundSystem(g_selector);
    return g_soundSystem.get();
}

SoundSystem* SND_FindSoundSystem() { return g_soundSystem.get(); }

void SND_DestroySoundSystem() {
    if (!g_soundSystem) return;
    if (g_soundSystem->isOpen) g_soundSystem->CloseDevice();
    SND_SetSystem(nullptr);
    g_soundSystem.reset();
}

int32_t SND_GetOutputSelector() { return g_selector; }

void SND_SetStartupFlags(uint32_t bits) { g_startupFlags |= bits; }
uint32_t SND_GetStartupFlags(uint32_t mask) { return g_startupFlags & mask; }

// Skips leading dashes and slashes and compares only the start, with case, so -nosound gives
// kFlagNoData and so does nosoundx.
uint32_t SND_StartupFlagsOfArgument(const char* a) {
    if (!a) return 0;
    while (*a == '-' || *a == '/') ++a;
    auto starts = [a](const char* p) { return std::strncmp(a, p, std::strlen(p)) == 0; };
    if (starts("eax")) return kFlagEax;
    if (starts("xaudio2")) return kFlagXAudio2;
    if (starts("soundnoinit")) return kFlagNoInit;
    if (starts("soundnodata") || starts("nosound")) return kFlagNoData;
    if (starts("soundmute")) return kFlagMute;
    return 0;
}

SoundSystem::SoundSystem() = default;

// After an open system ShutdownBase runs twice, the first time through CloseDevice, so each of its
// steps has to bear a repeat on members already emptied.
SoundSystem::~SoundSystem() {
    if (isOpen) CloseDevice();
    // The silent kind never opens, but its start made the default silence.
    ShutdownBase();
}

int32_t SoundSystem::StartBase() {
    SND_ResetHandleTable();
    registry_.clear();
    delete defaultSilence;
    defaultSilence = AllocateSoundData(4);
    if (SND_GetStartupFlags(kFlagMute)) ApplyMasterLevel(-10000);
    // Negative means that no tick has run, and Update then takes 1/60 of a second instead of
    // measuring from nothing.
    lastCounter_ = -1.0;
    mixer = std::make_unique<GroupMixer>();
    categories = std::make_unique<CategoryRuntime>();
    switchTable = std::make_unique<SwitchTable>();
    SND_CreateMarkerTracker();
    prefetch.SetBudget(uint32_t(std::max(prefetchBudget, 0)));
    return prefetch.Init();
}

// Instances go before the mixer, the categories and the buses, which their release may still use;
// the sound data held here is let go after them.
void SoundSystem::ShutdownBase() {
    prefetch.Shutdown();
    ReleaseAllInstances();
    if (clustering) clustering->Free();
    clustering.reset();
    for (auto& b : outputBuses) b.reset();
    auxBus.reset();
    if (mixer) mixer->Release(*this);
    mixer.reset();
    categories.reset();
    switchTable.reset();
    SND_DestroyMarkerTracker();
    if (switchVariablesData) SND_ReleaseSoundData(switchVariablesData);
    switchVariablesData = nullptr;
    delete defaultSilence;
    defaultSilence = nullptr;
}

// isOpen stays unset in the silent kind, so Update, Command and the creation of instances return
// at once.
int32_t SoundSystem::OpenDevice(void*) { return StartBase(); }

void SoundSystem::CloseDevice() {
    isOpen = 0;
    ShutdownBase();
}

void SoundSystem::ApplyMasterLevel(int32_t level) { masterLevel = SND_ClampLevel(level); }

const SwitchSet* SND_SystemSwitchSet() {
    const SoundSystem* s = SND_FindSoundSystem();
    return s && s->switchTable ? s->switchTable->Set() : nullptr;
}

SoundData* SoundSystem::AllocateSoundData(uint32_t kind) {
    switch (kind) {
        case 1:
        case 2:
        case 10:
            return new WaveData(0);  // the silent kind's placeholder
        case 4:
            return new SilenceData;
        default:
            return SND_CreateSoundDataOfKind(kind);  // descriptors, group and micro sets, ...
    }
}

// A kind without an instance here, such as the wave kinds 1 and 2, gives null, and
// CreatePlayingInstance then creates nothing.
SoundInstance* SoundSystem::AllocateInstance(SoundData& d, bool) {
    switch (d.kind) {
        case 3: return new DescriptorInstance;
        case 4: return new SilenceInstance;
        case 5: return new GroupInstance;
        case 6: return new MicroSetInstance;
        case 7: return new ContainerInstance;
        case 11: return new ClusterInstance;
        default: return nullptr;
    }
}

// Makes, loads and registers the data of one key. Kinds 0, 4 and those above 11 are refused; when
// loading fails the new object is deleted and the answer is null.
SND_SoundData* SoundSystem::OnSoundDataLoaded(uint32_t key, uint32_t kind) {
    if (!isOpen) return nullptr;
    if (kind == 4 || kind == 0 || kind > 11) return nullptr;
    SoundData* d = AllocateSoundData(kind);
    if (!d) {
        std::fprintf(stderr, "[Sound] %08X: sound data of kind %u is not read by this build\n", key, kind);
        return nullptr;
    }
    stateFlags |= 0x200000;
    const bool ok = d->Load(key);
    stateFlags &= ~0x200000u;
    if (!ok) {
        delete d;
        return nullptr;
    }
    d->key = key;
    RegisterSoundData(d);
    return d;
}

void SoundSystem::RegisterSoundData(SoundData* d) { registry_[d->key] = d; }

void SoundSystem::UnregisterSoundData(SoundData* d) {
    auto it = registry_.find(d->key);
    // Data loaded later under the same key takes over the entry, and the end of the older object
    // must not remove it.
    if (it != registry_.end() && it->second == d) registry_.erase(it);
}

SoundData* SoundSystem::FindSoundData(uint32_t key) const {
    auto it = registry_.find(key);
    return it == registry_.end() ? nullptr : it->second;
}

// Runs in each Update of an open system, and data stays on the round until its kDataFinalized flag
// is set.
void SoundSystem::FinalizeLoadedData() {
    if (!isOpen) return;
    for (auto& [key, d] : registry_)
        if (!(d->dataFlags & kDataFinalized)) d->Finalize();
}

// The data goes only after its instances: deferred ones are removed, listed ones released, the
// deferred list is flushed again, and then the data is unloaded.
void SoundSystem::DestroySoundData(SND_SoundData* raw) {
    auto* d = dynamic_cast<SoundData*>(raw);
    if (!d) {
        delete raw;
        return;
    }
    UnregisterSoundData(d);
    prefetch.Release(d);
    FlushDeferredReleases(true);
    for (uint32_t i = 0; i < mainCount_;) {
        SoundInstance* inst = main_[i];
        // An instance that stays listed after its release carries the release request, so the next
        // look steps past it instead of looping.
        if (inst->data == d && inst->request != kReleaseRequest) {
            inst->Release();
            continue;  // the release may have removed it
        }
        ++i;
    }
    FlushDeferredReleases(true);
    d->Unload();
    delete d;
}

// Key and source are copied into rows beside the pointer, so that RequestStopOf can scan them
// without reading the instances. They hold what the instance has at this moment, so dataKey has to
// be set and Bind done before.
void SoundSystem::AddToList(SoundInstance* inst) {
    if (mainCount_ >= kMainListSize) return;
    mainKeys_[mainCount_] = inst->dataKey;
    mainSources_[mainCount_] = inst->source;
    main_[mainCount_++] = inst;
    listed_.insert(inst);
}

// Must follow each change of a listed instance's source, or RequestStopOf would go by the old one.
void SoundSystem::SourceChanged(const SoundInstance* inst) {
    // The newest instances are the ones bound most often (right after their making).
    for (uint32_t i = mainCount_; i-- > 0;)
        if (main_[i] == inst) {
            mainSources_[i] = inst->source;
            return;
        }
}

void SoundSystem::RequestStopOf(uint32_t key, const void* source) {
    // Sixteen keys at a time, then the source of the few that match; a stop
    // request never changes the list, so a block's matches stay put.
    constexpr uint32_t kBlock = 16;
    static_assert(kMainListSize % kBlock == 0);
    const __m128i wanted = _mm_set1_epi32(int32_t(key));
    for (uint32_t base = 0; base < mainCount_; base += kBlock) {
        // The block may reach past mainCount_ but not past the array, whose size is a multiple of
        // 16.
        const auto* rows = reinterpret_cast<const __m128i*>(mainKeys_ + base);
        const __m128i lo = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(rows), wanted),
                                           _mm_cmpeq_epi32(_mm_loadu_si128(rows + 1), wanted));
        const __m128i hi = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_loadu_si128(rows + 2), wanted),
                                           _mm_cmpeq_epi32(_mm_loadu_si128(rows + 3), wanted));
        // Packing narrows each 32-bit result to one byte in row order, so the mask has one bit a
        // row: a match in row 5 sets bit 5.
        uint32_t hits = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
        // Rows past the count are stale.
        if (mainCount_ - base < kBlock) hits &= (1u << (mainCount_ - base)) - 1;
        for (; hits; hits &= hits - 1) {
            const uint32_t i = base + uint32_t(std::countr_zero(hits));
            if (mainSources_[i] != source) continue;
            SoundInstance* inst = main_[i];
            if (inst->data && inst->request != kReleaseRequest) inst->RequestState(kStopRequest);
        }
    }
}

// Takes the instance out of all three arrays, closing the gap so that their rows stay aligned, and
// deletes it. One that is not listed is deleted all the same.
void SoundSystem::RemoveInstance(SoundInstance* inst) {
    for (uint32_t i = 0; i < mainCount_; ++i) {
        if (main_[i] != inst) continue;
        std::move(main_ + i + 1, main_ + mainCount_, main_ + i);
        std::move(mainKeys_ + i + 1, mainKeys_ + mainCount_, mainKeys_ + i);
        std::move(mainSources_ + i + 1, mainSources_ + mainCount_, mainSources_ + i);
        --mainCount_;
        listed_.erase(inst);
        break;
    }
    inst->playState = kDead;
    delete inst;
}

// In creationFlags 0x1 loops, 0x2 keeps the instance after it has finished, 0x20 leaves the start
// request for a later Update and 0x40 ignores the pauses in force. Null when the system is closed,
// the list is full, the kind has no instance or Bind fails.
SoundInstance* SoundSystem::CreatePlayingInstance(SoundData& d, uint32_t creationFlags,
                                                  void (*endCallback)(SoundInstance*, void*), void* endCallbackData,
                                                  bool withStreamClient) {
    if (!isOpen || mainCount_ >= kMainListSize) return nullptr;
    SoundInstance* inst = AllocateInstance(d, withStreamClient);
    if (!inst) return nullptr;
    inst->owner = this;
    inst->data = &d;
    inst->dataKey = d.key;
    inst->flags |= creationFlags & 0x40000000u;
    // Bound before it is listed, so a failure needs only the delete and leaves no row or handle
    // behind.
    if (!inst->Bind(*this, d)) {
        delete inst;
        return nullptr;
    }
    AddToList(inst);
    inst->handle = SND_CreateInstanceHandle(inst);
    if (creationFlags & 0x1) inst->looping = 1;
    if (creationFlags & 0x2) inst->flags &= ~kReleaseWhenFinished;
    if (creationFlags & 0x8) inst->flags |= 0x1000000;
    inst->endCallback = endCallback;
    inst->endCallbackData = endCallbackData;
    // A sound started during a pause takes over the pause's reasons and waits until ResumeReasons
    // lifts them.
    if (!(creationFlags & 0x40)) inst->Suspend(pausedReasons);
    inst->RequestState(kStartRequest);
    if (!(creationFlags & 0x20)) inst->ApplyRequest();
    return inst;
}

// Looks only at the address, so it can be asked about a pointer whose instance may be gone.
bool SoundSystem::InList(const SoundInstance* inst) const { return listed_.count(inst) != 0; }

// The caller gives the instance up: it is released once finished, and its callback is dropped so
// that nobody is called for it later.
void SoundSystem::StopInstance(SoundInstance* inst, bool immediate) {
    inst->flags |= kReleaseWhenFinished;
    inst->endCallback = nullptr;
    inst->endCallbackData = nullptr;
    if (immediate)
        inst->RequestState(kStopRequest);
    else
        inst->Stop();
}

bool SoundSystem::IsRegistered(const void* p) const {
    if (!p) return false;
    for (uint32_t i = 0; i < mainCount_; ++i)
        if (main_[i] == p) return main_[i]->request != kReleaseRequest;
    return SND_System::IsRegistered(p);
}

SND_Instance* SoundSystem::CreateInstance(const SND_SoundData* data, const SND_InstanceParams& params) {
    auto* d = dynamic_cast<const SoundData*>(data);
    if (!d) return nullptr;
    return CreatePlayingInstance(const_cast<SoundData&>(*d), params.words[0]);
}

void SoundSystem::Stop(SND_Instance* instance, uint32_t how) {
    // The pointer is compared with the list before it is used, and only a match is treated as one
    // of this system's instances.
    for (uint32_t i = 0; i < mainCount_; ++i)
        if (main_[i] == instance) {
            StopInstance(main_[i], how == 0);
            return;
        }
    SND_System::Stop(instance, how);
}

void SoundSystem::ReleaseInstance(SND_Instance* instance) {
    for (uint32_t i = 0; i < mainCount_; ++i)
        if (main_[i] == instance) {
            main_[i]->endCallback = nullptr;
            main_[i]->endCallbackData = nullptr;
            if (main_[i]->request != kReleaseRequest) main_[i]->Release();
            return;
        }
    SND_System::ReleaseInstance(instance);
}

SND_Instance* SoundSystem::FromHandle(SND_Handle handle) const {
    if (SND_Instance* i = SND_ResolveInstanceHandle(handle)) return i;
    return SND_System::FromHandle(handle);
}

SND_Handle SoundSystem::PlayFromBank(const void* bank, uint32_t entry, void* source, uint32_t mode) {
    const SND_BankCalls* calls = SND_GetBankCalls();
    return bank && calls && calls->play ? calls->play(bank, entry, source, mode) : 0;
}

void SoundSystem::StopFromBank(const void* bank, uint32_t entry, void* source, uint32_t) {
    const SND_BankCalls* calls = SND_GetBankCalls();
    if (bank && calls && calls->stop) calls->stop(bank, entry, source);
}

// The world's pause: commands 0 to 3, the fades of pause levels 0 and 1.
void SoundSystem::PauseAll(uint32_t code) {
    if (code <= 3) Command(code, nullptr);
}

// Mostly pairs of pause and resume, each with its own reason bit, so that one pair's resume leaves
// another's reason standing. Unlisted codes do nothing.
void SoundSystem::Command(uint32_t code, void* argument) {
    if (!isOpen) return;
    switch (code) {
        case 0: StartFadeOut(0); break;
        case 1: StartFadeIn(0); break;
        case 2: StartFadeOut(1); break;
        case 3: StartFadeIn(1); break;
        case 4:
            // Set before the pause, since PauseReasons compares each source with it.
            exemptObject = argument;
            PauseReasons(2, 0);
            break;
        case 5:
            exemptObject = nullptr;
            ResumeReasons(2, 0);
            break;
        case 6:
            if (autoPauseGroupWhenLoading != -1) StartFadeOut(2);
            break;
        case 7:
            if (autoPauseGroupWhenLoading != -1) StartFadeIn(2);
            break;
        case 8: PauseReasons(256, 0); break;
        case 9: ResumeReasons(256, 0); break;
        case 10: PauseReasons(32, 0); break;
        case 11: ResumeReasons(32, 0); break;
        case 12: PauseReasons(64, 0); break;
        case 13: ResumeReasons(64, 0); break;
        case 14: PauseReasons(128, 0); break;
        case 15: ResumeReasons(128, 0); break;
        case 18: ObjectRemoved(argument); break;
        case 19: GroupPause(argument, false); break;
        case 20: GroupResume(argument, false); break;
        case 21: GroupPause(argument, true); break;
        case 22: GroupResume(argument, true); break;
        default: break;
    }
}

void SoundSystem::AddSourceRef(const void* object) {
    if (object) ++sourceRefs_[object];
}

void SoundSystem::DropSourceRef(const void* object) {
    auto it = object ? sourceRefs_.find(object) : sourceRefs_.end();
    if (it == sourceRefs_.end()) return;
    if (--it->second <= 0) sourceRefs_.erase(it);
}

int32_t SoundSystem::SourceRefCount(const void* object) const {
    const auto it = sourceRefs_.find(object);
    return it == sourceRefs_.end() ? 0 : it->second;
}

// Works only for a counted source. Sounds whose data has the suspend flag are held under reason
// 512, or 1024 for kindB; those with just the stop flag are stopped. The source's own container
// children are spared.
void SoundSystem::GroupPause(void* source, bool kindB) {
    if (!source || !sourceRefs_.count(source)) return;
    const uint16_t suspendFlag = kindB ? 0x1000 : 0x400, stopFlag = kindB ? 0x800 : 0x200;
    for (uint32_t i = 0; i < mainCount_; ++i) {
        SoundInstance* inst = main_[i];
        if (!inst->data || ((inst->flags & kContainerChild) && inst->source == source)) continue;
        if (inst->data->dataFlags & suspendFlag)
            inst->Suspend(kindB ? 1024 : 512);
        else if (inst->data->dataFlags & stopFlag)
            inst->RequestState(kStopRequest);
    }
}

// Brings back only the suspended ones; a sound that GroupPause stopped does not return.
void SoundSystem::GroupResume(void* source, bool kindB) {
    if (!source || !sourceRefs_.count(source)) return;
    const uint16_t suspendFlag = kindB ? 0x1000 : 0x400;
    for (uint32_t i = 0; i < mainCount_; ++i) {
        SoundInstance* inst = main_[i];
        if (!inst->data || ((inst->flags & kContainerChild) && inst->source == source)) continue;
        if (inst->data->dataFlags & suspendFlag) inst->Resume(kindB ? 1024 : 512);
    }
}

// Drops the references to a removed object: sources, orientations, the exempt object and what the
// mixer holds.
void SoundSystem::ObjectRemoved(void* object) {
    if (!object) return;
    // Only a counted object can be an instance's source or orientation.
    const bool counted = sourceRefs_.erase(object) != 0;
    for (uint32_t i = 0; counted && i < mainCount_; ++i) {
        SoundInstance* inst = main_[i];
        if (inst->source == object) {
            // The sound stays where the object was.
            inst->fixedPosition = inst->position;
            inst->source = nullptr;
            // The row changes along with the instance, or a new object at the same address would
            // match old sounds.
            mainSources_[i] = nullptr;
        }
        if (inst->orient == object) inst->orient = nullptr;
    }
    if (exemptObject == object) exemptObject = nullptr;
    if (mixer) mixer->ForgetObject(object);
}

// The reasons are also kept in pausedReasons for sounds made later. A filter of 0 leaves out only
// container children here; otherwise an instance needs one of the filter's flag bits.
void SoundSystem::PauseReasons(uint32_t reasons, uint32_t filter) {
    pausedReasons |= reasons;
    for (uint32_t i = 0; i < mainCount_; ++i) {
        SoundInstance* inst = main_[i];
        if ((inst->flags & kContainerChild) || (filter && !(inst->flags & filter))) continue;
        // Reason 2 spares what hangs from the exempt object.
        if (reasons == 2 && inst->source == exemptObject) continue;
        inst->Suspend(reasons);
    }
    if (StreamPlayer* p = SND_GetStreamPlayer()) p->PauseAll();
}

void SoundSystem::ResumeReasons(uint32_t reasons, uint32_t filter) {
    pausedReasons &= ~reasons;
    for (uint32_t i = 0; i < mainCount_; ++i) {
        SoundInstance* inst = main_[i];
        if ((inst->flags & kContainerChild) || (filter && !(inst->flags & filter))) continue;
        inst->Resume(reasons);
    }
    if (StreamPlayer* p = SND_GetStreamPlayer()) p->ResumeAll();
}

// Marks a fade-out, which AdvanceFades turns into a pause. Level 1 uses 0x20000000 for fading out,
// 0x2000000 for fading in, and 8 as reason and instance flag. The opposite mark is cleared, so the
// last call wins.
void SoundSystem::StartFadeOut(uint32_t level) {
    fadePosition_[level] = 0.0f;
    stateFlags &= ~(0x1000000u << level);
    stateFlags |= 0x10000000u << level;
    for (uint32_t i = 0; i < mainCount_; ++i) {
        SoundInstance* inst = main_[i];
        if (!(inst->flags & kContainerChild) && inst->FilterSuspendReasons(4u << level)) inst->flags |= 4u << level;
    }
}

// The sounds are resumed at once; their level flag comes off only in AdvanceFades.
void SoundSystem::StartFadeIn(uint32_t level) {
    fadePosition_[level] = 0.0f;
    stateFlags |= 0x1000000u << level;
    stateFlags &= ~(0x10000000u << level);
    ResumeReasons(4u << level, 0);
}

// A fade takes a single tick: out pauses under the level's reason and sets its gain to -10000, in
// clears the instance flags and sets the gain to 0.
void SoundSystem::AdvanceFades() {
    for (uint32_t level = 0; level < 3; ++level) {
        if (stateFlags & (0x10000000u << level)) {
            fadePosition_[level] = 1.0f;
            PauseReasons(4u << level, 0);
            stateFlags &= ~(0x10000000u << level);
            pauseLevelGain_[level] = -10000;
        } else if (stateFlags & (0x1000000u << level)) {
            fadePosition_[level] = 0.0f;
            for (uint32_t i = 0; i < mainCount_; ++i) main_[i]->flags &= ~(4u << level);
            stateFlags &= ~(0x1000000u << level);
            pauseLevelGain_[level] = 0;
        }
    }
}

void SoundSystem::EndAllPauses() {
    for (uint32_t level = 0; level < 3; ++level) {
        if (stateFlags & (0x1000000u << level))
            for (uint32_t i = 0; i < mainCount_; ++i) main_[i]->flags &= ~(4u << level);
        stateFlags &= ~((0x1000000u | 0x10000000u) << level);
        pauseLevelGain_[level] = 0;
    }
    // Only reason 2 and the three levels end here; a reason such as 32 or 256 stays until its own
    // command.
    const uint32_t held = pausedReasons & (2 | 4 | 8 | 16);
    if (held) ResumeReasons(held, 0);
}

void SoundSystem::PushDeferredRelease(SoundInstance* inst) {
    // ReleaseAllInstances deletes each instance itself, and a node made meanwhile would point to a
    // deleted one.
    if (deferredDisabled_) return;
    deferred_ = new Deferred{inst, deferred_};
}

void SoundSystem::FlushDeferredReleases(bool all) {
    // Points at the pointer that leads to the node, so the head and the middle of the list are
    // unlinked alike.
    Deferred** link = &deferred_;
    while (*link) {
        Deferred* n = *link;
        if (all || n->instance->CanDelete()) {
            *link = n->next;
            RemoveInstance(n->instance);
            delete n;
        } else {
            link = &n->next;
        }
    }
}

void SoundSystem::ReleaseAllInstances() {
    FlushDeferredReleases(true);
    deferredDisabled_ = true;
    while (mainCount_ > 0) {
        SoundInstance* inst = main_[mainCount_ - 1];
        if (inst->request != kReleaseRequest) inst->Release();
        RemoveInstance(inst);
    }
    deferredDisabled_ = false;
}

void SoundSystem::BeginFrame(uint32_t frameMask) {
    if (!isOpen) return;
    stateFlags = (stateFlags & ~0xFu) | (frameMask & 0xFu);
    if (mixer) mixer->Publish();
    for (uint32_t i = 0; i < mainCount_; ++i)
        if (main_[i]->suspendReasons == 0 && main_[i]->request != kReleaseRequest) main_[i]->ResetFrameGains();
}

// The order carries the data: snapshots apply between the mixer's pre-pass and Resolve, the buses
// choose among the snapshots' offers, and the other sounds then update against the resolved mix.
// Deferred releases and fades wait until both passes are over.
int32_t SoundSystem::Update(uint32_t frameMask) {
    if (!isOpen) return 0;
    const double now = SYS_GetTime();
    tickTime = lastCounter_ < 0 ? 1.0f / 60.0f : float(now - lastCounter_);
    lastCounter_ = now;
    stateFlags = (stateFlags & ~0xFu) | (frameMask & 0xFu);
    frameTime = ENG_FrameTime();
    // Sound data whose references have arrived is resolved before it plays.
    FinalizeLoadedData();
    prefetch.Update();
    if (clustering) clustering->Update(*this);
    // The snapshots (kinds 5 and 6) are updated between the mixer's
    // pre-pass and its resolution, everything else after it.
    auto pass = [&](bool snapshots) {
        // The count is read each time round, so a sound started during the pass can still be
        // reached in it.
        for (uint32_t i = 0; i < mainCount_; ++i) {
            SoundInstance* inst = main_[i];
            if (inst->suspendReasons != 0 || inst->request == kReleaseRequest || (inst->flags & kContainerChild)) continue;
            SnapshotInstance* snapshot = inst->AsSnapshot();
            if ((snapshot != nullptr) != snapshots) continue;
            // A start time of zero means that none is set. Once the time has come it is cleared,
            // so the start is requested once, and ApplyRequest below takes it up in the same tick.
            if (std::abs(inst->startTime) > 1e-7 && now >= inst->startTime) {
                inst->startTime = 0.0;
                inst->request = kStartRequest;
            }
            inst->Update(*this);
            if (snapshot) snapshot->Apply(*this);
            if (auto* g = snapshot ? dynamic_cast<GroupInstance*>(snapshot) : nullptr; g && g->QueryPlaying())
                ForEachOutputBus([g](OutputBus& b) { b.Offer(*g); });
            inst->ApplyRequest();
            // A sound that has ended is released here unless it was created to be kept.
            if ((inst->flags & kReleaseWhenFinished) && !Alive(inst)) inst->Release();
        }
    };
    if (mixer) mixer->PrePass(*this);
    TickOutputBuses(true);
    pass(true);
    TickOutputBuses(false);
    if (mixer) mixer->Resolve(*this);
    pass(false);
    FlushDeferredReleases(false);
    AdvanceFades();
    CategoryPass();
    ++frameSerial;
    return 1;
}

// Descriptors limited by their own key: the quietest of a full node gives
// its place to a louder one by emulation.
void SoundSystem::CategoryPass() {
    if (!categories) return;
    bool first = true;
    for (uint32_t i = 0; i < mainCount_; ++i) {
        auto* inst = dynamic_cast<DescriptorInstance*>(main_[i]);
        if (!inst || (inst->flags & kContainerChild) || !Alive(inst) || inst->admitTime == 0.0 ||
            (inst->limitFlags & kLimitQuiet))
            continue;
        const SoundDescriptor* d = inst->Descriptor();
        if (!d || d->limitation != 7) continue;
        DescriptorInstance* hold = nullptr;
        DescriptorInstance* admitted = nullptr;
        // Only one query a pass has first set. Transition may name one instance to silence and one
        // to bring back, and the kLimitKey checks keep either from being switched twice.
        categories->Transition(kCategoryQuery, d->key, inst->limitOwner, inst, first, &hold, &admitted);
        first = false;
        if (hold && !(hold->limitFlags & kLimitKey)) hold->Emulate(kLimitKey);
        if (admitted && (admitted->limitFlags & kLimitKey)) admitted->Unemulate(kLimitKey);
    }
}

void SoundSystem::ApplyProjectSettings(const SoundSettings& r) {
    if (!isOpen) return;
    rolloff = r.rolloff;
    doppler = r.doppler;
    surround = r.surround;
    micAccMax = r.micAccMax;
    emulationTime = r.emulationTime;
    emulationThreshold = r.emulationThreshold;
    urgentFadeOutFrames = r.urgentFadeOutFrames;
    autoPauseGroupWhenLoading = r.autoPauseGroupWhenLoading;
    filterResonanceFactor = r.filterResonanceFactor;
    if (r.projectOptions != projectOptions) projectOptions = r.projectOptions & 0x1FF;
    // Notes the new key, counts the reload and answers whether it changed, so settings applied
    // again with the same keys reload nothing.
    auto reload = [this](uint32_t& held, uint32_t wanted) {
        if (held == wanted) return false;
        held = wanted;
        ++settingsReloads_;
        return true;
    };
    const bool mix = reload(sceneMixKey, r.sceneMixKey);
    // The reload call stands first so that it runs in each case: the other way round a changed mix
    // would skip it and microConfigKey would keep its old value.
    if (reload(microConfigKey, r.microConfigKey) || mix) RebuildOutputBuses();
    if (reload(switchVariablesKey, r.switchVariablesKey)) LoadSwitchVariables();
    if (reload(categoryKey, r.categoryKey) && categories) categories->Load(*this, categoryKey);
    for (int i = 0; i < 3; ++i) {
        reload(fadeCurveKeys[i], r.fadeInCurveKeys[i]);
        reload(fadeCurveKeys[3 + i], r.fadeOutCurveKeys[i]);
    }
    for (uint32_t out = 1; out <= 4; ++out)
        if (reroute[out] != r.reroute[out]) SetReroute(out, r.reroute[out]);
    if (maxStreams != r.maxStreams) {
        maxStreams = r.maxStreams;
        maxStreamsChanged = true;
    }
    if (maxStreamsChanged) ApplyMaxStreams();
    if (memoryTotal != r.memoryTotal) memoryTotal = r.memoryTotal;
    if (prefetchBudget != r.memoryPrefetch) {
        prefetchBudget = r.memoryPrefetch;
        prefetch.SetBudget(uint32_t(std::max(prefetchBudget, 0)));
    }
    if (projectOptions & 0x80) {
        if (clustering)
            clustering->SetParameters(r.clusteringMinimumLifetime, r.clusteringMaxWeight, r.clusteringMaxDistance,
                                      r.clusteringProportion, r.clusteringGainPerElement);
        else
            clustering = std::make_unique<Clustering>(r.clusteringMinimumLifetime, r.clusteringMaxWeight,
                                                      r.clusteringMaxDistance, r.clusteringProportion,
                                                      r.clusteringGainPerElement);
    }
    FinalizeLoadedData();
}

void SoundSystem::RebuildOutputBuses() {
    // The mixer reloads first, since the auxiliary bus depends on the scene mix it then holds: the
    // bus is kept only when that mix has an insert block for it.
    if (mixer) mixer->Reload(*this);
    for (uint32_t i = 0; i < outputBuses.size(); ++i) {
        if (outputBuses[i])
            outputBuses[i]->Reset();
        else
            outputBuses[i] = AllocateOutputBus();
        if (outputBuses[i]) outputBuses[i]->Init(*this, int32_t(i));
    }
    const GroupSet* set = mixer ? mixer->GetSceneMix() : nullptr;
    if (set && set->InsertBlock(OutputBus::kAuxiliary)) {
        if (auxBus)
            auxBus->Reset();
        else
            auxBus = AllocateOutputBus();
        if (auxBus) auxBus->Init(*this, OutputBus::kAuxiliary);
    } else {
        auxBus.reset();
    }
    // A sound the next frame starts before the sound system's tick (an
    // animation event's) already plays through the buses: they take the
    // scene mix's inserts now, in a tick that adds no time, or it would
    // pass dry and its echo hold only what came after the tick.
    const float elapsed = frameTime;
    frameTime = 0.0f;
    TickOutputBuses(true);
    TickOutputBuses(false);
    frameTime = elapsed;
}

std::unique_ptr<OutputBus> SoundSystem::AllocateOutputBus() { return std::make_unique<OutputBus>(); }

void SoundSystem::ForEachOutputBus(const std::function<void(OutputBus&)>& f) {
    for (auto& b : outputBuses)
        if (b) f(*b);
    if (auxBus) f(*auxBus);
}

// Before the snapshots run the buses forget the last tick's offers; after
// them they choose.
void SoundSystem::TickOutputBuses(bool begin) {
    ForEachOutputBus([this, begin](OutputBus& b) {
        if (begin)
            b.BeginTick();
        else
            b.Update(*this);
    });
}

// Returns to silence without closing: pauses end, sounds and switch entries go, while the device,
// the loaded data and the mixer stay.
void SoundSystem::Reset() {
    if (!isOpen) return;
    EndAllPauses();
    ReleaseAllInstances();
    if (categories) categories->ResetNodes();
    if (switchTable) switchTable->ClearEntries();
    if (MarkerTracker* t = SND_GetMarkerTracker()) t->Clear();
}

void SoundSystem::ReleaseBankTable(BankTable* table) {
    if (!table) return;
    loa::Interface* loader = loa::GetInterface();
    // The table is deleted here when there is no loader, when the loader holds no count for it, or
    // when Release answers true; otherwise it stays.
    if (!loader || loader->GetRefCount(table) <= 0 || loader->Release(table)) delete table;
}

void SoundSystem::LoadSwitchVariables() {
    if (!switchTable) return;
    if (switchVariablesData) SND_ReleaseSoundData(switchVariablesData);
    switchVariablesData = SND_LoadSoundDataNow(switchVariablesKey, 8, "SND_SoundVariablesFile");
    auto* set = dynamic_cast<SwitchSet*>(switchVariablesData);
    if (switchVariablesData && !set) {
        std::fprintf(stderr, "[Sound] %08X: the switch variables are not a switch set\n", switchVariablesKey);
        SND_ReleaseSoundData(switchVariablesData);
        switchVariablesData = nullptr;
    }
    // Reached with null when the load failed or gave another type, so the table does not keep
    // pointing at the set released above.
    switchTable->Reset(set);
}

}  // namespace snd
