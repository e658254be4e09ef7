#pragma once
// A movie's sound track on the game's sound output: a source voice of the
// sound system's XAudio2 engine, fed the track's samples buffer by buffer.
// The DirectSound and silent outputs take no movie sound.

#include <cstdint>

class ENG_MovieSound;

namespace program {

// The kernel's hook: null when the output is not XAudio2's or not open,
// or the voice cannot be made.
ENG_MovieSound* OpenMovieSound(uint32_t rate, uint32_t channels);

}  // namespace program
