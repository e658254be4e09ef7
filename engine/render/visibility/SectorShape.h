#pragma once

// The bounding shape of a sector: its extent for grid and tree sectors, its
// side of a portal's plane and what the point queries test.

#include <cstdint>

#include "core/DynArray.h"
#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/visibility/Frustum.h"

class BoundingVolume;

class Z3D_SectorShape {
public:
    enum Kind : uint8_t { AABox, OOBox, Convex };
    explicit Z3D_SectorShape(Kind k) : kind(k) {}
    virtual ~Z3D_SectorShape() = default;
    // The largest and smallest signed distance of the shape from the plane.
    virtual void PlaneRange(const Z3D_Plane& plane, float& max, float& min) const = 0;
    // Centre and half extents of an axis-aligned box around the shape.
    virtual void GetBounds(mth::Vector3& centre, mth::Vector3& half) const = 0;
    // Negative inside.
    virtual float SignedDistance(const mth::Vector3& p) const = 0;
    // The largest and smallest signed distance of the volume carried by m
    // from the shape (max <= 0: inside; min < 0: they meet). Without faces
    // the shape holds everything.
    void ClassifyVolume(const BoundingVolume& volume, const mth::Matrix4& m, float& max, float& min) const;

    Kind kind;
    mth::Vector3 centre;
};

class Z3D_SectorAABox final : public Z3D_SectorShape {
public:
    Z3D_SectorAABox(const mth::Vector3& a, const mth::Vector3& b);
    void PlaneRange(const Z3D_Plane& plane, float& max, float& min) const override;
    void GetBounds(mth::Vector3& c, mth::Vector3& h) const override {
        c = centre;
        h = half;
    }
    // The largest distance outside along an axis, or the least depth inside.
    float SignedDistance(const mth::Vector3& p) const override;
    mth::Vector3 half;
};

// A box between corners in the matrix's local space; the matrix's scale
// goes into the half extents, its rotation into the frame.
class Z3D_SectorOOBox final : public Z3D_SectorShape {
public:
    Z3D_SectorOOBox(const mth::Matrix4& m, const mth::Vector3& a, const mth::Vector3& b);
    void PlaneRange(const Z3D_Plane& plane, float& max, float& min) const override;
    void GetBounds(mth::Vector3& c, mth::Vector3& h) const override;
    float SignedDistance(const mth::Vector3& p) const override;
    mth::Vector3 axes[3];  // unit axes times the half extents
    mth::Matrix4 frame = mth::Matrix4::Identity();
    mth::Vector3 half;
};

// The convex hull of a point cloud; fewer than 4 distinct points leave it
// without planes or points, and then it contains everything.
class Z3D_SectorConvex final : public Z3D_SectorShape {
public:
    Z3D_SectorConvex(const mth::Vector3* points, uint32_t count);
    void PlaneRange(const Z3D_Plane& plane, float& max, float& min) const override;
    void GetBounds(mth::Vector3& c, mth::Vector3& h) const override;
    float SignedDistance(const mth::Vector3& p) const override;
    DynArray<Z3D_Plane> planes;
    DynArray<mth::Vector3> points;
};
