#pragma once
// The navigation demo's script, on the character cube: it builds a layer
// over the ground's collision map, drops the cube onto the ground with a
// world ray cast, asks for a path past the wall and moves the cube from
// node to node, logging each ("nav node <i> (x, y, z)"). From the goal it
// walks back over the ground's triangles by the map's next-step tables
// ("nav tri <id> (x, y, z)" per triangle, then "nav routed").

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct NavigationWalk {
    uint32_t groundObjectKey = 0;  // the object carrying the collision map
    uint32_t groundMapKey = 0;     // its collision map component
    float start[3] = {};           // world space, above the ground
    float goal[3] = {};
    float radius = 0.4f;           // the agent radius of the layer
    float lift = 0.4f;             // the cube's centre above the ground
    float hold = 10.0f;            // seconds at each node (long enough for a busy machine's captures)
    int32_t maxNodes = 16;
    float triangleHold = 0.4f;     // seconds on each triangle of the walk back
};

// The component first, then the model and the function at first, first + 1.
std::vector<ScriptPart> NavigationScript(uint32_t componentKey, uint32_t first, const NavigationWalk& walk);

}  // namespace qeltest::script
