/*
 * Keeps a camera's matrices and projection values together with a pixel rectangle, builds
 * projection matrices from them, and carries points from world space to pixels and back. The
 * functions that set the world matrix also recompute the view matrix as its inverse. Projection
 * matrices are built from the angle and the rectangle, whereas point projection uses the cached
 * projectionScale. Setting a rectangle refreshes that value; a later change of angle, orthographic
 * size or mode shows in it only after SetProjectionScale runs again.
 */
#include "render/scene/Viewport.h"

#include <algorithm>
#include <cmath>

#include "core/FloatConv.h"
#include "render/device/Renderer.h"

bool g_Z3D_FovVertical = false;

using mth::Matrix4;
using mth::Vector3;

Z3D_Camera::Z3D_Camera() {
    InitBase();
    scaleX = scaleY = 1.0f / std::tan(fieldOfView * 0.5f);
}

void Z3D_Camera::InitBase() {
    world = view = Matrix4::Identity();
    flags = Perspective;
    fieldOfView = 1.2f;
    orthoSize = 1.0f;
}

void OBJ_TransformSetMatrix(Z3D_Camera& c, const Matrix4& m) {
    c.world = m;
    c.view = mth::MTH_Matrix4InvertOrtho(m);
}

void Z3D_Camera::SetPosition(const Vector3& p) {
    world.SetTranslation(p);
    view = mth::MTH_Matrix4InvertOrtho(world);
}

void Z3D_Camera::SetPerspective(bool on) {
    const uint32_t next = on ? (flags | Perspective) : (flags & ~Perspective);
    if (next == flags) return;
    flags = next;
    view = mth::MTH_Matrix4InvertOrtho(world);
}

void Z3D_Camera::SetFieldOfView(float angle) { fieldOfView = std::clamp(angle, 0.05f, 2.8f); }

// Half the rectangle's size over the tangent of the half angle: a width of 1280 and a tangent of 1
// give 640 pixels per unit at distance 1. An orthographic view puts its half extent in the
// tangent's place.
void Z3D_Camera::SetProjectionScale(float width, float height, bool vertical) {
    const float t = IsPerspective() ? std::tan(fieldOfView * 0.5f) : orthoSize;
    const float d = 1.0f / (2.0f * t);
    scaleX = d * width;
    scaleY = d * height;
    projectionScale = vertical ? d * height : d * width;
}

void Z3D_Camera::SetNearFar(float n, float f) {
    if (f > 0.0f) farDistance = f;
    // The limits scale with the far distance, which must therefore be stored first: a far distance
    // of 10000 holds near between 0.05 and 9990.
    nearDistance = std::clamp(n, farDistance * 0.000005f, farDistance * 0.999f);
}

// Row 2 is the depth axis of ProjectPoint, so the camera looks along the object's y. Row 1 is the
// object's -z, so pixel y grows as a point sinks along the object's z.
void OBJ_TransformFromFrame(Z3D_Camera& c, const mth::Transform& t) {
    Matrix4 m = Matrix4::Identity();
    m.SetRow(0, t.rotation.Row(0));
    m.SetRow(1, -t.rotation.Row(2));
    m.SetRow(2, t.rotation.Row(1));
    m.SetRow(3, t.position);
    OBJ_TransformSetMatrix(c, m);
}

void MTH_CubeFaceMatrix(Matrix4& out, uint32_t face) {
    // Non-zero elements (row, column, value) of each face before the
    // upper 3 x 3 part is transposed.
    struct Element {
        int row, column;
        float value;
    };
    static constexpr Element kFaces[6][3] = {
        {{0, 2, 1}, {1, 1, 1}, {2, 0, -1}}, {{0, 2, -1}, {1, 1, 1}, {2, 0, 1}},
        {{0, 0, 1}, {1, 2, 1}, {2, 1, -1}}, {{0, 0, 1}, {1, 2, -1}, {2, 1, 1}},
        {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}},  {{0, 0, -1}, {1, 1, 1}, {2, 2, -1}},
    };
    out = Matrix4{{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}};
    for (const Element& e : kFaces[face % 6]) out.m[e.column][e.row] = e.value;
}

namespace {
// value + 0.5 truncated, kept within what the rectangle's words hold.
uint32_t HalfUp(double value) { return uint32_t(std::max(FLT_ClampToInt32(value + 0.5), 0)); }
}  // namespace

void Z3D_Viewport::SetRect(float x, float y, float width, float height) {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    SetRectOn(x, y, width, height, r ? r->screenWidth : 0, r ? r->screenHeight : 0);
}

