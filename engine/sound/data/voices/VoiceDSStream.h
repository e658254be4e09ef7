#pragma once

// The DirectSound output's streamed wave sound: one mono ring buffer per
// channel at the file's rate, five segments of 19,208 bytes, primed with
// the first segment at a start or a seek and refilled by the output's
// timer a segment at a time once the play cursor has left one. Where each
// segment's data came from is kept in its map, so the position played is
// known in the source.

#include <cstdint>
#include "sound/data/voices/DSRing.h"
#include "sound/system/DirectSoundOutput.h"

namespace snd {

class VoiceDSStream : public VoiceDS {
public:
    static constexpr uint32_t kSegmentBytes = 19208, kSegments = 5, kRingBytes = kSegments * kSegmentBytes;
    static constexpr uint16_t kMapCapacity = 26;
    ~VoiceDSStream() override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void SeekSeconds(float seconds) override;
    // raw: samples played from the start sample on; otherwise the source's
    // sample under the play cursor (-1 without a map entry).
    int64_t GetPositionSamples(bool raw) override;
    void StartVoice(int32_t loop) override;
    // A stream keeps its rings: it is never emulated.
    void SetEmulated(int32_t) override {}
    // The timer's refill: one segment once the cursor has left one.
    void FillStream() override;
    // Lists set before the start prime the ring from them, and a stop
    // primes it again from their start; a playing ring goes on with what
    // it holds.
    int32_t RestartSegments(int32_t prime) override;
    bool StreamsWithoutSegments() const override { return true; }
    uint32_t GetRingBytes() const override { return kRingBytes; }
    uint32_t GetBlockBytes() const override { return kSegmentBytes; }
    ds::IDirectSoundBuffer* DataBuffer(uint32_t) override { return nullptr; }
    uint32_t StartSample() const { return ring_.StartSample(); }
    uint32_t PrimedSamples() const { return ring_.PrimedSamples(); }
    bool SourceEnded() const { return ended_; }

private:
    void Rewind();
    void Prime(uint32_t offset) { ended_ = !ring_.Prime(*this, offset); }
    DSRing ring_{kSegmentBytes, kSegments, kMapCapacity};
    bool ended_ = false;
};

}  // namespace snd
