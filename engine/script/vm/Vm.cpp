/*
 * Owns the interpreter's global buffers and the state that bounds and ends a run.
 * SCR_AllocStackBuffers must come before anything that touches a frame; SCR_ResetVM then prepares
 * frame 0 for a component and makes the memory handles of the run before stale. While code runs,
 * loops and calls spend steps that SCR_StepCheck renews in shares, and a failure goes through
 * SCR_Fault, which records the reason and answers the status that ends the instance. Script
 * pointers are handles into a region table, resolved with a range check at each use.
 */
#include "script/vm/Vm.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "core/Allocator.h"
#include "core/Ptr32.h"
#include "script/vm/Component.h"
#include "script/vm/FrameProtocol.h"
#include "script/vm/Registry.h"
#include "world/Object.h"
#include "world/WorldLog.h"

SCR_VMState* SCR_VM = nullptr;
const char* SCR_FaultReason = nullptr;
SCR_ValueStack SCR_Stack = {nullptr, nullptr, nullptr, 0, 0};
uint8_t* SCR_Locals = nullptr;

using namespace scr;

namespace {


// Raw-memory handles: tag bit 31 (never set in an engine address), an
// epoch in bits 16-30 and the slot in bits 0-15.
struct MemoryRegion {
    // Borrowed: the table records where the memory lies and does not free it.
    uint8_t* base;
    uint32_t size;
};
constexpr uint32_t kMemorySlots = 1024;
MemoryRegion g_regions[kMemorySlots];
uint32_t g_regionCount = 0;
uint32_t g_epoch = 1;

void* AllocZeroed(size_t bytes) {
    void* p = mem::GetAllocator().Alloc(bytes);
    std::memset(p, 0, bytes);
    return p;
}

// The code block of the running frame that holds ip, for log lines.
const SCR_Code* CodeOf(const uint32_t* ip) {
    // A frame may hold a function, a procedure and a rule with three code blocks, so the block is
    // found by address. The end address counts as inside, which lets an ip just past the last word
    // still be named in the log.
    if (!SCR_VM) return nullptr;
    const SCR_Frame* f = SCR_CurrentFrame();
    const SCR_Code* candidates[5] = {f->function ? &f->function->code : nullptr,
                                     f->procedure ? &f->procedure->code : nullptr,
                                     f->rule ? &f->rule->in : nullptr, f->rule ? &f->rule->out : nullptr,
                                     f->rule ? &f->rule->exec : nullptr};
    for (const SCR_Code* c : candidates)
        if (c && c->words && ip >= c->words && ip <= c->words + c->count) return c;
    return nullptr;
}

}  // namespace

void SCR_AllocStackBuffers() {
    if (!SCR_Stack.items) SCR_Stack.items = static_cast<uint8_t**>(AllocZeroed(sizeof(uint8_t*) * SCR_StackItems));
    if (!SCR_Stack.sizes) SCR_Stack.sizes = static_cast<uint32_t*>(AllocZeroed(sizeof(uint32_t) * SCR_StackItems));
    // A few spare bytes: a value read in whole words never reaches past it.
    if (!SCR_Stack.buffer) SCR_Stack.buffer = static_cast<uint8_t*>(AllocZeroed(SCR_StackBytes + 16));
    if (!SCR_Locals) SCR_Locals = static_cast<uint8_t*>(AllocZeroed(SCR_LocalsBytes + 16));
    if (!SCR_VM) SCR_VM = static_cast<SCR_VMState*>(AllocZeroed(sizeof(SCR_VMState)));
}

void SCR_FreeStackBuffers() {
    mem::GetAllocator().Free(SCR_VM);
    mem::GetAllocator().Free(SCR_Locals);
    mem::GetAllocator().Free(SCR_Stack.buffer);
    mem::GetAllocator().Free(SCR_Stack.sizes);
    mem::GetAllocator().Free(SCR_Stack.items);
    // Nulling the pointers lets SCR_AllocStackBuffers build everything anew, and lets SCR_Fault
    // still log without reading a frame.
    SCR_VM = nullptr;
    SCR_Locals = nullptr;
    SCR_Stack = {nullptr, nullptr, nullptr, 0, 0};
}

