// Literals, arithmetic, comparisons, vectors, assignments, jumps, the
// switch and the waiting keywords.

#include <climits>
#include <cmath>

#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "world/WorldLog.h"

using namespace scr;

namespace scr {

// Reports an arithmetic case the C++ operators leave undefined; Div and Mod substitute their own
// result, so the script goes on. The counter is static and is not reset here, so all script
// instances and both operations share one budget of 32 messages.
void Warn(const uint32_t* ip, const char* what) {
    static uint32_t logged = 0;
    if (logged >= 32) return;
    // Counted before the message is built, so the last one allowed, when logged reaches 32,
    // carries the note that further reports are suppressed.
    ++logged;
    (void)ip;
    // The key printed is 0 when no VM is set or the current frame has no instance.
    const SCR_Component* c = SCR_VM ? SCR_CurrentFrame()->instance : nullptr;
    WOR_Log("[SCR] %s in instance $k%08X; the result is defined%s\n", what, c ? c->resourceKey : 0u,
            logged == 32 ? " (further reports suppressed)" : "");
}

// Integer division defined for all operands, used by both the plain and the assigning form.
// Examples: 7 / 0 gives 0, INT_MIN / -1 gives INT_MIN, and -7 / 2 gives -3 because C++ truncates
// toward zero.
int32_t Div(const uint32_t* ip, int32_t a, int32_t b) {
    if (b == 0) {
        Warn(ip, "integer division by zero");
        return 0;
    }
    // The true quotient, 2147483648, does not fit an int32_t. Returning INT_MIN is what
    // two's-complement wrapping would give, in line with the other int operators here.
    if (a == INT_MIN && b == -1) {
        Warn(ip, "integer division overflow");
        return INT_MIN;
    }
    return a / b;
}

// Remainder counterpart of Div, used by the plain, constant and assigning modulo keywords. The
// sign follows the dividend, so -7 % 3 gives -1.
int32_t Mod(const uint32_t* ip, int32_t a, int32_t b) {
    if (b == 0) {
        Warn(ip, "integer remainder by zero");
        return 0;
    }
    // Any int divided by -1 leaves no remainder. The early return also keeps INT_MIN % -1 away
    // from the C++ operator, where it is undefined; no warning is needed since 0 is the exact
    // answer.
    if (b == -1) return 0;
    return a % b;
}

// Finds where the running code keeps its resume address and timer: in the rule instance for a
// rule, in the component's arrays for a track. The two pointers are either both set or both null,
// so callers may test whichever they use. They point into the component's own state, so writes
// through them outlast the evaluator call.
WaitContext CurrentWaitContext() {
    SCR_Frame* f = SCR_CurrentFrame();
    SCR_Component* c = f->instance;
    if (!c) return {nullptr, nullptr};
    // The rule is tested first: a frame that has one uses the rule instance's state and its
    // trackSlot is not looked at.
    if (f->rule) {
        // The sign test must precede the cast, since a negative index turned unsigned would be
        // compared as a huge number. An index outside the component's rules yields no context, and
        // the caller turns that into a script fault.
        if (f->ruleInstance < 0 || static_cast<uint32_t>(f->ruleInstance) >= c->ruleCount) return {nullptr, nullptr};
        SCR_RuleInstance& r = c->rules[f->ruleInstance];
        return {&r.resume, &r.timer};
    }
    // Code running in neither a rule nor a valid track slot, a slot being 0 to SCR_TrackSlots - 1,
    // has nowhere to store a resume point.
    if (f->trackSlot < 0 || f->trackSlot >= static_cast<int32_t>(SCR_TrackSlots)) return {nullptr, nullptr};
    return {&c->resume[f->trackSlot], &c->timer[f->trackSlot]};
}

// Picks the local-variable layout of whatever the frame runs. The first non-null of function, rule
// and procedure decides, even if its own layout is null; a frame with none of them has no layout.
const SCR_VarLayout* FrameLocals(const SCR_Frame* f) {
    if (f->function) return f->function->locals;
    if (f->rule) return f->rule->locals;
    if (f->procedure) return f->procedure->locals;
    return nullptr;
}

}  // namespace scr

// ---------------------------------------------------------------- literals

uintptr_t SCR_eval_Void(uint32_t* ip) {
    (void)ip;
    // Serves both "returninstance" and the keyword numbers listed through KWVOID, so running one
    // of those numbers ends the instance rather than being skipped.
    return SCR_StatusEndInstance;
}

// Pushes a reference to the literal in the instruction stream instead of a copy. The code words
// must therefore stay in place while the stack item is in use. The instruction is two words: its
// own and one operand.
uintptr_t SCR_eval_TYPE_4(uint32_t* ip) {
    if (!SCR_PushRef(ip + 1, 4)) return Full(ip);
    return Next(ip, 2);
}

// The operand is 8 bytes, two words, which with the instruction word makes the step of 3.
uintptr_t SCR_eval_TYPE_comlinkid(uint32_t* ip) {
    if (!SCR_PushRef(ip + 1, 8)) return Full(ip);
    return Next(ip, 3);
}

// The operand is 72 bytes, 18 words, so the next instruction stands 19 words on. Size and step
// have to change together.
uintptr_t SCR_eval_TYPE_gmat(uint32_t* ip) {
    if (!SCR_PushRef(ip + 1, 72)) return Full(ip);
    return Next(ip, 19);
}

// ---------------------------------------------------------------- integers

namespace {

// Defines an operator in two forms: name takes both operands from the stack, name_cst takes the
// right one from the word behind the instruction. The right operand lies on top, so b is popped
// before a: for 7 - 3 the stack holds 7 then 3, giving b = 3 and a = 7. The expression may use a,
// b and ip. A failed pop ends in Under, a failed push in Full.
#define SCR_INT_BINARY(name, expr)                                 \
    uintptr_t name(uint32_t* ip) {                                 \
        int32_t b, a;                                              \
        if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);    \
        if (!SCR_PushInt(expr)) return Full(ip);                   \
        return Next(ip, 1);                                        \
    }                                                              \
    uintptr_t name##_cst(uint32_t* ip) {                           \
        int32_t a;                                                 \
        const int32_t b = static_cast<int32_t>(ip[1]);             \
        if (!SCR_PopInt(a)) return Under(ip);                      \
        if (!SCR_PushInt(expr)) return Full(ip);                   \
        return Next(ip, 2);                                        \
    }

// Brings a result computed in uint32_t back to int32_t. Unsigned arithmetic is defined to wrap,
// whereas signed overflow would be undefined behaviour.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// INT_MAX + 1 wraps to INT_MIN. The fused Plus, Minus and Mul compute the same way and must stay
// in step, or a sequence would give different results fused and unfused. Shift counts are masked
// to 0..31, since shifting by 32 or more is undefined in C++: a shift by 33 shifts by 1.
SCR_INT_BINARY(IntPlus, Wrap(uint32_t(a) + uint32_t(b)))
SCR_INT_BINARY(IntMinus, Wrap(uint32_t(a) - uint32_t(b)))
SCR_INT_BINARY(IntMul, Wrap(uint32_t(a) * uint32_t(b)))
SCR_INT_BINARY(IntMod, Mod(ip, a, b))
SCR_INT_BINARY(IntShl, Wrap(uint32_t(a) << (uint32_t(b) & 31)))
SCR_INT_BINARY(IntShr, a >> (uint32_t(b) & 31))
SCR_INT_BINARY(IntOr, a | b)
SCR_INT_BINARY(IntAnd, a & b)
SCR_INT_BINARY(IntXor, a ^ b)

