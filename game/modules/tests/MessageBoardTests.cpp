// The message board: which channels a subscription hears, the delivery
// order, targets and subtypes, changes deferred while a dispatch runs, and
// the life of a message from its post to its sweep.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "modules/board/MessageBoard.h"

namespace {

// Drives one message hub with listeners that write what they hear into a shared log, as
// name:channel/subtype. A test registers its recorders, subscribes them, posts messages and calls
// Update, which delivers the queued messages; comparing the log then shows both who heard a
// message and in which order. A recorder can also carry a handler, which lets a test change the
// hub in the middle of a dispatch. Posting with an output pointer holds the message, and the test
// must lower its reference count again before a sweep can remove it.
struct Recorder final : MessageListener {
    Recorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void OnMessage(MessageContext& context) override
    {
        // Logged before the handler runs, so an entry stands whatever the handler changes.
        log.push_back(name + ":" + std::to_string(context.message->channel) + "/" +
                      std::to_string(context.message->subtype));
        if (onMessage)
            onMessage(context);
    }
    std::vector<std::string>& log;
    std::string name;
    std::function<void(MessageContext&)> onMessage;
};

BoardMessage Message(int32_t type, int32_t channel, int32_t subtype = 0)
{
    BoardMessage m;
    m.type = type;
    m.channel = channel;
    m.subtype = subtype;
    return m;
}

class MessageBoardTest : public ::testing::Test {
protected:
    // Listeners outlive the board, whose hubs let go of them at its end.
    Recorder& Make(const char* name) { return recorders.emplace_back(log, name); }

    std::vector<std::string> log;
    // A deque keeps its elements in place as it grows; the references Make returns and the
    // pointers the hub holds depend on that. Members are destroyed in reverse order, so the board
    // goes before the recorders, and they go before the log they refer to.
    std::deque<Recorder> recorders;
    MessageBoard board;
    MessageHub* hub = board.TakeHub();
};

TEST_F(MessageBoardTest, ASubscriptionHearsItsChannelAndTheChannelsBelowIt)
{
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->GetSlot(), 0);
    Recorder& one = Make("one");
    ASSERT_EQ(hub->RegisterListener(&one), MessageHub::kDone);
    // The arguments are type 5, channel 1 and subtype 0. Of the posts on channels 0 to 9 this
    // hears 1 to 6, its own channel and the five numbered after it.
    ASSERT_EQ(hub->Subscribe(&one, 5, 1, 0), MessageHub::kDone);
    for (int32_t c = 0; c < 10; ++c)
        ASSERT_EQ(hub->Post(Message(5, c)), MessageHub::kDone);
    hub->Update();
    EXPECT_EQ(log, (std::vector<std::string>{"one:1/0", "one:2/0", "one:3/0", "one:4/0", "one:5/0", "one:6/0"}));
}

TEST_F(MessageBoardTest, DeliveryFollowsChannelThenSubtypeThenSubscriptionOrder)
{
    Recorder &onFour = Make("four"), &onOne = Make("one"), &typed = Make("typed"), &any = Make("any");
    for (Recorder* r : {&onFour, &onOne, &typed, &any})
        ASSERT_EQ(hub->RegisterListener(r), MessageHub::kDone);
    // Channel 4 is subscribed before channel 1, and subtype 7 before subtype 0, so the expected
    // log cannot come from subscription order alone.
    hub->Subscribe(&onFour, 1, 4, 0);
    hub->Subscribe(&onOne, 1, 1, 0);
    hub->Subscribe(&typed, 2, 0, 7);
    hub->Subscribe(&any, 2, 0, 0);
    // Posted first but delivered last, because channel 0 is emptied before channel 5.
    hub->Post(Message(1, 5));
    hub->Post(Message(2, 0, 7));
    hub->Post(Message(2, 0, 8));
    // A message of subtype 0 also reaches the listener that asked for 7, while subtype 8 reaches
    // just the one that asked for 0.
    hub->Post(Message(2, 0, 0));
    hub->Update();
    // Channel 0's queue first; within a message, channel 1 before 4.
    EXPECT_EQ(log, (std::vector<std::string>{"any:0/7", "typed:0/7", "any:0/8", "any:0/0", "typed:0/0", "one:5/0",
                                             "four:5/0"}));
}

