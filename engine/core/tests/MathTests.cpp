// Matrices with row vectors, quaternions and transforms; colour blends.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/math/Color.h"
#include "core/math/Matrix4.h"
#include "core/math/Quaternion.h"
#include "core/math/SinTable.h"
#include "core/math/Transform.h"
#include "core/math/VectorOps.h"

namespace {

using mth::Matrix4;
using mth::Vector3;

// The tolerance is absolute and applies to each component, so it suits values of about unit size.
// A NaN fails too, since no comparison with it holds.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// All sixteen elements count, the last column included, so a builder that leaves that column unset
// does not pass.
void ExpectNear(const Matrix4& a, const Matrix4& b, float eps = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}

// The angle is in radians. Callers pass unit axes and normalise those that are not.
Matrix4 Rot(Vector3 axis, float angle) {
    Matrix4 m;
    mth::MTH_Matrix4FromAxisAngle(m, axis, angle);
    return m;
}

TEST(Matrix4, RowVectorsTransformAndCompose) {
    // A quarter turn around Z takes X to Y; the translation lives in row 3.
    Matrix4 r = Rot({0, 0, 1}, 1.5707964f);
    r.SetTranslation({10, 0, 0});
    ExpectNear(mth::MTH_MulPoint({1, 0, 0}, r), {10, 1, 0});
    // The same matrix applied without row 3: the quarter turn remains and the shift by 10 is gone.
    ExpectNear(mth::MTH_MulVector3x3({1, 0, 0}, r), {0, 1, 0});
    // a x b applies a first.
    Matrix4 t = Matrix4::Identity();
    t.SetTranslation({0, 0, 5});
    Matrix4 ab;
    // The point (1, 0, 0) goes through r to (10, 1, 0) and then through t to (10, 1, 5).
    mth::MTH_Matrix4Mul(ab, r, t);
    ExpectNear(mth::MTH_MulPoint({1, 0, 0}, ab), {10, 1, 5});
    Matrix4 affine = Matrix4::Identity();
    affine.m[0][3] = 42.0f;  // the last column is not written
    mth::MTH_Matrix4MulAffine(affine, r, t);
    ExpectNear(mth::MTH_MulPoint({1, 0, 0}, affine), {10, 1, 5});
    EXPECT_EQ(affine.m[0][3], 42.0f);
}

TEST(Matrix4, TheAffineProductWithWEndsInAUnitColumnAndAssignCopiesAll) {
    mth::Matrix4 a = mth::Matrix4::Identity(), b = mth::Matrix4::Identity();
    a.m[0][3] = 5;  // junk in the last column of both
    b.m[1][3] = 7;
    a.SetTranslation({1, 2, 3});
    b.m[0][0] = 2;
    b.SetTranslation({10, 0, 0});
    mth::Matrix4 out;
    // Filling with 99 makes an element that the product fails to write show up in the checks
    // below.
    for (auto& row : out.m)
        for (float& v : row) v = 99;
    mth::MTH_Matrix4MulAffineW(out, a, b);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out.m[i][3], 0.0f) << i;
    EXPECT_EQ(out.m[3][3], 1.0f);
    // The translation of a is carried through b, which doubles x: 1 * 2 + 10 = 12, while y and z
    // pass unchanged.
    EXPECT_EQ(out.Translation(), (mth::Vector3{12, 2, 3}));
    EXPECT_EQ(out.m[0][0], 2.0f);
    mth::Matrix4 copy;
    mth::MTH_Matrix4Assign(copy, a);
    EXPECT_EQ(copy, a);
    EXPECT_FLOAT_EQ(mth::MTH_Distance({1, 2, 3}, {4, 6, 3}), 5.0f);
}

TEST(Matrix4, InversesUndoTheMatrix) {
    Matrix4 rigid = Rot(mth::MTH_Normalized({1, 2, 3}), 0.7f);
    rigid.SetTranslation({4, -5, 6});
    Matrix4 prod;
    // This inverse suits a rotation with a translation and no scale, where the transpose of the
    // 3x3 part undoes it.
    mth::MTH_Matrix4Mul(prod, rigid, mth::MTH_Matrix4InvertOrtho(rigid));
    ExpectNear(prod, Matrix4::Identity());

    Matrix4 scaled = rigid;
    // Stretching row 0 makes the rows differ in length, so a transpose no longer inverts the
    // matrix and the affine inverse is needed.
    for (int j = 0; j < 3; ++j) scaled.m[0][j] *= 3.0f;
    Matrix4 inv;
    ASSERT_TRUE(mth::MTH_Matrix4InvertAffine(inv, scaled));
    mth::MTH_Matrix4Mul(prod, scaled, inv);
    ExpectNear(prod, Matrix4::Identity(), 1e-4f);

    Matrix4 singular = Matrix4::Identity();
    // A zero row makes the determinant 0, so there is no inverse and the call has to report false.
    singular.m[2][2] = 0.0f;
    EXPECT_FALSE(mth::MTH_Matrix4InvertAffine(inv, singular));
}

