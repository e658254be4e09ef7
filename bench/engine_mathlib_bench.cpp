// Vector work of the script mathematics through the interpreter against
// Lua 5.4 doing the same work: per iteration a blend, a cross product, a
// normalisation and a dot product summed up, one million iterations in one
// script frame. Lua runs it twice: with vectors as tables (the usual way)
// and as multiple return values (no allocation).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "ScriptBenchHarness.h"
#include "script/vm/Vm.h"
#include "script/lib/MathLibs.h"

namespace {

using namespace qeltest::script;

// The Lua chunks spell this count out as 0 to 999999, so a change here has to be made in both of
// them, or their sums fail the check in RunLua.
constexpr int32_t kIterations = 1000000;

// a x blend(b, c, 0.25), normalised, dotted with d; i, the sum and the
// vector are variables 0, 1 and 4..6.
Code VectorLoop(int32_t n) {
    Code c;
    // GlobalVar takes byte offsets, so 0, 4 and 16 are variables 0, 1 and 4. Counter and sum are
    // cleared at the start of each frame; otherwise the sum would grow from frame to frame and no
    // longer match NativeSum.
    c.GlobalVar(0, 4).Int(0).Op(kw::Affect4);
    c.GlobalVar(4, 4).Float(0).Op(kw::Affect4);
    c.Label("loop").GlobalVar(0, 4).Int(n).Op(kw::IntLess).Jump(kw::JumpFalseSp, "end");
    // The target comes first, then a, b, c and the blend factor. The blend uses the top three
    // operands and leaves a beneath its result for the cross product, so no step has to store
    // anything in between.
    c.GlobalVar(16, 12).Vec(0.3f, -1.2f, 2.0f).Vec(1.0f, 0.5f, -0.25f).Vec(-2.0f, 1.0f, 0.75f).Float(0.25f);
    c.Op(8159).Op(8151).Op(8153).Op(kw::VecAffect);
    // The sum is named twice, once as the target of the final store and once as the value to add
    // to.
    c.GlobalVar(4, 4).GlobalVar(4, 4).GlobalVar(16, 12).Vec(0.5f, 0.25f, 1.0f).Op(8150).Op(kw::FloatPlus);
    c.Op(kw::Affect4);
    c.GlobalVar(0, 4).Op(kw::IntIncAffect).Jump(kw::Jump, "loop");
    c.Label("end");
    return c;
}

// Serves both as a benchmark of its own and as the reference for the script. The script's sum is
// compared for exact equality, so the calls, their order and the single precision must stay in
// step with VectorLoop.
float NativeSum(int32_t n) {
    const mth::Vector3 a(0.3f, -1.2f, 2.0f), b(1.0f, 0.5f, -0.25f), c(-2.0f, 1.0f, 0.75f), d(0.5f, 0.25f, 1.0f);
    float sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        mth::Vector3 blend, cross, unit;
        MTH_VecBlend(&b, &c, 0.25f, &blend);
        MTH_VecCrossProduct(&a, &blend, &cross);
        MTH_VecNormalize(&cross, &unit);
        sum += MTH_VecDotProduct(&unit, &d);
    }
    return sum;
}

// The same in double precision, as Lua computes it.
double LuaSum(int32_t n) {
    const double ax = 0.3, ay = -1.2, az = 2.0, t = 0.25;
    const double bx = 1.0 + (-2.0 - 1.0) * t, by = 0.5 + (1.0 - 0.5) * t, bz = -0.25 + (0.75 + 0.25) * t;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    const double r = 1 / std::sqrt(cx * cx + cy * cy + cz * cz);
    const double dot = cx * r * 0.5 + cy * r * 0.25 + cz * r * 1.0;
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += dot;
    return sum;
}

// The members initialise in the order they are declared: script needs one, and ok needs script.
struct Engine {
    benchscript::OneScript one{VectorLoop(kIterations), Ints(16)};
    SCR_Component* script = one.Script();
    bool ok = script != nullptr;

    // Byte offset 4 is where VectorLoop keeps its sum, so the two must change together.
    float Sum() const {
        float v;
        std::memcpy(&v, script->currentArea + 4, 4);
        return v;
    }
};

