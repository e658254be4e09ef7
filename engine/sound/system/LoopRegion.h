#pragma once

// What the play modes with a loop region share: the descriptor's intro
// (files 0..B-1), loop region (B..E) and outro (E+1..N-1), and the stop
// flags that say how far a stop goes on through them.

#include <algorithm>
#include <cstdint>

#include "sound/data/SoundDataKinds.h"

namespace snd {

constexpr uint32_t kNoRepeat = kModeNoImmediateRepeat | kModeEachOnce;
constexpr uint32_t kStopRestart = 0x08;
constexpr uint32_t kStopFinishIntro = 0x10;
constexpr uint32_t kStopLoopOnce = 0x20;
constexpr uint32_t kStopOutro = 0x40;

struct Region {
    int32_t count, begin, end, loops;  // N, B, E, L (-1 endless)
};

// Stored bounds are outside input: held to the entries.
inline Region RegionOf(const SoundDescriptor& d) {
    const int32_t n = int32_t(std::min<uint32_t>(d.fileCount, SoundDescriptor::kFileLimit));
    const int32_t e = n > 0 ? std::clamp(int32_t(d.loopEnd), 0, n - 1) : 0;
    return {n, std::clamp(int32_t(d.loopBegin), 0, e), e, int32_t(d.loopCount)};
}

}  // namespace snd
