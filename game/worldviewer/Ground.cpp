/*
 * Draws the terrain in one scene pass per call, with the pass kind choosing technique, defines,
 * constants, textures and depth state. Kinds 0, 2, 3 and 4 draw patch sections and, where flagged,
 * the plane beyond the grid; kind 5 draws full-screen quads instead. Kind 4 can write a ground
 * buffer that kind 5 then reads, so within a frame kind 4 has to come first. Render stores the
 * sample count before it asks for the shader key, because the key depends on it.
 */
#include "worldviewer/Ground.h"

#include <cmath>
#include <cstring>

#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderPresets.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "worldviewer/WorldViewer.h"

namespace {

// Indexed by the Technique enum, so both must keep the same order; the same holds for kDefines and
// the Define enum.
const char* const kTechniques[WorldViewerGround::TechniqueCount] = {
    "Technique_RenderForward", "Technique_RenderShadow",   "Technique_RenderZOnly",
    "Technique_ZGBufferGround", "Technique_DeferredGround", "Technique_StencilMask"};
const char* const kDefines[WorldViewerGround::DefineCount] = {"USE_ZGZW_STREAM", "SHOW_GRID",           "MASK_LAVA",
                                                              "USE_2D_RAMP",     "USE_AMBIANT_CUBEMAP", "MSAA2X"};
constexpr uint32_t kGlobalDefines = 254;
constexpr uint32_t kTargetFlag = 0x10000, kFormatArgb = 0;

bool Bit(uint32_t word, uint32_t bit) { return (word >> bit) & 1u; }

}  // namespace

// The horizontal term needs two samples and the vertical one four. With 2 samples at 1000 x 500, x
// is 0.5 / 2000 = 0.00025 and y is 0; with 4 samples y becomes 0.5 / 1000 = 0.0005. A zero size
// gives 0 and avoids the division.
void WorldViewerHalfTexelOffset(uint32_t samples, float w, float h, float out[4]) {
    const float x = samples >= 2 && w > 0.0f ? 0.5f / (2.0f * w) : 0.0f;
    const float y = samples >= 4 && h > 0.0f ? 0.5f / (2.0f * h) : 0.0f;
    out[0] = -x;
    out[1] = -y;
    out[2] = x;
    out[3] = y;
}

WorldViewerGround::~WorldViewerGround() {
    if (Z3D_Renderer* r = Z3D_GetRenderer(); r && r->targetPool && groundBuffer_) r->targetPool->GiveBack(&groundBuffer_);
}

void WorldViewerGround::ResolveShaders() {
    if (effect != 255) return;
    const uint8_t e = Z3D_FindEffect("tolm/WorldViewer_Ground.fx");
    if (e == kZ3D_EffectNotFound) return;
    effect = e;
    for (uint32_t t = 0; t < TechniqueCount; ++t) techniques[t] = Z3D_FindTechnique(e, kTechniques[t]);
    // MSAA2X is looked up under the index kGlobalDefines, the other defines under the ground
    // effect itself.
    for (uint32_t d = 0; d < DefineCount; ++d)
        defines[d] = Z3D_ShaderDefine::Find(d == Msaa2x ? uint8_t(kGlobalDefines) : e, kDefines[d]);
}

// Kind 1 and kinds above 5 return the default key with technique -1, on which Render gives up. As
// an example, kind 5 with flags 0x8, switches 4 and two samples yields UseZgzwStream, ShowGrid,
// Use2dRamp and Msaa2x.
WorldViewerGroundKey WorldViewerGround::KeyOf(uint32_t kind, uint32_t flags, uint8_t switches) const {
    WorldViewerGroundKey key;
    switch (kind) {
        case 0: key.technique = RenderForward; break;
        case 2: key.technique = RenderZOnly; break;
        case 3: key.technique = RenderShadow; break;
        case 4: key.technique = ZGBufferGround; break;
        case 5: key.technique = DeferredGround; break;
        default: return key;
    }
    // Inverted flag: the define is set while bit 26 is clear.
    if (!Bit(flags, 26)) key.defines |= defines[UseZgzwStream];
    if (kind == 0 || kind == 5) {
        if (Bit(flags, 3)) key.defines |= defines[ShowGrid];
        if (Bit(switches, 2)) key.defines |= defines[Use2dRamp];
        if (Bit(switches, 3)) key.defines |= defines[UseAmbiantCubemap];
    }
    // The forward pass has lava masking in its key at all times; for kind 5 RenderDeferred adds
    // the define itself, to the draws that need it.
    if (kind == 0) key.defines |= defines[MaskLava];
    // Reads the member that Render set just before. Exactly two samples select the define; four do
    // not.
    if (kind == 5 && renderSamples == 2) key.defines |= defines[Msaa2x];
    return key;
}

