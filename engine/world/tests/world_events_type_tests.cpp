// The events engine type and the process-wide effect table.

#include <gtest/gtest.h>

#include <ostream>

#include "object_test_support.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldTestKit.h"
#include "world/Events.h"
#include "world/WorldServices.h"

namespace {

using namespace objtest;

// A loader-shared track list of n tracks lasting `length` seconds.
ANI_TrackList* SharedList(uint32_t key, size_t tracks, float length) {
    auto* l = new ANI_TrackList;
    l->tracks.resize(tracks);
    l->length = length;
    loa::GetInterface()->Register(key, l);
    return l;
}

class Effects : public ObjectTest {
protected:
    void TearDown() override {
        EVE_StopAllEffects();
        ObjectTest::TearDown();
    }
};

TEST_F(Effects, AStoppedEffectGivesItsSlotToTheLastWhichWaitsForTheNextFrame) {
    OBJ* o = Make();
    ANI_TrackList* shortList = SharedList(0x0B000001, 1, 0.1f);
    ANI_TrackList* longList = SharedList(0x0B000002, 2, 10.0f);
    longList->tracks[0].flags = ANI_TrackLoops;
    EXPECT_EQ(EVE_StartEffect(o, shortList), 0u);
    EXPECT_EQ(EVE_StartEffect(o, longList), 1u);
    EXPECT_EQ(longList->tracks[0].flags, ANI_TrackAutoStart) << "marked to play at once, and not to loop";
    EXPECT_EQ(loa::GetInterface()->GetRefCount(longList), 2);
    EXPECT_EQ(EVE_EffectPlayer(0)->owner, o);

    EVE_UpdateEffects(0.5f);
    ASSERT_EQ(EVE_EffectCount(), 1u);
    EXPECT_EQ(EVE_EffectList(0), longList);
    EXPECT_FLOAT_EQ(EVE_EffectPlayer(0)->time, 0.0f) << "moved into slot 0 after that slot's turn";
    EXPECT_EQ(loa::GetInterface()->GetRefCount(shortList), 1) << "the stopped effect let its list go";
    EVE_UpdateEffects(0.5f);
    EXPECT_FLOAT_EQ(EVE_EffectPlayer(0)->time, 0.5f);

    EVE_StopAllEffects();
    EXPECT_EQ(EVE_EffectCount(), 0u);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(longList), 1);
    for (ANI_TrackList* l : {shortList, longList})
        if (wor::Release(l)) delete l;
}

TEST_F(Effects, TheTableHoldsAtMost256AndIgnoresIndicesOutOfRange) {
    OBJ* o = Make();
    ANI_TrackList* l = SharedList(0x0B000003, 2, 5.0f);
    for (uint32_t i = 0; i < EVE_MaxEffects; ++i) ASSERT_EQ(EVE_StartEffect(o, l), i);
    EXPECT_EQ(EVE_StartEffect(o, l), EVE_MaxEffects);
    EXPECT_EQ(EVE_EffectCount(), EVE_MaxEffects);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(l), 1 + int32_t(EVE_MaxEffects)) << "the 257th took no reference";

    EVE_SetEffectTrackObject(3, 1, 0xABCD);
    EXPECT_EQ(EVE_EffectPlayer(3)->entries[1].words[2], 0xABCDu);
    EVE_SetEffectTrackObject(3, 2, 1);               // no third track
    EVE_SetEffectTrackObject(EVE_MaxEffects, 0, 1);  // beyond the table
    EVE_SetEffectTrackObject(0xFFFFFFFF, 0xFFFFFFFF, 1);
    EVE_StopAllEffects();
    EVE_SetEffectTrackObject(0, 0, 1);  // no effect in use
    if (wor::Release(l)) delete l;
}

