// Object library: rotations, orientation and scale. New rotations and
// scales are built on scratch values and handed to the object model's
// placement operations.

#include <cmath>

#include "anim/animation/AngleFactor.h"
#include "core/math/MatrixRotate.h"
#include "script/lib/ObjectLibInternal.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"

using mth::Matrix4;
using mth::Transform;
using mth::Vector3;

namespace objlib {
namespace {

// An object with a hierarchy link turns or scales in place relative to its
// father: its local position is read before the change and set again after.
struct KeptLocalPosition {
    // Reads through the object pointer at once, so callers test Usable first. Build it before the
    // change: afterwards the local position may already be a different one.
    explicit KeptLocalPosition(OBJ* object, bool keep = true) : o(object) {
        kept = keep && o->hierarchy && o->hierarchy->local;
        if (kept) position = o->hierarchy->local->position;
    }
    // Called by hand and not from a destructor, so a function that returns early without changing
    // anything writes nothing back. Every path that did change the object has to reach it.
    void Restore() const {
        if (kept) OBJ_SetLocalPosition(o, position);
    }
    OBJ* o;
    bool kept = false;
    Vector3 position;
};

using Turn = void (*)(Matrix4&, float);

// Shared body of the local and global turns; the table passed in decides which axes are meant. The
// angles are multiplied by the engine's angle factor and applied in the order x, y, z, each on the
// result of the one before, so one call with three angles is not the same as three calls in
// another order.
void RotateAxes(OBJ* o, const Turn (&turns)[3], float ax, float ay, float az) {
    if (!Usable(o)) return;
    const float f = EVE_GetAngleFactor();
    // An object that follows a father turns relative to it. (A link without
    // a father has a local transform that nothing reads.)
    const bool local = o->FollowsFather();
    // m is a copy, so the turns build up here and the object sees one finished rotation. Reading
    // the local block must go with writing the local block below; mixing the two would apply the
    // father's rotation twice or drop it.
    Matrix4 m = local ? o->hierarchy->local->rotation : Updated(o).rotation;
    const float angles[3] = {ax, ay, az};
    // A zero angle skips its turn, which spares the matrix needless rounding. The rotation is
    // written and the object marked as placed even when all three are zero.
    for (int i = 0; i < 3; ++i)
        if (f * angles[i] != 0.0f) turns[i](m, f * angles[i]);
    if (local)
        OBJ_SetLocalRotation(o, m);
    else
        OBJ_SetRotation(o, m, true, true);
    MarkPlaced(o);
}

// The order of entries is the order of the angles: x, y, z. The two tables differ in the turn
// functions alone.
constexpr Turn kLocalTurns[3] = {&mth::MTH_Matrix4RotateX, &mth::MTH_Matrix4RotateY, &mth::MTH_Matrix4RotateZ};
constexpr Turn kWorldTurns[3] = {&mth::MTH_Matrix4RotateWorldX, &mth::MTH_Matrix4RotateWorldY,
                                 &mth::MTH_Matrix4RotateWorldZ};

// Starts from identity, so everything off the diagonal stays zero and the scale runs along the
// object's own axes.
Matrix4 Diagonal(float x, float y, float z) {
    Matrix4 s = Matrix4::Identity();
    s.m[0][0] = x;
    s.m[1][1] = y;
    s.m[2][2] = z;
    return s;
}

}  // namespace

void OBJ_RotateLocal(OBJ* o, float ax, float ay, float az) { RotateAxes(o, kLocalTurns, ax, ay, az); }
// For an object that follows a father these turns work on its local rotation, so the fixed axes
// are then those of the father and not of the world.
void OBJ_RotateGlobal(OBJ* o, float ax, float ay, float az) { RotateAxes(o, kWorldTurns, ax, ay, az); }
void OBJ_RotateLocalX(OBJ* o, float a) { OBJ_RotateLocal(o, a, 0, 0); }
void OBJ_RotateLocalY(OBJ* o, float a) { OBJ_RotateLocal(o, 0, a, 0); }
void OBJ_RotateLocalZ(OBJ* o, float a) { OBJ_RotateLocal(o, 0, 0, a); }
void OBJ_RotateGlobalX(OBJ* o, float a) { OBJ_RotateGlobal(o, a, 0, 0); }
void OBJ_RotateGlobalY(OBJ* o, float a) { OBJ_RotateGlobal(o, 0, a, 0); }
void OBJ_RotateGlobalZ(OBJ* o, float a) { OBJ_RotateGlobal(o, 0, 0, a); }

void OBJ_RotateAroundLocalAxis(OBJ* o, const Vector3* axis, float a) {
    if (!Usable(o)) return;
    // Comes after the Usable test because the constructor reads through o.
    const KeptLocalPosition kept(o);
    // A rotation about a non-unit axis would scale as well; no axis, no turn.
    const Vector3 unit = mth::MTH_Normalized(*axis);
    Matrix4 r = Matrix4::Identity();
    if (unit.x != 0.0f || unit.y != 0.0f || unit.z != 0.0f)
        mth::MTH_Matrix4FromAxisAngle(r, unit, EVE_GetAngleFactor() * a);
    // r first: the axis is taken in the object's own axes.
    Matrix4 m = Matrix4::Identity();
    // Goes into a fresh matrix and not onto the object's rotation, which is still being read as an
    // operand.
    mth::MTH_Matrix4Mul3x3(m, r, Updated(o).rotation);
    OBJ_SetRotation(o, m, true, true);
    kept.Restore();
}

// Points one axis of o at the target and uses second to settle the turn about that axis. With o at
// the origin, the target at (0, 10, 0) and axis 1, the sight is set along (0, 10, 0); a nonzero
// reverse makes it (0, -10, 0), facing away.
void OBJ_OrientTo(OBJ* o, OBJ* target, int32_t axis, int32_t reverse, const Vector3* second) {
    // Axes other than 0 to 2 name no axis: nothing turns.
    if (!Usable(o) || !Usable(target) || axis < 0 || axis > 2) return;
    const KeptLocalPosition kept(o);
    const Vector3 from = Updated(o).position;
    Vector3 d = Updated(target).position - from;
    if (reverse != 0) d = -d;
    Matrix4 m = Matrix4::Identity();
    // Each case builds the matrix with d as the chosen axis. The second vector stands for z with
    // axes 0 and 1, but for y with axis 2, so its meaning changes with axis.
    if (axis == 0)
        mth::MTH_Matrix4SetAxesXZ(m, d, *second);
    else if (axis == 1)
        mth::MTH_Matrix4SetAxesYZ(m, d, *second);
    else
        mth::MTH_Matrix4FromAxesZY(m, d, *second);
    OBJ_SetRotation(o, m, true, true);
    kept.Restore();
}

// Turns the object by the rotation that carries from onto to, or by part of it. Sine and cosine
// come from the cross and dot product of the unit vectors, so the full turn needs no angle at all.
void OBJ_Rotate_FromToBlend(OBJ* o, const Vector3* from, const Vector3* to, float blend) {
    if (!Usable(o)) return;
    const Vector3 u = mth::MTH_Normalized(*from), w = mth::MTH_Normalized(*to);
    const Vector3 c = mth::MTH_Cross(w, u);
    float s = mth::MTH_Norm(c);
    const float k = mth::MTH_Dot(u, w);
    if (s < 1e-7f) return;  // parallel, opposite or zero: no axis to turn about
    // Divides by the length before it is clamped below, so n really has length 1.
    const Vector3 n = c * (1.0f / s);
    // Rounding can push the length of the cross product just over 1, and asin of that is not a
    // number.
    if (s > 1.0f) s = 1.0f;
    float sine = s, cosine = k;
    // From 0.98 up the turn is done in full. Below that, vectors 60 degrees apart with blend 0.5
    // turn by 30 degrees; at 120 degrees the sine is the same 0.866, asin gives 60 again and the
    // turn is 30 as well.
    if (blend < 0.98f) {
        // asin reaches 90 degrees at most: a blended turn past it is taken
        // from its supplement, as stored data expects.
        const float angle = std::asin(s) * blend;
        sine = std::sin(angle);
        cosine = std::cos(angle);
    }
    // Row vectors: u x R = w for the full turn, with n = w x u / |w x u|.
    Matrix4 r = Matrix4::Identity();
    const float t = 1.0f - cosine;
    const float nv[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = (i == j ? cosine : 0.0f) + t * nv[i] * nv[j];
    // The sine terms carry the direction of the turn. Their signs belong to row vectors and to n =
    // w x u; changing one of these conventions alone would turn the object the other way.
    r.m[0][1] -= sine * n.z;
    r.m[0][2] += sine * n.y;
    r.m[1][0] += sine * n.z;
    r.m[1][2] -= sine * n.x;
    r.m[2][0] -= sine * n.y;
    r.m[2][1] += sine * n.x;
    Transform turn;
    mth::MTH_TransformSetIdentity(turn);
    OBJ_TransformSetRotation(turn, r);
    Transform next;
    // The turn is the left operand and with row vectors acts first, so from and to are taken in
    // the object's own axes. It has no position of its own, so the object stays where it is.
    OBJ_TransformMultiply(next, turn, Updated(o));
    OBJ_SetMatrix(o, next, true, true);
}

void OBJ_Rotate_FromTo(OBJ* o, const Vector3* from, const Vector3* to) { OBJ_Rotate_FromToBlend(o, from, to, 1.0f); }

void OBJ_ScaleSet(OBJ* o, float sx, float sy, float sz) {
    if (!Usable(o)) return;
    // A link with the frozen flag does not get its local position put back; the other uses of
    // KeptLocalPosition make no such exception.
    const KeptLocalPosition kept(o, o->hierarchy && !(o->hierarchy->flags & OBJ_HIE_Frozen));
    // On an object without scale, both (0, 0, 0) and (1, 1, 1) count as no scale and change
    // nothing. On one that has a scale they go through, so (1, 1, 1) brings it back to its plain
    // size.
    if (!Updated(o).HasScale() && ((sx == 0 && sy == 0 && sz == 0) || (sx == 1 && sy == 1 && sz == 1))) return;
    OBJ_SetScale(o, Diagonal(sx, sy, sz), true, true);
    kept.Restore();
}

void OBJ_ZoomSet(OBJ* o, float s) { OBJ_ScaleSet(o, s, s, s); }

// Stretches the object by factor along a direction given in global space. The new scale replaces
// any earlier one and is not multiplied onto it.
void OBJ_ScaleGlobalSet(OBJ* o, const Vector3* direction, float factor) {
    if (!Usable(o)) return;
    const KeptLocalPosition kept(o);
    const Vector3 n = mth::MTH_Normalized(*direction);
    Transform t = Updated(o);
    // Drops the old scale from the working copy, so the inverse below is that of a pure rotation
    // and position.
    t.scaled = t.rotation;
    t.flags &= ~Transform::SCALED;
    Transform inverse;
    OBJ_TransformInvert(inverse, t);
    // Brings the direction into the object's axes, because the scale is applied before the
    // rotation. If the object's x axis points along global y, the direction (0, 1, 0) becomes (1,
    // 0, 0).
    const Vector3 d = mth::MTH_MulVector3x3(n, inverse.rotation);
    const float dd = mth::MTH_Dot(d, d);
    // No direction: no axis to scale along, the object stays as it is.
    if (dd == 0.0f) return;
    Matrix4 l = Matrix4::Identity();
    const float dv[3] = {d.x, d.y, d.z};
    // Builds identity plus (factor - 1) times the projection on d. With d = (1, 0, 0) and factor 3
    // the first row becomes (3, 0, 0) and the others stay; with factor 1 nothing is stretched.
    // Dividing by dd makes the length of d irrelevant.
    for (int i = 0; i < 3; ++i) l.SetRow(i, l.Row(i) + d * ((factor - 1.0f) * dv[i] / dd));
    Transform scale;
    mth::MTH_TransformSetIdentity(scale);
    OBJ_TransformSetScaleMatrix(scale, l);
    Transform next;
    OBJ_TransformMultiply(next, scale, t);
    OBJ_SetMatrix(o, next, true, true);
    kept.Restore();
}

void OBJ_ResetLocalScale(OBJ* o) {
    // The leading :: picks the object model's function; without it this one would call itself. An
    // object without a father is left alone.
    if (Usable(o) && OBJ_GetFather(o)) ::OBJ_ResetLocalScale(o);
}

// ---------------------------------------------------------------- adapters

namespace {

using scr::Under;

template <void (*F)(OBJ*, float, float, float)>
uintptr_t EvalThreeFloats(uint32_t* ip) {
    OBJ* o = TakeObject();
    float a, b, c;
    // Popped from the last argument to the first. The || stops at the first failed pop, so F is
    // not reached with a value that was not read.
    if (!SCR_PopFloat(c) || !SCR_PopFloat(b) || !SCR_PopFloat(a)) return Under(ip);
    F(o, a, b, c);
    return Done(ip);
}

template <void (*F)(OBJ*, float)>
uintptr_t EvalFloat(uint32_t* ip) {
    OBJ* o = TakeObject();
    float a;
    if (!SCR_PopFloat(a)) return Under(ip);
    F(o, a);
    return Done(ip);
}

template <void (*F)(OBJ*, const Vector3*, float)>
uintptr_t EvalVectorFloat(uint32_t* ip) {
    OBJ* o = TakeObject();
    float a;
    Vector3 v;
    if (!SCR_PopFloat(a) || !Pop(v)) return Under(ip);
    F(o, &v, a);
    return Done(ip);
}

uintptr_t EvalOrientTo(uint32_t* ip) {
    OBJ* o = TakeObject();
    Vector3 second;
    int32_t axis, reverse;
    OBJ* target = nullptr;
    // The script order is target, axis, reverse, second; the pops run through it backwards and the
    // call puts it right again.
    if (!Pop(second) || !SCR_PopInt(reverse) || !SCR_PopInt(axis) || !PopObject(target)) return Under(ip);
    OBJ_OrientTo(o, target, axis, reverse, &second);
    return Done(ip);
}

uintptr_t EvalFromTo(uint32_t* ip) {
    OBJ* o = TakeObject();
    Vector3 from, to;
    if (!Pop(to) || !Pop(from)) return Under(ip);
    OBJ_Rotate_FromTo(o, &from, &to);
    return Done(ip);
}

uintptr_t EvalFromToBlend(uint32_t* ip) {
    OBJ* o = TakeObject();
    Vector3 from, to;
    float blend;
    // Blend was pushed after both vectors, so it has to leave the stack before them.
    if (!SCR_PopFloat(blend) || !Pop(to) || !Pop(from)) return Under(ip);
    OBJ_Rotate_FromToBlend(o, &from, &to, blend);
    return Done(ip);
}

uintptr_t EvalResetLocalScale(uint32_t* ip) {
    // Qualified because the global function of the same name can be found through the argument
    // type as well, which would leave the call ambiguous.
    objlib::OBJ_ResetLocalScale(TakeObject());
    return Done(ip);
}

// The wrappers for one axis have rows of their own and take one float; the rows for three angles
// and three factors share EvalThreeFloats.
const Row kRows[] = {
    {7100, "OBJ_RotateLocal", &EvalThreeFloats<&OBJ_RotateLocal>, SCR_NativeEntry(&OBJ_RotateLocal)},
    {7101, "OBJ_RotateGlobal", &EvalThreeFloats<&OBJ_RotateGlobal>, SCR_NativeEntry(&OBJ_RotateGlobal)},
    {7102, "OBJ_RotateAroundLocalAxis", &EvalVectorFloat<&OBJ_RotateAroundLocalAxis>,
     SCR_NativeEntry(&OBJ_RotateAroundLocalAxis)},
    {7103, "OBJ_OrientTo", &EvalOrientTo, SCR_NativeEntry(&OBJ_OrientTo)},
    {7106, "OBJ_RotateLocalX", &EvalFloat<&OBJ_RotateLocalX>, SCR_NativeEntry(&OBJ_RotateLocalX)},
    {7107, "OBJ_RotateLocalY", &EvalFloat<&OBJ_RotateLocalY>, SCR_NativeEntry(&OBJ_RotateLocalY)},
    {7108, "OBJ_RotateLocalZ", &EvalFloat<&OBJ_RotateLocalZ>, SCR_NativeEntry(&OBJ_RotateLocalZ)},
    {7109, "OBJ_RotateGlobalX", &EvalFloat<&OBJ_RotateGlobalX>, SCR_NativeEntry(&OBJ_RotateGlobalX)},
    {7110, "OBJ_RotateGlobalY", &EvalFloat<&OBJ_RotateGlobalY>, SCR_NativeEntry(&OBJ_RotateGlobalY)},
    {7111, "OBJ_RotateGlobalZ", &EvalFloat<&OBJ_RotateGlobalZ>, SCR_NativeEntry(&OBJ_RotateGlobalZ)},
    {7112, "OBJ_ScaleSet", &EvalThreeFloats<&OBJ_ScaleSet>, SCR_NativeEntry(&OBJ_ScaleSet)},
    {7113, "OBJ_ZoomSet", &EvalFloat<&OBJ_ZoomSet>, SCR_NativeEntry(&OBJ_ZoomSet)},
    {7123, "OBJ_Rotate_FromToBlend", &EvalFromToBlend, SCR_NativeEntry(&OBJ_Rotate_FromToBlend)},
    {7124, "OBJ_Rotate_FromTo", &EvalFromTo, SCR_NativeEntry(&OBJ_Rotate_FromTo)},
    {7125, "OBJ_ScaleGlobalSet", &EvalVectorFloat<&OBJ_ScaleGlobalSet>, SCR_NativeEntry(&OBJ_ScaleGlobalSet)},
    {7130, "OBJ_ResetLocalScale", &EvalResetLocalScale, SCR_NativeEntry(&OBJ_ResetLocalScale)},
};

}  // namespace

// Until this has run, none of the rows above is known to the script library.
void RegisterRotationFunctions() { SCR_RegisterLibraryRows(kRows); }

}  // namespace objlib
