// The frame's pairing of communication-link receivers with emitters.

#include <gtest/gtest.h>

#include <vector>

#include "core/Ptr32.h"
#include "kernel/EngineKernel.h"
#include "script/vm/ComLinks.h"
#include "world/tests/object_test_support.h"

namespace {

using objtest::TestComp;

// What a listener answers and what it was asked.
struct Asked {
    // The tests use three values: 1 accepts the pair, 0 refuses it, and 2 postpones it so that the
    // question comes again at a later update.
    int32_t answer = 1;
    // While this is false the listener leaves the proposed weight as it found it. When true,
    // setWeight is written back in its place.
    bool overrideWeight = false;
    float setWeight = 0.0f;
    int calls = 0;
    float weight = 0.0f;
    int32_t parameter = 0;
    int32_t channel = -1;
    uint32_t other = 0;
};
// Party stores a position in this list as the listener's payload, so entries must keep their place
// for the length of a test. The pointers are not owned: they refer to Asked locals of the running
// test.
std::vector<Asked*> g_asked;

// The argument is a 32-bit encoded pointer to a stock that carries the question and takes the
// answer. Weight, parameter, channel and the other party are copied out first, because ints[0] and
// possibly floats[0] are then overwritten with the reply.
void OnAsked(MDF_Listener* record, uint32_t argument) {
    Asked* a = g_asked[record->payload[0]];
    SCR_Stock* s = PTR32_Decode<SCR_Stock>(argument);
    ++a->calls;
    a->weight = s->floats[0];
    a->parameter = s->ints[1];
    a->channel = s->ints[2];
    a->other = s->components[0];
    s->ints[0] = a->answer;
    if (a->overrideWeight) s->floats[0] = a->setWeight;
}

constexpr int32_t kChannel = 5;

class ComLinkTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        // Channels are reached through free functions and not through the fixture, so nodes and
        // links left by an earlier test would otherwise take part in this one.
        SCR_ComClearChannels();
        g_asked.clear();
        kernel->frameTime = 0.1f;
    }
    void TearDown() override {
        // The channels are emptied before the base class tears down, while the components their
        // nodes refer to have not yet been given up by the fixture.
        SCR_ComResetChannels();
        ObjectTest::TearDown();
    }
    // Makes an object at the given place with a script component that answers one kind of
    // question. The event picks the side: an emitter's party listens for the emitter event, a
    // receiver's for the receiver event. The Asked is pushed before the listener is added, so
    // size() - 1 is its own index: 0 for the first party, 1 for the second.
    TestComp* Party(mth::Vector3 at, uint32_t event, Asked* asked) {
        OBJ* o = Make(at);
        TestComp* c = Attach(o, 0, "script");
        g_asked.push_back(asked);
        MDF_AddListener(c, &OnAsked, event, uint32_t(g_asked.size() - 1), 0, 0, 0, 0);
        return c;
    }
    // n frames in which emitter e and receiver r (one link wanted, no hold
    // time) register on the test channel before the links are updated.
    static void Frames(int n, TestComp* e, SCR_ComLinkId& eid, TestComp* r, SCR_ComLinkId& rid) {
        // Registration has to be repeated in each frame, because a receiver that stays silent is
        // released at the next update. The ids are passed by address and keep naming the same
        // nodes from one frame to the next.
        for (int frame = 0; frame < n; ++frame) {
            SCR_ComEmitter(e, &eid, kChannel, 0);
            SCR_ComReceiver(r, &rid, kChannel, 1, 0.0f, 0);
            SCR_ComUpdateLinks();
        }
    }
};

