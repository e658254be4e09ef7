#pragma once
// Meshes prepared for drawing: a render packet holds the shared geometry of
// one mesh (streams, index buffers, one draw entry per sub-mesh and the
// material passes of each), a mesh packet one drawn occurrence of it
// (instances, constants, forward lights, its own passes, streams and
// textures). Each is one memory block, a header followed by arrays whose
// capacities are fixed when the block is made; packets live across frames
// and are rebuilt only when their source changes.

#include <cstdint>

#include "render/device/ForwardLighting.h"

class Z3D_VertexBuffer;
class Z3D_IndexBuffer;
class Z3D_GpuTexture;
class Z3D_VertexDeclBuilder;
struct Z3D_SamplerState;
struct Z3D_PassPacket;

// Draw-primitive codes: 0 triangle list, 1 line list, 2 quad list, 3 point
// list, 4 triangle strip, 5 line strip, 6 quad strip, 7 triangle fan.
uint32_t Z3D_PrimitiveIndexCount(uint32_t primitiveCode, uint32_t primitives);

// Packets are stamped with the renderer's change stamps Z3D_PacketStamp and
// Z3D_MeshPacketStamp.
extern uint32_t Z3D_PacketStamp, Z3D_MeshPacketStamp;

struct Z3D_PacketStatistics {
    uint32_t count = 0;  // live
    uint32_t bytes = 0;
    // Made since the start: the count alone hides packets made and
    // destroyed every frame.
    uint32_t made = 0;
};
extern Z3D_PacketStatistics g_Z3D_RenderPacketStats, g_Z3D_MeshPacketStats;

struct Z3D_PacketPassEntry {
    uint32_t layerMask;
    Z3D_PassPacket* pass;
    uint32_t passBytes;  // the pass packet's block size
};

struct Z3D_RenderPacket {
    struct Stream {
        Z3D_VertexBuffer* buffer;
        uint32_t stride, offset;
    };
    struct Draw {
        enum : uint8_t { DoubleSided = 1, Indexed = 2 };
        uint8_t passCount, firstPass, primitive, flags;
        uint32_t layerMask;
        uint32_t first, primitiveCount;
        float biasScale;
    };

    uint32_t generation;
    void* owner;
    uint8_t streamCount, streamCapacity;
    uint8_t drawCount, drawCapacity;
    uint8_t passCount, passCapacity;
    uint16_t drawOffset, passOffset, blockSize;
    uint32_t vertexCount;
    float parameters[4];  // vertex constant 54 of every draw
    Z3D_IndexBuffer* indices;
    Z3D_IndexBuffer* depthIndices;  // depth passes draw with these when set
    uint32_t defines[4];
    // One draw over the first entries at once, for depth passes.
    struct Merged {
        uint8_t entryCount, passTotal, primitive;
        uint32_t first, primitiveCount;
    } merged;

    // Null when the block cannot be had or its layout does not fit the
    // 16-bit sizes.
    static Z3D_RenderPacket* Create(uint32_t streams, uint32_t draws, uint32_t passes);
    // The same block cleared when it holds the capacities, else a new one.
    static Z3D_RenderPacket* Realloc(Z3D_RenderPacket* packet, uint32_t streams, uint32_t draws, uint32_t passes);
    static void Release(Z3D_RenderPacket* packet);

    Stream* Streams() { return reinterpret_cast<Stream*>(reinterpret_cast<uint8_t*>(this) + sizeof(Z3D_RenderPacket)); }
    Draw* Draws() { return reinterpret_cast<Draw*>(reinterpret_cast<uint8_t*>(this) + drawOffset); }
    Z3D_PacketPassEntry* Passes() {
        return reinterpret_cast<Z3D_PacketPassEntry*>(reinterpret_cast<uint8_t*>(this) + passOffset);
    }

    // Each false when the array is full.
    bool AddStream(Z3D_VertexBuffer* buffer, uint32_t stride, uint32_t offset);
    bool SetStream(uint32_t index, Z3D_VertexBuffer* buffer, uint32_t offset);
    bool AddDrawEntry(uint32_t first, uint32_t primitiveCount, uint8_t primitive, uint8_t passes, uint32_t layerMask,
                      bool indexed, bool doubleSided, float biasScale);
    // The entry records the pass packet's block size (0 without one).
    bool AddPassEntry(uint32_t layerMask, Z3D_PassPacket* pass);
    void SetDrawRange(uint32_t entry, uint32_t first, uint32_t primitiveCount);
    void SetDrawFirst(uint32_t entry, uint32_t first);
    void SetMergedGroup(uint8_t entryCount, uint32_t first, uint32_t primitiveCount, uint8_t primitive);
    void SetMergedFirst(uint32_t first) { merged.first = first; }
    void Stamp(void* newOwner);

private:
    void Clear();
};

struct Z3D_InstanceRecord {
    float transform[3][4];  // the world transform's 3 x 4 part, transposed
    float position[3];
    uint32_t value;  // also read as a colour
};
static_assert(sizeof(Z3D_InstanceRecord) == 64);

