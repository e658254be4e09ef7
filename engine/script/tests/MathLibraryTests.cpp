// The mathematics, colour, TGA-pixel and script-flag functions of the core
// library run from assembled scripts: values on the stack and the variables
// they change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/CheckedHandle.h"
#include "core/Ptr32.h"
#include "core/Random.h"
#include "core/math/Color.h"
#include "core/math/Curve.h"
#include "kernel/EngineKernel.h"
#include "script/vm/Component.h"
#include "script/lib/MathLibs.h"
#include "script/lib/ScriptFlags.h"
#include "script/tests/LibraryCode.h"
#include "script/tests/ScriptTestKit.h"

namespace scrtest {
namespace {

// Several tests lean on this size. The bit-array tests derive their refusal limits from it, and
// the triangulation graphs use words up to 145, so a smaller value breaks them.
constexpr uint32_t kWords = 160;  // the variables: 640 bytes
constexpr float kPi = 3.14159265f;

// Copies the bit pattern of a float into a word, because the variables are kept as 32-bit words
// whatever their type: 1.0f becomes 0x3F800000, not 1.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

Code F(float v) { return Code().Float(v); }
Code I(int32_t v) { return Code().Int(v); }
Code V(float x, float y, float z) { return Code().Vec(x, y, z); }
// The variable at word `at`, `size` bytes: an in-place or array argument.
Code Ref(uint32_t at, uint32_t size) { return Code().GlobalVar(4 * at, size); }
// words[at .. at + size / 4) = the value of expression.
Code Set(uint32_t at, uint32_t size, const Code& expression) {
    // The order matters: the reference to the target goes on the stack first and the value of the
    // expression on top of it, which is what AffectX then stores. The size has to match the result
    // of the expression, so 4 for a scalar, 12 for a vector and 64 for a matrix.
    Code c = Ref(at, size);
    for (uint32_t w : expression.Build()) c.Raw(w);
    c.Op1(kw::AffectX, size);
    return c;
}
Code Set4(uint32_t at, const Code& e) { return Set(at, 4, e); }
// Returns its argument unchanged. It marks a call that is run for its effect and leaves no value
// to store.
Code Do(const Code& statement) { return statement; }

std::vector<uint32_t> Words(std::initializer_list<float> floats) {
    std::vector<uint32_t> w;
    for (float f : floats) w.push_back(Bits(f));
    return w;
}
// Written row by row, so the translation lies in words 12, 13 and 14.
std::vector<uint32_t> Identity() { return Words({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }

// One script to assemble and run. init may be shorter than the variables, or empty: RunAll fills
// the rest with zeros.
struct Program {
    const char* name;
    Code code;
    std::vector<uint32_t> init;  // initial variables from word 0
};

// Runs batches of small scripts and hands back a copy of their variables. Tests store a result in
// a known word, mostly word 0, and check the copies in the order in which the programs were given.
class MathScriptTest : public ScriptTest {
protected:
    // One program each, run for one frame; their variables afterwards.
    std::vector<std::vector<uint32_t>> RunAll(const std::vector<Program>& programs) {
        // Programs are numbered from 1 in list order and added before Open(). They run later in
        // the same order, so state outside the variables, such as the random seed or the script
        // flags, carries over from one to the next.
        for (size_t i = 0; i < programs.size(); ++i) {
            Layout vars = Ints(kWords);
            std::vector<uint32_t> init = programs[i].init;
            init.resize(kWords, 0);
            vars.init = init;
            AddProgram(uint32_t(i + 1), programs[i].code, Ints(8), vars);
        }
        Open();
        // Runs after Open() and before the first program, which is the place to set a seed or the
        // kernel's frame time.
        if (before_) before_();
        std::vector<std::vector<uint32_t>> out;
        for (size_t i = 0; i < programs.size(); ++i) {
            SCR_Component* c = Run(uint32_t(i + 1));
            EXPECT_TRUE(c != nullptr && !c->faulted) << programs[i].name;
            std::vector<uint32_t> v(kWords);
            // The words are copied out, so the results can be checked after later programs have
            // run.
            for (uint32_t k = 0; k < kWords; ++k) v[k] = WordVar(c, k);
            out.push_back(v);
        }
        return out;
    }
    static float Fl(const std::vector<uint32_t>& v, uint32_t at) { return FloatOf(v[at]); }
    static Vector3 Vec(const std::vector<uint32_t>& v, uint32_t at) {
        return {FloatOf(v[at]), FloatOf(v[at + 1]), FloatOf(v[at + 2])};
    }
    // A plain function pointer, so a lambda given here cannot capture anything.
    void (*before_)() = nullptr;
};

// The tolerance is absolute and applies to each component separately.
void ExpectNear(const Vector3& got, const Vector3& want, const char* name, float eps = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, eps) << name;
    EXPECT_NEAR(got.y, want.y, eps) << name;
    EXPECT_NEAR(got.z, want.z, eps) << name;
}

// ---- scalars ----

TEST_F(MathScriptTest, ScalarFunctionsOfFloats) {
    struct Case {
        const char* name;
        Code expression;
        float want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Some of these pin an order of steps. FloatLimit(5, 10, 0) has its minimum above its maximum:
    // testing the maximum first gives 0, the other order would give 10. FloatRound works on the
    // quotient, so 0.26 / 0.5 = 0.52 rounds to 1 and gives 0.5. FloatASin(2) clamps its input to 1
    // and yields pi / 2 where the bare function would yield a non-number.
    const std::vector<Case> cases = {
        {"FloatModulo(-7.5, 2) keeps the sign of x", Call(8240, {F(-7.5f), F(2)}), -1.5f},
        {"FloatRound(2.5, 1) rounds halves away from 0", Call(8220, {F(2.5f), F(1)}), 3.0f},
        {"FloatRound(-2.5, 1)", Call(8220, {F(-2.5f), F(1)}), -3.0f},
        {"FloatRound(0.26, 0.5)", Call(8220, {F(0.26f), F(0.5f)}), 0.5f},
        {"FloatTrunc(-2.5, 1) truncates towards 0", Call(8230, {F(-2.5f), F(1)}), -2.0f},
        {"FloatTrunc of a quotient beyond 32 bits saturates", Call(8230, {F(1e30f), F(1)}), 2147483647.0f},
        {"FloatLimit(5, 10, 0) tests the maximum first", Call(8219, {F(5), F(10), F(0)}), 0.0f},
        {"FloatLimit(-1, 0, 4)", Call(8219, {F(-1), F(0), F(4)}), 0.0f},
        {"FloatSign(-0.0) is 1", Call(8203, {F(-0.0f)}), 1.0f},
        {"FloatSign of a non-number is -1", Call(8203, {F(nan)}), -1.0f},
        {"FloatASin(2) is clamped first", Call(8221, {F(2)}), kPi / 2},
        {"FloatACos(-3)", Call(8222, {F(-3)}), kPi},
        {"FloatMid(1, 2, 3)", Call(8209, {F(1), F(2), F(3)}), 2.0f},
        {"FloatMid(3, 2, 1)", Call(8209, {F(3), F(2), F(1)}), 2.0f},
        {"FloatMid(2, 3, 1)", Call(8209, {F(2), F(3), F(1)}), 2.0f},
        {"FloatMid(3, 1, 2)", Call(8209, {F(3), F(1), F(2)}), 2.0f},
        {"FloatRatioGet(0, 10, 2.5)", Call(8178, {F(0), F(10), F(2.5f)}), 0.25f},
        {"FloatRatioGet with max below min is 0", Call(8178, {F(5), F(1), F(3)}), 0.0f},
        {"FloatBlend clamps t", Call(8205, {F(0), F(10), F(2)}), 10.0f},
        {"FloatMin(3, -1)", Call(8207, {F(3), F(-1)}), -1.0f},
        {"FloatMax(3, -1)", Call(8208, {F(3), F(-1)}), 3.0f},
        {"FloatATan2(1, -1)", Call(8241, {F(1), F(-1)}), 3 * kPi / 4},
        {"FloatPow(2, 10)", Call(8227, {F(2), F(10)}), 1024.0f},
        {"FloatAbs(-0.5)", Call(8202, {F(-0.5f)}), 0.5f},
        {"FloatSqrt(16)", Call(8204, {F(16)}), 4.0f},
        {"FloatSin(pi/2)", Call(8200, {F(kPi / 2)}), 1.0f},
        {"FloatLn(e)", Call(8225, {F(std::exp(1.0f))}), 1.0f},
    };
    std::vector<Program> programs;
    for (const Case& c : cases) programs.push_back({c.name, Set4(0, c.expression), {}});
    const auto out = RunAll(programs);
    // For the large results this tolerance amounts to equality: floats near 1024 lie further apart
    // than 1e-5. The saturated value 2147483647.0f is itself rounded to 2147483648 as a float.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_NEAR(Fl(out[i], 0), cases[i].want, 1e-5f) << cases[i].name;
}

TEST_F(MathScriptTest, ScalarFunctionsOfIntsAndTests) {
    struct Case {
        const char* name;
        Code expression;
        int32_t want;
    };
    // The modulo takes the sign of the dividend: -7 = -2 * 3 - 1. A shift count keeps its low five
    // bits, so 33 acts as 1 and 1 becomes 2. The right shift treats its value as unsigned, which
    // leaves the four top bits of -1, or 15, where a signed shift would leave -1. The epsilon test
    // includes its limit, 0.0001.
    const std::vector<Case> cases = {
        {"IntModulo(-7, 3)", Call(8255, {I(-7), I(3)}), -1},
        {"IntModulo by 0 is defined", Call(8255, {I(5), I(0)}), 0},
        {"IntSign(0) is 1", Call(8254, {I(0)}), 1},
        {"IntSign(-4)", Call(8254, {I(-4)}), -1},
        {"IntAbs(INT_MIN) wraps", Call(8251, {I(INT32_MIN)}), INT32_MIN},
        {"UIntShiftR(-1, 28) brings in zeros", Call(8257, {I(-1), I(28)}), 15},
        {"UIntShiftL(1, 33) masks the count", Call(8256, {I(1), I(33)}), 2},
        {"FloatNullEpsilon(0.0001)", Call(8235, {F(0.0001f)}), 1},
        {"FloatNullEpsilon(0.00011)", Call(8235, {F(0.00011f)}), 0},
        {"FloatNullToler makes the tolerance absolute", Call(8229, {F(-0.5f), F(-1)}), 1},
        {"FloatIsValid(inf)", Call(8236, {F(std::numeric_limits<float>::infinity())}), 0},
        {"FloatIsValid(1)", Call(8236, {F(1)}), 1},
    };
    std::vector<Program> programs;
    for (const Case& c : cases) programs.push_back({c.name, Set4(0, c.expression), {}});
    const auto out = RunAll(programs);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(int32_t(out[i][0]), cases[i].want) << cases[i].name;
}

TEST_F(MathScriptTest, TheSharedSeventeenBitSequence) {
    // The seed is global and other draws may have moved it, so it is put back to its start before
    // the script runs.
    before_ = [] { ENG_RandomSeed = ENG_RandomSeedStart; };
    const auto out = RunAll({{"IntRand twice, then backwards",
                              Cat({Set4(0, Call(8250, {I(0), I(10)})), Set4(1, Call(8250, {I(0), I(10)})),
                                   Set4(2, Call(8250, {I(10), I(0)})), Set4(3, Call(8250, {I(7), I(7)}))}),
                              {}}});
    // 42 * 3877 + 29573 = 192407, and keeping 17 bits takes off 131072, which leaves 61335. The
    // state is reduced modulo the width of the range, so the first draw from 0..10 is 61335 % 10 =
    // 5.
    const uint32_t first = (42u * 3877u + 29573u) & 0x1FFFFu;
    ASSERT_EQ(first, 61335u);
    const uint32_t second = (first * 3877u + 29573u) & 0x1FFFFu;
    const uint32_t third = (second * 3877u + 29573u) & 0x1FFFFu;
    EXPECT_EQ(int32_t(out[0][0]), 5);
    // The second state is 60760, so this draw is 0; the third is 59709, which makes the reversed
    // range below answer 10 + 9 = 19.
    EXPECT_EQ(int32_t(out[0][1]), int32_t(second % 10));
    // b below a: the width is |b - a| and the result never goes below a.
    EXPECT_EQ(int32_t(out[0][2]), int32_t(10 + third % 10));
    // An empty range answers a (and still takes its draw).
    EXPECT_EQ(int32_t(out[0][3]), 7);
    // Four steps in total: the call with the empty range 7..7 moved the seed as well.
    EXPECT_EQ(ENG_RandomSeed, ((third * 3877u + 29573u) & 0x1FFFFu));
}

TEST_F(MathScriptTest, TheRandomTableRepeatsEvery2048Draws) {
    before_ = [] { MTH_RandTableIndex = 5; };
    const auto out = RunAll({{"FloatRand(10, 20)", Set4(0, Call(8206, {F(10), F(20)})), {}}});
    // The draw uses the entry at the index as it stood before the call and moves the index on by
    // one afterwards.
    EXPECT_FLOAT_EQ(Fl(out[0], 0), 10 + 10 * MTH_RandTable[5]);
    EXPECT_EQ(MTH_RandTableIndex, 6u);
    // 2053 wraps to entry 5 of the table, so the native called directly must give the script's
    // result again.
    MTH_RandTableIndex = 5 + 2048;
    EXPECT_FLOAT_EQ(MTH_FloatRand(10, 20), Fl(out[0], 0));
    // An entry may be exactly 1, so a draw from this table can reach the upper bound. The seeded
    // generator below excludes it.
    for (float v : MTH_RandTable) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

TEST_F(MathScriptTest, TheSeededGeneratorRepeatsAfterReseeding) {
    // The script seeds with 77, makes 32 float draws into words 0 to 31, then seeds with 77 again
    // and draws into words 40 to 42. The statements must keep this order, because word 40 is
    // compared with word 0 as the first draw after a seed.
    Code draws;
    draws = Do(Call(8243, {I(77)}));
    for (uint32_t i = 0; i < 32; ++i) draws = Cat({draws, Set4(i, Call(8242, {F(0), F(1)}))});
    draws = Cat({draws, Do(Call(8243, {I(77)})), Set4(40, Call(8242, {F(0), F(1)})),
                 Set4(41, Call(8258, {I(100), I(110)})), Set4(42, Call(8242, {F(10), F(20)}))});
    const auto out = RunAll({{"seeded draws", draws, {}}});
    // Draws never have their top bit (see below), so the 2^-31 scale keeps
    // the float draw inside [a, b).
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_GE(Fl(out[0], i), 0.0f);
        EXPECT_LT(Fl(out[0], i), 1.0f);
    }
    // Compared as raw words, so the two floats must agree in every bit.
    EXPECT_EQ(out[0][40], out[0][0]) << "re-seeding restarts the sequence";
    // As with the float draws, the lower bound can occur and the upper one cannot.
    EXPECT_GE(int32_t(out[0][41]), 100);
    EXPECT_LT(int32_t(out[0][41]), 110);
    EXPECT_GE(Fl(out[0], 42), 10.0f);
    EXPECT_LT(Fl(out[0], 42), 20.0f);
}

TEST(SeededGenerator, IsTheTwisterWithArithmeticTemperingShifts) {
    // The state and the twist are the standard ones; the tempering's right
    // shifts copy the top bit, which the last step then always clears. So a
    // draw never has its top bit, and it equals the standard generator's
    // only when the top bit stayed clear all along.
    ASSERT_TRUE(ENG_CreateResourceServices());
    // This test has no script fixture, so it creates the resource services itself before asking
    // for the generator, and destroys them at its end.
    mth::RandomSeedInterface* r = mth::MTH_GetRandomSeed();
    ASSERT_NE(r, nullptr);
    r->Seed(5489);
    // The library's own generator with the same seed, stepped once for each draw so that the two
    // sequences stay aligned.
    std::mt19937 standard(5489);
    int same = 0;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t ours = r->Next(), theirs = uint32_t(standard());
        ASSERT_EQ(ours & 0x80000000u, 0u) << i;
        same += ours == theirs ? 1 : 0;
    }
    // The band is wide on purpose: the draws must match sometimes, which shows that state and
    // twist agree, but far from 2000 times, which shows that the tempering differs.
    EXPECT_GT(same, 300);
    EXPECT_LT(same, 1000);
    // StateSize() is a count of 32-bit words, and the buffer must have that length before
    // CopyStateOut fills it.
    std::vector<uint32_t> state(r->StateSize());
    r->Seed(1);
    r->CopyStateOut(state.data());
    EXPECT_EQ(state[0], 1u);
    // The usual seeding recurrence for word 1. With seed 1 the shifted term is 0, so the value is
    // 1812433253 + 1 = 1812433254.
    EXPECT_EQ(state[1], 1812433253u * (1u ^ (1u >> 30)) + 1u);
    EXPECT_EQ(r->IntRange(9, 9), 9u) << "an empty range divides by nothing";
    ENG_DestroyResourceServices();
}

// ---- vectors ----

TEST_F(MathScriptTest, VectorResults) {
    struct Case {
        const char* name;
        Code expression;  // a vector
        Vector3 want;
        std::vector<uint32_t> init = {};
    };
    // Rotate and the matrix from FromRotation turn opposite ways: a quarter turn about z takes x
    // to -y here, but to y in the matrix tests. BlendRotate at 0.5 gives a length halfway between
    // 1 and 2 and a direction at 45 degrees, so both components are 1.5 * 0.7071. The InCone axis
    // is passed as a variable at words 10 to 12, starting as (0, 0, 5), because the function
    // changes it. In the last case a vector at 90 degrees to the axis is turned to 45 and keeps
    // its length of 2.
    const std::vector<Case> cases = {
        {"CrossProduct", Call(8151, {V(1, 0, 0), V(0, 1, 0)}), {0, 0, 1}},
        {"Normalize of zero", Call(8153, {V(0, 0, 0)}), {0, 0, 0}},
        {"Normalize scales a tiny vector up", Call(8153, {V(0, 0, 1e-10f)}), {0, 0, 1}},
        {"Blend clamps t above", Call(8159, {V(1, 2, 3), V(5, 6, 7), F(2)}), {5, 6, 7}},
        {"Blend clamps t below", Call(8159, {V(1, 2, 3), V(5, 6, 7), F(-1)}), {1, 2, 3}},
        {"Rotate turns clockwise about the axis", Call(8166, {V(1, 0, 0), F(kPi / 2), V(0, 0, 2)}), {0, -1, 0}},
        {"Rotate leaves a near-null vector null", Call(8166, {V(1e-8f, 0, 0), F(1), V(0, 0, 1)}), {0, 0, 0}},
        {"BlendRotate turns and interpolates the length", Call(8160, {V(1, 0, 0), V(0, 2, 0), F(0.5f)}),
         {1.5f * std::sqrt(0.5f), 1.5f * std::sqrt(0.5f), 0}},
        {"BlendRotate of opposite vectors turns about a horizontal perpendicular",
         Call(8160, {V(1, 0, 0), V(-1, 0, 0), F(0.5f)}), {0, 0, -1}},
        {"ProjSegmentOnPlan", Call(8170, {V(1, 2, 3), V(0, 0, 5)}), {1, 2, 0}},
        {"ProjSegmentOnPlan with a zero normal", Call(8170, {V(1, 2, 3), V(0, 0, 0)}), {1, 2, 3}},
        {"ProjSegmentOnSegment", Call(8171, {V(1, 2, 3), V(0, 4, 0)}), {0, 2, 0}},
        {"ProjSegmentOnSegment with a zero direction", Call(8171, {V(1, 2, 3), V(0, 0, 0)}), {0, 0, 0}},
        {"InCone keeps a vector inside", Call(8168, {V(0, 0.1f, 1), Ref(10, 12), F(0.5f)}), {0, 0.1f, 1},
         Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5})},
        {"InCone turns one outside onto the surface", Call(8168, {V(0, 2, 0), Ref(10, 12), F(kPi / 4)}),
         {0, std::sqrt(2.0f), std::sqrt(2.0f)}, Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5})},
    };
    std::vector<Program> programs;
    for (const Case& c : cases) programs.push_back({c.name, Set(0, 12, c.expression), c.init});
    const auto out = RunAll(programs);
    // The check after this loop picks case 13 by position, the first InCone case. A case inserted
    // ahead of it shifts that index.
    for (size_t i = 0; i < cases.size(); ++i) ExpectNear(Vec(out[i], 0), cases[i].want, cases[i].name);
    // The cone's axis variable was normalised in place.
    ExpectNear(Vec(out[13], 10), {0, 0, 1}, "InCone's axis");
}

