#pragma once
// The one Direct3D 9 device of the game: creation from the display settings,
// capability flags, presentation, the cached device state, the lists that
// carry default-pool objects across a device reset, and the query pool.

#include <d3d9.h>

#include <cstdint>
#include <SDL2/SDL.h>

#include <mutex>

#include "core/BitSet.h"
#include "d3d9_compat.h"
#include "core/DynArray.h"
#include "render/device/DisplayModes.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderTargetSet.h"
#include "render/device/ShaderCache.h"
#include "render/device/StateCache.h"

class Z3D_EmptyRenderLoop;
class Z3D_VertexDeclBuilder;

struct Z3D_DisplaySettings {
    enum : uint32_t { Windowed = 1, AutoDepthStencil = 2, NoHardware = 4, TextureCapture = 8 };
    uint32_t width = 0, height = 0;
    uint32_t colorFormat = 16;  // X8R8G8B8
    uint32_t depthFormat = 8;   // D24S8
    uint32_t presentInterval = 0;
    uint32_t msaa = 0;
    uint32_t refreshRate = 0;
    uint32_t flags = Windowed;
    HWND window = nullptr;
};

// The readable depth formats an adapter offers (FOURCC vendor formats).
struct Z3D_DepthProbe {
    D3DFORMAT depthTexture = D3DFMT_D24S8;
    D3DFORMAT second = D3DFMT_D24S8;
    bool fetch4 = false;
};
Z3D_DepthProbe Z3D_ProbeDepthFormats(IDirect3D9* d3d, UINT adapter, D3DFORMAT backBufferFormat);

// A resolved vertex and pixel shader pair of the shader cache.
struct Z3D_ShaderRef {
    enum : uint32_t { Resolved = 1 };
    Z3D_GpuVertexShader* vertex = nullptr;
    Z3D_GpuPixelShader* pixel = nullptr;
    uint32_t flags = 0;
    // Words 0-1 the vertex define mask, words 2-3 the pixel one.
    void Set(uint32_t effect, uint32_t technique, uint32_t mask0, uint32_t mask1, uint32_t mask2, uint32_t mask3);
};

// Shader objects of the shader cache made on the global device.
Z3D_ShaderObjectOps Z3D_DeviceShaderObjectOps();
// The cache makes its shaders on the device, and loading the shader data
// gives the device its default and clear shaders.
void Z3D_InstallDeviceShaderSetup();

struct Z3D_ResetCallback {
    void (*lost)(void* user, uint32_t key);
    void (*reset)(void* user, uint32_t key);
    void* user;
    uint32_t key;
};

class Z3D_Device {
public:
    enum Caps : uint32_t { UseFetch4 = 1, VendorNvidia = 2, VendorOther = 4, AutoMipmaps = 8, Bit4 = 16 };
    static constexpr uint32_t MaxOcclusionQueries = 1536;
    static constexpr uint32_t QueryBatch = 50;
    static constexpr uint32_t PixelStages = 16, VertexStages = 4, Streams = 16;
    static constexpr uint32_t DepthSlot = 8;

    // Steps of construction that need no renderer: Direct3D, the device with
    // the settings' presentation parameters, the depth-format probe, caps.
    explicit Z3D_Device(const Z3D_DisplaySettings& settings);
    virtual ~Z3D_Device();
    Z3D_Device(const Z3D_Device&) = delete;
    Z3D_Device& operator=(const Z3D_Device&) = delete;

    bool Created() const { return device_ != nullptr; }
    // Run once after construction; false when a default object is missing.
    bool Setup();
    bool SetUpDone() const { return setUp_; }
    // Set once the shader data and the device's system shaders are loaded.
    bool FullyReady() const { return fullyReady_; }
    void SetFullyReady(bool ready) { fullyReady_ = ready; }
    // The adapter's display refresh rate at creation (Hz).
    float DisplayRefreshRate() const { return displayRefresh_; }
    // The main targets, the depth-compare sampler and the screen quad (unit
    // square at depth 0.5); false when the main targets cannot be had.
    bool BuildScreenQuad();
    IDirect3DVertexBuffer9* screenQuad = nullptr;

