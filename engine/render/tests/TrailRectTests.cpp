// Rectangle trails: the pool's slots and free list, ageing and fading,
// kills by id, the frame of degenerate rectangles, the stored block by
// version from fixtures written field by field, and the commands through
// the trail visual.
#include <gtest/gtest.h>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/effects/TrailKinds.h"
#include "render/effects/TrailRect.h"
#include "render/visuals/TrailVisual.h"
#include "testing/BigFileBuilder.h"

namespace {

using mth::Vector3;

Z3D_TRGRectData Pool(uint32_t capacity) {
    Z3D_TRGRectData d;
    d.capacity = capacity;
    d.Prepare();
    d.Step(0);  // makes the array
    return d;
}

TEST(TrailRect, AFullPoolRefusesAndFreedSlotsAreReusedFirst) {
    Z3D_TRGRectData d = Pool(3);
    for (int i = 0; i < 4; ++i) d.Create();
    EXPECT_EQ(d.live, 3u);
    EXPECT_EQ(d.used, 3u);
    d.Free(2);  // the highest used slot gives itself back
    EXPECT_EQ(d.used, 2u);
    EXPECT_EQ(d.freeHead, -1);
    d.Free(0);  // any other goes on the free list
    EXPECT_EQ(d.used, 2u);
    EXPECT_EQ(d.freeHead, 0);
    d.id = 9;
    d.Create();
    EXPECT_EQ(d.rects[0].id, 9);
    EXPECT_EQ(d.rects[0].state, 1);
    EXPECT_EQ(d.used, 2u);
    d.Free(7);  // no such slot
    EXPECT_EQ(d.live, 2u);
}

TEST(TrailRect, RectanglesKeepTheirColourForTheirLifeThenFade) {
    struct Case {
        const char* what;
        float life, fade;
        int lastFull;  // the last step at full alpha (the creating step is 0)
        int freedAt;   // the step that frees it
    } cases[] = {
        // 30 steps of life; the fade's first step still reads its whole
        // time; freed on the step after the fade ran out.
        {"life then fade", 1.0f, 0.5f, 30, 46},
        {"no fade", 1.0f, 0.0f, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Z3D_TRGRectData d = Pool(2);
        d.life = c.life;
        d.fadeTime = c.fade;
        d.colour = 0xC8102030u;
        d.createPending = 1;
        int freed = -1, lastFull = -1;
        uint32_t previous = 0xFF;
        for (int step = 0; step < 80 && freed < 0; ++step) {
            d.Step(1.0f / 30.0f);
            if (d.live == 0) {
                freed = step;
                break;
            }
            const uint32_t a = d.rects[0].colour >> 24;
            EXPECT_LE(a, previous);
            EXPECT_EQ(d.rects[0].colour & 0xFFFFFFu, 0x102030u);
            previous = a;
            if (a == 0xC8) lastFull = step;
        }
        EXPECT_EQ(freed, c.freedAt);
        if (c.fade != 0) {
            EXPECT_EQ(lastFull, c.lastFull);
            EXPECT_LT(previous, 0x10u);  // faded out before it went
        } else {
            EXPECT_EQ(previous, 0xC8u);
        }
    }
}

TEST(TrailRect, KillsTakeTheLowestSlotOrEveryOneOfTheId) {
    for (int32_t firstOnly : {1, 0}) {
        SCOPED_TRACE(firstOnly);
        Z3D_TRGRectData d = Pool(6);
        for (int i = 0; i < 6; ++i) {
            d.id = i == 2 || i == 5 ? 4 : 1;
            d.Create();
        }
        d.KillById(4, firstOnly);
        EXPECT_EQ(d.rects[2].state, -1);
        EXPECT_EQ(d.rects[5].state, firstOnly ? 1 : -1);
    }
}

TEST(TrailRect, DegenerateFramesCollapseTheRectangle) {
    struct Case {
        uint32_t recompute;
        Vector3 direction, normal;
        float across, along;  // extents of the drawn quad
    } cases[] = {
        {0, {1, 0, 0}, {0, 0, 1}, 0.4f, 0.6f},
        {0, {0, 0, 1}, {0, 0, 1}, 0, 0},    // along the normal: a point
        {1, {0, 0, 1}, {0, 1, 0}, 0, 0.6f},  // along z, recomputed: a line
    };
    for (const Case& c : cases) {
        Z3D_TRGRectData d = Pool(1);
        d.width = 0.2f, d.length = 0.3f;
        d.direction = c.direction, d.normal = c.normal, d.recomputeNormal = c.recompute;
        d.Create();
        std::vector<Z3D_EffectVertex> v;
        ASSERT_TRUE(d.FillGeometry(v));
        ASSERT_EQ(v.size(), 4u);
        auto at = [&](int k) { return Vector3{v[k].position[0], v[k].position[1], v[k].position[2]}; };
        EXPECT_NEAR(mth::MTH_Distance(at(0), at(3)), c.across, 1e-5f);  // c + A - L to c - A - L
        EXPECT_NEAR(mth::MTH_Distance(at(0), at(1)), c.along, 1e-5f);   // c + A - L to c + A + L
    }
}

// capacity, width, length; the stored word above version 2; fade time,
// life and colour from version 6.
qeltest::Bytes Block(uint32_t capacity, uint32_t version) {
    qeltest::ResourceBuilder b;
    b.U32(capacity).F32(0.5f).F32(0.7f);
    if (version > 2) b.U32(0xABCD);
    if (version >= 6) b.F32(2.0f).F32(9.0f).U32(0xFF00FF00u);
    return b.Payload();
}

TEST(TrailRect, StoredBlocksCarryTheirFieldsByVersion) {
    struct Case {
        uint32_t version, capacity;
        bool loads;
        uint32_t word;
        float fade, life;
    } cases[] = {{2, 4, true, 0, 0.5f, 60.0f},
                 {3, 4, true, 0xABCD, 0.5f, 60.0f},
                 {6, 4, true, 0xABCD, 2.0f, 9.0f},
                 {6, 20000, false, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const qeltest::Bytes bytes = Block(c.capacity, c.version);
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader r(&stream, false);
        Z3D_TRGRectData d;
        ASSERT_EQ(d.Load(r, c.version), c.loads);
        if (!c.loads) continue;
        EXPECT_EQ(d.capacity, c.capacity);
        EXPECT_EQ(d.length, 0.7f);
        EXPECT_EQ(d.storedWord, c.word);
        EXPECT_EQ(d.fadeTime, c.fade);
        EXPECT_EQ(d.life, c.life);
    }
    const qeltest::Bytes whole = Block(4, 6);
    MemoryStream cut(whole.data(), uint32_t(whole.size() - 2));
    StreamReader r(&cut, false);
    Z3D_TRGRectData d;
    EXPECT_FALSE(d.Load(r, 6));
}

TEST(TrailRect, CommandsReachTheRectanglesOnlyInTheirKind) {
    Z3D_RegisterTrailKinds();
    Z3D_TRG t;
    ASSERT_TRUE(t.SetKind(1));
    auto* b = static_cast<Z3D_TrailBlock*>(t.KindData());
    b->rect.capacity = 4;
    b->rect.EnsureArray();
    Z3D_TrailKindCommand c;
    c.header = {&t, 3, 0, sizeof(Z3D_CommandRecord)};
    EXPECT_EQ(t.SetIntParam(13, 6), 1);  // the id of new rectangles
    t.ExecuteCommand(&c);
    t.ExecuteCommand(&c);
    EXPECT_EQ(b->rect.live, 2u);
    c.header.parameter = 4;
    c.header.size = sizeof c;
    c.a = 6, c.b = 1;  // the first of id 6
    t.ExecuteCommand(&c);
    EXPECT_EQ(b->rect.live, 1u);
    c.header.size = sizeof(Z3D_CommandRecord) + 4;  // too short for the flag: nothing
    t.ExecuteCommand(&c);
    EXPECT_EQ(b->rect.live, 1u);
    c.header.parameter = 5;
    t.ExecuteCommand(&c);
    EXPECT_EQ(b->rect.recomputeNormal, 6u);
    // The same records for the profiler do nothing.
    ASSERT_TRUE(t.SetKind(3));
    c.header.parameter = 3;
    t.ExecuteCommand(&c);
    EXPECT_EQ(static_cast<Z3D_TrailBlock*>(t.KindData())->rect.live, 0u);
}

}  // namespace
