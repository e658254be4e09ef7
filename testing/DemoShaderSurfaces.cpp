// The shaders of the pixel-lit transparency (material\pixeltransparency.fx),
// the animated layers (material\matanimlayers.fx), the relief material
// (material\reliefmat.fx), the water (material\water.fx) and the spherical
// billboard (material\sphericalbillboard.fx). The shader data holds one variant per define
// mask, so each effect lists the masks the demo's materials and the device
// tests build; every variant's code comes from one generator that honours
// each define of its mask.

#include <algorithm>
#include <string>
#include <utility>

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

// Appended piece by piece: GCC 12 warns falsely on literal + std::to_string.
std::string Reg(char file, uint32_t index) {
    std::string s(1, file);
    s += std::to_string(index);
    return s;
}

// Texture coordinate `in` through transform slot `slot` (rows c47 + 2 slot
// and c48 + 2 slot) into output `out`, with r0 as scratch.
std::string SlotTransform(uint32_t slot, const std::string& in, const std::string& out) {
    const std::string row0 = Reg('c', 47 + 2 * slot), row1 = Reg('c', 48 + 2 * slot);
    return "mul r0.xy, " + in + ".x, " + row0 + ".xy\nmad r0.xy, " + in + ".y, " + row1 + ".xy, r0\nadd r0.x, r0.x, " +
           row0 + ".w\nadd r0.y, r0.y, " + row1 + ".w\nmov " + out + ".xy, r0\n";
}

std::vector<uint32_t> Unique(std::vector<uint32_t> masks) {
    std::sort(masks.begin(), masks.end());
    masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
    return masks;
}

// ---- pixel-lit transparency ----

constexpr uint32_t kPtUv = 1u << 1, kPtDetail = 1u << 2, kPtDetailMask = 1u << 3, kPtShininess = 1u << 4,
                   kPtBump = 1u << 5, kPtEnv = 1u << 7, kPtDiffuse = 1u << 8, kPtSpecular = 1u << 9,
                   kPtNormalRA = 1u << 10;
// Instance colour and depth bias go to both masks and draw the same here.
constexpr uint32_t kPtInstanceColour = 1u << 0, kPtDepthBiased = 1u << 6;
constexpr uint32_t kPtVertexBits =
    kPtShininess | kPtBump | kPtDiffuse | kPtSpecular | kPtInstanceColour | kPtDepthBiased;

std::vector<uint32_t> PixelTransparencyMasks() {
    std::vector<uint32_t> masks;
    for (uint32_t lighting : {0u, kPtDiffuse, kPtSpecular, kPtDiffuse | kPtSpecular})
        for (uint32_t maps : {0u, kPtDetail, kPtDetail | kPtDetailMask, kPtShininess, kPtBump, kPtBump | kPtNormalRA,
                              kPtEnv, kPtShininess | kPtBump, kPtDetail | kPtShininess | kPtBump | kPtEnv})
            masks.push_back(lighting | maps);
    return DemoMasksTimes(masks, {kPtInstanceColour, kPtDepthBiased});
}

std::vector<uint32_t> PixelTransparencyVertexMasks() {
    std::vector<uint32_t> masks;
    for (uint32_t m : PixelTransparencyMasks())
        for (uint32_t uv : {0u, kPtUv}) masks.push_back((m & kPtVertexBits) | uv);
    return Unique(masks);
}

// Texture coordinate 0 to o1, o2 and o3, each through its transform slot
// (0, 1, 2) when `transform`; the normal to o4.
std::string ThreeSlotVertex(bool transform) {
    std::string s =
        "vs_3_0\ndef c121, 2, -1, 0, 0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_normal v2\ndcl_position o0\ndcl_texcoord0 o1\n"
        "dcl_texcoord1 o2\ndcl_texcoord2 o3\ndcl_texcoord3 o4\n"
        "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmad o4.xyz, v2, c121.x, c121.y\n";
    if (transform) {
        for (uint32_t slot = 0; slot < 3; ++slot) s += SlotTransform(slot, "v1", Reg('o', 1 + slot));
    } else {
        s += "mov o1.xy, v1\nmov o2.xy, v1\nmov o3.xy, v1\n";
    }
    return s;
}

