#pragma once

// Line decals on the grid: the record a script's line becomes, with the
// quad around it and the constants of its draw.

#include <cstdint>
#include <vector>

#include "render/device/RenderUtil.h"

struct WorldViewerLineDecal {
    float corners[4][2];
    // Pixel registers 50-53 of the line's draw: origin, direction, 1/L,
    // 1/w, L / (slope x w), 0.5, p3 - p2, p2, colour.
    float registers[16];
    uint32_t firstIndex = 0, indexCount = 0;
};

// From the points p0, p1 (the line) and p2, p3 (the slope's reference), the
// width and the colour (0xAARRGGBB). A zero length, width or slope gives 0
// for the terms that would divide by it; a zero-length line keeps a square
// of w / 2 + 2 on every side.
WorldViewerLineDecal WorldViewerMakeLineDecal(const float p0[2], const float p1[2], const float p2[2], const float p3[2],
                                              float width, uint32_t colour);

// One of the viewer's two decal lists: plain circles and lines (list 0), or
// merged circles drawn as contours (list 1). The circles of a frame are
// drawn into a half-size screen texture by the scene's view depth, which the
// forward pass then adds over the scene; the lists empty after it.
class WorldViewer;
class MeridanWorld;
class Z3D_VertexBuffer;
class Z3D_IndexBuffer;
class Z3D_VertexDeclBuilder;
struct Z3D_Texture;

struct WorldViewerCircle {
    float x, y, inner, outer;
    float colour[4];
};

class WorldViewerDecals {
public:
    static constexpr uint32_t CirclesPerQuad = 32, PackVectors = 9;
    // Scripts add marks every frame: a list past this is full (the mark is dropped).
    static constexpr uint32_t MaxCircles = 4096, MaxLines = 1024;
    enum Technique : uint32_t { RenderTexture, RenderForward, RenderDecals, TechniqueCount };

    // The lines' geometry over the grid: two vertices a column of a row
    // span (written by the simulation), six indices a cell.
    static constexpr uint32_t LineVertices = 8192, LineIndices = 16384, LineVertexBytes = 16, GridCells = 512;

    WorldViewerDecals(WorldViewer& viewer, uint32_t kind);
    ~WorldViewerDecals();
    WorldViewerDecals(const WorldViewerDecals&) = delete;
    WorldViewerDecals& operator=(const WorldViewerDecals&) = delete;

    // Answers false when the list is full.
    bool AddCircle(const WorldViewerCircle& c);
    bool AddLine(const WorldViewerLineDecal& line);
    // Packs up to 32 circles from `cursor` four by four into nine vectors a
    // pack (x, y, inner², outer², profile, four colours); a short last pack
    // is zeroed first with profile 1. Answers the packs (0 at the end) and
    // moves the cursor on.
    uint32_t PackCircles(uint32_t& cursor, float packs[8][PackVectors][4]) const;
    void ResolveShaders();
    // The frame's circles into the decal texture, by the scene's view depth
    // on `depth`; answers whether any were drawn.
    bool RenderCircles(Z3D_Texture* depth);
    // The forward pass: the decal texture added over the current target,
    // then both lists emptied.
    void Render();

    // The lines' row spans over the grid into the CPU copies, each line's
    // index range kept in its record; then one lock a buffer.
    void BuildLineGeometry(MeridanWorld* world);
    // The grid cells a triangle (grid coordinates) covers, row by row.
    void RasterizeTriangle(MeridanWorld* world, const float a[2], const float b[2], const float c[2]);
    // `n` cells from `x` on grid row `row` (both less 1024), clipped to the
    // grid; dropped when the buffers have no room.
    void EmitRowSpan(MeridanWorld* world, int32_t x, int32_t row, int32_t n);
    void UploadLineGeometry();
    void DrawLines();
    uint32_t LineVertexCount() const { return vertexCount_; }
    uint32_t LineIndexCount() const { return indexCount_; }
    const uint16_t* LineIndexData() const { return indices_.data(); }
    const WorldViewerLineDecal& Line(uint32_t i) const { return lines_[i]; }
    uint32_t LinesDrawn() const { return linesDrawn_; }

    uint32_t CircleCount() const { return uint32_t(circles_.size()); }
    uint32_t LineCount() const { return uint32_t(lines_.size()); }
    uint32_t Kind() const { return kind_; }
    uint32_t QuadsDrawn() const { return quadsDrawn_; }
    // The circles went into the decal texture this frame (the forward pass composites them).
    bool CirclesDrawn() const { return drawn_; }
    Z3D_Texture* DecalTexture() const { return texture_; }

    uint8_t effect = 255;
    uint8_t techniques[TechniqueCount] = {143, 143, 143};
    uint64_t batchDefines[8] = {};
    uint64_t contourDefine = 0;

private:
    WorldViewer& viewer_;
    uint32_t kind_;
    std::vector<WorldViewerCircle> circles_;
    std::vector<WorldViewerLineDecal> lines_;
    Z3D_Texture* texture_ = nullptr;  // "engine/Decal texture", one frame long
    bool drawn_ = false;
    uint32_t quadsDrawn_ = 0, linesDrawn_ = 0;
    MeridanProfileMarker traversal_;
    std::vector<uint8_t> vertices_;  // the CPU copies
    std::vector<uint16_t> indices_;
    uint32_t vertexCount_ = 0, indexCount_ = 0;
    Z3D_VertexBuffer* vertexBuffer_ = nullptr;
    Z3D_IndexBuffer* indexBuffer_ = nullptr;
    Z3D_VertexDeclBuilder* declaration_ = nullptr;
};
