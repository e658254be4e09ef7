#pragma once

// The ground beyond the grid to the horizon: along each side that
// SimulatorExtendedFlags bits 20-23 switch on, sixteen strip pieces whose
// columns reach out at the distances 0, 2, 8, 24, 64, 160, 384 and the far
// marker 32767, and the four corners; drawn by the ground in its G-buffer,
// shadow and forward passes with "tolm/GroundPlane.fx".

#include <cstdint>
#include <vector>

class WorldViewer;
class Z3D_VertexBuffer;
class Z3D_IndexBuffer;
class Z3D_VertexDeclBuilder;

// Vertex (x, y) pairs and triangle lists of the pieces.
std::vector<int16_t> WorldViewerGroundPlaneSideVertices();    // 33 rows x 8 columns
std::vector<int16_t> WorldViewerGroundPlaneCornerVertices();  // 8 x 8
std::vector<uint16_t> WorldViewerGroundPlaneSideIndices();    // 204 triangles
// The side's last piece: row 32 taken as row 31, the triangles that makes
// degenerate left out (201).
std::vector<uint16_t> WorldViewerGroundPlaneLastSideIndices();
std::vector<uint16_t> WorldViewerGroundPlaneCornerIndices();  // 21 triangles

class WorldViewerGroundPlane {
public:
    enum Technique : uint32_t { ZGBuffer, Forward, Shadow, TechniqueCount };
    enum Define : uint32_t { MaskLava, Use2dRamp, UseAmbiantCubemap, DefineCount };

    explicit WorldViewerGroundPlane(WorldViewer& viewer) : viewer_(viewer) {}
    ~WorldViewerGroundPlane();
    WorldViewerGroundPlane(const WorldViewerGroundPlane&) = delete;
    WorldViewerGroundPlane& operator=(const WorldViewerGroundPlane&) = delete;

    void LookUpShaders();
    void CreateDeviceObjects();
    void Release();
    // The enabled sides and the corners for pass kind 0, 3 or 4 (others
    // draw nothing); answers the draws made.
    uint32_t Render(uint32_t kind);

    uint8_t effect = 255;
    uint8_t techniques[TechniqueCount] = {143, 143, 143};
    uint64_t defines[DefineCount] = {};

private:
    WorldViewer& viewer_;
    Z3D_IndexBuffer* sideIndices_ = nullptr;
    Z3D_IndexBuffer* lastSideIndices_ = nullptr;
    Z3D_IndexBuffer* cornerIndices_ = nullptr;
    Z3D_VertexBuffer* sideVertices_ = nullptr;
    Z3D_VertexBuffer* cornerVertices_ = nullptr;
    Z3D_VertexDeclBuilder* declaration_ = nullptr;
};
