// The material functions of the visual library through their evaluation
// callbacks: lists and multi-materials as checked handles, readers with
// their neutral values, changes queued for the render side, instance copies
// owned by one visual.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstddef>
#include <memory>
#include <tuple>
#include <vector>

#include "core/CheckedHandle.h"
#include "modifiers/tests/library_test_support.h"
#include "modifiers/visual/MaterialLibrary.h"
#include "modifiers/visual/VisualModifier.h"
#include "render/materials/BasicOpaque.h"
#include "render/device/RenderUtil.h"
#include "render/materials/BasicOpaqueHole.h"
#include "render/materials/MaterialHandles.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MaterialCommands.h"
#include "testing/RendererTestKit.h"

namespace {

// Calls the script functions by id on two visual modifiers that share one two-entry list and one
// geometry, then looks at the objects behind the handles. Readers answer at once, while setters,
// list swaps, copy bindings and holes put a record in the renderer's default command list and take
// effect when RunQueued runs it. Tests therefore compare the state before and after that run, or
// use an empty list as proof that a call was refused. The shared list shows whether a change
// reaches both users or just one. Call resets the script machine, so the test that needs a live
// memory handle calls the natives directly.
constexpr uint32_t Vis(uint32_t i) { return (i << 16) | VIS_TypeKey; }
constexpr uint32_t kColour = 0x10001, kRed = 0x10021, kGreen = 0x10022, kOutlineColour = 0xC0001;
// The geometry's key is known to the loader too, so a function that wants a list can be given a
// key that resolves to something else.
constexpr uint32_t kListKey = 0x0F0028F1, kGeometryKey = 0x0F0028F2;

// A list of n entries of one plain layer each, known to the loader.
Z3D_MaterialList* NewList(uint16_t n, uint32_t key) {
    auto* list = new Z3D_MaterialList;
    EXPECT_TRUE(list->SetCount(n));
    for (uint16_t i = 0; i < n; ++i) {
        EXPECT_TRUE(list->Slot(i)->SetLayerCount(1));
        list->Slot(i)->Layer(0) = new Z3D_BasicOpaqueMaterial;
        // Gives each entry a value of its own: entry 1 holds 41, which function 118 must read
        // back.
        list->Slot(i)->words[0] = 40u + i;
    }
    // Key 0 leaves the list unknown to the loader, so it can be reached by handle but not by key.
    if (key) loa::GetInterface()->Register(key, list);
    return list;
}

// Both visuals start with the same list and geometry and no instance copies, so a test can change
// a and use b as the control.
class MaterialLibrary : public modtest::ScriptLibraryTest {
protected:
    void SetUp() override {
        ScriptLibraryTest::SetUp();
        VIS_RegisterLibrary();
        published = std::make_unique<qeltest::PublishedRenderer>();
        list = NewList(2, kListKey);
        // Two elements, drawn with entries 1 and 0.
        geometry = static_cast<Z3D_geometric*>(Z3D_NewVisualResource<Z3D_geometric>());
        // The entries are crossed on purpose for the checks: element 0 draws entry 1. A function
        // that took an entry number for an element number would copy the wrong material, and the
        // sourceEntry checks would show it.
        geometry->AddElement(1, Z3D_GeometryElement::NoMaterial, 0);
        geometry->AddElement(0, Z3D_GeometryElement::NoMaterial, 0);
        loa::GetInterface()->Register(kGeometryKey, geometry);
        // Creation gives the first reference and this the second; TearDown gives back both, one in
        // each pass of its loop.
        loa::GetInterface()->AddRef(geometry);  // one reference a visual
        for (VIS_VisualModifier* v : {&a, &b}) {
            v->instance.SetGeometry(geometry);
            v->instance.SetMaterialList(list);
        }
        // From here the list pointer stays valid just as long as a or b uses that list. A test
        // that swaps the list of one visual has to leave the other on it.
        Z3D_MaterialList::Release(list);  // the visuals hold it
    }
    void TearDown() override {
        RunQueued();  // copies still queued go to their visuals
        for (VIS_VisualModifier* v : {&a, &b}) {
            // Comes after the queued run, which may have bound a copy a moment ago; released the
            // other way round, that copy would be bound after the clean-up and stay behind.
            v->instance.ReleaseMaterialInstances();
            v->instance.SetMaterialList(nullptr);
            v->instance.SetGeometry(nullptr);
            geometry->Release();
        }
        published.reset();
        ScriptLibraryTest::TearDown();
    }
    void RunQueued() { published->RunQueued(); }
    // Zero means nothing is waiting, either because the list has just run or because the calls
    // since then queued nothing.
    uint32_t QueuedBytes() { return published->renderer.CommandList(0, Z3D_Renderer::DefaultCommandList).Used(); }
    uint32_t ListHandle() const { return Z3D_MaterialHandle(list); }
    // Reads layer 0 as it is now, so a queued change does not show until RunQueued.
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
    // 12 rows named one by one, 19 from 100 to 118, 10 from 170 to 179 and 12 from 200 to 211 make
    // 53.
    EXPECT_EQ(rows.size(), 53u);
    for (uint32_t i : rows) EXPECT_GE(SCR_FindFunctionIndexExact(Vis(i)), 0) << i;
}

TEST_F(MaterialLibrary, ReadersAnswerFromTheListAndNeutralValuesForWhatItLacks) {
    const uint32_t l = ListHandle();
    ASSERT_NE(l, 0u);
    auto* gone = new Z3D_MaterialList;
    // The handle is taken while the list lives and the list is deleted after, so the number was
    // once good and must now resolve to nothing.
    const uint32_t stale = Z3D_MaterialHandle(gone);
    delete gone;
    // Keeps the low 32 bits of the pointer, which is all a script word can hold. It must be
    // refused as a handle although the list is alive.
    const uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(list));
    struct Case {
        const char* what;
        uint32_t index, list, entry;
        int32_t expected;
    };
    // The list has entries 0 and 1, so entry 2 is the first one past the end, and an off-by-one in
    // the bounds check shows there.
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
        // Function 115 takes the list alone; the others also take an entry, so the argument count
        // differs by row.
        const int32_t got = c.index == 115 ? Call<int32_t>(nullptr, Vis(c.index), c.list)
                                           : Call<int32_t>(nullptr, Vis(c.index), c.list, c.entry);
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // Local alpha and alpha threshold: 255 for an entry at the count or a
    // layer past the entry's.
    for (uint32_t index : {106u, 108u}) {
        // Entry 2 equals the count, and layer 7 is past the single layer of entry 0. The neutral
        // value is 255 here, not 0.
        EXPECT_EQ(Call<int32_t>(nullptr, Vis(index), l, 2, 0), 255) << index;
        EXPECT_EQ(Call<int32_t>(nullptr, Vis(index), l, 0, 7), 255) << index;
    }
    EXPECT_EQ(uint32_t(Call<int32_t>(nullptr, Vis(117), l)), kListKey);
    // A list that is gone answers with all bits set, unlike the count readers above, which answer
    // 0.
    EXPECT_EQ(uint32_t(Call<int32_t>(nullptr, Vis(117), stale)), 0xFFFFFFFFu);
}

