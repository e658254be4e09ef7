#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/math/Transform.h"
#include "kernel/Frame.h"
#include "kernel/Startup.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/RendererStartup.h"
#include "render/scene/ViewDesc.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/World.h"
#include "world/WorldPasses.h"

namespace {

std::vector<int> g_order;

class Recorder : public MDF {
public:
    explicit Recorder(int tag) : tag_(tag) { flags |= MDF_ApplyActive | MDF_RenderListMirror; }
    void PostUpdate() override { g_order.push_back(tag_); }
    void UpdateForViewport() override { g_order.push_back(1000 + tag_); }
    void OnPlacementChanged() override { g_order.push_back(2000 + tag_); }

private:
    int tag_;
};

class WorldPasses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ENG_SetupKernel());
        g_order.clear();
        Z3D_GetRenderer()->submittedViews.clear();
        Z3D_GetRenderer()->extraViewsEnabled = true;
    }
    void TearDown() override {
        for (OBJ* o : objects_) {
            OBJ_RemoveAllComponents(o);  // the recorders go with their objects
            OBJ_Delete(o);
        }
        ENG_DestroyKernel();
    }
    // A view point's record of the type with a texture to draw into.
    ENG_ExtraView Drawable(uint32_t type = 0) {
        ENG_ExtraView v{};
        v.SetWord(eng_view::Type, type);
        v.SetWord(eng_view::Width, 64);
        v.SetWord(eng_view::Height, 32);
        v.texture = &texture_;
        v.resultSlot = &target_;
        return v;
    }
    Z3D_Texture texture_, *target_ = nullptr;
    OBJ* Make(int tag, uint8_t rank) {
        OBJ* o = OBJ_Create();
        EXPECT_TRUE(OBJ_RebuildTransformBlocks(o, nullptr));
        o->renderRank = rank;
        auto* c = new Recorder(tag);
        c->owner = o;
        o->components.push_back(c);
        objects_.push_back(o);
        WOR_AddToRenderList(o);
        return o;
    }
    std::vector<OBJ*> objects_;
};

TEST_F(WorldPasses, FathersArePostUpdatedBeforeTheirChildrenAndEachObjectOnce) {
    OBJ* father = Make(1, 10);
    OBJ* child = Make(2, 0);
    Make(3, 5);  // a loner
    ASSERT_TRUE(OBJ_CreateHierarchy(child, father, father));
    WOR_PostUpdateRenderLists();
    EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3}));
    // The next pass visits everything again, once: one kernel bit flipped.
    g_order.clear();
    WOR_PostUpdateRenderLists();
    EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3}));
}

TEST_F(WorldPasses, HeldObjectWaitsForItsHoldersOwnerAndNoObjectIsSkipped) {
    OBJ* member = Make(1, 0);
    Make(2, 0);  // stored behind the held member
    OBJ* owner = Make(3, 5);
    MDF group;  // the holder component, carried by `owner`
    group.owner = owner;
    member->holder = &group;
    WOR_PostUpdateRenderLists();
    EXPECT_EQ(g_order, (std::vector<int>{3, 1, 2}));
    member->holder = nullptr;
}

TEST_F(WorldPasses, ObjectCreatedBetweenPassesIsVisitedByTheNextOne) {
    Make(1, 3);
    WOR_PostUpdateRenderLists();
    Make(2, 3);  // the kernel's parity flipped since the pass
    g_order.clear();
    WOR_PostUpdateRenderLists();
    EXPECT_EQ(g_order, (std::vector<int>{1, 2}));
}

