#pragma once

// The Constraint type (26): the description of one joint between two
// world objects as authored for a rigid-body engine. Nothing simulates it:
// its bodies are resolved once loaded and kept current when objects are
// replaced. And "Novodex" (25), a placeholder with no data.

#include <cstdint>
#include <memory>
#include <variant>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "world/Mdf.h"

struct OBJ;
class StreamReader;
namespace loa {
struct LoadRequest;
}

constexpr uint16_t CON_TypeKey = 26;
constexpr uint16_t NOX_TypeKey = 25;
// Set while the body references need no resolving.
constexpr uint32_t CON_BodiesResolved = 0x40000000;
constexpr uint16_t CON_JointFlagsRead = 0x2;

// Cylindrical (0) and prismatic (6).
struct CON_PlaneLimits {
    float low = 0, high = 0;
};
struct CON_D6Joint {
    struct Drive {
        uint32_t type = 0;
        float spring = 0, damping = 0, forceLimit = 0;
    };
    uint16_t specificFlags = 0;
    uint32_t motion[6] = {};  // linear x, y, z, swing 1, swing 2, twist
    // Value, restitution, spring, damping of: linear, swing 1, swing 2, twist low, twist high.
    float limit[20] = {};
    Drive drive[6];  // linear x, y, z, swing, twist, slerp
    mth::Matrix4 driveGoal = mth::Matrix4::Identity();
    mth::Vector3 goalLinearVelocity{}, goalAngularVelocity{};
    uint32_t projectionMode = 0;
    float projectionDistance = 0, projectionAngle = 0, driveRatio = 0;
};
struct CON_DistanceJoint {
    uint16_t specificFlags = 0;
    float low = 0, high = 0, damper = 0, spring = 0, target = 0;
};
struct CON_RevoluteJoint {
    uint16_t specificFlags = 0;
    float low = 0, high = 0, damper = 0, spring = 0, target = 0, velocityTarget = 0, maxForce = 0;
    uint32_t freeSpin = 0, projectionMode = 0;
    float projectionDistance = 0, projectionAngle = 0;
};
struct CON_SphericalJoint {
    uint16_t specificFlags = 0;
    mth::Vector3 swingAxis{};
    float swingLimit = 0, twistLow = 0, twistHigh = 0, swingDamper = 0, swingSpring = 0, swingTarget = 0,
          twistDamper = 0, twistSpring = 0, twistTarget = 0, jointDamper = 0, jointSpring = 0, jointTarget = 0;
    uint32_t projectionMode = 0;
    float projectionDistance = 0;
};

// The joint description: the common part and the type's own fields.
struct CON_Joint {
    uint32_t type = 0;
    uint32_t word = 0;
    uint16_t flags = 0;
    // Each body's stored key and the object it names, apart (a pointer needs 64 bits).
    uint32_t bodyKey[2] = {0, 0};
    OBJ* body[2] = {nullptr, nullptr};
    uint32_t words[2] = {0, 0};
    mth::Vector3 anchor[2]{};  // in body A's and body B's space
    std::variant<std::monostate, CON_PlaneLimits, CON_D6Joint, CON_DistanceJoint, CON_RevoluteJoint,
                 CON_SphericalJoint>
        specific;
};

class ConstraintMdf : public MDF {
public:
    ConstraintMdf() {
        typeKey = CON_TypeKey;
        flags |= CON_BodiesResolved;
    }
    void Unregister(bool deleteSelf) override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override { ReplaceObject(oldObject, newObject); }
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    void ReplaceObject(OBJ* oldObject, OBJ* newObject);

    uint32_t jointWord = 1;
    std::unique_ptr<CON_Joint> joint;  // none until a resource is read
};

// The placeholder: no data, nothing to load, never created for an owner.
class NoxMdf : public MDF {
public:
    NoxMdf() { typeKey = NOX_TypeKey; }
    void Unregister(bool deleteSelf) override { (void)deleteSelf; }
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    MDF* NewInstance(void* owner, MDF* existing) override {
        (void)owner, (void)existing;
        return nullptr;
    }
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override { (void)owner, (void)key, (void)destination; }
};

// The ".con" fields after the common header; false (logged with the key)
// on a short read.
bool CON_ReadBody(ConstraintMdf& c, StreamReader& reader, uint16_t version, uint32_t key);
void* CON_LoadModifier(loa::LoadRequest* request);

MDF* CON_CreatePrototype();
MDF* NOX_CreatePrototype();
