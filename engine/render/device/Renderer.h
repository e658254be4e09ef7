#pragma once

// The renderer core: the renderer lock, the frame hand-off and the queue of
// views of one frame, the command lists, the display-change listeners, and
// its frame on the device (clear, 2D quads, present).

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/DynArray.h"
#include "core/Thread.h"
#include "core/math/Matrix4.h"
#include "render/scene/LightingPreset.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderUtil.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/ScreenFit.h"

class Z3D_LightingPreset;
class Z3D_RenderPresets;
class Z3D_RenderPass;
class Z3D_IndexStreamSet;
class Z3D_DynamicGeometry;
class Z3D_InstanceBatcher;
struct Z3D_GeometryBuffer;
class Z3D_Renderer2D;
class Z3D_Renderer2DD3D9;
class Z3D_RenderTargetPool;
class Z3D_VertexFormatCache;
class Z3D_DisplayModeList;
class Z3D_DesktopModeList;
class Z3D_Device;
class Z3D_VertexDeclBuilder;
class Z3D_VertexFormat;
class Z3D_DeferredRenderer;
struct Z3D_MeshGeometry;
struct Z3D_MeshStream;
class Z3D_Material;
class Z3D_MultiMaterial;
class Z3D_VisibilityFrame;
struct Z3D_ViewDesc;
struct IDirect3DDevice9;
struct Z3D_BlendState;
struct Z3D_SamplerState;

// The device-independent half of the renderer: the frame operations in
// their slot order with the default steps, the frame state, the command
// lists, the render-context stack and the hand-off objects. Z3D_Renderer
// adds the device and everything made on it.
class Z3D_RendererBase : public EngineObject {
public:
    Z3D_RendererBase();
    ~Z3D_RendererBase() override;
    Z3D_RendererBase(const Z3D_RendererBase&) = delete;
    Z3D_RendererBase& operator=(const Z3D_RendererBase&) = delete;

    // The renderer as a command target: parameter 1, operation set, first
    // argument bit 0 shader and material stamps, bit 1 packet, bit 2 mesh packet.
    uint32_t ExecuteCommand(const void* record) override;
    // 1 when the renderer can draw on the global device; 0 leaves it
    // without device resources.
    virtual uint32_t Init(void* window, uint32_t ignored, uint32_t multithreaded) = 0;
    virtual void Release() = 0;
    virtual uint32_t ApplyDisplaySettings(uint32_t output) = 0;
    virtual uint32_t IsDeviceReady() const = 0;
    virtual void SetWindow(uint32_t output, void* window) = 0;
    virtual bool Present() = 0;
    // Advances the frame counter.
    virtual void BeginFrame();
    // Shader time, the statistics of a frame that took time, a new frame of
    // the dynamic geometry and of the instance data.
    virtual void EndFrame();
    // The pass, deferred and visibility steps around the view's context
    // (view mode 0x80 a view point's depth context, 0x40 none); the
    // camera's previous-frame copy, the shader time, the current pass cleared.
    virtual void BeginView(Z3D_ViewDesc& view);
    virtual void EndView(Z3D_ViewDesc& view);
    virtual void ResetDeviceState() {}
    virtual void DrawDebugText(float x, float y, uint32_t color, uint32_t shadowColor, const char* format, ...)
        __attribute__((format(printf, 6, 7))) = 0;
    virtual float GetDebugTextLineHeight() const = 0;
    virtual bool CopyTextureToGeometry(Z3D_Texture* texture, Z3D_GeometryBuffer* geometry) = 0;
    virtual void CreateBackBufferCopy() = 0;
    virtual void ReleaseBackBufferCopy() = 0;
    virtual void CopyTexture(Z3D_Texture* source, Z3D_Texture* destination, uint32_t width, uint32_t face,
                             uint32_t height, uint32_t level) = 0;
    virtual bool ReadTexture(Z3D_Texture* texture, void* destination, uint32_t pitch, uint32_t width,
                             uint32_t height, uint32_t face, uint32_t level, bool flip) = 0;

