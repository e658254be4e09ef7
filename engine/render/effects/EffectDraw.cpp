/*
 * Draws sprites, ribbons and indexed triangles straight from the caller's vertex memory. Each
 * public draw rejects empty input, then Begin resolves the technique, makes a declaration and sets
 * shader, constants and render states; after the draw, End resets the blend state and releases the
 * declaration. Technique ids and quad indices persist between draws in one shared DrawState
 * without a lock, so the draws belong on one thread.
 */
#include "render/effects/EffectDraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/device/Device.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/materials/MaterialBlocks.h"

// The order must match Z3D_EffectTechnique: LookUp stores ids by position here, and Begin reads
// them by enum value.
const char* const Z3D_EffectTechniqueNames[Z3D_EffectTechniqueCount] = {
    "tech_Sprite", "tech_Ribbon", "tech_Trail", "tech_SpriteCellBlend", "tech_SpriteSoft"};

namespace {

constexpr uint32_t kDepthTest = 1, kBlendAlpha = 1, kBlendAdd = 14;
// Vertices one draw of 16-bit indices reaches.
constexpr uint32_t kMaxVertices = 65536;

// Z3D_ResetEffectDraw clears the ids but leaves `indices`, whose pattern does not depend on any
// shader data.
struct DrawState {
    bool lookedUp = false;
    uint8_t effect = kZ3D_EffectNotFound;
    uint8_t techniques[Z3D_EffectTechniqueCount] = {kZ3D_TechniqueNotFound, kZ3D_TechniqueNotFound,
                                                    kZ3D_TechniqueNotFound, kZ3D_TechniqueNotFound,
                                                    kZ3D_TechniqueNotFound};
    std::vector<uint16_t> indices;
};

DrawState& State() {
    static DrawState s;
    return s;
}

void LookUp(DrawState& s) {
    if (s.lookedUp) return;
    // Set before the search, so a missing effect is searched for once and not again at every draw
    // until a reset.
    s.lookedUp = true;
    s.effect = Z3D_FindEffect(Z3D_EffectFile);
    if (s.effect == kZ3D_EffectNotFound) return;
    for (uint32_t i = 0; i < Z3D_EffectTechniqueCount; ++i)
        s.techniques[i] = Z3D_FindTechnique(s.effect, Z3D_EffectTechniqueNames[i]);
}

// Made for each draw and given back after it: nothing of ours outlives a
// device that is destroyed or reset between frames. Colours are ARGB words,
// so declared as D3DCOLOR; the blend word's top byte reaches alpha.
IDirect3DVertexDeclaration9* Declaration(IDirect3DDevice9* device, uint32_t format) {
    constexpr BYTE kDefault = D3DDECLMETHOD_DEFAULT;
    // Five elements and the end marker. The first two are common to the three formats: 12 bytes of
    // position and 8 of coordinate, so the rest begins at 20.
    D3DVERTEXELEMENT9 elements[6] = {{0, 0, D3DDECLTYPE_FLOAT3, kDefault, D3DDECLUSAGE_POSITION, 0},
                                     {0, 12, D3DDECLTYPE_FLOAT2, kDefault, D3DDECLUSAGE_TEXCOORD, 0}};
    if (format == Z3D_EffectFormat) {
        // Colour, direction and right axis take 4 bytes each, ending at 32, the size of
        // Z3D_EffectVertex.
        elements[2] = {0, 20, D3DDECLTYPE_D3DCOLOR, kDefault, D3DDECLUSAGE_COLOR, 0};
        elements[3] = {0, 24, D3DDECLTYPE_UBYTE4N, kDefault, D3DDECLUSAGE_NORMAL, 0};
        elements[4] = {0, 28, D3DDECLTYPE_UBYTE4N, kDefault, D3DDECLUSAGE_TANGENT, 0};
    } else {
        // Both longer formats: a second pair, the colour at 28, then their own word.
        elements[2] = {0, 20, D3DDECLTYPE_FLOAT2, kDefault, D3DDECLUSAGE_TEXCOORD, 1};
        elements[3] = {0, 28, D3DDECLTYPE_D3DCOLOR, kDefault, D3DDECLUSAGE_COLOR, 0};
        // The soft format ends with the three-float centre at 32 to 44, the cell-blend format with
        // its blend word at 32 to 36. Both ends must match the vertex structs' sizes, which are
        // the strides used to draw.
        if (format == Z3D_SoftFormat) elements[4] = {0, 32, D3DDECLTYPE_FLOAT3, kDefault, D3DDECLUSAGE_TEXCOORD, 5};
        else elements[4] = {0, 32, D3DDECLTYPE_D3DCOLOR, kDefault, D3DDECLUSAGE_COLOR, 1};
    }
    elements[5] = D3DDECL_END();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (!device || FAILED(device->CreateVertexDeclaration(elements, &declaration))) return nullptr;
    return declaration;
}

// Shader, constants and states of a technique; false when it cannot draw.
IDirect3DVertexDeclaration9* Begin(Z3D_EffectTechnique technique, uint32_t format = Z3D_EffectFormat) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!d || !r || !d->D3D()) return nullptr;
    DrawState& s = State();
    LookUp(s);
    const uint8_t t = s.techniques[uint32_t(technique)];
    if (s.effect == kZ3D_EffectNotFound || t == kZ3D_TechniqueNotFound) return nullptr;
    // The last step that can fail, ahead of any state change: a null return leaves the device's
    // states alone. A non-null result must be passed to End.
    IDirect3DVertexDeclaration9* declaration = Declaration(d->D3D(), format);
    if (!declaration) return nullptr;
    d->SetShaderKey(s.effect, t, 0, 0);
    float m[4][4];
    // Transposed on the way, so that each of the four constant registers holds one column of the
    // matrix: m[0][3] is taken from viewProjection.m[3][0].
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) m[row][col] = r->viewProjection.m[col][row];
    d->SetVertexShaderConstants(0, &m[0][0], 4);
    d->SetCullMode(0);
    r->SetDepthStencilState(kDepthTest, 0);
    // Ribbon alone is additive; the other techniques blend by alpha.
    r->SetBlendState(technique == Z3D_EffectTechnique::Ribbon ? kBlendAdd : kBlendAlpha);
    r->SetAlphaTest(false);
    return declaration;
}

