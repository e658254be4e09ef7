#include "bigfile/Loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bigfile/BigFile.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace {

using qeltest::ContainerBuilder;
using qeltest::ResourceBuilder;

// What the test callbacks build: the key they were called with, the first
// payload word of the entry, and the objects of the keys it refers to.
struct Thing {
    uint32_t key = 0;
    uint32_t value = 0;
    std::vector<Thing*> refs;
};

std::vector<uint32_t> g_calls;  // keys the callbacks were called with, in order
std::mutex g_callsLock;
void Called(uint32_t key) {
    std::lock_guard<std::mutex> guard(g_callsLock);
    g_calls.push_back(key);
}
loa::Interface* g_loader = nullptr;

void* LoadThing(loa::LoadRequest* request) {
    Called(request->key);
    Stream* stream = nullptr;
    big::Interface* files = big::GetInterface();
    if (!files->OpenEntry(request->key, &stream, 0)) return nullptr;
    StreamReader reader(stream, false);
    ResourceHeader header;
    auto* thing = new Thing;
    thing->key = request->key;
    if (header.Read(reader)) {
        reader.ReadU32(thing->value);
        // Referenced keys load into the object being built.
        thing->refs.resize(header.GetEntryCount(), nullptr);
        for (uint32_t i = 0; i < header.GetEntryCount(); ++i)
            g_loader->QueueLoad(header.GetEntry(i)->key, reinterpret_cast<void**>(&thing->refs[i]), &LoadThing,
                                "Thing.refs", 0, 0);
    }
    files->ReleaseStream(stream);
    return thing;
}

void* LoadDamaged(loa::LoadRequest* request) {
    LOA_DamagedFlag = 1;
    return LoadThing(request);
}

void* LoadNothing(loa::LoadRequest* request) {
    Called(request->key);
    return nullptr;
}

std::vector<uint32_t> g_order;
void* Mark(loa::LoadRequest* request) {
    g_order.push_back(request->userData);
    return nullptr;
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_order.clear();
        ASSERT_TRUE(LOA_Init());
        auto thing = [](uint32_t value) { return ResourceBuilder().U32(value).Build(); };
        ContainerBuilder common;
        common.Add(0x10, "a.thing", thing(100))
            .Add(0x11, "b.thing", thing(101))
            .Add(0x12, "parent.thing", ResourceBuilder().U32(102).Ref(0x10).Ref(0x11).Build())
            .Add(0x20, "a.link", qeltest::LinkResource(0x10))
            .Add(0x21, "broken.link", qeltest::Bytes(8, 0))
            .Add(0x30, "swap.ref", qeltest::SwapRefResource({{0x10, 0x11}, {0x40, 0x12}}))
            .Add(0x31, "odd.ref", ResourceBuilder().U32(0x10).U32(0x12).U32(0x11).U32(0x10).U32(0x99).Build());
        ASSERT_TRUE(qeltest::DataFolderBuilder(dir_.Path()).DataInf("Loader").Container(4, 0, common).Ok());
        ASSERT_TRUE(files_.Open(dir_.Path().c_str()));
        auto& classes = com::ClassManager::Get();
        ASSERT_TRUE(classes.Publish(&files_, "big::Interface"));
        ASSERT_TRUE(classes.Publish(&loader_, "loa::Interface"));
        g_loader = &loader_;
    }
    void TearDown() override {
        // Objects still shared are the test's to free.
        for (Thing* t : owned_) delete t;
        auto& classes = com::ClassManager::Get();
        classes.Unpublish("loa::Interface");
        classes.Unpublish("big::Interface");
        LOA_Shutdown();
        g_loader = nullptr;
    }
    Thing* Load(uint32_t key, loa::LoadCallback callback = &LoadThing) {
        Thing* out = reinterpret_cast<Thing*>(0x1);
        loader_.QueueLoad(key, reinterpret_cast<void**>(&out), callback, "test", 0, 0);
        loader_.ProcessRequests();
        Keep(out);
        return out;
    }
    void Keep(Thing* t) {
        if (!t) return;
        for (Thing* r : t->refs) Keep(r);
        if (std::find(owned_.begin(), owned_.end(), t) == owned_.end()) owned_.push_back(t);
    }
    // Releases a loaded object and frees it when that was its last reference.
    bool ReleaseThing(Thing* t) {
        if (!loader_.Release(t)) return false;
        owned_.erase(std::find(owned_.begin(), owned_.end(), t));
        delete t;
        return true;
    }

    qeltest::TempDir dir_;
    big::ImplementationKyvFS files_;
    loa::Implementation loader_;
    std::vector<Thing*> owned_;
};

