/*
 * Draws movie geometry through the engine's device, as the movie kit's back end and as the render
 * pass on the interface bucket. BeginRender sets up target, placement and depth state for one
 * player, the kit's calls then set state and draw, and EndRender sends what is left and restores
 * the target. Simple triangle lists are gathered by Merge and sent by FlushMerged; batches and all
 * other draws go out at once, after a flush that keeps the drawing order. State shared by gathered
 * vertices may change only after a flush.
 */
#include "ui/RendererBackEnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/Config.h"
#include "render/device/Buffers.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "ui/Manager.h"
#include "ui/Object.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/RenderPasses.h"
#include "render/visuals/MoviePlane.h"
#include "ui/Object.h"
#include "ui/kit/Render.h"

namespace {

Z3D_VeskRenderer* g_backEnd = nullptr;

// Formats: 0 position, 1 + UV, 2 + colour, 3 + UV + colour.
constexpr bool HasUv(uint32_t f) { return f == 1 || f == 3; }
constexpr bool HasColour(uint32_t f) { return f == 2 || f == 3; }

// 4 x 4 row-major product.
void Mul(const float a[16], const float b[16], float out[16]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            // Written while a and b are still being read, so out must be a different array from
            // both.
            out[i * 4 + j] = s;
        }
}

// Stage pixels (0..w, 0..h, y down) to clip space, depth 0 to 1.
void Ortho(float l, float r, float t, float b, float out[16]) {
    std::memset(out, 0, 64);
    // For a stage of 800 x 600, x runs from -1 at pixel 0 to 1 at 800, and y from 1 at pixel 0 to
    // -1 at 600, because t is 0 and b is 600.
    out[0] = 2.0f / (r - l);
    out[3] = -(r + l) / (r - l);
    out[5] = 2.0f / (t - b);
    out[7] = -(t + b) / (t - b);
    out[10] = 1.0f;
    out[15] = 1.0f;
}

}  // namespace

Z3D_VeskRenderer* Z3D_GetVeskRenderer() { return g_backEnd; }
void Z3D_CreateVeskRenderer() {
    if (!g_backEnd) g_backEnd = new (std::nothrow) Z3D_VeskRenderer;
}
void Z3D_DestroyVeskRenderer() {
    // The deferred renderer holds a plain pointer to the pass, so it is cleared before the object
    // goes.
    if (g_Z3D_DeferredRenderer && g_Z3D_DeferredRenderer->passes[Z3D_SlotInterface] == g_backEnd)
        g_Z3D_DeferredRenderer->passes[Z3D_SlotInterface] = nullptr;
    VSK_DestroyManager();  // the movies give their buffers back first
    if (g_backEnd && g_backEnd->buffersMade > 0)
        std::fprintf(stderr, "[VESK] device vertex buffers: %u made, %u draws, %u released\n",
                     unsigned(g_backEnd->buffersMade), unsigned(g_backEnd->bufferDraws),
                     unsigned(g_backEnd->buffersReleased));
    delete g_backEnd;
    g_backEnd = nullptr;
}

void Z3D_VeskEndFrame() {
    if (VSK_Manager* m = VSK_PeekManager()) m->EndFrame();
}

Z3D_VeskRenderer::Z3D_VeskRenderer() : Z3D_RenderPass(-1) { SetResolutionByDisplay(); }

Z3D_VeskRenderer::~Z3D_VeskRenderer() {
    if (g_Z3DDevice) {
        for (Z3D_SamplerState*& s : samplers_) Z3D_DropStateReference(s);
        for (Z3D_BlendState*& b : blends_) Z3D_DropStateReference(b);
        for (auto& v : depthStencil_)
            for (Z3D_DepthStencilState*& d : v) Z3D_DropStateReference(d);
        // The declarations are the back end's own: the device would keep them
        // alive, and must not keep pointing at one.
        g_Z3DDevice->SetDeclaration(nullptr);
        for (IDirect3DVertexDeclaration9*& d : declarations_)
            if (d) {
                d->Release();
                d = nullptr;
            }
    }
    // The dynamic buffer and the pool's arrays belong to the back end. Buffers made by
    // CreateVertexBuffer belong to the kit, which must hand them to ReleaseVertexBuffer.
    delete dynamic_;
    for (uint8_t* b : batchPool_) delete[] b;
}

void Z3D_VeskRenderer::SetResolutionByDisplay() {
    if (VSK_ProjectId() == 1 || !Z3D_GetRenderer()) {
        VSK_DisplaySize(width, height);
        return;
    }
    // Width and height are the stage units that Transform maps onto the screen. The setting picks
    // the shape: 4:3 for 1, 16:9 for 3, 16:10 for 4, and a square for anything else.
    switch (CFG_GetInt("Z3D_ScreenRatio")) {
        case 1: width = 800, height = 600; break;
        case 3: width = 800, height = 450; break;
        case 4: width = 800, height = 500; break;
        default: width = height = 512; break;
    }
}

bool Z3D_VeskRenderer::Ready() const { return shadersLoaded_ && g_Z3DDevice && g_Z3DDevice->D3D(); }

