/*
 * Routes an instance's XAudio2 source voice into one of four output buses while a send is live,
 * and back to the mastering voice when none is. ComputeSendGains looks for a bus, changes the
 * voice's outputs only when the pairing of voice and bus has changed, then sets pitch, volume and
 * matrix. The routed_ pointer and the two serials remember the last routing that succeeded, so a
 * failed switch is tried again on the next pass.
 */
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

const InsertChain* Chain(SoundSystem& system, uint32_t k) {
    return k < 4 && system.outputBuses[k] ? dynamic_cast<const InsertChain*>(system.outputBuses[k].get()) : nullptr;
}

}  // namespace

xa::IXAudio2Voice* SND_InsertBus(SoundSystem& system, uint32_t k, uint32_t* serial) {
    const InsertChain* chain = Chain(system, k);
    if (serial) *serial = chain ? chain->Serial() : 0;
    return chain ? chain->Voice() : nullptr;
}

xa::IXAudio2Voice* SND_SendBus(SoundSystem& system, const SoundInstance& inst, int32_t* level, uint32_t* serial) {
    *level = SND_LevelSilence;
    for (uint32_t k = 0; k < 4; ++k) {
        // A send lives while the descriptor has the slot and its group a send.
        if (inst.sendBase[k] <= SND_LevelSilence || inst.sendOffset[k] <= SND_LevelSilence) continue;
        // A live send whose bus has no voice is passed over, so a later slot can still win: with
        // sends 0 and 2 live and a bus only at 2, the result is bus 2.
        if (xa::IXAudio2Voice* bus = SND_InsertBus(system, k, serial)) {
            *level = SND_ClampLevel(inst.sendGains[k]);
            return bus;
        }
    }
    return nullptr;
}

SoundInstance* SND_CreateWaveInstanceXA2() { return new XA2SendWaveInstance; }

void XA2SendWaveInstance::ComputeGains(SoundSystem& system) {
    ComputeSendGains(system);
    ServicePlaylist();
}

void XA2SendWaveInstance::ComputeSendGains(SoundSystem& system) {
    SoundInstance::ComputeGains(system);
    ComputeSpeakerGains(system);
    int32_t level = SND_LevelSilence;
    uint32_t busSerial = 0;
    bus_ = voice_ ? SND_SendBus(system, *this, &level, &busSerial) : nullptr;
    if (!bus_) {
        // Only a voice that was routed to a bus needs sending back; one made since then differs in
        // address or serial.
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
    // A voice made again after a pause or a seek may reuse the address,
    // and so may a bus made again with the buses.
    if (routed_ != voice_ || routedSerial_ != voiceSerial_ || routedBusSerial_ != busSerial) {
        const xa::XAUDIO2_SEND_DESCRIPTOR send{0, bus_};
        const xa::XAUDIO2_VOICE_SENDS sends{1, &send};
        if (voice_->SetOutputVoices(&sends) != xa::kOk) return;
        routed_ = voice_;
        routedSerial_ = voiceSerial_;
        routedBusSerial_ = busSerial;
    }
    const float ratio = pitch * framePitch;
    if (std::fabs(ratio - frequencyRatio_) > 1e-7f) {
        frequencyRatio_ = ratio;
        voice_->SetFrequencyRatio(ratio, xa::kCommitNow);
    }
    xa::XAUDIO2_VOICE_DETAILS bus{};
    bus_->GetVoiceDetails(&bus);
    // Every source channel feeds every bus channel at the same level, without panning: a stereo
    // voice into a six-channel bus takes 12 equal entries. XAudio2 takes a matrix only for a
    // destination among the voice's sends, so the routing above must come first.
    const std::vector<float> m(size_t(bus.InputChannels) * channelCount, SND_MillibelsToLinear(level));
    finalGain = level;
    finalFrequency = uint32_t(float(sampleRate) * ratio);
    voice_->SetVolume(SND_MillibelsToLinear(system.GetMasterLevel()), xa::kCommitNow);
    voice_->SetOutputMatrix(bus_, channelCount, bus.InputChannels, m.data(), xa::kCommitNow);
}

}  // namespace snd
