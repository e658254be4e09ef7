/*
 * Supplies one static template that creates the material, and looks up the material's effect and
 * techniques on request. The template carries no techniques or defines, so the looked-up indices
 * live in each material instance.
 */
#include "render/materials/BasicMaterial.h"

#include <new>

#include "render/device/ShaderData.h"

namespace {

// No effect of its own in the template: the material binds its techniques
// itself.
class BasicTemplate final : public Z3D_MaterialTemplate {
public:
    BasicTemplate() : Z3D_MaterialTemplate(nullptr, 0, nullptr, 0) {}
    const char* GetClassName() const override { return "Z3D_material_RendererBasic"; }
    const char* GetDisplayName() const override { return "Renderer basic material"; }
    Z3D_Material* CreateMaterial() const override { return new (std::nothrow) Z3D_BasicMaterial; }
} g_basic;

}  // namespace

Z3D_MaterialTemplate& Z3D_RendererBasicTemplate() { return g_basic; }
Z3D_MaterialTemplate& Z3D_BasicMaterial::GetTemplate() const { return g_basic; }

int Z3D_BasicMaterial::SetUpTechniques() {
    // The value 255 marks an unbound effect, so a call after a successful lookup returns 0 at
    // once. Should the lookup itself yield 255, the next call tries again.
    if (effectId != 255) return 0;
    effectId = Z3D_FindEffect(EffectFile);
    const char* const names[TechniqueCount] = {"tech_BasicTex", "tech_LightMap", "tech_CopyLightMap"};
    for (uint32_t i = 0; i < TechniqueCount; ++i) techniques[i] = Z3D_FindTechnique(effectId, names[i]);
    const uint16_t values[4] = {0, 16, 0, 1};
    for (uint32_t i = 0; i < 4; ++i) settings[i] = values[i];
    return 1;
}
