#pragma once
// The landscape's script: at start it switches the decals and the lava
// pre-pass of the simulated world on through the grid manager's flag
// words (the fire shows as the simulation's particles, which the fire
// composite's bit would replace), then paints a ring decal every frame
// (decals last one frame).

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct LandscapeRing {
    float x = 150.0f, y = 128.0f, inner = 14.0f, outer = 22.0f;
    uint32_t colour = 0xFFFFC830u;  // 0xAARRGGBB
};
// SimulatorFlags bit 28 (decals); SimulatorExtendedFlags bit 10 (lava).
constexpr uint32_t kLandscapeFlags = 1u << 28, kLandscapeExtendedFlags = 1u << 10;

// The component first, then the model and the function, at keys first,
// first + 1 (the component at componentKey).
std::vector<ScriptPart> LandscapeScript(uint32_t componentKey, uint32_t first, const LandscapeRing& ring = {});

}  // namespace qeltest::script
