// The engine heap.
//
// One range reserved in the low 2 GiB (lazily committed by the kernel on
// first touch) under one process-wide mutex. Requests up to kSmallMax bytes
// take a slot of a size class; each class carves its slots from 64 KiB runs
// and keeps a free list. Each thread keeps a cache of free slots per class
// in front of those lists, so that most small requests take no lock.
// Larger requests take a chunk of a boundary-tag heap: chunks carry the
// size of the chunk before them, free chunks are coalesced
// with their neighbours and kept in 128 bins (four per power of two), and
// a free chunk at the top of the used part gives the range back. Big free
// spans are returned to the kernel with MADV_DONTNEED.
//
// Every block has a 16-byte header right before it: {requested size, kind
// word}. The kind word's low byte tells a live small slot, a live large
// chunk, an aligned block (offset to its inner block above) and the freed
// states, so that a double or foreign free is caught in every build.
//
// In the AddressSanitizer build each block also gets a trailing redzone;
// headers, redzones and free memory are poisoned, and freed blocks wait in a
// quarantine before they are reused, so overflows and use after free in
// engine code are still reported. The sanitizer calls them
// "use-after-poison"; the line "engine heap: ..." after its report names the
// block, the offset and whether the block was live or freed. The leak
// checker cannot see into this heap, so each live block also holds a
// one-byte sanitizer allocation whose stack the engine's own leak report
// prints (ArmLeakCheckAtExit).

#include "core/Allocator.h"

#include <pthread.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_ASAN 1
#endif
#endif
#ifndef QEL_ASAN
#define QEL_ASAN 0
#endif

#if QEL_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#define QEL_NO_ASAN __attribute__((no_sanitize_address))
#else
#define QEL_NO_ASAN
#endif

