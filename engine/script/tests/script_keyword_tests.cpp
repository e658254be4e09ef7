// Small assembled programs, one table per keyword family: each stores its
// result in a component variable that the test reads after one frame.

#include <climits>
#include <cmath>

#include "script/tests/ScriptTestKit.h"

namespace scrtest {
namespace {

// Runs assembled programs through the interpreter and checks what their keywords leave in the
// component's variables. The table-driven tests add the program, open the data, run one frame and
// compare the word at offset 0, in that order. Expression rows hold just the code that produces a
// value and Assign supplies the store, while switch and assignment rows are complete programs that
// push their own target. The tests on waiting, resuming and track ends run several frames instead,
// because they are about what a track keeps from one frame to the next.
struct ExprCase {
    const char* what;
    Code expression;
    uint32_t expected;  // the stored word
};

// GoogleTest finds this overload through the argument's namespace and prints the row's text;
// without it a failing row would show up as raw bytes.
void PrintTo(const ExprCase& c, std::ostream* os) { *os << c.what; }

// Gives the bit pattern of a float, so results are compared as words. That tells -0.0 (0x80000000)
// from 0.0 (0), which compare equal as floats.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The left operand is pushed first: Bin(2, 3, kw::IntMinus) is 2 - 3, stored as -1.
Code Bin(int32_t a, int32_t b, uint32_t op) { return Code().Int(a).Int(b).Op(op); }
// The right operand travels inside the instruction instead of on the stack, so just one value is
// pushed: Cst(10, kw::IntMinusCst, 4) gives 6.
Code Cst(int32_t a, uint32_t op, int32_t b) { return Code().Int(a).Op1(op, static_cast<uint32_t>(b)); }
Code FBin(float a, float b, uint32_t op) { return Code().Float(a).Float(b).Op(op); }

class Expressions : public ScriptTest, public ::testing::WithParamInterface<ExprCase> {};

TEST_P(Expressions, StoreTheirResult) {
    const ExprCase& c = GetParam();
    AddProgram(1, Assign(0, c.expression));
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    // This holds for every row, so division by zero and the NaN cases must give their value
    // without raising a fault.
    EXPECT_EQ(SCR_VMFault(), nullptr) << c.what;
    EXPECT_EQ(WordVar(s, 0), c.expected) << c.what;
}

// Several rows pin results that plain C++ leaves undefined, such as signed overflow, division by
// zero and INT_MIN / -1, so the interpreter has to handle them itself. The shift row shows that
// the low five bits of the count matter: 33 & 31 is 1, and 1 << 1 is 2.
INSTANTIATE_TEST_SUITE_P(
    Integers, Expressions,
    ::testing::Values(
        ExprCase{"2 + 3", Bin(2, 3, kw::IntPlus), 5}, ExprCase{"2 - 3", Bin(2, 3, kw::IntMinus), uint32_t(-1)},
        ExprCase{"6 * 7", Bin(6, 7, kw::IntMul), 42}, ExprCase{"-7 / 2 truncates", Bin(-7, 2, kw::IntDiv), uint32_t(-3)},
        ExprCase{"-7 % 2 keeps the dividend's sign", Bin(-7, 2, kw::ModuloOp), uint32_t(-1)},
        ExprCase{"-8 >> 1 is arithmetic", Bin(-8, 1, kw::SRight), uint32_t(-4)},
        ExprCase{"a shift count of 33 shifts by 1", Bin(1, 33, kw::SLeft), 2},
        ExprCase{"INT_MAX + 1 wraps", Bin(INT_MAX, 1, kw::IntPlus), 0x80000000u},
        ExprCase{"division by zero gives 0", Bin(7, 0, kw::IntDiv), 0},
        ExprCase{"remainder by zero gives 0", Bin(7, 0, kw::ModuloOp), 0},
        ExprCase{"INT_MIN / -1 gives INT_MIN", Bin(INT_MIN, -1, kw::IntDiv), 0x80000000u},
        ExprCase{"INT_MIN % -1 gives 0", Bin(INT_MIN, -1, kw::ModuloOp), 0},
        ExprCase{"or", Bin(0x0F, 0xF0, kw::OrOp), 0xFF}, ExprCase{"and", Bin(0x3C, 0x0F, kw::AndOp), 0x0C},
        ExprCase{"xor", Bin(0xFF, 0x0F, kw::XorOp), 0xF0},
        ExprCase{"invert", Code().Int(0).Op(kw::Invert), 0xFFFFFFFFu},
        ExprCase{"not 0", Code().Int(0).Op(kw::IntNot), 1}, ExprCase{"not 5", Code().Int(5).Op(kw::IntNot), 0},
        ExprCase{"neg INT_MIN wraps", Code().Int(INT_MIN).Op(kw::IntNeg), 0x80000000u},
        ExprCase{"3 == 3", Bin(3, 3, kw::IntEqual), 1}, ExprCase{"3 != 3", Bin(3, 3, kw::IntDifferent), 0},
        ExprCase{"-1 >= 0 is signed", Bin(-1, 0, kw::IntGreatEq), 0}, ExprCase{"2 > 1", Bin(2, 1, kw::IntGreat), 1},
        ExprCase{"2 <= 2", Bin(2, 2, kw::IntLessEq), 1}, ExprCase{"-1 < 0", Bin(-1, 0, kw::IntLess), 1},
        ExprCase{"10 - 4 (constant)", Cst(10, kw::IntMinusCst, 4), 6},
        ExprCase{"10 + 4 (constant)", Cst(10, kw::IntPlusCst, 4), 14},
        ExprCase{"10 * 4 (constant)", Cst(10, kw::IntMulCst, 4), 40},
        ExprCase{"10 % 0 (constant) gives 0", Cst(10, kw::ModuloCst, 0), 0},
        ExprCase{"jumptestend of 7", Code().Int(7).Op(kw::JumpTestEnd), 1}));

// Float comparisons yield the float 1.0 (0x3F800000), not the integer 1 that the integer
// comparisons give. Converting NaN or 1e10 to int is undefined in C++, so the cint rows fix the
// answers: 0 for NaN and INT_MAX for a value that is too large.
INSTANTIATE_TEST_SUITE_P(
    Floats, Expressions,
    ::testing::Values(
        ExprCase{"1.5 + 2", FBin(1.5f, 2.0f, kw::FloatPlus), Bits(3.5f)},
        ExprCase{"1.5 - 2", FBin(1.5f, 2.0f, kw::FloatMinus), Bits(-0.5f)},
        ExprCase{"1.5 * 2", FBin(1.5f, 2.0f, kw::FloatMul), Bits(3.0f)},
        ExprCase{"1 / 4", FBin(1.0f, 4.0f, kw::FloatDiv), Bits(0.25f)},
        ExprCase{"equal values give 1.0", FBin(2.0f, 2.0f, kw::FloatEqual), 0x3F800000u},
        ExprCase{"a NaN is equal to nothing", FBin(NAN, NAN, kw::FloatEqual), 0},
        ExprCase{"a NaN differs", FBin(NAN, 1.0f, kw::FloatDifferent), 0x3F800000u},
        ExprCase{"a NaN is not less", FBin(NAN, 1.0f, kw::FloatLess), 0},
        ExprCase{"neg 0.0 is -0.0", Code().Float(0.0f).Op(kw::FloatNeg), 0x80000000u},
        ExprCase{"cint truncates toward zero", Code().Float(-2.7f).Op(kw::CInt), uint32_t(-2)},
        ExprCase{"cint of NaN is 0", Code().Float(NAN).Op(kw::CInt), 0},
        ExprCase{"cint of 1e10 saturates", Code().Float(1e10f).Op(kw::CInt), uint32_t(INT_MAX)},
        ExprCase{"cfloat", Code().Int(-3).Op(kw::CFloat), Bits(-3.0f)}));

// A vector takes three words but the test reads one, so most rows compare inside the program with
// VecEqual, which yields an integer 1 or 0. The operand of Field is a byte offset: 8 skips x and
// y, four bytes each.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Expressions,
    ::testing::Values(
        ExprCase{"equal vectors", Code().Vec(1, 2, 3).Vec(1, 2, 3).Op(kw::VecEqual), 1},
        ExprCase{"vectors that differ in z", Code().Vec(1, 2, 3).Vec(1, 2, 4).Op(kw::VecEqual), 0},
        ExprCase{"(1,2,3) + (4,5,6) equals (5,7,9)",
                 Code().Vec(1, 2, 3).Vec(4, 5, 6).Op(kw::VecPlus).Vec(5, 7, 9).Op(kw::VecEqual), 1},
        ExprCase{"(1,2,3) * 2 equals (2,4,6)",
                 Code().Vec(1, 2, 3).Float(2).Op(kw::VecMul1).Vec(2, 4, 6).Op(kw::VecEqual), 1},
        ExprCase{"cvector builds from three floats",
                 Code().Float(1).Float(2).Float(3).Op(kw::CVector).Vec(1, 2, 3).Op(kw::VecEqual), 1},
        ExprCase{"field 8 of a vector is its z", Code().Vec(1, 2, 3).Op1(kw::Field, 8), Bits(3.0f)}));

// ---- jumps and the switch ----

INSTANTIATE_TEST_SUITE_P(
    Jumps, Expressions,
    ::testing::Values(
        ExprCase{"jump with operand 1 continues next",
                 Code().Op1(kw::Jump, 1).Int(4), 4},
        ExprCase{"jumpfalse keeps the tested value",
                 Code().Int(0).Jump(kw::JumpFalse, "x").Op(kw::IntNot).Label("x"), 0},
        ExprCase{"jumptrue keeps the tested value",
                 Code().Int(9).Jump(kw::JumpTrue, "x").Op(kw::IntNot).Label("x"), 9},
        ExprCase{"jumpfalsesp removes it",
                 Code().Int(1).Int(0).Jump(kw::JumpFalseSp, "x").Op(kw::IntNot).Label("x"), 1},
        ExprCase{"jumpand of 0 pushes 0 and jumps",
                 Code().Int(0).Jump(kw::JumpAnd, "x").Int(5).Label("x"), 0},
        ExprCase{"jumpor of 3 pushes 1 and jumps", Code().Int(3).Jump(kw::JumpOr, "x").Int(5).Label("x"), 1},
        ExprCase{"jumpor of 0 falls through", Code().Int(0).Jump(kw::JumpOr, "x").Int(5).Label("x"), 5},
        ExprCase{"jumpff pushes 0", Code().Jump(kw::JumpFF, "x").Int(5).Label("x"), 0}));

// Builds a switch whose arms push one value each and meet at "end", where Affect4 stores it
// through the target pushed at the very start. Without a match or a default, control continues
// behind the table and pushes -1. SwitchOn(2, {{1, "a"}, {2, "b"}}, ...) goes to "b" and stores
// 20.
Code SwitchOn(int32_t v, std::vector<std::pair<int32_t, std::string>> cases, std::string def) {
    Code c;
    c.GlobalVar(0, 4).Int(v).Switch(cases, def);
    c.Int(-1).Jump(kw::Jump, "end");
    c.Label("a").Int(10).Jump(kw::Jump, "end");
    c.Label("b").Int(20).Jump(kw::Jump, "end");
    // The last arm needs no jump because it runs straight into "end".
    c.Label("d").Int(30);
    c.Label("end").Op(kw::Affect4);
    return c;
}

struct SwitchCase {
    const char* what;
    Code code;
    int32_t expected;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.what; }
class Switches : public ScriptTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switches, TakeTheirEntry) {
    AddProgram(1, GetParam().code);
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(IntVar(s, 0), GetParam().expected) << GetParam().what;
}

