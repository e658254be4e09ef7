// Texture copies on the GPU, read-back of texels into memory and the frame
// capture served at present. Reading back always copies the source into a
// system-memory texture of the device first and locks the copy read-only.

#include <algorithm>
#include <cstring>

#include "core/Allocator.h"
#include "render/device/Capture.h"
#include "render/device/Device.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Renderer.h"

namespace {

constexpr uint32_t kRenderTargetFlag = 0x40000;


// A system-memory texture of one level that the device copies into.
Z3D_GpuTexture* ReadbackTexture(uint32_t width, uint32_t height, uint32_t formatCode) {
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::SystemCopy;
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.format = formatCode << 26 | 0x10100u;
    return Z3D_CreateGpuTexture(d);
}

// The surface of a level and face (one reference for the caller).
IDirect3DSurface9* SurfaceOf(Z3D_GpuTexture* t, uint32_t face, uint32_t level) {
    IDirect3DSurface9* s = nullptr;
    if (!t) return nullptr;
    if (t->kind == Z3D_GpuResource::KindCube) {
        auto* cube = static_cast<IDirect3DCubeTexture9*>(t->object);
        if (cube && face < 6) cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &s);
        return s;
    }
    auto* texture = static_cast<IDirect3DTexture9*>(t->object);
    if (texture && level < texture->GetLevelCount()) {
        texture->GetSurfaceLevel(level, &s);
        return s;
    }
    if (level == 0 && (s = t->GetSurface())) s->AddRef();  // a wrapped surface (the back buffer)
    return s;
}

IDirect3DSurface9* Level0(Z3D_GpuTexture* sys) { return SurfaceOf(sys, 0, 0); }

// A system-memory copy of a target's level (one reference for the caller);
// null when the device could not copy it.
Z3D_GpuTexture* SystemCopy(Z3D_Device& device, Z3D_GpuTexture* target, uint32_t face, uint32_t level, uint32_t width,
                           uint32_t height) {
    Z3D_GpuTexture* sys = ReadbackTexture(width, height, target->desc.FormatCode());
    IDirect3DSurface9* from = SurfaceOf(target, face, level);
    IDirect3DSurface9* to = Level0(sys);
    const bool copied = from && to && SUCCEEDED(device.D3D()->GetRenderTargetData(from, to));
    if (from) from->Release();
    if (to) to->Release();
    if (copied) return sys;
    if (sys) sys->DropReference();
    return nullptr;
}

// The rows of a level as its lock lays them out: block-compressed levels
// are locked in rows of 4 x 4 blocks, a quarter as many as texel rows.
struct LevelRows {
    uint32_t bytes;
    uint32_t count;
};

LevelRows RowsOf(uint32_t formatCode, uint32_t width, uint32_t height) {
    const D3DFORMAT f = Z3D_FormatToD3D(formatCode);
    if (Z3D_IsBlockFormat(f))
        return {Z3D_SurfaceByteSize((width + 3) & ~3u, 4, f), (height + 3) / 4};
    return {Z3D_SurfaceByteSize(width, 1, f), height};
}

}  // namespace

void Z3D_Renderer::CopyTexture(Z3D_Texture* source, Z3D_Texture* destination, uint32_t width, uint32_t face,
                               uint32_t height, uint32_t level) {
    if (!Z3D_GpuOf(source) || !Z3D_GpuOf(destination)) return;
    if (destination->flags & kRenderTargetFlag) {
        Z3D_RenderContext* c = PushRenderContext();
        c->SetColorTarget(0, destination, uint16_t(level), uint8_t(face));
        ApplyRenderContext();
        SelectUtilityTechnique(TechCopy);
        BindTexture(0, source, 0);
        ResetDrawState(0, 0, 0);
        Z3D_DrawScreenQuad();
        EditRenderContext();
        PopRenderContext();
        return;
    }
    // Not a target: the source's first level is read into the locked level.
    // Its rows are the source's: a destination of another format, or rows
    // past the destination's level, would be written beyond the lock.
    Z3D_GpuTexture* dst = Z3D_GpuOf(destination);
    if (Z3D_FormatToD3D(dst->desc.FormatCode()) != Z3D_FormatToD3D(Z3D_GpuOf(source)->desc.FormatCode())) return;
    width = std::min(width, std::max(1u, uint32_t(dst->desc.width) >> level));
    height = std::min(height, std::max(1u, uint32_t(dst->desc.height) >> level));
    Z3D_LockRecord r;
    r.level = uint8_t(level);
    r.face = uint8_t(face);
    if (!dst->Lock(r)) return;
    ReadTexture(source, r.data, r.rowPitch, width, height, 0, 0, false);
    dst->Unlock(r);
}

