#pragma once

// Weighted morph targets added to a geometry's points on the CPU. The
// targets belong to the geometry; which are active, and how strongly, each
// geometric object decides for each of its geometry's morph modifiers
// through 128 morph channels (an attachment of kind 3) and one factor.

#include <cstdint>
#include <vector>

#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"
#include "render/visuals/ObjectModifier.h"

class Z3D_MorphChannels final : public Z3D_ObjectModifier {
public:
    static constexpr uint32_t Count = 128;
    Z3D_MorphChannels() : Z3D_ObjectModifier(KindMorphChannels) { Reset(); }
    // Every channel free, weights 0, factor 1, count 0.
    void Reset() override;
    Z3D_ObjectModifier* Clone() const override;

    int32_t targets[Count];
    float weights[Count];
    uint32_t channelCount = 0;
    float factor = 1.0f;
    uint32_t spareWord = 0;
    // The morph modifier the channels drive (compared, never followed).
    const Z3D_GeometryModifier* modifier = nullptr;
};

// The object's channels for the modifier, created and attached when
// missing; none without an object.
Z3D_MorphChannels* Z3D_GetMorphChannels(Z3D_Visual* object, const Z3D_GeometryModifier* modifier);
// The same without creating them.
Z3D_MorphChannels* Z3D_FindMorphChannels(const Z3D_Visual* object, const Z3D_GeometryModifier* modifier);

struct Z3D_MorphTarget {
    uint32_t kind = 0;  // 0 shape, else combination
    std::vector<uint32_t> indices;  // shape: point of each entry
    std::vector<Z3D_Vec3f> deltas;  // shape
    uint32_t subTargets[6] = {};    // combination
    float subWeights[6] = {};
};

class Z3D_MorphModifier final : public Z3D_ModifierKind<Z3D_MorphModifier, 3> {
public:
    static constexpr uint32_t NewestVersion = 3;
    static constexpr float Threshold = 0.001f;

    // The stored record; none when it ends early or is of a later version.
    // A record read whole whose indices point outside its points or
    // targets is kept out of the geometry (Usable answers false).
    Z3D_GeometryModifier* Load(StreamReader& reader, void* context) override;
    Z3D_GeometryModifier* Create(Z3D_geometric* geometry) override;
    Z3D_GeometryModifier* Clone() override;
    bool Usable() const override { return usable; }
    bool IsEnabled(const Z3D_Visual* object) const override;
    void ResetObject(Z3D_Visual* object) override;
    uint32_t GetRequirements() const override { return 0x100000; }
    // Keeps the point count equal to the geometry's, dropping entries of
    // points it no longer has.
    void Prepare() override;
    const mth::Matrix4* Apply(Z3D_Visual* object, const mth::Matrix4* matrix) override;
    static void SetChannels(Z3D_MorphChannels& channels, const int32_t* indices, const float* weights, uint32_t n);

    std::vector<Z3D_MorphTarget> targets;
    uint32_t pointCount = 0;
    uint32_t activeCount = 0;
    int32_t activeTargets[Z3D_MorphChannels::Count];
    float activeWeights[Z3D_MorphChannels::Count];
    bool usable = true;
};