void Z3D_VeskRenderer::Setup() {
    LoadShaders();
    setUpDone = 1;
}

void Z3D_VeskRenderer::LoadShaders() {
    Z3D_Device* d = g_Z3DDevice;
    if (shadersLoaded_ || !d || !d->D3D()) return;
    const uint8_t effect = Z3D_FindEffect("material/G0/basic_Rendering.fx");
    // Without the effect shadersLoaded_ stays false, so Ready refuses the draws.
    if (effect == 255) return;
    const uint8_t basic = Z3D_FindTechnique(effect, "tech_VeskBasicTex");
    const uint8_t uvgen = Z3D_FindTechnique(effect, "tech_VeskBasicTexUVGen");
    const uint32_t tex = uint32_t(Z3D_ShaderDefine::Find(effect, "VESK_USE_TEX"));
    const uint32_t col = uint32_t(Z3D_ShaderDefine::Find(effect, "VESK_USE_COLOR"));
    const uint32_t uv = uint32_t(Z3D_ShaderDefine::Find(effect, "VESK_VS_UV_INPUT"));
    const uint32_t vc = uint32_t(Z3D_ShaderDefine::Find(effect, "VESK_VS_COLOR_INPUT"));
    const uint32_t pixel = tex | col;
    const uint32_t vertex[4] = {tex | col, tex | col | uv, tex | col | vc, tex | col | uv | vc};
    // Two programs for each format: f * 2 draws, f * 2 + 1 writes masks with no defines set. The
    // declarations use the same index, so format 3 has 6 and 7 in both tables. A format without UV
    // takes the technique that generates them.
    for (uint32_t f = 0; f < 4; ++f) {
        const uint8_t technique = HasUv(f) ? basic : uvgen;
        programs_[f * 2].Set(effect, technique, vertex[f], 0, pixel, 0);
        programs_[f * 2 + 1].Set(effect, technique, 0, 0, 0, 0);
    }
    // Declarations: each format whole, and the mask ones with the position only.
    for (uint32_t f = 0; f < 4; ++f) {
        for (int mask = 0; mask < 2; ++mask) {
            D3DVERTEXELEMENT9 e[4];
            int n = 0;
            e[n++] = {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0};
            if (!mask && HasUv(f)) e[n++] = {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0};
            // The colour follows the 8 bytes of position and, in format 3, 8 more of UV. A format
            // 3 vertex is therefore 20 bytes, the stride that merged draws and batches use.
            if (!mask && HasColour(f))
                e[n++] = {0, WORD(f == 2 ? 8 : 16), D3DDECLTYPE_UBYTE4N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0};
            e[n++] = D3DDECL_END();
            declarations_[f * 2 + mask] = d->CreateVertexDeclaration(e);
        }
    }
    for (uint32_t smooth = 0; smooth < 2; ++smooth)
        for (uint32_t s = 0; s < 4; ++s) {
            Z3D_SamplerDesc desc;
            desc.filter = smooth ? 6 : 0;
            // The sampler index is 4 for smooth, 2 for U and 1 for V, the same bits that
            // SetSampling puts together; index 5 is smooth with only V in address mode 1.
            desc.addressU = (s & 2) ? 1 : 0;
            desc.addressV = (s & 1) ? 1 : 0;
            samplers_[smooth * 4 + s] = d->States().GetSamplerState(desc);
        }
    // The six blend states by the kit's names (normal and layer, darken,
    // multiply, lighten, add, subtract).
    struct Blend {
        uint32_t value, op, src, dst;
    } table[] = {{0, 0, 4, 5}, {1, 0, 4, 5}, {2, 4, 1, 1}, {3, 0, 6, 0}, {4, 3, 1, 1}, {8, 0, 4, 1}, {9, 2, 4, 1}};
    // Values missing from this table get no state here; SetColorTransform draws them with state 0.
    for (const Blend& b : table) {
        Z3D_BlendDesc desc;
        desc.SetEnabled(true);
        desc.SetColorBlend(b.op, b.src, b.dst, 0);
        blends_[b.value] = d->States().GetBlendState(desc);
    }
    // Variant 0 tests against the scene's depth, for movies in the world, and variant 1 lets
    // everything pass. Only the states without stencil are made here; the others carry the mask
    // counter and are made by SetDepthStencil.
    for (uint32_t v = 0; v < 2; ++v) {
        Z3D_DepthStencilDesc plain(true, false);
        plain.SetDepthFunc(v == 0 ? 3 : 7);
        depthStencil_[v][0] = d->States().GetDepthStencilState(plain);
    }
    shadersLoaded_ = true;
}

