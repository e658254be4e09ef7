/*
 * Loads, copies and queries one visual: a geometry and a material list held by the render object
 * inside the component. Reading fills plain fields and queues the two resources, whose pointers
 * arrive through addresses inside that object, so the geometry is looked up afresh on each use and
 * its absence gives false or null. The world-init step then prepares the object and refreshes its
 * visibility. Ray tests, collision bounds and script settings use the level currently drawn, while
 * the bounding volumes use a level set's first level.
 */
#include "modifiers/visual/VisualModifier.h"

#include <cstring>
#include <new>

#include "core/Random.h"
#include "core/bv/BoundingVolume.h"
#include "render/device/RenderLog.h"
#include "render/materials/Material.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"
#include "render/visuals/MaterialListLoad.h"
#include "render/visuals/VisualLoad.h"
#include "navigation/RayCast.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"

namespace {

// Stored flags bits the loader never keeps.
constexpr uint32_t kDroppedSecondFlags = 0x3D000;

}  // namespace

// Fields are read in stored order, so every Skip counts: one wrong length shifts all that follows.
// A short read answers false and leaves the component half filled, for VIS_Read to delete.
bool VIS_ReadBody(VIS_VisualModifier& c, StreamReader& r, uint32_t key) {
    Z3D_GeometricObject& o = c.instance;
    const uint32_t v = c.version;
    uint32_t flags = 0, geometryKey = 0, listKey = 0, word = 0;
    uint8_t layer = 0, byteA = 0;
    float scale1 = 1.0f, scale2 = 1.0f;
    if (!r.ReadU32(flags) || !r.ReadU32(geometryKey) || !r.ReadU32(listKey) || !r.ReadU8(layer) ||
        !r.ReadU8(byteA) || !r.ReadU8(c.storedByte) || !r.Skip(4) || !r.ReadF32(scale1) || !r.ReadF32(scale2))
        return false;
    // Clears bits 20, 21, 28 and 29, then forces bits on for older versions: version 19 gets
    // 0x20000 and 0x400000, version 25 only the second, version 30 neither.
    flags &= 0xCFCFFFFFu;
    if (v < 20) flags |= 0x20000;
    if (v < 30) flags |= 0x400000;
    o.renderFlags = flags;
    o.drawingLayer = uint8_t(layer & 7);
    o.firstByte = byteA;
    o.param74 = scale1;
    o.sizeFactor = scale2;
    if (v <= 24 && !r.Skip(8)) return false;
    if (!r.ReadU32(word)) return false;
    if (word && !r.Skip(4)) return false;
    if (!r.Skip(12) || !r.ReadU32(word)) return false;
    if (word) {
        Z3D_SortingPlane& p = o.Plane();
        for (float& f : p.position)
            if (!r.ReadF32(f)) return false;
        for (float& f : p.normal)
            if (!r.ReadF32(f)) return false;
        if (!r.ReadU8(p.priority)) return false;
    }
    if (v <= 27 && !r.Skip(20)) return false;
    if (!r.ReadU32(word)) return false;
    if (word) {
        uint32_t w = 0;
        if (!r.ReadU32(w)) return false;
        // Length of a block that is only skipped. With w = 0 it is one word; with w = 1 it is 1 +
        // 5 + 4 + 1 + 3 = 14 words plus two bytes, 58 bytes in all; w = 3 and w = 5 each add one
        // word, making 15.
        uint32_t words = 1;  // the last word of every version
        if (w >= 1) words += 5 + (w >= 5 ? 1 : 0) + 4 + 1 + (w == 3 ? 1 : 0) + 3;
        if (w >= 1 && w < 2 && !r.Skip(2)) return false;
        if (!r.Skip(4 * words)) return false;
    }
    uint32_t second = 0;
    if (!r.ReadU32(second) || !r.Skip(4)) return false;
    second &= ~kDroppedSecondFlags;
    (void)second;  // no field of the geometric object takes it yet
    // The version ranges meet at 24: such a stream has this block, the eight bytes after it and
    // also the vector with its word.
    if (v >= 21 && v <= 24) {
        uint32_t w2 = 0;
        if (!r.ReadU32(w2) || !r.Skip(4 * (w2 < 2 ? 1 : 3))) return false;
    }
    if (v >= 22 && v <= 24 && !r.Skip(8)) return false;
    if (v >= 24) {
        for (float& f : o.vector82)
            if (!r.ReadF32(f)) return false;
        if (!r.ReadU32(o.param83)) return false;
    }
    if (v >= 26 && (!r.ReadU32(o.colorA) || !r.ReadU32(o.colorB))) return false;
    if (v >= 29) {
        uint32_t textureKey = 0;
        if (!r.ReadU32(textureKey)) return false;
        // The object has no instance-texture slot yet.
        if (textureKey != 0xFFFFFFFFu) Z3D_Log("[Visual] %08X: instance texture %08X not kept\n", key, textureKey);
    }
    if (v >= 31 && !r.Skip(4)) return false;
    if (v >= 27) {
        uint32_t count = 0;
        if (!r.ReadU32(count)) return false;
        // Every extension takes at least 24 bytes: a count the payload
        // cannot hold ends the load at the first short read.
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t kind = 0;
            if (!r.ReadU32(kind)) return false;
            VIS_InstanceExtension e;
            // Must come before the settings are read, because it sets the kind that SettingCount
            // depends on. The stream then overwrites each default of that kind.
            if (!VIS_MakeInstanceExtension(kind, e)) {
                Z3D_Log("[Visual] %08X: instance extension %u of kind %u unknown; not loaded\n", key, i, kind);
                return false;
            }
            if (!r.Skip(12)) return false;
            for (uint32_t k = 0; k < e.SettingCount(); ++k)
                if (!r.ReadU32(e.settings[k])) return false;
            // Taken before the push, so the size is the index this extension is about to get. With
            // several of kind 2, the last one wins.
            if (kind == 2) c.specialExtension = int32_t(c.extensions.size());
            c.extensions.push_back(e);
        }
    }
    o.InvalidatePackets();
    // Queued only after the last read has succeeded: the requests are given addresses inside the
    // component, which VIS_Read deletes when this function fails. A key of 0xFFFFFFFF means no
    // resource.
    if (geometryKey != 0xFFFFFFFFu)
        wor::QueueLoad(geometryKey, nullptr, reinterpret_cast<void**>(&o.resource), Z3D_LoadVisualResource,
                       "Z3D_LoadVisualResource");
    if (listKey != 0xFFFFFFFFu)
        wor::QueueLoad(listKey, nullptr, reinterpret_cast<void**>(&o.materialOverride), Z3D_LoadMaterialList,
                       "Z3D_LoadMaterialList");
    return true;
}


