// The kinds that place the owner from its linked objects: the weighted
// blend, the snap onto the first link, and the aim at it.
#include <algorithm>
#include <cmath>

#include "modifiers/effects/LookAt.h"
#include "modifiers/physics/Flexi.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"

using mth::Vector3;

namespace {

const mth::Transform& Current(OBJ* o) {
    OBJ_UpdateTransform(o);
    return o->Current();
}

// An unscaled transform gives the identity, so scaled and unscaled links can be blended alike.
mth::Matrix4 ScaleOf(const mth::Transform& t) {
    mth::Matrix4 s = mth::Matrix4::Identity();
    if (t.HasScale()) OBJ_TransformGetScaleMatrix(t, s);
    return s;
}

// Turns t towards p; the mode picks the axis that aims and the one kept:
// 0 sight (Y) keeping the banking (Z), 1 horizon (X) keeping Z, 2 Z keeping Y.
void LookAtPoint(mth::Transform& t, const Vector3& p, uint8_t mode) {
    const Vector3 d = p - t.position;
    // A target at the object's own place gives no direction, so the rotation is left alone, as it
    // is for modes above 2.
    if (mth::MTH_SqrNorm(d) == 0.0f || mode > 2) return;
    mth::Matrix4 r = t.rotation;
    if (mode == 0)
        mth::MTH_Matrix4SetAxesYZ(r, d, t.rotation.Row(2));
    else if (mode == 1)
        mth::MTH_Matrix4SetAxesXZ(r, d, t.rotation.Row(2));
    else
        mth::MTH_Matrix4FromAxesZY(r, d, t.rotation.Row(1));
    OBJ_TransformSetRotation(t, r);
}

// One channel of the blend: the links that carry `bit` in link order. A
// channel whose weights are all 0 has no mixing factor and keeps the
// owner's own value; one without a link keeps `none`.
template <typename Value, typename Get, typename Mix>
Value Channel(FlexiMdf* f, uint8_t bit, float FlexiBlendRecord::*weight, Value none, Value own, Get get, Mix mix) {
    bool any = false;
    float sum = 0.0f;
    Value v = none;
    for (size_t i = 0; i < f->links.size(); ++i) {
        OBJ* o = f->links[i].object;
        const FlexiBlendRecord& rec = f->blend.records[i];
        if (!o || !(rec.flags & bit)) continue;
        const float w = rec.*weight;
        if (!any) {
            // The first link is taken whole, whatever its weight. If that weight is 0, the next
            // link with a positive weight replaces it fully, since w / (w + 0) is 1.
            any = true, sum = w, v = get(Current(o));
            continue;
        }
        // A running weighted mean: values 0, 4 and 10 with weights 1, 1 and 2 give 0, then 2, then
        // 6, which equals 24 / 4. The test avoids dividing by a zero sum.
        if (sum + w > 0.0f) v = mix(v, get(Current(o)), w, sum);
        sum += w;
    }
    return any && !(sum > 0.0f) ? own : v;
}

}  // namespace

// The three channels are blended separately and then joined into one transform for the owner. At
// least two links are needed, and the first two must have objects.
void FLX_BlendUpdate(FlexiMdf* f) {
    OBJ* owner = f->OwnerObject();
    if (!owner || !owner->transforms || f->links.size() < 2 || !f->links[0].object || !f->links[1].object) return;
    // Channel indexes the records by link without a check of its own, so the two sizes must match
    // here.
    if (f->blend.records.size() != f->links.size()) f->blend.records.resize(f->links.size());
    const mth::Transform own = Current(owner);
    const Vector3 position = Channel(
        f, FLX_BlendPosition, &FlexiBlendRecord::position, Vector3{}, own.position,
        [](const mth::Transform& t) { return t.position; },
        [](const Vector3& v, const Vector3& p, float w, float sum) { return v + (p - v) * (w / (sum + w)); });
    const mth::Matrix4 rotation = Channel(
        f, FLX_BlendRotation, &FlexiBlendRecord::rotation, mth::Matrix4::Identity(), own.rotation,
        [](const mth::Transform& t) { return t.rotation; },
        [](const mth::Matrix4& v, const mth::Matrix4& r, float w, float sum) {
            mth::Matrix4 out;
            mth::MTH_Matrix4Blend(out, v, r, w / (w + sum));
            return out;
        });
    const mth::Matrix4 scale = Channel(
        f, FLX_BlendScale, &FlexiBlendRecord::scale, mth::Matrix4::Identity(), ScaleOf(own),
        [](const mth::Transform& t) { return ScaleOf(t); },
        [](const mth::Matrix4& v, const mth::Matrix4& s, float w, float sum) {
            // The clamp matters only when weights are negative: w = 3 after a sum of -1 would give
            // 1.5.
            const float t = std::clamp(w / (w + sum), 0.0f, 1.0f);
            mth::Matrix4 out = v;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) out.m[i][j] = v.m[i][j] + (s.m[i][j] - v.m[i][j]) * t;
            return out;
        });
    mth::Transform result;
    mth::MTH_TransformSetIdentity(result);
    result.position = position;
    mth::MTH_Matrix4RotationPart(result.rotation, rotation);
    // The scale is applied last, onto a matrix that starts as the plain rotation.
    result.scaled = result.rotation;
    OBJ_TransformSetScaleMatrix(result, scale);
    const FlexiBlend& b = f->blend;
    // Runs after the blend because it aims from the blended position. The link index comes from
    // the data, so it is checked against the list.
    if ((f->flags & FLX_BlendLookAt) && b.lookAtLink < f->links.size() && f->links[b.lookAtLink].object)
        LookAtPoint(result, Current(f->links[b.lookAtLink].object).position, b.lookAtMode);
    OBJ_SetMatrix(owner, result, true, true);
}

// Position, rotation and scale each come from the first link when their flag is set, and otherwise
// from the owner as it stands. Both transforms are copied before the owner is written.
void FLX_SnapUpdate(FlexiMdf* f) {
    OBJ* owner = f->OwnerObject();
    if (!owner || !owner->transforms || f->links.empty() || !f->links[0].object || !f->links[0].object->transforms)
        return;
    const mth::Transform src = Current(f->links[0].object), own = Current(owner);
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    t.position = (f->flags & FLX_SnapPosition) ? src.position : own.position;
    // The offset is added along world axes and is not turned by the source's rotation.
    if (f->flags & FLX_SnapOffset) t.position = t.position + f->snapOffset;
    t.rotation = (f->flags & FLX_SnapRotation) ? src.rotation : own.rotation;
    t.scaled = t.rotation;
    OBJ_TransformSetScaleMatrix(t, ScaleOf((f->flags & FLX_SnapScale) ? src : own));
    OBJ_SetMatrix(owner, t, true, true);
}

void FLX_AimUpdate(FlexiMdf* f) {
    OBJ* owner = f->OwnerObject();
    // An owner linked to itself is left out, as it would have no direction to aim in.
    if (!owner || f->links.empty() || !f->links[0].object || f->links[0].object == owner) return;
    LOO_AimAt(owner, f->links[0].object, f->aim.method, f->aim.axis);
}
