/*
 * Runs a trail whose behaviour comes from a shared table of five kinds, each a set of functions
 * working on a data block that the trail owns. Commands enter through ExecuteCommand and are
 * passed along Act, Set and Get, either to the kind's functions or to the segmented record of kind
 * 4. For drawing, BuildPackets tries to make a material packet, and Render falls back to the
 * kind's own draw when that did not succeed. Rebuild must follow a change of elementMaterial,
 * since it copies the material into the index data and derives the object's flags from it.
 */
#include "render/visuals/TrailVisual.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/Allocator.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Packets.h"
#include "render/materials/MultiMaterial.h"

// One table serves all trails and is handed out writable, so changing an entry changes that kind
// for existing trails too.
Z3D_TrailKindOps* Z3D_TrailKinds() {
    static Z3D_TrailKindOps kinds[5];
    return kinds;
}

// Must run after a change of colour or width. Colour 0x80FFFFFF gives an alpha of 128 / 255, about
// 0.502, and width 2 then gives about 0.251 per unit; a width of zero gives 0 instead of a
// division by zero.
void Z3D_TrailSegments::Derive() {
    alpha = float(colour >> 24) * (1.0f / 255.0f);
    alphaPerWidth = width != 0 ? alpha / width : 0.0f;
}

Z3D_TRG::Z3D_TRG() {
    object.renderFlags = TrailRenderFlags;
    object.drawingLayer = 3;
    // The embedded object points back at this trail, so the trail's address must not change while
    // the object is in use.
    object.resource = this;
    object.drawn = this;
}

Z3D_TRG::~Z3D_TRG() {
    SetKind(0);
    object.DestroyPackets();
    Z3D_RenderPacket::Release(packet_);
    Z3D_GeometryBuffer::Destroy(poolVertices_);
}

// Null for a number past 4, so callers test the result or go through DrawsItself, which does.
const Z3D_TrailKindOps* Z3D_TRG::Ops() const { return kindNumber < 5 ? &Z3D_TrailKinds()[kindNumber] : nullptr; }

// False means that the data block could not be had. The number has changed by then and the data is
// null, so the trail does not draw itself. A kind without data, or a number outside the table,
// counts as success.
bool Z3D_TRG::SetKind(uint32_t kind) {
    // Runs before kindNumber changes, while Ops still finds the functions that belong to the old
    // data. The block itself is freed here, not by tearDown.
    if (const Z3D_TrailKindOps* old = Ops(); old && old->tearDown && kindData_) old->tearDown(kindData_);
    MEM_Free(kindData_);
    kindData_ = nullptr;
    kindNumber = kind;
    const Z3D_TrailKindOps* ops = Ops();
    if (!ops || ops->dataBytes == 0) return true;
    kindData_ = mem::GetAllocator().TryAlloc(ops->dataBytes);
    if (!kindData_) return false;
    // setUp can count on a zeroed block, and a kind without setUp starts from zeros.
    std::memset(kindData_, 0, ops->dataBytes);
    if (ops->setUp) ops->setUp(kindData_, kind);
    return true;
}

// The data block is part of the test, so a kind with dataBytes of 0 does not draw itself even if
// it has a draw function.
bool Z3D_TRG::DrawsItself() const {
    const Z3D_TrailKindOps* ops = Ops();
    return ops && ops->draw && kindData_;
}

bool Z3D_TRG::DrawsWithMaterials() const {
    const Z3D_TrailKindOps* ops = Ops();
    return DrawsItself() && Z3D_KindDrawsWithMaterials(object, kindData_, ops->buildPackets);
}