// A father stored after its child is still placed first; a table template
// is only marked; every object is marked visited for the current parity.
TEST_F(WorldPasses, InitialPlacementPutsFathersFirstWhereverTheyStand) {
    World* w = WOR_NewWorld();
    ASSERT_NE(w, nullptr);
    OBJ* child = OBJ_Create();
    OBJ* table = OBJ_Create();
    OBJ* father = OBJ_Create();
    for (OBJ* o : {child, table, father}) {
        ASSERT_TRUE(OBJ_RebuildTransformBlocks(o, nullptr));
        o->status |= OBJ_S_InitOnce;
        objects_.push_back(o);
    }
    ASSERT_TRUE(OBJ_CreateHierarchy(child, father, father));
    table->status |= OBJ_S_TableBound;
    w->objects = {child, table, father};
    OBJ_KernelState* s = WOR_Objects();
    s->refresh.Clear();
    EngineKernel* k = ENG_GetKernel();
    const uint32_t parity = k->applyParity;
    WOR_RestoreInitialPositions(w);
    EXPECT_EQ(s->refresh.items, (std::vector<OBJ*>{father, child})) << "placed in this order, each once";
    EXPECT_NE(k->applyParity, parity) << "the pass flips the kernel's parity";
    for (OBJ* o : {child, table, father}) {
        EXPECT_EQ((o->status & OBJ_S_ApplyParity) != 0, parity != 0);
        EXPECT_FALSE(o->status & OBJ_S_ForceApply);
    }
    for (OBJ* o : s->refresh.items) o->refreshFlags = 0;
    s->refresh.Clear();
    w->objects.clear();
    WOR_FreeWorldRecord(w);
}

TEST_F(WorldPasses, TheEleventhExtraViewOfAFrameIsDropped) {
    mth::Transform t;
    MTH_TransformSetIdentity(t);
    t.position = {1, 2, 3};
    ENG_ExtraView v{};
    for (int i = 0; i < 11; ++i) WOR_QueueExtraView(v, t);
    EngineKernel* k = ENG_GetKernel();
    EXPECT_EQ(k->extraViewCount, 10);
    float m[16];
    std::memcpy(m, k->extraViews[0].bytes + 12, sizeof m);
    EXPECT_FLOAT_EQ(m[12], 1.0f);
    EXPECT_FLOAT_EQ(m[4 * 1 + 2], -1.0f) << "row 1 is the negated Z axis";
    EXPECT_FLOAT_EQ(m[4 * 2 + 1], 1.0f) << "row 2 is the Y axis";
}

TEST_F(WorldPasses, ViewportFlagsDecideWhatIsRenderedAndWhereExtraViewsGo) {
    EngineKernel* k = ENG_GetKernel();
    for (auto& v : k->viewports) v.flags = ENG_ViewportOff;
    k->viewports[1].flags = ENG_ViewportNoPerFrame;
    k->viewports[2].flags = ENG_ViewportKeepViewFlag;
    OBJ* o = Make(7, 0);
    WOR_AddToPerFrameList(o);
    mth::Transform t;
    MTH_TransformSetIdentity(t);
    WOR_QueueExtraView(Drawable(), t);

    WOR_ListActiveViewports();
    EXPECT_EQ(k->activeViewports[0], 1);
    EXPECT_EQ(k->activeViewports[1], 2);
    EXPECT_EQ(k->activeViewports[2], -1);

    WOR_RenderViewports(0);
    // viewport 1 skipped the per-frame list and left the extra view queued;
    // viewport 2 ran the list and rendered the extra view before its own.
    EXPECT_EQ(g_order, (std::vector<int>{1007}));
    EXPECT_EQ(k->extraViewCount, 0);
    Z3D_GetRenderer()->SubmitFrame(0, 0);
    const auto& views = Z3D_GetRenderer()->submittedViews;
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0].viewportId, 1u);
    EXPECT_TRUE(views[0].flags & 0x20) << "view flag set unless the viewport keeps it";
    EXPECT_EQ(views[2].viewportId, 2u);
    EXPECT_FALSE(views[2].flags & 0x20);
}

