/*
 * Turns vs_3_0 or ps_3_0 assembly text into the Direct3D 9 token stream: a version token, an
 * opcode token with its operand tokens for each instruction, then the end token. Run feeds the
 * text line by line to Line, which splits off the comment, predicate, suffixes and operands and
 * hands the operands to Operand. Operand in turn relies on Register, Swizzle and Mask. The version
 * line has to come before the first instruction, and Fail ends the run with an exception that
 * names the current line.
 */
#include "Sm3Assembler.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace testing_sm3 {
namespace {

// Token layout (instruction, parameter and declaration tokens).
constexpr uint32_t kParamBit = 0x80000000u;
// Belongs to the opcode token, whereas kRelativeBit belongs to an operand's token and says that an
// address token follows it.
constexpr uint32_t kPredicatedBit = 1u << 28;
constexpr uint32_t kRelativeBit = 1u << 13;
// The components x, y, z, w as two bits each, x lowest: 0 | 1 << 2 | 2 << 4 | 3 << 6.
constexpr uint32_t kIdentitySwizzle = 0xE4;

// The five-bit register type is split: its low three bits go to bits 28 to 30, the upper two to
// bits 11 and 12. Type 10, the samplers, gives 0xA0000800 for s0.
uint32_t RegBits(uint32_t type, uint32_t index) {
  return kParamBit | ((type & 7) << 28) | ((type & 0x18) << 8) | (index & 0x7FF);
}

// The opcode and the number of operands the text must give. These aren't token counts, since an
// operand with a relative address makes two tokens.
struct OpDef {
  uint16_t code;
  int dsts;
  int srcs;
};

// The three entries with code 66 differ only in the control bits that Line sets. "ifc" and
// "breakc" are reached by writing if_gt, break_ne and the like. The dcl and def instructions have
// no entry because Line builds their bodies itself. texkill counts its register as a destination,
// so it takes a write mask and not a swizzle.
const std::map<std::string, OpDef>& Ops() {
  static const std::map<std::string, OpDef> ops = {
      {"nop", {0, 0, 0}},     {"mov", {1, 1, 1}},     {"add", {2, 1, 2}},     {"sub", {3, 1, 2}},
      {"mad", {4, 1, 3}},     {"mul", {5, 1, 2}},     {"rcp", {6, 1, 1}},     {"rsq", {7, 1, 1}},
      {"dp3", {8, 1, 2}},     {"dp4", {9, 1, 2}},     {"min", {10, 1, 2}},    {"max", {11, 1, 2}},
      {"slt", {12, 1, 2}},    {"sge", {13, 1, 2}},    {"exp", {14, 1, 1}},    {"log", {15, 1, 1}},
      {"lit", {16, 1, 1}},    {"dst", {17, 1, 2}},    {"lrp", {18, 1, 3}},    {"frc", {19, 1, 1}},
      {"m4x4", {20, 1, 2}},   {"m4x3", {21, 1, 2}},   {"m3x4", {22, 1, 2}},   {"m3x3", {23, 1, 2}},
      {"m3x2", {24, 1, 2}},   {"call", {25, 0, 1}},   {"callnz", {26, 0, 2}}, {"loop", {27, 0, 2}},
      {"ret", {28, 0, 0}},    {"endloop", {29, 0, 0}}, {"label", {30, 0, 1}}, {"pow", {32, 1, 2}},
      {"crs", {33, 1, 2}},    {"sgn", {34, 1, 3}},    {"abs", {35, 1, 1}},    {"nrm", {36, 1, 1}},
      {"sincos", {37, 1, 1}}, {"rep", {38, 0, 1}},    {"endrep", {39, 0, 0}}, {"if", {40, 0, 1}},
      {"ifc", {41, 0, 2}},    {"else", {42, 0, 0}},   {"endif", {43, 0, 0}},  {"break", {44, 0, 0}},
      {"breakc", {45, 0, 2}}, {"mova", {46, 1, 1}},   {"texkill", {65, 1, 0}}, {"texld", {66, 1, 2}},
      {"texldp", {66, 1, 2}}, {"texldb", {66, 1, 2}}, {"expp", {78, 1, 1}},   {"logp", {79, 1, 1}},
      {"cnd", {80, 1, 3}},    {"cmp", {88, 1, 3}},    {"dp2add", {90, 1, 3}}, {"dsx", {91, 1, 1}},
      {"dsy", {92, 1, 1}},    {"texldd", {93, 1, 4}}, {"setp", {94, 1, 2}},   {"texldl", {95, 1, 2}},
      {"breakp", {96, 0, 1}},
  };
  return ops;
}

// These values go into the opcode token from bit 16 up.
const std::map<std::string, uint32_t>& Comparisons() {
  static const std::map<std::string, uint32_t> c = {{"gt", 1}, {"eq", 2}, {"ge", 3},
                                                    {"lt", 4}, {"ne", 5}, {"le", 6}};
  return c;
}

// A name's position is its usage code in the dcl token (texcoord is 5), so the order is fixed. The
// search in Line uses 14, the length of this list, as its end.
const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize",
                               "texcoord", "tangent", "binormal", "tessfactor", "positiont",
                               "color", "fog", "depth", "sample"};

