#include "render/effects/EffectDraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/device/Device.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"

const char* const Z3D_EffectTechniqueNames[Z3D_EffectTechniqueCount] = {"tech_Sprite", "tech_Ribbon", "tech_Trail"};

namespace {

constexpr uint32_t kDepthTest = 1, kBlendAlpha = 1, kBlendAdd = 14;
// Vertices one draw of 16-bit indices reaches.
constexpr uint32_t kMaxVertices = 65536;

struct DrawState {
    bool lookedUp = false;
    uint8_t effect = kZ3D_EffectNotFound;
    uint8_t techniques[Z3D_EffectTechniqueCount] = {kZ3D_TechniqueNotFound, kZ3D_TechniqueNotFound, kZ3D_TechniqueNotFound};
    std::vector<uint16_t> indices;
};

DrawState& State() {
    static DrawState s;
    return s;
}

void LookUp(DrawState& s) {
    if (s.lookedUp) return;
    s.lookedUp = true;
    s.effect = Z3D_FindEffect(Z3D_EffectFile);
    if (s.effect == kZ3D_EffectNotFound) return;
    for (uint32_t i = 0; i < Z3D_EffectTechniqueCount; ++i)
        s.techniques[i] = Z3D_FindTechnique(s.effect, Z3D_EffectTechniqueNames[i]);
}

// Made for each draw and given back after it: nothing of ours outlives a
// device that is destroyed or reset between frames.
IDirect3DVertexDeclaration9* Declaration(IDirect3DDevice9* device) {
    IDirect3DVertexDeclaration9* declaration = nullptr;
    static const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 24, D3DDECLTYPE_UBYTE4N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 28, D3DDECLTYPE_UBYTE4N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
        D3DDECL_END()};
    if (!device || FAILED(device->CreateVertexDeclaration(elements, &declaration))) return nullptr;
    return declaration;
}

// Shader, constants and states of a technique; false when it cannot draw.
IDirect3DVertexDeclaration9* Begin(Z3D_EffectTechnique technique) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!d || !r || !d->D3D()) return nullptr;
    DrawState& s = State();
    LookUp(s);
    const uint8_t t = s.techniques[uint32_t(technique)];
    if (s.effect == kZ3D_EffectNotFound || t == kZ3D_TechniqueNotFound) return nullptr;
    IDirect3DVertexDeclaration9* declaration = Declaration(d->D3D());
    if (!declaration) return nullptr;
    d->SetShaderKey(s.effect, t, 0, 0);
    float m[4][4];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) m[row][col] = r->viewProjection.m[col][row];
    d->SetVertexShaderConstants(0, &m[0][0], 4);
    d->SetCullMode(0);
    r->SetDepthStencilState(kDepthTest, 0);
    r->SetBlendState(technique == Z3D_EffectTechnique::Ribbon ? kBlendAdd : kBlendAlpha);
    r->SetAlphaTest(false);
    return declaration;
}

void End(IDirect3DVertexDeclaration9* declaration) {
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->SetBlendState(0);
    if (g_Z3DDevice) g_Z3DDevice->SetDeclaration(nullptr);
    declaration->Release();
}

}  // namespace

void Z3D_FillQuadIndices(uint16_t* out, uint32_t quads) {
    for (uint32_t i = 0; i < quads; ++i) {
        const auto b = uint16_t(4 * i);
        const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
        std::memcpy(out + 6 * i, six, sizeof six);
    }
}

void Z3D_FillRibbonIndices(uint16_t* out, uint32_t points) {
    for (uint32_t i = 0; i + 1 < points; ++i) {
        const auto a = uint16_t(2 * i);
        const uint16_t six[6] = {a, uint16_t(a + 1), uint16_t(a + 3), uint16_t(a + 3), uint16_t(a + 2), a};
        std::memcpy(out + 6 * i, six, sizeof six);
    }
}

void Z3D_EffectDrawQuads(const Z3D_EffectVertex* vertices, uint32_t quads, Z3D_EffectTechnique technique) {
    if (!vertices || quads == 0) return;
    IDirect3DVertexDeclaration9* declaration = Begin(technique);
    if (!declaration) return;
    DrawState& s = State();
    // Split so that no index wraps past 16 bits.
    constexpr uint32_t kQuadsPerDraw = kMaxVertices / 4;
    const uint32_t batch = std::min(quads, kQuadsPerDraw);
    if (s.indices.size() < size_t(batch) * 6) {
        s.indices.resize(size_t(batch) * 6);
        Z3D_FillQuadIndices(s.indices.data(), batch);
    }
    for (uint32_t first = 0; first < quads; first += kQuadsPerDraw) {
        const uint32_t n = std::min(kQuadsPerDraw, quads - first);
        g_Z3DDevice->DrawUserTriangles(declaration, vertices + size_t(first) * 4, n * 4, sizeof(Z3D_EffectVertex),
                                       s.indices.data(), n * 2);
    }
    End(declaration);
}

void Z3D_EffectDrawRibbon(const Z3D_EffectVertex* vertices, uint32_t points, Z3D_EffectTechnique technique) {
    if (!vertices || points < 2 || points * 2 > kMaxVertices) return;
    IDirect3DVertexDeclaration9* declaration = Begin(technique);
    if (!declaration) return;
    std::vector<uint16_t> indices(size_t(points - 1) * 6);
    Z3D_FillRibbonIndices(indices.data(), points);
    g_Z3DDevice->DrawUserTriangles(declaration, vertices, points * 2, sizeof(Z3D_EffectVertex), indices.data(),
                                   (points - 1) * 2);
    End(declaration);
}

void Z3D_EffectDrawTriangles(const Z3D_EffectVertex* vertices, uint32_t count, const uint16_t* indices,
                             uint32_t triangles, Z3D_EffectTechnique technique) {
    if (!vertices || !indices || count == 0 || triangles == 0 || count > kMaxVertices) return;
    IDirect3DVertexDeclaration9* declaration = Begin(technique);
    if (!declaration) return;
    g_Z3DDevice->DrawUserTriangles(declaration, vertices, count, sizeof(Z3D_EffectVertex), indices, triangles);
    End(declaration);
}

void Z3D_ResetEffectDraw() {
    DrawState& s = State();
    s.lookedUp = false;
    s.effect = kZ3D_EffectNotFound;
    for (uint8_t& t : s.techniques) t = kZ3D_TechniqueNotFound;
}
