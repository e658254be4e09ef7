#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/Allocator.h"
#include "d3d9_compat.h"
#include "render/Device.h"
#include "render/GpuResource.h"
#include "render/RenderTargetSet.h"

namespace {

// The renderer's device on the real Direct3D 9 device (offscreen, llvmpipe).
// The GL driver keeps caches for the process in the engine heap, so blocks
// are kept out of the exit check; what is made on the device is checked by
// the device's own count instead.
class Z3DDeviceTest : public ::testing::Test {
protected:
    mem::KeepScope driverCaches_;
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Z3D_DisplaySettings s;
        s.width = 64;
        s.height = 32;
        s.presentInterval = 2;
        s.flags = Z3D_DisplaySettings::Windowed | Z3D_DisplaySettings::AutoDepthStencil;
        device = new Z3D_Device(s);
        ASSERT_TRUE(device->Created());
        g_Z3DDevice = device;
        device->resetWaitMs[0] = device->resetWaitMs[1] = device->resetWaitMs[2] = 0;
        ASSERT_TRUE(device->CreateDefaultObjects());
        ASSERT_TRUE(device->BuildMainTargets());
        device->ApplyDefaultState();
    }
    void TearDown() override {
        delete device;
        EXPECT_EQ(Z3D_Device::lastReleaseCount, 0u);
    }

    static Z3D_TextureDesc Desc(uint32_t flags, uint16_t w, uint16_t h, uint32_t levels, uint32_t kind, uint32_t depth,
                                uint32_t code) {
        Z3D_TextureDesc d;
        d.flags = flags;
        d.width = w;
        d.height = h;
        d.format = Z3D_TextureDesc::Pack(levels, kind, depth, code);
        return d;
    }

    Z3D_Device* device = nullptr;
};