uintptr_t IntDiv(uint32_t* ip) {
    // Written out because the keyword table has no constant form of int division; the macro would
    // define one as well.
    int32_t b, a;
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    // Div gets ip along with the operands and supplies the result for a zero divisor, so this
    // evaluator needs no check of its own.
    if (!SCR_PushInt(Div(ip, a, b))) return Full(ip);
    return Next(ip, 1);
}

// One operand is popped and its replacement pushed, so the number of items on the stack is
// unchanged.
#define SCR_INT_UNARY(name, expr)                      \
    uintptr_t name(uint32_t* ip) {                     \
        int32_t a;                                     \
        if (!SCR_PopInt(a)) return Under(ip);          \
        if (!SCR_PushInt(expr)) return Full(ip);       \
        return Next(ip, 1);                            \
    }
// IntNot is a logical test: 0 becomes 1, everything else 0, whereas IntInvert flips all bits.
// IntNeg subtracts from unsigned zero, so negating INT_MIN yields INT_MIN again without signed
// overflow.
SCR_INT_UNARY(IntInvert, ~a)
SCR_INT_UNARY(IntNot, a == 0 ? 1 : 0)
SCR_INT_UNARY(IntNeg, Wrap(0u - uint32_t(a)))

#define SCR_INT_COMPARE(name, op)                                  \
    uintptr_t name(uint32_t* ip) {                                 \
        int32_t b, a;                                              \
        if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);    \
        if (!SCR_PushInt((a op b) ? 1 : 0)) return Full(ip);       \
        return Next(ip, 1);                                        \
    }
SCR_INT_COMPARE(IntEqual, ==)
SCR_INT_COMPARE(IntDifferent, !=)
SCR_INT_COMPARE(IntGreatEq, >=)
SCR_INT_COMPARE(IntGreat, >)
SCR_INT_COMPARE(IntLessEq, <=)
SCR_INT_COMPARE(IntLess, <)

uintptr_t CFloat(uint32_t* ip) {
    int32_t a;
    if (!SCR_PopInt(a)) return Under(ip);
    // A float holds 24 significant bits, so larger ints may be rounded: 16777217 becomes 16777216.
    if (!SCR_PushFloat(static_cast<float>(a))) return Full(ip);
    return Next(ip, 1);
}

// Truncation toward zero; values outside the int range saturate and NaN
// gives 0, where the conversion itself would be undefined.
int32_t FloatToInt(float f) {
    // NaN has to go first because it fails both range comparisons below and would reach the cast.
    if (std::isnan(f)) return 0;
    // The bound is 2^31, which a float represents exactly; INT_MAX itself has no exact float.
    // Hence >= here: the largest float below the bound, 2147483520, still converts normally.
    if (f >= 2147483648.0f) return INT_MAX;
    if (f <= -2147483648.0f) return INT_MIN;
    return static_cast<int32_t>(f);
}

uintptr_t CInt(uint32_t* ip) {
    float a;
    if (!SCR_PopFloat(a)) return Under(ip);
    if (!SCR_PushInt(FloatToInt(a))) return Full(ip);
    return Next(ip, 1);
}

// ---------------------------------------------------------------- floats

#define SCR_FLOAT_BINARY(name, expr)                                   \
    uintptr_t name(uint32_t* ip) {                                     \
        float b, a;                                                    \
        if (!SCR_PopFloat(b) || !SCR_PopFloat(a)) return Under(ip);    \
        if (!SCR_PushFloat(expr)) return Full(ip);                     \
        return Next(ip, 1);                                            \
    }                                                                  \
    uintptr_t name##_cst(uint32_t* ip) {                               \
        float a, b;                                                    \
        std::memcpy(&b, ip + 1, 4);                                    \
        if (!SCR_PopFloat(a)) return Under(ip);                        \
        if (!SCR_PushFloat(expr)) return Full(ip);                     \
        return Next(ip, 2);                                            \
    }
// Operand order matches the int operators: b is on top of the stack, or in the operand word for
// the _cst form, where its bits are copied out with memcpy because the word is stored as an
// integer.
SCR_FLOAT_BINARY(FloatPlus, a + b)
SCR_FLOAT_BINARY(FloatMinus, a - b)
SCR_FLOAT_BINARY(FloatMul, a * b)

uintptr_t FloatDiv(uint32_t* ip) {
    float b, a;
    if (!SCR_PopFloat(b) || !SCR_PopFloat(a)) return Under(ip);
    // Division by zero is not intercepted as it is for ints: under IEEE arithmetic 1 / 0 gives
    // infinity and 0 / 0 gives NaN.
    if (!SCR_PushFloat(a / b)) return Full(ip);
    return Next(ip, 1);
}

uintptr_t FloatNot(uint32_t* ip) {
    float a;
    if (!SCR_PopFloat(a)) return Under(ip);
    // The answer is a float, 1.0 or 0.0, not an int. Negative zero compares equal to 0.0f, so it
    // also gives 1.0.
    if (!SCR_PushFloat(a == 0.0f ? 1.0f : 0.0f)) return Full(ip);
    return Next(ip, 1);
}

// Negates by flipping the sign bit of the raw word, with no float arithmetic. This works for
// zeros, infinities and NaN alike: 0.0 becomes -0.0.
uintptr_t FloatNeg(uint32_t* ip) {
    uint32_t a;
    if (!SCR_PopWord(a)) return Under(ip);
    if (!SCR_PushWord(a ^ 0x80000000u)) return Full(ip);
    return Next(ip, 1);
}

// Unlike the int comparisons, these push a float, so a float operator can take the result
// directly. The conditional jumps still work on it because they test the raw word: 0.0f is all
// zero bits and 1.0f is not.
#define SCR_FLOAT_COMPARE(name, op)                                    \
    uintptr_t name(uint32_t* ip) {                                     \
        float b, a;                                                    \
        if (!SCR_PopFloat(b) || !SCR_PopFloat(a)) return Under(ip);    \
        if (!SCR_PushFloat((a op b) ? 1.0f : 0.0f)) return Full(ip);   \
        return Next(ip, 1);                                            \
    }
// A NaN operand makes every one of these false except FloatDifferent, which is then true.
SCR_FLOAT_COMPARE(FloatEqual, ==)
SCR_FLOAT_COMPARE(FloatDifferent, !=)
SCR_FLOAT_COMPARE(FloatGreatEq, >=)
SCR_FLOAT_COMPARE(FloatGreat, >)
SCR_FLOAT_COMPARE(FloatLessEq, <=)
SCR_FLOAT_COMPARE(FloatLess, <)

// ---------------------------------------------------------------- vectors

struct Vec {
    float v[3];
};
// Copies the twelve bytes out instead of handing on the popped pointer. The binary operators pop
// twice and then push, and the pushed result may take over the stack space the operands had.
bool PopVec(Vec& out) {
    uint8_t* p = SCR_PopValue(12);
    if (!p) return false;
    std::memcpy(out.v, p, 12);
    return true;
}
bool PushVec(const Vec& v) {
    // SCR_PushResult reserves room for the result and returns its address; a null answer means
    // nothing was pushed, which callers report through Full.
    uint8_t* p = SCR_PushResult(12);
    if (!p) return false;
    std::memcpy(p, v.v, 12);
    return true;
}

