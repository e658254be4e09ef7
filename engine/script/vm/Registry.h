#pragma once
// The script function registry: every value type, keyword, structure field
// and library function, one record each, kept sorted by id. Compiled code
// holds registry positions, which stay fixed from the final sort (the end
// of the kernel set-up) to the teardown.

#include <cstdint>

#include "script/vm/ScriptTypes.h"

class SortedArray;

// The table itself (payload SCR_FunctionEntry, growth 100).
SortedArray& SCR_FunctionRegistry();

// Creates the value stack, the VM work area and the locals block (once per
// process), initialises the registry, registers the value types. Answers 1.
uint32_t SCR_InitSystem();
// Frees the registry and every buffer SCR_InitSystem made.
void SCR_ShutdownSystem();
bool SCR_IsSystemUp();

// Inserts one record. In append mode the record is appended (duplicates stay
// until the sort); otherwise it goes to its sorted place and an existing id
// is overwritten.
void SCR_RegisterFunction(uint32_t id, SCR_EvalFn eval, void* native, uint32_t extra, uint32_t kind,
                          const char* name);
// Append mode on (the kernel's registration phase) or off (sorts once).
void SCR_SetRegistryAppendMode(bool on);

// Position of id, or 0 (the void value type) when the id is unknown.
uint32_t SCR_FindFunctionIndex(uint32_t id);
// Position of id, or -1 when unknown (the linker refuses such code).
int32_t SCR_FindFunctionIndexExact(uint32_t id);
uint32_t SCR_RegistryCount();
// Record at a position; null past the end.
const SCR_FunctionEntry* SCR_EntryAt(uint32_t position);

// The evaluators by position, rebuilt whenever the table changes outside
// append mode: dispatch is one indexed load.
extern SCR_EvalFn* SCR_Dispatch;
extern uint32_t SCR_DispatchCount;

// The value types, registered by SCR_InitSystem in ascending id order.
void SCR_RegisterValueTypes();
// Operand words of a value type's literal in code, for the length walk:
// -1 for the string types (length word first), -2 for a type that never
// appears as a literal. Answers -2 for numbers that are not value types.
int32_t SCR_ValueTypeOperandWords(uint32_t typeNumber);
// Byte size of a value of that type (4 for the word types).
uint32_t SCR_ValueTypeSize(uint32_t typeNumber);