void Z3D_TRG::BuildPackets(Z3D_Visual* visual, uint32_t flag) {
    auto* o = dynamic_cast<Z3D_GeometricObject*>(visual);
    const Z3D_TrailKindOps* ops = Ops();
    // Remembered for Render, which must know whether the packets already show this trail. Lighting
    // is asked for when both the flag and the object want it.
    drawnByPackets_ = o && ops && DrawsItself() &&
                      Z3D_BuildKindPackets(*o, kindData_, ops->buildPackets, DrawnMaterial(),
                                           flag && o->UsesForwardLighting(), poolVertices_, packet_);
    // Packets left from an earlier successful build would otherwise be drawn along with the kind's
    // own draw.
    if (!drawnByPackets_ && o && o->elementCount) o->DestroyPackets();
}

void Z3D_TRG::Render(Z3D_RenderContext* context) {
    // Skipped when packets were built, or the trail would be drawn twice.
    if (DrawsItself() && !drawnByPackets_) Ops()->draw(kindData_, context);
}

bool Z3D_KindDrawsWithMaterials(const Z3D_GeometricObject& object, const void* data, Z3D_KindPacketBuilder build) {
    const Z3D_MaterialList* list = object.GetMaterialList();
    return data && build && list && list->Count();
}

// Puts everything into one packet, reusing the object's packet when it already has exactly one.
// The vertices and render pointers are passed by reference, so what the builder stores there stays
// with the caller for the next build. A false return can come after the packet count has changed,
// so the caller has to clear up.
bool Z3D_BuildKindPackets(Z3D_GeometricObject& object, void* data, Z3D_KindPacketBuilder build, uint16_t index,
                          bool lit, Z3D_GeometryBuffer*& vertices, Z3D_RenderPacket*& render) {
    if (!Z3D_KindDrawsWithMaterials(object, data, build)) return false;
    Z3D_MultiMaterial* material = object.GetMaterialList()->GetMaterial(index, &object);
    if (!material || (object.elementCount != 1 && !object.SetPacketCount(1))) return false;
    Z3D_MeshPacket* mesh = Z3D_OwnDrawPacket(object, 0, render, lit);
    if (!mesh || !build(data, material, vertices, render, *mesh)) return false;
    if (lit) Z3D_GatherObjectLights(object, object.worldMatrix, *mesh);
    return true;
}

// Ids of each operation; an id of none goes on to the next operation.
namespace {
// Together with SettingId this covers 1 to 24 without overlap, which lets ExecuteCommand send each
// id one way.
bool ActId(uint32_t id) { return (id >= 1 && id <= 12) || (id >= 22 && id <= 24); }
bool SettingId(uint32_t id) { return id >= 13 && id <= 21; }

// The bytes a record of T carries up to its last field (its size leaves
// out the struct's tail padding).
template <typename T>
constexpr size_t Carried();
// Each specialisation names the last field by hand, so a field added to the end of a command
// struct has to be entered here as well.
template <>
constexpr size_t Carried<Z3D_TrailSegmentCommand>() {
    return offsetof(Z3D_TrailSegmentCommand, vector) + sizeof(mth::Vector3);
}
template <>
constexpr size_t Carried<Z3D_TrailValueCommand>() {
    return offsetof(Z3D_TrailValueCommand, vector) + sizeof(mth::Vector3);
}
template <>
constexpr size_t Carried<Z3D_TrailSettingCommand>() {
    return offsetof(Z3D_TrailSettingCommand, word) + sizeof(uint32_t);
}

// The payload of a record that is long enough for T, else null.
template <typename T>
const T* As(const Z3D_CommandRecord& r) {
    // The cast relies on the record header being the first member of T.
    return r.size >= Carried<T>() ? reinterpret_cast<const T*>(&r) : nullptr;
}
}  // namespace

// The result is 1 for a known id, even when the command has no effect on this trail, and 0 for one
// that nobody takes. With operation 0, id 13 goes to Set, while id 30 passes through Set to Get
// and ends as 0.
uint32_t Z3D_TRG::ExecuteCommand(const void* record) {
    if (!record) return 0;
    const auto& r = *static_cast<const Z3D_CommandRecord*>(record);
    switch (r.operation) {
        case 0: return ActId(r.parameter) ? Act(r) : Set(r);
        case Z3D_CommandRecord::OpSet: return Set(r);
        case Z3D_CommandRecord::OpGet: return Get(r);
        default: return 0;
    }
}

