/*
 * Builds, runs and frees the scene passes for slots 6 to 23, 26 and 27 of the renderer's pass
 * table. A pass is constructed with the masks that pick its objects, looks up its effect and
 * shaders in PerFrame, and then sets render state in Begin, draws in Render and resets state in
 * End. State goes two ways: straight to the renderer or device, and into the pass's own packet,
 * which outlives the frame. The passes also share the renderer's view mode bits and context stack
 * and the deferred renderer's targets, so a pass that changes these for its own draws puts them
 * back. The renderer must exist before the table is created.
 */
#include "render/scene/RenderPasses.h"

#include <cstring>
#include <new>

#include "core/Allocator.h"
#include "core/math/Vector3.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/ForwardLighting.h"
#include "render/scene/LightingPreset.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderPresets.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/materials/ViewConstants.h"
#include "render/materials/Visual.h"
#include "render/visuals/TextureProjectorVisual.h"
#include "render/visuals/RenderList.h"
#include "render/device/WorldViewerInterface.h"

namespace {

constexpr uint32_t kTargetFlags = 0x10000;
constexpr uint32_t kFormatArgb = 0, kFormatHalf4 = 3;

Z3D_Renderer* R() { return Z3D_GetRenderer(); }

// Without a global forward lighting object this does nothing, so passes call it in either lighting
// mode.
void Sun(bool onlyFlagged) {
    if (const Z3D_ForwardLighting* f = Z3D_ForwardLighting::Global()) f->SetSunAndAmbient(onlyFlagged, R()->ambientColor);
}

// count is in registers of four floats, so v must hold 4 * count values. Without a device the call
// is dropped.
void VS(uint32_t reg, const float* v, uint32_t count = 1) {
    if (g_Z3DDevice) g_Z3DDevice->SetVertexShaderConstants(reg, v, count);
}
void PS(uint32_t reg, const float* v, uint32_t count = 1) {
    if (g_Z3DDevice) g_Z3DDevice->SetPixelShaderConstants(reg, v, count);
}

void Clear(uint32_t flags, uint32_t colour) {
    const uint32_t colours[4] = {colour, colour, colour, colour};
    if (g_Z3DDevice) g_Z3DDevice->Clear(flags, colours, 1.0f, 0);
}

void DepthBiasOff() {
    if (g_Z3DDevice) g_Z3DDevice->SetDepthBias(0.0f, 0.0f);
}

// Rows become columns for the shader registers: m.m[3][0] lands in out[3]. out must have room for
// 16 floats in a row.
void Transposed(const mth::Matrix4& m, float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = m.m[c][r];
}

void ScreenUv(uint32_t reg) {
    float uv[4];
    Z3D_GetScreenUvScaleOffset(uv, false);
    VS(reg, uv);
}

// The define pair removed from the block's own defines.
void RemoveDefines(Z3D_PassView* block, uint64_t mask) {
    if (!block) return;
    // The low half of the mask belongs to defines[0] and the high half to defines[1]: 0x100000002
    // clears bit 1 of the first and bit 0 of the second. The second pair, defines[2] and
    // defines[3], is left alone.
    block->defines[0] &= ~uint32_t(mask);
    block->defines[1] &= ~uint32_t(mask >> 32);
}
// Pair 0 is defines[0] and [1], pair 1 is defines[2] and [3]. Unlike RemoveDefines this does not
// test the block, so the caller must have one.
void AddDefines(Z3D_PassView* block, uint32_t pair, uint64_t mask) {
    block->defines[pair * 2] |= uint32_t(mask);
    block->defines[pair * 2 + 1] |= uint32_t(mask >> 32);
}

void ViewConstants(Z3D_PassView* block) {
    if (block) Z3D_FillViewConstants(*block, *R());
}

// The normal/position target at the size of the view being drawn, kept by the
// deferred renderer once made.
Z3D_Texture* ForwardNormalPosition() {
    Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
    if (!d) return nullptr;
    // The view's size counts only when the target is first made; later calls return the kept one
    // whatever the size is by then. Without a pool the result stays null and the next call tries
    // again. A zero width or height is raised to 1.
    if (!d->normalPosition && R()->targetPool) {
        uint32_t w = 0, h = 0;
        Z3D_GetViewTargetSize(&w, &h);
        d->normalPosition = R()->targetPool->Acquire("engine/RenderTargetID_GBufferNormalPosition", 0, w ? w : 1,
                                                     h ? h : 1, kFormatHalf4, 1, kTargetFlags, nullptr);
    }
    return d->normalPosition;
}

// The target cleared to (0, 0, 0, far) by a quad: no depth the view draws
// is beyond it.
void ClearToFar() {
    if (g_Z3DDevice) g_Z3DDevice->ClearWithQuad(0.0f, 0.0f, 0.0f, R()->CurrentLightingPreset().farClip);
}

// ---- slot 6
class GBufferPass final : public Z3D_ScenePass {
public:
    // The base takes the id, the mask that selects objects, and the packet's transform kind. The
    // names below are only stored; PerFrame turns them into technique indices later.
    GBufferPass() : Z3D_ScenePass(-1, 0x40, 4) {
        effectName = "core/utils.fx";
        techniqueNames[0] = "tech_FillZPos";
        techniqueNames[1] = "tech_UnpackNormalAndDepth";
        techniqueNames[2] = "tech_UnpackNormalAndDepthIn2Tex";
    }
    void Begin() override {
        PrepareWithView();
        Z3D_Renderer* r = R();
        r->SetBlendState(0);
        r->SetAlphaTest(false);
        // The first pair picks the packet's main depth-stencil state, the second its alternate.
        SetBlockDepthStencil(1, 2, 0, 2);
        if (packet) packet->flags |= ModeOcclusion;
        RemoveDefines(packet, g_Z3D_GlobalDefines[Z3D_DeferredNolp]);
    }
    void Render(Z3D_Visual* const* v, uint32_t n) override {
        extra = 0;
        Z3D_RenderPass::Render(v, n);
    }
    void End() override {
        R()->SetDepthStencilState(0, 0);
        Z3D_RenderPass::End();
    }
};

// ---- slot 7
class OpaqueAfterLightingPass final : public Z3D_ScenePass {
public:
    OpaqueAfterLightingPass() : Z3D_ScenePass(-1, 0x100, 4) { SetBlockDepthStencil(1, 0, 0, 0); }
    void Render(Z3D_Visual* const* v, uint32_t n) override {
        Z3D_Renderer* r = R();
        // The mode is read again on each call, and Begin reads it too: the selection mask here and
        // the packet's layer mask there must agree on bit 0x40.
        const bool forward = Z3D_ForwardLightingMode();
        extra = forward ? 0 : 3;
        selectionMask = 0x100;
        r->ApplyRenderContext();
        const Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
        if (forward) {
            // 0x40 is the bit GBufferPass selects by. In forward mode this pass takes those
            // objects as well, giving 0x140; otherwise the mask stays 0x100.
            selectionMask |= 0x40;
            const Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer();
            const bool viewerFlag = viewer && (viewer->SimulatorFlags() & Z3D_WorldViewerInterface::FlagSceneStepZero);
            // The context is applied above so that the clear reaches the right targets. For
            // project 1 with msaaOn set, the clear waits for the viewer's step-zero flag; with
            // another project or without msaaOn, a non-zero lightBlockValue is enough.
            if (d && d->lightBlockValue && (r->projectId != 1 || !r->msaaOn || viewerFlag))
                Clear(15, r->sceneClearColor);
        } else {
            selectionMask &= ~0x40u;
        }
        Z3D_RenderPass::Render(v, n);
        // Runs after the draws and does not depend on the list having entries.
        if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->FinishShafts();
    }
    void Begin() override {
        PrepareWithView();
        Z3D_Renderer* r = R();
        r->SetAlphaTest(false);
        r->SetBlendState(0);
        Sun(false);
        ScreenUv(13);
        // Pixel register 16 becomes (1, 1, 1, 1) and register 17 becomes (1, 0, 0, 0).
        static constexpr float k16[8] = {1, 1, 1, 1, 1, 0, 0, 0};
        PS(16, k16, 2);
        if (Z3D_ForwardLightingMode() && g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->BindForwardSunShadow();
        if (packet && g_Z3D_DeferredRenderer) {
            const uint64_t sun = g_Z3D_DeferredRenderer->GetForwardSunShadowDefines();
            // Assigned, not merged: whatever the first define pair held before is replaced by the
            // sun shadow's defines. Defines meant to last must be added after this.
            packet->defines[0] = uint32_t(sun);
            packet->defines[1] = uint32_t(sun >> 32);
        }
        Sun(false);
        SetBlockDepthStencil(1, 0, 0, 0);
        if (!packet) return;
        // The packet keeps its values between frames, so both branches write bit 0x40 and the
        // transform kind; setting them in one branch alone would leave the other mode's values
        // behind.
        if (Z3D_ForwardLightingMode()) {
            packet->layerMask |= 0x40;
            packet->flags |= ModeForward;
            packet->transformKind = 5;
        } else {
            packet->layerMask &= ~0x40u;
            packet->transformKind = 4;
        }
        packet->flags |= ModeOcclusion;
    }
};

// ---- slot 8
Z3D_ShaderRef g_zPrepass[48];

// Its shaders lie in one table of six draw variants by eight geometry variants, entry 8 * i + j,
// which Z3D_ZPrepassShaders hands out.
class ZPrepass final : public Z3D_ScenePass {
public:
    ZPrepass() : Z3D_ScenePass(1, 0x20, 0) {
        effectName = "core/zPrepass.fx";
        techniqueNames[0] = "tech_Fast";
        techniqueNames[1] = "tech_Mask";
        defineName = "USE_ATLAS";
    }
    void LoadShaders() override {
        // PerFrame calls this after it has resolved techniques and define, both of which are read
        // here.
        const uint64_t inst = g_Z3D_GlobalDefines[Z3D_UseInstancing];
        const uint64_t g0 = g_Z3D_GlobalDefines[Z3D_UseGeom0], g1 = g_Z3D_GlobalDefines[Z3D_UseGeom1],
                       g2 = g_Z3D_GlobalDefines[Z3D_UseGeom2];
        // Variants 0 and 1 use tech_Fast, 2 to 5 tech_Mask. Odd variants are instanced, and 4 and
        // 5 add the atlas define.
        const uint8_t t[6] = {techniques[0], techniques[0], techniques[1], techniques[1], techniques[1], techniques[1]};
        const uint64_t dm[6] = {0, inst, 0, inst, define, define | inst};
        // Columns 5 to 7 carry no geometry bits and so repeat column 0; the table stays eight wide
        // and an index there still finds a usable key.
        const uint64_t gm[8] = {0, g0, g1, g1 | g0, g2, 0, 0, 0};
        for (uint32_t i = 0; i < 6; ++i)
            for (uint32_t j = 0; j < 8; ++j) {
                const uint64_t vertex = dm[i] | gm[j];
                // The atlas decides what the pixel shader discards.
                const uint64_t pixel = dm[i] & define;
                // With i = 5 and j = 4 the entry is 44: the vertex key holds the atlas, instancing
                // and third geometry defines, the pixel key the atlas define alone.
                g_zPrepass[8 * i + j].Set(Effect(), t[i], uint32_t(vertex), uint32_t(vertex >> 32), uint32_t(pixel),
                                          uint32_t(pixel >> 32));
            }
    }
    void Begin() override {
        PrepareWithView();
        Z3D_Renderer* r = R();
        r->SetDepthStencilState(4, 0);
        r->SetWireframe(false);
        r->SetBlendState(20);
        if (packet) packet->flags |= ModeDepthOnly | QueryDrawing;
        SetBlockDepthStencil(4, 0, 5, 0);
    }
    void Render(Z3D_Visual* const* v, uint32_t n) override {
        // An empty list leaves before the clear below, so the targets keep what they hold.
        if (n == 0 || !v) return;
        Z3D_Renderer* r = R();
        // The view mode belongs to the renderer, not to this pass. The bit is up only during these
        // draws and must come down again, or later passes would still count as a prepass.
        r->viewMode |= Z3D_ModeZPrepass;
        r->ApplyRenderContext();
        Clear(0x70, 0);
        Z3D_RenderPass::Render(v, n);
        r->viewMode &= ~Z3D_ModeZPrepass;
    }
    void End() override {
        R()->SetBlendState(0);
        Z3D_RenderPass::End();
    }
};

// ---- slot 10
class TransparencyPass final : public Z3D_ScenePass {
public:
    TransparencyPass() : Z3D_ScenePass(-1, 0x808, 6) {
        effectName = "material/transparency.fx";
        // The base constructor has just cleared ModeForward, so it has to be set here, after it.
        // The packet is null if it could not be created; Z3D_CreateScenePasses then reports
        // failure.
        if (packet) {
            packet->flags &= ~ModeOrthoShadow;
            packet->flags |= ModeForward;
        }
    }
    void Begin() override {
        Z3D_RenderPass::Begin();
        Z3D_Renderer* r = R();
        r->SetDepthStencilState(1, 0);
        r->SetBlendState(0);
        r->SetAlphaTest(false);
        // Seven vertex registers from 10: the eye position in 10, the ambient colour in 11, the
        // screen scale and offset in 12, the transposed view-projection in 13 to 16.
        float c[7][4] = {};
        const mth::Vector3 eye = r->inverseView.Translation();
        c[0][0] = eye.x, c[0][1] = eye.y, c[0][2] = eye.z, c[0][3] = 1.0f;
        MTH_UnpackColor(r->ambientColor, c[1]);
        c[1][3] = 0.0f;
        Z3D_GetScreenUvScaleOffset(c[2], false);
        // Writes 16 floats starting at c[3], which fills c[3] to c[6], the end of the array. The
        // array cannot shrink without moving this.
        Transposed(r->viewProjection, c[3]);
        VS(10, c[0], 7);
        PS(0, c[0]);
        if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->BindGBufferNormalPosition(0);
        Sun(true);
        if (r->fogEnabled) {
            // The same fog bits go into both entries of the renderer's pass defines.
            const uint64_t fog = g_Z3D_GlobalDefines[Z3D_UseFog];
            r->passDefines[0] |= fog;
            r->passDefines[1] |= fog;
        }
        if (packet) {
            // The black texture stands in when there is no copy of the back buffer; with neither,
            // the slot is null.
            Z3D_Texture* t = r->backBufferCopy ? r->backBufferCopy : r->blackTexture;
            packet->textures[0] = t ? static_cast<Z3D_GpuTexture*>(t->gpuTexture) : nullptr;
        }
        ViewConstants(packet);
        SetBlockDepthStencil(1, 0, 0, 0);
    }
    void Render(Z3D_Visual* const* v, uint32_t n) override {
        if (n == 0 || !v) return;
        Z3D_Renderer* r = R();
        r->viewMode |= Z3D_ModeTransparency;
        Z3D_RenderPass::Render(v, n);
        // The default pass becomes current again once the transparent objects are drawn. An empty
        // list returns above and leaves the current pass as it was.
        r->currentPass = r->defaultPass;
        r->viewMode &= ~Z3D_ModeTransparency;
    }
};

// ---- slot 11
class RefractionGBufferPass final : public Z3D_ScenePass {
public:
    RefractionGBufferPass() : Z3D_ScenePass(-1, 0x4000010, 4) {}
    void Begin() override {
        PrepareWithView();
        SetBlockDepthStencil(1, 0, 0, 0);
        Z3D_Renderer* r = R();
        r->SetBlendState(0);
        r->SetAlphaTest(false);
        r->SetCullMode(false, false);
    }
    void Render(Z3D_Visual* const* v, uint32_t n) override {
        // Outside a capture an empty list still switches to this pass.
        if (n == 0 && (R()->viewMode & Z3D_ModeCapture)) return;
        if (n == 0) {
            // Nothing is drawn on this path, so Begin and End are called directly, just for their
            // state changes.
            R()->currentPass = this;
            Begin();
            End();
            return;
        }
        Z3D_RenderPass::Render(v, n);
    }
};

// ---- slot 12: constructed and given its shaders, never run.
class ReflectionPass final : public Z3D_ScenePass {
public:
    // The last argument asks for no packet, which is why Z3D_CreateScenePasses does not demand one
    // for this slot.
    ReflectionPass() : Z3D_ScenePass(-1, 0x10000, 2, false) {
        effectName = "material/reflection.fx";
        techniqueNames[0] = "tech_Refraction";
        techniqueNames[1] = "tech_BufferReflection";
        defineName = "USE_GBUFFER_NORMAL";
    }
    void Render(Z3D_Visual* const*, uint32_t) override {}
};

// ---- slots 13 and 14
class DecalPass : public Z3D_ScenePass {
public:
    DecalPass(uint32_t mask, uint8_t drawMode) : Z3D_ScenePass(-1, mask, drawMode) {
        effectName = "material/crackDirt.fx";
    }
    void Render(Z3D_Visual* const* v, uint32_t n) override {
        // Mirrored views get no decals: the return comes before the base Render, so this pass
        // changes no state for them.
        if (R()->viewMode & Z3D_ModeMirrored) return;
        Z3D_RenderPass::Render(v, n);
    }
};

class SecondGBufferPass final : public DecalPass {
public:
    SecondGBufferPass() : DecalPass(0x600, 3) {}
    void Begin() override {
        Z3D_RenderPass::Begin();
        Z3D_Renderer* r = R();
        // Slot 2 is bound only when the reduced depth exists; otherwise it keeps its earlier
        // texture.
        if (const Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer; d && d->shaftReducedDepth)
            r->BindTexture(2, d->shaftReducedDepth, 0);
        r->SetDepthStencilState(1, 0);
        r->SetBlendState(18);
        ViewConstants(packet);
        SetBlockDepthStencil(1, 0, 0, 0);
        RemoveDefines(packet, g_Z3D_GlobalDefines[Z3D_DeferredNolp]);
    }
    void End() override {
        R()->SetBlendState(0);
        // A depth bias stays on the device until it is changed, so it is zeroed here to keep it
        // from shifting later draws.
        DepthBiasOff();
        Z3D_RenderPass::End();
    }
};

class AfterLightingPass final : public DecalPass {
public:
    AfterLightingPass() : DecalPass(0x1400, 2) { SetBlockDepthStencil(1, 0, 0, 0); }
    void Begin() override {
        Z3D_RenderPass::Begin();
        Z3D_Renderer* r = R();
        r->SetCullMode(true, false);
        r->SetDepthStencilState(1, 0);
        r->SetBlendState(0);
        Sun(false);
        SetBlockDepthStencil(1, 0, 0, 0);
        ViewConstants(packet);
        // Forward mode widens the packet's layer mask by 0x40 but leaves the selection mask at
        // 0x1400, whereas OpaqueAfterLightingPass widens both.
        if (Z3D_ForwardLightingMode() && packet) {
            if (g_Z3D_DeferredRenderer) r->BindTexture(12, g_Z3D_DeferredRenderer->lightingShadow, 1);
            packet->layerMask |= 0x40;
            packet->flags |= ModeForward;
            packet->transformKind = 5;
        }
    }
    void End() override {
        DepthBiasOff();
        Z3D_RenderPass::End();
    }
};

// ---- slot 15
class PostLitPass final : public Z3D_ScenePass {
public:
    PostLitPass() : Z3D_ScenePass(-1, 0x20000, 7) {
        if (packet) packet->flags &= ~ModeOrthoShadow;
    }
    void Setup() override { setUpDone = 1; }
    void Begin() override {
        PrepareWithView();
        R()->SetBlendState(0);
        R()->SetAlphaTest(false);
        SetBlockDepthStencil(1, 0, 0, 0);
    }
    // The base End is not called and nothing is reset; what Begin set stays until the next pass
    // sets its own state.
    void End() override {}
};

// ---- slot 16
class TextureProjectionPass final : public Z3D_ScenePass {
public:
    TextureProjectionPass() : Z3D_ScenePass(-1, 0x1000, 7) {
        effectName = "lighting/textureProjection.fx";
        if (packet) packet->flags &= ~ModeOrthoShadow;
    }
    void Setup() override { setUpDone = 1; }
    // The technique depends on the lighting mode, so it is looked up here and not through
    // techniqueNames. PerFrame gets here once, which fixes the choice to the mode in force at that
    // moment. The mask define is looked up for the deferred technique only.
    void LoadShaders() override {
        if (Z3D_ForwardLightingMode()) {
            techniques[0] = Z3D_FindTechnique(Effect(), "tech_TextureProjection_Forward");
        } else {
            techniques[0] = Z3D_FindTechnique(Effect(), "tech_TextureProjection_Deferred");
            define = Z3D_ShaderDefine::Find(Effect(), "USE_PROJ_OBJECTS_MASK");
        }
    }
    void Begin() override {
        PrepareWithView();
        Z3D_Renderer* r = R();
        r->SetCullMode(true, false);
        r->SetDepthStencilState(0, 0);
        r->SetBlendState(1);
        Sun(false);
        SetBlockDepthStencil(0, 0, 0, 0);
    }
    void Render(Z3D_Visual* const* v, uint32_t n) override;
    void End() override {}
};

// Draws one screen quad per projector and bypasses the base Render, so it makes itself current and
// calls Begin and End on its own. Vertex registers 0 and 4 to 7 are shared by the whole list;
// registers 8 to 11 and pixel registers 1 to 3 are set again for each projector.
void TextureProjectionPass::Render(Z3D_Visual* const* v, uint32_t n) {
    if (n == 0 || !v) return;
    Z3D_Renderer* r = R();
    Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
    r->currentPass = this;
    Begin();
    float rays[4] = {};
    if (d) {
        // Must come before the copy, which reads the viewRays it computes. Without a deferred
        // renderer the rays stay zero.
        d->ComputeViewRayConstants();
        std::memcpy(rays, d->viewRays, sizeof rays);
    }
    VS(0, rays);
    float vp[16];
    Transposed(r->viewProjection, vp);
    VS(4, vp, 4);
    const bool mask = r->CurrentLightingPreset().projObjectsMask != 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Entries that are not projectors are skipped, and so are null ones, since the cast of a
        // null pointer is null.
        auto* p = dynamic_cast<Z3D_TextureProjector*>(v[i]);
        if (!p) continue;
        int32_t rect[4] = {};
        p->GetScreenRect(rect);
        // Target and viewport are changed on a pushed copy, so the pop at the end of the loop body
        // undoes both. Each push needs its pop, also on a path added later.
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        Z3D_Texture* scene = c->colors[0];
        // Forward mode draws into the scene colour already bound; deferred mode draws into the
        // albedo target, to be lit afterwards.
        c->SetColorTarget(0, Z3D_ForwardLightingMode() ? scene : (d ? d->albedoParameters : nullptr), 0, 0);
        // The rectangle is left, top, right, bottom: {100, 50, 300, 250} gives a 200 by 200
        // viewport at (100, 50), and the quad touches only those pixels.
        c->SetViewport(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1], 0.0f, 1.0f);
        r->ApplyRenderContext();
        // Reciprocal size, so 4 becomes 0.25; a zero size gives 0 instead of a division by zero.
        const float k1[4] = {p->size[0] ? 1.0f / p->size[0] : 0.0f, p->size[1] ? 1.0f / p->size[1] : 0.0f, p->distance,
                             0.0f};
        PS(1, k1);
        const mth::Vector3 pos = p->worldMatrix.Translation();
        const float k2[4] = {pos.x, pos.y, pos.z, 1.0f};
        PS(2, k2);
        // The direction is turned by the 3x3 part of the view matrix, so the camera's position
        // does not affect it. The position in register 2, by contrast, stays in world space.
        const mth::Vector3 dir = mth::MTH_MulVector3x3(p->direction, r->view);
        const float k3[4] = {dir.x, dir.y, dir.z, 0.0f};
        PS(3, k3);
        float pm[16];
        Transposed(p->projection, pm);
        VS(8, pm, 4);
        // The mask define enters the pixel key only when the lighting preset asks for it.
        if (g_Z3DDevice) g_Z3DDevice->SetShaderKey(Effect(), techniques[0], 0, mask ? define : 0);
        r->BindTexture(0, p->texture, 0);
        if (d) {
            d->BindGBufferNormalPosition(0);
            if (!Z3D_ForwardLightingMode()) {
                d->BindGBufferPosition(0);
                d->BindGBufferLightParam(0);
            }
        }
        r->ResetDrawState(1, 0, 0);
        Z3D_DrawScreenQuad();
        r->PopRenderContext();
    }
    End();
}

