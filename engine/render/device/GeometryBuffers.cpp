/*
 * Hands out vertex and index memory in two ways: long-lived buffers of their own, and slices of a
 * per-frame pool. Within a frame the pool's cursors only move forward; NewFrame switches buffers,
 * rewinds the cursors and publishes the frame number that LockWith stamps on handles. A handle or
 * stream given a pool buffer takes no reference, so the kind bits or the shared flag tell the
 * destroy functions whether to drop it. Pair each successful lock with its unlock.
 */
#include "render/device/GeometryBuffers.h"

#include <algorithm>
#include <cstring>

uint32_t g_Z3D_GeometryFrame = 0;

namespace {

// Both low bits must be set for a dynamic buffer: 2 gives write-only alone, 3 adds dynamic, and
// 0x23 is dynamic with 32-bit indices.
uint32_t UsageOf(uint32_t kind) {
    uint32_t usage = Z3D_BufferWriteOnly;
    if ((kind & 3) == 3) usage |= Z3D_BufferDynamic;
    if (kind & 0x20) usage |= Z3D_BufferIndex32;
    return usage;
}

void Drop(Z3D_GpuResource* r) {
    if (r) r->DropReference();
}

}  // namespace

Z3D_VertexBuffer* Z3D_CreateVertexBuffer(uint32_t byteSize, uint32_t kind) {
    return new Z3D_VertexBuffer(byteSize, UsageOf(kind) & ~Z3D_BufferIndex32);
}

Z3D_IndexBuffer* Z3D_CreateIndexBuffer(uint32_t indexCount, uint32_t kind) {
    return new Z3D_IndexBuffer(indexCount, UsageOf(kind));
}

Z3D_GeometryBuffer* Z3D_GeometryBuffer::Create() { return new Z3D_GeometryBuffer; }

Z3D_GeometryBuffer* Z3D_CreateGeometryBuffer(uint32_t byteSize, const char*, bool dynamic) {
    auto* h = new Z3D_GeometryBuffer;
    h->size = byteSize;
    // The handle is static even when dynamic is set, because it owns its buffer and Destroy must
    // drop it; dynamic changes only the buffer's usage.
    h->kindWord = Z3D_GeometryBuffer::KindStatic;
    h->buffer = Z3D_CreateVertexBuffer(byteSize, dynamic ? 3 : 2);
    return h;
}

bool Z3D_GeometryBuffer::Lock(void** out, bool restamp) { return LockWith(out, 0, size, 0, restamp); }

bool Z3D_GeometryBuffer::LockRange(void** out, uint32_t byteOffset, uint32_t byteCount, bool restamp) {
    return LockWith(out, byteOffset, byteCount, Z3D_LockNoOverwrite, restamp);
}

bool Z3D_GeometryBuffer::LockWith(void** out, uint32_t byteOffset, uint32_t byteCount, uint32_t lock, bool restamp) {
    *out = nullptr;
    if (!buffer || !buffer->Lock(out, byteOffset, byteCount, lock)) return false;
    // Only the two kind bits survive a restamp: the format id becomes zero and the low 24 bits
    // take the current frame number.
    if (restamp) kindWord = Kind() | (g_Z3D_GeometryFrame & 0xFFFFFF);
    return true;
}

void Z3D_GeometryBuffer::UnlockIfLocked() {
    if (buffer && (buffer->flags & Z3D_BufferLocked)) buffer->Unlock();
}

void Z3D_GeometryBuffer::Destroy(Z3D_GeometryBuffer* h) {
    if (!h) return;
    // A dynamic handle points into the shared buffers: only the handle goes.
    if (h->Kind() == KindStatic) Drop(h->buffer);
    delete h;
}

bool Z3D_IndexStream::Lock(void** out) {
    *out = nullptr;
    // A dynamic stream is rewritten whole, so discard lets the driver supply fresh memory instead
    // of waiting for draws that still read the old.
    return buffer && buffer->Lock(out, 0, indexCount, dynamic ? uint32_t(Z3D_LockDiscard) : 0u);
}

void Z3D_IndexStream::Unlock() {
    if (buffer) buffer->Unlock();
}

Z3D_IndexStream* Z3D_CreateIndexStream(uint32_t indexCount, uint32_t indexSize, const void*, int32_t value,
                                       bool dynamic) {
    auto* s = new Z3D_IndexStream;
    s->dynamic = dynamic ? 1 : 0;
    s->indexCount = indexCount;
    s->indexSize = indexSize == 4 ? 4 : 2;
    s->value = value;
    s->buffer = Z3D_CreateIndexBuffer(indexCount, (s->indexSize == 4 ? 0x20 : 0) | (dynamic ? 3 : 2));
    return s;
}

void Z3D_DestroyIndexStream(Z3D_IndexStream* s) {
    if (!s) return;
    if (!s->shared) Drop(s->buffer);
    delete s;
}

