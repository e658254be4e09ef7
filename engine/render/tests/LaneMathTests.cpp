// The builders' four-lane packing and colour blend give the bytes the
// one-value ones give, at their ends and where their rounding decides.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/math/Color.h"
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

TEST(LaneBlending, EachLaneIsTheOneColourBlend) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The ends and just inside them, weights whose bytes round either way,
    // and values outside 0..1.
    const float ts[] = {0.0f, 0.02f, 0.0200001f, 0.98f, 0.9799999f, 1.0f, -0.5f, 1.5f, nan,
                        0.5f, 0.25f, 1.5f / 256, 2.5f / 256, 0.123f, 0.777f, 0.333333f};
    const uint32_t colours[][2] = {{0, 0xFFFFFFFFu}, {0xFF00FF00u, 0x00FF00FFu}, {0x12345678u, 0x9ABCDEF0u},
                                   {0x80808080u, 0x80808080u}, {0xFFFFFFFFu, 0}};
    for (const auto& c : colours)
        for (size_t i = 0; i < sizeof ts / sizeof ts[0]; i += 4) {
            float t[4];
            for (int l = 0; l < 4; ++l) t[l] = ts[(i + size_t(l)) % (sizeof ts / sizeof ts[0])];
            alignas(16) uint32_t out[4];
            const __m128i from = _mm_set1_epi32(int32_t(c[0])), to = _mm_set1_epi32(int32_t(c[1]));
            _mm_store_si128(reinterpret_cast<__m128i*>(out), BlendColours(from, to, Lanes(t[0], t[1], t[2], t[3])));
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(out[l], mth::MTH_BlendColor(c[0], c[1], t[l])) << std::hex << c[0] << " to " << c[1]
                                                                         << ", t " << t[l];
        }
}

}  // namespace
