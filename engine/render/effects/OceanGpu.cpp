// The sea's GPU path: the waves go up as float textures (three, rotated),
// full-screen passes compute each grid vertex's position and foam, dry
// position, texture coordinates, normal and colour into N x N float
// targets, and the final draw fetches them in its vertex shader.

#include <cstring>

#include "core/Sys.h"
#include "render/device/Device.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderLog.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/effects/Ocean.h"

namespace {

// Fills the wave textures, borrows float targets for a frame and uses them in two stages:
// RunPasses computes the grid's data into the targets with full-screen quads, then DrawSurface
// reads the results as vertex textures. The targets must be acquired before either stage and given
// back after the draw. The wave textures belong to the sea and outlive the frame; they are written
// one slot ahead of the one the passes read. Each pass works in a pushed copy of the render
// context, which is popped again afterwards.
constexpr uint32_t kFloat4 = 6, kFloat1 = 2;
constexpr uint32_t kTargetFlags = 0x10000;
constexpr uint32_t kSurfaceSlot = 8;
constexpr uint32_t kDepthTest = 1, kDepthWrite = 4, kBlendAlpha = 1;
constexpr uint32_t kPointPreset = 6, kLinearPreset = 2, kVertexPreset = 1;
const char* const kTargetNames[Z3D_OceanSea::TargetCount] = {
    "engine/RenderTargetID_Water_PositionAndFoam", "engine/RenderTargetID_Water_DryPosition",
    "engine/RenderTargetID_Water_UVs",            "engine/RenderTargetID_Water_NormalsAndColor",
    "engine/RenderTargetID_Water_TempForBlur",    "engine/RenderTargetID_Water_GroundZ"};

IDirect3DVertexDeclaration9* GpuDeclaration(IDirect3DDevice9* device) {
    static const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (!device || FAILED(device->CreateVertexDeclaration(elements, &declaration))) return nullptr;
    return declaration;
}

// Leaves one colour target, no depth target and a viewport of the texture's full size, so a
// grid-sized target gets one texel per grid vertex. Each call needs a matching PopTarget.
void PushTarget(Z3D_Renderer* r, Z3D_Texture* colour) {
    Z3D_RenderContext* c = r->PushRenderContextCopy();
    c->SetColorTarget(0, colour, 0, 0);
    for (uint32_t i = 1; i < 4; ++i) c->SetColorTarget(i, nullptr, 0, 0);
    c->SetDepthTarget(nullptr);
    c->SetViewport(0, 0, int32_t(colour->width), int32_t(colour->height), 0.0f, 1.0f);
    r->ApplyRenderContext();
}

void PopTarget(Z3D_Renderer* r) {
    r->EditRenderContext();
    r->PopRenderContext();
}

}  // namespace

Z3D_OceanSea::~Z3D_OceanSea() { ReleaseGpuBuffers(); }

void Z3D_OceanSea::ReleaseGpuBuffers() {
    for (Z3D_Texture*& t : parameters.displacement) {
        if (!t) continue;
        t->ReleaseGpuTexture();
        delete t;
        t = nullptr;
    }
}

// Keeps the textures that exist and creates absent ones with a side of 2^g texels, 64 for g = 6.
// It ends with all three or none: one failure releases the others too, and the next frame's call
// tries again.
bool Z3D_OceanSea::MakeDisplacementTextures() {
    if (!sea) return false;
    for (Z3D_Texture*& t : parameters.displacement) {
        if (t) continue;
        t = new Z3D_Texture;
        t->width = t->height = 1u << sea->g;
        t->format = kFloat4;
        t->flags = Z3D_Texture::Dynamic | Z3D_Texture::NotLoaded;
        t->singleLevel = 1;
        t->addressU = t->addressV = 0;  // wrap: the field tiles the sea
        if (!t->CreateGpuTexture()) {
            Z3D_Log("[Render] ocean: no float texture for the waves; the sea is not drawn\n");
            ReleaseGpuBuffers();
            return false;
        }
    }
    return true;
}