uint32_t Z3D_TRG::Act(const Z3D_CommandRecord& r) {
    const uint32_t id = r.parameter;
    if (id >= 22) {
        const auto* c = As<Z3D_TrailValueCommand>(r);
        if (!c) return 1;
        if (id == 22) SetVectorParam(c->parameter, c->vector);
        // Floats travel as their bit pattern: the word 0x3F800000 arrives as 1.0.
        if (id == 23) SetFloatParam(c->parameter, std::bit_cast<float>(c->word));
        if (id == 24) SetIntParam(c->parameter, int32_t(c->word));
        return 1;
    }
    // The kinds' own commands; bone trails take 7-12 too when no
    // segmented record stands in for them.
    if (id < 7 || (kindNumber == 4 && !segmented)) {
        const Z3D_TrailKindOps* ops = Ops();
        if (ops && ops->command && kindData_) ops->command(kindData_, r);
        return 1;
    }
    // For other kinds, ids 7 to 12 are accepted and dropped.
    if (kindNumber != 4 || !segmented) return 1;
    const auto* c = As<Z3D_TrailSegmentCommand>(r);
    // The segment number comes from the record, so it is checked before it is used as an index.
    if (!c || c->segment >= segmented->segments.size()) return 1;
    Z3D_TrailSegment& s = segmented->segments[c->segment];
    switch (id) {
        case 7: s.first = c->vector; break;
        case 8:
            s.second = c->vector;
            // The mode belongs to the whole record, so a second point for one segment changes it
            // for all of them.
            segmented->mode = 7;
            break;
        case 9: s.value = c->value; break;
        case 10: s.state = 2; break;
        case 11:
            // State 3 can be entered from 2 alone: after id 12 has set 0, id 11 does nothing until
            // id 10 comes again.
            if (s.state == 2) s.state = 3;
            break;
        case 12: s.state = 0; break;
        default: break;
    }
    return 1;
}

uint32_t Z3D_TRG::Set(const Z3D_CommandRecord& r) {
    if (!SettingId(r.parameter)) return Get(r);
    const auto* c = As<Z3D_TrailSettingCommand>(r);
    if (kindNumber != 4 || !segmented || !c) return 1;
    Z3D_TrailSegments& k = *segmented;
    const uint32_t w = c->word;
    const float f = std::bit_cast<float>(w);
    switch (r.parameter) {
        case 13: k.width = f; k.Derive(); break;
        case 14:
            k.step = f;
            // The inverse is kept in step with the value: 0.25 gives 4, and 0 gives 0 instead of
            // infinity.
            k.inverseStep = f != 0 ? 1.0f / f : 0.0f;
            break;
        case 15: k.setting15 = w; break;
        case 16: k.colour = w; k.Derive(); break;
        case 17:
            k.flags = w ? k.flags | Z3D_TrailSegments::FadeFlag : k.flags & ~Z3D_TrailSegments::FadeFlag;
            k.Derive();
            break;
        case 18: k.flags = w ? k.flags | Z3D_TrailSegments::SecondFlag : k.flags & ~Z3D_TrailSegments::SecondFlag; break;
        case 19:
            // Held between 3 and 8: 2 becomes 3 and 20 becomes 8, and a later get answers the held
            // value. Of the settings here, this one alone calls for a rebuild.
            k.sides = std::clamp<uint32_t>(w, 3, 8);
            Rebuild();
            break;
        case 20: k.setting20 = w; break;
        case 21: k.setting21 = w; break;
        default: break;
    }
    return 1;
}