// The diffuse (o1), detail (o2) and shininess and bump (o3) coordinates.
std::string PixelTransparencyVertex(uint32_t mask) { return ThreeSlotVertex((mask & kPtUv) != 0); }

// s0 times the colour c8; the detail s1 blended in by c5.w (times the
// mask s2's red); the normal from the bump map s5 (two channels, alpha and
// red, with USE_NORMAL_RA) or the vertex's. Diffuse: the sun (colour c24,
// towards it c25) over the normal plus the ambient c26; specular: the sun
// times c7 by the power c6.x of the same cosine (a lobe about the normal:
// the demo's views face their surfaces), times the shininess s3's red;
// the environment s4, looked up by the normal, times c9 by c7.w.
std::string PixelTransparencySurface(uint32_t mask, bool lit) {
    if (!lit) mask &= ~(kPtDiffuse | kPtSpecular);
    std::string s =
        "ps_3_0\ndef c30, 0, 1, 0.5, 2\ndef c31, -1, 0, 0, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\n"
        "dcl_texcoord2 v2.xy\ndcl_texcoord3 v3.xyz\ndcl_2d s0\n";
    if (mask & kPtDetail) s += "dcl_2d s1\n";
    if (mask & kPtDetailMask) s += "dcl_2d s2\n";
    if (mask & kPtShininess) s += "dcl_2d s3\n";
    if (mask & kPtEnv) s += "dcl_2d s4\n";
    if (mask & kPtBump) s += "dcl_2d s5\n";
    s += "texld r0, v0, s0\nmul r0, r0, c8\n";
    if (mask & kPtDetail) {
        s += "texld r1, v1, s1\nmov r3.x, c5.w\n";
        if (mask & kPtDetailMask) s += "texld r2, v1, s2\nmul r3.x, r3.x, r2.x\n";
        s += "lrp r1.xyz, r3.x, r1, c30.y\nmul r0.xyz, r0, r1\n";
    }
    if (mask & kPtBump) {
        s += "texld r4, v2, s5\n";
        if (mask & kPtNormalRA) {
            s += "mov r4.xy, r4.wx\nmad r4.xy, r4, c30.w, c31.x\nmul r5.xy, r4, r4\nadd r5.x, r5.x, r5.y\n"
                 "add r5.x, c30.y, -r5.x\nmax r5.x, r5.x, c30.x\nrsq r5.x, r5.x\nrcp r4.z, r5.x\n";
        } else {
            s += "mad r4.xyz, r4, c30.w, c31.x\n";
        }
        s += "nrm r6.xyz, r4\n";
    } else {
        s += "nrm r6.xyz, v3\n";
    }
    s += "dp3_sat r5.w, r6, c25\n";
    if (mask & kPtDiffuse) s += "mad r7.xyz, c24, r5.w, c26\nmul r7.xyz, r0, r7\n";
    else s += "mov r7.xyz, r0\n";
    if (mask & kPtSpecular) {
        s += "pow r5.w, r5.w, c6.x\nmul r8.xyz, c7, c24\nmul r8.xyz, r8, r5.w\n";
        if (mask & kPtShininess) s += "texld r9, v2, s3\nmul r8.xyz, r8, r9.x\n";
        s += "add r7.xyz, r7, r8\n";
    }
    if (mask & kPtEnv) s += "mad r10.xy, r6, c30.z, c30.z\ntexld r10, r10, s4\nmul r10.xyz, r10, c9\nmad r7.xyz, r10, c7.w, r7\n";
    s += "mov oC0.xyz, r7\nmov oC0.w, r0.w\n";
    return s;
}

std::vector<DemoShader> PixelTransparencyPixels(const char* effect, const char* technique, bool lit) {
    std::vector<DemoShader> list;
    for (uint32_t m : PixelTransparencyMasks()) list.push_back({effect, technique, true, m, PixelTransparencySurface(m, lit)});
    return list;
}

// ---- animated layers ----

constexpr uint32_t AlColour(uint32_t layer, uint32_t op) { return layer == 0 ? 1u << (1 + op) : 1u << (3 + 4 * (layer - 1) + op); }
constexpr uint32_t AlAlpha(uint32_t layer, uint32_t op) { return 1u << (24 + 2 * (layer - 1) + op); }
constexpr uint32_t AlTileAnim(uint32_t layer) { return 1u << (15 + layer); }
constexpr uint32_t AlPlanar(uint32_t layer) { return 1u << (19 + layer); }
constexpr uint32_t kAlEnv = 1u << 23;

