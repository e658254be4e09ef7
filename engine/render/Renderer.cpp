/*
 * Runs the frame on a Direct3D 9 device and owns what is built on that device. InitDevice creates
 * the caches, pools, presets and 2D renderer, and ReleaseDevice takes them down again. In a frame,
 * BeginFrame opens the scene, EndFrame brings the picture to the back buffer and draws the sprites
 * over it, and Present shows the result. Views are queued under one lock and handed over whole by
 * SubmitFrame. Commands are appended under another lock to one of two buffers, whose roles
 * SwapCommandBuffers exchanges when rendering is threaded.
 */
#include "render/Renderer.h"

#include <d3d9.h>

#include <cstring>

#include "core/FloatConv.h"
#include "render/RenderTargetPool.h"
#include "render/Renderer2D.h"
#include "render/Renderer2DD3D9.h"
#include "render/VertexDecl.h"
#include "render/VertexFormat.h"
#include "render/Capture.h"
#include "render/Device.h"
#include "render/PacketDrawer.h"
#include "render/RenderPass.h"
#include "render/RenderPresets.h"

void Z3D_ViewRecord::SetRect(float x, float y, float width, float height, uint32_t frameWord) {
    (void)frameWord;
    // The pixels come from the screen size at the time of the call: a width of 0.25 on a 1280 wide
    // screen gives 320.
    const Z3D_Renderer* r = Z3D_GetRenderer();
    // The normalised rectangle may hold any float; the pixels must stay defined.
    rect[0] = FLT_ClampToInt32(double(x) * r->screenWidth);
    rect[1] = FLT_ClampToInt32(double(y) * r->screenHeight);
    rect[2] = FLT_ClampToInt32(double(width) * r->screenWidth);
    rect[3] = FLT_ClampToInt32(double(height) * r->screenHeight);
}

void Z3D_Renderer::SubmitFrame(uint32_t frameWord, uint32_t flags) {
    (void)frameWord;
    (void)flags;
    std::lock_guard lock(m_lock);
    // The swap hands over the queued views without copying them; the previous frame's views land
    // in m_views and are dropped by the clear.
    submittedViews.swap(m_views);
    m_views.clear();
    ++submittedFrames;
    // Without a device the frame is the clear colour: that is what a
    // capture of this frame holds. With one, the present serves it.
    if (!m_device) Z3D_ServiceCapture();
}

bool Z3D_Renderer::QueueView(const Z3D_ViewRecord& view) {
    std::lock_guard lock(m_lock);
    // A full queue refuses the view until SubmitFrame has emptied it.
    if (m_views.size() >= MaxViewsPerFrame) return false;
    m_views.push_back(view);
    return true;
}

Z3D_Renderer* Z3D_GetRenderer() {
    static Z3D_Renderer renderer;
    return &renderer;
}

void Z3D_Renderer::CreateCommandLists() {
    m_writeBuffer = 0;
    m_commandList = DefaultCommandList;
    for (auto& buffer : m_lists)
        for (uint32_t l = 0; l < CommandListCount; ++l) buffer[l].Reserve(l == DefaultCommandList ? 128 : 16);
}

void Z3D_Renderer::DestroyCommandLists() {
    for (auto& buffer : m_lists)
        for (CommandBuffer& list : buffer) list.Free();
}

bool Z3D_Renderer::AppendCommand(const Z3D_CommandRecord* record, uint32_t list) {
    if (list >= CommandListCount) return false;
    std::lock_guard lock(m_listLock);
    // The write index is read under the lock because SwapCommandBuffers changes it under the same
    // one.
    return m_lists[m_writeBuffer][list].Append(record);
}

void Z3D_Renderer::ExecuteCommandList(uint32_t list) {
    if (list >= CommandListCount) return;
    // When threaded, this reads the buffer that is not being written: with write index 0 it runs
    // buffer 1, so a command appended now runs only after a swap. Otherwise both sides use the
    // same buffer.
    CommandBuffer& buffer = m_lists[threaded ? 1 - m_writeBuffer : m_writeBuffer][list];
    buffer.Execute();
    buffer.Clear(false);
}

void Z3D_Renderer::ClearCommandLists() {
    for (auto& buffer : m_lists)
        for (CommandBuffer& list : buffer) list.Clear(true);
}

