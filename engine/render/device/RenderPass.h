#pragma once
// The base of every render pass: the values the pass scheduling reads, the
// pass's view packet that the mesh-packet drawer reads, and the default
// drawing of the visuals handed to the pass, with or without occlusion
// queries around selected elements.

#include <cstdint>

#include "render/device/PassPacket.h"

class Z3D_Visual;

class Z3D_RenderPass {
public:
    // Packet flag: draw with occlusion queries.
    static constexpr uint32_t QueryDrawing = 0x100;

    explicit Z3D_RenderPass(int32_t passId);
    virtual ~Z3D_RenderPass();
    Z3D_RenderPass(const Z3D_RenderPass&) = delete;
    Z3D_RenderPass& operator=(const Z3D_RenderPass&) = delete;

    virtual void Setup() = 0;
    virtual uint32_t PerFrame() { return 1; }
    virtual void Idle() {}
    // Nothing for an empty array; else Begin, every visual in order, End.
    virtual void Render(Z3D_Visual* const* visuals, uint32_t count);
    virtual bool HasVisuals(Z3D_Visual* const* visuals, uint32_t count) const;
    // Clears the renderer's per-pass defines and copies the fog colour.
    virtual void Begin();
    virtual void End();

    uint32_t setUpDone = 0;
    uint32_t enabled[2] = {1, 1};
    uint32_t stateWord = 0;
    uint32_t selectionMask = 0xFFFFFFFFu;
    int32_t passId;
    uint8_t targetIndex = 255;  // the pass's effect (255: not looked up)
    uint32_t words[2] = {0, 0};
    uint8_t extra = 0;  // the output count
    Z3D_PassView* packet = nullptr;  // 16-byte aligned, from the allocator service

    // Makes the pass's packet (freed with the pass).
    Z3D_PassView* CreatePacket();

protected:
    // Its elements' packets with this pass's block (with queries: depth
    // only, inside an occlusion query for the elements that ask for one).
    void DrawItem(Z3D_Visual* visual, bool queries = false);
};

// The renderer's default pass (pass id -1, selection mask 64).
class Z3D_DefaultRenderPass final : public Z3D_RenderPass {
public:
    Z3D_DefaultRenderPass();
    void Setup() override { setUpDone = 1; }
};

// Register 32 of the packet, the fog colour: (R, G, B) / 255 and 1.
void Z3D_CopyFogColorConstant(Z3D_PassView* packet);