void WorldViewerGround::SetConstants(uint32_t kind) {
    Z3D_Device* d = g_Z3DDevice;
    WorldViewerState& s = viewer_.State();
    if (!d || !s.gridConstants) return;
    // gridConstants is one run of vectors: the first 17 go to vertex registers 20 to 36, and the 7
    // from index 17 on go to pixel registers 50 to 56 below.
    d->SetVertexShaderConstants(20, s.gridConstants[0], 17);
    if (kind == 2) return;
    const float t = float(viewer_.unfrozenTime) * animationRate;
    // The third vector holds three sine waves about a third of a turn apart, moved from -1..1 to
    // 0..1. At t = 0 they are 0.5, about 0.93 and about 0.07. The last four vectors are zero, so
    // registers 70 to 73 are overwritten as well.
    const float ground[7][4] = {
        {viewer_.season.cycle, 0.0f, 0.0f, 0.0f},
        {t, 0.0f, 0.0f, 0.0f},
        {(std::sin(t) + 1.0f) / 2.0f, (std::sin(t + 2.0933335f) + 1.0f) / 2.0f,
         (std::sin(t + 4.186667f) + 1.0f) / 2.0f, viewer_.heightRange.top},
        {}, {}, {}, {}};
    d->SetPixelShaderConstants(67, ground[0], 7);
    d->SetPixelShaderConstants(50, s.gridConstants[17], 7);
    if (kind == 0 || kind == 5) {
        // Pixel 128-130: the view matrix's first three columns.
        float view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.010764706f, 0.0035f, 0.0013020834f, 0.5f}};
        // Without a renderer the identity columns stand. The fourth vector is a constant that the
        // loop leaves untouched.
        if (Z3D_Renderer* r = Z3D_GetRenderer())
            for (int c = 0; c < 3; ++c)
                for (int row = 0; row < 4; ++row) view[c][row] = r->view.m[row][c];
        d->SetPixelShaderConstants(128, view[0], 4);
    }
}

namespace {
// The pixel stages of the ground's textures 1-6.
constexpr uint32_t kGroundTextureStages[6] = {1, 2, 3, 7, 10, 13};
// Has to list every stage BindTextures can fill; a stage added there and not here would keep its
// texture bound after the pass.
constexpr uint32_t kBoundStages[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 13};
}  // namespace

void WorldViewerGround::BindTextures(uint32_t kind) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    const WorldViewerPreprocess& p = viewer_.preprocess;
    if (kind == 2 || kind == 3 || !r) return;
    r->BindTexture(0, p.groundParams, 2);
    if (kind == 4) return;
    const WorldViewerGroundBlock& g = p.terrain.ground;
    // A terrain without ground textures binds null, so nothing from an earlier draw is left on
    // these stages. Stage 1 takes sampler preset 2, the other five preset 6.
    for (uint32_t i = 0; i < 6; ++i)
        r->BindTexture(kGroundTextureStages[i], p.terrain.hasGround ? g.textures[1 + i] : nullptr, i == 0 ? 2 : 6);
    r->BindTexture(4, p.normalMap, 2);
    r->BindTexture(6, p.commonParams, 2);
    // The low bit picks one of two scroll maps: index 5 reads map 1, index 6 map 0.
    r->BindTexture(5, p.scrollMaps[p.scrollIndex & 1], 0);
    r->BindTexture(11, p.grassColor, 2);
}

void WorldViewerGround::UnbindTextures() {
    for (uint32_t stage : kBoundStages) g_Z3DDevice->SetTexture(stage, nullptr);
}

