// The shaders of the game's character material (tolm\tolmcharacter.fx):
// tech_ForwardRender for the animal, character and other shading kinds,
// tech_ForwardClassic for the classic ones, lit by the forward sun.

#include <string>

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

// The table begins with the renderer's target defines (bits 0-4), so the
// character's own, from bit 5, never stand for a target count.
constexpr uint32_t kAnimal = 1u << 5, kCharacter = 1u << 6, kRim = 1u << 7, kAlphaTest = 1u << 8,
                   kAlphaBlend = 1u << 9, kAlphaMask = 1u << 10, kNoLighting = 1u << 11, kLightMasks = 1u << 12,
                   kSpecular = 1u << 13, kCubeAmbient = 1u << 14, kFresnel = 1u << 15, kDiffuseSpecular = 1u << 16,
                   kBlendDiffuse = 1u << 17, kDepth = 1u << 18, kNearFade = 1u << 19, kRli = 1u << 20,
                   kScroll = 1u << 21, kWaterDepth = 1u << 22;

// The alpha modes' define sets: none, alpha test, and alpha blend with near
// fade, depth transparency (by the water's depth without multisampling) or
// two samples.
std::vector<uint32_t> AlphaSets() {
    std::vector<uint32_t> sets = {0, kAlphaTest};
    for (uint32_t fade : {0u, kNearFade})
        for (uint32_t depth : {0u, kDepth, kDepth | kWaterDepth})
            for (uint32_t msaa : {0u, DemoMsaa2x()})
                if (!(msaa && (depth & kWaterDepth))) sets.push_back(kAlphaBlend | fade | depth | msaa);
    return sets;
}

std::vector<uint32_t> VertexMasks() {
    std::vector<uint32_t> sets;
    for (uint32_t a : AlphaSets())
        if (!(a & kAlphaTest)) sets.push_back(a);
    return DemoMasksTimes(sets, {kRli, kNoLighting});
}

std::vector<uint32_t> ForwardMasks() {
    std::vector<uint32_t> shading;
    for (uint32_t a : AlphaSets())
        for (uint32_t kind : {0u, kAnimal, kCharacter, kCharacter | kAlphaMask}) shading.push_back(kind | a);
    return DemoMasksTimes(shading, {kRim, kScroll, kRli});
}

std::vector<uint32_t> ClassicMasks() {
    std::vector<uint32_t> lit;
    for (uint32_t a : AlphaSets())
        for (uint32_t s : {0u, kSpecular, kSpecular | kDiffuseSpecular, kSpecular | kFresnel,
                           kSpecular | kDiffuseSpecular | kFresnel})
            lit.push_back(a | s);
    return DemoMasksTimes(lit, {kLightMasks, kBlendDiffuse, kNoLighting, kRim, kScroll, kRli, kCubeAmbient});
}

// Positions through c0-c3, texture coordinate 0 through transform slot 0
// (c47-c48) to o1, the normal from its bytes to o2, the object's position
// on the ground (c4.xy) to o3.
const char* const kCharacterVertex =
    "vs_3_0\ndef c121, 2, -1, 0, 0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_normal v2\ndcl_position o0\n"
    "dcl_texcoord0 o1\ndcl_texcoord1 o2\ndcl_texcoord2 o3\n"
    "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\n"
    "mul r0.xy, v1.x, c47.xy\nmad r0.xy, v1.y, c48.xy, r0\nadd r0.x, r0.x, c47.w\nadd r0.y, r0.y, c48.w\n"
    "mov o1.xy, r0\nmad o2.xyz, v2, c121.x, c121.y\nmov o3.xy, c4\n";

// The preset's light influence s6 (its clouds over the ground) where the
// object stands, placed by c9 (offset, then scale), shades the sun's
// cosine r4.w by its red, by c8.x; without an influence c8 is 0.
std::string LightInfluence() {
    return "add r11.xy, v2, -c9\nmul r11.xy, r11, c9.zw\ntexld r11, r11, s6\nlrp r12.x, c8.x, r11.x, c30.y\n"
           "mul r4.w, r4.w, r12.x\n";
}

// The diffuse s0 at the coordinates (moved by the scroll c3.xy) into r1,
// tinted by c1 (its colour inverted by the character kind), alpha-tested
// at one half; the normal into r4 and the sun's cosine (c25 towards it)
// into r4.w, half-Lambert for animals.
std::string Head(uint32_t mask, bool classic) {
    std::string s =
        "ps_3_0\ndef c30, 0, 1, 0.5, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xyz\ndcl_texcoord2 v2.xy\ndcl_2d s0\n"
        "dcl_2d s6\n";
    if (mask & kAlphaMask) s += "dcl_2d s3\n";
    if (mask & kLightMasks) s += "dcl_2d s2\n";
    if (mask & kBlendDiffuse) s += "dcl_2d s4\n";
    if (mask & kCubeAmbient) s += "dcl_cube s13\n";
    s += (mask & kScroll) ? "add r0.xy, v0, c3\n" : "mov r0.xy, v0\n";
    s += "texld r1, r0, s0\n";
    if (classic && (mask & kBlendDiffuse)) s += "texld r2, r0, s4\nlrp r1, c3.w, r2, r1\n";
    s += (mask & kCharacter) ? "add r2.xyz, c30.y, -c1\nmov r2.w, c1.w\nmul r1, r1, r2\n" : "mul r1, r1, c1\n";
    if (mask & kAlphaMask) s += "texld r3, r0, s3\nmul r1.w, r1.w, r3.x\n";
    if (mask & kAlphaTest) s += "add r3, r1.w, -c30.z\ntexkill r3\n";
    s += "nrm r4.xyz, v1\n";
    s += (mask & kAnimal) ? "dp3 r4.w, r4, c25\nmad_sat r4.w, r4.w, c30.z, c30.z\n" : "dp3_sat r4.w, r4, c25\n";
    return s + LightInfluence();
}

