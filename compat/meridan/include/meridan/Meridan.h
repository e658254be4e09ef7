#pragma once

// The world simulation as the engine sees it: its profiler, its world with
// the words the viewer reads and the calls it makes, the host link through
// which a simulation reports its steps, and the entries of the simulation
// libraries. Shared by our stand-in libraries and the engine; every pointer
// is pointer-width.

#include <atomic>
#include <cstdint>

class MeridanProfiler {
public:
    virtual ~MeridanProfiler() = default;
    // Answers the marker's number (the high word of its 64-bit id).
    virtual uint32_t RegisterMarker(const char* name, uint32_t colour, uint32_t reserved) = 0;
    virtual void BeginMarker(uint64_t id) = 0;
    virtual void EndMarker(uint64_t id) = 0;
    // The locked profiler texture it may draw into until the next call
    // (null: none lent).
    virtual void SetOutputTexture(void* pixels, uint32_t pitch) {
        (void)pixels;
        (void)pitch;
    }
};

inline constexpr uint32_t kMeridanParticleSets = 5;
inline constexpr uint32_t kMeridanPatchSectionBytes = 4096;
// Main view, water, then four shadow cascades.
inline constexpr uint32_t kMeridanPatchSections = 6;
inline constexpr uint32_t kMeridanMatrixBlockFloats = 7 * 16;
inline constexpr uint32_t kMeridanParticleStateBytes = 256;
inline constexpr uint32_t kMeridanKindEntries = 64;
// Vegetation lists: 4 variants x 3 levels of detail x 64 kinds; list
// v * 256 + n * 64 + k, so each variant spans 256 lists (the last 64 unused).
inline constexpr uint32_t kMeridanVegetationLists = 4 * 256;
inline constexpr uint32_t kMeridanInstanceBytes = 16;
inline constexpr uint32_t kMeridanDecalVertexBytes = 16;
// Registers one instance expands to.
inline constexpr uint32_t kMeridanInstanceRegisters = 6;
inline constexpr uint32_t kMeridanParticleQuadBytes = 64;

// Wait masks of `MeridanWorld::WaitForJobs`.
inline constexpr int32_t kMeridanJobsPrerender = 1, kMeridanJobsVegetation = 2, kMeridanJobsAll = -1;

struct MeridanParticleTarget {
    void* buffer = nullptr;
    uint32_t capacity = 0;  // quads
};

// The rows' grid has the world's origin at this cell, on both axes.
inline constexpr uint32_t kMeridanDecalOrigin = 255;

struct MeridanDecalRow {
    uint32_t x, row, cells, alpha;
};

// What stands in lava or sinks into soft ground: a place in cells (x, y),
// its height and its radius in cells.
struct MeridanBlob {
    float x, y, z, radius;
};

class MeridanWorld {
public:
    virtual ~MeridanWorld() = default;

    // Words the viewer reads. They change only inside `WaitForJobs` with
    // kMeridanJobsAll, on the caller's thread, so that what the viewer
    // reads always belongs to the buffer set it draws from.
    float extentX = 0.0f, extentY = 0.0f;
    float heights[3] = {0.0f, 0.0f, 0.0f};  // H0, H1, H2
    const uint8_t* patchList = nullptr;     // kMeridanPatchSections sections
    uint32_t shiftA = 0, shiftB = 0, border = 0;
    std::atomic<uint32_t> running{0};
    uint32_t vegetationCount = 0;
    const uint32_t* vegetationCounts = nullptr;  // 8 words per list
    const uint32_t* firstInstance = nullptr;     // 8 words per list
    const uint8_t* instances = nullptr;          // kMeridanInstanceBytes each
    uint32_t impostorQuads = 0;
    uint32_t particleQuads[kMeridanParticleSets] = {0, 0, 0, 0, 0};
    float particleMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const MeridanBlob* lavaBlobs = nullptr;
    uint32_t lavaBlobCount = 0;
    const MeridanBlob* softGroundBlobs = nullptr;
    uint32_t softGroundBlobCount = 0;

    // Words the viewer writes at each hand-over.
    float lightFactor = 1.0f;
    int32_t lightingWord = 0;
    float parameters[8][4] = {};