// Layers 1-3 draw when one of their operations is set.
bool AlDrawn(uint32_t mask, uint32_t layer) {
    if (layer == 0) return true;
    for (uint32_t op = 0; op < 4; ++op)
        if (mask & AlColour(layer, op)) return true;
    return (mask & (AlAlpha(layer, 0) | AlAlpha(layer, 1))) != 0;
}

// The depth bias (bit 0, pixel mask only) draws the same here.
constexpr uint32_t kAlDepthBiased = 1u << 0;

std::vector<uint32_t> AnimLayersMasks() {
    std::vector<uint32_t> masks = {0, AlColour(0, 0), AlColour(0, 1), AlTileAnim(0), kAlEnv};
    for (uint32_t op = 0; op < 4; ++op) {
        masks.push_back(AlColour(1, op));
        masks.push_back(AlColour(1, op) | AlAlpha(1, 1));
    }
    masks.push_back(AlAlpha(1, 0));
    masks.push_back(AlAlpha(1, 1));
    masks.push_back(AlColour(1, 0) | AlAlpha(1, 0));
    masks.push_back(AlColour(1, 0) | AlAlpha(1, 1) | AlTileAnim(1));
    uint32_t all = 0;
    for (uint32_t layer = 1; layer < 4; ++layer) {
        masks.push_back(AlColour(layer, 0) | AlAlpha(layer, 1));
        all |= AlColour(layer, 0) | AlAlpha(layer, 1);
    }
    masks.push_back(all);
    return masks;
}

std::vector<uint32_t> AnimLayersPixelMasks() { return DemoMasksTimes(AnimLayersMasks(), {kAlDepthBiased}); }

std::vector<uint32_t> AnimLayersVertexMasks() {
    std::vector<uint32_t> masks = AnimLayersMasks();
    masks.push_back(AlPlanar(0));
    masks.push_back(AlPlanar(0) | AlTileAnim(0));
    return Unique(masks);
}

// Layer i's coordinates to o(1 + i): (u, v, 0, 1), or the position with
// the layer's planar define, through the columns c(17 + 4i) and c(18 + 4i);
// with its tile blend the next frame's through c(19 + 4i) and c(20 + 4i)
// into zw. The normal to o5.
std::string AnimLayersVertex(uint32_t mask) {
    std::string s =
        "vs_3_0\ndef c120, 0, 1, 0, 1\ndef c121, 2, -1, 0, 0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_normal v2\ndcl_position o0\n"
        "dcl_texcoord0 o1\ndcl_texcoord1 o2\ndcl_texcoord2 o3\ndcl_texcoord3 o4\ndcl_texcoord4 o5\n"
        "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmad o5.xyz, v2, c121.x, c121.y\n"
        "mov r1.xy, v1\nmov r1.zw, c120.zw\nmov r2.xyz, v0\nmov r2.w, c120.y\n";
    for (uint32_t layer = 0; layer < 4; ++layer) {
        if (!AlDrawn(mask, layer)) continue;
        const std::string in = (mask & AlPlanar(layer)) ? "r2" : "r1", out = Reg('o', 1 + layer);
        const uint32_t column = 17 + 4 * layer;
        s += "dp4 " + out + ".x, " + in + ", " + Reg('c', column) + "\ndp4 " + out + ".y, " + in + ", " +
             Reg('c', column + 1) + "\n";
        if (mask & AlTileAnim(layer))
            s += "dp4 " + out + ".z, " + in + ", " + Reg('c', column + 2) + "\ndp4 " + out + ".w, " + in + ", " +
                 Reg('c', column + 3) + "\n";
    }
    return s;
}

