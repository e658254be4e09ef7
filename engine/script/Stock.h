#pragma once
// The script parameter block (stock, 140 bytes) and the trigger that names
// a procedure and a target script component (228 bytes; its first 88 bytes
// are a signal). Both are script-visible values: 32-bit words throughout.

#include <cstdint>

#include "core/math/Vector3.h"

struct SCR_Stock {
    int32_t ints[5];
    float floats[5];
    uint32_t objects[5];    // a key in stored form, an object after resolution
    uint32_t modifiers[5];  // a key in stored form, a loaded resource after resolution
    mth::Vector3 vectors[5];
};
static_assert(sizeof(SCR_Stock) == 140);

constexpr uint32_t SCR_TriggerNameSize = 64;

struct SCR_Signal {
    uint32_t blockKey;                 // procedure block
    char name[SCR_TriggerNameSize];    // procedure name
    uint32_t worldKey;                 // world or object key of the target
    uint32_t index;                    // n-th script component there
    uint32_t target;                   // the resolved SCR_Component (32-bit address), 0 until resolved
    uint32_t function;                 // the resolved procedure, or the native entry
    uint32_t native;                   // the function is a native entry
};
static_assert(sizeof(SCR_Signal) == 88);

struct SCR_Trigger : SCR_Signal {
    SCR_Stock stock;
};
static_assert(sizeof(SCR_Trigger) == 228);