void WorldViewerGround::Render(uint32_t kind, uint32_t section) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    WorldViewerState& s = viewer_.State();
    // The buffer set that is not the current one: index 0 draws set 1, index 1 draws set 0.
    const uint32_t set = 1 - viewer_.BufferIndex();
    // The heights come from the drawn set's grid height texture.
    if (!d || !r || !viewer_.GridTexture(2 + set)) return;
    if (kind == 3 && !Bit(s.simulatorFlags, 0)) return;
    renderSamples = r->msaaOn ? r->msaaMode : 0;
    const WorldViewerGroundKey key = KeyOf(kind, s.simulatorFlags, groundSwitches);
    if (key.technique < 0) return;
    Z3D_Texture* groundBuffer = nullptr;
    const bool groundTarget = kind == 4 && !Bit(s.simulatorExtraFlags, 26);
    // Multisampled too: the lit pass clears the scene's multisampled colour
    // after the ground would write it, so the ground keeps its own target.
    if (groundTarget && r->targetPool) {
        // The ground buffer takes the size of the bound colour target, or of the back buffer when
        // none is bound, because it is attached beside that target below.
        Z3D_GpuTexture* colour = d->CurrentTargets().colors[0].texture;
        const uint32_t w = colour ? colour->Width() : d->BackBufferWidth();
        const uint32_t h = colour ? colour->Height() : d->BackBufferHeight();
        // Kept once made: each acquisition takes a pool entry of its own.
        if (groundBuffer_ && (groundBuffer_->width != w || groundBuffer_->height != h))
            r->targetPool->GiveBack(&groundBuffer_);
        // After a size change this relies on GiveBack having nulled the pointer it was handed; a
        // buffer of unchanged size is reused.
        if (!groundBuffer_)
            groundBuffer_ = r->targetPool->Acquire("engine/GroundBuffer", 0, w, h, kFormatArgb, 1, kTargetFlag, &groundBuffer_);
        groundBuffer = groundBuffer_;
        if (groundBuffer && groundBuffer->gpuTexture) {
            // Colour target 1 of a copy of the context, popped at the end.
            Z3D_RenderContext* c = r->PushRenderContextCopy();
            c->SetColorTarget(1, groundBuffer, 0, 0);
            r->ApplyRenderContext();
            r->SetBlendState(0);
            const uint32_t zero[4] = {};
            d->Clear(0x2, zero, 1.0f, 0);
        }
    }
    SetConstants(kind);
    BindTextures(kind);
    // The composite needs no patch geometry. Returning here skips no pop, because only kind 4
    // pushes a context.
    if (kind == 5) {
        RenderDeferred();
        UnbindTextures();
        return;
    }
    r->SetBlendState(kind == 3 ? 20 : 0);
    d->SetCullMode(1);
    // Indexed by kind. The entry for kind 1 only fills the gap, since KeyOf has already turned
    // that kind away.
    static constexpr uint32_t kDepth[6][2] = {{1, 0}, {1, 0}, {4, 2}, {4, 0}, {4, 7}, {1, 0}};
    r->SetDepthStencilState(kDepth[kind][0], kDepth[kind][1]);
    viewer_.SetPatchVertexDeclaration();
    viewer_.BindPatchVertexStream(set);
    if (kind == 0 && Bit(s.simulatorFlags, 12)) d->SetWireframe(true);
    if (Bit(s.simulatorFlags, 5)) {
        d->SetShaderKey(effect, techniques[key.technique], key.defines, key.defines);
        // A shadow cascade draws every section at one triangulation.
        int32_t forced = -1;
        // With bit 24 set the cascade number itself is the triangulation, capped at 2, so cascades
        // 0, 1, 2 and 3 give 0, 1, 2 and 2. Otherwise the fixed triangulation is forced. Other
        // kinds pass -1.
        if (kind == 3)
            forced = int32_t(Bit(s.simulatorExtraFlags, 24) ? (shadowCascade < 2 ? shadowCascade : 2) : s.fixedTriangulation);
        viewer_.DrawPatchSections(section, s.fixedTriangulation, forced);
    }
    // The ground plane beyond the grid, in the passes it has.
    if (s.simulatorExtendedFlags & (0xFu << 20)) viewer_.groundPlane.Render(kind);
    // Reset whatever the kind, so that wireframe from a forward pass does not reach later draws.
    d->SetWireframe(false);
    d->SetVertexTexture(3, nullptr);
    UnbindTextures();
    // The same condition as the push above; the two must change together or the context stack
    // loses its balance.
    if (groundBuffer && groundBuffer->gpuTexture) {
        r->PopRenderContext();
        r->ApplyRenderContext();
    }
}

// Composites the ground in one quad, or in three when lava is on: a stencil mask, the ground
// without the lava define, then the ground with it. The mask has to come first, as the later draws
// run under depth-stencil states of their own.
void WorldViewerGround::RenderDeferred() {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    WorldViewerState& s = viewer_.State();
    const WorldViewerGroundKey key = KeyOf(5, s.simulatorFlags, groundSwitches);
    d->SetCullMode(0);
    // Replaces the ground parameters that BindTextures put on stage 0, so it must run after that
    // call.
    if (groundBuffer_ && groundBuffer_->gpuTexture) d->SetTexture(0, static_cast<Z3D_GpuTexture*>(groundBuffer_->gpuTexture));
    if (r->Presets()) d->SetSamplerState(0, r->Presets()->Sampler(0));
    const bool lava = Bit(s.simulatorExtendedFlags, 10);
    if (lava) {
        r->SetDepthStencilState(0, 10);
        r->SetBlendState(20);
        d->SetShaderKey(effect, techniques[StencilMask], key.defines | defines[MaskLava], key.defines | defines[MaskLava]);
        Z3D_DrawScreenQuad();
    }
    r->SetBlendState(0);
    r->SetDepthStencilState(0, 9);
    float offset[4];
    Z3D_GpuTexture* colour = d->CurrentTargets().colors[0].texture;
    // Without a colour target the sizes are 0, which makes the whole offset zero.
    WorldViewerHalfTexelOffset(renderSamples, colour ? float(colour->Width()) : 0.0f,
                               colour ? float(colour->Height()) : 0.0f, offset);
    d->SetVertexShaderConstants(128, offset, 1);
    d->SetShaderKey(effect, techniques[DeferredGround], key.defines, key.defines);
    Z3D_DrawScreenQuad();
    if (lava) {
        r->SetBlendState(0);
        r->SetDepthStencilState(0, 8);
        d->SetShaderKey(effect, techniques[DeferredGround], key.defines | defines[MaskLava],
                        key.defines | defines[MaskLava]);
        Z3D_DrawScreenQuad();
    }
    // Leaves the blend, depth and cull states at the values kind 0 draws with, since Render
    // returns straight after this.
    r->SetBlendState(0);
    r->SetDepthStencilState(1, 0);
    d->SetCullMode(1);
    d->SetTexture(0, nullptr);
}
