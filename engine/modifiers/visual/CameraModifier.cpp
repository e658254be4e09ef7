/*
 * Turns the placement of an owning world object into a camera matrix and its inverse, and loads,
 * copies and releases the modifier that holds them. A queued load ends in CAM_Read, which has
 * CAM_ReadBody fill the four stored values. From then on each PostUpdate runs Apply, which
 * rebuilds both matrices from the owner, so they are never read from the stream or copied by
 * Clone.
 */
#include "modifiers/visual/CameraModifier.h"

#include <cmath>
#include <new>

#include "core/math/Transform.h"
#include "modifiers/ReadModifier.h"
#include "render/device/RenderLog.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"

float CAM_ClampFieldOfView(float a) {
    // NaN fails every comparison, so without its own test it would fall through both limits and be
    // returned. Otherwise 3.5 gives 2.8 and 0 gives 0.05.
    if (std::isnan(a) || a > 2.8f) return 2.8f;
    return a < 0.05f ? 0.05f : a;
}

MDF* CAM_CreatePrototype() { return new (std::nothrow) CAM_Camera; }

void CAM_InstallEngineType() {
    // A factory set before the kernel's set-up (a test's own type) is kept.
    if (!ViD_GetEngineTypeFactory(CAM_TypeKey)) ViD_SetEngineTypeFactory(CAM_TypeKey, &CAM_CreatePrototype);
}

void CAM_Camera::Unregister(bool deleteSelf) {
    // Unregistering and deletion go ahead only when the release reports true; otherwise the object
    // stays as it is.
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

MDF* CAM_Camera::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<CAM_Camera>(newOwner, existing);
}

MDF* CAM_Camera::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<CAM_Camera*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    // The matrices follow at the copy's next apply.
    c->fieldOfView = CAM_ClampFieldOfView(fieldOfView);
    c->value1 = value1;
    c->value2 = value2;
    c->value3 = value3;
    MDF_CopyBase(this, newOwner, c);
    return c;
}

void CAM_Camera::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, CAM_Read, "CAM_Read");
}

void CAM_Camera::Apply() {
    OBJ* o = OwnerObject();
    if (!o || !o->transforms) return;
    // Must come before Current() is read, or the matrices could be built from an outdated
    // placement.
    OBJ_UpdateTransform(o);
    const mth::Transform& t = o->Current();
    const mth::Vector3 x = t.rotation.Row(0), y = t.rotation.Row(1), z = t.rotation.Row(2);
    cameraMatrix = mth::Matrix4::Identity();
    cameraMatrix.SetRow(0, x);
    // Swapping Y and Z alone would mirror the axes; negating Z keeps a rotation. An unrotated
    // owner gives rows (1,0,0), (0,0,-1), (0,1,0).
    cameraMatrix.SetRow(1, mth::Vector3{-z.x, -z.y, -z.z});
    cameraMatrix.SetRow(2, y);
    cameraMatrix.SetRow(3, t.position);
    for (int r = 0; r < 3; ++r) cameraMatrix.m[r][3] = 0.0f;
    cameraMatrix.m[3][3] = 1.0f;
    viewMatrix = mth::MTH_Matrix4InvertOrtho(cameraMatrix);
}

bool CAM_ReadBody(CAM_Camera& m, StreamReader& r) {
    float angle = 0.0f;
    // A short stream can leave the earlier values already overwritten, so after false the modifier
    // must not be used.
    if (!r.ReadU32(m.value1) || !r.ReadF32(angle) || !r.ReadF32(m.value2) || !r.ReadU32(m.value3)) return false;
    m.fieldOfView = CAM_ClampFieldOfView(angle);
    return true;
}

void* CAM_Read(loa::LoadRequest* request) {
    return MDF_ReadModifier<CAM_Camera>(request, [&](CAM_Camera& c, StreamReader& reader, const ResourceHeader&) {
        if (CAM_ReadBody(c, reader)) return true;
        Z3D_Log("[CAM] %08X: the camera values are short; not loaded\n", request->key);
        return false;
    });
}
