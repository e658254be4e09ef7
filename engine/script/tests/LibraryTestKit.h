#pragma once
// Pieces of assembled code for calling library functions: the arguments
// first, then the call.

#include <initializer_list>

#include "script/vm/Registry.h"
#include "script/tests/ScriptTestKit.h"

namespace scrtest {

// The registry record of a function id, or null.
inline const SCR_FunctionEntry* EntryOf(uint32_t id) {
    const int32_t at = SCR_FindFunctionIndexExact(id);
    return at < 0 ? nullptr : SCR_EntryAt(uint32_t(at));
}

inline Code All(std::initializer_list<Code> parts) {
    Code c;
    for (const Code& p : parts)
        for (uint32_t w : p.Build()) c.Raw(w);
    return c;
}
// The arguments, then the function of id (any library).
inline Code CallId(uint32_t id, std::initializer_list<Code> args = {}) {
    Code c = All(args);
    c.Raw(id);
    return c;
}
// The arguments, then the core function of that index.
inline Code Call(uint32_t index, std::initializer_list<Code> args = {}) { return CallId(index << 16, args); }
inline Code I(int32_t v) { return Code().Int(v); }
inline Code F(float v) { return Code().Float(v); }
inline Code V(float x, float y, float z) { return Code().Vec(x, y, z); }
// A variable's value (or, for an array, its storage) as an argument.
inline Code Var(uint32_t index, uint32_t words = 1) { return Code().GlobalVar(4 * index, 4 * words); }
// v[var..var+2] = <vector expression>.
inline Code AssignVector(uint32_t var, const Code& expression) {
    Code c;
    c.GlobalVar(4 * var, 12);
    for (uint32_t w : expression.Build()) c.Raw(w);
    c.Op(kw::VecAffect);
    return c;
}

}  // namespace scrtest
