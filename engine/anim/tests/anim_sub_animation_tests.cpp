// Sub-animation events: a parent track plays other lists on a skeleton's
// object, holding, wrapping and replaying the sub-list with the parent's
// time, carrying root motion over, and the root sample of a list.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/animation/SubAnimation.h"
#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/tests/track_test_support.h"
#include "core/math/Transform.h"
#include "bigfile/Loader.h"
#include "world/Skeleton.h"
#include "world/WorldServices.h"
#include "world/tests/object_test_support.h"

namespace {

// Stands in for the position events: the target's local position becomes
// the event's value.
void PlacePosition(const ANI_EventContext& c) {
    // Takes the current event's value as it is, without blending towards the next. An object
    // driven by it jumps at each event, on which the root motion figures below depend. Without a
    // record or a target nothing moves.
    const auto* r = ANI_TrackGetRecord<ANI_PositionEvent>(&c.list->tracks[c.track], c.entry->event);
    if (r && c.entry->target) OBJ_SetLocalPosition(c.entry->target, {r->v[0], r->v[1], r->v[2]});
}

// Sets X alone; the track must have at least as many events as there are values.
void SetPositions(ANI_Track& t, const std::vector<float>& xs) {
    for (size_t n = 0; n < xs.size(); ++n) ANI_TrackGetRecord<ANI_PositionEvent>(&t, uint32_t(n))->v[0] = xs[n];
}

// A sub-list of 2 s whose bone-0 position goes 0, 1, 2 along X.
struct SubList : List {
    // At ten frames a second, frames 0, 10 and 20 are 0, 1 and 2 s.
    SubList() : List({Track(ANI_KindPosition, {0, 10, 20}, ANI_TrackAutoStart, 0)}) { SetPositions(tracks[0], {0, 1, 2}); }
};

// A parent track of kind 17 on slot 0: events at frames 0 and 40 play sub.
struct ParentList : List {
    // Span and start are in frames of the same ten a second, while rate scales the parent's time.
    // The two events begin at 0 and 4 s; the third, at 6 s, gets no sub-list and closes the track.
    ParentList(const ANI_TrackList* sub, uint16_t span, uint16_t start, float rate, uint16_t subFlags)
        : List({Track(ANI_KindSkeletonSubAnim, {0, 40, 60}, ANI_TrackAutoStart)}) {
        tracks[0].objSlot = 0;
        for (uint32_t n = 0; n < 2; ++n) {
            auto* e = ANI_TrackGetRecord<ANI_SubAnimEvent>(&tracks[0], n);
            e->subList = const_cast<ANI_TrackList*>(sub);
            e->span = span;
            e->start = start;
            e->rate = rate;
            e->subFlags = subFlags;
        }
    }
    // The sub-list is the test's, not a loaded one to release.
    ~ParentList() {
        // Runs before the base class is destroyed, so the events hold no sub-list by the time the
        // tracks go.
        for (uint32_t n = 0; n < 3; ++n) ANI_TrackGetRecord<ANI_SubAnimEvent>(&tracks[0], n)->subList = nullptr;
    }
};

class SubAnimation : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ANI_SetEventHandler(ANI_KindPosition, &PlacePosition);
    }
    void TearDown() override {
        // The handler is registered outside the fixture and would stay in place for later tests.
        ANI_SetEventHandler(ANI_KindPosition, nullptr);
        ObjectTest::TearDown();
    }
    // The slot object S, with a skeleton whose channel 0 is a child K.
    struct Rig {
        OBJ* slot = nullptr;
        OBJ* channel0 = nullptr;
        SKL_Data data;
        SKL skeleton;
        ANI_ObjectTable table;
        ANI_TrackListInstance in;
        const ANI_TrackList* list = nullptr;
        // Freeing the instance needs its list, so a rig has to go before the list it plays. The
        // tests declare the list first, which gives that order.
        ~Rig() {
            ANI_TrackListInstanceFree(&in, list);
            // The skeleton is a member of the rig while the slot object outlives it, so it is
            // taken off the object first. It was added only if there is a channel-0 object.
            if (slot && channel0) OBJ_RemoveComponent(slot, &skeleton);
            skeleton.data = nullptr;
        }
    };
    std::unique_ptr<Rig> Make(const ANI_TrackList& list, bool withSkeleton, bool withTable = true) {
        auto r = std::make_unique<Rig>();
        r->slot = ObjectTest::Make();
        if (withSkeleton) {
            r->channel0 = ObjectTest::Make();
            // As a child, the channel-0 object has its local position relative to the slot object,
            // so moving the slot object carries it along.
            EXPECT_TRUE(OBJ_CreateHierarchy(r->channel0, r->slot, r->slot));
            r->data.bones.resize(1);
            r->data.bones[0].object = r->channel0;
            r->data.bones[0].channel = 0;
            r->data.channelCount = 1;
            r->data.channelMap = {0};
            r->skeleton.data = &r->data;
            // The skeleton keeps its own list of bone objects by rank, beside the object in each
            // bone's record, and both must name the same one.
            r->skeleton.boneObjects = {r->channel0};
            EXPECT_TRUE(OBJ_AddComponent(r->slot, &r->skeleton));
        }
        r->table.objects = {r->slot};
        r->list = &list;
        ANI_TrackListInstanceInit(&r->in, &list, withTable ? &r->table : nullptr);
        // The list is bound to a third object. The parent track finds the slot object through the
        // table, by its slot 0, not through the object the list plays on.
        ANI_TrackListInstanceBind(ObjectTest::Make(), &r->in, &list, false);
        return r;
    }
    static float SubTime(const Rig& r) {
        const ANI_SubAnimState* s = ANI_SubAnimStateOf(&r.in.entries[0]);
        // -1 stands for an entry that plays no sub-list, so it cannot be mistaken for a sub-list
        // at time 0.
        return s && s->subInstance ? ANI_TrackGetTime(s->subList, s->subInstance, 0) : -1.0f;
    }
};

