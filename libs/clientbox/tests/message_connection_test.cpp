/*
 * Runs MessageConnection against a raw TCP peer to check how a byte stream becomes messages and
 * how waits end. The tests build the expected bytes by hand with Wire and Utf8Field, send them
 * from the peer's descriptor, and take messages through WaitForMessage into a MessageReader. A
 * wait that fails has two causes, told apart by timedOut: true when time ran out, false when the
 * connection is closed. Several tests therefore start the flag at the opposite value, to show that
 * the call sets it.
 */
#include "hv/clientbox/MessageConnection.h"

#include <gtest/gtest.h>

#include <thread>

#include "tcp_test_kit.h"

namespace hv::clientbox {
namespace {

using namespace testing;
using hv::common::SharedPtr;

// One service message on the wire: payload length (type not counted),
// flags (bit 1: system message), type, payload.
std::string Wire(uint16_t type, const std::string& payload, bool system = false)
{
    // The header is five bytes with numbers high byte first: type 0x0102 with nine payload bytes
    // starts 00 09 00 01 02. The length has two bytes, so a payload may not exceed 65535.
    std::string bytes;
    bytes.push_back(static_cast<char>(payload.size() >> 8));
    bytes.push_back(static_cast<char>(payload.size() & 0xFF));
    bytes.push_back(system ? 2 : 0);
    bytes.push_back(static_cast<char>(type >> 8));
    bytes.push_back(static_cast<char>(type & 0xFF));
    return bytes + payload;
}

// A UTF-8 string field.
std::string Utf8Field(const std::string& text)
{
    // The braces make a string of these two characters; parentheses would mean a count and a fill
    // character. "hi" becomes 00 02 68 69.
    return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)} + text;
}

// The pair is declared first, so it exists before the connection is made from its socket and is
// destroyed after the connection.
struct Connected {
    Connected()
    {
        connection = MessageConnection::Create(SocketPtr(pair.socket));
    }
    TcpPair pair;
    SharedPtr<MessageConnection> connection;
};

bool Wait(MessageConnection& connection, MessageReader& reader, uint32_t timeoutMs, bool& timedOut)
{
    return connection.WaitForMessage(reader, timeoutMs, &timedOut);
}

