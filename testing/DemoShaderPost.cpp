// The post-process main pass's effect terms beyond the bloom, TAA, zoom
// blur, remanence and desaturation: box blur, noise, depth of field,
// refraction, glitch, shake and the edge scheme's detection and smoothing,
// with the depth of field's own techniques and the glitch effect.

#include <string>

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

// Defines of the main effect (bit i is its define i).
constexpr uint32_t kAA = 0x2, kShowEdges = 0x4, kDof = 0x8, kRefraction = 0x10, kRefractionMask = 0x20, kColorRemap = 0x40,
                   kNoise = 0x100, kBoxBlur = 0x800, kScanline = 0x1000, kShake = 0x2000, kFirst = 0x10000,
                   kSecond = 0x20000, kRegisterCount = 0x200000;

const char* const kQuadHead =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "dcl_texcoord2 o3\ndef c243, 2, -2, -1, 1\ndef c244, 0, 0, 0, 1\nmad r0.xy, v0, c241, c241.zw\n"
    "mad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\nmov o0.w, c243.w\nmad r1.xy, v1, c240, c240.zw\n"
    "mov o1.xy, r1\nmov o1.zw, c243.w\n";

// The main pass's screen quad; the noise passes its tiled coordinates
// (c11), the shake the coordinates turned by its two matrices (c26-c29),
// the edge draws their four neighbour taps (c4-c5, c14-c15).
std::string MainVertex(uint32_t mask) {
    std::string s = kQuadHead;
    if (mask & kNoise) s += "mad o2.xy, r1, c11, c11.zw\nmov o2.zw, c244.w\nmov o3, c244\n";
    else if (mask & kShake)
        s += "mov r2, c244\nmov r2.xy, r1\ndp4 o2.x, r2, c26\ndp4 o2.y, r2, c27\ndp4 o3.x, r2, c28\n"
             "dp4 o3.y, r2, c29\nmov o2.zw, c244.w\nmov o3.zw, c244.w\n";
    else if ((mask & kAA) && (mask & kFirst)) s += "add o2, r1.xyxy, c4\nadd o3, r1.xyxy, c5\n";
    else if ((mask & kAA) && (mask & kSecond)) s += "add o2, r1.xyxy, c14\nadd o3, r1.xyxy, c15\n";
    else s += "mov o2, c244\nmov o3, c244\n";
    return s;
}

// The luminance of the four taps (v1.xy, v1.zw, v2.xy, v2.zw) against the
// centre r0, weighted by c4; the largest difference in r6.x.
const char* const kEdgeMeasure =
    "texld r1, v1, s0\nmov r5.xy, v1.zw\ntexld r2, r5, s0\ntexld r3, v2, s0\nmov r5.xy, v2.zw\ntexld r4, r5, s0\n"
    "dp3 r5.x, r0, c4\ndp3 r5.y, r1, c4\ndp3 r5.z, r2, c4\ndp3 r5.w, r3, c4\ndp3 r6.y, r4, c4\n"
    "add r7.xyz, r5.yzww, -r5.x\nadd r7.w, r6.y, -r5.x\nabs r7, r7\nmax r7.xy, r7, r7.zwzw\n"
    "max r6.x, r7.x, r7.y\n";

const char* const kHead = "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\ndcl_2d s0\n";

std::string Edge(bool second, bool show) {
    std::string s = std::string(kHead) + "def c10, 0.2, 1, 0, 0.0001\ntexld r0, v0, s0\n";
    if (!second) {
        // Pixels on an edge are dropped: the second draw smooths them.
        s += kEdgeMeasure;
        s += "add r8, c5.x, -r6.x\nadd r8, r8, -c10.w\ntexkill r8\nmov oC0, r0\n";
        return s;
    }
    if (show) return s + "mov oC0, c10.yzzy\n";
    s += "texld r1, v1, s0\nmov r5.xy, v1.zw\ntexld r2, r5, s0\ntexld r3, v2, s0\nmov r5.xy, v2.zw\ntexld r4, r5, s0\n"
         "add r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nadd r0, r0, r4\nmul oC0, r0, c10.x\n";
    return s;
}

