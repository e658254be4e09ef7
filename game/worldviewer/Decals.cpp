#include "worldviewer/Decals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/Device.h"
#include "render/GpuResource.h"
#include "render/RenderPresets.h"
#include "render/RenderContext.h"
#include "render/RenderTargetPool.h"
#include "render/Renderer.h"
#include "render/ShaderData.h"

namespace {
// The stencil variant that passes where the ground's depth pass wrote 3.
constexpr uint32_t kGroundStencil = 9;
}  // namespace

WorldViewerLineDecal WorldViewerMakeLineDecal(const float p0[2], const float p1[2], const float p2[2], const float p3[2],
                                              float width, uint32_t colour) {
    constexpr float o = 1.5f * 255.0f;
    const float q0[2] = {p0[0] + o, p0[1] + o}, q1[2] = {p1[0] + o, p1[1] + o};
    const float dx = q1[0] - q0[0], dy = q1[1] - q0[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    const float d[2] = {length > 0.0f ? dx / length : 0.0f, length > 0.0f ? dy / length : 0.0f};
    const float e = width / 2.0f + 2.0f;
    WorldViewerLineDecal r{};
    // Across the line, and the length added at each end; a point gets a square.
    const float across[2] = {length > 0.0f ? d[1] : 0.0f, length > 0.0f ? -d[0] : -1.0f};
    const float along[2] = {length > 0.0f ? 2.0f * d[0] : e, length > 0.0f ? 2.0f * d[1] : 0.0f};
    const float signs[4][3] = {{1, -1, 0}, {-1, -1, 0}, {-1, 1, 1}, {1, 1, 1}};  // across, along, end
    for (int c = 0; c < 4; ++c) {
        const float* q = signs[c][2] != 0.0f ? q1 : q0;
        for (int k = 0; k < 2; ++k) r.corners[c][k] = q[k] + signs[c][0] * e * across[k] + signs[c][1] * along[k];
    }
    const float sx = p3[0] - p2[0], sy = p3[1] - p2[1];
    const float slope = sy != 0.0f ? sx / sy : 0.0f;
    const float divisor = slope * width;
    const float values[12] = {p0[0], p0[1], d[0], d[1], length > 0.0f ? 1.0f / length : 0.0f,
                              width != 0.0f ? 1.0f / width : 0.0f, divisor != 0.0f ? length / divisor : 0.0f, 0.5f,
                              sx, sy, p2[0], p2[1]};
    for (int i = 0; i < 12; ++i) r.registers[i] = values[i];
    const int shifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha
    for (int i = 0; i < 4; ++i) r.registers[12 + i] = float((colour >> shifts[i]) & 0xFF) / 255.0f;
    return r;
}

WorldViewerDecals::~WorldViewerDecals() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (texture_ && r && r->targetPool) r->targetPool->GiveBack(&texture_);
}

bool WorldViewerDecals::AddCircle(const WorldViewerCircle& c) {
    if (circles_.size() >= MaxCircles) return false;
    circles_.push_back(c);
    return true;
}

bool WorldViewerDecals::AddLine(const WorldViewerLineDecal& line) {
    if (lines_.size() >= MaxLines) return false;
    lines_.push_back(line);
    return true;
}

uint32_t WorldViewerDecals::PackCircles(uint32_t& cursor, float packs[8][PackVectors][4]) const {
    const uint32_t n = cursor < circles_.size() ? std::min<uint32_t>(CirclesPerQuad, uint32_t(circles_.size()) - cursor) : 0;
    const uint32_t count = (n + 3) / 4;
    for (uint32_t p = 0; p < count; ++p) {
        std::memset(packs[p], 0, sizeof packs[p]);
        for (float& f : packs[p][4]) f = 1.0f;
        for (uint32_t lane = 0; lane < 4 && 4 * p + lane < n; ++lane) {
            const WorldViewerCircle& c = circles_[cursor + 4 * p + lane];
            packs[p][0][lane] = c.x;
            packs[p][1][lane] = c.y;
            packs[p][2][lane] = c.inner * c.inner;
            packs[p][3][lane] = c.outer * c.outer;
            float profile;
            if (kind_ == 1) {
                profile = c.outer != 0.0f ? 1.0f / (c.outer * c.outer) : 0.0f;
            } else {
                const float m = 0.25f * (c.inner + c.outer) * (c.inner + c.outer);
                const float d = (m - c.inner * c.inner) * (c.outer * c.outer - m);
                profile = d != 0.0f ? 1.0f / d : 0.0f;
            }
            packs[p][4][lane] = profile;
            std::memcpy(packs[p][5 + lane], c.colour, sizeof c.colour);
        }
    }
    cursor += n;
    return count;
}

