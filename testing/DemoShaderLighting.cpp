// The deferred lighting effects of the demo shader data. The G-buffer they
// read: s15 the view-space normal (xyz) and view depth (w), s13 the light
// parameters (x specular strength, y specular power / 128), s14 the albedo. A
// pixel's view-space position is ((u rx + rz) z, (v ry + rw) z, z) with the
// view rays of vertex register 2.

#include <string>

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

// The renderer's screen quad with the view rays (c2) passed on.
const char* const kLightVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\n"
    "mov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\nmov o2, c2\n";

// Defines of the deferred-light effect (bit i is define i).
constexpr uint32_t kSpecular = 0x4, kEmitShadows = 0x8, kDefineVariants = 16;

enum Kind { Omni, Spot, BoxDir, Sun };

// r0 normal and depth, r1 the position, r2 the albedo, r6 the light
// parameters.
const char* const kLightHead =
    "ps_3_0\ndef c30, 0, 1, 0.5, -1.05\ndef c31, 0.0001, 128, 0, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1\n"
    "dcl_2d s0\ndcl_2d s13\ndcl_2d s14\ndcl_2d s15\ntexld r0, v0, s15\nmad r1.xy, v0, v1.xy, v1.zw\n"
    "mov r1.z, c30.y\nmul r1.xyz, r1, r0.w\ntexld r2, v0, s14\ntexld r6, v0, s13\n";

// Each kind leaves the unit vector towards the light in r3, the light's
// reach (attenuation) in r4.x and its colour register in the result.
std::string LightPixel(Kind kind, uint32_t mask) {
    std::string s = kLightHead;
    const char* colour = "c1";
    switch (kind) {
        case Omni:
        case Spot:
            s += "add r3.xyz, c0, -r1\ndp3 r3.w, r3, r3\nmad_sat r4.x, r3.w, c2.x, c2.y\nmax r3.w, r3.w, c31.x\n"
                 "rsq r4.y, r3.w\nmul r3.xyz, r3, r4.y\n";
            if (kind == Spot) s += "dp3 r4.w, -r3, c3\nmad_sat r4.w, r4.w, c2.z, c2.w\nmul r4.x, r4.x, r4.w\n";
            break;
        case BoxDir:
            s += "add r5.xyz, r1, -c6\ndp3 r4.x, r5, c0\ndp3 r4.y, r5, c1\ndp3 r4.z, r5, c2\nabs r4.xyz, r4\n"
                 "mul r4.xyz, r4, c30.w\nadd_sat r4.xyz, r4, -c4\nmul r4.x, r4.x, r4.y\nmul r4.x, r4.x, r4.z\n"
                 "mov r3.xyz, -c5\n";
            colour = "c7";
            break;
        case Sun: s += "mov r4.x, c30.y\nmov r3.xyz, -c0\n"; break;
    }
    // The term's alpha carries the cloud layer's shade as well; a map read
    // directly has alpha 1.
    if (mask & kEmitShadows) s += "texld r7, v0, s0\nmin r7.x, r7.x, r7.w\nmul r4.x, r4.x, r7.x\n";
    s += "dp3_sat r4.z, r0, r3\nmul r4.x, r4.x, r4.z\nmul r5.xyz, r2, ";
    s += colour;
    s += "\nmul r5.xyz, r5, r4.x\n";
    if (mask & kSpecular) {
        // Half-way vector between the light and the eye; power from s13.y.
        s += "nrm r7.xyz, -r1\nadd r7.xyz, r7, r3\nnrm r8.xyz, r7\ndp3_sat r8.w, r0, r8\nmax r8.w, r8.w, c31.x\n"
             "mul r6.y, r6.y, c31.y\nmax r6.y, r6.y, c30.y\npow r8.w, r8.w, r6.y\nmul r8.w, r8.w, r6.x\nmul r8.w, r8.w, r4.x\nmad r5.xyz, ";
        s += colour;
        s += ", r8.w, r5\n";
    }
    s += "mov oC0.xyz, r5\nmov oC0.w, c30.x\n";
    return s;
}

// The environment lights: the albedo times the cube (s1) at the world
// normal (the inverse view's rows from register `rows`), times the reach
// left in r4.x and the shading constant.
std::string EnvPixel(const std::string& reach, int rows, const char* shading) {
    std::string s = kLightHead;
    s += "dcl_cube s1\n" + reach;
    for (int k = 0; k < 3; ++k) {
        s += "dp3 r9.";
        s += "xyz"[k];
        s += ", r0, c" + std::to_string(rows + k) + "\n";
    }
    s += "texld r8, r9, s1\nmul r7.xyz, r2, r8\nmul r7.xyz, r7, r4.x\nmul r7.xyz, r7, ";
    s += shading;
    s += "\nmov oC0.xyz, r7\nmov oC0.w, c30.x\n";
    return s;
}

