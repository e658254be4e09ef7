// The sea's effect of the demo shader data, "effects/ocean.fx". The CPU
// path's draw ("tech_OceanCpuSurface") moves the 44-byte grid vertex by
// the world-view-projection's columns (c80-c83) and shades it from its
// reflection vector (texcoord1) and its Fresnel grey (colour 0): the sky
// it reflects, a gradient from the horizon's to the zenith's blue by the
// reflection's height, over the deep water's colour as the grey rises
// towards grazing views.

#include "testing/DemoShaderEffects.h"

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

}  // namespace

std::vector<DemoEffect> OceanEffects() {
    const char* fx = "effects\\ocean.fx";
    return {{fx, {{"tech_OceanCpuSurface", {{fx, "tech_OceanCpuSurface", true, 0, kCpuSurfacePixel}}, kCpuSurfaceVertex}}}};
}

}  // namespace qeltest
