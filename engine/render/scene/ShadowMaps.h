#pragma once

// Pooled shadow maps lent to the shadow-casting lights each frame: square
// maps for spot and box lights in three size classes, and the sun's
// cascaded map (up to four cascades stacked in one target). The manager
// picks maps by least recent use, keeps cached maps across frames and
// prepares each map's projection; drawing into a map is the deferred
// renderer's work, reached through a hook.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Polygon.h"
#include "core/math/Vector3.h"

struct Z3D_Texture;
struct Z3D_LightSunParams;
class Z3D_Light;
class Z3D_RenderTargetPool;
class Z3D_ShadowMapManager;

struct alignas(16) Z3D_ShadowSlice {
    mth::Matrix4 lightView = mth::Matrix4::Identity();
    mth::Matrix4 viewProjection = mth::Matrix4::Identity();  // filled when the slice is drawn
    mth::Matrix4 textureMatrix = mth::Matrix4::Identity();   // clip space to the slice's texels
    uint32_t viewport[4] = {};                                // x, y, width, height
    int32_t viewRecord = -1;
    float bias[3] = {};
    uint32_t perspective = 0;
    float fieldOfView = 0.0f, aspect = 1.0f, nearDistance = 0.0f, farDistance = 0.0f;
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
    float cascadeStart = 0.0f;
    float negatedTextureOffset[2] = {};
    float lightToTextureScale[2] = {}, lightToTextureOffset[2] = {};
    float farCulling = 0.0f;
};

// A sun cascade's culling volume: the polygon its corners cover seen from
// the sun (at the cascade's near depth, in world space), the plane facing
// the sun through it, then one plane per edge along the light.
struct Z3D_SunCullingVolume {
    static constexpr uint32_t Capacity = 11;
    uint8_t planeCount = 0, firstSidePlane = 1, pointCount = 0;
    mth::Vector3 points[Capacity];
    mth::Plane planes[Capacity];  // a point is outside when n.p + d > 0
};

class alignas(16) Z3D_ShadowMap {
public:
    static constexpr uint32_t TypeMask = 0xF, SliceShift = 4, SliceMask = 0xF0, Prepared = 0x1000,
                              NewlyAssigned = 0x2000, HasStatic = 0x4000, HasVariance = 0x8000,
                              ColourOutput = 0x10000, SquareSun = 0x20000, DrawStatic = 0x40000,
                              SunTargetsNew = 0x80000, SunRedrawnAside = 0x100000;
    static constexpr uint32_t SunType = 3, MaxCascades = 4;

    Z3D_ShadowMap() = default;
    ~Z3D_ShadowMap();
    Z3D_ShadowMap(const Z3D_ShadowMap&) = delete;
    Z3D_ShadowMap& operator=(const Z3D_ShadowMap&) = delete;

    void Init(Z3D_ShadowMapManager* manager, uint32_t type);
    // Depth (and for the sun the variance) target, and the static copy.
    void CreateTargets(bool variance, bool staticCopy);
    void ReleaseTargets();
    void InvalidateSlices();
    Z3D_Texture* GetSampledTexture() const;
    // Once per frame: the sun's cascades from the renderer's camera, or the
    // spot or box light's single slice.
    void PrepareProjection();
    void SetupLightProjection();
    // The variance blur of a slice just drawn: its depth across into a
    // temporary target, then down into the slice's square of the variance
    // target.
    void BlurVsm(uint32_t slice);
    // Each level of the variance target below the first from the one above
    // it; nothing for a one-level target or one the device fills itself.
    void GenerateVsmMips();
    // camera: the camera's world matrix; aspect = width / height.
    void SetupSunCascades(const mth::Matrix4& camera, float nearDistance, float verticalFov, float aspect,
                          const Z3D_LightSunParams& params);

    uint32_t Type() const { return flags & TypeMask; }
    uint32_t SliceCount() const { return (flags & SliceMask) >> SliceShift; }
    uint32_t AllocatedSlices() const { return Type() == SunType ? MaxCascades : 1; }

    mth::Matrix4 lightView = mth::Matrix4::Identity();
    mth::Vector3 lightDirection;
    float sunConstants[3] = {};
    float sunLevel = 0.0f;
    uint8_t cascadeSkip[MaxCascades] = {};
    uint32_t rollingCounter = 0;
    Z3D_ShadowSlice* slices = nullptr;  // owned
    Z3D_SunCullingVolume* cullingVolumes = nullptr;  // owned; the sun's, one a cascade
    Z3D_ShadowMap* seed = nullptr;      // not owned; the cached map copied in first
    uint16_t width = 0, height = 0;
    Z3D_Texture* depth = nullptr;
    Z3D_Texture* variance = nullptr;
    Z3D_Texture* staticDepth = nullptr;
    uint32_t lastUsedFrame = 0;
    Z3D_ShadowMapManager* manager = nullptr;
    Z3D_Light* owner = nullptr;
    uint32_t flags = 0;
};

