// Fused instructions: the linker replaces the first word of frequent
// instruction sequences by one evaluator that does the whole sequence. Only
// that word changes; the words behind it stay valid instructions, so a jump
// into the middle of a sequence still runs it instruction by instruction,
// and walks over linked code see the original instructions.
//
// Internal ids use library number 0xFFFD, which no stored code may name.

#include <vector>

#include "script/FrameProtocol.h"
#include "script/Keywords.h"
#include "script/KeywordsInternal.h"
#include "script/Registry.h"

using namespace scr;

namespace {

// The base is worked out anew at each use, because a call moves frameIndex and each frame has its
// own localsOffset into the one SCR_Locals block.
inline uint8_t* LocalsBase() { return SCR_Locals + SCR_VM->frames[SCR_VM->frameIndex].localsOffset; }
// The low 16 bits are the offset and the high 16 the size: 0x00040008 means 4 bytes at offset 8.
// SCR_FuseCode checks the range against the layout when it packs the operand, so nothing is tested
// here.
inline uint8_t* LocalAt(uint32_t packed) { return LocalsBase() + (packed & 0xFFFF); }
inline int32_t LocalInt(uint32_t packed) { return I32(LocalAt(packed)); }

// localvar of a plain local: its offset and size packed into the operand.
uintptr_t LocalDirect(uint32_t* ip) {
    // The local's address goes on the stack, not a copy of its value, so that a later affect4 can
    // write through it.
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
    // The local is read in place and just the result is pushed. The constant is the operand of the
    // second instruction, hence ip[3].
    if (!SCR_PushInt(Op()(LocalInt(ip[1]), static_cast<int32_t>(ip[3])))) return Full(ip);
    return Next(ip, 4);
}

// localvar a; int k; <compare>; jumpfalsesp L
template <typename Cmp>
uintptr_t LocalCompareJump(uint32_t* ip) {
    // The words are localvar 0 and 1, int 2 and 3, compare 4, jumpfalsesp 5 and 6. A true
    // comparison falls through to word 7, and neither operand nor the truth value touches the
    // stack.
    if (Cmp()(LocalInt(ip[1]), static_cast<int32_t>(ip[3]))) return Next(ip, 7);
    // The displacement counts from the jump's own operand word: with ip[6] = 10 the target is ip +
    // 16.
    return BranchTo(ip, ip + 6 + static_cast<int32_t>(ip[6]));
}

// <int op>; affect4
template <typename Op>
uintptr_t OpAffect(uint32_t* ip) {
    int32_t b, a;
    // The right operand was pushed last and so comes off first; swapping the two would turn a - b
    // into b - a. The target's address lies below them and is popped next.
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
    // E is dispatched through its own first word, so a fused E runs fused. It must leave one int
    // on the stack, which pushesOneInt in SCR_FuseCode ensures.
    const uintptr_t r = SCR_Dispatch[*e](e);
    if (SCR_IsStatus(r)) return r;
    int32_t v;
    if (!SCR_PopInt(v)) return Under(ip);
    uint8_t* t = LocalAt(ip[1]);
    // The two localvar references are not pushed in this form, so E's int is all there is to pop,
    // and the target is read and written in place.
    Put(t, Op()(I32(t), v));
    SCR_EndStatement();
    // E's evaluator returned the address of the op, and two more words skip the op and affect4.
    // For t = t + 5, E fills words 4 and 5, r is word 6 and the run goes on at word 8.
    return r + 2 * sizeof(uint32_t);
}

// localvar a (4 bytes); returnpp 4: the copy returnpp pushes is the value.
uintptr_t LocalReturn(uint32_t* ip) {
    // The value is copied, because a reference would point into the callee's locals, which the
    // next call from the same caller lays out again at the same offset.
    if (!SCR_PushInt(LocalInt(ip[1]))) return Full(ip);
    return Returned();
}

// <int op>; returnpp 4: the op's result already stands where returnpp
// would copy it.
template <typename Op>
[[gnu::noinline]] uintptr_t OpReturnByPops(uint32_t* ip) {
    // Reached when the stack is too short or an entry is null or under 4 bytes; the pops then
    // decide whether it is a fault. Being noinline, it stays out of OpReturn's own body.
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
    // With an empty stack this wraps to a huge index, so the count must be tested before sizes and
    // items are read, as the order of the condition below does.
    const uint32_t top = s.count - 1;
    if (s.count < 2 || s.sizes[top] < 4 || s.sizes[top - 1] < 4 || !s.items[top] || !s.items[top - 1])
        return OpReturnByPops<Op>(ip);
    // The result is computed before anything is stored, since its place in the buffer may be that
    // of an operand.
    const int32_t v = Op()(I32(s.items[top - 1]), I32(s.items[top]));
    // Four bytes are given back for each operand, but never below zero. With two ints and a length
    // of 8, the length falls to 0, the result goes to the start of the buffer and the length ends
    // at 4.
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
    // The unsigned addition lets 0x7FFFFFFF step to 0x80000000 without signed overflow.
    Put(p, U32(p) + 1u);
    // The jump's operand is word 3 and the displacement counts from there: ip[3] = -8 leads to ip
    // - 5.
    return BranchTo(ip, ip + 3 + static_cast<int32_t>(ip[3]));
}

// The arithmetic goes through uint32_t so that overflow wraps instead of being undefined:
// 0x7FFFFFFF + 1 gives the lowest int. Minus and Mul keep the same rule.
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
// The number goes in the high half and the library in the low half: Internal(1) is 0x0001FFFD.
constexpr uint32_t Internal(uint32_t n) { return (n << 16) | kInternal; }

struct FusedRow {
    uint32_t id;
    SCR_EvalFn eval;
    const char* name;
    uint32_t headLength;  // words of the instruction it replaces
};

// Numbering starts at 1 because SCR_FuseCode uses 0 for "no fused form". kArgCalls must stay last,
// since the numbers from it onwards are computed and a later entry would collide with them.
enum : uint32_t {
    kLocalDirect = 1, kLocalPair, kLocalPlusCst, kLocalMinusCst, kLocalMulCst, kLtJump, kLeJump, kGtJump, kGeJump,
    kEqJump, kNeJump, kPlusAffect, kMinusAffect, kMulAffect, kIncJump, kPlusCompound, kMinusCompound,
    kMulCompound, kLocalReturn, kPlusReturn, kMinusReturn, kMulReturn,
    kArgCalls,  // SCR_ArgCallForms * SCR_ArgKinds from here on
};
// Registration and SCR_FuseCode both number the argument calls through this. With five kinds, form
// 2 and kind 1 give 23 + 10 + 1 = 34.
constexpr uint32_t ArgCallInternal(uint32_t form, SCR_ArgKind kind) { return kArgCalls + form * SCR_ArgKinds + kind; }

// Each enumerator before kArgCalls needs a row, for SCR_FuseCode looks up its position by id. The
// order of the rows does not matter.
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

// Linked words are positions in the dispatch table, not ids. The instructions must therefore be
// registered before any code is fused.
uint32_t Position(uint32_t internal) { return SCR_FindFunctionIndex(Internal(internal)); }

// The id is the one read before fusing, so tests on it still see the original instruction after
// its word has changed.
struct Insn {
    uint32_t at;
    uint32_t id;
};

}  // namespace

