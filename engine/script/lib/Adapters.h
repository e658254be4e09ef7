#pragma once
// Evaluation adapters made from a native's signature: the arguments are
// popped last first, each as the script pushes it, the native is called
// with them in the script's order, and its result is pushed.
//
//   int32_t, uint32_t, float   a 4-byte value
//   const char*, const char16_t*, const void*   a 4-byte pointer value
//   OBJ*, const OBJ*           an object argument (SCR_PopObjectRef)
//   const mth::Vector3*, const mth::Matrix4*, const SCR_Stock*
//                              a value read from its item, passed by pointer
//   mth::Vector3*, mth::Matrix4*
//                              SCR_Adapt: an output, pushed after the result;
//                              SCR_EvalNative: changed in place (written back
//                              to its item); SCR_EvalNativeOut: the last one
//                              is the output, pushed
//
// A 4-byte or pointer result is pushed; SCR_AdaptNoResult drops it (for
// natives that answer what their adapter does not push).

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/Ptr32.h"
#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/ScriptTypes.h"
#include "script/vm/Vm.h"
#include "script/lib/LibValues.h"

struct OBJ;

namespace scr::adapt {

// How each argument type is held between the pop and the call, and what is
// done with it after the call: an in-place value is written back before the
// result is pushed, an output is pushed after it.
struct Plain {
    template <typename S>
    static void WriteBack(S&) {}
    template <typename S>
    static bool PushOut(S&) {
        return true;
    }
};

template <typename A>
struct Arg : Plain {
    static_assert(std::is_arithmetic_v<A> && sizeof(A) == 4, "an argument type without a script form");
    using Store = A;
    static bool Pop(Store& s) { return scr::Pop(s); }
    static A Pass(Store& s) { return s; }
};
template <typename C>
struct Arg<const C*> : Plain {
    using Store = uint32_t;
    static bool Pop(Store& s) { return SCR_PopWord(s); }
    static const C* Pass(Store& s) { return PTR32_Decode<const C>(s); }
};
template <typename T>
struct Block : Plain {
    using Store = T;
    static bool Pop(Store& s) { return scr::Pop(s); }
    static const T* Pass(Store& s) { return &s; }
};
template <>
struct Arg<const mth::Vector3*> : Block<mth::Vector3> {};
template <>
struct Arg<const mth::Matrix4*> : Block<mth::Matrix4> {};
template <>
struct Arg<const SCR_Stock*> : Block<SCR_Stock> {};
template <>
struct Arg<OBJ*> : Plain {
    using Store = OBJ*;
    static bool Pop(Store& s) {
        if (SCR_Stack.count == 0) return false;
        s = static_cast<OBJ*>(SCR_PopObjectRef());
        return true;
    }
    static OBJ* Pass(Store& s) { return s; }
};
template <>
struct Arg<const OBJ*> : Arg<OBJ*> {};

// A value the native changes, copied out of its item and written back: items
// need not be aligned for it.
template <typename T>
struct InPlace : Plain {
    struct Store {
        T value{};
        uint8_t* item = nullptr;
    };
    static bool Pop(Store& s) {
        s.item = SCR_PopValue(sizeof(T));
        if (s.item == nullptr) return false;
        std::memcpy(&s.value, s.item, sizeof(T));
        return true;
    }
    static T* Pass(Store& s) { return &s.value; }
    static void WriteBack(Store& s) { std::memcpy(s.item, &s.value, sizeof(T)); }
};
// A value the native writes: nothing popped, pushed after the result.
template <typename T>
struct Output : Plain {
    using Store = T;
    static bool Pop(Store&) { return true; }
    static T* Pass(Store& s) { return &s; }
    static bool PushOut(Store& s) { return scr::Push(s); }
};

}  // namespace scr::adapt

namespace scr {
// Where a library adds a parameter form of its own (a record changed in
// place: BlockSlot<T, true>).
template <typename A>
struct ArgSlot : adapt::Arg<A> {};
template <typename T, bool InPlace>
struct BlockSlot : std::conditional_t<InPlace, adapt::InPlace<T>, adapt::Block<T>> {};
}  // namespace scr

