#pragma once
// The process-wide allocator service. Every block of the game program comes
// from one heap reserved in the low 2 GiB of the address space, so that any
// heap address fits a 32-bit field (see core/Ptr32.h). Global operator new
// and delete forward here. One process-wide mutex guards the shared heap;
// each thread caches free small blocks in front of it, so most small
// requests take no lock. A block may be freed on any thread.

#include <cstddef>
#include <cstdint>

namespace mem {

struct AllocatorStats {
    uint64_t heapBase = 0;        // first address of the reserved range
    uint64_t heapReserved = 0;    // bytes reserved (never all committed)
    uint64_t heapUsedTop = 0;     // bytes of the range handed to the allocator so far
    uint64_t bytesInUse = 0;      // usable bytes of live blocks
    uint64_t peakBytesInUse = 0;
    uint64_t blocksInUse = 0;
    uint64_t totalAllocs = 0;     // successful allocations since start
    uint64_t totalFrees = 0;
    uint64_t failedAllocs = 0;    // nothrow requests answered with null
    uint64_t cachedBlocks = 0;    // free small slots held in the threads' caches
};

class AllocatorInterface {
public:
    // Plain blocks: 16-byte aligned. Exhaustion prints a message naming the
    // request and stops the process; the Try forms answer null instead.
    void* Alloc(size_t size);
    void* Realloc(void* block, size_t size);  // contents kept; size 0 frees and answers null
    void Free(void* block);                   // null is ignored

    void* AllocAligned(size_t size, size_t alignment);  // alignment: power of two
    void* ReallocAligned(void* block, size_t size, size_t alignment);
    void FreeAligned(void* block);

    // Small blocks: same heap (size classes), kept as a separate entry so
    // callers that free with FreeSmall can be told apart in diagnostics.
    void* AllocSmall(size_t size);
    void FreeSmall(void* block);

    // Tagged forms: the tag (source file and line) is named in the message
    // when the request cannot be met.
    void* AllocTagged(size_t size, const char* file, int line);
    void* ReallocTagged(void* block, size_t size, const char* file, int line);
    void* AllocAlignedTagged(size_t size, size_t alignment, const char* file, int line);
    void* ReallocAlignedTagged(void* block, size_t size, size_t alignment, const char* file, int line);
    void* AllocSmallTagged(size_t size, const char* file, int line);

    // Null on exhaustion instead of stopping. The Realloc forms leave the
    // old block as it was when they answer null (size 0 frees it).
    void* TryAlloc(size_t size);
    void* TryAllocAligned(size_t size, size_t alignment);
    void* TryRealloc(void* block, size_t size);
    void* TryReallocAligned(void* block, size_t size, size_t alignment);

    // Usable size of a live block (at least what was asked for).
    size_t BlockSize(const void* block) const;
    // True when the address lies inside this service's heap.
    bool Owns(const void* address) const;

    // Counts of every thread (an exiting thread's cache goes back to the
    // shared heap). The peak is sampled: at GetStats and whenever a
    // thread's cache takes blocks from the shared heap.
    AllocatorStats GetStats() const;

    // The block lives until the process ends on purpose: the leak report
    // at exit leaves it out.
    void KeepForProcess(const void* block);
};

// The one process-wide instance (usable during static initialisation; it
// holds no state of its own, so that every call inlines).
inline AllocatorInterface& GetAllocator() {
    static constinit AllocatorInterface instance;
    return instance;
}

// In the AddressSanitizer build: a normal exit after this call lists the
// blocks still live (size and allocation stack), except those kept for the
// process, and then ends the process with status 1 when there are any.
// Nothing in other builds. The engine test programs call it when their
// tests are done.
void ArmLeakCheckAtExit();

// Blocks allocated on this thread while a KeepScope lives are kept for the
// process: the contents of a structure that is never torn down.
class KeepScope {
public:
    KeepScope();
    ~KeepScope();
    KeepScope(const KeepScope&) = delete;
    KeepScope& operator=(const KeepScope&) = delete;
};

// Marks a block of a structure that is never torn down and answers it.
template <typename T>
T* KeptForProcess(T* block) {
    GetAllocator().KeepForProcess(block);
    return block;
}

// Reserved range of the heap (fixed after the first allocation): from
// kHeapPreferredBase up to kHeapLimit (about 1.5 GiB, committed page by page
// as it is touched); when that range is taken, the next free fixed range
// higher up, then the kernel's 32-bit area.
constexpr uintptr_t kHeapPreferredBase = 0x20000000u;
// ThreadSanitizer counts the low 512 GiB as application memory, so the same
// range serves its build too.
constexpr uintptr_t kHeapLimit = 0x7FFF0000u;  // below the sanitizer shadow at 0x7fff8000

}  // namespace mem

#define MEM_Alloc(size) ::mem::GetAllocator().AllocTagged((size), __FILE__, __LINE__)
#define MEM_Realloc(block, size) ::mem::GetAllocator().ReallocTagged((block), (size), __FILE__, __LINE__)
#define MEM_Free(block) ::mem::GetAllocator().Free(block)
#define MEM_AllocAligned(size, alignment) \
    ::mem::GetAllocator().AllocAlignedTagged((size), (alignment), __FILE__, __LINE__)
#define MEM_FreeAligned(block) ::mem::GetAllocator().FreeAligned(block)
