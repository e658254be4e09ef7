// Online answers, time, configuration defaults and debug traces, run from
// assembled code.

#include <gtest/gtest.h>

#include <cstring>

#include "core/FrameTimer.h"
#include "core/Ptr32.h"
#include "script/lib/CoreParts.h"
#include "script/lib/OnlineLib.h"
#include "script/tests/EngineLibraryKit.h"

namespace scrtest {
namespace {

// In the registry such an id fills the upper 16 bits of the key, so an exact lookup has to join it
// with a low half, as the session list case does with 0xFFFF.
constexpr uint32_t kLagGet = 5018, kConnectedStations = 5019, kConsoleName = 5029, kSessionListFill = 5009;
constexpr uint32_t kTimeGet = 7150, kTimeGetDT = 7151, kElapsed = 7152, kSuspend = 7153, kTimeSet = 7154,
                   kSetFactor = 7155, kGetFactor = 7156, kDiminution = 7157, kCoefDiminution = 7158;
constexpr uint32_t kConfigGetInt = 9001, kConfigGetOptionalFloat = 9014, kConfigLoadFile = 9010;
constexpr uint32_t kTraceEOL = 6001, kTraceInt = 6002, kTraceFloat = 6004, kTraceVector = 6005, kTraceString = 6006,
                   kTraceHexa = 6030, kRenderBox = 6041, kBreakpoint = 6009, kStrCreate = 6050, kDisplayInt = 9100;

using CoreRows = ScriptTest;

// An array of four ints at v0..v3, all 7 before each case.
TEST_F(CoreRows, ConnectedStationsFillTheArrayUpToItsOwnSize) {
    // The array is filled as asked or left alone: a count of 5 against 16 bytes, which hold four
    // ints, leaves all of them at 7 instead of writing four. v4 lies directly behind the array and
    // catches a write past its end.
    struct Case {
        int32_t count;
        int32_t written;  // entries that read -1
    } cases[] = {{4, 4}, {0, 0}, {2, 2}, {5, 0}, {-1, 0}, {INT32_MIN, 0}};
    // Programs have to be added before Open() and run after it, hence two loops over the cases; n
    // restarts at 1 so that each case meets its own program.
    uint32_t n = 1;
    for (const Case& c : cases) {
        Code code = Seq({Assign(0, Code().Int(7)), Assign(1, Code().Int(7)), Assign(2, Code().Int(7)),
                         Assign(3, Code().Int(7)), Assign(4, Code().Int(7)),
                         CallInto(5, Code().GlobalVar(0, 16).Int(c.count), kConnectedStations)});
        AddProgram(n++, code);
    }
    Open();
    n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        SCR_Component* s = Run(n++);
        ASSERT_EQ(s->faulted, 0u);
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(IntVar(s, uint32_t(i)), i < c.written ? -1 : 7) << i;
        // The answer is 0 in each case, so the result does not tell a refused count from an
        // accepted one.
        EXPECT_EQ(IntVar(s, 5), 0);
    }
    int32_t stations[2] = {3, 3};
    EXPECT_EQ(ONL_ConnectedStationsGet(stations, -5), 0);
    EXPECT_EQ(stations[0], 3);
}

TEST_F(CoreRows, OnlineAnswersAreThoseOfAStationAlone) {
    AddProgram(1, Seq({CallInto(0, Code().Int(3), kLagGet), CallInto(1, Code(), kConsoleName),
                       CallInto(2, Code().Int(1).Int(2).Int(3).Int(4), kSessionListFill)}));
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(IntVar(s, 0), 250);
    // The script variable holds a 32-bit encoded address, which has to be decoded before it can be
    // read as text.
    EXPECT_STREQ(PTR32_Decode<const char>(WordVar(s, 1)), "NONE");
    EXPECT_EQ(IntVar(s, 2), 1);
    // The same four arguments give 1 through the script call and 0 through the native kept in the
    // entry, so the two routes are checked apart. The cast must match the native's signature.
    const SCR_FunctionEntry* e = SCR_EntryAt(uint32_t(SCR_FindFunctionIndexExact((kSessionListFill << 16) | 0xFFFF)));
    EXPECT_EQ(reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t, int32_t)>(e->native)(1, 2, 3, 4), 0);
}

// With a frame time of 0.1 s: the diminutions as the cases give them.
TEST_F(CoreRows, DiminutionsCountAVariableDownByTheFrameTimeNotBelowZero) {
    // Each value loses 0.1 times its coefficient, or plain 0.1 without one, and is then raised to
    // 0 if negative: 1.0 - 0.1 * 2.0 = 0.8. The floor holds even when nothing is subtracted, so
    // -2.0 with coefficient 0 still becomes 0.
    struct Case {
        float value, coefficient, expected;
        bool withCoefficient;
    } cases[] = {{0.25f, 0, 0.15f, false}, {0.05f, 0, 0.0f, false}, {-1.0f, 0, 0.0f, false},
                 {0.1f, 0, 0.0f, false},   {0.5f, 0.0f, 0.5f, true}, {0.0f, 0.0f, 0.0f, true},
                 {-2.0f, 0.0f, 0.0f, true}, {1.0f, 2.0f, 0.8f, true}};
    uint32_t n = 1;
    for (const Case& c : cases) {
        // Pushes the address of v0, not its value: the function counts down in place and the
        // result is read back from the variable.
        Code args = Code().GlobalVar(0, 4);
        if (c.withCoefficient) args.Float(c.coefficient);
        AddProgram(n++, Seq({Assign(0, Code().Float(c.value)), Do(args, c.withCoefficient ? kCoefDiminution : kDiminution,
                                                                  false)}));
    }
    Open();
    // The timer is shared state outside the script components, so the frame time has to be in
    // place before the first program runs.
    SYS_FrameTimer().frameTime = 0.1f;
    n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        SCR_Component* s = Run(n++);
        ASSERT_EQ(s->faulted, 0u);
        EXPECT_FLOAT_EQ(FloatOf(WordVar(s, 0)), c.expected);
    }
}

