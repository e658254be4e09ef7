// The channels through which an animation track's interpolation events
// without a target object write the current world's ambience: the record
// the world library's setters change (the override, else the alternate
// while selected, else the default).

#include <cstddef>

#include "kernel/EngineKernel.h"
#include "render/scene/LightingPreset.h"
#include "world/RenderParamBlender.h"

namespace {

// The channels name the fog block by its 32-bit words.
static_assert(offsetof(Z3D_FogBlock, color) == 1 * 4 && offsetof(Z3D_FogBlock, density) == 2 * 4 &&
              offsetof(Z3D_FogBlock, value9) == 8 * 4 && offsetof(Z3D_FogBlock, value10) == 9 * 4);

}  // namespace

void EngineKernel::SetWorldIntChannel(uint32_t channel, uint32_t value) {
    if (!blender) return;
    using P = Z3D_LightingPreset;
    switch (channel) {
    case 100: blender->Set([](P& p) -> uint32_t& { return p.clearColor; }, value); break;
    case 101: blender->Set([](P& p) -> uint32_t& { return p.ambientColor; }, value); break;
    case 102: blender->Set([](P& p) -> uint32_t& { return p.thirdColor; }, value); break;
    case 110: blender->Set([](P& p) -> uint32_t& { return p.fog.color; }, value); break;  // fog word 1
    default: break;
    }
}

void EngineKernel::SetWorldFloatChannel(uint32_t channel, float value) {
    if (!blender) return;
    using P = Z3D_LightingPreset;
    switch (channel) {
    case 100: blender->Set([](P& p) -> float& { return p.fog.value9; }, value); break;   // fog word 8
    case 101: blender->Set([](P& p) -> float& { return p.fog.value10; }, value); break;  // fog word 9
    case 102: blender->Set([](P& p) -> float& { return p.fog.density; }, value); break;  // fog word 2
    default: break;
    }
}
