// Script functions of the visual and sound-bank components called as
// compiled code calls them (arguments pushed, the evaluation callback run
// on the current component, the answer popped) against a Lua 5.4 C
// function of one argument and one answer called from C.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "NativeCallBench.h"
#include "kernel/Startup.h"
#include "modifiers/sound/SoundBank.h"
#include "modifiers/visual/VisualModifier.h"
#include "script/vm/Vm.h"

namespace {

constexpr uint32_t Vis(uint32_t i) { return (i << 16) | VIS_TypeKey; }
constexpr uint32_t Snd(uint32_t i) { return (i << 16) | SNK_TypeKey; }

// The script system and the component's library up for one benchmark.
struct Scripts {
    explicit Scripts(void (*registerLibrary)()) {
        ENG_CreateResourceServices();
        ENG_SetupKernel();
        owns = !SCR_IsSystemUp();
        if (owns) SCR_InitSystem();
        registerLibrary();
    }
    ~Scripts() {
        SCR_ResetVM(nullptr);
        if (owns) SCR_ShutdownSystem();
        ENG_DestroyKernel();
        ENG_DestroyResourceServices();
    }
    bool owns = false;
};

void VisInstanceColorGet(benchmark::State& state) {
    Scripts scripts(&VIS_RegisterLibrary);
    VIS_VisualModifier visual;
    visual.instance.param83 = 0xFF20C040u;
    benchnative::CallThroughEval(state, &visual, Vis(42), 0);
}

void SndIsValidIndex(benchmark::State& state) {
    Scripts scripts(&SND_RegisterLibrary);
    SNK_SoundBank bank;
    benchnative::CallThroughEval(state, &bank, Snd(9), 1);
}

int LuaWord(lua_State* L) {
    lua_pushinteger(L, luaL_checkinteger(L, 1) + 1);
    return 1;
}

void LuaCFunction(benchmark::State& state) { benchnative::CallLuaFunction(state, &LuaWord, 1); }

}  // namespace

BENCHMARK(VisInstanceColorGet);
BENCHMARK(SndIsValidIndex);
BENCHMARK(LuaCFunction);
