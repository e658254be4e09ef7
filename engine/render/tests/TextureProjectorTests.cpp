/*
 * Creates texture projectors and checks the world matrix, the normalised direction and the
 * bounding box they derive from their arguments, then checks the screen rectangle computed from
 * eight box corners. Created projectors stay in a shared list until Z3D_ReleaseTextureProjectors
 * empties it, so each test that creates one releases it at the end. The rectangle test works on
 * plain matrices and needs no projector.
 */
#include <gtest/gtest.h>

#include "core/bv/BoundingVolume.h"
#include "render/visuals/TextureProjectorVisual.h"

namespace {

TEST(TextureProjector, AZeroDirectionLeavesZeroAxesAndKeepsThePosition) {
    mth::Matrix4 world = mth::Matrix4::Identity();
    world.SetTranslation(mth::Vector3(1, 2, 3));
    Z3D_TextureProjector* p = Z3D_CreateTextureProjector(world, mth::Vector3(0, 0, 0), nullptr, 2, 3, 4, nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->direction, mth::Vector3(0, 0, 0));
    // Exact zeros also rule out a division by the zero length, since a NaN compares unequal to 0.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(p->worldMatrix.Row(row), mth::Vector3(0, 0, 0)) << row;
    EXPECT_EQ(p->worldMatrix.Translation(), mth::Vector3(1, 2, 3));
    EXPECT_EQ(p->factor, 0.0f);
    EXPECT_EQ(p->word, 0u);
    EXPECT_EQ(p->flags, 0x2000u);
    // The pointer p must not be used after this.
    Z3D_ReleaseTextureProjectors();
    EXPECT_TRUE(Z3D_TextureProjectors().empty());
}

TEST(TextureProjector, TheDirectionIsNormalisedAndItsBoxHoldsThePyramid) {
    mth::Matrix4 world = mth::Matrix4::Identity();
    world.SetTranslation(mth::Vector3(5, 0, 0));
    // The sizes 2, 1 and 10 give the half width, half height and length of the pyramid whose tip
    // is at the translation.
    Z3D_TextureProjector* p = Z3D_CreateTextureProjector(world, mth::Vector3(0, 3, 0), nullptr, 2, 1, 10, nullptr, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->direction, mth::Vector3(0, 1, 0));
    // d x -up = (0,1,0) x (0,0,-1) = (-1,0,0); d x that = (0,0,1).
    EXPECT_EQ(p->worldMatrix.Row(1), mth::Vector3(-1, 0, 0));
    EXPECT_EQ(p->worldMatrix.Row(2), mth::Vector3(0, 0, 1));
    ASSERT_NE(p->boundingVolume, nullptr);
    mth::Box box;
    p->boundingVolume->GetBox(box);
    // World points: (5,0,0) and (5 +- 2, 10, +-1), carried into local space.
    const mth::Vector3 worldPoints[] = {{5, 0, 0}, {7, 10, 1}, {3, 10, -1}, {7, 10, -1}, {3, 10, 1}};
    mth::Matrix4 inverse;
    // The box is in local space, so the points need the inverse; it exists here because the axes
    // are not zero.
    ASSERT_TRUE(mth::MTH_Matrix4Invert(inverse, p->worldMatrix));
    for (const mth::Vector3& w : worldPoints) {
        const mth::Vector3 l = mth::MTH_MulPoint(w, inverse);
        // The margin of 1e-4 absorbs rounding in the inverse and the product.
        EXPECT_GE(l.x, box.minimum.x - 1e-4f);
        EXPECT_LE(l.x, box.maximum.x + 1e-4f);
        EXPECT_GE(l.y, box.minimum.y - 1e-4f);
        EXPECT_LE(l.y, box.maximum.y + 1e-4f);
        EXPECT_GE(l.z, box.minimum.z - 1e-4f);
        EXPECT_LE(l.z, box.maximum.z + 1e-4f);
    }
    Z3D_ReleaseTextureProjectors();
}

TEST(TextureProjector, ScreenRectangles) {
    const mth::Matrix4 identity = mth::Matrix4::Identity();
    mth::Matrix4 behind{};  // every point at w = -1, the moved camera too
    behind.m[3][3] = -1.0f;
    struct Case {
        const char* name;
        mth::Matrix4 viewProjection;
        float spread;
        int32_t viewport[4];
        int32_t rect[4];
    };
    // Rectangles are left, top, right, bottom. For a spread of 0.5 the left edge is (1 - 0.5) / 2
    // * 640 = 160 and the right one 480. The empty result has its minimum at the viewport's far
    // corner and its maximum at 0.
    const Case cases[] = {
        {"a box over the whole view gives the viewport", identity, 2.0f, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"a centred half box", identity, 0.5f, {0, 0, 640, 480}, {160, 120, 480, 360}},
        {"every corner skipped: empty", behind, 1.0f, {0, 0, 640, 480}, {640, 480, 0, 0}},
    };
    for (const Case& c : cases) {
        mth::Vector3 corners[8];
        // The bits of i choose the signs of x and y and the depth: i = 5 gives (+spread, -spread,
        // 0.5).
        for (int i = 0; i < 8; ++i)
            corners[i] = mth::Vector3(i & 1 ? c.spread : -c.spread, i & 2 ? c.spread : -c.spread, i & 4 ? 0.5f : 0.25f);
        // No expected value is -7, so an element left unwritten fails the comparison.
        int32_t rect[4] = {-7, -7, -7, -7};
        Z3D_ProjectorScreenRect(corners, c.viewProjection, identity, c.viewProjection, c.viewport, rect);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(rect[k], c.rect[k]) << c.name << " " << k;
    }
}

}  // namespace
