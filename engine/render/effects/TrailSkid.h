#pragma once

// Kind 2 of the trail visual, skid marks: while a run goes on, each update
// command drops a point where the trail stands (or slides the newest one
// while it is closer than the minimum segment), and the points of a run
// are joined by a strip. The pool is a ring: when full, the oldest point
// makes way for the newest.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"
#include "render/effects/EffectDraw.h"

class StreamReader;

struct Z3D_TRGSkidPoint {
    int32_t state = -1;  // 1 alive, -1 free
    mth::Vector3 position{0, 0, 0}, anchor{0, 0, 0}, normal{0, 0, 1}, side{1, 0, 0};
    float width = 0;
    uint32_t recomputeNormal = 0;
    float u = 0;
    uint32_t colour = 0;
    int32_t next = 0;
    int32_t mark = 0;  // 1 the first point of a run, 2 a later one
    float age = 0;
    int32_t nextFree = -1;
};

struct Z3D_TRGSkidData {
    // A stored capacity is outside data: four vertices a point must stay
    // within what 16-bit indices reach.
    static constexpr uint32_t MaxCapacity = 16384;

    uint32_t frameMode = 1;
    int32_t pending = 0;
    float textureLength = 1.0f, width = 0.15f, minSegment = 0.5f, runningLength = 0;
    int32_t last = -1;
    uint32_t capacity = 0, used = 0, live = 0;
    int32_t freeHead = -1, first = 0;
    uint32_t flags = 0, dirty = 0, recomputeNormal = 0;
    uint32_t colour = 0x80808080u;
    mth::Vector3 position{0, 0, 0}, normal{0, 0, 1}, side{1, 0, 0};
    uint32_t runState = 0, uvMode = 0;
    // The alpha and width curves' keys as stored; no curve is loaded by
    // key, so neither drives the points.
    uint32_t curveKeys[2] = {};
    std::vector<Z3D_TRGSkidPoint> points;
    bool arrayMade = false;
    uint32_t resetDone = 0;

    bool Load(StreamReader& reader, uint32_t version);
    void EnsureArray();
    void Reset();
    void Prepare();
    void RunCommand();
    void DropPoint();
    void Free(uint32_t slot);
    void Step(float dt);
    bool FillGeometry(std::vector<Z3D_EffectVertex>& out, std::vector<uint16_t>& indices) const;
    bool SetInt(uint32_t channel, int32_t value);
    bool SetFloat(uint32_t channel, float value);
    bool SetVector(uint32_t channel, const mth::Vector3& value);
};