    uint32_t forwardShading = 0;
    uint32_t frameClearMode = 1;
    uint32_t frameClearColor = 0;
    uint32_t frameCounter = 1;
    // While not 0, EndFrame leaves the device back buffer as it is and
    // Present presents nothing.
    uint32_t notReady = 0;
    uint32_t IsReady() const { return notReady == 0 ? 1 : 0; }
    // The lighting preset frames are drawn with (fog, ambient, jitter).
    Z3D_LightingPreset& CurrentLightingPreset() { return *m_preset; }
    // Both 1 while the preset's fog is on and shading is deferred.
    uint32_t fogActive[2] = {0, 0};
    uint32_t featureFlags = 0x14e42f5;
    uint32_t activeFeatureFlags = 0;
    // The renderer's option table; entries outside it read 0.
    static constexpr uint32_t OptionCount = 64, OptionOccluderFusion = 34;
    uint32_t options[OptionCount] = {};
    uint32_t Option(uint32_t entry) const { return entry < OptionCount ? options[entry] : 0u; }
    // The two texture-change counters (0 is skipped on wrap).
    uint32_t textureStamps[2] = {1, 1};
    void InvalidateTextureStamps();
    // The flags word of the visual object a resource draws for by itself
    // (a sprite list's sets shade by it).
    uint32_t drawnVisualFlags = 0;
    uint32_t sceneClearColor = 0xffffff;  // packed ARGB, the passes' target clears
    uint32_t ambientColor = 0;
    float maxViewDistance = 100000.0f;
    void SetSceneClearColor(uint32_t color) { sceneClearColor = color; }
    void SetAmbientColor(uint32_t color) { ambientColor = color; }
    void SetMaxViewDistance(float distance) { maxViewDistance = distance; }
    // Change stamps: shader and material always together.
    static void AdvanceShaderStamps();
    static void AdvancePacketStamp();
    static void AdvanceMeshPacketStamp();
    // The world matrix of the draw, and world x view-projection.
    void SetWorldMatrix(const mth::Matrix4& matrix);
    mth::Matrix4 world = mth::Matrix4::Identity(), worldViewProjection = mth::Matrix4::Identity();
    // Views queued in one frame beyond this many are dropped.
    static constexpr uint32_t MaxViewsPerFrame = 10;
    static constexpr uint32_t DefaultCommandList = 4;

    // The renderer mutex, recursive; the calling thread's recursion count
    // is kept in its first thread slot. Multithreaded, the device lock is
    // taken after the mutex.
    void Lock();
    // An unlock the count does not know of still releases the mutex.
    void Unlock();
    // The renderer's two slots of the calling thread (0: the lock's
    // recursion count).
    static uint32_t& ThreadSlot(uint32_t index);
    // ---- command lists: five per buffer (lists 0-3 belong to a viewport,
    // list 4 to the whole frame), two buffers in multithreaded mode.
    static constexpr uint32_t CommandListCount = 5;
    void CreateCommandLists();
    void DestroyCommandLists();
    void SelectCommandList(uint32_t list) { m_commandList = list < CommandListCount ? list : DefaultCommandList; }
    uint32_t CurrentCommandList() const { return m_commandList; }
    // To the current list of the write buffer; any thread.
    bool QueueCommand(const Z3D_CommandRecord* record) { return AppendCommand(record, m_commandList); }
    // Inline: components append every change they make, many a frame.
    bool AppendCommand(const Z3D_CommandRecord* record, uint32_t list) {
        if (list >= CommandListCount) return false;
        // The record is the caller's: its size is read before the lock.
        const uint32_t size = record->size;
        std::lock_guard lock(m_listLock);
        return m_lists[m_writeBuffer][list].Append(record, size);
    }
    // Executes the list of the read buffer, then empties it (nothing discarded).
    void ExecuteCommandList(uint32_t list);
    void ClearCommandLists();
    // Records of the write buffer naming the object are skipped from now on.
    void RemoveObjectCommands(const EngineObject* object);
    // The new write-buffer index (always 0 single-threaded).
    uint32_t SwapCommandBuffers();
    const CommandBuffer& CommandList(uint32_t buffer, uint32_t list) const { return m_lists[buffer & 1][list]; }
    // Working memory of the scene passes: two 80,000-byte buffers (the
    // visibility side's bit set in the first), three of 240,000 bytes
    // (32-byte aligned), and the current pair, the first two of those.
    static constexpr uint32_t SmallScratchBytes = 80000, LargeScratchBytes = 240000;
    uint8_t* smallScratch[2] = {};
    uint8_t* largeScratch[3] = {};
    uint8_t* currentScratch[2] = {};
    // Command lists, working memory, the hand-off events and view arrays
    // and the default multi-material; the calling thread's slots are
    // zeroed. False when memory runs out.
    bool CreateFrameResources();
    void ReleaseBase();
    // Signalled by the game thread when a frame is handed over, and by the
    // render thread when it has rendered one (auto-reset).
    SysEvent startJob, finishJob;
    // The views of the frame being queued (the game side's array) and of
    // the one being rendered; they swap at each submission.
    static constexpr uint32_t ViewArraySize = MaxViewsPerFrame;
    Z3D_ViewDesc* viewArrays[2] = {};
    uint32_t viewArrayCounts[2] = {0, 0};
    uint32_t gameViews = 0;  // the index of the game side's array
    // Set while a handed-over frame is drawn on the render thread (game side only).
    bool framePending = false;
    // What the submission gave.
    uint32_t frameWord = 0, frameLayer = 0;
    // Stopped and joined at release (none before the first threaded hand-off).
    SysThread* renderThread = nullptr;
    void StopRenderThread();
    // Told of every view once its context is pushed.
    Z3D_VisibilityFrame* visibilityFrame = nullptr;
    // The default multi-material (one layer, empty until first asked for).
    Z3D_MultiMaterial* defaultMaterial = nullptr;
    // The renderer's own basic material, made with the default material's
    // first layer, its techniques bound then.
    Z3D_Material* basicMaterial = nullptr;
    // One BasicOpaque layer, made on first use once the classes have found
    // their shaders; the layer stays empty while no such class is registered.
    Z3D_MultiMaterial* GetDefaultMaterial(uint32_t ignored = 0);
    // Per-frame counters of the drawing subsystems, by index.
    uint32_t statistics[32] = {};
    Z3D_ScreenFit screenFit;

