#include "render/device/Renderer.h"

#include <d3d9.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <optional>
#include <type_traits>

#include "core/Allocator.h"
#include "core/FloatConv.h"
#include "core/FrameTimer.h"
#include "core/Job.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer2D.h"
#include "render/device/Renderer2DD3D9.h"
#include "render/device/UvTransform.h"
#include "render/device/VertexDecl.h"
#include "render/device/VertexFormat.h"
#include "render/device/Capture.h"
#include "render/device/DebugText.h"
#include "render/device/Device.h"
#include "render/device/PacketDrawer.h"
#include "render/device/RenderPass.h"
#include "render/device/RenderPresets.h"
#include "render/device/DisplayModes.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/ShaderData.h"
#include "render/scene/LightingPreset.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/ViewDesc.h"
#include "render/device/RenderUtil.h"
#include "render/device/InstanceData.h"
#include "render/materials/Material.h"
#include "render/materials/SkinMatrixRing.h"
#include "render/scene/InstanceBatcher.h"
#include "render/scene/SkinModifier.h"
#include "render/materials/MultiMaterial.h"
#include "render/scene/PtrSet.h"
#include "render/visibility/VisibilityManager.h"
#include "render/device/WorldViewerInterface.h"

Z3D_Renderer* g_Z3DRenderer = nullptr;
Z3D_RendererBase* g_Z3DRendererBase = nullptr;

void Z3D_RendererBase::CreateCommandLists() {
    m_writeBuffer = 0;
    m_commandList = DefaultCommandList;
    for (auto& buffer : m_lists)
        for (uint32_t l = 0; l < CommandListCount; ++l) buffer[l].Reserve(l == DefaultCommandList ? 128 : 16);
}

void Z3D_RendererBase::DestroyCommandLists() {
    for (auto& buffer : m_lists)
        for (CommandBuffer& list : buffer) list.Free();
}

void Z3D_RendererBase::ExecuteCommandList(uint32_t list) {
    if (list >= CommandListCount) return;
    CommandBuffer& buffer = m_lists[threaded ? 1 - m_writeBuffer : m_writeBuffer][list];
    buffer.Execute();
    buffer.Clear(false);
}

void Z3D_RendererBase::ClearCommandLists() {
    for (auto& buffer : m_lists)
        for (CommandBuffer& list : buffer) list.Clear(true);
}

void Z3D_RendererBase::RemoveObjectCommands(const EngineObject* object) {
    // Objects go on any thread, while others append to the same lists.
    std::lock_guard lock(m_listLock);
    for (CommandBuffer& list : m_lists[m_writeBuffer]) list.DetachHandler(object);
}

uint32_t Z3D_RendererBase::SwapCommandBuffers() {
    std::lock_guard lock(m_listLock);
    // A mode change leaves the write index where it was; single-threaded
    // rendering always writes and reads buffer 0.
    m_writeBuffer = threaded ? 1 - m_writeBuffer : 0;
    return m_writeBuffer;
}

void Z3D_SetCommandList(uint32_t list) {
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->SelectCommandList(list);
}

Z3D_Renderer::~Z3D_Renderer() { ReleaseDevice(); }

// The command buffers free their storage themselves.
Z3D_RendererBase::~Z3D_RendererBase() = default;

static_assert(!std::is_copy_constructible_v<Z3D_Renderer> && !std::is_copy_assignable_v<Z3D_Renderer>);

namespace {

// The global shader defines whose masks shader keys are built from.
constexpr const char* kGlobalDefineNames[Z3D_GlobalDefineCount] = {
    "USE_INSTANCING", "USE_INSTANCING_COLOR2", "USE_RLI1", "USE_RLI2", "USE_GEOM0", "USE_GEOM1",
    "USE_GEOM2", "USE_SUN", "USE_SUN_SHADOW", "USE_SHADOW_FORWARD", "MSAA2X", "SUN_SHADOW_2_VIEWPORTS",
    "SUN_SHADOW_3_VIEWPORTS", "USE_VSM", "SOFT_PCF", "ENABLE_CASCADED_VIEWPORT_FADE", "ENABLE_FAR_SHADOWS_FADE",
    "DEFERRED_NOLP", "USE_FOG", "BOX_ENV0", "BOX_ENV1", "USE_COMPRESSED_POS"};

}  // namespace