TEST_F(LoaderTest, RepeatedRequestsShareOneObjectUntilTheLastRelease) {
    Thing* first = Load(0x10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 100u);
    Thing* second = Load(0x10);
    EXPECT_EQ(second, first);
    EXPECT_EQ(g_calls, std::vector<uint32_t>{0x10});
    EXPECT_EQ(loader_.GetRefCountByKey(0x10), 2);
    EXPECT_EQ(loader_.GetRefCount(first), 2);
    EXPECT_EQ(loader_.GetKey(first), 0x10u);
    EXPECT_EQ(loader_.Find(0x10), first);

    loader_.AddRef(first);
    EXPECT_EQ(loader_.GetRefCount(first), 3);
    EXPECT_FALSE(ReleaseThing(first));
    EXPECT_FALSE(ReleaseThing(first));
    EXPECT_TRUE(ReleaseThing(first));
    EXPECT_EQ(loader_.Find(0x10), nullptr);
    EXPECT_EQ(loader_.GetRefCountByKey(0x10), 0);
    EXPECT_EQ(LOA_LoadedCount(), 0u);
}

TEST_F(LoaderTest, UnknownAndNullObjects) {
    Thing stranger;
    EXPECT_TRUE(loader_.Release(&stranger));  // never shared: the caller destroys it
    EXPECT_EQ(loader_.GetKey(nullptr), 0u);
    EXPECT_EQ(loader_.GetKey(&stranger), 0u);
    EXPECT_EQ(loader_.GetRefCount(nullptr), 0);
    loader_.AddRef(&stranger);
    EXPECT_EQ(loader_.GetRefCount(&stranger), 0);
    EXPECT_EQ(loader_.Find(0), nullptr);
    char text[16];
    EXPECT_EQ(loader_.FormatKey(text, 0, 0x1A2B), 8);
    EXPECT_STREQ(text, "00001A2B");
}

// The key goes to the new object; the old one lives on for its holders and
// is destroyed exactly once, by the last of them.
TEST_F(LoaderTest, RegisterOverALoadedKeyKeepsBothObjectsCountsHonest) {
    Thing* old = Load(0x10);
    Load(0x10);  // count 2
    auto* replacement = new Thing;
    owned_.push_back(replacement);
    loader_.Register(0x10, replacement);
    EXPECT_EQ(loader_.Find(0x10), replacement);
    EXPECT_EQ(loader_.GetRefCountByKey(0x10), 1);
    EXPECT_EQ(loader_.GetKey(old), 0u);
    EXPECT_EQ(loader_.GetRefCount(old), 2);
    loader_.AddRef(old);  // a holder of the old object may still share it
    EXPECT_EQ(loader_.GetRefCount(old), 3);

    EXPECT_FALSE(ReleaseThing(old));
    EXPECT_FALSE(ReleaseThing(old));
    EXPECT_EQ(loader_.GetRefCount(replacement), 1) << "the old object's releases never count down the new one";
    EXPECT_TRUE(ReleaseThing(old));
    EXPECT_EQ(loader_.GetRefCount(old), 0);
    EXPECT_EQ(loader_.Find(0x10), replacement);

    // A second replacement displaces the first one the same way.
    auto* third = new Thing;
    owned_.push_back(third);
    loader_.AddRef(replacement);
    loader_.Register(0x10, third);
    EXPECT_FALSE(ReleaseThing(replacement));
    EXPECT_TRUE(ReleaseThing(replacement));
    EXPECT_TRUE(ReleaseThing(third));
    EXPECT_EQ(LOA_LoadedCount(), 0u);
}

