#pragma once
// A data folder of assembled script resources and the kernel set up on it;
// helpers that load a script component, run its frames and read its
// variables.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "script/vm/Component.h"
#include "script/vm/Registry.h"
#include "script/vm/Trigger.h"
#include "script/vm/Vm.h"
#include "testing/ScriptAssembler.h"
#include "testing/WorldTestKit.h"
#include "world/WorldServices.h"

namespace scrtest {

using namespace qeltest::script;

constexpr uint32_t ModelKey(uint32_t n) { return 0x07000000u + n; }
constexpr uint32_t FunctionKey(uint32_t n) { return 0x08000000u + n; }
constexpr uint32_t BlockKey(uint32_t n) { return 0x09000000u + n; }
constexpr uint32_t RuleSetKey(uint32_t n) { return 0x0A000000u + n; }
constexpr uint32_t ScriptKey(uint32_t n) { return 0x0C000000u + n; }

// A trigger on the procedure of that name in a procedure block.
inline SCR_Trigger NamedTrigger(uint32_t blockKey, const char* name) {
    SCR_Trigger t{};
    t.head.blockKey = blockKey;
    std::strncpy(t.head.name, name, sizeof t.head.name - 1);
    return t;
}

inline float FloatOf(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The kernel set up on the resource services alone, without a data folder.
class KernelOnlyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ENG_CreateResourceServices());
        ASSERT_TRUE(ENG_SetupKernel());
    }
    void TearDown() override {
        ENG_DestroyKernel();
        ENG_DestroyResourceServices();
    }
};

class ScriptTest : public qeltest::WorldDataTest {
protected:
    // A model n with 16 int variables, one function (track 0) of the code
    // and locals, and its component; extra parts join the model, whose
    // other fields (a native library's names) come from `model`.
    void AddProgram(uint32_t n, const Code& code, Layout locals = Ints(8), Layout vars = Ints(16),
                    std::vector<std::pair<uint32_t, PartKind>> extraParts = {}, ModelFile model = {}) {
        FunctionFile f;
        f.name = "main";
        f.locals = locals;
        f.code = code.Build();
        f.code.push_back(0);
        Add(FunctionKey(n), Hex(FunctionKey(n)) + ".fct", FunctionResource(f));
        model.vars = vars;
        model.initFunctions = {FunctionKey(n)};
        model.parts = {{FunctionKey(n), kFunction}};
        for (auto& p : extraParts) model.parts.push_back(p);
        Add(ModelKey(n), Hex(ModelKey(n)) + ".mdl", ModelResource(model));
        Add(ScriptKey(n), Hex(ScriptKey(n)) + ".ins", ComponentResource(ModelKey(n), Layout{}));
    }

    SCR_Component* Load(uint32_t n) { return LoadKey(ScriptKey(n)); }
    // The component of a key, loaded, set up and started; released at the end.
    SCR_Component* LoadKey(uint32_t key) {
        MDF* m = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), &SCR_LoadComponent, "SCR_LoadComponent");
        wor::ProcessRequests();
        auto* c = static_cast<SCR_Component*>(m);
        if (!c) return nullptr;
        c->OnLoaded();
        c->Reinit();
        components_.push_back(c);
        return c;
    }

    static int32_t IntVar(const SCR_Component* c, uint32_t index) {
        int32_t v = 0;
        if (c && c->currentArea && 4 * index + 4 <= c->areaSize) std::memcpy(&v, c->currentArea + 4 * index, 4);
        return v;
    }
    static uint32_t WordVar(const SCR_Component* c, uint32_t index) { return static_cast<uint32_t>(IntVar(c, index)); }

    // Loads program n, runs `frames` updates and answers it.
    SCR_Component* Run(uint32_t n, int frames = 1) {
        SCR_Component* c = Load(n);
        for (int i = 0; c && i < frames; ++i) SCR_UpdateInstance(c);
        return c;
    }

    // An engine-type component read by its type's loader; released at the end.
    template <typename T>
    T* LoadTyped(uint32_t key, loa::LoadCallback reader, const char* label) {
        MDF* m = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), reader, label);
        wor::ProcessRequests();
        if (m != nullptr) typed_.push_back(m);
        return static_cast<T*>(m);
    }

    void TearDown() override {
        for (MDF* m : typed_) m->Unregister(true);
        typed_.clear();
        for (SCR_Component* c : components_) c->Unregister(true);
        components_.clear();
        qeltest::WorldDataTest::TearDown();
    }

    std::vector<SCR_Component*> components_;
    std::vector<MDF*> typed_;
};

// v<var> = <expression>: the target of `bytes`, the expression's code, the
// assignment (affect4; vecaffect for a vector of 12 bytes).
inline Code Assign(uint32_t var, const Code& expression, uint32_t bytes = 4, uint32_t affect = kw::Affect4) {
    Code c;
    c.GlobalVar(4 * var, bytes);
    for (uint32_t w : expression.Build()) c.Raw(w);
    c.Op(affect);
    return c;
}

inline Code Then(Code a, const Code& b) {
    for (uint32_t w : b.Build()) a.Raw(w);
    return a;
}

// The parts one after the other.
inline Code Cat(std::initializer_list<Code> parts) {
    Code c;
    for (const Code& p : parts)
        for (uint32_t w : p.Build()) c.Raw(w);
    return c;
}

}  // namespace scrtest
