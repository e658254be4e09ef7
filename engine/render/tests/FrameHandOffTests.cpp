// The frame hand-off without a device: the view queue, the submission
// inline and on the render thread, the renderer lock and the frame loop
// over regular, cube and mirrored views. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "render/device/Renderer.h"
#include "render/visibility/VisibilityManager.h"
#include "render/scene/ViewDesc.h"

namespace {

using namespace std::chrono_literals;

// A renderer with its frame resources and no device.
struct FrameRenderer {
    // The result is kept for the test to check, as a fatal gtest assertion cannot be used inside a
    // constructor.
    FrameRenderer() { created = r.CreateFrameResources(); }
    ~FrameRenderer() { r.ReleaseBase(); }
    Z3D_Renderer r;
    bool created = false;
};

// The record only points at its target. A test that appends one must keep the target alive until
// the frame that runs it has ended.
Z3D_CommandRecord Record(EngineObject* target, uint32_t parameter) {
    Z3D_CommandRecord record{};
    record.target = target;
    record.parameter = parameter;
    return record;
}

// What each drawn view was: its viewport id, cube face, camera and the
// renderer's mirror state while it was drawn.
struct DrawnView {
    // ObserveView fills these by position, so a change of order here needs the same change there.
    uint32_t viewportId, face;
    mth::Matrix4 camera;
    uint32_t mirrored, viewMode, visibilityFlags;
};
// ObserveView is handed only the renderer and the view, so it finds its output through this
// global. Null means nobody is recording. There is one slot, so only one ObserveScope may live at
// a time.
std::vector<DrawnView>* g_drawn = nullptr;
void ObserveView(Z3D_Renderer& r, const Z3D_ViewDesc& v) {
    if (!g_drawn) return;
    const Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager();
    // The camera is read from the renderer's current viewport and not from the view's description,
    // because a cube view is drawn with a different camera for each face.
    g_drawn->push_back({v.viewportId, v.target.CubeFace(), r.screenFit.viewport.camera.world, r.mirroredView,
                        r.viewMode, vm ? vm->flags : 0});
}

// Records drawn views for as long as it lives. It is declared after the renderer and so goes
// first; the observer stays installed, but with g_drawn null it does nothing. With a render
// thread, drawn may be read only after WaitFrameEnd.
struct ObserveScope {
    explicit ObserveScope(Z3D_Renderer& r) {
        g_drawn = &drawn;
        r.viewDrawObserver = &ObserveView;
    }
    ~ObserveScope() { g_drawn = nullptr; }
    std::vector<DrawnView> drawn;
};

// Element by element: -0 equals 0.
bool Same(const mth::Matrix4& a, const mth::Matrix4& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j]) return false;
    return true;
}

Z3D_ViewDesc View(uint32_t id) {
    Z3D_ViewDesc v;
    v.viewportId = id;
    return v;
}

