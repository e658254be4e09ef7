// The script interpreter against Lua 5.4 on the same work: an integer loop
// of 10 million additions and multiplications with its counters in locals
// and in component variables (Lua globals), recursive Fibonacci of 27
// through procedure calls, a loop calling a procedure of three parameters,
// and a dynamic array filled, rewritten by index and summed (a Lua table in
// a global). One script frame runs each whole piece of work.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "kernel/Startup.h"
#include "script/vm/Component.h"
#include "script/vm/Vm.h"
#include "ScriptBenchHarness.h"
#include "testing/ScriptAssembler.h"
#include "testing/ScriptSamples.h"
#include "testing/TempDir.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest::script;

// Assembles five small script programs, packs them into a data folder in a temporary directory,
// loads them as components and times one frame of a chosen one per iteration. The code builders
// feed AddProgram, Engine writes and loads the result, and RunScript runs it. Each script leaves
// its answer in component variable 0, where RunScript compares it with a value worked out in
// closed form. RunLua does the same with a chunk of Lua source that returns its answer, so a wrong
// result on either side is reported as an error.
constexpr int32_t kLoop = 10000000;
constexpr int32_t kFib = 27;
constexpr int32_t kCalls = 2000000;
constexpr int32_t kElements = 1000000;
// The low digits are the program numbers Engine passes to AddProgram, so the two must change
// together.
constexpr uint32_t kLoopScript = 0x0C000001, kFibScript = 0x0C000002, kVarLoopScript = 0x0C000003,
                   kCallScript = 0x0C000004, kArrayScript = 0x0C000005;

// Four ints, then a dynamic array at offset 16.
Layout VarsWithArray() {
    Layout l = Ints(4);
    Var a;
    a.name = "arr";
    a.type = vt::DynArray;
    a.offset = 16;
    a.size = 20;
    l.vars.push_back(a);
    // Four ints take 16 bytes and the array 20, which makes 36 bytes, or the nine zero words of
    // init.
    l.byteSize = 36;
    l.init = std::vector<uint32_t>(9, 0);
    return l;
}

// Adds three linked resources for program n: for n = 2, function 0x08000002, model 0x07000002 that
// lists it, and component 0x0C000002 that names the model. Programs that call procedures pass the
// block holding them in parts.
void AddProgram(qeltest::ContainerBuilder& c, uint32_t n, const Code& code,
                std::vector<std::pair<uint32_t, PartKind>> parts = {}, const Layout& vars = Ints(4)) {
    FunctionFile f;
    f.locals = Ints(4);
    f.code = code.Build();
    f.code.push_back(0);
    c.Add(0x08000000 + n, "f", FunctionResource(f));
    ModelFile m;
    m.vars = vars;
    m.initFunctions = {0x08000000 + n};
    m.parts = {{0x08000000 + n, kFunction}};
    for (auto& p : parts) m.parts.push_back(p);
    c.Add(0x07000000 + n, "m", ModelResource(m));
    c.Add(0x0C000000 + n, "c", ComponentResource(0x07000000 + n, Layout{}));
}

// SumLoop with i and s in component variables 1 and 2.
Code VariableSumLoop(int32_t n) {
    Code c;
    // GlobalVar takes a byte offset and a size, so variables 1 and 2 are at 4 and 8. Zeroing both
    // makes each frame start the sum afresh, whatever the last one left there.
    c.GlobalVar(4, 4).Op1(kw::Affect44, 0).GlobalVar(8, 4).Op1(kw::Affect44, 0);
    c.Label("loop").GlobalVar(4, 4).Int(n).Op(kw::IntLess).Jump(kw::JumpFalseSp, "end");
    // s = s + i * 3: the first GlobalVar is the destination that Affect4 stores to, the second the
    // operand.
    c.GlobalVar(8, 4).GlobalVar(8, 4).GlobalVar(4, 4).Op1(kw::IntMulCst, 3).Op(kw::IntPlus).Op(kw::Affect4);
    c.GlobalVar(4, 4).Op(kw::IntIncAffect).Jump(kw::Jump, "loop");
    c.Label("end").GlobalVar(0, 4).GlobalVar(8, 4).Op(kw::Affect4);
    return c;
}

