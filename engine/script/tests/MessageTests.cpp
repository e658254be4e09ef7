/*
 * Runs the message router against a receiver that only records what reaches it. Subscribing lets
 * the receiver number a connection; a dispatch to that number, or a direct post, arrives as an
 * event in its posted list, and a removed subscription shows up in its disconnected list. The
 * fixture gives the router a pointer to its receiver and destroys the router in TearDown, while
 * the receiver still exists.
 */
#include <gtest/gtest.h>

#include <vector>

#include "script/vm/Messages.h"

namespace {

class FakeReceiver : public GameMessageReceiver {
public:
    // The receiver, not the router, fills in the connection. Numbers rise from 100, so they also
    // tell the order of subscribing.
    void Connect(SCR_Subscription* s) override { s->connection = nextConnection++; }
    void Disconnect(SCR_Subscription* s) override { disconnected.push_back(s->connection); }
    void Post(const SCR_MessageEvent& e) override { posted.push_back(e); }
    int32_t nextConnection = 100;
    std::vector<int32_t> disconnected;
    std::vector<SCR_MessageEvent> posted;
};

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override { router = SCR_CreateMessageRouter(&receiver); }
    void TearDown() override { SCR_DestroyMessageRouter(); }
    FakeReceiver receiver;
    SCR_MessageRouter* router = nullptr;
    // Only its address counts, as the identity of the subscriber.
    int component = 0;
};

TEST_F(MessageTest, DispatchGoesByIdRangeAndOnlyToKnownConnections) {
    SCR_Subscription* s = SCR_Subscribe(router, &component);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->connection, 100);
    SCR_Stock stock{};
    stock.ints[0] = 42;
    struct Case {
        int32_t connection, id, result;
        bool posted;
    } cases[] = {
        {100, 2, 1, true},          {100, 900000001, 1, true}, {100, 999999999, 1, true},
        {100, 900000000, 0, false}, {100, 1000000000, 0, false}, {100, 1000000001, 0, false},  // no handler
        {100, 3, 0, false},         {100, -5, 0, false},        {7, 2, 0, false},              // unknown connection
        {7, 1000000001, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        receiver.posted.clear();
        EXPECT_EQ(SCR_DispatchMessage(router, c.connection, c.id, 11, 22, 33, &stock), c.result);
        ASSERT_EQ(receiver.posted.size(), c.posted ? 1u : 0u);
        if (!c.posted) continue;
        const SCR_MessageEvent& e = receiver.posted[0];
        EXPECT_EQ(e.id, c.id);
        // The arguments 11, 22, 33 arrive as third, first and second.
        EXPECT_EQ(e.first, 22u);
        EXPECT_EQ(e.connection, 100);
        EXPECT_EQ(e.second, 33u);
        EXPECT_EQ(e.third, 11u);
        ASSERT_NE(e.payload, nullptr);
        EXPECT_EQ(e.payload->stock.ints[0], 42);
    }
}

TEST_F(MessageTest, DirectPostsCarryTheDirectBitAndACopyOfThePayload) {
    SCR_Stock stock{};
    stock.floats[2] = 1.5f;
    EXPECT_EQ(SCR_PostMessage(router, 900000005, 1, 2, 0x10, &stock), 1);
    stock.floats[2] = 9.0f;  // the message kept its own copy
    ASSERT_EQ(receiver.posted.size(), 1u);
    const SCR_MessageEvent& e = receiver.posted[0];
    EXPECT_EQ(e.connection, -1);
    // The flags passed in stay and bit 0 is added: 0x10 becomes 0x11.
    EXPECT_EQ(e.second, 0x11u);
    EXPECT_EQ(e.first, 1u);
    EXPECT_EQ(e.third, 2u);
    EXPECT_EQ(e.payload->stock.floats[2], 1.5f);
    // A post without a stock still succeeds, with a null payload. It may reallocate the posted
    // list, so e must not be used from here on.
    EXPECT_EQ(SCR_PostMessage(router, 2, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(receiver.posted[1].payload, nullptr);
    SCR_MessageRouter noReceiver(nullptr);
    EXPECT_EQ(SCR_PostMessage(&noReceiver, 2, 0, 0, 0, &stock), 0);
    EXPECT_EQ(SCR_Subscribe(&noReceiver, &component), nullptr);
}

TEST_F(MessageTest, RemovingSubscriptionsDisconnectsThem) {
    int other = 0;
    SCR_Subscription* a = SCR_Subscribe(router, &component);
    SCR_Subscribe(router, &other);
    SCR_Subscribe(router, &component);
    // Connections 100 and 102 share a subscriber and both go; 101 between them stays.
    SCR_RemoveSubscriptionsOf(router, &component);
    ASSERT_EQ(router->subscriptions.size(), 1u);
    EXPECT_EQ(router->subscriptions[0]->subscriber, &other);
    EXPECT_EQ(receiver.disconnected, (std::vector<int32_t>{100, 102}));
    (void)a;
    // A reinit disconnects the remaining subscription too, the third in all.
    router->OnReinitBegin();
    EXPECT_TRUE(router->subscriptions.empty());
    EXPECT_EQ(receiver.disconnected.size(), 3u);
}

TEST(MessagePayload, EqualWhenTypeAndContentAre) {
    SCR_MessagePayload a, b;
    a.stock.ints[1] = 3;
    b.stock.ints[1] = 3;
    EXPECT_TRUE(a == b);
    // Changes a place far from ints[1], so comparing only the leading values would miss it.
    b.stock.vectors[4][2] = 1.0f;
    EXPECT_FALSE(a == b);
}

}  // namespace
