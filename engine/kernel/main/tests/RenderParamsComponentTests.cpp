// The render-parameters component: engine type 40 reads its preset after
// the common header, keeps the loaded values when asked, reads and writes
// single preset members by parameter id and offers its preset to the
// kernel's blender every frame.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/math/Vector3.h"
#include "modifiers/visual/RenderParamsModifier.h"
#include "render/scene/LightingPreset.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/EngineTypes.h"
#include "script/lib/LibValues.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"
#include "world/RenderParamBlender.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;

// The flags go into the common header, ahead of the preset, so two files built from one preset
// with different flags can differ in loading only because of those flags.
Bytes RenderParamsFile(const PresetLayout& p, uint32_t flags) {
    ResourceBuilder b;
    typesb::CommonHeader(b, RDP_TypeKey, 1, flags);
    AppendPreset(b, p);
    return b.Build();
}

// The three colours all differ, so a reader that mixed up two members would fail the comparisons.
// The priority of 20 likewise tells a stored value from the one a new preset starts with.
PresetLayout Lighting() {
    PresetLayout p;
    p.version = 15;
    p.priority = 20;
    p.viewportMask = 0xFF;
    p.categories = 0x6;
    p.clearColor = 0x00405060;
    p.ambientColor = 0x00203040;
    p.fogColor = 0x00A0B0C0;
    p.fogDensity = 0.25f;
    return p;
}

class RenderParamsComponent : public WorldDataTest {
protected:
    // Queues the load and runs the queue before returning, because the request holds the address
    // of the local m. If the load fails, m stays null and so does the result. The cast is
    // unchecked, so the key must name a render-parameters file.
    RDP_RenderParams* Load(uint32_t key) {
        MDF* m = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), RDP_Read, "RDP_Read");
        wor::ProcessRequests();
        return static_cast<RDP_RenderParams*>(m);
    }
};

TEST_F(RenderParamsComponent, ReadsItsPresetAfterTheHeaderAndKeepsTheLoadedValuesOnlyWhenAsked) {
    Add(ComponentKey(1), "plain.rdp", RenderParamsFile(Lighting(), 0x5));
    // 0x10005 is 0x5 plus bit 16 (0x10000). That bit is the only difference from the plain file,
    // so it is what makes the component keep its loaded values.
    Add(ComponentKey(2), "kept.rdp", RenderParamsFile(Lighting(), 0x10005));
    Bytes cut = RenderParamsFile(Lighting(), 0x5);
    cut.resize(cut.size() / 2);
    Add(ComponentKey(3), "cut.rdp", cut);
    Open();
    const ViD_EngineTypeRecord* type = ViD_FindEngineTypeExact(RDP_TypeKey);
    ASSERT_NE(type, nullptr);
    EXPECT_NE(dynamic_cast<RDP_RenderParams*>(type->prototype), nullptr) << "type 40 builds render parameters";

    RDP_RenderParams* plain = Load(ComponentKey(1));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->preset, nullptr);
    EXPECT_EQ(plain->preset->clearColor, 0x00405060u);
    EXPECT_EQ(plain->preset->ambientColor, 0x00203040u);
    EXPECT_EQ(plain->preset->fog.color, 0x00A0B0C0u);
    EXPECT_EQ(plain->preset->priority, 20u) << "the stored priority, not the fresh one";
    EXPECT_EQ(plain->initial, nullptr);
    // Id 100 is the clear colour. With no initial values to go back to, Reinit must leave 0x111111
    // in place.
    plain->SetInt(100, 0x111111);
    plain->Reinit();
    EXPECT_EQ(plain->preset->clearColor, 0x111111u) << "nothing kept, nothing restored";

    RDP_RenderParams* kept = Load(ComponentKey(2));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->initial, nullptr);
    // One integer and one float are changed, so the restore is checked for both kinds: 0x222222
    // returns to 0x00405060 and 9.0 to 0.25. The exact float comparison works because 0.25 has an
    // exact binary form.
    kept->SetInt(100, 0x222222);
    kept->SetFloat(422, 9.0f);
    kept->Reinit();
    EXPECT_EQ(kept->preset->clearColor, 0x00405060u);
    EXPECT_EQ(kept->preset->fog.density, 0.25f);

    // A copy has its own preset and, kept, its own initial values.
    auto* copy = static_cast<RDP_RenderParams*>(kept->Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->preset, nullptr);
    // If the pointers were shared, a change to one component would show up in the other, and
    // deleting the copy would affect the original's preset.
    EXPECT_NE(copy->preset, kept->preset);
    EXPECT_EQ(copy->preset->ambientColor, 0x00203040u);
    ASSERT_NE(copy->initial, nullptr);
    EXPECT_NE(copy->initial, kept->initial);

    EXPECT_EQ(Load(ComponentKey(3)), nullptr) << "a preset that ends early loads nothing";
    // The copy came from Clone, not from the load queue, so it is deleted directly, while the two
    // loaded components go through Unregister.
    delete copy;
    plain->Unregister(true);
    kept->Unregister(true);
}