// Both vectors are popped whole before the loop runs, the right one first. The expression is
// evaluated once per component with i as the index.
#define SCR_VEC_BINARY(name, expr)                                   \
    uintptr_t name(uint32_t* ip) {                                   \
        Vec b, a, r;                                                 \
        if (!PopVec(b) || !PopVec(a)) return Under(ip);              \
        for (int i = 0; i < 3; ++i) r.v[i] = expr;                   \
        if (!PushVec(r)) return Full(ip);                            \
        return Next(ip, 1);                                          \
    }
// VecMul3 multiplies component by component, so (1, 2, 3) and (4, 5, 6) give (4, 10, 18); it is
// not a dot or cross product.
SCR_VEC_BINARY(VecPlus, a.v[i] + b.v[i])
SCR_VEC_BINARY(VecMinus, a.v[i] - b.v[i])
SCR_VEC_BINARY(VecMul3, a.v[i] * b.v[i])

uintptr_t VecMul1(uint32_t* ip) {
    float s;
    Vec a;
    // Expects the vector below and the scalar on top, as pushed for vector * scalar. VecMul2 takes
    // them the other way round. The two pop 12 and 4 bytes in opposite orders, so the evaluators
    // are not interchangeable.
    if (!SCR_PopFloat(s) || !PopVec(a)) return Under(ip);
    for (float& x : a.v) x *= s;
    if (!PushVec(a)) return Full(ip);
    return Next(ip, 1);
}
uintptr_t VecMul2(uint32_t* ip) {
    float s;
    Vec a;
    // Here the vector is on top and the scalar below it, as pushed for scalar * vector.
    if (!PopVec(a) || !SCR_PopFloat(s)) return Under(ip);
    for (float& x : a.v) x = s * x;
    if (!PushVec(a)) return Full(ip);
    return Next(ip, 1);
}
uintptr_t VecDiv(uint32_t* ip) {
    float s;
    Vec a;
    if (!SCR_PopFloat(s) || !PopVec(a)) return Under(ip);
    // One division and three multiplications. The result can differ in the last bit from dividing
    // each component directly. A zero divisor makes inv infinite, which turns nonzero components
    // into infinities and zero ones into NaN.
    const float inv = 1.0f / s;
    for (float& x : a.v) x *= inv;
    if (!PushVec(a)) return Full(ip);
    return Next(ip, 1);
}
uintptr_t VecNeg(uint32_t* ip) {
    Vec a;
    if (!PopVec(a)) return Under(ip);
    for (float& x : a.v) x = -x;
    if (!PushVec(a)) return Full(ip);
    return Next(ip, 1);
}
uintptr_t VecEqual(uint32_t* ip) {
    Vec b, a;
    if (!PopVec(b) || !PopVec(a)) return Under(ip);
    // An exact comparison without tolerance. 0.0 and -0.0 count as equal, and a NaN in any
    // component makes the vectors unequal, even a vector compared with itself.
    const bool eq = a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
    if (!SCR_PushInt(eq ? 1 : 0)) return Full(ip);
    return Next(ip, 1);
}
uintptr_t VecDifferent(uint32_t* ip) {
    Vec b, a;
    if (!PopVec(b) || !PopVec(a)) return Under(ip);
    // Computes equality and inverts it, so this stays the exact opposite of VecEqual, NaN
    // included. Both push an int, unlike the scalar float comparisons.
    const bool eq = a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
    if (!SCR_PushInt(eq ? 0 : 1)) return Full(ip);
    return Next(ip, 1);
}
uintptr_t CVector(uint32_t* ip) {
    Vec r;
    // The script pushes x, y, z in that order, so z comes off first; filling the array from index
    // 2 down restores the order.
    if (!SCR_PopFloat(r.v[2]) || !SCR_PopFloat(r.v[1]) || !SCR_PopFloat(r.v[0])) return Under(ip);
    if (!PushVec(r)) return Full(ip);
    return Next(ip, 1);
}
uintptr_t CVector4(uint32_t* ip) {
    uint32_t w[4];
    // Pops the last component first, as CVector does, but as raw words, so the four values reach
    // the result bit for bit.
    for (int i = 3; i >= 0; --i)
        if (!SCR_PopWord(w[i])) return Under(ip);
    uint8_t* p = SCR_PushResult(16);
    if (!p) return Full(ip);
    std::memcpy(p, w, 16);
    return Next(ip, 1);
}
uintptr_t CVector000(uint32_t* ip) {
    if (!PushVec(Vec{{0.0f, 0.0f, 0.0f}})) return Full(ip);
    return Next(ip, 1);
}
uintptr_t CVector001(uint32_t* ip) {
    if (!PushVec(Vec{{0.0f, 0.0f, 1.0f}})) return Full(ip);
    return Next(ip, 1);
}

// ---------------------------------------------------------------- assignments

// The target below the right operand: n writable bytes, or null.
uint8_t* PopTarget(uint32_t n) { return SCR_PopValue(n); }

// Assignment of any size. The operand word gives the size in bytes, used for both sides; the
// source lies on top and the target address below it.
uintptr_t AffectX(uint32_t* ip) {
    const uint32_t n = ip[1];
    uint8_t* src = SCR_PopValue(n);
    // The target is popped after the source has been obtained, so a single null check on dst
    // covers both pops.
    uint8_t* dst = src ? PopTarget(n) : nullptr;
    if (!dst) return Under(ip);
    // Source and target may be the same variable or overlap, since a stack item can be a reference
    // to a variable. memmove allows that, memcpy does not.
    std::memmove(dst, src, n);
    SCR_EndStatement();
    return Next(ip, 2);
}
uintptr_t VecAffect(uint32_t* ip) {
    uint8_t* src = SCR_PopValue(12);
    uint8_t* dst = src ? PopTarget(12) : nullptr;
    if (!dst) return Under(ip);
    std::memmove(dst, src, 12);
    SCR_EndStatement();
    return Next(ip, 1);
}
uintptr_t M44Affect(uint32_t* ip) {
    uint8_t* src = SCR_PopValue(64);
    uint8_t* dst = src ? PopTarget(64) : nullptr;
    if (!dst) return Under(ip);
    // The 64 bytes go through a temporary, so an overlap of source and target does no harm, the
    // same guarantee memmove gives in the other assignments.
    uint8_t tmp[64];
    std::memcpy(tmp, src, 64);
    std::memcpy(dst, tmp, 64);
    SCR_EndStatement();
    return Next(ip, 1);
}
uintptr_t Affect44(uint32_t* ip) {
    // Assigns the constant word behind the instruction, so the stack holds the target alone and no
    // source is popped.
    uint8_t* dst = PopTarget(4);
    if (!dst) return Under(ip);
    std::memcpy(dst, ip + 1, 4);
    SCR_EndStatement();
    return Next(ip, 2);
}

