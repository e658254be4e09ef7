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
    // QueueLoad gets the address of the local m, so m may be read only after ProcessRequests has
    // run. It starts null and stays null when a load fails, which the checks on cut and refused
    // files rely on. The downcast is unchecked, so pass only keys of visual component files.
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
    // Six bytes off the payload's end leave the header whole, so the reader starts well and runs
    // out late. The outcome must still be null, not a half-filled component.
    Add(ComponentKey(3), "cut.vii", CutPayload(wholeFile, PayloadSize(wholeFile) - 6));
    Open();
    const ViD_EngineTypeRecord* type = ViD_FindEngineTypeExact(VIS_TypeKey);
    ASSERT_NE(type, nullptr);
    EXPECT_NE(dynamic_cast<VIS_VisualModifier*>(type->prototype), nullptr) << "type 3 builds visual components";

    VIS_VisualModifier* v = Load(ComponentKey(1));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->instance.renderFlags, 0xCFCFFFFFu) << "bits 0x30300000 never kept from data";
    // 0x0D is binary 1101; its low three bits are 101, which gives 5, and the bit above them is
    // dropped.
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
    EXPECT_TRUE(v->MatchesFilter(0, 0x10, 0xFFFFFFFF)) << "a type filter's custom bits never exclude a visual";

    VIS_VisualModifier* o = Load(ComponentKey(2));
    ASSERT_NE(o, nullptr);
    // Version 18 ends with the header, so these values cannot come from the file: they are what a
    // component holds before any setting is read.
    EXPECT_EQ(o->instance.renderFlags, Z3D_GeometricObject::InitialRenderFlags);
    EXPECT_EQ(o->instance.drawingLayer, 3u);
    EXPECT_EQ(o->instance.sizeFactor, 1.0f);

    EXPECT_EQ(Load(ComponentKey(3)), nullptr) << "a file cut short loads nothing";
    v->Unregister(true);
    o->Unregister(true);
}

// A visual file of version v written field by field as the format lays
// them out: no references, a sorting plane, and the given extension words.
struct VisualFields {
    uint16_t version;
    bool bigEndian = false;
    // The words are written as given, with no check of the count against what follows, so a row
    // can describe a broken file. Below version 27 they are left out.
    std::vector<uint32_t> extensionWords;  // the count first; V >= 27 only
};
Bytes VisualFile(const VisualFields& f) {
    const uint16_t v = f.version;
    ResourceBuilder b(f.bigEndian);
    typesb::CommonHeader(b, VIS_TypeKey, v, 0xD);
    // Nothing in the stream names a field, so one value too many or too few shifts all that
    // follow. The byte 5 comes back as the drawing layer, the byte 4 as storedByte and 2.0 as
    // param74.
    b.U32(0x1).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U8(5).U8(2).U8(4).U32(0).F32(2.0f).F32(1.0f);
    if (v <= 24) b.U32(0).U32(0);
    b.U32(1).U32(0);  // a reserved word follows the presence word
    b.U32(0).U32(0).U32(0);
    b.U32(1).F32(1).F32(2).F32(3).F32(0).F32(1).F32(0).U8(6);  // sorting plane
    if (v <= 27) b.Raw(Bytes(20, 0));
    b.U32(1).U32(3);  // old block of version 3: 5 + 4 + 1 + 1 + 3 words, then the last
    for (int i = 0; i < 15; ++i) b.U32(0);
    b.U32(0x3D0FF).U32(0);
    // Blocks come and go by version: 19 gets none of the next three, 24 gets all of them, and 27
    // gets only the last, with the colour 0xFF112233.
    if (v >= 21 && v <= 24) b.U32(2).U32(0).U32(0).U32(0);
    if (v >= 22 && v <= 24) b.U32(0).U32(0);
    if (v >= 24) b.F32(0.5f).F32(0.25f).F32(4.0f).U32(0xFF112233);
    if (v >= 26) b.U32(0xFF445566).U32(0xFF778899);
    if (v >= 29) b.U32(0xFFFFFFFF);
    if (v >= 31) b.U32(7);
    if (v >= 27)
        for (uint32_t w : f.extensionWords) b.U32(w);
    return b.Build();
}