    // ---- render contexts: a fixed stack of ten; push, edit, apply, draw, pop.
    static constexpr uint32_t MaxRenderContexts = 10;
    Z3D_RenderContext* PushRenderContext();
    Z3D_RenderContext* PushRenderContextCopy();
    Z3D_RenderContext* PushRenderContextFrom(const Z3D_RenderContext& context);
    void PopRenderContext();
    Z3D_RenderContext* EditRenderContext();
    // The entry below loses its applied flag, so that it is sent again after the pop.
    void ApplyRenderContext();
    void ApplyRenderContextFull();
    void ApplyRenderContextFlags(bool color, bool depth);
    // Whether the current context carried matrices (the view-projection
    // is then brought up to date too).
    bool ApplyRenderContextMatrices();
    Z3D_RenderContext* CurrentRenderContext() const { return m_context; }
    uint32_t RenderContextDepth() const { return m_contextDepth; }
    // The view contexts pushed at the start of a view.
    void PushMainViewContext(bool useMsaa);
    void PushViewpointDepthContext(Z3D_ViewDesc& view);
    // Gives back the viewpoint depth target and pops the view's context.
    void EndViewContext();
    // The off-screen view's depth, from the render-target pool while it renders.
    Z3D_Texture* viewpointDepth = nullptr;
    uint32_t viewCounter = 1;
    float shaderTime = 0.0f;  // from the kernel's timer

    // The camera of what is drawn now (row vectors).
    mth::Matrix4 projection = mth::Matrix4::Identity(), secondProjection = mth::Matrix4::Identity();
    mth::Matrix4 inverseProjection = mth::Matrix4::Identity();
    mth::Matrix4 view = mth::Matrix4::Identity(), inverseView = mth::Matrix4::Identity();
    mth::Matrix4 viewProjection = mth::Matrix4::Identity();
    // Before a cull: the view-projection follows the view and projection
    // installed last (a context applies them without it).
    void PrepareCull();
    // The view being rendered (its camera values) and the frame's view count.
    const Z3D_ViewDesc* currentView = nullptr;
    uint32_t viewIndex = 0, viewCount = 1;
    // The sectors around the eye of the last view culled.
    uint32_t eyeSectorCount = 0;
    uint16_t eyeSectors[10] = {};
    // Temporal jitter of the main view's projection (from the lighting preset).
    bool temporalJitter = false;
    float jitterScale = 1.0f;
    uint32_t jitterIndex = 0;

    // Back-buffer colour and depth as texture objects, and the MSAA pair
    // (null while multisampling is off).
    Z3D_Texture* backBufferColor = nullptr;
    Z3D_Texture* backBufferDepth = nullptr;
    Z3D_Texture* msaaColor = nullptr;
    Z3D_Texture* msaaDepth = nullptr;
    bool msaaOn = false;
    // Set each frame while the current preset asks for automatic exposure
    // in the deferred mode: the scene's luminance is measured and the
    // lighting tone-maps with the adapted exposure. Forbidden, both stay off.
    bool fakeHdrLuminance = false;
    bool toneMapOnTheFly = false;
    bool hdrForbidden = false;
    Z3D_RenderTargetPool* targetPool = nullptr;
    Z3D_RenderPass* defaultPass = nullptr;
    Z3D_RenderPass* currentPass = nullptr;
    Z3D_DynamicGeometry* dynamicGeometry = nullptr;
    // Made with the frame memory its instance streams come from; what it
    // handed out comes back at every frame end.
    Z3D_InstanceBatcher* instanceBatcher = nullptr;
    uint32_t viewMode = 0;  // bit 0x80: no engine back-buffer targets
    uint32_t msaaMode = 0;  // 0, 2 or 4 samples
    bool threaded = false;

protected:
    void Apply(Z3D_RenderContext& context, bool color, bool depth, bool full);
    // Entry [depth] as the new current one, the depth one more.
    Z3D_RenderContext& TakeContextEntry();
    Z3D_RenderContext m_contexts[MaxRenderContexts] = {};
    Z3D_RenderContext* m_context = nullptr;
    uint32_t m_contextDepth = 0;
    std::recursive_mutex m_lock;
    uint32_t m_commandList = DefaultCommandList;
    CommandBuffer m_lists[2][CommandListCount];
    uint32_t m_writeBuffer = 0;
    std::mutex m_listLock;
    std::unique_ptr<Z3D_LightingPreset> m_preset;
};

