// The depth and shadow effects of the demo shader data: the depth pass
// that fills the depth buffer and the view depth of the forward frame,
// the casters' draw into a shadow map, and the screen-space sun term with
// its quarter-resolution steps.

#include <string>

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

std::vector<uint32_t> Masks(uint32_t bits) {
    std::vector<uint32_t> m;
    for (uint32_t i = 0; i < (1u << bits); ++i) m.push_back(i);
    return m;
}

// Every mask of the bits the same code: the drawing's own defines only
// choose between equal variants here.
DemoTechnique Same(const char* effect, const char* name, const char* vertex, uint32_t bits, const std::string& pixel) {
    DemoTechnique t{name, {}, vertex, Masks(bits)};
    for (uint32_t m : t.vertexMasks) t.pixels.push_back({effect, name, true, m, pixel});
    return t;
}

// A geometry drawer's technique: the same with each vertex variant also
// skinned (the skin bit names no pixel variant).
DemoTechnique Drawer(const char* effect, const char* name, std::string (*vertexOf)(uint32_t), uint32_t bits,
                     const std::string& pixel) {
    DemoTechnique t = Same(effect, name, nullptr, bits, pixel);
    t.vertexMasks = DemoMasksTimes(t.vertexMasks, {DemoSkinDefine(), DemoInstancingDefine()});
    t.vertexOf = vertexOf;
    return t;
}

// Positions through the rows c0-c3 of the drawing's transform; the clip w
// (the view depth of a perspective view) to the pixel shader; the sun
// term allows for the shadow draw's depth bias.
const char* const kDepthVertex =
    "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\n"
    "dp4 r0.x, v0, c0\ndp4 r0.y, v0, c1\ndp4 r0.z, v0, c2\ndp4 r0.w, v0, c3\nmov o0, r0\nmov o1, r0.w\n";
const char* const kShadowVertex =
    "vs_3_0\ndcl_position v0\ndcl_position o0\n"
    "dp4 r0.x, v0, c0\ndp4 r0.y, v0, c1\ndp4 r0.z, v0, c2\ndp4 r0.w, v0, c3\nmov o0, r0\n";

// Either with the skin feature (the position, and a zero normal, skinned)
// or instanced (moved by the instance's transform) before it is
// transformed.
std::string Skinned(const char* plain, uint32_t mask) {
    const bool skin = (mask & DemoSkinDefine()) != 0, instanced = (mask & DemoInstancingDefine()) != 0;
    if (!skin && !instanced) return plain;
    const std::string s = plain;
    const size_t body = s.find("dp4 r0.x");
    std::string out = "vs_3_0\n";
    if (skin) out += DemoSkinDeclarations();
    if (instanced) out += "def c120, 0, 1, 2, -1\n" + DemoInstancingDeclarations();
    out += s.substr(7, body - 7) + "mov r2, v0\n" + (skin ? "mov r3, c119.z\n" : "mov r3, c120.x\n");
    if (skin) out += DemoSkinVertex();
    if (instanced) out += DemoInstancingVertex();
    return out + "dp4 r0.x, r2, c0\ndp4 r0.y, r2, c1\ndp4 r0.z, r2, c2\ndp4 r0.w, r2, c3\n" + s.substr(s.find("mov o0"));
}
std::string DepthVertex(uint32_t mask) { return Skinned(kDepthVertex, mask); }
std::string ShadowVertex(uint32_t mask) { return Skinned(kShadowVertex, mask); }

// The view depth in w, as the cleared normal/position target keeps it.
const char* const kDepthPixel = "ps_3_0\ndef c0, 0, 0, 0, 0\ndcl_texcoord0 v0\nmov oC0.xyz, c0\nmov oC0.w, v0.x\n";
const char* const kBlack = "ps_3_0\ndef c0, 0, 0, 0, 0\nmov oC0, c0\n";

// The screen quad (c240-c242) with the view ray of its texture coordinate
// (view-ray constants c158) in o2.
const char* const kRayQuadVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\n"
    "mov o0.w, c243.w\nmad r1.xy, v1, c240, c240.zw\nmov o1.xy, r1\nmov o1.zw, c243.w\n"
    "mad o2.xy, r1, c158.xy, c158.zw\nmov o2.zw, c243.w\n";

// One cascade: r5.xy its texture coordinate (scale and offset from
// c161-c164 by the components named), r6.x 1 inside its square (the
// negated centre in c166-c167, half sides r8); r7 keeps the coordinate of
// the nearest cascade the point lies in, r7.z whether there is one.
std::string Cascade(const char* scale, const char* offset, const char* centre) {
    std::string s;
    s += std::string("mad r5.xy, r2, ") + scale + ", " + offset + "\n";
    s += std::string("add r6.xy, r5, ") + centre + "\n";
    s += "abs r6.xy, r6\nadd r6.xy, r6, -r8\ncmp r6.xy, r6, c36.x, c36.y\nmul r6.x, r6.x, r6.y\n";
    s += "cmp r7.xy, -r6.x, r7, r5\nmax r7.z, r7.z, r6.x\n";
    return s;
}

