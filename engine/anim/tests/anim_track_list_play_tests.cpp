// Track-list instances bound to owners, bones and group members, and the
// time and event helpers of tracks.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackList.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/animation/TrackTime.h"
#include "anim/tests/track_test_support.h"
#include "world/Group.h"
#include "world/Skeleton.h"
#include "world/tests/object_test_support.h"
#include "testing/CpuTime.h"

namespace {

// ---- frames and events ----

TEST(TrackFrames, StartFramesLengthsAndEndsOfEvents) {
    // Three shapes of track: one with four events, two of them on frame 0, one of the same kind
    // without events, and one of a kind whose event size is 0.
    List l({Track(18, {0, 0, 5, 12}), Track(18, {}), Track(6, {})});
    const ANI_Track* t = &l.tracks[0];
    EXPECT_EQ(ANI_TrackEventSize(t), sizeof(ANI_Kind18Event));
    EXPECT_EQ(ANI_TrackEventSize(&l.tracks[2]), 0u);
    // Four events have the indices 0 to 3, so 4 is the first index past the end.
    EXPECT_EQ(ANI_TrackGetEvent(t, 4), nullptr);
    EXPECT_EQ(ANI_TrackEventStartFrame(t, 2), 5);
    EXPECT_EQ(ANI_TrackEventStartFrame(t, 4), ANI_NoFrame) << "past the end of a track with events";
    EXPECT_EQ(ANI_TrackEventStartFrame(&l.tracks[1], 4), 0) << "a track without an event array";
    EXPECT_EQ(ANI_TrackEventFrames(t, 0), 0);
    // An event lasts until the next one starts: 12 - 5 = 7 frames. Events 0 and 1 share frame 0,
    // so event 0 lasts 0 frames.
    EXPECT_EQ(ANI_TrackEventFrames(t, 2), 7);
    EXPECT_EQ(ANI_TrackEventFrames(t, 3), 0) << "the last event";
    EXPECT_EQ(ANI_TrackEndFrame(&l, 0), 12);
    // Times are in seconds at 10 frames a second, so end frame 12 is 1.2.
    EXPECT_FLOAT_EQ(ANI_TrackEndTime(&l, 0), 1.2f);
    EXPECT_EQ(ANI_TrackEndFrame(&l, 1), 0);
    // An index beyond the three tracks gives 0, as does a null list on the next line, so neither
    // can be told apart from an empty track.
    EXPECT_EQ(ANI_TrackEndFrame(&l, 9), 0);
    EXPECT_EQ(ANI_TrackEndFrame(nullptr, 0), 0);

    // A frame to look up, the event it should fall in and the frames passed since that event's
    // start. Frame 11 falls in event 2, which starts at 5, so the offset is 6. Frame 3 falls in
    // event 1, the later of the two on frame 0, while frame 0 itself gives event 0.
    struct Row {
        uint16_t frame, event, offset;
    };
    for (const Row& r : {Row{0, 0, 0}, Row{3, 1, 3}, Row{5, 2, 0}, Row{11, 2, 6}, Row{12, 3, 0},
                         Row{13, ANI_NoFrame, ANI_NoFrame}}) {
        // No row expects 1, so an offset that the call leaves unwritten fails the check.
        uint16_t offset = 1;
        EXPECT_EQ(ANI_TrackFindEventByFrame(t, r.frame, &offset), r.event) << r.frame;
        EXPECT_EQ(offset, r.offset) << r.frame;
    }
    List late({Track(18, {4, 8})});
    uint16_t offset = 0;
    EXPECT_EQ(ANI_TrackFindEventByFrame(&late.tracks[0], 2, &offset), ANI_NoFrame) << "before event 0";
    EXPECT_EQ(offset, ANI_NoFrame);
}

TEST(TrackFrames, TimeAndFrameOfThePlayingPosition) {
    List l({Track(18, {0, 10, 20})});
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &l, nullptr);
    // The playing position is kept as an event index plus the seconds since that event's start.
    // Event 1 starts at frame 10, so this is 1.0 + 0.36 = 1.36 seconds.
    in.entries[0].event = 1;
    in.entries[0].eventTime = 0.36f;
    EXPECT_FLOAT_EQ(ANI_TrackGetTime(&l, &in, 0), 1.36f);
    EXPECT_EQ(ANI_TrackGetFrame(&l, &in, 0), 14u) << "3.6 frames round to 4";
    in.entries[0].eventTime = 0.35f;
    EXPECT_EQ(ANI_TrackGetFrame(&l, &in, 0), 13u) << "a half, pulled towards zero by 0.0001, rounds down";
    in.entries[0].event = 7;  // past the last event: the track's end
    in.entries[0].eventTime = 0.0f;
    EXPECT_FLOAT_EQ(ANI_TrackGetTime(&l, &in, 0), 2.0f);
    // The list has a single track, so index 1 is out of range and gives 0.
    EXPECT_EQ(ANI_TrackGetTime(&l, &in, 1), 0.0f);
    // Halves go towards zero on the negative side too: -1.5 gives -1, while -1.6 lies beyond the
    // half and gives -2.
    EXPECT_EQ(ANI_RoundFrames(-1.5f), -1) << "-1.4999 truncates to -1";
    EXPECT_EQ(ANI_RoundFrames(-1.6f), -2);
    ANI_TrackListInstanceFree(&in, &l);
}

