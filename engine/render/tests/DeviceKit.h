#pragma once
// The display's device on llvmpipe (offscreen) with the demo shader data
// loaded as the program loads it, and read-back of targets as pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/Allocator.h"
#include "core/Registry.h"
#include "render/device/Device.h"
#include "render/device/RenderUtil.h"
#include "render/device/Renderer.h"
#include "render/device/Buffers.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/GpuResource.h"
#include "render/device/ShaderData.h"
#include "testing/DemoShaderData.h"
#include "testing/ScopedEnv.h"
#include "testing/RendererTestKit.h"
#include "testing/TempDir.h"

namespace devicekit {

// Windowed settings of the size, with an automatic depth buffer.
inline Z3D_DisplaySettings WindowedSettings(uint32_t width, uint32_t height) {
    Z3D_DisplaySettings s;
    s.width = width;
    s.height = height;
    s.flags = Z3D_DisplaySettings::Windowed | Z3D_DisplaySettings::AutoDepthStencil;
    return s;
}

// Every device of the test program keeps its graphics settings in a
// folder of the program's own, never in the user's.
class SettingsFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override { home_.emplace("XDG_CONFIG_HOME", dir_.Path().c_str()); }
    void TearDown() override { home_.reset(); }

private:
    qeltest::TempDir dir_;
    std::optional<qeltest::ScopedEnvironment> home_;
};
inline ::testing::Environment* const g_settingsFolder =
    ::testing::AddGlobalTestEnvironment(new SettingsFolderEnvironment);

// A new device takes the stored graphics settings (the desktop mode when
// none are stored); the test's size and window come back as a mode change
// does: the record's size, then a reset (the device's own once it is set
// up, else the bare Direct3D one before anything lives on the device).
inline void TakeSize(Z3D_Device* device, const Z3D_DisplaySettings& wanted) {
    Z3D_DisplaySettings& s = device->settings;
    const uint32_t windowed = wanted.flags & Z3D_DisplaySettings::Windowed;
    if (s.width == wanted.width && s.height == wanted.height && (s.flags & Z3D_DisplaySettings::Windowed) == windowed)
        return;
    s.width = wanted.width;
    s.height = wanted.height;
    s.refreshRate = wanted.refreshRate;
    s.flags = (s.flags & ~uint32_t(Z3D_DisplaySettings::Windowed)) | windowed;
    device->SetBackBufferSize(wanted.width, wanted.height);
    if (device->SetUpDone()) {
        ASSERT_TRUE(device->HandleDeviceLost(true));
    } else {
        device->FillPresentParameters();
        D3DPRESENT_PARAMETERS p = device->PresentParameters();
        ASSERT_EQ(device->D3D()->Reset(&p), D3D_OK);
    }
    D3DSURFACE_DESC desc{};
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->D3D()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    back->GetDesc(&desc);
    back->Release();
    ASSERT_EQ(desc.Width, wanted.width);
    ASSERT_EQ(desc.Height, wanted.height);
}

// The graphics settings as an earlier run left them in the store.
struct StoredSettings {
    uint32_t adapter;
    const char* deviceName;
    const char* description;
    uint32_t width, height, refreshRate, displayMode, msaa;
    uint32_t version = 1;
};
inline void StoreGraphicsSettings(const StoredSettings& s) {
    const char* key = Z3D_DisplayModeList::RegistryKey;
    ASSERT_TRUE(SYS_RegCreateKey(SYS_RegCurrentUser, key));
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "Version", s.version);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "Adapter", s.adapter);
    SYS_RegWriteString(SYS_RegCurrentUser, key, "DeviceName", s.deviceName);
    SYS_RegWriteString(SYS_RegCurrentUser, key, "DeviceDescription", s.description);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "Width", s.width);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "Height", s.height);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "RefreshRate", s.refreshRate);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "DisplayMode", s.displayMode);
    SYS_RegWriteDword(SYS_RegCurrentUser, key, "MSAA", s.msaa);
}

// What a device holds in a render state.
inline DWORD RenderState(Z3D_Device* device, D3DRENDERSTATETYPE state) {
    DWORD v = 0xDEADBEEFu;
    device->D3D()->GetRenderState(state, &v);
    return v;
}

// What a device holds in shader constant registers (four floats each).
inline std::vector<float> VertexConstants(Z3D_Device* device, uint32_t first, uint32_t count) {
    std::vector<float> v(4 * count);
    device->D3D()->GetVertexShaderConstantF(first, v.data(), count);
    return v;
}
inline std::vector<float> PixelConstants(Z3D_Device* device, uint32_t first, uint32_t count) {
    std::vector<float> v(4 * count);
    device->D3D()->GetPixelShaderConstantF(first, v.data(), count);
    return v;
}

