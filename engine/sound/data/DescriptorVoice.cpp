#include "sound/data/DescriptorVoice.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "sound/data/Inserts.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/data/SoundLinks.h"
#include "sound/system/Levels.h"

namespace snd {

namespace {

// The inserts of one output, kept on the main thread.
struct InsertSet {
    uint32_t setKey = 0;
    const GroupSet* set = nullptr;
    std::array<std::unique_ptr<InsertChain>, 4> inserts;
    bool ready = false;
};
std::map<const SoundSystem*, InsertSet> g_inserts;

// The group set the system names, read on first use and again when the
// name changes (every output: the DirectSound one keeps only the levels).
struct NamedSet {
    uint32_t key = 0;
    bool read = false;
    std::unique_ptr<GroupSet> set;
};
std::map<const SoundSystem*, NamedSet> g_sets;

const GroupSet* NamedGroupSet(SoundSystem& system) {
    NamedSet& n = g_sets[&system];
    if (n.read && n.key == system.sceneMixKey) return n.set.get();
    n.read = true;
    n.key = system.sceneMixKey;
    n.set.reset();
    if (n.key != 0) {
        auto set = std::make_unique<GroupSet>();
        if (set->Load(n.key)) n.set = std::move(set);
    }
    return n.set.get();
}

// The descriptor's first file that arrived as wave data, its volume plus
// its group's level, after resolving it when the update has not yet.
WaveData* Prepare(SoundSystem& system, SoundData& d, SoundInstance& inst) {
    auto* desc = dynamic_cast<SoundDescriptor*>(&d);
    if (!desc) return nullptr;
    if (!(desc->dataFlags & kDataFinalized)) desc->Finalize();
    WaveData* wave = nullptr;
    for (uint32_t i = 0; i < desc->fileCount && !wave; ++i) wave = desc->WaveAt(i);
    if (!wave) return nullptr;
    const GroupSet* set = NamedGroupSet(system);
    const GroupDef* g = set ? set->FindGroup(int32_t(desc->group)) : nullptr;
    inst.volume = SND_ClampLevel(desc->volume + (g ? g->level : 0));
    inst.priority = desc->priority;
    inst.groupId = int32_t(desc->group);
    // The voice plays the wave; the instance keeps the descriptor's key.
    inst.data = wave;
    return wave;
}

// The transition step: the group set's transition time ("mf_Time") stands
// for its curve, as a straight ramp over that many seconds of real time;
// without one a transition takes ten frames.
float Step(const SoundSystem& system, const GroupSet* set) {
    return set && set->time > 0.0f ? system.tickTime / set->time : 0.1f;
}

void UpdateAll(SoundSystem& system, InsertSet& s) {
    for (int32_t i = 0; i < 4; ++i)
        if (s.inserts[i]) s.inserts[i]->Update(s.set ? s.set->globalEffects[i].get() : nullptr, Step(system, s.set));
}

InsertSet* SetUp(SoundSystem& system) {
    auto* xa2 = dynamic_cast<SoundSystemXAudio2*>(&system);
    if (!xa2 || !xa2->isOpen || !xa2->Engine()) return nullptr;
    InsertSet& s = g_inserts[&system];
    if (s.ready && s.setKey == system.sceneMixKey) return &s;
    for (auto& i : s.inserts)
        if (i) i->Release();
    s.setKey = system.sceneMixKey;
    s.set = NamedGroupSet(system);
    // Without a group set there is nothing to route: no buses are made.
    for (int32_t i = 0; i < 4 && s.setKey != 0; ++i) {
        if (!s.inserts[i]) s.inserts[i] = std::make_unique<InsertChain>();
        if (!s.inserts[i]->Init(system, i))
            std::fprintf(stderr, "[Sound] the bus of group insert %d cannot be made\n", i);
    }
    s.ready = true;
    // The buses take their effects before any sound is sent to them.
    UpdateAll(system, s);
    return &s;
}

}  // namespace

void SND_UpdateInsertsXA2(SoundSystem& system) {
    InsertSet* s = SetUp(system);
    if (s) UpdateAll(system, *s);
}

void SND_ReleaseInserts(SoundSystem& system) {
    auto it = g_inserts.find(&system);
    if (it == g_inserts.end()) return;
    for (auto& i : it->second.inserts)
        if (i) i->Release();
    g_inserts.erase(it);
    g_sets.erase(&system);
}

void SND_ForgetGroupSet(SoundSystem& system) { g_sets.erase(&system); }

const GroupSet* SND_CurrentGroupSet(SoundSystem& system) {
    const InsertSet* s = SetUp(system);
    return s ? s->set : nullptr;
}

xa::IXAudio2Voice* SND_GroupBus(SoundSystem& system, uint32_t group, int32_t* level) {
    *level = 0;
    InsertSet* s = SetUp(system);
    const GroupDef* g = s && s->set ? s->set->FindGroup(int32_t(group)) : nullptr;
    if (!g) return nullptr;
    *level = g->level;
    if (g->outputId < 0 || g->outputId >= 4 || !s->inserts[g->outputId]) return nullptr;
    return s->inserts[g->outputId]->Voice();
}

SoundInstance* SND_CreateDescriptorInstanceXA2(SoundData& data) {
    return dynamic_cast<SoundDescriptor*>(&data) ? new XA2DescriptorInstance : nullptr;
}

bool XA2DescriptorInstance::Bind(SoundSystem& system, SoundData& d) {
    WaveData* wave = Prepare(system, d, *this);
    if (!wave) return false;
    int32_t groupLevel = 0;
    bus_ = SND_GroupBus(system, uint32_t(groupId), &groupLevel);
    return XA2WaveInstance::Bind(system, *wave);
}

bool DSDescriptorInstance::Bind(SoundSystem& system, SoundData& d) {
    WaveData* wave = Prepare(system, d, *this);
    return wave && DSWaveInstance::Bind(system, *wave);
}

SoundInstance* SND_CreateDescriptorInstanceDS(SoundData& data) {
    return dynamic_cast<SoundDescriptor*>(&data) ? new DSDescriptorInstance : nullptr;
}

void XA2DescriptorInstance::ComputeGains(SoundSystem& system) {
    if (!bus_) {
        XA2WaveInstanceBase::ComputeGains(system);
        return;
    }
    SoundInstance::ComputeGains(system);
    if (!voice_) return;
    if (routed_ != voice_) {
        const xa::XAUDIO2_SEND_DESCRIPTOR send{0, bus_};
        const xa::XAUDIO2_VOICE_SENDS sends{1, &send};
        if (voice_->SetOutputVoices(&sends) != xa::kOk) return;
        routed_ = voice_;
    }
    const float ratio = pitch * framePitch;
    if (std::fabs(ratio - frequencyRatio_) > 1e-7f) {
        frequencyRatio_ = ratio;
        voice_->SetFrequencyRatio(ratio, xa::kCommitNow);
    }
    const int32_t g = SND_ClampLevel(frameGain + volume);
    xa::XAUDIO2_VOICE_DETAILS bus{};
    bus_->GetVoiceDetails(&bus);
    const std::vector<float> m(size_t(bus.InputChannels) * channelCount, SND_MillibelsToLinear(g));
    finalGain = g;
    finalFrequency = uint32_t(float(sampleRate) * ratio);
    voice_->SetVolume(SND_MillibelsToLinear(system.GetMasterLevel()), xa::kCommitNow);
    voice_->SetOutputMatrix(bus_, channelCount, bus.InputChannels, m.data(), xa::kCommitNow);
}

}  // namespace snd
