#pragma once

// The points of a geometry as simulated particles: masses, springs of rest
// length between point pairs, gravity, wind, a pull towards the shape the
// earlier modifiers delivered, and the drag of the object's own motion.
// Every geometric object drawing the geometry simulates on its own.

#include <cstdint>
#include <vector>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"

struct Z3D_Spring {
    uint32_t a = 0, b = 0;
    float restLength = 0;
};

struct Z3D_SpringModel {
    mth::Vector3 gravity{0, 0, -1};
    mth::Vector3 wind{0, 0, 0};
    float damping = 0.04f;
    float springDamping = 4.0f;
    float springStiffness = 0.6f;
    float windStrength = 1.0f;
    float inertia = 1.0f;
    float targetPull = 50.0f;
};

struct Z3D_SpringPoint {
    mth::Vector3 previous, normal, position, velocity, target, acceleration;
};

struct Z3D_SpringObjectState {
    const Z3D_Visual* object = nullptr;
    std::vector<Z3D_SpringPoint> points;
    Z3D_SpringModel model;  // gravity and wind of this object, the rest copied
    mth::Matrix4 previousMatrix = mth::Matrix4::Identity();
};

class Z3D_SpringModifier final : public Z3D_ModifierKind<Z3D_SpringModifier, 5> {
public:
    static constexpr uint32_t Gravity = 0x10000, Wind = 0x20000, Inertia = 0x40000, Colliders = 0x80000,
                              PositionBased = 0x100000, TargetPull = 0x200000;
    static constexpr uint32_t NewestVersion = 3;

    // The stored record; none when it ends early, is of a later version or
    // its counts outgrow the data. A record read whole whose springs name
    // points past its masses is kept out of the geometry.
    Z3D_GeometryModifier* Load(StreamReader& reader, void* context) override;
    Z3D_GeometryModifier* Clone() override;
    // Also false when the masses are not one per point of the owner.
    bool Usable() const override;
    void ResetObject(Z3D_Visual* object) override;
    // The object's state made when the geometry is prepared for it, and
    // dropped when the object lets the geometry go.
    void TrackObject(Z3D_Visual* object) override { AddObject(object); }
    void ForgetObject(const Z3D_Visual* object) override;
    // Id 1 the object's gravity, 2 its wind (world space).
    void SetObjectVector(Z3D_Visual* object, uint32_t id, const mth::Vector3& value) override;
    uint32_t GetRequirements() const override { return 0x300000; }
    const mth::Matrix4* Apply(Z3D_Visual* object, const mth::Matrix4* matrix) override;

    // A state for the object, reset from the geometry; the existing one when
    // it has one already. Main thread: the list changes once the render
    // thread's frame is done.
    Z3D_SpringObjectState* AddObject(const Z3D_Visual* object);
    Z3D_SpringObjectState* FindState(const Z3D_Visual* object);

    std::vector<Z3D_Spring> springs;
    std::vector<Z3D_SpringObjectState> states;
    std::vector<float> masses;
    Z3D_SpringModel model;
    uint32_t iterations = 1;
    uint32_t colliderGroup = 0, colliderInclude = 0xFFFFFFFFu, colliderExclude = 0;
    uint32_t frameStamp = 0;
    bool usable = true;

private:
    void Reset(Z3D_SpringObjectState& state) const;
    void Accelerations(Z3D_SpringObjectState& state, const mth::Matrix4& m, const float* targets);
    void Integrate(Z3D_SpringObjectState& state, float dt, float* current);
    void Constrain(Z3D_SpringObjectState& state);

    std::vector<Z3D_Vec3f> now_;  // the simulated points, for their normals
};
