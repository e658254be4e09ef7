#include "render/device/RendererStartup.h"

#include <new>

#include "core/Allocator.h"
#include "render/device/Device.h"
#include "render/device/DisplayModes.h"
#include "render/device/EmptyRenderLoop.h"
#include "render/device/InstanceData.h"
#include "render/materials/Material.h"
#include "render/device/PacketDrawer.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/scene/TextureRegistry.h"
#include "render/visibility/VisibilityManager.h"
#include "render/visuals/VisualClass.h"
#include "render/device/WorldViewerInterface.h"

namespace {

// One black frame under the device lock; the GL context leaves the loop's
// thread again, for whoever draws next.
bool DrawBlackFrame(void* context) {
    mem::KeepScope driverCaches;  // what the GL driver keeps for the process
    auto* device = static_cast<Z3D_Device*>(context);
    if (device->D3D() == nullptr) return false;
    device->Lock();
    // A turn that waited for the lock across a pause or a stop draws nothing:
    // whoever paused the loop and took the lock after may use the device
    // unlocked from then on (the GL context cannot be current on two threads).
    if (device->EmptyRenderLoopHeld()) {
        device->Unlock();
        return false;
    }
    device->PresentBlackFrame();
    d3d9compat::DetachContext(device->D3D());
    device->Unlock();
    return true;
}

constexpr uint32_t kTextureRegistrySlots = 200;

}  // namespace

static_assert(alignof(Z3D_Renderer) <= 16);

Z3D_Renderer* Z3D_CreateRenderer() {
    if (g_Z3DRenderer) return g_Z3DRenderer;
    void* block = mem::GetAllocator().TryAllocAligned(sizeof(Z3D_Renderer), 16);
    if (block == nullptr) {
        Z3D_Log("[Render] the renderer cannot be allocated\n");
        return nullptr;
    }
    Z3D_Renderer* r = new (block) Z3D_Renderer;
    g_Z3DRenderer = r;
    g_Z3DRendererBase = r;
    r->CreateCommandLists();
    Z3D_PacketDrawer::Create();
    if (!Z3D_PublishVisibilityManager()) Z3D_Log("[Render] the visibility manager cannot be published\n");
    if (!Z3D_PublishMatTemplateManager()) Z3D_Log("[Render] the material template manager cannot be published\n");
    if (!Z3D_PublishVisualManager()) Z3D_Log("[Render] the visual manager cannot be published\n");
    if (!g_Z3D_TextureRegistry) g_Z3D_TextureRegistry = new Z3D_TextureRegistry;
    if (!g_Z3D_InstanceData) g_Z3D_InstanceData = new Z3D_InstanceDataTextures;
    return r;
}

void Z3D_Device::StartEmptyRenderLoop() {
    if (!device_ || emptyLoop_) return;
    // The GL context follows the thread that draws: the loop takes it. Its
    // turns read the loop's pointer under the lock, so it is set under it.
    Lock();
    d3d9compat::DetachContext(device_);
    Z3D_StartEmptyRenderLoop(&emptyLoop_, &DrawBlackFrame, this);
    Unlock();
}

void Z3D_Device::ResumeEmptyRenderLoop() { Z3D_ResumeEmptyRenderLoop(emptyLoop_); }

void Z3D_Device::PauseEmptyRenderLoop() { Z3D_PauseEmptyRenderLoop(emptyLoop_); }

bool Z3D_Device::EmptyRenderLoopHeld() const { return emptyLoop_ != nullptr && emptyLoop_->Held(); }

void Z3D_Device::StopEmptyRenderLoop() { Z3D_StopEmptyRenderLoop(&emptyLoop_); }

void Z3D_LoadShaderDataOnDevice() {
    Z3D_Device* device = g_Z3DDevice;
    if (device == nullptr || device->D3D() == nullptr) {
        Z3D_InitShaderData();
        return;
    }
    // The cache makes its shaders on the device: the GL context comes to
    // this thread under the device lock and leaves with it.
    mem::KeepScope driverCaches;
    device->Lock();
    Z3D_InitShaderData();
    d3d9compat::DetachContext(device->D3D());
    device->Unlock();
}

