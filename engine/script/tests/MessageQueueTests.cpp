// Message components: the two queues, their frame update, pushes between
// objects, and the MSSG_ functions called from script code.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bigfile/Loader.h"
#include "core/Ptr32.h"
#include "script/vm/Vm.h"
#include "script/lib/MessageLib.h"
#include "script/tests/ScriptTestKit.h"
#include "world/tests/object_test_support.h"

namespace {

// The payload's first int is the id times 10, so a test can tell that the content travelled with
// the id: Message(1) carries 10. The default lifetime of 0 never runs out.
MSSG_Message Message(int32_t id, float lifetime = 0.0f) {
    MSSG_Message m{};
    m.id = id;
    m.lifetime = lifetime;
    m.stock.ints[0] = id * 10;
    return m;
}

// Walks the queue through MSSG_GetCount and MSSG_Read, so it sees only the current frame's
// messages and removes none of them.
std::vector<int32_t> Ids(MSSG_Modifier* m) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < MSSG_GetCount(m); ++i) {
        MSSG_Message out;
        MSSG_Read(m, i, &out);
        ids.push_back(out.id);
    }
    return ids;
}

class MessageQueue : public objtest::ObjectTest {
protected:
    MSSG_Modifier* Mailbox(OBJ* o) {
        auto* m = new MSSG_Modifier;
        // EXPECT and not ASSERT, because a fatal assertion cannot return from a function that
        // yields a value.
        EXPECT_TRUE(OBJ_AddComponent(o, m));
        return m;
    }
};

TEST_F(MessageQueue, QueuesKeepTheirOrderAndTheNextFramesMessagesWait) {
    OBJ* o = Make();
    MSSG_Modifier* m = Mailbox(o);
    for (int32_t id : {1, 2, 3}) {
        const MSSG_Message msg = Message(id);
        MSSG_Push(m, &msg, 0);
    }
    const MSSG_Message later = Message(4);
    // The last argument picks the queue: 0 is readable at once, 1 stays out of count and search
    // until MSSG_UpdateQueues appends it behind the current messages.
    MSSG_Push(m, &later, 1);
    EXPECT_EQ(Ids(m), (std::vector<int32_t>{1, 2, 3}));
    // The search gives a position, not an id: message 3 sits at index 2. A miss gives -1.
    EXPECT_EQ(MSSG_SearchId(m, 3), 2);
    EXPECT_EQ(MSSG_SearchId(m, 4), -1);
    MSSG_UpdateQueues(m, 0.1f);
    EXPECT_EQ(Ids(m), (std::vector<int32_t>{1, 2, 3, 4}));
    MSSG_Message out;
    // Pop takes from the back and PopFirst from the front, which leaves 2, 3. PopFirst keeps the
    // order of the rest, or the delete below would not end in 5, 3.
    MSSG_Pop(m, &out);
    EXPECT_EQ(out.id, 4);
    MSSG_PopFirst(m, &out);
    EXPECT_EQ(out.id, 1);
    EXPECT_EQ(out.stock.ints[0], 10);
    const MSSG_Message five = Message(5);
    MSSG_Push(m, &five, 0);  // 2, 3, 5
    MSSG_Delete(m, 0);
    EXPECT_EQ(Ids(m), (std::vector<int32_t>{5, 3})) << "the last moves into the deleted place";
    // Outside the queue: zeros, and no change.
    for (int32_t index : {-1, 2, INT32_MAX}) {
        MSSG_Read(m, index, &out);
        EXPECT_EQ(out.id, 0) << index;
        MSSG_Delete(m, index);
        MSSG_Write(m, index, &five);
    }
    EXPECT_EQ(Ids(m), (std::vector<int32_t>{5, 3}));
    MSSG_Clear(m);
    MSSG_Pop(m, &out);
    EXPECT_EQ(out.id, 0);
    MSSG_PopFirst(m, &out);
    EXPECT_EQ(out.id, 0);
}