// With two entries for the value 1 the result is 20, from "b", so a lookup that stopped at its
// first hit would fail. The count 0 row is assembled by hand: no entries follow the count word,
// and the next word is already code.
INSTANTIATE_TEST_SUITE_P(
    Table, Switches,
    ::testing::Values(SwitchCase{"a match", SwitchOn(2, {{1, "a"}, {2, "b"}}, ""), 20},
                      SwitchCase{"equal values: the later entry", SwitchOn(1, {{1, "a"}, {1, "b"}}, ""), 20},
                      SwitchCase{"no match, no default: after the table", SwitchOn(7, {{1, "a"}}, ""), -1},
                      SwitchCase{"no match: the default", SwitchOn(7, {{1, "a"}}, "d"), 30},
                      SwitchCase{"count 0 continues after the count word",
                                 Code().GlobalVar(0, 4).Int(3).Op1(kw::Switch, 0).Int(44).Op(kw::Affect4), 44}));

// ---- assignments ----

struct AffectCase {
    const char* what;
    // A whole statement or sequence, target included; it is not wrapped in Assign.
    Code code;
    uint32_t expected;
};
void PrintTo(const AffectCase& c, std::ostream* os) { *os << c.what; }
class Assignments : public ScriptTest, public ::testing::WithParamInterface<AffectCase> {};