bool Z3D_DynamicGeometry::Create() {
    Release();
    for (int i = 0; i < 2; ++i) {
        vertices[i] = Z3D_CreateVertexBuffer(VertexBytes, 3);
        indices[i] = Z3D_CreateIndexBuffer(IndexCount, 3);
    }
    currentVertices = vertices[0];
    currentIndices = indices[0];
    vertexOffset = indexOffset = 0;
    return vertices[0]->Buffer() && vertices[1]->Buffer() && indices[0]->Buffer() && indices[1]->Buffer();
}

void Z3D_DynamicGeometry::Release() {
    Drop(quadIndices_);
    quadIndices_ = nullptr;
    quadQuads_ = 0;
    for (const Outgrown& o : outgrown_) Drop(o.buffer);
    outgrown_.clear();
    for (int i = 0; i < 2; ++i) {
        Drop(vertices[i]);
        Drop(indices[i]);
        vertices[i] = nullptr;
        indices[i] = nullptr;
    }
    currentVertices = nullptr;
    currentIndices = nullptr;
}

void Z3D_DynamicGeometry::NewFrame() {
    ++frameCounter;
    g_Z3D_GeometryFrame = frameCounter;
    // Frame parity picks the buffer, so one filled in frame 6 is next written in frame 8; the
    // no-overwrite locks rely on the GPU having finished with it by then.
    currentVertices = vertices[frameCounter & 1];
    currentIndices = indices[frameCounter & 1];
    vertexOffset = indexOffset = 0;
    // Two frames on, nothing drawn with an outgrown buffer is in flight.
    std::erase_if(outgrown_, [this](const Outgrown& o) {
        // Unsigned subtraction stays right when the counter wraps. A buffer outgrown in frame 10
        // gives 1 in frame 11 (kept) and 2 in frame 12 (dropped).
        if (frameCounter - o.frame < 2) return false;
        Drop(o.buffer);
        return true;
    });
}

void Z3D_FillQuadIndices(uint16_t* out, uint32_t quads) {
    for (uint32_t i = 0; i < quads; ++i) {
        // Quad 1 yields 4, 5, 6, 6, 7, 4. The last quad MaxQuads allows, 16383, has b = 65532 and
        // ends at 65535, the 16-bit limit.
        const auto b = uint16_t(4 * i);
        const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
        std::memcpy(out + 6 * i, six, sizeof six);
    }
}

Z3D_IndexBuffer* Z3D_DynamicGeometry::QuadIndices(uint32_t quads) {
    if (quads > MaxQuads) return nullptr;
    if (quadIndices_ && quadQuads_ >= quads) return quadIndices_;
    // Zero quads still make room for one. The old buffer stays current until the new one is
    // filled, so a failure here leaves it in place for smaller requests.
    Z3D_IndexBuffer* grown = Z3D_CreateIndexBuffer(6 * std::max(quads, 1u), 2);
    void* out = nullptr;
    if (!grown->Buffer() || !grown->Lock(&out, 0, 0, 0)) {
        Drop(grown);
        return nullptr;
    }
    Z3D_FillQuadIndices(static_cast<uint16_t*>(out), std::max(quads, 1u));
    grown->Unlock();
    if (quadIndices_) outgrown_.push_back({quadIndices_, frameCounter});
    quadIndices_ = grown;
    quadQuads_ = std::max(quads, 1u);
    return grown;
}

bool Z3D_DynamicGeometry::LockVertices(uint32_t byteCount, uint32_t formatId, Z3D_GeometryBuffer* h, void** out) {
    *out = nullptr;
    if (!currentVertices || uint64_t(vertexOffset) + byteCount > VertexBytes) return false;
    if (!currentVertices->Lock(out, vertexOffset, byteCount, Z3D_LockNoOverwrite)) return false;
    h->offset = vertexOffset;
    h->size = byteCount;
    h->buffer = currentVertices;
    // Format id 5 in frame 0x12 packs to 0x85000012. The handle is filled only after the lock
    // succeeds, so a failure leaves it unchanged.
    h->kindWord = Z3D_GeometryBuffer::KindDynamic | (formatId & 0x3F) << 24 | (frameCounter & 0xFFFFFF);
    vertexOffset += byteCount;
    return true;
}

void Z3D_DynamicGeometry::UnlockVertices() {
    if (currentVertices) currentVertices->Unlock();
}

bool Z3D_DynamicGeometry::ReserveVertices(uint32_t byteCount, Z3D_VertexBuffer** buffer, uint32_t* offset,
                                          uint32_t alignment) {
    // Rounds up to a multiple of alignment, which must be a power of two, or 0 for none: offset
    // 100 with alignment 32 becomes 128.
    const uint64_t aligned = alignment ? (uint64_t(vertexOffset) + alignment - 1) & ~uint64_t(alignment - 1)
                                       : vertexOffset;
    if (aligned + byteCount > VertexBytes) return false;
    *buffer = currentVertices;
    *offset = uint32_t(aligned);
    vertexOffset = uint32_t(aligned + byteCount);
    return true;
}

