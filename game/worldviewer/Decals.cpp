/*
 * Collects circles and lines for a frame and draws them over the ground by two separate paths.
 * Circles are packed into shader constants and drawn as screen quads into a half-size texture,
 * which is later laid over the pixels the stencil marks as ground. Lines become rectangles, the
 * grid cells under them become triangles in two dynamic buffers, and each line draws its own index
 * range. AddCircle and AddLine come first, then RenderCircles, then Render, which composites the
 * texture, returns it to the pool and empties both lists for the next frame.
 */
#include "worldviewer/Decals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "meridan/Meridan.h"
#include "render/device/Buffers.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderPresets.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/VertexDecl.h"
#include "worldviewer/WorldViewer.h"

namespace {
// The stencil variant that passes where the ground's depth pass wrote 3.
constexpr uint32_t kGroundStencil = 9;
}  // namespace

// Turns the segment p0 to p1 into a rectangle for the cell search and 16 floats for the shader; p2
// and p3 give a second direction. The corners carry the grid origin's shift, the registers keep
// the points as passed.
WorldViewerLineDecal WorldViewerMakeLineDecal(const float p0[2], const float p1[2], const float p2[2], const float p3[2],
                                              float width, uint32_t colour) {
    constexpr float o = 1.5f * float(kMeridanDecalOrigin);
    const float q0[2] = {p0[0] + o, p0[1] + o}, q1[2] = {p1[0] + o, p1[1] + o};
    const float dx = q1[0] - q0[0], dy = q1[1] - q0[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    const float d[2] = {length > 0.0f ? dx / length : 0.0f, length > 0.0f ? dy / length : 0.0f};
    // Half the width plus a margin of 2 on each side. A line from (0,0) to (10,0) of width 2 has e
    // = 3 and, before the shift, corners from (-2,-3) to (12,3).
    const float e = width / 2.0f + 2.0f;
    WorldViewerLineDecal r{};
    // Across the line, and the length added at each end; a point gets a square.
    const float across[2] = {length > 0.0f ? d[1] : 0.0f, length > 0.0f ? -d[0] : -1.0f};
    // A line gets 2 more at each end. A point has no direction, so it gets e along x and e along
    // y: a square of side 2e.
    const float along[2] = {length > 0.0f ? 2.0f * d[0] : e, length > 0.0f ? 2.0f * d[1] : 0.0f};
    // The order walks round the outline, which BuildLineGeometry relies on when it splits the
    // rectangle into triangles 0-1-2 and 2-3-0.
    const float signs[4][3] = {{1, -1, 0}, {-1, -1, 0}, {-1, 1, 1}, {1, 1, 1}};  // across, along, end
    for (int c = 0; c < 4; ++c) {
        const float* q = signs[c][2] != 0.0f ? q1 : q0;
        for (int k = 0; k < 2; ++k) r.corners[c][k] = q[k] + signs[c][0] * e * across[k] + signs[c][1] * along[k];
    }
    const float sx = p3[0] - p2[0], sy = p3[1] - p2[1];
    // Run of p2 to p3 per unit of y. With p2 (0,0), p3 (2,4), width 2 and length 10 the slope is
    // 0.5, the divisor 1 and the seventh value 10. A zero slope, height or width yields 0 instead
    // of a division by zero.
    const float slope = sy != 0.0f ? sx / sy : 0.0f;
    const float divisor = slope * width;
    const float values[12] = {p0[0], p0[1], d[0], d[1], length > 0.0f ? 1.0f / length : 0.0f,
                              width != 0.0f ? 1.0f / width : 0.0f, divisor != 0.0f ? length / divisor : 0.0f, 0.5f,
                              sx, sy, p2[0], p2[1]};
    for (int i = 0; i < 12; ++i) r.registers[i] = values[i];
    // The colour is packed with alpha in the top byte and blue in the lowest: 0x80FF0000 gives red
    // 1, green 0, blue 0 and alpha about 0.5.
    const int shifts[4] = {16, 8, 0, 24};  // red, green, blue, alpha
    for (int i = 0; i < 4; ++i) r.registers[12 + i] = float((colour >> shifts[i]) & 0xFF) / 255.0f;
    return r;
}

// The line arrays get their full size here and never grow; EmitRowSpan checks against the same
// limits before it writes. The profiler marker is registered only if a profiler exists.
WorldViewerDecals::WorldViewerDecals(WorldViewer& viewer, uint32_t kind)
    : viewer_(viewer), kind_(kind), vertices_(size_t(LineVertices) * LineVertexBytes), indices_(LineIndices) {
    if (MeridanProfiler* p = Z3D_GetSimulationProfiler()) {
        traversal_.words[1] = p->RegisterMarker(kind == 1 ? "DecalsContour : Grid traversal" : "Decals : Grid traversal",
                                                64, 0);
        traversal_.words[0] = g_meridanInterface->context;
    }
}

// The texture belongs to the pool and is returned, provided renderer and pool still exist. The
// buffers and the declaration are owned here and may be null if no line was ever drawn.
WorldViewerDecals::~WorldViewerDecals() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (texture_ && r && r->targetPool) r->targetPool->GiveBack(&texture_);
    delete vertexBuffer_;
    delete indexBuffer_;
    delete declaration_;
}