// Layer 0: s0 times its colour c4; COLOR0_OP_0 scales it by the key's
// blend factor c8.x, COLOR0_OP_1 takes its alpha from the texture's red.
// Layer i (1-3): si times c(4 + i), applied with the factor f = c(8 + i).x
// times its alpha: OP_0 blends it over, OP_1 multiplies by it, OP_2 adds
// it, OP_3 subtracts it; ALPHA OP_0 blends the alpha towards the layer's
// by the blend factor, OP_1 multiplies by it. A tile blend mixes the two
// atlas frames by c(8 + i).y. USE_ENV_MAP adds s4 (by the normal) times c12.
std::string AnimLayersSurface(uint32_t mask) {
    std::string s = "ps_3_0\ndef c30, 0, 1, 0.5, 0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\n"
                    "dcl_texcoord3 v3\ndcl_texcoord4 v4.xyz\n";
    for (uint32_t layer = 0; layer < 4; ++layer)
        if (AlDrawn(mask, layer)) s += "dcl_2d " + Reg('s', layer) + "\n";
    if (mask & kAlEnv) s += "dcl_2d s4\n";
    for (uint32_t layer = 0; layer < 4; ++layer) {
        if (!AlDrawn(mask, layer)) continue;
        const std::string in = Reg('v', layer), sampler = Reg('s', layer), factor = Reg('c', 8 + layer);
        s += "texld r1, " + in + ", " + sampler + "\n";
        if (mask & AlTileAnim(layer))
            s += "mov r5.xy, " + in + ".zw\ntexld r2, r5, " + sampler + "\nlrp r1, " + factor + ".y, r2, r1\n";
        if (layer == 0) {
            s += "mul r0, r1, c4\n";
            if (mask & AlColour(0, 0)) s += "mul r0.xyz, r0, c8.x\n";
            if (mask & AlColour(0, 1)) s += "mul r0.w, r1.x, c4.w\n";
            continue;
        }
        s += "mul r1, r1, " + Reg('c', 4 + layer) + "\nmul r3.x, " + factor + ".x, r1.w\n";
        if (mask & AlColour(layer, 0)) s += "lrp r0.xyz, r3.x, r1, r0\n";
        if (mask & AlColour(layer, 1)) s += "lrp r2.xyz, r3.x, r1, c30.y\nmul r0.xyz, r0, r2\n";
        if (mask & AlColour(layer, 2)) s += "mad r0.xyz, r1, r3.x, r0\n";
        if (mask & AlColour(layer, 3)) s += "mad r0.xyz, -r1, r3.x, r0\nmax r0.xyz, r0, c30.x\n";
        if (mask & AlAlpha(layer, 0)) s += "lrp r0.w, " + factor + ".x, r1.w, r0.w\n";
        if (mask & AlAlpha(layer, 1)) s += "mul r0.w, r0.w, r1.w\n";
    }
    if (mask & kAlEnv) s += "nrm r4.xyz, v4\nmad r4.xy, r4, c30.z, c30.z\ntexld r4, r4, s4\nmad r0.xyz, r4, c12, r0\n";
    s += "mov oC0, r0\n";
    return s;
}


// ---- relief ----

// The effect's table begins with the renderer's G-buffer target defines
// (USE_MRT0-3, USE_PACKED_Z at their own bits 0-4), so that its own
// defines, from bit 5, never stand for a target count.
constexpr uint32_t kRfQuality0 = 1u << 5, kRfQuality1 = 1u << 6, kRfFresnel = 1u << 10, kRfUv = 1u << 11;

std::vector<uint32_t> ReliefMasks() {
    std::vector<uint32_t> masks;
    for (uint32_t targets = 0; targets <= 4; ++targets)
        for (uint32_t quality : {0u, kRfQuality0, kRfQuality1, kRfQuality0 | kRfQuality1})
            for (uint32_t fresnel : {0u, kRfFresnel}) masks.push_back(((1u << targets) - 1) | quality | fresnel);
    return masks;
}

