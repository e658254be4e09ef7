#pragma once
// What the physics script libraries share: the step results, vector
// pushes and pops, and the current modifier taken as one engine type.

#include <cstdint>
#include <cstring>

#include "core/math/Vector3.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Keywords.h"
#include "script/vm/Vm.h"
#include "world/Mdf.h"

namespace phy {

inline uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }
using scr::Full;
using scr::Under;

inline bool PopVector(mth::Vector3& v) {
    uint8_t* p = SCR_PopValue(sizeof v);
    if (!p) return false;
    std::memcpy(&v, p, sizeof v);
    return true;
}
inline uintptr_t PushedVector(uint32_t* ip, const mth::Vector3& v) {
    uint8_t* out = SCR_PushResult(sizeof v);
    if (!out) return Full(ip);
    std::memcpy(out, &v, sizeof v);
    return Next(ip);
}
inline uintptr_t PushedInt(uint32_t* ip, int32_t v) { return SCR_PushInt(v) ? Next(ip) : Full(ip); }
inline uintptr_t PushedFloat(uint32_t* ip, float v) { return SCR_PushFloat(v) ? Next(ip) : Full(ip); }

// The current modifier when it is of that type, else null.
template <typename T>
T* Target(uint16_t typeKey) {
    MDF* m = SCR_TakeTargetComponent();
    return m != nullptr && m->typeKey == typeKey ? static_cast<T*>(m) : nullptr;
}

}  // namespace phy