TEST(Matrix4, GeneralInverseOfProjectionsAndSingularMatrices) {
    // A perspective projection (last column not 0,0,0,1) and a full matrix.
    const Matrix4 perspective{{{1.5f, 0, 0, 0}, {0, 2.0f, 0, 0}, {0, 0, 1.01f, 1}, {0, 0, -0.101f, 0}}};
    // The determinant is -32, well away from zero, and the last column is not that of an affine
    // matrix, so the general path is exercised.
    const Matrix4 full{{{2, 1, 0, 3}, {0, 1, 4, 1}, {1, 0, 1, 0}, {5, 2, 0, 1}}};
    for (const Matrix4& m : {perspective, full}) {
        Matrix4 inv, prod;
        ASSERT_TRUE(mth::MTH_Matrix4Invert(inv, m));
        mth::MTH_Matrix4Mul(prod, m, inv);
        ExpectNear(prod, Matrix4::Identity(), 1e-4f);
    }
    Matrix4 singular = full;
    // Row 3 becomes twice row 0. Dependent rows give a determinant of 0 although no element
    // pattern gives it away at a glance.
    for (int j = 0; j < 4; ++j) singular.m[3][j] = singular.m[0][j] * 2.0f;
    // Starting from a known value lets the test show that a refused inversion leaves the output as
    // it was.
    Matrix4 untouched = Matrix4::Identity();
    EXPECT_FALSE(mth::MTH_Matrix4Invert(untouched, singular));
    EXPECT_EQ(untouched, Matrix4::Identity());
}

TEST(Matrix4, AxisBuildersKeepTheirFirstAxisAndStayOrthonormal) {
    struct Case {
        const char* what;
        void (*build)(Matrix4&, const Vector3&, const Vector3&);
        // The row that must hold the normalised first direction; the other two rows are fitted
        // around it.
        int keptRow;
    } cases[] = {{"XZ", &mth::MTH_Matrix4SetAxesXZ, 0},
                 {"YZ", &mth::MTH_Matrix4SetAxesYZ, 1},
                 {"ZY", &mth::MTH_Matrix4FromAxesZY, 2}};
    const Vector3 first = mth::MTH_Normalized({1, 1, 0});
    for (const Case& c : cases) {
        Matrix4 m = Matrix4::Identity();
        // The two directions are not perpendicular, their dot product being 0.2, and neither has
        // unit length. The builder therefore has to correct the second direction while the first
        // keeps its line.
        c.build(m, {1, 1, 0}, {0, 0.2f, 1});
        ExpectNear(m.Row(c.keptRow), first);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(mth::MTH_Norm(m.Row(i)), 1.0f, 1e-5f) << c.what;
        // Row 0 x row 1 = row 2 holds for a right-handed basis. A mirrored one would pass the
        // length checks above but fail here.
        ExpectNear(mth::MTH_Cross(m.Row(0), m.Row(1)), m.Row(2));
        // Parallel directions still give a rotation, never NaNs.
        c.build(m, {0, 0, 1}, {0, 0, 1});
        ExpectNear(mth::MTH_Cross(m.Row(0), m.Row(1)), m.Row(2));
    }
}

TEST(Quaternion, MatrixRoundTripAndSlerp) {
    // The trace of this rotation is 1 + 2 cos 2.5, about -0.6, so converting back to a quaternion
    // is tried with a negative trace.
    const Matrix4 r = Rot(mth::MTH_Normalized({0.3f, -1, 0.5f}), 2.5f);
    Matrix4 back;
    mth::MTH_QuatToMatrix(back, mth::MTH_QuatFromMatrix(r));
    ExpectNear(back, r);
    Matrix4 half;
    mth::MTH_Matrix4Blend(half, Matrix4::Identity(), Rot({0, 0, 1}, 1.0f), 0.5f);
    // Half of a one radian turn about the same axis is a turn by 0.5.
    ExpectNear(half, Rot({0, 0, 1}, 0.5f));
    // The shorter way: from +170 degrees to -170 degrees passes 180.
    Matrix4 wrap;
    // The short way covers 20 degrees and its middle is 180. Going the long way through 0 would
    // give the identity instead.
    mth::MTH_Matrix4Blend(wrap, Rot({0, 0, 1}, 2.9670597f), Rot({0, 0, 1}, -2.9670597f), 0.5f);
    ExpectNear(wrap, Rot({0, 0, 1}, 3.1415927f), 1e-4f);
}