TEST_F(MessageBoardTest, TargetsReachOnlyTheirListenerAndBadPostsTakeNoSerial)
{
    Recorder &a = Make("a"), &b = Make("b");
    hub->RegisterListener(&a);
    hub->RegisterListener(&b);
    hub->Subscribe(&a, 3, 0, 0);
    hub->Subscribe(&b, 3, 0, 0);
    // The id is given by RegisterListener, so registration must come first. Both listeners
    // subscribe to type 3, yet b alone hears this.
    EXPECT_EQ(hub->PostTo(b.id, Message(3, 0)), MessageHub::kDone);
    EXPECT_EQ(hub->Post(Message(-1, 0)), MessageHub::kInvalid);
    EXPECT_EQ(hub->Post(Message(3, 10)), MessageHub::kInvalid);
    BoardMessage* held = nullptr;
    ASSERT_EQ(hub->Post(Message(4, 0), &held), MessageHub::kDone);
    // The serial sits above the low 8 bits. PostTo took serial 0, so this post has serial 1 and
    // the id 256.
    EXPECT_EQ(held->id, (1u << 8) | 0u) << "the refused posts took no serial";
    hub->Update();
    EXPECT_EQ(log, (std::vector<std::string>{"b:0/0"}));

    // A braced list is evaluated left to right, so the four calls run in the order shown.
    struct Case {
        const char* what;
        int32_t result;
    } codes[] = {
        {"registered twice", hub->RegisterListener(&a)},
        {"subscribed twice", hub->Subscribe(&a, 3, 0, 0)},
        {"bad channel", hub->Subscribe(&a, 3, 11, 0)},
        {"no such subscription", hub->Unsubscribe(&a, 9, 0, 0)},
    };
    EXPECT_EQ(codes[0].result, MessageHub::kAlreadyRegistered) << codes[0].what;
    EXPECT_EQ(codes[1].result, MessageHub::kAlreadySubscribed) << codes[1].what;
    EXPECT_EQ(codes[2].result, MessageHub::kInvalid) << codes[2].what;
    EXPECT_EQ(codes[3].result, MessageHub::kNoSubscription) << codes[3].what;
    // Gives back the hold taken by the post with the output pointer.
    --held->refCount;
}

TEST_F(MessageBoardTest, ChangesDuringADispatchWaitAndUnregisteredListenersFallSilentAtOnce)
{
    Recorder &first = Make("first"), &second = Make("second"), &late = Make("late");
    hub->RegisterListener(&first);
    hub->RegisterListener(&second);
    hub->Subscribe(&first, 1, 0, 0);
    hub->Subscribe(&second, 1, 0, 0);
    first.onMessage = [&](MessageContext&) {
        // Second would be next to hear this same message, but it is silenced at once.
        hub->UnregisterListener(&second);
        EXPECT_EQ(hub->RegisterListener(&late), MessageHub::kDone);
        EXPECT_EQ(hub->Subscribe(&late, 1, 0, 0), MessageHub::kDone);
        // Accepted but not yet carried out, so first still hears the message posted below on
        // channel 2.
        EXPECT_EQ(hub->Unsubscribe(&first, 1, 0, 0), MessageHub::kDone);
        // Refused even though the subtype differs and the removal above was just accepted.
        EXPECT_EQ(hub->Subscribe(&first, 1, 0, 3), MessageHub::kAlreadySubscribed);
        EXPECT_FALSE(hub->IsListenerRegistered(&late));
        // Posted in a handler: this walk reaches it on a later channel.
        hub->Post(Message(1, 2));
        // Cleared so that the second delivery to first does not repeat the changes.
        first.onMessage = nullptr;
    };
    hub->Post(Message(1, 0));
    hub->Update();
    EXPECT_EQ(log, (std::vector<std::string>{"first:0/0", "first:2/0"}));
    EXPECT_FALSE(hub->IsListenerRegistered(&late)) << "until the next update";
    log.clear();
    hub->Post(Message(1, 0));
    hub->Update();
    // By the second update the waiting changes have been made: late is in, and first and second
    // are out.
    EXPECT_EQ(log, (std::vector<std::string>{"late:0/0"}));
    EXPECT_EQ(second.id, -1);
    EXPECT_TRUE(hub->IsListenerRegistered(&late));
}

TEST_F(MessageBoardTest, AMessageIsDispatchedOnceAndSweptAfterwardsUnlessHeld)
{
    Recorder& r = Make("r");
    hub->RegisterListener(&r);
    hub->Subscribe(&r, 1, 0, 0);
    BoardMessage* held = nullptr;
    hub->Post(Message(1, 0), &held);
    const uint32_t heldId = held->id;
    hub->Post(Message(1, 0));
    BoardMessage* loose = nullptr;
    // FindMessage answers 0 for a message that is there and 2 for one that is not. It takes no
    // hold, so this message can still be swept.
    ASSERT_EQ(board.FindMessage(0, (1u << 8), &loose), 0);
    hub->Update();
    EXPECT_EQ(log.size(), 2u);
    hub->Update();
    EXPECT_EQ(log.size(), 2u) << "not dispatched again";
    EXPECT_EQ(board.FindMessage(0, 1u << 8, nullptr), 2) << "the loose one is swept";
    EXPECT_EQ(board.FindMessage(0, heldId, nullptr), 0) << "the held one stays";
    --held->refCount;
    // With the hold gone, a sweep alone removes the message; no further update is needed.
    board.Sweep();
    EXPECT_EQ(board.FindMessage(0, heldId, nullptr), 2);
    // A second hub hears nothing of the first's queues.
    MessageHub* other = board.TakeHub();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetSlot(), 1);
    // The fixture took slot 0 and this test slot 1; a third request gets null.
    EXPECT_EQ(board.TakeHub(), nullptr);
}

} // namespace