namespace mem {
namespace {

constexpr uint64_t kSmallMax = 1024;
constexpr uint64_t kRunSize = 64 * 1024;
constexpr uint64_t kHeader = 16;       // {requested, kind} before every block
constexpr uint64_t kChunkPrefix = 16;  // {prev size, size|in-use} before a large block's header
constexpr uint64_t kMinChunk = 64;
constexpr uint64_t kReleaseSpan = 8u << 20;   // free spans this big go back to the kernel
constexpr uint64_t kKeepAtTop = 32u << 20;    // committed memory kept above the top for reuse
constexpr uint64_t kPage = 4096;
#if QEL_ASAN
constexpr uint64_t kRedzone = 16;
constexpr uint64_t kQuarantineBytes = 64u << 20;
constexpr unsigned kQuarantineSlots = 16384;
#else
constexpr uint64_t kRedzone = 0;
#endif

enum : uint64_t {
    kKindSmall = 0xA1,
    kKindLarge = 0xB2,
    kKindAligned = 0xC3,
    kKindFreeSmall = 0x5A,
    kKindFreeLarge = 0x6B,
    kKindFreeAligned = 0x7C,
    kKindQuarantined = 0x8D,
    kKindQuarantinedSmall = 0x8E,
    kKindRun = 0x9F,  // a chunk carved into small slots (never freed)
    kInUse = 1,
};
// Kind word of a live small slot or large chunk: kind in bits 0-7, size
// class in bits 8-15, the leak tag (sanitizer build) in bits 16-62 and the
// kept-on-purpose flag in bit 63.
constexpr uint64_t kKeptBit = uint64_t(1) << 63;

constexpr unsigned kClassCount = 28;
constexpr unsigned kBinCount = 128;  // four per power of two

struct FreeSlot {
    FreeSlot* next;
};
struct FreeChunk {  // lives in the user part of a free chunk
    uint8_t* next;
    uint8_t* prev;
};

struct ThreadCache;

struct Heap {
    uint8_t* base;
    uint8_t* end;
    uint8_t* top;          // first byte not yet carved
    uint8_t* dirtyEnd;     // end of the pages above top that may still be committed
    uint64_t topPrevSize;  // size of the chunk just below top (0: none)
    bool reserved;
    bool reserveFailed;
    FreeSlot* slotLists[kClassCount];
    // Whole chains of slots a cache gave back, linked through their first
    // slots (BatchNext), each with its length (BatchCount): a refill takes
    // one without walking it. Walking a chain of slots freed long ago costs
    // a cache miss per slot, one after the other.
    uint8_t* slotBatches[kClassCount];
    uint8_t* runCursor[kClassCount];
    uint8_t* runEnd[kClassCount];
    uint8_t* bins[kBinCount];
    uint64_t binMap[kBinCount / 64];
    AllocatorStats stats;  // of the locked operations; GetStats adds the caches'
    uint64_t slotsToCaches;    // slots handed to thread caches
    uint64_t slotsFromCaches;  // and given back
    uint64_t retiredCacheAllocs;  // blocks served and taken by caches now gone
    uint64_t retiredCacheFrees;
    ThreadCache* caches;       // of the threads that cache
#if QEL_ASAN
    uint8_t* quarantine[kQuarantineSlots];
    unsigned quarantineHead;
    unsigned quarantineCount;
    uint64_t quarantineBytes;
#endif
};

constinit Heap g_heap{};
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
// The user addresses of the reservation, for the free path that takes no
// lock: [g_userLow, g_userLow + g_userSpan).
std::atomic<uintptr_t> g_userLow{0};
std::atomic<uintptr_t> g_userSpan{0};
// Its destructor gives an exiting thread's cache back (under g_mutex).
pthread_key_t g_cacheKey;
bool g_cacheKeyMade = false;
void RetireCache(void* cache);

struct Lock {
    Lock() { pthread_mutex_lock(&g_mutex); }
    ~Lock() { pthread_mutex_unlock(&g_mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// ---- messages (no allocation) ----------------------------------------------

[[noreturn]] void Die(const char* text) {
    char line[512];
    const int n = std::snprintf(line, sizeof line, "mem::AllocatorInterface: %s\n", text);
    if (n > 0) (void)!::write(2, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
#if QEL_ASAN
    __sanitizer_print_stack_trace();
#endif
    std::abort();
}

[[noreturn]] void DieBadBlock(const void* block, const char* what) {
    char text[256];
    std::snprintf(text, sizeof text, "%s of %p, which is not a live block of this heap", what, block);
    Die(text);
}

[[noreturn]] void DieExhausted(uint64_t size, const char* file, int line) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "out of memory: %llu bytes requested%s%s%s%d; heap %p-%p, %llu bytes in %llu live blocks",
                  (unsigned long long)size, file ? " at " : "", file ? file : "", file ? ":" : "", file ? line : 0,
                  (void*)g_heap.base, (void*)g_heap.end, (unsigned long long)g_heap.stats.bytesInUse,
                  (unsigned long long)g_heap.stats.blocksInUse);
    Die(text);
}

// ---- poisoning ------------------------------------------------------------------

inline void Poison(const void* p, uint64_t n) {
#if QEL_ASAN
    if (n) ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}
inline void Unpoison(const void* p, uint64_t n) {
#if QEL_ASAN
    if (n) ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// ---- word access (headers live in poisoned memory) ------------------------------

QEL_NO_ASAN inline uint64_t Get(const uint8_t* p, uint64_t offset) { return *reinterpret_cast<const uint64_t*>(p + offset); }
QEL_NO_ASAN inline void Put(uint8_t* p, uint64_t offset, uint64_t v) { *reinterpret_cast<uint64_t*>(p + offset) = v; }
QEL_NO_ASAN inline uint64_t LoadWord(const uint8_t* p) { return *reinterpret_cast<const uint64_t*>(p); }
QEL_NO_ASAN inline void StoreWord(uint8_t* p, uint64_t v) { *reinterpret_cast<uint64_t*>(p) = v; }
QEL_NO_ASAN inline uint8_t* LoadPtr(const uint8_t* p) { return *reinterpret_cast<uint8_t* const*>(p); }
QEL_NO_ASAN inline void StorePtr(uint8_t* p, uint8_t* v) { *reinterpret_cast<uint8_t**>(p) = v; }

inline uint64_t RequestedSize(const uint8_t* user) { return LoadWord(user - 16); }
inline uint64_t KindOf(uint64_t word) { return word & 0xFF; }
inline unsigned ClassOf(uint64_t word) { return unsigned((word >> 8) & 0xFF); }
inline uint64_t RoundUp(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

// ---- size classes -------------------------------------------------------------

// Slot sizes (header and redzone included): 32..256 by 16, then 320..1088 by 64.
constexpr uint64_t ClassSlotSize(unsigned c) { return c < 15 ? 32 + 16 * uint64_t(c) : 256 + 64 * uint64_t(c - 14); }

constexpr unsigned ClassFor(uint64_t slotNeed) {
    if (slotNeed <= 256) return slotNeed <= 32 ? 0 : unsigned((slotNeed - 32 + 15) / 16);
    return 14 + unsigned((slotNeed - 256 + 63) / 64);
}
static_assert(ClassSlotSize(14) == 256 && ClassSlotSize(15) == 320 && ClassSlotSize(kClassCount - 1) == 1088);
static_assert(ClassFor(kHeader + kSmallMax + kRedzone) < kClassCount);
static_assert(ClassSlotSize(ClassFor(33)) >= 33 && ClassSlotSize(ClassFor(257)) >= 257);

// ---- reservation -----------------------------------------------------------------

#if QEL_ASAN
void OnSanitizerReport(const char* report);
#endif

// The widest range of free addresses in [low, high), from the process's
// own map; false when the map cannot be read. Runs before the heap exists:
// no allocation, a stack buffer only.
bool WidestFreeRange(uintptr_t low, uintptr_t high, uintptr_t& from, uintptr_t& to) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    size_t kept = 0;
    uintptr_t freeFrom = low;  // where the gap before the next mapping starts
    from = to = 0;
    const auto mapped = [&](uintptr_t start, uintptr_t end) {
        const uintptr_t gapEnd = std::min(start, high);
        if (gapEnd > freeFrom && gapEnd - freeFrom > to - from) {
            from = freeFrom;
            to = gapEnd;
        }
        freeFrom = std::max(freeFrom, end);
    };
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer + kept, sizeof buffer - kept);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        size_t n = kept + size_t(got), line = 0;
        for (size_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') continue;
            // "start-end perms ...", both in hexadecimal.
            uintptr_t v[2] = {0, 0};
            int k = 0;
            for (size_t j = line; j < i && k < 2; ++j) {
                const char c = buffer[j];
                const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                if (d >= 0) v[k] = v[k] * 16 + uintptr_t(d);
                else ++k;
            }
            mapped(v[0], v[1]);
            line = i + 1;
        }
        if (line == 0 && n == sizeof buffer) {  // a line longer than the buffer: its addresses come first
            ok = false;
            break;
        }
        kept = n - line;
        std::memmove(buffer, buffer + line, kept);
    }
    ::close(fd);
    if (!ok) return false;
    mapped(high, high);
    return to > from;
}

bool ReserveAt(uintptr_t base, size_t size) {
    void* p = ::mmap(reinterpret_cast<void*>(base), size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return false;
    if (reinterpret_cast<uintptr_t>(p) != base) {  // a kernel that took the address as a hint
        ::munmap(p, size);
        return false;
    }
    g_heap.base = static_cast<uint8_t*>(p);
    g_heap.end = g_heap.base + size;
    return true;
}

bool Reserve() {
    if (g_heap.reserved) return true;
    if (g_heap.reserveFailed) return false;
    // The preferred fixed range first (up to the sanitizer shadow). The C
    // library's own heap is placed at random up to 1 GiB above the program
    // and may stand in it: then the widest free range below the limit,
    // leaving the C library's heap room to grow. Then the kernel's 32-bit
    // area, shrinking until something is granted.
    if (!ReserveAt(kHeapPreferredBase, kHeapLimit - kHeapPreferredBase)) {
        constexpr uintptr_t kLowest = 16u << 20, kBrkRoom = 64u << 20, kAlign = 2u << 20;
        uintptr_t from = 0, to = 0;
        if (WidestFreeRange(kLowest, kHeapLimit, from, to)) {
            from = (from + kBrkRoom + kAlign - 1) & ~(kAlign - 1);
            if (to > from && to - from >= (256u << 20)) ReserveAt(from, to - from);
        }
    }
    for (size_t size = 1u << 30; !g_heap.base && size >= (64u << 20); size /= 2) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT,
                         -1, 0);
        if (p == MAP_FAILED) continue;
        if (reinterpret_cast<uintptr_t>(p) + size > kHeapLimit) {
            ::munmap(p, size);
            continue;
        }
        g_heap.base = static_cast<uint8_t*>(p);
        g_heap.end = g_heap.base + size;
    }
    if (!g_heap.base) {
        g_heap.reserveFailed = true;
        Die("cannot reserve a heap in the low 2 GiB of the address space");
    }
    g_heap.top = g_heap.base;
    g_heap.dirtyEnd = g_heap.base;
    g_heap.reserved = true;
    g_userLow.store(reinterpret_cast<uintptr_t>(g_heap.base) + kHeader, std::memory_order_relaxed);
    g_userSpan.store(uintptr_t(g_heap.end - g_heap.base) - kHeader, std::memory_order_relaxed);
    g_cacheKeyMade = pthread_key_create(&g_cacheKey, &RetireCache) == 0;
#if QEL_ASAN
    __asan_set_error_report_callback(&OnSanitizerReport);
    // The leak checker runs at exit and knows nothing of this heap: let it
    // scan the used part for pointers to its own blocks.
    std::atexit([] {
        Lock lock;
        if (g_heap.top > g_heap.base) __lsan_register_root_region(g_heap.base, size_t(g_heap.top - g_heap.base));
    });
#endif
    g_heap.stats.heapBase = reinterpret_cast<uintptr_t>(g_heap.base);
    g_heap.stats.heapReserved = uint64_t(g_heap.end - g_heap.base);
    return true;
}

// ---- large chunks ---------------------------------------------------------------
// Chunk c: [c+0] size of the chunk before (0: first), [c+8] size | in-use,
// [c+16] requested size, [c+24] kind word, [c+32] user bytes.

inline uint64_t ChunkSize(uint8_t* c) { return Get(c, 8) & ~uint64_t(15); }
inline bool ChunkInUse(uint8_t* c) { return Get(c, 8) & kInUse; }
inline uint8_t* ChunkUser(uint8_t* c) { return c + kChunkPrefix + kHeader; }

unsigned Log2(uint64_t v) { return unsigned(63 - __builtin_clzll(v)); }
// Four bins per power of two (sizes are at least kMinChunk): every chunk of
// a higher bin is larger than any chunk of a lower one.
unsigned BinOf(uint64_t size) {
    const unsigned l = Log2(size);
    return 4 * l + unsigned((size >> (l - 2)) & 3);
}

void MarkBin(unsigned b, bool used) {
    if (used)
        g_heap.binMap[b / 64] |= 1ull << (b % 64);
    else
        g_heap.binMap[b / 64] &= ~(1ull << (b % 64));
}

// First non-empty bin above b, or kBinCount.
unsigned NextBin(unsigned b) {
    for (unsigned w = (b + 1) / 64; w < kBinCount / 64; ++w) {
        uint64_t bits = g_heap.binMap[w];
        if (w == (b + 1) / 64) bits &= ~((1ull << ((b + 1) % 64)) - 1);
        if (bits) return w * 64 + unsigned(__builtin_ctzll(bits));
    }
    return kBinCount;
}

QEL_NO_ASAN void BinInsert(uint8_t* c) {
    const unsigned b = BinOf(ChunkSize(c));
    uint8_t* user = ChunkUser(c);
    StorePtr(user, g_heap.bins[b]);
    StorePtr(user + 8, nullptr);
    if (g_heap.bins[b]) StorePtr(ChunkUser(g_heap.bins[b]) + 8, c);
    g_heap.bins[b] = c;
    MarkBin(b, true);
}

QEL_NO_ASAN void BinRemove(uint8_t* c) {
    const unsigned b = BinOf(ChunkSize(c));
    uint8_t* user = ChunkUser(c);
    uint8_t* next = LoadPtr(user);
    uint8_t* prev = LoadPtr(user + 8);
    if (prev)
        StorePtr(ChunkUser(prev), next);
    else
        g_heap.bins[b] = next;
    if (next) StorePtr(ChunkUser(next) + 8, prev);
    if (!g_heap.bins[b]) MarkBin(b, false);
}

void SetNextPrevSize(uint8_t* c, uint64_t size) {
    uint8_t* next = c + size;
    if (next < g_heap.top)
        Put(next, 0, size);
    else
        g_heap.topPrevSize = size;
}

// Whole pages between from and to, when they span at least minSpan bytes.
void GiveBackPages(uint8_t* from, uint8_t* to, uint64_t minSpan) {
    uint8_t* a = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(from), kPage));
    uint8_t* b = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(to) & ~uintptr_t(kPage - 1));
    if (b > a && uint64_t(b - a) >= minSpan) ::madvise(a, size_t(b - a), MADV_DONTNEED);
}

