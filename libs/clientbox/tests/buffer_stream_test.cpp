/*
 * Tests single buffers, chains of them, and the stream that reads and writes across such chains.
 * Most stream tests write 5000 bytes, more than one buffer holds, so that the work crosses from a
 * first buffer into a second. Pattern supplies recognisable bytes and Drain collects what a chain
 * has left to read.
 */
#include "hv/clientbox/Buffer.h"
#include "hv/clientbox/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "buffer_test_kit.h"

namespace hv::clientbox {
namespace {

using testing::Drain;
using testing::Pattern;

TEST(BufferTest, WriteSidePatchAndReadSide)
{
    BufferPtr buffer = Buffer::Create();
    EXPECT_EQ(buffer->Remaining(), Buffer::kCapacity);
    const std::vector<uint8_t> bytes = Pattern(5000);
    // Only what fits is taken.
    EXPECT_EQ(buffer->Write(bytes.data(), 5000), Buffer::kCapacity);
    // The full buffer holds 4096 bytes; taking back 4090 leaves 6.
    buffer->Unwrite(4090);
    EXPECT_EQ(buffer->GetSize(), 6u);
    buffer->BeginPatch(); // at the end: nothing to overwrite
    EXPECT_EQ(buffer->Patch("xy", 2), 0u);

    BufferPtr patched = Buffer::Create();
    patched->Write("abcdef", 6);
    // Without a BeginPatch call the patch starts at the front of the buffer: "XYZ" replaces "abc",
    // the size stays 6 and "def" is kept.
    patched->Patch("XYZ", 3);
    patched->SetReadMode();
    char out[8] = {};
    EXPECT_EQ(patched->Read(out, 2, true), 2u); // peek leaves the position
    EXPECT_EQ(patched->Read(out, 8), 6u);
    EXPECT_EQ(std::string(out, 6), "XYZdef");
    EXPECT_EQ(patched->Remaining(), 0u);
}

// A buffer made for a read skips the 0xAA fill until the read is done; what
// the read left of the room must then look as a new buffer's room does,
// whatever the pooled block held before.
TEST(BufferTest, RoomAfterAReadHoldsTheNewBuffersPattern)
{
    const std::vector<uint8_t> bytes = Pattern(Buffer::kCapacity);
    // The sizes cover a read that brought nothing, one that filled the buffer, and the one-byte
    // steps beside both ends.
    for (const uint32_t count : {0u, 1u, 100u, Buffer::kCapacity - 1, Buffer::kCapacity}) {
        SCOPED_TRACE(count);
        BufferPtr buffer = Buffer::CreateForRead();
        uint8_t* room = nullptr;
        ASSERT_EQ(buffer->GetFreeRoom(&room), Buffer::kCapacity);
        // 0x5C stands in for whatever an earlier user left in the block. It differs from 0xAA, so
        // any byte that FinishRead does not refill shows up in the comparison below.
        std::memset(room, 0x5C, Buffer::kCapacity);
        std::memcpy(room, bytes.data(), count);
        buffer->FinishRead(count);
        EXPECT_EQ(buffer->GetSize(), count);
        uint8_t* rest = nullptr;
        ASSERT_EQ(buffer->GetFreeRoom(&rest), Buffer::kCapacity - count);
        EXPECT_EQ(std::vector<uint8_t>(rest, rest + Buffer::kCapacity - count),
                  std::vector<uint8_t>(Buffer::kCapacity - count, 0xAA));
        buffer->SetReadMode();
        std::vector<uint8_t> out(count);
        EXPECT_EQ(buffer->Read(out.data(), count), count);
        EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin(), bytes.begin() + count));
    }
    // The pattern is the one of a buffer made for writing.
    BufferPtr fresh = Buffer::Create();
    uint8_t* room = nullptr;
    fresh->GetFreeRoom(&room);
    EXPECT_EQ(std::vector<uint8_t>(room, room + Buffer::kCapacity), std::vector<uint8_t>(Buffer::kCapacity, 0xAA));
}

TEST(BufferTest, LongChainIsFreedWithoutDeepRecursion)
{
    // Several frames at the size bound (16384 buffers each) in one chain.
    BufferPtr head = Buffer::Create();
    Buffer* last = head.Get();
    for (int i = 0; i < 100000; ++i) {
        BufferPtr next = Buffer::Create();
        last->SetNext(next);
        last = next.Get();
    }
    // This drops the one outside reference to a chain of 100001 buffers. If each buffer freed its
    // successor from within its own destructor, the stack would run out here, so reaching the next
    // line is the whole test.
    head = nullptr;
    SUCCEED();
}

TEST(MemoryStreamTest, FiveThousandBytesMakeTwoReadableBuffers)
{
    MemoryStream stream;
    const std::vector<uint8_t> bytes = Pattern(5000);
    EXPECT_EQ(stream.Write(bytes.data(), 5000), 5000u);
    EXPECT_EQ(stream.GetSize(), 5000u);

    std::vector<uint8_t> peeked(5000), read(5000);
    // Peek has to walk into the second buffer and still leave the read position alone, or the Read
    // after it would come up short.
    EXPECT_EQ(stream.Peek(peeked.data(), 5000), 5000u);
    EXPECT_EQ(stream.Read(read.data(), 5000), 5000u);
    EXPECT_EQ(peeked, bytes);
    EXPECT_EQ(read, bytes);
    EXPECT_TRUE(stream.IsEmpty());
    EXPECT_EQ(stream.Read(read.data(), 1), 0u);
}