static_assert(Z3D_FixedDeclarationCount == sizeof(Z3D_Renderer::fixedDeclarations) / sizeof(void*));

uint64_t g_Z3D_GlobalDefines[Z3D_GlobalDefineCount] = {};

void Z3D_LookUpGlobalDefines() {
    for (uint32_t i = 0; i < Z3D_GlobalDefineCount; ++i)
        g_Z3D_GlobalDefines[i] = Z3D_ShaderDefine::Find(kZ3D_NoEffect, kGlobalDefineNames[i]);
}

namespace {
thread_local uint32_t t_rendererSlots[2] = {0, 0};
}  // namespace

// Slot 1 keeps, a bit per nesting level, whether that level took the
// device lock: a mode change between Lock and Unlock leaves them paired.
void Z3D_RendererBase::Lock() {
    m_lock.lock();
    const uint32_t level = t_rendererSlots[0]++;
    if (threaded && g_Z3DDevice) {
        g_Z3DDevice->Lock();
        if (level < 32) t_rendererSlots[1] |= 1u << level;
    } else if (level < 32) {
        t_rendererSlots[1] &= ~(1u << level);
    }
}

void Z3D_RendererBase::Unlock() {
    bool device = threaded;
    if (t_rendererSlots[0] != 0) {
        const uint32_t level = --t_rendererSlots[0];
        if (level < 32) device = (t_rendererSlots[1] >> level & 1) != 0;
    }
    if (device && g_Z3DDevice) {
        // The GL context follows the thread that draws: the outermost unlock
        // lets it go for the other side.
        if (t_rendererSlots[0] == 0 && g_Z3DDevice->D3D()) d3d9compat::DetachContext(g_Z3DDevice->D3D());
        g_Z3DDevice->Unlock();
    }
    m_lock.unlock();
}

uint32_t& Z3D_RendererBase::ThreadSlot(uint32_t index) { return t_rendererSlots[index & 1]; }

bool Z3D_RendererBase::CreateFrameResources() {
    t_rendererSlots[0] = t_rendererSlots[1] = 0;
    if (!startJob.IsOpen()) startJob.Create("Z3D_StartJob", false);
    if (!finishJob.IsOpen()) finishJob.Create("Z3D_FinishJob", false);
    for (Z3D_ViewDesc*& views : viewArrays)
        if (!views) views = new Z3D_ViewDesc[ViewArraySize];
    viewArrayCounts[0] = viewArrayCounts[1] = 0;
    mem::AllocatorInterface& a = mem::GetAllocator();
    for (uint8_t*& b : smallScratch)
        if (!b) b = static_cast<uint8_t*>(a.TryAlloc(SmallScratchBytes));
    for (uint8_t*& b : largeScratch)
        if (!b) b = static_cast<uint8_t*>(a.TryAllocAligned(LargeScratchBytes, 32));
    currentScratch[0] = largeScratch[0];
    currentScratch[1] = largeScratch[1];
    if (!visibilityFrame) visibilityFrame = new Z3D_VisibilityFrame;
    if (!g_Z3D_PtrSet) g_Z3D_PtrSet = new Z3D_TimedObjectSet;
    if (!defaultMaterial) {
        defaultMaterial = new Z3D_MultiMaterial;
        // One layer slot, empty until the default material is asked for.
        defaultMaterial->SetLayerCount(1);
    }
    CreateCommandLists();
    for (uint8_t* b : smallScratch)
        if (!b) return false;
    for (uint8_t* b : largeScratch)
        if (!b) return false;
    return defaultMaterial->LayerCount() == 1;
}

