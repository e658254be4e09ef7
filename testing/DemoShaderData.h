#pragma once
// Shader data for the demo and the device tests: "Shaders/VS_defines.txt",
// "Shaders/PS_defines.txt", "Cache/FxDescription_PC.fxd" and
// "Cache/fxlist_PC.fxl" below a program folder, holding assembled shaders
// for the effects the device looks up at start-up:
//   system\default.fx  tech_DefaultShader        (magenta to 1-4 targets)
//   system\system.fx   tech_ZCopy                (s0 to colour and depth)
//                      tech_ClearColorBuffer     (c0 to 1-4 targets)
//                      tech_ClearMRTColorBuffer  (c0-c3 to targets 0-3)
//                      tech_debug_text           (the vertex colour times s0's red)
//   core\utils.fx      tech_Copy, tech_FillConst, tech_QuadStencil (s0; c0; c0)
//                      tech_GeomStencil (c0, positions through c4-c7)
//                      tech_LinearizeZBuffer (s0's red), tech_MulConst (s0 x c0)
//   lighting\lightshaft.fx  tech_Shaft, tech_ZBufResize, tech_ShaftBlur (NO_SHAPE, NO_MODUL)
//   core\fog.fx        tech_FogLinear (c1), tech_FogExp (c0), tech_FogSky (c2,
//                      USE_FOG_SUN c5), tech_TolmFog (blue, FOG_WATER_Z s5)
//   system\msaa.fx     tech_ResolveMSAA1X/2X/4X (RESOLVE_COLOR: s0 to colour,
//                      RESOLVE_DEPTH: s1's red to depth), tech_MergeSamples
//   material\basicopaque.fx  tech_CreateGBufMono, tech_ForwardRender (the
//                      opaque material's surface, texture stages 0-1,
//                      USE_UV_TRANSFORM and USE_ATLAS vertex variants)
//   material\backlightopaque.fx  no techniques
//   material\vertextransparency.fx  tech_Transparency_Vertex, tech_Transparency_NoLighting
//                      (s0 times c17, lit by the sun c99-c100 plus c19)
//   material\skymat.fx  tech_SkyMat (c1 to c0 along y by c2, sun, halo, horizon; USE_LAYERn: sn over it)
//   postprocess\postprocess_main.fx  tech_Main (s0; ENABLE_BLOOM adds s2)
//   postprocess\postprocess_downscale.fx  tech_Downscale2x2 (s0)
//   postprocess\postprocess_bloom.fx  tech_BloomBrightpass (max(s0 - c2, 0) x c7)
//   postprocess\postprocess_utils.fx  tech_LogBlur (three taps along c3, normalised), tech_Copy
//   core\bink.fx       YCrCbToRGBNoPixelAlpha, YCrCbAToRGBA (planes s0-s3), Copy
// Pixel defines USE_MRT0-3 (bits 0-3) pick the target count. The vertex
// shader of system\ and default effects passes position (v0), texture
// coordinate 0 (v1) and colour 0 (v2); the others draw the renderer's
// screen quad placed by the quad constants c240-c242.

#include <string>
#include <vector>

namespace qeltest {

struct DemoShader {
    std::string effect, technique;
    bool pixel = false;
    uint32_t pixelMask = 0;  // the variant's define mask (a vertex one for vertex shaders)
    std::string assembly;
    int targets = 1;  // colour targets a pixel shader writes
};

// Every shader of the set, in the order of the cache file.
std::vector<DemoShader> DemoShaders();

// Writes the four files below the folder; false when one cannot be written.
bool WriteDemoShaderData(const std::string& programFolder);

}  // namespace qeltest