TEST_F(WorldPasses, AFrameOfFourViewportsAndTenExtraViewsHandsOverTheFirstTen) {
    EngineKernel* k = ENG_GetKernel();
    for (auto& v : k->viewports) v.flags = 0;
    mth::Transform t;
    MTH_TransformSetIdentity(t);
    for (int i = 0; i < ENG_MaxExtraViews; ++i) WOR_QueueExtraView(Drawable(), t);
    WOR_RenderFrame(0, true);
    // Viewport 0 renders the extra views first: they fill the frame's ten
    // views, and every later view is dropped.
    const auto& views = Z3D_GetRenderer()->submittedViews;
    ASSERT_EQ(views.size(), size_t(Z3D_Renderer::MaxViewsPerFrame));
    static_assert(ENG_MaxExtraViews >= Z3D_Renderer::MaxViewsPerFrame);
}

// The record read at the places the view point writes: its type at byte
// 4, its size at 220 and 224, its field of view at 228.
TEST_F(WorldPasses, AnExtraViewIsDrawnOffScreenIntoItsTextureFromItsOwnCamera) {
    Z3D_ViewDesc main;
    main.viewport.camera.fieldOfView = 0.9f;
    main.viewport.camera.nearDistance = 0.25f;
    main.viewport.camera.farDistance = 700.0f;
    mth::Transform t;
    MTH_TransformSetIdentity(t);
    t.position = {1, 2, 3};
    struct Case {
        const char* what;
        uint32_t type;
        float fieldOfView, drawnWith;
    } cases[] = {
        {"its own field of view", 0, 1.5f, 1.5f},
        {"clamped above", 0, 9.0f, 2.8f},
        {"clamped below", 0, 0.001f, 0.05f},
        {"type 3: the kernel's", 3, 1.5f, 0.9f},
    };
    EngineKernel* k = ENG_GetKernel();
    Z3D_Renderer* r = Z3D_GetRenderer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ENG_ExtraView v = Drawable(c.type);
        v.SetFloat(eng_view::FieldOfView, c.fieldOfView);
        k->extraViewCount = 0;
        WOR_QueueExtraView(v, t);
        ASSERT_EQ(k->extraViewCount, 1);
        r->submittedViews.clear();
        WOR_RenderExtraView(k->extraViews[0], main);
        r->SubmitFrame(0, 0);
        ASSERT_EQ(r->submittedViews.size(), 1u);
        const Z3D_ViewDesc& view = r->submittedViews[0];
        EXPECT_TRUE(view.IsOffscreen());
        EXPECT_EQ(view.target.kind, c.type);
        EXPECT_EQ(view.target.Width(), 64u);
        EXPECT_EQ(view.target.Height(), 32u);
        EXPECT_EQ(view.target.alias, &texture_);
        EXPECT_EQ(view.target.holder, &target_) << "the target stays with the view point";
        EXPECT_FLOAT_EQ(view.viewport.camera.fieldOfView, c.drawnWith);
        EXPECT_EQ(view.viewport.camera.nearDistance, 0.25f) << "the main view's: the record has none";
        EXPECT_EQ(view.viewport.camera.farDistance, 700.0f);
        EXPECT_EQ(view.viewport.camera.world.Translation().y, 2.0f) << "the owner's place";
        EXPECT_EQ(view.viewport.camera.world.Row(1).z, -1.0f) << "its negated Z axis";
    }
    // Without a texture or a size nothing can be drawn: no view.
    ENG_ExtraView bare = Drawable();
    bare.texture = nullptr;
    ENG_ExtraView flat = Drawable();
    flat.SetWord(eng_view::Height, 0);
    r->submittedViews.clear();
    WOR_RenderExtraView(bare, main);
    WOR_RenderExtraView(flat, main);
    r->SubmitFrame(0, 0);
    EXPECT_TRUE(r->submittedViews.empty());
}