TEST_F(CoreRows, GameTimeStandsStillWhileSuspendedAndTheFactorScalesTheFrameTime) {
    // With the clock at 10, the pair (10, 0) has elapsed and (10.5, 0) has not, so reaching the
    // exact moment counts. Suspension and factor are set last and outlive the program, which the
    // second one relies on.
    AddProgram(1, Seq({Do(Code().Float(10.0f), kTimeSet, false), CallInto(0, Code(), kTimeGet, false),
                       CallInto(1, Code().Float(10.0f).Float(0.0f), kElapsed, false),
                       CallInto(2, Code().Float(10.5f).Float(0.0f), kElapsed, false),
                       Do(Code().Int(1), kSuspend, false), Do(Code().Float(2.0f), kSetFactor, false),
                       CallInto(3, Code(), kGetFactor, false)}));
    // Reads the clock and the frame time first and resumes last; resuming earlier would not show
    // the suspended state.
    AddProgram(2, Seq({CallInto(0, Code(), kTimeGet, false), CallInto(1, Code(), kTimeGetDT, false),
                       Do(Code().Int(0), kSuspend, false)}));
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(FloatOf(WordVar(s, 0)), 10.0f);
    EXPECT_EQ(IntVar(s, 1), 1);
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(FloatOf(WordVar(s, 3)), 2.0f);
    // 0.05 s times the factor 2 gives 0.1 s, even while suspended: suspension stops the clock, not
    // the scaled frame time.
    EXPECT_FLOAT_EQ(SYS_BeginFrameTime(0.05f), 0.1f);
    SYS_EndFrameTime();
    SCR_Component* t = Run(2);
    EXPECT_EQ(FloatOf(WordVar(t, 0)), 10.0f);
    EXPECT_FLOAT_EQ(FloatOf(WordVar(t, 1)), 0.1f);
    SYS_BeginFrameTime(0.05f);
    SYS_EndFrameTime();
    // One frame after resuming adds 0.1 to 10. The suspended frame left no trace, or this would
    // read 10.2.
    EXPECT_FLOAT_EQ(TIME_Get(), 10.1f);
    // NaN compares unordered: not elapsed.
    EXPECT_EQ(TIME_Elapsed(NAN, 0.0f), 0);
    EXPECT_EQ(TIME_RealElapsed(0.0f, NAN), 0);
}

TEST_F(CoreRows, ConfigurationGettersAnswerTheirDefault) {
    AddProgram(1, Seq({CallInto(0, Code().Text("a").Text("b").Int(7), kConfigGetInt, false),
                       CallInto(1, Code().Text("a").Text("b").Float(0.5f), kConfigGetOptionalFloat, false),
                       CallInto(2, Code().Text("file.cfg"), kConfigLoadFile, false)}));
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(IntVar(s, 0), 7);
    EXPECT_EQ(FloatOf(WordVar(s, 1)), 0.5f);
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(PXWConfig_NativeFloatDefault(1, 2, 0.25f), 0.25f);
    // One vector serves as both pointer arguments. It ends equal to a default-constructed one, so
    // unlike the float getter this call does not keep the (1, 2, 3) it was given.
    mth::Vector3 out(1, 2, 3);
    PXWConfig_NativeVector(0, 0, &out, &out);
    EXPECT_EQ(out, mth::Vector3());
}

TEST_F(CoreRows, TracesCollectOneLineThatTheEndOfLineWrites) {
    // Pieces are joined as they come, without separators: 1.5, the vector and 255 in hexadecimal
    // run together, because only the text calls add spacing.
    AddProgram(1, Seq({Do(Code().Int(0).Text("x = "), kTraceString, false), Do(Code().Int(0).Int(-5), kTraceInt, false),
                       Do(Code().Int(0).Text(", "), kTraceString, false), Do(Code().Int(0).Float(1.5f), kTraceFloat, false),
                       Do(Code().Int(0).Vec(1, 2, 3), kTraceVector, false), Do(Code().Int(0).Int(255), kTraceHexa, false),
                       Do(Code().Int(0), kTraceEOL, false)}));
    Open();
    testing::internal::CaptureStderr();
    SCR_Component* s = Run(1);
    // Ends the capture before the first assertion, since a failing ASSERT leaves the test at once
    // and would keep stderr captured.
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_NE(log.find("[Script] x = -5, 1.5(1, 2, 3)0xFF\n"), std::string::npos) << log;
    // The collected line is empty after the write, so the next trace starts a new one.
    EXPECT_STREQ(DBG_TraceLine(), "");
}

// The debug stubs pop exactly what the script pushed: a matrix and two
// vectors for the box, and the results land in their variables.
TEST_F(CoreRows, DebugStubsKeepTheStackAndTheCallTarget) {
    // The calls follow each other in one program, so a stub that popped a word too many or too few
    // would disturb the ones behind it.
    Code c = Seq({Assign(0, Code().Int(1)), Do(Code().GlobalVar(0, 64).Vec(1, 1, 1).Vec(2, 2, 2).Int(3), kRenderBox, false),
                  Do(Code(), kBreakpoint, false), CallInto(1, Code().Vec(0, 0, 0).Int(0).Int(0).Int(0), kStrCreate, false),
                  CallInto(2, Code().Int(0).Int(0).Int(0).Int(0).Int(0), kDisplayInt, false)});
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(IntVar(s, 1), -1);
    EXPECT_EQ(IntVar(s, 2), 1);
}

}  // namespace
}  // namespace scrtest
