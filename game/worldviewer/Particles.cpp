/*
 * Draws the simulation's particle quads and the blob sprites, and prepares the constants and the
 * table that the simulation receives. Render and RenderRefraction both start with BeginPass, which
 * clears the counters and sends the shared constants, and then call DrawSet for each set in
 * blending order. DrawBlobs follows its own path: it fills a private vertex buffer in the
 * particles' 16-byte layout and draws it through the same quad index buffer. The set number serves
 * throughout as index into the settings, the techniques and the drawn counts, so these must keep
 * one order.
 */
#include "worldviewer/Particles.h"

#include <algorithm>
#include <cstring>

#include "render/device/Buffers.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderPresets.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/VertexDecl.h"
#include "render/scene/DeferredRenderer.h"
#include "worldviewer/WorldViewer.h"

namespace {

// The order must follow the Technique enum, since LookUpShaders pairs names and slots by position
// and DrawSet picks the technique by set number.
const char* const kTechniques[WorldViewerParticles::TechniqueCount] = {
    "Technique_RenderSmoke", "Technique_RenderFire",  "Technique_RenderHeat",
    "Technique_RenderLava",  "Technique_RenderHaze", "Technique_ParticleCopyModulate", "Technique_RenderBlob"};

}  // namespace

// The declaration and the blob buffer are owned here; the particle and index buffers come from the
// viewer and are left alone.
WorldViewerParticles::~WorldViewerParticles() {
    delete declaration_;
    if (blobVertices_) blobVertices_->DropReference();
}

void WorldViewerParticles::LookUpShaders() {
    if (effect != 255) return;
    const uint8_t e = Z3D_FindEffect("tolm/TolmParticles.fx");
    if (e == kZ3D_EffectNotFound) return;
    effect = e;
    for (uint32_t t = 0; t < TechniqueCount; ++t) techniques[t] = Z3D_FindTechnique(e, kTechniques[t]);
    wireframeDefine = Z3D_ShaderDefine::Find(e, "WIREFRAME");
    volumeDefine = Z3D_ShaderDefine::Find(e, "USE_VOLUME_TEX");
}

// The layout is four shorts at 0, four normalised bytes at 8 and a colour at 12. DrawBlobs writes
// these offsets by hand and both draws use the stride 16, so a change here must be made there too.
void WorldViewerParticles::CreateVertexDeclaration() {
    if (declaration_ || !g_Z3DDevice) return;
    auto* b = new Z3D_VertexDeclBuilder;
    Z3D_VertexElement e;
    e.Set(0, 0, Z3D_DeclShort4, Z3D_UsagePosition, 0);
    b->AddElement(e);
    e.Set(0, 8, Z3D_DeclUByte4N, Z3D_UsageTexCoord, 0);
    b->AddElement(e);
    e.Set(0, 12, Z3D_DeclColor, Z3D_UsageColor, 0);
    b->AddElement(e);
    b->vertexSize = 16;
    b->Finalize();
    declaration_ = b;
}

