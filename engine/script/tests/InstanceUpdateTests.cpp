// One frame of a script instance: the track slots with their waits, exit
// runs and statuses, and the rule passes with their group modes. Code is
// laid out word by word as linked code (registry positions and operands).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/EngineKernel.h"
#include "script/vm/Component.h"
#include "script/vm/Registry.h"
#include "script/vm/Update.h"
#include "script/vm/Vm.h"
#include "script/tests/ScriptTestKit.h"

namespace {

// Lays out linked code by hand, puts it on the tracks or rules of one script instance, runs
// updates and checks which notes were left and in what order. A note is recorded by a test-only
// library function, which stores the integer it pops together with the current frame's transition.
// The list is global because registered functions are plain function pointers, and SetUp empties
// it. The frame time is fixed at 0.2 s, so waits can be counted in updates.
struct Note {
    int32_t value;
    int32_t transition;
};
std::vector<Note> g_notes;

// Test-only library functions.
constexpr uint32_t kNoteId = (0x7FF0u << 16) | 0xFFFEu;
// The function index is in the upper 16 bits and the library number, 0xFFFE for both test
// functions, in the lower.
constexpr uint32_t kRunAgainId = (0x7FF1u << 16) | 0xFFFEu;
// Returning the address after its own word lets the code continue with the next one. If nothing
// can be popped, the note's value stays 0.
uintptr_t EvalNote(uint32_t* ip) {
    int32_t v = 0;
    SCR_PopInt(v);
    g_notes.push_back({v, SCR_CurrentFrame()->transition});
    return reinterpret_cast<uintptr_t>(ip + 1);
}
// Returns a status in place of a code address, which ends this run and asks for another one.
uintptr_t EvalRunAgain(uint32_t*) { return SCR_StatusRunAgain; }

// Linked code: registry positions with their operands, ending with 0.
class Code {
public:
    // A literal takes two words, the registry position of its type and then the raw value.
    Code& Int(int32_t v) { return Word(SCR_FindFunctionIndex(SCR_ValueTypeId(SCR_TypeInt))).Word(uint32_t(v)); }
    Code& Float(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return Word(SCR_FindFunctionIndex(SCR_ValueTypeId(SCR_TypeFloat))).Word(w);
    }
    // The position is looked up while the code is being built, so the function must already be
    // registered; the test functions are from SetUp on.
    Code& Id(uint32_t id) { return Word(SCR_FindFunctionIndex(id)); }
    // Keywords have library number 0, so 2076 becomes the id 0x081C0000.
    Code& Keyword(uint32_t index) { return Id(index << 16); }
    Code& Note(int32_t v) { return Int(v).Id(kNoteId); }
    Code& Wait(float seconds) { return Float(seconds).Keyword(2076); }
    // Adds the ending 0 once, however often it is called. The pointer leads into the vector, so
    // nothing may be appended afterwards and this object has to outlive the code's use.
    uint32_t* Words() {
        if (!ended_) words_.push_back(0);
        ended_ = true;
        return words_.data();
    }
    // After Words() this includes the ending 0, which is why callers take one off: Note(1) makes
    // three words, Count() gives 4 and the code's count is 3.
    uint32_t Count() const { return uint32_t(words_.size()); }

private:
    Code& Word(uint32_t w) {
        words_.push_back(w);
        return *this;
    }
    std::vector<uint32_t> words_;
    bool ended_ = false;
};

class InstanceUpdateTest : public scrtest::KernelOnlyTest {
protected:
    void SetUp() override {
        g_notes.clear();
        KernelOnlyTest::SetUp();
        if (HasFatalFailure()) return;
        SCR_RegisterFunction(kNoteId, &EvalNote, nullptr, 0, SCR_KindFunction, "TEST_Note");
        SCR_RegisterFunction(kRunAgainId, &EvalRunAgain, nullptr, 0, SCR_KindFunction, "TEST_RunAgain");
        ENG_GetKernel()->frameTime = 0.2f;
        component = new SCR_Component;
        component->model = &model;
    }
    void TearDown() override {
        // MakeRules allocates these arrays, so they are released here, and the pointers are
        // cleared before the component is deleted. The model is a member of the fixture and is
        // detached for the same reason.
        delete[] component->rules;
        delete[] component->groups;
        component->rules = nullptr;
        component->groups = nullptr;
        component->model = nullptr;
        delete component;
        KernelOnlyTest::TearDown();
    }
    SCR_Function* Function(Code& code, uint16_t flags = 0) {
        // Held by pointer so that a function's address stays the same when the vector grows. The
        // words still belong to the caller's Code.
        auto f = std::make_unique<SCR_Function>();
        f->code.words = code.Words();
        f->code.count = code.Count() - 1;
        f->flags = flags;
        functions.push_back(std::move(f));
        return functions.back().get();
    }
    // Replaces the track without any notice to the instance; the exit-run test relies on the
    // update detecting the change by itself.
    void SetTrack(int slot, SCR_Function* f) {
        component->current[slot] = f;
        component->resume[slot] = f != nullptr ? f->code.words : nullptr;
        component->timer[slot] = 0.0f;
    }
    void Update() { SCR_UpdateInstance(component); }
    std::vector<int32_t> Values() const {
        std::vector<int32_t> v;
        for (const Note& n : g_notes) v.push_back(n.value);
        return v;
    }