// ---- setting the time ----

struct SetTimeRow {
    // Also names the test case, so it must be unique and made of letters, digits or underscores
    // for gtest to accept it.
    const char* name;
    std::vector<uint16_t> frames;
    uint16_t flags;
    float time;
    // Handed on as the fifth argument of ANI_TrackSetTime; this field and the ones above it are
    // input, the three below are the expected result.
    bool advance;
    uint16_t event;
    float eventTime;
    bool running;
};

class SetTime : public ::testing::TestWithParam<SetTimeRow> {};

TEST_P(SetTime, LandsOnTheEventOfTheTime) {
    const SetTimeRow& r = GetParam();
    List l({Track(18, r.frames, r.flags)});
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &l, nullptr);
    // Overwrites whatever state the init left, so the running bit is clear and can only be found
    // set if ANI_TrackSetTime sets it.
    in.entries[0].state = ANI_EntryDone;
    ANI_TrackSetTime(&l, &in, 0, r.time, r.advance, false);
    EXPECT_EQ(in.entries[0].event, r.event);
    // The time within the event comes from float subtraction, hence a tolerance and not an exact
    // comparison.
    EXPECT_NEAR(in.entries[0].eventTime, r.eventTime, 1e-5f);
    EXPECT_EQ((in.entries[0].state & ANI_EntryRunning) != 0, r.running);
    ANI_TrackListInstanceFree(&in, &l);
}