void WorldViewerParticles::Render(uint32_t index) {
    if (!BeginPass()) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    WorldViewerState& s = viewer_.State();
    // SimulatorExtraFlags bit 29: into a half-size buffer, then laid over the scene.
    Z3D_Texture* low = nullptr;
    if ((s.simulatorExtraFlags & (1u << 29)) && r->targetPool) {
        const Z3D_RenderContext* c = r->CurrentRenderContext();
        const Z3D_Texture* colour = c ? c->colors[0] : nullptr;
        const uint32_t w = (colour ? colour->width : d->BackBufferWidth()) / 2;
        const uint32_t h = (colour ? colour->height : d->BackBufferHeight()) / 2;
        // A target 1920 x 1080 gives a buffer of 960 x 540. If a half size comes out as zero or
        // the pool gives nothing, low stays null and the particles go straight into the current
        // target.
        if (w && h && !s.lowResParticles)
            s.lowResParticles = r->targetPool->Acquire("engine/LowRedParticlesBuffer", 0, w, h, 0, 1, 0x10000,
                                                       &s.lowResParticles);
        low = s.lowResParticles;
    }
    if (low) {
        r->PushRenderContext()->SetColorTarget(0, low, 0, 0);
        r->ApplyRenderContext();
        Z3D_Viewport16 whole;
        whole.width = uint16_t(low->width);
        whole.height = uint16_t(low->height);
        d->SetViewport(whole);
        // The buffer starts at zero because it is laid over the scene afterwards, and old contents
        // would be blended in with it.
        const uint32_t clear[4] = {};
        d->Clear(1, clear, 1.0f, 0);
        r->SetDepthStencilState(0, 0);
    } else {
        r->SetDepthStencilState(1, 0);
    }
    static constexpr struct {
        uint32_t set, blend, lowBlend;
    } kForward[] = {{Fire, 5, 5}, {Haze, 5, 5}, {Smoke, 6, 35}};
    // Blending depends on order: smoke comes last, over fire and haze. Only smoke changes its
    // blend state for the half-size buffer.
    for (const auto& f : kForward) {
        r->SetDepthStencilState(1, 0);
        r->SetBlendState(low ? f.lowBlend : f.blend);
        DrawSet(f.set, index);
    }
    if (low) {
        // The scene's targets must be back before low is bound as a texture, since until then it
        // is the render target.
        r->PopRenderContext();
        r->ApplyRenderContext();
        r->BindTexture(0, low, 1);
        r->SetBlendState(1);
        d->SetShaderKey(effect, techniques[CopyModulate], 0, 0);
        d->SetCullMode(0);
        Z3D_DrawScreenQuad();
        // Unbound before it goes back to the pool, so that the stage doesn't keep a texture which
        // another user may take as a target.
        d->SetTexture(0, nullptr);
        r->targetPool->GiveBack(&s.lowResParticles);
    }
    r->SetBlendState(0);
    d->SetCullMode(1);
}

bool WorldViewerParticles::BeginPass() {
    // Cleared before the checks, so a pass that can't draw reports zero. Both passes clear all
    // five counts, so QuadsDrawn tells only of the latest pass.
    std::memset(drawn_, 0, sizeof drawn_);
    const WorldViewerState& s = viewer_.State();
    if (!Z3D_GetRenderer() || !g_Z3DDevice || !s.gridConstants) return false;
    LookUpShaders();
    CreateVertexDeclaration();
    SetDrawConstants();
    SetQuadPlacement(s);
    g_Z3DDevice->SetCullMode(0);
    return true;
}

void WorldViewerParticles::SetDrawConstants() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (!r || !d) return;
    if (Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer; deferred && deferred->normalPosition)
        deferred->BindGBufferPosition(0);
    if (!r->msaaOn) {
        // The water's targets are made here if they don't exist yet, as the particles may need the
        // depth before the water has created it.
        if (!viewer_.water.GetColorDepthTarget()) viewer_.water.CreateTargets(r->screenWidth, r->screenHeight);
        if (Z3D_Texture* depth = viewer_.water.GetColorDepthTarget()) r->BindTexture(1, depth, 0);
    }
    // The simulation's reference point (its matrix's inverse translation) and the time.
    const float* m = nullptr;
    if (MeridanWorld* w = Z3D_GetSimulationWorld()) m = w->particleMatrix;
    float c0[4] = {};
    if (m) {
        // The rigid inverse's translation: -t R^T for rows R and translation t.
        for (int c = 0; c < 3; ++c) c0[c] = -(m[12] * m[c * 4] + m[13] * m[c * 4 + 1] + m[14] * m[c * 4 + 2]);
    }
    const float c1[4] = {float(viewer_.unfrozenTime), 0.0f, 0.0f, 0.0f};
    d->SetVertexShaderConstants(0, c0, 1);
    d->SetVertexShaderConstants(1, c1, 1);
    // Eight consecutive floats of the state: the ground tint, then the grid manager's values.
    const WorldViewerState& s = viewer_.State();
    float f[8];
    std::memcpy(f, s.groundTint, sizeof s.groundTint);
    std::memcpy(f + 2, s.gridManagerValues, sizeof s.gridManagerValues);
    // The first value is (f[1] - f[0]) * f[2]: with 2, 5 and 0.5 it is 1.5. The module's value
    // takes the fourth place of c50, which moves f[4] to f[7] into c51.
    const float pixel[8] = {-(f[0] - f[1]) * f[2], f[2], f[3], moduleValue, f[4], f[5], f[6], f[7]};
    d->SetPixelShaderConstants(50, pixel, 2);
}