TEST_F(Z3DDeviceTest, CreationProbesDepthFormatsAndCapabilities) {
    // Windowed with interval code 2: presented immediately.
    EXPECT_EQ(device->PresentParameters().PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(device->PresentParameters().SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(device->PresentParameters().Flags, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    // Neither vendor 0x1002 nor 0x10DE: DF24 without Fetch4.
    EXPECT_EQ(device->DepthTextureFormat(), D3DFMT_DF24);
    EXPECT_EQ(device->SecondDepthFormat(), D3DFMT_D24S8);
    uint32_t caps = device->CapsFlags();
    EXPECT_EQ(caps & Z3D_Device::UseFetch4, 0u);
    EXPECT_NE(caps & Z3D_Device::VendorOther, 0u);
    EXPECT_EQ(caps & Z3D_Device::VendorNvidia, 0u);
    EXPECT_NE(caps & Z3D_Device::AutoMipmaps, 0u);
    EXPECT_EQ(device->DepthCompareFilter(), 1);
    EXPECT_TRUE(device->HasVolumeTextures());
    // The main set wraps the back buffer (format 16) and the automatic depth surface (8).
    ASSERT_NE(device->MainTargets().colors[0].texture, nullptr);
    EXPECT_EQ(device->MainTargets().colors[0].texture->FormatCode(), 16u);
    ASSERT_NE(device->MainTargets().depth, nullptr);
    EXPECT_EQ(device->MainTargets().depth->FormatCode(), 8u);
    EXPECT_EQ(device->ResettableCount(), 0u);  // wrapped surfaces are not entered
    device->Present();
    EXPECT_EQ(device->FrameCount(), 1u);
}

TEST_F(Z3DDeviceTest, FactoryChoosesTheClassPoolAndLevelsFromTheDescription) {
    // Format code 8 with an image: a depth-stencil texture in the default pool.
    Z3D_GpuTexture* depth = Z3D_CreateGpuTexture(Desc(0x2, 32, 32, 1, 1, 1, 8));
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(depth->object, nullptr);
    EXPECT_NE(depth->desc.flags & Z3D_TextureDesc::DepthStencil, 0u);
    D3DSURFACE_DESC sd;
    static_cast<IDirect3DTexture9*>(depth->object)->GetLevelDesc(0, &sd);
    EXPECT_EQ(sd.Usage, D3DUSAGE_DEPTHSTENCIL);
    EXPECT_EQ(sd.Pool, D3DPOOL_DEFAULT);
    EXPECT_TRUE(depth->registered);

    // A render target without an image: a standalone surface, bindable at any level.
    Z3D_GpuTexture* rt = Z3D_CreateGpuTexture(Desc(0x1, 16, 16, 0, 1, 1, 0));
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->object, nullptr);
    ASSERT_NE(rt->GetSurface(), nullptr);
    EXPECT_EQ(rt->desc.Levels(), 1u);
    EXPECT_EQ(rt->BindAsTarget(0, 2, 0, 0), 1);
    EXPECT_NE(rt->targetState & Z3D_GpuTexture::BoundAsTarget, 0u);
    rt->TargetUnbound();

    Z3D_GpuTexture* line = Z3D_CreateGpuTexture(Desc(0x2, 64, 1, 1, 1, 1, 0));
    EXPECT_NE(dynamic_cast<Z3D_GpuTexture1D*>(line), nullptr);
    EXPECT_EQ(Z3D_CreateGpuTexture(Desc(0x1, 16, 16, 1, 1, 4, 0)), nullptr);  // a volume render target
    Z3D_GpuTexture* volume = Z3D_CreateGpuTexture(Desc(0x2, 8, 8, 1, 1, 4, 0));
    EXPECT_NE(dynamic_cast<Z3D_GpuVolumeTexture*>(volume), nullptr);
    EXPECT_EQ(volume->byteSize, 8u * 8u * 4u * 4u);
    Z3D_GpuTexture* cube = Z3D_CreateGpuTexture(Desc(0x2, 8, 8, 1, 6, 1, 0));
    EXPECT_NE(dynamic_cast<Z3D_GpuCubeTexture*>(cube), nullptr);
    EXPECT_EQ(cube->byteSize, 6u * 8u * 8u * 4u);

    Z3D_GpuTexture* mipped = Z3D_CreateGpuTexture(Desc(0x2, 256, 64, 0, 1, 1, 0));
    EXPECT_EQ(mipped->desc.Levels(), 7u);
    EXPECT_FALSE(mipped->registered);  // managed

    EXPECT_EQ(mipped->LockFlags(3), 0x2810u);
    EXPECT_EQ(cube->LockFlags(3), 0x810u);
    EXPECT_EQ(Z3D_LevelBytes(256, 256, 9, D3DFMT_DXT1), 43690u);

    for (Z3D_GpuTexture* t : {depth, rt, line, volume, cube, mipped}) t->DropReference();
    EXPECT_EQ(device->ResettableCount(), 0u);
}

TEST_F(Z3DDeviceTest, LockedLevelKeepsWhatIsWrittenAndReadsBack) {
    Z3D_GpuTexture* t = Z3D_CreateGpuTexture(Desc(0x2, 8, 4, 1, 1, 1, 0));
    Z3D_LockRecord r;
    const uint16_t rect[4] = {2, 1, 4, 2};
    r.rect = rect;
    ASSERT_EQ(t->Lock(r), 1);
    EXPECT_EQ(r.rowPitch, 32u);
    static_cast<uint32_t*>(r.data)[0] = 0x11223344;
    t->Unlock(r);
    Z3D_LockRecord all;
    all.flags = 1;
    ASSERT_EQ(t->Lock(all), 1);
    EXPECT_EQ(static_cast<uint32_t*>(all.data)[1 * 8 + 2], 0x11223344u);
    t->Unlock(all);
    // A rectangle outside the level fails with a null pointer and pitch.
    const uint16_t outside[4] = {6, 0, 4, 1};
    Z3D_LockRecord bad;
    bad.rect = outside;
    EXPECT_EQ(t->Lock(bad), 0);
    EXPECT_EQ(bad.data, nullptr);
    EXPECT_EQ(bad.rowPitch, 0u);
    t->DropReference();
}

void CountLost(void* user, uint32_t) { ++static_cast<int*>(user)[0]; }
void CountReset(void* user, uint32_t) { ++static_cast<int*>(user)[1]; }

TEST_F(Z3DDeviceTest, ForcedResetReleasesAndRestoresEveryRegisteredObjectOnce) {
    Z3D_GpuTexture* a = Z3D_CreateGpuTexture(Desc(0x3, 16, 16, 1, 1, 1, 0));
    Z3D_GpuTexture* b = Z3D_CreateGpuTexture(Desc(0x3, 16, 16, 1, 1, 1, 4));
    Z3D_GpuTexture* c = Z3D_CreateGpuTexture(Desc(0x3, 16, 16, 1, 1, 1, 3));
    ASSERT_EQ(device->ResettableCount(), 3u);
    a->DropReference();  // the last one takes its place
    EXPECT_EQ(device->ResettableCount(), 2u);
    int counts[2] = {0, 0};
    device->AddResetCallback(CountLost, CountReset, counts, 7);
    device->AddResetCallback(CountLost, CountReset, counts, 7);
    EXPECT_EQ(device->ResetCallbackCount(), 1u);
    int before = device->OcclusionQueryCount();
    int32_t q = device->AllocOcclusionQuery();
    ASSERT_GE(q, 0);
    IUnknown* oldB = b->object;
    ASSERT_TRUE(device->HandleDeviceLost(true));
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);
    EXPECT_NE(b->object, nullptr);
    EXPECT_NE(c->object, nullptr);
    (void)oldB;
    EXPECT_EQ(device->FrameCount(), 0u);
    EXPECT_EQ(static_cast<int>(device->OcclusionQueryCount()), before + 50);  // indices stay valid
    ASSERT_NE(device->MainTargets().colors[0].texture, nullptr);
    // A lost device (as after a display change) is recovered the same way.
    d3d9compat::MarkDeviceLost(device->D3D());
    EXPECT_TRUE(device->IsDeviceLost());
    ASSERT_TRUE(device->HandleDeviceLost(false));
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_EQ(counts[1], 2);
    b->DropReference();
    c->DropReference();
}

TEST_F(Z3DDeviceTest, OcclusionPoolGrowsInBatchesAndHandsOutTheHighestIndexAfterAReset) {
    for (int i = 0; i < 51; ++i) ASSERT_GE(device->AllocOcclusionQuery(), 0);
    EXPECT_EQ(device->OcclusionQueryCount(), 100u);
    device->ResetOcclusionQueries();
    int32_t q = device->AllocOcclusionQuery();
    EXPECT_EQ(q, 99);
    EXPECT_EQ(device->GetOcclusionResult(-1, false), 0x7FFFFFFF);
    device->BeginOcclusionQuery(q);
    device->EndOcclusionQuery(q);
    int32_t result = -1;
    for (int i = 0; i < 100000 && result == -1; ++i) result = device->GetOcclusionResult(q, true);
    EXPECT_EQ(result, 0);
    uint32_t polled = device->queryCounters.polled;
    EXPECT_EQ(device->GetOcclusionResult(q, true), 0);
    EXPECT_EQ(device->queryCounters.polled, polled);  // the stored result, no new poll
    EXPECT_FALSE(device->CheckVertexTextureFormat(22));
    EXPECT_TRUE(device->CheckVertexTextureFormat(4));
    EXPECT_EQ(device->IssueFrameEvent(), D3D_OK);
    EXPECT_EQ(device->WaitFrameEvent(), D3D_OK);
}

TEST_F(Z3DDeviceTest, ConstantsAreSentFromTheFirstChangedRegisterToTheEndOfItsChunk) {
    float values[12][4];
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 4; ++j) values[i][j] = static_cast<float>(i * 4 + j);
    device->SetVertexShaderConstants(0, values[0], 12);
    // Behind the cache's back, mark every register; what the next upload
    // sends overwrites the marks.
    float marks[12][4];
    for (auto& m : marks) m[0] = m[1] = m[2] = m[3] = -1.0f;
    device->D3D()->SetVertexShaderConstantF(0, marks[0], 12);
    values[3][1] = 100.0f;
    device->SetVertexShaderConstants(0, values[0], 12);
    float got[12][4];
    device->D3D()->GetVertexShaderConstantF(0, got[0], 12);
    for (int i = 0; i < 12; ++i) {
        bool sent = i >= 3 && i <= 7;
        EXPECT_EQ(got[i][1], sent ? values[i][1] : -1.0f) << "register " << i;
    }
    // After the default state every register is sent again.
    device->ApplyDefaultState();
    device->D3D()->SetVertexShaderConstantF(0, marks[0], 12);
    device->SetVertexShaderConstants(0, values[0], 12);
    device->D3D()->GetVertexShaderConstantF(0, got[0], 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i][1], values[i][1]) << "register " << i;
}

