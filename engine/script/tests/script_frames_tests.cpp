// Locals, block variables, name-bound variables, target prefixes,
// procedure calls with recursion, dynamic arrays and raw memory.

#include <algorithm>
#include <chrono>

#include "script/tests/ScriptTestKit.h"
#include "testing/ScriptSamples.h"

namespace scrtest {
namespace {

// Checks that the VM is back at the component's own frame and context.
void ExpectVmBackAt(const SCR_Component* s, uint32_t deepest) {
    const SCR_VMState* vm = SCR_VM;
    EXPECT_EQ(vm->frameIndex, 0u);
    EXPECT_EQ(vm->frames[0].instance, s);
    // The VM keeps the address of the MDF base as an integer, so s is converted to that base
    // before the comparison.
    EXPECT_EQ(vm->keptComponent, reinterpret_cast<uintptr_t>(static_cast<const MDF*>(s)));
    EXPECT_EQ(vm->currentComponent, vm->keptComponent);
    EXPECT_EQ(vm->currentObject, vm->keptObject);
    // Frame 0 belongs to the track and is left out. deepest is the highest frame the test may have
    // used; the second condition keeps a larger value inside the frame table.
    for (uint32_t i = 1; i <= deepest && i < SCR_FrameCount; ++i)
        EXPECT_EQ(vm->frames[i].markDepth, 0u) << "frame " << i << " keeps a procedure mark";
}

// Program 1 of the given code and an idle program 2, both with procedure
// block 1 in their model; component 2 is loaded first, then component 1.
class TwoComponents : public ScriptTest {
protected:
    // Returns component 1, whose code is under test, first and component 2 second. Both programs
    // get the same local layout and 16 component variables of 4 bytes each, a 64-byte area.
    std::pair<SCR_Component*, SCR_Component*> LoadBoth(const Code& main, uint32_t localInts) {
        AddProgram(1, main, Ints(localInts), Ints(16), {{BlockKey(1), kProcBlock}});
        AddProgram(2, Code().Op(kw::ReturnTrack), Ints(localInts), Ints(16), {{BlockKey(1), kProcBlock}});
        Open();
        // Component 2 has to exist before component 1 runs, because the code under test names it
        // by its key.
        SCR_Component* other = Load(2);
        return {Load(1), other};
    }
};

// Local 0 is grid, 3 rows of 4 ints, so 48 bytes; local 1 is n in the 4 bytes after it, which
// makes 52. The bounds cases further down lean on these sizes.
Layout LocalArray3x4() {
    Layout l;
    Var v;
    v.name = "grid";
    v.size = 48;
    v.dims[0] = 3;
    v.dims[1] = 4;
    l.vars.push_back(v);
    Var n;
    n.name = "n";
    n.offset = 48;
    l.vars.push_back(n);
    l.byteSize = 52;
    return l;
}

TEST_F(ScriptTest, LocalArrayOfTwoDimensionsAddressesRowMajor) {
    // grid[2][1] = 5; v0 = grid[2][1]; v1 = the element 9 through a flat view.
    Code c;
    // The indices go on the stack before LocalVarA2 turns them into a reference. Affect44 stores
    // its own operand through the reference, while Affect4 takes the value from the stack above
    // its target.
    c.Int(2).Int(1).Op1(kw::LocalVarA2, 0).Op1(kw::Affect44, 5);
    c.GlobalVar(0, 4).Int(2).Int(1).Op1(kw::LocalVarA2, 0).Op(kw::Affect4);
    // Row-major order puts grid[2][1] at element 2 * 4 + 1 = 9, which is byte 36. A column-major
    // layout would put it at 1 * 3 + 2 = 5, and v1 would not read 5.
    c.GlobalVar(4, 4).Op1(kw::LocalVar, 0).Op1(kw::Field, 36).Op(kw::Affect4);
    AddProgram(1, c, LocalArray3x4());
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 5);
    EXPECT_EQ(IntVar(s, 1), 5);
}

TEST_F(ScriptTest, LocalIncrementsBypassTheStack) {
    Code c;
    // n goes from 10 to 11 to 12 and back to 11. The increments name the local in their operand
    // and push no reference.
    c.Op1(kw::LocalVar, 1).Op1(kw::Affect44, 10).Op1(kw::LocalIncAffect, 1).Op1(kw::LocalIncAffect, 1)
        .Op1(kw::LocalDecAffect, 1);
    c.GlobalVar(0, 4).Op1(kw::LocalVar, 1).Op(kw::Affect4);
    AddProgram(1, c, LocalArray3x4());
    Open();
    EXPECT_EQ(IntVar(Run(1), 0), 11);
}

struct FaultCase {
    const char* what;
    Code code;
};
// googletest finds PrintTo by the argument's type and uses it for the parameter, so a failure
// shows the text of the case and not its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }
class Faults : public ScriptTest, public ::testing::WithParamInterface<FaultCase> {};

// A violation ends the instance with a log line; later frames run nothing.
TEST_P(Faults, EndTheInstance) {
    // The case's words sit between two increments: v0 counts entries before the fault, and v1
    // would count runs that got past it.
    Code c;
    c.GlobalVar(0, 4).Op(kw::IntIncAffect);
    for (uint32_t w : GetParam().code.Build()) c.Raw(w);
    c.GlobalVar(4, 4).Op(kw::IntIncAffect);
    AddProgram(1, c, LocalArray3x4());
    Open();
    // Three frames are run. If a faulted instance ran again in the second or third, v0 would be
    // above 1.
    SCR_Component* s = Run(1, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(SCR_VMFault(), nullptr) << GetParam().what;
    EXPECT_EQ(s->faulted, 1u);
    EXPECT_EQ(IntVar(s, 0), 1) << "the code before the fault ran once";
    EXPECT_EQ(IntVar(s, 1), 0) << "the code after it never";
}

// Wraps the body in a loop without an exit. With an empty body, what remains is a single jump to
// itself.
Code Forever(Code body) {
    Code c;
    c.Label("top");
    for (uint32_t w : body.Build()) c.Raw(w);
    c.Jump(kw::Jump, "top");
    return c;
}

// The cases sit right at their limits: grid has rows 0 to 2, so row 3 is the first one outside; an
// int is 4 bytes, so a field at 4 starts where it ends; and element 1 behind a 4-byte region would
// be bytes 4 to 7. The endless cases push without popping until the value stack or the marks run
// out.
INSTANTIATE_TEST_SUITE_P(
    Bounds, Faults,
    ::testing::Values(
        FaultCase{"array index past its dimension", Code().Int(3).Int(0).Op1(kw::LocalVarA2, 0).Op1(kw::Affect44, 1)},
        FaultCase{"negative array index", Code().Int(-1).Int(0).Op1(kw::LocalVarA2, 0).Op1(kw::Affect44, 1)},
        FaultCase{"component variable past the area", Code().GlobalVar(60, 8).Op1(kw::Affect44, 1)},
        FaultCase{"a pop from the empty stack", Code().Op(kw::IntPlus)},
        FaultCase{"a vector read through an int", Code().Int(1).Int(2).Op(kw::VecPlus)},
        FaultCase{"value stack overflow", Forever(Code().Int(1))},
        FaultCase{"procedure marks past 64", Forever(Code().Op(kw::InProcStack))},
        FaultCase{"field offset past its value", Code().Int(1).Op1(kw::Field, 4)},
        FaultCase{"raw pointer read past its region",
                  Code().GlobalVar(0, 4).Op(kw::MakeAddress).Int(1).Op(kw::PIntGet)},
        FaultCase{"raw pointer from a plain integer", Code().Int(0x1000).Int(0).Op(kw::PIntGet)},
        FaultCase{"dynamic array with forged storage",
                  Code().GlobalVar(16, 20).Op1(kw::Field, 12).Op1(kw::Affect44, 0x1000)
                      .GlobalVar(16, 20).Int(0).Op1(kw::DynGetAt, 4)},
        FaultCase{"dynamic array index past its count", Code().GlobalVar(16, 20).Int(0).Op1(kw::DynGetAt, 4)}));

// ---- the step budget ----

// Each frame's run may take SCR_StepBudget backward branches and calls; a
// run past it ends the instance instead of hanging the frame.
class StepBudget : public ScriptTest {
protected:
    void SetUp() override {
        // The budget is a global of the VM, so its old value is saved here and put back in
        // TearDown; otherwise the small limit would leak into later tests of the same process.
        ScriptTest::SetUp();
        saved_ = SCR_StepBudget;
        SCR_StepBudget = 1000;
    }
    void TearDown() override {
        SCR_StepBudget = saved_;
        ScriptTest::TearDown();
    }
    void ExpectRunaway(const SCR_Component* s) {
        // An ASSERT returns from this helper only, not from the calling test. It also keeps a null
        // fault text from reaching std::string below.
        ASSERT_NE(s, nullptr);
        ASSERT_NE(SCR_VMFault(), nullptr);
        EXPECT_NE(std::string(SCR_VMFault()).find("step budget"), std::string::npos) << SCR_VMFault();
        EXPECT_EQ(s->faulted, 1u);
    }

private:
    int64_t saved_ = 0;
};

struct LoopCase {
    const char* what;
    Code code;
    // True when the case is expected to spend more than the 1000 steps of the fixture.
    bool ends;
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.what; }
class StepBudgetLoops : public StepBudget, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(StepBudgetLoops, EndOnlyARunPastIt) {
    AddProgram(1, GetParam().code);
    Open();
    // Three frames of 900 rounds take 2700 backward jumps together but fewer than 1000 each, so
    // the case that does not end passes only if every frame starts with a full budget.
    SCR_Component* s = Run(1, 3);
    if (GetParam().ends) {
        ExpectRunaway(s);
    } else {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(SCR_VMFault(), nullptr) << SCR_VMFault();
        EXPECT_EQ(s->faulted, 0u);
        // The factor 3 comes from the loop, which adds three times its counter, and not from the
        // three frames: SumLoop(100) leaves 3 * 4950 after a single frame in a later test. Here it
        // is 3 * 404550.
        EXPECT_EQ(IntVar(s, 0), 3 * (900 * 899 / 2)) << "the budget is renewed for every frame";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, StepBudgetLoops,
    ::testing::Values(LoopCase{"a jump to itself", Forever(Code()), true},
                      LoopCase{"a switch default back to itself", Code().Label("top").Int(7).Switch({{1, "top"}}, "top"), true},
                      LoopCase{"a loop of 1100 rounds", qeltest::script::SumLoop(1100), true},
                      // Fused with the increment before it, the jump still counts from its own word.
                      LoopCase{"a local increment, then a jump to itself",
                               Code().Op1(kw::LocalIncAffect, 0).Label("self").Jump(kw::Jump, "self"), true},
                      LoopCase{"a variable increment, then a jump to itself",
                               Code().GlobalVar(4, 4).Op(kw::IntIncAffect).Label("self").Jump(kw::Jump, "self"), true},
                      LoopCase{"a loop of 900 rounds in each of three frames", qeltest::script::SumLoop(900), false}));

// Without a step budget a run is bounded by time: the default bound ends a
// loop that never ends within the frame, and the bound is the tests' to
// lower.
struct TimeCase {
    const char* what;
    int64_t limitUs;  // 0: the default
    Code code;
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.what; }
class TimeBudget : public ScriptTest, public ::testing::WithParamInterface<TimeCase> {
protected:
    void TearDown() override {
        SCR_RunTimeLimitUs = savedLimit_;
        ScriptTest::TearDown();
    }
    // Initialised when the fixture is constructed, before the test body can lower the limit, so
    // TearDown puts back the value that was in force before.
    int64_t savedLimit_ = SCR_RunTimeLimitUs;
};

TEST_P(TimeBudget, EndsARunawayRunWithItsLogLine) {
    const TimeCase& c = GetParam();
    // 0 keeps the limit that is already set, so those cases check the default bound itself.
    if (c.limitUs) SCR_RunTimeLimitUs = c.limitUs;
    ProcBlockFile b;
    ProcFile p;
    p.name = "nothing";
    // A single end word: the procedure does nothing, so the loop of calls spends its time on the
    // calls alone.
    p.code = {0};
    b.procs = {p};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    AddProgram(1, c.code, Ints(8), Ints(16), {{BlockKey(1), kProcBlock}});
    Open();
    // Loaded without running, so that the capture of stderr and the clock enclose exactly one
    // update.
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    SCR_UpdateInstance(s);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string log = testing::internal::GetCapturedStderr();
    // The endless cases never finish by themselves, so coming back within a second already shows
    // that the bound stopped them. The limit is generous to allow for slow machines.
    EXPECT_LT(took, std::chrono::seconds(1));
    ASSERT_NE(SCR_VMFault(), nullptr);
    EXPECT_NE(std::string(SCR_VMFault()).find("time budget"), std::string::npos) << SCR_VMFault();
    EXPECT_NE(log.find("time budget (a loop that never ends?): instance $k0C000001 ended (code $k08000001"),
              std::string::npos)
        << log;
    EXPECT_EQ(s->faulted, 1u);
}

// The last loop would end by itself after 100000 rounds, so a fault there shows that the lowered
// limit of 1 us was applied.
INSTANTIATE_TEST_SUITE_P(
    Loops, TimeBudget,
    ::testing::Values(
        TimeCase{"a jump to itself", 0, Forever(Code())},
        TimeCase{"a loop of calls", 0, Forever(Code().Op(kw::InProcStack).Named(kw::Call, "nothing"))},
        TimeCase{"a loop of 100000 rounds against a bound of 1 us", 1, qeltest::script::SumLoop(100000)}));

// Recursion that fans out stays inside the frame bound but not the budget.
TEST_F(StepBudget, CallsSpendItToo) {
    ProcBlockFile b;
    b.procs.push_back(qeltest::script::FibonacciProcedure(kw::Call));
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    Code c;
    // v0 is pushed first as the target; InProcStack opens the call, 20 is its argument, and
    // Affect4 would store the result. A doubly recursive fib(20) makes thousands of calls, far
    // over the 1000 steps, but is only about twenty frames deep.
    c.GlobalVar(0, 4).Op(kw::InProcStack).Int(20).Named(kw::Call, "fib").Op(kw::Affect4).Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(16), {{BlockKey(1), kProcBlock}});
    Open();
    ExpectRunaway(Run(1));
}

TEST_F(ScriptTest, RawPointersReachTheMemoryOfTheirValue) {
    // p = &v2 (an array of v2..v5 seen through its 16 bytes); p[1] = 7;
    // v0 = p[1]; v1 = int16 at p[2] (the low half of v3).
    Code c;
    // The pointer starts at byte 8 and its region is 16 bytes, so int index 1 is byte 12, which is
    // v3.
    c.GlobalVar(8, 16).Op(kw::MakeAddress).Int(1).Int(7).Op(kw::PIntSet);
    c.GlobalVar(0, 4).GlobalVar(8, 16).Op(kw::MakeAddress).Int(1).Op(kw::PIntGet).Op(kw::Affect4);
    c.GlobalVar(16, 4).Op1(kw::Affect44, 0xFFFF);
    // The index counts units of the access size: 4 units of 16 bits are 8 bytes, so this reads at
    // byte 16, the low half of v4, which was set to 0xFFFF just before.
    c.GlobalVar(4, 4).GlobalVar(8, 16).Op(kw::MakeAddress).Int(4).Op(kw::PInt16Get).Op(kw::Affect4);
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 3), 7);
    EXPECT_EQ(IntVar(s, 0), 7);
    EXPECT_EQ(IntVar(s, 1), -1) << "0xFFFF read as a signed 16-bit value";
}

