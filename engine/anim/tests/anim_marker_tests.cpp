// Timeline markers over the ranges that playing hands on: begun inside a
// range, ended when a range reaches their end, ended all by a reset.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/animation/Markers.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/tests/track_test_support.h"
#include "sound/system/EventActions.h"

namespace {

// Stands in for whatever makes marker records, and keeps each one it makes. The map gets only raw
// pointers, so a record can still be inspected after its marker has left the map, and the factory
// has to outlive the updates.
struct Factory : ANI_MarkerStateFactory {
    ANI_MarkerState* Create(uint32_t channelId, const ANI_Marker& marker, OBJ* owner) override {
        auto s = std::make_unique<ANI_MarkerState>();
        s->marker = marker;
        s->owner = owner;
        channels.push_back(channelId);
        made.push_back(std::move(s));
        // Growing the vector moves the unique_ptrs, not the records, so pointers handed out
        // earlier stay valid.
        return made.back().get();
    }
    std::vector<std::unique_ptr<ANI_MarkerState>> made;
    std::vector<uint32_t> channels;
};

ANI_Marker Marker(float start, float length) {
    ANI_Marker m;
    m.start = start;
    m.length = length;
    // A payload of its own per marker, so its use count starts from a single reference.
    m.payload = std::make_shared<ANI_EmptyAction>();
    return m;
}

TEST(Markers, BeginInsideARangeAndEndWhenARangeReachesTheirEnd) {
    // 0: [1.0, 1.5); 1: of length 0 at 2.0; 2: from 0, which is the first
    // range's lower bound.
    const std::vector<ANI_Marker> markers{Marker(1.0f, 0.5f), Marker(2.0f, 0.0f), Marker(0.0f, 1.0f)};
    Factory factory;
    ANI_MarkerStates map;
    map.factory = &factory;
    const ANI_MarkerParams params{0.5f, 7, 9};
    struct Row {
        float a, b;
        size_t made;      // records the factory made so far
        size_t active;    // markers in the map after the range
        uint32_t state0;  // state of marker 0's record, when made
    };
    // The rows share one map and run in order, each range starting where the last stopped. Marker
    // 0 begins in 0.5 to 1.2, reports 0 while merely running, and ends in 1.4 to 1.6, which passes
    // its end at 1.5. Its state then stays at ended, as later ranges no longer touch it.
    for (const Row& r : {Row{0.0f, 0.5f, 0, 0, 0}, Row{0.5f, 1.2f, 1, 1, ANI_MarkerBegan},
                         Row{1.2f, 1.4f, 1, 1, 0}, Row{1.4f, 1.6f, 1, 0, ANI_MarkerEnded},
                         Row{1.6f, 2.5f, 2, 0, ANI_MarkerEnded}, Row{2.5f, 3.0f, 2, 0, ANI_MarkerEnded}}) {
        ANI_MarkerStatesUpdate(&map, 4, markers, params, r.a, r.b);
        ASSERT_EQ(factory.made.size(), r.made) << r.b;
        EXPECT_EQ(map.active.size(), r.active) << r.b;
        if (r.made > 0) {
            EXPECT_EQ(factory.made[0]->state, r.state0) << r.b;
        }
    }
    const ANI_MarkerState& first = *factory.made[0];
    // The time is the upper bound of the range that ended the marker, not the marker's own end at
    // 1.5.
    EXPECT_FLOAT_EQ(first.time, 1.6f);
    EXPECT_EQ(first.params.p3, ANI_MarkerNoParam3) << "ended";
    EXPECT_FLOAT_EQ(first.params.p1, 0.5f);
    EXPECT_EQ(first.params.p2, 7);
    EXPECT_EQ(first.marker.payload.use_count(), 2) << "the copy holds one more reference";
    // Records are in order of creation: the second belongs to marker 1, since marker 2 never
    // began.
    const ANI_MarkerState& zero = *factory.made[1];
    EXPECT_EQ(zero.state, ANI_MarkerBegan | ANI_MarkerEnded) << "begun and ended in one step";
    EXPECT_FLOAT_EQ(zero.marker.start, 2.0f);
    EXPECT_EQ(factory.channels, (std::vector<uint32_t>{4, 4}));
}

TEST(Markers, AResetEndsEveryRunningMarkerAndLaterRangesLeaveThemBe) {
    const std::vector<ANI_Marker> markers{Marker(1.0f, 2.0f), Marker(1.5f, 2.0f)};
    Factory factory;
    List l({Track(18, {0, 10})});
    ANI_TrackListInstance in;
    ANI_TrackListInstanceInit(&in, &l, nullptr);
    // On the heap because the instance it is attached to frees it.
    auto* map = new ANI_MarkerStates;
    map->factory = &factory;
    ANI_InstanceAttachMarkerStates(&in, map);
    ANI_MarkerStatesUpdate(map, 1, markers, {}, 0.5f, 1.6f);
    ASSERT_EQ(map->active.size(), 2u);
    EXPECT_EQ(ANI_MarkerStateFind(map, {1, 1}), factory.made[1].get());
    EXPECT_EQ(ANI_MarkerStateFind(map, {2, 1}), nullptr);

    // A made-up address, fit for comparing but not for dereferencing.
    auto* owner = reinterpret_cast<OBJ*>(uintptr_t(0x1000));
    // Binding is the reset under test; it also hands the owner to the map.
    ANI_TrackListInstanceBind(owner, &in, nullptr, false);
    EXPECT_TRUE(map->active.empty());
    EXPECT_EQ(map->owner, owner);
    for (const auto& s : factory.made) {
        EXPECT_EQ(s->state, ANI_MarkerEnded | ANI_MarkerEndedByReset);
        EXPECT_EQ(s->params.p3, ANI_MarkerNoParam3);
    }
    // Both markers would still span this range, but neither starts in it, so neither begins again.
    ANI_MarkerStatesUpdate(map, 1, markers, {}, 1.6f, 1.8f);
    EXPECT_EQ(factory.made[0]->state, ANI_MarkerEnded | ANI_MarkerEndedByReset) << "removed: not updated";
    EXPECT_EQ(factory.made.size(), 2u);
    ANI_TrackListInstanceFree(&in, &l);
    EXPECT_EQ(in.markerStates, nullptr) << "freed with the instance";
}

TEST(Markers, ChannelsAreFoundByIdInOrder) {
    ANI_Timeline timeline;
    timeline.channels.resize(3);
    timeline.channels[0].id = 5;
    timeline.channels[1].id = 9;
    timeline.channels[2].id = 9;
    // Two channels have id 9; the first one wins.
    EXPECT_EQ(ANI_TimelineFindChannel(&timeline, 9), &timeline.channels[1]);
    EXPECT_EQ(ANI_TimelineFindChannel(&timeline, 6), nullptr);
    EXPECT_EQ(ANI_TimelineFindChannel(nullptr, 5), nullptr);
}

}  // namespace
