/*
 * Reads, copies and steps a trail effect that follows its owner. TRG_ReadBody picks the kind
 * first, since that decides which data block the visual has, and Reinit then restarts the effect
 * at the owner's matrix. Each frame Update steps the block on the calling thread, measures the
 * vertices built and queues the matrix and box for the render side. Parameter sets travel the same
 * way, as records through Queue, while reads go straight to the visual or to its block under the
 * block's lock. Two bounding volumes exist, so that neither side writes the other's.
 */
#include "modifiers/visual/TrailModifier.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/FrameTimer.h"
#include "core/bv/BoundingVolume.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MaterialListLoad.h"
#include "render/effects/TrailKinds.h"
#include "render/visuals/TrailVisual.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"

namespace {

// The cast holds just for kinds 1 to 4, so the number is tested before KindData is used. Callers
// take null as "no block", which also covers a missing visual.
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
    // A version 2 file that stores 0 means kind 1, rectangles, and one that stores 3 means kind 4,
    // bone trails.
    if (v < 3) ++kind;  // stored from 0 before version 3
    if (v >= 2 && (!r.ReadU16(m.materialIndex) || !r.ReadU8(drawMode))) return false;
    if (v >= 7 && !r.ReadU32(drawMask)) return false;
    // The kind has to be set before BlockOf below, which goes by kindNumber to find the block that
    // Load fills.
    if (!t->SetKind(kind)) return false;
    t->object.SetMode(drawMode);
    if (v >= 7) t->object.flags = drawMask;
    // Kind 0 and kinds past 4 store no block and draw nothing.
    Z3D_TrailBlock* b = BlockOf(t);
    if (b && !b->Load(r, v)) {
        Z3D_Log("[Trails] %08X: the kind's block is short or damaged; not loaded\n", key);
        return false;
    }
    mth::Box box;
    // Any result other than 40 fails the whole body, so a partly read box is not taken over.
    if (LOA_ReadBoundingBox(r, box, "po_New->mo_TRGen.mt_BV") != 40) return false;
    t->boxMin = box.minimum;
    t->boxMax = box.maximum;
    t->boxCentre = box.centre;
    uint32_t listKey = 0, ignored = 0;
    if (!r.ReadU32(listKey)) return false;
    // Files before version 3 have one more word here; it has to be present but its value is
    // dropped.
    if (v < 3 && !r.ReadU32(ignored)) return false;
    // Asked for once the whole body was read (0 and all ones name nothing).
    if (listKey != 0 && listKey != 0xFFFFFFFFu)
        wor::QueueLoad(listKey, nullptr, reinterpret_cast<void**>(&t->object.materialOverride), Z3D_LoadMaterialList,
                       "po_New->mo_TRGen.materialList");
    return true;
}

MDF* TRG_CreatePrototype() { return new (std::nothrow) TRG_TrailModifier; }

void TRG_InstallEngineType() {
    // The kinds are registered before the factory, so they are known by the time a generator made
    // through it calls SetKind.
    Z3D_RegisterTrailKinds();
    ViD_SetEngineTypeFactory(TRG_TypeKey, &TRG_CreatePrototype);
}

// Makes two volumes from the same box: one held by the visual and its render object, and one in
// bounds for this side. Update can then write bounds directly while the visual's box changes
// through queued commands.
TRG_TrailModifier::TRG_TrailModifier() {
    typeKey = TRG_TypeKey;
    // The trail visual makes no volume of its own; the tail's box lives in one.
    if (visual && !visual->boundingVolume) {
        if (OOBox* box = BV_NewOOBox(visual->boxMin, visual->boxMax)) {
            visual->SetBoundingVolume(box);
            // The visual holds the volume by now, so the local reference is given up; the next
            // step reads it back from the visual.
            box->Release();
        }
        visual->object.SetBoundingVolume(visual->boundingVolume);
    }
    if (visual) bounds = BV_NewOOBox(visual->boxMin, visual->boxMax);
}

