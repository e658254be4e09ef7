#pragma once

// Four small CPU-side modifiers: normals recomputed from the points the
// modifiers before produced, the point array an object supplies, the
// per-object capture of a draw's final points and normals, and the number
// of fur shells a draw gets, fading with distance.

#include <cstdint>
#include <vector>

#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"
#include "render/visuals/ObjectModifier.h"

class Z3D_RecomputeNormalsModifier final : public Z3D_ModifierKind<Z3D_RecomputeNormalsModifier, 4> {
public:
    // Stores nothing.
    Z3D_GeometryModifier* Load(StreamReader&, void*) override { return Create(nullptr); }
    Z3D_GeometryModifier* Clone() override;
    uint32_t GetRequirements() const override { return 0x200000; }
    const mth::Matrix4* Apply(Z3D_Visual* object, const mth::Matrix4* matrix) override;
};

// The point array a geometric object draws from (attachment of kind 4).
class Z3D_VertexOverride final : public Z3D_ObjectModifier {
public:
    Z3D_VertexOverride() : Z3D_ObjectModifier(KindVertexOverride) {}
    const std::vector<Z3D_Vec3f>* points = nullptr;
    const uint32_t* count = nullptr;
    uint32_t disabled = 0;
    uint32_t stamp = 0;
};

class Z3D_VerticesModifier final : public Z3D_ModifierKind<Z3D_VerticesModifier, 8> {
public:
    // Stores nothing.
    Z3D_GeometryModifier* Load(StreamReader&, void*) override { return Create(nullptr); }
    Z3D_GeometryModifier* Clone() override;
    uint32_t GetRequirements() const override { return 0x100000; }
    const mth::Matrix4* Apply(Z3D_Visual* object, const mth::Matrix4* matrix) override;

    uint32_t stamp = 1;
    uint32_t pointCount = 0;  // the owner's, for the override to point at
};

struct Z3D_VertexCapture {
    const Z3D_Visual* object = nullptr;
    std::vector<Z3D_Vec3f> points, pointNormals, normals;
    uint32_t pointCount = 0, normalCount = 0;
    mth::Matrix4 matrix = mth::Matrix4::Identity();
};

class Z3D_VertexGizmosModifier final : public Z3D_ModifierKind<Z3D_VertexGizmosModifier, 9> {
public:
    // Stores nothing.
    Z3D_GeometryModifier* Load(StreamReader&, void*) override { return Create(nullptr); }
    Z3D_GeometryModifier* Clone() override;
    const mth::Matrix4* Apply(Z3D_Visual* object, const mth::Matrix4* matrix) override;

    std::vector<Z3D_VertexCapture> captures;
};

class Z3D_FurModifier final : public Z3D_ModifierKind<Z3D_FurModifier, 10> {
public:
    Z3D_GeometryModifier* Load(StreamReader& reader, void* context) override;
    Z3D_GeometryModifier* Clone() override;
    // The shells of this draw into the renderer's modifier input.
    const mth::Matrix4* Apply(Z3D_Visual* object, const mth::Matrix4* matrix) override;
    // The camera's distance to the centre of the geometry's box as drawn.
    static float LodDistance(const Z3D_geometric* geometry, const mth::Matrix4& matrix);

    float fadeStart = 0, fadeEnd = 0;
    float shellLength = 3.5f;  // hundredths of a unit
    float unused[2] = {0, 0};
    uint32_t lastShellCount = 0;
    uint32_t shellCount = 10;
};
