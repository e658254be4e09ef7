#pragma once

// The drawable side of a particle system: its emitters and the embedded
// geometric object through which the renderer draws their particles. The
// world particle library creates and configures it; the emitters simulate
// and build the quads.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/math/Vector3.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/VisualTypes.h"

class Z3D_ParticleEmitter;
struct Z3D_RenderPacket;
class Z3D_VertexFormat;

// Operation 1, id 0: the previous position.
struct Z3D_ParticlePositionCommand {
    Z3D_CommandRecord header;
    mth::Vector3 position;
};

class Z3D_PARticule final : public Z3D_SharedVisualResource, public Z3D_AlignedAllocation {
public:
    static constexpr uint32_t EmbeddedRenderFlags = 0x14E4271;
    static constexpr uint32_t AttachedNode = 0x8000;  // the node's child flag
    static const Z3D_VisualClass* Record();

    Z3D_PARticule();
    ~Z3D_PARticule() override;
    const Z3D_VisualClass* GetClass() const override { return Record(); }
    uint32_t ExecuteCommand(const void* record) override;
    // The object's flags word becomes the requirements without a list.
    void Prepare(Z3D_Visual* visual) override;
    // The declarations of the emitters' three quad layouts (32-byte,
    // cell-blend 36-byte, soft 44-byte), from the renderer's cache; answers 1.
    void UpdateVertexFormat() override;
    void Update(Z3D_Visual* visual, float timeStep) override;
    void BuildPackets(Z3D_Visual* visual, uint32_t flag) override;
    // The emitters that draw themselves draw what their BuildQuads built.
    void Render(Z3D_RenderContext* context) override;
    // The union over the enabled emitters' generators; a mesh-mode emitter
    // without a list adopts the one given.
    uint32_t GetRequirements(const Z3D_MaterialList* list) const override;
    virtual uint32_t GetTypeCode() const { return 8; }

    // A new array of n empty entries unless it already has n.
    void SetEmitterCount(uint32_t n);
    // The placed translation becomes the previous position.
    void StorePreviousPosition();
    bool QueuePreviousPosition(const mth::Vector3& position);
    // The position a render-side command left, made the previous position
    // (the main thread's step does this first).
    void ApplyPendingPosition();
    void SetRenderFlags(uint32_t bits, uint32_t mask);
    // Filed under the sectors (or unfiled), then every emitter's node
    // attached or detached.
    void SetVisible(bool visible, const uint16_t* sectors, uint32_t count);
    void AttachNode(Z3D_ParticleEmitter* emitter);
    void DetachNode(Z3D_ParticleEmitter* emitter);
    void PrepareEmbeddedObject();
    void CopyTo(Z3D_PARticule& other) const;

    static constexpr uint32_t DeclarationFormats[3] = {59, 0x800F, 0x20F};
    Z3D_VertexFormat* declarations[3] = {};  // the cache's
    Z3D_GeometricObject object;
    uint32_t moved = 1;
    mth::Vector3 previousPosition{0, 0, 0};
    // The translation the main thread last gave the object: its matrix is
    // the render side's, set when the command list runs.
    mth::Vector3 placedAt{0, 0, 0};
    uint32_t timeScale = 0;  // tenths; 0 unscaled
    float sizeScale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    mth::Vector3 boxCentre{0, 0, 0}, boxMin{-1, -1, -1}, boxMax{1, 1, 1};
    std::vector<Z3D_ParticleEmitter*> emitters;  // entries may be null; not owned

protected:
    void ReleaseOwnData() override;

private:
    // Each drawn emitter's mesh packet in the object; false when one of
    // them could not build its packets.
    bool BuildStagePackets(Z3D_GeometricObject& o, uint32_t n, bool lit);
    // The emitters' render packets, by their order among the drawn ones;
    // the object's mesh packets draw them.
    std::vector<Z3D_RenderPacket*> stagePackets_;
    std::mutex pendingLock_;
    bool positionPending_ = false;
    mth::Vector3 pendingPosition_{0, 0, 0};
};
