// Fused instructions: the linker replaces the first word of frequent
// instruction sequences by one evaluator that does the whole sequence. Only
// that word changes; the words behind it stay valid instructions, so a jump
// into the middle of a sequence still runs it instruction by instruction,
// and walks over linked code see the original instructions.
//
// Internal ids use library number 0xFFFD, which no stored code may name.

#include <cstdio>
#include <vector>

#include "script/vm/FrameProtocol.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"

using namespace scr;

uintptr_t SCR_KW_GlobalVar(uint32_t* ip);
uintptr_t SCR_KW_PopProc(uint32_t* ip);

namespace {

inline uint8_t* LocalsBase() { return SCR_Locals + SCR_VM->frames[SCR_VM->frameIndex].localsOffset; }
inline uint8_t* LocalAt(uint32_t packed) { return LocalsBase() + (packed & 0xFFFF); }
inline int32_t LocalInt(uint32_t packed) { return I32(LocalAt(packed)); }

// Whether the pushes of the instructions a fused one replaces fit: they
// would end the instance at the bound, which the general forms then do.
inline bool StackRoom(uint32_t items) {
    const SCR_ValueStack& s = SCR_Stack;
    return s.count + items <= SCR_StackItems && s.length + 4 * items <= SCR_StackBytes;
}

// The 4-byte component variable at offset for a run of accesses that all
// take the kept component: no target prefix is pending, and the component
// is a live script component whose area holds it. Null otherwise, and the
// general forms take over.
inline uint8_t* OwnVariable(uint32_t offset) {
    const SCR_VMState* vm = SCR_VM;
    const uintptr_t c = vm->currentComponent;
    if (c != vm->keptComponent || !IsScriptComponent(reinterpret_cast<const void*>(c))) return nullptr;
    const auto* s = static_cast<const SCR_Component*>(reinterpret_cast<const MDF*>(c));
    if (!s->currentArea || uint64_t(offset) + 4 > s->areaSize) return nullptr;
    return s->currentArea + offset;
}

// localvar of a plain local: its offset and size packed into the operand.
uintptr_t LocalDirect(uint32_t* ip) {
    if (!SCR_PushRef(LocalAt(ip[1]), ip[1] >> 16)) return Full(ip);
    return Next(ip, 2);
}

// localvar a; localvar b
uintptr_t LocalPair(uint32_t* ip) {
    if (!SCR_PushRef(LocalAt(ip[1]), ip[1] >> 16) || !SCR_PushRef(LocalAt(ip[3]), ip[3] >> 16)) return Full(ip);
    return Next(ip, 4);
}

// localvar a; <int op>_cst c
template <typename Op>
uintptr_t LocalCst(uint32_t* ip) {
    if (!SCR_PushInt(Op()(LocalInt(ip[1]), static_cast<int32_t>(ip[3])))) return Full(ip);
    return Next(ip, 4);
}

// localvar a; int k; <compare>; jumpfalsesp L (the branch counted from the
// jump's own word, as the jump counts it)
template <typename Cmp>
uintptr_t LocalCompareJump(uint32_t* ip) {
    if (Cmp()(LocalInt(ip[1]), static_cast<int32_t>(ip[3]))) return Next(ip, 7);
    return BranchTo(ip + 5, ip + 6 + static_cast<int32_t>(ip[6]));
}

// The component-variable forms: globalvar o 4 at their head.

// globalvar a; <int op>_cst c
template <typename Op>
uintptr_t GlobalCst(uint32_t* ip) {
    const uint8_t* p = OwnVariable(ip[1]);
    if (!p || !StackRoom(1)) return SCR_KW_GlobalVar(ip);
    SCR_PushInt(Op()(I32(p), static_cast<int32_t>(ip[4])));
    return Next(ip, 5);
}

// globalvar a; int k; <compare>; jumpfalsesp L
template <typename Cmp>
uintptr_t GlobalCompareJump(uint32_t* ip) {
    const uint8_t* p = OwnVariable(ip[1]);
    if (!p || !StackRoom(2)) return SCR_KW_GlobalVar(ip);
    if (Cmp()(I32(p), static_cast<int32_t>(ip[4]))) return Next(ip, 8);
    return BranchTo(ip + 6, ip + 7 + static_cast<int32_t>(ip[7]));
}

// globalvar a; intincaffect, and with a jump behind
uintptr_t GlobalInc(uint32_t* ip) {
    uint8_t* p = OwnVariable(ip[1]);
    if (!p || !StackRoom(1)) return SCR_KW_GlobalVar(ip);
    Put(p, U32(p) + 1u);
    SCR_EndStatement();
    return Next(ip, 4);
}
uintptr_t GlobalIncJump(uint32_t* ip) {
    uint8_t* p = OwnVariable(ip[1]);
    if (!p || !StackRoom(1)) return SCR_KW_GlobalVar(ip);
    Put(p, U32(p) + 1u);
    SCR_EndStatement();
    return BranchTo(ip + 4, ip + 5 + static_cast<int32_t>(ip[5]));
}

// globalvar t; globalvar t; E; <int op>; affect4 as LocalCompound does it:
// the two references would stand below what E pushes.
template <typename Op>
uintptr_t GlobalCompound(uint32_t* ip) {
    uint8_t* t = OwnVariable(ip[1]);
    if (!t || !StackRoom(3)) return SCR_KW_GlobalVar(ip);
    uint32_t* e = ip + 6;
    const uintptr_t r = SCR_Dispatch[*e](e);
    if (SCR_IsStatus(r)) return r;
    int32_t v;
    if (!SCR_PopInt(v)) return Under(ip);
    Put(t, Op()(I32(t), v));
    SCR_EndStatement();
    return r + 2 * sizeof(uint32_t);
}

// popproc 4 o, K times: the parameters of a callee, the last one on top.
template <uint32_t K>
uintptr_t PopInts(uint32_t* ip) {
    const SCR_Frame* f = SCR_CurrentFrame();
    const SCR_ValueStack& s = SCR_Stack;
    if (s.count < K || s.length < 4 * K) return SCR_KW_PopProc(ip);
    for (uint32_t j = 0; j < K; ++j)
        if (uint64_t(ip[3 * j + 2]) + 4 > f->localsSize || s.sizes[s.count - 1 - j] < 4) return SCR_KW_PopProc(ip);
    uint8_t* locals = SCR_Locals + f->localsOffset;
    for (uint32_t j = 0; j < K; ++j) std::memcpy(locals + ip[3 * j + 2], s.items[s.count - 1 - j], 4);
    SCR_Stack.count -= K;
    SCR_Stack.length -= 4 * K;
    return Next(ip, 3 * K);
}

// <int op>; affect4
template <typename Op>
uintptr_t OpAffect(uint32_t* ip) {
    int32_t b, a;
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    uint8_t* t = SCR_PopValue(4);
    if (!t) return Under(ip);
    Put(t, Op()(a, b));
    SCR_EndStatement();
    return Next(ip, 2);
}

// localvar t; localvar t; E; <int op>; affect4, where E is one instruction
// (maybe fused) that pushes one int: t op= E, with E run through its own
// evaluator, which answers where the op stands.
template <typename Op>
uintptr_t LocalCompound(uint32_t* ip) {
    uint32_t* e = ip + 4;
    const uintptr_t r = SCR_Dispatch[*e](e);
    if (SCR_IsStatus(r)) return r;
    int32_t v;
    if (!SCR_PopInt(v)) return Under(ip);
    uint8_t* t = LocalAt(ip[1]);
    Put(t, Op()(I32(t), v));
    SCR_EndStatement();
    return r + 2 * sizeof(uint32_t);
}

// localvar a (4 bytes); returnpp 4: the copy returnpp pushes is the value.
uintptr_t LocalReturn(uint32_t* ip) {
    if (!SCR_PushInt(LocalInt(ip[1]))) return Full(ip);
    return Returned();
}

// <int op>; returnpp 4: the op's result already stands where returnpp
// would copy it.
template <typename Op>
[[gnu::noinline]] uintptr_t OpReturnByPops(uint32_t* ip) {
    int32_t b, a;
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    if (!SCR_PushInt(Op()(a, b))) return Full(ip);
    return Returned();
}
// Two ints that stand on the stack give way to their result in one step, as
// the pops and the push would leave it; anything else goes the long way.
template <typename Op>
uintptr_t OpReturn(uint32_t* ip) {
    SCR_ValueStack& s = SCR_Stack;
    const uint32_t top = s.count - 1;
    if (s.count < 2 || s.sizes[top] < 4 || s.sizes[top - 1] < 4 || !s.items[top] || !s.items[top - 1])
        return OpReturnByPops<Op>(ip);
    const int32_t v = Op()(I32(s.items[top - 1]), I32(s.items[top]));
    uint32_t length = s.length >= 4 ? s.length - 4 : 0;
    length = length >= 4 ? length - 4 : 0;
    uint8_t* p = s.buffer + length;
    s.items[top - 1] = p;
    s.sizes[top - 1] = 4;
    s.count = top;
    s.length = length + 4;
    Put(p, v);
    return Returned();
}

// localvar_intincaffect a; jump L
uintptr_t IncJump(uint32_t* ip) {
    uint8_t* p = LocalAt(ip[1]);
    Put(p, U32(p) + 1u);
    return BranchTo(ip + 2, ip + 3 + static_cast<int32_t>(ip[3]));
}

struct Plus {
    int32_t operator()(int32_t a, int32_t b) const { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
};
struct Minus {
    int32_t operator()(int32_t a, int32_t b) const { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }
};
struct Mul {
    int32_t operator()(int32_t a, int32_t b) const { return static_cast<int32_t>(uint32_t(a) * uint32_t(b)); }
};
struct Less {
    bool operator()(int32_t a, int32_t b) const { return a < b; }
};
struct LessEq {
    bool operator()(int32_t a, int32_t b) const { return a <= b; }
};
struct Great {
    bool operator()(int32_t a, int32_t b) const { return a > b; }
};
struct GreatEq {
    bool operator()(int32_t a, int32_t b) const { return a >= b; }
};
struct Equal {
    bool operator()(int32_t a, int32_t b) const { return a == b; }
};
struct Different {
    bool operator()(int32_t a, int32_t b) const { return a != b; }
};

constexpr uint32_t kInternal = 0xFFFD;
constexpr uint32_t Internal(uint32_t n) { return (n << 16) | kInternal; }

struct FusedRow {
    uint32_t id;
    SCR_EvalFn eval;
    const char* name;
    uint32_t headLength;  // words of the instruction it replaces
};

enum : uint32_t {
    kLocalDirect = 1, kLocalPair, kLocalPlusCst, kLocalMinusCst, kLocalMulCst, kLtJump, kLeJump, kGtJump, kGeJump,
    kEqJump, kNeJump, kPlusAffect, kMinusAffect, kMulAffect, kIncJump, kPlusCompound, kMinusCompound,
    kMulCompound, kLocalReturn, kPlusReturn, kMinusReturn, kMulReturn, kGlobalPlusCst, kGlobalMinusCst,
    kGlobalMulCst, kGlobalLtJump, kGlobalLeJump, kGlobalGtJump, kGlobalGeJump, kGlobalEqJump, kGlobalNeJump,
    kGlobalInc, kGlobalIncJump, kGlobalPlusCompound, kGlobalMinusCompound, kGlobalMulCompound, kPopInts2,
    kPopInts3, kPopInts4,
    kArgCalls,  // SCR_ArgCallForms * SCR_ArgKinds from here on
    kArgsCalls = kArgCalls + SCR_ArgCallForms * SCR_ArgKinds,  // SCR_ArgCallForms * (SCR_MaxArgs - 1)
};
constexpr uint32_t ArgCallInternal(uint32_t form, SCR_ArgKind kind) { return kArgCalls + form * SCR_ArgKinds + kind; }
constexpr uint32_t ArgsCallInternal(uint32_t form, uint32_t n) { return kArgsCalls + form * (SCR_MaxArgs - 1) + n - 2; }

const FusedRow kFused[] = {
    {Internal(kLocalDirect), &LocalDirect, "SCR_fused_localvar", 2},
    {Internal(kLocalPair), &LocalPair, "SCR_fused_localvar_pair", 2},
    {Internal(kLocalPlusCst), &LocalCst<Plus>, "SCR_fused_localvar_intplus_cst", 2},
    {Internal(kLocalMinusCst), &LocalCst<Minus>, "SCR_fused_localvar_intminus_cst", 2},
    {Internal(kLocalMulCst), &LocalCst<Mul>, "SCR_fused_localvar_intmul_cst", 2},
    {Internal(kLtJump), &LocalCompareJump<Less>, "SCR_fused_intless_jump", 2},
    {Internal(kLeJump), &LocalCompareJump<LessEq>, "SCR_fused_intlesseq_jump", 2},
    {Internal(kGtJump), &LocalCompareJump<Great>, "SCR_fused_intgreat_jump", 2},
    {Internal(kGeJump), &LocalCompareJump<GreatEq>, "SCR_fused_intgreateq_jump", 2},
    {Internal(kEqJump), &LocalCompareJump<Equal>, "SCR_fused_intequal_jump", 2},
    {Internal(kNeJump), &LocalCompareJump<Different>, "SCR_fused_intdifferent_jump", 2},
    {Internal(kPlusAffect), &OpAffect<Plus>, "SCR_fused_intplus_affect4", 1},
    {Internal(kMinusAffect), &OpAffect<Minus>, "SCR_fused_intminus_affect4", 1},
    {Internal(kMulAffect), &OpAffect<Mul>, "SCR_fused_intmul_affect4", 1},
    {Internal(kIncJump), &IncJump, "SCR_fused_localinc_jump", 2},
    {Internal(kPlusCompound), &LocalCompound<Plus>, "SCR_fused_local_intplusaffect", 2},
    {Internal(kMinusCompound), &LocalCompound<Minus>, "SCR_fused_local_intminusaffect", 2},
    {Internal(kMulCompound), &LocalCompound<Mul>, "SCR_fused_local_intmulaffect", 2},
    {Internal(kLocalReturn), &LocalReturn, "SCR_fused_localvar_returnpp", 2},
    {Internal(kPlusReturn), &OpReturn<Plus>, "SCR_fused_intplus_returnpp", 1},
    {Internal(kMinusReturn), &OpReturn<Minus>, "SCR_fused_intminus_returnpp", 1},
    {Internal(kMulReturn), &OpReturn<Mul>, "SCR_fused_intmul_returnpp", 1},
    {Internal(kGlobalPlusCst), &GlobalCst<Plus>, "SCR_fused_globalvar_intplus_cst", 3},
    {Internal(kGlobalMinusCst), &GlobalCst<Minus>, "SCR_fused_globalvar_intminus_cst", 3},
    {Internal(kGlobalMulCst), &GlobalCst<Mul>, "SCR_fused_globalvar_intmul_cst", 3},
    {Internal(kGlobalLtJump), &GlobalCompareJump<Less>, "SCR_fused_globalvar_intless_jump", 3},
    {Internal(kGlobalLeJump), &GlobalCompareJump<LessEq>, "SCR_fused_globalvar_intlesseq_jump", 3},
    {Internal(kGlobalGtJump), &GlobalCompareJump<Great>, "SCR_fused_globalvar_intgreat_jump", 3},
    {Internal(kGlobalGeJump), &GlobalCompareJump<GreatEq>, "SCR_fused_globalvar_intgreateq_jump", 3},
    {Internal(kGlobalEqJump), &GlobalCompareJump<Equal>, "SCR_fused_globalvar_intequal_jump", 3},
    {Internal(kGlobalNeJump), &GlobalCompareJump<Different>, "SCR_fused_globalvar_intdifferent_jump", 3},
    {Internal(kGlobalInc), &GlobalInc, "SCR_fused_globalvar_intincaffect", 3},
    {Internal(kGlobalIncJump), &GlobalIncJump, "SCR_fused_globalvar_intincaffect_jump", 3},
    {Internal(kGlobalPlusCompound), &GlobalCompound<Plus>, "SCR_fused_global_intplusaffect", 3},
    {Internal(kGlobalMinusCompound), &GlobalCompound<Minus>, "SCR_fused_global_intminusaffect", 3},
    {Internal(kGlobalMulCompound), &GlobalCompound<Mul>, "SCR_fused_global_intmulaffect", 3},
    {Internal(kPopInts2), &PopInts<2>, "SCR_fused_popproc_2", 3},
    {Internal(kPopInts3), &PopInts<3>, "SCR_fused_popproc_3", 3},
    {Internal(kPopInts4), &PopInts<4>, "SCR_fused_popproc_4", 3},
};

// The argument calls' names: form and argument kind.
const char* const kArgCallNames[SCR_ArgCallForms][SCR_ArgKinds] = {
    {"SCR_fused_inprocstack_int_call", "SCR_fused_inprocstack_localvar_call",
     "SCR_fused_inprocstack_localvar_intplus_cst_call", "SCR_fused_inprocstack_localvar_intminus_cst_call",
     "SCR_fused_inprocstack_localvar_intmul_cst_call"},
    {"SCR_fused_inprocstack_int_vcall", "SCR_fused_inprocstack_localvar_vcall",
     "SCR_fused_inprocstack_localvar_intplus_cst_vcall", "SCR_fused_inprocstack_localvar_intminus_cst_vcall",
     "SCR_fused_inprocstack_localvar_intmul_cst_vcall"},
    {"SCR_fused_inprocstack_int_mcall", "SCR_fused_inprocstack_localvar_mcall",
     "SCR_fused_inprocstack_localvar_intplus_cst_mcall", "SCR_fused_inprocstack_localvar_intminus_cst_mcall",
     "SCR_fused_inprocstack_localvar_intmul_cst_mcall"},
    {"SCR_fused_inprocstack_int_mmcall", "SCR_fused_inprocstack_localvar_mmcall",
     "SCR_fused_inprocstack_localvar_intplus_cst_mmcall", "SCR_fused_inprocstack_localvar_intminus_cst_mmcall",
     "SCR_fused_inprocstack_localvar_intmul_cst_mmcall"},
};

uint32_t Position(uint32_t internal) { return SCR_FindFunctionIndex(Internal(internal)); }

const char* const kCallFormNames[SCR_ArgCallForms] = {"call", "vcall", "mcall", "mmcall"};
// "SCR_fused_inprocstack_<n>_<form>", kept for the registry's life.
const char* ArgsCallName(uint32_t form, uint32_t n) {
    static char names[SCR_ArgCallForms][SCR_MaxArgs - 1][48];
    char* name = names[form][n - 2];
    std::snprintf(name, sizeof names[0][0], "SCR_fused_inprocstack_%u_%s", n, kCallFormNames[form]);
    return name;
}

struct Insn {
    uint32_t at;
    uint32_t id;
};

// The fused compare-and-jump for a compare keyword id, in the order of the
// six from lt (0 when the id is no int compare).
uint32_t CompareJump(uint32_t id, uint32_t lt) {
    if ((id & 0xFFFF) != 0) return 0;
    switch (id >> 16) {
        case 2635: return lt;
        case 2634: return lt + 1;
        case 2633: return lt + 2;
        case 2632: return lt + 3;
        case 2630: return lt + 4;
        case 2631: return lt + 5;
        default: return 0;
    }
}

}  // namespace

bool SCR_IsInternalId(uint32_t id) { return (id & 0xFFFF) == kInternal; }

bool SCR_IsParameterPops(SCR_EvalFn f) { return f == &PopInts<2> || f == &PopInts<3> || f == &PopInts<4>; }

uint32_t SCR_InternalLength(uint32_t id) {
    for (const FusedRow& r : kFused)
        if (r.id == id) return r.headLength;
    return 1;
}

void SCR_RegisterFusedInstructions() {
    for (const FusedRow& r : kFused) SCR_RegisterFunction(r.id, r.eval, nullptr, 0, SCR_KindKeyword, r.name);
    for (uint32_t form = 0; form < SCR_ArgCallForms; ++form)
        for (uint32_t kind = 0; kind < SCR_ArgKinds; ++kind)
            SCR_RegisterFunction(Internal(ArgCallInternal(form, SCR_ArgKind(kind))),
                                 SCR_ArgCallEvaluator(form, SCR_ArgKind(kind)), nullptr, 0, SCR_KindKeyword,
                                 kArgCallNames[form][kind]);
    for (uint32_t form = 0; form < SCR_ArgCallForms; ++form)
        for (uint32_t n = 2; n <= SCR_MaxArgs; ++n)
            SCR_RegisterFunction(Internal(ArgsCallInternal(form, n)), SCR_ArgsCallEvaluator(form, n), nullptr, 0,
                                 SCR_KindKeyword, ArgsCallName(form, n));
}

void SCR_FuseCode(SCR_Code& code, const SCR_VarLayout* locals) {
    uint32_t* w = code.words;
    if (!w) return;
    // The instructions, read before any word changes.
    std::vector<Insn> insns;
    for (uint32_t i = 0; i < code.count && w[i] != 0;) {
        const SCR_FunctionEntry* e = SCR_EntryAt(w[i]);
        if (!e) return;
        const uint32_t len = SCR_InstructionLength(w + i, e->id, code.count - i);
        if (len == 0) return;
        insns.push_back({i, e->id});
        i += len;
    }
    const uint32_t localsSize = locals ? (locals->byteSize & 0xFFFF) : 0;
    auto is = [&](size_t k, uint32_t keyword) { return k < insns.size() && insns[k].id == SCR_KeywordId(keyword); };
    std::vector<uint8_t> plainInt(insns.size(), 0);
    // Plain locals get their offset and size in the operand.
    for (size_t k = 0; k < insns.size(); ++k) {
        if (!is(k, 3002) || !locals) continue;
        uint32_t* ip = w + insns[k].at;
        const SCR_VarElement& e = locals->elements[ip[1]];
        if ((e.flags & (SCR_VarByRef | SCR_VarByRefArray)) || e.size >= 0x10000 || uint64_t(e.offset) + e.size > localsSize)
            continue;
        ip[0] = Position(kLocalDirect);
        ip[1] = e.offset | (e.size << 16);
        plainInt[k] = e.size >= 4;
    }
    auto direct = [&](size_t k) { return k < insns.size() && w[insns[k].at] == Position(kLocalDirect); };
    // Where the instruction at each index ends, fused ones included.
    std::vector<size_t> spanEnd(insns.size());
    for (size_t k = 0; k < insns.size(); ++k) spanEnd[k] = k + 1;
    for (size_t k = 0; k < insns.size(); ++k) {
        uint32_t* ip = w + insns[k].at;
        const size_t first = k;
        struct Span {
            std::vector<size_t>& ends;
            size_t first;
            size_t& k;
            ~Span() { ends[first] = k + 1; }
        } span{spanEnd, first, k};
        if (is(k, 3102) && ip[2] == 4) {
            // globalvar a 4; int k; compare; jumpfalsesp
            if (is(k + 1, SCR_TypeInt) && is(k + 3, 2100)) {
                const uint32_t fused = CompareJump(insns[k + 2].id, kGlobalLtJump);
                if (fused) {
                    ip[0] = Position(fused);
                    k += 3;
                    continue;
                }
            }
            if (is(k + 1, 3125) || is(k + 1, 3124) || is(k + 1, 3126)) {
                const uint32_t op = insns[k + 1].id >> 16;
                ip[0] = Position(op == 3125 ? kGlobalPlusCst : op == 3124 ? kGlobalMinusCst : kGlobalMulCst);
                k += 1;
                continue;
            }
            if (is(k + 1, 2607)) {
                const bool jump = is(k + 2, 2101);
                ip[0] = Position(jump ? kGlobalIncJump : kGlobalInc);
                k += jump ? 2 : 1;
                continue;
            }
        }
        // popproc 4 o, two to four in a row
        if (is(k, 2081) && ip[1] == 4) {
            uint32_t run = 1;
            while (run < 4 && is(k + run, 2081) && w[insns[k + run].at + 1] == 4) ++run;
            if (run >= 2) {
                ip[0] = Position(kPopInts2 + run - 2);
                k += run - 1;
                continue;
            }
        }
        // localvar a; int k; compare; jumpfalsesp
        if (direct(k) && plainInt[k] && is(k + 1, SCR_TypeInt) && is(k + 3, 2100)) {
            const uint32_t fused = CompareJump(insns[k + 2].id, kLtJump);
            if (fused) {
                ip[0] = Position(fused);
                k += 3;
                continue;
            }
        }
        if (direct(k) && plainInt[k] && (is(k + 1, 3125) || is(k + 1, 3124) || is(k + 1, 3126))) {
            const uint32_t op = insns[k + 1].id >> 16;
            ip[0] = Position(op == 3125 ? kLocalPlusCst : op == 3124 ? kLocalMinusCst : kLocalMulCst);
            k += 1;
            continue;
        }
        // localvar a; returnpp 4
        if (direct(k) && (ip[1] >> 16) == 4 && is(k + 1, 3120) && w[insns[k + 1].at + 1] == 4) {
            ip[0] = Position(kLocalReturn);
            k += 1;
            continue;
        }
        if ((is(k, 2601) || is(k, 2600) || is(k, 2602)) && is(k + 1, 3120) && w[insns[k + 1].at + 1] == 4) {
            const uint32_t op = insns[k].id >> 16;
            ip[0] = Position(op == 2601 ? kPlusReturn : op == 2600 ? kMinusReturn : kMulReturn);
            k += 1;
            continue;
        }
        if (direct(k) && direct(k + 1)) {
            ip[0] = Position(kLocalPair);
            k += 1;
            continue;
        }
        if ((is(k, 2601) || is(k, 2600) || is(k, 2602)) && is(k + 1, 2550)) {
            const uint32_t op = insns[k].id >> 16;
            ip[0] = Position(op == 2601 ? kPlusAffect : op == 2600 ? kMinusAffect : kMulAffect);
            k += 1;
            continue;
        }
        if (is(k, 3148) && is(k + 1, 2101) && locals) {
            const SCR_VarElement& e = locals->elements[ip[1]];
            if (!(e.flags & (SCR_VarByRef | SCR_VarByRefArray)) && e.size >= 4 && uint64_t(e.offset) + 4 <= localsSize &&
                e.offset < 0x10000) {
                ip[0] = Position(kIncJump);
                ip[1] = e.offset | (e.size << 16);
                k += 1;
            }
        }
    }
    // t = t op E on one int local or component variable.
    const uint32_t plainGlobal = SCR_FindFunctionIndex(SCR_KeywordId(3102));
    auto pushesOneInt = [&](size_t k) {
        if (k >= insns.size()) return false;
        const uint32_t head = w[insns[k].at];
        if (head == Position(kLocalDirect)) return (w[insns[k].at + 1] >> 16) == 4;
        if (head == plainGlobal) return w[insns[k].at + 2] == 4;
        return head == Position(kLocalPlusCst) || head == Position(kLocalMinusCst) || head == Position(kLocalMulCst) ||
               head == Position(kGlobalPlusCst) || head == Position(kGlobalMinusCst) ||
               head == Position(kGlobalMulCst) || insns[k].id == SCR_ValueTypeId(SCR_TypeInt);
    };
    auto compound = [&](size_t op, uint32_t plus) {
        if (op >= insns.size() || !is(op + 1, 2550)) return 0u;
        const uint32_t head = w[insns[op].at];
        return head == Position(kPlusAffect) ? plus : head == Position(kMinusAffect) ? plus + 1
             : head == Position(kMulAffect) ? plus + 2 : 0u;
    };
    for (size_t k = 0; k + 1 < insns.size(); k = spanEnd[k]) {
        uint32_t* ip = w + insns[k].at;
        if (ip[0] == plainGlobal && ip[2] == 4 && is(k + 1, 3102) && ip[3] == ip[0] && ip[4] == ip[1] &&
            ip[5] == 4 && pushesOneInt(k + 2)) {
            if (const uint32_t fused = compound(spanEnd[k + 2], kGlobalPlusCompound)) ip[0] = Position(fused);
            continue;
        }
        if (ip[0] != Position(kLocalPair) || ip[1] != ip[3] || (ip[1] >> 16) != 4 || !pushesOneInt(k + 2)) continue;
        if (const uint32_t fused = compound(spanEnd[k + 2], kPlusCompound)) ip[0] = Position(fused);
    }
    // inprocstack; E; <call>, where E pushes one int: the call's argument.
    auto argKind = [&](size_t k) {
        const uint32_t head = w[insns[k].at];
        return head == Position(kLocalDirect)   ? SCR_ArgLocal
             : head == Position(kLocalPlusCst)  ? SCR_ArgLocalPlusCst
             : head == Position(kLocalMinusCst) ? SCR_ArgLocalMinusCst
             : head == Position(kLocalMulCst)   ? SCR_ArgLocalMulCst
                                                : SCR_ArgLiteral;
    };
    SCR_IntLiteralPosition = SCR_FindFunctionIndex(SCR_ValueTypeId(SCR_TypeInt));
    auto callForm = [&](size_t call) {
        return is(call, 2082) ? 0u : is(call, 2097) ? 1u : is(call, 2098) ? 2u : is(call, 2813) ? 3u : 4u;
    };
    // The words of the int arguments that start at k: literals and fused
    // 4-byte locals (a pair counts two), up to the first other instruction.
    auto plainArgs = [&](size_t k, size_t* end) {
        uint32_t n = 0;
        for (; k < insns.size() && n <= SCR_MaxArgs; ++k) {
            const uint32_t* a = w + insns[k].at;
            if (insns[k].id == SCR_ValueTypeId(SCR_TypeInt)) {
                ++n;
            } else if (a[0] == Position(kLocalDirect) && (a[1] >> 16) == 4) {
                ++n;
            } else if (a[0] == Position(kLocalPair) && (a[1] >> 16) == 4 && (a[3] >> 16) == 4) {
                n += 2;
                ++k;
            } else {
                break;
            }
        }
        *end = k;
        return n;
    };
    for (size_t k = 0; k + 2 < insns.size(); k = spanEnd[k]) {
        if (!is(k, 2083)) continue;
        size_t call = 0;
        const uint32_t n = plainArgs(k + 1, &call);
        if (n >= 2 && n <= SCR_MaxArgs && callForm(call) < SCR_ArgCallForms) {
            w[insns[k].at] = Position(ArgsCallInternal(callForm(call), n));
            continue;
        }
        if (!pushesOneInt(k + 1)) continue;
        call = spanEnd[k + 1];
        const uint32_t form = callForm(call);
        if (form < SCR_ArgCallForms) w[insns[k].at] = Position(ArgCallInternal(form, argKind(k + 1)));
    }
}
