/*
 * Keeps a polygon on a world object and files it with the visibility manager as an occluder. The
 * vertices, in the owner's space, come from the resource, from scripts or from a default quad.
 * UpdateWorldShape turns them into convex world points and a box, and Refresh replaces the filed
 * polygon through the one shared handle. Changing vertices from a script therefore has no effect
 * on culling until the next Refresh, which OCC_UpdateShape forces.
 */
#include "modifiers/visual/OccluderModifier.h"

#include <algorithm>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Polygon.h"
#include "core/math/Transform.h"
#include "modifiers/ReadModifier.h"
#include "render/device/RenderLog.h"
#include "render/visibility/VisibilityManager.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"

MDF* OCC_CreatePrototype() { return new (std::nothrow) OCC_Occluder; }

void OCC_InstallEngineType() {
    // A factory set before the kernel's set-up (a test's own type) is kept.
    if (!ViD_GetEngineTypeFactory(OCC_TypeKey)) ViD_SetEngineTypeFactory(OCC_TypeKey, &OCC_CreatePrototype);
}

// After Unregister(true) this cleanup runs a second time, with the handle already given up and
// volume null, so both calls must accept that.
OCC_Occluder::~OCC_Occluder() {
    Unfile();
    BV_Release(volume);
}

void OCC_Occluder::Unfile() { Z3D_GetVisibilityManager()->RemoveOccluder(0, &handle); }

void OCC_Occluder::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    Unfile();
    BV_Release(volume);
    // With deleteSelf false the object lives on, and UpdateWorldShape reuses any volume that is
    // not null.
    volume = nullptr;
    worldPoints.clear();
    vertices.clear();
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

void OCC_Occluder::Reinit() {
    // Loaded vertices are kept; only an empty table gets the quad, which is the box's face at its
    // highest z. Without an owner volume that is a 4 by 4 square at z = 2.
    if (vertices.empty()) {
        mth::Vector3 lo{-2, -2, -2}, hi{2, 2, 2};
        const OBJ* o = OwnerObject();
        if (o && o->volume) {
            mth::Box b;
            o->volume->GetBox(b);
            lo = b.minimum;
            hi = b.maximum;
        }
        vertices = {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    }
    MDF_ReinitBase(this);
}

void OCC_Occluder::SetVertexCount(int32_t count) {
    // Growing keeps the old vertices and adds zeros; shrinking drops the last ones.
    const size_t n = size_t(std::clamp(count, MinVertices, MaxVertices));
    if (n != vertices.size()) vertices.resize(n, mth::Vector3{0, 0, 0});
}

void OCC_Occluder::SetVertex(int32_t index, const mth::Vector3& v) {
    // The table holds only its count: further indices have nothing to set.
    if (index >= 0 && size_t(index) < vertices.size()) vertices[size_t(index)] = v;
}

void OCC_Occluder::UpdateWorldShape() {
    OBJ* o = OwnerObject();
    mth::Matrix4 m = mth::Matrix4::Identity();
    if (o && o->transforms) {
        // The transform must be brought up to date before Current() is read.
        OBJ_UpdateTransform(o);
        mth::MTH_TransformGetMatrix(m, o->Current());
    }
    // The polygon builder writes straight into this buffer, so it starts at full size and is cut
    // to the n points returned.
    worldPoints.assign(vertices.size(), mth::Vector3{});
    const uint32_t n = vertices.empty() ? 0
                                        : mth::MTH_BuildConvexPolygon(worldPoints.data(), vertices.data(),
                                                                      uint32_t(vertices.size()), WeldTolerance);
    worldPoints.resize(n);
    mth::Vector3 lo{}, hi{};
    for (uint32_t i = 0; i < n; ++i) {
        mth::Vector3& p = worldPoints[i];
        p = mth::MTH_MulPoint(p, m);
        // The first point seeds the box. Starting from zero would pull in the origin: x values 5
        // and 8 would give 0 to 8 instead of 5 to 8.
        lo = i == 0 ? p : mth::MTH_Min(lo, p);
        hi = i == 0 ? p : mth::MTH_Max(hi, p);
    }
    if (volume) {
        volume->SetBox(mth::Box::FromMinMax(lo, hi));
    } else {
        volume = BV_NewOOBox(lo, hi);
    }
}

void OCC_Occluder::Refresh(int32_t flags) {
    if (!(flags & 3)) return;
    OBJ* o = OwnerObject();
    const bool filed = o && (o->status & OBJ_S_Visible) && (this->flags & MDF_RenderActive);
    UpdateWorldShape();
    // The old polygon goes first, even when nothing is filed again; otherwise a hidden occluder
    // would keep its last wall.
    Unfile();
    // A triangle is never filed: the walls the culling knows have four corners or more.
    if (worldPoints.size() <= 3 || !filed) return;
    Z3D_OccluderDesc d;
    // The points are passed as plain floats, which needs vectors without padding.
    static_assert(sizeof(mth::Vector3) == 3 * sizeof(float));
    d.points = &worldPoints[0].x;
    d.pointCount = static_cast<uint16_t>(worldPoints.size());
    d.sectors = o->sectors;
    d.sectorCount = std::min<uint16_t>(o->sectorCount, OBJ_MaxSectors);
    Z3D_GetVisibilityManager()->AddOccluder(0, d, &handle);
}

BoundingVolume* OCC_Occluder::GetBoundingVolume() {
    // Not a plain getter: each call rebuilds the shape and files it again.
    Refresh(-1);
    return volume;
}

MDF* OCC_Occluder::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<OCC_Occluder>(newOwner, existing);
}

