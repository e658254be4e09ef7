#pragma once
// Shared entry points of library functions that have no work of their own:
// they pop their arguments unread (last argument first) and push a fixed
// answer. The sizes are the argument sizes in the script's order.

#include <array>
#include <cstdint>
#include <cstring>

#include "core/math/Vector3.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"

enum class SCR_StubPush { Nothing, Zero, One, MinusOne, MinusTwo, ZeroVector };

namespace scr {

template <uint32_t... Sizes>
bool PopUnread() {
    constexpr std::array<uint32_t, sizeof...(Sizes)> sizes{Sizes...};
    for (size_t i = sizes.size(); i-- > 0;)
        if (SCR_PopValue(sizes[i]) == nullptr) return false;
    return true;
}

template <SCR_StubPush P>
bool PushAnswer() {
    switch (P) {
        case SCR_StubPush::Nothing: return true;
        case SCR_StubPush::Zero: return SCR_PushInt(0);
        case SCR_StubPush::One: return SCR_PushInt(1);
        case SCR_StubPush::MinusOne: return SCR_PushInt(-1);
        case SCR_StubPush::MinusTwo: return SCR_PushInt(-2);
        case SCR_StubPush::ZeroVector: {
            uint8_t* p = SCR_PushResult(12);
            if (p == nullptr) return false;
            const mth::Vector3 zero{};
            std::memcpy(p, &zero, 12);
            return true;
        }
    }
    return false;
}

}  // namespace scr

// A function of an engine-wide or core library with nothing to do.
template <SCR_StubPush P, uint32_t... Sizes>
uintptr_t SCR_eval_Stub(uint32_t* ip) {
    if (!scr::PopUnread<Sizes...>()) return scr::Under(ip);
    return scr::PushAnswer<P>() ? scr::Next(ip, 1) : scr::Full(ip);
}

// The same for an engine-type library: the call target is consumed first,
// so the next call starts from the default target.
template <SCR_StubPush P, uint32_t... Sizes>
uintptr_t SCR_eval_TypeStub(uint32_t* ip) {
    (void)SCR_TakeTargetComponent();
    return SCR_eval_Stub<P, Sizes...>(ip);
}

// The same for a function whose argument sizes the script code alone knows:
// `Items` items holding `Bytes` bytes between them leave the stack unread.
template <SCR_StubPush P, uint32_t Items, uint32_t Bytes>
uintptr_t SCR_eval_StubN(uint32_t* ip) {
    SCR_ValueStack& s = SCR_Stack;
    if (s.count < Items) return scr::Under(ip);
    uint64_t held = 0;
    for (uint32_t i = 1; i <= Items; ++i) held += s.sizes[s.count - i];
    if (held < Bytes) return scr::Under(ip);
    s.count -= Items;
    s.length = s.length >= Bytes ? s.length - Bytes : 0;
    return scr::PushAnswer<P>() ? scr::Next(ip, 1) : scr::Full(ip);
}
template <SCR_StubPush P, uint32_t Items, uint32_t Bytes>
uintptr_t SCR_eval_TypeStubN(uint32_t* ip) {
    (void)SCR_TakeTargetComponent();
    return SCR_eval_StubN<P, Items, Bytes>(ip);
}
