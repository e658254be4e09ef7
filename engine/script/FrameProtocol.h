#pragma once
// The frame protocol, inline for the call forms (Calls.cpp) as well as for
// SCR_RunInFrame and SCR_CallInNewFrame (Vm.cpp), which are built on it.

#include <cstdint>

#include "script/Component.h"
#include "script/Registry.h"
#include "script/Vm.h"

namespace scr {

inline uint32_t FrameLocalsSize(const SCR_Frame* frame) {
    if (frame->function) return frame->function->localsSize;
    if (frame->rule) return frame->rule->localsSize;
    if (frame->procedure) return frame->procedure->localsSize;
    return 0;
}

// The dispatch loop.
[[gnu::always_inline]] inline uintptr_t Interpret(uint32_t* ip) {
    uintptr_t v = reinterpret_cast<uintptr_t>(ip);
    const SCR_EvalFn* dispatch = SCR_Dispatch;
    // Positions were verified when the code was linked.
    while (!SCR_IsStatus(v)) {
        uint32_t* p = reinterpret_cast<uint32_t*>(v);
        const uint32_t word = *p;
        if (word == 0) break;
        v = dispatch[word](p);
    }
    return v;
}

// The block data a procedure's variables live in. A callee of the caller's
// block on the caller's instance takes the caller's position over: the
// index look-up gives the same answer while the block index is unchanged.
inline void BindBlockData(SCR_Frame* f, SCR_Proc* procedure, const SCR_Frame* caller) {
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
    return Interpret(*code);
}

[[gnu::always_inline]] inline uintptr_t CallInNewFrame(SCR_Function* function, SCR_Proc* procedure, uint32_t** code,
                                                       const uint32_t* site) {
    SCR_VMState* vm = SCR_VM;
    if (vm->frameIndex + 1 >= SCR_FrameCount) return SCR_Fault(site, "call frames exhausted");
    SCR_Frame* caller = &vm->frames[vm->frameIndex];
    const uint64_t locals = uint64_t(caller->localsOffset) + caller->localsSize;
    if (locals > SCR_LocalsBytes) return SCR_Fault(site, "locals block full");
    SCR_Frame* callee = caller + 1;
    // The callee's marks were prepared by the caller's inprocstack.
    callee->instance = caller->instance;
    callee->trackSlot = caller->trackSlot;
    callee->transition = caller->transition;
    callee->ruleInstance = caller->ruleInstance;
    callee->localsOffset = static_cast<uint32_t>(locals);
    callee->variablePair = caller->variablePair;
    callee->blockPosition = caller->blockPosition;
    ++vm->frameIndex;
    const uintptr_t r = RunIn(callee, function, procedure, nullptr, SCR_RunCode, code, nullptr, caller);
    SCR_PopProcedureMark(&vm->frames[vm->frameIndex]);
    --vm->frameIndex;
    return r;
}

}  // namespace scr