// Chooses the stencil step for the current depth variant: 0 is no stencil, 1 writes the counter
// wherever a shape covers, 2 raises pixels that equal the counter, 3 draws only where they equal
// it.
void Z3D_VeskRenderer::SetDepthStencil(uint32_t which) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    if (which == 0) {
        if (depthStencil_[depthVariant_][0]) d->SetDepthStencilState(depthStencil_[depthVariant_][0]);
        return;
    }
    Z3D_DepthStencilDesc desc(true, false);
    desc.SetDepthFunc(depthVariant_ == 0 ? 3 : 7);
    desc.word0 |= 4;  // stencil on
    desc.readMask = desc.writeMask = 255;
    // The reference is part of the state object, so a new counter value needs a new state.
    desc.reference = uint8_t(stencilCounter);
    static constexpr uint8_t funcs[4] = {0, 7, 2, 2};  // -, always, equal, equal
    static constexpr uint32_t pass[4] = {0, 2, 6, 0};  // -, replace, increment (wrapping), keep
    desc.stencilFunc = funcs[which];
    desc.SetStencilOps(pass[which], 0, 0);
    if (stencilRef_[which - 1] != stencilCounter || !depthStencil_[depthVariant_][which]) {
        Z3D_DropStateReference(depthStencil_[depthVariant_][which]);
        depthStencil_[depthVariant_][which] = d->States().GetDepthStencilState(desc);
        stencilRef_[which - 1] = stencilCounter;
    }
    d->SetDepthStencilState(depthStencil_[depthVariant_][which]);
}

int32_t Z3D_VeskRenderer::BeginRender(vesk::Player* player) {
    drawingPlayer_ = player;
    worldVisual_ = nullptr;
    stencilCounter = 127;
    textureBound_ = false;
    gradientBound_ = false;
    depthVariant_ = 1;
    // Starting at 0 makes the player's first dynamic write discard the buffer, so it does not wait
    // for vertices of earlier draws.
    writeOffset = 0;
    batchSetupNeeded = true;
    Z3D_Device* d = g_Z3DDevice;
    if (!Ready()) return -1;
    auto* p = static_cast<VSK_Player*>(player);
    p->drawnFrame = VSK_RendererFrame();
    if (d->CullMode() != 0) d->SetCullMode(0);
    // A screen player with its own texture draws into it, on a depth target
    // of its size, all three cleared.
    if ((p->flags & VSK_PlayerScreen)) {
        Z3D_Renderer* r = Z3D_GetRenderer();
        Z3D_Texture* own = p->GetColorTexture();
        if (own && r && r->targetPool) {
            depthTarget_ = r->targetPool->Acquire("engine/Vesk_RenderTargetZ", 0, own->width, own->height, 8, 1,
                                                  0x12000, &depthTarget_);
            // Kept for EndRender, which puts these targets back.
            savedTargets_ = d->CurrentTargets();
            Z3D_RenderTargetSet set;
            Z3D_ClearRenderTargetSet(set);
            set.SetColorTarget(0, static_cast<Z3D_GpuTexture*>(own->gpuTexture), 0, 0);
            set.SetDepthTarget(depthTarget_ ? static_cast<Z3D_GpuTexture*>(depthTarget_->gpuTexture) : nullptr);
            d->SetRenderTargetSet(&set);
            const uint32_t none[4] = {0, 0, 0, 0};
            d->Clear(0x31, none, 1.0f, 0);
            // Set last, as the sign for EndRender that targets were switched. While it is set,
            // SetTexture also samples smoothly.
            renderTarget_ = own;
        }
    }
    // A world player is placed on its plate, seen by the view's camera; a
    // movie that does not clear its background is tested against the
    // scene's depth.
    if (!(p->flags & VSK_PlayerScreen) && p->visual) {
        uint16_t w = 0, h = 0;
        p->GetStageSize(w, h);
        Z3D_Renderer* r = Z3D_GetRenderer();
        const mth::Vector3 eye = r ? r->inverseView.Translation() : mth::Vector3{0, 0, 0};
        // Stays null when the plate has no size. Transform and the background code below test
        // worldVisual_ to choose between the plate and the screen.
        if (VSK_StageOnPlate(*p->visual, w, h, eye, playerWorld_)) worldVisual_ = p->visual;
        if (r) r->SetAlphaTest(true);
        const bool opaque = p->movie && p->movie->slot && (p->movie->slot->flags & VSK_SlotClearBackground);
        if (!opaque) depthVariant_ = 0;
    }
    mergedCount_ = 0;
    SetDepthStencil(0);
    blend_ = blends_[0];
    if (blend_) d->SetBlendState(blend_);
    // Shapes without a texture sample the default (white) one.
    SetTexture(nullptr, false);
    // SetTexture only notes what is wanted; this puts it on the device.
    BindTexture();
    VSK_Manager* m = VSK_PeekManager();
    if (m && m->IsBackgroundCleared(p->index)) {
        uint8_t bg[4];
        // A background with zero alpha is left out, so what lies behind the movie stays visible.
        if (p->GetBackgroundColor(bg) == 0 && bg[3] != 0) {
            if (worldVisual_) {
                DrawWorldBackground(bg);
            } else {
                // The device's clear colours carry red in the low byte.
                const uint32_t c = uint32_t(bg[3]) << 24 | uint32_t(bg[2]) << 16 | uint32_t(bg[1]) << 8 | bg[0];
                const uint32_t colours[4] = {c, c, c, c};
                FlushMerged();
                d->Clear(1, colours, 1.0f, 0);
            }
        }
    }
    return 0;
}

