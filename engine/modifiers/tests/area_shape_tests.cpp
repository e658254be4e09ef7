// Sound-area shapes read from records written field by field in both byte
// orders: the fixed layouts' version gates, the tagged layout, the radii
// completed for older data, box trees, the limits a damaged record breaks,
// and copies that own what they hold.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/readers/AreaShape.h"
#include "testing/BigFileBuilder.h"

using qeltest::ResourceBuilder;

namespace {

// Writes shape records byte by byte, loads them through a StreamReader and compares the resulting
// fields. A table pairs a writer with a checker, and one loop runs each row in both byte orders,
// then reloads accepted records at every shorter length. Separate cases cover the factory, the
// aperture and cloning. The last part adds a fixture with real curve resources, where loading only
// asks for curves and ProcessRequests must run before their pointers can be looked at. Shapes are
// held by a pointer that gives them back through Release.
struct ShapeDeleter {
    void operator()(snd::AreaShape* s) const { s->Release(); }
};
using ShapePtr = std::unique_ptr<snd::AreaShape, ShapeDeleter>;

// The factory returns the base type; the downcast holds because kind 2 is the kind that makes an
// AreaShape. A null result passes through as an empty pointer, which the callers that load
// expected-good records assert on or would trip over.
ShapePtr NewShape() { return ShapePtr(static_cast<snd::AreaShape*>(snd::SND_CreateAreaShape(2))); }

// Vector pairs: pair i holds (i, 2i, 3i) and (-i, -2i, -3i).
void Pairs(ResourceBuilder& b, uint32_t n) {
    // Counting starts at 1, so two pairs fill vectors 0 to 3 and vector 3 is (-2, -4, -6). Later
    // checks pick single components by these positions.
    for (uint32_t i = 1; i <= n; ++i) {
        b.F32(float(i)).F32(2.0f * i).F32(3.0f * i);
        b.F32(-float(i)).F32(-2.0f * i).F32(-3.0f * i);
    }
}
// The stored box: minimum, maximum, centre, 4 skipped bytes.
void Box(ResourceBuilder& b, float m) {
    // The centre's z of 0.5 is not the midpoint of -m and m, so a check on it tells a stored
    // centre from a computed one.
    for (float f : {-m, -m, -m, m, m, m, 0.f, 0.f, 0.5f}) b.F32(f);
    // A nonzero filler: a reader that failed to step over it would take it for the next field.
    b.U32(0xDEADBEEF);
}
// A node: box, index count and indices, child count, children (each a leaf
// of one index).
void Node(ResourceBuilder& b, std::vector<uint16_t> indices, uint16_t children) {
    Box(b, 2);
    b.U16(uint16_t(indices.size()));
    for (uint16_t i : indices) b.U16(i);
    b.U16(children);
    // Child c carries the single index 10 + c, so the second child is recognised by 11. The
    // recursion ends there because each child is written with a child count of 0.
    for (uint16_t c = 0; c < children; ++c) Node(b, {uint16_t(10 + c)}, 0);
}

struct Row {
    const char* what;
    std::function<void(ResourceBuilder&)> write;
    bool loads;
    // Left null in rows that must not load; the loop moves on before calling it.
    std::function<void(const snd::AreaShape&)> check;
};

std::vector<float> Radii(const snd::AreaShape& s) { return s.maf_Radius; }

std::vector<Row> Rows() {
    using V = std::vector<float>;
    // The writers join Pairs, Box and Node with commas because these return nothing and cannot
    // continue a builder chain.
    return {
        {"version 0: one pair and nothing else",
         [](ResourceBuilder& b) { b.U32(0), Pairs(b, 1); }, true,
         [](const snd::AreaShape& s) {
             EXPECT_EQ(s.mu_VectCount, 1u);
             ASSERT_EQ(s.mat_Vect.size(), 2u);
             EXPECT_EQ(s.mat_Vect[1].z, -3.0f);
             EXPECT_EQ(s.mu_TransitionType, 0u);
             EXPECT_EQ(s.mt_BV.maximum.x, 1.0f) << "the box as constructed";
         }},
        {"version 1: its pairs and nothing else",
         [](ResourceBuilder& b) { b.U32(1).U32(2), Pairs(b, 2); }, true,
         [](const snd::AreaShape& s) {
             EXPECT_EQ(s.mu_VectCount, 2u);
             // Vector 2 is the first half of the second pair, hence x = 2.
             EXPECT_EQ(s.mat_Vect[2].x, 2.0f);
             EXPECT_TRUE(s.maf_Radius.empty());
         }},
        {"version 2 of type 1 becomes type 0 with two pairs",
         [](ResourceBuilder& b) { b.U32(2).U32(1), Pairs(b, 1), b.U32(1).U32(7).U32(8); }, true,
         [](const snd::AreaShape& s) {
             EXPECT_EQ(s.mu_TransitionType, 0u);
             // One pair is stored but two are reported: the vectors grow from two to four, the
             // stored ones stay in front, and the last one has x = 0.
             EXPECT_EQ(s.mu_VectCount, 2u);
             ASSERT_EQ(s.mat_Vect.size(), 4u);
             EXPECT_EQ(s.mat_Vect[0].x, 1.0f);
             EXPECT_EQ(s.mat_Vect[3].x, 0.0f);
         }},
        {"version 3 of type 3: curves 0 and 2, both radii and the box",
         [](ResourceBuilder& b) {
             // The order is version, pair count, pairs, type, then two curve keys. They land in
             // slots 0 and 2, and slot 1 keeps the no-key value 0xFFFFFFFF.
             b.U32(3).U32(1), Pairs(b, 1), b.U32(3).U32(0x11).U32(0x22);
             for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f}) b.F32(f);
             Box(b, 4);
         },
         true,
         [](const snd::AreaShape& s) {
             EXPECT_EQ(s.curveKeys[0], 0x11u);
             EXPECT_EQ(s.curveKeys[1], 0xFFFFFFFFu);
             EXPECT_EQ(s.curveKeys[2], 0x22u);
             EXPECT_EQ(Radii(s), (V{1, 2, 3, 4}));
             EXPECT_EQ(s.secondaryRadii, (V{5, 6, 7, 8}));
             EXPECT_EQ(s.mt_BV.minimum.y, -4.0f);
             EXPECT_EQ(s.mt_BV.centre.z, 0.5f);
         }},
        {"version 5 of type 4: radii 3 and 7 read as 3, 7, 3, 7, a tree and six words",
         [](ResourceBuilder& b) {
             b.U32(5).U32(2), Pairs(b, 2), b.U32(4).U32(0x31).U32(0x32).F32(3).F32(7);
             Box(b, 1);
             b.U8(9);  // no payload in the fixed layout
             // After the box this layout goes on with tag bytes: 1 brings the tree, 255 ends the
             // tags, and six words still follow.
             b.U8(1), Node(b, {0, 1}, 2);
             b.U8(255);
             for (int i = 0; i < 6; ++i) b.U32(0);
         },
         true,
         [](const snd::AreaShape& s) {
             EXPECT_EQ(Radii(s), (V{3, 7, 3, 7}));
             EXPECT_EQ(s.mu_TransitionFlag, 0u);
             ASSERT_NE(s.boxTree, nullptr);
             EXPECT_EQ(s.boxTree->indices, (std::vector<uint16_t>{0, 1}));
             ASSERT_NE(s.boxTree->children[1], nullptr);
             EXPECT_EQ(s.boxTree->children[1]->indices, (std::vector<uint16_t>{11}));
             EXPECT_EQ(s.boxTree->children[1]->children[0], nullptr) << "a leaf";
         }},
        {"version 5 of type 5: one radius read as two",
         [](ResourceBuilder& b) {
             // Type 5 stores one curve key and one radius here, where type 4 stores two of each.
             b.U32(5).U32(1), Pairs(b, 1), b.U32(5).U32(0x51).F32(4);
             Box(b, 1);
             b.U8(255);
             for (int i = 0; i < 6; ++i) b.U32(0);
         },
         true, [](const snd::AreaShape& s) { EXPECT_EQ(Radii(s), (V{4, 4})); }},
        {"version 6, tagged, type 4 with two radii is completed",
         [](ResourceBuilder& b) { b.U32(6).U8(3).U32(4).U8(4).U8(2).F32(3).F32(7).U8(255); }, true,
         [](const snd::AreaShape& s) { EXPECT_EQ(Radii(s), (V{3, 7, 3, 7})); }},
        {"version 7, type 4 with two radii is not",
         [](ResourceBuilder& b) { b.U32(7).U8(4).U8(2).F32(3).F32(7).U8(3).U32(4).U8(255); }, true,
         [](const snd::AreaShape& s) { EXPECT_EQ(Radii(s), (V{3, 7})); }},
        {"version 7, type 5 with one radius is completed",
         [](ResourceBuilder& b) { b.U32(7).U8(3).U32(5).U8(4).U8(1).F32(2.5f).U8(255); }, true,
         [](const snd::AreaShape& s) { EXPECT_EQ(Radii(s), (V{2.5f, 2.5f})); }},
        {"version 8, type 5 with one radius is not",
         [](ResourceBuilder& b) { b.U32(8).U8(3).U32(5).U8(4).U8(1).F32(2.5f).U8(255); }, true,
         [](const snd::AreaShape& s) { EXPECT_EQ(Radii(s), (V{2.5f})); }},
        {"every tag, and tag 9 read as absent",
         [](ResourceBuilder& b) {
             // In the tagged layout a byte names the field that follows. Tag 9 has no payload, so
             // the next byte is already tag 2 with its pair count.
             b.U32(8).U8(9).U8(2).U32(1), Pairs(b, 1);
             // Tag 8 carries the flag word; tags 5 and 6 carry a count byte before their values.
             // Three keys fill slots 0 to 2, so slot 3 stays at 0xFFFFFFFF.
             b.U8(8).U32(0x5).U8(5).U8(1).F32(9).U8(6).U8(3).U32(0xA).U32(0xB).U32(0xC);
             b.U8(7), Box(b, 6);
             b.U8(1), Node(b, {}, 0);
             b.U8(255);
         },
         true,
         [](const snd::AreaShape& s) {
             EXPECT_EQ(s.mu_VectCount, 1u);
             EXPECT_EQ(s.mu_TransitionFlag, 5u);
             EXPECT_EQ(s.secondaryRadii, (V{9}));
             EXPECT_EQ(s.curveKeys[2], 0xCu);
             EXPECT_EQ(s.curveKeys[3], 0xFFFFFFFFu);
             EXPECT_EQ(s.mt_BV.maximum.z, 6.0f);
             ASSERT_NE(s.boxTree, nullptr);
             EXPECT_TRUE(s.boxTree->indices.empty()) << "index count 0: no list";
         }},
        {"a repeated tag: the last wins",
         [](ResourceBuilder& b) { b.U32(8).U8(4).U8(2).F32(1).F32(2).U8(4).U8(1).F32(5).U8(255); }, true,
         [](const snd::AreaShape& s) { EXPECT_EQ(Radii(s), (V{5})); }},
        {"version 9", [](ResourceBuilder& b) { b.U32(9).U8(255); }, false, nullptr},
        {"nine curves", [](ResourceBuilder& b) {
             // All nine keys and the end tag are present, so the refusal comes from the count and
             // not from data running out.
             b.U32(8).U8(6).U8(9);
             for (int i = 0; i < 9; ++i) b.U32(uint32_t(i));
             b.U8(255);
         }, false, nullptr},
        {"three children", [](ResourceBuilder& b) { b.U32(8).U8(1), Node(b, {}, 3), b.U8(255); }, false, nullptr},
        {"a pair count past the data", [](ResourceBuilder& b) { b.U32(1).U32(0x10000000), Pairs(b, 1); }, false, nullptr},
        {"an index count past the data", [](ResourceBuilder& b) {
             // 65535 indices would need 131070 bytes, while only a few are left.
             b.U32(8).U8(1), Box(b, 1), b.U16(0xFFFF).U16(1).U16(0).U8(255);
         }, false, nullptr},
        {"a tree deeper than 64", [](ResourceBuilder& b) {
             b.U32(8).U8(1);
             // Writes 65 nodes with one child each; the leaf below makes 66 levels. The record is
             // complete, so only its depth can refuse it.
             for (int d = 0; d <= 64; ++d) Box(b, 1), b.U16(0).U16(1);
             Box(b, 1), b.U16(0).U16(0);
             b.U8(255);
         }, false, nullptr},
        {"no end tag", [](ResourceBuilder& b) { b.U32(8).U8(3).U32(1); }, false, nullptr},
    };
}

