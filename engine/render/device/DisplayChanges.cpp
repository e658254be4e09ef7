// Display changes: the output window placed and styled for the display
// settings, the device reset to a new back-buffer size with every target
// that follows it, the listeners told; and the screen queries that map
// between the main view and texture space.

#include <SDL.h>
#include <d3d9.h>

#include "core/FloatConv.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/DisplayModes.h"
#include "render/device/RenderLog.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/scene/TextureRegistry.h"
#include "render/device/UvTransform.h"

int32_t g_Z3D_ScreenRect[4] = {0, 0, 0, 0};
void (*g_Z3D_DeviceEventCallback)(uint32_t event, uint32_t argument, void* data) = nullptr;

namespace {

// The registry's aliases of the targets let go of them too.
void ReleaseRegistryRenderTargets() {
    if (g_Z3D_TextureRegistry) g_Z3D_TextureRegistry->ForgetRenderTargets();
}
void ResetTextureRegistry() {
    if (g_Z3D_TextureRegistry) g_Z3D_TextureRegistry->ResetAnimated();
}

// ---- steps that belong to subsystems not built yet ----
// Stand-in: the UI movie manager's resize handling.
void ResizeUiMovies() {}

SDL_Window* AsWindow(void* window) { return static_cast<SDL_Window*>(window); }

bool Windowed(const Z3D_Device& device) { return (device.settings.flags & Z3D_DisplaySettings::Windowed) != 0; }

// The monitor and its work area: those of the display the window is on.
void MonitorOf(SDL_Window* window, SDL_Rect* monitor, SDL_Rect* work) {
    int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0) display = 0;
    if (SDL_GetDisplayBounds(display, monitor) != 0) *monitor = SDL_Rect{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(display, work) != 0) *work = *monitor;
}

// The cursor stays in the client area, which covers the monitor in full
// screen.
void ConfineCursor(SDL_Window* window) {
    if (window == nullptr) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const SDL_Rect area{0, 0, w, h};
    SDL_SetWindowMouseRect(window, w > 0 && h > 0 ? &area : nullptr);
}

}  // namespace

void Z3D_Renderer::SetWindow(uint32_t output, void* window) {
    if (output == 0) m_window = window;
}

void Z3D_Renderer::GetOutputClientSize(uint32_t output, uint32_t* width, uint32_t* height) const {
    *width = *height = 0;
    const Z3D_Device* d = g_Z3DDevice;
    if (output != 0 || d == nullptr) return;
    if (Windowed(*d)) {
        int w = 0, h = 0;
        if (m_window) SDL_GetWindowSize(AsWindow(m_window), &w, &h);
        *width = uint32_t(w > 0 ? w : 0);
        *height = uint32_t(h > 0 ? h : 0);
        return;
    }
    SettingsSize(*d, width, height);
}

void Z3D_Renderer::SettingsSize(const Z3D_Device& d, uint32_t* width, uint32_t* height) const {
    // -1 stands for the screen-ratio object's size.
    *width = d.settings.width == 0xFFFFFFFFu ? uint32_t(screenFit.width) : d.settings.width;
    *height = d.settings.height == 0xFFFFFFFFu ? uint32_t(screenFit.height) : d.settings.height;
}

void Z3D_Renderer::PlaceOutputWindow(uint32_t output, uint32_t width, uint32_t height) {
    SDL_Window* window = AsWindow(m_window);
    const Z3D_Device* d = g_Z3DDevice;
    if (output != 0 || window == nullptr || d == nullptr) return;
    SDL_Rect monitor, work;
    MonitorOf(window, &monitor, &work);
    // SDL places and sizes the client area; its frame is the window
    // manager's, so only the client is centred.
    if (Windowed(*d)) {
        const int w = int(FLT_ClampToInt32(double(width))), h = int(FLT_ClampToInt32(double(height)));
        SDL_SetWindowSize(window, w, h);
        SDL_SetWindowPosition(window, work.x + (work.w - w) / 2, work.y + (work.h - h) / 2);
    } else {
        SDL_SetWindowPosition(window, monitor.x, monitor.y);
        SDL_SetWindowSize(window, monitor.w, monitor.h);
    }
    // Never topmost; the frame's menu and boxes are the window manager's.
    SDL_SetWindowAlwaysOnTop(window, SDL_FALSE);
    SDL_ShowWindow(window);
}