// Right-handed quarter and half turns, worked out by hand for row vectors.
TEST(Quaternion, KnownRotationsMoveTheAxesAsWorkedOutByHand) {
    // Sine and cosine of 45 degrees: a quaternion holds the half angle, so a quarter turn about Z
    // is (0, 0, h, h) with w last.
    const float h = 0.70710678f;
    struct Case {
        const char* what;
        mth::Quaternion q;
        Vector3 point, image;
    } cases[] = {
        {"quarter turn around Z", {0, 0, h, h}, {1, 0, 0}, {0, 1, 0}},
        {"quarter turn around X", {h, 0, 0, h}, {0, 1, 0}, {0, 0, 1}},
        {"quarter turn around Y", {0, h, 0, h}, {0, 0, 1}, {1, 0, 0}},
        {"half turn around Z", {0, 0, 1, 0}, {1, 2, 3}, {-1, -2, 3}},
    };
    for (const Case& c : cases) {
        Matrix4 m;
        // The translation is set beforehand to show that the conversion clears it rather than
        // keeping what the matrix held.
        m.SetTranslation({7, 7, 7});
        mth::MTH_QuatToMatrix(m, c.q);
        ExpectNear(mth::MTH_MulPoint(c.point, m), c.image);
        EXPECT_EQ(m.Translation(), Vector3{}) << c.what;
        EXPECT_EQ(m.m[0][3], 0.0f);
        EXPECT_EQ(m.m[3][3], 1.0f);
        // and back: the same rotation (a quaternion and its negation are one)
        const mth::Quaternion back = mth::MTH_QuatFromMatrix(m);
        // The dot product is 1 for equal unit quaternions and -1 for negated ones, so its absolute
        // value accepts both signs.
        EXPECT_NEAR(std::fabs(mth::MTH_QuatDot(back, c.q)), 1.0f, 1e-5f) << c.what;
    }
}

TEST(Matrix4, PartsAndRigidInverseWorkedOutByHand) {
    Matrix4 r = Rot({0, 0, 1}, 1.5707964f);
    r.SetTranslation({10, 0, 0});
    // -t x R^T: (10, 0, 0) comes back to the origin
    const Matrix4 inv = mth::MTH_Matrix4InvertOrtho(r);
    // The inverse has rows (0, -1, 0) and (1, 0, 0), so -10 times the first gives (0, 10, 0).
    ExpectNear(inv.Translation(), {0, 10, 0});
    ExpectNear(inv.Row(0), {0, -1, 0});
    // The way back: 10 * (0, -1, 0) + 1 * (1, 0, 0) + (0, 10, 0) = (1, 0, 0).
    ExpectNear(mth::MTH_MulPoint({10, 1, 0}, inv), {1, 0, 0});

    Matrix4 part;
    mth::MTH_Matrix4RotationPart(part, r);
    ExpectNear(part.Translation(), Vector3{});
    ExpectNear(part.Row(1), {-1, 0, 0});

    // The 3x3 product writes the 3x3 part only: a quarter turn twice is a half turn.
    Matrix4 sum = Matrix4::Identity();
    // A translation of its own lets the check below tell "left alone" from "cleared" and from
    // "taken from r".
    sum.SetTranslation({1, 2, 3});
    mth::MTH_Matrix4Mul3x3(sum, r, r);
    ExpectNear(sum.Row(0), {-1, 0, 0});
    ExpectNear(sum.Row(1), {0, -1, 0});
    ExpectNear(sum.Translation(), {1, 2, 3});

    // Affine product: translation of a moved by b, then b's.
    Matrix4 b = Rot({1, 0, 0}, 1.5707964f);
    b.SetTranslation({0, 0, 1});
    Matrix4 ab;
    mth::MTH_Matrix4MulAffine(ab, r, b);
    ExpectNear(ab.Translation(), {10, 0, 1});
    // First r takes (0, 1, 0) to (-1, 0, 0) and shifts it to (9, 0, 0); then b leaves the X axis
    // alone and adds 1 to z.
    ExpectNear(mth::MTH_MulPoint({0, 1, 0}, ab), {9, 0, 1});

    // Rotating a vector ignores the translation row.
    Vector3 v{1, 0, 0};
    mth::MTH_Matrix4RotateVector(v, r);
    ExpectNear(v, {0, 1, 0});
}

TEST(Matrix4, TransposeSwapsEveryElementAlsoInPlace) {
    Matrix4 m;
    // Element [i][j] holds 4i + j, so all sixteen differ and any misplaced one is noticed; [1][2]
    // is 6, for example.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i);
    Matrix4 t;
    mth::MTH_Matrix4Transpose(t, m);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(t.m[i][j], m.m[j][i]) << i << j;
    // Source and destination are the same matrix here, so a plain element by element copy would
    // overwrite values still to be read. The copy in t serves as the expected result.
    mth::MTH_Matrix4Transpose(m, m);
    EXPECT_TRUE(m == t);
}

TEST(Matrix4, EulerAnglesRoundTripInEveryOrder) {
    // All three angles are smaller than a quarter turn, whichever of them an order puts in the
    // middle. Beyond that another triple can describe the same rotation and the comparison would
    // fail.
    const Vector3 angles{0.3f, -0.5f, 1.1f};
    for (int order = 0; order < 6; ++order) {
        Matrix4 m;
        mth::MTH_Matrix4FromEulerAngles(m, angles, order);
        Vector3 out;
        mth::MTH_Matrix4ToEulerAngles(m, out, order);
        ExpectNear(out, angles, 1e-4f);
    }
    Vector3 out{1, 1, 1};
    // Order 9 lies outside the known codes. The output starts as ones so that the zeros expected
    // below must have been written.
    mth::MTH_Matrix4ToEulerAngles(Matrix4::Identity(), out, 9);
    EXPECT_EQ(out, Vector3{});
}