bool Load(snd::AreaShape& s, const qeltest::Bytes& bytes, bool bigEndian, size_t length) {
    // The stream sees just the first length bytes, which lets the caller cut a record short
    // without copying it. The byte order must match the one the builder wrote with.
    MemoryStream stream(bytes.data(), uint32_t(length));
    StreamReader r(&stream, bigEndian);
    return s.Load(nullptr, r) == 1;
}

TEST(AreaShape, LayoutsByVersionInBothByteOrdersAndEveryTruncation) {
    for (const Row& row : Rows()) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (big ? ", big-endian" : ", little-endian"));
            ResourceBuilder b(big);
            row.write(b);
            const qeltest::Bytes bytes = b.Payload();
            ShapePtr s = NewShape();
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(Load(*s, bytes, big, bytes.size()), row.loads);
            // A refused record has no fields to check, and cutting it shorter would show nothing
            // new.
            if (!row.loads) continue;
            row.check(*s);
            EXPECT_EQ(s->aperture, 1.0f);
            // Runs from 0 to one byte short of the whole, so even the last byte is required: an
            // end tag, the skipped word after a box, or the six closing words of version 5. Each
            // cut gets a new shape, so nothing left by one failed load reaches the next.
            for (size_t cut = 0; cut < bytes.size(); ++cut) {
                ShapePtr t = NewShape();
                EXPECT_FALSE(Load(*t, bytes, big, cut)) << "cut at " << cut;
            }
        }
    }
}

