/*
 * Builds and fills the two kinds of packet the drawer reads: render packets with geometry and draw
 * ranges, and mesh packets with per-object state. A packet is one zeroed block, a header followed
 * by its arrays, whose places are kept as 16-bit offsets. Create fixes the capacities, the Add
 * methods fill the arrays in order and return false when full, and Clear or Reset empties the
 * packet for reuse. Buffers, passes and declarations are held as plain pointers and are not
 * released with the packet.
 */
#include "render/device/Packets.h"

#include <algorithm>
#include <cstring>

#include "core/Allocator.h"
#include "render/device/Buffers.h"
#include "render/device/PassPacket.h"

// count and bytes follow the live blocks, while made only grows and so shows how often a packet
// had to be allocated.
Z3D_PacketStatistics g_Z3D_RenderPacketStats, g_Z3D_MeshPacketStats;

// Number of indices for n primitives: ten triangles need 30 as a list but 12 as a strip or fan.
// The drawer uses it to join neighbouring entries into one draw.
uint32_t Z3D_PrimitiveIndexCount(uint32_t code, uint32_t n) {
    switch (code) {
        case 0: return 3 * n;
        case 1: return 2 * n;
        case 2: return 4 * n;
        case 3: return n;
        case 4: case 7: return n + 2;
        case 5: return n + 1;
        case 6: return 2 * n + 2;
        default: return 0;
    }
}

namespace {

// Offsets and the block size are 16-bit: a layout past that is refused.
constexpr uint32_t kMaxBlock = 0xFFFF;

// The counters change only after a successful allocation, so a failed one leaves nothing to undo.
// The block is zeroed because no constructor runs on it.
void* AllocBlock(uint32_t bytes, Z3D_PacketStatistics& stats) {
    void* block = mem::GetAllocator().TryAllocAligned(bytes, 16);
    if (!block) return nullptr;
    std::memset(block, 0, bytes);
    ++stats.count;
    ++stats.made;
    stats.bytes += bytes;
    return block;
}

// The size must be the one given to AllocBlock, or the byte total drifts; callers take it from the
// packet's blockSize.
void FreeBlock(void* block, uint32_t bytes, Z3D_PacketStatistics& stats) {
    if (!block) return;
    --stats.count;
    stats.bytes -= bytes;
    mem::GetAllocator().FreeAligned(block);
}

// Pass entries hold a pointer: behind an odd number of 4-byte aligned draw
// entries they start at the next pointer boundary.
constexpr uint32_t PassEntryOffset(uint32_t end) {
    // Rounds up to a power-of-two alignment. With an alignment of 8, an end of 60 gives (60 + 7) &
    // ~7 = 64, and 64 stays 64.
    constexpr uint32_t a = alignof(Z3D_PacketPassEntry);
    return (end + a - 1) & ~(a - 1);
}

}  // namespace

// ---- render packets ----

Z3D_RenderPacket* Z3D_RenderPacket::Create(uint32_t streams, uint32_t draws, uint32_t passes) {
    // Counts and capacities are stored in single bytes.
    if (streams > 255 || draws > 255 || passes > 255) return nullptr;
    // The order in the block is header, streams, draws, passes. The size test below covers the
    // last offset too, so the 16-bit casts lose nothing.
    const uint32_t drawOffset = sizeof(Z3D_RenderPacket) + uint32_t(sizeof(Stream)) * streams;
    const uint32_t passOffset = PassEntryOffset(drawOffset + uint32_t(sizeof(Draw)) * draws);
    const uint32_t size = passOffset + uint32_t(sizeof(Z3D_PacketPassEntry)) * passes;
    if (size > kMaxBlock) return nullptr;
    auto* p = static_cast<Z3D_RenderPacket*>(AllocBlock(size, g_Z3D_RenderPacketStats));
    if (!p) return nullptr;
    p->streamCapacity = uint8_t(streams);
    p->drawCapacity = uint8_t(draws);
    p->passCapacity = uint8_t(passes);
    p->drawOffset = uint16_t(drawOffset);
    p->passOffset = uint16_t(passOffset);
    p->blockSize = uint16_t(size);
    // Needed although the block is zeroed, because some defaults are not zero, such as the 1 in
    // parameters[3].
    p->Clear();
    return p;
}

