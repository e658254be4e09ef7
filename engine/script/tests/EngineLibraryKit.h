#pragma once
// Assembled calls of the engine-wide library functions (library 0xFFFF).

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "script/tests/ScriptTestKit.h"

namespace scrtest {

inline Code& Wide(Code& c, uint32_t index) { return c.Raw((index << 16) | 0xFFFFu); }

// A call whose result, if any, is dropped at the statement end.
inline Code Do(Code args, uint32_t index, bool wide = true) {
    if (wide) return Wide(args, index);
    return args.Op(index);
}
// v<var> = the 4-byte result of the arguments' code followed by the call.
inline Code CallInto(uint32_t var, Code args, uint32_t index, bool wide = true) {
    return Assign(var, Do(std::move(args), index, wide));
}
// The three floats of a vector result into v<var>..v<var + 2>.
inline Code VectorInto(uint32_t var, Code args, uint32_t index, bool wide = true) {
    return Assign(var, Do(std::move(args), index, wide), 12, kw::VecAffect);
}

// Cat, under the name these tests use.
inline Code Seq(std::initializer_list<Code> parts) { return Cat(parts); }

// The body once per frame: it runs, waits for the next update, runs again.
inline Code EveryFrame(const Code& body) {
    Code c;
    c.Label("frame");
    c = Then(c, body);
    c.Float(0).Op(kw::Wait).Jump(kw::Jump, "frame");
    return c;
}

}  // namespace scrtest
