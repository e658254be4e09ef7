// The snake lays each link behind the one before it, turning, rolling and
// relaxing its length; the spring chain pulls each linked object back to
// its rest place beside its own father, within limits.
#include <algorithm>
#include <cmath>

#include "core/math/VectorOps.h"
#include "kernel/Frame.h"
#include "modifiers/physics/Flexi.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"

using mth::Vector3;

namespace {

// Both updates skip a frame shorter than this. The tests are written as !(dt >= kMinStep), so a
// NaN time is skipped as well.
constexpr float kMinStep = 1e-7f;
// A coordinate must pass its limit by more than this before it is pulled back.
constexpr float kLimitSlack = 1e-7f;

// A zero vector stays zero, which avoids a division by zero when two linked objects share a place.
Vector3 Normalised(const Vector3& v) {
    const float n = mth::MTH_Norm(v);
    return n > 0.0f ? v * (1.0f / n) : Vector3{};
}
// The opposite of MTH_MulVector3x3: it takes a world direction into the frame m. This holds only
// while the rows of m are unit length and perpendicular.
Vector3 Unrotate(const mth::Matrix4& m, const Vector3& v) {
    return {mth::MTH_Dot(v, m.Row(0)), mth::MTH_Dot(v, m.Row(1)), mth::MTH_Dot(v, m.Row(2))};
}
// Updates the object before reading it, so moves made earlier in the same loop are seen. Callers
// that move objects while still using the result keep a copy.
const mth::Transform& Current(OBJ* o) {
    OBJ_UpdateTransform(o);
    return o->Current();
}

// Mode 3's frame: the free axis turned by the frame, and a perpendicular.
struct FreeAxes {
    Vector3 v, p;
};
FreeAxes Free(const mth::Transform& f, const Vector3& freeOrient) {
    FreeAxes a;
    a.v = Normalised(mth::MTH_MulVector3x3(freeOrient, f.rotation));
    const Vector3 p = mth::MTH_Cross(Vector3{0, 0, 1}, a.v);
    // World Z crossed with v vanishes when v lies along Z, so Y is used instead: v = (0,0,1) gives
    // p = (1,0,0).
    a.p = Normalised(mth::MTH_SqrNorm(p) == 0.0f ? mth::MTH_Cross(Vector3{0, 1, 0}, a.v) : p);
    return a;
}

Vector3 RollAxis(const mth::Transform& f, const FlexiSnake& s) {
    if (s.axisMode <= 1) return f.rotation.Row(2);
    if (s.axisMode == 2) return f.rotation.Row(1);
    // With an unrotated frame and freeOrient along X, v is X, p is Y and the roll axis is Z.
    const FreeAxes a = Free(f, s.freeOrient);
    return mth::MTH_Cross(a.v, a.p);
}

}  // namespace