// Compound assignment: op=(target, b) with b popped, or the constant
// operand in the _cst form.
template <typename T, typename Op, bool Constant>
uintptr_t AffectOp(uint32_t* ip) {
    // The right operand is copied into b before the target is written, so t op= t works: with t =
    // 3, += stores 6.
    T b;
    if constexpr (Constant) {
        std::memcpy(&b, ip + 1, 4);
    } else {
        uint8_t* v = SCR_PopValue(4);
        if (!v) return Under(ip);
        std::memcpy(&b, v, 4);
    }
    // The target is popped, then read and written in place through the same pointer. No value is
    // left on the stack, so the assignment cannot serve as an operand.
    uint8_t* t = PopTarget(4);
    if (!t) return Under(ip);
    T a;
    std::memcpy(&a, t, 4);
    const T r = Op()(ip, a, b);
    std::memcpy(t, &r, 4);
    SCR_EndStatement();
    return Next(ip, Constant ? 2 : 1);
}

// Wraps the expression in a function object and defines the stack and constant forms from it. ip
// is passed through because Mod wants it; the other expressions ignore it.
#define SCR_INT_AFFECT(name, expr)                                                            \
    struct name##Op {                                                                          \
        int32_t operator()(const uint32_t* ip, int32_t a, int32_t b) const {                   \
            (void)ip;                                                                          \
            return static_cast<int32_t>(expr);                                                 \
        }                                                                                      \
    };                                                                                         \
    uintptr_t name(uint32_t* ip) { return AffectOp<int32_t, name##Op, false>(ip); }            \
    uintptr_t name##_cst(uint32_t* ip) { return AffectOp<int32_t, name##Op, true>(ip); }
// These repeat the expressions of the plain int operators. Keep the two lists alike, or a = a + b
// and a += b would no longer agree.
SCR_INT_AFFECT(IntPlusAffect, Wrap(uint32_t(a) + uint32_t(b)))
SCR_INT_AFFECT(IntMinusAffect, Wrap(uint32_t(a) - uint32_t(b)))
SCR_INT_AFFECT(IntMulAffect, Wrap(uint32_t(a) * uint32_t(b)))
SCR_INT_AFFECT(ModAffect, Mod(ip, a, b))
SCR_INT_AFFECT(ShlAffect, Wrap(uint32_t(a) << (uint32_t(b) & 31)))
SCR_INT_AFFECT(ShrAffect, a >> (uint32_t(b) & 31))
SCR_INT_AFFECT(OrAffect, a | b)
SCR_INT_AFFECT(AndAffect, a & b)
SCR_INT_AFFECT(XorAffect, a ^ b)

uintptr_t IntDivAffect(uint32_t* ip) {
    int32_t b;
    if (!SCR_PopInt(b)) return Under(ip);
    uint8_t* t = PopTarget(4);
    if (!t) return Under(ip);
    // The target is read, divided and written back. With a zero divisor Div returns 0, so the
    // variable becomes 0 and does not keep its old value.
    Put(t, Div(ip, I32(t), b));
    SCR_EndStatement();
    return Next(ip, 1);
}

uintptr_t IntIncAffect(uint32_t* ip) {
    uint8_t* t = PopTarget(4);
    if (!t) return Under(ip);
    // Adds in uint32_t, so INT_MAX steps to INT_MIN. GlobalInc and IncJump store the same U32 + 1
    // and have to match this.
    Put(t, Wrap(U32(t) + 1u));
    SCR_EndStatement();
    return Next(ip, 1);
}
uintptr_t IntDecAffect(uint32_t* ip) {
    uint8_t* t = PopTarget(4);
    if (!t) return Under(ip);
    Put(t, Wrap(U32(t) - 1u));
    SCR_EndStatement();
    return Next(ip, 1);
}

// The float operators have no use for the instruction pointer, so the parameter is unnamed; it is
// there because AffectOp passes it to both kinds of operator.
#define SCR_FLOAT_AFFECT(name, expr)                                                   \
    struct name##Op {                                                                     \
        float operator()(const uint32_t*, float a, float b) const { return expr; }       \
    };                                                                                    \
    uintptr_t name(uint32_t* ip) { return AffectOp<float, name##Op, false>(ip); }         \
    uintptr_t name##_cst(uint32_t* ip) { return AffectOp<float, name##Op, true>(ip); }
SCR_FLOAT_AFFECT(FloatPlusAffect, a + b)
SCR_FLOAT_AFFECT(FloatMinusAffect, a - b)
SCR_FLOAT_AFFECT(FloatMulAffect, a * b)

uintptr_t FloatDivAffect(uint32_t* ip) {
    float b;
    if (!SCR_PopFloat(b)) return Under(ip);
    uint8_t* t = PopTarget(4);
    if (!t) return Under(ip);
    Put(t, F32(t) / b);
    SCR_EndStatement();
    return Next(ip, 1);
}
uintptr_t FloatIncAffect(uint32_t* ip) {
    uint8_t* t = PopTarget(4);
    if (!t) return Under(ip);
    // From 16777216 upward, adding 1.0 can leave a float unchanged, because neighbouring values
    // are then 2 or more apart.
    Put(t, F32(t) + 1.0f);
    SCR_EndStatement();
    return Next(ip, 1);
}
uintptr_t FloatDecAffect(uint32_t* ip) {
    uint8_t* t = PopTarget(4);
    if (!t) return Under(ip);
    Put(t, F32(t) - 1.0f);
    SCR_EndStatement();
    return Next(ip, 1);
}

uintptr_t VecPlusAffect(uint32_t* ip) {
    Vec b;
    if (!PopVec(b)) return Under(ip);
    uint8_t* t = PopTarget(12);
    if (!t) return Under(ip);
    Vec a;
    // The addition runs on a copy and is written back as a whole. b was copied out earlier, so v
    // += v doubles each component.
    std::memcpy(a.v, t, 12);
    for (int i = 0; i < 3; ++i) a.v[i] += b.v[i];
    std::memcpy(t, a.v, 12);
    SCR_EndStatement();
    return Next(ip, 1);
}
uintptr_t VecMinusAffect(uint32_t* ip) {
    Vec b;
    if (!PopVec(b)) return Under(ip);
    uint8_t* t = PopTarget(12);
    if (!t) return Under(ip);
    Vec a;
    std::memcpy(a.v, t, 12);
    for (int i = 0; i < 3; ++i) a.v[i] -= b.v[i];
    std::memcpy(t, a.v, 12);
    SCR_EndStatement();
    return Next(ip, 1);
}
// These two only pop their operands: they serve inside expressions.
uintptr_t VecMulAffect(uint32_t* ip) {
    float s;
    if (!SCR_PopFloat(s)) return Under(ip);
    uint8_t* t = PopTarget(12);
    if (!t) return Under(ip);
    Vec a;
    std::memcpy(a.v, t, 12);
    for (float& x : a.v) x *= s;
    std::memcpy(t, a.v, 12);
    return Next(ip, 1);
}
uintptr_t VecDivAffect(uint32_t* ip) {
    float s;
    if (!SCR_PopFloat(s)) return Under(ip);
    uint8_t* t = PopTarget(12);
    if (!t) return Under(ip);
    Vec a;
    std::memcpy(a.v, t, 12);
    // Scales by the reciprocal as VecDiv does, so v / s and the assigning form give the same bits.
    const float inv = 1.0f / s;
    for (float& x : a.v) x *= inv;
    std::memcpy(t, a.v, 12);
    return Next(ip, 1);
}

// ---------------------------------------------------------------- jumps

// Target of the jump operand at ip[1] (verified at link time).
inline uint32_t* JumpAddress(uint32_t* ip) { return ip + 1 + static_cast<int32_t>(ip[1]); }
// The offset counts from the operand word, not from the instruction: in a two-word jump an offset
// of 1 leads to the next instruction, ip + 2. Negative offsets go backwards. The fused jumps
// repeat this rule with their own word positions.
inline uintptr_t JumpTarget(uint32_t* ip) { return BranchTo(ip, JumpAddress(ip)); }

uintptr_t Jump(uint32_t* ip) { return JumpTarget(ip); }
uintptr_t JumpFalse(uint32_t* ip) {
    // Looks at the condition without popping it, so the value is still on the stack on both paths.
    // The Sp forms below consume it.
    const uint8_t* p = SCR_TopValue(4);
    if (!p) return Under(ip);
    return U32(p) == 0 ? JumpTarget(ip) : Next(ip, 2);
}
uintptr_t JumpTrue(uint32_t* ip) {
    const uint8_t* p = SCR_TopValue(4);
    if (!p) return Under(ip);
    return U32(p) != 0 ? JumpTarget(ip) : Next(ip, 2);
}
uintptr_t JumpFalseSp(uint32_t* ip) {
    uint32_t v;
    if (!SCR_PopWord(v)) return Under(ip);
    // The test is on the raw word, so an int 0 and a float 0.0 both count as false.
    return v == 0 ? JumpTarget(ip) : Next(ip, 2);
}
uintptr_t JumpTrueSp(uint32_t* ip) {
    uint32_t v;
    if (!SCR_PopWord(v)) return Under(ip);
    return v != 0 ? JumpTarget(ip) : Next(ip, 2);
}
// Left side of a short-circuit "and". A true value is dropped and the right side runs next; a
// false one is replaced by 0 and the right side is jumped over. With 5 and 7, the 5 is popped, 7
// is pushed, and JumpTestEnd turns it into 1.
uintptr_t JumpAnd(uint32_t* ip) {
    uint32_t v;
    if (!SCR_PopWord(v)) return Under(ip);
    if (v != 0) return Next(ip, 2);
    if (!SCR_PushInt(0)) return Full(ip);
    return JumpTarget(ip);
}
// Mirror of JumpAnd: a false left side is dropped and evaluation goes on, a true one leaves
// exactly 1, whatever its value was, and jumps.
uintptr_t JumpOr(uint32_t* ip) {
    uint32_t v;
    if (!SCR_PopWord(v)) return Under(ip);
    if (v == 0) return Next(ip, 2);
    if (!SCR_PushInt(1)) return Full(ip);
    return JumpTarget(ip);
}
// Pushes 0 and jumps unconditionally; nothing is popped or tested.
uintptr_t JumpFF(uint32_t* ip) {
    if (!SCR_PushInt(0)) return Full(ip);
    return JumpTarget(ip);
}
// Reduces the right side of an "and" or "or" to 0 or 1, so the result has the same form as the one
// JumpAnd or JumpOr leaves when it jumps.
uintptr_t JumpTestEnd(uint32_t* ip) {
    uint32_t v;
    if (!SCR_PopWord(v)) return Under(ip);
    if (!SCR_PushInt(v != 0 ? 1 : 0)) return Full(ip);
    return Next(ip, 1);
}

// The operands are a count n and then n pairs of value and offset, 2 + 2n words with the
// instruction. Pair 0 is the default and its value word is not read. With n = 3, value 9 is
// compared with pairs 2 and 1; if neither matches, the default offset is taken, or, if that is 0,
// execution goes on at ip + 8.
uintptr_t Switch(uint32_t* ip) {
    int32_t v;
    if (!SCR_PopInt(v)) return Under(ip);
    const uint32_t n = ip[1];
    uint32_t* table = ip + 2;
    // Runs from pair n - 1 down to 1, so of two pairs with the same value the later one wins. With
    // n of 0 or 1 the body does not run.
    for (uint32_t i = n; i-- > 1;)
        if (static_cast<int32_t>(table[2 * i]) == v)
            return BranchTo(ip, table + static_cast<int32_t>(table[2 * i + 1]));
    // Offsets count from the start of the table, not from the word that holds them as in the
    // jumps. An offset of 0 marks a missing default.
    if (n > 0 && table[1] != 0) return BranchTo(ip, table + static_cast<int32_t>(table[1]));
    // No match and no default: continue at the first word behind the table.
    return reinterpret_cast<uintptr_t>(table + 2 * n);
}

// ---------------------------------------------------------------- time

uintptr_t Meta(uint32_t* ip) {
    WaitContext w = CurrentWaitContext();
    if (!w.resume) return SCR_Fault(ip, "wait outside a track or rule");
    *w.resume = JumpAddress(ip);
    // The status stops execution here, so the resume address has to be stored before returning.
    return SCR_StatusWait;
}
uintptr_t Wait(uint32_t* ip) {
    float d;
    // The duration is popped before the context is looked up, so nothing of this instruction
    // remains on the stack when it resumes at ip + 1.
    if (!SCR_PopFloat(d)) return Under(ip);
    WaitContext w = CurrentWaitContext();
    if (!w.resume) return SCR_Fault(ip, "wait outside a track or rule");
    *w.timer = d;
    *w.resume = ip + 1;
    return SCR_StatusWait;
}
// Starts a timed loop and goes straight on. The duration is stored negated, so the timer has to
// rise toward zero; During tests for that.
uintptr_t DuringInit(uint32_t* ip) {
    float d;
    if (!SCR_PopFloat(d)) return Under(ip);
    WaitContext w = CurrentWaitContext();
    if (!w.timer) return SCR_Fault(ip, "timer outside a track or rule");
    *w.timer = -d;
    return Next(ip, 1);
}
// Loop condition paired with DuringInit: pushes 1 while the timer is negative and 0 once it has
// reached zero. A duration of 2.0 starts at -2.0 and the loop lasts until the timer is no longer
// below 0. This evaluator does not advance the timer itself, so the loop depends on it being moved
// between tests.
uintptr_t During(uint32_t* ip) {
    WaitContext w = CurrentWaitContext();
    if (!w.timer) return SCR_Fault(ip, "timer outside a track or rule");
    int32_t r = 1;
    // A zero duration ends the loop on the first test, since -0.0f >= 0.0f holds. Resetting the
    // timer drops any overshoot, so none of it is left behind.
    if (*w.timer >= 0.0f) {
        *w.timer = 0.0f;
        r = 0;
    }
    if (!SCR_PushInt(r)) return Full(ip);
    return Next(ip, 1);
}

}  // namespace

