/*
 * Creates Direct3D 9 vertex and index buffers and recreates them on demand. Both classes work
 * alike: the constructor calls Restore, which drops the old object and makes a new one from the
 * stored size and usage, and Lock and Unlock keep the locked bit in step. A failed creation leaves
 * an object whose Lock returns false, so callers have to check the result.
 */
#include "render/device/Buffers.h"

#include <d3d9.h>

#include "render/device/Device.h"

namespace {

// Dynamic wins over system memory when both bits are set, because Direct3D 9 does not allow
// dynamic usage in the managed pool and dynamic buffers are kept in the default one. Likewise
// points win over N-patches, and both are ignored for index buffers.
void Usage(uint32_t usage, bool vertexBuffer, DWORD* d3dUsage, D3DPOOL* pool) {
    DWORD u = 0;
    if (usage & Z3D_BufferDynamic) u |= D3DUSAGE_DYNAMIC;
    if (usage & Z3D_BufferWriteOnly) u |= D3DUSAGE_WRITEONLY;
    if (vertexBuffer) {
        if (usage & Z3D_BufferPoints)
            u |= D3DUSAGE_POINTS;
        else if (usage & Z3D_BufferNPatches)
            u |= D3DUSAGE_NPATCHES;
    }
    *d3dUsage = u;
    *pool = (usage & Z3D_BufferDynamic) ? D3DPOOL_DEFAULT
            : (usage & Z3D_BufferSystemMemory) ? D3DPOOL_SYSTEMMEM
                                               : D3DPOOL_MANAGED;
}

IDirect3DDevice9* Device() { return g_Z3DDevice ? g_Z3DDevice->D3D() : nullptr; }

}  // namespace

uint32_t Z3D_BufferLockFlags(uint32_t usage, uint32_t lockFlags, bool vertexBuffer) {
    uint32_t flags = D3DLOCK_NOSYSLOCK;
    // Direct3D does not accept a read-only lock on a write-only buffer, so for such a vertex
    // buffer the request is dropped and the lock is made without it.
    if ((lockFlags & Z3D_LockReadOnly) && !(vertexBuffer && (usage & Z3D_BufferWriteOnly))) flags |= D3DLOCK_READONLY;
    // Discard and no-overwrite are valid only for buffers created as dynamic; for others the
    // request is silently left out.
    if (usage & Z3D_BufferDynamic) {
        if (lockFlags & Z3D_LockDiscard) flags |= D3DLOCK_DISCARD;
        if (lockFlags & Z3D_LockNoOverwrite) flags |= D3DLOCK_NOOVERWRITE;
    }
    return flags;
}

Z3D_VertexBuffer::Z3D_VertexBuffer(uint32_t size, uint32_t usageFlags) : usage(usageFlags) {
    kind = KindVertexBuffer;
    byteSize = size;
    flags = usageFlags;
    Restore();
    // Registered even if the creation above failed, so the device can still restore the buffer
    // later.
    if ((usage & Z3D_BufferDynamic) && g_Z3DDevice) g_Z3DDevice->RegisterResettable(this, true);
}

Z3D_VertexBuffer::~Z3D_VertexBuffer() {
    Release();
    if ((usage & Z3D_BufferDynamic) && g_Z3DDevice) g_Z3DDevice->RegisterResettable(this, false);
}

IDirect3DVertexBuffer9* Z3D_VertexBuffer::Buffer() const { return static_cast<IDirect3DVertexBuffer9*>(object); }

int Z3D_VertexBuffer::Restore() {
    // Releasing first lets Restore be called again on a live buffer without leaking the old one.
    Release();
    IDirect3DDevice9* d = Device();
    if (!d) return 0;
    DWORD u;
    D3DPOOL pool;
    Usage(usage, true, &u, &pool);
    IDirect3DVertexBuffer9* vb = nullptr;
    // The vertex format code is 0: the layout comes from a vertex declaration, not from the
    // buffer.
    if (d->CreateVertexBuffer(byteSize, u, 0, pool, &vb, nullptr) != D3D_OK) return 0;
    object = vb;
    flags &= ~Z3D_BufferRecreated;
    return 1;
}

void Z3D_VertexBuffer::Release() {
    // The device is told while the pointer is still held, so that it can drop its own record of
    // this buffer before the object goes.
    if (object && g_Z3DDevice) g_Z3DDevice->ForgetBuffer(Buffer());
    ReleaseObject();
    flags &= ~Z3D_BufferLocked;
}

bool Z3D_VertexBuffer::Lock(void** out, uint32_t offset, uint32_t size, uint32_t lockFlags) {
    *out = nullptr;
    if (!object || Buffer()->Lock(offset, size, out, Z3D_BufferLockFlags(usage, lockFlags, true)) != D3D_OK) {
        *out = nullptr;
        return false;
    }
    flags |= Z3D_BufferLocked;
    return true;
}

void Z3D_VertexBuffer::Unlock() {
    if (object) Buffer()->Unlock();
    flags &= ~Z3D_BufferLocked;
}

Z3D_IndexBuffer::Z3D_IndexBuffer(uint32_t count, uint32_t usageFlags) : usage(usageFlags), requestedCount(count) {
    kind = KindIndexBuffer;
    flags = usageFlags;
    Restore();
    if (object && (usage & Z3D_BufferDynamic) && g_Z3DDevice) g_Z3DDevice->RegisterResettable(this, true);
}

Z3D_IndexBuffer::~Z3D_IndexBuffer() {
    if ((usage & Z3D_BufferDynamic) && g_Z3DDevice) g_Z3DDevice->RegisterResettable(this, false);
    Release();
}

IDirect3DIndexBuffer9* Z3D_IndexBuffer::Buffer() const { return static_cast<IDirect3DIndexBuffer9*>(object); }

// The requested count is kept apart from indexCount, which stays 0 after a failure, so a later
// call can still ask for the full size. With 4-byte indices, a request for 0x40000000 comes to
// 0x100000000 bytes and is refused.
int Z3D_IndexBuffer::Restore() {
    Release();
    indexCount = 0;
    IDirect3DDevice9* d = Device();
    // The byte size must stay within 32 bits.
    if (!d || uint64_t(requestedCount) * IndexSize() > 0xFFFFFFFFull) return 0;
    DWORD u;
    D3DPOOL pool;
    Usage(usage, false, &u, &pool);
    IDirect3DIndexBuffer9* ib = nullptr;
    if (d->CreateIndexBuffer(requestedCount * IndexSize(), u, IndexSize() == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16, pool,
                             &ib, nullptr) != D3D_OK)
        return 0;
    object = ib;
    indexCount = requestedCount;
    byteSize = requestedCount * IndexSize();
    return 1;
}

void Z3D_IndexBuffer::Release() {
    if (object && g_Z3DDevice) g_Z3DDevice->ForgetBuffer(Buffer());
    ReleaseObject();
    flags &= ~Z3D_BufferLocked;
}

// Takes its range in indices and converts it to bytes: first 6 and count 12 with 2-byte indices
// lock 24 bytes from offset 12.
bool Z3D_IndexBuffer::Lock(void** out, uint32_t first, uint32_t count, uint32_t lockFlags) {
    *out = nullptr;
    if (!object ||
        Buffer()->Lock(first * IndexSize(), count * IndexSize(), out, Z3D_BufferLockFlags(usage, lockFlags, false)) !=
            D3D_OK) {
        *out = nullptr;
        return false;
    }
    flags |= Z3D_BufferLocked;
    return true;
}

void Z3D_IndexBuffer::Unlock() {
    if (object) Buffer()->Unlock();
    flags &= ~Z3D_BufferLocked;
}