// Most rows use a track of 30 frames, 3 seconds long. Looping takes off whole lengths: 7.5 - 3 - 3
// = 1.5, which is event 1 plus 0.5. A negative time gains lengths: -0.5 + 3 = 2.5, event 2 plus
// 0.5. Without looping 7.0 is clamped to 3.0, held as event 2 plus its full 1.0, because event 3
// has no length; the auto-start track does not run there. With several events on frame 0, time 0
// lands on the last of them that has a length.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetTime,
    ::testing::Values(
        SetTimeRow{"inside", {0, 10, 20, 30}, 0, 1.25f, false, 1, 0.25f, false},
        SetTimeRow{"clampedPastTheEnd", {0, 10, 20, 30}, ANI_TrackAutoStart, 7.0f, false, 2, 1.0f, false},
        SetTimeRow{"runningBeforeTheEnd", {0, 10, 20, 30}, ANI_TrackAutoStart, 2.5f, false, 2, 0.5f, true},
        SetTimeRow{"loopWraps", {0, 10, 20, 30}, ANI_TrackLoops, 7.5f, false, 1, 0.5f, false},
        SetTimeRow{"negativeAddsLengths", {0, 10, 20, 30}, 0, -0.5f, false, 2, 0.5f, false},
        SetTimeRow{"onABoundary", {0, 10, 20, 30}, 0, 1.0f, false, 1, 0.0f, false},
        SetTimeRow{"zeroStaysOnTheLastAtZero", {0, 0, 0, 10, 20}, 0, 0.0f, false, 2, 0.0f, false},
        SetTimeRow{"zeroWithAdvancePassesZeroLengths", {0, 0, 0, 10, 20}, 0, 0.0f, true, 2, 0.0f, false},
        SetTimeRow{"allAtZeroHasNoLength", {0, 0, 0}, ANI_TrackLoops, 0.5f, true, 0, 0.0f, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The steps that wrap the time would never end on a track without length
// (or far from it): the call ends at once on event 0.
TEST(SetTimeBoundary, ATrackOfLengthZeroOrATimeFarAwayEndsAtOnce) {
    // Track 0 has both events on frame 0 and so no length; track 1 is 2 seconds long.
    List flat({Track(18, {0, 0}, ANI_TrackLoops), Track(18, {0, 10, 20}, ANI_TrackLoops)});
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &flat, nullptr);
    const auto start = qeltest::ThreadCpuTime();
    // Near 1e30 a float does not change when 2 seconds are added or taken off, so stepping would
    // make no progress. NAN makes every ordered comparison false, so it passes through range
    // checks that are not written with it in mind.
    for (float t : {-1.0f, 5.0f, -1e30f, 1e30f, NAN}) {
        ANI_TrackSetTime(&flat, &in, 0, t, true, false);
        EXPECT_EQ(in.entries[0].event, 0);
        EXPECT_EQ(in.entries[0].eventTime, 0.0f);
        ANI_TrackSetTime(&flat, &in, 1, t, true, false);
        EXPECT_LT(in.entries[1].event, 2);
        // Written as comparisons that must hold, so a NAN left in eventTime fails as well.
        EXPECT_TRUE(in.entries[1].eventTime >= 0.0f && in.entries[1].eventTime <= 2.0f) << t;
    }
    // Floats of this size are 1 apart, so the half is lost in the addition. Only the bound is
    // checked here, not an exact position; steps of 2 seconds would number about five million.
    ANI_TrackSetTime(&flat, &in, 1, 1e7f + 0.5f, false, false);
    EXPECT_LE(ANI_TrackGetTime(&flat, &in, 1), 2.0f);
    EXPECT_LT(qeltest::ThreadCpuTime() - start, std::chrono::seconds(5));
    ANI_TrackListInstanceFree(&in, &flat);
}

TEST(SetTimeBoundary, SoundBankDoneBitSnapAndTheEnd) {
    List l({Track(15, {0, 10, 20}), Track(18, {0}), Track(18, {0, 10, 20, 30})});
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &l, nullptr);
    // Event 0 of track 0 covers 0 to 1 second. At 0.5 it has already begun and the done bit is
    // set; at exactly 1.0 event 1 is just starting and the bit must be clear again.
    ANI_TrackSetTime(&l, &in, 0, 0.5f, false, false);
    EXPECT_TRUE(in.entries[0].state & ANI_EntryDone) << "kind 15: inside its event";
    ANI_TrackSetTime(&l, &in, 0, 1.0f, false, false);
    EXPECT_FALSE(in.entries[0].state & ANI_EntryDone);
    // 1.26 seconds is event 1 plus 2.6 frames. The result is 0.2, so snapping cuts off the part of
    // a frame and does not round to 3.
    ANI_TrackSetTime(&l, &in, 2, 1.26f, false, true);
    EXPECT_NEAR(in.entries[2].eventTime, 0.2f, 1e-5f) << "snapped to whole frames";
    // The end is held as the last event that has a length, event 2 from frame 20 to 30, and not as
    // event 3.
    ANI_TrackSetToEnd(&l, &in, 2);
    EXPECT_EQ(in.entries[2].event, 2);
    EXPECT_FLOAT_EQ(in.entries[2].eventDuration, 1.0f);
    ANI_TrackSetToEnd(&l, &in, 1);
    EXPECT_EQ(in.entries[1].event, 0) << "fewer than two events: the index stays inside the track";
    ANI_TrackListInstanceFree(&in, &l);
}

// ---- instances on objects ----