// The int evaluators have internal linkage, so this wrapper and the next give two of them a name
// other files can link to.
uintptr_t SCR_eval_KEYWORD_moduloop(uint32_t* ip) { return IntMod(ip); }
uintptr_t SCR_eval_KEYWORD_sleft(uint32_t* ip) { return IntShl(ip); }
uintptr_t SCR_eval_KEYWORD_affect4(uint32_t* ip) {
    uint8_t* src = SCR_PopValue(4);
    uint8_t* dst = src ? PopTarget(4) : nullptr;
    if (!dst) return Under(ip);
    // The fused forms ending in affect4 store the same 4 bytes and end the statement too. A change
    // here has to be repeated there.
    std::memmove(dst, src, 4);
    SCR_EndStatement();
    return Next(ip, 1);
}

// ---------------------------------------------------------------- the table

// Evaluators of the other keyword files.
uintptr_t SCR_KW_LocalVar(uint32_t*);
uintptr_t SCR_KW_LocalVarA1(uint32_t*);
uintptr_t SCR_KW_LocalVarA2(uint32_t*);
uintptr_t SCR_KW_LocalVarA3(uint32_t*);
uintptr_t SCR_KW_LocalInc(uint32_t*);
uintptr_t SCR_KW_LocalDec(uint32_t*);
uintptr_t SCR_KW_FctVar(uint32_t*);
uintptr_t SCR_KW_FctVarA1(uint32_t*);
uintptr_t SCR_KW_FctVarA2(uint32_t*);
uintptr_t SCR_KW_FctVarA3(uint32_t*);
uintptr_t SCR_KW_GlobalVar(uint32_t*);
uintptr_t SCR_KW_GlobalVarA1(uint32_t*);
uintptr_t SCR_KW_GlobalVarA2(uint32_t*);
uintptr_t SCR_KW_GlobalVarA3(uint32_t*);
uintptr_t SCR_KW_GlobalVarEX(uint32_t*);
uintptr_t SCR_KW_GlobalVarA1EX(uint32_t*);
uintptr_t SCR_KW_GlobalVarA2EX(uint32_t*);
uintptr_t SCR_KW_GlobalVarA3EX(uint32_t*);
uintptr_t SCR_KW_FieldA1(uint32_t*);
uintptr_t SCR_KW_FieldA2(uint32_t*);
uintptr_t SCR_KW_FieldA3(uint32_t*);
uintptr_t SCR_KW_UltraObj(uint32_t*);
uintptr_t SCR_KW_UltraS(uint32_t*);
uintptr_t SCR_KW_UltraS1(uint32_t*);
uintptr_t SCR_KW_UltraS2(uint32_t*);
uintptr_t SCR_KW_UltraS3(uint32_t*);
uintptr_t SCR_KW_UltraMdf(uint32_t*);
uintptr_t SCR_KW_UltraUniv(uint32_t*);
uintptr_t SCR_KW_UltraMdfLocal(uint32_t*);
uintptr_t SCR_KW_UltraObjLocal(uint32_t*);
uintptr_t SCR_KW_UltraMdfGlobal(uint32_t*);
uintptr_t SCR_KW_UltraObjGlobal(uint32_t*);
uintptr_t SCR_KW_InProcStack(uint32_t*);
uintptr_t SCR_KW_OutProcStack(uint32_t*);
uintptr_t SCR_KW_PopProc(uint32_t*);
uintptr_t SCR_KW_PoppProc(uint32_t*);
uintptr_t SCR_KW_ReturnPP(uint32_t*);
uintptr_t SCR_KW_Return(uint32_t*);
uintptr_t SCR_KW_ReturnTrack(uint32_t*);
uintptr_t SCR_KW_Call(uint32_t*);
uintptr_t SCR_KW_VCall(uint32_t*);
uintptr_t SCR_KW_MCall(uint32_t*);
uintptr_t SCR_KW_MMCall(uint32_t*);
uintptr_t SCR_KW_ExecTrack(uint32_t*);
uintptr_t SCR_KW_ExecTrackSuper(uint32_t*);
uintptr_t SCR_KW_CSignal(uint32_t*);
uintptr_t SCR_KW_DynClear(uint32_t*);
uintptr_t SCR_KW_DynFree(uint32_t*);
uintptr_t SCR_KW_DynAdd(uint32_t*);
uintptr_t SCR_KW_DynInsAt(uint32_t*);
uintptr_t SCR_KW_DynSetAt(uint32_t*);
uintptr_t SCR_KW_DynRemoveAt(uint32_t*);
uintptr_t SCR_KW_DynGetAt(uint32_t*);
uintptr_t SCR_KW_DynGetNum(uint32_t*);
uintptr_t SCR_KW_DynSort(uint32_t*);
uintptr_t SCR_KW_PIntSet(uint32_t*);
uintptr_t SCR_KW_PIntGet(uint32_t*);
uintptr_t SCR_KW_PInt16Set(uint32_t*);
uintptr_t SCR_KW_PInt16Get(uint32_t*);
uintptr_t SCR_KW_PInt16Add(uint32_t*);

