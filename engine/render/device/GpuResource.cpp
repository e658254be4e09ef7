/*
 * Turns texture descriptions and shader code into Direct3D 9 objects held by reference-counted
 * wrappers. Z3D_CreateGpuTexture settles a copy of the description, picks the wrapper class and
 * lets Make run its Create, which derives usage and pool from the flags, creates the object and
 * records its size. Textures that a device reset would invalidate also enter the device's reset
 * list, and leave it in their destructor. To become a target, a texture obtains a surface
 * reference and passes it to BindSurface, which consumes it. Everything goes through g_Z3DDevice,
 * and the int results are 1 for success and 0 for failure.
 */
#include "render/device/GpuResource.h"

#include <algorithm>

#include "core/Crc.h"
#include "render/device/Buffers.h"
#include "render/device/Device.h"

// Several codes share a format, so the mapping cannot be inverted: 0 and 33 both give A8R8G8B8.
// Codes 13 and 23 depend on the device and fall back to D24S8 while there is none.
D3DFORMAT Z3D_FormatToD3D(uint32_t code) {
    Z3D_Device* dev = g_Z3DDevice;
    switch (code) {
        case 0: case 33: return D3DFMT_A8R8G8B8;
        case 1: return D3DFMT_R16F;
        case 2: return D3DFMT_G16R16F;
        case 3: return D3DFMT_A16B16G16R16F;
        case 4: return D3DFMT_R32F;
        case 5: return D3DFMT_G32R32F;
        case 6: return D3DFMT_A32B32G32R32F;
        case 7: return D3DFMT_DF16;
        case 8: return D3DFMT_D24S8;
        case 9: case 31: return D3DFMT_DXT1;
        case 10: return D3DFMT_DXT3;
        case 11: case 32: return D3DFMT_DXT5;
        case 12: return D3DFMT_D16;
        case 13: return dev ? dev->SecondDepthFormat() : D3DFMT_D24S8;
        case 14: return D3DFMT_R5G6B5;
        case 15: case 28: case 29: return D3DFMT_A2R10G10B10;
        case 16: return D3DFMT_X8R8G8B8;
        case 17: return D3DFMT_A8;
        case 18: return D3DFMT_L8;
        case 19: return D3DFMT_A8L8;
        case 20: return D3DFMT_A4R4G4B4;
        case 21: return D3DFMT_A4L4;
        case 22: return D3DFMT_NULL;
        case 23: return dev ? dev->DepthTextureFormat() : D3DFMT_D24S8;
        case 24: case 30: return D3DFMT_A16B16G16R16;
        case 25: return D3DFMT_L16;
        case 26: return D3DFMT_G16R16;
        case 27: return D3DFMT_V16U16;
        default: return D3DFMT_UNKNOWN;
    }
}

// Must list the codes that Z3D_FormatToD3D turns into depth formats, since NormaliseDepthFlag
// derives the depth flag from this test.
bool Z3D_IsDepthFormatCode(uint32_t code) { return code == 7 || code == 8 || code == 12 || code == 13 || code == 23; }

