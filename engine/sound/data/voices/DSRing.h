#pragma once

// Per-channel mono ring buffers of a DirectSound voice fed in software:
// segments of fixed size, primed with the first at a start or a seek and
// refilled one at a time once the play cursor has left one, with where
// each segment's data came from kept in its map. Streamed files and
// playlists both play through them.

#include <cstdint>
#include <vector>

#include "sound/system/DirectSoundOutput.h"

namespace snd {

class DSRing {
public:
    DSRing(uint32_t segmentBytes, uint32_t segments, uint16_t mapCapacity)
        : segmentBytes_(segmentBytes), segments_(segments), mapCapacity_(mapCapacity) {}
    uint32_t SegmentBytes() const { return segmentBytes_; }
    uint32_t RingBytes() const { return segmentBytes_ * segments_; }
    // One ring per channel at `rate` through the output's pool and the
    // voice's stream record; false (nothing kept) when one is refused.
    bool Create(VoiceDS& voice, SoundSystemDS& system, uint32_t rate);
    // Starts the rings at a byte offset of one channel's data (the start
    // sample is offset / 2, or 0 with fromStart); false when the source had
    // nothing.
    bool Prime(VoiceDS& voice, uint32_t offset, bool fromStart = false);
    // The timer's refill: one segment once the cursor has left one; true
    // when the source has ended.
    bool Fill(VoiceDS& voice);
    // raw: samples played from the start sample on; otherwise the source's
    // sample under the play cursor (-1 without a map entry).
    int64_t Position(VoiceDS& voice, bool raw);
    uint32_t StartSample() const { return startSample_; }
    uint32_t PrimedSamples() const { return primedSamples_; }

private:
    bool FillSegment(VoiceDS& voice);
    uint32_t segmentBytes_, segments_;
    uint16_t mapCapacity_;
    std::vector<std::vector<int16_t>> staging_;  // per channel, the ring's copy
    uint32_t startSample_ = 0;
    uint32_t primedSamples_ = 0;
};

}  // namespace snd