TEST_F(RenderParamsComponent, ParameterIdsReachOneMemberOfTheirKindOnAll32Bits) {
    Open();
    RDP_RenderParams prototype;
    // The unique_ptr owns the new component; c is only a typed view of it and must not be deleted.
    std::unique_ptr<MDF> made(prototype.NewInstance(nullptr, nullptr));
    auto* c = static_cast<RDP_RenderParams*>(made.get());
    ASSERT_NE(c->preset, nullptr) << "made with its preset";
    EXPECT_EQ(c->GetInt(1), int32_t(RDP_FreshPriority));
    EXPECT_EQ(c->GetInt(2), 255);
    EXPECT_EQ(c->GetInt(100), 0x56595E);
    EXPECT_EQ(c->GetInt(101), 0x101010);
    EXPECT_FLOAT_EQ(c->GetFloat(220), 0.55f);
    EXPECT_FLOAT_EQ(c->GetFloat(320), 10000.0f);
    EXPECT_FLOAT_EQ(c->GetFloat(327), 0.05f);

    // The value read back is listed separately because a member narrower than 32 bits returns less
    // than was written: 0x1234 comes back as 0x34.
    struct Row {
        uint32_t id;
        int32_t value;
        int32_t readBack;
    };
    const Row ints[] = {
        {1, 0x1234, 0x34},          // a byte keeps its low 8 bits
        {100, 0x00ABCDEF, 0x00ABCDEF},
        {401, 0x7F102030, 0x7F102030},
        {405, -1, -1},
    };
    for (const Row& r : ints) {
        SCOPED_TRACE(r.id);
        c->SetInt(r.id, r.value);
        EXPECT_EQ(c->GetInt(r.id), r.readBack);
    }
    // Reading the member directly ties id 401 to the fog colour; a setter and getter that agreed
    // on the wrong member would still pass the loop. The top byte 0x7F shows that the colour is
    // not cut to 24 bits.
    EXPECT_EQ(c->preset->fog.color, 0x7F102030u);

    c->SetFloat(422, 3.5f);
    EXPECT_FLOAT_EQ(c->GetFloat(422), 3.5f);
    EXPECT_FLOAT_EQ(c->GetFloat(421), c->preset->fog.value6) << "a neighbour is untouched";
    c->SetVector(540, mth::Vector3{1.0f, 2.0f, 3.0f});
    const mth::Vector3* v = c->GetVector(540);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->y, 2.0f);
    EXPECT_EQ(c->preset->hdr.blueShift[3], 0.0f) << "three floats copied";

    // Unknown ids, ids with a high half and ids of another kind change nothing.
    const struct {
        uint32_t clear;
        float density;
    } before{c->preset->clearColor, c->preset->fog.density};
    // 0x10064 and 0xFFFF0064 both have 0x64, which is 100, in their low half. If ids were cut to
    // 16 bits, these calls would write 7 over the clear colour.
    for (uint32_t id : {0u, 99u, 0x10064u, 0xFFFF0064u, 9999u}) {
        c->SetInt(id, 7);
        c->SetFloat(id, 7.0f);
        EXPECT_EQ(c->GetInt(id), 0) << id;
        EXPECT_EQ(c->GetFloat(id), 0.0f) << id;
        EXPECT_EQ(c->GetVector(id), nullptr) << id;
    }
    c->SetFloat(100, 1.0f);  // a word by the float setter
    c->SetInt(422, 1);       // a float by the integer setter
    EXPECT_EQ(c->GetFloat(100), 0.0f);
    EXPECT_EQ(c->GetInt(422), 0);
    EXPECT_EQ(c->preset->clearColor, before.clear);
    EXPECT_EQ(c->preset->fog.density, before.density);
}