// Adds one row of n cells from column x, two triangles per cell. Neighbouring cells share a pair
// of vertices, so 3 cells take 8 vertices and 18 indices.
void WorldViewerDecals::EmitRowSpan(MeridanWorld* world, int32_t x, int32_t row, int32_t n) {
    constexpr int32_t kLast = int32_t(GridCells) - 1;
    if (row < 0 || row > kLast || n <= 0) return;
    // Both ends are clamped, so a span partly outside is cut and one wholly outside has no cells:
    // x = -2 with n = 5 becomes columns 0 to 2.
    const int32_t x0 = std::clamp(x, 0, kLast), x1 = std::clamp(x + n, 0, kLast);
    const uint32_t cells = uint32_t(x1 - x0);
    // A span that does not fit is dropped whole, before either count changes, so indices never
    // point past the vertices.
    if (!cells || vertexCount_ + 2 * cells + 2 > LineVertices || indexCount_ + 6 * cells > LineIndices) return;
    const uint32_t first = vertexCount_;
    vertexCount_ += 2 * cells + 2;
    if (world)
        world->FillDecalRow({uint32_t(x0), uint32_t(row), cells, 255}, vertices_.data() + size_t(first) * LineVertexBytes);
    // The cells' diagonals alternate like a chequer board.
    static constexpr uint16_t kPatterns[2][6] = {{0, 1, 2, 2, 1, 3}, {0, 1, 3, 3, 2, 0}};
    for (uint32_t c = 0; c < cells; ++c) {
        // The low bit depends on column plus row, not on where the span starts. In row 3 the cell
        // at column 6 gets pattern 1 whether its span begins at 5 or at 6, so overlapping spans
        // split a cell along the same diagonal.
        const uint16_t* pattern = kPatterns[((uint32_t(x0) ^ uint32_t(row)) + c) & 1u];
        for (uint32_t i = 0; i < 6; ++i) indices_[indexCount_++] = uint16_t(first + 2 * c + pattern[i]);
    }
}

// Walks the grid rows the triangle crosses and emits for each the range of columns it touches.
// Coordinates are in cells, offset by 1024; the offset is taken off again in the call to
// EmitRowSpan.
void WorldViewerDecals::RasterizeTriangle(MeridanWorld* world, const float a[2], const float b[2], const float c[2]) {
    const float* v[3] = {a, b, c};
    std::sort(v, v + 3, [](const float* l, const float* r) { return l[1] < r[1]; });
    for (const float* p : v)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
    // x on the edge from p to q at height y, y inside the edge's range.
    const auto at = [](const float* p, const float* q, float y) {
        // A level edge has no single x at its height. The smaller end is taken, and the corner
        // test below adds the other.
        return q[1] != p[1] ? p[0] + (q[0] - p[0]) * (y - p[1]) / (q[1] - p[1]) : std::min(p[0], q[0]);
    };
    // Rows clipped to the grid's (with its offset) before stepping.
    const float low = std::max(v[0][1], 1024.0f), high = std::min(v[2][1], 1024.0f + float(GridCells));
    // Catches a triangle without height as well as one wholly above or below the grid.
    if (low >= high) return;
    for (int32_t row = int32_t(std::floor(low)); float(row) < high; ++row) {
        const float y0 = std::max(float(row), v[0][1]), y1 = std::min(float(row + 1), v[2][1]);
        // The span over the row: the long edge and the short ones at both
        // heights, and the corners inside the row.
        float lo = at(v[0], v[2], y0), hi = lo;
        const auto take = [&](float x) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        };
        take(at(v[0], v[2], y1));
        // The middle corner divides the short side: heights up to it lie on the first short edge,
        // the rest on the second.
        for (float y : {y0, y1}) take(y <= v[1][1] ? at(v[0], v[1], y) : at(v[1], v[2], y));
        // Needed when a corner lies between the two heights. For (0,0), (4,0.5), (0,1) the edges
        // give x = 0 at both heights, and only the middle corner widens the span to 4.
        for (const float* p : v)
            if (p[1] >= y0 && p[1] <= y1) take(p[0]);
        lo = std::max(lo, 0.0f);
        hi = std::min(hi, 1024.0f + float(GridCells) + 1.0f);
        // Rounded outwards so that partly covered cells count: a span from 1029.2 to 1031.5 gives
        // x 1029 and end 1032, which is 3 cells from column 5. If the clipping has left lo beyond
        // hi, the count is not positive and EmitRowSpan ignores it.
        const int32_t x = int32_t(std::floor(lo)), end = int32_t(std::ceil(hi));
        EmitRowSpan(world, x - 1024, row - 1024, end - x);
    }
}