// The rim c4 by the c4.w-th power of how far the normal turns from the
// view (its z), then the colour r6 out, its alpha only when blended.
std::string Tail(uint32_t mask) {
    std::string s;
    if (mask & kRim) s += "add_sat r7.x, c30.y, -r4.z\npow r7.x, r7.x, c4.w\nmad r6.xyz, c4, r7.x, r6\n";
    s += (mask & kAlphaBlend) ? "mov oC0.xyz, r6\nmov oC0.w, r1.w\n" : "mov oC0.xyz, r6\nmov oC0.w, c30.y\n";
    return s;
}

// The sun c24 by the cosine plus the ambient colour c0, over the tinted
// diffuse.
std::string ForwardSurface(uint32_t mask) {
    return Head(mask, false) + "mad r5.xyz, c24, r4.w, c0\nmul r6.xyz, r1, r5\n" + Tail(mask);
}

// Classic: the light mask s2's red masks the sun; the cube s13 in the
// normal's direction tints the ambient; the specular c2.x times
// the cosine's c2.y-th power (plus the Fresnel c2.w by the normal's turn),
// in the sun's colour or the diffuse's; NOLIGHTING the tinted diffuse.
std::string ClassicSurface(uint32_t mask) {
    std::string s = Head(mask, true);
    if (mask & kNoLighting) return s + "mov r6.xyz, r1\n" + Tail(mask);
    if (mask & kLightMasks) s += "texld r3, r0, s2\nmul r4.w, r4.w, r3.x\n";
    // The cube-map ambient: the environment in the normal's direction
    // tinted by the ambient colour.
    if (mask & kCubeAmbient) s += "texld r9, r4, s13\nmul r9.xyz, r9, c0\nmad r5.xyz, c24, r4.w, r9\n";
    else s += "mad r5.xyz, c24, r4.w, c0\n";
    s += "mul r6.xyz, r1, r5\n";
    if (mask & kSpecular) {
        s += "pow r7.y, r4.w, c2.y\nmul r7.y, r7.y, c2.x\n";
        if (mask & kFresnel) s += "add_sat r7.z, c30.y, -r4.z\nmad r7.y, r7.z, c2.w, r7.y\n";
        s += (mask & kDiffuseSpecular) ? "mul r8.xyz, r1, c24\n" : "mov r8.xyz, c24\n";
        s += "mad r6.xyz, r8, r7.y, r6\n";
    }
    return s + Tail(mask);
}

}  // namespace

std::vector<uint32_t> DemoMasksTimes(const std::vector<uint32_t>& sets, std::initializer_list<uint32_t> options) {
    std::vector<uint32_t> out = sets;
    for (uint32_t option : options) {
        const size_t n = out.size();
        for (size_t i = 0; i < n; ++i) out.push_back(out[i] | option);
    }
    return out;
}

std::vector<DemoEffect> CharacterEffects() {
    const char* fx = "tolm\\tolmcharacter.fx";
    std::vector<DemoShader> forward, classic;
    for (uint32_t m : ForwardMasks()) forward.push_back({fx, "tech_ForwardRender", true, m, ForwardSurface(m)});
    for (uint32_t m : ClassicMasks()) classic.push_back({fx, "tech_ForwardClassic", true, m, ClassicSurface(m)});
    return {{fx,
             {{"tech_ForwardRender", forward, kCharacterVertex, VertexMasks()},
              {"tech_ForwardClassic", classic, kCharacterVertex, VertexMasks()}},
             {"USE_MRT0", "USE_MRT1", "USE_MRT2", "USE_MRT3", "USE_PACKED_Z", "ANIMAL_SHADING", "CHARACTER_SHADING",
              "ENABLE_RIM", "ALPHATEST", "ALPHABLEND", "ALPHA_MASK", "NOLIGHTING", "CLASSIC_USE_LIGHT_MASKS",
              "CLASSIC_USE_SPECULAR", "CLASSIC_USE_CUBEMAP_AMBIENT", "CLASSIC_USE_FRESNEL",
              "CLASSIC_USE_DIFFUSE_AS_SPECULAR_COLOR", "CLASSIC_USE_BLEND_DIFFUSE", "USE_DEPTH_TRANSPARENCY",
              "USE_NEAR_FADE", "USE_RLI", "USE_UV_SCROLL", "USE_WATER_DEPTH_TRANSPARENCY"}}};
}

}  // namespace qeltest
