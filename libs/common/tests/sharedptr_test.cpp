/*
 * Checks the counting rules of shared, weak and intrusive pointers, and the reuse of counter and
 * pool blocks. The probe types keep a static count of live objects, so a leaked or doubly
 * destroyed object shows as a wrong number. Most tests lead one object through copies and resets
 * and read its counter after each step, while one test races threads over the last release. The
 * death tests run misuses in child processes and expect the assertion exit code.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "hv/common/SharedPtr.h"

namespace hc = hv::common;

namespace {

struct Counted {
    // Atomic because in the thread test the last release, and with it the destructor, can fall to
    // any of the threads.
    static std::atomic<int> alive;
    Counted() { ++alive; }
    explicit Counted(int v) : value(v) { ++alive; }
    // Being virtual, it also makes the type polymorphic, so a Derived can be recovered from a
    // Counted pointer at run time.
    virtual ~Counted() { --alive; }
    int value = 0;
};
std::atomic<int> Counted::alive{0};

struct Derived : Counted {
    Derived() : Counted(7) {}
};

// Its destructor reports what the weak pointer observing it answers.
struct Observed {
    ~Observed()
    {
        *lockedInDestructor = static_cast<bool>(weak->Lock());
        *boundInDestructor = weak->IsBound();
    }
    // These three must be set before the last owner lets go, since the destructor dereferences
    // them without a check. They point at locals of the test, which outlive the object.
    hc::WeakPtr<Observed>* weak = nullptr;
    bool* lockedInDestructor = nullptr;
    bool* boundInDestructor = nullptr;
};

struct Intrusive : hc::IntrusivePtrBase<Intrusive> {
    static std::atomic<int> alive;
    Intrusive() { ++alive; }
    ~Intrusive() { --alive; }
};
std::atomic<int> Intrusive::alive{0};

} // namespace

TEST(SharedPtrTest, EmptyPointersTouchNoCounter)
{
    hc::SharedPtr<Counted> empty;
    hc::SharedPtr<Counted> copy(empty);
    hc::SharedPtr<Counted> assigned;
    assigned = empty;
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.GetCounter(), nullptr);
    EXPECT_EQ(copy.Get(), nullptr);
    // A null raw pointer must give the same empty state as default construction, not an owner of
    // nothing.
    hc::SharedPtr<Counted> fromNull(static_cast<Counted*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
}

TEST(SharedPtrTest, CountsCopiesAssignmentsAndConversions)
{
    Counted::alive = 0;
    {
        hc::SharedPtr<Counted> a(new Counted(1));
        EXPECT_EQ(a.GetCounter()->GetCount(), 1);
        hc::SharedPtr<Counted> b(a);
        EXPECT_EQ(a.GetCounter()->GetCount(), 2);
        b = a; // same counter: no change
        EXPECT_EQ(a.GetCounter()->GetCount(), 2);

        hc::SharedPtr<Counted> c(new Counted(2));
        // b leaves the first object, whose count falls from 2 to 1, and joins c's, which rises
        // from 1 to 2. Neither reaches zero, so both objects stay alive.
        b = c;
        EXPECT_EQ(a.GetCounter()->GetCount(), 1);
        EXPECT_EQ(c.GetCounter()->GetCount(), 2);
        EXPECT_EQ(Counted::alive, 2);
        // The second object loses its two owners one after the other and dies; only a's object is
        // left.
        c = hc::SharedPtr<Counted>();
        b = hc::SharedPtr<Counted>();
        EXPECT_EQ(Counted::alive, 1);

        hc::SharedPtr<Derived> d(new Derived());
        // The conversion has to join the existing counter. A second counter for the same object
        // would end in a second delete.
        hc::SharedPtr<Counted> base(d);
        EXPECT_EQ(base.GetCounter(), d.GetCounter());
        EXPECT_EQ(base->value, 7);
        d.Reset();
        EXPECT_EQ(Counted::alive, 2); // the base pointer still owns it
        EXPECT_EQ(base.DynamicCast<Derived>()->value, 7);
    }
    EXPECT_EQ(Counted::alive, 0);
}

namespace {
struct PlainBase {
    int base = 1;
}; // no virtual destructor
struct OwnsText : PlainBase {
    // A hundred characters do not fit the small inline buffer of the common std::string
    // implementations, so the text sits on the heap and a skipped destructor leaks it.
    std::string text = std::string(100, 't'); // leaks unless deleted as OwnsText
};
} // namespace

TEST(SharedPtrTest, ObjectIsDeletedAsTheTypeItWasMadeWith)
{
    // The argument is an OwnsText pointer although the owner is declared for PlainBase. Deleting
    // through PlainBase would be undefined behaviour, so the real type has to be remembered at
    // construction.
    hc::SharedPtr<PlainBase> base(new OwnsText());
    EXPECT_EQ(base->base, 1);
    base.Reset(); // LeakSanitizer reports the text if only the base part went
}

TEST(SharedPtrTest, CounterBlocksAreReusedLastReleasedFirst)
{
    using Counter = hc::TemplatedReferenceCounter<Counted>;
    hc::SharedPtr<Counted> warm(new Counted());
    warm.Reset();
    hc::SharedPtr<Counted> a(new Counted());
    hc::SharedPtr<Counted> b(new Counted());
    // Kept only as addresses to compare; nothing is read through them once the blocks are
    // released.
    const hc::ReferenceCounter* counterA = a.GetCounter();
    const hc::ReferenceCounter* counterB = b.GetCounter();
    // Read after a and b have taken their blocks, so the later difference of 2 comes from their
    // release alone.
    const uint32_t freeBefore = Counter::FreeBlockCount();
    a.Reset();
    b.Reset();
    EXPECT_EQ(Counter::FreeBlockCount(), freeBefore + 2);
    // b was released last, so its block is on top of the free list: c gets b's block, then d gets
    // a's.
    hc::SharedPtr<Counted> c(new Counted());
    EXPECT_EQ(c.GetCounter(), counterB);
    hc::SharedPtr<Counted> d(new Counted());
    EXPECT_EQ(d.GetCounter(), counterA);
}

namespace {

struct PooledBase : hc::Pooled<PooledBase> {
    virtual ~PooledBase() = default;
    char bytes[16] = {};
};

struct BiggerThanItsPool : PooledBase {
    char more[256] = {};
};

} // namespace

// A class derived from a pooled one is bigger than the pool's blocks: it
// must get a block of its own size, and never enter the pool.
TEST(PooledTest, DerivedClassGetsABlockOfItsOwnSize)
{
    for (int i = 0; i < 3; ++i) {
        PooledBase* object = new BiggerThanItsPool();
        static_cast<BiggerThanItsPool*>(object)->more[255] = 1;  // beyond a pool block
        const uint32_t freeBefore = PooledBase::FreeBlockCount();
        // The delete goes through the base pointer. Because the destructor is virtual, a
        // deallocation function that takes a size receives that of the complete object, which
        // tells a bigger class from a pool block.
        delete object;
        EXPECT_EQ(PooledBase::FreeBlockCount(), freeBefore);
    }
    // The pool itself still hands blocks out again.
    PooledBase* first = new PooledBase();
    delete first;
    // Includes the block freed just above, hence at least 1. Taking that block again must lower
    // the count by exactly one.
    const uint32_t parked = PooledBase::FreeBlockCount();
    EXPECT_GE(parked, 1u);
    PooledBase* second = new PooledBase();
    EXPECT_EQ(second, first);
    EXPECT_EQ(PooledBase::FreeBlockCount(), parked - 1);
    delete second;
}

TEST(WeakPtrTest, LocksWhileTheObjectLivesAndEmptiesAfter)
{
    hc::SharedPtr<Counted> owner(new Counted(5));
    hc::WeakPtr<Counted> weak(owner);
    EXPECT_EQ(owner.GetCounter()->GetWeakPointerCount(), 1u);
    {
        // The lock is a second owner for the length of this block, so the count is 2 inside and 1
        // again after it.
        hc::SharedPtr<Counted> locked = weak.Lock();
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked->value, 5);
        EXPECT_EQ(owner.GetCounter()->GetCount(), 2);
    }
    hc::WeakPtr<Counted> copy(weak);
    hc::WeakPtr<Counted> assigned;
    assigned = copy;
    EXPECT_EQ(owner.GetCounter()->GetWeakPointerCount(), 3u);
    {
        // Raises the number of observers from 3 to 4 until the closing brace.
        hc::WeakPtr<Counted> scoped(owner);
    }
    EXPECT_EQ(owner.GetCounter()->GetWeakPointerCount(), 3u); // a destroyed weak pointer unregisters

    // Drops the only owner. All three observers must be emptied, including those bound by copy and
    // by assignment rather than from the owner.
    owner.Reset();
    EXPECT_FALSE(weak.Lock());
    EXPECT_FALSE(copy.Lock());
    EXPECT_FALSE(assigned.Lock());
    EXPECT_FALSE(weak.IsBound());

    // Rebinding an invalidated weak pointer to a new object works.
    hc::SharedPtr<Counted> next(new Counted(6));
    weak = next;
    ASSERT_TRUE(weak.Lock());
    EXPECT_EQ(weak.Lock()->value, 6);
}

TEST(WeakPtrTest, FromAnEmptyPointerIsNeverRegistered)
{
    // Braces are needed: with parentheses this would declare a function instead of a variable.
    hc::WeakPtr<Counted> weak{hc::SharedPtr<Counted>()};
    EXPECT_FALSE(weak.Lock());
    EXPECT_FALSE(weak.IsBound());
    hc::WeakPtr<Counted> copy(weak);
    EXPECT_FALSE(copy.Lock());
}

TEST(WeakPtrTest, WeakPointersAreInvalidatedBeforeTheDestructorRuns)
{
    // Both start as true, so the test also fails if the destructor never runs and leaves them
    // untouched.
    bool locked = true;
    bool bound = true;
    auto* object = new Observed();
    hc::SharedPtr<Observed> owner(object);
    hc::WeakPtr<Observed> weak(owner);
    object->weak = &weak;
    object->lockedInDestructor = &locked;
    object->boundInDestructor = &bound;
    owner.Reset();
    EXPECT_FALSE(locked);
    EXPECT_FALSE(bound);
}

TEST(IntrusivePtrTest, AdoptsTheObjectsOwnCounterAndSharesItself)
{
    Intrusive::alive = 0;
    auto* object = new Intrusive();
    // The counter can be read before any shared pointer exists, because it belongs to the object.
    // Adoption must use this one and bring it to 1.
    const hc::ReferenceCounter* own = hc::IntrusivePtrBase<Intrusive>::GetCounter(object);
    hc::SharedPtr<Intrusive> first(object);
    EXPECT_EQ(first.GetCounter(), own);
    EXPECT_EQ(own->GetCount(), 1);
    // Starts from the raw object yet joins the same counter. It relies on the object being owned
    // already.
    hc::SharedPtr<Intrusive> second = object->GetSharedPtr();
    EXPECT_EQ(own->GetCount(), 2);
    hc::WeakPtr<Intrusive> weak = object->GetWeakPtr();
    first.Reset();
    EXPECT_EQ(Intrusive::alive, 1);
    second.Reset();
    EXPECT_EQ(Intrusive::alive, 0);
    EXPECT_FALSE(weak.Lock());
}

// Copies and releases on many threads at once, with weak pointers locking
// while the last owner lets go: every object dies exactly once, and a lock
// that wins returns a live object.
TEST(SharedPtrThreadsTest, ConcurrentCopiesReleasesAndLocks)
{
    Counted::alive = 0;
    constexpr int kRounds = 300;
    constexpr int kThreads = 6;
    for (int round = 0; round < kRounds; ++round) {
        hc::SharedPtr<Counted> owner(new Counted(round));
        hc::WeakPtr<Counted> weak(owner);
        std::atomic<int> ready{0};
        std::atomic<bool> bad{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Threads 0, 2 and 4 start as owners; 1, 3 and 5 start empty and can reach the object
            // only by locking.
            hc::SharedPtr<Counted> mine = t % 2 == 0 ? owner : hc::SharedPtr<Counted>();
            // The lambda is mutable so that it can reset its own copy of mine. The other names are
            // captured by reference, which holds because the threads are joined before the round
            // ends.
            threads.emplace_back([&, mine, t]() mutable {
                ++ready;
                // Start line for six workers and the main thread: nobody goes on until ready
                // reaches 7, so the releases and locks really overlap.
                while (ready.load() < kThreads + 1)
                    std::this_thread::yield();
                for (int i = 0; i < 20; ++i) {
                    hc::SharedPtr<Counted> copy = mine;
                    hc::WeakPtr<Counted> localWeak(weak);
                    // An empty result is fine, as the object may be gone by now. Only a returned
                    // object with another value is wrong, since each round stores its own number.
                    if (hc::SharedPtr<Counted> locked = localWeak.Lock()) {
                        if (locked->value != round)
                            bad = true;
                    }
                }
                if (t % 2 == 0)
                    mine.Reset();
            });
        }
        ++ready;
        while (ready.load() < kThreads + 1)
            std::this_thread::yield();
        owner.Reset();
        for (auto& thread : threads)
            thread.join();
        EXPECT_FALSE(bad.load());
        EXPECT_FALSE(weak.Lock());
        // Stops at the first bad round, as a surviving object would otherwise be hidden by the
        // count carried into the next ones.
        ASSERT_EQ(Counted::alive.load(), 0) << "round " << round;
    }
}

namespace {
// The object is deleted while owner still counts it, which would leave owner to delete it again.
void DeleteIntrusiveDirectly()
{
    auto* object = new Intrusive();
    hc::SharedPtr<Intrusive> owner(object);
    delete object;
}
// Nothing owns this object and it lives on the stack, so a shared pointer to it would end up
// deleting stack memory.
void ShareUnownedIntrusive()
{
    Intrusive object;
    (void)object.GetSharedPtr();
}
void AdoptTwice()
{
    auto* object = new Intrusive();
    hc::SharedPtr<Intrusive> first(object);
    // Made from the raw pointer instead of from first, so it claims an object that already has an
    // owner.
    hc::SharedPtr<Intrusive> second(object);
}
// Asks the dying object for a shared pointer to itself.
struct SelfSharing : hc::IntrusivePtrBase<SelfSharing> {
    // The last owner has gone when this runs, so a new shared pointer would outlive the object.
    ~SelfSharing() { (void)GetSharedPtr(); }
};
void ShareWhileDying()
{
    hc::SharedPtr<SelfSharing> owner(new SelfSharing());
    owner.Reset();
}
void DereferenceEmpty()
{
    hc::SharedPtr<Counted> empty;
    (void)empty->value;
}
// Unlike plain Get, which answers null for an empty pointer, passing true is expected to stop the
// process.
void GetForbiddingNull()
{
    hc::SharedPtr<Counted> empty;
    (void)empty.Get(true);
}
} // namespace

TEST(SharedPtrDeathTest, MisusesStopTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto stopped = testing::ExitedWithCode(hc::kAssertionExitCode);
    EXPECT_EXIT(DeleteIntrusiveDirectly(), stopped, "");
    EXPECT_EXIT(ShareUnownedIntrusive(), stopped, "");
    EXPECT_EXIT(AdoptTwice(), stopped, "");
    EXPECT_EXIT(ShareWhileDying(), stopped, "");
    EXPECT_EXIT(DereferenceEmpty(), stopped, "");
    EXPECT_EXIT(GetForbiddingNull(), stopped, "");
}

// Many observers of one object, dropped in a scrambled order: the counter's
// list stays exact, and the ones left are all invalidated when it dies.
TEST(WeakPtrTest, ManyObserversComeAndGoInAnyOrder)
{
    hc::SharedPtr<Counted> owner(new Counted(1));
    std::vector<std::unique_ptr<hc::WeakPtr<Counted>>> weak;
    for (int i = 0; i < 1000; ++i)
        weak.push_back(std::make_unique<hc::WeakPtr<Counted>>(owner));
    EXPECT_EQ(owner.GetCounter()->GetWeakPointerCount(), 1000u);
    // i takes the 334 values 0, 3, up to 999, giving the indices 0, 21, 42 and so on. As 7 and
    // 1000 share no factor, no index comes twice, so 666 observers are left.
    for (size_t i = 0; i < weak.size(); i += 3)
        weak[(i * 7) % weak.size()].reset();
    size_t left = 0;
    for (const auto& w : weak)
        left += w ? 1 : 0;
    EXPECT_EQ(owner.GetCounter()->GetWeakPointerCount(), left);
    for (const auto& w : weak) {
        if (w) {
            ASSERT_TRUE(w->Lock());
        }
    }
    owner.Reset();
    for (const auto& w : weak) {
        if (w) {
            EXPECT_FALSE(w->Lock());
        }
    }
}
