/*
 * Drives the morph targets of a character's visuals from two track lists. The lips list is played
 * through a private copy of its tracks aimed at one visual, while the expression list is played
 * directly from the shared one. Setting a list lets go of the previous one, takes a reference and
 * prepares a player; the per-frame update then advances both. The morph channels are put back on
 * reset and when the expression is cleared.
 */
#include "anim/animation/Lips.h"

#include <new>

#include "anim/animation/TrackAdvance.h"
#include "kernel/Frame.h"
#include "render/materials/Visual.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"
#include "render/visuals/MorphModifier.h"
#include "render/visuals/ObjectModifier.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"
#include "world/Skeleton.h"
#include "world/TypeScriptLibraries.h"
#include "world/WorldServices.h"

Z3D_GeometricObject* LIP_GeometricObjectOf(MDF* visual) {
    return visual ? dynamic_cast<Z3D_GeometricObject*>(visual->GetVisual()) : nullptr;
}

Z3D_geometric* LIP_GeometryOf(Z3D_GeometricObject* object) {
    return object ? dynamic_cast<Z3D_geometric*>(object->resource) : nullptr;
}

namespace {

constexpr uint32_t kMorphModifierType = 3;

void LetGoLips(LIP_Lips* c) {
    // The player is freed against the copy it was set up with, so this has to come before the copy
    // is given back.
    if (c->lips) ANI_TrackListInstanceFree(&c->lipsPlayer, c->lips);
    ANI_TrackListGiveBack(c->lips);
    c->lips = nullptr;
    ANI_TrackListRelease(c->lipsShared, 0);
    c->lipsShared = nullptr;
}

void LetGoExpression(LIP_Lips* c) {
    if (c->expression) {
        ANI_TrackListInstanceFree(&c->expressionPlayer, c->expression);
        ANI_TrackListRelease(c->expression, 0);
    }
    c->expression = nullptr;
}

}  // namespace

MDF* LIP_CreatePrototype() { return new (std::nothrow) LIP_Lips; }

// Unregister has already nulled the lists when it deletes the component, so nothing is let go
// twice.
LIP_Lips::~LIP_Lips() {
    LetGoLips(this);
    LetGoExpression(this);
}

MDF* LIP_Lips::NewInstance(void* newOwner, MDF* existing) { return MDF_NewInstanceOf<LIP_Lips>(newOwner, existing); }

void LIP_Lips::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, LIP_Read, "LIP_Read");
}

void LIP_Lips::RegisterScriptLibrary() { LIP_RegisterLibrary(); }

void LIP_Lips::Unregister(bool deleteSelf) {
    // The rest of the teardown runs only when Release returns true; otherwise the component stays
    // as it is.
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    LetGoLips(this);
    LetGoExpression(this);
    if (deleteSelf) delete this;
}

void LIP_Lips::Reinit() {
    MDF_ReinitBase(this);
    OBJ* o = OwnerObject();
    skeleton = o ? OBJ_GetActiveComponent(o, 6) : nullptr;
    // Walks the skeleton fetched just above, so it must follow that assignment.
    LIP_ResetMorphModifiers(this);
    LetGoLips(this);
    lipsPlayer.owner = o;
    lipsVisual = 0;
    LetGoExpression(this);
}

void LIP_Lips::Update() { LIP_Step(this, ENG_FrameTime()); }

void* LIP_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<LIP_Lips>(request, reader, header);
    if (!c) return nullptr;
    // Nothing is read past the header: both lists come from the setters at run time.
    MDF_LoadClose(reader);
    return c;
}

