// The rope chain: it hangs from its anchor at its segment lengths, a
// particle on a floor stops there, and damping 0 leaves no speed.
#include <gtest/gtest.h>

#include <cmath>

#include "modifiers/physics/Flexi.h"
#include "world/tests/object_test_support.h"

using mth::Vector3;

namespace {

// Six links: link 0 is the post at (0, 0, 5), and five particles start level with it, 0.5 apart
// along x. The fixture's own links array is filled from index 1, so At takes 1 to 5 and the post
// has to be compared by its position.
class Rope : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        kernel->frameTime = 1.0f / 30.0f;
        post = Make({0, 0, 5});
        flexi.kind = 1;
        flexi.owner = post;
        flexi.flags &= ~MDF_WorldLevel;
        flexi.ResizeLinks(6);
        flexi.links[0].object = post;
        for (int i = 1; i < 6; ++i) {
            // Laid out sideways: the rope must swing down and hang.
            links[i] = Make({0.5f * float(i), 0, 5});
            flexi.links[size_t(i)].object = links[i];
        }
        flexi.rope.segmentLength = 0.5f;
        flexi.rope.damping = 0.98f;
        // The restart comes after the links, objects and settings are in place, because it works
        // on them.
        flexi.Reinit();
    }
    Vector3 At(int i) {
        OBJ_UpdateTransform(links[i]);
        return links[i]->Current().position;
    }
    OBJ* post = nullptr;
    OBJ* links[6] = {};
    FlexiMdf flexi;
};

TEST_F(Rope, HangsFromItsPostAtItsLengths) {
    // At 30 frames a second this is 20 seconds, time enough for the sideways start to swing out.
    for (int f = 0; f < 600; ++f) flexi.PostUpdate();
    Vector3 before{0, 0, 5};
    for (int i = 1; i < 6; ++i) {
        EXPECT_NEAR(mth::MTH_Distance(At(i), before), 0.5f, 0.02f) << "segment " << i;
        before = At(i);
    }
    // Five segments of 0.5 put the last particle 2.5 below the post.
    EXPECT_NEAR(At(5).z, 5.0f - 2.5f, 0.05f) << "straight down at rest";
    EXPECT_NEAR(At(5).x, 0.0f, 0.05f);
}

TEST_F(Rope, AFloorStopsItsParticles) {
    // Hanging free, the end would reach 2.5, so the plane at 3.5 must hold the lower particles up.
    flexi.rope.plane[2] = 3.5f;  // the floor above the rope's full length
    for (int f = 0; f < 300; ++f) flexi.PostUpdate();
    for (int i = 1; i < 6; ++i) EXPECT_GE(At(i).z, 3.5f - 0.05f) << "particle " << i;
}

TEST_F(Rope, DampingZeroLeavesNoSpeed) {
    flexi.rope.damping = 0.0f;
    flexi.PostUpdate();
    for (int i = 1; i < 6; ++i) EXPECT_EQ(mth::MTH_SqrNorm(flexi.rope.velocity[size_t(i)]), 0.0f);
}

TEST_F(Rope, ARestartStopsAtTheFirstLinkWithoutAnObject) {
    // Link 0 is refilled from the owner, then link 1 is cleared. The restart meets the gap at link
    // 2 and stops, so link 3 keeps the speed of 2 assigned below.
    flexi.links[0].object = nullptr;
    flexi.links[2].object = nullptr;
    flexi.rope.velocity.assign(6, {2, 2, 2});
    flexi.Reinit();
    EXPECT_EQ(flexi.links[0].object, post) << "the anchor is the owner again";
    EXPECT_EQ(flexi.rope.velocity[1].x, 0.0f);
    EXPECT_EQ(flexi.rope.velocity[3].x, 2.0f) << "past a link without an object nothing is cleared";
}

TEST_F(Rope, NothingMovesBelowTheSmallestStep) {
    kernel->frameTime = 1e-8f;
    const Vector3 p = At(3);
    flexi.PostUpdate();
    // The comparison is exact: a skipped step leaves the position untouched, not merely close.
    EXPECT_EQ(At(3).x, p.x);
    EXPECT_EQ(At(3).z, p.z);
}

}  // namespace
