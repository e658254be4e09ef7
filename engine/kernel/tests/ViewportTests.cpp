/*
 * Round-trips viewport records through ENG_ReadViewport in both byte orders and checks that a
 * truncated record changes nothing. A helper builds the bytes with recognisable values, and each
 * test reads them back through a memory stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "kernel/EngineKernel.h"
#include "testing/WorldBuilder.h"

namespace {

// One stored viewport record with the camera matrix 1..16, row by row.
qeltest::Bytes ViewportRecord(float angle, uint32_t flags, bool bigEndian) {
    // Element [row][column] holds 4 * row + column + 1, so [0][1] is 2 and [3][0] is 13; a
    // transposed read would give 5 and 4.
    qeltest::ViewportRecord v;
    for (int i = 0; i < 16; ++i) v.camera[i] = float(i + 1);
    v.viewAngle = angle;
    v.flags = flags;
    qeltest::ResourceBuilder out(bigEndian);
    qeltest::AppendViewport(out, v);
    return out.Payload();
}

struct AngleCase {
    float stored;
    float expected;
};

TEST(ReadViewport, ReadsTheStoredRecordAndClampsTheViewAngle) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The view angle is held to 0.05 .. 2.8. NaN has to end at the lower bound too, though it
    // compares false with both limits.
    const AngleCase cases[] = {{1.0f, 1.0f}, {3.0f, 2.8f}, {0.01f, 0.05f}, {-4.0f, 0.05f}, {nan, 0.05f}};
    for (bool bigEndian : {false, true}) {
        for (const AngleCase& c : cases) {
            qeltest::Bytes bytes = ViewportRecord(c.stored, 0x800020u, bigEndian);
            ASSERT_EQ(bytes.size(), ENG_ViewportRecordSize);
            MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
            StreamReader reader(&stream, bigEndian);
            ENG_Viewport v;
            ASSERT_TRUE(ENG_ReadViewport(v, reader)) << c.stored;
            EXPECT_FLOAT_EQ(v.fieldOfView, c.expected) << c.stored << (bigEndian ? " big-endian" : "");
            EXPECT_EQ(v.flags, 0x800020u);
            EXPECT_FLOAT_EQ(v.camMatrix.m[0][1], 2.0f);
            EXPECT_FLOAT_EQ(v.camMatrix.m[3][0], 13.0f) << "row by row";
            EXPECT_EQ(stream.GetPosition(), ENG_ViewportRecordSize);
        }
    }
}

TEST(ReadViewport, AShortRecordLeavesTheViewportAlone) {
    qeltest::Bytes bytes = ViewportRecord(1.0f, 7u, false);
    // Nothing at all, a part, and all but the last byte: the last would expose a reader that
    // stores fields as it goes.
    for (size_t cut : {size_t(0), size_t(40), bytes.size() - 1}) {
        MemoryStream stream(bytes.data(), uint32_t(cut));
        StreamReader reader(&stream, false);
        ENG_Viewport v;
        v.fieldOfView = 0.7f;
        v.flags = 3;
        EXPECT_FALSE(ENG_ReadViewport(v, reader)) << cut;
        EXPECT_FLOAT_EQ(v.fieldOfView, 0.7f);
        EXPECT_EQ(v.flags, 3u);
        EXPECT_FLOAT_EQ(v.camMatrix.m[0][0], 1.0f) << "still the identity";
        // This element tells the two apart: the record holds 2 here, while [0][0] is 1 in both.
        EXPECT_FLOAT_EQ(v.camMatrix.m[0][1], 0.0f);
    }
}

}  // namespace