TEST_P(Assignments, WriteThroughTheirTarget) {
    AddProgram(1, GetParam().code);
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(WordVar(s, 0), GetParam().expected) << GetParam().what;
}

// Affect44 carries the value in its operand, so just the target is pushed. The compound rows use
// it for a known start: Set0(5) followed by IntPlusAffect with 3 leaves 8.
Code Set0(int32_t v) { return Code().GlobalVar(0, 4).Op1(kw::Affect44, static_cast<uint32_t>(v)); }

// In the vecmulaffect row the target at offset 0 is pushed first and lies beneath the operands of
// VecMulAffect. The final 9 reaches it just because the instruction takes its own two operands
// off; a leftover would be taken for the target.
INSTANTIATE_TEST_SUITE_P(
    Forms, Assignments,
    ::testing::Values(
        AffectCase{"affect44", Set0(77), 77},
        AffectCase{"intplusaffect", Then(Set0(5), Code().GlobalVar(0, 4).Int(3).Op(kw::IntPlusAffect)), 8},
        AffectCase{"intplusaffect_cst", Then(Set0(5), Code().GlobalVar(0, 4).Op1(kw::IntPlusAffectCst, 10)), 15},
        AffectCase{"intincaffect", Then(Set0(5), Code().GlobalVar(0, 4).Op(kw::IntIncAffect)), 6},
        AffectCase{"intdivaffect by zero gives 0", Then(Set0(5), Code().GlobalVar(0, 4).Int(0).Op(kw::IntDivAffect)), 0},
        AffectCase{"affectX copies n bytes",
                   Code().GlobalVar(0, 8).GlobalVar(8, 8).Op1(kw::AffectX, 8), 0},
        AffectCase{"vecmulaffect only pops its operands",
                   Then(Code().GlobalVar(4, 12).Vec(1, 2, 3).Op(kw::VecAffect),
                        Code().GlobalVar(0, 4).GlobalVar(4, 12).Float(2).Op(kw::VecMulAffect).Int(9).Op(kw::Affect4)),
                   9}));

