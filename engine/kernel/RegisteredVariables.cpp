/*
 * Keeps the kernel's table of script variables to zero when their target goes away. Entries fill
 * the first count slots without gaps and in no lasting order, since a removal moves the last entry
 * into the hole. Without a kernel there is no table, and the calls do nothing and return false or
 * 0 where they return a value.
 */
#include "kernel/RegisteredVariables.h"

#include <cstdio>
#include <cstring>

#include "kernel/EngineKernel.h"

namespace {
ENG_RegisteredVariableTable* Table() {
    EngineKernel* k = ENG_GetKernel();
    return k != nullptr ? &k->registeredVariables : nullptr;
}
// Targets and owners are the 32-bit words scripts hold.
uint32_t Word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Needs i below count. With count 3, removing slot 0 copies slot 2 into it and leaves count 2.
void RemoveAt(ENG_RegisteredVariableTable* t, uint32_t i) { t->entries[i] = t->entries[--t->count]; }
}  // namespace

bool ENG_RegisterVariable(uint32_t owner, uint8_t* variable, int32_t kind, uint32_t target, const void* holder) {
    ENG_RegisteredVariableTable* t = Table();
    if (t == nullptr) return false;
    if (t->count >= ENG_RegisteredVariableCapacity) {
        std::fprintf(stderr, "[Kernel] registered-variable table full (%u entries): registration refused\n",
                     ENG_RegisteredVariableCapacity);
        return false;
    }
    t->entries[t->count++] = {owner, variable, kind, target, holder};
    return true;
}

bool ENG_UnregisterVariable(uint32_t owner, const uint8_t* variable, int32_t kind, uint32_t target) {
    ENG_RegisteredVariableTable* t = Table();
    if (t == nullptr) return false;
    for (uint32_t i = 0; i < t->count; ++i) {
        const ENG_RegisteredVariable& e = t->entries[i];
        if (e.owner == owner && e.variable == variable && e.kind == kind && e.target == target) {
            RemoveAt(t, i);
            return true;
        }
    }
    return false;
}

void ENG_NotifyRegisteredVariables(int32_t kind, const void* target) {
    ENG_RegisteredVariableTable* t = Table();
    if (t == nullptr || target == nullptr) return;
    const uint32_t word = Word(target);
    // i stays put after a removal, because the slot then holds the former last entry, which has
    // not been tested yet.
    for (uint32_t i = 0; i < t->count;) {
        const ENG_RegisteredVariable& e = t->entries[i];
        // Tested first because an entry can also match the target test below, which would write to
        // the variable. The holder is compared as a full pointer, target and owner as 32-bit
        // words.
        if (e.holder == target) {
            // The variable's storage goes with it: never written.
            RemoveAt(t, i);
        } else if (e.kind == kind && e.target == word) {
            std::memset(e.variable, 0, 4);
            RemoveAt(t, i);
        } else if (e.owner == word) {
            RemoveAt(t, i);
        } else {
            ++i;
        }
    }
}

uint32_t ENG_RegisteredVariableCount() {
    const ENG_RegisteredVariableTable* t = Table();
    return t != nullptr ? t->count : 0;
}

void ENG_ClearRegisteredVariables() {
    if (ENG_RegisteredVariableTable* t = Table()) t->count = 0;
}
