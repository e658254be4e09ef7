#pragma once

// Geometry that changes every frame goes into two large dynamic buffers
// used on alternate frames and filled front to back; longer-lived geometry
// gets its own buffer behind a small handle whose kind word tells its kind,
// vertex-format id and the frame its data was written in. Mesh indices live
// in index-stream sets.

#include <cstdint>
#include <vector>

#include "render/device/Buffers.h"

struct Z3D_GeometryBuffer {
    static constexpr uint32_t KindStatic = 1u << 30, KindDynamic = 2u << 30;

    uint32_t size = 0;
    uint32_t reserved = 0;
    uint32_t kindWord = KindDynamic | 0xFFFFFF;
    uint8_t flags = 0;
    uint32_t offset = 0;
    Z3D_VertexBuffer* buffer = nullptr;

    uint32_t Kind() const { return kindWord & 0xC0000000u; }
    uint32_t FormatId() const { return (kindWord >> 24) & 0x3F; }
    uint32_t Stamp() const { return kindWord & 0xFFFFFF; }

    // An empty dynamic handle.
    static Z3D_GeometryBuffer* Create();
    bool Lock(void** out, bool restamp);
    // Without waiting for the GPU (no-overwrite).
    bool LockRange(void** out, uint32_t byteOffset, uint32_t byteCount, bool restamp);
    void UnlockIfLocked();
    // Releases its own buffer (static handles) and frees the handle.
    static void Destroy(Z3D_GeometryBuffer* handle);

private:
    bool LockWith(void** out, uint32_t byteOffset, uint32_t byteCount, uint32_t lock, bool restamp);
};

struct Z3D_IndexStream {
    uint32_t vertexCount = 0;
    uint32_t dynamic = 0;
    uint32_t indexCount = 0;
    uint32_t indexSize = 2;
    int32_t value = 0;
    Z3D_IndexBuffer* buffer = nullptr;
    uint32_t shared = 0;  // the buffer is someone else's

    bool Lock(void** out);
    void Unlock();
};

class Z3D_DynamicGeometry {
public:
    static constexpr uint32_t VertexBytes = 0x1400000;
    static constexpr uint32_t IndexCount = 65536;

    ~Z3D_DynamicGeometry() { Release(); }
    bool Create();
    void Release();
    void NewFrame();
    // False (pointer null) when the frame's writes would pass the buffer's end.
    bool LockVertices(uint32_t byteCount, uint32_t formatId, Z3D_GeometryBuffer* handle, void** out);
    void UnlockVertices();
    bool ReserveVertices(uint32_t byteCount, Z3D_VertexBuffer** buffer, uint32_t* offset, uint32_t alignment);
    // The first index, or -1 (pointer null) when the indices do not fit.
    int32_t LockIndices(uint32_t count, uint32_t indexSize, Z3D_IndexStream* stream, void** out);
    void UnlockIndices();
    // The 16-bit quad indices every quad draw from the pool shares, written
    // once instead of each frame: at least the quads' (null past what 16-bit
    // indices reach or when none can be made). It only grows; a buffer it
    // outgrew lives until two frames later, for the draws built with it.
    static constexpr uint32_t MaxQuads = 16384;
    Z3D_IndexBuffer* QuadIndices(uint32_t quads);
    uint32_t QuadIndexQuads() const { return quadIndices_ ? quadQuads_ : 0; }

    uint32_t frameCounter = 0;
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;
    Z3D_VertexBuffer* currentVertices = nullptr;
    Z3D_IndexBuffer* currentIndices = nullptr;
    Z3D_VertexBuffer* vertices[2] = {};
    Z3D_IndexBuffer* indices[2] = {};

private:
    struct Outgrown {
        Z3D_IndexBuffer* buffer;
        uint32_t frame;
    };
    Z3D_IndexBuffer* quadIndices_ = nullptr;
    uint32_t quadQuads_ = 0;
    std::vector<Outgrown> outgrown_;
};

// Quad i's two triangles: 4i, 4i+1, 4i+2 and 4i+2, 4i+3, 4i.
void Z3D_FillQuadIndices(uint16_t* out, uint32_t quads);

// The frame stamp static handles take when restamped.
extern uint32_t g_Z3D_GeometryFrame;

Z3D_GeometryBuffer* Z3D_CreateGeometryBuffer(uint32_t byteSize, const char* name, bool dynamic);
// Usage kinds: 2 static, 3 dynamic (write-only, dynamic), 0x20 adds 32-bit indices.
Z3D_VertexBuffer* Z3D_CreateVertexBuffer(uint32_t byteSize, uint32_t kind);
Z3D_IndexBuffer* Z3D_CreateIndexBuffer(uint32_t indexCount, uint32_t kind);
Z3D_IndexStream* Z3D_CreateIndexStream(uint32_t indexCount, uint32_t indexSize, const void* data, int32_t value,
                                       bool dynamic);
void Z3D_DestroyIndexStream(Z3D_IndexStream* stream);

class Z3D_IndexStreamSet {
public:
    struct Range {
        uint32_t words[4];
    };

    Z3D_IndexStreamSet(uint32_t rangeCount, uint32_t streamCount, uint32_t primitiveKind);
    virtual ~Z3D_IndexStreamSet();
    Z3D_IndexStreamSet(const Z3D_IndexStreamSet&) = delete;
    Z3D_IndexStreamSet& operator=(const Z3D_IndexStreamSet&) = delete;

    virtual void SetRangeCount(uint32_t n);
    virtual void SetStreamCount(uint32_t n);
    virtual void DestroyStreams();
    virtual void SetStream(uint32_t slot, uint32_t indexCount, uint32_t indexSize, const void* data, int32_t value,
                           bool dynamic);
    virtual void SetSharedStream(uint32_t slot, uint32_t indexCount, uint32_t indexSize, int32_t value);
    virtual void FillStream(uint32_t slot, const void* source, uint32_t vertexCount);
    virtual void SetRange(uint32_t index, const Range& range);
    void RemoveRange(uint32_t index);

    uint32_t rangeCount = 0;
    Range* ranges = nullptr;
    uint32_t streamCount = 0;
    Z3D_IndexStream** streams = nullptr;
    uint32_t primitiveKind;
    uint32_t flags = 0;
};
