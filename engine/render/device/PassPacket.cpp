/*
 * Builds, fills and binds pass packets, each one aligned memory block with a header, then an
 * optional transform block, constant arrays, textures and a byte area of parameter records. Create
 * lays the block out and Reset empties it; the setters then fill it within its fixed capacities,
 * and Touch settles the transforms and stamps the result. Bind sends the pass to g_Z3DDevice and
 * ends with ApplyRecords, which works out constants that depend on the view and mesh. BindForDepth
 * is the smaller path for depth passes. Holders share a block through its reference count, which
 * Realloc and Release respect.
 */
#include "render/device/PassPacket.h"

#include <algorithm>
#include <cstring>

#include "core/Allocator.h"
#include "render/device/Packets.h"

// Create adds the block size and Release subtracts the stored blockSize when the block is freed,
// so that field must not change during a packet's life or the byte total drifts.
Z3D_PassPacketStatistics g_Z3D_PassPacketStats;

// Texture table, fog colour and range, which binding reads, are not touched here and carry over
// from earlier use of the view.
void Z3D_PassView::Reset() {
    layerMask = 0;
    // Bits 14 to 31 survive, bit 6 is set and the other low bits are cleared: 0x0001C0FF becomes
    // 0x0001C040.
    flags = (flags & (0x40u | 0xFFFFC000u)) | 0x40u;
    transformKind = 2;
    projectionScale = 0.0f;
    first = second = camera = shadow = mth::Matrix4::Identity();
    firstTransposed = secondTransposed = projection = mth::Matrix4::Identity();
    depthScale = 0.0f;
    std::memset(frameSettings, 0, sizeof(frameSettings));
    std::memset(lightDirection, 0, sizeof(lightDirection));
    std::memset(shadowVector, 0, sizeof(shadowVector));
    depthStencil = alternateDepthStencil = nullptr;
    std::memset(defines, 0, sizeof(defines));
}

// Holds at most eight entries; a ninth is refused and leaves the record unchanged. Only the upper
// two rows are stored, as ApplyRecords supplies the lower two itself.
bool Z3D_ProjectionRecord::AddEntry(const float matrixRows[2][4], uint8_t reg) {
    if (count >= 8) return false;
    std::memcpy(rows[count], matrixRows, sizeof(rows[count]));
    registers[count++] = reg;
    return true;
}

namespace {

constexpr uint32_t kHeader = 128;
// Only a guard on growth: the offsets come from HeaderBytes, not from this constant.
static_assert(sizeof(Z3D_PassPacket) <= 2 * kHeader, "the header has grown past its room");

// The header rounded to 16 bytes on this platform (pointers are 8 bytes).
constexpr uint32_t HeaderBytes() { return (uint32_t(sizeof(Z3D_PassPacket)) + 15u) & ~15u; }

// Byte offsets from the start of the block. They are 32 bits wide so that Create can see a layout
// that is too large before narrowing them to 16 bits.
struct Layout {
    uint32_t transform, vertexFloats, pixelFloats, textures, vertexBools, pixelBools, parameters, size;
};

// Places the parts one after another, those with the strictest alignment first: 16-byte constants,
// then textures with their pointers, 4-byte bools, and last the record bytes, which are read by
// copying and need no alignment. With a header of H bytes, no transforms, 4 vertex and 2 pixel
// constants, the pixel constants start at H + 64 and the textures at H + 96.
Layout MakeLayout(const Z3D_PassPacketLayout& l) {
    Layout out{};
    uint32_t at = HeaderBytes();
    // 0xFFFF marks a packet without transforms; Fits tests for it. A real transform block starts
    // right after the header, so it can't have this offset.
    out.transform = l.transformSlots ? at : 0xFFFF;
    // Rounded up so the constants behind it stay on 16-byte boundaries: 200 bytes take 208.
    if (l.transformSlots) at += uint32_t(Z3D_TransformBlock::Size(l.transformSlots, l.slots) + 15) & ~15u;
    out.vertexFloats = at;
    at += 16 * l.vertexFloats;
    out.pixelFloats = at;
    at += 16 * l.pixelFloats;
    out.textures = at;
    at += uint32_t(sizeof(Z3D_PassPacket::Texture)) * l.textures;
    out.vertexBools = at;
    at += 4 * l.vertexBools;
    out.pixelBools = at;
    at += 4 * l.pixelBools;
    out.parameters = at;
    at += l.parameterBytes;
    out.size = at;
    return out;
}

// A record of its type's full length, copied out of the area.
template <typename Record>
bool ReadRecord(const uint8_t* at, uint32_t length, Record& out) {
    // A record shorter than its type is refused, since the copy would run into the next record. A
    // longer one is accepted and its surplus ignored.
    if (length < sizeof(Record)) return false;
    std::memcpy(static_cast<void*>(&out), at, sizeof(Record));
    return true;
}

// Copied out rather than read through a cast pointer, because records follow each other at byte
// offsets that may be unaligned.
uint32_t RecordLength(const uint8_t* at) {
    Z3D_ParameterRecord h;
    std::memcpy(&h, at, sizeof(h));
    return h.length;
}

mth::Matrix4 World(const Z3D_MeshPacket* mesh) { return mesh ? mesh->World() : mth::Matrix4::Identity(); }

// What the texture transforms are evaluated with for the mesh in the view.
Z3D_TransformInputs Inputs(const mth::Matrix4& world, const Z3D_PassView& view) {
    // The result holds pointers to the world matrix and to the view, so both must outlive its use.
    // That is why the binding code keeps the world matrix in a local variable.
    Z3D_TransformInputs in;
    in.world = &world;
    in.viewSecond = &view.second;
    in.projectionScale = view.projectionScale;
    in.time = g_Z3D_ShaderTime.seconds;
    return in;
}

}  // namespace