void Z3D_Renderer::RemoveObjectCommands(const EngineObject* object) {
    for (CommandBuffer& list : m_lists[m_writeBuffer]) list.DetachHandler(object);
}

uint32_t Z3D_Renderer::SwapCommandBuffers() {
    std::lock_guard lock(m_listLock);
    // A mode change leaves the write index where it was; single-threaded
    // rendering always writes and reads buffer 0.
    m_writeBuffer = threaded ? 1 - m_writeBuffer : 0;
    return m_writeBuffer;
}

void Z3D_SetCommandList(uint32_t list) { Z3D_GetRenderer()->SelectCommandList(list); }

int32_t g_Z3D_ScreenRect[4] = {0, 0, 0, 0};

bool Z3D_Renderer::AddResizeListener(ResizeCallback callback, void* user) {
    // A pair already registered counts as success and is not added twice, so it is called once per
    // resize. The same callback with another user pointer is a separate listener.
    for (const ResizeListener& l : m_resizeListeners)
        if (l.callback == callback && l.user == user) return true;
    return m_resizeListeners.Push(ResizeListener{callback, user});
}

uint32_t Z3D_Renderer::RemoveResizeListener(ResizeCallback callback, void* user) {
    for (uint32_t i = 0; i < m_resizeListeners.Count(); ++i)
        if (m_resizeListeners[i].callback == callback && m_resizeListeners[i].user == user) {
            m_resizeListeners.RemoveSwap(i);
            return i;
        }
    return m_resizeListeners.Count();
}

void Z3D_Renderer::NotifyResize(uint32_t width, uint32_t height) {
    for (uint32_t i = 0; i < m_resizeListeners.Count(); ++i)
        m_resizeListeners[i].callback(m_resizeListeners[i].user, width, height);
}

void Z3D_Renderer::SetViewportRect(float x, float y, float w, float h) {
    const int32_t* out = screenFit.OutputRect();
    const float W = float(out[2]), H = float(out[3]);
    auto halfUp = [](float v) { return FLT_ClampToInt32(double(v) + 0.5); };
    const int32_t left = halfUp(W * x);
    int32_t width = halfUp(W * w);
    // Position and size are rounded separately and can overshoot by a pixel. On a width of 5, x
    // and w of 0.5 both round up to 3; 3 + 3 passes 5, so the width becomes 2.
    if (left + width > out[2]) --width;
    int32_t height = halfUp(H * h);
    const int32_t top = halfUp(H * y);
    if (top + height > out[3]) --height;
    // The incoming y counts from the bottom edge while the viewport counts from the top. On a
    // height of 720, y 0 with h 0.25 gives a height of 180 and an origin of 540.
    const int32_t originY = out[3] - height - top;
    Z3D_Viewport& v = screenFit.viewport;
    v.viewRect[0] = left;
    v.viewRect[1] = originY;
    v.viewRect[2] = width;
    v.viewRect[3] = height;
    // The view rectangle is relative to the output rectangle; the global one adds the output's own
    // origin.
    g_Z3D_ScreenRect[0] = out[0] + left;
    g_Z3D_ScreenRect[1] = out[1] + originY;
    g_Z3D_ScreenRect[2] = width;
    g_Z3D_ScreenRect[3] = height;
}

void Z3D_GetScreenSize(uint32_t* width, uint32_t* height) {
    const int32_t* out = Z3D_GetRenderer()->screenFit.OutputRect();
    *width = uint32_t(out[2]);
    *height = uint32_t(out[3]);
}

void Z3D_GetScreenUvScaleOffset(float out[4], bool fullPixel) {
    const int32_t* rect = Z3D_GetRenderer()->screenFit.OutputRect();
    const float k = fullPixel ? 1.0f : 0.5f;
    // Scale and offset take clip space from -1..1 to texture space 0..1 with v flipped. The extra
    // half pixel matches Direct3D 9, where pixel centres lie on whole coordinates: a width of 1280
    // gives an offset of 0.5 + 0.5 / 1280.
    out[0] = 0.5f;
    out[1] = -0.5f;
    out[2] = 0.5f + k / float(rect[2]);
    out[3] = 0.5f + k / float(rect[3]);
}

Z3D_Renderer::~Z3D_Renderer() {
    ReleaseDevice();
    DestroyCommandLists();
}

