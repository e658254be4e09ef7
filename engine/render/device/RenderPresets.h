#pragma once

// The renderer's fixed state tables, selected by index: 36 blend presets,
// 96 depth-stencil presets (six depth modes times sixteen stencil variants)
// and 13 sampler presets, each one shared state object of the state cache.

#include <cstdint>

#include "render/device/StateCache.h"

class Z3D_RenderPresets {
public:
    static constexpr uint32_t BlendCount = 36;
    static constexpr uint32_t DepthModes = 6, StencilVariants = 16;
    static constexpr uint32_t DepthStencilCount = DepthModes * StencilVariants;
    static constexpr uint32_t SamplerCount = 13;

    static Z3D_BlendDesc BlendDescription(uint32_t index);
    // stencilCap: the device's stencil capability (variant 8 writes only with it).
    static Z3D_DepthStencilDesc DepthStencilDescription(uint32_t depthMode, uint32_t stencilVariant, bool stencilCap);
    static Z3D_SamplerDesc SamplerDescription(uint32_t index);

    // Takes one reference of each preset from the cache.
    void Build(Z3D_StateCache* cache, bool stencilCap);
    void BuildStates(Z3D_StateCache* cache, bool stencilCap);
    void BuildSamplers(Z3D_StateCache* cache);
    // Give back the references (the cache keeps its own) and clear the slots.
    void ReleaseStates();
    void ReleaseSamplers();

    Z3D_BlendState* Blend(uint32_t i) const { return i < BlendCount ? blend[i] : nullptr; }
    Z3D_DepthStencilState* DepthStencil(uint32_t mode, uint32_t variant) const {
        return mode < DepthModes && variant < StencilVariants ? depthStencil[mode * StencilVariants + variant] : nullptr;
    }
    Z3D_SamplerState* Sampler(uint32_t i) const { return i < SamplerCount ? sampler[i] : nullptr; }

    Z3D_BlendState* blend[BlendCount] = {};
    Z3D_DepthStencilState* depthStencil[DepthStencilCount] = {};
    Z3D_SamplerState* sampler[SamplerCount] = {};
};