// Returns null when a count or the total size does not fit its field, or when the allocation
// fails. The new packet is empty and has one reference, owned by the caller.
Z3D_PassPacket* Z3D_PassPacket::Create(const Z3D_PassPacketLayout& l) {
    // Checked before narrowing, as a count of 256 would be stored as 0. A parameterBytes of 65535
    // passes here but fails the size test below, because the header comes on top.
    if (l.textures > 255 || l.vertexFloats > 255 || l.pixelFloats > 255 || l.vertexBools > 255 ||
        l.pixelBools > 255 || l.transformSlots > 255 || l.parameterBytes > 0xFFFF ||
        (l.transformSlots && !l.slots))
        return nullptr;
    const Layout lay = MakeLayout(l);
    if (lay.size > 0xFFFF) return nullptr;
    auto* p = static_cast<Z3D_PassPacket*>(mem::GetAllocator().TryAllocAligned(lay.size, 16));
    if (!p) return nullptr;
    // Reset only adds Enabled to the flags and leaves array contents alone, so their starting
    // zeros come from here.
    std::memset(static_cast<void*>(p), 0, lay.size);
    ++g_Z3D_PassPacketStats.count;
    g_Z3D_PassPacketStats.bytes += lay.size;
    // Set here and not in Reset, so a block reused by Realloc keeps its effect and technique until
    // they are assigned again.
    p->effect = 255;
    p->technique = 143;
    p->textureCapacity = uint8_t(l.textures);
    p->vertexFloatCapacity = uint8_t(l.vertexFloats);
    p->pixelFloatCapacity = uint8_t(l.pixelFloats);
    p->vertexBoolCapacity = uint8_t(l.vertexBools);
    p->pixelBoolCapacity = uint8_t(l.pixelBools);
    p->transformSlots = uint8_t(l.transformSlots);
    p->parameterCapacity = uint16_t(l.parameterBytes);
    p->transformOffset = uint16_t(lay.transform);
    p->vertexFloatOffset = uint16_t(lay.vertexFloats);
    p->pixelFloatOffset = uint16_t(lay.pixelFloats);
    p->textureOffset = uint16_t(lay.textures);
    p->vertexBoolOffset = uint16_t(lay.vertexBools);
    p->pixelBoolOffset = uint16_t(lay.pixelBools);
    p->parameterOffset = uint16_t(lay.parameters);
    p->blockSize = uint16_t(lay.size);
    // Must follow the storing of transformOffset and precede Reset, which resets the transform
    // block and so needs it initialised.
    if (l.transformSlots) Z3D_TransformBlock::Init(p->At(p->transformOffset), l.transformSlots, l.slots);
    p->Reset();
    return p;
}

