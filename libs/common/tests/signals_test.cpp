/*
 * Checks how work reaches a signal loop's thread: its order, waking, shutdown, and the delivery of
 * signals to subscribers that may die on the way. Tests post functors or emit signals, then call
 * Drain, which queues a marker behind that work and waits for it before results are read. Gate
 * parks the loop inside a functor, so a test can fill the queue or drop an owner at a known
 * moment. Listeners write into a shared Journal, which flags calls made for an owner that has been
 * destroyed. The signal tests drain the process-wide loop, while most loop tests create their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <memory>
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

using hc::probes::Eventually;
using hc::probes::WaitFor;

// Waits until everything posted to the loop so far has run; false when it
// did not in time.
[[nodiscard]] bool Drain(hc::SignalLoop& loop)
{
    // Shared with the functor, so that a marker running after the wait was given up still sets a
    // living event.
    auto done = std::make_shared<hc::Event>();
    loop.Post(hc::MakeFunctor([done] { done->Set(); }));
    return WaitFor(*done);
}

// Serves the signal tests, since emitted calls run on the process-wide loop.
[[nodiscard]] bool Drain() { return Drain(hc::SignalLoop::GetInstance()); }

// Holds the loop thread until Open is called (or the test goes).
struct Gate {
    // The functor captures copies of the two shared events and not the gate itself, because it may
    // still be running when the gate is destroyed.
    explicit Gate(hc::SignalLoop& loop)
    {
        auto e = event;
        auto r = reached;
        loop.Post(hc::MakeFunctor([e, r] {
            r->Set();
            WaitFor(*e);
        }));
        // False when the loop did not get here in time. Tests assert it first, as otherwise the
        // queue might be moving while they fill it.
        held = WaitFor(*reached);
    }
    // Lets the loop go on when a failed assertion leaves the test early. A gate is declared after
    // its loop and so is destroyed first; the loop's destructor then does not wait on a closed
    // gate.
    ~Gate() { Open(); }
    void Open() { event->Set(); }
    std::shared_ptr<hc::Event> event = std::make_shared<hc::Event>();
    std::shared_ptr<hc::Event> reached = std::make_shared<hc::Event>();
    bool held = false;
};

// Records, on the loop thread, which owner was called with what.
struct Journal {
    std::mutex lock;
    std::vector<std::string> calls;
    // Addresses of the listeners that are constructed and not yet destroyed. They serve as keys
    // only and are never dereferenced.
    std::set<const void*> live;
    // Stays set once raised: Take empties the calls but leaves this alone, so one check at the end
    // covers the whole test.
    bool calledDead = false;

    void Add(const void* who, const std::string& what)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (live.count(who) == 0)
            calledDead = true;
        calls.push_back(what);
    }
    // Hands over the entries since the previous Take and leaves the list empty, so each
    // expectation covers only the latest step.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> result;
        result.swap(calls);
        return result;
    }
};

// Owners share their journal with the test, so a call that comes after a
// test gave up waiting still finds it.
class Listener {
public:
    Listener(std::shared_ptr<Journal> journal, std::string name) : m_journal(std::move(journal)), m_name(std::move(name))
    {
        // The lock matters here too: a listener may be created on one thread while the loop thread
        // records a call for another.
        std::lock_guard<std::mutex> guard(m_journal->lock);
        m_journal->live.insert(this);
    }
    // From here on the address no longer counts as live, so a call recorded for it sets
    // calledDead.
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
    // Written on the loop thread without a lock; the test reads it after Drain, whose event puts
    // the write before the read.
    void OnThread() { loopThread = std::this_thread::get_id(); }

    std::thread::id loopThread;

private:
    std::shared_ptr<Journal> m_journal;
    std::string m_name;
};

using Strings = std::vector<std::string>;

} // namespace

TEST(SignalLoopTest, PostsFromSeveralThreadsRunOneAtATimeInPosterOrder)
{
    constexpr int kPosters = 4;
    constexpr int kEach = 500;
    // Made before the loop, so that they outlive what it still runs.
    std::vector<std::vector<int>> seen(kPosters);
    // Number of functors running at this moment. With two at once the second increment would give
    // 2, which sets overlapped.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    hc::SignalLoop loop;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                // p and i are copied because the functor may run after the poster has moved on or
                // ended; the rest refers to locals of the test.
                loop.Post(hc::MakeFunctor([&, p, i] {
                    if (++inside != 1)
                        overlapped = true;
                    // No lock guards this list. It relies on the very rule under test, that
                    // functors run one at a time.
                    seen[p].push_back(i);
                    --inside;
                }));
            }
        });
    }
    // Joined before the drain, because the marker covers only what was posted ahead of it.
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(Drain(loop));
    EXPECT_FALSE(overlapped.load());
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(seen[p][i], i);
    }
}

TEST(SignalLoopTest, FunctorPostedByAFunctorRunsAfterWhatWasQueued)
{
    Strings order;
    hc::SignalLoop loop;
    // Without the gate, the first functor could run and queue \"c\" before \"b\" has been posted,
    // and the expected order would not be certain.
    Gate gate(loop);
    ASSERT_TRUE(gate.held);
    loop.Post(hc::MakeFunctor([&] {
        order.push_back("a");
        loop.Post(hc::MakeFunctor([&] { order.push_back("c"); }));
    }));
    loop.Post(hc::MakeFunctor([&] { order.push_back("b"); }));
    gate.Open();
    ASSERT_TRUE(Drain(loop));
    // Two drains are needed: the first marker may be queued before \"a\" has run, which puts \"c\"
    // behind it. By the second drain \"c\" is already queued.
    ASSERT_TRUE(Drain(loop));
    EXPECT_EQ(order, (Strings{"a", "b", "c"}));
}

TEST(SignalLoopTest, QueueGrowsBeyondItsInlineRoomAndKeepsOrder)
{
    std::vector<int> ran;
    hc::SignalLoop loop;
    // Keeps the loop from consuming anything, so all 3000 posts pile up and the queue is forced to
    // grow.
    Gate gate(loop);
    ASSERT_TRUE(gate.held);
    for (int i = 0; i < 3000; ++i)
        loop.Post(hc::MakeFunctor([&ran, i] { ran.push_back(i); }));
    gate.Open();
    ASSERT_TRUE(Drain(loop));
    ASSERT_EQ(ran.size(), 3000u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(ran[i], i);
}

// A post or a stop ends the consumer's wait at once: with a wait limit of a
// minute, a missed wake-up would hang this test instead of passing it.
TEST(SignalLoopTest, PostAndStopEndTheWaitAtOnce)
{
    struct State {
        hc::SignalLoop::SharedData data;
        hc::Event ran;
        hc::Event ended;
        std::atomic<bool> tookNothingAfterStop{false};
    };
    // Held by the consumer thread as well, so it stays valid for as long as either side uses it.
    const auto state = std::make_shared<State>();
    std::thread consumer([state] {
        // Take hands over ownership, so the consumer deletes the functor after calling it. A null
        // result means that there was nothing to run.
        if (hc::Functor* functor = state->data.Take(60000)) {
            functor->Call();
            delete functor;
        }
        // No second post is made, so what should end this wait is the stop, and it must end with
        // null.
        state->tookNothingAfterStop = state->data.Take(60000) == nullptr;
        state->ended.Set();
    });
    // Gives the consumer time to be asleep inside Take. The expectations hold without it, but then
    // the wake-up might not be exercised.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state->data.Post(hc::MakeFunctor([state] { state->ran.Set(); }));
    const bool ran = WaitFor(state->ran);
    // Stop and join come before the assertions on purpose: an assertion that returned early with a
    // joinable std::thread would terminate the process.
    state->data.Stop();
    const bool ended = hc::probes::JoinWithin(consumer, state->ended);
    ASSERT_TRUE(ran) << "the post did not wake the consumer";
    ASSERT_TRUE(ended) << "the stop did not wake the consumer";
    EXPECT_TRUE(state->tookNothingAfterStop.load());
    EXPECT_TRUE(state->data.IsStopped());
    EXPECT_EQ(state->data.Take(0), nullptr);
}

// Right after work the consumer watches the queue for a moment before it
// sleeps: what is posted then, from any thread, still comes in posting
// order, and a loop left idle stops spending time at once.
TEST(SignalLoopTest, PostsRightAfterWorkComeInOrderAndAnIdleLoopSleeps)
{
    hc::SignalLoop loop;
    hc::probes::ExpectOrderAndAnIdleSleep([&](hc::Functor* work) { loop.Post(work); });
}

// The running functor is only let go once the destructor has stopped the
// loop: released any earlier, the loop would rightly go on with the queue.
TEST(SignalLoopTest, DestroyingALoopFinishesTheRunningFunctorAndDropsTheQueue)
{
    struct State {
        std::atomic<int> calls{0};
        std::atomic<int> deleted{0};
        hc::Event reached;
        hc::Event release;
        std::atomic<bool> finished{false};
    };
    const auto state = std::make_shared<State>();
    auto loop = std::make_unique<hc::SignalLoop>();
    // A second owner of the queue's state, so that it can still be asked about the stop and the
    // queue length after the loop itself is gone.
    const hc::SharedPtr<hc::SignalLoop::SharedData> data = loop->GetSharedData();
    loop->Post(hc::MakeFunctor([state] {
        state->reached.Set();
        WaitFor(state->release);
        state->finished = true;
    }));
    // Makes sure the first functor is running, so the ten posted next are all waiting behind it.
    ASSERT_TRUE(WaitFor(state->reached));
    for (int i = 0; i < 10; ++i)
        loop->Post(new hc::probes::CountingFunctor(&state->calls, &state->deleted));
    // Needed because the reset below blocks this thread until the running functor returns. This
    // thread waits for the stop to become visible and only then releases that functor.
    std::thread opener([state, data] {
        Eventually([&] { return data->IsStopped(); });
        state->release.Set();
    });
    loop.reset(); // waits for the running functor, not for the queue
    EXPECT_TRUE(state->finished.load());
    opener.join();
    // The ten queued functors must be deleted without being called: dropping the queue may neither
    // run nor leak them.
    EXPECT_EQ(state->calls.load(), 0);
    EXPECT_EQ(state->deleted.load(), 10);
    EXPECT_EQ(data->QueuedCount(), 0u);
}

TEST(SignalLoopTest, ALoopMayBeDestroyedByItsOwnFunctor)
{
    auto* loop = new hc::SignalLoop();
    const auto done = std::make_shared<hc::Event>();
    // The destructor runs on the loop's own thread, so it cannot wait for that thread to end. The
    // functor still reads done after the delete, so it has to outlive the loop object.
    loop->Post(hc::MakeFunctor([loop, done] {
        delete loop;
        done->Set();
    }));
    EXPECT_TRUE(WaitFor(*done));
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
    const auto journal = std::make_shared<Journal>();
    hc::SharedPtr<Listener> owner(new Listener(journal, "x"));
    hc::WeakPtr<Listener> weak(owner);
    hc::FunctorMethod0WeakPtr<Listener> zero(weak, &Listener::OnPing);
    hc::FunctorMethod1WeakPtr<Listener, hc::String, const hc::String&> one(weak, &Listener::OnText, "t");
    hc::FunctorMethod2WeakPtr<Listener, int, hc::SharedPtr<std::string>> two(
        weak, &Listener::OnPair, 3, hc::SharedPtr<std::string>(new std::string("s")));
    zero.Call();
    one.Call();
    two.Call();
    EXPECT_EQ(journal->Take(), (Strings{"x", "x:t", "x:3:s"}));
    owner.Reset();
    // The same three functors are called again. Their weak pointer no longer locks, so each must
    // return without touching the listener.
    zero.Call();
    one.Call();
    two.Call();
    EXPECT_TRUE(journal->Take().empty());
    EXPECT_FALSE(journal->calledDead);

    // This functor holds a raw pointer and cannot tell whether the object is alive, so the
    // listener has to outlive the call, as it does here.
    Listener raw(journal, "raw");
    hc::FunctorMethod1<Listener, hc::String, const hc::String&> direct(&raw, &Listener::OnText, "d");
    direct.Call();
    EXPECT_EQ(journal->Take(), (Strings{"raw:d"}));
}

TEST(SignalTest, EmitWithoutSubscribersDoesNothing)
{
    hc::Signal signal;
    signal.Emit();
    EXPECT_EQ(signal.GetSubscriberCount(), 0u);
}

TEST(SignalTest, DeadSubscriberIsDroppedAndTheLastTakesItsPlace)
{
    const auto journal = std::make_shared<Journal>();
    hc::SharedPtr<Listener> a(new Listener(journal, "a"));
    hc::SharedPtr<Listener> b(new Listener(journal, "b"));
    hc::SharedPtr<Listener> c(new Listener(journal, "c"));
    hc::Signal signal;
    signal.Subscribe(a, &Listener::OnPing);
    signal.Subscribe(b, &Listener::OnPing);
    signal.Subscribe(c, &Listener::OnPing);
    a.Reset();
    signal.Emit();
    ASSERT_TRUE(Drain());
    // The list was a, b, c. Dropping a moves c into the first place, giving c, b, and the moved
    // subscriber must still be reached in the same emission.
    EXPECT_EQ(journal->Take(), (Strings{"c", "b"}));
    EXPECT_EQ(signal.GetSubscriberCount(), 2u);
    // With no dead entry left, nothing moves and the order stays c, b.
    signal.Emit();
    ASSERT_TRUE(Drain());
    EXPECT_EQ(journal->Take(), (Strings{"c", "b"}));
    EXPECT_FALSE(journal->calledDead);
}

TEST(SignalTest, SubscribingTwiceDeliversTwiceAndUnsubscribeRemovesBoth)
{
    const auto journal = std::make_shared<Journal>();
    hc::SharedPtr<Listener> a(new Listener(journal, "a"));
    hc::SharedPtr<Listener> b(new Listener(journal, "b"));
    hc::SharedPtr<Listener> stranger(new Listener(journal, "s"));
    hc::Signal1<hc::String> signal;
    signal.Subscribe(a, &Listener::OnText);
    signal.Subscribe(hc::WeakPtr<Listener>(b), &Listener::OnText);
    signal.Subscribe(a, &Listener::OnText);
    // This listener never subscribed, so removing it must leave all three entries in place.
    signal.Unsubscribe(stranger);
    EXPECT_EQ(signal.GetSubscriberCount(), 3u);
    signal.Emit("one");
    ASSERT_TRUE(Drain());
    EXPECT_EQ(journal->Take(), (Strings{"a:one", "b:one", "a:one"}));
    // Takes out both entries of a in one call, from 3 down to 1, and must not skip one while the
    // list closes up.
    signal.Unsubscribe(a);
    EXPECT_EQ(signal.GetSubscriberCount(), 1u);
    signal.Emit("two");
    ASSERT_TRUE(Drain());
    EXPECT_EQ(journal->Take(), (Strings{"b:two"}));
}

TEST(SignalTest, OwnerReleasedBeforeTheLoopsTurnIsNotCalled)
{
    const auto journal = std::make_shared<Journal>();
    hc::SharedPtr<Listener> owner(new Listener(journal, "late"));
    hc::Signal2<int, hc::SharedPtr<std::string>> signal;
    signal.Subscribe(owner, &Listener::OnPair);
    Gate gate(hc::SignalLoop::GetInstance());
    ASSERT_TRUE(gate.held);
    // The gate makes the order certain: the call is queued, then the owner dies, and only then
    // does the loop get to it.
    signal.Emit(1, hc::SharedPtr<std::string>(new std::string("x")));
    owner.Reset(); // the call is queued but its owner is gone
    gate.Open();
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(journal->Take().empty());
    EXPECT_FALSE(journal->calledDead);
}

TEST(SignalTest, HandlersRunOnTheLoopThreadNeverInsideEmit)
{
    const auto journal = std::make_shared<Journal>();
    hc::SharedPtr<Listener> owner(new Listener(journal, "t"));
    hc::Signal signal;
    signal.Subscribe(owner, &Listener::OnThread);
    // Shared with the functor for the same reason as the event in Drain: it may run after the test
    // has given up.
    struct Known {
        std::thread::id loopThread;
        hc::Event set;
    };
    const auto known = std::make_shared<Known>();
    hc::SignalLoop::GetInstance().Post(hc::MakeFunctor([known] {
        known->loopThread = std::this_thread::get_id();
        known->set.Set();
    }));
    ASSERT_TRUE(WaitFor(known->set));
    const std::thread::id loopThread = known->loopThread;
    Gate gate(hc::SignalLoop::GetInstance());
    ASSERT_TRUE(gate.held);
    // The loop cannot run any handler now, so an Emit that waited for delivery would hang at this
    // point.
    signal.Emit(); // returns although the loop is held
    gate.Open();
    ASSERT_TRUE(Drain());
    // If the handler had not run, the listener would still hold the default id, which belongs to
    // no thread, and this would fail.
    EXPECT_EQ(owner->loopThread, loopThread);
    EXPECT_NE(owner->loopThread, std::this_thread::get_id());
}

// The pages subscribe with a user value of their own; delivery ignores it.
TEST(SignalTest, SubscribeTakesAUserValue)
{
    const auto journal = std::make_shared<Journal>();
    hc::SharedPtr<Listener> owner(new Listener(journal, "u"));
    hc::Signal none;
    hc::Signal1<hc::String> one;
    hc::Signal2<int, hc::SharedPtr<std::string>> two;
    none.Subscribe(owner, &Listener::OnPing, 0);
    none.Subscribe(hc::WeakPtr<Listener>(owner), &Listener::OnPing, 7);
    one.Subscribe(owner, &Listener::OnText, 42);
    // The largest value the type can hold, so that the whole pointer-sized range is shown to be
    // accepted.
    two.Subscribe(owner, &Listener::OnPair, ~uintptr_t{0});
    none.Emit();
    one.Emit("t");
    two.Emit(2, hc::SharedPtr<std::string>(new std::string("s")));
    ASSERT_TRUE(Drain());
    // The two subscriptions to none give two entries, and none of the four user values shows up in
    // the calls.
    EXPECT_EQ(journal->Take(), (Strings{"u", "u", "u:t", "u:2:s"}));
    none.Unsubscribe(owner);
    EXPECT_EQ(none.GetSubscriberCount(), 0u);
}

TEST(SignalTest, SixthSubscriptionMovesTheListToTheHeap)
{
    const auto journal = std::make_shared<Journal>();
    hc::SharedPtr<Listener> owner(new Listener(journal, "o"));
    hc::Signal signal;
    for (int i = 0; i < 5; ++i)
        signal.Subscribe(owner, &Listener::OnPing);
    // Five entries fill the initial room exactly; the sixth makes it double to 10.
    EXPECT_EQ(signal.GetSubscriberCapacity(), 5u);
    signal.Subscribe(owner, &Listener::OnPing);
    EXPECT_EQ(signal.GetSubscriberCapacity(), 10u);
}

// Emitters, subscribers and dying owners on several threads: every delivery
// reaches a live owner, and each emission reaches every owner alive for it.
TEST(SignalTest, ConcurrentEmitsSubscriptionsAndDeaths)
{
    const auto journal = std::make_shared<Journal>();
    hc::Signal1<hc::String> signal;
    hc::SharedPtr<Listener> steady(new Listener(journal, "steady"));
    signal.Subscribe(steady, &Listener::OnText);
    constexpr int kEmitters = 3;
    constexpr int kEmits = 200;
    std::atomic<bool> stop{false};
    // Each pass makes an owner that dies at the end of the pass, perhaps with deliveries still
    // queued. Every third one unsubscribes first; the others are left for the signal to find dead.
    std::thread churn([&] {
        int n = 0;
        while (!stop.load()) {
            hc::SharedPtr<Listener> brief(new Listener(journal, "brief"));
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
    // Set only after the emitters are done, so owners keep coming and going during the whole
    // emission.
    stop = true;
    churn.join();
    // No thread posts any more, so this one marker lies behind every delivery.
    ASSERT_TRUE(Drain());
    const Strings calls = journal->Take();
    EXPECT_FALSE(journal->calledDead);
    size_t steadyCalls = 0;
    for (const std::string& call : calls)
        steadyCalls += call == "steady:m" ? 1 : 0;
    // The steady listener lives throughout, so it must get all 3 times 200, that is 600 calls. The
    // number of brief calls depends on timing and is not checked.
    EXPECT_EQ(steadyCalls, static_cast<size_t>(kEmitters * kEmits));
}
