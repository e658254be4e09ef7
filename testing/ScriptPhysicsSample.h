#pragma once
// The physics demo's script, on the event zone's object: it holds the cube
// in the air and hides the marker ("phys start (x, y, z)"), lets the cube
// fall when the space bar goes down ("phys release ..."; on its own after
// holdFrames frames), then each frame asks its zone whether the falling
// cube's position lies in it; on entry it logs "phys zone entered (x, y, z)"
// and shows the marker, then logs the cube's place and the rope's end every
// half second ("phys cube (x, y, z)", "phys rope (x, y, z)").

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct PhysicsWatch {
    uint32_t zoneObjectKey = 0;    // carries the script and the event zone
    uint32_t cubeObjectKey = 0;    // carries the dynamics component
    uint32_t markerObjectKey = 0;  // its first visual is hidden until entry
    uint32_t ropeEndObjectKey = 0;  // the rope's last link
    int32_t releaseKey = 0x20;      // the space bar
    int32_t holdFrames = 3600;      // the longest hold, for a run nobody presses a key in
};

std::vector<ScriptPart> PhysicsScript(uint32_t componentKey, uint32_t first, const PhysicsWatch& watch);

}  // namespace qeltest::script
