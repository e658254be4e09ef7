/*
 * Runs translated shader pairs on a real GL driver. One harness per process creates the window and
 * context on first use, and callers test ok() first because Links and Draw do not look at the
 * context themselves. Both link through LinkPair, which adapts the vertex source to the pixel
 * shader it is paired with. Texture contents are set beforehand and kept as plain arrays; each
 * Draw uploads them, renders, reads the targets back and deletes the GL objects it made.
 */
#pragma once
// A GL 3.3 core context on SDL's offscreen driver (EGL, Mesa llvmpipe in CI)
// drawing one full-target triangle into a float target, enough to run a
// translated shader pair and read back what it wrote.

#include <SDL.h>
#include <epoxy/gl.h>

#include <array>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "d3d9/shader/Translator.h"
#include "d3d9/src/GlProgram.h"

namespace sm3test {

using Vec4 = std::array<float, 4>;

// Sparse lists of register index and value. Registers missing from a list keep GL's initial value
// of zero.
struct Uniforms {
  std::vector<std::pair<uint32_t, Vec4>> vsFloat, psFloat;
  std::vector<std::pair<uint32_t, std::array<int, 4>>> vsInt, psInt;
  std::vector<std::pair<uint32_t, bool>> vsBool, psBool;
  bool flipY = false;
  // Goes to qel_rt_height as it stands, not derived from the height given to Draw, so a test that
  // reads vPos sets both to the same number.
  float targetHeight = 1;
};

class GlHarness {
 public:
  // The context becomes current on the thread that makes the first call, so the harness has to be
  // used from that thread.
  static GlHarness& Get() {
    static GlHarness harness;
    return harness;
  }
  // context_ is assigned last in the constructor, so null covers a failed SDL_Init, window or
  // context alike.
  bool ok() const { return context_ != nullptr; }
  const std::string& failure() const { return failure_; }

  // Draws the triangle (vertex v0 = clip position, v1..v3 = per-vertex
  // values) into a width x height target of `targets` RGBA32F attachments
  // and a depth buffer, and reads back every pixel of every target.
  bool Draw(const d3d9sm3::Translated& vs, const d3d9sm3::Translated& ps, const Uniforms& u,
            const std::vector<std::array<Vec4, 3>>& attributes, int width, int height,
            int targets, std::vector<std::vector<Vec4>>& pixels, std::string& error,
            float* depthOut = nullptr, bool backFace = false);

  // A 2x2 RGBA32F texture for 2D samplers (unit 0), one texel per cube
  // face (+x, -x, +y, -y, +z, -z; unit 1) and a 1x1x2 volume (unit 2),
  // all sampled nearest.
  void SetTexture2D(const std::array<Vec4, 4>& texels) { texels_ = texels; }
  void SetCube(const std::array<Vec4, 6>& faces) { faces_ = faces; }
  void SetVolume(const std::array<Vec4, 2>& slices) { slices_ = slices; }

  // Compiles and links a translated shader with the smallest shader of the
  // other stage, as the device links a pair; false with the driver's log.
  bool Links(const d3d9sm3::Translated& shader, std::string& error);

 private:
  GlHarness();
  // The program of the pair; 0 with the driver's log and both sources.
  GLuint LinkPair(const d3d9sm3::Translated& vs, const d3d9sm3::Translated& ps, std::string& error);

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  std::string failure_;
  // Zeroed here, so a shader sampling a texture that no test has set reads 0 in all four channels.
  std::array<Vec4, 4> texels_{};
  std::array<Vec4, 6> faces_{};
  std::array<Vec4, 2> slices_{};
};

inline GlHarness::GlHarness() {
  // The test environment picks the dummy driver for programs without a
  // display; this one needs a GL context without a window system.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // SDL reads the driver variable during this call, so it has to be in the environment by now.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    failure_ = SDL_GetError();
    return;
  }
  // These attributes take effect only for windows and contexts created afterwards, so they come
  // before SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  // The window only carries the context; its 4x4 size does not limit Draw, which renders into its
  // own framebuffer object.
  window_ = SDL_CreateWindow("sm3", 0, 0, 4, 4, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window_) {
    failure_ = SDL_GetError();
    return;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) failure_ = SDL_GetError();
}

