#pragma once
// Kit memory in C++ form: an allocator over the host's general hook that
// carries its owner value (a player context's, or 0 for kit-global memory
// that may outlive players), the kit's containers over it, and making and
// destroying kit objects through the same hook.
//
// A container cannot answer null, so a refused allocation throws
// std::bad_alloc; the host API and the porting layer catch it at their
// boundary (RunGuarded) and answer a failure, so nothing crosses into the
// engine or the core.

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/kit/Kit.h"

namespace vesk {

template <typename T>
class KitAllocator {
public:
    using value_type = T;
    // Blocks go back to the free hook whoever took them: any two are equal,
    // and a container moved into takes the owner with the blocks.
    using is_always_equal = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    KitAllocator() noexcept = default;
    explicit KitAllocator(uintptr_t owner) noexcept : owner_(owner) {}
    template <typename U>
    KitAllocator(const KitAllocator<U>& other) noexcept : owner_(other.Owner()) {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* p = Alloc(n * sizeof(T), alignof(T) < 8 ? 8 : alignof(T), owner_);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { Free(p); }
    uintptr_t Owner() const noexcept { return owner_; }

    template <typename U>
    bool operator==(const KitAllocator<U>&) const noexcept {
        return true;
    }

private:
    uintptr_t owner_ = 0;
};

// An owner value where a container is made: the allocator of any element.
struct Owner {
    uintptr_t value = 0;
    template <typename T>
    operator KitAllocator<T>() const noexcept {
        return KitAllocator<T>(value);
    }
};

template <typename T>
using KitVector = std::vector<T, KitAllocator<T>>;
using KitString = std::basic_string<char, std::char_traits<char>, KitAllocator<char>>;
using KitU16String = std::basic_string<char16_t, std::char_traits<char16_t>, KitAllocator<char16_t>>;
template <typename K, typename V, typename Less = std::less<K>>
using KitMap = std::map<K, V, Less, KitAllocator<std::pair<const K, V>>>;

// A kit object in hook memory (alignment 8 at least); null when the hook
// refuses or the constructor runs out of memory.
template <typename T, typename... Args>
T* Make(uintptr_t owner, Args&&... args) noexcept {
    static_assert(alignof(T) <= 16, "kit memory is 8- or 16-byte aligned");
    void* p = Alloc(sizeof(T), alignof(T) < 8 ? 8 : alignof(T), owner);
    if (!p) return nullptr;
    try {
        return new (p) T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        Free(p);
        return nullptr;
    }
}

// Objects of their exact type only; polymorphic families derive from
// KitObject (Kit.h) instead.
template <typename T>
void Destroy(T* p) noexcept {
    if (!p) return;
    p->~T();
    Free(p);
}

// f() with memory failures caught: -1 when memory ran out, also when a
// refusal was worked around inside.
template <typename F>
int32_t RunGuarded(F&& f) noexcept {
    const uint32_t before = RefusedAllocations();
    int32_t r;
    try {
        r = f();
    } catch (const std::bad_alloc&) {
        return Failed;
    }
    return r >= 0 && RefusedAllocations() != before ? int32_t(Failed) : r;
}

}  // namespace vesk
