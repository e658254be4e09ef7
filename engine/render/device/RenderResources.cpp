// The renderer's draw helpers over the predefined states, the resources
// every pass may use, and the small utility passes built on them.

#include <algorithm>
#include <cstring>

#include "render/device/Device.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/RenderPresets.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/TextureResidency.h"

namespace {

constexpr uint32_t kDefaultTextureFlag = 0x20000;

// Makes a four-byte geometry buffer for one packed colour. Null comes back when the buffer cannot
// be created, which makes CreateGlobalGeometries answer false and try again on its next call.
Z3D_GeometryBuffer* ColourGeometry(uint32_t colour, const char* name) {
    Z3D_GeometryBuffer* g = Z3D_CreateGeometryBuffer(4, name, false);
    void* data = nullptr;
    if (g && g->Lock(&data, false)) {
        std::memcpy(data, &colour, 4);
        g->UnlockIfLocked();
    }
    if (g) g->flags |= 1;
    return g;
}

}  // namespace

// An 8 by 8 texture with its full chain of four levels (8, 4, 2 and 1 texels a side), filled with
// one colour so that the level chosen in sampling makes no difference. Null when the GPU texture
// cannot be made; otherwise Z3D_DestroySolidTexture frees it.
Z3D_Texture* Z3D_CreateSolidTexture(uint32_t argb) {
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::Sampled;
    d.width = d.height = 8;
    d.format = Z3D_TextureDesc::Pack(4, 1, 1, 0);
    Z3D_GpuTexture* gpu = Z3D_CreateGpuTexture(d);
    if (!gpu) return nullptr;
    for (uint8_t level = 0; level < 4; ++level) {
        Z3D_LockRecord r;
        r.level = level;
        if (!gpu->Lock(r)) continue;
        const uint32_t side = 8u >> level;
        for (uint32_t y = 0; y < side; ++y) {
            // Rows are stepped in bytes by rowPitch, which may be larger than side * 4; stepping
            // by the texel width alone would then write into the wrong rows.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.data) + y * r.rowPitch);
            for (uint32_t x = 0; x < side; ++x) row[x] = argb;
        }
        gpu->Unlock(r);
    }
    auto* t = new Z3D_Texture;
    t->AttachGpuTexture(gpu);
    t->flags = kDefaultTextureFlag;
    t->mipLevels = t->mipLevelsWanted = 4;
    t->UpdateSampler();
    return t;
}

void Z3D_DestroySolidTexture(Z3D_Texture* t) {
    if (!t) return;
    if (Z3D_GpuTexture* gpu = Z3D_GpuOf(t)) gpu->DropReference();
    delete t;
}

// ---- predefined states and draw helpers ----

void Z3D_Renderer::BuildStatePresets() {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    // The preset object is made once and stays when ReleaseStatePresets empties it, so states can
    // be built again into the same slots.
    if (!m_presets) m_presets = new Z3D_RenderPresets;
    // Variant 8 writes the stencil only with the device's capability bit 2.
    m_presets->BuildStates(&d->States(), (d->CapsFlags() & Z3D_Device::VendorOther) != 0);
}

// Does nothing until BuildStatePresets has made the preset object, so that call comes first.
void Z3D_Renderer::CreateSamplerPresets() {
    if (g_Z3DDevice && m_presets) m_presets->BuildSamplers(&g_Z3DDevice->States());
}

void Z3D_Renderer::ReleaseStatePresets() {
    if (m_presets) m_presets->ReleaseStates();
}

// A mode or variant out of range, or a slot not built, gives null here, and the device keeps the
// state it has.
void Z3D_Renderer::SetDepthStencilState(uint32_t mode, uint32_t variant) {
    if (g_Z3DDevice && m_presets)
        if (Z3D_DepthStencilState* s = m_presets->DepthStencil(mode, variant)) g_Z3DDevice->SetDepthStencilState(s);
}

void Z3D_Renderer::SetBlendState(uint32_t index) {
    if (g_Z3DDevice && m_presets)
        if (Z3D_BlendState* s = m_presets->Blend(index)) g_Z3DDevice->SetBlendState(s);
}