TEST_F(MaterialLibrary, AGlobalAnimationChangesTheEntryForEveryUserOnceTheListHasRun) {
    // The key and entry number lead to a handle for the list's own entry, not for a copy, which is
    // why the change below reaches both visuals.
    const uint32_t m = Call<int32_t>(nullptr, Vis(170), kListKey, 1);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(Z3D_ResolveMultiMaterial(m), list->items[1]);
    EXPECT_EQ(Call<int32_t>(nullptr, Vis(170), kGeometryKey, 0), 0) << "a key that holds no list";
    EXPECT_EQ(Call<int32_t>(nullptr, Vis(170), kListKey, 2), 0) << "an entry the list lacks";
    Call<std::nullptr_t>(nullptr, Vis(176), m, -1, kColour, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(Colour(m, kGreen), 1.0f) << "white until the list has run";
    // Red is the reading that tells: it goes from 1 to 0 when the list runs, while green is 1
    // before and after.
    EXPECT_EQ(Colour(m, kRed), 1.0f);
    RunQueued();
    EXPECT_NE(list->items[1]->linked, nullptr) << "its source copy";
    EXPECT_EQ(Colour(m, kRed), 0.0f);
    EXPECT_EQ(Colour(m, kGreen), 1.0f);
    // Neither visual has a copy bound for entry 1, so both still draw the list's entry and see the
    // animation.
    for (VIS_VisualModifier* v : {&a, &b}) EXPECT_EQ(list->GetMaterial(1, &v->instance), list->items[1]);
    // Read back directly: the layer clamped, the count under its id.
    EXPECT_EQ(Call<int32_t>(nullptr, Vis(178), m, 9, Z3D_MultiMaterial::LayerCountId), 1);
    // The null handle reads as -1, both as an integer here and as a float below, so a caller can
    // tell it from a count of 0.
    EXPECT_EQ(Call<int32_t>(nullptr, Vis(178), 0u, 0, Z3D_MultiMaterial::LayerCountId), -1);
    EXPECT_EQ(Call<float>(nullptr, Vis(179), 0u, 0, kRed), -1.0f);
}

TEST_F(MaterialLibrary, AnInstanceCopyIsOneVisualsOwnAndFoundAgainOnceBound) {
    // The argument is the entry number. The handle comes back at once, but the visual draws the
    // copy only after the queued record has bound it.
    const uint32_t copy = Call<int32_t>(&a, Vis(171), 0);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(Z3D_ResolveMultiMaterial(copy), list->items[0]);
    const uint32_t other = Call<int32_t>(&b, Vis(171), 1);
    ASSERT_NE(other, 0u);
    // Checked before the list runs: source entry and owner are set when the copy is made, not when
    // it is bound.
    for (auto [handle, entry, owner] : {std::tuple{copy, 0, &a}, std::tuple{other, 1, &b}}) {
        const Z3D_MultiMaterial* m = Z3D_ResolveMultiMaterial(handle);
        EXPECT_EQ(m->sourceEntry, list->items[entry]) << "copied from entry " << entry;
        EXPECT_EQ(m->ownerInstance, &owner->instance) << "made for its visual";
    }
    EXPECT_EQ(list->items[0]->sourceEntry, nullptr) << "the entry itself is no copy";
    // The third float is the one kRed reads back and the second is kGreen's, so 0, 0, 1, 1 gives
    // red 1 and green 0. The 0, 1, 0, 1 of the global animation test gives red 0 and green 1 in
    // the same way.
    Call<std::nullptr_t>(nullptr, Vis(176), copy, 0, kColour, 0.0f, 0.0f, 1.0f, 1.0f);
    RunQueued();
    EXPECT_EQ(a.instance.FindMaterialInstance(0), Z3D_ResolveMultiMaterial(copy));
    EXPECT_EQ(list->GetMaterial(0, &a.instance), Z3D_ResolveMultiMaterial(copy)) << "what the visual draws";
    EXPECT_EQ(list->GetMaterial(0, &b.instance), list->items[0]) << "the other user keeps the list's";
    EXPECT_EQ(Colour(copy, kRed), 1.0f);
    EXPECT_EQ(Colour(copy, kGreen), 0.0f);
    // The list's entry keeps its white, so the change stayed in the copy.
    EXPECT_EQ(Colour(Z3D_MaterialHandle(list->items[0]), kGreen), 1.0f);
    EXPECT_EQ(uint32_t(Call<int32_t>(&a, Vis(171), 0)), copy) << "bound: the same copy";
    // Function 593 answers with the material the visual really draws, which for entry 0 is now the
    // bound copy.
    EXPECT_EQ(uint32_t(Call<int32_t>(&a, Vis(593), 0)), copy);
    EXPECT_EQ(Call<int32_t>(&a, Vis(171), 2), 0) << "an entry the list lacks";
    VIS_VisualModifier bare;
    EXPECT_EQ(Call<int32_t>(&bare, Vis(171), 0), 0) << "no geometry";
    // The list was emptied by RunQueued above, so neither finding the bound copy again nor the two
    // refusals queued a record.
    EXPECT_EQ(QueuedBytes(), 0u);
}

// With no handle to name it by, a fresh copy is dropped (the sanitizer
// reports a leak otherwise) and nothing is queued.
TEST_F(MaterialLibrary, WhenTheHandleTableIsFullAFreshCopyIsDropped) {
    // Each filler has an address of its own to register. The count only has to exceed the room in
    // the handle table, which the assertion below confirms.
    std::vector<int> fillers(70000);
    std::vector<uint32_t> taken;
    for (int& f : fillers)
        if (const uint32_t h = HDL_Register(HDL_Kind::TgaImage, &f, 4)) taken.push_back(h);
    // Fewer handles than fillers means that some registrations answered 0, so the call below
    // really meets a full table.
    ASSERT_LT(taken.size(), fillers.size()) << "the table never filled";
    EXPECT_EQ(Call<int32_t>(&a, Vis(171), 1), 0);
    EXPECT_EQ(QueuedBytes(), 0u);
    for (uint32_t h : taken) HDL_Release(h);
    // This copy is still queued when the test ends; TearDown runs the list, which binds it to a,
    // and then releases it with a's instances.
    EXPECT_NE(Call<int32_t>(&a, Vis(171), 1), 0) << "room again";
}

TEST_F(MaterialLibrary, TheVisualsListIsNamedSwappedAndAStaleWordIgnored) {
    EXPECT_EQ(uint32_t(Call<int32_t>(&a, Vis(13))), ListHandle());
    // The next key after kListKey is the geometry's, hence the step of 2.
    Z3D_MaterialList* other = NewList(1, kListKey + 2);
    Call<std::nullptr_t>(&a, Vis(22), Z3D_MaterialHandle(other));
    EXPECT_EQ(a.instance.GetMaterialList(), list) << "queued";
    RunQueued();
    EXPECT_EQ(a.instance.GetMaterialList(), other);
    // Holding the swap to a also keeps the fixture's list alive through b's reference.
    EXPECT_EQ(b.instance.GetMaterialList(), list);
    Z3D_MaterialList::Release(other);  // a's reference keeps it
    auto* gone = new Z3D_MaterialList;
    const uint32_t stale = Z3D_MaterialHandle(gone);
    delete gone;
    // The stale word is turned down when the call is made, not when the list runs, so no record is
    // written at all.
    Call<std::nullptr_t>(&a, Vis(22), stale);
    EXPECT_EQ(QueuedBytes(), 0u);
    EXPECT_EQ(uint32_t(Call<int32_t>(&a, Vis(593), 5)), Z3D_MaterialHandle(other->items[0])) << "clamped";
}

// Through the natives: a script's memory handle lives until the machine is
// reset, which every evaluated call does first.
TEST_F(MaterialLibrary, OutlineCopiesGoOnlyIntoAScriptArrayHeldToItsRegion) {
    SCR_ResetVM(nullptr);
    uint32_t room[1] = {};
    // The handle carries the size of the region, four bytes here, which is room for one material
    // handle.
    const uint32_t array = SCR_MakeMemoryHandle(room, sizeof room);
    ASSERT_NE(array, 0u);
    EXPECT_EQ(MATANIM_CreateInstanceAnimWithOutlines(&a, uint32_t(reinterpret_cast<uintptr_t>(room))), 0)
        << "a raw address";
    EXPECT_EQ(QueuedBytes(), 0u);
    // The result is the number of handles written: the list has two entries but the loop stops at
    // the end of the region.
    EXPECT_EQ(MATANIM_CreateInstanceAnimWithOutlines(&a, array), 1) << "two entries, room for one";
    ASSERT_NE(room[0], 0u);
    // Kept aside because room[0] is cleared further down to prove that the second call writes it
    // again.
    const uint32_t copy = room[0];
    // One plain layer and the outline make 2, and the count is right before the list has run.
    EXPECT_EQ(MATANIM_GetInt(copy, 0, Z3D_MultiMaterial::LayerCountId), 2) << "the outline layer appended";
    // Five materials are asked for, but the array's region holds one handle, so the count is cut
    // to 1 and nothing past room is read.
    MATANIM_OutlinesSet(array, 5, Z3D_MaterialCommands::SetInt, kOutlineColour, 0xFF00FF00u);
    RunQueued();
    EXPECT_EQ(a.instance.FindMaterialInstance(0), Z3D_ResolveMultiMaterial(copy));
    EXPECT_EQ(uint32_t(MATANIM_GetInt(copy, 1, kOutlineColour)), 0xFF00FF00u) << "on its last layer";
    // Bound now: found again, and the renderer's copy is not changed here.
    room[0] = 0;
    EXPECT_EQ(MATANIM_CreateInstanceAnimWithOutlines(&a, array), 1);
    EXPECT_EQ(room[0], copy);
    // Still 2: a copy that is found again must not get a second outline layer.
    EXPECT_EQ(MATANIM_GetInt(copy, 0, Z3D_MultiMaterial::LayerCountId), 2);
    // Ends the memory handle while room still exists, so no handle is left naming a dead stack
    // array.
    SCR_ResetVM(nullptr);
}

TEST_F(MaterialLibrary, AHoleIsQueuedOnlyForALayerTheMaterialHas) {
    const uint32_t m = Z3D_MaterialHandle(list->items[0]);
    const mth::Vector3 down{0, 0, -1}, at{1, 2, 3};
    // A non-zero result does not by itself mean a hole was queued: layer 3 of a one-layer material
    // answers 3 and leaves the list empty. With no material the answer is 0, and a queued hole
    // answers 1.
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
        // Empties the list so that the next row's byte count speaks for that row alone.
        RunQueued();
    }
}

