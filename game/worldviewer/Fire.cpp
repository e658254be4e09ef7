/*
 * Draws the burning-ground effect in a chain of full-screen passes. Render takes the scene from
 * the current render context, shrinks it to half size, runs detection, propagation and blur back
 * and forth between two targets, and blends the result over that same context. The small passes
 * share one helper, which pushes a context of its own, while the final draw goes straight to the
 * caller's targets. The fire target and the noise volume stay alive between frames until Release;
 * the other two targets go back to the pool at the end of a full run.
 */
#include "worldviewer/Fire.h"

#include <algorithm>
#include <cstring>

#include "core/Random.h"
#include "core/math/Matrix4.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderPresets.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"

namespace {

// The pool's render-target flag: the passes draw into all three.
constexpr uint32_t kTargetFlag = 0x10000;

// A null texture gives a null GPU texture, so binding one through Bind clears the stage.
Z3D_GpuTexture* Gpu(Z3D_Texture* t) { return t ? static_cast<Z3D_GpuTexture*>(t->gpuTexture) : nullptr; }

// Without presets the stage keeps whatever sampler state it had.
void Bind(uint32_t stage, Z3D_Texture* t, uint32_t preset) {
    g_Z3DDevice->SetTexture(stage, Gpu(t));
    if (Z3D_RenderPresets* p = Z3D_GetRenderer()->Presets()) g_Z3DDevice->SetSamplerState(stage, p->Sampler(preset));
}

// What every pass reads: the scene colour (stage 0), the noise (3), the
// depth source (15), and the pass's input on stage 2.
struct Inputs {
    Z3D_Texture* scene;
    Z3D_GpuTexture* noise;
    // May be null when neither the deferred renderer nor the context has a depth source; Pass then
    // leaves stage 15 alone.
    Z3D_Texture* depth;
};

// One full-screen pass of the effect into `target`; applying the context
// leaves the stages unbound, so they are bound after it.
void Pass(Z3D_Renderer* r, Z3D_Texture* target, uint8_t effect, uint8_t technique, uint64_t defines,
          const Inputs& in, Z3D_Texture* input) {
    // The push is matched by the pop at the end, so the caller's context is current again on
    // return, but it is not applied to the device here.
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, target, 0, 0);
    r->ApplyRenderContext();
    Bind(0, in.scene, 2);
    g_Z3DDevice->SetTexture(3, in.noise);
    if (in.depth) Bind(15, in.depth, 0);
    if (input) Bind(2, input, 2);
    g_Z3DDevice->SetShaderKey(effect, technique, defines, defines);
    Z3D_DrawScreenQuad();
    r->PopRenderContext();
}

}  // namespace

WorldViewerFire::~WorldViewerFire() { Release(); }

// Checks the renderer and its pool because either may already be gone at destruction. The noise is
// reference-counted and not pooled, so it is dropped separately, and nulling it lets a second call
// pass and CreateNoiseTexture build it again.
void WorldViewerFire::Release() {
    if (Z3D_Renderer* r = Z3D_GetRenderer(); r && r->targetPool)
        for (Z3D_Texture** t : {&fire_, &temp_, &downscaled_}) r->targetPool->GiveBack(t);
    if (noise_) noise_->DropReference();
    noise_ = nullptr;
}

void WorldViewerFire::LookUpShaders() {
    // 255 marks an effect not found yet. Render calls this each frame, so the lookup is retried
    // until it succeeds and costs one comparison afterwards.
    if (effect != 255) return;
    const uint8_t e = Z3D_FindEffect("tolm/Fire.fx");
    if (e == kZ3D_EffectNotFound) return;
    effect = e;
    // The order must match the Technique enum, since the loop below stores each result under its
    // index.
    static const char* const kTechniques[TechniqueCount] = {"Technique_Downscale_Fire", "Technique_Detect_Fire",
                                                            "Technique_Propagate_Fire", "Technique_Blur_Fire",
                                                            "Technique_Compositing_Fire"};
    for (uint32_t t = 0; t < TechniqueCount; ++t) techniques[t] = Z3D_FindTechnique(e, kTechniques[t]);
    posFactorDefine = Z3D_ShaderDefine::Find(e, "ENABLE_POS_FACTOR");
}

bool WorldViewerFire::CreateNoiseTexture() {
    if (noise_) return true;
    if (!g_Z3DDevice) return false;
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::Sampled;
    d.width = d.height = NoiseSize;
    d.format = Z3D_TextureDesc::Pack(NoiseLevels, 1, NoiseSize, 0);
    noise_ = Z3D_CreateGpuTexture(d);
    if (!noise_) return false;
    for (uint32_t level = 0; level < NoiseLevels; ++level) {
        // The edge halves per level: 16, 8, 4, 2.
        const uint32_t n = NoiseSize >> level;
        Z3D_LockRecord r;
        r.level = level;
        const bool locked = noise_->Lock(r) && r.data;
        for (uint32_t z = 0; z < n; ++z)
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x) {
                    // The value is drawn before the lock is tested, so the shared random table
                    // advances by 4096 + 512 + 64 + 8 = 4680 steps even when a level cannot be
                    // locked. Moving the draw below the test would shift the numbers later users
                    // of the table get.
                    const uint8_t grey = uint8_t(uint32_t(MTH_NextRandTableValue() * 255.0f) & 0xFF);
                    if (!locked) continue;
                    // Rows and slices are stepped by the pitches of the lock, which may be larger
                    // than 4 * n bytes a row. The memset then gives all four channels the same
                    // grey.
                    uint8_t* texel = static_cast<uint8_t*>(r.data) + size_t(z) * r.slicePitch + size_t(y) * r.rowPitch + 4 * x;
                    std::memset(texel, grey, 4);
                }
        if (locked) noise_->Unlock(r);
    }
    return true;
}