    // Rules: one rule set, optionally one group holding every rule.
    void MakeRules(const std::vector<uint16_t>& numbers, bool grouped, uint32_t mode) {
        const uint32_t n = uint32_t(numbers.size());
        // The stores get their final size before pointers into them are handed out; resizing them
        // later would leave the set, the group and the instances pointing at freed memory.
        ruleStore.assign(n, SCR_Rule{});
        rulePointers.assign(n, nullptr);
        execCode.assign(n, Code{});
        set.ruleCount = uint16_t(n);
        set.rules = ruleStore.data();
        group.ruleCount = n;
        group.rules = rulePointers.data();
        group.mode = mode;
        group.stateIndex = 0;
        set.groups = grouped ? &group : nullptr;
        set.groupCount = grouped ? 1 : 0;
        component->rules = new SCR_RuleInstance[n];
        component->ruleCount = n;
        component->groups = new SCR_GroupState[1];
        component->groupCount = 1;
        component->groups[0].group = &group;
        for (uint32_t i = 0; i < n; ++i) {
            SCR_Rule& r = ruleStore[i];
            r.set = &set;
            // 0 is the index of the only group, and 0xFFFF marks a rule without one.
            r.group = grouped ? 0 : 0xFFFF;
            r.number = numbers[i];
            r.instanceIndex = i;
            // Each rule notes its own number, so the recorded values show which rules ran and in
            // what order.
            execCode[i].Note(numbers[i]);
            r.exec.words = execCode[i].Words();
            r.exec.count = execCode[i].Count() - 1;
            rulePointers[i] = &r;
            component->rules[i].rule = &r;
            component->rules[i].index = i;
            component->rules[i].resume = r.exec.words;
        }
    }

    SCR_Model model;
    SCR_Component* component = nullptr;
    std::vector<std::unique_ptr<SCR_Function>> functions;
    std::vector<SCR_Rule> ruleStore;
    std::vector<SCR_Rule*> rulePointers;
    std::vector<Code> execCode;
    SCR_RuleSet set;
    SCR_RuleGroup group;
};

TEST_F(InstanceUpdateTest, APositiveWaitResumesOnTheThirdUpdateAfterIt) {
    Code c;
    // With frames of 0.2 s, two updates cover only 0.4 s of the 0.5 s wait and the third reaches
    // 0.6 s.
    c.Note(1).Wait(0.5f).Note(2);
    SetTrack(0, Function(c));
    Update();
    EXPECT_EQ(Values(), (std::vector<int32_t>{1}));
    Update();
    Update();
    EXPECT_EQ(Values(), (std::vector<int32_t>{1}));
    Update();
    EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2}));
    // The track ended: it starts over from its code start.
    Update();
    EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2, 1}));
}

TEST_F(InstanceUpdateTest, ANegativeTimerNeverDelaysARun) {
    Code c;
    c.Note(5);
    SetTrack(1, Function(c));
    component->timer[1] = -3.0f;
    Update();
    EXPECT_EQ(Values(), (std::vector<int32_t>{5}));
    // The timer still moves by one frame, from -3.0 to -2.8, although it did not hold the run
    // back.
    EXPECT_FLOAT_EQ(component->timer[1], -2.8f);
}

TEST_F(InstanceUpdateTest, AChangedTrackRunsThePredecessorsExitRunOnceFirst) {
    Code a, b;
    a.Note(1);
    b.Note(2);
    SCR_Function* fa = Function(a, SCR_FunctionExitRun);
    SCR_Function* fb = Function(b);
    SetTrack(0, fa);
    Update();
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].transition, 1);
    SetTrack(0, fb);
    // This one update leaves two notes, the old track's exit run with transition 2 and then the
    // new track's first run with transition 1. The next update adds a single note with transition
    // 4, so the exit run is not repeated.
    Update();
    ASSERT_EQ(g_notes.size(), 3u);
    EXPECT_EQ(g_notes[1].value, 1);
    EXPECT_EQ(g_notes[1].transition, 2);
    EXPECT_EQ(g_notes[2].value, 2);
    EXPECT_EQ(g_notes[2].transition, 1);
    Update();
    ASSERT_EQ(g_notes.size(), 4u);
    EXPECT_EQ(g_notes[3].value, 2);
    EXPECT_EQ(g_notes[3].transition, 4);
}

TEST_F(InstanceUpdateTest, EndOfInstanceStopsTheRestOfTheUpdate) {
    Code first, second;
    first.Note(1).Keyword(2072);  // returninstance
    second.Note(2);
    SetTrack(0, Function(first));
    SetTrack(1, Function(second));
    // The rule would note 1 as well, so a single 1 shows that neither the second track nor the
    // rule ran.
    MakeRules({1}, false, 0);
    Update();
    EXPECT_EQ(Values(), (std::vector<int32_t>{1}));
}