    // Black frames from a thread of their own while nothing else draws; the
    // GL context goes to the loop's thread (one loop; Stop waits for it).
    void StartEmptyRenderLoop();
    void PauseEmptyRenderLoop();
    void ResumeEmptyRenderLoop();
    void StopEmptyRenderLoop();
    bool EmptyRenderLoopRunning() const { return emptyLoop_ != nullptr; }
    bool EmptyRenderLoopHeld() const;
    IDirect3DDevice9* D3D() const { return device_; }
    IDirect3D9* Direct3D() const { return d3d_; }

    // Presentation parameters from the settings record.
    void FillPresentParameters();
    // The back-buffer size the presentation parameters ask for at the next
    // reset; a new size also forgets the render-target slots of the mirror.
    void SetBackBufferSize(uint32_t width, uint32_t height);
    uint32_t BackBufferWidth() const { return backBufferWidth_; }
    uint32_t BackBufferHeight() const { return backBufferHeight_; }
    float AspectRatio() const { return backBufferHeight_ ? float(backBufferWidth_) / float(backBufferHeight_) : 1.0f; }
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return params_; }
    // Readable depth formats chosen by the probe.
    D3DFORMAT DepthTextureFormat() const { return depthTextureFormat_; }
    D3DFORMAT SecondDepthFormat() const { return secondDepthFormat_; }
    void ProbeDepthFormats();
    uint32_t CapsFlags() const { return caps_; }
    uint8_t DepthCompareFilter() const { return depthCompareFilter_; }
    bool VendorIsNvidia() const { return (caps_ & VendorNvidia) != 0; }
    bool HasAutoMipmaps() const { return (caps_ & AutoMipmaps) != 0; }
    bool HasIndependentRtBitDepths() const;
    uint32_t MaxTextureWidth() const { return d3dCaps_.MaxTextureWidth; }
    uint32_t MaxTextureHeight() const { return d3dCaps_.MaxTextureHeight; }
    bool HasVolumeTextures() const;

    // The device critical section.
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    bool TryLock() { return mutex_.try_lock(); }

    // Serves one pending clear of colour target 0 first.
    void Present();
    void BeginScene();
    void EndScene();
    // Present, then the cached state reset and the shaders forgotten.
    void PresentFrame();
    // A scene that clears colour targets 0-3 of the main set to black, then
    // PresentFrame; the caller holds the lock.
    void PresentBlackFrame();
    void ForgetShaders();
    // Every shadow back to the default (render targets kept bound), then
    // the full default state sent.
    void ResetStateCache();
    void SetPendingClears(uint8_t n) { pendingClears_ = n; }
    uint8_t PendingClears() const { return pendingClears_; }
    uint32_t FrameCount() const { return frameCount_; }
    // Staging float4 registers for shader constants; zeroed at creation and
    // with every reset of the cached state.
    static constexpr uint32_t VertexStagingRegisters = 256, PixelStagingRegisters = 222;
    float (*VertexStaging())[4] { return vsStaging_; }
    float (*PixelStaging())[4] { return psStaging_; }

    IDirect3DVertexShader9* CreateVertexShader(const void* code, uint32_t length, uint32_t* size);
    IDirect3DPixelShader9* CreatePixelShader(const void* code, uint32_t length, uint32_t* size);
    IDirect3DVertexDeclaration9* CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements);

    // Main render targets: the back buffer and a depth texture or the
    // automatic depth surface.
    bool BuildMainTargets();
    Z3D_RenderTargetSet& MainTargets() { return mainSet_; }
    const Z3D_RenderTargetSet& CurrentTargets() const { return currentSet_; }

    // ---- cached state ----
    // A colour target is replaced while it is bound, unless it is bound
    // only below its first level: a shader filling its mip chain reads
    // the level above the one drawn into.
    Z3D_GpuTexture* SetTexture(uint32_t stage, Z3D_GpuTexture* texture);
    Z3D_GpuTexture* SetTextureDirect(uint32_t stage, Z3D_GpuTexture* texture);
    void SetVertexTexture(uint32_t stage, Z3D_GpuTexture* texture);
    void ForceVertexTexture(uint32_t stage, Z3D_GpuTexture* texture);
    void SetSamplerState(uint32_t stage, Z3D_SamplerState* state);
    void SetVertexSamplerState(uint32_t stage, Z3D_SamplerState* state);
    void ApplySamplerStateFull(uint32_t stage, Z3D_SamplerState* state);
    void ApplyVertexSamplerStateFull(uint32_t stage, Z3D_SamplerState* state);
    void SendBlendState(Z3D_BlendState* state);
    void SendBlendStateWithFactor(Z3D_BlendState* state, uint32_t factor);
    void ApplyBlendStateFull(Z3D_BlendState* state, uint32_t factor);
    void SetDepthStencilState(Z3D_DepthStencilState* state);
    void ApplyDepthStencilStateFull(Z3D_DepthStencilState* state);
    void SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t stride, uint32_t offset);
    void SetVertexShaderConstants(uint32_t start, const float* data, uint32_t count);
    // Straight to the device, past the shadow copy (registers written many
    // times a pass); `ForgetVertexShaderConstants` then fills the copy with
    // 0xFF bytes so that the next cached upload of them reaches the device.
    void SetVertexShaderConstantsUncached(uint32_t start, const float* data, uint32_t count);
    void ForgetVertexShaderConstants(uint32_t start, uint32_t count);
    void SetPixelShaderConstants(uint32_t start, const float* data, uint32_t count);
    void SetVertexShaderConstantsI(uint32_t start, const int* data, uint32_t count);
    void SetVertexShaderConstantsB(uint32_t start, const BOOL* data, uint32_t count);
    void SetPixelShaderConstantsB(uint32_t start, const BOOL* data, uint32_t count);
    void SetClipPlane(uint32_t index, const float plane[4]);
    void SetClipPlaneEnable(uint32_t mask);
    void SetScissor(bool enable, const Z3D_Rect16& rect);
    bool GetScissor(Z3D_Rect16& rect) const;
    void SetViewport(const Z3D_Viewport16& viewport);
    // The last viewport sent (all zero before the first).
    const Z3D_Viewport16& CurrentViewport() const { return viewport_; }
    bool SetRenderTargetSlot(uint32_t slot, Z3D_GpuTexture* texture, uint16_t level, uint8_t face);
    void SetRenderTargets(const Z3D_RenderTargetSet& set);
    // Flags: bits 0-3 colour targets 0-3, 0x10 depth, 0x20 stencil; colours
    // red in the low byte.
    void Clear(uint32_t flags, const uint32_t colors[4], float depth, uint32_t stencil);
    void ApplyDefaultState();
    void BeginInstancing();
    void EndInstancing();
    void ResetStreamFrequencies(uint32_t stream);
    // Binds the pair; a shader without its Direct3D object (still being
    // built) makes both the default pair for the bound target count.
    void SetShaders(Z3D_GpuVertexShader* vs, Z3D_GpuPixelShader* ps);
    // Cached: sent only when they differ from what was sent last.
    void SetDeclaration(IDirect3DVertexDeclaration9* declaration);
    void SetDeclarationWithFormat(IDirect3DVertexDeclaration9* declaration, uint32_t format);
    uint32_t DeclarationFormat() const { return declarationFormat_; }
    void SetIndices(IDirect3DIndexBuffer9* indices);
    // A buffer going away leaves no stream, index or instancing shadow
    // naming it: a buffer made later at its address must be bound anew.
    void ForgetBuffer(IDirect3DVertexBuffer9* buffer);
    void ForgetBuffer(IDirect3DIndexBuffer9* buffer);
    void SetDepthBias(float bias, float slopeBias);
    // Slot n-1 holds the default pair for n colour targets (one use each).
    Z3D_GpuVertexShader* defaultVertexSlots[4] = {};
    Z3D_GpuPixelShader* defaultPixelSlots[4] = {};
    void GetDefaultShaders(Z3D_GpuVertexShader*& vs, Z3D_GpuPixelShader*& ps, bool forceVs, bool forcePs);
    void AddTargetCountDefines(uint8_t effect, Z3D_ShaderKey& key) const;
    bool CreateDefaultStates();
    bool CreateDefaultShaders();
    bool CreateClearResources();
    // The text overlay drawn at the end of every scene.
    bool CreateDebugText();
    void DestroyDebugText();
    void ReleaseDefaultShaders();
    bool CreateScreenDeclarations();
    // Quad clears of every bound colour target; depth and stencil untouched.
    void ClearWithQuad(float r, float g, float b, float a);
    // Colours red in the low byte.
    void ClearTargetsWithColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
    Z3D_ShaderRef clearRefs[4], clearMrtRefs[4], defaultRefs[4];
    // The system effect's depth copy (packed depth read when the depth
    // texture is RAWZ); made once the shader data is loaded.
    bool SetupDepthCopyShader();
    Z3D_ShaderRef depthCopyRef;
    // The depth texture into the bound depth target over the full target,
    // colour writes off; the bound sampler, depth-stencil and colour-write
    // state come back after.
    void CopyDepth(Z3D_GpuTexture* depth);
    // The quad with ref n-1 of the bound target count over pixel constants
    // from 0; shaders, blend, depth-stencil and cull restored after.
    void DrawClearQuad(const Z3D_ShaderRef (&refs)[4], const float* constants, uint32_t count);
    Z3D_BlendState* clearBlend = nullptr;
    Z3D_DepthStencilState* clearDepthStencil = nullptr;
    Z3D_SamplerState* depthCompareSampler = nullptr;
    uint8_t DepthCompareStage() const { return depthCompareStage_; }
    void SetBlendState(Z3D_BlendState* state);
    void SetBlendStateWithFactor(Z3D_BlendState* state, uint32_t factor);
    Z3D_BlendState* CurrentBlendState() const { return currentBlend_; }
    Z3D_DepthStencilState* CurrentDepthStencilState() const { return currentDepthStencil_; }
    // Engine codes: 0 none, 1 counter-clockwise, 2 clockwise.
    void SetCullMode(uint8_t code);
    uint8_t CullMode() const { return cullMode_; }
    // Sent only when they differ from the cached bits.
    void SetAlphaTest(bool on);
    void SetWireframe(bool on);
    bool AlphaTest() const { return (drawFlags_ & AlphaTestBit) != 0; }
    bool Wireframe() const { return (drawFlags_ & WireframeBit) != 0; }
    // Engine primitive code; a code without a Direct3D kind draws nothing.
    void DrawIndexed(uint32_t primitive, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                     uint32_t firstIndex, uint32_t primitiveCount);
    // Each indexed draw sent, for tools that count or replay a frame's draws.
    struct IndexedDraw {
        uint32_t primitive;
        int32_t baseVertex;
        uint32_t minIndex, vertexCount, firstIndex, primitiveCount;
    };
    void (*indexedDrawObserver)(void* user, const IndexedDraw& draw) = nullptr;
    void* indexedDrawObserverUser = nullptr;
    void Draw(uint32_t primitive, uint32_t firstVertex, uint32_t primitiveCount);
    // The main set when none is given.
    void SetRenderTargetSet(const Z3D_RenderTargetSet* set);
    void BindBackBufferWithoutDepth();
    void BindDefaultSampler(uint32_t stage);
    void BindDepthCompareTexture(uint32_t stage, Z3D_GpuTexture* texture);
    Z3D_GpuTexture* BoundTexture(uint32_t stage) const { return stage < PixelStages + VertexStages ? textures_[stage] : nullptr; }
    Z3D_SamplerState* BoundSampler(uint32_t stage) const {
        return stage < PixelStages + VertexStages ? samplers_[stage].object : nullptr;
    }
    IDirect3DVertexShader9* BoundVertexShader() const { return vertexShader_; }
    IDirect3DPixelShader9* BoundPixelShader() const { return pixelShader_; }
    // Releases what the base part made: the shader system, declarations,
    // the screen quad, the default shaders.
    void ReleaseBaseResources();
    void DrawBoundQuad();
    // Four vertices {x, y, u, v} covering the target, from user memory.
    void DrawFullScreenTriangleStrip();
    // Triangles of 16-bit indices over vertices in user memory, with the
    // declaration given; stream 0 and the indices are unset afterwards.
    void DrawUserTriangles(IDirect3DVertexDeclaration9* declaration, const void* vertices, uint32_t vertexCount,
                           uint32_t stride, const uint16_t* indices, uint32_t triangleCount);
    void BindScreenQuad();
    // Uploads the quad constants at quadConstantRegister, then draws the bound quad.
    void DrawScreenQuad();
    // Vertex registers 240-242: below them the passes' own constants.
    static constexpr uint32_t DefaultQuadConstantRegister = 240;
    uint32_t quadConstantRegister = DefaultQuadConstantRegister;
    // A rectangle of the target (0-1) with its texture coordinates, drawn
    // with the bound quad; its constants are kept for RestoreQuadConstants.
    void DrawQuadRect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float depth);
    void RestoreQuadConstants();
    // The shader cache's pair of the key, bound (the default pair when missing).
    void SetShaderKey(uint8_t effect, uint8_t technique, uint64_t vertexMask, uint64_t pixelMask);
    void SetShaderKeyPair(uint8_t effect, uint8_t technique, uint64_t vertexMask, uint64_t pixelMask);
    void UnbindTexture(Z3D_GpuTexture* texture);
    // A texture going away leaves no render-target slot or set naming it.
    void ForgetTarget(Z3D_GpuTexture* texture);
    void UnbindTargetTextures(const Z3D_RenderTargetSet& set);
    Z3D_StateCache& States() { return states_; }

    struct Instancing {
        uint32_t count = 0, stream = 1;
        IDirect3DVertexBuffer9* buffer = nullptr;
        uint32_t stride = 0, offset = 0;
    } instancing;
    Z3D_GpuTexture* whiteTexture = nullptr;  // replaces textures flagged unavailable
    Z3D_GpuTexture* redTexture = nullptr;    // replaces a null texture
    Z3D_SamplerState* defaultSampler = nullptr;
    Z3D_BlendState* defaultBlend = nullptr;
    Z3D_DepthStencilState* defaultDepthStencil = nullptr;
    // The full-screen and screen-quad layouts and their shared declarations
    // (from the declaration cache).
    Z3D_VertexDeclBuilder* fullScreenLayout = nullptr;
    Z3D_VertexDeclBuilder* screenQuadLayout = nullptr;
    IDirect3DVertexDeclaration9* fullScreenDeclaration = nullptr;
    IDirect3DVertexDeclaration9* screenQuadDeclaration = nullptr;
    bool CreateDefaultObjects();
    void ReleaseDefaultObjects();

    // ---- device loss ----
    void RegisterResettable(Z3D_GpuResource* object, bool add);
    void AddResetCallback(void (*lost)(void*, uint32_t), void (*reset)(void*, uint32_t), void* user, uint32_t key);
    // Every entry of the user data goes; the rest keep their order. For an
    // owner that goes before the device does.
    void RemoveResetCallbacks(const void* user);
    bool HandleDeviceLost(bool force);
    bool IsDeviceLost();
    uint32_t ResettableCount() const { return resettable_.Count(); }
    uint32_t ResetCallbackCount() const { return resetCallbacks_.Count(); }
    // The kernel's world-load request word: non-zero holds a reset back.
    const volatile uint32_t* worldLoadRequest = nullptr;
    // Waits between reset attempts (ms): first loop, second loop, inactive.
    uint32_t resetWaitMs[3] = {1000, 200, 500};
    // Reset attempts of the first and the second loop before the device is
    // given up as lost: the loops hold the device lock and freeze the game,
    // and later frames keep trying, so a few seconds are enough.
    uint32_t resetAttempts[2] = {3, 10};
    // A reset failed every attempt: nothing is presented, and each later
    // recovery makes one attempt without waiting, so frames go on.
    bool ResetGivenUp() const { return resetGivenUp_; }

    // ---- queries and format checks ----
    int32_t AllocOcclusionQuery();
    void BeginOcclusionQuery(int32_t index);
    void EndOcclusionQuery(int32_t index);
    int32_t GetOcclusionResult(int32_t index, bool flush);
    void ResetOcclusionQueries();
    void ReleaseOcclusionQueries();
    void RecreateQueries();
    HRESULT IssueFrameEvent();
    HRESULT WaitFrameEvent();
    void WaitGpu();
    float GpuWaitSeconds() const { return gpuWait_; }
    bool CheckFormat(uint32_t code, D3DRESOURCETYPE type, uint32_t usageBits);
    bool CheckTextureFormat(uint32_t code, uint32_t usageBits) { return CheckFormat(code, D3DRTYPE_TEXTURE, usageBits); }
    bool CheckCubeTextureFormat(uint32_t code, uint32_t usageBits) {
        return CheckFormat(code, D3DRTYPE_CUBETEXTURE, usageBits);
    }
    bool CheckVertexTextureFormat(uint32_t code);
    bool GenerateMips(Z3D_GpuTexture* texture, bool linear);
    bool ReadRenderTarget(Z3D_GpuTexture* source, uint32_t face, IDirect3DSurface9* destination);
    HRESULT UpdateTexture(IDirect3DBaseTexture9* systemTexture, IDirect3DBaseTexture9* destination);
    void DisableFetch4();
    struct QueryCounters {
        uint32_t issued = 0, polled = 0, results = 0, failures = 0;
    } queryCounters;
    uint32_t OcclusionQueryCount() const { return queries_.Count(); }

    Z3D_DisplaySettings settings;
    // Built before the device is made; its current settings made the device.
    Z3D_DisplayModeList displayModes;
    // What the last destroyed device's final Release answered: 0 when every
    // object made on it had been released.
    static inline uint32_t lastReleaseCount = 0;

