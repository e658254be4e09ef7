// TIME_: the game and real clocks as scripts see them.

#include <cstring>

#include "core/FrameTimer.h"
#include "core/Sys.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"
#include "script/lib/CoreParts.h"

using scr::Next;
using scr::Under;

float TIME_Get() { return SYS_FrameTimer().gameTime; }
float TIME_GetDT() { return SYS_FrameTimer().frameTime; }
// Written as >= so that a NaN answers 0.
int32_t TIME_Elapsed(float start, float duration) { return TIME_Get() - start >= duration ? 1 : 0; }
void TIME_Suspend(int32_t suspend) { SYS_FrameTimer().suspended = suspend; }
void TIME_Set(float time) { SYS_FrameTimer().gameTime = time; }
// A NaN compares unequal to everything and so is stored.
void TIME_SetFactor(float factor) {
    SYS_FrameTimerValues& t = SYS_FrameTimer();
    if (t.scriptFactor != factor) t.scriptFactor = factor;
}
float TIME_GetFactor() { return SYS_FrameTimer().scriptFactor; }

namespace {
// Lowers the value by d and stops at zero: with d = 0.03, 0.05 becomes about 0.02 and then 0. A
// value already below zero jumps to 0 for any d that is not smaller. A null pointer is ignored.
void Diminish(float* variable, float d) {
    if (variable == nullptr) return;
    const float v = *variable;
    *variable = d - v >= 0.0f ? 0.0f : v - d;
}
}  // namespace

// Hands back the pointer it was given, null included.
float* TIME_FloatDtDiminution(float* variable) {
    Diminish(variable, TIME_GetDT());
    return variable;
}
float* TIME_FloatDtCoefDiminution(float* variable, float coefficient) {
    Diminish(variable, TIME_GetDT() * coefficient);
    return variable;
}
// Narrowed to float, so small steps get lost as the clock value grows.
float TIME_RealGet() { return static_cast<float>(SYS_GetTime()); }
int32_t TIME_RealElapsed(float start, float duration) { return TIME_RealGet() - start >= duration ? 1 : 0; }

namespace {
// The variable's own storage: its value is read and written in place.
uintptr_t DiminishVariable(uint32_t* ip, float d) {
    uint8_t* storage = SCR_PopValue(4);
    if (storage == nullptr) return Under(ip);
    float v;
    std::memcpy(&v, storage, 4);
    Diminish(&v, d);
    std::memcpy(storage, &v, 4);
    return Next(ip, 1);
}
}  // namespace

uintptr_t TIME_eval_FloatDtDiminution(uint32_t* ip) { return DiminishVariable(ip, TIME_GetDT()); }
uintptr_t TIME_eval_FloatDtCoefDiminution(uint32_t* ip) {
    float coefficient;
    // The coefficient lies on top of the stack, so it is popped before the variable.
    if (!SCR_PopFloat(coefficient)) return Under(ip);
    return DiminishVariable(ip, TIME_GetDT() * coefficient);
}
