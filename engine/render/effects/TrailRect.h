#pragma once

// Kind 1 of the trail visual, rectangle trails: each create command stamps
// a textured rectangle at the current position with the current settings;
// it keeps its colour for its life, then fades out and is freed. A fixed
// pool of slots: a full pool refuses new rectangles.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"
#include "render/effects/EffectDraw.h"

class StreamReader;

struct Z3D_TRGRect {
    int32_t state = -1;  // 1 alive, -1 free
    mth::Vector3 position{0, 0, 0}, normal{0, 0, 1}, direction{1, 0, 0};
    float width = 0, length = 0;
    uint32_t recomputeNormal = 0;
    float lifeLeft = 0, fadeTime = 0, fadeLeft = 0;
    uint32_t baseColour = 0, colour = 0;
    int32_t next = 0;  // the slot expected to hold the rectangle created after this one
    int32_t id = -1;
    int32_t nextFree = -1;  // while free: the next free slot
};

struct Z3D_TRGRectData {
    // A stored capacity is outside data: more fails the load.
    static constexpr uint32_t MaxCapacity = 16384;

    uint32_t createPending = 0;
    float width = 0.2f, length = 0.2f;
    uint32_t capacity = 0, used = 0, live = 0;
    int32_t freeHead = -1, first = 0;
    uint32_t storedWord = 0;  // loaded and kept; nothing reads it
    uint32_t dirty = 0, recomputeNormal = 0;
    uint32_t colour = 0x80808080u;
    mth::Vector3 position{0, 0, 0}, direction{1, 0, 0}, normal{0, 0, 1};
    float life = 60.0f, fadeTime = 0.5f;
    int32_t id = -1;
    std::vector<Z3D_TRGRect> rects;
    bool arrayMade = false;

    // The stored block (capacity, width, length; the stored word above
    // version 2; fade time, life and colour from version 6); false for a
    // short block or a capacity past the limit.
    bool Load(StreamReader& reader, uint32_t version);
    // The visual's prepare: the pool emptied, the array kept.
    void Prepare();
    void EnsureArray();
    void Create();
    void Free(uint32_t slot);
    void KillById(int32_t id, int32_t firstOnly);
    void Step(float dt);
    // Four vertices a live rectangle, in slot order; false with none.
    bool FillGeometry(std::vector<Z3D_EffectVertex>& out);
    // The visual's channels: integer 4 colour, 10 create pending, 12
    // recompute normal, 13 id; float 10 width, 11 length, 12 fade time,
    // 13 life; vector 10 position, 11 normal, 12 direction. False for
    // another channel.
    bool SetInt(uint32_t channel, int32_t value);
    bool SetFloat(uint32_t channel, float value);
    bool SetVector(uint32_t channel, const mth::Vector3& value);
};

// The rectangle's frame (X across, Y its normal, Z along).
void Z3D_TRGRectFrame(const Z3D_TRGRect& r, mth::Vector3& X, mth::Vector3& Y, mth::Vector3& Z);
