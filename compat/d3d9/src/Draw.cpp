// Shaders, programs and the draw calls.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Device.h"
#include "GlProgram.h"
#include "d3d9_compat.h"

namespace d3d9gl {
namespace {

// Float render states arrive as raw bits in a DWORD, so the bits are copied, not converted:
// 0x3F800000 becomes 1.0, while a cast would give 1065353216.0.
float AsFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

// With alpha set, the factor is for the alpha channel, where Direct3D's colour factors mean the
// matching alpha value. BOTHSRCALPHA and BOTHINVSRCALPHA have no case and would end as GL_ONE, so
// ResolveBoth must run first.
GLenum BlendFactor(DWORD blend, bool alpha) {
  switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return alpha ? GL_DST_ALPHA : GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return alpha ? GL_ONE_MINUS_DST_ALPHA : GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return alpha ? GL_CONSTANT_ALPHA : GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return alpha ? GL_ONE_MINUS_CONSTANT_ALPHA : GL_ONE_MINUS_CONSTANT_COLOR;
    case D3DBLEND_SRCCOLOR2: return GL_SRC1_COLOR;
    case D3DBLEND_INVSRCCOLOR2: return GL_ONE_MINUS_SRC1_COLOR;
    default: return GL_ONE;
  }
}

// BOTHSRCALPHA and BOTHINVSRCALPHA set the destination factor too.
void ResolveBoth(DWORD& src, DWORD& dst) {
  // Both arguments are rewritten in place and the old dst is lost: src BOTHINVSRCALPHA with dst
  // ONE becomes INVSRCALPHA with SRCALPHA. Other sources leave both as they are.
  if (src == D3DBLEND_BOTHSRCALPHA) {
    src = D3DBLEND_SRCALPHA;
    dst = D3DBLEND_INVSRCALPHA;
  } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
    src = D3DBLEND_INVSRCALPHA;
    dst = D3DBLEND_SRCALPHA;
  }
}

GLenum BlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// The default serves D3DCMP_ALWAYS and also any value outside the enumeration, so an odd value
// lets everything pass.
GLenum CompareFunc(DWORD cmp) {
  switch (cmp) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The names cross over. Direct3D's INCRSAT stops at the limit, as GL_INCR does, while its INCR
// wraps, as GL_INCR_WRAP does: from 255 in an 8-bit buffer the first stays at 255 and the second
// gives 0.
GLenum StencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// D3DTADDRESS_WRAP and unknown values take the default, GL_REPEAT.
GLint AddressMode(DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Arguments for glVertexAttribPointer. The size is not always a component count: for D3DCOLOR it
// is the constant GL_BGRA.
struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
};

// Normalized types are scaled, the others keep their integer value as a float: a byte of 200
// reaches the shader as 200.0 from UBYTE4 and as about 0.784 from UBYTE4N.
AttribFormat DeclFormat(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
    // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA puts the channels in order for
    // the shader, and GL accepts it only with normalized set.
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_UDEC3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case D3DDECLTYPE_DEC3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {0, 0, GL_FALSE};
  }
}

// Bytes per element, indexed by the D3DDECLTYPE value, so the table must keep the enumeration's
// order: FLOAT3 is 2 and gives 12. Types past the table give 0. FindStreamLimits relies on these
// sizes to keep fetches inside the buffer.
UINT DeclSize(BYTE type) {
  static const UINT sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
  return type < 17 ? sizes[type] : 0;
}

// Also turns the primitive count into the number of vertices or indices read: 10 triangles need 30
// as a list but 12 as a strip or fan. Strips and fans give 2 even for zero primitives, so callers
// leave early on an empty draw.
GLenum PrimitiveMode(D3DPRIMITIVETYPE type, UINT primitives, UINT& vertices) {
  switch (type) {
    case D3DPT_POINTLIST: vertices = primitives; return GL_POINTS;
    case D3DPT_LINELIST: vertices = primitives * 2; return GL_LINES;
    case D3DPT_LINESTRIP: vertices = primitives + 1; return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: vertices = primitives * 3; return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: vertices = primitives + 2; return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: vertices = primitives + 2; return GL_TRIANGLE_FAN;
    default: vertices = 0; return 0;
  }
}

// The translated entry point is renamed so that a wrapper can add what GL
// core has no fixed stage for: user clip planes (vertex) and the alpha test
// (pixel).
bool RenameMain(std::string& glsl) {
  // Searched from the end, so the last match is the one renamed. The 11 replaced characters are
  // exactly the searched text, and the body that follows stays attached to the new name.
  size_t at = glsl.rfind("void main()");
  if (at == std::string::npos) return false;
  glsl.replace(at, 11, "void qel_entry()");
  return true;
}

// Appends a new main that runs the translated one and then fills the clip distances. A source
// without the expected entry point is returned unchanged.
std::string WrapVertex(std::string glsl) {
  if (!RenameMain(glsl)) return glsl;
  // The translated source may declare this uniform already, and a second declaration would not
  // compile. Otherwise it goes after the first line, because #version has to come before any
  // declaration.
  if (glsl.find("qel_flip_y") == std::string::npos) {
    size_t eol = glsl.find('\n');
    glsl.insert(eol == std::string::npos ? 0 : eol + 1, "uniform bool qel_flip_y;\n");
  }
  // The planes are in Direct3D's clip space, so a copy of the position is taken back there: y is
  // flipped back and z goes from GL's -w..w to 0..w. With w = 2, z = -2 becomes 0 and z = 2 stays
  // 2. gl_Position itself is not changed.
  glsl +=
      "\nuniform vec4 qel_clip[6];\n"
      "out float gl_ClipDistance[6];\n"
      "void main() {\n"
      "  qel_entry();\n"
      "  vec4 p = gl_Position;\n"
      "  if (qel_flip_y) p.y = -p.y;\n"
      "  p.z = (p.z + p.w) * 0.5;\n"
      "  for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(qel_clip[i], p);\n"
      "}\n";
  return glsl;
}

