#pragma once

// The sound prefetch engine type (type key 57, ".sdp"): keeps the heads of
// the sounds of a bank list resident while a reference point (a world
// object or a microphone) is near its object, and lets them go when it
// moves away. Near and far distances give the hysteresis.

#include <cstdint>

#include "bigfile/Loader.h"
#include "sound/system/LocalizerTarget.h"
#include "world/Mdf.h"

namespace snd {
class BankTable;
}

constexpr uint16_t SDP_TypeKey = 57;

enum SDP_Mode : int32_t {
    SDP_Inactive = 0,
    SDP_NearOnly = 1,
    SDP_FarOnly = 2,
    SDP_NearAndFar = 3,
};

class SoundPrefetchMdf : public MDF {
public:
    SoundPrefetchMdf();
    ~SoundPrefetchMdf() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void Update() override;  // the step update
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    // A world object replaced by another (OBJ_ReplaceObjectRef): a target
    // on the old one follows.
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override;
    void Activate();
    void Deactivate();

    snd::BankTable* soundTable = nullptr;
    uint32_t soundTableKey = SND_NullKey;
    SND_LocalizerTarget* target = nullptr;  // owned
    float nearDistance = 0.0f;  // 0 = not used
    float farDistance = 0.0f;   // 0 = not used
    int32_t mode = SDP_Inactive;
    int32_t active = 0;
};

MDF* SDP_CreatePrototype();
void* SDP_Read(loa::LoadRequest* request);
// Installs the type's factory in the engine-type registry.
void SDP_InstallEngineType();
