// Frames of a world holding a light, a particle component, a trail and a
// mesh-list visual farm, the renderer's render thread on: the components
// change on the main thread while the render thread draws the frame
// before, as in the program's loop. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "core/FrameTimer.h"
#include "core/bv/BoundingVolume.h"
#include "core/Random.h"
#include "modifiers/visual/LightModifier.h"
#include "modifiers/visual/ParticleModifier.h"
#include "modifiers/visual/TrailModifier.h"
#include "modifiers/visual/VisualFarm.h"
#include "render/device/Renderer.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/TrailKinds.h"
#include "render/materials/Visual.h"
#include "render/scene/ViewDesc.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MeshListVisual.h"
#include "render/visuals/ParticleVisual.h"
#include "world/tests/object_test_support.h"

namespace {

// What the render thread saw of one frame.
struct DrawnFrame {
    uint32_t lightColour = 0;
    uint32_t lightFlags = 0;
    uint8_t lightSecondByte = 0;
    float lightFar = 0;                 // an omni's far radius
    mth::Vector3 trailAt{0, 0, 0};      // the trail object's world translation
    mth::Box trailBox{};                // and its box
    uint32_t quads = 0;
    mth::Vector3 particlesAt{0, 0, 0};  // the particle visual's world translation
    mth::Box particlesBox{};            // and its box, as a cull reads them
    std::vector<float> slotsX;  // each used slot's translation x, in slot order
};

class RenderThreadFrame : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        ASSERT_TRUE(renderer_.CreateFrameResources());
        saved_ = g_Z3DRenderer;
        g_Z3DRenderer = &renderer_;
        renderer_.SelectCommandList(Z3D_Renderer::DefaultCommandList);
        renderer_.threaded = true;
        renderer_.viewDrawObserver = &Observe;
        current_ = this;
    }
    void TearDown() override {
        renderer_.WaitFrameEnd();
        renderer_.StopRenderThread();
        current_ = nullptr;
        if (particles && particles->visual->object.IsRegistered()) Z3D_UnfileVisual(&particles->visual->object);
        delete trail;
        delete light;
        delete farm;
        delete particles;
        if (generator && loa::GetInterface()->Release(generator)) delete generator;
        g_Z3DRenderer = saved_;
        renderer_.ReleaseBase();
        SYS_FrameTimer().frameTime = 0;
        ObjectTest::TearDown();
    }

    // The render side of a view: what a draw of the components reads.
    static void Observe(Z3D_Renderer& r, const Z3D_ViewDesc&) {
        RenderThreadFrame& t = *current_;
        DrawnFrame d;
        if (const LIG_LightModifier* l = t.light) {
            d.lightColour = l->light.record.color;
            d.lightFlags = l->light.record.flags;
            d.lightSecondByte = l->light.record.shadowBiasScale;
            if (const auto* p = l->light.Params<Z3D_LightOmniParams>()) d.lightFar = p->farSphere.radius;
        }
        if (t.particles) {
            Z3D_PARticule* v = t.particles->visual;
            d.particlesAt = v->object.worldMatrix.Translation();
            if (v->object.boundingVolume) v->object.boundingVolume->GetBox(d.particlesBox);
            v->BuildPackets(&v->object, 0);
            for (PAR_SubSystem* s : t.particles->subSystems)
                if (s) d.quads += s->element.BuiltQuadCount();
        }
        if (t.trail) {
            const Z3D_GeometricObject& o = t.trail->visual->object;
            d.trailAt = o.worldMatrix.Translation();
            if (o.boundingVolume) o.boundingVolume->GetBox(d.trailBox);
        }
        if (t.farm)
            if (const Z3D_MeshList* list = t.farm->visuals[0].meshList)
                for (uint32_t i = 0; i < list->instanceCount && i < list->instances.size(); ++i)
                    d.slotsX.push_back(list->instances[i].position[0]);
        t.Hold(r.frameWord);
        std::lock_guard lock(t.drawnMutex);
        t.drawn[r.frameWord] = d;
    }

    // The render thread stays in the held frame's view until Release (or,
    // should the main thread wait for that frame meanwhile, gives up after
    // a bound and says so).
    void HoldFrame(uint32_t frame) {
        std::lock_guard lock(gateMutex);
        heldFrame = frame;
    }
    void Hold(uint32_t frame) {
        std::unique_lock lock(gateMutex);
        if (frame != heldFrame) return;
        entered = true;
        gate.notify_all();
        if (!gate.wait_for(lock, std::chrono::seconds(10), [&] { return released; })) gaveUp = true;
    }
    bool WaitUntilHeld() {
        std::unique_lock lock(gateMutex);
        return gate.wait_for(lock, std::chrono::seconds(10), [&] { return entered; });
    }
    void Release() {
        std::lock_guard lock(gateMutex);
        released = true;
        gate.notify_all();
    }

    void Submit(uint32_t frame) {
        renderer_.WaitFrameEnd();
        Z3D_ViewDesc view;
        view.viewportId = 0;
        ASSERT_TRUE(renderer_.QueueView(view));
        renderer_.SubmitFrame(frame, 0);
    }

    Z3D_Renderer renderer_;
    Z3D_Renderer* saved_ = nullptr;
    static inline RenderThreadFrame* current_ = nullptr;

    LIG_LightModifier* light = nullptr;
    PAR_ParticleModifier* particles = nullptr;
    TRG_TrailModifier* trail = nullptr;
    VIF_Farm* farm = nullptr;
    ParticleGenerator* generator = nullptr;
    std::mutex drawnMutex;
    std::map<uint32_t, DrawnFrame> drawn;
    std::mutex gateMutex;
    std::condition_variable gate;
    uint32_t heldFrame = 0;
    bool entered = false, released = false, gaveUp = false;
};

