// The shaders of the game's own material classes: the sky
// (tolm\tolmskymat.fx, tech_SkyMat) and the fake surfaces (soft ground,
// lava, water and ground), the sphere impostor and the globus.

#include <string>

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

constexpr uint32_t kSkySun = 1, kSkyHalo = 2, kSkyColorBack = 4;

// Positions through c0-c3; the position itself to o1, the way from the
// sky's centre.
const char* const kSkyVertex =
    "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\n"
    "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmov o1.xyz, v0\n";

// From the first colour c0 to the second c1 along the height by the
// gradient c2 (x scale, y offset). USE_SKY_SUN adds the sun c4 (colour,
// intensity) by the c6.x-th power of the cosine between the way and the
// sun direction c3, USE_HALO the halo c5 by the c6.y-th power;
// USE_COLORBACK tints by the horizon colour c7 towards the bottom of the
// gradient. The sky texture is the clouds' and left to the world viewer.
std::string SkySurface(uint32_t mask) {
    std::string s =
        "ps_3_0\ndef c30, 0, 1, 0.5, 0\ndcl_texcoord0 v0.xyz\nmad_sat r0.x, v0.y, c2.x, c2.y\nlrp r1, r0.x, c1, c0\n"
        "nrm r2.xyz, v0\ndp3_sat r2.w, r2, c3\n";
    if (mask & kSkyColorBack) s += "lrp r3.xyz, r0.x, c30.y, c7\nmul r1.xyz, r1, r3\n";
    if (mask & kSkySun) s += "pow r3.w, r2.w, c6.x\nmul r3.w, r3.w, c4.w\nmad r1.xyz, c4, r3.w, r1\n";
    if (mask & kSkyHalo) s += "pow r3.w, r2.w, c6.y\nmul r3.w, r3.w, c5.w\nmad r1.xyz, c5, r3.w, r1\n";
    s += "mov oC0.xyz, r1\nmov oC0.w, c30.y\n";
    return s;
}

// Positions through c0-c3, texture coordinate 0 to o1.
const char* const kFakeVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
    "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmov o1.xy, v1\n";

// s0 scrolled along u by the time in c0's lane `time` (x the game time,
// y the world viewer's water time) times the speed c0.w.
std::string FakeScrolling(char time) {
    std::string s = "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\nmul r0.x, c0.";
    s += time;
    s += ", c0.w\nadd r0.x, v0.x, r0.x\nmov r0.y, v0.y\ntexld oC0, r0, s0\n";
    return s;
}

constexpr uint32_t kImpostorLava = 1, kImpostorWater = 2, kImpostorWaterDepth = 4;

// Positions through c0-c3, texture coordinate 0 to o1, the clip position
// to o2 (its w the view depth).
const char* const kImpostorVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "dp4 r0.x, v0, c0\ndp4 r0.y, v0, c1\ndp4 r0.z, v0, c2\ndp4 r0.w, v0, c3\nmov o0, r0\nmov o2, r0\nmov o1.xy, v1\n";

// Over the captured background s2: LAVA shows the lava s0 flowing along u
// by the world viewer's time (c0.y in lava mode), WATER the mean of the
// water s0 and the background. USE_WATER_DEPTH_TRANSPARENCY fades the
// sphere out, over one unit, where the water's view depth (s1, at the
// pixel) comes close behind it; whole otherwise.
std::string ImpostorSurface(uint32_t mask) {
    std::string s = "ps_3_0\ndef c30, 0, 1, 0.5, 0\ndef c31, 0.5, -0.5, 0.5, 0.5\ndcl_texcoord0 v0.xy\n"
                    "dcl_texcoord1 v1\ndcl_2d s0\ndcl_2d s2\n";
    if (mask & kImpostorWaterDepth) s += "dcl_2d s1\n";
    s += "texld r0, v0, s2\n";
    if (mask & kImpostorLava) s += "add r1.x, v0.x, c0.y\nmov r1.y, v0.y\ntexld r0, r1, s0\n";
    if (mask & kImpostorWater) s += "texld r1, v0, s0\nadd r0, r0, r1\nmul r0, r0, c30.z\n";
    s += "mov oC0.xyz, r0\n";
    if (mask & kImpostorWaterDepth)
        s += "rcp r2.w, v1.w\nmul r2.xy, v1, r2.w\nmad r2.xy, r2, c31, c31.zwzw\ntexld r3, r2, s1\n"
             "add_sat oC0.w, r3.x, -v1.w\n";
    else
        s += "mov oC0.w, c30.y\n";
    return s;
}

