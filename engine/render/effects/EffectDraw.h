#pragma once

// What the particles, trails and effects draw with: their shared 32-byte
// vertex, the effect "effects/particles.fx" with its techniques, and the
// draws from the render side's own vertex arrays (no buffer to lock: the
// vertices are rebuilt every frame).

#include <cstdint>

// Position, texture coordinate, colour (ARGB word), two packed words (the
// corner direction and the right axis of a quad; 0 elsewhere).
struct Z3D_EffectVertex {
    float position[3];
    float u, v;
    uint32_t colour;
    uint32_t direction;
    uint32_t right;
};
static_assert(sizeof(Z3D_EffectVertex) == 32);

struct Z3D_Texture;

// Cell-blended quads: the corner's coordinate in its atlas cell and in the
// next one, and how far the particle is on towards the next (bits 24-31).
struct Z3D_CellBlendVertex {
    float position[3];
    float u, v;
    float u2, v2;
    uint32_t colour;
    uint32_t blend;
};
static_assert(sizeof(Z3D_CellBlendVertex) == 36);

// Soft quads: the depth over which the quad fades into the scene behind
// it, the particle's life fraction, and the quad's centre.
struct Z3D_SoftVertex {
    float position[3];
    float u, v;
    float radius, fade;
    uint32_t colour;
    float centre[3];
};
static_assert(sizeof(Z3D_SoftVertex) == 44);

// The formats' component masks (the vertex-format cache's bits).
constexpr uint32_t Z3D_EffectFormat = 0x3B, Z3D_CellBlendFormat = 0x800F, Z3D_SoftFormat = 0x20F;

enum class Z3D_EffectTechnique : uint8_t {
    Sprite,           // a round sprite over the quad, alpha-blended
    Ribbon,           // the colour faded across v, added
    Trail,            // the vertex colour as it is, alpha-blended
    SpriteCellBlend,  // two atlas cells mixed by the blend, times the colour
    SpriteSoft,       // the round sprite faded out where the scene lies close behind it
};
constexpr uint32_t Z3D_EffectTechniqueCount = 5;
constexpr const char* Z3D_EffectFile = "effects/particles.fx";
// The techniques' names in the effect, by Z3D_EffectTechnique.
extern const char* const Z3D_EffectTechniqueNames[Z3D_EffectTechniqueCount];

// Quads of four vertices each (corners 0-3, triangles 0 1 2 and 2 3 0).
void Z3D_EffectDrawQuads(const Z3D_EffectVertex* vertices, uint32_t quads, Z3D_EffectTechnique technique);
// Cell-blended quads over the atlas (the material fallback without one).
void Z3D_EffectDrawCellBlendQuads(const Z3D_CellBlendVertex* vertices, uint32_t quads, Z3D_Texture* atlas);
// Soft quads against the scene's view depth (the opaque scene's linear
// depth); plain sprites without it.
void Z3D_EffectDrawSoftQuads(const Z3D_SoftVertex* vertices, uint32_t quads, Z3D_Texture* sceneDepth);
// A ribbon of points, two vertices a point (its two edges).
void Z3D_EffectDrawRibbon(const Z3D_EffectVertex* vertices, uint32_t points, Z3D_EffectTechnique technique);
// Indexed triangles (16-bit indices into vertices).
void Z3D_EffectDrawTriangles(const Z3D_EffectVertex* vertices, uint32_t count, const uint16_t* indices,
                             uint32_t triangles, Z3D_EffectTechnique technique);
// The six indices of each segment of a ribbon of points (at least two).
void Z3D_FillRibbonIndices(uint16_t* out, uint32_t points);
// The effect's ids looked up again (a new shader data set).
void Z3D_ResetEffectDraw();
