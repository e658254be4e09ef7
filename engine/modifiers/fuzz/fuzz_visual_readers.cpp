// A show or sound component body from outside: the first byte modulo 8
// picks the reader (0 and 7 the particle component, 1 the trail generator,
// 2 the visual, 3 the visual farm, 4 the sound bank, 5 the sound area, 6
// the sound linker's data), the second is the data version; read in both
// byte orders with no loader, so no key the data names is followed. No
// input may crash, leak or hang; what a reader takes keeps its invariants,
// a particle body is cloned (the generators shared) and both are freed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/sound/SoundAreaModifier.h"
#include "modifiers/sound/SoundBank.h"
#include "modifiers/sound/SoundLinker.h"
#include "modifiers/visual/ParticleModifier.h"
#include "modifiers/visual/TrailModifier.h"
#include "modifiers/visual/VisualFarm.h"
#include "modifiers/visual/VisualModifier.h"
#include "render/effects/TrailKinds.h"

namespace {

void Particles(StreamReader& reader, uint32_t version) {
    auto* particles = new PAR_ParticleModifier;
    if (PAR_ReadBody(*particles, reader, version, 0x06000002)) {
        if (particles->SubSystemCount() > PAR_ParticleModifier::MaxSubSystems) std::abort();
        delete particles->Clone(nullptr, 0, nullptr);
    }
    delete particles;
}

void Visual(StreamReader& reader, uint32_t version) {
    auto* visual = new VIS_VisualModifier;
    visual->version = uint16_t(version);
    // Older records hold nothing past the header.
    if (version >= 19 && VIS_ReadBody(*visual, reader, 0x06000003)) {
        const int32_t special = visual->specialExtension;
        if (special >= int32_t(visual->extensions.size())) std::abort();
        if (special >= 0 && visual->extensions[size_t(special)].kind != 2) std::abort();
    }
    delete visual;
}

void Farm(StreamReader& reader, uint32_t version) {
    auto* farm = new VIF_Farm;
    // The slots are dealt once a mesh-list farm starts over.
    farm->flags |= VIF_Farm::FlagMeshList;
    if (VIF_ReadBody(*farm, reader, version, 0x06000004)) {
        farm->ResetInstances();
        for (uint32_t i = 0; i < farm->visuals.size(); ++i)
            if (!farm->SlotsConsistent(i)) std::abort();
    }
    delete farm;
}

void Bank(StreamReader& reader, uint32_t version) {
    auto* bank = new SNK_SoundBank;
    bank->version = uint16_t(version);
    SNK_ReadBody(*bank, reader, 0x06000005);
    delete bank;
}

void Area(StreamReader& reader, uint32_t version) {
    auto* area = new SNF_SoundArea;
    area->version = uint16_t(version);
    if (SNF_ReadBody(*area, reader, nullptr))
        for (const auto& slot : area->area.slots)
            if (SNF_ComputeBindOrder(slot.binds).size() != slot.binds.size()) std::abort();
    area->Unregister(true);
}

void LinkerData(StreamReader& reader) {
    SNL_Data data;
    if (!SNL_DataReadBody(data, reader)) return;
    const uint32_t n = uint32_t(data.entries.size());
    for (uint32_t a = 0; a <= n && a < 64; ++a)
        for (uint32_t b = 0; b <= n && b < 64; ++b) (void)data.GetTransition(a, b);
    for (uint32_t i = 0; i < n; ++i)
        if (data.Find(data.entries[i].id) < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    Z3D_RegisterTrailKinds();
    const uint32_t version = data[1];
    for (bool swap : {false, true}) {
        MemoryStream stream(data + 2, uint32_t(size - 2));
        StreamReader reader(&stream, swap);
        switch (data[0] % 8) {
            case 1: {
                TRG_TrailModifier trail;
                TRG_ReadBody(trail, reader, version, 0x06000001);
                break;
            }
            case 2: Visual(reader, version); break;
            case 3: Farm(reader, version); break;
            case 4: Bank(reader, version); break;
            case 5: Area(reader, version); break;
            case 6: LinkerData(reader); break;
            default: Particles(reader, version); break;
        }
    }
    return 0;
}