TEST_F(MathScriptTest, VectorMeasuresAndTests) {
    struct Case {
        const char* name;
        Code expression;  // a float or a bool
        // Holds the expected value of both kinds; for a test function it is 0 or 1 and is
        // converted to an integer before comparing.
        float want;
        bool isFloat;
    };
    // The sign of Angle comes from the reference: x cross y points along +z, against (0, 0, -1),
    // so the result is -pi / 2. NullToler looks at the components one by one, since (0.5, -0.5, 0)
    // passes at 0.5 although its length is about 0.707. A negative tolerance rejects even the zero
    // vector, unlike FloatNullToler, which takes its absolute value. Null is exact and refuses
    // 1e-30, which NullEpsilon accepts.
    const std::vector<Case> cases = {
        {"AbsAngle of opposite vectors", Call(8165, {V(1, 0, 0), V(-2, 0, 0)}), 3.1415927f, true},
        {"AbsAngle with a zero vector is pi/2", Call(8165, {V(1, 0, 0), V(0, 0, 0)}), kPi / 2, true},
        {"Angle is negative against the reference", Call(8164, {V(1, 0, 0), V(0, 1, 0), V(0, 0, -1)}), -kPi / 2, true},
        {"DotProduct", Call(8150, {V(1, 2, 3), V(4, 5, 6)}), 32, true},
        {"Norm", Call(8152, {V(3, 4, 0)}), 5, true},
        {"SqrNorm", Call(8163, {V(3, 4, 0)}), 25, true},
        {"Distance", Call(8169, {V(1, 1, 1), V(4, 5, 1)}), 5, true},
        {"SqrDistance", Call(8183, {V(1, 1, 1), V(4, 5, 1)}), 25, true},
        {"Null of -0", Call(8156, {V(-0.0f, 0, 0)}), 1, false},
        {"Null of 1e-30", Call(8156, {V(1e-30f, 0, 0)}), 0, false},
        {"NullEpsilon of 1e-30", Call(8172, {V(1e-30f, 0, 0)}), 1, false},
        {"NullToler with a negative tolerance", Call(8173, {V(0, 0, 0), F(-1)}), 0, false},
        {"NullToler", Call(8173, {V(0.5f, -0.5f, 0), F(0.5f)}), 1, false},
        {"IsValid of a non-number", Call(8174, {V(0, std::numeric_limits<float>::quiet_NaN(), 0)}), 0, false},
    };
    std::vector<Program> programs;
    for (const Case& c : cases) programs.push_back({c.name, Set4(0, c.expression), {}});
    const auto out = RunAll(programs);
    for (size_t i = 0; i < cases.size(); ++i) {
        // A test function leaves an integer in word 0. Read as a float, an integer 1 would be a
        // tiny number close to 0 and not 1.
        if (cases[i].isFloat)
            EXPECT_NEAR(Fl(out[i], 0), cases[i].want, 1e-5f) << cases[i].name;
        else
            EXPECT_EQ(int32_t(out[i][0]), int32_t(cases[i].want)) << cases[i].name;
    }
}