// A packet that is large enough is emptied and reused, and never shrinks. Otherwise the old one is
// released first, so the caller must take the returned pointer in every case; if the allocation
// fails it is null and the old packet is gone.
Z3D_RenderPacket* Z3D_RenderPacket::Realloc(Z3D_RenderPacket* p, uint32_t streams, uint32_t draws, uint32_t passes) {
    if (p && p->streamCapacity >= streams && p->drawCapacity >= draws && p->passCapacity >= passes) {
        p->Clear();
        return p;
    }
    Release(p);
    return Create(streams, draws, passes);
}

void Z3D_RenderPacket::Release(Z3D_RenderPacket* p) {
    if (p) FreeBlock(p, p->blockSize, g_Z3D_RenderPacketStats);
}

// Empties the packet but leaves capacities, offsets and block size, which describe the allocation.
// Array contents stay and are overwritten by the next Add calls.
void Z3D_RenderPacket::Clear() {
    streamCount = drawCount = passCount = 0;
    generation = 0;
    owner = nullptr;
    vertexCount = 0;
    indices = depthIndices = nullptr;
    merged = Merged{};
    parameters[0] = parameters[1] = parameters[2] = 0.0f;
    parameters[3] = 1.0f;
    std::memset(defines, 0, sizeof(defines));
}

bool Z3D_RenderPacket::AddStream(Z3D_VertexBuffer* buffer, uint32_t stride, uint32_t offset) {
    if (streamCount >= streamCapacity) return false;
    Streams()[streamCount++] = Stream{buffer, stride, offset};
    return true;
}

// Replaces a stream added before; its stride stays. The index is checked against the count, not
// the capacity, so this cannot add one.
bool Z3D_RenderPacket::SetStream(uint32_t index, Z3D_VertexBuffer* buffer, uint32_t offset) {
    if (index >= streamCount) return false;
    Streams()[index].buffer = buffer;
    Streams()[index].offset = offset;
    return true;
}

bool Z3D_RenderPacket::AddDrawEntry(uint32_t first, uint32_t primitiveCount, uint8_t primitive, uint8_t passes,
                                    uint32_t layerMask, bool indexed, bool doubleSided, float biasScale) {
    if (drawCount >= drawCapacity) return false;
    Draw* d = Draws();
    // An entry's passes start where those of the previous one end: entries with 2, 1 and 3 passes
    // start at 0, 2 and 3. Pass entries therefore have to be added in the same order as the draw
    // entries.
    const uint8_t firstPass = drawCount ? uint8_t(d[drawCount - 1].firstPass + d[drawCount - 1].passCount) : 0;
    d[drawCount++] = Draw{passes, firstPass, primitive,
                          uint8_t((doubleSided ? Draw::DoubleSided : 0) | (indexed ? Draw::Indexed : 0)), layerMask,
                          first, primitiveCount, biasScale};
    return true;
}

namespace {

Z3D_PacketPassEntry PassEntry(uint32_t layerMask, Z3D_PassPacket* pass) {
    // The size is copied when the entry is made, so it does not follow a later change of the pass.
    // A null pass is accepted with size 0, and the drawer skips it.
    return Z3D_PacketPassEntry{layerMask, pass, pass ? uint32_t(pass->blockSize) : 0u};
}

}  // namespace

bool Z3D_RenderPacket::AddPassEntry(uint32_t layerMask, Z3D_PassPacket* pass) {
    if (passCount >= passCapacity) return false;
    Passes()[passCount++] = PassEntry(layerMask, pass);
    return true;
}

// An entry that does not exist is ignored without notice. The merged group is not adjusted and has
// to be set again if its range changes.
void Z3D_RenderPacket::SetDrawRange(uint32_t entry, uint32_t first, uint32_t primitiveCount) {
    if (entry >= drawCount) return;
    Draws()[entry].first = first;
    Draws()[entry].primitiveCount = primitiveCount;
}

void Z3D_RenderPacket::SetDrawFirst(uint32_t entry, uint32_t first) {
    if (entry < drawCount) Draws()[entry].first = first;
}

// The group always stands for the first entryCount draw entries. The count is not checked here;
// Stamp and the drawer limit it to the entries present.
void Z3D_RenderPacket::SetMergedGroup(uint8_t entryCount, uint32_t first, uint32_t primitiveCount, uint8_t primitive) {
    merged = Merged{entryCount, 0, primitive, first, primitiveCount};
}

