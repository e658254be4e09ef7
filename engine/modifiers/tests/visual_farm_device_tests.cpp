// The visual farm on the real device: the same instances drawn as one copy
// each and through one mesh list give the same picture (G-buffer, then
// the sun), and a move or a swap delete shows in the list's picture as in
// the copies'.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bigfile/Loader.h"
#include "kernel/Startup.h"
#include "modifiers/visual/VisualFarm.h"
#include "render/device/Renderer.h"
#include "render/device/VertexFormat.h"
#include "render/materials/Material.h"
#include "render/materials/MultiMaterial.h"
#include "render/materials/Visual.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/Light.h"
#include "render/tests/DeferredDrawKit.h"
#include "render/tests/DeviceKit.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MeshListVisual.h"
#include "testing/SquareGeometry.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/ObjectTransform.h"
#include "world/WorldServices.h"

namespace {

constexpr float kNear = 1.0f, kFar = 100.0f;

// The square (0..2 in x and y at z 0, its front towards the camera)
// scaled to 4 x 4 at (x, y, 10) under the owner, its normal turned
// towards the camera too.
mth::Transform Facing(float x, float y) {
    mth::Transform t{};
    mth::MTH_TransformSetIdentity(t);
    t.scaled.m[0][0] = t.scaled.m[1][1] = 2.0f;
    t.scaled.m[2][2] = t.rotation.m[2][2] = -1.0f;
    t.flags = mth::Transform::SCALED;
    t.position = {x, y, 10.0f};
    return t;
}

class VisualFarmDevice : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        RendererDeviceTest::SetUp();
        ASSERT_TRUE(ENG_CreateResourceServices());
        WOR_InitObjectLists();
        dr = g_Z3D_DeferredRenderer;
        ASSERT_NE(dr, nullptr);
        dr->SetupShaders();
        r->projectId = 5;
        r->forwardShading = 0;
        Z3D_GetScreenSize(&w, &h);
        r->view = mth::Matrix4::Identity();
        mth::MTH_Matrix4PerspectiveFov(r->projection, 1.2f, float(w) / float(h), kNear, kFar);
        r->viewProjection = r->projection;
        ambient = r->ambientColor;
        r->ambientColor = 0;
        owner = OBJ_Create();
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(OBJ_InitEmpty(owner, 0), 1u);
        owner->Current().position = {0.5f, -0.5f, 0};
        // Known to the loader, which counts the copies' references; its
        // one element drawn with the list's opaque material.
        geometry = qeltest::SquareGeometry();
        geometry->elements[0].material = 0;
        loa::GetInterface()->Register(0x0F0049A1, geometry);
        Z3D_MatTemplateManager* templates = Z3D_GetMatTemplateManager();
        ASSERT_NE(templates, nullptr);
        templates->ResolveAll();
        list = new Z3D_MaterialList;
        ASSERT_TRUE(list->SetCount(1));
        ASSERT_TRUE(list->Slot(0)->SetLayerCount(1));
        list->Slot(0)->Layer(0) = templates->CreateMaterial("BasicOpaque");
        ASSERT_NE(list->Slot(0)->Layer(0), nullptr);
        list->Slot(0)->UpdateFlags();
        loa::GetInterface()->Register(0x0F0049A2, list);
    }
    void TearDown() override {
        if (geometry) geometry->Release();
        if (list) Z3D_MaterialList::Release(list);
        if (owner) OBJ_Destroy(owner, false, true);
        for (int pass = 0; pass < 4; ++pass) WOR_RunDelayedDestruction();
        WOR_FreeEmptyShells(true);
        WOR_FreeObjectLists(false);
        ENG_DestroyResourceServices();
        r->ambientColor = ambient;
        r->projectId = -1;
        r->view = r->projection = r->viewProjection = mth::Matrix4::Identity();
        while (r->RenderContextDepth()) r->PopRenderContext();
        RendererDeviceTest::TearDown();
    }
    // A farm of the square on the owner, in the mode, with instances at xs;
    // unless rebuilt, as a load leaves it.
    void MakeFarm(VIF_Farm& f, bool meshList, const std::vector<float>& xs, bool rebuilt = true) {
        f.owner = owner;
        if (meshList) f.flags |= VIF_Farm::FlagMeshList;
        f.visuals.resize(1);
        f.visuals[0].templ = std::make_unique<Z3D_GeometricObject>();
        wor::AddRef(geometry);
        f.visuals[0].templ->SetGeometry(geometry);
        f.visuals[0].templ->SetMaterialList(list);
        for (float x : xs) f.AddInstance(0, -1, Facing(x, 0.0f), false);
        if (rebuilt) f.Rebuild();
    }
    // What the farm draws: the batch object, or every copy.
    static std::vector<Z3D_Visual*> Drawn(VIF_Farm& f) {
        std::vector<Z3D_Visual*> out;
        for (VIF_Visual& v : f.visuals) {
            if (v.batch) out.push_back(v.batch);
            for (Z3D_GeometricObject* copy : v.copies)
                if (copy) out.push_back(copy);
        }
        return out;
    }
    // The objects through the G-buffer pass, lit by a sun; the view as 0xRRGGBB.
    std::vector<uint32_t> Picture(const std::vector<Z3D_Visual*>& objects) {
        ++frame;
        for (Z3D_Visual* v : objects) static_cast<Z3D_GeometricObject*>(v)->PrepareForDrawing(frame, 0);
        std::vector<Z3D_Visual*> drawn = objects;
        deferredkit::FillGBuffer(r, device, dr, drawn.data(), uint32_t(drawn.size()));
        Z3D_Light sun;
        sun.lightKind = Z3D_LightSun;
        sun.AllocParams(false);
        sun.worldMatrix = mth::Matrix4{{{1, 0, 0, 0}, {0, 0.6f, 0.8f, 0}, {0, -0.8f, 0.6f, 0}, {0, 0, 0, 1}}};
        sun.record.color = 0x00FF8000;
        deferredkit::DrawLights(r, dr, {&sun});
        dr->EndLitStage();
        std::vector<uint32_t> px = Pixels(Z3D_GpuOf(r->backBufferColor));
        for (uint32_t& p : px) p &= 0xFFFFFF;
        return px;
    }
    static uint32_t Lit(const std::vector<uint32_t>& px) {
        uint32_t n = 0;
        for (uint32_t p : px) n += p != 0;
        return n;
    }
    static uint32_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        if (a.size() != b.size()) return uint32_t(std::max(a.size(), b.size()));
        uint32_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }

    Z3D_DeferredRenderer* dr = nullptr;
    uint32_t w = 0, h = 0, ambient = 0, frame = 100;
    OBJ* owner = nullptr;
    Z3D_geometric* geometry = nullptr;
    Z3D_MaterialList* list = nullptr;
};

