#pragma once
// The light component (engine type 9): one renderer light attached to a
// world object, loaded from the ".lig" resource after the common header
// and filed with the visibility manager under its object's sectors like
// any visual.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "render/device/Renderer.h"
#include "render/scene/Light.h"
#include "world/Mdf.h"

constexpr uint16_t LIG_TypeKey = 9;

class LIG_LightModifier : public MDF {
public:
    LIG_LightModifier() { typeKey = LIG_TypeKey; }
    void Unregister(bool deleteSelf) override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    // A light has no per-frame work: only its bounds follow the owner.
    uint32_t GetRequirements() override { return MDF_NeedBoundsRefresh; }
    void Refresh(int32_t flags) override;
    BoundingVolume* GetBoundingVolume() override { return light.boundingVolume; }
    Z3D_Visual* GetVisual() override { return &light; }
    void RegisterScriptLibrary() override;
    // Parameter ids compared on all 32 bits. Sets are queued commands, so a
    // get in the same frame still answers the old value; the switch (codes
    // 2 and 3) shows at once, its bounds follow it.
    void SetInt(uint32_t param, int32_t value) override;
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;
    int32_t GetInt(uint32_t param) override;
    float GetFloat(uint32_t param) override;
    const mth::Vector3* GetVector(uint32_t param) override;

    // Drawn by the render side, changed there by this side's queued
    // records; read here only while no frame is on the render thread.
    Z3D_Light light;
    // The light as the frames handed over so far leave it, read without
    // waiting for the frame being drawn: a set shows from the frame after.
    const Z3D_Light& Settled();
    // One light record to the render side (true when queued or applied);
    // shownAtOnce puts it in the settled light now instead of at hand-over.
    bool Send(const Z3D_CommandRecord& record, bool shownAtOnce = false);
    bool SendValue(uint32_t lightParam, uint32_t value, bool shownAtOnce = false);
    // The settled light taken from the light itself, with nothing queued:
    // after this side wrote the light directly (load, copy).
    void Resettle();

private:
    void UpdateOwnerBounds(uint32_t change);
    // A record queued for the light and not yet known to be applied there.
    struct Pending {
        uint32_t frame;  // frames handed over when it was queued
        bool shown;      // in the settled light already
        alignas(Z3D_CommandRecord) uint8_t bytes[32];
    };
    Z3D_Light settled_;
    std::vector<Pending> pending_;
};

MDF* LIG_CreatePrototype();
void* LIG_LoadModifier(loa::LoadRequest* request);
// The LIG_ script functions (ids (index << 16) | 9).
void LIG_RegisterLibrary();
// Makes type 9 build light components.
void LIG_InstallEngineType();
