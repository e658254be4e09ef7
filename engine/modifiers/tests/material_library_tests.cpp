// The material functions of the visual library through their evaluation
// callbacks: lists and multi-materials as checked handles, readers with
// their neutral values, changes queued for the render side, instance copies
// owned by one visual.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/CheckedHandle.h"
#include "modifiers/tests/library_test_support.h"
#include "modifiers/visual/MaterialLibrary.h"
#include "modifiers/visual/VisualModifier.h"
#include "render/materials/BasicOpaque.h"
#include "render/materials/MaterialHandles.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MaterialCommands.h"
#include "testing/RendererTestKit.h"

namespace {

constexpr uint32_t Vis(uint32_t i) { return (i << 16) | VIS_TypeKey; }
constexpr uint32_t kColour = 0x10001, kRed = 0x10021, kGreen = 0x10022, kOutlineColour = 0xC0001;
constexpr uint32_t kListKey = 0x0F0028F1, kGeometryKey = 0x0F0028F2;

// A list of n entries of one plain layer each, known to the loader.
Z3D_MaterialList* NewList(uint16_t n, uint32_t key) {
    auto* list = new Z3D_MaterialList;
    EXPECT_TRUE(list->SetCount(n));
    for (uint16_t i = 0; i < n; ++i) {
        EXPECT_TRUE(list->Slot(i)->SetLayerCount(1));
        list->Slot(i)->Layer(0) = new Z3D_BasicOpaqueMaterial;
        list->Slot(i)->words[0] = 40u + i;
    }
    if (key) loa::GetInterface()->Register(key, list);
    return list;
}

class MaterialLibrary : public modtest::ScriptLibraryTest {
protected:
    void SetUp() override {
        ScriptLibraryTest::SetUp();
        VIS_RegisterLibrary();
        published = std::make_unique<qeltest::PublishedRenderer>();
        list = NewList(2, kListKey);
        // Two elements, drawn with entries 1 and 0.
        geometry = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
        geometry->AddElement(1, Z3D_GeometryElement::NoMaterial, 0);
        geometry->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
        loa::GetInterface()->Register(kGeometryKey, geometry);
        loa::GetInterface()->AddRef(geometry);  // one reference a visual
        for (VIS_VisualModifier* v : {&a, &b}) {
            v->instance.SetGeometry(geometry);
            v->instance.SetMaterialList(list);
        }
        Z3D_MaterialList::Release(list);  // the visuals hold it
    }
    void TearDown() override {
        RunQueued();  // copies still queued go to their visuals
        for (VIS_VisualModifier* v : {&a, &b}) {
            v->instance.ReleaseMaterialInstances();
            v->instance.SetMaterialList(nullptr);
            v->instance.SetGeometry(nullptr);
            geometry->Release();
        }
        published.reset();
        ScriptLibraryTest::TearDown();
    }
    void RunQueued() { published->RunQueued(); }
    uint32_t QueuedBytes() { return published->renderer.CommandList(0, Z3D_Renderer::DefaultCommandList).Used(); }
    uint32_t ListHandle() const { return Z3D_MaterialHandle(list); }
    float Colour(uint32_t material, uint32_t id) { return Call<float>(nullptr, Vis(179), material, 0, id); }

