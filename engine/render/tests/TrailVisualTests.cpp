// The trail visual: its command records, the segmented kind's settings,
// the quad index pattern and its requirement flags.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "render/materials/MultiMaterial.h"
#include "render/visuals/TrailVisual.h"

namespace {

// A command record byte by byte: the 16-byte header (target, id, operation,
// size), then the payload's 32-bit words.
class Record {
public:
    Record(uint16_t operation, uint32_t id, EngineObject* target) {
        Put(&target, 8);
        Put(&id, 4);
        Put(&operation, 2);
        // The size isn't known until the payload is complete, so a zero holds its place. Data()
        // fills it in at offset 14, which is 8 + 4 + 2 bytes of the fields before it.
        const uint16_t size = 0;
        Put(&size, 2);
    }
    // Returning the record lets a payload be chained onto a temporary. The temporary lives until
    // the whole expression ends, so Run() can still read it.
    Record& Word(uint32_t w) {
        Put(&w, 4);
        return *this;
    }
    Record& Float(float f) { return Word(std::bit_cast<uint32_t>(f)); }
    Record& Vector(float x, float y, float z) { return Float(x).Float(y).Float(z); }
    // Sized and aligned as a queued record.
    const void* Data() {
        // The size counts the header too: a word, a float and a vector make 16 + 20 = 36 bytes.
        const uint16_t size = uint16_t(bytes_.size());
        std::memcpy(bytes_.data() + 14, &size, 2);
        // Words of 64 bits align the target pointer at the record's start. The length is rounded
        // up and two zero words follow: 36 bytes take 5 words, so 7 are kept. The returned pointer
        // holds until the next Data() call or the record's end.
        storage_.assign((bytes_.size() + 7) / 8 + 2, 0);
        std::memcpy(storage_.data(), bytes_.data(), bytes_.size());
        return storage_.data();
    }
    // This reads the copy that Data() handed out, so it sees what a command wrote back into its
    // record. Data() must have run first. Offset 16 is the first payload word.
    uint32_t WordAt(size_t offset) const {
        uint32_t w;
        std::memcpy(&w, reinterpret_cast<const uint8_t*>(storage_.data()) + offset, 4);
        return w;
    }

private:
    void Put(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> storage_;
};

class TrailVisual : public ::testing::Test {
protected:
    void SetUp() override {
        kind.segments.resize(2);
        trail.kindNumber = 4;
        trail.segmented = &kind;
    }
    uint32_t Run(Record& r) { return trail.ExecuteCommand(r.Data()); }
    // Declared before the trail, so it is destroyed after it, and the trail's pointer to it stays
    // valid throughout.
    Z3D_TrailSegments kind;
    Z3D_TRG trail;
};

TEST_F(TrailVisual, SegmentCommandsActOnTheSegmentTheyName) {
    EXPECT_EQ(Run(Record(0, 7, &trail).Word(1).Float(0).Vector(1, 2, 3)), 1u);
    EXPECT_EQ(kind.segments[1].first, mth::Vector3(1, 2, 3));
    EXPECT_EQ(Run(Record(0, 8, &trail).Word(0).Float(0).Vector(4, 5, 6)), 1u);
    EXPECT_EQ(kind.segments[0].second, mth::Vector3(4, 5, 6));
    EXPECT_EQ(kind.mode, 7u);
    EXPECT_EQ(Run(Record(0, 9, &trail).Word(0).Float(2.5f).Vector(0, 0, 0)), 1u);
    EXPECT_EQ(kind.segments[0].value, 2.5f);
    // Each row sets its own starting state, so the rows don't depend on each other. Id 11 moves a
    // segment on from state 2 and leaves states 0 and 3 as they are.
    struct Step {
        uint32_t id, before, after;
    } steps[] = {{10, 0, 2}, {11, 2, 3}, {11, 0, 0}, {11, 3, 3}, {12, 3, 0}};
    for (const Step& s : steps) {
        kind.segments[0].state = s.before;
        EXPECT_EQ(Run(Record(0, s.id, &trail).Word(0).Float(0).Vector(0, 0, 0)), 1u);
        EXPECT_EQ(kind.segments[0].state, s.after) << s.id << " from " << s.before;
    }
    // With two segments, index 2 is the first one out of range. The next record carries 4 payload
    // bytes where a full one has 20. Both still answer 1. Segment 0's first vector was not written
    // before this point, as id 8 went to its second, so the default value below shows that the
    // short record stored nothing.
    EXPECT_EQ(Run(Record(0, 7, &trail).Word(2).Float(0).Vector(9, 9, 9)), 1u) << "past the segments";
    EXPECT_EQ(Run(Record(0, 7, &trail).Word(0)), 1u) << "cut short";
    EXPECT_EQ(kind.segments[0].first, mth::Vector3());
}

TEST_F(TrailVisual, KnownIdsAnswerOneForAnyKindAndOthersFallThroughTheOperations) {
    // The pointer to the segmented settings stays set, so it is the kind number that keeps the
    // commands from acting.
    trail.kindNumber = 1;
    EXPECT_EQ(Run(Record(0, 7, &trail).Word(0).Float(0).Vector(1, 1, 1)), 1u);
    EXPECT_EQ(kind.segments[0].first, mth::Vector3()) << "not the kind that uses it";
    EXPECT_EQ(Run(Record(1, 13, &trail).Float(3)), 1u);
    EXPECT_EQ(kind.width, 1.0f);
    trail.kindNumber = 4;
    EXPECT_EQ(Run(Record(0, 13, &trail).Float(3)), 1u) << "operation 0 of a setting id sets";
    EXPECT_EQ(kind.width, 3.0f);
    EXPECT_EQ(Run(Record(1, 5, &trail).Word(1)), 0u) << "operation 1 of an action id is a get, unknown";
    EXPECT_EQ(Run(Record(0, 30, &trail).Word(1)), 0u);
    EXPECT_EQ(Run(Record(3, 13, &trail).Word(1)), 0u);
    EXPECT_EQ(trail.ExecuteCommand(nullptr), 0u);
    // The queued setters of the trail's own parameters.
    EXPECT_EQ(Run(Record(0, 24, &trail).Word(2).Word(0x12345).Vector(0, 0, 0)), 1u);
    // The payload is a parameter id, its value and an unused vector. Parameter 2 keeps the low 16
    // bits: 0x12345 becomes 0x2345.
    EXPECT_EQ(trail.userWord, 0x2345);
    EXPECT_EQ(Run(Record(0, 24, &trail).Word(3).Word(5).Vector(0, 0, 0)), 1u);
    EXPECT_EQ(trail.GetIntParam(3), 5);
    EXPECT_EQ(trail.object.drawingLayer, 5);
    EXPECT_EQ(Run(Record(0, 24, &trail).Word(19).Word(4).Vector(0, 0, 0)), 1u);
    EXPECT_EQ(kind.sides, 4u) << "the int setter reaches the kind's settings";
}

TEST_F(TrailVisual, SegmentedSettingsStoreDeriveAndReadBack) {
    EXPECT_EQ(Run(Record(1, 16, &trail).Word(0x80FFFFFFu)), 1u);
    EXPECT_EQ(Run(Record(1, 13, &trail).Float(2)), 1u);
    EXPECT_FLOAT_EQ(kind.alpha, 128.0f / 255.0f);
    // Alpha is the colour's top byte, 0x80 or 128 of 255, and this is alpha divided by the width
    // of 2. The width came after the colour, so setting a width has to redo the division.
    EXPECT_FLOAT_EQ(kind.alphaPerWidth, 64.0f / 255.0f);
    EXPECT_EQ(Run(Record(1, 14, &trail).Float(4)), 1u);
    EXPECT_EQ(kind.inverseStep, 0.25f);
    EXPECT_EQ(Run(Record(1, 17, &trail).Word(1)), 1u);
    EXPECT_EQ(Run(Record(1, 18, &trail).Word(1)), 1u);
    // Id 17 owns bit 0x40 and id 18 owns bit 0x80. Clearing the first must leave the second alone.
    EXPECT_EQ(kind.flags, 0xC0u);
    EXPECT_EQ(Run(Record(1, 17, &trail).Word(0)), 1u);
    EXPECT_EQ(kind.flags, 0x80u);
    for (uint32_t id : {15u, 20u, 21u}) EXPECT_EQ(Run(Record(1, id, &trail).Word(id * 10)), 1u);
    // Id 19 was not set in this test, so 3 is its default. The two flags read back as 0 or 1, not
    // as their bits in the flag word.
    struct Read {
        uint32_t id, word;
    } reads[] = {{13, std::bit_cast<uint32_t>(2.0f)}, {14, std::bit_cast<uint32_t>(4.0f)}, {15, 150},
                 {16, 0x80FFFFFFu}, {17, 0}, {18, 1}, {19, 3}, {20, 200}, {21, 210}};
    for (const Read& r : reads) {
        Record get(2, r.id, &trail);
        // A get writes its answer over this word, so a value left in place would show that nothing
        // was written.
        get.Word(0xDEADBEEFu);
        EXPECT_EQ(trail.ExecuteCommand(get.Data()), 1u);
        EXPECT_EQ(get.WordAt(16), r.word) << r.id;
    }
}

TEST_F(TrailVisual, TheSideCountIsHeldTo3To8AndEachSettingRebuilds) {
    struct Row {
        uint32_t value, stored;
    } rows[] = {{10, 8}, {1, 3}, {5, 5}};
    uint32_t rebuilds = trail.rebuilds;
    for (const Row& row : rows) {
        EXPECT_EQ(Run(Record(1, 19, &trail).Word(row.value)), 1u);
        EXPECT_EQ(kind.sides, row.stored) << row.value;
        // The count rises by exactly one for each command, also when the value was clamped.
        EXPECT_EQ(trail.rebuilds, ++rebuilds);
    }
    ASSERT_EQ(trail.indexData.size(), 1u) << "a rebuild names the element's material in the first entry";
}

TEST(TrailIndices, EachQuadIsTwoTrianglesInTheBuffersWidth) {
    // Quad q uses vertices 4q to 4q + 3 as the triangles 0, 1, 2 and 2, 3, 0, so the second quad
    // repeats the first with 4 added.
    const uint8_t bytes8[] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    uint8_t out8[12] = {};
    ASSERT_TRUE(Z3D_TRG::FillQuadIndices(2, 1, out8, sizeof out8));
    EXPECT_EQ(std::memcmp(out8, bytes8, 12), 0);
    uint8_t out16[24] = {};
    ASSERT_TRUE(Z3D_TRG::FillQuadIndices(2, 2, out16, sizeof out16));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(out16[2 * i], bytes8[i]);
        EXPECT_EQ(out16[2 * i + 1], 0);
    }
    // 70 quads reach index 279, which no longer fits in a byte. The value read below is the last
    // but one index, the final quad's fourth vertex.
    uint8_t out32[4 * 6 * 70] = {};
    ASSERT_TRUE(Z3D_TRG::FillQuadIndices(70, 4, out32, sizeof out32));
    uint32_t last;
    std::memcpy(&last, out32 + sizeof out32 - 8, 4);
    EXPECT_EQ(last, 4u * 69 + 3);
    // Three quads need 18 indices of 2 bytes, 36 in all, and the buffer has 24. The next call
    // would fit at 18 bytes, so it is refused for its index width of 3.
    EXPECT_FALSE(Z3D_TRG::FillQuadIndices(3, 2, out16, sizeof out16)) << "no room";
    EXPECT_FALSE(Z3D_TRG::FillQuadIndices(1, 3, out16, sizeof out16));
}

TEST(TrailRequirements, TheEmbeddedListsMaterialsOfEachIndexEntryOrTheDefault) {
    Z3D_TRG trail;
    EXPECT_EQ(trail.GetRequirements(nullptr), Z3D_DefaultRequirements);
    Z3D_MaterialList* list = new Z3D_MaterialList;
    ASSERT_TRUE(list->SetCount(3));
    for (uint16_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(list->Slot(i)->SetLayerCount(1));  // a material without layers would give the default
        // One bit per material, 1, 2 and 4, so the combined flags tell which materials were
        // counted.
        list->Slot(i)->flagMask = 1u << i;
    }
    list->dirty = 0;  // the masks stand as given
    trail.materialList = list;
    EXPECT_EQ(trail.GetRequirements(nullptr), Z3D_DefaultRequirements) << "no index data";
    trail.indexData = {{0, 1}, {0, 9}, {0, 0xFFFF}};
    // Entry 1 gives 2, and entry 9 is clamped to material 2, which gives 4.
    EXPECT_EQ(trail.GetRequirements(nullptr), 0x6u) << "9 is held to the last entry, 0xFFFF names none";
    EXPECT_EQ(trail.GetRequirementsForObject(nullptr, nullptr), 0x6u);
    trail.elementMaterial = 0;
    trail.Rebuild();
    // Rebuild changes the first entry from 1 to 0, so the flags become 1 | 4, and it stores them
    // in the object.
    EXPECT_EQ(trail.object.flags, 0x5u) << "the first entry takes the element's material";
    trail.materialList = nullptr;
    Z3D_MaterialList::Release(list);
}

}  // namespace
