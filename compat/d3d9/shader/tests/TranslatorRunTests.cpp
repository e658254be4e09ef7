// Assembled shaders run through the translator and a real GL 3.3 context;
// each target pixel is compared with the value worked out by hand.

#include <gtest/gtest.h>

#include <cmath>

#include "GlHarness.h"
#include "testing/DemoShaderData.h"
#include "testing/Sm3Assembler.h"

namespace {

using sm3test::GlHarness;
using sm3test::Uniforms;
using sm3test::Vec4;

// Passes position and two texture coordinates straight through.
const char* const kPassVs = R"(vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_texcoord1 v2
dcl_position o0
dcl_texcoord0 o1
dcl_texcoord1 o2
mov o0, v0
mov o1, v1
mov o2, v2
)";

// Shows o1 of the vertex shader as the colour.
const char* const kShowPs = R"(ps_3_0
dcl_texcoord0 v0
mov oC0, v0
)";

// One row of a table-driven draw. Each texture coordinate is given once and used for all three
// vertices, so interpolation leaves it constant and the single pixel of a 1x1 target has one exact
// answer to compare with expect.
struct RunCase {
  const char* name;
  const char* vs;  // nullptr: kPassVs
  const char* ps;  // nullptr: kShowPs
  Vec4 t0, t1;     // per-vertex texcoord0 / texcoord1
  Uniforms uniforms;
  Vec4 expect;
};

// Assembles and translates in one step. The check is a non-fatal EXPECT, since ASSERT cannot be
// used in a function that returns a value; on failure the caller goes on with whatever Translate
// left in t, and the message carries both the error and the whole shader text.
d3d9sm3::Translated MustTranslate(const char* text) {
  std::vector<uint32_t> code = testing_sm3::Assemble(text);
  d3d9sm3::Translated t;
  std::string error;
  EXPECT_TRUE(d3d9sm3::Translate(code.data(), code.size(), t, error)) << error << "\n" << text;
  return t;
}

// The tolerance is relative above 1 and absolute below it: a wanted 2000 allows 0.2, a wanted 0
// allows 0.0001. A NaN compares false, which Run relies on to make a failed draw fail its colour
// checks.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(b)); }

// Turns a pair of shader texts into pixels for the tests below. Textures are not passed to Run: a
// test sets them on the shared harness before it draws.
class TranslatorRun : public ::testing::Test {
 protected:
  // A machine without a suitable context skips the tests instead of failing them; a skip raised in
  // SetUp also keeps the test body from running.
  void SetUp() override {
    if (!GlHarness::Get().ok()) GTEST_SKIP() << "no GL 3.3 context: " << GlHarness::Get().failure();
  }
  // Draws into a width x height target; returns target 0's pixels (GL row order).
  std::vector<std::vector<Vec4>> Run(const char* vsText, const char* psText, const Uniforms& u,
                                     Vec4 t0, Vec4 t1, int width = 1, int height = 1,
                                     int targets = 1, float* depth = nullptr, bool back = false) {
    // A null text picks the pass-through shader, so a case spells out only the stage it is about.
    d3d9sm3::Translated vs = MustTranslate(vsText ? vsText : kPassVs);
    d3d9sm3::Translated ps = MustTranslate(psText ? psText : kShowPs);
    std::vector<std::vector<Vec4>> pixels;
    std::string error;
    // All three vertices get the same t0 and t1, so the value each pixel receives does not depend
    // on where it lies in the triangle.
    bool ok = GlHarness::Get().Draw(vs, ps, u, {{t0, t0, t0}, {t1, t1, t1}}, width, height,
                                    targets, pixels, error, depth, back);
    EXPECT_TRUE(ok) << error;
    // The EXPECT above does not stop the test, and callers index pixels straight away. Filling
    // every target with NaN keeps those indexes in range and makes each following comparison fail,
    // as Near is false for NaN.
    if (!ok) pixels.assign(targets, std::vector<Vec4>(width * height, Vec4{NAN, NAN, NAN, NAN}));
    return pixels;
  }
};

// A macro, so that a failure is reported at the caller's line and what can be a chain of streamed
// parts. Each argument is evaluated several times: a Run call passed as got draws again for each
// component. A Vec4 literal must be wrapped in parentheses, because braces do not keep its commas
// from splitting the macro's arguments.
#define EXPECT_VEC4(got, want, what)                                                        \
  EXPECT_TRUE(Near(got[0], want[0]) && Near(got[1], want[1]) && Near(got[2], want[2]) &&   \
              Near(got[3], want[3]))                                                        \
      << what << ": got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] \
      << ") want (" << want[0] << ", " << want[1] << ", " << want[2] << ", " << want[3] << ")"

// Uniforms holding pixel shader float constants as pairs of register number and value; integer,
// boolean and vertex constants must be added by the caller.
Uniforms PsC(std::vector<std::pair<uint32_t, Vec4>> c) {
  Uniforms u;
  u.psFloat = std::move(c);
  return u;
}
// The same for the vertex shader's float registers, which are a separate set: c0 here and c0 in
// PsC are different constants.
Uniforms VsC(std::vector<std::pair<uint32_t, Vec4>> c) {
  Uniforms u;
  u.vsFloat = std::move(c);
  return u;
}

