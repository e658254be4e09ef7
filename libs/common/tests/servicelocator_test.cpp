/*
 * Checks that the locator and the singleton build a shared object once, even when eight threads
 * ask together, and that per-request types are built anew for each request. The probe types count
 * constructions or live objects in static members, so a test sees how often something was built
 * and not just which pointer came back. A type is registered before it is requested, and the last
 * argument of Register picks the lifetime: false shares one instance, true makes a new one each
 * time. The static counts carry over between tests in one process unless a test resets them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "hv/common/Once.h"
#include "hv/common/ServiceLocator.h"

namespace hc = hv::common;

namespace {

struct SharedService {
    static std::atomic<int> made;
    SharedService()
    {
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // widen the race
    }
};
std::atomic<int> SharedService::made{0};

struct PerRequestView : hc::IntrusivePtrBase<PerRequestView> {
    // Counts live objects, not constructions, so a release shows too: two made and one reset
    // leaves 1.
    static std::atomic<int> alive;
    PerRequestView() { ++alive; }
    ~PerRequestView() { --alive; }
};
std::atomic<int> PerRequestView::alive{0};

hc::SharedPtr<PerRequestView> MakeView() { return hc::SharedPtr<PerRequestView>(new PerRequestView()); }

// A small graph: a per-request page built from a new view and two shared services.
struct Config {
    // A plain int is enough because the graph is built on one thread; SharedService is made under
    // a race and needs an atomic.
    static int made;
    Config() { ++made; }
};
int Config::made = 0;
struct Session {
    static int made;
    explicit Session(hc::SharedPtr<Config> c) : config(std::move(c)) { ++made; }
    hc::SharedPtr<Config> config;
};
int Session::made = 0;
struct Page : hc::IntrusivePtrBase<Page> {
    Page(hc::SharedPtr<Session> s, hc::SharedPtr<Config> c, hc::SharedPtr<PerRequestView> v)
        : session(std::move(s)), config(std::move(c)), view(std::move(v))
    {
    }
    hc::SharedPtr<Session> session;
    hc::SharedPtr<Config> config;
    hc::SharedPtr<PerRequestView> view;
};

// Runs while the locator is already serving a request for Session, so a Get nested inside a
// factory has to work for another type.
hc::SharedPtr<Session> MakeSession()
{
    return hc::SharedPtr<Session>(new Session(hc::ServiceLocator::Get<Config>()));
}
// C++ leaves the order of the three nested requests open, so Config may be made directly or on
// behalf of Session first. Both routes must end at the same Config.
hc::SharedPtr<Page> MakePage()
{
    return hc::SharedPtr<Page>(new Page(hc::ServiceLocator::Get<Session>(), hc::ServiceLocator::Get<Config>(),
                                        hc::ServiceLocator::Get<PerRequestView>()));
}

} // namespace

TEST(ServiceLocatorTest, ConcurrentFirstRequestsCreateOneSharedInstance)
{
    hc::ServiceLocator::Register<SharedService>(false);
    std::vector<SharedService*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the vector is never resized, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = hc::ServiceLocator::Get<SharedService>().Get(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(SharedService::made.load(), 1);
    for (SharedService* s : seen)
        EXPECT_EQ(s, seen[0]);
}

TEST(ServiceLocatorTest, PerRequestTypesGiveFreshObjects)
{
    hc::ServiceLocator::Register<PerRequestView>(&MakeView, true);
    PerRequestView::alive = 0;
    hc::SharedPtr<PerRequestView> a = hc::ServiceLocator::Get<PerRequestView>();
    hc::SharedPtr<PerRequestView> b = hc::ServiceLocator::Get<PerRequestView>();
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(PerRequestView::alive.load(), 2);
    a.Reset();
    EXPECT_EQ(PerRequestView::alive.load(), 1);
}

TEST(ServiceLocatorTest, FactoriesBuildTheGraphLazilyAndReuseSharedServices)
{
    hc::ServiceLocator::Register<PerRequestView>(&MakeView, true);
    hc::ServiceLocator::Register<Config>(false);
    hc::ServiceLocator::Register<Session>(&MakeSession, false);
    hc::ServiceLocator::Register<Page>(&MakePage, true);
    // This request runs MakePage, which pulls in Session, Config and a view. The second request
    // runs it again but finds both shared services made, so their counts stay at 1 while the view
    // is new.
    hc::SharedPtr<Page> first = hc::ServiceLocator::Get<Page>();
    hc::SharedPtr<Page> second = hc::ServiceLocator::Get<Page>();
    EXPECT_EQ(Config::made, 1);
    EXPECT_EQ(Session::made, 1);
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_NE(first->view.Get(), second->view.Get());
    EXPECT_EQ(first->session.Get(), second->session.Get());
    EXPECT_EQ(first->config.Get(), first->session->config.Get());
}

namespace {
struct NeverRegistered {};
void GetUnregistered() { (void)hc::ServiceLocator::Get<NeverRegistered>(); }

struct SelfDependent {};
// Requests the type it is in the middle of making, so the return is reached only if that inner
// request comes back.
hc::SharedPtr<SelfDependent> MakeSelfDependent()
{
    (void)hc::ServiceLocator::Get<SelfDependent>();
    return hc::SharedPtr<SelfDependent>(new SelfDependent());
}
void GetSelfDependent()
{
    hc::ServiceLocator::Register<SelfDependent>(&MakeSelfDependent, false);
    (void)hc::ServiceLocator::Get<SelfDependent>();
}
} // namespace

TEST(ServiceLocatorDeathTest, UnregisteredAndSelfDependentTypesStop)
{
    // This style starts each death test in a freshly run process, which keeps it independent of
    // threads in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GetUnregistered(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
    // Would otherwise wait for itself forever.
    EXPECT_EXIT(GetSelfDependent(), testing::ExitedWithCode(hc::kAssertionExitCode), "");
}

namespace {
struct ProcessWide {
    static std::atomic<int> made;
    ProcessWide()
    {
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // widen the race
    }
};
std::atomic<int> ProcessWide::made{0};
} // namespace

TEST(SingletonTest, ConcurrentFirstAccessesCreateOneInstance)
{
    std::vector<ProcessWide*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &hc::Singleton<ProcessWide>::GetInstance(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ProcessWide::made.load(), 1);
    for (ProcessWide* p : seen)
        EXPECT_EQ(p, seen[0]);
}
