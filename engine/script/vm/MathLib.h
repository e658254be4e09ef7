#pragma once
// Natives of the core library's matrix, curve and averaging functions, on
// direct arguments (the native libraries call them through the
// engine-callback table; the script adapters over the value stack call them
// too). A vector or matrix result is written through the last pointer.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "script/lib/NativeAdapter.h"

namespace mth {
struct Curve;
}

// The 64-byte averaging value: average, last step, previous sample.
struct MTH_AverageRecord {
    mth::Vector3 average;
    float lastStep = 0.0f;
    mth::Vector3 previous;
    float unused[9] = {};
};
static_assert(sizeof(MTH_AverageRecord) == 64);

// The adapters change a record in the script's variable.
template <>
struct scr::ArgSlot<MTH_AverageRecord*> : scr::BlockSlot<MTH_AverageRecord, true> {};

int32_t MTH_IntMin(int32_t a, int32_t b);
int32_t MTH_IntMax(int32_t a, int32_t b);
// (0, 0, 0) for an index outside the curve's points, negative ones included.
void MTH_FloatCurvePointGet(const mth::Curve* curve, int32_t i, mth::Vector3* out);

void MTH_M44SetIdentity(mth::Matrix4* m);
// Row 3 (also the translation getter), row 0 (also the average value
// getter: both read the first three floats of a 64-byte value), row 1, row 2.
void MTH_M44PositionGet(const mth::Matrix4* m, mth::Vector3* out);
void MTH_M44HorizonGet(const mth::Matrix4* m, mth::Vector3* out);
void MTH_M44SightGet(const mth::Matrix4* m, mth::Vector3* out);
void MTH_M44BankingGet(const mth::Matrix4* m, mth::Vector3* out);
void MTH_M44PositionSet(mth::Matrix4* m, const mth::Vector3* v);
void MTH_M44HorizonSet(mth::Matrix4* m, const mth::Vector3* v);
void MTH_M44SightSet(mth::Matrix4* m, const mth::Vector3* v);
void MTH_M44BankingSet(mth::Matrix4* m, const mth::Vector3* v);
void MTH_M44EulerAnglesGet(const mth::Matrix4* m, mth::Vector3* out);
// Rotation blended by t as given, translation by t clamped to [0, 1].
void MTH_M44Blend(const mth::Matrix4* a, const mth::Matrix4* b, float t, mth::Matrix4* out);
void MTH_M44TransformVector(const mth::Matrix4* m, const mth::Vector3* v, mth::Vector3* out);
void MTH_M44TransformVertex(const mth::Matrix4* m, const mth::Vector3* v, mth::Vector3* out);

void MTH_AvgVecInit(MTH_AverageRecord* record, const mth::Vector3* v);
void MTH_AvgVecUpdate(MTH_AverageRecord* record, float dt, const mth::Vector3* v, float w, mth::Vector3* out);
