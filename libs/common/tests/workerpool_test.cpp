#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hv/common/Event.h"
#include "hv/common/Functor.h"
#include "hv/common/JobQueue.h"
#include "hv/common/SignalLoop.h"
#include "hv/common/Thread.h"
#include "hv/common/WorkerPool.h"
#include "threading_probes.h"

namespace hc = hv::common;

namespace {
using CountingJob = hc::probes::CountingFunctor;
using hc::probes::Eventually;
using hc::probes::WaitFor;
} // namespace

TEST(WorkerPoolTest, OneWorkerRunsJobsInOrder)
{
    struct State {
        std::vector<int> order;
        hc::Event done;
    };
    const auto state = std::make_shared<State>();
    {
        hc::WorkerPool pool(1);
        EXPECT_EQ(pool.GetThreadCount(), 1u);
        for (int i = 0; i < 200; ++i)
            pool.AddJob(hc::MakeFunctor([state, i] { state->order.push_back(i); }));
        pool.AddJob(hc::MakeFunctor([state] { state->done.Set(); }));
        ASSERT_TRUE(WaitFor(state->done));
    }
    ASSERT_EQ(state->order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(state->order[i], i);
}

// A worker that waits awake after a job keeps the order of jobs added while
// it spins and after it sleeps, and an idle one spends nothing.
TEST(WorkerPoolTest, JobsRightAfterAJobComeInOrderAndAnIdleWorkerSleeps)
{
    hc::WorkerPool pool(1, std::chrono::microseconds(100));
    hc::probes::ExpectOrderAndAnIdleSleep([&](hc::Functor* work) { pool.AddJob(work); });
}

TEST(WorkerPoolTest, PoolWithoutThreadsKeepsJobsUntilItGoes)
{
    std::atomic<int> runs{0};
    std::atomic<int> destroyed{0};
    auto job = hc::SharedPtr<CountingJob>(new CountingJob(&runs, &destroyed));
    {
        hc::WorkerPool pool(0);
        pool.AddJob(job);
        pool.AddJob(new CountingJob(&runs, &destroyed));
        EXPECT_EQ(pool.GetQueuedCount(), 2u);
    }
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(destroyed.load(), 1); // the caller still holds the first job
    job.Reset();
    EXPECT_EQ(destroyed.load(), 2);
}

TEST(WorkerPoolTest, JobMayAddJobsToItsOwnPool)
{
    const auto done = std::make_shared<hc::Event>();
    const auto pool = std::make_shared<hc::WorkerPool>(1);
    const std::weak_ptr<hc::WorkerPool> weakPool = pool;
    pool->AddJob(hc::MakeFunctor([weakPool, done] {
        if (const auto live = weakPool.lock())
            live->AddJob(hc::MakeFunctor([done] { done->Set(); }));
    }));
    EXPECT_TRUE(WaitFor(*done));
}

// Four jobs that only finish when all four run at the same time.
namespace {

// As many jobs as the pool has workers, each waiting for all to have come:
// they end only when they run at once.
void ExpectJobsRunAtOnce(hc::WorkerPool& pool, int workers)
{
    struct State {
        std::atomic<int> arrived{0};
        hc::Event all;
        std::atomic<int> finished{0};
        hc::Event done;
    };
    const auto state = std::make_shared<State>();
    for (int i = 0; i < workers; ++i) {
        pool.AddJob(hc::MakeFunctor([state, workers] {
            if (++state->arrived == workers)
                state->all.Set();
            if (WaitFor(state->all) && ++state->finished == workers)
                state->done.Set();
        }));
    }
    EXPECT_TRUE(WaitFor(state->done)) << state->arrived.load() << " of " << workers << " jobs ran at once";
}

} // namespace

TEST(WorkerPoolTest, WorkersRunJobsConcurrently)
{
    constexpr int kWorkers = 4;
    hc::WorkerPool pool(kWorkers);
    ExpectJobsRunAtOnce(pool, kWorkers);
}

namespace {

// The process's threads, from the kernel's list.
int ProcessThreads()
{
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(tasks);
    }
    return count;
}

} // namespace

// The workers start with the first job, all of them, and a pool stopped
// before any job starts none; the jobs are served as by workers started
// with the pool.
TEST(WorkerPoolTest, WorkersStartWithTheFirstJobAndAStoppedPoolStartsNone)
{
    constexpr int kWorkers = 3;
    const int before = ProcessThreads();
    ASSERT_GT(before, 0);
    {
        hc::WorkerPool idle(kWorkers);
        hc::WorkerPool stopped(kWorkers);
        // Threads of earlier tests may still be ending: never more.
        EXPECT_LE(ProcessThreads(), before);
        std::atomic<int> runs{0};
        std::atomic<int> destroyed{0};
        stopped.SignalStop();
        stopped.AddJob(new CountingJob(&runs, &destroyed));
        EXPECT_LE(ProcessThreads(), before);
        EXPECT_EQ(runs.load(), 0);
        // Running at once, so every worker has started.
        ExpectJobsRunAtOnce(idle, kWorkers);
    }
}

