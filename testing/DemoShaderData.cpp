#include "testing/DemoShaderData.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "testing/DemoShaderEffects.h"
#include "testing/ShaderDataBuilder.h"
#include "testing/Sm3Assembler.h"

namespace qeltest {
namespace {

// USE_GEOM1 is the skin modifier's feature; it lies above every effect's own defines.
const char* const kVertexDefines = "USE_UV_TRANSFORM 0x1\nUSE_ATLAS 0x2\nUSE_INSTANCING 0x20000000\nUSE_GEOM1 0x40000000\n";
// MSAA2X lies above every effect's own defines. The opaque material's
// instance-colour switch puts USE_INSTANCECOLOR in both halves of its key.
const char* const kPixelDefines =
    "USE_MRT0 0x1\nUSE_MRT1 0x2\nUSE_MRT2 0x4\nUSE_MRT3 0x8\nUSE_PACKED_Z 0x10\nUSE_INSTANCECOLOR 0x40\n"
    "MSAA2X 0x80000000\n";
constexpr uint32_t kInstanceColour = 0x40;

const char* const kPassVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_color0 v2\n"
    "dcl_position o0\ndcl_texcoord0 o1\ndcl_color0 o2\nmov o0, v0\nmov o1, v1\nmov o2, v2\n";

// The screen quad of the renderer: positions and texture coordinates 0-1
// scaled and moved by the quad constants c240 (uv) and c241 (rectangle),
// depth from c242.x.
const char* const kQuadVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\n"
    "mov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\n";

// The screen quad with the blur's offset and weights (c3) passed on.
const char* const kBlurVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\n"
    "mov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\nmov o2, c3\n";

// The screen quad with a star step's offset and strength (c10) passed on.
const char* const kStarVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\n"
    "mov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\nmov o2, c10\n";
const char* const kStarStep =
    "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_2d s0\nadd r0.xy, v0, v1\ntexld r1, r0, s0\n"
    "texld r2, v0, s0\nlrp oC0, v1.z, r1, r2\n";
const char* const kMergeStars =
    "ps_3_0\ndef c10, 0.5, 0, 0, 0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s1\ntexld r0, v0, s0\n"
    "texld r1, v0, s1\nadd r0, r0, r1\nmul oC0, r0, c10.x\n";
const char* const kSampleCopy = "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0\n";
const char* const kBrightPass =
    "ps_3_0\ndef c10, 0, 0, 0, 1\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nadd r0, r0, -c2\n"
    "max r0, r0, c10.x\nmul oC0, r0, c7\n";
const char* const kLogBlur =
    "ps_3_0\ndef c10, 0, 0, 0, 1\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_2d s0\nadd r0.xy, v0, v1\n"
    "texld r1, r0, s0\nadd r0.xy, v0, -v1\ntexld r2, r0, s0\ntexld r4, v0, s0\nmad r1, r1, v1.z, r4\n"
    "mad r1, r2, v1.w, r1\nadd r3.x, v1.z, v1.w\nadd r3.x, r3.x, c10.w\nrcp r3.x, r3.x\nmul oC0, r1, r3.x\n";

// Positions placed by the transposed matrix in c4-c7.
const char* const kPlacedVertex =
    "vs_3_0\ndcl_position v0\ndcl_position o0\ndp4 o0.x, v0, c4\ndp4 o0.y, v0, c5\ndp4 o0.z, v0, c6\n"
    "dp4 o0.w, v0, c7\n";

// The text overlay's vertices: pixel positions through the projection rows
// c0-c3, colour 0 and the glyph's texture coordinate passed on.
const char* const kTextVertex =
    "vs_3_0\ndcl_position v0\ndcl_color0 v1\ndcl_texcoord0 v2\ndcl_position o0\ndcl_texcoord0 o1\ndcl_color0 o2\n"
    "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmov o1, v2\nmov o2, v1\n";

// YCrCb planes (s0 Y, s1 Cr, s2 Cb, s3 alpha) to RGB, BT.601 video range.
std::string YCrCbToRgb(bool alpha) {
    std::string s =
        "ps_3_0\ndef c1, 0.0627451, 0.5, 1.164, 1\ndef c2, 1.596, -0.813, 0, 0\ndef c3, 0, -0.391, 2.018, 0\n"
        "dcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s1\ndcl_2d s2\n";
    if (alpha) s += "dcl_2d s3\n";
    s += "texld r0, v0, s0\ntexld r1, v0, s1\ntexld r2, v0, s2\n"
         "add r0.x, r0.x, -c1.x\nmul r0.x, r0.x, c1.z\nadd r1.x, r1.x, -c1.y\nadd r2.x, r2.x, -c1.y\n"
         "mad r3.xyz, r1.x, c2, r0.x\nmad r3.xyz, r2.x, c3, r3\nmov oC0.xyz, r3\n";
    if (alpha) s += "texld r4, v0, s3\nmov oC0.w, r4.x\n";
    else s += "mov oC0.w, c1.w\n";
    return s;
}

// The description's CRC of a define text without comments: CRC-32 (IEEE,
// reflected, all ones in and out) of its bytes.
uint32_t Crc32(const std::string& text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : text) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Writes "source" (c0 or c<k>) to targets 0 to n-1.
std::string ToTargets(int n, bool perTarget, const std::string& head, const std::string& source) {
    std::string s = "ps_3_0\n" + head;
    // Appended piece by piece: GCC 12 warns falsely on literal + std::to_string.
    for (int k = 0; k < n; ++k) {
        s += "mov oC";
        s += std::to_string(k);
        s += ", ";
        if (perTarget) {
            s += 'c';
            s += std::to_string(k);
        } else {
            s += source;
        }
        s += '\n';
    }
    return s;
}

// Geometry vertices as the GPU build packs them: the position (16-bit
// integers with w its scale, or floats with w 1) unpacked by the draw's
// constant c54 (centre, scale; (0, 0, 0, 1) for floats) into r2, the
// normal from its bytes into r3. c120 holds 0, 1, 2, -1.
const char* const kUnpackVertex =
    "mul r2.xyz, v0, v0.w\nmad r2.xyz, r2, c54.w, c54\nmov r2.w, c120.y\nmad r3.xyz, v2, c120.z, c120.w\n";

// The opaque material's vertex shader: positions through c0-c3, texture
// coordinate 0 for the diffuse (o1) and detail (o2) textures, the object's
// normal (o3; for the G-buffer the view-space normal and view depth), the
// clip position (o4). USE_UV_TRANSFORM (bit 0) moves both coordinates by the
// rows of transform slots 0 and 1 (c47-c50), USE_ATLAS (bit 1) scales them
// by c12.xy.
std::string OpaqueVertexOf(uint32_t mask, bool gbuffer) {
    const bool skin = (mask & DemoSkinDefine()) != 0, instanced = (mask & DemoInstancingDefine()) != 0;
    std::string s =
        "vs_3_0\n" + (skin ? DemoSkinDeclarations() : std::string()) +
        (instanced ? DemoInstancingDeclarations() : std::string()) +
        "def c120, 0, 1, 2, -1\ndcl_position v0\ndcl_texcoord0 v1\ndcl_normal v2\n"
        "dcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\ndcl_texcoord2 o3\ndcl_texcoord3 o4\n" +
        std::string(kUnpackVertex) + (skin ? DemoSkinVertex() : std::string()) +
        (instanced ? DemoInstancingVertex() : std::string()) +
        "dp4 r4.x, r2, c0\ndp4 r4.y, r2, c1\ndp4 r4.z, r2, c2\ndp4 r4.w, r2, c3\nmov o0, r4\nmov o4, r4\n";
    s += gbuffer ? DemoViewNormalAndDepth("r3", "r2", "o3") : std::string("mov o3.xyz, r3\nmov o3.w, c120.x\n");
    if (mask & 1) {
        // u' = r0.x u + r1.x v + r0.w, v' = r0.y u + r1.y v + r1.w.
        s += "mul r0.xy, v1.x, c47.xy\nmad r0.xy, v1.y, c48.xy, r0\nadd r0.x, r0.x, c47.w\nadd r0.y, r0.y, c48.w\n"
             "mul r1.xy, v1.x, c49.xy\nmad r1.xy, v1.y, c50.xy, r1\nadd r1.x, r1.x, c49.w\nadd r1.y, r1.y, c50.w\n";
    } else {
        s += "mov r0.xy, v1\nmov r1.xy, v1\n";
    }
    if (mask & 2) s += "mul r0.xy, r0, c12.x\nmul r1.xy, r1, c12.y\n";
    s += "mov o1.xy, r0\nmov o2.xy, r1\n";
    return s;
}
std::string OpaqueVertex(uint32_t mask) { return OpaqueVertexOf(mask, false); }
// The opaque variants, each also skinned and instanced; the instance colour
// changes nothing before the surface.
std::vector<uint32_t> OpaqueVertexMasks() {
    return DemoMasksTimes({0, 1, 2, 3}, {DemoSkinDefine(), DemoInstancingDefine(), kInstanceColour});
}
std::string GBufferVertex(uint32_t mask) { return OpaqueVertexOf(mask, true); }

// Defines of the post-process main effect (bit i is its define i).
constexpr uint32_t kPostBloom = 0x1, kPostAA = 0x2, kPostNoise = 0x100, kPostZoomBlur = 0x400, kPostBoxBlur = 0x800,
                   kPostShake = 0x2000, kPostZoomBlurExt = 0x4000, kPostStencilFirst = 0x10000,
                   kPostStencilSecond = 0x20000, kPostTaa = 0x8000, kPostRemanence = 0x200, kPostDesat = 0x80;

// The opaque material's surface: s0 tinted by c0; with b0 the detail (s1)
// tinted by c2 and blended in by c1.z; with b1 texels whose alpha is below
// c1.w are dropped; with USE_INSTANCECOLOR the object's instance colour
// (c60, each channel its byte / 255 - 1) scales the result. Forward: lit by the sun (colour c24, vector c25) over
// the object's normal, its shadow from the map at stage 12, and the
// ambient colour c26. G-buffer: the targets the deferred lights read.
std::string OpaqueSurface(bool forward, int targets, bool instanceColour = false) {
    std::string s =
        "ps_3_0\ndef c30, 0, 1, 0.5, 0\ndef c31, 0.5, -0.5, 0.5, 0.5\n" + DemoSunCascadeDefines() +
        (forward ? std::string() : DemoGBufferDefines()) +
        "dcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\n"
        "dcl_texcoord2 v2\ndcl_texcoord3 v3\ndcl_2d s0\ndcl_2d s1\ndcl_2d s12\n" +
        (forward ? std::string("dcl_2d s4\n") : std::string()) + "texld r0, v0, s0\nmul r0.xyz, r0, c0\n"
        "if b0\ntexld r1, v1, s1\nmul r1.xyz, r1, c2\nlrp r2.xyz, c1.z, r1, c30.y\nmul r0.xyz, r0, r2\nendif\n"
        "if b1\nadd r3, r0.w, -c1.w\ntexkill r3\nendif\nnrm r4.xyz, v2\n";
    if (instanceColour) s += "add r7.xyz, c60, c30.y\nmul r0.xyz, r0, r7\n";
    if (forward) {
        // The sun's share is dimmed by its shadow: the sun's variance map
        // at stage 12, read at the view position rebuilt from the screen
        // position and view depth (view rays PS 152).
        s += "rcp r6.w, v3.w\nmul r6.xy, v3, r6.w\nmad r6.xy, r6, c31, c31.zwzw\n"
             "mad r1.xy, r6, c152.xy, c152.zw\nmul r1.xy, r1, v3.w\nmov r1.z, v3.w\nmov r1.w, c30.y\n";
        s += DemoSunCascade() + DemoSunVarianceShadow();
        // The cloud layer (s4, c40-c45) over the world position: its red
        // lets light through, its strength in c40.x.
        s += "dp4 r12.x, r1, c42\ndp4 r12.y, r1, c43\nmad r12.xy, r12, c41.zw, c41.xy\ntexld r13, r12, s4\n"
             "add r13.x, c30.y, -r13.x\nmad r13.x, -r13.x, c40.x, c30.y\nmul r9.y, r9.y, r13.x\n";
        s += "dp3_sat r4.w, r4, c25\nmul r4.w, r4.w, r9.y\nmad r5.xyz, c24, r4.w, c26\nmul oC0.xyz, r0, r5\n"
             "mov oC0.w, c30.y\n";
        return s;
    }
    return s + DemoGBufferOutputs(targets, "v2", "v2.w", "r0");
}

// The vertex-lit transparency: positions through c0-c3, texture coordinate
// 0 (moved by transform slot 0, c47-c48, with USE_UV_TRANSFORM, bit 1) and
// the colour c17 to the pixel shader; lit, its colour times the sun
// (colour c99, towards it c100) over the normal plus the second colour c19,
// its alpha kept.
std::string TransparencyVertex(bool lit, uint32_t mask) {
    std::string s =
        "vs_3_0\ndef c120, 0, 1, 2, -1\ndcl_position v0\ndcl_texcoord0 v1\ndcl_normal v2\n"
        "dcl_position o0\ndcl_texcoord0 o1\ndcl_color0 o2\n" +
        std::string(kUnpackVertex) + "dp4 o0.x, r2, c0\ndp4 o0.y, r2, c1\ndp4 o0.z, r2, c2\ndp4 o0.w, r2, c3\n";
    if (mask & 2)
        s += "mul r0.xy, v1.x, c47.xy\nmad r0.xy, v1.y, c48.xy, r0\nadd r0.x, r0.x, c47.w\nadd r0.y, r0.y, c48.w\n"
             "mov o1.xy, r0\n";
    else
        s += "mov o1.xy, v1\n";
    if (lit)
        s += "nrm r1.xyz, r3\ndp3_sat r1.w, r1, c100\nmad r2.xyz, c99, r1.w, c19\nmul o2.xyz, r2, c17\n"
             "mov o2.w, c17.w\n";
    else
        s += "mov o2, c17\n";
    return s;
}
std::string TransparencyVertexLit(uint32_t mask) { return TransparencyVertex(true, mask); }
std::string TransparencyVertexUnlit(uint32_t mask) { return TransparencyVertex(false, mask); }

// The transparency materials' effects: s0 times the vertex colour.
std::vector<DemoEffect> TransparencyEffects() {
    const char* vertexLit = "material\\vertextransparency.fx";
    const char* surface = "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_color0 v1\ndcl_2d s0\ntexld r0, v0, s0\nmul oC0, r0, v1\n";
    // Instance colour (bit 0) and depth bias (bit 4) draw the same here.
    auto pixels = [surface](const char* effect, const char* technique) {
        std::vector<DemoShader> list;
        for (uint32_t m : DemoMasksTimes({0}, {1, 16})) list.push_back({effect, technique, true, m, surface});
        return list;
    };
    const std::vector<uint32_t> vertexMasks = DemoMasksTimes({0, 2}, {1, 16});
    return {{vertexLit,
             {{"tech_Transparency_Vertex", pixels(vertexLit, "tech_Transparency_Vertex"), nullptr, vertexMasks,
               TransparencyVertexLit},
              {"tech_Transparency_NoLighting", pixels(vertexLit, "tech_Transparency_NoLighting"), nullptr, vertexMasks,
               TransparencyVertexUnlit}},
             {"USE_INSTANCECOLOR", "USE_UV_TRANSFORM", "USE_DIFFUSE_DETAIL", "USE_DIFFUSE_DETAIL_MASK",
              "USE_DEPTH_BIASED_TRANSP"}}};
}

// The sky: positions through c0-c3, texture coordinate 0 and the object's
// position (o2) passed on. The pixel shader blends the second colour c1
// into the first c0 along the position's y by the gradient c2 (x scale, y
// offset); USE_COLORBACK (bit 2) tints it by the horizon colour c7 towards
// the bottom; USE_SKY_SUN (bit 0) adds the sun c4 (colour, intensity) by
// the c6.x-th power of the cosine between the way from the centre and the
// sun direction c3, USE_HALO (bit 1) the halo c5 by the c6.y-th power.
// Each USE_LAYERn (bit 3 + n) lays its texture sn over it, coordinates
// tiled by c(8+2n).zw and moved by c(8+2n).xy, tinted by c(9+2n), by its
// alpha times c(9+2n).w.
std::string SkySurface(uint32_t mask) {
    std::string s =
        "ps_3_0\ndef c30, 0, 1, 0, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xyz\n";
    for (int l = 0; l < 4; ++l)
        if (mask & (8u << l)) s += "dcl_2d s" + std::to_string(l) + "\n";
    s += "mad_sat r0.x, v1.y, c2.x, c2.y\nlrp r1, r0.x, c0, c1\nnrm r2.xyz, v1\ndp3_sat r2.w, r2, c3\n";
    if (mask & 4) s += "lrp r3.xyz, r0.x, c30.y, c7\nmul r1.xyz, r1, r3\n";
    if (mask & 1) s += "pow r3.w, r2.w, c6.x\nmul r3.w, r3.w, c4.w\nmad r1.xyz, c4, r3.w, r1\n";
    if (mask & 2) s += "pow r3.w, r2.w, c6.y\nmul r3.w, r3.w, c5.w\nmad r1.xyz, c5, r3.w, r1\n";
    for (int l = 0; l < 4; ++l) {
        if (!(mask & (8u << l))) continue;
        const std::string place = "c" + std::to_string(8 + 2 * l), tint = "c" + std::to_string(9 + 2 * l);
        s += "mad r4.xy, v0, " + place + ".zw, " + place + ".xy\ntexld r5, r4, s" + std::to_string(l) +
             "\nmul r5, r5, " + tint + "\nlrp r1, r5.w, r5, r1\n";
    }
    return s + "mov oC0, r1\n";
}

std::vector<DemoEffect> SkyEffects() {
    const char* sky = "material\\skymat.fx";
    static const char* const vertex =
        "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
        "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmov o1, v1\nmov o2, v0\n";
    std::vector<DemoShader> pixels;
    for (uint32_t m = 0; m < 128; ++m) pixels.push_back({sky, "tech_SkyMat", true, m, SkySurface(m)});
    std::vector<uint32_t> vertexMasks;
    for (uint32_t layers = 0; layers < 16; ++layers) vertexMasks.push_back(layers << 3);
    return {{sky,
             {{"tech_SkyMat", pixels, vertex, vertexMasks}},
             {"USE_SKY_SUN", "USE_HALO", "USE_COLORBACK", "USE_LAYER0", "USE_LAYER1", "USE_LAYER2", "USE_LAYER3"}}};
}

using Technique = DemoTechnique;
using Effect = DemoEffect;

std::vector<Effect> Effects() {
    auto mrt = [](const char* effect, const char* technique, auto&& text) {
        std::vector<DemoShader> list;
        for (int n = 1; n <= 4; ++n) list.push_back({effect, technique, true, (1u << n) - 1, text(n), n});
        return list;
    };
    auto one = [](const char* effect, const char* technique, const char* text) {
        return std::vector<DemoShader>{{effect, technique, true, 0, text}};
    };
    const char* def = "system\\default.fx";
    const char* sys = "system\\system.fx";
    const char* utils = "core\\utils.fx";
    const char* msaa = "system\\msaa.fx";  // names are stored lower-cased
    const char* bink = "core\\bink.fx";
    const char* fog = "core\\fog.fx";
    const char* opaque = "material\\basicopaque.fx";
    const char* backLit = "material\\backlightopaque.fx";
    auto gbuffer = [opaque]() {
        std::vector<DemoShader> list;
        for (uint32_t mask : {0u, 1u, 3u, 7u, 15u}) {
            const int n = DemoGBufferTargetCount(mask);
            list.push_back({opaque, "tech_CreateGBufMono", true, mask, OpaqueSurface(false, n), n});
        }
        return list;
    };
    const char* post = "postprocess\\postprocess_main.fx";
    const char* down = "postprocess\\postprocess_downscale.fx";
    const char* bloom = "postprocess\\postprocess_bloom.fx";
    const char* postUtils = "postprocess\\postprocess_utils.fx";
    // The resolve copies s0 to colour (RESOLVE_COLOR, bit 1) and s1's red
    // to depth (RESOLVE_DEPTH, bit 0); the sample count does not change the
    // result of a single-sample source.
    auto resolve = [msaa](int samples) {
        const std::string tech = "tech_ResolveMSAA" + std::to_string(samples) + "X";
        std::vector<DemoShader> list;
        const char* head = "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s1\n";
        list.push_back({msaa, tech, true, 2, std::string(head) + "texld oC0, v0, s0\n"});
        list.push_back({msaa, tech, true, 1, std::string(head) + "def c1, 0, 0, 0, 0\ntexld r1, v0, s1\nmov oC0, c1\nmov oDepth, r1.x\n"});
        list.push_back({msaa, tech, true, 3, std::string(head) + "texld oC0, v0, s0\ntexld r1, v0, s1\nmov oDepth, r1.x\n"});
        return list;
    };
    std::vector<Effect> list = {
        {def, {{"tech_DefaultShader", mrt(def, "tech_DefaultShader", [](int n) {
                    return ToTargets(n, false, "def c0, 1, 0, 1, 1\n", "c0");
                })}}},
        {sys,
         {{"tech_ZCopy", one(sys, "tech_ZCopy",
                             "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\nmov oDepth, r0.x\n")},
          {"tech_ClearColorBuffer",
           mrt(sys, "tech_ClearColorBuffer", [](int n) { return ToTargets(n, false, "", "c0"); })},
          {"tech_ClearMRTColorBuffer",
           mrt(sys, "tech_ClearMRTColorBuffer", [](int n) { return ToTargets(n, true, "", ""); })},
          // The font's one channel is the text's coverage.
          {"tech_debug_text", one(sys, "tech_debug_text",
                                  "ps_3_0\ndcl_texcoord0 v0\ndcl_color0 v1\ndcl_2d s0\ntexld r0, v0, s0\n"
                                  "mul oC0, v1, r0.x\n"), kTextVertex}}},
        {utils,
         {{"tech_Copy", one(utils, "tech_Copy", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0\n"), kQuadVertex},
          {"tech_FillConst", one(utils, "tech_FillConst", "ps_3_0\nmov oC0, c0\n"), kQuadVertex},
          {"tech_QuadStencil", one(utils, "tech_QuadStencil", "ps_3_0\nmov oC0, c0\n"), kQuadVertex},
          {"tech_GeomStencil", one(utils, "tech_GeomStencil", "ps_3_0\nmov oC0, c0\n"), kPlacedVertex},
          {"tech_LinearizeZBuffer",
           one(utils, "tech_LinearizeZBuffer",
               "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0.x\n"),
           kQuadVertex},
          {"tech_MulConst",
           one(utils, "tech_MulConst", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmul oC0, r0, c0\n"),
           kQuadVertex}}},
        {msaa,
         {{"tech_ResolveMSAA1X", resolve(1), kQuadVertex, {1, 2, 3}},
          {"tech_ResolveMSAA2X", resolve(2), kQuadVertex, {1, 2, 3}},
          {"tech_ResolveMSAA4X", resolve(4), kQuadVertex, {1, 2, 3}},
          {"tech_MergeSamples", one(msaa, "tech_MergeSamples", "ps_3_0\nmov oC0, c0\n"), kQuadVertex}},
         {"RESOLVE_DEPTH", "RESOLVE_COLOR"}},
        // Each fog kind shows a constant of its own; the sun variant its
        // sun colour. The composite shows blue, or stage 5 with FOG_WATER_Z.
        {fog,
         {{"tech_FogLinear", one(fog, "tech_FogLinear", "ps_3_0\nmov oC0, c1\n"), kQuadVertex},
          {"tech_FogExp", one(fog, "tech_FogExp", "ps_3_0\nmov oC0, c0\n"), kQuadVertex},
          {"tech_FogSky",
           {{fog, "tech_FogSky", true, 0, "ps_3_0\nmov oC0, c2\n"},
            {fog, "tech_FogSky", true, 1, "ps_3_0\nmov oC0, c5\n"}},
           kQuadVertex},
          {"tech_TolmFog",
           {{fog, "tech_TolmFog", true, 0, "ps_3_0\ndef c0, 0, 0, 1, 1\nmov oC0, c0\n"},
            {fog, "tech_TolmFog", true, 2, "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s5\ntexld oC0, v0, s5\n"}},
           kQuadVertex}},
         {"USE_FOG_SUN", "FOG_WATER_Z"}},
        {opaque,
         {{"tech_CreateGBufMono", gbuffer(), nullptr, OpaqueVertexMasks(), GBufferVertex},
          {"tech_ForwardRender",
           {{opaque, "tech_ForwardRender", true, 0, OpaqueSurface(true, 1)},
            {opaque, "tech_ForwardRender", true, 1, OpaqueSurface(true, 1)},
            {opaque, "tech_ForwardRender", true, kInstanceColour, OpaqueSurface(true, 1, true)},
            {opaque, "tech_ForwardRender", true, kInstanceColour | 1, OpaqueSurface(true, 1, true)}},
           nullptr, OpaqueVertexMasks(), OpaqueVertex}}},
        {backLit, {}},
        // The post-process main pass: without defines a copy of s0; the
        // effects' defines add their own terms.
        {post,
         {{"tech_Main",
           {{post, "tech_Main", true, 0, "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0\n"},
            {post, "tech_Main", true, kPostBloom,
             "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s2\ntexld r0, v0, s0\ntexld r1, v0, s2\n"
             "add oC0, r0, r1\n"},
            // Temporal anti-aliasing: half of this frame and half of s7; the
            // zoom blur: s9 mixed over the scene by c18.w.
            {post, "tech_Main", true, kPostTaa,
             "ps_3_0\ndef c10, 0.5, 0, 0, 0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s7\ntexld r0, v0, s0\n"
             "texld r1, v0, s7\nadd r0, r0, r1\nmul oC0, r0, c10.x\n"},
            {post, "tech_Main", true, kPostRemanence,
             "ps_3_0\ndef c10, 0.5, 0, 0, 0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s7\ntexld r0, v0, s0\n"
             "texld r1, v0, s7\nadd r0, r0, r1\nmul oC0, r0, c10.x\n"},
            // The edge scheme's two draws: the edges are the shader data's
            // to find; here both draws copy.
            {post, "tech_Main", true, kPostAA | kPostStencilFirst, kSampleCopy},
            {post, "tech_Main", true, kPostAA | kPostStencilSecond, kSampleCopy},
            // Desaturation: from the luminance to the colour by c12.w.
            {post, "tech_Main", true, kPostDesat,
             "ps_3_0\ndef c10, 0.2125, 0.7154, 0.0721, 0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\n"
             "dp3 r1.x, r0, c10\nlrp oC0.xyz, c12.w, r0, r1.x\nmov oC0.w, r0.w\n"},
            {post, "tech_Main", true, kPostZoomBlur,
             "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s9\ntexld r0, v0, s0\ntexld r1, v0, s9\n"
             "lrp oC0, c18.w, r1, r0\n"}},
           kQuadVertex,
           {0, kPostAA, kPostNoise, kPostZoomBlur, kPostBoxBlur, kPostShake, kPostZoomBlurExt,
            kPostAA | kPostStencilFirst, kPostAA | kPostStencilSecond}},
         // The remanence's frame: the mean of this and last frame's half
         // scenes, scaled by c13's level.
         {"tech_RemanenceCopy",
          one(post, "tech_RemanenceCopy",
              "ps_3_0\ndef c10, 0.5, 0, 0, 1\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s1\ntexld r0, v0, s0\n"
              "texld r1, v0, s1\nadd r0, r0, r1\nmul r0, r0, c10.x\nmul oC0.xyz, r0, c13\nmov oC0.w, c10.w\n"),
          kQuadVertex},
         // Four taps from the pixel towards the centre c18.xy, c18.z apart.
         {"tech_ComputeZoomBlur",
          one(post, "tech_ComputeZoomBlur",
              "ps_3_0\ndef c10, 0.25, 1, 2, 3\ndcl_texcoord0 v0\ndcl_2d s0\nadd r0.xy, c18, -v0\n"
              "mul r0.xy, r0, c18.z\ntexld r1, v0, s0\nadd r2.xy, v0, r0\ntexld r3, r2, s0\nadd r1, r1, r3\n"
              "mad r2.xy, r0, c10.z, v0\ntexld r3, r2, s0\nadd r1, r1, r3\nmad r2.xy, r0, c10.w, v0\n"
              "texld r3, r2, s0\nadd r1, r1, r3\nmul oC0, r1, c10.x\n"),
          kQuadVertex}},
         {"ENABLE_BLOOM", "ENABLE_AA", "DISPLAY_AA_EDGES", "ENABLE_DOF", "ENABLE_REFRACTION", "REFRACTION_MASK",
          "ENABLE_COLOREMAP", "ENABLE_DESAT", "ENABLE_NOISE", "ENABLE_REMANENCE", "ENABLE_ZOOMBLUR", "ENABLE_BOXBLUR",
          "ENABLE_SCANLINE", "ENABLE_SHAKE", "ENABLE_ZOOMBLUREXTENDED", "ENABLE_TAA", "STENCIL_FIRST_PASS",
          "STENCIL_SECOND_PASS", "BOXBLUR_USE_MASK", "COLOREMAP_USE_MASK"}},
        // The downscale copies (the sampler filters); the bright pass keeps
        // what lies above c2, scaled by c7; the blur mixes three taps
        // along the vertex shader's c3 offset and weights, normalised, so
        // that a uniform image stays as it is.
        {down,
         {{"tech_Downscale2x2",
           {{down, "tech_Downscale2x2", true, 0, kSampleCopy}, {down, "tech_Downscale2x2", true, 1, kSampleCopy}},
           kQuadVertex}},
         {"FAKE_HDR_LUM"}},
        {bloom,
         {{"tech_BloomBrightpass",
           {{bloom, "tech_BloomBrightpass", true, 0, kBrightPass}, {bloom, "tech_BloomBrightpass", true, 1, kBrightPass},
            {bloom, "tech_BloomBrightpass", true, 2, kBrightPass}, {bloom, "tech_BloomBrightpass", true, 3, kBrightPass}},
           kQuadVertex},
          // A streak step moves s0 towards its tap at c10.xy by c10.z; the
          // merge adds half of each direction.
          {"tech_Stars",
           {{bloom, "tech_Stars", true, 0, kStarStep}, {bloom, "tech_Stars", true, 2, kStarStep}},
           kStarVertex},
          {"tech_MergeStars",
           {{bloom, "tech_MergeStars", true, 0, kMergeStars}, {bloom, "tech_MergeStars", true, 2, kMergeStars}},
           kQuadVertex},
          // God rays: what lies above c17.x, then steps towards the sun
          // point c17.xy (clip units) by c17.z.
          {"tech_GodRaysThreshold",
           one(bloom, "tech_GodRaysThreshold",
               "ps_3_0\ndef c10, 0, 0, 0, 1\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\n"
               "add r0, r0, -c17.x\nmax oC0, r0, c10.x\n"),
           kQuadVertex},
          {"tech_GodRays",
           one(bloom, "tech_GodRays",
               "ps_3_0\ndef c10, 0.5, 0, 0, 0\ndcl_texcoord0 v0\ndcl_2d s0\nmad r0.xy, c17, c10.x, c10.x\n"
               "add r0.xy, r0, -v0\nmad r0.xy, r0, c17.z, v0\ntexld r1, r0, s0\ntexld r2, v0, s0\n"
               "add r1, r1, r2\nmul oC0, r1, c10.x\n"),
           kQuadVertex},
          // The luminance of s2 (the quarter scene) in every channel.
          {"tech_LuminancePass1",
           one(bloom, "tech_LuminancePass1",
               "ps_3_0\ndef c10, 0.2125, 0.7154, 0.0721, 1\ndcl_texcoord0 v0\ndcl_2d s2\ntexld r0, v0, s2\n"
               "dp3 r1.x, r0, c10\nmov oC0, r1.x\n"),
           kQuadVertex}},
         {"FAKE_HDR_LUM", "USE_SPLITSCREEN"}},
        {postUtils,
         {{"tech_LogBlur",
           {{postUtils, "tech_LogBlur", true, 0, kLogBlur}, {postUtils, "tech_LogBlur", true, 1, kLogBlur}},
           kBlurVertex},
          {"tech_Copy", one(postUtils, "tech_Copy", kSampleCopy), kQuadVertex}},
         {"USE_SPLITSCREEN"}},
        {bink,
         {{"YCrCbToRGBNoPixelAlpha", one(bink, "YCrCbToRGBNoPixelAlpha", YCrCbToRgb(false).c_str()), kQuadVertex},
          {"YCrCbAToRGBA", one(bink, "YCrCbAToRGBA", YCrCbToRgb(true).c_str()), kQuadVertex},
          {"Copy", one(bink, "Copy", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0\n"), kQuadVertex}}},
    };
    for (Effect& e : TolmEffects()) list.push_back(std::move(e));
    for (Effect& e : TransparencyEffects()) list.push_back(std::move(e));
    for (Effect& e : SkyEffects()) list.push_back(std::move(e));
    for (Effect& e : MaterialEffects()) list.push_back(std::move(e));
    for (Effect& e : ShadowEffects()) list.push_back(std::move(e));
    for (Effect& e : LightingEffects()) list.push_back(std::move(e));
    for (Effect& e : SurfaceEffects()) list.push_back(std::move(e));
    for (Effect& e : GameMaterialEffects()) list.push_back(std::move(e));
    for (Effect& e : CharacterEffects()) list.push_back(std::move(e));
    for (Effect& e : ShaftEffects()) list.push_back(std::move(e));
    for (Effect& e : ParticleEffects()) list.push_back(std::move(e));
    for (Effect& e : OceanEffects()) list.push_back(std::move(e));
    for (Effect& e : UiEffects()) list.push_back(std::move(e));
    AddPostProcessShaders(list);
    return list;
}

// Kept for the process: the device tests write the data for every test.
std::vector<uint8_t> Code(const std::string& assembly) {
    static std::mutex lock;
    static std::map<std::string, std::vector<uint8_t>> assembled;
    const std::lock_guard<std::mutex> hold(lock);
    auto [at, fresh] = assembled.try_emplace(assembly);
    if (fresh)
        for (uint32_t t : testing_sm3::Assemble(assembly)) AppendU32(at->second, t);
    return at->second;
}

}  // namespace

const char* DemoPassVertex() { return kPassVertex; }
uint32_t DemoSkinDefine() { return 0x40000000u; }

// The skin modifier's row of the skinning ring at vertex stage 0: bone b's
// three texels from u = (3 b + k + 0.5) c102.x on the row c102.y, b the
// vertex's first influence (rigid: its weight is taken as one).
std::string DemoSkinDeclarations() { return "def c119, 3, 0.5, 0, 1\ndcl_blendweight1 v4\ndcl_2d s0\n"; }
std::string DemoSkinVertex() {
    return "mad r5.x, v4.x, c119.x, c119.y\nmul r6.x, r5.x, c102.x\nmov r6.y, c102.y\nmov r6.zw, c119.z\n"
           "texldl r7, r6, s0\nadd r6.x, r6.x, c102.x\ntexldl r8, r6, s0\nadd r6.x, r6.x, c102.x\n"
           "texldl r9, r6, s0\nmov r2.w, c119.w\ndp4 r10.x, r2, r7\ndp4 r10.y, r2, r8\ndp4 r10.z, r2, r9\n"
           "dp3 r11.x, r3, r7\ndp3 r11.y, r3, r8\ndp3 r11.z, r3, r9\nmov r2.xyz, r10\nmov r3.xyz, r11\n";
}
uint32_t DemoInstancingDefine() { return 0x20000000u; }

// The instance stream's record: the member's world transform as three
// transposed rows (texture coordinates 3-5), so a point is moved by one
// dp4 a row; with a skin, after it.
std::string DemoInstancingDeclarations() { return "dcl_texcoord3 v5\ndcl_texcoord4 v6\ndcl_texcoord5 v7\n"; }
std::string DemoInstancingVertex() {
    return "mov r2.w, c120.y\ndp4 r10.x, r2, v5\ndp4 r10.y, r2, v6\ndp4 r10.z, r2, v7\n"
           "dp3 r11.x, r3, v5\ndp3 r11.y, r3, v6\ndp3 r11.z, r3, v7\nmov r2.xyz, r10\nmov r3.xyz, r11\n";
}
uint32_t DemoMsaa2x() { return 0x80000000u; }
const char* DemoQuadVertex() { return kQuadVertex; }

namespace {

// Effects whose vertex shaders draw geometry through the packet drawer.
bool DrawsGeometry(std::string_view effect) {
    static constexpr std::string_view kPrefix = "material\\";
    static constexpr std::string_view kEffects[] = {
        "core\\zprepass.fx",          "lighting\\shadowmap.fx",   "postprocess\\ldrbloom_3dpass.fx",
        "postprocess\\refraction_3dpass.fx", "tolm\\fakeground.fx", "tolm\\fakelava.fx",
        "tolm\\fakesoftground.fx",    "tolm\\fakewater.fx",       "tolm\\sphereimpostor.fx",
        "tolm\\tolmcharacter.fx",     "tolm\\tolmglobus.fx",      "tolm\\tolmskymat.fx"};
    return effect.substr(0, kPrefix.size()) == kPrefix ||
           std::find(std::begin(kEffects), std::end(kEffects), effect) != std::end(kEffects);
}

// A geometry's positions may be packed to 16-bit integers, w their scale;
// each draw gives their frame in c54 (centre, scale; (0, 0, 0, 1) for
// floats). A geometry shader that transforms v0 by the rows c0-c3 (itself
// or skinned or instanced from r2) without unpacking it reads the unpacked
// position from r31 instead; screen quads of the same effects are left.
std::string GeometryVertex(std::string_view effect, std::string code) {
    const bool transforms = code.find(", v0, c0") != std::string::npos || code.find("mov r2, v0\n") != std::string::npos;
    if (!DrawsGeometry(effect) || !transforms || code.find("c54") != std::string::npos) return code;
    std::string out;
    bool body = false;
    size_t at = 0;
    while (at < code.size()) {
        size_t end = code.find('\n', at);
        end = end == std::string::npos ? code.size() : end + 1;
        std::string line = code.substr(at, end - at);
        at = end;
        const bool head = line.rfind("vs_", 0) == 0 || line.rfind("dcl_", 0) == 0 || line.rfind("def ", 0) == 0;
        if (!head && !body) {
            // w = 1 whatever c54.w holds.
            out += "mul r31.xyz, v0, v0.w\nmad r31.xyz, r31, c54.w, c54\nsge r31.w, c54.w, c54.w\n";
            body = true;
        }
        if (body)
            for (size_t k = line.find("v0"); k != std::string::npos; k = line.find("v0", k + 3))
                if (k + 2 == line.size() || !std::isdigit(static_cast<unsigned char>(line[k + 2]))) line.replace(k, 2, "r31");
        out += line;
    }
    return out;
}

// The code of a technique's vertex variant.
std::string VertexCode(const Effect& e, const Technique& t, uint32_t mask) {
    return GeometryVertex(e.name, t.vertexOf ? t.vertexOf(mask) : std::string(t.vertex));
}

}  // namespace

std::vector<DemoShader> DemoShaders() {
    std::vector<DemoShader> all;
    for (const Effect& e : Effects())
        for (const Technique& t : e.techniques) {
            if (t.vertexOf) {
                for (uint32_t mask : t.vertexMasks) all.push_back({e.name, t.name, false, mask, VertexCode(e, t, mask)});
            } else {
                all.push_back({e.name, t.name, false, 0, VertexCode(e, t, 0)});
            }
            all.insert(all.end(), t.pixels.begin(), t.pixels.end());
        }
    return all;
}

bool WriteDemoShaderData(const std::string& programFolder) {
    std::error_code ec;
    std::filesystem::create_directories(programFolder + "/Shaders", ec);
    std::filesystem::create_directories(programFolder + "/Cache", ec);
    const std::string vertexText = kVertexDefines, pixelText = kPixelDefines;

    FxDescriptionFile description;
    description.vertexCrc = Crc32(vertexText);
    description.pixelCrc = Crc32(pixelText);
    ShaderCacheFile cache;
    // Each vertex shader is stored once; every other use is an alias of it.
    std::vector<std::pair<std::string, std::array<uint32_t, 4>>> stored;
    const std::vector<Effect> effects = Effects();
    for (uint32_t e = 0; e < effects.size(); ++e) {
        FxEffect fx;
        fx.name = effects[e].name;
        for (const std::string& d : effects[e].defines) fx.defines.push_back({d, 0});
        for (uint32_t t = 0; t < effects[e].techniques.size(); ++t) {
            const Technique& tech = effects[e].techniques[t];
            fx.techniques.push_back({tech.name, "", "", {}, 0});
            const uint32_t word0 = e | t << 8;
            for (uint32_t mask : tech.vertexMasks) {
                const std::array<uint32_t, 4> vertexKey = {word0 | (mask & 0xFFFFu) << 16, mask >> 16, 0, 0};
                const std::string code = VertexCode(effects[e], tech, mask);
                if (tech.vertexOf) {
                    cache.records.push_back(CodeRecord(vertexKey, Code(code)));
                    continue;
                }
                auto found = std::find_if(stored.begin(), stored.end(),
                                          [&](const auto& entry) { return entry.first == code; });
                if (found == stored.end()) {
                    stored.push_back({code, vertexKey});
                    cache.records.push_back(CodeRecord(vertexKey, Code(code)));
                } else {
                    cache.records.push_back(AliasRecord(vertexKey, found->second));
                }
            }
            // A pixel variant with the code of an earlier one of its technique is an alias of it.
            std::map<std::string_view, uint32_t> firstMask;
            for (const DemoShader& pixel : tech.pixels) {
                const std::array<uint32_t, 4> pixelKey = {word0 | 0x8000u, 0, pixel.pixelMask, 0};
                const auto [same, fresh] = firstMask.try_emplace(pixel.assembly, pixel.pixelMask);
                if (!fresh)
                    cache.records.push_back(AliasRecord(pixelKey, {word0 | 0x8000u, 0, same->second, 0}));
                else
                    cache.records.push_back(CodeRecord(pixelKey, Code(pixel.assembly)));
            }
        }
        description.effects.push_back(fx);
    }
    return WriteFile(programFolder + "/Shaders/VS_defines.txt", Bytes(vertexText.begin(), vertexText.end())) &&
           WriteFile(programFolder + "/Shaders/PS_defines.txt", Bytes(pixelText.begin(), pixelText.end())) &&
           WriteFile(programFolder + "/Cache/FxDescription_PC.fxd", description.Build()) &&
           WriteFile(programFolder + "/Cache/fxlist_PC.fxl", cache.Build());
}

}  // namespace qeltest
