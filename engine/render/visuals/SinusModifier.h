#pragma once

// Travelling sine waves along the axes: the displacement along one axis is
// the sum of two sines of the other two coordinates, each wave's amplitude,
// frequency and speed a constant or a curve over the running time, each
// axis optionally following an offset curve instead, weighted per point by
// a colour layer's alpha. The wave state is the modifier's: every object
// drawing the geometry shows the same wave.

#include "core/math/Curve.h"
#include "render/visuals/GeometryModifier.h"

class Z3D_SinusModifier final : public Z3D_ModifierKind<Z3D_SinusModifier, 0> {
public:
    static constexpr uint32_t MoveX = 0x10000, MoveY = 0x20000, MoveZ = 0x40000;
    static constexpr uint32_t WeightByLayer = 0x100000, InvertWeight = 0x200000;
    static constexpr uint32_t NewestVersion = 4;

    Z3D_SinusModifier() = default;
    ~Z3D_SinusModifier() override;

    // The stored record; none when it ends early, is of a later version
    // or names a curve (no curve loader is installed).
    Z3D_GeometryModifier* Load(StreamReader& reader, void* context) override;
    Z3D_GeometryModifier* Clone() override;
    void ResetObject(Z3D_Visual* object) override;
    uint32_t GetRequirements() const override { return 0x100000; }
    const mth::Matrix4* Apply(Z3D_Visual* object, const mth::Matrix4* matrix) override;

    float initialPhase[3] = {0, 0, 0};
    float phase[3] = {0, 0, 0};
    float speed[3] = {1, 1, 1};
    float amplitude[3] = {1, 1, 1};
    float frequency[3] = {1, 1, 1};
    mth::Curve* amplitudeCurves[3] = {};
    mth::Curve* frequencyCurves[3] = {};
    mth::Curve* speedCurves[3] = {};
    mth::Curve* offsetCurves[3] = {};
    float time = 0;
    uint32_t frameStamp = 0;
    uint8_t weightSource = 0;  // 0 none, 1 the layer of role 0, 2 of role 1

private:
    void ForEachCurve(void (*f)(mth::Curve*));
};
