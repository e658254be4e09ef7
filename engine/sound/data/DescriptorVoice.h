#pragma once

// A descriptor played by the XAudio2 output: its first file that arrived
// as wave data through a source voice of its own, at the descriptor's
// volume plus its group's level, into the bus of the group's insert (a
// group whose output id is 0..3 names that group insert) or else straight
// into the mastering voice.

#include <cstdint>

#include "sound/system/DirectSoundOutput.h"
#include "sound/system/XAudio2Output.h"

namespace snd {

class GroupSet;
class SoundDescriptor;

class XA2DescriptorInstance : public XA2WaveInstance {
public:
    bool Bind(SoundSystem& system, SoundData& data) override;
    void ComputeGains(SoundSystem& system) override;
    xa::IXAudio2Voice* Bus() const { return bus_; }

private:
    xa::IXAudio2Voice* bus_ = nullptr;
    xa::IXAudio2SourceVoice* routed_ = nullptr;
};

// The same on the DirectSound output: its inserts drive EAX slots, which
// it has not (no hardware 3-D buffers), so the sound plays dry.
class DSDescriptorInstance : public DSWaveInstance {
public:
    bool Bind(SoundSystem& system, SoundData& data) override;
};

// The bus and level of a group of the output's current group set: the
// group insert's voice (null for none) and the group's level.
xa::IXAudio2Voice* SND_GroupBus(SoundSystem& system, uint32_t group, int32_t* level);
// The current group set of the output (null before the inserts are set up).
const GroupSet* SND_CurrentGroupSet(SoundSystem& system);

}  // namespace snd