// What the writer queues, word by word after the head: the target's
// handle, the layer, the parameter id and the value words, a record's size
// being the head and its words.
TEST_F(MaterialLibrary, EveryRecordCarriesTheTargetLayerParameterAndValueWords) {
    const uint32_t m = Z3D_MaterialHandle(list->items[0]);
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    struct Case {
        const char* what;
        std::function<void()> call;
        uint32_t op;
        std::vector<uint32_t> words;
    };
    // The parameter setters queue the layer as given: the "int" row names layer 2 of a one-layer
    // material and the record still carries 2, whereas the hole functions check the layer first.
    // The mask row shares op 4 with the float row, and its integer bits must arrive unconverted.
    const Case cases[] = {
        {"global animation", [&] { Call<int32_t>(nullptr, Vis(170), kListKey, 0u); }, 0, {m, 0, 0, 0}},
        {"reflect", [&] { Call<std::nullptr_t>(nullptr, Vis(172), m); }, 2, {m, 0, 0, 0}},
        {"process: layer 0", [&] { Call<std::nullptr_t>(nullptr, Vis(173), m); }, 3, {m, 0, 0, 0}},
        {"float", [&] { Call<std::nullptr_t>(nullptr, Vis(174), m, -1, kColour, 1.5f); }, 4, {m, 0xFFFFFFFFu, kColour, bits(1.5f)}},
        {"two floats", [&] { Call<std::nullptr_t>(nullptr, Vis(175), m, 1, kRed, 1.0f, 2.0f); }, 5,
         {m, 1, kRed, bits(1.0f), bits(2.0f)}},
        {"four floats", [&] { Call<std::nullptr_t>(nullptr, Vis(176), m, 0, kGreen, 1.0f, 2.0f, 3.0f, 4.0f); }, 6,
         {m, 0, kGreen, bits(1.0f), bits(2.0f), bits(3.0f), bits(4.0f)}},
        {"int", [&] { Call<std::nullptr_t>(nullptr, Vis(177), m, 2, kColour, 77); }, 7, {m, 2, kColour, 77}},
        {"material mask", [&] { Call<std::nullptr_t>(nullptr, Vis(592), m, 1, 0xF0F0u); }, 4, {m, 1, 0x1000001u, 0xF0F0u}},
    };
    // The reference serves every row, since each RunQueued empties this list and the next record
    // starts at its first byte again.
    const CommandBuffer& queued = published->renderer.CommandList(0, Z3D_Renderer::DefaultCommandList);
    for (const Case& c : cases) {
        c.call();
        ASSERT_GE(queued.Used(), 16u) << c.what;
        const uint8_t* r = queued.Data();
        const EngineObject* handler;
        uint32_t op;
        uint16_t count, size;
        // The head is the handler's pointer, a 32-bit op, then a 16-bit count and a 16-bit size.
        // The fields are copied out because the bytes carry no promise of alignment or type.
        std::memcpy(&handler, r, sizeof handler);
        std::memcpy(&op, r + sizeof handler, 4);
        std::memcpy(&count, r + sizeof handler + 4, 2);
        std::memcpy(&size, r + sizeof handler + 6, 2);
        const uint32_t head = uint32_t(sizeof handler) + 8;
        EXPECT_EQ(handler, g_Z3DMaterialCommands) << c.what;
        EXPECT_EQ(op, c.op) << c.what;
        EXPECT_EQ(count, 1u) << c.what;
        // With 8-byte pointers the head is 16 bytes, so the four-float record with its 7 words is
        // 16 + 28 = 44. This has to hold before the words are copied out below.
        ASSERT_EQ(size, head + 4 * c.words.size()) << c.what;
        std::vector<uint32_t> words(c.words.size());
        std::memcpy(words.data(), r + head, 4 * words.size());
        EXPECT_EQ(words, c.words) << c.what;
        RunQueued();
    }
    // The instance copy: the copy's handle, the sub-mesh, the visual's handle.
    const uint32_t copy = Call<uint32_t>(&a, Vis(171), 1u);
    ASSERT_NE(copy, 0u);
    const uint32_t head = uint32_t(sizeof(void*)) + 8;
    uint32_t words[4];
    // Four words are copied, but the checks cover just the first three.
    std::memcpy(words, queued.Data() + head, sizeof words);
    EXPECT_EQ(words[0], copy);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], Z3D_MaterialHandle(static_cast<Z3D_Visual*>(&a.instance)));
}