// Call it after the draw entries and the merged group are set, since the pass total is taken from
// them: entries with 2, 1 and 3 passes and a group of two give 3. A cleared packet has generation
// 0.
void Z3D_RenderPacket::Stamp(void* newOwner) {
    owner = newOwner;
    generation = Z3D_PacketStamp;
    uint32_t total = 0;
    const uint32_t n = std::min<uint32_t>(merged.entryCount, drawCount);
    for (uint32_t i = 0; i < n; ++i) total += Draws()[i].passCount;
    merged.passTotal = uint8_t(total);
}

// ---- mesh packets ----

Z3D_MeshPacket* Z3D_MeshPacket::Create(uint32_t instances, uint32_t draws, uint32_t passes, uint32_t constants,
                                       uint32_t streams, uint32_t textures, bool forwardLight) {
    // Instances have a 16-bit capacity, the other arrays a byte.
    if (instances > 0xFFFF || draws > 255 || passes > 255 || constants > 255 || streams > 255 || textures > 255)
        return nullptr;
    const uint32_t header = sizeof(Z3D_MeshPacket);
    // A constant is four floats, 16 bytes. Instances get no area of their own, and the light block
    // takes room only when asked for.
    const uint32_t light = header + 16 * constants;
    const uint32_t draw = light + (forwardLight ? uint32_t(sizeof(Z3D_ForwardLightBlock)) : 0);
    const uint32_t pass = PassEntryOffset(draw + uint32_t(sizeof(Draw)) * draws);
    const uint32_t stream = pass + uint32_t(sizeof(Z3D_PacketPassEntry)) * passes;
    const uint32_t texture = stream + uint32_t(sizeof(Stream)) * streams;
    const uint32_t size = texture + uint32_t(sizeof(Texture)) * textures;
    if (size > kMaxBlock) return nullptr;
    auto* p = static_cast<Z3D_MeshPacket*>(AllocBlock(size, g_Z3D_MeshPacketStats));
    if (!p) return nullptr;
    p->instanceCapacity = uint16_t(instances);
    p->drawCapacity = uint8_t(draws);
    p->passCapacity = uint8_t(passes);
    p->constantCount = uint8_t(constants);
    p->streamCapacity = uint8_t(streams);
    p->textureCapacity = uint8_t(textures);
    p->forwardLight = forwardLight ? 1 : 0;
    // Both offsets are the same: instance records stored in the packet lie in the constant area
    // and overwrite the constants there.
    p->instanceOffset = p->constantOffset = uint16_t(header);
    p->lightOffset = uint16_t(light);
    p->drawOffset = uint16_t(draw);
    p->passOffset = uint16_t(pass);
    p->streamOffset = uint16_t(stream);
    p->textureOffset = uint16_t(texture);
    p->blockSize = uint16_t(size);
    p->Reset();
    return p;
}

Z3D_MeshPacket* Z3D_MeshPacket::Realloc(Z3D_MeshPacket* p, uint32_t instances, uint32_t draws, uint32_t passes,
                                        uint32_t constants, uint32_t streams, uint32_t textures, bool forwardLight) {
    // Lights must match exactly, while the other sizes may be larger. A reused packet keeps its
    // larger constant count, and the drawer uploads that many.
    if (p && p->instanceCapacity >= instances && p->drawCapacity >= draws && p->passCapacity >= passes &&
        p->constantCount >= constants && p->streamCapacity >= streams && p->textureCapacity >= textures &&
        (p->forwardLight != 0) == forwardLight) {
        p->Reset();
        return p;
    }
    Release(p);
    return Create(instances, draws, passes, constants, streams, textures, forwardLight);
}

void Z3D_MeshPacket::Release(Z3D_MeshPacket* p) {
    if (p) FreeBlock(p, p->blockSize, g_Z3D_MeshPacketStats);
}