// Brings the device to a known start for a draw: culling, wireframe and alpha test off, then the
// chosen presets. The cull mode goes straight to the device, so mirroredView plays no part.
void Z3D_Renderer::ResetDrawState(uint32_t blend, uint32_t depthMode, uint32_t stencilVariant) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    if (d->CullMode() != 0) d->SetCullMode(0);
    d->SetWireframe(false);
    d->SetAlphaTest(false);
    SetDepthStencilState(depthMode, stencilVariant);
    SetBlendState(blend);
}

void Z3D_Renderer::SetBlendStateWithFactor(uint32_t index, float factor) {
    Z3D_BlendState* s = GetBlendState(index);
    if (!g_Z3DDevice || !s) return;
    // Clamped, not masked: a full factor rounds to 256, which would wrap to 0.
    const uint32_t byte = uint32_t(std::clamp(MTH_RoundToInt(factor * 255.5f), 0, 255));
    g_Z3DDevice->SetBlendStateWithFactor(s, byte * 0x01010101u);
}

Z3D_BlendState* Z3D_Renderer::GetBlendState(uint32_t index) const { return m_presets ? m_presets->Blend(index) : nullptr; }

// A mirrored view reverses the winding of triangles, so it cancels invert: with culling on,
// neither or both give 2 and just one of them gives 1.
void Z3D_Renderer::SetCullMode(bool enable, bool invert) {
    if (!g_Z3DDevice) return;
    // The device sends only a changed engine code (0 none, 1 CCW, 2 CW).
    g_Z3DDevice->SetCullMode(!enable ? 0 : invert != (mirroredView != 0) ? 1 : 2);
}

void Z3D_Renderer::EndInstancing() {
    instancingActive = false;
    if (g_Z3DDevice) g_Z3DDevice->EndInstancing();
}

// A texture without a GPU texture is replaced by the white one, and the answer is the texture
// really used, so the caller can take its sampler. The device is used here without a test; callers
// check it first.
Z3D_Texture* Z3D_Renderer::BindStageTexture(uint32_t stage, Z3D_Texture* texture) {
    if (!Z3D_GpuOf(texture)) texture = whiteTexture;
    g_Z3DDevice->SetTexture(stage, Z3D_GpuOf(texture));
    return texture;
}

// Null leaves the stage's sampler alone, and a sampler already bound is not sent again.
void Z3D_Renderer::BindSampler(uint32_t stage, Z3D_SamplerState* sampler) {
    if (sampler && g_Z3DDevice->BoundSampler(stage) != sampler) g_Z3DDevice->SetSamplerState(stage, sampler);
}

void Z3D_Renderer::BindTexture(uint32_t stage, Z3D_Texture* texture, uint32_t samplerPreset) {
    if (!g_Z3DDevice) return;
    BindStageTexture(stage, texture);
    BindSampler(stage, m_presets ? m_presets->Sampler(samplerPreset) : nullptr);
}

void Z3D_Renderer::BindTextureWithOwnSampler(uint32_t stage, Z3D_Texture* texture) {
    if (!g_Z3DDevice) return;
    // The sampler comes from the texture actually bound, so when the white one replaces the
    // caller's, its own sampler is used too.
    Z3D_Texture* bound = BindStageTexture(stage, texture);
    BindSampler(stage, bound ? bound->sampler : nullptr);
}

// Unlike BindTexture, this has no white fallback, and the sampler is sent without comparing it
// with the bound one.
void Z3D_Renderer::BindVertexTexture(uint32_t stage, Z3D_Texture* texture, uint32_t samplerPreset) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    d->SetVertexTexture(stage, Z3D_GpuOf(texture));
    if (Z3D_SamplerState* s = m_presets ? m_presets->Sampler(samplerPreset) : nullptr) d->SetVertexSamplerState(stage, s);
}

void Z3D_Renderer::SetStageTexture(uint32_t stage, Z3D_Texture* texture) {
    if (g_Z3DDevice) g_Z3DDevice->SetTexture(stage, Z3D_GpuOf(texture));
}

void Z3D_Renderer::SetAlphaTest(bool on) {
    if (g_Z3DDevice) g_Z3DDevice->SetAlphaTest(on);
}

void Z3D_Renderer::SetWireframe(bool on) {
    if (g_Z3DDevice) g_Z3DDevice->SetWireframe(on);
}

