/*
 * Loads effect visuals of four kinds and advances them each update. EFF_LoadModifier hands
 * EFF_ReadBody to the shared embedded-visual loader; the body reads the common fields, lets the
 * visual create the block for its kind, then has that block load its own data, followed by the
 * bounding box. Update later picks the same block by effectKind and steps it with the camera
 * matrix of the first viewport. The kinds have to be registered before any visual is loaded, which
 * EFF_InstallEngineType does.
 */
#include "modifiers/visual/EffectModifier.h"

#include <algorithm>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/FrameTimer.h"
#include "core/bv/BoundingVolume.h"
#include "kernel/EngineKernel.h"
#include "render/device/RenderLog.h"
#include "render/effects/EffectShapes.h"
#include "render/effects/Lightning.h"
#include "render/visuals/EffectVisual.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"

namespace {

constexpr uint16_t kLine = 2, kLightning = 3, kFlare = 4, kLasso = 6;

Z3D_LightningBlock* LightningOf(Z3D_EFFects* v) {
    // The cast itself is unchecked; comparing the kind first is what makes it valid. Other kinds
    // and a null visual give null.
    return v && v->effectKind == kLightning ? static_cast<Z3D_LightningBlock*>(v->KindData()) : nullptr;
}

}  // namespace

bool EFF_ReadBody(EFF_EffectModifier& m, StreamReader& r, uint32_t v, uint32_t key) {
    // The visual has to exist before this call, since it is used below without a test.
    Z3D_EFFects* e = m.visual;
    uint32_t listKey = 0, visualFlags = 0;
    uint16_t kind = 0, effectFlags = 0;
    uint8_t layer = 0;
    if (!r.ReadU32(listKey) || !r.ReadU16(kind) || !r.ReadU16(m.materialIndex) || !r.ReadU8(layer)) return false;
    // Only streams with v of 1 or more hold these four bytes: the fields ahead of the kind's block
    // take 11 bytes for v = 0 and 15 from 1 on.
    if (v >= 1 && !r.ReadU32(visualFlags)) return false;
    if (!r.ReadU16(effectFlags)) return false;
    (void)listKey;  // the kinds built here draw with their own shaders
    if (kind != kLine && kind != kLightning && kind != kFlare && kind != kLasso) {
        // The other kinds' blocks have lengths of their own: reading on
        // would take them for the box.
        Z3D_Log("[Effects] %08X: effect kind %u is not read by this build; not loaded\n", key, kind);
        return false;
    }
    // The kind is set first because KindData is then the block that the loads below cast to and
    // fill.
    if (!e->SetKind(kind) || !e->KindData()) return false;
    e->object.SetMode(layer);
    if (v >= 1) e->object.flags = visualFlags;
    e->effectFlags = effectFlags;
    // Exactly one of the four loads runs, as other kinds have already returned; false stays if
    // that load fails.
    bool read = false;
    if (Z3D_LightningBlock* b = LightningOf(e)) read = b->bolt.Load(r);
    if (kind == kLine) read = static_cast<Z3D_LineBlock*>(e->KindData())->line.Load(r);
    if (kind == kFlare) read = static_cast<Z3D_FlareBlock*>(e->KindData())->flare.Load(r);
    if (kind == kLasso) read = static_cast<Z3D_LassoBlock*>(e->KindData())->lasso.Load(r);
    if (!read) return false;
    mth::Box box;
    // The box directly follows the kind's block, so a load that consumed too much or too little
    // would shift it. Any result but 40 rejects the effect.
    if (LOA_ReadBoundingBox(r, box, "po_New->mo_Effects.mt_BV") != 40) return false;
    e->boxMin = box.minimum;
    e->boxMax = box.maximum;
    e->boxCentre = box.centre;
    return true;
}

MDF* EFF_CreatePrototype() { return new (std::nothrow) EFF_EffectModifier; }

void EFF_InstallEngineType() {
    // Comes before the factory is set, so no modifier made through it can meet unregistered kinds.
    Z3D_RegisterEffectKinds();
    ViD_SetEngineTypeFactory(EFF_TypeKey, &EFF_CreatePrototype);
}

MDF* EFF_EffectModifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<EFF_EffectModifier>(newOwner, existing);
}

void EFF_EffectModifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, EFF_LoadModifier, "EFF_LoadModifier");
}

void EFF_EffectModifier::Update() {
    if (!visual || !visual->KindData()) return;
    OBJ* o = OwnerObject();
    mth::Vector3 at{0, 0, 0};
    // Without an owner the effect is stepped with an identity matrix and a zero position, and the
    // visual keeps the matrix it had.
    mth::Matrix4 m = mth::Matrix4::Identity();
    if (o) {
        OBJ_UpdateTransform(o);
        at = o->Current().position;
        mth::MTH_TransformGetMatrix(m, o->Current());
        visual->object.SetMatrix(m);
    }
    const EngineKernel* k = ENG_GetKernel();
    const mth::Matrix4 camera = k ? k->viewports[0].camMatrix : mth::Matrix4::Identity();
    void* data = visual->KindData();
    switch (visual->effectKind) {
    // These three kinds return here; only lightning goes on to resize its bounding volume.
    case kLine: static_cast<Z3D_LineBlock*>(data)->Step(camera); return;
    case kFlare: static_cast<Z3D_FlareBlock*>(data)->Step(camera, m.Row(1)); return;
    case kLasso: static_cast<Z3D_LassoBlock*>(data)->Step(camera); return;
    default: break;
    }
    Z3D_LightningBlock* b = LightningOf(visual);
    if (!b) return;
    // Stepping comes first, so the box is built from the bolt as this update leaves it.
    b->Step(SYS_FrameTimer().frameTime, camera.Row(3));
    // The bolt's reach around its chord, in the object's frame.
    const Z3D_EffectLightning& l = b->bolt;
    const float reach = l.amplitude + l.width;
    const mth::Vector3 pad{reach, reach, reach};
    // Taking the minimum and maximum per component makes the order of the ends irrelevant. With A
    // (0,0,0), B (10,0,0), amplitude 2, width 1 and at (4,0,0), the box runs from (-7,-3,-3) to
    // (9,3,3).
    const mth::Vector3 lo = mth::MTH_Min(l.A, l.B) - pad - at, hi = mth::MTH_Max(l.A, l.B) + pad - at;
    if (visual->boundingVolume) visual->boundingVolume->SetBox(mth::Box::FromMinMax(lo, hi));
}

void* EFF_LoadModifier(loa::LoadRequest* request) {
    return MDF_LoadEmbeddedVisual<EFF_EffectModifier>(request, &EFF_ReadBody, "Effects", "effect");
}