TEST_F(RenderParamsComponent, ItsUpdateOffersThePresetThatTheBlenderThenDrawsWith) {
    Open();
    RDP_Blender* b = RDP_GetBlender();
    ASSERT_NE(b, nullptr);
    RDP_RenderParams prototype;
    std::unique_ptr<MDF> made(prototype.NewInstance(nullptr, nullptr));
    auto* c = static_cast<RDP_RenderParams*>(made.get());
    c->preset->categories = Z3D_LightingPreset::kAllCategories;
    c->preset->fadeInSeconds = 0.0f;
    c->SetInt(100, 0x00336699);
    // Drops offers made earlier, so the count of two below comes from the two updates alone. It
    // also shows that repeated offers from one component are not merged.
    b->ClearOffers();
    c->Update();
    c->Update();
    ASSERT_EQ(b->offers.size(), 2u);
    // The offer points at the component's own preset, not at a copy, so the preset must outlive
    // the offer.
    EXPECT_EQ(b->offers[0].set, c->preset);
    EXPECT_EQ(b->offers[0].component, c);
    b->ClearOffers();
    c->Update();
    b->Blend(0, 1.0);
    b->Blend(0, 2.0);
    ASSERT_NE(b->Chosen(), nullptr);
    EXPECT_EQ(b->Chosen()->clearColor, 0x00336699u);
    // The component is destroyed when the test ends, so its offer is removed first; otherwise the
    // blender would keep pointers to freed memory.
    b->ClearOffers();
}

// The display switch shares its id with the display library's stub
// ViD_NoxModeGet; registered after the engine-wide library, as at start-up,
// it is what the id calls.
TEST_F(RenderParamsComponent, TheDebugDisplaySwitchHoldsItsIdOverTheDisplayLibrarysStub) {
    Open();
    RDP_Blender* b = RDP_GetBlender();
    ASSERT_NE(b, nullptr);
    // The script system is started here only if it is not already up, and only then shut down at
    // the end, so a system started elsewhere keeps running.
    const bool owns = !SCR_IsSystemUp();
    if (owns) {
        ASSERT_EQ(SCR_InitSystem(), 1u);
    }
    constexpr uint32_t kId = 0x07D0FFFFu;
    ASSERT_GE(SCR_FindFunctionIndexExact(kId), 0) << "the display library registers its stub first";
    RDP_RegisterLibrary();
    // The entry is looked up again after registration, since the point is which function the id
    // reaches now.
    const SCR_FunctionEntry* e = SCR_EntryAt(uint32_t(SCR_FindFunctionIndexExact(kId)));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "RDP_DisplayDebugInfo");
    // Any non-zero argument is stored as -1 and zero stays 0, so 5 and -3 both give -1.
    for (const auto& [argument, stored] : {std::pair{5, -1}, std::pair{0, 0}, std::pair{-3, -1}}) {
        SCR_ResetVM(nullptr);
        ASSERT_TRUE(scr::Push(int32_t(argument)));
        uint32_t code[2] = {kId, 0};
        // The call returns the address just after its own id word, so it consumes one word of
        // code. The empty stack afterwards shows that the argument was popped.
        EXPECT_EQ(e->eval(code), reinterpret_cast<uintptr_t>(code + 1));
        EXPECT_EQ(SCR_Stack.count, 0u) << "nothing pushed";
        EXPECT_EQ(b->debugDisplay, stored) << argument;
    }
    SCR_ResetVM(nullptr);
    // The last pass, with -3, leaves the switch at -1, so it is set back to 0 before the test
    // ends.
    b->debugDisplay = 0;
    if (owns) SCR_ShutdownSystem();
}

}  // namespace