// An object is shared under one key only: a second key is refused and logged,
// and the first key keeps the object with its references.
TEST_F(LoaderTest, RegisterUnderASecondKeyIsRefused) {
    auto* thing = new Thing;
    owned_.push_back(thing);
    loader_.Register(0x500, thing);
    loader_.AddRef(thing);
    ::testing::internal::CaptureStderr();
    loader_.Register(0x501, thing);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("$k00000501 not registered"), std::string::npos) << log;
    EXPECT_NE(log.find("$k00000500"), std::string::npos) << log;
    EXPECT_EQ(loader_.Find(0x500), thing);
    EXPECT_EQ(loader_.Find(0x501), nullptr);
    EXPECT_EQ(loader_.GetKey(thing), 0x500u);
    EXPECT_EQ(loader_.GetRefCountByKey(0x500), 2);
    loader_.Register(0, thing);  // key 0 names nothing
    EXPECT_EQ(loader_.GetKey(thing), 0x500u);

    // Again under its own key: the same object, one reference (the shell of
    // a destroyed object is registered so and its count set after).
    loader_.Register(0x500, thing);
    EXPECT_EQ(loader_.GetRefCountByKey(0x500), 1);
    EXPECT_TRUE(ReleaseThing(thing));
    EXPECT_EQ(LOA_LoadedCount(), 0u);
}

Thing* g_shared = nullptr;
void* LoadShared(loa::LoadRequest*) { return g_shared; }

// A load that hands back an object shared under another key leaves it there
// and counts the requester's reference, so that no release destroys it early.
TEST_F(LoaderTest, ALoadGivingAnObjectSharedElsewhereCountsTheReference) {
    g_shared = new Thing;
    owned_.push_back(g_shared);
    loader_.Register(0x500, g_shared);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Load(0x10, &LoadShared), g_shared);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("shared as $k00000500"), std::string::npos);
    EXPECT_EQ(loader_.Find(0x10), nullptr);
    EXPECT_EQ(loader_.GetRefCountByKey(0x500), 2);
    EXPECT_FALSE(ReleaseThing(g_shared));
    EXPECT_TRUE(ReleaseThing(g_shared));
    EXPECT_EQ(LOA_LoadedCount(), 0u);
}

// An object that lost its key while still held is not shared again under
// another key: its holders' count would be split over two records.
TEST_F(LoaderTest, ADisplacedObjectIsNotRegisteredAgain) {
    Thing* old = Load(0x10);
    auto* replacement = new Thing;
    owned_.push_back(replacement);
    loader_.Register(0x10, replacement);
    ::testing::internal::CaptureStderr();
    loader_.Register(0x600, old);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("$k00000600 not registered"), std::string::npos);
    EXPECT_EQ(loader_.Find(0x600), nullptr);
    EXPECT_TRUE(ReleaseThing(old));
    EXPECT_TRUE(ReleaseThing(replacement));
    EXPECT_EQ(LOA_LoadedCount(), 0u);
}

// The table answers by key whatever order the keys were registered in;
// removals in another order leave the rest findable.
TEST_F(LoaderTest, ManyKeysInAnyOrderStayFindable) {
    constexpr uint32_t kCount = 5000;
    std::vector<uint32_t> keys(kCount);
    for (uint32_t i = 0; i < kCount; ++i) keys[i] = (i * 2654435761u) | 1u;  // scattered, odd, distinct
    std::vector<Thing> things(kCount);
    for (uint32_t i = 0; i < kCount; ++i) loader_.Register(keys[i], &things[i]);
    EXPECT_EQ(LOA_LoadedCount(), kCount);
    for (uint32_t i = 0; i < kCount; i += 2) EXPECT_TRUE(loader_.Release(&things[i]));
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(loader_.Find(keys[i]), i % 2 ? &things[i] : nullptr) << i;
        ASSERT_EQ(loader_.GetKey(&things[i]), i % 2 ? keys[i] : 0u) << i;
    }
    for (uint32_t i = 1; i < kCount; i += 2) EXPECT_TRUE(loader_.Release(&things[i]));
    EXPECT_EQ(LOA_LoadedCount(), 0u);
}

// An address the loader let go of may come back as a new object: it is
// shared under its new key alone, and the old key names nothing.
TEST_F(LoaderTest, AReleasedAddressIsSharedAgainUnderItsNewKey) {
    constexpr uint32_t kCount = 600;  // the object table grows on the way
    std::vector<Thing> things(kCount);
    for (uint32_t i = 0; i < kCount; ++i) loader_.Register(0x1000 + i, &things[i]);
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_TRUE(loader_.Release(&things[i])) << i;
    ::testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < kCount; ++i) loader_.Register(0x5000 + i, &things[i]);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(loader_.GetKey(&things[i]), 0x5000 + i) << i;
        ASSERT_EQ(loader_.Find(0x1000 + i), nullptr) << i;
        ASSERT_EQ(loader_.Find(0x5000 + i), &things[i]) << i;
        ASSERT_EQ(loader_.GetRefCount(&things[i]), 1) << i;
    }
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_TRUE(loader_.Release(&things[i])) << i;
    EXPECT_EQ(LOA_LoadedCount(), 0u);
    EXPECT_EQ(loader_.GetKey(&things[0]), 0u);
}