void Z3D_DrawScreenQuad() {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    d->BindScreenQuad();
    d->DrawScreenQuad();
}

void Z3D_Renderer::DrawScreenRect(float x0, float y0, float x1, float y1) {
    DrawScreenRectEx(x0, y0, x1, y1, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
}

void Z3D_Renderer::DrawScreenRectUV(const float r[4]) { DrawScreenRectEx(r[0], r[1], r[2], r[3], r[0], r[1], r[2], r[3], 0.5f); }

void Z3D_Renderer::DrawScreenRectEx(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                                    float depth) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    d->BindScreenQuad();
    d->DrawQuadRect(x0, y0, x1, y1, u0, v0, u1, v1, depth);
}

// ---- global resources ----

bool Z3D_Renderer::CreateDefaultTextures() {
    if (!whiteTexture) whiteTexture = Z3D_CreateSolidTexture(0xFFFFFFFFu);
    if (!blackTexture) blackTexture = Z3D_CreateSolidTexture(0xFF000000u);
    return whiteTexture && blackTexture;
}

void Z3D_Renderer::ReleaseDefaultTextures() {
    Z3D_DestroySolidTexture(whiteTexture);
    Z3D_DestroySolidTexture(blackTexture);
    whiteTexture = blackTexture = nullptr;
}

bool Z3D_Renderer::CreateGlobalGeometries() {
    if (!whiteColorGeometry) whiteColorGeometry = ColourGeometry(0xFFFFFFFFu, "engine/globalGeomWhiteVtxColor");
    if (!greyColorGeometry) greyColorGeometry = ColourGeometry(0x80808080u, "engine/globalGeomGreyVtxColor");
    if (!blackColorGeometry) blackColorGeometry = ColourGeometry(0xFF000000u, "engine/globalGeomBlackVtxColor");
    if (!spriteExtrusion) {
        // Sixteen bytes a quad: four corners of two 16-bit values.
        spriteExtrusion = Z3D_CreateGeometryBuffer(SpriteExtrusionQuads * 16, "engine/globalGeomSpriteExtrusion", false);
        void* data = nullptr;
        if (spriteExtrusion && spriteExtrusion->Lock(&data, false)) {
            static const int16_t corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            auto* out = static_cast<int16_t*>(data);
            for (uint32_t q = 0; q < SpriteExtrusionQuads; ++q)
                for (const auto& c : corner) {
                    *out++ = c[0];
                    *out++ = c[1];
                }
            spriteExtrusion->UnlockIfLocked();
        }
    }
    if (!spriteExtrusionIndices) {
        spriteExtrusionIndices = new Z3D_IndexStreamSet(20, 1, 0);
        spriteExtrusionIndices->SetStream(0, SpriteExtrusionQuads * 6, 2, nullptr, 0, false);
        void* data = nullptr;
        Z3D_IndexStream* stream = spriteExtrusionIndices->streams[0];
        if (stream && stream->Lock(&data) && data) {
            auto* out = static_cast<uint16_t*>(data);
            for (uint32_t q = 0; q < SpriteExtrusionQuads; ++q) {
                // Indices are 16 bits wide, so SpriteExtrusionQuads may not exceed 16384; beyond
                // that 4 * q + 3 would wrap. Quad 1 starts at vertex 4 and gets the triangles 4,
                // 5, 6 and 4, 6, 7.
                const uint16_t v = uint16_t(4 * q);
                const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3)};
                std::memcpy(out + 6 * q, quad, sizeof(quad));
            }
            stream->Unlock();
        }
        if (Z3D_IndexStream* s = spriteExtrusionIndices->streams[0]) s->vertexCount = SpriteExtrusionQuads * 4;
    }
    return whiteColorGeometry && greyColorGeometry && blackColorGeometry && spriteExtrusion &&
           spriteExtrusionIndices->streams[0];
}

void Z3D_Renderer::ReleaseGlobalGeometries() {
    for (Z3D_GeometryBuffer** g : {&whiteColorGeometry, &greyColorGeometry, &blackColorGeometry, &spriteExtrusion}) {
        Z3D_GeometryBuffer::Destroy(*g);
        *g = nullptr;
    }
    delete spriteExtrusionIndices;
    spriteExtrusionIndices = nullptr;
}

