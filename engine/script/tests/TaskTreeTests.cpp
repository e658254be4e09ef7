// Script task trees: the frame's check, evaluation and running of a
// component's tasks through its listener events, the tree states, the
// current-task choice and the task functions called from script code.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "script/lib/Tasks.h"
#include "script/lib/ControlLib.h"
#include "script/tests/ScriptTestKit.h"

namespace scrtest {
namespace {

// What the handlers answer per task command, and what they saw.
struct Handlers {
    std::map<int32_t, int32_t> evaluation, run;  // default: 2 and 0
    std::map<int32_t, float> weight;
    std::vector<int32_t> evaluated, ran;
    SCR_Component* resetOnRun = nullptr;
    uint32_t ownerSeen = 0;
};
Handlers* g_handlers = nullptr;

void OnEvaluate(MDF_Listener*, uint32_t argument) {
    SCR_Stock* s = PTR32_Decode<SCR_Stock>(argument);
    const int32_t command = s->ints[2];
    g_handlers->evaluated.push_back(command);
    g_handlers->ownerSeen = s->components[0];
    auto e = g_handlers->evaluation.find(command);
    s->ints[0] = e != g_handlers->evaluation.end() ? e->second : 2;
    if (auto w = g_handlers->weight.find(command); w != g_handlers->weight.end()) s->floats[0] = w->second;
}

void OnRun(MDF_Listener*, uint32_t argument) {
    SCR_Stock* s = PTR32_Decode<SCR_Stock>(argument);
    const int32_t command = s->ints[2];
    g_handlers->ran.push_back(command);
    auto r = g_handlers->run.find(command);
    s->ints[0] = r != g_handlers->run.end() ? r->second : 0;
    if (g_handlers->resetOnRun != nullptr) SCR_TaskResetOf(g_handlers->resetOnRun);
}

class TaskTree : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        g_handlers = &handlers;
    }
    void TearDown() override {
        g_handlers = nullptr;
        ScriptTest::TearDown();
    }
    SCR_Component* Owner() {
        AddProgram(1, Code().Op(kw::ReturnTrack));
        Open();
        ENG_GetKernel()->frameTime = 0.1f;
        SCR_Component* c = Load(1);
        MDF_AddListener(c, &OnEvaluate, SCR_CB_TaskEvaluate, 0, 0, 0, 0, 0);
        MDF_AddListener(c, &OnRun, SCR_CB_TaskRun, 0, 0, 0, 0, 0);
        return c;
    }
    SCR_Task* Add(SCR_Component* c, int32_t command, SCR_Task* mother = nullptr, SCR_Task* mate = nullptr,
                  float period = 0.0f, uint32_t flags = 0, int32_t int4 = 0) {
        SCR_Signal signal{};
        SCR_Stock stock{};
        stock.ints[3] = int4;
        return SCR_TaskAdd(c, mother, mate, command, &signal, &stock, period, flags);
    }
    void Frame(SCR_Component* c) {
        handlers.evaluated.clear();
        handlers.ran.clear();
        SCR_ResetVM(c);
        SCR_UpdateTasks(c);
    }
    Handlers handlers;
};

TEST_F(TaskTree, ATaskWithoutPeriodIsEvaluatedOnceAndAnIgnoredEvaluationComesBack) {
    SCR_Component* c = Owner();
    Add(c, 1);
    Add(c, 2, nullptr, nullptr, 0.25f);
    Add(c, 3);
    handlers.evaluation[3] = 3;  // ignore: asked again next frame
    // Every 0.25 s at 0.1 s a frame: frames 3 and 6.
    // List order: newest first.
    const std::vector<std::vector<int32_t>> expected = {{3, 2, 1}, {3}, {3}, {3, 2}, {3}, {3}, {3, 2}};
    for (size_t frame = 0; frame < expected.size(); ++frame) {
        Frame(c);
        EXPECT_EQ(handlers.evaluated, expected[frame]) << "frame " << frame;
    }
    EXPECT_EQ(handlers.ownerSeen, PTR32_Encode(static_cast<MDF*>(c)));
}

