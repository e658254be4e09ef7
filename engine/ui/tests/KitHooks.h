#pragma once
// The kit's general allocation hooks for tests: aligned operator new.
#include <cstddef>
#include <cstdint>
#include <new>

namespace kittest {

inline void* Alloc(size_t size, size_t alignment, uintptr_t, void*, void*) {
    return ::operator new(size, std::align_val_t(alignment < 8 ? 8 : alignment), std::nothrow);
}
inline void Free(void* b) { ::operator delete(b, std::align_val_t(8)); }

}  // namespace kittest
