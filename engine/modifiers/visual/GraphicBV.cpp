/*
 * Gives an object a bounding volume in its own space and answers scripts about it. A component
 * starts with a default box, set by NewInstance or GBV_Read, which a loaded body, a clone or
 * SetCorner may then replace or reshape. Volumes are reference counted: the code that makes one
 * hands it to the visual and then drops its own reference. Visibility is not stored but worked out
 * from the visual's last render time against the renderer's clock. The script functions at the end
 * find their component through Current and answer with neutral values when there is none.
 */
#include "modifiers/visual/GraphicBV.h"

#include <new>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "core/math/Transform.h"
#include "modifiers/ReadModifier.h"
#include "modifiers/visual/ViewportRatio.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"

// The type picks how the copy is made: a sphere from centre and radius, an oriented box from
// corners plus orientation, an axis-aligned box from the box read before the switch. A type
// without a case of its own comes back as a cone set from that box, so a new volume type needs a
// case here to keep its shape.
BoundingVolume* GBV_CloneVolume(const BoundingVolume* v) {
    if (!v) return nullptr;
    mth::Box b;
    v->GetBox(b);
    switch (v->Type()) {
        case BV_TypeSphere: {
            const auto* s = static_cast<const Sphere*>(v);
            return BV_NewSphere(s->centre, s->radius);
        }
        case BV_TypeOOBox: {
            const auto* o = static_cast<const OOBox*>(v);
            OOBox* c = BV_NewOOBox(o->minimum, o->maximum);
            // BV_NewOOBox takes corners only, so a turned box would lose its turn without this
            // copy.
            if (c) c->orientation = o->orientation;
            return c;
        }
        case BV_TypeAABox: return BV_NewAABox(b);
        case BV_TypeInfinite: return BV_NewInfinite();
        default: {
            BoundingVolume* c = BV_NewCone();
            if (c) c->SetBox(b);
            return c;
        }
    }
}

// The visual is a member and goes with the component, so it must not stay filed. The check skips a
// visual that Unregister has already taken out.
GraphicBVMdf::~GraphicBVMdf() {
    if (visual.IsRegistered()) Z3D_UnfileVisual(&visual);
}

// When wor::Release answers false, nothing is torn down. Otherwise the delete comes last, because
// no member may be touched after it.
void GraphicBVMdf::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    if (visual.IsRegistered()) Z3D_UnfileVisual(&visual);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

// An existing component only changes owner; its volume and threshold stay as they are. Null means
// that memory ran out.
MDF* GraphicBVMdf::NewInstance(void* newOwner, MDF* existing) {
    if (existing) {
        existing->owner = newOwner;
        return existing;
    }
    auto* c = new (std::nothrow) GraphicBVMdf;
    if (!c) return nullptr;
    c->owner = newOwner;
    // A box of -1 to 1 on each axis; the visual keeps the only reference.
    if (OOBox* box = BV_NewOOBox({-1, -1, -1}, {1, 1, 1})) {
        c->visual.SetBoundingVolume(box);
        box->Release();
    }
    return c;
}

MDF* GraphicBVMdf::Clone(void* newOwner, uint32_t, MDF* existing) {
    // The cast is unchecked, so existing must be null or a GraphicBVMdf.
    auto* c = static_cast<GraphicBVMdf*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    // Each component has its own volume; without a block the copy keeps
    // its default box rather than going without one. The threshold is
    // the copy's own default.
    if (BoundingVolume* v = GBV_CloneVolume(visual.boundingVolume)) {
        c->visual.SetBoundingVolume(v);
        // The visual took its own reference in the call above; releasing before that call would
        // free the clone.
        v->Release();
    }
    return c;
}

void GraphicBVMdf::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, GBV_Read, "GBV_Read");
}

void GraphicBVMdf::Refresh(int32_t flags) { MDF_SyncRenderInstance(this, uint32_t(flags), &visual); }

// Answers true even without a volume, and then leaves the caller's box untouched.
bool GraphicBVMdf::GetLocalBoundingVolume(BoundingBoxData* box) {
    if (visual.boundingVolume && box) visual.boundingVolume->GetBox(*box);
    return true;
}