    // Just before the viewer's hand-over of a step.
    virtual void BeginSync() = 0;
    // The hand-over's calls, in this order.
    virtual void SetVegetationKindWords(const uint32_t* words, uint32_t count) = 0;
    virtual void SetVegetationCulling(const float* record, uint32_t floats) = 0;
    virtual void SetLayerParameters(const void* entries64x16, float scale) = 0;
    virtual void SetKindParameterTable(const void* entries64x16) = 0;
    virtual void SetViewMatrices(const float* frustum16, const float* camera16, const float* block) = 0;
    virtual void SetParticleState(const void* block256) = 0;
    // What the step may write into, until the jobs of the step end. Null
    // pointers and zero capacities are not written.
    virtual void SetWritePointers(uint32_t* output, void* gridColour, void* gridHeight, void* gridParameters,
                                  void* reserved0, void* reserved1, void* vertices,
                                  const MeridanParticleTarget particles[kMeridanParticleSets]) = 0;
    // Returns when the jobs of the mask have ended.
    virtual void WaitForJobs(int32_t mask) = 0;
    // At grid creation: 4 bytes per vertex.
    virtual void FillStaticGridVertices(void* out, uint32_t bytes) = 0;
    virtual bool IsDrawable() const = 0;
    // Writes 2 * cells + 2 decal vertices.
    virtual void FillDecalRow(const MeridanDecalRow& row, void* vertices) = 0;
    // Expands up to four instance records into kMeridanInstanceRegisters
    // float4 registers each.
    virtual void ExpandVegetationInstances(const void* context368, const uint8_t* records, uint32_t count,
                                           float* registers) = 0;

    // The game core's reset of the simulation state: two reset steps named
    // by their operation numbers (45, 36), then values by index. The
    // stand-in keeps nothing of them.
    virtual void ResetState(int32_t /*operation*/) {}
    virtual void SetStateFloat(int32_t /*index*/, float /*value*/) {}
    virtual void SetStateInt(int32_t /*index*/, int32_t /*value*/) {}
};

// What a simulation reports to its host, from its stepping thread.
struct MeridanHostLink {
    void* user = nullptr;
    // A step's state is ready: the host runs `BeginSync` and the viewer's
    // hand-over from here.
    void (*stepFinished)(void* user) = nullptr;
    // The step's writes have ended: the host may ask for a swap.
    void (*swapRequested)(void* user) = nullptr;
};

struct MeridanWorldDesc {
    uint32_t seed = 1;
    uint32_t shiftA = 8, shiftB = 8;  // 2^a x 2^b cells, each 1..9
    uint32_t stepsPerSecond = 30;
    uint32_t manual = 0;  // non-zero: no thread; `MeridanStepWorld` steps
};

// The libraries' entries. The specified libraries are taken by ordinal; ours
// export one fixed name per ordinal, listed here.
extern "C" {
using MeridanCreateProfilerFn = MeridanProfiler* (*)();
using MeridanDestroyProfilerFn = void (*)(MeridanProfiler*);
using MeridanCreateWorldFn = MeridanWorld* (*)(const MeridanWorldDesc*, const MeridanHostLink*);
using MeridanDestroyWorldFn = void (*)(MeridanWorld*);
using MeridanStepWorldFn = void (*)(MeridanWorld*);
using MeridanLibraryVersionFn = uint32_t (*)();
}

inline constexpr uint32_t kMeridanLibraryVersion = 1;

struct MeridanEntryName {
    const char* library;  // as the specified program names it
    uint32_t ordinal;
    const char* symbol;
};

inline constexpr MeridanEntryName kMeridanEntries[] = {
    {"MeridanKernel.dll", 1, "MeridanKernel_CreateProfiler"},
    {"MeridanKernel.dll", 2, "MeridanKernel_DestroyProfiler"},
    {"MeridanKernel.dll", 3, "MeridanKernel_CreateWorld"},
    {"MeridanKernel.dll", 4, "MeridanKernel_DestroyWorld"},
    {"MeridanKernel.dll", 5, "MeridanKernel_StepWorld"},
    {"MeridanTexture.dll", 1, "MeridanTexture_Version"},
    {"MeridanSimulatorWater.dll", 1, "MeridanSimulatorWater_Version"},
};
