// Triggers and messages run through the script machine: a trigger bound to
// a procedure by block key and name, run with a stock; a script that
// subscribes a trigger to a message id and sends itself that message.

#include <gtest/gtest.h>

#include "script/vm/MessageReceiver.h"
#include "script/vm/Messages.h"
#include "script/vm/Trigger.h"
#include "script/vm/TriggerRun.h"
#include "script/tests/ScriptTestKit.h"
#include "testing/ScriptMessageSample.h"

namespace scrtest {
namespace {

class TriggerTest : public ScriptTest {
protected:
    void TearDown() override {
        SCR_DestroyMessageRouter();
        SCR_GameMessages().Clear();
        ScriptTest::TearDown();
    }
    // A program whose block holds "add" (flags 1): v1 += the stock's int 0,
    // answering 5; and "hidden" (flags 0).
    void AddBlockProgram() {
        const ProcFile add = StockProcedure(
            "add", Code().GlobalVar(4, 4).Op1(kw::LocalVar, 0).Op(kw::IntPlusAffect).Int(5).Op(kw::Return));
        ProcFile hidden = add;
        hidden.name = "hidden";
        hidden.flags = 0;
        ProcBlockFile b;
        b.procs = {hidden, add};
        Add(BlockKey(1), "b.prc", ProcBlockResource(b));
        AddProgram(1, Code().GlobalVar(0, 4).Op(kw::IntIncAffect), Ints(8), Ints(16), {{BlockKey(1), kProcBlock}});
    }
};

TEST_F(TriggerTest, BindsOnlyCallableProceduresOfItsBlock) {
    AddBlockProgram();
    Open();
    ASSERT_NE(Load(1), nullptr);
    struct Case {
        uint32_t block;
        const char* name;
        bool bound;
    } cases[] = {{BlockKey(1), "add", true}, {BlockKey(1), "hidden", false}, {BlockKey(1), "ad", false},
                 {BlockKey(2), "add", false}, {0, "add", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCR_Trigger t = NamedTrigger(c.block, c.name);
        SCR_TriggerResolve(&t);
        EXPECT_EQ(SCR_IsValidTrigger(&t.head), c.bound);
    }
}

TEST_F(TriggerTest, ACallRunsTheProcedureWithTheStockOnItsTarget) {
    AddBlockProgram();
    Open();
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    SCR_Trigger t = NamedTrigger(BlockKey(1), "add");
    t.head.targetKey = 0;
    SCR_TriggerBind(&t);
    t.head.target = PTR32_Encode(static_cast<MDF*>(s));
    t.stock.ints[0] = 30;
    SCR_ResetVM(s);
    EXPECT_EQ(SCR_TriggerCall(&t, true), 5);
    EXPECT_EQ(IntVar(s, 1), 30);
    SCR_Stock other{};
    other.ints[0] = 12;
    EXPECT_EQ(SCR_TriggerCallWithStock(&t, &other, true), 5);
    EXPECT_EQ(IntVar(s, 1), 42);
    EXPECT_EQ(SCR_VM->frameIndex, 0u);
    // No function: nothing runs, the result is 0.
    SCR_Trigger none = NamedTrigger(BlockKey(1), "hidden");
    SCR_TriggerBind(&none);
    EXPECT_EQ(SCR_TriggerCall(&none, true), 0);
    EXPECT_EQ(IntVar(s, 1), 42);
}

TEST_F(TriggerTest, ARunOnItsOwnComponentPassesTheEndOfTrackOnAndElsewhereContinues) {
    ProcFile stop;
    stop.name = "stop";
    stop.flags = 2;
    stop.code = Code().Op(kw::ReturnTrack).Build();
    stop.code.push_back(0);
    ProcBlockFile b;
    b.procs = {stop};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    AddProgram(1, Code().Op(kw::ReturnTrack), Ints(8), Ints(16), {{BlockKey(1), kProcBlock}});
    AddProgram(2, Code().Op(kw::ReturnTrack));
    Open();
    SCR_Component* own = Load(1);
    SCR_Component* other = Load(2);
    SCR_Trigger t = NamedTrigger(BlockKey(1), "stop");
    SCR_TriggerBind(&t);
    ASSERT_TRUE(SCR_IsValidTrigger(&t.head));
    uint32_t site[2] = {1, 0};
    SCR_ResetVM(own);
    t.head.target = PTR32_Encode(static_cast<MDF*>(own));
    EXPECT_EQ(SCR_TriggerRun(&t.head, &t.stock, site), uintptr_t(SCR_StatusEndTrack));
    t.head.target = PTR32_Encode(static_cast<MDF*>(other));
    EXPECT_EQ(SCR_TriggerRun(&t.head, &t.stock, site), reinterpret_cast<uintptr_t>(site + 1));
    EXPECT_EQ(SCR_VM->keptComponent, reinterpret_cast<uintptr_t>(static_cast<MDF*>(own)));
}

TEST_F(TriggerTest, AMessageCallbackWithoutPayloadRunsWithAZeroStock) {
    AddBlockProgram();
    Open();
    SCR_Component* s = Load(1);
    SCR_MessageRecord record{7, 0x55, NamedTrigger(BlockKey(1), "add")};
    SCR_TriggerBind(&record.trigger);
    record.trigger.head.target = PTR32_Encode(static_cast<MDF*>(s));
    SCR_ResetVM(s);
    SCR_MessageCallback(&record, nullptr);
    EXPECT_EQ(IntVar(s, 1), 0);
    EXPECT_EQ(SCR_VM->messageWord, 0u);
    SCR_Stock payload{};
    payload.ints[0] = 9;
    SCR_MessageCallback(&record, &payload);
    EXPECT_EQ(IntVar(s, 1), 9);
}

TEST_F(TriggerTest, AScriptReceivesTheMessageItSendsItself) {
    for (const auto& part : qeltest::script::MessageScript(ScriptKey(1), ModelKey(1)))
        Add(part.key, part.name, part.bytes);
    Open();
    SCR_CreateMessageRouter(&SCR_GameMessages());
    SCR_Component* s = LoadKey(ScriptKey(1));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->faulted, 0u);
    SCR_UpdateInstance(s);
    EXPECT_EQ(SCR_GameMessages().HandlerCount(), 1u);
    EXPECT_EQ(SCR_GameMessages().Pending(), 1u);
    EXPECT_EQ(IntVar(s, 1), 0);
    // The message step delivers what the frame before sent.
    for (int frame = 2; frame <= 4; ++frame) {
        EXPECT_EQ(SCR_GameMessages().Deliver(), 1u);
        EXPECT_EQ(IntVar(s, 1), frame - 1);
        SCR_UpdateInstance(s);
        EXPECT_EQ(IntVar(s, 0), frame);
    }
    EXPECT_EQ(s->faulted, 0u);
    // Freeing the component takes its handlers with it.
    s->Unregister(true);
    components_.clear();
    EXPECT_EQ(SCR_GameMessages().HandlerCount(), 0u);
    EXPECT_EQ(SCR_GameMessages().Deliver(), 0u);
}

// A trigger literal holds, after its keys and index, the words where a
// bound trigger keeps its target, function and native flag: a script
// file's values there never serve as addresses.
struct StoredWordsCase {
    const char* what;
    qeltest::script::StoredTriggerWords stored;
    bool runs;
};
void PrintTo(const StoredWordsCase& c, std::ostream* os) { *os << c.what; }
class StoredTriggerWords : public TriggerTest, public ::testing::WithParamInterface<StoredWordsCase> {};

TEST_P(StoredTriggerWords, AreClearedBeforeTheTriggerIsBound) {
    const StoredWordsCase& c = GetParam();
    for (const auto& part : qeltest::script::MessageScript(ScriptKey(1), ModelKey(1), c.stored))
        Add(part.key, part.name, part.bytes);
    Open();
    SCR_CreateMessageRouter(&SCR_GameMessages());
    SCR_Component* s = LoadKey(ScriptKey(1));
    ASSERT_NE(s, nullptr);
    SCR_UpdateInstance(s);
    ASSERT_EQ(SCR_GameMessages().HandlerCount(), 1u);
    EXPECT_EQ(SCR_GameMessages().Deliver(), 1u);
    SCR_UpdateInstance(s);
    EXPECT_EQ(SCR_GameMessages().Deliver(), 1u);
    EXPECT_EQ(IntVar(s, 1), c.runs ? 2 : 0) << "received, on the subscriber";
    EXPECT_EQ(IntVar(s, 0), 2);
    EXPECT_EQ(s->faulted, 0u);
    EXPECT_EQ(SCR_VMFault(), nullptr) << SCR_VMFault();
}

INSTANTIATE_TEST_SUITE_P(
    Literal, StoredTriggerWords,
    ::testing::Values(StoredWordsCase{"a target word without a world key", {0x12345678u, 0, 0, true}, true},
                      StoredWordsCase{"a function word marked native", {0, 0x12345678u, 1, true}, true},
                      StoredWordsCase{"a target word without a block key", {0x12345678u, 0, 0, false}, false},
                      StoredWordsCase{"every word without a block key", {0x12345678u, 0x12345678u, 1, false}, false}));

// The same words in a trigger and a signal variable's initial data, the
// function word marked native: both run "add" on the caller, by name.
TEST_F(TriggerTest, StoredVariablesAreBoundByTheirNamesAlone) {
    ProcBlockFile b;
    b.procs = {StockProcedure("add", Code().GlobalVar(456, 4).Op1(kw::LocalVar, 0).Op(kw::IntPlusAffect))};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    // trigger (0, 228 bytes), signal (228, 88), the signal's stock (316,
    // 140), the sum (456).
    Layout vars;
    const std::pair<uint32_t, uint32_t> shapes[] = {{49, 228}, {vt::Signal, 88}, {vt::Stock, 140}, {vt::Int, 4}};
    for (const auto& [type, size] : shapes) {
        Var v;
        v.name = "v" + std::to_string(vars.vars.size());
        v.type = type;
        v.offset = vars.byteSize;
        v.size = size;
        vars.vars.push_back(v);
        vars.byteSize += size;
    }
    std::vector<uint32_t> init(vars.byteSize / 4, 0);
    for (uint32_t at : {0u, 57u}) {
        init[at] = BlockKey(1);
        std::memcpy(&init[at + 1], "add", 3);
        init[at + 19] = 0x12345678u;  // target
        init[at + 20] = 0x12345678u;  // function
        init[at + 21] = 1;            // native flag
    }
    init[22] = 30;  // the trigger's stock, int 0
    init[79] = 12;  // the signal's stock
    vars.init = init;
    Code c;
    c.GlobalVar(0, 228).Op(7134);
    c.GlobalVar(228, 88).GlobalVar(316, 140).Op(7143).Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), vars, {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->faulted, 0u);
    EXPECT_EQ(IntVar(s, 114), 42);
}

}  // namespace
}  // namespace scrtest

namespace scrtest {
namespace {

// A stored call site whose stamp word carries a stale high half (the model
// stamp written at run time): the name is still found by the low half.
TEST_F(ScriptTest, ACallSiteStampWithAHighHalfIsVerifiedByItsWordCount) {
    ProcFile p;
    p.name = "up";
    p.flags = 1;
    p.code = Code().GlobalVar(0, 4).Op(kw::IntIncAffect).Build();
    p.code.push_back(0);
    ProcBlockFile b;
    b.procs = {p};
    Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    Code c;
    c.Op(kw::InProcStack).Named(kw::Call, "up").Op(kw::OutProcStack);
    std::vector<uint32_t> words = c.Build();
    words[3] |= 0xFFFF0000u;  // inprocstack, call, resolution, stamp
    Code patched;
    for (uint32_t w : words) patched.Raw(w);
    AddProgram(1, patched, Ints(8), Ints(16), {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 0), 1);
}

}  // namespace
}  // namespace scrtest