TEST_F(InstanceUpdateTest, ASlotAskingToRunAgainForeverIsStopped) {
    Code c;
    // Each run leaves a note before asking for the next, so the notes count the runs: 64 from this
    // slot and one from the slot after it make 65.
    c.Note(1).Id(kRunAgainId);
    SetTrack(0, Function(c));
    Code next;
    next.Note(9);
    SetTrack(1, Function(next));
    Update();
    // Bounded, and the update goes on with the next slot.
    EXPECT_EQ(g_notes.size(), 65u);
    EXPECT_EQ(g_notes.back().value, 9);
}

TEST_F(InstanceUpdateTest, SequenceModeRunsRulesInNumberOrderCycleByCycle) {
    // The rules are stored as 3, 1, 2 but run by number, one per update, and the fourth update
    // begins the cycle again with 1.
    MakeRules({3, 1, 2}, true, 1);
    for (int i = 0; i < 4; ++i) Update();
    EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2, 3, 1}));
    EXPECT_EQ(component->groups[0].current, 1);
}

TEST_F(InstanceUpdateTest, SingleRuleModeKeepsTheLaterOfEqualNumbers) {
    MakeRules({5, 5}, true, 0);
    Update();
    ASSERT_EQ(g_notes.size(), 1u);
    // Both rules would note 5, so the flags and not the values tell which of them ran.
    EXPECT_EQ(component->rules[0].flags & SCR_RuleActive, 0u);
    EXPECT_NE(component->rules[1].flags & SCR_RuleActive, 0u);
    EXPECT_NE(component->rules[1].flags & SCR_RuleRanInCycle, 0u);
}

TEST_F(InstanceUpdateTest, RandomModesChooseAmongTheActiveRules) {
    for (uint32_t mode : {2u, 3u}) {
        SCOPED_TRACE(mode);
        g_notes.clear();
        // MakeRules overwrites both pointers without freeing, so the arrays of the previous pass
        // are released first.
        delete[] component->rules;
        delete[] component->groups;
        MakeRules({1, 2, 3}, true, mode);
        for (int i = 0; i < 3; ++i) Update();
        ASSERT_EQ(g_notes.size(), 3u);
        // Mode 2 may pick the same rule again, so only its number of runs is certain. Mode 3 gives
        // each rule once in random order, hence the sort.
        if (mode == 3) {
            // Without repetition: a cycle runs each rule once.
            std::vector<int32_t> v = Values();
            std::sort(v.begin(), v.end());
            EXPECT_EQ(v, (std::vector<int32_t>{1, 2, 3}));
        }
    }
}

TEST_F(InstanceUpdateTest, RulesWithoutGroupAllRunAndAPausingRulePausesWhenStopped) {
    MakeRules({4, 7}, false, 0);
    ruleStore[1].flags = SCR_RulePausedAtReinit;
    Update();
    EXPECT_EQ(Values(), (std::vector<int32_t>{4, 7}));
    // Because of the flag set above, stopping also pauses the rule and puts its resume point back
    // at the start of its code. The next update then runs only rule 4.
    SCR_StopRule(component, &component->rules[1]);
    EXPECT_NE(component->rules[1].flags & SCR_RulePaused, 0u);
    EXPECT_EQ(component->rules[1].resume, ruleStore[1].exec.words);
    Update();
    EXPECT_EQ(Values(), (std::vector<int32_t>{4, 7, 4}));
}

TEST_F(InstanceUpdateTest, ConditionsStartAndStopRules) {
    MakeRules({1, 2}, false, 0);
    Code in0, out1;
    in0.Int(0);   // rule 1 never starts
    out1.Int(1);  // rule 2 stops whenever it runs... and never starts again
    ruleStore[0].in.words = in0.Words();
    ruleStore[0].in.count = in0.Count() - 1;
    ruleStore[1].out.words = out1.Words();
    ruleStore[1].out.count = out1.Count() - 1;
    // Rule 2 begins active, so its out condition is what ends it. That no note is left shows the
    // condition is checked before the rule's code runs.
    component->rules[1].flags = SCR_RuleActive;
    Update();
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(component->rules[0].flags & SCR_RuleActive, 0u);
    EXPECT_EQ(component->rules[1].flags & SCR_RuleActive, 0u);
}

TEST_F(InstanceUpdateTest, ARuleInASectorThatIsNotAppliedStopsUnlessTheOptionIgnoresSectors) {
    MakeRules({1}, false, 0);
    ruleStore[0].sectorId = 5;
    EngineKernel* k = ENG_GetKernel();
    static int someWorld;
    // Only a non-null address is needed here, to give sector 5 an owner while its cleared apply
    // flags leave it not applied.
    k->sectors[5].owner = reinterpret_cast<World*>(&someWorld);
    k->sectors[5].applyFlags = 0;
    Update();
    EXPECT_TRUE(g_notes.empty());
    // The sector stays as it was, so the rule's run in the next update is due to this option
    // alone.
    k->noSectorApply = 1;
    Update();
    EXPECT_EQ(Values(), (std::vector<int32_t>{1}));
    // Taken back because the address is not that of a real World and the kernel's sector table
    // outlasts this test body.
    k->sectors[5].owner = nullptr;
}

}  // namespace