uint32_t Z3D_Renderer::ApplyDisplaySettings(uint32_t output) {
    Z3D_Device* d = g_Z3DDevice;
    if (output != 0 || d == nullptr || m_device == nullptr || d->D3D() != m_device) return 0;
    if (!d->HandleDeviceLost(false)) return 0;
    if (m_window) d->settings.window = m_window;
    uint32_t clientWidth = 0, clientHeight = 0;
    GetOutputClientSize(output, &clientWidth, &clientHeight);
    if (clientWidth == 0 || clientHeight == 0) return 0;
    // A pending mode change is applied before the size is read, so that
    // the reset below asks for the new mode's size.
    bool resetNeeded = d->IsDeviceLost();
    if (graphicsSettings && graphicsSettings->modeChange) {
        graphicsSettings->Apply(d->settings);
        resetNeeded = true;
    }
    uint32_t width = 0, height = 0;
    SettingsSize(*d, &width, &height);
    if (width == 0 || height == 0) return 0;
    // The device's reset retries a size it refuses for ever.
    if ((d->MaxTextureWidth() && width > d->MaxTextureWidth()) ||
        (d->MaxTextureHeight() && height > d->MaxTextureHeight())) {
        Z3D_Log("[Render] a %ux%u back buffer is larger than the device makes: the display keeps %dx%d\n", width,
                height, screenFit.screenWidth, screenFit.screenHeight);
        return 0;
    }
    if (width != uint32_t(screenFit.screenWidth) || height != uint32_t(screenFit.screenHeight) || resetNeeded) {
        PlaceOutputWindow(output, width, height);
        Lock();
        UnbindTextures(0, Z3D_Device::PixelStages - 1);
        if (g_Z3D_DeviceEventCallback) g_Z3D_DeviceEventCallback(2, 0, nullptr);
        const D3DPRESENT_PARAMETERS& p = d->PresentParameters();
        const bool resetPlanned = resetNeeded || p.BackBufferWidth != width || p.BackBufferHeight != height;
        ReleaseBackBufferTargets(true);
        ReleaseBackBufferCopy();
        if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->ReleaseSizeTargets();
        if (targetPool) targetPool->Clear();
        ReleaseRegistryRenderTargets();
        screenFit.screenWidth = int32_t(width);
        screenFit.screenHeight = int32_t(height);
        screenFit.ComputeRect(0, 0, int32_t(width), int32_t(height));
        // The main view keeps its share of the new output rectangle.
        ComputeViewRect();
        screenWidth = width;
        screenHeight = height;
        g_Z3D_ScreenRect[0] = g_Z3D_ScreenRect[1] = 0;
        g_Z3D_ScreenRect[2] = int32_t(width);
        g_Z3D_ScreenRect[3] = int32_t(height);
        if (g_Z3D_DeferredRenderer) g_Z3D_DeferredRenderer->CreateSizeTargets();
        d->SetBackBufferSize(width, height);
        NotifyResize(width, height);
        if (resetPlanned) {
            d->HandleDeviceLost(true);
            presentedSinceReset = false;
        }
        GetOutputClientSize(output, &clientWidth, &clientHeight);
        if (clientWidth != width || clientHeight != height) PlaceOutputWindow(output, width, height);
        Unlock();
    }
    ConfineCursor(AsWindow(m_window));
    CreateBackBufferTargets();
    return 1;
}

