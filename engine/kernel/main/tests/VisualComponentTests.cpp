// The visual component: engine type 3 reads its instance settings after the
// common header, asks for its geometry and material list by key, and stays
// out of the visibility manager until both are there.

#include <gtest/gtest.h>

#include "modifiers/visual/VisualModifier.h"
#include "render/visuals/BonePalette.h"
#include "render/visuals/Geometry.h"
#include "render/scene/SkinModifier.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/EngineTypes.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;

class VisualComponent : public WorldDataTest {
protected:
    VIS_VisualModifier* Load(uint32_t key) {
        MDF* m = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), VIS_Read, "VIS_Read");
        wor::ProcessRequests();
        return static_cast<VIS_VisualModifier*>(m);
    }
};

TEST_F(VisualComponent, ReadsItsSettingsByVersionAndIsNotDrawableWithoutItsResources) {
    typesb::VisualComponentLayout whole;
    whole.renderFlags = 0xFFFFFFFF;
    whole.layer = 0x0D;  // only the low three bits are an order
    whole.settingA = 7;
    whole.storedByte = 9;
    whole.scale1 = 2.5f;
    whole.scale2 = 0.5f;
    const Bytes wholeFile = typesb::VisualComponentFile(whole);
    Add(ComponentKey(1), "whole.vii", wholeFile);
    ResourceBuilder oldFile;  // below version 19 nothing follows the header
    typesb::CommonHeader(oldFile, VIS_TypeKey, 18, 0xD);
    Add(ComponentKey(2), "old.vii", oldFile.Build());
    Add(ComponentKey(3), "cut.vii", CutPayload(wholeFile, PayloadSize(wholeFile) - 6));
    Open();
    const ViD_EngineTypeRecord* type = ViD_FindEngineTypeExact(VIS_TypeKey);
    ASSERT_NE(type, nullptr);
    EXPECT_NE(dynamic_cast<VIS_VisualModifier*>(type->prototype), nullptr) << "type 3 builds visual components";

    VIS_VisualModifier* v = Load(ComponentKey(1));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->instance.renderFlags, 0xCFCFFFFFu) << "bits 0x30300000 never kept from data";
    EXPECT_EQ(v->instance.drawingLayer, 5u);
    EXPECT_EQ(v->instance.firstByte, 7u);
    EXPECT_EQ(v->storedByte, 9u);
    EXPECT_EQ(v->instance.param74, 2.5f);
    EXPECT_EQ(v->instance.sizeFactor, 0.5f);
    EXPECT_EQ(v->instance.colorA, 0xFF000000u);
    EXPECT_EQ(v->instance.resource, nullptr) << "no geometry key";
    EXPECT_FALSE(v->Drawable());
    v->Refresh(1);
    EXPECT_TRUE(v->flags & MDF_OutOfVisibility) << "kept out of visibility without a geometry";
    EXPECT_EQ(v->GetVisual(), &v->instance);

    VIS_VisualModifier* o = Load(ComponentKey(2));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->instance.renderFlags, Z3D_GeometricObject::InitialRenderFlags);
    EXPECT_EQ(o->instance.drawingLayer, 3u);
    EXPECT_EQ(o->instance.sizeFactor, 1.0f);

    EXPECT_EQ(Load(ComponentKey(3)), nullptr) << "a file cut short loads nothing";
    v->Unregister(true);
    o->Unregister(true);
}

// At the world's start the component's geometry takes its after-load step,
// which makes a stored skin its GPU-side modifier (without it no draw would
// skin); the owner's skeleton hands its pose to the component's object.
TEST_F(VisualComponent, AtTheWorldsStartItsGeometryTakesItsSkinAndItsObjectTheSkeletonsPose) {
    Open();
    auto* g = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
    ASSERT_NE(g, nullptr);
    auto* skin = new Z3D_SkinModifier;
    g->modifiers = skin;
    g->vertexFormat |= skin->GetRequirements();  // its GPU data holds the skin already
    VIS_VisualModifier v;
    v.instance.SetGeometry(g);
    v.OnWorldInit();
    EXPECT_EQ(g->gpuModifier, skin);
    Z3D_BonePalette pose;
    v.SetSkinPalette(&pose);
    EXPECT_EQ(v.instance.skinPalette, &pose);
    v.SetSkinPalette(nullptr);
    EXPECT_EQ(v.instance.skinPalette, nullptr) << "a skeleton that goes takes its pose along";
}

}  // namespace
