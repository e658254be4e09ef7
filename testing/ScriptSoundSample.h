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
// starts entry `from` ("snl start N", the handle), then moves to entry `to`.
struct LinkerPlay {
    uint32_t objectKey = 0;  // the object whose first sound linker plays
    float delay = 0.0f;
    uint32_t from = 0, to = 0;  // entry ids
    float length = 0.0f;        // seconds from the first start to the move
};

std::vector<ScriptPart> LinkerPlayScript(uint32_t componentKey, uint32_t first, const LinkerPlay& play);

}  // namespace qeltest::script