class Instances : public objtest::ObjectTest {
protected:
    void TearDown() override {
        // Must come before the base teardown, while the objects in the list can still be used to
        // remove components from.
        DetachAll();
        ObjectTest::TearDown();
    }
    // Components of the test body's own go before it ends.
    void DetachAll() {
        for (auto& [o, c] : attached) OBJ_RemoveComponent(o, c);
        // Emptying the list makes a second call harmless: a test may detach by itself and TearDown
        // then finds nothing to do.
        attached.clear();
    }
    // Adds a component that stays the caller's property. If it is a local of the test body, the
    // test must call DetachAll before it goes out of scope, because TearDown runs only after that.
    template <typename T>
    T* Own(OBJ* o, T* c) {
        EXPECT_TRUE(OBJ_AddComponent(o, c));
        attached.push_back({o, c});
        return c;
    }
    std::vector<std::pair<OBJ*, MDF*>> attached;
};

struct TargetRow {
    const char* name;
    uint8_t bone;
    bool skeleton;
    int members;  // group members, -1: no group
    // Index into an object table of two entries: 0 holds an object, 1 is null and 9 lies outside.
    uint32_t slot;
    int expected;  // -1 null, -2 owner, -3 slot object, -4 channel 0's object, n >= 0 member n
};

class TrackTargets : public Instances, public ::testing::WithParamInterface<TargetRow> {};

TEST_P(TrackTargets, BoneSelectsTheObjectTheTrackActsOn) {
    const TargetRow& r = GetParam();
    OBJ* owner = Make();
    OBJ* slotObject = Make();
    OBJ* boneObject = Make();
    std::vector<OBJ*> members;
    // The -1 that stands for no group is raised to 0, so no members are made.
    for (int i = 0; i < std::max(r.members, 0); ++i) members.push_back(Make());
    SKL_Data data;
    SKL skeleton;
    if (r.skeleton) {
        // Bone and channel numbers are crossed on purpose: channel 0 belongs to bone 1. A track
        // with selector 0 must go through the channel map to reach boneObject; taking bone 0
        // directly would find null.
        data.bones.resize(2);
        data.bones[1].object = boneObject;
        data.bones[1].channel = 0;
        data.channelCount = 2;
        data.channelMap = {1, 0};
        skeleton.data = &data;
        skeleton.boneObjects = {nullptr, boneObject};
        Own(owner, &skeleton);
    }
    GRP group;
    group.members = members;
    // The group is attached only for rows that ask for one; otherwise it stays an unused local.
    if (r.members >= 0) Own(owner, &group);
    List l({Track(18, {0, 10}, 0, r.bone)});
    l.tracks[0].objSlot = r.slot;
    ANI_ObjectTable table{{slotObject, nullptr}};
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &l, &table);
    ANI_TrackListInstanceBind(owner, &in, &l, false);
    OBJ* expected = r.expected == -1   ? nullptr
                    : r.expected == -2 ? owner
                    : r.expected == -3 ? slotObject
                    : r.expected == -4 ? boneObject
                                       : members[size_t(r.expected)];
    EXPECT_EQ(in.entries[0].target, expected);
    if (r.expected == -4) {
        EXPECT_EQ(in.entries[0].channel, 0);
    }
    ANI_TrackListInstanceFree(&in, &l);
    // The skeleton and the group are locals of this test, so they have to leave the owner before
    // the body ends.
    DetachAll();
    // The data is a local, not the skeleton's own, so the pointer is cleared before the skeleton
    // is destroyed.
    skeleton.data = nullptr;
}