// The blur amount from the view depth in the G-buffer's w (s15): the near
// ramp c8.xy and the far one c8.zw, each scaled by twice c9's amount.
const char* const kDofFirst =
    "ps_3_0\ndef c10, 1, 2, 0, 0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s15\ntexld r0, v0, s0\ntexld r1, v0, s15\n"
    "mad_sat r2.x, r1.w, -c8.x, -c8.y\nmad r2.y, r1.w, c8.z, c8.w\nadd_sat r2.y, r2.y, c10.x\n"
    "mul r3.xy, c9, c10.y\nmul r2.xy, r2, r3\nmax oC0.w, r2.x, r2.y\nmov oC0.xyz, r0\n";

// The largest blur amount of the four corners c7 around the pixel, its colour kept.
const char* const kDofBorderVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "dcl_texcoord2 o3\ndef c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\n"
    "mov o0.z, c242.x\nmov o0.w, c243.w\nmad r1.xy, v1, c240, c240.zw\nmov o1.xy, r1\nmov o1.zw, c243.w\n"
    "add o2, r1.xyxy, c7.xyzw\nadd o3, r1.xyxy, -c7.zwxy\n";
const char* const kDofBorder =
    "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\ndcl_2d s0\ntexld r0, v0, s0\ntexld r1, v1, s0\n"
    "mov r5.xy, v1.zw\ntexld r2, r5, s0\ntexld r3, v2, s0\nmov r5.xy, v2.zw\ntexld r4, r5, s0\n"
    "max r1.w, r1.w, r2.w\nmax r3.w, r3.w, r4.w\nmax r1.w, r1.w, r3.w\nmax oC0.w, r0.w, r1.w\nmov oC0.xyz, r0\n";

// The blur of the depth of field: three taps along c3, normalised (as the utils' blur).
const char* const kBlurVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "def c243, 2, -2, -1, 1\nmad r0.xy, v0, c241, c241.zw\nmad o0.xy, r0, c243, c243.zw\nmov o0.z, c242.x\n"
    "mov o0.w, c243.w\nmad o1.xy, v1, c240, c240.zw\nmov o1.zw, c243.w\nmov o2, c3\n";
const char* const kBlur =
    "ps_3_0\ndef c10, 0, 0, 0, 1\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_2d s0\nadd r0.xy, v0, v1\n"
    "texld r1, r0, s0\nadd r0.xy, v0, -v1\ntexld r2, r0, s0\ntexld r4, v0, s0\nmad r1, r1, v1.z, r4\n"
    "mad r1, r2, v1.w, r1\nadd r3.x, v1.z, v1.w\nadd r3.x, r3.x, c10.w\nrcp r3.x, r3.x\nmul oC0, r1, r3.x\n";

// The glitch: where the map (s1, point-sampled) holds a block (blue 1) the
// source is read at the block's red and green, elsewhere at the pixel.
const char* const kScanLine =
    "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s1\ntexld r0, v0, s1\nlrp r1.xy, r0.z, r0, v0\n"
    "texld oC0, r1, s0\n";

}  // namespace

