// The shaders of the screen-effect and self-illuminated materials: the
// self-illumination (tech_RenderSelfIllum), the LDR bloom effect's mask
// (tech_RenderMask) and glow source (tech_RenderBloom3D) passes, and the
// refraction's distortion (tech_Refraction).

#include <string>

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

// Positions through c0-c3, texture coordinate 0 (moved by transform slot
// 0, c47-c48, with the vertex define of bit `uvBit`) and, when given, the
// vertex constant colourRegister to the pixel shader as colour 0.
std::string MaterialVertex(uint32_t mask, uint32_t uvBit, int colourRegister) {
    std::string s =
        "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_color0 o2\n"
        "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\n";
    if (mask & uvBit)
        s += "mul r0.xy, v1.x, c47.xy\nmad r0.xy, v1.y, c48.xy, r0\nadd r0.x, r0.x, c47.w\nadd r0.y, r0.y, c48.w\n"
             "mov o1.xy, r0\n";
    else
        s += "mov o1.xy, v1\n";
    if (colourRegister >= 0) {
        s += "mov o2, c";
        s += std::to_string(colourRegister);
        s += '\n';
    }
    return s;
}

std::string SelfIllumVertex(uint32_t mask) { return MaterialVertex(mask, 2, -1); }
std::string MaskVertex(uint32_t mask) { return MaterialVertex(mask, 0, 6); }
std::string BloomVertex(uint32_t mask) { return MaterialVertex(mask, 0, 7); }

// The refraction's coordinates: stage 0's through slot 0 (c47-c48) to o1,
// the mask's through slot 1 (c49-c50) to o3, with USE_UV_TRANSFORM (bit 0).
std::string RefractionVertex(uint32_t mask) {
    std::string s =
        "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o3\n"
        "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\n";
    if (mask & 1)
        s += "mul r0.xy, v1.x, c47.xy\nmad r0.xy, v1.y, c48.xy, r0\nadd r0.x, r0.x, c47.w\nadd r0.y, r0.y, c48.w\n"
             "mov o1.xy, r0\nmul r1.xy, v1.x, c49.xy\nmad r1.xy, v1.y, c50.xy, r1\nadd r1.x, r1.x, c49.w\n"
             "add r1.y, r1.y, c50.w\nmov o3.xy, r1\n";
    else
        s += "mov o1.xy, v1\nmov o3.xy, v1\n";
    return s;
}

}  // namespace

// Self-illumination: s0 times the diffuse colour c0, lit by nothing but its
// own light c1 (times s1 with the mask, b0); b1 drops texels whose alpha is
// below c2.x. The mask writes the switches c6 through the channels its
// blend state opens; the glow source is s2 times c7.
std::vector<DemoEffect> MaterialEffects() {
    const char* selfIllum = "material\\selfillumopaque.fx";
    const char* bloom = "postprocess\\ldrbloom_3dpass.fx";
    const std::string surface =
        "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\ndcl_2d s1\ntexld r0, v0, s0\nmul r0, r0, c0\nmov r1, c1\n"
        "if b0\ntexld r2, v0, s1\nmul r1, r1, r2\nendif\n"
        "if b1\nadd r3, r0.w, -c2.x\ntexkill r3\nendif\nmul oC0.xyz, r0, r1\nmov oC0.w, r0.w\n";
    const std::string mask = "ps_3_0\ndcl_color0 v0\nmov oC0, v0\n";
    const std::string glow =
        "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_color0 v1\ndcl_2d s2\ntexld r0, v0, s2\nmul oC0, r0, v1\n";
    // The distortion: s0's red and green as a signed offset, times the
    // strength c0.x and the mask s1's red, stored biased by one half in red
    // and green; the mask's red in alpha.
    const char* refraction = "postprocess\\refraction_3dpass.fx";
    const std::string distortion =
        "ps_3_0\ndef c30, 0, 1, 0.5, 2\ndef c31, -1, 0, 0, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\ndcl_2d s0\n"
        "dcl_2d s1\ntexld r0, v0, s0\ntexld r1, v1, s1\nmad r0.xy, r0, c30.w, c31.x\nmul r0.xy, r0, c0.x\n"
        "mul r0.xy, r0, r1.x\nmad oC0.xy, r0, c30.z, c30.z\nmov oC0.z, c30.x\nmov oC0.w, r1.x\n";
    return {{selfIllum,
             {{"tech_RenderSelfIllum",
               {{selfIllum, "tech_RenderSelfIllum", true, 0, surface}, {selfIllum, "tech_RenderSelfIllum", true, 1, surface}},
               nullptr, {0, 1, 2, 3}, SelfIllumVertex}},
             {"TONEMAP_ON_THE_FLY", "USE_UV_TRANSFORM"}},
            {bloom,
             {{"tech_RenderMask", {{bloom, "tech_RenderMask", true, 0, mask}}, nullptr, {0}, MaskVertex},
              {"tech_RenderBloom3D", {{bloom, "tech_RenderBloom3D", true, 0, glow}}, nullptr, {0}, BloomVertex}}},
            {refraction,
             {{"tech_Refraction", {{refraction, "tech_Refraction", true, 0, distortion}}, nullptr, {0, 1}, RefractionVertex}},
             {"USE_UV_TRANSFORM"}}};
}

}  // namespace qeltest