TEST_F(ComLinkTest, PairsAreWeightedByDistanceAndBoundOnceTheChannelSettles) {
    Asked emitterSide, receiverSide;
    TestComp* e = Party({0, 0, 0}, SCR_ComEventEmitter, &emitterSide);
    TestComp* r = Party({3, 0, 0}, SCR_ComEventReceiver, &receiverSide);
    SCR_ComLinkId eid{}, rid{};
    ASSERT_TRUE(SCR_ComEmitter(e, &eid, kChannel, 11));
    ASSERT_TRUE(SCR_ComReceiver(r, &rid, kChannel, 1, 0.0f, 22));
    // One bit of the serial tells the two sides apart, so functions such as SCR_ComLinkedOwner can
    // take either kind of id without being told which it is.
    EXPECT_NE(eid.serial & SCR_ComEmitterSerialBit, 0u);
    EXPECT_EQ(rid.serial & SCR_ComEmitterSerialBit, 0u);

    SCR_ComUpdateLinks();  // evaluated, not decided
    EXPECT_EQ(emitterSide.calls, 1);
    // The parties stand 3 apart, and the expected weight is 1 / (3 * 3 + 0.01) = 1 / 9.01, about
    // 0.111. Nearer pairs therefore weigh more.
    EXPECT_FLOAT_EQ(emitterSide.weight, 1.0f / 9.01f);
    EXPECT_EQ(emitterSide.parameter, 11);
    EXPECT_EQ(emitterSide.channel, kChannel);
    // The stock holds components as encoded 32-bit values, so the pointer is encoded for the
    // comparison.
    EXPECT_EQ(emitterSide.other, PTR32_Encode(r));
    EXPECT_EQ(receiverSide.calls, 1);
    EXPECT_EQ(receiverSide.parameter, 22);
    EXPECT_EQ(receiverSide.other, PTR32_Encode(e));
    // Both sides have accepted by now, yet the pair is only pending. Binding happens at the
    // following update, which is the first pass of the loop below.
    EXPECT_EQ(SCR_ComLinkedOwner(rid), nullptr);

    for (int frame = 0; frame < 5; ++frame) {
        SCR_ComEmitter(e, &eid, kChannel, 11);
        SCR_ComReceiver(r, &rid, kChannel, 1, 0.0f, 22);
        SCR_ComUpdateLinks();
        // Hold time 0: the first accepted link is kept, nobody is asked again.
        EXPECT_EQ(SCR_ComLinkedOwner(rid), e) << frame;
        EXPECT_EQ(SCR_ComLinkedOwner(eid), r) << frame;
    }
    EXPECT_EQ(emitterSide.calls, 1);
}

TEST_F(ComLinkTest, AReceiverNotRegisteredAgainIsReleasedWithItsLink) {
    Asked a, b;
    TestComp* e = Party({0, 0, 0}, SCR_ComEventEmitter, &a);
    TestComp* r = Party({1, 0, 0}, SCR_ComEventReceiver, &b);
    SCR_ComLinkId eid{}, rid{};
    // Two frames are the least that give a link: the first update asks both sides, the second
    // binds the pair.
    Frames(2, e, eid, r, rid);
    ASSERT_EQ(SCR_ComLinkedOwner(eid), r);
    SCR_ComEmitter(e, &eid, kChannel, 0);  // the receiver stays silent one frame
    SCR_ComUpdateLinks();
    EXPECT_EQ(SCR_ComFindNode(rid), nullptr);
    // Only the receiver's node goes away. The emitter registered in this frame, so its node is
    // still found, with its current link cleared.
    EXPECT_EQ(SCR_ComFindNode(eid)->current, nullptr);
    // Registering again makes a new node, not the old one's id.
    SCR_ComLinkId again = rid;
    // A copy of the stale id is passed, so that rid keeps the old serial for the comparison. A new
    // serial means that old ids cannot come to name the new node.
    SCR_ComReceiver(r, &again, kChannel, 1, 0.0f, 0);
    EXPECT_NE(again.serial, rid.serial);
}

TEST_F(ComLinkTest, AnEmitterRefusalSparesTheReceiverTheQuestion) {
    Asked no, receiver;
    no.answer = 0;
    TestComp* e = Party({0, 0, 0}, SCR_ComEventEmitter, &no);
    TestComp* r = Party({1, 0, 0}, SCR_ComEventReceiver, &receiver);
    SCR_ComLinkId eid{}, rid{};
    Frames(3, e, eid, r, rid);
    // Only a lower bound is checked, since how often a refused pair is put to the emitter again is
    // left open here. The emitter is asked first, so its refusal alone settles the matter.
    EXPECT_GE(no.calls, 1);
    EXPECT_EQ(receiver.calls, 0);
    EXPECT_EQ(SCR_ComLinkedOwner(rid), nullptr);
}

TEST_F(ComLinkTest, APostponedPairIsAskedAgainAndNeverDecided) {
    Asked emitterSide, later;
    later.answer = 2;
    TestComp* e = Party({0, 0, 0}, SCR_ComEventEmitter, &emitterSide);
    TestComp* r = Party({2, 0, 0}, SCR_ComEventReceiver, &later);
    SCR_ComLinkId eid{}, rid{};
    Frames(3, e, eid, r, rid);
    // A postponed pair is evaluated in each of the three updates, unlike an accepted one, which is
    // asked once. It stays on the emitter channel's pending list in the meantime.
    EXPECT_EQ(later.calls, 3);
    EXPECT_EQ(SCR_ComGetTables().emitters[kChannel].pendingLinks.size(), 1u);
    EXPECT_EQ(SCR_ComLinkedOwner(rid), nullptr);
    later.answer = 1;
    // With the answer now 1, the first of these frames accepts the pair and the second binds it.
    Frames(2, e, eid, r, rid);
    EXPECT_EQ(SCR_ComLinkedOwner(rid), e);
}