// The test needs ps_oC0, so a shader that does not write colour 0 is left alone. Its program then
// lacks the alpha uniforms, and UploadConstants skips them on finding no location.
std::string WrapPixel(std::string glsl, bool writesColor0) {
  if (!writesColor0 || !RenameMain(glsl)) return glsl;
  // Alpha is rounded to a whole step of 0 to 255 before comparing, the scale of the reference
  // value, so that equal and not-equal are exact: 0.5 becomes 128. The numbers 1 to 7 are the
  // D3DCMP values; with any other, such as 8 for ALWAYS, pass stays true.
  glsl +=
      "\nuniform int qel_alpha_func;\n"
      "uniform float qel_alpha_ref;\n"
      "void main() {\n"
      "  qel_entry();\n"
      "  float a = floor(clamp(ps_oC0.a, 0.0, 1.0) * 255.0 + 0.5);\n"
      "  bool pass = true;\n"
      "  if (qel_alpha_func == 1) pass = false;\n"
      "  else if (qel_alpha_func == 2) pass = a < qel_alpha_ref;\n"
      "  else if (qel_alpha_func == 3) pass = a == qel_alpha_ref;\n"
      "  else if (qel_alpha_func == 4) pass = a <= qel_alpha_ref;\n"
      "  else if (qel_alpha_func == 5) pass = a > qel_alpha_ref;\n"
      "  else if (qel_alpha_func == 6) pass = a != qel_alpha_ref;\n"
      "  else if (qel_alpha_func == 7) pass = a >= qel_alpha_ref;\n"
      "  if (!pass) discard;\n"
      "}\n";
  return glsl;
}

// Debug and sanitizer builds read GL's error flags after each draw, so that
// a draw GL refused, or one after a refused call, fails instead of passing
// for drawn; Release builds do not, as the read can wait for the driver.
#if !defined(NDEBUG) || defined(QEL_SANITIZE)
constexpr bool kCheckDrawErrors = true;
#else
constexpr bool kCheckDrawErrors = false;
#endif

// Used when no pixel shader is bound. The input name must match the one GetProgram puts in its
// fallback description, or the vertex output would not link to it.
const char kFallbackPixel[] =
    "#version 330 core\n"
    "in vec4 v_COLOR0;\n"
    "layout(location = 0) out vec4 ps_oC0;\n"
    "void main() { ps_oC0 = v_COLOR0; }\n";

}  // namespace

// ---- shaders ----

template <class ShaderType, class Iface>
HRESULT CreateShader(Device* device, const DWORD* function, Iface** out, d3d9sm3::Stage stage) {
  // Both shader kinds pass through here; the output is nulled before any check of the code, so a
  // refused shader leaves null behind.
  if (!function || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  DWORD version = function[0];
  bool vertex = stage == d3d9sm3::Stage::Vertex;
  // The high word of the version token tells the kind: 0xFFFE for vertex, 0xFFFF for pixel.
  // 0xFFFE0300, vertex shader 3.0, is thus refused by CreatePixelShader. The version number in the
  // low word is not judged here.
  if ((version & 0xFFFF0000u) != (vertex ? 0xFFFE0000u : 0xFFFF0000u)) return D3DERR_INVALIDCALL;
  // The API gives no size: the stream is walked to its end token.
  size_t count = d3d9compat::ShaderTokenCount(function, 1u << 20);
  // Zero means that no end token was found within 1048576 tokens, or that a token's length ran
  // past that bound.
  if (count == 0) return D3DERR_INVALIDCALL;
  d3d9sm3::Translated translated;
  std::string error;
  if (!d3d9sm3::Translate(function, count, translated, error)) {
    LogRefusal(std::string(vertex ? "vertex" : "pixel") + " shader refused: " + error);
    return D3DERR_INVALIDCALL;
  }
  // The shader keeps its own copy, end token included, so the caller may free its array after the
  // call. The id given below becomes half of the key in programs_.
  std::vector<DWORD> code(function, function + count);
  *out = new ShaderType(device, std::move(code), std::move(translated), device->NextId());
  return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  return CreateShader<VertexShader>(this, function, shader, d3d9sm3::Stage::Vertex);
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  return CreateShader<PixelShader>(this, function, shader, d3d9sm3::Stage::Pixel);
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  // Bind replaces vertexShader_, so the old pointer is kept to tell a real change. Setting the
  // same shader again then costs no program lookup and no new attribute setup.
  VertexShader* old = vertexShader_;
  if (FAILED(Bind(shader, vertexShader_))) return D3DERR_INVALIDCALL;
  // The attributes read are the shader's.
  if (vertexShader_ != old) programDirty_ = attributesDirty_ = true;
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) { return HandOut(vertexShader_, shader); }

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  // Only the program depends on the pixel shader; the vertex attributes stay valid.
  PixelShader* old = pixelShader_;
  if (FAILED(Bind(shader, pixelShader_))) return D3DERR_INVALIDCALL;
  if (pixelShader_ != old) programDirty_ = true;
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) { return HandOut(pixelShader_, shader); }

