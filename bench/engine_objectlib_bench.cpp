// The object library's placement functions on 10,000 objects a frame: a
// script that reads each object's position, moves it and sets it again,
// against the same natives called from a C++ loop.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/Ptr32.h"
#include "ScriptBenchHarness.h"
#include "script/lib/Libraries.h"
#include "script/lib/ObjectLib.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

namespace {

using namespace qeltest::script;
using mth::Vector3;

constexpr uint32_t kObjects = 10000;
constexpr float kStep = 0.001f;

// objs[i] is the object array (v0); local 0 the index.
Code MoveAll() {
    // Each call emits the same five words. Local 0 supplies the index, and the operands after the
    // array opcode give the start word 0, the array's 40000 bytes and its 10000 entries, matching
    // ObjectArray().
    auto element = [] {
        Code c;
        c.Op1(kw::LocalVar, 0).Raw(kw::GlobalVarA1 << 16).Raw(0).Raw(4 * kObjects).Raw(kObjects);
        return c;
    };
    // Copies the built words verbatim, which suits element() because it holds no label or jump.
    auto append = [](Code& to, const Code& from) {
        for (uint32_t w : from.Build()) to.Raw(w);
    };
    Code c;
    c.Op1(kw::LocalVar, 0).Op1(kw::Affect44, 0);
    // The test comes before the body, so the last pass runs with index 9999 and the loop leaves at
    // 10000.
    c.Label("loop").Op1(kw::LocalVar, 0).Int(int32_t(kObjects)).Op(kw::IntLess).Jump(kw::JumpFalseSp, "end");
    append(c, element());
    c.Op(kw::UltraObj).Raw(SCR_EngineWideId(6300));  // OBJ_PosGet
    c.Vec(0, 0, kStep).Op(kw::VecPlus);
    // The object is pushed again, after the moved position, so that the set finds both as its
    // arguments.
    append(c, element());
    c.Op(kw::UltraObj).Raw(SCR_EngineWideId(6304));  // OBJ_PosSet
    c.Op1(kw::LocalIncAffect, 0).Jump(kw::Jump, "loop");
    c.Label("end");
    return c;
}

// The object array of the script: variable 0, one word an object.
Layout ObjectArray() {
    Layout vars;
    Var array;
    array.name = "objs";
    array.size = 4 * kObjects;
    array.dims[0] = kObjects;
    vars.vars = {array};
    vars.byteSize = 4 * kObjects;
    return vars;
}

struct Engine {
    // Must stay declared before script, whose initialiser calls one.Script().
    benchscript::OneScript one{MoveAll(), ObjectArray()};
    SCR_Component* script = one.Script();
    std::vector<OBJ*> objects;
    bool ok = false;

    Engine() {
        // The area must hold 4 * 10000 = 40000 bytes before the loop below writes to it. An early
        // return leaves ok false, and both benchmarks then skip.
        if (!script || script->areaSize < 4 * kObjects) return;
        for (uint32_t i = 0; i < kObjects; ++i) {
            OBJ* o = OBJ_Create();
            if (!o || OBJ_InitEmpty(o, 0) != 1) return;
            objects.push_back(o);
            // A script word has 4 bytes, so the pointer is stored in its 32-bit encoding; object i
            // lands at byte 4 * i.
            const uint32_t word = PTR32_Encode(o);
            std::memcpy(script->currentArea + 4 * i, &word, 4);
        }
        ok = true;
    }
    ~Engine() {
        // This body runs before the members are destroyed, so the script instance still exists
        // while its objects go.
        for (OBJ* o : objects) OBJ_Delete(o);
        WOR_FreeBoundsRefreshList();
    }
    float Height(uint32_t i) const { return objects[i]->Current().position.z; }
};

void BM_ObjectPlacementScript(benchmark::State& state) {
    Engine e;
    if (!e.ok) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    uint64_t frames = 0;
    for (auto _ : state) {
        SCR_UpdateInstance(e.script);
        ++frames;
    }
    // The script walks upwards, so movement of the last object shows that the loop got to its end.
    // After 1000 frames the steps add up to about 1.0 and the limit is 0.5, which leaves room for
    // float rounding.
    if (e.script->faulted || e.Height(kObjects - 1) < kStep * 0.5f * float(frames))
        state.SkipWithError("the script did not move every object");
    state.SetItemsProcessed(int64_t(frames) * kObjects);
}
BENCHMARK(BM_ObjectPlacementScript)->Unit(benchmark::kMicrosecond);

void BM_ObjectPlacementNative(benchmark::State& state) {
    Engine e;
    if (!e.ok) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    uint64_t frames = 0;
    const Vector3 step{0, 0, kStep};
    for (auto _ : state) {
        // Walks the pointers directly, with no 32-bit decoding or script dispatch in the timed
        // loop.
        for (OBJ* o : e.objects) {
            Vector3 p;
            objlib::OBJ_PosGet(o, &p);
            p = p + step;
            objlib::OBJ_PosSet(o, &p);
        }
        ++frames;
    }
    benchmark::DoNotOptimize(e.Height(0));
    // Counts objects, not frames, so the rate compares directly with the script's.
    state.SetItemsProcessed(int64_t(frames) * kObjects);
}
BENCHMARK(BM_ObjectPlacementNative)->Unit(benchmark::kMicrosecond);

}  // namespace
