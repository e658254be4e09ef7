#pragma once

// The effect visual's line (kind 2), flare (kind 4) and lasso (kind 6):
// their blocks, stored forms and geometry. Each block is stepped on the
// main thread, which builds the geometry facing the camera and hands it to
// the render side under the block's lock. The line's and the flare's
// blocks get no tear-down: they hold nothing that needs one.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/effects/EffectDraw.h"

class StreamReader;

// A lock without a destructor, for blocks freed without a tear-down.
struct Z3D_SpinLock {
    std::atomic<bool> held{false};
    void lock() {
        while (held.exchange(true, std::memory_order_acquire)) {
        }
    }
    void unlock() { held.store(false, std::memory_order_release); }
};

struct Z3D_EffectLine {
    static constexpr uint32_t StoredBytes = 44;
    mth::Vector3 A{0, 0, 0}, B{5, 0, 0}, Z{0, 0, 1};
    uint32_t colour = 0xFFFFFFFFu;
    float width = 0.1f;

    void Reset(bool local, const mth::Vector3& translation, const mth::Vector3& xAxis);
    bool Load(StreamReader& reader);
    // Four vertices (A + side, A - side, B - side, B + side); none when A
    // and B coincide.
    uint32_t Build(const mth::Vector3& camera, Z3D_EffectVertex out[4]) const;
    void SetInt(uint32_t id, uint32_t value);
    void SetFloat(uint32_t id, float value);
    void SetVector(uint32_t id, const mth::Vector3& value);
};

struct Z3D_EffectFlare {
    static constexpr uint32_t StoredBytes = 60, MaxVertices = 256 + 4, MaxIndices = 9 * 256;
    mth::Vector3 position{0, 0, 0}, sight{0, 0, 0};
    float size = 1.0f, factorLimit = 0.8f, offset = 0, stretch = 1.0f, arcRadius = 1.0f, arcHalfAngle = 0;
    uint8_t flags = 12, oriented = 0, segments = 1, storedByte = 0;
    uint32_t colour = 0xFFFFFFFFu, storedWord = 0;

    bool Load(StreamReader& reader);
    // The sprite, stretched sprite or fan for the camera (rows X, Y, Z,
    // position) with the visual's Y axis; the vertex and index counts.
    void Build(const mth::Matrix4& camera, const mth::Vector3& visualY, Z3D_EffectVertex* vertices, uint32_t& vertexCount,
               uint16_t* indices, uint32_t& indexCount) const;
    void SetInt(uint32_t id, uint32_t value);
    void SetFloat(uint32_t id, float value);
    void SetVector(uint32_t id, const mth::Vector3& value);
};

struct Z3D_EffectLasso {
    static constexpr uint32_t StoredBytes = 86;
    uint32_t allocated = 0;
    std::vector<mth::Vector3> points;
    uint16_t mode = 1;
    uint32_t count = 15, colour = 0xFFFFFFFFu, flags = 0;
    float amplitude1 = 1.0f, amplitude2 = 1.0f, width = 0.1f, textureLength = 1.0f;
    mth::Vector3 A{0, 0, 0}, B{5, 0, 0}, normal1{0, 1, 0}, normal2{0, 0, 1};
    // Their keys as stored; no curve is loaded by key, so they bend nothing.
    uint32_t curveKeys[2] = {};

    void Reset(bool local, const mth::Vector3& translation, const mth::Vector3& xAxis);
    // A stored count past the limit is held to it.
    bool Load(StreamReader& reader);
    void ComputePoints();
    void Step();
    // 2 (n + 2) vertices a ribbon (two ribbons in mode 1) and their
    // triangles; a lasso of no points draws the straight ribbon.
    void Build(const mth::Matrix4& camera, std::vector<Z3D_EffectVertex>& out, std::vector<uint16_t>& indices) const;
    void SetInt(uint32_t id, uint32_t value);
    void SetFloat(uint32_t id, float value);
    void SetVector(uint32_t id, const mth::Vector3& value);
};

// The side across segment A-B (A and B apart) that faces the camera from
// the segment's point nearest it, width long; the fallback direction when
// the camera lies on the segment's line.
mth::Vector3 Z3D_EffectFacingSide(const mth::Vector3& A, const mth::Vector3& B, const mth::Vector3& camera,
                                  const mth::Vector3& fallback, float width);

// The rotation frame of a segment: Z along it, Y the normal, X = Y x Z,
// each normalised (a zero vector stays zero).
mth::Matrix4 MTH_FrameFromSegment(const mth::Vector3& start, const mth::Vector3& end, const mth::Vector3& normal);

struct Z3D_LineBlock {
    Z3D_EffectLine line;
    Z3D_SpinLock lock;
    uint32_t drawnCount = 0;
    Z3D_EffectVertex drawn[4] = {};
    void Step(const mth::Matrix4& camera);
};

struct Z3D_FlareBlock {
    Z3D_EffectFlare flare;
    Z3D_SpinLock lock;
    uint32_t vertexCount = 0, indexCount = 0;
    Z3D_EffectVertex vertices[Z3D_EffectFlare::MaxVertices] = {};
    uint16_t indices[Z3D_EffectFlare::MaxIndices] = {};
    void Step(const mth::Matrix4& camera, const mth::Vector3& visualY);
};

struct Z3D_LassoBlock {
    Z3D_EffectLasso lasso;
    std::mutex lock;
    std::vector<Z3D_EffectVertex> drawn;
    std::vector<uint16_t> indices;
    void Step(const mth::Matrix4& camera);
};

// Fills the effect visual's table for kinds 2, 4 and 6.
void Z3D_RegisterEffectShapes();