bool Z3D_Renderer::InitDevice(IDirect3DDevice9* device) {
    // Whatever an earlier device left goes first, so passing null leaves the renderer without a
    // device.
    ReleaseDevice();
    if (device == nullptr) return false;
    CreateCommandLists();
    m_device = device;
    // The renderer holds its own reference, given back in ReleaseDevice.
    m_device->AddRef();
    IDirect3DSurface9* back = nullptr;
    if (m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK) {
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        // GetBackBuffer added a reference; one still held would make a later device reset fail.
        back->Release();
        screenFit.width = screenFit.screenWidth = int32_t(desc.Width);
        screenFit.height = screenFit.screenHeight = int32_t(desc.Height);
        screenWidth = desc.Width;
        screenHeight = desc.Height;
        // The output rectangle must be computed first, because SetViewportRect scales by it.
        screenFit.ComputeRect(0, 0, int32_t(desc.Width), int32_t(desc.Height));
        SetViewportRect(0.0f, 0.0f, 1.0f, 1.0f);
    }
    Z3D_CreateDeclarationCache(m_device);
    m_poolFactory = new Z3D_DevicePoolTextureFactory;
    targetPool = new Z3D_RenderTargetPool;
    targetPool->Init(m_poolFactory);
    // The presets are built on the state cache of the engine's device object, so they exist only
    // when that object wraps this very device; otherwise m_presets stays null.
    if (Z3D_Device* d = g_Z3DDevice; d && d->D3D() == m_device) {
        m_presets = new Z3D_RenderPresets;
        m_presets->Build(&d->States(), true);
    }
    CreateDefaultTextures();
    CreateGlobalGeometries();
    CreateBackBufferTargets();
    CreateDefaultPass();
    Z3D_GetPacketDrawer()->CreateSamplers();
    m_vertexFormats = new Z3D_VertexFormatCache;
    m_backend2D = new Z3D_Renderer2DD3D9(m_device);
    m_renderer2D = new Z3D_Renderer2D(m_backend2D);
    if (!m_renderer2D->Init()) {
        // Undoes the steps above, including the device reference, before any reset callback has
        // been registered.
        ReleaseDevice();
        return false;
    }
    // The 2D renderer's dynamic buffers are of the default pool: the device
    // is reset only once they are gone, and they come back after it.
    if (Z3D_Device* d = g_Z3DDevice; d && d->D3D() == m_device)
        d->AddResetCallback(
            [](void* user, uint32_t) {
                auto* r = static_cast<Z3D_Renderer*>(user);
                // The pointer is null once ReleaseDevice has run, hence the test here and in the
                // callback below.
                if (r->m_backend2D) r->m_backend2D->ReleaseBuffers();
            },
            [](void* user, uint32_t) {
                auto* r = static_cast<Z3D_Renderer*>(user);
                if (r->m_renderer2D) r->m_renderer2D->Init();
            },
            this, 0);
    // Makes EndFrame clear the back buffer until a present has succeeded.
    presentedSinceReset = false;
    return true;
}

void Z3D_Renderer::ReleaseDevice() {
    while (m_contextDepth) PopRenderContext();
    // What was made on the device goes before the device reference itself. The pool goes before
    // the factory it was initialised with, and the 2D renderer before its backend. Pointers never
    // filled are null, so this also serves a half-finished InitDevice and the destructor.
    DestroyDefaultPass();
    ReleaseBackBufferCopy();
    ReleaseDeviceResources();
    ReleaseGlobalGeometries();
    delete targetPool;
    targetPool = nullptr;
    delete m_poolFactory;
    m_poolFactory = nullptr;
    delete m_presets;
    m_presets = nullptr;
    delete m_renderer2D;
    m_renderer2D = nullptr;
    delete m_backend2D;
    m_backend2D = nullptr;
    delete m_vertexFormats;
    m_vertexFormats = nullptr;
    if (m_device) {
        Z3D_DestroyDeclarationCache();
        m_device->Release();
    }
    m_device = nullptr;
}

uint32_t Z3D_Renderer::IsDeviceReady() const {
    // A lost device, or one waiting for its reset, does not answer D3D_OK and counts as not ready.
    return m_device && m_device->TestCooperativeLevel() == D3D_OK ? 1 : 0;
}