void Z3D_RendererBase::StopRenderThread() {
    if (!renderThread) return;
    renderThread->RequestStop();
    startJob.Set();
    renderThread->Join();
    renderThread->CloseHandle();
    delete renderThread;
    renderThread = nullptr;
}

void Z3D_RendererBase::ReleaseBase() {
    // The render thread may still read the views.
    StopRenderThread();
    framePending = false;
    for (Z3D_ViewDesc*& views : viewArrays) {
        delete[] views;
        views = nullptr;
    }
    viewArrayCounts[0] = viewArrayCounts[1] = 0;
    mem::AllocatorInterface& a = mem::GetAllocator();
    for (uint8_t*& b : smallScratch) {
        a.Free(b);
        b = nullptr;
    }
    for (uint8_t*& b : largeScratch) {
        a.FreeAligned(b);
        b = nullptr;
    }
    currentScratch[0] = currentScratch[1] = nullptr;
    delete g_Z3D_PtrSet;
    g_Z3D_PtrSet = nullptr;
    delete visibilityFrame;
    visibilityFrame = nullptr;
    delete defaultMaterial;
    defaultMaterial = nullptr;
    delete basicMaterial;
    basicMaterial = nullptr;
    StopRenderThread();
    startJob.Close();
    finishJob.Close();
}

Z3D_MultiMaterial* Z3D_RendererBase::GetDefaultMaterial(uint32_t) {
    if (!defaultMaterial || defaultMaterial->LayerCount() == 0) return defaultMaterial;
    if (!defaultMaterial->Layer(0)) {
        // The classes find their shaders before the first material is made.
        if (Z3D_MatTemplateManager* m = Z3D_GetMatTemplateManager()) {
            m->ResolveAll();
            defaultMaterial->Layer(0) = m->CreateMaterial("BasicOpaque");
            if (!basicMaterial) basicMaterial = m->CreateMaterial("RendererBasic");
            if (basicMaterial) basicMaterial->SetUpTechniques();
        }
        defaultMaterial->UpdateFlags();
    }
    return defaultMaterial;
}