void WorldViewerParticles::RenderRefraction(uint32_t index) {
    if (!BeginPass()) return;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    for (uint32_t set : {uint32_t(Lava), uint32_t(Heat)}) {
        r->SetDepthStencilState(1, 0);
        r->SetBlendState(1);
        DrawSet(set, index);
    }
    r->SetBlendState(0);
    d->SetCullMode(1);
}

void WorldViewerParticles::DrawSet(uint32_t set, uint32_t index) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    // The terrain's record; the defaults until a terrain material gives one.
    const WorldViewerParticleSettings* record = settings[set] ? settings[set] : &defaults_;
    Z3D_VertexBuffer* vb = viewer_.ParticleBuffer(set, index);
    Z3D_IndexBuffer* ib = viewer_.QuadIndexBuffer();
    // Leaving here keeps the set's count at the zero that BeginPass wrote.
    if (!record || !vb || !ib || !declaration_) return;
    if (record->texture) r->BindTexture(0, record->texture, 6);
    d->SetStreamSource(0, vb->Buffer(), 16, 0);
    d->SetIndices(ib->Buffer());
    d->SetDeclaration(declaration_->Declaration());
    // The same mask goes into both mask arguments, so the define is switched on or off in both
    // together.
    const uint64_t mask = record->flag ? 0 : volumeDefine;
    d->SetShaderKey(effect, techniques[set], mask, mask);
    const uint32_t n = viewer_.ParticleQuadCount(set);
    // The index buffer covers one chunk and is reused by moving the base vertex, four per quad. A
    // chunk has 65536 vertices, the reach of a 16-bit index. For 20000 quads the draws are 16384
    // at base 0 and 3616 at base 65536.
    for (uint32_t first = 0; first < n; first += ChunkQuads) {
        const uint32_t quads = std::min(ChunkQuads, n - first);
        d->DrawIndexed(0, int32_t(first * 4), 0, 4 * quads, 0, 2 * quads);
    }
    drawn_[set] = n;
    if (record->texture) d->SetTexture(0, nullptr);
}

WorldViewerParticles::WorldViewerParticles(WorldViewer& viewer) : viewer_(viewer) {
    // What a hand-over before the first terrain gives: the records' defaults.
    const WorldViewerParticleSettings* none[5] = {};
    FillConstants(none);
}

// Fills the sixteen rows in a fixed order: fire 0 to 4, smoke 5 to 10, lava 11 to 14, haze 15. The
// heat record isn't read. Each fallback equals the default of the field it replaces, so a missing
// record and an untouched one give the same block.
void WorldViewerParticles::FillConstants(const WorldViewerParticleSettings* const records[5]) {
    const auto splat = [this](uint32_t r, float v) {
        for (float& c : constants_[r]) c = v;
    };
    const auto copy = [this](uint32_t r, const float v[4]) { std::memcpy(constants_[r], v, sizeof constants_[r]); };
    static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const WorldViewerParticleSettings *fire = records[Fire], *smoke = records[Smoke], *lava = records[Lava],
                                      *haze = records[Haze];
    copy(0, fire ? fire->colourA : kWhite);
    copy(1, fire ? fire->colourB : kWhite);
    splat(2, fire ? fire->a : 0.0f);
    splat(3, fire ? fire->b : 1.0f);
    splat(4, fire ? fire->d : 1.0f);
    copy(5, smoke ? smoke->colourA : kWhite);
    copy(6, smoke ? smoke->colourB : kWhite);
    splat(7, smoke ? smoke->a : 0.0f);
    splat(8, smoke ? smoke->b : 1.0f);
    // Here e comes before d, unlike the order of the fields.
    splat(9, smoke ? smoke->e : 1.0f);
    splat(10, smoke ? smoke->d : 1.0f);
    // The default 768 gives 768 * 0.125 = 96, the same as the fallback.
    splat(11, lava ? lava->c * 0.125f : 96.0f);
    copy(12, lava ? lava->colourA : kWhite);
    copy(13, lava ? lava->colourB : kWhite);
    splat(14, lava ? lava->b : 1.0f);
    // The haze value counts only when a lava record is present as well.
    splat(15, lava && haze ? haze->b : 1.0f);
}

