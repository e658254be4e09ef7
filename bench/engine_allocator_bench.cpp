// The engine heap against the C library's malloc on the same request
// patterns: small blocks, mixed sizes with frees in random order, large
// blocks, and several threads sharing the heap (each with its own blocks,
// or freeing the blocks another thread allocated).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "core/Allocator.h"

namespace {

// Times the same allocation patterns against interchangeable back ends, each a struct with static
// Alloc and Free that the benchmark templates take as H, so the choice is made at compile time and
// adds no dispatch cost. Under Threads(4) the benchmark body runs in each thread with its own
// locals, and only the heap is shared. BM_FreedByAnotherThread instead starts its own consumer
// thread and passes blocks to it through a static ring and two counters. Setup before a state loop
// is not timed.
struct Engine {
    static void* Alloc(size_t n) { return mem::GetAllocator().Alloc(n); }
    static void Free(void* p) { mem::GetAllocator().Free(p); }
};
struct Libc {
    static void* Alloc(size_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};
// Global operator new and delete, which forward to the engine heap.
struct EngineNew {
    static void* Alloc(size_t n) { return ::operator new(n); }
    static void Free(void* p) { ::operator delete(p); }
};

template <typename H>
void BM_SmallPairs(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = H::Alloc(size);
        // Lets the pointer escape; otherwise the compiler may remove an allocation whose block is
        // never used.
        benchmark::DoNotOptimize(p);
        H::Free(p);
    }
}

template <typename H>
void BM_MixedRandomOrder(benchmark::State& state) {
    std::mt19937 rng(7);
    std::vector<size_t> sizes(4096);
    // About one request in 16 is 2000 to 61999 bytes, the rest 8 to 507; the fixed seed gives each
    // back end the same sizes and free order.
    for (size_t& s : sizes) s = (rng() % 16 == 0) ? 2000 + rng() % 60000 : 8 + rng() % 500;
    std::vector<size_t> order(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<void*> blocks(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i) blocks[i] = H::Alloc(sizes[i]);
        for (size_t i : order) H::Free(blocks[i]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizes.size()));
}

template <typename H>
void BM_LargeBlocks(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        auto* p = static_cast<char*>(H::Alloc(size));
        // Touching both ends makes the heap supply usable memory there, while the pages between
        // stay untouched and are not part of the cost.
        p[0] = 1;
        p[size - 1] = 1;
        benchmark::DoNotOptimize(p);
        H::Free(p);
    }
}

// Small blocks of changing sizes, up to 64 live per thread.
template <typename H>
void BM_SmallMix(benchmark::State& state) {
    std::mt19937 rng(uint32_t(state.thread_index()) + 1);
    std::vector<size_t> sizes(1024);
    // Sizes run from 8 to 1024 bytes, in a repeatable sequence that differs by thread.
    for (size_t& s : sizes) s = 8 + rng() % 1017;
    void* live[64] = {};
    size_t i = 0;
    for (auto _ : state) {
        void*& slot = live[i % 64];
        // A slot's block lives for 64 iterations; the first 64 pass null, so H::Free has to accept
        // it.
        H::Free(slot);
        slot = H::Alloc(sizes[i % sizes.size()]);
        benchmark::DoNotOptimize(slot);
        ++i;
    }
    for (void* p : live) H::Free(p);
}

// A second thread frees what this one allocates, in batches of 256 handed
// over through an atomic ring of batches.
template <typename H>
void BM_FreedByAnotherThread(benchmark::State& state) {
    constexpr size_t kBatch = 256;
    constexpr size_t kRing = 8;
    static void* ring[kRing][kBatch];
    std::atomic<size_t> produced{0}, consumed{0};
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
        for (size_t n = 0;; ++n) {
            // Spins until batch n is published. The count is read again after stop is seen,
            // because the last batch may have been published between the two loads; without that
            // it would never be freed.
            while (produced.load(std::memory_order_acquire) == n)
                if (stop.load(std::memory_order_acquire) && produced.load(std::memory_order_acquire) == n) return;
            for (void* p : ring[n % kRing]) H::Free(p);
            consumed.store(n + 1, std::memory_order_release);
        }
    });
    size_t n = 0;
    for (auto _ : state) {
        // Waits while all 8 slots are in use: with n = 8 and consumed = 0, batch 8 would overwrite
        // slot 0 before it is freed.
        while (n - consumed.load(std::memory_order_acquire) >= kRing) {
        }
        for (void*& p : ring[n % kRing]) p = H::Alloc(64);
        // The release store comes after the slot is filled, so the consumer's acquire load sees
        // the pointers.
        produced.store(++n, std::memory_order_release);
    }
    stop.store(true, std::memory_order_release);
    consumer.join();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBatch));
}

template <typename H>
void BM_Threads(benchmark::State& state) {
    std::vector<void*> blocks(256);
    for (auto _ : state) {
        for (void*& b : blocks) b = H::Alloc(64);
        for (void* b : blocks) H::Free(b);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}

BENCHMARK(BM_SmallPairs<Engine>)->Arg(16)->Arg(256)->Arg(1024)->Threads(1)->Threads(4);
BENCHMARK(BM_SmallPairs<EngineNew>)->Arg(16)->Arg(256)->Arg(1024)->Threads(1)->Threads(4);
BENCHMARK(BM_SmallPairs<Libc>)->Arg(16)->Arg(256)->Arg(1024)->Threads(1)->Threads(4);
BENCHMARK(BM_SmallMix<Engine>)->Threads(1)->Threads(4);
BENCHMARK(BM_SmallMix<Libc>)->Threads(1)->Threads(4);
// The frees run on a thread outside the measured CPU time, hence wall time.
BENCHMARK(BM_FreedByAnotherThread<Engine>)->UseRealTime();
BENCHMARK(BM_FreedByAnotherThread<Libc>)->UseRealTime();
BENCHMARK(BM_MixedRandomOrder<Engine>);
BENCHMARK(BM_MixedRandomOrder<Libc>);
BENCHMARK(BM_LargeBlocks<Engine>)->Arg(1 << 16)->Arg(1 << 22)->Arg(1 << 28);
BENCHMARK(BM_LargeBlocks<Libc>)->Arg(1 << 16)->Arg(1 << 22)->Arg(1 << 28);
BENCHMARK(BM_Threads<Engine>)->Threads(1)->Threads(4);
BENCHMARK(BM_Threads<Libc>)->Threads(1)->Threads(4);

}  // namespace