// Texture coordinate 0 through slot 0 with USE_UV_TRANSFORM to o1, the
// normal to o2, the way from the surface to the camera (c16, in the
// object's own space) to o3, the world-view rows c6-c8 to o4-o6 (the
// surface's normal turns into view space in the pixel shader), the view
// depth to o6.w.
std::string ReliefVertex(uint32_t mask) {
    std::string s =
        "vs_3_0\ndef c121, 2, -1, 0, 0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_normal v2\ndcl_position o0\ndcl_texcoord0 o1\n"
        "dcl_texcoord1 o2\ndcl_texcoord2 o3\ndcl_texcoord3 o4\ndcl_texcoord4 o5\ndcl_texcoord5 o6\n"
        "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmad o2.xyz, v2, c121.x, c121.y\n"
        "add o3.xyz, c16, -v0\nmov o4.xyz, c6\nmov o5.xyz, c7\nmov o6.xyz, c8\ndp4 o6.w, v0, c8\n";
    s += (mask & kRfUv) ? SlotTransform(0, "v1", "o1") : "mov o1.xy, v1\n";
    return s;
}

// The height (s11's alpha, times c12.x) moves the coordinates (scaled and
// moved by c7) along the way to the camera, its surface frame the
// object's axes: one step, a second with QUALITY0, two more with QUALITY1.
// Then the opaque G-buffer surface at the moved coordinates: s0 times c0,
// the detail s1 (b0, coordinates by c8) times c2 by c1.z, the bump s3's
// normal (b4) or the vertex's, into the G-buffer's targets.
std::string ReliefSurface(uint32_t mask) {
    std::string s =
        "ps_3_0\ndef c30, 0, 1, 0.5, 2\ndef c31, -1, 0.05, 0.000001, 0\n" + DemoGBufferDefines() +
        "dcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xyz\n"
        "dcl_texcoord2 v2.xyz\ndcl_texcoord3 v3\ndcl_texcoord4 v4\ndcl_texcoord5 v5\ndcl_2d s0\ndcl_2d s1\ndcl_2d s3\ndcl_2d s11\n"
        "nrm r0.xyz, v2\nmax r1.x, r0.z, c31.y\nrcp r1.x, r1.x\nmul r1.xy, r0, r1.x\nmul r1.xy, r1, c12.x\n"
        "mad r2.xy, v0, c7, c7.zw\ntexld r3, r2, s11\nmad r4.xy, r1, r3.w, r2\n";
    int steps = ((mask & kRfQuality0) ? 1 : 0) + ((mask & kRfQuality1) ? 2 : 0);
    for (int k = 0; k < steps; ++k) s += "texld r3, r4, s11\nmad r4.xy, r1, r3.w, r2\n";
    s += "texld r5, r4, s0\nmul r5.xyz, r5, c0\n"
         "if b0\nmad r6.xy, r4, c8, c8.zw\ntexld r6, r6, s1\nmul r6.xyz, r6, c2\nlrp r7.xyz, c1.z, r6, c30.y\n"
         "mul r5.xyz, r5, r7\nendif\n"
         "if b4\ntexld r8, r4, s3\nmad r8.xyz, r8, c30.w, c31.x\nelse\nmov r8.xyz, v1\nendif\n"
         // A zero normal (a vertex shader that passes none) stays finite.
         "add r8.z, r8.z, c31.z\nnrm r9.xyz, r8\n"
         "dp3 r10.x, r9, v3\ndp3 r10.y, r9, v4\ndp3 r10.z, r9, v5\n";
    return s + DemoGBufferOutputs(DemoGBufferTargetCount(mask), "r10", "v5.w", "r5");
}

// ---- water and spherical billboard ----

// Coordinates of stage 0 (o1), stage 3 (o2) and stages 1 and 2 (o3), with
// USE_UV_TRANSFORM (bit 0) through their slots; o5 the clip position with
// z the view depth over the depth bias (c17.w its inverse).
std::string WaterVertex(uint32_t mask) {
    std::string s = ThreeSlotVertex((mask & 1) != 0);
    const std::string last = "dcl_texcoord3 o4\n";
    s.insert(s.find(last) + last.size(), "dcl_texcoord4 o5\n");
    return s + "dp4 r9.x, v0, c0\ndp4 r9.y, v0, c1\ndp4 r9.w, v0, c3\nmov o5.xyw, r9\nmul o5.z, r9.w, c17.w\n";
}

// From the clip position `clip` the screen coordinates into r10.xy (c32
// the half-size scale and offset; uses r10.w).
std::string ScreenUv(const char* clip) {
    return std::string("rcp r10.w, ") + clip + ".w\nmul r10.xy, " + clip + ", r10.w\nmad r10.xy, r10, c32, c32.zwzw\n";
}
const char* const kScreenUvConstant = "def c32, 0.5, -0.5, 0.5, 0.5\n";

