// Callbacks, triggers, signals and rules from script code: trigger and
// signal calls that end the caller's instance or track, listener and hook
// signals with the event key they run under, and rules paused by name.

#include <gtest/gtest.h>

#include <cstring>

#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "kernel/Hooks.h"
#include "script/vm/TriggerRun.h"
#include "script/lib/ControlLib.h"
#include "script/tests/ScriptTestKit.h"
#include "testing/ScriptSamples.h"

namespace scrtest {
namespace {

SCR_Signal Signal(const char* name, MDF* target) {
    SCR_Signal s{};
    s.blockKey = BlockKey(1);
    std::strncpy(s.name, name, sizeof s.name - 1);
    SCR_Trigger t{};
    t.head = s;
    SCR_TriggerBind(&t);
    t.head.target = PTR32_Encode(target);
    return t.head;
}

class CallbackTest : public ScriptTest {
protected:
    // The block: "end" ends the running instance, "endtrack" its track,
    // "add" adds the stock's int 1 to v61, "kind" stores the callback kind
    // in v62 and counts its runs in v63 (past the trigger or signal at v0).
    void AddBlock() {
        ProcBlockFile b;
        b.procs = {StockProcedure("end", Code().Op(kw::ReturnInstance)), StockProcedure("endtrack", Code().Op(kw::ReturnTrack)),
                   StockProcedure("add", Code().GlobalVar(4 * 61, 4).Op1(kw::LocalVar, 0).Op(kw::IntPlusAffect)),
                   StockProcedure("kind", Then(Assign(62, Code().Op(7198)), Code().GlobalVar(4 * 63, 4).Op(kw::IntIncAffect)))};
        Add(BlockKey(1), "b.prc", ProcBlockResource(b));
    }
    void AddCaller(uint32_t n, const Code& call) {
        // v60 counts the statements run after the call.
        AddProgram(n, Then(call, Code().GlobalVar(240, 4).Op(kw::IntIncAffect).Op(kw::ReturnTrack)), Ints(8),
                   Ints(80), {{BlockKey(1), kProcBlock}});
    }
};

TEST_F(CallbackTest, TriggerAndSignalCallsPassOnTheEndOfTheCallersInstanceOrTrack) {
    struct Case {
        const char* proc;
        bool signal;        // SCR_CallSignal, else SCR_CallTrigger
        bool onOther;       // the called function runs on another component
        int32_t after;      // statements run after the call
        int32_t added;      // v61 of the caller
    } cases[] = {
        {"end", false, false, 0, 0},   {"endtrack", false, false, 0, 0}, {"end", false, true, 1, 0},
        {"add", false, false, 1, 30},  {"end", true, false, 0, 0},       {"endtrack", true, true, 1, 0},
        {"add", true, false, 1, 30},   {"missing", true, false, 1, 0},
    };
    AddBlock();
    // Trigger at v0 (228 bytes); signal at v0 (88) and its stock at v22.
    AddCaller(1, Code().GlobalVar(0, 228).Op(7134));
    AddCaller(2, Code().GlobalVar(0, 88).GlobalVar(88, 140).Op(7143));
    AddProgram(3, Code().Op(kw::ReturnTrack), Ints(8), Ints(80), {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* other = Load(3);
    SCR_Component* triggerCaller = Load(1);
    SCR_Component* signalCaller = Load(2);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.proc) + (k.signal ? " signal" : " trigger") + (k.onOther ? " elsewhere" : ""));
        SCR_Component* s = k.signal ? signalCaller : triggerCaller;
        ASSERT_NE(s, nullptr);
        s->StartTracks();
        SCR_Trigger t{};
        t.head = Signal(k.proc, k.onOther ? static_cast<MDF*>(other) : static_cast<MDF*>(s));
        t.stock.ints[0] = 30;
        std::memset(s->currentArea, 0, s->areaSize);
        std::memcpy(s->currentArea, &t, sizeof t);
        SCR_UpdateInstance(s);
        EXPECT_FALSE(s->faulted);
        EXPECT_EQ(IntVar(s, 60), k.after);
        EXPECT_EQ(IntVar(s, 61), k.added);
    }
}

TEST_F(CallbackTest, AListenerSignalRunsUnderItsEventKeyUntilItIsDeleted) {
    AddBlock();
    // v40 = SCR_CBAdd(0x123, the signal at v0).
    AddCaller(1, Assign(40, Code().Int(0x123).GlobalVar(0, 88).Op(7112)));
    Open();
    SCR_Component* s = Load(1);
    const SCR_Signal signal = Signal("kind", s);
    std::memcpy(s->currentArea, &signal, sizeof signal);
    SCR_UpdateInstance(s);
    const uint32_t handle = WordVar(s, 40);
    ASSERT_NE(handle, 0u);
    auto* stock = new SCR_Stock{};
    SCR_ResetVM(s);
    MDF_NotifyListeners(s, 0x124, PTR32_Encode(stock));
    EXPECT_EQ(IntVar(s, 63), 0) << "another key";
    MDF_NotifyListeners(s, 0x123, PTR32_Encode(stock));
    EXPECT_EQ(IntVar(s, 63), 1);
    EXPECT_EQ(IntVar(s, 62), 0x123);
    EXPECT_EQ(SCR_CallbackKind(), 0u);
    // A handle of another component's list changes nothing here.
    SCR_CBDel(s, handle + 8);
    MDF_NotifyListeners(s, 0x123, 0);
    EXPECT_EQ(IntVar(s, 63), 2) << "without a stock the signal runs on a block of its own";
    SCR_CBDel(s, handle);
    MDF_NotifyListeners(s, 0x123, PTR32_Encode(stock));
    EXPECT_EQ(IntVar(s, 63), 2);
    delete stock;
}

TEST_F(CallbackTest, HooksOfKindsThreeAndFourRunOnceAndTheOthersUntilRemoved) {
    AddBlock();
    AddProgram(1, Code().Op(kw::ReturnTrack), Ints(8), Ints(80), {{BlockKey(1), kProcBlock}});
    Open();
    struct Case {
        int32_t kind;
        int32_t runs;  // of three raises
    } cases[] = {{0, 3}, {1, 3}, {3, 1}, {4, 1}, {7, 3}};
    SCR_Component* s = Load(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        const SCR_Signal signal = Signal("kind", s);
        std::memset(s->currentArea, 0, s->areaSize);
        const uint32_t handle = SCR_CBGlobalAdd(s, k.kind, k.kind, &signal);
        ASSERT_NE(handle, 0u);
        auto* stock = new SCR_Stock{};
        SCR_ResetVM(s);
        for (int i = 0; i < 3; ++i) SCR_CBGlobalCall(k.kind, stock);
        EXPECT_EQ(IntVar(s, 63), k.runs);
        EXPECT_EQ(IntVar(s, 62), k.kind);
        SCR_CBGlobalDel(handle);
        SCR_CBGlobalCall(k.kind, stock);
        EXPECT_EQ(IntVar(s, 63), k.runs);
        delete stock;
    }
    // A hook list outside the kernel's 64 is refused.
    const SCR_Signal signal = Signal("kind", s);
    EXPECT_EQ(SCR_CBGlobalAdd(s, 64, 3, &signal), 0u);
    EXPECT_EQ(SCR_CBGlobalAdd(s, -1, 3, &signal), 0u);
}

TEST_F(CallbackTest, AHookOfAComponentGoesWithIt) {
    AddBlock();
    AddProgram(1, Code().Op(kw::ReturnTrack), Ints(8), Ints(80), {{BlockKey(1), kProcBlock}});
    Open();
    SCR_Component* s = Load(1);
    const SCR_Signal signal = Signal("kind", s);
    ASSERT_NE(SCR_CBGlobalAdd(s, 0, 0, &signal), 0u);
    s->Unregister(true);
    components_.clear();
    SCR_CBGlobalCall(0, nullptr);  // would run the freed component's signal
    EXPECT_EQ(ENG_GetKernel()->hooks.First(0), nullptr);
}

TEST_F(CallbackTest, RulesArePausedByNameIgnoringCaseAndTheNameIsResolvedOnce) {
    RuleSetFile set;
    set.version = 0;
    for (const char* name : {"Walk", "Run"}) {
        RuleFile r;
        r.name = name;
        r.locals = Ints(1);
        r.exec = {0};
        r.in = {0};
        r.out = {0};
        set.rules.push_back(r);
    }
    Add(RuleSetKey(1), "r.rul", RuleSetResource(set));
    // The rule value at v0: 64 characters of name, then the cache.
    AddProgram(1, Code().GlobalVar(0, 68).Op(7131).Op(kw::ReturnTrack), Ints(8), Ints(80),
               {{RuleSetKey(1), kRuleSet}});
    Open();
    struct Case {
        const char* name;
        uint32_t cache;
        int32_t paused;  // the rule paused, -1 none
    } cases[] = {{"run", 2, 1}, {"WALK", 1, 0}, {"Sprint", 0, -1}};
    SCR_Component* s = Load(1);
    ASSERT_EQ(s->ruleCount, 2u);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        s->StartTracks();
        for (uint32_t i = 0; i < 2; ++i) s->rules[i].flags = 0;
        std::memset(s->currentArea, 0, 68);
        std::strncpy(reinterpret_cast<char*>(s->currentArea), k.name, 63);
        SCR_UpdateInstance(s);
        EXPECT_EQ(WordVar(s, 16), k.cache);
        for (int32_t i = 0; i < 2; ++i)
            EXPECT_EQ((s->rules[i].flags & SCR_RulePaused) != 0, i == k.paused) << i;
        // A cache from a bigger table names nothing here.
        uint8_t rule[68] = {};
        const uint32_t beyond = 3;
        std::memcpy(rule + 64, &beyond, 4);
        SCR_RuleUnPause(s, rule);
        SCR_RulePause(s, rule);
    }
}

}  // namespace
}  // namespace scrtest