// Trimming \r lets text with CRLF line ends through, as getline leaves that character on the line.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Commas inside brackets don't split. An empty operand in the middle is kept and later fails as a
// register name; one at the end is dropped, so "r0, r1," gives two operands.
std::vector<std::string> SplitOperands(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  int bracket = 0;
  for (char c : s) {
    if (c == '[') ++bracket;
    if (c == ']') --bracket;
    if (c == ',' && bracket == 0) {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!Trim(cur).empty()) out.push_back(Trim(cur));
  return out;
}

// Holds the state of a single run. Nothing is reset afterwards, so each text needs an Assembler of
// its own.
class Assembler {
 public:
  explicit Assembler(const std::string& text) : text_(text) {}
  std::vector<uint32_t> Run();

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw AssembleError("line " + std::to_string(line_) + ": " + what);
  }
  void Line(std::string text);
  // A register name (no modifiers): type and index.
  void Register(const std::string& name, uint32_t& type, uint32_t& index) const;
  // Parses "c[a0.x + 3]", "c3[aL]", "v[aL]", "r0"; returns the tokens.
  std::vector<uint32_t> Operand(std::string op, bool dst, uint32_t resultMod);
  uint32_t Swizzle(const std::string& s) const;
  uint32_t Mask(const std::string& s) const;
  uint32_t Number(const std::string& s, bool isFloat) const;

  // A reference and not a copy, so the text has to outlive the object.
  const std::string& text_;
  int line_ = 0;
  bool vertex_ = false;
  bool haveVersion_ = false;
  std::vector<uint32_t> out_;
};

// A short swizzle repeats its last letter: "xy" is read as x, y, y, y and gives 0x54. An empty one
// means xyzw.
uint32_t Assembler::Swizzle(const std::string& s) const {
  if (s.empty()) return kIdentitySwizzle;
  if (s.size() > 4) Fail("swizzle ." + s);
  uint32_t comps[4];
  for (size_t i = 0; i < 4; ++i) {
    char c = s[std::min(i, s.size() - 1)];
    const char* at = std::strchr("xyzw", c);
    const char* at2 = std::strchr("rgba", c);
    // strchr also finds the terminating zero, so a zero character has to be refused separately.
    if (c == 0 || (!at && !at2)) Fail("swizzle ." + s);
    comps[i] = static_cast<uint32_t>(at ? at - "xyzw" : at2 - "rgba");
  }
  return comps[0] | comps[1] << 2 | comps[2] << 4 | comps[3] << 6;
}

// Bit 0 is x and bit 3 is w, and an empty mask writes all four. Letters must ascend without
// repeats: "xz" gives 5, while "zx" and "xx" fail.
uint32_t Assembler::Mask(const std::string& s) const {
  if (s.empty()) return 0xF;
  uint32_t m = 0;
  int last = -1;
  for (char c : s) {
    const char* at = std::strchr("xyzw", c);
    const char* at2 = std::strchr("rgba", c);
    if (c == 0 || (!at && !at2)) Fail("write mask ." + s);
    int k = static_cast<int>(at ? at - "xyzw" : at2 - "rgba");
    if (k <= last) Fail("write mask ." + s + " out of order");
    last = k;
    m |= 1u << k;
  }
  return m;
}