bool Z3D_IsBlockFormat(D3DFORMAT f) {
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

uint32_t Z3D_SurfaceByteSize(uint32_t width, uint32_t height, D3DFORMAT format) {
    // Sizes go by texel count: 64 by 64 gives n = 4096, so 2048 bytes as DXT1, 4096 as DXT5 and
    // 16384 in the four-byte default.
    uint32_t n = width * height;
    switch (format) {
        case D3DFMT_DXT1: return n / 2;
        case D3DFMT_A8: case D3DFMT_P8: case D3DFMT_L8: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4:
        case D3DFMT_DXT5: return n;
        case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8L8:
        case D3DFMT_V8U8: case D3DFMT_D16: case D3DFMT_L16: case D3DFMT_R16F: case D3DFMT_YUY2: return n * 2;
        case D3DFMT_R8G8B8: return n * 3;
        case D3DFMT_A16B16G16R16: case D3DFMT_A16B16G16R16F: case D3DFMT_G32R32F: return n * 8;
        case D3DFMT_A32B32G32R32F: return n * 16;
        default:
            // These two are FOURCC formats with no enumerator in D3DFORMAT, so they are compared
            // here instead of being cases. A NULL target has no storage and counts as 0.
            if (format == D3DFMT_NULL) return 0;
            if (format == D3DFMT_DF16) return n * 2;
            return n * 4;
    }
}

uint32_t Z3D_GpuTexture::LevelBytes(uint32_t width, uint32_t height, uint32_t levels, D3DFORMAT format) {
    uint32_t total = 0;
    // Each side halves per level but stops at 1: 8 by 2 with three levels is 16 + 4 + 2 = 22
    // texels, or 88 bytes at four bytes each.
    for (uint32_t l = 0; l < levels; ++l)
        total += Z3D_SurfaceByteSize(std::max(1u, width >> l), std::max(1u, height >> l), format);
    return total;
}

// The format code decides the depth flag, whatever the caller set; Bit7 survives only on depth
// formats. Running it twice changes nothing, so both the factory and the Create methods may call
// it.
void Z3D_TextureDesc::NormaliseDepthFlag() {
    if (Z3D_IsDepthFormatCode(FormatCode())) flags |= DepthStencil;
    else flags &= ~(DepthStencil | Bit7);
}

void Z3D_GpuResource::DropReference() {
    // A count already at zero is left alone, so it cannot wrap round. The object may be gone once
    // this returns.
    if (refCount && --refCount == 0) delete this;
}

// ---- surface ----

void Z3D_GpuSurface::Release() { ReleaseObject(); }

void Z3D_GpuSurface::Attach(IDirect3DSurface9* surface, uint32_t surfaceFlags, uint32_t size) {
    Release();
    // The wrapper takes a reference of its own, so callers still release theirs, as the Create
    // methods do after attaching.
    if (surface) surface->AddRef();
    object = surface;
    flags = surfaceFlags;
    byteSize = size;
    kind = KindSurface;
}

// ---- texture base ----

Z3D_GpuTexture::~Z3D_GpuTexture() {
    // The object must leave the reset list before its memory goes, or a later reset would call
    // into it. The device may already be gone, hence the checks.
    if (registered && g_Z3DDevice) g_Z3DDevice->RegisterResettable(this, false);
    UnbindFromStages();
    if (g_Z3DDevice) g_Z3DDevice->ForgetTarget(this);
}

void Z3D_GpuTexture::UnbindFromStages() {
    // The device is asked only when this texture is recorded as bound somewhere; the records are
    // cleared even without a device.
    if (g_Z3DDevice && (pixelStages || (targetState & 0xF))) g_Z3DDevice->UnbindTexture(this);
    pixelStages = 0;
    targetState &= ~0xFu;
}

int Z3D_GpuTexture::BindAsTarget(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

// Takes over the caller's reference to s and releases it whether or not the bind succeeds;
// Direct3D keeps its own reference to a bound target. DepthSlot selects the depth-stencil binding,
// and any other slot is a colour target index.
int Z3D_GpuTexture::BindSurface(uint32_t slot, IDirect3DSurface9* s) {
    IDirect3DDevice9* d = g_Z3DDevice->D3D();
    HRESULT hr = slot == Z3D_Device::DepthSlot ? d->SetDepthStencilSurface(s) : d->SetRenderTarget(slot, s);
    s->Release();
    if (FAILED(hr)) return 0;
    targetState |= BoundAsTarget;
    // Direct3D 9 does not define sampling a texture while rendering to it, so a new target is
    // taken off the sampler stages.
    UnbindFromStages();
    return 1;
}

uint32_t Z3D_GpuTexture::LockFlags(uint32_t engineFlags) const {
    uint32_t f = D3DLOCK_NOSYSLOCK;
    if (engineFlags & 1) f |= D3DLOCK_READONLY;
    if (engineFlags & 2) f |= D3DLOCK_DISCARD;
    return f;
}

namespace {

// What a texture's flags ask of Direct3D: the usage bits, the matching bits
// of the device's format check, and whether it lives in the default pool.
struct Usage {
    DWORD usage = 0;
    uint32_t check = 0;
    bool defaultPool = false;
    bool autoMips = false;
};

// Builds the creation usage and the format-check mask together so that they agree: a render target
// with automatic mips gets check 0x21. Automatic mips are quietly dropped when the device lacks
// them. The three kinds that select the default pool are ones the managed pool cannot hold.
Usage UsageOf(uint32_t flags, const Z3D_Device& dev) {
    Usage u;
    if (flags & Z3D_TextureDesc::RenderTarget) u.usage |= D3DUSAGE_RENDERTARGET, u.check |= 1;
    if (flags & Z3D_TextureDesc::DepthStencil) u.usage |= D3DUSAGE_DEPTHSTENCIL, u.check |= 8;
    if (flags & Z3D_TextureDesc::Dynamic) u.usage |= D3DUSAGE_DYNAMIC, u.check |= 0x10;
    u.autoMips = (flags & Z3D_TextureDesc::AutoMips) && dev.HasAutoMipmaps();
    if (u.autoMips) u.usage |= D3DUSAGE_AUTOGENMIPMAP, u.check |= 0x20;
    u.defaultPool = flags & (Z3D_TextureDesc::RenderTarget | Z3D_TextureDesc::DepthStencil | Z3D_TextureDesc::Dynamic);
    return u;
}

}  // namespace

// ---- 2D ----

Z3D_GpuTexture2D::~Z3D_GpuTexture2D() { Release(); }

void Z3D_GpuTexture2D::Release() {
    // The level 0 surface keeps its parent texture alive, so both references must go before
    // Direct3D can free the memory, which a device reset requires of default-pool textures.
    surface.Release();
    ReleaseObject();
}

int Z3D_GpuTexture2D::Create() {
    desc.NormaliseDepthFlag();
    kind = KindTexture;
    uint32_t f = desc.flags;
    // A description that is neither sampled nor a system copy needs no texture. This still counts
    // as success, and Z3D_GpuRenderTarget::Create then makes a bare surface.
    if (!(f & (Z3D_TextureDesc::Sampled | Z3D_TextureDesc::SystemCopy))) return 1;
    Z3D_Device* dev = g_Z3DDevice;
    if (!dev || !dev->D3D()) return 0;
    // A depth texture is never also made a colour target.
    if (f & Z3D_TextureDesc::DepthStencil) f &= ~Z3D_TextureDesc::RenderTarget;
    const Usage u = UsageOf(f, *dev);
    // The default pool wins over a system copy when the flags ask for both; a texture with neither
    // is managed, so Direct3D restores it after a reset.
    const D3DPOOL pool = u.defaultPool                        ? D3DPOOL_DEFAULT
                         : (f & Z3D_TextureDesc::SystemCopy) ? D3DPOOL_SYSTEMMEM
                                                              : D3DPOOL_MANAGED;
    if (!dev->CheckTextureFormat(desc.FormatCode(), u.check)) return 0;
    D3DFORMAT format = Z3D_FormatToD3D(desc.FormatCode());
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(dev->D3D()->CreateTexture(desc.width, desc.height, u.autoMips ? 0 : desc.Levels(), u.usage, format,
                                         pool, &texture, nullptr)))
        return 0;
    // The level count is read back from the texture because automatic mips pass 0 as the request.
    byteSize = LevelBytes(desc.width, desc.height, texture->GetLevelCount(), format);
    IDirect3DSurface9* level0 = nullptr;
    if (SUCCEEDED(texture->GetSurfaceLevel(0, &level0))) {
        // The surface gets size 0 because its bytes are already counted in the texture's byteSize.
        surface.Attach(level0, desc.flags, 0);
        level0->Release();
    }
    object = texture;
    flags = desc.flags;
    return 1;
}

int Z3D_GpuTexture2D::Lock(Z3D_LockRecord& r) {
    r.slicePitch = 0;
    r.data = nullptr;
    r.rowPitch = 0;
    if (!Texture()) return 0;
    RECT rect;
    // The record holds x, y, width and height, while RECT wants edges: {16, 8, 32, 4} becomes {16,
    // 8, 48, 12}. Without a rect the whole level is locked.
    if (r.rect) rect = {r.rect[0], r.rect[1], r.rect[0] + r.rect[2], r.rect[1] + r.rect[3]};
    D3DLOCKED_RECT locked;
    if (FAILED(Texture()->LockRect(r.level, &locked, r.rect ? &rect : nullptr, LockFlags(r.flags)))) return 0;
    r.data = locked.pBits;
    r.rowPitch = static_cast<uint32_t>(locked.Pitch);
    return 1;
}

void Z3D_GpuTexture2D::Unlock(Z3D_LockRecord& r) {
    if (Texture()) Texture()->UnlockRect(r.level);
}

// ---- render targets ----

int Z3D_GpuRenderTarget::Create() {
    if (!Z3D_GpuTexture2D::Create()) return 0;
    // With a texture, its level 0 already serves as the target; only a target without that surface
    // goes on to create one.
    if (surface.Surface()) return 1;
    Z3D_Device* dev = g_Z3DDevice;
    if (!dev || !dev->D3D()) return 0;
    D3DFORMAT format = Z3D_FormatToD3D(desc.FormatCode());
    IDirect3DSurface9* s = nullptr;
    HRESULT hr = (desc.flags & Z3D_TextureDesc::DepthStencil)
                     ? dev->D3D()->CreateDepthStencilSurface(desc.width, desc.height, format, D3DMULTISAMPLE_NONE, 0,
                                                             TRUE, &s, nullptr)
                     : dev->D3D()->CreateRenderTarget(desc.width, desc.height, format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      &s, nullptr);
    if (FAILED(hr)) return 0;
    surface.Attach(s, 0, Z3D_SurfaceByteSize(desc.width, desc.height, format));
    s->Release();
    return 1;
}

int Z3D_GpuRenderTarget::BindAsTarget(uint32_t slot, uint32_t level, uint32_t, uint32_t) {
    Z3D_Device* dev = g_Z3DDevice;
    if (!dev || !dev->D3D()) return 0;
    IDirect3DSurface9* s = nullptr;
    if (Texture() && level != 0) {
        if (FAILED(Texture()->GetSurfaceLevel(level, &s))) return 0;
    } else {
        s = GetSurface();
        if (!s) return 0;
        // GetSurfaceLevel returns an added reference but GetSurface's pointer is borrowed, so one
        // is added here to balance the release in BindSurface.
        s->AddRef();
    }
    return BindSurface(slot, s);
}

int Z3D_GpuRenderTarget::TargetUnbound() {
    targetState &= ~BoundAsTarget;
    return 0;
}

namespace {
uint32_t WrapFormatCode(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8: return 0;
        case D3DFMT_X8R8G8B8: return 16;
        case D3DFMT_A2B10G10R10: return 15;
        case D3DFMT_G16R16: return 27;
        case D3DFMT_A16B16G16R16: return 24;
        case D3DFMT_D24S8: return 8;
        case D3DFMT_D16: return 7;
        case D3DFMT_G16R16F: return 2;
        case D3DFMT_A16B16G16R16F: return 3;
        case D3DFMT_R32F: return 4;
        case D3DFMT_A32B32G32R32F: return 6;
        default: return 0;  // no defined code
    }
}
}  // namespace

