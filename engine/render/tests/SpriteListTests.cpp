/*
 * Checks two visual resources made through Z3D_NewVisualResource: a sprite list that renders the
 * sets added to it, and an ocean visual with its renderer inside. Small subclasses count into
 * variables that belong to the test, because the counted objects are already deleted when the
 * numbers are compared. Both tests follow the same path: create, check the starting state, render
 * with a null context, release, then read the counts.
 */
#include <gtest/gtest.h>

#include "render/device/Renderer.h"
#include "render/visuals/GeometricObject.h"
#include "testing/RendererTestKit.h"
#include "render/visuals/SpriteSet.h"
#include "render/visuals/VisualTypes.h"

namespace {

struct Counts {
    int draws = 0, destroyed = 0, sets = 0;
    uint32_t flagsSeen = 0;
};

struct CountingDrawer final : Z3D_SpriteSet::Drawer {
    explicit CountingDrawer(Counts& c) : counts(c) {}
    void Destroy() override {
        // Counted before the delete, since counts is a member and cannot be reached once the
        // object is gone.
        ++counts.destroyed;
        delete this;
    }
    void Draw(Z3D_SpriteSet&, Z3D_RenderContext*) override {
        ++counts.draws;
        // Sampled during the draw, so the test sees the flags word the list had set for its sets,
        // not whatever is there afterwards. Without a renderer the value stays 0.
        if (g_Z3DRenderer) counts.flagsSeen = g_Z3DRenderer->drawnVisualFlags;
    }
    Counts& counts;
};

struct CountingSet final : Z3D_SpriteSet {
    explicit CountingSet(Counts& c) : counts(c) {
        drawer = new CountingDrawer(c);
        count = 3;
        // Three floats for each of the 3 sprites.
        positions.resize(9);
    }
    ~CountingSet() override { ++counts.sets; }
    Counts& counts;
};

TEST(SpriteList, TheEmbeddedObjectShowsTheListAndEverySetDraws) {
    Counts c;
    auto* list = static_cast<Z3D_SpriteList*>(Z3D_NewVisualResource<Z3D_SpriteList>());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->embedded, nullptr);
    EXPECT_EQ(list->embedded->resource, list);
    EXPECT_EQ(list->embedded->renderFlags, 0x14E4271u);
    EXPECT_EQ(list->embedded->drawingLayer, 3);
    EXPECT_EQ(list->embedded->materialOverride, nullptr);
    ASSERT_NE(list->boundingVolume, nullptr);
    EXPECT_EQ(list->embedded->boundingVolume, list->boundingVolume);
    EXPECT_EQ(list->GetRequirements(nullptr), 8u);
    list->AddSet(new CountingSet(c));
    list->AddSet(new CountingSet(c));
    qeltest::PublishedRenderer published;
    // Differs from the embedded object's flags, so 0x20000008 in flagsSeen cannot be a leftover of
    // the renderer's own value.
    published.renderer.drawnVisualFlags = 0x77;
    list->embedded->flags = 0x20000008;
    list->Render(nullptr);
    EXPECT_EQ(c.draws, 2);
    EXPECT_EQ(c.flagsSeen, 0x20000008u) << "the sets draw with the embedded object's flags word";
    // No loader knows it: this release is the last one.
    list->Release();
    EXPECT_EQ(c.destroyed, 2);
    EXPECT_EQ(c.sets, 2);
}

}  // namespace

namespace {

struct CountedPart final : Z3D_OceanRenderer::Part {
    explicit CountedPart(int& n) : destroyed(n) {}
    void Destroy() override {
        ++destroyed;
        delete this;
    }
    int& destroyed;
};

TEST(OceanVisual, TheRendererStartsUnresolvedDrawsItsFrameAndGoesWithTheLastRelease) {
    auto* o = static_cast<Z3D_Ocean*>(Z3D_NewVisualResource<Z3D_Ocean>());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ocean.effect, 255);
    for (uint8_t t : o->ocean.techniques) EXPECT_EQ(t, 143);
    o->Render(nullptr);
    EXPECT_EQ(o->ocean.frames, 1u);
    int destroyed = 0;
    // Allocated with new because CountedPart deletes itself in Destroy; a part on the stack would
    // break there.
    o->ocean.owned[0] = new CountedPart(destroyed);
    o->ocean.owned[1] = new CountedPart(destroyed);
    o->ocean.modeWord = 3;
    o->Release();
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
