// Stands in for the Shader Model 3.0 translator until it joins the tree:
// every shader is refused, so no draw runs an untranslated shader.

#include "shader/Translator.h"

namespace d3d9sm3 {

bool Translate(const uint32_t*, size_t, Translated&, std::string& error) {
  error = "shader translation is not built in";
  return false;
}

std::string LinkVertexSource(const Translated& vs, const Translated&) { return vs.glsl; }

std::string VaryingName(Semantic semantic) {
  static const char* const names[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                      "TEXCOORD", "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT",
                                      "COLOR", "FOG", "DEPTH", "SAMPLE"};
  const char* name = semantic.usage < 14 ? names[semantic.usage] : "UNKNOWN";
  return std::string("v_") + name + std::to_string(semantic.index);
}

}  // namespace d3d9sm3