// Returns the state to defaults but keeps the layout, the constant count and the constants' old
// contents. Clearing the render pointer means Draw ignores the packet until it is set again.
void Z3D_MeshPacket::Reset() {
    instanceCount = 0;
    drawCount = passCount = streamCount = textureCount = 0;
    own = Z3D_InstanceRecord{};
    generation = 0;
    renderFlags = objectFlags = 0;
    render = nullptr;
    materialDeclaration = depthDeclaration = nullptr;
    materialFormat = 0;
    extraKind = 0;
    extraStride = 0;
    extraResource = nullptr;
    extraSampler = 0;
    std::memset(orDefines, 0, sizeof(orDefines));
    // All ones here and zeros in orDefines let the defines of view and render packet through
    // unchanged.
    std::memset(andDefines, 0xFF, sizeof(andDefines));
    biasScale = 1.0f;
    lightPosition[0] = lightPosition[1] = lightPosition[2] = lightRadius = 0.0f;
    instanceBuffer = nullptr;
    instanceBufferOffset = 0;
    colors[0] = colors[1] = colors[2] = 0xFF000000u;
    enabledEntries = 0xFFFFFFFFu;
    callback = nullptr;
    querySlot = NoQuery;
    // Zero counts are enough to hide the old lights, since the drawer reads only as many as are
    // counted.
    if (Z3D_ForwardLightBlock* lights = Lights()) std::memset(lights->counts, 0, sizeof(lights->counts));
}

void Z3D_MeshPacket::SetInstanceBuffer(Z3D_VertexBuffer* buffer, uint32_t offset) {
    instanceBuffer = buffer;
    instanceBufferOffset = offset;
}

// Maps room for count records from the buffer offset on, for use as the destination of the Add
// methods. It does not change instanceCount.
Z3D_InstanceRecord* Z3D_MeshPacket::LockInstances(uint32_t count) {
    if (count == 0 || !instanceBuffer) return nullptr;
    void* data = nullptr;
    if (!instanceBuffer->Lock(&data, instanceBufferOffset, count * uint32_t(sizeof(Z3D_InstanceRecord)),
                              Z3D_LockNoOverwrite))
        return nullptr;
    return static_cast<Z3D_InstanceRecord*>(data);
}

// Has an effect only when instanceCount is not 0, so add the instances before calling it.
void Z3D_MeshPacket::UnlockInstances() {
    if (instanceCount && instanceBuffer) instanceBuffer->Unlock();
}

namespace {

// The 3 x 4 part, transposed: the shader reads each row as a register.
void StoreTransposed(Z3D_InstanceRecord& r, const mth::Matrix4& m) {
    // The translation in row 3 of the matrix lands in the last column: (5, 6, 7) becomes
    // transform[0][3], [1][3] and [2][3]. The matrix's fourth column is dropped.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) r.transform[row][col] = m.m[col][row];
}

}  // namespace

void Z3D_StoreInstanceTransform(Z3D_InstanceRecord& r, const mth::Matrix4& m, uint32_t value, const float position[3]) {
    StoreTransposed(r, m);
    for (int i = 0; i < 3; ++i) r.position[i] = position ? position[i] : 0.0f;
    r.value = value;
}

namespace {

// Room for record index in the destination: the constant area by default,
// a caller's memory otherwise (its size is the caller's business).
Z3D_InstanceRecord* Slot(Z3D_MeshPacket& p, uint32_t index, Z3D_InstanceRecord* destination) {
    if (destination) return index < p.instanceCapacity ? destination + index : nullptr;
    // Tests the end of the record rather than its start, so a partly fitting one is refused. In
    // the packet the limit is the constant area, not the instance capacity.
    if ((index + 1) * sizeof(Z3D_InstanceRecord) > 16u * p.constantCount) return nullptr;
    return reinterpret_cast<Z3D_InstanceRecord*>(p.At(p.instanceOffset)) + index;
}

// Copies rows as they are, so the matrix must already be transposed, with its translation in the
// fourth column.
void StoreRows(Z3D_InstanceRecord& r, const mth::Matrix4& m, uint32_t value, const float position[3]) {
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) r.transform[row][col] = m.m[row][col];
    for (int i = 0; i < 3; ++i) r.position[i] = position ? position[i] : 0.0f;
    r.value = value;
}

}  // namespace

// A full destination returns false and leaves the count alone. The same destination start has to
// be passed for every instance, because the count is used as the index into it.
bool Z3D_MeshPacket::AddInstance(const mth::Matrix4& m, uint32_t value, const float position[3],
                                 Z3D_InstanceRecord* destination) {
    Z3D_InstanceRecord* r = Slot(*this, instanceCount, destination);
    if (!r) return false;
    StoreRows(*r, m, value, position);
    ++instanceCount;
    return true;
}