bool Z3D_Renderer::ReadTexture(Z3D_Texture* texture, void* destination, uint32_t pitch, uint32_t width,
                               uint32_t height, uint32_t face, uint32_t level, bool flip) {
    Z3D_GpuTexture* gpu = Z3D_GpuOf(texture);
    Z3D_Device* device = g_Z3DDevice;
    if (!gpu || !destination || !device) return false;
    const uint32_t levelWidth = std::max(1u, uint32_t(gpu->desc.width) >> level);
    const uint32_t levelHeight = std::max(1u, uint32_t(gpu->desc.height) >> level);
    const uint32_t w = std::min(levelWidth, width), h = std::min(levelHeight, height);
    const uint32_t code = gpu->desc.FormatCode();
    Z3D_GpuTexture* readable = gpu;
    uint32_t readFace = face, readLevel = level;
    if (texture->flags & kRenderTargetFlag) {
        // The copy has the whole level: the device copies whole surfaces.
        readable = SystemCopy(*device, gpu, face, level, levelWidth, levelHeight);
        if (!readable) return false;
        readFace = readLevel = 0;
    } else {
        gpu->AddReference();
    }
    Z3D_LockRecord r;
    r.level = uint8_t(readLevel);
    r.face = uint8_t(readFace);
    r.flags = 1;  // read-only
    const bool locked = readable->Lock(r) != 0;
    if (locked) {
        const LevelRows rows = RowsOf(code, w, h);
        auto* out = static_cast<uint8_t*>(destination);
        for (uint32_t y = 0; y < rows.count; ++y) {
            const uint32_t from = flip ? rows.count - 1 - y : y;
            std::memcpy(out + size_t(y) * pitch, static_cast<const uint8_t*>(r.data) + size_t(from) * r.rowPitch,
                        rows.bytes);
        }
        readable->Unlock(r);
    }
    readable->DropReference();
    return locked;
}

bool Z3D_Renderer::CopyTextureToGeometry(Z3D_Texture* texture, Z3D_GeometryBuffer* geometry) {
    Z3D_GpuTexture* gpu = Z3D_GpuOf(texture);
    Z3D_Device* device = g_Z3DDevice;
    if (!gpu || !geometry || !device) return false;
    const uint32_t w = gpu->desc.width, h = gpu->desc.height, code = gpu->desc.FormatCode();
    Z3D_GpuTexture* sys = SystemCopy(*device, gpu, 0, 0, w, h);
    if (!sys) return false;
    Z3D_LockRecord r;
    r.flags = 1;
    if (!sys->Lock(r)) {
        sys->DropReference();
        return false;
    }
    const LevelRows rows = RowsOf(code, w, h);
    const uint32_t row = rows.bytes;
    uint32_t total = rows.count * row;
    void* data = nullptr;
    const bool dynamic = geometry->Kind() != Z3D_GeometryBuffer::KindStatic;
    bool mapped;
    if (dynamic) {
        mapped = dynamicGeometry && dynamicGeometry->LockVertices(total, 0, geometry, &data);
    } else {
        mapped = geometry->Lock(&data, false);
        total = std::min(total, geometry->size);
    }
    if (mapped && data) {
        if (r.rowPitch == row) {
            std::memcpy(data, r.data, total);
        } else {
            for (uint32_t y = 0; y < rows.count && (y + 1) * row <= total; ++y)
                std::memcpy(static_cast<uint8_t*>(data) + size_t(y) * row,
                            static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch, row);
        }
        if (dynamic) dynamicGeometry->UnlockVertices();
        else geometry->UnlockIfLocked();
    }
    sys->Unlock(r);
    sys->DropReference();
    return mapped;
}

