#include <gtest/gtest.h>

#include "render/visuals/BonePalette.h"

namespace {

TEST(BonePalette, ASmallerReserveKeepsTheArrayAndALargerOneStartsAnew) {
    Z3D_BonePalette p;
    EXPECT_EQ(p.wordA, 0);
    EXPECT_EQ(p.wordB, 0);
    EXPECT_EQ(p.job, nullptr);
    for (uint8_t e : p.indexMap) EXPECT_EQ(e, 255);
    p.Reserve(4);
    ASSERT_EQ(p.matrices.size(), 4u);
    p.matrices[1].m[3][0] = 7.0f;
    const mth::Matrix4* array = p.matrices.data();
    p.Reserve(2);
    EXPECT_EQ(p.matrices.size(), 2u);
    EXPECT_EQ(p.matrices.data(), array);
    EXPECT_EQ(p.matrices[1].m[3][0], 7.0f);
    p.Reserve(3);  // below the old size, above the count: still the array
    EXPECT_EQ(p.matrices.size(), 3u);
    p.Reserve(9);
    EXPECT_EQ(p.matrices.size(), 9u);
    p.Free();
    EXPECT_TRUE(p.matrices.empty());
}

TEST(BonePalette, ALookupThroughTheMap) {
    Z3D_BonePalette p;
    p.Reserve(2);
    p.matrices[1].m[0][1] = 3.0f;
    p.indexMap[40] = 1;
    mth::Matrix4 out{};
    out.m[2][2] = -5.0f;
    EXPECT_FALSE(p.GetMatrix(41, out));  // map entry 255: nothing copied
    EXPECT_EQ(out.m[2][2], -5.0f);
    ASSERT_TRUE(p.GetMatrix(40, out));
    EXPECT_EQ(out.m[0][1], 3.0f);
    p.indexMap[40] = 5;  // past the matrices
    EXPECT_FALSE(p.GetMatrix(40, out));
    p.ResetIndexMap();
    EXPECT_EQ(p.indexMap[40], 255);
}

void Nothing(JobRunRecord*) {}

TEST(BonePalette, ReleasingTheJobFreesItOnlyWhenAsked) {
    Z3D_BonePalette p;
    JobRecord* job = JOB_AllocJob(&Nothing, 0, 0, 0, 0);
    ASSERT_NE(job, nullptr);
    p.job = job;
    p.ReleaseJob(false);
    EXPECT_EQ(p.job, nullptr);
    p.job = job;  // still alive: the leak check sees the next release free it
    p.ReleaseJob(true);
    EXPECT_EQ(p.job, nullptr);
    p.ReleaseJob(true);  // none held: nothing
}

}  // namespace
