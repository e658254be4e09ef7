#pragma once
// Fixture of the component script-library tests: the object model and the
// script system up, and a call of one library function through its
// evaluation callback with the arguments pushed as the compiled code does.

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "script/lib/LibValues.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "world/tests/object_test_support.h"

namespace modtest {

// A script variable passed as an argument: the stack item is its storage,
// so that a function writing through the item changes the variable.
struct Variable {
    void* storage;
    uint32_t bytes;
};
template <typename A>
bool PushArgument(const A& a) {
    if constexpr (std::is_same_v<A, Variable>)
        return SCR_PushRef(a.storage, a.bytes);
    else
        return scr::Push(a);
}

// Pushes the arguments in order, runs the function on the target and
// pops a result of R (none for nullptr_t); nothing may be left behind.
template <typename R, typename... A>
R CallScriptFunction(MDF* target, uint32_t id, const A&... args) {
    SCR_ResetVM(nullptr);
    SCR_VM->currentComponent = reinterpret_cast<uintptr_t>(target);
    EXPECT_TRUE((PushArgument(args) && ... && true));
    const int32_t at = SCR_FindFunctionIndexExact(id);
    EXPECT_GE(at, 0) << std::hex << id;
    if (at < 0) return R{};
    const SCR_FunctionEntry* e = SCR_EntryAt(uint32_t(at));
    uint32_t code[2] = {id, 0};
    EXPECT_EQ(e->eval(code), reinterpret_cast<uintptr_t>(code + 1)) << e->name;
    R out{};
    if constexpr (!std::is_same_v<R, std::nullptr_t>) {
        EXPECT_TRUE(scr::Pop(out)) << e->name;
    }
    EXPECT_EQ(SCR_Stack.count, 0u) << e->name << " left values behind";
    SCR_ResetVM(nullptr);
    return out;
}

class ScriptLibraryTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ownsSystem = !SCR_IsSystemUp();
        if (ownsSystem) {
            ASSERT_EQ(SCR_InitSystem(), 1u);
        }
    }
    void TearDown() override {
        if (ownsSystem) SCR_ShutdownSystem();
        ObjectTest::TearDown();
    }
    template <typename R, typename... A>
    R Call(MDF* target, uint32_t id, const A&... args) {
        return CallScriptFunction<R>(target, id, args...);
    }
    bool ownsSystem = false;
};

}  // namespace modtest
