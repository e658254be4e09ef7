// Per-draw cost of the Direct3D 9 device against raw GL doing the same work
// in the same context: one small triangle a draw, 256 draws and a glFinish a
// batch, with nothing, one vertex shader constant or the depth write switch
// changed between draws (a render state that llvmpipe takes without
// building new shader or setup code, so that the device's own cost shows;
// most others cost it tens of microseconds a change). The raw side links the very GLSL the device made
// for the same shaders and draws the same three vertices.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "GlCallCounter.h"
#include "d3d9.h"
#include "d3d9/src/GlProgram.h"
#include "testing/D3d9TestKit.h"
#include "testing/Sm3Assembler.h"

namespace {

constexpr int kDrawsPerBatch = 256;

const char kPs[] =
    "ps_3_0\n"
    "dcl_texcoord0 v0\n"
    "mov oC0, v0\n";

// A triangle of a few pixels near the top-left corner.
const float kTriangle[3][4] = {{-1.0f, 1.0f, 0.5f, 1.0f}, {-0.9f, 1.0f, 0.5f, 1.0f}, {-1.0f, 0.9f, 0.5f, 1.0f}};

struct Scene {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  // The raw side: its own program from the device's sources, buffer and
  // vertex array.
  GLuint program = 0, buffer = 0, vao = 0;
  GLint colourLocation = -1;
  bool ok = false;

  Scene() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return;
    D3DPRESENT_PARAMETERS p = testing_d3d9::WindowedParams(64, 64);
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) != D3D_OK)
      return;
    std::vector<uint32_t> vsCode = testing_sm3::Assemble(testing_d3d9::kConstantVs), psCode = testing_sm3::Assemble(kPs);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    if (device->CreateVertexShader(vsCode.data(), &vs) != D3D_OK ||
        device->CreatePixelShader(psCode.data(), &ps) != D3D_OK ||
        device->CreateVertexDeclaration(elements, &decl) != D3D_OK ||
        device->CreateVertexBuffer(sizeof(kTriangle), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr) != D3D_OK)
      return;
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, kTriangle, sizeof(kTriangle));
    vb->Unlock();
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetVertexDeclaration(decl);
    device->SetStreamSource(0, vb, 0, sizeof(kTriangle[0]));
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const float zero[4] = {0, 0, 0, 0}, colour[4] = {0, 1, 0, 1};
    device->SetVertexShaderConstantF(0, zero, 1);
    device->SetVertexShaderConstantF(1, colour, 1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1) != D3D_OK) return;
    glFinish();
    ok = LinkRaw();
  }

  // The device's program is current after its draw: its shaders' sources
  // make the raw side's program.
  bool LinkRaw() {
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    GLuint shaders[2] = {};
    GLsizei count = 0;
    glGetAttachedShaders(static_cast<GLuint>(current), 2, &count, shaders);
    if (count != 2) return false;
    std::string vertex, pixel;
    for (GLuint s : shaders) {
      GLint type = 0, length = 0;
      glGetShaderiv(s, GL_SHADER_TYPE, &type);
      glGetShaderiv(s, GL_SHADER_SOURCE_LENGTH, &length);
      std::string source(static_cast<size_t>(length), '\0');
      glGetShaderSource(s, length, nullptr, source.data());
      source.resize(source.find('\0') == std::string::npos ? source.size() : source.find('\0'));
      (type == GL_VERTEX_SHADER ? vertex : pixel) = source;
    }
    std::string log;
    program = d3d9gl::LinkProgram(vertex, pixel, log);
    if (!program) {
      std::fprintf(stderr, "%s\n", log.c_str());
      return false;
    }
    // The uniforms the device gives this pair, as it gives them.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "qel_flip_y"), 1);
    glUniform1i(glGetUniformLocation(program, "qel_alpha_func"), 8);
    glUniform4f(glGetUniformLocation(program, "vs_c[0]"), 0, 0, 0, 0);
    colourLocation = glGetUniformLocation(program, "vs_c[1]");
    glUniform4f(colourLocation, 0, 1, 0, 1);
    glUseProgram(static_cast<GLuint>(current));
    GLint deviceVao = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &deviceVao);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &buffer);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kTriangle), kTriangle, GL_STATIC_DRAW);
    // The translated input sits at its register's location: v0.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(kTriangle[0]), nullptr);
    glBindVertexArray(static_cast<GLuint>(deviceVao));
    return true;
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

enum class Change { None, Constant, RenderState };

const float kColours[2][4] = {{0, 1, 0, 1}, {1, 0, 1, 1}};

void DeviceBatch(IDirect3DDevice9* d, Change change) {
  for (int i = 0; i < kDrawsPerBatch; ++i) {
    if (change == Change::Constant) d->SetVertexShaderConstantF(1, kColours[i & 1], 1);
    if (change == Change::RenderState) d->SetRenderState(D3DRS_ZWRITEENABLE, i & 1);
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
  }
  glFinish();
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

// The same draws in GL alone; the device's program and vertex array are
// given back afterwards so that its own view of the context stays true.
void RawBatch(const Scene& s, Change change) {
  GLint deviceProgram = 0, deviceVao = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &deviceProgram);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &deviceVao);
  glUseProgram(s.program);
  glBindVertexArray(s.vao);
  for (int i = 0; i < kDrawsPerBatch; ++i) {
    if (change == Change::Constant) glUniform4fv(s.colourLocation, 1, kColours[i & 1]);
    if (change == Change::RenderState) glDepthMask((i & 1) ? GL_TRUE : GL_FALSE);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  glFinish();
  glDepthMask(GL_TRUE);
  glUseProgram(static_cast<GLuint>(deviceProgram));
  glBindVertexArray(static_cast<GLuint>(deviceVao));
}

