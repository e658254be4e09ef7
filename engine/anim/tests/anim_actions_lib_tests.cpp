// The ACT_ and State_ functions through their evaluation adapters: the
// defaults without a target, the tree handles, the kit's script-made
// actions, the action being played and the morph layer's limits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/actions/ActionsMdf.h"
#include "anim/actions/StateMdf.h"
#include "kernel/AiEngine.h"
#include "script/lib/LibValues.h"
#include "script/vm/AIDllCallbacks.h"
#include "script/tests/LibraryTestKit.h"
#include "script/vm/Vm.h"
#include "world/Skeleton.h"

namespace scrtest {
namespace {

// The index sits in the upper 16 bits and the library number in the lower: Act(702) is 0x02BE000F
// and State(702) is 0x02BE004F. Shifting an id right by 16 gives the index back, which the tests
// use to pick arguments and to name a failing row.
constexpr uint32_t Act(uint32_t index) { return (index << 16) | 15; }
constexpr uint32_t State(uint32_t index) { return (index << 16) | 79; }

class ActionsLib : public KernelOnlyTest {
protected:
    void SetUp() override {
        KernelOnlyTest::SetUp();
        // Has to be read before the buffers are allocated. TearDown frees them only if there was
        // no VM at this point, so a VM that was already there outlives the test.
        ownsVm = SCR_VM == nullptr;
        SCR_AllocStackBuffers();
        ACT_RegisterLibrary();
        State_RegisterLibrary();
        actions.kit = ACT_NewKit();
        // The tree and the component share one kit, so an action made through the component can be
        // played by the tree's nodes at once.
        actions.tree.actions = actions.kit;
    }
    // Undoes SetUp in reverse. The tree is cleared before the kit is released because its action
    // nodes play out of that kit, and the base class goes last because the calls above it still
    // work on what it set up.
    void TearDown() override {
        actions.tree.Clear();
        ACT_KitRelease(actions.kit);
        actions.kit = nullptr;
        if (ownsVm) SCR_FreeStackBuffers();
        KernelOnlyTest::TearDown();
    }
    // One function on the target with the arguments pushed in order; the
    // result popped as R. Checks the adapter took what it should.
    template <typename R, typename... A>
    R Call(MDF* target, uint32_t id, const A&... args) {
        // Each call starts on an empty stack, which the count check at the end relies on. The
        // target does not travel as an argument: it is put in the VM as the current component, and
        // a null target becomes 0.
        SCR_ResetVM(nullptr);
        SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(target);
        // The fold pushes from left to right and stops at the first push that fails. The trailing
        // true is the value when a function takes no arguments.
        const bool pushed = (scr::Push(args) && ... && true);
        EXPECT_TRUE(pushed);
        const SCR_FunctionEntry* e = EntryOf(id);
        EXPECT_NE(e, nullptr) << std::hex << id;
        if (!e) return R{};
        uint32_t code[2] = {id, 0};
        // The adapter gets the address of its own id word and must return the address of the next
        // one. With two words in the array, code + 1 is still inside it.
        EXPECT_EQ(e->eval(code), reinterpret_cast<uintptr_t>(code + 1)) << e->name;
        R out{};
        // A result type of nullptr_t means that no result is expected. Nothing is popped then, so
        // a function that answers all the same is caught by the stack count below.
        if constexpr (!std::is_same_v<R, std::nullptr_t>) {
            EXPECT_TRUE(scr::Pop(out)) << e->name;
        }
        EXPECT_EQ(SCR_Stack.count, 0u) << e->name << " left values behind";
        SCR_ResetVM(nullptr);
        return out;
    }
    template <typename... A>
    void Do(MDF* target, uint32_t id, const A&... args) {
        Call<std::nullptr_t>(target, id, args...);
    }

