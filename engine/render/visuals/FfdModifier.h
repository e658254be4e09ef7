#pragma once

// Free-form deformation: a box in the geometry's space divided into a
// lattice of control points; every point inside the box becomes the
// Bernstein-weighted sum of the control points.

#include <cstdint>
#include <vector>

#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"

class Z3D_FFDModifier final : public Z3D_ModifierKind<Z3D_FFDModifier, 6> {
public:
    static constexpr uint32_t MinCount = 2, MaxCount = 16;

    Z3D_FFDModifier() { BuildRegularLattice(); }

    // The stored record; none when it ends early or a stored count lies
    // outside 2..16.
    Z3D_GeometryModifier* Load(StreamReader& reader, void* context) override;
    // The default counts over the box of the geometry's bounding volume.
    Z3D_GeometryModifier* Create(Z3D_geometric* geometry) override;
    Z3D_GeometryModifier* Clone() override;
    uint32_t GetRequirements() const override { return 0x100000; }
    const mth::Matrix4* Apply(Z3D_Visual* object, const mth::Matrix4* matrix) override;

    // Counts clamped to 2..16, control points evenly over the box.
    void BuildRegularLattice();
    // The lattice at (u, v, w) in 0..1.
    Z3D_Vec3f Evaluate(float u, float v, float w) const;
    static void BernsteinWeights(uint32_t count, float t, float* weights);
    Z3D_Vec3f& ControlPoint(uint32_t i, uint32_t j, uint32_t k) { return controlPoints[(i * ny + j) * nz + k]; }

    uint8_t nx = 3, ny = 3, nz = 3;
    Z3D_Vec3f endPoint{5, 5, 5};
    Z3D_Vec3f origin{0, 0, 0};
    std::vector<Z3D_Vec3f> controlPoints;
};
