#pragma once
// Assembled-code pieces for the tests of library functions: calls with
// their arguments in the script's order.

#include <cstdint>
#include <initializer_list>

#include "script/tests/ScriptTestKit.h"

namespace scrtest {

inline qeltest::script::Code Call(uint32_t index, std::initializer_list<qeltest::script::Code> args) {
    qeltest::script::Code c = Cat(args);
    c.Op(index);
    return c;
}

// A call whose arguments are all int literals.
inline qeltest::script::Code CallInts(uint32_t index, std::initializer_list<int32_t> args) {
    qeltest::script::Code c;
    for (int32_t a : args) c.Int(a);
    c.Op(index);
    return c;
}

}  // namespace scrtest