// With selector 255 the slot decides, and a null or out-of-range slot falls back to the owner.
// Other selectors look at the skeleton or group: 3 in a group of 4 picks index 3 - 1 = 2. A
// selector that matches nothing gives null, not the owner.
INSTANTIATE_TEST_SUITE_P(
    Rows, TrackTargets,
    ::testing::Values(TargetRow{"ownerItself", 255, false, -1, 9, -2}, TargetRow{"slotObject", 255, false, -1, 0, -3},
                      TargetRow{"emptySlotFallsBack", 255, false, -1, 1, -2},
                      TargetRow{"bone0WithSkeletonIsChannel0", 0, true, -1, 9, -4},
                      TargetRow{"bone0WithoutSkeletonIsTheOwner", 0, false, 4, 9, -2},
                      TargetRow{"bone3InAGroupOf4IsMember2", 3, false, 4, 9, 2},
                      // Kept as it stands: the selector must lie below the member
                      // count, so the last member of a group is never reached.
                      TargetRow{"bone3InAGroupOf3HasNoTarget", 3, false, 3, 9, -1},
                      TargetRow{"boneBeyondEverything", 7, true, 2, 9, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Instances, SecondObjectsAreFoundByTypeAndNumberOrId) {
    OBJ* owner = Make();
    auto* first = Attach(owner, 40);
    auto* second = Attach(owner, 40);
    second->id = 9;
    List l({Track(18, {0}), Track(18, {0}), Track(18, {0}), Track(18, {0})});
    // The key holds the type from bit 17 up, a number from bit 1 and a presence flag in bit 0.
    // Counting starts at 0, so number 1 is the second: (40 << 17) + 2 + 1 = 5242883.
    l.tracks[0].refKey = (40u << 17) | (1u << 1) | 1;  // the second of type 40
    l.tracks[1].refKey = (40u << 17) | (9u << 1) | 1;
    // With this flag the middle field is compared with the id, here 9, and no longer counts
    // objects of the type.
    l.tracks[1].flags = ANI_TrackRefById;
    l.tracks[2].refKey = (40u << 17) | (0u << 1);  // bit 0 clear: none
    l.tracks[3].refKey = (40u << 17) | (5u << 1) | 1;
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &l, nullptr);
    ANI_TrackListInstanceBind(owner, &in, &l, false);
    EXPECT_EQ(in.entries[0].refObject, second);
    EXPECT_EQ(in.entries[1].refObject, second);
    EXPECT_EQ(in.entries[2].refObject, nullptr);
    EXPECT_EQ(in.entries[3].refObject, nullptr) << "nothing found leaves it null";
    (void)first;
    ANI_TrackListInstanceFree(&in, &l);
}

// Transform tracks of a child come after those of its father, in the
// instance's own order: the shared list keeps its order for every holder.
TEST_F(Instances, ParentsComeFirstInEachInstanceAndTheListIsNotChanged) {
    OBJ* owner = Make();
    OBJ* father = Make();
    OBJ* child = Make();
    OBJ* grandchild = Make();
    ASSERT_TRUE(OBJ_CreateHierarchy(child, father, father));
    ASSERT_TRUE(OBJ_CreateHierarchy(grandchild, child, child));
    // Slots: 0 grandchild, 1 child, 2 father; bone-0 tracks form the root triple.
    List l({Track(2, {0}), Track(3, {0}), Track(3, {0}, 0, 0), Track(2, {0}), Track(2, {0}, 0, 0), Track(4, {0}, 0, 0),
            Track(2, {0}), Track(3, {0})});
    // The grandchild's tracks are stored before those of its ancestors, so the stored order breaks
    // the rule and binding has to rearrange it. The bone-0 tracks get slot 9, outside the table.
    const uint32_t slots[] = {0, 0, 9, 1, 9, 9, 2, 2};
    for (size_t i = 0; i < l.tracks.size(); ++i) l.tracks[i].objSlot = slots[i];
    ANI_ObjectTable table{{grandchild, child, father}};
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &l, &table);
    // The last argument asks for the parents-first order; it is written to in.order as track
    // indices.
    ANI_TrackListInstanceBind(owner, &in, &l, true);
    ASSERT_EQ(in.order.size(), l.tracks.size());
    EXPECT_EQ(in.order[0], 4u) << "root position";
    EXPECT_EQ(in.order[1], 2u) << "root rotation";
    EXPECT_EQ(in.order[2], 5u) << "root scale (the first ends the scan)";
    // Finds where a track is played. A track missing from the order gives the size, which is
    // greater than any p and so fails the check below.
    auto positionOf = [&](uint32_t track) {
        for (size_t p = 0; p < in.order.size(); ++p)
            if (in.order[p] == track) return p;
        return in.order.size();
    };
    // Starts after the three root tracks. Targets without a father skip the inner loop.
    for (size_t p = 3; p < in.order.size(); ++p) {
        OBJ* target = in.entries[in.order[p]].target;
        OBJ* parent = target ? OBJ_GetInitFather(target) : nullptr;
        for (uint32_t i = 0; parent && i < l.tracks.size(); ++i)
            if (in.entries[i].target == parent && l.tracks[i].kind == 2) {
                EXPECT_LT(positionOf(i), p) << "track " << in.order[p] << " before its father's position";
            }
    }
    for (size_t i = 0; i < l.tracks.size(); ++i) EXPECT_EQ(l.tracks[i].objSlot, slots[i]) << "list order kept";

    ANI_TrackListInstance flat;
    ANI_TrackListInstanceInit(&flat, &l, &table);
    ANI_TrackListInstanceBind(owner, &flat, &l, false);
    EXPECT_TRUE(flat.order.empty()) << "a second holder plays the stored order";
    // With an empty order the position is itself the track index.
    EXPECT_EQ(ANI_InstanceTrackAt(&flat, 4), 4u);
    EXPECT_EQ(flat.entries[0].target, grandchild);
    ANI_TrackListInstanceFree(&in, &l);
    ANI_TrackListInstanceFree(&flat, &l);
    OBJ_DestroyHierarchy(grandchild, false, true);
    OBJ_DestroyHierarchy(child, false, true);
}