// Targets already held are kept whatever their size, so a change of output size needs
// ReleaseBackBufferTargets first.
void Z3D_Renderer::CreateBackBufferTargets() {
    if (!targetPool || (viewMode & 0x80)) return;
    const int32_t* out = screenFit.OutputRect();
    // An empty output rectangle still gives a target of 1 by 1.
    const uint32_t w = uint32_t(out[2] > 0 ? out[2] : 1), h = uint32_t(out[3] > 0 ? out[3] : 1);
    if (!backBufferColor)
        backBufferColor = targetPool->Acquire("engine/backbufferColorBuffer", 0, w, h, 0, 1, 0x10000, nullptr);
    if (!backBufferDepth)
        backBufferDepth = targetPool->Acquire("engine/backbufferDepthBuffer", 0, w, h, 8, 1, 0x12000, nullptr);
    const uint32_t samples = msaaMode == 2 ? 0x100u : msaaMode == 4 ? 0x200u : 0u;
    msaaOn = samples != 0;
    if (!msaaOn) {
        // Without multisampling the twins are the targets themselves.
        msaaColor = backBufferColor;
        msaaDepth = backBufferDepth;
        return;
    }
    // A twin equal to the plain target is only an alias from a call without multisampling, and is
    // replaced by a target of its own.
    if (!msaaColor || msaaColor == backBufferColor)
        msaaColor = targetPool->Acquire("engine/MSAAColorBuffer", 0, w, h, 0, 1, 0x10000 | samples, nullptr);
    if (!msaaDepth || msaaDepth == backBufferDepth)
        msaaDepth = targetPool->Acquire("engine/MSAADepthBuffer", 0, w, h, 8, 1, 0x12000 | samples, nullptr);
}

void Z3D_Renderer::ReleaseBackBufferTargets(bool release) {
    // Unbound first, so the device does not keep drawing to targets that the pool may hand to
    // another user.
    if (release && g_Z3DDevice) g_Z3DDevice->SetRenderTargetSet(nullptr);
    if (!targetPool) return;
    // Aliases are recognised by comparing with the plain targets, so this runs before those are
    // given back and nulled; a target held under two names then goes back once.
    if (msaaColor && msaaColor != backBufferColor) targetPool->GiveBack(&msaaColor);
    if (msaaDepth && msaaDepth != backBufferDepth) targetPool->GiveBack(&msaaDepth);
    msaaColor = msaaDepth = nullptr;
    if (backBufferColor) targetPool->GiveBack(&backBufferColor);
    if (backBufferDepth) targetPool->GiveBack(&backBufferDepth);
}

// The order matters: targets are unbound and given back before the pool destroys them, since Clear
// cannot null these members, which were acquired without an owner slot. The callback comes last,
// when the pool is empty.
void Z3D_Renderer::ReleaseDeviceResources() {
    ReleaseBackBufferTargets(true);
    if (targetPool) targetPool->Clear();
    ReleaseDefaultTextures();
    if (g_Z3D_DeviceEventCallback) g_Z3D_DeviceEventCallback(2, 0, nullptr);
}

void Z3D_Renderer::CreateBackBufferCopy() {
    if (!targetPool || !m_context) return;
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    if (!backBufferCopy)
        backBufferCopy = targetPool->Acquire("engine/RenderTargetID_CopyBackBuffer", 0, w, h, 0, 1, 0x10000, nullptr);
    Z3D_Texture* source = m_context->colors[0];
    // The copy target is acquired once and refilled on each call from colour target 0 of the
    // current context; the context flags are applied again afterwards.
    CopyTexture(source, backBufferCopy, w, 0, h, 0);
    ApplyRenderContextFlags(true, true);
}

void Z3D_Renderer::ReleaseBackBufferCopy() {
    if (backBufferCopy && targetPool) targetPool->GiveBack(&backBufferCopy);
    backBufferCopy = nullptr;
}

// ---- utility shaders and passes ----