// ---- dynamic arrays: the model's variable v4 (offset 16) is the array ----

Layout VarsWithArray() {
    // The array's record takes 20 bytes from offset 16, the space of v4 to v8. The four entries it
    // covers keep their places but get other names, and v9 at offset 36 is the first variable
    // behind the array.
    Layout l = Ints(16);
    l.vars[4].type = vt::DynArray;
    l.vars[4].size = 20;
    for (size_t i = 5; i < 9; ++i) l.vars[i].name = "unused" + std::to_string(i);
    return l;
}

// Appends one int: the array reference, the value, then the add with the element size 4 as its
// operand. The snippets below are chained with Then.
Code Push(int32_t v) { return Code().GlobalVar(16, 20).Int(v).Op1(kw::DynAdd, 4); }
Code Arr() { return Code().GlobalVar(16, 20); }

const SCR_DynArray* ArrayOf(const SCR_Component* s) {
    // 16 is the offset of v4, where VarsWithArray places the array's record.
    return reinterpret_cast<const SCR_DynArray*>(s->currentArea + 16);
}
int32_t ElementOf(const SCR_Component* s, uint32_t i) {
    int32_t v;
    // storage is a pointer in 32-bit encoded form and has to be decoded before use. There is no
    // bounds check here, so the tests compare the count before they read elements.
    std::memcpy(&v, PTR32_Decode<const uint8_t>(ArrayOf(s)->storage) + 4 * i, 4);
    return v;
}

TEST_F(ScriptTest, DynamicArraySetAtPastTheEndFillsAndGrows) {
    // Index 5 of an empty array: the elements 0 to 5 all receive 9 and the count becomes 6.
    AddProgram(1, Arr().Int(5).Int(9).Op1(kw::DynSetAt, 4).Op(kw::ReturnTrack), VarsWithArray(), VarsWithArray());
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(ArrayOf(s)->count, 6u);
    // The capacity is in bytes: room for the 6 elements needed and 100 more, so 106 * 4 = 424.
    EXPECT_EQ(ArrayOf(s)->capacity, 106u * 4);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ElementOf(s, i), 9);
}

TEST_F(ScriptTest, DynamicArrayRemoveAtMovesTheLastElement) {
    Code c = Then(Then(Push(1), Push(2)), Push(3));
    // From 1, 2, 3 the first element goes and the last takes its place, which leaves 3, 2. A
    // removal that kept the order would leave 2 at index 0, so reading 3 there tells the two
    // apart.
    c = Then(c, Arr().Int(0).Op1(kw::DynRemoveAt, 4));
    c = Then(c, Code().GlobalVar(0, 4).GlobalVar(16, 20).Op(kw::DynGetNum).Op(kw::Affect4));
    c = Then(c, Code().GlobalVar(4, 4).GlobalVar(16, 20).Int(0).Op1(kw::DynGetAt, 4).Op(kw::Affect4).Op(kw::ReturnTrack));
    AddProgram(1, c, Ints(8), VarsWithArray());
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 2);
    EXPECT_EQ(IntVar(s, 1), 3);
}

TEST_F(ScriptTest, DynamicArrayClearKeepsTheStorageForTheNextAdd) {
    // The count starts again after the clear, so 7 lands at index 0. The capacity expected below,
    // 400 bytes, is room for 100 ints.
    Code c = Then(Then(Push(1), Push(2)), Arr().Op(kw::DynClear));
    c = Then(Then(c, Push(7)), Code().Op(kw::ReturnTrack));
    AddProgram(1, c, Ints(8), VarsWithArray());
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(ArrayOf(s)->count, 1u);
    EXPECT_EQ(ArrayOf(s)->capacity, 400u);
    EXPECT_EQ(ElementOf(s, 0), 7);
}

TEST_F(ScriptTest, DynamicArrayInsertAtShiftsTheTail) {
    struct Case {
        const char* what;
        int32_t index;
        Code value;
        int32_t want[3];
    } cases[] = {
        {"a literal", 1, Code().Int(2), {1, 2, 3}},
        // The value is read in the storage that the shift overwrites.
        {"an element of the same array", 0, Arr().Int(1).Op1(kw::DynGetAt, 4), {3, 1, 3}},
    };
    for (uint32_t n = 1; n <= std::size(cases); ++n) {
        const Case& k = cases[n - 1];
        Code c = Then(Then(Push(1), Push(3)), Arr().Int(k.index));
        // In the second case the array is 1, 3 and the value is its own element 1, so 3 goes to
        // index 0. Were it read after the shift, index 1 would already hold the moved 1, and the
        // result would be 1, 1, 3.
        c = Then(Then(c, k.value), Code().Op1(kw::DynInsAt, 4).Op(kw::ReturnTrack));
        // All programs are added before Open, one key for each case, and then run one after
        // another.
        AddProgram(n, c, Ints(8), VarsWithArray());
    }
    Open();
    for (uint32_t n = 1; n <= std::size(cases); ++n) {
        SCOPED_TRACE(cases[n - 1].what);
        SCR_Component* s = Run(n);
        ASSERT_EQ(SCR_VMFault(), nullptr);
        ASSERT_EQ(ArrayOf(s)->count, 3u);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ElementOf(s, i), cases[n - 1].want[i]) << i;
    }
}

// The comparator: stock int 0 := int 0 - int 1 (left sorts after right when
// positive). The stock arrives as a by-reference parameter.
ProcFile Comparator() {
    ProcFile p;
    p.name = "cmp";
    Var stock;
    stock.name = "s";
    stock.type = vt::Stock;
    stock.size = 140;
    stock.flags = 0x2000;
    p.locals.vars.push_back(stock);
    // The stock has 140 bytes, but the frame holds only a reference to it, so the locals take 4
    // bytes.
    p.locals.byteSize = 4;
    Code c;
    c.Op2(kw::PoppProc, 140, 0);
    // The local is pushed three times: as the target, as the left operand, and as the base that
    // Field 4 moves on to int 1. With 5 and -2 the stock's int 0 becomes 7, so 5 sorts after -2.
    c.Op1(kw::LocalVar, 0).Op1(kw::LocalVar, 0).Op1(kw::LocalVar, 0).Op1(kw::Field, 4).Op(kw::IntMinus)
        .Op(kw::Affect4);
    p.code = c.Build();
    p.code.push_back(0);
    return p;
}