void BM_ScriptVectorMath(benchmark::State& state) {
    Engine e;
    if (!e.ok) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    // Has to be a named object that lives across the loop, since a temporary would be gone before
    // the first frame ran.
    const benchscript::NoRunTimeLimit unbounded;
    for (auto _ : state) {
        SCR_UpdateInstance(e.script);
        benchmark::DoNotOptimize(e.Sum());
    }
    if (e.Sum() != NativeSum(kIterations)) state.SkipWithError("the script's sum differs from the natives'");
}
BENCHMARK(BM_ScriptVectorMath)->Unit(benchmark::kMillisecond);

void BM_NativeVectorMath(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(NativeSum(kIterations));
}
BENCHMARK(BM_NativeVectorMath)->Unit(benchmark::kMillisecond);

// ---- Lua 5.4 ----

void RunLua(benchmark::State& state, const char* chunk) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // This only compiles the chunk. On failure the message lies on the Lua stack and belongs to
    // the state, so it is read before the state is closed.
    if (luaL_loadstring(L, chunk) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    // A call consumes the function on the stack, so the compiled chunk is kept in the registry and
    // pushed again for each pass without recompiling.
    const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    double result = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        result = lua_tonumber(L, -1);
        // Without the pop, each pass would leave one more value on the Lua stack.
        lua_pop(L, 1);
        benchmark::DoNotOptimize(result);
    }
    const double expected = LuaSum(kIterations);
    // The expected sum is negative, so the tolerance needs its absolute value. It comes to about
    // 0.0000087 on 8,730.
    if (std::fabs(result - expected) > 1e-9 * std::fabs(expected)) state.SkipWithError("wrong sum");
    lua_close(L);
}

// Each turn of the loop builds seven tables: four for the constant vectors and one each for the
// blend, cross product and normalised vector.
void BM_LuaVectorMathTables(benchmark::State& state) {
    RunLua(state,
           "local sqrt = math.sqrt\n"
           "local function blend(a, b, t) return {a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t,"
           " a[3] + (b[3] - a[3]) * t} end\n"
           "local function cross(a, b) return {a[2] * b[3] - a[3] * b[2], a[3] * b[1] - a[1] * b[3],"
           " a[1] * b[2] - a[2] * b[1]} end\n"
           "local function normalize(v) local l = sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3])\n"
           "  if l == 0 then return {0, 0, 0} end local r = 1 / l return {v[1] * r, v[2] * r, v[3] * r} end\n"
           "local function dot(a, b) return a[1] * b[1] + a[2] * b[2] + a[3] * b[3] end\n"
           "local sum, v = 0, nil\n"
           "for i = 0, 999999 do\n"
           "  v = normalize(cross({0.3, -1.2, 2.0}, blend({1.0, 0.5, -0.25}, {-2.0, 1.0, 0.75}, 0.25)))\n"
           "  sum = sum + dot(v, {0.5, 0.25, 1.0})\n"
           "end\n"
           "return sum");
}
BENCHMARK(BM_LuaVectorMathTables)->Unit(benchmark::kMillisecond);

// Lua cuts a call to one value unless it stands last in an argument list, so each step's three
// results go into locals before the next call.
void BM_LuaVectorMathMultipleReturns(benchmark::State& state) {
    RunLua(state,
           "local sqrt = math.sqrt\n"
           "local function blend(ax, ay, az, bx, by, bz, t)\n"
           "  return ax + (bx - ax) * t, ay + (by - ay) * t, az + (bz - az) * t end\n"
           "local function cross(ax, ay, az, bx, by, bz)\n"
           "  return ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx end\n"
           "local function normalize(x, y, z) local l = sqrt(x * x + y * y + z * z)\n"
           "  if l == 0 then return 0, 0, 0 end local r = 1 / l return x * r, y * r, z * r end\n"
           "local function dot(ax, ay, az, bx, by, bz) return ax * bx + ay * by + az * bz end\n"
           "local sum = 0\n"
           "for i = 0, 999999 do\n"
           "  local bx, by, bz = blend(1.0, 0.5, -0.25, -2.0, 1.0, 0.75, 0.25)\n"
           "  local cx, cy, cz = cross(0.3, -1.2, 2.0, bx, by, bz)\n"
           "  local x, y, z = normalize(cx, cy, cz)\n"
           "  sum = sum + dot(x, y, z, 0.5, 0.25, 1.0)\n"
           "end\n"
           "return sum");
}
BENCHMARK(BM_LuaVectorMathMultipleReturns)->Unit(benchmark::kMillisecond);

}  // namespace