// ---- slots 17, 18 and 20-23: an empty list returns only during a capture.
class SimplePass : public Z3D_ScenePass {
public:
    // The first pair after the mask is set on the renderer; the other two are the packet's main
    // and alternate depth-stencil states. blend stays 0 unless a derived constructor changes it.
    SimplePass(uint32_t mask, uint32_t m, uint32_t va, uint32_t m0, uint32_t v0, uint32_t m1, uint32_t v1)
        : Z3D_ScenePass(-1, mask, 2), dsMode(m), dsVariant(va), b0(m0), b1(v0), b2(m1), b3(v1) {}
    void Begin() override {
        PrepareWithView();
        R()->SetDepthStencilState(dsMode, dsVariant);
        R()->SetBlendState(blend);
        SetBlockDepthStencil(b0, b1, b2, b3);
    }
    void Render(Z3D_Visual* const* v, uint32_t n) override {
        if (n == 0 && (R()->viewMode & Z3D_ModeCapture)) return;
        Z3D_RenderPass::Render(v, n);
    }
    void End() override {
        R()->SetDepthStencilState(0, 0);
        R()->SetBlendState(0);
        Z3D_RenderPass::End();
    }
    uint32_t dsMode, dsVariant, blend = 0;
    uint32_t b0, b1, b2, b3;
};