// Code 4 is the scripts' order: about Z by c, about Y by -b, about X by a;
// a tiny angle counts as none, so a quarter turn about Z stays exact.
TEST(Matrix4, EulerOrderFourIsTheScriptsTurnOrder) {
    Matrix4 m;
    mth::MTH_Matrix4FromEulerAngles(m, Vector3{1e-8f, 0.0f, 1.5707963f}, 4);
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][0], -1.0f, 1e-6f);
    EXPECT_EQ(m.m[2][2], 1.0f);
    // An exact comparison: a real turn by 1e-8 would leave a value of about that size here, which
    // a float can hold.
    EXPECT_EQ(m.m[1][2], 0.0f) << "the 1e-8 turn about X is none";
    // Pitch near a quarter turn: the turn about Z is given as 0.
    mth::MTH_Matrix4FromEulerAngles(m, Vector3{0.2f, 1.5707f, 0.0f}, 4);
    Vector3 out;
    mth::MTH_Matrix4ToEulerAngles(m, out, 4);
    // Near a quarter turn of pitch the turns about X and Z act about almost the same axis, so a
    // matrix no longer tells them apart. Giving Z as 0 puts the whole turn into x, here 0.2.
    EXPECT_EQ(out.z, 0.0f);
    // The tolerance is wide because the sine is almost flat near a quarter turn, so small rounding
    // errors in the matrix grow in the angle.
    EXPECT_NEAR(out.y, 1.5707f, 1e-3f);
    EXPECT_NEAR(out.x, 0.2f, 1e-3f);
}

TEST(Transform, MatrixAndScaleClearing) {
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    t.rotation = Rot({0, 1, 0}, 0.4f);
    t.scaled = t.rotation;
    // The scaled matrix is the rotation with row 1 doubled, which stretches the local Y axis by 2.
    // The flag is set by hand next, since writing the matrix does not set it.
    for (int j = 0; j < 3; ++j) t.scaled.m[1][j] *= 2.0f;
    t.flags |= mth::Transform::SCALED;
    t.position = {1, 2, 3};
    Matrix4 m;
    mth::MTH_TransformGetMatrix(m, t);
    // The matrix and the direct call must agree. The turn about Y leaves (0, 1, 0) in place, the
    // scale makes it (0, 2, 0) and the position moves it to (1, 4, 3).
    ExpectNear(mth::MTH_MulPoint({0, 1, 0}, m), mth::MTH_TransformPoint(t, {0, 1, 0}));
    EXPECT_NEAR(mth::MTH_Norm(mth::MTH_TransformVector(t, {0, 1, 0})), 2.0f, 1e-5f);
    mth::MTH_TransformClearScale(t);
    EXPECT_FALSE(t.HasScale());
    // Clearing the scale also has to bring the scaled matrix back to the plain rotation, not just
    // drop the flag.
    EXPECT_EQ(t.scaled, t.rotation);
}

// Equal within the tolerance in each element of either matrix; the
// positions are not looked at.
TEST(Transform, EqualsComparesBothMatricesWithinTheTolerance) {
    mth::Transform a;
    mth::MTH_TransformSetIdentity(a);
    const struct Row {
        const char* what;
        // For matrix, 0 picks the scaled matrix and 1 the rotation.
        int matrix, row, column;
        float change;
        bool equal;
    } rows[] = {
        {"within, scaled", 0, 2, 1, 0.9e-6f, true},
        {"past, scaled", 0, 2, 1, 2e-6f, false},
        {"past, rotation", 1, 0, 0, -2e-6f, false},
        {"past, a translation row", 1, 3, 2, 2e-6f, false},
        {"not a number", 0, 1, 1, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        mth::Transform b = a;
        (r.matrix ? b.rotation : b.scaled).m[r.row][r.column] += r.change;
        // Comparisons with NaN are false, so that row comes out unequal only if equality requires
        // a comparison to hold; looking for a difference above the tolerance would let it through.
        EXPECT_EQ(mth::MTH_TransformEquals(a, b, 1e-6f), r.equal);
        // The swapped arguments show that neither the sign of the change nor the order matters.
        EXPECT_EQ(mth::MTH_TransformEquals(b, a, 1e-6f), r.equal);
    }
    mth::Transform moved = a;
    moved.position = {5, 0, 0};
    EXPECT_TRUE(mth::MTH_TransformEquals(a, moved, 1e-6f));
}

}  // namespace

#include "core/math/Curve.h"

