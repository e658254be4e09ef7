#pragma once
// Typed pops and pushes for library adapters. Values may lie unaligned in
// the byte buffer (or point into code), so they are copied, never cast.

#include <cstdint>
#include <cstring>

#include "core/Ptr32.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"

namespace scr {

template <typename T>
bool Pop(T& out) {
    uint8_t* p = SCR_PopValue(sizeof(T));
    if (p == nullptr) return false;
    std::memcpy(&out, p, sizeof(T));
    return true;
}

template <typename T>
bool Push(const T& value) {
    uint8_t* p = SCR_PushResult(sizeof(T));
    if (p == nullptr) return false;
    std::memcpy(p, &value, sizeof(T));
    return true;
}

// An object or instance result: its 32-bit address.
inline bool PushObject(const void* object) { return SCR_PushWord(PTR32_Encode(object, "script object")); }

// The next instruction after a push that may have failed.
inline uintptr_t Pushed(uint32_t* ip, bool ok) { return ok ? Next(ip, 1) : Full(ip); }

// An array variable passed by its storage: the item's whole size, with
// the words it holds, so that a count from the script is held to what the
// array really has.
inline uint8_t* PopArray(uint32_t& words) {
    SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0) return nullptr;
    const uint32_t size = s.sizes[s.count - 1];
    words = size / 4;
    return SCR_PopValue(size < 4 ? 4 : size);
}

}  // namespace scr
