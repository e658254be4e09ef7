/*
 * Turns vs_3_0 and ps_3_0 byte code into GLSL 3.30 source plus the tables a caller needs to bind
 * it. A Translator object makes one pass per stage over a shared instruction list: Parse fills the
 * list, Collect checks registers and records declarations and uses, CheckCalls rejects recursion,
 * and Emit writes the text. The stages must run in that order, because Emit relies on the indices
 * and register types checked before it and on the use flags that select its declarations. A
 * failing step leaves a message with a token index and stops the run. LinkVertexSource afterwards
 * adapts finished vertex text to one pixel shader.
 */
#include "d3d9/shader/Translator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace d3d9sm3 {
namespace {

// Opcodes (low 16 bits of an instruction token).
enum Op : uint16_t {
  // Values up to kDefI are implicit and equal the byte code's own opcode numbers (kMov is 1, kDcl
  // 31, kDefI 48), so inserting or reordering a name here shifts the meaning of the names after
  // it.
  kNop = 0, kMov, kAdd, kSub, kMad, kMul, kRcp, kRsq, kDp3, kDp4, kMin, kMax, kSlt, kSge,
  kExp, kLog, kLit, kDst, kLrp, kFrc, kM4x4, kM4x3, kM3x4, kM3x3, kM3x2, kCall, kCallNz,
  kLoop, kRet, kEndLoop, kLabel, kDcl, kPow, kCrs, kSgn, kAbs, kNrm, kSinCos, kRep,
  kEndRep, kIf, kIfC, kElse, kEndIf, kBreak, kBreakC, kMova, kDefB, kDefI,
  kTexKill = 65, kTex = 66, kExpP = 78, kLogP = 79, kCnd = 80, kDef = 81, kCmp = 88,
  kDp2Add = 90, kDsx = 91, kDsy = 92, kTexLdd = 93, kSetP = 94, kTexLdl = 95, kBreakP = 96,
  kComment = 0xFFFE, kEnd = 0xFFFF,
};

// The number is split over two bit fields of an operand token and put together again in
// ReadOperand. It stays below 32, which Bit relies on to keep one flag per type in a uint32_t.
enum RegType : uint8_t {
  kTemp = 0, kInput = 1, kConst = 2, kAddr = 3, kOutput = 6, kConstInt = 7, kColorOut = 8,
  kDepthOut = 9, kSamplerReg = 10, kConstBool = 14, kLoopReg = 15, kMisc = 17, kLabelReg = 18,
  kPredicate = 19,
};

// Source modifiers that are translated. Src takes the first four and BoolSrc takes none and not;
// other values are refused with a message instead of being dropped silently.
enum SrcMod : uint8_t { kModNone = 0, kModNeg = 1, kModAbs = 11, kModAbsNeg = 12, kModNot = 13 };

// Shader types an instruction belongs to.
enum StageBits : uint8_t { kInVs = 1, kInPs = 2, kInBoth = 3 };

// The counts drive how Parse consumes tokens, so a wrong count makes valid code fail its length
// check. The predicate operand is not counted in srcs. A stages value of 0 means the name is known
// but the instruction is refused in both shader types.
struct OpInfo {
  uint16_t op;
  const char* name;
  uint8_t dsts;
  uint8_t srcs;
  uint8_t stages = kInBoth;
};

// Instructions of vs_3_0 and ps_3_0 with their operand counts and the
// shader types that have them; anything not listed is refused (cnd is
// listed to be named: no Shader Model 3.0 shader has it).
constexpr OpInfo kOps[] = {
    {kNop, "nop", 0, 0},       {kMov, "mov", 1, 1},       {kAdd, "add", 1, 2},
    {kSub, "sub", 1, 2},       {kMad, "mad", 1, 3},       {kMul, "mul", 1, 2},
    {kRcp, "rcp", 1, 1},       {kRsq, "rsq", 1, 1},       {kDp3, "dp3", 1, 2},
    {kDp4, "dp4", 1, 2},       {kMin, "min", 1, 2},       {kMax, "max", 1, 2},
    {kSlt, "slt", 1, 2},       {kSge, "sge", 1, 2},       {kExp, "exp", 1, 1},
    {kLog, "log", 1, 1},       {kLit, "lit", 1, 1},       {kDst, "dst", 1, 2},
    {kLrp, "lrp", 1, 3},       {kFrc, "frc", 1, 1},       {kM4x4, "m4x4", 1, 2},
    {kM4x3, "m4x3", 1, 2},     {kM3x4, "m3x4", 1, 2},     {kM3x3, "m3x3", 1, 2},
    {kM3x2, "m3x2", 1, 2},     {kCall, "call", 0, 1},     {kCallNz, "callnz", 0, 2},
    {kLoop, "loop", 0, 2},     {kRet, "ret", 0, 0},       {kEndLoop, "endloop", 0, 0},
    {kLabel, "label", 0, 1},   {kPow, "pow", 1, 2},       {kCrs, "crs", 1, 2},
    {kSgn, "sgn", 1, 3},       {kAbs, "abs", 1, 1},       {kNrm, "nrm", 1, 1},
    {kSinCos, "sincos", 1, 1}, {kRep, "rep", 0, 1},       {kEndRep, "endrep", 0, 0},
    {kIf, "if", 0, 1},         {kIfC, "ifc", 0, 2},       {kElse, "else", 0, 0},
    {kEndIf, "endif", 0, 0},   {kBreak, "break", 0, 0},   {kBreakC, "breakc", 0, 2},
    {kMova, "mova", 1, 1, kInVs},     {kTexKill, "texkill", 1, 0, kInPs}, {kTex, "texld", 1, 2, kInPs},
    {kExpP, "expp", 1, 1},     {kLogP, "logp", 1, 1},     {kCnd, "cnd", 1, 3, 0},
    {kCmp, "cmp", 1, 3},       {kDp2Add, "dp2add", 1, 3}, {kDsx, "dsx", 1, 1, kInPs},
    {kDsy, "dsy", 1, 1, kInPs},       {kTexLdd, "texldd", 1, 4, kInPs}, {kSetP, "setp", 1, 2},
    {kTexLdl, "texldl", 1, 2}, {kBreakP, "breakp", 0, 1},
};

// A null result is how Parse detects an opcode without a table row. dcl and the def family have no
// row, since Parse handles their token layout before it looks here.
const OpInfo* FindOp(uint16_t op) {
  for (const OpInfo& info : kOps)
    if (info.op == op) return &info;
  return nullptr;
}

// Indexed by the usage number of a declaration, so the order is fixed: usage 5 is TEXCOORD and
// usage 10 is COLOR. VaryingName checks the range before indexing.
constexpr const char* kUsageNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",
                                       "PSIZE", "TEXCOORD", "TANGENT", "BINORMAL",
                                       "TESSFACTOR", "POSITIONT", "COLOR", "FOG", "DEPTH",
                                       "SAMPLE"};

constexpr uint32_t kMaxNesting = 24;
// Upper bound written into each generated loop condition, so a larger count coming from an integer
// constant at run time still ends after 255 turns.
constexpr uint32_t kMaxLoopCount = 255;

// One decoded register operand. The raw token is kept because its upper bits mean different things
// for sources and destinations: mask, resultMod and shift apply to a destination, swizzle and
// modifier to a source. Calling the wrong group returns bits without meaning.
struct Operand {
  uint32_t token = 0;
  uint8_t type = 0;
  uint32_t index = 0;
  bool relative = false;
  uint8_t relType = 0;    // kAddr or kLoopReg
  uint8_t relComp = 0;    // component of a0
  uint32_t mask() const { return (token >> 16) & 0xF; }
  uint32_t swizzle() const { return (token >> 16) & 0xFF; }
  uint8_t modifier() const { return (token >> 24) & 0xF; }
  uint32_t resultMod() const { return (token >> 20) & 0xF; }
  uint32_t shift() const { return (token >> 24) & 0xF; }
};

// One parsed instruction. pred is filled when predicated is set, dclToken for dcl, and values for
// the def family (defb uses just the first). texkill keeps the register it tests in dst, although
// it reads it.
struct Instr {
  size_t at = 0;  // token index
  uint16_t op = 0;
  uint8_t control = 0;
  bool predicated = false;
  std::vector<Operand> dst;
  std::vector<Operand> src;
  Operand pred;
  uint32_t dclToken = 0;
  uint32_t values[4] = {};
};

