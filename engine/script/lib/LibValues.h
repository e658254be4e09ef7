#pragma once
// Typed pops and pushes for library adapters. Values may lie unaligned in
// the byte buffer (or point into code), so they are copied, never cast.

#include <cstdint>
#include <cstring>

#include "core/Ptr32.h"
#include "core/math/Vector3.h"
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

// A vector item the function writes back into the script's variable: read
// when made, written when it goes.
struct OutVector {
    explicit OutVector(uint8_t* at) : p(at) { std::memcpy(&v, p, 12); }
    ~OutVector() { std::memcpy(p, &v, 12); }
    OutVector(const OutVector&) = delete;
    OutVector& operator=(const OutVector&) = delete;
    uint8_t* p;
    mth::Vector3 v;
};

// The arguments of a screen-rectangle function: a viewport and the two
// vector items it writes.
inline bool PopViewportRect(int32_t& viewport, uint8_t*& min, uint8_t*& max) {
    max = SCR_PopValue(12);
    min = max ? SCR_PopValue(12) : nullptr;
    return min && SCR_PopInt(viewport);
}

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
