#include "modifiers/effects/EffectModifier.h"

#include <algorithm>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/FrameTimer.h"
#include "core/bv/BoundingVolume.h"
#include "kernel/EngineKernel.h"
#include "render/device/RenderLog.h"
#include "render/materials/MultiMaterial.h"
#include "render/effects/EffectShapes.h"
#include "render/effects/Lightning.h"
#include "render/visuals/EffectVisual.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"

namespace {

constexpr uint16_t kLine = 2, kLightning = 3, kFlare = 4, kLasso = 6;

Z3D_LightningBlock* LightningOf(Z3D_EFFects* v) {
    return v && v->effectKind == kLightning ? static_cast<Z3D_LightningBlock*>(v->KindData()) : nullptr;
}

}  // namespace

bool EFF_ReadBody(EFF_EffectModifier& m, StreamReader& r, uint32_t v, uint32_t key) {
    Z3D_EFFects* e = m.visual;
    uint32_t listKey = 0, visualFlags = 0;
    uint16_t kind = 0, effectFlags = 0;
    uint8_t layer = 0;
    if (!r.ReadU32(listKey) || !r.ReadU16(kind) || !r.ReadU16(m.materialIndex) || !r.ReadU8(layer)) return false;
    if (v >= 1 && !r.ReadU32(visualFlags)) return false;
    if (!r.ReadU16(effectFlags)) return false;
    (void)listKey;  // the kinds built here draw with their own shaders
    if (kind != kLine && kind != kLightning && kind != kFlare && kind != kLasso) {
        // The other kinds' blocks have lengths of their own: reading on
        // would take them for the box.
        Z3D_Log("[Effects] %08X: effect kind %u is not read by this build; not loaded\n", key, kind);
        return false;
    }
    if (!e->SetKind(kind) || !e->KindData()) return false;
    e->object.SetMode(layer);
    if (v >= 1) e->object.flags = visualFlags;
    e->effectFlags = effectFlags;
    bool read = false;
    if (Z3D_LightningBlock* b = LightningOf(e)) read = b->bolt.Load(r);
    if (kind == kLine) read = static_cast<Z3D_LineBlock*>(e->KindData())->line.Load(r);
    if (kind == kFlare) read = static_cast<Z3D_FlareBlock*>(e->KindData())->flare.Load(r);
    if (kind == kLasso) read = static_cast<Z3D_LassoBlock*>(e->KindData())->lasso.Load(r);
    if (!read) return false;
    mth::Box box;
    if (LOA_ReadBoundingBox(r, box, "po_New->mo_Effects.mt_BV") != 40) return false;
    e->boxMin = box.minimum;
    e->boxMax = box.maximum;
    e->boxCentre = box.centre;
    return true;
}

MDF* EFF_CreatePrototype() { return new (std::nothrow) EFF_EffectModifier; }

void EFF_InstallEngineType() {
    Z3D_RegisterEffectKinds();
    ViD_SetEngineTypeFactory(EFF_TypeKey, &EFF_CreatePrototype);
}

MDF* EFF_EffectModifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<EFF_EffectModifier>(newOwner, existing);
}

void EFF_EffectModifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, EFF_LoadModifier, "EFF_LoadModifier");
}

MDF* EFF_EffectModifier::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* c = static_cast<EFF_EffectModifier*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    c->materialIndex = materialIndex;
    Z3D_EFFects* from = visual;
    Z3D_EFFects* to = c->visual;
    if (!from || !to) return c;
    if (!to->SetKind(from->effectKind)) return c;
    to->effectFlags = from->effectFlags;
    void* a = from->KindData();
    void* b = to->KindData();
    if (a && b) {
        switch (from->effectKind) {
        case kLine: static_cast<Z3D_LineBlock*>(b)->line = static_cast<Z3D_LineBlock*>(a)->line; break;
        case kFlare: static_cast<Z3D_FlareBlock*>(b)->flare = static_cast<Z3D_FlareBlock*>(a)->flare; break;
        case kLightning: {
            Z3D_EffectLightning& bolt = static_cast<Z3D_LightningBlock*>(b)->bolt;
            bolt = static_cast<Z3D_LightningBlock*>(a)->bolt;
            bolt.Resize();
            break;
        }
        case kLasso: {
            Z3D_EffectLasso& lasso = static_cast<Z3D_LassoBlock*>(b)->lasso;
            lasso = static_cast<Z3D_LassoBlock*>(a)->lasso;
            lasso.Step();
            break;
        }
        default: break;
        }
        to->Recount();
    }
    to->CopyFrom(*from);
    return c;
}

void EFF_EffectModifier::Reinit() {
    MDF_ReinitBase(this);
    if (!visual) return;
    if (const Z3D_MaterialList* list = visual->object.GetMaterialList(); list && list->Count() > 0) {
        if (materialIndex >= list->Count()) materialIndex = uint16_t(list->Count() - 1);
    }
    // The buffers are made at world start (OnWorldInit); here only the
    // entry they draw with follows the index.
    visual->elementMaterial = materialIndex;
    if (!visual->indexData.empty()) visual->indexData[0].material = materialIndex;
    visual->Update(&visual->object, 0.0f);
    Step(0.0f);
}

void EFF_EffectModifier::SetInt(uint32_t param, int32_t value) {
    EFF_WithKind(visual, [&](auto& k) { k.SetInt(param, uint32_t(value)); });
}

void EFF_EffectModifier::SetFloat(uint32_t param, float value) {
    EFF_WithKind(visual, [&](auto& k) { k.SetFloat(param, value); });
}

void EFF_EffectModifier::SetVector(uint32_t param, const mth::Vector3& value) {
    EFF_WithKind(visual, [&](auto& k) { k.SetVector(param, value); });
}

void EFF_EffectModifier::Update() { Step(SYS_FrameTimer().frameTime); }

void EFF_EffectModifier::Step(float dt) {
    if (!visual || !visual->KindData()) return;
    OBJ* o = OwnerObject();
    mth::Vector3 at{0, 0, 0};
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
    case kLine: static_cast<Z3D_LineBlock*>(data)->Step(camera); return;
    case kFlare: static_cast<Z3D_FlareBlock*>(data)->Step(camera, m.Row(1)); return;
    case kLasso: static_cast<Z3D_LassoBlock*>(data)->Step(camera); return;
    default: break;
    }
    Z3D_LightningBlock* b = LightningOf(visual);
    if (!b) return;
    b->Step(dt, camera.Row(3));
    // The bolt's reach around its chord, in the object's frame.
    const Z3D_EffectLightning& l = b->bolt;
    const float reach = l.amplitude + l.width;
    const mth::Vector3 pad{reach, reach, reach};
    const mth::Vector3 lo = mth::MTH_Min(l.A, l.B) - pad - at, hi = mth::MTH_Max(l.A, l.B) + pad - at;
    if (visual->boundingVolume) visual->boundingVolume->SetBox(mth::Box::FromMinMax(lo, hi));
}

void* EFF_LoadModifier(loa::LoadRequest* request) {
    return MDF_LoadEmbeddedVisual<EFF_EffectModifier>(request, &EFF_ReadBody, "Effects", "effect");
}
