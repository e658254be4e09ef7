#include "modifiers/visual/TrailModifier.h"

#include <algorithm>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/FrameTimer.h"
#include "core/bv/BoundingVolume.h"
#include "render/device/RenderLog.h"
#include "render/effects/TrailKinds.h"
#include "render/visuals/TrailVisual.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"

namespace {

Z3D_TrailBlock* BlockOf(Z3D_TRG* v) {
    const bool built = v && v->kindNumber >= Z3D_TrailBlock::KindRect && v->kindNumber <= Z3D_TrailBlock::KindBone;
    return built ? static_cast<Z3D_TrailBlock*>(v->KindData()) : nullptr;
}

}  // namespace

bool TRG_ReadBody(TRG_TrailModifier& m, StreamReader& r, uint32_t v, uint32_t key) {
    Z3D_TRG* t = m.visual;
    uint32_t kind = 0, drawMask = 0;
    uint8_t drawMode = 0;
    if (!r.ReadU32(kind)) return false;
    if (v < 3) ++kind;  // stored from 0 before version 3
    if (v >= 2 && (!r.ReadU16(m.materialIndex) || !r.ReadU8(drawMode))) return false;
    if (v >= 7 && !r.ReadU32(drawMask)) return false;
    if (kind < Z3D_TrailBlock::KindRect || kind > Z3D_TrailBlock::KindBone) {
        // The other kinds' blocks have lengths of their own: reading on
        // would take them for the box.
        Z3D_Log("[Trails] %08X: trail kind %u is not read by this build; not loaded\n", key, kind);
        return false;
    }
    if (!t->SetKind(kind)) return false;
    t->object.SetMode(drawMode);
    if (v >= 7) t->object.flags = drawMask;
    Z3D_TrailBlock* b = BlockOf(t);
    if (!b || !b->Load(r, v)) {
        Z3D_Log("[Trails] %08X: the kind's block is short or damaged; not loaded\n", key);
        return false;
    }
    mth::Box box;
    if (LOA_ReadBoundingBox(r, box, "po_New->mo_TRGen.mt_BV") != 40) return false;
    t->boxMin = box.minimum;
    t->boxMax = box.maximum;
    t->boxCentre = box.centre;
    uint32_t listKey = 0, ignored = 0;
    if (!r.ReadU32(listKey)) return false;
    (void)listKey;  // the kinds built here draw with their own shaders
    if (v < 3 && !r.ReadU32(ignored)) return false;
    return true;
}

MDF* TRG_CreatePrototype() { return new (std::nothrow) TRG_TrailModifier; }

void TRG_InstallEngineType() {
    Z3D_RegisterTrailKinds();
    ViD_SetEngineTypeFactory(TRG_TypeKey, &TRG_CreatePrototype);
}

TRG_TrailModifier::TRG_TrailModifier() {
    typeKey = TRG_TypeKey;
    // The trail visual makes no volume of its own; the tail's box lives in one.
    if (visual && !visual->boundingVolume) {
        if (OOBox* box = BV_NewOOBox(visual->boxMin, visual->boxMax)) {
            visual->SetBoundingVolume(box);
            box->Release();
        }
        visual->object.SetBoundingVolume(visual->boundingVolume);
    }
}

TRG_TrailModifier::~TRG_TrailModifier() {
    if (visual) visual->object.SetBoundingVolume(nullptr);
}

MDF* TRG_TrailModifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<TRG_TrailModifier>(newOwner, existing);
}

void TRG_TrailModifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, TRG_LoadModifier, "TRG_LoadModifier");
}

void TRG_TrailModifier::Update() {
    Z3D_TrailBlock* b = BlockOf(visual);
    if (!b) return;
    OBJ* o = OwnerObject();
    mth::Matrix4 m = mth::Matrix4::Identity();
    if (o) {
        OBJ_UpdateTransform(o);
        mth::MTH_TransformGetMatrix(m, o->Current());
        visual->object.SetMatrix(m);
    }
    b->Step(SYS_FrameTimer().frameTime, m);
    // The tail lies in the world: its box, a cube about the owner that
    // holds every vertex the step built whichever way the owner turns
    // (only this thread writes them).
    if (b->drawn.empty() || !visual->boundingVolume) return;
    const mth::Vector3 at = m.Translation();
    float reach = 0;
    for (const Z3D_EffectVertex& v : b->drawn)
        reach = std::max(reach, mth::MTH_Distance({v.position[0], v.position[1], v.position[2]}, at));
    reach += 0.1f;
    visual->boundingVolume->SetBox(mth::Box::FromMinMax({-reach, -reach, -reach}, {reach, reach, reach}));
}

void* TRG_LoadModifier(loa::LoadRequest* request) {
    return MDF_LoadEmbeddedVisual<TRG_TrailModifier>(request, &TRG_ReadBody, "Trails", "trail");
}
