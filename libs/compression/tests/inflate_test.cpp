// Inflating zlib files: streams made by zlib's deflate, hand-assembled
// stored and fixed-Huffman blocks, and every failure with its message.

#include "../../common/tests/log_capture.h"

#include "hv/common/Md5.h"
#include "hv/compression/Inflate.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace hv::compression {
namespace {

using hv::common::String;
using hv::common::testing::LogCapture;
using Bytes = std::vector<uint8_t>;

// ---- building zlib streams from RFC 1950 / 1951 ----

uint32_t Adler32(const std::string& data)
{
    uint32_t a = 1;
    uint32_t b = 0;
    // unsigned char matters: a signed one would add negative numbers for bytes above 127. For
    // "hello" a ends at 533 (0x215) and b at 1580 (0x62C), giving 0x062C0215. Empty data gives 1.
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void AppendBigEndian32(Bytes& out, uint32_t v)
{
    // Highest byte first, as zlib's trailer requires: 0x062C0215 becomes 06 2C 02 15.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Header 78 01: deflate, 32 KiB window, no dictionary, check bits so that
// 0x7801 is a multiple of 31.
Bytes ZlibHeader() { return {0x78, 0x01}; }

// One final stored block (BFINAL 1, BTYPE 00), then the Adler-32.
Bytes StoredStream(const std::string& data)
{
    // The data must fit the 16-bit length field, so at most 65535 bytes. The layout is header at
    // 0, block byte at 2, LEN at 3, NLEN at 5, data from 7, and the checksum in the last four
    // bytes.
    Bytes out = ZlibHeader();
    out.push_back(0x01);
    const uint16_t len = uint16_t(data.size());
    out.push_back(uint8_t(len));
    out.push_back(uint8_t(len >> 8));
    // NLEN is the complement of LEN, both low byte first. For "hello" the four bytes are 05 00 FA
    // FF.
    out.push_back(uint8_t(~len));
    out.push_back(uint8_t(~len >> 8));
    out.insert(out.end(), data.begin(), data.end());
    AppendBigEndian32(out, Adler32(data));
    return out;
}

// Deflate packs header fields from the least significant bit, Huffman codes
// from their most significant bit.
class BitWriter {
public:
    // Lowest bit first: Bits(1, 2) emits 1, then 0.
    void Bits(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            Bit((value >> i) & 1);
    }
    // Highest bit first: the literal 'a' has code 0x91 and emits 1 0 0 1 0 0 0 1.
    void Code(uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            Bit((code >> i) & 1);
    }
    // Unused high bits of the last byte are zero, because each byte starts as 0. That pads the
    // block to the byte boundary at which the checksum begins.
    Bytes Finish() { return bytes_; }

private:
    void Bit(uint32_t bit)
    {
        // Begins a new byte when the previous one is full. After the header bits 1, 1, 0 and the
        // first five bits of 'a', 1 0 0 1 0, the first byte is 0x4B.
        if (used_ == 0)
            bytes_.push_back(0);
        bytes_.back() |= uint8_t(bit << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes bytes_;
    int used_ = 0;
};

// "abcabcabc" as one final fixed-Huffman block: literals a, b, c, then a
// match of length 6 at distance 3, then end of block.
Bytes FixedHuffmanStream()
{
    // The match is longer than its distance, so it reads bytes that it has itself just written:
    // copying 6 from 3 back turns "abc" into "abcabcabc".
    BitWriter w;
    w.Bits(1, 1);  // BFINAL
    w.Bits(1, 2);  // BTYPE 01: fixed codes
    for (char c : std::string("abc"))
        w.Code(0x30 + uint32_t(c), 8);  // literals 0-143: 8 bits from 00110000
    w.Code(260 - 256, 7);               // length 6 is code 260: 7 bits from 0000000
    w.Code(2, 5);                       // distance 3 is distance code 2, 5 bits
    w.Code(0, 7);                       // end of block, code 256
    Bytes out = ZlibHeader();
    const Bytes block = w.Finish();
    out.insert(out.end(), block.begin(), block.end());
    AppendBigEndian32(out, Adler32("abcabcabc"));
    return out;
}

Bytes Deflate(const std::string& data, int level = Z_DEFAULT_COMPRESSION)
{
    // size goes in as the capacity, an upper bound for any data of this length, and comes back as
    // the real stream length, to which the buffer is then cut.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    EXPECT_EQ(Z_OK, compress2(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                              uLong(data.size()), level));
    out.resize(size);
    return out;
}

// A stream in the gzip wrapper (window bits + 16) or with a preset
// dictionary, which compress2 cannot make.
Bytes DeflateWith(const std::string& data, int windowBits, const std::string& dictionary)
{
    // The extra 32 bytes make room for the larger gzip wrapper or the dictionary id. The single
    // deflate call below must fit the entire stream to return Z_STREAM_END.
    Bytes out(compressBound(uLong(data.size())) + 32);
    z_stream s = {};
    EXPECT_EQ(Z_OK, deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY));
    // For a zlib stream the dictionary has to be set after the initialisation and before the first
    // deflate call.
    if (!dictionary.empty()) {
        EXPECT_EQ(Z_OK, deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()),
                                             uInt(dictionary.size())));
    }
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    return out;
}

// The bytes cover the full range, zeros included, and barely compress. A fixed seed gives the same
// sequence in each run, so failures can be repeated.
std::string RandomText(size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = char(generator());
    return s;
}

// Gives each test a folder of its own, with "input.z" and "output" as the default names. Repeated
// Inflate calls within a test overwrite both files, so a case sees its own output and not that of
// the case before.
class InflateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep tests apart that run at the same time in separate
        // processes.
        folder_ = std::filesystem::path(::testing::TempDir())
            / ("inflate_test_" + std::to_string(::getpid()) + "_"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    String PathOf(const std::string& name) const { return String((folder_ / name).string()); }

    String WriteInput(const Bytes& bytes, const std::string& name = "input.z")
    {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before its path is handed out.
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return PathOf(name);
    }

    std::string ReadOutput(const std::string& name = "output") const
    {
        // A file that is missing reads as an empty string, so tests that care about the difference
        // check for existence separately.
        std::ifstream file(folder_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // Inflates bytes into "output"; returns the result.
    bool Inflate(const Bytes& bytes, uint64_t limit = kDefaultMaxOutputBytes)
    {
        return InflateFile(WriteInput(bytes), PathOf("output"), limit);
    }

    std::filesystem::path folder_;
};

TEST_F(InflateTest, StreamsFromDeflate)
{
    std::string repetitive;
    for (int i = 0; i < 200000; ++i)
        repetitive += "line " + std::to_string(i % 97) + "\n";
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"short", "hello, world"},
        {"exactly one chunk", RandomText(16384, 1)},
        // Many output chunks per input chunk.
        {"compressible", repetitive},
        // Many input chunks, incompressible.
        {"random", RandomText(100000, 2)},
    };
    for (const auto& [label, data] : cases) {
        // Level 0 merely stores the data, 1 is the fastest compression and 9 the strongest, so
        // different block types and input sizes pass through the loop.
        for (int level : {0, 1, 9}) {
            ASSERT_TRUE(Inflate(Deflate(data, level))) << label << " level " << level;
            EXPECT_EQ(ReadOutput(), data) << label << " level " << level;
        }
    }
}

TEST_F(InflateTest, HandAssembledBlocks)
{
    ASSERT_TRUE(Inflate(StoredStream("hello")));
    EXPECT_EQ(ReadOutput(), "hello");
    // "output" still holds "hello" from the step before, so this also shows that the file is
    // emptied when it is opened.
    ASSERT_TRUE(Inflate(StoredStream("")));
    EXPECT_EQ(ReadOutput(), "");
    ASSERT_TRUE(Inflate(FixedHuffmanStream()));
    EXPECT_EQ(ReadOutput(), "abcabcabc");
}

TEST_F(InflateTest, TrailingBytesAreIgnored)
{
    // The second piece of junk looks like another zlib header, which must not start a second
    // stream.
    Bytes bytes = StoredStream("hello");
    for (const char* junk : {"junk after the stream", "\x78\x01"})
        bytes.insert(bytes.end(), junk, junk + std::strlen(junk));
    ASSERT_TRUE(Inflate(bytes));
    EXPECT_EQ(ReadOutput(), "hello");
}

TEST_F(InflateTest, BadStreamsFailWithTheirMessage)
{
    const std::string data = "some data that will be compressed, some data";
    Bytes truncated = StoredStream(data);
    // The 20 bytes cut off are the 4 of the checksum and the last 16 of the data. The remaining 28
    // data bytes inflate without an error and are written before the input runs out.
    truncated.resize(truncated.size() - 20);
    Bytes badChecksum = StoredStream(data);
    // All the data and the wrong checksum fit in one input chunk, so the same inflate call that
    // yields the data also reports the error, and nothing is written.
    badChecksum.back() ^= 1;
    Bytes badLength = StoredStream(data);
    badLength[5] ^= 1;  // NLEN no longer the complement of LEN

    // Window bits of 15 + 16 select the gzip wrapper, whose first two bytes fail zlib's header
    // check.
    const Bytes gzip = DeflateWith(data, 15 + 16, "");
    // The header announces the dictionary, so inflate asks for it before producing any output.
    const Bytes withDictionary = DeflateWith(data, 15, "some data");

    const String input = PathOf("input.z");
    const std::string in = input.c_str();
    struct Case {
        const char* label;
        Bytes bytes;
        std::string message;
        std::string output;  // what was written before the failure
    };
    const Case cases[] = {
        {"empty file", {}, "Unexpected end of file " + in + ".", ""},
        {"truncated", truncated, "Unexpected end of file " + in + ".", data.substr(0, data.size() - 16)},
        {"gzip", gzip, "Zlib data error for file " + in + ".", ""},
        {"preset dictionary", withDictionary, "Zlib error need dict for file " + in + ".", ""},
        // Bytes of the call that met the error are not written.
        {"bad checksum", badChecksum, "Zlib data error for file " + in + ".", ""},
        {"bad stored length", badLength, "Zlib data error for file " + in + ".", ""},
        {"not compressed", Bytes{'p', 'l', 'a', 'i', 'n'}, "Zlib data error for file " + in + ".", ""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(Inflate(c.bytes)) << c.label;
        // Exactly one line for each failure: neither the loop nor its callers may report the same
        // problem twice.
        ASSERT_EQ(log.Lines().size(), 1u) << c.label << "\n" << log.All();
        EXPECT_EQ(log.Lines()[0].level, hv::common::kLogError);
        EXPECT_EQ(log.Lines()[0].text, c.message) << c.label;
        // The output is created before inflation starts, so it exists even when nothing was
        // written. ReadOutput alone could not show that.
        EXPECT_TRUE(std::filesystem::exists(folder_ / "output")) << c.label;
        EXPECT_EQ(ReadOutput(), c.output) << c.label;
    }
}

TEST_F(InflateTest, FilesThatCannotBeOpened)
{
    const String missing = PathOf("missing.z");
    const String noFolder = PathOf("no/such/folder/output");
    const String input = WriteInput(StoredStream("hello"));
    struct Case {
        String from;
        String to;
        std::string message;
    };
    // In the first case the input is missing and the output could be created; in the second it is
    // the other way round. Each message must name the path that failed.
    const Case cases[] = {
        {missing, PathOf("output"), "Unable to open file " + std::string(missing.c_str()) + "."},
        {input, noFolder, "Unable to open file " + std::string(noFolder.c_str()) + "."},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(InflateFile(c.from, c.to));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].text, c.message);
    }
    // The missing input must have been noticed before the output was opened.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "output"));
}

TEST_F(InflateTest, OutputBeyondTheLimitFails)
{
    // 10 MB of zeros deflate to about 10 KB.
    const std::string zeros(10'000'000, '\0');
    const Bytes bomb = Deflate(zeros, 9);
    // Checks the premise of the test, a tiny input with a huge output.
    ASSERT_LT(bomb.size(), 20000u);

    LogCapture log;
    EXPECT_FALSE(Inflate(bomb, 1'000'000));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "Inflated data of file " + std::string(PathOf("input.z").c_str())
                                       + " exceeds 1000000 bytes.");
    // The piece that would pass the limit is dropped whole, so the file may end short of the limit
    // but not beyond it.
    EXPECT_LE(std::filesystem::file_size(folder_ / "output"), 1'000'000u);