// Marks c free, merges it with free neighbours, returns it to the top or a bin.
void ReleaseChunk(uint8_t* c) {
    uint64_t size = ChunkSize(c);
    Put(c, 8, size);  // no longer in use, even when merged into the chunk before
    Put(c, 24, kKindFreeLarge);
    const uint64_t prevSize = Get(c, 0);
    if (prevSize) {
        uint8_t* prev = c - prevSize;
        if (!ChunkInUse(prev)) {
            BinRemove(prev);
            c = prev;
            size += prevSize;
        }
    }
    uint8_t* next = c + size;
    if (next < g_heap.top && !ChunkInUse(next)) {
        BinRemove(next);
        size += ChunkSize(next);
    }
    if (c + size >= g_heap.top) {
        const uint8_t* oldTop = g_heap.top;
        g_heap.top = c;
        g_heap.topPrevSize = Get(c, 0);
        if (oldTop > g_heap.dirtyEnd) g_heap.dirtyEnd = const_cast<uint8_t*>(oldTop);
        // The first part above the new top stays committed: a block freed
        // and asked for again at once does not fault its pages in anew.
        if (uint64_t(g_heap.dirtyEnd - c) > kKeepAtTop + kReleaseSpan) {
            GiveBackPages(c + kKeepAtTop, g_heap.dirtyEnd, 0);
            g_heap.dirtyEnd = c + kKeepAtTop;
        }
        Poison(c, uint64_t(oldTop - c));
        return;
    }
    Put(c, 8, size);  // free
    Put(c, 24, kKindFreeLarge);
    SetNextPrevSize(c, size);
    Poison(c, size);
    GiveBackPages(ChunkUser(c) + 16, c + size, kReleaseSpan);
    BinInsert(c);
}

// Cuts c (in use) to need bytes; the rest becomes a free chunk.
void TrimChunk(uint8_t* c, uint64_t need) {
    const uint64_t size = ChunkSize(c);
    if (size < need + kMinChunk) return;
    Put(c, 8, need | kInUse);
    uint8_t* rest = c + need;
    Put(rest, 0, need);
    Put(rest, 8, (size - need) | kInUse);
    Put(rest, 16, 0);
    Put(rest, 24, kKindLarge);
    SetNextPrevSize(rest, size - need);
    ReleaseChunk(rest);
}

// The smallest chunk of bin b that holds need bytes, the lowest of equals:
// what is left over stays as large as possible and low chunks go first, so
// a repeated pattern settles into the same places.
uint8_t* BestFit(unsigned b, uint64_t need) {
    uint8_t* best = nullptr;
    uint64_t bestSize = 0;
    for (uint8_t* c = g_heap.bins[b]; c; c = LoadPtr(ChunkUser(c))) {
        const uint64_t size = ChunkSize(c);
        if (size >= need && (!best || size < bestSize || (size == bestSize && c < best))) {
            best = c;
            bestSize = size;
        }
    }
    return best;
}

uint8_t* TakeChunk(uint64_t need) {
    const unsigned b = BinOf(need);
    uint8_t* c = BestFit(b, need);
    if (!c)
        if (const unsigned higher = NextBin(b); higher < kBinCount) c = BestFit(higher, need);
    if (c) {
        BinRemove(c);
        Put(c, 8, Get(c, 8) | kInUse);
        TrimChunk(c, need);
        return c;
    }
    if (uint64_t(g_heap.end - g_heap.top) < need) return nullptr;
    c = g_heap.top;
    g_heap.top += need;
    if (uint64_t(g_heap.top - g_heap.base) > g_heap.stats.heapUsedTop)
        g_heap.stats.heapUsedTop = uint64_t(g_heap.top - g_heap.base);
    Put(c, 0, g_heap.topPrevSize);
    Put(c, 8, need | kInUse);
    g_heap.topPrevSize = need;
    return c;
}

uint64_t ChunkNeed(uint64_t size) {
    const uint64_t need = RoundUp(kChunkPrefix + kHeader + size + kRedzone, 16);
    return need < kMinChunk ? kMinChunk : need;
}

// ---- blocks ------------------------------------------------------------------------

// The locked counts alone may run below zero (a block from a cache freed
// under the lock): the peak is sampled from the totals (TotalsLocked), at
// GetStats and whenever a cache takes slots; summing the caches at every
// large block would double its cost.
void Account(uint64_t size) {
    AllocatorStats& s = g_heap.stats;
    s.bytesInUse += size;
    ++s.blocksInUse;
    ++s.totalAllocs;
}
void Unaccount(uint64_t size) {
    AllocatorStats& s = g_heap.stats;
    s.bytesInUse -= size;
    --s.blocksInUse;
    ++s.totalFrees;
}

// ---- leak tags (sanitizer build) ----------------------------------------------

#if QEL_ASAN
constinit thread_local int t_keepDepth = 0;  // KeepScope

