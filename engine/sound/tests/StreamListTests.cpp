// The stream service lists on their own: which registered streams a
// promotion makes pending, how much one pass services, and what leaving
// the lists does to a pending stream.

#include <gtest/gtest.h>

#include <deque>

#include "sound/system/StreamLists.h"

namespace {

// ServiceStream runs once for each stream a pass really services, so the count separates a
// serviced stream from one that was merely dropped from the pending list.
struct Counted : snd::StreamedInstance {
    void ServiceStream() override { ++services; }
    int services = 0;
};

class StreamLists : public ::testing::Test {
protected:
    // gtest calls this before it destroys the fixture's members, so the lists are freed while the
    // streams they point at still exist.
    void TearDown() override { snd::SND_FreeStreamLists(); }
    // Outlive the lists that point at them.
    std::deque<Counted> s;
    Counted a, b;
};

TEST_F(StreamLists, PromotionSkipsFinishedAndAlreadyPendingStreams) {
    snd::SND_InitStreamLists(4);
    // Sized before registering because the lists keep addresses; growing a deque at its end leaves
    // existing elements where they are.
    s.resize(5);
    s[2].streamState = 4;  // its stream needs no service any more
    for (Counted& c : s) snd::RegisterStream(&c, 2);
    EXPECT_EQ(snd::SND_RegisteredStreamCount(2), 4u) << "the fifth is over the stream limit";
    EXPECT_EQ(s[4].streamKind, 0);
    snd::SND_PromoteStreams();
    snd::SND_PromoteStreams();
    // Four are registered and s[2] is finished, which leaves s[0], s[1] and s[3].
    EXPECT_EQ(snd::SND_PendingStreamCount(2), 3u);
    EXPECT_EQ(s[0].pendingCount.load(), 1) << "pending once however often promoted";
    EXPECT_EQ(s[2].pendingCount.load(), 0);
    // Set after the promotion, so s[1] is already pending: the pass must skip its service yet
    // still bring its pendingCount back to 0.
    s[1].stopRequested = 1;
    snd::SND_ServiceStreams();
    const int want[5] = {1, 0, 0, 1, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s[size_t(i)].services, want[i]) << i;
        EXPECT_EQ(s[size_t(i)].pendingCount.load(), 0) << i;
    }
    EXPECT_EQ(snd::SND_PendingStreamCount(2), 0u);
}

TEST_F(StreamLists, APassServicesAtMostABatchAndLetsTheRestGo) {
    // The count must exceed kStreamServiceBatch, or one pass would reach every stream and the cap
    // would go untested.
    snd::SND_InitStreamLists(130);
    s.resize(130);
    for (Counted& c : s) snd::RegisterStream(&c, 2);
    snd::SND_PromoteStreams();
    ASSERT_EQ(snd::SND_PendingStreamCount(2), 130u);
    snd::SND_ServiceStreams();
    int serviced = 0;
    for (Counted& c : s) {
        serviced += c.services;
        EXPECT_EQ(c.pendingCount.load(), 0) << "a stream left out is not counted as pending";
    }
    EXPECT_EQ(serviced, snd::kStreamServiceBatch);
    snd::SND_PromoteStreams();
    EXPECT_EQ(snd::SND_PendingStreamCount(2), 130u) << "still registered, promoted again";
}

TEST_F(StreamLists, LeavingTheListsDropsAPendingStreamOfEitherKind) {
    snd::SND_InitStreamLists(2);
    snd::RegisterStream(&a, 2);
    snd::RegisterStream(&b, 1);
    snd::RegisterStream(&b, 2);  // already registered: stays in kind 1
    EXPECT_EQ(b.streamKind, 1);
    snd::SND_PromoteStreams();
    // Both are pending at this point, one in each kind, so the service pass below would reach them
    // if leaving cleared only the registration.
    snd::UnregisterStream(&a);
    snd::UnregisterStream(&b);
    EXPECT_EQ(a.streamKind, 0);
    EXPECT_EQ(a.pendingCount.load(), 0) << "out of the pending list, no pass holds it";
    snd::SND_ServiceStreams();
    EXPECT_EQ(a.services + b.services, 0);
    EXPECT_EQ(snd::SND_RegisteredStreamCount(1) + snd::SND_RegisteredStreamCount(2), 0u);
}

}  // namespace