bool Z3D_Renderer::InitDevice(IDirect3DDevice9* device, void* window) {
    ReleaseDevice();
    if (device == nullptr || !CreateFrameResources()) return false;
    m_device = device;
    m_device->AddRef();
    Z3D_Device* const d = g_Z3DDevice && g_Z3DDevice->D3D() == m_device ? g_Z3DDevice : nullptr;
    IDirect3DSurface9* back = nullptr;
    if (m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK) {
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        back->Release();
        screenFit.width = screenFit.screenWidth = int32_t(desc.Width);
        screenFit.height = screenFit.screenHeight = int32_t(desc.Height);
        screenWidth = desc.Width;
        screenHeight = desc.Height;
        screenFit.ComputeRect(0, 0, int32_t(desc.Width), int32_t(desc.Height));
        SetViewportRect(0.0f, 0.0f, 1.0f, 1.0f);
    }
    msaaMode = d && (d->settings.msaa == 2 || d->settings.msaa == 4) ? d->settings.msaa : 0;
    Z3D_LookUpGlobalDefines();
    SetWindow(0, window ? window : d ? static_cast<void*>(d->settings.window) : nullptr);
    if (Z3D_CreateDeclarationCache(m_device)) m_ownsDeclarationCache = true;
    m_poolFactory = new Z3D_DevicePoolTextureFactory;
    targetPool = new Z3D_RenderTargetPool;
    targetPool->Init(m_poolFactory);
    readableDepth = targetPool->support[0][13];
    independentBitDepths = d && d->HasIndependentRtBitDepths() ? 1 : 0;
    if (d) {
        desktopModes = new Z3D_DesktopModeList;
        Z3D_AdapterProbe* probe = Z3D_NewD3D9AdapterProbe(d->Direct3D());
        desktopModes->Build(probe);
        delete probe;
        // The device's own list: the window procedure flags its mode changes.
        if (graphicsSettings == nullptr) graphicsSettings = &d->displayModes;
        d->ResetStateCache();
        BuildStatePresets();
    }
    SetDepthStencilState(1, 0);
    dynamicGeometry = new Z3D_DynamicGeometry;
    dynamicGeometry->Create();
    if (!instanceBatcher) instanceBatcher = new Z3D_InstanceBatcher;
    instanceBatcher->frameMemory = dynamicGeometry;
    CreateDefaultTextures();
    CreateGlobalGeometries();
    if (!g_Z3D_SkinMatrixRing) g_Z3D_SkinMatrixRing = new Z3D_SkinMatrixRing(projectId);
    g_Z3D_SkinMatrixRing->CreateTextures();
    for (uint32_t i = 0; i < Z3D_FixedDeclarationCount; ++i) {
        fixedDeclarations[i] = new Z3D_VertexDeclBuilder;
        Z3D_BuildFixedDeclaration(i, fixedDeclarations[i]);
    }
    CreateBackBufferTargets();
    if (!CreateDefaultPass()) return false;
    Z3D_GetPacketDrawer()->CreateSamplers();
    CreateSamplerPresets();
    m_vertexFormats = new Z3D_VertexFormatCache;
    // Instanced batches draw their members' shaders with USE_INSTANCING,
    // reading each member's transform from the instance stream.
    instanceBatcher->formats = m_vertexFormats;
    instanceBatcher->instancingDefines[0] = uint32_t(g_Z3D_GlobalDefines[Z3D_UseInstancing]);
    instanceBatcher->instancingDefines[1] = uint32_t(g_Z3D_GlobalDefines[Z3D_UseInstancing] >> 32);
    m_backend2D = new Z3D_Renderer2DD3D9(m_device);
    m_backend2D->renderer = this;
    m_renderer2D = new Z3D_Renderer2D(m_backend2D);
    if (!m_renderer2D->Init()) {
        ReleaseDevice();
        return false;
    }
    if (!g_Z3D_DeferredRenderer) Z3D_CreateDeferredRenderer();
    // The 2D renderer's dynamic buffers are of the default pool: the device
    // is reset only once they are gone, and they come back after it.
    if (d)
        d->AddResetCallback(
            [](void* user, uint32_t) {
                auto* r = static_cast<Z3D_Renderer*>(user);
                if (r->m_backend2D) r->m_backend2D->ReleaseBuffers();
            },
            [](void* user, uint32_t) {
                auto* r = static_cast<Z3D_Renderer*>(user);
                if (r->m_renderer2D) r->m_renderer2D->Init();
                r->ResetAfterDeviceReset();
            },
            this, 0);
    presentedSinceReset = false;
    ResetFrameState();
    return true;
}

uint32_t Z3D_Renderer::Init(void* window, uint32_t, uint32_t multithreaded) {
    Z3D_Device* d = g_Z3DDevice;
    // Frames are drawn inline whatever is asked: the GL context's hand-over
    // between the game side's loading and the render thread is not settled.
    (void)multithreaded;
    threaded = false;
    return d && d->D3D() && InitDevice(d->D3D(), window) ? 1 : 0;
}

void Z3D_Renderer::WaitJobs() { JOB_GetWorkerPool().WaitEvent(7); }

void Z3D_Renderer::ResetAfterDeviceReset() {
    if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->RecreateGBuffer();
}

void Z3D_Renderer::ResetDeviceState() {
    if (g_Z3DDevice) g_Z3DDevice->ResetStateCache();
}

void Z3D_Renderer::DrawDebugText(float x, float y, uint32_t color, uint32_t shadowColor, const char* format, ...) {
    if (!g_Z3DDebugText) return;
    va_list args;
    va_start(args, format);
    g_Z3DDebugText->AddLineV(x, y, Z3D_SwapRedBlue(color), Z3D_SwapRedBlue(shadowColor), format, args);
    va_end(args);
}

