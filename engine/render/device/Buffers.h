#pragma once

// Vertex and index buffers as reference-counted GPU resource objects.
// Dynamic buffers live in the default pool: they register with the device,
// which releases them before a reset and makes them again after it; static
// buffers are managed and survive resets on their own.

#include <cstdint>

#include "render/device/GpuResource.h"

struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;

enum : uint32_t {
    Z3D_BufferDynamic = 0x1,
    Z3D_BufferWriteOnly = 0x2,
    Z3D_BufferPoints = 0x4,
    Z3D_BufferNPatches = 0x8,
    Z3D_BufferSystemMemory = 0x10,
    Z3D_BufferIndex32 = 0x20,
    Z3D_BufferLocked = 0x2000,
    Z3D_BufferRecreated = 0x4000,
};

enum : uint32_t {
    Z3D_LockReadOnly = 0x100,
    Z3D_LockNoOverwrite = 0x200,
    Z3D_LockDiscard = 0x400,
};

// The Direct3D lock flags of a buffer's lock request.
uint32_t Z3D_BufferLockFlags(uint32_t usage, uint32_t lockFlags, bool vertexBuffer);

class Z3D_VertexBuffer final : public Z3D_GpuResource {
public:
    Z3D_VertexBuffer(uint32_t byteSize, uint32_t usage);
    ~Z3D_VertexBuffer() override;
    // Size 0 locks the whole buffer; false (pointer null) when the lock fails.
    bool Lock(void** out, uint32_t byteOffset, uint32_t byteSize, uint32_t lockFlags);
    void Unlock();
    int Restore() override;
    void Release() override;
    IDirect3DVertexBuffer9* Buffer() const;

    uint32_t usage;
};

class Z3D_IndexBuffer final : public Z3D_GpuResource {
public:
    Z3D_IndexBuffer(uint32_t indexCount, uint32_t usage);
    ~Z3D_IndexBuffer() override;
    bool Lock(void** out, uint32_t firstIndex, uint32_t indexCount, uint32_t lockFlags);
    void Unlock();
    int Restore() override;
    void Release() override;
    IDirect3DIndexBuffer9* Buffer() const;
    uint32_t IndexSize() const { return (usage & Z3D_BufferIndex32) ? 4 : 2; }

    uint32_t usage;
    uint32_t indexCount = 0;  // 0 when creation failed
    uint32_t requestedCount;
};
