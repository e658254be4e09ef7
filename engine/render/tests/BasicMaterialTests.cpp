// The renderer's basic material binds the basic rendering effect's three
// techniques once, with its four settings, when the renderer makes its
// default material.
#include <gtest/gtest.h>

#include "DeviceKit.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/materials/BasicMaterial.h"
#include "render/materials/MultiMaterial.h"

namespace {

class BasicMaterialTest : public devicekit::RendererDeviceTest {};

TEST_F(BasicMaterialTest, TechniquesAreBoundOnceWhenTheDefaultMaterialIsMade) {
    ASSERT_EQ(r->basicMaterial, nullptr);
    ASSERT_NE(r->GetDefaultMaterial(), nullptr);
    auto* m = dynamic_cast<Z3D_BasicMaterial*>(r->basicMaterial);
    ASSERT_NE(m, nullptr) << "made by its class name";
    const uint8_t effect = Z3D_FindEffect(Z3D_BasicMaterial::EffectFile);
    ASSERT_NE(effect, 255) << "the demo data holds the effect";
    EXPECT_EQ(m->effectId, effect);
    const char* names[] = {"tech_BasicTex", "tech_LightMap", "tech_CopyLightMap"};
    for (uint32_t i = 0; i < Z3D_BasicMaterial::TechniqueCount; ++i) {
        EXPECT_EQ(m->techniques[i], Z3D_FindTechnique(effect, names[i])) << names[i];
        EXPECT_NE(m->techniques[i], Z3D_FindTechnique(effect, "tech_NoSuchTechnique")) << names[i] << " exists";
    }
    const uint16_t settings[4] = {0, 16, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m->settings[i], settings[i]);
    // A second set-up changes nothing.
    m->settings[1] = 99;
    EXPECT_EQ(m->SetUpTechniques(), 0);
    EXPECT_EQ(m->settings[1], 99);
    r->GetDefaultMaterial();
    EXPECT_EQ(r->basicMaterial, m) << "made once";
}

}  // namespace