// CLOCK_THREAD_CPUTIME_ID: the calling thread's CPU time; llvmpipe's vertex
// work runs on it, its rasteriser thread's waits do not count.
double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void DeviceDraws(benchmark::State& state, Change change) {
  Scene& s = TheScene();
  if (!s.ok) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) DeviceBatch(s.device, change);
  state.SetItemsProcessed(state.iterations() * kDrawsPerBatch);
}

void RawDraws(benchmark::State& state, Change change) {
  Scene& s = TheScene();
  if (!s.ok) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) RawBatch(s, change);
  state.SetItemsProcessed(state.iterations() * kDrawsPerBatch);
}

// Both sides alternately, batch by batch, so that whatever else the machine
// does falls on both alike: "ratio" is the device's CPU time over raw GL's.
void AlternatedDraws(benchmark::State& state, Change change) {
  Scene& s = TheScene();
  if (!s.ok) {
    state.SkipWithError("no device");
    return;
  }
  double device = 0, raw = 0, deviceWall = 0, rawWall = 0;
  bool deviceFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      double at = Seconds(CLOCK_THREAD_CPUTIME_ID), wallAt = Seconds(CLOCK_MONOTONIC);
      bool isDevice = (side == 0) == deviceFirst;
      if (isDevice) DeviceBatch(s.device, change);
      else RawBatch(s, change);
      (isDevice ? device : raw) += Seconds(CLOCK_THREAD_CPUTIME_ID) - at;
      (isDevice ? deviceWall : rawWall) += Seconds(CLOCK_MONOTONIC) - wallAt;
    }
    deviceFirst = !deviceFirst;
  }
  double batches = static_cast<double>(state.iterations());
  state.counters["device_us"] = device / batches * 1e6;
  state.counters["raw_us"] = raw / batches * 1e6;
  state.counters["ratio"] = raw > 0 ? device / raw : 0;
  // With the wait for the rasteriser thread, which the machine's load moves.
  state.counters["wall_ratio"] = rawWall > 0 ? deviceWall / rawWall : 0;
}

void BM_D3d9Draw_NoChange(benchmark::State& state) { DeviceDraws(state, Change::None); }
void BM_RawGlDraw_NoChange(benchmark::State& state) { RawDraws(state, Change::None); }
void BM_D3d9Draw_ConstantChange(benchmark::State& state) { DeviceDraws(state, Change::Constant); }
void BM_RawGlDraw_ConstantChange(benchmark::State& state) { RawDraws(state, Change::Constant); }
void BM_D3d9Draw_RenderStateChange(benchmark::State& state) { DeviceDraws(state, Change::RenderState); }
void BM_RawGlDraw_RenderStateChange(benchmark::State& state) { RawDraws(state, Change::RenderState); }
void BM_D3d9OverRawGl_NoChange(benchmark::State& state) { AlternatedDraws(state, Change::None); }
void BM_D3d9OverRawGl_ConstantChange(benchmark::State& state) { AlternatedDraws(state, Change::Constant); }
void BM_D3d9OverRawGl_RenderStateChange(benchmark::State& state) { AlternatedDraws(state, Change::RenderState); }

BENCHMARK(BM_D3d9Draw_NoChange);
BENCHMARK(BM_RawGlDraw_NoChange);
BENCHMARK(BM_D3d9Draw_ConstantChange);
BENCHMARK(BM_RawGlDraw_ConstantChange);
BENCHMARK(BM_D3d9Draw_RenderStateChange);
BENCHMARK(BM_RawGlDraw_RenderStateChange);
BENCHMARK(BM_D3d9OverRawGl_NoChange);
BENCHMARK(BM_D3d9OverRawGl_ConstantChange);
BENCHMARK(BM_D3d9OverRawGl_RenderStateChange);

// --count_gl: the GL calls a draw of each side makes, by name, instead of
// timing; the two columns should match where the device can match raw GL.
int CountCalls() {
  Scene& s = TheScene();
  if (!s.ok) {
    std::fprintf(stderr, "no device\n");
    return 1;
  }
  qel_bench::GlCallCounter::Install();
  const struct {
    const char* name;
    Change change;
  } cases[] = {{"NoChange", Change::None}, {"ConstantChange", Change::Constant}, {"RenderStateChange", Change::RenderState}};
  for (const auto& c : cases) {
    // One batch each first: what only the first draw after a switch sends
    // is not per-draw work.
    DeviceBatch(s.device, c.change);
    RawBatch(s, c.change);
    qel_bench::GlCallCounter::Reset();
    DeviceBatch(s.device, c.change);
    std::map<std::string, long> device = qel_bench::GlCallCounter::Counts();
    qel_bench::GlCallCounter::Reset();
    RawBatch(s, c.change);
    std::printf("%s: GL calls a batch of %d draws (device / raw)\n", c.name, kDrawsPerBatch);
    for (const auto& [name, count] : qel_bench::GlCallCounter::Counts())
      if (count || device[name]) std::printf("  %-34s %6ld %6ld\n", name.c_str(), device[name], count);
  }
  return 0;
}

}  // namespace

// llvmpipe rasterises on as many threads as the machine has cores, so both
// sides' figures followed whatever else the machine ran: one thread unless
// the caller chose. On a shared machine the BM_D3d9OverRawGl_ ratios are the
// steady figures (both sides in turn within each repetition):
//   compat_d3d9_draw_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
int main(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "1", 0);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--count_gl") == 0) return CountCalls();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
