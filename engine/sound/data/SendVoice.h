#pragma once

// The XAudio2 output's wave voice that follows its sends: while one of the
// instance's four sends is live (the descriptor's slot and its group's
// resolved send) and the output bus of that index has a voice, the voice
// plays into that bus at the send's level; otherwise it plays straight
// into the mastering voice with the pan law.

#include <cstdint>

#include "sound/system/XAudio2Output.h"

namespace snd {

class GroupSet;

class XA2SendWaveInstance : public XA2WaveInstance {
public:
    void ComputeGains(SoundSystem& system) override;
    xa::IXAudio2Voice* Bus() const { return bus_; }

private:
    void ComputeSendGains(SoundSystem& system);
    xa::IXAudio2Voice* bus_ = nullptr;
    xa::IXAudio2SourceVoice* routed_ = nullptr;
    uint32_t routedSerial_ = 0;
    uint32_t routedBusSerial_ = 0;
};

// The voice of output bus k (0..3; null when none is made); *serial, when
// asked for, tells that voice from an earlier one at the same address.
xa::IXAudio2Voice* SND_InsertBus(SoundSystem& system, uint32_t k, uint32_t* serial = nullptr);
// The first live send of the instance that has a bus, its level in *level.
xa::IXAudio2Voice* SND_SendBus(SoundSystem& system, const SoundInstance& instance, int32_t* level,
                               uint32_t* serial = nullptr);

}  // namespace snd