// A rectangle over the stage in the background colour, drawn with the
// position + UV program on the default texture.
void Z3D_VeskRenderer::DrawWorldBackground(const uint8_t rgba[4]) {
    auto* p = static_cast<VSK_Player*>(drawingPlayer_);
    uint16_t w = 0, h = 0;
    int16_t ox = 0, oy = 0;
    p->GetStageSize(w, h);
    p->GetDisplayOrigin(ox, oy);
    const float x0 = ox, y0 = oy, x1 = x0 + w, y1 = y0 + h;
    // Four corners in strip order, each as x, y, u, v: top left, top right, bottom left, bottom
    // right.
    const float quad[] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
    const float saved[4] = {colour_[0], colour_[1], colour_[2], colour_[3]};
    float savedMul[4], savedOff[4];
    std::memcpy(savedMul, multiplier_, 16);
    std::memcpy(savedOff, offset_, 16);
    SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    // With multiplier 1 and offset 0 the background keeps its own colour, whatever transform was
    // set before.
    for (float& m : multiplier_) m = 1;
    for (float& o : offset_) o = 0;
    vesk::RenderState* keep = drawing;
    drawing = nullptr;  // the stage's own pixels: no geometry matrix
    // Mode 1 is never merged, so the quad goes out here, while the temporary colour and the null
    // drawing are still in place, and lies under the movie's shapes.
    DrawVertices(quad, 4, 1, 1);
    drawing = keep;
    std::memcpy(colour_, saved, 16);
    std::memcpy(multiplier_, savedMul, 16);
    std::memcpy(offset_, savedOff, 16);
}

int32_t Z3D_VeskRenderer::EndRender() {
    // Must come before the targets are restored, or the last gathered triangles would land in the
    // wrong one.
    FlushMerged();
    if (renderTarget_) {
        if (g_Z3DDevice) g_Z3DDevice->SetRenderTargetSet(&savedTargets_);
        Z3D_Renderer* r = Z3D_GetRenderer();
        if (depthTarget_ && r && r->targetPool) r->targetPool->GiveBack(&depthTarget_);
        depthTarget_ = nullptr;
        renderTarget_ = nullptr;
    }
    // The batch buffers go back to the pool, not to the heap. A pointer from GetBatchBuffer is
    // therefore good only until the player ends.
    batchUsed_ = 0;
    drawingPlayer_ = nullptr;
    worldVisual_ = nullptr;
    maskMode = false;
    return 0;
}

void* Z3D_VeskRenderer::CreateVertexBuffer(uint32_t count, uint32_t format, uint32_t& bytes) {
    bytes = count * vesk::VertexSize(format);
    if (bytes == 0 || !g_Z3DDevice) return nullptr;
    auto* b = new (std::nothrow) Z3D_VertexBuffer(bytes, 3);
    // A wrapper without a device buffer counts as a failure. The byte size has been reported to
    // the caller even then.
    if (b && !b->Buffer()) {
        delete b;
        return nullptr;
    }
    if (b) ++buffersMade;
    return b;
}

int32_t Z3D_VeskRenderer::ReleaseVertexBuffer(void* buffer) {
    if (!buffer) return -1;
    delete static_cast<Z3D_VertexBuffer*>(buffer);
    ++buffersReleased;
    return 0;
}

int32_t Z3D_VeskRenderer::UploadVertices(void* buffer, const void* data, uint32_t first, uint32_t count,
                                         uint32_t format) {
    if (!buffer || !data) return -1;
    auto* b = static_cast<Z3D_VertexBuffer*>(buffer);
    const uint32_t size = vesk::VertexSize(format);
    void* out = nullptr;
    // First and count are in vertices, and the caller keeps them inside the buffer. NoOverwrite
    // promises the device that the range is not one an earlier draw may still read.
    if (!b->Lock(&out, first * size, count * size, Z3D_LockNoOverwrite)) return -1;
    std::memcpy(out, data, size_t(count) * size);
    b->Unlock();
    return 0;
}

void Z3D_VeskRenderer::SelectProgram(uint32_t format, bool mask) {
    Z3D_Device* d = g_Z3DDevice;
    const Z3D_ShaderRef& ref = programs_[format * 2 + (mask ? 1 : 0)];
    d->SetShaders(ref.vertex, ref.pixel);
    d->SetDeclaration(declarations_[format * 2 + (mask ? 1 : 0)]);
}

void Z3D_VeskRenderer::Transform(const float geometry[16], float out[16]) const {
    if (!worldVisual_) {
        float proj[16];
        Ortho(0, float(width), 0, float(height), proj);
        Mul(proj, geometry, out);
        return;
    }
    // The camera's view-projection is kept for row vectors: transposed here.
    float vp[16], placed[16];
    const Z3D_Renderer* r = Z3D_GetRenderer();
    const mth::Matrix4 camera = r ? r->viewProjection : mth::Matrix4::Identity();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) vp[i * 4 + j] = camera.m[j][i];
    // Read from right to left: the geometry matrix places a shape on the stage, playerWorld_ puts
    // the stage on the plate, and the camera takes that to clip space.
    Mul(playerWorld_, geometry, placed);
    Mul(vp, placed, out);
}