bool Z3D_MeshPacket::AddInstanceTransposed(const mth::Matrix4& m, uint32_t value, const float position[3],
                                           Z3D_InstanceRecord* destination) {
    Z3D_InstanceRecord* r = Slot(*this, instanceCount, destination);
    if (!r) return false;
    Z3D_StoreInstanceTransform(*r, m, value, position);
    ++instanceCount;
    return true;
}

// Overwrites a record without touching instanceCount, so writing past the count does not make the
// instance visible to the drawer.
bool Z3D_MeshPacket::SetInstance(uint32_t index, const mth::Matrix4& m, uint32_t value, const float position[3],
                                 Z3D_InstanceRecord* destination) {
    Z3D_InstanceRecord* r = Slot(*this, index, destination);
    if (!r) return false;
    StoreRows(*r, m, value, position);
    return true;
}

// Undoes SetTransform: the last column returns to row 3 as the translation, and the dropped fourth
// column is filled in as 0, 0, 0, 1.
mth::Matrix4 Z3D_MeshPacket::World() const {
    mth::Matrix4 w = mth::Matrix4::Identity();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) w.m[col][row] = own.transform[row][col];
    w.m[0][3] = w.m[1][3] = w.m[2][3] = 0.0f;
    w.m[3][3] = 1.0f;
    return w;
}

// Changes the matrix only. The record's position and value are uploaded separately and have to be
// set on their own.
void Z3D_MeshPacket::SetTransform(const mth::Matrix4& m) { StoreTransposed(own, m); }

// Entry i overrides entry i of the render packet. Adding one makes the drawer use this list for
// the whole mesh, so add one for every entry that should be drawn.
bool Z3D_MeshPacket::AddDrawEntry(uint8_t passes, uint32_t layerMask, float bias) {
    if (drawCount >= drawCapacity) return false;
    Draw* d = Draws();
    const uint8_t firstPass = drawCount ? uint8_t(d[drawCount - 1].firstPass + d[drawCount - 1].passCount) : 0;
    d[drawCount++] = Draw{passes, firstPass, layerMask, bias};
    return true;
}

bool Z3D_MeshPacket::AddPassEntry(uint32_t layerMask, Z3D_PassPacket* pass) {
    if (passCount >= passCapacity) return false;
    Passes()[passCount++] = PassEntry(layerMask, pass);
    return true;
}

bool Z3D_MeshPacket::AddStream(Z3D_VertexBuffer* buffer, uint32_t stride, uint32_t offset, bool depth, uint8_t extra) {
    if (streamCount >= streamCapacity) return false;
    Stream& s = Streams()[streamCount++];
    // Clears what an earlier use of the packet left in the slot.
    s = Stream{};
    s.buffer = buffer;
    s.stride = stride;
    s.offset = offset;
    // Zero keeps the stream out of depth and shadow passes, though it still takes up its stream
    // number there.
    s.depth = depth ? 1 : 0;
    s.extra = extra;
    return true;
}

bool Z3D_MeshPacket::SetStream(uint32_t index, Z3D_VertexBuffer* buffer, uint32_t offset) {
    if (index >= streamCount) return false;
    Streams()[index].buffer = buffer;
    Streams()[index].offset = offset;
    return true;
}

void Z3D_MeshPacket::SetConstants(uint32_t count, const float* data) {
    // Extra input is cut off at the packet's constant count. The extra resource is switched off
    // even when there is no data, so it has to be set after this call.
    const uint32_t n = std::min<uint32_t>(count, constantCount);
    if (data && n) std::memcpy(Constants(), data, size_t(n) * 16);
    extraKind = 0;
}

// The AND comes last, so a mesh can remove a define that view or render packet asks for: view 1,
// own 2 and render 4 with an AND mask of 0xFFFFFFFE give 6. A null view counts as no defines.
void Z3D_MeshPacket::DrawDefines(const uint32_t view[4], uint32_t out[4]) const {
    for (int i = 0; i < 4; ++i)
        out[i] = ((view ? view[i] : 0u) | orDefines[i] | (render ? render->defines[i] : 0u)) & andDefines[i];
}
