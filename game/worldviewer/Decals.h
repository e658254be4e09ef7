#pragma once

// Line decals on the grid: the record a script's line becomes, with the
// quad around it and the constants of its draw.

#include <cstdint>
#include <vector>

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

    WorldViewerDecals(WorldViewer& viewer, uint32_t kind) : viewer_(viewer), kind_(kind) {}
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

    uint32_t CircleCount() const { return uint32_t(circles_.size()); }
    uint32_t LineCount() const { return uint32_t(lines_.size()); }
    uint32_t Kind() const { return kind_; }
    uint32_t QuadsDrawn() const { return quadsDrawn_; }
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
    uint32_t quadsDrawn_ = 0;
};
