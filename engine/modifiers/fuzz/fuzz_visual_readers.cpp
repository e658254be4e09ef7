// A particle or trail component body from outside: the first byte picks
// the reader (bit 0 the trail generator, else the particle component), the
// second is the data version; read in both byte orders. No input may
// crash, leak or hang; a particle body the reader takes is cloned (the
// generators shared) and both copies are freed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/visual/ParticleModifier.h"
#include "modifiers/visual/TrailModifier.h"
#include "render/effects/TrailKinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    Z3D_RegisterTrailKinds();
    const uint32_t version = data[1];
    for (bool swap : {false, true}) {
        MemoryStream stream(data + 2, uint32_t(size - 2));
        StreamReader reader(&stream, swap);
        if (data[0] & 1) {
            TRG_TrailModifier trail;
            TRG_ReadBody(trail, reader, version, 0x06000001);
            continue;
        }
        auto* particles = new PAR_ParticleModifier;
        if (PAR_ReadBody(*particles, reader, version, 0x06000002)) {
            if (particles->SubSystemCount() > PAR_ParticleModifier::MaxSubSystems) std::abort();
            delete particles->Clone(nullptr, 0, nullptr);
        }
        delete particles;
    }
    return 0;
}
