#pragma once

// The animated layers material: up to four texture layers blended in one
// transparent pass, each with keyframed texture-coordinate motion, colour
// and blend factor, an optional atlas animation and planar projection. The
// animation advances once per frame and rewrites the built pass's
// constants in place.

#include <cstdint>
#include <vector>

#include "render/materials/Material.h"

class Z3D_AnimatedLayersMaterial final : public Z3D_Material {
public:
    static constexpr uint32_t Layers = 4;
    static constexpr uint32_t VertexRegister = 17, VertexRegisters = 17, PixelRegister = 4, PixelRegisters = 9;

    // Time, blend factor, tile phase, colour (4), translation u v, scale
    // u v, scale centre u v, rotation in turns, rotation centre u v.
    struct Key {
        float v[16] = {0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0.5f, 0.5f, 0, 0.5f, 0.5f};
    };
    static_assert(sizeof(Key) == 64);

    struct Layer {
        Z3D_Texture* texture = nullptr;  // stage = layer index
        uint32_t colourOps = 1, alphaOps = 2;
        uint16_t currentKey = 0;
        std::vector<Key> keys = std::vector<Key>(1);  // never empty
        float time = 0.0f;
        uint32_t enabled = 0, tileAnimation = 0, tileBlend = 1, tileColumns = 1, tileRows = 1, projection = 0;
        float colour[4] = {1, 1, 1, 1};
        float colourMul = 1.0f;  // not stored
    };

    Z3D_AnimatedLayersMaterial() { SetDefaults(); }
    void SetDefaults() override;
    void Destroy(bool releaseTextures) override;
    bool Prepare(const Z3D_Visual* visual) override;
    void BuildPasses() override;
    uint32_t GetProvidedFlags() const override { return earlyTransparency ? 2048u : 8u; }
    void RegisterTextures() override;
    void CollectResources(GrowArray& resources) const override;
    void Update() override;
    uint32_t GetSize() const override { return sizeof(*this); }
    Z3D_MaterialTemplate& GetTemplate() const override;
    bool Load(StreamReader& reader, const ResourceHeader* context) override;

    // Moves every layer's time by dt and rewrites a current pass's constants.
    void Advance(float dt);
    // The layer's key segment for the time t (the layer's time and current
    // key afterwards).
    static void FindSegment(Layer& layer, float t);
    // Vertex registers 17-33 and pixel registers 4-12 of the current state.
    void Constants(float vertex[VertexRegisters][4], float pixel[PixelRegisters][4]) const;

    uint32_t useFog = 1, earlyTransparency = 0, blendMode = 1;
    Layer layers[Layers];
    uint32_t useDepthBias = 0;
    uint32_t fadeEnables[3] = {0, 0, 0};
    float fades[4] = {0.01f, 0.0f, 1.0f, 0.0f};  // [0] depth bias, [1..3] fades
    uint32_t useEnvMap = 1;
    Z3D_Texture* environment = nullptr;  // stage 4
    float envColour[4] = {1, 1, 1, 1};
    float envMul = 1.0f;
    uint32_t frameMarker = 0;
    bool advanced = false;  // the first Prepare always advances

protected:
    void CopyParameters(const Z3D_Material& same) override;

private:
    // The layer's matrix: x, y columns of the current frame, z, w of the next.
    void LayerMatrix(const Layer& layer, const Key& key, float out[4][4], float& fraction) const;
    static Key KeyAt(const Layer& layer);
};

Z3D_MaterialTemplate& Z3D_AnimatedLayersTemplate();
