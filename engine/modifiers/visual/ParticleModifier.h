#pragma once
// The particle modifier (engine type 10, ".par"): up to 128 particle
// sub-systems of an object, each a generator loaded by key and the emitter
// that runs it, all drawn by one particle visual. The emitters step on the
// main thread each frame with the owner's transform.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Transform.h"
#include "world/Mdf.h"

class PARticuleElem;
class StreamReader;
class ParticleGenerator;
class Z3D_PARticule;

constexpr uint16_t PAR_TypeKey = 10;

struct PAR_SubSystem {
    uint32_t blockVersion = 0;
    uint32_t flags = 0x107;
    uint8_t id = 1;
    mth::Transform local{};
    uint32_t settings[7] = {};
    uint32_t rayCastKey = 0;
    ParticleGenerator* generator = nullptr;  // a loader reference
    PARticuleElem* emitter = nullptr;        // owned
};

class PAR_ParticleModifier : public MDF {
public:
    static constexpr uint32_t MaxSubSystems = 128;

    PAR_ParticleModifier();
    ~PAR_ParticleModifier() override;
    void Unregister(bool deleteSelf) override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList | MDF_NeedBoundsRefresh; }
    void Refresh(int32_t flags) override;
    Z3D_Visual* GetVisual() override;
    BoundingVolume* GetBoundingVolume() override;
    // The generators arrived: emitters bound and started.
    void OnWorldInit() override;
    // One frame: the owner's transform to the emitters, their step.
    void Update() override;
    // The visual's box from the generators' boxes placed by the emitters.
    void ComputeBounds();

    Z3D_PARticule* visual = nullptr;
    std::vector<PAR_SubSystem> subSystems;
    uint32_t globalColour = 0xFFFFFFFFu;
    float globalSize = 1.0f;

private:
    void ReleaseSubSystems();
};

MDF* PAR_CreatePrototype();
void* PAR_LoadModifier(loa::LoadRequest* request);
// Reads the body after the common header of data version `version`; false,
// logged with the key, when it ends early or holds more than it may.
bool PAR_ReadBody(PAR_ParticleModifier& m, StreamReader& reader, uint32_t version, uint32_t key);
void PAR_InstallEngineType();