// The shader system unpacks every position as v0.xyz * v0.w * c54.w +
// c54.xyz; the scene's packets leave their own unpacking there, so the
// movie's stage pixels set it to pass through unchanged.
static void SetPlainPositions(Z3D_Device* d) {
    // A position of two floats reaches the shader as (x, y, 0, 1), so a scale of 1 and an offset
    // of 0 leave it as it is.
    static constexpr float plain[4] = {0, 0, 0, 1};
    d->SetVertexShaderConstants(54, plain, 1);
}

void Z3D_VeskRenderer::DrawSetup(uint32_t format) {
    Z3D_Device* d = g_Z3DDevice;
    BindTexture();
    SetPlainPositions(d);
    // Shapes without UV take their gradient coordinates from their positions through the texture
    // matrix, so it is needed for them only.
    if (gradientBound_ && !HasUv(format) && drawing) {
        float t[16];
        TextureMatrix(t);
        // The texture matrix rows, for the device's generated coordinates.
        float rows[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) rows[r * 4 + c] = t[c * 4 + r];
        d->SetVertexShaderConstants(74, rows, 4);
    }
    SelectProgram(format, maskMode);
    float mvp[16];
    // DrawWorldBackground clears drawing to get the identity here.
    Transform(drawing ? drawing->stacks[0].back().m : vesk::Mat4::Identity().m, mvp);
    d->SetVertexShaderConstants(0, mvp, 4);
    float c[4], zero[4] = {0, 0, 0, 0}, one[4] = {1, 1, 1, 1};
    for (int i = 0; i < 4; ++i) c[i] = colour_[i] * multiplier_[i];
    // With vertex colours the product goes into constant 16, where PreTransformedSetup puts 1 to
    // leave them unchanged. Without them 16 is zero and constant 17 carries the colour itself.
    if (HasColour(format)) {
        d->SetVertexShaderConstants(16, c, 1);
        d->SetVertexShaderConstants(17, zero, 1);
        d->SetVertexShaderConstants(18, zero, 1);
    } else {
        d->SetVertexShaderConstants(16, zero, 1);
        d->SetVertexShaderConstants(17, c, 1);
        d->SetVertexShaderConstants(18, one, 1);
    }
    d->SetPixelShaderConstants(0, offset_, 1);
    // The program and constants of a batch have just been replaced, so the next DrawBatch must set
    // them again.
    batchSetupNeeded = true;
}

int32_t Z3D_VeskRenderer::DrawVertexBuffer(void* buffer, uint32_t first, uint32_t count, uint32_t format,
                                           uint32_t mode) {
    if (!buffer || !Ready()) return -1;
    // Gathered triangles were asked for earlier and have to lie below this draw.
    FlushMerged();
    DrawSetup(format);
    auto* b = static_cast<Z3D_VertexBuffer*>(buffer);
    g_Z3DDevice->SetStreamSource(0, b->Buffer(), vesk::VertexSize(format), 0);
    DrawPrimitives(first, count, mode);
    ++bufferDraws;
    return 0;
}

// Strips for the kit's strip-ordered arrays (its mode 2) as for mode 1,
// lists otherwise; from and to memory alike.
void Z3D_VeskRenderer::DrawPrimitives(uint32_t first, uint32_t count, uint32_t mode) {
    // Turns vertices into a triangle count: a strip of 4 gives 2, a list of 7 gives 2 and ignores
    // the last vertex. A strip of fewer than 2 gives 0 instead of wrapping round.
    if (mode == 1 || mode == 2)
        g_Z3DDevice->Draw(4, first, count >= 2 ? count - 2 : 0);
    else
        g_Z3DDevice->Draw(0, first, count / 3);
    ++drawCalls;
}

// Returns 1 when the vertices are written and bound, 0 when there is nothing to draw or too much
// for the whole buffer, and -1 on failure. The callers return a 0 as it is, so an oversized draw
// is left out without an error.
int32_t Z3D_VeskRenderer::WriteDynamic(const void* data, uint32_t count, uint32_t stride, uint32_t& at) {
    // Computed in 64 bits, so a huge count cannot wrap round and pass the size test.
    const uint64_t bytes = uint64_t(count) * stride;
    if (bytes == 0 || bytes > DynamicBytes) return 0;
    if (!dynamic_) dynamic_ = new (std::nothrow) Z3D_VertexBuffer(DynamicBytes, Z3D_BufferDynamic | Z3D_BufferWriteOnly);
    if (!dynamic_) return -1;
    // A draw that does not fit behind the earlier ones starts the buffer
    // again, discarding it, instead of writing past its end; each draw
    // starts on a multiple of its stride.
    at = (writeOffset + stride - 1) / stride * stride;
    // Example: with writeOffset 100 and stride 16, at is 115 / 16 * 16 = 112. The draw then starts
    // at vertex 7, and the callers' division of at by the stride is exact.
    if (uint64_t(at) + bytes > DynamicBytes) at = 0;
    void* out = nullptr;
    // Past the start, the bytes of earlier draws are not touched, so no discard is needed.
    if (!dynamic_->Lock(&out, at, uint32_t(bytes), at == 0 ? Z3D_LockDiscard : Z3D_LockNoOverwrite)) return -1;
    std::memcpy(out, data, size_t(bytes));
    dynamic_->Unlock();
    writeOffset = at + uint32_t(bytes);
    g_Z3DDevice->SetStreamSource(0, dynamic_->Buffer(), stride, 0);
    return 1;
}

