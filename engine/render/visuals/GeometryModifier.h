#pragma once

// Geometry modifiers: small objects on a geometry's list that deform its
// points and normals for each draw, or feed the GPU with extra vertex data.
// The twelve types are kept as prototypes, one per stored type code.

#include <cstdint>

#include "core/math/Matrix4.h"

class StreamReader;
class Z3D_Visual;
class Z3D_geometric;

class Z3D_GeometryModifier {
public:
    static constexpr uint32_t Disabled = 0x1;
    static constexpr uint32_t GpuSide = 0x2;

    virtual ~Z3D_GeometryModifier() = default;
    // On the prototype: reads the type's stored record into a new modifier;
    // none when the record is refused or the type stores nothing.
    virtual Z3D_GeometryModifier* Load(StreamReader& reader, void* context) = 0;
    virtual Z3D_GeometryModifier* Create(Z3D_geometric* geometry) = 0;
    virtual Z3D_GeometryModifier* Clone() = 0;
    virtual uint32_t GetType() const = 0;
    virtual void ResetObject(Z3D_Visual* object) = 0;
    virtual void Destroy() = 0;
    virtual uint32_t Query1(Z3D_Visual* object) { (void)object; return 0; }
    virtual uint32_t Query2() { return 0; }
    virtual bool IsEnabled(const Z3D_Visual* object) const { (void)object; return (flags & Disabled) == 0; }
    virtual const mth::Matrix4* Apply(Z3D_Visual* object, const mth::Matrix4* matrix) { (void)object; return matrix; }
    virtual void Prepare() {}
    virtual const mth::Matrix4* ApplyGpu(Z3D_Visual* object, const mth::Matrix4* matrix, void* packet) {
        (void)object;
        (void)packet;
        return matrix;
    }
    virtual uint32_t GetShaderFeatures() const { return 0; }
    virtual uint32_t IsGpuSide() const { return 0; }
    virtual uint32_t GetRequirements() const { return 0; }
    virtual void QueryObject(Z3D_Visual* object, uint32_t id, void* destination) {
        (void)object;
        (void)id;
        (void)destination;
    }
    virtual float QueryObjectFloat(Z3D_Visual* object, uint32_t id) { (void)object; (void)id; return 0.0f; }
    virtual void SetObjectFloat(Z3D_Visual* object, uint32_t id, float value) {
        (void)object;
        (void)id;
        (void)value;
    }
    virtual void SetObjectValue(Z3D_Visual* object, uint32_t id, uint32_t value) {
        (void)object;
        (void)id;
        (void)value;
    }
    virtual void* QueryObject3(Z3D_Visual* object, uint32_t id) { (void)object; (void)id; return nullptr; }
    virtual void* QueryObject4(Z3D_Visual* object, uint32_t id) { (void)object; (void)id; return nullptr; }

    uint32_t flags = 0;
    Z3D_GeometryModifier* next = nullptr;
    Z3D_geometric* owner = nullptr;
};