// A mirror reflects the main view through the plane across the view
// point's second axis (its owner's Z axis), through the view point; the
// plane goes back into the record.
TEST_F(WorldPasses, AMirrorReflectsTheMainViewThroughThePlaneOfTheViewPoint) {
    mth::Transform t;
    MTH_TransformSetIdentity(t);
    t.position = {0, 0, 2};  // a floor mirror 2 up
    EngineKernel* k = ENG_GetKernel();
    k->extraViewCount = 0;
    WOR_QueueExtraView(Drawable(4), t);
    ASSERT_EQ(k->extraViewCount, 1);
    Z3D_ViewDesc main;
    mth::Matrix4 eye = mth::Matrix4::Identity();
    eye.SetTranslation({0, -5, 7});
    OBJ_TransformSetMatrix(main.viewport.camera, eye);
    Z3D_Renderer* r = Z3D_GetRenderer();
    r->submittedViews.clear();
    WOR_RenderExtraView(k->extraViews[0], main);
    float plane[4];
    std::memcpy(plane, k->extraViews[0].bytes + 204, sizeof plane);
    EXPECT_FLOAT_EQ(std::fabs(plane[2]), 1.0f) << "normal along the owner's Z axis";
    EXPECT_FLOAT_EQ(plane[3], 0.005f - plane[2] * 2.0f) << "0.005 less the normal's reach to the view point";
    r->SubmitFrame(0, 0);
    ASSERT_EQ(r->submittedViews.size(), 1u);
    const Z3D_ViewDesc& view = r->submittedViews[0];
    EXPECT_EQ(view.target.kind, 4u);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(view.target.MirrorPlane()[i], plane[i]);
    // The eye seen in the mirror: as far below the plane as it stands above,
    // looking as the main view does with its height turned over.
    const mth::Matrix4& seen = view.viewport.camera.world;
    const float reach = plane[2] * 7.0f + plane[3];
    EXPECT_NEAR(seen.Translation().x, 0.0f, 1e-4f);
    EXPECT_NEAR(seen.Translation().y, -5.0f, 1e-4f);
    EXPECT_NEAR(seen.Translation().z, 7.0f - 2.0f * reach * plane[2], 1e-4f);
    EXPECT_NEAR(seen.Row(0).x, 1.0f, 1e-5f);
    EXPECT_NEAR(seen.Row(1).y, 1.0f, 1e-5f);
    EXPECT_NEAR(seen.Row(2).z, -1.0f, 1e-5f);
}

TEST_F(WorldPasses, ViewRectangleIsDefinedForAnyStoredFraction) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    ENG_Viewport v;
    const float cases[4] = {0.5f, 0.25f, std::nanf(""), 1e30f};
    std::memcpy(v.rect, cases, sizeof cases);
    Z3D_ViewDesc view;
    WOR_SetupView(0, v, view);
    const uint32_t w = r->screenWidth, h = r->screenHeight;
    ASSERT_GT(w, 0u);
    const Z3D_ViewRect& rect = view.viewport.rect;
    EXPECT_EQ(rect.x, (w + 1) / 2);
    EXPECT_EQ(rect.y, (h + 2) / 4);
    EXPECT_EQ(rect.width, 1u) << "NaN";
    EXPECT_EQ(rect.height, uint32_t(INT32_MAX) - 1) << "saturated, less the pixel past the screen";
}

// After the renderer's shut-down (the program's display goes before its
// worlds) a frame still runs its game side and queues no view.
TEST_F(WorldPasses, WithoutARendererTheFrameRunsItsGameSideAndQueuesNothing) {
    EngineKernel* k = ENG_GetKernel();
    for (auto& v : k->viewports) v.flags = ENG_ViewportOff;
    k->viewports[0].flags = 0;
    OBJ* o = Make(7, 0);
    WOR_AddToPerFrameList(o);
    Z3D_ShutdownRenderer();
    ASSERT_EQ(Z3D_GetRenderer(), nullptr);
    EXPECT_FALSE(ENG_RendererThreaded());
    mth::Transform t;
    MTH_TransformSetIdentity(t);
    WOR_QueueExtraView(ENG_ExtraView{}, t);
    EXPECT_EQ(k->extraViewCount, 0);
    Z3D_SetCommandList(1);
    WOR_RenderFrame(0, true);
    // The inline post-update pass and the viewport's per-frame list ran.
    EXPECT_EQ(g_order, (std::vector<int>{7, 1007}));
    k->movieFlag = 1;
    WOR_RenderFrame(0, true);
    k->movieFlag = 0;
    EXPECT_EQ(g_order, (std::vector<int>{7, 1007, 7}));
}