// Settings are raw 32-bit words, so float defaults are stored by bit pattern: 1.0 becomes
// 0x3F800000. The output is reset before the kind is judged, so a false answer has overwritten it
// too.
bool VIS_MakeInstanceExtension(uint32_t kind, VIS_InstanceExtension& out) {
    auto bits = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, sizeof w);
        return w;
    };
    out = VIS_InstanceExtension{};
    out.kind = kind;
    switch (kind) {
        case 0: {
            const uint32_t d[5] = {0, bits(1.0f), 0, bits(1.0f), bits(MTH_NextRandTableValue())};
            std::memcpy(out.settings, d, sizeof d);
            return true;
        }
        case 1: out.settings[0] = bits(1.0f); return true;
        case 2: out.settings[0] = out.settings[1] = 0xFFFFFFFFu; return true;
        default: return false;
    }
}

MDF* VIS_CreatePrototype() { return new (std::nothrow) VIS_VisualModifier; }

void VIS_InstallEngineType() { ViD_SetEngineTypeFactory(VIS_TypeKey, &VIS_CreatePrototype); }

VIS_VisualModifier::~VIS_VisualModifier() {
    if (instance.IsRegistered()) Z3D_UnfileVisual(&instance);
    instance.ReleaseGeometry();
}

void VIS_VisualModifier::RegisterScriptLibrary() { VIS_RegisterLibrary(); }

// Nothing is torn down until wor::Release answers true. The visual is unfiled while it still has
// its geometry, and the deletion comes last because no member may be touched after it.
void VIS_VisualModifier::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    if (instance.IsRegistered()) Z3D_UnfileVisual(&instance);
    instance.ReleaseGeometry();
    instance.SetMaterialList(nullptr);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

MDF* VIS_VisualModifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<VIS_VisualModifier>(newOwner, existing);
}