// Each row draws one pixel and compares it with arithmetic done by hand. For "mad" the x component
// is 1 * 0.5 + 1 = 1.5 and z is 3 * -1 + 1 = -2. For "lrp" w is 0.25 * 4 + 0.75 * 8 = 7. For "nrm"
// the xyz length of (3, 0, 4) is 5, which also divides w: 10 / 5 = 2.
TEST_F(TranslatorRun, ArithmeticModifiersAndFlowControlGiveTheHandComputedColour) {
  // Stands in for a coordinate whose value the row's shader does not depend on, or that has to be
  // zero.
  const Vec4 kZero{0, 0, 0, 0};
  // The loop rows follow aL by hand. Count 2, start 1, step 2 visits aL = 1 and 3, so c1 + c3 =
  // (1, 1, 0, 0). In the nested row the inner loop adds c5 three times per outer pass, six in all,
  // and the add after it sees the outer aL again, 0 then 1, so c0 + c1 contributes the 1 in y. Had
  // the inner aL leaked out, that y would be 0.
  const RunCase cases[] = {
      {"mad", nullptr, "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nmad oC0, v0, c0, v1\n",
       {1, 2, 3, 4}, {1, 1, 1, 1}, PsC({{0, {0.5f, 2, -1, 0}}}), {1.5f, 5, -2, 1}},
      {"sub and mul", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nsub r0, v0, v1\nmul oC0, r0, c1\n",
       {5, 5, 5, 5}, {1, 2, 3, 4}, PsC({{1, {1, 2, 3, 4}}}), {4, 6, 6, 4}},
      {"negated swizzle", nullptr, "ps_3_0\ndcl_texcoord0 v0\nmov oC0, -v0.wzyx\n",
       {1, 2, 3, 4}, kZero, {}, {-4, -3, -2, -1}},
      {"abs and negated abs", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nadd oC0, v0_abs, -v1_abs\n",
       {-1, 2, -3, 4}, {1, -1, 1, -1}, {}, {0, 1, 2, 3}},
      {"replicate swizzle", nullptr, "ps_3_0\ndcl_texcoord0 v0\nmov oC0, v0.y\n",
       {1, 2, 3, 4}, kZero, {}, {2, 2, 2, 2}},
      {"write mask and saturate", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\nmov r0, c0\nmov_sat r0.yw, v0\nmov oC0, r0\n",
       {2, -3, 0.5f, 7}, kZero, PsC({{0, {9, 9, 9, 9}}}), {9, 0, 9, 1}},
      {"partial precision", nullptr, "ps_3_0\ndcl_texcoord0 v0\nadd_pp oC0, v0, v0\n",
       {1, 2, 3, 4}, kZero, {}, {2, 4, 6, 8}},
      {"rcp rsq exp log", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\nrcp r0.x, v0.x\nrsq r0.y, v0.y\nexp r0.z, v0.z\nlog r0.w, v0.w\n"
       "mov oC0, r0\n",
       {4, -16, 3, 8}, kZero, {}, {0.25f, 0.25f, 8, 3}},
      {"dp3 dp4 dp2add", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\ndp3 r0.x, v0, v1\ndp4 r0.y, v0, v1\n"
       "dp2add r0.z, v0, v1, c0.x\nmov r0.w, c0.y\nmov oC0, r0\n",
       {1, 2, 3, 4}, {5, 6, 7, 8}, PsC({{0, {0.5f, 0, 0, 0}}}), {38, 70, 17.5f, 0}},
      {"min", nullptr, "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nmin oC0, v0, v1\n",
       {1, 5, -2, 0}, {3, 2, -2, 1}, {}, {1, 2, -2, 0}},
      {"max", nullptr, "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nmax oC0, v0, v1\n",
       {1, 5, -2, 0}, {3, 2, -2, 1}, {}, {3, 5, -2, 1}},
      {"slt", nullptr, "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nslt oC0, v0, v1\n",
       {1, 5, -2, 0}, {3, 2, -2, 1}, {}, {1, 0, 0, 1}},
      {"sge", nullptr, "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nsge oC0, v0, v1\n",
       {1, 5, -2, 0}, {3, 2, -2, 1}, {}, {0, 1, 1, 0}},
      {"frc", nullptr, "ps_3_0\ndcl_texcoord0 v0\nfrc oC0, v0\n", {1.25f, -0.25f, 3.5f, 0},
       kZero, {}, {0.25f, 0.75f, 0.5f, 0}},
      {"lrp", nullptr, "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nlrp oC0, c0, v0, v1\n",
       {4, 4, 4, 4}, {0, 0, 0, 8}, PsC({{0, {0, 1, 0.5f, 0.25f}}}), {0, 4, 2, 7}},
      {"cmp", nullptr, "ps_3_0\ndcl_texcoord0 v0\ncmp oC0, v0, c1, c2\n", {0, -1, 2, -0.5f},
       kZero, PsC({{1, {1, 1, 1, 1}}, {2, {2, 2, 2, 2}}}), {1, 2, 1, 2}},
      {"pow of the absolute base", nullptr, "ps_3_0\ndcl_texcoord0 v0\npow oC0, v0.x, v0.y\n",
       {-2, 3, 0, 0}, kZero, {}, {8, 8, 8, 8}},
      {"nrm scales all four by the xyz length", nullptr, "ps_3_0\ndcl_texcoord0 v0\nnrm oC0, v0\n",
       {3, 0, 4, 10}, kZero, {}, {0.6f, 0, 0.8f, 2}},
      {"crs", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nmov r0, c0\ncrs r0.xyz, v0, v1\nmov oC0, r0\n",
       {1, 0, 0, 0}, {0, 1, 0, 0}, PsC({{0, {5, 5, 5, 5}}}), {0, 0, 1, 5}},
      {"sincos writes cos then sin", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\nmov r0, c0\nsincos r0.xy, v0.x\nmov oC0, r0\n",
       {0, 0, 0, 0}, kZero, PsC({{0, {3, 3, 3, 3}}}), {1, 0, 3, 3}},
      {"abs", nullptr, "ps_3_0\ndcl_texcoord0 v0\nabs oC0, v0\n", {-1, 2, -3, 0}, kZero, {},
       {1, 2, 3, 0}},
      {"def overrides the device's constant", nullptr,
       "ps_3_0\ndef c0, 0.5, -1, 2e3, 0\nmov oC0, c0\n", kZero, kZero,
       PsC({{0, {9, 9, 9, 9}}}), {0.5f, -1, 2000, 0}},
      {"loop counts and steps aL", nullptr,
       "ps_3_0\ndefi i0, 3, 0, 1, 0\nmov r0, c0\nloop aL, i0\nadd r0, r0, c1\nendloop\nmov oC0, r0\n",
       kZero, kZero, PsC({{0, {0, 0, 0, 0}}, {1, {1, 2, 3, 4}}}), {3, 6, 9, 12}},
      {"loop reads inputs through aL", nullptr,
       "ps_3_0\ndefi i0, 2, 0, 1, 0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nmov r0, c0\n"
       "loop aL, i0\nadd r0, r0, v[aL]\nendloop\nmov oC0, r0\n",
       {1, 2, 3, 4}, {10, 20, 30, 40}, PsC({{0, {0, 0, 0, 0}}}), {11, 22, 33, 44}},
      {"loop with a start and a step reads constants through aL", nullptr,
       "ps_3_0\ndefi i0, 2, 1, 2, 0\nmov r0, c0\nloop aL, i0\nadd r0, r0, c[aL]\nendloop\nmov oC0, r0\n",
       kZero, kZero,
       PsC({{0, {0, 0, 0, 0}}, {1, {1, 0, 0, 0}}, {2, {100, 0, 0, 0}}, {3, {0, 1, 0, 0}}}),
       {1, 1, 0, 0}},
      {"a defined constant read through aL keeps its value", nullptr,
       "ps_3_0\ndefi i0, 2, 0, 1, 0\ndef c1, 5, 5, 5, 5\nmov r0, c2\nloop aL, i0\nadd r0, r0, c[aL]\n"
       "endloop\nmov oC0, r0\n",
       kZero, kZero, PsC({{0, {1, 1, 1, 1}}, {1, {9, 9, 9, 9}}, {2, {0, 0, 0, 0}}}), {6, 6, 6, 6}},
      {"nested loops restore the outer aL", nullptr,
       "ps_3_0\ndefi i0, 2, 0, 1, 0\ndefi i1, 3, 5, 0, 0\nmov r0, c0\nloop aL, i0\n"
       "loop aL, i1\nadd r0, r0, c[aL]\nendloop\nadd r0, r0, c[aL]\nendloop\nmov oC0, r0\n",
       kZero, kZero,
       PsC({{0, {0, 0, 0, 0}}, {1, {0, 1, 0, 0}}, {5, {1, 0, 0, 0}}}), {6, 1, 0, 0}},
      {"rep takes its count from the device's integer constant", nullptr,
       "ps_3_0\nmov r0, c0\nrep i1\nadd r0, r0, c1\nendrep\nmov oC0, r0\n", kZero, kZero,
       [] {
         // PsC fills float registers only, so the integer constant is added by hand. The shader
         // has no defi for i1, so its four passes can come only from here: 4 * c1.x = 4.
         Uniforms u = PsC({{0, {0, 0, 0, 0}}, {1, {1, 0, 0, 0}}});
         u.psInt = {{1, {4, 0, 0, 0}}};
         return u;
       }(),
       {4, 0, 0, 0}},
      {"rep stops at 255 iterations", nullptr,
       "ps_3_0\ndefi i0, 1000, 0, 0, 0\nmov r0, c0\nrep i0\nadd r0, r0, c1\nendrep\nmov oC0, r0\n",
       kZero, kZero, PsC({{0, {0, 0, 0, 0}}, {1, {1, 0, 0, 0}}}), {255, 0, 0, 0}},
      {"breakc leaves the loop", nullptr,
       "ps_3_0\ndefi i0, 10, 0, 1, 0\nmov r0, c0\nrep i0\nbreak_ge r0.x, c2.x\nadd r0, r0, c1\n"
       "endrep\nmov oC0, r0\n",
       kZero, kZero, PsC({{0, {0, 0, 0, 0}}, {1, {1, 0, 0, 0}}, {2, {4, 0, 0, 0}}}), {4, 0, 0, 0}},
      {"break inside if", nullptr,
       "ps_3_0\ndefi i0, 10, 0, 1, 0\nmov r0, c0\nrep i0\nif_eq r0.x, c2.x\nbreak\nendif\n"
       "add r0, r0, c1\nendrep\nmov oC0, r0\n",
       kZero, kZero, PsC({{0, {0, 0, 0, 0}}, {1, {1, 0, 0, 0}}, {2, {3, 0, 0, 0}}}), {3, 0, 0, 0}},
      {"if on a defined bool takes else", nullptr,
       "ps_3_0\ndefb b3, false\nif b3\nmov oC0, c0\nelse\nmov oC0, c1\nendif\n", kZero, kZero,
       PsC({{0, {1, 1, 1, 1}}, {1, {2, 2, 2, 2}}}), {2, 2, 2, 2}},
      {"if on the device's bool", nullptr,
       "ps_3_0\nif b2\nmov oC0, c0\nelse\nmov oC0, c1\nendif\n", kZero, kZero,
       [] {
         // b2 has no defb in the shader, so the branch depends on this value: true picks c0 and
         // gives 1, false would take the else branch and give 2.
         Uniforms u = PsC({{0, {1, 1, 1, 1}}, {1, {2, 2, 2, 2}}});
         u.psBool = {{2, true}};
         return u;
       }(),
       {1, 1, 1, 1}},
      {"ifc comparisons", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\nmov r0, c0\nif_lt v0.x, v0.y\nmov r0.x, c1.x\nendif\n"
       "if_ne v0.x, v0.x\nmov r0.y, c1.x\nendif\nif_le v0.z, v0.x\nmov r0.z, c1.x\nendif\n"
       "mov oC0, r0\n",
       {1, 2, 1, 0}, kZero, PsC({{0, {0, 0, 0, 0}}, {1, {7, 0, 0, 0}}}), {7, 0, 7, 0}},
      {"setp and predicated writes per component", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nmov r0, c0\nsetp_gt p0, v0, v1\n"
       "(p0) mov r0, c1\n(!p0.wzyx) add r0, r0, c2\nmov oC0, r0\n",
       {1, 0, 3, 0}, {0, 1, 2, 5}, PsC({{0, {0, 0, 0, 0}}, {1, {1, 1, 1, 1}}, {2, {10, 10, 10, 10}}}),
       // p0 = (t, f, t, f); !p0.wzyx = (t, f, t, f)
       {11, 0, 11, 0}},
      {"if and breakp on the predicate", nullptr,
       "ps_3_0\ndefi i0, 10, 0, 1, 0\ndcl_texcoord0 v0\nmov r0, c0\nsetp_eq p0, v0, c0\n"
       "if !p0.y\nadd r0.y, r0.y, c1.x\nendif\nrep i0\nsetp_ge p0.x, r0.x, c2.x\nbreakp p0.x\n"
       "add r0.x, r0.x, c1.x\nendrep\nmov oC0, r0\n",
       {0, 1, 0, 0}, kZero, PsC({{0, {0, 0, 0, 0}}, {1, {1, 0, 0, 0}}, {2, {5, 0, 0, 0}}}),
       {5, 1, 0, 0}},
      {"call callnz label ret", nullptr,
       "ps_3_0\ndefb b0, true\ndefb b1, false\nmov r0, c0\ncall l1\ncallnz l2, b0\ncallnz l2, b1\n"
       "mov oC0, r0\nret\nlabel l1\nadd r0.x, r0.x, c1.x\ncall l2\nret\nlabel l2\n"
       "add r0.y, r0.y, c1.x\nret\n",
       kZero, kZero, PsC({{0, {0, 0, 0, 0}}, {1, {1, 0, 0, 0}}}), {1, 2, 0, 0}},
      {"callnz on the predicate", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\nmov r0, c0\nsetp_gt p0, v0, c0\ncallnz l0, p0.x\ncallnz l0, !p0.y\n"
       "callnz l0, p0.y\nmov oC0, r0\nret\nlabel l0\nadd r0, r0, c1\nret\n",
       {1, 0, 0, 0}, kZero, PsC({{0, {0, 0, 0, 0}}, {1, {1, 1, 1, 1}}}), {2, 2, 2, 2}},
      // Vertex shaders: the pixel shader shows o1.
      {"m4x4 rows from constants", "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
       "dcl_texcoord0 o1\nmov o0, v0\nm4x4 o1, v1, c4\n",
       nullptr, {1, 2, 3, 4}, kZero,
       VsC({{4, {1, 0, 0, 0}}, {5, {0, 1, 1, 0}}, {6, {1, 1, 1, 1}}, {7, {0, 0, 0, 2}}}),
       {1, 5, 10, 8}},
      {"m4x3 m3x4 m3x3 m3x2", "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
       "dcl_texcoord0 o1\nmov o0, v0\nmov r0, c9\nm4x3 r0.xyz, v1, c4\nm3x2 r1.xy, v1, c5\n"
       "m3x3 r2.xyz, v1, c4\nm3x4 r3, v1, c4\nadd r0.w, r1.y, r2.z\nadd r0.w, r0.w, r3.w\nmov o1, r0\n",
       nullptr, {1, 2, 3, 4}, kZero,
       VsC({{4, {1, 0, 0, 0}}, {5, {0, 1, 1, 0}}, {6, {1, 1, 1, 1}}, {7, {0, 0, 1, 2}}, {9, {0, 0, 0, 0}}}),
       // m4x3: (1, 5, 10); m3x2 row c6: 6; m3x3 row c6: 6; m3x4 row c7 (xyz): 3.
       {1, 5, 10, 15}},
      {"relative constant through a0, rounded to nearest",
       "vs_3_0\ndef c9, 0, 0, 0, 0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
       "dcl_texcoord0 o1\nmov o0, v0\nmova a0.xy, v1\nmov r0, c9\nadd r0.x, r0.x, c[a0.x + 2].x\n"
       "add r0.y, r0.y, c[a0.y].x\nmov o1, r0\n",
       nullptr, {1.4f, 1.6f, 0, 0}, kZero,
       VsC({{1, {10, 0, 0, 0}}, {2, {20, 0, 0, 0}}, {3, {30, 0, 0, 0}}}), {30, 20, 0, 0}},
      {"relative output through aL",
       "vs_3_0\ndefi i0, 2, 1, 1, 0\ndcl_position v0\ndcl_texcoord0 o1\ndcl_texcoord1 o2\n"
       "dcl_position o0\nmov o0, v0\nmov r0, c0\nloop aL, i0\nadd r0, r0, c1\nmov o[aL], r0\n"
       "endloop\n",
       "ps_3_0\ndcl_texcoord0 v0\ndcl_texcoord1 v1\nmad oC0, v1, c0.x, v0\n", kZero, kZero,
       [] {
         // With count 2, start 1 and step 1, aL is 1 and then 2, so o1 receives (1, 2, 3, 4) and
         // o2 the running sum (2, 4, 6, 8). The pixel shader returns o2 * 10 + o1, which is 21 in
         // x; swapped or merged outputs would give another number.
         Uniforms u = VsC({{0, {0, 0, 0, 0}}, {1, {1, 2, 3, 4}}});
         u.psFloat = {{0, {10, 10, 10, 10}}};
         return u;
       }(),
       {21, 42, 63, 84}},
      {"lit", "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1\n"
       "mov o0, v0\nlit o1, v1\n",
       nullptr, {0.5f, 2, 0, 3}, kZero, {}, {1, 0.5f, 8, 1}},
      {"lit of a back-facing light", "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
       "dcl_texcoord0 o1\nmov o0, v0\nlit o1, v1\n",
       nullptr, {-0.5f, 2, 0, 3}, kZero, {}, {1, 0, 0, 1}},
      {"dst", "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\ndcl_position o0\n"
       "dcl_texcoord0 o1\nmov o0, v0\ndst o1, v1, v2\n",
       nullptr, {9, 2, 3, 9}, {9, 5, 9, 7}, {}, {1, 10, 3, 7}},
      {"sgn expp logp", "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\n"
       "dcl_texcoord0 o1\nmov o0, v0\nsgn r0.xy, v1, r1, r2\nexpp r0.z, v1.z\nlogp r0.w, v1.w\nmov o1, r0\n",
       nullptr, {-3, 0, 2, 16}, kZero, {}, {-1, 0, 4, 4}},
      {"packed outputs reach the pixel shader by semantic",
       "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_position o0\ndcl_texcoord0 o1.xy\n"
       "dcl_texcoord1 o1.zw\nmov o0, v0\nmov o1, v1\n",
       "ps_3_0\ndcl_texcoord1 v0.xy\ndcl_texcoord0 v0.zw\nmov oC0, v0\n", {1, 2, 3, 4}, kZero, {},
       {3, 4, 1, 2}},
      {"a pixel input the vertex shader does not write reads 0", nullptr,
       "ps_3_0\ndcl_texcoord0 v0\ndcl_color3 v1\nadd oC0, v0, v1\n", {1, 2, 3, 4}, kZero, {},
       {1, 2, 3, 4}},
      {"centroid pixel input", nullptr, "ps_3_0\ndcl_texcoord0_centroid v0\nmov oC0, v0\n",
       {1, 2, 3, 4}, kZero, {}, {1, 2, 3, 4}},
  };
  // A failing row reports its name and the loop carries on, so one run shows all the broken
  // instructions.
  for (const RunCase& c : cases) {
    auto pixels = Run(c.vs, c.ps, c.uniforms, c.t0, c.t1);
    EXPECT_VEC4(pixels[0][0], c.expect, c.name);
  }
}