    std::unique_ptr<qeltest::PublishedRenderer> published;
    Z3D_MaterialList* list = nullptr;
    Z3D_geometric* geometry = nullptr;
    VIS_VisualModifier a, b;
};

TEST_F(MaterialLibrary, EveryRowIsRegisteredUnderTheVisualLibrary) {
    std::vector<uint32_t> rows = {13, 22, 593, 592, 150, 151, 152, 180, 181, 182, 600, 601};
    for (uint32_t i = 100; i <= 118; ++i) rows.push_back(i);
    for (uint32_t i = 170; i <= 179; ++i) rows.push_back(i);
    for (uint32_t i = 200; i <= 211; ++i) rows.push_back(i);
    EXPECT_EQ(rows.size(), 53u);
    for (uint32_t i : rows) EXPECT_GE(SCR_FindFunctionIndexExact(Vis(i)), 0) << i;
}

TEST_F(MaterialLibrary, ReadersAnswerFromTheListAndNeutralValuesForWhatItLacks) {
    const uint32_t l = ListHandle();
    ASSERT_NE(l, 0u);
    auto* gone = new Z3D_MaterialList;
    const uint32_t stale = Z3D_MaterialHandle(gone);
    delete gone;
    const uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(list));
    struct Case {
        const char* what;
        uint32_t index, list, entry;
        int32_t expected;
    };
    const Case cases[] = {
        {"entry count", 115, l, 0, 2},
        {"layer count", 116, l, 1, 1},
        {"layer count past the entries", 116, l, 2, 0},
        {"sound type id", 118, l, 1, 41},
        {"sound type id past the entries", 118, l, 2, 0},
        {"constant past the entries", 101, l, 2, 0},
        {"a list that went", 115, stale, 0, 0},
        {"a raw address", 115, address, 0, 0},
        {"a list that went, its layers", 116, stale, 0, 0},
    };
    for (const Case& c : cases) {
        const int32_t got = c.index == 115 ? Call<int32_t>(nullptr, Vis(c.index), c.list)
                                           : Call<int32_t>(nullptr, Vis(c.index), c.list, c.entry);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // Local alpha and alpha threshold: 255 for an entry at the count or a
    // layer past the entry's.
    for (uint32_t index : {106u, 108u}) {
        EXPECT_EQ(Call<int32_t>(nullptr, Vis(index), l, 2, 0), 255) << index;
        EXPECT_EQ(Call<int32_t>(nullptr, Vis(index), l, 0, 7), 255) << index;
    }
    EXPECT_EQ(uint32_t(Call<int32_t>(nullptr, Vis(117), l)), kListKey);
    EXPECT_EQ(uint32_t(Call<int32_t>(nullptr, Vis(117), stale)), 0xFFFFFFFFu);
}

TEST_F(MaterialLibrary, AGlobalAnimationChangesTheEntryForEveryUserOnceTheListHasRun) {
    const uint32_t m = Call<int32_t>(nullptr, Vis(170), kListKey, 1);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(Z3D_ResolveMultiMaterial(m), list->items[1]);
    EXPECT_EQ(Call<int32_t>(nullptr, Vis(170), kGeometryKey, 0), 0) << "a key that holds no list";
    EXPECT_EQ(Call<int32_t>(nullptr, Vis(170), kListKey, 2), 0) << "an entry the list lacks";
    Call<std::nullptr_t>(nullptr, Vis(176), m, -1, kColour, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(Colour(m, kGreen), 1.0f) << "white until the list has run";
    EXPECT_EQ(Colour(m, kRed), 1.0f);
    RunQueued();
    EXPECT_NE(list->items[1]->linked, nullptr) << "its source copy";
    EXPECT_EQ(Colour(m, kRed), 0.0f);
    EXPECT_EQ(Colour(m, kGreen), 1.0f);
    for (VIS_VisualModifier* v : {&a, &b}) EXPECT_EQ(list->GetMaterial(1, &v->instance), list->items[1]);
    // Read back directly: the layer clamped, the count under its id.
    EXPECT_EQ(Call<int32_t>(nullptr, Vis(178), m, 9, Z3D_MultiMaterial::LayerCountId), 1);
    EXPECT_EQ(Call<int32_t>(nullptr, Vis(178), 0u, 0, Z3D_MultiMaterial::LayerCountId), -1);
    EXPECT_EQ(Call<float>(nullptr, Vis(179), 0u, 0, kRed), -1.0f);
}

TEST_F(MaterialLibrary, AnInstanceCopyIsOneVisualsOwnAndFoundAgainOnceBound) {
    const uint32_t copy = Call<int32_t>(&a, Vis(171), 0);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(Z3D_ResolveMultiMaterial(copy), list->items[0]);
    Call<std::nullptr_t>(nullptr, Vis(176), copy, 0, kColour, 0.0f, 0.0f, 1.0f, 1.0f);
    RunQueued();
    EXPECT_EQ(a.instance.FindMaterialInstance(0), Z3D_ResolveMultiMaterial(copy));
    EXPECT_EQ(list->GetMaterial(0, &a.instance), Z3D_ResolveMultiMaterial(copy)) << "what the visual draws";
    EXPECT_EQ(list->GetMaterial(0, &b.instance), list->items[0]) << "the other user keeps the list's";
    EXPECT_EQ(Colour(copy, kRed), 1.0f);
    EXPECT_EQ(Colour(copy, kGreen), 0.0f);
    EXPECT_EQ(Colour(Z3D_MaterialHandle(list->items[0]), kGreen), 1.0f);
    EXPECT_EQ(uint32_t(Call<int32_t>(&a, Vis(171), 0)), copy) << "bound: the same copy";
    EXPECT_EQ(uint32_t(Call<int32_t>(&a, Vis(593), 0)), copy);
    EXPECT_EQ(Call<int32_t>(&a, Vis(171), 2), 0) << "an entry the list lacks";
    VIS_VisualModifier bare;
    EXPECT_EQ(Call<int32_t>(&bare, Vis(171), 0), 0) << "no geometry";
    EXPECT_EQ(QueuedBytes(), 0u);
}

// With no handle to name it by, a fresh copy is dropped (the sanitizer
// reports a leak otherwise) and nothing is queued.
TEST_F(MaterialLibrary, WhenTheHandleTableIsFullAFreshCopyIsDropped) {
    std::vector<int> fillers(70000);
    std::vector<uint32_t> taken;
    for (int& f : fillers)
        if (const uint32_t h = HDL_Register(HDL_Kind::TgaImage, &f, 4)) taken.push_back(h);
    ASSERT_LT(taken.size(), fillers.size()) << "the table never filled";
    EXPECT_EQ(Call<int32_t>(&a, Vis(171), 1), 0);
    EXPECT_EQ(QueuedBytes(), 0u);
    for (uint32_t h : taken) HDL_Release(h);
    EXPECT_NE(Call<int32_t>(&a, Vis(171), 1), 0) << "room again";
}

TEST_F(MaterialLibrary, TheVisualsListIsNamedSwappedAndAStaleWordIgnored) {
    EXPECT_EQ(uint32_t(Call<int32_t>(&a, Vis(13))), ListHandle());
    Z3D_MaterialList* other = NewList(1, kListKey + 2);
    Call<std::nullptr_t>(&a, Vis(22), Z3D_MaterialHandle(other));
    EXPECT_EQ(a.instance.GetMaterialList(), list) << "queued";
    RunQueued();
    EXPECT_EQ(a.instance.GetMaterialList(), other);
    EXPECT_EQ(b.instance.GetMaterialList(), list);
    Z3D_MaterialList::Release(other);  // a's reference keeps it
    auto* gone = new Z3D_MaterialList;
    const uint32_t stale = Z3D_MaterialHandle(gone);
    delete gone;
    Call<std::nullptr_t>(&a, Vis(22), stale);
    EXPECT_EQ(QueuedBytes(), 0u);
    EXPECT_EQ(uint32_t(Call<int32_t>(&a, Vis(593), 5)), Z3D_MaterialHandle(other->items[0])) << "clamped";
}

// Through the natives: a script's memory handle lives until the machine is
// reset, which every evaluated call does first.
TEST_F(MaterialLibrary, OutlineCopiesGoOnlyIntoAScriptArrayHeldToItsRegion) {
    SCR_ResetVM(nullptr);
    uint32_t room[1] = {};
    const uint32_t array = SCR_MakeMemoryHandle(room, sizeof room);
    ASSERT_NE(array, 0u);
    EXPECT_EQ(MATANIM_CreateInstanceAnimWithOutlines(&a, uint32_t(reinterpret_cast<uintptr_t>(room))), 0)
        << "a raw address";
    EXPECT_EQ(QueuedBytes(), 0u);
    EXPECT_EQ(MATANIM_CreateInstanceAnimWithOutlines(&a, array), 1) << "two entries, room for one";
    ASSERT_NE(room[0], 0u);
    const uint32_t copy = room[0];
    EXPECT_EQ(MATANIM_GetInt(copy, 0, Z3D_MultiMaterial::LayerCountId), 2) << "the outline layer appended";
    MATANIM_OutlinesSet(array, 5, Z3D_MaterialCommands::SetInt, kOutlineColour, 0xFF00FF00u);
    RunQueued();
    EXPECT_EQ(a.instance.FindMaterialInstance(0), Z3D_ResolveMultiMaterial(copy));
    EXPECT_EQ(uint32_t(MATANIM_GetInt(copy, 1, kOutlineColour)), 0xFF00FF00u) << "on its last layer";
    // Bound now: found again, and the renderer's copy is not changed here.
    room[0] = 0;
    EXPECT_EQ(MATANIM_CreateInstanceAnimWithOutlines(&a, array), 1);
    EXPECT_EQ(room[0], copy);
    EXPECT_EQ(MATANIM_GetInt(copy, 0, Z3D_MultiMaterial::LayerCountId), 2);
    SCR_ResetVM(nullptr);
}

TEST_F(MaterialLibrary, AHoleIsQueuedOnlyForALayerTheMaterialHas) {
    const uint32_t m = Z3D_MaterialHandle(list->items[0]);
    const mth::Vector3 down{0, 0, -1}, at{1, 2, 3};
    struct Case {
        const char* what;
        uint32_t material;
        int32_t layer;
        int32_t expected;
        bool queued;
    } cases[] = {
        {"no material", 0, 0, 0, false},
        {"a layer past the count", m, 3, 3, false},
        {"layer 0", m, 0, 1, true},
        {"every layer", m, -1, 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call<int32_t>(nullptr, Vis(600), c.material, c.layer, 0u, down, at, 2.0f, 0xB0101, 9), c.expected)
            << c.what;
        EXPECT_EQ(QueuedBytes() != 0, c.queued) << c.what;
        RunQueued();
    }
}

TEST_F(MaterialLibrary, ThePaintAndBrushNamesEndTheRunWithoutTouchingTheStack) {
    for (uint32_t i = 200; i <= 211; ++i) {
        SCR_ResetVM(nullptr);
        ASSERT_TRUE(SCR_PushInt(5));
        const SCR_FunctionEntry* e = SCR_EntryAt(uint32_t(SCR_FindFunctionIndexExact(Vis(i))));
        uint32_t code[2] = {Vis(i), 0};
        EXPECT_EQ(e->eval(code), 0u) << e->name;
        EXPECT_EQ(SCR_Stack.count, 1u) << e->name;
    }
    SCR_ResetVM(nullptr);
}

}  // namespace