void End(IDirect3DVertexDeclaration9* declaration) {
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->SetBlendState(0);
    // The device lets go of the declaration before its reference is released. Depth, cull and
    // alpha-test settings stay as Begin left them.
    if (g_Z3DDevice) g_Z3DDevice->SetDeclaration(nullptr);
    declaration->Release();
}

}  // namespace

// Segment i joins vertices 2i to 2i+3; segment 1 gives 2 3 5, 5 4 2. `out` needs 6 * (points - 1)
// entries. Writing the test as i + 1 < points makes 0 or 1 points write nothing, where points - 1
// would wrap at zero.
void Z3D_FillRibbonIndices(uint16_t* out, uint32_t points) {
    for (uint32_t i = 0; i + 1 < points; ++i) {
        const auto a = uint16_t(2 * i);
        const uint16_t six[6] = {a, uint16_t(a + 1), uint16_t(a + 3), uint16_t(a + 3), uint16_t(a + 2), a};
        std::memcpy(out + 6 * i, six, sizeof six);
    }
}

namespace {

// Split so that no index wraps past 16 bits.
void DrawQuadBatches(IDirect3DVertexDeclaration9* declaration, const void* vertices, uint32_t stride,
                     uint32_t quads) {
    DrawState& s = State();
    constexpr uint32_t kQuadsPerDraw = kMaxVertices / 4;
    const uint32_t batch = std::min(quads, kQuadsPerDraw);
    // Grows only, up to 16,384 quads. A smaller batch uses the front of the array, since a quad's
    // indices do not depend on how many follow.
    if (s.indices.size() < size_t(batch) * 6) {
        s.indices.resize(size_t(batch) * 6);
        Z3D_FillQuadIndices(s.indices.data(), batch);
    }
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    for (uint32_t first = 0; first < quads; first += kQuadsPerDraw) {
        const uint32_t n = std::min(kQuadsPerDraw, quads - first);
        // The vertex pointer moves on while the indices start from 0 again. 20,000 quads become
        // draws of 16,384 and 3,616, the second starting 65,536 vertices in. The size_t cast keeps
        // the byte offset from being computed in 32 bits.
        g_Z3DDevice->DrawUserTriangles(declaration, bytes + size_t(first) * 4 * stride, n * 4, stride,
                                       s.indices.data(), n * 2);
    }
}

void DrawFormatQuads(const void* vertices, uint32_t stride, uint32_t quads, Z3D_EffectTechnique technique,
                     uint32_t format) {
    if (!vertices || quads == 0) return;
    IDirect3DVertexDeclaration9* declaration = Begin(technique, format);
    if (!declaration) return;
    DrawQuadBatches(declaration, vertices, stride, quads);
    End(declaration);
}

}  // namespace

