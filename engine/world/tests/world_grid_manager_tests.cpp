// The grid manager's construction defaults.

#include <gtest/gtest.h>

#include "world/GridManager.h"

namespace {

TEST(GridManager, ConstructionDefaults) {
    TOLGDM_GridManager g;
    EXPECT_EQ(g.typeKey, 55);
    EXPECT_EQ(g.flags, 0xCu) << "render requested and active, apply neither";
    EXPECT_EQ(g.GetRequirements(), 0x400002u);
    EXPECT_FLOAT_EQ(g.scaleSets[15][0], 32.0f);
    EXPECT_FLOAT_EQ(g.scaleSets[0][3], 256.0f);
    EXPECT_EQ(g.indexSets[7][0].index, 15);
    EXPECT_EQ(g.indexSets[7][0].value, 1);
    EXPECT_EQ(g.indexSets[7][3].value, 4);
    EXPECT_EQ(g.firstLimit, 0x00FFFFFFu);
    EXPECT_EQ(g.limits[14], 0x7FFFFFFF);
    EXPECT_EQ(g.word, 0xCD2C2A35u);
    EXPECT_EQ(g.simDescription, nullptr);
    EXPECT_EQ(g.valueCount, 0u);
}

// Expected bytes for one record. Byte 0 is 0x0F shifted left by the record number and byte 1 is
// 0x07 shifted by twice that, cut to eight bits: for record 3, 0x07 << 6 is 0x1C0, stored as 0xC0.
// Bytes 10 and 11 run up and down from 15, so record 3 has 18 and 12.
struct MaskCase {
    uint32_t i;
    uint8_t bytes[16];
};

TEST(GridManager, LayerMasksKeepTheLowEightBitsOfTheShiftedValues) {
    const MaskCase cases[] = {
        {0, {0x0F, 0x07, 8, 32, 0x0F, 0x07, 8, 32, 0x0F, 0x0F, 15, 15, 8, 8, 8, 0}},
        {1, {0x1E, 0x1C, 8, 32, 0x1E, 0x1C, 8, 32, 0x1E, 0x1E, 16, 14, 8, 8, 8, 0}},
        {2, {0x3C, 0x70, 8, 32, 0x3C, 0x70, 8, 32, 0x3C, 0x3C, 17, 13, 16, 16, 16, 0}},
        {3, {0x78, 0xC0, 8, 32, 0x78, 0xC0, 8, 32, 0x78, 0x78, 18, 12, 16, 16, 16, 0}},
    };
    TOLGDM_GridManager g;
    // The same four records are expected in each of the three groups sampled here, so the table
    // doesn't depend on the group.
    for (const MaskCase& c : cases)
        for (int group : {0, 9, 15})
            for (int b = 0; b < 16; ++b)
                EXPECT_EQ(g.layerMasks[group][c.i][b], c.bytes[b]) << "record " << c.i << " byte " << b;
}

TEST(GridManager, NewInstanceAndCloneSetTheOwner) {
    TOLGDM_GridManager proto;
    int owner = 0;
    MDF* m = proto.NewInstance(&owner, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->owner, &owner);
    EXPECT_EQ(m->flags, 0xCu);
    // An id set on the instance by hand shows that Clone copies the instance's state instead of
    // starting from a new object's defaults.
    m->id = 9;
    MDF* c = m->Clone(&owner, 0, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, 9);
    delete c;
    delete m;
}

}  // namespace
