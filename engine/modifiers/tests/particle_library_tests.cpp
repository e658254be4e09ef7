// The PAR_ functions through their evaluation callbacks: sub-systems are
// passed by handle (a stale or foreign one does nothing and reads as 0),
// the current-modifier functions read slot 0, element parameters wait for
// the renderer's list and the element's next step.
#include <gtest/gtest.h>

#include <memory>

#include "bigfile/Loader.h"
#include "modifiers/tests/library_test_support.h"
#include "modifiers/visual/ParticleModifier.h"
#include "render/effects/ParticleGenerator.h"
#include "render/visuals/ParticleVisual.h"
#include "testing/RendererTestKit.h"

namespace {

constexpr uint32_t Par(uint32_t i) { return (i << 16) | PAR_TypeKey; }
constexpr uint32_t kSeti = Par(100), kGeti = Par(101), kSetf = Par(102), kGetf = Par(103), kSetv = Par(104),
                   kGetv = Par(105), kSetmat = Par(106);

class ParticleLibrary : public modtest::ScriptLibraryTest {
protected:
    void SetUp() override {
        ScriptLibraryTest::SetUp();
        PAR_RegisterLibrary();
        published = std::make_unique<qeltest::PublishedRenderer>();
    }
    void TearDown() override {
        made.clear();
        for (ParticleGenerator* g : shared)
            if (loa::GetInterface()->Release(g)) delete g;
        published.reset();
        ScriptLibraryTest::TearDown();
    }
    PAR_ParticleModifier* New(uint32_t slots) {
        made.push_back(std::make_unique<PAR_ParticleModifier>());
        made.back()->SetSubSystemCount(slots);
        return made.back().get();
    }
    ParticleGenerator* Shared(uint32_t key) {
        auto* g = new ParticleGenerator;
        g->mu32_MaxPart = 10;
        loa::GetInterface()->Register(key, g);
        shared.push_back(g);
        return g;
    }
    std::vector<std::unique_ptr<PAR_ParticleModifier>> made;
    std::vector<ParticleGenerator*> shared;
    std::unique_ptr<qeltest::PublishedRenderer> published;
};

TEST_F(ParticleLibrary, SubSystemFunctionsTakeHandlesAndAnswerNeutrallyForDeadOnes) {
    PAR_ParticleModifier* m = New(2);
    PAR_SubSystem* bare = m->AddSubSystem(0, 1);
    PAR_SubSystem* s = m->AddSubSystem(1, 2);
    ParticleGenerator* g = Shared(0x0F001910);
    s->SetGenerator(g);
    const uint32_t h = s->handle, hb = bare->handle;
    EXPECT_EQ(Call<float>(m, kGetf, hb, int32_t(1), int32_t(0)), -1.0f) << "no generator";
    EXPECT_EQ(Call<float>(m, kGetf, uint32_t(0), int32_t(1), int32_t(0)), 0.0f) << "null sub-system";
    Call<std::nullptr_t>(m, kSeti, h, int32_t(6), int32_t(0), int32_t(0));
    EXPECT_EQ(g->mu32_MaxPart, 0u) << "the particle maximum is set at once";
    EXPECT_EQ(Call<int32_t>(m, kGeti, h, int32_t(6), int32_t(0)), 0);
    // The element's parameters wait for the list and the element's step.
    Call<std::nullptr_t>(m, kSetf, h, int32_t(2), int32_t(0), 4.5f);
    Call<std::nullptr_t>(m, kSetv, h, int32_t(1), int32_t(0), mth::Vector3{0, 0, -3});
    EXPECT_EQ(Call<float>(m, kGetf, h, int32_t(2), int32_t(0)), 1.0f) << "the old value this frame";
    published->RunQueued();
    s->element.ApplyPendingCommands();
    EXPECT_EQ(Call<float>(m, kGetf, h, int32_t(2), int32_t(0)), 4.5f);
    EXPECT_EQ(Call<mth::Vector3>(m, kGetv, h, int32_t(1), int32_t(0)).z, -3.0f);
    EXPECT_EQ(Call<mth::Vector3>(m, kGetv, h, int32_t(77), int32_t(0)).x, 0.0f) << "no address: the zero vector";
    // The matrix's code is not used.
    mth::Matrix4 at = mth::Matrix4::Identity();
    at.SetTranslation({5, 6, 7});
    Call<std::nullptr_t>(m, kSetmat, h, int32_t(7), at);
    EXPECT_EQ(s->Local().position.y, 6.0f);
    at.SetTranslation({8, 9, 10});
    Call<std::nullptr_t>(m, kSetmat, h, int32_t(0), at);
    EXPECT_EQ(s->Local().position.y, 9.0f);
    // Destroyed: the handle names nothing, whatever reuses the memory.
    m->SetSubSystemCount(1);
    EXPECT_EQ(PAR_ResolveSubSystem(h), nullptr);
    Call<std::nullptr_t>(m, kSeti, h, int32_t(6), int32_t(0), int32_t(9));
    EXPECT_EQ(Call<int32_t>(m, kGeti, h, int32_t(6), int32_t(0)), 0);
    EXPECT_EQ(Call<mth::Vector3>(m, kGetv, h, int32_t(1), int32_t(0)).z, 0.0f);
}

TEST_F(ParticleLibrary, CurrentModifierFunctionsReadSlotZero) {
    PAR_ParticleModifier* none = New(0);
    EXPECT_EQ(Call<int32_t>(none, Par(14)), 0);
    EXPECT_EQ(Call<uint32_t>(none, Par(13)), 0u);
    // Slot 0 empty: no material even with slot 1 holding one.
    PAR_ParticleModifier* m = New(3);
    PAR_SubSystem* s1 = m->AddSubSystem(1, 1);
    ParticleGenerator* g = Shared(0x0F001911);
    s1->SetGenerator(g);
    s1->materialList = reinterpret_cast<Z3D_MaterialList*>(g);  // any non-null word stands for a list
    s1->element.liveCount = 4;
    EXPECT_EQ(Call<uint32_t>(m, Par(13)), 0u);
    EXPECT_EQ(Call<int32_t>(m, Par(14)), 0);
    // With slot 0: the sum skips the empty slot 2.
    PAR_SubSystem* s0 = m->AddSubSystem(0, 2);
    s0->element.liveCount = 3;
    EXPECT_EQ(Call<int32_t>(m, Par(14)), 7);
    s1->materialList = nullptr;
    // Viewport bits reach the visual's elements.
    m->RebuildElementList();
    Call<std::nullptr_t>(m, Par(107), uint32_t(0x5), uint32_t(0xF));
    EXPECT_EQ(s1->element.renderFlags & 0xF, 0x5u);
    // Another type's component is no target.
    EXPECT_EQ(Call<int32_t>(nullptr, Par(14)), 0);
}

TEST_F(ParticleLibrary, ModifierCodesHandOutHandlesThatSelect) {
    PAR_ParticleModifier* m = New(2);
    m->AddSubSystem(0, 3);
    PAR_SubSystem* s = m->AddSubSystem(1, 4);
    s->SetGenerator(Shared(0x0F001912));
    const int32_t h = m->GetInt(52 | (4 << 16));
    EXPECT_EQ(uint32_t(h), s->handle);
    Call<std::nullptr_t>(m, kSeti, uint32_t(h), int32_t(6), int32_t(0), int32_t(5000));
    EXPECT_EQ(s->generator->mu32_MaxPart, 1000u);
    m->SetInt(53, h);
    EXPECT_EQ(m->GetInt(54), 4);
    EXPECT_EQ(m->GetInt(6), 1000);
}

}  // namespace