// Two receivers, each as far from its nearer emitter as the other: the
// pairs' weights are equal two by two, and every pair must still count.
TEST_F(ComLinkTest, PairsOfEqualWeightAreAllKept) {
    Asked e1a, e2a, r1a, r2a;
    TestComp* e1 = Party({0, 0, 0}, SCR_ComEventEmitter, &e1a);
    TestComp* e2 = Party({10, 0, 0}, SCR_ComEventEmitter, &e2a);
    TestComp* r1 = Party({3, 0, 0}, SCR_ComEventReceiver, &r1a);
    TestComp* r2 = Party({7, 0, 0}, SCR_ComEventReceiver, &r2a);
    SCR_ComLinkId id[4] = {};
    auto registerAll = [&] {
        SCR_ComEmitter(e1, &id[0], kChannel, 0);
        SCR_ComEmitter(e2, &id[1], kChannel, 0);
        SCR_ComReceiver(r1, &id[2], kChannel, 2, 0.0f, 0);
        SCR_ComReceiver(r2, &id[3], kChannel, 2, 0.0f, 0);
    };
    registerAll();
    SCR_ComUpdateLinks();
    // The distances are 3, 7, 7 and 3, so the four pairs share two weights: 1 / 9.01 and 1 /
    // 49.01. A container that held one pair for each weight would be left with 2 entries, not 4.
    EXPECT_EQ(SCR_ComGetTables().emitters[kChannel].pendingLinks.size(), 4u);
    registerAll();
    SCR_ComUpdateLinks();
    EXPECT_EQ(SCR_ComLinkedOwner(id[2]), e1);
    EXPECT_EQ(SCR_ComLinkedOwner(id[3]), e2);
    // Deciding the channel uses up the pending pairs, including those that were not bound.
    EXPECT_TRUE(SCR_ComGetTables().emitters[kChannel].pendingLinks.empty());
}

TEST_F(ComLinkTest, AReceiverToAnEmitterIgnoresTheOthers) {
    Asked a, b, c;
    // Distance alone would favour this emitter by far: 1 / 1.01 against 1 / 2500.01 for the one at
    // 50. It is not even asked, so the restriction applies before the evaluation.
    TestComp* nearer = Party({1, 0, 0}, SCR_ComEventEmitter, &a);
    TestComp* wanted = Party({50, 0, 0}, SCR_ComEventEmitter, &b);
    TestComp* r = Party({0, 0, 0}, SCR_ComEventReceiver, &c);
    SCR_ComLinkId n{}, w{}, rid{};
    for (int frame = 0; frame < 2; ++frame) {
        SCR_ComEmitter(nearer, &n, kChannel, 0);
        SCR_ComEmitter(wanted, &w, kChannel, 0);
        SCR_ComReceiverTo(r, wanted, &rid, kChannel, 1, 0.0f, 0);
        SCR_ComUpdateLinks();
    }
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(SCR_ComLinkedOwner(rid), wanted);
}

TEST_F(ComLinkTest, AListenerWeightThatCannotBeOrderedDropsThePair) {
    Asked nan, receiver;
    nan.overrideWeight = true;
    // NaN compares false with any number, so a pair carrying it has no place in an order by
    // weight. The emitter still answers 1; the weight alone drops the pair.
    nan.setWeight = std::nanf("");
    TestComp* e = Party({0, 0, 0}, SCR_ComEventEmitter, &nan);
    TestComp* r = Party({1, 0, 0}, SCR_ComEventReceiver, &receiver);
    SCR_ComLinkId eid{}, rid{};
    Frames(2, e, eid, r, rid);
    EXPECT_EQ(SCR_ComLinkedOwner(rid), nullptr);
}

TEST_F(ComLinkTest, ChannelsOutsideTheTableAreRefused) {
    Asked a;
    TestComp* e = Party({0, 0, 0}, SCR_ComEventEmitter, &a);
    SCR_ComLinkId id{};
    // 128 is the first channel past the end of the table and -1 the one just before it. A refusal
    // leaves the caller's id untouched, so its serial is still 0 afterwards.
    for (int32_t channel : {-1, 128, 1000000}) EXPECT_FALSE(SCR_ComEmitter(e, &id, channel, 0)) << channel;
    EXPECT_EQ(id.serial, 0u);
    // An id naming a node beyond the table resolves to nothing.
    const SCR_ComLinkId forged{kChannel, 60000, 5};
    EXPECT_EQ(SCR_ComFindNode(forged), nullptr);
    EXPECT_EQ(SCR_ComLinkedOwner(forged), nullptr);
}

}  // namespace
