// Signal-loop delivery: post-to-run latency and throughput of 10^5 functors.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "hv/common/Event.h"
#include "hv/common/Functor.h"
#include "hv/common/Signal.h"
#include "hv/common/SignalLoop.h"

namespace hc = hv::common;

namespace {

// One functor at a time: from Post on this thread until it has run on the
// loop thread (the benchmark thread spins, so no wake-up of its own is counted).
void BM_SignalLoop_PostToRunLatency(benchmark::State& state)
{
    hc::SignalLoop& loop = hc::SignalLoop::GetInstance();
    std::atomic<uint64_t> ran{0};
    uint64_t expected = 0;
    for (auto _ : state) {
        loop.Post(hc::MakeFunctor([&ran] { ran.fetch_add(1, std::memory_order_release); }));
        ++expected;
        while (ran.load(std::memory_order_acquire) != expected) {
        }
    }
}

// Posts `count` functors; the last one to run sets `done`.
void PostCountdown(hc::SignalLoop& loop, int count, std::atomic<int>& ran, hc::Event& done)
{
    for (int i = 0; i < count; ++i) {
        loop.Post(hc::MakeFunctor([&ran, &done, count] {
            if (ran.fetch_add(1, std::memory_order_relaxed) + 1 == count)
                done.Set();
        }));
    }
}

// 10^5 functors posted back to back; the time ends when the last has run.
void BM_SignalLoop_Throughput(benchmark::State& state)
{
    constexpr int kFunctors = 100000;
    hc::SignalLoop& loop = hc::SignalLoop::GetInstance();
    for (auto _ : state) {
        std::atomic<int> ran{0};
        hc::Event done;
        PostCountdown(loop, kFunctors, ran, done);
        done.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kFunctors);
}

// The same 10^5 functors queued while the loop is held, then run as one
// backlog: shows what taking the oldest entry costs with a long queue.
void BM_SignalLoop_Backlog(benchmark::State& state)
{
    constexpr int kFunctors = 100000;
    hc::SignalLoop& loop = hc::SignalLoop::GetInstance();
    for (auto _ : state) {
        hc::Event gate;
        hc::Event held;
        loop.Post(hc::MakeFunctor([&gate, &held] {
            held.Set();
            gate.Wait();
        }));
        held.Wait();
        std::atomic<int> ran{0};
        hc::Event done;
        PostCountdown(loop, kFunctors, ran, done);
        gate.Set();
        done.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kFunctors);
}

struct Receiver {
    void OnValue(int v) { sum.fetch_add(static_cast<uint64_t>(v), std::memory_order_relaxed); count.fetch_add(1, std::memory_order_release); }
    std::atomic<uint64_t> sum{0};
    std::atomic<uint64_t> count{0};
};

// Whole signal path: Emit to one weak subscriber, delivery on the loop.
void BM_Signal1_EmitToHandler(benchmark::State& state)
{
    constexpr int kEmits = 100000;
    hc::SharedPtr<Receiver> receiver(new Receiver());
    hc::Signal1<int> signal;
    signal.Subscribe(receiver, &Receiver::OnValue);
    uint64_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEmits; ++i)
            signal.Emit(i);
        expected += kEmits;
        while (receiver->count.load(std::memory_order_acquire) != expected) {
        }
    }
    state.SetItemsProcessed(state.iterations() * kEmits);
}

} // namespace

BENCHMARK(BM_SignalLoop_PostToRunLatency)->UseRealTime();
BENCHMARK(BM_SignalLoop_Throughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SignalLoop_Backlog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Signal1_EmitToHandler)->Unit(benchmark::kMillisecond)->UseRealTime();