TEST(FrameHandOff, AnEleventhViewIsDroppedAndOnlyTheOwnFlagBitsAreCopied) {
    FrameRenderer f;
    ASSERT_TRUE(f.created);
    Z3D_Renderer& r = f.r;
    ObserveScope seen(r);
    for (uint32_t i = 0; i < 12; ++i) {
        Z3D_ViewDesc v = View(i);
        // Every view carries bits that must not get through; view 3 also has 0x20, the one bit
        // expected back in the submitted copy.
        v.flags = 0xFFFF00C0u | (i == 3 ? 0x20u : 0u);
        // Views 10 and 11 find the queue full. QueueView reports that by returning false and
        // leaves the ten earlier ones in place.
        EXPECT_EQ(r.QueueView(v), i < Z3D_Renderer::MaxViewsPerFrame) << i;
    }
    // Without the threaded switch the frame is drawn inside this call, so the records can be read
    // right after it.
    r.SubmitFrame(7, 0);
    ASSERT_EQ(r.submittedViews.size(), 10u);
    EXPECT_EQ(r.frameWord, 7u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(r.submittedViews[i].flags, i == 3 ? 0x20u : 0u) << i;
    ASSERT_EQ(seen.drawn.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(seen.drawn[i].viewportId, i);
    // The next frame starts empty.
    r.SubmitFrame(8, 0);
    // Still the ten from before: the second frame had no views and drew nothing.
    EXPECT_EQ(seen.drawn.size(), 10u);
    EXPECT_TRUE(r.submittedViews.empty());
}

TEST(FrameHandOff, AViewIsDrawnWithItsCameraAndThePresetsDistances) {
    FrameRenderer f;
    Z3D_Renderer& r = f.r;
    ObserveScope seen(r);
    Z3D_ViewDesc v = View(2);
    const mth::Matrix4 camera{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}}};
    OBJ_TransformSetMatrix(v.viewport.camera, camera);
    // The rectangle is given as fractions of the 800 by 600 target: x 0.5 becomes 400 and width
    // 0.5 becomes 400.
    v.viewport.SetRectOn(0.5f, 0, 0.5f, 1, 800, 600);
    v.preset.nearClip = 2.0f;
    v.preset.farClip = 500.0f;
    v.preset.clearColor = 0x123456;
    v.viewWord = 99;
    ASSERT_TRUE(r.QueueView(v));
    r.SubmitFrame(0, 0);
    ASSERT_EQ(seen.drawn.size(), 1u);
    EXPECT_TRUE(Same(seen.drawn[0].camera, camera));
    // The last view's viewport stays current after the frame, which is why its distances and
    // rectangle can be checked here.
    const Z3D_Viewport& current = r.screenFit.viewport;
    EXPECT_EQ(current.rect.x, 400u);
    EXPECT_EQ(current.rect.width, 400u);
    EXPECT_FLOAT_EQ(current.camera.nearDistance, 2.0f);
    EXPECT_FLOAT_EQ(current.camera.farDistance, 500.0f);
    EXPECT_EQ(r.sceneClearColor, 0x123456u);
    EXPECT_EQ(r.viewWord, 99u);
    EXPECT_FLOAT_EQ(r.projectionFactor, current.camera.scaleX / current.rect.centerX);
    // Contexts entered while drawing have all been left again.
    EXPECT_EQ(r.RenderContextDepth(), 0u);
}

TEST(FrameHandOff, ACubeViewDrawsSixFacesFromItsCapturePosition) {
    FrameRenderer f;
    Z3D_Renderer& r = f.r;
    ObserveScope seen(r);
    Z3D_ViewDesc cube = View(5);
    cube.flags = Z3D_ViewDesc::Offscreen;
    cube.target.kind = Z3D_ViewTarget::KindCube;
    // The capture position is taken from the translation of the target's first matrix; the
    // rotations come from the face index.
    cube.target.matrices[0].SetTranslation({1, 2, 3});
    cube.target.words[0] = cube.target.words[1] = 64;
    ASSERT_TRUE(r.QueueView(cube));
    ASSERT_TRUE(r.QueueView(View(6)));
    r.SubmitFrame(0, 0);
    // One queued cube view makes six draws, and the ordinary view behind it makes the seventh.
    ASSERT_EQ(seen.drawn.size(), 7u);
    for (uint32_t face = 0; face < 6; ++face) {
        mth::Matrix4 want;
        MTH_CubeFaceMatrix(want, face);
        want.SetTranslation({1, 2, 3});
        EXPECT_EQ(seen.drawn[face].face, face);
        EXPECT_TRUE(Same(seen.drawn[face].camera, want)) << face;
        EXPECT_EQ(seen.drawn[face].viewMode & Z3D_Renderer::FlagOffscreen, Z3D_Renderer::FlagOffscreen);
        EXPECT_EQ(seen.drawn[face].visibilityFlags, 9u);
    }
    EXPECT_EQ(seen.drawn[6].viewportId, 6u);
    // The offscreen bit is gone before the next view of the same frame is drawn, not just at the
    // frame's end.
    EXPECT_EQ(seen.drawn[6].viewMode, 0u);
    EXPECT_EQ(r.viewMode, 0u);
    EXPECT_EQ(Z3D_GetVisibilityManager()->flags, 0u);
    // The target size of the current viewport comes back.
    EXPECT_EQ(r.screenFit.viewport.targetWidth, 0u);
}

