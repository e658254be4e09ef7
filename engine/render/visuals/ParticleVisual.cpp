/*
 * Runs a set of emitters behind one embedded geometric object that names this resource as what it
 * draws. Update applies a queued position and steps the enabled emitters; BuildPackets has them
 * build quads, then either gives each a mesh packet in the object or drops the object's packets;
 * Render calls Draw on them. That choice covers all enabled emitters together, never some of them.
 * A position arriving by command waits in pendingPosition_ under pendingLock_ until the next
 * Update.
 */
#include "render/visuals/ParticleVisual.h"

#include <new>

#include "core/bv/BoundingVolume.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/device/VertexFormat.h"
#include "render/visibility/VisibilityManager.h"
#include "render/visuals/ParticleEmitter.h"
#include "render/materials/MultiMaterial.h"

Z3D_PARticule::Z3D_PARticule() {
    boundingVolume = BV_NewOOBox(boxMin, boxMax);
    object.renderFlags = EmbeddedRenderFlags;
    object.drawingLayer = 3;
    object.resource = this;
    object.drawn = this;
    object.SetBoundingVolume(boundingVolume);
}

Z3D_PARticule::~Z3D_PARticule() {
    object.SetBoundingVolume(nullptr);
    // The object's mesh packets draw the render packets in stagePackets_, so they go before those
    // are released.
    object.DestroyPackets();
    for (Z3D_RenderPacket* r : stagePackets_) Z3D_RenderPacket::Release(r);
}

uint32_t Z3D_PARticule::ExecuteCommand(const void* record) {
    if (!record) return 0;
    const auto& r = *static_cast<const Z3D_CommandRecord*>(record);
    if (r.operation == Z3D_CommandRecord::OpGet) return 0;
    if (r.operation != Z3D_CommandRecord::OpSet) return 1;
    // The size is checked before the cast below, so a record too short to hold a position is
    // refused unread.
    if (r.parameter != 0 || r.size < sizeof(Z3D_ParticlePositionCommand)) return 0;
    // Taken on the render side; the main thread's next step applies it.
    const std::lock_guard<std::mutex> hold(pendingLock_);
    // One slot, not a queue: a second command before the next step replaces the first.
    pendingPosition_ = reinterpret_cast<const Z3D_ParticlePositionCommand&>(r).position;
    positionPending_ = true;
    return 1;
}

void Z3D_PARticule::Prepare(Z3D_Visual* visual) {
    // With a null list no mesh-mode emitter can adopt one here, so this call leaves the emitters'
    // lists as they are.
    if (visual) visual->flags = GetRequirements(nullptr);
}

void Z3D_PARticule::UpdateVertexFormat() {
    Z3D_VertexFormatCache* cache = g_Z3DRenderer ? g_Z3DRenderer->VertexFormats() : nullptr;
    for (int i = 0; i < 3; ++i) declarations[i] = cache ? cache->Find(DeclarationFormats[i]) : nullptr;
    vertexFormat = 1;
}

void Z3D_PARticule::ApplyPendingPosition() {
    const std::lock_guard<std::mutex> hold(pendingLock_);
    if (!positionPending_) return;
    previousPosition = pendingPosition_;
    positionPending_ = false;
}

void Z3D_PARticule::Update(Z3D_Visual* visual, float timeStep) {
    ApplyPendingPosition();
    for (Z3D_ParticleEmitter* e : emitters)
        if (e && e->enabled) e->Update(visual, timeStep);
}

void Z3D_PARticule::BuildPackets(Z3D_Visual* visual, uint32_t flag) {
    uint32_t n = 0;
    bool packets = true;
    for (Z3D_ParticleEmitter* e : emitters)
        if (e && e->enabled) {
            e->BuildQuads(visual, flag);
            // Asked only after BuildQuads, since the answer depends on what that built; a single
            // no settles it for every emitter.
            packets = packets && e->DrawsWithStagePackets();
            ++n;
        }
    auto* o = dynamic_cast<Z3D_GeometricObject*>(visual);
    if (!o) return;
    // One mesh packet an emitter when each of them has its stage packets;
    // else none, and every emitter draws itself.
    if (packets && n && BuildStagePackets(*o, n, flag && o->UsesForwardLighting())) return;
    // Also reached when BuildStagePackets fails part way, so mesh packets already filled, or left
    // from an earlier frame, do not stay beside emitters that draw themselves.
    if (o->elementCount) o->DestroyPackets();
}

bool Z3D_PARticule::BuildStagePackets(Z3D_GeometricObject& o, uint32_t n, bool lit) {
    // The array only grows, so render packets are kept for reuse when fewer emitters are enabled;
    // the destructor releases them.
    if (stagePackets_.size() < n) stagePackets_.resize(n, nullptr);
    if (o.elementCount != n && !o.SetPacketCount(n)) return false;
    // Counts enabled emitters, not array positions, and must skip the same entries as the count in
    // BuildPackets: with {A, null, disabled B, C}, n is 2, A takes packet 0 and C packet 1.
    uint32_t i = 0;
    for (Z3D_ParticleEmitter* e : emitters) {
        if (!e || !e->enabled) continue;
        Z3D_MeshPacket* mesh = Z3D_OwnDrawPacket(o, i, stagePackets_[i], lit);
        if (!mesh || !e->BuildStagePackets(stagePackets_[i], *mesh)) {
            // The pool is full: the emitters that had built theirs draw
            // themselves too.
            for (Z3D_ParticleEmitter* built : emitters)
                if (built && built->enabled) built->DrawItself();
            return false;
        }
        if (lit) Z3D_GatherObjectLights(o, o.worldMatrix, *mesh);
        ++i;
    }
    return true;
}

