#pragma once
// The visual demo's script, on an object of its own: it logs the cube's
// instance colour ("vis colour before N"), recolours the cube through its
// visual component (a queued render command), and a frame later logs the
// colour the renderer applied ("vis colour after N").

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct VisualRecolour {
    uint32_t cubeObjectKey = 0;  // its first visual component is recoloured
    uint32_t colour = 0;
    float delay = 0.0f;  // seconds before the recolour
};

std::vector<ScriptPart> VisualScript(uint32_t componentKey, uint32_t first, const VisualRecolour& recolour);

}  // namespace qeltest::script