// Tells whether the block can serve the layout without a new allocation. Larger capacities are
// fine; each requested slot is compared with the slot of the same index.
bool Z3D_PassPacket::Fits(const Z3D_PassPacketLayout& l) const {
    if (textureCapacity < l.textures || vertexFloatCapacity < l.vertexFloats || pixelFloatCapacity < l.pixelFloats ||
        vertexBoolCapacity < l.vertexBools || pixelBoolCapacity < l.pixelBools || parameterCapacity < l.parameterBytes)
        return false;
    const auto* block = transformOffset == 0xFFFF
                            ? nullptr
                            : reinterpret_cast<const Z3D_TransformBlock*>(reinterpret_cast<const uint8_t*>(this) +
                                                                           transformOffset);
    // Without a transform block, only a layout that asks for no slots fits.
    if (!block) return l.transformSlots == 0;
    if (block->SlotCount() < l.transformSlots || (l.transformSlots && !l.slots)) return false;
    for (uint32_t i = 0; i < l.transformSlots; ++i) {
        const Z3D_TransformSlot* s = block->Slot(i);
        if (s->operationCapacity < l.slots[i].operationCapacity) return false;
        // Matrix room is fixed when the block is made, so a slot lacking it can't serve one that
        // needs it. The reverse is accepted.
        if (l.slots[i].hasMatrix && s->matrixOffset == Z3D_TransformSlot::None) return false;
    }
    return true;
}

// Callers must go on with the returned pointer only. It may be null, and by then the reference to
// the old packet has already been given up.
Z3D_PassPacket* Z3D_PassPacket::Realloc(Z3D_PassPacket* p, const Z3D_PassPacketLayout& l) {
    // A block another holder still draws with is never reset under it.
    if (p && p->references <= 1 && p->Fits(l)) {
        p->Reset();
        return p;
    }
    // On a shared block this only drops the caller's reference; the other holders keep drawing
    // with the old contents while the caller gets a new block.
    Release(p);
    return Create(l);
}

// Each holder calls this once. Only the last reference frees the block and lowers the statistics;
// null is ignored.
void Z3D_PassPacket::Release(Z3D_PassPacket* p) {
    if (!p) return;
    if (p->references > 1) {
        --p->references;
        return;
    }
    --g_Z3D_PassPacketStats.count;
    g_Z3D_PassPacketStats.bytes -= p->blockSize;
    mem::GetAllocator().FreeAligned(p);
}

// Empties the packet for refilling. Capacities, offsets and old array contents stay, but the
// zeroed counts keep the old entries from being bound.
void Z3D_PassPacket::Reset() {
    if (Z3D_TransformBlock* t = Transforms()) t->Reset();
    winding = 0;
    textureCount = vertexFloatCount = pixelFloatCount = vertexBoolCount = pixelBoolCount = 0;
    vertexBoolStart = pixelBoolStart = vertexFloatStart = pixelFloatStart = 0;
    // Zeros for OR and ones for AND are the neutral values, so an untouched packet leaves the
    // define words in Bind as they came.
    std::memset(orDefines, 0, sizeof(orDefines));
    std::memset(andDefines, 0xFF, sizeof(andDefines));
    depthMask = nullptr;
    depthMaskSampler = nullptr;
    blend = nullptr;
    parameterUsed = 0;
    stamp = 0;
    alphaReference = 0.0f;
    atlasScale = 1.0f;
    depthTransformSlot = 255;
    flags |= Enabled;
    // Overwrites the count, so calling this on a shared block would make the other holders'
    // references vanish; Realloc checks for that first.
    references = 1;
}

// Call after changing the pass, so that the transforms are classified and the packet carries the
// current material stamp; Reset leaves the stamp at 0.
void Z3D_PassPacket::Touch() {
    if (Z3D_TransformBlock* t = Transforms()) {
        t->Classify();
        // Checked against the count as it stands after Classify: with two active slots, index 2 is
        // dropped to 255, meaning none, and BindForDepth then uploads no transform.
        if (depthTransformSlot >= t->ActiveCount()) depthTransformSlot = 255;
    } else {
        depthTransformSlot = 255;
    }
    stamp = Z3D_MaterialStamp;
}

