/*
 * Builds worlds, lists, groups, objects and component lists in a data container, loads them
 * through the world loader and checks which worlds end up started and in what state. A synchronous
 * load is finished when the call returns; a background load has to be pumped until it waits for
 * the flush (state 2), then flushed and pumped until it is idle (state 0). Test component types
 * registered through factories count their callbacks in globals that the fixture resets, so a test
 * can tell a callback that ran twice from one that ran once. Damaged and cut files go through the
 * same readers.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "anim/animation/ObjectRead.h"
#include "bigfile/Loader.h"
#include "kernel/EngineKernel.h"
#include "kernel/KeyRef.h"
#include "kernel/Wiring.h"
#include "testing/WorldTestKit.h"
#include "world/Bounds.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/World.h"
#include "world/WorldLoad.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;

// A world-level engine type for the tests: its RequestLoad builds the
// component at once, with the key's low word as its id.
constexpr uint16_t kTypeA = 40, kTypeB = 41;
// Calls of the first start pass, the second start pass and the initial-state reset, in that order.
// The counters are shared by all components of the test types, so an expected value is the number
// of components times the calls for one.
int g_started[3];
int g_loaded = 0;
class TestType : public MDF {
public:
    explicit TestType(uint16_t t) { typeKey = t; }
    void RequestLoad(void* newOwner, uint32_t key, MDF** destination) override {
        auto* c = new TestType(typeKey);
        // Only the low 16 bits become the id: key 0x06000005 gives id 5. Two components of
        // different worlds can therefore carry the same id.
        c->id = static_cast<uint16_t>(key & 0xFFFF);
        // The component records who asked for it, which lets the tests check that a world
        // component is owned by its world.
        c->owner = newOwner;
        *destination = c;
    }
    void OnLoaded() override { ++g_loaded; }
    void OnWorldStartPass1() override { ++g_started[0]; }
    void OnWorldStartPass2() override { ++g_started[1]; }
    void OnInitialStateReset() override { ++g_started[2]; }
};

// Sorted, so that the tests compare which worlds are started and not in which order they started.
// Repeated keys are kept: a world started twice would show up twice and fail the comparison.
std::vector<uint32_t> StartedKeys() {
    std::vector<uint32_t> keys;
    for (int32_t i = 0; i < WOR_GetStartedWorldCount(); ++i) keys.push_back(WOR_GetWorld(i)->key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

class WorldLoad : public WorldDataTest {
protected:
    void SetUp() override {
        ViD_SetEngineTypeFactory(kTypeA, []() -> MDF* { return new TestType(kTypeA); });
        ViD_SetEngineTypeFactory(kTypeB, []() -> MDF* { return new TestType(kTypeB); });
        // The counters are globals and outlive a test, so they start from zero here; otherwise the
        // counts would depend on which tests ran before.
        std::fill(std::begin(g_started), std::end(g_started), 0);
        g_loaded = 0;
    }
    void TearDown() override {
        // The base teardown runs while both test types are still registered; their factories are
        // taken away only afterwards. Fixtures derived from this one keep the same order.
        WorldDataTest::TearDown();
        ViD_SetEngineTypeFactory(kTypeA, nullptr);
        ViD_SetEngineTypeFactory(kTypeB, nullptr);
    }
    // Worlds 1..n, each with one object placed at x = world number.
    void AddWorlds(int n) {
        for (int i = 1; i <= n; ++i) {
            WorldFileLayout w;
            // The position is the world's number, so a test can tell from an object's x that it
            // was placed from its own file: world 2's object stands at x = 2.
            w.objects = {{ObjectKey(i), 0}};
            AddWorld(WorldKey(i), w);
            ObjectFileLayout o;
            o.position[0] = float(i);
            AddObject(ObjectKey(i), o);
        }
    }
};

TEST_F(WorldLoad, SynchronousListLoadsStartsAndPlacesEveryWorld) {
    AddWorlds(2);
    WorldFileLayout w3;
    w3.componentListKey = ComponentListKey(1);
    // The component list's key sits between two objects. A reader that gave this entry a slot
    // would yield three objects, and the check below expects two.
    w3.objects = {{ObjectKey(3), 0}, {ComponentListKey(1), 0x10000000}, {ObjectKey(4), 0}};
    AddWorld(WorldKey(3), w3);
    AddObject(ObjectKey(3), ObjectFileLayout{});
    AddObject(ObjectKey(4), ObjectFileLayout{});
    Add(ComponentListKey(1), "c.wcl",
        ComponentListFile({{ComponentKey(1), kTypeA}, {ComponentKey(2), kTypeB}, {ComponentKey(3), kTypeA}}));
    AddList(ListKey(1), {{WorldKey(1), 0}, {WorldKey(2), 0}, {WorldKey(3), 0}});
    Open();

    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1), WorldKey(2), WorldKey(3)}));
    World* current = WOR_GetCurrentWorld();
    ASSERT_NE(current, nullptr);
    // After a load the current world is the last one in the started table.
    EXPECT_EQ(current, WOR_GetWorld(WOR_GetStartedWorldCount() - 1));
    World* w1 = WOR_FindWorldByKey(WorldKey(1));
    ASSERT_NE(w1, nullptr);
    ASSERT_EQ(w1->objects.size(), 1u);
    ASSERT_NE(w1->objects[0], nullptr);
    EXPECT_EQ(w1->objects[0]->key, ObjectKey(1));
    EXPECT_EQ(w1->objects[0]->world, w1);
    EXPECT_TRUE(w1->objects[0]->status & OBJ_S_InitOnce);
    EXPECT_FLOAT_EQ(w1->objects[0]->Current().position.x, 1.0f);
    EXPECT_TRUE(w1->initialised);

    World* w3p = WOR_FindWorldByKey(WorldKey(3));
    ASSERT_EQ(w3p->objects.size(), 2u) << "the component-list entry is not an object";
    ASSERT_EQ(w3p->components.size(), 3u);
    for (MDF* c : w3p->components) {
        EXPECT_TRUE(c->flags & MDF_WorldLevel);
        EXPECT_EQ(c->owner, w3p);
    }
    // World 3 brings the only three components of this load, so three calls of each start callback
    // mean one call for each component.
    EXPECT_EQ(g_started[0], 3);
    EXPECT_EQ(g_started[1], 3);
    EXPECT_EQ(g_started[2], 3);
}

// This number is used again for kTypeSolid further down. Both uses register a factory for the same
// type, so each has to clear its own when it is done, or the next test would find the wrong type
// behind the key.
constexpr uint16_t kQueuedType = 42;
using QueuedType = LoaderReadType<kQueuedType>;

TEST_F(WorldLoad, ComponentKeyNamingAPlaceholderObjectIsNoWorldComponent) {
    ViD_SetEngineTypeFactory(kQueuedType, []() -> MDF* { return new QueuedType; });
    constexpr uint32_t kPlaceholder = 0x00200007;  // key references make placeholders in this range
    WorldFileLayout w;
    w.componentListKey = ComponentListKey(1);
    // One component key leads to a placeholder and the other to a component of a test type, so a
    // single load shows both the refused entry and the accepted one.
    w.objects = {{ObjectKey(1), 0}, {ComponentListKey(1), 0x10000000}};
    AddWorld(WorldKey(1), w);
    AddObject(ObjectKey(1), ObjectFileLayout{});
    Add(ComponentListKey(1), "c.wcl", ComponentListFile({{kPlaceholder, kQueuedType}, {ComponentKey(1), kTypeA}}));
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    uint32_t word = kPlaceholder;
    // The reference is resolved before the load, so the loader already holds a placeholder under
    // this key when the component list asks for it.
    ENG_ResolveKeyRef(ENG_GetKernel(), &word, -1, nullptr);
    loa::Interface* loader = loa::GetInterface();
    void* placeholder = loader->Find(kPlaceholder);
    ASSERT_NE(placeholder, nullptr);
    // Taken before the load as the mark to compare with: the load takes a reference when it finds
    // the placeholder, and since the entry is rejected that reference must be returned.
    const int32_t refs = loader->GetRefCount(placeholder);

    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    World* loaded = WOR_FindWorldByKey(WorldKey(1));
    ASSERT_NE(loaded, nullptr);
    // The rejected entry leaves no empty slot in the component array, unlike a bad entry in a
    // world's object list, which leaves a null.
    ASSERT_EQ(loaded->components.size(), 1u);
    EXPECT_EQ(loaded->components[0]->typeKey, kTypeA);
    EXPECT_EQ(g_loaded, 1);
    EXPECT_EQ(loader->GetRefCount(placeholder), refs) << "the reference handed in is given back";
    ViD_SetEngineTypeFactory(kQueuedType, nullptr);
}

// Deleting a placeholder takes it off the kernel's list, and the teardown
// deletes them while it walks that list.
TEST_F(WorldLoad, EveryPlaceholderIsFreedOnceAtTheKernelsEnd) {
    Open();
    loa::Interface* loader = loa::GetInterface();
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 5; ++i) {
        keys.push_back(0x00200010 + i);
        // Resolving a key that has nothing behind it makes a placeholder, so the five distinct
        // keys must put five entries on the kernel's list.
        ASSERT_NE(ENG_ResolveObjectKey(keys.back(), nullptr), nullptr);
    }
    EngineKernel* kernel = ENG_GetKernel();
    ASSERT_EQ(kernel->placeholders.size(), keys.size());
    ENG_FreePlaceholders(kernel);
    EXPECT_TRUE(kernel->placeholders.empty());
    // An empty list alone would not show that the objects are gone, so the loader is asked for
    // each key as well.
    for (uint32_t key : keys) EXPECT_EQ(loader->Find(key), nullptr) << std::hex << key;
}

// The component array becomes A with id 5, B with id 6, A with id 7; the entry of type 12 leaves
// no slot behind. Every index expected below refers to that array of three.
TEST_F(WorldLoad, WorldLevelLookupsCountByType) {
    WorldFileLayout w;
    w.componentListKey = ComponentListKey(1);
    AddWorld(WorldKey(1), w);
    Add(ComponentListKey(1), "c.wcl",
        ComponentListFile({{ComponentKey(5), kTypeA}, {ComponentKey(6), kTypeB}, {ComponentKey(7), kTypeA},
                           {ComponentKey(8), 12}}));
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    World* world = WOR_GetCurrentWorld();
    ASSERT_EQ(world->components.size(), 3u) << "type 12 is not registered: its component is absent";
    // Ranks are counted from 0 within one type, so rank 1 of type A skips the B in between and
    // gives the entry at index 2.
    MDF* third = WOR_GetNthObjectOfType(world, kTypeA, 1);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third, world->components[2]);
    EXPECT_EQ(WOR_GetNthObjectOfType(world, kTypeA, 2), nullptr);
    EXPECT_EQ(WOR_GetNthObjectOfType(world, kTypeA, -1), nullptr);
    EXPECT_EQ(WOR_GetNthObjectOfType(world, 99, 0), nullptr);
    // Starts at a value no count can have, so a call that leaves the output untouched doesn't pass
    // by luck.
    int32_t count = -1;
    EXPECT_EQ(WOR_GetComponentIndex(world, third, &count), 2);
    // The return value is the index in the whole array, while the count is the rank among
    // components of the same type: index 2, but only one A before it.
    EXPECT_EQ(count, 1);
    // The last argument is an index to search after, not a rank. After index 0 the next A is at 2,
    // and after index 2 there is none, which gives -1.
    EXPECT_EQ(WOR_FindComponentIndex(world, kTypeA, 0), 2);
    EXPECT_EQ(WOR_FindComponentIndex(world, kTypeA, 2), -1);
    EXPECT_EQ(WOR_FindComponentById(world, kTypeB, 6), world->components[1]);
    EXPECT_EQ(ENG_FindModifier(kTypeA, 7), third);
    // Type and id must both match: id 6 exists in this world, but on a component of type B.
    EXPECT_EQ(ENG_FindModifier(kTypeA, 6), nullptr);
}

TEST_F(WorldLoad, NestedGroupsYieldEachWorldOnceAndTheMaskCountsEveryPosition) {
    AddWorlds(4);
    // list 1 = {W1, group 1}, group 1 = {W2, W1, W3}: flattened W1, W2, W3
    AddGroup(GroupKey(1), {{WorldKey(2), 0}, {WorldKey(1), 0}, {WorldKey(3), 0}});
    AddList(ListKey(1), {{WorldKey(1), 0}, {GroupKey(1), 3}});
    AddList(ListKey(2), {{WorldKey(1), 0}, {WorldKey(2), 0}, {WorldKey(3), 0}});
    Open();

    // The same list is requested twice in one call, so worlds repeated across requests must be
    // joined just like those repeated through a nested group.
    const uint32_t twice[] = {ListKey(1), ListKey(1)};
    ASSERT_EQ(WOR_RequestWorldLoadKeys(twice, 2, false, false, 0, nullptr, 0), 1);
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1), WorldKey(2), WorldKey(3)}));

    // One word for each position in the list, nonzero to take it: positions 0 and 2 are worlds 1
    // and 3. World 2 was started by the load above and is gone afterwards.
    const uint32_t mask[] = {1, 0, 1};
    ASSERT_EQ(WOR_LoadListMask(ListKey(2), false, mask, 3), 1);
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1), WorldKey(3)}));
}

// The walk over list 1 passes the missing group 2, takes world 1 and enters group 1. There the
// reference back to list 1 is passed over because that list is already being walked, and world 2
// is taken. The order of the entries puts something to load after each bad reference.
TEST_F(WorldLoad, IteratorPassesOverMissingAndLoopingNestedLists) {
    AddWorlds(2);
    // list 1 names group 2 that does not exist, and group 1, which names list 1 again
    AddGroup(GroupKey(1), {{ListKey(1), 2}, {WorldKey(2), 0}});
    AddList(ListKey(1), {{GroupKey(2), 3}, {WorldKey(1), 0}, {GroupKey(1), 3}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1), WorldKey(2)}));
}

// Four refused requests: a world key where a list is needed, a null key array, a count of zero,
// and the world key once more as a background load. None may leave a load running or a world
// started, which the last two checks confirm.
TEST_F(WorldLoad, RequestsThatNameNoListAreRefused) {
    AddWorlds(1);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    EXPECT_EQ(WOR_RequestWorldLoad(WorldKey(1), false, false, 0, nullptr, 0), 0) << "a single .wor key";
    EXPECT_EQ(WOR_RequestWorldLoadKeys(nullptr, 1, false, false, 0, nullptr, 0), 0);
    const uint32_t k = ListKey(1);
    EXPECT_EQ(WOR_RequestWorldLoadKeys(&k, 0, false, false, 0, nullptr, 0), 0);
    EXPECT_EQ(WOR_RequestWorldLoad(WorldKey(1), true, false, 0, nullptr, 0), 0) << "background as well";
    EXPECT_EQ(WOR_GetStartedWorldCount(), 0);
    EXPECT_EQ(WOR_IsLoading(), 0);
}

TEST_F(WorldLoad, SynchronousLoadReplacesEveryStartedWorld) {
    AddWorlds(3);
    AddList(ListKey(1), {{WorldKey(1), 0}, {WorldKey(2), 0}});
    AddList(ListKey(2), {{WorldKey(2), 0}, {WorldKey(3), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    // A mark on the old record of world 2: a record kept across the load would still carry it.
    WOR_FindWorldByKey(WorldKey(2))->reserved = 0xABCD;
    ASSERT_EQ(WOR_LoadList(ListKey(2), false), 1);
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(2), WorldKey(3)}));
    EXPECT_EQ(WOR_FindWorldByKey(WorldKey(1)), nullptr);
    EXPECT_EQ(WOR_FindWorldByKey(WorldKey(2))->reserved, 0u) << "world 2 is read anew";
    EXPECT_EQ(WOR_GetCurrentWorld(), WOR_GetWorld(1));
}

// The sound system hears once of each load that takes worlds away (a
// synchronous load reads every world anew), and not of the first.
TEST_F(WorldLoad, ALoadThatUnloadsWorldsTellsTheSoundSystemOnce) {
    AddWorlds(3);
    AddList(ListKey(1), {{WorldKey(1), 0}, {WorldKey(2), 0}});
    AddList(ListKey(2), {{WorldKey(3), 0}});
    Open();
    // Static because the callback is a plain function without captures and can only reach a
    // variable of static lifetime. It keeps its value between runs in one process, hence the
    // separate reset.
    static int unloads = 0;
    unloads = 0;
    const ENG_Wiring* before = &ENG_Wired();
    // A copy of the current wiring with one entry replaced, so the rest of the engine keeps its
    // usual callbacks. The copy is a local, and the previous wiring is put back before it goes out
    // of scope.
    ENG_Wiring wiring = *before;
    wiring.soundWorldUnloaded = [] { ++unloads; };
    ENG_SetWiring(&wiring);
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    EXPECT_EQ(unloads, 0) << "the first load takes nothing away";
    ASSERT_EQ(WOR_LoadList(ListKey(2), false), 1);
    EXPECT_EQ(unloads, 1) << "two worlds go in one load";
    ENG_SetWiring(before);
}

struct CameraCase {
    uint32_t format;
    float stored;
    float expectKernel;  // < 0: the kernel's viewport keeps its angle
    friend void PrintTo(const CameraCase& c, std::ostream* os) { *os << "format " << c.format << " angle " << c.stored; }
};

class WorldCameras : public WorldDataTest, public ::testing::WithParamInterface<CameraCase> {};

// Old world files (formats 0 and 1 in the cases) hand their cameras to the kernel's viewports,
// while a format 2 file fills the world's own viewport records. Each case checks both sides, so a
// camera that lands in both places fails too.
TEST_P(WorldCameras, StoredCamerasReachTheKernelOnlyFromOldWorldFiles) {
    const CameraCase& c = GetParam();
    WorldFileLayout w;
    w.format = c.format;
    for (auto& cam : w.cameras) {
        cam.viewAngle = c.stored;
        // Element 12 of the flat 16-value matrix is row 3, column 0, the x of the translation; the
        // checks below read it back as m[3][0].
        cam.camera[12] = 5.0f;  // position x
    }
    AddWorld(WorldKey(1), w);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    // Read from viewport 0 before the load, while the comparison looks at viewport 3. The check
    // relies on the viewports starting with the same angle.
    const float before = ENG_GetViewport(0)->fieldOfView;
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    World* world = WOR_GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    if (c.expectKernel < 0) {
        EXPECT_FLOAT_EQ(ENG_GetViewport(3)->fieldOfView, before);
        EXPECT_FLOAT_EQ(ENG_GetViewport(3)->camMatrix.m[3][0], 0.0f);
        EXPECT_FLOAT_EQ(world->viewports[3].camMatrix.m[3][0], 5.0f);
    } else {
        EXPECT_FLOAT_EQ(ENG_GetViewport(3)->fieldOfView, c.expectKernel);
        EXPECT_FLOAT_EQ(ENG_GetViewport(3)->camMatrix.m[3][0], 5.0f);
        EXPECT_FLOAT_EQ(world->viewports[3].camMatrix.m[3][0], 0.0f) << "the world's records keep their initial state";
    }
}

// The angle is held between 0.05 and 2.8 on its way to the kernel: 3.0 comes out as 2.8, 0.01 as
// 0.05, and 1.5 passes unchanged. The negative value in the last case stands for no change at all.
INSTANTIATE_TEST_SUITE_P(Cases, WorldCameras,
                         ::testing::Values(CameraCase{0, 3.0f, 2.8f}, CameraCase{1, 0.01f, 0.05f},
                                           CameraCase{0, 1.5f, 1.5f}, CameraCase{2, 3.0f, -1.0f}));

// ---- bad data: a clear failure of that world, never a crash ----

constexpr size_t kLegacyPreset = 4 + 32 + 4;  // version 0, old version 0

struct BadWorld {
    const char* what;
    std::function<void(WorldFileLayout&)> damage;
    friend void PrintTo(const BadWorld& c, std::ostream* os) { *os << c.what; }
};

class WorldBadData : public WorldDataTest, public ::testing::WithParamInterface<BadWorld> {};

// The damaged world comes second in the list after a sound one. The load still reports success,
// and the damage must cost only the world that carries it.
TEST_P(WorldBadData, DamagedWorldIsDroppedAndTheOthersLoad) {
    WorldFileLayout good;
    AddWorld(WorldKey(1), good);
    WorldFileLayout bad;
    bad.objects = {{ObjectKey(1), 0}};
    GetParam().damage(bad);
    AddWorld(WorldKey(2), bad);
    AddObject(ObjectKey(1), ObjectFileLayout{});
    AddList(ListKey(1), {{WorldKey(1), 0}, {WorldKey(2), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1)})) << GetParam().what;
}

// The cut positions are sums of block sizes. The common start is 12 bytes and four cameras of 72
// bytes, together 300, followed by the 40 bytes of the old preset, so the component-list key
// begins at 340. A cut at 40 falls 28 bytes into the first camera.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorldBadData,
    ::testing::Values(
        BadWorld{"payload cut in the cameras", [](WorldFileLayout& w) { w.truncatePayloadAt = 40; }},
        BadWorld{"payload cut before the component-list key",
                 [](WorldFileLayout& w) { w.truncatePayloadAt = 12 + 4 * 72 + kLegacyPreset; }},
        BadWorld{"version-2 record count past the data",
                 [](WorldFileLayout& w) {
                     // the record claims 5 items of 12 bytes; 20 bytes follow
                     w.v2Records = {5};
                     // Five items of 12 bytes need 60 bytes. The count is therefore believable as
                     // a number and fails only when it is checked against the 20 bytes left.
                     w.truncatePayloadAt = 12 + 4 * 72 + kLegacyPreset + 8 + 4 + 20;
                 }},
        BadWorld{"version-1 block count past the data",
                 [](WorldFileLayout& w) {
                     // the count claims two records of 32 bytes; 40 bytes follow
                     w.version = 1;
                     w.v1Records = 2;
                     // Two records of 32 bytes need 64 bytes and 40 are there, so the first record
                     // fits and the second doesn't.
                     w.truncatePayloadAt = 12 + 4 * 72 + kLegacyPreset + 4 + 40;
                 }},
        BadWorld{"sector list past the data",
                 [](WorldFileLayout& w) {
                     w.preset.version = 1;  // sector data follows
                     SectorRecord s;
                     s.visible.assign(3, 1);
                     w.sectors.sectors = {s};
                     // The size of this preset version is measured from the bytes the builder
                     // writes; the old preset's fixed size doesn't apply to it.
                     const size_t preset = PresetBytes(w.preset).size();
                     w.truncatePayloadAt = 12 + 4 * 72 + preset + 4 + 4 + 2 + 64 + 4 + 3 + 4 + 4 + 4;
                 }},
        BadWorld{"portal count past the data",
                 [](WorldFileLayout& w) {
                     w.preset.version = 15;
                     // Nothing is cut in this case. The stored portal count is the only thing
                     // wrong, and no portal records are given to back it.
                     w.sectors.storedPortalCount = 1000000;
                 }},
        BadWorld{"payload cut at the lighting preset", [](WorldFileLayout& w) {
                     w.format = 2;
                     // The cameras of a format 2 file are counted without the 12 bytes that come
                     // first in the other cases, so 288 is the point right behind the fourth
                     // camera.
                     w.truncatePayloadAt = 4 * 72;
                 }}));

TEST_F(WorldLoad, BadObjectEntriesLeaveEmptySlotsAndDamagedObjectsAreDropped) {
    WorldFileLayout w;
    // A good object first, then three entries that fail in different ways: a key of another kind,
    // a file that is cut short, and a key that is not in the container.
    w.objects = {{ObjectKey(1), 0}, {ListKey(9), 0}, {ObjectKey(2), 0}, {ObjectKey(3), 0}};
    AddWorld(WorldKey(1), w);
    Add(ListKey(9), "not-an-object.wol", WorldListFile({}));
    AddObject(ObjectKey(1), ObjectFileLayout{});
    Bytes cut = ObjectFile(ObjectFileLayout{});
    // Cuts the finished file itself, header included in the 60 bytes that stay, so the sizes the
    // file states no longer agree with its length.
    cut.resize(60);
    Add(ObjectKey(2), "cut.obj", cut);
    // ObjectKey(3) is missing from the container
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    World* world = WOR_GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    // Failed entries keep their place. The array stays as long as the list in the file, so an
    // object's index doesn't shift when an earlier one is dropped, and code walking the array must
    // expect null.
    ASSERT_EQ(world->objects.size(), 4u);
    EXPECT_NE(world->objects[0], nullptr);
    EXPECT_EQ(world->objects[1], nullptr);
    EXPECT_EQ(world->objects[2], nullptr);
    EXPECT_EQ(world->objects[3], nullptr);
}

TEST_F(WorldLoad, MoreThanTwoThousandFortyEightWorldsAreRefusedUpFront) {
    std::vector<ListEntry> entries;
    // One world more than the limit. They are real entries in the container, so the number alone
    // is what makes the request fail.
    for (uint32_t i = 1; i <= WOR_MaxPendingWorlds + 1; ++i) {
        AddWorld(WorldKey(i), WorldFileLayout{});
        entries.push_back({WorldKey(i), 0});
    }
    AddList(ListKey(1), entries);
    AddWorlds(1);
    AddList(ListKey(2), {{WorldKey(1), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(2), false), 1);
    // The synchronous call counts the worlds before it unloads anything, which is why world 1 is
    // still started afterwards.
    EXPECT_EQ(WOR_LoadList(ListKey(1), false), 0);
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1)})) << "the refused request changed nothing";
    ASSERT_EQ(WOR_LoadList(ListKey(1), true), 1) << "the background request is taken...";
    // The background request learns of the excess only while it runs, so the test waits for it to
    // leave state 1 and then flushes it like any other load.
    ASSERT_TRUE(PumpUntil([] { return WOR_GetLoadState() != 1; }));
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_GetLoadState() == 0; }));
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1)})) << "...and ends without reading";
}

// ---- background loads ----

TEST_F(WorldLoad, BackgroundLoadWaitsForTheFlushAndRefusesOtherRequests) {
    AddWorlds(3);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    AddList(ListKey(2), {{WorldKey(2), 0}, {WorldKey(3), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    ASSERT_EQ(WOR_LoadList(ListKey(2), true), 1);
    EXPECT_EQ(WOR_IsLoading(), 1);
    EXPECT_EQ(WOR_LoadList(ListKey(1), false), 0) << "refused while a background load runs";
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    EXPECT_EQ(WOR_LoadList(ListKey(1), true), 0) << "refused while waiting for the flush";
    // The game still runs on the old worlds until the flush.
    EXPECT_EQ(WOR_GetStartedWorldCount(), 0) << "a plain background load unloads in its prepare step";
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(2), WorldKey(3)}));
    EXPECT_NE(WOR_GetCurrentWorld(), nullptr);
}

TEST_F(WorldLoad, BackgroundLoadLeavesTheKernelsCamerasAlone) {
    WorldFileLayout w;
    // Format 0 is the one whose cameras a synchronous load passes on to the kernel, so an
    // unchanged viewport here is due to the load being in the background and not to the file.
    w.format = 0;
    for (auto& cam : w.cameras) {
        cam.viewAngle = 2.0f;
        cam.camera[12] = 5.0f;
    }
    AddWorld(WorldKey(1), w);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    const float before = ENG_GetViewport(2)->fieldOfView;
    ASSERT_EQ(WOR_LoadList(ListKey(1), true), 1);
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    ASSERT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1)}));
    EXPECT_FLOAT_EQ(ENG_GetViewport(2)->fieldOfView, before);
    EXPECT_FLOAT_EQ(ENG_GetViewport(2)->camMatrix.m[3][0], 0.0f);
}

TEST_F(WorldLoad, KeepModeKeepsThePreviousWorldsUntilTheFlush) {
    AddWorlds(3);
    AddList(ListKey(1), {{WorldKey(1), 0}, {WorldKey(2), 0}});
    AddList(ListKey(2), {{WorldKey(2), 0}, {WorldKey(3), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    // Kept to compare addresses after the flush: world 2 is in both lists and must stay the same
    // record. A synchronous load of the same two lists reads it anew.
    World* w2 = WOR_FindWorldByKey(WorldKey(2));
    ASSERT_EQ(WOR_PreloadListAndKeepCurrentWorldUntilLoaded(ListKey(2)), 1);
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1), WorldKey(2)})) << "kept until the flush";
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    // World 1 is in the first list only, so the flush takes it away at the moment world 3 starts.
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(2), WorldKey(3)}));
    EXPECT_EQ(WOR_FindWorldByKey(WorldKey(2)), w2) << "a world in both requests is not read again";
}

TEST_F(WorldLoad, CancelAfterTheReadDestroysOnlyTheNewWorlds) {
    AddWorlds(3);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    AddList(ListKey(2), {{WorldKey(2), 0}, {WorldKey(3), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    ASSERT_EQ(WOR_PreloadListAndKeepCurrentWorldUntilLoaded(ListKey(2)), 1);
    // Cancelling only now means the new worlds are already read and wait in the world table
    // without being started, so the cancel has real worlds to destroy.
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    WOR_CancelPreload();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1)}));
    // The slot count also covers worlds that are read but not started, so a value of 1 shows that
    // the table holds nothing of the cancelled request.
    EXPECT_EQ(ENG_GetKernel()->worldSlotCount, 1);
    // A new request is taken again.
    EXPECT_EQ(WOR_LoadList(ListKey(2), false), 1);
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(2), WorldKey(3)}));
}

// Unlike the ordinary cancel, which is pumped until it has ended, the forced one finishes inside
// the call: the state and the loading thread are checked without a single pump in between.
TEST_F(WorldLoad, ForcedCancelEndsABackgroundLoadAtOnce) {
    AddWorlds(2);
    AddList(ListKey(1), {{WorldKey(1), 0}, {WorldKey(2), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), true), 1);
    WOR_ForceCancelPreload();
    EXPECT_EQ(WOR_IsLoading(), 0);
    EXPECT_EQ(ENG_GetLoadingThread(), nullptr);
    EXPECT_EQ(WOR_GetStartedWorldCount(), 0);
}

TEST_F(WorldLoad, DestroyStepHonoursTheLimitPerFrame) {
    AddWorlds(1);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    OBJ_KernelState* ks = WOR_Objects();
    ASSERT_NE(ks, nullptr);
    for (int i = 0; i < 12; ++i) {
        OBJ* o = OBJ_Create();
        ASSERT_NE(o, nullptr);
        // A countdown of zero makes each object ready for destruction at once, so the number of
        // frames depends on the limit alone.
        o->destroyCountdown = 0;
        ks->asyncDestroy.Push(o);
    }
    WOR_MaxAsyncDelObjSet(5);
    ASSERT_EQ(WOR_LoadList(ListKey(1), true), 1);
    WOR_LoadState* s = WOR_GetLoadStateRecord();
    // Waits until the load has reached the destroy step and the turn is 1. From there the loop
    // below makes the pump calls itself and can count them.
    ASSERT_TRUE(PumpUntil([s] { return s->step.load() == WOR_Step::Destroy && s->turn.load() == 1; }));
    int frames = 0;
    // The bound of 10 frames makes a step that never ends show up as a wrong count and not as a
    // test that hangs.
    while (s->step.load() == WOR_Step::Destroy && s->turn.load() == 1 && frames < 10) {
        WOR_PumpLoadState();
        ++frames;
    }
    // Twelve objects at five a frame take 5, 5 and 2, which is three frames.
    EXPECT_EQ(frames, 3);
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1)}));
}

}  // namespace

namespace {

using namespace qeltest;

TEST_F(WorldLoad, ModifierLookupPrefersTheLastLoadedWorldAndInitRunsOnce) {
    for (uint32_t n : {1u, 2u}) {
        WorldFileLayout w;
        w.componentListKey = ComponentListKey(n);
        AddWorld(WorldKey(n), w);
        // both worlds carry a component of type A with id 5
        Add(ComponentListKey(n), "c" + std::to_string(n) + ".wcl", ComponentListFile({{0x06000005u, kTypeA}}));
    }
    AddList(ListKey(1), {{WorldKey(1), 0}, {WorldKey(2), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    // Both worlds answer to type A and id 5. The expected component belongs to the world at the
    // end of the started table, so the lookup has to prefer later worlds to earlier ones.
    World* last = WOR_GetWorld(WOR_GetStartedWorldCount() - 1);
    EXPECT_EQ(ENG_FindModifier(kTypeA, 5), last->components[0]);
    EXPECT_EQ(g_loaded, 2);
    WOR_InitWorld(last);  // a second initialisation changes nothing
    EXPECT_EQ(last->components.size(), 1u);
    // One call for each of the two components, both made during the load. A repeated
    // initialisation that read the component list again would raise this number and add a second
    // component.
    EXPECT_EQ(g_loaded, 2);
}

}  // namespace

namespace {

using namespace qeltest;

// Every cut of the payload of a world file (with sectors, portals, version
// blocks and a component list) and of an object file fails cleanly, with the
// header kept consistent so that the payload's own counts are what fails.
TEST_F(WorldLoad, EveryCutOfAWorldOrObjectFileFailsCleanly) {
    WorldFileLayout w;
    w.preset.version = 15;  // sector data follows
    SectorRecord s;
    s.number = 3;
    s.flags = 1;
    s.extraKind = 1;
    s.visible = {1, 2};
    s.linked = {4};
    s.boundingKind = 2;
    w.sectors.sectors = {s};
    w.sectors.portals = {PortalRecord{}};
    w.v2Records = {2, 0};
    w.componentListKey = ComponentListKey(1);
    w.objects = {{ObjectKey(1), 0}, {ComponentListKey(1), 0x10000000}};
    const Bytes world = WorldFile(w);
    ObjectFileLayout o;
    o.sectorExceptions = {1, 2};
    // No object with this key is in the container. The uncut file must load all the same, so a
    // missing father is not a reason to refuse an object.
    o.fatherKey = ObjectKey(9);
    o.components = {{ComponentKey(1), kTypeA}};
    const Bytes object = ObjectFile(o);
    const size_t worldCuts = PayloadSize(world), objectCuts = PayloadSize(object);
    // The bound is inclusive: the last copy is the whole payload and the only one that may load.
    // Keys start at 1 for the worlds and at 1000 for the cut objects, which keeps the latter apart
    // from the sound object with key 1 that the world names.
    for (size_t cut = 0; cut <= worldCuts; ++cut)
        Add(WorldKey(uint32_t(cut + 1)), "w" + std::to_string(cut) + ".wor", CutPayload(world, cut));
    for (size_t cut = 0; cut <= objectCuts; ++cut)
        Add(ObjectKey(uint32_t(cut + 1000)), "o" + std::to_string(cut) + ".obj", CutPayload(object, cut));
    AddObject(ObjectKey(1), o);
    Add(ComponentListKey(1), "c.wcl", ComponentListFile({{ComponentKey(1), kTypeA}}));
    Open();
    for (size_t cut = 0; cut <= worldCuts; ++cut) {
        // A fresh null pointer for each cut, so that a failed read cannot be taken for the result
        // of the one before.
        World* loaded = nullptr;
        wor::QueueLoad(WorldKey(uint32_t(cut + 1)), nullptr, reinterpret_cast<void**>(&loaded), WOR_LoadWorldCallback,
                       "WOR::p_Callback_LoadWorld");
        wor::ProcessRequests();
        EXPECT_EQ(loaded != nullptr, cut == worldCuts) << "cut at " << cut;
        // Destroyed at once: this world came straight from the reader and was never started, so no
        // load request would take it away.
        if (loaded) WOR_DestroyWorld(loaded, false);
    }
    for (size_t cut = 0; cut <= objectCuts; ++cut) {
        OBJ* loaded = nullptr;
        wor::QueueLoad(ObjectKey(uint32_t(cut + 1000)), nullptr, reinterpret_cast<void**>(&loaded), OBJ_ReadObject,
                       "OBJ_ReadObject");
        wor::ProcessRequests();
        EXPECT_EQ(loaded != nullptr, cut == objectCuts) << "cut at " << cut;
        if (loaded) OBJ_Destroy(loaded, false, false);
    }
}

}  // namespace

namespace {

using namespace qeltest;

TEST_F(WorldLoad, AppendModeLoadStartsTheNewWorldsAndEndsWithTheLoad) {
    AddWorlds(2);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    AddList(ListKey(2), {{WorldKey(2), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    ASSERT_EQ(WOR_LoadGroupAppendMode(ListKey(2)), 1);
    EXPECT_TRUE(WOR_GetLoadStateRecord()->appendMode);
    EXPECT_EQ(WOR_LoadGroupAppendMode(ListKey(1)), 0) << "refused while loading";
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    // The appended world is read but not started yet, so the started table still shows only the
    // first one.
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(1)})) << "kept until the flush";
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    World* w2 = WOR_FindWorldByKey(WorldKey(2));
    ASSERT_NE(w2, nullptr);
    // The new world's object has to be registered by the end of the load, which shows that the
    // world was really started and not merely read.
    EXPECT_TRUE(w2->objects[0]->status & OBJ_S_Registered);
    EXPECT_FALSE(WOR_GetLoadStateRecord()->appendMode) << "append mode ends with the load";
}

// Worlds 1 and 3 are started and the request names only world 2. The extra list names world 3 too,
// but its key has its say at the flush, and by then the prepare step has already unloaded worlds 1
// and 3. Only world 2 is left.
TEST_F(WorldLoad, ExtraKeyOfAPreloadDecidesWhatStaysAtTheFlush) {
    AddWorlds(3);
    AddList(ListKey(1), {{WorldKey(1), 0}, {WorldKey(3), 0}});
    AddList(ListKey(2), {{WorldKey(2), 0}});
    AddList(ListKey(3), {{WorldKey(2), 0}, {WorldKey(3), 0}});  // the extra list
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    ASSERT_EQ(WOR_PreloadGroup(ListKey(2), ListKey(3)), 1);
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    EXPECT_EQ(StartedKeys(), (std::vector<uint32_t>{WorldKey(2)}))
        << "the prepare step unloaded what the request does not name";
}

}  // namespace

namespace {

using namespace qeltest;

TEST_F(WorldLoad, SharedSubListsAreWalkedOnceSoDeepDiamondsDoNotHang) {
    // 40 groups, each naming the next one twice and a world of its own:
    // walked naively that is 2^40 visits.
    constexpr uint32_t kLevels = 40;
    for (uint32_t i = 1; i <= kLevels; ++i) {
        std::vector<ListEntry> e;
        // The last group has no successor and ends the chain; the others name the next group
        // twice, which doubles the paths at each level.
        if (i < kLevels) e = {{GroupKey(i + 1), 3}, {GroupKey(i + 1), 3}};
        e.push_back({WorldKey(i), 0});
        AddGroup(GroupKey(i), e);
        AddWorld(WorldKey(i), WorldFileLayout{});
    }
    AddList(ListKey(1), {{GroupKey(1), 3}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    EXPECT_EQ(WOR_GetStartedWorldCount(), int32_t(kLevels));
    // The depth-first order: the deepest world first.
    WOR_WorldList* list = WOR_BuildWorldList(std::vector<uint32_t>{ListKey(1)}.data(), 1);
    ASSERT_NE(list, nullptr);
    WOR_WorldListIterator it(list);
    ASSERT_TRUE(it.HasMore());
    // The nested groups stand before a group's own world in its entries, so the walk goes down to
    // group 40 before it gives out the first world.
    EXPECT_EQ(it.Current()->key, WorldKey(kLevels));
    WOR_ReleaseWorldList(list);
}

}  // namespace

namespace {

using namespace qeltest;

// An object type with collision bounds around the origin, so that its
// owner gets a node in the kernel spatial tree.
constexpr uint16_t kTypeSolid = 42;
class SolidType : public TestType {
public:
    SolidType() : TestType(kTypeSolid) {}
    // Has to be overridden along with the bounds: the base version builds a plain TestType, which
    // would lose the bounds below and leave its owner without a node in the tree.
    void RequestLoad(void* newOwner, uint32_t, MDF** destination) override {
        auto* c = new SolidType;
        c->owner = newOwner;
        *destination = c;
    }
    // Both pairs of corners describe the same box, from -1 to 1 on the three axes, and true
    // reports that there are bounds to use.
    bool GetCollisionBounds(mth::Vector3* a, mth::Vector3* b, mth::Vector3* c, mth::Vector3* d) override {
        *a = *c = mth::Vector3(-1.0f, -1.0f, -1.0f);
        *b = *d = mth::Vector3(1.0f, 1.0f, 1.0f);
        return true;
    }
};

class WorldLoadStart : public WorldLoad {
protected:
    void SetUp() override {
        WorldLoad::SetUp();
        ViD_SetEngineTypeFactory(kTypeSolid, []() -> MDF* { return new SolidType; });
    }
    void TearDown() override {
        WorldLoad::TearDown();
        ViD_SetEngineTypeFactory(kTypeSolid, nullptr);
    }
    // World n with one object n carrying one component of the type.
    void AddWorldWithComponent(uint32_t n, uint16_t type) {
        // The world, its object and the component share the number n, so a test can find the three
        // from one another.
        WorldFileLayout w;
        w.objects = {{ObjectKey(n), 0}};
        AddWorld(WorldKey(n), w);
        ObjectFileLayout o;
        o.components = {{ComponentKey(n), type}};
        AddObject(ObjectKey(n), o);
    }
    // Sends a segment along z through the origin, where the test boxes lie. It counts the hits
    // instead of asking whether there is one, so an object that was inserted twice gives 2 and
    // fails.
    static size_t InTree(const OBJ* o) {
        std::vector<OBJ*> hits;
        ENG_SpatialTreeQuerySegment(mth::Vector3(0.0f, 0.0f, -10.0f), mth::Vector3(0.0f, 0.0f, 10.0f), hits);
        return size_t(std::count(hits.begin(), hits.end(), o));
    }
};

TEST_F(WorldLoadStart, EveryLoadClearsTheSpatialTreeAndRebuildsItWithTheKeptObjects) {
    AddWorldWithComponent(1, kTypeSolid);
    AddWorldWithComponent(2, kTypeSolid);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    AddList(ListKey(2), {{WorldKey(1), 0}, {WorldKey(2), 0}});
    Open();
    OBJ_KernelState* ks = WOR_Objects();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    // The state counts down with each step: 2 right after the load, then 1, then active. A query
    // is of use only when both steps have run.
    EXPECT_EQ(ks->spatialTreeState, 2) << "rebuilt two frames after the load";
    WOR_StepSpatialRebuild();
    EXPECT_EQ(ks->spatialTreeState, 1);
    WOR_StepSpatialRebuild();
    EXPECT_EQ(ks->spatialTreeState, WOR_TreeActive);
    OBJ* kept = WOR_FindWorldByKey(WorldKey(1))->objects[0];
    EXPECT_EQ(InTree(kept), 1u);

    // A background load that keeps world 1.
    ASSERT_EQ(WOR_LoadList(ListKey(2), true), 1);
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    // World 1 is named by the new request, so this plain background load keeps it and its object
    // is the same one as before. Its node is not kept, as the check on the null node shows.
    ASSERT_EQ(WOR_FindWorldByKey(WorldKey(1))->objects[0], kept);
    EXPECT_EQ(ks->spatialTreeState, 2);
    EXPECT_EQ(kept->spatialNode, nullptr) << "the clear frees every node";
    WOR_StepSpatialRebuild();
    WOR_StepSpatialRebuild();
    // A count of exactly 1 covers both mistakes that matter here: a kept object left out of the
    // rebuild, and one that is inserted a second time.
    EXPECT_EQ(InTree(kept), 1u) << "a kept object is in the rebuilt tree";
    EXPECT_EQ(InTree(WOR_FindWorldByKey(WorldKey(2))->objects[0]), 1u);
}

TEST_F(WorldLoadStart, BackgroundLoadStartsTheNewObjectsInTheirInitialStateOnce) {
    AddWorldWithComponent(1, kTypeA);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), true), 1);
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    // A script changed the object before the switch; the start resets it.
    EngineKernel* k = ENG_GetKernel();
    // One slot more than there are started worlds: the world that was read waits right behind the
    // started ones, and that is where the test finds its object before the flush.
    ASSERT_EQ(k->worldSlotCount, k->startedWorldCount + 1);
    OBJ* o = k->worldTable[k->startedWorldCount]->objects[0];
    ASSERT_NE(o, nullptr);
    // Any value other than the initial one will do. If the start left out the reset to the initial
    // state, the mark would still be there at the end.
    o->customBits = 0x55;
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    EXPECT_EQ(g_started[0], 1);
    EXPECT_EQ(g_started[1], 1);
    EXPECT_EQ(g_started[2], 1) << "the object's component gets its start once";
    EXPECT_EQ(o->customBits, o->initCustomBits);
    EXPECT_FALSE(o->status & OBJ_S_PendingInit);
    // The object was waiting for its start until the flush. Both its status bit and the kernel's
    // list must be clear, or it could be started again later.
    EXPECT_EQ(WOR_Objects()->pendingInit.Count(), 0u);
}

}  // namespace

namespace {

using namespace qeltest;
using mth::Vector3;

// Compares the position and two axes; for a rotation these two fix the third. The small tolerance
// allows for rounding when placements are multiplied through two fathers.
void ExpectAt(OBJ* o, const Vector3& position, const Vector3& axisX, const Vector3& axisZ) {
    EXPECT_NEAR(o->GetPosition().x, position.x, 1e-4f);
    EXPECT_NEAR(o->GetPosition().y, position.y, 1e-4f);
    EXPECT_NEAR(o->GetPosition().z, position.z, 1e-4f);
    EXPECT_NEAR(o->GetAxisX().x, axisX.x, 1e-4f);
    EXPECT_NEAR(o->GetAxisX().y, axisX.y, 1e-4f);
    EXPECT_NEAR(o->GetAxisX().z, axisX.z, 1e-4f);
    EXPECT_NEAR(o->GetAxisZ().x, axisZ.x, 1e-4f);
    EXPECT_NEAR(o->GetAxisZ().y, axisZ.y, 1e-4f);
    EXPECT_NEAR(o->GetAxisZ().z, axisZ.z, 1e-4f);
}

// Root at (10, 0, 5) turned a quarter about z; Child, its son, at (2, 0, 0)
// in the father's frame; Grandson, Child's son, at (1, 0, 1) turned a
// quarter about x. Each stands where its stored placement puts it in its
// father's frame, once, after the world starts and after every reset.
struct HierarchyStartCase {
    // Becomes part of the test's name through the generator at the end of the suite. GoogleTest
    // accepts only letters, digits and underscores there, so the names are written without spaces.
    const char* name;
    uint32_t flags;      // 0x80: the objects keep an initial block
    bool sonsFirst;      // the object array lists the grandson, the son, the father
    bool background;     // a background load, flushed, instead of a synchronous one
    friend void PrintTo(const HierarchyStartCase& c, std::ostream* os) { *os << c.name; }
};

class HierarchyStart : public WorldLoad, public ::testing::WithParamInterface<HierarchyStartCase> {};

TEST_P(HierarchyStart, SonsStandInTheirFathersFrameOnceAfterTheStartAndAfterAReset) {
    const HierarchyStartCase& c = GetParam();
    ObjectFileLayout root, child, grandson;
    root.position[0] = 10;
    root.position[2] = 5;
    // The rows are the turned axes: the first row (0, 1, 0) is where x points after a quarter turn
    // about z. In the matrix below, z points to (0, -1, 0).
    const float quarterZ[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    const float quarterX[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    std::memcpy(root.rotation, quarterZ, sizeof(quarterZ));
    child.position[0] = 2;
    child.fatherKey = ObjectKey(1);
    grandson.position[0] = 1;
    grandson.position[2] = 1;
    std::memcpy(grandson.rotation, quarterX, sizeof(quarterX));
    grandson.fatherKey = ObjectKey(2);
    for (ObjectFileLayout* o : {&root, &child, &grandson}) o->flags = c.flags;
    AddObject(ObjectKey(1), root);
    AddObject(ObjectKey(2), child);
    AddObject(ObjectKey(3), grandson);
    WorldFileLayout w;
    // The order decides whether a son is met before its father exists. With the sons first, the
    // loader has to tie them to a father that comes later in the array.
    w.objects = c.sonsFirst ? std::vector<std::pair<uint32_t, uint32_t>>{{ObjectKey(3), 0}, {ObjectKey(2), 0}, {ObjectKey(1), 0}}
                            : std::vector<std::pair<uint32_t, uint32_t>>{{ObjectKey(1), 0}, {ObjectKey(2), 0}, {ObjectKey(3), 0}};
    AddWorld(WorldKey(1), w);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), c.background), 1);
    if (c.background) {
        ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
        WOR_FlushList();
        ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    }
    World* world = WOR_FindWorldByKey(WorldKey(1));
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->objects.size(), 3u);
    OBJ* r = OBJ_FindByKey(ObjectKey(1));
    OBJ* s = OBJ_FindByKey(ObjectKey(2));
    OBJ* g = OBJ_FindByKey(ObjectKey(3));
    ASSERT_TRUE(r && s && g);
    ASSERT_EQ(OBJ_GetInitFather(s), r);
    ASSERT_EQ(OBJ_GetInitFather(g), s);
    auto expectInitial = [&](const char* when) {
        SCOPED_TRACE(when);
        // The root's turn takes x to y, so the child's (2, 0, 0) becomes (0, 2, 0) and puts it at
        // (10, 2, 5). The grandson's (1, 0, 1) becomes (0, 1, 1) and puts it at (10, 3, 6). Its
        // own z axis, (0, -1, 0) in its father's frame, comes out as (1, 0, 0).
        ExpectAt(r, {10, 0, 5}, {0, 1, 0}, {0, 0, 1});
        ExpectAt(s, {10, 2, 5}, {0, 1, 0}, {0, 0, 1});
        ExpectAt(g, {10, 3, 6}, {0, 1, 0}, {1, 0, 0});
    };
    expectInitial("after the world start");

    // The game reset, as at the end of every world load.
    for (int round = 0; round < 2; ++round)
        for (OBJ* o : world->objects) OBJ_ResetToInitialState(o);
    // Two rounds show that a reset doesn't build on the one before: a father's placement applied
    // once more in a round would move the sons further away.
    expectInitial("after two resets");

    // Moved and turned, the grandson taken from its father: a reset puts
    // the sons back in their fathers' frames and under their fathers.
    mth::Transform moved;
    mth::MTH_TransformSetIdentity(moved);
    moved.position = Vector3(-4, 4, 0);
    OBJ_SetLocalTransform(s, moved);
    // The grandson is taken from its father before it gets its own matrix, so the reset has to
    // restore the link as well as the placement.
    OBJ_SetFather(g, nullptr);
    OBJ_SetMatrix(g, moved, true, true);
    // The reset follows the array's order, so in the cases with sons first the grandson is reset
    // while its father still stands in the wrong place. It must come out right once the whole
    // array has been reset.
    for (OBJ* o : world->objects) OBJ_ResetToInitialState(o);
    EXPECT_EQ(g->Father(), s);
    expectInitial("after a move and a reset");
}

// The two flag values differ in bit 0x80 alone: 0xC7C with it set is 0xCFC. The four synchronous
// cases cover both values in both orders, and the two background cases take the opposite corners
// of that table.
INSTANTIATE_TEST_SUITE_P(
    Cases, HierarchyStart,
    ::testing::Values(HierarchyStartCase{"no_initial_block", 0x00000C7C, false, false},
                      HierarchyStartCase{"no_initial_block_sons_first", 0x00000C7C, true, false},
                      HierarchyStartCase{"initial_block", 0x00000CFC, false, false},
                      HierarchyStartCase{"initial_block_sons_first", 0x00000CFC, true, false},
                      HierarchyStartCase{"no_initial_block_background", 0x00000C7C, false, true},
                      HierarchyStartCase{"initial_block_sons_first_background", 0x00000CFC, true, true}),
    [](const ::testing::TestParamInfo<HierarchyStartCase>& i) { return std::string(i.param.name); });

}  // namespace