// The side of a map of the type (the sun: its cascade side).
uint32_t Z3D_ShadowMapSide(uint32_t type, bool highResolution);
// Cascade split fractions s[0..n]: s[n] = 1 and each nearer split is the
// next divided by factor x the cascade's value; s[0] = 0.
void Z3D_SunSplitFractions(uint32_t count, float factor, const float cascadeValues[6], float out[5]);
// Which cascades update in frame `counter`: cascades below start-1 every
// frame, the others sharing frames in the ruler pattern. Sets skip bytes
// (1 = not drawn) and gives the next counter.
uint32_t Z3D_SunCascadeSchedule(uint32_t count, uint32_t start, uint32_t counter, uint8_t skip[4]);
// The culling volume of a cascade: its eight corners (world) seen along
// the light (unit direction `light`) through the world-to-light matrix,
// their hull clipped to the cascade's rectangle at light-space depth
// `nearDepth`.
void Z3D_BuildSunCullingVolume(const mth::Vector3 corners[8], const mth::Matrix4& worldToLight,
                               const mth::Vector3& light, float left, float right, float bottom, float top,
                               float nearDepth, Z3D_SunCullingVolume& out);
// a + (b - a) t with t in [0, 1]; a NaN t counts as 1.
void MTH_Vec3LerpClamped(mth::Vector3& out, const mth::Vector3& a, const mth::Vector3& b, float t);

class Z3D_ShadowMapManager {
public:
    static constexpr uint32_t LowCount = 24, MediumCount = 6;
    // Slots of a light: per frame, and cached.
    enum Slot : uint32_t { PerFrame = 0, Cached = 1 };

    Z3D_ShadowMapManager() = default;
    ~Z3D_ShadowMapManager() { Destroy(); }
    Z3D_ShadowMapManager(const Z3D_ShadowMapManager&) = delete;
    Z3D_ShadowMapManager& operator=(const Z3D_ShadowMapManager&) = delete;

    // Publishes itself; the project id picks the pools' types. pool: the
    // targets' pool (null: the renderer's).
    void Init(int32_t projectId, bool highResolution, Z3D_RenderTargetPool* pool = nullptr);
    void Destroy();
    // Device reset: every target let go, owners lose their slots.
    void ReleaseTargets();
    // Both words 1: every assignment let go (answers 1).
    int OnMessage(uint32_t a, uint32_t b);

    Z3D_ShadowMap* AcquireMap(uint32_t sizeClass, uint32_t slot, Z3D_Light* light);
    void ReleaseLightSlot(uint32_t slot, Z3D_Light* light);
    void ReleaseAllAssignments();
    void AssignMaps(Z3D_Light* const* lights, uint32_t count, const mth::Vector3& camera);
    // Prepares and hands to `draw` every map to be drawn this frame.
    void RenderLightMaps(Z3D_Light* const* lights, uint32_t count);
    // The shared colour target of the type, made on first use.
    Z3D_Texture* GetSecondaryTarget(uint32_t type);

    static Z3D_ShadowMap* SlotMap(const Z3D_Light* light, uint32_t slot);

    Z3D_RenderTargetPool* Pool() const;
    bool SupportsDepth16() const;
    bool SupportsStatic() const;

    Z3D_ShadowMap low[LowCount], medium[MediumCount], high, sunMap;
    Z3D_Texture* secondary[4] = {};
    Z3D_Texture* extraTarget = nullptr;
    bool highResolution = false;
    uint32_t frame = 1;  // the renderer's frame counter, copied per frame
    // The deferred renderer's map draw; none in tests that only assign.
    void (*draw)(void* user, Z3D_Light* light, Z3D_ShadowMap* map) = nullptr;
    void* drawUser = nullptr;
    uint8_t effect = 255;
    uint8_t techniques[4] = {143, 143, 143, 143};
    uint64_t orthoDefine = 0;

private:
    Z3D_ShadowMap* PickFromPool(uint32_t sizeClass);
    bool PrepareTargets(Z3D_ShadowMap* map, Z3D_Light* light);
    void GiveToLight(Z3D_ShadowMap* map, uint32_t slot, Z3D_Light* light);
    void DrawMap(Z3D_Light* light, Z3D_ShadowMap* map);
    Z3D_RenderTargetPool* pool_ = nullptr;
    Z3D_Light* scratch_ = nullptr;  // owned; holds the spare map
};

extern Z3D_ShadowMapManager* g_Z3D_ShadowMapManager;