// Coordinates sit on texel centres, 0.25 and 0.75 in a 2x2 texture, so the expected colour is one
// whole texel and not a blend. Row 0 holds red and green, row 1 blue and a white with alpha 0, so
// a swapped axis or a flipped row changes the result.
TEST_F(TranslatorRun, TextureInstructionsSampleTheDeclaredSampler) {
  // Texel rows as uploaded: row 0 is the top of a Direct3D texture (v = 0).
  GlHarness::Get().SetTexture2D({Vec4{1, 0, 0, 1}, Vec4{0, 1, 0, 1}, Vec4{0, 0, 1, 1}, Vec4{1, 1, 1, 0}});
  // Worked examples: texldp turns (1.5, 1.5) with w = 2 into (0.75, 0.75), the white texel. The
  // sampler swizzle .wzyx reads green (0, 1, 0, 1) backwards as (1, 0, 1, 0). In the predicated
  // case only x and y are above 0, so z and w keep the zeros put into r0 and the alpha of 1 does
  // not arrive.
  struct Case {
    const char* name;
    const char* ps;
    Vec4 t0;
    Vec4 expect;
  } cases[] = {
      {"texld", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n",
       {0.75f, 0.25f, 0, 0}, {0, 1, 0, 1}},
      {"texld bottom row", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s3\ntexld oC0, v0, s3\n",
       {0.25f, 0.75f, 0, 0}, {0, 0, 1, 1}},
      {"texldp divides by w", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexldp oC0, v0, s0\n",
       {1.5f, 1.5f, 0, 2}, {1, 1, 1, 0}},
      {"texldb", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexldb oC0, v0, s0\n",
       {0.25f, 0.25f, 0, 0}, {1, 0, 0, 1}},
      {"texldl", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexldl oC0, v0, s0\n",
       {0.75f, 0.75f, 0, 0}, {1, 1, 1, 0}},
      {"texldd", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexldd oC0, v0, s0, c0, c0\n",
       {0.75f, 0.25f, 0, 0}, {0, 1, 0, 1}},
      {"sampler swizzle", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld oC0, v0, s0.wzyx\n",
       {0.75f, 0.25f, 0, 0}, {1, 0, 1, 0}},
      {"predicated texld", "ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\nmov r0, c1\nsetp_gt p0, v0, c1\n"
       "(p0) texld r0, v0, s0\nmov oC0, r0\n",
       {0.75f, 0.25f, 0, 0}, {0, 1, 0, 0}},
  };
  // c0 serves as the zero gradients of texldd, c1 as the start value and the comparison operand of
  // the predicated case.
  for (const Case& c : cases) {
    auto pixels = Run(nullptr, c.ps, PsC({{0, {0, 0, 0, 0}}, {1, {0, 0, 0, 0}}}), c.t0, {});
    EXPECT_VEC4(pixels[0][0], c.expect, c.name);
  }
  // Cube faces and volume slices.
  GlHarness::Get().SetCube({Vec4{1, 0, 0, 0}, Vec4{2, 0, 0, 0}, Vec4{3, 0, 0, 0}, Vec4{4, 0, 0, 0},
                            Vec4{5, 0, 0, 0}, Vec4{6, 0, 0, 0}});
  // Two slices one texel wide: a depth coordinate of 0.75 is the centre of the second and reads 8,
  // while the projected case gives 0.5 / 2 = 0.25, the centre of the first, and reads 7.
  GlHarness::Get().SetVolume({Vec4{7, 0, 0, 0}, Vec4{8, 0, 0, 0}});
  // The cube faces hold 1 to 6 in the order +X, -X, +Y, -Y, +Z, -Z, so (0, 0, -2) reads 6 and (0,
  // 3, 0) reads 3. Dividing (0, -4, 0) by w = 2 shortens the vector but keeps its direction, so
  // the projected case still reads the -Y face, 4.
  const Case more[] = {
      {"cube", "ps_3_0\ndcl_texcoord0 v0\ndcl_cube s1\ntexld oC0, v0, s1\n", {0, 0, -2, 0}, {6, 0, 0, 0}},
      {"cube with a level", "ps_3_0\ndcl_texcoord0 v0\ndcl_cube s1\ntexldl oC0, v0, s1\n", {0, 3, 0, 0}, {3, 0, 0, 0}},
      {"projected cube", "ps_3_0\ndcl_texcoord0 v0\ndcl_cube s1\ntexldp oC0, v0, s1\n", {0, -4, 0, 2},
       {4, 0, 0, 0}},
      {"volume", "ps_3_0\ndcl_texcoord0 v0\ndcl_volume s2\ntexld oC0, v0, s2\n", {0.5f, 0.5f, 0.75f, 0}, {8, 0, 0, 0}},
      {"projected volume", "ps_3_0\ndcl_texcoord0 v0\ndcl_volume s2\ntexldp oC0, v0, s2\n", {1, 1, 0.5f, 2},
       {7, 0, 0, 0}},
  };
  // No uniforms are passed: these shaders use no constants.
  for (const Case& c : more) {
    auto pixels = Run(nullptr, c.ps, {}, c.t0, {});
    EXPECT_VEC4(pixels[0][0], c.expect, c.name);
  }
  // A vertex shader fetches with a level.
  auto pixels = Run("vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_2d s1\ndcl_position o0\n"
                    "dcl_texcoord0 o1\nmov o0, v0\ntexldl o1, v1, s1\n",
                    nullptr, {}, {0.25f, 0.75f, 0, 0}, {});
  // The 2D texture set at the start of the test is read here: (0.25, 0.75) is the left texel of
  // row 1, which is blue.
  EXPECT_VEC4(pixels[0][0], (Vec4{0, 0, 1, 1}), "vertex texldl");
}