// On false the destination is unchanged. On true it keeps its own type and is set from the
// transformed box, so the result bounds the volume and need not have its shape.
bool GraphicBVMdf::GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) {
    OBJ* o = OwnerObject();
    if (flag || !destination || !visual.boundingVolume || !o || !o->transforms) return false;
    // Must come before Current is read, or the box could be placed by an outdated transform.
    OBJ_UpdateTransform(o);
    mth::Box box;
    visual.boundingVolume->GetBoxDataByTransform(o->Current(), box);
    destination->SetBox(box);
    return true;
}

// With the default threshold of 0.1, a volume last stamped at 12.0 counts as visible at 12.05 and
// no longer at 12.2. Without a renderer the clock reads as 0.
float GraphicBVMdf::TimeInvisible() const {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return (r ? r->shaderTime : 0.0f) - visual.lastRenderTime;
}

mth::Box GraphicBVMdf::Box() const {
    mth::Box b = mth::Box::Empty();
    if (visual.boundingVolume) visual.boundingVolume->GetBox(b);
    return b;
}

// The opposite corner is read back from the volume, so setting both corners takes two calls and
// the second builds on the box the first one left. The corners are not put in order here.
void GraphicBVMdf::SetCorner(bool maximum, const mth::Vector3& corner) {
    if (!visual.boundingVolume) return;
    mth::Box b;
    visual.boundingVolume->GetBox(b);
    (maximum ? b.maximum : b.minimum) = corner;
    // The box stores its centre beside its corners, so it has to follow: with x from -1 to 1, a
    // new maximum of 3 moves the centre from 0 to 1.
    b.centre = (b.minimum + b.maximum) * 0.5f;
    visual.boundingVolume->SetBox(b);
}

// The point is taken back into the volume's space by the inverse of the owner's matrix, so the
// volume itself is never transformed. A matrix that cannot be inverted, such as one with a zero
// scale, gives false, as does a missing volume, owner or transform.
bool GraphicBVMdf::IsPointInside(const mth::Vector3& world) {
    const BoundingVolume* v = visual.boundingVolume;
    OBJ* o = OwnerObject();
    if (!v || !o || !o->transforms) return false;
    OBJ_UpdateTransform(o);
    mth::Matrix4 m, inverse;
    mth::MTH_TransformGetMatrix(m, o->Current());
    if (v->Type() == BV_TypeOOBox) {
        // Into the box's own frame: through the owner, then its orientation.
        const auto* b = static_cast<const OOBox*>(v);
        mth::Matrix4 placed;
        mth::MTH_Matrix4MulAffine(placed, b->orientation, m);
        if (!mth::MTH_Matrix4InvertAffine(inverse, placed)) return false;
        const mth::Vector3 p = mth::MTH_MulPoint(world, inverse);
        // Points on a face count as inside, unlike points on a sphere's surface.
        return p.x >= b->minimum.x && p.x <= b->maximum.x && p.y >= b->minimum.y && p.y <= b->maximum.y &&
               p.z >= b->minimum.z && p.z <= b->maximum.z;
    }
    if (!mth::MTH_Matrix4InvertAffine(inverse, m)) return false;
    const mth::Vector3 p = mth::MTH_MulPoint(world, inverse);
    if (v->Type() == BV_TypeSphere) {
        // Strictly inside, as the sphere test answers.
        const auto* s = static_cast<const Sphere*>(v);
        // Squared lengths save a root: for radius 2, a point exactly 2 away gives 4 < 4 and is
        // outside.
        return mth::MTH_SqrNorm(p - s->centre) < s->radius * s->radius;
    }
    // Other types are judged by their box alone, so a point within a cone's box but beside the
    // cone still counts as inside.
    mth::Box b;
    v->GetBox(b);
    return p.x >= b.minimum.x && p.x <= b.maximum.x && p.y >= b.minimum.y && p.y <= b.maximum.y &&
           p.z >= b.minimum.z && p.z <= b.maximum.z;
}