void Z3D_Viewport::SetRectOn(float x, float y, float width, float height, uint32_t W, uint32_t H) {
    const uint32_t px = HalfUp(double(W) * x), pw0 = HalfUp(double(W) * width);
    const uint32_t ph0 = HalfUp(double(H) * height), py = HalfUp(double(H) * y);
    uint32_t pw = pw0, ph = ph0;
    // Position and size are rounded separately and can overshoot by a pixel: a screen 101 wide
    // with x and width 0.5 gives 51 + 51 = 102, so the width becomes 50.
    if (uint64_t(px) + pw > W) --pw;
    if (uint64_t(py) + ph > H) --ph;
    originX = originY = 0;
    targetWidth = W;
    targetHeight = H;
    // At least one pixel remains, because ProjectPoint divides by the width and height.
    rect.width = pw ? pw : 1;
    rect.height = ph ? ph : 1;
    rect.x = px;
    rect.y = py;
    camera.SetProjectionScale(float(rect.width), float(rect.height), g_Z3D_FovVertical);
    rect.UpdateCenter();
}

void Z3D_Viewport::BuildProjection(Matrix4& out, Matrix4& full, float fov, bool pixelMode) const {
    // An empty rectangle or target would divide by 0: they count as the rectangle.
    const float w = float(std::max(rect.width, 1u)), h = float(std::max(rect.height, 1u));
    const float x = float(rect.x), y = float(rect.y);
    const float TW = targetWidth ? float(targetWidth) : w, TH = targetHeight ? float(targetHeight) : h;
    Matrix4 p;
    if (pixelMode) {
        mth::MTH_Matrix4OrthoOffCenter(p, 0.0f, w, h, 0.0f, -1.0f, 1.0f);
        // The copy is taken before the rectangle is placed in the target, so full still spans the
        // rectangle alone.
        full = p;
        p.m[0][0] *= w / TW;
        p.m[1][1] *= h / TH;
        p.m[3][0] += 2.0f * x / TW;
        p.m[3][1] -= 2.0f * y / TH;
        out = p;
        return;
    }
    const bool perspective = camera.IsPerspective();
    if (perspective) {
        mth::MTH_Matrix4PerspectiveFov(p, fov, 1.0f, camera.nearDistance, camera.farDistance);
    } else {
        const float s = camera.orthoSize;
        mth::MTH_Matrix4OrthoOffCenter(p, -s, s, -s, s, camera.nearDistance, camera.farDistance);
    }
    // The projection was built for an aspect of 1; only the axis the angle is not measured on is
    // corrected, so 1600 x 900 with a horizontal angle multiplies the y scale by 16 / 9.
    if (g_Z3D_FovVertical) p.m[0][0] = p.m[0][0] * h / w;
    else p.m[1][1] = p.m[1][1] * w / h;
    full = p;
    p.m[0][0] *= w / TW;
    p.m[1][1] *= h / TH;
    // In perspective the offset goes into the row multiplied by z, so the later division by depth
    // leaves it constant; an orthographic one goes into the translation. A rectangle 500 wide at x
    // 0 in a target of 1000 moves by -0.5, onto the left half.
    float* shift = p.m[perspective ? 2 : 3];
    shift[0] -= (TW / 2 - (w / 2 + x)) * 2 / TW;
    shift[1] += (TH / 2 - (h / 2 + y)) * 2 / TH;
    out = p;
}

Vector3 Z3D_Viewport::ProjectPoint(const Vector3& p, bool fromWorld, bool inPixels, bool fromTargetOrigin) const {
    const Vector3 v = fromWorld ? mth::MTH_MulPoint(p, camera.view) : p;
    // Tested for both kinds of projection and before the division; z is returned unchanged, so the
    // caller can tell such a point by its sign.
    if (v.z <= 0.0f) return {2147483648.0f, 2147483648.0f, v.z};
    const float k = camera.projectionScale;
    float sx, sy;
    if (camera.IsPerspective()) {
        sx = rect.centerX + k * v.x / v.z;
        sy = rect.centerY + k * v.y / v.z;
    } else {
        sx = rect.centerX + k * v.x;
        sy = rect.centerY + k * v.y;
    }
    if (!fromTargetOrigin) {
        sx -= float(rect.x);
        sy -= float(rect.y);
    }
    if (!inPixels) {
        sx /= float(rect.width);
        sy /= float(rect.height);
    }
    return {sx, sy, v.z};
}