TEST_F(Effects, AComponentWithoutTrackListDoesNothingAndAClonesSharesTheList) {
    OBJ* o = Make();
    auto* c = new EVE_Events;
    c->owner = o;
    ASSERT_TRUE(OBJ_AddComponent(o, c));
    c->Reinit();
    c->Update();
    EXPECT_EQ(c->player.owner, nullptr);

    c->trackList = SharedList(0x0B000004, 1, 1.0f);
    c->targets = new EVE_TargetList{{o, nullptr}};
    c->labels = {{1, 0x10}, {2, 0x20}};
    OBJ* other = Make();
    auto* copy = static_cast<EVE_Events*>(c->Clone(other, 1, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(OBJ_AddComponent(other, copy));
    EXPECT_EQ(copy->trackList, c->trackList);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(c->trackList), 2);
    ASSERT_NE(copy->targets, nullptr);
    EXPECT_NE(copy->targets, c->targets);
    EXPECT_EQ(copy->targets->objects, c->targets->objects);
    EXPECT_EQ(copy->player.targets, copy->targets);
    EXPECT_EQ(copy->player.entries.size(), 1u);
    EXPECT_EQ(EVE_FindLabel(copy, 0x20), &copy->labels[1]);
    EXPECT_EQ(EVE_FindLabel(copy, 0x30), nullptr);
    copy->Reinit();
    EXPECT_EQ(copy->player.owner, other);
}

TEST(EventTargets, CopyFollowsTheSourceOrEmpties) {
    OBJ* a = reinterpret_cast<OBJ*>(0x1000);
    EVE_TargetList d{{nullptr}};
    EVE_TargetList s{{a, a}};
    EVE_CopyTargets(&d, &s);
    EXPECT_EQ(d.objects, s.objects);
    EVE_CopyTargets(&d, nullptr);
    EXPECT_TRUE(d.objects.empty());
}

// ---- the stored form ----

struct EventsCase {
    const char* what;
    typesb::EventsLayout layout;
    size_t targets, labels;
    friend void PrintTo(const EventsCase& c, std::ostream* os) { *os << c.what; }
};

class EventsRead : public qeltest::WorldDataTest, public ::testing::WithParamInterface<EventsCase> {};

TEST_P(EventsRead, TargetsAndLabelsNeverExceedTheEntry) {
    const EventsCase& c = GetParam();
    Add(qeltest::ComponentKey(1), "e.eve", typesb::EventsFile(c.layout));
    Open();
    MDF* m = nullptr;
    wor::QueueLoad(qeltest::ComponentKey(1), nullptr, reinterpret_cast<void**>(&m), EVE_Read, "EVE_Read");
    wor::ProcessRequests();
    auto* e = static_cast<EVE_Events*>(m);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->targetKeys.size(), c.targets) << c.what;
    EXPECT_EQ(e->labels.size(), c.labels) << c.what;
    EXPECT_EQ(e->trackList, nullptr) << "no track-list reader installed";
    e->Unregister(true);
}

typesb::EventsLayout Events(std::vector<uint32_t> targets, std::vector<std::pair<uint32_t, uint32_t>> labels,
                            int64_t storedTargets = -1, int64_t storedLabels = -1) {
    typesb::EventsLayout e;
    e.trackListKey = 0x0B000009;
    e.targets = std::move(targets);
    e.labels = std::move(labels);
    e.storedTargets = storedTargets;
    e.storedLabels = storedLabels;
    return e;
}

INSTANTIATE_TEST_SUITE_P(Cases, EventsRead,
                         ::testing::Values(EventsCase{"as stored", Events({1, 2, 3}, {{1, 2}}), 3, 1},
                                           EventsCase{"nothing stored", Events({}, {}), 0, 0},
                                           EventsCase{"a target count of every bit", Events({1}, {}, 0xFFFFFFFF), 2, 0},
                                           EventsCase{"a label count beyond the entry",
                                                      Events({1}, {{5, 6}}, -1, 0x10000000), 1, 1}));

}  // namespace
