#pragma once

// Geometry modifiers: small objects on a geometry's list that deform its
// points and normals for each draw, or feed the GPU with extra vertex data.
// The twelve types are kept as prototypes, one per stored type code.

#include <cstdint>
#include <new>
#include <vector>

#include "core/math/Matrix4.h"

class StreamReader;
class Z3D_Visual;
class Z3D_geometric;

class Z3D_GeometryModifier {
public:
    static constexpr uint32_t Disabled = 0x1;
    static constexpr uint32_t GpuSide = 0x2;

    virtual ~Z3D_GeometryModifier() = default;
    // On the prototype: reads the type's stored record into a new modifier;
    // none when the record is refused or the type stores nothing.
    virtual Z3D_GeometryModifier* Load(StreamReader& reader, void* context) = 0;
    virtual Z3D_GeometryModifier* Create(Z3D_geometric* geometry) = 0;
    virtual Z3D_GeometryModifier* Clone() = 0;
    virtual uint32_t GetType() const = 0;
    virtual void ResetObject(Z3D_Visual* object) = 0;
    // The geometry is prepared for the object (main thread): a kind that
    // keeps per-object state makes the object's here. Forget drops it
    // again when the object lets the geometry go.
    virtual void TrackObject(Z3D_Visual* object) { (void)object; }
    virtual void ForgetObject(const Z3D_Visual* object) { (void)object; }
    virtual void Destroy() = 0;
    virtual uint32_t Query1(Z3D_Visual* object) { (void)object; return 0; }
    virtual uint32_t Query2() { return 0; }
    virtual bool IsEnabled(const Z3D_Visual* object) const { (void)object; return (flags & Disabled) == 0; }
    virtual const mth::Matrix4* Apply(Z3D_Visual* object, const mth::Matrix4* matrix) { (void)object; return matrix; }
    virtual void Prepare() {}
    virtual const mth::Matrix4* ApplyGpu(Z3D_Visual* object, const mth::Matrix4* matrix, void* packet) {
        (void)object;
        (void)packet;
        return matrix;
    }
    virtual uint32_t GetShaderFeatures() const { return 0; }
    // False for a record read whole whose contents cannot be used (by its
    // owner, when one is set): the geometry drops it and reads on.
    virtual bool Usable() const { return true; }
    virtual uint32_t IsGpuSide() const { return 0; }
    virtual uint32_t GetRequirements() const { return 0; }
    virtual void QueryObject(Z3D_Visual* object, uint32_t id, void* destination) {
        (void)object;
        (void)id;
        (void)destination;
    }
    virtual float QueryObjectFloat(Z3D_Visual* object, uint32_t id) { (void)object; (void)id; return 0.0f; }
    virtual void SetObjectFloat(Z3D_Visual* object, uint32_t id, float value) {
        (void)object;
        (void)id;
        (void)value;
    }
    // A per-object vector setting; only the spring keeps any.
    virtual void SetObjectVector(Z3D_Visual* object, uint32_t id, const mth::Vector3& value) {
        (void)object;
        (void)id;
        (void)value;
    }
    virtual void* QueryObject3(Z3D_Visual* object, uint32_t id) { (void)object; (void)id; return nullptr; }
    virtual void* QueryObject4(Z3D_Visual* object, uint32_t id) { (void)object; (void)id; return nullptr; }

    uint32_t flags = 0;
    Z3D_GeometryModifier* next = nullptr;
    Z3D_geometric* owner = nullptr;
};

// What every kind has alike: its type code, creation with its defaults,
// deletion, and no per-object state to reset unless it says otherwise.
template <typename Kind, uint32_t Code>
class Z3D_ModifierKind : public Z3D_GeometryModifier {
public:
    static constexpr uint32_t Type = Code;
    Z3D_GeometryModifier* Create(Z3D_geometric* geometry) override {
        auto* m = new (std::nothrow) Kind;
        if (m) m->owner = geometry;
        return m;
    }
    uint32_t GetType() const override { return Code; }
    void ResetObject(Z3D_Visual* object) override { (void)object; }
    void Destroy() override { delete static_cast<Kind*>(this); }
};

// The twelve stored type codes.
constexpr uint32_t Z3D_ModifierTypeCount = 12;
constexpr uint32_t Z3D_ModifierListEnd = 0xFFFFFFFFu;

// Creates the twelve prototypes (kernel set-up) and destroys them again.
void Z3D_RegisterGeometryModifiers();
void Z3D_ReleaseGeometryModifiers();
// The row's name and prototype; none past the table or before registration.
const char* Z3D_GeometryModifierName(uint32_t type);
Z3D_GeometryModifier* Z3D_GeometryModifierPrototype(uint32_t type);

enum class Z3D_ModifierLoad { Added, Nothing, Failed };

// Reads one stored modifier of the type into the geometry's list. Codes 7
// and 11 add nothing and read nothing; a code past the table, a kind that
// cannot be read here or a refused record fail (logged with the key).
Z3D_ModifierLoad Z3D_LoadGeometryModifier(StreamReader& reader, void* context, uint32_t type, Z3D_geometric& geometry,
                                          uint32_t key);
// The stored list: type codes until the end marker, each followed by its
// record. False, with the modifiers read so far left on the list, when the
// list cannot be read to its end.
bool Z3D_LoadGeometryModifierList(StreamReader& reader, void* context, Z3D_geometric& geometry, uint32_t key);

// What the CPU modifiers of one draw pass points and normals on.
struct Z3D_ModifierInput {
    static constexpr uint32_t PointsChanged = 0x800000;
    static constexpr uint32_t NormalsChanged = 0x1000000;
    static constexpr uint32_t PointsPrivate = 0x4000000;

    uint32_t flags = 0;
    uint32_t pointCount = 0, normalCount = 0;
    const float* points = nullptr;   // x, y, z per point
    const float* normals = nullptr;  // x, y, z per normal
    uint32_t furShellCount = 0;
    float furShellLength = 0;
    std::vector<float> pointScratch, normalScratch;

    // Points the input at the geometry's own arrays for a new draw.
    void Begin(const Z3D_geometric& geometry);
    // The current points as a private copy the caller may write (copied
    // once per draw); null when the copy cannot be had.
    float* MakePointsWritable();
};

// The step a modifier advances by in this draw: the engine's frame time on
// the first draw of a frame (stamp takes the frame), else 0.
float Z3D_ModifierFrameStep(uint32_t& stamp);

// The renderer's input of the draw being prepared (render side only).
Z3D_ModifierInput& Z3D_GetModifierInput();