// A discarded pixel keeps the harness's clear value of -7 in each component, a value none of these
// shaders writes.
TEST_F(TranslatorRun, TexkillDiscardsOnANegativeMaskedComponent) {
  const Vec4 kClear{-7, -7, -7, -7};
  // The limits of the rule: a component of exactly 0 does not discard, and a mask takes the other
  // components out of the test, so r0.xy = (1, 2) survives although z and w are -1. The shader
  // text itself labels a failure.
  struct Case {
    const char* ps;
    Vec4 t0;
    Vec4 expect;
  } cases[] = {
      {"ps_3_0\ndcl_texcoord0 v0\ntexkill v0\nmov oC0, v0\n", {1, 1, -1, 1}, kClear},
      {"ps_3_0\ndcl_texcoord0 v0\ntexkill v0\nmov oC0, v0\n", {1, 1, 0, 1}, {1, 1, 0, 1}},
      {"ps_3_0\ndcl_texcoord0 v0\nmov r0, v0\ntexkill r0.xy\nmov oC0, v0\n", {1, 2, -1, -1}, {1, 2, -1, -1}},
      {"ps_3_0\ndcl_texcoord0 v0\nmov r0, v0\ntexkill r0.xy\nmov oC0, v0\n", {1, -2, 1, 1}, kClear},
  };
  for (const Case& c : cases) {
    auto pixels = Run(nullptr, c.ps, {}, c.t0, {});
    EXPECT_VEC4(pixels[0][0], c.expect, c.ps);
  }
}