// Fills the slot after currentDisplacement, slot 0 when that is 2, so the texture the passes
// sample is not the one being written. The index itself does not move here. The sea must not be
// null.
void Z3D_OceanSea::WriteDisplacementTexture() {
    Z3D_Texture* next = parameters.displacement[(currentDisplacement + 1) % 3];
    void* data = nullptr;
    uint32_t pitch = 0;
    if (!next || !next->Lock(&data, &pitch, 0, false, 0)) {
        Z3D_OceanBuildDisplacement(*sea, true, nullptr, 0);
        return;
    }
    // Lock reports the pitch in bytes and the build counts in floats, so 1024 bytes become 256.
    Z3D_OceanBuildDisplacement(*sea, true, static_cast<float*>(data), pitch / 4);
    next->Unlock();
}

// Targets already held are skipped, so a repeated call borrows nothing twice. Without a renderer
// or pool the slots stay null, which RunPasses and DrawSurface test before they draw.
void Z3D_OceanSea::AcquireTargets() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r || !r->targetPool) return;
    for (uint32_t i = 0; i < TargetCount; ++i) {
        if (targets[i]) continue;
        const bool ground = i == GroundTarget;
        targets[i] = r->targetPool->Acquire(kTargetNames[i], 0, ground ? 2048 : gridSize, ground ? 2048 : gridSize,
                                            ground ? kFloat1 : kFloat4, 1, kTargetFlags, nullptr);
    }
}

void Z3D_OceanSea::ReleaseTargets() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    for (Z3D_Texture*& t : targets)
        if (t && r && r->targetPool) r->targetPool->GiveBack(&t);
    for (Z3D_Texture*& t : targets) t = nullptr;
}

void Z3D_OceanSea::BeginPasses() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    // Direct3D 9 can't sample a texture while rendering into it, and the targets serve both uses,
    // so the pixel and vertex samplers are emptied first.
    r->UnbindTextures(0, 9);
    for (uint32_t s = 0; s < 4; ++s) r->BindVertexTexture(s, nullptr, kVertexPreset);
    g_Z3DDevice->SetCullMode(0);
    r->SetDepthStencilState(kDepthTest, 0);
    r->SetBlendState(0);
    r->SetAlphaTest(false);
}

void Z3D_OceanSea::EndPasses() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    g_Z3DDevice->SetCullMode(0);
    r->SetDepthStencilState(kDepthWrite, 0);
    r->SetBlendState(0);
    r->SetAlphaTest(false);
}

void Z3D_OceanSea::RunPasses(const uint8_t* techniques, uint8_t effect) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!(flags & FlagGpu) || !r || !d) return;
    for (uint32_t i = 0; i < GroundTarget; ++i)
        if (!targets[i]) return;
    Z3D_Texture* D = parameters.displacement[currentDisplacement];
    Z3D_Texture* position = targets[0];
    Z3D_Texture* blur = targets[4];
    BeginPasses();
    // The texture projection of the dry pass: clip x, y to u, v.
    float projection[4][4];
    Z3D_OceanTransposed(projector, projection);
    // For a projected point with w = 1, clip x = -1 gives u = -0.5 + 0.5 = 0 and clip y = 1 gives
    // v = -0.5 + 0.5 = 0, the texture's top left corner. The y factor is negative because v grows
    // downwards.
    for (int c = 0; c < 4; ++c) projection[0][c] *= 0.5f, projection[1][c] *= -0.5f;
    projection[0][3] += 0.5f;
    projection[1][3] += 0.5f;
    struct Pass {
        Z3D_Texture* target;
        Z3D_Texture* source;
        uint32_t preset, slot;
        bool constants;
    };
    // The order matters: position goes first because the fourth pass samples it, and that pass
    // runs before the last two passes rewrite the position target.
    std::vector<Pass> passes = {{position, D, kPointPreset, 0, true},
                                {targets[1], D, kLinearPreset, 1, true},
                                {targets[2], D, kPointPreset, 2, true},
                                {targets[3], position, kPointPreset, 3, true}};
    // A pass can't read its own target, so each blur goes out to the temporary target and comes
    // back, which leaves the results in the textures DrawSurface binds. This makes 8 passes with
    // FlagBlur and 6 without.
    if (flags & FlagBlur) {
        passes.push_back({blur, targets[3], kLinearPreset, 5, true});
        passes.push_back({targets[3], blur, kLinearPreset, 5, false});
    }
    passes.push_back({blur, position, kLinearPreset, 4, true});
    passes.push_back({position, blur, kPointPreset, 4, false});
    for (const Pass& p : passes) {
        PushTarget(r, p.target);
        r->BindTexture(0, p.source, p.preset);
        d->SetShaderKey(effect, techniques[p.slot], 0, 0);
        // The returning half of a blur uploads nothing and relies on the pass block that the half
        // before it left in the registers.
        if (p.constants) d->SetPixelShaderConstants(passRegister, &passBlock[0][0], 14);
        if (p.slot == 1) d->SetPixelShaderConstants(60, &projection[0][0], 4);
        Z3D_DrawScreenQuad();
        ++passesDrawn;
        if (p.slot == 1) r->UnbindTextures(1, 2);
        r->BindTexture(0, nullptr, 0);
        PopTarget(r);
    }
    EndPasses();
    r->ApplyRenderContextFlags(true, true);
}

