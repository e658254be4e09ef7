#pragma once

// Where and how a scene is seen: a camera with its matrices and projection
// values, a pixel rectangle inside a render target, and the projections of
// points and boxes through them.

#include <cstdint>

#include "core/math/Box.h"
#include "core/math/Matrix4.h"
#include "core/math/Transform.h"

// The field-of-view axis of every aspect computation: set, the angle is
// measured on the vertical axis; clear, on the horizontal one.
extern bool g_Z3D_FovVertical;

struct Z3D_Camera {
    static constexpr uint32_t Perspective = 0x1;

    Z3D_Camera();
    // Identity matrices, perspective, field of view 1.2, orthographic size 1.
    void InitBase();
    // The world matrix's translation; the view follows.
    void SetPosition(const mth::Vector3& position);
    // A change of the bit recomputes the view matrix; none leaves it alone.
    void SetPerspective(bool on);
    // Clamped to [0.05, 2.8] radians.
    void SetFieldOfView(float angle);
    void SetProjectionScale(float width, float height, bool vertical);
    // A far distance above 0 replaces the far one; near is clamped against
    // the far distance then in force.
    void SetNearFar(float nearDistance, float farDistance);
    void CopyFrom(const Z3D_Camera& source) { *this = source; }
    bool IsPerspective() const { return (flags & Perspective) != 0; }

    mth::Matrix4 world = mth::Matrix4::Identity();  // camera to world
    mth::Matrix4 view = mth::Matrix4::Identity();   // world to camera
    uint32_t flags = Perspective;
    float fieldOfView = 1.2f;  // full angle, radians
    float orthoSize = 1.0f;    // half extent of an orthographic view
    // The renderer core's: world and view matrices of the view drawn before.
    mth::Matrix4 previousWorld = mth::Matrix4::Identity();
    mth::Matrix4 previousView = mth::Matrix4::Identity();
    float scaleX = 0.0f, scaleY = 0.0f;
    float projectionScale = 0.0f;  // pixels per unit at distance 1
    float nearDistance = 0.05f;
    float farDistance = 10000.0f;
};

// The camera's world matrix, its view matrix the rigid inverse.
void OBJ_TransformSetMatrix(Z3D_Camera& camera, const mth::Matrix4& matrix);
// The camera from an object's frame: its axes x, -z, y and its position.
void OBJ_TransformFromFrame(Z3D_Camera& camera, const mth::Transform& transform);
// The rotation of a cube-map face 0-5 (no translation).
void MTH_CubeFaceMatrix(mth::Matrix4& out, uint32_t face);

struct Z3D_ViewRect {
    void UpdateCenter() {
        centerX = float(x) + float(width) * 0.5f;
        centerY = float(y) + float(height) * 0.5f;
    }
    void CopyFrom(const Z3D_ViewRect& source) { *this = source; }

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t x = 65536;
    uint32_t y = 65536;
    float centerX = -1.0f;
    float centerY = -1.0f;
    int32_t tag = -1;  // view mask: visuals sharing a bit with it are seen
};

struct Z3D_Viewport {
    // The rectangle from fractions of the screen (the output rectangle's size).
    void SetRect(float x, float y, float width, float height);
    // The same against a screen of the given size.
    void SetRectOn(float x, float y, float width, float height, uint32_t screenWidth, uint32_t screenHeight);
    void UpdateProjectionScale() { camera.SetProjectionScale(float(rect.width), float(rect.height), g_Z3D_FovVertical); }
    void CopyFrom(const Z3D_Viewport& source) { *this = source; }
    // The projection placed in the target (out) and the one of the
    // rectangle alone (full); pixel mode maps pixels of the rectangle.
    void BuildProjection(mth::Matrix4& out, mth::Matrix4& full, float fieldOfView, bool pixelMode) const;
    void BuildCameraProjection(mth::Matrix4& out, mth::Matrix4& full, bool pixelMode) const {
        BuildProjection(out, full, camera.fieldOfView, pixelMode);
    }
    // A point at or behind the camera gives x and y 2^31.
    mth::Vector3 ProjectPoint(const mth::Vector3& point, bool fromWorld, bool inPixels, bool fromTargetOrigin) const;
    mth::Vector3 UnprojectPoint(const mth::Vector3& in, bool toWorld, bool inPixels, bool fromTargetOrigin) const;
    // Min and max over the eight projected corners; true when one is on screen.
    bool ProjectBounds(const mth::Box& box, const mth::Transform& transform, mth::Vector3& outMin,
                       mth::Vector3& outMax) const;

    uint32_t originX = 0;
    uint32_t originY = 0;
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    Z3D_ViewRect rect;
    Z3D_Camera camera;
};

// out[i] = in[i] through the 3 x 3 part of the matrix plus its translation.
void MTH_TransformPoints(mth::Vector3* out, const mth::Matrix4& matrix, const mth::Vector3* in, uint32_t count);
// Distance of the eye to the object less its turned diagonal, times the
// factor; 0 when negative.
float Z3D_LodDistance(const mth::Vector3& boxMin, const mth::Vector3& boxMax, const mth::Transform& object,
                      const mth::Matrix4& eye, float factor);
// 255 x diagonal / distance / tan(fov / 2), capped at 255, never 0.
uint8_t Z3D_LodScreenSize(const mth::Vector3& boxMin, const mth::Vector3& boxMax, const mth::Transform& object,
                          const mth::Matrix4& eye, float fieldOfView);
