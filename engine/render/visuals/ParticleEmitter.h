#pragma once

// A particle emitter as the particle visual sees it: whether it runs, the
// material list it draws with, its generator record, the node it attaches
// to its visual while shown, and its per-frame simulation and quad
// building (the least form: the emitter kinds give them their work).

#include <cstdint>
#include <vector>

#include "core/EngineObject.h"

class Z3D_MaterialList;
class Z3D_Visual;
struct Z3D_RenderPacket;
struct Z3D_MeshPacket;
class Z3D_VisualResource;
struct Z3D_RenderContext;

struct Z3D_ParticleGenerator {
    static constexpr uint32_t MeshMode = 4;  // particles are meshes
    uint32_t mode = 0;
    Z3D_VisualResource* mesh = nullptr;
    // The first word of each reference: a material index, 0xFFFF none.
    std::vector<uint16_t> materials;
};

class Z3D_ParticleEmitter : public EngineObject {
public:
    ~Z3D_ParticleEmitter() override = default;
    virtual void Update(Z3D_Visual* visual, float timeStep) {
        (void)visual;
        (void)timeStep;
    }
    virtual void BuildQuads(Z3D_Visual* visual, uint32_t flag) {
        (void)visual;
        (void)flag;
    }
    // Draws what BuildQuads built, in the pass that asked for it.
    virtual void Draw(Z3D_RenderContext* context) { (void)context; }
    // The flags word an emitter that draws itself asks of its visual's
    // object (0: the generator's materials decide).
    virtual uint32_t OwnRequirements() const { return 0; }
    // Whether BuildQuads built what BuildStagePackets draws: asked before
    // the visual makes a mesh packet for it.
    virtual bool DrawsWithStagePackets() const { return false; }
    // What BuildQuads built as the visual's packets: the render packet
    // (the visual's, made or reused here) and the mesh packet drawing it.
    // False when the emitter draws itself this frame instead.
    virtual bool BuildStagePackets(Z3D_RenderPacket*& render, Z3D_MeshPacket& mesh) {
        (void)render;
        (void)mesh;
        return false;
    }
    // The visual dropped the packets BuildStagePackets built this frame:
    // the emitter draws its quads itself.
    virtual void DrawItself() {}
    // The render-flag bits under the mask, as the visual's own.
    virtual void SetRenderFlags(uint32_t bits, uint32_t mask) { renderFlags = (renderFlags & ~mask) | (bits & mask); }

    uint32_t enabled = 1;
    Z3D_MaterialList* materialList = nullptr;  // not owned here
    Z3D_ParticleGenerator* generator = nullptr;
    Z3D_Visual* node = nullptr;  // attached to the visual's object while shown
    uint32_t attached = 0;
    uint32_t renderFlags = 0;
};
