#pragma once
// A small script written with the script assembler: a component whose
// model counts frames. Track 0 adds 1 to variable "frames" and, through the
// procedure "step" of its block, 2 to variable "counter", then waits for the
// next frame; both variables are watched. The model also carries a rule
// set. Used by the demo data and
// the fuzz seeds.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest::script {

struct ScriptPart {
    uint32_t key;
    std::string name;
    Bytes bytes;
};

// The component first, then the model, the function, the procedure block
// and the rule set, at keys first, first + 1, ... (the component at
// componentKey).
std::vector<ScriptPart> CounterScript(uint32_t componentKey, uint32_t first);

}  // namespace qeltest::script
