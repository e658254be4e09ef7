#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hv/common/Event.h"
#include "hv/common/Functor.h"
#include "hv/common/Signal.h"
#include "hv/common/SignalLoop.h"
#include "hv/common/String.h"
#include "threading_probes.h"

namespace hc = hv::common;

namespace {

// Waits until everything posted to the loop so far has run.
void Drain(hc::SignalLoop& loop)
{
    auto done = std::make_shared<hc::Event>();
    loop.Post(hc::MakeFunctor([done] { done->Set(); }));
    done->Wait();
}

void Drain() { Drain(hc::SignalLoop::GetInstance()); }

// Holds the loop thread until Open is called.
struct Gate {
    explicit Gate(hc::SignalLoop& loop)
    {
        auto e = event;
        auto r = reached;
        loop.Post(hc::MakeFunctor([e, r] {
            r->Set();
            e->Wait();
        }));
        reached->Wait();
    }
    void Open() { event->Set(); }
    std::shared_ptr<hc::Event> event = std::make_shared<hc::Event>();
    std::shared_ptr<hc::Event> reached = std::make_shared<hc::Event>();
};

// Records, on the loop thread, which owner was called with what.
struct Journal {
    std::mutex lock;
    std::vector<std::string> calls;
    std::set<const void*> live;
    bool calledDead = false;

    void Add(const void* who, const std::string& what)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (live.count(who) == 0)
            calledDead = true;
        calls.push_back(what);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> result;
        result.swap(calls);
        return result;
    }
};

class Listener {
public:
    Listener(Journal* journal, std::string name) : m_journal(journal), m_name(std::move(name))
    {
        std::lock_guard<std::mutex> guard(m_journal->lock);
        m_journal->live.insert(this);
    }
    ~Listener()
    {
        std::lock_guard<std::mutex> guard(m_journal->lock);
        m_journal->live.erase(this);
    }

    void OnPing() { m_journal->Add(this, m_name); }
    void OnText(const hc::String& text) { m_journal->Add(this, m_name + ":" + text.c_str()); }
    void OnPair(int number, hc::SharedPtr<std::string> text)
    {
        m_journal->Add(this, m_name + ":" + std::to_string(number) + ":" + *text);
    }
    void OnThread() { loopThread = std::this_thread::get_id(); }

    std::thread::id loopThread;

private:
    Journal* m_journal;
    std::string m_name;
};

using Strings = std::vector<std::string>;

} // namespace

TEST(SignalLoopTest, PostsFromSeveralThreadsRunOneAtATimeInPosterOrder)
{
    hc::SignalLoop loop;
    constexpr int kPosters = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<int>> seen(kPosters);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                loop.Post(hc::MakeFunctor([&, p, i] {
                    if (++inside != 1)
                        overlapped = true;
                    seen[p].push_back(i);
                    --inside;
                }));
            }
        });
    }
    for (auto& poster : posters)
        poster.join();
    Drain(loop);
    EXPECT_FALSE(overlapped.load());
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(seen[p][i], i);
    }
}

TEST(SignalLoopTest, FunctorPostedByAFunctorRunsAfterWhatWasQueued)
{
    hc::SignalLoop loop;
    Strings order;
    Gate gate(loop);
    loop.Post(hc::MakeFunctor([&] {
        order.push_back("a");
        loop.Post(hc::MakeFunctor([&] { order.push_back("c"); }));
    }));
    loop.Post(hc::MakeFunctor([&] { order.push_back("b"); }));
    gate.Open();
    Drain(loop);
    Drain(loop);
    EXPECT_EQ(order, (Strings{"a", "b", "c"}));
}