uintptr_t SCR_Fault(const uint32_t* ip, const char* what) {
    // Only the first fault since SCR_ClearFault is logged, but a later one still replaces the
    // reason. The pointer is kept and not the text, so `what` must outlive the call, as a string
    // literal does.
    if (!SCR_FaultReason) {
        const SCR_Code* code = CodeOf(ip);
        const SCR_Component* c = SCR_VM ? SCR_CurrentFrame()->instance : nullptr;
        if (code)
            WOR_Log("[SCR] %s: instance $k%08X ended (code $k%08X, word %u)\n", what, c ? c->resourceKey : 0u,
                    code->key, static_cast<uint32_t>(ip - code->words));
        else
            WOR_Log("[SCR] %s: instance $k%08X ended\n", what, c ? c->resourceKey : 0u);
    }
    SCR_FaultReason = what;
    return SCR_StatusEndInstance;
}


int64_t SCR_RunTimeLimitUs = 5000;
// With this default the steps practically never run out, which leaves the time limit as the
// working bound.
int64_t SCR_StepBudget = INT64_MAX;
int64_t SCR_StepsLeft = 0;
int64_t SCR_StepBudgetLeft = 0;
int64_t SCR_RunDeadline = 0;
uint32_t SCR_RunDepth = 0;

namespace {
constexpr const char* kPastSteps = "script ran past its step budget (a loop that never ends?)";
constexpr const char* kPastTime = "script ran past its time budget (a loop that never ends?)";
// SCR_StepCheck can only answer false, so the reason waits here until SCR_RunawayFault reports it.
const char* g_runaway = kPastSteps;

// Refused: SCR_StepsLeft stays spent, so every further step checks again.
bool Runaway(const char* why) {
    g_runaway = why;
    SCR_StepsLeft = 0;
    return false;
}
}  // namespace

// Hands out the budget in shares. With a budget of 10,000, the run starts with 4,096 steps and
// 5,904 in reserve; the first check grants 4,096 more, the second the last 1,808, and the third
// refuses.
bool SCR_StepCheck() {
    // A step outside any run (the engine calling a trigger) begins a budget
    // of its own: the last run's leftover, spent or not, is not its.
    if (SCR_RunDepth == 0) {
        SCR_StartRunBudget();
        // With a budget of 0 the decrement goes below zero, and the check that follows refuses the
        // step.
        if (--SCR_StepsLeft >= 0) return true;
    }
    if (SCR_StepBudgetLeft <= 0) return Runaway(kPastSteps);
    if (SCR_RunTimeLimitUs > 0) {
        // Nanoseconds, as the deadline is; the limit is in microseconds, hence the factor 1000:
        // 5000 becomes 5,000,000.
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        if (SCR_RunDeadline == 0)
            SCR_RunDeadline = now + SCR_RunTimeLimitUs * 1000;
        else if (now >= SCR_RunDeadline)
            return Runaway(kPastTime);
    }
    // The step that spent the share is the first of the next.
    const int64_t share = std::min(SCR_StepBudgetLeft, SCR_StepsPerClockRead);
    SCR_StepBudgetLeft -= share;
    SCR_StepsLeft = share - 1;
    return true;
}

uintptr_t SCR_RunawayFault(const uint32_t* ip) { return SCR_Fault(ip, g_runaway); }

uintptr_t SCR_Interpret(uint32_t* ip) { return RunCode(ip); }

SCR_VMState* SCR_ResetVM(SCR_Component* component) {
    SCR_VMState* vm = SCR_VM;
    SCR_Stack.count = 0;
    SCR_Stack.length = 0;
    vm->frameIndex = 0;
    vm->spareWord = 0;
    SCR_Frame& f = vm->frames[0];
    std::memset(&f, 0, sizeof f);
    f.instance = component;
    // Zero is a valid track slot, so after the memset "none" has to be set as -1, here and for the
    // rule instance.
    f.trackSlot = -1;
    f.ruleInstance = -1;
    uintptr_t owner = 0;
    // A world-level component gets no current object; `owner` is read only for the others.
    if (component && !(component->flags & MDF_WorldLevel)) owner = reinterpret_cast<uintptr_t>(component->owner);
    vm->currentObject = vm->keptObject = owner;
    vm->currentComponent = vm->keptComponent = reinterpret_cast<uintptr_t>(static_cast<MDF*>(component));
    vm->savedWord = 0;
    vm->messageWord = 0;
    // Handles of the previous run go stale, and storage it let go is freed.
    SCR_ReleaseRetiredStorage();
    g_regionCount = 0;
    // Slots are reused from 0, so the epoch is what tells an old handle from a new one. It has 15
    // bits and skips 0: after 0x7FFF comes 1.
    g_epoch = (g_epoch + 1) & 0x7FFF;
    if (g_epoch == 0) g_epoch = 1;
    return vm;
}

