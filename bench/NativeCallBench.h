#pragma once
// Shared by the benchmarks that set a script function against Lua: one
// library function called as compiled code calls it, and the yardstick, a
// Lua 5.4 C function called from C. Both push arity integers a call (the
// loop count's low byte, then zeros) and pop one answer.

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdint>

#include "script/lib/LibValues.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "world/Mdf.h"

namespace benchnative {

// The function of id run through its evaluation callback on target.
inline void CallThroughEval(benchmark::State& state, MDF* target, uint32_t id, int arity) {
    const int32_t at = SCR_FindFunctionIndexExact(id);
    const SCR_FunctionEntry* e = at >= 0 ? SCR_EntryAt(uint32_t(at)) : nullptr;
    if (!e) {
        state.SkipWithError("the function is not registered");
        return;
    }
    SCR_ResetVM(nullptr);
    uint32_t code[2] = {id, 0};
    int64_t sum = 0;
    int32_t i = 0;
    for (auto _ : state) {
        SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(target);
        for (int a = 0; a < arity; ++a) scr::Push(int32_t(a == 0 ? i & 0xFF : 0));
        e->eval(code);
        int32_t out = 0;
        scr::Pop(out);
        sum += out;
        ++i;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    SCR_ResetVM(nullptr);
}

inline void CallLuaFunction(benchmark::State& state, lua_CFunction fn, int arity) {
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, fn);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    int64_t sum = 0;
    lua_Integer i = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        for (int a = 0; a < arity; ++a) lua_pushinteger(L, a == 0 ? i & 0xFF : 0);
        lua_call(L, arity, 1);
        sum += lua_tointeger(L, -1);
        lua_pop(L, 1);
        ++i;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    lua_close(L);
}

}  // namespace benchnative
