// The hand-written wire form against the launcher's own message classes:
// what the client writes parses as the schema says, and what the launcher
// writes reads back whole; bytes that are no message are refused.

#include <gtest/gtest.h>

#include <string>

#include "hv/kestoclient/Wire.h"
#include "kestodll.pb.h"
#include "tarvodll.pb.h"

namespace {

using namespace hv::kestoclient;
namespace kesto = hv::protocol::kestodll;
namespace tarvo = hv::protocol::tarvodll;

// Checks the hand-written wire functions in both directions against the generated protobuf
// classes. Requests built by wire are parsed by protobuf, responses serialized by protobuf are
// read by the wire parsers, and malformed bytes must be refused. Message and result objects are
// reused from step to step, so each parse also has to replace what the one before it left.
TEST(WireTest, RequestsParseAsTheLauncherReadsThem)
{
    kesto::Request r;
    // The explicit length 3 matters: built from the literal alone, the string would end at its
    // leading zero byte.
    ASSERT_TRUE(r.ParseFromString(wire::StartGame(7, std::string("\x00\xff\x10", 3), 30)));
    EXPECT_EQ(r.request_id(), 7u);
    EXPECT_EQ(r.start_game().cookie(), std::string("\x00\xff\x10", 3));
    EXPECT_EQ(r.start_game().product_id(), 30u);

    // Id 300 needs two varint bytes (AC 02), where 7 above needed one; the offset 1 << 20 needs
    // three.
    ASSERT_TRUE(r.ParseFromString(wire::Read(300, 30, 5, 1u << 20, 512)));
    EXPECT_EQ(r.request_id(), 300u);
    EXPECT_EQ(r.read().slot().savegame_id(), 5u);
    EXPECT_EQ(r.read().offset(), 1u << 20);
    EXPECT_EQ(r.read().size(), 512u);

    // 70000 does not fit in 16 bits, which tests the length prefix as well as the copy.
    const std::string data(70000, 'd');
    // The largest 32-bit id takes the full five varint bytes.
    ASSERT_TRUE(r.ParseFromString(wire::Write(0xFFFFFFFFu, 30, 2, data.data(), 70000)));
    EXPECT_EQ(r.request_id(), 0xFFFFFFFFu);
    EXPECT_EQ(r.write().data(), data);

    // The last character is two bytes in UTF-8, so the name's length must be written as 8, not 7.
    ASSERT_TRUE(r.ParseFromString(wire::StopWrite(9, 30, 2, "WORLD_\xc3\x89", true)));
    EXPECT_EQ(r.stop_write().name(), "WORLD_\xc3\x89");
    EXPECT_TRUE(r.stop_write().persist());

    struct Case {
        wire::KestoBody body;
        kesto::Request::BodyCase expected;
    } slots[] = {{wire::kStartRead, kesto::Request::kStartRead},
                 {wire::kStopRead, kesto::Request::kStopRead},
                 {wire::kStartWrite, kesto::Request::kStartWrite},
                 {wire::kRemove, kesto::Request::kRemove}};
    for (const Case& c : slots) {
        ASSERT_TRUE(r.ParseFromString(wire::SlotRequest(4, c.body, 30, 11)));
        EXPECT_EQ(r.body_case(), c.expected);
    }
    // r still holds the last case of the loop, the remove request.
    EXPECT_EQ(r.remove().savegame_id(), 11u);

    tarvo::Request t;
    ASSERT_TRUE(t.ParseFromString(wire::TarvoUnlock(3, 30, 1)));
    EXPECT_EQ(t.unlock().achievement_id(), 1u);
    ASSERT_TRUE(t.ParseFromString(wire::TarvoHandshake(1, "c")));
    EXPECT_EQ(t.handshake().cookie(), "c");
}

TEST(WireTest, ResponsesReadBackWhatTheLauncherWrote)
{
    kesto::Response response;
    response.set_request_id(12);
    response.set_status(kesto::STATUS_OK);
    for (uint32_t i = 1; i <= 3; ++i) {
        kesto::SavegameInfo* info = response.mutable_savegame_list()->add_savegames();
        info->set_savegame_id(i);
        info->set_size(i * 1000);
        info->set_name("slot" + std::to_string(i));
    }
    wire::KestoResponse out;
    ASSERT_TRUE(wire::ParseKestoResponse(response.SerializeAsString(), out));
    EXPECT_EQ(out.requestId, 12u);
    EXPECT_TRUE(out.hasStatus);
    // OK is the number 0, so hasStatus is what tells a sent OK from a status left out.
    EXPECT_EQ(out.status, 0u);
    ASSERT_EQ(out.savegames.size(), 3u);
    EXPECT_EQ(out.savegames[2].nameUtf8, "slot3");
    EXPECT_EQ(out.savegames[2].size, 3000u);

    kesto::Response read;
    read.set_request_id(13);
    read.set_status(kesto::STATUS_LOCKED);
    read.mutable_read()->set_data(std::string("\0\1\2", 3));
    ASSERT_TRUE(wire::ParseKestoResponse(read.SerializeAsString(), out));
    EXPECT_EQ(out.status, 3u);
    EXPECT_EQ(out.data, std::string("\0\1\2", 3));
    // out still held three savegames from the parse before; the parser must clear them.
    EXPECT_TRUE(out.savegames.empty());

    kesto::Response bare;
    bare.set_request_id(14);
    ASSERT_TRUE(wire::ParseKestoResponse(bare.SerializeAsString(), out));
    // The previous parse had set hasStatus, so this fails if the flag is not reset.
    EXPECT_FALSE(out.hasStatus);

    tarvo::Response t;
    t.set_request_id(2);
    t.set_status(tarvo::STATUS_REFUSED);
    wire::TarvoResponse tout;
    ASSERT_TRUE(wire::ParseTarvoResponse(t.SerializeAsString(), tout));
    EXPECT_EQ(tout.status, 2u);

    // The lengths are explicit because some entries contain zero bytes. In the last one the outer
    // length is right and only the inner one runs over, so a failure inside an entry must fail the
    // whole parse.
    const std::string broken[] = {
        std::string("\x08", 1),                   // a varint cut short
        std::string("\x22\x05\x0a", 3),           // a length past the end
        std::string("\x00\x01", 2),               // field 0
        std::string("\x23", 1),                   // a group (wire type 3)
        std::string("\x22\x02\x0a\x05", 4),       // a listed entry cut short
    };
    for (const std::string& bytes : broken)
        EXPECT_FALSE(wire::ParseKestoResponse(bytes, out)) << testing::PrintToString(bytes);
}

} // namespace
