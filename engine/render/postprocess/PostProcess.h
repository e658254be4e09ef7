#pragma once

// The post-process main pass: at the end of a view it turns the lit scene
// into the final image in one full-screen draw of "tech_Main" (two with the
// edge-stencil scheme), switched by the defines the fifteen effects of the
// chain contribute; the 16:9 letterbox, the mask of masked objects and the
// copy of the final image for the next frame.

#include <cstdint>

#include "render/scene/LightingPreset.h"
#include "render/device/RenderContext.h"

struct Z3D_Texture;
class Z3D_PostEffect;

// The drawn height and the bar above and below it of a scene wider than
// 16:9 on a final target of the height.
struct Z3D_Letterbox {
    uint32_t height, margin;
};
Z3D_Letterbox Z3D_ComputeLetterbox(uint32_t finalHeight, uint32_t sceneWidth, uint32_t sceneHeight);

class alignas(16) Z3D_PostProcess {
public:
    static constexpr uint32_t EffectCount = 15, FilteredSlots = 14, DownscaleSlot = 14;
    enum : uint32_t { BitColorRemap = 0x10, BitBoxBlur = 0x200, BitGlitch = 0x400, BitTaa = 0x2000 };

    // Publishes itself as g_Z3D_PostProcess and makes the effects in slot order.
    Z3D_PostProcess();
    ~Z3D_PostProcess();
    Z3D_PostProcess(const Z3D_PostProcess&) = delete;
    Z3D_PostProcess& operator=(const Z3D_PostProcess&) = delete;

    // Once the shader data is there: the main effect, its technique and
    // defines, then every effect's own.
    void Setup();
    // At every view start: this frame's copy of the preset's block.
    void SetParameters(const Z3D_LightingPreset& preset);

    // The chain's steps, in the order the main pass runs them.
    void FilterActive();
    uint32_t CountPasses();
    void Configure(uint32_t passCount);
    void RenderEffects(uint32_t pass);
    void BindEffects(uint32_t pass);
    void ReleaseEffects(uint32_t pass);

    void DrawMask();
    void DrawPass(uint32_t pass);
    // The whole main pass into the view; its final context stays pushed
    // for the outline and interface draws until PopFinalContext.
    void Run(const Z3D_LightingPreset& preset);
    // At the view's end: the context Run left pushed, when it is still there.
    void PopFinalContext();
    void ResetEffects();
    // Before the pool lets its targets go: the effects' and the previous copy.
    void ReleaseTargets();
    void Destroy();

    Z3D_LightingPresetFx parameters;
    uint32_t activeEffects = 0;
    uint8_t mainEffect = 255;
    uint8_t mainTechnique = 143;
    Z3D_Texture* sceneTexture = nullptr;
    Z3D_Texture* sceneTarget = nullptr;
    Z3D_Texture* currentSource = nullptr;
    Z3D_Texture* currentDestination = nullptr;
    Z3D_RenderContext* finalContext = nullptr;
    Z3D_PostEffect* effects[EffectCount] = {};
    uint64_t vertexDefines[2] = {}, pixelDefines[2] = {};
    uint64_t stencilFirstPass = 0, stencilSecondPass = 0, boxBlurUseMask = 0, colorRemapUseMask = 0;
    Z3D_Texture* maskTexture = nullptr;
    Z3D_Texture* previousCopy = nullptr;
    Z3D_Texture* backBufferCopy = nullptr;
    uint32_t maskKinds = 0;

private:
    Z3D_RenderContext finalStorage_{};
    // The stack depth with the final context on top, 0 while none is left pushed.
    uint32_t pushedDepth_ = 0;
    bool destroyed_ = false;
};

// The one post-process (null while none exists).
extern Z3D_PostProcess* g_Z3D_PostProcess;
