// The UI movies' shaders (material/G0/basic_Rendering.fx): positions in
// stage pixels through c0-c3; texture coordinates from the vertex
// (tech_VeskBasicTex) or from the texture matrix c74-c75
// (tech_VeskBasicTexUVGen); the colour from the vertex times c16 plus c17,
// or c17 alone; the pixel: the texture times the colour plus the offset c0.

#include <string>

#include "testing/DemoShaderEffects.h"

namespace qeltest {
namespace {

constexpr uint32_t kTex = 1, kColor = 2, kUvInput = 4, kColorInput = 8;

std::string UiVertex(uint32_t mask) {
    std::string s = "vs_3_0\ndcl_position v0\n";
    if (mask & kUvInput) s += "dcl_texcoord0 v1\n";
    if (mask & kColorInput) s += "dcl_color0 v2\n";
    s += "dcl_position o0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
         "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\n";
    if (mask & kUvInput)
        s += "mov o1, v1\n";
    else
        s += "dp4 o1.x, v0, c74\ndp4 o1.y, v0, c75\nmov o1.zw, c0.zw\n";
    if (mask & kColorInput)
        s += "mad o2, v2, c16, c17\n";
    else
        s += "mov o2, c17\n";
    return s;
}

const char* const kUiPixel =
    "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_texcoord1 v1\ndcl_2d s0\ntexld r0, v0, s0\nmad oC0, r0, v1, c0\n";
// The masks' shapes only mark the stencil: nothing of their colour shows.
const char* const kUiMaskPixel = "ps_3_0\ndef c30, 0, 0, 0, 0\nmov oC0, c30\n";

}  // namespace

std::vector<DemoEffect> UiEffects() {
    const char* fx = "material\\g0\\basic_rendering.fx";
    auto pixels = [fx](const char* technique) {
        return std::vector<DemoShader>{{fx, technique, true, 0, kUiMaskPixel}, {fx, technique, true, kTex | kColor, kUiPixel}};
    };
    DemoTechnique basic{"tech_VeskBasicTex", pixels("tech_VeskBasicTex")};
    basic.vertexMasks = {0, kTex | kColor | kUvInput, kTex | kColor | kUvInput | kColorInput};
    basic.vertexOf = &UiVertex;
    DemoTechnique uvgen{"tech_VeskBasicTexUVGen", pixels("tech_VeskBasicTexUVGen")};
    uvgen.vertexMasks = {0, kTex | kColor, kTex | kColor | kColorInput};
    uvgen.vertexOf = &UiVertex;
    std::vector<DemoTechnique> techniques{basic, uvgen};
    for (DemoTechnique& t : BasicMaterialTechniques(fx)) techniques.push_back(std::move(t));
    return {{fx, techniques, {"VESK_USE_TEX", "VESK_USE_COLOR", "VESK_VS_UV_INPUT", "VESK_VS_COLOR_INPUT"}}};
}

}  // namespace qeltest