class ScreenElementPass final : public SimplePass {
public:
    ScreenElementPass() : SimplePass(0x100000, 1, 0, 1, 0, 0, 0) { blend = 5; }
    void Begin() override {
        SimplePass::Begin();
        const float x = g_Z3D_DeferredRenderer ? g_Z3D_DeferredRenderer->screenElementFade : 0.0f;
        // The fourth power keeps the value low until the fade is nearly full: 0.5 gives 0.0625.
        const float x4 = x * x * x * x;
        // A fourth power is not negative, so this test matters for NaN: the comparison fails and 0
        // goes to the shader.
        const float f = x4 > 0.0f ? x4 : 0.0f;
        const float c[4] = {f, f, f, f};
        VS(6, c);
    }
};

class ViewerLatePass final : public SimplePass {
public:
    ViewerLatePass() : SimplePass(0x800000, 4, 7, 4, 0, 0, 0) {}
    void Begin() override {
        SimplePass::Begin();
        const Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer();
        // Without a viewer the pass keeps the state set above but binds no cloud texture and sends
        // no constants.
        if (!viewer) return;
        Z3D_Renderer* r = R();
        const Z3D_LightingPreset& p = r->CurrentLightingPreset();
        r->BindTexture(4, viewer->cloudTexture, 6);
        // Seven registers go up; the fifth carries nothing and is zero.
        float c[7][4] = {};
        // Copied row by row, without the transposition other matrices here get. Rows go to pixel
        // registers 127 to 130, 131 is the zero one, and the overlay constants take 132 and 133.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) c[row][col] = viewer->viewData.m[row][col];
        p.OverlayConstants(c[5], c[6]);
        PS(127, c[0], 7);
    }
};

