#pragma once
// Reference-counted engine objects around every Direct3D 9 object the
// renderer creates. Objects of the default pool enter the device's reset
// list: released before a reset, created again after it.

#include <d3d9.h>

#include <cstdint>

class Z3D_Device;
class Z3D_VertexBuffer;

// Engine texture format codes 0-33 to Direct3D formats; UNKNOWN for others.
D3DFORMAT Z3D_FormatToD3D(uint32_t code);
bool Z3D_IsDepthFormatCode(uint32_t code);
// GPU bytes of one surface (block formats use width x height directly).
uint32_t Z3D_SurfaceByteSize(uint32_t width, uint32_t height, D3DFORMAT format);
// Block-compressed: levels are locked in rows of 4 x 4 texel blocks.
bool Z3D_IsBlockFormat(D3DFORMAT format);

struct Z3D_TextureDesc {
    enum : uint32_t {
        RenderTarget = 0x1,
        Sampled = 0x2,
        Dynamic = 0x4,
        SystemCopy = 0x8,
        ReadbackSelf = 0x10,
        DepthStencil = 0x40,
        Bit7 = 0x80,
        AutoMips = 0x100,
        Readback = 0x800,
    };
    uint32_t flags = 0;
    uint16_t width = 0, height = 0;
    uint32_t format = 0;  // bits 0-7 levels, 8-15 kind, 16-25 depth, 26-31 format code

    uint32_t Levels() const { return format & 0xFF; }
    uint32_t Kind() const { return (format >> 8) & 0xFF; }
    uint32_t Depth() const { return (format >> 16) & 0x3FF; }
    uint32_t FormatCode() const { return format >> 26; }
    void SetLevels(uint32_t n) { format = (format & ~0xFFu) | (n & 0xFF); }
    void SetDepth(uint32_t d) { format = (format & ~(0x3FFu << 16)) | ((d & 0x3FF) << 16); }
    static uint32_t Pack(uint32_t levels, uint32_t kind, uint32_t depth, uint32_t code) {
        return (levels & 0xFF) | (kind & 0xFF) << 8 | (depth & 0x3FF) << 16 | (code & 0x3F) << 26;
    }
    // Depth format codes get bit 6, every other description loses bits 6 and 7.
    void NormaliseDepthFlag();
};

struct Z3D_LockRecord {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    const uint16_t* rect = nullptr;  // x, y, width, height; null: the whole level
    uint8_t level = 0;
    uint8_t face = 0;
    uint8_t flags = 0;  // bit 0 read-only, bit 1 discard
};

class Z3D_GpuResource {
public:
    enum Kind : uint8_t {
        KindSurface = 1, KindTexture = 3, KindCube = 4, KindVolume = 5,
        KindVertexBuffer = 6, KindIndexBuffer = 7, KindVertexShader = 8, KindPixelShader = 9,
    };
    Z3D_GpuResource() = default;
    virtual ~Z3D_GpuResource() = default;
    Z3D_GpuResource(const Z3D_GpuResource&) = delete;
    Z3D_GpuResource& operator=(const Z3D_GpuResource&) = delete;
    // Creates the Direct3D object again after a reset; non-zero on success.
    virtual int Restore() { return 1; }
    // Frees the Direct3D object.
    virtual void Release() { object = nullptr; }
    // Releases the held interface, when there is one, and forgets it.
    void ReleaseObject() {
        if (object) object->Release();
        object = nullptr;
    }

    void AddReference() { ++refCount; }
    // Drops one reference; destroys the object at zero.
    void DropReference();

    IUnknown* object = nullptr;
    uint32_t flags = 0;
    uint32_t byteSize = 0;
    uint32_t refCount = 1;
    uint8_t kind = 0;
};

// One Direct3D surface.
class Z3D_GpuSurface final : public Z3D_GpuResource {
public:
    ~Z3D_GpuSurface() override { Release(); }
    void Release() override;
    void Attach(IDirect3DSurface9* surface, uint32_t surfaceFlags, uint32_t size);
    IDirect3DSurface9* Surface() const { return static_cast<IDirect3DSurface9*>(object); }
};

class Z3D_GpuTexture : public Z3D_GpuResource {
public:
    static constexpr uint16_t BoundAsTarget = 0x10;
    explicit Z3D_GpuTexture(const Z3D_TextureDesc& d) : desc(d) {}
    ~Z3D_GpuTexture() override;
    virtual int Create() = 0;
    virtual int Lock(Z3D_LockRecord& record) = 0;
    virtual void Unlock(Z3D_LockRecord& record) = 0;
    virtual int BindAsTarget(uint32_t slot, uint32_t level, uint32_t face, uint32_t unused);
    virtual int TargetUnbound() { return 0; }
    virtual IDirect3DSurface9* GetSurface() { return nullptr; }
    virtual uint32_t LockFlags(uint32_t engineFlags) const;
    int Restore() override { return Create(); }

    IDirect3DBaseTexture9* BaseTexture() const { return static_cast<IDirect3DBaseTexture9*>(object); }
    // Binds no texture to every stage this one is bound to.
    void UnbindFromStages();
    uint32_t Width() const { return desc.width; }
    uint32_t Height() const { return desc.height; }
    uint32_t FormatCode() const { return desc.FormatCode(); }
    // Sum of every level's surface size of a 2D or cube texture (one face).
    static uint32_t LevelBytes(uint32_t width, uint32_t height, uint32_t levels, D3DFORMAT format);