MDF* OCC_Occluder::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<OCC_Occluder*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    // Only the vertices are copied; world points, volume and handle belong to one occluder.
    c->vertices = vertices;
    MDF_CopyBase(this, newOwner, c);
    return c;
}

void OCC_Occluder::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, OCC_Read, "OCC_Read");
}

bool OCC_ReadBody(OCC_Occluder& m, StreamReader& r, uint32_t version) {
    if (version < 2) {
        // A box the occluder no longer keeps: Reinit makes the default quad.
        mth::Box box;
        return LOA_ReadBoundingBox(r, box, "t_Box") == 40;
    }
    uint8_t count = 0;
    // Each vertex takes 12 bytes, so 5 need 60; the count is checked before the table is made.
    if (!r.ReadU8(count) || !MDF_CountFits(r, count, 12)) return false;
    m.vertices.assign(count, mth::Vector3{});
    for (mth::Vector3& v : m.vertices)
        if (!r.ReadF32(v.x) || !r.ReadF32(v.y) || !r.ReadF32(v.z)) return false;
    m.UpdateWorldShape();
    return true;
}

void* OCC_Read(loa::LoadRequest* request) {
    return MDF_ReadModifier<OCC_Occluder>(request, [&](OCC_Occluder& c, StreamReader& reader, const ResourceHeader&) {
        if (OCC_ReadBody(c, reader, c.version)) return true;
        Z3D_Log("[OCC] %08X: the vertices are short; not loaded\n", request->key);
        return false;
    });
}

// ---------------------------------------------------------------- OCC_ library

namespace {

OCC_Occluder* Current() { return SCR_TypeTarget<OCC_Occluder>(OCC_TypeKey); }

uintptr_t SetNbrVertex(uint32_t* ip) {
    int32_t count = 0;
    // Arguments are popped before the target is looked up, so the stack stays balanced without
    // one.
    if (!SCR_PopInt(count)) return scr::Under(ip);
    if (OCC_Occluder* o = Current()) o->SetVertexCount(count);
    return scr::Next(ip, 1);
}
uintptr_t SetVertex(uint32_t* ip) {
    mth::Vector3 v;
    int32_t index = 0;
    if (!scr::Pop(v) || !SCR_PopInt(index)) return scr::Under(ip);
    if (OCC_Occluder* o = Current()) o->SetVertex(index, v);
    return scr::Next(ip, 1);
}
uintptr_t UpdateShape(uint32_t* ip) {
    if (OCC_Occluder* o = Current()) {
        // Refresh files the occluder under the owner's sectors, so these are updated first.
        if (OBJ* owner = o->OwnerObject()) OBJ_UpdateSectors(owner);
        o->Refresh(-1);
    }
    return scr::Next(ip, 1);
}

constexpr SCR_LibraryRow kRows[] = {
    {1, "OCC_SetNbrVertex", &SetNbrVertex, nullptr},
    {2, "OCC_SetVertex", &SetVertex, nullptr},
    {3, "OCC_UpdateShape", &UpdateShape, nullptr},
};

}  // namespace

void OCC_RegisterLibrary() { SCR_RegisterLibraryRows(kRows, OCC_TypeKey); }

void OCC_Occluder::RegisterScriptLibrary() { OCC_RegisterLibrary(); }
