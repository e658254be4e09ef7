// Byte order conversions and the secure random helpers.

#include "hv/common/ByteOrder.h"
#include "hv/common/Random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace hv::common {
namespace {

template <typename T>
T FromMemory(const uint8_t* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

TEST(ByteOrderTest, ReversesMemoryOrder)
{
    const uint8_t in16[] = {0x12, 0x34};
    const uint8_t in32[] = {0x12, 0x34, 0x56, 0x78};
    const uint8_t in64[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t out16[] = {0x34, 0x12};
    const uint8_t out32[] = {0x78, 0x56, 0x34, 0x12};
    const uint8_t out64[] = {8, 7, 6, 5, 4, 3, 2, 1};

    EXPECT_EQ(ByteSwap16(FromMemory<uint16_t>(in16)), FromMemory<uint16_t>(out16));
    EXPECT_EQ(ByteSwap32(FromMemory<uint32_t>(in32)), FromMemory<uint32_t>(out32));
    EXPECT_EQ(ByteSwap64(FromMemory<uint64_t>(in64)), FromMemory<uint64_t>(out64));
    // The signed forms give the same bit patterns.
    EXPECT_EQ(ByteSwap16(FromMemory<int16_t>(in16)), FromMemory<int16_t>(out16));
    EXPECT_EQ(ByteSwap32(FromMemory<int32_t>(in32)), FromMemory<int32_t>(out32));
    EXPECT_EQ(ByteSwap64(FromMemory<int64_t>(in64)), FromMemory<int64_t>(out64));
    EXPECT_EQ(ByteSwap8(uint8_t(0xAB)), 0xAB);
    EXPECT_EQ(ByteSwap8(int8_t(-5)), -5);
}

TEST(ByteOrderTest, TwiceGivesTheStartingValue)
{
    for (uint64_t v : {uint64_t(0), uint64_t(0x0102030405060708), ~uint64_t(0), uint64_t(0x80)}) {
        EXPECT_EQ(ByteSwap64(ByteSwap64(v)), v);
        EXPECT_EQ(ByteSwap32(ByteSwap32(uint32_t(v))), uint32_t(v));
        EXPECT_EQ(ByteSwap16(ByteSwap16(uint16_t(v))), uint16_t(v));
        EXPECT_EQ(ByteSwap32(ByteSwap32(int32_t(v))), int32_t(v));
    }
}

TEST(RandomTest, ValuesVaryAndFloatsStayBelowOne)
{
    std::set<uint32_t> seen;
    std::set<uint64_t> seen64;
    for (int i = 0; i < 64; ++i) {
        seen.insert(Random());
        seen64.insert(Random64());
        const float f = RandomFloat();
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
    }
    // 64 draws of 32 random bits collide with negligible probability.
    EXPECT_GT(seen.size(), 60u);
    EXPECT_GT(seen64.size(), 60u);
    bool highHalfUsed = false;
    for (uint64_t v : seen64)
        highHalfUsed = highHalfUsed || (v >> 32) != 0;
    EXPECT_TRUE(highHalfUsed);
}

} // namespace
} // namespace hv::common
