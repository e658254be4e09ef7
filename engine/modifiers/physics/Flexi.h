#pragma once

// The flexible chain (engine type 11): a list of linked world objects, or
// its own owner, moved every frame from other objects' transforms by one of
// six kinds (snake, rope, blend, snap, aim, spring chain).

#include <cstdint>
#include <vector>

#include "core/math/Transform.h"
#include "core/math/Vector3.h"
#include "world/Mdf.h"

struct OBJ;
class StreamReader;
namespace loa {
struct LoadRequest;
}

constexpr uint16_t FLX_TypeKey = 11;

enum FLX_Kind : uint32_t { FLX_Snake = 0, FLX_Rope = 1, FLX_Blend = 2, FLX_Snap = 3, FLX_Aim = 4, FLX_Spring = 5 };
constexpr uint32_t FLX_Kinds = 6;
// Modifier flag bits the kinds read: snap's sources and offset, the rope's
// ceilings per axis, the blend's look-at.
constexpr uint32_t FLX_Flag0 = 0x10000, FLX_Flag1 = 0x20000, FLX_Flag2 = 0x40000, FLX_Flag3 = 0x80000;
constexpr uint32_t FLX_CeilingX = FLX_Flag0, FLX_CeilingY = FLX_Flag1, FLX_CeilingZ = FLX_Flag2;
constexpr uint32_t FLX_SnapPosition = FLX_Flag0, FLX_SnapRotation = FLX_Flag1, FLX_SnapScale = FLX_Flag2,
                   FLX_SnapOffset = FLX_Flag3, FLX_BlendLookAt = FLX_Flag0;

// One link: the chain kinds' stored transform, and the linked object. The
// resource key and the object it names are kept apart (a pointer needs 64
// bits); the key is turned into the object once the world is loaded.
struct FlexiLink {
    mth::Transform stored;
    uint32_t key = 0;
    OBJ* object = nullptr;
};

struct FlexiSnake {
    std::vector<float> rest;  // entry i: rest distance from link i-1 (entry 0 unused)
    // Parameter ids 1 to 9, in this order.
    float turnRate = 0, rollRate = 0, lengthRate = 0, turnRateStep = 0, rollRateStep = 0, lengthScale = 0,
          bend1 = 0, bend2 = 0, bendStep = 0;
    uint8_t axisMode = 0;  // 0 X/Z, 1 Y/Z, 2 Z/Y, 3 from freeOrient
    mth::Vector3 freeOrient{0.0f, 0.0f, 0.0f};
};

// The rope's settings and its per-link state (entry 0, the anchor, unused).
struct FlexiRope {
    mth::Vector3 gravity{0.0f, 0.0f, -9.81f};
    float segmentLength = 0.5f;
    float stiffnessTaper = 0.0f, stiffness = 0.0f;
    float damping = 1.0f;
    float plane[3] = {-1e30f, -1e30f, -1e30f};
    float friction[3] = {1.0f, 1.0f, 1.0f};
    std::vector<mth::Vector3> correction, velocity, previous;
    std::vector<mth::Transform> particles;
    uint8_t axisMode = 2;
    uint8_t iterations = 10;
    mth::Vector3 freeOrient{0.0f, 0.0f, 1.0f};
};

constexpr uint8_t FLX_BlendPosition = 0x1, FLX_BlendRotation = 0x2, FLX_BlendScale = 0x4;
struct FlexiBlendRecord {
    uint8_t flags = 7;
    float position = 1.0f, rotation = 1.0f, scale = 1.0f;  // weights
};
struct FlexiBlend {
    std::vector<FlexiBlendRecord> records;  // kept one per link
    uint32_t lookAtLink = 0;
    uint8_t lookAtMode = 0;
};

// The aim's state: one 32-bit block of four bytes.
struct FlexiAim {
    uint8_t method = 0, axis = 0, spare[2] = {0, 0};
};

constexpr uint32_t FLX_SpringFixed = 0x1, FLX_SpringLimits = 0x3F0;
struct FlexiSpringRecord {
    uint32_t flags = 0;
    int32_t reference = -1;  // an earlier link, or -1 for the owner
    float limit[6] = {};     // x min, x max, y min, y max, z min, z max
    float lengthRate = 1.0f;
    float gain[3] = {1.0f, 1.0f, 1.0f};
};
struct FlexiSpring {
    std::vector<FlexiSpringRecord> records;  // kept one per link
    mth::Vector3 force{0.0f, 0.0f, 0.0f};
};

class FlexiMdf : public MDF {
public:
    FlexiMdf() { typeKey = FLX_TypeKey; }
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedRenderList; }
    void PostUpdate() override;  // the object update: the kind's frame
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void SetInt(uint32_t param, int32_t value) override;
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;
    int32_t GetInt(uint32_t param) override;
    float GetFloat(uint32_t param) override;
    const mth::Vector3* GetVector(uint32_t param) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override { ReplaceObject(oldObject, newObject); }

    void ReplaceObject(OBJ* oldObject, OBJ* newObject);
    void CopyKind4State(FlexiMdf* target) const;
    // The links brought to `count`, new ones zero; the kind's per-link data follows.
    void ResizeLinks(uint32_t count);

    uint32_t kind = 0;
    std::vector<FlexiLink> links;
    FlexiSnake snake;
    FlexiRope rope;
    FlexiBlend blend;
    mth::Vector3 snapOffset{0.0f, 0.0f, 0.0f};
    FlexiAim aim;
    FlexiSpring spring;
};

// One frame of each kind.
void FLX_SnakeUpdate(FlexiMdf* flexi);
void FLX_RopeUpdate(FlexiMdf* flexi);
void FLX_BlendUpdate(FlexiMdf* flexi);
void FLX_SnapUpdate(FlexiMdf* flexi);
void FLX_AimUpdate(FlexiMdf* flexi);
void FLX_SpringUpdate(FlexiMdf* flexi);
// The restarts of the chain kinds.
void FLX_SnakeRestart(FlexiMdf* flexi);
void FLX_RopeRestart(FlexiMdf* flexi);
void FLX_SpringRestart(FlexiMdf* flexi);

// The ".tsr" fields after the common header; false (logged with the key)
// on a short read or a count the data cannot hold.
bool FLX_ReadBody(FlexiMdf& f, StreamReader& reader, uint16_t version, uint32_t key);
void* FLX_LoadModifier(loa::LoadRequest* request);

MDF* FLX_CreatePrototype();