mth::Transform Placed(float x, float y = 0) {
    mth::Transform t{};
    mth::MTH_TransformSetIdentity(t);
    t.position = {x, y, 0};
    return t;
}

// Each frame a script-level colour set, a particle step with its owner
// moved and its generator's box grown, and farm additions, deletions and
// moves, made while the frame before is drawn;
// the render thread draws each frame from what its list and its hand-over
// gave it.
TEST_F(RenderThreadFrame, LightsParticlesAndFarmSlotsArriveInTheFrameAfterTheirChange) {
    MTH_FillRandomTable();
    light = new LIG_LightModifier;
    light->light.record.color = 0xFF000000u;

    OBJ* o = Make({1, 2, 3});
    particles = new PAR_ParticleModifier;
    particles->owner = o;
    particles->SetSubSystemCount(1);
    particles->AddSubSystem(0, 255);
    generator = new ParticleGenerator;
    generator->mu32_MaxPart = 200;
    ASSERT_TRUE(generator->AllocStages(2, true));
    for (uint32_t i = 0; i < 2; ++i) {
        ParticleStage& s = generator->stages[i];
        s.mf32_LifeMin = s.mf32_LifeMax = 0.5f;
        s.mf32_SizeMinX = s.mf32_SizeMaxX = s.mf32_SizeMinY = s.mf32_SizeMaxY = 0.25f;
    }
    generator->mf32_NbPerSecInit = generator->mf32_NbPerSec = 600;
    loa::GetInterface()->Register(0x0F001A01, generator);
    particles->At(0)->SetGenerator(generator);
    particles->Reinit();
    ASSERT_EQ(particles->ListedElementCount(), 1u);
    // Filed, as the owner's filing does in the program: every step hands over.
    Z3D_FileVisual(&particles->visual->object, nullptr, 0);

    farm = new VIF_Farm;
    farm->flags |= VIF_Farm::FlagMeshList;
    farm->visuals.resize(1);
    farm->visuals[0].templ = std::make_unique<Z3D_GeometricObject>();
    for (int i = 0; i < 5; ++i) farm->AddInstance(0, -1, Placed(float(i)), true);

    constexpr uint32_t kFrames = 40;
    SYS_FrameTimer().frameTime = 1.0f / 30.0f;
    std::map<uint32_t, std::vector<float>> expectedSlots;
    std::map<uint32_t, float> expectedBoxTop;  // the box each step built
    uint32_t oldest = 0;
    // The one sub-system takes the box commands.
    particles->SetInt(55, 0);
    for (uint32_t f = 1; f <= kFrames; ++f) {
        // First the step, while nothing here has waited for the frame being drawn.
        OBJ_SetPosition(o, {float(f), 2, 3}, true, false);
        particles->Update();
        expectedBoxTop[f] = particles->visual->boxMax.y;
        // Reaches the element through the list; its box follows a step or two later.
        particles->SetVector(31, {1, float(f), 1});

        // The colour of the frame before is in place; this frame's set waits for the list.
        EXPECT_EQ(uint32_t(light->GetInt(1)), 0xFF000000u | (f - 1)) << "frame " << f;
        light->SetInt(1, int32_t(0xFF000000u | f));
        EXPECT_EQ(uint32_t(light->GetInt(1)), 0xFF000000u | (f - 1)) << "a get in the setting frame";

        VIF_Visual& v = farm->visuals[0];
        farm->AddInstance(0, -1, Placed(float(100 + f)), true);
        // The oldest live instance goes, and a middle one moves.
        while (v.instances[oldest].state & VIF_Instance::Free) ++oldest;
        farm->DeleteInstance(0, oldest);
        for (uint32_t i = uint32_t(v.instances.size()); i-- > 0;)
            if (!(v.instances[i].state & VIF_Instance::Free)) {
                if (i % 2 == f % 2) {
                    v.matrices[i].position.x += 0.5f;
                    farm->InstanceMoved(0, i);
                }
            }
        ASSERT_TRUE(farm->SlotsConsistent(0));
        std::vector<float> slots(v.used);
        for (size_t i = 0; i < v.instances.size(); ++i)
            if (!(v.instances[i].state & VIF_Instance::Free)) slots[size_t(v.instances[i].slot)] = v.matrices[i].position.x;
        expectedSlots[f] = slots;
        Submit(f);
    }
    renderer_.WaitFrameEnd();

    std::lock_guard lock(drawnMutex);
    ASSERT_EQ(drawn.size(), kFrames);
    uint32_t framesWithQuads = 0;
    for (uint32_t f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const DrawnFrame& d = drawn[f];
        EXPECT_EQ(d.lightColour, 0xFF000000u | f) << "the frame's list ran before its views";
        EXPECT_EQ(d.slotsX, expectedSlots[f]);
        EXPECT_LE(d.quads, generator->mu32_MaxPart);
        EXPECT_EQ(d.particlesAt.x, float(f)) << "the owner's place in the frame's step";
        EXPECT_EQ(d.particlesBox.maximum.y, expectedBoxTop[f]) << "the box the frame's step built";
        if (d.quads > 0) ++framesWithQuads;
    }
    EXPECT_GE(framesWithQuads, kFrames - 1) << "the particles are drawn from the first step on";
    EXPECT_GE(expectedBoxTop[kFrames], float(kFrames - 2)) << "the box grew with the sets";
    EXPECT_EQ(uint32_t(light->GetInt(1)), 0xFF000000u | kFrames);
}

}  // namespace