// madd(a, b, c) = a + b * c, its parameters popped last first.
ProcFile MulAddProcedure() {
    ProcFile p;
    p.name = "madd";
    p.locals = Ints(3);
    Code c;
    // PopProc takes a size and a byte offset, while LocalVar below takes an index: offset 8 is
    // local 2, the parameter c. The caller pushes a, b, c, so c comes off first.
    c.Op2(kw::PopProc, 4, 8).Op2(kw::PopProc, 4, 4).Op2(kw::PopProc, 4, 0);
    c.Op1(kw::LocalVar, 0).Op1(kw::LocalVar, 1).Op1(kw::LocalVar, 2).Op(kw::IntMul).Op(kw::IntPlus)
        .Op1(kw::ReturnPP, 4);
    p.code = c.Build();
    p.code.push_back(0);
    return p;
}

// With locals 0 and 1 as i and s: while (i < n) { s = madd(s, i, 3); i = i + 1 } then variable 0 = s.
Code CallLoop(int32_t n) {
    Code c;
    c.Op1(kw::LocalVar, 0).Op1(kw::Affect44, 0).Op1(kw::LocalVar, 1).Op1(kw::Affect44, 0);
    c.Label("loop").Op1(kw::LocalVar, 0).Int(n).Op(kw::IntLess).Jump(kw::JumpFalseSp, "end");
    // The destination s goes on the stack before InProcStack and the three arguments, so that
    // Affect4 finds it beneath the returned value.
    c.Op1(kw::LocalVar, 1).Op(kw::InProcStack).Op1(kw::LocalVar, 1).Op1(kw::LocalVar, 0).Int(3)
        .Named(kw::VCall, "madd").Op(kw::Affect4);
    c.Op1(kw::LocalIncAffect, 0).Jump(kw::Jump, "loop");
    c.Label("end").GlobalVar(0, 4).Op1(kw::LocalVar, 1).Op(kw::Affect4);
    return c;
}

// The array at offset 16, emptied with its storage kept and growing by n
// elements (the default of 100 would move it 10,000 times): n appends of i,
// then arr[i] = arr[i] * 2 for each i, then variable 0 = the sum of the
// elements; local 0 is i, local 1 the sum.
Code ArrayLoops(int32_t n) {
    Code c;
    // With a step of n the first append makes room for the whole fill, and clearing first keeps
    // later frames from appending to the old elements.
    c.GlobalVar(16, 20).Op(kw::DynClear).Int(n).Op(kw::DynSetGran);
    c.Op1(kw::LocalVar, 0).Op1(kw::Affect44, 0);
    c.Label("fill").Op1(kw::LocalVar, 0).Int(n).Op(kw::IntLess).Jump(kw::JumpFalseSp, "filled");
    c.GlobalVar(16, 20).Op1(kw::LocalVar, 0).Op1(kw::DynAdd, 4);
    c.Op1(kw::LocalIncAffect, 0).Jump(kw::Jump, "fill");
    c.Label("filled").Op1(kw::LocalVar, 0).Op1(kw::Affect44, 0);
    c.Label("double").Op1(kw::LocalVar, 0).Int(n).Op(kw::IntLess).Jump(kw::JumpFalseSp, "doubled");
    // The array and index are pushed twice: the first pair waits for DynSetAt while the second is
    // used by DynGetAt to read the value to double. For n = 3 the elements 0, 1, 2 become 0, 2, 4.
    c.GlobalVar(16, 20).Op1(kw::LocalVar, 0).GlobalVar(16, 20).Op1(kw::LocalVar, 0).Op1(kw::DynGetAt, 4)
        .Op1(kw::IntMulCst, 2).Op1(kw::DynSetAt, 4);
    c.Op1(kw::LocalIncAffect, 0).Jump(kw::Jump, "double");
    // Local 1 is first needed here, so it is zeroed with the index. For n = 3 the sum is 6, which
    // is n * (n - 1), the form of kArraySum.
    c.Label("doubled").Op1(kw::LocalVar, 0).Op1(kw::Affect44, 0).Op1(kw::LocalVar, 1).Op1(kw::Affect44, 0);
    c.Label("sum").Op1(kw::LocalVar, 0).Int(n).Op(kw::IntLess).Jump(kw::JumpFalseSp, "end");
    c.Op1(kw::LocalVar, 1).Op1(kw::LocalVar, 1).GlobalVar(16, 20).Op1(kw::LocalVar, 0).Op1(kw::DynGetAt, 4)
        .Op(kw::IntPlus).Op(kw::Affect4);
    c.Op1(kw::LocalIncAffect, 0).Jump(kw::Jump, "sum");
    c.Label("end").GlobalVar(0, 4).Op1(kw::LocalVar, 1).Op(kw::Affect4);
    return c;
}

