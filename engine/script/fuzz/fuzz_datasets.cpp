// Datasets from outside: the fuzzer's bytes are the structure set of a
// working script's model. Every field of every dataset is read as each
// type at indices inside, at and past its end, and through the parents:
// no input may read outside a layout's data, crash, leak or hang.

#include <climits>
#include <cstdlib>
#include <cstring>

#include "FuzzKernel.h"
#include "script/vm/Component.h"
#include "script/vm/Vm.h"
#include "script/vm/Resources.h"
#include "script/lib/DataSetLib.h"
#include "testing/ScriptSamples.h"

namespace {

constexpr uint32_t kComponent = 0x0C000001;
constexpr uint32_t kModel = 0x07000001;
constexpr uint32_t kSet = 0x0D000001;

void ReadAll(SCR_Component* s) {
    for (const SCR_Model* m = s->model; m; m = m->base)
        for (uint32_t g = 0; g < m->structSetCount; ++g) {
            const SCR_StructSet* set = m->structSets[g];
            for (uint32_t i = 0; set && i < set->count; ++i) {
                const SCR_StructEntry& d = set->entries[i];
                (void)SCR_DataSetIdGet(s, d.name);
                (void)SCR_DataSetIdGet(s, d.secondName);
                const SCR_VarLayout* l = d.layout;
                for (uint32_t e = 0; l && e < l->count; ++e) {
                    const SCR_VarElement& f = l->elements[e];
                    const char* name = f.name ? f.name : "";
                    for (int32_t index : {0, 1, int32_t(f.size / 4) - 3, int32_t(f.size / 4) - 1, int32_t(f.size / 4),
                                          -1, 0x40000000, INT32_MAX}) {
                        int32_t error = 0;
                        mth::Vector3 v;
                        (void)SCR_DataSetFloatGet(s, &d, name, index, &error);
                        (void)SCR_DataSetIntGet(s, &d, name, index, &error);
                        (void)SCR_DataSetCurveGet(s, &d, name, index, &error);
                        SCR_DataSetVectorGet(s, &d, name, index, &error, &v);
                    }
                    int32_t error = 0;
                    (void)SCR_DataSetIntGet(s, &d, "no such field", 0, &error);
                }
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A loop that never ends is ended by a step budget instead of the
    // game's time bound: the runs stay fast and repeatable.
    SCR_StepBudget = 1 << 16;
    SCR_RunTimeLimitUs = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qeltest::script;
    if (size > (1u << 16)) return 0;
    // A model with one function and the structure set as its parts.
    const Code main = Code().GlobalVar(0, 4).Op(kw::IntIncAffect).Op(kw::ReturnTrack);
    qeltest::ResourceBuilder set;
    set.Raw(qeltest::Bytes(data, data + size));
    qeltest::ContainerBuilder c;
    for (const ScriptPart& p : MainScript(kComponent, kModel, "d", Ints(4), main, 1, {{kSet, kStructSet}}))
        c.Add(p.key, p.name, p.bytes);
    c.Add(kSet, "d.str", set.Build());
    qelfuzz::WithKernel(c, [&] {
        qelfuzz::WithLoaded<MDF>(kComponent, &SCR_LoadComponent, "SCR_LoadComponent", [](MDF* m) {
            auto* s = static_cast<SCR_Component*>(m);
            s->Reinit();
            ReadAll(s);
            SCR_UpdateInstance(s);
        });
    });
    return 0;
}