// Links are placed in order, and each is written before the next one reads it, so a link follows
// its predecessor's place from this same frame. Link 0 is only read; FLX_SnakeRestart binds it to
// the owner.
void FLX_SnakeUpdate(FlexiMdf* flexi) {
    const float dt = ENG_FrameTime();
    std::vector<FlexiLink>& links = flexi->links;
    const size_t n = links.size();
    if (n < 2 || !(dt >= kMinStep)) return;
    for (const FlexiLink& l : links)
        if (!l.object) return;
    FlexiSnake& s = flexi->snake;
    s.rest.resize(n, 0.0f);
    float aRoll = 0.0f, aTurn = 0.0f, wNext = 1.0f;
    for (size_t i = 1; i < n; ++i) {
        const mth::Transform& S = links[i].stored;
        const mth::Transform P = Current(links[i - 1].object);
        const Vector3 roll = mth::MTH_Vec3BlendRotate(RollAxis(S, s), RollAxis(P, s), (s.rollRate + aRoll) * dt);
        Vector3 seg = S.position - P.position;
        const float length = mth::MTH_Norm(seg);
        // Moves the length part of the way to the scaled rest length, and the clamp prevents
        // overshoot. With rest 2, scale 1, length 3, rate 5 and dt 0.1, the factor is 0.5 and L is
        // 2.5.
        const float L = (s.rest[i] * s.lengthScale - length) * std::clamp(s.lengthRate * dt, 0.0f, 1.0f) + length;
        const FreeAxes free = Free(P, s.freeOrient);
        Vector3 d;
        // Link 1 has no segment before it, so it aims along link 0's forward axis. Modes 0 to 2
        // equal the row number of that axis. Later links aim straight on from the previous
        // segment.
        if (i == 1)
            d = s.axisMode <= 2 ? P.rotation.Row(s.axisMode) : free.v;
        else
            d = P.position - Current(links[i - 2].object).position;
        // With a bendStep of 0.25, links 1 to 5 get the weights 1, 0, 0.25, 0.5 and 0.75.
        const float w = i == 1 ? 1.0f : i == 2 ? 0.0f : wNext;
        wNext = s.bendStep + w;
        // Mode 1 (forward Y) bends along X and Z, the two axes across it.
        Vector3 bend1, bend2;
        if (s.axisMode == 0)
            bend1 = P.rotation.Row(1), bend2 = P.rotation.Row(2);
        else if (s.axisMode == 1)
            bend1 = P.rotation.Row(0), bend2 = P.rotation.Row(2);
        else if (s.axisMode == 2)
            bend1 = P.rotation.Row(0), bend2 = P.rotation.Row(1);
        else
            bend1 = free.p, bend2 = mth::MTH_Cross(free.v, free.p);
        // From link 2 on, d is as long as the previous segment, so the same bend turns a long
        // segment less than a short one.
        d = d + bend1 * (s.bend1 * w) + bend2 * (s.bend2 * w);
        seg = mth::MTH_Vec3BlendRotate(seg, Normalised(d) * L, (s.turnRate + aTurn) * dt);
        aRoll += s.rollRateStep;
        aTurn += s.turnRateStep;
        // Keeps the summed rates from going below 0. A turnRate of 2 with a step of -1.5 gives 2,
        // 0.5, 0, 0 along the chain.
        if (s.rollRate + aRoll < 0.0f) aRoll = -s.rollRate;
        if (s.turnRate + aTurn < 0.0f) aTurn = -s.turnRate;
        seg = Normalised(seg) * L;
        mth::Matrix4 r = mth::Matrix4::Identity();
        const Vector3 up = Normalised(roll);
        // Mode 3 shares the last branch with mode 2: Z follows the segment and Y takes the roll
        // axis.
        if (s.axisMode == 0)
            mth::MTH_Matrix4SetAxesXZ(r, seg, up);
        else if (s.axisMode == 1)
            mth::MTH_Matrix4SetAxesYZ(r, seg, up);
        else
            mth::MTH_Matrix4FromAxesZY(r, seg, up);
        mth::Transform T = S;
        OBJ_TransformSetRotation(T, r);
        T.position = P.position + seg;
        OBJ_SetMatrix(links[i].object, T, true, true);
        // The next frame turns from this stored place, not from wherever the object may have been
        // moved in between.
        links[i].stored = T;
    }
}

// Objects go back to their initial places before distances are measured, so the rest lengths
// describe the initial pose. The first loop stops at an empty link, while the measuring loop steps
// over it.
void FLX_SnakeRestart(FlexiMdf* flexi) {
    std::vector<FlexiLink>& links = flexi->links;
    if (links.empty()) return;
    links[0].object = flexi->OwnerObject();
    for (size_t i = 1; i < links.size() && links[i].object; ++i) OBJ_RestoreInitPosition(links[i].object);
    flexi->snake.rest.resize(links.size(), 0.0f);
    for (size_t i = 0; i < links.size(); ++i) {
        if (!links[i].object) continue;
        links[i].stored = Current(links[i].object);
        if (i >= 1 && links[i - 1].object)
            flexi->snake.rest[i] = mth::MTH_Distance(links[i].stored.position, Current(links[i - 1].object).position);
    }
}