uint32_t Z3D_TRG::Get(const Z3D_CommandRecord& r) {
    if (r.operation == 0 || !SettingId(r.parameter)) return 0;
    // The record is left unwritten here although the result is 1, so a caller that needs to tell
    // should preset its word.
    if (kindNumber != 4 || !segmented || !As<Z3D_TrailSettingCommand>(r)) return 1;
    const Z3D_TrailSegments& k = *segmented;
    uint32_t w = 0;
    switch (r.parameter) {
        case 13: w = std::bit_cast<uint32_t>(k.width); break;
        case 14: w = std::bit_cast<uint32_t>(k.step); break;
        case 15: w = k.setting15; break;
        case 16: w = k.colour; break;
        // Answers 0 or 1, whatever nonzero word set the flag.
        case 17: w = (k.flags & Z3D_TrailSegments::FadeFlag) ? 1 : 0; break;
        case 18: w = (k.flags & Z3D_TrailSegments::SecondFlag) ? 1 : 0; break;
        case 19: w = k.sides; break;
        case 20: w = k.setting20; break;
        case 21: w = k.setting21; break;
        default: break;
    }
    // A get answers into the caller's record, which the command list owns.
    const_cast<Z3D_TrailSettingCommand&>(*reinterpret_cast<const Z3D_TrailSettingCommand*>(&r)).word = w;
    return 1;
}

int Z3D_TRG::SetIntParam(uint32_t id, int32_t value) {
    if (id == 2) {
        userWord = uint16_t(value);
        return 1;
    }
    if (id == 3) {
        // Compared after cutting to 8 bits, so 259 equals layer 3 and does not invalidate the
        // packets.
        if (object.drawingLayer != uint8_t(value)) {
            object.drawingLayer = uint8_t(value);
            object.InvalidatePackets();
        }
        return 1;
    }
    // Goes through the same code as a command record. The bits are taken unchanged, so ids 13 and
    // 14 expect the bit pattern of a float.
    if (kindNumber == 4 && segmented && SettingId(id)) {
        Z3D_TrailSettingCommand c;
        c.header.parameter = id;
        c.header.size = sizeof c;
        c.word = uint32_t(value);
        return int(Set(c.header));
    }
    if (const Z3D_TrailKindOps* ops = Ops(); ops && ops->setInt && kindData_) return ops->setInt(kindData_, id, value);
    return 0;
}

// Zero is also the answer for an unknown id, so it cannot be told from a stored zero.
int32_t Z3D_TRG::GetIntParam(uint32_t id) const {
    if (id == 2) return userWord;
    if (id == 3) return object.drawingLayer;
    return 0;
}

int Z3D_TRG::SetFloatParam(uint32_t id, float value) {
    // The float settings belong to the kinds.
    const Z3D_TrailKindOps* ops = Ops();
    return ops && ops->setFloat && kindData_ ? ops->setFloat(kindData_, id, value) : 0;
}

int Z3D_TRG::SetVectorParam(uint32_t id, const mth::Vector3& value) {
    const Z3D_TrailKindOps* ops = Ops();
    return ops && ops->setVector && kindData_ ? ops->setVector(kindData_, id, value) : 0;
}

// Combines the masks of the materials in use: 0x1 and 0x4 give 0x5. The default is for a missing
// or empty list or no entries; entries that all lack a material give 0.
uint32_t Z3D_IndexEntryRequirements(Z3D_MaterialList* list, const std::vector<Z3D_IndexDataEntry>& entries,
                                    bool forObject, const Z3D_Visual* visual) {
    if (!list || list->Count() == 0 || entries.empty()) return Z3D_DefaultRequirements;
    if (!forObject) list->UpdateMaterials();
    // A list read from its file holds no masks before this.
    if (list->dirty) list->UpdateFlags();
    uint32_t flags = 0;
    for (const Z3D_IndexDataEntry& e : entries) {
        // 0xFFFF marks an entry without a material.
        if (e.material == 0xFFFF) continue;
        const Z3D_MultiMaterial* m = forObject ? list->GetMaterial(e.material, visual) : list->GetItem(e.material);
        if (m) flags |= m->flagMask;
    }
    return flags;
}