uint32_t SCR_BlockIndexGeneration = 0;

// Runs in the frame that is already current; SCR_CallInNewFrame is the form that takes a further
// one.
uintptr_t SCR_RunInFrame(SCR_Function* function, SCR_Proc* procedure, SCR_Rule* rule, int32_t runType,
                         uint32_t** code, int32_t* nativeUsed) {
    return RunIn(SCR_CurrentFrame(), function, procedure, rule, runType, code, nativeUsed, nullptr);
}

void SCR_SwitchContext(MDF* target) {
    SCR_VMState* vm = SCR_VM;
    SCR_Frame* f = SCR_CurrentFrame();
    if (target && static_cast<MDF*>(f->instance) == target) return;
    // Only a script component can be the frame's instance. Any other target still becomes the
    // current and the kept component, with a null instance, and a null target clears all of them.
    f->instance = (target && target->typeKey == SCR_EngineType) ? static_cast<SCR_Component*>(target) : nullptr;
    uintptr_t owner = 0;
    if (target && !(target->flags & MDF_WorldLevel)) owner = reinterpret_cast<uintptr_t>(target->owner);
    vm->currentObject = vm->keptObject = owner;
    vm->currentComponent = vm->keptComponent = reinterpret_cast<uintptr_t>(target);
}

uintptr_t SCR_CallInNewFrame(SCR_Function* function, SCR_Proc* procedure, uint32_t** code, const uint32_t* site) {
    return CallInNewFrame(function, procedure, code, site);
}

bool SCR_NativeMode() { return false; }
bool SCR_NativeProceduresAvailable() { return false; }

// In epoch 1, the third region gets the handle 0x80010002. The answer 0 lacks the tag bit, so it
// can never resolve. Slots are given back only by SCR_ResetVM, all at once.
uint32_t SCR_MakeMemoryHandle(void* base, uint32_t size) {
    if (!base || g_regionCount >= kMemorySlots) return 0;
    g_regions[g_regionCount] = {static_cast<uint8_t*>(base), size};
    return 0x80000000u | (g_epoch << 16) | g_regionCount++;
}

uint8_t* SCR_ResolveMemoryHandle(uint32_t handle, int64_t offset, uint32_t n) {
    if (!(handle & 0x80000000u) || ((handle >> 16) & 0x7FFF) != g_epoch) return nullptr;
    const uint32_t slot = handle & 0xFFFF;
    if (slot >= g_regionCount) return nullptr;
    const MemoryRegion& r = g_regions[slot];
    // The sign is tested first, as a negative offset would turn into a huge unsigned one. In a
    // region of 16 bytes, offset 12 with n = 4 passes and 13 does not; with n = 0 even offset 16
    // passes, one past the end.
    if (offset < 0 || uint64_t(offset) + n > r.size) return nullptr;
    return r.base + offset;
}

uint32_t SCR_MemoryHandleSize(uint32_t handle) {
    if (SCR_ResolveMemoryHandle(handle, 0, 0) == nullptr) return 0;
    return g_regions[handle & 0xFFFF].size;
}

// Each shift takes a new slot and the old handle stays valid. The new region covers only the rest:
// 16 bytes shifted by 4 leave 12, and a negative shift is refused, so a shifted handle cannot be
// moved back.
uint32_t SCR_OffsetMemoryHandle(uint32_t handle, int64_t offset) {
    uint8_t* p = SCR_ResolveMemoryHandle(handle, offset, 0);
    if (!p) return 0;
    const MemoryRegion& r = g_regions[handle & 0xFFFF];
    return SCR_MakeMemoryHandle(p, r.size - static_cast<uint32_t>(offset));
}