void Z3D_Renderer::SetupForProject(int32_t projectId) {
    // Project 1 gets both settings, project 3 only forward shading; other projects keep what is
    // set.
    if (projectId == 1 || projectId == 3) forwardShading = 1;
    if (projectId == 1) threaded = false;
}

namespace {
// Packed ARGB to the device's engine order (red in the low byte).
uint32_t EngineColour(uint32_t argb) {
    // Alpha and green stay in place while red and blue change places: 0xFF112233 becomes
    // 0xFF332211.
    return (argb & 0xFF00FF00u) | (argb & 0xFFu) << 16 | (argb >> 16 & 0xFFu);
}
}  // namespace

void Z3D_Renderer::BeginFrame() {
    // Frames are counted even without a device.
    ++frameCounter;
    if (!m_device) return;
    m_device->BeginScene();
    LookUpUtilityShaders();
    Z3D_GetPacketDrawer()->LoadShaders();
    if (frameClearMode == 0) ClearBackBuffer(EngineColour(frameClearColor));
}

void Z3D_Renderer::EndFrame() {
    if (!m_device) return;
    // A back buffer never presented holds nothing defined yet.
    if (!presentedSinceReset) m_device->Clear(0, nullptr, D3DCLEAR_TARGET, frameClearColor, 1.0f, 0);
    CopyToDeviceBackBuffer();
    const int32_t* out = screenFit.OutputRect();
    D3DVIEWPORT9 vp{DWORD(out[0]), DWORD(out[1]), DWORD(out[2]), DWORD(out[3]), 0.0f, 1.0f};
    // The sprites are written for the size of the output rectangle, so the viewport must cover
    // just that before the flush. They come after the copy, which would otherwise overwrite them.
    m_device->SetViewport(&vp);
    if (m_renderer2D) {
        m_renderer2D->WriteScreenSprites(uint32_t(out[2]), uint32_t(out[3]));
        m_renderer2D->Flush(true, false, true);
        m_renderer2D->Reset();
    }
    // The device's own end of scene draws its text overlay first.
    if (g_Z3DDevice && g_Z3DDevice->D3D() == m_device) g_Z3DDevice->EndScene();
    else m_device->EndScene();
}

bool Z3D_Renderer::RequestCapture(int32_t x, int32_t y, int32_t width, int32_t height, Z3D_Texture* source,
                                  void (*callback)(uint8_t*)) {
    if (!Z3D_RequestCapture(x, y, width, height, nullptr, callback)) return false;
    // Set only for an accepted request; a refused one leaves the current source alone.
    Z3D_GetCaptureState().source = source;
    return true;
}

bool Z3D_Renderer::Present() {
    if (!m_device) return false;
    // The capture has to come before the present, after which Direct3D 9 need not keep the back
    // buffer's contents.
    ServeCapture();
    // The device's own present also resets its cached state for the next frame.
    if (g_Z3DDevice && g_Z3DDevice->D3D() == m_device) {
        g_Z3DDevice->PresentFrame();
        presentedSinceReset = !g_Z3DDevice->IsDeviceLost();
        return presentedSinceReset;
    }
    const bool ok = m_device->Present(nullptr, nullptr, nullptr, nullptr) == D3D_OK;
    if (ok) presentedSinceReset = true;
    return ok;
}

uint32_t Z3D_Renderer::ExecuteCommand(const void* record) {
    const auto* r = static_cast<const Z3D_CommandRecord*>(record);
    // The record must have room for the four payload bytes behind its header; other records are
    // refused with 0.
    if (r->parameter != 1 || r->operation != Z3D_CommandRecord::OpSet || r->size < sizeof(Z3D_CommandRecord) + 4)
        return 0;
    uint32_t bits = 0;
    // Copying the bytes avoids relying on the payload's alignment.
    std::memcpy(&bits, reinterpret_cast<const uint8_t*>(r) + sizeof(Z3D_CommandRecord), 4);
    // The bits are independent: a value of 5 advances the shader, material and mesh packet stamps
    // and leaves the packet stamp alone.
    if (bits & 1) {
        Z3D_AdvanceStamp(&Z3D_ShaderStamp);
        Z3D_AdvanceStamp(&Z3D_MaterialStamp);
    }
    if (bits & 2) Z3D_AdvanceStamp(&Z3D_PacketStamp);
    if (bits & 4) Z3D_AdvanceStamp(&Z3D_MeshPacketStamp);
    return 1;
}