// The prototype has no volume; the default box comes with NewInstance or GBV_Read.
MDF* GBV_CreatePrototype() { return new (std::nothrow) GraphicBVMdf; }

void GBV_InstallEngineType() { ViD_SetEngineTypeFactory(GBV_TypeKey, &GBV_CreatePrototype); }

// ---------------------------------------------------------------- loading

namespace {

bool ReadVector(StreamReader& r, mth::Vector3& v) { return r.ReadF32(v.x) && r.ReadF32(v.y) && r.ReadF32(v.z); }

}  // namespace

// Reads threshold, kind, version and centre in that order, then one float for a sphere (kind 0) or
// three for a box (kind 1). The version is read only to step past it. On false the threshold may
// already be overwritten, so the component should not be used.
bool GBV_ReadBody(GraphicBVMdf& m, StreamReader& r) {
    uint32_t kind = 0;
    // The threshold is stored as read: a negative one is the data's choice.
    if (!r.ReadF32(m.timeThreshold) || !r.ReadU32(kind)) return false;
    if (kind > 1) return true;  // the default box stays
    uint32_t version = 0;
    mth::Vector3 centre, second;
    float radius = 0.0f;
    if (!r.ReadU32(version) || !ReadVector(r, centre)) return false;
    if (kind == 0 ? !r.ReadF32(radius) : !ReadVector(r, second)) return false;
    BoundingVolume* v = nullptr;
    if (kind == 0) {
        v = BV_NewSphere(centre, radius);
    } else {
        // Stored as centre and half vector.
        const OOBox bounds = OOBox::OOBoxFromBounds(centre - second, centre + second);
        // A stored centre of (5,0,0) with half vector (1,2,3) gives the bounds above the corners
        // (4,-2,-3) and (6,2,3).
        v = BV_NewOOBox(bounds.minimum, bounds.maximum);
    }
    if (!v) return false;
    m.SetVolume(v);
    v->Release();
    return true;
}

// The default box must be set before GBV_ReadBody runs, since a kind above 1 leaves the volume as
// it finds it.
void* GBV_Read(loa::LoadRequest* request) {
    return MDF_ReadModifier<GraphicBVMdf>(request, [&](GraphicBVMdf& c, StreamReader& reader, const ResourceHeader&) {
        // The default box first, as a component made without data has.
        if (OOBox* box = BV_NewOOBox({-1, -1, -1}, {1, 1, 1})) {
            c.SetVolume(box);
            box->Release();
        }
        if (GBV_ReadBody(c, reader)) return true;
        Z3D_Log("[GBV] %08X: the bounding volume is short; not loaded\n", request->key);
        return false;
    });
}

// ---------------------------------------------------------------- GBV_ library