namespace {

TEST(Curve, PointsInCurveUnitsAndSharedUses) {
    // A key takes five floats, position and value first, so ten floats make two keys.
    const float pts[10] = {0.0f, 0.5f, 0, 0, 0, 1.0f, 1.0f, 0, 0, 0};
    mth::Curve* c = mth::MTH_CurveCreate(10, 20, -1, 1, pts, 10);
    ASSERT_NE(c, nullptr);
    // Key positions and values run from 0 to 1 and are mapped onto the ranges: 10 + 0 * 10 = 10
    // and -1 + 0.5 * 2 = 0.
    EXPECT_EQ(mth::MTH_CurvePoint(c, 0), (mth::Vector3{10, 0, 0}));
    EXPECT_EQ(mth::MTH_CurvePoint(c, 1), (mth::Vector3{20, 1, 0}));
    EXPECT_EQ(mth::MTH_CurvePoint(c, 2), mth::Vector3{});
    EXPECT_EQ(mth::MTH_CurvePoint(c, -1), mth::Vector3{});
    // Five floats per key times this index would overflow an int, so the index has to be checked
    // before it is multiplied.
    EXPECT_EQ(mth::MTH_CurvePoint(c, 0x7FFFFFFF), mth::Vector3{});
    mth::MTH_CurveAddUse(c);
    mth::MTH_CurveRelease(c);
    // A new curve starts with one use; the added one and the release cancel out.
    EXPECT_EQ(c->uses, 1);
    mth::MTH_CurveRelease(c);  // freed: ASan reports a leak otherwise
    mth::MTH_CurveRelease(nullptr);
    // Freeing does not look at the uses: another owner counted them.
    mth::Curve* shared = mth::MTH_CurveCreate(0, 1, 0, 1, pts, 10);
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(shared));
    // Two uses are now counted, yet the single call to MTH_CurveFree below ends the curve, and its
    // word then names nothing.
    mth::MTH_CurveAddUse(shared);
    mth::MTH_CurveFree(shared);
    EXPECT_EQ(mth::MTH_CurveFromWord(word), nullptr);
    mth::MTH_CurveFree(nullptr);
}

// Two keys (0, 0.2) and (1, 0.8), the first of the given shape and
// parameters p and q.
mth::Curve* TwoKeys(uint32_t shape, float p = 0, float q = 0, float secondValue = 0.8f, float firstPosition = 0) {
    float shapeWord, linear;
    // The shape is an integer whose bits sit in a float slot. Converting by value would store
    // other bits, and memcpy copies them without breaking the aliasing rules.
    std::memcpy(&shapeWord, &shape, 4);
    const uint32_t one = 1;
    std::memcpy(&linear, &one, 4);
    // The position, value, p, q and shape word of the first key, then the same five for the
    // second, whose position is 1.
    const float keys[10] = {firstPosition, 0.2f, p, q, shapeWord, 1.0f, secondValue, 0, 0, linear};
    return mth::MTH_CurveCreate(0, 1, 0, 1, keys, 10);
}

TEST(Curve, SpansTakeTheShapeOfTheirFirstKey) {
    struct Case {
        const char* name;
        uint32_t shape;
        // For the quadratic row, 0.2 + 0.6 * 0.5 * 0.5 = 0.35. The flat Hermite row at 0.25 weighs
        // the ends 0.84375 and 0.15625: 0.16875 + 0.125 = 0.29375.
        float p, q, t, want;
        // These defaults serve most rows. A second value of 2 would give 0.2 + 1.8 * 0.9 = 1.82
        // and is cut to 1; a first position of 0.3 leaves t = 0.1 before the first key, where the
        // answer is 0 and not that key's value.
        float secondValue = 0.8f, firstPosition = 0.0f;
    } cases[] = {
        {"linear", mth::MTH_ShapeLinear, 0, 0, 0.5f, 0.5f},
        {"quadratic", mth::MTH_ShapeQuadratic, 0, 0, 0.5f, 0.35f},
        {"cosine wave", mth::MTH_ShapeCosine, 0, 0, 0.25f, 0.2f + 0.6f * (0.5f - 0.5f * std::sqrt(0.5f))},
        {"square wave, even step", mth::MTH_ShapeSquare, 1, 0, 0.5f, 0.2f},
        {"square wave, odd step", mth::MTH_ShapeSquare, 1, 0, 0.25f, 0.8f},
        {"cubic Hermite, flat tangents", mth::MTH_ShapeHermite, 0, 0, 0.25f, 0.29375f},
        {"cubic Hermite, steep start", mth::MTH_ShapeHermite, 4, 0, 0.25f,
         0.84375f * 0.2f + 0.140625f * 4 + 0.15625f * 0.8f},
        {"an unknown shape holds the value", 9, 0, 0, 0.5f, 0.2f},
        {"values are clamped to 1", mth::MTH_ShapeLinear, 0, 0, 0.9f, 1.0f, 2.0f},
        {"below the first key", mth::MTH_ShapeLinear, 0, 0, 0.1f, 0.0f, 0.8f, 0.3f},
        {"t is clamped to 1", mth::MTH_ShapeLinear, 0, 0, 3.0f, 0.8f},
    };
    for (const Case& c : cases) {
        mth::Curve* curve = TwoKeys(c.shape, c.p, c.q, c.secondValue, c.firstPosition);
        EXPECT_NEAR(mth::MTH_CurveInterpolateKeys(curve, c.t), c.want, 1e-5f) << c.name;
        mth::MTH_CurveRelease(curve);
    }
}