float Z3D_Renderer::GetDebugTextLineHeight() const {
    // The overlay's line height is a fraction of the screen height.
    return g_Z3DDebugText ? g_Z3DDebugText->LineHeight(1.0f) : 0.0f;
}

void Z3D_Renderer::ReleaseDevice() {
    // A frame still drawn on the render thread uses what goes here.
    StopRenderThread();
    framePending = false;
    while (m_contextDepth) PopRenderContext();
    for (Z3D_VertexDeclBuilder*& b : fixedDeclarations) {
        delete b;
        b = nullptr;
    }
    Z3D_DestroyDeferredRenderer(g_Z3D_DeferredRenderer);
    DestroyDefaultPass();
    ReleaseBackBufferCopy();
    ReleaseDeviceResources();
    ReleaseGlobalGeometries();
    // No skin job may write the ring once it is gone.
    Z3D_SkinResetQueue();
    delete g_Z3D_SkinMatrixRing;
    g_Z3D_SkinMatrixRing = nullptr;
    delete instanceBatcher;
    instanceBatcher = nullptr;
    delete dynamicGeometry;
    dynamicGeometry = nullptr;
    delete desktopModes;
    desktopModes = nullptr;
    if (g_Z3DDevice && graphicsSettings == &g_Z3DDevice->displayModes) graphicsSettings = nullptr;
    delete targetPool;
    targetPool = nullptr;
    delete m_poolFactory;
    m_poolFactory = nullptr;
    ReleaseStatePresets();
    if (m_presets) m_presets->ReleaseSamplers();
    delete m_presets;
    m_presets = nullptr;
    delete m_renderer2D;
    m_renderer2D = nullptr;
    delete m_backend2D;
    m_backend2D = nullptr;
    delete m_vertexFormats;
    m_vertexFormats = nullptr;
    if (m_ownsDeclarationCache) Z3D_DestroyDeclarationCache();
    m_ownsDeclarationCache = false;
    // The display may outlive this renderer: its resets must not call back here.
    if (m_device && g_Z3DDevice && g_Z3DDevice->D3D() == m_device) g_Z3DDevice->RemoveResetCallbacks(this);
    if (m_device) m_device->Release();
    m_device = nullptr;
    m_window = nullptr;
    ReleaseBase();
}

uint32_t Z3D_Renderer::IsDeviceReady() const {
    // A device whose reset was given up is lost whatever it answers.
    if (g_Z3DDevice && g_Z3DDevice->D3D() == m_device && g_Z3DDevice->ResetGivenUp()) return 0;
    return m_device && m_device->TestCooperativeLevel() == D3D_OK ? 1 : 0;
}

void Z3D_Renderer::SetupForProject(int32_t projectId) {
    this->projectId = projectId;
    if (projectId == 1 || projectId == 3) forwardShading = 1;
    if (projectId == 1) threaded = false;
    if (projectId != 1) return;
    if (MeridanProfiler* p = Z3D_GetSimulationProfiler()) {
        // The profiler's id in the high word, the host's context word low.
        const auto mark = [&](MeridanProfileMarker& marker, const char* name, uint32_t flags) {
            marker.words[1] = p->RegisterMarker(name, flags, 0);
            marker.words[0] = g_meridanInterface->context;
        };
        mark(gpuFinishMarker, "Wait GPU Finish", 1);
        mark(occlusionQueriesMarker, "Wait GPU Occlusion Queries", 0x48);
    }
    Z3D_CreateWorldViewer();  // registers its markers, "SwapGPU" among them
}

namespace {
// Packed ARGB to the device's engine order (red in the low byte).
uint32_t EngineColour(uint32_t argb) {
    return (argb & 0xFF00FF00u) | (argb & 0xFFu) << 16 | (argb >> 16 & 0xFFu);
}
}  // namespace

Z3D_RendererBase::Z3D_RendererBase() : m_preset(std::make_unique<Z3D_LightingPreset>()) {
    options[OptionOccluderFusion] = 1;
    // Made by CreateFrameResources.
    startJob.Close();
    finishJob.Close();
}