    bool ownsVm = false;
    ActionsMdf actions;
    StateMdf state;
};

// Every getter is called with no component, where it must still take all its arguments and push
// its default. The switch exists because the functions take different numbers of arguments, and
// Call fails a function that leaves one on the stack.
TEST_F(ActionsLib, WithoutATargetGettersAnswerTheirDefaults) {
    struct Row {
        uint32_t id;
        int32_t expected;
    } ints[] = {{Act(702), -1},  {Act(710), -1}, {Act(713), -1}, {Act(715), -1},
                {Act(741), -1},  {Act(801), -1}, {Act(130), -1}, {Act(131), -1}};
    for (const Row& r : ints) {
        int32_t got = 0;
        switch (r.id >> 16) {
            case 702: got = Call<int32_t>(nullptr, r.id, 5, 2); break;
            case 710: got = Call<int32_t>(nullptr, r.id, 0, int32_t(DTK_Mix), 0); break;
            case 713: got = Call<int32_t>(nullptr, r.id, 0, 9); break;
            case 715: got = Call<int32_t>(nullptr, r.id, 0, 1); break;
            case 741: got = Call<int32_t>(nullptr, r.id, 0, 1); break;
            case 801: got = Call<int32_t>(nullptr, r.id, 3, 1); break;
            default: got = Call<int32_t>(nullptr, r.id); break;
        }
        EXPECT_EQ(got, r.expected) << (r.id >> 16);
    }
    EXPECT_EQ(Call<float>(nullptr, Act(717), 0, 1), -1.0f);
    EXPECT_EQ(Call<float>(nullptr, Act(761), 0, 1, 2), 0.0f);
    // The fitting move takes an object among its arguments: all four are
    // taken with no target as with one.
    for (MDF* target : {static_cast<MDF*>(nullptr), static_cast<MDF*>(&actions)}) {
        // Written out by hand because the object goes on the stack through PushObject, while Call
        // pushes everything with Push.
        SCR_ResetVM(nullptr);
        SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(target);
        ASSERT_TRUE(scr::Push(int32_t(0)) && scr::Push(int32_t(0)) && scr::PushObject(nullptr) && scr::Push(int32_t(1)));
        const SCR_FunctionEntry* e = EntryOf(Act(125));
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, "ACT_MoveActorToFitBone");
        uint32_t code[2] = {Act(125), 0};
        EXPECT_EQ(e->eval(code), reinterpret_cast<uintptr_t>(code + 1));
        EXPECT_EQ(SCR_Stack.count, 0u);
        SCR_ResetVM(nullptr);
    }
    // A handle naming nothing resolves to no tree: the same defaults.
    EXPECT_EQ(Call<int32_t>(&actions, Act(710), -1, int32_t(DTK_Mix), 0), -1);
    // The handle has its top bit set like those function 801 makes, but nothing in this component
    // answers to it.
    EXPECT_EQ(Call<float>(&actions, Act(717), int32_t(0x80000007), 1), -1.0f);
}

TEST_F(ActionsLib, TreeHandlesAndNodes) {
    // A handle holds the first argument in its low 16 bits and the second above them: 5 and 2 give
    // 0x00020005. Function 801 also sets the top bit, so 3 and 1 give 0x80010003, which is
    // negative as an int32_t; hence the casts.
    EXPECT_EQ(Call<int32_t>(&actions, Act(702), 5, 2), 0x00020005);
    EXPECT_EQ(Call<int32_t>(&actions, Act(801), 3, 1), int32_t(0x80010003));
    EXPECT_EQ(Call<int32_t>(&state, State(801), 3, 1), int32_t(0x80010003));
    const int32_t root = Call<int32_t>(&actions, Act(710), 0, int32_t(DTK_Mix), 0);
    EXPECT_EQ(root, 1);
    EXPECT_EQ(Call<int32_t>(&actions, Act(710), 0, int32_t(DTK_RestPose), 99), -1) << "no such parent";
    const int32_t child = Call<int32_t>(&actions, Act(710), 0, int32_t(DTK_RestPose), root);
    EXPECT_EQ(actions.tree.Find(root)->children, std::vector<int32_t>{child});
    Do(&actions, Act(714), 0, root, 0x10, 0x10);
    EXPECT_EQ(Call<int32_t>(&actions, Act(715), 0, root) & 0x10, 0) << "the clear mask wins";
    // The weight belongs to the pair of parent and child, so the setter and the getter both name
    // the root and then the child.
    Do(&actions, Act(760), 0, root, child, 0.25f);
    EXPECT_EQ(Call<float>(&actions, Act(761), 0, root, child), 0.25f);
    // A State_ call works on the one tree whatever the handle.
    EXPECT_EQ(Call<int32_t>(&state, State(710), -1, int32_t(DTK_Mix), 0), 1);
    EXPECT_EQ(state.tree.NodeCount(), 1u);
    Do(&state, State(800), 5, 3);  // pops both, does nothing
    // Variables are read and written as the name says, whatever the kind.
    Do(&actions, Act(790), 0, 7, 1);
    // Writes the bits of 1.0f over the integer 1 stored just before. The integer getter returns
    // those bits as they are, 0x3F800000 or 1065353216, with no conversion to 1.
    Do(&actions, Act(796), 0, 7, 1.0f);
    EXPECT_EQ(Call<int32_t>(&actions, Act(792), 0, 7), 1065353216);
}

TEST_F(ActionsLib, ScriptMadeActionsPlayOnTheRootNode) {
    // Makes action 5 with three items. Function 121 reads the count back and 128 answers 1 because
    // the action now exists.
    Do(&actions, Act(800), 5, 3);
    EXPECT_EQ(Call<int32_t>(&actions, Act(121), 5), 3);
    EXPECT_EQ(Call<int32_t>(&actions, Act(128), 5), 1);
    EXPECT_EQ(Call<int32_t>(&actions, Act(123), 5), 0);
    EXPECT_EQ(Call<float>(&actions, Act(114), 5, 1), 1.0f);
    // Index 512 lies past the kit's last slot, so nothing is made and 128 still answers 0.
    Do(&actions, Act(800), 512, 1);
    EXPECT_EQ(Call<int32_t>(&actions, Act(128), 512), 0);
    // The root action node: set by id, then the current action follows.
    DataTreeNode* root = actions.tree.CreateNode(DTK_Action, 0);
    // The current action is -1 until the node registered here has been given one. After function
    // 129 sets action 5 and item 0, functions 130 and 131 read those two from the node.
    Do(&actions, Act(703), root->id);
    EXPECT_EQ(Call<int32_t>(&actions, Act(130)), -1);
    Do(&actions, Act(129), 5, 0);
    EXPECT_EQ(Call<int32_t>(&actions, Act(130)), 5);
    EXPECT_EQ(Call<int32_t>(&actions, Act(131)), 0);
    EXPECT_EQ(Call<int32_t>(&actions, Act(109), 5, 0), 0) << "the null key";
    // Blend frames of channel 0 in 60ths.
    Do(&actions, Act(72), 6);
    EXPECT_EQ(Call<int32_t>(&actions, Act(201)), 1);
    // The time is set directly, in seconds, and read back in 60ths: 0.1 x 60 is 6.
    actions.channels[0].blendTime = 0.1f;
    EXPECT_EQ(Call<int32_t>(&actions, Act(216)), 6);
    actions.channels[0].blendTime = 0.0f;
    EXPECT_EQ(Call<int32_t>(&actions, Act(216)), 0);
    // The ratio setter pops its ignored second argument.
    Do(&actions, Act(226), 0.5f, 7);
}

// Two limits of the script's layer are told apart. The loop offers 129 pairs and the last is
// refused for want of room. Expression id 600 is then tried on the full layer and again after it
// was emptied, so the second refusal can only come from the id.
TEST_F(ActionsLib, TheMorphLayerHoldsAHundredAndTwentyEight) {
    for (int i = 0; i < 129; ++i) Do(&actions, Act(601), i, float(i) / 128.0f);
    EXPECT_EQ(actions.mixer.layers[1].count, 128u);
    EXPECT_EQ(Call<float>(&actions, Act(609), 127), 127.0f / 128.0f);
    EXPECT_EQ(Call<float>(&actions, Act(609), 128), 0.0f) << "past the layer: the default";
    Do(&actions, Act(601), 600, 1.0f);
    Do(&actions, Act(600));
    EXPECT_EQ(actions.mixer.layers[1].count, 0u);
    Do(&actions, Act(601), 600, 1.0f);
    EXPECT_EQ(actions.mixer.layers[1].count, 0u) << "an expression id past 511 is refused";
    // Durations are given in 60ths and kept in seconds: 30 becomes 0.5 and, further down, 60
    // becomes 1.0.
    Do(&actions, Act(602), 30);
    EXPECT_FLOAT_EQ(actions.mixer.layers[1].fadeDuration, 0.5f);
    actions.mixer.layers[1].fadeElapsed = 0.25f;
    Do(&actions, Act(602), 60);
    EXPECT_FLOAT_EQ(actions.mixer.layers[1].fadeElapsed, 0.125f);
    EXPECT_FLOAT_EQ(actions.mixer.layers[1].fadeDuration, 1.0f);
    Do(&actions, Act(75));
    EXPECT_EQ(Call<int32_t>(&actions, Act(234)), 2);
    // Signals of a key no entry has.
    EXPECT_EQ(Call<int32_t>(&actions, Act(244), 3), 0);
    EXPECT_EQ(Call<float>(&actions, Act(247), 3, 0), 0.0f);
    EXPECT_EQ(Call<int32_t>(&actions, Act(253), 3, 5), -1);
}

TEST_F(ActionsLib, NativesAreFoundByName) {
    const SCR_FunctionEntry* e = EntryOf(Act(129));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "ACT_CurSet");
    ASSERT_NE(e->native, nullptr);
    Do(&actions, Act(800), 2, 1);
    DataTreeNode* root = actions.tree.CreateNode(DTK_Action, 0);
    // Sets the root action node directly on the component, where the test above goes through
    // function 703.
    actions.rootActionNode = root->id;
    // The entry stores its native without a usable type, so the cast has to repeat the function's
    // exact signature, with the component first. A wrong parameter list would compile and then be
    // undefined behaviour when called.
    reinterpret_cast<void (*)(ActionsMdf*, int32_t, int32_t)>(e->native)(&actions, 2, 0);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(ActionsMdf*)>(EntryOf(Act(130))->native)(&actions), 2);
    // The callback table a native library is given at boot names its
    // entries; the action functions are found there by name.
    ai::Mapping m;
    // Each line gives a slot and a name. The highest slot is 41, so the table needs at least 42
    // entries. Slot 40 must hold the very function the registry lists, and both slots are then
    // called through the table to show that they act on the same component.
    ai::ParseMappingText("40 ACT_CurSet\n41 ACT_CurGet\n", m);
    ai::Engine engine;
    engine.Build(m, nullptr, &SCR_AIDll_NativeByName);
    ASSERT_GE(engine.TableSize(), 42u);
    EXPECT_EQ(engine.Table()[40], reinterpret_cast<QelEngineCallback>(e->native));
    Do(&actions, Act(800), 1, 1);
    reinterpret_cast<void (*)(ActionsMdf*, int32_t, int32_t)>(engine.Table()[40])(&actions, 1, 0);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(ActionsMdf*)>(engine.Table()[41])(&actions), 1);
    for (uint32_t index : {700u, 710u, 797u, 801u}) {
        const SCR_FunctionEntry* t = EntryOf(Act(index));
        ASSERT_NE(t, nullptr) << index;
        EXPECT_EQ(std::strncmp(t->name, "ACT_", 4), 0);
        EXPECT_EQ(std::strncmp(EntryOf(State(index))->name, "State_", 6), 0);
    }
}