TEST_F(TaskTree, TheLowestRankRunsAndAPassGoesToTheLastOfEqualRanks) {
    SCR_Component* c = Owner();
    Add(c, 1);
    Add(c, 2);
    Add(c, 3);  // list: 3, 2, 1, all of rank 0
    handlers.run[3] = 2;  // passes every time
    Frame(c);
    EXPECT_EQ(handlers.ran, (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(SCR_TaskCurrent(c)->command, 1);
    EXPECT_NE(SCR_TaskCurrent(c)->flags & SCR_TaskPassed, 0u);
    // The one that took over lost its role to the pass mark: the choice is
    // made again, and a lower weight wins.
    handlers.weight[2] = -1.0f;
    for (SCR_Task* t = SCR_TaskListHead(c); t != nullptr; t = t->next) t->flags |= SCR_TaskEvaluationDue;
    Frame(c);
    EXPECT_EQ(handlers.ran, (std::vector<int32_t>{2}));
}

TEST_F(TaskTree, APassWithNoOtherRunnableTaskRunsTheFirstAgainOnce) {
    SCR_Component* c = Owner();
    Add(c, 1);
    handlers.run[1] = 2;
    Frame(c);
    EXPECT_EQ(handlers.ran, (std::vector<int32_t>{1, 1}));
    // A finished task goes at the next update.
    handlers.run[1] = 1;
    Frame(c);
    EXPECT_EQ(handlers.ran, (std::vector<int32_t>{1}));
    EXPECT_EQ(SCR_TaskCurrent(c), nullptr);
    EXPECT_EQ(c->taskCount, 1u);
    Frame(c);
    EXPECT_EQ(c->taskCount, 0u);
    EXPECT_EQ(SCR_TaskListHead(c), nullptr);
}

TEST_F(TaskTree, MothersTakeTheirStateFromTheirChildGroups) {
    struct Case {
        const char* what;
        int32_t first, second;  // evaluations of the two children
        bool ring;              // the children are one group
        uint32_t motherState;
        int32_t runs;           // the task that runs, 0 none
    } cases[] = {
        {"two groups, one failed", 2, 0, false, SCR_TaskStateFailed, 0},
        {"two groups, both valid", 2, 1, false, SCR_TaskStateValid, 11},
        {"one ring, one member failed", 2, 0, true, SCR_TaskStateValid, 11},
        {"one ring, both failed", 0, 0, true, SCR_TaskStateFailed, 0},
    };
    SCR_Component* c = Owner();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SCR_TaskDeleteAll(c);
        handlers.evaluation = {{10, 1}, {11, k.first}, {12, k.second}};
        SCR_Task* mother = Add(c, 10);
        SCR_Task* first = Add(c, 11, mother);
        Add(c, 12, mother, k.ring ? first : nullptr);
        EXPECT_NE(mother->flags & SCR_TaskStateUndecided, 0u);
        Frame(c);
        EXPECT_EQ(mother->flags & SCR_TaskStateBits, k.motherState);
        EXPECT_EQ(SCR_TaskSubTreeStateGet(c, mother), k.motherState == SCR_TaskStateFailed ? 0 : 1);
        EXPECT_EQ(handlers.ran, k.runs ? std::vector<int32_t>{k.runs} : std::vector<int32_t>{});
    }
}

TEST_F(TaskTree, AnEqualTaskUnderTheSameMotherIsKeptAndMaintainedChildrenSurvive) {
    SCR_Component* c = Owner();
    SCR_Task* mother = Add(c, 1);
    SCR_Task* kept = Add(c, 2, mother, nullptr, 0.0f, 0x4000, 7);
    Add(c, 3, mother, nullptr, 0.0f, 0x4000, 7);
    ASSERT_EQ(c->taskCount, 3u);
    // Same command and int 4 under the same mother: refused, the old one kept.
    EXPECT_EQ(Add(c, 2, mother, nullptr, 0.0f, 0x4000, 7), nullptr);
    EXPECT_EQ(SCR_TaskLastAddResult().code, -1);
    EXPECT_EQ(SCR_TaskLastAddResult().task, kept);
    // Another int 4 is another task; without the test bit nothing is compared.
    EXPECT_NE(Add(c, 2, mother, nullptr, 0.0f, 0x4000, 8), nullptr);
    EXPECT_EQ(SCR_TaskLastAddResult().code, 0);
    // An equal task above the new one's mother.
    SCR_Task* child = Add(c, 4, kept, nullptr, 0.0f, 0);
    EXPECT_EQ(Add(c, 2, child, nullptr, 0.0f, 0x4000, 7), nullptr);
    EXPECT_EQ(SCR_TaskLastAddResult().code, 1);
    // Maintain, then re-add the one wanted: only it stays.
    SCR_TaskChildMustMaintain(c, mother);
    EXPECT_EQ(Add(c, 2, mother, nullptr, 0.0f, 0x4000, 7), nullptr);
    Frame(c);
    std::vector<int32_t> left;
    for (SCR_Task* t = SCR_TaskListHead(c); t != nullptr; t = t->next) left.push_back(t->command);
    EXPECT_EQ(left, (std::vector<int32_t>{4, 2, 1}));
    EXPECT_EQ(SCR_TaskHasChild(c, kept), 1) << "the maintained task keeps its own children";
}

TEST_F(TaskTree, FiveHundredTasksEmptyTheTreeAndAResetInsideAHandlerStopsTheUpdate) {
    SCR_Component* c = Owner();
    for (int32_t i = 0; i < 500; ++i) ASSERT_NE(Add(c, i), nullptr);
    EXPECT_EQ(Add(c, 500), nullptr);
    EXPECT_EQ(SCR_TaskLastAddResult().code, 2);
    EXPECT_EQ(c->taskCount, 0u);
    EXPECT_EQ(SCR_TaskListHead(c), nullptr);
    Add(c, 1);
    Add(c, 2);
    handlers.resetOnRun = c;
    handlers.run[2] = 2;  // would pass to task 1 if the update went on
    Frame(c);
    EXPECT_EQ(handlers.ran, (std::vector<int32_t>{2}));
    EXPECT_EQ(c->taskCount, 0u);
}

TEST_F(TaskTree, UserIntsAreBoundedByTheirCount) {
    SCR_Component* c = Owner();
    SCR_Task* t = Add(c, 1);
    SCR_TaskUserIntsMaxSet(c, t, 5000);
    EXPECT_EQ(SCR_TaskUserIntsMaxGet(c, t), 1000);
    struct Case {
        int32_t index;
        bool stored;
    } cases[] = {{0, true}, {999, true}, {1000, false}, {-1, false}, {INT32_MIN, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        EXPECT_EQ(SCR_TaskUserIntSet(t, k.index, 42), k.stored);
        EXPECT_EQ(SCR_TaskUserIntsGet(c, t, k.index), k.stored ? 42 : 0);
    }
    SCR_TaskUserIntsMaxSet(c, t, 3);
    EXPECT_EQ(SCR_TaskUserIntsGet(c, t, 0), 42) << "a shrink keeps the first values";
    EXPECT_FALSE(SCR_TaskUserIntSet(t, 3, 1));
    SCR_TaskUserIntsMaxSet(c, t, 0);
    EXPECT_EQ(t->userInts, nullptr);
    EXPECT_FALSE(SCR_TaskUserIntsResize(t, -4));
}

TEST_F(TaskTree, TheInstancesFrameUpdateRunsItsTasksAfterItsTracks) {
    SCR_Component* c = Owner();
    Add(c, 1);
    handlers.run[1] = 1;
    SCR_UpdateInstance(c);
    EXPECT_EQ(handlers.evaluated, (std::vector<int32_t>{1}));
    EXPECT_EQ(handlers.ran, (std::vector<int32_t>{1}));
    SCR_UpdateInstance(c);
    EXPECT_EQ(c->taskCount, 0u) << "the finished task was freed by the next frame";
    // Freeing the component frees the tasks it still has.
    Add(c, 2);
    Add(c, 3);
}

// ---- from script code ----

// Variables: v0..v21 a signal, v22..v56 a stock, results from v60.
constexpr uint32_t kSignal = 0, kStock = 88;

Code AddTask(int32_t command, uint32_t into) {
    Code c;
    c.GlobalVar(4 * into, 4).Int(0).Int(0).Int(command).GlobalVar(kSignal, 88).GlobalVar(kStock, 140);
    c.Float(0.0f).Int(0).Op(7850).Op(kw::Affect4);
    return c;
}
Code TaskWord(uint32_t var) { return Code().GlobalVar(4 * var, 4); }

TEST_F(ScriptTest, TaskFunctionsFromCodeReadAndChangeTheTree) {
    Code c = AddTask(5, 60);
    c = Then(c, Assign(61, Then(TaskWord(60), Code().Op(7857))));              // id
    c = Then(c, Assign(62, Code().Op(7853)));                                // count
    c = Then(c, Assign(63, Then(TaskWord(60), Code().Op(7864))));              // is valid
    c = Then(c, Assign(64, Code().Int(0x7F00).Op(7864)));                    // a word naming no task
    c = Then(c, Then(TaskWord(60), Code().Int(5000).Op(7876)));              // user ints: 1000
    c = Then(c, Assign(65, Then(TaskWord(60), Code().Op(7877))));
    c = Then(c, Then(TaskWord(60), Code().Int(1000).Int(9).Op(7878)));        // refused
    c = Then(c, Then(TaskWord(60), Code().Int(999).Int(8).Op(7878)));
    c = Then(c, Assign(66, Then(TaskWord(60), Code().Int(999).Op(7879))));
    c = Then(c, Assign(67, Then(TaskWord(60), Code().Int(1000).Op(7879))));
    c = Then(c, Then(TaskWord(60), Code().Int(44).Op(7873)));                // command
    c = Then(c, Assign(68, Then(TaskWord(60), Code().Op(7868))));              // undecided: 2
    c = Then(c, Assign(69, Code().Op(7852)));                                // has task
    c.Op(7851);                                                              // reset
    c = Then(c, Assign(70, Code().Op(7853)));
    c = Then(c, Assign(71, Then(TaskWord(60), Code().Op(7857))));              // a freed task reads 0
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(80));
    Open();
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_NE(WordVar(s, 60), 0u);
    EXPECT_GT(IntVar(s, 61), 0);
    EXPECT_EQ(IntVar(s, 62), 1);
    EXPECT_EQ(IntVar(s, 63), 1);
    EXPECT_EQ(IntVar(s, 64), 0);
    EXPECT_EQ(IntVar(s, 65), 1000);
    EXPECT_EQ(IntVar(s, 66), 8);
    EXPECT_EQ(IntVar(s, 67), 0);
    EXPECT_EQ(IntVar(s, 68), 2);
    EXPECT_EQ(IntVar(s, 69), 1);
    EXPECT_EQ(IntVar(s, 70), 0);
    EXPECT_EQ(IntVar(s, 71), 0);
}

}  // namespace
}  // namespace scrtest
