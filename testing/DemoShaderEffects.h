#pragma once
// The effects of the demo shader data as the writer lists them: each
// technique's vertex shader (one code for all its vertex variants) and its
// pixel variants by define mask.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "testing/DemoShaderData.h"

namespace qeltest {

// The skin feature's bit of the vertex define masks (USE_GEOM1), and the
// skinning of a vertex shader's position r2 and normal r3 by its bone in
// the skinning ring (vertex stage 0, c102); uses r5-r11 and c119.
uint32_t DemoSkinDefine();
std::string DemoSkinDeclarations();  // after "vs_3_0", before the other declarations
std::string DemoSkinVertex();
// The instance feature's bit (USE_INSTANCING), and the move of a vertex
// shader's position r2 and normal r3 into the world by its instance's
// transform from the instance stream (v5-v7); uses r10, r11 and c120.y (1).
uint32_t DemoInstancingDefine();
std::string DemoInstancingDeclarations();
std::string DemoInstancingVertex();

// The vertex shader that passes position, texture coordinate 0 and colour 0 on.
const char* DemoPassVertex();
// The renderer's screen quad (placed by the quad constants c240-c242).
const char* DemoQuadVertex();

struct DemoTechnique {
    const char* name;
    std::vector<DemoShader> pixels;
    const char* vertex = DemoPassVertex();
    std::vector<uint32_t> vertexMasks = {0};  // the vertex variants (all the same code)
    // When set, each vertex variant's own code instead.
    std::string (*vertexOf)(uint32_t mask) = nullptr;
};

struct DemoEffect {
    const char* name;
    std::vector<DemoTechnique> techniques;
    std::vector<std::string> defines = {};  // the effect's own, define i is bit i
};

// The UI movies' effect (testing/DemoShaderUi.cpp).
std::vector<DemoEffect> UiEffects();
// The world viewer's effects ("tolm/"): ground and water.
std::vector<DemoEffect> TolmEffects();
// The depth pass, the shadow-map casters and the shadow terms.
std::vector<DemoEffect> ShadowEffects();
// Pieces of the sun's shadow for pixel shaders: its constants (c36-c37);
// from the view position r1 (w 1) the light-space point r2, the texture
// coordinate r7.xy of the nearest cascade holding it and r7.z whether one
// does (PS 150, 158-167 the sun filter's block; uses r5, r6, r8); the
// variance map's term at stage 12 into r9.y (PS 151; uses r10, r11).
std::string DemoSunCascadeDefines();
std::string DemoSunCascade();
std::string DemoSunVarianceShadow();

// The G-buffer materials' pieces: the vertex's view-space normal (xyz, from
// the object's one through the world-view rows c6-c8) and view depth (w)
// into `out`; the pixel's defines (c28) and its targets for the count the
// USE_MRT defines give, from the normal, the depth and the albedo's rgb
// (uses r20-r22; the lighting constants c3.x and c5).
std::string DemoViewNormalAndDepth(const char* normal, const char* position, const char* out);
// The targets a G-buffer variant writes: as many as its USE_MRT bits (0-3)
// name, the G-buffer's three without any (as the G-buffer pass draws).
int DemoGBufferTargetCount(uint32_t mask);
std::string DemoGBufferDefines();
std::string DemoGBufferOutputs(int targets, const char* normal, const char* depth, const char* albedo);

// The self-illumination and the LDR bloom effect's mask and glow passes.
std::vector<DemoEffect> MaterialEffects();
// The deferred lighting's effects ("lighting/").
std::vector<DemoEffect> LightingEffects();
// The light shafts' effect ("lighting/lightShaft.fx").
std::vector<DemoEffect> ShaftEffects();

// The particles', trails' and effects' own effect ("effects/particles.fx").
std::vector<DemoEffect> ParticleEffects();
// The renderer's basic material's techniques in the basic rendering effect.
std::vector<DemoTechnique> BasicMaterialTechniques(const char* fx);
// The sea's effect ("effects/ocean.fx").
std::vector<DemoEffect> OceanEffects();

// The pixel-lit transparency and the animated layers.
std::vector<DemoEffect> SurfaceEffects();

// The game's own material classes: the sky, the fake surfaces, the
// sphere impostor and the globus.
std::vector<DemoEffect> GameMaterialEffects();

// The game's character material; the renderer-wide MSAA2X bit of the
// pixel define table that its variants carry.
std::vector<DemoEffect> CharacterEffects();
uint32_t DemoMsaa2x();
// Every mask alone and with each combination of the optional defines.
std::vector<uint32_t> DemoMasksTimes(const std::vector<uint32_t>& masks, std::initializer_list<uint32_t> options);

// The post-process main pass's further effect terms, the depth of field's
// techniques and the glitch effect, added to the list.
void AddPostProcessShaders(std::vector<DemoEffect>& effects);

}  // namespace qeltest