// The tree family: one native per library and index, each found by name.
constexpr uint32_t kTreeFamily[] = {700, 702, 710, 711, 712, 713, 714, 715, 716, 717, 718, 720, 721, 722, 723, 724,
                                    730, 731, 732, 733, 734, 740, 741, 742, 743, 744, 750, 751, 752, 760, 761, 762,
                                    763, 764, 770, 771, 780, 790, 791, 792, 793, 794, 795, 796, 797, 800, 801};

// The two libraries must stay parallel over the whole family: each index exists in both, with the
// same name after the prefix. The natives still have to differ, because an ACT_ function picks its
// tree by the handle while a State_ function works on the component's single tree.
TEST_F(ActionsLib, EveryTreeFunctionHasANativeInBothLibraries) {
    std::string mapping;
    for (uint32_t index : kTreeFamily) {
        const SCR_FunctionEntry* a = EntryOf(Act(index));
        const SCR_FunctionEntry* s = EntryOf(State(index));
        ASSERT_NE(a, nullptr) << index;
        ASSERT_NE(s, nullptr) << index;
        ASSERT_NE(a->native, nullptr) << a->name;
        ASSERT_NE(s->native, nullptr) << s->name;
        ASSERT_EQ(std::strncmp(a->name, "ACT_", 4), 0);
        ASSERT_EQ(std::strncmp(s->name, "State_", 6), 0);
        // Skips the prefixes, four characters for "ACT_" and six for "State_", so that only the
        // suffixes are compared.
        EXPECT_STREQ(a->name + 4, s->name + 6) << "one suffix per index";
        EXPECT_NE(a->native, s->native) << a->name;
        // Each function's own index becomes its slot, so the table can be read below with the same
        // numbers. The largest, 801, sets the least size the table must have.
        mapping += std::to_string(index) + " " + s->name + "\n";
    }
    // A native library finds them by name as it finds the action functions.
    ai::Mapping m;
    ai::ParseMappingText(mapping, m);
    ai::Engine engine;
    engine.Build(m, nullptr, &SCR_AIDll_NativeByName);
    ASSERT_GT(engine.TableSize(), 801u);
    for (uint32_t index : kTreeFamily)
        EXPECT_EQ(engine.Table()[index], reinterpret_cast<QelEngineCallback>(EntryOf(State(index))->native)) << index;
}