// The same comparison through a helper on the comparator's own component,
// which runs as a call inside the sort's nested run: minus(stock, int) =
// stock int 0 - the int, the stock by reference.
std::vector<ProcFile> ComparatorThroughAHelper() {
    // Keeps the name, the parameter and the layout of the plain comparator and replaces only its
    // code, so the sort calls it in the same way.
    ProcFile cmp = Comparator();
    Code c;
    c.Op2(kw::PoppProc, 140, 0);
    c.Op1(kw::LocalVar, 0).Op(kw::InProcStack).Op1(kw::LocalVar, 0).Op1(kw::LocalVar, 0).Op1(kw::Field, 4)
        .Named(kw::VCall, "minus");
    c.Op(kw::Affect4);
    cmp.code = c.Build();
    cmp.code.push_back(0);
    // Starts from the comparator to inherit the by-reference stock, then gets an int r at offset
    // 4, right behind the 4-byte reference.
    ProcFile minus = Comparator();
    minus.name = "minus";
    minus.locals.vars.push_back(Var{});
    minus.locals.vars.back().name = "r";
    minus.locals.vars.back().offset = 4;
    minus.locals.byteSize = 8;
    // Parameters are popped in reverse: r was pushed last, so it is taken first, and the stock
    // reference after it. The other order would put each argument into the wrong local.
    minus.code = Code().Op2(kw::PopProc, 4, 4).Op2(kw::PoppProc, 140, 0).Op1(kw::LocalVar, 0).Op1(kw::LocalVar, 1)
                     .Op(kw::IntMinus).Op1(kw::ReturnPP, 4).Build();
    minus.code.push_back(0);
    return {cmp, minus};
}

// (stable, through a helper)
class DynamicArraySort : public ScriptTest, public ::testing::WithParamInterface<std::tuple<int32_t, bool>> {};

TEST_P(DynamicArraySort, OrdersByTheScriptComparator) {
    const auto [stable, helper] = GetParam();
    ProcBlockFile b;
    b.procs = helper ? ComparatorThroughAHelper() : std::vector<ProcFile>{Comparator()};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    Code c = Then(Then(Then(Then(Push(5), Push(-2)), Push(9)), Push(0)), Code());
    // The sort takes the array, the comparator by name and the stable flag from the stack, and the
    // element size from its operand.
    c = Then(c, Arr().Named(kw::CSignal, "cmp").Int(stable).Op1(kw::DynSort, 4).Op(kw::ReturnTrack));
    AddProgram(1, c, Ints(8), VarsWithArray(), {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(SCR_VMFault(), nullptr);
    ASSERT_EQ(ArrayOf(s)->count, 4u);
    EXPECT_EQ(ElementOf(s, 0), -2);
    EXPECT_EQ(ElementOf(s, 1), 0);
    EXPECT_EQ(ElementOf(s, 2), 5);
    EXPECT_EQ(ElementOf(s, 3), 9);
    // The comparator and its helper run in frames above 0. The test looks at frames 1 to 3 for
    // marks left behind by those nested runs.
    ExpectVmBackAt(s, 3);
}

// Combined, this makes four runs: stable or not, each with the plain comparator and with the
// helper.
INSTANTIATE_TEST_SUITE_P(StableAndNot, DynamicArraySort, ::testing::Combine(::testing::Values(1, 0), ::testing::Bool()));

// ---- calls ----

class Calls : public ScriptTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Calls, RecurseThroughFrames) {
    ProcBlockFile b;
    b.procs.push_back(qeltest::script::FibonacciProcedure(GetParam()));
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    Code c;
    // The same call instruction is used here and inside the procedure, so each kind of call is
    // tested both from the track and from within itself. fib(15) is 610.
    c.GlobalVar(0, 4).Op(kw::InProcStack).Int(15).Named(GetParam(), "fib").Op(kw::Affect4).Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(16), {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 610);
    EXPECT_EQ(SCR_VM->frameIndex, 0u);
}

INSTANTIATE_TEST_SUITE_P(CallAndVirtualCall, Calls, ::testing::Values(kw::Call, kw::VCall));

TEST_F(ScriptTest, EndlessRecursionStopsAtTheFrameBound) {
    ProcFile p;
    p.name = "down";
    p.locals = Ints(1);
    // Calls itself without any condition, so only the limit on frames can end it.
    p.code = Code().Op(kw::InProcStack).Named(kw::Call, "down").Build();
    p.code.push_back(0);
    ProcBlockFile b;
    b.procs.push_back(p);
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    AddProgram(1, Code().GlobalVar(0, 4).Op(kw::IntIncAffect).Op(kw::InProcStack).Named(kw::Call, "down")
                      .GlobalVar(4, 4).Op(kw::IntIncAffect),
               Ints(8), Ints(16), {{BlockKey(1), kProcBlock}});
    Open();
    // A second frame is run as well: v0 would reach 2 if the ended instance started again.
    SCR_Component* s = Run(1, 2);
    ASSERT_NE(SCR_VMFault(), nullptr);
    EXPECT_STREQ(SCR_VMFault(), "call frames exhausted");
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 0);
}

TEST_F(ScriptTest, NamesFoundNowhereAreNone) {
    // A call of a missing procedure runs nothing and continues; a missing
    // variable reads as 0 and takes writes without harm.
    Code c;
    c.Op(kw::InProcStack).Named(kw::Call, "missing").Op(kw::OutProcStack);
    // The 5 is written to a variable that does not exist. The next line reads the same name and
    // must get 0, so the write may not be kept anywhere that a later read can see.
    c.Named(kw::GlobalVarEX, "nosuch").Op1(kw::Affect44, 5);
    c.GlobalVar(0, 4).Named(kw::GlobalVarEX, "nosuch").Op(kw::Affect4);
    c.GlobalVar(4, 4).Op1(kw::Affect44, 1).Op(kw::ReturnTrack);
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 0);
    EXPECT_EQ(IntVar(s, 1), 1);
}

TEST_F(ScriptTest, NameBoundVariableIsFoundIgnoringCaseAndCached) {
    Code c;
    // The capital V is deliberate: the lookup has to match the name whatever its case.
    c.Named(kw::GlobalVarEX, "V3").Op1(kw::Affect44, 12).Op(kw::ReturnTrack);
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(IntVar(s, 3), 12);
    const uint32_t* code = s->model->functions[0]->code.words;
    // Word 0 is the instruction and word 1 its element cache, which is -1 while nothing has been
    // found.
    EXPECT_NE(code[1], 0xFFFFFFFFu) << "the element cache holds the found element";
}

// The element cache and the name's count as a file may hold them: a cache
// word that is not -1 (an address from nowhere) and a count with its high
// half set. The name is looked up as if the cache were empty, and the
// instruction ends where the length walk ends it.
TEST_F(ScriptTest, AStoredElementCacheIsNotTrustedAndTheNameCountIsItsLowHalf) {
    const struct {
        uint32_t cache, count;
    } cases[] = {{0x00000004u, 1}, {0x12345678u, 1}, {0xFFFFFFFFu, 0x00010001u}, {0x00000010u, 0xFFFF0001u}};
    uint32_t n = 1;
    for (const auto& k : cases) {
        Code c;
        // Written out word by word because Named would fill in its own cache and count. In memory
        // 0x00003356 is the bytes 'V', '3' and two zeros, so the name takes one word.
        c.Op(kw::GlobalVarEX).Raw(k.cache).Raw(k.count).Raw(0x00003356u);  // "V3"
        // This runs only if the instruction ends after its single name word. Taking the whole
        // count 0x00010001 would put the next instruction 65537 words further on.
        c.Op1(kw::Affect44, 12).Op(kw::ReturnTrack);
        AddProgram(n++, c);
    }
    Open();
    n = 1;
    for (const auto& k : cases) {
        SCR_Component* s = Run(n++);
        EXPECT_EQ(SCR_VMFault(), nullptr) << std::hex << k.cache << " " << k.count;
        EXPECT_EQ(IntVar(s, 3), 12) << std::hex << k.cache << " " << k.count;
    }
}

// ---- target prefixes: program 1 writes into program 2's component ----

TEST_F(ScriptTest, ComponentPrefixTargetsOneAccessThenFallsBack) {
    AddProgram(2, Code().Op(kw::ReturnTrack));
    Code c;
    // The prefix holds for the next access only, so the 33 goes to v2 of component 2. The
    // following access has no prefix and writes v3 of the caller.
    c.Op1(vt::ComponentRef, ScriptKey(2)).Op(kw::UltraMdf).GlobalVar(8, 4).Op1(kw::Affect44, 33);
    c.GlobalVar(12, 4).Op1(kw::Affect44, 44).Op(kw::ReturnTrack);
    AddProgram(1, c);
    Open();
    SCR_Component* other = Load(2);
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(other, 2), 33);
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(IntVar(s, 3), 44) << "the next access is the caller's own component again";
    EXPECT_EQ(IntVar(other, 3), 0);
}

}  // namespace
}  // namespace scrtest

namespace scrtest {
namespace {

TEST_F(ScriptTest, TheCounterSampleCountsEveryFrame) {
    // The sample brings all its own files, stored under the keys that Run(1) uses.
    for (const auto& p : qeltest::script::CounterScript(ScriptKey(1), ModelKey(1))) Add(p.key, p.name, p.bytes);
    Open();
    SCR_Component* s = Run(1, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 3);
    EXPECT_EQ(IntVar(s, 1), 6);
    EXPECT_EQ(s->ruleCount, 1u);
}

}  // namespace
}  // namespace scrtest

namespace scrtest {
namespace {

// Frequent sequences run as one fused instruction; a jump into the middle
// of such a sequence must still run its remaining instructions.
TEST_F(ScriptTest, AJumpIntoAFusedSequenceRunsItsRest) {
    Code c;
    c.Op1(kw::LocalVar, 1).Op1(kw::Affect44, 3);
    c.Op1(kw::LocalVar, 0).Op1(kw::Affect44, 9);
    // Local 1 is pushed here, and the jump then skips the push of local 0. The compare must
    // therefore see 3 < 5 and set v0; starting over from the head of the sequence would compare 9
    // and leave v0 at 0.
    c.Op1(kw::LocalVar, 1).Jump(kw::Jump, "mid");
    c.Op1(kw::LocalVar, 0).Label("mid").Int(5).Op(kw::IntLess).Jump(kw::JumpFalseSp, "no");
    c.GlobalVar(0, 4).Op1(kw::Affect44, 1);
    c.Label("no");
    // The fused path itself: 9 < 5 is false.
    c.Op1(kw::LocalVar, 0).Int(5).Op(kw::IntLess).Jump(kw::JumpFalseSp, "end");
    c.GlobalVar(4, 4).Op1(kw::Affect44, 1);
    c.Label("end").Op(kw::ReturnTrack);
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 1) << "entered in the middle: 3 < 5";
    EXPECT_EQ(IntVar(s, 1), 0) << "fused: 9 < 5 is false";
}

TEST_F(ScriptTest, FusedLoopSumsLikeTheInstructions) {
    // The loop adds three times its counter for 0 to 99: 3 * 4950 = 14850.
    Code c = Then(qeltest::script::SumLoop(100), Code().Op(kw::ReturnTrack));
    AddProgram(1, c);
    Open();
    EXPECT_EQ(IntVar(Run(1), 0), 3 * 4950);
}

}  // namespace
}  // namespace scrtest

