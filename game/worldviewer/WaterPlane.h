#pragma once

// The open water from the grid's edge to the horizon, drawn inside the water
// passes: a static mesh (rings or a dome, chosen at the first draw) with a
// depth-only and a forward variant.

#include <cstdint>

class WorldViewer;
class Z3D_VertexBuffer;
class Z3D_IndexBuffer;
class Z3D_VertexDeclBuilder;

class WorldViewerWaterPlane {
public:
    enum Technique : uint32_t { RenderForward, RenderWaterZOnly, ProcessTexture, TechniqueCount };

    explicit WorldViewerWaterPlane(WorldViewer& viewer) : viewer_(viewer) {}
    ~WorldViewerWaterPlane();
    WorldViewerWaterPlane(const WorldViewerWaterPlane&) = delete;
    WorldViewerWaterPlane& operator=(const WorldViewerWaterPlane&) = delete;

    void ResolveShaders();
    // Kinds 0 and 5 forward, 2 and 4 depth only (the blend and key only;
    // the caller's depth-stencil state stays).
    void Render(uint32_t kind);
    // Nothing before the first draw; then whether the rings were chosen.
    bool Built() const { return vertices_ != nullptr; }
    bool Rings() const { return rings_; }
    uint32_t IndexCount() const { return indexCount_; }

    uint8_t effect = 255;
    uint8_t techniques[TechniqueCount] = {143, 143, 143};
    uint64_t transitionDefine = 0;

private:
    void BuildGeometry();

    WorldViewer& viewer_;
    Z3D_VertexDeclBuilder* declaration_ = nullptr;
    Z3D_VertexBuffer* vertices_ = nullptr;
    Z3D_IndexBuffer* indices_ = nullptr;
    uint32_t vertexCount_ = 0, indexCount_ = 0;
    bool rings_ = false;
};
