// MD5, SHA-1 and HMAC-SHA1 against their published vectors.

#include "hex_util.h"
#include "log_capture.h"

#include "hv/common/Hmac.h"
#include "hv/common/Md5.h"
#include "hv/common/Sha1.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hv::common {
namespace {

using testing::FromHex;
using testing::LogCapture;
using testing::ToHex;

// Returns the digest as text; the conversion to std::string relies on GetHexDigest closing the
// buffer with a zero. EXPECT is used because ASSERT cannot stand in a function that returns a
// value.
std::string Md5Hex(const std::string& message)
{
    MD5 md5;
    EXPECT_TRUE(md5.Compute(message.data(), message.size()));
    char hex[MD5::kHexDigestSize];
    md5.GetHexDigest(hex);
    return hex;
}

// Feeds the message through the constructor, which returns nothing, so the check on Result is
// where a failure would show.
std::string Sha1Hex(const std::string& message)
{
    Sha1 sha(message.data(), message.size());
    uint8_t digest[Sha1::kDigestSize];
    EXPECT_TRUE(sha.Result(digest));
    return ToHex(digest, sizeof digest);
}

struct DigestCase {
    std::string message;
    std::string digest;
};

// The 62-byte message leaves no room for padding and length in its 64-byte block, and the 80-byte
// one fills a whole block before its tail.
TEST(Md5Test, Rfc1321TestSuite)
{
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const DigestCase& c : cases)
        EXPECT_EQ(Md5Hex(c.message), c.digest) << "message '" << c.message << "'";
}

// Feeds the 80-byte message in pieces and expects the digest of the whole, then checks what Final,
// Init and copying do to the state.
TEST(Md5Test, StreamingFinalAndRestart)
{
    const std::string message = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    MD5 md5;
    // Pieces that straddle the 64-byte block boundary.
    md5.Update(message.data(), 3);
    // An empty piece must change nothing, neither the buffered bytes nor the length.
    md5.Update(message.data() + 3, 0);
    // After 3 buffered bytes these 62 make 65: 61 complete the first block and one byte has to be
    // carried over to the next.
    md5.Update(message.data() + 3, 62);
    md5.Update(message.data() + 65, message.size() - 65);
    uint8_t first[MD5::kDigestSize];
    uint8_t second[MD5::kDigestSize];
    md5.Final(first);
    // A second Final must return the finished digest again, not pad and hash once more.
    md5.Final(second);
    EXPECT_EQ(ToHex(first, 16), "57edf4a22be3c955ac49da2e2107b67a");
    EXPECT_EQ(0, std::memcmp(first, second, sizeof first));

    // Bytes fed after Final leave the finished digest alone.
    md5.Update("more", 4);
    md5.Final(second);
    EXPECT_EQ(0, std::memcmp(first, second, sizeof first));

    // Init starts over; a copy carries the digest in progress.
    md5.Init();
    md5.Update("ab", 2);
    // The copy is taken in mid-message. It goes on to "abc" while the original stays at "ab", so
    // the two may not share a buffer or counter.
    MD5 copy(md5);
    copy.Update("c", 1);
    char hex[MD5::kHexDigestSize];
    // There is no Final before this call, so GetHexDigest has to finish the digest itself.
    copy.GetHexDigest(hex);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
    md5.GetHexDigest(hex);
    EXPECT_STREQ(hex, "187ef4436122d1cc2f40dc2b92f0eba0");  // "ab"
}