namespace {

// The prefix and one letter make the uniform names: "vs_" gives vs_c, vs_i and vs_b. Counts are
// cut to the size of the constant banks, so that an upload never reads past a bank's end.
void FindStageUniforms(GLuint program, const char* prefix, const d3d9sm3::Translated& t, uint32_t maxFloats,
                       StageUniforms& u) {
  std::string name(prefix);
  u.floats = glGetUniformLocation(program, (name + "c").c_str());
  u.ints = glGetUniformLocation(program, (name + "i").c_str());
  u.bools = glGetUniformLocation(program, (name + "b").c_str());
  u.floatCount = std::min<uint32_t>(t.floatConstCount, maxFloats);
  u.intCount = std::min<uint32_t>(t.intConstCount, 16);
  u.boolCount = std::min<uint32_t>(t.boolConstCount, 16);
  // Without a float array the integer and bool members are already filled, and nothing is left to
  // probe.
  if (u.floats < 0) return;
  // The registers GL kept (a compiler may drop unread ones at the end) at
  // their places: then any run of them can be sent alone.
  uint32_t active = 0;
  // True while element i sits at the array's location plus i: with the array at 5, c[3] must be at
  // 8. Only then may SendStage compute the location of a run by adding.
  bool inOrder = true;
  for (; active < u.floatCount; ++active) {
    GLint at = glGetUniformLocation(program, (name + "c[" + std::to_string(active) + "]").c_str());
    if (at < 0) break;
    inOrder &= at == u.floats + static_cast<GLint>(active);
  }
  // If GL kept 20 of 32 declared registers in order, the count drops to 20 and later uploads stay
  // inside them. If they are not in order, the declared count is kept and the array is sent whole
  // from its start.
  u.floatsByRange = inOrder;
  if (inOrder) u.floatCount = active;
}

// Sends what of the bank the program's stage does not hold yet.
template <size_t N>
void SendStage(StageUniforms& u, ConstantBank<N>& bank) {
  // Generations tell whether the bank changed since this stage's last upload. There are three ways
  // to send: the whole array when locations cannot be computed, the bank's changed range when this
  // stage was the last one served, and a scan of the register stamps otherwise.
  if (u.sentFloats != bank.floatGeneration) {
    if (u.floats >= 0 && u.floatCount) {
      if (!u.floatsByRange) {
        glUniform4fv(u.floats, static_cast<GLsizei>(u.floatCount), bank.floats[0]);
      } else if (bank.current == &u) {
        // The range is half open and cut to what the program has: with changedFrom 4 and changedTo
        // 7, c4 to c6 go out. A change wholly above floatCount sends nothing.
        uint32_t to = std::min(bank.changedTo, u.floatCount);
        if (bank.changedFrom < to)
          glUniform4fv(u.floats + static_cast<GLint>(bank.changedFrom), static_cast<GLsizei>(to - bank.changedFrom),
                       bank.floats[bank.changedFrom]);
      } else {
        // Another program was sent to last: the registers changed since this
        // one's last upload, run by run.
        for (uint32_t i = 0; i < u.floatCount;) {
          // A stamp newer than sentFloats marks a register this program has not seen. With
          // sentFloats 10 and stamps 9, 12, 12, 8, one call sends registers 1 and 2.
          if (bank.floatStamps[i] <= u.sentFloats) {
            ++i;
            continue;
          }
          uint32_t end = i + 1;
          while (end < u.floatCount && bank.floatStamps[end] > u.sentFloats) ++end;
          glUniform4fv(u.floats + static_cast<GLint>(i), static_cast<GLsizei>(end - i), bank.floats[i]);
          i = end;
        }
      }
    }
    // Recorded even if the stage has no float registers, so the same generation is not looked at
    // again.
    u.sentFloats = bank.floatGeneration;
  }
  // The changed range belongs to the last stage served. Both are reset together here: another
  // stage must not trust a range that began after its own last upload, which is why it falls back
  // to the stamps.
  bank.current = &u;
  // From N to 0 is an empty range.
  bank.changedFrom = static_cast<uint32_t>(N);
  bank.changedTo = 0;
  // Integers and bools are sent whole after any change, as there are at most 16 of each.
  if (u.sentInts != bank.intGeneration) {
    if (u.ints >= 0 && u.intCount) glUniform4iv(u.ints, static_cast<GLsizei>(u.intCount), bank.ints[0]);
    u.sentInts = bank.intGeneration;
  }
  if (u.sentBools != bank.boolGeneration) {
    if (u.bools >= 0 && u.boolCount) glUniform1iv(u.bools, static_cast<GLsizei>(u.boolCount), bank.bools);
    u.sentBools = bank.boolGeneration;
  }
}

}  // namespace

// Finds or links the program for the bound shader pair. PrepareDraw keeps the returned pointer
// between draws, so entries of programs_ must not move when others are added.
Program* Device::GetProgram() {
  // Zero stands for no pixel shader, so no shader may carry that id.
  auto key = std::make_pair(vertexShader_->id(), pixelShader_ ? pixelShader_->id() : 0);
  auto it = programs_.find(key);
  // A pair that failed to link stays in the map with program 0. Later draws then get null at once
  // instead of linking again.
  if (it != programs_.end()) return it->second.program ? &it->second : nullptr;
  Program& p = programs_[key];
  const d3d9sm3::Translated& vs = vertexShader_->translated();
  // Describes kFallbackPixel as if it had been translated: one input, colour 0, and one output.
  // LinkVertexSource can then match the vertex outputs to it as to any pixel shader.
  d3d9sm3::Translated fallback;
  fallback.stage = d3d9sm3::Stage::Pixel;
  fallback.inputs.push_back({{d3d9sm3::kColor, 0}, "v_COLOR0", false});
  fallback.colorOutputs = 1;
  const d3d9sm3::Translated& ps = pixelShader_ ? pixelShader_->translated() : fallback;
  std::string log;
  GLuint program = LinkProgram(WrapVertex(d3d9sm3::LinkVertexSource(vs, ps)),
                               pixelShader_ ? WrapPixel(ps.glsl, ps.colorOutputs & 1) : kFallbackPixel, log);
  if (!program) {
    LogRefusal(log);
    return nullptr;
  }
  p.program = program;
  FindStageUniforms(program, "vs_", vs, kVsFloat, p.vs);
  if (pixelShader_) FindStageUniforms(program, "ps_", ps, kPsFloat, p.ps);
  // A uniform the program does not have gives -1, and UploadConstants tests for that before it
  // works out the value.
  p.rtHeight = glGetUniformLocation(program, "qel_rt_height");
  p.alphaFunc = glGetUniformLocation(program, "qel_alpha_func");
  p.alphaRef = glGetUniformLocation(program, "qel_alpha_ref");
  p.clipPlanes = glGetUniformLocation(program, "qel_clip");
  // Set if any vertex output is a point size; PrepareDraw then lets the shader's size replace the
  // fixed one.
  for (const d3d9sm3::Varying& o : vs.outputs) p.pointSize |= o.semantic.usage == d3d9sm3::kPSize;
  // glUniform calls act on the program in use, so it is made current before the constant uniforms
  // are set. usedProgram_ follows, or PrepareDraw would compare against an old value.
  glUseProgram(program);
  usedProgram_ = program;
  GLint flipY = glGetUniformLocation(program, "qel_flip_y");
  if (flipY >= 0) glUniform1i(flipY, 1);
  // Texture units are fixed for the program's life and set once. Vertex samplers come after the
  // pixel ones: vertex register 2 reads unit kStages + 2.
  for (const d3d9sm3::Sampler& s : vs.samplers)
    if (s.reg < kVertexStages) glUniform1i(glGetUniformLocation(program, s.name.c_str()), static_cast<GLint>(kStages + s.reg));
  if (pixelShader_)
    for (const d3d9sm3::Sampler& s : ps.samplers)
      if (s.reg < kStages) glUniform1i(glGetUniformLocation(program, s.name.c_str()), s.reg);
  return &p;
}