TEST(MessageConnectionTest, AReplyInThreeSegmentsIsWholeOnlyAfterTheLast)
{
    Connected c;
    ASSERT_GE(c.pair.peer, 0);
    // The explicit 2 keeps the leading NUL of the number 0x002A, which is 42. The payload is 7 + 2
    // bytes and the message 14.
    const std::string reply = Wire(0x0102, Utf8Field("hello") + std::string("\x00\x2A", 2));
    MessageReader reader;
    bool timedOut = false;
    // The first piece ends inside the header, after the length; the second ends one byte into the
    // payload. Neither may yield a message, and the eight bytes left complete it.
    for (const std::string& piece : {reply.substr(0, 2), reply.substr(2, 4)}) {
        ASSERT_TRUE(qeltest::SendAllBytes(c.pair.peer, piece.data(), piece.size()));
        EXPECT_FALSE(Wait(*c.connection, reader, 50, timedOut));
        EXPECT_TRUE(timedOut);
    }
    ASSERT_TRUE(qeltest::SendAllBytes(c.pair.peer, reply.data() + 6, reply.size() - 6));
    ASSERT_TRUE(Wait(*c.connection, reader, kWaitMs, timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(reader.GetType(), 0x0102);
    hv::common::String text;
    uint16_t value = 0;
    ASSERT_TRUE(reader.ReadString(text));
    ASSERT_TRUE(reader.ReadUInt16(value));
    EXPECT_EQ(text, hv::common::String("hello"));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(reader.GetRemaining(), 0u);
}

TEST(MessageConnectionTest, SystemMessagesAreNeverSeenAndOrderIsKept)
{
    Connected c;
    ASSERT_GE(c.pair.peer, 0);
    const std::string segment = Wire(1, "a") + Wire(99, "ping", true) + Wire(2, "bb") + Wire(98, "", true);
    ASSERT_TRUE(qeltest::SendAllBytes(c.pair.peer, segment.data(), segment.size()));
    MessageReader reader;
    bool timedOut = false;
    ASSERT_TRUE(Wait(*c.connection, reader, kWaitMs, timedOut));
    EXPECT_EQ(reader.GetType(), 1);
    EXPECT_EQ(reader.GetRemaining(), 1u);
    // The "a" was not read, so it is dropped before the same reader takes the next message.
    reader.SkipPayload();
    ASSERT_TRUE(Wait(*c.connection, reader, kWaitMs, timedOut));
    EXPECT_EQ(reader.GetType(), 2);
    uint8_t bytes[2];
    ASSERT_TRUE(reader.ReadUInt8(bytes[0]));
    ASSERT_TRUE(reader.ReadUInt8(bytes[1]));
    EXPECT_EQ(bytes[0], 'b');
    // Only the system message 98 can be left now, and it must look like no message at all.
    EXPECT_FALSE(Wait(*c.connection, reader, 0, timedOut));
    EXPECT_TRUE(timedOut);
}

TEST(MessageConnectionTest, ALateReplyStaysForTheNextWait)
{
    Connected c;
    MessageReader reader;
    bool timedOut = false;
    // Running out of time must not close the connection or spoil it for the reply sent below.
    EXPECT_FALSE(Wait(*c.connection, reader, 0, timedOut));
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(c.connection->IsClosed());
    const std::string reply = Wire(7, "");
    ASSERT_TRUE(qeltest::SendAllBytes(c.pair.peer, reply.data(), reply.size()));
    ASSERT_TRUE(Wait(*c.connection, reader, kWaitMs, timedOut));
    EXPECT_EQ(reader.GetType(), 7);
}

TEST(MessageConnectionTest, BytesThatCameBeforeTheConnectionAreFound)
{
    TcpPair pair;
    // Watches without taking: the bytes stay with the socket.
    const SharedPtr<SocketProbe> probe = SocketProbe::Watch(SocketPtr(pair.socket));
    const std::string reply = Wire(5, "early");
    ASSERT_TRUE(qeltest::SendAllBytes(pair.peer, reply.data(), reply.size()));
    // Makes sure the bytes are there before the connection is created; otherwise they might arrive
    // afterwards like any others.
    ASSERT_TRUE(WaitUntil([&] { return probe->data.load() >= 1; }));
    const SharedPtr<MessageConnection> connection = MessageConnection::Create(SocketPtr(pair.socket));
    MessageReader reader;
    bool timedOut = false;
    ASSERT_TRUE(connection->WaitForMessage(reader, 0, &timedOut));
    EXPECT_EQ(reader.GetType(), 5);
}

TEST(MessageConnectionTest, PeerClosingEndsAWaitPromptly)
{
    Connected c;
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        close(c.pair.peer);
        // The descriptor is already closed, so -1 keeps its number from being used again through
        // the pair.
        c.pair.peer = -1;
    });
    MessageReader reader;
    bool timedOut = true;
    const auto start = std::chrono::steady_clock::now();
    // Not an ASSERT: leaving the test before the join would destroy a running thread and end the
    // program.
    EXPECT_FALSE(Wait(*c.connection, reader, 20000, timedOut));
    closer.join();
    EXPECT_FALSE(timedOut);
    // Far below the 20 seconds allowed, so a wait that merely ran to its timeout would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(c.connection->IsClosed());
    // A closed connection answers at once, even with no time to wait.
    EXPECT_FALSE(Wait(*c.connection, reader, 0, timedOut));
    EXPECT_FALSE(timedOut);
}

TEST(MessageConnectionTest, SendGoesOutInOnePieceAndNotAfterClose)
{
    Connected c;
    MemoryStream writer;
    writer.BeginMessage(0x0A0B);
    writer.WriteString(hv::common::String("hi"));
    writer.BeginMessage(3);
    c.connection->Send(writer);
    // Two messages from one writer: 9 bytes, then a bare 5-byte header with length 0.
    const std::string expected = Wire(0x0A0B, Utf8Field("hi")) + Wire(3, "");
    EXPECT_EQ(qeltest::ReadBytes(c.pair.peer, expected.size()), expected);

    c.connection->Close();
    EXPECT_TRUE(c.connection->IsClosed());
    EXPECT_TRUE(qeltest::WaitForEnd(c.pair.peer));
    writer.BeginMessage(4);
    c.connection->Send(writer);
    // Only message 4 is in the buffer, so the earlier Send emptied the writer, while this one,
    // after Close, left it alone.
    EXPECT_EQ(TextOf(writer.GetBuffer()), Wire(4, "")) << "the writer keeps what could not be sent";
}

// Without a socket there is nothing to wait for, so the wait reports a closed connection and not a
// timeout.
TEST(MessageConnectionTest, NullSocketIsClosedFromTheStart)
{
    const SharedPtr<MessageConnection> connection = MessageConnection::Create(nullptr);
    EXPECT_TRUE(connection->IsClosed());
    MessageReader reader;
    bool timedOut = true;
    EXPECT_FALSE(connection->WaitForMessage(reader, 10, &timedOut));
    EXPECT_FALSE(timedOut);
}

} // namespace
} // namespace hv::clientbox
