#pragma once
// Assembled-code pieces for the tests of library functions: concatenation
// and calls with their arguments in the script's order.

#include <cstdint>
#include <initializer_list>

#include "testing/ScriptAssembler.h"

namespace scrtest {

inline qeltest::script::Code Cat(std::initializer_list<qeltest::script::Code> parts) {
    qeltest::script::Code c;
    for (const qeltest::script::Code& p : parts)
        for (uint32_t w : p.Build()) c.Raw(w);
    return c;
}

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
