/*
 * Drives effects whose behaviour comes from a table of callbacks indexed by kind. SetKind picks
 * the entry and gives the effect a zeroed data block, which the callbacks receive as their state;
 * Recount asks the kind for its vertex and index counts, and CreateBuffers sizes the buffers from
 * them. Prepare repeats the counting and the building from scratch. Update then advances the
 * kind's data, and BuildPackets decides whether packets draw the effect or Render calls the kind's
 * draw callback. An embedded geometric object carries the material list, bounding volume and
 * drawing layer.
 */
#include "render/visuals/EffectVisual.h"

#include <cstring>

#include "core/Allocator.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/device/Buffers.h"
#include "render/device/Packets.h"
#include "render/materials/MultiMaterial.h"

Z3D_EffectKindOps* Z3D_EffectKinds() {
    // Built on the first call, so code running during static initialisation can already fill
    // entries. Callers share and may change the same seven.
    static Z3D_EffectKindOps kinds[7];
    return kinds;
}

namespace {
const Z3D_EffectKindOps* OpsOf(uint16_t kind) { return kind < 7 ? &Z3D_EffectKinds()[kind] : nullptr; }
}  // namespace

Z3D_EFFects::Z3D_EFFects() {
    object.renderFlags = Z3D_TRG::TrailRenderFlags;
    object.drawingLayer = 3;
    object.resource = this;
    object.drawn = this;
    if (OOBox* box = BV_NewOOBox(boxMin, boxMax)) {
        SetBoundingVolume(box);
        // Gives up the creating reference; the effect's own hold from SetBoundingVolume keeps the
        // box.
        box->Release();
        object.SetBoundingVolume(boundingVolume);
    }
}

Z3D_EFFects::~Z3D_EFFects() {
    // The kind's callback reads the data block, so it runs before the block is freed.
    TearDown();
    MEM_Free(kindData_);
    ReleaseIndexBuffers();
    FreeBuffers();
    object.DestroyPackets();
    Z3D_RenderPacket::Release(packet_);
    Z3D_GeometryBuffer::Destroy(poolVertices_);
    object.SetBoundingVolume(nullptr);
}

// Runs the callback for kinds 3 and 6 alone and leaves the block allocated; callers free it
// afterwards.
void Z3D_EFFects::TearDown() {
    if (effectKind != 3 && effectKind != 6) return;
    const Z3D_EffectKindOps* ops = OpsOf(effectKind);
    if (ops && ops->tearDown && kindData_) ops->tearDown(kindData_);
}

bool Z3D_EFFects::SetKind(uint16_t newKind) {
    // Must precede the change of effectKind, or the old data would go to the new kind's callback.
    TearDown();
    effectKind = newKind;
    MEM_Free(kindData_);
    kindData_ = nullptr;
    const Z3D_EffectKindOps* ops = OpsOf(newKind);
    const bool used = newKind == 2 || newKind == 3 || newKind == 4 || newKind == 6;
    if (!used || !ops || ops->dataBytes == 0) return true;
    kindData_ = mem::GetAllocator().TryAlloc(ops->dataBytes);
    // The new kind stays set without data here; the other methods test kindData_ before using a
    // callback.
    if (!kindData_) return false;
    std::memset(kindData_, 0, ops->dataBytes);
    if (ops->setUp) ops->setUp(kindData_);
    Recount();
    return true;
}

// Without a counts callback or data, the earlier counts stay as they are.
void Z3D_EFFects::Recount() {
    const Z3D_EffectKindOps* ops = OpsOf(effectKind);
    if (!ops || !ops->counts || !kindData_) return;
    Z3D_EffectCounts c;
    ops->counts(kindData_, c);
    vertexCount = c.vertices;
    indexCount = c.indices;
    indexLayout = c.layout;
    stripQuads = c.quads;
    twoStrips = c.twoStrips;
}