uint32_t Z3D_InitRenderer(void* window, uint32_t, uint32_t multithreaded) {
    Z3D_Device* device = g_Z3DDevice;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (r == nullptr || device == nullptr || device->D3D() == nullptr) return 0;
    device->PauseEmptyRenderLoop();
    device->Lock();
    const bool ok = r->Init(window, 0, multithreaded) != 0;
    if (ok) {
        if (g_Z3D_TextureRegistry) g_Z3D_TextureRegistry->ReserveSlots(kTextureRegistrySlots);
        if (g_Z3D_InstanceData) g_Z3D_InstanceData->CreateTextures();
    }
    // A turn of the loop still under way may take the device next.
    d3d9compat::DetachContext(device->D3D());
    device->Unlock();
    return ok ? 1 : 0;
}

namespace {
// No frame may still be drawn while what it reads goes.
void StopDrawing(Z3D_Renderer* r) {
    if (!r) return;
    r->WaitFrameEnd();
    r->StopRenderThread();
}
}  // namespace

void Z3D_ShutdownRenderer() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    StopDrawing(r);
    if (g_Z3DDevice) g_Z3DDevice->StopEmptyRenderLoop();
    if (g_Z3D_TextureRegistry) g_Z3D_TextureRegistry->ReleaseGpuData();
    if (r) r->ReleaseDevice();
    delete g_Z3D_InstanceData;
    g_Z3D_InstanceData = nullptr;
    Z3D_DestroyWorldViewer();
    // The records' targets still exist here: they hear of the discard.
    if (r) r->ClearCommandLists();
    Z3D_DestroyRenderer();
}

void Z3D_DestroyRenderer() {
    // Also reached without the shut-down, with a frame handed to the render thread.
    StopDrawing(g_Z3DRenderer);
    Z3D_ReleaseVisibilityManager();
    Z3D_ReleaseMatTemplateManager();
    Z3D_ReleaseVisualManager();
    Z3D_PacketDrawer::Destroy();
    delete g_Z3D_InstanceData;
    g_Z3D_InstanceData = nullptr;
    delete g_Z3D_TextureRegistry;
    g_Z3D_TextureRegistry = nullptr;
    Z3D_Renderer* r = g_Z3DRenderer;
    if (r == nullptr) return;
    // A device still held, and the command lists, go with the renderer.
    r->~Z3D_Renderer();
    mem::GetAllocator().FreeAligned(r);
    g_Z3DRenderer = nullptr;
    g_Z3DRendererBase = nullptr;
}

void Z3D_Renderer::ReleaseWorldViewer() {
    if (projectId == 1) Z3D_DestroyWorldViewer();
}

namespace {

// The renderer's lock before the device's, the GL context given up after.
template <typename Step>
bool UnderDeviceLocks(Step step) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* device = g_Z3DDevice;
    if (r == nullptr || device == nullptr || r->Device() == nullptr || r->Device() != device->D3D()) return false;
    // The GL driver compiles and caches for the process on first use.
    mem::KeepScope driverCaches;
    r->Lock();
    device->Lock();
    const bool ok = step(r);
    d3d9compat::DetachContext(device->D3D());
    device->Unlock();
    r->Unlock();
    return ok;
}

}  // namespace

bool Z3D_RenderDeviceFrame() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    Z3D_Device* device = g_Z3DDevice;
    if (r == nullptr || device == nullptr || r->Device() == nullptr || r->Device() != device->D3D()) return false;
    r->Lock();
    const bool presented = r->DrawSubmittedFrame();
    r->Unlock();
    return presented;
}

bool Z3D_ApplyWindowSize(uint32_t width, uint32_t height) {
    return UnderDeviceLocks([=](Z3D_Renderer* r) {
        Z3D_DisplaySettings& s = g_Z3DDevice->settings;
        if ((s.flags & Z3D_DisplaySettings::Windowed) && width > 0 && height > 0) {
            s.width = width;
            s.height = height;
        }
        return r->ApplyDisplaySettings(0) != 0;
    });
}
