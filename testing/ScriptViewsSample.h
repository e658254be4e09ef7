#pragma once
// The views demo's script, on the target standing behind the occluder: it
// has viewport 0 cull through its sectors, then logs every quarter second, while the target stays behind the wall,
// "views hidden <a> <b> <ratio>" (whether its own and the other target's
// bounding volumes are seen, the other's screen-size ratio in viewport 0),
// then, once the release key goes down (a run's capture of the hidden
// target is taken by then) or after at most holdFrames frames more, moves
// itself out beside the wall ("views moved") and logs
// "views shown <a> <b> <ratio>" from then on.

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct ViewsWatch {
    uint32_t hiddenObjectKey = 0;  // carries the script and a bounding volume
    uint32_t shownObjectKey = 0;   // the other target, with a bounding volume
    float movedTo[3] = {0, 0, 0};
    int32_t hiddenRounds = 16;     // quarter seconds behind the wall
    int32_t releaseKey = 0x20;     // the space bar
    int32_t holdFrames = 1200;
};

std::vector<ScriptPart> ViewsScript(uint32_t componentKey, uint32_t first, const ViewsWatch& watch);

}  // namespace qeltest::script
