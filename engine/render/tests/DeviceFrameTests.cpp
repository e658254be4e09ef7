/*
 * Checks the device layer on its own: quad clears, default shaders, pending clears, state
 * filtering, target binding and depth state. The tests set state through the device object and
 * then compare what it remembers with what Direct3D reports, or read pixels back. Several write to
 * Direct3D directly, behind the cache, to see whether a later call sends anything. Colour targets
 * made through the fixture's Set are released in TearDown, while textures that a test makes itself
 * have to be dropped by that test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DeviceKit.h"
#include "render/device/RenderTargetSet.h"
#include "testing/Sm3Assembler.h"

namespace {

using devicekit::DisplayTest;

// Keeps the colour targets made by Set alive for the whole test, so that a set from an earlier
// loop round never names a freed texture.
class DeviceFrameTest : public DisplayTest {
protected:
    void TearDown() override {
        // Released while the device still exists, so before the base TearDown.
        for (Z3D_GpuTexture* t : targets_) t->DropReference();
        DisplayTest::TearDown();
    }
    // A set of n fresh 8x8 colour targets.
    Z3D_RenderTargetSet Set(uint32_t n) {
        Z3D_RenderTargetSet set{};
        for (uint32_t i = 0; i < n; ++i) {
            targets_.push_back(Target(8, 8));
            set.SetColorTarget(i, targets_.back(), 0, 0);
        }
        return set;
    }
    std::vector<Z3D_GpuTexture*> targets_;
};

// Engine colours carry red in the low byte; the targets read back as ARGB.
constexpr uint32_t Argb(uint32_t engine) {
    return (engine & 0xFF00FF00u) | (engine & 0xFFu) << 16 | (engine >> 16 & 0xFFu);
}

TEST_F(DeviceFrameTest, QuadClearFillsEveryBoundTargetAndRestoresTheState) {
    for (uint32_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        Z3D_RenderTargetSet set = Set(n);
        device->SetRenderTargets(set);
        const uint32_t black[4] = {0, 0, 0, 0};
        // Starts from black, so the green found later can only come from the quad clear.
        device->Clear(0xF, black, 1.0f, 0);
        Z3D_BlendDesc additive;
        // The low four bits are the write mask, followed by the source and destination factors.
        // Together with the depth state and the cull mode it gives the quad clear something to put
        // back.
        additive.words[0] = 0xFu | 2u << 4 | 2u << 8;
        Z3D_BlendState* blend = device->States().GetBlendState(additive);
        Z3D_DepthStencilState* depth = device->States().GetDepthStencilState(Z3D_DepthStencilDesc(true, false));
        device->SetBlendState(blend);
        device->SetDepthStencilState(depth);
        device->SetCullMode(2);
        device->ClearWithQuad(0.0f, 1.0f, 0.0f, 1.0f);
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(Pixel(set.colors[i].texture, 4, 4), 0xFF00FF00u) << i;
        EXPECT_EQ(device->CurrentBlendState(), blend);
        EXPECT_EQ(device->CurrentDepthStencilState(), depth);
        EXPECT_EQ(device->CullMode(), 2u);
        DWORD cull = 0;
        // Asks Direct3D as well as the cache, since a cache that was right while the device was
        // not would break the next draw. Cull mode 2 stands for D3DCULL_CW.
        device->D3D()->GetRenderState(D3DRS_CULLMODE, &cull);
        EXPECT_EQ(cull, DWORD(D3DCULL_CW));
        // The next round starts from the defaults again and not from the additive state.
        device->ApplyDefaultState();
    }
}

TEST_F(DeviceFrameTest, PerTargetQuadClearTakesTheFirstColourForMissingTargets) {
    // Red, green, blue and grey in engine order, so each target can be told apart.
    const uint32_t c[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u};
    struct Case {
        uint32_t targets;
        uint32_t expected[4];
    } cases[] = {
        {1, {c[0]}},
        {2, {c[0], c[1]}},
        {3, {c[0], c[1], c[2]}},
        {4, {c[0], c[1], c[2], c[3]}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.targets);
        Z3D_RenderTargetSet set = Set(k.targets);
        device->SetRenderTargets(set);
        device->ClearTargetsWithColours(c[0], c[1], c[2], c[3]);
        for (uint32_t i = 0; i < k.targets; ++i)
            EXPECT_EQ(Pixel(set.colors[i].texture, 2, 6), Argb(k.expected[i])) << i;
    }
    // One target: all four constants hold the first colour.
    Z3D_RenderTargetSet one = Set(1);
    device->SetRenderTargets(one);
    device->ClearTargetsWithColours(c[0], c[1], c[2], c[3]);
    float constants[16] = {};
    device->D3D()->GetPixelShaderConstantF(0, constants, 4);
    // Registers 1 to 3 would hold green, blue and grey if the colours were passed on as given.
    // Green, for example, would read 0 and 1 here, not 1 and 0.
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(constants[r * 4 + 0], 1.0f) << r;
        EXPECT_FLOAT_EQ(constants[r * 4 + 1], 0.0f) << r;
    }
}

TEST_F(DeviceFrameTest, AShaderStillBeingBuiltDrawsWithTheDefaultPairForTheTargetCount) {
    // This pixel shader writes cyan. Finding magenta later proves that the finished shader is
    // replaced too: the default pair is used as a whole even when only the vertex shader is
    // missing.
    auto psCode = testing_sm3::Assemble("ps_3_0\ndef c1, 0, 1, 1, 1\nmov oC0, c1\n");
    auto* ready = new Z3D_GpuPixelShader;
    // Init takes the size in bytes, and the code is held in 32-bit words.
    ASSERT_EQ(ready->Init(psCode.data(), uint32_t(psCode.size() * 4)), 1);
    auto* building = new Z3D_GpuVertexShader;  // no Direct3D shader yet
    // The default pairs are indexed by target count minus one, so these rounds expect slots 0 and
    // 2.
    for (uint32_t n : {1u, 3u}) {
        SCOPED_TRACE(n);
        Z3D_RenderTargetSet set = Set(n);
        device->SetRenderTargets(set);
        device->SetCullMode(0);
        device->SetShaders(building, ready);
        device->DrawFullScreenTriangleStrip();
        // The demo's default shader writes magenta to every target it is built for.
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(Pixel(set.colors[i].texture, 1, 1), 0xFFFF00FFu) << i;
        EXPECT_EQ(device->BoundPixelShader(), device->defaultPixelSlots[n - 1]->Shader());
    }
    // A depth-only set takes the one-target pair.
    Z3D_RenderTargetSet depthOnly{};
    // With no colour target, count minus one would fall below the first slot. Slot 0 must be used
    // instead.
    depthOnly.SetDepthTarget(device->MainTargets().depth);
    device->SetRenderTargets(depthOnly);
    Z3D_GpuVertexShader* vs = nullptr;
    Z3D_GpuPixelShader* ps = nullptr;
    device->GetDefaultShaders(vs, ps, true, true);
    EXPECT_EQ(vs, device->defaultVertexSlots[0]);
    EXPECT_EQ(ps, device->defaultPixelSlots[0]);
    EXPECT_NE(ps, nullptr);
    device->SetRenderTargetSet(nullptr);
    device->ApplyDefaultState();
    building->DropReference();
    ready->DropReference();
}

TEST_F(DeviceFrameTest, PendingClearsBlankTargetZeroOnExactlyTheNextPresents) {
    device->SetRenderTargetSet(nullptr);
    device->SetPendingClears(2);
    const uint32_t white[4] = {0xFFFFFFFFu, 0, 0, 0};
    std::vector<uint32_t> seen;
    // Each frame is first cleared to white. The two pending clears turn frames 0 and 1 black, and
    // frame 2 stays white with the count at 0.
    for (int frame = 0; frame < 3; ++frame) {
        device->Clear(1, white, 1.0f, 0);
        device->PresentFrame();
        seen.push_back(Pixel(BackBuffer(), 10, 10) & 0xFFFFFFu);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0, 0xFFFFFFu}));
    EXPECT_EQ(device->PendingClears(), 0u);
}

TEST_F(DeviceFrameTest, BlendSettersSendOnAChangeOfObjectOrFactor) {
    Z3D_BlendDesc withFactor;
    withFactor.words[0] = 0xFu | 10u << 4 | 2u << 8;  // source factor: the blend factor
    Z3D_BlendState* s = device->States().GetBlendState(withFactor);
    auto factor = [&] {
        DWORD v = 0;
        device->D3D()->GetRenderState(D3DRS_BLENDFACTOR, &v);
        return v;
    };
    device->SetBlendStateWithFactor(s, 0x11223344u);
    EXPECT_EQ(factor(), 0x11223344u);
    // Marked behind the cache's back: the same object and factor send nothing.
    device->D3D()->SetRenderState(D3DRS_BLENDFACTOR, 7);
    device->SetBlendStateWithFactor(s, 0x11223344u);
    EXPECT_EQ(factor(), 7u);
    device->SetBlendStateWithFactor(s, 0x55667788u);
    EXPECT_NE(factor(), 7u);
    // A planted value again, this time for SetBlendState. The same object is already bound, so the
    // call must send nothing and 99 stays.
    device->D3D()->SetRenderState(D3DRS_SRCBLEND, 99);
    device->SetBlendState(s);
    DWORD source = 0;
    device->D3D()->GetRenderState(D3DRS_SRCBLEND, &source);
    EXPECT_EQ(source, 99u);
}

TEST_F(DeviceFrameTest, StateCacheResetKeepsTheTargetsBoundAndSendsTheDefaults) {
    Z3D_RenderTargetSet set = Set(2);
    device->SetRenderTargets(set);
    Z3D_GpuTexture* picture = Picture(2, 2, {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu});
    device->SetTexture(3, picture);
    device->SetCullMode(0);
    device->ResetStateCache();
    // The picture must forget stage 3 as well. The device replaces it there with the white
    // texture, so a stage is not left empty.
    EXPECT_EQ(picture->pixelStages, 0u);
    EXPECT_EQ(device->BoundTexture(3), device->whiteTexture);
    EXPECT_EQ(device->CullMode(), 1u);
    EXPECT_EQ(device->BoundSampler(0), device->defaultSampler);
    IDirect3DSurface9* bound = nullptr;
    ASSERT_EQ(device->D3D()->GetRenderTarget(1, &bound), D3D_OK);
    EXPECT_EQ(bound, set.colors[1].texture->GetSurface());
    // GetRenderTarget adds a reference, which has to be given back.
    bound->Release();
    // The cache still knows them: binding the same set again changes nothing,
    // and a quad clear reaches both.
    device->SetRenderTargets(set);
    device->SetCullMode(0);
    device->ClearWithQuad(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(Pixel(set.colors[0].texture, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(set.colors[1].texture, 7, 7), 0xFFFF0000u);
    device->SetRenderTargetSet(nullptr);
    picture->DropReference();
}

TEST_F(DeviceFrameTest, ATargetDestroyedWhileBoundLeavesNoSlotNamingIt) {
    // Slot 0 is tried as well as a later one because Direct3D 9 does not accept a null render
    // target there.
    for (uint32_t slot : {0u, 2u}) {
        SCOPED_TRACE(slot);
        Z3D_RenderTargetSet set{};
        Z3D_GpuTexture* colour[3] = {Target(8, 8), Target(8, 8), Target(8, 8)};
        for (uint32_t i = 0; i < 3; ++i) set.SetColorTarget(i, colour[i], 0, 0);
        device->SetRenderTargets(set);
        // Drops the test's reference while the target is still bound, so the texture itself has to
        // clear the device's slot on its way out.
        colour[slot]->DropReference();
        EXPECT_EQ(device->CurrentTargets().colors[slot].texture, nullptr);
        // Binding other targets walks the slots again (the sanitizer build
        // reports a slot that still names the freed texture).
        device->SetRenderTargetSet(nullptr);
        EXPECT_EQ(device->CurrentTargets().colors[0].texture, BackBuffer());
        // These targets did not come from Set, so TearDown will not release them. The one already
        // dropped is skipped, or it would be released twice.
        for (uint32_t i = 0; i < 3; ++i)
            if (i != slot) colour[i]->DropReference();
    }
}

TEST_F(DeviceFrameTest, TheDefaultDepthStateTestsLessOrEqualAndWrites) {
    ASSERT_NE(device->defaultDepthStencil, nullptr);
    EXPECT_EQ(device->defaultDepthStencil->depthFunc, D3DCMP_LESSEQUAL);
    device->ApplyDefaultState();
    DWORD func = 0, write = 0, enable = 0;
    device->D3D()->GetRenderState(D3DRS_ZFUNC, &func);
    device->D3D()->GetRenderState(D3DRS_ZWRITEENABLE, &write);
    device->D3D()->GetRenderState(D3DRS_ZENABLE, &enable);
    EXPECT_EQ(func, DWORD(D3DCMP_LESSEQUAL));
    EXPECT_EQ(write, DWORD(TRUE));
    // Compared with FALSE because any other value, D3DZB_TRUE or D3DZB_USEW, means that depth
    // testing is on.
    EXPECT_NE(enable, DWORD(FALSE));
}

TEST_F(DeviceFrameTest, BackBufferWithoutDepthAndDepthCompareStage) {
    device->BindBackBufferWithoutDepth();
    EXPECT_EQ(device->CurrentTargets().depth, nullptr);
    EXPECT_EQ(device->CurrentTargets().colors[0].texture, BackBuffer());
    IDirect3DSurface9* depth = nullptr;
    // Direct3D reports an error when no depth surface is bound, so a result other than D3D_OK
    // confirms the unbinding on the device itself.
    EXPECT_NE(device->D3D()->GetDepthStencilSurface(&depth), D3D_OK);
    if (depth) depth->Release();
    // A null set brings back the main targets, depth included.
    device->SetRenderTargetSet(nullptr);
    EXPECT_EQ(device->CurrentTargets().depth, device->MainTargets().depth);
    // 255 means that no stage holds a depth compare texture.
    EXPECT_EQ(device->DepthCompareStage(), 255u);
    Z3D_GpuTexture* t = Picture(1, 1, {0xFFFFFFFFu});
    device->BindDepthCompareTexture(5, t);
    EXPECT_EQ(device->DepthCompareStage(), 5u);
    EXPECT_EQ(device->BoundTexture(5), t);
    EXPECT_EQ(device->BoundSampler(5), device->depthCompareSampler);
    // Stage 5 has to lose the compare sampler again, or ordinary textures bound there later would
    // be sampled with it.
    device->BindDefaultSampler(5);
    EXPECT_EQ(device->BoundSampler(5), device->defaultSampler);
    t->DropReference();
}

}  // namespace