TEST_F(ActionsLib, TreeNativesTakeTheComponentFirst) {
    // The native of a row as the signature a native library calls it by.
    auto native = [&]<typename F>(uint32_t id, F*) { return reinterpret_cast<F*>(EntryOf(id)->native); };
    using StateAdd = int32_t(StateMdf*, int32_t, int32_t, int32_t);
    using ActAdd = int32_t(ActionsMdf*, int32_t, int32_t, int32_t);
    using StateChildren = int32_t(StateMdf*, int32_t, int32_t, int32_t*, int32_t);
    using ActChildren = int32_t(ActionsMdf*, int32_t, int32_t, int32_t*, int32_t);
    using Ratio = float(StateMdf*, int32_t, int32_t);
    // The State tree whatever the handle; the ACT tree by its handle.
    const int32_t root = native(State(710), (StateAdd*)nullptr)(&state, -1, int32_t(DTK_Mix), 0);
    // A handle that names nothing makes no difference to a State_ function, so the leaf still goes
    // under the root. The ACT_ function on the next line is given -1 and refuses with -1, because
    // it has to resolve the handle first.
    const int32_t leaf = native(State(710), (StateAdd*)nullptr)(&state, 12345, int32_t(DTK_RestPose), root);
    EXPECT_EQ(native(Act(710), (ActAdd*)nullptr)(&actions, -1, int32_t(DTK_Mix), 0), -1);
    // The 7s show how far the function writes. The root has one child, so only the first element
    // may change although the capacity given is three.
    int32_t out[3] = {7, 7, 7};
    EXPECT_EQ(native(State(720), (StateChildren*)nullptr)(&state, 0, root, out, 3), 1);
    EXPECT_EQ(out[0], leaf);
    EXPECT_EQ(out[1], 7);
    // A null component answers like a missing tree: no children here, and a ratio of -1 further
    // down.
    EXPECT_EQ(native(Act(720), (ActChildren*)nullptr)(nullptr, 0, root, out, 3), 0);
    native(State(716), (void (*)(StateMdf*, int32_t, int32_t, float))nullptr)(&state, 0, leaf, 0.5f);
    EXPECT_EQ(native(State(717), (Ratio*)nullptr)(&state, 0, leaf), 0.5f);
    EXPECT_EQ(native(State(717), (Ratio*)nullptr)(nullptr, 0, leaf), -1.0f);
    EXPECT_EQ(native(State(702), (int32_t (*)(StateMdf*, int32_t, int32_t))nullptr)(&state, 5, 2), 0x00020005);
    native(State(800), (void (*)(StateMdf*, int32_t, int32_t))nullptr)(&state, 3, 1);
}

