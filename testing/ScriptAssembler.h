#pragma once
// Script resources written byte by byte from their stored formats: variable
// layouts, models, functions, procedure blocks, rule sets, structure sets,
// script components, and threaded code built from keyword ids with labels
// for jumps. Keyword and value-type numbers are the stored ids >> 16.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/BigFileBuilder.h"

namespace qeltest::script {

// Keyword indices (stored id = index << 16).
namespace kw {
enum : uint32_t {
    Switch = 2003, UltraObj = 2060, UltraMdf = 2061, UltraUniv = 2063, UltraS = 2064, Return = 2070,
    ReturnTrack = 2071, ReturnInstance = 2072, Meta = 2073, DuringInit = 2074, During = 2075, Wait = 2076,
    CFloat = 2077, CInt = 2078, ExecTrack = 2079, CVector = 2080, PopProc = 2081, Call = 2082, InProcStack = 2083,
    OutProcStack = 2084, Field = 2088, FieldA1 = 2089, PoppProc = 2092, VCall = 2097, MCall = 2098,
    JumpFalseSp = 2100, Jump = 2101, JumpFalse = 2102, JumpTrue = 2103, JumpFF = 2104, JumpTrueSp = 2105,
    SLeft = 2510, SRight = 2511, OrOp = 2512, AndOp = 2513, ModuloOp = 2514, XorOp = 2515, Invert = 2516,
    Affect4 = 2550, AffectX = 2551, IntMinus = 2600, IntPlus = 2601, IntMul = 2602, IntDiv = 2603, IntNot = 2604,
    IntNeg = 2605, IntPlusAffect = 2606, IntIncAffect = 2607, IntDivAffect = 2611, IntEqual = 2630,
    IntDifferent = 2631, IntGreatEq = 2632, IntGreat = 2633, IntLessEq = 2634, IntLess = 2635,
    FloatMinus = 2700, FloatPlus = 2701, FloatMul = 2702, FloatDiv = 2703, FloatNeg = 2705, FloatEqual = 2730,
    FloatDifferent = 2731, FloatLess = 2735, VecEqual = 2800, VecMinus = 2802, VecPlus = 2803, VecMul1 = 2804,
    VecAffect = 2808, VecMulAffect = 2811, MMCall = 2813, LocalVar = 3002, LocalVarA1 = 3003, LocalVarA2 = 3004,
    FctVar = 3052, GlobalVar = 3102, GlobalVarA1 = 3103, GlobalVarEX = 3112, CSignal = 3118, ReturnPP = 3120,
    Affect44 = 3123, IntMinusCst = 3124, IntPlusCst = 3125, IntMulCst = 3126, ModuloCst = 3131,
    IntPlusAffectCst = 3137, LocalIncAffect = 3148, LocalDecAffect = 3149, JumpAnd = 3163, JumpOr = 3164,
    JumpTestEnd = 3165, DynClear = 3168, DynFree = 3169, DynAdd = 3170, DynGetNum = 3171, DynGetAt = 3172,
    DynSetGran = 3173, DynRemoveAt = 3174, DynSetAt = 3175, DynInsAt = 3176, DynSort = 3177, MakeAddress = 3249,
    PIntSet = 3250, PIntGet = 3251, PIntAdd = 3252, PInt16Set = 3263, PInt16Get = 3264,
};
}  // namespace kw

// Value-type numbers used in code and layouts.
namespace vt {
enum : uint32_t { Int = 20, Float = 21, Vector = 22, String = 23, ObjectRef = 25, ComponentRef = 26, Stock = 29,
                  Struct = 47, Signal = 60, DynArray = 77 };
}

// Threaded code: stored ids with inline operands. Jumps name labels; Build
// turns them into word counts from the operand word.
class Code {
public:
    Code& Op(uint32_t keywordIndex);                 // keyword id
    Code& Op1(uint32_t keywordIndex, uint32_t operand);
    Code& Op2(uint32_t keywordIndex, uint32_t a, uint32_t b);
    Code& Int(int32_t v);                            // value type 20 literal
    Code& Float(float v);                            // value type 21 literal
    Code& Vec(float x, float y, float z);            // value type 22 literal
    Code& Text(const std::string& text);             // value type 23 literal
    Code& Jump(uint32_t keywordIndex, const std::string& label);
    Code& Label(const std::string& name);
    // The switch: pairs of (value, label); a default label or none.
    Code& Switch(const std::vector<std::pair<int32_t, std::string>>& cases, const std::string& defaultLabel = "");
    // Name-bound instruction: words before the name (keys), then the
    // resolution word -1, the stamp (the name's word count) and the name.
    Code& Named(uint32_t keywordIndex, const std::string& name, const std::vector<uint32_t>& keys = {});
    Code& GlobalVar(uint32_t offset, uint32_t size) { return Op2(kw::GlobalVar, offset, size); }
    Code& Raw(uint32_t word);
    Code& End();  // the end marker
    std::vector<uint32_t> Build() const;
    size_t Size() const { return words_.size(); }

private:
    struct Fixup {
        size_t at;
        std::string label;
        size_t base;  // word the count is taken from
    };
    std::vector<uint32_t> words_;
    std::map<std::string, size_t> labels_;
    std::vector<Fixup> fixups_;
};

struct Var {
    std::string name;
    uint32_t type = vt::Int;   // value-type number
    uint32_t offset = 0;
    uint32_t size = 4;
    uint32_t dims[3] = {0, 0, 0};
    uint16_t flags = 0;
    uint32_t attribute = 0x10000;
    int32_t position = -1;     // -1: the element's index
    struct Layout* nested = nullptr;  // types 47 and 77: a nested layout (none: 0xABCD6666)
};

// A stored variable layout.
struct Layout {
    enum Head { kPlain, kMarker, kMarkerSub } head = kMarker;
    uint32_t baseOffset = 0;
    uint32_t subVersion = 0;
    std::vector<Var> vars;
    uint32_t byteSize = 0;
    std::optional<std::vector<uint32_t>> init;  // initial data words
    int64_t storedCount = -1;                   // -1: vars.size()
};
void AppendLayout(ResourceBuilder& out, const Layout& layout);
// The nested form: head word passed in, written first by the element.
void AppendNestedLayout(ResourceBuilder& out, const Layout& layout);
// A code block: count, words, the debug-only word (functions alone have
// it), the skipped copy.
void AppendCode(ResourceBuilder& out, const std::vector<uint32_t>& words, bool debugWord, int64_t storedCount = -1);

// Layout of n int variables "v0".."v<n-1>" at 4-byte offsets.
Layout Ints(uint32_t n, uint32_t baseOffset = 0);

enum PartKind : uint32_t { kFunction = 1, kProcBlock = 2, kRuleSet = 3, kStructSet = 4 };

struct ModelFile {
    uint32_t baseKey = 0;
    Layout vars;
    std::vector<uint32_t> initFunctions;
    int64_t storedInitCount = -1;
    std::string libraryName, className;  // the 512-byte block when either is set
    bool nativeBlock = false;
    uint32_t trailingBytes = 0;          // extra payload bytes at the end
    std::vector<std::pair<uint32_t, PartKind>> parts;
};
Bytes ModelResource(const ModelFile& m);

struct FunctionFile {
    bool marked = true;
    std::string name = "f";
    uint32_t flags = 0;
    Layout locals;
    std::vector<uint32_t> code;
    int64_t storedCodeCount = -1;
};
Bytes FunctionResource(const FunctionFile& f);

struct ProcFile {
    Layout locals;
    std::string name;
    uint16_t flags = 0;
    std::vector<uint32_t> code;
};
struct ProcBlockFile {
    Layout vars;
    std::vector<ProcFile> procs;
    uint32_t blockKey = 0;
};
Bytes ProcBlockResource(const ProcBlockFile& b);

struct RuleFile {
    uint16_t flags = 0, group = 0, number = 0;
    Layout locals;
    std::string name;
    std::vector<uint32_t> in, out, exec;
    uint16_t sectorId = 0;
};
struct RuleSetFile {
    uint16_t version = 3;
    std::vector<RuleFile> rules;
    std::vector<uint32_t> groupModes;
};
Bytes RuleSetResource(const RuleSetFile& s);

struct StructEntryFile {
    std::string name, secondName;
    Layout layout;
};
Bytes StructSetResource(bool twoNames, const std::vector<StructEntryFile>& entries);

// A script component (".ins"): the common engine-type header (type 0), the
// model key and the own variables.
Bytes ComponentResource(uint32_t modelKey, const Layout& ownVars, uint16_t version = 0);

}  // namespace qeltest::script
