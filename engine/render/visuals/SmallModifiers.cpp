/*
 * Applies small per-draw changes to the renderer's shared modifier input, which the modifiers of a
 * geometry read and write in turn. Normals are rebuilt from whatever points the input holds at
 * that moment, so the order of the modifiers decides the result. The point override swaps the
 * input's point array, the capture copies points and normals out for a registered object, and the
 * fur step sets a shell count and length. The matrix is handed back unchanged throughout.
 */
#include "render/visuals/SmallModifiers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "render/device/Renderer.h"
#include "render/visuals/GeometricObject.h"

namespace {
// Three floats a vector from the input's arrays.
std::vector<Z3D_Vec3f> Vectors(const float* from, uint32_t count) {
    // A null array still gives count vectors, all zero, so the size matches the count the caller
    // recorded.
    std::vector<Z3D_Vec3f> out(count);
    if (from)
        for (uint32_t i = 0; i < count; ++i) out[i] = {from[i * 3], from[i * 3 + 1], from[i * 3 + 2]};
    return out;
}

// A new modifier of the kind with the flags and owner of another.
template <typename T>
Z3D_GeometryModifier* Fresh(Z3D_geometric* owner, const Z3D_GeometryModifier* from) {
    // Fields beyond owner and flags keep their defaults; a Clone with more to carry over copies it
    // afterwards. Null when memory runs out.
    auto* m = new (std::nothrow) T;
    if (!m) return nullptr;
    m->owner = owner;
    m->flags = from->flags;
    return m;
}
}  // namespace

Z3D_GeometryModifier* Z3D_RecomputeNormalsModifier::Clone() { return Fresh<Z3D_RecomputeNormalsModifier>(owner, this); }

const mth::Matrix4* Z3D_RecomputeNormalsModifier::Apply(Z3D_Visual* object, const mth::Matrix4* matrix) {
    (void)object;
    if (!owner) return matrix;
    Z3D_ModifierInput& in = Z3D_GetModifierInput();
    // Straight from the input's points into its normal rows.
    const size_t count = owner->normals.size();
    // The row count comes from the owner's normals, not from the input. The input then points into
    // this scratch buffer, so a later resize of it would leave in.normals dangling.
    in.normalScratch.resize(count * 3);
    owner->ComputeNormalsFrom(in.points, in.pointCount, in.normalScratch.data());
    in.normals = in.normalScratch.data();
    in.normalCount = uint32_t(count);
    in.flags |= Z3D_ModifierInput::NormalsChanged;
    return matrix;
}

Z3D_GeometryModifier* Z3D_VerticesModifier::Clone() { return Fresh<Z3D_VerticesModifier>(owner, this); }

const mth::Matrix4* Z3D_VerticesModifier::Apply(Z3D_Visual* visual, const mth::Matrix4* matrix) {
    auto* object = dynamic_cast<Z3D_GeometricObject*>(visual);
    if (!object) return matrix;
    auto* o = static_cast<Z3D_VertexOverride*>(object->FindAttachment(Z3D_ObjectModifier::KindVertexOverride));
    if (!o) {
        o = new (std::nothrow) Z3D_VertexOverride;
        if (!o) return matrix;
        object->AttachModifier(o);
    }
    // A new override has stamp 0 and the modifier starts at 1, so it is filled here. One with an
    // equal stamp keeps its own points, count and disabled state. The override borrows both
    // addresses, the owner's array and this modifier's pointCount, and owns neither.
    if (o->stamp != stamp && owner) {
        pointCount = owner->NumPoints();
        o->points = &owner->points;
        o->count = &pointCount;
        o->disabled = 0;
    }
    if (o->points && !o->disabled) {
        Z3D_ModifierInput& in = Z3D_GetModifierInput();
        in.points = o->points->empty() ? nullptr : &(*o->points)[0].x;
        // A later writer must copy these, never write them.
        in.flags &= ~Z3D_ModifierInput::PointsPrivate;
        const uint32_t available = uint32_t(o->points->size());
        // The count is only ever lowered: with 100 points in the input, 80 in the array and a
        // count of 60, the draw gets 60.
        if (in.pointCount > available) in.pointCount = available;
        if (o->count && *o->count < in.pointCount) in.pointCount = *o->count;
    }
    return matrix;
}

Z3D_GeometryModifier* Z3D_VertexGizmosModifier::Clone() { return Fresh<Z3D_VertexGizmosModifier>(owner, this); }