TEST(Curve, ScriptWordsNameOnlyLiveCurves) {
    mth::Curve* c = TwoKeys(mth::MTH_ShapeLinear);
    // On a 64-bit build the cast keeps the low half of the address, so a word cannot simply be
    // turned back into a pointer.
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(c));
    EXPECT_EQ(mth::MTH_CurveFromWord(word), c);
    // A word a few bytes past the start does not count as the curve: the match has to be exact.
    EXPECT_EQ(mth::MTH_CurveFromWord(word + 4), nullptr);
    EXPECT_EQ(mth::MTH_CurveFromWord(0), nullptr);
    mth::MTH_CurveRelease(c);
    // The release dropped the last use, so a script still holding the word gets null instead of
    // freed memory.
    EXPECT_EQ(mth::MTH_CurveFromWord(word), nullptr);
}

TEST(SinTable, SinCosReadsOneRoundedIndexAndItsQuarterTurn) {
    const float* table = mth::MTH_SinTable();
    struct Case {
        float angle;
        // The expected entry of a 1024-step table, one step being 2 pi / 1024, about 0.0061359.
        uint32_t index;
    } cases[] = {
        {0.0f, 0},
        {-0.001f, 0},             // rounds to 0, not to -1
        {6.2831853f, 0},          // a whole turn wraps
        {-6.2831853f, 0},
        {0.0061359233f, 1},       // one step
        {-0.0061359233f, 1023},   // negative indices wrap into 0..1023
        {3.1415927f, 512},
        {0.0030679616f, 1},       // half a step rounds away from zero
        {-0.0030679616f, 1023},
        {4.0f * 6.2831853f + 1.5707964f, 256},
    };
    for (const Case& c : cases) {
        // 9 is no sine or cosine, so a result that was not written cannot pass for one.
        float cosine = 9, sine = 9;
        mth::MTH_TableSinCos(c.angle, cosine, sine);
        // Exact equality is right here because the value is taken from the table as it stands,
        // without blending neighbours.
        EXPECT_EQ(sine, table[c.index]) << c.angle;
        // The cosine is the sine 256 entries further on, wrapped at the end: index 1023 reads
        // entry 1279 - 1024 = 255.
        EXPECT_EQ(cosine, table[(c.index + 256) % 1024]) << c.angle;
    }
    float cosine = 0, sine = 0;
    mth::MTH_TableSinCos(0.0f, cosine, sine);
    EXPECT_EQ(sine, 0.0f);
    EXPECT_EQ(cosine, 1.0f);
}