class Md5FileTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture. The process id in the folder name keeps test programs
    // running at the same time out of each other's files.
    void SetUp() override
    {
        folder_ = std::filesystem::path(::testing::TempDir())
            / ("md5_file_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The stream is a temporary, so it is flushed and closed at the end of its statement, before
    // the path is handed out for reading. Binary mode keeps the bytes unchanged.
    String Write(const std::string& name, const std::string& content)
    {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return String(path.string());
    }

    // Also reads the digest when ComputeFile is expected to fail; in those cases the callers
    // ignore the returned text, which stands for no file.
    static std::string FileHex(const String& path, bool expectOk = true)
    {
        MD5 md5;
        EXPECT_EQ(md5.ComputeFile(path), expectOk);
        char hex[MD5::kHexDigestSize];
        md5.GetHexDigest(hex);
        return hex;
    }

    std::filesystem::path folder_;
};

TEST_F(Md5FileTest, DigestsOfFiles)
{
    EXPECT_EQ(FileHex(Write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(FileHex(Write("abc", "abc")), "900150983cd24fb0d6963f7d28e17f72");
    // Several read blocks of 32 KiB, the last one partial.
    std::string big;
    // 100000 bytes make three full read blocks of 32768 and a rest of 1696, so a digest that lost
    // the short last read would differ.
    for (int i = 0; i < 100000; ++i)
        big += static_cast<char>(i * 7);
    EXPECT_EQ(FileHex(Write("big", big)), Md5Hex(big));
}

// Both failures must return false and log exactly one line each, in the order of the calls.
TEST_F(Md5FileTest, UnreadableFilesFail)
{
    // Has to exist before the first failing call, or its message would not be captured.
    LogCapture log;
    const String missing((folder_ / "missing.bin").string());
    FileHex(missing, false);
    // A folder opens but cannot be read: no digest of nothing passes as its.
    const String folder(folder_.string());
    FileHex(folder, false);
    const auto lines = log.Lines();
    // Stops the test when a line is absent, since the checks below index into the list.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, kLogError);
    EXPECT_EQ(lines[0].text,
              "Failed to open file " + std::string(missing.c_str()) + " for md5 checksum reading.");
    EXPECT_EQ(lines[1].text,
              "Failed to read file " + std::string(folder.c_str()) + " for md5 checksum.");
}

TEST(Sha1Test, Fips180Vectors)
{
    const DigestCase cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        // Padding boundaries: 55 bytes end in one block, 56 need a second.
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
    };
    // The message can be a million bytes long, so a failure reports only its length.
    for (const DigestCase& c : cases)
        EXPECT_EQ(Sha1Hex(c.message), c.digest) << "length " << c.message.size();
}

TEST(Sha1Test, StreamingEqualsOneShot)
{
    const std::string message(200, 'x');
    // The splits cover an empty first piece, 55 and 63 bytes that stay buffered, exactly one
    // block, and a last piece of a single byte.
    for (size_t split : {size_t(0), size_t(1), size_t(55), size_t(63), size_t(64), size_t(199)}) {
        Sha1 sha;
        ASSERT_TRUE(sha.Input(message.data(), split));
        ASSERT_TRUE(sha.Input(message.data() + split, message.size() - split));
        uint8_t digest[Sha1::kDigestSize];
        ASSERT_TRUE(sha.Result(digest));
        EXPECT_EQ(ToHex(digest, sizeof digest), Sha1Hex(message)) << "split " << split;
    }
}

// Once an error is set, Input and Result both refuse until Reset, so a caller may check only the
// last call and still notice an earlier failure.
TEST(Sha1Test, ErrorsAreStickyUntilReset)
{
    uint8_t digest[Sha1::kDigestSize];
    uint8_t again[Sha1::kDigestSize];

    Sha1 sha("abc", 3);
    ASSERT_TRUE(sha.Result(digest));
    // Reading the result twice is allowed and must not pad the message again.
    ASSERT_TRUE(sha.Result(again));
    EXPECT_EQ(0, std::memcmp(digest, again, sizeof digest));

    // Input after the result: error 3, and the result is refused too.
    EXPECT_FALSE(sha.Input("d", 1));
    EXPECT_EQ(sha.GetError(), Sha1::kStateError);
    EXPECT_FALSE(sha.Result(again));
    EXPECT_EQ(sha.Reset(), 0);
    EXPECT_EQ(sha.GetError(), Sha1::kNoError);
    // Valid input after Reset must give the first digest again, which shows that nothing of the
    // old message is left.
    ASSERT_TRUE(sha.Input("abc", 3));
    ASSERT_TRUE(sha.Result(again));
    EXPECT_EQ(0, std::memcmp(digest, again, sizeof digest));

    // A null pointer is harmless with length 0 and an error otherwise.
    sha.Reset();
    EXPECT_TRUE(sha.Input(nullptr, 0));
    EXPECT_FALSE(sha.Input(nullptr, 1));
    EXPECT_EQ(sha.GetError(), Sha1::kNullPointer);
    // Perfectly good input is refused here because the null-pointer error of the call before still
    // stands.
    EXPECT_FALSE(sha.Input("abc", 3));
    EXPECT_FALSE(sha.Result(digest));

    // Clears that error, so the one checked next can only come from the null output buffer.
    sha.Reset();
    EXPECT_FALSE(sha.Result(nullptr));
    EXPECT_EQ(sha.GetError(), Sha1::kNullPointer);
}

TEST(Sha1Test, MessageLongerThanTwoToThe64BitsIsRefused)
{
    // The length check comes before any byte is read, so a huge length with
    // a small buffer only exercises the counter.
    Sha1 sha;
    const char byte = 'a';
    // 2^61 bytes are 2^64 bits, one more than a 64-bit bit count can hold, so this is the smallest
    // length that must be refused.
    EXPECT_FALSE(sha.Input(&byte, uint64_t(1) << 61));
    EXPECT_EQ(sha.GetError(), Sha1::kInputTooLong);
}

struct HmacCase {
    std::string key;
    std::string data;
    std::string mac;
};

// Runs the published keys and data, including keys of 80 bytes, which exceed the 64-byte block and
// are therefore hashed before use.
TEST(HmacSha1Test, Rfc2202Vectors)
{
    // Takes an explicit length, so repeated bytes need no long literals and the key sizes can be
    // read off the table.
    auto bytes = [](size_t n, char c) { return std::string(n, c); };
    std::string key4;
    // Builds the 25-byte key 0x01 to 0x19.
    for (int i = 1; i <= 25; ++i)
        key4 += static_cast<char>(i);
    const HmacCase cases[] = {
        {bytes(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {bytes(20, '\xaa'), bytes(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, bytes(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {bytes(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {bytes(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {bytes(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const HmacCase& c : cases) {
        uint8_t mac[Sha1::kDigestSize];
        ASSERT_TRUE(HmacSha1(c.data.data(), c.data.size(), c.key.data(), c.key.size(), mac));
        EXPECT_EQ(ToHex(mac, sizeof mac), c.mac) << "key length " << c.key.size();
    }
}

// HMAC replaces a key longer than the block by its digest, so passing that digest as key must give
// the same result. At 65 bytes this is the shortest key for which it happens.
TEST(HmacSha1Test, LongKeyEqualsItsDigestAsKey)
{
    std::vector<uint8_t> key(65);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i);
    uint8_t keyDigest[Sha1::kDigestSize];
    ASSERT_TRUE(Sha1(key.data(), key.size()).Result(keyDigest));

    uint8_t withKey[Sha1::kDigestSize];
    uint8_t withDigest[Sha1::kDigestSize];
    ASSERT_TRUE(HmacSha1("data", 4, key.data(), key.size(), withKey));
    ASSERT_TRUE(HmacSha1("data", 4, keyDigest, sizeof keyDigest, withDigest));
    EXPECT_EQ(ToHex(withKey, 20), ToHex(withDigest, 20));
    // The comparison above would also hold if both calls were wrong in the same way; the fixed
    // value rules that out.
    EXPECT_EQ(ToHex(withKey, 20), "fa723998e03c604dfad86f9f16b5b919b965829c");
}

// An absent or empty key and an absent output buffer are refused. Null data is an error only with
// a length above zero, since an empty message is valid.
TEST(HmacSha1Test, RefusesMissingKeyOrOutput)
{
    uint8_t mac[Sha1::kDigestSize];
    EXPECT_FALSE(HmacSha1("data", 4, nullptr, 4, mac));
    EXPECT_FALSE(HmacSha1("data", 4, "key", 0, mac));
    EXPECT_FALSE(HmacSha1("data", 4, "key", 3, nullptr));
    EXPECT_FALSE(HmacSha1(nullptr, 4, "key", 3, mac));
    EXPECT_TRUE(HmacSha1(nullptr, 0, "key", 3, mac));
}

} // namespace
} // namespace hv::common
