// The com-link functions beyond the declarations: both ends of a link and
// their parameters read from either id, the concurrent owner, dropping a
// link, a wanted owner, and the bound on a channel's entries.

#include <gtest/gtest.h>

#include "kernel/EngineKernel.h"
#include "script/vm/ComLinks.h"
#include "script/lib/ControlLib.h"
#include "world/tests/object_test_support.h"

namespace {

constexpr int32_t kChannel = 9;

class ComLinkEnds : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        SCR_ComClearChannels();
        kernel->frameTime = 0.1f;
    }
    void TearDown() override {
        SCR_ComResetChannels();
        ObjectTest::TearDown();
    }
    MDF* Party(mth::Vector3 at) { return Attach(Make(at), 0, "script"); }
    // Declarations repeated for a few frames, the way owners refresh them.
    void Frames(int n, MDF* e, SCR_ComLinkId& eid, MDF* r, SCR_ComLinkId& rid, MDF* wanted = nullptr) {
        for (int i = 0; i < n; ++i) {
            SCR_ComEmitter(e, &eid, kChannel, 11);
            if (wanted != nullptr)
                SCR_ComReceiverTo(r, wanted, &rid, kChannel, 1, 0.0f, 22);
            else
                SCR_ComReceiver(r, &rid, kChannel, 1, 0.0f, 22);
            SCR_ComUpdateLinks();
        }
    }
};

TEST_F(ComLinkEnds, EitherIdReadsBothEndsOfItsLinkUntilTheLinkIsDropped) {
    MDF* e = Party({0, 0, 0});
    MDF* r = Party({1, 0, 0});
    SCR_ComLinkId eid{}, rid{};
    Frames(2, e, eid, r, rid);
    for (const SCR_ComLinkId* id : {&eid, &rid}) {
        EXPECT_EQ(SCR_ComGetReceiverMdf(nullptr, id), r);
        EXPECT_EQ(SCR_ComGetEmitterMdf(nullptr, id), e);
        EXPECT_EQ(SCR_ComGetReceiverParam(nullptr, id), 22);
        EXPECT_EQ(SCR_ComGetEmitterParam(nullptr, id), 11);
    }
    SCR_ComInvalidateLink(nullptr, &rid);
    for (const SCR_ComLinkId* id : {&eid, &rid}) {
        EXPECT_EQ(SCR_ComGetReceiverMdf(nullptr, id), nullptr);
        EXPECT_EQ(SCR_ComGetEmitterParam(nullptr, id), 0);
    }
    // Ids that name nothing answer null and 0.
    const SCR_ComLinkId none{}, stale{uint16_t(kChannel), 0, 12345};
    for (const SCR_ComLinkId* id : {&none, &stale}) {
        EXPECT_EQ(SCR_ComGetReceiverMdf(nullptr, id), nullptr);
        EXPECT_EQ(SCR_ComGetConcurrentMdf(nullptr, id), nullptr);
        EXPECT_EQ(SCR_ComGetReceiverParam(nullptr, id), 0);
        SCR_ComInvalidateLink(nullptr, id);
    }
}

TEST_F(ComLinkEnds, AReceiverWantingAnotherOwnerDropsItsLinkAndSeesWhoHoldsTheWantedEmitter) {
    MDF* e1 = Party({0, 0, 0});
    MDF* e2 = Party({5, 0, 0});
    MDF* r = Party({1, 0, 0});
    MDF* rival = Party({0, 1, 0});
    SCR_ComLinkId e1id{}, e2id{}, rid{}, rivalId{};
    // The rival holds e2 for good (lock time 0); r links with e1.
    // A channel decides in the pass after its last new candidate.
    for (int i = 0; i < 4; ++i) {
        SCR_ComEmitter(e2, &e2id, kChannel, 2);
        SCR_ComReceiverTo(rival, e2, &rivalId, kChannel, 1, 0.0f, 3);
        SCR_ComEmitter(e1, &e1id, kChannel, 1);
        SCR_ComReceiver(r, &rid, kChannel, 1, 0.0f, 4);
        SCR_ComUpdateLinks();
    }
    ASSERT_EQ(SCR_ComGetEmitterMdf(nullptr, &rid), e1);
    ASSERT_EQ(SCR_ComGetEmitterMdf(nullptr, &rivalId), e2);
    // Now r wants e2's owner: its link to e1 goes, and e2 is locked.
    for (int i = 0; i < 4; ++i) {
        SCR_ComEmitter(e2, &e2id, kChannel, 2);
        SCR_ComReceiverTo(rival, e2, &rivalId, kChannel, 1, 0.0f, 3);
        SCR_ComEmitter(e1, &e1id, kChannel, 1);
        SCR_ComReceiverTo(r, e2, &rid, kChannel, 1, 0.0f, 4);
        SCR_ComUpdateLinks();
    }
    EXPECT_EQ(SCR_ComGetEmitterMdf(nullptr, &rid), nullptr);
    EXPECT_EQ(SCR_ComGetConcurrentMdf(nullptr, &rid), rival);
}

TEST_F(ComLinkEnds, AChannelHoldsTwoHundredEntriesOfATable) {
    MDF* owner = Party({0, 0, 0});
    std::vector<SCR_ComLinkId> ids(201, SCR_ComLinkId{});
    for (size_t i = 0; i < 200; ++i) ASSERT_TRUE(SCR_ComEmitter(owner, &ids[i], kChannel, 0)) << i;
    EXPECT_FALSE(SCR_ComEmitter(owner, &ids[200], kChannel, 0));
    EXPECT_EQ(ids[200].serial, 0u) << "the refused declaration writes no id";
    // The other table of the channel has its own entries.
    SCR_ComLinkId receiver{};
    EXPECT_TRUE(SCR_ComReceiver(owner, &receiver, kChannel, 1, 0.0f, 0));
    // A released entry is reused before the bound is reached.
    SCR_ComUpdateLinks();
    for (size_t i = 1; i < 200; ++i) SCR_ComEmitter(owner, &ids[i], kChannel, 0);
    SCR_ComUpdateLinks();  // entry 0 was not declared again
    EXPECT_TRUE(SCR_ComEmitter(owner, &ids[200], kChannel, 0));
}

}  // namespace

namespace {

TEST_F(ComLinkEnds, ChannelZeroIdsNeverResolveSoEachDeclarationIsANewEntry) {
    MDF* owner = Party({0, 0, 0});
    SCR_ComLinkId id{};
    ASSERT_TRUE(SCR_ComEmitter(owner, &id, 0, 1));
    const SCR_ComLinkId first = id;
    EXPECT_EQ(SCR_ComFindNode(first), nullptr);
    ASSERT_TRUE(SCR_ComEmitter(owner, &id, 0, 1));
    EXPECT_NE(id.node, first.node) << "the id did not name the first entry";
    // The matcher releases them like any undeclared entry.
    SCR_ComUpdateLinks();
    SCR_ComUpdateLinks();
    for (int i = 0; i < 200; ++i) SCR_ComEmitter(owner, &id, 0, 1);
    EXPECT_FALSE(SCR_ComEmitter(owner, &id, 0, 1)) << "bounded by the channel's entries";
}

}  // namespace