// Not copyable: the base's deleted copy operations hold for it too.
class Z3D_Renderer : public Z3D_RendererBase {
public:
    Z3D_Renderer();
    ~Z3D_Renderer() override;

    // ---- the device side. Takes the device the display made: command
    // lists, vertex formats, the 2D renderer; the output rectangle follows
    // the back buffer. False (nothing kept) when a part cannot be made.
    // The output window is the device settings' one unless given. Ends with
    // ResetFrameState.
    bool InitDevice(IDirect3DDevice9* device, void* window = nullptr);
    void ReleaseDevice();
    // InitDevice on the global device's Direct3D device; Release is ReleaseDevice.
    uint32_t Init(void* window, uint32_t ignored, uint32_t multithreaded) override;
    void Release() override { ReleaseDevice(); }
    // Waits without time-out on completion event 7 of the job worker pool.
    void WaitJobs();
    IDirect3DDevice9* Device() const { return m_device; }
    // 1 while the device can draw (its cooperative-level test succeeds).
    uint32_t IsDeviceReady() const override;
    // Mode 0 clears the engine back buffer with the colour (packed ARGB) at
    // every frame start.
    void SetFrameClear(uint32_t mode, uint32_t color) {
        frameClearMode = mode;
        frameClearColor = color;
    }
    void BeginFrame() override;
    // Copies the engine back buffer into the output rectangle, draws the
    // frame's 2D quads and ends the scene.
    void EndFrame() override;
    // False when the device reports it lost.
    bool Present() override;
    // The frame of the last submission: the frame's command list, the
    // per-frame updates and checks, the off-screen views' targets, each
    // view after its list (0-3), EndFrame and Present. A frame is
    // rendered with its views once.
    void RenderFrame();
    // The submitted frame on the device: under the device lock, skipped
    // (and the frame state reset) while the device is not ready, the GL
    // context let go afterwards. Without the global device, RenderFrame.
    // False when nothing was presented.
    bool DrawSubmittedFrame();
    void RenderRegularView(Z3D_ViewDesc& view);
    void RenderOffscreenView(Z3D_ViewDesc& view);
    // The frame layer's always-visible visuals over the view.
    void DrawOverlayObjects();
    // The view's viewport, camera, clear colour, view word and preset become current.
    void MakeCurrent(const Z3D_ViewDesc& view);
    // The preset's ambient colour, fog and view distance to this renderer,
    // its ambient-occlusion values and light-block word to the deferred
    // renderer; SetLightingPreset also keeps a copy as the current preset.
    void ApplyLightingPresetValues(const Z3D_LightingPreset& preset);
    void SetLightingPreset(const Z3D_LightingPreset& preset);
    // An off-screen view's target from the render-target pool (kept while it fits).
    void PrepareTarget(Z3D_ViewDesc& view);
    // Bits of viewMode: 0x08 a mirrored view is drawn, 0x80 an off-screen one.
    static constexpr uint32_t FlagMirrored = 0x08, FlagOffscreen = 0x80;
    // The renderer's view word (from the current view) and projection factor.
    uint32_t viewWord = 0;
    float projectionFactor = 0.0f;
    // Four words of the frame's settings that passes hand their shaders.
    uint32_t frameSettings[4] = {};
    uint32_t sceneNesting = 0;
    // Called with each drawn frame's capture (none: the overlay objects are drawn).
    void (*frameCaptureCallback)(void* user) = nullptr;
    // Draws the UI movies over the view (installed by the UI system).
    void (*uiMoviesDraw)() = nullptr;
    // Told after each frame (the UI movies flush their render caches).
    void (*uiMoviesEndFrame)() = nullptr;
    // Told of each view the deferred side draws, with the renderer (tests, tools).
    void (*viewDrawObserver)(Z3D_Renderer& renderer, const Z3D_ViewDesc& view) = nullptr;
    Z3D_Renderer2D* Renderer2D() const { return m_renderer2D; }
    Z3D_VertexFormatCache* VertexFormats() const { return m_vertexFormats; }

