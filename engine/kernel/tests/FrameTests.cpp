/*
 * Runs real frames on a kernel set up for each test and checks which steps and hooks run and in
 * what order, what the frame time and counters hold, and how turns over the cap of 30 a second are
 * refused. The fixture replaces the engine's clock with a variable that moves only when a test
 * changes it. The observer and the hooks append to one record, so a test can build the expected
 * sequence from the step table and compare it whole. The step-order and limiter tests need no
 * kernel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/EngineKernel.h"
#include "kernel/Frame.h"
#include "kernel/Startup.h"
#include "render/Renderer.h"

namespace {

double g_fakeNow = 0.0;
double FakeClock() { return g_fakeNow; }

std::vector<std::string> g_record;
void Observe(const char* step, void*) { g_record.push_back(step); }

// The kind is a template argument, so each registered kind gets a function of its own that can
// name itself in the record without reading its arguments.
template <int Kind>
void HookRan(ENG_Hook*, SCR_Stock*) { g_record.push_back("hook " + std::to_string(Kind)); }

class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ENG_SetupKernel());
        g_fakeNow = 100.0;
        ENG_SetClock(&FakeClock);
        g_record.clear();
        ENG_SetFrameObserver(&Observe, nullptr);
    }
    void TearDown() override {
        ENG_SetFrameObserver(nullptr, nullptr);
        ENG_SetClock(nullptr);
        ENG_DestroyKernel();
    }
    // A missing name gives SIZE_MAX, which is below no index, so an order check with it on the
    // left fails.
    static size_t IndexOf(const std::string& name) {
        auto it = std::find(g_record.begin(), g_record.end(), name);
        return it == g_record.end() ? SIZE_MAX : static_cast<size_t>(it - g_record.begin());
    }
};

std::vector<std::string> Names(bool threaded) {
    std::vector<std::string> names;
    for (const ENG_FrameStep& s : ENG_FrameSteps(threaded)) names.push_back(s.name);
    return names;
}

TEST(FrameSteps, InlineRendererOrder) {
    EXPECT_EQ(Names(false), (std::vector<std::string>{
        "frame start", "input", "jobs and task queues", "text lists", "collision zones", "movie playback",
        "dialog timers and UI movies", "sound", "script messages", "script links", "hooks 2", "game update",
        "sound world update", "hooks 3", "save previous transforms", "world update", "hooks 1 and 4",
        "event tracks", "collision maps", "sound commit", "render frame", "delayed destruction",
        "world loads", "spatial tree"}));
}

TEST(FrameSteps, ThreadedRendererRendersFirstAndPostUpdatesLast) {
    std::vector<std::string> inl = Names(false);
    std::vector<std::string> thr = Names(true);
    auto at = [&](const std::string& n) { return std::find(thr.begin(), thr.end(), n) - thr.begin(); };
    EXPECT_LT(at("text lists"), at("render frame"));
    EXPECT_LT(at("render frame"), at("collision zones"));
    EXPECT_LT(at("sound commit"), at("post-update pass"));
    EXPECT_EQ(at("post-update pass") + 1, at("delayed destruction"));
    // Apart from the render placement both orders are the same.
    thr.erase(thr.begin() + at("render frame"));
    std::replace(thr.begin(), thr.end(), std::string("post-update pass"), std::string("render frame"));
    EXPECT_EQ(thr, inl);
}

TEST_F(FrameFixture, HooksRunInsideTheirStepsAndEveryStepRunsOncePerFrame) {
    ENG_AddHook(1, &HookRan<1>, nullptr, 0, 0);
    ENG_AddHook(2, &HookRan<2>, nullptr, 0, 0);
    ENG_AddHook(3, &HookRan<3>, nullptr, 0, 0);
    ENG_AddHook(4, &HookRan<4>, nullptr, 0, 0);
    ENG_AddHook(5, &HookRan<5>, nullptr, 0, 0);
    ENG_UpdateFrame();

    std::vector<std::string> expected = Names(ENG_RendererThreaded());
    // Hook entries go right after their step's name because the observer reports a step before its
    // body runs. The position is searched anew each time, since an insert into the vector
    // invalidates earlier iterators.
    auto put = [&](const std::string& after, std::vector<std::string> hooks) {
        auto it = std::find(expected.begin(), expected.end(), after);
        ASSERT_NE(it, expected.end());
        expected.insert(it + 1, hooks.begin(), hooks.end());
    };
    put("hooks 2", {"hook 2"});
    put("hooks 3", {"hook 3"});
    put("hooks 1 and 4", {"hook 1", "hook 4"});
    // Kind 5 runs once per viewport the render frame draws (all four are on).
    put("render frame", {"hook 5", "hook 5", "hook 5", "hook 5"});
    EXPECT_EQ(g_record, expected);
    EXPECT_EQ(IndexOf("script links") + 1, IndexOf("hooks 2"));
    EXPECT_LT(IndexOf("sound"), IndexOf("script links"));
    EXPECT_LT(IndexOf("render frame"), IndexOf("delayed destruction"));
    EXPECT_LT(IndexOf("delayed destruction"), IndexOf("world loads"));
}

// The frame places the render frame by the renderer's mode, and the render
// frame runs the post-update pass itself only when the renderer is not
// threaded: in both modes the pass (which flips its parity) runs once.
TEST_F(FrameFixture, TheRenderersModePlacesTheRenderFrameAndThePostUpdatePassRunsOnce) {
    Z3D_Renderer* renderer = Z3D_GetRenderer();
    // The renderer is reached through a global accessor, so its mode is put back at the end for
    // the tests that follow.
    const bool saved = renderer->threaded;
    EngineKernel* k = ENG_GetKernel();
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded renderer" : "inline renderer");
        renderer->threaded = threaded;
        EXPECT_EQ(ENG_RendererThreaded(), threaded);
        g_record.clear();
        // Taken before every frame, as the last pass left it flipped. One pass changes it while
        // two would bring it back, so inequality catches both none and two.
        const uint32_t parity = k->postUpdateParity;
        ENG_UpdateFrame();
        EXPECT_NE(k->postUpdateParity, parity) << "the post-update pass ran twice or never";
        EXPECT_EQ(g_record, Names(threaded));
    }
    renderer->threaded = saved;
}

TEST_F(FrameFixture, FrameTimeIsTheTimeBetweenFramesAndViewersEmptyEachFrame) {
    EngineKernel* k = ENG_GetKernel();
    ENG_UpdateFrame();
    EXPECT_FLOAT_EQ(ENG_FrameTime(), 1.0f / 30) << "the first frame counts as one frame at the cap";
    EXPECT_DOUBLE_EQ(ENG_CurrentTime(), 100.0);
    // Set by hand so that the zero expected after the next frame shows it was emptied, not merely
    // never filled.
    k->frameViewerCount = 3;
    g_fakeNow = 100.25;
    ENG_UpdateFrame();
    EXPECT_FLOAT_EQ(ENG_FrameTime(), 0.25f);
    EXPECT_DOUBLE_EQ(ENG_CurrentTime(), 100.25);
    EXPECT_EQ(k->frameViewerCount, 0);
    EXPECT_EQ(k->frameCount, 2u);
}

// ---- the cap of 30 frames per elapsed second ----

struct CapCase {
    // times[i] is the clock given to the i-th Admit and admitted[i] its expected answer, so both
    // lists need the same length.
    const char* name;
    std::vector<double> times;
    std::vector<bool> admitted;
};

std::vector<double> Repeat(double t, int n) { return std::vector<double>(static_cast<size_t>(n), t); }
std::vector<bool> Bools(int yes, int no) {
    std::vector<bool> v(static_cast<size_t>(yes), true);
    v.insert(v.end(), static_cast<size_t>(no), false);
    return v;
}
template <typename T>
std::vector<T> Cat(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In the third case thirty frames at 5.0 use up the window; 5.999 is 0.999 s on and is refused,
// while 6.0 is a full second on and admitted. Going back from 9.0 to 3.0 must also open a window,
// or the full one would go on refusing.
TEST(FrameLimiter, CountsFramesPerElapsedSecond) {
    const CapCase cases[] = {
        {"thirty then nothing in the same second", Repeat(5.0, 32), Bools(30, 2)},
        {"a new second admits again", Cat(Repeat(5.0, 31), Repeat(6.0, 2)), Cat(Bools(30, 1), Bools(2, 0))},
        {"just under a second is the same window", Cat(Repeat(5.0, 30), std::vector<double>{5.999, 6.0}),
         Cat(Bools(30, 1), Bools(1, 0))},
        {"spread frames never hit the cap", {0.0, 0.04, 0.08, 0.12, 1.5, 1.54}, Bools(6, 0)},
        {"a clock that steps back starts a new window", Cat(Repeat(9.0, 31), std::vector<double>{3.0}),
         Cat(Bools(30, 1), Bools(1, 0))},
    };
    for (const CapCase& c : cases) {
        ENG_FrameLimiter limiter;
        std::vector<bool> got;
        for (double t : c.times) got.push_back(limiter.Admit(t));
        EXPECT_EQ(got, c.admitted) << c.name;
    }
}

// The clock stands at 100.0, so turns 31 to 40 return false and leave neither a frame start nor a
// count. One second later a turn is admitted again and the frame count goes to 31, not 41.
TEST_F(FrameFixture, TurnsOverTheCapRunNoFrame) {
    int frames = 0;
    for (int turn = 0; turn < 40; ++turn) frames += ENG_EngineTurn() ? 1 : 0;
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(std::count(g_record.begin(), g_record.end(), std::string("frame start")), 30);
    g_fakeNow += 1.0;
    EXPECT_TRUE(ENG_EngineTurn());
    EXPECT_EQ(ENG_GetKernel()->frameCount, 31u);
}

}  // namespace