// ---- building ----

bool Z3D_PassPacket::AddTexture(uint8_t stage, Z3D_GpuTexture* texture, Z3D_SamplerState* sampler) {
    // Does not look for an entry with the same stage; SetTexture does.
    if (textureCount >= textureCapacity) return false;
    Textures()[textureCount++] = Texture{texture, sampler, stage};
    return true;
}

bool Z3D_PassPacket::SetTexture(uint8_t stage, Z3D_GpuTexture* texture, Z3D_SamplerState* sampler) {
    // Replaces the first entry of the stage in place, which works even when the array is full.
    // Only a new stage needs room.
    for (uint32_t i = 0; i < textureCount; ++i)
        if (Textures()[i].stage == stage) {
            Textures()[i].texture = texture;
            Textures()[i].sampler = sampler;
            return true;
        }
    return AddTexture(stage, texture, sampler);
}

namespace {

// One constant array of the block: count and start register set, count
// entries of `width` 32-bit words copied (zeros without values).
template <typename T>
bool SetArray(uint8_t capacity, uint8_t& count, uint8_t& start, T* storage, uint32_t width, uint8_t first,
              const T* values, uint32_t n) {
    // Too many entries are refused before anything is written, so the old array stays whole. This
    // also keeps the narrowing of n below lossless.
    if (n > capacity) return false;
    count = uint8_t(n);
    start = first;
    // Three entries of width 4 write 12 words. Width 0 writes none, which the float setters use to
    // change count and start alone.
    for (uint32_t i = 0; i < n * width; ++i) storage[i] = values ? values[i] : T{};
    return true;
}

template <typename T>
bool SetArrayAt(uint8_t capacity, T* storage, uint32_t width, uint32_t index, const T* values, uint32_t n) {
    // The index counts entries of the array, not shader registers: with a start register of 10,
    // index 2 lands in register 12. The limit is the capacity, and the count is not raised, so
    // entries beyond it are stored but not uploaded.
    if (!values || index + n > capacity) return false;
    std::memcpy(storage + index * width, values, size_t(n) * width * sizeof(T));
    return true;
}

}  // namespace

// Calling it without values and then SetVertexConstantsAt lets a caller fix the range first and
// fill it piece by piece.
bool Z3D_PassPacket::SetVertexConstants(uint8_t start, const float* values, uint32_t count) {
    // Without values the count and start are set and the constants kept.
    if (!values) return SetArray<float>(vertexFloatCapacity, vertexFloatCount, vertexFloatStart, VertexFloats(), 0,
                                        start, nullptr, count);
    return SetArray(vertexFloatCapacity, vertexFloatCount, vertexFloatStart, VertexFloats(), 4, start, values, count);
}

bool Z3D_PassPacket::SetPixelConstants(uint8_t start, const float* values, uint32_t count) {
    if (!values) return SetArray<float>(pixelFloatCapacity, pixelFloatCount, pixelFloatStart, PixelFloats(), 0,
                                        start, nullptr, count);
    return SetArray(pixelFloatCapacity, pixelFloatCount, pixelFloatStart, PixelFloats(), 4, start, values, count);
}

bool Z3D_PassPacket::SetVertexConstantsAt(uint32_t index, const float* values, uint32_t count) {
    return SetArrayAt(vertexFloatCapacity, VertexFloats(), 4, index, values, count);
}

bool Z3D_PassPacket::SetPixelConstantsAt(uint32_t index, const float* values, uint32_t count) {
    return SetArrayAt(pixelFloatCapacity, PixelFloats(), 4, index, values, count);
}

// Unlike the float setters, null values clear the entries to zero here, because the width stays 1.
bool Z3D_PassPacket::SetVertexBools(uint8_t start, const BOOL* values, uint32_t count) {
    return SetArray(vertexBoolCapacity, vertexBoolCount, vertexBoolStart, VertexBools(), 1, start, values, count);
}

bool Z3D_PassPacket::SetPixelBools(uint8_t start, const BOOL* values, uint32_t count) {
    return SetArray(pixelBoolCapacity, pixelBoolCount, pixelBoolStart, PixelBools(), 1, start, values, count);
}