TRG_TrailModifier::~TRG_TrailModifier() {
    BV_Release(bounds);
    if (!visual) return;
    // This has to happen in the body, while visual can still be used; the base class destructor
    // runs after it.
    visual->object.SetBoundingVolume(nullptr);
    // Commands still queued for the visual die with it.
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->RemoveObjectCommands(visual);
}

MDF* TRG_TrailModifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<TRG_TrailModifier>(newOwner, existing);
}

void TRG_TrailModifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, TRG_LoadModifier, "TRG_LoadModifier");
}

MDF* TRG_TrailModifier::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* c = static_cast<TRG_TrailModifier*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    c->materialIndex = materialIndex;
    // If either side has no visual, or the kind can't be set, the clone is still returned, with
    // just the base data and the material index.
    if (!visual || !c->visual || !c->visual->SetKind(visual->kindNumber)) return c;
    // The kind's data copied with what it points to (each copy its own).
    Z3D_TrailBlock* from = BlockOf(visual);
    Z3D_TrailBlock* to = BlockOf(c->visual);
    if (from && to) {
        // The source's lock is held over all four copies, so they show one state of the block and
        // not a mix of two.
        const std::lock_guard<std::mutex> hold(from->lock);
        to->rect = from->rect;
        to->skid = from->skid;
        to->profiler = from->profiler;
        to->bone = from->bone;
    }
    c->visual->object.SetMode(visual->object.drawingLayer);
    c->visual->object.flags = visual->object.flags;
    c->visual->boxMin = visual->boxMin;
    c->visual->boxMax = visual->boxMax;
    c->visual->boxCentre = visual->boxCentre;
    c->visual->userWord = visual->userWord;
    if (visual->object.materialOverride) c->visual->object.SetMaterialList(visual->object.materialOverride);
    // The clone has its own volume from the constructor, so the box's values are copied and the
    // pointer is not shared.
    if (bounds && c->bounds) {
        mth::Box box;
        bounds->GetBox(box);
        c->bounds->SetBox(box);
    }
    return c;
}

void TRG_TrailModifier::Reinit() {
    MDF_ReinitBase(this);
    if (!visual) return;
    if (OBJ* o = OwnerObject()) {
        // The transform is updated first, otherwise the matrix could still be that of an earlier
        // position.
        OBJ_UpdateTransform(o);
        mth::MTH_TransformGetMatrix(ownerMatrix, o->Current());
    }
    // Loading and cloning store the index on the modifier alone; here it reaches the visual,
    // before Rebuild.
    visual->elementMaterial = materialIndex;
    // The effect starts again from the owner's place (the kind's prepare).
    visual->Rebuild();
}

