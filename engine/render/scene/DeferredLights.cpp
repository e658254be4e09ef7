/*
 * Bounds a light's volume by a rectangle on the screen and fills the pixel constants that its pass
 * reads. The three rectangle functions first ask whether the eye is inside the volume and then
 * answer with the full screen; otherwise they project the volume, gather its extent in an Ndc and
 * turn that into texture coordinates. The box and cone take the volume matrix that also places the
 * light's mesh, so rectangle and stencil agree. Nothing is kept between calls.
 */
#include "render/scene/DeferredLights.h"

#include <algorithm>
#include <cmath>

#include "render/device/ForwardLighting.h"
#include "render/scene/Light.h"

namespace {

// Collects the extent of projected points. It starts inverted, with the minimum at 1 and the
// maximum at -1, so points wholly off one side give an empty rectangle: x from 2 to 3 leaves xmin
// at 1, and after clamping left and right are both 1.
struct Ndc {
    float xmin = 1, ymin = 1, xmax = -1, ymax = -1;
    void Add(float x, float y) {
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    // Clamps to the screen and converts to texture coordinates, where v runs downwards. For x from
    // -0.5 to 0.5 and y from -2 to 0 the result is left 0.25, lowerV 1, right 0.75, upperV 0.5.
    Z3D_LightRect Rect() const {
        const float x0 = std::max(xmin, -1.0f), y0 = std::max(ymin, -1.0f);
        const float x1 = std::min(xmax, 1.0f), y1 = std::min(ymax, 1.0f);
        return {(x0 + 1) / 2, 0.5f - y0 / 2, (x1 + 1) / 2, 0.5f - y1 / 2};
    }
};

// The point through the matrix, row-vector convention: (x, y, z, w).
void Transform4(const mth::Vector3& p, const mth::Matrix4& m, float out[4]) {
    // The point's w is taken as 1, so the translation row is added whole.
    for (int c = 0; c < 4; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
}

// Points of the unit space through the volume matrix and the view-projection;
// a point at or behind the eye plane makes the rectangle full.
Z3D_LightRect PointsRect(const mth::Vector3* points, int count, const mth::Matrix4& volume,
                         const mth::Matrix4& viewProjection) {
    mth::Matrix4 mv;
    mth::MTH_Matrix4Mul(mv, volume, viewProjection);
    Ndc ndc;
    for (int i = 0; i < count; ++i) {
        float h[4];
        Transform4(points[i], mv, h);
        // Dividing by a w of zero or less would throw the point to infinity or mirror it to the
        // other side, and the rectangle would miss part of the volume.
        if (h[3] <= 0.0f) return Z3D_LightRect::Full();
        ndc.Add(h[0] / h[3], h[1] / h[3]);
    }
    return ndc.Rect();
}

void Put(const mth::Vector3& v, float w, float out[4]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = w;
}

float Length(const mth::Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// Bounds the sphere by angles: the direction of its centre, plus and minus its angular radius, on
// each axis separately.
Z3D_LightRect ComputeSphereScreenRect(const mth::Vector3& centre, float radius, const mth::Vector3& eye,
                                      const mth::Matrix4& viewProjection, const mth::Matrix4& projection) {
    const float d = Length(centre - eye);
    // The margin of 5 % keeps the eye clear of the surface: for a radius of 10 the full screen is
    // used up to a distance of 10.5.
    if (d <= radius * 1.05f) return Z3D_LightRect::Full();
    float h[4];
    Transform4(centre, viewProjection, h);
    if (h[3] <= 0.0f) return Z3D_LightRect::Full();
    const float px = h[0] / h[3], py = h[1] / h[3];
    // The angular radius, from the tangent length over the distance. With radius 5 at distance 10
    // that is acos(8.66 / 10), or 30 degrees.
    const float a = std::acos(std::sqrt(std::max(d * d - radius * radius, 0.0f)) / d);
    const float pxx = projection.m[0][0], pyy = projection.m[1][1];
    // Dividing by the projection's scale gives the tangent of the centre's angle from the view
    // axis.
    const float ax = std::atan(px / pxx), ay = std::atan(py / pyy);
    constexpr float kLimit = 1.5393804f;  // 0.98 x pi / 2
    // Past 90 degrees the tangent changes sign, so the angle is held just short of it on both
    // sides.
    auto bound = [&](float angle, float scale) { return std::tan(std::clamp(angle, -kLimit, kLimit)) * scale; };
    Ndc ndc;
    // For a centre on the view axis, 30 degrees and a scale of 1, the extent is -0.577 to 0.577,
    // which becomes 0.21 to 0.79 on the screen.
    ndc.Add(bound(ax + a, pxx), bound(ay + a, pyy));
    ndc.Add(bound(ax - a, pxx), bound(ay - a, pyy));
    return ndc.Rect();
}

// Takes the eye into the box's own space, where being inside means no coordinate beyond 1. A
// volume matrix without an inverse gives the full screen.
Z3D_LightRect ComputeBoxScreenRect(const mth::Vector3& eye, const mth::Matrix4& viewProjection,
                                   const mth::Matrix4& volume) {
    mth::Matrix4 inverse;
    if (!mth::MTH_Matrix4InvertAffine(inverse, volume)) return Z3D_LightRect::Full();
    const mth::Vector3 e = mth::MTH_MulPoint(eye, inverse);
    if (std::fabs(e.x) <= 1 && std::fabs(e.y) <= 1 && std::fabs(e.z) <= 1) return Z3D_LightRect::Full();
    mth::Vector3 corners[8];
    // The three bits of i choose the signs: i = 5 is the corner (1, -1, 1).
    for (int i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
    return PointsRect(corners, 8, volume, viewProjection);
}

Z3D_LightRect ComputeConeScreenRect(const Z3D_Light& spot, const mth::Vector3& eye,
                                    const mth::Matrix4& viewProjection, const mth::Matrix4& volume) {
    const auto* p = spot.Params<Z3D_LightSpotParams>();
    if (p == nullptr) return Z3D_LightRect::Full();
    // The eye inside the cone grown by 5 %.
    const mth::Vector3 apex = spot.worldMatrix.Translation();
    // The second row of the world matrix is the light's axis; it is normalised because the matrix
    // may be scaled.
    mth::Vector3 axis = spot.worldMatrix.Row(1);
    const float axisLength = Length(axis);
    if (axisLength > 0.0f) axis = axis * (1.0f / axisLength);
    const mth::Vector3 v = eye - apex;
    // Splits the eye's offset from the apex into a distance along the axis and one away from it.
    // With bigAlpha 0.5 and 4 units along, the eye counts as inside up to 4 x tan(0.525), about
    // 2.32, from the axis.
    const float along = v.x * axis.x + v.y * axis.y + v.z * axis.z;
    const float aside = Length(v - axis * along);
    if (along >= 0.0f && along <= p->farSphere.radius * 1.05f && aside <= along * std::tan(p->bigAlpha * 1.05f))
        return Z3D_LightRect::Full();
    // The apex at the origin, four points at height cos(bigAlpha) and four at height 1, in the
    // unit space of the cone's volume.
    const float c = std::cos(p->bigAlpha);
    const mth::Vector3 points[9] = {{c, c, c},  {-c, c, c},  {c, c, -c}, {-c, c, -c}, {c, 1, c},
                                    {-c, 1, c}, {c, 1, -c}, {-c, 1, -c}, {0, 0, 0}};
    return PointsRect(points, 9, volume, viewProjection);
}

// Solves the projection for x and y at depth 1. On a full 1920 wide screen with scale 1, out[0] is
// 2 and out[2] is -1, so u = 0.5 gives 0 and u = 1 gives 1. For a view covering the right half
// they become 4 and -3, and u = 0.5 gives -1. The y terms have the opposite sign because v runs
// downwards. A rectangle without size uses a ratio of 1.
void Z3D_ComputeViewRayConstants(float W, float H, float x0, float y0, float w, float h, const mth::Matrix4& projection,
                                 float out[4]) {
    const float rx = w > 0 ? W / w : 1.0f, ry = h > 0 ? H / h : 1.0f;
    const float pxx = projection.m[0][0], pyy = projection.m[1][1];
    out[0] = 2 * rx / pxx;
    out[1] = -2 * ry / pyy;
    out[2] = -(2 * rx * x0 / W + 1) / pxx;
    out[3] = (2 * ry * y0 / H + 1) / pyy;
}

// Positions and directions are given in view space, where the lighting shaders rebuild their
// pixels. The caller uploads exactly the number of registers returned; the rest of out is left
// unwritten.
uint32_t Z3D_DeferredLightConstants(const Z3D_Light& l, const mth::Matrix4& view, const mth::Matrix4& camera,
                                    float out[8][4]) {
    const mth::Vector3 position = mth::MTH_MulPoint(l.worldMatrix.Translation(), view);
    const mth::Vector3 direction = mth::MTH_MulVector3x3(l.worldMatrix.Row(1), view);
    switch (l.lightKind) {
        case Z3D_LightOmni: {
            const auto* p = l.Params<Z3D_LightOmniParams>();
            if (!p) return 0;
            Put(position, 1, out[0]);
            l.GetShadedColor(out[1]);
            Z3D_RadialAttenuation(p->nearSphere.radius, p->farSphere.radius, out[2]);
            // The omni light shares the layout of register 2 with the spot light, whose cone terms
            // fill these two places.
            out[2][2] = out[2][3] = 0.0f;
            return 3;
        }
        case Z3D_LightSpot: {
            const auto* p = l.Params<Z3D_LightSpotParams>();
            if (!p) return 0;
            Put(position, 1, out[0]);
            l.GetShadedColor(out[1]);
            Z3D_RadialAttenuation(p->nearSphere.radius, p->farSphere.radius, out[2]);
            Z3D_ConeAttenuation(p->littleAlpha, p->bigAlpha, out[2] + 2);
            Put(direction, 1, out[3]);
            return 4;
        }
        case Z3D_LightBoxDir: {
            const auto* p = l.Params<Z3D_LightBoxDirParams>();
            if (!p) return 0;
            float s[3];
            for (int k = 0; k < 3; ++k) {
                // The near half size is kept at least 0.001 below the far one so that the divisor
                // is never 0: far 10 and near 5 give -2, equal sizes give about -10000.
                const double e = p->farHalf[k], n = std::min<double>(p->nearHalf[k], e - 0.001);
                s[k] = float(e / (n - e));
            }
            mth::Matrix4 m, inverse, lm, t;
            l.GetBoxDirVolumeMatrix(&m);
            // A box with no inverse falls back to the identity.
            if (!mth::MTH_Matrix4InvertAffine(inverse, m)) inverse = mth::Matrix4::Identity();
            // From view space to the world and on into the box's unit space. The last column is
            // then set exactly to that of an affine matrix.
            mth::MTH_Matrix4Mul(lm, camera, inverse);
            for (int r = 0; r < 3; ++r) lm.m[r][3] = 0.0f;
            lm.m[3][3] = 1.0f;
            mth::MTH_Matrix4Transpose(t, lm);
            // After the transpose each register yields one box coordinate by a dot product. The
            // fade scale s multiplies the rotation part only; the translation in the fourth
            // component stays unscaled.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) out[r][c] = t.m[r][c] * (r < 3 && c < 3 ? s[r] : 1.0f);
            out[4][0] = s[0];
            out[4][1] = s[1];
            out[4][2] = s[2];
            out[4][3] = 0.0f;
            Put(direction, 1, out[5]);
            // The box starts at the light's origin and extends along its axis, so its centre is
            // half its length further on.
            const mth::Vector3 centre = l.worldMatrix.Translation() + l.worldMatrix.Row(1) * p->farHalf[1];
            Put(mth::MTH_MulPoint(centre, view), 0, out[6]);
            l.GetShadedColor(out[7]);
            return 8;
        }
        case Z3D_LightSun:
            Put(direction, 1, out[0]);
            l.GetShadedColor(out[1]);
            return 2;
        default: return 0;
    }
}
