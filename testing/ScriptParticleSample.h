#pragma once
// The particle demo's script, on the particle cloud's object: after a
// delay it logs the cloud's particle maximum ("par max before N"), sets it
// to 0 through the sub-system that the component hands out by handle, and
// a frame later logs it again ("par max after N").

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

struct ParticleChange {
    uint32_t objectKey = 0;  // its first particle component is changed
    int32_t maxParticles = 0;
    float delay = 0.0f;  // seconds before the change
};

std::vector<ScriptPart> ParticleScript(uint32_t componentKey, uint32_t first, const ParticleChange& change);

}  // namespace qeltest::script
