#pragma once
// The trail generator (engine type 39, ".trg"): one trail visual of a kind
// (1 rectangles, 2 skid marks, 3 profile extrusion, 4 bone trails) that
// follows its owner, stepped on the main thread each frame. Parameter sets
// and script commands are queued on the visual and applied when the
// renderer runs its list.

#include <cstdint>

#include "bigfile/Loader.h"
#include "modifiers/visual/EmbeddedVisualModifier.h"
#include "render/visuals/TrailVisual.h"

class StreamReader;

constexpr uint16_t TRG_TypeKey = 39;

class TRG_TrailModifier : public MDF_EmbeddedVisual<Z3D_TRG> {
public:
    TRG_TrailModifier();
    ~TRG_TrailModifier() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void Reinit() override;
    void Unregister(bool deleteSelf) override;
    void Refresh(int32_t flags) override;
    BoundingVolume* GetBoundingVolume() override { return visual ? bounds : nullptr; }
    void RegisterScriptLibrary() override;
    void Update() override;
    void SetInt(uint32_t param, int32_t value) override;
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;
    int32_t GetInt(uint32_t param) override;
    float GetFloat(uint32_t param) override;
    const mth::Vector3* GetVector(uint32_t param) override;

    // The record queued on the trail visual (applied at once without a
    // renderer); its target is set here.
    void Queue(Z3D_CommandRecord& record);
    // The bone trail's state (kind 4, bone below the count), else 0.
    int32_t BoneMode(uint32_t bone);

    mth::Matrix4 ownerMatrix = mth::Matrix4::Identity();
    // The tail's box as this side last built it, for the object's bounds:
    // the visual's own volume is the render side's, set through its list.
    BoundingVolume* bounds = nullptr;

protected:
    void Prepare() override { visual->Rebuild(); }
};

MDF* TRG_CreatePrototype();
void* TRG_LoadModifier(loa::LoadRequest* request);
// The body after the common header; false, logged with the key, when it
// ends early, is damaged or names a kind this build does not read.
bool TRG_ReadBody(TRG_TrailModifier& m, StreamReader& reader, uint32_t version, uint32_t key);
void TRG_InstallEngineType();
// The TRG_ script functions (ids (index << 16) | 39).
void TRG_RegisterLibrary();