TEST(MemoryStreamTest, TakeAllGivesTheChainAndEmptiesTheStream)
{
    MemoryStream stream;
    EXPECT_FALSE(stream.TakeAll());
    EXPECT_TRUE(stream.IsEmpty());

    const std::vector<uint8_t> bytes = Pattern(5000);
    stream.Write(bytes.data(), 5000);
    uint8_t skipped[10];
    stream.Read(skipped, 10);
    BufferPtr chain = stream.TakeAll();
    ASSERT_TRUE(chain);
    // GetSize of a buffer counts the bytes written, not those unread: it is still the full
    // capacity although 10 were read. The read position travels with the buffer, which is why
    // Drain starts at byte 10.
    EXPECT_EQ(chain->GetSize(), Buffer::kCapacity);
    ASSERT_TRUE(chain->GetNext());
    // 5000 bytes less the 4096 in the first buffer.
    EXPECT_EQ(chain->GetNext()->GetSize(), 904u);
    EXPECT_EQ(Drain(chain), std::vector<uint8_t>(bytes.begin() + 10, bytes.end()));
    EXPECT_TRUE(stream.IsEmpty());
    // An empty write after TakeAll must neither touch the null pointer nor leave the stream
    // looking filled.
    EXPECT_EQ(stream.Write(nullptr, 0), 0u);
    EXPECT_TRUE(stream.IsEmpty());
}

TEST(MemoryStreamTest, AppendedChainsReadInOrder)
{
    MemoryStream stream;
    for (const char* piece : {"one", "two", "three"}) {
        BufferPtr buffer = Buffer::Create();
        buffer->Write(piece, static_cast<uint32_t>(std::strlen(piece)));
        buffer->SetReadMode();
        stream.Append(buffer);
    }
    // A null chain is accepted and adds nothing; the total below is still 3 + 3 + 5 = 11.
    stream.Append(nullptr);
    char out[16] = {};
    EXPECT_EQ(stream.Read(out, sizeof(out)), 11u);
    EXPECT_EQ(std::string(out, 11), "onetwothree");
}

TEST(MemoryStreamTest, HeldBlockStaysUnreadableUntilPatchedOrReleased)
{
    MemoryStream stream;
    stream.Write("ab", 2);
    stream.BeginHeldBlock();
    const std::vector<uint8_t> bytes = Pattern(6000); // crosses into a second buffer
    stream.Write(bytes.data(), 6000);
    // Only "ab", written before the block began, is readable; the 6000 held bytes do not count
    // yet.
    EXPECT_EQ(stream.GetSize(), 2u);
    stream.PatchHeldBlock("XYZ", 3);
    EXPECT_EQ(stream.GetSize(), 6002u);
    std::vector<uint8_t> out(6002);
    stream.Read(out.data(), 6002);
    std::vector<uint8_t> expected = {'a', 'b', 'X', 'Y', 'Z'};
    // The patch overwrites the first three bytes of the held block and inserts nothing, so the
    // pattern goes on from its fourth byte and the total is 2 + 6000.
    expected.insert(expected.end(), bytes.begin() + 3, bytes.end());
    EXPECT_EQ(out, expected);

    stream.BeginHeldBlock();
    stream.Write("held", 4);
    // A new block releases the previous one unpatched.
    stream.BeginHeldBlock();
    // These are the four bytes of "held". Had the second BeginHeldBlock kept or dropped the first
    // block, the size would be 0.
    EXPECT_EQ(stream.GetSize(), 4u);
    stream.Write("more", 4);
    stream.ReleaseHeldBlock();
    char text[8];
    EXPECT_EQ(stream.Read(text, 8), 8u);
    EXPECT_EQ(std::string(text, 8), "heldmore");
}

TEST(MemoryStreamTest, MarkAndResetToMarkGiveBackBytes)
{
    MemoryStream stream;
    const std::vector<uint8_t> bytes = Pattern(5000);
    stream.Write(bytes.data(), 5000);
    stream.Skip(4000);
    stream.Mark();
    const uint8_t* unread = nullptr;
    // The read pointer covers the current buffer alone: 4096 - 4000 = 96 bytes, though 1000 are
    // unread in the stream.
    EXPECT_EQ(stream.GetReadPointer(&unread), 96u);
    stream.Skip(500); // crosses into the second buffer
    stream.ResetToMark();
    // The skip took 96 bytes from the first buffer and 404 from the second. Going back to the mark
    // must return to the earlier buffer, which gives 5000 - 4000 unread bytes again.
    EXPECT_EQ(stream.GetSize(), 1000u);
    uint8_t first = 0;
    stream.Read(&first, 1);
    EXPECT_EQ(first, bytes[4000]);
}

} // namespace
} // namespace hv::clientbox