int32_t Z3D_DynamicGeometry::LockIndices(uint32_t count, uint32_t indexSize, Z3D_IndexStream* stream, void** out) {
    *out = nullptr;
    // indexOffset counts bytes, while the buffer lock and the returned value count 16-bit units.
    // With indexOffset 12, six 2-byte indices end at byte 24 and the call returns 6.
    const uint64_t end = uint64_t(indexOffset) + uint64_t(count) * indexSize;
    if (!currentIndices || end > uint64_t(IndexCount) * 2) return -1;
    const uint32_t first = indexOffset / 2;
    if (!currentIndices->Lock(out, first, count * indexSize / 2, Z3D_LockNoOverwrite)) return -1;
    stream->buffer = currentIndices;
    stream->shared = 1;
    indexOffset = uint32_t(end);
    return int32_t(first);
}

void Z3D_DynamicGeometry::UnlockIndices() {
    if (currentIndices) currentIndices->Unlock();
}

Z3D_IndexStreamSet::Z3D_IndexStreamSet(uint32_t rangeCount, uint32_t streamCount, uint32_t kind) : primitiveKind(kind) {
    SetRangeCount(rangeCount);
    SetStreamCount(streamCount);
}

Z3D_IndexStreamSet::~Z3D_IndexStreamSet() {
    DestroyStreams();
    delete[] ranges;
}

// Shrinking keeps the array and its first n ranges; growing discards the old contents. rangeCount
// is not a capacity, so going from 8 to 3 and then to 5 allocates anew.
void Z3D_IndexStreamSet::SetRangeCount(uint32_t n) {
    // Growing always starts from zeroed ranges, even within the old array.
    if (ranges && n <= rangeCount) {
        rangeCount = n;
        return;
    }
    delete[] ranges;
    ranges = n ? new Range[n]() : nullptr;
    rangeCount = n;
}

void Z3D_IndexStreamSet::SetRange(uint32_t index, const Range& range) {
    if (index < rangeCount) ranges[index] = range;
}

void Z3D_IndexStreamSet::RemoveRange(uint32_t index) {
    if (!ranges || index >= rangeCount) return;
    std::memmove(ranges + index, ranges + index + 1, sizeof(Range) * (rangeCount - index - 1));
    --rangeCount;
}

void Z3D_IndexStreamSet::SetStreamCount(uint32_t n) {
    DestroyStreams();
    if (n == 0) return;
    streams = new Z3D_IndexStream*[n]();
    streamCount = n;
}

void Z3D_IndexStreamSet::DestroyStreams() {
    for (uint32_t i = 0; i < streamCount; ++i) Z3D_DestroyIndexStream(streams[i]);
    delete[] streams;
    streams = nullptr;
    streamCount = 0;
}

void Z3D_IndexStreamSet::SetStream(uint32_t slot, uint32_t indexCount, uint32_t indexSize, const void* data,
                                   int32_t value, bool dynamic) {
    if (slot >= streamCount) return;
    Z3D_IndexStream*& s = streams[slot];
    // A stream that owns its buffer, matches in index size and usage and is large enough is kept
    // as it is, which saves creating a buffer.
    if (s && s->buffer && !s->shared && s->indexSize == indexSize && s->dynamic == uint32_t(dynamic) &&
        s->indexCount >= indexCount)
        return;
    Z3D_DestroyIndexStream(s);
    s = Z3D_CreateIndexStream(indexCount, indexSize, data, value, dynamic);
}

void Z3D_IndexStreamSet::SetSharedStream(uint32_t slot, uint32_t indexCount, uint32_t indexSize, int32_t value) {
    if (slot >= streamCount) return;
    Z3D_DestroyIndexStream(streams[slot]);
    // The stream starts without a buffer; LockIndices lends it one, and shared keeps
    // Z3D_DestroyIndexStream from dropping that.
    auto* s = new Z3D_IndexStream;
    s->indexCount = indexCount;
    s->indexSize = indexSize;
    s->value = value;
    s->shared = 1;
    streams[slot] = s;
}

void Z3D_IndexStreamSet::FillStream(uint32_t slot, const void* source, uint32_t vertexCount) {
    if (slot >= streamCount || !streams[slot]) return;
    Z3D_IndexStream* s = streams[slot];
    void* out = nullptr;
    if (!s->Lock(&out)) return;
    // No source length is passed, so source must hold the stream's full indexCount times indexSize
    // bytes.
    std::memcpy(out, source, size_t(s->indexCount) * s->indexSize);
    s->Unlock();
    s->vertexCount = vertexCount;
}