// The copy shares the geometry and the material list but gets its own extensions, in the same
// order, so specialExtension stays a valid index.
MDF* VIS_VisualModifier::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<VIS_VisualModifier*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    if (instance.resource) {
        // The copy releases its geometry in its own destructor, so a reference is added for it
        // before the resource is handed over.
        if (loa::Interface* loader = loa::GetInterface()) loader->AddRef(instance.resource);
        copy->instance.SetGeometry(instance.resource);
    }
    copy->instance.SetMaterialList(instance.materialOverride);
    copy->storedByte = storedByte;
    copy->extensions = extensions;
    copy->specialExtension = specialExtension;
    MDF_CopyBase(this, newOwner, copy);
    copy->instance.CopyFrom(instance);
    if (instance.resource) copy->instance.SetBoundingVolume(instance.resource->boundingVolume);
    return copy;
}

void VIS_VisualModifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, VIS_Read, "VIS_Read");
}

// Bit 0 works out the out-of-visibility mark again from Drawable, before the sync call that is
// handed the component. The parameter hides the member of the same name, hence this->flags.
void VIS_VisualModifier::Refresh(int32_t flags) {
    if (flags & 1) {
        if (Drawable())
            this->flags &= ~MDF_OutOfVisibility;
        else
            this->flags |= MDF_OutOfVisibility;
    }
    MDF_SyncRenderInstance(this, static_cast<uint32_t>(flags), &instance);
}

// Uses the first level even when another is drawn, so the volume does not change with the level of
// detail.
const BoundingVolume* VIS_VisualModifier::LocalVolume() const {
    Z3D_VisualResource* r = instance.resource;
    if (!r) return nullptr;
    if (r->kind == Z3D_VisualResource::KindGeometry) return r->boundingVolume;
    if (r->kind == Z3D_VisualResource::KindLod) return r->GetLevel(0) ? r->GetLevel(0)->boundingVolume : nullptr;
    return nullptr;
}

// Level 2 of a level set is its GetLevel(2); level 2 of a plain geometry, and -1 for either, go
// through GetLevelForObject; level 6 gives null. The cast turns both a missing level and a
// resource of another class into null.
Z3D_geometric* VIS_VisualModifier::GeometryAt(int32_t level) const {
    Z3D_VisualResource* r = instance.resource;
    if (!r || level < -1 || level > 5) return nullptr;
    Z3D_VisualResource* g = level >= 0 && r->kind == Z3D_VisualResource::KindLod
                                ? r->GetLevel(uint32_t(level))
                                : r->GetLevelForObject(&instance);
    return dynamic_cast<Z3D_geometric*>(g);
}

bool VIS_VisualModifier::GetLocalBoundingVolume(BoundingBoxData* destination) {
    const BoundingVolume* volume = LocalVolume();
    if (!destination || !volume) return false;
    volume->GetBox(*destination);
    return true;
}

void VIS_VisualModifier::Reinit() {
    MDF_ReinitBase(this);
    if (Z3D_geometric* g = GeometryAt(-1))
        for (Z3D_GeometryModifier* m = g->modifiers; m; m = m->next) m->ResetObject(&instance);
    if (Z3D_MaterialList* list = instance.GetMaterialList()) list->UpdateMaterials();
    instance.InvalidatePackets();
}

bool VIS_VisualModifier::RayCast(const mth::Vector3& start, const mth::Vector3& direction, RAY_Hit* hit,
                                 ENG_ObjectFilter* filter) {
    (void)filter;
    // A visual that asked to be left out of ray tests.
    constexpr uint32_t kNoRays = 0x10000;
    OBJ* o = OwnerObject();
    const Z3D_geometric* g = GeometryAt(-1);
    if (!hit || !o || !o->transforms || !(o->control & OBJ_C_RenderActive) || !(flags & MDF_RenderActive) ||
        (flags & kNoRays) || !g)
        return false;
    // The cached element and triangle are indices into one component's geometry, so those left by
    // another must go before they serve as starting values below.
    if (hit->cachedComponent != this) RAY_ClearCache(hit);
    OBJ_UpdateTransform(o);
    hit->hitMaterialList = instance.GetMaterialList();
    hit->hitMaterialWord = 0;
    Z3D_SegmentHit s;
    s.distance = hit->length;
    s.flags = (hit->options & RAY_FirstHit) ? Z3D_SegmentHit::StopAtFirst : 0;
    int32_t element = hit->cachedDetail[0], triangle = hit->cachedDetail[1];
    if (!g->IntersectSegment(o->Current(), start, direction, s, nullptr, nullptr, element, triangle, nullptr, nullptr))
        return false;
    // The shortened length is the limit for the next component tested with this record, so the
    // nearest hit survives a series of calls.
    hit->length = s.distance;
    hit->position = s.point;
    hit->normal = s.normal;
    hit->hitDetail[0] = element;
    hit->hitDetail[1] = triangle;
    hit->shape = -1;
    hit->hitComponent = this;
    hit->hitMaterialIndex =
        element >= 0 && size_t(element) < g->elements.size() ? int32_t(g->elements[size_t(element)].material) : -1;
    return true;
}

