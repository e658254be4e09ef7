/*
 * Stamps textured rectangles into a fixed array of slots, ages them and turns the live ones into
 * vertices. The channel setters only store settings. Step makes the array when needed, answers a
 * pending create by copying those settings into a slot, then runs down each live rectangle's life
 * and fade. Slots are taken and given back through the TrailPool.h helpers, which work on the same
 * used, live, freeHead and first as the methods here.
 */
#include "render/effects/TrailRect.h"

#include <algorithm>

#include "core/StreamReader.h"
#include "render/device/RenderUtil.h"
#include "render/effects/TrailPool.h"

using mth::Vector3;

bool Z3D_TRGRectData::Load(StreamReader& r, uint32_t version) {
    uint32_t n = 0;
    if (!r.ReadU32(n) || !r.ReadF32(width) || !r.ReadF32(length)) return false;
    if (n > MaxCapacity) return false;
    capacity = n;
    if (version > 2 && !r.ReadU32(storedWord)) return false;
    if (version >= 6 && (!r.ReadF32(fadeTime) || !r.ReadF32(life) || !r.ReadU32(colour))) return false;
    return true;
}

void Z3D_TRGRectData::Prepare() {
    // The old records keep their states; used at 0 hides them, since the loops over the slots stop
    // there.
    used = live = 0;
    first = 0;
    freeHead = -1;
    createPending = 0;
    id = -1;
}

void Z3D_TRGRectData::EnsureArray() {
    rects.resize(capacity);
    arrayMade = capacity != 0;
}

void Z3D_TRGRectData::Create() {
    // A full pool returns before createPending is cleared, so the request stays and later steps
    // try it again until a slot is free.
    if (capacity == 0 || !arrayMade || live >= capacity) return;
    const uint32_t slot = Z3D_TakeTrailSlot(rects, capacity, used, live, freeHead, first);
    Z3D_TRGRect& s = rects[slot];
    s.position = position, s.normal = normal, s.direction = direction;
    s.width = width, s.length = length;
    s.recomputeNormal = recomputeNormal;
    s.state = 1;
    s.lifeLeft = life;
    s.fadeTime = s.fadeLeft = fadeTime;
    s.baseColour = s.colour = colour;
    s.id = id;
    createPending = 0;
    dirty = 1;
}

void Z3D_TRGRectData::Free(uint32_t slot) {
    if (Z3D_FreeTrailSlot(rects, slot, used, live, freeHead, first)) dirty = 1;
}

// With firstOnly set, the match in the lowest slot goes, which need not be the oldest.
void Z3D_TRGRectData::KillById(int32_t which, int32_t firstOnly) {
    for (uint32_t i = 0; i < used; ++i) {
        if (rects[i].state != 1 || rects[i].id != which) continue;
        Free(i);
        if (firstOnly) return;
    }
}

void Z3D_TRGRectData::Step(float dt) {
    if (!arrayMade) EnsureArray();
    if (capacity == 0) return;
    if (createPending) Create();
    for (uint32_t i = 0; i < used; ++i) {
        Z3D_TRGRect& s = rects[i];
        if (s.state != 1) continue;
        if (s.fadeTime != 0.0f) {
            // Held to 0..1: the step that ends the fade leaves a negative
            // time, and stored times may be anything.
            const float share = std::clamp(s.fadeLeft / s.fadeTime, 0.0f, 1.0f);
            // Scaled from baseColour, because colour's own alpha is overwritten here and the fade
            // would compound. Alpha 0x80 with half the fade left gives 64.
            const auto alpha = uint32_t(share * float(s.baseColour >> 24));
            s.colour = (s.colour & 0x00FFFFFFu) | (alpha << 24);
        }
        // A step is spent on life or on fade, not both. With life and fadeTime 0.5 and dt 0.25,
        // steps 1 and 2 use up the life, 3 and 4 the fade, and step 5 frees the slot.
        if (s.lifeLeft > 0.0f) s.lifeLeft -= dt;
        else if (s.fadeLeft > 0.0f) s.fadeLeft -= dt;
        else Free(i);
    }
}

void Z3D_TRGRectFrame(const Z3D_TRGRect& r, Vector3& X, Vector3& Y, Vector3& Z) {
    const Vector3 D = mth::MTH_Normalized(r.direction);
    // Direction (1,0,0) gives X (0,1,0), Y (0,0,1) and Z (-1,0,0) here, and the same below with
    // normal (0,0,1). The other path keeps the given normal and lays Z in the plane across it.
    if (r.recomputeNormal) {
        X = mth::MTH_Normalized(mth::MTH_Cross({0, 0, 1}, D));
        Y = mth::MTH_Normalized(mth::MTH_Cross(D, X));
        Z = D * -1.0f;
    } else {
        Y = mth::MTH_Normalized(r.normal);
        X = mth::MTH_Normalized(mth::MTH_Cross(Y, D));
        Z = mth::MTH_Normalized(mth::MTH_Cross(Y, X));
    }
}

bool Z3D_TRGRectData::FillGeometry(std::vector<Z3D_EffectVertex>& out) {
    out.clear();
    if (live == 0) return false;
    out.reserve(size_t(live) * 4);
    for (uint32_t i = 0; i < used; ++i) {
        const Z3D_TRGRect& s = rects[i];
        if (s.state != 1) continue;
        Vector3 X, Y, Z;
        Z3D_TRGRectFrame(s, X, Y, Z);
        // Both sizes are half extents: a width of 0.2 gives a rectangle 0.4 across.
        const Vector3 A = X * s.width, L = Z * s.length, c = s.position;
        const float tangent[4] = {-X.x, -X.y, -X.z, 1.0f};
        const uint32_t n = Z3D_PackUnitVector3(Y), t = Z3D_PackVector4(tangent);
        const Vector3 corners[4] = {c + A - L, c + A + L, c - A + L, c - A - L};
        const float us[4] = {0, 0, 1, 1}, vs[4] = {1, 0, 0, 1};
        for (int k = 0; k < 4; ++k)
            out.push_back({{corners[k].x, corners[k].y, corners[k].z}, us[k], vs[k], s.colour, n, t});
    }
    dirty = 0;
    return true;
}

bool Z3D_TRGRectData::SetInt(uint32_t channel, int32_t value) {
    switch (channel) {
    case 4: colour = uint32_t(value); return true;
    case 10: createPending = uint32_t(value); return true;
    case 12: recomputeNormal = uint32_t(value); return true;
    case 13: id = value; return true;
    default: return false;
    }
}

bool Z3D_TRGRectData::SetFloat(uint32_t channel, float value) {
    switch (channel) {
    case 10: width = value; return true;
    case 11: length = value; return true;
    case 12: fadeTime = value; return true;
    case 13: life = value; return true;
    default: return false;
    }
}

bool Z3D_TRGRectData::SetVector(uint32_t channel, const Vector3& value) {
    switch (channel) {
    case 10: position = value; return true;
    case 11: normal = value; return true;
    case 12: direction = value; return true;
    default: return false;
    }
}