TEST_F(WorldPasses, WhileAMoviePlaysNothingIsDrawnAndRefreshWaits) {
    EngineKernel* k = ENG_GetKernel();
    OBJ_KernelState* s = WOR_Objects();
    OBJ* o = Make(1, 0);
    o->refreshFlags = 0x81;
    s->refresh.Push(o);
    k->movieFlag = 1;
    const uint32_t frames = Z3D_GetRenderer()->submittedFrames;
    WOR_RenderFrame(0, true);
    EXPECT_EQ(Z3D_GetRenderer()->submittedFrames, frames);
    EXPECT_EQ(s->refresh.Count(), 1u);
    EXPECT_EQ(g_order, (std::vector<int>{1})) << "the post-update pass still runs";
    k->movieFlag = 0;
    s->refresh.Clear();
    o->refreshFlags = 0;
}

TEST_F(WorldPasses, NotifyListTellsEveryComponentOnceAndEmpties) {
    OBJ_KernelState* s = WOR_Objects();
    OBJ* a = Make(1, 0);
    OBJ* b = Make(2, 0);
    b->components.push_back(nullptr);  // an empty slot is passed over
    for (OBJ* o : {a, b}) {
        o->status |= OBJ_S_InNotifyList;
        s->notify.Push(o);
    }
    WOR_RunNotifyList();
    EXPECT_EQ(g_order, (std::vector<int>{2001, 2002}));
    EXPECT_EQ(s->notify.Count(), 0u);
    EXPECT_FALSE(a->status & OBJ_S_InNotifyList);
    EXPECT_FALSE(b->status & OBJ_S_InNotifyList);
}

// A component that pauses its own object: the components after it wait,
// whatever the place of the pausing one.
class Pauser : public MDF {
public:
    explicit Pauser(int tag) : tag_(tag) { flags |= MDF_ApplyActive | MDF_RenderListMirror; }
    void PostUpdate() override {
        g_order.push_back(tag_);
        static_cast<OBJ*>(owner)->status |= OBJ_S_RenderPaused;
    }

private:
    int tag_;
};

TEST_F(WorldPasses, AComponentThatPausesItsObjectStopsTheLaterOnesOfThatObjectOnly) {
    struct Case {
        int pauserPlace;  // -1: the object is paused before the pass
        std::vector<int> order;
    };
    const Case cases[] = {
        {-1, {9}},
        {0, {1, 9}},
        {1, {1, 2, 9}},
    };
    for (const Case& c : cases) {
        OBJ* o = Make(1, 0);
        delete o->components[0];
        o->components.clear();
        for (int place = 0; place < 3; ++place) {
            MDF* m = place == c.pauserPlace ? static_cast<MDF*>(new Pauser(place + 1))
                                            : static_cast<MDF*>(new Recorder(place + 1));
            m->owner = o;
            o->components.push_back(m);
        }
        if (c.pauserPlace < 0) o->status |= OBJ_S_RenderPaused;
        Make(9, 1);  // the next object is visited all the same
        g_order.clear();
        WOR_PostUpdateRenderLists();
        EXPECT_EQ(g_order, c.order) << "pauser at " << c.pauserPlace;
        TearDown();  // a fresh kernel and fresh lists for the next case
        objects_.clear();
        SetUp();
    }
}

// What a post-update reads of its object after the changes made between two
// frames: wherever fathers stand in the list, a visit finds the placement
// that follows from the hierarchy as it is now.
class Seer : public MDF {
public:
    Seer(int tag, std::vector<std::pair<int, float>>* seen) : tag_(tag), seen_(seen) {
        flags |= MDF_ApplyActive | MDF_RenderListMirror;
    }
    void PostUpdate() override {
        OBJ* o = static_cast<OBJ*>(owner);
        OBJ_UpdateTransform(o);
        seen_->push_back({tag_, o->Current().position.x});
    }

private:
    int tag_;
    std::vector<std::pair<int, float>>* seen_;
};

