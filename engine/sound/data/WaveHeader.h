#pragma once

// The RIFF wave header of sound-data kinds 1, 2 and 10: the chunks up to
// the samples, the format (the extensible one too), the engine's own
// information chunk, the sample count and the cue points with their labels.

#include <cstdint>

class StreamReader;

namespace snd {

class SoundFile;

struct WaveFile {
    static constexpr uint32_t kHeaderLimit = 102400;
    // Fills the file from the reader at the start of the entry and makes its
    // decoder; false on any failure (the caller discards the file).
    static bool ReadHeader(SoundFile& file, StreamReader& reader);
};

}  // namespace snd