// The list is shared: the lips' flags and the visual's id go into this
// holder's copy of its tracks only.
void LIP_LipsSet(LIP_Lips* c, ANI_TrackList* list, uint16_t visualId) {
    if (!c) return;
    // The visual id is stored and the old lips are dropped before the new list is checked, so
    // passing something that is no track list simply ends the lips.
    c->lipsVisual = visualId;
    LetGoLips(c);
    if (!ANI_IsTrackList(list)) return;
    ANI_TrackList* copy = ANI_TrackListBorrow(list);
    if (!copy) return;
    // The reference is taken only once the copy exists, so a failed borrow leaves no reference
    // behind.
    wor::AddRef(list);
    c->lipsShared = list;
    c->lips = copy;
    for (ANI_Track& t : copy->tracks) {
        t.flags |= LIP_TrackFlags;
        // The id sits above bit 0: visual id 5 sets 10 in the key. The bits are ORed in, so those
        // the track already had remain.
        t.refKey |= uint32_t(visualId) << 1;
    }
    ANI_TrackListInstanceInit(&c->lipsPlayer, copy, nullptr);
    ANI_TrackListInstanceBind(c->OwnerObject(), &c->lipsPlayer, copy, false);
    // Nothing starts these tracks later, so their entries are marked running here.
    for (ANI_RuntimeEntry& e : c->lipsPlayer.entries) e.state |= ANI_EntryRunning;
}

void LIP_ExpressionSet(LIP_Lips* c, ANI_TrackList* list) {
    if (!c) return;
    if (!list) {
        if (!c->expression) return;
        // Only clearing resets the morph channels; replacing one expression with another leaves
        // them as they are. Clearing also leaves expressionFinished at its last value.
        LIP_ResetMorphModifiers(c);
        LetGoExpression(c);
        return;
    }
    c->expressionFinished = 0;
    LetGoExpression(c);
    if (!ANI_IsTrackList(list)) return;
    wor::AddRef(list);
    c->expression = list;
    ANI_TrackListInstanceInit(&c->expressionPlayer, list, nullptr);
    ANI_TrackListInstanceBind(c->OwnerObject(), &c->expressionPlayer, list, false);
}

bool LIP_VisualHasMorphTargets(MDF* visual) {
    Z3D_GeometricObject* object = LIP_GeometricObjectOf(visual);
    Z3D_geometric* geometry = LIP_GeometryOf(object);
    const Z3D_GeometryModifier* morph = geometry ? geometry->FindModifier(kMorphModifierType, 0) : nullptr;
    return morph && Z3D_FindMorphChannels(object, morph);
}

void LIP_Step(LIP_Lips* c, float step) {
    if (!c) return;
    if (c->lips) {
        OBJ* o = c->OwnerObject();
        MDF* visual = o ? OBJ_FindComponentById(o, LIP_VisualTypeKey, c->lipsVisual) : nullptr;
        // While the visual is gone or has no morph channels, the lips are not advanced and their
        // time stands still.
        if (LIP_VisualHasMorphTargets(visual)) ANI_EventTracksUpdate(c->lips, &c->lipsPlayer, step);
    }
    if (c->expression) {
        const float left = ANI_TrackListAdvance(c->expression, &c->expressionPlayer, step, 0, nullptr, nullptr);
        // Worked out anew each step from the time left over. A step that lands exactly on the end
        // leaves 0 and does not count as finished yet.
        c->expressionFinished = left > 0.0f ? 1 : 0;
    }
}

void LIP_ResetMorphModifiers(LIP_Lips* c) {
    // The stored pointer is looked up through SKL_FindLive before use; if that finds no skeleton,
    // nothing is reset.
    const SKL* s = c ? SKL_FindLive(c->skeleton) : nullptr;
    if (!s || !s->data) return;
    for (const SKL_BoneRecord& bone : s->data->bones) {
        OBJ* o = bone.object;
        if (!o) continue;
        for (uint32_t slot = 0; slot < o->ComponentCount(); ++slot) {
            MDF* visual = o->Component(slot);
            if (!visual || visual->typeKey != LIP_VisualTypeKey) continue;
            Z3D_GeometricObject* object = LIP_GeometricObjectOf(visual);
            Z3D_geometric* geometry = LIP_GeometryOf(object);
            if (!geometry) continue;
            // A geometry can hold several morph modifiers, so n counts up until FindModifier
            // returns null.
            for (uint32_t n = 0;; ++n) {
                Z3D_GeometryModifier* m = geometry->FindModifier(kMorphModifierType, n);
                if (!m) break;
                m->ResetObject(object);
            }
        }
    }
}