TEST(FrameHandOff, AMirroredViewInvertsTheMirrorSwitchForItsDurationOnly) {
    for (const bool alreadyMirrored : {false, true}) {
        SCOPED_TRACE(alreadyMirrored);
        FrameRenderer f;
        Z3D_Renderer& r = f.r;
        ObserveScope seen(r);
        // On in both rounds. An ordinary renderer should see it flipped to 0 during the mirrored
        // view, while one whose mode already says mirrored should keep 1, so that it is not
        // inverted twice.
        r.mirroredView = 1;
        if (alreadyMirrored) r.viewMode = Z3D_Renderer::FlagMirrored;
        Z3D_ViewDesc mirror = View(1);
        mirror.flags = Z3D_ViewDesc::Offscreen;
        mirror.target.kind = Z3D_ViewTarget::KindMirror;
        ASSERT_TRUE(r.QueueView(mirror));
        r.SubmitFrame(0, 0);
        ASSERT_EQ(seen.drawn.size(), 1u);
        EXPECT_EQ(seen.drawn[0].mirrored, alreadyMirrored ? 1u : 0u);
        EXPECT_EQ(seen.drawn[0].viewMode & Z3D_Renderer::FlagMirrored, Z3D_Renderer::FlagMirrored);
        // Both the switch and the mode return to what they were before the frame, including a
        // mirrored bit that was set beforehand.
        EXPECT_EQ(r.mirroredView, 1u);
        EXPECT_EQ(r.viewMode, alreadyMirrored ? Z3D_Renderer::FlagMirrored : 0u);
        EXPECT_EQ(Z3D_GetVisibilityManager()->flags & Z3D_VisibilityManager_Interface::FlagMirrored, 0u);
    }
}

TEST(FrameHandOff, TheLockNestsOnOneThreadAndHoldsOffTheOthersUntilTheLastUnlock) {
    FrameRenderer f;
    Z3D_Renderer& r = f.r;
    // Two locks and one unlock leave this thread holding the lock at depth 1.
    r.Lock();
    r.Lock();
    r.Unlock();
    // The async policy forces a separate thread. A deferred call would run on this one inside get
    // and would never contend for the lock.
    auto other = std::async(std::launch::async, [&] {
        r.Lock();
        const uint32_t depth = Z3D_Renderer::ThreadSlot(0);
        r.Unlock();
        return depth;
    });
    EXPECT_EQ(other.wait_for(100ms), std::future_status::timeout) << "one unlock of two let the lock go";
    r.Unlock();
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    // Slot 0 is the calling thread's own nesting depth: the other thread counts 1 for its single
    // lock, whatever this one did before.
    EXPECT_EQ(other.get(), 1u);
    EXPECT_EQ(Z3D_Renderer::ThreadSlot(0), 0u);
}

// A frame-list command that holds the render thread until released.
struct Gate : EngineObject {
    // The arrival is announced before the wait, and the wait gives the mutex up, so WaitEntered
    // and Open can get in. If the gate is already open the command passes straight through.
    uint32_t ExecuteCommand(const void*) override {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        return 1;
    }
    // Returns at once if n commands have already arrived, so it does not matter which side gets
    // there first.
    void WaitEntered(uint32_t n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= n; });
    }
    void Open() {
        std::lock_guard lock(mutex);
        // Stays open for good, and later commands are not held.
        open = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t entered = 0;
    bool open = false;
};