// ---- slot 19
class OutlinePass final : public Z3D_ScenePass {
public:
    OutlinePass() : Z3D_ScenePass(-1, 0xa00000, 2) {}
    void Begin() override {
        PrepareWithView();
        ScreenUv(13);
        SetBlockDepthStencil(0, 0, 0, 0);
    }
    void Render(Z3D_Visual* const* v, uint32_t n) override;
    void End() override {
        R()->SetBlendState(0);
        DepthBiasOff();
        Z3D_RenderPass::End();
    }
};

// Each object is drawn twice: first alone into an off-screen target against the scene's depth,
// then onto the pass's own targets with that image bound as a texture. The packet's layer mask
// tells the two draws apart. The constructor's 0xa00000 is both layer bits together, 0x800000 and
// 0x200000.
void OutlinePass::Render(Z3D_Visual* const* v, uint32_t n) {
    Z3D_Renderer* r = R();
    Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
    if (n == 0 || !v || (r->viewMode & Z3D_ModeCapture) || !d || !d->sceneDepthTarget) return;
    r->currentPass = this;
    Begin();
    Z3D_Texture* target = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        if (!v[i]) continue;
        // Taken from the pool at the first object that is not null, then reused for the rest of
        // the list, so a list of nulls takes nothing.
        if (!target && r->targetPool) {
            uint32_t w = 0, h = 0;
            Z3D_GetScreenSize(&w, &h);
            target = r->targetPool->Acquire("engine/Z3D_renderer_Outlines::p_RenderBuffer", 0, w ? w : 1, h ? h : 1,
                                            kFormatArgb, 1, kTargetFlags, nullptr);
        }
        if (packet) packet->layerMask = (packet->layerMask & ~0x800000u) | 0x200000u;
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, target, 0, 0);
        c->SetDepthTarget(d->sceneDepthTarget);
        r->ApplyRenderContext();
        // Cleared for each object, or the image of the one before would show up in this one's
        // outline.
        Clear(1, 0);
        DrawItem(v[i]);
        r->PopRenderContext();
        if (packet) packet->layerMask = (packet->layerMask & ~0x200000u) | 0x800000u;
        // The outer targets have to be back on the device before the next line, since a texture
        // cannot be read while it is also being drawn to.
        r->ApplyRenderContext();
        r->BindTexture(0, target, 0);
        DrawItem(v[i]);
    }
    if (target && r->targetPool) r->targetPool->GiveBack(&target);
    End();
}