void TRG_TrailModifier::Unregister(bool deleteSelf) {
    // Goes on only when the last reference is given up; other holders keep the generator whole.
    if (!wor::Release(this)) return;
    if (visual) {
        // Taken out of the renderer's files before SetKind(0) drops the block that drawing would
        // need.
        if (visual->object.IsRegistered()) Z3D_UnfileVisual(&visual->object);
        visual->SetKind(0);
    }
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

void TRG_TrailModifier::Refresh(int32_t flags) {
    if (!visual) return;
    // The effect reads the owner's matrix itself; the transform is not
    // synchronised on the render instance.
    if (flags & 0x2) {
        if (OBJ* o = OwnerObject()) {
            OBJ_UpdateTransform(o);
            mth::MTH_TransformGetMatrix(ownerMatrix, o->Current());
        }
        // The bit is cleared even without an owner, so the base class does not handle the
        // transform: flags 0x6 go on as 0x4.
        flags &= ~0x2;
    }
    MDF_EmbeddedVisual<Z3D_TRG>::Refresh(flags);
}

void TRG_TrailModifier::Queue(Z3D_CommandRecord& record) {
    if (!visual) return;
    record.target = visual;
    Z3D_Renderer* r = Z3D_GetRenderer();
    // With no renderer, or when the renderer does not take the record, the command runs at once on
    // the calling thread instead of being lost.
    if (r && r->QueueCommand(&record)) return;
    visual->ExecuteCommand(&record);
}

namespace {

// One record layout serves all three setters: command 22 uses the vector, 23 and 24 the word. The
// unused part stays 0.
void QueueValue(TRG_TrailModifier& m, uint32_t command, uint32_t param, uint32_t word, const mth::Vector3& v) {
    Z3D_TrailValueCommand c;
    c.header = {nullptr, command, 0, sizeof c};
    c.parameter = param;
    c.word = word;
    c.vector = v;
    m.Queue(c.header);
}

}  // namespace

void TRG_TrailModifier::SetInt(uint32_t param, int32_t value) { QueueValue(*this, 24, param, uint32_t(value), {}); }

// The float's bits are sent, not its rounded value: 1.0f travels as 0x3F800000.
void TRG_TrailModifier::SetFloat(uint32_t param, float value) {
    QueueValue(*this, 23, param, std::bit_cast<uint32_t>(value), {});
}

void TRG_TrailModifier::SetVector(uint32_t param, const mth::Vector3& value) { QueueValue(*this, 22, param, 0, value); }

// Reads the visual as it is now, so a SetInt that still waits in the renderer's list does not show
// yet.
int32_t TRG_TrailModifier::GetInt(uint32_t param) { return visual ? visual->GetIntParam(param) : 0; }

float TRG_TrailModifier::GetFloat(uint32_t param) {
    Z3D_TrailBlock* b = BlockOf(visual);
    if (!b || b->kind != Z3D_TrailBlock::KindBone) return 0.0f;
    const std::lock_guard<std::mutex> hold(b->lock);
    return b->bone.GetParameter(param);
}

const mth::Vector3* TRG_TrailModifier::GetVector(uint32_t param) {
    (void)param;
    return nullptr;
}

int32_t TRG_TrailModifier::BoneMode(uint32_t bone) {
    Z3D_TrailBlock* b = BlockOf(visual);
    if (!b || b->kind != Z3D_TrailBlock::KindBone) return 0;
    const std::lock_guard<std::mutex> hold(b->lock);
    // Both limits are needed because the count and the array are separate: with a count of 3 but 2
    // trails held, bone 2 gives 0 instead of reading past the end.
    return bone < b->bone.trailCount && bone < b->bone.trails.size() ? b->bone.trails[bone].state : 0;
}

void TRG_TrailModifier::Update() {
    Z3D_TrailBlock* b = BlockOf(visual);
    if (!b) return;
    OBJ* o = OwnerObject();
    // Without an owner the effect is stepped at the origin, ownerMatrix keeps its last value and
    // no matrix is queued below.
    mth::Matrix4 m = mth::Matrix4::Identity();
    if (o) {
        OBJ_UpdateTransform(o);
        mth::MTH_TransformGetMatrix(m, o->Current());
        ownerMatrix = m;
    }
    // The step has to come before the box, which is measured from the vertices it leaves in drawn.
    b->Step(SYS_FrameTimer().frameTime, m);
    // The object's matrix and box go to the render side as commands (a
    // draw in progress keeps the ones its frame started with). The tail
    // lies in the world: its box, a cube about the owner that holds every
    // vertex the step built whichever way the owner turns (only this
    // thread writes them).
    mth::Box box;
    const mth::Box* boxed = nullptr;
    // When nothing was built, boxed stays null and bounds keeps the box of an earlier frame.
    if (!b->drawn.empty()) {
        const mth::Vector3 at = m.Translation();
        float reach = 0;
        for (const Z3D_EffectVertex& v : b->drawn)
            reach = std::max(reach, mth::MTH_Distance({v.position[0], v.position[1], v.position[2]}, at));
        // The margin keeps the cube from being flat when all vertices lie on the owner. With the
        // farthest vertex 3 units away, it runs from -3.1 to 3.1 on each axis.
        reach += 0.1f;
        box = mth::Box::FromMinMax({-reach, -reach, -reach}, {reach, reach, reach});
        boxed = &box;
        if (bounds) bounds->SetBox(box);
    }
    Z3D_QueuePlacement(visual->object, o ? &m : nullptr, boxed);
}

void* TRG_LoadModifier(loa::LoadRequest* request) {
    return MDF_LoadEmbeddedVisual<TRG_TrailModifier>(request, &TRG_ReadBody, "Trails", "trail");
}
