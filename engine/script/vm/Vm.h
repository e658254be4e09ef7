#pragma once
// The interpreter's global state: the call frames and current context
// (SCR_VMState), the value stack and the locals block. Everything runs on
// the main thread.
//
// Bounds: 256 frames, 64 procedure marks a frame, 4,096 stack items,
// 262,144 stack bytes, 131,072 bytes of locals. Script code is outside
// input: a run that would pass a bound ends the instance (status 3) with a
// log line, and SCR_VMFault() tells the caller why.

#include <cstdint>
#include <cstring>

#include "script/vm/ScriptTypes.h"

class MDF;
struct OBJ;
struct SCR_Component;
struct SCR_Function;
struct SCR_Proc;
struct SCR_Rule;
struct SCR_BlockDataPair;

constexpr uint32_t SCR_FrameCount = 256;
constexpr uint32_t SCR_MarkCount = 64;
constexpr uint32_t SCR_StackItems = 4096;
constexpr uint32_t SCR_StackBytes = 262144;
constexpr uint32_t SCR_LocalsBytes = 131072;

enum SCR_RunType : int32_t { SCR_RunCode = 0, SCR_RunRuleExec = 1, SCR_RunRuleIn = 2, SCR_RunRuleOut = 3 };

// A saved procedure-stack mark.
struct SCR_StackMark {
    uint32_t length;
    uint32_t count;
};

struct SCR_SavedContext {
    uintptr_t object;
    uintptr_t component;
    SCR_Component* instance;
};

// The fields every call touches come first, so that a call reads and
// writes the two cache lines at the head of the caller's and callee's frame.
struct SCR_Frame {
    SCR_Component* instance;   // the script component whose code runs, or null
    SCR_Function* function;
    SCR_Proc* procedure;
    SCR_Rule* rule;
    SCR_BlockDataPair* variablePair;  // block data of procedure variables
    int32_t runType;
    int32_t blockPosition;
    uint32_t localsOffset;
    uint32_t localsSize;     // of the owner, set when the frame's code starts
    uint32_t lengthMark;     // statement end resets the stack to these
    uint32_t countMark;
    uint32_t markDepth;
    int32_t trackSlot;       // 0..4 while a track runs, -1 while a rule runs
    int32_t transition;      // 1 entered, 2 left (exit run), 4 steady
    int32_t ruleInstance;    // -1 while a track runs
    // The instance and block-index generation blockPosition was found for:
    // a callee of the same block and instance takes it over.
    SCR_Component* positionOwner;
    uint32_t positionGeneration;
    // A call the dispatch loop runs in its own loop (a flat call): where the
    // caller goes on (null in any other frame) and the context its return
    // puts back.
    uint32_t* returnTo;
    SCR_SavedContext callerContext;
    SCR_StackMark saved[SCR_MarkCount];
};

struct SCR_VMState {
    uint32_t frameIndex;
    SCR_Frame frames[SCR_FrameCount];
    // Current object and component: the component word may hold an encoded
    // reference (bit 0 set) until a consumer resolves it.
    uintptr_t currentObject;
    uintptr_t keptObject;
    uintptr_t currentComponent;
    uintptr_t keptComponent;
    uint32_t savedWord;
    uint32_t messageWord;
    uint32_t spareWord;
};

// The value stack: an item is the address of a value's storage; sizes holds
// the bytes each item may be read or written through.
struct SCR_ValueStack {
    uint8_t** items;
    uint32_t* sizes;
    uint8_t* buffer;
    uint32_t count;
    uint32_t length;
};

extern SCR_VMState* SCR_VM;
extern SCR_ValueStack SCR_Stack;
extern uint8_t* SCR_Locals;

// Allocates the stack buffers, the locals block and the work area when
// they are still missing (kept for the process); SCR_FreeStackBuffers
// gives them back.
void SCR_AllocStackBuffers();
void SCR_FreeStackBuffers();

// ---- faults ----
// Logs "[Script] <what> (component key, code offset)" once, marks the run
// faulted and answers status 3. Evaluators return it.
uintptr_t SCR_Fault(const uint32_t* ip, const char* what);
// The reason of the last fault since SCR_ClearFault, or null.
extern const char* SCR_FaultReason;
inline const char* SCR_VMFault() { return SCR_FaultReason; }
inline void SCR_ClearFault() { SCR_FaultReason = nullptr; }