// ---- slots 26 and 27
// Depth through the depth-only state, solid, without alpha test or blending.
void DepthPassState() {
    Z3D_Renderer* r = R();
    r->SetDepthStencilState(4, 0);
    r->SetWireframe(false);
    r->SetAlphaTest(false);
    r->SetBlendState(0);
}
class ForwardZPass final : public Z3D_ScenePass {
public:
    ForwardZPass() : Z3D_ScenePass(1, 0x20, 0) {
        effectName = "core/zPrepass.fx";
        defineName = "OUTPUT_COLORZ";
    }
    void Begin() override {
        PrepareWithView();
        DepthPassState();
        if (!packet) return;
        packet->flags |= ModeDepthOnly | QueryDrawing;
        SetBlockDepthStencil(4, 2, 5, 2);
        // The flag is tested after PrepareWithView has filled the packet, and the define goes into
        // both pairs.
        if (packet->flags & MultisampledTarget) {
            AddDefines(packet, 0, define);
            AddDefines(packet, 1, define);
        }
    }
    // No early return for an empty list: the normal/position target must be reset to the far
    // distance even when nothing is drawn into it.
    void Render(Z3D_Visual* const* v, uint32_t n) override {
        Z3D_Renderer* r = R();
        Z3D_Texture* target = ForwardNormalPosition();
        r->viewMode |= Z3D_ModeZPrepass;
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        // Only the first colour target is replaced in the pushed copy. It has to be applied before
        // the two clears, or they would hit the previous targets.
        c->SetColorTarget(0, target, 0, 0);
        r->ApplyRenderContext();
        Clear(0x70, 0);
        ClearToFar();
        Z3D_RenderPass::Render(v, n);
        r->viewMode &= ~Z3D_ModeZPrepass;
        r->PopRenderContext();
    }
    void End() override {
        R()->SetBlendState(0);
        Z3D_RenderPass::End();
    }
    static constexpr uint32_t MultisampledTarget = 0x2000;
};