// Looks for a whole-name match first, then for a prefix with a number behind it; a name that fits
// neither ends in Fail.
void Assembler::Register(const std::string& name, uint32_t& type, uint32_t& index) const {
  struct Named {
    const char* name;
    uint32_t type;
    uint32_t index;
  };
  static const Named fixed[] = {{"a0", 3, 0},    {"aL", 15, 0},   {"p0", 19, 0},
                                {"oDepth", 9, 0}, {"vPos", 17, 0}, {"vFace", 17, 1}};
  for (const Named& n : fixed)
    if (name == n.name) {
      type = n.type;
      index = n.index;
      return;
    }
  struct Prefix {
    const char* prefix;
    uint32_t type;
  };
  static const Prefix prefixes[] = {{"oC", 8}, {"r", 0}, {"v", 1}, {"c", 2}, {"i", 7},
                                    {"b", 14}, {"s", 10}, {"o", 6}, {"l", 18}};
  for (const Prefix& p : prefixes) {
    size_t n = std::strlen(p.prefix);
    if (name.compare(0, n, p.prefix) != 0) continue;
    std::string digits = name.substr(n);
    // Only digits may follow the prefix, so "oC1" can't be taken for "o" and the order of the
    // table doesn't matter.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    type = p.type;
    index = static_cast<uint32_t>(std::stoul(digits));
    // The token has eleven bits for the index, so 2047 is the highest.
    if (index > 0x7FF) Fail("register " + name);
    return;
  }
  Fail("register " + name);
}

// Peels the text from the outside in: sign, components, _abs, then the bracket. The order matters,
// as in "-r1_abs.x" the suffix is at the end only once ".x" is gone. Returns the operand's token,
// followed by the address token if there is a bracket.
std::vector<uint32_t> Assembler::Operand(std::string op, bool dst, uint32_t resultMod) {
  uint32_t modifier = 0;
  bool negate = false, notFlag = false;
  if (!op.empty() && op[0] == '-') {
    negate = true;
    op = Trim(op.substr(1));
  } else if (!op.empty() && op[0] == '!') {
    notFlag = true;
    op = Trim(op.substr(1));
  }
  // Components after the last '.' outside brackets.
  std::string comps;
  size_t close = op.rfind(']');
  size_t dot = op.rfind('.');
  // A dot before the closing bracket belongs to the address register: "c[a0.x]" has no components
  // of its own, "c[a0.x].y" has y.
  if (dot != std::string::npos && (close == std::string::npos || dot > close)) {
    comps = op.substr(dot + 1);
    op = op.substr(0, dot);
  }
  bool abs = false;
  if (op.size() > 4 && op.compare(op.size() - 4, 4, "_abs") == 0) {
    abs = true;
    op = op.substr(0, op.size() - 4);
  }
  // Source modifier codes: 1 negates, 11 takes the absolute value, 12 negates that, 13 is the
  // predicate's "!".
  modifier = notFlag ? 13 : abs ? (negate ? 12 : 11) : negate ? 1 : 0;
  if (dst && modifier) Fail("modifier on a destination");

  std::vector<uint32_t> rel;
  size_t open = op.find('[');
  uint32_t type = 0, index = 0;
  if (open != std::string::npos) {
    if (op.back() != ']') Fail("operand " + op);
    std::string base = op.substr(0, open);
    std::string inner = op.substr(open + 1, op.size() - open - 2);
    uint32_t offset = 0;
    size_t plus = inner.find('+');
    if (plus != std::string::npos) {
      // The constant part may stand inside the bracket, before it, or in both places; the two add
      // up, so "c3[a0.x + 2]" has index 5.
      offset = static_cast<uint32_t>(std::stoul(Trim(inner.substr(plus + 1))));
      inner = Trim(inner.substr(0, plus));
    }
    inner = Trim(inner);
    std::string relComp;
    size_t rdot = inner.find('.');
    if (rdot != std::string::npos) {
      relComp = inner.substr(rdot + 1);
      inner = inner.substr(0, rdot);
    }
    uint32_t rtype, rindex;
    Register(inner, rtype, rindex);
    // Only a0 and aL can serve as an address.
    if (rtype != 3 && rtype != 15) Fail("relative address through " + inner);
    if (relComp.size() > 1) Fail("relative address component ." + relComp);
    // One component is chosen, x when none is written, and Swizzle repeats it over all four
    // places.
    rel.push_back(RegBits(rtype, rindex) | Swizzle(relComp.empty() ? "x" : relComp) << 16);
    // A bare "c" before the bracket means c0, because Register insists on a number.
    if (base.find_first_of("0123456789") == std::string::npos) base += "0";
    Register(base, type, index);
    index += offset;
  } else {
    Register(op, type, index);
  }
  uint32_t token = RegBits(type, index) | (rel.empty() ? 0 : kRelativeBit);
  // The bits from 16 up differ by role: a destination has a four-bit mask and then the result
  // modifiers at bit 20, a source has an eight-bit swizzle and then its modifier at bit 24. So
  // r0.xy as a destination is 0x80030000, and 0x80130000 with _sat.
  if (dst)
    token |= Mask(comps) << 16 | resultMod << 20;
  else
    token |= Swizzle(comps) << 16 | modifier << 24;
  std::vector<uint32_t> out{token};
  out.insert(out.end(), rel.begin(), rel.end());
  return out;
}