namespace {

// The light's getters answer from this side's copy while the render thread
// is still inside the frame: a set shows in the frame after it, the
// switch at once here and with the next list there, and the copy clamps
// as the render side does.
TEST_F(RenderThreadFrame, LightGettersAnswerWithoutWaitingForTheFrameBeingDrawn) {
    light = new LIG_LightModifier;
    Z3D_Light& l = light->light;
    l.lightKind = Z3D_LightOmni;
    ASSERT_NE(l.AllocParams(false), 0u);
    l.Params<Z3D_LightOmniParams>()->nearSphere.radius = 5;
    l.Params<Z3D_LightOmniParams>()->farSphere.radius = 6;
    l.record.color = 0xA0;
    l.record.flags = Z3D_Light::FlagEnabled;

    light->SetInt(1, 0xA1);
    light->SetFloat(101, 2.0f);  // below the near radius
    EXPECT_EQ(light->GetInt(1), 0xA0) << "the old value in the setting frame";
    HoldFrame(1);
    Submit(1);
    ASSERT_TRUE(WaitUntilHeld());

    // Frame 2 on this side, frame 1 still on the render thread.
    EXPECT_EQ(light->GetInt(1), 0xA1) << "the frame handed over shows";
    EXPECT_EQ(light->GetFloat(101), 5.0f) << "held to the near radius, as the render side holds it";
    light->SetInt(1, 0xA2);
    light->SetInt(700, 9);
    EXPECT_EQ(light->GetInt(1), 0xA1);
    EXPECT_EQ(light->GetInt(700), 64);
    light->SetInt(3, 1);
    EXPECT_EQ(light->GetInt(2) & 1, 0) << "the switch shows here at once";
    Release();
    Submit(2);
    renderer_.WaitFrameEnd();
    EXPECT_FALSE(gaveUp) << "a getter waited for the held frame";

    EXPECT_EQ(light->GetInt(1), 0xA2);
    EXPECT_EQ(light->GetInt(700), 9);
    EXPECT_EQ(light->GetInt(2) & 1, 0);
    // Nothing drawing, nothing handed over: the switch still shows here.
    light->SetInt(2, 1);
    EXPECT_EQ(light->GetInt(2) & 1, 1);
    EXPECT_EQ(light->GetInt(3) & 1, 1);

    std::lock_guard lock(drawnMutex);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].lightColour, 0xA1u);
    EXPECT_EQ(drawn[1].lightFar, 5.0f);
    EXPECT_EQ(drawn[1].lightFlags & 1, 1u) << "switched off after the frame was handed over";
    EXPECT_EQ(drawn[2].lightColour, 0xA2u);
    EXPECT_EQ(drawn[2].lightSecondByte, 9u);
    EXPECT_EQ(drawn[2].lightFlags & 1, 0u);
}