void WorldViewerDecals::ResolveShaders() {
    if (effect != 255) return;
    const uint8_t e = Z3D_FindEffect("tolm/WorldViewer_DeferedDecals.fx");
    if (e == kZ3D_EffectNotFound) return;
    effect = e;
    static const char* const kTechniques[TechniqueCount] = {"Technique_RenderTexture", "Technique_RenderForward",
                                                            "Technique_RenderDecals"};
    for (uint32_t t = 0; t < TechniqueCount; ++t) techniques[t] = Z3D_FindTechnique(e, kTechniques[t]);
    char name[32];
    for (uint32_t i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "CIRCLES_BATCH_COUNT_%u", i + 1);
        batchDefines[i] = Z3D_ShaderDefine::Find(e, name);
    }
    contourDefine = Z3D_ShaderDefine::Find(e, "EDGE_CONTOUR");
}

bool WorldViewerDecals::RenderCircles(Z3D_Texture* depth) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    quadsDrawn_ = 0;
    if (circles_.empty() || !r || !d || !r->targetPool || !depth) return false;
    ResolveShaders();
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    if (!texture_)
        texture_ = r->targetPool->Acquire("engine/Decal texture", 0, std::max(1u, w / 2), std::max(1u, h / 2), 0, 1,
                                          0x10000, &texture_);
    if (!texture_) return false;
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, texture_, 0, 0);
    r->ApplyRenderContext();
    const uint32_t none[4] = {};
    d->Clear(1, none, 1.0f, 0);
    r->SetBlendState(29);
    r->SetDepthStencilState(0, 0);
    d->SetCullMode(0);
    // The camera vector: the view ray's scale from the projection.
    const float p00 = r->projection.m[0][0], p11 = r->projection.m[1][1];
    const float rays[4] = {p00 != 0.0f ? 1.0f / p00 : 0.0f, p11 != 0.0f ? 1.0f / p11 : 0.0f, 1.0f, 0.0f};
    d->SetVertexShaderConstants(50, rays, 1);
    float view[4][4];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) view[col][row] = r->view.m[row][col];
    d->SetPixelShaderConstants(50, view[0], 4);
    d->SetTexture(8, static_cast<Z3D_GpuTexture*>(depth->gpuTexture));
    if (r->Presets()) d->SetSamplerState(8, r->Presets()->Sampler(0));
    uint32_t cursor = 0;
    float packs[8][PackVectors][4];
    for (uint32_t n; (n = PackCircles(cursor, packs)) != 0;) {
        const uint64_t mask = batchDefines[n - 1] | (kind_ == 1 ? contourDefine : 0);
        d->SetShaderKey(effect, techniques[RenderTexture], mask, mask);
        d->SetPixelShaderConstants(54, packs[0][0], n * PackVectors);
        Z3D_DrawScreenQuad();
        ++quadsDrawn_;
    }
    d->SetTexture(8, nullptr);
    r->SetBlendState(0);
    r->PopRenderContext();
    r->ApplyRenderContext();
    drawn_ = true;
    return true;
}

void WorldViewerDecals::Render() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    if (drawn_ && texture_ && r && d) {
        // The circles' texture holds every pixel whose view depth reaches a
        // circle; only those the ground's depth pass marked (stencil 3, as
        // the ground's composite reads it) are ground, not an object before it.
        r->SetDepthStencilState(1, kGroundStencil);
        r->SetBlendState(5);
        d->SetCullMode(0);
        const uint64_t mask = kind_ == 1 ? contourDefine : 0;
        d->SetShaderKey(effect, techniques[RenderForward], mask, mask);
        r->BindTexture(0, texture_, 2);
        Z3D_DrawScreenQuad();
        d->SetTexture(0, nullptr);
        r->SetBlendState(0);
        d->SetCullMode(1);
    }
    if (texture_ && r && r->targetPool) r->targetPool->GiveBack(&texture_);
    drawn_ = false;
    // The line geometry over the grid is not drawn yet: the lines of a frame go too.
    lines_.clear();
    circles_.clear();
}
