#pragma once
// The movie renderer back end: the kit's render interface on the device,
// with the UI shaders of "material/G0/basic_Rendering.fx", its vertex
// declarations, blend, sampler and depth-stencil states, one dynamic vertex
// buffer and a pool of quad-batch buffers. It is also the scene's interface
// pass (the deferred renderer's slot 28): its run on the interface bucket
// draws the world movies' plates, each through its geometry's callback; and
// the renderer's overlay calls DrawMovies (render-time tick, then the
// screen players).

#include <atomic>
#include <cstdint>
#include <vector>

#include "render/device/Device.h"
#include "render/device/RenderPass.h"
#include "render/device/StateCache.h"
#include "ui/kit/Kit.h"

class Z3D_MoviePlane;
class Z3D_VertexBuffer;
struct IDirect3DVertexDeclaration9;
struct Z3D_Texture;

class Z3D_VeskRenderer final : public vesk::HostCallbacks, public Z3D_RenderPass {
public:
    static constexpr uint32_t DynamicBytes = 2097152;
    static constexpr uint32_t BatchVertices = 768;

    Z3D_VeskRenderer();
    ~Z3D_VeskRenderer() override;

    // ---- the render interface ----
    int32_t BeginRender(vesk::Player* player) override;
    int32_t EndRender() override;
    void* CreateVertexBuffer(uint32_t count, uint32_t format, uint32_t& bytes) override;
    int32_t ReleaseVertexBuffer(void* buffer) override;
    int32_t UploadVertices(void* buffer, const void* data, uint32_t first, uint32_t count, uint32_t format) override;
    int32_t DrawVertexBuffer(void* buffer, uint32_t first, uint32_t count, uint32_t format, uint32_t mode) override;
    int32_t DrawVertices(const void* data, uint32_t count, uint32_t format, uint32_t mode) override;
    void* GetBatchBuffer(uint32_t& capacity) override;
    int32_t DrawBatch(const void* data, uint32_t count) override;
    int32_t SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
    int32_t SetTexture(vesk::HostTexture* texture, bool smooth) override;
    int32_t SetSampling(uint32_t u, uint32_t v) override;
    int32_t SetColorTransform(const vesk::ColorTransform8& t, uint32_t blend) override;
    int32_t SetGradientTexture(vesk::HostGradient* gradient) override;
    int32_t BeginMask() override;
    int32_t EndMask() override;
    int32_t PopMask() override;
    int32_t ApplyMask() override { return 0; }
    int32_t RestoreMask() override;
    bool SupportsFeature(uint32_t feature) override { return feature <= 3; }
    uint32_t GetUvGenThreshold() override { return 8; }

    // ---- the pass ----
    void Setup() override;
    void LoadShaders();
    void DrawMovies(float frameTime);
    // The pass on the interface bucket: each plate draws itself (its
    // geometry calls its movie object back), with the view's camera.
    void Render(Z3D_Visual* const* visuals, uint32_t count) override;
    // Takes the deferred renderer's interface slot when it has none.
    void InstallAsInterfacePass();
    void SetResolutionByDisplay();

    uint32_t width = 1280, height = 720;
    uint32_t stencilCounter = 127;
    uint32_t lastStencilClear = 0xFFFFFFFFu;
    bool maskMode = false;
    bool batchSetupNeeded = true;
    uint32_t writeOffset = 0;
    uint32_t drawCalls = 0;  // device draws of the last frame (benchmarks read it)
    // Device vertex buffers over the back end's life (its closing line).
    std::atomic<uint32_t> buffersMade{0}, bufferDraws{0}, buffersReleased{0};
    // Triangle lists sharing program, texture, blend and offset are
    // gathered, pre-transformed and coloured per vertex, into one draw.
    static constexpr uint32_t MergedVertices = 32766;

    // The format-3 program on stage pixels (vertex colours as they are);
    // the UI frame's yardstick draws through it too.
    void PreTransformedSetup(bool mask, const float offset[4]);

    // The world player's stage-to-world matrix (column vectors) while one draws.
    const float* PlayerWorldMatrix() const { return worldVisual_ ? playerWorld_ : nullptr; }
    // The texture drawn into now (a screen player's own), or none.
    Z3D_Texture* RenderTarget() const { return renderTarget_; }

private:
    void DrawSetup(uint32_t format);
    void DrawPrimitives(uint32_t first, uint32_t count, uint32_t mode);
    // Clip space from stage pixels through the kit's geometry matrix: the
    // screen's projection, or the world player's place and the camera.
    void Transform(const float geometry[16], float out[16]) const;
    void DrawWorldBackground(const uint8_t rgba[4]);
    // Copies count vertices into the dynamic buffer (at: their first byte)
    // and binds it; 0 when nothing is drawn, -1 on failure, 1 done.
    int32_t WriteDynamic(const void* data, uint32_t count, uint32_t stride, uint32_t& at);
    void SelectProgram(uint32_t format, bool mask);
    void SetDepthStencil(uint32_t which);
    bool Ready() const;
    // Binds the texture and sampler last asked for.
    void BindTexture();
    // Whether a list draw can join the gathered ones, and joining it.
    bool Mergeable(uint32_t count, uint32_t format, uint32_t mode) const;
    void Merge(const void* data, uint32_t count, uint32_t format);
    // Draws what was gathered; every state change a gathered draw depends
    // on comes after it.
    void FlushMerged();

    vesk::Player* drawingPlayer_ = nullptr;
    Z3D_MoviePlane* worldVisual_ = nullptr;
    // Drawing into the player's own texture: its target, the depth target
    // taken for it and the targets bound before.
    Z3D_Texture* renderTarget_ = nullptr;
    Z3D_Texture* depthTarget_ = nullptr;
    Z3D_RenderTargetSet savedTargets_{};
    float playerWorld_[16] = {};
    float colour_[4] = {1, 1, 1, 1};
    float multiplier_[4] = {1, 1, 1, 1};
    float offset_[4] = {0, 0, 0, 0};
    bool textureBound_ = false;
    // A gradient's texture is bound: arrays without coordinates take theirs
    // from the kit's texture matrix.
    bool gradientBound_ = false;
    uint8_t colourBytes_[4] = {255, 255, 255, 255};
    Z3D_GpuTexture* wantTexture_ = nullptr;
    Z3D_SamplerState* wantSampler_ = nullptr;
    Z3D_BlendState* blend_ = nullptr;
    std::vector<uint8_t> merged_;
    uint32_t mergedCount_ = 0;
    bool mergedMask_ = false;
    Z3D_GpuTexture* mergedTexture_ = nullptr;
    Z3D_SamplerState* mergedSampler_ = nullptr;
    uint32_t sampling_ = 0;
    uint32_t depthVariant_ = 1;
    bool shadersLoaded_ = false;
    Z3D_ShaderRef programs_[8];  // format x (normal, mask)
    IDirect3DVertexDeclaration9* declarations_[8] = {};
    Z3D_SamplerState* samplers_[8] = {};
    Z3D_BlendState* blends_[14] = {};
    Z3D_DepthStencilState* depthStencil_[2][4] = {};
    uint32_t stencilRef_[3] = {0, 0, 0};
    Z3D_VertexBuffer* dynamic_ = nullptr;
    std::vector<uint8_t*> batchPool_;
    size_t batchUsed_ = 0;
};

// The one back end (made with the renderer's UI set-up), or null.
Z3D_VeskRenderer* Z3D_GetVeskRenderer();
void Z3D_CreateVeskRenderer();
void Z3D_DestroyVeskRenderer();
// After the renderer's frame: the movies' render-cache flushes.
void Z3D_VeskEndFrame();