int32_t Z3D_VeskRenderer::DrawVertices(const void* data, uint32_t count, uint32_t format, uint32_t mode) {
    if (!data || !Ready()) return -1;
    // A merged draw is copied at once and drawn later, so the caller may reuse its memory on
    // return in either case.
    if (Mergeable(count, format, mode)) {
        Merge(data, count, format);
        return 0;
    }
    FlushMerged();
    DrawSetup(format);
    const uint32_t size = vesk::VertexSize(format);
    uint32_t at = 0;
    const int32_t written = WriteDynamic(data, count, size, at);
    if (written <= 0) return written;
    DrawPrimitives(at / size, count, mode);
    return 0;
}

// The format-3 program on stage pixels: vertex colours as they are.
void Z3D_VeskRenderer::PreTransformedSetup(bool mask, const float offset[4]) {
    Z3D_Device* d = g_Z3DDevice;
    // Format 3 whatever the source was, since Merge and the batches both hand over 20-byte
    // vertices with UV and colour.
    SelectProgram(3, mask);
    SetPlainPositions(d);
    static constexpr float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0};
    d->SetVertexShaderConstants(16, one, 1);
    d->SetVertexShaderConstants(17, zero, 1);
    d->SetVertexShaderConstants(18, zero, 1);
    d->SetPixelShaderConstants(0, offset, 1);
    float proj[16];
    // The vertices are already in stage pixels, so only the placing of the stage is left to do.
    Transform(vesk::Mat4::Identity().m, proj);
    d->SetVertexShaderConstants(0, proj, 4);
}

// A list draw joins when its colour folds into its vertices without loss
// (no multiplier, and for coloured vertices no colour either) and its
// geometry matrix is affine in the stage's plane.
bool Z3D_VeskRenderer::Mergeable(uint32_t count, uint32_t format, uint32_t mode) const {
    // Only whole triangles can be joined one behind another; a strip would connect to its
    // neighbour, and a leftover vertex would shift all that follow.
    if (mode != 0 || (format != 1 && format != 3) || count == 0 || count % 3 != 0 || count > MergedVertices) return false;
    for (int i = 0; i < 4; ++i)
        if (multiplier_[i] != 1.0f || (format == 3 && colour_[i] != 1.0f)) return false;
    if (!drawing) return true;
    const float* m = drawing->stacks[0].back().m;
    // The column for z is not tested, because stage vertices have no z for it to act on.
    return m[8] == 0 && m[9] == 0 && m[11] == 0 && m[12] == 0 && m[13] == 0 && m[15] == 1;
}

void Z3D_VeskRenderer::Merge(const void* data, uint32_t count, uint32_t format) {
    // The offset and the blend state are not compared here, because SetColorTransform flushes
    // before it changes them. New state that affects gathered triangles needs one of the two.
    if (mergedCount_ &&
        (mergedTexture_ != wantTexture_ || mergedSampler_ != wantSampler_ || mergedMask_ != maskMode ||
         mergedCount_ + count > MergedVertices))
        FlushMerged();
    if (!mergedCount_) {
        mergedTexture_ = wantTexture_;
        mergedSampler_ = wantSampler_;
        mergedMask_ = maskMode;
    }
    static const vesk::Mat4 identity = vesk::Mat4::Identity();
    const float* m = drawing ? drawing->stacks[0].back().m : identity.m;
    const uint32_t stride = vesk::VertexSize(format);
    // Grown only: growing a vector again after a frame zeroes what it adds.
    const size_t needed = size_t(mergedCount_ + count) * 20;
    if (merged_.size() < needed) merged_.resize(needed);
    uint8_t* out = merged_.data() + size_t(mergedCount_) * 20;
    const auto* in = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < count; ++i, in += stride, out += 20) {
        float v[4];
        std::memcpy(v, in, 16);
        // The geometry matrix is applied here, since one draw can carry only one matrix. A scale
        // of 2 with a shift of (10, 5) takes (3, 4) to (16, 13).
        const float xy[2] = {m[0] * v[0] + m[1] * v[1] + m[3], m[4] * v[0] + m[5] * v[1] + m[7]};
        std::memcpy(out, xy, 8);
        std::memcpy(out + 8, v + 2, 8);
        // A coloured vertex keeps its own four bytes; a plain one gets the current colour, which
        // is how draws of different colours share one call.
        std::memcpy(out + 16, format == 3 ? in + 16 : colourBytes_, 4);
    }
    mergedCount_ += count;
}