// Describes an existing surface as a render target without running Create, so the result has no
// texture to sample and is not entered in the reset list here. It shares ownership of s through
// Attach, and its size is recorded as 0. A null surface or a failed GetDesc gives null.
Z3D_GpuRenderTarget* Z3D_GpuRenderTarget::Wrap(IDirect3DSurface9* s) {
    if (!s) return nullptr;
    D3DSURFACE_DESC sd;
    if (FAILED(s->GetDesc(&sd))) return nullptr;
    Z3D_TextureDesc d;
    d.width = static_cast<uint16_t>(sd.Width);
    d.height = static_cast<uint16_t>(sd.Height);
    d.format = Z3D_TextureDesc::Pack(1, 1, 1, WrapFormatCode(sd.Format));
    d.flags = 0;
    d.NormaliseDepthFlag();
    d.flags |= Z3D_TextureDesc::RenderTarget;
    auto* t = new Z3D_GpuRenderTarget(d);
    t->flags = d.flags;
    t->kind = KindTexture;
    t->byteSize = 0;
    t->surface.Attach(s, 0, 0);
    return t;
}

Z3D_GpuReadbackTarget::~Z3D_GpuReadbackTarget() {
    Release();
    // The buffer is dropped here and not in Release, so a Release followed by Create, as around a
    // reset, keeps it.
    if (buffer) buffer->DropReference();
}