TEST_F(Z3DDeviceTest, TexturesAreSubstitutedAndTargetSlotZeroIsNeverUnbound) {
    device->SetTexture(0, nullptr);
    IDirect3DBaseTexture9* bound = nullptr;
    device->D3D()->GetTexture(0, &bound);
    EXPECT_EQ(bound, device->redTexture->BaseTexture());
    bound->Release();
    Z3D_GpuTexture* target = Z3D_CreateGpuTexture(Desc(0x3, 16, 16, 1, 1, 1, 0));
    Z3D_RenderTargetSet set{};
    set.SetColorTarget(0, target, 0, 0);
    device->SetRenderTargets(set);
    device->SetTexture(1, target);  // bound as a target: the white placeholder
    device->D3D()->GetTexture(1, &bound);
    EXPECT_EQ(bound, device->whiteTexture->BaseTexture());
    bound->Release();
    EXPECT_TRUE(device->SetRenderTargetSlot(0, nullptr, 0, 0));
    IDirect3DSurface9* rt0 = nullptr;
    ASSERT_EQ(device->D3D()->GetRenderTarget(0, &rt0), D3D_OK);
    EXPECT_EQ(rt0, target->GetSurface());
    rt0->Release();
    // A stencil clear on a depth target without stencil is dropped, not failed.
    Z3D_GpuTexture* depth16 = Z3D_CreateGpuTexture(Desc(0x1, 16, 16, 1, 1, 1, 12));
    set.SetDepthTarget(depth16);
    device->SetRenderTargets(set);
    const uint32_t colors[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    device->Clear(0x3F, colors, 1.0f, 0);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->D3D()->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_TRUE(device->ReadRenderTarget(target, 0, copy));
    D3DLOCKED_RECT locked;
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0], 0xFFFF0000u);  // red, in Direct3D's order
    copy->UnlockRect();
    copy->Release();
    device->SetRenderTargets(device->MainTargets());
    target->DropReference();
    depth16->DropReference();
}