constexpr uint32_t kGlobusAlphaBlend = 1, kGlobusWater = 2, kGlobusLava = 4, kGlobusSoftground = 8, kGlobusGrass = 16;

std::vector<uint32_t> GlobusMasks() {
    std::vector<uint32_t> masks;
    for (uint32_t kind : {0u, kGlobusWater, kGlobusLava, kGlobusSoftground, kGlobusGrass})
        for (uint32_t blend : {0u, kGlobusAlphaBlend}) masks.push_back(kind | blend);
    return masks;
}

// Positions through c0-c3, texture coordinate 0 to o1, the normal to o2.
const char* const kGlobusVertex =
    "vs_3_0\ndef c121, 2, -1, 0, 0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_normal v2\ndcl_position o0\ndcl_texcoord0 o1\n"
    "dcl_texcoord1 o2\ndp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmov o1.xy, v1\n"
    "mad o2.xyz, v2, c121.x, c121.y\n";

// The kind's ground s1 lit by the world viewer's sun c2 (towards it,
// intensity) over the normal plus the environment colour c0; GRASS
// modulates it by the grass s3, LAVA adds its glow s3 by the pulse c4.x;
// ALPHABLEND keeps the ground's alpha, else opaque.
std::string GlobusSurface(uint32_t mask) {
    std::string s =
        "ps_3_0\ndef c30, 0, 1, 0.5, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xyz\ndcl_2d s1\n"
        "texld r0, v0, s1\nnrm r1.xyz, v1\ndp3_sat r1.w, r1, c2\nmul r1.w, r1.w, c2.w\nadd r2.xyz, c0, r1.w\n"
        "mul r0.xyz, r0, r2\n";
    if (mask & (kGlobusGrass | kGlobusLava)) s = s.replace(s.find("dcl_2d s1"), 9, "dcl_2d s1\ndcl_2d s3");
    if (mask & kGlobusGrass) s += "texld r3, v0, s3\nmul r0.xyz, r0, r3\n";
    if (mask & kGlobusLava) s += "texld r3, v0, s3\nmad r0.xyz, r3, c4.x, r0\n";
    s += (mask & kGlobusAlphaBlend) ? "mov oC0, r0\n" : "mov oC0.xyz, r0\nmov oC0.w, c30.y\n";
    return s;
}

// A screen-quad pass reading stage 0 (c0.x a quarter).
DemoTechnique Quad(const char* effect, const char* name, const char* body) {
    return {name,
            {{effect, name, true, 0,
              std::string("ps_3_0\ndef c0, 0.25, 0, 0, 0\ndcl_texcoord0 v0\ndcl_2d s0\n") + body}},
            DemoQuadVertex()};
}

// The same pixel code under "MSAA2X" too (the composites of a multisampled frame ask for it).
DemoTechnique WithMsaaVariant(DemoTechnique t) {
    DemoShader msaa = t.pixels.front();
    msaa.pixelMask |= DemoMsaa2x();
    t.pixels.push_back(msaa);
    return t;
}

}  // namespace