class ForwardNormalZPass final : public Z3D_ScenePass {
public:
    ForwardNormalZPass() : Z3D_ScenePass(32, 0x8000000, 3) {}
    void Begin() override {
        PrepareWithView();
        DepthPassState();
        if (packet) packet->flags |= ModeDepthOnly | ModeNormals | QueryDrawing;
        SetBlockDepthStencil(4, 0, 5, 0);
    }
    void Render(Z3D_Visual* const* v, uint32_t n) override {
        if (n == 0 || !v) return;
        Z3D_Renderer* r = R();
        Z3D_Texture* target = ForwardNormalPosition();
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        c->SetColorTarget(0, target, 0, 0);
        r->ApplyRenderContext();
        const Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer;
        // Shares its target with ForwardZPass. The device clear happens only when the collector's
        // L1 list is empty; otherwise existing contents are kept. The quad clear below runs in
        // both cases.
        if (d && d->currentCollector && d->currentCollector->Empty(Z3D_VisualCollector::L1)) Clear(0x70, 0);
        ClearToFar();
        Z3D_RenderPass::Render(v, n);
        r->PopRenderContext();
    }
};

// Returns null when memory runs out and does not throw. An aligned object must not be given to
// delete, so the flag passed here has to match AlignedSlot, by which Z3D_DestroyScenePasses
// chooses how to free.
template <typename T, typename... A>
Z3D_RenderPass* Make(bool aligned, A... args) {
    if (!aligned) return new (std::nothrow) T(args...);
    void* block = mem::GetAllocator().TryAllocAligned(sizeof(T), 16);
    return block ? new (block) T(args...) : nullptr;
}