struct Engine {
    // Members are destroyed after the destructor's body, so the directory outlives the open data
    // folder inside it.
    qeltest::TempDir dir;
    SCR_Component* loop = nullptr;
    SCR_Component* fib = nullptr;
    SCR_Component* varLoop = nullptr;
    SCR_Component* calls = nullptr;
    SCR_Component* array = nullptr;
    bool ok = false;

    Engine() {
        qeltest::ContainerBuilder c;
        AddProgram(c, 1, SumLoop(kLoop));
        ProcBlockFile b;
        // Programs 2 and 4 call procedures by name, so only they list this block as a part.
        b.procs = {FibonacciProcedure(kw::VCall), MulAddProcedure()};
        c.Add(0x09000001, "b", ProcBlockResource(b));
        Code f;
        f.GlobalVar(0, 4).Op(kw::InProcStack).Int(kFib).Named(kw::VCall, "fib").Op(kw::Affect4);
        AddProgram(c, 2, f, {{0x09000001, kProcBlock}});
        AddProgram(c, 3, VariableSumLoop(kLoop));
        AddProgram(c, 4, CallLoop(kCalls), {{0x09000001, kProcBlock}});
        AddProgram(c, 5, ArrayLoops(kElements), {}, VarsWithArray());
        qeltest::DataFolderBuilder folder(dir / "Data");
        folder.DataInf("Bench").Container(qeltest::kKindGeneric, 0, c);
        // Each step runs only if the one before succeeded. A failure leaves ok false and the
        // component pointers null.
        ok = folder.Ok() && ENG_CreateResourceServices() && ENG_OpenDataFolder(dir / "Data") && ENG_SetupKernel();
        if (!ok) return;
        loop = Load(kLoopScript);
        fib = Load(kFibScript);
        varLoop = Load(kVarLoopScript);
        calls = Load(kCallScript);
        array = Load(kArrayScript);
        ok = loop && fib && varLoop && calls && array;
    }
    ~Engine() {
        // Teardown reverses the set-up: components first, then the kernel, the data folder and the
        // resource services.
        for (SCR_Component* s : {loop, fib, varLoop, calls, array})
            if (s) s->Unregister(true);
        ENG_DestroyKernel();
        ENG_CloseDataFolder();
        ENG_DestroyResourceServices();
    }
    static SCR_Component* Load(uint32_t key) {
        MDF* m = nullptr;
        // The request keeps the address of the local m, so ProcessRequests must run before this
        // function returns. m is still null afterwards if nothing was loaded.
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), &SCR_LoadComponent, "SCR_LoadComponent");
        wor::ProcessRequests();
        auto* s = static_cast<SCR_Component*>(m);
        if (!s) return nullptr;
        s->OnLoaded();
        s->Reinit();
        return s;
    }
    static int32_t V0(const SCR_Component* s) {
        // Copies the first four bytes of the component's variables, which is variable 0; memcpy
        // avoids reading them through a pointer of another type.
        int32_t v;
        std::memcpy(&v, s->currentArea, 4);
        return v;
    }
};

// Runs one script's frame per iteration; its variable 0 must end as
// expected. The engine is set up and torn down inside the benchmark: the
// services must go before the thread's exit handlers run.
void RunScript(benchmark::State& state, SCR_Component* Engine::*which, int32_t expected) {
    // Sets up all five programs though only the one that which selects is run; none of this falls
    // inside the timed loop.
    Engine e;
    if (!e.ok) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    SCR_Component* s = e.*which;
    const benchscript::NoRunTimeLimit unbounded;
    for (auto _ : state) {
        SCR_UpdateInstance(s);
        benchmark::DoNotOptimize(Engine::V0(s));
    }
    // Checked once after the loop, so the checks cost no measured time; the value compared is the
    // one the last frame left.
    if (SCR_VMFault()) state.SkipWithError(SCR_VMFault());
    if (Engine::V0(s) != expected) state.SkipWithError("wrong result");
}