void Z3D_GpuReadbackTarget::Release() {
    if (systemCopy) systemCopy->Release();
    systemCopy = nullptr;
    Z3D_GpuRenderTarget::Release();
}

int Z3D_GpuReadbackTarget::Create() {
    desc.flags |= Z3D_TextureDesc::ReadbackSelf;
    if (!Z3D_GpuRenderTarget::Create()) return 0;
    Z3D_Device* dev = g_Z3DDevice;
    // Managed: it outlives a reset, so a restore keeps the one it has.
    if (!buffer) buffer = new Z3D_VertexBuffer(byteSize, 0);
    if (systemCopy) systemCopy->Release();
    systemCopy = nullptr;
    // Its failure leaves the copy null, as the readers expect.
    dev->D3D()->CreateTexture(desc.width, desc.height, std::max<uint32_t>(1u, desc.Levels()), 0,
                              Z3D_FormatToD3D(desc.FormatCode()), D3DPOOL_SYSTEMMEM, &systemCopy, nullptr);
    return 1;
}

// ---- cube ----

Z3D_GpuCubeTexture::~Z3D_GpuCubeTexture() { Release(); }

void Z3D_GpuCubeTexture::Release() { ReleaseObject(); }

int Z3D_GpuCubeTexture::Create() {
    desc.NormaliseDepthFlag();
    kind = KindCube;
    Z3D_Device* dev = g_Z3DDevice;
    if (!dev || !dev->D3D()) return 0;
    const Usage u = UsageOf(desc.flags, *dev);
    if (!dev->CheckCubeTextureFormat(desc.FormatCode(), u.check)) return 0;
    D3DFORMAT format = Z3D_FormatToD3D(desc.FormatCode());
    IDirect3DCubeTexture9* texture = nullptr;
    if (FAILED(dev->D3D()->CreateCubeTexture(desc.width, u.autoMips ? 0 : desc.Levels(), u.usage, format,
                                             u.defaultPool ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &texture, nullptr)))
        return 0;
    // All six faces count: a 64-texel edge with one DXT1 level is 6 * 2048 = 12288 bytes.
    byteSize = 6 * LevelBytes(desc.width, desc.width, texture->GetLevelCount(), format);
    object = texture;
    flags = desc.flags;
    return 1;
}