void Z3D_RendererBase::InvalidateTextureStamps() {
    for (uint32_t& s : textureStamps) Z3D_AdvanceStamp(&s);
    // The materials' passes hold the GPU textures they bound: they are
    // built again, as after an upload.
    Z3D_AdvanceStamp(&Z3D_MaterialStamp);
}

Z3D_Renderer::Z3D_Renderer() {
    std::memset(utilsTechniques, kZ3D_TechniqueNotFound, sizeof utilsTechniques);
    std::memset(msaaTechniques, kZ3D_TechniqueNotFound, sizeof msaaTechniques);
}

void Z3D_Renderer::SetFogParameters(const Z3D_FogBlock& block) {
    fog = block;
    fogEnabled = (fog.flags & 1) ? 1 : 0;
    // With fog off the shaders do not read the constant: what it held stays.
    if (!fogEnabled || !g_Z3DDevice) return;
    const float c[4] = {-(std::fmax(fog.density, 0.01f) * 0.001f) / std::log(2.0f), fog.end - fog.start,
                        1.0f - fog.end, 0.0f};
    g_Z3DDevice->SetVertexShaderConstants(101, c, 1);
}

void Z3D_RendererBase::AdvanceShaderStamps() {
    Z3D_AdvanceStamp(&Z3D_ShaderStamp);
    Z3D_AdvanceStamp(&Z3D_MaterialStamp);
}

void Z3D_RendererBase::AdvancePacketStamp() { Z3D_AdvanceStamp(&Z3D_PacketStamp); }

void Z3D_RendererBase::AdvanceMeshPacketStamp() { Z3D_AdvanceStamp(&Z3D_MeshPacketStamp); }

void Z3D_RendererBase::SetWorldMatrix(const mth::Matrix4& matrix) {
    world = matrix;
    mth::MTH_Matrix4Mul(worldViewProjection, world, viewProjection);
}

namespace {
int64_t g_lastGpuWaitFrame = -1;
}

void Z3D_Renderer::WaitGpuFinish(bool force) {
    if (!force && g_lastGpuWaitFrame == int64_t(frameCounter)) return;
    MeridanProfileScope scope(gpuFinishMarker);
    g_lastGpuWaitFrame = frameCounter;
    if (g_Z3DDevice && g_Z3DDevice->D3D() == m_device) g_Z3DDevice->WaitGpu();
}

void Z3D_RendererBase::BeginFrame() { ++frameCounter; }

void Z3D_Renderer::BeginFrame() {
    // Forward shading draws its own fog; the deferred passes need it flagged.
    const uint32_t fog = (m_preset->fog.flags & 1) && !forwardShading ? 1 : 0;
    if (fog != fogActive[0] || fog != fogActive[1]) AdvanceShaderStamps();
    fogActive[0] = fogActive[1] = fog;
    Z3D_RendererBase::BeginFrame();
    if (Z3D_MatTemplateManager* m = Z3D_GetMatTemplateManager()) m->ResolveAll();
    if (!m_device) return;
    if (g_Z3DDevice && g_Z3DDevice->D3D() == m_device) {
        // The visibility code's occlusion queries of the last frame are free again.
        g_Z3DDevice->ResetOcclusionQueries();
        g_Z3DDevice->BeginScene();
    } else {
        m_device->BeginScene();
    }
    LookUpUtilityShaders();
    if (g_Z3D_DeferredRenderer) {
        g_Z3D_DeferredRenderer->SetupShaders();
        g_Z3D_DeferredRenderer->SetupHdr();
    }
    if (frameClearMode == 0) ClearBackBuffer(EngineColour(frameClearColor));
}