TEST_F(MathScriptTest, InPlaceVectorFunctionsChangeTheVariable) {
    struct Case {
        const char* name;
        Code statement;
        std::vector<uint32_t> init;
        Vector3 want;  // words 4..6 afterwards
    };
    // Pads with four zero words so that the vector starts at word 4, leaving word 0 free for a
    // function's own result.
    const auto at4 = [](float x, float y, float z) { return Words({0, 0, 0, 0, x, y, z}); };
    // SetHorzNormalize drops z and divides by the horizontal length, here 5, so (3, 4, 9) gives
    // (0.6, 0.8, 0); with no horizontal part the result is zero and nothing is divided by 0.
    // SetRound counts in steps: 1.25 / 0.5 = 2.5 rounds away from 0 to 3, which is 1.5, and 0.74 /
    // 0.5 = 1.48 rounds to 1, which is 0.5.
    const std::vector<Case> cases = {
        {"SetHorzNormalize", Call(8155, {Ref(4, 12)}), at4(3, 4, 9), {0.6f, 0.8f, 0}},
        {"SetHorzNormalize of a vertical vector", Call(8155, {Ref(4, 12)}), at4(0, 0, 5), {0, 0, 0}},
        {"SetNormalize", Call(8154, {Ref(4, 12)}), at4(0, 3, 4), {0, 0.6f, 0.8f}},
        {"SetNorm", Call(8157, {Ref(4, 12), F(10)}), at4(0, 3, 4), {0, 6, 8}},
        {"SetNorm of zero stays zero", Call(8157, {Ref(4, 12), F(10)}), at4(0, 0, 0), {0, 0, 0}},
        {"SetNull", Call(8158, {Ref(4, 12)}), at4(1, 2, 3), {0, 0, 0}},
        {"SetRound", Call(8167, {Ref(4, 12), F(0.5f)}), at4(1.25f, -1.25f, 0.74f), {1.5f, -1.5f, 0.5f}},
        {"HorzSet_SqrNormGet", Set4(0, Call(8175, {Ref(4, 12)})), at4(3, 4, 9), {3, 4, 0}},
        {"DtBlendSet reaches the target when frame time x rate >= 1", Call(8176, {Ref(4, 12), V(7, 8, 9), F(20)}),
         at4(1, 2, 3), {7, 8, 9}},
        {"DtBlendSet closes the fraction", Call(8176, {Ref(4, 12), V(11, 2, 3), F(5)}), at4(1, 2, 3), {6, 2, 3}},
    };
    // The DtBlendSet cases multiply this by their rate. Rate 5 closes half of the gap, taking x
    // from 1 to 6 on the way to 11; rate 20 gives 2, which counts as the whole way.
    before_ = [] { ENG_GetKernel()->frameTime = 0.1f; };
    std::vector<Program> programs;
    for (const Case& c : cases) programs.push_back({c.name, c.statement, c.init});
    const auto out = RunAll(programs);
    for (size_t i = 0; i < cases.size(); ++i) ExpectNear(Vec(out[i], 4), cases[i].want, cases[i].name);
    // Case 7 both flattens its variable and returns a value, 3 * 3 + 4 * 4 = 25, taken after z has
    // been cleared.
    EXPECT_FLOAT_EQ(Fl(out[7], 0), 25.0f);
}