namespace {
D3DCUBEMAP_FACES Face(uint32_t face) {
    // An index of 6 or more maps to a value that names no face, rather than being clamped to a
    // real one.
    return face < 6 ? static_cast<D3DCUBEMAP_FACES>(face) : D3DCUBEMAP_FACE_FORCE_DWORD;
}
}  // namespace

int Z3D_GpuCubeTexture::Lock(Z3D_LockRecord& r) {
    r.slicePitch = 0;
    r.data = nullptr;
    r.rowPitch = 0;
    if (!Texture()) return 0;
    D3DLOCKED_RECT locked;
    if (FAILED(Texture()->LockRect(Face(r.face), r.level, &locked, nullptr, LockFlags(r.flags)))) return 0;
    r.data = locked.pBits;
    r.rowPitch = static_cast<uint32_t>(locked.Pitch);
    return 1;
}

void Z3D_GpuCubeTexture::Unlock(Z3D_LockRecord& r) {
    if (Texture()) Texture()->UnlockRect(Face(r.face), r.level);
}

uint32_t Z3D_GpuCubeTexture::LockFlags(uint32_t engineFlags) const {
    return Z3D_GpuTexture::LockFlags(engineFlags & ~2u);  // never discarded
}

int Z3D_GpuCubeRenderTarget::BindAsTarget(uint32_t slot, uint32_t level, uint32_t face, uint32_t) {
    Z3D_Device* dev = g_Z3DDevice;
    if (!dev || !dev->D3D() || !Texture()) return 0;
    IDirect3DSurface9* s = nullptr;
    // GetCubeMapSurface adds the reference that BindSurface later releases, so no AddRef is
    // needed.
    if (FAILED(Texture()->GetCubeMapSurface(Face(face), level, &s))) return 0;
    return BindSurface(slot, s);
}