void WorldViewerFire::Render(float time) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    Z3D_RenderContext* outer = r ? r->CurrentRenderContext() : nullptr;
    if (!d || !outer || !outer->colors[0] || !r->targetPool) return;
    LookUpShaders();
    // Taken before any push, because the passes make their own contexts current.
    Z3D_Texture* scene = outer->colors[0];
    // Integer halves kept at one texel or more: 1921 gives 960, and a width of 1 stays 1.
    const uint32_t w = std::max(1u, scene->width / 2), h = std::max(1u, scene->height / 2);
    // The G-buffer's depth when the deferred renderer has one, else the context's.
    Z3D_Texture* depth = g_Z3D_DeferredRenderer && g_Z3D_DeferredRenderer->normalPosition
                             ? g_Z3D_DeferredRenderer->normalPosition
                             : outer->depth;
    d->SetCullMode(0);
    r->SetBlendState(0);
    r->SetDepthStencilState(0, 0);
    if (!fire_) {
        fire_ = r->targetPool->Acquire("engine/[FIRE]Fire", 0, w, h, 0, 1, kTargetFlag, &fire_);
        if (!fire_) return;
        // Only a newly acquired fire target is cleared; on later frames this block is skipped and
        // clears_ stays as it is.
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, fire_, 0, 0);
        r->ApplyRenderContext();
        const uint32_t none[4] = {};
        d->Clear(1, none, 1.0f, 0);
        ++clears_;
        r->PopRenderContext();
    }
    if (!temp_) temp_ = r->targetPool->Acquire("engine/[FIRE]m_tempTex", 0, w, h, 0, 1, kTargetFlag, &temp_);
    if (!downscaled_) downscaled_ = r->targetPool->Acquire("engine/[FIRE]downscaledTex", 0, w, h, 0, 1, kTargetFlag, &downscaled_);
    CreateNoiseTexture();
    if (!temp_ || !downscaled_) return;

    const Inputs in{scene, noise_, depth};
    Pass(r, downscaled_, effect, techniques[Downscale], 0, in, nullptr);
    if (g_Z3D_DeferredRenderer) d->SetVertexShaderConstants(128, g_Z3D_DeferredRenderer->viewRays, 1);
    // The point 256 below the camera on the screen, the time; the camera's placement.
    mth::Matrix4 camera = mth::Matrix4::Identity();
    // Inverting the view matrix gives the camera's placement, with its position in row 3, which
    // the next line reads.
    mth::MTH_Matrix4Invert(camera, r->view);
    const float below[4] = {camera.m[3][0], camera.m[3][1], camera.m[3][2] - 256.0f, 1.0f};
    float screen[4] = {};
    // A row vector times the matrix: each result component sums over the rows k of one column c.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) screen[c] += below[k] * r->viewProjection.m[k][c];
    const float c128[4] = {screen[0], screen[1], time, 0.0f};
    d->SetPixelShaderConstants(128, c128, 1);
    // Transposed for the shader: register 129 + c holds column c, so the camera's position ends up
    // in the fourth components of registers 129 to 131.
    float columns[4][4];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) columns[c][row] = camera.m[row][c];
    d->SetPixelShaderConstants(129, columns[0], 4);
    // Each pass reads what the one before it wrote and never its own output. The targets run 0 to
    // 1, 1 to 2, 2 to 1, 1 to 2, 2 to 1, 1 to 2, ending in the fire target that the composite
    // binds. Adding or removing a single propagation pass would break this alternation.
    static constexpr struct {
        Technique technique;
        bool posFactor;
        int input, output;  // 0 downscaled, 1 temporary, 2 fire
    } kChain[] = {{Detect, true, 0, 1}, {Propagate, false, 1, 2}, {Propagate, false, 2, 1},
                  {Propagate, false, 1, 2}, {Blur, false, 2, 1},     {Blur, false, 1, 2}};
    Z3D_Texture* const targets[3] = {downscaled_, temp_, fire_};
    for (const auto& p : kChain)
        Pass(r, targets[p.output], effect, techniques[p.technique], p.posFactor ? posFactorDefine : 0, in, targets[p.input]);
    // Puts the caller's targets back on the device after the last small pass. It comes before the
    // binds below, since applying a context unbinds the stages.
    r->ApplyRenderContextFlags(true, true);
    r->SetBlendState(29);
    Bind(2, fire_, 2);
    Bind(0, downscaled_, 2);
    d->SetShaderKey(effect, techniques[Compositing], 0, 0);
    Z3D_DrawScreenQuad();
    // These are the stages that Pass and the composite fill. Clearing them keeps the pooled
    // targets from staying bound as inputs once they are given back.
    for (uint32_t stage : {0u, 2u, 3u, 15u}) d->SetTexture(stage, nullptr);
    r->targetPool->GiveBack(&temp_);
    r->targetPool->GiveBack(&downscaled_);
    r->SetBlendState(0);
    r->SetDepthStencilState(1, 0);
    d->SetCullMode(1);
}
