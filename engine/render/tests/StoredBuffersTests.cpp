/*
 * Feeds blocks of bytes to the readers of stored index tables and vertex buffers and checks the
 * fields they produce and the bytes they leave. TwoRanges gives a valid layout, a test may change
 * single fields of it, geob::IndexTableBytes turns it into bytes and ReadTable parses them. The
 * fixture collects log lines in a shared vector, so that a refusal can be checked by the key it
 * names. The last test reads no stream: it builds a sorted index set in memory and checks the
 * triangle order written for several views.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/scene/StoredBuffers.h"
#include "testing/GeometryFileBuilder.h"

namespace {

// At namespace scope because the log sink is a lambda without captures; SetUp empties it so that
// no test sees the lines of another.
std::vector<std::string> g_lines;

// The outcome of one parse. A failed one is returned like any other, so the tests of damaged data
// can check ok themselves.
struct Read {
    bool ok;
    Z3D_StoredIndexTable table;
    uint32_t left;
};

Read ReadTable(const std::vector<uint8_t>& bytes, bool big = false) {
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, big);
    Read r{};
    // The key is fixed because the refusal test looks for ABCD0001 in the log.
    r.ok = Z3D_ReadIndexBufferSet(reader, r.table, 0xABCD0001u);
    r.left = reader.Remaining();
    return r;
}

class StoredBuffers : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        Z3D_SetLogSink([](const char* line) { g_lines.emplace_back(line); });
    }
    // Removes the sink, so later tests in the same program do not log into g_lines.
    void TearDown() override { Z3D_SetLogSink(nullptr); }
};

// Both forms of the table come from this one layout: the six indices are given once as the data of
// a buffer, for the plain form, and once as a list, for the sorted form. The word picks the form
// and the version.
geob::IndexTableLayout TwoRanges(uint32_t word) {
    geob::IndexTableLayout t;
    t.word = word;
    t.tableValue = 9;
    t.vertexCount = 5;
    // The first four numbers of a range come back as words[0] to words[3]: material, element,
    // first index and index count. The two ranges cover indices 0 to 2 and 3 to 5.
    t.ranges = {{3, 1, 0, 3, 2}, {4, 0, 3, 3, 1}};
    geob::IndexBufferLayout b;
    b.vertexCount = 5;
    b.data = geob::IndexData({0, 1, 2, 2, 3, 4});
    t.buffers = {b};
    t.indices = {0, 1, 2, 2, 3, 4};
    return t;
}

}  // namespace

// One row per version boundary of both forms: what each stores, read back
// field by field, the stream left right after the block.
TEST_F(StoredBuffers, TablesOfEveryVersionReadTheirFields) {
    // Bit 0x1000 of the word selects the sorted form and the low 12 bits are the version; 0x2007
    // and 0xF0007 show that other bits change nothing. The material is stored from version 2. The
    // element is stored from version 6 in the plain form but from 7 in the sorted one, which also
    // stores a vertex count from version 5. Version 0xFFF reads like the newest.
    const struct Row {
        uint32_t word;
        bool sorted;
        bool material, element, vertexCount;
    } rows[] = {
        {0x0000, false, false, false, false}, {0x0001, false, false, false, false},
        {0x0002, false, true, false, false},  {0x0003, false, true, false, false},
        {0x0004, false, true, false, false},  {0x0005, false, true, false, false},
        {0x0006, false, true, true, false},   {0x0007, false, true, true, false},
        {0x2007, false, true, true, false},   {0x1003, true, true, false, false},
        {0x1004, true, true, false, false},   {0x1005, true, true, false, true},
        {0x1006, true, true, false, true},    {0x1007, true, true, true, true},
        {0x1FFF, true, true, true, true},     {0xF0007, false, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        const Read r = ReadTable(geob::IndexTableBytes(TwoRanges(row.word)));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.left, 0u);
        EXPECT_EQ(r.table.sorted, row.sorted);
        EXPECT_EQ(r.table.version, row.word & 0xFFFu);
        ASSERT_EQ(r.table.ranges.size(), 2u);
        // A material that is not stored reads as all ones, not as 0.
        EXPECT_EQ(r.table.ranges[1].words[0], row.material ? 4u : 0xFFFFFFFFu);
        // Taken from range 0, whose element is 1. Range 1 has 0, the same as the value for an
        // element that is not stored, and would prove nothing.
        EXPECT_EQ(r.table.ranges[0].words[1], row.element ? 1u : 0u);
        EXPECT_EQ(r.table.ranges[1].words[2], 3u);
        EXPECT_EQ(r.table.ranges[1].words[3], 3u);
        if (row.sorted) {
            EXPECT_EQ(r.table.indices, (std::vector<uint16_t>{0, 1, 2, 2, 3, 4}));
            EXPECT_EQ(r.table.vertexCount, row.vertexCount ? 5u : 0u);
        } else {
            EXPECT_EQ(r.table.tableValue, 9u);
            ASSERT_EQ(r.table.buffers.size(), 1u);
            EXPECT_EQ(r.table.buffers[0].indexCount, 6u);
            EXPECT_EQ(r.table.buffers[0].creationValue, 7);
            EXPECT_EQ(r.table.buffers[0].vertexCount, 5u);
            EXPECT_EQ(r.table.buffers[0].bytes, geob::IndexData({0, 1, 2, 2, 3, 4}));
        }
    }
}

TEST_F(StoredBuffers, BigEndianTablesSwapTheirWordsAndSortedIndices) {
    // The first true writes the bytes big endian and the second reads them so. An index count of 6
    // left unswapped would come out as 0x06000000.
    const Read plain = ReadTable(geob::IndexTableBytes(TwoRanges(7), true), true);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.table.ranges[1].words[0], 4u);
    EXPECT_EQ(plain.table.buffers[0].indexCount, 6u);
    const Read sorted = ReadTable(geob::IndexTableBytes(TwoRanges(0x1007), true), true);
    ASSERT_TRUE(sorted.ok);
    EXPECT_EQ(sorted.table.indices, (std::vector<uint16_t>{0, 1, 2, 2, 3, 4}));
}

TEST_F(StoredBuffers, IndexBufferMarkersSayWhetherACreationValueFollows) {
    for (uint32_t marker : {0xC0DE0000u, 0xC0DE0001u}) {
        SCOPED_TRACE(marker);
        geob::IndexTableLayout t = TwoRanges(7);
        t.buffers[0].marker = marker;
        const Read r = ReadTable(geob::IndexTableBytes(t));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.left, 0u);
        // -1 stands for a marker without a value. The check on the bytes left shows that the
        // reader did not take the next word for one.
        EXPECT_EQ(r.table.buffers[0].creationValue, marker == 0xC0DE0000u ? -1 : 7);
    }
}

TEST_F(StoredBuffers, VertexBlocksReadTheExtraWordsTheirMarkerCalls) {
    for (uint32_t marker : {0xC0DE0000u, 0xC0DE0001u, 0xC0DE0002u}) {
        SCOPED_TRACE(marker);
        std::vector<uint8_t> bytes;
        // The marker decides how many words stand between the byte count and the data: 0, 3 or 4.
        // With the marker, the count and 3 data bytes the blocks are 11, 23 and 27 bytes long.
        const uint32_t extra = marker == 0xC0DE0000u ? 0 : marker == 0xC0DE0001u ? 3 : 4;
        for (uint32_t w : {marker, 3u}) qeltest::AppendU32(bytes, w);
        for (uint32_t i = 0; i < extra; ++i) qeltest::AppendU32(bytes, 0x100 + i);
        bytes.insert(bytes.end(), {1, 2, 3});
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream);
        Z3D_StoredVertexBlock block;
        ASSERT_TRUE(Z3D_ReadVertexBuffer(reader, block, 1));
        EXPECT_EQ(block.extraCount, extra);
        EXPECT_EQ(block.bytes, (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(reader.Remaining(), 0u);
    }
}

// Counts past the bytes left and sizes the device does not take fail the
// block, logged with the key.
TEST_F(StoredBuffers, DamagedTablesAreRefused) {
    using Edit = void (*)(geob::IndexTableLayout&);
    // Each edit makes one stored number disagree with data that is otherwise valid. The counts are
    // chosen large enough to upset 32-bit sizes: 0x10000000 ranges of 16 bytes are 2^32 bytes,
    // which wraps to 0 and would look as if it fitted.
    const struct Row {
        const char* what;
        Edit edit;
    } rows[] = {
        {"range count", [](geob::IndexTableLayout& t) { t.storedRanges = 0x10000000; }},
        {"sorted range count", [](geob::IndexTableLayout& t) { t.word = 0x1007; t.storedRanges = 0x10000000; }},
        {"sorted index count", [](geob::IndexTableLayout& t) { t.word = 0x1007; t.storedIndices = 0x7FFFFFFF; }},
        {"buffer index count", [](geob::IndexTableLayout& t) { t.buffers[0].storedCount = 0x7FFFFFFF; }},
        {"element size", [](geob::IndexTableLayout& t) { t.buffers[0].elementSize = 3; }},
        {"obsolete pairs", [](geob::IndexTableLayout& t) { t.word = 3; t.ranges[0].pairs = 0x10000000; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared for every row, so that g_lines[0] is the line this row's refusal wrote and not
        // one from the row before.
        g_lines.clear();
        geob::IndexTableLayout t = TwoRanges(7);
        row.edit(t);
        std::vector<uint8_t> bytes = geob::IndexTableBytes(t);
        EXPECT_FALSE(ReadTable(bytes).ok);
        ASSERT_FALSE(g_lines.empty());
        EXPECT_NE(g_lines[0].find("ABCD0001"), std::string::npos);
        // Cut short anywhere, the block is refused too.
        bytes = geob::IndexTableBytes(TwoRanges(7));
        // One missing byte at the very end is enough, though every count in the block is right.
        bytes.pop_back();
        EXPECT_FALSE(ReadTable(bytes).ok);
    }
}

namespace {

// A sorted set of two ranges: three triangles at x 0, 10 and 20 (vertex v
// at point v), then two more copied as they are. Each case names where the
// camera sees them from and the order of range 0's triangles by their x.
TEST(SortedSetView, TheRangesItSortsGoFarToNearFromTheViewsCamera) {
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    // Each triangle has its corners at (x, 0), (x + 1, 0) and (x, 1), so the x of its first corner
    // names it in the checks below.
    std::vector<mth::Vector3> points;
    for (float x : {0.f, 10.f, 20.f, 30.f, 40.f})
        for (int k = 0; k < 3; ++k) points.push_back({x + float(k == 1), float(k == 2), 0});
    Z3D_SortedIndexBufferSet set(2);
    set.AddIndexList(0, uint32_t(indices.size()), 2, -1);
    set.SetIndices(indices.data(), uint32_t(points.size()));
    // The last two numbers are the first index and the index count: 9 indices from 0 are the three
    // triangles to sort, and 6 from 9 are the two left alone.
    set.SetRange(0, {{0, 0, 0, 9}});
    set.SetRange(1, {{1, 1, 9, 6}});
    auto point = [&](uint16_t i) { return i < points.size() ? points[i] : mth::Vector3{0, 0, 0}; };
    auto firstOnly = [](uint32_t range) { return range == 0; };
    // The camera at 14 is about 14, 4 and 6 away from the triangles at 0, 10 and 20, so the order
    // is 0, 20, 10. An object at 100 seen from 60 has them 40, 50 and 60 away, giving 20, 10, 0;
    // without the object's own translation the order would be the reverse.
    struct Case {
        const char* name;
        float objectX, cameraX;  // world places
        float order[3];         // x of range 0's triangles as written
    } cases[] = {
        {"camera left", 0, -50, {20, 10, 0}},
        {"camera right", 0, 50, {0, 10, 20}},
        {"object moved past the camera", 100, 60, {20, 10, 0}},
        {"between the second and third", 0, 14, {0, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mth::Matrix4 object = mth::Matrix4::Identity(), eye = mth::Matrix4::Identity(), view;
        object.SetTranslation({c.objectX, 0, 0});
        // The eye matrix moves the world the opposite way to the camera. After the product a point
        // at x lies at x + objectX - cameraX.
        eye.SetTranslation({-c.cameraX, 0, 0});
        mth::MTH_Matrix4Mul(view, object, eye);
        // Filled with a value that is no valid index, so that a slot SortForView did not write
        // cannot pass for a copied one.
        std::vector<uint16_t> out(indices.size(), 0xFFFF);
        set.SortForView(view, point, firstOnly, out.data());
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(points[out[size_t(t) * 3]].x, c.order[t]) << "triangle " << t;
            // A triangle keeps its corners in their order.
            EXPECT_EQ(out[size_t(t) * 3 + 1], out[size_t(t) * 3] + 1);
            EXPECT_EQ(out[size_t(t) * 3 + 2], out[size_t(t) * 3] + 2);
        }
        EXPECT_EQ(std::vector<uint16_t>(out.begin() + 9, out.end()), std::vector<uint16_t>(indices.begin() + 9, indices.end()))
            << "a range it does not sort is copied";
        EXPECT_EQ(set.cpuIndices, indices) << "the stored order stays";
    }
}

}  // namespace