    // Per project, once at engine start: projects 1 and 3 shade forward,
    // project 1 renders single-threaded and, with a simulation host
    // attached, registers its GPU-wait markers with the host's profiler.
    void SetupForProject(int32_t projectId);
    MeridanProfileMarker gpuFinishMarker, occlusionQueriesMarker;
    int32_t projectId = -1;
    // Project 1's world viewer goes (the kernel's shut-down, before the renderer).
    void ReleaseWorldViewer();

    // Waits for the GPU once a frame, or again when forced.
    void WaitGpuFinish(bool force);
    bool presentedSinceReset = false;

    // Waits for a frame drawn on the render thread; nothing when none is pending.
    void WaitFrameEnd();
    // Hands the queued views over: drawn inline, or on the render thread
    // (started on first use) once the frame before has ended.
    void SubmitFrame(uint32_t frameWord, uint32_t layer);
    // False (the view dropped) when the frame holds MaxViewsPerFrame views already.
    bool QueueView(const Z3D_ViewDesc& view);
    // The render thread's procedure (parameter: the renderer).
    static uint32_t RenderThreadMain(void* renderer);

    // ---- display changes: who hears of a new back-buffer size, and the
    // main view inside the output rectangle.
    using ResizeCallback = void (*)(void* user, uint32_t width, uint32_t height);
    struct ResizeListener {
        ResizeCallback callback;
        void* user;
    };
    // Nothing when the pair is registered already; false when it cannot be stored.
    bool AddResizeListener(ResizeCallback callback, void* user);
    // The index the pair had, or the count when it was not registered.
    uint32_t RemoveResizeListener(ResizeCallback callback, void* user);
    void NotifyResize(uint32_t width, uint32_t height);
    const DynArray<ResizeListener>& ResizeListeners() const { return m_resizeListeners; }
    // Fractions of the output rectangle; y measured up from the bottom edge.
    void SetViewportRect(float x, float y, float width, float height);
    // Output 0 is the only output.
    void SetWindow(uint32_t output, void* window) override;
    void* Window() const { return m_window; }
    // The device settings' size (a mode change pending in graphicsSettings
    // applied first) for the window, the device and every target that
    // follows the back buffer; listeners hear of a new size. 0 (nothing
    // changed) when device-loss handling fails or the client area is empty.
    uint32_t ApplyDisplaySettings(uint32_t output) override;
    // Windowed the window's client size; full screen the settings' size.
    void GetOutputClientSize(uint32_t output, uint32_t* width, uint32_t* height) const;
    // Windowed: centred in the work area of its monitor; full screen: over the monitor.
    void PlaceOutputWindow(uint32_t output, uint32_t width, uint32_t height);
    // The device's state mirror back to its defaults.
    void ResetDeviceState() override;
    // Formatted text on the device's overlay; colours packed ARGB.
    void DrawDebugText(float x, float y, uint32_t color, uint32_t shadowColor, const char* format, ...) override
        __attribute__((format(printf, 6, 7)));
    // One overlay line in pixels (0 without the overlay).
    float GetDebugTextLineHeight() const override;
    // The device-reset callback: the deferred renderer's G-buffer comes back.
    void ResetAfterDeviceReset();
    // After Init and whenever the device is not ready: display settings,
    // change stamps, shader time, command lists and statistics.
    void ResetFrameState();
    // The player's graphics settings when they are built (not owned): a
    // mode change they flag is applied by ApplyDisplaySettings.
    Z3D_DisplayModeList* graphicsSettings = nullptr;
    // The desktop's display modes, listed when the device is taken.
    Z3D_DesktopModeList* desktopModes = nullptr;
    // Screen declarations 0-4 (position, colour, uv variants).
    Z3D_VertexDeclBuilder* fixedDeclarations[5] = {};
    // The second readable depth format (code 13) samples as a plain texture.
    uint32_t readableDepth = 0;
    // Render targets of one set may differ in bit depth.
    uint32_t independentBitDepths = 0;
    // Pixel stages first..last and every vertex-texture stage lose their texture.
    void UnbindTextures(uint32_t first, uint32_t last);

    // The base's view steps, then every texture stage unbound.
    void BeginView(Z3D_ViewDesc& view) override;
    void EndView(Z3D_ViewDesc& view) override;
    // Around a frame drawn inside the view (each face of a capture): the
    // view steps, the view's own context left alone while capturing, the
    // camera's previous matrices kept for the view's next frame.
    void BeginViewDraw(Z3D_ViewDesc& view);
    void EndViewDraw(Z3D_ViewDesc& view);

