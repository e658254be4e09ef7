#pragma once
// The instruction set: every keyword evaluator with its index (the stored
// id is index << 16), registration name and instruction length rule. The
// core-library registration enters this table; the linker and the length
// walk read it.

#include <cstdint>

#include "script/vm/ScriptTypes.h"

class MDF;

// How long an instruction is, in words including the instruction word.
enum SCR_LengthRule : uint8_t {
    SCR_LenFixed = 0,     // `length`
    SCR_LenString = 1,    // 2 + word 1
    SCR_LenSwitch = 2,    // 2 + 2 * word 1
    SCR_LenName2 = 3,     // 3 + word 2 (calls, name-bound variables)
    SCR_LenName3 = 4,     // 4 + word 3
    SCR_LenName4 = 5,     // 5 + word 4
};

// What the verifier checks of the operands.
enum SCR_OperandCheck : uint8_t {
    SCR_CheckNone = 0,
    SCR_CheckJump = 1,      // operand 1 is a jump operand
    SCR_CheckSwitch = 2,    // jump table
    SCR_CheckSize1 = 3,     // operand 1 is a byte size
    SCR_CheckSize2 = 4,     // operand 1 a byte size, operand 2 a locals offset
    SCR_CheckLocal = 5,     // operand 1 a locals element index
    SCR_CheckName = 6,      // the inline name of a call site
    SCR_CheckGlobal = 7,    // operands offset, size, dimensions
};

struct SCR_Keyword {
    uint32_t index;
    const char* name;
    SCR_EvalFn eval;
    uint8_t length;  // for SCR_LenFixed
    SCR_LengthRule rule;
    SCR_OperandCheck check;
};

// Ordered by index. Ids 2061/2062 and 2064/2065 are two rows of one evaluator.
const SCR_Keyword* SCR_Keywords(uint32_t* count);
// The row of a keyword index, or null.
const SCR_Keyword* SCR_FindKeyword(uint32_t index);
// Enters every keyword into the registry (kind 2, extra 0, no native).
void SCR_RegisterKeywords();

// Evaluators shared with library functions of the core table.
uintptr_t SCR_eval_Void(uint32_t* ip);
uintptr_t SCR_eval_KEYWORD_field(uint32_t* ip);
uintptr_t SCR_eval_KEYWORD_moduloop(uint32_t* ip);
uintptr_t SCR_eval_KEYWORD_makeaddress(uint32_t* ip);
uintptr_t SCR_eval_KEYWORD_sleft(uint32_t* ip);
uintptr_t SCR_eval_KEYWORD_affect4(uint32_t* ip);
uintptr_t SCR_eval_KEYWORD_pint_add(uint32_t* ip);
uintptr_t SCR_eval_TYPE_4(uint32_t* ip);
uintptr_t SCR_eval_TYPE_comlinkid(uint32_t* ip);
uintptr_t SCR_eval_TYPE_gmat(uint32_t* ip);

// Resolves the current-component word when it holds an encoded reference
// and answers the target of a component access, putting the kept component
// back (the consumer side of a target prefix).
MDF* SCR_TakeTargetComponent();
// Pops a 4-byte object reference and resolves it: an address as it is, an
// encoded reference against the current object or world. Null when absent.
void* SCR_PopObjectRef(uint32_t unused = 0);
// Resolves an encoded reference (bit 0 set) or answers the address.
MDF* SCR_ResolveObjectRef(uint32_t ref);

// The procedure a call site names, searched as the call keywords do.
struct SCR_Proc;
struct SCR_Model;
SCR_Proc* SCR_FindProcedure(MDF* target, const char* name, uint32_t modelKey, uint32_t blockKey);
// The function of the same name nearest the head of the chain (from the
// model of modelKey, -1 for the whole chain) when the function is virtual.
struct SCR_Function;
struct SCR_Component;
SCR_Function* SCR_ResolveVirtualFunction(SCR_Component* component, SCR_Function* function, uint32_t modelKey);
// Whether proc is one of the procedures of the target's model chain or of
// the global libraries (found by address, never read before).
bool SCR_IsKnownProcedure(MDF* target, const SCR_Proc* proc);
// Frees a model's call cache lists.
void SCR_FreeCallCache(SCR_Model* model);