// Register counts of the current shader type. Run fills them by position, so the order of the
// fields matters; a count of 0, such as colorOuts in a vertex shader, means the type has no such
// registers.
struct Limits {
  uint32_t temps = 32, inputs, consts, outputs, samplers, colorOuts;
};

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Nine significant digits are enough to get the same float back. Infinities and NaNs have no GLSL
// literal, so they are written through their bits, as in uintBitsToFloat(2139095040u) for
// +infinity.
std::string FloatLiteral(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  if (!std::isfinite(f)) return "uintBitsToFloat(" + std::to_string(bits) + "u)";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
  std::string s = buf;
  // A whole number prints without a point, and GLSL would read it as an int: "1" becomes "1.0",
  // while "0.5" and "1e+10" are left alone.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

const char kComps[] = "xyzw";

// Bit 0 stands for x and bit 3 for w, so mask 0b1010 gives "yw". An empty mask gives an empty
// string, which would not form a valid swizzle; destinations and declarations with mask 0 are
// refused earlier.
std::string MaskSuffix(uint32_t mask) {
  std::string s;
  for (int c = 0; c < 4; ++c)
    if (mask & (1u << c)) s += kComps[c];
  return s;
}

constexpr uint32_t Bit(uint8_t type) { return 1u << (type & 31); }

// Names for error texts, with # in place of the index. The generated GLSL takes its names from Src
// and DstName instead.
std::string RegisterName(uint8_t type) {
  switch (type) {
    case kTemp: return "r#";
    case kInput: return "v#";
    case kConst: return "c#";
    case kAddr: return "a0";
    case kOutput: return "o#";
    case kConstInt: return "i#";
    case kColorOut: return "oC#";
    case kDepthOut: return "oDepth";
    case kSamplerReg: return "s#";
    case kConstBool: return "b#";
    case kLoopReg: return "aL";
    case kMisc: return "vPos/vFace";
    case kLabelReg: return "l#";
    case kPredicate: return "p0";
    default: return "register type " + std::to_string(type);
  }
}

// Holds the state of a single translation. It keeps references to the caller's result and error
// string and a pointer to the caller's tokens, so these must outlive Run. The use flags start
// clear and are never reset, so one object serves one shader.
class Translator {
 public:
  Translator(const uint32_t* tokens, size_t count, Translated& out, std::string& error)
      : t_(tokens), n_(count), out_(out), error_(error) {}

  bool Run();

 private:
  // Returns false so that callers can write "return Fail(...)" and pass the failure straight up.
  // Each call overwrites the message, so a caller must return at once to keep the first cause.
  bool Fail(size_t at, const std::string& what) {
    error_ = "token " + std::to_string(at) + ": " + what;
    return false;
  }
  bool Parse();
  bool ReadOperand(size_t& pos, size_t end, Operand& o, bool isDst, size_t at);
  bool CheckRegister(const Instr& in, const Operand& o, bool isDst);
  bool CheckOperandTypes(const Instr& in);
  bool Collect();
  bool CheckCalls();
  bool Emit();
  bool EmitInstr(const Instr& in, std::string& body);

  std::string Pre() const { return vs_ ? "vs_" : "ps_"; }
  std::string RelIndex(const Operand& o, uint32_t offset, uint32_t size) const;
  bool Src(const Instr& in, const Operand& o, std::string& s, uint32_t offset = 0);
  std::string Scalar(const std::string& v) const { return "(" + v + ").x"; }
  bool BoolSrc(const Instr& in, const Operand& o, std::string& s);
  std::string IntConst(uint32_t index);
  std::string PredComp(const Operand& p, int c) const;
  bool WriteDst(const Instr& in, const std::string& value, std::string& body,
                const char* type = "vec4");
  std::string DstName(const Operand& o) const;
  std::string Compare(uint8_t control, const std::string& a, const std::string& b,
                      bool vector) const;
  bool SamplerOf(const Instr& in, const Operand& o, const Sampler*& s);

  const uint32_t* t_;
  size_t n_;
  Translated& out_;
  std::string& error_;
  bool vs_ = true;
  Limits lim_{};
  // Filled by Parse in byte code order without comments and the end token. The later stages walk
  // it but don't change it.
  std::vector<Instr> code_;

  // Constants defined in the shader itself, by register index, as raw bits. Collect fills these
  // before it looks at uses, because a defined register is replaced by its value and needs no
  // uniform. The maps are ordered, so the lists built from them come out ascending.
  std::map<uint32_t, std::array<uint32_t, 4>> defF_, defI_;
  std::map<uint32_t, uint32_t> defB_;
  uint32_t tempsUsed_ = 0;
  uint32_t maxConst_ = 0;  // highest float uniform read + 1
  // Set once a c# is read through a0 or aL. The register is then unknown until run time, so Emit
  // declares the whole constant file.
  bool constRelative_ = false;
  bool intUsed_ = false, boolUsed_ = false;
  // predUsed_ and addrUsed_ decide whether p0 and a0 are declared. They are set in several places
  // (predicated instructions, writes, conditions, relative addresses); a use that didn't set them
  // would leave an undeclared name in the GLSL.
  bool predUsed_ = false, addrUsed_ = false;
  uint32_t colorOut_ = 0;
  bool depthOut_ = false, vpos_ = false, vface_ = false;
  std::vector<Sampler> samplers_;
  // Input/output declarations: register, write mask, semantic.
  struct Decl {
    uint32_t reg;
    uint32_t mask;
    Semantic sem;
    bool centroid;
  };
  std::vector<Decl> inDecls_, outDecls_;
  // Gathered in the first pass of Collect, since a call normally comes before the label it names.
  std::set<uint32_t> labels_;
};

// Picks the register limits from the version token, then chains the stages; && stops at the first
// that fails. The result is cleared after the version check, so a later failure leaves a partly
// filled result that the caller should not use.
bool Translator::Run() {
  if (!t_ || n_ == 0) return Fail(0, "empty byte code");
  uint32_t version = t_[0];
  if (version == 0xFFFE0300u) {
    vs_ = true;
    lim_ = {32, 16, 256, 12, 4, 0};
  } else if (version == 0xFFFF0300u) {
    vs_ = false;
    lim_ = {32, 10, 224, 0, 16, 4};
  } else {
    return Fail(0, "version token " + Hex(version) + " is neither vs_3_0 nor ps_3_0");
  }
  out_ = Translated{};
  out_.stage = vs_ ? Stage::Vertex : Stage::Pixel;
  return Parse() && Collect() && CheckCalls() && Emit();
}

// Decodes one operand at pos and advances past it, or past two tokens when it is relative. end is
// the end of the instruction, so an operand can't take tokens of the next one. at is the
// instruction's token index, used in messages.
bool Translator::ReadOperand(size_t& pos, size_t end, Operand& o, bool isDst, size_t at) {
  if (pos >= end) return Fail(at, "instruction is shorter than its operands");
  o.token = t_[pos++];
  if (!(o.token & 0x80000000u)) return Fail(at, "operand token " + Hex(o.token) + " lacks bit 31");
  // The low three bits of the type sit in bits 28 to 30 and the high two in bits 11 and 12. For s0
  // the token is 0xA0000800: the first part gives 2, the second 8, together type 10, kSamplerReg.
  o.type = static_cast<uint8_t>(((o.token >> 28) & 7) | ((o.token >> 8) & 0x18));
  o.index = o.token & 0x7FF;
  o.relative = (o.token & (1u << 13)) != 0;
  if (o.relative) {
    if (pos >= end) return Fail(at, "relative address token is missing");
    uint32_t r = t_[pos++];
    if (!(r & 0x80000000u)) return Fail(at, "relative address token " + Hex(r) + " lacks bit 31");
    o.relType = static_cast<uint8_t>(((r >> 28) & 7) | ((r >> 8) & 0x18));
    // An address register is read through one component, so the first entry of the swizzle is
    // enough.
    o.relComp = (r >> 16) & 3;
    if ((r & 0x7FF) != 0 || (o.relType != kAddr && o.relType != kLoopReg))
      return Fail(at, "relative addressing through a register other than a0 or aL");
    if (o.relType == kAddr && !vs_) return Fail(at, "a0 in a pixel shader");
    if (o.relType == kAddr) addrUsed_ = true;
  }
  (void)isDst;
  return true;
}

// Splits the tokens after the version token into instructions. Each is bounded first by the length
// in its own token and then by the buffer, and its operands must use up that length exactly.
// Register numbers and types are left to Collect.
bool Translator::Parse() {
  size_t pos = 1;
  for (;;) {
    if (pos >= n_) return Fail(pos, "byte code ends without an end token");
    size_t at = pos;
    uint32_t tok = t_[pos++];
    uint16_t op = tok & 0xFFFF;
    if (op == kEnd) {
      if (tok != 0x0000FFFFu) return Fail(at, "bad end token " + Hex(tok));
      break;
    }
    // Must come before the check for reserved bits: a comment uses bits 16 to 30 for its length,
    // so a long one would look like a bad instruction.
    if (op == kComment) {
      size_t len = (tok >> 16) & 0x7FFF;
      if (tok & 0x80000000u) return Fail(at, "bad comment token " + Hex(tok));
      if (len > n_ - pos) return Fail(at, "comment runs past the end of the byte code");
      pos += len;
      continue;
    }
    if (tok & 0xE0000000u) return Fail(at, "instruction token " + Hex(tok) + " has reserved bits set");
    size_t len = (tok >> 24) & 0xF;
    // Written as a subtraction because pos is at most n_ here, so it can't wrap, whereas pos + len
    // on a hostile length would need its own check.
    if (len > n_ - pos) return Fail(at, "instruction runs past the end of the byte code");
    size_t end = pos + len;
    Instr in;
    in.at = at;
    in.op = op;
    // Meaning depends on the opcode: the comparison number for ifc, breakc and setp, or the
    // projected and biased forms of texld.
    in.control = (tok >> 16) & 0xFF;
    in.predicated = (tok & (1u << 28)) != 0;
    if (op == kDcl) {
      if (len != 2) return Fail(at, "dcl of length " + std::to_string(len));
      in.dclToken = t_[pos++];
      if (!(in.dclToken & 0x80000000u)) return Fail(at, "dcl token lacks bit 31");
      Operand d;
      if (!ReadOperand(pos, end, d, true, at)) return false;
      if (d.relative) return Fail(at, "relative addressing in a dcl");
      in.dst.push_back(d);
    } else if (op == kDef || op == kDefI || op == kDefB) {
      // defb carries one value and def and defi four, so with the register token the lengths are 2
      // and 5.
      size_t values = op == kDefB ? 1 : 4;
      if (len != 1 + values) return Fail(at, "definition of length " + std::to_string(len));
      Operand d;
      if (!ReadOperand(pos, end, d, true, at)) return false;
      if (d.relative) return Fail(at, "relative addressing in a definition");
      in.dst.push_back(d);
      for (size_t i = 0; i < values; ++i) in.values[i] = t_[pos++];
    } else {
      const OpInfo* info = FindOp(op);
      if (!info) return Fail(at, "instruction opcode " + std::to_string(op) + " is not translated");
      if (!(info->stages & (vs_ ? kInVs : kInPs)))
        return Fail(at, std::string(info->name) +
                            (info->stages == 0 ? " is not a Shader Model 3.0 instruction"
                                               : vs_ ? " is not an instruction of a vertex shader"
                                                     : " is not an instruction of a pixel shader"));
      if (info->dsts) {
        Operand d;
        if (!ReadOperand(pos, end, d, true, at)) return false;
        in.dst.push_back(d);
      }
      // The predicate token lies between the destination and the sources, so it has to be read at
      // this point; later it would be taken for the first source.
      if (in.predicated) {
        if (!ReadOperand(pos, end, in.pred, false, at)) return false;
        if (in.pred.type != kPredicate || in.pred.index != 0 || in.pred.relative)
          return Fail(at, "predicate operand is not p0");
        if (in.pred.modifier() != kModNone && in.pred.modifier() != kModNot)
          return Fail(at, "predicate operand with a modifier other than !");
        predUsed_ = true;
      }
      // sincos also comes with the two constant operands of older models.
      size_t srcs = info->srcs;
      // For sincos this reads up to three sources, whatever the table says, and stops at the end
      // of the instruction. One or three are then accepted and two refused. The extra operands are
      // still checked by Collect, but they don't enter the emitted expression.
      while (pos < end && in.src.size() < (op == kSinCos ? 3u : srcs)) {
        Operand s;
        if (!ReadOperand(pos, end, s, false, at)) return false;
        in.src.push_back(s);
      }
      if (in.src.size() < srcs) return Fail(at, std::string(info->name) + " is missing operands");
      if (op == kSinCos && in.src.size() == 2) return Fail(at, "sincos with two operands");
    }
    // Catches operands left over, for example a mov with a length of 3 and no relative address.
    if (pos != end) return Fail(at, "instruction length does not match its operands");
    code_.push_back(std::move(in));
  }
  return true;
}

// Checks that the register exists in this shader type and that its index is in range, which later
// code depends on: tempsUsed_ is built by shifting by the index, and the emitted arrays have
// exactly these sizes. isDst adds the rules for a written register.
bool Translator::CheckRegister(const Instr& in, const Operand& o, bool isDst) {
  auto bad = [&](const char* what) {
    return Fail(in.at, std::string(what) + " register type " + std::to_string(o.type) +
                           " index " + std::to_string(o.index));
  };
  uint32_t limit = 0;
  switch (o.type) {
    case kTemp: limit = lim_.temps; break;
    case kInput: limit = lim_.inputs; break;
    case kConst: limit = lim_.consts; break;
    case kAddr:
      if (!vs_) return bad("pixel shader with");
      limit = 1;
      break;
    case kOutput:
      if (!vs_) return bad("pixel shader with");
      limit = lim_.outputs;
      break;
    case kConstInt: case kConstBool: limit = 16; break;
    case kColorOut:
      if (vs_) return bad("vertex shader with");
      limit = lim_.colorOuts;
      break;
    case kDepthOut:
      if (vs_) return bad("vertex shader with");
      limit = 1;
      break;
    case kSamplerReg: limit = lim_.samplers; break;
    case kLoopReg: case kPredicate: limit = 1; break;
    case kMisc:
      if (vs_) return bad("vertex shader with");
      // Index 0 is vPos and index 1 is vFace.
      limit = 2;
      break;
    case kLabelReg: limit = 2048; break;
    default: return bad("untranslated");
  }
  if (o.relative) {
    // A relative operand has no fixed index to check, so the range is enforced in the shader by
    // the clamp from RelIndex. Relative writes are limited to o# in a vertex shader.
    bool ok = isDst ? (vs_ && o.type == kOutput) : (o.type == kConst || o.type == kInput);
    if (!ok) return bad("relative addressing of");
  } else if (o.index >= limit) {
    return bad("out-of-range");
  }
  if (isDst) {
    switch (o.type) {
      case kTemp: case kOutput: case kColorOut: case kDepthOut: case kAddr: case kPredicate: break;
      default:
        // texkill is let through because its destination slot names a register that is read, which
        // may be a v#.
        if (in.op != kTexKill) return bad("unwritable destination");
    }
    if (o.shift() != 0) return Fail(in.at, "destination shift scale");
    if (o.mask() == 0) return Fail(in.at, "empty write mask");
  }
  return true;
}

// The register types each operand of the instruction may name in this
// shader type: values are read from r#, v#, c# (and vPos/vFace in a pixel
// shader); o#, oC# and oDepth are written only, a0 by mova and p0 by setp.
bool Translator::CheckOperandTypes(const Instr& in) {
  // Each set has one bit per register type. The operands start out with the common sets, and the
  // switch narrows those of special instructions. With mul r0, p0, r1, the bit of kPredicate is
  // not in value, so the result is "mul cannot read p0 (operand 1)".
  const uint32_t value = Bit(kTemp) | Bit(kInput) | Bit(kConst) | (vs_ ? 0 : Bit(kMisc));
  const uint32_t result = Bit(kTemp) | (vs_ ? Bit(kOutput) : Bit(kColorOut) | Bit(kDepthOut));
  const uint32_t condition = Bit(kConstBool) | Bit(kPredicate);
  uint32_t dst = result;
  uint32_t src[4] = {value, value, value, value};
  switch (in.op) {
    case kMova: dst = Bit(kAddr); break;
    case kSetP: dst = Bit(kPredicate); break;
    case kTexKill: dst = Bit(kTemp) | Bit(kInput); break;
    case kTex: case kTexLdl: case kTexLdd: src[1] = Bit(kSamplerReg); break;
    case kLoop: src[0] = Bit(kLoopReg); src[1] = Bit(kConstInt); break;
    case kRep: src[0] = Bit(kConstInt); break;
    case kIf: src[0] = condition; break;
    case kCall: src[0] = Bit(kLabelReg); break;
    case kCallNz: src[0] = Bit(kLabelReg); src[1] = condition; break;
    case kBreakP: src[0] = Bit(kPredicate); break;
    default: break;
  }
  // Named only for a refusal: every instruction of every shader comes here.
  const auto name = [&] {
    const OpInfo* info = FindOp(in.op);
    return info ? std::string(info->name) : "instruction " + std::to_string(in.op);
  };
  for (const Operand& d : in.dst)
    if (!(dst & Bit(d.type))) return Fail(in.at, name() + " cannot write " + RegisterName(d.type));
  for (size_t i = 0; i < in.src.size(); ++i)
    if (!(src[std::min<size_t>(i, 3)] & Bit(in.src[i].type)))
      return Fail(in.at, name() + " cannot read " + RegisterName(in.src[i].type) + " (operand " +
                             std::to_string(i + 1) + ")");
  return true;
}

// Builds the index expression for a relative access, clamped to the array because GLSL leaves
// out-of-range indexing undefined. For c5 through a0.x in a vertex shader it gives "clamp(a0.x +
// 5, 0, 255)". offset selects a later matrix row, and each row is clamped by itself.
std::string Translator::RelIndex(const Operand& o, uint32_t offset, uint32_t size) const {
  std::string base = o.relType == kAddr ? std::string("a0.") + kComps[o.relComp] : "aL";
  return "clamp(" + base + " + " + std::to_string(o.index + offset) + ", 0, " +
         std::to_string(size - 1) + ")";
}

// Works in two passes. The first records declarations, definitions and labels; the second checks
// the operands of the other instructions and notes what they use. Splitting them lets a use be
// judged against all definitions wherever they stand in the code.
bool Translator::Collect() {
  // Declarations and definitions first, so instructions can use them.
  for (const Instr& in : code_) {
    if (in.op == kDcl) {
      const Operand& d = in.dst[0];
      // Passes false for isDst although the operand is in the dst slot: v# and s# are not writable
      // and a sampler has no useful mask, so the destination rules would refuse valid
      // declarations.
      if (!CheckRegister(in, d, false)) return false;
      uint32_t dcl = in.dclToken;
      if (d.type == kSamplerReg) {
        // The texture type is in bits 27 to 30: 2 is 2D, 3 is cube and 4 is volume.
        uint32_t type = (dcl >> 27) & 0xF;
        if (type != 2 && type != 3 && type != 4)
          return Fail(in.at, "sampler texture type " + std::to_string(type));
        for (const Sampler& s : samplers_)
          if (s.reg == d.index) return Fail(in.at, "sampler declared twice");
        samplers_.push_back({static_cast<uint8_t>(d.index), static_cast<SamplerType>(type),
                             Pre() + "s" + std::to_string(d.index)});
      } else if (d.type == kInput || d.type == kOutput) {
        // The usage takes bits 0 to 4 and the usage index bits 16 to 19, so TEXCOORD3 is stored as
        // usage 5 with index 3.
        uint32_t usage = dcl & 0x1F, index = (dcl >> 16) & 0xF;
        if (usage > kSample) return Fail(in.at, "declaration usage " + std::to_string(usage));
        Decl decl{d.index, d.mask(), {static_cast<uint8_t>(usage), static_cast<uint8_t>(index)},
                  (d.resultMod() & 4) != 0};
        if (decl.mask == 0) return Fail(in.at, "declaration with an empty mask");
        std::vector<Decl>& list = d.type == kInput ? inDecls_ : outDecls_;
        // Two semantics may share a register if their masks don't overlap, such as TEXCOORD0 in
        // v1.xy and TEXCOORD1 in v1.zw. A repeated semantic is refused, since it would declare the
        // same GLSL name twice.
        for (const Decl& other : list) {
          if (other.sem == decl.sem) return Fail(in.at, "semantic declared twice");
          if (other.reg == decl.reg && (other.mask & decl.mask))
            return Fail(in.at, "register components declared twice");
        }
        list.push_back(decl);
      } else if (d.type == kMisc) {
        (d.index == 0 ? vpos_ : vface_) = true;
      } else {
        return Fail(in.at, "dcl of register type " + std::to_string(d.type));
      }
    } else if (in.op == kDef || in.op == kDefI || in.op == kDefB) {
      const Operand& d = in.dst[0];
      uint8_t want = in.op == kDef ? kConst : in.op == kDefI ? kConstInt : kConstBool;
      if (d.type != want) return Fail(in.at, "definition of the wrong register type");
      if (!CheckRegister(in, d, false)) return false;
      if (in.op == kDef)
        defF_[d.index] = {in.values[0], in.values[1], in.values[2], in.values[3]};
      else if (in.op == kDefI)
        defI_[d.index] = {in.values[0], in.values[1], in.values[2], in.values[3]};
      else
        defB_[d.index] = in.values[0];
    } else if (in.op == kLabel) {
      const Operand& l = in.src[0];
      if (l.type != kLabelReg || l.relative || l.index >= 2048)
        return Fail(in.at, "label operand is not a label");
      // insert reports false in second when the label was already in the set.
      if (!labels_.insert(l.index).second) return Fail(in.at, "label defined twice");
    }
  }
  // Register checks and uses.
  for (const Instr& in : code_) {
    if (in.op == kDcl || in.op == kDef || in.op == kDefI || in.op == kDefB || in.op == kLabel)
      continue;
    for (const Operand& d : in.dst)
      if (!CheckRegister(in, d, true)) return false;
    for (const Operand& o : in.src)
      if (!CheckRegister(in, o, false)) return false;
    if (!CheckOperandTypes(in)) return false;
    for (const Operand& d : in.dst) {
      if (d.type == kTemp) tempsUsed_ |= 1u << d.index;
      if (d.type == kColorOut) colorOut_ |= 1u << d.index;
      if (d.type == kDepthOut) depthOut_ = true;
      if (d.type == kPredicate) predUsed_ = true;
      if (d.type == kAddr) addrUsed_ = true;
      uint32_t rm = d.resultMod();
      // Bit 0 is saturate, bit 1 partial precision and bit 2 centroid. WriteDst acts on saturate
      // alone; the other two are accepted and have no effect on an instruction.
      if (rm & ~7u) return Fail(in.at, "destination modifier " + std::to_string(rm));
    }
    for (size_t i = 0; i < in.src.size(); ++i) {
      const Operand& s = in.src[i];
      // The second source of a matrix instruction names the first of several consecutive
      // registers. All of them count as used: m4x4 with c4 reads c4 to c7.
      uint32_t rows = 1;
      if (i == 1 && (in.op == kM4x4 || in.op == kM3x4)) rows = 4;
      if (i == 1 && (in.op == kM4x3 || in.op == kM3x3)) rows = 3;
      if (i == 1 && in.op == kM3x2) rows = 2;
      if (rows > 1 && s.type != kConst && s.type != kTemp && s.type != kInput)
        return Fail(in.at, "matrix rows in register type " + std::to_string(s.type));
      uint32_t limit = s.type == kTemp ? lim_.temps : s.type == kInput ? lim_.inputs : lim_.consts;
      // CheckRegister looked at the first row only. Without this test, m4x4 with r30 would shift
      // past bit 31 of tempsUsed_ below and name registers that don't exist.
      if (rows > 1 && !s.relative && s.index + rows > limit)
        return Fail(in.at, "matrix rows past the last register");
      if (s.type == kTemp)
        for (uint32_t r = 0; r < rows; ++r) tempsUsed_ |= 1u << (s.index + r);
      // Defined registers are written as literals and don't enlarge the uniform array. If a shader
      // reads c0 and c5 and defines c5, maxConst_ becomes 1.
      if (s.type == kConst) {
        if (s.relative) {
          constRelative_ = true;
        } else {
          for (uint32_t r = 0; r < rows; ++r)
            if (!defF_.count(s.index + r)) maxConst_ = std::max(maxConst_, s.index + r + 1);
        }
      }
      if (s.type == kConstInt && !defI_.count(s.index)) intUsed_ = true;
      if (s.type == kConstBool && !defB_.count(s.index)) boolUsed_ = true;
      if (s.type == kMisc) (s.index == 0 ? vpos_ : vface_) = true;
      // A condition on p0 before any setp reads it as false, so it is declared.
      if (s.type == kPredicate) predUsed_ = true;
      if (s.type == kLabelReg && !labels_.count(s.index))
        return Fail(in.at, "call of undefined label l" + std::to_string(s.index));
    }
  }
  // Without this output the generated main would never set gl_Position.
  if (vs_) {
    bool position = false;
    for (const Decl& d : outDecls_)
      if (d.sem == Semantic{kPosition, 0}) position = true;
    if (!position) return Fail(0, "vertex shader declares no POSITION0 output");
  }
  return true;
}

// Subroutines may call each other but never themselves, directly or not
// (GLSL has no recursion).
bool Translator::CheckCalls() {
  // Maps each label to the labels called from its body. Calls made before the first label belong
  // to the main program and are left out: nothing can call the main program, so it can't be part
  // of a cycle.
  std::map<uint32_t, std::set<uint32_t>> calls;
  int64_t current = -1;
  for (const Instr& in : code_) {
    if (in.op == kLabel) current = in.src[0].index;
    if ((in.op == kCall || in.op == kCallNz) && current >= 0)
      calls[static_cast<uint32_t>(current)].insert(in.src[0].index);
  }
  std::map<uint32_t, int> state;  // 1 visiting, 2 done
  // Depth-first search with its own stack, so a long call chain doesn't use native stack. The bool
  // marks a second entry for a node, which is reached after all its callees are finished and turns
  // the state from visiting to done.
  std::vector<std::pair<uint32_t, bool>> stack;
  for (uint32_t root : labels_) {
    if (state[root]) continue;
    stack.push_back({root, false});
    while (!stack.empty()) {
      auto [node, leaving] = stack.back();
      stack.pop_back();
      if (leaving) {
        state[node] = 2;
        continue;
      }
      // A label can be pushed more than once before it is visited, for instance when two callers
      // share it; the later entries find it done.
      if (state[node] == 2) continue;
      state[node] = 1;
      stack.push_back({node, true});
      for (uint32_t next : calls[node]) {
        // State 1 means the label is still on the current path, so reaching it again closes a
        // cycle. With l0 calling l1 and l1 calling l0, visiting l1 finds l0 in state 1. A shared
        // callee that is already done has state 2 and passes.
        if (state[next] == 1) return Fail(0, "recursive call of label l" + std::to_string(next));
        if (!state[next]) stack.push_back({next, false});
      }
    }
  }
  return true;
}

// Returns a literal for a register set by defi, otherwise the element of the uniform array. Emit
// copies the result into a local variable before it uses the components.
std::string Translator::IntConst(uint32_t index) {
  auto it = defI_.find(index);
  if (it == defI_.end()) return Pre() + "i[" + std::to_string(index) + "]";
  const auto& v = it->second;
  return "ivec4(" + std::to_string(static_cast<int32_t>(v[0])) + ", " +
         std::to_string(static_cast<int32_t>(v[1])) + ", " +
         std::to_string(static_cast<int32_t>(v[2])) + ", " +
         std::to_string(static_cast<int32_t>(v[3])) + ")";
}

// Writes the GLSL expression of a source operand to s: register, then swizzle, then modifier. The
// swizzle always keeps four components, so the caller can rely on a four-component value. offset
// moves to a following register for matrix rows.
bool Translator::Src(const Instr& in, const Operand& o, std::string& s, uint32_t offset) {
  std::string reg;
  switch (o.type) {
    case kTemp: reg = "r" + std::to_string(o.index + offset); break;
    case kInput:
      reg = o.relative ? "v[" + RelIndex(o, offset, lim_.inputs) + "]"
                       : "v[" + std::to_string(o.index + offset) + "]";
      break;
    case kConst:
      // The relative case comes first because its register isn't known here. If the shader defines
      // constants, the read goes through qel_crel, which returns the defined value where the index
      // hits one.
      if (o.relative) {
        std::string index = RelIndex(o, offset, lim_.consts);
        reg = defF_.empty() ? Pre() + "c[" + index + "]" : "qel_crel(" + index + ")";
      } else if (auto it = defF_.find(o.index + offset); it != defF_.end()) {
        const auto& v = it->second;
        reg = "vec4(" + FloatLiteral(v[0]) + ", " + FloatLiteral(v[1]) + ", " +
              FloatLiteral(v[2]) + ", " + FloatLiteral(v[3]) + ")";
      } else {
        reg = Pre() + "c[" + std::to_string(o.index + offset) + "]";
      }
      break;
    case kOutput:
      reg = o.relative ? "o[" + RelIndex(o, offset, lim_.outputs) + "]"
                       : "o[" + std::to_string(o.index) + "]";
      break;
    case kMisc: reg = o.index == 0 ? "qel_vPos" : "qel_vFace"; break;
    case kColorOut: reg = "oC" + std::to_string(o.index); break;
    case kDepthOut: reg = "oDepth"; break;
    default:
      return Fail(in.at, "register type " + std::to_string(o.type) + " read as a value");
  }
  uint32_t swz = o.swizzle();
  // 0xE4 is the identity .xyzw and is left out. The field holds two bits per component starting
  // with x, so 0x1B gives ".wzyx" and 0x00 gives ".xxxx".
  if (swz != 0xE4) {
    reg += '.';
    for (int c = 0; c < 4; ++c) reg += kComps[(swz >> (2 * c)) & 3];
  }
  switch (o.modifier()) {
    case kModNone: s = reg; break;
    case kModNeg: s = "(-" + reg + ")"; break;
    case kModAbs: s = "abs(" + reg + ")"; break;
    case kModAbsNeg: s = "(-abs(" + reg + "))"; break;
    default:
      return Fail(in.at, "source modifier " + std::to_string(o.modifier()) + " is not translated");
  }
  return true;
}

// Returns the predicate component that guards destination component c, after the operand's
// swizzle. With p0.yyyy, all four components are guarded by p0.y.
std::string Translator::PredComp(const Operand& p, int c) const {
  std::string s = std::string("p0.") + kComps[(p.swizzle() >> (2 * c)) & 3];
  return p.modifier() == kModNot ? "!" + s : s;
}

// A boolean condition: b<n> or a predicate component, optionally negated.
bool Translator::BoolSrc(const Instr& in, const Operand& o, std::string& s) {
  // abs and negation have no meaning for a bool, so they are refused here; ! is the single
  // modifier allowed.
  if (o.modifier() != kModNone && o.modifier() != kModNot)
    return Fail(in.at, "source modifier " + std::to_string(o.modifier()) + " on a condition");
  std::string base;
  if (o.type == kConstBool) {
    auto it = defB_.find(o.index);
    base = it != defB_.end() ? (it->second ? "true" : "false")
                             : Pre() + "b[" + std::to_string(o.index) + "]";
  } else if (o.type == kPredicate) {
    // A condition is one bool, so the first entry of the swizzle selects it.
    base = std::string("p0.") + kComps[o.swizzle() & 3];
  } else {
    return Fail(in.at, "condition in register type " + std::to_string(o.type));
  }
  s = o.modifier() == kModNot ? "!" + base : base;
  return true;
}

// Returns the name without a mask. Relative addressing is handled for o# alone, the one relative
// destination that CheckRegister accepts.
std::string Translator::DstName(const Operand& o) const {
  switch (o.type) {
    case kTemp: return "r" + std::to_string(o.index);
    case kOutput:
      return o.relative ? "o[" + RelIndex(o, 0, lim_.outputs) + "]"
                        : "o[" + std::to_string(o.index) + "]";
    case kColorOut: return "oC" + std::to_string(o.index);
    case kDepthOut: return "oDepth";
    case kAddr: return "a0";
    case kPredicate: return "p0";
    default: return "";
  }
}

// Stores value in a scoped temporary and then copies the masked components to the destination. mov
// r0.xy, c1 becomes "{ vec4 qel_t = vs_c[1]; r0.xy = qel_t.xy; }". value must have the GLSL type
// given in type. The braces let each instruction reuse the name qel_t.
bool Translator::WriteDst(const Instr& in, const std::string& value, std::string& body,
                          const char* type) {
  const Operand& d = in.dst[0];
  std::string name = DstName(d);
  std::string v = value;
  // Saturation is limited to vec4 results, because clamping to 0.0 and 1.0 doesn't fit the ivec4
  // of mova or the bvec4 of setp.
  if ((d.resultMod() & 1) && std::strcmp(type, "vec4") == 0) v = "clamp(" + v + ", 0.0, 1.0)";
  body += "  { " + std::string(type) + " qel_t = " + v + "; ";
  uint32_t mask = d.mask();
  if (!in.predicated) {
    std::string m = MaskSuffix(mask);
    body += name + "." + m + " = qel_t." + m + "; }\n";
    return true;
  }
  // Each component has its own predicate bit, so it gets its own if. The value was computed
  // beforehand, so an earlier component write can't change what a later one receives.
  for (int c = 0; c < 4; ++c) {
    if (!(mask & (1u << c))) continue;
    body += "if (" + PredComp(in.pred, c) + ") " + name + "." + kComps[c] + " = qel_t." +
            kComps[c] + "; ";
  }
  body += "}\n";
  return true;
}

// control indexes the tables directly, so callers must have checked that it is 1 to 6: 4 gives "<"
// or lessThan. The vector form needs functions, as GLSL's < and > don't take vectors, and == on
// vectors yields a single bool.
std::string Translator::Compare(uint8_t control, const std::string& a, const std::string& b,
                                bool vector) const {
  static const char* const kScalar[] = {"", ">", "==", ">=", "<", "!=", "<="};
  static const char* const kVector[] = {"", "greaterThan", "equal", "greaterThanEqual",
                                        "lessThan", "notEqual", "lessThanEqual"};
  if (vector) return std::string(kVector[control]) + "(" + a + ", " + b + ")";
  return "(" + a + " " + kScalar[control] + " " + b + ")";
}

// The returned pointer refers to an element of samplers_. It stays valid during Emit because the
// list is complete after Collect.
bool Translator::SamplerOf(const Instr& in, const Operand& o, const Sampler*& s) {
  if (o.type != kSamplerReg) return Fail(in.at, "texture operand is not a sampler");
  if (o.modifier() != kModNone) return Fail(in.at, "modifier on a sampler");
  for (const Sampler& sm : samplers_)
    if (sm.reg == o.index) {
      s = &sm;
      return true;
    }
  return Fail(in.at, "sampler s" + std::to_string(o.index) + " is not declared");
}

// Writes one instruction that is not flow control. In most cases srcs fills s[] with operand text,
// and && skips the write if an operand was refused, with the message already set.
bool Translator::EmitInstr(const Instr& in, std::string& body) {
  std::string s[4];
  auto srcs = [&](size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (!Src(in, in.src[i], s[i])) return false;
    return true;
  };
  auto vec = [&](const std::string& v) { return "vec4(" + v + ")"; };
  auto needsControl = [&]() {
    if (in.control < 1 || in.control > 6)
      return Fail(in.at, "comparison " + std::to_string(in.control));
    return true;
  };
  switch (in.op) {
    case kNop: return true;
    case kMov: return srcs(1) && WriteDst(in, s[0], body);
    case kAdd: return srcs(2) && WriteDst(in, s[0] + " + " + s[1], body);
    case kSub: return srcs(2) && WriteDst(in, s[0] + " - " + s[1], body);
    case kMul: return srcs(2) && WriteDst(in, s[0] + " * " + s[1], body);
    case kMad: return srcs(3) && WriteDst(in, s[0] + " * " + s[1] + " + " + s[2], body);
    // Scalar instructions read one component and put the result in all four, so the write mask can
    // pick any of them. Scalar takes .x after the swizzle, which means that rcp r0, c1.w uses
    // c1.w.
    case kRcp: return srcs(1) && WriteDst(in, vec("1.0 / " + Scalar(s[0])), body);
    case kRsq: return srcs(1) && WriteDst(in, vec("inversesqrt(abs(" + Scalar(s[0]) + "))"), body);
    case kDp3: return srcs(2) && WriteDst(in, vec("dot((" + s[0] + ").xyz, (" + s[1] + ").xyz)"), body);
    case kDp4: return srcs(2) && WriteDst(in, vec("dot(" + s[0] + ", " + s[1] + ")"), body);
    case kMin: return srcs(2) && WriteDst(in, "min(" + s[0] + ", " + s[1] + ")", body);
    case kMax: return srcs(2) && WriteDst(in, "max(" + s[0] + ", " + s[1] + ")", body);
    case kSlt: return srcs(2) && WriteDst(in, "vec4(lessThan(" + s[0] + ", " + s[1] + "))", body);
    case kSge:
      return srcs(2) && WriteDst(in, "vec4(greaterThanEqual(" + s[0] + ", " + s[1] + "))", body);
    case kExp: case kExpP: return srcs(1) && WriteDst(in, vec("exp2(" + Scalar(s[0]) + ")"), body);
    case kLog: case kLogP:
      return srcs(1) && WriteDst(in, vec("log2(abs(" + Scalar(s[0]) + "))"), body);
    case kLit: return srcs(1) && WriteDst(in, "qel_lit(" + s[0] + ")", body);
    case kDst:
      return srcs(2) && WriteDst(in, "vec4(1.0, (" + s[0] + ").y * (" + s[1] + ").y, (" + s[0] +
                                         ").z, (" + s[1] + ").w)", body);
    // The first operand is the weight: src0 * (src1 - src2) + src2. GLSL's mix takes the weight
    // last and the value for weight 0 first, so the operands appear in reverse order.
    case kLrp: return srcs(3) && WriteDst(in, "mix(" + s[2] + ", " + s[1] + ", " + s[0] + ")", body);
    case kFrc: return srcs(1) && WriteDst(in, "fract(" + s[0] + ")", body);
    // Each result component is the dot product of the vector with one row, taken from consecutive
    // registers through the offset of Src. The first digit of the name gives the components used
    // and the second the rows: m4x3 uses four-component dots and three rows.
    case kM4x4: case kM4x3: case kM3x4: case kM3x3: case kM3x2: {
      bool four = in.op == kM4x4 || in.op == kM4x3;
      uint32_t rows = in.op == kM4x4 || in.op == kM3x4 ? 4 : in.op == kM3x2 ? 2 : 3;
      if (!srcs(1)) return false;
      std::string v = "vec4(";
      for (uint32_t r = 0; r < 4; ++r) {
        if (r) v += ", ";
        // Fills up the vec4. m3x2 with c4 yields dots with c4 and c5, then 0.0, 0.0; components
        // the write mask excludes are not copied.
        if (r >= rows) {
          v += "0.0";
          continue;
        }
        std::string row;
        if (!Src(in, in.src[1], row, r)) return false;
        v += four ? "dot(" + s[0] + ", " + row + ")"
                  : "dot((" + s[0] + ").xyz, (" + row + ").xyz)";
      }
      return WriteDst(in, v + ")", body);
    }
    case kPow:
      return srcs(2) && WriteDst(in, vec("pow(abs(" + Scalar(s[0]) + "), " + Scalar(s[1]) + ")"), body);
    case kCrs:
      return srcs(2) && WriteDst(in, "vec4(cross((" + s[0] + ").xyz, (" + s[1] + ").xyz), 0.0)", body);
    case kSgn: return srcs(1) && WriteDst(in, "sign(" + s[0] + ")", body);
    case kAbs: return srcs(1) && WriteDst(in, "abs(" + s[0] + ")", body);
    case kNrm:
      return srcs(1) && WriteDst(in, "(" + s[0] + ") * inversesqrt(dot((" + s[0] + ").xyz, (" +
                                         s[0] + ").xyz))", body);
    case kSinCos:
      return srcs(1) && WriteDst(in, "vec4(cos(" + Scalar(s[0]) + "), sin(" + Scalar(s[0]) +
                                         "), 0.0, 0.0)", body);
    // Rounds to the nearest integer, with halves going up: 2.5 becomes 3 and -1.5 becomes -1. A
    // plain ivec4 conversion would cut off the fraction.
    case kMova:
      return srcs(1) && WriteDst(in, "ivec4(floor(" + s[0] + " + 0.5))", body, "ivec4");
    // mix with a bool vector selects per component without blending: the second operand where the
    // first is at least 0, otherwise the third. For a first operand of (-1, 0, 2, -3), x and w
    // come from the third operand, y and z from the second.
    case kCmp:
      return srcs(3) && WriteDst(in, "mix(" + s[2] + ", " + s[1] + ", greaterThanEqual(" + s[0] +
                                         ", vec4(0.0)))", body);
    case kCnd:
      return srcs(3) && WriteDst(in, "mix(" + s[2] + ", " + s[1] + ", greaterThan(" + s[0] +
                                         ", vec4(0.5)))", body);
    case kDp2Add:
      return srcs(3) && WriteDst(in, vec("dot((" + s[0] + ").xy, (" + s[1] + ").xy) + " +
                                         Scalar(s[2])), body);
    case kDsx:
      return srcs(1) && WriteDst(in, "dFdx(" + s[0] + ")", body);
    // Direct3D's screen y grows downwards and OpenGL's window y upwards, so the derivative changes
    // sign unless qel_flip_y says that the image is already drawn upside down.
    case kDsy:
      return srcs(1) && WriteDst(in, "(qel_flip_y ? dFdy(" + s[0] + ") : -dFdy(" + s[0] + "))", body);
    case kSetP:
      return needsControl() && srcs(2) &&
             WriteDst(in, Compare(in.control, s[0], s[1], true), body, "bvec4");
    // Discards the pixel if any component in the mask is below zero. r1.xyz gives
    // "any(lessThan(r1.xyz, vec3(0.0)))"; a single component needs a plain comparison, because
    // lessThan doesn't take scalars.
    case kTexKill: {
      const Operand& d = in.dst[0];
      std::string reg = d.type == kTemp ? "r" + std::to_string(d.index) : "v[" + std::to_string(d.index) + "]";
      std::string m = MaskSuffix(d.mask());
      std::string cond = m.size() == 1 ? "(" + reg + "." + m + " < 0.0)"
                                       : "any(lessThan(" + reg + "." + m + ", vec" +
                                             std::to_string(m.size()) + "(0.0)))";
      if (in.predicated) cond = "(" + PredComp(in.pred, 0) + ") && " + cond;
      body += "  if (" + cond + ") discard;\n";
      return true;
    }
    // The operands are fetched one by one instead of through srcs, since the second is a sampler
    // and Src would refuse it as a value.
    case kTex: case kTexLdl: case kTexLdd: {
      const Sampler* sm = nullptr;
      if (!SamplerOf(in, in.src[1], sm)) return false;
      if (!Src(in, in.src[0], s[0])) return false;
      if (in.op == kTexLdd && (!Src(in, in.src[2], s[2]) || !Src(in, in.src[3], s[3])))
        return false;
      if (in.op == kTex && in.control > 2)
        return Fail(in.at, "texld control " + std::to_string(in.control));
      // 2D textures take two coordinates, cube and volume textures three. That leaves w of the
      // coordinate operand free for the level, the divisor or the bias, depending on the
      // instruction.
      const char* coord = sm->type == SamplerType::Tex2D ? ".xy" : ".xyz";
      std::string c = "(" + s[0] + ")" + coord;
      std::string v;
      if (in.op == kTexLdl) {
        v = "textureLod(" + sm->name + ", " + c + ", (" + s[0] + ").w)";
      } else if (in.op == kTexLdd) {
        v = "textureGrad(" + sm->name + ", " + c + ", (" + s[2] + ")" + coord + ", (" + s[3] +
            ")" + coord + ")";
      } else if (in.control == 1) {
        v = "texture(" + sm->name + ", " + c + " / (" + s[0] + ").w)";
      } else if (in.control == 2) {
        v = "texture(" + sm->name + ", " + c + ", (" + s[0] + ").w)";
      } else {
        v = "texture(" + sm->name + ", " + c + ")";
      }
      // A swizzle on the sampler operand rearranges the fetched colour, not the coordinates.
      uint32_t swz = in.src[1].swizzle();
      if (swz != 0xE4) {
        v += '.';
        for (int k = 0; k < 4; ++k) v += kComps[(swz >> (2 * k)) & 3];
      }
      return WriteDst(in, v, body);
    }
    default: break;
  }
  return Fail(in.at, "instruction opcode " + std::to_string(in.op) + " is not translated");
}

// Builds the text in pieces and joins them at the end: head for declarations, mainBody for code
// before the first label, funcs for subroutines. Flow control is handled in the loop and other
// instructions go to EmitInstr. The declarations come last because they depend on what was
// collected.
bool Translator::Emit() {
  const std::string pre = Pre();
  std::string head = "#version 330 core\n";
  std::string funcs, mainBody;
  std::string* body = &mainBody;
  // Remembers which kind of block is innermost, so that else, endif, endloop and endrep can be
  // matched to their opening. Unbalanced code is refused here instead of producing broken GLSL.
  std::vector<uint16_t> blocks;  // open blocks of the current function
  uint32_t loopDepth = 0, depth = 0;
  bool inSub = false;
  std::vector<uint32_t> subs;

  auto close = [&](size_t at) {
    if (!blocks.empty()) return Fail(at, "flow control left open at the end of a function");
    return true;
  };
  for (const Instr& in : code_) {
    if (in.op == kDcl || in.op == kDef || in.op == kDefI || in.op == kDefB) continue;
    std::string cond;
    switch (in.op) {
      // A label ends the function before it and starts the next one. Requiring closed blocks here
      // also brings depth and loopDepth back to 0 for the new function.
      case kLabel:
        if (!close(in.at)) return false;
        if (inSub) funcs += "}\n";
        inSub = true;
        subs.push_back(in.src[0].index);
        funcs += "void qel_l" + std::to_string(in.src[0].index) + "() {\n";
        body = &funcs;
        continue;
      // In the main program this leaves qel_main and not the GLSL main, so the code that copies
      // the outputs still runs.
      case kRet:
        if (in.predicated) return Fail(in.at, "predicated ret");
        *body += "  return;\n";
        continue;
      case kCall: case kCallNz: {
        std::string call = "qel_l" + std::to_string(in.src[0].index) + "();";
        if (in.op == kCallNz) {
          if (!BoolSrc(in, in.src[1], cond)) return false;
          call = "if (" + cond + ") " + call;
        }
        if (in.predicated) call = "if (" + PredComp(in.pred, 0) + ") { " + call + " }";
        *body += "  " + call + "\n";
        continue;
      }
      case kIf: case kIfC: {
        if (in.predicated) return Fail(in.at, "predicated if");
        if (in.op == kIf) {
          if (!BoolSrc(in, in.src[0], cond)) return false;
        } else {
          std::string a, b;
          if (in.control < 1 || in.control > 6) return Fail(in.at, "comparison " + std::to_string(in.control));
          if (!Src(in, in.src[0], a) || !Src(in, in.src[1], b)) return false;
          cond = Compare(in.control, Scalar(a), Scalar(b), false);
        }
        // Ifs and loops share this counter; an else continues its if and doesn't count again.
        if (++depth > kMaxNesting) return Fail(in.at, "flow control nested too deep");
        blocks.push_back(kIf);
        *body += "  if (" + cond + ") {\n";
        continue;
      }
      case kElse:
        if (blocks.empty() || blocks.back() != kIf) return Fail(in.at, "else without if");
        // Changing the entry makes a second else for the same if fail the test above.
        blocks.back() = kElse;
        *body += "  } else {\n";
        continue;
      case kEndIf:
        if (blocks.empty() || (blocks.back() != kIf && blocks.back() != kElse))
          return Fail(in.at, "endif without if");
        blocks.pop_back();
        --depth;
        *body += "  }\n";
        continue;
      // The integer constant holds the count in x and, for loop, the start of aL in y and its step
      // in z. With (3, 10, 2, 0) the body runs with aL = 10, 12 and 14. An outer scope is opened
      // around the for, so that the saved values are local to this loop.
      case kLoop: case kRep: {
        if (in.predicated) return Fail(in.at, "predicated loop");
        const Operand& counter = in.op == kLoop ? in.src[1] : in.src[0];
        if (++depth > kMaxNesting) return Fail(in.at, "flow control nested too deep");
        // The nesting depth makes the variable names unique among nested loops. An if raises the
        // depth too, so the numbers may skip.
        std::string d = std::to_string(depth);
        std::string iv = IntConst(counter.index);
        std::string limit = "min(qel_li" + d + ".x, " + std::to_string(kMaxLoopCount) + ")";
        // aL is one global shared by all loops and subroutines, so its old value is saved here and
        // put back at endloop. rep doesn't touch aL and needs no copy.
        if (in.op == kLoop) {
          *body += "  { int qel_al" + d + " = aL; ivec4 qel_li" + d + " = " + iv + "; aL = qel_li" +
                   d + ".y;\n  for (int qel_n" + d + " = 0; qel_n" + d + " < " + limit +
                   "; ++qel_n" + d + ", aL += qel_li" + d + ".z) {\n";
        } else {
          *body += "  { ivec4 qel_li" + d + " = " + iv + ";\n  for (int qel_n" + d + " = 0; qel_n" +
                   d + " < " + limit + "; ++qel_n" + d + ") {\n";
        }
        blocks.push_back(in.op);
        ++loopDepth;
        continue;
      }
      case kEndLoop: case kEndRep: {
        uint16_t want = in.op == kEndLoop ? kLoop : kRep;
        if (blocks.empty() || blocks.back() != want) return Fail(in.at, "loop end without its loop");
        blocks.pop_back();
        --loopDepth;
        // Reads the depth before lowering it, which gives the number the matching loop used for
        // its names. aL is restored after the for, so a break also passes through the restore.
        std::string d = std::to_string(depth--);
        *body += in.op == kEndLoop ? "  }\n  aL = qel_al" + d + "; }\n" : "  } }\n";
        continue;
      }
      case kBreak: case kBreakC: case kBreakP: {
        // loopDepth counts loops of the current function alone. A subroutine called from a loop
        // can't break out of its caller, just as in GLSL.
        if (loopDepth == 0) return Fail(in.at, "break outside a loop");
        if (in.op == kBreakC) {
          std::string a, b;
          if (in.control < 1 || in.control > 6) return Fail(in.at, "comparison " + std::to_string(in.control));
          if (!Src(in, in.src[0], a) || !Src(in, in.src[1], b)) return false;
          cond = Compare(in.control, Scalar(a), Scalar(b), false);
        } else if (in.op == kBreakP) {
          if (!BoolSrc(in, in.src[0], cond)) return false;
        }
        // Combines the predicate with the condition of breakc or breakp. An empty cond afterwards
        // means a plain, unconditional break.
        if (in.predicated) cond = cond.empty() ? PredComp(in.pred, 0) : "(" + PredComp(in.pred, 0) + ") && " + cond;
        *body += cond.empty() ? "  break;\n" : "  if (" + cond + ") break;\n";
        continue;
      }
      default:
        if (!EmitInstr(in, *body)) return false;
    }
  }
  // The last function has no label after it to trigger this check.
  if (!close(code_.empty() ? 0 : code_.back().at)) return false;
  if (inSub) funcs += "}\n";

  // Declarations.
  head += "uniform bool qel_flip_y;\n";
  // RelIndex clamps to the full register count, so the uniform array must have that size when an
  // index is used. This has to precede the declaration below and the count handed to the caller.
  if (constRelative_) maxConst_ = lim_.consts;
  if (maxConst_) head += "uniform vec4 " + pre + "c[" + std::to_string(maxConst_) + "];\n";
  if (intUsed_) head += "uniform ivec4 " + pre + "i[16];\n";
  if (boolUsed_) head += "uniform bool " + pre + "b[16];\n";
  for (const Sampler& sm : samplers_) {
    const char* type = sm.type == SamplerType::Tex2D ? "sampler2D"
                       : sm.type == SamplerType::Cube ? "samplerCube" : "sampler3D";
    head += "uniform " + std::string(type) + " " + sm.name + ";\n";
  }
  // start copies the stage inputs into the register arrays before the shader body runs; finish
  // copies the output registers to the GLSL outputs after it.
  std::string start, finish;
  if (vs_) {
    for (const Decl& d : inDecls_) {
      std::string name = "vs_v" + std::to_string(d.reg);
      // Two semantics may share one register. The GLSL input is then declared once, while each
      // semantic still gets its own entry in attributes with the same location.
      bool seen = false;
      for (const Attribute& a : out_.attributes) seen |= a.location == d.reg;
      if (!seen) {
        head += "layout(location = " + std::to_string(d.reg) + ") in vec4 " + name + ";\n";
        start += "  v[" + std::to_string(d.reg) + "] = " + name + ";\n";
      }
      out_.attributes.push_back({d.sem, static_cast<uint8_t>(d.reg)});
    }
    for (const Decl& d : outDecls_) {
      std::string reg = "o[" + std::to_string(d.reg) + "]";
      std::string m = MaskSuffix(d.mask);
      if (d.sem == Semantic{kPosition, 0}) {
        // Direct3D clip space has z from 0 to w and OpenGL from -w to w, so z = 0 becomes -w and z
        // = w stays w. y is negated when the target is drawn upside down.
        finish += "  { vec4 p = " + reg + "; gl_Position = vec4(p.x, qel_flip_y ? -p.y : p.y, "
                  "2.0 * p.z - p.w, p.w); }\n";
        out_.outputs.push_back({d.sem, "gl_Position", false});
      } else if (d.sem == Semantic{kPSize, 0}) {
        // A point size is one number, taken from the first component in the declared mask.
        finish += "  gl_PointSize = " + reg + "." + m.substr(0, 1) + ";\n";
        out_.outputs.push_back({d.sem, "gl_PointSize", false});
      } else {
        std::string name = VaryingName(d.sem);
        head += "out vec4 " + name + ";\n";
        // Packs the declared components from x onwards and fills up with zeros: a mask of zw on o2
        // gives "vec4(o[2].zw, 0.0, 0.0)". The pixel shader side unpacks in the same way.
        std::string v = m.size() == 4 ? reg : "vec4(" + reg + "." + m;
        if (m.size() < 4) {
          for (size_t k = m.size(); k < 4; ++k) v += ", 0.0";
          v += ")";
        }
        finish += "  " + name + " = " + v + ";\n";
        out_.outputs.push_back({d.sem, name, false});
      }
    }
    // The two marker comments are places where LinkVertexSource inserts text. The strings must be
    // the same in both functions, or the insertion is skipped without an error.
    head += "// qel:link-decls\n";
    finish += "  // qel:link-writes\n";
    head += "vec4 v[16];\nvec4 o[12];\n";
  } else {
    for (const Decl& d : inDecls_) {
      std::string name = VaryingName(d.sem);
      head += std::string(d.centroid ? "centroid " : "") + "in vec4 " + name + ";\n";
      // Reverses the packing of the vertex shader: TEXCOORD1 declared as v1.zw is read with
      // "v[1].zw = v_TEXCOORD1.xy".
      std::string m = MaskSuffix(d.mask);
      start += "  v[" + std::to_string(d.reg) + "]." + m + " = " + name + "." +
               std::string("xyzw").substr(0, m.size()) + ";\n";
      out_.inputs.push_back({d.sem, name, d.centroid});
    }
    head += "vec4 v[10];\n";
    for (uint32_t k = 0; k < 4; ++k) {
      if (!(colorOut_ & (1u << k))) continue;
      std::string n = std::to_string(k);
      // Outputs are declared just for the colours that the shader writes. The working copy starts
      // at zero, so components that were never written have a defined value.
      head += "layout(location = " + n + ") out vec4 ps_oC" + n + ";\nvec4 oC" + n + " = vec4(0.0);\n";
      finish += "  ps_oC" + n + " = oC" + n + ";\n";
    }
    if (depthOut_) {
      // A vec4 so that writes with a mask work as for other registers; x is what reaches
      // gl_FragDepth.
      head += "vec4 oDepth = vec4(0.0);\n";
      finish += "  gl_FragDepth = oDepth.x;\n";
    }
    if (vpos_) {
      head += "uniform float qel_rt_height;\nvec4 qel_vPos;\n";
      // OpenGL pixel centres lie at .5 and rows count from the bottom, while vPos holds whole
      // numbers from the top. With a height of 480 and no flip, the bottom row has gl_FragCoord.y
      // = 0.5 and gives 479.
      start += "  qel_vPos = vec4(gl_FragCoord.x - 0.5, (qel_flip_y ? gl_FragCoord.y : "
               "qel_rt_height - gl_FragCoord.y) - 0.5, 0.0, 0.0);\n";
    }
    if (vface_) {
      head += "vec4 qel_vFace;\n";
      start += "  qel_vFace = vec4(gl_FrontFacing ? 1.0 : -1.0);\n";
    }
  }
  // Temporaries are globals, so that subroutines see the same registers as the main program. They
  // start at zero, since a read before the first write would be undefined in GLSL.
  for (uint32_t k = 0; k < 32; ++k)
    if (tempsUsed_ & (1u << k)) head += "vec4 r" + std::to_string(k) + " = vec4(0.0);\n";
  if (addrUsed_) head += "ivec4 a0 = ivec4(0);\n";
  head += "int aL = 0;\n";
  if (predUsed_) head += "bvec4 p0 = bvec4(false);\n";
  // Defined registers read through an index: a local copy of the whole
  // file would be indexed dynamically, which some compilers turn into a
  // branch per element.
  if (constRelative_ && !defF_.empty()) {
    // Tests the index against each defined register and falls back to the uniform array. If c5 is
    // defined, c[a0.x + 4] with a0.x = 1 calls this with 5 and gets the defined value.
    head += "vec4 qel_crel(int i) {\n";
    for (const auto& [reg, v] : defF_)
      head += "  if (i == " + std::to_string(reg) + ") return vec4(" + FloatLiteral(v[0]) + ", " +
              FloatLiteral(v[1]) + ", " + FloatLiteral(v[2]) + ", " + FloatLiteral(v[3]) + ");\n";
    head += "  return " + pre + "c[i];\n}\n";
  }
  // Both inputs must be positive before pow is called, because GLSL leaves pow undefined for a
  // negative base, and for a zero base with an exponent of zero or less.
  head += "vec4 qel_lit(vec4 s) {\n  float y = max(s.x, 0.0);\n"
          "  float z = (s.x > 0.0 && s.y > 0.0) ? pow(s.y, clamp(s.w, -128.0, 128.0)) : 0.0;\n"
          "  return vec4(1.0, y, z, 1.0);\n}\n";
  // Prototypes, because the main program and earlier subroutines may call functions whose bodies
  // come later in the text.
  for (uint32_t l : subs) head += "void qel_l" + std::to_string(l) + "();\n";

  // The shader body sits in its own function, between the input and output copies. Placed directly
  // in main, a ret would skip the output copies.
  out_.glsl = head + "void qel_main() {\n" + mainBody + "}\n" + funcs + "void main() {\n" +
              start + "  qel_main();\n" + finish + "}\n";
  out_.samplers = samplers_;
  // The number of vec4 the uniform array was declared with, or 0 if there is none. The integer and
  // bool arrays are declared with all 16 elements once one of them is read.
  out_.floatConstCount = maxConst_;
  out_.intConstCount = intUsed_ ? 16 : 0;
  out_.boolConstCount = boolUsed_ ? 16 : 0;
  // Lists the registers whose values are fixed in the shader. If constRelative_ is set they still
  // have a place in the uniform array, but qel_crel returns the defined value for them.
  for (const auto& [reg, v] : defF_) out_.definedFloat.push_back(static_cast<uint16_t>(reg));
  for (const auto& [reg, v] : defI_) out_.definedInt.push_back(static_cast<uint16_t>(reg));
  for (const auto& [reg, v] : defB_) out_.definedBool.push_back(static_cast<uint16_t>(reg));
  out_.colorOutputs = static_cast<uint8_t>(colorOut_);
  out_.writesDepth = depthOut_;
  out_.usesVPos = vpos_;
  out_.usesVFace = vface_;
  return true;
}

}  // namespace

