/*
 * Checks that SecretServiceStore brings in its backend on first use and keeps nothing when there
 * is no bus or no backend. The loader and the maker are plain function pointers that carry no
 * state, so the file-level pointer and counters connect them to the running test. On the path
 * tested here a store's first call runs the loader, the loader registers the maker, and the maker
 * builds a fake for that store. Both registrations are static, so the fixture clears them after
 * each test.
 */
#include <gtest/gtest.h>

#include "fake_credential_store.h"
#include "launcher/controllers/CredentialStore.h"
#include "testing/ScopedEnv.h"

namespace launcher::controllers {
namespace {

using hv::common::String;

// The backend module is only there once the loader ran: these stand for both.
testing::FakeStore* s_shared = nullptr;
int s_loads = 0;
int s_made = 0;

CredentialStore* MakeSharedFront()
{
    ++s_made;
    // Each front owns its backend; all of them see the same secrets here.
    auto* store = new testing::FakeStore();
    // This copies the map, so each front starts with what the fixture stored and keeps its later
    // changes to itself. That is why second still finds token-a after first cleared alice.
    store->secrets = s_shared->secrets;
    return store;
}

void LoadBackend()
{
    ++s_loads;
    SecretServiceStore::SetBackendMaker(&MakeSharedFront);
}

void LoadNothing()
{
    ++s_loads;
}

class SecretServiceStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shared_.secrets["alice"] = "token-a";
        s_shared = &shared_;
        s_loads = 0;
        s_made = 0;
        SecretServiceStore::SetBackendMaker(nullptr);
    }
    void TearDown() override
    {
        SecretServiceStore::SetBackendMaker(nullptr);
        SecretServiceStore::SetBackendLoader(nullptr);
        s_shared = nullptr;
    }

    testing::FakeStore shared_;
    qeltest::ScopedEnvironment environment_;
};

TEST_F(SecretServiceStoreTest, LoadsItsBackendOnceOnFirstUseAndPassesEveryCallOn)
{
    environment_.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    SecretServiceStore::SetBackendLoader(&LoadBackend);
    SecretServiceStore first;
    SecretServiceStore second;
    // Making a store loads nothing: the program starts without the module.
    EXPECT_EQ(s_loads, 0);

    EXPECT_EQ(first.Lookup(String("alice")), String("token-a"));
    EXPECT_TRUE(first.Store(String("bob"), String("token-b")));
    EXPECT_EQ(first.Lookup(String("bob")), String("token-b"));
    first.Clear(String("alice"));
    EXPECT_EQ(first.Lookup(String("alice")), String());
    EXPECT_EQ(second.Lookup(String("alice")), String("token-a"));
    EXPECT_EQ(s_loads, 1);
    // One backend was made for each of the two stores, though the loader ran once: the registered
    // maker serves the second store as well.
    EXPECT_EQ(s_made, 2);
}

TEST_F(SecretServiceStoreTest, KeepsNothingWithoutABusOrABackend)
{
    struct Case {
        const char* bus;
        void (*loader)();
        int loads;
    };
    const Case cases[] = {
        {nullptr, &LoadBackend, 0},
        {"", &LoadBackend, 0},
        {"unix:path=/nonexistent", &LoadNothing, 1},
        {"unix:path=/nonexistent", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus == nullptr ? "no bus" : c.bus);
        SecretServiceStore::SetBackendMaker(nullptr);
        s_loads = 0;
        environment_.Set("DBUS_SESSION_BUS_ADDRESS", c.bus);
        SecretServiceStore::SetBackendLoader(c.loader);
        SecretServiceStore store;
        EXPECT_FALSE(store.Store(String("bob"), String("token-b")));
        EXPECT_EQ(store.Lookup(String("alice")), String());
        store.Clear(String("alice"));
        // A loader that brought nothing is not run again at every call.
        EXPECT_EQ(s_loads, c.loads);
    }
}

} // namespace
} // namespace launcher::controllers
