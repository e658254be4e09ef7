#pragma once

// What the sound core (sound/system) calls of the sound data and its
// effects (sound/data): declarations only, so that the two folders meet
// through this one header and neither includes the other's headers back.

#include <cstdint>
#include <memory>

namespace snd {

class DescriptorInstance;
class EaxDevice;
class OutputBus;
class SoundData;
class SoundInstance;
class SoundSystem;

// The sound-data objects of the kinds read here (3 descriptors, 5 group
// sets); null for the kinds the core makes itself.
SoundData* SND_CreateSoundDataOfKind(uint32_t kind);
// The XAudio2 output's instance of wave data, which plays into the group
// insert buses its sends name.
SoundInstance* SND_CreateWaveInstanceXA2();
// The XAudio2 output's instance of a streamed wave file.
SoundInstance* SND_CreateStreamInstanceXA2();
// The XAudio2 output's child of a beat sequence; the parent prepares it
// (false when the child is no such instance or cannot play the files)
// and may let it end after the buffer it plays.
SoundInstance* SND_CreateSequenceStreamInstanceXA2();
bool SND_PrepareSequenceStream(SoundInstance& child, DescriptorInstance& parent);
void SND_SequenceStopAtEnd(SoundInstance& child);
// The XAudio2 output's output bus: buses 0 to 3 a mono submix voice with
// one effect at a time, bus 5 the mastering voice's compressor.
std::unique_ptr<OutputBus> SND_CreateOutputBusXA2();
// The DirectSound output's wave data (kinds 1, 2 and 10: per-channel static
// buffers uploaded at its prefetch) and the voice of a sound that is not
// streamed, which plays duplicates of them.
SoundData* SND_CreateWaveDataDS(uint32_t kind);
SoundInstance* SND_CreateStaticInstanceDS();
// The voice of a streamed file: per-channel rings the timer refills.
SoundInstance* SND_CreateStreamInstanceDS();
// The DirectSound output's hardware effects: detected when the device
// opens (device flag bits 1 and 2 say whether hardware 3-D buffers with
// property sets exist), drained by the fourth timer task, released when
// it closes. The output's device offers none; a device of the caller's
// stands in for the hardware's.
void SND_ProbeEaxDS(SoundSystem& system, uint32_t& deviceFlags, EaxDevice* device = nullptr);
void SND_DrainEaxDS(SoundSystem& system);
void SND_ReleaseEaxDS(SoundSystem& system);

}  // namespace snd
