#pragma once
// Evaluation adapters made from a native's signature: the arguments are
// popped last first, each as the script pushes it, the native is called
// with them in the script's order, and its result is pushed.
//
//   int32_t, uint32_t, float   a 4-byte value
//   const char*, const char16_t*, const void*   a 4-byte pointer value
//   OBJ*, const OBJ*           an object argument (SCR_PopObjectRef)
//   const mth::Vector3*        a 12-byte vector, passed by pointer
//   const SCR_Stock*           a 140-byte stock, passed by pointer
//   mth::Vector3* (last)       the vector result, pushed as 12 bytes
//
// A 4-byte or pointer result is pushed; SCR_AdaptNoResult drops it (for
// natives that answer what their adapter does not push).

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/Ptr32.h"
#include "core/math/Vector3.h"
#include "script/Keywords.h"
#include "script/KeywordsInternal.h"
#include "script/ScriptTypes.h"
#include "script/Vm.h"
#include "script/lib/LibValues.h"

struct OBJ;

namespace scr::adapt {

// How each argument type is held between the pop and the call.
template <typename A>
struct Arg {
    static_assert(std::is_arithmetic_v<A> && sizeof(A) == 4, "an argument type without a script form");
    using Store = A;
    static constexpr bool output = false;
    static bool Pop(Store& s) { return scr::Pop(s); }
    static A Pass(Store& s) { return s; }
};
template <typename C>
struct Arg<const C*> {
    using Store = uint32_t;
    static constexpr bool output = false;
    static bool Pop(Store& s) { return SCR_PopWord(s); }
    static const C* Pass(Store& s) { return PTR32_Decode<const C>(s); }
};
template <>
struct Arg<const mth::Vector3*> {
    using Store = mth::Vector3;
    static constexpr bool output = false;
    static bool Pop(Store& s) { return scr::Pop(s); }
    static const mth::Vector3* Pass(Store& s) { return &s; }
};
template <>
struct Arg<const SCR_Stock*> {
    using Store = SCR_Stock;
    static constexpr bool output = false;
    static bool Pop(Store& s) { return scr::Pop(s); }
    static const SCR_Stock* Pass(Store& s) { return &s; }
};
template <>
struct Arg<OBJ*> {
    using Store = OBJ*;
    static constexpr bool output = false;
    static bool Pop(Store& s) {
        if (SCR_Stack.count == 0) return false;
        s = static_cast<OBJ*>(SCR_PopObjectRef());
        return true;
    }
    static OBJ* Pass(Store& s) { return s; }
};
template <>
struct Arg<const OBJ*> : Arg<OBJ*> {};
template <>
struct Arg<mth::Vector3*> {
    using Store = mth::Vector3;
    static constexpr bool output = true;
    static bool Pop(Store&) { return true; }
    static mth::Vector3* Pass(Store& s) { return &s; }
};

template <typename R>
bool PushResult(const R& r) {
    if constexpr (std::is_pointer_v<R>)
        return SCR_PushWord(PTR32_Encode(r, "library result"));
    else
        return scr::Push(r);
}

template <typename Sig>
struct Adapter;

template <typename R, typename... A>
struct Adapter<R (*)(A...)> {
    using Stores = std::tuple<typename Arg<A>::Store...>;
    static constexpr size_t N = sizeof...(A);

    template <size_t... I>
    static bool PopAll(Stores& s, std::index_sequence<I...>) {
        bool ok = true;
        // Last argument first: index N - 1 - I.
        ((ok = ok && Arg<std::tuple_element_t<N - 1 - I, std::tuple<A...>>>::Pop(std::get<N - 1 - I>(s))), ...);
        return ok;
    }
    template <size_t... I>
    static bool PushOutputs(Stores& s, std::index_sequence<I...>) {
        bool ok = true;
        ((ok = ok && (!Arg<A>::output || scr::Push(std::get<I>(s)))), ...);
        return ok;
    }

    template <R (*F)(A...), bool KeepResult>
    static uintptr_t Eval(uint32_t* ip) {
        Stores s{};
        if (!PopAll(s, std::index_sequence_for<A...>{})) return Under(ip);
        bool ok = true;
        auto call = [&]<size_t... I>(std::index_sequence<I...>) { return F(Arg<A>::Pass(std::get<I>(s))...); };
        if constexpr (std::is_void_v<R>) {
            call(std::index_sequence_for<A...>{});
        } else if constexpr (KeepResult) {
            ok = PushResult(call(std::index_sequence_for<A...>{}));
        } else {
            (void)call(std::index_sequence_for<A...>{});
        }
        ok = ok && PushOutputs(s, std::index_sequence_for<A...>{});
        return ok ? Next(ip, 1) : Full(ip);
    }
};

}  // namespace scr::adapt

template <auto F>
uintptr_t SCR_Adapt(uint32_t* ip) {
    return scr::adapt::Adapter<decltype(F)>::template Eval<F, true>(ip);
}
template <auto F>
uintptr_t SCR_AdaptNoResult(uint32_t* ip) {
    return scr::adapt::Adapter<decltype(F)>::template Eval<F, false>(ip);
}