bool Z3D_EFFects::CreateBuffers() {
    // Existing buffers are never replaced here: a rebuild has to go through FreeBuffers first.
    if (vertexCount == 0 || vertexBuffer || indexTable) return false;
    // Counts come from the kind's data: a size past 32 bits makes nothing.
    if (vertexCount > UINT32_MAX / VertexBytes || indexCount > UINT32_MAX / 2) return false;
    vertexBuffer = bufferMode == 1 ? Z3D_CreateGeometryBuffer(vertexCount * VertexBytes, "engine/Effects", true)
                                   : Z3D_GeometryBuffer::Create();
    indexData.assign(1, Z3D_IndexDataEntry{});
    // Layout 4 gets a dynamic stream whose indices are not written here.
    const bool dynamic = indexLayout == 4;
    indexTable = new Z3D_IndexStreamSet(1, 1, 0);
    indexTable->SetRange(0, {{elementMaterial, 0, 0, indexCount}});
    indexTable->SetStream(0, indexCount, 2, nullptr, 0, dynamic);
    Z3D_IndexStream* stream = indexTable->streams[0];
    if (stream) stream->vertexCount = vertexCount;
    void* out = nullptr;
    if (!dynamic && stream && indexCount != 0 && stream->Lock(&out)) {
        // Indices past the layout's pattern stay degenerate.
        std::memset(out, 0, size_t(indexCount) * stream->indexSize);
        // The result can be ignored: a layout without a pattern leaves the zeros written above.
        FillIndices(indexLayout, stripQuads, twoStrips, stream->indexSize, out, size_t(indexCount) * stream->indexSize);
        stream->Unlock();
    }
    return true;
}

// Releases unshared index buffers but keeps the stream objects, so it has to run before
// FreeBuffers deletes the table it walks.
void Z3D_EFFects::ReleaseIndexBuffers() {
    if (indexTable)
        for (uint32_t i = 0; i < indexTable->streamCount; ++i) {
            Z3D_IndexStream* s = indexTable->streams[i];
            if (s && s->buffer && !s->shared && s->buffer->Buffer()) s->buffer->Release();
        }
    // The 30 low bits are the stamp and format: no frame matches them.
    if (vertexBuffer && (bufferMode == 1 || bufferMode == 2)) vertexBuffer->kindWord |= 0x3FFFFFFFu;
}

void Z3D_EFFects::FreeBuffers() {
    delete indexTable;
    indexTable = nullptr;
    Z3D_GeometryBuffer::Destroy(vertexBuffer);
    vertexBuffer = nullptr;
    indexData.clear();
}

void Z3D_EFFects::Prepare(Z3D_Visual* visual) {
    if (Z3D_MaterialList* list = object.GetMaterialList()) list->UpdateMaterials();
    ReleaseIndexBuffers();
    FreeBuffers();
    Recount();
    CreateBuffers();
    // The list is empty when CreateBuffers stopped early, for instance at a vertex count of 0.
    if (!indexData.empty()) indexData[0].material = elementMaterial;
    if (visual) visual->flags = GetRequirements(nullptr);
}

// Answers 1 for an operation 0 record with parameter 1 to 4, even if it is too short or no data
// exists to change; 0 means the record is not handled here.
uint32_t Z3D_EFFects::ExecuteCommand(const void* record) {
    if (!record) return 0;
    const auto& r = *static_cast<const Z3D_CommandRecord*>(record);
    if (r.operation != 0 || r.parameter < 1 || r.parameter > 4) return 0;
    constexpr size_t carried = offsetof(Z3D_EffectParamCommand, vector) + sizeof(mth::Vector3);
    // Checked before the cast below, so that the vector is not read past the end of a short
    // record.
    if (r.size < carried) return 1;
    const auto& c = *static_cast<const Z3D_EffectParamCommand*>(record);
    if (kindData_) {
        if (r.parameter == 1 && setVector) setVector(kindData_, c.parameter, c.vector);
        if (r.parameter != 1 && setWord) setWord(kindData_, r.parameter, c.parameter, c.word);
    }
    return 1;
}

void Z3D_EFFects::Update(Z3D_Visual* visual, float timeStep) {
    (void)visual;
    const Z3D_EffectKindOps* ops = OpsOf(effectKind);
    // A zero time step skips this callback, while frameStep below still runs.
    if (timeStep != 0 && effectKind == 3 && ops && ops->update && kindData_) ops->update(kindData_, timeStep);
    if (boundingVolume) {
        // Passes on any change to boxMin and boxMax since the last update.
        boundingVolume->SetBox(mth::Box::FromMinMax(boxMin, boxMax));
        object.SetBoundingVolume(boundingVolume);
    }
    if ((effectKind == 3 || effectKind == 4 || effectKind == 6) && ops && ops->frameStep && kindData_)
        ops->frameStep(kindData_);
}

// True also guarantees that OpsOf is not null, which callers rely on when they dereference it
// unchecked.
bool Z3D_EFFects::DrawsItself() const {
    const Z3D_EffectKindOps* ops = OpsOf(effectKind);
    return ops && ops->draw && kindData_;
}

