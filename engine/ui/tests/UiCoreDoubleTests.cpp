// The kit's result codes for what the player core reports: each core error
// raised during a guarded call, the core's states, calls re-entered from
// inside a tick and the player that is not ready after error 4, over the
// scripted double of the core.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "KitHooks.h"
#include "CoreDouble.h"
#include "ui/kit/Player.h"

namespace {

class OverTheDouble : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vesk::SetAllocHooks(&kittest::Alloc, &kittest::Free), 0);
        ASSERT_EQ(vesk::Init(), 0);
        core = std::make_unique<qeltest::CoreDouble>();
    }
    void TearDown() override {
        core.reset();
        vesk::Shutdown();
        vesk::SetAllocHooks(nullptr, nullptr);
    }
    std::unique_ptr<vesk::Player> Loaded() {
        auto p = std::make_unique<vesk::Player>();
        const uint8_t bytes[8] = {'F', 'W', 'S', 8, 8, 0, 0, 0};
        EXPECT_EQ(p->LoadMovie(bytes, 8, 0), 0);
        return p;
    }
    std::unique_ptr<qeltest::CoreDouble> core;
};

TEST_F(OverTheDouble, EachCoreErrorOfAGuardedCallBecomesItsCode) {
    struct Case {
        int32_t error, code;
    } cases[] = {{1, -2},   {2, -7},   {3, -8},   {4, -30},  {5, -1},   {6, -10},  {7, -32}, {8, -11},
                 {9, -3},   {10, -1},  {11, -4},  {12, -1},  {13, -29}, {14, -1},  {15, -22}, {16, -22},
                 {254, 3},  {0, 0},    {17, -1},  {-5, -1}};
    for (const Case& c : cases) {
        auto p = Loaded();
        core->errors = {c.error};
        EXPECT_EQ(p->Advance(1000, 0, 1), c.code) << "core error " << c.error;
        EXPECT_EQ(p->Advance(1000, 0, 1), c.code == -30 ? -31 : 0)
            << "the next call: not ready only after error 4 (" << c.error << ")";
    }
    // The last error reported during a call is the one that counts.
    auto p = Loaded();
    core->errors = {2, 13};
    EXPECT_EQ(p->Advance(1000, 0, 1), -29);
    // Errors reach every guarded call, not only the tick.
    core->errors = {1};
    EXPECT_EQ(p->Render(), -2);
    core->errors = {3};
    EXPECT_EQ(p->KeyEvent(65, 1, 0), -8);
    core->errors = {9};
    EXPECT_EQ(p->CallFunction(u"Anything"), -3);
}

TEST_F(OverTheDouble, TheCoreStatesOfATickAndARender) {
    struct Case {
        int32_t state, code;
    } cases[] = {{0, 0}, {6, 4}, {7, 5}, {8, 6}, {1, -1}, {2, -1}, {5, -1}, {9, -1}};
    for (const Case& c : cases) {
        auto p = Loaded();
        core->state = c.state;
        EXPECT_EQ(p->Advance(1000, 0, 1), c.code) << "tick state " << c.state;
        EXPECT_EQ(p->Render(), c.code) << "render state " << c.state;
        core->state = 0;
    }
}

TEST_F(OverTheDouble, NotReadyAfterErrorFourUntilThePlayerGoes) {
    auto p = Loaded();
    core->errors = {4};
    EXPECT_EQ(p->Advance(1000, 0, 1), -30);
    struct Case {
        const char* what;
        int32_t result;
    } cases[] = {
        {"advance", p->Advance(1000, 0, 1)},     {"render", p->Render()},
        {"a call", p->CallFunction(u"F")},       {"a key", p->KeyEvent(65, 1, 0)},
        {"the mouse", p->MouseEvent(5, 5, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, -31) << c.what;
    EXPECT_EQ(p->UnloadMovie(), 0) << "unloading still works";
    EXPECT_EQ(p->Advance(1000, 0, 1), -11) << "no movie now";
}

// A call made from inside the core's tick (as a callback re-entering the
// host API would) finds the core busy: a nested tick answers 4, a nested
// function call did not run, and unloading waits for the core to return.
TEST_F(OverTheDouble, CallsReenteredFromInsideATick) {
    auto p = Loaded();
    int32_t nestedTick = 99, nestedCall = 99, nestedUnload = 99;
    core->duringTick = [&] {
        nestedTick = p->Advance(1000, 0, 1);
        nestedCall = p->CallFunction(u"F");
        nestedUnload = p->UnloadMovie();
    };
    EXPECT_EQ(p->Advance(1000, 0, 1), 0);
    EXPECT_EQ(nestedTick, vesk::Busy);
    EXPECT_EQ(nestedCall, vesk::NotRun);
    EXPECT_EQ(nestedUnload, vesk::Failed) << "the core is inside a call";
    EXPECT_TRUE(p->HasMovie());
    EXPECT_EQ(core->reentered, 2);
    EXPECT_EQ(p->UnloadMovie(), 0) << "after the core returned";
}

}  // namespace
