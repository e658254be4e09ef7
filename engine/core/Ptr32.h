#pragma once
// The one way a pointer enters a 32-bit field. The engine heap and the
// program's static data lie in the low 2 GiB, so their addresses fit; any
// other address (a stack, a shared library, a foreign heap) stops the process
// with a message naming it. The limit is 2 GiB rather than 4 GiB so that a
// stored word reads back the same whether a field is signed or unsigned.

#include <cstdint>

constexpr uintptr_t kPtr32Limit = 0x80000000u;

// Stops the process: "<what>: address 0x... does not fit a 32-bit field".
[[noreturn]] void PTR32_Refuse(const void* address, const char* what);

inline uint32_t PTR32_Encode(const void* pointer, const char* what = "Ptr32") {
    const uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    if (value >= kPtr32Limit) PTR32_Refuse(pointer, what);
    return static_cast<uint32_t>(value);
}

template <typename T>
inline T* PTR32_Decode(uint32_t word) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

// A 4-byte pointer field.
template <typename T>
class Ptr32 {
public:
    constexpr Ptr32() = default;
    Ptr32(T* pointer) : word_(PTR32_Encode(pointer)) {}  // NOLINT: implicit like a pointer
    Ptr32& operator=(T* pointer) {
        word_ = PTR32_Encode(pointer);
        return *this;
    }

    static Ptr32 FromWord(uint32_t word) {
        Ptr32 p;
        p.word_ = word;
        return p;
    }

    T* Get() const { return PTR32_Decode<T>(word_); }
    operator T*() const { return Get(); }  // NOLINT
    T* operator->() const { return Get(); }
    uint32_t Word() const { return word_; }
    explicit operator bool() const { return word_ != 0; }

private:
    uint32_t word_ = 0;
};

static_assert(sizeof(Ptr32<int>) == 4);