// Checks the depth that arrives in the depth buffer, first from the vertex shader's position and
// then from the pixel shader's oDepth.
TEST_F(TranslatorRun, ClipDepthAndOutputDepth) {
  // Direct3D z = 0.25 in [0, w] lands at depth 0.25, not 0.625.
  float depth = -1;
  // The shader replaces z by 0.25. GL maps clip z from [-w, w] to depth [0, 1], so with w = 1 the
  // value has to be remapped to 0.25 * 2 - 1 = -0.5 to come out as 0.25; left alone it would land
  // at (0.25 + 1) / 2 = 0.625.
  Run("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\nmov o0.z, c0.x\n", "ps_3_0\nmov oC0, c0\n",
      [] {
        // Both shaders read a c0, but from separate register sets, so each set gets its own entry.
        Uniforms u = VsC({{0, {0.25f, 0, 0, 0}}});
        u.psFloat = {{0, {1, 1, 1, 1}}};
        return u;
      }(),
      {}, {}, 1, 1, 1, &depth);
  EXPECT_NEAR(depth, 0.25f, 1e-5f);
  // Reset, so that a second draw that reports no depth fails instead of passing on an old value.
  depth = -1;
  // oDepth is already a depth in [0, 1] and must arrive unchanged, without the remapping that clip
  // z needs.
  Run(nullptr, "ps_3_0\ndef c0, 0.75, 0, 0, 0\nmov oC0, c0\nmov oDepth, c0.x\n", {}, {}, {}, 1, 1, 1,
      &depth);
  EXPECT_NEAR(depth, 0.75f, 1e-5f);
}

