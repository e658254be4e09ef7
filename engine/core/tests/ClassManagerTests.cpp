/*
 * Exercises the class registry through three small service classes, each with a static record that
 * the registry is handed and writes to. A class goes in through RegisterClass, an object comes
 * from Create, and Publish binds that object to an interface name which FindService then resolves.
 * Destructors log their class name in g_destroyed, so tests can read the order and number of
 * deletions. The records and the log outlive a single test, and the fixture therefore resets them
 * before the test body runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/com/ClassManager.h"

namespace {

std::vector<std::string> g_destroyed;

// The number makes each instantiation a separate type with its own static record, so one template
// stands for several registered classes.
template <int N>
class Service : public com::Object {
public:
    static com::ClassRecord record;
    ~Service() override { g_destroyed.push_back(record.name); }
    // Publish is given just an object and a name; this override is the way from an object to its
    // class record.
    const com::ClassRecord* GetClassRecord() const override { return &record; }
};

template <>
com::ClassRecord Service<1>::record{"big::ImplementationKyvFS", &com::CreateObject<Service<1>>, sizeof(Service<1>),
                                    nullptr, nullptr};
template <>
com::ClassRecord Service<2>::record{"loa::Implementation", &com::CreateObject<Service<2>>, sizeof(Service<2>), nullptr,
                                    nullptr};
template <>
com::ClassRecord Service<3>::record{"loa::ImplementationPreload", &com::CreateObject<Service<3>>, sizeof(Service<3>),
                                    nullptr, "loa::PreloadInterface"};

class ClassRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        g_destroyed.clear();
        for (com::ClassRecord* r : {&Service<1>::record, &Service<2>::record, &Service<3>::record}) {
            // The registry is new for each test but the records are static, so an instance pointer
            // left by an earlier test has to go before the record is registered again.
            r->instance = nullptr;
            ASSERT_TRUE(registry.RegisterClass(r));
        }
        // Publication writes the records: every test starts from their first state.
        Service<1>::record.interfaceName = nullptr;
        Service<2>::record.interfaceName = nullptr;
        Service<3>::record.interfaceName = "loa::PreloadInterface";
    }
    com::ClassManager registry;
};

TEST_F(ClassRegistry, RegistrationRefusesDuplicatesAndIncompleteRecords) {
    EXPECT_FALSE(registry.RegisterClass(&Service<1>::record));
    // Value-initialised, so its name is null: a record without a name is refused.
    com::ClassRecord unnamed{};
    EXPECT_FALSE(registry.RegisterClass(&unnamed));
    EXPECT_FALSE(registry.RegisterClass(nullptr));
    EXPECT_EQ(registry.ClassCount(), 3u);
}

TEST_F(ClassRegistry, LookupsByClassAndInterfaceName) {
    com::Object* big = registry.CreateAndPublish("big::ImplementationKyvFS", "big::Interface");
    ASSERT_NE(big, nullptr);
    // Create followed by Publish takes the two steps that CreateAndPublish does in one call.
    com::Object* loa = registry.Create("loa::Implementation");
    ASSERT_NE(loa, nullptr);
    ASSERT_TRUE(registry.Publish(loa, "loa::Interface"));
    EXPECT_FALSE(registry.Publish(loa, "loa::Interface"));  // the name is taken

    // FindInstance goes by class name and FindService by interface name; both lead to the
    // published object.
    EXPECT_EQ(registry.FindInstance("big::ImplementationKyvFS"), big);
    EXPECT_EQ(registry.FindService("loa::Interface"), loa);
    EXPECT_EQ(registry.FindClass("loa::Implementation"), &Service<2>::record);
    EXPECT_EQ(registry.FindInterface("big::Interface"), &Service<1>::record);
    EXPECT_STREQ(Service<1>::record.interfaceName, "big::Interface");
    EXPECT_EQ(Service<1>::record.objectSize, sizeof(Service<1>));
    // A class may name its interface without being published; its instance stays empty.
    EXPECT_EQ(registry.FindInterface("loa::PreloadInterface"), &Service<3>::record);
    EXPECT_EQ(registry.FindInstance("loa::ImplementationPreload"), nullptr);

    EXPECT_EQ(registry.FindInstance("nope"), nullptr);
    EXPECT_EQ(registry.FindService("nope"), nullptr);
    EXPECT_EQ(registry.FindClass(nullptr), nullptr);
    EXPECT_EQ(registry.Create("nope"), nullptr);
}

TEST_F(ClassRegistry, ShutDownReleasesTheLastPublishedFirstAndClearsInstances) {
    registry.CreateAndPublish("big::ImplementationKyvFS", "big::Interface");
    registry.CreateAndPublish("loa::Implementation", "loa::Interface");
    com::Object* preload = registry.Create("loa::ImplementationPreload");
    registry.Publish(preload, "loa::PreloadInterface");
    registry.Publish(preload, "loa::PreloadAlias");  // one instance under two names is destroyed once
    // Counts published names, not objects: three objects under four names give 4, while the
    // release below logs three deletions.
    EXPECT_EQ(registry.ServiceCount(), 4u);
    registry.ReleaseServices();
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"loa::ImplementationPreload", "loa::Implementation",
                                                     "big::ImplementationKyvFS"}));
    EXPECT_EQ(Service<1>::record.instance, nullptr);
    EXPECT_EQ(Service<3>::record.instance, nullptr);
    EXPECT_EQ(registry.FindService("big::Interface"), nullptr);
    EXPECT_EQ(registry.ServiceCount(), 0u);
}

TEST_F(ClassRegistry, UnpublishKeepsTheInstanceAlive) {
    com::Object* big = registry.CreateAndPublish("big::ImplementationKyvFS", "big::Interface");
    EXPECT_FALSE(registry.UnregisterClass("big::ImplementationKyvFS"));  // still published
    // Unpublish empties the record's instance and frees the name but does not delete the object.
    // From here the test owns it, hence the delete at the end.
    EXPECT_TRUE(registry.Unpublish("big::Interface"));
    EXPECT_EQ(Service<1>::record.instance, nullptr);
    EXPECT_TRUE(g_destroyed.empty());
    EXPECT_TRUE(registry.UnregisterClass("big::ImplementationKyvFS"));
    delete big;
}

TEST(ClassManagerGlobal, OneProcessWideRegistry) { EXPECT_EQ(&com::ClassManager::Get(), &com::ClassManager::Get()); }

}  // namespace

// Look-ups are remembered per thread: every change of the publications, and
// every other manager, must be seen at once.
TEST_F(ClassRegistry, FindServiceFollowsEveryChangeOfThePublications) {
    com::Object* first = registry.CreateAndPublish("big::ImplementationKyvFS", "big::Interface");
    ASSERT_EQ(registry.FindService("big::Interface"), first);
    ASSERT_TRUE(registry.Unpublish("big::Interface"));
    // The look-up above has already remembered this name, so an answer kept past Unpublish would
    // show here as the old object.
    EXPECT_EQ(registry.FindService("big::Interface"), nullptr);
    com::Object* second = registry.Create("big::ImplementationKyvFS");
    ASSERT_TRUE(registry.Publish(second, "big::Interface"));
    EXPECT_EQ(registry.FindService("big::Interface"), second);
    delete first;

    // The name is compared as text, whatever buffer holds it.
    char name[32] = "big::Interface";
    EXPECT_EQ(registry.FindService(name), second);
    // Same buffer, new text: a look-up remembered by the pointer would wrongly return the big
    // service here.
    std::snprintf(name, sizeof name, "loa::Interface");
    EXPECT_EQ(registry.FindService(name), nullptr);

    registry.ReleaseServices();
    EXPECT_EQ(registry.FindService("big::Interface"), nullptr);

    // Managers made one after another in the same place share nothing.
    for (int round = 0; round < 2; ++round) {
        // Each round may build its manager at the address of the last one. An answer remembered by
        // address alone would leak round 0's object into round 1.
        com::ClassManager other;
        EXPECT_EQ(other.FindService("big::Interface"), nullptr) << round;
        com::Object* mine = registry.Create("big::ImplementationKyvFS");
        // The object was created by one manager and is published in another, which has had no
        // class registered. ReleaseServices on the publishing manager then deletes it.
        ASSERT_TRUE(other.Publish(mine, "big::Interface"));
        EXPECT_EQ(other.FindService("big::Interface"), mine) << round;
        other.ReleaseServices();
    }
}