// A one-byte sanitizer allocation made with the block: the sanitizer keeps
// its allocation stack, which the leak report prints. The sanitizer's own
// leak checker leaves the tags alone.
uint64_t NewTag() {
    __lsan_disable();
    void* tag = std::malloc(1);
    __lsan_enable();
    const uint64_t kept = t_keepDepth > 0 ? kKeptBit : 0;
    const uintptr_t t = reinterpret_cast<uintptr_t>(tag);
    if (t < (uintptr_t(1) << 47)) return (uint64_t(t) << 16) | kept;
    std::free(tag);  // does not fit the kind word: the block goes without a stack
    return kept;
}
void* TagOf(uint64_t kind) { return reinterpret_cast<void*>(uintptr_t((kind & ~kKeptBit) >> 16)); }
void DropTag(uint64_t kind) { std::free(TagOf(kind)); }
#else
inline uint64_t NewTag() { return 0; }
inline void DropTag(uint64_t) {}
#endif

// Size class of a small request; the class only changes at multiples of 16
// bytes, so a table by sixteenths answers.
constexpr unsigned ClassOfRequest(uint64_t size) { return ClassFor(kHeader + (size ? size : 1) + kRedzone); }
struct ClassTable {
    uint8_t bySixteenth[kSmallMax / 16 + 1];
    constexpr ClassTable() : bySixteenth() {
        for (uint64_t i = 0; i <= kSmallMax / 16; ++i) bySixteenth[i] = uint8_t(ClassOfRequest(i ? i * 16 : 1));
    }
};
constexpr ClassTable kClassTable;
inline unsigned SmallClass(uint64_t size) { return kClassTable.bySixteenth[(size + 15) >> 4]; }
static_assert(ClassOfRequest(0) == ClassOfRequest(1) && ClassOfRequest(17) == ClassOfRequest(32) &&
              ClassOfRequest(1009) == ClassOfRequest(1024) && ClassOfRequest(241) == ClassOfRequest(256));

// The first slot of a chain given back whole holds the chain's length in
// its header's size word and the next chain after its link to the next slot.
inline uint64_t BatchCount(const uint8_t* first) { return LoadWord(first); }
inline uint8_t* BatchNext(const uint8_t* first) { return LoadPtr(first + kHeader + 8); }
static_assert(ClassSlotSize(0) >= kHeader + 16, "a first slot holds two links");

// A slot of class cls from the shared list or a fresh run, poisoned, its
// header not written; null when the heap is exhausted.
uint8_t* TakeSlotLocked(unsigned cls) {
    const uint64_t slotSize = ClassSlotSize(cls);
    uint8_t* slot = reinterpret_cast<uint8_t*>(g_heap.slotLists[cls]);
    if (!slot && g_heap.slotBatches[cls]) {
        // A whole chain becomes the list (it ends with a null link as the list does).
        slot = g_heap.slotBatches[cls];
        g_heap.slotBatches[cls] = BatchNext(slot);
    }
    if (slot) {
        g_heap.slotLists[cls] = reinterpret_cast<FreeSlot*>(LoadPtr(slot + kHeader));
        return slot;
    }
    if (!g_heap.runCursor[cls] || uint64_t(g_heap.runEnd[cls] - g_heap.runCursor[cls]) < slotSize) {
        uint8_t* run = TakeChunk(ChunkNeed(kRunSize));
        if (!run) return nullptr;
        Put(run, 16, 0);
        Put(run, 24, kKindRun | (uint64_t(cls) << 8));
        Poison(run, ChunkSize(run));
        g_heap.runCursor[cls] = ChunkUser(run);
        g_heap.runEnd[cls] = run + ChunkSize(run);
    }
    slot = g_heap.runCursor[cls];
    g_heap.runCursor[cls] += slotSize;
    return slot;
}

// A free slot becomes a live block of size bytes.
inline uint8_t* MakeSmallBlock(uint8_t* slot, uint64_t size, unsigned cls) {
    StoreWord(slot, size);
    StoreWord(slot + 8, kKindSmall | (uint64_t(cls) << 8) | NewTag());
    Unpoison(slot + kHeader, size);
    return slot + kHeader;
}

// A free slot joins the shared list of its class.
inline void PushSharedSlot(uint8_t* slot, unsigned cls) {
    StoreWord(slot + 8, kKindFreeSmall | (uint64_t(cls) << 8));
    StorePtr(slot + kHeader, reinterpret_cast<uint8_t*>(g_heap.slotLists[cls]));
    g_heap.slotLists[cls] = reinterpret_cast<FreeSlot*>(slot);
}

uint8_t* AllocLocked(uint64_t size) {
    if (!Reserve()) return nullptr;
    if (size > uint64_t(g_heap.end - g_heap.base)) return nullptr;
    if (size <= kSmallMax) {
        const unsigned cls = SmallClass(size);
        uint8_t* slot = TakeSlotLocked(cls);
        if (!slot) return nullptr;
        Account(size);
        return MakeSmallBlock(slot, size, cls);
    }
    uint8_t* c = TakeChunk(ChunkNeed(size));
    if (!c) return nullptr;
    Put(c, 16, size);
    Put(c, 24, kKindLarge | NewTag());
    Poison(c, ChunkSize(c));
    Unpoison(ChunkUser(c), size);
    Account(size);
    return ChunkUser(c);
}

// The final release of a block (after the quarantine in the sanitizer build).
void ReleaseLocked(uint8_t* user) {
    const uint64_t kind = LoadWord(user - 8);
    switch (KindOf(kind)) {
        case kKindFreeSmall:
        case kKindQuarantinedSmall:  // quarantined small slot
            PushSharedSlot(user - kHeader, ClassOf(kind));
            return;
        default: {
            uint8_t* c = user - kHeader - kChunkPrefix;
            ReleaseChunk(c);
            return;
        }
    }
}

#if QEL_ASAN
void QuarantinePush(uint8_t* user, uint64_t bytes) {
    Heap& h = g_heap;
    while (h.quarantineCount && (h.quarantineCount == kQuarantineSlots || h.quarantineBytes + bytes > kQuarantineBytes)) {
        uint8_t* old = h.quarantine[h.quarantineHead];
        h.quarantineHead = (h.quarantineHead + 1) % kQuarantineSlots;
        --h.quarantineCount;
        h.quarantineBytes -= LoadWord(old - 16);
        ReleaseLocked(old);
    }
    h.quarantine[(h.quarantineHead + h.quarantineCount) % kQuarantineSlots] = user;
    ++h.quarantineCount;
    h.quarantineBytes += bytes;
    StoreWord(user - 16, bytes);  // requested size no longer needed: keep the quarantined size
}
#endif

void FreeLocked(uint8_t* user, const char* what) {
    if (!g_heap.reserved || user < g_heap.base + kHeader || user >= g_heap.top ||
        (reinterpret_cast<uintptr_t>(user) & 15))
        DieBadBlock(user, what);
    const uint64_t kind = LoadWord(user - 8);
    const uint64_t requested = LoadWord(user - 16);
    switch (KindOf(kind)) {
        case kKindAligned: {
            uint8_t* inner = user - (kind >> 16);
            StoreWord(user - 8, kKindFreeAligned);
            // The pair counts as one block of the requested size.
            g_heap.stats.bytesInUse += RequestedSize(inner) - requested;
            Poison(user, requested);
            FreeLocked(inner, what);
            return;
        }
        case kKindSmall: {
            Unaccount(requested);
            DropTag(kind);
            const unsigned cls = ClassOf(kind);
            Poison(user - kHeader, ClassSlotSize(cls));
#if QEL_ASAN
            StoreWord(user - 8, (kKindQuarantinedSmall) | (uint64_t(cls) << 8));
            QuarantinePush(user, ClassSlotSize(cls));
#else
            StoreWord(user - 8, kKindFreeSmall | (uint64_t(cls) << 8));
            ReleaseLocked(user);
#endif
            return;
        }
        case kKindLarge: {
            uint8_t* c = user - kHeader - kChunkPrefix;
            if (!ChunkInUse(c)) DieBadBlock(user, what);
            Unaccount(requested);
            DropTag(kind);
#if QEL_ASAN
            Poison(c, ChunkSize(c));
            StoreWord(user - 8, kKindQuarantined);
            QuarantinePush(user, ChunkSize(c));
#else
            ReleaseLocked(user);
#endif
            return;
        }
        default:
            DieBadBlock(user, what);
    }
}