TEST(WorkerPoolTest, DestroyingAPoolDuringALongJobReturnsAtOnce)
{
    struct State {
        std::atomic<int> runs{0};
        std::atomic<int> destroyed{0};
        hc::Event started;
        hc::Event release;
        std::atomic<bool> longJobFinished{false};
        hc::Event longJobGone;
    };
    const auto state = std::make_shared<State>();
    {
        hc::WorkerPool pool(1);
        pool.AddJob(hc::MakeFunctor([state] {
            state->started.Set();
            WaitFor(state->release);
            state->longJobFinished = true;
            state->longJobGone.Set();
        }));
        ASSERT_TRUE(WaitFor(state->started));
        for (int i = 0; i < 5; ++i)
            pool.AddJob(new CountingJob(&state->runs, &state->destroyed));
    } // had this waited for the long job, it would return only when the job gave up
    EXPECT_FALSE(state->longJobFinished.load());
    state->release.Set();
    ASSERT_TRUE(WaitFor(state->longJobGone));
    EXPECT_TRUE(state->longJobFinished.load());
    // The worker ends without running what was queued behind the long job.
    EXPECT_TRUE(Eventually([&] { return state->destroyed.load() == 5; }));
    EXPECT_EQ(state->runs.load(), 0);
}

// The consumer waits up to a minute, far longer than the test does: a
// missed wake-up fails the test instead of only slowing it down.
TEST(JobQueueTest, AddAndStopEndTheWaitAtOnce)
{
    struct State {
        hc::JobQueue queue;
        std::atomic<int> runs{0};
        std::atomic<int> destroyed{0};
        std::atomic<bool> stop{false};
        hc::Event ran;
        hc::Event ended;
    };
    const auto state = std::make_shared<State>();
    std::thread worker([state] {
        while (!state->stop.load()) {
            if (hc::SharedPtr<hc::Functor> job = state->queue.Take(60000, &state->stop)) {
                job->Call();
                state->ran.Set();
            }
        }
        state->ended.Set();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state->queue.Add(hc::SharedPtr<hc::Functor>(new CountingJob(&state->runs, &state->destroyed)));
    const bool ran = WaitFor(state->ran);
    state->stop = true;
    state->queue.WakeAll();
    const bool ended = hc::probes::JoinWithin(worker, state->ended);
    ASSERT_TRUE(ran) << "the added job did not wake the consumer";
    ASSERT_TRUE(ended) << "the stop did not wake the consumer";
    EXPECT_EQ(state->destroyed.load(), 1);
    EXPECT_FALSE(state->queue.Take(0));
}

TEST(JobQueueTest, JobsLeaveOldestFirst)
{
    hc::JobQueue queue;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        queue.Add(hc::SharedPtr<hc::Functor>(hc::MakeFunctor([&order, i] { order.push_back(i); })));
    EXPECT_EQ(queue.Count(), 5u);
    while (hc::SharedPtr<hc::Functor> job = queue.Take(0))
        job->Call();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

namespace {

class Idler : public hc::Thread {
public:
    void Run() override
    {
        while (!ShouldStop())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

// Leaves pools, the signal loop and a never-deleted thread running and
// exits: the exit must join them all and end normally.
void ExitWithThreadsRunning()
{
    static hc::WorkerPool pool(3);
    auto* leaked = new hc::WorkerPool(2);
    (void)leaked;
    auto* idler = new Idler(); // never deleted, like a process-wide service thread
    idler->Start();
    const auto ran = std::make_shared<hc::Event>();
    hc::SignalLoop::GetInstance().Post(hc::MakeFunctor([ran] { ran->Set(); }));
    if (!WaitFor(*ran))
        std::_Exit(3);
    pool.AddJob(hc::MakeFunctor([] {}));
    std::exit(0);
}

// Waits for the exit that another thread makes; gives up after the test wait.
[[noreturn]] void AwaitExit()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(hc::probes::kTestWaitMs));
    std::_Exit(4);
}

// The process ends from inside a signal handler or a job: the exit must not
// wait for the very thread it runs on.
void ExitFromTheSignalLoop()
{
    hc::WorkerPool pool(2);
    hc::SignalLoop::GetInstance().Post(hc::MakeFunctor([] { std::exit(0); }));
    AwaitExit();
}
void ExitFromAJob()
{
    static hc::WorkerPool pool(2);
    pool.AddJob(hc::MakeFunctor([] { std::exit(0); }));
    AwaitExit();
}

// After the shut-down no thread starts: the functor is released unrun.
void StartAfterShutDown()
{
    hc::Thread::ShutDownThreads();
    std::atomic<int> calls{0};
    std::atomic<int> destroyed{0};
    const bool started = hc::Thread::RunFunctor(new hc::probes::CountingFunctor(&calls, &destroyed));
    std::fprintf(stderr, "started=%d calls=%d destroyed=%d\n", started ? 1 : 0, calls.load(), destroyed.load());
    std::exit(0);
}

} // namespace

// Any thread left unjoined at the deadline is reported on stderr, which
// these expect to stay empty.
TEST(ThreadShutDownDeathTest, ExitJoinsEveryLibraryThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithThreadsRunning(), testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(ExitFromTheSignalLoop(), testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(ExitFromAJob(), testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(StartAfterShutDown(), testing::ExitedWithCode(0), "^started=0 calls=0 destroyed=1\n$");
}
