/*
 * Hands out rows of a matrix texture for skinned drawing and alternates between two textures from
 * frame to frame. Within a frame the order is a lock, ReserveRow, writing the bones through the
 * returned pointer, then CommitRow, which advances the shared row counter and unlocks. Bind passes
 * the row's texture, sampler and coordinates to a mesh packet.
 */
#include "render/materials/SkinMatrixRing.h"

#include <cstring>

#include "render/device/Device.h"
#include "render/device/Packets.h"
#include "render/device/StateCache.h"

uint32_t g_Z3D_SkinBones = 128, g_Z3D_SkinRows = 256;
Z3D_SkinMatrixRing* g_Z3D_SkinMatrixRing = nullptr;

void Z3D_SkinMatrixRow::Bind(Z3D_MeshPacket& packet) const {
    packet.extraKind = 1;
    packet.extraResource = texture;
    packet.extraSampler = reinterpret_cast<uintptr_t>(sampler);
    if (packet.constantCount == 0) return;
    const float c[4] = {uStep, v, 0.0f, 0.0f};
    std::memcpy(packet.Constants(), c, sizeof c);
}

Z3D_SkinMatrixRing::Z3D_SkinMatrixRing(int32_t projectId) {
    if (projectId == 1) {
        g_Z3D_SkinBones = 35;
        g_Z3D_SkinRows = 150;
    }
    // Computed after the project's sizes are set: 35 bones make 105 texels, so uStep is 1/105.
    uStep = 1.0f / float(3 * g_Z3D_SkinBones);
    vStep = 1.0f / float(g_Z3D_SkinRows);
    half = 0.5f;
}

bool Z3D_SkinMatrixRing::CreateTextures() {
    Z3D_TextureDesc d;
    d.flags = 22;
    d.width = uint16_t(3 * g_Z3D_SkinBones);
    d.height = uint16_t(g_Z3D_SkinRows);
    d.format = Z3D_TextureDesc::Pack(1, 1, 1, FormatCode);
    for (Z3D_GpuTexture*& t : textures_)
        if (!t) t = Z3D_CreateGpuTexture(d);
    if (!sampler)
        if (Z3D_Device* device = g_Z3DDevice) {
            Z3D_SamplerDesc s;
            s.filter = 0;
            s.addressU = s.addressV = 0;
            sampler = device->States().GetSamplerState(s);
        }
    return textures_[0] && textures_[1];
}

void Z3D_SkinMatrixRing::LockCurrent() {
    lock = Z3D_LockRecord{};
    lock.flags = 2;  // discard: every row is written anew
    Z3D_GpuTexture* t = textures_[current];
    if (!t || !t->Lock(lock)) lock.data = nullptr;
    // Set even when the lock failed. data is then null, so ReserveRow refuses and Unlock leaves
    // the texture alone.
    locked = 1;
}

void Z3D_SkinMatrixRing::Lock() {
    if (!locked) LockCurrent();
}

void Z3D_SkinMatrixRing::Unlock() {
    if (!locked) return;
    if (textures_[current] && lock.data) textures_[current]->Unlock(lock);
    lock.data = nullptr;
    locked = 0;
}

bool Z3D_SkinMatrixRing::ReserveRow(Z3D_SkinMatrixRow& out, uint8_t*& data, uint32_t bones) {
    data = nullptr;
    // Past the last row the frame's texture is full: reusing row 0 would
    // overwrite a visual drawn this frame.
    if (row + 1 >= g_Z3D_SkinRows || !lock.data || bones > g_Z3D_SkinBones) return false;
    out.tag = tag;
    out.kind = Z3D_SkinMatrixRow::Kind;
    out.size = uint16_t((bones * BytesPerBone + 15) & ~15u);
    out.uStep = uStep;
    out.v = (float(row) + 0.5f) * vStep;
    out.texture = textures_[current];
    out.sampler = sampler;
    out.frame = frame;
    // The pitch comes from the lock, since a row in memory can be wider than its texels.
    data = static_cast<uint8_t*>(lock.data) + size_t(lock.rowPitch) * row;
    return true;
}

bool Z3D_SkinMatrixRing::LockAndReserveRow(Z3D_SkinMatrixRow& out, uint8_t*& data, uint32_t bones) {
    // Locks without looking at locked, so no lock may be held on entry. If no row is given, the
    // ring stays marked as locked until Unlock.
    LockCurrent();
    return ReserveRow(out, data, bones);
}

void Z3D_SkinMatrixRing::CommitRow() {
    ++row;
    Unlock();
}

// To be called unlocked: Unlock works on textures_[current], and current changes here.
void Z3D_SkinMatrixRing::NextFrame() {
    ++frame;
    current = 1 - current;
    row = 0;
}

void Z3D_SkinMatrixRing::Release() {
    // Must come first, as it needs the texture pointers that are cleared below.
    Unlock();
    // The state cache keeps its samplers to the device's end.
    sampler = nullptr;
    for (Z3D_GpuTexture*& t : textures_) {
        if (t) t->DropReference();
        t = nullptr;
    }
}