// ---- matrices ----

TEST_F(MathScriptTest, MatrixProductsInversesAndRotations) {
    // Words 16..31 and 32..47 hold two matrices.
    std::vector<uint32_t> init(16, 0);
    // The first 16 words stay free for vector results, so this matrix lands at words 16 to 31. The
    // order of the inserts fixes the addresses that the Ref calls below use; matrix results go to
    // words 64 to 79.
    std::vector<uint32_t> translation = Identity();
    translation[12] = Bits(1);  // row 3 = (1, 0, 0, 1)
    init.insert(init.end(), translation.begin(), translation.end());
    std::vector<uint32_t> moved = Identity();
    moved[12] = Bits(5);
    moved[13] = Bits(6);
    moved[14] = Bits(7);
    init.insert(init.end(), moved.begin(), moved.end());
    // The 3x3 part is zero, so it has no inverse; just the translation (2, 0, 0) and the corner 1
    // are set.
    std::vector<uint32_t> singular(16, 0);
    singular[12] = Bits(2);
    singular[15] = Bits(1);
    init.insert(init.end(), singular.begin(), singular.end());  // words 48..63

    const Code rotZ = Call(8357, {V(0, 0, 1), F(kPi / 2)});
    // The Mul case tells the two orders apart. Moving the origin first gives (1, 0, 0), which the
    // quarter turn takes to (0, 1, 0); turning first would leave the origin in place and end at
    // (1, 0, 0). RotationSet changes words 32 to 47 of its own program, after which (1, 0, 0)
    // turns to (0, 1, 0) and moves by (5, 6, 7) to (5, 7, 7).
    const auto out = RunAll({
        {"Mul: the left matrix acts first",
         Set(0, 12, Call(8369, {Call(8351, {Ref(16, 64), rotZ}), V(0, 0, 0)})), init},
        {"RotationGet clears the position", Set(64, 64, Call(8355, {Ref(32, 64)})), init},
        {"Invert of a singular matrix has an identity 3x3 part", Set(64, 64, Call(8370, {Ref(48, 64)})), init},
        {"FromEulerAngles((0, 0, pi/2)) turns x to y",
         Set(0, 12, Call(8368, {Call(8358, {V(0, 0, kPi / 2)}), V(1, 0, 0)})), init},
        {"FromRotation about z turns x to y", Set(0, 12, Call(8368, {rotZ, V(1, 0, 0)})), init},
        {"EulerAnglesGet gives back the angles",
         Set(0, 12, Call(8359, {Call(8358, {V(0.3f, -0.4f, 1.1f)})})), init},
        {"TargetGeneral with parallel vectors", Set(64, 64, Call(8360, {V(0, 1, 0), V(0, 1, 0)})), init},
        {"InvertOrtho undoes a rigid move",
         Set(0, 12, Call(8369, {Call(8350, {Ref(32, 64)}), V(5, 6, 7)})), init},
        {"Invert undoes a move", Set(0, 12, Call(8369, {Call(8370, {Ref(32, 64)}), V(5, 6, 7)})), init},
        {"RotationSet keeps the translation",
         Cat({Do(Call(8356, {Ref(32, 64), rotZ})), Set(0, 12, Call(8369, {Ref(32, 64), V(1, 0, 0)}))}), init},
    });
    ExpectNear(Vec(out[0], 0), {0, 1, 0}, "Mul");
    // Reads one row of the matrix that a program stored at word 64; programs that store a vector
    // at word 0 leave nothing there.
    const auto row = [](const std::vector<uint32_t>& v, uint32_t r) {
        return std::vector<float>{FloatOf(v[64 + 4 * r]), FloatOf(v[65 + 4 * r]), FloatOf(v[66 + 4 * r]),
                                  FloatOf(v[67 + 4 * r])};
    };
    EXPECT_EQ(row(out[1], 3), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(row(out[1], 0), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(row(out[2], 0), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(row(out[2], 1), (std::vector<float>{0, 1, 0, 0}));
    EXPECT_EQ(row(out[2], 2), (std::vector<float>{0, 0, 1, 0}));
    // The identity takes the place of the missing inverse, and the translation is still negated,
    // from 2 to -2.
    EXPECT_EQ(row(out[2], 3), (std::vector<float>{-2, 0, 0, 1}));
    ExpectNear(Vec(out[3], 0), {0, 1, 0}, "FromEulerAngles");
    ExpectNear(Vec(out[4], 0), {0, 1, 0}, "FromRotation");
    ExpectNear(Vec(out[5], 0), {0.3f, -0.4f, 1.1f}, "EulerAnglesGet");
    for (uint32_t r = 0; r < 3; ++r) {
        // Parallel inputs leave the other two axes open, so the test asks for unit rows at right
        // angles and fixes just the sight row, which must keep the given direction.
        const auto a = row(out[6], r);
        EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1.0f, 1e-5f) << "TargetGeneral row " << r;
        for (uint32_t s = r + 1; s < 3; ++s) {
            const auto b = row(out[6], s);
            EXPECT_NEAR(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], 0.0f, 1e-5f) << "TargetGeneral rows " << r << s;
        }
    }
    ExpectNear(Vec(out[6], 64 + 4), {0, 1, 0}, "TargetGeneral's sight");
    ExpectNear(Vec(out[7], 0), {0, 0, 0}, "InvertOrtho");
    ExpectNear(Vec(out[8], 0), {0, 0, 0}, "Invert");
    ExpectNear(Vec(out[9], 0), {5, 7, 7}, "RotationSet");
}

TEST_F(MathScriptTest, TriangleTests) {
    struct Case {
        const char* name;
        Code expression;
        int32_t want;
    };
    // A right triangle in the plane z = 0 whose long edge is the line x + y = 4.
    const Code a = V(0, 0, 0), b = V(4, 0, 0), c = V(0, 4, 0);
    // The point test works along the normal, so (1, 1, 5) counts as inside despite its height,
    // while (3, 3, 0) fails because 3 + 3 is beyond 4. The box beyond the long edge has its
    // nearest corner at (3, 3), outside the triangle although inside the triangle's own bounding
    // box, so comparing bounds alone would wrongly accept it.
    const std::vector<Case> cases = {
        {"a point inside", Call(8180, {V(1, 1, 5), a, b, c, V(0, 0, 1)}), 1},
        {"a point outside", Call(8180, {V(3, 3, 0), a, b, c, V(0, 0, 1)}), 0},
        {"a zero normal", Call(8180, {V(1, 1, 0), a, b, c, V(0, 0, 0)}), 0},
        {"the triangle crosses the box", Call(8179, {a, b, c, V(1, 1, -1), V(2, 2, 1)}), 1},
        {"the box lies beyond the long edge", Call(8179, {a, b, c, V(3, 3, -1), V(4, 4, 1)}), 0},
        {"the box lies above the plane", Call(8179, {a, b, c, V(1, 1, 1), V(2, 2, 2)}), 0},
    };
    std::vector<Program> programs;
    for (const Case& k : cases) programs.push_back({k.name, Set4(0, k.expression), {}});
    const auto out = RunAll(programs);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(int32_t(out[i][0]), cases[i].want) << cases[i].name;
}

TEST_F(MathScriptTest, TriangulationOfPlanarGraphs) {
    // Points at words 10.. (10 points), segments at 40.. (10), holes at 60..
    // (2), triangles at 70.. and neighbours at 110.. (12 triangles).
    const auto graph = [](std::vector<float> xy, std::vector<int32_t> segments, std::vector<float> holes) {
        std::vector<uint32_t> w(kWords, 0);
        // A point takes three words, and its third word stays 0; the coordinates arrive as x, y
        // pairs.
        for (size_t i = 0; i < xy.size() / 2; ++i) {
            w[10 + 3 * i] = Bits(xy[2 * i]);
            w[11 + 3 * i] = Bits(xy[2 * i + 1]);
        }
        // Segments are pairs of point indices, counted from 0.
        for (size_t i = 0; i < segments.size(); ++i) w[40 + i] = uint32_t(segments[i]);
        for (size_t i = 0; i < holes.size() / 2; ++i) {
            w[60 + 3 * i] = Bits(holes[2 * i]);
            w[61 + 3 * i] = Bits(holes[2 * i + 1]);
        }
        return w;
    };
    const auto call = [](int32_t points, int32_t segments, int32_t holes, bool roomyOutput = true) {
        // The small output: local 6 of 8, room for two ints.
        Code triangles = roomyOutput ? Ref(70, 36 * 4) : Code().Op1(kw::LocalVar, 6);
        // The counts go in front of their arrays as separate arguments, so a test can claim more
        // points than the array holds. Both output arrays have room for 36 ints, three for each of
        // 12 triangles; the small one has two ints, less than a single triangle needs.
        return Set4(0, Call(8801, {I(points), Ref(10, 30 * 4), I(segments), Ref(40, 20 * 4), I(holes), Ref(60, 6 * 4),
                                   triangles, Ref(110, 36 * 4)}));
    };
    // In the hole case points 0 to 3 form the outer square and 4 to 7 the inner one. The segments
    // close both outlines, and the hole is marked by a point inside it, (1.5, 1.5).
    const auto out = RunAll({
        {"the unit square", call(4, 0, 0), graph({0, 0, 1, 0, 1, 1, 0, 1}, {}, {})},
        {"crossing segments", call(4, 2, 0), graph({0, 0, 1, 1, 1, 0, 0, 1}, {0, 1, 2, 3}, {})},
        {"a square with a square hole",
         call(8, 8, 1),
         graph({0, 0, 3, 0, 3, 3, 0, 3, 1, 1, 2, 1, 2, 2, 1, 2}, {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4},
               {1.5f, 1.5f})},
        {"more points than the variables hold", call(100000, 0, 0), graph({0, 0, 1, 0, 1, 1}, {}, {})},
        {"a segment to a point that is not there", call(3, 1, 0), graph({0, 0, 1, 0, 1, 1}, {0, 9}, {})},
        {"output arrays too small", call(4, 0, 0, false), graph({0, 0, 1, 0, 1, 1, 0, 1}, {}, {})},
    });
    // Must hold before the neighbours are read: two triangles fill six words from 110, three for
    // each triangle.
    ASSERT_EQ(int32_t(out[0][0]), 2);
    // The two triangles name each other across their shared edge.
    std::vector<int32_t> n(out[0].begin() + 110, out[0].begin() + 116);
    EXPECT_EQ(std::count(n.begin(), n.begin() + 3, 1), 1);
    EXPECT_EQ(std::count(n.begin() + 3, n.end(), 0), 1);
    // Of the six sides, two are the shared diagonal seen from both triangles. The other four lie
    // on the outline of the square and have -1 for a neighbour.
    EXPECT_EQ(std::count(n.begin(), n.end(), -1), 4);
    // -1 is the failure answer, here because the two diagonals cross at a place where the graph
    // has no point.
    EXPECT_EQ(int32_t(out[1][0]), -1);
    EXPECT_EQ(int32_t(out[2][0]), 8) << "the ring between the squares";
    EXPECT_EQ(int32_t(out[3][0]), -1);
    EXPECT_EQ(int32_t(out[4][0]), -1);
    EXPECT_EQ(int32_t(out[5][0]), -1);
    EXPECT_EQ(out[5][110], 0u) << "nothing written";
}

// ---- curves, averages, bit arrays ----

class CurveScriptTest : public MathScriptTest {
protected:
    void TearDown() override {
        // The test owns its curves, so they are released here, before the base fixture shuts down.
        for (mth::Curve* c : curves_) mth::MTH_CurveRelease(c);
        curves_.clear();
        MathScriptTest::TearDown();
    }
    // Two linear keys (0, 0) and (1, 1) over input 0..10, output 0..100.
    uint32_t LinearCurve(bool loop, std::vector<uint32_t> colours = {}) {
        // The fifth float of a key carries an integer's bits, so the pattern is copied. Assigning
        // 1.0f would store 0x3F800000 in place of 1.
        uint32_t shape = 1;
        float last;
        std::memcpy(&last, &shape, 4);
        const float keys[10] = {0, 0, 0, 0, last, 1, 1, 0, 0, last};
        mth::Curve* c = mth::MTH_CurveCreate(0, 10, 0, 100, keys, 10);
        if (loop) c->flags |= mth::MTH_CurveLoop;
        if (!colours.empty()) mth::MTH_CurveSetColours(c, colours.data(), int32_t(colours.size()));
        curves_.push_back(c);
        // The word is what a script holds for a curve. It fits an int variable, which is why the
        // tests push it with I().
        return PTR32_Encode(c, "test curve");
    }
    // In order of creation; the marker check relies on the plain curve being first.
    std::vector<mth::Curve*> curves_;
};

TEST_F(CurveScriptTest, CurvesEvaluatedByTheirWords) {
    // The data is opened first: curves made before would be lost to no one,
    // but the words must be known when the programs are built.
    const uint32_t plain = LinearCurve(false), looped = LinearCurve(true);
    const uint32_t coloured = LinearCurve(false, {0xFF000000u, 0xFFFFFFFFu});
    struct Case {
        const char* name;
        Code expression;
        float want;
        bool isFloat;
    };
    // The input is scaled into the range 0..10, so 2.5 is a quarter of the way and gives 25. Past
    // the end, 15 holds the last value, 100, or wraps to 5 on the looped curve and gives 50. A
    // null word and a word that names no curve both answer 0 without a fault.
    const std::vector<Case> cases = {
        {"FloatCurve inside", Call(8228, {I(int32_t(plain)), F(2.5f)}), 25, true},
        {"FloatCurve past the end", Call(8228, {I(int32_t(plain)), F(15)}), 100, true},
        {"FloatCurve past the end of a loop", Call(8228, {I(int32_t(looped)), F(15)}), 50, true},
        {"FloatCurve of no curve", Call(8228, {I(0), F(2.5f)}), 0, true},
        {"FloatCurve of a word that is no curve", Call(8228, {I(0x1234), F(2.5f)}), 0, true},
        {"MaxXGet", Call(8233, {I(int32_t(plain))}), 10, true},
        {"MaxYGet", Call(8234, {I(int32_t(plain))}), 100, true},
        {"MinXGet of no curve", Call(8231, {I(0)}), 0, true},
        {"ColorCurve of a curve without colours", Call(8239, {I(int32_t(plain)), F(5)}), 0, false},
    };
    std::vector<Program> programs;
    for (const Case& c : cases) programs.push_back({c.name, Set4(0, c.expression), {}});
    // These four follow the table because they return a colour, a vector or nothing, and are
    // checked by position from k onwards.
    programs.push_back({"ColorCurve halfway", Set4(0, Call(8239, {I(int32_t(coloured)), F(5)})), {}});
    programs.push_back({"PointGet at the key count", Set(0, 12, Call(8237, {I(int32_t(plain)), I(2)})), {}});
    programs.push_back({"PointGet of key 1", Set(0, 12, Call(8237, {I(int32_t(plain)), I(1)})), {}});
    programs.push_back({"MarkerSet", Do(Call(8238, {I(int32_t(plain)), F(0.75f)})), {}});
    const auto out = RunAll(programs);
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].isFloat)
            EXPECT_NEAR(Fl(out[i], 0), cases[i].want, 1e-4f) << cases[i].name;
        else
            EXPECT_EQ(int32_t(out[i][0]), int32_t(cases[i].want)) << cases[i].name;
    }
    const size_t k = cases.size();
    EXPECT_EQ(out[k][0], mth::MTH_BlendColor(0xFF000000u, 0xFFFFFFFFu, 0.5f));
    ExpectNear(Vec(out[k + 1], 0), {0, 0, 0}, "PointGet");
    // Key 1 is (1, 1) as fractions and comes back in curve units, at the upper ends of both
    // ranges.
    ExpectNear(Vec(out[k + 2], 0), {10, 100, 0}, "PointGet");
    // The script reached the very object made here through its word, so the change shows without
    // reading any variable.
    EXPECT_TRUE(curves_[0]->flags & mth::MTH_CurveMarkerSet);
    EXPECT_FLOAT_EQ(curves_[0]->marker, 0.75f);
}

