/*
 * Gives each device test its own Direct3D 9 object and a 64 x 32 windowed device, and reads
 * rendered pixels back for comparison. SetUp selects the offscreen video driver before it creates
 * anything, and TearDown releases the device before the object that made it. ReadBackBuffer
 * fetches the back buffer and passes it to ReadBack, which copies the target into a lockable
 * surface and returns its rows tightly packed, top row first.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d9.h"
#include "testing/D3d9TestKit.h"

namespace d3d9test {

// One hidden offscreen window per test, drawing on Mesa's software GL.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    params_ = Params(64, 32);
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED,
                                 &params_, &device_),
              D3D_OK);
  }
  void TearDown() override {
    // A count other than zero means that something still holds a reference to the device.
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u);
    }
    if (d3d_) d3d_->Release();
  }

  static D3DPRESENT_PARAMETERS Params(UINT w, UINT h) { return testing_d3d9::WindowedParams(w, h); }

  // The pixels of a 32-bit render target, read through a system-memory copy.
  std::vector<uint32_t> ReadBack(IDirect3DSurface9* target) {
    D3DSURFACE_DESC desc;
    EXPECT_EQ(target->GetDesc(&desc), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr),
              D3D_OK);
    std::vector<uint32_t> pixels;
    if (!copy) return pixels;
    EXPECT_EQ(device_->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y) {
      // Pitch counts bytes and may exceed Width x 4, so the row address is worked out in bytes and
      // just Width pixels are taken.
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
      pixels.insert(pixels.end(), row, row + desc.Width);
    }
    copy->UnlockRect();
    copy->Release();
    return pixels;
  }

  std::vector<uint32_t> ReadBackBuffer() {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    std::vector<uint32_t> pixels = ReadBack(back);
    back->Release();
    return pixels;
  }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  D3DPRESENT_PARAMETERS params_{};
};

// The alpha byte is masked off, so a comparison holds whatever the target stores there.
inline uint32_t Rgb(uint32_t argb) { return argb & 0x00FFFFFFu; }

}  // namespace d3d9test
