// The sea's effect of the demo shader data, "effects/ocean.fx". The CPU
// path's draw ("tech_OceanCpuSurface") moves the 44-byte grid vertex by
// the world-view-projection's columns (c80-c83) and shades it from its
// reflection vector (texcoord1) and its Fresnel grey (colour 0): the sky
// it reflects, a gradient from the horizon's to the zenith's blue by the
// reflection's height, over the deep water's colour as the grey rises
// towards grazing views.
//
// The GPU path's passes read the pass block (c0-c13: row parameters, the
// four corners, slope, scales, texture origin, eye) and draw one texel per
// grid vertex from the quad's texture coordinate: the displaced position
// with its foam, the dry position, the texture coordinates, the normal
// with the reflection's height and the grey, and two blurs. Its final draw
// fetches position, foam and shading in the vertex shader (vertex stages 0
// and 2), places them with the view (c0-c3) and projection (c4-c7) and
// shades as the CPU path does, with the final block's colours (c10-c13)
// and the deep colour under water (c36.x negative).

#include "testing/DemoShaderEffects.h"

#include <string>

namespace qeltest {
namespace {

const char* const kCpuSurfaceVertex =
    "vs_3_0\ndcl_position v0\ndcl_texcoord1 v1\ndcl_texcoord0 v2\ndcl_texcoord2 v3\ndcl_color0 v4\n"
    "dcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\ndcl_color0 o3\n"
    "dp4 o0.x, v0, c80\ndp4 o0.y, v0, c81\ndp4 o0.z, v0, c82\ndp4 o0.w, v0, c83\n"
    "mov o1, v1\nmov o2, v3\nmov o3, v4\n";

// The sky term by the reflection's z, mixed over the deep colour by the
// grey squared.
const char* const kCpuSurfacePixel =
    "ps_3_0\ndef c10, 0.02, 0.12, 0.22, 1\ndef c11, 0.55, 0.72, 0.88, 1\ndef c12, 0.12, 0.30, 0.72, 1\n"
    "dcl_texcoord0 v0.xyz\ndcl_texcoord1 v1.xy\ndcl_color0 v2\n"
    "mov_sat r0.x, v0.z\nlrp r1, r0.x, c12, c11\nmul r0.y, v2.x, v2.x\nlrp r2, r0.y, r1, c10\n"
    "mov r2.w, c10.w\nmov oC0, r2\n";


// The grid vertex of the quad's texel: its indices into r0.xy, its base
// point B on the sea into r4.xyz.
const char* const kBasePoint =
    "def c20, 0.5, 1, 0, 4\ndcl_texcoord0 v0.xy\ndcl_2d s0\n"
    "mul r0.xy, v0, c9.x\nfrc r1.xy, r0\nadd r0.xy, r0, -r1\n"
    "mad r1.x, r0.y, c0.w, c0.y\nrcp r1.x, r1.x\nmul r1.y, r0.y, c0.z\nmul r1.x, r1.y, r1.x\n"
    "mad r1.y, r0.y, c1.y, c1.x\nmin r1.x, r1.x, r1.y\n"
    "add r2.xyz, c5, -c2\nmad r2.xyz, r1.x, r2, c2\nadd r3.xyz, c4, -c3\nmad r3.xyz, r1.x, r3, c3\n"
    "mul r1.z, r0.x, c1.z\nadd r3.xyz, r3, -r2\nmad r4.xyz, r1.z, r3, r2\n";

std::string Pass(const char* body) { return std::string("ps_3_0\n") + kBasePoint + body; }

// Both layers' displacement added to B, the foam from the slope.
const char* const kPositionBody =
    "add r5.xy, r4, c20.w\nmul r5.xy, r5, c8.w\nmul r5.xy, r5, c6.w\nmov r5.zw, c20.z\ntexldl r6, r5, s0\n"
    "mul r7.xy, r6, c8.x\nmul r7.z, r6.z, c8.y\n"
    "mul r8.x, r4.x, c9.y\nmad r8.x, r4.y, c9.z, r8.x\nmul r8.y, r4.y, c9.y\nmad r8.y, -r4.x, c9.z, r8.y\n"
    "mul r8.xy, r8, c7.z\nadd r8.xy, r8, c20.w\nmul r8.xy, r8, c8.w\nmul r8.xy, r8, c6.w\nmov r8.zw, c20.z\n"
    "texldl r9, r8, s0\nmul r10.xy, r9, c8.x\nmul r10.z, r9.z, c8.y\nmul r10.xyz, r10, c7.w\n"
    "add r11.xyz, r7, r10\nadd r12.xyz, r4, r11\ndp3 r12.w, c6, r11\nmul r12.w, r12.w, c7.y\nmov oC0, r12\n";
const char* const kDryBody = "mov r4.w, c20.y\nmov oC0, r4\n";
const char* const kUvBody =
    "add r5.xy, r4, -c10\nmul r5.xy, r5, c10.z\nmov r5.z, c20.z\nmov r5.w, c20.y\nmov oC0, r5\n";

// From the position target: the normal of the right and lower edges, the
// reflection's height and the grey.
const char* const kNormalsPixel =
    "ps_3_0\ndef c20, 0.5, 1, 0, 4\ndef c21, 0.000001, 2, 0, 0\ndcl_texcoord0 v0.xy\ndcl_2d s0\n"
    "rcp r1.x, c9.x\nmov r2.xy, v0\nmov r2.zw, c20.z\ntexldl r3, r2, s0\n"
    "add r4.xy, r2, r1.x\nmov r4.y, r2.y\nmov r4.zw, c20.z\ntexldl r5, r4, s0\n"
    "add r6.y, r2.y, r1.x\nmov r6.x, r2.x\nmov r6.zw, c20.z\ntexldl r7, r6, s0\n"
    "add r8.xyz, r5, -r3\nadd r9.xyz, r7, -r3\ncrs r10.xyz, r9, r8\nadd r10.z, r10.z, c21.x\nnrm r11.xyz, r10\n"
    "add r12.xyz, r3, -c11\nnrm r13.xyz, r12\ndp3 r14.x, r13, r11\nmin r14.x, r14.x, c20.z\n"
    "mul r14.y, r14.x, -c21.y\nmad r15.xyz, r14.y, r11, r13\nabs r14.z, r14.x\nadd_sat r14.w, c20.y, -r14.z\n"
    "mov r16.xy, r11\nmov r16.z, r15.z\nmov r16.w, r14.w\nmov oC0, r16\n";

// The mean of the texel and its four neighbours: all of it (normals) or
// only w (foam, the position kept).
std::string Blur(bool onlyW) {
    std::string s =
        "ps_3_0\ndef c20, 0.2, 1, 0, 0\ndcl_texcoord0 v0.xy\ndcl_2d s0\nrcp r1.x, c9.x\nmov r1.yz, c20.z\n"
        "mov r2.xy, v0\nmov r2.zw, c20.z\ntexldl r3, r2, s0\nmov r4, r3\n"
        "add r5.xy, r2, r1.xz\nmov r5.zw, c20.z\ntexldl r6, r5, s0\nadd r4, r4, r6\n"
        "add r5.xy, r2, -r1.xz\ntexldl r6, r5, s0\nadd r4, r4, r6\n"
        "add r5.xy, r2, r1.zx\ntexldl r6, r5, s0\nadd r4, r4, r6\n"
        "add r5.xy, r2, -r1.zx\ntexldl r6, r5, s0\nadd r4, r4, r6\nmul r4, r4, c20.x\n";
    s += onlyW ? "mov r3.w, r4.w\nmov oC0, r3\n" : "mov oC0, r4\n";
    return s;
}

const char* const kSurfaceVertex =
    "vs_3_0\ndef c120, 0, 1, 0, 0\ndcl_position v0\ndcl_2d s0\ndcl_2d s2\n"
    "dcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
    "mov r0.xy, v0\nmov r0.zw, c120.x\ntexldl r1, r0, s0\ntexldl r2, r0, s2\n"
    "mov o2, r1.w\nmov r1.w, c120.y\n"
    "dp4 r3.x, r1, c0\ndp4 r3.y, r1, c1\ndp4 r3.z, r1, c2\ndp4 r3.w, r1, c3\n"
    "dp4 o0.x, r3, c4\ndp4 o0.y, r3, c5\ndp4 o0.z, r3, c6\ndp4 o0.w, r3, c7\nmov o1, r2\n";
const char* const kSurfacePixel =
    "ps_3_0\ndef c20, 0, 1, 0, 0\ndcl_texcoord0 v0\ndcl_texcoord1 v1.x\n"
    "mov_sat r0.x, v0.z\nlrp r1, r0.x, c12, c11\nmul r0.y, v0.w, v0.w\nlrp r2, r0.y, r1, c10\n"
    "mov_sat r0.z, v1.x\nmad r2.xyz, r0.z, c13, r2\ncmp r2, c36.x, r2, c10\nmov r2.w, c20.y\nmov oC0, r2\n";

}  // namespace

std::vector<DemoEffect> OceanEffects() {
    const char* fx = "effects\\ocean.fx";
    // The passes' shader codes live as long as the program (the list keeps pointers).
    static const std::string position = Pass(kPositionBody), dry = Pass(kDryBody), uvs = Pass(kUvBody),
                             blurFoam = Blur(true), blurNormals = Blur(false);
    auto pass = [fx](const char* name, const std::string& pixel) {
        return DemoTechnique{name, {{fx, name, true, 0, pixel}}, DemoQuadVertex()};
    };
    return {{fx,
             {pass("tech_OceanPositionFoam", position),
              pass("tech_OceanDryPosition", dry),
              pass("tech_OceanUVs", uvs),
              pass("tech_OceanNormalsColour", kNormalsPixel),
              pass("tech_OceanBlurFoam", blurFoam),
              pass("tech_OceanBlurNormals", blurNormals),
              {"tech_OceanSurface", {{fx, "tech_OceanSurface", true, 0, kSurfacePixel}}, kSurfaceVertex},
              {"tech_OceanCpuSurface", {{fx, "tech_OceanCpuSurface", true, 0, kCpuSurfacePixel}}, kCpuSurfaceVertex}}}};
}

}  // namespace qeltest