TEST(SignalLoopTest, QueueGrowsBeyondItsInlineRoomAndKeepsOrder)
{
    hc::SignalLoop loop;
    std::vector<int> ran;
    Gate gate(loop);
    for (int i = 0; i < 3000; ++i)
        loop.Post(hc::MakeFunctor([&ran, i] { ran.push_back(i); }));
    gate.Open();
    Drain(loop);
    ASSERT_EQ(ran.size(), 3000u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(ran[i], i);
}

// A post or a stop ends the consumer's wait at once: with a wait limit of a
// minute, a missed wake-up would hang this test instead of passing it.
TEST(SignalLoopTest, PostAndStopEndTheWaitAtOnce)
{
    hc::SignalLoop::SharedData data;
    std::atomic<bool> ran{false};
    std::thread consumer([&] {
        hc::Functor* functor = data.Take(60000);
        ASSERT_NE(functor, nullptr);
        functor->Call();
        delete functor;
        EXPECT_EQ(data.Take(60000), nullptr); // ended by Stop
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    data.Post(hc::MakeFunctor([&] { ran = true; }));
    while (!ran.load())
        std::this_thread::yield();
    data.Stop();
    consumer.join();
    EXPECT_TRUE(data.IsStopped());
    EXPECT_EQ(data.Take(0), nullptr);
}

// The running functor is only let go once the destructor has stopped the
// loop: released any earlier, the loop would rightly go on with the queue.
TEST(SignalLoopTest, DestroyingALoopFinishesTheRunningFunctorAndDropsTheQueue)
{
    std::atomic<int> calls{0};
    std::atomic<int> deleted{0};
    auto loop = std::make_unique<hc::SignalLoop>();
    const hc::SharedPtr<hc::SignalLoop::SharedData> data = loop->GetSharedData();
    hc::Event reached;
    hc::Event release;
    std::atomic<bool> finished{false};
    loop->Post(hc::MakeFunctor([&] {
        reached.Set();
        release.Wait();
        finished = true;
    }));
    reached.Wait();
    for (int i = 0; i < 10; ++i)
        loop->Post(new hc::probes::CountingFunctor(&calls, &deleted));
    std::thread opener([&] {
        while (!data->IsStopped())
            std::this_thread::yield();
        release.Set();
    });
    loop.reset(); // waits for the running functor, not for the queue
    EXPECT_TRUE(finished.load());
    opener.join();
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(deleted.load(), 10);
    EXPECT_EQ(data->QueuedCount(), 0u);
}

TEST(SignalLoopTest, ALoopMayBeDestroyedByItsOwnFunctor)
{
    auto* loop = new hc::SignalLoop();
    hc::Event done;
    loop->Post(hc::MakeFunctor([loop, &done] {
        delete loop;
        done.Set();
    }));
    done.Wait();
}

TEST(SignalLoopTest, ConcurrentFirstCallsShareOneInstance)
{
    std::vector<hc::SignalLoop*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &hc::SignalLoop::GetInstance(); });
    for (auto& thread : threads)
        thread.join();
    for (hc::SignalLoop* loop : seen)
        EXPECT_EQ(loop, seen[0]);
}

TEST(FunctorTest, WeakPointerFunctorsSkipDeadOwners)
{
    Journal journal;
    hc::SharedPtr<Listener> owner(new Listener(&journal, "x"));
    hc::WeakPtr<Listener> weak(owner);
    hc::FunctorMethod0WeakPtr<Listener> zero(weak, &Listener::OnPing);
    hc::FunctorMethod1WeakPtr<Listener, hc::String, const hc::String&> one(weak, &Listener::OnText, "t");
    hc::FunctorMethod2WeakPtr<Listener, int, hc::SharedPtr<std::string>> two(
        weak, &Listener::OnPair, 3, hc::SharedPtr<std::string>(new std::string("s")));
    zero.Call();
    one.Call();
    two.Call();
    EXPECT_EQ(journal.Take(), (Strings{"x", "x:t", "x:3:s"}));
    owner.Reset();
    zero.Call();
    one.Call();
    two.Call();
    EXPECT_TRUE(journal.Take().empty());
    EXPECT_FALSE(journal.calledDead);

    Listener raw(&journal, "raw");
    hc::FunctorMethod1<Listener, hc::String, const hc::String&> direct(&raw, &Listener::OnText, "d");
    direct.Call();
    EXPECT_EQ(journal.Take(), (Strings{"raw:d"}));
}

TEST(SignalTest, EmitWithoutSubscribersDoesNothing)
{
    hc::Signal signal;
    signal.Emit();
    EXPECT_EQ(signal.GetSubscriberCount(), 0u);
}

TEST(SignalTest, DeadSubscriberIsDroppedAndTheLastTakesItsPlace)
{
    Journal journal;
    hc::SharedPtr<Listener> a(new Listener(&journal, "a"));
    hc::SharedPtr<Listener> b(new Listener(&journal, "b"));
    hc::SharedPtr<Listener> c(new Listener(&journal, "c"));
    hc::Signal signal;
    signal.Subscribe(a, &Listener::OnPing);
    signal.Subscribe(b, &Listener::OnPing);
    signal.Subscribe(c, &Listener::OnPing);
    a.Reset();
    signal.Emit();
    Drain();
    EXPECT_EQ(journal.Take(), (Strings{"c", "b"}));
    EXPECT_EQ(signal.GetSubscriberCount(), 2u);
    signal.Emit();
    Drain();
    EXPECT_EQ(journal.Take(), (Strings{"c", "b"}));
    EXPECT_FALSE(journal.calledDead);
}

TEST(SignalTest, SubscribingTwiceDeliversTwiceAndUnsubscribeRemovesBoth)
{
    Journal journal;
    hc::SharedPtr<Listener> a(new Listener(&journal, "a"));
    hc::SharedPtr<Listener> b(new Listener(&journal, "b"));
    hc::SharedPtr<Listener> stranger(new Listener(&journal, "s"));
    hc::Signal1<hc::String> signal;
    signal.Subscribe(a, &Listener::OnText);
    signal.Subscribe(hc::WeakPtr<Listener>(b), &Listener::OnText);
    signal.Subscribe(a, &Listener::OnText);
    signal.Unsubscribe(stranger);
    EXPECT_EQ(signal.GetSubscriberCount(), 3u);
    signal.Emit("one");
    Drain();
    EXPECT_EQ(journal.Take(), (Strings{"a:one", "b:one", "a:one"}));
    signal.Unsubscribe(a);
    EXPECT_EQ(signal.GetSubscriberCount(), 1u);
    signal.Emit("two");
    Drain();
    EXPECT_EQ(journal.Take(), (Strings{"b:two"}));
}

TEST(SignalTest, OwnerReleasedBeforeTheLoopsTurnIsNotCalled)
{
    Journal journal;
    hc::SharedPtr<Listener> owner(new Listener(&journal, "late"));
    hc::Signal2<int, hc::SharedPtr<std::string>> signal;
    signal.Subscribe(owner, &Listener::OnPair);
    Gate gate(hc::SignalLoop::GetInstance());
    signal.Emit(1, hc::SharedPtr<std::string>(new std::string("x")));
    owner.Reset(); // the call is queued but its owner is gone
    gate.Open();
    Drain();
    EXPECT_TRUE(journal.Take().empty());
    EXPECT_FALSE(journal.calledDead);
}

TEST(SignalTest, HandlersRunOnTheLoopThreadNeverInsideEmit)
{
    Journal journal;
    hc::SharedPtr<Listener> owner(new Listener(&journal, "t"));
    hc::Signal signal;
    signal.Subscribe(owner, &Listener::OnThread);
    std::thread::id loopThread;
    hc::Event known;
    hc::SignalLoop::GetInstance().Post(hc::MakeFunctor([&] {
        loopThread = std::this_thread::get_id();
        known.Set();
    }));
    known.Wait();
    Gate gate(hc::SignalLoop::GetInstance());
    signal.Emit(); // returns although the loop is held
    gate.Open();
    Drain();
    EXPECT_EQ(owner->loopThread, loopThread);
    EXPECT_NE(owner->loopThread, std::this_thread::get_id());
}

// The pages subscribe with a user value of their own; delivery ignores it.
TEST(SignalTest, SubscribeTakesAUserValue)
{
    Journal journal;
    hc::SharedPtr<Listener> owner(new Listener(&journal, "u"));
    hc::Signal none;
    hc::Signal1<hc::String> one;
    hc::Signal2<int, hc::SharedPtr<std::string>> two;
    none.Subscribe(owner, &Listener::OnPing, 0);
    none.Subscribe(hc::WeakPtr<Listener>(owner), &Listener::OnPing, 7);
    one.Subscribe(owner, &Listener::OnText, 42);
    two.Subscribe(owner, &Listener::OnPair, ~uintptr_t{0});
    none.Emit();
    one.Emit("t");
    two.Emit(2, hc::SharedPtr<std::string>(new std::string("s")));
    Drain();
    EXPECT_EQ(journal.Take(), (Strings{"u", "u", "u:t", "u:2:s"}));
    none.Unsubscribe(owner);
    EXPECT_EQ(none.GetSubscriberCount(), 0u);
}

TEST(SignalTest, SixthSubscriptionMovesTheListToTheHeap)
{
    Journal journal;
    hc::SharedPtr<Listener> owner(new Listener(&journal, "o"));
    hc::Signal signal;
    for (int i = 0; i < 5; ++i)
        signal.Subscribe(owner, &Listener::OnPing);
    EXPECT_EQ(signal.GetSubscriberCapacity(), 5u);
    signal.Subscribe(owner, &Listener::OnPing);
    EXPECT_EQ(signal.GetSubscriberCapacity(), 10u);
}

// Emitters, subscribers and dying owners on several threads: every delivery
// reaches a live owner, and each emission reaches every owner alive for it.
TEST(SignalTest, ConcurrentEmitsSubscriptionsAndDeaths)
{
    Journal journal;
    hc::Signal1<hc::String> signal;
    hc::SharedPtr<Listener> steady(new Listener(&journal, "steady"));
    signal.Subscribe(steady, &Listener::OnText);
    constexpr int kEmitters = 3;
    constexpr int kEmits = 200;
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        int n = 0;
        while (!stop.load()) {
            hc::SharedPtr<Listener> brief(new Listener(&journal, "brief"));
            signal.Subscribe(brief, &Listener::OnText);
            if (++n % 3 == 0)
                signal.Unsubscribe(brief);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> emitters;
    for (int e = 0; e < kEmitters; ++e) {
        emitters.emplace_back([&] {
            for (int i = 0; i < kEmits; ++i)
                signal.Emit("m");
        });
    }
    for (auto& emitter : emitters)
        emitter.join();
    stop = true;
    churn.join();
    Drain();
    const Strings calls = journal.Take();
    EXPECT_FALSE(journal.calledDead);
    size_t steadyCalls = 0;
    for (const std::string& call : calls)
        steadyCalls += call == "steady:m" ? 1 : 0;
    EXPECT_EQ(steadyCalls, static_cast<size_t>(kEmitters * kEmits));
}