bool Z3D_EFFects::DrawsWithMaterials() const {
    return DrawsItself() && Z3D_KindDrawsWithMaterials(object, kindData_, OpsOf(effectKind)->buildPackets);
}

void Z3D_EFFects::BuildPackets(Z3D_Visual* visual, uint32_t flag) {
    auto* o = dynamic_cast<Z3D_GeometricObject*>(visual);
    const Z3D_EffectKindOps* ops = OpsOf(effectKind);
    drawnByPackets_ = o && DrawsItself() &&
                      Z3D_BuildKindPackets(*o, kindData_, ops->buildPackets, DrawnMaterial(),
                                           flag && o->UsesForwardLighting(), poolVertices_, packet_);
    // Drops packets left from an earlier build once Render takes over the drawing.
    if (!drawnByPackets_ && o && o->elementCount) o->DestroyPackets();
}

uint32_t Z3D_EFFects::GetRequirements(const Z3D_MaterialList*) const {
    if (DrawsItself())
        return Z3D_KindRequirements(object, kindData_, OpsOf(effectKind)->buildPackets, DrawnMaterial(), false, nullptr);
    return Z3D_IndexEntryRequirements(object.GetMaterialList(), indexData, false, nullptr);
}

uint32_t Z3D_EFFects::GetRequirementsForObject(const Z3D_MaterialList*, const Z3D_Visual* visual) const {
    if (DrawsItself())
        return Z3D_KindRequirements(object, kindData_, OpsOf(effectKind)->buildPackets, DrawnMaterial(), true, visual);
    return Z3D_IndexEntryRequirements(object.GetMaterialList(), indexData, true, visual);
}

void Z3D_EFFects::Render(Z3D_RenderContext* context) {
    const Z3D_EffectKindOps* ops = OpsOf(effectKind);
    // Skipped when packets were built, or the effect would be drawn twice.
    if (ops && ops->draw && kindData_ && !drawnByPackets_) ops->draw(kindData_, context);
}

std::vector<uint32_t> Z3D_EFFects::LayoutIndices(uint16_t layout, uint32_t n, bool twoStrips) {
    std::vector<uint32_t> v;
    if (layout == 2) {
        v = {0, 1, 2, 2, 3, 0};
    } else if (layout == 3) {
        // The bound is inclusive, giving n + 1 quads: n = 1 yields 0,1,3,3,2,0 and 2,3,5,5,4,2,
        // over vertices 0 to 5.
        for (uint32_t i = 0; i <= n; ++i)
            for (uint32_t k : {2 * i, 2 * i + 1, 2 * i + 3, 2 * i + 3, 2 * i + 2, 2 * i}) v.push_back(k);
    } else if (layout == 6) {
        uint32_t first = 0;
        for (uint32_t strip = 0; strip < (twoStrips ? 2u : 1u); ++strip) {
            for (uint32_t q = 0; q <= n; ++q, first += 2)
                for (uint32_t k : {first, first + 2, first + 3, first + 3, first + 1, first}) v.push_back(k);
            // Steps over the strip's last vertex pair so the strips stay unconnected: with n = 1
            // the first uses vertices 0 to 5 and the second starts at 6.
            first += 2;
        }
    }
    return v;
}

bool Z3D_EFFects::FillIndices(uint16_t layout, uint32_t n, bool twoStrips, uint32_t width, void* out, size_t bytes) {
    if (layout != 2 && layout != 3 && layout != 6) return false;
    const std::vector<uint32_t> v = LayoutIndices(layout, n, twoStrips);
    return Z3D_WriteIndices(v.data(), v.size(), width, out, bytes);
}

void Z3D_EFFects::PrepareEmbeddedObject() {
    object.worldMatrix = mth::Matrix4::Identity();
    object.SetBoundingVolume(boundingVolume);
}

// The kind, its data and the counts are not copied, so CreateBuffers works from this effect's own
// counts.
void Z3D_EFFects::CopyFrom(const Z3D_EFFects& source) {
    if (&source == this) return;
    SetMaterialList(source.materialList);
    boxCentre = source.boxCentre;
    boxMin = source.boxMin;
    boxMax = source.boxMax;
    OOBox* box = Z3D_CopyVolumeBox(source.boundingVolume);
    SetBoundingVolume(box);
    if (box) box->Release();
    // Needs the new volume in place, since it hands boundingVolume to the embedded object.
    PrepareEmbeddedObject();
    object.SetMode(source.object.drawingLayer);
    object.flags = source.object.flags;
    CreateBuffers();
}