inline bool GlHarness::Links(const d3d9sm3::Translated& shader, std::string& error) {
  // vs_3_0: dcl_position o0, mov o0, c0. ps_3_0: mov oC0, c0.
  static const uint32_t kVertex[] = {0xFFFE0300u, 0x0200001Fu, 0x80000000u, 0xE00F0000u,
                                     0x02000001u, 0xE00F0000u, 0xA0E40000u, 0x0000FFFFu};
  static const uint32_t kPixel[] = {0xFFFF0300u, 0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu};
  const bool vertex = shader.stage == d3d9sm3::Stage::Vertex;
  d3d9sm3::Translated partner;
  // A vertex shader is paired with kPixel and a pixel shader with kVertex. The prefix added below
  // keeps a refused partner from looking like a fault of the shader under test.
  if (!(vertex ? d3d9sm3::Translate(kPixel, std::size(kPixel), partner, error)
               : d3d9sm3::Translate(kVertex, std::size(kVertex), partner, error))) {
    error = "the partner shader is refused: " + error;
    return false;
  }
  GLuint prog = vertex ? LinkPair(shader, partner, error) : LinkPair(partner, shader, error);
  if (!prog) return false;
  glDeleteProgram(prog);
  return true;
}

inline GLuint GlHarness::LinkPair(const d3d9sm3::Translated& vs, const d3d9sm3::Translated& ps,
                                  std::string& error) {
  // kVertex writes only the position, so a pixel shader reading v_TEXCOORD0 could not link with it
  // unless that varying was declared here.
  const std::string vertex = d3d9sm3::LinkVertexSource(vs, ps);
  GLuint prog = d3d9gl::LinkProgram(vertex, ps.glsl, error);
  // Both sources follow the log, vertex first, so that the line numbers in the driver's messages
  // can be looked up.
  if (!prog) error += "\n" + vertex + "\n" + ps.glsl;
  return prog;
}