TEST_F(VisualFarmDevice, TheMeshListDrawsTheSamePictureAsTheCopies) {
    const std::vector<float> xs = {-10.0f, -3.0f, 4.0f};
    VIF_Farm copies, batched;
    MakeFarm(copies, false, xs);
    MakeFarm(batched, true, xs);
    ASSERT_EQ(Drawn(copies).size(), 3u);
    ASSERT_EQ(Drawn(batched).size(), 1u) << "one object for every instance";
    const std::vector<uint32_t> one = Picture(Drawn(copies));
    ASSERT_EQ(one.size(), size_t(w) * h);
    // Three squares of 4 x 4 at a distance of 10 cover a good part of the view.
    EXPECT_GT(Lit(one), uint32_t(w) * h / 20);
    const std::vector<uint32_t> all = Picture(Drawn(batched));
    EXPECT_LE(Differing(one, all), uint32_t(w) * h / 2000) << "edge pixels at most";

    // A move and a swap delete: the list's picture follows as the copies' does.
    for (VIF_Farm* f : {&copies, &batched}) {
        f->visuals[0].matrices[2] = Facing(4.0f, 2.0f);
        f->InstanceMoved(0, 2);
        f->DeleteInstance(0, 0);
    }
    copies.Rebuild();  // the next apply's, in copy mode
    EXPECT_EQ(batched.visuals[0].instances[2].slot, 0) << "the last slot's instance took the freed one";
    const std::vector<uint32_t> moved = Picture(Drawn(copies));
    EXPECT_GT(Differing(one, moved), uint32_t(w) * h / 200) << "the picture changed";
    EXPECT_LE(Differing(moved, Picture(Drawn(batched))), uint32_t(w) * h / 2000);
}

