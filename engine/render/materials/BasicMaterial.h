#pragma once

// The renderer's own basic material: on its first use it binds the basic
// rendering effect's textured, light-map and light-map copy techniques.
// It draws nothing by itself and holds no textures.

#include <cstdint>

#include "render/materials/Material.h"

class Z3D_BasicMaterial final : public Z3D_Material {
public:
    // The class name the template manager makes it by.
    static constexpr const char* ClassName = "RendererBasic";
    static constexpr const char* EffectFile = "material/G0/basic_Rendering.fx";
    enum Technique : uint32_t { BasicTex, LightMap, CopyLightMap, TechniqueCount };

    int SetUpTechniques() override;
    void RegisterTextures() override {}
    void CollectResources(GrowArray&) const override {}
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader&, const ResourceHeader*) override { return true; }

    uint8_t effectId = 255;
    uint8_t techniques[TechniqueCount] = {255, 255, 255};
    uint16_t settings[4] = {};
};

Z3D_MaterialTemplate& Z3D_RendererBasicTemplate();