// Script code is outside input: a loop that never ends would hang the frame.
// Each outermost run may spend SCR_RunTimeLimitUs microseconds (0 or less:
// no bound) and SCR_StepBudget steps (backward branches and procedure
// calls); past either the instance ends as runaway. The clock is read only
// every SCR_StepsPerClockRead steps, and its time counts from the first
// read: a run of fewer steps never reads it.
extern int64_t SCR_RunTimeLimitUs;
extern int64_t SCR_StepBudget;
constexpr int64_t SCR_StepsPerClockRead = 4096;
extern int64_t SCR_StepsLeft;       // before the next check
extern int64_t SCR_StepBudgetLeft;  // of the budget, besides SCR_StepsLeft
extern int64_t SCR_RunDeadline;     // steady-clock nanoseconds; 0 before the first read
extern uint32_t SCR_RunDepth;
// The check once SCR_StepsLeft is spent: a further share of steps, or false.
// Cold and out of line: the step's fast path is inlined in every loop and
// call form of the interpreter, and must stay one decrement and branch.
[[gnu::cold, gnu::noinline]] bool SCR_StepCheck();
inline bool SCR_TakeStep() { return __builtin_expect(--SCR_StepsLeft >= 0, 1) || SCR_StepCheck(); }
inline void SCR_StartRunBudget() {
    SCR_StepsLeft = SCR_StepBudget < SCR_StepsPerClockRead ? SCR_StepBudget : SCR_StepsPerClockRead;
    SCR_StepBudgetLeft = SCR_StepBudget - SCR_StepsLeft;
    SCR_RunDeadline = 0;
}
uintptr_t SCR_RunawayFault(const uint32_t* ip);

// ---- the value stack ----
inline SCR_Frame* SCR_CurrentFrame() { return &SCR_VM->frames[SCR_VM->frameIndex]; }

// Pushes a reference to n bytes of storage; false when the stack is full.
inline bool SCR_PushRef(void* value, uint32_t n) {
    SCR_ValueStack& s = SCR_Stack;
    if (s.count >= SCR_StackItems || n > SCR_StackBytes - s.length) return false;
    s.items[s.count] = static_cast<uint8_t*>(value);
    s.sizes[s.count++] = n;
    s.length += n;
    return true;
}
// Room for a computed value of n bytes at the byte length, pushed; null
// when the stack is full. The caller writes the value.
inline uint8_t* SCR_PushResult(uint32_t n) {
    SCR_ValueStack& s = SCR_Stack;
    if (s.count >= SCR_StackItems || n > SCR_StackBytes - s.length) return nullptr;
    uint8_t* p = s.buffer + s.length;
    s.items[s.count] = p;
    s.sizes[s.count++] = n;
    s.length += n;
    return p;
}
// Pops a value of n bytes; null when the stack is empty or the item holds
// fewer than n bytes.
inline uint8_t* SCR_PopValue(uint32_t n) {
    SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0 || s.sizes[s.count - 1] < n) return nullptr;
    --s.count;
    s.length = s.length >= n ? s.length - n : 0;
    return s.items[s.count];
}
// The top item without popping (null when empty or smaller than n).
inline uint8_t* SCR_TopValue(uint32_t n) {
    const SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0 || s.sizes[s.count - 1] < n) return nullptr;
    return s.items[s.count - 1];
}
inline bool SCR_PushInt(int32_t v) {
    uint8_t* p = SCR_PushResult(4);
    if (!p) return false;
    std::memcpy(p, &v, 4);
    return true;
}
inline bool SCR_PushFloat(float v) {
    uint8_t* p = SCR_PushResult(4);
    if (!p) return false;
    std::memcpy(p, &v, 4);
    return true;
}
inline bool SCR_PushWord(uint32_t v) {
    uint8_t* p = SCR_PushResult(4);
    if (!p) return false;
    std::memcpy(p, &v, 4);
    return true;
}
// Pops a 4-byte value into out; false on an empty or too small item.
inline bool SCR_PopWord(uint32_t& out) {
    uint8_t* p = SCR_PopValue(4);
    if (!p) return false;
    std::memcpy(&out, p, 4);
    return true;
}
inline bool SCR_PopInt(int32_t& out) {
    uint8_t* p = SCR_PopValue(4);
    if (!p) return false;
    std::memcpy(&out, p, 4);
    return true;
}
inline bool SCR_PopFloat(float& out) {
    uint8_t* p = SCR_PopValue(4);
    if (!p) return false;
    std::memcpy(&out, p, 4);
    return true;
}
// Statement end: back to the frame's mark.
inline void SCR_EndStatement() {
    const SCR_Frame* f = SCR_CurrentFrame();
    SCR_Stack.length = f->lengthMark;
    SCR_Stack.count = f->countMark;
}