void CheckLive(const uint8_t* user, const char* what) {
    if (!g_heap.reserved || user < g_heap.base + kHeader || user >= g_heap.top ||
        (reinterpret_cast<uintptr_t>(user) & 15))
        DieBadBlock(user, what);
    const uint64_t k = KindOf(LoadWord(user - 8));
    if (k != kKindSmall && k != kKindLarge && k != kKindAligned) DieBadBlock(user, what);
}

uint8_t* AllocAlignedLocked(uint64_t size, uint64_t alignment) {
    if (alignment <= 16) return AllocLocked(size);
    if (alignment & (alignment - 1)) return nullptr;
    if (size > (uint64_t(1) << 40) || alignment > (uint64_t(1) << 30)) return nullptr;
    uint8_t* inner = AllocLocked(size + alignment + kHeader);
    if (!inner) return nullptr;
    // The inner block's user bytes hold the aligned block and its header.
    uint8_t* user = reinterpret_cast<uint8_t*>(
        RoundUp(reinterpret_cast<uintptr_t>(inner) + kHeader, alignment));
    Poison(inner, size + alignment + kHeader);
    StoreWord(user - 16, size);
    StoreWord(user - 8, kKindAligned | (uint64_t(Log2(alignment)) << 8) | (uint64_t(user - inner) << 16));
    Unpoison(user, size);
    // The pair counts as one block of the requested size.
    g_heap.stats.bytesInUse -= alignment + kHeader;
    return user;
}

uint64_t AlignmentOf(const uint8_t* user) {
    const uint64_t kind = LoadWord(user - 8);
    return KindOf(kind) == kKindAligned ? uint64_t(1) << ((kind >> 8) & 0xFF) : 16;
}

// Grows or shrinks in place when the block's storage allows it.
bool ResizeInPlace(uint8_t* user, uint64_t size) {
    const uint64_t kind = LoadWord(user - 8);
    const uint64_t old = RequestedSize(user);
    if (KindOf(kind) == kKindSmall) {
        const unsigned cls = ClassOf(kind);
        if (size > kSmallMax || kHeader + (size ? size : 1) + kRedzone > ClassSlotSize(cls)) return false;
        if (cls > 0 && ClassFor(kHeader + (size ? size : 1) + kRedzone) + 2 < cls) return false;  // much smaller: move
    } else if (KindOf(kind) == kKindLarge) {
        if (size <= kSmallMax) return false;
        uint8_t* c = user - kHeader - kChunkPrefix;
        const uint64_t need = ChunkNeed(size);
        uint64_t have = ChunkSize(c);
        if (need > have) {
            uint8_t* next = c + have;
            if (next == g_heap.top) {
                if (uint64_t(g_heap.end - c) < need) return false;
                g_heap.top = c + need;
                g_heap.topPrevSize = need;
                if (uint64_t(g_heap.top - g_heap.base) > g_heap.stats.heapUsedTop)
                    g_heap.stats.heapUsedTop = uint64_t(g_heap.top - g_heap.base);
                Put(c, 8, need | kInUse);
            } else if (!ChunkInUse(next) && have + ChunkSize(next) >= need) {
                BinRemove(next);
                have += ChunkSize(next);
                Put(c, 8, have | kInUse);
                SetNextPrevSize(c, have);
                TrimChunk(c, need);
            } else {
                return false;
            }
        } else {
            TrimChunk(c, need);
        }
        Put(c, 16, size);
    } else {
        return false;
    }
    StoreWord(user - 16, size);
    if (KindOf(kind) == kKindSmall)
        Poison(user - kHeader, ClassSlotSize(ClassOf(kind)));
    else
        Poison(user - kHeader - kChunkPrefix, ChunkSize(user - kHeader - kChunkPrefix));
    Unpoison(user, size);
    g_heap.stats.bytesInUse = g_heap.stats.bytesInUse - old + size;
    return true;
}

// The block of a live user address that the leak report lists (the inner
// block of an aligned one).
uint8_t* ListedBlock(uint8_t* user) {
    const uint64_t kind = LoadWord(user - 8);
    return KindOf(kind) == kKindAligned ? user - (kind >> 16) : user;
}
bool IsKeptLocked(uint8_t* user) { return LoadWord(ListedBlock(user) - 8) & kKeptBit; }
void MarkKeptLocked(uint8_t* user) {
    uint8_t* listed = ListedBlock(user);
    StoreWord(listed - 8, LoadWord(listed - 8) | kKeptBit);
}

// Realloc under the lock; null when the new block cannot be had (the old one
// is then untouched). A block kept for the process stays kept.
uint8_t* ReallocLocked(uint8_t* user, uint64_t size, uint64_t alignment, const char* what) {
    CheckLive(user, what);
    if (AlignmentOf(user) >= alignment && KindOf(LoadWord(user - 8)) != kKindAligned && ResizeInPlace(user, size))
        return user;
    uint8_t* fresh = AllocAlignedLocked(size, alignment);
    if (!fresh) return nullptr;
    if (IsKeptLocked(user)) MarkKeptLocked(fresh);
    const uint64_t old = RequestedSize(user);
    std::memcpy(fresh, user, size < old ? size : old);
    FreeLocked(user, what);
    return fresh;
}

// Size 0 frees the block and answers null, which is not a failure; false
// only when the new block cannot be had.
bool ReallocOrFreeLocked(uint8_t* user, uint64_t size, uint64_t alignment, void** out) {
    if (size == 0) {
        FreeLocked(user, "Realloc");
        *out = nullptr;
        return true;
    }
    *out = ReallocLocked(user, size, alignment, "Realloc");
    return *out != nullptr;
}

// ---- per-thread caches ------------------------------------------------------------
// A slot freed on any thread joins that thread's cache; a cache over its
// limit gives half of it back to the shared lists, and a thread's exit gives
// all of it back. The sanitizer build frees through the quarantine, so there
// the caches only serve allocations.

struct CacheBin {
    uint8_t* head;   // free slots linked through their first user word
    uint32_t count;
    uint32_t limit;  // 0 until the thread is registered, and after it retired
};

struct ThreadCache {
    CacheBin bins[kClassCount];
    // Operations served by the cache: written by the owner only, read by
    // GetStats on any thread.
    std::atomic<uint64_t> allocs;
    std::atomic<uint64_t> frees;
    std::atomic<uint64_t> bytes;  // allocated minus freed, wrapping
    ThreadCache* next;  // g_heap.caches, under g_mutex
    ThreadCache* prev;
    bool registered;
    bool retired;  // the thread is exiting: no caching any more
};

constinit thread_local ThreadCache t_cache{};

