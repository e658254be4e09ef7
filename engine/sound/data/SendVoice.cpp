#include "sound/data/SendVoice.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "sound/data/Inserts.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/data/SoundLinks.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Levels.h"
#include "sound/system/System.h"

namespace snd {

namespace {

// The inserts of one output, kept on the main thread.
struct InsertSet {
    uint32_t setKey = 0;
    std::array<std::unique_ptr<InsertChain>, 4> inserts;
    bool ready = false;
};
std::map<const SoundSystem*, InsertSet> g_inserts;

// The scene mix the mixer holds, whose four blocks drive the buses.
const GroupSet* SceneMix(SoundSystem& system) { return system.GetMixer() ? system.GetMixer()->GetSceneMix() : nullptr; }

// The transition step: the group set's transition time ("mf_Time") stands
// for its curve, as a straight ramp over that many seconds of real time;
// without one a transition takes ten frames.
float Step(const SoundSystem& system, const GroupSet* set) {
    return set && set->time > 0.0f ? system.tickTime / set->time : 0.1f;
}

void UpdateAll(SoundSystem& system, InsertSet& s) {
    const GroupSet* set = SceneMix(system);
    for (int32_t i = 0; i < 4; ++i)
        if (s.inserts[i]) s.inserts[i]->Update(set ? set->globalEffects[i].get() : nullptr, Step(system, set));
}

InsertSet* SetUp(SoundSystem& system) {
    auto* xa2 = dynamic_cast<SoundSystemXAudio2*>(&system);
    if (!xa2 || !xa2->isOpen || !xa2->Engine()) return nullptr;
    InsertSet& s = g_inserts[&system];
    if (s.ready && s.setKey == system.sceneMixKey) return &s;
    for (auto& i : s.inserts)
        if (i) i->Release();
    s.setKey = system.sceneMixKey;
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
}

xa::IXAudio2Voice* SND_InsertBus(SoundSystem& system, uint32_t k) {
    InsertSet* s = SetUp(system);
    return s && k < 4 && s->inserts[k] ? s->inserts[k]->Voice() : nullptr;
}

xa::IXAudio2Voice* SND_SendBus(SoundSystem& system, const SoundInstance& inst, int32_t* level) {
    *level = SND_LevelSilence;
    for (uint32_t k = 0; k < 4; ++k) {
        // A send lives while the descriptor has the slot and its group a send.
        if (inst.sendBase[k] <= SND_LevelSilence || inst.sendOffset[k] <= SND_LevelSilence) continue;
        if (xa::IXAudio2Voice* bus = SND_InsertBus(system, k)) {
            *level = SND_ClampLevel(inst.sendGains[k]);
            return bus;
        }
    }
    return nullptr;
}

SoundInstance* SND_CreateWaveInstanceXA2() { return new XA2SendWaveInstance; }

void XA2SendWaveInstance::ComputeGains(SoundSystem& system) {
    SoundInstance::ComputeGains(system);
    ComputeSpeakerGains(system);
    int32_t level = SND_LevelSilence;
    bus_ = voice_ ? SND_SendBus(system, *this, &level) : nullptr;
    if (!bus_) {
        if (voice_ && routed_ == voice_ && routedSerial_ == voiceSerial_) {
            // Back to the mastering voice.
            auto* xa2 = dynamic_cast<SoundSystemXAudio2*>(&system);
            const xa::XAUDIO2_SEND_DESCRIPTOR send{0, xa2 ? xa2->MasteringVoice() : nullptr};
            const xa::XAUDIO2_VOICE_SENDS sends{1, &send};
            if (send.pOutputVoice && voice_->SetOutputVoices(&sends) == xa::kOk) routed_ = nullptr;
        }
        XA2WaveInstanceBase::ComputeGains(system);
        return;
    }
    // A voice made again after a pause or a seek may reuse the address.
    if (routed_ != voice_ || routedSerial_ != voiceSerial_) {
        const xa::XAUDIO2_SEND_DESCRIPTOR send{0, bus_};
        const xa::XAUDIO2_VOICE_SENDS sends{1, &send};
        if (voice_->SetOutputVoices(&sends) != xa::kOk) return;
        routed_ = voice_;
        routedSerial_ = voiceSerial_;
    }
    const float ratio = pitch * framePitch;
    if (std::fabs(ratio - frequencyRatio_) > 1e-7f) {
        frequencyRatio_ = ratio;
        voice_->SetFrequencyRatio(ratio, xa::kCommitNow);
    }
    xa::XAUDIO2_VOICE_DETAILS bus{};
    bus_->GetVoiceDetails(&bus);
    const std::vector<float> m(size_t(bus.InputChannels) * channelCount, SND_MillibelsToLinear(level));
    finalGain = level;
    finalFrequency = uint32_t(float(sampleRate) * ratio);
    voice_->SetVolume(SND_MillibelsToLinear(system.GetMasterLevel()), xa::kCommitNow);
    voice_->SetOutputMatrix(bus_, channelCount, bus.InputChannels, m.data(), xa::kCommitNow);
}

}  // namespace snd
