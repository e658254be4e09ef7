// Stored Ocean visuals come from outside tools: any bytes must be refused
// or give a sea whose arrays match its sizes, whose waves step and whose
// grid projects and fills its vertices without reading out of its arrays.

#include <vector>

#include "core/Stream.h"
#include "render/effects/Ocean.h"
#include "render/fuzz/FuzzEffects.h"
#include "render/visuals/VisualLoad.h"
#include "render/visuals/VisualTypes.h"

namespace {

void Run(const uint8_t* data, size_t size) {
    static const bool installed = (Z3D_RegisterOceanReader(), true);
    (void)installed;
    MemoryStream stream(data, uint32_t(size));
    Z3D_VisualResource* r = Z3D_ReadVisualResource(&stream, 0x0F000001);
    auto* ocean = dynamic_cast<Z3D_Ocean*>(r);
    if (!ocean) {
        if (r) r->Release();
        return;
    }
    auto* sea = static_cast<Z3D_OceanSea*>(ocean->ocean.owned[0]);
    FUZZ_CHECK(sea && sea->sea);
    Z3D_OceanSeaState& s = *sea->sea;
    FUZZ_CHECK(s.width == sea->gridSize && s.height == sea->gridSize);
    FUZZ_CHECK(s.positions.size() == size_t(s.width) * s.height);
    FUZZ_CHECK(s.heights.size() == size_t(1) << (2 * s.g));
    FUZZ_CHECK(sea->indices.size() == size_t(sea->primitiveCount) * 3);
    for (uint16_t i : sea->indices) FUZZ_CHECK(i < s.positions.size());
    // Large seas are read whole but stepped only when small, so a run stays short.
    if (s.g <= 6 && s.width <= 64) {
        ENG_Srand(1);
        sea->StepWaves(12.5);
        mth::Vector3 direction{0.1f, 1, -0.3f};
        sea->BuildProjectedGrid({0, 0, 6}, direction);
        sea->FillCpuVertices(sea->cpuVertices[0].data());
    }
    ocean->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzEffectInput(data, size, 0, 1u << 16, Run);
}
