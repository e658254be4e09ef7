/*
 * Draws a static water mesh around the grid with either a forward or a depth-only technique.
 * Shader lookup is repeated until the effect is found, and the first draw with a device builds the
 * vertex declaration and both buffers, which later draws reuse until the destructor lets them go.
 * Grid constants, switches and the water's height come from the viewer at draw time, so a change
 * in height needs no new mesh.
 */
#include "worldviewer/WaterPlane.h"

#include <cstring>

#include "render/device/Buffers.h"
#include "render/device/Device.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/device/VertexDecl.h"
#include "worldviewer/WaterPlaneMesh.h"
#include "worldviewer/WorldViewer.h"

namespace {
const char* const kTechniques[WorldViewerWaterPlane::TechniqueCount] = {
    "Technique_RenderForward", "Technique_RenderWaterZOnly", "Technique_ProcessTexture"};
bool Bit(uint32_t word, uint32_t bit) { return (word >> bit) & 1u; }
}  // namespace

WorldViewerWaterPlane::~WorldViewerWaterPlane() {
    // The buffers are reference counted and give up one reference here; the declaration is owned
    // outright and deleted.
    if (vertices_) vertices_->DropReference();
    if (indices_) indices_->DropReference();
    delete declaration_;
}

void WorldViewerWaterPlane::ResolveShaders() {
    // 255 stands for an effect not found yet, so a failed lookup is tried again at the next call
    // and a successful one is not repeated.
    if (effect != 255) return;
    const uint8_t e = Z3D_FindEffect("tolm/WaterPlane.fx");
    if (e == kZ3D_EffectNotFound) return;
    effect = e;
    for (uint32_t t = 0; t < TechniqueCount; ++t) techniques[t] = Z3D_FindTechnique(e, kTechniques[t]);
    transitionDefine = Z3D_ShaderDefine::Find(e, "WATERPLANE_TRANSITION_ENABLED");
}

void WorldViewerWaterPlane::BuildGeometry() {
    if (!g_Z3DDevice) return;
    // The choice made at the first draw stays for the run.
    rings_ = Bit(viewer_.State().simulatorExtendedFlags, 13);
    const WorldViewerPlaneMesh mesh = rings_ ? WorldViewerBuildRingMesh() : WorldViewerBuildDomeMesh();
    declaration_ = new Z3D_VertexDeclBuilder;
    Z3D_VertexElement e;
    e.Set(0, 0, Z3D_DeclFloat4, Z3D_UsagePosition, 0);
    declaration_->AddElement(e);
    declaration_->vertexSize = 16;
    declaration_->Finalize();
    vertexCount_ = mesh.VertexCount();
    indexCount_ = uint32_t(mesh.indices.size());
    // Four floats make 16 bytes a vertex, the same figure as the declaration's vertexSize and the
    // stride in Render; the three have to change together.
    vertices_ = new Z3D_VertexBuffer(vertexCount_ * 16, 0);
    void* p = nullptr;
    if (vertices_->Lock(&p, 0, 0, 0)) {
        std::memcpy(p, mesh.vertices.data(), mesh.vertices.size() * sizeof(float));
        vertices_->Unlock();
    }
    indices_ = new Z3D_IndexBuffer(indexCount_, 0);
    if (indices_->Lock(&p, 0, 0, 0)) {
        std::memcpy(p, mesh.indices.data(), mesh.indices.size() * 2);
        indices_->Unlock();
    }
}

void WorldViewerWaterPlane::Render(uint32_t kind) {
    Z3D_Device* d = g_Z3DDevice;
    if (!d) return;
    if (!vertices_) BuildGeometry();
    if (!vertices_ || !indices_ || !declaration_) return;
    WorldViewerState& s = viewer_.State();
    const uint64_t defines = Bit(s.simulatorExtendedFlags, 13) ? transitionDefine : 0;
    const bool forward = kind == 0 || kind == 5;
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (forward && r) r->SetDepthStencilState(1, 0);
    if (r) r->SetBlendState(0);
    d->SetShaderKey(effect, techniques[forward ? RenderForward : RenderWaterZOnly], defines, defines);
    if (s.gridConstants) d->SetVertexShaderConstants(20, s.gridConstants[0], 17);
    // The grid's water carried to the edge, once the pre-render made it.
    Z3D_Texture* carried = viewer_.preprocess.planeWater[0];
    // Needs the texture on the device as well as bit 13; otherwise stage 1 is neither bound nor
    // emptied.
    const bool transition = Bit(s.simulatorExtendedFlags, 13) && carried && carried->gpuTexture;
    if (transition && r) r->BindVertexTexture(1, carried, 0);
    d->SetCullMode(2);
    d->SetDeclaration(declaration_->Declaration());
    d->SetIndices(indices_->Buffer());
    d->SetStreamSource(0, vertices_->Buffer(), 16, 0);
    const float top[4] = {viewer_.heightRange.top, 0, 0, 0};
    d->SetVertexShaderConstants(64, top, 1);
    // Three indices make a triangle: the dome's 63 bands of 48 quads have 18144 indices, which
    // gives 6048 primitives.
    d->DrawIndexed(0, 0, 0, vertexCount_, 0, indexCount_ / 3);
    if (transition) d->SetVertexTexture(1, nullptr);
}