    // ---- passes: the default one and the one drawing now; the per-pass
    // define masks passes OR bits into.
    uint64_t passDefines[2] = {0, 0};
    // The fog the passes draw with: a copy of the applied preset's block.
    Z3D_FogBlock fog;
    uint32_t fogEnabled = 0;
    // The block is copied; with fog on, vertex constant 101 gets the
    // exponential term, the range and the end's complement.
    void SetFogParameters(const Z3D_FogBlock& block);
    uint32_t CreateDefaultPass();
    void DestroyDefaultPass();

    // ---- predefined states and draw helpers (by preset index).
    Z3D_RenderPresets* Presets() const { return m_presets; }
    // Blend and depth-stencil presets at Init, dropped at release; the
    // sampler presets are made later in Init and live to the device's end.
    void BuildStatePresets();
    void CreateSamplerPresets();
    void ReleaseStatePresets();
    void SetDepthStencilState(uint32_t mode, uint32_t variant);
    void SetBlendState(uint32_t index);
    // The factor (0-1) as one byte in all four bytes of the blend factor.
    void SetBlendStateWithFactor(uint32_t index, float factor);
    Z3D_BlendState* GetBlendState(uint32_t index) const;
    void ResetDrawState(uint32_t blend, uint32_t depthMode, uint32_t stencilVariant);
    // Clockwise culling, counter-clockwise when invert differs from mirroredView.
    void SetCullMode(bool enable, bool invert);
    uint32_t mirroredView = 0;  // set by the passes that draw a mirrored view
    void EndInstancing();
    // A null texture, or one without a GPU texture, binds the default white one.
    void BindTexture(uint32_t stage, Z3D_Texture* texture, uint32_t samplerPreset);
    // The same with the (bound) texture object's own sampler, when it has one.
    void BindTextureWithOwnSampler(uint32_t stage, Z3D_Texture* texture);
    // No default substitution: a vertex fetch of a missing texture is a fault.
    void BindVertexTexture(uint32_t stage, Z3D_Texture* texture, uint32_t samplerPreset);
    // The stage's sampler left as it is.
    void SetStageTexture(uint32_t stage, Z3D_Texture* texture);
    void SetAlphaTest(bool on);
    void SetWireframe(bool on);
    // The screen quad over the whole target, or over a rectangle (0-1).
    void DrawScreenRect(float x0, float y0, float x1, float y1);
    void DrawScreenRectUV(const float rect[4]);
    void DrawScreenRectEx(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float depth);

    // ---- global resources and utility passes.
    Z3D_Texture* whiteTexture = nullptr;
    Z3D_Texture* blackTexture = nullptr;
    bool CreateDefaultTextures();
    void ReleaseDefaultTextures();
    Z3D_GeometryBuffer* whiteColorGeometry = nullptr;
    Z3D_GeometryBuffer* greyColorGeometry = nullptr;
    Z3D_GeometryBuffer* blackColorGeometry = nullptr;
    Z3D_GeometryBuffer* spriteExtrusion = nullptr;
    // The define pair a geometry's mesh packets carry while their object
    // has render flag 0x40000: the first word in packet words 0 and 2, the
    // second in 1 and 3. Nothing defines a value for it yet.
    uint32_t flaggedObjectDefines[2] = {0, 0};
    Z3D_IndexStreamSet* spriteExtrusionIndices = nullptr;
    static constexpr uint32_t SpriteExtrusionQuads = 1000;
    bool CreateGlobalGeometries();
    void ReleaseGlobalGeometries();
    // Engine back-buffer colour and depth (and their MSAA twins) from the
    // pool at the output size; kept when they exist.
    void CreateBackBufferTargets();
    void ReleaseBackBufferTargets(bool release);
    void ReleaseDeviceResources();
    Z3D_Texture* backBufferCopy = nullptr;
    void CreateBackBufferCopy() override;
    void ReleaseBackBufferCopy() override;
    // "core/utils.fx": the effect looked up every frame, the techniques once.
    void LookUpUtilityShaders();
    uint8_t utilsEffect = 255;
    enum UtilityTechnique { TechCopy, TechMulConst, TechFillConst, TechQuadStencil, TechGeomStencil,
                            TechLinearizeZBuffer, TechCopyW, TechMulAdd, TechComputeNormal, UtilityTechniqueCount };
    uint8_t utilsTechniques[UtilityTechniqueCount];  // none (143) until looked up
    uint64_t utilsMrt1 = 0;
    bool utilsLookedUp = false;
    void SelectUtilityTechnique(UtilityTechnique technique, uint64_t pixelMask = 0);
    void ClearBackBuffer(uint32_t color);
    void CopyToDeviceBackBuffer();
    void DrawStencilRect(const float rect[4], bool restore);
    void DrawStencilRectSecond(const float rect[4], bool restore);
    void DrawStencilRectWith(uint32_t stencilVariant, const float rect[4], bool restore);
    // The back-buffer depth as the linear depth of the deferred renderer's target.
    void LinearizeDepth();
    // Stencil bit 1 inverted where the mesh (element 0) lies behind the
    // depth, the mesh placed by the matrix.
    void DrawStencilMesh(Z3D_MeshGeometry* mesh, const mth::Matrix4& matrix);
    // Full-screen fog over the stencil-marked view: height, exponential or
    // linear fog by the preset's fog block.
    void DrawFogPass(Z3D_DeferredRenderer* deferred);
    // The world viewer's full-screen composite (project 1).
    void DrawCompositePass(Z3D_DeferredRenderer* deferred);
    // Vertex registers 0-1 of the full-screen passes: half a texel of the
    // output rectangle and the view-ray scale from the projection.
    void SetScreenRayConstants();

