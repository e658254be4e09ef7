// The events engine type and the process-wide effect table.

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <utility>
#include <vector>

#include "object_test_support.h"
#include "testing/EngineTypeBuilders.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "testing/WorldTestKit.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "kernel/EngineKernel.h"
#include "kernel/Frame.h"
#include "testing/TrackListBuilder.h"
#include "world/Object.h"
#include "world/Events.h"
#include "world/MdfLoad.h"
#include "world/WorldServices.h"

namespace {

using namespace objtest;

// A loader-shared track list of n tracks lasting `length` seconds: each
// holds two empty events, at frame 0 and at the end.
ANI_TrackList* SharedList(uint32_t key, size_t tracks, float length) {
    // The caller owns the list: it drops the registration with wor::Release and deletes the list
    // when that returns true.
    auto* l = new ANI_TrackList;
    l->tracks.resize(tracks);
    for (ANI_Track& t : l->tracks) {
        t.kind = ANI_Kind18;
        t.numEvents = 2;
        // The trailing parentheses zero the array, which puts the first event at frame 0 without a
        // further write.
        t.events = new uint8_t[2 * sizeof(ANI_Kind18Event)]();
        // Adding 0.5 before the cut to an integer rounds to the nearest frame: with a frameDelay
        // of 1/30, 0.1 s is about 3 frames, 3.5 after the addition, stored as 3.
        ANI_TrackGetRecord<ANI_EventHeader>(&t, 1)->frame = uint16_t(length / l->frameDelay + 0.5f);
    }
    l->length = length;
    // The registration counts as one reference, so a list held by one effect as well shows a count
    // of 2.
    loa::GetInterface()->Register(key, l);
    return l;
}

class Effects : public ObjectTest {
protected:
    // The effect table is process-wide. Whatever still runs is stopped before the base teardown,
    // and the next test can count its slots from 0 again.
    void TearDown() override {
        EVE_StopAllEffects();
        ObjectTest::TearDown();
    }
};

// The 0.1 s list takes slot 0 and the 10 s list slot 1. The first update of 0.5 s ends the short
// one, and the long one moves down into slot 0 with its time still 0. Only the second update
// advances it, to 0.5.
TEST_F(Effects, AStoppedEffectGivesItsSlotToTheLastWhichWaitsForTheNextFrame) {
    OBJ* o = Make();
    ANI_TrackList* shortList = SharedList(0x0B000001, 1, 0.1f);
    ANI_TrackList* longList = SharedList(0x0B000002, 2, 10.0f);
    // Set so that the start has a loop flag to remove; the check below compares the whole flag
    // word.
    longList->tracks[0].flags = ANI_TrackLoops;
    EXPECT_EQ(EVE_StartEffect(o, shortList), 0u);
    EXPECT_EQ(EVE_StartEffect(o, longList), 1u);
    EXPECT_EQ(longList->tracks[0].flags, ANI_TrackAutoStart) << "marked to play at once, and not to loop";
    EXPECT_EQ(loa::GetInterface()->GetRefCount(longList), 2);
    EXPECT_EQ(EVE_EffectPlayer(0)->owner, o);

    EVE_UpdateEffects(0.5f);
    ASSERT_EQ(EVE_EffectCount(), 1u);
    EXPECT_EQ(EVE_EffectList(0), longList);
    EXPECT_FLOAT_EQ(ANI_TrackGetTime(longList, EVE_EffectPlayer(0), 0), 0.0f) << "moved into slot 0 after that slot's turn";
    EXPECT_EQ(loa::GetInterface()->GetRefCount(shortList), 1) << "the stopped effect let its list go";
    EVE_UpdateEffects(0.5f);
    EXPECT_NEAR(ANI_TrackGetTime(longList, EVE_EffectPlayer(0), 0), 0.5f, 1e-5f);

    EVE_StopAllEffects();
    EXPECT_EQ(EVE_EffectCount(), 0u);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(longList), 1);
    // With the effects stopped, the registration is the one reference left, so the release returns
    // true and the deletion falls to the test.
    for (ANI_TrackList* l : {shortList, longList})
        if (wor::Release(l)) delete l;
}

