#pragma once
// The mathematics, colour, image-pixel, script-flag and photo functions of
// the core script library: their natives (as the native libraries call
// them) and the evaluation adapters the registration table names. Vector
// and matrix arguments are pointers; a vector or matrix result is written
// through the last pointer.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Scalar.h"
#include "core/math/Vector3.h"

// ---- scalars and random numbers ----
float MTH_FloatRatioGet(float min, float max, float v);
float MTH_FloatTan(float a);
float MTH_FloatSin(float a);
float MTH_FloatCos(float a);
float MTH_FloatAbs(float x);
float MTH_FloatSign(float x);
float MTH_FloatSqrt(float x);
float MTH_FloatBlend(float a, float b, float t);
float MTH_FloatRand(float a, float b);
float MTH_FloatMin(float a, float b);
float MTH_FloatMid(float a, float b, float c);
float MTH_FloatLimit(float x, float min, float max);
float MTH_FloatRound(float x, float step);
float MTH_FloatASin(float x);
float MTH_FloatACos(float x);
float MTH_FloatATan(float x);
float MTH_FloatExp(float x);
float MTH_FloatLn(float x);
float MTH_FloatTanH(float x);
float MTH_FloatPow(float base, float exponent);
int32_t MTH_FloatNullToler(float x, float tolerance);
float MTH_FloatTrunc(float x, float step);
int32_t MTH_FloatNullEpsilon(float x);
int32_t MTH_FloatIsValid(float x);
float MTH_FloatModulo(float x, float m);
float MTH_FloatATan2(float y, float x);
float MTH_FloatRandSeed(float a, float b);
void MTH_RandSeedSet(int32_t seed);
int32_t MTH_IntRand(int32_t a, int32_t b);
int32_t MTH_IntAbs(int32_t x);
int32_t MTH_IntSign(int32_t x);
int32_t MTH_IntModulo(int32_t a, int32_t b);
int32_t MTH_UIntShiftL(int32_t a, int32_t n);
int32_t MTH_UIntShiftR(int32_t a, int32_t n);
int32_t MTH_IntRandSeed(int32_t a, int32_t b);
// Halves away from 0 through a 32-bit integer (also per component of
// MTH_VecSetRound); quotients beyond the integer range saturate.
float MTH_RoundToStep(float q);

// ---- vectors ----
using mth::Matrix4;
using mth::Vector3;
float MTH_VecDotProduct(const Vector3* a, const Vector3* b);
void MTH_VecCrossProduct(const Vector3* a, const Vector3* b, Vector3* out);
float MTH_VecNorm(const Vector3* v);
void MTH_VecNormalize(const Vector3* v, Vector3* out);
void MTH_VecSetNormalize(Vector3* v);
void MTH_VecSetHorzNormalize(Vector3* v);
int32_t MTH_VecNull(const Vector3* v);
void MTH_VecSetNorm(Vector3* v, float length);
void MTH_VecSetNull(Vector3* v);
void MTH_VecBlend(const Vector3* a, const Vector3* b, float t, Vector3* out);
void MTH_VecBlendRotate(const Vector3* a, const Vector3* b, float t, Vector3* out);
float MTH_VecSqrNorm(const Vector3* v);
float MTH_VecAngle(const Vector3* a, const Vector3* b, const Vector3* reference);
float MTH_VecAbsAngle(const Vector3* a, const Vector3* b);
void MTH_VecRotate(const Vector3* v, float angle, const Vector3* axis, Vector3* out);
void MTH_VecSetRound(Vector3* v, float step);
void MTH_VecInCone(const Vector3* v, Vector3* axis, float angle, Vector3* out);
float MTH_VecDistance(const Vector3* a, const Vector3* b);
void MTH_VecProjSegmentOnPlan(const Vector3* v, const Vector3* normal, Vector3* out);
void MTH_VecProjSegmentOnSegment(const Vector3* v, const Vector3* direction, Vector3* out);
int32_t MTH_VecNullEpsilon(const Vector3* v);
int32_t MTH_VecNullToler(const Vector3* v, float tolerance);
int32_t MTH_VecIsValid(const Vector3* v);
float MTH_VecHorzSet_SqrNormGet(Vector3* v);
void MTH_VecDtBlendSet(Vector3* v, const Vector3* target, float rate);
void MTH_VecDtBlendRotateSet(Vector3* v, const Vector3* target, float rate);
float MTH_VecSqrDistance(const Vector3* a, const Vector3* b);

// ---- matrices, triangle tests, triangulation ----
void MTH_M44InvertOrtho(const Matrix4* m, Matrix4* out);
void MTH_M44Mul(const Matrix4* a, const Matrix4* b, Matrix4* out);
void MTH_M44RotationGet(const Matrix4* m, Matrix4* out);
void MTH_M44RotationSet(Matrix4* m, const Matrix4* r);
void MTH_M44FromRotation(const Vector3* axis, float angle, Matrix4* out);
void MTH_M44FromEulerAngles(const Vector3* angles, Matrix4* out);
void MTH_M44TargetGeneral(const Vector3* sight, const Vector3* up, Matrix4* out);
void MTH_M44Invert(const Matrix4* m, Matrix4* out);
int32_t MTH_INT_TriangleAABBox(const Vector3* a, const Vector3* b, const Vector3* c, const Vector3* boxMin,
                               const Vector3* boxMax);
