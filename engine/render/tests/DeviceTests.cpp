/*
 * Drives the render device and its textures, shaders, target sets and depth probe against a
 * Direct3D 9 device and checks what arrives there. Most tests share a fixture that opens a small
 * windowed device, makes its default objects and targets and applies the default state; the rest
 * build their own device or need none. The recurring method is to write a mark straight to
 * Direct3D, past the wrapper's cache, call the wrapper, and read the state back: a surviving mark
 * means nothing was sent. Textures made here must be dropped again, since default-pool ones stay
 * in the device's reset list until then.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "DeviceKit.h"
#include "core/Allocator.h"
#include "core/Registry.h"
#include "d3d9_compat.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/RenderTargetSet.h"
#include "render/device/TextureResidency.h"
#include "testing/Sm3Assembler.h"
#include "testing/PollFor.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

// The device with its default objects and main targets.
class Z3DDeviceTest : public devicekit::BareDeviceTest {
protected:
    // The order matters: Open provides the device that the later calls use, and the default state
    // comes last because it binds the placeholder textures made by CreateDefaultObjects. The
    // ASSERT_NO_FATAL_FAILURE wrapper is needed since a failed ASSERT inside Open returns from
    // Open alone and would let this method go on.
    void SetUp() override {
        Z3D_DisplaySettings s = devicekit::WindowedSettings(64, 32);
        s.presentInterval = 2;
        ASSERT_NO_FATAL_FAILURE(Open(s));
        ASSERT_TRUE(device->CreateDefaultObjects());
        ASSERT_TRUE(device->BuildMainTargets());
        device->ApplyDefaultState();
    }

    // Builds a descriptor whose format word packs the level count, kind, depth and format code.
    // Kind 1 is a flat texture and 6 a cube; a depth above 1 makes a volume. A level count of 0
    // leaves the count to the factory, so 256 x 64 ends up with 7 levels.
    static Z3D_TextureDesc Desc(uint32_t flags, uint16_t w, uint16_t h, uint32_t levels, uint32_t kind, uint32_t depth,
                                uint32_t code) {
        Z3D_TextureDesc d;
        d.flags = flags;
        d.width = w;
        d.height = h;
        d.format = Z3D_TextureDesc::Pack(levels, kind, depth, code);
        return d;
    }
};

// Checks what the constructor worked out from the fixture's settings and from the adapter, before
// anything is drawn. The requested interval 2 does not survive, because the device is windowed.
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
    // The value follows from the DF24 format without Fetch4 checked above, so an adapter that
    // supports other depth formats would need other expectations here.
    EXPECT_EQ(device->DepthCompareFilter(), 1);
    EXPECT_TRUE(device->HasVolumeTextures());
    // The main set wraps the back buffer (format 16) and the automatic depth surface (8).
    ASSERT_NE(device->MainTargets().colors[0].texture, nullptr);
    EXPECT_EQ(device->MainTargets().colors[0].texture->FormatCode(), 16u);
    ASSERT_NE(device->MainTargets().depth, nullptr);
    EXPECT_EQ(device->MainTargets().depth->FormatCode(), 8u);
    EXPECT_EQ(device->ResettableCount(), 0u);  // wrapped surfaces are not entered
    // Present is what advances the frame counter; nothing in the set-up counted a frame, so the
    // first call brings it to 1.
    device->Present();
    EXPECT_EQ(device->FrameCount(), 1u);
}

// The staging registers start zeroed and every reset of the cached state
// zeroes them again, whatever was staged; the upload shadows stay apart.
TEST_F(Z3DDeviceTest, ConstantStagingIsZeroAtCreationAndAfterEveryStateReset) {
    // Takes a pointer to rows of four floats and stops at the first component that differs from
    // zero. The count must be that of the array passed in, since the pointer does not carry a
    // length.
    auto zero = [](float (*registers)[4], uint32_t count) {
        for (uint32_t r = 0; r < count; ++r)
            for (int c = 0; c < 4; ++c)
                if (registers[r][c] != 0.0f) return false;
        return true;
    };
    EXPECT_TRUE(zero(device->VertexStaging(), Z3D_Device::VertexStagingRegisters));
    EXPECT_TRUE(zero(device->PixelStaging(), Z3D_Device::PixelStagingRegisters));
    // Two rounds show that a reset also works on registers staged after an earlier reset, not just
    // on those staged after creation.
    for (int reset = 0; reset < 2; ++reset) {
        device->VertexStaging()[0][0] = 1.0f;
        // The last component of the last register is the one a reset with too short a length would
        // miss; the first register alone would not reveal that.
        device->VertexStaging()[Z3D_Device::VertexStagingRegisters - 1][3] = 2.0f;
        device->PixelStaging()[Z3D_Device::PixelStagingRegisters - 1][3] = 3.0f;
        const float c[4] = {4, 5, 6, 7};
        // This upload fills the shadow with 4, 5, 6, 7, so that without the reset below the
        // identical upload further down would count as unchanged.
        device->SetVertexShaderConstants(0, c, 1);
        device->ResetStateCache();
        EXPECT_TRUE(zero(device->VertexStaging(), Z3D_Device::VertexStagingRegisters)) << reset;
        EXPECT_TRUE(zero(device->PixelStaging(), Z3D_Device::PixelStagingRegisters)) << reset;
        // The reset invalidates the shadows: the same upload reaches the device.
        const float other[4] = {0, 0, 0, 0};
        // Puts zeros on the device without the shadow knowing. If the reset had left the shadow
        // valid, the next upload would be skipped and the read-back would give 0, 0, 0, 0 instead
        // of 4, 5, 6, 7.
        device->D3D()->SetVertexShaderConstantF(0, other, 1);
        device->SetVertexShaderConstants(0, c, 1);
        EXPECT_EQ(devicekit::VertexConstants(device, 0, 1), (std::vector<float>{4, 5, 6, 7})) << reset;
    }
}

// Walks the factory's choices one descriptor at a time: the format code, the flags, a height of 1,
// a depth above 1 and kind 6 each lead to another class or pool. The textures live until the end,
// where dropping them must empty the reset list.
TEST_F(Z3DDeviceTest, FactoryChoosesTheClassPoolAndLevelsFromTheDescription) {
    // Format code 8 with an image: a depth-stencil texture in the default pool.
    Z3D_GpuTexture* depth = Z3D_CreateGpuTexture(Desc(0x2, 32, 32, 1, 1, 1, 8));
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(depth->object, nullptr);
    EXPECT_NE(depth->desc.flags & Z3D_TextureDesc::DepthStencil, 0u);
    // The Direct3D object is asked directly, since the descriptor kept in the wrapper could say
    // one thing while the real usage and pool are another.
    D3DSURFACE_DESC sd;
    static_cast<IDirect3DTexture9*>(depth->object)->GetLevelDesc(0, &sd);
    EXPECT_EQ(sd.Usage, D3DUSAGE_DEPTHSTENCIL);
    EXPECT_EQ(sd.Pool, D3DPOOL_DEFAULT);
    EXPECT_TRUE(depth->registered);

    // A render target without an image: a standalone surface, bindable at any level.
    Z3D_GpuTexture* rt = Z3D_CreateGpuTexture(Desc(0x1, 16, 16, 0, 1, 1, 0));
    // With no texture object behind it, the target exists as a surface alone, so object is null
    // while GetSurface is not. The requested level count 0 becomes 1 because a surface has no mip
    // chain.
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->object, nullptr);
    ASSERT_NE(rt->GetSurface(), nullptr);
    EXPECT_EQ(rt->desc.Levels(), 1u);
    // Level 2 is accepted although the surface has one level. The bound flag set here is taken
    // back by TargetUnbound, because the device itself was not told of this binding.
    EXPECT_EQ(rt->BindAsTarget(0, 2, 0, 0), 1);
    EXPECT_NE(rt->targetState & Z3D_GpuTexture::BoundAsTarget, 0u);
    rt->TargetUnbound();

    // A height of 1 is enough to get the one-dimensional class; the other fields match those of an
    // ordinary flat texture.
    Z3D_GpuTexture* line = Z3D_CreateGpuTexture(Desc(0x2, 64, 1, 1, 1, 1, 0));
    EXPECT_NE(dynamic_cast<Z3D_GpuTexture1D*>(line), nullptr);
    // The refusal returns null, so there is nothing to drop for this call and it is absent from
    // the list at the end.
    EXPECT_EQ(Z3D_CreateGpuTexture(Desc(0x1, 16, 16, 1, 1, 4, 0)), nullptr);  // a volume render target
    Z3D_GpuTexture* volume = Z3D_CreateGpuTexture(Desc(0x2, 8, 8, 1, 1, 4, 0));
    EXPECT_NE(dynamic_cast<Z3D_GpuVolumeTexture*>(volume), nullptr);
    // Four slices of 8 x 8 texels at 4 bytes make 1024 bytes; the cube below counts six faces the
    // same way and comes to 1536.
    EXPECT_EQ(volume->byteSize, 8u * 8u * 4u * 4u);
    Z3D_GpuTexture* cube = Z3D_CreateGpuTexture(Desc(0x2, 8, 8, 1, 6, 1, 0));
    EXPECT_NE(dynamic_cast<Z3D_GpuCubeTexture*>(cube), nullptr);
    EXPECT_EQ(cube->byteSize, 6u * 8u * 8u * 4u);

    // The chain follows the smaller side: 64, 32, 16, 8, 4, 2, 1 gives 7 levels, where the side of
    // 256 would have given 9.
    Z3D_GpuTexture* mipped = Z3D_CreateGpuTexture(Desc(0x2, 256, 64, 0, 1, 1, 0));
    EXPECT_EQ(mipped->desc.Levels(), 7u);
    EXPECT_FALSE(mipped->registered);  // managed

    // The same request 3 is translated differently by class: the flat texture's result has the bit
    // 0x2000 that the cube's lacks, and the remaining bits agree.
    EXPECT_EQ(mipped->LockFlags(3), 0x2810u);
    EXPECT_EQ(cube->LockFlags(3), 0x810u);
    // DXT1 takes half a byte per texel: 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 for the levels
    // down to 4 x 4, then 2 for 2 x 2 and 0 for 1 x 1, together 43690. The two smallest levels are
    // thus not counted as whole 8-byte blocks, which would give 43704.
    EXPECT_EQ(Z3D_GpuTexture::LevelBytes(256, 256, 9, D3DFMT_DXT1), 43690u);

    // Dropping the one reference held here also takes the default-pool textures out of the reset
    // list, which the count of 0 confirms.
    for (Z3D_GpuTexture* t : {depth, rt, line, volume, cube, mipped}) t->DropReference();
    EXPECT_EQ(device->ResettableCount(), 0u);
}

// Each row gives flags, kind and format code, then the usage and pool expected from Direct3D.
// Dynamic textures and render targets land in the default pool, and plain or automatically mipped
// ones in the managed pool. With code 8 the render target flag yields depth-stencil usage instead,
// because a surface cannot have both usages.
TEST_F(Z3DDeviceTest, TextureUsageAndPoolFollowTheDescriptionFlags) {
    using D = Z3D_TextureDesc;
    struct Case {
        uint32_t flags, kind, code;
        DWORD usage;
        D3DPOOL pool;
    };
    const Case cases[] = {
        {D::Sampled, 1, 0, 0, D3DPOOL_MANAGED},
        {D::SystemCopy, 1, 0, 0, D3DPOOL_SYSTEMMEM},
        {D::Sampled | D::Dynamic, 1, 0, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT},
        {D::Sampled | D::AutoMips, 1, 0, D3DUSAGE_AUTOGENMIPMAP, D3DPOOL_MANAGED},
        {D::Sampled | D::RenderTarget, 1, 0, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT},
        {D::Sampled | D::RenderTarget, 1, 8, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT},  // depth only
        {D::Sampled, 6, 0, 0, D3DPOOL_MANAGED},
        {D::Sampled | D::Dynamic, 6, 0, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT},
        {D::Sampled | D::AutoMips, 6, 0, D3DUSAGE_AUTOGENMIPMAP, D3DPOOL_MANAGED},
        {D::Sampled | D::RenderTarget, 6, 0, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " kind " << c.kind << " code " << c.code);
        Z3D_GpuTexture* t = Z3D_CreateGpuTexture(Desc(c.flags, 8, 8, 1, c.kind, 1, c.code));
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->object, nullptr);
        D3DSURFACE_DESC sd{};
        // GetLevelDesc belongs to the flat and the cube interface, not to their common base, so
        // the cast has to follow the kind; a cast to the wrong one would call through the wrong
        // table of methods.
        if (c.kind == 6)
            static_cast<IDirect3DCubeTexture9*>(t->object)->GetLevelDesc(0, &sd);
        else
            static_cast<IDirect3DTexture9*>(t->object)->GetLevelDesc(0, &sd);
        EXPECT_EQ(sd.Usage, c.usage);
        EXPECT_EQ(sd.Pool, c.pool);
        t->DropReference();
    }
    EXPECT_EQ(device->ResettableCount(), 0u);
}

// Writes one texel through a partial lock and finds it again through a lock of the whole level,
// which proves that the rectangle's offset was applied to the returned pointer.
TEST_F(Z3DDeviceTest, LockedLevelKeepsWhatIsWrittenAndReadsBack) {
    Z3D_GpuTexture* t = Z3D_CreateGpuTexture(Desc(0x2, 8, 4, 1, 1, 1, 0));
    Z3D_LockRecord r;
    const uint16_t rect[4] = {2, 1, 4, 2};
    r.rect = rect;
    ASSERT_EQ(t->Lock(r), 1);
    // The pitch is that of the full level, 8 texels of 4 bytes, although the rectangle is
    // narrower. Code that steps through rows must use this value and not the rectangle's width.
    EXPECT_EQ(r.rowPitch, 32u);
    static_cast<uint32_t*>(r.data)[0] = 0x11223344;
    t->Unlock(r);
    Z3D_LockRecord all;
    // Flag 1 is what the tests here pass for locks they merely read through; the write above used
    // the record's default flags.
    all.flags = 1;
    ASSERT_EQ(t->Lock(all), 1);
    // Row 1, column 2 of a level 8 texels wide is index 10, the corner at which the rectangle 2, 1
    // starts.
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

// The user pointer leads to two ints: this callback counts in the first, CountReset in the second.
// The number registered with the callback is ignored by both.
void CountLost(void* user, uint32_t) { ++static_cast<int*>(user)[0]; }
void CountReset(void* user, uint32_t) { ++static_cast<int*>(user)[1]; }

// Records the order of its restores.
class OrderProbe final : public Z3D_GpuResource {
public:
    // The log is borrowed and has to outlive the probe, since Restore appends to it during a
    // reset.
    OrderProbe(std::vector<int>* log, int id) : log_(log), id_(id) {}
    int Restore() override {
        log_->push_back(id_);
        return 1;
    }

private:
    std::vector<int>* log_;
    int id_;
};

// The restore order is observable because each probe logs its id. With entry 2 removed the log
// must read 0, 1, 3, 4; a removal that moved the last entry into the gap would give 0, 1, 4, 3.
TEST_F(Z3DDeviceTest, RemovalFromTheResetListKeepsTheRegistrationOrder) {
    // Removing from the front, the middle and the back of five entries.
    for (int removed : {0, 2, 4}) {
        SCOPED_TRACE(removed);
        std::vector<int> log;
        std::vector<OrderProbe*> probes;
        for (int i = 0; i < 5; ++i) {
            probes.push_back(new OrderProbe(&log, i));
            // The second argument enters the object with true and takes it out with false. The
            // probes are bare resources, so the test has to do both itself.
            device->RegisterResettable(probes.back(), true);
        }
        device->RegisterResettable(probes[removed], false);
        // The argument true forces the reset although the device is not lost, which is what makes
        // the remaining probes restore themselves.
        ASSERT_TRUE(device->HandleDeviceLost(true));
        std::vector<int> expected;
        for (int i = 0; i < 5; ++i)
            if (i != removed) expected.push_back(i);
        EXPECT_EQ(log, expected);
        for (int i = 0; i < 5; ++i) {
            // A probe still in the list leaves it before it is deleted, so that the device does
            // not keep a pointer to freed memory for the next reset. The one removed earlier is
            // already out.
            if (i != removed) device->RegisterResettable(probes[i], false);
            delete probes[i];
        }
    }
}

// Covers a forced reset and then a real loss. The counters show that the callbacks ran once per
// reset, and the textures must have a Direct3D object again afterwards.
TEST_F(Z3DDeviceTest, ForcedResetReleasesAndRestoresEveryRegisteredObjectOnce) {
    Z3D_GpuTexture* a = Z3D_CreateGpuTexture(Desc(0x3, 16, 16, 1, 1, 1, 0));
    Z3D_GpuTexture* b = Z3D_CreateGpuTexture(Desc(0x3, 16, 16, 1, 1, 1, 4));
    Z3D_GpuTexture* c = Z3D_CreateGpuTexture(Desc(0x3, 16, 16, 1, 1, 1, 3));
    ASSERT_EQ(device->ResettableCount(), 3u);
    // Dropping one texture before the reset checks that the list follows the lifetime of its
    // entries: three become two, and the reset must not touch the one that is gone.
    a->DropReference();
    EXPECT_EQ(device->ResettableCount(), 2u);
    int counts[2] = {0, 0};
    device->AddResetCallback(CountLost, CountReset, counts, 7);
    // A second registration with the same functions, pointer and number is merged with the first.
    // Otherwise the counts after one reset would be 2 instead of 1.
    device->AddResetCallback(CountLost, CountReset, counts, 7);
    EXPECT_EQ(device->ResetCallbackCount(), 1u);
    int before = device->OcclusionQueryCount();
    // This first allocation makes a batch of 50 queries. The later count of before + 50 therefore
    // means that the pool kept its size across the reset, neither emptied nor grown.
    int32_t q = device->AllocOcclusionQuery();
    ASSERT_GE(q, 0);
    IUnknown* oldB = b->object;
    ASSERT_TRUE(device->HandleDeviceLost(true));
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);
    EXPECT_NE(b->object, nullptr);
    EXPECT_NE(c->object, nullptr);
    (void)oldB;
    // Recovery does not pass for a rendered frame: no Present happened, so the counter stays at 0.
    EXPECT_EQ(device->FrameCount(), 0u);
    EXPECT_EQ(static_cast<int>(device->OcclusionQueryCount()), before + 50);  // indices stay valid
    ASSERT_NE(device->MainTargets().colors[0].texture, nullptr);
    // A lost device (as after a display change) is recovered the same way.
    d3d9compat::MarkDeviceLost(device->D3D());
    EXPECT_TRUE(device->IsDeviceLost());
    // With false nothing is forced, so the recovery has to come from the device's own lost state;
    // the reset count then moves from 1 to 2.
    ASSERT_TRUE(device->HandleDeviceLost(false));
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_EQ(counts[1], 2);
    b->DropReference();
    c->DropReference();
}

TEST_F(Z3DDeviceTest, AfterAResetEveryStageHoldsThePlaceholderOnTheDeviceAgain) {
    // The default state bound the white placeholder everywhere; the reset
    // unbinds all on the device, and the recovery must bind it again.
    ASSERT_TRUE(device->HandleDeviceLost(true));
    // Samples the first, a middle and the last of the sixteen pixel stages, and the first and last
    // of the four vertex samplers, which Direct3D numbers apart from the pixel ones.
    for (uint32_t stage : {0u, 7u, 15u, uint32_t(D3DVERTEXTEXTURESAMPLER0), uint32_t(D3DVERTEXTEXTURESAMPLER3)}) {
        IDirect3DBaseTexture9* bound = nullptr;
        device->D3D()->GetTexture(stage, &bound);
        EXPECT_EQ(bound, device->whiteTexture->BaseTexture()) << "stage " << stage;
        // GetTexture adds a reference to what it returns. Keeping it would leave the texture alive
        // beyond its owner's release and hinder a later reset or the final release count.
        if (bound) bound->Release();
    }
    // The shadows agree with the device: binding the red default is sent.
    device->SetTexture(0, nullptr);
    IDirect3DBaseTexture9* bound = nullptr;
    device->D3D()->GetTexture(0, &bound);
    EXPECT_EQ(bound, device->redTexture->BaseTexture());
    if (bound) bound->Release();
}

TEST_F(Z3DDeviceTest, ClipPlaneEnableIsSentOnlyWhenItChanges) {
    IDirect3DDevice9* d = device->D3D();
    // Reads the value back from the device and not from the shadow, so the checks see what was
    // really sent.
    auto mask = [&] { return devicekit::RenderState(device, D3DRS_CLIPPLANEENABLE); };
    device->SetClipPlaneEnable(3);
    EXPECT_EQ(mask(), 3u);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0x20);  // a mark behind the cache's back
    device->SetClipPlaneEnable(3);
    // The mark 0x20 is still there, so the repeated value 3 was recognised as unchanged and not
    // sent. The change to 1 that follows does overwrite it.
    EXPECT_EQ(mask(), 0x20u);
    device->SetClipPlaneEnable(1);
    EXPECT_EQ(mask(), 1u);
    // The default state sends 0 and the shadow follows it.
    device->ApplyDefaultState();
    EXPECT_EQ(mask(), 0u);
    // After the default state the shadow must hold 0. Had it kept the earlier 1, this call would
    // be taken for a repeat and the device would stay at 0.
    device->SetClipPlaneEnable(1);
    EXPECT_EQ(mask(), 1u);
    device->ApplyDefaultState();
}

// Follows the pool from growth through reuse to reading a result, then checks the vertex texture
// formats and the frame event on the same device.
TEST_F(Z3DDeviceTest, OcclusionPoolGrowsInBatchesAndHandsOutTheHighestIndexAfterAReset) {
    // Fifty allocations use up the first batch and the fifty-first brings a second one, hence 100
    // queries although 51 are in use.
    for (int i = 0; i < 51; ++i) ASSERT_GE(device->AllocOcclusionQuery(), 0);
    EXPECT_EQ(device->OcclusionQueryCount(), 100u);
    device->ResetOcclusionQueries();
    int32_t q = device->AllocOcclusionQuery();
    // The reset frees all 100 queries and the next allocation takes the highest index, 99. It does
    // not make new ones.
    EXPECT_EQ(q, 99);
    // An invalid index yields the largest positive int rather than -1. In the polling below -1
    // stands for a result that is still pending, so a caller waiting on an invalid query would not
    // wait for ever.
    EXPECT_EQ(device->GetOcclusionResult(-1, false), 0x7FFFFFFF);
    device->BeginOcclusionQuery(q);
    device->EndOcclusionQuery(q);
    int32_t result = -1;
    // The result arrives asynchronously, so it has to be polled. Nothing was drawn between begin
    // and end, which makes the final count 0.
    qeltest::PollFor([&] { return (result = device->GetOcclusionResult(q, true)) != -1; });
    EXPECT_EQ(result, 0);
    uint32_t polled = device->queryCounters.polled;
    EXPECT_EQ(device->GetOcclusionResult(q, true), 0);
    EXPECT_EQ(device->queryCounters.polled, polled);  // the stored result, no new poll
    EXPECT_FALSE(device->CheckVertexTextureFormat(22));
    EXPECT_TRUE(device->CheckVertexTextureFormat(4));
    // The event has to be issued before it is waited for; the wait returns once the device has
    // reached it.
    EXPECT_EQ(device->IssueFrameEvent(), D3D_OK);
    EXPECT_EQ(device->WaitFrameEvent(), D3D_OK);
}

// Uploads twelve registers, changes one and looks at which of them the second upload rewrote. The
// shadow is compared register by register to find the first change, and the rest of that chunk
// goes along with it.
TEST_F(Z3DDeviceTest, ConstantsAreSentFromTheFirstChangedRegisterToTheEndOfItsChunk) {
    float values[12][4];
    // Register i holds 4i to 4i + 3, so component 1, the one compared later, is 1, 5, 9 and so on
    // and cannot be mistaken for the mark -1.
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 4; ++j) values[i][j] = static_cast<float>(i * 4 + j);
    device->SetVertexShaderConstants(0, values[0], 12);
    // Behind the cache's back, mark every register; what the next upload
    // sends overwrites the marks.
    float marks[12][4];
    for (auto& m : marks) m[0] = m[1] = m[2] = m[3] = -1.0f;
    device->D3D()->SetVertexShaderConstantF(0, marks[0], 12);
    // Component 1 of register 3 goes from 13 to 100, the sole difference from what the shadow
    // holds.
    values[3][1] = 100.0f;
    device->SetVertexShaderConstants(0, values[0], 12);
    float got[12][4];
    device->D3D()->GetVertexShaderConstantF(0, got[0], 12);
    for (int i = 0; i < 12; ++i) {
        // Registers 0 to 2 lie before the change and keep the mark. Registers 3 to 7 are sent, up
        // to the end of the chunk of eight. Registers 8 to 11 form another chunk without a change
        // and keep the mark too.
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

// Shows that a null texture becomes the red default and a texture in use as a target becomes the
// white one, in pixel and vertex stages alike. It then goes on to target slot 0 and to a clear
// with a depth format that has no stencil.
TEST_F(Z3DDeviceTest, TexturesAreSubstitutedAndTargetSlotZeroIsNeverUnbound) {
    device->SetTexture(0, nullptr);
    IDirect3DBaseTexture9* bound = nullptr;
    device->D3D()->GetTexture(0, &bound);
    EXPECT_EQ(bound, device->redTexture->BaseTexture());
    bound->Release();
    Z3D_GpuTexture* target = Z3D_CreateGpuTexture(Desc(0x3, 16, 16, 1, 1, 1, 0));
    // The set names its textures by plain pointers, and SetRenderTargets makes it the current one.
    // From here on the texture counts as bound as a target, which the substitution below depends
    // on.
    Z3D_RenderTargetSet set{};
    set.SetColorTarget(0, target, 0, 0);
    device->SetRenderTargets(set);
    device->SetTexture(1, target);  // bound as a target: the white placeholder
    device->D3D()->GetTexture(1, &bound);
    EXPECT_EQ(bound, device->whiteTexture->BaseTexture());
    bound->Release();
    // The vertex stages substitute the same way.
    device->SetVertexTexture(0, nullptr);
    device->SetVertexTexture(1, target);
    device->D3D()->GetTexture(D3DVERTEXTEXTURESAMPLER0, &bound);
    EXPECT_EQ(bound, device->redTexture->BaseTexture());
    bound->Release();
    device->D3D()->GetTexture(D3DVERTEXTEXTURESAMPLER1, &bound);
    EXPECT_EQ(bound, device->whiteTexture->BaseTexture());
    bound->Release();
    // Direct3D 9 refuses a null surface for target 0, so the request is answered with success
    // while the previous target stays bound, as the surface read back shows.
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
    // Direct3D fails a whole clear when stencil is requested without a stencil buffer. The colour
    // read back below therefore proves that just the stencil part was left out and the rest went
    // through.
    device->Clear(0x3F, colors, 1.0f, 0);
    IDirect3DSurface9* copy = nullptr;
    // A render target texture cannot be locked itself, so its pixels are copied into a
    // system-memory surface of the same size and format and read there.
    ASSERT_EQ(device->D3D()->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_TRUE(device->ReadRenderTarget(target, 0, copy));
    D3DLOCKED_RECT locked;
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0], 0xFFFF0000u);  // red, in Direct3D's order
    copy->UnlockRect();
    copy->Release();
    // The main targets go back in before the two textures are dropped; otherwise the device's
    // current set would name textures whose last reference is gone.
    device->SetRenderTargets(device->MainTargets());
    target->DropReference();
    depth16->DropReference();
}

// Starts with the descriptor alone, where sizes are derived, then uploads a flat texture and a
// cube and locks them to see where the data went.
TEST_F(Z3DDeviceTest, ResidentTexturesTakeTheirSizeFromTheFirstMipAndGetEveryLevelAndFace) {
    // A block-format image (DXT1 as code 9; DXT1 and DXT5 again as 31 and
    // 32) of 8 x 8 whose first mip would be 2 x 2 is made 4 x 4.
    const uint8_t* none[4] = {};
    Z3D_TextureDesc d;
    for (const uint32_t code : {9u, 31u, 32u}) {
        Z3D_TextureImage block{code, 3, 1, 8, 8, none};
        Z3D_ResidencyRequest q;
        q.flags = 1;
        q.firstMip = 2;
        // The image has 3 levels and the first 2 are skipped, so 3 - 2 = 1 level remains. Its side
        // of 8 >> 2 = 2 texels is raised to 4, the edge of a DXT block.
        q.mipCount = 3;
        q.image = &block;
        ASSERT_TRUE(Z3D_ResidencyDesc(q, d)) << code;
        EXPECT_EQ(d.width, 4) << code;
        EXPECT_EQ(d.height, 4) << code;
        EXPECT_EQ(d.Levels(), 1u) << code;
        // A request that shares another texture's target is not given one of its own, so creation
        // returns null although the descriptor could be worked out.
        q.flags |= Z3D_ResidencyRequest::SharesTarget;
        EXPECT_EQ(Z3D_CreateResidentTexture(q), nullptr) << code;
    }
    // Without an image there is no size to start from, and the descriptor is refused.
    Z3D_ResidencyRequest empty;
    EXPECT_FALSE(Z3D_ResidencyDesc(empty, d));

    // Two levels of 4 x 2 and 2 x 1, first mip 0: each lands in its level.
    uint32_t level0[8], level1[2] = {0xAAAAAAAA, 0xBBBBBBBB};
    // Each texel gets its own value, so a shifted or swapped row would show in the comparison.
    // Level 1 uses values that do not occur in level 0.
    for (uint32_t i = 0; i < 8; ++i) level0[i] = 0x01010101u * i;
    const uint8_t* texels[2] = {reinterpret_cast<const uint8_t*>(level0), reinterpret_cast<const uint8_t*>(level1)};
    Z3D_TextureImage img{0, 2, 1, 4, 2, texels};
    Z3D_ResidencyRequest r;
    r.flags = 1;
    r.mipCount = 2;
    r.image = &img;
    Z3D_GpuTexture* t = Z3D_CreateResidentTexture(r);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(Z3D_UploadImage(t, r));
    Z3D_LockRecord lr;
    lr.flags = 1;
    ASSERT_EQ(t->Lock(lr), 1);
    // Comparing the level as one block relies on rows that follow each other directly, which means
    // a pitch of 4 texels x 4 bytes = 16.
    EXPECT_EQ(std::memcmp(lr.data, level0, sizeof(level0)), 0);
    t->Unlock(lr);
    lr.level = 1;
    ASSERT_EQ(t->Lock(lr), 1);
    EXPECT_EQ(std::memcmp(lr.data, level1, sizeof(level1)), 0);
    t->Unlock(lr);
    t->DropReference();

    // A cube: face 3's data reaches face 3 only.
    uint32_t face3[4] = {1, 2, 3, 4};
    // The pointers are ordered by face. A null entry means no data for that face: it is passed
    // over and its texels still read as 0.
    const uint8_t* faces[6] = {nullptr, nullptr, nullptr, reinterpret_cast<const uint8_t*>(face3), nullptr, nullptr};
    Z3D_TextureImage cubeImg{0, 1, 6, 2, 2, faces};
    Z3D_ResidencyRequest c;
    c.flags = 1 | Z3D_ResidencyRequest::Cube;
    c.mipCount = 1;
    c.image = &cubeImg;
    Z3D_GpuTexture* cube = Z3D_CreateResidentTexture(c);
    ASSERT_NE(dynamic_cast<Z3D_GpuCubeTexture*>(cube), nullptr);
    ASSERT_TRUE(Z3D_UploadImage(cube, c));
    for (uint8_t f = 0; f < 6; ++f) {
        Z3D_LockRecord fr;
        fr.face = f;
        fr.flags = 1;
        ASSERT_EQ(cube->Lock(fr), 1);
        // Index 3 is the last of the 2 x 2 texels; it holds 4 on face 3 and 0 on the others, so a
        // wrong face index would fail in two places.
        EXPECT_EQ(static_cast<uint32_t*>(fr.data)[3], f == 3 ? 4u : 0u) << int(f);
        cube->Unlock(fr);
    }
    cube->DropReference();
}

// Needs no device, since the count is worked out from the fields alone. The smaller side sets the
// limit (64 gives 7), a cube stops at 5 although 256 would allow 9, and a nonzero request lowers
// the result but cannot raise it: 4 x 4 with 9 wanted still gives 3.
TEST(TextureObject, MipCountComesFromTheSmallerSideCappedForCubesAndByTheRequest) {
    struct Case {
        uint32_t width, height, flags, wanted, levels;
    };
    const Case cases[] = {
        {256, 64, 0, 0, 7},
        {64, 256, 0, 0, 7},
        {1, 1, 0, 0, 1},
        {256, 256, Z3D_Texture::Cube, 0, 5},
        {16, 16, Z3D_Texture::Cube, 2, 2},
        {256, 256, 0, 3, 3},
        {4, 4, 0, 9, 3},
        {256, 256, 0, 1, 1},
    };
    for (const Case& c : cases) {
        Z3D_Texture t;
        t.width = c.width;
        t.height = c.height;
        t.flags = c.flags;
        t.mipLevelsWanted = c.wanted;
        EXPECT_EQ(t.GetMipCount(), c.levels) << c.width << "x" << c.height << " flags " << c.flags << " wanted " << c.wanted;
    }
}

// Follows the reference count and the bindings through upload, second upload and release, for a
// texture object that owns its GPU texture and for one that borrows it.
TEST_F(Z3DDeviceTest, TextureObjectUploadMakesItsGpuTextureOnceAndReleaseUnbindsIt) {
    uint32_t level0[8], level1[2] = {0xAAAAAAAA, 0xBBBBBBBB};
    for (uint32_t i = 0; i < 8; ++i) level0[i] = 0x01010101u * (i + 1);
    const uint8_t* texels[2] = {reinterpret_cast<const uint8_t*>(level0), reinterpret_cast<const uint8_t*>(level1)};
    Z3D_TextureImage img{0, 2, 1, 4, 2, texels};
    Z3D_Texture t;
    t.flags = 1;
    t.width = 4;
    t.height = 2;
    t.image = &img;
    // The arguments are level and face. An index past the image's 2 levels or its single face
    // gives null instead of a pointer beyond the array.
    EXPECT_EQ(t.GetLevelData(1, 0), texels[1]);
    EXPECT_EQ(t.GetLevelData(2, 0), nullptr);
    EXPECT_EQ(t.GetLevelData(0, 1), nullptr);
    t.Upload();
    Z3D_GpuTexture* gpu = Z3D_GpuOf(&t);
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->desc.Levels(), 2u);
    EXPECT_EQ(t.samplerRefreshes, 1u);
    for (uint8_t level = 0; level < 2; ++level) {
        Z3D_LockRecord lr;
        lr.flags = 1;
        lr.level = level;
        ASSERT_EQ(gpu->Lock(lr), 1);
        EXPECT_EQ(std::memcmp(lr.data, texels[level], level ? sizeof level1 : sizeof level0), 0) << int(level);
        gpu->Unlock(lr);
    }
    // A second upload refills the same GPU texture.
    level1[0] = 0xCCCCCCCC;
    t.Upload();
    // The same pointer after the second upload means that bindings and references held elsewhere
    // stay valid; just the contents are replaced.
    EXPECT_EQ(Z3D_GpuOf(&t), gpu);
    Z3D_LockRecord lr;
    lr.flags = 1;
    lr.level = 1;
    ASSERT_EQ(gpu->Lock(lr), 1);
    EXPECT_EQ(static_cast<uint32_t*>(lr.data)[0], 0xCCCCCCCCu);
    gpu->Unlock(lr);

    device->SetTexture(2, gpu);
    // The texture now has two references, the object's and this one. The release gives up one and
    // leaves 1, so the texture can still be inspected below.
    gpu->AddReference();  // kept here to see what the release did
    t.ReleaseGpuTexture();
    EXPECT_EQ(t.gpuTexture, nullptr);
    EXPECT_EQ(gpu->refCount, 1u);
    // The release has to take the texture off stage 2 before it lets go of it, or the device would
    // keep a pointer to a texture that may be deleted. The mask of pixel stages falls back to 0
    // with it.
    EXPECT_NE(device->BoundTexture(2), gpu);
    EXPECT_EQ(gpu->pixelStages, 0u);

    // Another's target is only forgotten.
    Z3D_Texture shared;
    // With SharesTarget set, Upload makes nothing even though an image is present; the GPU texture
    // comes from AttachGpuTexture.
    shared.flags = Z3D_Texture::SharesTarget | 1;
    shared.image = &img;
    shared.Upload();
    EXPECT_EQ(shared.gpuTexture, nullptr);
    shared.AttachGpuTexture(gpu);
    device->SetTexture(2, gpu);
    shared.ReleaseGpuTexture();
    EXPECT_EQ(shared.gpuTexture, nullptr);
    // Attaching and releasing leave the count at 1 and the binding on stage 2 untouched, because
    // the texture belongs to someone else. The test therefore has to unbind and drop it itself.
    EXPECT_EQ(gpu->refCount, 1u);
    EXPECT_EQ(device->BoundTexture(2), gpu);
    device->SetTexture(2, nullptr);
    gpu->DropReference();

    // Nothing to make a GPU texture from: none, and no upload.
    Z3D_Texture bare;
    bare.width = bare.height = 4;
    bare.Upload();
    EXPECT_EQ(bare.gpuTexture, nullptr);
    EXPECT_FALSE(bare.UploadImage());
}

// There is no image here, so size, format and level count come from the object's own fields. The
// sides would allow 3 levels, since 4 is the smaller one, and the request cuts them to 2.
TEST_F(Z3DDeviceTest, DynamicTextureObjectGetsItsMipCountAndAClearedFirstLevel) {
    Z3D_Texture t;
    t.flags = Z3D_Texture::Dynamic;
    t.width = 8;
    t.height = 4;
    t.format = 0;
    t.mipLevelsWanted = 2;
    ASSERT_TRUE(t.CreateGpuTexture());
    Z3D_GpuTexture* gpu = Z3D_GpuOf(&t);
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->desc.Levels(), 2u);
    EXPECT_EQ(t.width, 8u);
    Z3D_LockRecord lr;
    lr.flags = 1;
    ASSERT_EQ(gpu->Lock(lr), 1);
    // Rows are found through the returned pitch, which may be larger than the 32 bytes that 8
    // texels occupy.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.data) + y * lr.rowPitch)[x], 0u);
    gpu->Unlock(lr);
    t.ReleaseGpuTexture();
}

// Draws once with a working pair and once with a pixel shader that has no Direct3D object, and
// tells the two cases apart by the colour in the middle of the main target.
TEST_F(Z3DDeviceTest, FullScreenStripDrawsWithTheBoundPairOrTheDefaultOne) {
    auto vsCode = testing_sm3::Assemble(
        "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\nmov o0, v0\nmov o1, v1\n");
    // The output is constant 0 alone, so the colour uploaded before the draw is the colour
    // expected on screen.
    auto psCode = testing_sm3::Assemble("ps_3_0\nmov oC0, c0\n");
    auto* vs = new Z3D_GpuVertexShader;
    auto* ps = new Z3D_GpuPixelShader;
    auto* broken = new Z3D_GpuPixelShader;
    // Assemble returns 32-bit words while Init wants a length in bytes, hence the factor 4.
    ASSERT_EQ(vs->Init(vsCode.data(), static_cast<uint32_t>(vsCode.size() * 4)), 1);
    ASSERT_EQ(ps->Init(psCode.data(), static_cast<uint32_t>(psCode.size() * 4)), 1);
    // Byte code cut before its end token is refused by its length.
    EXPECT_EQ(broken->Init(psCode.data(), static_cast<uint32_t>(psCode.size() * 4 - 4)), 0);
    EXPECT_EQ(broken->object, nullptr);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->D3D()->CreateOffscreenPlainSurface(64, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    // Copies the main target and returns the pixel at column 32, row 16 of 64 x 32, index 16 * 64
    // + 32 = 1056. The top byte is masked off because it has no defined content in an X8R8G8B8
    // surface.
    auto centre = [&] {
        EXPECT_TRUE(device->ReadRenderTarget(device->MainTargets().colors[0].texture, 0, copy));
        D3DLOCKED_RECT locked;
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        uint32_t p = static_cast<uint32_t*>(locked.pBits)[16 * 64 + 32] & 0xFFFFFF;
        copy->UnlockRect();
        return p;
    };
    device->SetScissor(false, {});
    // The strip is wound counter-clockwise on screen: passes draw it unculled.
    device->D3D()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const float red[4] = {1, 0, 0, 1};
    device->SetShaders(vs, ps);
    device->SetPixelShaderConstants(0, red, 1);
    device->DrawFullScreenTriangleStrip();
    EXPECT_EQ(centre(), 0xFF0000u);
    // A shader without its Direct3D object: the default pair draws instead.
    auto* greenPs = new Z3D_GpuPixelShader;
    // The colour is defined inside the byte code as c1, so the result does not depend on c0, which
    // still holds the red sent for the first draw.
    auto greenCode = testing_sm3::Assemble("ps_3_0\ndef c1, 0, 1, 0, 1\nmov oC0, c1\n");
    ASSERT_EQ(greenPs->Init(greenCode.data(), static_cast<uint32_t>(greenCode.size() * 4)), 1);
    device->defaultVertexSlots[0] = vs;
    device->defaultPixelSlots[0] = greenPs;
    // The vertex shader given is valid, yet the missing pixel shader object is enough for the
    // whole pair to be replaced by the default slots. Without the fallback the centre would still
    // be red from the first draw.
    device->SetShaders(vs, broken);
    device->DrawFullScreenTriangleStrip();
    EXPECT_EQ(centre(), 0x00FF00u);
    copy->Release();
    device->ApplyDefaultState();
    // The slots hold plain pointers set by this test, so they are cleared before the shaders
    // behind them are released.
    device->defaultVertexSlots[0] = nullptr;
    device->defaultPixelSlots[0] = nullptr;
    // The list type is spelled out because the elements are pointers to two different classes and
    // would not give a common type by deduction.
    for (Z3D_GpuShader* s : std::initializer_list<Z3D_GpuShader*>{vs, ps, broken, greenPs}) s->ReleaseReference();
}

// Each setter compares the new state with the last one and sends the groups that differ. The Full
// variants come first to put device and shadow into a known state.
TEST_F(Z3DDeviceTest, BlendAndDepthStencilSettersSendOnlyWhatChanged) {
    IDirect3DDevice9* d = device->D3D();
    auto state = [&](D3DRENDERSTATETYPE rs) { return devicekit::RenderState(device, rs); };
    Z3D_BlendDesc a;
    // The word is 0x65F. The variants change one field each: 0x365F differs in the separate alpha
    // part from bit 12 up, and 0x62F in the source factor in bits 4 to 7.
    a.words[0] = 0xFu | 5u << 4 | 6u << 8;  // blending on, separate alpha off
    Z3D_BlendDesc onlyAlpha = a;
    onlyAlpha.words[0] |= 3u << 12;
    Z3D_BlendDesc otherSource = a;
    otherSource.words[0] = (a.words[0] & ~0xF0u) | 2u << 4;
    Z3D_BlendState* sa = device->States().GetBlendState(a);
    device->ApplyBlendStateFull(sa, 0xFFFFFFFF);
    // Marks behind the cache's back: what the setter sends replaces them.
    d->SetRenderState(D3DRS_SRCBLENDALPHA, 99);
    d->SetRenderState(D3DRS_SRCBLEND, 98);
    device->SendBlendState(device->States().GetBlendState(onlyAlpha));
    EXPECT_EQ(state(D3DRS_SRCBLENDALPHA), 99u);  // separate alpha off: nothing sent
    EXPECT_EQ(state(D3DRS_SRCBLEND), 98u);
    Z3D_BlendState* so = device->States().GetBlendState(otherSource);
    device->SendBlendState(so);
    // The source factor did change, so its mark gives way to the value the state object translated
    // it to, while the alpha mark is still in place.
    EXPECT_EQ(state(D3DRS_SRCBLEND), static_cast<DWORD>(so->source));
    EXPECT_EQ(state(D3DRS_SRCBLENDALPHA), 99u);

    // Depth test alone changing is recorded, not sent; the write flag is sent.
    Z3D_DepthStencilDesc on(true, true), off(false, false);
    device->ApplyDepthStencilStateFull(device->States().GetDepthStencilState(on));
    d->SetRenderState(D3DRS_ZENABLE, 77);
    device->SetDepthStencilState(device->States().GetDepthStencilState(off));
    // The mark 77 remains, which shows that the changed depth test did not reach the device
    // through this setter; a caller that needs it sent has to use the Full variant.
    EXPECT_EQ(state(D3DRS_ZENABLE), 77u);
    EXPECT_EQ(state(D3DRS_ZWRITEENABLE), 0u);
    device->ApplyDefaultState();
}

// Direct3D's Clear gives one colour to all bound targets, so different colours take a change of
// targets in between. The test checks both the colours and that the original set is back
// afterwards.
TEST_F(Z3DDeviceTest, ClearGivesEachSelectedTargetItsOwnColour) {
    Z3D_GpuTexture* t[3];
    for (auto& x : t) x = Z3D_CreateGpuTexture(Desc(0x3, 8, 8, 1, 1, 1, 0));
    Z3D_RenderTargetSet set{};
    for (uint32_t i = 0; i < 3; ++i) set.SetColorTarget(i, t[i], 0, 0);
    set.SetDepthTarget(device->MainTargets().depth);
    device->SetRenderTargets(set);
    const uint32_t start[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0};
    // Bits 0 to 2 select the three targets. All start black, so that a target left out of the next
    // clear can be recognised.
    device->Clear(0x7, start, 1.0f, 0);
    // Targets 0 and 2 get their own colours (red in the low byte); 1 keeps black.
    const uint32_t colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0};
    // The bits 0x5 select targets 0 and 2. The green given for target 1 must not appear anywhere,
    // since its bit is not set.
    device->Clear(0x5 | 0x10, colours, 1.0f, 0);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->D3D()->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    // Red and blue change places between the two orders: 0xFF0000FF for target 0 reads back as
    // 0xFFFF0000, and 0xFFFF0000 for target 2 as 0xFF0000FF.
    const uint32_t expected[3] = {0xFFFF0000, 0xFF000000, 0xFF0000FF};  // Direct3D's ARGB
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(device->ReadRenderTarget(t[i], 0, copy));
        D3DLOCKED_RECT locked;
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[9], expected[i]) << "target " << i;
        copy->UnlockRect();
    }
    // Had the clear left its temporary targets bound, the count would not be 3 and later draws
    // would miss some of the targets.
    EXPECT_EQ(device->CurrentTargets().colorCount, 3);  // the set is restored
    copy->Release();
    device->SetRenderTargets(device->MainTargets());
    for (auto* x : t) x->DropReference();
}

// Runs the whole life of a display through the free functions and the global device pointer
// instead of the fixture: create, first frame, reset, destroy.
TEST(Z3DDisplay, CreateDisplayClearsTheFirstFrameAndDestroyReleasesEverything) {
    mem::KeepScope driverCaches;
    // Must be set before SDL starts its video part; the offscreen driver lets the window be made
    // on a machine without a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    uint32_t w = 0, h = 0;
    Z3D_GetLargestDisplayMode(w, h);  // with no device yet: a temporary Direct3D object
    EXPECT_GT(w, 0u);
    EXPECT_GT(h, 0u);
    Z3D_DisplaySettings s;
    s.width = 32;
    s.height = 16;
    s.flags = Z3D_DisplaySettings::Windowed;  // depth as a texture of the settings' format
    Z3D_Device* device = Z3D_CreateDisplay(s);
    ASSERT_EQ(g_Z3DDevice, device);
    EXPECT_TRUE(device->SetUpDone());
    // Creation has already presented one frame, so the counter starts at 1 here and not at 0 as
    // with the bare device.
    EXPECT_EQ(device->FrameCount(), 1u);
    ASSERT_NE(device->MainTargets().depth, nullptr);
    EXPECT_TRUE(device->MainTargets().depth->registered);  // a default-pool texture
    EXPECT_EQ(Z3D_GetDirect3DDevice(), device->D3D());
    // The depth texture is a default-pool object: released before the reset
    // (which refuses while one lives) and made again after it.
    device->resetWaitMs[0] = device->resetWaitMs[1] = 0;
    ASSERT_TRUE(device->HandleDeviceLost(true));
    ASSERT_NE(device->MainTargets().depth, nullptr);
    // The depth texture is the one entry again after the reset. A count of 2 would mean that the
    // old one had not left the list when it was released.
    EXPECT_EQ(device->ResettableCount(), 1u);
    Z3D_DestroyDisplay();
    EXPECT_EQ(g_Z3DDevice, nullptr);
    // The count is a static member, so it can still be read after the device object is gone; 0
    // means that no reference to the Direct3D device was left over.
    EXPECT_EQ(Z3D_Device::lastReleaseCount, 0u);
}

// The store as a previous run left it, for the adapter of the Direct3D object.
void StoreGraphicsSettings(IDirect3D9* d3d, uint32_t width, uint32_t height, uint32_t rate, uint32_t msaa) {
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    // Direct3D's description holds at most 512 characters, so 600 leave room for the added suffix.
    char description[600];
    std::snprintf(description, sizeof description, "%s (0)", id.Description);
    devicekit::StoreGraphicsSettings({0, id.DeviceName, description, width, height, rate, 1, msaa});
}

// Makes a device three times from the same windowed record and shows that the store, or the
// desktop mode in its place, decides size, rate and full screen. The store is read again
// afterwards, since making the device writes the final choice back.
TEST(Z3DDeviceSettings, TheStoredOrDefaultChoiceMakesTheDeviceOverTheShellsRecord) {
    mem::KeepScope driverCaches;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    qeltest::TempDir dir;
    // Points the settings store into a temporary directory for the length of the test, so the
    // user's own settings are neither read nor changed.
    qeltest::ScopedEnvironment home("XDG_CONFIG_HOME", dir.Path().c_str());
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // The desktop mode, which the defaults choose in full screen.
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    ASSERT_GE(desktop.Width, 800u);
    ASSERT_GE(desktop.Height, 600u);
    struct Case {
        const char* what;
        bool stored;
        uint32_t width, height, msaa;
        uint32_t msaaAfter;  // what the store holds once the device is made
    };
    const Case cases[] = {
        {"nothing stored", false, 0, 0, 0, 0},
        {"a valid stored choice", true, desktop.Width, desktop.Height, 2, 2},
        {"a vanished resolution", true, desktop.Width + 8, desktop.Height + 8, 2, 0},
    };
    for (const Case& c : cases) {
        // The previous case left its own choice in the store; without the removal the next one
        // would start from that and not from what its row says.
        std::remove(SYS_RegStorePath().c_str());
        if (c.stored) {
            ASSERT_NO_FATAL_FAILURE(StoreGraphicsSettings(d3d, c.width, c.height, desktop.RefreshRate, c.msaa));
        }
        // Windowed, 64 x 32 and 85 Hz all differ from what is expected below, so a value taken
        // from this record instead of the store would be noticed.
        Z3D_DisplaySettings record = devicekit::WindowedSettings(64, 32);
        record.refreshRate = 85;
        auto* device = new Z3D_Device(record);
        ASSERT_TRUE(device->Created()) << c.what;
        // Full screen at the stored (or desktop) size and rate.
        EXPECT_EQ(device->settings.width, desktop.Width) << c.what;
        EXPECT_EQ(device->settings.height, desktop.Height) << c.what;
        EXPECT_EQ(device->settings.refreshRate, desktop.RefreshRate) << c.what;
        EXPECT_EQ(device->settings.flags & Z3D_DisplaySettings::Windowed, 0u) << c.what;
        EXPECT_NE(device->settings.flags & Z3D_DisplaySettings::AutoDepthStencil, 0u) << c.what;
        const D3DPRESENT_PARAMETERS& p = device->PresentParameters();
        EXPECT_EQ(p.Windowed, FALSE) << c.what;
        EXPECT_EQ(p.BackBufferWidth, desktop.Width) << c.what;
        EXPECT_EQ(p.BackBufferHeight, desktop.Height) << c.what;
        EXPECT_EQ(device->BackBufferWidth(), desktop.Width) << c.what;
        EXPECT_EQ(device->displayModes.current.msaa, c.msaaAfter) << c.what;
        // What the store holds now names the mode the device was made with.
        uint32_t width = 0, msaa = 0xDEAD, mode = 0, version = 0;
        SYS_RegReadDword(SYS_RegCurrentUser, Z3D_DisplayModeList::RegistryKey, "Width", &width);
        SYS_RegReadDword(SYS_RegCurrentUser, Z3D_DisplayModeList::RegistryKey, "MSAA", &msaa);
        SYS_RegReadDword(SYS_RegCurrentUser, Z3D_DisplayModeList::RegistryKey, "DisplayMode", &mode);
        SYS_RegReadDword(SYS_RegCurrentUser, Z3D_DisplayModeList::RegistryKey, "Version", &version);
        EXPECT_EQ(width, desktop.Width) << c.what;
        EXPECT_EQ(msaa, c.msaaAfter) << c.what;
        EXPECT_EQ(mode, 1u) << c.what;
        EXPECT_EQ(version, 1u) << c.what;
        // The device is deleted before the count is read, as the count is set during its
        // destruction, and before the next case makes another one.
        delete device;
        EXPECT_EQ(Z3D_Device::lastReleaseCount, 0u) << c.what;
    }
    d3d->Release();
}

// Needs no device: the set just records textures, levels and faces, and takes its size from the
// descriptors of the targets.
TEST(RenderTargetSet, ColourListFollowsTargetZeroAndGrowsForHigherTargets) {
    Z3D_TextureDesc d;
    d.width = 40;
    d.height = 20;
    Z3D_GpuRenderTarget a(d), b(d);
    Z3D_RenderTargetSet set{};
    set.SetColorTarget(0, &a, 0, 0);
    EXPECT_EQ(set.colorCount, 1);
    // Slot 2 is set while the count is 1, so the list grows to 3 and slot 1 in between is left
    // null. The aspect ratio of 40 / 20 = 2 is still there after the growth.
    set.SetColorTarget(2, &b, 1, 3);
    EXPECT_EQ(set.colorCount, 3);
    EXPECT_EQ(set.colors[1].texture, nullptr);
    EXPECT_EQ(set.colors[2].level, 1);
    EXPECT_FLOAT_EQ(set.aspectRatio, 2.0f);
    set.SetColorTarget(3, nullptr, 0, 0);  // nothing beyond the count
    EXPECT_EQ(set.colorCount, 3);
    // Clearing slot 0 empties the whole list, including the texture in slot 2. Code that wants to
    // keep the higher targets must not pass null for the first one.
    set.SetColorTarget(0, nullptr, 0, 0);
    EXPECT_EQ(set.colorCount, 0);
    EXPECT_EQ(set.colors[2].texture, nullptr);
    // With neither colour nor depth the size is 0; once a depth target is set, the size comes from
    // it.
    EXPECT_EQ(set.GetWidth(), 0);
    set.SetDepthTarget(&b);
    EXPECT_EQ(set.GetWidth(), 40);
    EXPECT_EQ(set.GetHeight(), 20);
}

}  // namespace

namespace {

// An adapter of a chosen vendor that supports the listed depth formats.
class FakeAdapter final : public IDirect3D9 {
public:
    // The format list is copied into a vector, so the adapter does not depend on the lifetime of
    // the list it was given.
    FakeAdapter(DWORD vendor, DWORD deviceId, std::initializer_list<D3DFORMAT> formats)
        : vendor_(vendor), deviceId_(deviceId), formats_(formats) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the stack of the test, so references are not counted and Release does
    // not delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
    UINT GetAdapterCount() override { return 1; }
    // Fills in the two ids the probe chooses by; the other fields are zeroed first so that no
    // stale text or version is read.
    HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
        *id = D3DADAPTER_IDENTIFIER9{};
        id->VendorId = vendor_;
        id->DeviceId = deviceId_;
        return D3D_OK;
    }
    UINT GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
    HRESULT EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override { return D3DERR_INVALIDCALL; }
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return D3D_OK; }
    // Answers from the format list and also checks the question: the probe has to ask for textures
    // with depth-stencil usage, since a format supported as a plain surface could not be sampled.
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT f) override {
        EXPECT_EQ(usage, D3DUSAGE_DEPTHSTENCIL);
        EXPECT_EQ(type, D3DRTYPE_TEXTURE);
        for (D3DFORMAT have : formats_)
            if (have == f) return D3D_OK;
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE, DWORD*) override {
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
    HRESULT CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) override { return D3DERR_INVALIDCALL; }
    HMONITOR GetAdapterMonitor(UINT) override { return nullptr; }
    // The probe has to get by on the identifier and format queries; creating a device fails here,
    // as do the mode and caps queries.
    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9**) override {
        return D3DERR_NOTAVAILABLE;
    }

private:
    DWORD vendor_, deviceId_;
    std::vector<D3DFORMAT> formats_;
};

// The vendor decides which formats are asked for, the device id decides on Fetch4. Vendor 0x10DE
// with DF24 alone still ends at D24S8, because DF24 does not count there. For the other vendors a
// missing DF24 makes the second format R32F, and with no readable format at all the depth format
// falls back to D24S8. Id 0x6898 has DF24 but gets neither Fetch4 nor DF24 as its second format.
TEST(DepthProbe, VendorAndSupportedFormatsChooseTheReadableDepthFormats) {
    struct Case {
        const char* name;
        DWORD vendor, deviceId;
        std::initializer_list<D3DFORMAT> formats;
        D3DFORMAT depth, second;
        bool fetch4;
    } cases[] = {
        {"ATI with DF24", 0x1002, 0x9400, {D3DFMT_DF24, D3DFMT_DF16}, D3DFMT_DF24, D3DFMT_DF24, true},
        {"ATI 0x68xx", 0x1002, 0x6898, {D3DFMT_DF24}, D3DFMT_DF24, D3DFMT_D24S8, false},
        {"ATI without DF24", 0x1002, 0x9400, {D3DFMT_DF16}, D3DFMT_DF16, D3DFMT_R32F, false},
        {"ATI with neither", 0x1002, 0x9400, {}, D3DFMT_D24S8, D3DFMT_R32F, false},
        {"NVIDIA with INTZ", 0x10DE, 0x0400, {D3DFMT_INTZ, D3DFMT_RAWZ}, D3DFMT_INTZ, D3DFMT_D24S8, false},
        {"NVIDIA with RAWZ", 0x10DE, 0x0400, {D3DFMT_RAWZ}, D3DFMT_RAWZ, D3DFMT_D24S8, false},
        {"NVIDIA with neither", 0x10DE, 0x0400, {D3DFMT_DF24}, D3DFMT_D24S8, D3DFMT_D24S8, false},
        {"other with DF24", 0x8086, 0x2A42, {D3DFMT_DF24}, D3DFMT_DF24, D3DFMT_D24S8, false},
        {"other with DF16", 0x8086, 0x2A42, {D3DFMT_DF16}, D3DFMT_DF16, D3DFMT_R32F, false},
    };
    for (const Case& c : cases) {
        FakeAdapter adapter(c.vendor, c.deviceId, c.formats);
        Z3D_DepthProbe r = Z3D_ProbeDepthFormats(&adapter, 0, D3DFMT_X8R8G8B8);
        EXPECT_EQ(r.depthTexture, c.depth) << c.name;
        EXPECT_EQ(r.second, c.second) << c.name;
        EXPECT_EQ(r.fetch4, c.fetch4) << c.name;
    }
}

}  // namespace
