// The script interpreter against Lua 5.4 on the same work: an integer loop
// of 10 million additions and multiplications, and recursive Fibonacci of
// 27 through procedure calls. One script frame runs the whole loop.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "kernel/Startup.h"
#include "script/Component.h"
#include "script/Vm.h"
#include "testing/ScriptAssembler.h"
#include "testing/ScriptSamples.h"
#include "testing/TempDir.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest::script;

constexpr int32_t kLoop = 10000000;
constexpr int32_t kFib = 27;
constexpr uint32_t kLoopScript = 0x0C000001, kFibScript = 0x0C000002;

void AddProgram(qeltest::ContainerBuilder& c, uint32_t n, const Code& code,
                std::vector<std::pair<uint32_t, PartKind>> parts = {}) {
    FunctionFile f;
    f.locals = Ints(4);
    f.code = code.Build();
    f.code.push_back(0);
    c.Add(0x08000000 + n, "f", FunctionResource(f));
    ModelFile m;
    m.vars = Ints(4);
    m.initFunctions = {0x08000000 + n};
    m.parts = {{0x08000000 + n, kFunction}};
    for (auto& p : parts) m.parts.push_back(p);
    c.Add(0x07000000 + n, "m", ModelResource(m));
    c.Add(0x0C000000 + n, "c", ComponentResource(0x07000000 + n, Layout{}));
}

struct Engine {
    qeltest::TempDir dir;
    SCR_Component* loop = nullptr;
    SCR_Component* fib = nullptr;
    bool ok = false;

    Engine() {
        qeltest::ContainerBuilder c;
        AddProgram(c, 1, SumLoop(kLoop));
        ProcBlockFile b;
        b.procs = {FibonacciProcedure(kw::VCall)};
        c.Add(0x09000001, "b", ProcBlockResource(b));
        Code f;
        f.GlobalVar(0, 4).Op(kw::InProcStack).Int(kFib).Named(kw::VCall, "fib").Op(kw::Affect4);
        AddProgram(c, 2, f, {{0x09000001, kProcBlock}});
        qeltest::DataFolderBuilder folder(dir / "Data");
        folder.DataInf("Bench").Container(qeltest::kKindGeneric, 0, c);
        ok = folder.Ok() && ENG_CreateResourceServices() && ENG_OpenDataFolder(dir / "Data") && ENG_SetupKernel();
        if (!ok) return;
        loop = Load(kLoopScript);
        fib = Load(kFibScript);
        ok = loop && fib;
    }
    ~Engine() {
        if (loop) loop->Unregister(true);
        if (fib) fib->Unregister(true);
        ENG_DestroyKernel();
        ENG_CloseDataFolder();
        ENG_DestroyResourceServices();
    }
    static SCR_Component* Load(uint32_t key) {
        MDF* m = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), &SCR_LoadComponent, "SCR_LoadComponent");
        wor::ProcessRequests();
        auto* s = static_cast<SCR_Component*>(m);
        if (!s) return nullptr;
        s->OnLoaded();
        s->Reinit();
        return s;
    }
    static int32_t V0(const SCR_Component* s) {
        int32_t v;
        std::memcpy(&v, s->currentArea, 4);
        return v;
    }
};

void BM_ScriptIntLoop(benchmark::State& state) {
    // Set up and torn down inside the benchmark: the services must go before
    // the thread's exit handlers run.
    Engine e;
    if (!e.ok) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    for (auto _ : state) {
        SCR_UpdateInstance(e.loop);
        benchmark::DoNotOptimize(Engine::V0(e.loop));
    }
    if (Engine::V0(e.loop) != static_cast<int32_t>(uint32_t(3) * uint32_t(int64_t(kLoop) * (kLoop - 1) / 2)))
        state.SkipWithError("wrong sum");
}
BENCHMARK(BM_ScriptIntLoop)->Unit(benchmark::kMillisecond);

void BM_ScriptFib27(benchmark::State& state) {
    Engine e;
    if (!e.ok) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    for (auto _ : state) {
        SCR_UpdateInstance(e.fib);
        benchmark::DoNotOptimize(Engine::V0(e.fib));
    }
    if (Engine::V0(e.fib) != 196418) state.SkipWithError("wrong fib");
}
BENCHMARK(BM_ScriptFib27)->Unit(benchmark::kMillisecond);

// ---- Lua 5.4 on the same work ----

struct Lua {
    lua_State* L = luaL_newstate();
    Lua() { luaL_openlibs(L); }
    ~Lua() { lua_close(L); }
};

void RunLua(benchmark::State& state, const char* chunk, lua_Integer expected) {
    Lua lua;
    if (luaL_loadstring(lua.L, chunk) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua.L, -1));
        return;
    }
    const int fn = luaL_ref(lua.L, LUA_REGISTRYINDEX);
    lua_Integer result = 0;
    for (auto _ : state) {
        lua_rawgeti(lua.L, LUA_REGISTRYINDEX, fn);
        if (lua_pcall(lua.L, 0, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(lua.L, -1));
            return;
        }
        result = lua_tointeger(lua.L, -1);
        lua_pop(lua.L, 1);
        benchmark::DoNotOptimize(result);
    }
    if (result != expected) state.SkipWithError("wrong result");
}

void BM_LuaIntLoop(benchmark::State& state) {
    RunLua(state,
           "local i, s = 0, 0\n"
           "while i < 10000000 do s = s + i * 3; i = i + 1 end\n"
           "return s",
           lua_Integer(3) * (lua_Integer(kLoop) * (kLoop - 1) / 2));
}
BENCHMARK(BM_LuaIntLoop)->Unit(benchmark::kMillisecond);

void BM_LuaFib27(benchmark::State& state) {
    RunLua(state,
           "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
           "return fib(27)",
           196418);
}
BENCHMARK(BM_LuaFib27)->Unit(benchmark::kMillisecond);

}  // namespace
