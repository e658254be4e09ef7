// The light component: engine type 9 reads its light block after the
// common header, copies its light, and answers for the light's bounds.

#include <gtest/gtest.h>

#include <cstring>

#include "core/bv/BoundingVolume.h"
#include "modifiers/visual/LightModifier.h"
#include "testing/EngineTypeBuilders.h"
#include "testing/WorldTestKit.h"
#include "world/EngineTypes.h"
#include "world/WorldServices.h"

namespace {

using namespace qeltest;

// A version-20 light block: kind, excluded and mask bytes, flags, colour,
// intensity, the three shadow bytes, the editable mask, two null texture
// keys, then the kind's block.
ResourceBuilder& LightHead(ResourceBuilder& b, uint8_t kind, uint32_t flags) {
    typesb::CommonHeader(b, LIG_TypeKey, 1);
    b.U32(0x56000000u | 20).U8(kind).U8(0).U8(0x03).U32(flags).U32(0x00FF8040).F32(2.0f);
    return b.U8(64).U8(1).U8(2).U32(0x20).U32(0).U32(0);
}

class LightComponent : public WorldDataTest {
protected:
    LIG_LightModifier* Load(uint32_t key) {
        MDF* m = nullptr;
        wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&m), LIG_LoadModifier, "LIG_LoadModifier");
        wor::ProcessRequests();
        return static_cast<LIG_LightModifier*>(m);
    }
};

TEST_F(LightComponent, ReadsItsLightAfterTheHeaderAndTheGamesSunCastsShadows) {
    ResourceBuilder sun;
    LightHead(sun, Z3D_LightSun, 0).F32(300).F32(3).U8(0x80).U8(3).U8(1);
    for (float f : {-40.f, -40.f, -40.f, 40.f, 40.f, 40.f, 5.f}) sun.F32(f);
    for (int i = 0; i < 30; ++i) sun.F32(1);
    ResourceBuilder omni;
    LightHead(omni, Z3D_LightOmni, 1).F32(1).F32(6);
    ResourceBuilder cut;
    LightHead(cut, Z3D_LightOmni, 1).F32(1);  // the far radius is missing
    Add(ComponentKey(1), "sun.lig", sun.Build());
    Add(ComponentKey(2), "omni.lig", omni.Build());
    Add(ComponentKey(3), "cut.lig", cut.Build());
    Open();
    const ViD_EngineTypeRecord* type = ViD_FindEngineTypeExact(LIG_TypeKey);
    ASSERT_NE(type, nullptr);
    EXPECT_NE(dynamic_cast<LIG_LightModifier*>(type->prototype), nullptr) << "type 9 builds light components";

    LIG_LightModifier* s = Load(ComponentKey(1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->light.lightKind, Z3D_LightSun);
    EXPECT_EQ(s->light.record.color, 0x00FF8040u);
    EXPECT_EQ(s->light.record.flags & 0xC00040u, 0xC00040u) << "project 1";
    EXPECT_EQ(s->light.Params<Z3D_LightSunParams>()->maxShadowDist, 300.0f);
    EXPECT_EQ(s->light.flags, 0x4020u) << "render mask: editable mask and the light bit";
    ASSERT_NE(s->GetBoundingVolume(), nullptr);
    EXPECT_EQ(s->GetBoundingVolume()->Type(), uint32_t(BV_TypeOOBox));
    EXPECT_EQ(s->GetVisual(), &s->light);

    LIG_LightModifier* o = Load(ComponentKey(2));
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->GetBoundingVolume()->Type(), uint32_t(BV_TypeSphere));
    EXPECT_EQ(static_cast<Sphere*>(o->GetBoundingVolume())->radius, 6.0f);
    auto* copy = static_cast<LIG_LightModifier*>(o->Clone(nullptr, 0, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->light.record.params, o->light.record.params);
    EXPECT_EQ(copy->light.Params<Z3D_LightOmniParams>()->farSphere.radius, 6.0f);
    EXPECT_NE(copy->GetBoundingVolume(), nullptr);

    EXPECT_EQ(Load(ComponentKey(3)), nullptr) << "a block that ends early loads nothing";
    delete copy;
    s->Unregister(true);
    o->Unregister(true);
}

// Parameter ids on all 32 bits, kind tests before anything, and sets that
// leave the light as it is until the command list runs.
TEST_F(LightComponent, ParametersTestTheKindAndSetThroughQueuedCommandsOnly) {
    ResourceBuilder omni;
    LightHead(omni, Z3D_LightOmni, 0).F32(5).F32(6);
    ResourceBuilder sun;
    LightHead(sun, Z3D_LightSun, 0).F32(300).F32(3).U8(0x80).U8(3).U8(1);
    for (float f : {-40.f, -40.f, -40.f, 40.f, 40.f, 40.f, 5.f}) sun.F32(f);
    for (int i = 0; i < 30; ++i) sun.F32(1);
    Add(ComponentKey(1), "omni.lig", omni.Build());
    Add(ComponentKey(2), "sun.lig", sun.Build());
    Open();
    LIG_LightModifier* o = Load(ComponentKey(1));
    LIG_LightModifier* s = Load(ComponentKey(2));
    ASSERT_NE(o, nullptr);
    ASSERT_NE(s, nullptr);
    const uint8_t cascades = s->light.Params<Z3D_LightSunParams>()->cascadeCount;

    struct FloatRow {
        LIG_LightModifier* light;
        uint32_t id;
        float readBack;
    };
    const FloatRow floats[] = {
        {o, 100, 5.0f}, {o, 101, 6.0f}, {o, 1, 2.0f},  // the loaded intensity
        {o, 102, 0.0f},                                // a spot's code on an omni
        {s, 100, 0.0f}, {s, 500, 300.0f},
        {o, 0x10064, 0.0f},  // code 100 with a high half
    };
    for (const FloatRow& r : floats) {
        SCOPED_TRACE(r.id);
        r.light->SetFloat(r.id, 123.0f);
        EXPECT_EQ(r.light->GetFloat(r.id), r.readBack) << "the old value until the list runs";
    }
    s->SetInt(504, 9);
    EXPECT_EQ(s->GetInt(504), cascades) << "the cascade count is queued, not written";
    o->SetInt(504, 3);
    EXPECT_EQ(o->GetInt(504), 0) << "an omni has no cascades to read";
    EXPECT_EQ(o->GetInt(0x10001), 0);
    EXPECT_EQ(o->GetInt(1), int32_t(0x00FF8040));

    // Bit 0 of the flags: code 2 sets it from the value, code 3 clears it
    // where the value has it.
    o->SetInt(2, 3);
    EXPECT_EQ(o->GetInt(2) & 1, 1);
    o->SetInt(3, 2);
    EXPECT_EQ(o->GetInt(3) & 1, 1) << "value bit 0 clear: nothing cleared";
    o->SetInt(3, 1);
    EXPECT_EQ(o->GetInt(3) & 1, 0);
    EXPECT_EQ(o->GetVector(200), nullptr) << "a box code on an omni";
    o->Unregister(true);
    s->Unregister(true);
}

}  // namespace
