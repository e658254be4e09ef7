// The light shafts' effect of the demo shader data, "lighting/lightShaft.fx":
// the volume drawn into the quarter-size shaft target, the scene's depth
// reduced to that size, and the blur. Defines: NO_SHAPE (bit 0, the light
// has no shaft texture), NO_MODUL (bit 1, no second texture).

#include <string>

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

constexpr uint32_t kNoShape = 0x1, kNoModulation = 0x2;

// The volume's points by world x view-projection (c0-c3); the first set
// passed on, the second texture's coordinate the first set scaled by
// c22.y and moved along the slice's own direction (the second set) by the
// noise offset c22.x; the fade (colour 0's first byte) passed on.
const char* const kShaftVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\ndcl_color0 v3\ndcl_position o0\n"
    "dcl_texcoord0 o1\ndcl_texcoord1 o2\ndcl_color0 o3\ndef c30, 0, 1, 0, 0\ndp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\n"
    "dp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmov o1, v1\nmul r0.xy, v1, c22.y\nmad o2.xy, v2, c22.x, r0\n"
    "mov o2.zw, c30.xxxy\nmov o3, v3\n";

// The light's colour (c0, blue first, already times its intensity share)
// times the fade, the shape (s0) and the modulation (s2).
std::string ShaftPixel(uint32_t mask) {
    std::string s =
        "ps_3_0\ndef c30, 0, 1, 0, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\ndcl_color0 v2\ndcl_2d s0\ndcl_2d s2\n"
        "mul r0.xyz, c0.zyx, v2.x\nmov r0.w, v2.x\n";
    if (!(mask & kNoShape)) s += "texld r1, v0, s0\nmul r0, r0, r1\n";
    if (!(mask & kNoModulation)) s += "texld r2, v1, s2\nmul r0, r0, r2\n";
    s += "mov oC0, r0\n";
    return s;
}

// The G-buffer's view depth (s15 w) as device depth by the projection's
// two terms (c0.x + c0.y / z); a pixel nothing drew (z 0) lies at the far end.
const char* const kDepthReduction =
    "ps_3_0\ndef c30, 0.0001, 1, 0, 1000000\ndcl_texcoord0 v0.xy\ndcl_2d s15\ntexld r0, v0, s15\n"
    "add r1.x, r0.w, -c30.x\ncmp r0.w, r1.x, r0.w, c30.w\nrcp r1.y, r0.w\nmad r1.z, r1.y, c0.y, c0.x\n"
    "min r1.z, r1.z, c30.y\nmax r1.z, r1.z, c30.z\nmov oC0, c30.z\nmov oDepth, r1.z\n";

// The screen quad with the blur's step (c0.xy) passed on.
const char* const kBlurVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\n"
    "mov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\nmov o2, c0\n";

// Three taps along the step: a half of the middle, a quarter each side.
const char* const kBlurPixel =
    "ps_3_0\ndef c30, 0.25, 0.5, 0, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\ndcl_2d s0\ntexld r0, v0, s0\n"
    "add r1.xy, v0, v1\ntexld r2, r1, s0\nadd r1.xy, v0, -v1\ntexld r3, r1, s0\nmul r0, r0, c30.y\n"
    "mad r0, r2, c30.x, r0\nmad oC0, r3, c30.x, r0\n";

}  // namespace

std::vector<DemoEffect> ShaftEffects() {
    const char* fx = "lighting\\lightshaft.fx";
    DemoTechnique shaft{"tech_Shaft", {}, kShaftVertex};
    for (uint32_t mask = 0; mask < 4; ++mask) shaft.pixels.push_back({fx, "tech_Shaft", true, mask, ShaftPixel(mask)});
    return {{fx,
             {shaft,
              {"tech_ZBufResize", {{fx, "tech_ZBufResize", true, 0, kDepthReduction}}, DemoQuadVertex()},
              {"tech_ShaftBlur", {{fx, "tech_ShaftBlur", true, 0, kBlurPixel}}, kBlurVertex}},
             {"NO_SHAPE", "NO_MODUL"}}};
}

}  // namespace qeltest
