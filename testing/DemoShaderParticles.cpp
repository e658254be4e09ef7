// The particles', trails' and effects' own effect of the demo shader data,
// "effects/particles.fx": the 32-byte effect vertex (position, texture
// coordinate, colour, two packed words) moved by the view-projection's
// columns (c0-c3); "tech_Sprite" shapes a round sprite from the texture
// coordinate, "tech_Ribbon" fades the colour across the ribbon (v 0 and 1
// its edges, 0.5 its middle), "tech_Trail" keeps the vertex colour.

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
              {"tech_Trail", {{fx, "tech_Trail", true, 0, kTrailPixel}}, kEffectVertex}}}};
}

}  // namespace qeltest