TEST_F(LoaderTest, KeyZeroAndCallRequests) {
    Thing* out = reinterpret_cast<Thing*>(0x1);
    loader_.QueueLoad(0, reinterpret_cast<void**>(&out), &LoadThing, nullptr, 0, 0);
    EXPECT_EQ(out, nullptr);  // at once, nothing queued
    EXPECT_EQ(LOA_GetThreadContext()->write, 0u);

    // A call request runs in queue order, after the requests before it.
    loader_.QueueLoad(0x10, nullptr, &Mark, nullptr, 1, 0);
    loader_.QueueLoad(0, nullptr, &Mark, nullptr, 2, loa::kCallRequest);
    loader_.QueueLoad(0x11, nullptr, &Mark, nullptr, 3, 0);
    loader_.ProcessRequests();
    EXPECT_EQ(g_order, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(LOA_GetThreadContext()->read, 0u);
    EXPECT_EQ(LOA_GetThreadContext()->write, 0u);
}

// An object freed while requests into it wait cancels them first: they run
// no callback and write nothing, and the requests around them still load.
TEST_F(LoaderTest, CancelledRequestsIntoAnObjectNeitherLoadNorWrite) {
    struct Holder {
        Thing* before = nullptr;
        Thing* slots[3] = {};
        Thing* after = nullptr;
    } h;
    Thing* elsewhere = nullptr;
    loader_.QueueLoad(0x10, reinterpret_cast<void**>(&elsewhere), &LoadThing, nullptr, 0, 0);
    for (Thing*& slot : h.slots) loader_.QueueLoad(0x11, reinterpret_cast<void**>(&slot), &LoadThing, nullptr, 0, 0);
    loader_.QueueLoad(0x12, reinterpret_cast<void**>(&h.after), &LoadThing, nullptr, 0, 0);
    loader_.QueueLoad(0, nullptr, &Mark, nullptr, 7, loa::kCallRequest);
    EXPECT_EQ(LOA_CancelRequestsInto(h.slots, sizeof h.slots), 3u);
    EXPECT_EQ(LOA_CancelRequestsInto(&h, 0), 0u);
    Thing poison;
    for (Thing*& slot : h.slots) slot = &poison;
    loader_.ProcessRequests();
    for (Thing* slot : h.slots) EXPECT_EQ(slot, &poison);
    EXPECT_EQ(g_calls, (std::vector<uint32_t>{0x10, 0x12, 0x11})) << "0x11 only as 0x12's reference";
    EXPECT_EQ(g_order, (std::vector<uint32_t>{7}));
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_NE(h.after, nullptr);
    EXPECT_EQ(h.before, nullptr);
    Keep(elsewhere);
    Keep(h.after);
    EXPECT_EQ(LOA_CancelRequestsInto(&h, sizeof h), 0u) << "nothing pending";
}

TEST_F(LoaderTest, ReferencedKeysLoadInTheSamePass) {
    Thing* a = Load(0x10);
    Thing* parent = Load(0x12);
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(parent->refs.size(), 2u);
    EXPECT_EQ(parent->refs[0], a);  // already loaded: shared
    ASSERT_NE(parent->refs[1], nullptr);
    EXPECT_EQ(parent->refs[1]->value, 101u);
    EXPECT_EQ(g_calls, (std::vector<uint32_t>{0x10, 0x12, 0x11}));
    EXPECT_EQ(loader_.GetRefCount(a), 2);
}

TEST_F(LoaderTest, FailedLoadsRegisterNothingAndAreRetried) {
    EXPECT_EQ(Load(0x10, &LoadNothing), nullptr);
    EXPECT_EQ(Load(0x10, &LoadNothing), nullptr);
    EXPECT_EQ(g_calls, (std::vector<uint32_t>{0x10, 0x10}));
    EXPECT_EQ(Load(0x777), nullptr);  // no such entry
    EXPECT_EQ(LOA_LoadedCount(), 0u);
}

// A key asked for through another load callback names another kind of
// object (a component key naming a world object): it is not handed out, and
// a key registered without a request stays open to every kind.
TEST_F(LoaderTest, AKeyLoadedAsOneKindIsNotHandedOutAsAnother) {
    Thing* t = Load(0x10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Load(0x10, &LoadDamaged), nullptr);
    EXPECT_EQ(loader_.GetRefCountByKey(0x10), 1) << "the refused request took no reference";
    EXPECT_EQ(Load(0x10), t);
    EXPECT_EQ(g_calls, std::vector<uint32_t>{0x10}) << "nothing was loaded again";
    auto* registered = new Thing;
    loader_.Register(0x500, registered);
    EXPECT_EQ(Load(0x500, &LoadDamaged), registered);
}

TEST_F(LoaderTest, DamagedDataIsReportedAndStillUsed) {
    Thing* t = Load(0x10, &LoadDamaged);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(loader_.Find(0x10), t);
    EXPECT_EQ(LOA_DamagedFlag.load(), 0u);
}

TEST_F(LoaderTest, LinkEntriesLoadTheTargetUnderTheLinkKey) {
    Thing* viaLink = Load(0x20);
    ASSERT_NE(viaLink, nullptr);
    EXPECT_EQ(viaLink->value, 100u);
    EXPECT_EQ(g_calls, std::vector<uint32_t>{0x10});  // called with the target key
    EXPECT_EQ(loader_.Find(0x20), viaLink);
    EXPECT_EQ(loader_.Find(0x10), nullptr);
    EXPECT_EQ(Load(0x20), viaLink);
    EXPECT_EQ(loader_.GetRefCountByKey(0x20), 2);

    // A link whose target cannot be read: the callback gets key 0.
    EXPECT_EQ(Load(0x21), nullptr);
    EXPECT_EQ(g_calls.back(), 0u);
}

TEST_F(LoaderTest, ALoadedTargetMovesToTheLinkKey) {
    Thing* target = Load(0x10);
    Load(0x10);
    Thing* viaLink = Load(0x20);
    EXPECT_EQ(viaLink, target);
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(loader_.Find(0x10), nullptr);
    EXPECT_EQ(loader_.GetRefCountByKey(0x20), 3);
    EXPECT_EQ(loader_.GetKey(target), 0x20u);
    EXPECT_FALSE(ReleaseThing(target));
    EXPECT_FALSE(ReleaseThing(target));
    EXPECT_TRUE(ReleaseThing(target));
    EXPECT_EQ(LOA_LoadedCount(), 0u);
}

TEST_F(LoaderTest, SwapTableReplacesRequestedKeys) {
    loader_.LoadSwapTable(0x30);
    EXPECT_EQ(LOA_MapSwapKey(0x10), 0x11u);
    EXPECT_EQ(LOA_MapSwapKey(0x40), 0x12u);
    EXPECT_EQ(LOA_MapSwapKey(0x11), 0x11u);
    Thing* t = Load(0x10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value, 101u);
    EXPECT_EQ(loader_.Find(0x11), t);
    EXPECT_EQ(loader_.Find(0x10), nullptr);

    loader_.LoadSwapTable(0);  // keeps the table
    EXPECT_EQ(LOA_MapSwapKey(0x10), 0x11u);
    loader_.LoadSwapTable(0x999);  // missing: empty table, loading goes on
    EXPECT_EQ(LOA_MapSwapKey(0x10), 0x10u);
}

TEST_F(LoaderTest, SwapPayloadRemainderIsIgnoredAndLaterPairsWin) {
    loader_.LoadSwapTable(0x31);  // 20 bytes: {0x10->0x12}, {0x11->0x10}, then 4 bytes
    EXPECT_EQ(LOA_MapSwapKey(0x10), 0x12u);
    EXPECT_EQ(LOA_MapSwapKey(0x11), 0x10u);
    EXPECT_EQ(LOA_MapSwapKey(0x99), 0x99u);
}

// More requests than the ring's first size are all executed, in order.
TEST_F(LoaderTest, AFullQueueGrowsInsteadOfDroppingRequests) {
    const uint32_t n = loa::kInitialQueueSlots * 2 + 7;
    for (uint32_t i = 0; i < n; ++i) loader_.QueueLoad(0, nullptr, &Mark, nullptr, i, loa::kCallRequest);
    loader_.ProcessRequests();
    ASSERT_EQ(g_order.size(), n);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(g_order[i], i);
    EXPECT_EQ(LOA_GetThreadContext()->read, 0u);
}

void* QueueMany(loa::LoadRequest*) {
    for (uint32_t i = 0; i < loa::kInitialQueueSlots + 100; ++i)
        g_loader->QueueLoad(0, nullptr, &Mark, nullptr, i, loa::kCallRequest);
    return nullptr;
}

TEST_F(LoaderTest, CallbacksMayQueueBeyondTheRing) {
    loader_.QueueLoad(0x10, nullptr, &QueueMany, nullptr, 0, 0);
    loader_.QueueLoad(0, nullptr, &Mark, nullptr, 999999, loa::kCallRequest);
    loader_.ProcessRequests();
    ASSERT_EQ(g_order.size(), loa::kInitialQueueSlots + 101);
    EXPECT_EQ(g_order.front(), 999999u);  // queued before the callback ran
    EXPECT_EQ(g_order.back(), loa::kInitialQueueSlots + 99);
}

Thing* g_nested = nullptr;
void* LoadAndProcess(loa::LoadRequest* request) {
    g_loader->QueueLoad(0x11, reinterpret_cast<void**>(&g_nested), &LoadThing, nullptr, 0, 0);
    g_loader->ProcessRequests();  // runs the rest of this thread's queue now
    return LoadThing(request);
}

TEST_F(LoaderTest, ACallbackMayProcessTheQueueItself) {
    g_nested = nullptr;
    Thing* later = nullptr;
    loader_.QueueLoad(0x10, nullptr, &LoadAndProcess, nullptr, 0, 0);
    loader_.QueueLoad(0x12, reinterpret_cast<void**>(&later), &LoadThing, nullptr, 0, 0);
    loader_.ProcessRequests();
    ASSERT_NE(g_nested, nullptr);
    ASSERT_NE(later, nullptr);
    // The nested call runs 0x12, the callback's own 0x11 and 0x12's
    // reference 0x10; then the outer callback's load of 0x10 finishes.
    EXPECT_EQ(g_calls, (std::vector<uint32_t>{0x12, 0x11, 0x10, 0x10}));
    EXPECT_EQ(later->refs[1], g_nested);
    EXPECT_EQ(LOA_GetThreadContext()->read, 0u);
    EXPECT_EQ(LOA_GetThreadContext()->write, 0u);
    Keep(g_nested);
    Keep(later);
    Keep(static_cast<Thing*>(loader_.Find(0x10)));
}

TEST_F(LoaderTest, EachThreadRunsOnlyItsOwnQueue) {
    Thing* mine = nullptr;
    Thing* theirs = nullptr;
    loader_.QueueLoad(0x10, reinterpret_cast<void**>(&mine), &LoadThing, nullptr, 0, 0);
    std::thread other([&] {
        loader_.QueueLoad(0x11, reinterpret_cast<void**>(&theirs), &LoadThing, nullptr, 0, 0);
        loader_.ProcessRequests();
        LOA_FreeThreadContext();
    });
    other.join();
    EXPECT_EQ(mine, nullptr);  // still queued here
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->value, 101u);
    loader_.ProcessRequests();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->value, 100u);
    Keep(mine);
    Keep(theirs);
}

TEST_F(LoaderTest, TwoThreadsLoadAtOnce) {
    const uint32_t keys[2] = {0x10, 0x11};
    Thing* results[2][50] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                loader_.QueueLoad(keys[t], reinterpret_cast<void**>(&results[t][i]), &LoadThing, nullptr, 0, 0);
            loader_.ProcessRequests();
            LOA_FreeThreadContext();
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 2; ++t) {
        ASSERT_NE(results[t][0], nullptr);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(results[t][i], results[t][0]);
        EXPECT_EQ(loader_.GetRefCount(results[t][0]), 50);
        Keep(results[t][0]);
    }
}

TEST_F(LoaderTest, ServiceIsRegisteredUnderItsClassName) {
    EXPECT_STREQ(loader_.GetClassRecord()->name, "loa::Implementation");
    EXPECT_STREQ(files_.GetClassRecord()->name, "big::ImplementationKyvFS");
    EXPECT_EQ(loa::GetInterface(), &loader_);
    EXPECT_EQ(big::GetInterface(), &files_);
}

}  // namespace
