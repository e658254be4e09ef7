/*
 * Sends the memory of the core's containers and single objects through Allocate and Release. A
 * refused block becomes std::bad_alloc here, so code above can build strings, vectors and maps
 * freely and catch the failure once at the interface.
 */
#pragma once
// Every allocation of the core goes through the host's porting table.

#include <cstddef>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "swfcore/SwfCore.h"

namespace swfcore {

const SwfPort& Port();
void* Allocate(size_t size);
void Release(void* block);

template <class T>
struct PortAllocator {
    using value_type = T;
    PortAllocator() = default;
    template <class U>
    PortAllocator(const PortAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = Allocate(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { Release(p); }
    // The allocator holds no state, so a block taken through one instance may be released through
    // another.
    template <class U>
    bool operator==(const PortAllocator<U>&) const { return true; }
};

template <class T>
using Vec = std::vector<T, PortAllocator<T>>;
using Str = std::basic_string<char, std::char_traits<char>, PortAllocator<char>>;
// The transparent std::less<> lets find take a comparable key of another type without building a
// K.
template <class K, class V>
using Map = std::map<K, V, std::less<>, PortAllocator<std::pair<const K, V>>>;

template <class T, class... A>
T* New(A&&... args) {
    void* p = Allocate(sizeof(T));
    if (!p) throw std::bad_alloc();
    return new (p) T(std::forward<A>(args)...);
}
template <class T>
void Delete(T* p) {
    // What New made must end here, not in plain delete, because the block belongs to the host's
    // table.
    if (!p) return;
    p->~T();
    Release(p);
}

}  // namespace swfcore
