// The kernel's UI movie entry points: the timed command queue and the
// movie manager's clock.

#include <gtest/gtest.h>

#include "ui/Movie.h"
#include "world/UiMovieHooks.h"

namespace {

class CountingCommand : public VSK_Command {
public:
    // Run answers true once the count is used up: 1 finishes on the first run, 100 outlasts the
    // runs made here.
    explicit CountingCommand(int finishAfter) : left(finishAfter) {}
    bool Run(float frameTime) override {
        seen.push_back(frameTime);
        return --left <= 0;
    }
    int left;
    std::vector<float> seen;
};

class Manager : public VSK_Manager {
public:
    void UpdateMovies() override { ++updates; }
    int updates = 0;
};

class Movie : public VSK_Movie {
public:
    bool IsRunning() const override { return running; }
    void Advance(int64_t us) override { advancedTo = us; }
    bool running = true;
    // Stays at -1 until Advance is called, which tells a movie that was skipped from one advanced
    // to time 0.
    int64_t advancedTo = -1;
};

class UiMovieHooks : public ::testing::Test {
protected:
    void SetUp() override { VSK_CreateCommandQueue(); }
    // The managers are locals of the test bodies, so the pointer is cleared here and does not
    // carry over into the next test.
    void TearDown() override {
        VSK_SetManager(nullptr);
        VSK_DestroyCommandQueue();
    }
};

TEST_F(UiMovieHooks, QueueRunsWhenTheTimeReachesItsPeriod) {
    VSK_CommandQueue* q = VSK_GetCommandQueue();
    ASSERT_NE(q, nullptr);
    EXPECT_FLOAT_EQ(q->period, 1.0f / 3.0f);
    CountingCommand c(100);
    q->Add(&c);
    Manager m;
    VSK_SetManager(&m);
    // The sums are 0.1, 0.2 and 0.3, all below a third, then 0.4. The run sets the sum back to 0
    // and does not keep the 0.07 left over.
    for (int frame = 1; frame <= 4; ++frame) VSK_FrameUpdate(0.1f);
    ASSERT_EQ(c.seen.size(), 1u) << "the fourth frame reaches 0.4";
    EXPECT_FLOAT_EQ(q->accumulated, 0.0f);
    EXPECT_EQ(m.updates, 4) << "the movies get every frame's time";
    // This is the last frame's 0.1 s in microseconds, not the 400000 of all four frames.
    EXPECT_EQ(m.time, 100000);
    VSK_FrameUpdate(0.0f);
    EXPECT_EQ(c.seen.size(), 2u) << "no time: run at once";
}

TEST_F(UiMovieHooks, WithoutAManagerNothingRunsOrAccumulates) {
    VSK_CommandQueue* q = VSK_GetCommandQueue();
    CountingCommand c(1);
    q->Add(&c);
    for (int i = 0; i < 10; ++i) VSK_FrameUpdate(0.1f);
    EXPECT_TRUE(c.seen.empty());
    EXPECT_FLOAT_EQ(q->accumulated, 0.0f);
    VSK_RenderAdvance(1.0f);
    VSK_WorldUpdate();
    EXPECT_EQ(VSK_PeekManager(), nullptr) << "never created";
}

TEST_F(UiMovieHooks, FinishedAndDestroyedCommandsEmptyTheirSlots) {
    VSK_CommandQueue* q = VSK_GetCommandQueue();
    // The slots are handed out in order: a 0, b 1, gone 2, d 3. b finishes on its first run.
    CountingCommand a(5), b(1), d(5);
    q->Add(&a);
    q->Add(&b);
    {
        CountingCommand gone(5);
        q->Add(&gone);
        q->Add(&d);
    }
    EXPECT_EQ(q->lowestFree, 2) << "a destroyed command leaves its slot";
    q->Run(0.0f);
    EXPECT_EQ(b.slot, -1);
    EXPECT_EQ(q->commands[1], nullptr);
    EXPECT_EQ(q->lowestFree, 1);
    CountingCommand e(5);
    q->Add(&e);
    EXPECT_EQ(e.slot, 1) << "the lowest empty slot is taken";
    // Slot 2 is still empty from the destroyed command, while d keeps slot 3.
    EXPECT_EQ(q->lowestFree, 2);
    q->Remove(&a);
    q->Remove(&d);
    q->Remove(&e);
}

TEST_F(UiMovieHooks, RenderAdvanceMovesRunningMoviesOnly) {
    Manager m;
    Movie running, stopped;
    stopped.running = false;
    // The null entry has to be stepped over. The running movie gets 1.5 s as 1500000 microseconds.
    m.movies = {&running, &stopped, nullptr};
    VSK_SetManager(&m);
    VSK_RenderAdvance(1.5f);
    EXPECT_EQ(running.advancedTo, 1500000);
    EXPECT_EQ(stopped.advancedTo, -1);
    m.hasThread = true;
    VSK_FrameUpdate(0.5f);
    EXPECT_EQ(m.wakeCount, 1u) << "a manager with its thread is woken, not updated";
    EXPECT_EQ(m.updates, 0);
}

}  // namespace