namespace scrtest {
namespace {

// Model 1 extends model 2; each has a procedure "who" storing its own mark
// in v0; model 2's also a track function "track" storing 7 in v1.
class ModelChainCalls : public ScriptTest {
protected:
    void AddChain(const Code& main) {
        for (uint32_t m = 1; m <= 2; ++m) {
            ProcFile who;
            who.name = "who";
            who.locals = Ints(1);
            // The mark tells which procedure ran: 101 for model 1's and 102 for model 2's.
            who.code = Code().GlobalVar(0, 4).Op1(kw::Affect44, 100 + m).Build();
            who.code.push_back(0);
            ProcBlockFile b;
            b.procs = {who};
            // The block's own key, which the call by block key searches for. It is separate from
            // the resource key under which the file is stored.
            b.blockKey = m;
            Add(BlockKey(m), Hex(BlockKey(m)) + ".prc", ProcBlockResource(b));
        }
        FunctionFile track;
        track.name = "track";
        track.locals = Ints(1);
        // The 8 comes after the wait, so v1 stays at 7 as long as the run ends there.
        track.code = Code().GlobalVar(4, 4).Op1(kw::Affect44, 7).Float(0).Op(kw::Wait).GlobalVar(4, 4)
                         .Op1(kw::Affect44, 8).Build();
        track.code.push_back(0);
        Add(FunctionKey(2), "track.fct", FunctionResource(track));
        ModelFile base;
        base.vars = Ints(4);
        base.parts = {{BlockKey(2), kProcBlock}, {FunctionKey(2), kFunction}};
        Add(ModelKey(2), "base.mdl", ModelResource(base));
        FunctionFile f;
        f.name = "main";
        f.locals = Ints(2);
        f.code = main.Build();
        f.code.push_back(0);
        Add(FunctionKey(1), "main.fct", FunctionResource(f));
        ModelFile head;
        head.baseKey = ModelKey(2);
        head.vars = Ints(4);
        // Only main starts by itself. The base's track is listed among the parts but not here, so
        // it runs when ExecTrack names it.
        head.initFunctions = {FunctionKey(1)};
        head.parts = {{FunctionKey(1), kFunction}, {BlockKey(1), kProcBlock}};
        Add(ModelKey(1), "head.mdl", ModelResource(head));
        Add(ScriptKey(1), "c.ins", ComponentResource(ModelKey(1), Layout{}));
    }
    // Component variables: the base model's four, then the head's.
    static constexpr uint32_t kHead = 4;
};

TEST_F(ModelChainCalls, TheHeadModelsProcedureIsFoundFirst) {
    // Both models offer "who"; 102 in v0 would mean that the search began at the base.
    AddChain(Code().Op(kw::InProcStack).Named(kw::Call, "who").Op(kw::OutProcStack).Op(kw::ReturnTrack));
    Open();
    EXPECT_EQ(IntVar(Run(1), 0), 101);
}

TEST_F(ModelChainCalls, ModelCallWithTheBaseKeyFindsTheBasesProcedure) {
    // The same name as in the test before, but the model key starts the search at model 2, so the
    // head's procedure is passed over.
    AddChain(Code().Op(kw::InProcStack).Named(kw::MCall, "who", {ModelKey(2)}).Op(kw::OutProcStack).Op(kw::ReturnTrack));
    Open();
    EXPECT_EQ(IntVar(Run(1), 0), 102);
}

TEST_F(ModelChainCalls, BlockKeyedCallSearchesThatBlock) {
    AddChain(Code().Op(kw::InProcStack).Named(kw::MMCall, "who", {0xFFFFFFFFu, 2}).Op(kw::OutProcStack)
                 .Op(kw::ReturnTrack));
    Open();
    SCR_Component* s = Run(1);
    // Block keys only offer procedures flagged for the second pass.
    EXPECT_EQ(IntVar(s, 0), 0);
    EXPECT_EQ(SCR_VMFault(), nullptr);
}

TEST_F(ModelChainCalls, AWaitInsideAnInlineTrackEndsOnlyTheNestedRun) {
    // exectrack of the base's function: its wait ends the nested run and
    // the caller goes on.
    Code c;
    c.Op1(24, FunctionKey(2)).Op(kw::ExecTrack);
    // Offset 4 * 4 = 16 is the head's first variable, behind the four of the base. It is set only
    // if the caller goes on after the nested run.
    c.GlobalVar(4 * kHead, 4).Op1(kw::Affect44, 5).Op(kw::ReturnTrack);
    AddChain(c);
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    // 7 shows that the track ran and stopped at its wait; 8 would mean that it ran on past it.
    EXPECT_EQ(IntVar(s, 1), 7);
    EXPECT_EQ(IntVar(s, kHead), 5);
}

}  // namespace
}  // namespace scrtest

namespace scrtest {
namespace {

struct CompoundCase {
    const char* what;
    Code expression;  // pushes one int
    uint32_t op;
    int32_t expected;
};
void PrintTo(const CompoundCase& c, std::ostream* os) { *os << c.what; }
class LocalCompounds : public ScriptTest, public ::testing::WithParamInterface<CompoundCase> {};

// t = t op E on a local, with E of each form the linker fuses with it.
TEST_P(LocalCompounds, MatchTheInstructionsTheyReplace) {
    const CompoundCase& p = GetParam();
    Code c;
    // The starting values for all cases: t is local 0 with 10, and local 1 holds 3.
    c.Op1(kw::LocalVar, 0).Op1(kw::Affect44, 10).Op1(kw::LocalVar, 1).Op1(kw::Affect44, 3);
    // Local 0 goes on the stack twice, once as the target of the final store and once as the left
    // operand. The expression then supplies the right one.
    c.Op1(kw::LocalVar, 0).Op1(kw::LocalVar, 0);
    for (uint32_t w : p.expression.Build()) c.Raw(w);
    c.Op(p.op).Op(kw::Affect4);
    c.GlobalVar(0, 4).Op1(kw::LocalVar, 0).Op(kw::Affect4).Op(kw::ReturnTrack);
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), p.expected) << p.what;
}

// Worked out: 10 + 5 = 15, 10 - 3 = 7, 10 * (3 * 2) = 60 and 10 + (3 - 1) = 12.
INSTANTIATE_TEST_SUITE_P(
    Forms, LocalCompounds,
    ::testing::Values(CompoundCase{"t + literal", Code().Int(5), kw::IntPlus, 15},
                      CompoundCase{"t - local", Code().Op1(kw::LocalVar, 1), kw::IntMinus, 7},
                      CompoundCase{"t * (local * 2)", Code().Op1(kw::LocalVar, 1).Op1(kw::IntMulCst, 2), kw::IntMul, 60},
                      CompoundCase{"t + (local - 1)", Code().Op1(kw::LocalVar, 1).Op1(kw::IntMinusCst, 1), kw::IntPlus, 12}));

}  // namespace
}  // namespace scrtest

