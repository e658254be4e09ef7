#include "hv/clientbox/MemoryStream.h"
#include "hv/clientbox/MessageReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../common/tests/log_capture.h"
#include "buffer_test_kit.h"

namespace hv::clientbox {
namespace {

using testing::Bytes;
using testing::Drain;

struct WriterCase {
    const char* name;
    std::function<void(MemoryStream&)> write;
    Bytes expected;
};

// Fixtures written out from the wire description: length of the payload,
// flags, type, then the fields.
TEST(ServiceMessageWriterTest, ProducesTheWireBytes)
{
    const WriterCase cases[] = {
        {"uint16 field", [](MemoryStream& s) { s.BeginMessage(0); s.WriteUInt16(5000); },
         {0x00, 0x02, 0x00, 0x00, 0x00, 0x13, 0x88}},
        {"no fields", [](MemoryStream& s) { s.BeginMessage(7); }, {0x00, 0x00, 0x00, 0x00, 0x07}},
        {"empty and short strings",
         [](MemoryStream& s) { s.BeginMessage(0x0102); s.WriteString(""); s.WriteString("abc"); },
         {0x00, 0x07, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63}},
        {"wide string, count big-endian, units little-endian",
         [](MemoryStream& s) { s.BeginMessage(1); s.WriteWideString("ab"); },
         {0x00, 0x06, 0x00, 0x00, 0x01, 0x00, 0x02, 0x61, 0x00, 0x62, 0x00}},
        {"wide string above U+FFFF is a surrogate pair",
         [](MemoryStream& s) { s.BeginMessage(1); s.WriteWideString("\xF0\x9F\x98\x80"); },
         {0x00, 0x06, 0x00, 0x00, 0x01, 0x00, 0x02, 0x3D, 0xD8, 0x00, 0xDE}},
        {"integers of every width",
         [](MemoryStream& s) {
             s.BeginMessage(2);
             s.WriteBool(true);
             s.WriteBool(false);
             s.WriteInt8(-2);
             s.WriteInt16(-2);
             s.WriteUInt32(0x01020304);
             s.WriteInt64(0x0102030405060708LL);
         },
         {0x00, 0x11, 0x00, 0x00, 0x02, 0x01, 0x00, 0xFE, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03,
          0x04, 0x05, 0x06, 0x07, 0x08}},
        {"two messages back to back",
         [](MemoryStream& s) { s.BeginMessage(3); s.WriteUInt8(9); s.BeginMessage(4); },
         {0x00, 0x01, 0x00, 0x00, 0x03, 0x09, 0x00, 0x00, 0x00, 0x00, 0x04}},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream;
        c.write(stream);
        EXPECT_EQ(Drain(stream.GetBuffer()), c.expected);
    }
}

TEST(ServiceMessageWriterTest, OpenMessageIsHeldUntilFinished)
{
    MemoryStream stream;
    stream.BeginMessage(5);
    stream.WriteUInt32(1);
    EXPECT_EQ(stream.GetSize(), 0u);
    stream.BeginMessage(6); // finishes the first
    EXPECT_EQ(stream.GetSize(), 9u);
    EXPECT_TRUE(stream.FinishMessage());
    EXPECT_EQ(stream.GetSize(), 14u);
    // The stream can be used again after GetBuffer.
    stream.GetBuffer();
    stream.BeginMessage(8);
    EXPECT_EQ(Drain(stream.GetBuffer()), (Bytes{0x00, 0x00, 0x00, 0x00, 0x08}));
    EXPECT_EQ(stream.GetMessageCount(), 3u);
}

TEST(ServiceMessageWriterTest, FieldAtTheLimitFitsAndOneByteMoreRefusesTheMessage)
{
    hv::common::testing::LogCapture log;
    MemoryStream stream;
    stream.BeginMessage(1);
    stream.WriteUInt8(0xAB);
    // Type code 2 + byte 1 + string (count 2 + 32760 bytes) = 32765.
    const std::string fits(32760, 'x');
    EXPECT_TRUE(stream.WriteString(fits.c_str()));
    EXPECT_EQ(stream.GetMessageLength(), MemoryStream::kMaxMessageLength);
    EXPECT_TRUE(stream.FinishMessage());

    stream.BeginMessage(2);
    EXPECT_TRUE(stream.WriteString(fits.c_str()));
    EXPECT_FALSE(stream.WriteUInt16(1)); // one byte past the limit
    EXPECT_FALSE(stream.WriteUInt8(1));  // the message stays refused
    EXPECT_FALSE(stream.FinishMessage());
    EXPECT_NE(log.All().find("Service message of type 2 refused"), std::string::npos);

    stream.BeginMessage(3);
    const Bytes all = Drain(stream.GetBuffer());
    // The first message whole, the refused one not at all, then the third.
    ASSERT_EQ(all.size(), 5u + 32763u + 5u);
    EXPECT_EQ(all[0], 0x7F);
    EXPECT_EQ(all[1], 0xFB); // L = 32763
    EXPECT_EQ(all[5], 0xAB);
    EXPECT_EQ(Bytes(all.end() - 5, all.end()), (Bytes{0x00, 0x00, 0x00, 0x00, 0x03}));
}

MemoryStream& Feed(MemoryStream& stream, const Bytes& bytes)
{
    stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return stream;
}

TEST(ServiceMessageReaderTest, CompleteOnlyWithTheWholeMessage)
{
    MemoryStream stream;
    MessageReader reader;
    reader.Attach(&stream);
    Feed(stream, {0x00, 0x0A, 0x00, 0x00});
    EXPECT_FALSE(reader.HasCompleteMessage()); // 4 bytes
    Feed(stream, Bytes(10, 0x11));
    EXPECT_FALSE(reader.HasCompleteMessage()); // 14 of 15
    Feed(stream, {0x22});
    EXPECT_TRUE(reader.HasCompleteMessage());
    EXPECT_EQ(stream.GetSize(), 15u);
}

TEST(ServiceMessageReaderTest, ReadsHeaderTypeAndFields)
{
    MemoryStream stream;
    Feed(stream, {0x00, 0x17, 0x02, 0x12, 0x34,                    // L 23, system, type 0x1234
                  0x02,                                            // bool: only 1 is true
                  0xFF, 0xFE,                                      // int16 -2
                  0x80, 0x00, 0x00, 0x01,                          // uint32
                  0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  // uint64
                  0x00, 0x02, 0x68, 0x69,                          // "hi"
                  0x00, 0x01, 0x3A, 0x04});                        // wide U+043A
    MessageReader reader;
    reader.Attach(&stream);
    ASSERT_TRUE(reader.HasCompleteMessage());
    reader.ReadHeader();
    EXPECT_TRUE(reader.IsSystemMessage());
    EXPECT_EQ(reader.GetLength(), 25u);
    EXPECT_EQ(reader.ReadType(), 0x1234);
    bool flag = true;
    int16_t small = 0;
    uint32_t word = 0;
    uint64_t wide = 0;
    hv::common::String text, unicode;
    EXPECT_TRUE(reader.ReadBool(flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(reader.ReadInt16(small));
    EXPECT_EQ(small, -2);
    EXPECT_TRUE(reader.ReadUInt32(word));
    EXPECT_EQ(word, 0x80000001u);
    EXPECT_TRUE(reader.ReadUInt64(wide));
    EXPECT_EQ(wide, 0x0000000100000002ull);
    EXPECT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, hv::common::String("hi"));
    EXPECT_TRUE(reader.ReadWideString(unicode));
    EXPECT_EQ(unicode, hv::common::String("\xD0\xBA"));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    uint8_t extra = 0;
    EXPECT_FALSE(reader.ReadUInt8(extra));
}

TEST(ServiceMessageReaderTest, FlagsBitOneMarksSystemMessages)
{
    const struct {
        uint8_t flags;
        bool system;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {0xFD, false}};
    for (const auto& c : cases) {
        MemoryStream stream;
        Feed(stream, {0x00, 0x00, c.flags, 0x00, 0x01});
        MessageReader reader;
        reader.Attach(&stream);
        reader.ReadHeader();
        EXPECT_EQ(reader.IsSystemMessage(), c.system) << int(c.flags);
    }
}

// A peer's counts are not trusted: a string count larger than what is left
// of its message must not eat into the next message.
TEST(ServiceMessageReaderTest, FieldNeverRunsIntoTheNextMessage)
{
    MemoryStream stream;
    Feed(stream, {0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x07,    // L 2: a string claiming 7 bytes
                  0x00, 0x01, 0x00, 0x00, 0x06, 0x2A});         // next message: type 6, byte 42
    MessageReader reader;
    reader.Attach(&stream);
    ASSERT_TRUE(reader.HasCompleteMessage());
    reader.ReadHeader();
    EXPECT_EQ(reader.ReadType(), 5);
    hv::common::String text;
    EXPECT_FALSE(reader.ReadString(text));
    uint32_t word = 0;
    EXPECT_FALSE(reader.ReadUInt32(word));
    EXPECT_EQ(reader.GetRemaining(), 2u); // nothing was consumed
    reader.SkipPayload();

    reader.Attach(&stream);
    ASSERT_TRUE(reader.HasCompleteMessage());
    reader.ReadHeader();
    EXPECT_EQ(reader.ReadType(), 6);
    uint8_t value = 0;
    EXPECT_TRUE(reader.ReadUInt8(value));
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(stream.IsEmpty());
}

TEST(ServiceMessageReaderTest, ShortStreamFailsTheFieldAndInvalidTextReadsEmpty)
{
    MemoryStream stream;
    // L says 8 but only part of it arrived; fields read what is there.
    Feed(stream, {0x00, 0x08, 0x00, 0x00, 0x01, 0x00, 0x02, 0xC3, 0x28, 0x00, 0x01, 0x00});
    MessageReader reader;
    reader.Attach(&stream);
    reader.ReadHeader();
    reader.ReadType();
    hv::common::String text("before");
    EXPECT_TRUE(reader.ReadString(text)); // C3 28 is not UTF-8
    EXPECT_TRUE(text.IsEmpty());
    hv::common::String wide;
    EXPECT_FALSE(reader.ReadWideString(wide)); // 1 unit announced, 1 byte there
    EXPECT_EQ(stream.GetSize(), 3u);
    Feed(stream, {0xD8}); // unit 0xD800: an unpaired surrogate
    wide = "before";
    EXPECT_TRUE(reader.ReadWideString(wide));
    EXPECT_TRUE(wide.IsEmpty());
}

TEST(ServiceMessageReaderTest, SkipPayloadDropsASystemMessageOfAnySize)
{
    MemoryStream stream;
    Bytes message = {0x0B, 0xB8, 0x02, 0x00, 0x09}; // L 3000
    message.resize(5 + 3000, 0x5A);
    message.insert(message.end(), {0x00, 0x00, 0x00, 0x00, 0x0A});
    Feed(stream, message);
    MessageReader reader;
    reader.Attach(&stream);
    ASSERT_TRUE(reader.HasCompleteMessage());
    reader.ReadHeader();
    reader.ReadType();
    reader.SkipPayload();
    reader.Attach(&stream);
    ASSERT_TRUE(reader.HasCompleteMessage());
    reader.ReadHeader();
    EXPECT_EQ(reader.ReadType(), 10);
}

} // namespace
} // namespace hv::clientbox
