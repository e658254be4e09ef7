#pragma once

// Transient render targets by format, size and shape: a pass acquires one,
// uses it and gives it back; the pool keeps what it made (at most 200) and
// hands out a free one of the same shape before it makes another.

#include <cstdint>

class Z3D_GpuTexture;
struct Z3D_TextureImage;
struct Z3D_TextureImages;
struct Z3D_SamplerState;
class Z3D_ProceduralGenerator;

// The texture object of the materials layer, as far as the renderer uses it.
struct Z3D_Texture {
    enum : uint32_t { Dynamic = 0x4, Procedural = 0x8, SharesTarget = 0x80000, Cube = 0x200000, HasImage = 0x3 };
    uint32_t width = 0, height = 0;
    uint32_t format = 0;  // engine format code 0-33
    uint32_t flags = 0;
    uint32_t mipLevels = 0, mipLevelsWanted = 0;  // effective and requested (0: the mip rule)
    void* gpuTexture = nullptr;
    uint32_t samplerRefreshes = 0;
    // Addressing (u, v) and filter codes of the texture's own sampler, and
    // the shared state object made from them (none until UpdateSampler).
    uint8_t addressU = 1, addressV = 1, filter = 2;
    Z3D_SamplerState* sampler = nullptr;
    uint16_t firstMip = 0;  // the mip skip the memory budget raises
    uint16_t slotIndex = 0xFFFF;  // in the texture registry (0xFFFF: none)
    const Z3D_TextureImage* image = nullptr;  // not owned
    // What the texture resource stores besides: the request's flag 0x8000,
    // no mip chain, the memory budget class, a word of its user, the letter
    // table of a font (loaded by key), the key of its image data and the
    // type of its procedural generator.
    uint16_t loadFlags = 0;
    uint8_t singleLevel = 0;
    uint8_t budgetClass = 2;
    uint32_t userWord = 0;
    void* letters = nullptr;
    uint32_t resourceKey = 0;
    uint32_t proceduralType = 0;
    Z3D_ProceduralGenerator* procedural = nullptr;  // owned
    // The CPU-side images image points into (a loader resource).
    Z3D_TextureImages* images = nullptr;
    // Not shared through the loader: made by code, destroyed without a
    // reference release.
    static constexpr uint32_t NotLoaded = 0x20000;
    // The current lock: what the GPU texture answered and its arguments.
    void* lockData = nullptr;
    uint32_t lockPitch = 0;
    uint8_t lockLevel = 0, lockFace = 0, lockReadOnly = 0;

    // Stores the GPU texture and takes its width, height and format code; a
    // null GPU texture changes nothing.
    void AttachGpuTexture(Z3D_GpuTexture* gpu);
    // 1 without a mip chain (singleLevel 1); else 1 + log2 of the smaller
    // side (0 for an empty texture, at most 5 for a cube), limited by the
    // requested count when there is one.
    uint32_t GetMipCount() const;
    // Texel data of a level and face of the image data; null when missing.
    const uint8_t* GetLevelData(uint32_t level, uint32_t face) const;
    // Makes the GPU texture when missing and fills it from the image data;
    // nothing for a texture that shares another's target.
    void Upload();
    // From what the object describes (procedural, dynamic or image data);
    // false when there is nothing to make it from or creation fails.
    bool CreateGpuTexture();
    // Copies the image data into the GPU texture; false without image data.
    bool UploadImage();
    // Forgets the GPU texture; unless it is another's target, unbinds it and
    // drops a reference.
    void ReleaseGpuTexture();
    // The own sampler: the state cache's object for the addressing and
    // filter codes with the renderer's anisotropy and LOD bias (unchanged
    // without a device). A sampler of the same description is kept; another
    // one gives its reference back.
    void UpdateSampler();
    // The sampler's reference given back (the cache frees its objects).
    void ReleaseSampler();
    // Locks a level (and face of a cube) of the GPU texture; false without
    // one, without an out pointer or when the device refuses.
    bool Lock(void** data, uint32_t* pitch, uint32_t level, bool readOnly, uint32_t face);
    void Unlock();
    // The generator's per-frame update, when there is one.
    void UpdateGenerator();
};

// The renderer's sampler settings every texture's own sampler takes.
struct Z3D_TextureSamplerSettings {
    uint8_t maxAnisotropy = 1;
    float lodBias = 0.0f;
};
extern Z3D_TextureSamplerSettings g_Z3D_TextureSamplerSettings;