TEST_F(MathScriptTest, RunningAverages) {
    // The scalar record is three words: average, last sample and last step. An update takes step,
    // sample and window after it. In the second program the record starts as zeros and the window
    // 1 is raised to the step 2, so the average is the mean of 0 and 10.
    const auto out = RunAll({
        {"a constant signal keeps its average",
         Cat({Do(Call(8181, {Ref(4, 12), F(4)})), Set4(0, Call(8182, {Ref(4, 12), F(1), F(4), F(10)}))}),
         {}},
        {"a window below the step counts as the step", Set4(0, Call(8182, {Ref(4, 12), F(2), F(10), F(1)})), {}},
        {"the angle average wraps upwards through 2 pi",
         Cat({Do(Call(8188, {Ref(4, 12), F(6.2f)})), Do(Call(8189, {Ref(4, 12), F(1), F(0.1f), F(1)})),
              Set4(0, Call(8190, {Ref(4, 12)}))}),
         {}},
        {"the vector average's value", Set(0, 12, Call(8187, {Ref(16, 64)})), Words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9})},
    });
    EXPECT_FLOAT_EQ(Fl(out[0], 0), 4.0f);
    EXPECT_FLOAT_EQ(Fl(out[1], 0), 5.0f);
    EXPECT_EQ(Vec(out[1], 4), Vector3(5, 10, 2)) << "average, last sample, last step";
    // The last sample was 6.2 and the new one 0.1: halfway between them
    // lies just past 0, and the average moves all the way there.
    EXPECT_GT(Fl(out[2], 0), 0.0f);
    // One turn above 0.1 is about 6.383, and its midpoint with 6.2 is about 6.2916, which is
    // 0.0084 once a full turn is taken off. A plain mean would be 3.15.
    EXPECT_LT(Fl(out[2], 0), 0.2f);
    ExpectNear(Vec(out[3], 0), {7, 8, 9}, "AvgVecValueGet");
}

