// The TRG_ functions through their evaluation callbacks: each one queues
// a command on the trail visual, applied only when the renderer runs its
// list, and only on the kind it is for; clones copy the kind's data.
#include <gtest/gtest.h>

#include <memory>

#include "modifiers/tests/library_test_support.h"
#include "modifiers/visual/TrailModifier.h"
#include "render/effects/TrailKinds.h"
#include "render/visuals/TrailVisual.h"
#include "testing/RendererTestKit.h"

namespace {

// Packs the function index into the high 16 bits over the library's key, so Trg(13) is 0x000D0000
// | TRG_TypeKey; the key must fit in the low 16 bits or it would run into the index.
constexpr uint32_t Trg(uint32_t i) { return (i << 16) | TRG_TypeKey; }

class TrailLibrary : public modtest::ScriptLibraryTest {
protected:
    // The trail kinds are registered before a test calls SetKind on a visual. The renderer is
    // published last, and TearDown drops it before the base fixture goes.
    void SetUp() override {
        ScriptLibraryTest::SetUp();
        Z3D_RegisterTrailKinds();
        TRG_RegisterLibrary();
        published = std::make_unique<qeltest::PublishedRenderer>();
    }
    void TearDown() override {
        published.reset();
        ScriptLibraryTest::TearDown();
    }
    // A generator of the kind with its data made.
    std::unique_ptr<TRG_TrailModifier> Of(uint32_t kind) {
        // Kinds 1 and 4 need a size before their storage is made, so capacity and trailCount are
        // set ahead of the allocating calls. Kind 2 gets nothing here; its test sets the capacity
        // and calls Prepare itself.
        auto m = std::make_unique<TRG_TrailModifier>();
        EXPECT_TRUE(m->visual->SetKind(kind));
        Z3D_TrailBlock& b = Block(*m);
        if (kind == 1) {
            b.rect.capacity = 8;
            b.rect.EnsureArray();
        }
        if (kind == 4) {
            b.bone.trailCount = 2;
            b.bone.AllocateTrails();
        }
        return m;
    }
    // Refers to the visual's own data, not a copy, so a reference taken before RunQueued shows
    // what the commands changed.
    static Z3D_TrailBlock& Block(TRG_TrailModifier& m) { return *static_cast<Z3D_TrailBlock*>(m.visual->KindData()); }
    void RunQueued() { published->RunQueued(); }
    std::unique_ptr<qeltest::PublishedRenderer> published;
};

TEST_F(TrailLibrary, BoneTrailCommandsApplyWhenTheListRunsInQueueOrder) {
    auto m = Of(4);
    auto& trails = Block(*m).bone.trails;
    // Freshly allocated trails are Running, so both are hidden by hand to give run and stop a
    // known start.
    trails[0].state = Z3D_TRGBoneTrail::Hidden;
    trails[1].state = Z3D_TRGBoneTrail::Hidden;
    Call<std::nullptr_t>(m.get(), Trg(13), int32_t(0));  // run
    Call<std::nullptr_t>(m.get(), Trg(14), int32_t(0));  // then stop, same frame
    Call<std::nullptr_t>(m.get(), Trg(14), int32_t(1));  // stop a hidden one
    Call<std::nullptr_t>(m.get(), Trg(13), int32_t(2));  // the count: nothing
    Call<std::nullptr_t>(m.get(), Trg(10), int32_t(1), mth::Vector3{1, 2, 3});
    Call<std::nullptr_t>(m.get(), Trg(11), int32_t(1), mth::Vector3{0, 1, 0});
    Call<std::nullptr_t>(m.get(), Trg(12), int32_t(1), 0.75f);
    EXPECT_EQ(trails[0].state, Z3D_TRGBoneTrail::Hidden) << "nothing before the list runs";
    EXPECT_EQ(m->BoneMode(0), Z3D_TRGBoneTrail::Hidden);
    RunQueued();
    // Proves the queue order: Hidden, run, then stop ends in Stopping. In the reverse order the
    // stop would leave the hidden trail alone, as it does for trail 1, and the run would come
    // last.
    EXPECT_EQ(m->BoneMode(0), Z3D_TRGBoneTrail::Stopping);
    EXPECT_EQ(m->BoneMode(1), Z3D_TRGBoneTrail::Hidden);
    // With two trails, index 2 is the first one out of range, and it reads as 0.
    EXPECT_EQ(m->BoneMode(2), 0);
    EXPECT_EQ(trails[1].offset.z, 3.0f);
    EXPECT_EQ(trails[1].direction.y, 1.0f);
    EXPECT_EQ(Block(*m).bone.directionMode, 7u);
    EXPECT_EQ(trails[1].width, 0.75f);
    Call<std::nullptr_t>(m.get(), Trg(15), int32_t(0));
    RunQueued();
    EXPECT_EQ(m->BoneMode(0), Z3D_TRGBoneTrail::Hidden);
    // The script form pushes nothing.
    Call<std::nullptr_t>(m.get(), Trg(16), int32_t(0));
}

TEST_F(TrailLibrary, RectangleCommandsKillByIdAndOtherKindsIgnoreThem) {
    auto m = Of(1);
    Z3D_TRGRectData& r = Block(*m).rect;
    r.id = 5;
    for (int i = 0; i < 3; ++i) Call<std::nullptr_t>(m.get(), Trg(1));
    r.id = 6;  // taken when the list runs: the three get 6
    RunQueued();
    ASSERT_EQ(r.live, 3u);
    // The pool of 8 will hold three rectangles of id 6 and then three of id 5, so the kills below
    // have to pick by id.
    r.id = 5;
    for (int i = 0; i < 3; ++i) Call<std::nullptr_t>(m.get(), Trg(1));
    RunQueued();
    ASSERT_EQ(r.live, 6u);
    // Takes a single rectangle of id 5, 6 live to 5; function 7 below takes the two that are left,
    // 5 to 3.
    Call<std::nullptr_t>(m.get(), Trg(6), int32_t(5));
    RunQueued();
    EXPECT_EQ(r.live, 5u);
    Call<std::nullptr_t>(m.get(), Trg(7), int32_t(5));
    RunQueued();
    EXPECT_EQ(r.live, 3u);  // the three of id 6 remain
    Call<std::nullptr_t>(m.get(), Trg(2), int32_t(1));
    RunQueued();
    EXPECT_EQ(r.recomputeNormal, 1u);
    // Consumes its one argument, does nothing.
    Call<std::nullptr_t>(m.get(), Trg(8), uint32_t(0));
    Call<std::nullptr_t>(m.get(), Trg(9));

    // On bone trails the rectangle commands change nothing.
    auto bones = Of(4);
    Call<std::nullptr_t>(bones.get(), Trg(1));
    Call<std::nullptr_t>(bones.get(), Trg(7), int32_t(0));
    RunQueued();
    EXPECT_EQ(Block(*bones).rect.live, 0u);
    // Still in the state allocation gave it, so neither command reached the bone data.
    EXPECT_EQ(bones->BoneMode(0), Z3D_TRGBoneTrail::Running);
}

TEST_F(TrailLibrary, SkidMarksStartAndStopOnlyWhenUpdated) {
    auto m = Of(2);
    Z3D_TRGSkidData& s = Block(*m).skid;
    s.capacity = 8;
    s.Prepare();
    Call<std::nullptr_t>(m.get(), Trg(4), int32_t(1));
    RunQueued();
    // The list run only records the request, 1 for start and -1 for stop.
    EXPECT_EQ(s.pending, 1);
    Call<std::nullptr_t>(m.get(), Trg(3));
    RunQueued();
    EXPECT_EQ(s.pending, -1);
}

TEST_F(TrailLibrary, ParameterSetsAreQueuedAndClonesCopyTheKindsData) {
    auto m = Of(3);
    const int32_t before = m->GetInt(3);
    // Parameter 3 is the visual's drawing layer: the 6 set here is read back from the clone's
    // object at the end.
    m->SetInt(3, 6);
    EXPECT_EQ(m->GetInt(3), before) << "the old value this frame";
    RunQueued();
    EXPECT_EQ(m->GetInt(3), 6);
    Block(*m).profiler.modelProfiles = 17;
    Block(*m).profiler.T = {1, 2, 3};
    m->materialIndex = 4;
    std::unique_ptr<MDF> c(m->Clone(nullptr, 0, nullptr));
    auto* t = static_cast<TRG_TrailModifier*>(c.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->visual->kindNumber, 3u);
    EXPECT_EQ(t->materialIndex, 4u);
    // Separate blocks, so the equal values below were copied and not shared.
    EXPECT_NE(t->visual->KindData(), m->visual->KindData());
    EXPECT_EQ(Block(*t).profiler.modelProfiles, 17u);
    EXPECT_EQ(Block(*t).profiler.T.y, 2.0f);
    EXPECT_EQ(t->visual->object.drawingLayer, 6u);
}

}  // namespace