    // ---- mesh helpers: streams and index stream of a mesh bound, a range drawn.
    void BindMeshStreams(Z3D_VertexFormat* format, Z3D_IndexStreamSet* set, const Z3D_MeshStream* streams,
                         uint32_t count);
    void DrawMeshRange(uint32_t range);
    void DrawMeshElement0(Z3D_MeshGeometry* mesh);
    // The mesh writes its per-instance data into the instance-data texture
    // of this frame.
    void PrepareMeshInstanceData(Z3D_MeshGeometry* mesh, const void* instanceData);
    // Range 0 with the mesh's stream (made when missing) and, when the
    // mesh has one under the key, a second stream.
    void DrawMeshWithStream(Z3D_MeshGeometry* mesh, Z3D_VertexFormat* format, uint32_t key);
    Z3D_IndexStreamSet* currentIndexSet = nullptr;
    bool instancingActive = false;


    // ---- MSAA resolve: the multisampled twins (sources) into single-sample
    // destinations with "system/MSAA.fx", the technique by the colour
    // source's sample bits (0x200 four, 0x100 two, else one).
    void ResolveMsaa(bool color, bool depth, uint32_t unused0 = 0, uint32_t unused1 = 0);
    void LoadMsaaShaders();
    Z3D_Texture* resolvedColor = nullptr;
    Z3D_Texture* resolvedDepth = nullptr;
    uint8_t msaaEffect = 255;
    uint8_t msaaTechniques[4] = {};  // 1X, 2X, 4X, merge samples
    uint64_t resolveDepthMask = 0, resolveColorMask = 0;

    // ---- copies, read-back and capture.
    void CopyTexture(Z3D_Texture* source, Z3D_Texture* destination, uint32_t width, uint32_t face, uint32_t height,
                     uint32_t level) override;
    // Rows of the level (clamped to width x height) into memory; flip puts
    // the last row first. False when nothing could be read.
    bool ReadTexture(Z3D_Texture* texture, void* destination, uint32_t pitch, uint32_t width, uint32_t height,
                     uint32_t face, uint32_t level, bool flip) override;
    bool CopyTextureToGeometry(Z3D_Texture* texture, Z3D_GeometryBuffer* geometry) override;
    // A rectangle of the texture (null: the main view on the back buffer);
    // -1 in x or y centres it. 4 bytes a pixel from the allocator service
    // (its Free), null when it could not be read.
    uint8_t* ReadRenderTarget(Z3D_Texture* source, int32_t& x, int32_t& y, int32_t& width, int32_t& height,
                              uint32_t& byteSize);
    // One capture at a time: stored now, served at the next present.
    bool RequestCapture(int32_t x, int32_t y, int32_t width, int32_t height, Z3D_Texture* source,
                        void (*callback)(uint8_t* pixels));
    void ServeCapture();

    // View points' off-screen views.
    bool extraViewsEnabled = true;
    uint32_t screenWidth = 1024;
    uint32_t screenHeight = 768;
    // Added to the level of detail that distance selects (0 finest, 4 coarsest).
    uint8_t lodOffset = 0;

