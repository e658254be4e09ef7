// Shader byte code comes from data files: the translator must refuse or
// translate any token stream without reading past it, and what it accepts
// must carry a GLSL body and consistent binding information, and must
// compile and link: a shader refused only by the GL compiler, when the
// device first draws with it, is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "d3d9/shader/Translator.h"
#include "d3d9/shader/tests/GlHarness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!sm3test::GlHarness::Get().ok()) {
    std::fprintf(stderr, "no GL 3.3 context to compile with: %s\n", sm3test::GlHarness::Get().failure().c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t count = size / 4;
  std::unique_ptr<uint32_t[]> tokens(new uint32_t[count ? count : 1]);
  if (count) std::memcpy(tokens.get(), data, count * 4);
  d3d9sm3::Translated out;
  std::string error;
  const bool ok = d3d9sm3::Translate(tokens.get(), count, out, error);
  if (ok == !error.empty()) std::abort();
  if (!ok) return 0;
  if (out.glsl.compare(0, 17, "#version 330 core") != 0) std::abort();
  if (out.floatConstCount > 256 || (out.colorOutputs & 0xF0)) std::abort();
  for (const d3d9sm3::Sampler& s : out.samplers)
    if (s.reg >= 16) std::abort();
  (void)d3d9sm3::LinkVertexSource(out, out);
  if (!sm3test::GlHarness::Get().Links(out, error)) {
    std::fprintf(stderr, "accepted but not compiled:\n%s\n", error.c_str());
    std::abort();
  }
  return 0;
}
