#pragma once
// The path demo's script, on the "pathzone" object: every quarter second it
// logs "path node <n>", n the node of the world-level network whose box
// holds the probe point (NET_NodeByBoxPos), -1 for none.

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct PathWatch {
    uint32_t networkKey = 0;
    float probe[3] = {0, 0, 0};
};

std::vector<ScriptPart> PathScript(uint32_t componentKey, uint32_t first, const PathWatch& watch);

}  // namespace qeltest::script