TEST_F(MessageQueue, LifetimesRunOutAndMessagesOfDyingSendersGo) {
    OBJ* o = Make();
    OBJ* sender = Make({}, qeltest::ObjectKey(7));
    MSSG_Modifier* m = Mailbox(o);
    MSSG_Message half = Message(1, 0.5f), forever = Message(2), fromSender = Message(3);
    fromSender.sender = PTR32_Encode(sender);
    for (const MSSG_Message* msg : {&half, &forever, &fromSender}) MSSG_Push(m, msg, 0);
    // Steps of 0.25 s are exact in binary, so two of them reach 0.5 s without a rounding error
    // that could shift the expiry by a frame.
    MSSG_UpdateQueues(m, 0.25f);
    EXPECT_EQ(Ids(m), (std::vector<int32_t>{1, 2, 3}));
    MSSG_UpdateQueues(m, 0.25f);
    EXPECT_EQ(Ids(m), (std::vector<int32_t>{2, 3})) << "0.5 s of frames end a 0.5 s message";
    // Message 3 has no lifetime of its own, so only the state of its sender can remove it. The
    // check happens in the queue update, not when the flag is set.
    sender->status |= OBJ_S_Dying;
    MSSG_UpdateQueues(m, 0.25f);
    EXPECT_EQ(Ids(m), (std::vector<int32_t>{2}));
    sender->status &= ~uint32_t(OBJ_S_Dying);
}

TEST_F(MessageQueue, PushesReachAnotherObjectsMailboxByKeyOrAsTheCurrentObject) {
    OBJ* to = Make({}, qeltest::ObjectKey(3));
    // The static push finds its object by key, so the object has to be registered with the loader
    // first.
    loa::GetInterface()->Register(qeltest::ObjectKey(3), to);
    MSSG_Modifier* first = Mailbox(to);
    MSSG_Modifier* second = Mailbox(to);
    const MSSG_Message msg = Message(8);
    // The third argument counts the object's mailboxes in the order they were added: 1 is the
    // second. Player -1 delivers here.
    MSSG_NetPushStatic(-1, qeltest::ObjectKey(3), 1, &msg, 0);
    MSSG_NetPushStatic(0, qeltest::ObjectKey(3), 0, &msg, 0);   // another player: nothing
    MSSG_NetPushStatic(-1, qeltest::ObjectKey(4), 0, &msg, 0);  // no such object
    MSSG_NetPushStatic(-1, qeltest::ObjectKey(3), 2, &msg, 0);  // no third mailbox
    EXPECT_EQ(MSSG_GetCount(first), 0);
    EXPECT_EQ(Ids(second), (std::vector<int32_t>{8}));
    // Takes the object itself in place of a key, with the mailbox index after the player. A null
    // object is accepted and pushes nothing.
    MSSG_NetPush(to, -1, 0, &msg, 0);
    MSSG_NetPush(nullptr, -1, 0, &msg, 0);
    EXPECT_EQ(Ids(first), (std::vector<int32_t>{8}));
    // A copy starts empty; a reinit empties both queues.
    MDF* clone = first->Clone(to, 0, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(MSSG_GetCount(static_cast<MSSG_Modifier*>(clone)), 0);
    delete clone;
    // Now each queue holds a message. The update after Reinit would bring a survivor of the second
    // queue into view.
    MSSG_Push(first, &msg, 1);
    first->Reinit();
    MSSG_UpdateQueues(first, 0.1f);
    EXPECT_EQ(MSSG_GetCount(first), 0);
}

TEST_F(MessageQueue, AMessageWithoutSenderTakesTheScriptsCurrentObject) {
    ASSERT_NE(SCR_VM, nullptr);
    OBJ* o = Make();
    OBJ* current = Make();
    OBJ* named = Make();
    MSSG_Modifier* m = Mailbox(o);
    // A push puts this value back into currentObject, so the test has to set currentObject again
    // before its second push.
    const uintptr_t kept = SCR_VM->keptObject;
    SCR_VM->currentObject = reinterpret_cast<uintptr_t>(current);
    const MSSG_Message anonymous = Message(1);
    MSSG_Push(m, &anonymous, 0);
    EXPECT_EQ(SCR_VM->currentObject, kept) << "the current-object word goes back to the script's own";
    MSSG_Message signed_ = Message(2);
    signed_.sender = PTR32_Encode(named);
    SCR_VM->currentObject = reinterpret_cast<uintptr_t>(current);
    MSSG_Push(m, &signed_, 0);
    MSSG_Message out;
    MSSG_Read(m, 0, &out);
    EXPECT_EQ(out.sender, PTR32_Encode(current));
    MSSG_Read(m, 1, &out);
    EXPECT_EQ(out.sender, PTR32_Encode(named));
    // SCR_VM outlives the test, so no pointer to an object of this test may stay in it.
    SCR_VM->currentObject = kept;
}

}  // namespace