// The scene behind the water: the drawing pass's view texture s5 at the
// pixel, moved by the wave normal's xy times c6.x, shows through by c6.w;
// with the depth bias (b3) the alpha fades out nearer than the bias.
std::string WaterSeeThrough() {
    return ScreenUv("v4") +
           "mad r10.xy, r3, c6.x, r10\ntexld r11, r10, s5\nlrp r0.xyz, c6.w, r11, r0\n"
           "if b3\nmov_sat r12.x, v4.z\nmul r0.w, r0.w, r12.x\nendif\n";
}

// The water steers itself by booleans: s0 times the colour c9; the wave
// normal from s1 (b0), averaged with s2's (b1), else the vertex's; the
// foam s3 (b2) added by c8.x; the reflection s4, looked up by the wave
// normal, added by c8.y; lit (b4) by the sun c24-c26 over the wave normal;
// the sun's glint (b5) c7 by the 16th power of the same cosine.
std::string WaterSurface(bool lit) {
    std::string s =
        "ps_3_0\ndef c30, 0, 1, 0.5, 2\ndef c31, -1, 16, 0, 0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1.xy\n"
        "dcl_texcoord2 v2.xy\ndcl_texcoord3 v3.xyz\ndcl_texcoord4 v4\ndcl_2d s0\ndcl_2d s1\ndcl_2d s2\ndcl_2d s3\n"
        "dcl_2d s4\ndcl_2d s5\n" + std::string(kScreenUvConstant) +
        "texld r0, v0, s0\nmul r0, r0, c9\nmov r1.xyz, v3\n"
        "if b0\ntexld r1, v2, s1\nmad r1.xyz, r1, c30.w, c31.x\nif b1\ntexld r2, v2, s2\nmad r2.xyz, r2, c30.w, c31.x\n"
        "add r1.xyz, r1, r2\nendif\nendif\nnrm r3.xyz, r1\n"
        "if b2\ntexld r4, v1, s3\nmad r0.xyz, r4, c8.x, r0\nendif\n"
        "mad r5.xy, r3, c30.z, c30.z\ntexld r5, r5, s4\nmad r0.xyz, r5, c8.y, r0\n";
    if (lit)
        s += "dp3_sat r6.w, r3, c25\nif b4\nmad r7.xyz, c24, r6.w, c26\nmul r0.xyz, r0, r7\nendif\n"
             "if b5\npow r6.w, r6.w, c31.y\nmul r8.xyz, c7, c24\nmad r0.xyz, r8, r6.w, r0\nendif\n";
    s += WaterSeeThrough() + "mov oC0, r0\n";
    return s;
}

// The billboard's own defines are bits 0-7 of its table. Its depth terms
// fade against the opaque scene's view depth (OPAQUE_Z, s1), the water's
// (WATER_Z, s2) and the near plane (NEAR_CLIP_FADE).
constexpr uint32_t kSbOpaqueZ = 1u << 0, kSbWaterZ = 1u << 1, kSbNearFade = 1u << 2, kSbSplatGreen = 1u << 3,
                   kSbDepth = 1u << 4, kSbSpherical = 1u << 5, kSbAtlas = 1u << 6, kSbVolume = 1u << 7;

std::vector<uint32_t> BillboardMasks() {
    std::vector<uint32_t> masks;
    for (uint32_t depth : {0u, kSbDepth, kSbSpherical})
        for (uint32_t splat : {0u, kSbSplatGreen})
            for (uint32_t tex : {0u, kSbAtlas, kSbVolume}) masks.push_back(depth | splat | tex);
    std::vector<uint32_t> out = DemoMasksTimes(masks, {DemoMsaa2x()});
    // The depth terms come only with a depth define, the water's only
    // without two samples.
    for (uint32_t m : DemoMasksTimes(masks, {kSbOpaqueZ, kSbWaterZ, kSbNearFade}))
        if ((m & (kSbDepth | kSbSpherical)) && (m & (kSbOpaqueZ | kSbWaterZ | kSbNearFade))) {
            out.push_back(m);
            if (!(m & kSbWaterZ)) out.push_back(m | DemoMsaa2x());
        }
    return out;
}