TEST(AreaShape, OnlyKindTwoMakesAShape) {
    for (uint32_t kind : {0u, 1u, 3u, 0xFFFFFFFFu}) EXPECT_EQ(snd::SND_CreateAreaShape(kind), nullptr) << kind;
    snd::AreaShapeBase* s = snd::SND_CreateAreaShape(2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 2u);
    // Held as a plain base pointer here, so the reference is given back by hand.
    s->Release();
}

TEST(AreaShape, ApertureIsHeldWithinZeroAndOne) {
    const struct {
        float in, out;
    } rows[] = {{-0.5f, 0.0f}, {2.0f, 1.0f}, {0.25f, 0.25f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
    // One shape serves all the rows, so each call must replace the previous value, not combine
    // with it.
    ShapePtr s = NewShape();
    for (const auto& r : rows) {
        s->SetAperture(r.in);
        EXPECT_EQ(s->aperture, r.out) << r.in;
    }
}

TEST(AreaShape, ACloneOwnsItsCopyAndStartsFullyOpen) {
    ResourceBuilder b;
    b.U32(8).U8(3).U32(4).U8(2).U32(2);
    Pairs(b, 2);
    // Version 8 does not complete two radii for type 4, so the source holds just {3, 7} when it is
    // cloned.
    b.U8(4).U8(2).F32(3).F32(7).U8(6).U8(1).U32(0x77).U8(1);
    Node(b, {4, 5}, 2);
    b.U8(255);
    const qeltest::Bytes bytes = b.Payload();
    ShapePtr s = NewShape();
    ASSERT_TRUE(Load(*s, bytes, false, bytes.size()));
    // Moves the source away from 1, so that a copied aperture would show in the clone.
    s->SetAperture(0.3f);
    ShapePtr c(static_cast<snd::AreaShape*>(s->Clone()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->aperture, 1.0f) << "the aperture is not copied";
    EXPECT_EQ(c->mu_TransitionType, 4u);
    EXPECT_EQ(c->mat_Vect.size(), 4u);
    EXPECT_EQ(c->curveKeys[0], 0x77u);
    // Two radii held: copied, then padded to four, never read past.
    EXPECT_EQ(c->maf_Radius, (std::vector<float>{3, 7, 0, 0}));
    EXPECT_TRUE(c->secondaryRadii.empty()) << "none in the source, none in the copy";
    ASSERT_NE(c->boxTree, nullptr);
    // Different addresses at the root and at a child show that the tree is copied in depth, not
    // shared.
    EXPECT_NE(c->boxTree.get(), s->boxTree.get());
    ASSERT_NE(c->boxTree->children[0], nullptr);
    EXPECT_NE(c->boxTree->children[0].get(), s->boxTree->children[0].get());
    EXPECT_EQ(c->boxTree->children[1]->indices, (std::vector<uint16_t>{11}));
    // The source goes; the copy keeps all it had.
    s.reset();
    // Read after the source was released, so a clone that still pointed into it would fail here.
    EXPECT_EQ(c->boxTree->indices, (std::vector<uint16_t>{4, 5}));
    EXPECT_EQ(c->mat_Vect[3].y, -4.0f);
}

}  // namespace

#include "core/math/Curve.h"
#include "testing/CurveBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/WorldServices.h"

namespace {

constexpr uint32_t kGainCurve = 0x0E001220;
constexpr uint32_t kWeightCurve = 0x0E001221;

class KeyedShapeCurves : public qeltest::WorldDataTest {};

// Fixed layout version 3, a type-3 shape: curve keys into slots 0 and 2,
// four radii, four secondary radii, the box (cut inside the radii).
qeltest::Bytes TubeShape(uint32_t gainKey, uint32_t weightKey, bool whole) {
    ResourceBuilder b;
    b.U32(3).U32(1);
    Pairs(b, 1);
    b.U32(3).U32(gainKey).U32(weightKey);
    // The short form stops after three of the four radii. Both curve keys have been written by
    // then, so a reader has them in hand when the data ends.
    for (int i = 0; i < (whole ? 8 : 3); ++i) b.F32(1.0f);
    if (whole) Box(b, 4);
    return b.Payload();
}

TEST_F(KeyedShapeCurves, AShapeReadWholeAsksForItsCurvesAndItsCloneSharesThem) {
    // Rises in a straight line from -20 at 0 to 0 at 1, which gives the -10 expected at 0.5. The
    // resources are added before Open.
    Add(kGainCurve, "gain.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, -20, 0)));
    Add(kWeightCurve, "weight.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, 0, 1, 1, 0)));
    Open();
    const qeltest::Bytes bytes = TubeShape(kGainCurve, kWeightCurve, true);
    ShapePtr s = NewShape();
    ASSERT_TRUE(Load(*s, bytes, false, bytes.size()));
    // Loading only places the requests; the curve pointers are checked after they have been
    // processed.
    wor::ProcessRequests();
    ASSERT_NE(s->curves[0], nullptr);
    ASSERT_NE(s->curves[2], nullptr);
    EXPECT_EQ(s->curves[1], nullptr) << "the slot no key names";
    EXPECT_NEAR(mth::MTH_CurveEvaluate(s->curves[0], 0.5f), -10.0f, 1e-5f);
    ShapePtr c(static_cast<snd::AreaShape*>(s->Clone()));
    EXPECT_EQ(c->curves[2], s->curves[2]);
    // One reference belongs to the source and one to the clone: the curve is shared, but each
    // shape counts for itself.
    EXPECT_EQ(loa::GetInterface()->GetRefCountByKey(kWeightCurve), 2);
    s.reset();
    // The weight curve falls from 1 to 0, so 0.25 gives 0.75. The source is gone by now, and the
    // clone's own reference keeps the curve loaded.
    EXPECT_NEAR(mth::MTH_CurveEvaluate(c->curves[2], 0.25f), 0.75f, 1e-5f) << "the copy keeps its curve";
    c.reset();
    // With the last shape released no reference remains, and neither curve can be found any more.
    EXPECT_EQ(wor::Find(kGainCurve), nullptr);
    EXPECT_EQ(wor::Find(kWeightCurve), nullptr);
}

TEST_F(KeyedShapeCurves, AShapeCutShortAsksForNothing) {
    Add(kGainCurve, "gain.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, -20, 0)));
    Open();
    const qeltest::Bytes bytes = TubeShape(kGainCurve, 0xFFFFFFFFu, false);
    ShapePtr s = NewShape();
    EXPECT_FALSE(Load(*s, bytes, false, bytes.size()));
    // Run even though no request is expected: one placed by the failed load would be carried out
    // here and the curve would then be found.
    wor::ProcessRequests();
    EXPECT_EQ(s->curves[0], nullptr);
    EXPECT_EQ(wor::Find(kGainCurve), nullptr);
}

}  // namespace