// Calls the harness directly instead of Run, because it also looks at the translated pixel
// shader's colorOutputs.
TEST_F(TranslatorRun, AllFourColourOutputsReachTheirTargets) {
  d3d9sm3::Translated vs = MustTranslate(kPassVs);
  d3d9sm3::Translated ps = MustTranslate(
      "ps_3_0\ndef c0, 1, 2, 3, 4\nmov oC0, c0\nmov oC1, c0.y\nmov oC2, c0.z\nmov oC3, c0.w\n");
  // One bit per colour output: oC0 to oC3 set bits 0 to 3, which makes 0xF.
  EXPECT_EQ(ps.colorOutputs, 0xF);
  std::vector<std::vector<Vec4>> pixels;
  std::string error;
  // Fatal, because the lines below index four targets that a failed draw may not have filled.
  ASSERT_TRUE(GlHarness::Get().Draw(vs, ps, {}, {{}, {}}, 1, 1, 4, pixels, error)) << error;
  EXPECT_VEC4(pixels[0][0], (Vec4{1, 2, 3, 4}), "oC0");
  EXPECT_VEC4(pixels[1][0], (Vec4{2, 2, 2, 2}), "oC1");
  EXPECT_VEC4(pixels[2][0], (Vec4{3, 3, 3, 3}), "oC2");
  EXPECT_VEC4(pixels[3][0], (Vec4{4, 4, 4, 4}), "oC3");
}