// Expects p to be the program in use, since the uniforms go there. The epoch ends the call early
// if nothing that feeds a uniform has changed; past it, each value is still compared with what
// this program was last sent.
void Device::UploadConstants(Program& p) {
  if (p.sentEpoch == uniformEpoch_) return;
  p.sentEpoch = uniformEpoch_;
  SendStage(p.vs, vsConstants_);
  if (pixelShader_) SendStage(p.ps, psConstants_);
  if (p.rtHeight >= 0) {
    // Without a colour target the depth surface gives the height, and without either it is 0.
    SurfaceImpl* rt = renderTargets_[0] ? renderTargets_[0] : depthStencil_;
    float height = rt ? static_cast<float>(rt->desc().Height) : 0.0f;
    if (height != p.sentRtHeight) {
      glUniform1f(p.rtHeight, height);
      p.sentRtHeight = height;
    }
  }
  if (p.alphaFunc >= 0) {
    // With the test off the function is sent as 8, for which the code added by WrapPixel lets
    // every pixel pass. One program thus serves both cases without a new link.
    GLint func = renderStates_[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(renderStates_[D3DRS_ALPHAFUNC]) : 8;
    // Only the low 8 bits count, kept as 0 to 255 to match the rounded alpha in the shader.
    float ref = static_cast<float>(renderStates_[D3DRS_ALPHAREF] & 0xFF);
    if (func != p.sentAlphaFunc) {
      glUniform1i(p.alphaFunc, func);
      p.sentAlphaFunc = func;
    }
    if (ref != p.sentAlphaRef) {
      glUniform1f(p.alphaRef, ref);
      p.sentAlphaRef = ref;
    }
  }
  if (p.clipPlanes >= 0 && p.sentClipPlanes != clipGeneration_) {
    // A plane that is off goes as zero: llvmpipe clips by every distance
    // the shader writes, enabled or not.
    float planes[6][4] = {};
    // A zeroed plane gives distance 0 for every vertex, and GL cuts away only what is negative.
    for (int i = 0; i < 6; ++i)
      if (renderStates_[D3DRS_CLIPPLANEENABLE] & (1u << i)) std::memcpy(planes[i], clipPlanes_[i], sizeof(planes[i]));
    glUniform4fv(p.clipPlanes, 6, planes[0]);
    p.sentClipPlanes = clipGeneration_;
  }
}

// ---- fixed state ----

uint32_t Device::StateGroups(DWORD state) {
  // Maps a state to the group of GL calls it feeds. States that GL takes in one call share a bit:
  // a new STENCILREF resends function, reference and mask, because glStencilFuncSeparate takes all
  // three.
  switch (state) {
    case D3DRS_ZENABLE: return kDepthTestState;
    case D3DRS_ZFUNC: return kDepthFuncState;
    case D3DRS_ZWRITEENABLE: return kDepthWriteState;
    case D3DRS_STENCILENABLE: return kStencilTestState;
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
    case D3DRS_CCW_STENCILFUNC: return kStencilState;
    case D3DRS_CULLMODE: return kCullState;
    case D3DRS_FILLMODE: return kFillState;
    case D3DRS_ALPHABLENDENABLE: return kBlendTestState;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA: return kBlendState;
    case D3DRS_BLENDFACTOR: return kBlendColorState;
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_COLORWRITEENABLE1:
    case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3: return kColorMaskState;
    case D3DRS_SCISSORTESTENABLE: return kScissorTestState;
    case D3DRS_DEPTHBIAS:
    case D3DRS_SLOPESCALEDEPTHBIAS: return kDepthBiasState;
    case D3DRS_CLIPPLANEENABLE: return kClipPlaneState;
    case D3DRS_POINTSIZE: return kPointSizeState;
    // The alpha test goes to uniforms, compared at each draw; the rest feed
    // nothing GL draws with.
    default: return 0;
  }
}

// Beside the groups, so that their lookup is inlined into it.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // The bound also protects renderStates_, which is indexed by the state.
  if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
  // A repeated value marks nothing, so it costs the next draw nothing.
  if (renderStates_[state] == value) return D3D_OK;
  renderStates_[state] = value;
  ChangeStates(StateGroups(state));
  // This state feeds both the GL switches, through its group, and the plane uniforms, through this
  // counter. Without the counter a plane switched on would keep the zeros sent while it was off.
  if (state == D3DRS_CLIPPLANEENABLE) ++clipGeneration_;
  if (state == D3DRS_CLIPPLANEENABLE || state == D3DRS_ALPHATESTENABLE || state == D3DRS_ALPHAFUNC ||
      state == D3DRS_ALPHAREF)
    ++uniformEpoch_;
  return D3D_OK;
}

