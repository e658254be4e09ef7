// A trail's channels and draws reach its block from the render side while
// the main thread steps it, as in multithreaded mode. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/Random.h"
#include "render/effects/TrailKinds.h"
#include "render/visuals/TrailVisual.h"

namespace {

TEST(TrailThreads, ChannelsAndDrawsMeetTheMainThreadsStepUnderTheBlocksLock) {
    MTH_FillRandomTable();
    Z3D_RegisterTrailKinds();
    Z3D_TRG t;
    ASSERT_TRUE(t.SetKind(3));
    auto* b = static_cast<Z3D_TrailBlock*>(t.KindData());
    {
        const std::lock_guard<std::mutex> hold(b->lock);
        b->profiler.builderPoints = 4;
        b->profiler.modelProfiles = 30;
        b->profiler.BuildLine();
    }
    std::atomic<bool> done{false};
    std::atomic<uint32_t> rounds{0};
    std::thread render([&] {
        uint32_t n = 0;
        while (!done.load()) {
            t.SetFloatParam(100, -float(n % 7));  // gravity
            t.SetVectorParam(102, {0.1f, 0.1f, 0});  // friction
            t.SetIntParam(104, int32_t(n % 5));  // a point, one past them too
            t.SetVectorParam(101, {0, 0, 1});  // its speed
            t.SetIntParam(100, 9);  // refused while running
            t.Render(nullptr);
            rounds.store(++n);
        }
    });
    mth::Matrix4 world = mth::Matrix4::Identity();
    for (int i = 0; i < 300 || (rounds.load() < 20 && i < 100000); ++i) {
        world.SetTranslation({float(i) * 0.1f, 0, 0});
        b->Step(1.0f / 30.0f, world);
    }
    done = true;
    render.join();
    const std::lock_guard<std::mutex> hold(b->lock);
    EXPECT_EQ(b->profiler.pointsPerProfile, 4u);
    EXPECT_FALSE(b->indices.empty());
}

}  // namespace
