#pragma once
// The physics demo's script, on the event zone's object: it holds the cube
// in the air and hides the marker ("phys start (x, y, z)"), lets the cube
// fall after a hold ("phys release ..."), then each frame asks its zone whether the falling cube's
// position lies in it; on entry it logs "phys zone entered (x, y, z)" and
// shows the marker, then logs the cube's place every half second
// ("phys cube (x, y, z)").

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct PhysicsWatch {
    uint32_t zoneObjectKey = 0;    // carries the script and the event zone
    uint32_t cubeObjectKey = 0;    // carries the dynamics component
    uint32_t markerObjectKey = 0;  // its first visual is hidden until entry
    float hold = 10.0f;            // seconds the cube is held in the air ("phys release" then)
};

std::vector<ScriptPart> PhysicsScript(uint32_t componentKey, uint32_t first, const PhysicsWatch& watch);

}  // namespace qeltest::script