// The script's counts are bounded by the array the script passed.
TEST_F(ActionsLib, ArrayFunctionsStayInsideTheScriptArray) {
    const int32_t root = Call<int32_t>(&state, State(710), 0, int32_t(DTK_Mix), 0);
    for (int i = 0; i < 3; ++i) Call<int32_t>(&state, State(710), 0, int32_t(DTK_RestPose), root);
    // The number copied is the smallest of the children (3), the capacity the script states (a
    // negative one counting as 0) and the 4-byte entries that fit in the array. A capacity of 8
    // over 8 bytes thus copies two.
    struct Row {
        int32_t capacity;
        uint32_t arrayBytes;
        int32_t copied;
    } rows[] = {{0, 16, 0}, {8, 16, 3}, {2, 16, 2}, {8, 8, 2}, {-1, 16, 0}};
    for (const Row& r : rows) {
        // Five elements while a row declares 16 bytes at most, which is four of them. The last
        // stays a guard that no row may touch.
        int32_t out[5] = {-7, -7, -7, -7, -7};
        SCR_ResetVM(nullptr);
        SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(&state);
        ASSERT_TRUE(scr::Push(int32_t(0)) && scr::Push(root) && SCR_PushRef(out, r.arrayBytes) && scr::Push(r.capacity));
        uint32_t code[2] = {State(720), 0};
        EXPECT_EQ(EntryOf(State(720))->eval(code), reinterpret_cast<uintptr_t>(code + 1));
        int32_t got = -1;
        ASSERT_TRUE(scr::Pop(got));
        EXPECT_EQ(got, r.copied) << r.capacity << " " << r.arrayBytes;
        for (int i = got; i < 5; ++i) EXPECT_EQ(out[i], -7) << "written past the copy at " << i;
        SCR_ResetVM(nullptr);
    }
    // Body parts: -1 and bones past the remap are skipped, and an array of
    // two entries is read no further whatever the count.
    SKL_Data data;
    data.channelMap = {0, 1, 2, 3};
    SKL skeleton;
    skeleton.data = &data;
    state.tree.skeleton = &skeleton;
    state.tree.restPose.assign(4, ACT_Identity());
    int32_t bones[3] = {-1, 2, 3};
    SCR_ResetVM(nullptr);
    SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(&state);
    // The array is declared as 8 bytes but the count says 3. Entry -1 is skipped, bone 2 gets
    // 0.25, and bone 3 must keep its weight of 1 because its entry lies outside the declared size.
    ASSERT_TRUE(scr::Push(int32_t(0)) && scr::Push(root) && SCR_PushRef(bones, 8) && scr::Push(int32_t(3)) &&
                scr::Push(0.25f));
    uint32_t code[2] = {State(730), 0};
    EXPECT_EQ(EntryOf(State(730))->eval(code), reinterpret_cast<uintptr_t>(code + 1));
    EXPECT_EQ(SCR_Stack.count, 0u);
    SCR_ResetVM(nullptr);
    BodyPartWeights* w = state.tree.Find(root)->bodyParts.get();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Weight(2), 0.25f);
    EXPECT_EQ(w->Weight(3), 1.0f) << "the third entry lies past the array";
    EXPECT_EQ(w->Weight(0), 1.0f);
    // state belongs to the fixture and outlives skeleton and data, which are locals here. The
    // nodes go first, then the pointer is dropped.
    state.tree.Clear();
    state.tree.skeleton = nullptr;
}

}  // namespace
}  // namespace scrtest