// The texture object's GPU texture (null for none or no object).
inline Z3D_GpuTexture* Z3D_GpuOf(const Z3D_Texture* t) {
    return t ? static_cast<Z3D_GpuTexture*>(t->gpuTexture) : nullptr;
}

// The packed description a pooled target is made from.
struct Z3D_PoolTextureDesc {
    uint32_t flags = 0;
    uint32_t width = 0, height = 0;
    uint32_t formatWord = 0;  // format << 26 | mip levels | kind | depth
};

// How pooled textures are made and destroyed (the GPU texture factory).
class Z3D_PoolTextureFactory {
public:
    virtual ~Z3D_PoolTextureFactory() = default;
    // A texture object with its GPU texture (none when it cannot be made).
    virtual Z3D_Texture* Create(const Z3D_PoolTextureDesc& desc, uint32_t width, uint32_t height, uint32_t format,
                                uint32_t flags, uint32_t mipLevels) = 0;
    virtual void Destroy(Z3D_Texture* texture) = 0;
    // Format support: check 0 plain, 1 render target, 2 filtering, 4 blending.
    virtual bool Supports(uint32_t format, uint32_t check) = 0;
};

// Pooled targets made on the global device.
class Z3D_DevicePoolTextureFactory final : public Z3D_PoolTextureFactory {
public:
    Z3D_Texture* Create(const Z3D_PoolTextureDesc& desc, uint32_t width, uint32_t height, uint32_t format,
                        uint32_t flags, uint32_t mipLevels) override;
    void Destroy(Z3D_Texture* texture) override;
    bool Supports(uint32_t format, uint32_t check) override;
};

// The description of a pooled target; optionBits: the renderer's option word.
Z3D_PoolTextureDesc Z3D_MakePoolTextureDesc(uint32_t width, uint32_t height, uint32_t format, uint32_t mipLevels,
                                            uint32_t flags, uint32_t optionBits);

class Z3D_RenderTargetPool {
public:
    static constexpr uint32_t MaxTextures = 200;
    static constexpr uint32_t FormatCount = 34;
    static constexpr uint32_t ShapeFlags = 0x208000;  // cube, read-back target

    struct Entry {
        Z3D_Texture* texture;
        uint8_t inUse;
        const char* name;
        uint32_t userValue;
        Z3D_Texture** ownerSlot;
    };
    struct Bucket {
        uint16_t count, capacity;
        uint8_t format;
        Entry* entries;
        Bucket* next;
    };

    Z3D_RenderTargetPool() = default;
    virtual ~Z3D_RenderTargetPool() { Clear(); }
    Z3D_RenderTargetPool(const Z3D_RenderTargetPool&) = delete;
    Z3D_RenderTargetPool& operator=(const Z3D_RenderTargetPool&) = delete;

    virtual void Init(Z3D_PoolTextureFactory* factory, uint32_t optionBits = 0);
    virtual void Clear();
    virtual Z3D_Texture* Acquire(const char* name, uint32_t userValue, uint32_t width, uint32_t height,
                                 uint32_t format, uint32_t mipLevels, uint32_t flags, Z3D_Texture** ownerSlot);
    virtual void GiveBack(Z3D_Texture** holder);
    virtual void Preallocate(uint32_t count, uint32_t width, uint32_t height, uint32_t format, uint32_t flags);

    uint32_t TextureCount() const { return textureCount_; }
    uint8_t support[4][FormatCount] = {};  // plain, render target, filtering, blending

private:
    Bucket* FindBucket(uint32_t format) const;
    Bucket* GetBucket(uint32_t format);
    Entry* AppendEntry(Bucket* b);
    Z3D_Texture* Make(uint32_t width, uint32_t height, uint32_t format, uint32_t mipLevels, uint32_t flags);

    Z3D_PoolTextureFactory* factory_ = nullptr;
    uint32_t options_ = 0;
    Bucket* buckets_ = nullptr;
    uint32_t textureCount_ = 0;
};

// Change stamps the renderer keeps: generation counters that skip 0.
extern uint32_t Z3D_PacketStamp, Z3D_MeshPacketStamp, Z3D_ShaderStamp, Z3D_MaterialStamp;
void Z3D_AdvanceStamp(uint32_t* stamp);