namespace scrtest {
namespace {

// Adds the end word that code from Build lacks, so a body without a return still ends. The default
// locals are two ints, 8 bytes.
ProcFile Proc(const std::string& name, Code code, Layout locals = Ints(2)) {
    ProcFile p;
    p.name = name;
    p.locals = locals;
    p.code = code.Build();
    p.code.push_back(0);
    return p;
}

// preset, then v0 += f(arguments) three times from one site, local 0
// counting; the track ends.
Code CallThreeTimes(Code c, const Code& arguments, uint32_t call, const std::vector<uint32_t>& keys) {
    // Local 0 is the loop counter, so a preset must keep its values in other locals.
    c.Op1(kw::LocalVar, 0).Op1(kw::Affect44, 0);
    c.Label("loop").Op1(kw::LocalVar, 0).Int(3).Op(kw::IntLess).Jump(kw::JumpFalseSp, "end");
    // v0 is pushed as the target and again as the left operand before the call opens, so both lie
    // below the call's arguments and survive it.
    c.GlobalVar(0, 4).GlobalVar(0, 4).Op(kw::InProcStack);
    for (uint32_t w : arguments.Build()) c.Raw(w);
    c.Named(call, "f", keys).Op(kw::IntPlus).Op(kw::Affect4);
    // Jumping back, rather than writing the call three times, sends all three calls through one
    // instruction, so the second and third meet whatever the first left at that site.
    c.Op1(kw::LocalIncAffect, 0).Jump(kw::Jump, "loop");
    c.Label("end").Op(kw::ReturnTrack);
    return c;
}

struct ArgCallCase {
    const char* what;
    uint32_t call;
    std::vector<uint32_t> keys;
    Code argument;  // pushes 10
    Code body;      // after the parameter pop
    int32_t expected;  // three calls summed
    // Most callees take their argument into local 0; a case can replace this to use another local
    // or to jump to the pop first.
    Code entry = Code().Op2(kw::PopProc, 4, 0);  // the parameter pop
};
void PrintTo(const ArgCallCase& c, std::ostream* os) { *os << c.what; }
class ArgumentCalls : public ScriptTest, public ::testing::WithParamInterface<ArgCallCase> {};

// v0 += f(E) three times from one site: the fused argument call and the
// fused returns against what their instructions do.
TEST_P(ArgumentCalls, MatchTheInstructionsTheyReplace) {
    const ArgCallCase& p = GetParam();
    ProcBlockFile b;
    b.procs = {Proc("f", Then(p.entry, p.body))};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    // Local 1 holds 10 for the cases that pass a local instead of a literal.
    const Code c = CallThreeTimes(Code().Op1(kw::LocalVar, 1).Op1(kw::Affect44, 10), p.argument, p.call, p.keys);
    AddProgram(1, c, Ints(2), Ints(16), {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), p.expected) << p.what;
    // An argument or a return value left behind by any of the three calls would still be counted
    // here.
    EXPECT_EQ(SCR_Stack.count, 0u);
    EXPECT_EQ(SCR_VM->frameIndex, 0u);
}

Code MinusReturn() { return Code().Op1(kw::LocalVar, 0).Int(3).Op(kw::IntMinus).Op1(kw::ReturnPP, 4); }

// Each result is three times one call: 10 - 3 gives 21, 10 + 3 gives 39, 10 * 3 gives 90. Where
// the argument is changed first, 10 - 4 gives 3 * 3 = 9, 10 * 3 gives 3 * 27 = 81, and 10 + 1
// gives 3 * 8 = 24.
INSTANTIATE_TEST_SUITE_P(
    Forms, ArgumentCalls,
    ::testing::Values(
        ArgCallCase{"call, literal, x - 3", kw::Call, {}, Code().Int(10), MinusReturn(), 21},
        ArgCallCase{"vcall, local, x - 3", kw::VCall, {}, Code().Op1(kw::LocalVar, 1), MinusReturn(), 21},
        ArgCallCase{"mcall, local + 0, x - 3", kw::MCall, {ModelKey(1)},
                    Code().Op1(kw::LocalVar, 1).Op1(kw::IntPlusCst, 0), MinusReturn(), 21},
        ArgCallCase{"mmcall, literal, x - 3", kw::MMCall, {0xFFFFFFFFu, 0xFFFFFFFFu}, Code().Int(10), MinusReturn(),
                    21},
        ArgCallCase{"vcall, x + 3", kw::VCall, {}, Code().Int(10),
                    Code().Op1(kw::LocalVar, 0).Int(3).Op(kw::IntPlus).Op1(kw::ReturnPP, 4), 39},
        ArgCallCase{"vcall, x * 3", kw::VCall, {}, Code().Int(10),
                    Code().Op1(kw::LocalVar, 0).Int(3).Op(kw::IntMul).Op1(kw::ReturnPP, 4), 90},
        ArgCallCase{"vcall, a local returned", kw::VCall, {}, Code().Int(10),
                    Code().Op1(kw::LocalVar, 1).Op1(kw::LocalVar, 0).Op1(kw::IntMinusCst, 3).Op(kw::Affect4)
                        .Op1(kw::LocalVar, 1).Op1(kw::ReturnPP, 4),
                    21},
        ArgCallCase{"vcall, local - 4, x - 3", kw::VCall, {}, Code().Op1(kw::LocalVar, 1).Op1(kw::IntMinusCst, 4),
                    MinusReturn(), 9},
        ArgCallCase{"call, local * 3, x - 3", kw::Call, {}, Code().Op1(kw::LocalVar, 1).Op1(kw::IntMulCst, 3),
                    MinusReturn(), 81},
        ArgCallCase{"vcall into the second local", kw::VCall, {}, Code().Int(10),
                    Code().Op1(kw::LocalVar, 1).Int(3).Op(kw::IntMinus).Op1(kw::ReturnPP, 4), 21,
                    Code().Op2(kw::PopProc, 4, 4)},
        ArgCallCase{"vcall of a callee that jumps to its parameter pop", kw::VCall, {},
                    Code().Op1(kw::LocalVar, 1).Op1(kw::IntPlusCst, 1), MinusReturn(), 24,
                    Code().Jump(kw::Jump, "in").Label("in").Op2(kw::PopProc, 4, 0)}));

// v0 += [component 2] f(i) for i = 0, 1, 2 from one site: the argument call
// with a target prefix pending runs its callee on the target, every time.
TEST_F(TwoComponents, AnArgumentCallThroughAPrefixRunsOnItsTarget) {
    ProcBlockFile b;
    // Stores its argument in v1 of whichever component it runs on, and returns the argument plus
    // 10. The three calls therefore add 10 + 11 + 12 = 33.
    b.procs = {Proc("f", Code().Op2(kw::PopProc, 4, 0).GlobalVar(4, 4).Op1(kw::LocalVar, 0).Op(kw::Affect4)
                             .Op1(kw::LocalVar, 0).Op1(kw::IntPlusCst, 10).Op1(kw::ReturnPP, 4))};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    Code c;
    c.Op1(kw::LocalVar, 0).Op1(kw::Affect44, 0);
    c.Label("loop").Op1(kw::LocalVar, 0).Int(3).Op(kw::IntLess).Jump(kw::JumpFalseSp, "end");
    // Both references to v0 are taken before the prefix, so the sum stays with the caller. The
    // prefix then waits through the argument for the call itself.
    c.GlobalVar(0, 4).GlobalVar(0, 4).Op1(vt::ComponentRef, ScriptKey(2)).Op(kw::UltraMdf).Op(kw::InProcStack);
    c.Op1(kw::LocalVar, 0).Named(kw::VCall, "f").Op(kw::IntPlus).Op(kw::Affect4);
    c.Op1(kw::LocalIncAffect, 0).Jump(kw::Jump, "loop");
    c.Label("end").Op(kw::ReturnTrack);
    const auto [s, other] = LoadBoth(c, 2);
    ASSERT_TRUE(s && other);
    SCR_UpdateInstance(s);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 33);
    EXPECT_EQ(IntVar(other, 1), 2) << "the last argument, written on the target";
    EXPECT_EQ(IntVar(s, 1), 0);
    EXPECT_EQ(SCR_Stack.count, 0u);
    ExpectVmBackAt(s, 1);
}

// An argument call into a parameter pop past the callee's locals ends the
// instance at the pop, as the instructions it replaces do.
TEST_F(ScriptTest, AnArgumentPastTheCalleesLocalsEndsTheInstance) {
    // The instruction codes also serve as the numbers of the programs and blocks, which gives each
    // kind of call its own set of files.
    for (uint32_t call : {kw::Call, kw::VCall}) {
        SCOPED_TRACE(call);
        ProcBlockFile b;
        // Proc gives two ints of locals, bytes 0 to 7, so a pop to offset 8 begins right behind
        // them. The write to v2 after it must not happen.
        b.procs = {Proc("f", Code().Op2(kw::PopProc, 4, 8).GlobalVar(8, 4).Op1(kw::Affect44, 1))};
        Add(BlockKey(call), Hex(BlockKey(call)) + ".prc", ProcBlockResource(b));
        AddProgram(call, Code().Op(kw::InProcStack).Int(5).Named(call, "f").Op(kw::OutProcStack).GlobalVar(4, 4)
                             .Op1(kw::Affect44, 1).Op(kw::ReturnTrack),
                   Ints(2), Ints(16), {{BlockKey(call), kProcBlock}});
    }
    Open();
    for (uint32_t call : {kw::Call, kw::VCall}) {
        SCOPED_TRACE(call);
        // The fault of the pass before would otherwise still be set, and its text could satisfy
        // the comparison below.
        SCR_ClearFault();
        SCR_Component* s = Run(call);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(SCR_VMFault(), "parameter outside the frame's locals");
        EXPECT_EQ(IntVar(s, 1), 0);
        EXPECT_EQ(IntVar(s, 2), 0);
        EXPECT_EQ(SCR_VM->frameIndex, 0u);
    }
}

// Models 1 and 2 both run function 3 (one record, so one call site) and
// each has its own procedure "who": the site finds the procedure of the
// head model it runs for, every time.
TEST_F(ScriptTest, ASharedCallSiteFindsEachHeadModelsProcedure) {
    FunctionFile f;
    f.name = "main";
    f.locals = Ints(1);
    // One function with a single call of "who". Both models list it, so they share its code and
    // anything stored at the call.
    f.code = Code().GlobalVar(0, 4).Op(kw::InProcStack).Named(kw::VCall, "who").Op(kw::Affect4).Op(kw::ReturnTrack)
                 .Build();
    f.code.push_back(0);
    Add(FunctionKey(3), "main.fct", FunctionResource(f));
    for (uint32_t m = 1; m <= 2; ++m) {
        ProcBlockFile b;
        b.procs = {Proc("who", Code().Int(int32_t(100 + m)).Op1(kw::ReturnPP, 4), Ints(1))};
        Add(BlockKey(m), Hex(BlockKey(m)) + ".prc", ProcBlockResource(b));
        ModelFile model;
        model.vars = Ints(4);
        model.initFunctions = {FunctionKey(3)};
        model.parts = {{FunctionKey(3), kFunction}, {BlockKey(m), kProcBlock}};
        Add(ModelKey(m), Hex(ModelKey(m)) + ".mdl", ModelResource(model));
        Layout none;
        none.head = Layout::kMarker;
        Add(ScriptKey(m), Hex(ScriptKey(m)) + ".ins", ComponentResource(ModelKey(m), none));
    }
    Open();
    SCR_Component* one = Load(1);
    SCR_Component* two = Load(2);
    ASSERT_TRUE(one && two);
    ASSERT_EQ(one->current[0], two->current[0]) << "the function must be one record";
    // The two instances take turns, so the site changes its head model at every update. If it kept
    // the procedure found first, component 2 would read 101.
    for (int round = 0; round < 2; ++round) {
        SCR_UpdateInstance(one);
        SCR_UpdateInstance(two);
        EXPECT_EQ(IntVar(one, 0), 101) << "round " << round;
        EXPECT_EQ(IntVar(two, 0), 102) << "round " << round;
        // Each track has ended with its return, so both instances are set back for the next round
        // to run the call again.
        one->Reinit();
        two->Reinit();
    }
    EXPECT_EQ(SCR_VMFault(), nullptr);
}

// Procedures of two blocks with variables calling each other: each reaches
// its own block's data, whichever block its caller ran in.
TEST_F(ScriptTest, CallsAcrossBlocksReachTheirOwnBlockData) {
    ProcBlockFile one;
    one.vars = Ints(1);
    one.vars.init = std::vector<uint32_t>{0};
    // one raises its block's variable from 0 to 1 and calls two, then peek1, and returns the value
    // that peek1 left on the stack.
    one.procs = {Proc("one", Code().Op1(kw::FctVar, 0).Op(kw::IntIncAffect).Op(kw::InProcStack).Named(kw::VCall, "two")
                                 .Op(kw::OutProcStack).Op(kw::InProcStack).Named(kw::VCall, "peek1")
                                 .Op1(kw::ReturnPP, 4)),
                 Proc("peek1", Code().Op1(kw::FctVar, 0).Op1(kw::ReturnPP, 4))};
    Add(BlockKey(1), "one.prc", ProcBlockResource(one));
    ProcBlockFile two;
    two.vars = Ints(1);
    two.vars.init = std::vector<uint32_t>{100};
    // two raises its own variable from 100 to 101, then stores what peek1 gives in v1. Had peek1
    // kept the caller's block data, v1 would read 101 instead of 1.
    two.procs = {Proc("two", Code().Op1(kw::FctVar, 0).Op(kw::IntIncAffect).GlobalVar(4, 4).Op(kw::InProcStack)
                                 .Named(kw::VCall, "peek1").Op(kw::Affect4)),
                 Proc("peek2", Code().Op1(kw::FctVar, 0).Op1(kw::ReturnPP, 4))};
    Add(BlockKey(2), "two.prc", ProcBlockResource(two));
    Code c;
    c.GlobalVar(0, 4).Op(kw::InProcStack).Named(kw::VCall, "one").Op(kw::Affect4);
    // peek2 is called from the track after everything else and reads block two once more, so v2
    // shows 101.
    c.GlobalVar(8, 4).Op(kw::InProcStack).Named(kw::VCall, "peek2").Op(kw::Affect4).Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(2), Ints(16), {{BlockKey(1), kProcBlock}, {BlockKey(2), kProcBlock}});
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 1) << "one's block, after one's own callee of the same block";
    EXPECT_EQ(IntVar(s, 1), 1) << "peek1 called from block two reads block one";
    EXPECT_EQ(IntVar(s, 2), 101);
}

}  // namespace
}  // namespace scrtest

