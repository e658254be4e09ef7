/*
 * Derives a frustum from a view and a projection matrix, and from that the clip volume and the
 * cull distance. Points are row vectors, so the clip coordinates come from matrix columns, and
 * depth runs from 0 to 1. All planes face outwards: a point inside has a distance of zero or less.
 * Z3D_BuildFrustum has to run first, since the other two builders only read its planes and
 * corners.
 */
#include "render/visibility/Frustum.h"

#include <algorithm>
#include <cmath>

namespace {

// The dot product of (x, y, z, 1) with column j is clip coordinate j, so sums of columns are
// planes in the space the matrix starts from.
struct Column {
    float v[4];
};

Column ColumnOf(const mth::Matrix4& m, int j) { return {{m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]}}; }

// a x sa + b x sb, divided by the length of its normal.
Z3D_Plane Combine(const Column& a, float sa, const Column* b, float sb) {
    float p[4];
    for (int i = 0; i < 4; ++i) p[i] = a.v[i] * sa + (b ? b->v[i] * sb : 0.0f);
    const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // A combination without a normal becomes the zero plane and avoids a division by zero.
    const float k = len > 0.0f ? 1.0f / len : 0.0f;
    return {p[0] * k, p[1] * k, p[2] * k, p[3] * k};
}

mth::Vector3 Unproject(const mth::Matrix4& inverse, float x, float y, float z) {
    const float v[4] = {x, y, z, 1.0f};
    float r[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) r[c] += v[k] * inverse.m[k][c];
    // A w of zero would divide by zero, so the point is then taken undivided.
    const float w = r[3] != 0.0f ? r[3] : 1.0f;
    return {r[0] / w, r[1] / w, r[2] / w};
}

}  // namespace

void Z3D_FrustumPlaneLeft(const mth::Matrix4& m, Z3D_Plane& out) {
    const Column c3 = ColumnOf(m, 3);
    // Inside means x >= -w, that is -x - w <= 0, hence both factors are -1. The right plane comes
    // likewise from x - w <= 0, and top and bottom do the same with y.
    out = Combine(ColumnOf(m, 0), -1.0f, &c3, -1.0f);
}
void Z3D_FrustumPlaneRight(const mth::Matrix4& m, Z3D_Plane& out) {
    const Column c3 = ColumnOf(m, 3);
    out = Combine(ColumnOf(m, 0), 1.0f, &c3, -1.0f);
}
void Z3D_FrustumPlaneTop(const mth::Matrix4& m, Z3D_Plane& out) {
    const Column c3 = ColumnOf(m, 3);
    out = Combine(ColumnOf(m, 1), 1.0f, &c3, -1.0f);
}
void Z3D_FrustumPlaneBottom(const mth::Matrix4& m, Z3D_Plane& out) {
    const Column c3 = ColumnOf(m, 3);
    out = Combine(ColumnOf(m, 1), -1.0f, &c3, -1.0f);
}

