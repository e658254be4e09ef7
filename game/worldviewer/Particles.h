#pragma once

// The simulation's particles in the forward pass: smoke, fire and haze
// quads that the simulation wrote into the lent particle buffers, drawn
// through the viewer's quad index buffer with "tolm/TolmParticles.fx"; the
// heat and lava sets hold nothing (no capacity).

#include <cstdint>

class MeridanWorld;
struct MeridanBlob;
class WorldViewer;
class Z3D_VertexBuffer;
struct WorldViewerState;
class Z3D_VertexDeclBuilder;
struct Z3D_Texture;

// What the terrain's settings give a set: a non-zero flag draws without
// "USE_VOLUME_TEX"; the texture goes to stage 0.
// The rest shapes the constants the simulation gets at each hand-over.
struct WorldViewerParticleSettings {
    uint32_t flag = 0;
    Z3D_Texture* texture = nullptr;  // not owned
    float colourA[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float a = 0.0f;
    float colourB[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float b = 1.0f, c = 768.0f, d = 1.0f, e = 1.0f;
};

class WorldViewerParticles {
public:
    enum Technique : uint32_t { Smoke, Fire, Heat, Lava, Haze, CopyModulate, Blob, TechniqueCount };
    static constexpr uint32_t BlobCapacity = 256;  // quads a blob list draws at most
    static constexpr uint32_t ChunkQuads = 16384;

    explicit WorldViewerParticles(WorldViewer& viewer);
    ~WorldViewerParticles();
    WorldViewerParticles(const WorldViewerParticles&) = delete;
    WorldViewerParticles& operator=(const WorldViewerParticles&) = delete;

    void LookUpShaders();
    void CreateVertexDeclaration();
    // Smoke, fire and haze of buffer set `index` into the current target.
    void Render(uint32_t index);
    // Inside the refraction effect: the lava, then the heat set of buffer
    // set `index` into the current target (both hold nothing: no capacity).
    void RenderRefraction(uint32_t index);
    // The first step of both: the scene's depth inputs (the G-buffer's
    // normal and position on stage 15; without multisampling the water's
    // colour depth on stage 1), vertex c0 the simulation's reference point,
    // c1.x the time, pixel c50-c51 from the state's tint and grid manager
    // values with `moduleValue`.
    void SetDrawConstants();
    // The value the game modules give the particles (pixel c50.w).
    float moduleValue = 0.0f;
    uint32_t QuadsDrawn(uint32_t set) const { return set < 5 ? drawn_[set] : 0; }

    // At each hand-over: the constant block from the terrain's settings
    // records (defaults where a record is missing; nothing without a
    // terrain), and the state's per-kind table copied to the simulation
    // (nothing while the state holds none).
    void UpdateConstants();
    void SendKindTable(MeridanWorld* world, const WorldViewerState& state);
    const float (&Constants() const)[16][4] { return constants_; }

    // The scene pipeline's lava and soft-ground blobs, drawn into targets of
    // w x h (half the view), blurred twice and six times; the soft-ground
    // result is blended over the scene by the composite, which releases it.
    void RenderLavaBlobs(WorldViewerState& state, uint32_t w, uint32_t h);
    void RenderSoftGroundBlobs(WorldViewerState& state, uint32_t w, uint32_t h);
    void CompositeSoftGround(WorldViewerState& state);
    void LookUpBlobShaders();
    // Six blocks of four texel offsets and a weight from the texel size of
    // the first soft-ground step's target (kept for the program's life).
    static void BuildSoftGroundBlur(float u, float v, float out[6][3][4]);
    // A blob list's drawer: each blob a round sprite of its radius at its
    // place, its cover in every channel (no depth test, no blending).
    void DrawBlobs(const MeridanBlob* blobs, uint32_t count);
    uint32_t BlobsDrawn() const { return blobsDrawn_; }
    enum BlobTechnique : uint32_t { BlurLavaBlob, BlurSoftgroundBlob, CopySoftgroundBlob, BlobTechniqueCount };
    uint8_t lavaEffect = 255, softGroundEffect = 255;
    uint8_t blobTechniques[BlobTechniqueCount] = {143, 143, 143};
    uint64_t msaaDefine = 0;
    bool softBlurMade = false;
    float softBlur[6][3][4] = {};
    Z3D_Texture* softGroundTexture = nullptr;  // the terrain's, not owned
    uint32_t blurPasses = 0;  // of the last blob step

    // The terrain's records by set; the defaults serve where none is given.
    const WorldViewerParticleSettings* settings[5] = {};

    uint8_t effect = 255;
    uint8_t techniques[TechniqueCount] = {143, 143, 143, 143, 143, 143, 143};
    uint64_t wireframeDefine = 0, volumeDefine = 0;

private:
    // Both passes' start (constants, placement, no culling); false when nothing can draw.
    bool BeginPass();
    void DrawSet(uint32_t set, uint32_t index);
    void FillConstants(const WorldViewerParticleSettings* const records[5]);
    // Vertex c20-c36 the grid constants, c37 the projection's scales in cells.
    void SetQuadPlacement(const WorldViewerState& s);
    Z3D_VertexBuffer* blobVertices_ = nullptr;
    uint32_t blobsDrawn_ = 0;

    WorldViewer& viewer_;
    alignas(16) float constants_[16][4] = {};
    uint32_t kindTable_[64][4] = {};
    Z3D_VertexDeclBuilder* declaration_ = nullptr;
    uint32_t drawn_[5] = {};
    WorldViewerParticleSettings defaults_;
};