    // Exactly at the limit is fine.
    EXPECT_TRUE(Inflate(bomb, zeros.size()));
    EXPECT_EQ(std::filesystem::file_size(folder_ / "output"), zeros.size());
}

TEST_F(InflateTest, StreamFunctionLeavesFilesOpenAndDecompressFileMatches)
{
    const String input = WriteInput(FixedHuffmanStream());
    std::FILE* in = std::fopen(input.c_str(), "rb");
    // The temporary file is open for both writing and reading, so the result can be read back
    // through the same handle.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(InflateStream(in, out, String("in"), String("out")));
    // Both still open: the caller closes them.
    std::rewind(out);
    // The zeroed buffer leaves a terminator behind the 9 bytes read. Asking for all 16 would also
    // reveal surplus output.
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, out), 9u);
    EXPECT_STREQ(text, "abcabcabc");
    std::fclose(in);
    std::fclose(out);

    ASSERT_TRUE(DecompressFile(input, PathOf("copy")));
    EXPECT_EQ(ReadOutput("copy"), "abcabcabc");
}

TEST_F(InflateTest, WriteFailureIsReported)
{
    // On Linux, writes to this device fail as if the disk were full.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    LogCapture log;
    // The output is larger than a usual stdio buffer, so the error is expected during the writes.
    // One that surfaced at fclose would log the same text.
    const String input = WriteInput(Deflate(RandomText(100000, 3)));
    EXPECT_FALSE(InflateFile(input, String("/dev/full")));
    ASSERT_GE(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "Couldn't write to file /dev/full.");
}