void Z3D_BuildFrustum(const mth::Matrix4& view, const mth::Matrix4& p, float farLimit, Z3D_Frustum& f) {
    mth::Matrix4 vp;
    mth::MTH_Matrix4Mul(vp, view, p);
    f.camera = mth::MTH_Matrix4InvertOrtho(view);
    Z3D_FrustumPlaneLeft(vp, f.planes[Z3D_Frustum::Left]);
    Z3D_FrustumPlaneRight(vp, f.planes[Z3D_Frustum::Right]);
    Z3D_FrustumPlaneTop(vp, f.planes[Z3D_Frustum::Top]);
    Z3D_FrustumPlaneBottom(vp, f.planes[Z3D_Frustum::Bottom]);
    const Column c2 = ColumnOf(vp, 2), c3 = ColumnOf(vp, 3);
    // The near limit is z >= 0 and needs no w; the far one is z <= w.
    f.planes[Z3D_Frustum::Near] = Combine(c2, -1.0f, nullptr, 0.0f);
    f.planes[Z3D_Frustum::Far] = Combine(c2, 1.0f, &c3, -1.0f);

    const mth::Vector3 eye = f.camera.Row(3);
    const Z3D_Plane& n = f.planes[Z3D_Frustum::Near];
    const float len = std::sqrt(n.x * n.x + n.y * n.y);
    // The near normal laid flat and brought back to length one. Looking straight up or down leaves
    // nothing horizontal, and the x axis stands in. d is then set so that the plane passes through
    // the eye.
    f.back = len > 0.0f ? Z3D_Plane{n.x / len, n.y / len, 0.0f, 0.0f} : Z3D_Plane{1.0f, 0.0f, 0.0f, 0.0f};
    f.back.d = -(f.back.x * eye.x + f.back.y * eye.y + f.back.z * eye.z);

    float left, right, top, bottom, nearD, farD;
    f.orthographic = f.perspective = 0;
    // When w depends on neither x nor y, the distances can be read straight from the matrix;
    // otherwise the corners are unprojected below.
    if (p.m[0][3] == 0.0f && p.m[1][3] == 0.0f) {
        nearD = p.m[2][2] != 0.0f ? -p.m[3][2] / p.m[2][2] : 0.0f;
        if (p.m[2][3] != 0.0f) {
            f.perspective = 1;
            // With m[2][2] = 1.01 and m[3][2] = -1.01 the near distance is 1, and the far one is
            // (-1.01 / -0.01) x 1 = 101.
            farD = (-p.m[2][2] / (1.0f - p.m[2][2])) * nearD;
            right = nearD / p.m[0][0];
            top = nearD / p.m[1][1];
            left = -right;
            bottom = -top;
        } else {
            f.orthographic = 1;
            // Solves depth = 1. With m[2][2] = 0.01 and m[3][2] = -0.01 the near distance is 1 and
            // the far one 1.01 / 0.01 = 101.
            farD = (p.m[2][2] * nearD + 1.0f) / p.m[2][2];
            right = (1.0f - p.m[3][0]) / p.m[0][0];
            top = (1.0f - p.m[3][1]) / p.m[1][1];
            left = -(p.m[3][0] + 1.0f) / p.m[0][0];
            bottom = -(p.m[3][1] + 1.0f) / p.m[1][1];
        }
    } else {
        mth::Matrix4 inverse;
        if (!mth::MTH_Matrix4Invert(inverse, p)) inverse = mth::Matrix4::Identity();
        // Starts inside out, so that the first corner sets every limit. The sides are taken from
        // the near corners only, and just the far distance from the far ones.
        left = bottom = nearD = INFINITY;
        right = top = farD = -INFINITY;
        for (const float x : {-1.0f, 1.0f})
            for (const float y : {-1.0f, 1.0f}) {
                const mth::Vector3 a = Unproject(inverse, x, y, 0.0f), b = Unproject(inverse, x, y, 1.0f);
                left = std::min(left, a.x);
                right = std::max(right, a.x);
                bottom = std::min(bottom, a.y);
                top = std::max(top, a.y);
                nearD = std::min(nearD, a.z);
                farD = std::max(farD, b.z);
            }
    }
    f.nearDistance = nearD;
    // Only the distance is capped; the Far plane stays where the projection put it.
    f.farDistance = std::min(farD, farLimit);
    const mth::Vector3 rx = f.camera.Row(0), uy = f.camera.Row(1), fz = f.camera.Row(2);
    const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) f.nearCorners[i] = eye + rx * xs[i] + uy * ys[i] + fz * nearD;
}

void Z3D_BuildClipVolume(const Z3D_Frustum& f, const Z3D_ClipVolume* override, Z3D_ClipVolume& out) {
    if (override) {
        out.planeCount = std::min<uint8_t>(override->planeCount, Z3D_ClipVolume::Capacity);
        // Copied only from an override. Without one, out keeps the testedCount it came with.
        out.testedCount = override->testedCount;
        out.pointCount = std::min<uint8_t>(override->pointCount, Z3D_ClipVolume::Capacity);
        std::copy(override->planes, override->planes + out.planeCount, out.planes);
        std::copy(override->points, override->points + out.pointCount, out.points);
        return;
    }
    // The far plane is left out, so the volume is open in the distance.
    static constexpr Z3D_Frustum::Plane kOrder[5] = {Z3D_Frustum::Near, Z3D_Frustum::Left, Z3D_Frustum::Right,
                                                     Z3D_Frustum::Bottom, Z3D_Frustum::Top};
    out.planeCount = 5;
    for (uint32_t i = 0; i < 5; ++i) out.planes[i] = f.planes[kOrder[i]];
    out.pointCount = 4;
    for (uint32_t i = 0; i < 4; ++i) out.points[i] = f.nearCorners[i];
}

float Z3D_CullDistance(const Z3D_Frustum& f, float farLimit) {
    // The two normals are opposite and of unit length, so the eye's position cancels out. With
    // near 1 and far 101 seen from the origin, d is 1 and -101 and the span 100; a farLimit of 80
    // then gives 84.
    const float span = -(f.planes[Z3D_Frustum::Near].d + f.planes[Z3D_Frustum::Far].d);
    return std::min(span, farLimit) * 1.05f;
}