int32_t MTH_INT_PointInTriangle(const Vector3* p, const Vector3* a, const Vector3* b, const Vector3* c,
                                const Vector3* normal);
// Constrained triangulation of points (x, y) with segments (point index
// pairs) and hole points; the triangles' corners and neighbours (-1 on the
// outside) are written three ints a triangle. The number of triangles, or
// -1 when the graph needs points of its own (crossing segments, a segment
// through a point), when an index is outside the points or when the output
// does not fit: triangleCapacity and neighbourCapacity are the ints the two
// output arrays hold.
int32_t MTH_TriangulateChecked(int32_t pointCount, const Vector3* points, int32_t segmentCount, const int32_t* segments,
                               int32_t holeCount, const Vector3* holes, int32_t* triangles, int32_t triangleCapacity,
                               int32_t* neighbours, int32_t neighbourCapacity);
// The native: the caller vouches for the arrays' sizes.
int32_t MTH_Triangulate(int32_t pointCount, const Vector3* points, int32_t segmentCount, const int32_t* segments,
                        int32_t holeCount, const Vector3* holes, int32_t* triangles, int32_t* neighbours);

// ---- curves, running averages, bit arrays ----
// Curves are named by their 32-bit words; a word that names no live curve
// reads as none.
float MTH_FloatCurve(uint32_t curve, float x);
float MTH_FloatCurveMinXGet(uint32_t curve);
float MTH_FloatCurveMinYGet(uint32_t curve);
float MTH_FloatCurveMaxXGet(uint32_t curve);
float MTH_FloatCurveMaxYGet(uint32_t curve);
void MTH_FloatCurveMarkerSet(uint32_t curve, float marker);
int32_t MTH_ColorCurve(uint32_t curve, float x);
void MTH_AvgInit(Vector3* record, float value);
float MTH_AvgUpdate(Vector3* record, float dt, float sample, float window);
float MTH_AvgValueGet(const Vector3* record);
float MTH_AvgAngleUpdate(Vector3* record, float dt, float sample, float window);

// ---- colours and TGA pixels ----
int32_t COLOR_SetRGBA(int32_t red, int32_t green, int32_t blue, int32_t alpha);
int32_t COLOR_GetRed(int32_t colour);
int32_t COLOR_GetGreen(int32_t colour);
int32_t COLOR_GetBlue(int32_t colour);
int32_t COLOR_GetAlpha(int32_t colour);
int32_t COLOR_Blend(int32_t from, int32_t to, float t);
int32_t COLOR_Black();
// TGA images are engine-owned bytes of a TGA file in memory (uncompressed,
// 32 bits a pixel, no identification field, no colour map), named by
// checked handles. A handle that names no image, and pixels outside the
// image or its bytes, are refused and logged.
uint32_t TGA_RegisterImage(uint8_t* bytes, uint32_t size);
void TGA_ReleaseImage(uint32_t handle);
int32_t TGA_WidthGet(uint32_t image);
int32_t TGA_HeightGet(uint32_t image);
int32_t TGA_ColorGet(uint32_t image, int32_t x, int32_t y);
void TGA_ColorSet(uint32_t image, int32_t x, int32_t y, int32_t pixel);

// ---- adapters the registration table names ----
uintptr_t SCR_eval_MTH_VecRotate(uint32_t* ip);
uintptr_t SCR_eval_MTH_Triangulate(uint32_t* ip);
uintptr_t SCR_eval_MTH_FloatCurvePointGet(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayIntBitChange(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayIntBitSet(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayIntBitClear(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayIntBitTest(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayIntBitSetRange(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayIntBitClearRange(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayIntBitAnd(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayIntBitOr(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayReset(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayIntReset(uint32_t* ip);
uintptr_t SCR_eval_MTH_ArrayVectorReset(uint32_t* ip);

// Natives of the bit-array and reset functions: the caller vouches for
// the arrays.
void MTH_ArrayIntBitChange(int32_t* a, int32_t bit);
void MTH_ArrayIntBitSet(int32_t* a, int32_t bit);
void MTH_ArrayIntBitClear(int32_t* a, int32_t bit);
int32_t MTH_ArrayIntBitTest(const int32_t* a, int32_t bit);
void MTH_ArrayIntBitSetRange(int32_t* a, int32_t first, int32_t last);
void MTH_ArrayIntBitClearRange(int32_t* a, int32_t first, int32_t last);
int32_t MTH_ArrayIntBitAnd(const int32_t* a, const int32_t* bits, const int32_t* wanted, int32_t count, int32_t skip);
int32_t MTH_ArrayIntBitOr(const int32_t* a, const int32_t* bits, const int32_t* wanted, int32_t count, int32_t skip);
void MTH_ArrayReset(void* a, int32_t byteCount);
void MTH_ArrayIntReset(void* a, int32_t count);
void MTH_ArrayVectorReset(void* a, int32_t count);
