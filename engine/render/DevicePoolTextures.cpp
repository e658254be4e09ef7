// Pooled render targets on the global device.

#include "render/Device.h"
#include "render/GpuResource.h"
#include "render/RenderTargetPool.h"

void Z3D_Texture::AttachGpuTexture(Z3D_GpuTexture* gpu) {
    if (gpu == nullptr) return;
    gpuTexture = gpu;
    width = gpu->desc.width;
    height = gpu->desc.height;
    format = gpu->desc.FormatCode();
}

void Z3D_Texture::UpdateSampler() {
    ++samplerRefreshes;
    if (!g_Z3DDevice) return;
    Z3D_SamplerDesc d;
    d.filter = filter;
    d.addressU = addressU;
    d.addressV = addressV;
    // The cache frees its objects with the device, never at a count of 0:
    // the old object is left alone, it may be a destroyed device's.
    sampler = g_Z3DDevice->States().GetSamplerState(d);
}

Z3D_Texture* Z3D_DevicePoolTextureFactory::Create(const Z3D_PoolTextureDesc& pooled, uint32_t width, uint32_t height,
                                                  uint32_t format, uint32_t flags, uint32_t mipLevels) {
    Z3D_TextureDesc d;
    d.flags = pooled.flags;
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.format = pooled.formatWord;
    Z3D_GpuTexture* gpu = Z3D_CreateGpuTexture(d);
    if (gpu == nullptr) return nullptr;
    auto* t = new Z3D_Texture;
    t->AttachGpuTexture(gpu);
    t->format = format;
    t->flags = flags;
    t->mipLevels = t->mipLevelsWanted = mipLevels;
    return t;
}

void Z3D_DevicePoolTextureFactory::Destroy(Z3D_Texture* texture) {
    if (texture == nullptr) return;
    if (auto* gpu = static_cast<Z3D_GpuTexture*>(texture->gpuTexture)) gpu->DropReference();
    delete texture;
}

bool Z3D_DevicePoolTextureFactory::Supports(uint32_t format, uint32_t check) {
    Z3D_Device* device = g_Z3DDevice;
    if (device == nullptr || Z3D_FormatToD3D(format) == D3DFMT_UNKNOWN) return false;
    // The pool's checks: 0 plain, 1 render target, 2 filtering, 4 blending.
    return device->CheckTextureFormat(format, check);
}