TEST_F(MathScriptTest, BitArraysAndResetsStayInsideTheirArrays) {
    struct Case {
        const char* name;
        Code code;
        std::vector<uint32_t> init;
        std::vector<uint32_t> want;  // words 0..5 afterwards
    };
    // The arrays: a at words 2..3 (two ints); bits at 6.., wanted at 10..
    // An array reaches to the end of the variables it lies in: from word 2,
    // kRoomBits bits.
    const auto a = [] { return Ref(2, 8); };
    // 158 words of 32 bits make 5056, so 5055 is the last bit that can be reached from word 2 and
    // 5056 the first that is refused.
    constexpr int32_t kRoomBits = int32_t(kWords - 2) * 32;
    // Bit n lies in word n / 32 at position n % 32. Bits 30 to 33 are therefore the top two of
    // word 2 and the low two of word 3, or 0xC0000000 and 3, with both ends of the range included;
    // bit 40 is bit 8 of word 3, or 0x100. ArrayReset with 5 clears word 2 and the lowest byte of
    // word 3. A refused range changes nothing, while an oversized reset is cut to the variables.
    const std::vector<Case> cases = {
        {"SetRange across a word", Call(8304, {a(), I(30), I(33)}), {}, {0, 0, 0xC0000000u, 3, 0, 0}},
        {"ClearRange in one word", Call(8305, {a(), I(1), I(2)}), {0, 0, 0xF, 0xF}, {0, 0, 0x9, 0xF, 0, 0}},
        {"Set, then Change twice", Cat({Do(Call(8301, {a(), I(40)})), Do(Call(8300, {a(), I(3)})),
                                       Do(Call(8300, {a(), I(3)}))}), {}, {0, 0, 0, 0x100, 0, 0}},
        {"Clear", Call(8302, {a(), I(0)}), {0, 0, 3}, {0, 0, 2, 0, 0, 0}},
        {"Test", Set4(0, Call(8303, {a(), I(33)})), {0, 0, 0, 2}, {1, 0, 0, 2, 0, 0}},
        {"Set past the first element reaches the rest of the array", Call(8301, {Ref(2, 4), I(40)}), {},
         {0, 0, 0, 0x100, 0, 0}},
        {"Set beyond the variables is refused", Call(8301, {a(), I(kRoomBits)}), {}, {0, 0, 0, 0, 0, 0}},
        {"Set of a negative bit is refused", Call(8301, {a(), I(-1)}), {0, 7}, {0, 7, 0, 0, 0, 0}},
        {"SetRange running past the variables is refused", Call(8304, {a(), I(kRoomBits - 6), I(kRoomBits + 6)}), {},
         {0, 0, 0, 0, 0, 0}},
        {"Test beyond the variables answers 0", Set4(0, Call(8303, {a(), I(kRoomBits)})), {9, 0, 0, 0, 1},
         {0, 0, 0, 0, 1, 0}},
        {"IntReset clears the count", Call(8309, {Ref(2, 12), I(2)}), {1, 1, 1, 1, 1, 1}, {1, 1, 0, 0, 1, 1}},
        {"IntReset stops at the end of the variables", Call(8309, {a(), I(100000)}), {1, 1, 1, 1, 1, 1},
         {1, 1, 0, 0, 0, 0}},
        {"ArrayReset counts bytes", Call(8308, {a(), I(5)}), {1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu},
         {1, 1, 0, 0xFFFFFF00u, 0, 0}},
    };
    std::vector<Program> programs;
    for (const Case& c : cases) programs.push_back({c.name, c.code, c.init});
    // Vector reset: three vectors at words 2..10, two cleared.
    std::vector<uint32_t> ones(12, 1);
    // Two vectors are 24 bytes, words 2 to 7; word 8, where the third begins, must keep its 1.
    programs.push_back({"VectorReset clears 12 bytes a vector", Call(8311, {Ref(2, 36), I(2)}), ones});
    const std::vector<uint32_t> lists = {0, 0, 0x5, 0, 0, 0, 0, 1, 2, 7, 1, 0, 1, 0};  // a = bits 0 and 2
    // bits {0, 1, 2, 7} wanted {1, 0, 1, 0}: all match; skip 7 changes nothing.
    programs.push_back({"BitAnd: all match", Set4(0, Call(8306, {a(), Ref(6, 16), Ref(10, 16), I(4), I(-1)})), lists});
    // An AND that tests nothing answers 0 and not 1, whether its count is 0 or its one entry is
    // the bit to skip, as in the next program. The skip value -1 matches no entry.
    programs.push_back({"BitAnd with count 0", Set4(0, Call(8306, {a(), Ref(6, 16), Ref(10, 16), I(0), I(-1)})), lists});
    programs.push_back({"BitAnd all skipped", Set4(0, Call(8306, {a(), Ref(6, 4), Ref(10, 4), I(1), I(0)})), lists});
    // Starts at the second entry: bit 1, wanted 0.
    programs.push_back({"BitOr: one match", Set4(0, Call(8307, {a(), Ref(7, 4), Ref(11, 4), I(1), I(-1)})), lists});
    programs.push_back({"BitOr with count 0", Set4(0, Call(8307, {a(), Ref(6, 16), Ref(10, 16), I(0), I(-1)})), lists});
    // Reading on past the four entries, entry 4 takes its bit number from word 10, which is 1, and
    // its wanted value from word 14, which is 0. Bit 1 is clear, so it still matches.
    programs.push_back({"BitAnd with a count beyond the variables",
                        Set4(0, Call(8306, {a(), Ref(6, 8), Ref(10, 8), I(100000), I(-1)})), lists});
    const auto out = RunAll(programs);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(std::vector<uint32_t>(out[i].begin(), out[i].begin() + 6), cases[i].want) << cases[i].name;
    const size_t k = cases.size();
    EXPECT_EQ(std::vector<uint32_t>(out[k].begin(), out[k].begin() + 12),
              (std::vector<uint32_t>{1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(out[k + 1][0], 1u);
    EXPECT_EQ(out[k + 2][0], 0u);
    EXPECT_EQ(out[k + 3][0], 0u);
    EXPECT_EQ(out[k + 4][0], 1u) << "bit 1 is clear, as wanted";
    EXPECT_EQ(out[k + 5][0], 0u);
    // Cut to the variables: entry 5 (bit 0, which is set; wanted 0) is the
    // first mismatch.
    EXPECT_EQ(out[k + 6][0], 0u);
}

// ---- colours, TGA pixels, script flags ----

TEST_F(MathScriptTest, PackedColours) {
    struct Case {
        const char* name;
        Code expression;
        uint32_t want;
    };
    // Red is the lowest byte and alpha the highest, so (255, 0, 0, 255) packs to 0xFF0000FF, and a
    // channel of 256 keeps its low eight bits, which are 0. Blend is not an exact interpolation:
    // factors close to an end give that end outright, and halfway between two colours of alpha 255
    // the alpha is 247. At 0.25, 63.75 is cut to 63, or 0x3F.
    const std::vector<Case> cases = {
        {"SetRGBA", Call(7200, {I(255), I(0), I(0), I(255)}), 0xFF0000FFu},
        {"SetRGBA masks red", Call(7200, {I(256), I(0), I(0), I(0)}), 0},
        {"GetAlpha is unsigned", Call(7204, {I(int32_t(0xFF0000FFu))}), 255},
        {"GetRed", Call(7201, {I(0x11223344)}), 0x44},
        {"GetGreen", Call(7202, {I(0x11223344)}), 0x33},
        {"GetBlue", Call(7203, {I(0x11223344)}), 0x22},
        {"Blend at 0.99 gives to", Call(7205, {I(int32_t(0xFF000000u)), I(-1), F(0.99f)}), 0xFFFFFFFFu},
        {"Blend at 0.01 gives from", Call(7205, {I(int32_t(0xFF000000u)), I(-1), F(0.01f)}), 0xFF000000u},
        {"Blend at 0.5: 127 a channel, alpha 247", Call(7205, {I(int32_t(0xFF000000u)), I(-1), F(0.5f)}), 0xF77F7F7Fu},
        {"Blend at 3 acts as 1", Call(7205, {I(0), I(-1), F(3)}), 0xFFFFFFFFu},
        {"Blend at 0.25", Call(7205, {I(0), I(-1), F(0.25f)}), 0x3F3F3F3Fu},
        {"Black", Call(7207, {}), 0xFF000000u},
        {"White", Call(7206, {}), 0xFFFFFFFFu},
    };
    std::vector<Program> programs;
    for (const Case& c : cases) programs.push_back({c.name, Set4(0, c.expression), {}});
    const auto out = RunAll(programs);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(out[i][0], cases[i].want) << cases[i].name;
}

// A 4 x 2 uncompressed 32-bit TGA image, pixel (x, y) = 0x10 * y + x in
// every byte but alpha.
std::vector<uint8_t> TgaImage() {
    // An 18-byte header and eight pixels of four bytes make 50 bytes. Width, height and depth are
    // 16-bit or smaller fields whose low bytes at 12, 14 and 16 are enough here.
    std::vector<uint8_t> b(18 + 4 * 8, 0);
    b[2] = 2;  // uncompressed true colour
    b[12] = 4;
    b[14] = 2;
    b[16] = 32;
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // Rows follow one another without padding: pixel (1, 1) starts at 18 + 4 * 5 = 38, the
            // offset the test reads back.
            const size_t at = 18 + 4 * (x + 4 * y);
            b[at] = b[at + 1] = b[at + 2] = uint8_t(0x10 * y + x);
            b[at + 3] = 0xFF;
        }
    return b;
}

TEST_F(MathScriptTest, TgaPixelsThroughCheckedHandles) {
    std::vector<uint8_t> image = TgaImage();
    // The handle refers to this buffer and does not copy it, as the stored pixel later shows up in
    // image. The vector must not be resized or destroyed while the handle is live.
    const int32_t handle = int32_t(TGA_RegisterImage(image.data(), uint32_t(image.size())));
    ASSERT_NE(handle, 0);
    const Code h = I(handle);
    // Without the range checks, the refused writes would land on other data: (4, 0) at byte 34 is
    // the first pixel of row 1, (0, 2) at byte 50 is just past the buffer and (-1, 0) at byte 14
    // is the height in the header. Where a program expects 0, its word starts at 7, so the 0 must
    // have been written.
    const auto out = RunAll({
        {"width and height", Cat({Set4(0, Call(8500, {h})), Set4(1, Call(8501, {h}))}), {}},
        {"pixel (1, 1) is the word at byte 38", Set4(0, Call(8502, {h, I(1), I(1)})), {}},
        {"a stored pixel reads back", Cat({Do(Call(8503, {h, I(3), I(0), I(0x12345678)})),
                                           Set4(0, Call(8502, {h, I(3), I(0)}))}), {}},
        {"pixels outside the image are refused",
         Cat({Do(Call(8503, {h, I(4), I(0), I(-1)})), Do(Call(8503, {h, I(0), I(2), I(-1)})),
              Do(Call(8503, {h, I(-1), I(0), I(-1)})), Set4(0, Call(8502, {h, I(0), I(-5)}))}),
         {7}},
        {"no image", Cat({Set4(0, Call(8500, {I(0)})), Set4(1, Call(8502, {I(0), I(0), I(0)}))}), {7, 7}},
        {"an address is no handle", Set4(0, Call(8500, {I(int32_t(PTR32_Encode(image.data(), "image")))})), {7}},
    });
    EXPECT_EQ(out[0][0], 4u);
    EXPECT_EQ(out[0][1], 2u);
    uint32_t at38;
    // Copied out with memcpy, because byte 38 need not be aligned for a 32-bit read.
    std::memcpy(&at38, &image[38], 4);
    EXPECT_EQ(out[1][0], 0xFF111111u);
    EXPECT_EQ(at38, 0xFF111111u);
    EXPECT_EQ(out[2][0], 0x12345678u);
    uint32_t stored;
    std::memcpy(&stored, &image[18 + 12], 4);
    EXPECT_EQ(stored, 0x12345678u);
    EXPECT_EQ(out[3][0], 0u);
    EXPECT_EQ(TgaImage().size(), image.size());
    // Stops before pixel 3, which the third program overwrote with its own value.
    for (uint32_t x = 0; x < 3; ++x) {
        uint32_t p;
        std::memcpy(&p, &image[18 + 4 * x], 4);
        EXPECT_EQ(p, 0xFF000000u | 0x010101u * x) << "pixel " << x << " untouched";
    }
    EXPECT_EQ(out[4][0], 0u);
    EXPECT_EQ(out[4][1], 0u);
    EXPECT_EQ(out[5][0], 0u);
    // Released while image still exists. The two checks that follow show that the old number no
    // longer finds the pixels and that no handle remains.
    TGA_ReleaseImage(uint32_t(handle));
    EXPECT_EQ(TGA_WidthGet(uint32_t(handle)), 0) << "a released image's handle names nothing";
    EXPECT_EQ(HDL_LiveCount(), 0u);
}

TEST_F(MathScriptTest, ScriptFlags) {
    // The flags belong to the engine and not to a component, so they outlive a program. The first
    // two programs therefore put back the flags they change, and the third expects flag 0 to be
    // clear. IsNull answers 1 for 0 and for -1 alike.
    const auto out = RunAll({
        {"Swap twice", Cat({Do(Call(6102, {I(5)})), Set4(0, Call(6103, {I(5)})), Do(Call(6102, {I(5)})),
                            Set4(1, Call(6103, {I(5)}))}), {}},
        {"the first and last flags are independent",
         Cat({Do(Call(6100, {I(9999)})), Set4(0, Call(6103, {I(9999)})), Set4(1, Call(6103, {I(0)})),
              Do(Call(6101, {I(9999)})), Set4(2, Call(6103, {I(9999)}))}), {}},
        {"numbers outside 0..9999 are ignored",
         Cat({Do(Call(6100, {I(10000)})), Do(Call(6100, {I(-1)})), Do(Call(6100, {I(int32_t(0x80000000u))})),
              Set4(0, Call(6103, {I(10000)})), Set4(1, Call(6103, {I(-1)})), Set4(2, Call(6103, {I(10000 - 10000)}))}),
         {}},
        {"IsNull", Cat({Set4(0, Call(6104, {I(-1)})), Set4(1, Call(6104, {I(0)})), Set4(2, Call(6104, {I(1)}))}), {}},
    });
    EXPECT_EQ(out[0][0], 1u);
    EXPECT_EQ(out[0][1], 0u);
    EXPECT_EQ(out[1][0], 1u);
    EXPECT_EQ(out[1][1], 0u);
    EXPECT_EQ(out[1][2], 0u);
    EXPECT_EQ(out[2][0], 0u);
    EXPECT_EQ(out[2][1], 0u);
    EXPECT_EQ(out[2][2], 0u) << "flag 0 untouched by the refused ones";
    EXPECT_EQ(std::vector<uint32_t>(out[3].begin(), out[3].begin() + 3), (std::vector<uint32_t>{1, 1, 0}));
    // Called directly so that the message on stderr can be captured; the flag call has to fall
    // between the two capture calls.
    testing::internal::CaptureStderr();
    SF_Set(12345);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SF_Set: flag 12345 outside 0..9999 ignored"), std::string::npos) << log;
    EXPECT_EQ(SF_Test(12345), 0);
    // Sets a valid flag and confirms it first, so the 0 after the reset is known to come from the
    // reset.
    SF_Set(1);
    EXPECT_EQ(SF_Test(1), 1);
    ENG_ResetGame(0);
    EXPECT_EQ(SF_Test(1), 0) << "a reset clears every flag";
}

}  // namespace
}  // namespace scrtest
