#pragma once
// The materials demo's script, on box 0: it animates list A's entry for all
// its users (boxes 0 and 1 turn green), gives box 2 its own copy of its
// sub-material (red) while box 3 on the same list stays white, logs
// "mat layers <n>" (the copy's layer count, read back at once) and, once the
// renderer has bound the copy, "mat same copy <0|1>" (asking again gives
// it back). It puts a hole on tile 5 of the holed list's layer and, after
// `holdRounds` quarter seconds, logs "mat holes <n>" (the layer's hole
// count, 1 once the renderer applied it); then, at the release key
// (a run's capture of the boxes is taken by then; at most holdFrames frames
// more), "mat before swap" is logged,
// box 4 takes box 0's list and "mat swapped" follows. Every quarter second
// after that it logs "mat paint" and calls PAINT_AddItem, where its run ends
// ("mat past paint" is never logged).

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct MaterialsWatch {
    uint32_t listAKey = 0;
    uint32_t holeListKey = 0;  // its entry's layer places holes on a 4 x 4 atlas
    uint32_t boxKeys[5] = {};
    int32_t holdRounds = 20;
    int32_t releaseKey = 0x20;  // the space bar
    int32_t holdFrames = 1200;
};

std::vector<ScriptPart> MaterialsScript(uint32_t componentKey, uint32_t first, const MaterialsWatch& watch);

}  // namespace qeltest::script
