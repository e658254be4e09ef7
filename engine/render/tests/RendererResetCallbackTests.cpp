#include <gtest/gtest.h>

#include "DeviceKit.h"
#include "render/device/Renderer.h"
#include "render/device/RendererStartup.h"

namespace {

using RendererResetCallbacks = devicekit::DisplayTest;

// The display outlives the renderer: a renderer that is gone must not stay
// among the device's reset callbacks, or the next reset calls into freed
// memory.
TEST_F(RendererResetCallbacks, AGoneRendererLeavesNoCallbackAndTheNextResetReachesOnlyTheLiveOne) {
    const uint32_t before = device->ResetCallbackCount();
    for (int life = 0; life < 2; ++life) {
        SCOPED_TRACE(life);
        Z3D_Renderer* r = Z3D_CreateRenderer();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(Z3D_InitRenderer(nullptr, 0, 1), 1u);
        EXPECT_EQ(device->ResetCallbackCount(), before + 1);
        // A release and a new device set-up register the renderer once.
        r->ReleaseDevice();
        EXPECT_EQ(device->ResetCallbackCount(), before);
        ASSERT_TRUE(r->InitDevice(device->D3D()));
        EXPECT_EQ(device->ResetCallbackCount(), before + 1);
        ASSERT_TRUE(device->HandleDeviceLost(true));
        Z3D_ShutdownRenderer();
        EXPECT_EQ(device->ResetCallbackCount(), before);
        ASSERT_TRUE(device->HandleDeviceLost(true));
    }
}

}  // namespace