namespace scr::adapt {

template <typename A, bool Out>
struct Param : ArgSlot<A> {};
template <bool Out>
struct Param<mth::Vector3*, Out> : std::conditional_t<Out, Output<mth::Vector3>, InPlace<mth::Vector3>> {};
template <bool Out>
struct Param<mth::Matrix4*, Out> : std::conditional_t<Out, Output<mth::Matrix4>, InPlace<mth::Matrix4>> {};

template <typename R>
bool PushResult(const R& r) {
    if constexpr (std::is_pointer_v<R>)
        return SCR_PushWord(PTR32_Encode(r, "library result"));
    else
        return scr::Push(r);
}

template <typename Sig>
struct Arity;
template <typename R, typename... A>
struct Arity<R (*)(A...)> {
    static constexpr size_t value = sizeof...(A);
};

// Changed parameters from index OutFrom on are outputs, those before it are
// changed in place.
template <typename Sig, size_t OutFrom>
struct Adapter;

template <typename R, typename... A, size_t OutFrom>
struct Adapter<R (*)(A...), OutFrom> {
    static constexpr size_t N = sizeof...(A);
    template <size_t I>
    using P = Param<std::tuple_element_t<I, std::tuple<A...>>, (I >= OutFrom)>;

    template <typename Seq>
    struct StoresOf;
    template <size_t... I>
    struct StoresOf<std::index_sequence<I...>> {
        using Type = std::tuple<typename P<I>::Store...>;
    };
    using Stores = typename StoresOf<std::index_sequence_for<A...>>::Type;

    template <size_t... I>
    static bool PopAll(Stores& s, std::index_sequence<I...>) {
        bool ok = true;
        // Last argument first: index N - 1 - I.
        ((ok = ok && P<N - 1 - I>::Pop(std::get<N - 1 - I>(s))), ...);
        return ok;
    }
    template <size_t... I>
    static void WriteBackAll(Stores& s, std::index_sequence<I...>) {
        (P<I>::WriteBack(std::get<I>(s)), ...);
    }
    template <size_t... I>
    static bool PushOutputs(Stores& s, std::index_sequence<I...>) {
        bool ok = true;
        ((ok = ok && P<I>::PushOut(std::get<I>(s))), ...);
        return ok;
    }

    template <R (*F)(A...), bool KeepResult>
    static uintptr_t Eval(uint32_t* ip) {
        constexpr auto all = std::index_sequence_for<A...>{};
        Stores s{};
        if (!PopAll(s, all)) return Under(ip);
        auto call = [&]<size_t... I>(std::index_sequence<I...>) { return F(P<I>::Pass(std::get<I>(s))...); };
        bool ok = true;
        if constexpr (std::is_void_v<R>) {
            call(all);
            WriteBackAll(s, all);
        } else {
            const R r = call(all);
            WriteBackAll(s, all);
            if constexpr (KeepResult) ok = PushResult(r);
        }
        ok = ok && PushOutputs(s, all);
        return ok ? Next(ip, 1) : Full(ip);
    }
};

}  // namespace scr::adapt

template <auto F>
uintptr_t SCR_Adapt(uint32_t* ip) {
    return scr::adapt::Adapter<decltype(F), 0>::template Eval<F, true>(ip);
}
template <auto F>
uintptr_t SCR_AdaptNoResult(uint32_t* ip) {
    return scr::adapt::Adapter<decltype(F), 0>::template Eval<F, false>(ip);
}
// Changed vectors and matrices are written back to their items.
template <auto F>
uintptr_t SCR_EvalNative(uint32_t* ip) {
    constexpr size_t n = scr::adapt::Arity<decltype(F)>::value;
    return scr::adapt::Adapter<decltype(F), n>::template Eval<F, true>(ip);
}
// The native's last parameter is its output, pushed in place of a result.
template <auto F>
uintptr_t SCR_EvalNativeOut(uint32_t* ip) {
    constexpr size_t n = scr::adapt::Arity<decltype(F)>::value;
    static_assert(n > 0, "a native without an output parameter");
    return scr::adapt::Adapter<decltype(F), n - 1>::template Eval<F, true>(ip);
}