struct Z3D_MeshPacket {
    struct Draw {
        uint8_t passCount, firstPass;
        uint32_t layerMask;
        float biasScale;
    };
    struct Stream {
        Z3D_VertexBuffer* buffer;
        uint32_t stride, offset;
        uint8_t depth;  // also bound in depth passes
        uint8_t extra;
        uint8_t reserved[14];
    };
    struct Texture {
        Z3D_GpuTexture* texture;
        Z3D_SamplerState* sampler;
        uint8_t stage;
    };
    enum : uint32_t { QueryFlag = 0x20, DepthWithMaterialShaders = 0x10000000 };
    enum : uint16_t { NoQuery = 0xFFFF };

    Z3D_InstanceRecord own;
    uint32_t generation;
    uint16_t instanceCount, instanceCapacity;
    uint8_t drawCount, drawCapacity, passCount, passCapacity;
    uint8_t streamCount, streamCapacity, textureCount, textureCapacity;
    uint8_t constantCount;
    uint8_t extraKind;  // 0 none, 1 a vertex texture, 2 an extra vertex stream
    uint8_t extraStride;
    uint8_t forwardLight;
    uint16_t instanceOffset, constantOffset, lightOffset, drawOffset, passOffset, streamOffset, textureOffset;
    uint16_t blockSize;
    uint16_t querySlot;
    uint32_t renderFlags;
    uint32_t objectFlags;
    Z3D_RenderPacket* render;
    Z3D_VertexDeclBuilder* materialDeclaration;
    uint32_t materialFormat;
    Z3D_VertexDeclBuilder* depthDeclaration;
    void* extraResource;
    uintptr_t extraSampler;
    uint32_t orDefines[4], andDefines[4];
    float biasScale;
    float lightPosition[3], lightRadius;
    Z3D_VertexBuffer* instanceBuffer;
    uint32_t instanceBufferOffset;
    uint32_t colors[3];
    uint32_t enabledEntries;  // bit i: draw entry i is drawn
    void (*callback)();

    static Z3D_MeshPacket* Create(uint32_t instances, uint32_t draws, uint32_t passes, uint32_t constants,
                                  uint32_t streams, uint32_t textures, bool forwardLight);
    // Reused (reset) when every capacity holds and the forward-light flag is
    // equal, else freed and made again.
    static Z3D_MeshPacket* Realloc(Z3D_MeshPacket* packet, uint32_t instances, uint32_t draws, uint32_t passes,
                                   uint32_t constants, uint32_t streams, uint32_t textures, bool forwardLight);
    static void Release(Z3D_MeshPacket* packet);
    void Reset();

    uint8_t* At(uint16_t offset) { return reinterpret_cast<uint8_t*>(this) + offset; }
    float* Constants() { return reinterpret_cast<float*>(At(constantOffset)); }
    Z3D_ForwardLightBlock* Lights() {
        return forwardLight ? reinterpret_cast<Z3D_ForwardLightBlock*>(At(lightOffset)) : nullptr;
    }
    Draw* Draws() { return reinterpret_cast<Draw*>(At(drawOffset)); }
    Z3D_PacketPassEntry* Passes() { return reinterpret_cast<Z3D_PacketPassEntry*>(At(passOffset)); }
    Stream* Streams() { return reinterpret_cast<Stream*>(At(streamOffset)); }
    Texture* Textures() { return reinterpret_cast<Texture*>(At(textureOffset)); }

    void SetInstanceBuffer(Z3D_VertexBuffer* buffer, uint32_t offset);
    // count x 64 bytes of the instance buffer at its offset (no-overwrite);
    // null for 0 or when it cannot be locked.
    Z3D_InstanceRecord* LockInstances(uint32_t count);
    void UnlockInstances();
    // Appends at index instance-count of the destination (the constant area
    // when none is given); false when the destination has no room.
    bool AddInstance(const mth::Matrix4& m, uint32_t value, const float position[3],
                     Z3D_InstanceRecord* destination = nullptr);
    bool AddInstanceTransposed(const mth::Matrix4& m, uint32_t value, const float position[3],
                               Z3D_InstanceRecord* destination = nullptr);
    bool SetInstance(uint32_t index, const mth::Matrix4& m, uint32_t value, const float position[3],
                     Z3D_InstanceRecord* destination = nullptr);
    // The transposed 3 x 4 part only: the position and value stay.
    void SetTransform(const mth::Matrix4& m);
    void MarkUsed() { generation = Z3D_MeshPacketStamp; }
    bool AddDrawEntry(uint8_t passes, uint32_t layerMask, float biasScale);
    bool AddPassEntry(uint32_t layerMask, Z3D_PassPacket* pass);
    bool AddStream(Z3D_VertexBuffer* buffer, uint32_t stride, uint32_t offset, bool depth, uint8_t extra);
    bool SetStream(uint32_t index, Z3D_VertexBuffer* buffer, uint32_t offset);
    // Copies count float4 values (cut to the constant area) and drops the
    // extra binding.
    void SetConstants(uint32_t count, const float* data);
    // The world transform from the stored transposed rows (identity rows
    // for a null packet are the caller's business).
    mth::Matrix4 World() const;
    // The define words of a draw: (view | own OR | render packet) & own AND.
    void DrawDefines(const uint32_t view[4], uint32_t out[4]) const;
};

// The transposed 3 x 4 part, the position and the value.
void Z3D_StoreInstanceTransform(Z3D_InstanceRecord& record, const mth::Matrix4& m, uint32_t value,
                                const float position[3]);