// The sun's term: the view position rebuilt from the depth in stage 15's
// w, its cascade coordinate, and the light-space depth less a bias
// compared with four taps of the map (stage 12) half a texel around it
// (c150: the map size and its inverse). 1 lit, 0 shadowed; a point in no
// cascade is lit.
std::string SunShadowTerm() {
    std::string s = "ps_3_0\n" + DemoSunCascadeDefines() +
                    "dcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\ndcl_2d s12\ndcl_2d s15\n"
                    "texld r0, v0, s15\nmul r1.xy, v1, r0.w\nmov r1.z, r0.w\nmov r1.w, c36.y\n" +
                    DemoSunCascade() + "add r3.x, r2.z, -c36.z\nmul r4.xy, c150.zw, c37.y\nmov r9, c36.x\n";
    const char* taps[4][2] = {{"r4.x", "r4.y"}, {"-r4.x", "r4.y"}, {"r4.x", "-r4.y"}, {"-r4.x", "-r4.y"}};
    for (int i = 0; i < 4; ++i) {
        s += std::string("add r10.x, r7.x, ") + taps[i][0] + "\n";
        s += std::string("add r10.y, r7.y, ") + taps[i][1] + "\n";
        s += "mov r10.zw, c36.x\ntexldl r11, r10, s12\nadd r11.x, r11.x, -r3.x\ncmp r11.x, r11.x, c36.y, c36.x\n"
             "add r9.x, r9.x, r11.x\n";
    }
    s += "mul r9.x, r9.x, c36.w\nlrp r9.y, r7.z, r9.x, c36.y\nmov oC0, r9.y\n";
    return s;
}

// A spot or box light's term: the view position through the rows
// c158-c161 to the map's texture space, its depth against one tap.
std::string SpotShadowTerm() {
    return "ps_3_0\ndef c0, 0, 1, 0.002, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\ndcl_2d s12\ndcl_2d s15\n"
           "texld r0, v0, s15\nmul r1.xy, v1, r0.w\nmov r1.z, r0.w\nmov r1.w, c0.y\n"
           "dp4 r2.x, r1, c158\ndp4 r2.y, r1, c159\ndp4 r2.z, r1, c160\ndp4 r2.w, r1, c161\n"
           "rcp r3.w, r2.w\nmul r2.xyz, r2, r3.w\nmov r2.w, c0.x\ntexldl r4, r2, s12\n"
           "add r4.x, r4.x, -r2.z\nadd r4.x, r4.x, c0.z\ncmp oC0, r4.x, c0.y, c0.x\n";
}

// The screen quad with the blur's texel step (c21) in o2.
const char* const kBlurQuadVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\n"
    "mov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\nmov o2, c21\n";

// The cloud layer's shade over the sun term: the receiver's view position
// (depth in stage 15's w along the view ray) taken to the world by the
// camera rows c34-c35, its x and y times the wrap (c33.zw) plus the scroll
// (c33.xy) into the layer (s4), whose red is the light let through; its
// cover times the strength c32.x goes out in alpha for the blend to take
// off the term's alpha.
const char* const kCloudShade =
    "ps_3_0\ndef c0, 0, 1, 0, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\ndcl_2d s4\ndcl_2d s15\n"
    "texld r0, v0, s15\nmul r1.xy, v1, r0.w\nmov r1.z, r0.w\nmov r1.w, c0.y\n"
    "dp4 r2.x, r1, c34\ndp4 r2.y, r1, c35\nmad r3.xy, r2, c33.zw, c33.xy\ntexld r4, r3, s4\n"
    "add r5.x, c0.y, -r4.x\nmul r5.x, r5.x, c32.x\nmov oC0, r5.x\n";

// The screen quad with the source level of a mip step (c20.w) in o2.
const char* const kMipQuadVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\n"
    "mov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\nmov o2, c20\n";

// One texel of a level: the mean of the four texels of the level above
// it, read at their centres a quarter of the drawn texel around the point.
const char* const kMipStep =
    "ps_3_0\ndef c0, 0.25, 0, 0, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1\ndcl_2d s0\n"
    "dsx r1.xy, v0\ndsy r2.xy, v0\nadd r3.xy, r1, r2\nmul r5.xy, r3, c0.x\nmov r8.x, r5.x\nmov r8.y, -r5.y\n"
    "mov r4.z, c0.y\nmov r4.w, v1.w\nmov r6, c0.y\n"
    "add r4.xy, v0, r5\ntexldl r7, r4, s0\nadd r6, r6, r7\n"
    "add r4.xy, v0, -r5\ntexldl r7, r4, s0\nadd r6, r6, r7\n"
    "add r4.xy, v0, r8\ntexldl r7, r4, s0\nadd r6, r6, r7\n"
    "add r4.xy, v0, -r8\ntexldl r7, r4, s0\nadd r6, r6, r7\n"
    "mul oC0, r6, c0.x\n";

