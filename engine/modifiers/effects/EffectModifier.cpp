/*
 * Attaches a line, lightning, flare or lasso effect to an object as a modifier. Loading reads a
 * common head, lets the chosen kind read its own block, then takes a bounding box and queues the
 * material list. Refresh records the owner's matrix, and Step uses it to build the shape in the
 * visual's frame and carry the vertices into the world. The visual's effectKind decides which
 * block type KindData is cast to, so the kind has to be set before the data is touched. The frame
 * step is joined while the modifier is applied and left again on unregistering.
 */
#include "modifiers/effects/EffectModifier.h"

#include <algorithm>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/bv/BoundingVolume.h"
#include "kernel/EngineKernel.h"
#include "render/device/RenderLog.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/MaterialListLoad.h"
#include "render/effects/EffectShapes.h"
#include "render/effects/Lightning.h"
#include "render/visuals/EffectVisual.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/WorldServices.h"

namespace {

constexpr uint16_t kLine = 2, kLightning = 3, kFlare = 4, kLasso = 6;

// Null for a missing visual or another kind, so the result can serve as the test itself.
Z3D_LightningBlock* LightningOf(Z3D_EFFects* v) {
    return v && v->effectKind == kLightning ? static_cast<Z3D_LightningBlock*>(v->KindData()) : nullptr;
}

// Neither key names a resource.
bool NamesResource(uint32_t key) { return key != 0 && key != 0xFFFFFFFFu; }

// Overwrites the positions in place, so a second call on the same vertices would apply the matrix
// twice.
void Place(Z3D_EffectVertex* v, size_t n, const mth::Matrix4& m) {
    for (size_t i = 0; i < n; ++i) {
        const mth::Vector3 p = mth::MTH_MulPoint({v[i].position[0], v[i].position[1], v[i].position[2]}, m);
        v[i].position[0] = p.x, v[i].position[1] = p.y, v[i].position[2] = p.z;
    }
}

// What the kind's last step built, moved from the visual's frame into the world.
void PlaceBuilt(Z3D_EFFects& e, const mth::Matrix4& m) {
    void* d = e.KindData();
    switch (e.effectKind) {
    case kLine: {
        auto* b = static_cast<Z3D_LineBlock*>(d);
        const std::lock_guard<Z3D_SpinLock> hold(b->lock);
        Place(b->drawn, b->drawnCount, m);
        break;
    }
    case kFlare: {
        auto* b = static_cast<Z3D_FlareBlock*>(d);
        const std::lock_guard<Z3D_SpinLock> hold(b->lock);
        Place(b->vertices, b->vertexCount, m);
        break;
    }
    case kLasso: {
        auto* b = static_cast<Z3D_LassoBlock*>(d);
        const std::lock_guard<std::mutex> hold(b->lock);
        Place(b->drawn.data(), b->drawn.size(), m);
        break;
    }
    case kLightning: {
        auto* b = static_cast<Z3D_LightningBlock*>(d);
        const std::lock_guard<std::mutex> hold(b->lock);
        Place(b->drawn.data(), b->drawn.size(), m);
        break;
    }
    default: break;
    }
}

}  // namespace