int Z3D_GpuCubeRenderTarget::TargetUnbound() {
    targetState &= ~BoundAsTarget;
    return 0;
}

// ---- volume ----

Z3D_GpuVolumeTexture::~Z3D_GpuVolumeTexture() { Release(); }

void Z3D_GpuVolumeTexture::Release() { ReleaseObject(); }

int Z3D_GpuVolumeTexture::Create() {
    desc.NormaliseDepthFlag();
    kind = KindVolume;
    Z3D_Device* dev = g_Z3DDevice;
    if (!dev || !dev->D3D()) return 0;
    bool dynamic = desc.flags & Z3D_TextureDesc::Dynamic;
    D3DFORMAT format = Z3D_FormatToD3D(desc.FormatCode());
    IDirect3DVolumeTexture9* texture = nullptr;
    if (FAILED(dev->D3D()->CreateVolumeTexture(desc.width, desc.height, desc.Depth(), desc.Levels(),
                                               dynamic ? D3DUSAGE_DYNAMIC : 0, format,
                                               dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &texture, nullptr)))
        return 0;
    byteSize = 0;
    // Depth halves along with the other sides: 8 by 8 by 4 with two levels at four bytes is 1024 +
    // 128 = 1152 bytes.
    for (uint32_t l = 0; l < texture->GetLevelCount(); ++l)
        byteSize += Z3D_SurfaceByteSize(std::max<uint32_t>(1u, desc.width >> l), std::max<uint32_t>(1u, desc.height >> l), format) *
                    std::max<uint32_t>(1u, desc.Depth() >> l);
    object = texture;
    flags = desc.flags;
    return 1;
}

int Z3D_GpuVolumeTexture::Lock(Z3D_LockRecord& r) {
    r.slicePitch = 0;
    r.data = nullptr;
    r.rowPitch = 0;
    if (!Texture()) return 0;
    D3DLOCKED_BOX locked;
    if (FAILED(Texture()->LockBox(r.level, &locked, nullptr, LockFlags(r.flags)))) return 0;
    r.data = locked.pBits;
    r.rowPitch = static_cast<uint32_t>(locked.RowPitch);
    // A volume also needs the distance in bytes between depth slices; the other Lock methods leave
    // slicePitch at 0.
    r.slicePitch = static_cast<uint32_t>(locked.SlicePitch);
    return 1;
}

void Z3D_GpuVolumeTexture::Unlock(Z3D_LockRecord& r) {
    if (Texture()) Texture()->UnlockBox(r.level);
}

uint32_t Z3D_GpuVolumeTexture::LockFlags(uint32_t engineFlags) const {
    return Z3D_GpuTexture::LockFlags(engineFlags & ~2u);  // never discarded
}

// ---- factory ----

namespace {
template <typename T>
Z3D_GpuTexture* Make(const Z3D_TextureDesc& d, uint32_t registerMask) {
    auto* t = new T(d);
    // Entered in the reset list only when created; a failed creation still
    // hands out the object, without its Direct3D texture.
    if (t->Create() && (t->desc.flags & registerMask) && g_Z3DDevice) {
        g_Z3DDevice->RegisterResettable(t, true);
        // Tells the destructor that there is a list entry to remove.
        t->registered = true;
    }
    return t;
}
}  // namespace