// ---- calls the dispatch loop runs in its own loop ----

namespace scrtest {
namespace {

struct DepthCase {
    uint32_t call;
    int32_t depth;  // the argument of the first call: depth + 1 procedure frames
    bool fits;
};
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.call << " depth " << c.depth; }
class RecursionDepth : public ScriptTest, public ::testing::WithParamInterface<DepthCase> {};

// down(n) counts its run in v0 and calls down(n - 1) while n > 0. Frame 0
// runs the track, so 255 procedure frames fit and the 256th ends the
// instance with the frames left as they were.
TEST_P(RecursionDepth, ReachesTheFrameBoundAndEndsOneBeyond) {
    const DepthCase& p = GetParam();
    Code down;
    // The count goes up before the test for more calls, so each frame that was entered is counted,
    // the last one too.
    down.Op2(kw::PopProc, 4, 0).GlobalVar(0, 4).Op(kw::IntIncAffect);
    down.Op1(kw::LocalVar, 0).Int(0).Op(kw::IntGreat).Jump(kw::JumpFalseSp, "end");
    down.Op(kw::InProcStack).Op1(kw::LocalVar, 0).Op1(kw::IntMinusCst, 1).Named(p.call, "down").Op(kw::OutProcStack);
    down.Label("end");
    ProcBlockFile b;
    b.procs = {Proc("down", down)};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    // v1 is raised after the outermost call. It shows whether the run came all the way back to the
    // track.
    AddProgram(1, Code().Op(kw::InProcStack).Int(p.depth).Named(p.call, "down").Op(kw::OutProcStack)
                      .GlobalVar(4, 4).Op(kw::IntIncAffect).Op(kw::ReturnTrack),
               Ints(8), Ints(16), {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    if (p.fits) {
        EXPECT_EQ(SCR_VMFault(), nullptr);
        // down(254) runs for 254 down to 0, which makes 255 runs.
        EXPECT_EQ(IntVar(s, 0), p.depth + 1);
        EXPECT_EQ(IntVar(s, 1), 1) << "the caller goes on after the deepest return";
    } else {
        EXPECT_STREQ(SCR_VMFault(), "call frames exhausted");
        EXPECT_EQ(s->faulted, 1u);
        EXPECT_EQ(IntVar(s, 0), int32_t(SCR_FrameCount) - 1) << "every frame below the bound ran";
        EXPECT_EQ(IntVar(s, 1), 0);
    }
    // Looks at every frame above 0, since the recursion has used all of them in the deepest cases.
    ExpectVmBackAt(s, SCR_FrameCount - 1);
    EXPECT_EQ(SCR_Stack.count, 0u);
}

// 254 is the last depth that fits and 255 the first that does not, for both kinds of call.
INSTANTIATE_TEST_SUITE_P(Bound, RecursionDepth,
                         ::testing::Values(DepthCase{kw::VCall, 254, true}, DepthCase{kw::VCall, 255, false},
                                           DepthCase{kw::Call, 254, true}, DepthCase{kw::Call, 255, false}));

// main -> a -> b -> c, where c ends the instance with a fault; each counts
// its run before its call (v0..v3) and after it (v4..v7). With elsewhere,
// a calls b on component 2 (a nested call), and b calls c on its own
// component 2 again inside that nested run.
class DeepFault : public TwoComponents, public ::testing::WithParamInterface<bool> {};

TEST_P(DeepFault, EndsTheInstanceAndLeavesTheFrames) {
    const bool elsewhere = GetParam();
    // Builds the body of procedure n: v(n) goes up before the call and v(n + 4) after it. A set
    // prefix sends only the call to component 2, as the counter before it was reached already.
    auto step = [](uint32_t n, const char* callee, bool prefix) {
        Code c;
        c.GlobalVar(4 * n, 4).Op(kw::IntIncAffect).Op(kw::InProcStack);
        if (prefix) c.Op1(vt::ComponentRef, ScriptKey(2)).Op(kw::UltraMdf);
        c.Named(kw::VCall, callee).Op(kw::OutProcStack).GlobalVar(4 * (n + 4), 4).Op(kw::IntIncAffect);
        return c;
    };
    ProcBlockFile b;
    // With elsewhere, only a's call carries the prefix. b then already runs on component 2, so its
    // plain call of c stays there. c faults on an 8-byte variable at offset 60, which reaches to
    // 68 in an area of 64 bytes.
    b.procs = {Proc("a", step(1, "b", elsewhere)), Proc("b", step(2, "c", false)),
               Proc("c", Code().GlobalVar(12, 4).Op(kw::IntIncAffect).GlobalVar(60, 8).Op1(kw::Affect44, 1))};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    const auto [s, other] = LoadBoth(Then(step(0, "a", false), Code().Op(kw::ReturnTrack)), 8);
    ASSERT_TRUE(s && other);
    SCR_UpdateInstance(s);
    EXPECT_NE(SCR_VMFault(), nullptr);
    EXPECT_EQ(s->faulted, 1u);
    // v2 and v3 are counted by b and c, so they are looked up on the component where those two
    // ran.
    const SCR_Component* deep = elsewhere ? other : s;
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 1);
    EXPECT_EQ(IntVar(deep, 2), 1);
    EXPECT_EQ(IntVar(deep, 3), 1) << "c ran up to its fault";
    // v4 to v7 are raised only after a call has returned. All must be 0 on both components, so the
    // fault has to end each caller, the nested run's too.
    for (uint32_t v = 4; v < 8; ++v) {
        EXPECT_EQ(IntVar(s, v), 0) << "v" << v << ": nothing after a call that faulted";
        EXPECT_EQ(IntVar(other, v), 0) << "v" << v;
    }
    ExpectVmBackAt(s, 4);
}

INSTANTIATE_TEST_SUITE_P(OwnAndElsewhere, DeepFault, ::testing::Bool());

class ReturnSizes : public ScriptTest, public ::testing::WithParamInterface<uint32_t> {};

// make() fills a local of n bytes word by word and returns it with
// returnpp n; the caller assigns it to its variables 0..n/4-1.
TEST_P(ReturnSizes, ReachTheCallerWhole) {
    const uint32_t n = GetParam();
    Layout big;
    Var v;
    v.name = "value";
    v.type = vt::Struct;
    v.size = n;
    big.vars.push_back(v);
    big.byteSize = n;
    Code make;
    for (uint32_t k = 0; k < n / 4; ++k) {
        make.Op1(kw::LocalVar, 0);
        // The first word needs no Field, as its offset is 0.
        if (k > 0) make.Op1(kw::Field, 4 * k);
        // Every word gets a different value, so words that are lost, doubled or moved show up in
        // the comparison.
        make.Op1(kw::Affect44, 0x1000 + k);
    }
    make.Op1(kw::LocalVar, 0).Op1(kw::ReturnPP, n);
    ProcBlockFile b;
    b.procs = {Proc("make", make, big)};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    // Twice, so that the second call's value lands over the first's place.
    Code c;
    // The target of n bytes is pushed before the call, and AffectX copies the whole returned value
    // into it.
    for (int i = 0; i < 2; ++i) c.GlobalVar(0, n).Op(kw::InProcStack).Named(kw::VCall, "make").Op1(kw::AffectX, n);
    c.Op(kw::ReturnTrack);
    // 64 variables are 256 bytes. The largest value has 228 bytes, or 57 words, so the word
    // checked behind it is still inside the area.
    AddProgram(1, c, Ints(2), Ints(64), {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    for (uint32_t k = 0; k < n / 4; ++k) EXPECT_EQ(WordVar(s, k), 0x1000 + k) << "word " << k << " of " << n;
    EXPECT_EQ(WordVar(s, n / 4), 0u) << "nothing past the value";
    EXPECT_EQ(SCR_Stack.count, 0u);
    EXPECT_EQ(SCR_Stack.length, 0u);
    ExpectVmBackAt(s, 1);
}

INSTANTIATE_TEST_SUITE_P(EveryValueSize, ReturnSizes,
                         ::testing::Values(4u, 12u, 16u, 20u, 64u, 68u, 88u, 140u, 228u));

// a (flat, component 1) calls b on component 2 (nested), which calls c on
// component 1 (nested again, through the reference component 2 holds in
// v5), which calls d on its own component (flat inside the nested run):
// d() = 1000, c = d + 100, b = c + 10, a = b + 1. d and b also write a
// variable of the component they run on.
TEST_F(TwoComponents, AFlatCalleeReachesNestedCallsAndBack) {
    constexpr uint32_t kUltraMdfGlobal = 3151;
    // Builds the body call(callee) + add and returns the sum. The prefix goes between InProcStack
    // and the call, so it applies to the call itself.
    auto callThen = [](Code prefix, const char* callee, int32_t add) {
        return Then(Code().Op(kw::InProcStack), prefix)
            .Named(kw::VCall, callee)
            .Op1(kw::IntPlusCst, uint32_t(add))
            .Op1(kw::ReturnPP, 4);
    };
    ProcBlockFile b;
    // Worked from the inside out: d returns 1000, c 1100, b 1110 and a 1111, so each digit of v0
    // shows that one level added its part exactly once.
    b.procs = {Proc("a", callThen(Code().Op1(vt::ComponentRef, ScriptKey(2)).Op(kw::UltraMdf), "b", 1)),
               Proc("b", Then(Code().GlobalVar(8, 4).Op1(kw::Affect44, 9),
                                  callThen(Code().Op2(kUltraMdfGlobal, 20, 4), "c", 10))),
               Proc("c", callThen(Code(), "d", 100)),
               Proc("d", Code().GlobalVar(4, 4).Op1(kw::Affect44, 7).Int(1000).Op1(kw::ReturnPP, 4))};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    const auto [s, other] = LoadBoth(Code().GlobalVar(0, 4).Op(kw::InProcStack).Named(kw::VCall, "a")
                                         .Op(kw::Affect4).GlobalVar(12, 4).Op1(kw::Affect44, 5).Op(kw::ReturnTrack),
                                     8);
    ASSERT_TRUE(s && other);
    const uint32_t self = PTR32_Encode(static_cast<MDF*>(s));
    // Offset 20 is v5 of component 2, where b looks for its target. The reference is written by
    // hand before the update, in the 32-bit encoded form of the MDF pointer.
    std::memcpy(other->currentArea + 20, &self, 4);
    SCR_UpdateInstance(s);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    EXPECT_EQ(IntVar(s, 0), 1111);
    EXPECT_EQ(IntVar(s, 1), 7) << "d ran on component 1";
    EXPECT_EQ(IntVar(other, 1), 0);
    EXPECT_EQ(IntVar(other, 2), 9) << "b ran on component 2";
    EXPECT_EQ(IntVar(s, 2), 0);
    // This write follows the whole chain of calls in the track. It lands on component 1 only if
    // every change of target was undone on the way back.
    EXPECT_EQ(IntVar(s, 3), 5) << "the caller's next access is its own component";
    EXPECT_EQ(SCR_Stack.count, 0u);
    ExpectVmBackAt(s, 4);
}

struct EndCase {
    const char* what;
    Code end;   // how the callee's run ends
    bool ends;  // the status ends the run of a caller on the same component
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }
// The two flags are elsewhere, for a call on component 2, and deeper, for the way through mid.
class CallEnds : public TwoComponents, public ::testing::WithParamInterface<std::tuple<EndCase, bool, bool>> {};

// main calls end (or mid, which calls end) on its own component or on
// component 2. The end of the instance or track passes to the caller only
// from its own component, through every own-component frame; the other
// ends never pass on.
TEST_P(CallEnds, PassOnOnlyFromTheCallersOwnComponent) {
    const auto& [p, elsewhere, deeper] = GetParam();
    ProcBlockFile b;
    // v2 counts that the callee ran; v3, raised by mid after its call, counts that mid went on.
    // Both are raised on the component the callee runs on.
    b.procs = {Proc("end", Then(Code().GlobalVar(8, 4).Op(kw::IntIncAffect), p.end)),
               Proc("mid", Code().Op(kw::InProcStack).Named(kw::VCall, "end").Op(kw::OutProcStack)
                                   .GlobalVar(12, 4).Op(kw::IntIncAffect))};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    Code c;
    c.Op(kw::InProcStack);
    if (elsewhere) c.Op1(vt::ComponentRef, ScriptKey(2)).Op(kw::UltraMdf);
    c.Named(kw::VCall, deeper ? "mid" : "end").Op(kw::OutProcStack).GlobalVar(4, 4).Op(kw::IntIncAffect);
    c.Op(kw::ReturnTrack);
    const auto [s, other] = LoadBoth(c, 8);
    ASSERT_TRUE(s && other);
    SCR_UpdateInstance(s);
    EXPECT_EQ(SCR_VMFault(), nullptr);
    const SCR_Component* callee = elsewhere ? other : s;
    EXPECT_EQ(IntVar(callee, 2), 1) << "the callee ran";
    if (deeper) {
        // mid and end always run on the same component, so here the kind of ending alone decides,
        // whether or not the track called elsewhere.
        EXPECT_EQ(IntVar(callee, 3), p.ends ? 0 : 1) << "the middle frame goes on";
    }
    // The caller is cut off only when the ending passes on and the call stayed on its own
    // component. A call on component 2 stops the ending at the border.
    EXPECT_EQ(IntVar(s, 1), p.ends && !elsewhere ? 0 : 1) << "the caller goes on";
    ExpectVmBackAt(s, 3);
}

// Five endings, each on both components and with or without mid: 20 runs.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CallEnds,
    ::testing::Combine(::testing::Values(EndCase{"returninstance", Code().Op(kw::ReturnInstance), true},
                                         EndCase{"returntrack", Code().Op(kw::ReturnTrack), true},
                                         EndCase{"return", Code().Op(kw::Return), false},
                                         EndCase{"wait", Code().Float(0).Op(kw::Wait), false},
                                         EndCase{"end marker", Code(), false}),
                       ::testing::Bool(), ::testing::Bool()));

}  // namespace
}  // namespace scrtest

namespace scrtest {
namespace {

// ---- the fused forms of component variables against what their
// instructions do ----

struct VariableCase {
    const char* what;
    Code code;              // runs once; then the track ends
    std::vector<int32_t> want;  // v0, v1, ...
};
void PrintTo(const VariableCase& c, std::ostream* os) { *os << c.what; }
class OwnVariables : public ScriptTest, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(OwnVariables, MatchTheInstructionsTheyReplace) {
    const VariableCase& p = GetParam();
    // The added return ends the track, so each case runs exactly once. The function has two ints
    // of locals.
    AddProgram(1, Then(p.code, Code().Op(kw::ReturnTrack)), Ints(2));
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SCR_VMFault(), nullptr) << SCR_VMFault();
    // Only the variables listed in want are compared; the ones behind them are left unchecked.
    for (size_t i = 0; i < p.want.size(); ++i) EXPECT_EQ(IntVar(s, uint32_t(i)), p.want[i]) << p.what << ": v" << i;
    EXPECT_EQ(SCR_Stack.count, 0u);
}

// v1 = a; if (v1 <cmp> b) v0 = 1
Code IfVariable(int32_t a, uint32_t cmp, int32_t b) {
    Code c;
    c.GlobalVar(4, 4).Op1(kw::Affect44, uint32_t(a));
    // A false condition jumps over the store, so v0 keeps 0. v1 still holds a, which is why the
    // expected lists are the outcome followed by a.
    c.GlobalVar(4, 4).Int(b).Op(cmp).Jump(kw::JumpFalseSp, "no").GlobalVar(0, 4).Op1(kw::Affect44, 1).Label("no");
    return c;
}

// v2 = 10; v3 = 3; local 1 = 4; v2 = v2 <op> E
Code CompoundOn(const Code& e, uint32_t op) {
    Code c;
    // The two operands besides v2 get different values, v3 = 3 and local 1 = 4, so a form that
    // reads the wrong one gives a wrong result.
    c.GlobalVar(8, 4).Op1(kw::Affect44, 10).GlobalVar(12, 4).Op1(kw::Affect44, 3);
    c.Op1(kw::LocalVar, 1).Op1(kw::Affect44, 4);
    // v2 is pushed as the target and again as the left operand, and E follows as the right one.
    c.GlobalVar(8, 4).GlobalVar(8, 4);
    for (uint32_t w : e.Build()) c.Raw(w);
    c.Op(op).Op(kw::Affect4);
    return c;
}

Code Bits(float f) {
    uint32_t w;
    // Copies the bit pattern instead of converting, so v1 holds the float exactly as a float
    // variable would.
    std::memcpy(&w, &f, 4);
    return Code().GlobalVar(4, 4).Op1(kw::Affect44, w);
}

// Worked out for the compounds, with v2 = 10: 10 + 5 = 15, 10 - 4 = 6, 10 * 3 = 30, 10 + 3 * 2 =
// 16, 10 - (4 + 1) = 5 and 10 * 10 = 100. v3 stays 3 in each. The loop stops with its counter at
// 100 and the sum at 3 * 4950.
INSTANTIATE_TEST_SUITE_P(
    Forms, OwnVariables,
    ::testing::Values(
        VariableCase{"3 < 5", IfVariable(3, kw::IntLess, 5), {1, 3}},
        VariableCase{"5 < 5", IfVariable(5, kw::IntLess, 5), {0, 5}},
        VariableCase{"5 <= 5", IfVariable(5, kw::IntLessEq, 5), {1, 5}},
        VariableCase{"-1 > -2", IfVariable(-1, kw::IntGreat, -2), {1, -1}},
        VariableCase{"4 >= 5", IfVariable(4, kw::IntGreatEq, 5), {0, 4}},
        VariableCase{"7 == 7", IfVariable(7, kw::IntEqual, 7), {1, 7}},
        VariableCase{"7 != 7", IfVariable(7, kw::IntDifferent, 7), {0, 7}},
        // A float's bits compare as the int they are: 2.5f is 0x40200000.
        VariableCase{"a float variable read as an int",
                     Then(Bits(2.5f), Code().GlobalVar(4, 4).Int(0x40000000).Op(kw::IntLess)
                                          .Jump(kw::JumpFalseSp, "no").GlobalVar(0, 4).Op1(kw::Affect44, 1)
                                          .Label("no")),
                     {0, 0x40200000}},
        VariableCase{"the loop with its counters in variables",
                     Code().GlobalVar(4, 4).Op1(kw::Affect44, 0).GlobalVar(8, 4).Op1(kw::Affect44, 0)
                         .Label("loop").GlobalVar(4, 4).Int(100).Op(kw::IntLess).Jump(kw::JumpFalseSp, "end")
                         .GlobalVar(8, 4).GlobalVar(8, 4).GlobalVar(4, 4).Op1(kw::IntMulCst, 3).Op(kw::IntPlus)
                         .Op(kw::Affect4).GlobalVar(4, 4).Op(kw::IntIncAffect).Jump(kw::Jump, "loop")
                         .Label("end").GlobalVar(0, 4).GlobalVar(8, 4).Op(kw::Affect4),
                     {3 * 4950, 100, 3 * 4950}},
        VariableCase{"an increment without a jump",
                     Code().GlobalVar(4, 4).Op(kw::IntIncAffect).GlobalVar(4, 4).Op(kw::IntIncAffect),
                     {0, 2}},
        VariableCase{"an increment through an 8-byte reference", Code().GlobalVar(4, 8).Op(kw::IntIncAffect), {0, 1}},
        VariableCase{"v - 2, v + 5, v * -3 as values",
                     Code().GlobalVar(4, 4).Op1(kw::Affect44, 7)
                         .GlobalVar(0, 4).GlobalVar(4, 4).Op1(kw::IntMinusCst, 2).Op(kw::Affect4)
                         .GlobalVar(8, 4).GlobalVar(4, 4).Op1(kw::IntPlusCst, 5).Op(kw::Affect4)
                         .GlobalVar(12, 4).GlobalVar(4, 4).Op1(kw::IntMulCst, uint32_t(-3)).Op(kw::Affect4),
                     {5, 7, 12, -21}},
        VariableCase{"v = v + literal", CompoundOn(Code().Int(5), kw::IntPlus), {0, 0, 15, 3}},
        VariableCase{"v = v - local", CompoundOn(Code().Op1(kw::LocalVar, 1), kw::IntMinus), {0, 0, 6, 3}},
        VariableCase{"v = v * variable", CompoundOn(Code().GlobalVar(12, 4), kw::IntMul), {0, 0, 30, 3}},
        VariableCase{"v = v + variable * 2", CompoundOn(Code().GlobalVar(12, 4).Op1(kw::IntMulCst, 2), kw::IntPlus),
                     {0, 0, 16, 3}},
        VariableCase{"v = v - (local + 1)", CompoundOn(Code().Op1(kw::LocalVar, 1).Op1(kw::IntPlusCst, 1), kw::IntMinus),
                     {0, 0, 5, 3}},
        VariableCase{"v = v * v", CompoundOn(Code().GlobalVar(8, 4), kw::IntMul), {0, 0, 100, 3}}));

// With a target prefix pending, each access takes its own target: the first
// of a run the prefix's, the rest the caller's own component.
TEST_F(TwoComponents, VariableRunsAfterAPrefixTakeItsTargetFirst) {
    auto other = [] { return Code().Op1(vt::ComponentRef, ScriptKey(2)).Op(kw::UltraMdf); };
    Code c;
    // The caller's own v1 is 0 and its v2 is 10, unlike the other component's values, so each
    // later result tells which component was read.
    c.GlobalVar(4, 4).Op1(kw::Affect44, 0).GlobalVar(8, 4).Op1(kw::Affect44, 10);
    c = Then(c, other()).GlobalVar(4, 4).Op1(kw::Affect44, 9);
    // [other] v1 < 5 is 9 < 5: false, where the own v1 (0) would pass.
    c = Then(c, other()).GlobalVar(4, 4).Int(5).Op(kw::IntLess).Jump(kw::JumpFalseSp, "no");
    c.GlobalVar(0, 4).Op1(kw::Affect44, 1).Label("no");
    // [other] v2 = v2 + 4, the second v2 the own one.
    c = Then(c, other()).GlobalVar(8, 4).GlobalVar(8, 4).Int(4).Op(kw::IntPlus).Op(kw::Affect4);
    // Only the 9 and the references right behind a prefix reach component 2. Its v2 was just set
    // to the caller's 10 plus 4, so 14, and its v3 now becomes 1 while the caller's stays 0.
    c = Then(c, other()).GlobalVar(12, 4).Op(kw::IntIncAffect);
    // v5 = [other] v4 + 2
    c = Then(c, other()).GlobalVar(16, 4).Op1(kw::Affect44, 5);
    // The target v5 is pushed before the prefix and so belongs to the caller. The prefix then
    // applies to v4, which gives 5 + 2 = 7.
    c = Then(c.GlobalVar(20, 4), other()).GlobalVar(16, 4).Op1(kw::IntPlusCst, 2).Op(kw::Affect4);
    c.Op(kw::ReturnTrack);
    const auto [s, o] = LoadBoth(c, 2);
    ASSERT_TRUE(s && o);
    SCR_UpdateInstance(s);
    EXPECT_EQ(SCR_VMFault(), nullptr) << SCR_VMFault();
    EXPECT_EQ(IntVar(s, 0), 0) << "the compare read the other component's v1";
    EXPECT_EQ(IntVar(o, 1), 9);
    EXPECT_EQ(IntVar(o, 2), 14);
    EXPECT_EQ(IntVar(s, 2), 10);
    EXPECT_EQ(IntVar(o, 3), 1);
    EXPECT_EQ(IntVar(s, 3), 0);
    EXPECT_EQ(IntVar(s, 5), 7);
    ExpectVmBackAt(s, 0);
}

// A component whose variables a run read last goes: the next run's access
// to it finds no script instance (the check remembers no gone component).
TEST_F(TwoComponents, AVariableOfAGoneComponentEndsTheInstance) {
    Code c;
    c.Label("top").Op1(vt::ComponentRef, ScriptKey(2)).Op(kw::UltraMdf).GlobalVar(4, 4).Op(kw::IntIncAffect);
    // The wait ends the frame's run and the jump starts the next round, so each update raises v1
    // of component 2 once.
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "top");
    const auto [s, o] = LoadBoth(c, 2);
    ASSERT_TRUE(s && o);
    SCR_UpdateInstance(s);
    ASSERT_EQ(SCR_VMFault(), nullptr) << SCR_VMFault();
    EXPECT_EQ(IntVar(o, 1), 1);
    // Taken out of the fixture's list first, so that the list does not go on holding a component
    // that has been removed.
    components_.erase(std::find(components_.begin(), components_.end(), o));
    o->Unregister(true);
    // The code has not changed since the update that worked; only its target is gone. The access
    // must therefore check the component again and not rely on the earlier result.
    SCR_UpdateInstance(s);
    ASSERT_NE(SCR_VMFault(), nullptr);
    EXPECT_NE(std::string(SCR_VMFault()).find("no script instance"), std::string::npos) << SCR_VMFault();
    EXPECT_EQ(s->faulted, 1u);
}

// The locals are 52 bytes, so the pop to 48 still fits and the one to 52 is the first outside; the
// pair must fault at the second. In the freed array case, v10 keeps the storage word, the array is
// freed, the word is put back and the word at 4 is set to 1. The read of element 0 must still be
// refused.
INSTANTIATE_TEST_SUITE_P(
    FusedBounds, Faults,
    ::testing::Values(
        FaultCase{"fused compare past the area",
                  Code().GlobalVar(64, 4).Int(1).Op(kw::IntLess).Jump(kw::JumpFalseSp, "x").Label("x")},
        FaultCase{"fused increment past the area", Code().GlobalVar(64, 4).Op(kw::IntIncAffect)},
        FaultCase{"fused compound past the area",
                  Code().GlobalVar(64, 4).GlobalVar(64, 4).Int(1).Op(kw::IntPlus).Op(kw::Affect4)},
        FaultCase{"fused constant arithmetic past the area", Code().GlobalVar(64, 4).Op1(kw::IntPlusCst, 1)},
        FaultCase{"parameter pops past the locals",
                  Code().Int(1).Int(2).Op2(kw::PopProc, 4, 48).Op2(kw::PopProc, 4, 52)},
        FaultCase{"parameter pops from an empty stack", Code().Op2(kw::PopProc, 4, 0).Op2(kw::PopProc, 4, 4)},
        // The storage word of a freed array put back: the block went.
        FaultCase{"dynamic array with the storage it freed",
                  Code().GlobalVar(16, 20).Int(1).Op1(kw::DynAdd, 4)
                      .GlobalVar(40, 4).GlobalVar(16, 20).Op1(kw::Field, 12).Op(kw::Affect4)
                      .GlobalVar(16, 20).Op(kw::DynFree).Op(kw::OutProcStack)
                      .GlobalVar(16, 20).Op1(kw::Field, 12).GlobalVar(40, 4).Op(kw::Affect4)
                      .GlobalVar(16, 20).Op1(kw::Field, 4).Op1(kw::Affect44, 1)
                      .GlobalVar(16, 20).Int(0).Op1(kw::DynGetAt, 4)}));

// ---- calls of several int arguments against the instructions ----

struct ArgsCallCase {
    const char* what;
    uint32_t call;
    std::vector<uint32_t> keys;
    Code arguments;  // with local 1 = 10, local 2 = 3
    ProcFile callee;
    int32_t expected;  // three calls summed
};
void PrintTo(const ArgsCallCase& c, std::ostream* os) { *os << c.what; }
class ArgumentsCalls : public ScriptTest, public ::testing::WithParamInterface<ArgsCallCase> {};

TEST_P(ArgumentsCalls, MatchTheInstructionsTheyReplace) {
    const ArgsCallCase& p = GetParam();
    ProcBlockFile b;
    b.procs = {p.callee};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    // Local 0 is the loop counter of CallThreeTimes, so the values for the arguments go into
    // locals 1 and 2.
    const Code c = CallThreeTimes(Code().Op1(kw::LocalVar, 1).Op1(kw::Affect44, 10).Op1(kw::LocalVar, 2)
                                      .Op1(kw::Affect44, 3),
                                  p.arguments, p.call, p.keys);
    AddProgram(1, c, Ints(3), Ints(16), {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* s = Run(1);
    EXPECT_EQ(SCR_VMFault(), nullptr) << SCR_VMFault();
    EXPECT_EQ(IntVar(s, 0), p.expected) << p.what;
    EXPECT_EQ(SCR_Stack.count, 0u);
    EXPECT_EQ(SCR_VM->frameIndex, 0u);
    // The callee ran in frame 1. A mark left there would carry over into the next call that uses
    // the frame.
    EXPECT_EQ(SCR_VM->frames[1].markDepth, 0u);
}

// A callee of n int parameters popped into locals at the offsets given
// (the first pop takes the last argument), returning the body's value.
ProcFile Params(std::vector<uint32_t> offsets, Code body, uint32_t locals = 4) {
    Code c;
    // With offsets 4 and 0 the last argument goes to local 1 and the first to local 0, so the
    // locals follow the order in which the arguments were written.
    for (uint32_t o : offsets) c.Op2(kw::PopProc, 4, o);
    return Proc("f", Then(c, body), Ints(locals));
}
// a - b * c with a, b, c in locals 0, 1, 2.
Code MinusMul() {
    return Code().Op1(kw::LocalVar, 0).Op1(kw::LocalVar, 1).Op1(kw::LocalVar, 2).Op(kw::IntMul).Op(kw::IntMinus)
        .Op1(kw::ReturnPP, 4);
}
// a - b with a, b in locals 0, 1.
Code MinusTwo() { return Code().Op1(kw::LocalVar, 0).Op1(kw::LocalVar, 1).Op(kw::IntMinus).Op1(kw::ReturnPP, 4); }

// Each result is three times one call: 10 - 4 gives 18, 4 - 10 gives -18, 10 - 3 * 2 gives 12 and
// 100 - 10 * 3 gives 210. Subtraction shows the order of the arguments: popped the other way
// round, 10 and 4 give -18 instead of 18.
INSTANTIATE_TEST_SUITE_P(
    Forms, ArgumentsCalls,
    ::testing::Values(
        ArgsCallCase{"vcall, local and literal", kw::VCall, {}, Code().Op1(kw::LocalVar, 1).Int(4),
                     Params({4, 0}, MinusTwo()), 18},
        ArgsCallCase{"call, literal and local", kw::Call, {}, Code().Int(4).Op1(kw::LocalVar, 1),
                     Params({4, 0}, MinusTwo()), -18},
        ArgsCallCase{"vcall, a pair of locals and a literal", kw::VCall, {},
                     Code().Op1(kw::LocalVar, 1).Op1(kw::LocalVar, 2).Int(2), Params({8, 4, 0}, MinusMul()), 12},
        ArgsCallCase{"mcall, a literal and a pair of locals", kw::MCall, {ModelKey(1)},
                     Code().Int(100).Op1(kw::LocalVar, 1).Op1(kw::LocalVar, 2), Params({8, 4, 0}, MinusMul()), 210},
        ArgsCallCase{"mmcall, four literals", kw::MMCall, {0xFFFFFFFFu, 0xFFFFFFFFu},
                     Code().Int(50).Int(2).Int(3).Int(4),
                     Params({12, 8, 4, 0}, Code().Op1(kw::LocalVar, 0).Op1(kw::LocalVar, 1).Op1(kw::LocalVar, 2)
                                               .Op(kw::IntMul).Op(kw::IntMinus).Op1(kw::LocalVar, 3).Op(kw::IntMinus)
                                               .Op1(kw::ReturnPP, 4)),
                     3 * (50 - 6 - 4)},
        ArgsCallCase{"vcall into parameters popped in the other order", kw::VCall, {},
                     Code().Op1(kw::LocalVar, 1).Int(4), Params({0, 4}, MinusTwo()), -18},
        ArgsCallCase{"vcall of a callee that jumps to its parameter pops", kw::VCall, {},
                     Code().Op1(kw::LocalVar, 1).Int(4),
                     Proc("f", Then(Code().Jump(kw::Jump, "in").Label("in").Op2(kw::PopProc, 4, 4)
                                        .Op2(kw::PopProc, 4, 0),
                                    MinusTwo()),
                          Ints(4)),
                     18}));

}  // namespace
}  // namespace scrtest