void Z3D_OceanSea::DrawSurface(const uint8_t* techniques, uint8_t effect) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!d || !r || !d->D3D() || !sea) return;
    for (uint32_t i = 0; i < GroundTarget; ++i)
        if (!targets[i]) return;
    IDirect3DVertexDeclaration9* declaration = GpuDeclaration(d->D3D());
    if (!declaration) return;
    mth::Matrix4 V = mth::MTH_Matrix4InvertOrtho(recordedCamera);
    V.m[3][3] = 1.0f;
    float v[4][4], p[4][4], identity[4][4];
    Z3D_OceanTransposed(V, v);
    Z3D_OceanTransposed(r->projection, p);
    Z3D_OceanTransposed(mth::Matrix4::Identity(), identity);
    const auto t = float(SYS_GetTime());
    const float time[4] = {t, t, t, t};
    d->SetVertexShaderConstants(117, time, 1);
    d->SetVertexShaderConstants(0, &v[0][0], 4);
    d->SetVertexShaderConstants(16, &v[0][0], 4);
    d->SetVertexShaderConstants(4, &p[0][0], 4);
    d->SetVertexShaderConstants(32, &p[0][0], 4);
    d->SetVertexShaderConstants(64, &identity[0][0], 4);
    const uint32_t pixelStages[5] = {0, 4, 1, 5, 8};  // words 17, 18, 19, 20, 21
    const uint32_t presets[5] = {6, 5, 6, 6, 5};
    for (uint32_t i = 0; i < 5; ++i)
        if (parameters.textures[i]) r->BindTexture(pixelStages[i], parameters.textures[i], presets[i]);
    // The vertex samplers don't follow the target order: the dry position, target 1, sits in
    // sampler 3 after the coordinates and the normals.
    r->BindVertexTexture(0, targets[0], kVertexPreset);
    r->BindVertexTexture(1, targets[2], kVertexPreset);
    r->BindVertexTexture(2, targets[3], kVertexPreset);
    r->BindVertexTexture(3, targets[1], kVertexPreset);
    // Row 3 of the camera matrix holds its position, so this compares the sea level with the
    // camera's z. At equal heights the camera counts as above water and the sign is 1.
    underWater = sea->seaLevel > recordedCamera.m[3][2];
    const float sign[4] = {underWater ? -1.0f : 1.0f, 0, 0, 0};
    d->SetPixelShaderConstants(36, sign, 1);
    d->SetCullMode(0);
    r->SetDepthStencilState(kDepthWrite, 0);
    r->SetBlendState(kBlendAlpha);
    d->SetPixelShaderConstants(finalRegister, &finalBlock[0][0], 8);
    d->SetShaderKey(effect, techniques[kSurfaceSlot], 0, 0);
    // A vertex is 3 floats, or 12 bytes: a 64 x 64 grid has 4096 vertices in 12288 floats.
    d->DrawUserTriangles(declaration, gpuVertices.data(), uint32_t(gpuVertices.size() / 3), 12, indices.data(),
                         primitiveCount);
    r->UnbindTextures(0, 9);
    for (uint32_t s = 0; s < 4; ++s) r->BindVertexTexture(s, nullptr, kVertexPreset);
    d->SetCullMode(1);
    r->SetBlendState(0);
    d->SetDeclaration(nullptr);
    declaration->Release();
}