std::vector<uint32_t> BillboardVertexMasks() { return DemoMasksTimes({0, kSbAtlas, kSbVolume}, {DemoMsaa2x()}); }

// Positions through c0-c3, texture coordinate 0 to o1 (with USE_2D_ATLAS
// scaled by the atlas term c100.x), the clip position to o2 (its w the
// view depth).
std::string BillboardVertex(uint32_t mask) {
    std::string s = "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
                    "dcl_texcoord1 o2\ndp4 r0.x, v0, c0\ndp4 r0.y, v0, c1\ndp4 r0.z, v0, c2\ndp4 r0.w, v0, c3\n"
                    "mov o0, r0\nmov o2, r0\n";
    s += (mask & kSbAtlas) ? "mul o1.xy, v1, c100.x\n" : "mov o1.xy, v1\n";
    return s;
}

// The depth fade into r1.y: with OPAQUE_Z and WATER_Z by how far the
// opaque scene's view depth s1 and the water's s2 lie behind the
// billboard, each over the range c4.y (the spherical profile rounds it
// off: f (2 - f)); with NEAR_CLIP_FADE by how far the billboard lies
// beyond the preset's near plane c4.w, over the same range.
std::string BillboardDepthFade(uint32_t mask) {
    if (!(mask & (kSbDepth | kSbSpherical)) || !(mask & (kSbOpaqueZ | kSbWaterZ | kSbNearFade))) return "";
    std::string s = "mov r1.y, c30.y\nrcp r1.z, c4.y\n";
    if (mask & (kSbOpaqueZ | kSbWaterZ)) s += ScreenUv("v1");
    for (const auto& [bit, sampler] : {std::pair{kSbOpaqueZ, "s1"}, std::pair{kSbWaterZ, "s2"}}) {
        if (!(mask & bit)) continue;
        s += std::string("texld r2, r10, ") + sampler + "\nadd r2.x, r2.x, -v1.w\nmul_sat r2.x, r2.x, r1.z\n";
        if (mask & kSbSpherical) s += "add r2.y, c30.w, -r2.x\nmul r2.x, r2.x, r2.y\n";
        s += "mul r1.y, r1.y, r2.x\n";
    }
    if (mask & kSbNearFade) s += "add r2.z, v1.w, -c4.w\nmul_sat r2.z, r2.z, r1.z\nmul r1.y, r1.y, r2.z\n";
    return s + "mul r0.w, r0.w, r1.y\n";
}

// s0 times c4.x, its alpha pulsing with the first phase of the
// oscillation c5.x by c4.z: a = s0.a (s0.g with SPLAT_GREEN_CHANNEL, the
// colour then white) x (1 - c4.z + c4.z (0.5 + 0.5 c5.x)).
std::string BillboardSurface(uint32_t mask) {
    std::string s = "ps_3_0\ndef c30, 0, 1, 0.5, 2\n" + std::string(kScreenUvConstant) +
                    "dcl_texcoord0 v0.xy\ndcl_texcoord1 v1\ndcl_2d s0\n";
    if (mask & kSbOpaqueZ) s += "dcl_2d s1\n";
    if (mask & kSbWaterZ) s += "dcl_2d s2\n";
    s += "texld r0, v0, s0\n";
    if (mask & kSbSplatGreen) s += "mov r0.w, r0.y\nmov r0.xyz, c30.y\n";
    s += "mul r0.xyz, r0, c4.x\nmad r1.x, c5.x, c30.z, c30.z\nlrp r1.x, c4.z, r1.x, c30.y\nmul r0.w, r0.w, r1.x\n";
    return s + BillboardDepthFade(mask) + "mov oC0, r0\n";
}

}  // namespace