void Z3D_Renderer::UnbindTextures(uint32_t first, uint32_t last) {
    Z3D_Device* d = g_Z3DDevice;
    if (d == nullptr) return;
    for (uint32_t i = first; i <= last && i < Z3D_Device::PixelStages; ++i) d->SetTexture(i, nullptr);
    for (uint32_t i = 0; i < Z3D_Device::VertexStages; ++i) d->SetVertexTexture(i, nullptr);
}

void Z3D_Renderer::ResetFrameState() {
    ApplyDisplaySettings(0);
    ResetTextureRegistry();
    AdvanceShaderStamps();
    AdvancePacketStamp();
    AdvanceMeshPacketStamp();
    g_Z3D_ShaderTime.Reset();
    shaderTime = 0.0f;
    ClearCommandLists();
    for (uint32_t& c : statistics) c = 0;
    ResizeUiMovies();
}

bool Z3D_Renderer::AddResizeListener(ResizeCallback callback, void* user) {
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
    m_viewFractions[0] = x;
    m_viewFractions[1] = y;
    m_viewFractions[2] = w;
    m_viewFractions[3] = h;
    ComputeViewRect();
    const int32_t* out = screenFit.OutputRect();
    const int32_t* v = screenFit.viewRect;
    g_Z3D_ScreenRect[0] = out[0] + v[0];
    g_Z3D_ScreenRect[1] = out[1] + v[1];
    g_Z3D_ScreenRect[2] = v[2];
    g_Z3D_ScreenRect[3] = v[3];
}

void Z3D_Renderer::ComputeViewRect() {
    const float x = m_viewFractions[0], y = m_viewFractions[1], w = m_viewFractions[2], h = m_viewFractions[3];
    const int32_t* out = screenFit.OutputRect();
    const float W = float(out[2]), H = float(out[3]);
    auto halfUp = [](float v) { return FLT_ClampToInt32(double(v) + 0.5); };
    const int32_t left = halfUp(W * x);
    int32_t width = halfUp(W * w);
    if (left + width > out[2]) --width;
    int32_t height = halfUp(H * h);
    const int32_t top = halfUp(H * y);
    if (top + height > out[3]) --height;
    const int32_t originY = out[3] - height - top;
    int32_t* v = screenFit.viewRect;
    v[0] = left;
    v[1] = originY;
    v[2] = width;
    v[3] = height;
}

namespace {
// No renderer, no screen: a rectangle of 0 x 0.
const int32_t* OutputRect() {
    static const int32_t kNone[4] = {0, 0, 0, 0};
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return r ? r->screenFit.OutputRect() : kNone;
}
}  // namespace

void Z3D_GetScreenSize(uint32_t* width, uint32_t* height) {
    const int32_t* out = OutputRect();
    *width = uint32_t(out[2]);
    *height = uint32_t(out[3]);
}

void Z3D_GetViewTargetSize(uint32_t* width, uint32_t* height) {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    if (r && (r->viewMode & Z3D_Renderer::FlagOffscreen)) {
        *width = r->screenFit.viewport.targetWidth;
        *height = r->screenFit.viewport.targetHeight;
        return;
    }
    Z3D_GetScreenSize(width, height);
}

void Z3D_GetScreenUvScaleOffset(float out[4], bool fullPixel) {
    const int32_t* rect = OutputRect();
    // Direct3D 9 adds k / size, k half a pixel (a whole one with the flag),
    // because its pixel centres lie on texel corners. Here they meet texel
    // centres already (the device's half-texel offset is 0 for the same
    // reason): the first half pixel is dropped, and a sample lands where it
    // lands under Direct3D.
    const float k = fullPixel ? 0.5f : 0.0f;
    out[0] = 0.5f;
    out[1] = -0.5f;
    out[2] = 0.5f + (rect[2] > 0 ? k / float(rect[2]) : 0.0f);
    out[3] = 0.5f + (rect[3] > 0 ? k / float(rect[3]) : 0.0f);
}