namespace {

GraphicBVMdf* Current() { return SCR_TypeTarget<GraphicBVMdf>(GBV_TypeKey); }

bool PopVector(mth::Vector3& v) { return scr::Pop(v); }
uintptr_t PushVector(uint32_t* ip, const mth::Vector3& v) { return scr::Pushed(ip, scr::Push(v)); }
uintptr_t PushFloat(uint32_t* ip, float v) { return scr::Pushed(ip, SCR_PushFloat(v)); }
uintptr_t PushInt(uint32_t* ip, int32_t v) { return scr::Pushed(ip, SCR_PushInt(v)); }

// Clamps negative values to 0, which the loader does not. The argument is popped even when there
// is no component to take it.
uintptr_t ThresholdSet(uint32_t* ip) {
    float seconds = 0.0f;
    if (!SCR_PopFloat(seconds)) return scr::Under(ip);
    if (GraphicBVMdf* g = Current()) g->timeThreshold = seconds < 0.0f ? 0.0f : seconds;
    return scr::Next(ip, 1);
}
uintptr_t ThresholdGet(uint32_t* ip) {
    const GraphicBVMdf* g = Current();
    return PushFloat(ip, g ? g->timeThreshold : 0.0f);
}
uintptr_t TimeInvisibleGet(uint32_t* ip) {
    const GraphicBVMdf* g = Current();
    return PushFloat(ip, g ? g->TimeInvisible() : 0.0f);
}
uintptr_t IsVisible(uint32_t* ip) {
    const GraphicBVMdf* g = Current();
    return PushInt(ip, g && g->IsVisible() ? 1 : 0);
}
// Both viewport queries ask the ratio of the volume's own box.
bool Ratio(uint32_t* ip, uint8_t& ratio, float& distance, uintptr_t& under) {
    // On false only under is meaningful, and the caller must return it; ratio and distance have
    // not been written yet.
    int32_t viewport = 0;
    if (!SCR_PopInt(viewport)) {
        under = scr::Under(ip);
        return false;
    }
    GraphicBVMdf* g = Current();
    ratio = 0;
    distance = ENG_NoViewportDistance;
    if (g && g->GetBoundingVolume()) {
        const mth::Box box = g->Box();
        ENG_GetViewportRatio(viewport, g, &box, &ratio, &distance);
    }
    return true;
}
uintptr_t RatioInViewportGet(uint32_t* ip) {
    uint8_t ratio;
    float distance;
    uintptr_t under = 0;
    if (!Ratio(ip, ratio, distance, under)) return under;
    return PushInt(ip, ratio);
}
uintptr_t DistanceInViewportGet(uint32_t* ip) {
    uint8_t ratio;
    float distance;
    uintptr_t under = 0;
    if (!Ratio(ip, ratio, distance, under)) return under;
    return PushFloat(ip, distance);
}
uintptr_t MaxGet(uint32_t* ip) {
    const GraphicBVMdf* g = Current();
    // A component without a volume gives the corner of an empty box here, not the zero vector.
    return PushVector(ip, g ? g->Box().maximum : mth::Vector3{});
}
uintptr_t MinGet(uint32_t* ip) {
    const GraphicBVMdf* g = Current();
    return PushVector(ip, g ? g->Box().minimum : mth::Vector3{});
}
uintptr_t CenterGet(uint32_t* ip) {
    const GraphicBVMdf* g = Current();
    if (!g) return PushVector(ip, {});
    // The corners' midpoint, not the stored centre.
    const mth::Box b = g->Box();
    return PushVector(ip, (b.minimum + b.maximum) * 0.5f);
}
uintptr_t IsPointInside(uint32_t* ip) {
    mth::Vector3 p;
    if (!PopVector(p)) return scr::Under(ip);
    GraphicBVMdf* g = Current();
    return PushInt(ip, g && g->IsPointInside(p) ? 1 : 0);
}
template <bool Maximum>
uintptr_t CornerSet(uint32_t* ip) {
    mth::Vector3 p;
    if (!PopVector(p)) return scr::Under(ip);
    if (GraphicBVMdf* g = Current()) g->SetCorner(Maximum, p);
    return scr::Next(ip, 1);
}

// The first column is the index in the script id: row 40 becomes (40 << 16) | 53, or 0x280035.
// Renumbering a row changes the id that scripts must use.
constexpr SCR_LibraryRow kRows[] = {
    {1, "GBV_TimeThresholdSet", &ThresholdSet, nullptr},
    {2, "GBV_TimeThresholdGet", &ThresholdGet, nullptr},
    {10, "GBV_TimeInvisibleGet", &TimeInvisibleGet, nullptr},
    {11, "GBV_IsVisible", &IsVisible, nullptr},
    {20, "GBV_RatioInViewportGet", &RatioInViewportGet, nullptr},
    {21, "GBV_DistanceInViewportGet", &DistanceInViewportGet, nullptr},
    {30, "GBV_MaxGet", &MaxGet, nullptr},
    {31, "GBV_MinGet", &MinGet, nullptr},
    {32, "GBV_CenterGet", &CenterGet, nullptr},
    {40, "GBV_IsPointInside", &IsPointInside, nullptr},
    {50, "GBV_MinSet", &CornerSet<false>, nullptr},
    {51, "GBV_MaxSet", &CornerSet<true>, nullptr},
};

}  // namespace

void GBV_RegisterLibrary() { SCR_RegisterLibraryRows(kRows, GBV_TypeKey); }

void GraphicBVMdf::RegisterScriptLibrary() { GBV_RegisterLibrary(); }