TEST_F(WorldPasses, APostUpdateSeesThePlacementOfTheHierarchyAsItIsNowWhereverFathersAreListed) {
    enum Change { FatherMoved, FatherChanged, StoppedMoving, ChildRemoved, LonerRemoved };
    struct Case {
        const char* what;
        Change change;
        std::vector<std::pair<int, float>> seen;  // (object, x), in the order of the fathers-first list
    };
    // Root 1 at x 10, child 2 and grandchild 3 one further along x each, loner 4.
    const Case cases[] = {
        {"the root moves", FatherMoved, {{1, 20}, {2, 21}, {3, 22}, {4, 0}}},
        // the grandchild now follows the root: the child's move leaves it
        {"the grandchild takes the root for father", FatherChanged, {{1, 10}, {2, 15}, {3, 12}, {4, 0}}},
        {"the root moved a frame before", StoppedMoving, {{1, 20}, {2, 21}, {3, 22}, {4, 0}}},
        // a father out of the list is still visited before its child
        {"the child leaves the list and the root moves", ChildRemoved, {{1, 20}, {2, 21}, {3, 22}, {4, 0}}},
        {"the loner leaves the list", LonerRemoved, {{1, 10}, {2, 11}, {3, 12}}},
    };
    for (const bool childrenFirst : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (childrenFirst ? ", children listed first" : ", fathers first"));
            std::vector<std::pair<int, float>> seen;
            OBJ* made[4];
            for (int n = 0; n < 4; ++n) {
                OBJ* o = OBJ_Create();
                ASSERT_TRUE(OBJ_RebuildTransformBlocks(o, nullptr));
                o->renderRank = 0;
                auto* m = new Seer(n + 1, &seen);
                m->owner = o;
                o->components.push_back(m);
                objects_.push_back(o);
                made[n] = o;
            }
            OBJ_SetPosition(made[0], {10, 0, 0}, false, true);
            OBJ_SetPosition(made[1], {11, 0, 0}, false, true);
            OBJ_SetPosition(made[2], {12, 0, 0}, false, true);
            ASSERT_TRUE(OBJ_CreateHierarchy(made[1], made[0], made[0]));
            ASSERT_TRUE(OBJ_CreateHierarchy(made[2], made[1], made[1]));
            const int order[2][4] = {{0, 1, 2, 3}, {2, 1, 3, 0}};
            for (int n : order[childrenFirst]) WOR_AddToRenderList(made[n]);
            if (c.change == StoppedMoving) OBJ_SetPosition(made[0], {20, 0, 0}, false, true);
            WOR_PostUpdateRenderLists();
            switch (c.change) {
                case FatherMoved:
                    OBJ_SetPosition(made[0], {20, 0, 0}, false, true);
                    break;
                case FatherChanged:
                    ASSERT_TRUE(OBJ_SetFather(made[2], made[0]));
                    OBJ_SetLocalPosition(made[1], {5, 0, 0});
                    break;
                case StoppedMoving:
                    break;
                case ChildRemoved:
                    WOR_RemoveFromRenderList(made[1], WOR_FindInRenderList(made[1], 0));
                    OBJ_SetPosition(made[0], {20, 0, 0}, false, true);
                    break;
                case LonerRemoved:
                    WOR_RemoveFromRenderList(made[3], WOR_FindInRenderList(made[3], 0));
                    break;
            }
            seen.clear();
            WOR_PostUpdateRenderLists();
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen[0].first == 4 ? seen[1].first : seen[0].first, 1) << "the root before its descendants";
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, c.seen);
            EXPECT_FALSE(made[2]->IsDirty()) << "the grandchild was brought up to date";
            TearDown();  // a fresh kernel and fresh lists for the next case
            objects_.clear();
            SetUp();
        }
    }
}

}  // namespace