inline bool GlHarness::Draw(const d3d9sm3::Translated& vs, const d3d9sm3::Translated& ps,
                            const Uniforms& u, const std::vector<std::array<Vec4, 3>>& attributes,
                            int width, int height, int targets,
                            std::vector<std::vector<Vec4>>& pixels, std::string& error,
                            float* depthOut, bool backFace) {
  GLuint prog = LinkPair(vs, ps, error);
  if (!prog) return false;
  glUseProgram(prog);
  // Sets one array element by name, such as "vs_c[7]". For a name the program does not use, the
  // location is -1 and GL ignores the call, so tests may list registers the shader never reads.
  auto setF = [&](const char* base, const std::vector<std::pair<uint32_t, Vec4>>& list) {
    for (const auto& [reg, val] : list)
      glUniform4fv(glGetUniformLocation(prog, (std::string(base) + "[" + std::to_string(reg) + "]").c_str()), 1, val.data());
  };
  auto setI = [&](const char* base, const std::vector<std::pair<uint32_t, std::array<int, 4>>>& list) {
    for (const auto& [reg, val] : list)
      glUniform4iv(glGetUniformLocation(prog, (std::string(base) + "[" + std::to_string(reg) + "]").c_str()), 1, val.data());
  };
  auto setB = [&](const char* base, const std::vector<std::pair<uint32_t, bool>>& list) {
    for (const auto& [reg, val] : list)
      glUniform1i(glGetUniformLocation(prog, (std::string(base) + "[" + std::to_string(reg) + "]").c_str()), val);
  };
  setF("vs_c", u.vsFloat);
  setF("ps_c", u.psFloat);
  setI("vs_i", u.vsInt);
  setI("ps_i", u.psInt);
  setB("vs_b", u.vsBool);
  setB("ps_b", u.psBool);
  glUniform1i(glGetUniformLocation(prog, "qel_flip_y"), u.flipY);
  glUniform1f(glGetUniformLocation(prog, "qel_rt_height"), u.targetHeight);

  GLuint tex = 0;
  glGenTextures(1, &tex);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  // The first two texels form the row at t = 0. Coordinate (0.75, 0.25) scales to (1.5, 0.5),
  // which is column 1 of row 0, so texels_[1].
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 2, 2, 0, GL_RGBA, GL_FLOAT, texels_.data());
  // GL's default minification filter expects mipmaps; with level 0 alone the texture would be
  // incomplete and the texels would not be read.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GLuint cube = 0, volume = 0;
  glActiveTexture(GL_TEXTURE1);
  glGenTextures(1, &cube);
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  for (int face = 0; face < 6; ++face)
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, faces_[face].data());
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glActiveTexture(GL_TEXTURE2);
  glGenTextures(1, &volume);
  glBindTexture(GL_TEXTURE_3D, volume);
  // The third coordinate picks the slice: 0.25 reads slices_[0] and 0.75 reads slices_[1].
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA32F, 1, 1, 2, 0, GL_RGBA, GL_FLOAT, slices_.data());
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glActiveTexture(GL_TEXTURE0);
  // Samplers of different types may not share a texture unit in one draw, so each type has its
  // own. Two samplers of the same type see the same texture.
  auto unit = [](d3d9sm3::SamplerType t) {
    return t == d3d9sm3::SamplerType::Tex2D ? 0 : t == d3d9sm3::SamplerType::Cube ? 1 : 2;
  };
  for (const d3d9sm3::Sampler& s : ps.samplers) glUniform1i(glGetUniformLocation(prog, s.name.c_str()), unit(s.type));
  for (const d3d9sm3::Sampler& s : vs.samplers) glUniform1i(glGetUniformLocation(prog, s.name.c_str()), unit(s.type));

  GLuint fbo = 0, depth = 0;
  std::vector<GLuint> colour(targets);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenTextures(targets, colour.data());
  std::vector<GLenum> buffers;
  for (int k = 0; k < targets; ++k) {
    glBindTexture(GL_TEXTURE_2D, colour[k]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + k, GL_TEXTURE_2D, colour[k], 0);
    buffers.push_back(GL_COLOR_ATTACHMENT0 + k);
  }
  // The loop above bound each colour target to unit 0 in place of this texture. Binding it again
  // lets 2D samplers read the texels and not a target being drawn to.
  glBindTexture(GL_TEXTURE_2D, tex);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  // By default only attachment 0 receives output; this list sends the output at location k to
  // target k.
  glDrawBuffers(targets, buffers.data());
  glViewport(0, 0, width, height);
  // The float targets store -7 unclamped, so a pixel that was discarded or not covered can be told
  // from one the shader wrote.
  glClearColor(-7, -7, -7, -7);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // GL writes depth only while the depth test is enabled; GL_ALWAYS then lets every fragment pass.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);

  // v0: a triangle covering the target, wound as asked.
  std::array<Vec4, 3> pos = {Vec4{-1, -1, 0.5f, 1}, Vec4{3, -1, 0.5f, 1}, Vec4{-1, 3, 0.5f, 1}};
  // The order above is counter-clockwise, GL's default front face, and swapping two corners
  // reverses it. Only positions move: attribute values stay with their vertex index, so the corner
  // (3, -1) then gets the values of vertex 2.
  if (backFace) std::swap(pos[1], pos[2]);
  std::vector<std::array<Vec4, 3>> all{pos};
  all.insert(all.end(), attributes.begin(), attributes.end());
  // Interleaved by vertex, four floats per attribute. With two extra attributes the stride is 48
  // bytes, and vertex 1 finds its attribute 2 at 48 + 32 = 80.
  std::vector<float> data;
  for (int vert = 0; vert < 3; ++vert)
    for (const auto& a : all) data.insert(data.end(), a[vert].begin(), a[vert].end());
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * 4), data.data(), GL_STATIC_DRAW);
  GLsizei stride = static_cast<GLsizei>(all.size() * 16);
  // Location k is input register v<k>, so a shader drawn here takes its position from v0 and the
  // caller's attributes from v1 on.
  for (size_t k = 0; k < all.size(); ++k) {
    glEnableVertexAttribArray(static_cast<GLuint>(k));
    glVertexAttribPointer(static_cast<GLuint>(k), 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(k * 16));
  }
  glDrawArrays(GL_TRIANGLES, 0, 3);

  // Rows are stored bottom first, as glReadPixels returns them: pixel (x, y) is at y * width + x,
  // with y = 0 the lowest row.
  pixels.assign(targets, std::vector<Vec4>(static_cast<size_t>(width * height)));
  for (int k = 0; k < targets; ++k) {
    glReadBuffer(GL_COLOR_ATTACHMENT0 + k);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels[k].data());
  }
  // Reads the bottom-left pixel only. A position passed through unchanged gives 0.5: z' = 2 * 0.5
  // - 1 = 0, which the depth range maps to 0.5.
  if (depthOut) glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depthOut);
  // Queried after the readback, so errors from the uniforms, the draw and the reads count. The
  // result is tested after the deletions, so a failing draw frees its objects too.
  GLenum err = glGetError();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteRenderbuffers(1, &depth);
  glDeleteTextures(targets, colour.data());
  glDeleteTextures(1, &tex);
  glDeleteTextures(1, &cube);
  glDeleteTextures(1, &volume);
  glDeleteFramebuffers(1, &fbo);
  // The program is still current, so GL marks it for deletion and frees it once another program
  // takes its place.
  glDeleteProgram(prog);
  if (err != GL_NO_ERROR) {
    error = "GL error " + std::to_string(err);
    return false;
  }
  return true;
}

}  // namespace sm3test