void Z3D_Renderer::LookUpUtilityShaders() {
    utilsEffect = Z3D_FindEffect("core/utils.fx");
    // While the effect is not found utilsLookedUp stays false, so the next SelectUtilityTechnique
    // searches again.
    if (utilsLookedUp || utilsEffect == kZ3D_EffectNotFound) return;
    // The order must follow UtilityTechnique, whose value picks the entry in
    // SelectUtilityTechnique.
    static const char* const names[UtilityTechniqueCount] = {
        "tech_Copy", "tech_MulConst", "tech_FillConst", "tech_QuadStencil", "tech_GeomStencil",
        "tech_LinearizeZBuffer", "tech_CopyW", "tech_MulAdd", "tech_ComputeNormal"};
    for (uint32_t i = 0; i < UtilityTechniqueCount; ++i) utilsTechniques[i] = Z3D_FindTechnique(utilsEffect, names[i]);
    utilsMrt1 = Z3D_ShaderDefine::Find(utilsEffect, "USE_MRT1");
    utilsLookedUp = true;
}

void Z3D_Renderer::SelectUtilityTechnique(UtilityTechnique technique, uint64_t pixelMask) {
    if (!utilsLookedUp) LookUpUtilityShaders();
    if (g_Z3DDevice) g_Z3DDevice->SetShaderKey(utilsEffect, utilsTechniques[technique], 0, pixelMask);
}

void Z3D_Renderer::ClearBackBuffer(uint32_t color) {
    Z3D_RenderContext* c = PushRenderContext();
    // The targets go into a pushed context and are applied before the clear, so it hits the
    // renderer's back buffer and not the caller's targets; the pop then takes that context off
    // again.
    c->SetColorTarget(0, backBufferColor, 0, 0);
    c->SetDepthTarget(backBufferDepth);
    ApplyRenderContext();
    const uint32_t colors[4] = {color, color, color, color};
    if (g_Z3DDevice) g_Z3DDevice->Clear(0x3F, colors, 1.0f, 0);
    EditRenderContext();
    PopRenderContext();
}

void Z3D_Renderer::CopyToDeviceBackBuffer() {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    d->BindBackBufferWithoutDepth();
    SelectUtilityTechnique(TechCopy);
    BindTexture(0, backBufferColor, 0);
    // The zero presets mean no blending with all channels written, depth that passes everywhere
    // and is not written, and stencil off.
    ResetDrawState(0, 0, 0);
    const int32_t* out = screenFit.OutputRect();
    if (!(out[0] == 0 && out[3] == 0)) {
        Z3D_GpuTexture* back = d->MainTargets().colors[0].texture;
        const uint16_t w = back ? back->desc.width : 0, h = back ? back->desc.height : 0;
        d->SetViewport(Z3D_Viewport16{0, 0, w, h, 0.0f, 1.0f});
        const uint32_t black[4] = {0, 0, 0, 0};
        d->Clear(1, black, 1.0f, 0);
    }
    // This viewport places the picture: the unit rectangle drawn below fills it, so the image
    // lands within OutputRect.
    d->SetViewport(Z3D_Viewport16{uint16_t(out[0]), uint16_t(out[1]), uint16_t(out[2]), uint16_t(out[3]), 0.0f, 1.0f});
    DrawScreenRectEx(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
}

void Z3D_Renderer::DrawStencilRect(const float rect[4], bool restore) { DrawStencilRectWith(4, rect, restore); }

// Variant 6 sets stencil bit 1, where DrawStencilRect's variant 4 clears it. Restoring here also
// turns the stencil off, which DrawStencilRect does not do.
void Z3D_Renderer::DrawStencilRectSecond(const float rect[4], bool restore) {
    DrawStencilRectWith(6, rect, restore);
    if (restore) SetDepthStencilState(0, 0);
}

void Z3D_Renderer::DrawStencilRectWith(uint32_t stencilVariant, const float rect[4], bool restore) {
    SetDepthStencilState(0, stencilVariant);
    const bool mrt = g_Z3DDevice && g_Z3DDevice->CurrentTargets().colorCount >= 2;
    SelectUtilityTechnique(TechQuadStencil, mrt ? utilsMrt1 : 0);
    // Preset 20 has an empty write mask, so the rectangle changes the stencil and no colour.
    SetBlendState(20);
    DrawScreenRectUV(rect);
    if (restore) SetBlendState(0);
}
