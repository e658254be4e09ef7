#include <gtest/gtest.h>

#include "DeviceKit.h"
#include "render/RenderPresets.h"
#include "render/Renderer.h"

namespace {

using devicekit::DisplayTest;
using devicekit::RendererDeviceTest;

DWORD RenderState(Z3D_Device* device, D3DRENDERSTATETYPE state) {
    DWORD v = 0xDEADBEEFu;
    device->D3D()->GetRenderState(state, &v);
    return v;
}

TEST_F(DisplayTest, AlphaTestAndFillFollowTheCachedBits) {
    device->ApplyDefaultState();
    struct Case {
        bool alpha, wire;
    } cases[] = {{true, false}, {true, true}, {false, true}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        device->SetAlphaTest(c.alpha);
        device->SetWireframe(c.wire);
        EXPECT_EQ(device->AlphaTest(), c.alpha);
        EXPECT_EQ(device->Wireframe(), c.wire);
        EXPECT_EQ(RenderState(device, D3DRS_ALPHATESTENABLE), DWORD(c.alpha ? TRUE : FALSE));
        EXPECT_EQ(RenderState(device, D3DRS_FILLMODE), DWORD(c.wire ? D3DFILL_WIREFRAME : D3DFILL_SOLID));
    }
}

TEST_F(DisplayTest, AlphaTestAndFillSkipRedundantSendsAndComeBackWithTheDefaultState) {
    device->ApplyDefaultState();
    device->SetWireframe(true);
    device->SetAlphaTest(true);
    // Behind the cache's back: a setter agreeing with the cache sends nothing.
    device->D3D()->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
    device->D3D()->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetWireframe(true);
    device->SetAlphaTest(true);
    EXPECT_EQ(RenderState(device, D3DRS_FILLMODE), DWORD(D3DFILL_POINT));
    EXPECT_EQ(RenderState(device, D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    // The default state is solid without alpha test, and the cache says so.
    device->ApplyDefaultState();
    EXPECT_FALSE(device->Wireframe());
    EXPECT_FALSE(device->AlphaTest());
    device->SetWireframe(true);
    device->SetAlphaTest(true);
    EXPECT_EQ(RenderState(device, D3DRS_FILLMODE), DWORD(D3DFILL_WIREFRAME));
    EXPECT_EQ(RenderState(device, D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    device->ApplyDefaultState();
}

TEST_F(RendererDeviceTest, ResetDrawStateTurnsWireframeAndAlphaTestOff) {
    r->SetWireframe(true);
    r->SetAlphaTest(true);
    device->SetCullMode(2);
    r->ResetDrawState(5, 4, 0);
    EXPECT_FALSE(device->Wireframe());
    EXPECT_FALSE(device->AlphaTest());
    EXPECT_EQ(RenderState(device, D3DRS_FILLMODE), DWORD(D3DFILL_SOLID));
    EXPECT_EQ(RenderState(device, D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    EXPECT_EQ(device->CullMode(), 0u);
    EXPECT_EQ(device->CurrentBlendState(), r->Presets()->Blend(5));
    EXPECT_EQ(device->CurrentDepthStencilState(), r->Presets()->DepthStencil(4, 0));
}

TEST_F(RendererDeviceTest, VertexTexturesTakeNoDefaultAndStageTexturesKeepTheSampler) {
    constexpr uint32_t V = Z3D_Device::PixelStages;  // first vertex-texture slot
    struct Case {
        Z3D_Texture* texture;
        Z3D_GpuTexture* bound;
    } cases[] = {{r->blackTexture, Z3D_GpuOf(r->blackTexture)}, {nullptr, device->redTexture}};
    for (uint32_t preset : {1u, 6u})
        for (const Case& c : cases) {
            r->BindVertexTexture(2, c.texture, preset);
            EXPECT_EQ(device->BoundTexture(V + 2), c.bound) << preset;
            EXPECT_EQ(device->BoundSampler(V + 2), r->Presets()->Sampler(preset));
        }
    r->BindTexture(3, r->whiteTexture, 9);
    r->SetStageTexture(3, r->blackTexture);
    EXPECT_EQ(device->BoundTexture(3), Z3D_GpuOf(r->blackTexture));
    EXPECT_EQ(device->BoundSampler(3), r->Presets()->Sampler(9));
    r->UnbindTextures(0, 15);
}

TEST_F(RendererDeviceTest, ReleasingThePresetsGivesBackTheirReferencesButNotTheSamplers) {
    Z3D_RenderPresets* p = r->Presets();
    ASSERT_NE(p, nullptr);
    // Equal descriptions share one object: 30 and 31, depth modes 3 and 5.
    struct Held {
        uint16_t* count;
        uint16_t before, given;
    } held[] = {{&p->Blend(30)->refCount, 0, 2}, {&p->Blend(5)->refCount, 0, 1},
                {&p->DepthStencil(5, 0)->refCount, 0, 2}, {&p->DepthStencil(1, 8)->refCount, 0, 1}};
    for (Held& h : held) h.before = *h.count;
    Z3D_BlendState* blend = p->Blend(30);
    Z3D_SamplerState* sampler = p->Sampler(12);
    ASSERT_NE(sampler, nullptr);
    const uint16_t samplerRefs = sampler->refCount;
    r->ReleaseStatePresets();
    for (const Held& h : held) EXPECT_EQ(*h.count, h.before - h.given);
    for (uint32_t i = 0; i < Z3D_RenderPresets::BlendCount; ++i) EXPECT_EQ(p->Blend(i), nullptr) << i;
    for (uint32_t m = 0; m < Z3D_RenderPresets::DepthModes; ++m)
        for (uint32_t v = 0; v < Z3D_RenderPresets::StencilVariants; ++v) EXPECT_EQ(p->DepthStencil(m, v), nullptr);
    // The samplers stay to the device's end.
    EXPECT_EQ(p->Sampler(12), sampler);
    EXPECT_EQ(sampler->refCount, samplerRefs);
    r->BuildStatePresets();
    EXPECT_EQ(p->Blend(30), blend);  // the cache's shared object again
    for (const Held& h : held) EXPECT_EQ(*h.count, h.before);
}

}  // namespace