// The sums the scripts' 32-bit ints wrap to.
constexpr int32_t Wrapped(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// Worked out in 64 bits, as the sum is 149,999,985,000,000. Wrapped turns it into -1,747,812,800
// for the script's 32-bit ints, while Lua's 64-bit integers must give the full value.
constexpr int64_t kLoopSum = 3 * (int64_t(kLoop) * (kLoop - 1) / 2);
constexpr int64_t kCallSum = 3 * (int64_t(kCalls) * (kCalls - 1) / 2);
constexpr int64_t kArraySum = int64_t(kElements) * (kElements - 1);

void BM_ScriptIntLoop(benchmark::State& state) { RunScript(state, &Engine::loop, Wrapped(kLoopSum)); }
BENCHMARK(BM_ScriptIntLoop)->Unit(benchmark::kMillisecond);

void BM_ScriptFib27(benchmark::State& state) { RunScript(state, &Engine::fib, 196418); }
BENCHMARK(BM_ScriptFib27)->Unit(benchmark::kMillisecond);

void BM_ScriptVariableLoop(benchmark::State& state) { RunScript(state, &Engine::varLoop, Wrapped(kLoopSum)); }
BENCHMARK(BM_ScriptVariableLoop)->Unit(benchmark::kMillisecond);

void BM_ScriptCallArgs(benchmark::State& state) { RunScript(state, &Engine::calls, Wrapped(kCallSum)); }
BENCHMARK(BM_ScriptCallArgs)->Unit(benchmark::kMillisecond);

void BM_ScriptDynArray(benchmark::State& state) { RunScript(state, &Engine::array, Wrapped(kArraySum)); }
BENCHMARK(BM_ScriptDynArray)->Unit(benchmark::kMillisecond);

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
    // luaL_ref pops the compiled chunk and keeps it in the registry, so compiling isn't timed.
    // Each iteration pushes it again, since lua_pcall consumes the function, and pops the one
    // result, which leaves the stack level.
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
           kLoopSum);
}
BENCHMARK(BM_LuaIntLoop)->Unit(benchmark::kMillisecond);

void BM_LuaFib27(benchmark::State& state) {
    RunLua(state,
           "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
           "return fib(27)",
           196418);
}
BENCHMARK(BM_LuaFib27)->Unit(benchmark::kMillisecond);

// Without local, i and s are globals reached through Lua's table of globals, the counterpart of
// component variables. They survive between iterations, so the chunk resets them itself.
void BM_LuaVariableLoop(benchmark::State& state) {
    RunLua(state,
           "i, s = 0, 0\n"
           "while i < 10000000 do s = s + i * 3; i = i + 1 end\n"
           "return s",
           kLoopSum);
}
BENCHMARK(BM_LuaVariableLoop)->Unit(benchmark::kMillisecond);

void BM_LuaCallArgs(benchmark::State& state) {
    RunLua(state,
           "function madd(a, b, c) return a + b * c end\n"
           "local i, s = 0, 0\n"
           "while i < 2000000 do s = madd(s, i, 3); i = i + 1 end\n"
           "return s",
           kCallSum);
}
BENCHMARK(BM_LuaCallArgs)->Unit(benchmark::kMillisecond);

// Lua's arrays start at 1, hence t[i + 1]. Each run builds a new table and pays for its growth,
// where the script keeps its array's storage from frame to frame.
void BM_LuaDynArray(benchmark::State& state) {
    RunLua(state,
           "t = {}\n"
           "local i = 0\n"
           "while i < 1000000 do t[#t + 1] = i; i = i + 1 end\n"
           "i = 0\n"
           "while i < 1000000 do t[i + 1] = t[i + 1] * 2; i = i + 1 end\n"
           "local s = 0\n"
           "i = 0\n"
           "while i < 1000000 do s = s + t[i + 1]; i = i + 1 end\n"
           "return s",
           kArraySum);
}
BENCHMARK(BM_LuaDynArray)->Unit(benchmark::kMillisecond);

}  // namespace