Z3D_GpuTexture* Z3D_CreateGpuTexture(const Z3D_TextureDesc& input) {
    Z3D_TextureDesc d = input;
    Z3D_Device* dev = g_Z3DDevice;
    // Without volume support a deep texture is flattened to one slice and so ends up as a 1D or 2D
    // texture, or as a 2D target.
    if (d.Kind() == 1 && d.Depth() != 1 && dev && !dev->HasVolumeTextures()) d.SetDepth(1);
    d.NormaliseDepthFlag();
    if (d.Levels() == 0) {
        if ((d.flags & Z3D_TextureDesc::RenderTarget) || !(d.flags & Z3D_TextureDesc::Sampled)) {
            d.SetLevels(1);
        } else {
            // Zero levels on a sampled texture asks for a chain that ends when the shorter side
            // reaches 1: 64 by 16 has m = 16, giving five levels down to 4 by 1.
            uint32_t m = std::max(1u, static_cast<uint32_t>(std::min(d.width, d.height))), n = 0;
            while (m >> n) ++n;
            d.SetLevels(n);
        }
    }
    // These are the flags that UsageOf places in the default pool, whose resources must be
    // released before a Direct3D 9 device can be reset.
    constexpr uint32_t kResettable = Z3D_TextureDesc::RenderTarget | Z3D_TextureDesc::Dynamic | Z3D_TextureDesc::DepthStencil;
    if (d.flags & Z3D_TextureDesc::RenderTarget) {
        if (d.Kind() == 6) return Make<Z3D_GpuCubeRenderTarget>(d, kResettable);
        // A volume cannot be a render target here. This is the only null result; a failed Create
        // still returns an object.
        if (d.Depth() != 1) return nullptr;
        if (d.flags & Z3D_TextureDesc::Readback) return Make<Z3D_GpuReadbackTarget>(d, kResettable);
        return Make<Z3D_GpuRenderTarget>(d, kResettable);
    }
    if (d.Kind() == 6) return Make<Z3D_GpuCubeTexture>(d, kResettable);
    // Volumes go to the default pool only when dynamic, so the depth flag is left out of their
    // mask.
    if (d.Depth() != 1)
        return Make<Z3D_GpuVolumeTexture>(d, Z3D_TextureDesc::RenderTarget | Z3D_TextureDesc::Dynamic);
    if (d.height == 1) return Make<Z3D_GpuTexture1D>(d, kResettable);
    return Make<Z3D_GpuTexture2D>(d, kResettable);
}

// ---- shaders ----

int Z3D_GpuShader::Init(const void* code, uint32_t length) {
    // The checksum covers the code as passed in and is set even if creation fails;
    // CreateFromBuffer leaves crc untouched.
    crc = CRC_Crc32(code, length);
    return Create(code, length);
}

int Z3D_GpuShader::CreateFromBuffer(const Z3D_ShaderBuffer* buffer) {
    return buffer ? Create(buffer->data, buffer->size) : 0;
}

void Z3D_GpuShader::ReleaseReference() {
    // Deletes on the first call without counting references, so the caller's pointer is dead
    // afterwards.
    Release();
    delete this;
}

int Z3D_GpuVertexShader::Create(const void* code, uint32_t length) {
    ReleaseObject();  // a second creation must not leak the first shader
    uint32_t size = 0;
    IDirect3DVertexShader9* s = g_Z3DDevice ? g_Z3DDevice->CreateVertexShader(code, length, &size) : nullptr;
    // Without a device the object becomes null and the size 0, so a failed creation never leaves
    // the previous shader in place.
    object = s;
    byteSize = size;
    flags = 0;
    return s ? 1 : 0;
}

void Z3D_GpuVertexShader::Release() { ReleaseObject(); }

int Z3D_GpuPixelShader::Create(const void* code, uint32_t length) {
    ReleaseObject();  // a second creation must not leak the first shader
    uint32_t size = 0;
    IDirect3DPixelShader9* s = g_Z3DDevice ? g_Z3DDevice->CreatePixelShader(code, length, &size) : nullptr;
    // As with the vertex shader, object is overwritten even on failure, because the old pointer
    // was released above.
    object = s;
    byteSize = size;
    flags = 0;
    return s ? 1 : 0;
}

void Z3D_GpuPixelShader::Release() { ReleaseObject(); }
