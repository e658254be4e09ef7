/*
 * Turns an object so that one of its axes faces a target object. A component is read or cloned
 * with a target key, OnLoaded resolves the key to an object, and Apply hands owner and target to
 * LOO_AimAt, which does the geometry and needs no component. When the father has transforms the
 * work is done in the father's axes, so the result is a local rotation. Without a usable direction
 * the owner's rotation is kept.
 */
#include "modifiers/effects/LookAt.h"

#include <cmath>
#include <new>

#include "kernel/KeyRef.h"
#include "modifiers/ReadModifier.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "world/WorldLog.h"

using mth::Vector3;

namespace {

constexpr float kParallel = 1e-6f;

// The dot products with the rows undo the rotation only while the rows are unit length and square
// to each other: Row(0) itself then comes out as (1, 0, 0).
Vector3 Unrotate(const mth::Matrix4& m, const Vector3& v) {
    return {mth::MTH_Dot(v, m.Row(0)), mth::MTH_Dot(v, m.Row(1)), mth::MTH_Dot(v, m.Row(2))};
}

}  // namespace

MDF* LOO_CreatePrototype() { return new (std::nothrow) LOO_LookAt; }

void LOO_InstallEngineType() { ViD_SetEngineTypeFactory(LOO_TypeKey, &LOO_CreatePrototype); }

void LOO_LookAt::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

MDF* LOO_LookAt::NewInstance(void* newOwner, MDF* existing) { return MDF_NewInstanceOf<LOO_LookAt>(newOwner, existing); }

MDF* LOO_LookAt::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* c = static_cast<LOO_LookAt*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    c->mode = mode, c->method = method, c->axis = axis, c->spare = spare;
    c->targetKey = targetKey;
    c->target = target;
    return c;
}

// A null oldObject matches an empty target, so such a call fills it.
OBJ* LOO_LookAt::ReplaceObject(OBJ* oldObject, OBJ* newObject) {
    OBJ* was = target;
    if (target == oldObject) target = newObject;
    return was;
}

void LOO_LookAt::OnLoaded() {
    // A target already set, such as one a clone copied, is kept; a key still unresolved is tried
    // again at the next call.
    if (targetKey != 0 && !target) target = ENG_ResolveObjectKey(targetKey, "po_New->mp_Target");
}

void LOO_LookAt::Apply() {
    OBJ* o = OwnerObject();
    if (!o || mode > 1 || target == o) return;
    LOO_AimAt(o, target, method, axis);
}

void LOO_AimAt(OBJ* o, OBJ* target, uint8_t method, uint8_t axis) {
    if (!o || !o->transforms || !target || target == o || !target->transforms) return;
    OBJ_UpdateTransform(o);
    OBJ_UpdateTransform(target);
    OBJ* father = OBJ_GetFather(o);
    mth::Matrix4 r = o->Current().rotation;
    Vector3 d = target->Current().position - o->Current().position;
    Vector3 u = target->Current().rotation.Row(2);
    if (father && father->transforms) {
        OBJ_UpdateTransform(father);
        const mth::Matrix4& fr = father->Current().rotation;
        // The owner's rotation relative to its father, and the directions in the father's axes.
        for (int i = 0; i < 3; ++i) r.SetRow(i, Unrotate(fr, o->Current().rotation.Row(i)));
        d = Unrotate(fr, d);
        u = Unrotate(fr, u);
    }
    // With the direction reversed, the positive axis points away from the target and its negative
    // at it, so 3 to 5 share the constructions of 0 to 2.
    if (axis >= 3 && axis <= 5) d = d * -1.0f;
    // A zero direction, or one along the kept axis, gives no turn: the
    // rotation stays instead of collapsing to zero axes.
    auto crossed = [](const Vector3& a, const Vector3& b, Vector3& out) {
        const Vector3 c = mth::MTH_Cross(a, b);
        const float n = mth::MTH_Norm(c);
        // The negated comparison also refuses a length that is not a number.
        if (!(n > kParallel)) return false;
        out = c * (1.0f / n);
        return true;
    };
    if (method == 0 && axis <= 5) {
        // The kept axis stays exact and the aimed one comes as near to d as a turn about it
        // allows. For axis 0 with Z = (0, 0, 1) and d = (3, 0, 4), Z x d gives Y = (0, 1, 0) and Y
        // x Z gives X = (1, 0, 0): the 4 along Z has no effect.
        const Vector3 Y = r.Row(1), Z = r.Row(2);
        Vector3 a;
        if (axis == 0 || axis == 3) {
            if (crossed(Z, d, a)) r.SetRow(1, a), r.SetRow(0, mth::MTH_Cross(a, Z));
        } else if (axis == 1 || axis == 4) {
            if (crossed(d, Z, a)) r.SetRow(0, a), r.SetRow(1, mth::MTH_Cross(Z, a));
        } else if (crossed(Y, d, a)) {
            r.SetRow(0, a), r.SetRow(2, mth::MTH_Cross(a, Y));
        }
    } else if (method == 1 && axis <= 5 && mth::MTH_SqrNorm(d) > 0.0f) {
        if (axis == 0 || axis == 3)
            mth::MTH_Matrix4SetAxesXZ(r, d, u);
        else if (axis == 1 || axis == 4)
            mth::MTH_Matrix4SetAxesYZ(r, d, u);
        else
            mth::MTH_Matrix4FromAxesZY(r, d, u);
    }
    if (father)
        OBJ_SetLocalRotation(o, r);
    else
        OBJ_SetRotation(o, r, true, true);
}

bool LOO_ReadBody(LOO_LookAt& l, StreamReader& r, uint32_t key) {
    if (r.ReadU8(l.mode) && r.ReadU8(l.method) && r.ReadU8(l.axis) && r.ReadU8(l.spare) && r.ReadU32(l.targetKey))
        return true;
    WOR_Log("[LOO] $k%08X: the data ends before the target key\n", key);
    return false;
}

void* LOO_LoadModifier(loa::LoadRequest* request) {
    return MDF_ReadModifier<LOO_LookAt>(request, [request](LOO_LookAt& l, StreamReader& r, const ResourceHeader&) {
        return LOO_ReadBody(l, r, request->key);
    });
}

void LOO_LookAt::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, LOO_LoadModifier, "LOO_LoadModifier");
}
