/*
 * Checks how a picture of a given ratio is fitted into a screen, and how a pool of ten slots hands
 * out, reuses and dirties its render targets. The pool tests need no device: Targets supplies the
 * create and release callbacks, and a local frame counter, advanced by hand, decides which slot is
 * the oldest. Dirty marking is reached in three ways: a direct event, a command queued on a
 * renderer, and a command record filled in by hand. Slots must exist before Acquire returns one,
 * and DestroySlots must run before the live count is compared with zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/device/Renderer.h"
#include "render/device/ScreenFit.h"

namespace {

// The full width is kept when the screen is too tall and the full height when it is too wide; the
// rest is split evenly. Kind 3 is 16:9: 1920x1200 gives 1920 * 9 / 16 = 1080 rows and (1200 -
// 1080) / 2 = 60 above, while 2560x1080 gives 1920 columns and 320 at the left. Kind 0 covers the
// screen in mode 0 but in mode 1 gives 1080 * 4 / 3 = 1440 columns, 240 in.
TEST(ScreenFit, LetterboxAndPillarboxFollowTheRatio) {
    struct Case {
        uint32_t fitMode, kind;
        int32_t W, H, passedHeight;
        int32_t x, y, w, h;
    };
    const Case cases[] = {
        {0, 3, 1920, 1200, 1200, 0, 60, 1920, 1080},
        {0, 3, 1280, 1024, 1024, 0, 152, 1280, 720},
        {0, 3, 2560, 1080, 1080, 320, 0, 1920, 1080},
        {0, 3, 1920, 1080, 1080, 0, 0, 1920, 1080},
        {0, 0, 1280, 1024, 1024, 0, 0, 1280, 1024},  // the whole screen
        {0, 9, 1280, 1024, 1024, 0, 0, 1280, 1024},  // an unknown kind: the whole screen
        {1, 3, 1920, 1200, 1200, 0, 60, 1920, 1080},
        {1, 0, 1920, 1080, 1080, 240, 0, 1440, 1080},  // kind 0 fits 4:3 in this mode
        {1, 9, 1920, 1080, 1080, 0, 0, 1920, 1080},
    };
    for (const Case& c : cases) {
        Z3D_ScreenFit fit;
        fit.fitMode = c.fitMode;
        fit.ratioKind = c.kind;
        fit.screenWidth = c.W;
        fit.screenHeight = c.H;
        fit.ComputeRect(0, 0, c.W, c.passedHeight);
        const int32_t* r = fit.OutputRect();
        std::string what = std::to_string(c.fitMode) + "/" + std::to_string(c.kind) + " " + std::to_string(c.W) +
                           "x" + std::to_string(c.H);
        EXPECT_EQ((std::vector<int32_t>{r[0], r[1], r[2], r[3]}), (std::vector<int32_t>{c.x, c.y, c.w, c.h})) << what;
    }
}

// Kind 8 has no ratio and answers -1, which is exact in a float and so is compared exactly; 4/3
// and 1.6 are not, hence the tolerant comparison.
TEST(ScreenFit, RatioTable) {
    EXPECT_FLOAT_EQ(Z3D_GetScreenRatio(1), 1.3333333f);
    EXPECT_FLOAT_EQ(Z3D_GetScreenRatio(4), 1.6f);
    EXPECT_FLOAT_EQ(Z3D_GetScreenRatio(7), 1.5f);
    EXPECT_EQ(Z3D_GetScreenRatio(8), -1.0f);
}

// Logs each request as "name size flags" and counts the targets still alive. A handle is a small
// heap int, so Release has to get back the very pointer Create returned, cast to the same type.
struct Targets {
    std::vector<std::string> made;
    int live = 0;
    static void* Create(void* user, const char* name, uint32_t size, uint32_t flags) {
        auto* t = static_cast<Targets*>(user);
        t->made.push_back(std::string(name) + " " + std::to_string(size) + " " + std::to_string(flags));
        ++t->live;
        return new int(0);
    }
    static void Release(void* user, void* texture) {
        --static_cast<Targets*>(user)->live;
        delete static_cast<int*>(texture);
    }
};

TEST(EnvLightCubePool, LeastRecentlyUsedSlotIsReusedAndKeepsItsTarget) {
    // The pool is handed the addresses of both locals, so they are declared first and outlive it.
    Targets targets;
    uint32_t frame = 5;
    Z3D_EnvLightCubePool pool({&Targets::Create, &Targets::Release, &targets}, &frame);
    EXPECT_EQ(pool.Acquire(), nullptr);
    pool.CreateSlots();
    std::vector<Z3D_EnvLightCubeSlot*> got;
    for (int i = 0; i < 10; ++i) got.push_back(pool.Acquire());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(got[size_t(i)], pool.GetSlot(uint32_t(i)));
        EXPECT_EQ(got[size_t(i)]->pool, &pool);
    }
    // Fatal on a mismatch, because the next line indexes the list.
    ASSERT_EQ(targets.made.size(), 10u);
    EXPECT_EQ(targets.made[0], "engine/RenderTargetID_EnvLightCubeTexture 128 102760448");
    // All used this frame: slot 0 comes again, with its target.
    Z3D_EnvLightCubeSlot* again = pool.Acquire();
    EXPECT_EQ(again, pool.GetSlot(0));
    EXPECT_EQ(again->generation, 1u);
    EXPECT_EQ(targets.made.size(), 10u);
    // In the new frame only slots 1 and 0 are touched. Slots 2 to 9 still carry the previous
    // frame, and among equals the lowest index wins, so slot 2 comes next.
    ++frame;
    pool.Touch(pool.GetSlot(1));
    pool.Touch(pool.GetSlot(0));
    EXPECT_EQ(pool.Acquire(), pool.GetSlot(2));

    const uint32_t other[2] = {1, 2}, dirty[2] = {1, 1};
    EXPECT_EQ(pool.HandleEvent(other), 0u);
    EXPECT_EQ(pool.GetSlot(3)->dirty, 0u);
    EXPECT_EQ(pool.HandleEvent(dirty), 1u);
    EXPECT_EQ(pool.GetSlot(3)->dirty, 1u);
    pool.DestroySlots();
    EXPECT_EQ(targets.live, 0);
}

TEST(EnvLightCubePool, QueuedMarkAllDirtyWaitsForTheCommandListAndMarksEverySlot) {
    Targets targets;
    uint32_t frame = 1;
    Z3D_EnvLightCubePool pool({&Targets::Create, &Targets::Release, &targets}, &frame);
    pool.CreateSlots();
    Z3D_Renderer renderer;
    renderer.CreateCommandLists();
    renderer.threaded = false;
    ASSERT_TRUE(pool.QueueMarkAllDirty(renderer));
    // Queueing alone must leave the flags at 0; they change only when the test runs the list
    // itself below.
    for (uint32_t i = 0; i < Z3D_EnvLightCubePool::SlotCount; ++i) EXPECT_EQ(pool.GetSlot(i)->dirty, 0u) << i;
    renderer.ExecuteCommandList(Z3D_Renderer::DefaultCommandList);
    for (uint32_t i = 0; i < Z3D_EnvLightCubePool::SlotCount; ++i) EXPECT_EQ(pool.GetSlot(i)->dirty, 1u) << i;
    renderer.DestroyCommandLists();
    pool.DestroySlots();
}

TEST(EnvLightCubePool, ACommandOtherThanTheDirtyEventChangesNothing) {
    Targets targets;
    uint32_t frame = 1;
    Z3D_EnvLightCubePool pool({&Targets::Create, &Targets::Release, &targets}, &frame);
    pool.CreateSlots();
    struct Case {
        uint32_t parameter;
        uint16_t operation;
        uint32_t result;
    };
    // Only parameter 1 together with operation 1 is the dirty event; changing either one gives
    // result 0 and leaves the flags as they were.
    const Case cases[] = {{1, 1, 1}, {1, 2, 0}, {2, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        // The first case sets the flags, so without this reset the later cases would read its 1
        // where they expect 0.
        for (uint32_t i = 0; i < Z3D_EnvLightCubePool::SlotCount; ++i) pool.GetSlot(i)->dirty = 0;
        Z3D_CommandRecord r;
        r.target = &pool;
        r.parameter = c.parameter;
        r.operation = c.operation;
        EXPECT_EQ(pool.ExecuteCommand(&r), c.result) << c.parameter << " " << c.operation;
        EXPECT_EQ(pool.GetSlot(0)->dirty, c.result) << c.parameter << " " << c.operation;
    }
    pool.DestroySlots();
}

}  // namespace