// 0x01000005 passes, and the setters then use its low 16 bits, 5; 0x02000005 gives null and the
// setting is dropped. Bits 16 to 23 are not looked at.
Z3D_GeometryModifier* VIS_VisualModifier::FirstGeometryModifier(uint32_t param) const {
    if ((param >> 24) != 1) return nullptr;
    const Z3D_geometric* g = GeometryAt(-1);
    return g ? g->modifiers : nullptr;
}

void VIS_VisualModifier::SetFloat(uint32_t param, float value) {
    if (Z3D_GeometryModifier* m = FirstGeometryModifier(param)) m->SetObjectFloat(&instance, param & 0xFFFFu, value);
}

void VIS_VisualModifier::SetVector(uint32_t param, const mth::Vector3& value) {
    if (Z3D_GeometryModifier* m = FirstGeometryModifier(param)) m->SetObjectVector(&instance, param & 0xFFFFu, value);
}

// Without a placed owner the identity transform is used. The four outputs are optional and stay
// untouched when the answer is false.
bool VIS_VisualModifier::GetCollisionBounds(mth::Vector3* localMin, mth::Vector3* localMax, mth::Vector3* worldMin,
                                            mth::Vector3* worldMax) {
    const Z3D_geometric* g = GeometryAt(-1);
    if (!g) return false;
    mth::Transform placed;
    mth::MTH_TransformSetIdentity(placed);
    if (OBJ* o = OwnerObject(); o && o->transforms) {
        OBJ_UpdateTransform(o);
        placed = o->Current();
    }
    mth::Vector3 a, b, c, d;
    if (!g->GetPointBounds(placed, a, b, c, d)) return false;
    if (localMin) *localMin = a;
    if (localMax) *localMax = b;
    if (worldMin) *worldMin = c;
    if (worldMax) *worldMax = d;
    return true;
}

bool VIS_VisualModifier::GetWorldBoundingVolume(BoundingVolume* destination, uint32_t) {
    OBJ* o = OwnerObject();
    const BoundingVolume* volume = LocalVolume();
    if (!destination || !o || !volume) return false;
    OBJ_UpdateTransform(o);
    mth::Box box;
    volume->GetBoxDataByTransform(o->Current(), box);
    destination->SetBox(box);
    return true;
}

// The order matters. The effective list may be the geometry's own, so the geometry is prepared
// first; the list's flags are updated before the object's, which come from them; the bounds follow
// once the volume is set.
void VIS_PrepareObject(Z3D_GeometricObject& instance) {
    if (Z3D_VisualResource* g = instance.resource) {
        // The geometry's after-load step: its modifiers prepared and the
        // GPU-side one found (a skin draws through it).
        g->Refresh();
        g->Prepare(&instance);
        instance.SetBoundingVolume(g->boundingVolume);
    }
    // The list's textures join the registry, which makes them resident.
    if (Z3D_MaterialList* list = instance.GetMaterialList()) {
        list->RegisterTextures();
        // The object's flags come from its materials' masks.
        list->UpdateFlags();
    }
    instance.UpdateFlags();
    instance.UpdateBounds();
}

void VIS_VisualModifier::OnWorldInit() {
    MDF::OnWorldInit();
    VIS_PrepareObject(instance);
    // All bits are set, so bit 0 also judges visibility again now that the geometry and list have
    // been prepared.
    Refresh(-1);
}

// Versions below 19 skip the body and so ask for no geometry or list. Once a component exists, the
// reader is closed on success and on failure alike.
void* VIS_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<VIS_VisualModifier>(request, reader, header);
    if (!c) return nullptr;
    if (c->version >= 19 && !VIS_ReadBody(*c, reader, request->key)) {
        Z3D_Log("[Visual] %08X: the visual cannot be read; not loaded\n", request->key);
        MDF_LoadClose(reader);
        delete c;
        return nullptr;
    }
    MDF_LoadClose(reader);
    return c;
}