void Z3D_VeskRenderer::FlushMerged() {
    if (!mergedCount_) return;
    const uint32_t count = mergedCount_;
    // Emptied before the device is checked, so triangles gathered without one are dropped, not
    // kept for later.
    mergedCount_ = 0;
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    // Binds the texture noted when gathering began. wantTexture_ may already belong to the draw
    // that caused this flush, and BindTexture sets that one afterwards.
    if (d->BoundTexture(0) != mergedTexture_) d->SetTexture(0, mergedTexture_);
    if (mergedSampler_ && d->BoundSampler(0) != mergedSampler_) d->SetSamplerState(0, mergedSampler_);
    PreTransformedSetup(mergedMask_, offset_);
    batchSetupNeeded = true;
    // Straight from memory, as quad batches are: the dynamic buffer's
    // discard at a player's first draw would copy all of it.
    static const std::vector<uint16_t> sequence = [] {
        // The indices simply count up, built once and shared by all flushes. They fit 16 bits only
        // while MergedVertices is at most 65536.
        std::vector<uint16_t> s(MergedVertices);
        for (uint32_t i = 0; i < MergedVertices; ++i) s[i] = uint16_t(i);
        return s;
    }();
    d->DrawUserTriangles(declarations_[3 * 2 + (mergedMask_ ? 1 : 0)], merged_.data(), count, 20, sequence.data(),
                         count / 3);
    ++drawCalls;
}

void* Z3D_VeskRenderer::GetBatchBuffer(uint32_t& capacity) {
    capacity = BatchVertices;
    // Hands out a different buffer on each call until EndRender, and grows the pool only when all
    // of them are in use. The result is null when memory runs out, although capacity is already
    // set.
    if (batchUsed_ < batchPool_.size()) return batchPool_[batchUsed_++];
    auto* b = new (std::nothrow) uint8_t[size_t(BatchVertices) * 20];
    if (!b) return nullptr;
    batchPool_.push_back(b);
    ++batchUsed_;
    return b;
}

int32_t Z3D_VeskRenderer::DrawBatch(const void* data, uint32_t count) {
    if (!data || !Ready()) return -1;
    FlushMerged();
    Z3D_Device* d = g_Z3DDevice;
    BindTexture();
    // Batches that follow each other share one setup. DrawSetup and FlushMerged raise the flag
    // again after they put other constants on the device.
    if (batchSetupNeeded) {
        static constexpr float none[4] = {0, 0, 0, 0};
        PreTransformedSetup(maskMode, none);
        batchSetupNeeded = false;
    }
    uint32_t at = 0;
    const int32_t written = WriteDynamic(data, count, 20, at);
    if (written <= 0) return written;
    d->Draw(0, at / 20, count / 3);
    ++drawCalls;
    return 0;
}

int32_t Z3D_VeskRenderer::SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Kept twice: the bytes for Merge, which writes them into vertices, and the floats for the
    // shader constants. 255 becomes exactly 1.0, which Mergeable relies on for coloured vertices.
    colourBytes_[0] = r;
    colourBytes_[1] = g;
    colourBytes_[2] = b;
    colourBytes_[3] = a;
    colour_[0] = r / 255.0f;
    colour_[1] = g / 255.0f;
    colour_[2] = b / 255.0f;
    colour_[3] = a / 255.0f;
    return 0;
}

int32_t Z3D_VeskRenderer::SetTexture(vesk::HostTexture* texture, bool smooth) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return -1;
    auto* gpu = texture ? static_cast<Z3D_GpuTexture*>(texture->RenderTexture()) : nullptr;
    textureBound_ = texture != nullptr;
    auto* p = static_cast<VSK_Player*>(drawingPlayer_);
    // Smoothing is forced when the movie is drawn into a texture of its own or its player asks for
    // it.
    if (renderTarget_ || (p && (p->flags & VSK_PlayerSmooth))) smooth = true;
    // Bound when a draw needs it, so gathered draws survive a texture asked
    // for and asked away again between them.
    wantTexture_ = gpu ? gpu : d->whiteTexture;
    if (Z3D_SamplerState* s = samplers_[(smooth ? 4 : 0) + sampling_]) wantSampler_ = s;
    return 0;
}

void Z3D_VeskRenderer::BindTexture() {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    if (d->BoundTexture(0) != wantTexture_) d->SetTexture(0, wantTexture_);
    if (wantSampler_ && d->BoundSampler(0) != wantSampler_) d->SetSamplerState(0, wantSampler_);
}

int32_t Z3D_VeskRenderer::SetSampling(uint32_t u, uint32_t v) {
    // U = 1 and V = 0 give index 1. The choice takes effect at the next SetTexture, which picks
    // the sampler.
    sampling_ = (u != 1 ? 2u : 0u) + (v != 1 ? 1u : 0u);
    return 0;
}

