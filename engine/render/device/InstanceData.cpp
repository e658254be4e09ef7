/*
 * Two dynamic textures take turns by the low bit of a frame counter, so one frame's writes land in
 * a different texture from the last frame's. Within a frame, Map locks the current texture and
 * Unmap closes that lock and records how many instances were written; NextFrame flips the slot and
 * zeroes the count. Map and Unmap share one lock record, so only one lock can be open at a time.
 */
#include "render/device/InstanceData.h"

#include "render/device/RenderTargetPool.h"

uint32_t g_Z3D_InstanceDataColumns = 35;
uint32_t g_Z3D_InstanceDataRows = 150;
Z3D_InstanceDataTextures* g_Z3D_InstanceData = nullptr;

// The size is fixed here: the defaults give 3 * 35 = 105 by 150 texels, and later changes to the
// globals do not reach this pair.
Z3D_InstanceDataTextures::Z3D_InstanceDataTextures()
    : width(TexelsPerInstance * g_Z3D_InstanceDataColumns), height(g_Z3D_InstanceDataRows) {}

bool Z3D_InstanceDataTextures::CreateTextures() {
    DestroyTextures();
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::Sampled | Z3D_TextureDesc::Dynamic;
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.format = Z3D_TextureDesc::Pack(1, 1, 1, FormatCode);
    for (Z3D_Texture*& t : textures) {
        Z3D_GpuTexture* gpu = Z3D_CreateGpuTexture(d);
        if (!gpu) {
            DestroyTextures();
            return false;
        }
        t = new Z3D_Texture;
        t->AttachGpuTexture(gpu);
        t->mipLevels = t->mipLevelsWanted = 1;
    }
    return true;
}

void Z3D_InstanceDataTextures::DestroyTextures() {
    // A lock still open must be closed while its texture exists.
    Unmap(0);
    for (Z3D_Texture*& t : textures) {
        if (!t) continue;
        if (Z3D_GpuTexture* gpu = Z3D_GpuOf(t)) gpu->DropReference();
        delete t;
        t = nullptr;
    }
}

void Z3D_InstanceDataTextures::NextFrame() {
    ++frameCount;
    slot = frameCount & 1;
    written = 0;
}

float* Z3D_InstanceDataTextures::Map(uint32_t* pitch) {
    *pitch = 0;
    Z3D_GpuTexture* gpu = Z3D_GpuOf(Current());
    if (!gpu || m_locked) return nullptr;
    m_lock = Z3D_LockRecord{};
    m_lock.flags = 2;  // discard
    if (!gpu->Lock(m_lock)) return nullptr;
    m_locked = gpu;
    *pitch = m_lock.rowPitch;
    return static_cast<float*>(m_lock.data);
}

void Z3D_InstanceDataTextures::Unmap(uint32_t instances) {
    if (!m_locked) return;
    m_locked->Unlock(m_lock);
    m_locked = nullptr;
    written = instances;
}