// Each pixel writes its own vPos as its colour, so reading the target back shows which Direct3D
// coordinate every stored pixel saw.
TEST_F(TranslatorRun, VPosIsTopLeftIntegerCoordinatesEitherWayUp) {
  const char* ps = "ps_3_0\ndcl vPos.xy\ndef c0, 0, 0, 0, 0\nmov r0, c0\nmov r0.xy, vPos\nmov oC0, r0\n";
  for (bool flip : {false, true}) {
    Uniforms u;
    u.flipY = flip;
    // Must agree with the height of 2 passed to Run: counting rows from the other end depends on
    // it.
    u.targetHeight = 2;
    auto pixels = Run(nullptr, ps, u, {}, {}, 2, 2);
    // GL row 0 is the window's bottom row, or Direct3D's top row when flipped.
    for (int glRow = 0; glRow < 2; ++glRow)
      for (int x = 0; x < 2; ++x) {
        // For a two-row target, GL row 0 is Direct3D row 1 when not flipped and row 0 when
        // flipped. Pixels are stored row by row, hence the index glRow * 2 + x.
        float d3dRow = flip ? glRow : 1 - glRow;
        EXPECT_VEC4(pixels[0][glRow * 2 + x], (Vec4{float(x), d3dRow, 0, 0}),
                    "vPos flip " << flip << " x " << x << " row " << glRow);
      }
  }
}

// Draws into a target one pixel wide and two high, of which exactly one row gets covered; flipY
// decides which row of the GL storage that is.
TEST_F(TranslatorRun, FlipPutsDirect3DTopRowInRowZero) {
  // The triangle moved up by 1 covers the top half of clip space only.
  const char* vs = "vs_3_0\ndef c0, 0, 1, 0, 0\ndcl_position v0\ndcl_position o0\nadd o0, v0, c0\n";
  const char* ps = "ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n";
  for (bool flip : {false, true}) {
    Uniforms u;
    u.flipY = flip;
    auto pixels = Run(vs, ps, u, {}, {}, 1, 2);
    // The top half of clip space is the upper row, which GL stores as row 1; flipped, it is stored
    // as row 0.
    int written = flip ? 0 : 1;
    EXPECT_EQ(pixels[0][written][0], 1.0f) << "flip " << flip;
    // The row outside the triangle keeps the clear value. Both 1 and -7 are exact as floats, so no
    // tolerance is needed.
    EXPECT_EQ(pixels[0][1 - written][0], -7.0f) << "flip " << flip;
  }
}

