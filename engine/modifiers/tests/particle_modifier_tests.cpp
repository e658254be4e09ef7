// The particle modifier: its bodies read from records written field by
// field over every version gate in both byte orders, the sub-system slots
// and ids, the element list, clones, and the parameter codes with the
// selection they act on.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "core/FrameTimer.h"
#include "core/Random.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/visual/ParticleModifier.h"
#include "render/effects/ParticleGenerator.h"
#include "render/visuals/ParticleVisual.h"
#include "core/math/Curve.h"
#include "testing/CurveBuilder.h"
#include "testing/DemoData.h"
#include "testing/ParticleComponentBuilder.h"
#include "testing/ParticleGeneratorBuilder.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGeneratorLoad.h"
#include "render/effects/SampledCurve.h"
#include "testing/RendererTestKit.h"
#include "testing/WorldTestKit.h"
#include "world/WorldPasses.h"
#include "world/WorldServices.h"
#include "world/tests/object_test_support.h"

namespace {

using qeltest::Bytes;
namespace parc = qeltest::parc;

class Particles : public objtest::ObjectTest {
protected:
    void TearDown() override {
        for (PAR_ParticleModifier* m : made_) delete m;
        made_.clear();
        // The test's own reference to the generators it shared.
        for (ParticleGenerator* g : shared_)
            if (loa::GetInterface()->Release(g)) delete g;
        ObjectTest::TearDown();
    }
    PAR_ParticleModifier* New() {
        auto* m = new PAR_ParticleModifier;
        made_.push_back(m);
        return m;
    }
    bool Read(PAR_ParticleModifier& m, const Bytes& body, uint32_t version, bool big = false, size_t cut = 0) {
        MemoryStream stream(body.data(), uint32_t(cut ? cut : body.size()));
        StreamReader r(&stream, big);
        const bool ok = PAR_ReadBody(m, r, version, 0x06001900);
        rest_ = r.Remaining();
        return ok;
    }
    // A generator the loader shares, as one loaded by key would be.
    ParticleGenerator* Shared(uint32_t key, uint32_t maxPart = 10, uint32_t drawClass = 0) {
        auto* g = new ParticleGenerator;
        g->mu32_MaxPart = maxPart;
        g->mu32_RenderMode = drawClass;
        g->AllocStages(2, true);
        loa::GetInterface()->Register(key, g);
        shared_.push_back(g);
        return g;
    }
    std::vector<PAR_ParticleModifier*> made_;
    std::vector<ParticleGenerator*> shared_;
    uint32_t rest_ = 0;
};

TEST_F(Particles, SlotBodiesAreReadByTheirVersionGatesInBothByteOrders) {
    parc::BlockLayout b0{.version = 0, .flags = 0x100, .mode = 5, .second = 7, .mask = 0x99};
    parc::BlockLayout b2{.version = 2, .flags = 0x107, .id = 4};
    parc::BlockLayout b4{.version = 4, .flags = 0x100, .id = 5, .x = 3, .settings = {0, 11}};
    parc::BlockLayout b5{.version = 5, .flags = 0x100, .id = 6};
    parc::BlockLayout b6{.version = 6, .id = 9, .settings = {10, 11, 12, 13, 14, 15, 16}};
    struct Case {
        const char* what;
        uint32_t version;
        std::vector<const parc::BlockLayout*> slots;
        // expected: ids (0 = empty slot), flags per slot, the visual's fields
        std::vector<uint8_t> ids;
        std::vector<uint32_t> flags;
        uint32_t mode, mask, colour;
    };
    const uint32_t constructed = PAR_ParticleModifier().visual->object.flags;
    const Case cases[] = {
        {"a v51 file keeps the draw mode and mask as constructed", 51, {&b6, nullptr, &b5}, {9, 0, 6},
         {0x107, 0, 0x100}, 3, constructed, 0xFFFFFFFFu},
        {"v52 reads the draw mode and mask", 52, {&b4}, {5}, {0}, 2, 0x55, 0xFFFFFFFFu},
        {"v53 reads the colour and size too", 53, {&b2, &b6}, {4, 9}, {0x7, 0x107}, 2, 0x55, 0xFF102030u},
        {"block version 0: no id, no matrix, no settings; the visual fields", 51, {&b0}, {1}, {0}, 5, 0x99,
         0xFFFFFFFFu},
    };
    for (bool big : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (big ? " (big-endian)" : ""));
            PAR_ParticleModifier* m = New();
            ASSERT_TRUE(Read(*m, parc::Slots({.version = c.version, .slots = c.slots}, big), c.version, big));
            EXPECT_EQ(rest_, 0u);
            ASSERT_EQ(m->SubSystemCount(), c.ids.size());
            for (size_t i = 0; i < c.ids.size(); ++i) {
                PAR_SubSystem* s = m->At(uint32_t(i));
                ASSERT_EQ(s != nullptr, c.ids[i] != 0) << i;
                if (!s) continue;
                EXPECT_EQ(s->id, c.ids[i]);
                EXPECT_EQ(s->Flags(), c.flags[i]);
            }
            EXPECT_EQ(m->visual->object.drawingLayer, c.mode);
            EXPECT_EQ(m->visual->object.flags, c.mask);
            EXPECT_EQ(m->visual->colour, c.colour);
            if (c.version >= 53) {
                EXPECT_EQ(m->visual->sizeScale, 2.5f);
            }
        }
    // The settings land by their numbers; the local matrix is the block's.
    PAR_ParticleModifier* m = New();
    ASSERT_TRUE(Read(*m, parc::Slots({.version = 51, .slots = {&b6, &b4}}), 51));
    EXPECT_EQ(std::vector<uint32_t>(m->At(0)->settings, m->At(0)->settings + 7),
              (std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(m->At(1)->settings[1], 11u);
    EXPECT_EQ(m->At(1)->Local().position.x, 3.0f);
}

TEST_F(Particles, SlotCountsAreHeldToThePayloadAndTheSlotsKept) {
    parc::BlockLayout b6{.version = 6, .id = 2};
    // 130 slots, the last two present: both read past, in step with the
    // stream, so the v53 fields after them are read right.
    std::vector<const parc::BlockLayout*> many(130, nullptr);
    many[0] = many[128] = many[129] = &b6;
    PAR_ParticleModifier* m = New();
    ASSERT_TRUE(Read(*m, parc::Slots({.version = 53, .slots = many}), 53));
    EXPECT_EQ(m->SubSystemCount(), 128u);
    EXPECT_EQ(m->visual->colour, 0xFF102030u);
    EXPECT_EQ(rest_, 0u);
    // Refused: a count more than the file holds, and every cut.
    EXPECT_FALSE(Read(*New(), parc::Slots({.version = 53, .slots = {&b6}, .storedCount = 1000000}), 53));
    const Bytes whole = parc::Slots({.version = 53, .slots = {&b6, nullptr, &b6}});
    for (size_t cut : {size_t(3), size_t(9), whole.size() / 2, whole.size() - 1})
        EXPECT_FALSE(Read(*New(), whole, 53, false, cut)) << cut;
    // Below 42 nothing is read.
    PAR_ParticleModifier* old = New();
    EXPECT_TRUE(Read(*old, whole, 41));
    EXPECT_EQ(old->SubSystemCount(), 0u);
    EXPECT_EQ(rest_, whole.size());
}

TEST_F(Particles, Version50NamesOneGeneratorByKey) {
    for (bool big : {false, true}) {
        PAR_ParticleModifier* m = New();
        ASSERT_TRUE(Read(*m, parc::Version50(4, 6, 0x1234, 0x02000077, 0, big), 50, big));
        ASSERT_EQ(m->SubSystemCount(), 1u);
        ASSERT_NE(m->At(0), nullptr);
        EXPECT_EQ(m->At(0)->id, 1u);
        EXPECT_EQ(m->At(0)->rayCastKey, 0x02000077u);
        EXPECT_EQ(m->visual->object.drawingLayer, 4u);
        EXPECT_EQ(m->visual->object.firstByte, 6u);
        EXPECT_EQ(m->visual->object.flags, 0x1234u);
    }
}

TEST_F(Particles, InlineGeneratorsAreReadByTheirVersionGates) {
    struct Case {
        const char* what;
        uint32_t version;
        bool big;
        uint8_t emission;
        std::vector<float> shape;
    };
    const Case cases[] = {
        {"v49, sphere", 49, false, 5, {1.5f, 0, 0, 1, 0}},
        {"v49 big-endian, box", 49, true, 1, {-1, -1, -1, 1, 1, 1, 0, 0, 0, 0}},
        {"v46 reads the trail mode, cylinder", 46, false, 9, {2, 3, 0, 0, 4, 0}},
        {"v45 reads the draw mask, point", 45, false, 0, {7, 8, 9}},
        {"v44 has no draw mask", 44, false, 5, {1.5f, 0, 0, 1, 0}},
        {"v43 has no pivot", 43, true, 5, {1.5f, 0, 0, 1, 0}},
        {"v42: the stage's eight values are defaults", 42, false, 5, {1.5f, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parc::InlineLayout g;
        g.version = c.version;
        g.emission = c.emission;
        g.shape = c.shape;
        g.stages = {parc::InlineStage{}, parc::InlineStage{.marker = true, .headerVersion = 1, .a = 8}};
        PAR_ParticleModifier* m = New();
        ASSERT_TRUE(Read(*m, parc::Inline(g, c.big), c.version, c.big));
        EXPECT_EQ(rest_, 0u);
        ASSERT_NE(m->At(0), nullptr);
        PAR_SubSystem& s = *m->At(0);
        ASSERT_NE(s.generator, nullptr);
        const ParticleGenerator& p = *s.generator;
        EXPECT_EQ(p.mu32_MaxPart, 200u);
        EXPECT_EQ(p.mf32_NbPerSecInit, 30.0f);
        EXPECT_EQ(p.mf32_NbPerSec, 30.0f);
        EXPECT_EQ(p.mt_AccMax.z, -2.0f);
        EXPECT_EQ(p.mu32_Orientation, 0u);
        EXPECT_EQ(p.mu32_RenderMode, 1u);  // draw byte 6: class 1
        EXPECT_EQ(p.mu32_SpeedDirMode, 14u);
        EXPECT_EQ(p.mf32_SimTimeInit, 0.05f);
        EXPECT_EQ(p.mu32_TrailMode, c.version >= 46 ? 2u : 0u);
        EXPECT_FLOAT_EQ(p.mf32_LoopDuration, 0.25f);  // 50 of 200
        EXPECT_EQ(p.mt_LocalPivot.x, c.version >= 44 ? 1.0f : 0.0f);
        EXPECT_EQ(m->visual->object.flags, c.version >= 45 ? 0x77u : PAR_ParticleModifier().visual->object.flags);
        EXPECT_EQ(m->visual->object.drawingLayer, 4u);
        EXPECT_EQ(m->visual->object.firstByte, 9u);
        EXPECT_EQ(p.mau32_TransfertMdfID[3], 6u);
        EXPECT_EQ(p.mat_Constraints[0].type, 1u);
        EXPECT_EQ(p.mat_Constraints[0].af32_Params[15], 115.0f);
        EXPECT_EQ(p.mt_BV.maximum.y, 2.0f);
        EXPECT_EQ(s.rayCastKey, 0x02000099u);
        switch (p.mu32_ShapeKind) {
        case 2:
            EXPECT_EQ(p.mt_Shape.Radius(), 1.5f);
            EXPECT_EQ(p.mt_InnerShape.Radius(), 0.25f);
            break;
        case 1: EXPECT_EQ(p.mt_InnerShape.BoxMax().x, 0.25f); break;
        case 5:
            EXPECT_EQ(p.mt_Shape.Height(), 3.0f);
            EXPECT_EQ(p.mt_Shape.Centre().z, 4.0f);
            break;
        case 0: EXPECT_EQ(p.mt_Shape.Centre().z, 9.0f); break;
        default: ADD_FAILURE() << p.mu32_ShapeKind;
        }
        ASSERT_EQ(p.stageCount, 2u);
        EXPECT_EQ(p.stages[1].mu16_MaterialIndex, 8u);  // after the marked header
        EXPECT_EQ(p.stages[0].mf32_LifeMax, 0.75f);
        EXPECT_EQ(p.stages[0].mau32_ColorKeysB[7], 0xFF00FF07u);
        EXPECT_EQ(p.stages[0].mf32_SizeMaxY, 0.4f);
        const uint16_t cols = c.version >= 43 ? 4 : 1, mode = c.version >= 43 ? 3 : 0;
        EXPECT_EQ(p.stages[0].mu16_UVMode, mode);
        EXPECT_EQ(p.stages[0].mu16_UVCols, cols);
        EXPECT_EQ(p.stages[0].mu16_AxisModeB, 6u);
    }
    // Stage counts past the payload or the limit, particle maximums past
    // the limit, and cuts, are refused.
    parc::InlineLayout g;
    g.storedStages = 1000;
    EXPECT_FALSE(Read(*New(), parc::Inline(g), 49));
    parc::InlineLayout many;
    many.maxPart = 0xFFFFFFF0u;
    EXPECT_FALSE(Read(*New(), parc::Inline(many), 49));
    const Bytes whole = parc::Inline(parc::InlineLayout{});
    for (size_t cut : {size_t(10), size_t(100), whole.size() / 2, whole.size() - 2})
        EXPECT_FALSE(Read(*New(), whole, 49, false, cut)) << cut;
}

TEST_F(Particles, SlotsIdsAndTheElementList) {
    PAR_ParticleModifier* m = New();
    m->SetSubSystemCount(200);
    EXPECT_EQ(m->SubSystemCount(), 128u);
    EXPECT_EQ(m->visual->emitters.size(), 128u);
    for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(m->At(i), nullptr);
    // Free ids fill gaps from 1.
    m->SetSubSystemCount(4);
    m->AddSubSystem(0, 1);
    m->AddSubSystem(1, 2);
    m->AddSubSystem(2, 4);
    EXPECT_EQ(m->AddSubSystem(3, 255)->id, 3u);
    uint32_t at = 0;
    EXPECT_EQ(m->FindSubSystem(0x104, &at), m->At(2));
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(m->FindSubSystem(77, &at), nullptr);
    EXPECT_EQ(at, 4u);
    // An occupied slot's sub-system is destroyed first, and the selection
    // with it.
    m->SetInt(55, 1);
    ASSERT_EQ(m->selected, m->At(1));
    const uint32_t oldHandle = m->At(1)->handle;
    m->AddSubSystem(1, 8);
    EXPECT_EQ(m->selected, nullptr);
    EXPECT_EQ(PAR_ResolveSubSystem(oldHandle), nullptr);
    EXPECT_EQ(m->At(1)->id, 8u);
    // Three sub-systems, the middle one without a generator.
    PAR_ParticleModifier* three = New();
    three->SetSubSystemCount(3);
    for (uint32_t i = 0; i < 3; ++i) three->AddSubSystem(i, 255);
    three->At(0)->SetGenerator(Shared(0x0F001901));
    three->At(2)->SetGenerator(Shared(0x0F001902));
    three->RebuildElementList();
    ASSERT_EQ(three->visual->emitters.size(), 3u);
    EXPECT_EQ(three->visual->emitters[0], &three->At(0)->element);
    EXPECT_EQ(three->visual->emitters[1], nullptr);
    EXPECT_EQ(three->visual->emitters[2], &three->At(2)->element);
    EXPECT_EQ(three->ListedElementCount(), 2u);
    // Shrinking destroys the sub-systems past the count and a selection
    // of one of them.
    three->SetInt(55, 2);
    three->SetSubSystemCount(1);
    EXPECT_EQ(three->selected, nullptr);
    EXPECT_EQ(three->GetInt(55), -1);
}

TEST_F(Particles, TheLowestFreeIdIsGivenWhateverTheSlotsHold) {
    PAR_ParticleModifier* m = New();
    m->SetSubSystemCount(128);
    // Ids 129..254 in slots 0..125, 1 and 2 in the last two.
    for (uint32_t i = 0; i < 126; ++i) m->AddSubSystem(i, 129 + i);
    m->AddSubSystem(126, 1);
    m->AddSubSystem(127, 2);
    EXPECT_EQ(m->AddSubSystem(125, 255)->id, 3u);  // 254's slot taken over
    EXPECT_EQ(m->FindSubSystem(254), nullptr);
    EXPECT_EQ(m->AddSubSystem(128, 255), nullptr);  // past the slots
}

TEST_F(Particles, ClonesShareTheGeneratorAndDrawTheirOwnElements) {
    OBJ* o = Make({1, 2, 3});
    PAR_ParticleModifier* m = New();
    m->owner = o;
    m->SetSubSystemCount(2);
    m->AddSubSystem(1, 7);
    ParticleGenerator* g = Shared(0x0F001903);
    m->At(1)->SetGenerator(g);
    m->At(1)->rayCastKey = 0x02000055;
    m->At(1)->Local().position = {4, 5, 6};
    m->At(1)->Flags() = 0x3;
    EXPECT_EQ(loa::GetInterface()->GetRefCount(g), 2);
    auto* c = static_cast<PAR_ParticleModifier*>(m->Clone(o, 0, nullptr));
    ASSERT_NE(c, nullptr);
    made_.push_back(c);
    ASSERT_EQ(c->SubSystemCount(), 2u);
    EXPECT_EQ(c->At(0), nullptr);
    ASSERT_NE(c->At(1), nullptr);
    EXPECT_EQ(c->At(1)->id, 7u);
    EXPECT_EQ(c->At(1)->generator, g);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(g), 3);
    EXPECT_EQ(c->At(1)->rayCastKey, 0x02000055u);
    EXPECT_EQ(c->At(1)->Local().position.y, 5.0f);
    EXPECT_EQ(c->At(1)->Flags(), 0x3u);
    // The copy's list holds its own element, not the source's.
    ASSERT_EQ(c->visual->emitters.size(), 2u);
    EXPECT_EQ(c->visual->emitters[1], &c->At(1)->element);
    // An inline generator is shared too, and outlives the first holder.
    PAR_ParticleModifier* in = New();
    in->owner = o;
    ASSERT_TRUE(Read(*in, parc::Inline(parc::InlineLayout{}), 49));
    auto* ic = static_cast<PAR_ParticleModifier*>(in->Clone(o, 0, nullptr));
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->At(0)->generator, in->At(0)->generator);
    in->SetSubSystemCount(0);
    EXPECT_EQ(ic->At(0)->generator->mu32_MaxPart, 200u);  // still alive (sanitizer build)
    delete ic;
}

TEST_F(Particles, ParameterCodesActOnTheSelectionOrEverySubSystem) {
    PAR_ParticleModifier* none = New();
    EXPECT_EQ(none->GetInt(59), 0);  // no array
    EXPECT_EQ(none->GetInt(50), 0);
    PAR_ParticleModifier* empty = New();
    empty->SetSubSystemCount(3);
    EXPECT_EQ(empty->GetInt(59), 1);
    EXPECT_EQ(empty->GetInt(55), -1);
    EXPECT_EQ(empty->GetInt(54), -1);
    EXPECT_EQ(empty->GetFloat(1), 0.0f);  // entry 0 null

    PAR_ParticleModifier* m = New();
    m->SetSubSystemCount(3);
    for (uint32_t i = 0; i < 3; ++i) m->AddSubSystem(i, 255);
    EXPECT_EQ(m->GetFloat(1), -1.0f);  // entry 0 without generator
    ParticleGenerator* mesh = Shared(0x0F001904, 10, 2);
    ParticleGenerator* quads = Shared(0x0F001905, 10, 0);
    m->At(0)->SetGenerator(mesh);
    m->At(1)->SetGenerator(quads);
    // No selection: a setter reaches every present sub-system.
    m->SetInt(6, 5000);
    EXPECT_EQ(mesh->mu32_MaxPart, 255u);
    EXPECT_EQ(quads->mu32_MaxPart, 1000u);
    // Selected by id, index or handle; getters read the selection.
    m->SetInt(54, 2);
    EXPECT_EQ(m->GetInt(55), 1);
    EXPECT_EQ(m->GetInt(54), 2);
    EXPECT_EQ(m->GetInt(6), 1000);
    m->SetInt(6, 7);
    EXPECT_EQ(quads->mu32_MaxPart, 7u);
    EXPECT_EQ(mesh->mu32_MaxPart, 255u);
    const int32_t h0 = m->GetInt(51);  // entry 0
    EXPECT_EQ(h0, int32_t(m->At(0)->handle));
    EXPECT_EQ(m->GetInt(52 | (3 << 16)), int32_t(m->At(2)->handle));  // id 3
    m->SetInt(53, h0);
    EXPECT_EQ(m->GetInt(53), h0);
    EXPECT_EQ(m->GetInt(55), 0);
    // A handle of another modifier's sub-system, or a stale one, selects nothing.
    PAR_ParticleModifier* other = New();
    other->SetSubSystemCount(1);
    other->AddSubSystem(0, 1);
    m->SetInt(53, int32_t(other->At(0)->handle));
    EXPECT_EQ(m->selected, nullptr);
    m->SetInt(53, 0x7FFF0001);
    EXPECT_EQ(m->selected, nullptr);
    // Index 200 is past the count: no selection.
    m->SetInt(55, 200);
    EXPECT_EQ(m->selected, nullptr);
    EXPECT_EQ(m->GetInt(51 | (200 << 16)), 0);

    // Stages and records counted from 1, checked.
    quads->stages[1].mf32_LifeMin = 4.5f;
    quads->stages[0].mau32_ColorKeysA[0] = 0x11223344u;
    quads->mat_Constraints[0].af32_Params[0] = 8.0f;
    quads->mat_Constraints[7].type = 3;
    m->SetInt(55, 1);
    struct FloatCase {
        uint32_t code, index;
        float value;
    } floats[] = {{100, 0x200, 4.5f}, {200, 1, 8.0f}, {100, 0x300, 0.0f}, {100, 0, 0.0f}, {200, 9, 0.0f}};
    for (const FloatCase& f : floats) EXPECT_EQ(m->GetFloat(f.code | (f.index << 16)), f.value) << f.code << " " << f.index;
    EXPECT_EQ(uint32_t(m->GetInt(104 | (0x100 << 16))), 0x11223344u);
    EXPECT_EQ(m->GetInt(104 | (0x900 << 16)), 0);
    EXPECT_EQ(m->GetInt(201 | (8 << 16)), 3);
    EXPECT_EQ(m->GetInt(201 | (0 << 16)), 0);
    EXPECT_EQ(m->GetInt(7), 2);
    const mth::Vector3* v = m->GetVector(300 | (1 << 16));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->x, 8.0f);
    EXPECT_EQ(m->GetVector(300 | (9 << 16)), nullptr);
    EXPECT_EQ(m->GetVector(77), nullptr);
    // Code 7 resets the stages.
    m->SetInt(7, 3);
    EXPECT_EQ(quads->stageCount, 3u);
    EXPECT_EQ(quads->stages[2].mau32_ColorKeysB[7], 0xFF808080u);
}

// Code 56 shows or hides a sub-system; for mesh instances a change puts
// the owner on the refresh list for its visibility, which the refresh run
// works out and clears.
TEST_F(Particles, ShowingMeshInstancesAsksTheOwnersVisibilityAgain) {
    OBJ* o = Make();
    PAR_ParticleModifier* m = New();
    m->owner = o;
    m->SetSubSystemCount(2);
    m->AddSubSystem(0, 1);
    m->AddSubSystem(1, 2);
    m->At(0)->SetGenerator(Shared(0x0F001906, 10, 2));
    m->At(1)->SetGenerator(Shared(0x0F001907, 10, 0));
    const bool visible = m->At(0)->GetInt(56, 0) != 0;
    WOR_RunRefreshList();
    ASSERT_EQ(o->refreshFlags, 0u);
    struct Step {
        const char* what;
        uint32_t subSystem;
        int32_t value;
        bool listed;
    } steps[] = {
        {"the value it has", 0, visible ? 1 : 0, false},
        {"quads change", 1, visible ? 0 : 1, false},
        {"mesh instances change", 0, visible ? 0 : 1, true},
        {"and back", 0, visible ? 1 : 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        m->At(s.subSystem)->SetInt(56, 0, s.value);
        EXPECT_EQ(m->At(s.subSystem)->GetInt(56, 0), s.value);
        EXPECT_EQ((o->refreshFlags & OBJ_R_Visibility) != 0, s.listed);
        if (!s.listed) continue;
        WOR_RunRefreshList();
        EXPECT_EQ(o->refreshFlags, 0u) << "cleared by the refresh run";
    }
}

TEST_F(Particles, TheFinishedTestWaitsForTheLastParticleAndTheCountOrLifetime) {
    PAR_ParticleModifier* m = New();
    m->SetSubSystemCount(2);
    m->AddSubSystem(0, 1);
    m->AddSubSystem(1, 2);
    ParticleGenerator* a = Shared(0x0F001906);
    ParticleGenerator* b = Shared(0x0F001907);
    m->At(0)->SetGenerator(a);
    m->At(1)->SetGenerator(b);
    a->mu32_EmitterCount = 5;
    PAR_SubSystem& s = *m->At(0);
    struct Case {
        const char* what;
        uint32_t live, emitted;
        float life, setting2, delay, setting3, elapsed;
        int32_t finished;
    } cases[] = {
        {"particles alive", 1, 5, 0, 0, 0, 0, 0, 0},
        {"count reached", 0, 5, 0, 0, 0, 0, 0, 1},
        {"count not reached, no lifetime", 0, 4, 0, 0, 0, 0, 100, 0},
        {"lifetime spent", 0, 4, 2, 0.5f, 1, 2, 3.0f, 1},
        {"lifetime not spent", 0, 4, 2, 0.5f, 1, 2, 2.9f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.element.liveCount = c.live;
        s.element.emittedCount = c.emitted;
        s.element.emitterTime = c.elapsed;
        a->mf32_EmitterLifeTime = c.life;
        a->mf32_StartDelay = c.delay;
        s.settings[2] = std::bit_cast<uint32_t>(c.setting2);
        s.settings[3] = std::bit_cast<uint32_t>(c.setting3);
        EXPECT_EQ(s.GetInt(59, 0), c.finished);
        // With none selected: the and over both; b never finishes.
        EXPECT_EQ(m->GetInt(59), 0);
        m->SetInt(55, 0);
        EXPECT_EQ(m->GetInt(59), c.finished);
        m->selected = nullptr;
    }
}

TEST_F(Particles, EachFrameStepsTheListedElementsAndRebuildsDirtyBounds) {
    OBJ* o = Make({1, 2, 3});
    PAR_ParticleModifier* m = New();
    m->owner = o;
    m->SetSubSystemCount(3);
    for (uint32_t i = 0; i < 3; ++i) m->AddSubSystem(i, 255);
    ParticleGenerator* a = Shared(0x0F001908, 50);
    ParticleGenerator* b = Shared(0x0F001909, 50);
    a->mt_BV.minimum = {-1, -1, -1}, a->mt_BV.maximum = {1, 1, 1};
    b->mt_BV.minimum = {0, 0, 0}, b->mt_BV.maximum = {2, 2, 2};
    a->mf32_NbPerSecInit = b->mf32_NbPerSecInit = 100;
    for (ParticleGenerator* g : {a, b}) g->stages[0].mf32_LifeMin = g->stages[0].mf32_LifeMax = 1.0f;
    qeltest::PublishedRenderer published;
    m->At(0)->SetGenerator(a);
    m->At(2)->SetGenerator(b);
    m->At(0)->Local().position = {10, 0, 0};
    m->Reinit();
    EXPECT_EQ(m->ListedElementCount(), 2u);
    SYS_FrameTimer().frameTime = 0.1f;
    m->Update();
    // The union of both boxes in their elements' frames.
    EXPECT_EQ(m->visual->boxMin.x, 0.0f);
    EXPECT_EQ(m->visual->boxMax.x, 11.0f);
    EXPECT_EQ(m->visual->boxMin.y, -1.0f);
    EXPECT_EQ(m->boundsDirty, 0u);
    EXPECT_GT(m->ActiveCount(), 0u) << "both elements emitted";
    EXPECT_EQ(m->At(1)->element.liveCount, 0u);
    // A box vector set goes out as a command: once the list has run, the
    // element's next step takes it and the bounds are rebuilt.
    m->SetInt(55, 2);
    m->SetVector(31, {2, 7, 2});
    m->Update();
    EXPECT_EQ(b->mt_BV.maximum.y, 2.0f) << "not before the list runs";
    published.RunQueued();
    m->Update();
    EXPECT_EQ(b->mt_BV.maximum.y, 7.0f);
    EXPECT_EQ(m->visual->boxMax.y, 7.0f);
    EXPECT_EQ(m->visual->boxMax.x, 11.0f);
    SYS_FrameTimer().frameTime = 0;
}

// The modifier hands the element its owner's transform each frame: between
// two frames the object moves by (0, 5, 0) or turns a quarter about z,
// and particles that follow it move with it, particles in its space turn
// about it, others stay. Still particles, so that only the carrying moves
// them; those born in the second frame are not carried.
TEST_F(Particles, ParticlesFollowOrTurnWithTheObjectTheModifierIsOn) {
    const mth::Matrix4 turnZ{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const struct Row {
        const char* what;
        uint32_t parFlags;
        bool turn;
        mth::Vector3 (*carried)(const mth::Vector3&);
    } rows[] = {
        {"following", ParticleGenerator::FlagFollowEmitter, false,
         [](const mth::Vector3& p) { return p + mth::Vector3{0, 5, 0}; }},
        // About the object's place (1, 2, 3): (x, y) from it becomes (-y, x).
        {"in its space", ParticleGenerator::FlagLocalSpace, true,
         [](const mth::Vector3& p) { return mth::Vector3{1 - (p.y - 2), 2 + (p.x - 1), p.z}; }},
        {"neither", 0, true, [](const mth::Vector3& p) { return p; }},
    };
    uint32_t key = 0x0F001920;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        OBJ* o = Make({1, 2, 3});
        PAR_ParticleModifier* m = New();
        m->owner = o;
        m->SetSubSystemCount(1);
        m->AddSubSystem(0, 255);
        ParticleGenerator* g = Shared(key++, 50);
        g->mf32_NbPerSecInit = 100;
        g->mu32_PARFlags = r.parFlags;
        g->stages[0].mf32_LifeMin = g->stages[0].mf32_LifeMax = 10.0f;
        qeltest::PublishedRenderer published;
        m->At(0)->SetGenerator(g);
        m->Reinit();
        SYS_FrameTimer().frameTime = 0.1f;
        m->Update();
        PARticuleElem& e = m->At(0)->element;
        const uint32_t born = e.slotsInUse;
        ASSERT_GT(born, 0u);
        std::vector<mth::Vector3> before;
        for (uint32_t i = 0; i < born; ++i) {
            Particle& p = e.particles[i];
            p.velocity = p.acceleration = {0, 0, 0};
            before.push_back(p.position);
        }
        if (r.turn) o->Current().rotation = o->Current().scaled = turnZ;
        else o->Current().position = {1, 7, 3};
        m->Update();
        ASSERT_GT(e.slotsInUse, born) << "the second frame's births";
        for (uint32_t i = 0; i < born; ++i) {
            const mth::Vector3 want = r.carried(before[i]), got = e.particles[i].position;
            EXPECT_NEAR(got.x, want.x, 1e-4f);
            EXPECT_NEAR(got.y, want.y, 1e-4f);
            EXPECT_NEAR(got.z, want.z, 1e-4f);
        }
    }
    SYS_FrameTimer().frameTime = 0;
}

// A sub-system's generator links its transfer slots to sub-systems of the
// object's particle modifiers by modifier id and sub-system id: what dies
// in the source is adopted by the linked elements, in its own modifier or
// another. A link naming nothing leaves its slot empty, and a linked
// sub-system destroyed empties the slot before anything is handed to it.
TEST_F(Particles, DyingParticlesReachTheSubSystemsTheGeneratorLinks) {
    OBJ* o = Make({1, 2, 3});
    auto attach = [&](uint16_t id) {
        auto* m = new PAR_ParticleModifier;
        m->id = id;
        EXPECT_TRUE(OBJ_AddComponent(o, m));  // the object's to delete
        m->owner = o;
        return m;
    };
    PAR_ParticleModifier* m = attach(4);
    PAR_ParticleModifier* other = attach(9);
    m->SetSubSystemCount(2);
    m->AddSubSystem(0, 1);
    m->AddSubSystem(1, 2);
    other->SetSubSystemCount(1);
    other->AddSubSystem(0, 3);
    ParticleGenerator* source = Shared(0x0F00190A, 20);
    source->mf32_NbPerSecInit = 100;
    source->mu32_PARFlags |= ParticleGenerator::FlagTransfers;
    for (uint32_t i = 0; i < 2; ++i) source->stages[i].mf32_LifeMin = source->stages[i].mf32_LifeMax = 0.05f;
    struct Link {
        uint32_t modifier, subSystem;
    } links[4] = {{4, 2}, {9, 3}, {77, 2}, {4, 7}};  // the last two name no modifier, no sub-system
    for (uint32_t i = 0; i < 4; ++i) {
        source->mau32_TransfertMode[i] = 9;  // on death
        source->mau32_TransfertMdfID[i] = links[i].modifier;
        source->mau8_TransfertElem[i] = uint8_t(links[i].subSystem);
    }
    // The receivers adopt what they are handed and emit nothing else.
    ParticleGenerator* adopters[2] = {Shared(0x0F00190B, 50), Shared(0x0F00190C, 50)};
    for (ParticleGenerator* g : adopters) {
        g->mu32_PARFlags |= ParticleGenerator::FlagTransferOnly;
        g->mu32_InTransfert = 1;
        g->stages[0].mf32_LifeMin = g->stages[0].mf32_LifeMax = 5.0f;
    }
    m->At(0)->SetGenerator(source);
    m->At(1)->SetGenerator(adopters[0]);
    other->At(0)->SetGenerator(adopters[1]);
    m->Reinit();
    other->Reinit();
    const PARticuleElem& e = m->At(0)->element;
    EXPECT_EQ(e.TransferTarget(0), &m->At(1)->element);
    EXPECT_EQ(e.TransferTarget(1), &other->At(0)->element);
    EXPECT_EQ(e.TransferTarget(2), nullptr);
    EXPECT_EQ(e.TransferTarget(3), nullptr);
    SYS_FrameTimer().frameTime = 0.05f;
    for (int i = 0; i < 8; ++i) {
        m->Update();
        other->Update();
    }
    EXPECT_GT(e.emittedCount, 0u);
    EXPECT_GT(m->At(1)->element.liveCount, 0u) << "the source's dead adopted in its own modifier";
    EXPECT_GT(other->At(0)->element.liveCount, 0u) << "and in the other";
    EXPECT_EQ(m->At(1)->element.emittedCount, 0u) << "adopted, not emitted";
    other->SetSubSystemCount(0);
    EXPECT_EQ(e.TransferTarget(1), nullptr);
    EXPECT_EQ(e.TransferTarget(0), &m->At(1)->element);
    // Dying on into the destroyed one's slot writes nothing (sanitizer build).
    for (int i = 0; i < 4; ++i) m->Update();
    EXPECT_GT(m->At(1)->element.liveCount, 0u);
    SYS_FrameTimer().frameTime = 0;
}

TEST_F(Particles, UnregisterWaitsForTheLoadersLastReference) {
    auto* m = new PAR_ParticleModifier;
    loa::Interface* loader = loa::GetInterface();
    loader->Register(0x06001909, m);
    loader->AddRef(m);
    m->SetSubSystemCount(2);
    m->AddSubSystem(1, 4);
    m->Unregister(true);
    EXPECT_EQ(m->SubSystemCount(), 2u) << "another holder keeps it whole";
    EXPECT_NE(m->At(1), nullptr);
    const uint32_t h = m->At(1)->handle;
    m->Unregister(true);  // the last: released and deleted
    EXPECT_EQ(PAR_ResolveSubSystem(h), nullptr);
}

// Curve keys of an inline generator land in the slots their place names.
class ParticleCurves : public qeltest::WorldDataTest {};

TEST_F(ParticleCurves, InlineCurveKeysFillTheSlotsTheirPlacesName) {
    constexpr uint32_t kFirst = 0x0E001920;
    for (uint32_t i = 0; i < 6; ++i)
        Add(kFirst + i, "c.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, 0, float(i + 1))));
    Open();
    parc::InlineLayout g;
    g.curves[0] = kFirst;      // the first stored: slot 7
    g.curves[3] = kFirst + 1;  // the fourth: slot 1
    parc::InlineStage st;
    st.curves[0] = kFirst + 2;   // key 1: stage slot 3
    st.curves[3] = kFirst + 3;   // key 4: slot 2
    st.curves[7] = kFirst + 4;   // key 8: slot 8 (7 stays empty)
    st.curves[24] = kFirst + 5;  // key 25: the fourth further slot
    st.curves[5] = 0xFFFFFFFFu;  // names nothing
    g.stages = {st};
    const Bytes body = parc::Inline(g);
    MemoryStream stream(body.data(), uint32_t(body.size()));
    StreamReader r(&stream, false);
    auto m = std::make_unique<PAR_ParticleModifier>();
    ASSERT_TRUE(PAR_ReadBody(*m, r, 49, 0x06001901));
    wor::ProcessRequests();
    ParticleGenerator& p = *m->At(0)->generator;
    auto top = [](const mth::Curve* c) { return c ? mth::MTH_CurveEvaluate(c, 1.0f) : -1.0f; };
    EXPECT_FLOAT_EQ(top(p.Curves()[6]), 1.0f);
    EXPECT_FLOAT_EQ(top(p.Curves()[0]), 2.0f);
    for (uint32_t i : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 11u}) EXPECT_EQ(p.Curves()[i], nullptr) << i;
    const ParticleStage& s = p.stages[0];
    EXPECT_FLOAT_EQ(top(s.mat_StageCurves[3].curve), 3.0f);
    EXPECT_FLOAT_EQ(top(s.mat_StageCurves[2].curve), 4.0f);
    EXPECT_FLOAT_EQ(top(s.mat_StageCurves[8].curve), 5.0f);
    EXPECT_EQ(s.mat_StageCurves[7].curve, nullptr);
    EXPECT_EQ(s.mat_StageCurves[1].curve, nullptr);
    EXPECT_FLOAT_EQ(top(s.mapo_StageCurves[3]), 6.0f);
    m.reset();  // the curves go with the generator
    EXPECT_EQ(wor::Find(kFirst), nullptr);
}

// The curve keys of a generator resource fill the slots of their stored
// places (the stage's sampled slots in their own order: 3, 4, then 0, 2,
// 1, 5, 6, 7, 8 to 21, then the plain ones); the modifier's preparation
// samples the stage curves that arrived.
TEST_F(ParticleCurves, GeneratorResourceCurveKeysFillTheirSlots) {
    constexpr uint32_t kFirst = 0x0E001940, kGenerator = 0x0E001950;
    for (uint32_t i = 0; i < 7; ++i)
        Add(kFirst + i, "c.crv", qeltest::CurveResource(qeltest::LinearStoredCurve(0, 1, 0, float(i + 1))));
    qeltest::parb::GeneratorLayout g;
    g.curves[4] = kFirst;      // the fifth stored: the swirl factor
    g.curves[7] = kFirst + 1;  // the eighth: the spin over time
    qeltest::parb::StageLayout st;
    st.curves[2] = kFirst + 2;   // alpha blend, the second of the five
    st.curves[7] = kFirst + 3;   // slot 7, version 5 on
    st.curves[18] = kFirst + 4;  // position offset x
    st.curves[12] = 0xFFFFFFFFu;  // names nothing
    st.plainCurves[1] = kFirst + 5;
    g.stages = {st};
    Add(kGenerator, "g.gen", qeltest::parb::Resource(g));
    Open();
    PAR_InstallEngineType();
    std::unique_ptr<ParticleGenerator> p(ReadNow<ParticleGenerator>(kGenerator, &PAR_GeneratorLoad));
    ASSERT_TRUE(p);
    wor::ProcessRequests();
    auto top = [](const mth::Curve* c) { return c ? mth::MTH_CurveEvaluate(c, 1.0f) : -1.0f; };
    EXPECT_FLOAT_EQ(top(p->mpo_SwirlFactor), 1.0f);
    EXPECT_FLOAT_EQ(top(p->mpo_SpinOverTime), 2.0f);
    for (uint32_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 10u, 11u}) EXPECT_EQ(p->Curves()[i], nullptr) << i;
    ParticleStage& s = p->stages[0];
    EXPECT_FLOAT_EQ(top(s.mat_StageCurves[2].curve), 3.0f);
    EXPECT_FLOAT_EQ(top(s.mat_StageCurves[7].curve), 4.0f);
    EXPECT_FLOAT_EQ(top(s.mat_StageCurves[18].curve), 5.0f);
    EXPECT_FLOAT_EQ(top(s.mapo_StageCurves[1]), 6.0f);
    for (uint32_t i : {0u, 1u, 3u, 4u, 12u, 21u}) EXPECT_EQ(s.mat_StageCurves[i].curve, nullptr) << i;
    p->Prepare();
    ASSERT_NE(s.mat_StageCurves[18].sampled, nullptr);
    EXPECT_FLOAT_EQ(s.mat_StageCurves[18].sampled->Evaluate(1.0f), 5.0f);
    p.reset();  // the curves go with the generator
    EXPECT_EQ(wor::Find(kFirst), nullptr);
}

// The demo's sheet sprites as the written demo data holds them, read by
// key from the start world's container.
class DemoSheetSprites : public qeltest::WorldDataTest {
protected:
    void OpenDemo() {
        ASSERT_TRUE(dir_.Valid());
        ASSERT_TRUE(qeltest::WriteDemoData(dir_ / "Data"));
        ASSERT_TRUE(ENG_CreateResourceServices());
        ASSERT_TRUE(ENG_OpenDataFolder(dir_ / "Data"));
        ASSERT_TRUE(ENG_SetupKernel());
        opened_ = true;
        ASSERT_TRUE(big::GetInterface()->OpenContainer(k_.container, big::kKindWorld));
        container_ = true;
    }
    void TearDown() override {
        if (container_) big::GetInterface()->CloseContainer();
        WorldDataTest::TearDown();
    }
    const qeltest::DemoSheetSprites k_ = qeltest::DemoSheetSpritesSetup();
    bool container_ = false;
};

// Its stage names the curves of the velocity's turn, the sideways offset,
// the spin's scale and the two size factors: they arrive through the
// curve loader and are sampled by the preparation, the others stay empty.
// Stepped, a particle runs through the sheet's cells as it ages, each
// rectangle one whole cell, while the turn bends its path away from its
// launch velocity and its size grows.
TEST_F(DemoSheetSprites, TheGeneratorLoadsItsCurvesAndItsParticlesCellsMoveAsTheyAge) {
    OpenDemo();
    MTH_FillRandomTable();
    std::unique_ptr<ParticleGenerator> g(ReadNow<ParticleGenerator>(k_.generator, &PAR_GeneratorLoad));
    ASSERT_TRUE(g);
    wor::ProcessRequests();
    ASSERT_EQ(g->stageCount, 1u);
    EXPECT_EQ(g->mu32_RenderMode, 4u);
    EXPECT_NE(g->mu32_CellAnim, 0u);
    ParticleStage& s = g->stages[0];
    g->Prepare();
    struct Slot {
        uint32_t slot;
        float atStart, atEnd;
    };
    const Slot shaped[] = {{5, k_.grow[0], k_.grow[1]}, {6, k_.grow[0], k_.grow[1]}, {11, 0, k_.turn},
                           {16, k_.spinScale[0], k_.spinScale[1]}, {18, k_.offset, -k_.offset}};
    for (uint32_t i = 0; i < ParticleStage::CurveSlots; ++i) {
        const Slot* named = std::find_if(std::begin(shaped), std::end(shaped), [i](const Slot& c) { return c.slot == i; });
        if (named == std::end(shaped)) {
            EXPECT_EQ(s.mat_StageCurves[i].sampled, nullptr) << "slot " << i;
            continue;
        }
        ASSERT_NE(s.mat_StageCurves[i].sampled, nullptr) << "slot " << i;
        EXPECT_NEAR(s.mat_StageCurves[i].sampled->Evaluate(0.0f), named->atStart, 1e-5f) << "slot " << i;
        EXPECT_NEAR(s.mat_StageCurves[i].sampled->Evaluate(0.999f), named->atEnd, 0.01f * std::fabs(named->atEnd))
            << "slot " << i;
    }

    PARticuleElem e;
    e.Bind(g.get());
    constexpr float dt = 1.0f / 30.0f;
    e.Emit(nullptr, {0, 0, 0}, {0, 0, 0}, 0.2f);  // the first particles
    ASSERT_GT(e.liveCount, 0u);
    const Particle& p = e.particles[0];
    const float birthSize = p.current.size[0];
    std::set<std::pair<float, float>> cells;
    float lastTurn = 0;
    for (int step = 0; step < 36; ++step) {
        e.Simulate(dt);
        ASSERT_EQ(p.stage, 0) << "step " << step;
        const ParticleState& c = p.current;
        SCOPED_TRACE(testing::Message() << "step " << step << ", rectangle " << c.uA << " " << c.vA << " " << c.uB
                                        << " " << c.vB);
        // One whole cell of the sheet.
        EXPECT_NEAR(c.uB - c.uA, 1.0f / float(k_.cols), 1e-6f);
        EXPECT_NEAR(c.vB - c.vA, 1.0f / float(k_.rows), 1e-6f);
        const float column = c.uA * float(k_.cols), row = (1.0f - c.vB) * float(k_.rows);
        EXPECT_NEAR(column, std::round(column), 1e-5f);
        EXPECT_NEAR(row, std::round(row), 1e-5f);
        cells.insert({c.uA, c.vA});
        // The way it moves turns further from the launch velocity.
        const float cosine = mth::MTH_Dot(p.direction, p.velocity) / mth::MTH_Norm(p.velocity);
        const float turn = std::acos(std::clamp(cosine, -1.0f, 1.0f)) * 180.0f / 3.14159265f;
        EXPECT_GE(turn, lastTurn - 1e-3f);
        EXPECT_NEAR(p.direction.z, 0.0f, 1e-5f) << "turned about z";
        lastTurn = turn;
    }
    // 1.2 s at the cell rate runs through six cells.
    EXPECT_GE(cells.size(), 5u);
    EXPECT_GT(lastTurn, 45.0f);
    EXPECT_GT(p.current.size[0], 1.2f * birthSize);
}

}  // namespace