// Inverse of ProjectPoint when given the same switches, with q.z as the camera depth. In
// perspective, with centre 400, scale 400 and depth 2, pixel 600 gives 200 / 400 * 2 = 1.
Vector3 Z3D_Viewport::UnprojectPoint(const Vector3& q, bool toWorld, bool inPixels, bool fromTargetOrigin) const {
    float b = 1.0f / camera.projectionScale;
    if (camera.IsPerspective()) b *= q.z;
    float c = q.x, d = q.y;
    if (!inPixels) {
        c *= float(rect.width);
        d *= float(rect.height);
    }
    if (!fromTargetOrigin) {
        c += float(rect.x);
        d += float(rect.y);
    }
    const Vector3 v{(c - rect.centerX) * b, (d - rect.centerY) * b, q.z};
    if (!toWorld) return v;
    if (camera.IsPerspective()) return mth::MTH_MulPoint(v, camera.world);
    // The camera's position is dropped on the first world axis its depth row has a part in. For a
    // view straight along z, q.z then becomes the world z itself instead of a distance from the
    // camera.
    Matrix4 m = camera.world;
    if (m.m[2][0] != 0.0f) m.m[3][0] = 0.0f;
    else if (m.m[2][1] != 0.0f) m.m[3][1] = 0.0f;
    else m.m[3][2] = 0.0f;
    return mth::MTH_MulPoint(v, m);
}

void MTH_TransformPoints(Vector3* out, const Matrix4& m, const Vector3* in, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = mth::MTH_MulPoint(in[i], m);
}

// Each bit of the corner index picks a side of one axis: 5 is +x, -y, +z. A corner behind the
// camera brings ProjectPoint's 2^31 into outMax, and a box whose corners all lie outside the
// screen returns false even if it spans the view.
bool Z3D_Viewport::ProjectBounds(const mth::Box& box, const mth::Transform& transform, Vector3& outMin,
                                 Vector3& outMax) const {
    const Vector3 half = (box.maximum - box.minimum) * 0.5f;
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = {box.centre.x + ((i & 1) ? half.x : -half.x), box.centre.y + ((i & 2) ? half.y : -half.y),
                      box.centre.z + ((i & 4) ? half.z : -half.z)};
    Matrix4 m;
    mth::MTH_TransformGetMatrix(m, transform);
    MTH_TransformPoints(corners, m, corners, 8);
    outMax = {-mth::MTH_BigFloat, -mth::MTH_BigFloat, -mth::MTH_BigFloat};
    outMin = {mth::MTH_BigFloat, mth::MTH_BigFloat, mth::MTH_BigFloat};
    bool onScreen = false;
    for (const Vector3& c : corners) {
        const Vector3 s = ProjectPoint(c, true, false, false);
        onScreen |= s.x >= 0.0f && s.x <= 1.0f && s.y >= 0.0f && s.y <= 1.0f && s.z > 0.0f;
        outMin = mth::MTH_Min(outMin, s);
        outMax = mth::MTH_Max(outMax, s);
    }
    return onScreen;
}

namespace {
float TurnedDiagonal(const Vector3& mn, const Vector3& mx, const mth::Transform& t) {
    return mth::MTH_Norm(mth::MTH_MulVector3x3(mx - mn, t.scaled));
}
}  // namespace

float Z3D_LodDistance(const Vector3& mn, const Vector3& mx, const mth::Transform& object, const Matrix4& eye,
                      float factor) {
    // The whole diagonal is subtracted, not half: distance 100, diagonal 20 and factor 0.5 give
    // 40.
    const float d = mth::MTH_Norm(object.position - eye.Translation()) - TurnedDiagonal(mn, mx, object);
    return d < 0.0f ? 0.0f : factor * d;
}

uint8_t Z3D_LodScreenSize(const Vector3& mn, const Vector3& mx, const mth::Transform& object, const Matrix4& eye,
                          float fov) {
    const float distance = mth::MTH_Norm(object.position - eye.Translation());
    // With a diagonal of 2 at distance 20 and a tangent of 0.5 this is 255 * 0.1 / 0.5 = 51.
    const float s = 255.0f * (TurnedDiagonal(mn, mx, object) / distance) / std::tan(fov * 0.5f);
    // NaN (an eye on the object) and anything past the view count as full.
    const float capped = s >= 0.0f && s < 255.0f ? s : 255.0f;
    const auto size = uint8_t(std::nearbyint(capped));
    return size == 0 ? 1 : size;
}