TEST(RenderTargetSet, ColourListFollowsTargetZeroAndGrowsForHigherTargets) {
    Z3D_TextureDesc d;
    d.width = 40;
    d.height = 20;
    Z3D_GpuRenderTarget a(d), b(d);
    Z3D_RenderTargetSet set{};
    set.SetColorTarget(0, &a, 0, 0);
    EXPECT_EQ(set.colorCount, 1);
    set.SetColorTarget(2, &b, 1, 3);
    EXPECT_EQ(set.colorCount, 3);
    EXPECT_EQ(set.colors[1].texture, nullptr);
    EXPECT_EQ(set.colors[2].level, 1);
    EXPECT_FLOAT_EQ(set.aspectRatio, 2.0f);
    set.SetColorTarget(3, nullptr, 0, 0);  // nothing beyond the count
    EXPECT_EQ(set.colorCount, 3);
    set.SetColorTarget(0, nullptr, 0, 0);
    EXPECT_EQ(set.colorCount, 0);
    EXPECT_EQ(set.colors[2].texture, nullptr);
    EXPECT_EQ(set.GetWidth(), 0);
    set.SetDepthTarget(&b);
    EXPECT_EQ(set.GetWidth(), 40);
    EXPECT_EQ(set.GetHeight(), 20);
}

}  // namespace
