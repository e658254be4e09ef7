// One call carried from a worker thread to the GUI thread and waited for:
// the launcher's guard against Qt's blocking queued invocation, on Qt's
// offscreen platform. The worker times its own calls while the GUI thread
// runs its event loop.

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QMetaObject>

#include <chrono>
#include <thread>

#include "InTurns.h"
#include "QtListBench.h"

#include "launcher/utils/QTSafeGuard.h"

namespace {

constexpr int kCallsPerIteration = 1000;

using qelbench::App;

class Counter : public QObject {
public:
    void Add(int amount) { total += amount; }
    long total = 0;
};

// Runs the calls on a worker while this thread serves them; answers the
// worker's time for all of them.
template <typename Call>
double TimeFromWorker(Call call)
{
    QEventLoop loop;
    double seconds = 0;
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCallsPerIteration; ++i)
            call();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return seconds;
}

template <typename Call>
void Run(benchmark::State& state, Counter& counter, Call call)
{
    double seconds = 0;
    for (auto _ : state) {
        const double taken = TimeFromWorker(call);
        seconds += taken;
        state.SetIterationTime(taken);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
    state.counters["per_call_us"] = seconds * 1e6 / double(state.iterations() * kCallsPerIteration);
    if (counter.total != long(state.iterations()) * kCallsPerIteration)
        state.SkipWithError("calls were lost");
}

void BM_CallInGuiThread_RoundTrip(benchmark::State& state)
{
    App();
    Counter counter;
    Run(state, counter, [&] { launcher::utils::CallInGuiThread(&counter, &Counter::Add, 1); });
}
BENCHMARK(BM_CallInGuiThread_RoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InvokeMethodBlockingQueued_RoundTrip(benchmark::State& state)
{
    App();
    Counter counter;
    Run(state, counter,
        [&] { QMetaObject::invokeMethod(&counter, [&counter] { counter.Add(1); }, Qt::BlockingQueuedConnection); });
}
BENCHMARK(BM_InvokeMethodBlockingQueued_RoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both in turns, a thousand calls of each per iteration; the counters give
// both medians per call and their ratio.
void BM_CallInGuiThreadAgainstInvokeMethod(benchmark::State& state)
{
    App();
    Counter guarded;
    Counter invoked;
    qelbench::MeasureInTurns(
        state, [&] { return TimeFromWorker([&] { launcher::utils::CallInGuiThread(&guarded, &Counter::Add, 1); }); },
        [&] {
            return TimeFromWorker([&] {
                QMetaObject::invokeMethod(&invoked, [&invoked] { invoked.Add(1); }, Qt::BlockingQueuedConnection);
            });
        },
        "guard_us", "invoke_us", 1e6 / kCallsPerIteration);
    if (guarded.total != invoked.total || guarded.total != long(state.iterations()) * kCallsPerIteration)
        state.SkipWithError("calls were lost");
}
BENCHMARK(BM_CallInGuiThreadAgainstInvokeMethod)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
