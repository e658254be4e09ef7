#pragma once
// Script variables the kernel clears when what they point to goes away:
// {owner, variable, kind, target} entries of a fixed table.

#include <cstdint>

constexpr uint32_t ENG_RegisteredVariableCapacity = 256;

// Kinds the kernel sends.
enum ENG_RegisteredKind : int32_t {
    ENG_TargetDestroyed = 1,  // an object or engine-type instance destroyed or unregistered
    ENG_TargetUnapplied = 2,  // an object stopped being applied
};

struct ENG_RegisteredVariable {
    uint32_t owner;
    uint8_t* variable;  // 4 bytes of script storage
    int32_t kind;
    uint32_t target;
    const void* holder;  // the script instance whose storage holds the variable
};

struct ENG_RegisteredVariableTable {
    ENG_RegisteredVariable entries[ENG_RegisteredVariableCapacity];
    uint32_t count = 0;
};

// Appends an entry; false (logged) when the table is full or there is no
// kernel.
bool ENG_RegisterVariable(uint32_t owner, uint8_t* variable, int32_t kind, uint32_t target, const void* holder);
// Removes the first entry equal in the four words; false when none is.
bool ENG_UnregisterVariable(uint32_t owner, const uint8_t* variable, int32_t kind, uint32_t target);
// target goes away: variables registered for (kind, target) read 0 and
// their entries go; entries owned by target, or whose variable lies in the
// storage of target, go without a write.
void ENG_NotifyRegisteredVariables(int32_t kind, const void* target);
// Entries now (tests and the per-world reset).
uint32_t ENG_RegisteredVariableCount();
void ENG_ClearRegisteredVariables();