TEST(VectorOps, DivideScalarScalesInPlaceAndZeroDivisorsGiveZero) {
    struct Case {
        float divisor;
        Vector3 expected;
    } cases[] = {
        {2.0f, {1.5f, -2.0f, 0.25f}},
        {-0.5f, {-6.0f, 8.0f, -1.0f}},
        {0.0f, {0, 0, 0}},
        {-0.0f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Vector3 v{3.0f, -4.0f, 0.5f};
        // The result refers to the argument itself, which the address check below confirms, so
        // calls can be chained without a copy.
        Vector3& r = mth::MTH_Vec3DivideScalar(v, c.divisor);
        EXPECT_EQ(&r, &v);
        ExpectNear(v, c.expected);
        // A plain division by either zero would give infinities for these components.
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
}

}  // namespace

#include <limits>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "testing/CurveBuilder.h"

namespace {

using qeltest::StoredCurveLayout;

struct ReadOutcome {
    bool ok = false;
    // On success the caller holds one use and has to release it; null can come with ok true or
    // false.
    mth::Curve* curve = nullptr;
    uint32_t position = 0;
};

// The limit is the position in the stream where the record ends, and it may come before the end of
// the bytes.
ReadOutcome ReadStored(const qeltest::Bytes& bytes, bool swap, uint64_t limit) {
    MemoryStream s(bytes.data(), uint32_t(bytes.size()));
    StreamReader r(&s, swap);
    ReadOutcome o;
    o.ok = mth::MTH_CurveRead(r, limit, o.curve);
    // Read after failures as well, so tests can tell how far the reader got before it gave up.
    o.position = r.GetPosition();
    return o;
}

TEST(StoredCurve, ReadsRangesKeysLoopAndColoursInEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        StoredCurveLayout l = qeltest::LinearStoredCurve(2, 4, -10, 10, 0.25f, 0.75f);
        l.flags = 0x1 | 0x2 | 0x4;  // loop, colours, and a marker bit that is never kept
        l.colours = {0xFF0000FFu, 0xFF00FF00u};
        l.bigEndian = big;
        qeltest::Bytes bytes = qeltest::StoredCurveBytes(l);
        // One byte too many lets the position check catch a reader that takes more than the curve.
        bytes.push_back(0xEE);  // the next field of the record
        const ReadOutcome o = ReadStored(bytes, big, bytes.size());
        ASSERT_TRUE(o.ok);
        ASSERT_NE(o.curve, nullptr);
        EXPECT_EQ(o.position, bytes.size() - 1) << "the curve's bytes exactly";
        // This counts floats and not keys: two keys of five floats.
        EXPECT_EQ(o.curve->floatCount, 10);
        EXPECT_EQ(o.curve->flags, mth::MTH_CurveLoop | mth::MTH_CurveHasColours);
        // Key value 0.25 + 0.5 * 0.5 = 0.5 at the middle: output -10 + 0.5 * 20.
        EXPECT_NEAR(mth::MTH_CurveEvaluate(o.curve, 3.0f), 0.0f, 1e-5f);
        // At the input minimum the first key's value 0.25 applies: -10 + 0.25 * 20 = -5.
        EXPECT_NEAR(mth::MTH_CurveEvaluate(o.curve, 2.0f), -5.0f, 1e-5f);
        // The input range is 2 long, so 5 wraps to 3, the middle, instead of stopping at the value
        // for 4.
        EXPECT_NEAR(mth::MTH_CurveEvaluate(o.curve, 5.0f), 0.0f, 1e-5f) << "looping past the input maximum";
        ASSERT_EQ(o.curve->colourCount, 2);
        // Its bytes differ from one another in order, so a colour left unswapped in the big-endian
        // pass would show.
        EXPECT_EQ(o.curve->colours[1], 0xFF00FF00u);
        EXPECT_EQ(o.curve->uses, 1);
        mth::MTH_CurveRelease(o.curve);
    }
}

TEST(StoredCurve, EveryCutAndEveryLimitShortOfTheCurveFails) {
    StoredCurveLayout l = qeltest::LinearStoredCurve(0, 1, 0, 1);
    // With colours present, the cuts also fall inside the part behind the keys.
    l.flags = 0x2;
    l.colours = {1, 2};
    const qeltest::Bytes whole = qeltest::StoredCurveBytes(l);
    // n stays below the full size, at which reading would succeed; the loop covers the empty
    // stream and cuts in the middle of a word.
    for (size_t n = 0; n < whole.size(); ++n) {
        const qeltest::Bytes cut(whole.begin(), whole.begin() + long(n));
        const ReadOutcome o = ReadStored(cut, false, cut.size());
        EXPECT_FALSE(o.ok) << "cut at " << n;
        // A failed read must not hand out a partly built curve, as the caller would not release
        // it.
        EXPECT_EQ(o.curve, nullptr);
        // The stream holds the whole curve, the record's end comes first.
        const ReadOutcome limited = ReadStored(whole, false, n);
        EXPECT_FALSE(limited.ok) << "limit " << n;
        EXPECT_EQ(limited.curve, nullptr);
    }
}

TEST(StoredCurve, UnusableCurvesPassTheirBytesAndGiveNone) {
    struct Case {
        const char* what;
        StoredCurveLayout layout;
    };
    StoredCurveLayout partKey = qeltest::LinearStoredCurve(0, 1, 0, 1);
    partKey.rawWords = {0, 0, 0, 0, 1, 0, 0};  // seven words: no whole keys
    StoredCurveLayout nanRange = qeltest::LinearStoredCurve(0, 1, 0, 1);
    // The range holds input minimum, input maximum, output minimum and output maximum, in that
    // order.
    nanRange.range[1] = std::numeric_limits<float>::quiet_NaN();
    StoredCurveLayout infRange = qeltest::LinearStoredCurve(0, 1, 0, 1);
    infRange.range[3] = std::numeric_limits<float>::infinity();
    StoredCurveLayout noKeys;
    const Case cases[] = {
        {"seven key words", partKey},
        {"a NaN input maximum", nanRange},
        {"an infinite output maximum", infRange},
    };
    for (const Case& c : cases) {
        const qeltest::Bytes bytes = qeltest::StoredCurveBytes(c.layout);
        const ReadOutcome o = ReadStored(bytes, false, bytes.size());
        // True with a null curve means that the bytes were all there but make no usable curve. The
        // position then stands behind them, so the next field of a record can still be read.
        EXPECT_TRUE(o.ok) << c.what;
        EXPECT_EQ(o.curve, nullptr) << c.what;
        EXPECT_EQ(o.position, bytes.size()) << c.what;
    }
    // No keys at all is a curve that answers its output minimum.
    const qeltest::Bytes empty = qeltest::StoredCurveBytes(noKeys);
    const ReadOutcome o = ReadStored(empty, false, empty.size());
    ASSERT_TRUE(o.ok);
    ASSERT_NE(o.curve, nullptr);
    EXPECT_EQ(mth::MTH_CurveEvaluate(o.curve, 0.5f), 0.0f);
    mth::MTH_CurveRelease(o.curve);
}

TEST(StoredCurve, AHugeKeyCountIsRefusedBeforeAnythingIsMade) {
    qeltest::ResourceBuilder b;
    // Four range floats take 16 bytes and the count 4 more, which makes the position of 20 below.
    // The count asks for far more than the two words that follow it.
    b.F32(0).F32(1).F32(0).F32(1).U32(0x3FFFFFFFu).U32(0).U32(0);
    const qeltest::Bytes bytes = b.Payload();
    const ReadOutcome o = ReadStored(bytes, false, bytes.size());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.position, 20u) << "nothing read past the count";
    // MTH_CurveLoad answers null for both cut and unusable curves.
    MemoryStream s(bytes.data(), uint32_t(bytes.size()));
    StreamReader r(&s, false);
    EXPECT_EQ(mth::MTH_CurveLoad(r), nullptr);
}