// Slots whose objects came from an aligned allocation.
bool AlignedSlot(uint32_t slot) { return slot == Z3D_SlotShadowMap; }

}  // namespace

// ---- the shared base

Z3D_ScenePass::Z3D_ScenePass(int32_t id, uint32_t mask, uint8_t drawMode, bool withBlock) : Z3D_RenderPass(id) {
    stateWord = FilterWord;
    selectionMask = mask;
    // Without a packet the pass still has its selection mask; the methods that touch the packet
    // test for it.
    if (!withBlock || !CreatePacket()) return;
    packet->layerMask = mask;
    packet->transformKind = drawMode;
    packet->flags &= ~(ModeForward | ModeOrthoShadow);
}

// Returns 1 when there is no effect to look up and on the call that does the lookup, 0 afterwards.
// A targetIndex of 255 means not looked up yet. If the effect is not found, LoadShaders is skipped
// but the result is still 1.
uint32_t Z3D_ScenePass::PerFrame() {
    if (!effectName) return 1;
    if (targetIndex != 255) return 0;
    targetIndex = Z3D_FindEffect(effectName);
    if (targetIndex != kZ3D_EffectNotFound) {
        for (uint32_t i = 0; i < MaxTechniques; ++i)
            if (techniqueNames[i]) techniques[i] = Z3D_FindTechnique(targetIndex, techniqueNames[i]);
        if (defineName) define = Z3D_ShaderDefine::Find(targetIndex, defineName);
        LoadShaders();
    }
    return 1;
}

// Each pair is a mode and a variant. Without presets both states become null, and without a packet
// nothing happens. Constructors call this too.
void Z3D_ScenePass::SetBlockDepthStencil(uint32_t m0, uint32_t v0, uint32_t m1, uint32_t v1) {
    if (!packet) return;
    const Z3D_RenderPresets* presets = R()->Presets();
    packet->depthStencil = presets ? presets->DepthStencil(m0, v0) : nullptr;
    packet->alternateDepthStencil = presets ? presets->DepthStencil(m1, v1) : nullptr;
}

// Passes that add their own flags or defines to the packet do so after this call.
void Z3D_ScenePass::PrepareWithView() {
    Z3D_RenderPass::Begin();
    ViewConstants(packet);
}

// ---- slot 9