// Both shader types build their names here, so outputs and inputs with equal semantics get equal
// names and OpenGL links them by name. Usage 5 with index 2 gives "v_TEXCOORD2".
std::string VaryingName(Semantic semantic) {
  const char* usage = semantic.usage <= kSample ? kUsageNames[semantic.usage] : "USAGE";
  return "v_" + std::string(usage) + std::to_string(semantic.index);
}

// On success error is empty. On failure it returns false with the first problem found, and out may
// be partly filled.
bool Translate(const uint32_t* tokens, size_t count, Translated& out, std::string& error) {
  error.clear();
  return Translator(tokens, count, out, error).Run();
}

// Returns a changed copy of the vertex source and leaves vs as it is, so one vertex shader can be
// linked with several pixel shaders. It covers two cases: inputs that the vertex shader doesn't
// write, and inputs that the pixel shader reads with centroid.
std::string LinkVertexSource(const Translated& vs, const Translated& ps) {
  std::string glsl = vs.glsl;
  std::string decls, writes;
  for (const Varying& in : ps.inputs) {
    bool written = false;
    for (const Varying& o : vs.outputs) written |= o.semantic == in.semantic;
    std::string plain = "out vec4 " + in.name + ";\n";
    // An input without a matching output would be a link error when the pixel shader uses it. The
    // added output supplies zeros and takes over centroid if the input has it.
    if (!written) {
      decls += (in.centroid ? "centroid " : "") + plain;
      writes += "  " + in.name + " = vec4(0.0);\n";
    } else if (in.centroid) {
      size_t at = glsl.find(plain);
      // Requires the match to be at the start of a line, so that centroid is put in front of the
      // whole declaration. The search text ends with ";\n", which keeps v_TEXCOORD1 from matching
      // v_TEXCOORD10.
      if (at != std::string::npos && (at == 0 || glsl[at - 1] == '\n'))
        glsl.insert(at, "centroid ");
    }
  }
  // Searches for the marker again at each call, because the insertions before it have moved the
  // text. The new lines go in front of the marker, which stays in the source as a comment.
  auto put = [&](const char* marker, const std::string& text) {
    size_t at = glsl.find(marker);
    if (at != std::string::npos) glsl.insert(at, text);
  };
  put("// qel:link-decls", decls);
  put("  // qel:link-writes", writes);
  return glsl;
}

}  // namespace d3d9sm3