namespace {

// The length is in words and includes the instruction word, so it must equal the step the
// evaluator passes to Next. A mismatch would make walks over the code read operands as
// instructions.
#define KW(index, name, fn, len) {index, "SCR_eval_KEYWORD_" name, fn, len, SCR_LenFixed, SCR_CheckNone}
#define KWC(index, name, fn, len, check) {index, "SCR_eval_KEYWORD_" name, fn, len, SCR_LenFixed, check}
// For instructions whose length depends on their operands: the fixed length is 0 and the rule says
// how to work it out, as for switch with its 2 + 2n words.
#define KWR(index, name, fn, rule, check) {index, "SCR_eval_KEYWORD_" name, fn, 0, rule, check}
#define KWVOID(index) {index, "SCR_eval_Void", &SCR_eval_Void, 1, SCR_LenFixed, SCR_CheckNone}

// Must stay sorted by ascending index, because SCR_FindKeyword searches it by halving; new rows go
// in at their place. SCR_FuseCode recognises sequences by these numbers and its evaluators rely on
// the operand positions, so renumbering a row or changing its length means changing the fused code
// too. Several rows may share an evaluator, as 2061 and 2062 do.
const SCR_Keyword kKeywords[] = {
    KWVOID(2000), KWVOID(2001), KWVOID(2002),
    KWR(2003, "switch", &Switch, SCR_LenSwitch, SCR_CheckSwitch),
    KWVOID(2004), KWVOID(2005), KWVOID(2006), KWVOID(2007),
    KWVOID(2049), KWVOID(2050), KWVOID(2051), KWVOID(2052), KWVOID(2053), KWVOID(2054), KWVOID(2055), KWVOID(2056),
    KWVOID(2059),
    KW(2060, "ultraobj", &SCR_KW_UltraObj, 1),
    KW(2061, "ultramdf", &SCR_KW_UltraMdf, 1),
    KW(2062, "ultramdf", &SCR_KW_UltraMdf, 1),
    KW(2063, "ultrauniv", &SCR_KW_UltraUniv, 1),
    KW(2064, "ultras", &SCR_KW_UltraS, 2),
    KW(2065, "ultras", &SCR_KW_UltraS, 2),
    KWVOID(2066),
    KW(2070, "return", &SCR_KW_Return, 1),
    KW(2071, "returntrack", &SCR_KW_ReturnTrack, 1),
    KW(2072, "returninstance", &SCR_eval_Void, 1),
    KWC(2073, "meta", &Meta, 2, SCR_CheckJump),
    KW(2074, "duringinit", &DuringInit, 1),
    KW(2075, "during", &During, 1),
    KW(2076, "wait", &Wait, 1),
    KW(2077, "cfloat", &CFloat, 1),
    KW(2078, "cint", &CInt, 1),
    KW(2079, "exectrack", &SCR_KW_ExecTrack, 1),
    KW(2080, "cvector", &CVector, 1),
    KWC(2081, "popproc", &SCR_KW_PopProc, 3, SCR_CheckSize2),
    KWR(2082, "call", &SCR_KW_Call, SCR_LenName2, SCR_CheckName),
    KW(2083, "inprocstack", &SCR_KW_InProcStack, 1),
    KW(2084, "outprocstack", &SCR_KW_OutProcStack, 1),
    KW(2088, "field", &SCR_eval_KEYWORD_field, 2),
    KWC(2089, "field_a1", &SCR_KW_FieldA1, 4, SCR_CheckGlobal),
    KWC(2090, "field_a2", &SCR_KW_FieldA2, 5, SCR_CheckGlobal),
    KWC(2091, "field_a3", &SCR_KW_FieldA3, 6, SCR_CheckGlobal),
    KWC(2092, "poppproc", &SCR_KW_PoppProc, 3, SCR_CheckSize2),
    KWVOID(2095), KWVOID(2096),
    KWR(2097, "vcall", &SCR_KW_VCall, SCR_LenName2, SCR_CheckName),
    KWR(2098, "mcall", &SCR_KW_MCall, SCR_LenName3, SCR_CheckName),
    KW(2099, "cvector4", &CVector4, 1),
    KWC(2100, "jumpfalsesp", &JumpFalseSp, 2, SCR_CheckJump),
    KWC(2101, "jump", &Jump, 2, SCR_CheckJump),
    KWC(2102, "jumpfalse", &JumpFalse, 2, SCR_CheckJump),
    KWC(2103, "jumptrue", &JumpTrue, 2, SCR_CheckJump),
    KWC(2104, "jumpff", &JumpFF, 2, SCR_CheckJump),
    KWC(2105, "jumptruesp", &JumpTrueSp, 2, SCR_CheckJump),
    KW(2510, "sleft", &IntShl, 1),
    KW(2511, "sright", &IntShr, 1),
    KW(2512, "orop", &IntOr, 1),
    KW(2513, "andop", &IntAnd, 1),
    KW(2514, "moduloop", &SCR_eval_KEYWORD_moduloop, 1),
    KW(2515, "xorop", &IntXor, 1),
    KW(2516, "invert", &IntInvert, 1),
    KW(2517, "sleftaffect", &ShlAffect, 1),
    KW(2518, "srightaffect", &ShrAffect, 1),
    KW(2519, "oropaffect", &OrAffect, 1),
    KW(2520, "andopaffect", &AndAffect, 1),
    KW(2521, "moduloaffect", &ModAffect, 1),
    KW(2522, "xoraffect", &XorAffect, 1),
    KW(2550, "affect4", &SCR_eval_KEYWORD_affect4, 1),
    KWC(2551, "affectX", &AffectX, 2, SCR_CheckSize1),
    KW(2600, "intminus", &IntMinus, 1),
    KW(2601, "intplus", &IntPlus, 1),
    KW(2602, "intmul", &IntMul, 1),
    KW(2603, "intdiv", &IntDiv, 1),
    KW(2604, "intnot", &IntNot, 1),
    KW(2605, "intneg", &IntNeg, 1),
    KW(2606, "intplusaffect", &IntPlusAffect, 1),
    KW(2607, "intincaffect", &IntIncAffect, 1),
    KW(2608, "intminusaffect", &IntMinusAffect, 1),
    KW(2609, "intdecaffect", &IntDecAffect, 1),
    KW(2610, "intmulaffect", &IntMulAffect, 1),
    KW(2611, "intdivaffect", &IntDivAffect, 1),
    KW(2630, "intequal", &IntEqual, 1),
    KW(2631, "intdifferent", &IntDifferent, 1),
    KW(2632, "intgreateq", &IntGreatEq, 1),
    KW(2633, "intgreat", &IntGreat, 1),
    KW(2634, "intlesseq", &IntLessEq, 1),
    KW(2635, "intless", &IntLess, 1),
    KW(2700, "floatminus", &FloatMinus, 1),
    KW(2701, "floatplus", &FloatPlus, 1),
    KW(2702, "floatmul", &FloatMul, 1),
    KW(2703, "floatdiv", &FloatDiv, 1),
    KW(2704, "floatnot", &FloatNot, 1),
    KW(2705, "floatneg", &FloatNeg, 1),
    KW(2706, "floatplusaffect", &FloatPlusAffect, 1),
    KW(2707, "floatincaffect", &FloatIncAffect, 1),
    KW(2708, "floatminusaffect", &FloatMinusAffect, 1),
    KW(2709, "floatdecaffect", &FloatDecAffect, 1),
    KW(2710, "floatmulaffect", &FloatMulAffect, 1),
    KW(2711, "floatdivaffect", &FloatDivAffect, 1),
    KW(2730, "floatequal", &FloatEqual, 1),
    KW(2731, "floatdifferent", &FloatDifferent, 1),
    KW(2732, "floatgreateq", &FloatGreatEq, 1),
    KW(2733, "floatgreat", &FloatGreat, 1),
    KW(2734, "floatlesseq", &FloatLessEq, 1),
    KW(2735, "floatless", &FloatLess, 1),
    KW(2800, "vecequal", &VecEqual, 1),
    KW(2801, "vecdifferent", &VecDifferent, 1),
    KW(2802, "vecminus", &VecMinus, 1),
    KW(2803, "vecplus", &VecPlus, 1),
    KW(2804, "vecmul1", &VecMul1, 1),
    KW(2805, "vecmul2", &VecMul2, 1),
    KW(2806, "vecdiv", &VecDiv, 1),
    KW(2807, "vecneg", &VecNeg, 1),
    KW(2808, "vecaffect", &VecAffect, 1),
    KW(2809, "vecplusaffect", &VecPlusAffect, 1),
    KW(2810, "vecminusaffect", &VecMinusAffect, 1),
    KW(2811, "vecmulaffect", &VecMulAffect, 1),
    KW(2812, "vecdivaffect", &VecDivAffect, 1),
    KWR(2813, "mmcall", &SCR_KW_MMCall, SCR_LenName4, SCR_CheckName),
    KW(2814, "vecmul3", &VecMul3, 1),
    KWC(3002, "localvar", &SCR_KW_LocalVar, 2, SCR_CheckLocal),
    KWC(3003, "localvar_a1", &SCR_KW_LocalVarA1, 2, SCR_CheckLocal),
    KWC(3004, "localvar_a2", &SCR_KW_LocalVarA2, 2, SCR_CheckLocal),
    KWC(3005, "localvar_a3", &SCR_KW_LocalVarA3, 2, SCR_CheckLocal),
    KW(3052, "fctvar", &SCR_KW_FctVar, 2),
    KW(3053, "fctvar_a1", &SCR_KW_FctVarA1, 2),
    KW(3054, "fctvar_a2", &SCR_KW_FctVarA2, 2),
    KW(3055, "fctvar_a3", &SCR_KW_FctVarA3, 2),
    KWC(3102, "globalvar", &SCR_KW_GlobalVar, 3, SCR_CheckGlobal),
    KWC(3103, "globalvar_a1", &SCR_KW_GlobalVarA1, 4, SCR_CheckGlobal),
    KWC(3104, "globalvar_a2", &SCR_KW_GlobalVarA2, 5, SCR_CheckGlobal),
    KWC(3105, "globalvar_a3", &SCR_KW_GlobalVarA3, 6, SCR_CheckGlobal),
    KWR(3112, "globalvarEX", &SCR_KW_GlobalVarEX, SCR_LenName2, SCR_CheckName),
    KWR(3113, "globalvar_a1EX", &SCR_KW_GlobalVarA1EX, SCR_LenName2, SCR_CheckName),
    KWR(3114, "globalvar_a2EX", &SCR_KW_GlobalVarA2EX, SCR_LenName2, SCR_CheckName),
    KWR(3115, "globalvar_a3EX", &SCR_KW_GlobalVarA3EX, SCR_LenName2, SCR_CheckName),
    KWVOID(3116), KWVOID(3117),
    KWR(3118, "csignal", &SCR_KW_CSignal, SCR_LenName2, SCR_CheckName),
    KW(3119, "m44affect", &M44Affect, 1),
    KWC(3120, "returnpp", &SCR_KW_ReturnPP, 2, SCR_CheckSize1),
    KW(3121, "cvector000", &CVector000, 1),
    KW(3122, "cvector001", &CVector001, 1),
    KW(3123, "affect44", &Affect44, 2),
    KW(3124, "intminus_cst", &IntMinus_cst, 2),
    KW(3125, "intplus_cst", &IntPlus_cst, 2),
    KW(3126, "intmul_cst", &IntMul_cst, 2),
    KW(3127, "sleft_cst", &IntShl_cst, 2),
    KW(3128, "sright_cst", &IntShr_cst, 2),
    KW(3129, "orop_cst", &IntOr_cst, 2),
    KW(3130, "andop_cst", &IntAnd_cst, 2),
    KW(3131, "moduloop_cst", &IntMod_cst, 2),
    KW(3132, "xorop_cst", &IntXor_cst, 2),
    KW(3133, "floatminus_cst", &FloatMinus_cst, 2),
    KW(3134, "floatplus_cst", &FloatPlus_cst, 2),
    KW(3135, "floatmul_cst", &FloatMul_cst, 2),
    KW(3136, "intminusaffect_cst", &IntMinusAffect_cst, 2),
    KW(3137, "intplusaffect_cst", &IntPlusAffect_cst, 2),
    KW(3138, "intmulaffect_cst", &IntMulAffect_cst, 2),
    KW(3139, "sleftaffect_cst", &ShlAffect_cst, 2),
    KW(3140, "srightaffect_cst", &ShrAffect_cst, 2),
    KW(3141, "oropaffect_cst", &OrAffect_cst, 2),
    KW(3142, "andopaffect_cst", &AndAffect_cst, 2),
    KW(3143, "moduloaffect_cst", &ModAffect_cst, 2),
    KW(3144, "xoraffect_cst", &XorAffect_cst, 2),
    KW(3145, "floatminusaffect_cst", &FloatMinusAffect_cst, 2),
    KW(3146, "floatplusaffect_cst", &FloatPlusAffect_cst, 2),
    KW(3147, "floatmulaffect_cst", &FloatMulAffect_cst, 2),
    KWC(3148, "localvar_intincaffect", &SCR_KW_LocalInc, 2, SCR_CheckLocal),
    KWC(3149, "localvar_intdecaffect", &SCR_KW_LocalDec, 2, SCR_CheckLocal),
    KWC(3150, "ultramdflocal", &SCR_KW_UltraMdfLocal, 2, SCR_CheckLocal),
    KW(3151, "ultramdfglobal", &SCR_KW_UltraMdfGlobal, 3),
    KWC(3152, "ultraobjlocal", &SCR_KW_UltraObjLocal, 2, SCR_CheckLocal),
    KW(3153, "ultraobjglobal", &SCR_KW_UltraObjGlobal, 3),
    KWVOID(3154),
    KW(3155, "exectracksuper", &SCR_KW_ExecTrackSuper, 2),
    KWVOID(3156),
    KW(3160, "ultras1", &SCR_KW_UltraS1, 2),
    KW(3161, "ultras2", &SCR_KW_UltraS2, 2),
    KW(3162, "ultras3", &SCR_KW_UltraS3, 2),
    KWC(3163, "jumpand", &JumpAnd, 2, SCR_CheckJump),
    KWC(3164, "jumpor", &JumpOr, 2, SCR_CheckJump),
    KW(3165, "jumptestend", &JumpTestEnd, 1),
    KWVOID(3166),
    KW(3168, "dynarray_clear", &SCR_KW_DynClear, 1),
    KW(3169, "dynarray_free", &SCR_KW_DynFree, 1),
    KWC(3170, "dynarray_add", &SCR_KW_DynAdd, 2, SCR_CheckSize1),
    KW(3171, "dynarray_getnum", &SCR_KW_DynGetNum, 1),
    KWC(3172, "dynarray_getat", &SCR_KW_DynGetAt, 2, SCR_CheckSize1),
    KW(3173, "dynarray_setgran", &SCR_eval_KEYWORD_affect4, 1),
    KWC(3174, "dynarray_removeat", &SCR_KW_DynRemoveAt, 2, SCR_CheckSize1),
    KWC(3175, "dynarray_setat", &SCR_KW_DynSetAt, 2, SCR_CheckSize1),
    KWC(3176, "dynarray_insat", &SCR_KW_DynInsAt, 2, SCR_CheckSize1),
    KWC(3177, "dynarray_sort", &SCR_KW_DynSort, 2, SCR_CheckSize1),
    KWVOID(3200),
    KW(3249, "makeaddress", &SCR_eval_KEYWORD_makeaddress, 1),
    KW(3250, "pint_set", &SCR_KW_PIntSet, 1),
    KW(3251, "pint_get", &SCR_KW_PIntGet, 1),
    KW(3252, "pint_add", &SCR_eval_KEYWORD_pint_add, 1),
    KW(3260, "pfloat_set", &SCR_KW_PIntSet, 1),
    KW(3261, "pfloat_get", &SCR_KW_PIntGet, 1),
    KW(3262, "pfloat_add", &SCR_eval_KEYWORD_pint_add, 1),
    KW(3263, "pint16_set", &SCR_KW_PInt16Set, 1),
    KW(3264, "pint16_get", &SCR_KW_PInt16Get, 1),
    KW(3265, "pint16_add", &SCR_KW_PInt16Add, 1),
};

}  // namespace

// Returns the static table itself, so the pointer stays valid for the whole run and needs no
// freeing. count may be null if the caller does not want it.
const SCR_Keyword* SCR_Keywords(uint32_t* count) {
    if (count) *count = static_cast<uint32_t>(sizeof(kKeywords) / sizeof(kKeywords[0]));
    return kKeywords;
}

// Binary search over the half-open range lo to hi. It returns null for a number that has no row,
// such as 2008, which falls in a gap between 2007 and 2049.
const SCR_Keyword* SCR_FindKeyword(uint32_t index) {
    uint32_t lo = 0, hi = static_cast<uint32_t>(sizeof(kKeywords) / sizeof(kKeywords[0]));
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (kKeywords[mid].index == index) return &kKeywords[mid];
        if (kKeywords[mid].index < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Enters the rows into the function registry under their keyword ids. SCR_FuseCode looks up the
// positions of keywords such as globalvar there, so this has to run before any code is fused.
void SCR_RegisterKeywords() {
    for (const SCR_Keyword& k : kKeywords)
        SCR_RegisterFunction(SCR_KeywordId(k.index), k.eval, nullptr, 0, SCR_KindKeyword, k.name);
}