std::vector<DemoEffect> SurfaceEffects() {
    const char* pixelLit = "material\\pixeltransparency.fx";
    const char* layers = "material\\matanimlayers.fx";
    const char* relief = "material\\reliefmat.fx";
    const char* water = "material\\water.fx";
    const char* billboard = "material\\sphericalbillboard.fx";
    std::vector<DemoShader> billboardPixels;
    for (uint32_t m : BillboardMasks())
        billboardPixels.push_back({billboard, "tech_RenderForward", true, m, BillboardSurface(m)});
    std::vector<DemoShader> reliefPixels;
    for (uint32_t m : ReliefMasks())
        reliefPixels.push_back({relief, "tech_CreateGBufMono", true, m, ReliefSurface(m), DemoGBufferTargetCount(m)});
    std::vector<DemoShader> layerPixels;
    for (uint32_t m : AnimLayersPixelMasks()) layerPixels.push_back({layers, "tech_MatAnimLayers", true, m, AnimLayersSurface(m)});
    return {{pixelLit,
             {{"tech_Transparency_Pixel", PixelTransparencyPixels(pixelLit, "tech_Transparency_Pixel", true), nullptr,
               PixelTransparencyVertexMasks(), PixelTransparencyVertex},
              {"tech_Transparency_NoLighting", PixelTransparencyPixels(pixelLit, "tech_Transparency_NoLighting", false),
               nullptr, PixelTransparencyVertexMasks(), PixelTransparencyVertex}},
             {"USE_INSTANCECOLOR", "USE_UV_TRANSFORM", "USE_DIFFUSE_DETAIL", "USE_DIFFUSE_DETAIL_MASK", "USE_SHININESS",
              "USE_BUMP", "USE_DEPTH_BIASED_TRANSP", "USE_ENV_MAP_TEXTURE", "DO_DIFFUSE_LIGHTING",
              "DO_SPECULAR_LIGHTING", "USE_NORMAL_RA"}},
            {layers,
             {{"tech_MatAnimLayers", layerPixels, nullptr, AnimLayersVertexMasks(), AnimLayersVertex}},
             {"USE_DEPTH_BIASED_TRANSP", "COLOR0_OP_0", "COLOR0_OP_1", "COLOR1_OP_0", "COLOR1_OP_1", "COLOR1_OP_2",
              "COLOR1_OP_3", "COLOR2_OP_0", "COLOR2_OP_1", "COLOR2_OP_2", "COLOR2_OP_3", "COLOR3_OP_0", "COLOR3_OP_1",
              "COLOR3_OP_2", "COLOR3_OP_3", "LAYER0_TEX_ANIM", "LAYER1_TEX_ANIM", "LAYER2_TEX_ANIM", "LAYER3_TEX_ANIM",
              "LAYER0_PLANAR", "LAYER1_PLANAR", "LAYER2_PLANAR", "LAYER3_PLANAR", "USE_ENV_MAP", "ALPHA1_OP_0",
              "ALPHA1_OP_1", "ALPHA2_OP_0", "ALPHA2_OP_1", "ALPHA3_OP_0", "ALPHA3_OP_1"}},
            // The shadow techniques are the shadow views'; here they have no shaders.
            {relief,
             {{"tech_CreateGBufMono", reliefPixels, nullptr, {0, kRfUv}, ReliefVertex},
              {"tech_ShadowMap", {}},
              {"tech_ShadowMapDB", {}}},
             {"USE_MRT0", "USE_MRT1", "USE_MRT2", "USE_MRT3", "USE_PACKED_Z", "QUALITY0", "QUALITY1", "USE_COLOR2_MOD",
              "USE_NORMAL_RA", "USE_MASK", "USE_FRESNEL", "USE_UV_TRANSFORM", "ORTHO_SHADOW"}},
            {water,
             {{"tech_Water", {{water, "tech_Water", true, 0, WaterSurface(true)}}, nullptr, {0, 1}, WaterVertex},
              {"tech_Water_NoLighting", {{water, "tech_Water_NoLighting", true, 0, WaterSurface(false)}}, nullptr, {0, 1},
               WaterVertex}},
             {"USE_UV_TRANSFORM"}},
            {billboard,
             {{"tech_RenderForward", billboardPixels, nullptr, BillboardVertexMasks(), BillboardVertex},
              {"tech_RenderShadow", {}}},
             {"OPAQUE_Z", "WATER_Z", "NEAR_CLIP_FADE", "SPLAT_GREEN_CHANNEL", "SIMPLE_DEPTH_TRANSPARENCY",
              "SPHERICAL_BILLBOARD", "USE_2D_ATLAS", "USE_VOLUME_TEX"}}};
}

}  // namespace qeltest
