// Blackboard users and messages through the router and the game's
// receiver, from assembled code.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script/vm/Messages.h"
#include "script/lib/BlackboardLib.h"
#include "script/tests/EngineLibraryKit.h"

namespace scrtest {
namespace {

constexpr uint32_t kCreateUser = 8900, kDeleteUser = 8901, kSubscribe = 8902, kUnsubscribe = 8903, kWriteMessage = 8904,
                   kDeclare = 8906, kWriteScriptMessage = 8949;

// Stands in for the game: it records what the router passes on, so the tests can check both what
// arrived and what was held back.
struct Recorder : GameMessageReceiver {
    // Connections count up from 7, so the first user is 7, easy to tell from 0, from -1 and from
    // the unknown users 77 and 99.
    void Connect(SCR_Subscription* s) override { s->connection = next++; }
    void Disconnect(SCR_Subscription*) override { ++disconnects; }
    void Post(const SCR_MessageEvent& e) override { posted.push_back(e); }
    void Subscribe(SCR_Subscription* s, int32_t message, int32_t a, int32_t b, int32_t flags) override {
        subscribed.push_back({s->connection, message, a, b, flags});
    }
    void Unsubscribe(SCR_Subscription* s, int32_t message, int32_t a, int32_t b) override {
        // These rows have four entries and no flags, unlike the five of Subscribe.
        unsubscribed.push_back({s->connection, message, a, b});
    }
    int32_t next = 7;
    int disconnects = 0;
    std::vector<SCR_MessageEvent> posted;
    std::vector<std::vector<int32_t>> subscribed, unsubscribed;
};

class Blackboard : public ScriptTest {
protected:
    void TearDown() override {
        // The router was given the address of receiver_, so it is destroyed while the fixture
        // still exists. The second test has already destroyed it by then, so a repeated call must
        // do no harm.
        SCR_DestroyMessageRouter();
        ScriptTest::TearDown();
    }
    Recorder receiver_;
};

// v0 = a new user; messages 5 (dropped), 2 (posted with the user as its
// sender) and a script message (sender -1, flags bit 0 on).
TEST_F(Blackboard, UsersPostByIdRangeAndScriptMessagesCarryFlagBitZero) {
    // Variable 0 holds the user and variable 1 the result of the declaration. The message payload
    // is the 140 bytes from offset 8, just after these two integers.
    Code c = Seq({CallInto(0, Code(), kCreateUser, false),
                  Do(Code().GlobalVar(0, 4).Int(5).Int(1).Int(2).Int(0).GlobalVar(8, 140), kWriteMessage, false),
                  Do(Code().GlobalVar(0, 4).Int(2).Int(11).Int(22).Int(4).GlobalVar(8, 140), kWriteMessage, false),
                  Do(Code().Int(900000001).Int(1).Int(2).Int(0).GlobalVar(8, 140), kWriteScriptMessage, false),
                  Do(Code().Int(77).Int(2).Int(1).Int(2).Int(0).GlobalVar(8, 140), kWriteMessage, false),  // no such user
                  CallInto(1, Code().Int(3).Int(4), kDeclare, false),
                  Do(Code().GlobalVar(0, 4).Int(900000005).Int(3).Int(4), kSubscribe, false),
                  Do(Code().Int(99).Int(900000005).Int(3).Int(4), kSubscribe, false),
                  Do(Code().GlobalVar(0, 4).Int(900000005).Int(1).Int(2), kUnsubscribe, false),
                  Do(Code().Int(99).Int(900000005).Int(1).Int(2), kUnsubscribe, false)});
    AddProgram(1, c, Ints(8), Ints(48));
    Open();
    SCR_CreateMessageRouter(&receiver_);
    SCR_Component* s = Load(1);
    ASSERT_NE(s, nullptr);
    // Done after loading and before the first update, so the program sends a known payload: each
    // of its integers reads 0x11111111.
    std::memset(s->currentArea + 8, 0x11, 140);
    SCR_UpdateInstance(s);
    ASSERT_EQ(s->faulted, 0u);
    // The script's user number is the connection the receiver handed out.
    EXPECT_EQ(IntVar(s, 0), 7);
    EXPECT_EQ(IntVar(s, 1), 1);
    // Four messages are written; id 5 and the one from unknown user 77 never reach the receiver.
    ASSERT_EQ(receiver_.posted.size(), 2u);
    const SCR_MessageEvent& direct = receiver_.posted[0];
    EXPECT_EQ(direct.id, 2);
    EXPECT_EQ(direct.connection, 7);  // the sender
    // The script passed 11, 22 and 4 in that order; the last of them arrives in second and the
    // middle one in third.
    EXPECT_EQ(direct.first, 11u);
    EXPECT_EQ(direct.third, 22u);
    EXPECT_EQ(direct.second, 4u);
    ASSERT_NE(direct.payload, nullptr);
    EXPECT_EQ(uint32_t(direct.payload->stock.ints[0]), 0x11111111u);
    const SCR_MessageEvent& script = receiver_.posted[1];
    EXPECT_EQ(script.id, 900000001);
    EXPECT_EQ(script.connection, -1);
    // The script passed flags 0, so the 1 seen here is the bit added on the way.
    EXPECT_EQ(script.second, 1u);
    EXPECT_EQ(script.first, 1u);
    EXPECT_EQ(script.third, 2u);
    // Two subscriptions were tried; the one for user 99 leaves no record. The same holds for
    // unsubscribing below.
    ASSERT_EQ(receiver_.subscribed.size(), 1u);
    EXPECT_EQ(receiver_.subscribed[0], (std::vector<int32_t>{7, 900000005, 3, 4, 0}));
    ASSERT_EQ(receiver_.unsubscribed.size(), 1u);
    EXPECT_EQ(receiver_.unsubscribed[0], (std::vector<int32_t>{7, 900000005, 1, 2}));
}

TEST_F(Blackboard, ADeletedUserPostsNothingAndWithoutARouterThereIsNoUser) {
    Code c = Seq({CallInto(0, Code(), kCreateUser, false), Do(Code().GlobalVar(0, 4), kDeleteUser, false),
                  Do(Code().GlobalVar(0, 4).Int(2).Int(1).Int(2).Int(0).GlobalVar(8, 140), kWriteMessage, false)});
    AddProgram(1, c, Ints(8), Ints(48));
    AddProgram(2, CallInto(0, Code(), kCreateUser, false), Ints(8), Ints(48));
    Open();
    // Program 2 runs before any router exists, which is why its user is -1.
    SCR_Component* none = Run(2);
    EXPECT_EQ(IntVar(none, 0), -1);
    SCR_CreateMessageRouter(&receiver_);
    SCR_Component* s = Run(1);
    // Writing with the number of a deleted user is ignored and does not fault the script.
    ASSERT_EQ(s->faulted, 0u);
    EXPECT_EQ(receiver_.disconnects, 1);
    EXPECT_TRUE(receiver_.posted.empty());
    // The user was already deleted by the script, so a second deletion reports 0.
    EXPECT_EQ(BB_DeleteAScriptUser(IntVar(s, 0)), 0);
    SCR_DestroyMessageRouter();
    // With the router gone the native call still returns, answering 0 even for a script message
    // id.
    EXPECT_EQ(BB_WriteScriptMessage(900000001, 0, 0, 0, nullptr), 0);
}

}  // namespace
}  // namespace scrtest