Z3D_ShadowMapPass::Z3D_ShadowMapPass() : Z3D_ScenePass(1, 0x2, 1) {
    effectName = "lighting/shadowMap.fx";
    extra = 1;
    if (packet) {
        packet->flags &= ~ModeForward;
        packet->flags |= ModeDepthOnly | 0x20;
    }
    SetBlockDepthStencil(4, 0, 5, 0);
}

void Z3D_ShadowMapPass::Begin() {
    Z3D_RenderPass::Begin();
    Z3D_Renderer* r = R();
    // State 20 is used only when the map has depth textures and no colour output; other
    // combinations draw with state 0.
    r->SetBlendState(depthTextures && colourOutput == 0 ? 20 : 0);
    r->SetAlphaTest(false);
    r->SetDepthStencilState(4, 0);
    r->SetWireframe(false);
    ViewConstants(packet);
    if (!packet) return;
    std::memcpy(packet->shadowVector, &k[4], 4 * sizeof(float));
    // An orthographic map's light direction, which its casters' draws turn
    // into object space.
    std::memcpy(packet->lightDirection, &k[8], 3 * sizeof(float));
    if (const Z3D_DeferredRenderer* d = g_Z3D_DeferredRenderer)
        Transposed(d->viewMatrix, &packet->secondTransposed.m[0][0]);
    // k[11] holds raw bits in a float's place, so they are copied, not converted: a stored integer
    // 1 reads as a tiny float, and a cast would turn it into 0.
    uint32_t k11;
    std::memcpy(&k11, &k[11], 4);
    uint32_t& f = packet->flags;
    // The four flags are cleared and then set from the current map, so that one shadow map's
    // settings do not carry over to the next.
    f = (f & ~(ModeOrthoShadow | 0x1u | ModeDepthBias | ModeColourOutput)) | ((k11 & 1) ? ModeOrthoShadow : 0) |
        (r->mirroredView ? 0x1u : 0) | (depthTextures ? ModeDepthBias : 0) | (colourOutput ? ModeColourOutput : 0);
}

void Z3D_ShadowMapPass::End() {
    // Begin picks a blend state other than 0 only when depthTextures is set, so this test covers
    // it.
    if (depthTextures) R()->SetBlendState(0);
    DepthBiasOff();
    Z3D_RenderPass::End();
}

// ---- the table

bool Z3D_CreateScenePasses(Z3D_RenderPass* s[Z3D_PassSlotCount]) {
    // The renderer's order of construction.
    s[6] = Make<GBufferPass>(false);
    s[7] = Make<OpaqueAfterLightingPass>(false);
    s[8] = Make<ZPrepass>(false);
    s[27] = Make<ForwardNormalZPass>(false);
    s[26] = Make<ForwardZPass>(false);
    s[9] = Make<Z3D_ShadowMapPass>(true);
    s[13] = Make<SecondGBufferPass>(false);
    s[14] = Make<AfterLightingPass>(false);
    s[15] = Make<PostLitPass>(false);
    s[16] = Make<TextureProjectionPass>(false);
    s[11] = Make<RefractionGBufferPass>(false);
    s[10] = Make<TransparencyPass>(false);
    s[12] = Make<ReflectionPass>(false);
    s[17] = Make<ScreenElementPass>(false);
    // After the aligned flag come the mask, the renderer's pair, and the packet's main and
    // alternate pairs, in that order.
    s[18] = Make<SimplePass>(false, 0x80000u, 1u, 0u, 1u, 0u, 0u, 0u);
    s[19] = Make<OutlinePass>(false);
    s[20] = Make<SimplePass>(false, 0x2000u, 4u, 7u, 4u, 7u, 0u, 7u);
    s[21] = Make<SimplePass>(false, 0x4u, 0u, 0u, 0u, 0u, 0u, 0u);
    s[22] = Make<SimplePass>(false, 0x200000u, 4u, 0u, 4u, 0u, 0u, 0u);
    s[23] = Make<ViewerLatePass>(false);
    // Checked once construction is over; 24 and 25 are not made here. On failure the passes that
    // were made stay in the table, and Z3D_DestroyScenePasses can free them, as it skips null
    // slots.
    for (uint32_t slot = 6; slot <= 27; ++slot) {
        if (slot == 24 || slot == 25) continue;
        if (!s[slot] || (slot != Z3D_SlotReflection && !s[slot]->packet)) return false;
    }
    return true;
}

void Z3D_DestroyScenePasses(Z3D_RenderPass* s[Z3D_PassSlotCount]) {
    static constexpr uint32_t kOrder[] = {6, 7, 8, 27, 26, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 19};
    for (uint32_t slot : kOrder) {
        Z3D_RenderPass* p = s[slot];
        // Emptied before the object goes, so a second call finds nothing to free.
        s[slot] = nullptr;
        if (!p) continue;
        if (AlignedSlot(slot)) {
            // Memory from the aligned allocator needs the destructor called by hand, then
            // FreeAligned; delete would return it to the wrong heap.
            p->~Z3D_RenderPass();
            mem::GetAllocator().FreeAligned(p);
        } else {
            delete p;
        }
    }
}

// The table is static and stays valid after the passes are destroyed. Its entries are filled when
// the prepass's PerFrame finds the effect, so that must come before they are used.
const Z3D_ShaderRef* Z3D_ZPrepassShaders() { return g_zPrepass; }
