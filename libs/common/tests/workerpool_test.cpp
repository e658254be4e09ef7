#include <gtest/gtest.h>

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
} // namespace

TEST(WorkerPoolTest, OneWorkerRunsJobsInOrder)
{
    std::vector<int> order;
    hc::Event done;
    {
        hc::WorkerPool pool(1);
        EXPECT_EQ(pool.GetThreadCount(), 1u);
        for (int i = 0; i < 200; ++i)
            pool.AddJob(hc::MakeFunctor([&order, i] { order.push_back(i); }));
        pool.AddJob(hc::MakeFunctor([&done] { done.Set(); }));
        done.Wait();
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(order[i], i);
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
    hc::Event done;
    hc::WorkerPool pool(1);
    pool.AddJob(hc::MakeFunctor([&] { pool.AddJob(hc::MakeFunctor([&] { done.Set(); })); }));
    done.Wait();
}

// Four jobs that only finish when all four run at the same time.
TEST(WorkerPoolTest, WorkersRunJobsConcurrently)
{
    constexpr int kWorkers = 4;
    std::atomic<int> arrived{0};
    hc::Event all;
    std::atomic<int> finished{0};
    hc::Event done;
    hc::WorkerPool pool(kWorkers);
    for (int i = 0; i < kWorkers; ++i) {
        pool.AddJob(hc::MakeFunctor([&] {
            if (++arrived == kWorkers)
                all.Set();
            all.Wait();
            if (++finished == kWorkers)
                done.Set();
        }));
    }
    done.Wait();
}

TEST(WorkerPoolTest, DestroyingAPoolDuringALongJobReturnsAtOnce)
{
    std::atomic<int> runs{0};
    std::atomic<int> destroyed{0};
    hc::Event started;
    hc::Event release;
    std::atomic<bool> longJobFinished{false};
    hc::Event longJobGone;
    {
        hc::WorkerPool pool(1);
        pool.AddJob(hc::MakeFunctor([&] {
            started.Set();
            release.Wait();
            longJobFinished = true;
            longJobGone.Set();
        }));
        started.Wait();
        for (int i = 0; i < 5; ++i)
            pool.AddJob(new CountingJob(&runs, &destroyed));
    } // had this waited for the long job, the test would hang here
    release.Set();
    longJobGone.Wait();
    EXPECT_TRUE(longJobFinished.load());
    // The worker ends without running what was queued behind the long job.
    while (destroyed.load() != 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(runs.load(), 0);
}

// With a wait limit of a minute, a missed wake-up would hang this test.
TEST(JobQueueTest, AddAndStopEndTheWaitAtOnce)
{
    hc::JobQueue queue;
    std::atomic<int> runs{0};
    std::atomic<int> destroyed{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop.load()) {
            if (hc::SharedPtr<hc::Functor> job = queue.Take(60000, &stop))
                job->Call();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    queue.Add(hc::SharedPtr<hc::Functor>(new CountingJob(&runs, &destroyed)));
    while (runs.load() == 0)
        std::this_thread::yield();
    stop = true;
    queue.WakeAll();
    worker.join();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_FALSE(queue.Take(0));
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
    hc::Event ran;
    hc::SignalLoop::GetInstance().Post(hc::MakeFunctor([&ran] { ran.Set(); }));
    ran.Wait();
    pool.AddJob(hc::MakeFunctor([] {}));
    std::exit(0);
}

// The process ends from inside a signal handler or a job: the exit must not
// wait for the very thread it runs on.
void ExitFromTheSignalLoop()
{
    hc::WorkerPool pool(2);
    hc::SignalLoop::GetInstance().Post(hc::MakeFunctor([] { std::exit(0); }));
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
void ExitFromAJob()
{
    static hc::WorkerPool pool(2);
    pool.AddJob(hc::MakeFunctor([] { std::exit(0); }));
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