// Covers the values that depend on the screen's orientation or the winding: the sign of vFace and
// the directions of dsx and dsy.
TEST_F(TranslatorRun, VFaceAndDerivatives) {
  const char* face = "ps_3_0\ndcl vFace\nmov oC0, vFace\n";
  EXPECT_VEC4(Run(nullptr, face, {}, {}, {})[0][0], (Vec4{1, 1, 1, 1}), "front");
  // The last argument asks for the back face; the ones before it only repeat the defaults to reach
  // it.
  EXPECT_VEC4(Run(nullptr, face, {}, {}, {}, 1, 1, 1, nullptr, true)[0][0], (Vec4{-1, -1, -1, -1}),
              "back");
  // o1 = clip position: one pixel of a 2x2 target spans 1 in clip x and -1
  // in clip y going down the Direct3D screen, whichever way GL stores it.
  const char* vs = "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\nmov o0, v0\nmov o1, v0\n";
  // Clip x runs over 2 units across two pixels, so dsx gives 2 / 2 = 1. The two derivatives are
  // gathered into one colour so that a single pixel shows both.
  const char* ps = "ps_3_0\ndcl_texcoord0 v0\ndef c0, 0, 0, 0, 0\nmov r0, c0\ndsx r1, v0\ndsy r2, v0\n"
                   "mov r0.x, r1.x\nmov r0.y, r2.y\nmov oC0, r0\n";
  for (bool flip : {false, true}) {
    Uniforms u;
    u.flipY = flip;
    auto pixels = Run(vs, ps, u, {}, {}, 2, 2);
    // The same answer is wanted for both orientations: a dsy left in GL's direction would have the
    // wrong sign in one of them.
    EXPECT_VEC4(pixels[0][0], (Vec4{1, -1, 0, 0}), "derivatives flip " << flip);
  }
}

}  // namespace

namespace {

// The demo shader data's shaders translate, link with its vertex shader and
// write what their techniques promise to every target their variant names.
TEST_F(TranslatorRun, DemoShaderDataDrawsWhatItsTechniquesPromise) {
  // All four texels are equal, so the copied colour does not depend on the sampling position or on
  // which row is on top.
  GlHarness::Get().SetTexture2D({Vec4{0.5f, 0.25f, 1, 1}, Vec4{0.5f, 0.25f, 1, 1}, Vec4{0.5f, 0.25f, 1, 1},
                                 Vec4{0.5f, 0.25f, 1, 1}});
  const std::vector<qeltest::DemoShader> shaders = qeltest::DemoShaders();
  // Fatal, because front() is called on the list below.
  ASSERT_FALSE(shaders.empty());
  const Vec4 c[4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  Uniforms u = PsC({{0, c[0]}, {1, c[1]}, {2, c[2]}, {3, c[3]}});
  // The first entry has to be the vertex shader: it is paired with every pixel shader in the list,
  // so the order of DemoShaders matters.
  const d3d9sm3::Translated vs = MustTranslate(shaders.front().assembly.c_str());
  for (const qeltest::DemoShader& s : shaders) {
    // Vertex shaders are translated as well, then skipped, so an error in one still fails the
    // test.
    const d3d9sm3::Translated t = MustTranslate(s.assembly.c_str());
    if (!s.pixel) continue;
    const int targets = s.targets;
    // The low bits, one per target: 4 targets give 16 - 1 = 0xF, 1 target gives 1. A shader that
    // writes fewer or more outputs than its variant declares fails here.
    EXPECT_EQ(t.colorOutputs, (1u << targets) - 1) << s.technique;
    std::vector<std::vector<Vec4>> pixels;
    std::string error;
    ASSERT_TRUE(GlHarness::Get().Draw(vs, t, u, {{Vec4{0.5f, 0.5f, 0, 0}, Vec4{0.5f, 0.5f, 0, 0}, Vec4{0.5f, 0.5f, 0, 0}},
                                       {Vec4{1, 1, 1, 1}, Vec4{1, 1, 1, 1}, Vec4{1, 1, 1, 1}}}, 1, 1, targets,
                                      pixels, error))
        << s.technique << ": " << error;
    for (int k = 0; k < targets; ++k) {
      // Starts as the drawn colour itself, so a technique without an entry below passes the colour
      // check as long as it is not NaN; for it the test covers translation, output mask and
      // linking.
      Vec4 want = pixels[k][0];
      if (s.technique == "tech_DefaultShader") want = {1, 0, 1, 1};
      if (s.technique == "tech_ClearColorBuffer" || s.technique == "tech_FillConst") want = c[0];
      // Each target must get its own constant. c has four entries, so this technique may have at
      // most four targets.
      if (s.technique == "tech_ClearMRTColorBuffer") want = c[k];
      if (s.technique == "tech_Copy") want = {0.5f, 0.25f, 1, 1};
      if (s.technique == "tech_debug_text") want = {0.5f, 0.5f, 0.5f, 0.5f};
      EXPECT_VEC4(pixels[k][0], want, s.technique << " target " << k);
    }
  }
}

}  // namespace