// A hole made on a layer that places holes by an atlas tile: the layer's
// own tile matrix is multiplied on, so the hole's centre lands in the middle
// of the tile the second integer names, and the render side files the
// mode's kind, the tile, the extra colour and the matrix with the layer.
TEST_F(MaterialLibrary, AHoleOnATiledLayerLandsOnItsTileOnceTheListHasRun) {
    struct Case {
        const char* what;
        uint32_t tiling;
        // Tile 5 of a 4 x 4 atlas is column 1, row 1. Its centre is u = 1.5 / 4 = 0.375 and v = 1
        // - 1.5 / 4 = 0.625, as rows count down from v = 1. Untiled, the centre is the middle of
        // the texture.
        float u, v;  // where the hole's centre lands
    } cases[] = {{"tiling off", 0, 0.5f, 0.5f}, {"tile 5 of 4 x 4", 1, 0.375f, 0.625f}};
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so the record that names it by handle has to run before
        // the pass ends.
        Z3D_MultiMaterial mm;
        ASSERT_TRUE(mm.SetLayerCount(1));
        auto* hole = new Z3D_BasicOpaqueHoleMaterial;
        hole->tiling = c.tiling;
        mm.Layer(0) = hole;
        const uint32_t h = Z3D_MaterialHandle(&mm);
        const mth::Vector3 down{0, 0, -1}, at{1, 2, 3};
        EXPECT_EQ(Call<int32_t>(nullptr, Vis(601), h, 0, 0u, down, at, 2.0f, 5u, 0xB0104u, 0xFF0000FFu), 1) << c.what;
        EXPECT_EQ(hole->holeCount, 0u) << c.what << ": not before the list runs";
        RunQueued();
        ASSERT_EQ(hole->holeCount, 1u) << c.what;
        EXPECT_EQ(hole->holeTiles[0], 5u) << c.what;
        EXPECT_EQ(hole->holeRecords[0][3], 1.0f) << c.what << ": mode 0xB0004's kind";
        float rgba[4];
        MTH_UnpackColor(0xFF0000FFu, rgba);
        EXPECT_EQ(hole->holeRecords[0][0], rgba[0]) << c.what << ": the extra value's colour";
        EXPECT_EQ(hole->holeRecords[0][2], rgba[2]) << c.what;
        const mth::Matrix4& H = hole->holeMatrices[0];
        // Multiplies the point as a row vector: the columns give u and v, and row 3 of the matrix
        // is the translation.
        auto place = [&](const mth::Vector3& p, int axis) {
            return p.x * H.m[0][axis] + p.y * H.m[1][axis] + p.z * H.m[2][axis] + H.m[3][axis];
        };
        EXPECT_NEAR(place(at, 0), c.u, 1e-5f) << c.what;
        EXPECT_NEAR(place(at, 1), c.v, 1e-5f) << c.what;
        // A point one size away in the hole's plane moves a whole tile (the
        // whole texture untiled).
        const mth::Vector3 aside{at.x + 2.0f, at.y, at.z};
        // The point is moved by 2, the hole's size, at right angles to its direction. The length
        // over both axes is compared, so the result does not depend on how the hole is turned
        // about that direction.
        const float du = place(aside, 0) - c.u, dv = place(aside, 1) - c.v;
        EXPECT_NEAR(std::sqrt(du * du + dv * dv), c.tiling ? 0.25f : 1.0f, 1e-5f) << c.what;
    }
}

TEST_F(MaterialLibrary, ThePaintAndBrushNamesEndTheRunWithoutTouchingTheStack) {
    for (uint32_t i = 200; i <= 211; ++i) {
        SCR_ResetVM(nullptr);
        // Puts one value on the stack, so that a function that pops an argument or pushes a result
        // changes the count from 1.
        ASSERT_TRUE(SCR_PushInt(5));
        const SCR_FunctionEntry* e = SCR_EntryAt(uint32_t(SCR_FindFunctionIndexExact(Vis(i))));
        // The words as the evaluator would meet them, the function's id first. A callback that
        // returns 0 instead of a next position ends the run.
        uint32_t code[2] = {Vis(i), 0};
        EXPECT_EQ(e->eval(code), 0u) << e->name;
        EXPECT_EQ(SCR_Stack.count, 1u) << e->name;
    }
    SCR_ResetVM(nullptr);
}

}  // namespace