int32_t Z3D_VeskRenderer::SetColorTransform(const vesk::ColorTransform8& t, uint32_t blend) {
    // One table: the kit's names onto the six states; others draw normally.
    Z3D_BlendState* state = blend >= 14 ? nullptr : blends_[blend] ? blends_[blend] : blends_[0];
    // Must run before the new values are copied, because FlushMerged draws with offset_ and the
    // blend state still set. A changed multiplier needs no flush: draws are gathered only while it
    // is 1.
    if (mergedCount_ && ((state && state != blend_) || std::memcmp(offset_, t.offset, 16) != 0)) FlushMerged();
    std::memcpy(multiplier_, t.multiplier, 16);
    std::memcpy(offset_, t.offset, 16);
    // A blend value of 14 or more is an error, but the colour transform has been taken over by
    // then.
    if (!state) return blend >= 14 ? -1 : 0;
    blend_ = state;
    if (g_Z3DDevice) g_Z3DDevice->SetBlendState(state);
    return 0;
}

int32_t Z3D_VeskRenderer::SetGradientTexture(vesk::HostGradient* gradient) {
    Z3D_Device* d = g_Z3DDevice;
    if (!gradient || !d) return 0;
    auto* gpu = static_cast<Z3D_GpuTexture*>(gradient->RenderTexture());
    // Tells DrawSetup to generate coordinates for shapes that bring none.
    gradientBound_ = gpu != nullptr;
    wantTexture_ = gpu ? gpu : d->whiteTexture;
    // Clamped: a fill reaching past the gradient's square keeps its end
    // colours instead of starting the ramp again.
    if (gpu && samplers_[0]) wantSampler_ = samplers_[0];
    return 0;
}

// Starts a mask with a fresh stencil value, so marks left by earlier masks need no clearing. From
// a counter of 127, shapes drawn now mark their pixels 128; after EndMask shapes raise 128 to 129
// and the counter follows; after PopMask only pixels at 129 are drawn.
int32_t Z3D_VeskRenderer::BeginMask() {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return -1;
    FlushMerged();
    ++stencilCounter;
    const uint32_t frame = VSK_RendererFrame();
    // The highest value a mask can start with is 254. EndMask takes that to 255, the last one the
    // 8-bit reference can hold, so the next mask clears the stencil and starts over.
    if (stencilCounter >= 255) {
        const uint32_t none[4] = {0, 0, 0, 0};
        d->Clear(0x20, none, 1.0f, 0);
        stencilCounter = 127;
        lastStencilClear = frame;
    } else if (frame != lastStencilClear) {
        // The first mask of a frame clears what the frame before left behind.
        const uint32_t none[4] = {0, 0, 0, 0};
        d->Clear(0x20, none, 1.0f, 0);
        lastStencilClear = frame;
    }
    maskMode = true;
    SetDepthStencil(1);
    return 0;
}

int32_t Z3D_VeskRenderer::EndMask() {
    FlushMerged();
    // The state is set before the counter moves: it has to test for the value the mask shapes
    // wrote, and PopMask for the value one higher.
    SetDepthStencil(2);
    ++stencilCounter;
    return 0;
}

int32_t Z3D_VeskRenderer::PopMask() {
    FlushMerged();
    // Ordinary programs come back here, so shapes show colour again, limited to the marked pixels.
    maskMode = false;
    SetDepthStencil(3);
    return 0;
}

int32_t Z3D_VeskRenderer::RestoreMask() {
    FlushMerged();
    SetDepthStencil(0);
    return 0;
}

void Z3D_VeskRenderer::DrawMovies(float frameTime) {
    if (!setUpDone) Setup();
    InstallAsInterfacePass();
    VSK_Manager* m = VSK_PeekManager();
    if (!m || !Ready()) return;
    drawCalls = 0;
    Z3D_Device* d = g_Z3DDevice;
    d->Lock();
    if (d->Wireframe()) d->SetWireframe(false);
    // Converts the frame time to whole microseconds: 0.5 becomes 500000. A negative time counts as
    // 0, since it would not survive the unsigned conversion.
    m->RenderTick(uint32_t(std::max(0.0, double(frameTime) * 1000000.0)));
    m->DrawScreenPlayers();
    d->Unlock();
}

void Z3D_VeskRenderer::InstallAsInterfacePass() {
    // The deferred renderer comes with the device, after the back end.
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    if (deferred && !deferred->passes[Z3D_SlotInterface]) deferred->passes[Z3D_SlotInterface] = this;
}

void Z3D_VeskRenderer::Render(Z3D_Visual* const* visuals, uint32_t count) {
    if (count == 0 || !visuals) return;
    if (!setUpDone) Setup();
    VSK_Manager* m = VSK_PeekManager();
    if (!m || !Ready()) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (r) r->currentPass = this;
    Z3D_Device* d = g_Z3DDevice;
    d->Lock();
    // Remembered because BeginRender turns the alpha test on for a world player and EndRender does
    // not turn it off.
    const bool alphaTest = d->AlphaTest();
    for (uint32_t i = 0; i < count; ++i)
        if (visuals[i]) DrawItem(visuals[i], false);
    // The passes after this one find the states they bound last.
    if (r) r->SetAlphaTest(alphaTest);
    d->Unlock();
}
