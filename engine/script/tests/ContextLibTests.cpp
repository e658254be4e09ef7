// The running context from script code: track columns switched now or at
// the next frame, the transition a track sees, globals of script
// components, main actors and model tests.

#include <gtest/gtest.h>

#include "script/lib/ControlLib.h"
#include "script/tests/ScriptTestKit.h"

namespace scrtest {
namespace {

// Function 2, the second track: v1 counts its runs, v2 = the transition
// test for "just entered".
class TrackTest : public ScriptTest {
protected:
    // Must be called before Open, like AddProgram. Variables are addressed by byte offset and
    // size, so GlobalVar(4, 4) is v1 and GlobalVar(0, 4) is v0.
    void AddTrack() {
        FunctionFile f;
        f.name = "second";
        f.locals = Ints(8);
        f.code = Then(Then(Code().GlobalVar(4, 4).Op(kw::IntIncAffect), Assign(2, Code().Int(1).Op(7196))),
                      Code().Op(kw::ReturnTrack))
                     .Build();
        f.code.push_back(0);
        Add(FunctionKey(2), "second.fct", FunctionResource(f));
    }
    // Leaves the key of the second track on the stack as the argument of the change functions.
    // Where a column is given too, it has to be pushed before this.
    Code Track() { return Code().Op1(55, FunctionKey(2)); }
};

TEST_F(TrackTest, AChangeNowRunsTheNewTrackInTheSameFrameAndAChangeInTheNext) {
    struct Case {
        const char* what;
        Code call;
        int32_t after;        // v3: statements after the call in frame 1
        int32_t secondRuns1;  // v1 after frame 1
        int32_t secondRuns2;  // v1 after frame 2
    };
    // A change now gives up the rest of the calling track: v3 stays 0, while v1 reads 1 after
    // frame 1 and 2 after frame 2. A plain change lets the caller finish first, so v3 is 1 and v1
    // goes from 0 to 1. Column 0 behaves like the current column because these programs run in it.
    const Case cases[] = {
        {"change now", Then(Track(), Code().Op(7102)), 0, 1, 2},
        {"change on the current column", Then(Track(), Code().Op(7101)), 1, 0, 1},
        {"change of column 0", Then(Code().Int(0), Then(Track(), Code().Op(7100))), 1, 0, 1},
        {"change of a column outside 0..4", Then(Code().Int(5), Then(Track(), Code().Op(7100))), 1, 0, 0},
        {"stop", Code().Op(7104), 1, 0, 0},
    };
    AddTrack();
    // The cases become programs 10 to 14. In each, v0 is raised before the call and v3, at byte
    // offset 12, after it.
    for (uint32_t i = 0; i < std::size(cases); ++i)
        AddProgram(10 + i,
                   Then(Then(Code().GlobalVar(0, 4).Op(kw::IntIncAffect), cases[i].call),
                        Code().GlobalVar(12, 4).Op(kw::IntIncAffect).Op(kw::ReturnTrack)),
                   Ints(8), Ints(16), {{FunctionKey(2), kFunction}});
    Open();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.what);
        SCR_Component* s = Run(10 + i);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->faulted);
        EXPECT_EQ(IntVar(s, 3), k.after);
        EXPECT_EQ(IntVar(s, 1), k.secondRuns1);
        // v2 is written by the second track alone, so it says nothing in the cases where that
        // track did not run in the first frame.
        if (k.secondRuns1 == 1) {
            EXPECT_EQ(IntVar(s, 2), 1) << "the new track was just entered";
        }
        // Run has carried out frame 1; this update is frame 2.
        SCR_UpdateInstance(s);
        EXPECT_EQ(IntVar(s, 1), k.secondRuns2);
        if (k.secondRuns2 == 2) {
            EXPECT_EQ(IntVar(s, 2), 0) << "a track kept is no longer entered";
        }
    }
}

TEST_F(ScriptTest, GlobalsBelongToTheirComponentAndMainActorsToTheProcess) {
    AddProgram(2, Code().Op(kw::ReturnTrack));
    Code c;
    c.Int(1).Int(7).Op(7114);
    c.Int(2).Float(1.5f).Op(7115);
    // Only entries 0 to 3 exist. Index 9 is ignored without a fault, so the statements that follow
    // still run.
    c.Int(9).Int(5).Op(7114);  // refused
    c = Then(c, Assign(0, Code().Int(1).Op(7117)));
    c = Then(c, Assign(1, Code().Int(2).Op(7118)));
    c = Then(c, Assign(2, Code().Int(-1).Op(7117)));
    // The get is addressed to the component of program 2, whose entry 1 was not set. Reading 0
    // here, and not the 7 stored above, shows that the index alone does not decide which value is
    // read.
    c = Then(c, Assign(3, Code().Int(1).Op1(vt::ComponentRef, ScriptKey(2)).Op(kw::UltraMdf).Op(7117)));
    c.Int(2).Int(0x41).Op(7109);
    c.Int(4).Int(0x43).Op(7109);  // refused
    c = Then(c, Assign(4, Code().Int(2).Op(7111)));
    c.Int(2).Op(7110);
    c = Then(c, Assign(5, Code().Int(2).Op(7111)));
    c = Then(c, Assign(6, Code().Op(7146)));
    c = Then(c, Assign(7, Code().Int(int32_t(ModelKey(1))).Op(7132)));
    c = Then(c, Assign(8, Code().Int(int32_t(ModelKey(2))).Op(7132)));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c);
    Open();
    // Loaded before program 1 runs, because that program addresses this component by reference.
    SCR_Component* other = Load(2);
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 0), 7);
    // The variable holds the bits of the float, which are read back as a word and reinterpreted.
    // 1.5 is exact in binary, so plain equality is enough.
    EXPECT_EQ(FloatOf(WordVar(s, 1)), 1.5f);
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(IntVar(s, 3), 0) << "another component's globals are its own";
    EXPECT_EQ(other->intParams[1], 0);
    EXPECT_EQ(IntVar(s, 4), 0x41);
    EXPECT_EQ(IntVar(s, 5), 0);
    // The refused slot 4 must not wrap round to slot 0, which would then hold 0x43.
    EXPECT_EQ(SCR_MainActorGet(0), 0u);
    EXPECT_EQ(WordVar(s, 6), ModelKey(1));
    EXPECT_EQ(IntVar(s, 7), 1);
    EXPECT_EQ(IntVar(s, 8), 0);
    for (int32_t i : {0, 2, 3}) EXPECT_EQ(s->intParams[i], 0) << i;
}

}  // namespace
}  // namespace scrtest
