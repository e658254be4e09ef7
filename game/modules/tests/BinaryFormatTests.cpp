// The binary savegame stream and its file container, against bytes written
// out here from the format's description (and zlib's own compress).

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modules/io/BinaryArchive.h"
#include "modules/io/Documents.h"
#include "temp_folder.h"

namespace TolmIO {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends v as four bytes, most significant first, so 0x01020304 becomes 01 02 03 04. The shift
// counter has to be signed: the loop ends when it goes from 0 to -8, which an unsigned counter
// could not reach.
void Be(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
Bytes BeWords(std::initializer_list<uint32_t> words)
{
    Bytes b;
    for (uint32_t w : words)
        Be(b, w);
    return b;
}

// A length word counts itself and the markers after it. The empty object is 12 (length, begin,
// end), and the list is 40: 4 length, 4 begin, 4 item count, two items of 12 and 4 for the end
// marker. String units are little-endian although the count before them is big-endian, and three
// units (6 bytes) are padded with zeros to 8.
TEST(BinaryStreamTest, WriterLaysOutObjectsListsAndStringsAsStored)
{
    struct Case {
        const char* what;
        void (*write)(BinaryArchiveWriter&);
        Bytes expected;
    };
    const Case cases[] = {
        {"an empty object", [](BinaryArchiveWriter& w) {
             w.BeginObject("o", nullptr);
             w.EndObject();
         },
         BeWords({12, 0x12345678, 0x87654321})},
        {"a list of two empty items", [](BinaryArchiveWriter& w) {
             // No EndObject is called for the items. The second NextListItem closes the first item
             // and EndList closes the last, which is where the two inner end markers of the
             // expected bytes come from.
             w.BeginList("L", "I", nullptr);
             w.NextListItem(nullptr);
             w.NextListItem(nullptr);
             w.EndList();
         },
         BeWords({40, 0x12345678, 2, 12, 0x12345678, 0x87654321, 12, 0x12345678, 0x87654321, 0x87654321})},
        {"a three-unit string", [](BinaryArchiveWriter& w) { w.WriteWideString("s", u"ab\u00e9"); },
         Bytes{0, 0, 0, 3, 'a', 0, 'b', 0, 0xE9, 0, 0, 0}},
        {"numbers big-endian", [](BinaryArchiveWriter& w) {
             // The hex request on the unsigned value leaves the binary bytes as they would be
             // without it. The float is stored as its IEEE bit pattern, 0x3F800000 for 1.0.
             w.WriteInt("i", -2);
             w.WriteUInt("u", 0x01020304u, true);
             w.WriteFloat("f", 1.0f);
         },
         BeWords({0xFFFFFFFE, 0x01020304, 0x3F800000})},
    };
    for (const Case& c : cases) {
        // A new writer per case keeps the expected bytes starting at offset 0, which matters
        // because padding can depend on the position in the stream.
        BinaryArchiveWriter writer(nullptr, "x.sav", nullptr);
        c.write(writer);
        EXPECT_EQ(writer.GetContent(), c.expected) << c.what;
    }
}

TEST(BinaryStreamTest, SimulationMapStartsAtTheNext128ByteBoundary)
{
    BinaryArchiveWriter writer(nullptr, "x.sav", nullptr);
    writer.WriteInt("a", 7);
    ASSERT_EQ(writer.WriteSimulationMap(11, 1, 0), kOk);
    // Without a simulation the map is zeros; its bytes follow the padding.
    EXPECT_EQ(writer.GetContent().size(), 128u + 262144u);
    // The same map key is refused when the element type is 2 instead of 1.
    EXPECT_EQ(writer.WriteSimulationMap(11, 2, 0), kBadMapType);

    BinaryArchiveReader reader(nullptr, "");
    ASSERT_EQ(reader.OpenMemory(writer.GetContent().data(), writer.GetContent().size(), false), kOk);
    int32_t a = 0;
    // The int has to be read first: it moves the reader to offset 4, from where the map read skips
    // the same 124 padding bytes the writer put in.
    ASSERT_EQ(reader.ReadInt("a", &a), kOk);
    EXPECT_EQ(reader.ReadSimulationMap(11, 1), kOk);
    // Nothing is left after the map, so the read before it consumed both the padding and the full
    // 262144 bytes.
    EXPECT_EQ(reader.ReadInt("past", &a), kReadPastEnd);
    BinaryArchiveReader shorter(nullptr, "");
    // One byte short of 262272 is enough to fail the map read, so a truncated map is not accepted
    // in part.
    ASSERT_EQ(shorter.OpenMemory(writer.GetContent().data(), writer.GetContent().size() - 1, false), kOk);
    shorter.ReadInt("a", &a);
    EXPECT_EQ(shorter.ReadSimulationMap(11, 1), kReadPastEnd);
}

// The length words here are written as 0 and the reads still succeed, so the reader finds its way
// by the markers and counts and does not hold the stored lengths against the content.
TEST(BinaryStreamTest, ReaderTakesHandWrittenStreams)
{
    // Named begin marker with its name, a list of one item holding a
    // string, then an int.
    Bytes b = BeWords({0, 0xAAAAAAAA, 2});
    // The name is stored like a string, as a count of 2 units and then little-endian units. Its 4
    // bytes need no padding.
    b.insert(b.end(), {'o', 0, 'k', 0});
    Be(b, 0);
    Be(b, 0x12345678);
    Be(b, 1);
    Be(b, 0);
    Be(b, 0x12345678);
    b.insert(b.end(), {0, 0, 0, 1, 'z', 0, 0, 0});
    // Three end markers in a row close the item, the list and the object. NextListItem, EndList
    // and EndObject must consume exactly these three between them, or the int behind them would
    // not read as 42.
    Be(b, 0x87654321);
    Be(b, 0x87654321);
    Be(b, 0x87654321);
    Be(b, 42);

    BinaryArchiveReader reader(nullptr, "");
    ASSERT_EQ(reader.OpenMemory(b.data(), b.size(), false), kOk);
    // A stream opened from memory carries no file header here, so the reader reports the current
    // format version.
    EXPECT_EQ(reader.GetVersion(), kFormatVersion);
    ASSERT_EQ(reader.BeginObject("ok", nullptr), kOk);
    ASSERT_EQ(reader.BeginList("L", "I", nullptr), kOk);
    ASSERT_EQ(reader.NextListItem(nullptr), kOk);
    char16_t text[4] = {};
    ASSERT_EQ(reader.ReadWideString("s", text, 4), kOk);
    EXPECT_EQ(std::u16string(text), u"z");
    EXPECT_EQ(reader.NextListItem(nullptr), kEndOfList);
    EXPECT_EQ(reader.EndList(), kOk);
    EXPECT_EQ(reader.EndObject(), kOk);
    int32_t value = 0;
    ASSERT_EQ(reader.ReadInt("v", &value), kOk);
    EXPECT_EQ(value, 42);

    // Another name under the named marker, and a marker that is none.
    BinaryArchiveReader named(nullptr, "");
    ASSERT_EQ(named.OpenMemory(b.data(), b.size(), false), kOk);
    // The wrong name has the same length as the stored one, so it is the characters that must be
    // compared and not just the count.
    EXPECT_EQ(named.BeginObject("no", nullptr), kBadMarker);
    const Bytes bad = BeWords({12, 0x11111111, 0x87654321});
    BinaryArchiveReader marker(nullptr, "");
    ASSERT_EQ(marker.OpenMemory(bad.data(), bad.size(), false), kOk);
    EXPECT_EQ(marker.BeginObject("o", nullptr), kBadMarker);
}

TEST(BinaryStreamTest, EmptyListEndsAtOnceAndShortStringsDoNotRead)
{
    // 16 bytes are the length, the begin marker, a count of 0 and the end marker.
    const Bytes empty = BeWords({16, 0x12345678, 0, 0x87654321});
    BinaryArchiveReader reader(nullptr, "");
    ASSERT_EQ(reader.OpenMemory(empty.data(), empty.size(), false), kOk);
    ASSERT_EQ(reader.BeginList("L", "I", nullptr), kOk);
    EXPECT_EQ(reader.NextListItem(nullptr), kEndOfList);

    // A count of 1000 units with 4 bytes behind it.
    const Bytes shortText = BeWords({1000, 0});
    BinaryArchiveReader text(nullptr, "");
    ASSERT_EQ(text.OpenMemory(shortText.data(), shortText.size(), false), kOk);
    // The buffer is filled beforehand so that the test can tell an untouched buffer from one that
    // was cleared or partly written by the failed read.
    char16_t buffer[8] = {u'q', 0};
    EXPECT_EQ(text.ReadWideString("s", buffer, 8), kReadPastEnd);
    EXPECT_EQ(buffer[0], u'q');
}

TEST(BinaryStreamTest, ReadMapTakesTheCallersSizeWhateverCountIsStored)
{
    // The stream says 1 word; the caller's 2^1 x 2^1 = 4 words are read.
    Bytes b = BeWords({1, 10, 11, 12, 13, 99});
    BinaryArchiveReader reader(nullptr, "");
    ASSERT_EQ(reader.OpenMemory(b.data(), b.size(), false), kOk);
    // Both exponents are 1, so the words 10 to 13 are taken and the next read lands on 99.
    // Trusting the stored count of 1 would leave the reader on 11.
    EXPECT_EQ(reader.ReadMap("m", 3, 4, 0, 1, 1, 0, 0), kOk);
    int32_t after = 0;
    ASSERT_EQ(reader.ReadInt("after", &after), kOk);
    EXPECT_EQ(after, 99);
    // A size beyond the content reads nothing.
    BinaryArchiveReader big(nullptr, "");
    ASSERT_EQ(big.OpenMemory(b.data(), b.size(), false), kOk);
    // Exponents of 4 ask for 16 x 16 = 256 words, 1024 bytes, where 20 bytes follow the count.
    EXPECT_EQ(big.ReadMap("m", 3, 4, 0, 4, 4, 0, 0), kReadPastEnd);
}

class ContainerTest : public ::testing::Test {
protected:
    // Writes the bytes to a file of its own, numbered by n, so that several cases in one test do
    // not overwrite each other. The stream is a temporary and closes at the end of its statement,
    // so the file is complete before its path is returned.
    std::string Put(const Bytes& bytes)
    {
        const std::string path = folder.Path() + "file" + std::to_string(n++) + ".sav";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Loads the bytes through a real file and gives back Load's result. The value is left as the
    // caller set it when loading fails.
    int32_t LoadInt(const Bytes& file, int32_t& value)
    {
        BinaryArchiveReader reader(nullptr, Put(file));
        const int32_t loaded = reader.Load(0);
        if (loaded == kOk)
            reader.ReadInt("v", &value);
        return loaded;
    }
    hv::common::testing::TempFolder folder;
    int n = 0;
};

// The header is big-endian words: version, content length and a compression flag, followed for
// compressed content by the packed size. A raw file's content thus starts at byte 12 and a
// compressed one's at byte 16. The broken cases are made by changing one field of a good file.
TEST_F(ContainerTest, RawAndZlibFilesLoadAndBrokenOnesAreRefused)
{
    const Bytes content = BeWords({0x01020304, 5});
    Bytes raw = BeWords({249, 8, 0});
    raw.insert(raw.end(), content.begin(), content.end());

    // compressBound gives the largest size zlib may need; compress then replaces it with the size
    // used. The buffer has to be cut to that before it goes into the file, or the packed size
    // would not match what follows.
    uLongf packedSize = compressBound(content.size());
    Bytes packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, content.data(), content.size()), Z_OK);
    packed.resize(packedSize);
    Bytes zipped = BeWords({238, 8, 1, static_cast<uint32_t>(packedSize)});
    zipped.insert(zipped.end(), packed.begin(), packed.end());

    Bytes newer = raw;
    // Byte 3 is the low byte of the version word, turning 249 into 250. Bytes 7 and 15 below are
    // likewise the low bytes of the content length and the packed size.
    newer[3] = 250;
    Bytes rawTooLong = BeWords({249, 9, 0});
    rawTooLong.insert(rawTooLong.end(), content.begin(), content.end());
    Bytes packedPastEnd = zipped;
    packedPastEnd[15] = static_cast<uint8_t>(packedSize + 1);
    Bytes wrongLength = zipped;
    wrongLength[7] = 9;

    struct Case {
        const char* what;
        Bytes file;
        int32_t result;
    } cases[] = {
        {"raw content", raw, kOk},
        {"zlib content of an older version", zipped, kOk},
        {"version 250", newer, kNewerVersion},
        {"raw content shorter than its length", rawTooLong, kCannotOpen},
        {"compressed length past the file's end", packedPastEnd, kCannotOpen},
        {"inflated size not the content length", wrongLength, kCannotOpen},
        {"no header", Bytes{0, 0, 0}, kCannotOpen},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(LoadInt(c.file, value), c.result) << c.what;
        if (c.result == kOk) {
            EXPECT_EQ(value, 0x01020304) << c.what;
        }
    }
    // A file that does not exist gives the same result as a damaged one.
    BinaryArchiveReader missing(nullptr, folder.Path() + "none.sav");
    EXPECT_EQ(missing.Load(0), kCannotOpen);
}

TEST_F(ContainerTest, SaveWithAnOpenObjectQueuesNothing)
{
    const std::string path = folder.Path() + "open.sav";
    BinaryArchiveWriter writer(nullptr, path, nullptr);
    writer.BeginObject("o", nullptr);
    // The refused save leaves the writer usable: once the object is closed, the same writer saves
    // the same content.
    EXPECT_EQ(writer.Save(0), kNoElement);
    EXPECT_FALSE(std::filesystem::exists(path));
    writer.EndObject();
    ASSERT_EQ(writer.Save(0), kOk);
    BinaryArchiveReader reader(nullptr, path);
    ASSERT_EQ(reader.Load(0), kOk);
    EXPECT_EQ(reader.BeginObject("o", nullptr), kOk);
    EXPECT_EQ(reader.EndObject(), kOk);
    int32_t value = 0;
    EXPECT_EQ(reader.ReadInt("past", &value), kReadPastEnd);
}

TEST_F(ContainerTest, AStreamAfterALargerOneHoldsOnlyItsOwnBytes)
{
    // The large stream's buffers are kept for the next streams: written,
    // saved both ways and read back, they must hand over nothing of it.
    for (int32_t compress : {1, 0}) {
        // Puts the current compress value into failure messages, since both rounds run the same
        // checks.
        SCOPED_TRACE(compress);
        const std::string large = folder.Path() + "large.sav", small = folder.Path() + "small.sav";
        {
            // The inner scope ends the large writer and reader before the small writer is made, so
            // that their buffers can be handed on. 65536 ints make 262144 bytes, against 8 for the
            // small stream.
            BinaryArchiveWriter writer(nullptr, large, nullptr);
            for (int32_t i = 0; i < 65536; ++i)
                writer.WriteInt("v", i);
            ASSERT_EQ(writer.Save(compress), kOk);
            BinaryArchiveReader reader(nullptr, large);
            ASSERT_EQ(reader.Load(0), kOk);
        }
        BinaryArchiveWriter writer(nullptr, small, nullptr);
        writer.WriteInt("a", 7);
        writer.WriteInt("b", 8);
        EXPECT_EQ(writer.GetContent(), BeWords({7, 8}));
        ASSERT_EQ(writer.Save(compress), kOk);
        BinaryArchiveReader reader(nullptr, small);
        ASSERT_EQ(reader.Load(0), kOk);
        int32_t a = 0, b = 0, past = 0;
        EXPECT_EQ(reader.ReadInt("a", &a), kOk);
        EXPECT_EQ(reader.ReadInt("b", &b), kOk);
        // Checks both values and their order at once: 7 and 8 give 78, swapped they would give 87.
        EXPECT_EQ(a * 10 + b, 78);
        // Bytes left over from the large stream would let this third read succeed.
        EXPECT_EQ(reader.ReadInt("past", &past), kReadPastEnd);
    }
}

TEST(CloudLevelTest, LevelSlotsAreALittleEndianLengthAndAZlibStream)
{
    const Bytes content = BeWords({7, 8, 9});
    Bytes packed;
    ASSERT_EQ(PackCloudLevel(content.data(), 12, kStagingBytes, packed), kOk);
    ASSERT_GE(packed.size(), 4u);
    EXPECT_EQ(packed[0], 12);
    EXPECT_EQ(packed[1], 0);
    uLongf size = 12;
    Bytes back(12);
    // Behind the four length bytes lies a plain zlib stream, so zlib's own uncompress must accept
    // it from offset 4. The size passed in is the room available and comes back as the size
    // produced.
    ASSERT_EQ(uncompress(back.data(), &size, packed.data() + 4, packed.size() - 4), Z_OK);
    EXPECT_EQ(back, content);

    Bytes lying = packed;
    // The prefix now claims 13 bytes while the stream still inflates to 12, and unpacking refuses
    // the mismatch.
    lying[0] = 13;
    Bytes out;
    EXPECT_EQ(UnpackCloudLevel(lying.data(), lying.size(), out), kCannotOpen);
    EXPECT_EQ(UnpackCloudLevel(packed.data(), packed.size(), out), kOk);
    EXPECT_EQ(out, content);
}

} // namespace
} // namespace TolmIO
