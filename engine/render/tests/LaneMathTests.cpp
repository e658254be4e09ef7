// The builders' four-lane packing gives the bytes the one-value packing
// gives, at its ends and where its rounding decides.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "render/device/RenderUtil.h"
#include "render/effects/LaneMath.h"

namespace {

using namespace lanes;

// The value whose scaled byte (v / 2 + 1 / 2) x 255 is f.
float ValueFor(float f) { return f / 255.0f * 2.0f - 1.0f; }

TEST(LanePacking, EachLaneIsTheOneValuePack) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {
        nan, -inf, inf, -2.0f, -1.0f, -0.0f, 0.0f, 1.0f, 1.0000001f, 2.0f, 1e-30f, -1e-30f,
        // Scaled bytes just inside and past both ends, and halves that round
        // to the even neighbour either way.
        ValueFor(0.4f), ValueFor(0.5f), ValueFor(0.6f), ValueFor(1.5f), ValueFor(2.5f), ValueFor(127.5f),
        ValueFor(128.5f), ValueFor(254.4f), ValueFor(254.5f), ValueFor(254.6f), ValueFor(254.99f),
        0.3f, -0.7f, 0.123456f, -0.999f};
    constexpr size_t n = sizeof values / sizeof values[0];
    for (size_t i = 0; i < n; ++i) {
        const float x = values[i], y = values[(i + 7) % n], z = values[(i + 13) % n];
        const V3<F4> v{Lanes(x, y, z, x), Lanes(y, z, x, y), Lanes(z, x, y, z)};
        alignas(16) uint32_t packed[4], units[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(units), PackUnits(v.x));
        _mm_store_si128(reinterpret_cast<__m128i*>(packed), PackUnitVectors(v));
        const float lanesX[4] = {x, y, z, x}, lanesY[4] = {y, z, x, y}, lanesZ[4] = {z, x, y, z};
        for (int l = 0; l < 4; ++l) {
            SCOPED_TRACE(testing::Message() << "value " << i << ", lane " << l);
            EXPECT_EQ(units[l], Z3D_PackUnit(lanesX[l]));
            EXPECT_EQ(packed[l], Z3D_PackUnitVector3({lanesX[l], lanesY[l], lanesZ[l]}));
        }
    }
}

}  // namespace