void Z3D_PARticule::Render(Z3D_RenderContext* context) {
    for (Z3D_ParticleEmitter* e : emitters)
        if (e && e->enabled) e->Draw(context);
}

// Ors together what each enabled emitter needs; a result of zero, as when all are disabled,
// becomes the default. Although const, it can change an emitter's materialList.
uint32_t Z3D_PARticule::GetRequirements(const Z3D_MaterialList* list) const {
    if (emitters.empty()) return Z3D_DefaultRequirements;
    uint32_t flags = 0;
    for (Z3D_ParticleEmitter* e : emitters) {
        if (!e || !e->enabled) continue;
        if (const uint32_t own = e->OwnRequirements()) {
            flags |= own;
            continue;
        }
        if (!e->generator) continue;
        const Z3D_ParticleGenerator& g = *e->generator;
        if (g.mode == Z3D_ParticleGenerator::MeshMode) {
            if (!g.mesh) {
                flags |= Z3D_DefaultRequirements;
                continue;
            }
            flags |= 0x20000008u;
            // The emitter draws its meshes with the visual's list from here on.
            if (!e->materialList && list) e->materialList = const_cast<Z3D_MaterialList*>(list);
            // Without a list a mesh emitter still counts, but only with the two bits added above.
            if (!e->materialList) continue;
        } else if (!e->materialList) {
            flags |= Z3D_DefaultRequirements;
            continue;
        }
        Z3D_MaterialList* l = e->materialList;
        // A dirty list is brought up to date before its items' flagMask words are read.
        if (l->dirty) l->UpdateFlags();
        for (uint16_t index : g.materials)
            if (const Z3D_MultiMaterial* m = l->GetItem(index)) flags |= m->flagMask;
    }
    return flags ? flags : Z3D_DefaultRequirements;
}

void Z3D_PARticule::SetEmitterCount(uint32_t n) {
    // An equal count keeps the entries; any other drops them all, so going from 3 to 4 leaves four
    // nulls. The emitters themselves are not deleted.
    if (n == emitters.size() && !emitters.empty()) return;
    std::vector<Z3D_ParticleEmitter*>(n, nullptr).swap(emitters);
}

void Z3D_PARticule::StorePreviousPosition() {
    previousPosition = placedAt;
    moved = 1;
}

bool Z3D_PARticule::QueuePreviousPosition(const mth::Vector3& position) {
    Z3D_ParticlePositionCommand c;
    // The size covers the whole command, as ExecuteCommand requires, and the header comes first so
    // that its address can be cast back to the command there.
    c.header = {this, 0, Z3D_CommandRecord::OpSet, sizeof(Z3D_ParticlePositionCommand)};
    c.position = position;
    return g_Z3DRenderer && g_Z3DRenderer->QueueCommand(&c.header);
}

void Z3D_PARticule::SetRenderFlags(uint32_t bits, uint32_t mask) {
    Z3D_QueueVisualFlags(&object, bits, mask);
    // Disabled emitters get the bits too, so theirs are current when they are enabled later.
    for (Z3D_ParticleEmitter* e : emitters)
        if (e) e->SetRenderFlags(bits, mask);
}

void Z3D_PARticule::SetVisible(bool visible, const uint16_t* sectors, uint32_t count) {
    if (Z3D_VisibilityManager_Interface* vm = Z3D_GetVisibilityManager()) {
        if (visible) vm->AssignVisual(&object, sectors, count);
        else vm->UnassignVisual(&object);
    }
    // Runs even without a visibility manager, so the nodes still follow the visible state.
    for (Z3D_ParticleEmitter* e : emitters) {
        if (!e) continue;
        if (visible) AttachNode(e);
        else DetachNode(e);
    }
}

void Z3D_PARticule::AttachNode(Z3D_ParticleEmitter* emitter) {
    // The node's own flag decides, not emitter->attached, so a repeated call does not link the
    // node twice.
    if (!emitter || !emitter->node || (emitter->node->stateFlags & AttachedNode)) return;
    object.LinkChild(emitter->node);
    emitter->attached = 1;
}

void Z3D_PARticule::DetachNode(Z3D_ParticleEmitter* emitter) {
    if (!emitter || !emitter->node || !(emitter->node->stateFlags & AttachedNode)) return;
    object.UnlinkChild(emitter->node);
    emitter->attached = 0;
}

void Z3D_PARticule::PrepareEmbeddedObject() {
    // A list the object already has is kept; if the allocation fails the object simply goes
    // without.
    if (!object.materialOverride)
        if (auto* list = new (std::nothrow) Z3D_MaterialList) object.SetMaterialList(list);
    object.worldMatrix = mth::Matrix4::Identity();
    // Reset together with the matrix, because placedAt mirrors its translation.
    placedAt = {0, 0, 0};
    object.SetBoundingVolume(boundingVolume);
}

// Gives other its own copy of the box, plus the drawing layer and object flags; emitters, scales
// and colour are not copied.
void Z3D_PARticule::CopyTo(Z3D_PARticule& other) const {
    OOBox* clone = Z3D_CopyVolumeBox(boundingVolume);
    other.SetBoundingVolume(clone);
    // The object lets go of its former volume here; PrepareEmbeddedObject then hands it the one
    // other now holds.
    other.object.SetBoundingVolume(nullptr);
    if (clone) clone->Release();
    other.PrepareEmbeddedObject();
    other.object.SetMode(object.drawingLayer);
    other.object.flags = object.flags;
}

void Z3D_PARticule::ReleaseOwnData() {
    // Swapping with an empty vector also frees the storage, which clear() need not do.
    std::vector<Z3D_ParticleEmitter*>().swap(emitters);
    for (Z3D_VertexFormat*& d : declarations) d = nullptr;
    SetBoundingVolume(nullptr);
    object.SetMaterialList(nullptr);
    object.SetBoundingVolume(nullptr);
}
