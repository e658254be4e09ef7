#include "render/visibility/SectorShape.h"

#include <algorithm>
#include <cmath>

Z3D_SectorAABox::Z3D_SectorAABox(const mth::Vector3& a, const mth::Vector3& b) : Z3D_SectorShape(AABox) {
    const mth::Vector3 lo = mth::MTH_Min(a, b), hi = mth::MTH_Max(a, b);
    centre = (lo + hi) * 0.5f;
    half = (hi - lo) * 0.5f;
}

void Z3D_SectorAABox::PlaneRange(const Z3D_Plane& p, float& max, float& min) const {
    const float c = p.Distance(centre);
    const float r = std::fabs(p.x) * half.x + std::fabs(p.y) * half.y + std::fabs(p.z) * half.z;
    max = c + r;
    min = c - r;
}

float Z3D_SectorAABox::SignedDistance(const mth::Vector3& p) const {
    const mth::Vector3 d = p - centre;
    return std::max({std::fabs(d.x) - half.x, std::fabs(d.y) - half.y, std::fabs(d.z) - half.z});
}
