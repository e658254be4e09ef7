/*
 * Writes small object and list resources into a container, loads them through the world's request
 * queue and checks what comes out. A test describes the stored bytes, adds them under a key, opens
 * the container and then loads, in that order. Probe components registered with the engine's type
 * factory count their callbacks in static fields, which the fixture resets before a test. Loading
 * leaves components unfinished and empty slots in place; finishing runs the callbacks and drops
 * those slots, so some checks come in pairs around that step. The last test links its objects by
 * hand under a kernel it sets up and destroys itself.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "anim/animation/ObjectList.h"
#include "anim/animation/ObjectRead.h"
#include "bigfile/Loader.h"
#include "kernel/KeyRef.h"
#include "platform/UserManager.h"
#include "testing/WorldTestKit.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;

constexpr uint16_t kProbeType = 40;
// A component that loads at once: its request fills the destination before returning, so no later
// queue step is needed. The counters are shared by all instances, derived types included, and
// describe a whole test rather than one object.
class ProbeType : public MDF {
public:
    ProbeType() { typeKey = kProbeType; }
    void RequestLoad(void* newOwner, uint32_t key, MDF** destination) override {
        // The focus is noted before the component is built, so it shows the state the object
        // reader left at the moment of the request. Without a user manager nothing is noted and
        // the vector stays shorter than the number of requests.
        if (QeLUserManagerInterface* users = QeLUserManagerInterface::Get()) focusAtRequest.push_back(users->GetFocus());
        auto* c = new ProbeType;
        // The id keeps the low 16 bits of the key, which is why tests compare it with a key cast
        // to uint16_t.
        c->id = static_cast<uint16_t>(key);
        c->owner = newOwner;
        *destination = c;
    }
    void OnLoaded() override { ++loaded; }
    void OnWorldStartPass1() override { ++pass1; }
    static inline int loaded = 0, pass1 = 0;
    static inline std::vector<QeLUserFocus> focusAtRequest;
};

class ObjectRead : public WorldDataTest {
protected:
    // The factory must be in place before a load reaches a component entry of this type. Counters
    // and recorded focuses are static and would otherwise carry over from the test that ran
    // before.
    void SetUp() override {
        ViD_SetEngineTypeFactory(kProbeType, []() -> MDF* { return new ProbeType; });
        ProbeType::loaded = ProbeType::pass1 = 0;
        ProbeType::focusAtRequest.clear();
    }
    // Loaded objects go before the base fixture's teardown, and the probe type stays registered
    // until both are done.
    void TearDown() override {
        for (OBJ* o : loaded_) OBJ_Destroy(o, false, false);
        WorldDataTest::TearDown();
        ViD_SetEngineTypeFactory(kProbeType, nullptr);
    }
    // Runs one object load to its end and returns the object, or null when the read failed. The
    // request holds the address of a local variable, so the queue has to be processed before this
    // returns. Objects that did load are remembered for TearDown; a null is not.
    OBJ* Load(uint32_t key) {
        OBJ* o = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&o), OBJ_ReadObject, "OBJ_ReadObject");
        wor::ProcessRequests();
        if (o) loaded_.push_back(o);
        return o;
    }
    std::vector<OBJ*> loaded_;
};

TEST_F(ObjectRead, CurrentVersionReadsPlacementFlagsSectorsAndComponents) {
    ObjectFileLayout s;
    s.flags = 0x04000000 | 0x80;  // keep the initial transform; the construction bit is cleared
    s.customWord = 0xABCD;
    s.byteA = 9;
    // The ids are stored in 16 bits and read as signed values: 0xFFFE comes back as -2, as the
    // check on the second forced sector expects.
    s.sectorExceptions = {3, 0xFFFE};
    s.listMask = 0;
    s.fourBytes[0] = 200;  // beyond the 64 apply lists
    s.fourBytes[1] = 12;
    s.fourBytes[3] = 2;  // the render mode
    s.sectors[0] = 4;
    s.position[0] = 2.5f;
    // The middle entry's type yields no component, so loading gives three slots with a hole at
    // index 1, and finishing closes the hole.
    s.components = {{ComponentKey(1), kProbeType}, {ComponentKey(2), 12}, {ComponentKey(3), kProbeType}};
    s.passedOver = {ComponentKey(9)};
    AddObject(ObjectKey(1), s);
    Open();
    OBJ* o = Load(ObjectKey(1));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->key, ObjectKey(1));
    EXPECT_EQ(o->control & 0x04000000u, 0u);
    // The stored flags are 0x04000080, which holds none of 0x800, 0x400 and 0x40, so these three
    // bits are set while loading and not read from the file.
    EXPECT_EQ(o->control & 0xC40u, 0xC40u);
    EXPECT_EQ(o->initCustomBits, 0xABCDu);
    EXPECT_EQ(o->customBits, 0xABCDu);
    EXPECT_EQ(o->sectorMask, 9);
    ASSERT_EQ(o->forcedSectorCount, 2);
    EXPECT_EQ(o->forcedSectors[1], -2);
    EXPECT_EQ(o->applyRank, 63) << "kept inside the kernel's lists";
    EXPECT_EQ(o->renderRank, 12);
    EXPECT_EQ(o->renderMode, 2);
    EXPECT_EQ(o->sectors[0], 4);
    EXPECT_FLOAT_EQ(o->Current().position.x, 2.5f);
    // Bit 0x80 in the stored flags asks for an initial transform beside the current one; both
    // start from the one stored position.
    ASSERT_NE(OBJ_GetInitTransform(o), nullptr);
    EXPECT_FLOAT_EQ(OBJ_GetInitTransform(o)->position.x, 2.5f);
    ASSERT_EQ(o->components.size(), 3u) << "one slot per entry not passed over";
    EXPECT_NE(o->components[0], nullptr);
    EXPECT_EQ(o->components[1], nullptr) << "type 12 falls back to the bare type, which loads nothing";
    // The owner is what the reader passed to the component's request, so this shows that the
    // object hands itself over before it is finished.
    EXPECT_EQ(o->components[2]->owner, o);

    OBJ_FinishLoad(o);
    EXPECT_TRUE(o->status & OBJ_S_InitOnce);
    // The empty slot for type 12 goes here and not during the read, so slot numbers match the
    // stored entries until the object is finished.
    EXPECT_EQ(o->components.size(), 2u);
    EXPECT_EQ(ProbeType::loaded, 2);
    // A repeated finish must not run the load callbacks again; the InitOnce status bit checked
    // above records that the first one happened.
    OBJ_FinishLoad(o);
    EXPECT_EQ(ProbeType::loaded, 2) << "once per object";
    OBJ_ComponentsLoadPass1(o);
    EXPECT_EQ(ProbeType::pass1, 2);
}

// One pairing of the version in the resource header with the version stored in the payload, and
// what the reader should make of the two fields that depend on them.
struct VersionCase {
    uint32_t headerVersion;
    uint32_t storedVersion;
    // The stored byte is 3 in these cases. A layout that is read without it leaves the mask at
    // 255, as version 5 does.
    uint8_t expectByteA;
    bool expectExceptions;
    // Found by googletest through argument-dependent lookup, so a failing case prints its two
    // versions instead of raw bytes.
    friend void PrintTo(const VersionCase& c, std::ostream* os) {
        *os << "header " << c.headerVersion << " stored " << c.storedVersion;
    }
};

class ObjectVersions : public ObjectRead, public ::testing::WithParamInterface<VersionCase> {};

// Position, father key and hierarchy flags must arrive in all the versions tried, while the sector
// byte and the exceptions depend on the layout. A field read at the wrong width would shift those
// behind it, so the later fields also check the earlier ones.
TEST_P(ObjectVersions, OlderLayoutsReadTheirOwnFields) {
    const VersionCase& c = GetParam();
    ObjectFileLayout s;
    s.headerVersion = c.headerVersion;
    s.storedVersion = c.storedVersion;
    s.byteA = 3;
    s.sectorExceptions = {1};
    s.position[1] = -1.0f;
    s.fatherKey = ObjectKey(7);
    s.hierarchyFlags = 0x10000;
    AddObject(ObjectKey(1), s);
    Open();
    OBJ* o = Load(ObjectKey(1));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->sectorMask, c.expectByteA);
    EXPECT_EQ(o->forcedSectorCount, c.expectExceptions ? 1 : 0);
    EXPECT_FLOAT_EQ(o->Current().position.y, -1.0f);
    ASSERT_NE(o->hierarchy, nullptr);
    EXPECT_EQ(o->hierarchy->initFatherKey, ObjectKey(7));
    EXPECT_EQ(o->hierarchy->flags, 0x10000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectVersions,
                         ::testing::Values(VersionCase{10, 0, 3, true},  // current header version
                                           VersionCase{9, 9, 3, true},   // stored version and an unused key
                                           VersionCase{9, 12, 3, true},  // stored version only
                                           VersionCase{5, 5, 255, false},
                                           VersionCase{7, 7, 3, false}));

TEST_F(ObjectRead, StoredHierarchyAndForcedSectorsAreTakenAsStored) {
    ObjectFileLayout s;  // control without 0x80: no initial block
    s.position[0] = 3.0f;
    s.fatherKey = ObjectKey(7);
    s.hierarchyFlags = 0x20000;
    // Of three stored ids two remain: 5 is kept, 0x7FFF is dropped, and 0xFFFD is read as -3 and
    // kept. The range check must therefore let negative ids through.
    s.sectorExceptions = {5, 0x7FFF, 0xFFFD};  // 32767 is past every sector table
    AddObject(ObjectKey(1), s);
    Open();
    OBJ* o = Load(ObjectKey(1));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->control & OBJ_C_KeepInitTransform, 0u) << "a stored link does not add an initial block";
    // With no initial block, the getter falls back to the object's ordinary transforms instead of
    // returning null.
    EXPECT_EQ(OBJ_GetInitTransform(o), o->transforms);
    ASSERT_NE(o->hierarchy, nullptr);
    // Loading records the father's key and leaves the pointer null; no object with that key is in
    // this container.
    EXPECT_EQ(o->hierarchy->father, nullptr);
    EXPECT_EQ(o->hierarchy->initFatherKey, ObjectKey(7));
    EXPECT_EQ(o->hierarchy->flags, 0x20000u);
    EXPECT_FLOAT_EQ(o->hierarchy->local->position.x, 0.0f) << "identity until the father is found";
    EXPECT_FLOAT_EQ(o->hierarchy->local->rotation.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(o->Current().position.x, 3.0f);
    ASSERT_EQ(o->forcedSectorCount, 2) << "the id past the sector tables is dropped";
    EXPECT_EQ(o->forcedSectors[0], 5);
    EXPECT_EQ(o->forcedSectors[1], -3);
}

// Passed-over entries take no slot, unlike an entry whose type loads nothing, which keeps an empty
// one until the object is finished.
TEST_F(ObjectRead, AllEntriesPassedOverGiveNoComponents) {
    ObjectFileLayout s;
    s.passedOver = {ComponentKey(1), ComponentKey(2)};
    s.storedComponentCount = 0x7FFFFFFF;  // a stored size the reader must not trust
    AddObject(ObjectKey(1), s);
    Open();
    OBJ* o = Load(ObjectKey(1));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->components.size(), 0u);
}

// The stored size is the array's starting room; the slots are the entries
// used, whichever is larger, and a huge stored size takes bounded room.
TEST_F(ObjectRead, StoredComponentCountGivesRoomAndEntriesGiveSlots) {
    struct Case {
        uint32_t stored;
        uint32_t entries;
        size_t leastRoom, mostRoom;
    };
    const Case cases[] = {{6, 1, 6, 64}, {1, 3, 3, 64}, {0, 2, 2, 64}, {0x7FFFFFFF, 1, 1, 4096}};
    uint32_t key = 1;
    for (const Case& c : cases) {
        ObjectFileLayout s;
        s.storedComponentCount = c.stored;
        // Multiplying by 10 keeps the component keys of the objects apart: object 2 has three
        // entries and uses 20, 21 and 22, while object 3 starts at 30.
        for (uint32_t i = 0; i < c.entries; ++i) s.components.push_back({ComponentKey(key * 10 + i), kProbeType});
        AddObject(ObjectKey(key++), s);
    }
    Open();
    // The keys restart at 1 so that the second loop meets the objects in the order in which the
    // first one wrote them.
    key = 1;
    for (const Case& c : cases) {
        OBJ* o = Load(ObjectKey(key++));
        ASSERT_NE(o, nullptr) << c.stored;
        ASSERT_EQ(o->components.size(), c.entries) << c.stored;
        for (MDF* m : o->components) EXPECT_NE(m, nullptr) << "every entry used has its component";
        EXPECT_GE(o->components.capacity(), c.leastRoom) << c.stored;
        EXPECT_LE(o->components.capacity(), c.mostRoom) << c.stored;
    }
}

// A component whose load-finish releases the one after it: that one is
// never finished, its slot goes and the type cache is dropped.
constexpr uint16_t kReleasingType = 42;
class ReleasingType : public ProbeType {
public:
    // The base constructor has already set the probe's type key, so it is replaced here.
    ReleasingType() { typeKey = kReleasingType; }
    // The base version would create a plain ProbeType, whose load callback releases nothing.
    void RequestLoad(void* newOwner, uint32_t key, MDF** destination) override {
        auto* c = new ReleasingType;
        c->id = static_cast<uint16_t>(key);
        c->owner = newOwner;
        *destination = c;
    }
    void OnLoaded() override {
        ++loaded;
        OBJ* o = OwnerObject();
        // Comparing i + 1 with the size leaves out the last component, which has none after it,
        // and avoids the wraparound that size() - 1 would give on an empty array.
        for (size_t i = 0; i + 1 < o->components.size(); ++i)
            if (o->components[i] == this) {
                OBJ_DeleteComponent(o->components[i + 1]);
                // The slot is emptied and not erased, so the array keeps its length and order
                // while load callbacks run; OBJ_FinishLoad closes the gap afterwards.
                o->components[i + 1] = nullptr;
                break;
            }
    }
};

TEST_F(ObjectRead, FinishLoadDropsSlotsThatLoadFinishEmptied) {
    ViD_SetEngineTypeFactory(kReleasingType, []() -> MDF* { return new ReleasingType; });
    ObjectFileLayout s;
    s.components = {{ComponentKey(1), kProbeType}, {ComponentKey(2), kReleasingType},
                    {ComponentKey(3), kProbeType}, {ComponentKey(4), kProbeType}};
    AddObject(ObjectKey(1), s);
    Open();
    OBJ* o = Load(ObjectKey(1));
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->components.size(), 4u);
    // The lookup fills the type cache, which the next check confirms. Cached positions would be
    // wrong once slot 2 is gone, so the count has to be 0 after finishing.
    ASSERT_EQ(OBJ_FindComponentIndex(o, kProbeType, -1), 0);
    ASSERT_GT(o->typeCacheCount, 0u);
    OBJ_FinishLoad(o);
    ASSERT_EQ(o->components.size(), 3u);
    EXPECT_EQ(o->components[0]->id, uint16_t(ComponentKey(1)));
    EXPECT_EQ(o->components[1]->id, uint16_t(ComponentKey(2)));
    EXPECT_EQ(o->components[2]->id, uint16_t(ComponentKey(4)));
    // Components 1, 2 and 4 are counted. The releasing type adds to the same static counter as the
    // probe.
    EXPECT_EQ(ProbeType::loaded, 3) << "the released component is not finished";
    EXPECT_EQ(o->typeCacheCount, 0u);
    // The fixture's TearDown unregisters the probe type alone, so this test removes its own
    // factory.
    ViD_SetEngineTypeFactory(kReleasingType, nullptr);
}

TEST_F(ObjectRead, DamagedOrMissingResourcesGiveNoObject) {
    Bytes whole = ObjectFile(ObjectFileLayout{});
    // The cut length doubles as the object's key number, which gives each damaged copy a key of
    // its own and keeps clear of keys 1 and 2 used below.
    for (size_t cut : {size_t(10), size_t(40), size_t(200), whole.size() - 40}) {
        Bytes b = whole;
        b.resize(cut);
        Add(ObjectKey(uint32_t(cut)), Hex(ObjectKey(uint32_t(cut))) + ".obj", b);
    }
    Add(ObjectKey(1), "empty.obj", ResourceBuilder().Build());
    Open();
    for (size_t cut : {size_t(10), size_t(40), size_t(200), whole.size() - 40})
        EXPECT_EQ(Load(ObjectKey(uint32_t(cut))), nullptr) << cut;
    EXPECT_EQ(Load(ObjectKey(1)), nullptr) << "empty payload";
    EXPECT_EQ(Load(ObjectKey(2)), nullptr) << "not in the container";
}

TEST_F(ObjectRead, StoredListMaskIsTheAssignedMaskThatRegistrationRestores) {
    ObjectFileLayout s;
    // 0x8005 has bits 0, 2 and 15 set, which are the three update lists searched at the end; bit 1
    // is clear, so list 1 has to be empty.
    s.listMask = 0x8005;
    AddObject(ObjectKey(1), s);
    Open();
    OBJ* o = Load(ObjectKey(1));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->assignedListMask, 0x8005);
    EXPECT_EQ(o->currentListMask, 0x8005);
    WOR_SetObjectListMask(o, 0);  // a script takes it out of its lists
    WOR_RegisterObject(o);
    EXPECT_EQ(o->currentListMask, 0x8005);
    OBJ_KernelState* k = WOR_Objects();
    // Find returns a position, so 0 means that the object is the first entry of the list, not that
    // it is absent.
    for (int bit : {0, 2, 15}) EXPECT_EQ(k->updateLists[bit].Find(o), 0) << bit;
    EXPECT_EQ(k->updateLists[1].Count(), 0u);
}

// Every cut of the payload behind the list mask fails the object, which is
// then in none of the update lists that the mask had put it into.
TEST_F(ObjectRead, AnObjectThatFailsAfterItsListMaskLeavesEveryList) {
    ObjectFileLayout s;
    s.listMask = 0x0009;
    s.sectorExceptions = {2};
    s.fatherKey = ObjectKey(3);
    const Bytes whole = ObjectFile(s);
    // The payload offset just behind the list mask, 20 bytes in. Starting the cuts here means the
    // mask has been read in full before the data runs out.
    const size_t afterMask = 4 + 4 + 5 + 1 + 1 + 1 + 2 + 2;
    const size_t payload = PayloadSize(whole);
    // Stops short of the full length, since the uncut payload would load. The offset of 100 gives
    // each cut a key and a name of its own.
    for (size_t cut = afterMask; cut < payload; ++cut)
        Add(ObjectKey(uint32_t(100 + cut)), "o" + std::to_string(cut) + ".obj", CutPayload(whole, cut));
    Open();
    OBJ_KernelState* k = WOR_Objects();
    for (size_t cut = afterMask; cut < payload; ++cut) {
        EXPECT_EQ(Load(ObjectKey(uint32_t(100 + cut))), nullptr) << cut;
        // Checked after each single load, so a leftover entry is reported with the cut that caused
        // it. An entry that stayed would point to an object that no longer exists.
        for (int bit = 0; bit < WOR_UpdateListCount; ++bit)
            ASSERT_EQ(k->updateLists[bit].Count(), 0u) << "cut " << cut << ", list " << bit;
    }
}

TEST_F(ObjectRead, TheReaderTellsTheUserManagerAndEndsItsScopeAroundComponentRequests) {
    ObjectFileLayout s;
    s.components = {{ComponentKey(1), kProbeType}, {ComponentKey(2), kProbeType}};
    AddObject(ObjectKey(1), s);
    Open();
    QeLUserManagerInterface* users = QeLUserManagerInterface::Get();
    ASSERT_NE(users, nullptr);
    OBJ* o = Load(ObjectKey(1));
    ASSERT_NE(o, nullptr);
    // One record per component. Without this check an empty vector would let the loop below pass
    // without testing anything.
    ASSERT_EQ(ProbeType::focusAtRequest.size(), 2u);
    for (const QeLUserFocus& f : ProbeType::focusAtRequest) {
        EXPECT_EQ(f.value, 15) << "the object reader's scope";
        EXPECT_FALSE(f.active);
        EXPECT_EQ(f.object, nullptr);
    }
    const QeLUserFocus after = users->GetFocus();
    EXPECT_EQ(after.value, 15);
    EXPECT_FALSE(after.active);
    EXPECT_EQ(after.object, nullptr) << "the service keeps no object once its reader returned";
}

constexpr uint16_t kQueuedType = 41;
using QueuedType = LoaderReadType<kQueuedType>;

// Two ways in which a component entry can carry the key of a world object: one that already has a
// placeholder, and the key of the object being loaded.
struct ForeignKeyCase {
    const char* name;
    bool placeholder;  // the key is a key-reference placeholder; otherwise the object's own key
    friend void PrintTo(const ForeignKeyCase& c, std::ostream* os) { *os << c.name; }
};

class ComponentKeyNamingAnObject : public ObjectRead, public ::testing::WithParamInterface<ForeignKeyCase> {};

TEST_P(ComponentKeyNamingAnObject, LeavesTheSlotEmptyAndTheObjectItsReferences) {
    ViD_SetEngineTypeFactory(kQueuedType, []() -> MDF* { return new QueuedType; });
    // Key references make placeholders for keys of this range.
    const uint32_t named = GetParam().placeholder ? 0x00200005u : ObjectKey(1);
    ObjectFileLayout s;
    s.components = {{ComponentKey(1), kProbeType}, {named, kQueuedType}};
    AddObject(ObjectKey(1), s);
    Open();
    uint32_t word = named;
    // Creates the placeholder before the load, so the loader already finds something under that
    // key. In the other case the object is not loaded yet and the lookup gives null.
    if (GetParam().placeholder) ENG_ResolveKeyRef(ENG_GetKernel(), &word, -1, nullptr);
    loa::Interface* loader = loa::GetInterface();
    void* before = loader->Find(named);
    // The count before the load is the yardstick: the reader may take a reference while it looks
    // at the key, but must return it when it rejects the find.
    const int32_t refsBefore = before ? loader->GetRefCount(before) : 0;
    ASSERT_EQ(before != nullptr, GetParam().placeholder);

    OBJ* o = Load(ObjectKey(1));
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->components.size(), 2u);
    EXPECT_NE(o->components[0], nullptr);
    EXPECT_EQ(o->components[1], nullptr) << "an object is no component";
    if (before) {
        EXPECT_EQ(loader->GetRefCount(before), refsBefore) << "the reference handed in is given back";
    }
    OBJ_FinishLoad(o);
    EXPECT_EQ(o->components.size(), 1u);
    EXPECT_EQ(ProbeType::loaded, 1);
    ViD_SetEngineTypeFactory(kQueuedType, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComponentKeyNamingAnObject,
                         ::testing::Values(ForeignKeyCase{"Placeholder", true}, ForeignKeyCase{"OwnKey", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- object lists ----

TEST_F(ObjectRead, ObjectListsLoadCompactOnceAndFind) {
    AddObject(ObjectKey(1), ObjectFileLayout{});
    AddObject(ObjectKey(2), ObjectFileLayout{});
    ResourceBuilder list;
    // Key 5 is not in the container, so the middle slot loads empty and leaves a hole for the
    // compaction to close.
    list.Ref(ObjectKey(1), 0, 0x11).Ref(ObjectKey(5), 0, 0x22).Ref(ObjectKey(2), 0, 0x33);
    Add(ListKey(1), "objects.oli", list.Build());
    Add(ListKey(2), "empty.oli", ResourceBuilder().Build());
    ResourceBuilder missing;
    missing.Ref(ObjectKey(8), 0, 1);
    Add(ListKey(3), "missing.oli", missing.Build());
    Open();

    OBJ_ObjectList* l = nullptr;
    wor::QueueLoad(ListKey(1), nullptr, reinterpret_cast<void**>(&l), OBJ_ObjectListLoad, nullptr);
    OBJ_ObjectList* empty = nullptr;
    wor::QueueLoad(ListKey(2), nullptr, reinterpret_cast<void**>(&empty), OBJ_ObjectListLoad, nullptr);
    OBJ_ObjectList* gone = nullptr;
    wor::QueueLoad(ListKey(3), nullptr, reinterpret_cast<void**>(&gone), OBJ_ObjectListLoad, nullptr);
    wor::ProcessRequests();
    ASSERT_NE(l, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->objects.size(), 0u);
    ASSERT_EQ(l->objects.size(), 3u);
    EXPECT_EQ(l->objects[1], nullptr);
    OBJ_ObjectListCompact(l, true);
    ASSERT_EQ(l->objects.size(), 2u);
    EXPECT_EQ(l->entryWords[0], 0x11);
    EXPECT_EQ(l->entryWords[1], 0x33) << "the last slot moved into the hole with its word";
    // Nothing here finishes the objects directly, so the status bit shows that the compaction did
    // it.
    EXPECT_TRUE(l->objects[1]->status & OBJ_S_InitOnce);
    EXPECT_EQ(OBJ_ObjectListFind(l, l->objects[1]), 1);
    OBJ dummy;
    EXPECT_EQ(OBJ_ObjectListFind(l, &dummy), -1);
    EXPECT_EQ(OBJ_ObjectListFind(empty, &dummy), -1);

    // A list whose single member cannot be loaded is still a valid list; its one slot is null
    // until the compaction drops it.
    ASSERT_NE(gone, nullptr);
    OBJ_ObjectListCompact(gone, false);
    EXPECT_EQ(gone->objects.size(), 0u);
    OBJ_ObjectListCompact(gone, false);  // a second compaction does nothing
    EXPECT_EQ(gone->objects.size(), 0u);

    // These lists came through the queue and not through Load, so TearDown does not know them and
    // the test has to release them.
    OBJ_ObjectListRelease(l);
    OBJ_ObjectListRelease(empty);
    OBJ_ObjectListRelease(gone);
}

// An entry key may name a resource of another kind already loaded: it is
// no member. A key list's key not loaded yet names its placeholder.
TEST_F(ObjectRead, ObjectListsKeepWorldObjectsOnly) {
    AddObject(ObjectKey(1), ObjectFileLayout{});
    Add(ListKey(2), "empty.oli", ResourceBuilder().Build());
    ResourceBuilder objects;
    objects.Ref(ObjectKey(1), 0, 0x11).Ref(ListKey(2), 0, 0x22);
    Add(ListKey(1), "objects.oli", objects.Build());
    ResourceBuilder keys;
    constexpr uint32_t kNotLoaded = 0x00200009;  // a world-object key
    keys.Ref(ListKey(2), 0, 0x33).Ref(ObjectKey(1), 0, 0x44).Ref(kNotLoaded, 0, 0x55);
    Add(ListKey(3), "keys.oli", keys.Build());
    Open();

    OBJ_ObjectList* other = nullptr;
    // Loaded ahead of the others, so that its key already names a list when they read their
    // entries.
    wor::QueueLoad(ListKey(2), nullptr, reinterpret_cast<void**>(&other), OBJ_ObjectListLoad, nullptr);
    wor::ProcessRequests();
    ASSERT_NE(other, nullptr);
    OBJ_ObjectList* l = nullptr;
    wor::QueueLoad(ListKey(1), nullptr, reinterpret_cast<void**>(&l), OBJ_ObjectListLoad, nullptr);
    OBJ_ObjectList* k = nullptr;
    wor::QueueLoad(ListKey(3), nullptr, reinterpret_cast<void**>(&k), OBJ_ObjectListLoadKeys, nullptr);
    wor::ProcessRequests();
    ASSERT_NE(l, nullptr);
    ASSERT_NE(k, nullptr);

    OBJ_ObjectListCompact(l, false);
    ASSERT_EQ(l->objects.size(), 1u);
    EXPECT_EQ(l->objects[0]->key, ObjectKey(1));
    EXPECT_EQ(l->entryWords[0], 0x11);

    // This list was read as keys, so its objects are looked up here. The first of its three
    // entries names a list and is dropped, which moves the third into slot 0.
    OBJ_ObjectListResolve(k, false);
    ASSERT_EQ(k->objects.size(), 2u);
    EXPECT_EQ(k->objects[0]->key, kNotLoaded) << "the last slot took the place of the list's key";
    EXPECT_EQ(k->entryWords[0], 0x55);
    EXPECT_EQ(k->objects[1], l->objects[0]);
    EXPECT_EQ(k->entryWords[1], 0x44);

    OBJ_ObjectListDelete(k);
    OBJ_ObjectListRelease(l);
    OBJ_ObjectListRelease(other);
}

}  // namespace

namespace {

// The chain runs from grandchild to child to father and is stored with the father behind both, so
// the stored order breaks the rule and has to change. No fixture is used, which is why the kernel
// is set up and destroyed here.
TEST(ObjectListOrder, CompactionWithReorderFollowsTheObjectListOrder) {
    ASSERT_TRUE(ENG_SetupKernel());
    OBJ_ObjectList list;
    OBJ* grandChild = OBJ_Create();
    OBJ* child = OBJ_Create();
    OBJ* father = OBJ_Create();
    OBJ* other = OBJ_Create();
    OBJ* stray = OBJ_Create();    // its initial father is not in the list
    OBJ* outside = OBJ_Create();
    for (OBJ* o : {grandChild, child, father, other, stray, outside})
        ASSERT_TRUE(OBJ_RebuildTransformBlocks(o, nullptr));
    ASSERT_TRUE(OBJ_CreateHierarchy(child, father, father));
    ASSERT_TRUE(OBJ_CreateHierarchy(grandChild, child, child));
    ASSERT_TRUE(OBJ_CreateHierarchy(stray, outside, outside));
    list.objects = {grandChild, child, other, father, stray};
    list.keys = {1, 2, 3, 4, 5};
    list.entryWords = {10, 20, 30, 40, 50};
    OBJ_ObjectListCompact(&list, true);
    // Every kept object after its initial father, found by the wrapping walk;
    // an object whose father is outside the list leaves it.
    EXPECT_EQ(list.objects, (std::vector<OBJ*>{father, child, other, grandChild}));
    // Words and keys travel with their objects: the father's 40 comes first and the grandchild's
    // 10 last, while 50 leaves together with the stray.
    EXPECT_EQ(list.entryWords, (std::vector<uint16_t>{40, 20, 30, 10}));
    EXPECT_EQ(list.keys, (std::vector<uint32_t>{4, 2, 3, 1}));
    // The stray is deleted here too, although the compaction took it out of the list. Linked
    // objects go before the father they are linked to, and the kernel goes last.
    for (OBJ* o : {grandChild, child, other, father, stray, outside}) OBJ_Delete(o);
    ENG_DestroyKernel();
}

}  // namespace