bool Z3D_PassPacket::AddRecord(const Z3D_ParameterRecord* record) {
    // The length covers header and payload and is the step to the next record, so one shorter than
    // the header could never be walked past.
    if (!record || record->length < sizeof(Z3D_ParameterRecord) ||
        uint32_t(parameterUsed) + record->length > parameterCapacity)
        return false;
    std::memcpy(Parameters() + parameterUsed, record, record->length);
    parameterUsed = uint16_t(parameterUsed + record->length);
    return true;
}

// Replaces the first record with the same type and length, else appends. Two records of one type,
// such as ViewTexture records for different stages, therefore have to be added with AddRecord.
bool Z3D_PassPacket::SetRecord(const Z3D_ParameterRecord* record) {
    if (!record) return false;
    uint8_t* area = Parameters();
    for (uint32_t at = 0; at + sizeof(Z3D_ParameterRecord) <= parameterUsed;) {
        Z3D_ParameterRecord h;
        std::memcpy(&h, area + at, sizeof(h));
        // A length of 0 would keep the walk on the same spot for ever.
        if (h.length < sizeof(h)) break;
        // Records of one type have one length: replaced in place.
        if (h.type == record->type && h.length == record->length) {
            std::memcpy(area + at, record, record->length);
            return true;
        }
        at += h.length;
    }
    return AddRecord(record);
}

// ---- binding ----

void Z3D_PassPacket::Bind(const uint32_t masks[4], const Z3D_PassView& view, const Z3D_MeshPacket* mesh) {
    // The order decides who wins a register set twice: the packet's own constants come after the
    // fog values, and the parameter records come last.
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    if (blend) {
        d->SetBlendState(blend);
        // Bits 26 to 28 choose the fog handling. Modes 0 to 3 switch boolean 15 on, 4 and 5 switch
        // it off, and 6 and 7 leave the fog constants alone. A word of 0x08000000 gives mode 2:
        // fog on, with the all-ones colour in constant 219.
        const uint32_t mode = (blend->desc.words[0] >> 26) & 7;
        if (mode <= 5) {
            const BOOL fogOn = mode <= 3;
            d->SetPixelShaderConstantsB(15, &fogOn, 1);
        }
        static const float kFogColours[3][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}};
        if (mode == 0) d->SetPixelShaderConstants(219, view.fogColor, 1);
        else if (mode <= 3) d->SetPixelShaderConstants(219, kFogColours[mode - 1], 1);
    }
    for (uint32_t i = 0; i < textureCount; ++i) {
        const Texture& t = Textures()[i];
        d->SetTexture(t.stage, t.texture);
        // An entry without a sampler keeps whatever the stage has; one already bound is not set
        // again.
        if (t.sampler && d->BoundSampler(t.stage) != t.sampler) d->SetSamplerState(t.stage, t.sampler);
    }
    if (vertexFloatCount) d->SetVertexShaderConstants(vertexFloatStart, VertexFloats(), vertexFloatCount);
    if (pixelFloatCount) d->SetPixelShaderConstants(pixelFloatStart, PixelFloats(), pixelFloatCount);
    if (vertexBoolCount) d->SetVertexShaderConstantsB(vertexBoolStart, VertexBools(), vertexBoolCount);
    if (pixelBoolCount) d->SetPixelShaderConstantsB(pixelBoolStart, PixelBools(), pixelBoolCount);
    uint32_t key[4];
    // AND is applied last, so a bit cleared by the pass or the mesh stays off even if the OR words
    // set it. Mask 5 with OR 2 gives 7, and an AND of 0xFFFFFFFE leaves 6. The mesh's own OR words
    // are not read here and count only if masks already holds them.
    for (int k = 0; k < 4; ++k)
        key[k] = andDefines[k] & (mesh ? mesh->andDefines[k] : 0xFFFFFFFFu) & ((masks ? masks[k] : 0u) | orDefines[k]);
    shaders.Set(effect, technique, key[0], key[1], key[2], key[3]);
    d->SetShaders(shaders.vertex, shaders.pixel);
    if (Z3D_TransformBlock* t = Transforms()) {
        const mth::Matrix4 world = World(mesh);
        const Z3D_TransformInputs in = Inputs(world, view);
        t->UploadAll(in);
    }
    if (parameterUsed) ApplyRecords(view, mesh);
}

