// The trail generator's body, read from records written field by field:
// the kind word's numbering before version 3, the material index and draw
// mode from version 2, the draw mask from version 7, the kind's block,
// the box and the material key; kinds without a block read none, and
// damaged blocks refuse the load.

#include <gtest/gtest.h>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/visual/TrailModifier.h"
#include "render/effects/TrailKinds.h"
#include "render/visuals/TrailVisual.h"
#include "testing/BigFileBuilder.h"

namespace {

// The profile block: enabled, no preset, the eight settings, the frame
// rows (translation t), v tiling, three switches, then 6 profiles, 1 link
// and 2 points (the link's second point given).
void Profile(qeltest::ResourceBuilder& b, float t, uint32_t linkB) {
    b.U32(1).U32(0);
    for (float f : {0.f, 0.f, 0.f, -1.f, 0.1f, 0.f, 0.f, 1.f, 0.f, 1.f, 0.f, 0.f}) b.F32(f);
    for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, t, 0.f, 0.f}) b.F32(f);
    b.U16(4).U32(0).U32(0).U32(0);
    b.U32(6).U32(1).U32(2);
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < 15; ++i) b.F32(i == 0 ? float(p) : 0.0f);
        b.F32(-1000).U32(0xFF00FF00u).U32(0xFF00FF00u);
    }
    b.U32(0).U32(linkB).F32(0).F32(1);
}

qeltest::Bytes Body(uint32_t version, uint32_t kind, uint32_t linkB = 1) {
    qeltest::ResourceBuilder b;
    b.U32(kind);
    if (version >= 2) b.U16(5).U8(3);
    if (version >= 7) b.U32(0x1234);
    // The profile block carries something only from version 10.
    if (kind == 3 && version >= 10) Profile(b, 2.5f, linkB);
    // Rectangles: capacity (linkB stands for it here), width, length, the
    // stored word, fade time, life and colour.
    if (kind == 1) b.U32(linkB).F32(0.3f).F32(0.4f).U32(0).F32(1).F32(2).U32(0xFFFFFFFFu);
    // Skid marks: capacity, texture length, minimum segment, width, flags,
    // uv mode, the alpha curve's key, colour (the width curve's key only
    // after version 10).
    if (kind == 2 && version >= 3) b.U32(linkB).F32(1).F32(0.5f).F32(0.2f).U32(0).U32(1).U32(0).U32(0xFF00FF00u);
    for (float f : {-1.f, -2.f, -3.f, 1.f, 2.f, 3.f, 0.f, 0.f, 0.f}) b.F32(f);
    b.U32(0).U32(0xAB);
    if (version < 3) b.U32(0);
    return b.Payload();
}

TEST(TrailModifier, BodiesAreReadByVersionAndRefusedWhenDamaged) {
    Z3D_RegisterTrailKinds();
    struct Case {
        const char* what;
        uint32_t version, kind, linkB;
        bool loads;
    } cases[] = {
        {"version 10 with its draw mask", 10, 3, 1, true},
        {"a link past the points", 10, 3, 2, false},
        {"rectangles", 10, 1, 8, true},
        {"rectangles past the pool's limit", 10, 1, 100000, false},
        {"skid marks", 10, 2, 8, true},
        {"skid marks past the pool's limit", 10, 2, 100000, false},
        {"bone trails without their block", 10, 4, 1, false},
        {"no kind: no block, the box next", 10, 0, 1, true},
        {"a kind past 4 has no block either", 10, 7, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qeltest::Bytes bytes = Body(c.version, c.kind, c.linkB);
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader r(&stream, false);
        TRG_TrailModifier m;
        ASSERT_NE(m.visual, nullptr);
        EXPECT_EQ(TRG_ReadBody(m, r, c.version, 0x06001701), c.loads);
        if (!c.loads) continue;
        EXPECT_EQ(m.materialIndex, 5u);
        EXPECT_EQ(m.visual->object.flags, 0x1234u);
        EXPECT_EQ(m.visual->boxMax.z, 3.0f);
        if (c.kind == 0 || c.kind > 4) {
            EXPECT_EQ(m.visual->kindNumber, c.kind);
            EXPECT_EQ(m.visual->KindData(), nullptr);
            continue;
        }
        auto* b = static_cast<Z3D_TrailBlock*>(m.visual->KindData());
        ASSERT_NE(b, nullptr);
        if (c.kind == 1) {
            EXPECT_EQ(b->rect.capacity, 8u);
            EXPECT_EQ(b->rect.life, 2.0f);
            continue;
        }
        if (c.kind == 2) {
            EXPECT_EQ(b->skid.capacity, 8u);
            EXPECT_EQ(b->skid.points.size(), 8u);  // made at load
            EXPECT_EQ(b->skid.uvMode, 1u);
            EXPECT_EQ(b->skid.colour, 0xFF00FF00u);
            continue;
        }
        EXPECT_EQ(b->profiler.active, 1u);
        EXPECT_EQ(b->profiler.T.x, 2.5f);
        EXPECT_EQ(b->profiler.profiles, 6u);
    }
}

TEST(TrailModifier, VersionsBoundTheKindNumberingAndTheDrawMask) {
    Z3D_RegisterTrailKinds();
    struct Case {
        uint32_t version, storedKind;
        bool mask;
    } cases[] = {{2, 2, false}, {3, 3, false}, {6, 3, false}, {7, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const qeltest::Bytes bytes = Body(c.version, c.storedKind);
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader r(&stream, false);
        TRG_TrailModifier m;
        ASSERT_TRUE(TRG_ReadBody(m, r, c.version, 1));
        EXPECT_EQ(m.visual->kindNumber, 3u);
        EXPECT_EQ(m.visual->object.flags == 0x1234u, c.mask);
        EXPECT_EQ(m.visual->boxMin.y, -2.0f);  // the box after the fields the version has
        // Profiles need version 10: older blocks leave the kind inactive.
        auto* b = static_cast<Z3D_TrailBlock*>(m.visual->KindData());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->profiler.active, 0u);
        uint8_t rest[1];
        EXPECT_EQ(r.Read(rest, 1), 0u);  // the ignored word of versions below 3 was taken too
    }
    // Cut short anywhere: refused.
    const qeltest::Bytes whole = Body(10, 3);
    for (size_t cut : {size_t(2), size_t(7), whole.size() / 2, whole.size() - 1}) {
        MemoryStream stream(whole.data(), uint32_t(cut));
        StreamReader r(&stream, false);
        TRG_TrailModifier m;
        EXPECT_FALSE(TRG_ReadBody(m, r, 10, 1)) << cut;
    }
}

}  // namespace
