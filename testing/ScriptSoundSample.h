#pragma once
// The sound-bank demo's script, on the object that carries the bank: after
// a delay it plays entry 0 on its own object ("snd play N", the handle),
// and some seconds later stops it ("snd stop 0").

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct BankPlay {
    uint32_t objectKey = 0;  // the object whose first sound bank plays
    float delay = 0.0f;      // seconds before the play
    float length = 0.0f;     // seconds from the play to the stop
};

std::vector<ScriptPart> BankPlayScript(uint32_t componentKey, uint32_t first, const BankPlay& play);

// The sound-linker demo's script, on the linker's object: after a delay it
// starts entry `from` ("snl start N", the handle), then moves to entry `to`
// ("snl start N" again), switches marker tracking on for it and, frame by
// frame, logs the first cue it passed ("snl marker <number> at <seconds
// into the sound>").
struct LinkerPlay {
    uint32_t objectKey = 0;  // the object whose first sound linker plays
    float delay = 0.0f;
    uint32_t from = 0, to = 0;  // entry ids
    float length = 0.0f;        // seconds from the first start to the move
};

std::vector<ScriptPart> LinkerPlayScript(uint32_t componentKey, uint32_t first, const LinkerPlay& play);

// The clustered sound's demo script, on the object whose first sound bank
// holds the sound as entry 0: after a delay it plays the entry ("clu play
// N", the handle) with microphone 0 as the clustering's
// reference, then a step apart: registers source 0 ("clu add 0"), source 1
// and source 2 at the same place, moves source 2 far away into the second
// value ("clu move"), unregisters sources 1 and 2 ("clu remove") and stops
// the sound ("clu stop").
struct ClusterPlay {
    uint32_t objectKey = 0;
    float delay = 0.0f, step = 0.0f;  // seconds
    float place[3] = {};              // the sources' place
    float far[3] = {};                // source 2's after its move
    int32_t values[2] = {};           // the switch values: the first, then source 2's
};

std::vector<ScriptPart> ClusterPlayScript(uint32_t componentKey, uint32_t first, const ClusterPlay& play);

}  // namespace qeltest::script
