// Vector functions of the script mathematics (z is the vertical axis).

#include <cmath>
#include <cstring>

#include "core/math/VectorOps.h"
#include "kernel/Frame.h"
#include "script/vm/KeywordsInternal.h"
#include "script/lib/LibValues.h"
#include "script/lib/MathLibs.h"

using namespace mth;

namespace {

// Every component zero of either sign.
bool BitsNull(float f) {
    // Masking off the sign bit makes -0.0f (bits 0x80000000) count as zero, while NaN and the
    // smallest denormal keep some bit set and do not.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits & 0x7FFFFFFFu) == 0;
}

// No epsilon: a tiny non-zero vector is scaled up.
Vector3 Normalized(const Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A null vector stays null here; without this return the division below would give infinity
    // and the product NaN.
    if (length == 0.0f) return {};
    return v * (1.0f / length);
}

// NaN fails both comparisons and comes back unchanged, so callers that blend with it get NaN.
float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

}  // namespace

float MTH_VecDotProduct(const Vector3* a, const Vector3* b) { return MTH_Dot(*a, *b); }
void MTH_VecCrossProduct(const Vector3* a, const Vector3* b, Vector3* out) { *out = MTH_Cross(*a, *b); }
float MTH_VecNorm(const Vector3* v) { return MTH_Norm(*v); }
void MTH_VecNormalize(const Vector3* v, Vector3* out) { *out = Normalized(*v); }
void MTH_VecSetNormalize(Vector3* v) { *v = Normalized(*v); }

void MTH_VecSetHorzNormalize(Vector3* v) {
    // z is cleared before the length is taken, so the horizontal part alone ends with length 1:
    // (3, 4, 12) becomes (0.6, 0.8, 0). A vertical vector becomes null.
    v->z = 0.0f;
    *v = Normalized(*v);
}

int32_t MTH_VecNull(const Vector3* v) { return BitsNull(v->x) && BitsNull(v->y) && BitsNull(v->z) ? 1 : 0; }
// (0, 3, 4) with length 10 becomes (0, 6, 8). A null vector has no direction and stays null
// whatever the length.
void MTH_VecSetNorm(Vector3* v, float length) { *v = Normalized(*v) * length; }
void MTH_VecSetNull(Vector3* v) { *v = {}; }

void MTH_VecBlend(const Vector3* a, const Vector3* b, float t, Vector3* out) {
    *out = *a + (*b - *a) * Clamp01(t);
}

void MTH_VecBlendRotate(const Vector3* a, const Vector3* b, float t, Vector3* out) {
    *out = MTH_Vec3BlendRotate(*a, *b, t);
}

float MTH_VecSqrNorm(const Vector3* v) { return MTH_SqrNorm(*v); }
float MTH_VecAngle(const Vector3* a, const Vector3* b, const Vector3* reference) {
    return MTH_Vec3SignedAngle(*a, *b, *reference);
}
float MTH_VecAbsAngle(const Vector3* a, const Vector3* b) { return MTH_Vec3AbsAngle(*a, *b); }

void MTH_VecRotate(const Vector3* v, float angle, const Vector3* axis, Vector3* out) {
    *out = MTH_Vec3RotateAroundAxis(*v, angle, *axis);
}

// Each component is counted in steps, rounded, then scaled back: with step 0.5, 1.3 is rounded as
// 2.6 steps. The step must not be zero, since its inverse is used.
void MTH_VecSetRound(Vector3* v, float step) {
    const float inverse = 1.0f / step;
    for (int i = 0; i < 3; ++i) (*v)[i] = step * MTH_RoundToStep((*v)[i] * inverse);
}

void MTH_VecInCone(const Vector3* v, Vector3* axis, float angle, Vector3* out) {
    *out = MTH_Vec3ClampToCone(*v, *axis, angle);
}

float MTH_VecDistance(const Vector3* a, const Vector3* b) { return MTH_Norm(*a - *b); }

void MTH_VecProjSegmentOnPlan(const Vector3* v, const Vector3* normal, Vector3* out) {
    *out = MTH_Vec3ProjectOnPlane(*v, *normal);
}

void MTH_VecProjSegmentOnSegment(const Vector3* v, const Vector3* direction, Vector3* out) {
    *out = MTH_Vec3ProjectOnAxis(*v, *direction);
}

int32_t MTH_VecNullEpsilon(const Vector3* v) { return MTH_Vec3NearZero(*v, 0.0001f) ? 1 : 0; }

int32_t MTH_VecNullToler(const Vector3* v, float tolerance) {
    // The limit is inclusive and applies per component, not to the length: (0.1, 0.1, 0.1) passes
    // a tolerance of 0.1. A NaN component gives 0.
    return tolerance >= std::fabs(v->x) && tolerance >= std::fabs(v->y) && tolerance >= std::fabs(v->z) ? 1 : 0;
}

int32_t MTH_VecIsValid(const Vector3* v) {
    // The pointer is tested first, so a null one answers 0 instead of being read.
    return v != nullptr && std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z) ? 1 : 0;
}

// Changes its argument as well as measuring it: (3, 4, 12) returns 25 and is left as (3, 4, 0).
float MTH_VecHorzSet_SqrNormGet(Vector3* v) {
    v->z = 0.0f;
    return v->x * v->x + v->y * v->y;
}

void MTH_VecDtBlendSet(Vector3* v, const Vector3* target, float rate) {
    // The clamp stops a long frame from overshooting: at rate 4, a frame time of 0.1 covers 0.4 of
    // the way, and 0.5 lands exactly on the target.
    const float t = Clamp01(ENG_FrameTime() * rate);
    *v = *v + (*target - *v) * t;
}

void MTH_VecDtBlendRotateSet(Vector3* v, const Vector3* target, float rate) {
    *v = MTH_Vec3BlendRotate(*v, *target, ENG_FrameTime() * rate);
}

float MTH_VecSqrDistance(const Vector3* a, const Vector3* b) { return MTH_SqrDistance(*a, *b); }

// The adapter leaves a vector within 1e-7 of null unturned (and zero); the
// native always turns.
uintptr_t SCR_eval_MTH_VecRotate(uint32_t* ip) {
    Vector3 v, axis;
    float angle;
    // Arguments come off the stack last first, so scripts push the vector, the angle, then the
    // axis.
    if (!scr::Pop(axis) || !SCR_PopFloat(angle) || !scr::Pop(v)) return scr::Under(ip);
    Vector3 out;
    if (!MTH_Vec3NearZero(v, 1e-7f)) MTH_VecRotate(&v, angle, &axis, &out);
    return scr::Pushed(ip, scr::Push(out));
}