// Five taps of s0 a texel step apart along the step's x (across) or y
// (down): across from raw depth into its two moments, down the moments.
// Only taps that hold a caster are averaged, and a texel without one stays
// at the cleared far depth: mixing the far clear into a caster's edge would
// lift the mean above every receiver near it, and the shadow would shrink
// by the blur's width wherever the receiver casts nothing itself.
std::string VarianceBlur(bool across) {
    std::string s = "ps_3_0\ndef c0, 0.2, 0, 1, 2\ndef c1, -0.9999, 0, 0, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\n"
                    "dcl_2d s0\nmov r2, c0.y\n";
    s += across ? "mul r3.xy, v1.xy, c0.zy\n" : "mul r3.xy, v1.xy, c0.yz\n";
    for (const char* k : {"-c0.w", "-c0.z", "c0.y", "c0.z", "c0.w"}) {
        s += std::string("mad r4.xy, r3, ") + k + ", v0\ntexld r5, r4, s0\n";
        if (across) s += "mul r5.y, r5.x, r5.x\n";
        s += "add r6.x, r5.x, c1.x\ncmp r6.x, r6.x, c0.y, c0.z\nmad r2.xy, r5, r6.x, r2\nadd r2.z, r2.z, r6.x\n";
        if (std::string(k) == "c0.y") s += "mov r2.w, r6.x\n";
    }
    s += "max r7.y, r2.z, c0.z\nrcp r7.x, r7.y\nmul r8.xy, r2, r7.x\nlrp r9.xy, r2.w, r8, c0.z\nmov r9.zw, c0.z\n"
         "mov oC0, r9\n";
    return s;
}

// The quarter-resolution sun term's screen quad with its steps (c150:
// the mini target's texel, then half texels) in o2.
const char* const kLowResQuadVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\n"
    "mov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\nmov o2, c150\n";

// 1 where the mini term changes within a texel around the point (its
// shadow's edges), else 0.
const char* const kLowResEdge =
    "ps_3_0\ndef c0, 0, 1, 0.05, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\ndcl_2d s0\n"
    "texld r0, v0, s0\nmov r2.x, r0.x\nmov r3.x, r0.x\nmov r4.zw, c0.x\n"
    "add r4.xy, v0, v1.xy\ntexld r1, r4, s0\nmin r2.x, r2.x, r1.x\nmax r3.x, r3.x, r1.x\n"
    "add r4.xy, v0, -v1.xy\ntexld r1, r4, s0\nmin r2.x, r2.x, r1.x\nmax r3.x, r3.x, r1.x\n"
    "mov r5.x, v1.x\nmov r5.y, -v1.y\nadd r4.xy, v0, r5\ntexld r1, r4, s0\nmin r2.x, r2.x, r1.x\n"
    "max r3.x, r3.x, r1.x\nadd r4.xy, v0, -r5\ntexld r1, r4, s0\nmin r2.x, r2.x, r1.x\nmax r3.x, r3.x, r1.x\n"
    "add r6.x, r3.x, -r2.x\nadd r6.x, r6.x, -c0.z\ncmp oC0, r6.x, c0.y, c0.x\n";

// The mini term spread over the full target.
const char* const kLowResCopy = "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\ntexld oC0, v0, s0\n";

// Only where the mini stencil marks an edge: the stencil is written there.
const char* const kLowResStencil =
    "ps_3_0\ndef c0, 0, 1, -0.01, 0\ndcl_texcoord0 v0.xy\ndcl_2d s0\n"
    "texld r0, v0, s0\nadd r1, r0.x, c0.z\ntexkill r1\nmov oC0, c0.x\n";

}  // namespace

std::string DemoSunCascadeDefines() { return "def c36, 0, 1, 0.0015, 0.25\ndef c37, 0.49, 0.5, 0.000023, 0\n"; }

std::string DemoSunCascade() {
    std::string s =
        "dp4 r2.x, r1, c158\ndp4 r2.y, r1, c159\ndp4 r2.z, r1, c160\n"
        // Half sides of a cascade's square in texture units.
        "mov r8.x, c37.x\nmul r8.y, c150.x, c150.w\nmul r8.y, r8.y, c37.x\nmov r7, c36.x\n";
    s += Cascade("c162.zw", "c164.zw", "c167.zw");
    s += Cascade("c162.xy", "c164.xy", "c167.xy");
    s += Cascade("c161.zw", "c163.zw", "c166.zw");
    s += Cascade("c161.xy", "c163.xy", "c166.xy");
    return s;
}