// A bone trail whose owner speeds up: each drawn frame has the matrix and
// the box of its own step, though the next step runs while it is drawn.
TEST_F(RenderThreadFrame, AMovingTrailIsDrawnWithEachFramesOwnPlaceAndBox) {
    Z3D_RegisterTrailKinds();
    OBJ* o = Make({0, 0, 0});
    trail = new TRG_TrailModifier;
    trail->owner = o;
    ASSERT_TRUE(trail->visual->SetKind(Z3D_TrailBlock::KindBone));
    Z3D_TRGQuorlData& q = static_cast<Z3D_TrailBlock*>(trail->visual->KindData())->bone;
    q.exponent = 5;
    q.samplePeriod = 0.001f;
    q.AllocateTrails();
    q.Prepare();

    constexpr uint32_t kFrames = 30;
    SYS_FrameTimer().frameTime = 1.0f / 30.0f;
    std::map<uint32_t, mth::Box> built;
    for (uint32_t f = 1; f <= kFrames; ++f) {
        OBJ_SetPosition(o, {0.1f * float(f * f), 1, 0}, true, false);
        trail->Update();
        ASSERT_NE(trail->GetBoundingVolume(), nullptr);
        trail->GetBoundingVolume()->GetBox(built[f]);
        Submit(f);
    }
    renderer_.WaitFrameEnd();

    std::lock_guard lock(drawnMutex);
    ASSERT_EQ(drawn.size(), kFrames);
    for (uint32_t f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        EXPECT_EQ(drawn[f].trailAt.x, 0.1f * float(f * f)) << "the owner's place in the frame's step";
        EXPECT_EQ(drawn[f].trailBox.maximum.x, built[f].maximum.x) << "the box the frame's step built";
    }
    EXPECT_GT(built[kFrames].maximum.x, built[kFrames / 2].maximum.x + 1.0f) << "the tail's box grew";
}

}  // namespace
