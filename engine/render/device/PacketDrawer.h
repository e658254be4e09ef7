#pragma once
// The one drawer of mesh packets: with their materials, depth only (the
// depth pre-pass with its occlusion queries) or into a shadow map. Each way
// binds the packet's geometry and per-object state through the device's
// caches, uploads the object's transform and walks the sub-meshes and their
// passes. Runs on the drawing thread with the device lock held.

#include <cstdint>

#include "render/device/Device.h"
#include "render/device/Packets.h"
#include "render/device/PassPacket.h"

struct Z3D_TechniqueSlot {
    uint8_t effect = 255;
    uint8_t technique = 143;
    Z3D_ShaderRef shaders;
    Z3D_ShaderRef& Resolve(const uint32_t masks[4]) {
        shaders.Set(effect, technique, masks[0], masks[1], masks[2], masks[3]);
        return shaders;
    }
};

class Z3D_PacketDrawer {
public:
    // The renderer core's render-flag values on mesh packets.
    static constexpr uint32_t CullFlag = 4, InvertedWinding = 8, AlternateDepth = 0x4000;
    // A packet whose query counted fewer pixels is not drawn with materials.
    static constexpr int32_t MinVisiblePixels = 4;
    // The query's answer (-1 while pending) hides the packet: only a count
    // below MinVisiblePixels does, a pending query draws.
    static bool Occluded(int32_t pixels) { return pixels >= 0 && pixels < MinVisiblePixels; }

    // The renderer core's one drawer: Create when the core is built gives it
    // fresh (shaders looked up again, no sampler); Destroy at the core's
    // shut-down forgets its sampler and shaders.
    static Z3D_PacketDrawer* Create();
    static void Destroy();
    void CreateSamplers();
    // Every frame: effects not found yet are looked up again.
    void LoadShaders();
    void DrawMaterial(const Z3D_PassView& view, Z3D_MeshPacket* mesh);
    void DrawDepth(const Z3D_PassView& view, Z3D_MeshPacket* mesh);
    void DrawShadow(const Z3D_PassView& view, Z3D_MeshPacket* mesh);

    uint8_t depthEffect = 255;
    Z3D_TechniqueSlot fast, mask;
    uint8_t shadowEffect = 255;
    Z3D_TechniqueSlot shadowMap, shadowMapDB, shadowMapVSM;
    uint64_t orthoShadow = 0, useMask = 0, depthAtlas = 0, depthUvTransform = 0, shadowAtlas = 0, shadowUvTransform = 0;
    Z3D_SamplerState* trilinear = nullptr;
    // Draw calls issued (for tools and tests).
    uint32_t draws = 0;

private:
    enum class Way { Material, Depth, Shadow };
    void Draw(Way way, const Z3D_PassView& view, Z3D_MeshPacket* mesh);
    void SetUp(Way way, const Z3D_PassView& view, Z3D_MeshPacket* mesh);
    void UploadTransform(Way way, const Z3D_PassView& view, const Z3D_MeshPacket* mesh);
    void UploadForwardLights(const Z3D_MeshPacket* mesh);
    void BindPass(Way way, const Z3D_PassView& view, Z3D_MeshPacket* mesh, Z3D_PassPacket* pass,
                  const uint32_t masks[4], float biasScale);
    void BindShadowShaders(const Z3D_PassView& view, uint32_t masks[4], float biasScale);
    void SetCull(const Z3D_MeshPacket* mesh, bool doubleSided, bool mirror);
    void DrawRange(const Z3D_RenderPacket* r, uint8_t primitive, bool indexed, uint32_t first, uint32_t count);
};

// The global drawer (created with the renderer core).
Z3D_PacketDrawer* Z3D_GetPacketDrawer();
D3DPRIMITIVETYPE Z3D_PrimitiveType(uint32_t code);