void Z3D_EffectDrawQuads(const Z3D_EffectVertex* vertices, uint32_t quads, Z3D_EffectTechnique technique) {
    DrawFormatQuads(vertices, sizeof(Z3D_EffectVertex), quads, technique, Z3D_EffectFormat);
}

void Z3D_EffectDrawCellBlendQuads(const Z3D_CellBlendVertex* vertices, uint32_t quads, Z3D_Texture* atlas) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    // Tested here as well as in DrawFormatQuads, so that an empty call does not replace the
    // texture on stage 0.
    if (!r || !vertices || quads == 0) return;
    r->BindTexture(0, atlas ? atlas : Z3D_MaterialFallbackTexture(), 0);
    DrawFormatQuads(vertices, sizeof(Z3D_CellBlendVertex), quads, Z3D_EffectTechnique::SpriteCellBlend,
                    Z3D_CellBlendFormat);
}

void Z3D_EffectDrawSoftQuads(const Z3D_SoftVertex* vertices, uint32_t quads, Z3D_Texture* sceneDepth) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r || !vertices || quads == 0) return;
    // Without the scene's depth nothing is there to fade against.
    const bool soft = sceneDepth && g_Z3DDevice;
    if (soft) r->BindTexture(1, sceneDepth, 0);
    // The plain-sprite fallback still passes Z3D_SoftFormat, because the vertices keep their
    // 44-byte layout whichever technique shades them.
    DrawFormatQuads(vertices, sizeof(Z3D_SoftVertex), quads,
                    soft ? Z3D_EffectTechnique::SpriteSoft : Z3D_EffectTechnique::Sprite, Z3D_SoftFormat);
}

void Z3D_EffectDrawRibbon(const Z3D_EffectVertex* vertices, uint32_t points, Z3D_EffectTechnique technique) {
    // A ribbon is not split into batches: 32,768 points fill the 65,536 vertices exactly, and
    // 32,769 are not drawn.
    if (!vertices || points < 2 || points * 2 > kMaxVertices) return;
    IDirect3DVertexDeclaration9* declaration = Begin(technique);
    if (!declaration) return;
    // Ten points are 20 vertices and 9 segments, hence 54 indices and 18 triangles.
    std::vector<uint16_t> indices(size_t(points - 1) * 6);
    Z3D_FillRibbonIndices(indices.data(), points);
    g_Z3DDevice->DrawUserTriangles(declaration, vertices, points * 2, sizeof(Z3D_EffectVertex), indices.data(),
                                   (points - 1) * 2);
    End(declaration);
}

void Z3D_EffectDrawTriangles(const Z3D_EffectVertex* vertices, uint32_t count, const uint16_t* indices,
                             uint32_t triangles, Z3D_EffectTechnique technique) {
    // The index values themselves are not checked: the caller supplies three per triangle, each
    // below `count`.
    if (!vertices || !indices || count == 0 || triangles == 0 || count > kMaxVertices) return;
    IDirect3DVertexDeclaration9* declaration = Begin(technique);
    if (!declaration) return;
    g_Z3DDevice->DrawUserTriangles(declaration, vertices, count, sizeof(Z3D_EffectVertex), indices, triangles);
    End(declaration);
}

// The next draw looks the names up again. Without this, ids from the previous shader data would go
// on being used.
void Z3D_ResetEffectDraw() {
    DrawState& s = State();
    s.lookedUp = false;
    s.effect = kZ3D_EffectNotFound;
    for (uint8_t& t : s.techniques) t = kZ3D_TechniqueNotFound;
}
