#pragma once
// Helpers of the particle tests: a live particle put straight into an
// emitter's pool, and integer parameter words stored in float slots.

#include <cstdint>
#include <cstring>

#include "render/effects/ParticleElem.h"

namespace partest {

// A particle of stage 0 at the point, its sizes the given one.
inline Particle& AddParticle(PARticuleElem& e, const mth::Vector3& at, const mth::Vector3& velocity, float life,
                             float size = 0.5f) {
    Particle& p = *e.AllocParticle();
    p.stage = 0;
    p.remainingLife = life;
    p.position = at;
    p.velocity = velocity;
    p.current.size[0] = p.current.size[1] = size;
    p.stageStart = p.current;
    return p;
}

// The float slot holding an integer word's bits.
inline float Word(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace partest