// The renderer's device alone (no display set-up) on the real Direct3D 9
// device, entered as the global device, resetting without waits; a
// 32 x 32 window unless the test opens its own.
class BareDeviceTest : public ::testing::Test {
protected:
    // The GL driver keeps caches for the process in the engine heap; what
    // is made on the device is checked by its own count instead.
    mem::KeepScope driverCaches_;
    Z3D_Device* device = nullptr;

    void SetUp() override { Open(WindowedSettings(32, 32)); }
    void Open(const Z3D_DisplaySettings& s) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        device = new Z3D_Device(s);
        ASSERT_TRUE(device->Created());
        g_Z3DDevice = device;
        device->resetWaitMs[0] = device->resetWaitMs[1] = device->resetWaitMs[2] = 0;
        ASSERT_NO_FATAL_FAILURE(TakeSize(device, s));
    }
    void TearDown() override {
        delete device;
        EXPECT_EQ(Z3D_Device::lastReleaseCount, 0u);
    }
};

class DisplayTest : public ::testing::Test {
protected:
    // The GL driver keeps caches for the process in the engine heap; what
    // is made on the device is checked by its own count instead.
    mem::KeepScope driverCaches_;
    qeltest::TempDir dir_;
    Z3D_Device* device = nullptr;

    static constexpr uint32_t kWidth = 64, kHeight = 32;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Z3D_DisplaySettings s = WindowedSettings(kWidth, kHeight);
        ConfigureDisplay(s);
        device = Z3D_CreateDisplay(s);
        ASSERT_TRUE(device->Created());
        device->resetWaitMs[0] = device->resetWaitMs[1] = device->resetWaitMs[2] = 0;
        ASSERT_NO_FATAL_FAILURE(TakeSize(device, s));
        if (WithShaderData()) {
            ASSERT_TRUE(qeltest::WriteDemoShaderData(dir_.Path()));
        }
        const std::string shaders = dir_ / "Shaders", cache = dir_ / "Cache";
        Z3D_ShaderSystemSettings settings;
        settings.shaderFolder = shaders.c_str();
        settings.cacheFolder = cache.c_str();
        Z3D_InitShaderDataWith(settings);
        device->SetScissor(false, {});
    }
    void TearDown() override {
        Z3D_DestroyDisplay();
        EXPECT_EQ(Z3D_Device::lastReleaseCount, 0u);
    }
    // The settings the display is made with, before it is made.
    virtual void ConfigureDisplay(Z3D_DisplaySettings&) {}
    // False: the program folder holds no shader data (default shaders only).
    virtual bool WithShaderData() const { return true; }

    // A colour render target (format code 0, A8R8G8B8) that can be sampled.
    static Z3D_GpuTexture* Target(uint16_t w, uint16_t h, uint32_t code = 0) {
        Z3D_TextureDesc d;
        d.flags = Z3D_TextureDesc::RenderTarget | Z3D_TextureDesc::Sampled;
        d.width = w;
        d.height = h;
        d.format = Z3D_TextureDesc::Pack(1, 1, 1, code);
        return Z3D_CreateGpuTexture(d);
    }
    // A one-level texture of the format code.
    static Z3D_GpuTexture* Plain(uint16_t w, uint16_t h, uint32_t code, uint32_t flags = Z3D_TextureDesc::Sampled) {
        Z3D_TextureDesc d;
        d.flags = flags;
        d.width = w;
        d.height = h;
        d.format = Z3D_TextureDesc::Pack(1, 1, 1, code);
        return Z3D_CreateGpuTexture(d);
    }
    // A sampled texture filled with the pixels (0xAARRGGBB, rows top first).
    static Z3D_GpuTexture* Picture(uint16_t w, uint16_t h, const std::vector<uint32_t>& pixels) {
        Z3D_GpuTexture* t = Plain(w, h, 0);
        Z3D_LockRecord r;
        if (t && t->Lock(r)) {
            for (uint16_t y = 0; y < h; ++y)
                std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch, pixels.data() + y * w, w * 4u);
            t->Unlock(r);
        }
        return t;
    }
    // The texels of a render target, `bytes` each, rows top first.
    std::vector<uint8_t> Texels(Z3D_GpuTexture* target, uint32_t bytes) {
        IDirect3DSurface9* s = target->GetSurface();
        D3DSURFACE_DESC desc{};
        s->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        std::vector<uint8_t> out;
        if (device->D3D()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                       nullptr) != D3D_OK)
            return out;
        if (device->ReadRenderTarget(target, 0, copy)) {
            D3DLOCKED_RECT locked;
            copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
            out.resize(size_t(desc.Width) * desc.Height * bytes);
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(out.data() + size_t(y) * desc.Width * bytes,
                            static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * bytes);
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }
    // The pixels of a colour target as 0xAARRGGBB, rows top first.
    std::vector<uint32_t> Pixels(Z3D_GpuTexture* target) {
        const std::vector<uint8_t> texels = Texels(target, 4);
        std::vector<uint32_t> out(texels.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), texels.data(), texels.size());
        return out;
    }
    uint32_t Pixel(Z3D_GpuTexture* target, uint32_t x, uint32_t y) {
        std::vector<uint32_t> p = Pixels(target);
        D3DSURFACE_DESC desc{};
        target->GetSurface()->GetDesc(&desc);
        return p.empty() ? 0xDEADBEEFu : p[y * desc.Width + x];
    }
    Z3D_GpuTexture* BackBuffer() { return device->MainTargets().colors[0].texture; }
};

