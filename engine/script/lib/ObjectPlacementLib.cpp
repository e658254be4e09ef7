// Object library: positions, axes, matrices and distances. Every change goes
// through the object model's placement operations, every read brings the
// transform up to date first (initial, previous and local blocks are read
// as they are).

#include <cmath>

#include "core/math/MatrixRotate.h"
#include "kernel/Frame.h"
#include "modifiers/physics/Dynamics.h"
#include "script/lib/ObjectLibInternal.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"

using mth::Matrix4;
using mth::Transform;
using mth::Vector3;

namespace objlib {
namespace {

// Lets scripts read and change where an object stands and how it is turned, through plain
// functions over an OBJ pointer. For an object that fails Usable, the setters do nothing and the
// getters answer with a zero vector, an identity matrix or 0, so a result is still delivered. A
// script call enters at an adapter, which takes the object, pops the arguments last one first,
// calls the function and pushes any result. The table at the end ties each function to its
// adapter, and RegisterPlacementFunctions hands that table over.
DYN_Dynamics* FindDynamics(OBJ* o) {
    const int32_t slot = OBJ_FindComponentIndex(o, DYN_TypeKey, -1);
    // The sign test has to come before the cast to uint32_t, where -1 would turn into 4294967295.
    // dynamic_cast gives null for a component of another type, so callers have a single pointer to
    // test.
    return slot < 0 ? nullptr : dynamic_cast<DYN_Dynamics*>(o->Component(uint32_t(slot)));
}

// The whole current transform moved to p.
void MoveTo(OBJ* o, const Vector3& p, bool keepAsPrevious) {
    // Works on a copy, so rotation and scale go back unchanged and the position is the one
    // difference.
    Transform copy = Updated(o);
    copy.position = p;
    OBJ_SetMatrix(o, copy, true, true);
    // The saved previous transform is the same copy that was just set, so current and previous
    // agree in rotation and scale as well as in position.
    if (keepAsPrevious) OBJ_SaveOldTransform(o, copy);
}

// Projects d on each row of the rotation. For unit rows at right angles this undoes
// MTH_MulVector3x3 with the same matrix, which is how OBJ_LocalPosGet and OBJ_LocalPosSet mirror
// each other.
Vector3 InAxesOf(const Vector3& d, const Matrix4& rotation) {
    return {mth::MTH_Dot(d, rotation.Row(0)), mth::MTH_Dot(d, rotation.Row(1)), mth::MTH_Dot(d, rotation.Row(2))};
}

}  // namespace

void OBJ_PosGet(OBJ* o, Vector3* out) { *out = Usable(o) ? o->GetPosition() : Vector3{}; }
void OBJ_PosInitGet(OBJ* o, Vector3* out) { *out = Usable(o) ? OBJ_GetInitTransform(o)->position : Vector3{}; }
void OBJ_OldPosGet(OBJ* o, Vector3* out) { *out = Usable(o) ? OBJ_GetOldTransform(o)->position : Vector3{}; }

void OBJ_RestoreInitPos(OBJ* o) {
    if (Usable(o)) OBJ_RestoreInitPosition(o);
}

// The plain move of three. OBJ_PosSetCut also rewrites the previous transform, and OBJ_PosSetDyn
// leaves the motion to the dynamics when the object has one.
void OBJ_PosSet(OBJ* o, const Vector3* p) {
    if (Usable(o)) o->SetPosition(*p);
}

void OBJ_PosSetCut(OBJ* o, const Vector3* p) {
    if (!Usable(o)) return;
    // A teleport: the previous frame sees the new place too, so nothing
    // reads a motion between the two.
    MoveTo(o, *p, true);
    // Or-ed in, so requests already waiting in the flags are kept.
    if (DYN_Dynamics* d = FindDynamics(o)) d->requestFlags |= DYN_RequestCut;
    MarkPlaced(o);
}

// With a dynamics the object is not at p when this returns: a velocity request is left behind.
// Without one it is placed at p at once, and its previous transform is not overwritten here as it
// is in a cut.
void OBJ_PosSetDyn(OBJ* o, const Vector3* p) {
    if (!Usable(o)) return;
    if (DYN_Dynamics* d = FindDynamics(o)) {
        // The dynamics moves the object; with no time step there is no
        // velocity that reaches p, and the request stays as it was.
        const float dt = ENG_FrameTime();
        // Distance over time: from x = 1 to x = 3 with a step of 0.5 asks for a velocity of 4
        // along x. A later call replaces the request, it does not add to it.
        if (dt > 0.0f) d->velocityRequest = (*p - Updated(o).position) * (1.0f / dt);
        return;
    }
    MoveTo(o, *p, false);
    MarkPlaced(o);
}

// Without a hierarchy link there is no father: the local position is the
// global one.
void OBJ_local_PosGet(OBJ* o, Vector3* out) {
    // This pair measures against the father in the hierarchy. OBJ_LocalPosGet and OBJ_LocalPosSet,
    // so close in name, measure against an object passed in.
    if (!Usable(o)) {
        *out = {};
        return;
    }
    *out = (o->hierarchy && o->hierarchy->local) ? o->hierarchy->local->position : o->GetPosition();
}

void OBJ_local_PosSet(OBJ* o, const Vector3* p) {
    if (!Usable(o)) return;
    // The same link test as in OBJ_local_PosGet, so a position read there and set here means the
    // same space. If the two tests differed, a local position could be written as a global one.
    if (o->hierarchy && o->hierarchy->local)
        OBJ_SetLocalPosition(o, *p);
    else
        OBJ_SetPosition(o, *p, true, true);
    MarkPlaced(o);
}

// Example: other stands at (10, 0, 0) with rows (0, 1, 0), (-1, 0, 0), (0, 0, 1), and o stands at
// (10, 5, 0). The difference (0, 5, 0) projected on the rows gives (5, 0, 0).
void OBJ_LocalPosGet(OBJ* o, OBJ* other, Vector3* out) {
    if (!Usable(o) || !Usable(other)) {
        *out = {};
        return;
    }
    // Held by value, so bringing the other object up to date on the next line cannot alter it.
    const Vector3 p = Updated(o).position;
    const Transform& t = Updated(other);
    *out = InAxesOf(p - t.position, t.rotation);
}

// The way back from OBJ_LocalPosGet: with the same other object, (5, 0, 0) becomes 5 times its
// first row plus its position, (0, 5, 0) + (10, 0, 0) = (10, 5, 0). The rotation block is used, so
// the other object's scale does not stretch the offset.
void OBJ_LocalPosSet(OBJ* o, OBJ* other, const Vector3* p) {
    if (!Usable(o) || !Usable(other)) return;
    const Transform& t = Updated(other);
    const Vector3 world = mth::MTH_MulVector3x3(*p, t.rotation) + t.position;
    OBJ_SetPosition(o, world, true, true);
}

namespace {
// Rows of the rotation are the object's axes in global space: row 0 is the horizon, row 1 the
// sight, row 2 the banking. An unusable object yields a zero vector, which is not a unit axis, so
// callers that normalize or divide must allow for it.
Vector3 Axis(OBJ* o, int row) { return Usable(o) ? Updated(o).rotation.Row(row) : Vector3{}; }
Vector3 InitAxis(OBJ* o, int row) { return Usable(o) ? OBJ_GetInitTransform(o)->rotation.Row(row) : Vector3{}; }
}  // namespace

void OBJ_HorizonGet(OBJ* o, Vector3* out) { *out = Axis(o, 0); }
void OBJ_SightGet(OBJ* o, Vector3* out) { *out = Axis(o, 1); }
void OBJ_BankingGet(OBJ* o, Vector3* out) { *out = Axis(o, 2); }
void OBJ_HorizonInitGet(OBJ* o, Vector3* out) { *out = InitAxis(o, 0); }
void OBJ_SightInitGet(OBJ* o, Vector3* out) { *out = InitAxis(o, 1); }
void OBJ_BankingInitGet(OBJ* o, Vector3* out) { *out = InitAxis(o, 2); }

// The three orientation setters take the axis they are named after first and a second axis to
// settle the turn about it. The second is banking here and in OBJ_SightSet, but sight in
// OBJ_BankingSet, so the arguments cannot be swapped between them.
void OBJ_HorizonSet(OBJ* o, const Vector3* horizon, const Vector3* banking) {
    if (Usable(o)) o->SetOrientationXZ(*horizon, *banking);
}
void OBJ_SightSet(OBJ* o, const Vector3* sight, const Vector3* banking) {
    if (Usable(o)) o->SetOrientationYZ(*sight, *banking);
}
void OBJ_BankingSet(OBJ* o, const Vector3* banking, const Vector3* sight) {
    if (Usable(o)) o->SetOrientationZY(*banking, *sight);
}

void OBJ_MatrixGetM44(OBJ* o, Matrix4* out) {
    if (Usable(o))
        o->GetMatrix(*out);
    else
        *out = Matrix4::Identity();
}

void OBJ_MatrixSetM44(OBJ* o, const Matrix4* m) {
    if (!Usable(o)) return;
    Transform t;
    // The identity gives every part of t a defined start before the matrix is read into it.
    mth::MTH_TransformSetIdentity(t);
    mth::MTH_TransformSetFromMatrix(t, *m);
    OBJ_SetMatrix(o, t, true, true);
}

void OBJ_RotationGetM44(OBJ* o, Matrix4* out) { *out = Usable(o) ? Updated(o).rotation : Matrix4::Identity(); }

// Sets the global rotation and does not put the local position back afterwards, as the turning
// functions that use KeptLocalPosition do.
void OBJ_RotationSetM44(OBJ* o, const Matrix4* m) {
    if (Usable(o)) OBJ_SetRotation(o, *m, true, true);
}

// The scale comes out as a matrix and not as three factors, so a scale along a slanted axis can be
// carried too. No usable object reads as identity, that is, unscaled.
void OBJ_ScaleGetM44(OBJ* o, Matrix4* out) {
    if (Usable(o))
        OBJ_TransformGetScaleMatrix(Updated(o), *out);
    else
        *out = Matrix4::Identity();
}

void OBJ_ScaleSetM44(OBJ* o, const Matrix4* m) {
    if (Usable(o)) OBJ_SetScale(o, *m, true, true);
}

// The four vector maps leave the work to the object. The NoScale pair is the one for directions
// and lengths that must not grow with the object.
void OBJ_VecLocalToGlobal(OBJ* o, const Vector3* v, Vector3* out) {
    *out = Usable(o) ? o->VectorLocalToGlobal(*v) : Vector3{};
}
void OBJ_VecGlobalToLocal(OBJ* o, const Vector3* v, Vector3* out) {
    *out = Usable(o) ? o->VectorGlobalToLocal(*v) : Vector3{};
}
void OBJ_VecLocalToGlobalNoScale(OBJ* o, const Vector3* v, Vector3* out) {
    *out = Usable(o) ? o->VectorLocalToGlobalNoScale(*v) : Vector3{};
}
void OBJ_VecGlobalToLocalNoScale(OBJ* o, const Vector3* v, Vector3* out) {
    *out = Usable(o) ? o->VectorGlobalToLocalNoScale(*v) : Vector3{};
}

// The 0 for an unusable object is the same answer as for two objects in one place, so a script
// cannot tell the cases apart by distance alone.
float OBJ_SqrDist(OBJ* o, OBJ* other) {
    if (!Usable(o) || !Usable(other)) return 0.0f;
    return mth::MTH_SqrDistance(Updated(o).position, Updated(other).position);
}
// Takes the root of OBJ_SqrDist and with it the 0 for unusable objects. Comparing squares avoids
// the root: within 5 is a squared distance of at most 25.
float OBJ_Dist(OBJ* o, OBJ* other) { return std::sqrt(OBJ_SqrDist(o, other)); }
float OBJ_SqrHorzDist(OBJ* o, OBJ* other) {
    if (!Usable(o) || !Usable(other)) return 0.0f;
    const Vector3 d = Updated(o).position - Updated(other).position;
    // z is left out, so height does not count. Between (0, 0, 0) and (3, 4, 12) this gives 25,
    // where OBJ_SqrDist gives 169.
    return d.x * d.x + d.y * d.y;
}

// Takes the other object's position and nothing else; o keeps its own rotation and scale.
void OBJ_Rejoin(OBJ* o, OBJ* other) {
    if (!Usable(o) || !Usable(other)) return;
    OBJ_SetPosition(o, Updated(other).position, true, true);
}
// Hands over the other object's whole transform, so its scale comes along with position and
// rotation.
void OBJ_RejoinAndOrient(OBJ* o, OBJ* other) {
    if (!Usable(o) || !Usable(other)) return;
    OBJ_SetMatrix(o, Updated(other), true, true);
}

// ---------------------------------------------------------------- adapters

namespace {

using scr::Under;

// F is a template argument, so each use becomes a separate plain function with the one signature
// the table takes. When a pop fails, the adapter leaves through Under and F is not called.
template <void (*F)(OBJ*, const Vector3*)>
uintptr_t EvalVectorSet(uint32_t* ip) {
    OBJ* o = TakeObject();
    Vector3 p;
    if (!Pop(p)) return Under(ip);
    F(o, &p);
    return Done(ip);
}

template <void (*F)(OBJ*, const Vector3*, const Vector3*)>
uintptr_t EvalTwoVectorsSet(uint32_t* ip) {
    OBJ* o = TakeObject();
    Vector3 a, b;
    // b was pushed last and so comes off first; a and b then go to F in the order the script wrote
    // them.
    if (!Pop(b) || !Pop(a)) return Under(ip);
    F(o, &a, &b);
    return Done(ip);
}

template <void (*F)(OBJ*, const Vector3*, Vector3*)>
uintptr_t EvalVectorMap(uint32_t* ip) {
    OBJ* o = TakeObject();
    Vector3 v, r;
    if (!Pop(v)) return Under(ip);
    F(o, &v, &r);
    // The outcome of the push goes into Pushed, so a result that could not be pushed is reported
    // from here as well.
    return Pushed(ip, Push(r));
}

template <void (*F)(OBJ*, Matrix4*)>
uintptr_t EvalMatrixGet(uint32_t* ip) {
    OBJ* o = TakeObject();
    Matrix4 r;
    // F fills r on both of its paths, with identity for an unusable object, so what is pushed has
    // been written.
    F(o, &r);
    return Pushed(ip, Push(r));
}

template <void (*F)(OBJ*, const Matrix4*)>
uintptr_t EvalMatrixSet(uint32_t* ip) {
    OBJ* o = TakeObject();
    Matrix4 m;
    if (!Pop(m)) return Under(ip);
    F(o, &m);
    return Done(ip);
}

// The second object goes to F as popped. F has to test it with Usable, as OBJ_Rejoin and
// OBJ_RejoinAndOrient do before they read it.
template <void (*F)(OBJ*, OBJ*)>
uintptr_t EvalWithObject(uint32_t* ip) {
    OBJ* o = TakeObject();
    OBJ* other = nullptr;
    if (!PopObject(other)) return Under(ip);
    F(o, other);
    return Done(ip);
}

template <float (*F)(OBJ*, OBJ*)>
uintptr_t EvalDistance(uint32_t* ip) {
    OBJ* o = TakeObject();
    OBJ* other = nullptr;
    if (!PopObject(other)) return Under(ip);
    return Pushed(ip, SCR_PushFloat(F(o, other)));
}

uintptr_t EvalLocalPosGet(uint32_t* ip) {
    OBJ* o = TakeObject();
    OBJ* other = nullptr;
    if (!PopObject(other)) return Under(ip);
    Vector3 r;
    OBJ_LocalPosGet(o, other, &r);
    return Pushed(ip, Push(r));
}

// Written out by hand because no template here covers an object followed by a vector.
uintptr_t EvalLocalPosSet(uint32_t* ip) {
    OBJ* o = TakeObject();
    Vector3 p;
    OBJ* other = nullptr;
    // The script pushes the other object and then the vector, so the vector comes off first.
    // Swapping the two pops would read the words of one as the other.
    if (!Pop(p) || !PopObject(other)) return Under(ip);
    OBJ_LocalPosSet(o, other, &p);
    return Done(ip);
}

// A row holds a number, a name, the stack adapter and the native entry. Adapter and native entry
// must lead to the same function, or a script would act differently depending on which of them is
// used.
const Row kRows[] = {
    {6300, "OBJ_PosGet", &EvalVectorGet<&OBJ_PosGet>, SCR_NativeEntry(&OBJ_PosGet)},
    {6301, "OBJ_PosInitGet", &EvalVectorGet<&OBJ_PosInitGet>, SCR_NativeEntry(&OBJ_PosInitGet)},
    {6302, "OBJ_RestoreInitPos", &EvalNone<&OBJ_RestoreInitPos>, SCR_NativeEntry(&OBJ_RestoreInitPos)},
    {6303, "OBJ_PosSetDyn", &EvalVectorSet<&OBJ_PosSetDyn>, SCR_NativeEntry(&OBJ_PosSetDyn)},
    {6304, "OBJ_PosSet", &EvalVectorSet<&OBJ_PosSet>, SCR_NativeEntry(&OBJ_PosSet)},
    {6305, "OBJ_PosSetCut", &EvalVectorSet<&OBJ_PosSetCut>, SCR_NativeEntry(&OBJ_PosSetCut)},
    {6306, "OBJ_HorizonGet", &EvalVectorGet<&OBJ_HorizonGet>, SCR_NativeEntry(&OBJ_HorizonGet)},
    {6307, "OBJ_SightGet", &EvalVectorGet<&OBJ_SightGet>, SCR_NativeEntry(&OBJ_SightGet)},
    {6308, "OBJ_BankingGet", &EvalVectorGet<&OBJ_BankingGet>, SCR_NativeEntry(&OBJ_BankingGet)},
    {6309, "OBJ_HorizonInitGet", &EvalVectorGet<&OBJ_HorizonInitGet>, SCR_NativeEntry(&OBJ_HorizonInitGet)},
    {6310, "OBJ_SightInitGet", &EvalVectorGet<&OBJ_SightInitGet>, SCR_NativeEntry(&OBJ_SightInitGet)},
    {6311, "OBJ_BankingInitGet", &EvalVectorGet<&OBJ_BankingInitGet>, SCR_NativeEntry(&OBJ_BankingInitGet)},
    {6312, "OBJ_HorizonSet", &EvalTwoVectorsSet<&OBJ_HorizonSet>, SCR_NativeEntry(&OBJ_HorizonSet)},
    {6313, "OBJ_SightSet", &EvalTwoVectorsSet<&OBJ_SightSet>, SCR_NativeEntry(&OBJ_SightSet)},
    {6314, "OBJ_BankingSet", &EvalTwoVectorsSet<&OBJ_BankingSet>, SCR_NativeEntry(&OBJ_BankingSet)},
    {6322, "OBJ_VecLocalToGlobal", &EvalVectorMap<&OBJ_VecLocalToGlobal>, SCR_NativeEntry(&OBJ_VecLocalToGlobal)},
    {6323, "OBJ_VecGlobalToLocal", &EvalVectorMap<&OBJ_VecGlobalToLocal>, SCR_NativeEntry(&OBJ_VecGlobalToLocal)},
    {6324, "OBJ_VecLocalToGlobalNoScale", &EvalVectorMap<&OBJ_VecLocalToGlobalNoScale>,
     SCR_NativeEntry(&OBJ_VecLocalToGlobalNoScale)},
    {6325, "OBJ_VecGlobalToLocalNoScale", &EvalVectorMap<&OBJ_VecGlobalToLocalNoScale>,
     SCR_NativeEntry(&OBJ_VecGlobalToLocalNoScale)},
    {6350, "OBJ_Dist", &EvalDistance<&OBJ_Dist>, SCR_NativeEntry(&OBJ_Dist)},
    {6351, "OBJ_SqrDist", &EvalDistance<&OBJ_SqrDist>, SCR_NativeEntry(&OBJ_SqrDist)},
    {6352, "OBJ_SqrHorzDist", &EvalDistance<&OBJ_SqrHorzDist>, SCR_NativeEntry(&OBJ_SqrHorzDist)},
    {7104, "OBJ_Rejoin", &EvalWithObject<&OBJ_Rejoin>, SCR_NativeEntry(&OBJ_Rejoin)},
    {7105, "OBJ_RejoinAndOrient", &EvalWithObject<&OBJ_RejoinAndOrient>, SCR_NativeEntry(&OBJ_RejoinAndOrient)},
    {7118, "OBJ_RotationGetM44", &EvalMatrixGet<&OBJ_RotationGetM44>, SCR_NativeEntry(&OBJ_RotationGetM44)},
    {7119, "OBJ_RotationSetM44", &EvalMatrixSet<&OBJ_RotationSetM44>, SCR_NativeEntry(&OBJ_RotationSetM44)},
    {7120, "OBJ_ScaleGetM44", &EvalMatrixGet<&OBJ_ScaleGetM44>, SCR_NativeEntry(&OBJ_ScaleGetM44)},
    {7121, "OBJ_ScaleSetM44", &EvalMatrixSet<&OBJ_ScaleSetM44>, SCR_NativeEntry(&OBJ_ScaleSetM44)},
    {7133, "OBJ_OldPosGet", &EvalVectorGet<&OBJ_OldPosGet>, SCR_NativeEntry(&OBJ_OldPosGet)},
    {7144, "OBJ_local_PosGet", &EvalVectorGet<&OBJ_local_PosGet>, SCR_NativeEntry(&OBJ_local_PosGet)},
    {7145, "OBJ_local_PosSet", &EvalVectorSet<&OBJ_local_PosSet>, SCR_NativeEntry(&OBJ_local_PosSet)},
    {7156, "OBJ_LocalPosGet", &EvalLocalPosGet, SCR_NativeEntry(&OBJ_LocalPosGet)},
    {7157, "OBJ_LocalPosSet", &EvalLocalPosSet, SCR_NativeEntry(&OBJ_LocalPosSet)},
    {7161, "OBJ_MatrixGetM44", &EvalMatrixGet<&OBJ_MatrixGetM44>, SCR_NativeEntry(&OBJ_MatrixGetM44)},
    {7162, "OBJ_MatrixSetM44", &EvalMatrixSet<&OBJ_MatrixSetM44>, SCR_NativeEntry(&OBJ_MatrixSetM44)},
};

}  // namespace

// The table sits in an unnamed namespace, so this call is its way out of the file and the other
// libraries can use the name kRows too.
void RegisterPlacementFunctions() { SCR_RegisterLibraryRows(kRows); }

}  // namespace objlib
