/*
 * Draws the ground outside the grid from a few small integer meshes that are placed repeatedly
 * through vertex constants. The free functions compute the vertex and index lists,
 * CreateDeviceObjects uploads them once, and Render sends the shared constants and then one origin
 * and one pair of axes per draw. Render looks up the shaders and creates the buffers itself on
 * first use, so callers need no set-up step. Release empties the buffer pointers, after which the
 * next Render builds them again.
 */
#include "worldviewer/GroundPlane.h"

#include <cstring>

#include "render/device/Buffers.h"
#include "render/device/Device.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/VertexDecl.h"
#include "worldviewer/WorldViewer.h"

namespace {

// Distances in vertex units, which the axes in Render scale by 1.5, so column 3 lies 24 * 1.5 = 36
// units out. The corner mesh uses the same table in both directions, so its edges match the side
// columns.
constexpr int16_t kDistance[8] = {0, 2, 8, 24, 64, 160, 384, 32767};
constexpr uint32_t kSideRows = 33, kColumns = 8;

// Vertices run row by row, eight to a row: row 32, column 7 is index 263. The index builders
// depend on the push order in WorldViewerGroundPlaneSideVertices.
uint16_t V(uint32_t r, uint32_t c) { return uint16_t(8 * r + c); }

void Add(std::vector<uint16_t>& out, uint16_t a, uint16_t b, uint16_t c) {
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

// The caller receives the buffer's reference and gives it back through Drop. The count is in T's
// own unit: indices for an index buffer, bytes for a vertex buffer.
template <typename T>
T* Filled(const void* data, uint32_t bytes, uint32_t count) {
    auto* b = new T(count, 0);
    void* p = nullptr;
    if (b->Lock(&p, 0, 0, 0)) {
        std::memcpy(p, data, bytes);
        b->Unlock();
    }
    return b;
}

// Clearing the pointer makes a second Release harmless and lets CreateDeviceObjects see that it
// must build again.
template <class Buffer>
void Drop(Buffer*& b) {
    if (b) b->DropReference();
    b = nullptr;
}

}  // namespace

std::vector<int16_t> WorldViewerGroundPlaneSideVertices() {
    std::vector<int16_t> v;
    for (uint32_t r = 0; r < kSideRows; ++r)
        for (uint32_t c = 0; c < kColumns; ++c) {
            v.push_back(kDistance[c]);
            v.push_back(int16_t(r));
        }
    return v;
}

std::vector<int16_t> WorldViewerGroundPlaneCornerVertices() {
    std::vector<int16_t> v;
    for (uint32_t i = 0; i < kColumns; ++i)
        for (uint32_t j = 0; j < kColumns; ++j) {
            v.push_back(kDistance[j]);
            v.push_back(kDistance[i]);
        }
    return v;
}

// Rows thin out with distance: the first column pair uses all 32 row steps, the last one only 4
// steps of 8. The pairs add up to 64 + 48 + 32 + 24 + 16 + 12 + 8 = 204 triangles, the count
// Render passes for a full piece.
std::vector<uint16_t> WorldViewerGroundPlaneSideIndices() {
    std::vector<uint16_t> t;
    // Column pairs of one step, and those where the step doubles.
    const auto even = [&](uint32_t c, uint32_t step) {
        for (uint32_t r = 0; r + step <= 32; r += step) {
            Add(t, V(r, c), V(r, c + 1), V(r + step, c));
            Add(t, V(r + step, c), V(r, c + 1), V(r + step, c + 1));
        }
    };
    // Joins a column of the given step to one of twice the step with three triangles that share
    // the middle vertex (r + step, c). Using that vertex closes the seam; a plain quad would leave
    // a T-junction there.
    const auto doubling = [&](uint32_t c, uint32_t step) {
        for (uint32_t r = 0; r + 2 * step <= 32; r += 2 * step) {
            Add(t, V(r, c), V(r, c + 1), V(r + step, c));
            Add(t, V(r + step, c), V(r, c + 1), V(r + 2 * step, c + 1));
            Add(t, V(r + step, c), V(r + 2 * step, c + 1), V(r + 2 * step, c));
        }
    };
    even(0, 1);
    doubling(1, 1);
    even(2, 2);
    doubling(3, 2);
    even(4, 4);
    doubling(5, 4);
    even(6, 8);
    return t;
}

std::vector<uint16_t> WorldViewerGroundPlaneLastSideIndices() {
    const std::vector<uint16_t> side = WorldViewerGroundPlaneSideIndices();
    std::vector<uint16_t> t;
    for (size_t i = 0; i + 2 < side.size(); i += 3) {
        uint16_t k[3];
        // Subtracting 8 moves an index one row back, so 256 to 263 become 248 to 255. Three
        // triangles then repeat a vertex and drop out: two in the first column pair and one in the
        // second, leaving 201.
        for (int j = 0; j < 3; ++j) k[j] = side[i + j] >= V(32, 0) ? uint16_t(side[i + j] - 8) : side[i + j];
        if (k[0] != k[1] && k[1] != k[2] && k[0] != k[2]) Add(t, k[0], k[1], k[2]);
    }
    return t;
}

// Fans around two inner vertices, 18 at (8, 8) and 36 at (64, 64), out to row 0, column 0 and the
// far vertex 63.
std::vector<uint16_t> WorldViewerGroundPlaneCornerIndices() {
    return {0,  1,  18, 18, 1,  2,  18, 2,  3,  18, 3,  4,  18, 4,  36, 36, 4,  5,  36, 4,  5,
            36, 5,  6,  36, 6,  7,  36, 7,  63, 36, 7,  63, 36, 63, 56, 36, 56, 48, 36, 48, 40,
            36, 40, 32, 36, 32, 18, 18, 32, 24, 18, 24, 16, 18, 16, 8,  18, 16, 8,  18, 8,  0};
}

WorldViewerGroundPlane::~WorldViewerGroundPlane() { Release(); }

void WorldViewerGroundPlane::Release() {
    Drop(sideIndices_);
    Drop(lastSideIndices_);
    Drop(cornerIndices_);
    Drop(sideVertices_);
    Drop(cornerVertices_);
    delete declaration_;
    declaration_ = nullptr;
}

// The value 255 means not found yet, so a failed lookup is tried again at the next Render and a
// successful one is kept.
void WorldViewerGroundPlane::LookUpShaders() {
    if (effect != 255) return;
    const uint8_t e = Z3D_FindEffect("tolm/GroundPlane.fx");
    if (e == kZ3D_EffectNotFound) return;
    effect = e;
    static const char* const kTechniques[TechniqueCount] = {"Technique_RenderGroundPlaneZGBuffer",
                                                            "Technique_RenderGroundPlaneForward",
                                                            "Technique_RenderGroundPlaneShadow"};
    static const char* const kDefines[DefineCount] = {"MASK_LAVA", "USE_2D_RAMP", "USE_AMBIANT_CUBEMAP"};
    for (uint32_t t = 0; t < TechniqueCount; ++t) techniques[t] = Z3D_FindTechnique(e, kTechniques[t]);
    for (uint32_t d = 0; d < DefineCount; ++d) defines[d] = Z3D_ShaderDefine::Find(e, kDefines[d]);
}

void WorldViewerGroundPlane::CreateDeviceObjects() {
    // The side vertex buffer stands for the whole group, which is created and released together.
    if (!g_Z3DDevice || sideVertices_) return;
    const std::vector<uint16_t> side = WorldViewerGroundPlaneSideIndices(), last = WorldViewerGroundPlaneLastSideIndices(),
                                corner = WorldViewerGroundPlaneCornerIndices();
    const std::vector<int16_t> sv = WorldViewerGroundPlaneSideVertices(), cv = WorldViewerGroundPlaneCornerVertices();
    sideIndices_ = Filled<Z3D_IndexBuffer>(side.data(), uint32_t(side.size() * 2), uint32_t(side.size()));
    lastSideIndices_ = Filled<Z3D_IndexBuffer>(last.data(), uint32_t(last.size() * 2), uint32_t(last.size()));
    cornerIndices_ = Filled<Z3D_IndexBuffer>(corner.data(), uint32_t(corner.size() * 2), uint32_t(corner.size()));
    sideVertices_ = Filled<Z3D_VertexBuffer>(sv.data(), uint32_t(sv.size() * 2), uint32_t(sv.size() * 2));
    cornerVertices_ = Filled<Z3D_VertexBuffer>(cv.data(), uint32_t(cv.size() * 2), uint32_t(cv.size() * 2));
    auto* b = new Z3D_VertexDeclBuilder;
    Z3D_VertexElement e;
    e.Set(0, 0, Z3D_DeclShort2, Z3D_UsagePosition, 0);
    b->AddElement(e);
    // Two 16-bit values; the stride of 4 in both SetStreamSource calls must agree.
    b->vertexSize = 4;
    b->Finalize();
    declaration_ = b;
}

uint32_t WorldViewerGroundPlane::Render(uint32_t kind) {
    Z3D_Device* d = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    WorldViewerState& s = viewer_.State();
    const int32_t technique = kind == 4 ? int32_t(ZGBuffer) : kind == 3 ? int32_t(Shadow) : kind == 0 ? int32_t(Forward) : -1;
    if (!d || !r || technique < 0 || !s.gridConstants) return 0;
    LookUpShaders();
    CreateDeviceObjects();
    if (!declaration_ || !sideVertices_) return 0;
    d->SetDeclaration(declaration_->Declaration());
    // c28-c31 the view-projection (transposed), c32 (H0 - H1, H1, vector
    // 12's z and w), c33-c36 vectors 13-16 of the grid block.
    float c[9][4] = {};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) c[col][row] = r->viewProjection.m[row][col];
    const float h0 = viewer_.heightRange.h0, h1 = viewer_.heightRange.h1;
    // Stored as difference and base: t * c32.x + c32.y gives h1 at t = 0 and h0 at t = 1.
    c[4][0] = h0 - h1;
    c[4][1] = h1;
    c[4][2] = s.gridConstants[12][2];
    c[4][3] = s.gridConstants[12][3];
    for (int v = 0; v < 4; ++v) std::memcpy(c[5 + v], s.gridConstants[13 + v], sizeof c[0]);
    d->SetVertexShaderConstants(28, c[0], 9);
    // Culling is off because some axes mirror the mesh: the first side keeps the winding and the
    // second reverses it.
    d->SetCullMode(0);
    const uint64_t mask = kind == 0 ? defines[MaskLava] | defines[Use2dRamp] | defines[UseAmbiantCubemap] : 0;
    d->SetShaderKey(effect, techniques[technique], 0, mask);
    uint32_t draws = 0;
    d->SetStreamSource(0, sideVertices_->Buffer(), 4, 0);
    static constexpr struct {
        float axes[4];
        float x0, xStep, y0, yStep;  // the origin of piece p: (x0 + xStep p, y0 + yStep p)
        bool lastPiece;
    } kSides[4] = {
        {{1.5f, 0, 0, 1.5f}, 382.5f, 0, -384, 48, true},
        {{-1.5f, 0, 0, 1.5f}, -384, 0, -384, 48, true},
        {{0, -1.5f, -1.5f, 0}, -336, 48, -384, 0, false},
        {{0, 1.5f, 1.5f, 0}, -384, 48, 382.5f, 0, true},
    };
    for (uint32_t side = 0; side < 4; ++side) {
        if (!(s.simulatorExtendedFlags & (1u << (20 + side)))) continue;
        d->SetVertexShaderConstants(38, kSides[side].axes, 1);
        for (uint32_t p = 0; p < 16; ++p) {
            const float origin[4] = {kSides[side].x0 + kSides[side].xStep * float(p),
                                     kSides[side].y0 + kSides[side].yStep * float(p), 0, 0};
            d->SetVertexShaderConstants(37, origin, 1);
            // Piece 15 starts at -384 + 15 * 48 = 336. Its 31 row steps of 1.5 end at 382.5, the
            // corner origin, where 32 steps would reach 384.
            const bool last = kSides[side].lastPiece && p == 15;
            d->SetIndices((last ? lastSideIndices_ : sideIndices_)->Buffer());
            d->DrawIndexed(0, 0, 0, kSideRows * kColumns, 0, last ? 201 : 204);
            ++draws;
        }
    }
    d->SetStreamSource(0, cornerVertices_->Buffer(), 4, 0);
    d->SetIndices(cornerIndices_->Buffer());
    static constexpr float kCorners[4][6] = {{-384, -384, -1.5f, 0, 0, -1.5f},
                                             {382.5f, -384, 1.5f, 0, 0, -1.5f},
                                             {-384, 382.5f, -1.5f, 0, 0, 1.5f},
                                             {382.5f, 382.5f, 1.5f, 0, 0, 1.5f}};
    // Corners are drawn whatever the side flags say. Origin and axes go out together as c37 and
    // c38, replacing the last side's axes.
    for (const auto& k : kCorners) {
        const float cc[2][4] = {{k[0], k[1], 0, 0}, {k[2], k[3], k[4], k[5]}};
        d->SetVertexShaderConstants(37, cc[0], 2);
        d->DrawIndexed(0, 0, 0, 64, 0, 21);
        ++draws;
    }
    d->SetCullMode(1);
    d->SetVertexTexture(0, nullptr);
    return draws;
}
