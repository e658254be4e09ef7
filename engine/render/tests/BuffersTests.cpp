#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/Allocator.h"
#include "d3d9_compat.h"
#include "render/Buffers.h"
#include "render/Device.h"

namespace {

TEST(BufferLockFlags, DiscardAndNoOverwriteOnlyOnDynamicBuffers) {
    struct Case {
        uint32_t usage, lock;
        bool vertex;
        uint32_t expected;
    };
    const Case cases[] = {
        {Z3D_BufferDynamic, Z3D_LockDiscard, true, D3DLOCK_NOSYSLOCK | D3DLOCK_DISCARD},
        {0, Z3D_LockDiscard, true, D3DLOCK_NOSYSLOCK},
        {Z3D_BufferDynamic, Z3D_LockNoOverwrite, false, D3DLOCK_NOSYSLOCK | D3DLOCK_NOOVERWRITE},
        {0, Z3D_LockReadOnly, true, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY},
        {Z3D_BufferWriteOnly, Z3D_LockReadOnly, true, D3DLOCK_NOSYSLOCK},  // a write-only vertex buffer
        {Z3D_BufferWriteOnly, Z3D_LockReadOnly, false, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Z3D_BufferLockFlags(c.usage, c.lock, c.vertex), c.expected) << c.usage << " " << c.lock;
}

// On the real device (offscreen, llvmpipe); the driver's process caches are
// kept out of the leak check, the device's own count checks the buffers.
class BufferDevice : public ::testing::Test {
protected:
    mem::KeepScope driverCaches_;
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Z3D_DisplaySettings s;
        s.width = 32;
        s.height = 32;
        s.flags = Z3D_DisplaySettings::Windowed | Z3D_DisplaySettings::AutoDepthStencil;
        device = new Z3D_Device(s);
        ASSERT_TRUE(device->Created());
        g_Z3DDevice = device;
        device->resetWaitMs[0] = device->resetWaitMs[1] = device->resetWaitMs[2] = 0;
    }
    void TearDown() override {
        delete device;
        EXPECT_EQ(Z3D_Device::lastReleaseCount, 0u);
    }
    Z3D_Device* device = nullptr;
};

TEST_F(BufferDevice, DynamicBuffersComeBackAfterAResetAndStaticOnesAreNeverListed) {
    const uint32_t before = device->ResettableCount();
    {
        Z3D_VertexBuffer dynamic(256, Z3D_BufferDynamic | Z3D_BufferWriteOnly);
        Z3D_VertexBuffer fixed(256, Z3D_BufferWriteOnly);
        Z3D_IndexBuffer indices(100, Z3D_BufferDynamic | Z3D_BufferIndex32);
        ASSERT_NE(dynamic.Buffer(), nullptr);
        ASSERT_NE(fixed.Buffer(), nullptr);
        EXPECT_EQ(indices.byteSize, 400u);
        EXPECT_EQ(device->ResettableCount(), before + 2);

        void* data = nullptr;
        ASSERT_TRUE(fixed.Lock(&data, 0, 0, Z3D_LockDiscard));
        EXPECT_TRUE(fixed.flags & Z3D_BufferLocked);
        std::memset(data, 7, 256);
        fixed.Unlock();
        EXPECT_FALSE(fixed.flags & Z3D_BufferLocked);
        EXPECT_FALSE(dynamic.Lock(&data, 200, 100, 0));  // past the end
        EXPECT_EQ(data, nullptr);

        IDirect3DVertexBuffer9* old = fixed.Buffer();
        d3d9compat::MarkDeviceLost(device->D3D());
        EXPECT_TRUE(device->HandleDeviceLost(true));
        EXPECT_NE(dynamic.Buffer(), nullptr);
        EXPECT_EQ(fixed.Buffer(), old);  // managed: kept through the reset
        EXPECT_EQ(indices.indexCount, 100u);
        EXPECT_EQ(indices.IndexSize(), 4u);
        ASSERT_TRUE(indices.Lock(&data, 10, 10, Z3D_LockDiscard));
        indices.Unlock();
    }
    EXPECT_EQ(device->ResettableCount(), before);
}

}  // namespace