    // What the last submitted frame held (read by tests and tools).
    std::vector<Z3D_ViewDesc> submittedViews;
    uint32_t submittedFrames = 0;

private:
    // The texture object bound (the default white one in its place).
    Z3D_Texture* BindStageTexture(uint32_t stage, Z3D_Texture* texture);
    void BindSampler(uint32_t stage, Z3D_SamplerState* sampler);
    // The view rectangle from the last fractions SetViewportRect was given.
    void ComputeViewRect();
    void SettingsSize(const Z3D_Device& device, uint32_t* width, uint32_t* height) const;
    float m_viewFractions[4] = {0, 0, 1, 1};
    Z3D_PoolTextureFactory* m_poolFactory = nullptr;
    // The declaration cache is the device's; made here only on a bare device.
    bool m_ownsDeclarationCache = false;
    Z3D_RenderPresets* m_presets = nullptr;
    DynArray<ResizeListener> m_resizeListeners;
    IDirect3DDevice9* m_device = nullptr;
    void* m_window = nullptr;
    Z3D_Renderer2DD3D9* m_backend2D = nullptr;
    Z3D_Renderer2D* m_renderer2D = nullptr;
    Z3D_VertexFormatCache* m_vertexFormats = nullptr;
};

// The main view's rectangle that mouse positions are divided by (x, y,
// width, height in pixels).
extern int32_t g_Z3D_ScreenRect[4];
// The masks of the global shader defines, looked up when the renderer
// takes the device (0 for a define the shader data does not name).
enum Z3D_GlobalDefine : uint32_t {
    Z3D_UseInstancing, Z3D_UseInstancingColor2, Z3D_UseRli1, Z3D_UseRli2, Z3D_UseGeom0, Z3D_UseGeom1,
    Z3D_UseGeom2, Z3D_UseSun, Z3D_UseSunShadow, Z3D_UseShadowForward, Z3D_Msaa2x, Z3D_SunShadow2Viewports,
    Z3D_SunShadow3Viewports, Z3D_UseVsm, Z3D_SoftPcf, Z3D_EnableCascadedViewportFade, Z3D_EnableFarShadowsFade,
    Z3D_DeferredNolp, Z3D_UseFog, Z3D_BoxEnv0, Z3D_BoxEnv1, Z3D_UseCompressedPos, Z3D_GlobalDefineCount
};
extern uint64_t g_Z3D_GlobalDefines[Z3D_GlobalDefineCount];
void Z3D_LookUpGlobalDefines();

// Called with (2, 0, null) before the device's size-dependent objects go.
extern void (*g_Z3D_DeviceEventCallback)(uint32_t event, uint32_t argument, void* data);
// Width and height of the output rectangle.
void Z3D_GetScreenSize(uint32_t* width, uint32_t* height);
// The size of what the view being drawn fills: an off-screen view's
// target, else the screen's. The view's own intermediate targets take it,
// so that what a pass reads back lines up with what it drew.
void Z3D_GetViewTargetSize(uint32_t* width, uint32_t* height);
// Clip space to texture space: {0.5, -0.5, 0.5 + k / width, 0.5 + k /
// height} of the output rectangle, k = 0, or half a pixel with the flag
// (Direct3D's offsets less the half pixel its rasterisation needs).
void Z3D_GetScreenUvScaleOffset(float out[4], bool fullPixel);

// The current list that QueueCommand appends to (0-3 while viewport v is
// prepared, 4 otherwise).
void Z3D_SetCommandList(uint32_t list);

// The renderer's screen quad over the whole bound target.
void Z3D_DrawScreenQuad();

// An 8 x 8 texture of one colour (packed ARGB) on every level, flagged
// as a default texture; destroyed with its GPU texture.
Z3D_Texture* Z3D_CreateSolidTexture(uint32_t argb);
void Z3D_DestroySolidTexture(Z3D_Texture* texture);

// The one renderer, made by Z3D_CreateRenderer and gone after
// Z3D_ShutdownRenderer; both globals hold it, null outside that life.
extern Z3D_Renderer* g_Z3DRenderer;
extern Z3D_RendererBase* g_Z3DRendererBase;
inline Z3D_Renderer* Z3D_GetRenderer() { return g_Z3DRenderer; }
// The game side's wait for the frame the render thread draws, before it
// touches what that frame reads; nothing without a renderer or a frame.
inline void Z3D_WaitFrameEnd() {
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->WaitFrameEnd();
}

// Nothing is locked without a renderer.
class Z3D_RendererLock {
public:
    Z3D_RendererLock() : r_(Z3D_GetRenderer()) {
        if (r_) r_->Lock();
    }
    ~Z3D_RendererLock() {
        if (r_) r_->Unlock();
    }
    Z3D_RendererLock(const Z3D_RendererLock&) = delete;
    Z3D_RendererLock& operator=(const Z3D_RendererLock&) = delete;

private:
    Z3D_Renderer* r_;
};
