// The particles', trails' and effects' own effect of the demo shader data,
// "effects/particles.fx": the 32-byte effect vertex (position, texture
// coordinate, colour, two packed words) moved by the view-projection's
// columns (c0-c3); "tech_Sprite" shapes a round sprite from the texture
// coordinate, "tech_Ribbon" fades the colour across the ribbon (v 0 and 1
// its edges, 0.5 its middle), "tech_Trail" keeps the vertex colour.
// "tech_SpriteCellBlend" reads the 36-byte vertex and mixes two atlas cells
// (s0), "tech_SpriteSoft" the 44-byte one and fades the round sprite out
// where the scene's view depth (s1) lies within its radius behind it.

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

const char* const kEffectVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_color0 v2\ndcl_position o0\ndcl_texcoord0 o1\ndcl_color0 o2\n"
    "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmov o1, v1\nmov o2, v2\n";

// Alpha times 2 (1 - r^2), saturated, r the distance from the quad's middle
// in its own [-1, 1] units.
const char* const kSpritePixel =
    "ps_3_0\ndef c30, 2, -1, 1, 0\ndcl_texcoord0 v0.xy\ndcl_color0 v1\nmad r0.xy, v0, c30.x, c30.y\n"
    "mul r0.xy, r0, r0\nadd r0.z, r0.x, r0.y\nadd r0.z, c30.z, -r0.z\nmul_sat r0.z, r0.z, c30.x\n"
    "mul r1.w, v1.w, r0.z\nmov r1.xyz, v1\nmov oC0, r1\n";

// Alpha times 1 - |2v - 1|.
const char* const kRibbonPixel =
    "ps_3_0\ndef c30, 2, -1, 1, 0\ndcl_texcoord0 v0.xy\ndcl_color0 v1\nmad r0.x, v0.y, c30.x, c30.y\n"
    "abs r0.x, r0.x\nadd_sat r0.x, c30.z, -r0.x\nmul r1.w, v1.w, r0.x\nmov r1.xyz, v1\nmov oC0, r1\n";

// Cell blending: coordinates 0 and 1 the corner in the two cells, colour
// 1's alpha how far on towards the second.
const char* const kCellBlendVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\ndcl_color0 v3\ndcl_color1 v4\n"
    "dcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\ndcl_color0 o3\ndcl_color1 o4\n"
    "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmov o1, v1\nmov o2, v2\n"
    "mov o3, v3\nmov o4, v4\n";
const char* const kCellBlendPixel =
    "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\ndcl_color0 v2\ndcl_color1 v3\ndcl_2d s0\n"
    "texld r0, v0, s0\ntexld r1, v1, s0\nlrp r2, v3.w, r1, r0\nmul oC0, r2, v2\n";

// Soft quads: coordinate 1 (radius, life fraction) and the clip position
// (its w the view depth) passed on.
const char* const kSoftVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_color0 v2\ndcl_texcoord1 v3\n"
    "dcl_position o0\ndcl_texcoord0 o1\ndcl_color0 o2\ndcl_texcoord1 o3\ndcl_texcoord2 o4\n"
    "dp4 r0.x, v0, c0\ndp4 r0.y, v0, c1\ndp4 r0.z, v0, c2\ndp4 r0.w, v0, c3\nmov o0, r0\nmov o4, r0\n"
    "mov o1, v1\nmov o2, v2\nmov o3, v3\n";
// The sprite's alpha times saturate((scene depth - own depth) / radius),
// the scene's view depth read at the pixel's screen coordinate.
const char* const kSoftPixel =
    "ps_3_0\ndef c30, 2, -1, 1, 0\ndef c32, 0.5, -0.5, 0.5, 0.5\ndcl_texcoord0 v0.xy\ndcl_color0 v1\n"
    "dcl_texcoord1 v2.xy\ndcl_texcoord2 v3\ndcl_2d s1\nmad r0.xy, v0, c30.x, c30.y\nmul r0.xy, r0, r0\n"
    "add r0.z, r0.x, r0.y\nadd r0.z, c30.z, -r0.z\nmul_sat r0.z, r0.z, c30.x\nrcp r3.w, v3.w\n"
    "mul r3.xy, v3, r3.w\nmad r3.xy, r3, c32, c32.zwzw\ntexld r2, r3, s1\nadd r2.x, r2.x, -v3.w\n"
    "rcp r2.y, v2.x\nmul_sat r2.x, r2.x, r2.y\nmul r0.z, r0.z, r2.x\nmul r1.w, v1.w, r0.z\nmov r1.xyz, v1\n"
    "mov oC0, r1\n";

// The vertex colour as it is.
const char* const kTrailPixel = "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_color0 v1\nmov oC0, v1\n";

// The renderer's basic material: the texture times the colour; the texture
// times the light map (stage 1, on the second coordinate); the light map
// as it is.
const char* const kBasicVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\ndcl_color0 v3\ndcl_position o0\n"
    "dcl_texcoord0 o1\ndcl_texcoord1 o2\ndcl_color0 o3\ndp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\n"
    "dp4 o0.w, v0, c3\nmov o1, v1\nmov o2, v2\nmov o3, v3\n";
const char* const kBasicTexPixel =
    "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_color0 v1\ndcl_2d s0\ntexld r0, v0, s0\nmul oC0, r0, v1\n";
const char* const kLightMapPixel =
    "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\ndcl_2d s0\ndcl_2d s1\ntexld r0, v0, s0\n"
    "texld r1, v1, s1\nmul oC0, r0, r1\n";
const char* const kCopyLightMapPixel =
    "ps_3_0\ndcl_texcoord1 v0.xy\ndcl_2d s1\ntexld r0, v0, s1\nmov oC0, r0\n";

}  // namespace

std::vector<DemoTechnique> BasicMaterialTechniques(const char* fx) {
    return {{"tech_BasicTex", {{fx, "tech_BasicTex", true, 0, kBasicTexPixel}}, kBasicVertex},
            {"tech_LightMap", {{fx, "tech_LightMap", true, 0, kLightMapPixel}}, kBasicVertex},
            {"tech_CopyLightMap", {{fx, "tech_CopyLightMap", true, 0, kCopyLightMapPixel}}, kBasicVertex}};
}

std::vector<DemoEffect> ParticleEffects() {
    const char* fx = "effects\\particles.fx";
    return {{fx,
             {{"tech_Sprite", {{fx, "tech_Sprite", true, 0, kSpritePixel}}, kEffectVertex},
              {"tech_Ribbon", {{fx, "tech_Ribbon", true, 0, kRibbonPixel}}, kEffectVertex},
              {"tech_Trail", {{fx, "tech_Trail", true, 0, kTrailPixel}}, kEffectVertex},
              {"tech_SpriteCellBlend", {{fx, "tech_SpriteCellBlend", true, 0, kCellBlendPixel}}, kCellBlendVertex},
              {"tech_SpriteSoft", {{fx, "tech_SpriteSoft", true, 0, kSoftPixel}}, kSoftVertex}}}};
}

}  // namespace qeltest