// Binds just what an alpha-tested depth draw needs from the pass. Shaders and blend state are not
// touched, so the caller sets those.
void Z3D_PassPacket::BindForDepth(uint32_t stage, uint32_t pixelRegister, uint32_t vertexRegister,
                                  const Z3D_MeshPacket* mesh, const Z3D_PassView& view) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    Z3D_TransformBlock* t = Transforms();
    if (t && depthTransformSlot != 255) {
        // The depth shaders read the first upload slot.
        const mth::Matrix4 world = World(mesh);
        t->UploadSlot(depthTransformSlot, 0, Inputs(world, view));
    }
    d->SetTexture(stage, depthMask);
    if (depthMaskSampler && d->BoundSampler(stage) != depthMaskSampler) d->SetSamplerState(stage, depthMaskSampler);
    // Each scalar travels in the x component of a full constant, the other three being zero.
    const float alpha[4] = {alphaReference, 0, 0, 0}, atlas[4] = {atlasScale, 0, 0, 0};
    d->SetPixelShaderConstants(pixelRegister, alpha, 1);
    d->SetVertexShaderConstants(vertexRegister, atlas, 1);
}

// Walks the record area once and turns each record into device calls. The device is not tested
// here because Bind has already done so.
void Z3D_PassPacket::ApplyRecords(const Z3D_PassView& view, const Z3D_MeshPacket* mesh) {
    Z3D_Device* d = g_Z3DDevice;
    const uint8_t* area = Parameters();
    const mth::Matrix4 world = World(mesh);
    const mth::Vector3 camera = view.camera.Row(3);
    for (uint32_t at = 0; at + sizeof(Z3D_ParameterRecord) <= parameterUsed;) {
        const uint32_t length = RecordLength(area + at);
        // Ends the whole walk, as the position of the next record is unknown after a bad length.
        if (length < sizeof(Z3D_ParameterRecord) || at + length > parameterUsed) break;
        Z3D_ParameterRecord h;
        std::memcpy(&h, area + at, sizeof(h));
        const uint8_t* r = area + at;
        switch (h.type) {
            case Z3D_ParameterRecord::Sphere: {
                Z3D_SphereRecord s;
                // This break leaves only the switch: a record too short for its type is skipped
                // and the walk goes on with the next.
                if (!ReadRecord(r, length, s)) break;
                // Constants 43 to 45 keep their earlier values in this case, whereas flags with
                // none of the three tested bits upload zeros.
                if (s.flags == 0) break;
                float c[3][4] = {};
                // The lowest set bit wins: flags of 3 take this branch and ignore bit 2.
                if (s.flags & 1) {
                    const float v[3][4] = {{camera.x, camera.y, camera.z, s.alpha},
                                           {0, 0, 0, s.alpha != 0.0f ? 1.0f / s.alpha : 0.0f},
                                           {0, 0, 0, view.range}};
                    std::memcpy(c, v, sizeof(c));
                } else if (s.flags & 2) {
                    const mth::Vector3 forward = view.camera.Row(2);
                    const float lp[3] = {mesh ? mesh->lightPosition[0] : 0.0f, mesh ? mesh->lightPosition[1] : 0.0f,
                                         mesh ? mesh->lightPosition[2] : 0.0f};
                    // The mesh stores its light position in its own space, so it is moved to world
                    // space to match the camera position.
                    const mth::Vector3 light = mth::MTH_MulPoint({lp[0], lp[1], lp[2]}, world);
                    const float v[3][4] = {{camera.x, camera.y, camera.z, (mesh ? mesh->lightRadius : 0.0f) * 0.34641f},
                                           {forward.x, forward.y, forward.z, s.beta},
                                           {light.x, light.y, light.z, view.range + 0.001f}};
                    std::memcpy(c, v, sizeof(c));
                } else if (s.flags & 4) {
                    const float v[3][4] = {{camera.x, camera.y, camera.z, 0}, {0, 0, 0, 0}, {0, 0, 0, s.gamma}};
                    std::memcpy(c, v, sizeof(c));
                }
                d->SetVertexShaderConstants(43, c[0], 3);
                break;
            }
            case Z3D_ParameterRecord::CameraInObject: {
                Z3D_CameraInObjectRecord s;
                if (!ReadRecord(r, length, s)) break;
                mth::Matrix4 inv;
                // A world matrix without an inverse, for example one scaled to zero, falls back to
                // identity, and the constant then holds the camera's world position.
                if (!mth::MTH_Matrix4Invert(inv, world)) inv = mth::Matrix4::Identity();
                const mth::Vector3 p = mth::MTH_MulPoint(camera, inv);
                const float v[4] = {p.x, p.y, p.z, 1.0f};
                if (s.pixel) d->SetPixelShaderConstants(s.reg, v, 1);
                else d->SetVertexShaderConstants(s.reg, v, 1);
                break;
            }
            case Z3D_ParameterRecord::ViewTexture: {
                Z3D_ViewTextureRecord s;
                if (!ReadRecord(r, length, s)) break;
                // The index comes from material data: only the table's entries.
                if (s.index < Z3D_PassView::TextureTableSize) d->SetTexture(s.stage, view.textures[s.index]);
                break;
            }
            case Z3D_ParameterRecord::ViewRows: {
                Z3D_ViewRowsRecord s;
                if (!ReadRecord(r, length, s)) break;
                float rows[3][4];
                // Transposes while copying: register i receives column i of the matrix, with the
                // translation element m[3][i] in its w component.
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 4; ++j) rows[i][j] = view.second.m[j][i];
                d->SetVertexShaderConstants(s.reg, rows[0], 3);
                break;
            }
            case Z3D_ParameterRecord::ObjectColours: {
                Z3D_ObjectColoursRecord s;
                if (!ReadRecord(r, length, s)) break;
                float c[3][4] = {};
                // Maps a byte to the range -1 to 0, lowest byte first: 255 gives 0 and 0 gives -1.
                // The zeros sent without a mesh thus equal a colour of 0xFFFFFFFF.
                for (int i = 0; i < 3 && mesh; ++i)
                    for (int k = 0; k < 4; ++k) c[i][k] = float((mesh->colors[i] >> (8 * k)) & 0xFF) / 255.0f - 1.0f;
                d->SetPixelShaderConstants(s.reg, c[0], 3);
                break;
            }
            case Z3D_ParameterRecord::Projection: {
                Z3D_ProjectionRecord s;
                if (!ReadRecord(r, length, s)) break;
                // The count comes from copied bytes, so it is cut to the eight entries the record
                // can hold.
                for (uint32_t e = 0; e < std::min<uint32_t>(s.count, 8); ++e) {
                    // The two stored rows are completed with identity rows to allow a full matrix
                    // product; only the first two rows of the result are uploaded.
                    mth::Matrix4 m{{{s.rows[e][0][0], s.rows[e][0][1], s.rows[e][0][2], s.rows[e][0][3]},
                                    {s.rows[e][1][0], s.rows[e][1][1], s.rows[e][1][2], s.rows[e][1][3]},
                                    {0, 0, 1, 0},
                                    {0, 0, 0, 1}}};
                    mth::Matrix4 out;
                    mth::MTH_Matrix4Mul(out, m, world);
                    d->SetVertexShaderConstants(s.registers[e], out.m[0], 2);
                }
                break;
            }
            case Z3D_ParameterRecord::ObjectAndView: {
                Z3D_ObjectAndViewRecord s;
                if (!ReadRecord(r, length, s)) break;
                float c[8][4] = {};
                // The mesh's rows are already transposed and fill the first three registers; the
                // fourth, (0, 0, 0, 1), completes the matrix. The view matrix follows in the last
                // four as it is stored.
                if (mesh) std::memcpy(c, mesh->own.transform, sizeof(mesh->own.transform));
                c[3][3] = 1.0f;
                std::memcpy(c[4], view.first.m, sizeof(view.first.m));
                d->SetVertexShaderConstants(s.reg, c[0], 8);
                break;
            }
            // Unknown types are stepped over by their length, so the records behind them still
            // apply.
            default: break;
        }
        at += length;
    }
}
