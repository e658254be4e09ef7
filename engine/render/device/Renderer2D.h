#pragma once

// Textured, coloured quads (screen sprites in pixels or normalised screen
// units, and sprites with four 3D corners) batched into at most 32 draws a
// frame: one batch per material list, material index and layer, each batch
// a fixed range of 128 quads of a dynamic vertex buffer, so that one shared
// index buffer serves every batch.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/device/RenderContext.h"

class Z3D_MaterialList;
struct Z3D_Viewport;

// What the 2D renderer asks of the device.
class Z3D_Renderer2DDevice {
public:
    virtual ~Z3D_Renderer2DDevice() = default;
    // Four dynamic vertex buffers of BufferBytes and one index buffer.
    virtual bool CreateBuffers(uint32_t vertexBytes, uint32_t indexCount) = 0;
    virtual void ReleaseBuffers() = 0;
    // Locked whole, without overwrite; null when the lock fails.
    virtual void* LockVertices(uint32_t buffer) = 0;
    virtual void UnlockVertices(uint32_t buffer) = 0;
    virtual void WriteIndices(const uint16_t* indices, uint32_t count) = 0;
    virtual void ClearDepthStencil() = 0;
    // Binds the buffer with the sprite layout and the index buffer, and
    // pushes a copy of the current render context with its view list
    // emptied: the context the batches are drawn in.
    virtual Z3D_RenderContext* BeginBatches(uint32_t buffer) = 0;
    // The viewport (with its camera) that the pushed context draws into.
    virtual Z3D_Viewport* CurrentViewport() = 0;
    // Applies the pushed context; the object matrix becomes identity.
    virtual void ApplyContext() = 0;
    // The vertex shader's world x view x projection (row vectors).
    virtual void SetProjection(const mth::Matrix4& worldViewProjection) = 0;
    virtual void SetDepthAndAlphaTest(uint16_t depthMode, bool alphaTest) = 0;
    // The batch's vertices are firstVertex .. firstVertex + vertexCount - 1.
    virtual void DrawBatch(uint32_t firstIndex, uint32_t indexCount, uint32_t firstVertex, uint32_t vertexCount,
                           void* texture, uint32_t blendMode) = 0;
    // Pops the pushed context and applies the one below.
    virtual void EndBatches() = 0;
};

struct Z3D_Vertex2D {
    float x, y, z;
    float u, v;
    uint32_t color;
};
static_assert(sizeof(Z3D_Vertex2D) == 24);

class Z3D_Renderer2D {
public:
    static constexpr uint32_t MaxBatches = 32;
    static constexpr uint32_t QuadsPerBatch = 128;
    static constexpr uint32_t MaxQuads = 4096;
    static constexpr uint32_t MaxScreenSprites = 1024;
    static constexpr uint32_t BufferCount = 4;
    static constexpr uint32_t BufferBytes = 0x60000;
    static constexpr uint32_t IndexCount = 0x6000;

    struct Batch {
        uint32_t used;
        uint32_t slot;
        uint32_t quadCount;
        const Z3D_MaterialList* materials;
        uint16_t materialIndex;
        void* texture;
        uint32_t blendMode;
        uint8_t parameters[2];
        uint16_t depthMode;
        uint16_t layer;
    };

    struct ScreenSprite {
        float x, y, z;
        uint32_t color, color2;
        float width, height;
        float s0, s1, t1, t0;
        uint32_t firstVertex;
        uint16_t layer;
    };

    explicit Z3D_Renderer2D(Z3D_Renderer2DDevice* device) : device_(device) {}
    virtual ~Z3D_Renderer2D() { Shutdown(); }
    Z3D_Renderer2D(const Z3D_Renderer2D&) = delete;
    Z3D_Renderer2D& operator=(const Z3D_Renderer2D&) = delete;

    virtual bool Init();
    virtual void Shutdown();
    virtual void FillIndexBuffer();
    virtual void Reset();
    // The 2D projection constants of the context the batches are drawn in.
    virtual void SetProjectionConstants();
    // Depth mode and alpha testing of a batch (blend mode 1 tests alpha).
    virtual void SetDepthAndAlphaTest(uint16_t depthMode, uint32_t blendMode);

    int32_t FindBatch(const Z3D_MaterialList* materials, uint16_t index);
    // texture (blended by alpha) stands in for a material the 2D renderer
    // cannot read, such as a font page's.
    void AddSprite3D(const mth::Vector3 corners[4], float s0, float t0, float s1, float t1, uint32_t color1,
                     uint32_t color2, uint32_t color3, uint32_t color0, const Z3D_MaterialList* materials,
                     uint16_t index, void* texture = nullptr);
    // rect: s0, s1, t1, t0.
    void AddScreenSprite(float x, float y, float width, float height, uint32_t color, float z, const float rect[4],
                         const Z3D_MaterialList* materials, uint16_t index, int32_t* batchCache);
    // The corners of the queued screen sprites, for a display of width x height.
    void WriteScreenSprites(uint32_t width, uint32_t height);
    void Flush(bool ownCamera, bool clearDepth, bool drawLayer6);

    uint32_t layerFlags = 0;  // bit 0 pixel space (layer 1), else bit 2 layer 6, else layer 2
    float origin[3] = {0, 0, 0};
    float scale = 1.0f;
    mth::Matrix4 transform = mth::Matrix4::Identity();
    bool disabled = false;  // 2D drawing switched off globally

    uint32_t QuadCount() const { return quadCount_; }
    uint32_t BatchCount() const { return batchCount_; }
    uint32_t ScreenSpriteCount() const { return spriteCount_; }
    const Batch& BatchAt(uint32_t i) const { return batches_[i]; }
    uint32_t CurrentBuffer() const { return current_; }
    const Z3D_Vertex2D* Vertices() const { return vertices_; }

private:
    uint16_t Layer() const { return (layerFlags & 1) ? 1 : (layerFlags & 4) ? 6 : 2; }
    bool BeginFill();
    Z3D_Vertex2D* QuadVertices(const Batch& b) { return vertices_ + 4 * (b.slot * QuadsPerBatch + b.quadCount); }

    Z3D_Renderer2DDevice* device_;
    ScreenSprite* sprites_ = nullptr;
    uint32_t spriteCount_ = 0;
    Batch batches_[MaxBatches] = {};
    uint32_t batchCount_ = 0;
    uint32_t quadCount_ = 0;
    bool created_ = false;
    uint32_t current_ = 0;
    Z3D_Vertex2D* vertices_ = nullptr;
    bool locked_ = false;
    Z3D_RenderContext* context_ = nullptr;  // while the batches are drawn
};