DemoTechnique LightTechnique(const char* effect, const char* name, Kind kind) {
    DemoTechnique t{name, {}, kLightVertex};
    for (uint32_t mask = 0; mask < kDefineVariants; ++mask) t.pixels.push_back({effect, name, true, mask, LightPixel(kind, mask)});
    return t;
}

// The screen quad with the ambient occlusion's step (c0) and view rays
// (c1) passed on.
const char* const kAoVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "dcl_texcoord2 o3\ndef c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\n"
    "mov o0.z, c242.x\nmov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\nmov o2, c0\nmov o3, c1\n";

const char* const kAoHead = "ps_3_0\ndef c40, 0, 1, 0.5, 0.25\ndef c41, 0.05, 1000, 2, 0.0625\ndcl_texcoord0 v0.xy\n"
                            "dcl_texcoord1 v1\ndcl_texcoord2 v2\n";

// Sixteen taps of the kernel (c4-c19) around the pixel in the positions
// (s1, depth in w): a tap nearer by 0.05 to 2 occludes. Half of one minus
// the occluded share: the two draws add up to the term.
std::string Occlusion16() {
    std::string s = kAoHead;
    s += "dcl_2d s1\ntexld r0, v0, s1\nmov r5.x, c40.x\n";
    for (int k = 0; k < 16; ++k) {
        const std::string c = "c" + std::to_string(4 + k);
        s += "mul r1.xy, " + c + ", c2\nmad r1.xy, r1, c40.w, v0\ntexld r2, r1, s1\nadd r3.x, r0.w, -r2.w\n"
             "add r3.y, r3.x, -c41.x\nmul_sat r3.y, r3.y, c41.y\nadd r3.z, c41.z, -r3.x\nmul_sat r3.z, r3.z, c41.y\n"
             "mad r5.x, r3.y, r3.z, r5.x\n";
    }
    s += "mul r5.x, r5.x, c41.w\nadd r5.x, c40.y, -r5.x\nmul oC0, r5.x, c40.z\n";
    return s;
}

// Four taps of s0 at +-step (v1.xy) around the pixel, averaged.
std::string Blur4() {
    std::string s = kAoHead;
    s += "dcl_2d s0\nmov r0, c40.x\n";
    for (const char* sign : {"", "-"}) {
        s += std::string("mov r1.xy, ") + sign + "v1.xy\nmov r1.y, c40.x\nadd r2.xy, v0, r1\ntexld r3, r2, s0\n"
             "add r0, r0, r3\n";
        s += std::string("mov r1.x, c40.x\nmov r1.y, ") + sign + "v1.y\nadd r2.xy, v0, r1\ntexld r3, r2, s0\n"
             "add r0, r0, r3\n";
    }
    s += "mul oC0, r0, c40.w\n";
    return s;
}

// The environment cube's filter: the quad's point of a cube face becomes
// its direction (c0-c2 the face's right, up and forward axes), with the
// seam directions c3 and c4 passed on.
DemoEffect EnvironmentEffect() {
    const char* fx = "lighting\\environmentlight.fx";
    const char* vertex =
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\ndcl_texcoord2 o3\n"
        "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad r1.xy, r0, c243, c243.zw\nmov o0.xy, r1\n"
        "mov o0.z, c242.x\nmov o0.w, c243.w\nmul r2.xyz, c0, r1.x\nmad r2.xyz, c1, r1.y, r2\nadd o1.xyz, r2, c2\n"
        "mov o1.w, c243.w\nmov o2, c3\nmov o3, c4\n";
    const std::string head =
        "ps_3_0\ndef c30, 0.5, 0.333333, 0.05, 0\ndcl_texcoord0 v0.xyz\ndcl_texcoord1 v1.xyz\n"
        "dcl_texcoord2 v2.xyz\ndcl_cube s0\ntexld r0, v0, s0\n";
    // The light's colour (c0, blue first) and its tone (c1.x scale, c1.y offset).
    const std::string tone = "mul r0.xyz, r0, c0.zyx\nmad_sat oC0.xyz, r0, c1.x, c1.y\nmov oC0.w, c0.w\n";
    const std::string across = "mad r1.xyz, v1, c30.z, v0\ntexld r1, r1, s0\n";
    auto one = [fx, vertex](const char* name, const std::string& code) {
        return DemoTechnique{name, {{fx, name, true, 0, code}}, vertex};
    };
    return {fx,
            {one("tech_EnvFilter", head + "mov oC0, r0\n"), one("tech_EnvCopy", head + tone),
             one("tech_EnvBlend2", head + across + "add r0.xyz, r0, r1\nmul r0.xyz, r0, c30.x\n" + tone),
             one("tech_EnvBlend3", head + across +
                                       "mad r2.xyz, v2, c30.z, v0\ntexld r2, r2, s0\nadd r0.xyz, r0, r1\n"
                                       "add r0.xyz, r0, r2\nmul r0.xyz, r0, c30.y\n" + tone)}};
}

}  // namespace

