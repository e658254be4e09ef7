/*
 * Calls the script mathematics natives directly as C++ functions, with no VM or script stack
 * between. Most of them return through a last output pointer, which the Result helper supplies and
 * reads back. The tests cover signed limits, curve points, matrix rows, blending and the running
 * vector average. In that last test the record carries state from one update to the next, so the
 * calls must keep their order.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/math/Curve.h"
#include "script/vm/MathLib.h"

namespace {

using mth::Matrix4;
using mth::Vector3;

// The result a native writes through its last pointer.
template <typename Out, typename F, typename... A>
Out Result(F f, A... args) {
    // Value-initialised, so a native that writes nothing yields Out's default value and not
    // leftover memory.
    Out out{};
    f(args..., &out);
    return out;
}

TEST(ScriptMath, IntMinAndMaxAreSigned) {
    EXPECT_EQ(MTH_IntMin(-1, 1), -1);
    EXPECT_EQ(MTH_IntMax(INT32_MIN, 0), 0);
    EXPECT_EQ(MTH_IntMin(INT32_MIN, INT32_MAX), INT32_MIN);
}

TEST(ScriptMath, CurvePointsInCurveUnitsAndNoneOutsideTheCurve) {
    // Two keys of five floats, the first two being x and y as fractions of the ranges 10..20 and
    // -2..2. Key 1 is (0.5, 0.25), which gives 10 + 0.5 * 10 = 15 and -2 + 0.25 * 4 = -1.
    const float floats[10] = {0.0f, 1.0f, 0, 0, 0, 0.5f, 0.25f, 0, 0, 0};
    mth::Curve* c = mth::MTH_CurveCreate(10.0f, 20.0f, -2.0f, 2.0f, floats, 10);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Result<Vector3>(MTH_FloatCurvePointGet, c, 0), Vector3(10.0f, 2.0f, 0.0f));
    EXPECT_EQ(Result<Vector3>(MTH_FloatCurvePointGet, c, 1), Vector3(15.0f, -1.0f, 0.0f));
    for (int32_t i : {2, -1, -2, INT32_MIN, INT32_MAX})
        EXPECT_EQ(Result<Vector3>(MTH_FloatCurvePointGet, c, i), Vector3()) << i;
    mth::MTH_CurveRelease(c);
}

TEST(ScriptMath, MatrixRowsAndTransforms) {
    Matrix4 m;
    MTH_M44SetIdentity(&m);
    const Vector3 p(1, 2, 3);
    MTH_M44PositionSet(&m, &p);
    const Vector3 zero;
    EXPECT_EQ(Result<Vector3>(MTH_M44TransformVertex, &m, &zero), p);
    EXPECT_EQ(Result<Vector3>(MTH_M44TransformVector, &m, &zero), zero);
    const Vector3 h(0, 1, 0), s(-1, 0, 0), b(0, 0, 1);
    MTH_M44HorizonSet(&m, &h);
    MTH_M44SightSet(&m, &s);
    MTH_M44BankingSet(&m, &b);
    EXPECT_EQ(Result<Vector3>(MTH_M44HorizonGet, &m), h);
    EXPECT_EQ(Result<Vector3>(MTH_M44SightGet, &m), s);
    EXPECT_EQ(Result<Vector3>(MTH_M44BankingGet, &m), b);
    EXPECT_EQ(Result<Vector3>(MTH_M44PositionGet, &m), p);
    const Vector3 x(1, 0, 0);
    // The x axis picks out the horizon row; only the vertex form then adds the position.
    EXPECT_EQ(Result<Vector3>(MTH_M44TransformVector, &m, &x), h);
    EXPECT_EQ(Result<Vector3>(MTH_M44TransformVertex, &m, &x), h + p);
}

TEST(ScriptMath, BlendClampsOnlyTheTranslationFactor) {
    Matrix4 a = Matrix4::Identity(), b = Matrix4::Identity();
    a.SetTranslation({0, 0, 0});
    b.SetTranslation({4, 8, -2});
    // Both rotations are the identity, so just the translation can differ. Unclamped, 1.5 would
    // give (6, 12, -3).
    const Matrix4 over = Result<Matrix4>(MTH_M44Blend, &a, &b, 1.5f);
    EXPECT_EQ(over.Translation(), Vector3(4, 8, -2));
    const Matrix4 under = Result<Matrix4>(MTH_M44Blend, &a, &b, -3.0f);
    EXPECT_EQ(under.Translation(), Vector3(0, 0, 0));
    const Matrix4 half = Result<Matrix4>(MTH_M44Blend, &a, &b, 0.5f);
    EXPECT_EQ(half.Translation(), Vector3(2, 4, -1));
}

TEST(ScriptMath, WindowAverageOfVectors) {
    MTH_AverageRecord r;
    const Vector3 v(3, -6, 9);
    MTH_AvgVecInit(&r, &v);
    // The arguments after the record are step, sample and window.
    EXPECT_EQ(Result<Vector3>(MTH_AvgVecUpdate, &r, 0.5f, &v, 0.5f), v);  // dt = w, same sample
    // Window 0 and step 0: the average becomes 0, the sample is still kept.
    const Vector3 next(1, 1, 1);
    EXPECT_EQ(Result<Vector3>(MTH_AvgVecUpdate, &r, 0.0f, &next, 0.0f), Vector3());
    EXPECT_EQ(r.previous, next);
    EXPECT_EQ(r.lastStep, 0.0f);
    // A window below the step counts as the step.
    MTH_AvgVecInit(&r, &v);
    const Vector3 w = Result<Vector3>(MTH_AvgVecUpdate, &r, 1.0f, &next, 0.25f);
    // The window 0.25 is raised to the step 1, so the result is the mean of the new sample 1 and
    // the previous 3, which is 2.
    EXPECT_FLOAT_EQ(w.x, 0.5f * (1 + 3));
    // The average getter reads the first three floats of the record.
    EXPECT_EQ(Result<Vector3>(MTH_M44HorizonGet, reinterpret_cast<const Matrix4*>(&r)), r.average);
}

}  // namespace