void Z3D_RendererBase::EndFrame() {
    const float step = SYS_FrameTimer().frameTime;
    g_Z3D_ShaderTime.Advance(step);
    shaderTime = g_Z3D_ShaderTime.seconds;  // what the next views copy
    // A paused frame keeps the counters of the last one that ran.
    if (step != 0.0f)
        for (uint32_t& c : statistics) c = 0;
    // The pooled objects' instance streams lived in this frame's memory.
    if (instanceBatcher) instanceBatcher->RecycleAll();
    if (dynamicGeometry) dynamicGeometry->NewFrame();
    if (g_Z3D_InstanceData) g_Z3D_InstanceData->NextFrame();
    // The frame's skin jobs write their rows before the texture is let go;
    // the GPU may still read the texture of the frame just ended.
    Z3D_SkinWaitJobs();
    Z3D_SkinDropRequests();
    if (g_Z3D_SkinMatrixRing) {
        g_Z3D_SkinMatrixRing->Unlock();
        g_Z3D_SkinMatrixRing->NextFrame();
    }
}

void Z3D_Renderer::EndFrame() {
    Z3D_RendererBase::EndFrame();
    if (!m_device) return;
    // A back buffer never presented holds nothing defined yet.
    if (!presentedSinceReset) m_device->Clear(0, nullptr, D3DCLEAR_TARGET, frameClearColor, 1.0f, 0);
    if (IsReady()) CopyToDeviceBackBuffer();
    const int32_t* out = screenFit.OutputRect();
    D3DVIEWPORT9 vp{DWORD(out[0]), DWORD(out[1]), DWORD(out[2]), DWORD(out[3]), 0.0f, 1.0f};
    m_device->SetViewport(&vp);
    if (m_renderer2D) {
        m_renderer2D->WriteScreenSprites(uint32_t(out[2]), uint32_t(out[3]));
        m_renderer2D->Flush(true, false, true);
        m_renderer2D->Reset();
    }
    // The device's own end of scene draws its text overlay first.
    if (g_Z3DDevice && g_Z3DDevice->D3D() == m_device) g_Z3DDevice->EndScene();
    else m_device->EndScene();
    if (uiMoviesEndFrame) uiMoviesEndFrame();
}

bool Z3D_Renderer::RequestCapture(int32_t x, int32_t y, int32_t width, int32_t height, Z3D_Texture* source,
                                  void (*callback)(uint8_t*)) {
    if (!Z3D_RequestCapture(x, y, width, height, nullptr, callback)) return false;
    Z3D_GetCaptureState().source = source;
    return true;
}

bool Z3D_Renderer::Present() {
    if (!m_device) return false;
    ServeCapture();
    if (!IsReady()) return true;
    // The device's own present also resets its cached state for the next frame.
    if (g_Z3DDevice && g_Z3DDevice->D3D() == m_device) {
        std::optional<MeridanProfileScope> flip;
        if (const Z3D_WorldViewerInterface* viewer = Z3D_GetWorldViewer()) flip.emplace(viewer->flipMarker);
        g_Z3DDevice->PresentFrame();
        presentedSinceReset = !g_Z3DDevice->IsDeviceLost();
        return presentedSinceReset;
    }
    const bool ok = m_device->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK;
    if (ok) presentedSinceReset = true;
    return ok;
}

uint32_t Z3D_RendererBase::ExecuteCommand(const void* record) {
    const auto* r = static_cast<const Z3D_CommandRecord*>(record);
    if (r->parameter != 1 || r->operation != Z3D_CommandRecord::OpSet || r->size < sizeof(Z3D_CommandRecord) + 4)
        return 0;
    uint32_t bits = 0;
    std::memcpy(&bits, reinterpret_cast<const uint8_t*>(r) + sizeof(Z3D_CommandRecord), 4);
    if (bits & 1) AdvanceShaderStamps();
    if (bits & 2) AdvancePacketStamp();
    if (bits & 4) AdvanceMeshPacketStamp();
    return 1;
}

void Z3D_RendererBase::PrepareCull() {
    // A view's context is pushed before anything applies it: the cull must
    // see this view's camera, not the one applied last (another view's).
    if (!ApplyRenderContextMatrices()) mth::MTH_Matrix4Mul(viewProjection, view, projection);
}
