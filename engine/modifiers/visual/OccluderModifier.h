#pragma once

// The occluder engine type: a flat convex polygon in its owner's space
// that hides what stands behind it. Carried into world space on refresh
// and filed with the visibility manager under its owner's sectors.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Vector3.h"
#include "world/Mdf.h"

class StreamReader;
struct Z3D_Occluder;

constexpr uint16_t OCC_TypeKey = 35;

class OCC_Occluder : public MDF {
public:
    // What scripts may set the vertex count to; data may hold up to 255.
    static constexpr int32_t MinVertices = 3, MaxVertices = 10;
    // Points closer than this to an earlier one count once.
    static constexpr float WeldTolerance = 1e-4f;

    OCC_Occluder() { typeKey = OCC_TypeKey; }
    ~OCC_Occluder() override;
    void Unregister(bool deleteSelf) override;
    // Without vertices: the top face of the owner's volume (a 4 x 4 square
    // 2 above the owner without one).
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedBoundsRefresh; }
    void RegisterScriptLibrary() override;
    // Bits 0 and 1: the world polygon rebuilt and filed again.
    void Refresh(int32_t flags) override;
    BoundingVolume* GetBoundingVolume() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;

    // Clamped to 3..10; kept vertices keep their values, new ones are zero.
    void SetVertexCount(int32_t count);
    // An index outside the table is ignored.
    void SetVertex(int32_t index, const mth::Vector3& vertex);
    void UpdateWorldShape();
    bool IsFiled() const { return handle != nullptr; }

    std::vector<mth::Vector3> vertices;     // owner space, at most 255
    std::vector<mth::Vector3> worldPoints;  // the convex polygon, world space
    BoundingVolume* volume = nullptr;       // box around worldPoints
    Z3D_Occluder* handle = nullptr;         // cleared by the manager when it drops it

private:
    void Unfile();
};

MDF* OCC_CreatePrototype();
// The body after the common header of data version `version`; false when
// it ends before its vertices.
bool OCC_ReadBody(OCC_Occluder& m, StreamReader& reader, uint32_t version);
void* OCC_Read(loa::LoadRequest* request);
// The OCC_ script functions (ids (index << 16) | 35).
void OCC_RegisterLibrary();
void OCC_InstallEngineType();