// For each link: pull last frame's world place towards the rest place, ease the distance to the
// father, write the result as a local transform, then apply the limits.
void FLX_SpringUpdate(FlexiMdf* flexi) {
    const float dt = ENG_FrameTime();
    OBJ* owner = flexi->OwnerObject();
    if (!(dt >= kMinStep) || !owner || !owner->transforms) return;
    FlexiSpring& spring = flexi->spring;
    std::vector<FlexiLink>& links = flexi->links;
    mth::Transform ownerInit, ownerInitInverse, ownerInverse;
    OBJ_GetInitGlobalTransform(owner, ownerInit);
    OBJ_TransformInvert(ownerInitInverse, ownerInit);
    OBJ_TransformInvert(ownerInverse, Current(owner));
    const size_t count = std::min(spring.records.size(), links.size());
    for (size_t i = 0; i < count; ++i) {
        OBJ* b = links[i].object;
        OBJ* f = b ? OBJ_GetFather(b) : nullptr;
        if (!f || !b->transforms || !f->transforms) continue;
        const FlexiSpringRecord& rec = spring.records[i];
        if (rec.flags & FLX_SpringFixed) {
            // A fixed link is not moved, but its place is still recorded, so the pull starts from
            // there if the flag is cleared.
            links[i].stored = Current(b);
            continue;
        }
        // The limit frame: the owner or an earlier link's object.
        OBJ* ref = nullptr;
        // Only an earlier link qualifies, since its turn in this frame is over. The signed 64-bit
        // comparison lets -1, the owner, pass. Without a usable reference the limits are skipped.
        if ((rec.flags & FLX_SpringLimits) && rec.reference >= -1 && rec.reference < int64_t(i))
            ref = rec.reference < 0 ? owner : links[size_t(rec.reference)].object;
        if (ref && !ref->transforms) ref = nullptr;
        Vector3 restInRef;
        if (ref) {
            mth::Transform bInit, refInverse;
            OBJ_GetInitGlobalTransform(b, bInit);
            if (ref == owner) {
                refInverse = ownerInitInverse;
            } else {
                mth::Transform refInit;
                OBJ_GetInitGlobalTransform(ref, refInit);
                OBJ_TransformInvert(refInverse, refInit);
            }
            // The limits are measured from the object's initial place as seen from the reference's
            // initial place.
            restInRef = mth::MTH_TransformPoint(refInverse, bInit.position);
        }
        const mth::Transform* gp = OBJ_GetInitTransform(b);
        if (!gp) continue;
        const mth::Transform g = *gp;
        const mth::Transform F = Current(f);
        const Vector3 restWorld = mth::MTH_MulVector3x3(g.position, F.rotation) + F.position;
        const Vector3 stored = links[i].stored.position;
        Vector3 pull = Unrotate(F.rotation, restWorld - stored);
        // The gains act along the father's axes, scaled to sixtieths of a second: at dt = 1/60, a
        // gain of 0.25 closes a quarter of the gap on that axis.
        for (int k = 0; k < 3; ++k) pull[k] *= rec.gain[k] * dt * 60.0f;
        // The force is added after turning back, so it acts along world axes.
        pull = mth::MTH_MulVector3x3(pull, F.rotation) + spring.force * dt;
        Vector3 o = stored + pull - F.position;
        const float length = mth::MTH_Norm(o), rest = mth::MTH_Norm(g.position);
        // At dt = 1/60 the default lengthRate of 1 restores the rest length at once, so the object
        // swings without stretching.
        const float L = (rest - length) * std::clamp(rec.lengthRate * dt * 60.0f, 0.0f, 1.0f) + length;
        o = Normalised(o) * L;
        mth::Transform local = g;
        local.position = Unrotate(F.rotation, o);
        OBJ_SetLocalTransform(b, local);
        if (ref) {
            mth::Transform refNow = Current(ref), refNowInverse;
            if (ref == owner)
                refNowInverse = ownerInverse;
            else
                OBJ_TransformInvert(refNowInverse, refNow);
            Vector3 p = mth::MTH_TransformPoint(refNowInverse, Current(b).position);
            for (int k = 0; k < 3; ++k) {
                // Both limits are distances from rest: rest 1, min 0.5 and max 0.25 allow 0.5 to
                // 1.25. The flag bits go in pairs, 0x10 and 0x20 for x, 0x40 and 0x80 for y, 0x100
                // and 0x200 for z.
                const float hi = restInRef[k] + rec.limit[2 * k + 1], lo = restInRef[k] - rec.limit[2 * k];
                if ((rec.flags & (0x20u << (2 * k))) && p[k] > hi + kLimitSlack) p[k] = hi;
                if ((rec.flags & (0x10u << (2 * k))) && p[k] < lo - kLimitSlack) p[k] = lo;
            }
            const Vector3 world = mth::MTH_TransformPoint(refNow, p);
            OBJ_SetLocalPosition(b, Unrotate(F.rotation, world - F.position));
        }
        // Read back after the limits, so the next pull starts from the limited place.
        links[i].stored = Current(b);
    }
}

void FLX_SpringRestart(FlexiMdf* flexi) {
    // A restart also clears the force, so SetVector has to supply it again.
    flexi->spring.force = Vector3{};
    for (FlexiLink& l : flexi->links) {
        // The first empty link ends the restart, and links after it keep their place and stored
        // transform.
        if (!l.object) break;
        OBJ_RestoreInitPosition(l.object);
        l.stored = Current(l.object);
    }
}
