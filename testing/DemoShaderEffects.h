#pragma once
// The effects of the demo shader data as the writer lists them: each
// technique's vertex shader (one code for all its vertex variants) and its
// pixel variants by define mask.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/DemoShaderData.h"

namespace qeltest {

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

// The world viewer's effects ("tolm/"): ground and water.
std::vector<DemoEffect> TolmEffects();

// The self-illumination and the LDR bloom effect's mask and glow passes.
std::vector<DemoEffect> MaterialEffects();

// The post-process main pass's further effect terms, the depth of field's
// techniques and the glitch effect, added to the list.
void AddPostProcessShaders(std::vector<DemoEffect>& effects);

}  // namespace qeltest
