/*
 * Runs the empty render loop with a counting draw callback and watches it through start, pause,
 * resume, loss of the device and stop. The loop calls back while the test sleeps or polls, so the
 * two share only atomics. Starting needs a null pointer to fill, and stopping sets it back to
 * null. Exact frame counts depend on timing, so the checks ask only whether the count moves or
 * holds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/Sys.h"
#include "render/device/EmptyRenderLoop.h"

namespace {

struct Frames {
    std::atomic<int> drawn{0};
    std::atomic<bool> device{true};
    static bool Draw(void* self) {
        auto* f = static_cast<Frames*>(self);
        if (!f->device) return false;
        ++f->drawn;
        return true;
    }
};

// Waits (bounded) until the predicate holds.
template <typename P>
bool Eventually(P p) {
    // Up to 200 tries of 5 ms, about a second, and one last look.
    for (int i = 0; i < 200; ++i) {
        if (p()) return true;
        SYS_Sleep(5);
    }
    return p();
}

TEST(EmptyRenderLoop, PresentsWhileRunningAndHoldsWhilePaused) {
    Frames frames;
    Z3D_EmptyRenderLoop* loop = nullptr;
    Z3D_StartEmptyRenderLoop(&loop, &Frames::Draw, &frames);
    ASSERT_NE(loop, nullptr);
    Z3D_EmptyRenderLoop* same = loop;
    Z3D_StartEmptyRenderLoop(&loop, &Frames::Draw, &frames);  // one loop only
    EXPECT_EQ(loop, same);
    EXPECT_TRUE(Eventually([&] { return frames.drawn >= 2; }));
    Z3D_PauseEmptyRenderLoop(loop);
    // Pauses do not add up: the single resume below must undo both.
    Z3D_PauseEmptyRenderLoop(loop);
    SYS_Sleep(40);  // a turn in progress may still finish
    const int held = frames.drawn;
    SYS_Sleep(60);
    EXPECT_EQ(frames.drawn, held);
    Z3D_ResumeEmptyRenderLoop(loop);
    EXPECT_TRUE(Eventually([&] { return frames.drawn > held; }));
    // Without a device it keeps turning without drawing.
    frames.device = false;
    SYS_Sleep(40);
    const uint32_t counted = loop->FramesDrawn();
    SYS_Sleep(40);
    EXPECT_EQ(loop->FramesDrawn(), counted);
    // A stop while paused returns promptly.
    Z3D_PauseEmptyRenderLoop(loop);
    SYS_Sleep(30);
    const auto start = std::chrono::steady_clock::now();
    Z3D_StopEmptyRenderLoop(&loop);
    EXPECT_EQ(loop, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    Z3D_StopEmptyRenderLoop(&loop);  // none: nothing
    Z3D_ResumeEmptyRenderLoop(loop);
}

}  // namespace