TEST_F(Effects, TheTableHoldsAtMost256AndIgnoresIndicesOutOfRange) {
    OBJ* o = Make();
    ANI_TrackList* l = SharedList(0x0B000003, 2, 5.0f);
    // Each start returns the slot it took. A refused start returns EVE_MaxEffects, one past the
    // last valid slot.
    for (uint32_t i = 0; i < EVE_MaxEffects; ++i) ASSERT_EQ(EVE_StartEffect(o, l), i);
    EXPECT_EQ(EVE_StartEffect(o, l), EVE_MaxEffects);
    EXPECT_EQ(EVE_EffectCount(), EVE_MaxEffects);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(l), 1 + int32_t(EVE_MaxEffects)) << "the 257th took no reference";

    // The list has two tracks, so 1 is the last valid track index and 2 the first beyond it.
    EVE_SetEffectTrackObject(3, 1, o);
    EXPECT_EQ(EVE_EffectPlayer(3)->entries[1].target, o);
    EVE_SetEffectTrackObject(3, 2, o);               // no third track
    EVE_SetEffectTrackObject(EVE_MaxEffects, 0, o);  // beyond the table
    // The largest values of both indices: a range check that added to either would wrap round to 0
    // and let it pass.
    EVE_SetEffectTrackObject(0xFFFFFFFF, 0xFFFFFFFF, o);
    EVE_StopAllEffects();
    // Slot 0 is inside the table but no longer in use, so the limit that counts is the number of
    // running effects, not the table's size. The ignored calls have no result to check; they must
    // merely do no harm.
    EVE_SetEffectTrackObject(0, 0, o);  // no effect in use
    int notAList = 0;
    // The table is empty at this point, so the refusal comes from the pointer and not from a lack
    // of room.
    EXPECT_EQ(EVE_StartEffect(o, reinterpret_cast<ANI_TrackList*>(&notAList)), EVE_MaxEffects)
        << "a script word that names no list starts nothing";
    if (wor::Release(l)) delete l;
}