void WorldViewerParticles::UpdateConstants() {
    // Without a terrain the block keeps its last values and isn't reset.
    if (!viewer_.terrain) return;
    FillConstants(settings);
}

void WorldViewerParticles::SendKindTable(MeridanWorld* world, const WorldViewerState& state) {
    if (!world || !state.kindParametersHeld) return;
    // The world gets the address of this object's copy, which stays valid while the object lives,
    // whatever becomes of the state's table. The copy reads 64 * 16 = 1024 bytes from the state.
    std::memcpy(kindTable_, state.kindParameters, sizeof kindTable_);
    world->SetKindParameterTable(kindTable_);
}

// Callers must have checked the device, the renderer and the grid constants. The ground plane
// writes c28 to c38 too, so the placement has to be sent anew for each pass.
void WorldViewerParticles::SetQuadPlacement(const WorldViewerState& s) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    // The shaders place the quads by the grid constants; c37 the projection's
    // scales in grid cells (1.5 units a cell).
    g_Z3DDevice->SetVertexShaderConstants(20, s.gridConstants[0], 17);
    const float scale[4] = {1.5f * r->projection.m[0][0], 1.5f * r->projection.m[1][1], 0.0f, 0.0f};
    g_Z3DDevice->SetVertexShaderConstants(37, scale, 1);
}

void WorldViewerParticles::DrawBlobs(const MeridanBlob* blobs, uint32_t count) {
    blobsDrawn_ = 0;
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    WorldViewerState& s = viewer_.State();
    Z3D_IndexBuffer* ib = viewer_.QuadIndexBuffer();
    if (!r || !d || !blobs || !count || !s.gridConstants || !ib) return;
    LookUpShaders();
    CreateVertexDeclaration();
    if (!blobVertices_) blobVertices_ = new Z3D_VertexBuffer(BlobCapacity * kMeridanParticleQuadBytes, 3);
    // Blobs past the capacity of 256 are dropped, which also keeps the writes inside the buffer.
    const uint32_t n = std::min(count, BlobCapacity);
    void* p = nullptr;
    if (!declaration_ || !blobVertices_->Lock(&p, 0, 0, 0)) return;
    // The particles' vertex: place and radius in eighths, the corner, white.
    const auto eighths = [](float v) { return int16_t(std::clamp(v * 8.0f, -32768.0f, 32767.0f)); };
    for (uint32_t b = 0; b < n; ++b)
        for (uint32_t c = 0; c < 4; ++c) {
            auto* v = static_cast<uint8_t*>(p) + (size_t(b) * 4 + c) * 16;
            const int16_t place[4] = {eighths(blobs[b].x), eighths(blobs[b].y), eighths(blobs[b].z),
                                      eighths(blobs[b].radius)};
            std::memcpy(v, place, sizeof place);
            // Bit 0 of c selects the first coordinate and bit 1 the second, so the corners run (0,
            // 0), (1, 0), (0, 1), (1, 1) once normalised. The shared quad indices rely on the
            // vertex order.
            const uint8_t corner[4] = {uint8_t((c & 1) ? 255 : 0), uint8_t((c & 2) ? 255 : 0), 0, 0};
            std::memcpy(v + 8, corner, 4);
            const uint32_t white = 0xFFFFFFFFu;
            std::memcpy(v + 12, &white, 4);
        }
    blobVertices_->Unlock();
    SetQuadPlacement(s);
    d->SetCullMode(0);
    r->SetBlendState(0);
    r->SetDepthStencilState(0, 0);
    d->SetStreamSource(0, blobVertices_->Buffer(), 16, 0);
    d->SetIndices(ib->Buffer());
    d->SetDeclaration(declaration_->Declaration());
    d->SetShaderKey(effect, techniques[Blob], 0, 0);
    // One draw is enough: 256 blobs need 1024 vertices, far less than one chunk of the index
    // buffer.
    d->DrawIndexed(0, 0, 0, 4 * n, 0, 2 * n);
    blobsDrawn_ = n;
}
