/*
 * Thin natives over the math library: they read through the given pointers, let the library
 * compute, and store the result. Vector, matrix and record pointers are dereferenced without a
 * test, so callers must supply valid ones. Nothing is kept here between calls; the averaging state
 * lives in the caller's record, which MTH_AvgVecInit seeds before MTH_AvgVecUpdate advances it.
 */
#include "script/vm/MathLib.h"

#include "core/math/Average.h"
#include "core/math/Curve.h"
#include "script/lib/MathLibs.h"

int32_t MTH_IntMin(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t MTH_IntMax(int32_t a, int32_t b) { return a > b ? a : b; }

void MTH_FloatCurvePointGet(const mth::Curve* curve, int32_t i, mth::Vector3* out) {
    *out = mth::MTH_CurvePoint(curve, i);
}

void MTH_M44SetIdentity(mth::Matrix4* m) { *m = mth::Matrix4::Identity(); }

void MTH_M44PositionGet(const mth::Matrix4* m, mth::Vector3* out) { *out = m->Row(3); }
void MTH_M44HorizonGet(const mth::Matrix4* m, mth::Vector3* out) { *out = m->Row(0); }
void MTH_M44SightGet(const mth::Matrix4* m, mth::Vector3* out) { *out = m->Row(1); }
void MTH_M44BankingGet(const mth::Matrix4* m, mth::Vector3* out) { *out = m->Row(2); }
void MTH_M44PositionSet(mth::Matrix4* m, const mth::Vector3* v) { m->SetRow(3, *v); }
void MTH_M44HorizonSet(mth::Matrix4* m, const mth::Vector3* v) { m->SetRow(0, *v); }
void MTH_M44SightSet(mth::Matrix4* m, const mth::Vector3* v) { m->SetRow(1, *v); }
void MTH_M44BankingSet(mth::Matrix4* m, const mth::Vector3* v) { m->SetRow(2, *v); }

void MTH_M44EulerAnglesGet(const mth::Matrix4* m, mth::Vector3* out) { mth::MTH_Matrix4ToEulerAngles(*m, *out, 4); }

void MTH_M44Blend(const mth::Matrix4* a, const mth::Matrix4* b, float t, mth::Matrix4* out) {
    // A local result lets out be the same matrix as a or b, whose row 3 is still read after the
    // blend.
    mth::Matrix4 r;
    mth::MTH_Matrix4Blend(r, *a, *b, t);
    // With t = 1.5 the blend above still gets 1.5, but f becomes 1 and the translation stops at
    // b's.
    const float f = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    r.SetRow(3, a->Row(3) + (b->Row(3) - a->Row(3)) * f);
    *out = r;
}

void MTH_M44TransformVector(const mth::Matrix4* m, const mth::Vector3* v, mth::Vector3* out) {
    *out = mth::MTH_MulVector3x3(*v, *m);
}

void MTH_M44TransformVertex(const mth::Matrix4* m, const mth::Vector3* v, mth::Vector3* out) {
    *out = mth::MTH_MulPoint(*v, *m);
}

void MTH_AvgVecInit(MTH_AverageRecord* record, const mth::Vector3* v) {
    record->average = *v;
    // Starting both equal makes the first update begin from v instead of from old contents.
    record->previous = *v;
    record->lastStep = 0.0f;
}

void MTH_AvgVecUpdate(MTH_AverageRecord* record, float dt, const mth::Vector3* v, float w, mth::Vector3* out) {
    const float sample[3] = {v->x, v->y, v->z};
    // The step walks three consecutive floats from each x, so Vector3 must keep x, y and z
    // adjacent.
    mth::MTH_WindowAverageStep(&record->average.x, &record->previous.x, &record->lastStep, dt, sample, w, 3);
    *out = record->average;
}