// Sends the marked groups to GL and clears the marks. Values are read from renderStates_ now, so
// several changes of one state between draws cost one call with the last value.
void Device::ApplyRenderStates() {
  uint32_t dirty = statesDirty_;
  if (!dirty) return;
  statesDirty_ = 0;
  const DWORD* rs = renderStates_;
  auto enable = [](GLenum cap, bool on) {
    if (on) glEnable(cap);
    else glDisable(cap);
  };
  // Bit by bit in the order of the groups: a draw after one change pays for
  // that change alone.
  for (uint32_t pending = dirty; pending; pending &= pending - 1) {
    // Picks the lowest set bit, and the loop step then removes it: from binary 1100 first 0100 is
    // handled, then 1000.
    switch (pending & (~pending + 1)) {
      case kViewportState:
        // Direct3D counts Y from the top and GL from the bottom. Y can be passed on unchanged
        // because the vertex shaders flip the picture (qel_flip_y); the scissor rectangle below
        // relies on the same.
        glViewport(static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y),
                   static_cast<GLsizei>(viewport_.Width), static_cast<GLsizei>(viewport_.Height));
        glDepthRange(viewport_.MinZ, viewport_.MaxZ);
        break;
      case kDepthTestState:
        enable(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != 0);
        break;
      case kDepthFuncState:
        glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
        break;
      case kDepthWriteState:
        glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        break;
      case kStencilTestState:
        enable(GL_STENCIL_TEST, rs[D3DRS_STENCILENABLE] != 0);
        break;
      case kStencilState: {
        // The reference is cut to 8 bits. It and both masks are shared by the two faces, as
        // Direct3D has one of each.
        GLint ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF);
        GLuint mask = rs[D3DRS_STENCILMASK], write = rs[D3DRS_STENCILWRITEMASK];
        // Direct3D's clockwise faces are GL's front faces here (see glFrontFace).
        glStencilFuncSeparate(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                            StencilOp(rs[D3DRS_STENCILPASS]));
        // With two-sided stencil off, back faces must follow the clockwise settings. They are
        // written out again, as GL would otherwise keep the last separate ones.
        bool two = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        glStencilFuncSeparate(GL_BACK, CompareFunc(two ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_BACK, StencilOp(two ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL]),
                            StencilOp(two ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL]),
                            StencilOp(two ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS]));
        glStencilMask(write);
        break;
      }
      case kCullState:
        enable(GL_CULL_FACE, rs[D3DRS_CULLMODE] != D3DCULL_NONE);
        // CULL_CW drops clockwise faces, which are GL's front faces here, hence GL_FRONT.
        if (rs[D3DRS_CULLMODE] != D3DCULL_NONE) glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
        break;
      case kFillState:
        glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                         : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                   : GL_FILL);
        break;
      case kBlendTestState:
        enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0);
        break;
      case kBlendState: {
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        ResolveBoth(src, dst);
        // The alpha channel uses the colour settings, already resolved, unless separate alpha
        // blending is on; then its own pair may hold a BOTH code as well and is resolved too.
        DWORD srcA = src, dstA = dst, opA = rs[D3DRS_BLENDOP];
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
          srcA = rs[D3DRS_SRCBLENDALPHA];
          dstA = rs[D3DRS_DESTBLENDALPHA];
          opA = rs[D3DRS_BLENDOPALPHA];
          ResolveBoth(srcA, dstA);
        }
        glBlendFuncSeparate(BlendFactor(src, false), BlendFactor(dst, false), BlendFactor(srcA, true),
                            BlendFactor(dstA, true));
        glBlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(opA));
        break;
      }
      case kBlendColorState: {
        // A D3DCOLOR is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives
        // red 1.0 and alpha 128/255, about 0.502.
        D3DCOLOR f = rs[D3DRS_BLENDFACTOR];
        glBlendColor(static_cast<float>((f >> 16) & 0xFF) / 255.0f, static_cast<float>((f >> 8) & 0xFF) / 255.0f,
                     static_cast<float>(f & 0xFF) / 255.0f, static_cast<float>(f >> 24) / 255.0f);
        break;
      }
      case kColorMaskState: {
        const D3DRENDERSTATETYPE masks[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
                                             D3DRS_COLORWRITEENABLE3};
        for (GLuint i = 0; i < 4; ++i) {
          // Bits 1, 2, 4 and 8 are red, green, blue and alpha, so 7 writes colour and leaves alpha
          // as it was. Each of the four targets has its own mask.
          DWORD m = rs[masks[i]];
          glColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
        }
        break;
      }
      case kScissorTestState:
        enable(GL_SCISSOR_TEST, rs[D3DRS_SCISSORTESTENABLE] != 0);
        break;
      case kScissorRectState:
        glScissor(scissor_.left, scissor_.top, scissor_.right - scissor_.left, scissor_.bottom - scissor_.top);
        break;
      case kDepthBiasState: {
        float bias = AsFloat(rs[D3DRS_DEPTHBIAS]), slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        bool on = bias != 0.0f || slope != 0.0f;
        // GL has one switch for each polygon mode, so all three are set and the bias holds
        // whatever the fill mode is.
        enable(GL_POLYGON_OFFSET_FILL, on);
        enable(GL_POLYGON_OFFSET_LINE, on);
        enable(GL_POLYGON_OFFSET_POINT, on);
        // Direct3D's bias is in depth units; GL's in steps of a 24-bit buffer.
        if (on) glPolygonOffset(slope, bias * 16777215.0f);
        break;
      }
      case kClipPlaneState:
        for (GLenum i = 0; i < 6; ++i) enable(GL_CLIP_DISTANCE0 + i, (rs[D3DRS_CLIPPLANEENABLE] & (1u << i)) != 0);
        break;
      case kPointSizeState:
        // Used only when the vertex shader writes no point size. The upper end is the MaxPointSize
        // that GetDeviceCaps reports.
        glPointSize(std::clamp(AsFloat(rs[D3DRS_POINTSIZE]), 1.0f, 64.0f));
        break;
      default:
        break;
    }
  }
}