TEST_F(ScriptTest, VectorAssignmentWritesAllThreeComponents) {
    // The target starts at byte 4, so the components land in words 1 to 3. All three values are
    // exact in binary, which allows the equality checks.
    AddProgram(1, Code().GlobalVar(4, 12).Vec(1.5f, -2, 8).Op(kw::VecAffect));
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(FloatOf(WordVar(s, 1)), 1.5f);
    EXPECT_EQ(FloatOf(WordVar(s, 2)), -2.0f);
    EXPECT_EQ(FloatOf(WordVar(s, 3)), 8.0f);
}

// ---- waiting ----

TEST_F(ScriptTest, WaitResumesAfterItself) {
    // v0 += 1; wait 0; v1 += 1; then the track starts over.
    Code c;
    // Even a wait of 0 gives up the rest of the frame, so v1 is still 0 after the first update.
    c.GlobalVar(0, 4).Op(kw::IntIncAffect).Float(0).Op(kw::Wait).GlobalVar(4, 4).Op(kw::IntIncAffect);
    AddProgram(1, c);
    Open();
    // Load runs no frame, unlike Run, so the updates below can be stepped and checked one by one.
    SCR_Component* s = Load(1);
    SCR_UpdateInstance(s);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 0);
    // Execution continues behind the wait. A restart here would have made v0 2 already.
    SCR_UpdateInstance(s);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 1);
    // The second update reached the end of the code, so this one begins at the top and raises v0
    // again.
    SCR_UpdateInstance(s);
    EXPECT_EQ(IntVar(s, 0), 2);
}

TEST_F(ScriptTest, MetaStoresItsTargetAsTheResumePoint) {
    // v0 += 1 once, then every frame from "loop": v1 += 1.
    Code c;
    // Meta also ends the frame's run: three frames raise v1 three times, once per pass, while v0
    // stays at 1 because execution never goes back above "loop".
    c.GlobalVar(0, 4).Op(kw::IntIncAffect).Label("loop").GlobalVar(4, 4).Op(kw::IntIncAffect).Jump(kw::Meta, "loop");
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1, 3);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 3);
}

// The end of a track ends this frame's run; like a track that returns, it
// starts over from its code start in the next frame.
TEST_F(ScriptTest, ReturnTrackEndsTheRunAndTheTrackStartsOver) {
    AddProgram(1, Code().GlobalVar(0, 4).Op(kw::IntIncAffect).Op(kw::ReturnTrack).GlobalVar(4, 4).Op(kw::IntIncAffect));
    Open();
    SCR_Component* s = Run(1, 3);
    EXPECT_EQ(IntVar(s, 0), 3);
    EXPECT_EQ(IntVar(s, 1), 0);
    // A non-null current pointer shows that the track is still alive after returning and can run
    // again.
    EXPECT_NE(s->current[0], nullptr);
}

}  // namespace
}  // namespace scrtest