// Rebuilds the geometry of all lines from nothing and notes in each line the index range that
// DrawLines will draw.
void WorldViewerDecals::BuildLineGeometry(MeridanWorld* world) {
    MeridanProfileScope scope(traversal_);
    vertexCount_ = indexCount_ = 0;
    for (WorldViewerLineDecal& line : lines_) {
        line.firstIndex = indexCount_;
        float g[4][2];
        // A cell is 1.5 units wide, so a corner at 30 lands on 1044, which is column or row 20
        // once the offset is removed.
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 2; ++k) g[c][k] = line.corners[c][k] / 1.5f + 1024.0f;
        RasterizeTriangle(world, g[0], g[1], g[2]);
        RasterizeTriangle(world, g[2], g[3], g[0]);
        line.indexCount = indexCount_ - line.firstIndex;
    }
    UploadLineGeometry();
}

// The buffers are created on the first upload at full capacity, so later frames lock and refill
// them instead of creating new ones.
void WorldViewerDecals::UploadLineGeometry() {
    if (!g_Z3DDevice || !vertexCount_) return;
    if (!vertexBuffer_) vertexBuffer_ = new Z3D_VertexBuffer(LineVertices * LineVertexBytes, Z3D_BufferDynamic | Z3D_BufferWriteOnly);
    if (!indexBuffer_) indexBuffer_ = new Z3D_IndexBuffer(LineIndices, Z3D_BufferDynamic | Z3D_BufferWriteOnly);
    void* p = nullptr;
    if (vertexBuffer_->Lock(&p, 0, vertexCount_ * LineVertexBytes, 0) && p) {
        std::memcpy(p, vertices_.data(), size_t(vertexCount_) * LineVertexBytes);
        vertexBuffer_->Unlock();
    }
    p = nullptr;
    // This lock is asked for in indices, the vertex lock above in bytes; the copy doubles the
    // count because an index has two bytes.
    if (indexBuffer_->Lock(&p, 0, indexCount_, 0) && p) {
        std::memcpy(p, indices_.data(), size_t(indexCount_) * 2);
        indexBuffer_->Unlock();
    }
}

// Draws what BuildLineGeometry uploaded, with one call per line since each has its own constants.
// Blend 0 and cull mode 1 are set at the end for the steps that follow.
void WorldViewerDecals::DrawLines() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    linesDrawn_ = 0;
    if (lines_.empty() || !indexCount_ || !r || !d || !vertexBuffer_ || !indexBuffer_) return;
    if (!declaration_) {
        declaration_ = new Z3D_VertexDeclBuilder;
        Z3D_VertexElement e;
        e.Set(0, 0, Z3D_DeclFloat4, Z3D_UsagePosition, 0);
        declaration_->AddElement(e);
        declaration_->vertexSize = LineVertexBytes;
        declaration_->Finalize();
    }
    ResolveShaders();
    r->SetDepthStencilState(1, 0);
    d->SetCullMode(0);
    d->SetDeclaration(declaration_->Declaration());
    r->SetBlendState(29);
    d->SetShaderKey(effect, techniques[RenderDecals], 0, 0);
    d->SetIndices(indexBuffer_->Buffer());
    d->SetStreamSource(0, vertexBuffer_->Buffer(), LineVertexBytes, 0);
    r->BindTexture(0, viewer_.State().decalTexture, 6);
    for (const WorldViewerLineDecal& line : lines_) {
        // A line may have no triangles, when it lies off the grid or its spans no longer fitted.
        if (line.indexCount < 3) continue;
        d->SetPixelShaderConstants(50, line.registers, 4);
        // All lines share one vertex range, and only the index range differs. 18 indices make 6
        // triangles.
        d->DrawIndexed(0, 0, 0, vertexCount_, line.firstIndex, line.indexCount / 3);
        ++linesDrawn_;
    }
    r->SetBlendState(0);
    d->SetCullMode(1);
}