TEST_F(Effects, AComponentWithoutTrackListDoesNothingAndAClonesSharesTheList) {
    OBJ* o = Make();
    auto* c = new EVE_Events;
    c->owner = o;
    ASSERT_TRUE(OBJ_AddComponent(o, c));
    // Without a track list both calls return early, and the player never gets an owner.
    c->Reinit();
    c->Update();
    EXPECT_EQ(c->player.owner, nullptr);

    c->trackList = SharedList(0x0B000004, 1, 1.0f);
    // The null entry must survive the copy at its own place, since the two target lists are
    // compared element by element.
    c->targets = new EVE_TargetList{{o, nullptr}};
    c->labels = {{1, 0x10}, {2, 0x20}};
    OBJ* other = Make();
    auto* copy = static_cast<EVE_Events*>(c->Clone(other, 1, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(OBJ_AddComponent(other, copy));
    EXPECT_EQ(copy->trackList, c->trackList);
    // One reference from the registration and one taken by the clone.
    EXPECT_EQ(loa::GetInterface()->GetRefCount(c->trackList), 2);
    ASSERT_NE(copy->targets, nullptr);
    // The track list is shared but the target list is not: the clone gets its own with the same
    // objects, and its player must point at that copy. Pointing at the source's list would leave
    // it dangling once the source goes.
    EXPECT_NE(copy->targets, c->targets);
    EXPECT_EQ(copy->targets->objects, c->targets->objects);
    EXPECT_EQ(copy->player.objTable, copy->targets);
    EXPECT_EQ(copy->player.entries.size(), 1u);
    // The lookup goes by a label's second value and returns a pointer into the component's own
    // vector, or null when no label matches.
    EXPECT_EQ(EVE_FindLabel(copy, 0x20), &copy->labels[1]);
    EXPECT_EQ(EVE_FindLabel(copy, 0x30), nullptr);
    // The clone's player runs on the object the clone was made for, not on the source's owner.
    copy->Reinit();
    EXPECT_EQ(copy->player.owner, other);
}

// Events with no objects of their own (every version below 3 stores none)
// address the objects of their list's reference table; objects of their
// own win. The list is resolved once it has arrived.
TEST_F(Effects, EventsWithoutObjectsOfTheirOwnTakeTheListsReferenceTable) {
    OBJ* inTable = Make({}, 0x02000041);
    OBJ* own = Make({}, 0x02000042);
    // The keys in the reference table and in targetKeys are looked up through the loader, so both
    // objects must be registered before OnLoaded runs.
    for (OBJ* o : {inTable, own}) loa::GetInterface()->Register(o->key, o);
    // The first three rows have no keys of their own and expect the table's objects. Key 0 in the
    // table gives a null target that keeps its position, so track indices into the list stay
    // right. The last row has one key, and its object replaces the whole table.
    struct Case {
        uint16_t version;
        std::vector<uint32_t> keys;
        std::vector<OBJ*> targets;
    } cases[] = {{1, {}, {inTable, nullptr}}, {2, {}, {inTable, nullptr}}, {3, {}, {inTable, nullptr}},
                 {3, {own->key}, {own}}};
    uint32_t listKey = 0x0B000010;
    for (const Case& c : cases) {
        // Each row registers its list under a new key, as the lists of the earlier rows are still
        // registered.
        ANI_TrackList* list = SharedList(listKey++, 1, 1.0f);
        // The flag has to go with refTable: it marks the list as having one.
        list->flags |= ANI_ListHasRefTable;
        list->refTable = new ANI_RefTable{{{inTable->key, nullptr}, {0, nullptr}}};
        OBJ* owner = Make();
        auto* e = new EVE_Events;
        e->owner = owner;
        ASSERT_TRUE(OBJ_AddComponent(owner, e));
        e->version = c.version;
        e->targetKeys = c.keys;
        e->trackList = list;
        // Resolves the list's reference table first and then fills the targets, from the
        // component's own keys or else from that table.
        e->OnLoaded();
        EXPECT_TRUE(list->flags & ANI_ListResolved) << c.version;
        ASSERT_NE(e->targets, nullptr);
        EXPECT_EQ(e->targets->objects, c.targets) << c.version << " with " << c.keys.size() << " keys";
        EXPECT_EQ(e->player.objTable, e->targets);
    }
    // Gives back the references that the registrations at the top took.
    for (OBJ* o : {inTable, own}) loa::GetInterface()->Release(o);
}

// A loaded component's tracks run on its owner at once: the world start
// does not reinit it.
TEST_F(Effects, ALoadedComponentPlaysItsListOnItsOwnerAtOnce) {
    OBJ* owner = Make();
    auto* e = new EVE_Events;
    e->owner = owner;
    ASSERT_TRUE(OBJ_AddComponent(owner, e));
    e->version = 3;
    e->trackList = SharedList(0x0B000030, 1, 1.0f);
    // Without this flag the track would get its entry but would not be running after the load.
    e->trackList->tracks[0].flags |= ANI_TrackAutoStart;
    e->OnLoaded();
    // No Reinit was called, so OnLoaded alone has attached the player. With no targets given, the
    // track's entry falls back to the owner.
    EXPECT_EQ(e->player.owner, owner);
    ASSERT_EQ(e->player.entries.size(), 1u);
    EXPECT_EQ(e->player.entries[0].target, owner);
    EXPECT_TRUE(e->player.entries[0].state & ANI_EntryRunning);
}

TEST_F(Effects, AnObjectKeyNotLoadedYetIsItsPlaceholder) {
    constexpr uint32_t kLater = 0x00200051;  // object keys of this range get placeholders
    OBJ* owner = Make();
    auto* e = new EVE_Events;
    e->owner = owner;
    ASSERT_TRUE(OBJ_AddComponent(owner, e));
    e->version = 3;
    // Nothing is registered under this key, so OnLoaded has to make a record for it instead of
    // leaving a null target.
    e->targetKeys = {kLater};
    e->trackList = SharedList(0x0B000020, 1, 1.0f);
    e->OnLoaded();
    ASSERT_NE(e->targets, nullptr);
    ASSERT_EQ(e->targets->objects.size(), 1u);
    EXPECT_NE(e->targets->objects[0], nullptr);
    // The target is the very record the loader keeps for the key, so the component needs no second
    // resolve when the object arrives.
    EXPECT_EQ(static_cast<void*>(e->targets->objects[0]), loa::GetInterface()->Find(kLater))
        << "the object's load fills the record the events hold";
}

TEST(EventTargets, CopyFollowsTheSourceOrEmpties) {
    // An address that is only copied and compared, never followed.
    OBJ* a = reinterpret_cast<OBJ*>(0x1000);
    EVE_TargetList d{{nullptr}};
    EVE_TargetList s{{a, a}};
    // The copy replaces what was there: one null entry becomes two entries, not three.
    EVE_CopyTargets(&d, &s);
    EXPECT_EQ(d.objects, s.objects);
    EVE_CopyTargets(&d, nullptr);
    EXPECT_TRUE(d.objects.empty());
}

// ---- the stored form ----

typesb::EventsLayout StoredEvents(uint16_t version, bool bigEndian) {
    // Fills every field whatever the version; the builder writes only those the version stores, as
    // the size test below confirms. The 0 among the objects checks that an empty key keeps its
    // place.
    typesb::EventsLayout e;
    e.version = version;
    e.bigEndian = bigEndian;
    e.trackListKey = 0x0D000009;
    e.labels = {{0.25f, 7}, {1.5f, 0xAABBCCDD}};
    e.objects = {qeltest::ObjectKey(5), 0, qeltest::ObjectKey(6)};
    e.resources = {0x0B000001, 0x0B000002};
    return e;
}

class EventsRead : public qeltest::WorldDataTest {
protected:
    static EVE_Events* Load(uint32_t key) { return ReadNow<EVE_Events>(key, EVE_Read); }
};

// Labels first; object keys from version 3, resource keys from version 2.
TEST_F(EventsRead, EachVersionReadsItsOwnFieldsInEitherByteOrder) {
    // Two keys for each version: version 0 has 1 and 2, version 4 has 9 and 10.
    for (uint16_t v = 0; v <= 4; ++v)
        for (bool bigEndian : {false, true})
            Add(qeltest::ComponentKey(1 + 2 * v + bigEndian), "e.eve", typesb::EventsFile(StoredEvents(v, bigEndian)));
    Open();
    for (uint16_t v = 0; v <= 4; ++v) {
        for (bool bigEndian : {false, true}) {
            const std::string where = std::to_string(v) + (bigEndian ? " big-endian" : "");
            EVE_Events c;
            StreamReader reader;
            ResourceHeader header;
            // Opens the resource and reads its fields step by step instead of through the loader,
            // because the reader's final position can be checked only while it is open.
            ASSERT_TRUE(MDF_LoadHeader(&c, qeltest::ComponentKey(1 + 2 * v + bigEndian), reader, header, bigEndian));
            EXPECT_EQ(c.version, v) << where;
            uint32_t listKey = 0;
            ASSERT_TRUE(EVE_ReadFields(&c, reader, header, listKey)) << where;
            // A reader that skipped a field or took one too many would end at another position,
            // even if the values checked below were right.
            EXPECT_EQ(reader.GetPosition(), header.GetPayloadStart() + header.GetPayloadSize())
                << where << ": every stored byte is read";
            MDF_LoadClose(reader);
            EXPECT_EQ(listKey, 0x0D000009u) << where;
            ASSERT_EQ(c.labels.size(), 2u) << where;
            EXPECT_EQ(c.labels[0].time, 0.25f) << where;
            EXPECT_EQ(c.labels[0].id, 7u) << where;
            EXPECT_EQ(c.labels[1].time, 1.5f) << where;
            EXPECT_EQ(c.labels[1].id, 0xAABBCCDDu) << where;
            EXPECT_EQ(EVE_FindLabel(&c, 0xAABBCCDD), &c.labels[1]) << where;
            // Fields that the version does not store must stay empty. The expected keys come from
            // the little-endian layout, since both byte orders have to give the same values.
            EXPECT_EQ(c.targetKeys, v >= 3 ? StoredEvents(v, false).objects : std::vector<uint32_t>{}) << where;
            EXPECT_EQ(c.extraKeys, v >= 2 ? StoredEvents(v, false).resources : std::vector<uint32_t>{}) << where;
        }
    }
}

// The fixture's size, counted from the stored description.
TEST(EventsFixture, HasTheStoredSizeOfEachVersion) {
    const size_t head = 8 + 4 + 4 + 2 * 44;  // common header, list key, label count, two labels
    // 104 bytes for versions 0 and 1. Version 2 adds a count and two resource keys, 12 bytes, for
    // 116; version 3 adds a count and three object keys, 16 bytes, for 132; version 4 stores the
    // same as version 3.
    const size_t sizes[] = {head, head, head + 12, head + 12 + 16, head + 12 + 16};
    for (uint16_t v = 0; v <= 4; ++v)
        EXPECT_EQ(qeltest::PayloadSize(typesb::EventsFile(StoredEvents(v, false))), sizes[v]) << v;
}

TEST_F(EventsRead, ACutPayloadOrACountBeyondItIsRefusedWithALine) {
    std::vector<std::pair<uint32_t, std::string>> refused;
    uint32_t next = 1;
    // Files each damaged resource under the next free key and remembers what was done to it, for
    // the failure message.
    auto add = [&](const qeltest::Bytes& bytes, std::string what) {
        Add(qeltest::ComponentKey(next), "e.eve", bytes);
        refused.emplace_back(next++, std::move(what));
    };
    for (uint16_t v : {1, 2, 3}) {
        const qeltest::Bytes file = typesb::EventsFile(StoredEvents(v, false));
        // Every length from the end of the 8-byte common header to one byte short of the whole is
        // tried: for version 1, with 104 bytes, that is 96 cuts.
        for (size_t cut = 8; cut < qeltest::PayloadSize(file); ++cut)
            add(qeltest::CutPayload(file, cut), "version " + std::to_string(v) + " cut at " + std::to_string(cut));
        typesb::EventsLayout labels = StoredEvents(v, false);
        labels.storedLabels = 0x10000000;
        add(typesb::EventsFile(labels), "label count");
        typesb::EventsLayout resources = StoredEvents(v, false);
        resources.storedResources = 0xFFFFFFFF;
        // Version 1 stores no resource count, so its file would be whole and would load. The
        // object count is likewise added only from version 3.
        if (v >= 2) add(typesb::EventsFile(resources), "resource count");
        typesb::EventsLayout objects = StoredEvents(v, false);
        // 0x40000000 keys of 4 bytes make 2^32 bytes, which is 0 in 32 bits: a size check on a
        // product of that width would let the count through.
        objects.storedObjects = 0x40000000;
        if (v >= 3) add(typesb::EventsFile(objects), "object count");
    }
    Add(qeltest::ComponentKey(next), "whole.eve", typesb::EventsFile(StoredEvents(3, false)));
    Open();
    for (const auto& [n, what] : refused) {
        ::testing::internal::CaptureStderr();
        // The output is captured separately for each resource, so every refusal has to write its
        // own line.
        EXPECT_EQ(Load(qeltest::ComponentKey(n)), nullptr) << what;
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("[EVE] Events"), std::string::npos) << what;
    }
    // A whole resource still loads after all the refusals, so the failures above are due to the
    // damage and not to the setup.
    EVE_Events* e = Load(qeltest::ComponentKey(next));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->targetKeys.size(), 3u);
    EXPECT_EQ(e->trackList, nullptr) << "no track-list reader installed";
    e->Unregister(true);
}

}  // namespace