bool SCR_IsInternalId(uint32_t id) { return (id & 0xFFFF) == kInternal; }

// The length is that of the replaced head alone, so that a walk steps to the next original
// instruction: a compare and jump covers 7 words but counts 2. The argument calls have no row and
// count 1, for the inprocstack word they replace.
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
}

// Works on linked code in passes that build on each other: decode, pack the plain locals, fuse
// neighbours from left to right, then look for compounds and argument calls among the heads made
// so far. Without a layout no local is packed, and only the forms that need none can arise.
void SCR_FuseCode(SCR_Code& code, const SCR_VarLayout* locals) {
    uint32_t* w = code.words;
    if (!w) return;
    // The instructions, read before any word changes.
    std::vector<Insn> insns;
    for (uint32_t i = 0; i < code.count && w[i] != 0;) {
        const SCR_FunctionEntry* e = SCR_EntryAt(w[i]);
        // An unknown position or a zero length gives up here, while the code is still unchanged.
        if (!e) return;
        const uint32_t len = SCR_InstructionLength(w + i, e->id, code.count - i);
        if (len == 0) return;
        insns.push_back({i, e->id});
        i += len;
    }
    // The mask keeps the bound within 16 bits, so an offset that passes the range test below fits
    // the low half of the operand.
    const uint32_t localsSize = locals ? (locals->byteSize & 0xFFFF) : 0;
    auto is = [&](size_t k, uint32_t keyword) { return k < insns.size() && insns[k].id == SCR_KeywordId(keyword); };
    std::vector<uint8_t> plainInt(insns.size(), 0);
    // Plain locals get their offset and size in the operand.
    for (size_t k = 0; k < insns.size(); ++k) {
        if (!is(k, 3002) || !locals) continue;
        uint32_t* ip = w + insns[k].at;
        const SCR_VarElement& e = locals->elements[ip[1]];
        // By-reference variables keep the general localvar, as do those whose size does not fit 16
        // bits or whose bytes pass the end of the locals.
        if ((e.flags & (SCR_VarByRef | SCR_VarByRefArray)) || e.size >= 0x10000 || uint64_t(e.offset) + e.size > localsSize)
            continue;
        ip[0] = Position(kLocalDirect);
        // The layout index gives way to the packed form: offset 8 and size 4 become 0x00040008.
        // Each plain local is rewritten, fused further or not, so a jump straight to it works too.
        ip[1] = e.offset | (e.size << 16);
        // The int forms read 4 bytes straight from the local, so smaller ones must not enter them.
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
            // Runs at the end of each pass through the loop body, also on continue and before the
            // loop's ++k. A compare and jump at index 4 moves k to 7, so its span ends at 8.
            ~Span() { ends[first] = k + 1; }
        } span{spanEnd, first, k};
        // localvar a; int k; compare; jumpfalsesp
        if (direct(k) && plainInt[k] && is(k + 1, SCR_TypeInt) && is(k + 3, 2100)) {
            const uint32_t cmp = insns[k + 2].id >> 16;
            const uint32_t fused = cmp == 2635 ? uint32_t(kLtJump) : cmp == 2634 ? kLeJump : cmp == 2633 ? kGtJump
                                 : cmp == 2632 ? kGeJump : cmp == 2630 ? kEqJump : cmp == 2631 ? kNeJump : 0u;
            if (fused && (insns[k + 2].id & 0xFFFF) == 0) {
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
        // Pairing is greedy: in t, t, a the first two pair up and a is left to fuse with what
        // follows. The compound pass relies on this.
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
                // This operand was still a layout index, as the packing pass handles only
                // localvar. It is packed just when the pair is fused, since the unfused evaluator
                // keeps its own operand.
                ip[1] = e.offset | (e.size << 16);
                k += 1;
            }
        }
    }
    // t = t op E on one int local.
    auto pushesOneInt = [&](size_t k) {
        if (k >= insns.size()) return false;
        const uint32_t head = w[insns[k].at];
        // The current word is tested, not the original id, so a local that already heads a longer
        // form, such as a return, is refused.
        if (head == Position(kLocalDirect)) return (w[insns[k].at + 1] >> 16) == 4;
        return head == Position(kLocalPlusCst) || head == Position(kLocalMinusCst) || head == Position(kLocalMulCst) ||
               insns[k].id == SCR_ValueTypeId(SCR_TypeInt);
    };
    for (size_t k = 0; k + 1 < insns.size(); k = spanEnd[k]) {
        uint32_t* ip = w + insns[k].at;
        // Both halves of the pair must name the same 4-byte local, equal in offset and size.
        if (ip[0] != Position(kLocalPair) || ip[1] != ip[3] || (ip[1] >> 16) != 4 || !pushesOneInt(k + 2)) continue;
        // E may cover two instructions, so the op is found through E's span. For t = t + 5 at
        // index k, E is k + 2 and the op k + 3.
        const size_t op = spanEnd[k + 2];
        if (op >= insns.size() || !is(op + 1, 2550)) continue;
        const uint32_t head = w[insns[op].at];
        const uint32_t fused = head == Position(kPlusAffect) ? uint32_t(kPlusCompound)
                             : head == Position(kMinusAffect) ? uint32_t(kMinusCompound)
                             : head == Position(kMulAffect) ? uint32_t(kMulCompound) : 0u;
        // Only the pair's word changes; E keeps its word because LocalCompound dispatches through
        // it.
        if (fused) ip[0] = Position(fused);
    }
    // inprocstack; E; <call>, where E pushes one int: the call's argument.
    auto argKind = [&](size_t k) {
        // Valid only after pushesOneInt has accepted k, which leaves the int literal as the one
        // remaining case.
        const uint32_t head = w[insns[k].at];
        return head == Position(kLocalDirect)   ? SCR_ArgLocal
             : head == Position(kLocalPlusCst)  ? SCR_ArgLocalPlusCst
             : head == Position(kLocalMinusCst) ? SCR_ArgLocalMinusCst
             : head == Position(kLocalMulCst)   ? SCR_ArgLocalMulCst
                                                : SCR_ArgLiteral;
    };
    for (size_t k = 0; k + 2 < insns.size(); k = spanEnd[k]) {
        if (!is(k, 2083) || !pushesOneInt(k + 1)) continue;
        const size_t call = spanEnd[k + 1];
        // The numbers follow the rows of kArgCallNames; 4 stands for no call form and fails the
        // test below.
        const uint32_t form = is(call, 2082) ? 0u : is(call, 2097) ? 1u : is(call, 2098) ? 2u : is(call, 2813) ? 3u : 4u;
        if (form < SCR_ArgCallForms) w[insns[k].at] = Position(ArgCallInternal(form, argKind(k + 1)));
    }
}