TEST_F(VisualComponent, ReadsEachVersionsFieldsAndItsExtensionsInBothByteOrders) {
    // Two extensions follow the count. The first has kind 0, three words of 9 and five settings,
    // 10 to 14; the second has kind 2, three words of 9 and two settings, 20 and 21. A wrong
    // setting count for kind 0 would make the reader take the second kind from the wrong word.
    const std::vector<uint32_t> twoExtensions = {2, 0, 9, 9, 9, 10, 11, 12, 13, 14, 2, 9, 9, 9, 20, 21};
    // The file stores flags 0x1 in each row, so the other expected bits come from reading by
    // version: 0x420000 at 19, 0x400000 at 24 and 27, none from 31 on. Where loads is false, the
    // three values after it are not looked at.
    struct Row {
        const char* what;
        VisualFields fields;
        bool loads;
        uint32_t renderFlags;
        uint32_t colour;
        size_t extensions;
    } rows[] = {
        {"version 19", {19, false, {}}, true, 0x420001, 0, 0},
        {"version 24", {24, false, {}}, true, 0x400001, 0xFF112233, 0},
        {"version 27 with two extensions", {27, false, twoExtensions}, true, 0x400001, 0xFF112233, 2},
        {"version 31", {31, false, twoExtensions}, true, 0x1, 0xFF112233, 2},
        {"version 31, big-endian", {31, true, twoExtensions}, true, 0x1, 0xFF112233, 2},
        {"version 40 reads as 31", {40, false, {0}}, true, 0x1, 0xFF112233, 0},
        {"an extension kind past 2", {31, false, {1, 3, 9, 9, 9, 1, 2}}, false, 0, 0, 0},
        {"an extension count past the data", {31, false, {1000, 1, 9, 9, 9, 1, 2}}, false, 0, 0, 0},
    };
    uint32_t k = 10;
    for (const Row& r : rows) Add(ComponentKey(k++), "v.vii", VisualFile(r.fields));
    // The eight rows take keys 10 to 17, so the empty payload gets 18. The loop below must walk
    // the keys in the same order; k advances inside the Load call, before a refused row's
    // continue, and so ends at 18 again for the last check.
    Add(ComponentKey(k), "cut.vii", CutPayload(VisualFile({31, false, twoExtensions}), 0));
    Open();
    k = 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The setting lasts beyond the call, so it goes back to false right after the load, before
        // a check can leave the row or the test early.
        wor::SetDataSwap(r.fields.bigEndian);
        VIS_VisualModifier* v = Load(ComponentKey(k++));
        wor::SetDataSwap(false);
        if (!r.loads) {
            EXPECT_EQ(v, nullptr);
            continue;
        }
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->instance.renderFlags, r.renderFlags);
        EXPECT_EQ(v->instance.drawingLayer, 5u);
        EXPECT_EQ(v->storedByte, 4u);
        EXPECT_EQ(v->instance.param74, 2.0f);
        ASSERT_NE(v->instance.FindPlane(), nullptr);
        EXPECT_EQ(v->instance.FindPlane()->position[2], 3.0f);
        EXPECT_EQ(v->instance.FindPlane()->priority, 6u);
        EXPECT_EQ(v->instance.param83, r.colour);
        EXPECT_EQ(v->instance.colorB, r.fields.version >= 26 ? 0xFF778899u : 0xFF000000u);
        ASSERT_EQ(v->extensions.size(), r.extensions);
        if (r.extensions) {
            EXPECT_EQ(v->extensions[0].kind, 0u);
            EXPECT_EQ(v->extensions[0].settings[0], 10u);
            EXPECT_EQ(v->extensions[0].settings[4], 14u);
            EXPECT_EQ(v->extensions[1].settings[1], 21u);
            EXPECT_EQ(v->specialExtension, 1) << "the kind-2 extension is the special one";
        }
        VIS_VisualModifier* copy = static_cast<VIS_VisualModifier*>(v->Clone(nullptr, 0, nullptr));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->extensions.size(), r.extensions);
        copy->Unregister(true);
        v->Unregister(true);
    }
    EXPECT_EQ(Load(ComponentKey(k)), nullptr) << "a payload cut to nothing";
}

TEST(VisualExtensions, DefaultsByKindAndUnknownKindsRefused) {
    VIS_InstanceExtension e;
    // The same e is filled three times, so each kind must overwrite what the last one left.
    // Settings are raw words: 0x3F800000 is the bit pattern of the float 1.0.
    ASSERT_TRUE(VIS_MakeInstanceExtension(1, e));
    EXPECT_EQ(e.settings[0], 0x3F800000u);
    EXPECT_EQ(e.settings[1], 0u);
    ASSERT_TRUE(VIS_MakeInstanceExtension(2, e));
    EXPECT_EQ(e.settings[0], 0xFFFFFFFFu);
    ASSERT_TRUE(VIS_MakeInstanceExtension(0, e));
    EXPECT_EQ(e.settings[3], 0x3F800000u);
    EXPECT_EQ(e.SettingCount(), 5u);
    // 3 is the first value past the known kinds; 0xFFFFFFFF would pass as -1 in a signed
    // comparison.
    for (uint32_t bad : {3u, 0xFFFFFFFFu}) EXPECT_FALSE(VIS_MakeInstanceExtension(bad, e)) << bad;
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
    // The geometry must be set before OnWorldInit, which reaches the skin only through it.
    // Afterwards gpuModifier is the very object in modifiers, not a copy.
    v.instance.SetGeometry(g);
    v.OnWorldInit();
    EXPECT_EQ(g->gpuModifier, skin);
    // The component keeps the address of this local, which is destroyed before v because it is
    // declared later. The call with null clears the pointer before that happens.
    Z3D_BonePalette pose;
    v.SetSkinPalette(&pose);
    EXPECT_EQ(v.instance.skinPalette, &pose);
    v.SetSkinPalette(nullptr);
    EXPECT_EQ(v.instance.skinPalette, nullptr) << "a skeleton that goes takes its pose along";
}

}  // namespace