// ---- in the game: the kernel frame advances the events of a loaded world ----

namespace {

using namespace qeltest;

// The time the engine sees. It stands still until a test moves it, which makes the frame steps
// independent of the machine.
double g_now = 0.0;
double Clock() { return g_now; }

// A looping position track on the owner: x goes from 0 to 30 in the first
// second and back to 0 in the next, in frames of 1/30 s.
Bytes LoopingPositionList() {
    anib::TrackListLayout l;
    l.frameDelay = 1.0f / 30.0f;
    anib::TrackLayout t;
    t.kind = ANI_KindPosition;
    t.flags = ANI_TrackAutoStart | ANI_TrackLoops;
    auto position = [](uint16_t length, float x) {
        return anib::KindEvent(false, 0, length, [x](anib::ResourceBuilder& b) { b.F32(x).F32(0).F32(0); });
    };
    // Each event gives its length in frames and the x at its start; x runs on evenly towards the
    // next event's value. The last has length 0 and only supplies the 0 that the second half
    // returns to.
    t.events = {position(30, 0), position(30, 30), position(0, 0)};
    l.tracks = {t};
    return anib::TrackListFile(l);
}

// Where the loop puts the owner after n frames of 1/30 s.
float LoopX(int frames) {
    // The period is 60 frames: frame 30 gives 30, frame 45 gives 15, frame 60 gives 0 and frame 75
    // gives 15 again.
    const int f = frames % 60;
    return float(f <= 30 ? f : 60 - f);
}

struct FramePathRow {
    const char* name;
    bool background;      // a background load, flushed, instead of a synchronous one
    bool inOwnedSector;   // the object lies in a sector its world owns
    uint32_t extraFlags;  // 0x20000: always active, whatever its sectors
    bool applySector;     // something applies the sector (a script would)
    bool plays;           // false: after the first frame, which runs before its sectors are known
    // Lets gtest print the row's name in a failure instead of its bytes.
    friend void PrintTo(const FramePathRow& r, std::ostream* os) { *os << r.name; }
};

class EventsInTheGame : public WorldDataTest, public ::testing::WithParamInterface<FramePathRow> {
protected:
    void TearDown() override {
        // The engine goes back to its own clock before the base teardown, so later tests do not
        // run on the frozen one.
        ENG_SetClock(nullptr);
        WorldDataTest::TearDown();
    }
    void Frame() {
        // Time moves before the update, so the first frame already sees a step of 1/30 s and puts
        // the owner at x 1.
        g_now += 1.0 / 30.0;
        ENG_UpdateFrame();
    }
};

TEST_P(EventsInTheGame, ALoopingListOfAnEventsComponentPlaysFrameAfterFrame) {
    const FramePathRow& row = GetParam();
    constexpr uint32_t kList = 0x0D000001;
    Add(kList, "loop.trl", LoopingPositionList());
    typesb::EventsLayout events;
    events.trackListKey = kList;
    Add(ComponentKey(1), "loop.eve", typesb::EventsFile(events));
    ObjectFileLayout o;
    o.flags |= row.extraFlags;
    o.components = {{ComponentKey(1), EVE_TypeKey}};
    WorldFileLayout w;
    w.objects = {{ObjectKey(1), 0}};
    if (row.inOwnedSector) {
        o.sectorExceptions = {1};  // the object's forced sector
        w.preset.version = 15;     // the sector block follows
        SectorRecord sector;
        sector.number = 1;
        sector.flags = 1;  // owned by the world
        w.sectors.sectors = {sector};
    }
    AddObject(ObjectKey(1), o);
    AddWorld(WorldKey(1), w);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    // Set before the clock is installed and left alone during the load, so only Frame moves the
    // time.
    g_now = 10.0;
    ENG_SetClock(&Clock);
    ASSERT_EQ(WOR_LoadList(ListKey(1), row.background), 1);
    if (row.background) {
        ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
        WOR_FlushList();
        ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    }
    // Comes after the load, when the world's sector exists, and before the first frame.
    if (row.applySector) ENG_SectorAddApply(1, 1);
    OBJ* owner = OBJ_FindByKey(ObjectKey(1));
    ASSERT_NE(owner, nullptr);
    // 75 frames cover one whole loop of 60 and a quarter of the next, so a list that stops at its
    // end fails at frame 61.
    for (int frame = 1; frame <= 75; ++frame) {
        Frame();
        // A row that does not play still runs its first frame, so the owner is expected to stay at
        // x 1 and not at 0.
        const float want = row.plays ? LoopX(frame) : LoopX(1);
        ASSERT_NEAR(owner->GetPosition().x, want, 1e-3f) << "frame " << frame;
    }
}

// The three rows with an owned sector differ in one thing each: nothing applies it, the object is
// always active, or the sector is applied. Only the first of them stops the list.
INSTANTIATE_TEST_SUITE_P(
    Rows, EventsInTheGame,
    ::testing::Values(FramePathRow{"NoSectors", false, false, 0, false, true},
                      FramePathRow{"NoSectorsBackgroundLoad", true, false, 0, false, true},
                      FramePathRow{"OwnedSectorNobodyApplies", false, true, 0, false, false},
                      FramePathRow{"OwnedSectorAlwaysActive", false, true, 0x20000, false, true},
                      FramePathRow{"OwnedSectorApplied", false, true, 0, true, true}),
    [](const ::testing::TestParamInfo<FramePathRow>& i) { return std::string(i.param.name); });

}  // namespace
