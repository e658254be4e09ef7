#pragma once
// The visual-swap demo's script, on the first of three boxes: every quarter
// second it logs "vis rect <inside> (min) (max)", its box's rectangle in
// viewport 0 (x and y from 0 to 1 across the view, then the depth). After
// the waiting rounds, once the release key goes down (a run's capture of
// the boxes as they stand is taken by then) or after at most holdFrames
// frames more, it logs "vis mask <named> <unknown>" (the element
// masks of its geometry's element name and of a name it lacks), sets the
// second box's morph channel 0 to target 0 at full weight ("vis morph
// <targets> <factor>"), raises the upper control points of the third box's
// lattice ("vis lattice <sizes> (point 1 1 1)"), casts a ray straight down
// from rayFrom at the first box ("vis ray <element> (where it hit)": -1
// and the zero vector for a miss) and logs "vis raised".

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct VisualSwapWatch {
    uint32_t rectObjectKey = 0;     // carries the script
    uint32_t morphObjectKey = 0;    // its geometry has one morph target
    uint32_t latticeObjectKey = 0;  // its geometry has a 2 x 2 x 2 lattice
    const char* elementName = "";   // the first box's element
    float raise = 0;                // added to the upper control points' z
    float rayFrom[3] = {};          // above the first box
    int32_t waitRounds = 12;        // quarter seconds before the changes
    int32_t releaseKey = 0x20;      // the space bar
    int32_t holdFrames = 1200;
};

std::vector<ScriptPart> VisualSwapScript(uint32_t componentKey, uint32_t first, const VisualSwapWatch& watch);

}  // namespace qeltest::script