namespace scrtest {
namespace {

using qeltest::ComponentKey;

// A message literal: the type's code word and its 156 bytes.
Code MessageLiteral(int32_t id, float lifetime, int32_t int3) {
    // The 156 bytes are 39 words: id, lifetime, two zero words and 35 payload words. The lifetime
    // goes in as its bit pattern, not as a converted integer. Scripts count payload ints from 1,
    // so int3 lands in word 2.
    Code c;
    c.Raw((1u << 16) | 2).Raw(uint32_t(id));
    uint32_t l;
    std::memcpy(&l, &lifetime, 4);
    c.Raw(l).Raw(0).Raw(0);
    for (int i = 0; i < 35; ++i) c.Raw(i == 2 ? uint32_t(int3) : 0u);
    return c;
}

class MessageScript : public ScriptTest {
protected:
    MSSG_Modifier* LoadMailbox(uint32_t key) { return LoadTyped<MSSG_Modifier>(key, &MSSG_Load, "MSSG_Load"); }
};

TEST_F(MessageScript, ScriptsPushReadAndPopMessagesOfTheAddressedMailbox) {
    // The stored mailbox is the common header alone.
    qeltest::ResourceBuilder b;
    b.U32(0x5).U16(0).U16(MSSG_TypeKey);
    Add(ComponentKey(2), "m.msg", b.Build());
    auto to = [] { return Code().Op1(vt::ComponentRef, ComponentKey(2)).Op(kw::UltraMdf); };
    // Function number in the upper half, 2 in the lower: 102 becomes 0x00660002.
    auto fn = [](uint32_t i) { return Code().Raw((i << 16) | 2); };
    // The target prefix goes right before the call: the arguments may read
    // variables of the script's own component.
    auto call = [&](const Code& args, uint32_t i) { return Then(Then(args, to()), fn(i)); };
    Code c;
    c = Then(c, call(Then(MessageLiteral(11, 0.0f, 5), Code().Int(0)), 102));  // now
    c = Then(c, call(Then(MessageLiteral(12, 0.0f, 6), Code().Int(1)), 102));  // next frame
    // Counts 1, since message 12 still waits for the next frame.
    c = Then(c, Assign(0, call(Code(), 100)));                                  // count
    c = Then(c, Assign(1, call(Code().Int(0), 132)));                           // int 3 of message 0
    c = Then(c, Assign(2, call(Code().Int(11), 105)));                          // search
    c = Then(c, Assign(3, call(Code().Int(-1), 146)));                          // id outside: 0
    // v10..v48: a message variable read to, then zeroed in place.
    c = Then(c, call(Code().Int(0).GlobalVar(40, 156), 109));
    c = Then(c, Assign(4, Code().GlobalVar(40, 4)));
    // No target prefix here, because function 106 works on the variable alone. The first word, the
    // id, is copied out before and after, giving 11 and then 0.
    c = Then(c, Then(Code().GlobalVar(40, 156), fn(106)));
    c = Then(c, Assign(5, Code().GlobalVar(40, 4)));
    c.Op(kw::ReturnTrack);
    AddProgram(1, c, Ints(8), Ints(80));
    Open();
    MSSG_Modifier* m = LoadMailbox(ComponentKey(2));
    ASSERT_NE(m, nullptr);
    SCR_Component* s = Run(1);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->faulted);
    EXPECT_EQ(IntVar(s, 0), 1);
    EXPECT_EQ(IntVar(s, 1), 5);
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(IntVar(s, 3), 0);
    EXPECT_EQ(IntVar(s, 4), 11);
    EXPECT_EQ(IntVar(s, 5), 0);
    // The script popped nothing, so the update puts message 12 behind message 11, at index 1.
    MSSG_UpdateQueues(m, 0.1f);
    EXPECT_EQ(MSSG_GetCount(m), 2);
    MSSG_Message last;
    MSSG_Read(m, 1, &last);
    EXPECT_EQ(last.id, 12);
    EXPECT_EQ(last.stock.ints[2], 6);
}

}  // namespace
}  // namespace scrtest