TEST(FrameHandOff, OnTheRenderThreadASecondSubmissionWaitsForTheFirstFramesEnd) {
    FrameRenderer f;
    Z3D_Renderer& r = f.r;
    r.threaded = true;
    std::vector<uint32_t> drawnIds;
    std::mutex drawnMutex;
    struct Recorder : EngineObject {
        uint32_t ExecuteCommand(const void*) override {
            std::lock_guard lock(*m);
            // Packs frame and view into one number: frame word 1 at view index 1 is recorded as
            // 11.
            ids->push_back(renderer->frameWord * 10 + renderer->viewIndex);
            return 1;
        }
        Z3D_Renderer* renderer;
        std::vector<uint32_t>* ids;
        std::mutex* m;
    } recorder;
    recorder.renderer = &r;
    recorder.ids = &drawnIds;
    recorder.m = &drawnMutex;
    Gate gate;
    const Z3D_CommandRecord hold = Record(&gate, 1), mark = Record(&recorder, 2);
    // The gate sits in the default list, ahead of the views, so the whole first frame stands still
    // until Open.
    ASSERT_TRUE(r.AppendCommand(&hold, Z3D_Renderer::DefaultCommandList));
    ASSERT_TRUE(r.AppendCommand(&mark, 1));  // before the frame's second view
    ASSERT_TRUE(r.QueueView(View(1)));
    ASSERT_TRUE(r.QueueView(View(2)));
    r.SubmitFrame(1, 0);
    ASSERT_NE(r.renderThread, nullptr);
    EXPECT_STREQ(r.renderThread->GetName(), "Z3D_Render");
    // Certain to hold here, since the frame cannot end while the gate is closed.
    EXPECT_TRUE(r.framePending);
    gate.WaitEntered(1);
    // The game side prepares the next frame meanwhile.
    ASSERT_TRUE(r.QueueView(View(3)));
    // Submitted from a helper thread, because the call is expected to block and this thread has to
    // open the gate.
    auto second = std::async(std::launch::async, [&] { r.SubmitFrame(2, 0); });
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout) << "the second frame did not wait";
    {
        // Scoped to this one look: the render thread needs the same mutex to record its mark once
        // the gate opens.
        std::lock_guard lock(drawnMutex);
        EXPECT_TRUE(drawnIds.empty());
    }
    gate.Open();
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    second.get();
    // Ends the second frame too. The gate and the recorder are destroyed before the renderer, so
    // no frame may still be running when the test returns.
    r.WaitFrameEnd();
    EXPECT_FALSE(r.framePending);
    // The list of view 1 ran in the first frame, before its second view.
    std::lock_guard lock(drawnMutex);
    // A single entry also shows that the command list is used up by its frame; a repeat in the
    // second would have added a number from 20 up.
    EXPECT_EQ(drawnIds, (std::vector<uint32_t>{11}));
    EXPECT_EQ(r.submittedFrames, 2u);
    EXPECT_EQ(r.submittedViews.size(), 1u);
    EXPECT_EQ(r.submittedViews[0].viewportId, 3u);
    // Nothing pending: the wait returns at once.
    r.WaitFrameEnd();
}

TEST(FrameHandOff, TheReleaseStopsTheRenderThreadAndANewOneStartsAfterIt) {
    FrameRenderer f;
    Z3D_Renderer& r = f.r;
    ObserveScope seen(r);
    r.threaded = true;
    ASSERT_TRUE(r.QueueView(View(4)));
    r.SubmitFrame(0, 0);
    // The render thread fills drawn without a lock, so the frame has to be over before it is read.
    r.WaitFrameEnd();
    ASSERT_EQ(seen.drawn.size(), 1u);
    r.StopRenderThread();
    EXPECT_EQ(r.renderThread, nullptr);
    // The threaded switch is still on, so the next SubmitFrame has to bring up a new thread by
    // itself.
    ASSERT_TRUE(r.QueueView(View(5)));
    r.SubmitFrame(0, 0);
    r.WaitFrameEnd();
    ASSERT_EQ(seen.drawn.size(), 2u);
    EXPECT_EQ(seen.drawn[1].viewportId, 5u);
}

}  // namespace
