#pragma once

// The XAudio2 output's wave voice that follows its sends: while one of the
// instance's four sends is live (the descriptor's slot and its group's
// resolved send) and the group insert of that index has a bus, the voice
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
    xa::IXAudio2Voice* bus_ = nullptr;
    xa::IXAudio2SourceVoice* routed_ = nullptr;
    uint32_t routedSerial_ = 0;
};

// The bus of group insert k of the output (null when none is made).
xa::IXAudio2Voice* SND_InsertBus(SoundSystem& system, uint32_t k);
// The first live send of the instance that has a bus, its level in *level.
xa::IXAudio2Voice* SND_SendBus(SoundSystem& system, const SoundInstance& instance, int32_t* level);

}  // namespace snd
