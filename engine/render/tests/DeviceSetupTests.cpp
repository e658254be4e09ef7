/*
 * These tests check the device's set-up on an offscreen driver: the helper objects it builds, when
 * it counts as ready, the depth copy, and the empty render loop that presents frames from another
 * thread. The fixture tests start from a display whose shader data is already loaded, while two
 * plain tests create a device themselves to see it before that. The loop and the test share the
 * device through its lock. The loop tests use the frame count as evidence that a turn did or did
 * not present.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "DeviceKit.h"
#include "core/Sys.h"
#include "render/device/DebugText.h"
#include "render/device/EmptyRenderLoop.h"
#include "render/device/ShaderData.h"
#include "testing/PollFor.h"

namespace {

using devicekit::DisplayTest;

TEST(DebugTextColours, RedAndBlueSwapAndTheRestStays) {
    struct Case {
        uint32_t argb, handed;
    };
    // Alpha and green keep their places while the lowest and third bytes change over: 0x12345678
    // has red 34 and blue 78, and becomes 0x12785634. The green-only and zero values map to
    // themselves.
    const Case cases[] = {
        {0xFFFF0000u, 0xFF0000FFu}, {0xFF0000FFu, 0xFFFF0000u}, {0x8000FF00u, 0x8000FF00u},
        {0x12345678u, 0x12785634u}, {0x00000000u, 0x00000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argb);
        EXPECT_EQ(Z3D_SwapRedBlue(c.argb), c.handed);
        // The swap is its own inverse, so one function serves both directions.
        EXPECT_EQ(Z3D_SwapRedBlue(c.handed), c.argb);
    }
}

class DeviceSetupTest : public DisplayTest {
protected:
    // Waits (bounded) for a present after the given frame count.
    bool PresentedSince(uint32_t frames) {
        // Each poll releases the lock before the next, so the loop can take its turn in between.
        // Call this with the lock free: a caller holding it would keep the loop from presenting
        // and the wait would run out.
        return qeltest::PollFor([&] {
            device->Lock();
            const bool presented = device->FrameCount() > frames;
            device->Unlock();
            return presented;
        });
    }
};

TEST(DeviceReadiness, TheDeviceIsFullyReadyOnceTheShaderDataAndItsSetUpsAreDone) {
    mem::KeepScope driverCaches;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    qeltest::TempDir dir;
    ASSERT_TRUE(qeltest::WriteDemoShaderData(dir.Path()));
    // Named strings, because the settings hold bare pointers into them; temporaries would be gone
    // before the shader data is loaded.
    const std::string shaders = dir / "Shaders", cache = dir / "Cache";
    Z3D_ShaderSystemSettings settings;
    settings.shaderFolder = shaders.c_str();
    settings.cacheFolder = cache.c_str();
    // Created here and not by the fixture, whose set-up loads the shader data before a test body
    // can look at the device.
    Z3D_Device* device = Z3D_CreateDisplay(devicekit::WindowedSettings(64, 32));
    ASSERT_TRUE(device->Created());
    EXPECT_FALSE(device->FullyReady()) << "no shader data yet";
    Z3D_InitShaderDataWith(settings);
    EXPECT_TRUE(device->FullyReady());
    EXPECT_EQ(Z3D_ShaderSystem::Get()->Ready(), 1u);
    Z3D_DestroyDisplay();
    EXPECT_EQ(Z3D_Device::lastReleaseCount, 0u);
}

TEST_F(DeviceSetupTest, ScreenQuadIsTheUnitSquareAtHalfDepth) {
    ASSERT_NE(device->screenQuad, nullptr);
    IDirect3DVertexBuffer9* before = device->screenQuad;
    // A second build keeps the quad it has.
    EXPECT_TRUE(device->BuildScreenQuad());
    EXPECT_EQ(device->screenQuad, before);
    void* data = nullptr;
    ASSERT_EQ(device->screenQuad->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    float v[20];
    std::memcpy(v, data, sizeof(v));
    device->screenQuad->Unlock();
    // Five floats a vertex: x, y, depth, then two coordinates that repeat x and y. Vertex 2 starts
    // at float 10 and reads 0, 1, 0.5, 0, 1.
    const float expected[4][5] = {{0, 0, 0.5f, 0, 0}, {1, 0, 0.5f, 1, 0}, {0, 1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 1}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 5; ++k) EXPECT_EQ(v[i * 5 + k], expected[i][k]) << "vertex " << i << " float " << k;
    ASSERT_NE(device->depthCompareSampler, nullptr);
    EXPECT_EQ(device->depthCompareSampler->desc.addressU, 0u);
    EXPECT_EQ(device->depthCompareSampler->desc.filter, device->DepthCompareFilter());
}

TEST_F(DeviceSetupTest, TheShaderDataMakesTheDeviceFullyReadyAndDestroyingTheDisplayEmptiesTheDefineTables) {
    EXPECT_TRUE(device->FullyReady());
    D3DDISPLAYMODE mode{};
    // The expected rate comes from the adapter's own mode, so the test does not depend on the
    // machine's display.
    ASSERT_EQ(device->Direct3D()->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(device->DisplayRefreshRate(), float(mode.RefreshRate));
    EXPECT_FALSE(g_pixelDefines.empty());
    // The fixture's tear-down calls this a second time, so it must accept that no display is left.
    // The fixture's device pointer must not be used from here on.
    Z3D_DestroyDisplay();
    EXPECT_TRUE(g_vertexDefines.empty());
    EXPECT_TRUE(g_pixelDefines.empty());
    EXPECT_EQ(g_Z3DDevice, nullptr);
}

TEST(DeviceConstruction, ADeviceIsNotFullyReadyBeforeItsShaderData) {
    mem::KeepScope driverCaches;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Built directly, without the display set-up, so neither stage is done. It is declared after
    // the keep scope and so is destroyed before that scope ends.
    Z3D_Device device(devicekit::WindowedSettings(16, 16));
    ASSERT_TRUE(device.Created());
    EXPECT_FALSE(device.FullyReady());
    EXPECT_FALSE(device.SetUpDone());
}

TEST_F(DeviceSetupTest, DebugTextLineHeightIsTheFontsLineInPixels) {
    qeltest::ScopedRenderer r;
    ASSERT_NE(g_Z3DDebugText, nullptr);
    EXPECT_FLOAT_EQ(r->GetDebugTextLineHeight(), 15.0f);
    // Adding text queues nothing: the next scene finds the queue empty.
    const uint32_t queue = g_Z3DDebugText->DrawingQueue();
    r->DrawDebugText(4, 8, 0xFFFF0000u, 0xFF000000u, "%d fps", 60);
    int batches = 0;
    // The callback only counts the batches handed to it. The queue number must move on even when
    // nothing was drawn.
    g_Z3DDebugText->Draw(64, 32, [&](const Z3D_DebugTextVertex*, uint32_t) { ++batches; });
    EXPECT_EQ(batches, 0);
    EXPECT_NE(g_Z3DDebugText->DrawingQueue(), queue);
}

TEST_F(DeviceSetupTest, DepthCopyShaderResolvesItsPairFromTheSystemEffect) {
    ASSERT_TRUE(device->SetupDepthCopyShader());
    EXPECT_TRUE(device->depthCopyRef.flags & Z3D_ShaderRef::Resolved);
    EXPECT_NE(device->depthCopyRef.vertex, nullptr);
    EXPECT_NE(device->depthCopyRef.pixel, nullptr);
}

TEST_F(DeviceSetupTest, DepthCopyWritesNoColourAndPutsTheStateBack) {
    device->SetRenderTargetSet(nullptr);
    const uint32_t green[4] = {0xFF00FF00u, 0, 0, 0};
    device->Clear(0x31, green, 1.0f, 0);
    // Read back instead of written as a constant, so the later check compares only before and
    // after the copy.
    const uint32_t cleared = Pixel(BackBuffer(), 3, 3);
    Z3D_GpuTexture* picture = Picture(2, 2, {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u});
    // A known starting point: the state checked after the copy is compared with these defaults, so
    // anything the copy leaves behind shows.
    device->ApplyDefaultState();
    device->BindDefaultSampler(0);
    // The strip is wound counter-clockwise: culled, it would show nothing either way.
    device->SetCullMode(0);
    device->BeginScene();
    device->CopyDepth(picture);
    device->EndScene();
    EXPECT_EQ(Pixel(BackBuffer(), 3, 3), cleared);  // the copy's grey would show
    EXPECT_EQ(device->BoundTexture(0), picture);
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // 0xF enables all four colour channels; a copy that leaves them masked would make later draws
    // lose their colour.
    const Case restored[] = {
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_ZFUNC, DWORD(device->defaultDepthStencil->depthFunc)},
        {D3DRS_ZENABLE, TRUE},
    };
    for (const Case& c : restored) EXPECT_EQ(devicekit::RenderState(device, c.state), c.value) << int(c.state);
    DWORD minFilter = 0;
    // Asked of Direct3D itself, so the check covers what is really set and not only the device's
    // record of it.
    device->D3D()->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
    EXPECT_EQ(minFilter, DWORD(device->defaultSampler->minFilter));
    // The copy left the picture bound in slot 0, so it is taken out before its reference is
    // dropped.
    device->UnbindTexture(picture);
    picture->DropReference();
}

TEST_F(DeviceSetupTest, EmptyRenderLoopPresentsUntilStoppedAndGoesWithTheDevice) {
    const uint32_t frames = device->FrameCount();
    device->StartEmptyRenderLoop();
    EXPECT_TRUE(device->EmptyRenderLoopRunning());
    EXPECT_TRUE(PresentedSince(frames));
    device->PauseEmptyRenderLoop();
    device->ResumeEmptyRenderLoop();
    device->StopEmptyRenderLoop();
    EXPECT_FALSE(device->EmptyRenderLoopRunning());
    device->StopEmptyRenderLoop();  // none: nothing
    // Left running, the device's destruction stops it (the sanitizers see a
    // loop drawing on a freed device).
    device->StartEmptyRenderLoop();
    EXPECT_TRUE(device->EmptyRenderLoopRunning());
}

// The renderer's set-up pauses the loop, then takes the lock: a black frame
// that was waiting for that lock must not run after it, while the main thread
// goes on to use the device without the lock.
TEST_F(DeviceSetupTest, AnEmptyLoopTurnWaitingForTheLockAcrossAPauseDrawsNothing) {
    device->StartEmptyRenderLoop();
    // Proves the loop is really turning before the lock is taken; otherwise an unchanged count
    // later would mean nothing.
    ASSERT_TRUE(PresentedSince(device->FrameCount()));
    device->Lock();
    // Long enough for the loop to come round and block on the lock.
    SYS_Sleep(150);
    const uint32_t frames = device->FrameCount();
    // Called while this thread holds the lock the loop is waiting for, so the pause must not wait
    // for that turn to finish: both threads would hang.
    device->PauseEmptyRenderLoop();
    device->Unlock();
    // Time for the blocked turn to get the lock and, if it ignored the pause, to present and raise
    // the count.
    SYS_Sleep(150);
    device->Lock();
    EXPECT_EQ(device->FrameCount(), frames);
    device->Unlock();
    device->ResumeEmptyRenderLoop();
    // The paused loop must still be alive and present again once resumed.
    EXPECT_TRUE(PresentedSince(frames));
    device->StopEmptyRenderLoop();
}

// The shut-down stops the loop from a thread that may hold the GL context.
TEST_F(DeviceSetupTest, AnEmptyLoopTurnWaitingForTheLockAcrossItsStopDrawsNothing) {
    device->StartEmptyRenderLoop();
    ASSERT_TRUE(PresentedSince(device->FrameCount()));
    device->Lock();
    SYS_Sleep(150);
    const uint32_t frames = device->FrameCount();
    // Stopping joins the loop's thread, which is blocked on the lock held here, so the stop needs
    // a thread of its own; called directly it would deadlock.
    std::thread stopper([&] { device->StopEmptyRenderLoop(); });
    SYS_Sleep(100);  // the stop is asked for; its join waits for the turn
    device->Unlock();
    stopper.join();
    EXPECT_FALSE(device->EmptyRenderLoopRunning());
    // No lock is needed for this read, as the loop's thread has ended.
    EXPECT_EQ(device->FrameCount(), frames);
}

TEST_F(DeviceSetupTest, EmptyRenderLoopClearsTheMainTargetsAndPresentsWithTheCacheReset) {
    // An offscreen target is bound first, so the test can tell whether the loop switches to the
    // main targets or clears whatever is bound.
    Z3D_GpuTexture* target = Target(8, 8);
    ASSERT_NE(target, nullptr);
    Z3D_RenderTargetSet offscreen{};
    offscreen.SetColorTarget(0, target, 0, 0);
    device->SetRenderTargets(offscreen);
    const uint32_t green[4] = {0xFF00FF00u, 0, 0, 0};
    device->Clear(1, green, 1.0f, 0);
    // A blend state the present's reset forgets.
    Z3D_BlendDesc blend;
    blend.SetColorBlend(0, 4, 5, 0);
    blend.SetEnabled(true);
    Z3D_BlendState* alpha = device->States().GetBlendState(blend);
    ASSERT_NE(alpha, nullptr);
    device->SetBlendState(alpha);
    const uint32_t frames = device->FrameCount();
    device->StartEmptyRenderLoop();
    // Kept and asserted only after the stop, so a time-out does not leave the test with the loop
    // still running.
    const bool presented = PresentedSince(frames);
    device->StopEmptyRenderLoop();
    ASSERT_TRUE(presented);
    EXPECT_EQ(device->CurrentTargets().colors[0].texture, BackBuffer());
    EXPECT_NE(device->CurrentBlendState(), alpha);
    // The target that was bound keeps its colour: the black went to the back buffer.
    EXPECT_EQ(Pixel(target, 2, 2), 0xFF00FF00u);
    // The loop has put the main targets back, so this one is no longer bound when its reference
    // goes.
    target->DropReference();
}

}  // namespace