uint8_t* Z3D_Renderer::ReadRenderTarget(Z3D_Texture* source, int32_t& x, int32_t& y, int32_t& width,
                                        int32_t& height, uint32_t& byteSize) {
    byteSize = 0;
    Z3D_Device* device = g_Z3DDevice;
    if (!device) return nullptr;
    // The frame is composed on the device's back buffer.
    Z3D_GpuTexture* gpu = source ? Z3D_GpuOf(source) : device->MainTargets().colors[0].texture;
    if (!gpu) return nullptr;
    int32_t area[4] = {0, 0, gpu->desc.width, gpu->desc.height};
    if (!source)
        for (int i = 0; i < 4; ++i) area[i] = screenFit.viewRect[i];
    int32_t w = width < area[2] ? width : area[2];
    int32_t h = height < area[3] ? height : area[3];
    int32_t left = x == -1 ? area[2] / 2 + area[0] - w / 2 : std::max(x, area[0]);
    int32_t top = y == -1 ? area[3] / 2 + area[1] - h / 2 : std::max(y, area[1]);
    w = std::min(w, area[0] + area[2] - left);
    h = std::min(h, area[1] + area[3] - top);
    // The area's sides come from outside settings: nothing outside the source is read.
    left = std::clamp(left, 0, int32_t(gpu->desc.width));
    top = std::clamp(top, 0, int32_t(gpu->desc.height));
    w = std::min(w, int32_t(gpu->desc.width) - left);
    h = std::min(h, int32_t(gpu->desc.height) - top);
    x = left;
    y = top;
    width = w;
    height = h;
    if (w <= 0 || h <= 0) return nullptr;
    IDirect3DDevice9* d = device->D3D();
    IDirect3DSurface9* from = SurfaceOf(gpu, 0, 0);
    // The rectangle goes into a target of its own size first: the device
    // reads back whole surfaces only.
    IDirect3DSurface9* rect = nullptr;
    Z3D_GpuTexture* sys = ReadbackTexture(uint32_t(w), uint32_t(h), 0);
    IDirect3DSurface9* to = Level0(sys);
    const RECT r{left, top, left + w, top + h};
    bool ok = from && to &&
              SUCCEEDED(d->CreateRenderTarget(UINT(w), UINT(h), D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rect,
                                              nullptr)) &&
              SUCCEEDED(d->StretchRect(from, &r, rect, nullptr, D3DTEXF_POINT)) &&
              SUCCEEDED(d->GetRenderTargetData(rect, to));
    if (rect) rect->Release();
    if (from) from->Release();
    if (to) to->Release();
    uint8_t* pixels = nullptr;
    Z3D_LockRecord lock;
    lock.flags = 1;
    if (ok && sys->Lock(lock)) {
        const size_t bytes = size_t(w) * size_t(h) * 4;
        pixels = static_cast<uint8_t*>(mem::GetAllocator().Alloc(bytes));
        for (int32_t row = 0; row < h; ++row)
            std::memcpy(pixels + size_t(row) * w * 4, static_cast<const uint8_t*>(lock.data) + size_t(row) * lock.rowPitch,
                        size_t(w) * 4);
        sys->Unlock(lock);
        byteSize = uint32_t(bytes);
    }
    if (sys) sys->DropReference();
    return pixels;
}

void Z3D_Renderer::ServeCapture() {
    Z3D_CaptureState& c = Z3D_GetCaptureState();
    if (!c.pending) return;
    int32_t x = c.x, y = c.y, w = c.width, h = c.height;
    uint32_t size = 0;
    uint8_t* pixels = ReadRenderTarget(static_cast<Z3D_Texture*>(c.source), x, y, w, h, size);
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.bufferSize = size;
    Z3D_CaptureCallback callback = c.pending;
    c.pending = nullptr;
    callback(pixels);
    mem::GetAllocator().Free(pixels);
}