TEST_F(Instances, SetObjectAnimationKeepsTimesForTheSameListAndFreesBlocks) {
    OBJ* owner = Make();
    List a({Track(18, {0, 10, 20}, ANI_TrackAutoStart)});
    List b({Track(18, {0, 10}), Track(18, {0, 5})});
    ANI_TrackListInstance* slot = nullptr;
    // A null slot gets a new instance, already bound to the owner; the second argument is the list
    // played until now, the third the new one.
    ANI_SetObjectAnimation(owner, nullptr, &a, &slot);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->owner, owner);
    EXPECT_TRUE(slot->entries[0].state & ANI_EntryRunning) << "auto-start tracks run once bound";
    ANI_TrackSetTime(&a, slot, 0, 1.5f, false, false);
    // Gives the entry a runtime block, so that the change to another list below has something to
    // release.
    ANI_EntryAllocRuntime(&slot->entries[0]);
    ANI_SetObjectAnimation(owner, &a, &a, &slot);
    EXPECT_FLOAT_EQ(ANI_TrackGetTime(&a, slot, 0), 1.5f) << "same owner, list and track count";
    ANI_SetObjectAnimation(owner, &a, &b, &slot);
    // List b has two tracks where a had one, so the entries are made anew and the time of 1.5
    // seconds is not carried over.
    EXPECT_EQ(slot->entries.size(), 2u);
    EXPECT_FLOAT_EQ(ANI_TrackGetTime(&b, slot, 0), 0.0f);
    ANI_EntryAllocRuntime(&slot->entries[1]);
    ANI_TrackListInstanceFree(slot, nullptr);  // no list: the blocks still go
    EXPECT_TRUE(slot->entries.empty());
    // A null new list removes the instance and clears the caller's pointer, even when its entries
    // were freed before.
    ANI_SetObjectAnimation(owner, &b, nullptr, &slot);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(Instances, ReplaceObjectMovesOwnerAndTargets) {
    OBJ* owner = Make();
    OBJ* other = Make();
    // The second track has selector 0, but without a skeleton or group it also acts on the owner,
    // so both targets have to move.
    List l({Track(18, {0}), Track(18, {0}, 0, 0)});
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &l, nullptr);
    ANI_TrackListInstanceBind(owner, &in, &l, false);
    // Owner and targets are switched in this one call, without binding again, and the list passed
    // in is returned.
    EXPECT_EQ(ANI_ReplaceObject(&in, &l, owner, other), &l);
    EXPECT_EQ(in.owner, other);
    EXPECT_EQ(in.entries[0].target, other);
    EXPECT_EQ(in.entries[1].target, other);
    ANI_TrackListInstanceFree(&in, &l);
}

}  // namespace