// Fills m as it reads, so after a false return the modifier is partly set and must not be used.
bool EFF_ReadBody(EFF_EffectModifier& m, StreamReader& r, uint32_t v, uint32_t key) {
    Z3D_EFFects* e = m.visual;
    uint32_t listKey = 0, visualFlags = 0;
    uint16_t kind = 0, effectFlags = 0;
    uint8_t layer = 0;
    // The order and widths are the stored layout: 11 bytes precede the kind's own block when v is
    // 0, and 15 from v 1 on, where the visual's flags are added.
    if (!r.ReadU32(listKey) || !r.ReadU16(kind) || !r.ReadU16(m.materialIndex) || !r.ReadU8(layer)) return false;
    if (v >= 1 && !r.ReadU32(visualFlags)) return false;
    if (!r.ReadU16(effectFlags)) return false;
    if (kind != kLine && kind != kLightning && kind != kFlare && kind != kLasso) {
        // The other kinds' blocks have lengths of their own: reading on
        // would take them for the box.
        Z3D_Log("[Effects] %08X: effect kind %u is not read by this build; not loaded\n", key, kind);
        return false;
    }
    // Makes the block that the casts below rely on; without it there is nothing to load into.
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
    // The count must be exactly 40 bytes, otherwise the box is not taken over.
    if (LOA_ReadBoundingBox(r, box, "po_New->mo_Effects.mt_BV") != 40) return false;
    e->boxMin = box.minimum;
    e->boxMax = box.maximum;
    e->boxCentre = box.centre;
    // Queued last, after every read has succeeded: the request keeps an address inside the visual,
    // and a record that fails earlier leaves no such request behind.
    if (NamesResource(listKey))
        wor::QueueLoad(listKey, nullptr, reinterpret_cast<void**>(&e->object.materialOverride), Z3D_LoadMaterialList,
                       "Z3D_LoadMaterialList");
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

// Goes on only when wor::Release returns true. The frame step and the visual are taken off their
// lists before the delete, since those lists hold addresses inside this modifier and its visual.
// With deleteSelf false the memory stays with the caller.
void EFF_EffectModifier::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    JoinFrameSteps(false);
    if (visual && visual->object.IsRegistered()) Z3D_UnfileVisual(&visual->object);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

// Without the global set this does nothing, so it can be called before the set exists or after it
// is gone.
void EFF_EffectModifier::JoinFrameSteps(bool join) {
    if (!g_Z3D_PtrSet) return;
    if (join) g_Z3D_PtrSet->Add(&frameStep_);
    else g_Z3D_PtrSet->Remove(&frameStep_);
}

void EFF_EffectModifier::OnApplyChanged(uint32_t active, uint32_t second) {
    (void)second;
    JoinFrameSteps(active != 0);
}

void EFF_EffectModifier::OnLoaded() {
    if (!visual) return;
    if (Z3D_MaterialList* list = visual->object.GetMaterialList()) {
        Z3D_ResetMaterialListLayers(list, nullptr);
        // The kinds draw with it: its textures resident, its masks the object's.
        list->RegisterTextures();
    }
    visual->PrepareEmbeddedObject();
    visual->object.UpdateFlags();
}

// effectMatrix_ takes the owner's matrix even when the effect does not follow the owner, because
// Step still needs its second row for the flare. Only the visual's own matrix depends on
// FollowsOwner. Without an owner both are the identity.
void EFF_EffectModifier::Refresh(int32_t flags) {
    if (visual && (flags & MDF_SyncTransform)) {
        effectMatrix_ = mth::Matrix4::Identity();
        if (OBJ* o = OwnerObject()) {
            OBJ_UpdateTransform(o);
            mth::MTH_TransformGetMatrix(effectMatrix_, o->Current());
        }
        visual->object.SetMatrix((visual->effectFlags & FollowsOwner) ? effectMatrix_ : mth::Matrix4::Identity());
        // The transform is dealt with here, so the base class gets only the remaining flags.
        flags &= ~int32_t(MDF_SyncTransform);
    }
    MDF_EmbeddedVisual::Refresh(flags);
}

void EFF_EffectModifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, EFF_LoadModifier, "EFF_LoadModifier");
}

// Returns null only when no instance could be made. If a visual is missing or the kind is refused,
// the clone comes back with just the base fields and the material index.
MDF* EFF_EffectModifier::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* c = static_cast<EFF_EffectModifier*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    c->materialIndex = materialIndex;
    Z3D_EFFects* from = visual;
    Z3D_EFFects* to = c->visual;
    if (!from || !to) return c;
    // The target's block must be of the source's kind before the casts below treat the two alike.
    if (!to->SetKind(from->effectKind)) return c;
    to->effectFlags = from->effectFlags;
    void* a = from->KindData();
    void* b = to->KindData();
    if (a && b) {
        // Only the settings inside each block are assigned, not the whole block: the lasso and
        // lightning blocks hold a std::mutex, which cannot be copied. The target keeps its own
        // lock, and these two kinds then rebuild what depends on the settings.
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
        // With 3 entries an index of 5 becomes 2. The check for an empty list matters, as Count()
        // - 1 would otherwise wrap to 65535 in the index.
        if (materialIndex >= list->Count()) materialIndex = uint16_t(list->Count() - 1);
    }
    // The buffers are made at world start (OnWorldInit); here only the
    // entry they draw with follows the index.
    visual->elementMaterial = materialIndex;
    if (!visual->indexData.empty()) visual->indexData[0].material = materialIndex;
    visual->Update(&visual->object, 0.0f);
    // A step of no time builds the shape at once, before any frame has run.
    Step(0.0f);
    const OBJ* o = OwnerObject();
    // Both the owner and the modifier must be marked as applied; otherwise, or without an owner,
    // the frame step is removed.
    JoinFrameSteps(o && (o->control & OBJ_C_ApplyActive) && (flags & MDF_ApplyActive));
}