std::vector<DemoEffect> GameMaterialEffects() {
    const char* sky = "tolm\\tolmskymat.fx";
    std::vector<DemoShader> skyPixels;
    for (uint32_t m = 0; m < 8; ++m) skyPixels.push_back({sky, "tech_SkyMat", true, m, SkySurface(m)});
    const char* softground = "tolm\\fakesoftground.fx";
    const char* lava = "tolm\\fakelava.fx";
    const char* water = "tolm\\fakewater.fx";
    const char* ground = "tolm\\fakeground.fx";
    const char* impostor = "tolm\\sphereimpostor.fx";
    const char* globus = "tolm\\tolmglobus.fx";
    std::vector<DemoShader> globusPixels;
    for (uint32_t m : GlobusMasks()) globusPixels.push_back({globus, "tech_ForwardRender", true, m, GlobusSurface(m)});
    std::vector<DemoShader> impostorPixels;
    for (uint32_t kind : {0u, kImpostorLava, kImpostorWater})
        for (uint32_t depth : DemoMasksTimes({0u, kImpostorWaterDepth}, {DemoMsaa2x()}))
            impostorPixels.push_back({impostor, "tech_RenderSphereImpostor", true, kind | depth, ImpostorSurface(kind | depth)});
    return {{sky, {{"tech_SkyMat", skyPixels, kSkyVertex}}, {"USE_SKY_SUN", "USE_HALO", "USE_COLORBACK"}},
            {softground,
             {{"tech_RenderFakeSoftground", {{softground, "tech_RenderFakeSoftground", true, 0, FakeScrolling('x')}},
               kFakeVertex},
              // The world viewer's blob passes: four taps at c127-c128 weighted by c129; the
              // copy lays the blobs' cover over the scene in the second lighting colour (c129).
              Quad(softground, "Technique_BlurSoftgroundBlob",
                   "add r0, v0.xyxy, c127\ntexld r1, r0.xy, s0\ntexld r2, r0.zw, s0\nadd r0, v0.xyxy, c128\n"
                   "texld r3, r0.xy, s0\ntexld r4, r0.zw, s0\nadd r1, r1, r2\nadd r1, r1, r3\nadd r1, r1, r4\n"
                   "mul r1, r1, c129\nmul oC0, r1, c0.x\n"),
              WithMsaaVariant(Quad(softground, "Technique_CopySoftgroundBlob",
                                   "texld r1, v0, s0\nmov r2.xyz, c129\nmov r2.w, r1.w\nmov oC0, r2\n"))}},
            {lava,
             {{"tech_RenderFakeLava", {{lava, "tech_RenderFakeLava", true, 0, FakeScrolling('x')}}, kFakeVertex},
              Quad(lava, "Technique_BlurLavaBlob",
                   "def c1, 0.004, -0.004, 0, 0\nadd r0, v0.xyxy, c1.xxyy\ntexld r1, r0.xy, s0\ntexld r2, r0.zw, s0\n"
                   "add r0, v0.xyxy, c1.xyyx\ntexld r3, r0.xy, s0\ntexld r4, r0.zw, s0\nadd r1, r1, r2\n"
                   "add r1, r1, r3\nadd r1, r1, r4\nmul oC0, r1, c0.x\n")}},
            {water,
             {{"tech_RenderWaterZBuffer", {{water, "tech_RenderWaterZBuffer", true, 0, FakeScrolling('y')}}, kFakeVertex}}},
            {ground,
             {{"tech_RenderZGBuffer",
               {{ground, "tech_RenderZGBuffer", true, 0, "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\ntexld oC0, v0, s0\n"}},
               kFakeVertex}}},
            {impostor, {{"tech_RenderSphereImpostor", impostorPixels, kImpostorVertex}},
             {"LAVA", "WATER", "USE_WATER_DEPTH_TRANSPARENCY"}},
            {globus,
             {{"tech_ForwardRender", globusPixels, nullptr, GlobusMasks(), [](uint32_t) { return std::string(kGlobusVertex); }}},
             {"ALPHABLEND", "WATER", "LAVA", "SOFTGROUND", "GRASS"}}};
}

}  // namespace qeltest