uint32_t Assembler::Number(const std::string& s, bool isFloat) const {
  std::string t = Trim(s);
  char* end = nullptr;
  if (isFloat) {
    float f = std::strtof(t.c_str(), &end);
    // Text left over after the number is an error, and so is an empty value, for which strtof
    // would give 0.
    if (t.empty() || *end) Fail("number " + t);
    uint32_t bits;
    // The token is the float's bit pattern, not its value converted: 1.0 becomes 0x3F800000.
    std::memcpy(&bits, &f, 4);
    return bits;
  }
  // Base 0 takes the prefix into account: "0x10" is 16 and "010" is 8.
  long v = std::strtol(t.c_str(), &end, 0);
  if (t.empty() || *end) Fail("integer " + t);
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}

void Assembler::Line(std::string text) {
  for (const char* c : {"//", ";"}) {
    size_t at = text.find(c);
    if (at != std::string::npos) text = text.substr(0, at);
  }
  text = Trim(text);
  // Blank and comment lines make no tokens and may also stand before the version.
  if (text.empty()) return;
  if (!haveVersion_) {
    if (text == "vs_3_0")
      vertex_ = true;
    else if (text != "ps_3_0")
      Fail("expected vs_3_0 or ps_3_0, found " + text);
    out_.push_back(vertex_ ? 0xFFFE0300u : 0xFFFF0300u);
    haveVersion_ = true;
    return;
  }
  std::vector<uint32_t> pred;
  if (text[0] == '(') {
    size_t close = text.find(')');
    if (close == std::string::npos) Fail("predicate without ')'");
    // Read as a source operand, so that "(!p0.x)" gets its "!" and its swizzle in the usual way.
    pred = Operand(Trim(text.substr(1, close - 1)), false, 0);
    text = Trim(text.substr(close + 1));
  }
  size_t space = text.find_first_of(" \t");
  std::string name = space == std::string::npos ? text : text.substr(0, space);
  std::vector<std::string> operands =
      space == std::string::npos ? std::vector<std::string>{} : SplitOperands(text.substr(space + 1));

  // Suffixes: _sat, _pp, _centroid, comparisons, dcl usages.
  std::vector<std::string> parts;
  {
    std::stringstream ss(name);
    std::string part;
    while (std::getline(ss, part, '_')) parts.push_back(part);
  }
  std::string base = parts[0];
  uint32_t resultMod = 0, control = 0;
  bool hasComparison = false;
  std::string dclPart;
  // The order of suffixes is free: mul_sat_pp and mul_pp_sat both give resultMod 3. For dcl, the
  // first suffix that is neither a modifier nor a comparison is kept as the usage or texture type.
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p == "sat") resultMod |= 1;
    else if (p == "pp") resultMod |= 2;
    else if (p == "centroid") resultMod |= 4;
    else if (Comparisons().count(p)) {
      control = Comparisons().at(p);
      hasComparison = true;
    } else if (base == "dcl" && dclPart.empty()) dclPart = p;
    else Fail("suffix _" + p + " of " + name);
  }

  // Takes control by reference, because the texldp and texldb lines set it after this point.
  auto emit = [&](uint32_t opcode, const std::vector<uint32_t>& body, bool predicated) {
    // The length field has four bits. It counts the tokens behind the opcode token, so "mov r0,
    // r1" starts with 0x02000001.
    if (body.size() > 15) Fail("instruction too long");
    out_.push_back(opcode | control << 16 | static_cast<uint32_t>(body.size()) << 24 |
                   (predicated ? kPredicatedBit : 0));
    out_.insert(out_.end(), body.begin(), body.end());
  };

  if (base == "dcl") {
    if (operands.size() != 1) Fail("dcl takes one register");
    uint32_t dcl = kParamBit;
    // Texture types are tested before usages because "2d" starts with a digit, where the usage
    // branch would begin its index. A bare dcl, as in "dcl vPos.xy", leaves just the parameter
    // bit.
    if (dclPart == "2d") dcl |= 2u << 27;
    else if (dclPart == "cube") dcl |= 3u << 27;
    else if (dclPart == "volume") dcl |= 4u << 27;
    else if (!dclPart.empty()) {
      size_t digit = dclPart.find_first_of("0123456789");
      std::string usage = dclPart.substr(0, digit);
      uint32_t index = digit == std::string::npos ? 0 : std::stoul(dclPart.substr(digit));
      uint32_t code = 0;
      while (code < 14 && usage != kUsages[code]) ++code;
      if (code == 14) Fail("dcl usage " + usage);
      // The usage is in the low bits and its index from bit 16 up: texcoord3 gives 0x80030005.
      dcl |= code | index << 16;
    }
    std::vector<uint32_t> body{dcl};
    auto reg = Operand(operands[0], true, resultMod);
    body.insert(body.end(), reg.begin(), reg.end());
    emit(31, body, false);
    return;
  }
  if (base == "def" || base == "defi" || base == "defb") {
    size_t values = base == "defb" ? 1 : 4;
    if (operands.size() != 1 + values) Fail(base + " takes a register and " + std::to_string(values) + " values");
    // The values follow the register as plain words, with no swizzle or parameter bit. "def c0, 1,
    // 0, 0, 0" gives 0x05000051, 0xA00F0000, 0x3F800000 and three zeros.
    std::vector<uint32_t> body = Operand(operands[0], true, 0);
    for (size_t i = 0; i < values; ++i) {
      if (base == "defb")
        body.push_back(operands[1] == "true" ? 1u : operands[1] == "false" ? 0u : Number(operands[1], false));
      else
        body.push_back(Number(operands[1 + i], base == "def"));
    }
    emit(base == "def" ? 81 : base == "defi" ? 48 : 47, body, false);
    return;
  }
  // The text writes the plain and the comparing form with one name; the suffix decides which
  // opcode is meant, and with it how many operands are expected.
  std::string key = base;
  if (hasComparison && base == "if") key = "ifc";
  if (hasComparison && base == "break") key = "breakc";
  auto it = Ops().find(key);
  if (it == Ops().end()) Fail("instruction " + name);
  const OpDef& def = it->second;
  // Projected and biased sampling are texld with control 1 or 2, not opcodes of their own.
  if (base == "texldp") control = 1;
  if (base == "texldb") control = 2;
  // Control 0 is no comparison, so these three can't do without a suffix.
  if ((key == "ifc" || key == "breakc" || key == "setp") && !hasComparison) Fail(name + " needs a comparison");
  size_t want = static_cast<size_t>(def.dsts + def.srcs);
  if (operands.size() != want) Fail(name + " takes " + std::to_string(want) + " operands");
  std::vector<uint32_t> body;
  for (size_t i = 0; i < operands.size(); ++i) {
    bool isDst = static_cast<int>(i) < def.dsts;
    auto toks = Operand(operands[i], isDst, isDst ? resultMod : 0);
    body.insert(body.end(), toks.begin(), toks.end());
    // "(p0) mov r0, r1" therefore has the body r0, p0, r1 and the opcode token 0x13000001.
    if (isDst && !pred.empty()) body.insert(body.end(), pred.begin(), pred.end());
  }
  // The predicate operand follows the destination, or leads when there is none.
  if (!pred.empty() && def.dsts == 0) body.insert(body.begin(), pred.begin(), pred.end());
  emit(def.code, body, !pred.empty());
}

// Counts lines before handling them, so errors are numbered from 1, with blank lines included.
std::vector<uint32_t> Assembler::Run() {
  std::stringstream ss(text_);
  std::string line;
  while (std::getline(ss, line)) {
    ++line_;
    Line(line);
  }
  // Reached when the text holds nothing but blanks and comments; the error then carries the number
  // of the last line.
  if (!haveVersion_) Fail("no version line");
  out_.push_back(0x0000FFFFu);
  return out_;
}

}  // namespace

// The temporary Assembler lives no longer than this statement, so its reference to text stays
// valid throughout.
std::vector<uint32_t> Assemble(const std::string& text) { return Assembler(text).Run(); }

}  // namespace testing_sm3
