#pragma once
// Evaluation adapters made from a native's signature: the arguments are
// popped last first with the checked pops, handed over as the native takes
// them, and the result is pushed. Parameter forms:
//   int32_t, uint32_t, float      a 4-byte value
//   const mth::Vector3*           a vector read from its item
//   mth::Vector3*                 a vector changed in place (written back)
//   const mth::Matrix4*, mth::Matrix4*   the same for a 64-byte matrix
// SCR_EvalNative<F> pushes a 4-byte result (none for void);
// SCR_EvalNativeOut<F> passes an output pointer as the last argument and
// pushes what the native wrote there (a vector or a matrix).

#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "script/KeywordsInternal.h"
#include "script/Vm.h"

namespace scr {

template <typename T>
struct ArgSlot;

template <typename T>
struct ValueSlot {
    T value{};
    bool Pop() {
        uint8_t* p = SCR_PopValue(4);
        if (p == nullptr) return false;
        std::memcpy(&value, p, 4);
        return true;
    }
    T Get() { return value; }
    void Store() {}
};
template <>
struct ArgSlot<int32_t> : ValueSlot<int32_t> {};
template <>
struct ArgSlot<uint32_t> : ValueSlot<uint32_t> {};
template <>
struct ArgSlot<float> : ValueSlot<float> {};

// Values are copied out of the stack: items need not be aligned for them.
template <typename T, bool InPlace>
struct BlockSlot {
    T value{};
    uint8_t* storage = nullptr;
    bool Pop() {
        storage = SCR_PopValue(sizeof(T));
        if (storage == nullptr) return false;
        std::memcpy(&value, storage, sizeof(T));
        return true;
    }
    T* Get() { return &value; }
    void Store() {
        if (InPlace) std::memcpy(storage, &value, sizeof(T));
    }
};
template <>
struct ArgSlot<const mth::Vector3*> : BlockSlot<mth::Vector3, false> {};
template <>
struct ArgSlot<mth::Vector3*> : BlockSlot<mth::Vector3, true> {};
template <>
struct ArgSlot<const mth::Matrix4*> : BlockSlot<mth::Matrix4, false> {};
template <>
struct ArgSlot<mth::Matrix4*> : BlockSlot<mth::Matrix4, true> {};

// The bytes from p to the end of the script storage it lies in (the
// running frame's locals, the instance's or the target component's
// variables, the procedure block's data), at least itemBytes.
uint32_t ArrayRoom(const uint8_t* p, uint32_t itemBytes);

// An array argument: an item pointing at the array's first element (the
// whole variable or its first element). What may be read or written is
// bounded by the storage the array lies in: script counts and indices are
// not trusted beyond it.
struct ArrayItem {
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    uint32_t Words() const { return bytes / 4; }
};
inline bool PopArray(ArrayItem& a) {
    const SCR_ValueStack& s = SCR_Stack;
    if (s.count == 0 || s.sizes[s.count - 1] < 4) return false;
    const uint32_t item = s.sizes[s.count - 1];
    a.data = SCR_PopValue(item);
    if (a.data == nullptr) return false;
    a.bytes = ArrayRoom(a.data, item);
    return true;
}

// A refusal of a library function (a bad handle, an index outside its
// array): logged, 16 times at the most for each format.
void LibRefuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

template <typename Tuple, size_t... I>
bool PopSlots(Tuple& slots, std::index_sequence<I...>) {
    constexpr size_t n = sizeof...(I);
    bool ok = true;
    ((ok = ok && std::get<n - 1 - I>(slots).Pop()), ...);
    return ok;
}

template <typename R>
bool PushResult(const R& value) {
    uint8_t* p = SCR_PushResult(sizeof(R));
    if (p == nullptr) return false;
    std::memcpy(p, &value, sizeof(R));
    return true;
}

template <typename F>
struct NativeShape;

template <typename R, typename... A>
struct NativeShape<R (*)(A...)> {
    template <R (*F)(A...)>
    static uintptr_t Eval(uint32_t* ip) {
        std::tuple<ArgSlot<A>...> slots;
        if (!PopSlots(slots, std::index_sequence_for<A...>{})) return Under(ip);
        return Call<F>(ip, slots, std::index_sequence_for<A...>{});
    }
    template <R (*F)(A...), typename Tuple, size_t... I>
    static uintptr_t Call(uint32_t* ip, Tuple& slots, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            F(std::get<I>(slots).Get()...);
            (std::get<I>(slots).Store(), ...);
            return Next(ip, 1);
        } else {
            const R result = F(std::get<I>(slots).Get()...);
            (std::get<I>(slots).Store(), ...);
            return PushResult(result) ? Next(ip, 1) : Full(ip);
        }
    }
};

// The native's last parameter is its output.
template <typename F>
struct SplitLast;
template <typename... A>
struct SplitLast<void (*)(A...)> {
    using All = std::tuple<A...>;
    static constexpr size_t Count = sizeof...(A);
    using Out = std::remove_pointer_t<std::tuple_element_t<Count - 1, All>>;
};

template <auto F, typename Out, typename... A>
struct OutCaller {
    template <typename Tuple, size_t... I>
    static uintptr_t Call(uint32_t* ip, Tuple& slots, std::index_sequence<I...>) {
        Out out{};
        F(std::get<I>(slots).Get()..., &out);
        (std::get<I>(slots).Store(), ...);
        return PushResult(out) ? Next(ip, 1) : Full(ip);
    }
};

template <typename Out, typename Args>
struct OutEval;
template <typename Out, typename... A>
struct OutEval<Out, std::tuple<A...>> {
    template <void (*F)(A..., Out*)>
    static uintptr_t Eval(uint32_t* ip) {
        std::tuple<ArgSlot<A>...> slots;
        if (!PopSlots(slots, std::index_sequence_for<A...>{})) return Under(ip);
        return OutCaller<F, Out, A...>::Call(ip, slots, std::index_sequence_for<A...>{});
    }
};

template <typename Tuple, size_t... I>
auto DropLast(std::index_sequence<I...>) -> std::tuple<std::tuple_element_t<I, Tuple>...>;

}  // namespace scr

template <auto F>
uintptr_t SCR_EvalNative(uint32_t* ip) {
    return scr::NativeShape<decltype(F)>::template Eval<F>(ip);
}

template <auto F>
uintptr_t SCR_EvalNativeOut(uint32_t* ip) {
    using Split = scr::SplitLast<decltype(F)>;
    using Args = decltype(scr::DropLast<typename Split::All>(std::make_index_sequence<Split::Count - 1>{}));
    return scr::OutEval<typename Split::Out, Args>::template Eval<F>(ip);
}