void EFF_EffectModifier::SetInt(uint32_t param, int32_t value) {
    // The generic lambda serves whichever settings type the current kind has. The value passes as
    // unsigned bits, so -1 arrives as 0xFFFFFFFF.
    EFF_WithKind(visual, [&](auto& k) { k.SetInt(param, uint32_t(value)); });
}

void EFF_EffectModifier::SetFloat(uint32_t param, float value) {
    EFF_WithKind(visual, [&](auto& k) { k.SetFloat(param, value); });
}

void EFF_EffectModifier::SetVector(uint32_t param, const mth::Vector3& value) {
    EFF_WithKind(visual, [&](auto& k) { k.SetVector(param, value); });
}

void EFF_EffectModifier::Step(float dt) {
    if (!visual || !visual->KindData()) return;
    // The kind builds in the visual's frame: the camera is taken into it,
    // what it built brought back out.
    const bool follows = (visual->effectFlags & FollowsOwner) != 0;
    const mth::Matrix4 place = follows ? effectMatrix_ : mth::Matrix4::Identity();
    // An identity placement skips the inversion and both transforms, as the two frames are then
    // the same.
    const bool placed = !(place == mth::Matrix4::Identity());
    mth::Matrix4 toLocal = mth::Matrix4::Identity();
    if (placed) mth::MTH_Matrix4InvertAffine(toLocal, place);
    const EngineKernel* k = ENG_GetKernel();
    mth::Matrix4 camera = k ? k->viewports[0].camMatrix : mth::Matrix4::Identity();
    if (placed) mth::MTH_Matrix4Mul(camera, camera, toLocal);
    void* data = visual->KindData();
    switch (visual->effectKind) {
    case kLine: static_cast<Z3D_LineBlock*>(data)->Step(camera); break;
    case kFlare:
        // The owner's second axis, brought into the visual's frame without translation. For a
        // following effect the inverse undoes the owner's matrix and leaves (0, 1, 0); otherwise
        // toLocal is the identity and the axis stays in world terms.
        static_cast<Z3D_FlareBlock*>(data)->Step(camera, mth::MTH_MulVector3x3(effectMatrix_.Row(1), toLocal));
        break;
    case kLasso: static_cast<Z3D_LassoBlock*>(data)->Step(camera); break;
    case kLightning: {
        // Cannot be null here: the kind was just matched and KindData was checked at the top.
        Z3D_LightningBlock* b = LightningOf(visual);
        b->Step(dt, camera.Row(3));
        // The bolt's reach around its chord, in the visual's frame.
        const Z3D_EffectLightning& l = b->bolt;
        // With A at (0, 0, 0), B at (10, 0, 0), amplitude 1 and width 0.5 the reach is 1.5, and
        // the box runs from (-1.5, -1.5, -1.5) to (11.5, 1.5, 1.5).
        const float reach = l.amplitude + l.width;
        const mth::Vector3 pad{reach, reach, reach};
        if (visual->boundingVolume)
            visual->boundingVolume->SetBox(
                mth::Box::FromMinMax(mth::MTH_Min(l.A, l.B) - pad, mth::MTH_Max(l.A, l.B) + pad));
        break;
    }
    default: return;
    }
    // Comes after the kind's step, since it moves the vertices that step left in the block.
    if (placed) PlaceBuilt(*visual, place);
}

void* EFF_LoadModifier(loa::LoadRequest* request) {
    return MDF_LoadEmbeddedVisual<EFF_EffectModifier>(request, &EFF_ReadBody, "Effects", "effect");
}
