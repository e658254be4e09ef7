/*
 * The tests call setters on the renderer or its device, then compare the device's cached answer
 * with the Direct3D 9 state read back through the raw interface. Some write to that raw interface
 * directly, or rebind identical objects, to tell a call that was skipped from one that was sent.
 * Others follow reference counts and object identity through the preset tables, texture samplers
 * and buffers as these are released and rebuilt. Values shared beyond a test, such as the global
 * sampler settings, are saved first and put back at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "DeviceKit.h"
#include "render/device/Buffers.h"
#include "render/device/RenderPresets.h"
#include "render/materials/ProceduralTextures.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"

namespace {

using devicekit::DisplayTest;
using devicekit::RenderState;
using devicekit::RendererDeviceTest;

TEST_F(DisplayTest, AlphaTestAndFillFollowTheCachedBits) {
    device->ApplyDefaultState();
    struct Case {
        // Starting from the default (both off), every step flips one of the two bits: alpha on,
        // wire on, alpha off, wire off, wire on. A setter that disturbed the other bit would
        // therefore fail at the step where it happens.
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
    // Both bits must already be true in the cache before the raw writes below, or the repeated
    // setters would count as changes and be sent.
    device->SetWireframe(true);
    device->SetAlphaTest(true);
    // Behind the cache's back: a setter agreeing with the cache sends nothing.
    device->D3D()->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
    device->D3D()->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetWireframe(true);
    device->SetAlphaTest(true);
    // The raw values survive, which proves that the repeated setters stopped at the cache.
    EXPECT_EQ(RenderState(device, D3DRS_FILLMODE), DWORD(D3DFILL_POINT));
    EXPECT_EQ(RenderState(device, D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    // The default state is solid without alpha test, and the cache says so.
    device->ApplyDefaultState();
    EXPECT_FALSE(device->Wireframe());
    EXPECT_FALSE(device->AlphaTest());
    // These calls repeat the values from before the reset. If the default state had changed the
    // device but not the cache, they would be skipped and the fill mode would stay solid.
    device->SetWireframe(true);
    device->SetAlphaTest(true);
    EXPECT_EQ(RenderState(device, D3DRS_FILLMODE), DWORD(D3DFILL_WIREFRAME));
    EXPECT_EQ(RenderState(device, D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    device->ApplyDefaultState();
}

TEST_F(RendererDeviceTest, ResetDrawStateTurnsWireframeAndAlphaTestOff) {
    r->SetWireframe(true);
    r->SetAlphaTest(true);
    // A cull mode other than 0 is set first, so that the 0 expected below has to come from the
    // reset.
    device->SetCullMode(2);
    // The 5 comes back below as the blend preset and the 4 as the depth mode.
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
        // A null texture leaves the slot holding the device's redTexture, not one of the
        // renderer's own textures. The preset's sampler is expected in both cases.
        Z3D_Texture* texture;
        Z3D_GpuTexture* bound;
    } cases[] = {{r->blackTexture, Z3D_GpuOf(r->blackTexture)}, {nullptr, device->redTexture}};
    for (uint32_t preset : {1u, 6u})
        for (const Case& c : cases) {
            r->BindVertexTexture(2, c.texture, preset);
            // Vertex-texture slots follow the pixel stages in the device's tables, so vertex
            // texture 2 is found at V + 2.
            EXPECT_EQ(device->BoundTexture(V + 2), c.bound) << preset;
            EXPECT_EQ(device->BoundSampler(V + 2), r->Presets()->Sampler(preset));
        }
    // BindTexture sets texture and sampler together. The following SetStageTexture swaps the
    // texture alone, so the sampler of preset 9 has to remain.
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
        // The pointer leads to the counter inside the state object, because the preset table
        // returns null for these entries once released. The last number is how many references the
        // table gives back: 2 where two presets share the object, otherwise 1.
        uint16_t* count;
        uint16_t before, given;
    } held[] = {{&p->Blend(30)->refCount, 0, 2}, {&p->Blend(5)->refCount, 0, 1},
                {&p->DepthStencil(5, 0)->refCount, 0, 2}, {&p->DepthStencil(1, 8)->refCount, 0, 1}};
    // Other holders may also count, so the test relies on differences: if blend 30 stood at 3
    // here, it would have to read 1 after the release and 3 again after the rebuild.
    for (Held& h : held) h.before = *h.count;
    // The pointers are kept now, to compare identity after the table has been emptied and filled
    // again.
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

TEST_F(RendererDeviceTest, BlendFactorIsOneByteInEveryChannelAndAFullFactorStaysFull) {
    // Preset 19 blends with the factor, so the device sends it.
    struct Case {
        // The products noted beside the cases are the factor times 255.5. For 0.25 that is 63.875,
        // which rounds to 64, or 0x40, and is repeated in all four bytes as 0x40404040. Factors
        // outside 0 to 1 end at the nearer limit: 1.5 gives 0xFF per channel and -0.5 gives 0.
        float factor;
        DWORD word;
    } cases[] = {{0.5f, 0x80808080u},   // 127.75 rounds to 128
                 {0.25f, 0x40404040u},  // 63.875
                 {0.0f, 0u},
                 {1.0f, 0xFFFFFFFFu},  // 255.5 rounds to 256: kept at 255, not wrapped to 0
                 {1.5f, 0xFFFFFFFFu},
                 {-0.5f, 0u}};
    for (const Case& c : cases) {
        r->SetBlendStateWithFactor(19, c.factor);
        EXPECT_EQ(RenderState(device, D3DRS_BLENDFACTOR), c.word) << c.factor;
        EXPECT_EQ(device->CurrentBlendState(), r->GetBlendState(19));
    }
    EXPECT_EQ(r->GetBlendState(5), r->Presets()->Blend(5));
    // BlendCount is one past the last preset; such an index yields null instead of reading beyond
    // the table.
    EXPECT_EQ(r->GetBlendState(Z3D_RenderPresets::BlendCount), nullptr);
    // Another preset with the same factor is still sent.
    r->SetBlendStateWithFactor(5, 0.5f);
    EXPECT_EQ(device->CurrentBlendState(), r->Presets()->Blend(5));
    r->SetBlendState(0);
}

TEST_F(RendererDeviceTest, CullWindingFollowsTheInvertFlagAgainstTheMirroredView) {
    struct Case {
        // With culling enabled, the winding depends on whether invert and mirrored agree: equal
        // gives code 2 (CW), different gives code 1 (CCW). For example, invert off in a mirrored
        // view is CCW, and invert on in the same view is CW again. With culling disabled, both
        // flags are ignored and the code is 0.
        bool enable, invert;
        uint32_t mirrored;
        uint8_t code;
        DWORD d3d;
    } cases[] = {
        {true, false, 0, 2, D3DCULL_CW},  {true, true, 0, 1, D3DCULL_CCW}, {true, false, 1, 1, D3DCULL_CCW},
        {true, true, 1, 2, D3DCULL_CW},   {false, false, 0, 0, D3DCULL_NONE}, {false, true, 1, 0, D3DCULL_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enable << c.invert << c.mirrored);
        r->mirroredView = c.mirrored;
        r->SetCullMode(c.enable, c.invert);
        EXPECT_EQ(device->CullMode(), c.code);
        EXPECT_EQ(RenderState(device, D3DRS_CULLMODE), c.d3d);
    }
    // The flag stays on the renderer and would flip the winding of later cull calls, so it is put
    // back.
    r->mirroredView = 0;
}

TEST_F(RendererDeviceTest, OwnSamplerBindingTakesTheTexturesSamplerOrTheDefaultTexturesOne) {
    auto sampler = [&](uint32_t stage, D3DSAMPLERSTATETYPE type) {
        // The starting value matches no address mode, so a read that fails without writing cannot
        // pass for a right answer.
        DWORD v = 0xDEADBEEFu;
        device->D3D()->GetSamplerState(stage, type, &v);
        return v;
    };
    Z3D_Texture* t = Wrap(Picture(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu}), 0);
    EXPECT_EQ(t->sampler, nullptr);
    t->addressU = 2;  // mirror
    t->addressV = 0;  // clamp
    // Setting the address fields does not create a sampler; it exists once UpdateSampler has run.
    t->UpdateSampler();
    ASSERT_NE(t->sampler, nullptr);
    EXPECT_EQ(t->sampler->desc.filter, 2u);

    // Preset sampler 4 is bound first, so the check below shows that the texture's own sampler
    // replaced it.
    r->BindTexture(2, t, 4);
    r->BindTextureWithOwnSampler(2, t);
    EXPECT_EQ(device->BoundTexture(2), Z3D_GpuOf(t));
    EXPECT_EQ(device->BoundSampler(2), t->sampler);
    EXPECT_EQ(sampler(2, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_MIRROR));
    EXPECT_EQ(sampler(2, D3DSAMP_ADDRESSV), DWORD(D3DTADDRESS_CLAMP));

    // No texture: the default white one with its own (wrapping) sampler.
    ASSERT_NE(r->whiteTexture->sampler, nullptr);
    r->BindTextureWithOwnSampler(2, nullptr);
    EXPECT_EQ(device->BoundTexture(2), Z3D_GpuOf(r->whiteTexture));
    EXPECT_EQ(device->BoundSampler(2), r->whiteTexture->sampler);
    EXPECT_EQ(sampler(2, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_WRAP));

    // A texture without a sampler of its own leaves the stage's sampler.
    Z3D_Texture* bare = Wrap(Picture(1, 1, {0xFF000000u}), 0);
    r->BindTexture(3, r->whiteTexture, 7);
    r->BindTextureWithOwnSampler(3, bare);
    EXPECT_EQ(device->BoundTexture(3), Z3D_GpuOf(bare));
    EXPECT_EQ(device->BoundSampler(3), r->Presets()->Sampler(7));
    r->UnbindTextures(0, 15);
}

TEST_F(RendererDeviceTest, ATexturesSamplerTakesTheRenderersSettingsAndGivesBackTheOneItLeaves) {
    Z3D_Texture* t = Wrap(Picture(2, 2, {0, 0, 0, 0}), 0);
    // These settings are global and feed UpdateSampler, so they must be restored before the test
    // ends.
    const Z3D_TextureSamplerSettings saved = g_Z3D_TextureSamplerSettings;
    g_Z3D_TextureSamplerSettings = {4, -0.5f};
    t->addressU = t->addressV = 4;
    t->UpdateSampler();
    Z3D_SamplerState* first = t->sampler;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->desc.addressU, 4u);
    EXPECT_EQ(first->desc.addressV, 4u);
    EXPECT_EQ(first->desc.maxAnisotropy, 4u);
    float bias = 0;
    // The description keeps the bias as the bit pattern of a float. The bytes are copied because a
    // numeric conversion would give a different value.
    std::memcpy(&bias, &first->desc.mipLodBias, 4);
    EXPECT_EQ(bias, -0.5f);
    const uint16_t held = first->refCount;
    t->UpdateSampler();  // same description: the same object, no new reference
    EXPECT_EQ(t->sampler, first);
    EXPECT_EQ(first->refCount, held);
    // Changing addressU from 4 to 0 makes a different description, so the texture moves to another
    // sampler object and the first one loses exactly the reference this texture held.
    t->addressU = 0;
    t->UpdateSampler();
    EXPECT_NE(t->sampler, first);
    EXPECT_EQ(first->refCount, held - 1);
    t->ReleaseSampler();
    EXPECT_EQ(t->sampler, nullptr);
    g_Z3D_TextureSamplerSettings = saved;
}

TEST_F(RendererDeviceTest, ATextureLocksItsLevelAndUnlocksWithTheRecord) {
    Z3D_Texture* t = Wrap(Picture(2, 2, {1, 2, 3, 4}), 0);
    void* data = nullptr;
    uint32_t pitch = 0;
    // Without a place to put the data pointer the lock is refused, and no Unlock is owed.
    EXPECT_FALSE(t->Lock(nullptr, &pitch, 0, true, 0));
    ASSERT_TRUE(t->Lock(&data, &pitch, 0, false, 3));
    ASSERT_NE(data, nullptr);
    // Two pixels of four bytes make 8 bytes a row; the driver may pad rows, so a larger pitch is
    // accepted.
    EXPECT_GE(pitch, 8u);
    EXPECT_EQ(t->lockFace, 0u);  // no cube: no face
    EXPECT_EQ(t->lockData, data);
    static_cast<uint32_t*>(data)[0] = 0xFF123456u;
    // Unlock takes no level or face, as the texture remembers its own lock. The cleared lockData
    // marks that no lock is open.
    t->Unlock();
    EXPECT_EQ(t->lockData, nullptr);
    // The pitch is optional, unlike the data pointer. Reading the pixel through a second lock
    // shows that the first write reached the texture.
    ASSERT_TRUE(t->Lock(&data, nullptr, 0, true, 0));
    EXPECT_EQ(static_cast<uint32_t*>(data)[0], 0xFF123456u);
    EXPECT_EQ(t->lockReadOnly, 1u);
    t->Unlock();
    Z3D_Texture bare;
    EXPECT_FALSE(bare.Lock(&data, &pitch, 0, false, 0));
}

TEST_F(RendererDeviceTest, NoiseIsGeneratedIntoTheTexturesFirstLevel) {
    // The uniform starting colour makes pixels that Generate leaves untouched stand out in the
    // comparison.
    Z3D_Texture* t = Wrap(Picture(8, 4, std::vector<uint32_t>(32, 0x11111111u)), 0);
    Z3D_PerlinNoiseGenerator g;
    g.texture = t;
    g.seed = 5;
    g.Generate();
    std::vector<uint32_t> want(32);
    // The same generator fills plain memory with the same seed, which gives the expected picture
    // without fixed numbers in the test.
    g.Fill(want.data(), 8, 4, 8);
    void* data = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(t->Lock(&data, &pitch, 0, true, 0));
    // The locked level is stepped by its pitch, in bytes, divided by 4 to get pixels; the expected
    // picture is packed at 8 per row. With a pitch of 64, pixel (3, 2) is at 2 * 16 + 3 = 35 in
    // the texture and at 19 in want.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(static_cast<const uint32_t*>(data)[y * (pitch / 4) + x], want[y * 8 + x]) << x << "," << y;
    t->Unlock();
}

TEST_F(RendererDeviceTest, ShaderKeyPairBindsTheCachedPairOrTheDefaultOne) {
    const uint8_t effect = Z3D_FindEffect("core/utils.fx");
    ASSERT_NE(effect, kZ3D_EffectNotFound);
    const uint8_t copy = Z3D_FindTechnique(effect, "tech_Copy");
    ASSERT_NE(copy, kZ3D_TechniqueNotFound);
    Z3D_ShaderRef expected;
    // The reference resolves the same effect and technique on its own, giving the pair that the
    // device call must bind.
    expected.Set(effect, copy, 0, 0, 0, 0);
    ASSERT_NE(expected.pixel, nullptr);
    device->SetShaderKeyPair(effect, copy, 0, 0);
    EXPECT_EQ(device->BoundVertexShader(), expected.vertex->Shader());
    EXPECT_EQ(device->BoundPixelShader(), expected.pixel->Shader());
    // A technique the effect does not have falls back to the default pair.
    device->SetShaderKeyPair(effect, kZ3D_TechniqueNotFound, 0, 0);
    Z3D_GpuVertexShader* vs = nullptr;
    Z3D_GpuPixelShader* ps = nullptr;
    device->GetDefaultShaders(vs, ps, true, true);
    EXPECT_EQ(device->BoundPixelShader(), ps->Shader());
    EXPECT_EQ(device->BoundVertexShader(), vs->Shader());
}

TEST_F(RendererDeviceTest, EndingInstancingClearsTheFlagAndTheStreamFrequencies) {
    device->instancing.count = 5;
    device->instancing.stream = 1;
    device->BeginInstancing();
    // The flag is set by hand because instancing was begun on the device, not through the
    // renderer.
    r->instancingActive = true;
    r->EndInstancing();
    EXPECT_FALSE(r->instancingActive);
    EXPECT_EQ(device->instancing.count, 0u);
    for (UINT stream : {0u, 1u}) {
        // Direct3D 9 uses a frequency of 1 for ordinary, non-instanced streams; starting from 0
        // keeps a failed read from passing.
        UINT frequency = 0;
        device->D3D()->GetStreamSourceFreq(stream, &frequency);
        EXPECT_EQ(frequency, 1u) << stream;
    }
}

}  // namespace

namespace {

// A full-screen strip from user memory unsets stream 0 and the indices on
// the device; the next binding of the same buffers is sent again.
TEST_F(DisplayTest, BuffersBoundBeforeADrawFromUserMemoryAreBoundAgainAfterIt) {
    auto* vertices = new Z3D_VertexBuffer(64, 0);
    auto* indices = new Z3D_IndexBuffer(6, 0);
    device->SetStreamSource(0, vertices->Buffer(), 16, 0);
    device->SetIndices(indices->Buffer());
    device->DrawFullScreenTriangleStrip();
    // The arguments are the same as before the draw. A cache that still held the old bindings
    // would skip both calls, and the reads below would find null.
    device->SetStreamSource(0, vertices->Buffer(), 16, 0);
    device->SetIndices(indices->Buffer());
    IDirect3DIndexBuffer9* boundIndices = nullptr;
    ASSERT_EQ(device->D3D()->GetIndices(&boundIndices), D3D_OK);
    EXPECT_EQ(boundIndices, indices->Buffer());
    // The Get call adds a reference to the buffer it returns, which must be given back or the
    // buffer would outlive its owner.
    if (boundIndices) boundIndices->Release();
    IDirect3DVertexBuffer9* stream = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(device->D3D()->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
    EXPECT_EQ(stream, vertices->Buffer());
    if (stream) stream->Release();
    // The bindings are cleared before the references are dropped, so that the device is not left
    // with buffers about to go away.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vertices->DropReference();
    indices->DropReference();
}

// A buffer going away takes its bindings with it: the device no longer
// holds it, and a buffer bound later under the same address (freed memory
// comes back) is sent again instead of being taken for the one bound.
TEST_F(DisplayTest, ABufferGoingAwayLeavesNoBindingThatALaterBufferAtItsAddressMatches) {
    auto bound = [&] {
        IDirect3DVertexBuffer9* stream = nullptr;
        IDirect3DIndexBuffer9* index = nullptr;
        UINT offset = 0, stride = 0;
        EXPECT_EQ(device->D3D()->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
        EXPECT_EQ(device->D3D()->GetIndices(&index), D3D_OK);
        // The references are released at once, since the returned addresses are merely compared
        // and not dereferenced.
        if (stream) stream->Release();
        if (index) index->Release();
        return std::pair<void*, void*>{stream, index};
    };
    auto* vertices = new Z3D_VertexBuffer(64, 0);
    auto* indices = new Z3D_IndexBuffer(6, 0);
    // Told directly: the same live buffers stand for ones made at the address.
    device->SetStreamSource(0, vertices->Buffer(), 16, 0);
    device->SetIndices(indices->Buffer());
    device->ForgetBuffer(vertices->Buffer());
    device->ForgetBuffer(indices->Buffer());
    EXPECT_EQ(bound(), (std::pair<void*, void*>{nullptr, nullptr}));
    // Binding the same addresses again has an effect only if ForgetBuffer cleared the cached entry
    // along with the device's binding; the null pair above proves just the device's half.
    device->SetStreamSource(0, vertices->Buffer(), 16, 0);
    device->SetIndices(indices->Buffer());
    EXPECT_EQ(bound(), (std::pair<void*, void*>{vertices->Buffer(), indices->Buffer()}));
    // Through the buffers' own release and remaking.
    vertices->Restore();
    indices->Restore();
    EXPECT_EQ(bound(), (std::pair<void*, void*>{nullptr, nullptr}));
    // Buffer() is asked again here, because remaking may have produced a different Direct3D
    // object.
    device->SetStreamSource(0, vertices->Buffer(), 16, 0);
    device->SetIndices(indices->Buffer());
    EXPECT_EQ(bound(), (std::pair<void*, void*>{vertices->Buffer(), indices->Buffer()}));
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vertices->DropReference();
    indices->DropReference();
}

}  // namespace
