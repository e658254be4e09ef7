#pragma once
// The pushes that end an evaluation adapter: the value, then the next
// instruction, or the stack-full fault.

#include <cstdint>

#include "core/math/Vector3.h"
#include "script/lib/LibValues.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"

namespace scr {
inline uintptr_t NextOne(uint32_t* ip) { return Next(ip, 1); }
inline uintptr_t PushedInt(uint32_t* ip, int32_t v) { return SCR_PushInt(v) ? Next(ip, 1) : Full(ip); }
inline uintptr_t PushedFloat(uint32_t* ip, float v) { return SCR_PushFloat(v) ? Next(ip, 1) : Full(ip); }
inline uintptr_t PushedVector(uint32_t* ip, const mth::Vector3& v) { return Push(v) ? Next(ip, 1) : Full(ip); }
}  // namespace scr
