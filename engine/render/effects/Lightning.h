#pragma once

// The lightning effect: a camera-facing ribbon from A to B through
// interior points that jitter around the chord, regenerated every frame by
// midpoint displacement over 2^n - 1 points.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/math/Vector3.h"
#include "render/effects/EffectDraw.h"

class StreamReader;

struct Z3D_EffectLightning {
    static constexpr uint32_t MaxCount = 1000;
    static constexpr uint32_t StoredBytes = 56;

    float elapsed = 0;
    uint32_t allocated = 0;
    // (angle, radius, parameter along the chord); allocated entries.
    std::vector<mth::Vector3> points;
    uint32_t count = 15;
    uint32_t colour = 0xFFFFFFFFu;
    uint32_t flags = 0;  // bit 0: u follows the point's parameter
    float amplitude = 2.0f;
    float width = 0.1f;
    mth::Vector3 A{0, 0, 0}, B{5, 0, 0}, Z{0, 0, 1};

    // The defaults, placed at the visual's translation along its x row
    // (local: from the origin along x).
    void Reset(bool local, const mth::Vector3& translation, const mth::Vector3& xAxis);
    // Count rounded to 2^k - 1 (ties up); old points kept at their places.
    void Resize();
    void Generate();
    void Advance(float dt);
    // Integer 100 (count, at most MaxCount), 101 (colour), 102 (flags).
    void SetInt(uint32_t id, uint32_t value);
    void SetFloat(uint32_t id, float value);
    void SetVector(uint32_t id, const mth::Vector3& value);
    // The stored block; false on a short read (the block is then as reset).
    // A stored count past MaxCount is held to it.
    bool Load(StreamReader& reader);
    // Two vertices a position, A, the points, B: 2 (n + 2) vertices. None
    // when A and B coincide (no chord to stand across).
    uint32_t Build(const mth::Vector3& camera, std::vector<Z3D_EffectVertex>& out) const;
};

// The count a resize gives: 0, or the nearest 2^k - 1 (ties to the larger).
uint32_t Z3D_RoundLightningCount(uint32_t count);
// A point array resized to its count (held to the limit, then rounded):
// shrinking keeps evenly spaced old points, growing spreads them with zero
// points between; a new array starts on the chord when asked.
void Z3D_ResizeEffectPoints(std::vector<mth::Vector3>& points, uint32_t& allocated, uint32_t& count, bool onChord);

// The lightning's data block in the effect visual: the bolt, and the
// ribbon its last main-thread step built for the render side.
struct Z3D_LightningBlock {
    Z3D_EffectLightning bolt;
    std::mutex lock;
    std::vector<Z3D_EffectVertex> drawn;

    // One frame on the main thread: the bolt regenerated when time passed,
    // its ribbon built facing the camera and handed over.
    void Step(float dt, const mth::Vector3& camera);
};

// Fills the effect visual's table for the kinds built here (2 line, 3 lightning,
// 4 flare, 6 lasso).
void Z3D_RegisterEffectKinds();
