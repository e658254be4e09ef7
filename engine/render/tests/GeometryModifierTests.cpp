/*
 * Checks how a geometry's modifier list is loaded and how its points are handed to modifiers that
 * write them. The list tests pack type codes into bytes, run them through the loader and compare
 * the stream position, the resulting list and the captured log lines. The registry must be filled
 * before a load, so the fixture registers in its setup and releases at the end, while the registry
 * test does both itself. The last test works on a modifier input alone and needs neither.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"

namespace {

// Global because the log sink is a plain function pointer and can carry no state; tests that count
// lines must clear it first.
std::vector<std::string> g_lines;
void Collect(const char* line) { g_lines.emplace_back(line); }

// Stored type codes as 32-bit words in the data's byte order.
std::vector<uint8_t> Codes(std::initializer_list<uint32_t> codes, bool bigEndian = false) {
    std::vector<uint8_t> bytes;
    for (uint32_t c : codes)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(c >> (bigEndian ? 24 - 8 * i : 8 * i)));
    return bytes;
}

class ModifierList : public ::testing::Test {
protected:
    void SetUp() override {
        Z3D_RegisterGeometryModifiers();
        g_lines.clear();
        // The earlier sink is kept so that TearDown can put it back for the tests that follow.
        previous = Z3D_SetLogSink(&Collect);
    }
    void TearDown() override {
        Z3D_SetLogSink(previous);
        Z3D_ReleaseGeometryModifiers();
    }
    bool Load(const std::vector<uint8_t>& bytes, bool bigEndian = false) {
        stream.Attach(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, bigEndian);
        // The key is fixed here so that the failure tests can look for 1234ABCD in the logged
        // line.
        return Z3D_LoadGeometryModifierList(reader, nullptr, geometry, 0x1234ABCD);
    }
    Z3D_LogSink previous = nullptr;
    MemoryStream stream;
    Z3D_geometric geometry;
};

TEST(ModifierRegistry, TwelveRowsWithTheirNamesAndTypeCodes) {
    Z3D_RegisterGeometryModifiers();
    const char* names[] = {"Sinus", "Gpu Morph", "Skin", "Morphing", "Recompute Normals", "Spring",
                           "FFD", "", "Vertices", "Vertex Gizmos", "Fur", ""};
    // The names array must hold an entry for each type code, or this loop reads past its end.
    for (uint32_t i = 0; i < Z3D_ModifierTypeCount; ++i) {
        EXPECT_STREQ(Z3D_GeometryModifierName(i), names[i]) << i;
        ASSERT_NE(Z3D_GeometryModifierPrototype(i), nullptr) << i;
        EXPECT_EQ(Z3D_GeometryModifierPrototype(i)->GetType(), i);
    }
    // Codes run from 0 to 11, so 12 is the first one outside the table.
    EXPECT_EQ(Z3D_GeometryModifierName(12), nullptr);
    EXPECT_EQ(Z3D_GeometryModifierPrototype(12), nullptr);
    Z3D_ReleaseGeometryModifiers();
    EXPECT_EQ(Z3D_GeometryModifierPrototype(0), nullptr);
}

TEST_F(ModifierList, CodesThatStoreNothingAddNothingAndReadNothing) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        const std::vector<uint8_t> bytes = Codes({7, 11, 7, 0xFFFFFFFF, 0x55}, big);
        EXPECT_TRUE(Load(bytes, big));
        EXPECT_EQ(geometry.modifiers, nullptr);
        // Four codes of 4 bytes make 16; the trailing 0x55 must stay unread.
        EXPECT_EQ(stream.GetPosition(), 16u) << "the stream stops behind the end marker";
    }
    EXPECT_TRUE(g_lines.empty());
}

struct BadRow {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* logged;
};

TEST_F(ModifierList, AListThatCannotBeReadToItsEndFailsTheLoadWithTheKey) {
    const BadRow rows[] = {
        {"a type code past the table", Codes({7, 12, 0xFFFFFFFF}), "type code 12"},
        {"a large type code", Codes({0x80000000u, 0xFFFFFFFF}), "type code 2147483648"},
        {"no end marker", Codes({7, 11}), "without its end marker"},
        {"a cut code", {0x07, 0x00}, "without its end marker"},
        {"a kind whose record is not read yet", Codes({5, 0xFFFFFFFF}), "\"Spring\""},
    };
    for (const BadRow& row : rows) {
        SCOPED_TRACE(row.what);
        // All rows share one fixture, so lines left from the previous row would break the count of
        // one.
        g_lines.clear();
        EXPECT_FALSE(Load(row.bytes));
        EXPECT_EQ(geometry.modifiers, nullptr);
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_NE(g_lines[0].find("1234ABCD"), std::string::npos) << g_lines[0];
        EXPECT_NE(g_lines[0].find(row.logged), std::string::npos) << g_lines[0];
    }
}

TEST(ModifierInput, PointsAreCopiedOncePerDrawBeforeTheFirstWrite) {
    Z3D_geometric g;
    g.points = {{1, 2, 3}, {4, 5, 6}};
    g.normals = {{0, 0, 1}};
    Z3D_ModifierInput input;
    input.flags = 0xFC000000u | 0x10;
    input.Begin(g);
    EXPECT_EQ(input.flags, 0x10u) << "the draw's own bits are cleared";
    EXPECT_EQ(input.points, &g.points[0].x);
    EXPECT_EQ(input.pointCount, 2u);
    EXPECT_EQ(input.normalCount, 1u);
    float* first = input.MakePointsWritable();
    ASSERT_NE(first, &g.points[0].x);
    // Three floats a point: index 4 is the second point's y, stored as 5.
    first[4] = 50;
    float* second = input.MakePointsWritable();
    EXPECT_EQ(second, first) << "a second writer works on the same copy";
    EXPECT_EQ(second[4], 50.0f);
    EXPECT_EQ(g.points[1].y, 5.0f) << "the geometry's points stay as they are";
    EXPECT_EQ(input.flags & 0x4800000u, 0x4800000u);
    input.Begin(g);
    EXPECT_EQ(input.points, &g.points[0].x) << "a new draw starts from the geometry again";
    EXPECT_NE(input.MakePointsWritable()[4], 50.0f);
}

}  // namespace
