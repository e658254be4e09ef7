#pragma once

// The flexible chain (engine type 11) in its least form: its points, each
// maybe tied to a world object, simulated by one of six kinds whose
// restarts and updates are hooks of their own; and the Constraint type
// (26), whose reinitialisation is the base one.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/Transform.h"
#include "core/math/Vector3.h"
#include "world/Mdf.h"

struct OBJ;

constexpr uint16_t FLX_TypeKey = 11;
constexpr uint16_t CON_TypeKey = 26;
constexpr uint32_t FLX_Kinds = 6;

struct FlexiPoint {
    float rest[3] = {0, 0, 0};
    OBJ* object = nullptr;  // the point's world object, or none
};

// The rope's settings and its per-particle state (entry 0, the anchor, unused).
struct FlexiRope {
    mth::Vector3 gravity{0.0f, 0.0f, -9.81f};
    float segmentLength = 0.5f;
    float stiffnessTaper = 0.0f, stiffness = 0.0f;
    float damping = 1.0f;
    float plane[3] = {-1e30f, -1e30f, -1e30f};
    float friction[3] = {1.0f, 1.0f, 1.0f};
    std::vector<mth::Vector3> previous;
    std::vector<mth::Transform> particles;
    uint8_t axisMode = 2;
    uint8_t iterations = 10;
    mth::Vector3 freeOrient{0.0f, 0.0f, 1.0f};
};
constexpr uint32_t FLX_CeilingX = 0x10000, FLX_CeilingY = 0x20000, FLX_CeilingZ = 0x40000;

class FlexiMdf;
using FlexiKindHook = void (*)(FlexiMdf* flexi);
// The simulations of the kinds, set by their owners (none: nothing runs).
struct FlexiKindHooks {
    FlexiKindHook restart[FLX_Kinds] = {};
    FlexiKindHook update[FLX_Kinds] = {};
};
FlexiKindHooks& FLX_Hooks();

class FlexiMdf : public MDF {
public:
    FlexiMdf() { typeKey = FLX_TypeKey; }
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedRenderList; }
    void PostUpdate() override;  // the object update
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void ReplaceObject(OBJ* oldObject, OBJ* newObject);
    void CopyKind4State(FlexiMdf* target) const;

    uint32_t kind = 0;
    std::vector<FlexiPoint> points;
    // Kind 1: corrections and velocities per point; kind 4: one word.
    std::vector<mth::Vector3> kind1A, kind1B;
    FlexiRope rope;
    std::unique_ptr<uint32_t> kind4;
};

class ConstraintMdf : public MDF {
public:
    ConstraintMdf() { typeKey = CON_TypeKey; }
    MDF* NewInstance(void* owner, MDF* existing) override;
};

// One frame of the rope (kind 1): gravity, straightening, planes, the
// distance passes, damping, orientation, then the linked objects placed.
void FLX_RopeUpdate(FlexiMdf* flexi);

MDF* FLX_CreatePrototype();
MDF* CON_CreatePrototype();