TEST_F(VisualFarmDevice, TheTemplatesVertexFormatReachesTheBatchAndEveryCopy) {
    Z3D_VertexFormatCache* formats = r->VertexFormats();
    ASSERT_NE(formats, nullptr);
    for (bool meshList : {false, true}) {
        SCOPED_TRACE(meshList ? "mesh-list mode" : "copy mode");
        VIF_Farm f;
        MakeFarm(f, meshList, {-3.0f, 4.0f});
        Z3D_GeometricObject& t = *f.visuals[0].templ;
        const uint32_t word = geometry->vertexFormat;
        f.ResolveRenderFormat();
        auto* format = static_cast<Z3D_VertexFormat*>(t.vertexDeclaration);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format, formats->Find(word)) << "the renderer's own for the geometry's word";
        const std::vector<Z3D_Visual*> drawn = Drawn(f);
        ASSERT_EQ(drawn.size(), meshList ? 1u : 2u);
        for (Z3D_Visual* d : drawn) EXPECT_EQ(static_cast<Z3D_GeometricObject*>(d)->vertexDeclaration, format);
        // A geometry whose word changed gets the format of the new word; one
        // whose word did not keeps what it holds.
        geometry->vertexFormat = word | Z3D_VF_StreamWeights2;
        f.ResolveRenderFormat();
        EXPECT_EQ(t.vertexDeclaration, formats->Find(word | Z3D_VF_StreamWeights2));
        for (Z3D_Visual* d : Drawn(f))
            EXPECT_EQ(static_cast<Z3D_GeometricObject*>(d)->vertexDeclaration, t.vertexDeclaration);
        geometry->vertexFormat = word;
        // Without a geometry the template holds none, nor do the drawn objects.
        Z3D_VisualResource* g = t.resource;
        t.SetGeometry(nullptr);
        f.ResolveRenderFormat();
        EXPECT_EQ(t.vertexDeclaration, nullptr);
        for (Z3D_Visual* d : Drawn(f)) EXPECT_EQ(static_cast<Z3D_GeometricObject*>(d)->vertexDeclaration, nullptr);
        t.SetGeometry(g);
    }
}

// World start on a loaded farm whose owner was shown after the load: the
// drawn objects are made, hold the template's format and kind word, and
// are filed (the batch too, which the load made while the owner was hidden).
TEST_F(VisualFarmDevice, WorldStartMakesTheDrawnObjectsWithTheTemplatesFormatAndKind) {
    Z3D_VertexFormatCache* formats = r->VertexFormats();
    ASSERT_NE(formats, nullptr);
    constexpr uint32_t own = Z3D_Visual::OwnMaterials;
    for (bool meshList : {false, true}) {
        SCOPED_TRACE(meshList ? "mesh-list mode" : "copy mode");
        VIF_Farm f;
        owner->status &= ~OBJ_S_Visible;
        f.flags |= MDF_RenderActive;
        MakeFarm(f, meshList, {-3.0f, 4.0f}, false);
        owner->status |= OBJ_S_Visible;
        f.OnWorldInit();
        EXPECT_EQ(f.flags & VIF_Farm::FlagRebuild, 0u);
        Z3D_GeometricObject& t = *f.visuals[0].templ;
        ASSERT_NE(t.vertexDeclaration, nullptr);
        EXPECT_EQ(t.vertexDeclaration, formats->Find(geometry->vertexFormat));
        const std::vector<Z3D_Visual*> drawn = Drawn(f);
        ASSERT_EQ(drawn.size(), meshList ? 1u : 2u);
        for (Z3D_Visual* d : drawn) {
            auto* o = static_cast<Z3D_GeometricObject*>(d);
            EXPECT_EQ(o->vertexDeclaration, t.vertexDeclaration);
            EXPECT_TRUE(o->IsRegistered());
            if (!meshList) {
                EXPECT_EQ(o->flags & ~own, t.flags & ~own);
            }
        }
        if (meshList) {
            EXPECT_TRUE(f.SlotsConsistent(0));
            EXPECT_EQ(f.visuals[0].used, 2u);
        }
    }
}

}  // namespace
