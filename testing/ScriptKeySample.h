#pragma once
// A script that answers a key: every frame it counts the frame in "frames";
// in a frame in which the key went down it counts the press in "presses",
// writes "key <code> pressed, frame <n>" to the log, moves its object to
// (kSampleMove, 0, 0) and logs "object moved to (x, y, z)" as read back.

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

constexpr int32_t kSampleKey = 0x20;  // the space bar
constexpr float kSampleMove = 7.5f;

// The component first, then the model and the function, at keys first,
// first + 1 (the component at componentKey).
std::vector<ScriptPart> KeyScript(uint32_t componentKey, uint32_t first, int32_t key = kSampleKey);

}  // namespace qeltest::script
