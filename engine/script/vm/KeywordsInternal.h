#pragma once
// Shared pieces of the evaluator files.

#include <cstdint>
#include <cstring>

#include "core/Ptr32.h"
#include "script/vm/Component.h"
#include "script/vm/Keywords.h"
#include "script/vm/Vm.h"

namespace scr {

inline uintptr_t Next(uint32_t* ip, uint32_t words) { return reinterpret_cast<uintptr_t>(ip + words); }
// A branch from ip to `to`; going backward spends a step of the run's budget.
inline uintptr_t BranchTo(const uint32_t* ip, uint32_t* to) {
    if (to <= ip && !SCR_TakeStep()) return SCR_RunawayFault(ip);
    return reinterpret_cast<uintptr_t>(to);
}
inline uintptr_t Full(uint32_t* ip) { return SCR_Fault(ip, "value stack full"); }
inline uintptr_t Under(uint32_t* ip) { return SCR_Fault(ip, "value stack empty or value too small"); }

inline int32_t I32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Put(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline void Put(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Put(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// A non-fatal oddity of script code (division by zero): logged, bounded in
// number so that a script doing it every frame does not flood the log.
void Warn(const uint32_t* ip, const char* what);

// Integer division and remainder with the cases C++ leaves undefined given
// a result: x / 0 = 0, x % 0 = 0, INT_MIN / -1 = INT_MIN, INT_MIN % -1 = 0.
int32_t Div(const uint32_t* ip, int32_t a, int32_t b);
int32_t Mod(const uint32_t* ip, int32_t a, int32_t b);

// The running context's resume position and timer: the rule instance when
// the frame runs a rule, else the frame's track slot. Null when the frame
// has neither (a nested run outside any instance).
struct WaitContext {
    uint32_t** resume;
    float* timer;
};
WaitContext CurrentWaitContext();

// Elements of the locals layout of the running frame.
const SCR_VarLayout* FrameLocals(const SCR_Frame* f);

// The consumer side of a target prefix (SCR_TakeTargetComponent), inline
// for the calls.
inline MDF* TakeTarget() {
    SCR_VMState* vm = SCR_VM;
    uintptr_t c = vm->currentComponent;
    if (c & SCR_RefEncoded) c = reinterpret_cast<uintptr_t>(SCR_ResolveObjectRef(static_cast<uint32_t>(c)));
    vm->currentComponent = vm->keptComponent;
    return reinterpret_cast<MDF*>(c);
}

// Whether p is a live script component. The component last found live is
// remembered (its destruction forgets it), so that the accesses of one
// component's code in a row skip the set.
extern const void* LastLiveComponent;
bool IsScriptComponentInSet(const void* p);
inline bool IsScriptComponent(const void* p) { return p && (p == LastLiveComponent || IsScriptComponentInSet(p)); }

}  // namespace scr

// inprocstack; E; <call> as one instruction at the inprocstack word, where E
// pushes one int (Fused.cpp finds them) of one of these kinds.
enum SCR_ArgKind : uint32_t {
    SCR_ArgLiteral,        // int literal
    SCR_ArgLocal,          // fused localvar of a 4-byte local
    SCR_ArgLocalPlusCst,   // fused localvar; intplus_cst
    SCR_ArgLocalMinusCst,
    SCR_ArgLocalMulCst,
    SCR_ArgKinds,
};
constexpr uint32_t SCR_ArgCallForms = 4;  // call, vcall, mcall, mmcall
SCR_EvalFn SCR_ArgCallEvaluator(uint32_t form, SCR_ArgKind kind);
// inprocstack; E1 .. En; <call> with n = 2 to SCR_MaxArgs, each E an int
// literal or a fused localvar of a 4-byte local (two words each, the
// literal's head at SCR_IntLiteralPosition).
constexpr uint32_t SCR_MaxArgs = 4;
SCR_EvalFn SCR_ArgsCallEvaluator(uint32_t form, uint32_t n);
extern uint32_t SCR_IntLiteralPosition;
// Whether f is the fused form of popproc 4 run two to SCR_MaxArgs times.
bool SCR_IsParameterPops(SCR_EvalFn f);