private:
    struct QueryEntry {
        IDirect3DQuery9* query;
        uint32_t state;  // bit 0 issued, bit 1 ready, bits 9-31 the result
    };
    void ReleaseDefaultPool();
    void ForgetTargetSlots();
    void RestoreDefaultPool();
    // False when every attempt failed (the device is given up).
    bool ResetDevice();
    void SendSampler(DWORD sampler, uint32_t shadow, Z3D_SamplerState* state, bool full);
    template <typename T, uint32_t N>
    void SendConstants(T (&shadow)[N][4], uint32_t start, const T* data, uint32_t count, bool pixel, bool ints);
    void SendBools(BOOL (&shadow)[16], uint32_t start, const BOOL* data, uint32_t count, bool pixel);

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS params_{};
    D3DCAPS9 d3dCaps_{};
    D3DFORMAT depthTextureFormat_ = D3DFMT_D24S8, secondDepthFormat_ = D3DFMT_D24S8;
    UINT adapter_ = 0;
    uint32_t caps_ = 0;
    uint8_t depthCompareFilter_ = 1;
    uint32_t frameCount_ = 0;
    bool resetGivenUp_ = false;
    bool setUp_ = false;
    bool fullyReady_ = false;
    float displayRefresh_ = 0.0f;
    bool ownsDeclarationCache_ = false;  // made by this device's set-up
    // The declaration cache on this device, when there is none yet.
    void CreateDeclarationCache();
    void ReleaseScreenDeclarations();
    Z3D_EmptyRenderLoop* emptyLoop_ = nullptr;
    uint32_t backBufferWidth_ = 0, backBufferHeight_ = 0;
    float halfTexel_[2] = {0, 0};
    float quadConstants_[12] = {1, 1, 0, 0, 1, 1, 0, 0, 0.5f, 1, 0, 0};
    std::recursive_mutex mutex_;
    Z3D_StateCache states_;

    DynArray<Z3D_GpuResource*> resettable_;
    DynArray<Z3D_ResetCallback> resetCallbacks_;
    DynArray<QueryEntry> queries_;
    DynArray<uint16_t> freeQueries_;
    BitSet queriesInUse_;
    IDirect3DQuery9* eventQuery_ = nullptr;
    float gpuWait_ = 0.0f;

    // Shadows.
    bool scissorOn_ = false;
    Z3D_Rect16 scissor_;
    Z3D_Viewport16 viewport_;
    uint32_t clipPlaneMask_ = 0;
    float clipPlanes_[6][4] = {};
    uint32_t blendFlags_ = 0, colorWrite_ = 0, blendFactor_ = 0;
    Z3D_BlendState* currentBlend_ = nullptr;
    uint32_t dsFlags_ = 0;
    uint8_t stencilRef_ = 0, stencilRead_ = 0, stencilWrite_ = 0, stencilFunc_ = 0;
    uint8_t ccwCodes_[4] = {};
    Z3D_DepthStencilState* currentDepthStencil_ = nullptr;
    struct SamplerShadow {
        Z3D_SamplerState* object = nullptr;
        uint32_t filter = 0xFFFFFFFF;
        uint8_t address[3] = {0xFF, 0xFF, 0xFF};
        uint32_t mag = 0xFFFFFFFF, min = 0xFFFFFFFF, mip = 0xFFFFFFFF;
        uint32_t lodBias = 0xFFFFFFFF, maxMip = 0xFFFFFFFF, maxAniso = 0xFFFFFFFF, border = 0xFFFFFFFF;
    } samplers_[PixelStages + VertexStages];
    Z3D_GpuTexture* textures_[PixelStages + VertexStages] = {};
    struct StreamShadow {
        IDirect3DVertexBuffer9* buffer = nullptr;
        uint32_t stride = 0, offset = 0;
    } streams_[Streams];
    float vsFloat_[256][4] = {}, psFloat_[224][4] = {};
    float vsStaging_[VertexStagingRegisters][4] = {}, psStaging_[PixelStagingRegisters][4] = {};
    int vsInt_[16][4] = {};
    BOOL vsBool_[16] = {}, psBool_[16] = {};
    uint32_t lastVertexStart_ = 0, lastVertexCount_ = 0;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    IDirect3DVertexShader9* vertexShader_ = nullptr;
    IDirect3DPixelShader9* pixelShader_ = nullptr;
    IDirect3DIndexBuffer9* indices_ = nullptr;
    uint32_t declarationFormat_ = 0;
    uint32_t depthBias_ = 0, slopeBias_ = 0;
    struct Slot {
        Z3D_GpuTexture* texture = nullptr;
        uint16_t level = 0;
        uint8_t face = 0;
    } slots_[9];
    bool BoundAtFirstLevel(const Z3D_GpuTexture* texture) const;
    Z3D_RenderTargetSet mainSet_{}, currentSet_{}, spareSet_{};
    uint8_t cullMode_ = 1;
    static constexpr uint8_t AlphaTestBit = 1, WireframeBit = 4;
    uint8_t drawFlags_ = 0;
    uint8_t pendingClears_ = 0;
    uint8_t depthCompareStage_ = 255;
};

// The global device (null until the display is created).
extern Z3D_Device* g_Z3DDevice;

// Creates the device with the main window, publishes it and sets it up:
// main targets, default objects and state, a first cleared frame.
Z3D_Device* Z3D_CreateDisplay(const Z3D_DisplaySettings& settings);
void Z3D_DestroyDisplay();
IDirect3DDevice9* Z3D_GetDirect3DDevice();
// The largest width and the largest height (each on its own) over the
// adapter's modes in the back-buffer format.
void Z3D_GetLargestDisplayMode(uint32_t& width, uint32_t& height);