inline void Bump(std::atomic<uint64_t>& counter, uint64_t delta) {
    counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// About 64 KiB of slots per class and thread; a refill takes a quarter.
constexpr uint32_t CacheLimit(unsigned cls) {
    const uint64_t n = (64 * 1024) / ClassSlotSize(cls);
    return uint32_t(n < 32 ? 32 : n > 512 ? 512 : n);
}

// True when the thread may cache (registering it on its first call).
bool CacheReadyLocked(ThreadCache& tc, bool* registeredNow) {
    if (tc.registered) return true;
    if (tc.retired || !g_cacheKeyMade) return false;
    for (unsigned c = 0; c < kClassCount; ++c) tc.bins[c].limit = CacheLimit(c);
    tc.prev = nullptr;
    tc.next = g_heap.caches;
    if (g_heap.caches) g_heap.caches->prev = &tc;
    g_heap.caches = &tc;
    tc.registered = true;
    *registeredNow = true;
    return true;
}

// The locked counts plus those of every cache; the peak follows the totals.
AllocatorStats TotalsLocked() {
    AllocatorStats s = g_heap.stats;
    uint64_t allocs = 0, frees = 0, bytes = 0;
    for (const ThreadCache* tc = g_heap.caches; tc; tc = tc->next) {
        allocs += tc->allocs.load(std::memory_order_relaxed);
        frees += tc->frees.load(std::memory_order_relaxed);
        bytes += tc->bytes.load(std::memory_order_relaxed);
    }
    s.totalAllocs += allocs;
    s.totalFrees += frees;
    s.blocksInUse += allocs - frees;
    s.bytesInUse += bytes;
    s.cachedBlocks = g_heap.slotsToCaches - g_heap.slotsFromCaches - (allocs + g_heap.retiredCacheAllocs) +
                     (frees + g_heap.retiredCacheFrees);
    if (s.bytesInUse > g_heap.stats.peakBytesInUse) g_heap.stats.peakBytesInUse = s.bytesInUse;
    s.peakBytesInUse = g_heap.stats.peakBytesInUse;
    return s;
}

void UpdatePeakLocked() { (void)TotalsLocked(); }

// The bin's first slots beyond keep go back as one chain. They were freed
// last, so the walk to the chain's end finds them in the cache; their kind
// words already say free.
void GiveBackLocked(CacheBin& bin, unsigned cls, uint32_t keep) {
    if (bin.count <= keep) return;
    const uint32_t n = bin.count - keep;
    uint8_t* first = bin.head;
    uint8_t* last = first;
    for (uint32_t i = 1; i < n; ++i) last = LoadPtr(last + kHeader);
    bin.head = LoadPtr(last + kHeader);
    bin.count = keep;
    StorePtr(last + kHeader, nullptr);
    StoreWord(first, n);
    StorePtr(first + kHeader + 8, g_heap.slotBatches[cls]);
    g_heap.slotBatches[cls] = first;
    g_heap.slotsFromCaches += n;
}

// A cache registered just now goes back at its thread's exit; one whose
// thread could not be told so goes back at once (the registry must never
// hold the cache of a thread that is gone).
void ArmRetirement(ThreadCache& tc, bool registeredNow) {
    if (registeredNow && pthread_setspecific(g_cacheKey, &tc) != 0) RetireCache(&tc);
}

// Fills an empty bin; false when the thread does not cache or the heap is
// exhausted (the locked path then answers).
bool RefillBin(ThreadCache& tc, unsigned cls) {
    bool registeredNow = false;
    CacheBin& bin = tc.bins[cls];
    {
        Lock lock;
        if (!Reserve() || !CacheReadyLocked(tc, &registeredNow)) return false;
        if (uint8_t* batch = g_heap.slotBatches[cls]; batch && !bin.head && BatchCount(batch) <= bin.limit) {
            g_heap.slotBatches[cls] = BatchNext(batch);
            bin.head = batch;
            bin.count = uint32_t(BatchCount(batch));
            g_heap.slotsToCaches += bin.count;
        }
        for (uint32_t i = bin.head ? 0 : bin.limit / 4; i > 0; --i) {
            uint8_t* slot = TakeSlotLocked(cls);
            if (!slot) break;
            StoreWord(slot + 8, kKindFreeSmall | (uint64_t(cls) << 8));
            StorePtr(slot + kHeader, bin.head);
            bin.head = slot;
            ++bin.count;
            ++g_heap.slotsToCaches;
        }
        UpdatePeakLocked();
    }
    ArmRetirement(tc, registeredNow);
    return bin.head != nullptr;
}

#if !QEL_ASAN
// Makes room in a full bin; false when the thread does not cache.
bool DrainBin(ThreadCache& tc, unsigned cls) {
    bool registeredNow = false;
    CacheBin& bin = tc.bins[cls];
    {
        Lock lock;
        if (!CacheReadyLocked(tc, &registeredNow)) return false;
        if (bin.count >= bin.limit) GiveBackLocked(bin, cls, bin.limit / 2);
    }
    ArmRetirement(tc, registeredNow);
    return true;
}
#endif

// The destructor of g_cacheKey: the exiting thread's slots and counts go
// back to the shared heap.
void RetireCache(void* cache) {
    ThreadCache& tc = *static_cast<ThreadCache*>(cache);
    Lock lock;
    for (unsigned c = 0; c < kClassCount; ++c) {
        GiveBackLocked(tc.bins[c], c, 0);
        tc.bins[c].limit = 0;
    }
    const uint64_t allocs = tc.allocs.load(std::memory_order_relaxed);
    const uint64_t frees = tc.frees.load(std::memory_order_relaxed);
    AllocatorStats& s = g_heap.stats;
    s.totalAllocs += allocs;
    s.totalFrees += frees;
    s.blocksInUse += allocs - frees;
    s.bytesInUse += tc.bytes.load(std::memory_order_relaxed);
    g_heap.retiredCacheAllocs += allocs;
    g_heap.retiredCacheFrees += frees;
    tc.allocs.store(0, std::memory_order_relaxed);
    tc.frees.store(0, std::memory_order_relaxed);
    tc.bytes.store(0, std::memory_order_relaxed);
    if (tc.prev)
        tc.prev->next = tc.next;
    else
        g_heap.caches = tc.next;
    if (tc.next) tc.next->prev = tc.prev;
    tc.registered = false;
    tc.retired = true;
}

// Small block from the calling thread's cache; null when its bin is empty.
inline void* CacheAlloc(uint64_t size) {
    const unsigned cls = SmallClass(size);
    ThreadCache& tc = t_cache;
    CacheBin& bin = tc.bins[cls];
    uint8_t* slot = bin.head;
    if (!slot) [[unlikely]]
        return nullptr;
    bin.head = LoadPtr(slot + kHeader);
    // The next block's link is read at the next allocation of the class:
    // fetched now, it has arrived by then (slots freed long ago lie anywhere).
    if (bin.head) __builtin_prefetch(bin.head + kHeader);
    --bin.count;
    Bump(tc.allocs, 1);
    Bump(tc.bytes, size);
    return MakeSmallBlock(slot, size, cls);
}

// The slow side of an allocation: a refilled cache, else the shared heap.
// die: exhaustion stops the process (naming file and line); otherwise null.
__attribute__((noinline)) void* AllocSlow(uint64_t size, const char* file, int line, bool die) {
    if (size <= kSmallMax && RefillBin(t_cache, SmallClass(size)))
        if (void* p = CacheAlloc(size)) return p;
    Lock lock;
    void* p = AllocLocked(size);
    if (!p) {
        if (die) DieExhausted(size, file, line);
        ++g_heap.stats.failedAllocs;
    }
    return p;
}

inline void* AllocFast(uint64_t size, const char* file, int line, bool die) {
    if (size <= kSmallMax)
        if (void* p = CacheAlloc(size)) return p;
    return AllocSlow(size, file, line, die);
}

// True for a live small block of this heap, checked without the lock: the
// address lies in the reservation (its header is readable) and the header
// says so.
[[maybe_unused]] inline bool IsSmallBlock(const uint8_t* user) {
    return reinterpret_cast<uintptr_t>(user) - g_userLow.load(std::memory_order_relaxed) <
               g_userSpan.load(std::memory_order_relaxed) &&
           !(reinterpret_cast<uintptr_t>(user) & 15) && KindOf(LoadWord(user - 8)) == kKindSmall;
}

// A live small block of this heap that the calling thread's cache may take
// (its bin has room); false for anything else.
inline bool CacheFree(uint8_t* user) {
#if QEL_ASAN
    (void)user;
    return false;
#else
    if (!IsSmallBlock(user)) return false;
    const uint64_t kind = LoadWord(user - 8);
    const unsigned cls = ClassOf(kind);
    ThreadCache& tc = t_cache;
    CacheBin& bin = tc.bins[cls];
    if (bin.count >= bin.limit) [[unlikely]]
        return false;
    Bump(tc.frees, 1);
    Bump(tc.bytes, 0 - RequestedSize(user));
    StoreWord(user - 8, kKindFreeSmall | (uint64_t(cls) << 8));
    StorePtr(user, bin.head);
    bin.head = user - kHeader;
    ++bin.count;
    return true;
#endif
}

// The slow side of a free: room made in a full bin, else the shared heap,
// which also refuses what is not a live block.
__attribute__((noinline)) void FreeSlow(uint8_t* user, const char* what) {
#if !QEL_ASAN
    if (IsSmallBlock(user) && DrainBin(t_cache, ClassOf(LoadWord(user - 8))) && CacheFree(user)) return;
#endif
    Lock lock;
    FreeLocked(user, what);
}

#if QEL_ASAN
// Told to the sanitizer's report: which engine block an address belongs to
// (its reports only see poisoned memory, not our blocks).
void DescribeAddress(uintptr_t address) {
    const bool locked = pthread_mutex_trylock(&g_mutex) == 0;  // the fault may be inside the allocator
    char text[320];
    text[0] = 0;
    uint8_t* a = reinterpret_cast<uint8_t*>(address);
    if (g_heap.reserved && a >= g_heap.base && a < g_heap.end) {
        std::snprintf(text, sizeof text, "engine heap: %p lies above the used part of the heap", (void*)a);
        for (uint8_t* c = g_heap.base; c < g_heap.top;) {
            const uint64_t size = ChunkSize(c);
            if (size < kMinChunk) break;
            if (a < c + size) {
                uint8_t* user = ChunkUser(c);
                uint64_t kind = Get(c, 24);
                uint64_t requested = Get(c, 16);
                if (KindOf(kind) == kKindRun) {
                    const uint64_t slotSize = ClassSlotSize(ClassOf(kind));
                    // Slots follow one another from the run's first user byte.
                    uint8_t* slot = a < user ? nullptr : user + (uint64_t(a - user) / slotSize) * slotSize;
                    if (slot) {
                        user = slot + kHeader;
                        kind = LoadWord(slot + 8);
                        requested = LoadWord(slot);
                    }
                }
                const char* state = KindOf(kind) == kKindSmall || KindOf(kind) == kKindLarge ? "live"
                                    : KindOf(kind) == kKindQuarantined || KindOf(kind) == kKindQuarantinedSmall
                                        ? "freed"
                                        : "unused";
                const long long offset = (long long)(a - user);
                char sizeText[48] = "";
                if (std::strcmp(state, "live") == 0)
                    std::snprintf(sizeText, sizeof sizeText, " of %llu bytes", (unsigned long long)requested);
                std::snprintf(text, sizeof text, "engine heap: %p is %lld bytes %s the start of a %s block%s at %p",
                              (void*)a, offset < 0 ? -offset : offset, offset < 0 ? "before" : "after", state,
                              sizeText, (void*)user);
                break;
            }
            c += size;
        }
    }
    if (locked) pthread_mutex_unlock(&g_mutex);
    if (text[0]) {
        const size_t n = std::strlen(text);
        (void)!::write(2, text, n);
        (void)!::write(2, "\n", 1);
    }
}

void OnSanitizerReport(const char*) {
    if (__asan_report_present()) DescribeAddress(reinterpret_cast<uintptr_t>(__asan_get_report_address()));
}
#endif

}  // namespace

