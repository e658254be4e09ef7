/*
 * Draws the visuals handed to a pass through its view packet, and manages the renderer's default
 * pass. Render makes the pass current, lets Begin prepare the per-pass values, sends each non-null
 * visual through DrawItem and closes with End. The packet is optional and comes from CreatePacket;
 * without it elements are skipped, while visuals that have no elements are still drawn.
 */
#include "render/device/RenderPass.h"

#include <new>

#include "core/Allocator.h"
#include "render/device/PacketDrawer.h"
#include "render/device/Renderer.h"
#include "render/materials/Visual.h"

Z3D_RenderPass::Z3D_RenderPass(int32_t id) : passId(id) {}

// The packet was built by placement new in an aligned block, so its destructor is called by hand
// before the block goes back; a plain delete would not match the allocation.
Z3D_RenderPass::~Z3D_RenderPass() {
    if (packet) {
        packet->~Z3D_PassView();
        mem::GetAllocator().FreeAligned(packet);
    }
}

// Repeated calls answer the same packet. A failed allocation answers null and leaves the pass
// without one, so a later call tries again.
Z3D_PassView* Z3D_RenderPass::CreatePacket() {
    if (packet) return packet;
    void* block = mem::GetAllocator().TryAllocAligned(sizeof(Z3D_PassView), 16);
    if (block) packet = new (block) Z3D_PassView;
    return packet;
}

bool Z3D_RenderPass::HasVisuals(Z3D_Visual* const* visuals, uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i) {
        const Z3D_Visual* v = visuals[i];
        if (!v) continue;
        for (uint32_t e = 0; e < v->elementCount; ++e)
            if (v->GetElement(e)) return true;
    }
    return false;
}

void Z3D_RenderPass::Begin() {
    Z3D_Renderer* r = Z3D_GetRenderer();
    r->passDefines[0] = r->passDefines[1] = 0;
    Z3D_CopyFogColorConstant(packet);
}

void Z3D_RenderPass::End() {
    if (g_Z3DDevice) g_Z3DDevice->EndInstancing();
}

void Z3D_RenderPass::Render(Z3D_Visual* const* visuals, uint32_t count) {
    if (count == 0 || !visuals) return;
    Z3D_GetRenderer()->currentPass = this;
    Begin();
    const bool queries = packet && (packet->flags & QueryDrawing);
    for (uint32_t i = 0; i < count; ++i)
        if (visuals[i]) DrawItem(visuals[i], queries);
    End();
}

void Z3D_RenderPass::DrawItem(Z3D_Visual* visual, bool queries) {
    if (visual->elementCount == 0) {
        visual->DrawWithoutElements(this);
        return;
    }
    Z3D_PacketDrawer* drawer = Z3D_GetPacketDrawer();
    Z3D_Device* d = g_Z3DDevice;
    for (uint32_t e = 0; e < visual->elementCount; ++e) {
        auto* mesh = static_cast<Z3D_MeshPacket*>(visual->GetElement(e));
        if (!mesh || !packet) continue;
        if (!queries) {
            drawer->DrawMaterial(*packet, mesh);
            continue;
        }
        // Drawn all the same: a depth pass that skipped them would let
        // whatever is drawn later show through them.
        if (!(mesh->objectFlags & Z3D_MeshPacket::QueryFlag)) {
            mesh->querySlot = Z3D_MeshPacket::NoQuery;
            drawer->DrawDepth(*packet, mesh);
            continue;
        }
        const int32_t q = d ? d->AllocOcclusionQuery() : -1;
        // A failed or absent query is stored as NoQuery, not as -1, and its begin and end calls
        // are left out, yet the element is still drawn.
        mesh->querySlot = uint16_t(q < 0 ? Z3D_MeshPacket::NoQuery : q);
        if (q >= 0) d->BeginOcclusionQuery(q);
        drawer->DrawDepth(*packet, mesh);
        if (q >= 0) d->EndOcclusionQuery(q);
    }
}

Z3D_DefaultRenderPass::Z3D_DefaultRenderPass() : Z3D_RenderPass(-1) {
    selectionMask = 64;
    stateWord = 0x64803002u;
}

void Z3D_CopyFogColorConstant(Z3D_PassView* packet) {
    if (!packet) return;
    const uint32_t c = Z3D_GetRenderer()->fog.color;
    // Red sits in bits 16 to 23: 0x00FF8000 gives 1.0, about 0.502 and 0.0. The top byte is
    // ignored.
    packet->fogColor[0] = float((c >> 16) & 0xFF) / 255.0f;
    packet->fogColor[1] = float((c >> 8) & 0xFF) / 255.0f;
    packet->fogColor[2] = float(c & 0xFF) / 255.0f;
    packet->fogColor[3] = 1.0f;
}

uint32_t Z3D_Renderer::CreateDefaultPass() {
    if (!defaultPass) defaultPass = new Z3D_DefaultRenderPass;
    currentPass = defaultPass;
    return 1;
}

void Z3D_Renderer::DestroyDefaultPass() {
    // Compared and cleared before the delete, so currentPass never points at the freed pass;
    // another pass that is current stays so.
    if (currentPass == defaultPass) currentPass = nullptr;
    delete defaultPass;
    defaultPass = nullptr;
}