// Returns false and drops the circle once the list is full. Accepted circles stay until Render
// clears them.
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

// Packs the next circles from the cursor on, four to a pack, and moves the cursor past them; a
// result of 0 ends the caller's loop. Six circles give two packs, the second with two lanes in
// use. CirclesPerQuad must not exceed 32, as there is room for eight packs.
uint32_t WorldViewerDecals::PackCircles(uint32_t& cursor, float packs[8][PackVectors][4]) const {
    // The cursor is compared first because the subtraction is unsigned and would wrap if it lay
    // past the end.
    const uint32_t n = cursor < circles_.size() ? std::min<uint32_t>(CirclesPerQuad, uint32_t(circles_.size()) - cursor) : 0;
    const uint32_t count = (n + 3) / 4;
    for (uint32_t p = 0; p < count; ++p) {
        std::memset(packs[p], 0, sizeof packs[p]);
        // Lanes without a circle keep zero radii and a profile of 1.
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
                // m is the square of the mean radius, and the profile is the reciprocal of (m -
                // inner²)(outer² - m). Radii 2 and 4 give m = 9 and 1 / (5 * 7) = 1/35. Equal
                // radii make the product 0, and the profile is then 0.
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

// Does its work once. While the effect is not found the index stays 255 and each later call tries
// again.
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
        // Entry i belongs to i + 1 packs, which is why RenderCircles indexes with n - 1.
        batchDefines[i] = Z3D_ShaderDefine::Find(e, name);
    }
    contourDefine = Z3D_ShaderDefine::Find(e, "EDGE_CONTOUR");
}

// Draws all collected circles into the half-size texture and sets drawn_, without which Render
// does not composite them. False means nothing was drawn.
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
    // The reciprocals undo the projection's scale: a p00 of 2 gives 0.5. A zero entry gives 0
    // instead of a division by zero.
    const float rays[4] = {p00 != 0.0f ? 1.0f / p00 : 0.0f, p11 != 0.0f ? 1.0f / p11 : 0.0f, 1.0f, 0.0f};
    d->SetVertexShaderConstants(50, rays, 1);
    float view[4][4];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) view[col][row] = r->view.m[row][col];
    // The view matrix, transposed above, fills registers 50 to 53. The packs start at 54, so it
    // survives from batch to batch.
    d->SetPixelShaderConstants(50, view[0], 4);
    d->SetTexture(8, static_cast<Z3D_GpuTexture*>(depth->gpuTexture));
    if (r->Presets()) d->SetSamplerState(8, r->Presets()->Sampler(0));
    uint32_t cursor = 0;
    float packs[8][PackVectors][4];
    for (uint32_t n; (n = PackCircles(cursor, packs)) != 0;) {
        // The shader variant must match the number of packs uploaded: five packs select
        // batchDefines[4].
        const uint64_t mask = batchDefines[n - 1] | (kind_ == 1 ? contourDefine : 0);
        d->SetShaderKey(effect, techniques[RenderTexture], mask, mask);
        d->SetPixelShaderConstants(54, packs[0][0], n * PackVectors);
        Z3D_DrawScreenQuad();
        ++quadsDrawn_;
    }
    // The depth texture is unbound so that it can serve as a depth target again.
    d->SetTexture(8, nullptr);
    r->SetBlendState(0);
    r->PopRenderContext();
    // Binds the caller's targets again; the pop is followed by an explicit apply so that later
    // draws do not go into the circle texture.
    r->ApplyRenderContext();
    drawn_ = true;
    return true;
}

void WorldViewerDecals::Render() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* d = g_Z3DDevice;
    linesDrawn_ = 0;
    // Without bit 28 the lines are not drawn, but they are still cleared at the end.
    if (!lines_.empty() && (viewer_.State().simulatorFlags & (1u << 28))) {
        BuildLineGeometry(Z3D_GetSimulationWorld());
        DrawLines();
    }
    // drawn_ is set by RenderCircles alone, so a frame without circles skips the composite.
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
    // Returned whether or not it was composited; the next RenderCircles acquires one again at the
    // screen size of that time.
    if (texture_ && r && r->targetPool) r->targetPool->GiveBack(&texture_);
    drawn_ = false;
    lines_.clear();
    vertexCount_ = indexCount_ = 0;
    circles_.clear();
}