// ---- the service ---------------------------------------------------------------

void* AllocatorInterface::TryAlloc(size_t size) { return AllocFast(size, nullptr, 0, false); }

void* AllocatorInterface::TryAllocAligned(size_t size, size_t alignment) {
    Lock lock;
    void* p = AllocAlignedLocked(size, alignment);
    if (!p) ++g_heap.stats.failedAllocs;
    return p;
}

void* AllocatorInterface::TryReallocAligned(void* block, size_t size, size_t alignment) {
    if (alignment & (alignment - 1)) return nullptr;
    if (!block) return TryAllocAligned(size, alignment);
    Lock lock;
    void* p;
    if (!ReallocOrFreeLocked(static_cast<uint8_t*>(block), size, alignment, &p)) ++g_heap.stats.failedAllocs;
    return p;
}

void* AllocatorInterface::TryRealloc(void* block, size_t size) {
    if (!block) return TryAlloc(size);
    uint8_t* user = static_cast<uint8_t*>(block);
    Lock lock;
    CheckLive(user, "Realloc");
    void* p;
    if (!ReallocOrFreeLocked(user, size, AlignmentOf(user), &p)) ++g_heap.stats.failedAllocs;
    return p;
}

void* AllocatorInterface::AllocTagged(size_t size, const char* file, int line) {
    return AllocFast(size, file, line, true);
}

void* AllocatorInterface::Alloc(size_t size) { return AllocFast(size, nullptr, 0, true); }

void* AllocatorInterface::AllocAlignedTagged(size_t size, size_t alignment, const char* file, int line) {
    if (alignment & (alignment - 1)) Die("AllocAligned with an alignment that is not a power of two");
    Lock lock;
    void* p = AllocAlignedLocked(size, alignment);
    if (!p) DieExhausted(size, file, line);
    return p;
}

void* AllocatorInterface::AllocAligned(size_t size, size_t alignment) {
    return AllocAlignedTagged(size, alignment, nullptr, 0);
}

void* AllocatorInterface::AllocSmallTagged(size_t size, const char* file, int line) {
    return AllocTagged(size, file, line);
}
void* AllocatorInterface::AllocSmall(size_t size) { return AllocFast(size, nullptr, 0, true); }

namespace {
inline void FreeBlock(void* block, const char* what) {
    if (!block || CacheFree(static_cast<uint8_t*>(block))) return;
    FreeSlow(static_cast<uint8_t*>(block), what);
}
}  // namespace

void AllocatorInterface::Free(void* block) { FreeBlock(block, "Free"); }
void AllocatorInterface::FreeAligned(void* block) { FreeBlock(block, "FreeAligned"); }
void AllocatorInterface::FreeSmall(void* block) { FreeBlock(block, "FreeSmall"); }

