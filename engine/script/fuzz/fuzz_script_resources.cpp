// Script resources from outside: a working counter script in which one of
// its resources (chosen by the first byte) is the fuzzer's bytes. Loaded,
// linked and run for a few frames through the real services: no input may
// crash, leak or hang.

#include <cstdlib>

#include "FuzzKernel.h"
#include "script/vm/Component.h"
#include "script/vm/Vm.h"
#include "testing/ScriptSamples.h"

namespace {
constexpr uint32_t kComponent = 0x0C000001;
constexpr uint32_t kFirst = 0x07000001;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A loop that never ends is ended by a step budget instead of the
    // game's time bound: the runs stay fast and repeatable.
    SCR_StepBudget = 1 << 16;
    SCR_RunTimeLimitUs = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    std::vector<qeltest::script::ScriptPart> parts = qeltest::script::CounterScript(kComponent, kFirst);
    parts[data[0] % parts.size()].bytes.assign(data + 1, data + size);
    qeltest::ContainerBuilder c;
    for (const auto& p : parts) c.Add(p.key, p.name, p.bytes);
    qelfuzz::WithKernel(c, [&] {
        qelfuzz::WithLoaded<MDF>(kComponent, &SCR_LoadComponent, "SCR_LoadComponent", [](MDF* m) {
            auto* s = static_cast<SCR_Component*>(m);
            s->Reinit();
            for (int i = 0; i < 3; ++i) SCR_UpdateInstance(s);
        });
    });
    return 0;
}