const mth::Matrix4* Z3D_VertexGizmosModifier::Apply(Z3D_Visual* object, const mth::Matrix4* matrix) {
    for (Z3D_VertexCapture& c : captures) {
        if (c.object != object) continue;
        Z3D_ModifierInput& in = Z3D_GetModifierInput();
        c.pointCount = in.pointCount;
        c.normalCount = in.normalCount;
        c.points = Vectors(in.points, in.pointCount);
        c.normals = Vectors(in.normals, in.normalCount);
        // Sized to the input's points and zeroed first, because the owner may have fewer point
        // normals than that; the rest stay zero.
        c.pointNormals.assign(in.pointCount, Z3D_Vec3f{});
        if (owner) {
            const std::vector<Z3D_Vec3f>& n = owner->GetPointNormals();
            std::copy_n(n.begin(), std::min<size_t>(n.size(), in.pointCount), c.pointNormals.begin());
        }
        if (matrix) c.matrix = *matrix;
        break;
    }
    return matrix;
}


Z3D_GeometryModifier* Z3D_FurModifier::Clone() {
    auto* m = static_cast<Z3D_FurModifier*>(Fresh<Z3D_FurModifier>(owner, this));
    if (!m) return nullptr;
    // lastShellCount is not carried over; the copy reports 0 until its own first Apply.
    m->fadeStart = fadeStart;
    m->fadeEnd = fadeEnd;
    m->shellLength = shellLength;
    m->unused[0] = unused[0];
    m->unused[1] = unused[1];
    m->shellCount = shellCount;
    return m;
}

Z3D_GeometryModifier* Z3D_FurModifier::Load(StreamReader& r, void* context) {
    (void)context;
    auto* m = new (std::nothrow) Z3D_FurModifier;
    if (!m) return nullptr;
    uint32_t version = 0;
    if (!(r.ReadU32(version) && r.ReadU32(m->flags) && r.ReadU32(m->shellCount) && r.ReadF32(m->shellLength) &&
          r.ReadF32(m->unused[0]) && r.ReadF32(m->unused[1]) && r.ReadF32(m->fadeStart) && r.ReadF32(m->fadeEnd))) {
        delete m;
        return nullptr;
    }
    return m;
}

float Z3D_FurModifier::LodDistance(const Z3D_geometric* g, const mth::Matrix4& matrix) {
    mth::Vector3 centre = matrix.Translation();
    if (g && g->boundingVolume) {
        mth::Box box;
        g->boundingVolume->GetBox(box);
        centre = mth::MTH_MulPoint(box.centre, matrix);
    }
    // The translation of the inverse view matrix is the camera's position. Without a renderer the
    // distance is measured from the world origin.
    const mth::Vector3 eye = g_Z3DRenderer ? g_Z3DRenderer->inverseView.Translation() : mth::Vector3{0, 0, 0};
    const mth::Vector3 d{centre.x - eye.x, centre.y - eye.y, centre.z - eye.z};
    return std::sqrt(mth::MTH_Dot(d, d));
}

const mth::Matrix4* Z3D_FurModifier::Apply(Z3D_Visual* object, const mth::Matrix4* matrix) {
    (void)object;
    Z3D_ModifierInput& in = Z3D_GetModifierInput();
    lastShellCount = 0;
    in.furShellCount = 0;
    float f = 1.0f;
    // A fadeStart of 0 turns fading off, and equal limits are left out to avoid dividing by zero.
    // With limits 10 and 20, 10 shells and a distance of 15, f is 0.5 and 5 shells remain; from 20
    // on there are none.
    if (fadeStart != 0.0f && fadeEnd != fadeStart) {
        const float d = LodDistance(owner, matrix ? *matrix : mth::Matrix4::Identity());
        const float e = std::clamp((d - fadeStart) / (fadeEnd - fadeStart), 0.0f, 1.0f);
        f = 1.0f - e;
        if (f == 0.0f) return matrix;
    }
    uint32_t n = uint32_t(f * float(shellCount));
    // Short of the full fade at least one shell stays: 0.05 of 10 shells truncates to 0 and is
    // raised to 1.
    if (n == 0) n = 1;
    lastShellCount = n;
    in.furShellCount = n;
    in.furShellLength = shellLength * 0.01f;
    return matrix;
}