// Chebyshev's bound on the variance map's moments, less the depth bias of
// the plain map. The moments' 16 bits round the second moment by up to
// 1.5 steps of the squared mean: that much variance is noise and comes off.
// The least variance is the light's own epsilon in light-space units, taken
// to the map's depth range by the squared depth row (c160). The map is read
// at the centre of the texel the point falls in (c150: its size and
// inverse), as the plain map's taps are: between a caster's texel and a
// clear one the filtered mean would light the receiver half a texel early.
std::string DemoSunVarianceShadow() {
    return "mul r12.xy, r7, c150.xy\nfrc r13.xy, r12\nadd r12.xy, r12, -r13\nadd r12.xy, r12, c37.y\n"
           "mul r12.xy, r12, c150.zw\nmov r12.zw, c36.x\ntexldl r10, r12, s12\nadd r11.x, r2.z, -r10.x\nadd r11.x, r11.x, -c36.z\nmul r11.y, r10.x, r10.x\n"
           "add r11.y, r10.y, -r11.y\nadd r11.y, r11.y, -c37.z\ndp3 r11.w, c160, c160\nmul r11.w, r11.w, c151.x\n"
           "max r11.y, r11.y, r11.w\nmul r11.z, r11.x, r11.x\nadd r11.z, r11.z, r11.y\nrcp r11.z, r11.z\n"
           "mul r11.z, r11.y, r11.z\nmad_sat r11.z, r11.z, c151.y, c151.z\ncmp r11.z, -r11.x, c36.y, r11.z\n"
           "lrp r9.y, r7.z, r11.z, c36.y\n";
}

std::vector<DemoEffect> ShadowEffects() {
    const char* zPrepass = "core\\zprepass.fx";
    const char* shadowMap = "lighting\\shadowmap.fx";
    const char* filtering = "lighting\\shadowfiltering.fx";
    static const std::string sunTerm = SunShadowTerm(), spotTerm = SpotShadowTerm();
    // Bits of the filtering effect's own defines a term may carry.
    constexpr uint32_t kTermBits = 3;
    return {
        {zPrepass,
         {Drawer(zPrepass, "tech_Fast", DepthVertex, 3, kDepthPixel),
          Drawer(zPrepass, "tech_Mask", DepthVertex, 3, kDepthPixel)},
         {"OUTPUT_COLORZ", "USE_ATLAS", "USE_UV_TRANSFORM"}},
        {shadowMap,
         {Drawer(shadowMap, "tech_ShadowMap", ShadowVertex, 3, kBlack),
          Drawer(shadowMap, "tech_ShadowMapDB", ShadowVertex, 3, kBlack),
          Drawer(shadowMap, "tech_ShadowMapVSM", ShadowVertex, 3, kBlack),
          Same(shadowMap, "tech_VSMFilterH_depth", kBlurQuadVertex, 1, VarianceBlur(true)),
          Same(shadowMap, "tech_VSMFilterH_g16r16", kBlurQuadVertex, 1, VarianceBlur(false)),
          Same(shadowMap, "tech_VSMFilterV_g16r16", kBlurQuadVertex, 1, VarianceBlur(false)),
          Same(shadowMap, "tech_VSMGenMipmaps", kMipQuadVertex, 1, kMipStep)},
         {"ORTHO_SHADOW", "USE_MASK", "USE_ATLAS"}},
        {filtering,
         {Same(filtering, "tech_SunShadow_FilteringHigh", kRayQuadVertex, kTermBits, sunTerm),
          Same(filtering, "tech_SunShadow_FilteringMediumDB", kRayQuadVertex, kTermBits, sunTerm),
          Same(filtering, "tech_Shadow_FilteringHigh", kRayQuadVertex, kTermBits, spotTerm),
          Same(filtering, "tech_Shadow_FilteringMediumDB", kRayQuadVertex, kTermBits, spotTerm),
          Same(filtering, "tech_Sun_Clouds", kRayQuadVertex, 0, kCloudShade),
          Same(filtering, "tech_SunLR_Edge", kLowResQuadVertex, 0, kLowResEdge),
          Same(filtering, "tech_SunLR_Copy", kLowResQuadVertex, 0, kLowResCopy),
          Same(filtering, "tech_SunLR_Stencil", kLowResQuadVertex, 0, kLowResStencil)},
         {"USE_SHADOW_MASK", "ENABLE_CASCADED_VIEWPORT_FADE", "ENABLE_FAR_SHADOWS_FADE"}},
    };
}

}  // namespace qeltest