// The share hook takes the counting of the curves it claims.
int32_t g_hookChanges = 0;
mth::Curve* g_claimed = nullptr;
bool ClaimOne(mth::Curve* c, int32_t change) {
    // False leaves the counting to the curve itself, while true tells the caller that the change
    // has been dealt with.
    if (c != g_claimed) return false;
    g_hookChanges += change;
    return true;
}

TEST(StoredCurve, TheShareHookCountsTheCurvesItClaims) {
    const float key[5] = {0, 1, 0, 0, 0};
    mth::Curve* claimed = mth::MTH_CurveCreate(0, 1, 0, 1, key, 5);
    mth::Curve* own = mth::MTH_CurveCreate(0, 1, 0, 1, key, 5);
    g_claimed = claimed;
    g_hookChanges = 0;
    mth::MTH_SetCurveShareHook(&ClaimOne);
    mth::MTH_CurveAddUse(claimed);
    mth::MTH_CurveRelease(claimed);
    mth::MTH_CurveRelease(claimed);
    // One added use and two releases: 1 - 1 - 1 = -1.
    EXPECT_EQ(g_hookChanges, -1);
    // Two releases would have used up the curve's own count of 1 and freed it; as the hook took
    // them, it can still be read here.
    EXPECT_EQ(claimed->uses, 1) << "the curve's own count stays untouched";
    mth::MTH_CurveAddUse(own);
    EXPECT_EQ(own->uses, 2) << "a curve the hook does not claim counts itself";
    // The hook is shared by the whole process, so it is removed before the test ends and later
    // curves count themselves again.
    mth::MTH_SetCurveShareHook(nullptr);
    // MTH_CurveFree ignores the counts, so one call is enough for either curve, even for the one
    // with two uses.
    mth::MTH_CurveFree(claimed);
    mth::MTH_CurveFree(own);
}

// The blend worked out by hand: the weight's bits 7..1 pick, term by term,
// the channel of `to` or of `from` shifted down by 1..7, each channel on
// its own.
TEST(ColourBlend, TermsFollowTheWeightBitsChannelByChannel) {
    struct Case {
        uint32_t from, to;
        float t;
        uint32_t want;
    } cases[] = {
        {0, 0xFFFFFFFFu, 0.5f, 0x7F7F7F7Fu},            // k 128: the first term alone
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0.5f, 0xF7F7F7F7u},  // 255 with itself gives 247
        {0, 0xFFFFFFFFu, 0.25f, 0x3F3F3F3Fu},           // k 64: the second term
        {0x00FF00FFu, 0xFF00FF00u, 0.75f, 0xBE39BE39u},  // k 192: 127 + 63 against 31 + 15 + 7 + 3 + 1
        {0, 0xFFFFFFFFu, 0.0201f, 0x03030303u},         // k 5: bit 0 counts for nothing
        {0x11223344u, 0x55667788u, 0.98f, 0x55667788u},
        {0x11223344u, 0x55667788u, 0.02f, 0x11223344u},
    };
    // The comparison is exact because the shifts drop low bits before adding. In the 0.75 row, 127
    // + 63 = 190 is 0xBE and 31 + 15 + 7 + 3 + 1 = 57 is 0x39.
    for (const Case& c : cases) EXPECT_EQ(mth::MTH_BlendColor(c.from, c.to, c.t), c.want) << c.t;
}

// One t for the colour channels and another for alpha gives each part as
// the single blend does, the ends included.
TEST(ColourBlend, ChannelBlendsAreTheSingleBlendChannelByChannel) {
    // The values lie below, at and just inside both ends, where the blend gives one colour
    // unchanged, and in between. NaN is there because it falls on neither side of a comparison.
    const float ts[] = {-1.0f, 0.0f, 0.02f, 0.0201f, 0.3f, 0.5f, 0.77f, 0.9799f, 0.98f, 1.0f, 2.0f, NAN};
    const uint32_t pairs[][2] = {{0, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x80FF8000u, 0x20808080u},
                                 {0x12345678u, 0xFEDCBA98u}};
    for (float rgbT : ts)
        for (float alphaT : ts) {
            // Both weights are fixed on construction and the object is then used for all pairs, so
            // a call must not change it.
            const mth::MTH_ChannelBlend blend(rgbT, alphaT);
            for (const auto& p : pairs) {
                // The low 24 bits come from the blend at rgbT and the top byte from the one at
                // alphaT; the masks do not overlap, so the two parts can be joined with an or.
                const uint32_t want = (mth::MTH_BlendColor(p[0], p[1], rgbT) & 0x00FFFFFFu) |
                                      (mth::MTH_BlendColor(p[0], p[1], alphaT) & 0xFF000000u);
                EXPECT_EQ(blend(p[0], p[1]), want) << rgbT << " " << alphaT << " " << p[0] << " " << p[1];
            }
        }
}

}  // namespace