void AddPostProcessShaders(std::vector<DemoEffect>& effects) {
    const char* post = "postprocess\\postprocess_main.fx";
    for (DemoEffect& e : effects) {
        if (std::string(e.name) != post) continue;
        // New defines go after the effect's others.
        e.defines.push_back("TRANSPARENT_DEPTH_BUFFER");
        e.defines.push_back("DOF_FIRST_PASS_REGISTERCOUNT");
        for (DemoTechnique& t : e.techniques) {
            if (std::string(t.name) != "tech_Main") continue;
            t.vertexOf = MainVertex;
            auto add = [&](uint32_t mask, std::string code) { t.pixels.push_back({post, "tech_Main", true, mask, code}); };
            // The box blur (s10) and the depth of field (s3, by its alpha) mixed over the scene.
            add(kBoxBlur,
                "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s10\ntexld r0, v0, s0\ntexld r1, v0, s10\n"
                "lrp oC0, c19.w, r1, r0\n");
            add(kDof,
                "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s3\ntexld r0, v0, s0\ntexld r1, v0, s3\n"
                "lrp oC0.xyz, r1.w, r1, r0\nmov oC0.w, r0.w\n");
            // The noise (s6, tiled by hand) scaled by c11.x around c11.y.
            add(kNoise,
                "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_2d s0\ndcl_2d s6\ntexld r0, v0, s0\n"
                "frc r2.xy, v1\ntexld r1, r2, s6\nmad r0.xyz, r1, c11.x, r0\nadd oC0.xyz, r0, c11.y\nmov oC0.w, r0.w\n");
            // The perturbation's green and blue move the sample around their middle.
            const std::string refraction =
                "ps_3_0\ndef c10, 0.5, 0.1, 0, 0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s4\ntexld r1, v0, s4\n"
                "add r1.xy, r1.yzzz, -c10.x\nmad r2.xy, r1, c10.y, v0\ntexld oC0, r2, s0\n";
            add(kRefraction, refraction);
            add(kRefraction | kRefractionMask, refraction);
            // The colour remap: red through the 16 x 1 table (s12), green
            // and blue through the 16 x 16 one (s13: green in its
            // luminance along the columns, blue in its alpha along the rows).
            add(kColorRemap,
                "ps_3_0\ndef c10, 0.9375, 0.03125, 0.5, 0\ndcl_texcoord0 v0\ndcl_2d s0\ndcl_2d s12\ndcl_2d s13\n"
                "texld r0, v0, s0\nmad r1.xy, r0.xz, c10.x, c10.y\nmov r2.x, r1.x\nmov r2.y, c10.z\ntexld r3, r2, s12\n"
                "mad r4.x, r0.y, c10.x, c10.y\nmov r4.y, r1.y\ntexld r5, r4, s13\nmov oC0.x, r3.x\nmov oC0.y, r5.x\n"
                "mov oC0.z, r5.w\nmov oC0.w, r0.w\n");
            add(kScanline, "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s8\ntexld oC0, v0, s8\n");
            // The shaken scene mixed with the frozen first frame (s14) by
            // c32.y, then towards the shake colour (c33 blue, green, red) by its alpha.
            add(kShake,
                "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\ndcl_2d s0\ndcl_2d s14\n"
                "texld r0, v1, s0\ntexld r1, v2, s14\nlrp r2, c32.y, r1, r0\nmov r3.x, c33.z\nmov r3.y, c33.y\n"
                "mov r3.z, c33.x\nlrp oC0.xyz, c33.w, r3, r2\nmov oC0.w, r0.w\n");
            // The edge draws: the first keeps the pixels off the edges, the
            // second smooths the rest (in red to show them).
            for (auto it = t.pixels.begin(); it != t.pixels.end();) {
                if (it->pixelMask == (kAA | kFirst) || it->pixelMask == (kAA | kSecond)) it = t.pixels.erase(it);
                else ++it;
            }
            add(kAA | kFirst, Edge(false, false));
            add(kAA | kSecond, Edge(true, false));
            add(kAA | kShowEdges | kFirst, Edge(false, true));
            add(kAA | kShowEdges | kSecond, Edge(true, true));
        }
        e.techniques.push_back({"tech_DOF_FirstPass", {{post, "tech_DOF_FirstPass", true, kRegisterCount, kDofFirst}},
                                DemoQuadVertex()});
        e.techniques.push_back(
            {"tech_DOF_BorderPass", {{post, "tech_DOF_BorderPass", true, 0, kDofBorder}}, kDofBorderVertex});
        e.techniques.push_back({"tech_DOF_BlurPass", {{post, "tech_DOF_BlurPass", true, 0, kBlur}}, kBlurVertex});
    }
    const char* glitch = "postprocess\\postprocess_digitalglitch.fx";
    effects.push_back({glitch,
                       {{"tech_ScanLine",
                         {{glitch, "tech_ScanLine", true, 0x1, kScanLine}, {glitch, "tech_ScanLine", true, 0x3, kScanLine}},
                         DemoQuadVertex()}},
                       {"LOST_PACKETS", "USE_MASK"}});
}

}  // namespace qeltest
