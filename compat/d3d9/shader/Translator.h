#pragma once
// Shader Model 3.0 byte code (vs_3_0, ps_3_0) to GLSL 330 core.
//
// The token stream comes from data files: every count, register index and
// length in it is checked, and anything this translator does not know is
// refused with an error naming it (never guessed at).
//
// Conventions between the translated GLSL and the device (one place):
//
// Uniforms (names are fixed; each is declared only when the shader uses it):
//   vertex:  uniform vec4 vs_c[N]; uniform ivec4 vs_i[16]; uniform bool vs_b[16];
//   pixel:   uniform vec4 ps_c[N]; uniform ivec4 ps_i[16]; uniform bool ps_b[16];
//   N = floatConstCount (highest register read + 1, or the whole file of
//   256 / 224 when a constant is addressed relatively). Registers given by
//   def/defi/defb are literals in the GLSL; the device's values for those
//   registers are never read, as on Direct3D 9.
//   Samplers: uniform samplerXX vs_s<n> (vertex texture sampler n, which is
//   D3DVERTEXTEXTURESAMPLER0 + n) and ps_s<n>; the device sets each to the
//   texture unit it binds for that sampler register.
//   uniform bool qel_flip_y: set on both programs of a pair (same name).
//   uniform float qel_rt_height: height in pixels of the render target,
//   declared only by pixel shaders that read vPos.
//
// Clip space and rasterisation:
//   - Direct3D clip z runs over [0, w], GL's over [-w, w]: every vertex
//     shader ends with z' = 2z - w. Depth range stays glDepthRange(0, 1).
//   - Y: false qel_flip_y (the default value of an unset uniform) draws as
//     Direct3D would straight into the window. The device sets it true when
//     drawing into a framebuffer object whose row 0 holds Direct3D's top row
//     (so that a render target sampled as a texture is the right way up);
//     y is then negated, which also mirrors the winding: the device swaps
//     glFrontFace so that GL's front faces are Direct3D's.
//   - No half-pixel shift is applied to positions.
//   - vPos is the pixel's integer coordinate, origin top-left (Direct3D 9),
//     whatever qel_flip_y. vFace is +1 for front faces (gl_FrontFacing),
//     -1 for back faces. dsy keeps Direct3D's downward y.
//   - oDepth goes to gl_FragDepth unchanged (both [0, 1]).
//   - Point size (PSIZE output) goes to gl_PointSize: the device enables
//     GL_PROGRAM_POINT_SIZE.
//
// Vertex inputs: "layout(location = n) in vec4 vs_v<n>" for each declared
//   input register v<n>; attributes[] gives its semantic, the device binds
//   the vertex declaration element of that usage and usage index to n.
// Varyings: one "vec4 v_<USAGE><index>" (e.g. v_TEXCOORD0, v_COLOR1) per
//   semantic other than POSITION0 (which is gl_Position) and PSIZE0 (which
//   is gl_PointSize). Components are packed from x in the order of the
//   declaration's write mask, so o3.zw declared TEXCOORD1 reaches a pixel
//   shader's v0.zw or v1.xy alike. A semantic the pixel shader reads and the
//   vertex shader does not write reads as 0: link with LinkVertexSource.
// Pixel outputs: "layout(location = n) out vec4 ps_oC<n>" for each colour
//   output written; bind render target n to GL_COLOR_ATTACHMENT0 + n.
// Integer loops run at most 255 times (the file's limit for loop and rep).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3d9sm3 {

enum class Stage : uint8_t { Vertex, Pixel };

// Direct3D 9 declaration usages (the values of D3DDECLUSAGE).
enum Usage : uint8_t {
  kPosition = 0, kBlendWeight = 1, kBlendIndices = 2, kNormal = 3, kPSize = 4,
  kTexCoord = 5, kTangent = 6, kBinormal = 7, kTessFactor = 8, kPositionT = 9,
  kColor = 10, kFog = 11, kDepth = 12, kSample = 13,
};

// Sampler dcl texture types (the values of D3DSAMPLER_TEXTURE_TYPE >> 27).
enum class SamplerType : uint8_t { Tex2D = 2, Cube = 3, Volume = 4 };

struct Semantic {
  uint8_t usage = 0;  // Usage
  uint8_t index = 0;  // usage index, 0 to 15
  bool operator==(const Semantic&) const = default;
};

// A vertex input: GL attribute location = input register.
struct Attribute {
  Semantic semantic;
  uint8_t location = 0;
};

// A vertex output or pixel input by semantic; name is the GLSL variable
// ("gl_Position" and "gl_PointSize" for those two).
struct Varying {
  Semantic semantic;
  std::string name;
  bool centroid = false;  // pixel input declared _centroid
};

struct Sampler {
  uint8_t reg = 0;          // s<n>
  SamplerType type = SamplerType::Tex2D;
  std::string name;         // vs_s<n> / ps_s<n>
};

struct Translated {
  Stage stage = Stage::Vertex;
  std::string glsl;
  std::vector<Attribute> attributes;  // vertex shaders
  std::vector<Varying> outputs;       // vertex shaders
  std::vector<Varying> inputs;        // pixel shaders
  std::vector<Sampler> samplers;
  // Uniform array sizes as declared (0 = not declared).
  uint32_t floatConstCount = 0;
  uint32_t intConstCount = 0;
  uint32_t boolConstCount = 0;
  // Registers defined in the byte code (device values unused there).
  std::vector<uint16_t> definedFloat, definedInt, definedBool;
  uint8_t colorOutputs = 0;  // pixel: bit n set when oC<n> is written
  bool writesDepth = false;
  bool usesVPos = false;     // reads qel_rt_height
  bool usesVFace = false;
};

// Translates one shader; on failure returns false with error naming the
// token index and what was refused, and leaves out unspecified.
bool Translate(const uint32_t* tokens, size_t count, Translated& out, std::string& error);

// The vertex shader's GLSL with the varyings the pixel shader reads but the
// vertex shader does not write declared (they read as 0), and the
// interpolation qualifiers of the pixel inputs, so the pair links.
std::string LinkVertexSource(const Translated& vs, const Translated& ps);

// "v_TEXCOORD0" etc.
std::string VaryingName(Semantic semantic);

}  // namespace d3d9sm3
