// Byte code from data files that the translator must refuse, with an error
// naming the fault, and must never read past.

#include <gtest/gtest.h>

#include "GlHarness.h"
#include "d3d9/shader/Translator.h"
#include "testing/Sm3Assembler.h"

namespace {

using sm3test::GlHarness;
using testing_sm3::Assemble;

// Returns true when Translate fails, with its message left in error. The translated result is
// dropped, so tests that need it call Translate directly.
bool Refused(const std::vector<uint32_t>& code, std::string& error) {
  d3d9sm3::Translated out;
  // A copy of exactly the given size, so that AddressSanitizer sees any
  // read past the end.
  std::unique_ptr<uint32_t[]> exact(new uint32_t[code.size()]);
  std::copy(code.begin(), code.end(), exact.get());
  return !d3d9sm3::Translate(exact.get(), code.size(), out, error);
}

// Byte code that must be refused with an error holding `error`.
struct RefuseCase {
  // Shown when a check fails, to tell which table entry it was.
  const char* name;
  std::vector<uint32_t> code;
  // A part of the expected message, not the whole, so that a case pins the reason for the refusal
  // and not its wording.
  const char* error;
};

// Uses EXPECT checks so that one wrong case does not hide those after it. A refusal for another
// reason also fails, because the text must match.
void ExpectRefused(const std::vector<RefuseCase>& cases) {
  for (const RefuseCase& c : cases) {
    std::string error;
    EXPECT_TRUE(Refused(c.code, error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    // rfind with position 0 can match only at the start, which makes this a test that the message
    // begins with "token ".
    EXPECT_EQ(error.rfind("token ", 0), 0u) << c.name << ": the error names the token: " << error;
  }
}

// Assemble supplies the end token, so a body holds instructions only: "mov oC0, c0\n" becomes five
// words.
std::vector<uint32_t> Ps(const std::string& body) { return Assemble("ps_3_0\n" + body); }
// Declares the position output up front, because a vertex shader without one is refused for that
// alone and would hide the fault under test. Bodies therefore do not declare o0 again.
std::vector<uint32_t> Vs(const std::string& body) {
  return Assemble("vs_3_0\ndcl_position o0\n" + body);
}

// Most range cases use the first index past the end of a register file, such as r32 or c224 in a
// pixel shader. For the matrix case, m4x4 reads four rows from c253, so the last would be c256,
// one past c255.
TEST(TranslatorRefuse, AssembledShadersUsingWhatSm3DoesNotAllow) {
  ExpectRefused({
      {"temp index 32", Ps("mov oC0, r32\n"), "out-of-range"},
      {"pixel constant 224", Ps("mov oC0, c224\n"), "out-of-range"},
      {"vertex constant 256", Vs("mov o0, c256\n"), "out-of-range"},
      {"pixel input 10", Ps("mov oC0, v10\n"), "out-of-range"},
      {"vertex output 12", Vs("mov o12, c0\n"), "out-of-range"},
      {"colour output 4", Ps("mov oC4, c0\n"), "out-of-range"},
      {"pixel sampler 16", Ps("dcl_2d s16\n"), "out-of-range"},
      {"vertex sampler 4", Vs("dcl_2d s4\n"), "out-of-range"},
      {"matrix rows past the constants", Vs("m4x4 o0, c0, c253\n"), "matrix rows"},
      {"a0 in a pixel shader", Ps("mov oC0, c[a0.x]\n"), "a0"},
      {"output register in a pixel shader", Ps("mov o0, c0\n"), "pixel shader with"},
      {"colour output in a vertex shader", Vs("mov oC0, c0\n"), "vertex shader with"},
      {"relative temp", Ps("defi i0, 1, 0, 1, 0\nloop aL, i0\nmov oC0, r[aL]\nendloop\n"), "relative"},
      {"relative colour output", Ps("defi i0, 1, 0, 1, 0\nloop aL, i0\nmov oC[aL], c0\nendloop\n"), "relative"},
      {"write to an input", Ps("mov v0, c0\n"), "unwritable"},
      {"write to a constant", Vs("mov c0, c1\n"), "unwritable"},
      {"undeclared sampler", Ps("dcl_texcoord0 v0\ntexld oC0, v0, s1\n"), "not declared"},
      {"sampler declared twice", Ps("dcl_2d s0\ndcl_cube s0\n"), "twice"},
      {"semantic declared twice", Ps("dcl_texcoord0 v0\ndcl_texcoord0 v1\n"), "twice"},
      {"call of an undefined label", Ps("call l3\nret\n"), "undefined label"},
      {"recursion", Ps("call l0\nret\nlabel l0\ncall l1\nret\nlabel l1\ncall l0\nret\n"), "recursive"},
      {"label defined twice", Ps("ret\nlabel l0\nret\nlabel l0\nret\n"), "twice"},
      {"else without if", Ps("else\n"), "else without if"},
      {"endif without if", Ps("endif\n"), "endif without if"},
      {"endloop closes a rep", Ps("defi i0, 1, 0, 1, 0\nrep i0\nendloop\n"), "loop end"},
      {"break outside a loop", Ps("break\n"), "break outside"},
      {"if left open", Ps("defb b0, true\nif b0\n"), "left open"},
      {"if left open before a label", Ps("defb b0, true\nif b0\nlabel l0\nendif\nret\n"), "left open"},
      {"loop on a float constant", Ps("loop aL, c0\nendloop\n"), "loop cannot read c#"},
      {"if on a float", Ps("if c0\nendif\n"), "if cannot read c#"},
      {"texkill in a vertex shader", Vs("texkill r0\n"), "texkill"},
      {"texld without a level in a vertex shader", Vs("dcl_2d s0\ntexld r0, c0, s0\n"), "vertex"},
      {"dsx in a vertex shader", Vs("dsx r0, c0\n"), "dsx"},
      {"vertex shader without a position", Assemble("vs_3_0\ndcl_texcoord0 o1\nmov o1, c0\n"), "POSITION0"},
  });
}

// Each instruction names only the register types Shader Model 3.0 allows it
// in its shader type; what is accepted also compiles and links.
TEST(TranslatorRefuse, RegisterTypesOutsideWhatAnInstructionAllowsAreRefused) {
  // The expected text gives the instruction and the register type, with # for numbered files (c#,
  // oC#) and plain names for p0, a0, aL and oDepth. The operand of texkill sits in the destination
  // slot, which is why an output there is reported as "cannot write".
  ExpectRefused({
      {"mov into p0", Vs("mov p0, c0\n"), "mov cannot write p0"},
      {"mov into a0", Vs("mov a0, c0\n"), "mov cannot write a0"},
      {"add into a0", Vs("add a0.x, c0, c1\n"), "add cannot write a0"},
      {"mova into a temporary", Vs("mova r0, c0\n"), "mova cannot write r#"},
      {"a0 read as a value", Vs("mova a0.x, c0.x\nmov o0, a0\n"), "mov cannot read a0"},
      {"output read back", Vs("dcl_texcoord0 o1\nmov o1, c0\nadd o0, o1, c1\n"), "add cannot read o#"},
      {"setp into a temporary", Ps("setp_gt r0, c0, c1\n"), "setp cannot write r#"},
      {"mov into p0 in a pixel shader", Ps("mov p0, c0\n"), "mov cannot write p0"},
      {"p0 read as a value", Ps("setp_gt p0, c0, c1\nmov oC0, p0\n"), "mov cannot read p0"},
      {"colour output read back", Ps("mov oC0, c0\nmov r0, oC0\n"), "mov cannot read oC#"},
      {"colour output as a source", Ps("mov oC0, c0\nadd oC1, oC0, c1\n"), "add cannot read oC#"},
      {"depth output read back", Ps("mov oDepth, c0.x\nmov oC0, oDepth\n"), "mov cannot read oDepth"},
      {"texkill of an output", Ps("texkill oC0\n"), "texkill cannot write oC#"},
      {"texld from a constant", Ps("dcl_2d s0\ntexld r0, c0, c1\n"), "texld cannot read c#"},
      {"sampler read as a value", Ps("dcl_2d s0\nmov oC0, s0\n"), "mov cannot read s#"},
      {"integer constant read as a value", Ps("defi i0, 1, 0, 1, 0\nmov oC0, i0\n"), "mov cannot read i#"},
      {"boolean constant read as a value", Ps("defb b0, true\nadd oC0, b0, c0\n"), "add cannot read b#"},
      {"aL read as a value", Ps("defi i0, 1, 0, 1, 0\nloop aL, i0\nmov oC0, aL\nendloop\n"), "mov cannot read aL"},
      {"call of a temporary", Ps("call r0\n"), "call cannot read r#"},
      {"callnz on a float", Ps("callnz l0, c0\nret\nlabel l0\nret\n"), "callnz cannot read c#"},
      {"breakp on a float", Ps("defi i0, 1, 0, 1, 0\nrep i0\nbreakp c0.x\nendrep\n"), "breakp cannot read c#"},
      {"cnd in a pixel shader", Ps("cnd oC0, c0, c1, c2\n"), "cnd is not a Shader Model 3.0 instruction"},
      {"cnd in a vertex shader", Vs("cnd o0, c0, c1, c2\n"), "cnd is not a Shader Model 3.0 instruction"},
      {"mova in a pixel shader", Ps("mova r0, c0\n"), "mova is not an instruction of a pixel shader"},
      {"texldd in a vertex shader", Vs("dcl_2d s0\ntexldd r0, c0, s0, c1, c2\n"), "texldd is not an instruction of a vertex shader"},
  });

  // The same instructions on the registers they may name.
  const std::vector<uint32_t> accepted[] = {
      Vs("mova a0.x, c0.x\nmov o0, c[a0.x + 1]\n"),
      Vs("dcl_position v0\ndcl_texcoord0 o1\nmov r0, v0\nadd o1, r0, c1\nmov o0, r0\n"),
      Vs("dcl_2d s0\ndcl_texcoord0 o1\ntexldl r0, c0, s0\nmov o1, r0\nmov o0, c1\n"),
      Vs("setp_gt p0, c0, c1\n(p0.x) mov o0, c0\nif p0.y\nmov o0, c1\nendif\n"),
      Ps("mov oC0, c0\nmov oC1, r0\nmov oDepth, c0.x\n"),
      Ps("setp_gt p0, c0, c1\n(!p0.x) mov oC0, c0\ncallnz l0, p0.y\nret\nlabel l0\nmov oC0, c1\nret\n"),
      Ps("dcl_texcoord0 v0\ntexkill v0\nmov r0, v0\ntexkill r0\ncmp oC0, r0, c1, c2\n"),
      Ps("dcl_2d s0\ndcl_texcoord0 v0\ntexld r0, v0, s0\ntexld oC0, r0, s0\n"),
      Ps("defi i0, 2, 0, 1, 0\ndefb b0, true\nloop aL, i0\nadd r0, r0, c[aL]\nbreakp p0.x\nendloop\n"
         "if b0\nmov oC0, r0\nendif\ncallnz l1, !b0\nret\nlabel l1\nret\n"),
      Ps("dcl vPos.xy\ndcl vFace\nadd oC0, vPos, vFace\n"),
  };
  GlHarness& gl = GlHarness::Get();
  // Guards against a translator that refuses too much: the refusals above would still pass if it
  // rejected everything.
  for (const std::vector<uint32_t>& code : accepted) {
    std::string error;
    d3d9sm3::Translated t;
    ASSERT_TRUE(d3d9sm3::Translate(code.data(), code.size(), t, error)) << error;
    // Translation is checked on any machine; compiling and linking need a context.
    if (gl.ok()) {
      EXPECT_TRUE(gl.Links(t, error)) << error;
    }
  }
  // Placed after the loop because GTEST_SKIP returns at once. The translation checks have run by
  // then, and the skip reports that the GL half did not.
  if (!gl.ok()) GTEST_SKIP() << "translated, not compiled: no GL 3.3 context: " << gl.failure();
}

TEST(TranslatorRefuse, TokensThatNoSm3AssemblerProduces) {
  const std::vector<uint32_t> mov = Ps("mov oC0, c0\n");  // version, mov, dst, src, end
  // An ASSERT, because the patches below index into these five words and would hit the wrong ones
  // if the layout differed.
  ASSERT_EQ(mov.size(), 5u);
  // Replaces one word in a copy, so each case differs from an accepted shader in a single place: 0
  // is the version, 1 the instruction, 2 the destination, 3 the source.
  auto with = [&](size_t at, uint32_t value) {
    std::vector<uint32_t> code = mov;
    code[at] = value;
    return code;
  };
  const uint32_t kSrcC0 = mov[3], kDstOC0 = mov[2];
  // In an instruction word the low 16 bits are the opcode and bits 24 to 27 the operand length:
  // 0x02000001 is mov with two operand words. 0x0F000001 claims fifteen where three words remain.
  // A register type is split between bits 28 to 30 (low part) and 11 to 12 (high part), so
  // clearing both and setting 0x1000 gives type 16. The comment case announces five words and has
  // two.
  ExpectRefused({
      {"ps_2_0 version", with(0, 0xFFFF0200u), "version"},
      {"vs_1_1 version", with(0, 0xFFFE0101u), "version"},
      {"texcoord opcode", with(1, 0x02000040u), "not translated"},
      {"bem opcode", with(1, 0x02000059u), "not translated"},
      {"phase opcode", with(1, 0x0200FFFDu), "not translated"},
      {"length past the end", with(1, 0x0F000001u), "past the end"},
      {"length shorter than the operands", with(1, 0x01000001u), "operands"},
      {"length longer than the operands", {0xFFFF0300u, 0x03000001u, kDstOC0, kSrcC0, kSrcC0, 0xFFFF}, "does not match"},
      {"source without bit 31", with(3, kSrcC0 & 0x7FFFFFFFu), "bit 31"},
      {"bias source modifier", with(3, kSrcC0 | 2u << 24), "source modifier 2"},
      {"x2 source modifier", with(3, kSrcC0 | 7u << 24), "source modifier 7"},
      {"shift scale", with(2, kDstOC0 | 1u << 24), "shift"},
      {"empty write mask", with(2, kDstOC0 & ~0xF0000u), "empty write mask"},
      {"register type 16", with(3, (kSrcC0 & ~0x70001800u) | 0x1000u), "register type 16"},
      {"reserved instruction bits", with(1, mov[1] | 0x20000000u), "reserved"},
      {"no end token", std::vector<uint32_t>(mov.begin(), mov.end() - 1), "end token"},
      {"comment past the end", {0xFFFF0300u, 0x0005FFFEu, 0, 0xFFFF}, "comment"},
      {"empty", {}, "empty"},
  });
  // A comment is skipped whole, even when its words look like instructions.
  std::vector<uint32_t> commented = {0xFFFF0300u, 0x0002FFFEu, 0x0000FFFFu, 0x12345678u};
  // The version word is already in place, so copying starts at the mov. The comment's length of 2
  // covers 0x0000FFFF, which elsewhere is the end token, and 0x12345678.
  commented.insert(commented.end(), mov.begin() + 1, mov.end());
  std::string error;
  EXPECT_FALSE(Refused(commented, error)) << error;
}

TEST(TranslatorRefuse, EveryTruncationOfValidShadersIsRefused) {
  // Between them the two shaders hold literal definitions, declarations, relative addressing, a
  // loop, predication, a conditional call and a label, so the cuts fall inside many kinds of
  // instruction.
  const std::vector<std::vector<uint32_t>> shaders = {
      Assemble("vs_3_0\ndef c9, 1, 2, 3, 4\ndefi i0, 2, 0, 1, 0\ndcl_position v0\ndcl_position o0\n"
               "dcl_texcoord0 o1\nmova a0.x, v0.x\nloop aL, i0\nadd r0, r0, c[a0.x + 3]\nmov o[aL], r0\n"
               "endloop\nmov o0, v0\nret\n"),
      Assemble("ps_3_0\ndcl_texcoord0_centroid v0.xy\ndcl_2d s0\ndcl vPos.xy\nsetp_gt p0, v0, c0\n"
               "(!p0.x) texld r0, v0, s0\nif_lt r0.x, c1.y\ncallnz l2, p0.y\nendif\nmov oC0, r0\nret\n"
               "label l2\ntexkill r0\nret\n"),
  };
  for (const auto& code : shaders) {
    std::string error;
    // The whole shader has to be accepted first; otherwise the refusal of its prefixes would prove
    // nothing about truncation.
    ASSERT_FALSE(Refused(code, error)) << error;
    // Runs from the empty stream to everything but the end token. Writing n + 1 < size avoids the
    // wrap that size - 1 would give for an empty vector.
    for (size_t n = 0; n + 1 < code.size(); ++n) {
      std::vector<uint32_t> cut(code.begin(), code.begin() + n);
      // Refused copies each prefix into a block of its exact length, so a read past any cut is
      // visible to AddressSanitizer.
      EXPECT_TRUE(Refused(cut, error)) << "first " << n << " tokens";
    }
  }
}

TEST(TranslatorRefuse, NestingDeeperThanTwentyFourIsRefused) {
  // Tests both sides of the limit: 25 nested blocks are refused and 24 accepted. Each if has its
  // endif, so the refusal cannot come from a block left open.
  std::string body = "defb b0, true\n";
  for (int k = 0; k < 25; ++k) body += "if b0\n";
  for (int k = 0; k < 25; ++k) body += "endif\n";
  std::string error;
  EXPECT_TRUE(Refused(Ps(body), error));
  EXPECT_NE(error.find("too deep"), std::string::npos) << error;
  body = "defb b0, true\n";
  for (int k = 0; k < 24; ++k) body += "if b0\n";
  for (int k = 0; k < 24; ++k) body += "endif\n";
  EXPECT_FALSE(Refused(Ps(body), error)) << error;
}

TEST(TranslatorRefuse, BindingInformationDescribesTheShader) {
  d3d9sm3::Translated t;
  std::string error;
  // The registers are numbered out of step with their order of declaration (v5 is the second
  // input, o4 the second output, s2 the only sampler), so mixing up a list position with a
  // register number shows. It declares o0 itself, after the inputs, and so does not use Vs.
  auto code = Assemble("vs_3_0\ndef c3, 1, 1, 1, 1\ndcl_position v0\ndcl_texcoord2 v5\ndcl_2d s2\n"
                       "dcl_position o0\ndcl_color1 o4\ndcl_psize o5.x\nmov o0, v0\nadd r0, v5, c3\n"
                       "add o4, r0, c7\nmov o5.x, c3.x\nif b4\nmov o4, c0\nendif\n");
  ASSERT_TRUE(d3d9sm3::Translate(code.data(), code.size(), t, error)) << error;
  EXPECT_EQ(t.stage, d3d9sm3::Stage::Vertex);
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(t.attributes.size(), 2u);
  EXPECT_EQ(t.attributes[1].semantic, (d3d9sm3::Semantic{d3d9sm3::kTexCoord, 2}));
  // The location is the register number of v5, not its place in the list, which is 1.
  EXPECT_EQ(t.attributes[1].location, 5);
  ASSERT_EQ(t.outputs.size(), 3u);
  EXPECT_EQ(t.outputs[0].name, "gl_Position");
  // Named after the semantic color1; the register o4 that carries it plays no part.
  EXPECT_EQ(t.outputs[1].name, "v_COLOR1");
  EXPECT_EQ(t.outputs[2].name, "gl_PointSize");
  ASSERT_EQ(t.samplers.size(), 1u);
  EXPECT_EQ(t.samplers[0].name, "vs_s2");
  // The array size is the highest index plus one: 7 + 1 = 8. It has to cover the registers below
  // c7 too, as indices are not renumbered.
  EXPECT_EQ(t.floatConstCount, 8u);  // c7 is the highest register read from the device
  // Reading b4 alone declares all 16 booleans, unlike the float array, which is cut to the highest
  // register read. No i# is read, so the integer array is not declared.
  EXPECT_EQ(t.boolConstCount, 16u);
  EXPECT_EQ(t.intConstCount, 0u);
  // c3 comes from def, so it is listed here for the device to know that its own value for that
  // register is unused.
  EXPECT_EQ(t.definedFloat, std::vector<uint16_t>{3});

  // The value of a0.x is known only when the shader runs, so any constant might be read and the
  // array must cover the whole vertex file. The same t is passed again, so the earlier count of 8
  // has to be replaced.
  code = Assemble("vs_3_0\ndcl_position o0\nmova a0.x, c0.x\nmov o0, c[a0.x]\n");
  ASSERT_TRUE(d3d9sm3::Translate(code.data(), code.size(), t, error)) << error;
  EXPECT_EQ(t.floatConstCount, 256u);
}

}  // namespace
