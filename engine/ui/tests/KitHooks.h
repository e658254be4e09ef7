#pragma once
// The kit's general allocation hooks for tests: aligned operator new.
#include <cstddef>
#include <cstdint>
#include <new>

#include "ui/kit/Kit.h"

namespace kittest {

inline void* Alloc(size_t size, size_t alignment, uintptr_t, void*, void*) {
    return ::operator new(size, std::align_val_t(alignment < 8 ? 8 : alignment), std::nothrow);
}
inline void Free(void* b) { ::operator delete(b, std::align_val_t(8)); }

// The kit initialised with these hooks and the given host services for
// one test; the set-up answers false when the kit refuses.
struct KitScope {
    bool Start(vesk::HostServices* services) {
        return vesk::SetAllocHooks(&Alloc, &Free) == 0 && vesk::SetHostServices(services) == 0 && vesk::Init() == 0;
    }
    void Stop() {
        vesk::Shutdown();
        vesk::SetHostServices(nullptr);
        vesk::SetAllocHooks(nullptr, nullptr);
    }
};

}  // namespace kittest