struct SubRow {
    const char* name;
    uint16_t span, start;
    float rate;
    std::vector<float> steps;
    // Needs as many values as there are steps.
    std::vector<float> subTimes;  // after each step
};

class SubTimes : public SubAnimation, public ::testing::WithParamInterface<SubRow> {};

TEST_P(SubTimes, TheSubListFollowsTheParentsTimeInTheEvent) {
    const SubRow& row = GetParam();
    SubList sub;
    ParentList parent(&sub, row.span, row.start, row.rate, 0);
    auto rig = Make(parent, true);
    for (size_t k = 0; k < row.steps.size(); ++k) {
        // Steps add up: each one moves the parent on from where the last one left it, and a
        // negative step moves it back.
        ANI_EventTracksUpdate(&parent, &rig->in, row.steps[k]);
        EXPECT_NEAR(SubTime(*rig), row.subTimes[k], 1e-4f) << "after step " << k;
    }
    EXPECT_EQ(OBJ_GetNthComponent(rig->slot, 6, 0), &rig->skeleton);
    EXPECT_EQ(rig->in.entries[0].refObject, &rig->skeleton) << "the skeleton is cached in the second object";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SubTimes,
    ::testing::Values(SubRow{"followsTheParent", 20, 0, 1.0f, {0.5f, 1.0f}, {0.5f, 1.5f}},
                      SubRow{"heldAtTheEndOfItsSpan", 10, 0, 1.0f, {0.5f, 1.0f, 0.2f}, {0.5f, 1.0f, 1.0f}},
                      SubRow{"aParentGoingBackReplaysFrom0", 20, 0, 1.0f, {1.5f, -1.0f}, {1.5f, 0.5f}},
                      SubRow{"startAndRate", 20, 5, 0.5f, {1.0f}, {1.0f}},
                      SubRow{"wrapsIntoTheSubListsLength", 40, 0, 1.0f, {2.5f}, {0.5f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubAnimation, NothingHappensWithoutAnObjectTableOrForASubListOfNoLength) {
    SubList sub;
    ParentList parent(&sub, 20, 0, 1.0f, 0);
    // Without a table the slot cannot be turned into an object, so the entry does not even get a
    // state.
    auto bare = Make(parent, true, false);
    ANI_EventTracksUpdate(&parent, &bare->in, 0.5f);
    EXPECT_EQ(ANI_SubAnimStateOf(&bare->in.entries[0]), nullptr);
    EXPECT_EQ(bare->in.entries[0].runtime, nullptr);

    // Track 0 of the sub-list has no length: its other track never moves.
    List flat({Track(ANI_KindPosition, {0, 0}, ANI_TrackAutoStart, 0), Track(18, {0, 10}, ANI_TrackAutoStart)});
    ParentList onFlat(&flat, 20, 0, 1.0f, 0);
    auto rig = Make(onFlat, true);
    ANI_EventTracksUpdate(&onFlat, &rig->in, 0.5f);
    const ANI_SubAnimState* s = ANI_SubAnimStateOf(&rig->in.entries[0]);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->subInstance, nullptr) << "the sub-list is given to the object";
    // Track 1 could run for 1 s, but the length of track 0 counts for the whole sub-list, so half
    // a second of the parent's time moves nothing.
    EXPECT_EQ(ANI_TrackGetTime(&flat, s->subInstance, 1), 0.0f);
}

// Root motion moves the slot object by its channel-0 object's motion; a
// holder whose skeleton lacks channel 0 loses it alone.
TEST_F(SubAnimation, RootMotionMovesTheObjectAndIsLostOnlyByTheHolderWithoutChannel0) {
    SubList sub;
    const uint16_t both = ANI_SubRootMotion | ANI_SubSnapToChannel0;
    // A span of 40 frames reaches to the next event, so no step below is cut short by the end of
    // the span.
    ParentList parent(&sub, 40, 0, 1.0f, both);
    auto without = Make(parent, false);
    ANI_EventTracksUpdate(&parent, &without->in, 0.5f);
    ANI_EventTracksUpdate(&parent, &without->in, 1.0f);
    // The loss is noted in the holder's own state. Clearing the flags in the event would take root
    // motion from each holder of the list, the next rig included.
    EXPECT_EQ(ANI_SubAnimStateOf(&without->in.entries[0])->lostFlags, both);
    EXPECT_EQ(ANI_TrackGetRecord<ANI_SubAnimEvent>(&parent.tracks[0], 0)->subFlags, both) << "the list is shared";

    auto with = Make(parent, true);
    // At 0.5 s the sub-list is still in its event 0, where channel 0 stands at 0.
    ANI_EventTracksUpdate(&parent, &with->in, 0.5f);
    EXPECT_NEAR(with->slot->Current().position.x, 0.0f, 1e-5f);
    ANI_EventTracksUpdate(&parent, &with->in, 1.0f);
    EXPECT_NEAR(with->slot->Current().position.x, 1.0f, 1e-5f) << "channel 0 went from 0 to 1";
    // 0.5 + 1.0 + 0.3 = 1.8 s, short of the event at 2 s, so channel 0 has not moved again.
    ANI_EventTracksUpdate(&parent, &with->in, 0.3f);
    EXPECT_NEAR(with->slot->Current().position.x, 1.0f, 1e-5f) << "no further motion inside event 1";

    // The same steps without the flags: the sub-list still plays, but its motion stays with the
    // channel-0 object.
    ParentList still(&sub, 40, 0, 1.0f, 0);
    auto plain = Make(still, true);
    ANI_EventTracksUpdate(&still, &plain->in, 0.5f);
    ANI_EventTracksUpdate(&still, &plain->in, 1.0f);
    EXPECT_NEAR(plain->slot->Current().position.x, 0.0f, 1e-5f) << "without root motion the object stays";
}

TEST_F(SubAnimation, ASubListOfAnEventWithoutValueIsNone) {
    SubList sub;
    ParentList parent(&sub, 20, 0, 1.0f, 0);
    EXPECT_EQ(ANI_EventSubList(&parent, &parent.tracks[0], 0), &sub);
    // The flag alone hides the sub-list; the pointer is still in the event.
    ANI_TrackGetRecord<ANI_SubAnimEvent>(&parent.tracks[0], 0)->head.flags = ANI_EventNoValue;
    EXPECT_EQ(ANI_EventSubList(&parent, &parent.tracks[0], 0), nullptr);
    // Past the track's three events.
    EXPECT_EQ(ANI_EventSubList(&parent, &parent.tracks[0], 7), nullptr);
    EXPECT_EQ(ANI_EventSubList(&sub, &sub.tracks[0], 0), nullptr) << "another kind";
}

// A plays B and B plays A, each holding references as loaded lists do: the
// events closing the loop let theirs go at resolution.
TEST_F(SubAnimation, ALoopOfSubListsIsCutWhenTheListIsResolved) {
    // Plain lists: the loader frees them as such.
    auto* a = new ANI_TrackList;
    auto* b = new ANI_TrackList;
    a->tracks.push_back(Track(ANI_KindSkeletonSubAnim, {0, 40, 60}, ANI_TrackAutoStart));
    b->tracks.push_back(Track(ANI_KindSkeletonSubAnim, {0, 40, 60}, ANI_TrackAutoStart));
    a->key = 0x0B00A001;
    b->key = 0x0B00A002;
    // Registering counts as one reference and the loop below adds two, one for each event that
    // points at the list, so each list starts at 3.
    loa::GetInterface()->Register(a->key, a);
    loa::GetInterface()->Register(b->key, b);
    for (uint32_t n = 0; n < 2; ++n) {
        ANI_TrackGetRecord<ANI_SubAnimEvent>(&a->tracks[0], n)->subList = b;
        ANI_TrackGetRecord<ANI_SubAnimEvent>(&b->tracks[0], n)->subList = a;
        wor::AddRef(a);
        wor::AddRef(b);
    }
    // Starts from A, so the events that lead back to it are B's. They drop both their pointers and
    // their references, which takes A from 3 to 1 and leaves B at 3.
    ANI_TrackListResolve(a);
    EXPECT_EQ(ANI_EventSubList(b, &b->tracks[0], 0), nullptr);
    EXPECT_EQ(ANI_EventSubList(b, &b->tracks[0], 1), nullptr);
    EXPECT_EQ(ANI_EventSubList(a, &a->tracks[0], 0), b) << "the way in stays";
    EXPECT_EQ(loa::GetInterface()->GetRefCount(a), 1) << "B no longer keeps A";
    EXPECT_EQ(loa::GetInterface()->GetRefCount(b), 3);

    // A's last reference goes, and the two its events hold on B go with it: 3 less 2 leaves 1.
    ANI_TrackListRelease(a, 0);  // A's events let B go with it
    EXPECT_EQ(loa::GetInterface()->GetRefCount(b), 1);
    // Frees B; its events have held nothing since the loop was cut.
    ANI_TrackListRelease(b, 0);
}

TEST(SampleRootTransform, BlendsTheChannelsPositionAndRotationAtATime) {
    List l({Track(ANI_KindPosition, {0, 10, 20}, 0, 0), Track(ANI_KindRotation, {0, 10, 20}, 0, 0)});
    SetPositions(l.tracks[0], {0, 1, 3});
    // The sine and cosine of 45 degrees, half the turn, as a quaternion of 90 degrees needs; the
    // elements are in the order x, y, z, w.
    const float h = std::sqrt(0.5f);
    const float qs[3][4] = {{0, 0, 0, 1}, {0, 0, h, h}, {0, 0, 1, 0}};  // 0, 90 and 180 degrees about Z
    for (uint32_t n = 0; n < 3; ++n)
        for (int k = 0; k < 4; ++k) ANI_TrackGetRecord<ANI_RotationEvent>(&l.tracks[1], n)->q[k] = qs[n][k];
    struct Row {
        float t;
        float x;
        float degrees;
    };
    // At 1.5 s, halfway between the events at 1 and 2 s, X is 1 + (3 - 1) / 2 = 2 and the angle is
    // midway between 90 and 180. Past the end the result is the event at 1 s, not the last one
    // with its 3 and 180 degrees.
    for (const Row& r : {Row{0.0f, 0.0f, 0.0f}, Row{0.5f, 0.5f, 45.0f}, Row{1.5f, 2.0f, 135.0f},
                         Row{5.0f, 1.0f, 90.0f}}) {  // past the end: the second-last event
        mth::Transform out;
        ANI_SampleRootTransform(&l, r.t, out, 0);
        EXPECT_NEAR(out.position.x, r.x, 1e-4f) << r.t;
        // Row 0 of a turn about Z holds the cosine and then the sine, so the angle can be read
        // from its first two elements.
        const float angle = std::atan2(out.rotation.m[0][1], out.rotation.m[0][0]) * 180.0f / 3.14159265f;
        EXPECT_NEAR(angle, r.degrees, 1e-2f) << r.t;
    }
    List none({Track(18, {0, 10})});
    mth::Transform out;
    // Preset to show that a list without position and rotation tracks resets the output to the
    // identity and does not leave it alone.
    out.position = {5, 5, 5};
    ANI_SampleRootTransform(&none, 0.5f, out, 0);
    EXPECT_EQ(out.position.x, 0.0f);
    EXPECT_EQ(out.rotation.m[0][0], 1.0f);
}

}  // namespace