void* AllocatorInterface::ReallocAlignedTagged(void* block, size_t size, size_t alignment, const char* file,
                                               int line) {
    if (alignment & (alignment - 1)) Die("ReallocAligned with an alignment that is not a power of two");
    if (!block) return AllocAlignedTagged(size, alignment, file, line);
    Lock lock;
    void* p;
    if (!ReallocOrFreeLocked(static_cast<uint8_t*>(block), size, alignment, &p)) DieExhausted(size, file, line);
    return p;
}

void* AllocatorInterface::ReallocTagged(void* block, size_t size, const char* file, int line) {
    if (!block) return AllocTagged(size, file, line);
    uint8_t* user = static_cast<uint8_t*>(block);
    Lock lock;
    CheckLive(user, "Realloc");
    void* p;
    if (!ReallocOrFreeLocked(user, size, AlignmentOf(user), &p)) DieExhausted(size, file, line);
    return p;
}

void* AllocatorInterface::Realloc(void* block, size_t size) { return ReallocTagged(block, size, nullptr, 0); }
void* AllocatorInterface::ReallocAligned(void* block, size_t size, size_t alignment) {
    return ReallocAlignedTagged(block, size, alignment, nullptr, 0);
}

size_t AllocatorInterface::BlockSize(const void* block) const {
    if (!block) return 0;
    Lock lock;
    CheckLive(static_cast<const uint8_t*>(block), "BlockSize");
    return RequestedSize(static_cast<const uint8_t*>(block));
}

bool AllocatorInterface::Owns(const void* address) const {
    const uint8_t* p = static_cast<const uint8_t*>(address);
    Lock lock;
    return g_heap.reserved && p >= g_heap.base && p < g_heap.end;
}

AllocatorStats AllocatorInterface::GetStats() const {
    Lock lock;
    Reserve();
    return TotalsLocked();
}

void AllocatorInterface::KeepForProcess(const void* block) {
    if (!block) return;
    Lock lock;
    CheckLive(static_cast<const uint8_t*>(block), "KeepForProcess");
    MarkKeptLocked(static_cast<uint8_t*>(const_cast<void*>(block)));
}

#if QEL_ASAN
namespace {

std::atomic<bool> g_leakCheckArmed{false};

void Say(const char* text) { (void)!::write(2, text, std::strlen(text)); }

// Calls f(user, kind) for every live small slot and large chunk (aligned
// blocks lie inside one of those), under the lock.
template <typename F>
void ForEachLiveBlockLocked(F&& f) {
    for (uint8_t* c = g_heap.base; c < g_heap.top;) {
        const uint64_t size = ChunkSize(c);
        if (size < kMinChunk) return;
        const uint64_t kind = Get(c, 24);
        if (ChunkInUse(c) && KindOf(kind) == kKindRun) {
            const unsigned cls = ClassOf(kind);
            const uint64_t slotSize = ClassSlotSize(cls);
            uint8_t* end = c + size;
            // The class's current run is carved only up to its cursor.
            if (g_heap.runCursor[cls] >= ChunkUser(c) && g_heap.runCursor[cls] <= end) end = g_heap.runCursor[cls];
            for (uint8_t* slot = ChunkUser(c); slot + slotSize <= end; slot += slotSize)
                if (KindOf(LoadWord(slot + 8)) == kKindSmall) f(slot + kHeader, LoadWord(slot + 8));
        } else if (ChunkInUse(c) && KindOf(kind) == kKindLarge) {
            f(ChunkUser(c), kind);
        }
        c += size;
    }
}

// The shared libraries construct their static objects before the program's
// first constructor runs, and destroy them only after the report: what they
// hold then is theirs for the process.
__attribute__((constructor(101))) void KeepSharedLibraryStatics() {
    Lock lock;
    if (!g_heap.reserved) return;
    ForEachLiveBlockLocked([](uint8_t* user, uint64_t) { MarkKeptLocked(user); });
}

// The allocation stack of a block, without the allocator's own frames.
void SayStack(uint64_t kind) {
    void* tag = TagOf(kind);
    void* frames[32];
    int thread = 0;
    const size_t n = tag ? __asan_get_alloc_stack(tag, frames, 32, &thread) : 0;
    bool inAllocator = true;
    int shown = 0;
    for (size_t i = 0; i < n && shown < 10; ++i) {
        char where[512];
        __sanitizer_symbolize_pc(frames[i], "%F %L", where, sizeof where);
        if (inAllocator && (std::strstr(where, "core/Allocator.cpp") || std::strstr(where, "malloc"))) continue;
        inAllocator = false;
        char line[600];
        std::snprintf(line, sizeof line, "    #%d %p %s\n", shown++, frames[i], where);
        Say(line);
    }
    if (!shown) Say("    (no allocation stack)\n");
}

// Runs after the static destructors of the program.
__attribute__((destructor)) void ReportLeaksAtExit() {
    if (!g_leakCheckArmed.load()) return;
    Lock lock;
    if (!g_heap.reserved) return;
    uint64_t count = 0, bytes = 0;
    ForEachLiveBlockLocked([&](uint8_t* user, uint64_t kind) {
        if (kind & kKeptBit) return;
        ++count;
        bytes += RequestedSize(user);
    });
    if (!count) return;
    char line[200];
    std::snprintf(line, sizeof line, "engine heap: %llu blocks (%llu bytes) still live at exit:\n",
                  (unsigned long long)count, (unsigned long long)bytes);
    Say(line);
    uint64_t listed = 0;
    ForEachLiveBlockLocked([&](uint8_t* user, uint64_t kind) {
        if ((kind & kKeptBit) || listed++ >= 50) return;
        std::snprintf(line, sizeof line, "  %llu bytes at %p, allocated at\n", (unsigned long long)RequestedSize(user),
                      (void*)user);
        Say(line);
        SayStack(kind);
    });
    if (listed > 50) Say("  ...\n");
    ::_exit(1);
}

}  // namespace

void ArmLeakCheckAtExit() { g_leakCheckArmed.store(true); }
KeepScope::KeepScope() { ++t_keepDepth; }
KeepScope::~KeepScope() { --t_keepDepth; }
#else
void ArmLeakCheckAtExit() {}
KeepScope::KeepScope() {}
KeepScope::~KeepScope() {}
#endif


}  // namespace mem

// ---- global operator new and delete -------------------------------------------

void* operator new(size_t size) { return mem::GetAllocator().Alloc(size); }
void* operator new[](size_t size) { return mem::GetAllocator().Alloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return mem::GetAllocator().TryAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return mem::GetAllocator().TryAlloc(size); }
void* operator new(size_t size, std::align_val_t a) { return mem::GetAllocator().AllocAligned(size, size_t(a)); }
void* operator new[](size_t size, std::align_val_t a) { return mem::GetAllocator().AllocAligned(size, size_t(a)); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return mem::GetAllocator().TryAllocAligned(size, size_t(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return mem::GetAllocator().TryAllocAligned(size, size_t(a));
}

void operator delete(void* p) noexcept { mem::GetAllocator().Free(p); }
void operator delete[](void* p) noexcept { mem::GetAllocator().Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mem::GetAllocator().Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mem::GetAllocator().Free(p); }
void operator delete(void* p, size_t) noexcept { mem::GetAllocator().Free(p); }
void operator delete[](void* p, size_t) noexcept { mem::GetAllocator().Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { mem::GetAllocator().FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mem::GetAllocator().FreeAligned(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { mem::GetAllocator().FreeAligned(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { mem::GetAllocator().FreeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mem::GetAllocator().FreeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    mem::GetAllocator().FreeAligned(p);
}
