/*
 * Checks the MDF component base and the services around it: flag handling on re-initialisation,
 * listener walks, the deferred-update list, handles and requests, the type registry, allocation
 * alignment and the syncing of visuals. The test doubles derive from engine classes, override
 * their virtual hooks and record the calls as strings or counters, which the tests compare with
 * exact expected sequences. Listener callbacks receive just a record and an argument, so they
 * reach the test's state through globals or statics that must be set before a walk starts. Tests
 * that need handles, requests or placed objects use fixtures that set up a kernel and destroy it
 * afterwards, while the factory test builds and destroys the type table itself.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"
#include "modifiers/physics/MdfLibrary.h"
#include "render/materials/Visual.h"
#include "world/Object.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"

namespace {

// Records the change notifications the base sends.
class Probe : public MDF {
public:
    // Both arguments are appended as digits, so active 1 with second 0 is logged as "apply10".
    void OnApplyChanged(uint32_t active, uint32_t second) override { calls.push_back("apply" + std::to_string(active) + std::to_string(second)); }
    void OnRenderChanged(uint32_t active) override { calls.push_back("render" + std::to_string(active)); }
    void DeferredUpdate() override { ++deferred; }
    uint32_t GetRequirements() override { return requirements; }
    std::vector<std::string> calls;
    int deferred = 0;
    uint32_t requirements = 0;
};

TEST(Mdf, FreshComponentRequestsAndRunsApplyAndRender) {
    MDF c;
    // The low four bits are two pairs: 0x1 and 0x4 request apply and render, 0x2 and 0x8 say that
    // they are active. A new component has all four set.
    EXPECT_EQ(c.flags, 0x200Fu);
    EXPECT_EQ(c.version, 0);
    EXPECT_EQ(c.typeKey, 0);
    EXPECT_EQ(c.id, 0);
    EXPECT_EQ(c.applyNear, 0);
    EXPECT_EQ(c.applyFar, 0);
    EXPECT_EQ(c.scriptHandle, 0u);
    EXPECT_EQ(c.owner, nullptr);
    EXPECT_EQ(c.listeners, nullptr);
    EXPECT_EQ(c.pending, 0);
    // The defaults of the shared operations: nothing happens, nothing is given.
    EXPECT_EQ(c.IsReadyForDestruction(), 1u);
    EXPECT_EQ(c.GetBoundingVolume(), nullptr);
    EXPECT_EQ(c.GetVisual(), nullptr);
    EXPECT_EQ(c.Clone(nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(c.GetInt(0x10002), 0);
    EXPECT_EQ(c.GetFloat(7), 0.0f);
    EXPECT_EQ(c.GetVector(7), nullptr);
    // The slot starts out non-null, so finding null afterwards proves that RequestLoad wrote to
    // it.
    MDF* slot = &c;
    c.RequestLoad(nullptr, 0x1234, &slot);
    EXPECT_EQ(slot, nullptr);
}

// One row of the Reinit table: the flags going in, who owns the component, and the flags and
// notifications expected afterwards.
struct ReinitCase {
    uint32_t flagsBefore;
    bool worldLevel;
    uint32_t flagsAfter;  // the base bits
    std::vector<std::string> calls;
    // GoogleTest finds this by argument-dependent lookup and prints the text for a failing case
    // instead of the raw bytes of the struct.
    friend void PrintTo(const ReinitCase& c, std::ostream* os) {
        *os << "flags 0x" << std::hex << c.flagsBefore << (c.worldLevel ? " world-level" : " object-owned");
    }
};

class MdfReinit : public ::testing::TestWithParam<ReinitCase> {};

TEST_P(MdfReinit, ActiveBitsFollowRequestedAndLiveComponentsHearOfChanges) {
    const ReinitCase& c = GetParam();
    Probe p;
    // The distance bit and the two distances below are set to non-zero values on purpose, so that
    // the checks can tell a reset from a field that was never touched.
    p.flags = c.flagsBefore | (c.worldLevel ? uint32_t(MDF_WorldLevel) : 0u) | MDF_BeyondFarDistance;
    p.applyNear = 3;
    p.applyFar = 9;
    p.Reinit();
    // The mask leaves out the world-level and distance bits, so the table rows can state the base
    // bits alone.
    EXPECT_EQ(p.flags & 0x200F, c.flagsAfter);
    EXPECT_EQ(p.flags & MDF_BeyondFarDistance, 0u);
    EXPECT_EQ(p.applyNear, 0);
    EXPECT_EQ(p.applyFar, 0);
    EXPECT_EQ(p.calls, c.calls);
}

// Reinit copies each requested bit to its active partner and notifies for the pairs that changed.
// With 0x7 the apply pair (0x1, 0x2) already agrees, while render is requested (0x4) but not
// active, so 0x8 is added, giving 0xF and a single "render1".
INSTANTIATE_TEST_SUITE_P(
    Cases, MdfReinit,
    ::testing::Values(
        // requested clear, active set: both stop; live only as a world-level component
        ReinitCase{0xA, true, 0x0, {"apply00", "render0"}},
        ReinitCase{0xA, false, 0x0, {}},
        // requested set, active clear: both start
        ReinitCase{0x5, true, 0xF, {"apply10", "render1"}},
        // nothing changes: no notification
        ReinitCase{0xF, true, 0xF, {}},
        // only render changes
        ReinitCase{0x3 | 0x4, true, 0x3 | 0xC, {"render1"}}));

TEST(Mdf, ReinitMirrorsTheRenderListRequirement) {
    Probe p;
    // Requested and active bits agree from the start, which leaves the requirement as the one
    // thing that differs between the two Reinit calls.
    p.flags = 0xF;
    p.requirements = MDF_NeedRenderList;
    p.Reinit();
    EXPECT_TRUE(p.flags & MDF_RenderListMirror);
    // The second pass shows that the bit is cleared again when the requirement goes away, not
    // merely set once.
    p.requirements = 0;
    p.Reinit();
    EXPECT_FALSE(p.flags & MDF_RenderListMirror);
}

TEST(Mdf, CopyBaseTakesFlagsIdAndDistancesOnly) {
    MDF a, b;
    a.flags = 0x1234;
    a.id = 7;
    a.applyNear = 2;
    a.applyFar = 8;
    a.version = 5;
    a.typeKey = 3;
    b.typeKey = 9;
    // Any address will do as an owner here: the test compares the pointer and never reads through
    // it.
    int owner = 0;
    MDF_CopyBase(&a, &owner, &b);
    EXPECT_EQ(b.flags, 0x1234u);
    EXPECT_EQ(b.id, 7);
    EXPECT_EQ(b.applyNear, 2);
    EXPECT_EQ(b.applyFar, 8);
    EXPECT_EQ(b.owner, &owner);
    // The target keeps its own type key (9, not 3) and its version stays 0 although the source has
    // 5.
    EXPECT_EQ(b.typeKey, 9);
    EXPECT_EQ(b.version, 0);
}

// ---- listeners ----

struct ListenerLog {
    // One entry per call, payload 1 times 100 plus the argument: listener 3 called with argument 4
    // gives 304.
    std::vector<uint32_t> seen;
    MDF* component = nullptr;
    MDF_Listener* toRemove = nullptr;
    uint32_t removeWhenCalledBy = 0;  // payload 1 of the listener whose call removes toRemove
    // Makes the next callback add one listener, then resets itself.
    bool addDuringCall = false;
};
// Points at a local of the running test. A test must set it before it notifies, since the log of
// the previous test is gone by then.
ListenerLog* g_log = nullptr;

// The call is logged before the list is changed, so the order in the log is the order of the walk
// whatever the callback does afterwards.
void Record(MDF_Listener* record, uint32_t argument) {
    g_log->seen.push_back(record->payload[0] * 100 + argument);
    if (g_log->toRemove && record->payload[0] == g_log->removeWhenCalledBy) {
        MDF_RemoveListener(g_log->component, g_log->toRemove);
        // Cleared so that the removal happens once; later walks call the same callback again and
        // must not remove the record a second time.
        g_log->toRemove = nullptr;
    }
    if (g_log->addDuringCall) {
        // Reset before adding, because the new listener uses this same callback and would
        // otherwise add yet another one when it is called.
        g_log->addDuringCall = false;
        // Listens to event 5 with payload 9, so its calls show up as 900 plus the argument.
        MDF_AddListener(g_log->component, Record, 5, 9, 0, 0, 0, 0);
    }
}

TEST(MdfListeners, NotificationWalksNewestFirstAndAnswersOnlyItsEvent) {
    MDF c;
    ListenerLog log;
    log.component = &c;
    g_log = &log;
    MDF_AddListener(&c, Record, 5, 1, 0, 0, 0, 0);
    MDF_AddListener(&c, Record, 6, 2, 0, 0, 0, 0);
    MDF_AddListener(&c, Record, 5, 3, 0, 0, 0, 0);
    MDF_NotifyListeners(&c, 5, 4);
    // Listener 3 was added last and comes first. Listener 2 waits for event 6 and is passed over.
    EXPECT_EQ(log.seen, (std::vector<uint32_t>{304, 104}));
}

TEST(MdfListeners, RemovedDuringNotificationIsNotCalledAgainAndIsFreedByTheNextWalk) {
    MDF c;
    ListenerLog log;
    log.component = &c;
    g_log = &log;
    MDF_AddListener(&c, Record, 5, 1, 0, 0, 0, 0);
    MDF_Listener* middle = MDF_AddListener(&c, Record, 5, 2, 0, 0, 0, 0);
    MDF_AddListener(&c, Record, 5, 3, 0, 0, 0, 0);
    // The newest removes the middle one before the walk reaches it...
    log.toRemove = middle;
    log.removeWhenCalledBy = 3;
    MDF_NotifyListeners(&c, 5, 0);
    // The list runs 3, 2, 1. Listener 3 marks 2 as removed, so the walk goes on to 1 without
    // calling it.
    EXPECT_EQ(log.seen, (std::vector<uint32_t>{300, 100}));
    ASSERT_EQ(c.listeners->next->payload[0], 1u) << "unlinked by the walk that passed it";
    // ...the oldest removes the newest, which the walk has passed already.
    log.seen.clear();
    // The head of the list is the newest record, listener 3.
    log.toRemove = c.listeners;
    log.removeWhenCalledBy = 1;
    MDF_NotifyListeners(&c, 5, 0);
    // Listener 3 had its call before listener 1 removed it, so the sequence looks the same as in
    // the first walk.
    EXPECT_EQ(log.seen, (std::vector<uint32_t>{300, 100}));
    EXPECT_EQ(c.listeners->payload[0], 3u) << "still linked until the next walk";
    MDF_NotifyListeners(&c, 5, 0);
    // The log was not cleared, so this walk adds just the last 100: listener 3 is passed without a
    // call and its record is released.
    EXPECT_EQ(log.seen, (std::vector<uint32_t>{300, 100, 100}));
    EXPECT_EQ(c.listeners->payload[0], 1u);
    EXPECT_EQ(c.listeners->next, nullptr);
}

TEST(MdfListeners, AddedDuringNotificationWaitsForTheNextWalk) {
    MDF c;
    ListenerLog log;
    log.component = &c;
    g_log = &log;
    MDF_AddListener(&c, Record, 5, 1, 0, 0, 0, 0);
    log.addDuringCall = true;
    // New records go in at the head, behind the position of a walk that is already under way, so
    // listener 9 is not reached until the next one.
    MDF_NotifyListeners(&c, 5, 0);
    EXPECT_EQ(log.seen, (std::vector<uint32_t>{100}));
    MDF_NotifyListeners(&c, 5, 0);
    EXPECT_EQ(log.seen, (std::vector<uint32_t>{100, 900, 100}));
}

// A listener may re-initialise its component or start another walk from
// its callback: the walk in progress must never touch a freed record.
TEST(MdfListeners, CallbacksThatReinitOrNotifyAgainLeaveTheWalkSound) {
    // A case gives the action that listener 3 performs in its callback, and the listeners expected
    // in that walk and in the one after it.
    struct Case {
        const char* what;
        void (*during)(MDF* c, MDF_Listener* victim);
        std::vector<uint32_t> seen;  // payload 1 of the listeners called, first walk
        std::vector<uint32_t> next;  // the same, next walk
    };
    // The callbacks are passed as plain function pointers, so their lambdas cannot capture. Static
    // locals need no capture and carry the state instead.
    static MDF_Listener* s_victim = nullptr;
    static MDF* s_component = nullptr;
    static void (*s_during)(MDF*, MDF_Listener*) = nullptr;
    static std::vector<uint32_t> s_seen;
    const Case cases[] = {
        {"re-initialised", [](MDF* c, MDF_Listener*) { c->Reinit(); }, {3}, {}},
        {"removal, then a nested walk",
         [](MDF* c, MDF_Listener* v) {
             // The outer walk stands on listener 3 and its next record is the victim. If the
             // nested walk freed that record, the outer one would continue into released memory;
             // it must still arrive at listener 1.
             MDF_RemoveListener(c, v);
             // Nobody listens to event 6, so the nested walk passes over the records without
             // adding to the log.
             MDF_NotifyListeners(c, 6, 0);
         },
         {3, 1},
         {3, 1}},
    };
    for (const Case& k : cases) {
        MDF c;
        s_component = &c;
        s_during = k.during;
        s_seen.clear();
        auto cb = [](MDF_Listener* r, uint32_t) {
            s_seen.push_back(r->payload[0]);
            if (r->payload[0] == 3 && s_during) {
                auto during = s_during;
                // Cleared before the action runs, so it happens once per case and the second walk
                // is an ordinary one.
                s_during = nullptr;
                during(s_component, s_victim);
            }
        };
        MDF_AddListener(&c, cb, 5, 1, 0, 0, 0, 0);
        // The middle record is the victim, so there is a neighbour on each side whose link must
        // survive.
        s_victim = MDF_AddListener(&c, cb, 5, 2, 0, 0, 0, 0);
        MDF_AddListener(&c, cb, 5, 3, 0, 0, 0, 0);
        MDF_NotifyListeners(&c, 5, 0);
        EXPECT_EQ(s_seen, k.seen) << k.what;
        s_seen.clear();
        MDF_NotifyListeners(&c, 5, 0);
        EXPECT_EQ(s_seen, k.next) << k.what << ": the next walk";
        if (k.next.empty()) {
            EXPECT_EQ(c.listeners, nullptr) << "freed by the next walk";
        }
    }
}

TEST(MdfListeners, RemovingAStrangerAnswersNoneAndOwnedPayloadsGoWithTheRecord) {
    MDF a, b;
    MDF_Listener* r = MDF_AddListener(&a, Record, 1, 0, 0, 0, 0, 0x1);
    // Ownership passes to the record, so the test does not free this block itself.
    r->ownedPayload[0] = ::operator new(32);  // freed with the record (the leak checker would see it)
    // A component that does not hold the record answers null and leaves it alone, which is why the
    // following removal from its real owner still succeeds.
    EXPECT_EQ(MDF_RemoveListener(&b, r), nullptr);
    EXPECT_EQ(MDF_RemoveListener(&a, r), r);
    a.Reinit();  // re-initialisation frees every record
    EXPECT_EQ(a.listeners, nullptr);
}

// ---- pending list ----

TEST(MdfPendingList, QueuesOnceRunsInOrderAndClearsThePendingBytes) {
    MDF_PendingList list;
    Probe a, b, c;
    list.Add(&a);
    list.Add(&b);
    // Adding a component that is already queued has no effect, hence a count of three after four
    // calls.
    list.Add(&a);
    list.Add(&c);
    EXPECT_EQ(list.Count(), 3u);
    list.Remove(&b);
    EXPECT_EQ(b.pending, 0);
    EXPECT_EQ(list.Count(), 2u);
    list.RunAll();
    EXPECT_EQ(a.deferred, 1);
    EXPECT_EQ(b.deferred, 0);
    EXPECT_EQ(c.deferred, 1);
    EXPECT_EQ(a.pending, 0);
    EXPECT_EQ(list.Count(), 0u);
    list.RunAll();  // empty: nothing runs
    EXPECT_EQ(a.deferred, 1);
    // A component that has run can be queued again.
    list.Add(&a);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(a.pending, 1) << "Clear leaves the bytes as they are";
}

// A deferred update that takes a component out of the list (itself or
// another) must not make the walk pass over the ones behind it.
TEST(MdfPendingList, RemovalDuringTheRunSkipsNoOtherComponent) {
    // Removes a chosen component from the list in the middle of RunAll, after counting its own
    // run.
    struct Remover : Probe {
        MDF_PendingList* list = nullptr;
        MDF* target = nullptr;
        void DeferredUpdate() override {
            Probe::DeferredUpdate();
            list->Remove(target);
        }
    };
    // With self true, the component removes itself while it is running. With self false, it
    // removes the one right behind it, which has not had its turn yet.
    for (bool self : {true, false}) {
        MDF_PendingList list;
        Remover a;
        Probe b, c;
        a.list = &list;
        a.target = self ? static_cast<MDF*>(&a) : &b;
        list.Add(&a);
        list.Add(&b);
        list.Add(&c);
        list.RunAll();
        EXPECT_EQ(a.deferred, 1) << self;
        EXPECT_EQ(b.deferred, self ? 1 : 0) << "removed before its turn: not run";
        EXPECT_EQ(c.deferred, 1) << self;
        EXPECT_EQ(b.pending, 0);
        EXPECT_EQ(list.Count(), 0u);
    }
}

// ---- unregistration and the registry need a kernel ----

class MdfKernel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ENG_SetupKernel()); }
    // The unregister test ends with its local component still in the cinematic list, so the list
    // is emptied here before the next test can walk into a dead pointer.
    void TearDown() override {
        MDF_CinematicClear();
        ENG_DestroyKernel();
    }
};

TEST_F(MdfKernel, UnregisterDropsHandleRequestsEveryCinematicEntryAndListeners) {
    // Allocated on the heap because Unregister(true) frees it. The handle is read beforehand,
    // since the component must not be touched afterwards.
    MDF* c = new MDF;
    MDF other;
    ASSERT_NE(ENG_AllocHandle(c), 0u);
    const uint32_t handle = c->scriptHandle;
    // A non-zero start value shows that dropping the request resets the output it was to fill.
    uint32_t output = 77;
    ENG_AddRequest({1, c, nullptr, &output, 0});
    ENG_AddRequest({1, &other, nullptr, nullptr, 0});
    MDF_CinematicAdd(c);
    MDF_CinematicAdd(&other);
    // Listed twice on purpose: both entries must go, leaving just the one for the other component.
    MDF_CinematicAdd(c);
    MDF_AddListener(c, Record, 1, 0, 0, 0, 0, 0);
    c->Unregister(true);  // the base frees it
    EXPECT_EQ(ENG_ResolveHandle(handle), nullptr);
    EXPECT_EQ(output, 0u);
    EXPECT_EQ(ENG_GetKernel()->requests.Count(), 1u);
    EXPECT_EQ(MDF_CinematicCount(), 1u);
}

TEST_F(MdfKernel, RegistryHoldsFortyFiveTypesAndFallsBackToTheBareType) {
    EXPECT_EQ(ViD_EngineTypeRecordCount(), 45u);
    uint32_t previous = 0;
    for (uint32_t i = 0; i < ViD_EngineTypeRecordCount(); ++i) {
        const ViD_EngineTypeRecord* r = ViD_EngineTypeAt(i);
        if (i) {
            // Strictly less, so this rules out duplicate type numbers as well as a wrong order.
            EXPECT_LT(previous, r->typeNumber) << "ascending key order";
        }
        previous = r->typeNumber;
        EXPECT_EQ(std::strncmp(r->idString, "ViD_ENGTYPE_", 12), 0) << r->idString;
        EXPECT_EQ(r->componentOrder, 255u);
        // Here 45 is a type number; that it equals the record count is a coincidence.
        EXPECT_EQ(r->reserved, r->typeNumber == 45 ? 1 : -1);
        ASSERT_NE(r->prototype, nullptr);
        EXPECT_EQ(r->prototype->typeKey, r->typeNumber);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r->prototype) % MDF::Alignment, 0u) << "starts on a cache line";
    }
    // None of these numbers has a record. The ordinary lookup answers with type 17, while the
    // exact lookup answers null.
    for (uint32_t missing : {12u, 29u, 30u, 54u, 78u, 1000u}) {
        const ViD_EngineTypeRecord* r = ViD_FindEngineType(missing);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->typeNumber, 17u) << missing;
        EXPECT_EQ(ViD_FindEngineTypeExact(missing), nullptr);
        // An arbitrary non-null value that is never dereferenced; it is there to be overwritten.
        MDF* slot = reinterpret_cast<MDF*>(0x10);
        r->prototype->RequestLoad(nullptr, 0x42, &slot);
        EXPECT_EQ(slot, nullptr) << "the component is simply absent";
    }
    const ViD_EngineTypeRecord* event = ViD_FindEngineType(19);
    EXPECT_STREQ(event->displayName, "Event Zone");
    EXPECT_STREQ(event->extension, ".zde");
    EXPECT_STREQ(ViD_FindEngineType(55)->code, "TOLGDM");
    EXPECT_STREQ(ViD_FindEngineType(17)->category, "---");
    EXPECT_EQ(ViD_FindEngineType(21)->typeFlags, 4105u);
    EXPECT_EQ(ViD_FindEngineType(79)->listOrder, 146);
}

// Globals, because the objects are created and destroyed by the registry and the test holds no
// instance of its own.
int g_destroyed = 0;
int g_libraries = 0;
class Counted : public MDF {
public:
    Counted() { typeKey = 40; }
    ~Counted() override { ++g_destroyed; }
    void RegisterScriptLibrary() override { ++g_libraries; }
};

TEST(MdfRegistry, InstalledFactoriesBuildPrototypesAndDestructionEndsThemAll) {
    // Factories have to be installed before registration, which is when the prototypes are built.
    ViD_SetEngineTypeFactory(40, []() -> MDF* { return new Counted; });
    ViD_SetEngineTypeFactory(17, []() -> MDF* { return new Counted; });  // the fallback stays bare
    g_destroyed = 0;
    g_libraries = 0;
    ViD_RegisterEngineTypes();
    ViD_RegisterEngineTypeLibraries();
    // One call, from type 40. A second would mean that the factory for type 17 had been used as
    // well.
    EXPECT_EQ(g_libraries, 1);
    EXPECT_NE(dynamic_cast<Counted*>(ViD_FindEngineType(40)->prototype), nullptr);
    EXPECT_EQ(dynamic_cast<Counted*>(ViD_FindEngineType(17)->prototype), nullptr);
    ViD_DestroyEngineTypes();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(ViD_EngineTypeRecordCount(), 0u);
    // With the table gone there is no fallback record either, so the lookup answers null.
    EXPECT_EQ(ViD_FindEngineType(3), nullptr);
    // Installed factories outlast the destroyed table, so they are taken out again to keep later
    // registrations from building Counted objects.
    ViD_SetEngineTypeFactory(40, nullptr);
    ViD_SetEngineTypeFactory(17, nullptr);
}

// Components of every size and allocation form start on a cache line (the
// passes read the base fields of each one every frame); the heap's checks
// and the leak check at exit see that each goes back the way it came.
template <size_t Extra>
class Sized : public MDF {
public:
    // Pads the object so that its allocation falls into a different size range of the heap.
    unsigned char payload[Extra] = {};
};

TEST(MdfPlacement, ComponentsStartOnACacheLineInEveryAllocationForm) {
    struct Case {
        const char* name;
        MDF* (*make)();
    };
    // The lambdas for derived types spell out their return type: a lambda converts to a function
    // pointer only if the return types match, and new Sized gives a Sized pointer.
    const Case cases[] = {
        {"base", [] { return new MDF; }},
        {"base, nothrow", [] { return new (std::nothrow) MDF; }},
        {"a few bytes more", []() -> MDF* { return new Sized<8>; }},
        {"a slot of 128", []() -> MDF* { return new Sized<72>; }},
        {"past the small slots", []() -> MDF* { return new (std::nothrow) Sized<2000>; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MDF*> made;
        // Several in a row, so that consecutive slots of one class are seen.
        for (int i = 0; i < 5; ++i) made.push_back(c.make());
        for (MDF* m : made) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % MDF::Alignment, 0u);
            EXPECT_EQ(m->flags, uint32_t(MDF_ConstructedFlags));
        }
        // Deleted through the base pointer, including those from the nothrow form, so the virtual
        // destructor and the matching release must cope with every row.
        for (MDF* m : made) delete m;
    }
}

}  // namespace

// ---- render-instance synchronisation ----

namespace {

// Logs one letter per call, so that a test can compare the order of the sync steps as a string.
class CountingVisual : public Z3D_Visual {
public:
    void Refresh() override { log += "r"; }
    void ReapplyMaterials() override { log += "m"; }
    void RereadGeometry() override { log += "g"; }
    void RebuildShaderData() override { log += "s"; }
    // Unlike the other hooks this one also calls the base, because a test reads the resulting
    // world matrix.
    void SetInstanceTransform(const mth::Matrix4& m) override {
        log += "t";
        Z3D_Visual::SetInstanceTransform(m);
    }
    std::string log;
};

class Holder : public Z3D_GeometryHolder {
public:
    void OnWorldInit() override { ++worldInits; }
    void OnUnfiled() override { ++unfiled; }
    // Answers for level -1 alone, which lets a test see that the requested level is passed
    // through.
    void* GetGeometry(int32_t lod) override { return lod == -1 ? this : nullptr; }
    int worldInits = 0, unfiled = 0;
};

class VisualComponent : public MDF {
public:
    Z3D_Visual* GetVisual() override { return &visual; }
    CountingVisual visual;
};

// A kernel and one placed object that owns the component under test.
class MdfRenderSync : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ENG_SetupKernel());
        o = OBJ_Create();
        ASSERT_TRUE(OBJ_RebuildTransformBlocks(o, nullptr));
    }
    void TearDown() override {
        // The object goes before the kernel. It is still null if setup stopped early.
        if (o) OBJ_Delete(o);
        ENG_DestroyKernel();
    }
    OBJ* o = nullptr;
};

TEST_F(MdfRenderSync, StepsRunInOrderAndShaderDataImpliesGeometry) {
    o->Current().position = {4, 5, 6};
    VisualComponent c;
    c.owner = o;
    MDF_SyncRenderInstance(&c, MDF_SyncGeometry | MDF_SyncShaderData | MDF_SyncMaterials | MDF_SyncTransform |
                                   MDF_SyncRefresh,
                           &c.visual);
    // The steps run in a fixed order whatever the order of the bits in the call: refresh,
    // transform, materials, shader data, geometry.
    EXPECT_EQ(c.visual.log, "rtmsg");
    // Row 3 of the matrix holds the translation, so column 1 is the object's y position.
    EXPECT_FLOAT_EQ(c.visual.worldMatrix.m[3][1], 5.0f);
    c.visual.log.clear();
    c.visual.kind = 2;
    MDF_SyncRenderInstance(&c, MDF_SyncShaderData, &c.visual);
    EXPECT_EQ(c.visual.log, "") << "only geometry instances rebuild shader data";
}

TEST_F(MdfRenderSync, RenderModeComesFromTheOwnerObject) {
    VisualComponent c;
    c.owner = o;
    struct Case {
        uint8_t objectMode;
        // Modes 0 to 3 are taken over as they are; larger values such as 4 and 255 become 0.
        uint8_t expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {255, 0}};
    for (const Case& m : cases) {
        o->renderMode = m.objectMode;
        // No case expects 9, so a mode that was not written is noticed.
        c.visual.renderMode = 9;
        MDF_SyncRenderInstance(&c, MDF_SyncRenderMode, &c.visual);
        EXPECT_EQ(c.visual.renderMode, m.expected) << int(m.objectMode);
    }
    o->renderMode = 2;
    c.visual.renderMode = 9;
    MDF_SyncRenderInstance(&c, MDF_SyncRefresh, &c.visual);
    EXPECT_EQ(c.visual.renderMode, 9) << "only with the mode bit";
    c.flags |= MDF_WorldLevel;  // owned by a world: no object mode
    MDF_SyncRenderInstance(&c, MDF_SyncRenderMode, &c.visual);
    EXPECT_EQ(c.visual.renderMode, 0);
}

TEST_F(MdfRenderSync, FilingFollowsRenderStateAndTheOwnersVisibility) {
    o->sectors[0] = 3;
    o->sectors[1] = 8;
    o->sectorCount = 2;
    VisualComponent c;
    Holder h;
    c.visual.holder = &h;
    c.owner = o;
    o->status |= OBJ_S_Visible;
    MDF_SyncRenderInstance(&c, MDF_SyncFiling, &c.visual);
    EXPECT_TRUE(c.visual.IsRegistered());
    // The visual takes over exactly the sectors covered by the owner's count.
    EXPECT_EQ(c.visual.sectors, (std::vector<uint16_t>{3, 8}));
    c.flags |= MDF_OutOfVisibility;  // kept out of the manager while render is active
    MDF_SyncRenderInstance(&c, MDF_SyncFiling, &c.visual);
    EXPECT_FALSE(c.visual.IsRegistered());
    EXPECT_EQ(h.unfiled, 1);
    c.flags &= ~MDF_OutOfVisibility;
    // The owner now has both visibility bits, and the hidden one decides where the visual is
    // filed.
    o->status |= OBJ_S_HiddenVisible;
    MDF_SyncRenderInstance(&c, MDF_SyncFiling, &c.visual);
    EXPECT_TRUE(Z3D_IsHiddenVisual(&c.visual));
    // Without active render the visual belongs in neither place, whatever the owner's status says.
    c.flags &= ~MDF_RenderActive;
    MDF_SyncRenderInstance(&c, MDF_SyncFiling, &c.visual);
    EXPECT_FALSE(Z3D_IsHiddenVisual(&c.visual));
    EXPECT_FALSE(c.visual.IsRegistered());
    // The component hands this on to the holder of its visual.
    c.OnWorldInit();
    EXPECT_EQ(h.worldInits, 1);
    EXPECT_EQ(MDF_GetVisualGeometry(&c, -1), &h);
    EXPECT_EQ(MDF_GetVisualGeometry(&c, 0), nullptr);
}

}  // namespace
