#include <gtest/gtest.h>

#include <d3dx9.h>

#include <vector>

#include "render/scene/PtrSet.h"
#include "render/device/RenderUtil.h"

namespace {

TEST(PtrSet, AddKeepsOneEntryAndRemoveMovesTheLastIntoTheHole) {
    int items[12] = {};
    PtrSet set;
    for (int& i : items) EXPECT_TRUE(set.Add(&i));  // past the first capacity of 8
    EXPECT_FALSE(set.Add(&items[3]));
    EXPECT_EQ(set.Count(), 12u);
    EXPECT_TRUE(set.Remove(&items[2]));
    EXPECT_EQ(set.At(2), &items[11]);
    EXPECT_FALSE(set.Contains(&items[2]));
    EXPECT_FALSE(set.Remove(&items[2]));
    EXPECT_TRUE(set.Remove(&items[10]));  // the last entry: nothing moves
    EXPECT_EQ(set.Count(), 10u);
    EXPECT_EQ(set.At(10), nullptr);
    for (int i : {0, 1, 3, 4, 5, 6, 7, 8, 9, 11}) EXPECT_TRUE(set.Contains(&items[i])) << i;
}

struct Timed final : Z3D_TimedObject {
    void UpdateTime(float seconds) override {
        given.push_back(seconds);
        if (leave) leave->Remove(this);
    }
    std::vector<float> given;
    Z3D_TimedObjectSet* leave = nullptr;
};

double g_clock = 0;
void AdvanceClock(double seconds) { g_clock += seconds * 1000000.0; }

TEST(TimedObjects, EveryObjectGetsTheFrameTimeOnceEvenWhenOneLeavesAndTheClockAdvances) {
    // Rows: which object leaves the set from its own update.
    for (int leaving : {-1, 0, 2, 4}) {
        Timed objects[5];
        Z3D_TimedObjectSet set;
        for (Timed& o : objects) ASSERT_TRUE(set.Add(&o));
        EXPECT_FALSE(set.Add(static_cast<Z3D_TimedObject*>(nullptr)));
        if (leaving >= 0) objects[leaving].leave = &set;
        g_clock = 0;
        Z3D_SetMicroClock(&AdvanceClock);
        Z3D_UpdateTimedObjects(set, 0.25f);
        for (Timed& o : objects) EXPECT_EQ(o.given, std::vector<float>{0.25f}) << "leaving " << leaving;
        EXPECT_EQ(set.Count(), leaving >= 0 ? 4u : 5u);
        EXPECT_DOUBLE_EQ(g_clock, 250000.0);
        Z3D_SetMicroClock(nullptr);
        Z3D_UpdateTimedObjects(set, 0.5f);  // no clock: the objects still run
        EXPECT_DOUBLE_EQ(g_clock, 250000.0);
        EXPECT_EQ(objects[1].given.size(), 2u);
    }
}

TEST(D3DXWrappers, HalvesRoundToNearestEvenAndPlanesMoveWithTheMatrix) {
    struct Row {
        float in;
        uint16_t half;
    };
    const Row rows[] = {
        {1.0f, 0x3C00},
        {1.0f + 1.0f / 2048.0f, 0x3C00},         // a tie goes to the even neighbour
        {1.0f + 3.0f / 2048.0f, 0x3C02},         // a tie goes up to the even one
        {1.0f + 1.0f / 2048.0f + 1e-6f, 0x3C01}, // just past the tie
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},                      // too large: infinity
        {-2.0f, 0xC000},
    };
    for (const Row& r : rows) {
        D3DXFLOAT16 h{};
        EXPECT_EQ(Z3D_Float32To16Array(&h, &r.in, 1), &h);
        EXPECT_EQ(h.value, r.half) << r.in;
    }
    // The plane z = 0 (normal up z) through a matrix moving points by +3 in
    // z: with the row-vector convention the inverse transposed is given.
    D3DXMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    m.m[2][3] = -3.0f;  // transposed inverse of a +3 translation in z
    const D3DXPLANE p{0, 0, 1, 0};
    D3DXPLANE out{};
    EXPECT_EQ(Z3D_PlaneTransform(&out, &p, &m), &out);
    EXPECT_FLOAT_EQ(out.c, 1.0f);
    EXPECT_FLOAT_EQ(out.d, -3.0f);
}

}  // namespace