void Device::ApplySamplers() {
  // Visits the changed samplers only, lowest first. __builtin_ctz gives the index of the lowest
  // set bit and is undefined for zero, which the loop condition rules out.
  for (uint32_t pending = samplersDirty_ & ((1u << kSamplers) - 1); pending; pending &= pending - 1) {
    UINT i = static_cast<UINT>(__builtin_ctz(pending));
    GLuint so = samplerObjects_[i];
    const DWORD* v = samplerStates_[i].values;
    glSamplerParameteri(so, GL_TEXTURE_WRAP_S, AddressMode(v[D3DSAMP_ADDRESSU]));
    glSamplerParameteri(so, GL_TEXTURE_WRAP_T, AddressMode(v[D3DSAMP_ADDRESSV]));
    glSamplerParameteri(so, GL_TEXTURE_WRAP_R, AddressMode(v[D3DSAMP_ADDRESSW]));
    float border[4];
    D3DCOLOR b = v[D3DSAMP_BORDERCOLOR];
    border[0] = static_cast<float>((b >> 16) & 0xFF) / 255.0f;
    border[1] = static_cast<float>((b >> 8) & 0xFF) / 255.0f;
    border[2] = static_cast<float>(b & 0xFF) / 255.0f;
    border[3] = static_cast<float>(b >> 24) / 255.0f;
    glSamplerParameterfv(so, GL_TEXTURE_BORDER_COLOR, border);
    // From LINEAR upwards every filter counts as linear, so an anisotropic one gets GL_LINEAR here
    // and its anisotropy further down.
    bool magLinear = v[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    bool minLinear = v[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    glSamplerParameteri(so, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    GLint minFilter;
    // GL joins the filter within a level and the one between levels in a single value: point
    // within and linear between becomes GL_NEAREST_MIPMAP_LINEAR. Without a mip filter a plain
    // value is used.
    switch (v[D3DSAMP_MIPFILTER]) {
      case D3DTEXF_NONE:
        minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        break;
      case D3DTEXF_POINT:
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        break;
      default:
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        break;
    }
    glSamplerParameteri(so, GL_TEXTURE_MIN_FILTER, minFilter);
    DWORD bias = v[D3DSAMP_MIPMAPLODBIAS];
    // The Fetch4 switches are vendor codes, not biases.
    if (bias != D3DFETCH4_GET4 && bias != D3DFETCH4_GET1) glSamplerParameterf(so, GL_TEXTURE_LOD_BIAS, AsFloat(bias));
    // MAXMIPLEVEL names the most detailed level allowed, which is a lower bound in GL: with 2,
    // levels 0 and 1 are kept out.
    glSamplerParameterf(so, GL_TEXTURE_MIN_LOD, static_cast<float>(v[D3DSAMP_MAXMIPLEVEL]));
    // Without a mip filter Direct3D samples the largest level in use only.
    glSamplerParameterf(so, GL_TEXTURE_MAX_LOD,
                        v[D3DSAMP_MIPFILTER] == D3DTEXF_NONE ? static_cast<float>(v[D3DSAMP_MAXMIPLEVEL]) : 1000.0f);
    if (hasAnisotropy_) {
      // Clamped to 1..16: GL refuses anything below 1, and 16 is the limit GetDeviceCaps reports.
      // Samplers without an anisotropic filter are set back to 1, as the object may still hold an
      // older value.
      bool aniso = v[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || v[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
      glSamplerParameterf(so, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                          aniso ? static_cast<float>(std::clamp<DWORD>(v[D3DSAMP_MAXANISOTROPY], 1, 16)) : 1.0f);
    }
  }
  samplersDirty_ = 0;
  for (uint32_t pending = texturesDirty_ & ((1u << kSamplers) - 1); pending; pending &= pending - 1) {
    UINT i = static_cast<UINT>(__builtin_ctz(pending));
    TextureCore* t = textureCores_[i];
    // Zero stands for an empty unit: no texture set, or one without a GL name.
    GLenum target = t && t->glTexture() ? t->glBindTarget() : 0;
    glActiveTexture(GL_TEXTURE0 + i);
    // One kind of texture a unit: what another kind left there goes.
    if (unitTargets_[i] && unitTargets_[i] != target) glBindTexture(unitTargets_[i], 0);
    if (target) glBindTexture(target, t->glTexture());
    unitTargets_[i] = target;
  }
  texturesDirty_ = 0;
}

// ---- draws ----

void Device::ResolveAttributes(bool streamZeroOnly) {
  // Makes one entry for each input of the vertex shader, with a null element where the declaration
  // offers none. If several elements match, the last one wins. The entries point into the
  // declaration's element list, so they hold only while that list does.
  attributes_.clear();
  for (const d3d9sm3::Attribute& a : vertexShader_->translated().attributes) {
    const D3DVERTEXELEMENT9* element = nullptr;
    for (const D3DVERTEXELEMENT9& e : declaration_->elements())
      if ((!streamZeroOnly || e.Stream == 0) && e.Usage == a.semantic.usage && e.UsageIndex == a.semantic.index)
        element = &e;
    attributes_.push_back({a.location, element});
  }
}

void Device::FindStreamLimits() {
  // Works out once, per set of streams, how far a draw may read, so that BindAttributes needs just
  // two comparisons. INT64_MAX means no limit, as when the shader reads no element at all.
  vertexLimit_ = instanceLimit_ = INT64_MAX;
  unboundStream_ = false;
  for (const ShaderAttribute& a : attributes_) {
    if (!a.element) continue;
    const Stream& s = streams_[a.element->Stream];
    // The limits are incomplete after this return; the flag makes BindAttributes refuse the draw
    // before a pointer to the missing buffer is used.
    if (!s.buffer) {
      unboundStream_ = true;
      return;
    }
    // The last index i with offset + i * stride + the element's size inside
    // the buffer.
    int64_t room = static_cast<int64_t>(s.buffer->core().length()) - static_cast<int64_t>(s.offset) -
                   a.element->Offset - DeclSize(a.element->Type);
    // Take 1000 bytes, stride 32 and a 12-byte element at offset 12: room is 976 and the last
    // index 30, whose element ends at byte 984. Index 31 would end at 1016. If not even one
    // element fits, -1 refuses every draw.
    int64_t last = room < 0 ? -1 : s.stride == 0 ? INT64_MAX : room / s.stride;
    // A stream marked as instance data advances once per instance, so it limits the instance
    // number and not the vertex index.
    int64_t& limit = (s.freq & D3DSTREAMSOURCE_INSTANCEDATA) ? instanceLimit_ : vertexLimit_;
    limit = std::min(limit, last);
  }
}

void Device::EnableAttributes(uint32_t locations) {
  // Touches only the arrays that differ: going from locations 0 and 1 to locations 1 and 2 enables
  // 2 and disables 0.
  for (uint32_t on = locations & ~enabledAttributes_; on; on &= on - 1)
    glEnableVertexAttribArray(static_cast<GLuint>(__builtin_ctz(on)));
  for (uint32_t off = enabledAttributes_ & ~locations; off; off &= off - 1)
    glDisableVertexAttribArray(static_cast<GLuint>(__builtin_ctz(off)));
  enabledAttributes_ = locations;
}

// Skips the call when the buffer is bound already. Index buffers bound for drawing must go through
// here, or elementBuffer_ no longer matches what GL has.
void Device::BindElementBuffer(GLuint buffer) {
  if (elementBuffer_ == buffer) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  elementBuffer_ = buffer;
}

// Takes the highest vertex index the draw will read, base included, and returns the instance
// count. The order matters: resolve, find the limits, check, and only then set pointers. A refused
// draw leaves attributesDirty_ set, so the next one starts over.
bool Device::BindAttributes(int64_t lastVertex, UINT& instances) {
  instances = 1;
  // The low 30 bits of stream 0's frequency hold the count; zero is raised to 1.
  if (streams_[0].freq & D3DSTREAMSOURCE_INDEXEDDATA) instances = std::max(1u, streams_[0].freq & 0x3FFFFFFFu);
  if (attributesDirty_) {
    ResolveAttributes(false);
    FindStreamLimits();
  }
  // At every draw: the counts and indices come from data, no fetch may pass
  // the buffer's end.
  if (lastVertex < 0 || lastVertex > vertexLimit_ || static_cast<int64_t>(instances) - 1 > instanceLimit_) [[unlikely]] {
    LogRefusal("draw reads past the end of a vertex buffer");
    return false;
  }
  if (unboundStream_) [[unlikely]] {
    LogRefusal("draw with an unbound vertex stream");
    return false;
  }
  if (attributesDirty_) SetAttributePointers();
  return true;
}

void Device::SetAttributePointers() {
  uint32_t enabled = 0;
  for (const ShaderAttribute& a : attributes_) {
    // An input the declaration does not supply reads the constant (0, 0, 0, 1). Its bit stays out
    // of the enabled set, since an enabled array would override the constant.
    if (!a.element) {
      glVertexAttrib4f(a.location, 0.0f, 0.0f, 0.0f, 1.0f);
      continue;
    }
    const Stream& s = streams_[a.element->Stream];
    AttribFormat f = DeclFormat(a.element->Type);
    size_t offset = static_cast<size_t>(s.offset) + a.element->Offset;
    // glVertexAttribPointer takes the buffer bound at that moment, and its last argument is then a
    // byte offset into it. The bind therefore has to come first for each attribute.
    glBindBuffer(GL_ARRAY_BUFFER, s.buffer->core().glBuffer());
    glVertexAttribPointer(a.location, f.size, f.type, f.normalized, static_cast<GLsizei>(s.stride),
                          reinterpret_cast<const void*>(offset));
    glVertexAttribDivisor(a.location, (s.freq & D3DSTREAMSOURCE_INSTANCEDATA) ? 1 : 0);
    enabled |= 1u << a.location;
  }
  EnableAttributes(enabled);
  // Cleared only here, after the checks have passed and GL holds the new pointers.
  attributesDirty_ = false;
}

// Brings GL up to date with the device before a draw. It returns false, with the reason logged, if
// there is nothing to draw with. Vertex buffers are left to the callers, as they differ between
// stream and user-memory draws.
bool Device::PrepareDraw() {
  if (!vertexShader_) {
    LogRefusal("draw without a vertex shader: the fixed-function pipeline is not served");
    return false;
  }
  if (!declaration_) {
    LogRefusal("draw without a vertex declaration");
    return false;
  }
  // Comes before any other GL call here, since those act on the current context.
  MakeCurrent();
  if (programDirty_) {
    program_ = GetProgram();
    // programDirty_ stays set on failure, so each later draw asks again and program_ is not used
    // while null.
    if (!program_) return false;
    programDirty_ = false;
  }
  Program& p = *program_;
  // Each step is looked at here first: most draws change nothing, and the
  // calls alone were a good part of what a draw cost on top of GL's.
  if (framebufferDirty_) ApplyFramebuffer();
  if (statesDirty_) ApplyRenderStates();
  if (samplersDirty_ | texturesDirty_) ApplySamplers();
  // Must come before UploadConstants, whose uniforms go to the program in use.
  if (usedProgram_ != p.program) {
    glUseProgram(p.program);
    usedProgram_ = p.program;
  }
  if (p.sentEpoch != uniformEpoch_) UploadConstants(p);
  // When enabled, GL takes the point size from the vertex shader; when disabled, from glPointSize
  // in ApplyRenderStates.
  if (programPointSize_ != static_cast<int>(p.pointSize)) {
    if (p.pointSize) glEnable(GL_PROGRAM_POINT_SIZE);
    else glDisable(GL_PROGRAM_POINT_SIZE);
    programPointSize_ = p.pointSize;
  }
  return true;
}

// The first error read decides the result. The loop that clears the others stops after 8 reads, so
// an error that keeps coming back cannot hang the draw.
HRESULT Device::DrawResult() {
  if constexpr (!kCheckDrawErrors) return D3D_OK;
  GLenum error = glGetError();
  if (error == GL_NO_ERROR) return D3D_OK;
  // GL keeps one flag per kind of error: clear the rest, so that the next
  // draw answers for itself.
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  char text[64];
  std::snprintf(text, sizeof(text), "draw failed: GL error 0x%04X", static_cast<unsigned>(error));
  LogRefusal(text);
  return error == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3DERR_INVALIDCALL;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  UINT vertices = 0;
  GLenum mode = PrimitiveMode(type, primitiveCount, vertices);
  if (!mode) return D3DERR_INVALIDCALL;
  // On a lost device a well-formed draw reports success and does nothing, but bad arguments have
  // already been refused above.
  if (lostState_ || primitiveCount == 0) return D3D_OK;
  if (!PrepareDraw()) return D3DERR_INVALIDCALL;
  UINT instances = 1;
  // Computed in 64 bits so that a large start cannot wrap round: start 100 with 12 vertices gives
  // 111, the last one read.
  if (!BindAttributes(static_cast<int64_t>(startVertex) + vertices - 1, instances)) return D3DERR_INVALIDCALL;
  glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
  return DrawResult();
}

// Finds the lowest and highest index in a range and remembers them, as the same range is often
// drawn again. The results hold only while the index data stays the same. The caller must have
// checked that the range lies in the buffer.
void IndexBuffer::Span(UINT start, UINT count, int64_t& lowest, int64_t& highest) {
  // Start in the upper 32 bits and count in the lower, so two different ranges never share a key.
  // The index size is not part of it, as a buffer has one format.
  const uint64_t key = (uint64_t(start) << 32) | count;
  if (auto it = spans_.find(key); it != spans_.end()) {
    lowest = it->second.lowest;
    highest = it->second.highest;
    return;
  }
  const UINT indexSize = format_ == D3DFMT_INDEX32 ? 4 : 2;
  const uint8_t* at = core_.bytes() + static_cast<size_t>(start) * indexSize;
  // Start values that any index replaces.
  lowest = INT64_MAX;
  highest = -1;
  for (UINT i = 0; i < count; ++i) {
    uint32_t index;
    if (indexSize == 4) std::memcpy(&index, at + i * 4, 4);
    else {
      uint16_t i16;
      std::memcpy(&i16, at + i * 2, 2);
      index = i16;
    }
    lowest = std::min<int64_t>(lowest, index);
    highest = std::max<int64_t>(highest, index);
  }
  // A bound against callers that draw ever new ranges.
  if (spans_.size() >= 4096) spans_.clear();
  spans_[key] = {lowest, highest};
}

// The two unnamed arguments, the caller's own statement of the vertex range, are ignored. The
// range comes from the indices themselves.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
  UINT count = 0;
  GLenum mode = PrimitiveMode(type, primitiveCount, count);
  if (!mode || !indices_) return D3DERR_INVALIDCALL;
  if (lostState_ || primitiveCount == 0) return D3D_OK;
  UINT indexSize = indices_->format() == D3DFMT_INDEX32 ? 4 : 2;
  size_t end = (static_cast<size_t>(startIndex) + count) * indexSize;
  // Must precede Span, which reads the bytes without a check. Ten listed triangles from index 6
  // with 16-bit indices end at (6 + 30) * 2 = 72 bytes.
  if (end > indices_->core().length()) return D3DERR_INVALIDCALL;
  int64_t lowest = INT64_MAX, highest = -1;
  indices_->Span(startIndex, count, lowest, highest);
  // The base may be negative: lowest index 4 with base -5 would read vertex -1. The upper end is
  // checked by BindAttributes.
  if (lowest + baseVertexIndex < 0) return D3DERR_INVALIDCALL;
  if (!PrepareDraw()) return D3DERR_INVALIDCALL;
  UINT instances = 1;
  if (!BindAttributes(highest + baseVertexIndex, instances)) return D3DERR_INVALIDCALL;
  BindElementBuffer(indices_->core().glBuffer());
  // The instanced form serves plain draws too, with a count of 1. The start is passed as a byte
  // offset into the bound element buffer.
  glDrawElementsInstancedBaseVertex(mode, static_cast<GLsizei>(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                    reinterpret_cast<const void*>(static_cast<size_t>(startIndex) * indexSize),
                                    static_cast<GLsizei>(instances), baseVertexIndex);
  return DrawResult();
}

void Device::BindUserAttributes(UINT stride) {
  // Stream 0 from the bound user-memory buffer; other streams are not read.
  ResolveAttributes(true);
  uint32_t enabled = 0;
  for (const ShaderAttribute& a : attributes_) {
    if (!a.element) {
      glVertexAttrib4f(a.location, 0.0f, 0.0f, 0.0f, 1.0f);
      continue;
    }
    AttribFormat f = DeclFormat(a.element->Type);
    glVertexAttribPointer(a.location, f.size, f.type, f.normalized, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(static_cast<size_t>(a.element->Offset)));
    // An earlier instanced draw may have left 1 at this location, and the vertices would then
    // advance once per instance.
    glVertexAttribDivisor(a.location, 0);
    enabled |= 1u << a.location;
  }
  EnableAttributes(enabled);
  // The next draw from buffers binds its own.
  attributesDirty_ = true;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT vertexStride) {
  UINT vertices = 0;
  GLenum mode = PrimitiveMode(type, primitiveCount, vertices);
  if (!mode || !vertexData || vertexStride == 0) return D3DERR_INVALIDCALL;
  // As on Direct3D 9, a draw from user memory leaves stream 0 and the indices unset.
  streams_[0] = Stream{};
  // Done before the checks for a lost device and an empty draw, so those calls unset the bindings
  // too.
  indices_ = nullptr;
  attributesDirty_ = true;
  if (lostState_ || primitiveCount == 0) return D3D_OK;
  if (!PrepareDraw()) return D3DERR_INVALIDCALL;
  glBindBuffer(GL_ARRAY_BUFFER, upBuffer_);
  // New storage for each draw: GL can keep the old data for draws still under way instead of
  // waiting for them. BindUserAttributes needs this buffer still bound.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices) * vertexStride, vertexData, GL_STREAM_DRAW);
  BindUserAttributes(vertexStride);
  glDrawArrays(mode, 0, static_cast<GLsizei>(vertices));
  return DrawResult();
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT vertexStride) {
  UINT count = 0;
  GLenum mode = PrimitiveMode(type, primitiveCount, count);
  if (!mode || !indexData || !vertexData || vertexStride == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  streams_[0] = Stream{};
  indices_ = nullptr;
  attributesDirty_ = true;
  if (lostState_ || primitiveCount == 0) return D3D_OK;
  UINT indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  // Every index must fall inside the vertices handed over.
  UINT limit = minVertexIndex + numVertices;
  // Indices count from the start of vertexData, so with minVertexIndex 10 and 20 vertices the
  // limit is 30 and index 30 is refused. Index 5 passes, as the upload begins at vertex 0 and
  // includes it.
  for (UINT i = 0; i < count; ++i) {
    UINT index = indexSize == 4 ? static_cast<const uint32_t*>(indexData)[i] : static_cast<const uint16_t*>(indexData)[i];
    if (index >= limit) return D3DERR_INVALIDCALL;
  }
  if (!PrepareDraw()) return D3DERR_INVALIDCALL;
  glBindBuffer(GL_ARRAY_BUFFER, upBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(limit) * vertexStride, vertexData, GL_STREAM_DRAW);
  BindUserAttributes(vertexStride);
  // glBufferData fills whatever is bound, so the index buffer has to be bound before the upload.
  // The null pointer in the draw then means offset 0 in it.
  BindElementBuffer(upIndexBuffer_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * indexSize, indexData, GL_STREAM_DRAW);
  glDrawElements(mode, static_cast<GLsizei>(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
  return DrawResult();
}

}  // namespace d3d9gl

namespace d3d9compat {

// Returns the number of tokens from the version to the end token, both included, or 0 if the
// stream is null, has no end within max, or has a length that runs past it.
size_t ShaderTokenCount(const DWORD* tokens, size_t max) {
  if (!tokens || max < 2) return 0;
  size_t i = 1;  // after the version token
  while (i < max) {
    DWORD token = tokens[i];
    if (token == 0x0000FFFFu) return i + 1;
    size_t length;
    // The length of a comment is in bits 16 to 30: 0x0003FFFE is followed by 3 tokens, so the walk
    // moves on by 4. Skipping them whole keeps comment data from being taken for an end token.
    if ((token & 0xFFFFu) == 0xFFFEu)
      length = (token >> 16) & 0x7FFFu;  // comment: its length in the token
    else
      length = (token >> 24) & 0x0Fu;  // instruction: length from Shader Model 2 on
    // Compared with the tokens left after this one. As i is below max the subtraction cannot wrap:
    // with max 10 and i 7 there are 2 left, and a length of 3 is refused.
    if (length > max - i - 1) return 0;
    i += 1 + length;
  }
  return 0;
}

}  // namespace d3d9compat