// The renderer on the display's device, with the demo shader data.
class RendererDeviceTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        r = renderer_.get();
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->InitDevice(device->D3D()));
    }
    void TearDown() override {
        for (Z3D_Texture* t : wrapped_) {
            static_cast<Z3D_GpuTexture*>(t->gpuTexture)->DropReference();
            delete t;
        }
        r->temporalJitter = false;
        r->currentView = nullptr;
        r->ReleaseDevice();
        DisplayTest::TearDown();
    }
    // A texture object around the GPU texture, released with the fixture.
    Z3D_Texture* Wrap(Z3D_GpuTexture* gpu, uint32_t flags) {
        auto* t = new Z3D_Texture;
        t->AttachGpuTexture(gpu);
        t->flags = flags;
        wrapped_.push_back(t);
        return t;
    }
    // Every texel of a level (0xAARRGGBB).
    std::vector<uint32_t> Level(Z3D_Texture* t, uint32_t level) {
        const uint32_t w = std::max(1u, t->width >> level), h = std::max(1u, t->height >> level);
        std::vector<uint32_t> out(size_t(w) * h, 0xDEADBEEFu);
        EXPECT_TRUE(r->ReadTexture(t, out.data(), w * 4, w, h, 0, level, false));
        return out;
    }
    qeltest::ScopedRenderer renderer_;
    Z3D_Renderer* r = nullptr;
    std::vector<Z3D_Texture*> wrapped_;
};

// The simulation host's profiler as the host would record it: the n-th
// marker registered gets id 7 + n.
struct RecordingProfiler : MeridanProfiler {
    std::vector<std::string> names;
    std::vector<uint32_t> flags;
    std::vector<int64_t> calls;  // +id begin, -id end
    uint32_t RegisterMarker(const char* name, uint32_t f, uint32_t) override {
        names.push_back(name);
        flags.push_back(f);
        return 7 + uint32_t(names.size());
    }
    void BeginMarker(uint64_t id) override { calls.push_back(int64_t(id)); }
    void EndMarker(uint64_t id) override { calls.push_back(-int64_t(id)); }
};

// A simulation host with that profiler, attached while it lives.
struct RecordingHost {
    explicit RecordingHost(uint32_t context) {
        host.profiler = &profiler;
        host.context = context;
        g_meridanInterface = &host;
    }
    ~RecordingHost() { g_meridanInterface = nullptr; }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;
    RecordingProfiler profiler;
    MeridanInterface host;
};

// Static buffers made and filled with the vertices and 16-bit indices;
// call with ASSERT_NO_FATAL_FAILURE.
template <typename Vertex>
void MakeBuffers(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices, Z3D_VertexBuffer*& vb,
                 Z3D_IndexBuffer*& ib) {
    vb = Z3D_CreateVertexBuffer(uint32_t(vertices.size() * sizeof(Vertex)), 2);
    ib = Z3D_CreateIndexBuffer(uint32_t(indices.size()), 2);
    ASSERT_NE(vb, nullptr);
    ASSERT_NE(ib, nullptr);
    void* data = nullptr;
    ASSERT_TRUE(vb->Lock(&data, 0, 0, 0));
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
    vb->Unlock();
    ASSERT_TRUE(ib->Lock(&data, 0, uint32_t(indices.size()), 0));
    std::memcpy(data, indices.data(), indices.size() * 2);
    ib->Unlock();
}

// The frame's dynamic vertex pool taken up to its last 64 bytes: what
// asks for more finds no room.
inline void FillFramePool(Z3D_DynamicGeometry& pool) {
    Z3D_GeometryBuffer* h = Z3D_GeometryBuffer::Create();
    void* out = nullptr;
    ASSERT_TRUE(pool.LockVertices(Z3D_DynamicGeometry::VertexBytes - pool.vertexOffset - 64, 0, h, &out));
    pool.UnlockVertices();
    Z3D_GeometryBuffer::Destroy(h);
}

}  // namespace devicekit
