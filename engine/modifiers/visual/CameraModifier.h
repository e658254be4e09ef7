#pragma once

// The camera engine type: a world object seen as a camera. Every apply it
// derives a camera matrix and its inverse from the owner's placement; the
// four stored values are kept as read (the field of view within the range
// the view rendering takes).

#include <cstdint>

#include "bigfile/Loader.h"
#include "core/math/Matrix4.h"
#include "world/Mdf.h"

class StreamReader;

constexpr uint16_t CAM_TypeKey = 52;

class CAM_Camera : public MDF {
public:
    CAM_Camera() { typeKey = CAM_TypeKey; }
    void Unregister(bool deleteSelf) override;
    uint32_t GetRequirements() override { return MDF_NeedRenderList; }
    // The owner's apply.
    void PostUpdate() override { Apply(); }
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;

    // Rows: the owner's X axis, its negated Z axis, its Y axis, its position.
    void Apply();

    mth::Matrix4 cameraMatrix = mth::Matrix4::Identity();
    mth::Matrix4 viewMatrix = mth::Matrix4::Identity();
    uint32_t value1 = 1;
    float fieldOfView = 1.2f;
    float value2 = 1.0f;
    uint32_t value3 = 0;
};

// 0.05 to 2.8; not a number reads as the widest.
float CAM_ClampFieldOfView(float angle);
MDF* CAM_CreatePrototype();
// The four values after the common header; false when they end early.
bool CAM_ReadBody(CAM_Camera& m, StreamReader& reader);
void* CAM_Read(loa::LoadRequest* request);
void CAM_InstallEngineType();