// ---- running code ----
// The dispatch loop: while the value is an address whose word is not the end
// marker, it becomes the result of that word's evaluator. A call on the
// caller's own component runs in the same loop: the call answers the
// callee's code, and the end of the callee's run (a status or its end
// marker) leaves its frame and goes on in the caller's as a nested call
// would. The frames above the one the loop started in are always its own
// flat callees.
uintptr_t SCR_Interpret(uint32_t* ip);
// Empties the stack, takes frame 0 for the component and makes it current.
SCR_VMState* SCR_ResetVM(SCR_Component* component);
// Fills the current frame and runs the code held in *code (natively when the
// compiled-script library offers it; it never does in this build, so
// *nativeUsed is 0).
uintptr_t SCR_RunInFrame(SCR_Function* function, SCR_Proc* procedure, SCR_Rule* rule, int32_t runType,
                         uint32_t** code, int32_t* nativeUsed);

// The switch of a save whose target is not the kept component.
void SCR_SwitchContext(MDF* target);
// Inline: a call on the caller's own component, the common case, changes
// nothing but records the three words.
inline void SCR_SaveContext(SCR_SavedContext* saved, MDF* target) {
    const SCR_VMState* vm = SCR_VM;
    saved->object = vm->keptObject;
    saved->component = vm->keptComponent;
    saved->instance = vm->frames[vm->frameIndex].instance;
    if (reinterpret_cast<uintptr_t>(target) != vm->keptComponent) SCR_SwitchContext(target);
}
inline void SCR_RestoreContext(const SCR_SavedContext* saved) {
    SCR_VMState* vm = SCR_VM;
    vm->currentObject = vm->keptObject = saved->object;
    vm->currentComponent = vm->keptComponent = saved->component;
    vm->frames[vm->frameIndex].instance = saved->instance;
}

// The end of a nested run: the frame's procedure stack falls by one mark.
inline void SCR_PopProcedureMark(SCR_Frame* f) {
    if (f->markDepth == 0) return;
    if (--f->markDepth != 0) {
        f->lengthMark = f->saved[f->markDepth].length;
        f->countMark = f->saved[f->markDepth].count;
    }
}

// The frame protocol of a call: a new frame after the current one that
// inherits the instance and the track slot, with its locals behind the
// caller's; runs the code and leaves the frame again. Fails (status 3,
// logged) at the frame or locals bound.
uintptr_t SCR_CallInNewFrame(SCR_Function* function, SCR_Proc* procedure, uint32_t** code, const uint32_t* site);

// Raised whenever a component's block index is built or freed: a block
// position found under an older value is found again.
extern uint32_t SCR_BlockIndexGeneration;

// ---- the compiled-script library ----
// True when the compiled-script library is loaded (never in this build: no
// such library exists for it).
bool SCR_NativeMode();
bool SCR_NativeProceduresAvailable();

// ---- raw memory handles ----
// Script pointer values are handles to memory the script owns: a region
// registered here, valid until the next SCR_ResetVM. Answers 0 when the
// table is full.
uint32_t SCR_MakeMemoryHandle(void* base, uint32_t size);
// The address of bytes [offset, offset + n) of the handle's region, or null
// when the handle is stale or the range leaves the region.
uint8_t* SCR_ResolveMemoryHandle(uint32_t handle, int64_t offset, uint32_t n);
// A handle to the region of `handle` shifted by offset bytes (0 when out of range).
uint32_t SCR_OffsetMemoryHandle(uint32_t handle, int64_t offset);
// Bytes of the handle's region, 0 when the handle is stale.
uint32_t SCR_MemoryHandleSize(uint32_t handle);
// Whether a script word is a memory handle rather than an address (both
// share the 4-byte value: addresses stay below 2 GiB).
inline bool SCR_IsMemoryHandle(uint32_t word) { return (word & 0x80000000u) != 0; }

// ---- dynamic-array storage (DynArray.cpp) ----
// Frees storage that arrays let go during the last run; SCR_ResetVM calls it.
void SCR_ReleaseRetiredStorage();
// Frees an array's storage when this system allocated it, and empties it.
void SCR_FreeDynArrayStorage(SCR_DynArray* array);
// Every storage block still allocated (system shutdown).
void SCR_FreeAllDynArrayStorage();