    Z3D_TextureDesc desc;
    uint16_t pixelStages = 0;
    uint16_t targetState = 0;  // bits 0-3 vertex stages, BoundAsTarget
    bool registered = false;

protected:
    // Sets the surface as colour target slot or (slot 8) depth-stencil
    // surface and releases the caller's reference; 1 on success.
    int BindSurface(uint32_t slot, IDirect3DSurface9* surface);
};

class Z3D_GpuTexture2D : public Z3D_GpuTexture {
public:
    using Z3D_GpuTexture::Z3D_GpuTexture;
    ~Z3D_GpuTexture2D() override;
    int Create() override;
    int Lock(Z3D_LockRecord& record) override;
    void Unlock(Z3D_LockRecord& record) override;
    void Release() override;
    IDirect3DSurface9* GetSurface() override { return surface.Surface(); }
    IDirect3DTexture9* Texture() const { return static_cast<IDirect3DTexture9*>(object); }
    Z3D_GpuSurface surface;
};

class Z3D_GpuTexture1D final : public Z3D_GpuTexture2D {
public:
    using Z3D_GpuTexture2D::Z3D_GpuTexture2D;
};

class Z3D_GpuRenderTarget : public Z3D_GpuTexture2D {
public:
    using Z3D_GpuTexture2D::Z3D_GpuTexture2D;
    int Create() override;
    int BindAsTarget(uint32_t slot, uint32_t level, uint32_t face, uint32_t unused) override;
    int TargetUnbound() override;
    // Wraps an existing surface (the back buffer, the automatic depth buffer).
    static Z3D_GpuRenderTarget* Wrap(IDirect3DSurface9* surface);
};

class Z3D_GpuReadbackTarget final : public Z3D_GpuRenderTarget {
public:
    using Z3D_GpuRenderTarget::Z3D_GpuRenderTarget;
    ~Z3D_GpuReadbackTarget() override;
    int Create() override;
    void Release() override;
    Z3D_VertexBuffer* buffer = nullptr;  // of the target's byte size, one reference held
    IDirect3DTexture9* systemCopy = nullptr;
};

class Z3D_GpuCubeTexture : public Z3D_GpuTexture {
public:
    using Z3D_GpuTexture::Z3D_GpuTexture;
    ~Z3D_GpuCubeTexture() override;
    int Create() override;
    int Lock(Z3D_LockRecord& record) override;
    void Unlock(Z3D_LockRecord& record) override;
    void Release() override;
    uint32_t LockFlags(uint32_t engineFlags) const override;
    IDirect3DCubeTexture9* Texture() const { return static_cast<IDirect3DCubeTexture9*>(object); }
};

class Z3D_GpuCubeRenderTarget final : public Z3D_GpuCubeTexture {
public:
    using Z3D_GpuCubeTexture::Z3D_GpuCubeTexture;
    int BindAsTarget(uint32_t slot, uint32_t level, uint32_t face, uint32_t unused) override;
    int TargetUnbound() override;
};

class Z3D_GpuVolumeTexture final : public Z3D_GpuTexture {
public:
    using Z3D_GpuTexture::Z3D_GpuTexture;
    ~Z3D_GpuVolumeTexture() override;
    int Create() override;
    int Lock(Z3D_LockRecord& record) override;
    void Unlock(Z3D_LockRecord& record) override;
    void Release() override;
    uint32_t LockFlags(uint32_t engineFlags) const override;
    IDirect3DVolumeTexture9* Texture() const { return static_cast<IDirect3DVolumeTexture9*>(object); }
};

// Finishes a texture object: creates it and enters it in the reset list.
Z3D_GpuTexture* Z3D_CreateGpuTexture(const Z3D_TextureDesc& desc);

// Shader code as its producer hands it over.
struct Z3D_ShaderBuffer {
    const void* data = nullptr;
    uint32_t size = 0;
};

class Z3D_GpuShader : public Z3D_GpuResource {
public:
    // Stores the code's CRC-32 and creates the shader; 1 when created.
    int Init(const void* code, uint32_t length);
    // Replaces any shader held; 1 when one was created.
    virtual int Create(const void* code, uint32_t length) = 0;
    // Create with the buffer's code; 0 without a buffer.
    virtual int CreateFromBuffer(const Z3D_ShaderBuffer* buffer);
    // Drops the Direct3D shader and this object.
    void ReleaseReference();
    uint32_t crc = 0;
};

class Z3D_GpuVertexShader final : public Z3D_GpuShader {
public:
    Z3D_GpuVertexShader() { kind = KindVertexShader; }
    ~Z3D_GpuVertexShader() override { Release(); }
    int Create(const void* code, uint32_t length) override;
    void Release() override;
    IDirect3DVertexShader9* Shader() const { return static_cast<IDirect3DVertexShader9*>(object); }
};

class Z3D_GpuPixelShader final : public Z3D_GpuShader {
public:
    Z3D_GpuPixelShader() { kind = KindPixelShader; }
    ~Z3D_GpuPixelShader() override { Release(); }
    int Create(const void* code, uint32_t length) override;
    void Release() override;
    IDirect3DPixelShader9* Shader() const { return static_cast<IDirect3DPixelShader9*>(object); }
};