// The body held in memory goes the same way as the file form: the same
// bytes, the same limit and failures, and a digest of exactly what was
// written, in one pass.
TEST_F(InflateTest, FromMemoryWritesWhatTheFileFormWritesAndDigestsIt)
{
    std::string repetitive;
    for (int i = 0; i < 200000; ++i)
        repetitive += "row " + std::to_string(i % 89) + "\n";
    // Random data hardly shrink, so half the stream still inflates to a good part of the text
    // before the input ends.
    Bytes truncated = Deflate(RandomText(300000, 4));
    truncated.resize(truncated.size() / 2);
    Bytes trailing = StoredStream("hello");
    trailing.insert(trailing.end(), {'x', 0x78, 0x01});
    // Limits and expected results apply to both forms. The 1,000,000 random bytes fill three 256
    // KiB pieces and part of a fourth; the case of 9,001,000 bytes passes two 4 MiB writeback
    // steps, which end at 8,388,608.
    const struct {
        const char* label;
        Bytes bytes;
        uint64_t limit;
        bool ok;
    } cases[] = {
        {"empty stream", StoredStream(""), kDefaultMaxOutputBytes, true},
        {"fixed codes", FixedHuffmanStream(), kDefaultMaxOutputBytes, true},
        // Output pieces larger than the file form's chunks, several of them.
        {"random, many pieces", Deflate(RandomText(1'000'000, 5), 1), kDefaultMaxOutputBytes, true},
        {"compressible", Deflate(repetitive, 9), kDefaultMaxOutputBytes, true},
        // Several steps of writing back while inflating.
        {"larger than a writeback step", Deflate(std::string(9'000'000, 'z') + RandomText(1000, 6), 9),
         kDefaultMaxOutputBytes, true},
        {"trailing bytes", trailing, kDefaultMaxOutputBytes, true},
        {"exactly the limit", Deflate(repetitive), repetitive.size(), true},
        {"one byte over the limit", Deflate(repetitive), repetitive.size() - 1, false},
        {"truncated", truncated, kDefaultMaxOutputBytes, false},
        {"bad checksum", [] { Bytes b = StoredStream("checked"); b.back() ^= 1; return b; }(),
         kDefaultMaxOutputBytes, false},
        {"no bytes", {}, kDefaultMaxOutputBytes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        EXPECT_EQ(Inflate(c.bytes, c.limit), c.ok);
        const std::string byFile = ReadOutput();
        hv::common::MD5 digest;
        // A value that no case produces shows that written is reset, even when no byte is
        // inflated.
        uint64_t written = 12345;
        EXPECT_EQ(InflateToFile(c.bytes.data(), c.bytes.size(), PathOf("memory"), c.limit, &digest, written), c.ok);
        const std::string byMemory = ReadOutput("memory");
        // Holds for failures as well: written counts what reached the file, not what the stream
        // promised.
        EXPECT_EQ(written, byMemory.size());
        EXPECT_LE(written, c.limit);
        // Partial outputs are not compared, because the two forms stop at different piece sizes.
        // One byte over the limit, the file form keeps whole 16 KiB chunks and the memory form
        // whole 256 KiB ones.
        if (!c.ok) {
            EXPECT_FALSE(log.Lines().empty());
            continue;
        }
        EXPECT_EQ(byMemory, byFile);
        char hex[hv::common::MD5::kHexDigestSize];
        digest.GetHexDigest(hex);
        // Computed in one go from the file as read back, so it also catches pieces digested twice,
        // left out or out of order.
        hv::common::MD5 reference;
        reference.Compute(byMemory.data(), byMemory.size());
        char expected[hv::common::MD5::kHexDigestSize];
        reference.GetHexDigest(expected);
        EXPECT_STREQ(hex, expected);
    }
    // Without a digest, and into a folder that is not there.
    const Bytes hello = StoredStream("hello");
    // A null digest turns off the hashing and must leave the written data unchanged.
    uint64_t written = 0;
    EXPECT_TRUE(InflateToFile(hello.data(), hello.size(), PathOf("plain"), kDefaultMaxOutputBytes, nullptr, written));
    EXPECT_EQ(ReadOutput("plain"), "hello");
    LogCapture log;
    const String noFolder = PathOf("no/such/folder/output");
    EXPECT_FALSE(InflateToFile(hello.data(), hello.size(), noFolder, kDefaultMaxOutputBytes, nullptr, written));
    // The failed open is the one thing logged, since the function returns before any inflation.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "Unable to open file " + std::string(noFolder.c_str()) + ".");
}

} // namespace
} // namespace hv::compression
