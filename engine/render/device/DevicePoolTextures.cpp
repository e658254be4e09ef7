// Pooled render targets on the global device.

#include <cstring>

#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"

// Backs pooled render targets with GPU textures on the global device and keeps each wrapper's
// sampler and lock bookkeeping. Create builds the GPU texture from the pooled description and
// attaches it to a new wrapper; Destroy drops that reference before deleting the wrapper. Lock
// stores the pointer, pitch, level and face in the wrapper and Unlock rebuilds the record from
// them, so a wrapper has room for one outstanding lock. A null attach leaves the wrapper as it
// was.
void Z3D_Texture::AttachGpuTexture(Z3D_GpuTexture* gpu) {
    if (gpu == nullptr) return;
    gpuTexture = gpu;
    width = gpu->desc.width;
    height = gpu->desc.height;
    format = gpu->desc.FormatCode();
}

Z3D_TextureSamplerSettings g_Z3D_TextureSamplerSettings;

void Z3D_Texture::UpdateSampler() {
    ++samplerRefreshes;
    if (!g_Z3DDevice) return;
    Z3D_SamplerDesc d;
    d.filter = filter;
    const bool cube = (flags & Cube) != 0;
    // Cube textures take address code 0 whatever the wrapper says, so changing its address modes
    // does not lead to a different sampler.
    d.addressU = cube ? 0 : addressU;
    d.addressV = cube ? 0 : addressV;
    d.maxAnisotropy = g_Z3D_TextureSamplerSettings.maxAnisotropy;
    // The bias is copied byte for byte, not converted, so the descriptor holds the setting's bit
    // pattern.
    std::memcpy(&d.mipLodBias, &g_Z3D_TextureSamplerSettings.lodBias, sizeof d.mipLodBias);
    if (sampler && std::memcmp(&sampler->desc, &d, sizeof d) == 0) return;
    ReleaseSampler();
    sampler = g_Z3DDevice->States().GetSamplerState(d);
}

void Z3D_Texture::ReleaseSampler() {
    // The cache frees its objects with the device: with the device gone the
    // object is too, and only the pointer is forgotten.
    if (!g_Z3DDevice) sampler = nullptr;
    Z3D_DropStateReference(sampler);
}

bool Z3D_Texture::Lock(void** data, uint32_t* pitch, uint32_t level, bool readOnly, uint32_t face) {
    auto* gpu = static_cast<Z3D_GpuTexture*>(gpuTexture);
    if (!gpu || !data) return false;
    lockLevel = uint8_t(level);
    lockReadOnly = readOnly ? 1 : 0;
    // The face is ignored for a texture without the Cube flag, so a stray face number cannot reach
    // the lock record.
    lockFace = (flags & Cube) ? uint8_t(face) : 0;
    Z3D_LockRecord r;
    r.level = lockLevel;
    r.face = lockFace;
    r.flags = lockReadOnly;
    if (!gpu->Lock(r)) return false;
    lockData = r.data;
    lockPitch = r.rowPitch;
    *data = r.data;
    if (pitch) *pitch = r.rowPitch;
    return true;
}

void Z3D_Texture::Unlock() {
    auto* gpu = static_cast<Z3D_GpuTexture*>(gpuTexture);
    if (!gpu) return;
    Z3D_LockRecord r;
    r.data = lockData;
    r.rowPitch = lockPitch;
    r.level = lockLevel;
    r.face = lockFace;
    r.flags = lockReadOnly;
    gpu->Unlock(r);
    lockData = nullptr;
    lockPitch = 0;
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
    // Set after the attach, which writes the GPU texture's own format code into the same field;
    // here the caller's format has to win.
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
    // A format with no Direct3D counterpart is refused before the device is asked.
    if (device == nullptr || Z3D_FormatToD3D(format) == D3DFMT_UNKNOWN) return false;
    // The pool's checks: 0 plain, 1 render target, 2 filtering, 4 blending.
    return device->CheckTextureFormat(format, check);
}