uint32_t Z3D_KindRequirements(const Z3D_GeometricObject& object, const void* data, Z3D_KindPacketBuilder build,
                              uint16_t index, bool forObject, const Z3D_Visual* visual) {
    if (!Z3D_KindDrawsWithMaterials(object, data, build)) return 0x08;
    // A single made-up entry lets a kind's one material go through the same loop as a full index
    // list.
    return Z3D_IndexEntryRequirements(object.GetMaterialList(), {Z3D_IndexDataEntry{0, index}}, forObject, visual);
}

// Once indexData has an entry, a new elementMaterial takes effect at the next Rebuild.
uint16_t Z3D_TRG::DrawnMaterial() const { return indexData.empty() ? elementMaterial : indexData[0].material; }

uint32_t Z3D_TRG::GetRequirements(const Z3D_MaterialList*) const {
    if (DrawsItself()) return Z3D_KindRequirements(object, kindData_, Ops()->buildPackets, DrawnMaterial(), false, nullptr);
    return Z3D_IndexEntryRequirements(object.GetMaterialList(), indexData, false, nullptr);
}

uint32_t Z3D_TRG::GetRequirementsForObject(const Z3D_MaterialList*, const Z3D_Visual* visual) const {
    if (DrawsItself()) return Z3D_KindRequirements(object, kindData_, Ops()->buildPackets, DrawnMaterial(), true, visual);
    return Z3D_IndexEntryRequirements(object.GetMaterialList(), indexData, true, visual);
}

// Width is in bytes. Everything is checked before the first write, so a false return leaves out
// untouched. The 64-bit product cannot wrap for a 32-bit count. Values too large for the width
// lose their upper bits: 300 in one byte becomes 44.
bool Z3D_WriteIndices(const uint32_t* values, size_t count, uint32_t width, void* out, size_t bytes) {
    if ((width != 1 && width != 2 && width != 4) || uint64_t(count) * width > bytes) return false;
    auto* p = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < count; ++i, p += width) {
        if (width == 1) *p = uint8_t(values[i]);
        if (width == 2) {
            const uint16_t h = uint16_t(values[i]);
            // Copied bytewise because out need not be aligned for the index type.
            std::memcpy(p, &h, 2);
        }
        if (width == 4) std::memcpy(p, &values[i], 4);
    }
    return true;
}

// Two triangles a quad over four vertices in a row: quad 1 gives 4, 5, 6, 6, 7, 4. One-byte
// indices reach 64 quads and two-byte ones 16384 before values are cut.
bool Z3D_TRG::FillQuadIndices(uint32_t quads, uint32_t width, void* out, size_t bytes) {
    std::vector<uint32_t> v;
    v.reserve(size_t(quads) * 6);
    for (uint32_t q = 0; q < quads; ++q)
        for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) v.push_back(4 * q + k);
    return Z3D_WriteIndices(v.data(), v.size(), width, out, bytes);
}

void Z3D_TRG::Rebuild() {
    if (Z3D_MaterialList* list = object.GetMaterialList()) {
        list->UpdateMaterials();
        // Drawn with them, their textures must be resident.
        list->RegisterTextures();
    }
    // Packets and the draw cache go first, as both may rest on the material and shape being
    // replaced.
    object.ClearPackets();
    drawCache.Release();
    if (indexData.empty()) indexData.resize(1);
    indexData[0].material = elementMaterial;
    // Reads the entry written just above, so the order of these lines matters.
    object.flags = GetRequirements(nullptr);
    // The kinds restart their running state themselves.
    if (const Z3D_TrailKindOps* ops = Ops(); ops && ops->prepare && kindData_) ops->prepare(kindData_);
    ++rebuilds;
}