std::vector<DemoEffect> LightingEffects() {
    const char* light = "lighting\\deferredlight.fx";
    // The stencil marks write no colour (blend 20): any output does.
    const char* none = "ps_3_0\ndef c30, 0, 0, 0, 0\nmov oC0, c30\n";
    // The ambient colour (c0, blue first) times the albedo.
    const char* ambient =
        "ps_3_0\ndef c30, 0, 0, 0, 0\ndcl_texcoord0 v0.xy\ndcl_2d s14\ntexld r0, v0, s14\nmul oC0.xyz, r0, c0.zyx\n"
        "mov oC0.w, c30.x\n";
    auto all = [light](const char* name, const char* code) {
        DemoTechnique t{name, {}, kLightVertex};
        for (uint32_t mask = 0; mask < kDefineVariants; ++mask) t.pixels.push_back({light, name, true, mask, code});
        return t;
    };
    const char* ao = "lighting\\ambientocclusion.fx";
    auto one = [](const char* effect, const char* name, const std::string& code) {
        return DemoTechnique{name, {{effect, name, true, 0, code}}, kAoVertex};
    };
    const std::string head = kAoHead;
    return {{ao,
             {one(ao, "tech_ComputePosFromZ",
                  head + "dcl_2d s15\ntexld r0, v0, s15\nmad r1.xy, v0, v2.xy, v2.zw\nmul oC0.xy, r1, r0.w\n"
                         "mov oC0.z, r0.w\nmov oC0.w, r0.w\n"),
              one(ao, "tech_AmbientOcclusion16", Occlusion16()), one(ao, "tech_AmbientOcclBlur", Blur4()),
              one(ao, "tech_AmbientApply",
                  head + "dcl_2d s0\ntexld r0, v0, s0\nmad oC0, r0.x, c1.x, c1.y\n"),
              // An edge where the term changes by more than 0.1 across one texel.
              one(ao, "tech_AmbientOcclEdge",
                  head + "def c42, 0.1, 0, 0, 0\ndcl_2d s0\ntexld r0, v0, s0\nmov r1.xy, v1\nmov r1.y, c40.x\n"
                         "add r1.xy, v0, r1\ntexld r2, r1, s0\nmov r1.x, c40.x\nmov r1.y, v1.y\nadd r1.xy, v0, r1\n"
                         "texld r3, r1, s0\nadd r2.x, r2.x, -r0.x\nadd r3.x, r3.x, -r0.x\nabs r2.x, r2.x\n"
                         "abs r3.x, r3.x\nadd r2.x, r2.x, r3.x\nadd r2.x, r2.x, -c42.x\nmul_sat r2.x, r2.x, c41.y\n"
                         "mov oC0, r2.x\n"),
              one(ao, "tech_AmbientOcclStencil",
                  head + "dcl_2d s0\ntexld r0, v0, s0\nadd r1, r0.x, -c40.z\ntexkill r1\nmov oC0, r0\n"),
              one(ao, "tech_AmbientOcclCopy", head + "dcl_2d s0\ntexld oC0, v0, s0\n")}},
            {light,
             {LightTechnique(light, "tech_OmniLighting2D", Omni), LightTechnique(light, "tech_SpotLighting2D", Spot),
              LightTechnique(light, "tech_BoxLightDir2D", BoxDir), LightTechnique(light, "tech_SunLight2D", Sun),
              all("tech_SunStencil", none), all("tech_SunStencilShadow", none),
              all("tech_InitAmbientFromAlbedo", ambient),
              all("tech_SphericEnvLight",
                  EnvPixel("add r3.xyz, c0, -r1\ndp3 r3.w, r3, r3\nmad_sat r4.x, r3.w, c1.x, c1.y\n", 2, "c1.z")
                      .c_str()),
              all("tech_BoxEnvLight",
                  EnvPixel("add r5.xyz, r1, -c5\ndp3 r4.x, r5, c0\ndp3 r4.y, r5, c1\ndp3 r4.z, r5, c2\n"
                           "abs r4.xyz, r4\nmul r4.xyz, r4, c30.w\nadd_sat r4.xyz, r4, -c4\nmul r4.x, r4.x, r4.y\n"
                           "mul r4.x, r4.x, r4.z\n",
                           6, "c4.w")
                      .c_str()),
              all("tech_InfiniEnvLight", EnvPixel("mov r4.x, c30.y\n", 1, "c0.z").c_str())},
             {"FAKE_HDR_LUM", "TONEMAP_ON_THE_FLY", "USE_SPECULAR", "LIGHT_EMIT_SHADOWS"}},
            EnvironmentEffect()};
}

}  // namespace qeltest
