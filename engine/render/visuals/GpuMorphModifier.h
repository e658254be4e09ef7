#pragma once

// Prepares a geometry for morphing in the vertex shader: the offsets of two
// other geometries with the same points (shapes A and B) from it, quantised
// into two streams of one 32-bit word a point with one shared scale that
// every draw hands to the shader. Never run by the CPU chain.

#include <cstdint>

#include "render/visuals/GeometryModifier.h"

class Z3D_GpuMorphModifier final : public Z3D_ModifierKind<Z3D_GpuMorphModifier, 1> {
public:
    static constexpr uint32_t StreamsBuilt = 0x4;

    Z3D_GpuMorphModifier() { flags = GpuSide; }
    ~Z3D_GpuMorphModifier() override;

    // The stored record; the shapes are asked of the loader by key.
    Z3D_GeometryModifier* Load(StreamReader& reader, void* context) override;
    Z3D_GeometryModifier* Clone() override;
    uint32_t GetRequirements() const override { return 0x20000000; }
    uint32_t IsGpuSide() const override { return 1; }
    uint32_t GetShaderFeatures() const override { return 3; }
    // Builds the streams once; the owner's vertex format is cleared so that
    // its refresh rebuilds the GPU data with them.
    void Prepare() override;
    // (scale, scale, scale, scale) as the packet's shader constant.
    const mth::Matrix4* ApplyGpu(Z3D_Visual* object, const mth::Matrix4* matrix, void* packet) override;
    // The owner's two streams from the shapes; nothing without either.
    void BuildStreams();

    Z3D_geometric* shapeA = nullptr;
    Z3D_geometric* shapeB = nullptr;
    float scale = 0;
};
