#pragma once
// The frame protocol, inline for the call forms (Calls.cpp) as well as for
// SCR_RunInFrame and SCR_CallInNewFrame (Vm.cpp), which are built on it.

#include <cstdint>

#include "script/vm/Component.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"

namespace scr {

inline uint32_t FrameLocalsSize(const SCR_Frame* frame) {
    if (frame->function) return frame->function->localsSize;
    if (frame->rule) return frame->rule->localsSize;
    if (frame->procedure) return frame->procedure->localsSize;
    return 0;
}

// A flat callee's frame goes and the caller's context comes back, as after
// a nested call.
[[gnu::always_inline]] inline void LeaveFlatFrame(SCR_VMState* vm, SCR_Frame* callee) {
    SCR_PopProcedureMark(callee);
    --vm->frameIndex;
    SCR_RestoreContext(&callee->callerContext);
}

// The end of a flat callee's run with v (a status, or the address of its
// end marker). The caller goes on after its call unless the run ended its
// instance, track or slot (3, 4, 5), which ends the caller's run in turn;
// a fault ends every run down to the loop's own frame.
[[gnu::noinline]] inline uintptr_t LeaveFlatFrames(uintptr_t v, uint32_t base) {
    SCR_VMState* vm = SCR_VM;
    do {
        SCR_Frame* callee = &vm->frames[vm->frameIndex];
        LeaveFlatFrame(vm, callee);
        if (SCR_VMFault())
            v = SCR_StatusEndInstance;
        else if (v != SCR_StatusEndInstance && v != SCR_StatusEndTrack && v != SCR_StatusRunAgain)
            return reinterpret_cast<uintptr_t>(callee->returnTo);
    } while (vm->frameIndex != base);
    return v;
}

// What a return keyword answers once its value stands: in a flat callee the
// caller's next word at once (a return never passes on), in any other frame
// the return status that ends its run.
[[gnu::always_inline]] inline uintptr_t Returned() {
    SCR_VMState* vm = SCR_VM;
    SCR_Frame* f = &vm->frames[vm->frameIndex];
    uint32_t* to = f->returnTo;
    if (!to || SCR_VMFault()) return SCR_StatusReturn;
    LeaveFlatFrame(vm, f);
    return reinterpret_cast<uintptr_t>(to);
}

// The dispatch loop.
[[gnu::always_inline]] inline uintptr_t Interpret(uint32_t* ip) {
    const uint32_t base = SCR_VM->frameIndex;
    uintptr_t v = reinterpret_cast<uintptr_t>(ip);
    const SCR_EvalFn* dispatch = SCR_Dispatch;
    for (;;) {
        // Positions were verified when the code was linked.
        while (!SCR_IsStatus(v)) {
            uint32_t* p = reinterpret_cast<uint32_t*>(v);
            const uint32_t word = *p;
            if (word == 0) break;
            v = dispatch[word](p);
        }
        if (SCR_VM->frameIndex == base) return v;
        v = LeaveFlatFrames(v, base);
        if (SCR_IsStatus(v)) return v;
    }
}

// Interpret, with the run's budget renewed for an outermost run only: a
// nested run shares its caller's, so a loop around it stays bounded.
[[gnu::always_inline]] inline uintptr_t RunCode(uint32_t* ip) {
    if (SCR_RunDepth++ == 0) SCR_StartRunBudget();
    const uintptr_t r = Interpret(ip);
    --SCR_RunDepth;
    return r;
}

// The block data a procedure's variables live in. A callee of the caller's
// block on the caller's instance takes the caller's position over: the
// index look-up gives the same answer while the block index is unchanged.
[[gnu::always_inline]] inline void BindBlockData(SCR_Frame* f, SCR_Proc* procedure, const SCR_Frame* caller) {
    if ((procedure->flags & SCR_ProcSharedData) && procedure->block) {
        f->variablePair = &procedure->block->sharedPair;
        f->blockPosition = 0;
        f->positionOwner = nullptr;
    } else if (f->instance && f->instance->blockCount) {
        f->variablePair = &f->instance->blockPair;
        if (caller && caller->positionOwner == f->instance && caller->procedure &&
            caller->procedure->block == procedure->block && caller->positionGeneration == SCR_BlockIndexGeneration) {
            f->blockPosition = caller->blockPosition;
        } else {
            const int32_t at = SCR_BlockPosition(f->instance, procedure->block);
            f->blockPosition = at < 0 ? 0 : at;
        }
        f->positionOwner = f->instance;
        f->positionGeneration = SCR_BlockIndexGeneration;
    } else {
        f->variablePair = nullptr;
        f->blockPosition = 0;
        f->positionOwner = nullptr;
    }
}

[[gnu::always_inline]] inline uintptr_t RunIn(SCR_Frame* f, SCR_Function* function, SCR_Proc* procedure,
                                              SCR_Rule* rule, int32_t runType, uint32_t** code, int32_t* nativeUsed,
                                              const SCR_Frame* caller) {
    f->function = function;
    f->procedure = procedure;
    f->rule = rule;
    f->runType = runType;
    if (procedure) BindBlockData(f, procedure, caller);
    if (nativeUsed) *nativeUsed = 0;
    if (!code || !*code) return SCR_StatusEndInstance;
    f->localsSize = FrameLocalsSize(f);
    if (f->localsOffset + f->localsSize > SCR_LocalsBytes) return SCR_Fault(*code, "locals block full");
    return RunCode(*code);
}

// What a callee's frame inherits from its caller's.
[[gnu::always_inline]] inline void InheritFrame(SCR_Frame* callee, const SCR_Frame* caller, uint32_t localsOffset) {
    callee->instance = caller->instance;
    callee->trackSlot = caller->trackSlot;
    callee->transition = caller->transition;
    callee->ruleInstance = caller->ruleInstance;
    callee->localsOffset = localsOffset;
}

[[gnu::always_inline]] inline uintptr_t CallInNewFrame(SCR_Function* function, SCR_Proc* procedure, uint32_t** code,
                                                       const uint32_t* site) {
    SCR_VMState* vm = SCR_VM;
    if (vm->frameIndex + 1 >= SCR_FrameCount) return SCR_Fault(site, "call frames exhausted");
    if (!SCR_TakeStep()) return SCR_RunawayFault(site);
    SCR_Frame* caller = &vm->frames[vm->frameIndex];
    const uint64_t locals = uint64_t(caller->localsOffset) + caller->localsSize;
    if (locals > SCR_LocalsBytes) return SCR_Fault(site, "locals block full");
    SCR_Frame* callee = caller + 1;
    // The callee's marks were prepared by the caller's inprocstack.
    InheritFrame(callee, caller, static_cast<uint32_t>(locals));
    callee->variablePair = caller->variablePair;
    callee->blockPosition = caller->blockPosition;
    callee->returnTo = nullptr;
    ++vm->frameIndex;
    const uintptr_t r = RunIn(callee, function, procedure, nullptr, SCR_RunCode, code, nullptr, caller);
    SCR_PopProcedureMark(&vm->frames[vm->frameIndex]);
    --vm->frameIndex;
    return r;
}

// Whether a procedure call from the current frame caller may run flat: not
// at the frame or locals bound, where the nested form ends the instance.
[[gnu::always_inline]] inline bool FlatCallFits(const SCR_VMState* vm, const SCR_Frame* caller,
                                                const SCR_Proc* procedure) {
    return vm->frameIndex + 1 < SCR_FrameCount && SCR_TakeStep() &&
           uint64_t(caller->localsOffset) + caller->localsSize + procedure->localsSize <= SCR_LocalsBytes;
}

// A procedure call on the caller's own component as a flat call, where it
// fits (and a step is left): the callee's frame as CallInNewFrame fills it, made current; the
// dispatch loop goes on with the procedure's code.
[[gnu::always_inline]] inline SCR_Frame* EnterFlatCall(SCR_VMState* vm, SCR_Frame* caller, SCR_Proc* procedure,
                                                       uint32_t* returnTo) {
    SCR_Frame* callee = caller + 1;
    InheritFrame(callee, caller, caller->localsOffset + caller->localsSize);
    callee->function = nullptr;
    callee->procedure = procedure;
    callee->rule = nullptr;
    callee->runType = SCR_RunCode;
    BindBlockData(callee, procedure, caller);
    callee->localsSize = procedure->localsSize;
    callee->returnTo = returnTo;
    callee->callerContext = {vm->keptObject, vm->keptComponent, caller->instance};
    ++vm->frameIndex;
    return callee;
}

}  // namespace scr
