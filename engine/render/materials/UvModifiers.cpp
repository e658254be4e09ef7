/*
 * Turns animated texture coordinates into matrices for drawing. A block owns a list of modifiers,
 * made by name or loaded from a stream, and each modifier turns its parameters and clock into a
 * 2x3 affine transform. Updating a block chains the enabled ones in list order, puts an optional
 * projection in front and stores two rows of four floats. Results leave by two paths: packing
 * copies raw parameters into a packet's transform slot, while the constant upload sends finished
 * matrices to the device. Derived state such as sines, steps and offsets must be rebuilt with a
 * reset after parameters change, and one search cursor is shared by all blocks.
 */
#include "render/materials/UvModifiers.h"

#include <cmath>
#include <cstring>

#include "bigfile/LoaRead.h"
#include "core/StreamReader.h"
#include "render/device/Device.h"
#include "render/device/PassPacket.h"
#include "render/device/UvTransform.h"

namespace {

// Pi / 180: angles are kept in degrees and converted only where a sine or cosine is taken.
constexpr float kDegrees = 0.017453292f;
// Indexed by modifier type, with no type 0. Stored blocks name their modifiers with these exact
// strings, so a changed spelling makes old data fail to load, and a changed order makes a name
// build another class.
constexpr const char* kNames[8] = {
    nullptr,
    "Z3D_UVModifier_Translation",
    "Z3D_UVModifier_Scale",
    "Z3D_UVModifier_Rotation",
    "Z3D_UVModifier_TileAnimation",
    "Z3D_UVModifier_Sinus",
    "Z3D_UVModifier_SinusRotation",
    "Z3D_UVModifier_SinusScale",
};
// A stored modifier that has no class here: Z3D_UVTransform::Load steps over its 20 bytes of
// fields and goes on with the next name.
constexpr const char* kFixedStepTiles = "Z3D_UVModifier_TileAnimationFixedDT";
constexpr uint32_t kFixedStepTilesBytes = 20;
constexpr uint32_t kNameField = 64;

// Reads both words before touching u and v, so a short read leaves the pivot as it was. The bits
// are copied, not converted, because the array is read as integers but holds floats.
bool ReadPivot(StreamReader& r, float& u, float& v) {
    uint32_t w[2];
    if (LOA_ReadU32Array(r, w, 2, "maf32_Pivot") != sizeof w) return false;
    std::memcpy(&u, &w[0], 4);
    std::memcpy(&v, &w[1], 4);
    return true;
}

// The search cursor shared by every block, as the callers expect it.
uint32_t g_findCursor = 0;

}  // namespace

const char* Z3D_UVModifier::TypeName(uint32_t t) { return t >= 1 && t <= 7 ? kNames[t] : nullptr; }
const char* Z3D_UVModifier::GetName() const { return TypeName(type); }

// The caller owns the returned object. A null or unknown name gives null, which Load treats as the
// end of the block and AddModifier ignores.
Z3D_UVModifier* Z3D_UVModifier::Create(const char* name) {
    if (!name) return nullptr;
    for (uint32_t t = 1; t <= 7; ++t) {
        if (std::strcmp(name, kNames[t]) != 0) continue;
        switch (t) {
        case Translation: return new Z3D_UVTranslation;
        case Scale: return new Z3D_UVScale;
        case Rotation: return new Z3D_UVRotation;
        case TileAnimation: return new Z3D_UVTileAnimation;
        case Sinus: return new Z3D_UVSinus;
        case SinusRotation: return new Z3D_UVSinusRotation;
        // Only type 7 can get here, since the loop stops there; a new type needs its own case as
        // well as a name and a longer loop.
        default: return new Z3D_UVSinusScale;
        }
    }
    return nullptr;
}

// Adds this modifier to the transform gathered so far in m. The clock moves only when the frame
// stamp differs from the last one seen, so a block evaluated for several objects in one frame
// doesn't run faster.
void Z3D_UVModifier::Apply(float dt, uint32_t frameStamp, float m[2][4]) {
    if (frameStamp != stamp) {
        stamp = frameStamp;
        Advance(dt);
    }
    float t[2][3];
    Transform(t);
    float r[2][4];
    // The new transform is applied after those already in m, so list order matters: scale 2 then
    // translate 0.5 gives 2u + 0.5, while the reverse gives 2u + 1.
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 4; ++c) r[row][c] = t[row][0] * m[0][c] + t[row][1] * m[1][c] + (c == 3 ? t[row][2] : 0.0f);
    // Written back only now, because both rows of the product read both old rows of m. Column 2 is
    // unused by a 2D transform and kept at 0; the offset sits in column 3.
    for (int row = 0; row < 2; ++row) {
        r[row][2] = 0;
        std::memcpy(m[row], r[row], sizeof r[row]);
    }
}

// The common header comes first, then the type's own fields in the layout of their version. Reset
// must follow, as sines, steps and offsets are derived from what was just read. On failure the
// object may be half filled, and the block's Load deletes it.
bool Z3D_UVModifier::Load(StreamReader& r) {
    uint32_t baseVersion = 0, version = 0;
    if (!r.ReadU32(baseVersion) || !r.ReadU32(enabled) || !r.ReadU32(version)) return false;
    if (!LoadFields(r, version)) return false;
    Reset();
    return true;
}

// ---- Translation ----

void Z3D_UVTranslation::Reset() {
    // Mode bit 0 animates U and bit 1 animates V. An animated axis starts at 0 and uses its speed
    // as a rate; a still axis uses the same field as a fixed offset. With speedU 0.25, mode 0
    // always shifts by 0.25, while mode 1 has shifted by 0.5 after 2 units of time.
    offsetU = (mode & 1) ? 0.0f : speedU;
    offsetV = (mode & 2) ? 0.0f : speedV;
}
void Z3D_UVTranslation::SetDefaults() {
    speedU = speedV = 0;
    mode = 0;
    Reset();
}
void Z3D_UVTranslation::Advance(float dt) {
    if (mode & 1) offsetU += speedU * dt;
    if (mode & 2) offsetV += speedV * dt;
}
void Z3D_UVTranslation::Transform(float t[2][3]) const {
    const float v[2][3] = {{1, 0, offsetU}, {0, 1, offsetV}};
    std::memcpy(t, v, sizeof v);
}
bool Z3D_UVTranslation::LoadFields(StreamReader& r, uint32_t) {
    return r.ReadF32(speedU) && r.ReadF32(speedV) && r.ReadU32(mode);
}
// Passes on the speeds and the mode bits, not the offset gathered by Advance.
void Z3D_UVTranslation::PackRecord(float w[8]) const {
    w[0] = speedU;
    w[1] = speedV;
    w[2] = (mode & 1) ? 1.0f : 0.0f;
    w[3] = (mode & 2) ? 1.0f : 0.0f;
}

// ---- Scale ----

void Z3D_UVScale::SetDefaults() {
    scaleU = scaleV = 1;
    pivotU = pivotV = 0;
    flags = 0;
}
void Z3D_UVScale::Transform(float t[2][3]) const {
    const float v[2][3] = {{scaleU, 0, pivotU - pivotU * scaleU}, {0, scaleV, pivotV - pivotV * scaleV}};
    std::memcpy(t, v, sizeof v);
}
// The layout grows with the version: 1 holds the scales, 2 adds the pivot and 3 adds the flags.
// Fields an older version lacks keep the values they had before the load.
bool Z3D_UVScale::LoadFields(StreamReader& r, uint32_t v) {
    if (!r.ReadF32(scaleU) || !r.ReadF32(scaleV)) return false;
    if (v > 1 && !ReadPivot(r, pivotU, pivotV)) return false;
    return v <= 2 || r.ReadU32(flags);
}
void Z3D_UVScale::PackRecord(float w[8]) const {
    w[0] = scaleU;
    w[1] = scaleV;
    w[4] = pivotU;
    w[5] = pivotV;
    w[6] = (flags & 1) ? 1.0f : 0.0f;
}

// ---- Rotation ----

void Z3D_UVRotation::Reset() {
    // The start angle is the stored angle even when the modifier spins, where the same field is
    // also the rate.
    current = angle;
    sine = std::sin(current * kDegrees);
    cosine = std::cos(current * kDegrees);
}
void Z3D_UVRotation::SetDefaults() {
    angle = pivotU = pivotV = 0;
    flags = 0;
    Reset();
}
void Z3D_UVRotation::Advance(float dt) {
    // Without flag bit 0 the angle is fixed and Reset has already worked out its sine and cosine.
    // With it, angle is in degrees per unit of time: from 90, a dt of 0.5 leads to 135.
    if (!(flags & 1)) return;
    current += angle * dt;
    sine = std::sin(current * kDegrees);
    cosine = std::cos(current * kDegrees);
}
// Rotates around the pivot, which stays in place. At 90 degrees with pivot (0.5, 0.5) the offsets
// are 1 and 0, so (0.5, 0.5) maps to itself and (1, 0.5) maps to (0.5, 1).
void Z3D_UVRotation::Transform(float t[2][3]) const {
    const float v[2][3] = {{cosine, -sine, pivotU - pivotU * cosine + pivotV * sine},
                           {sine, cosine, pivotV - pivotV * cosine - pivotU * sine}};
    std::memcpy(t, v, sizeof v);
}
bool Z3D_UVRotation::LoadFields(StreamReader& r, uint32_t v) {
    if (!r.ReadF32(angle)) return false;
    // The pivot sits between the angle and the flags, so version 1 data goes straight from one to
    // the other.
    if (v > 1 && !ReadPivot(r, pivotU, pivotV)) return false;
    return r.ReadU32(flags);
}
void Z3D_UVRotation::PackRecord(float w[8]) const {
    w[0] = angle;
    w[2] = pivotU;
    w[3] = pivotV;
    w[4] = (flags & 1) ? 1.0f : 0.0f;
}

// ---- TileAnimation ----

void Z3D_UVTileAnimation::Reset() {
    // A zero column or row count (stored data) counts as one tile.
    stepU = scaleU = 1.0f / float(columns ? columns : 1);
    stepV = scaleV = 1.0f / float(rows ? rows : 1);
    // The first tile has U offset 0 and V offset 1; V then steps down towards 0 as rows are
    // finished.
    offsetU = 0;
    offsetV = 1.0f;
    // Time left on the current tile. The sign of the rate gives only the direction, so the
    // duration takes its absolute value.
    timer = frameRate != 0.0f ? std::fabs(1.0f / frameRate) : 0.0f;
}
void Z3D_UVTileAnimation::SetDefaults() {
    columns = rows = 4;
    frameRate = 2.0f;
    Reset();
}
void Z3D_UVTileAnimation::Advance(float dt) {
    // A rate of 0 (a stored duration of 0) stands on its first tile.
    if (frameRate == 0.0f) return;
    // Still within the current tile. When its time is up, a call moves on by a single tile,
    // however large dt is.
    if (timer - dt > 0) {
        timer -= dt;
        return;
    }
    timer = std::fabs(1.0f / frameRate) - (timer - dt);
    // With 4 columns and 4 rows U runs 0, 0.25, 0.5, 0.75 and wraps at 1, lowering V from 1 to
    // 0.75; after V 0.25 it returns to 1. A negative rate walks the other way, with U wrapping
    // from 0 up to 1 and V climbing from 0.
    if (frameRate >= 0) {
        offsetU += stepU;
        if (offsetU >= 1.0f) {
            offsetU = 0;
            offsetV -= stepV;
            if (offsetV <= 0) offsetV = 1.0f;
        }
    } else {
        offsetU -= stepU;
        if (offsetU <= 0) {
            offsetU = 1.0f;
            offsetV += stepV;
            if (offsetV >= 1.0f) offsetV = 0;
        }
    }
}
void Z3D_UVTileAnimation::Transform(float t[2][3]) const {
    const float v[2][3] = {{scaleU, 0, offsetU}, {0, scaleV, offsetV}};
    std::memcpy(t, v, sizeof v);
}
// The counts are 16 bits wide. Version 1's duration is turned into a rate, so 0.5 becomes 2 tiles
// per unit of time.
bool Z3D_UVTileAnimation::LoadFields(StreamReader& r, uint32_t v) {
    float stored = 0;
    if (!r.ReadU16(columns) || !r.ReadU16(rows) || !r.ReadF32(stored)) return false;
    // Version 1 stores a frame duration; a duration of 0 stands still.
    frameRate = v == 1 ? (stored != 0.0f ? 1.0f / stored : 0.0f) : stored;
    return true;
}
void Z3D_UVTileAnimation::PackRecord(float w[8]) const {
    // Uses the raw counts, so a zero count gives 0 tiles and the inverse below needs its guard.
    // The scales come from Reset, which must have run since the counts last changed.
    const float tiles = float(columns) * float(rows);
    w[0] = frameRate;
    w[1] = tiles;
    w[2] = tiles != 0 ? 1.0f / tiles : 0.0f;
    w[3] = scaleU;
    w[4] = scaleV;
}

// ---- Sinus ----

void Z3D_UVSinus::SetDefaults() {
    amplitudeU = frequencyU = amplitudeV = frequencyV = 1;
    Reset();
}
// The offset swings between minus and plus the amplitude. Frequency is in radians per unit of
// time, so a frequency of 1 takes about 6.28 units for a full swing.
void Z3D_UVSinus::Advance(float dt) {
    time += dt;
    offsetU = std::sin(frequencyU * time) * amplitudeU;
    offsetV = std::sin(frequencyV * time) * amplitudeV;
}
void Z3D_UVSinus::Transform(float t[2][3]) const {
    const float v[2][3] = {{1, 0, offsetU}, {0, 1, offsetV}};
    std::memcpy(t, v, sizeof v);
}
// Stored axis by axis, U's pair then V's, unlike the record below, which puts both amplitudes
// first, and unlike Z3D_UVSinusScale, which also stores both amplitudes first.
bool Z3D_UVSinus::LoadFields(StreamReader& r, uint32_t) {
    return r.ReadF32(amplitudeU) && r.ReadF32(frequencyU) && r.ReadF32(amplitudeV) && r.ReadF32(frequencyV);
}
void Z3D_UVSinus::PackRecord(float w[8]) const {
    w[0] = amplitudeU;
    w[1] = amplitudeV;
    w[2] = frequencyU;
    w[3] = frequencyV;
}

// ---- SinusRotation ----

void Z3D_UVSinusRotation::Reset() {
    time = current = sine = 0;
    cosine = 1;
}
void Z3D_UVSinusRotation::SetDefaults() {
    amplitude = frequency = 1;
    pivotU = pivotV = 0.5f;
    Reset();
}
// The sine gives an angle in degrees, which needs its own sine and cosine: amplitude 30 swings
// between -30 and 30 degrees. The wave's own argument is in radians.
void Z3D_UVSinusRotation::Advance(float dt) {
    time += dt;
    current = std::sin(frequency * time) * amplitude;
    sine = std::sin(current * kDegrees);
    cosine = std::cos(current * kDegrees);
}
void Z3D_UVSinusRotation::Transform(float t[2][3]) const {
    const float v[2][3] = {{cosine, -sine, pivotV * sine - pivotU * cosine},
                           {sine, cosine, -pivotV * cosine - pivotU * sine}};
    std::memcpy(t, v, sizeof v);
}
bool Z3D_UVSinusRotation::LoadFields(StreamReader& r, uint32_t) {
    return r.ReadF32(amplitude) && r.ReadF32(frequency) && ReadPivot(r, pivotU, pivotV);
}
void Z3D_UVSinusRotation::PackRecord(float w[8]) const {
    w[0] = pivotU;
    w[1] = pivotV;
    w[3] = amplitude;
    w[4] = frequency;
}

// ---- SinusScale ----

void Z3D_UVSinusScale::SetDefaults() {
    amplitudeU = amplitudeV = frequencyU = frequencyV = 1;
    pivotU = pivotV = 0;
    Reset();
}
// The wave is centred on 1, the unscaled size: amplitude 0.5 moves the scale between 0.5 and 1.5,
// and the default of 1 between 0 and 2.
void Z3D_UVSinusScale::Advance(float dt) {
    time += dt;
    scaleU = std::sin(frequencyU * time) * amplitudeU + 1;
    scaleV = std::sin(frequencyV * time) * amplitudeV + 1;
}
void Z3D_UVSinusScale::Transform(float t[2][3]) const {
    const float v[2][3] = {{scaleU, 0, -pivotU * scaleU}, {0, scaleV, -pivotV * scaleV}};
    std::memcpy(t, v, sizeof v);
}
bool Z3D_UVSinusScale::LoadFields(StreamReader& r, uint32_t) {
    return r.ReadF32(amplitudeU) && r.ReadF32(amplitudeV) && r.ReadF32(frequencyU) && r.ReadF32(frequencyV) &&
           ReadPivot(r, pivotU, pivotV);
}
void Z3D_UVSinusScale::PackRecord(float w[8]) const {
    w[0] = pivotU;
    w[1] = pivotV;
    w[4] = amplitudeU;
    w[5] = amplitudeV;
    w[6] = frequencyU;
    w[7] = frequencyV;
}

// ---- the block ----

void Z3D_UVTransform::Reset() {
    // Dirty makes the next Z3D_SetUVModifierConstants rebuild the matrix, which isn't touched
    // here.
    flags = Dirty;
    mode = projection = bone = 0;
    // The modifiers go with the count: a reset block owns none.
    ClearModifiers();
}

// Walks the whole array, not just count entries, so slots past count must hold null or a pointer
// the block owns.
void Z3D_UVTransform::ClearModifiers() {
    for (uint32_t i = 0; i < MaxModifiers; ++i) {
        delete modifiers[i];
        modifiers[i] = nullptr;
    }
    count = 0;
}

void Z3D_UVTransform::CopyFrom(const Z3D_UVTransform& source) {
    // A self-copy would delete the modifiers before they could be cloned.
    if (&source == this) return;
    ClearModifiers();
    flags = source.flags;
    std::memcpy(matrix, source.matrix, sizeof matrix);
    mode = source.mode;
    projection = source.projection;
    bone = source.bone;
    const uint32_t n = source.count < MaxModifiers ? source.count : MaxModifiers;
    // Each block deletes its own modifiers, so they are cloned, never shared. Null entries are
    // left out, which closes gaps in the copy.
    for (uint32_t i = 0; i < n; ++i)
        if (source.modifiers[i]) modifiers[count++] = source.modifiers[i]->Clone();
}

// With restart the search begins at the first modifier, otherwise just after the last hit. With
// scales at 1 and 3, the calls give 1, then 3, then null. The cursor belongs to no block, so any
// search made in between, even on another block, breaks a continued one.
Z3D_UVModifier* Z3D_UVTransform::FindModifier(uint32_t type, bool restart) {
    uint32_t i = restart ? 0 : g_findCursor + 1;
    for (; i < count; ++i) {
        if (modifiers[i] && modifiers[i]->type == type) {
            g_findCursor = i;
            return modifiers[i];
        }
    }
    // Parks the cursor at the end, so continuing after a miss on the same block misses again.
    g_findCursor = count;
    return nullptr;
}

// Does nothing, and reports nothing, when the block already has nine modifiers or the name is
// unknown.
void Z3D_UVTransform::AddModifier(const char* name) {
    if (count >= 9) return;
    if (Z3D_UVModifier* m = Z3D_UVModifier::Create(name)) modifiers[count++] = m;
}

uint32_t Z3D_UVTransform::GetFlags() const {
    if (mode != 1) return 0;
    // Source kind 1 counts as projected only together with axis 3, so 0x31 gives the flag and 0x21
    // doesn't. Every other kind gives it whatever the axis.
    if ((projection & 0xF) == 1) return projection == 0x31 ? ProjectedFlag : 0;
    return ProjectedFlag;
}

// False means the id isn't one of these parameters. A known id answers true even when the block
// has no such modifier and the value is dropped. Only the first modifier of the type is changed.
bool Z3D_UVTransform::SetParam(uint32_t id, float value) {
    Z3D_UVModifier* m = nullptr;
    switch (id) {
    case 9: case 10: case 12: case 13: m = FindModifier(Z3D_UVModifier::Scale, true); break;
    case 19: case 20: m = FindModifier(Z3D_UVModifier::Translation, true); break;
    case 24: case 25: case 26: m = FindModifier(Z3D_UVModifier::Rotation, true); break;
    default: return false;
    }
    if (!m) return true;
    if (m->type == Z3D_UVModifier::Scale) {
        auto* s = static_cast<Z3D_UVScale*>(m);
        (id == 9 ? s->scaleU : id == 10 ? s->scaleV : id == 12 ? s->pivotU : s->pivotV) = value;
    } else if (m->type == Z3D_UVModifier::Translation) {
        auto* t = static_cast<Z3D_UVTranslation*>(m);
        (id == 19 ? t->speedU : t->speedV) = value;
    } else {
        auto* r = static_cast<Z3D_UVRotation*>(m);
        (id == 24 ? r->angle : id == 25 ? r->pivotU : r->pivotV) = value;
    }
    // Rebuilds what depends on the value, such as a rotation's sine and cosine. It also restarts
    // the motion: an animated translation goes back to offset 0.
    m->Reset();
    return true;
}

// Sets a pair at once, under the same rules as SetParam. The one rotation id here carries the
// pivot; its angle goes through SetParam.
bool Z3D_UVTransform::SetParam2(uint32_t id, float a, float b) {
    Z3D_UVModifier* m = nullptr;
    switch (id) {
    case 11: case 14: m = FindModifier(Z3D_UVModifier::Scale, true); break;
    case 21: m = FindModifier(Z3D_UVModifier::Translation, true); break;
    case 27: m = FindModifier(Z3D_UVModifier::Rotation, true); break;
    default: return false;
    }
    if (!m) return true;
    if (m->type == Z3D_UVModifier::Scale) {
        auto* s = static_cast<Z3D_UVScale*>(m);
        if (id == 11) s->scaleU = a, s->scaleV = b;
        else s->pivotU = a, s->pivotV = b;
    } else if (m->type == Z3D_UVModifier::Translation) {
        auto* t = static_cast<Z3D_UVTranslation*>(m);
        t->speedU = a, t->speedV = b;
    } else {
        auto* r = static_cast<Z3D_UVRotation*>(m);
        r->pivotU = a, r->pivotV = b;
    }
    m->Reset();
    return true;
}

bool Z3D_UVTransform::SetIntParam(uint32_t id, int32_t value) {
    const uint32_t bit = value != 0 ? 1 : 0;
    switch (id) {
    case 7:
        // Makes sure one exists, whatever the value: sending this id twice still leaves a single
        // scale. Ids 15 and 22 do the same for translation and rotation.
        if (!FindModifier(Z3D_UVModifier::Scale, true)) AddModifier(kNames[Z3D_UVModifier::Scale]);
        return true;
    case 8:
        if (auto* s = static_cast<Z3D_UVScale*>(FindModifier(Z3D_UVModifier::Scale, true))) s->flags = (s->flags & ~1u) | bit;
        return true;
    case 15:
        if (!FindModifier(Z3D_UVModifier::Translation, true)) AddModifier(kNames[Z3D_UVModifier::Translation]);
        return true;
    case 16: case 17: case 18: {
        auto* t = static_cast<Z3D_UVTranslation*>(FindModifier(Z3D_UVModifier::Translation, true));
        if (!t) return true;
        // Selects U, V or both axes: with mode 1, id 18 and a nonzero value give 3, and a zero
        // value gives 0.
        const uint32_t mask = id == 16 ? 1u : id == 17 ? 2u : 3u;
        t->mode = bit ? (t->mode | mask) : (t->mode & ~mask);
        return true;
    }
    case 22:
        if (!FindModifier(Z3D_UVModifier::Rotation, true)) AddModifier(kNames[Z3D_UVModifier::Rotation]);
        return true;
    case 23:
        if (auto* r = static_cast<Z3D_UVRotation*>(FindModifier(Z3D_UVModifier::Rotation, true)); r && bit)
            r->flags &= ~1u;
        return true;
    default:
        return false;
    }
}

// Appends to the modifiers already held, so a block being refilled needs a Reset first. On failure
// it keeps those that loaded whole.
bool Z3D_UVTransform::Load(StreamReader& reader) {
    uint32_t version = 0;
    if (!reader.ReadU32(version)) return false;
    // Older data ends here for this block: only the version is consumed and the block stays as it
    // was.
    if (version < 6) return true;
    uint8_t n = 0;
    if (!reader.ReadU8(mode) || !reader.ReadU8(projection) || !reader.ReadU8(bone) || !reader.ReadU8(n)) return false;
    // Failures leave the loop rather than the method, so the flags are still worked out for the
    // modifiers kept.
    bool ok = true;
    for (uint32_t i = 0; i < n; ++i) {
        // One byte longer than the field and zeroed, so a name that fills all 64 bytes is still
        // terminated for strcmp.
        char name[kNameField + 1] = {};
        if (!reader.ReadExact(name, kNameField)) {
            ok = false;
            break;
        }
        if (std::strcmp(name, kFixedStepTiles) == 0) {
            if (!reader.Skip(kFixedStepTilesBytes)) {
                ok = false;
                break;
            }
            continue;
        }
        // An unknown name has no length to skip, and the block has room
        // for ten: either ends the block.
        Z3D_UVModifier* m = count < MaxModifiers ? Z3D_UVModifier::Create(name) : nullptr;
        if (!m) {
            ok = false;
            break;
        }
        // The block doesn't own the modifier until it is stored in the array, so it has to be
        // deleted here.
        if (!m->Load(reader)) {
            delete m;
            ok = false;
            break;
        }
        modifiers[count++] = m;
    }
    // A projection depends on the matrices of the object being drawn, so its result can't be
    // reused; Animated has it rebuilt on each constant upload. Without one, the modifiers' own
    // flags decide.
    if (mode == 1) {
        flags |= Animated;
    } else {
        flags &= ~Animated;
        for (uint32_t i = 0; i < count; ++i) flags |= modifiers[i]->GetFlags();
    }
    return ok;
}

void Z3D_UVTransform::Pack(Z3D_TransformBlock& block, uint32_t slot) const {
    if (slot >= block.SlotCount()) return;
    Z3D_TransformSlot* s = block.Slot(slot);
    Z3D_TransformOp* ops = block.SlotOperations(slot);
    uint32_t n = ops ? count : 0;
    // Modifiers beyond the slot's capacity are dropped from the end of the list.
    if (n > s->operationCapacity) n = s->operationCapacity;
    // Clears kinds left by an earlier, longer packing of the same slot.
    std::memset(s->kinds, 0, sizeof s->kinds);
    for (uint32_t i = 0; i < n; ++i) {
        s->kinds[i] = uint8_t(modifiers[i]->type);
        modifiers[i]->PackRecord(ops[i].e);
    }
    s->operationCount = uint8_t(n);
    if (mode == 1) {
        // Reverses the source kind and keeps the axis in the high four bits: 0x31 packs as 0x33,
        // and 0x23 as 0x21. The bone source, kind 3, thus becomes the 1 that
        // Z3D_RefreshBoneProjections looks for. Kinds above 3 pack as 0.
        static const uint8_t kCodes[4] = {4, 3, 2, 1};
        const uint32_t kind = projection & 0xF;
        s->kind = uint8_t((projection & 0xF0) | (kind < 4 ? kCodes[kind] : 0));
        s->node = bone;
    } else {
        s->kind = 0;
        s->node = 0;
    }
}

// The matrix positions pass through before two of their axes become u and v: world, world with
// view, or the inverse of the bone. A missing input counts as identity.
mth::Matrix4 Z3D_UVTransform::GetProjectionBase(const Z3D_UVProjectionInputs& in) const {
    const mth::Matrix4 identity = mth::Matrix4::Identity();
    switch (projection & 0xF) {
    case 1: return in.world ? *in.world : identity;
    case 2: {
        mth::Matrix4 r;
        mth::MTH_Matrix4Mul(r, in.world ? *in.world : identity, in.view ? *in.view : identity);
        return r;
    }
    case 3: return in.bone ? mth::MTH_Matrix4InvertOrtho(*in.bone) : identity;
    default: return identity;
    }
}

mth::Matrix4 Z3D_UVTransform::BuildProjection(const mth::Matrix4& S, float f) const {
    mth::Matrix4 p = {};
    // The high four bits choose the plane: axis 0 takes y and z, 1 takes x and z, 2 takes x and y,
    // and 3 mixes all three. A higher value leaves u and v at 0, so only the modifiers' offsets
    // remain.
    const uint32_t axis = projection >> 4;
    for (int i = 0; i < 4; ++i) {
        float u = 0, v = 0;
        switch (axis) {
        case 0: u = f * S.m[i][1], v = f * S.m[i][2]; break;
        case 1: u = f * S.m[i][0], v = f * S.m[i][2]; break;
        case 2: u = f * S.m[i][0], v = f * S.m[i][1]; break;
        case 3:
            if (i < 3) {
                u = f * 0.70710677f * (S.m[0][i] - S.m[1][i]);
                v = f * 0.57735026f * (S.m[2][i] - S.m[0][i] - S.m[1][i]);
            } else {
                u = f * 0.70710677f * (S.m[3][0] - S.m[3][1]);
                v = f * 0.57735026f * (S.m[3][2] - S.m[3][0] - S.m[3][1]);
            }
            break;
        default: break;
        }
        p.m[i][0] = u;
        p.m[i][1] = v;
    }
    p.m[3][3] = 1.0f;
    return p;
}

// Rebuilds the matrix from scratch: modifiers into m, m into U, the projection into P, then both
// combined. With mode other than 1, P stays identity and the result is the modifiers' transform
// alone.
void Z3D_UVTransform::Update(float dt, uint32_t stamp, const Z3D_UVProjectionInputs& in) {
    float m[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    for (uint32_t i = 0; i < count; ++i)
        if (modifiers[i] && modifiers[i]->enabled) modifiers[i]->Apply(dt, stamp, m);
    mth::Matrix4 U = mth::Matrix4::Identity();
    // m holds u and v as rows, but the 4x4 matrices multiply row vectors, so the 2x2 part is
    // transposed and the offsets go to row 3.
    U.m[0][0] = m[0][0], U.m[0][1] = m[1][0];
    U.m[1][0] = m[0][1], U.m[1][1] = m[1][1];
    U.m[3][0] = m[0][3], U.m[3][1] = m[1][3];
    mth::Matrix4 P = mth::Matrix4::Identity();
    if (mode == 1) {
        // The factor applies only to the source that includes the view matrix.
        const float f = (projection & 0xF) == 2 ? in.factor : 1.0f;
        const mth::Matrix4 S = GetProjectionBase(in);
        projectionColumn[0] = S.m[0][0];
        projectionColumn[1] = S.m[1][0];
        projectionColumn[2] = S.m[2][0];
        projectionColumn[3] = 1.0f;
        P = BuildProjection(S, f);
    }
    mth::Matrix4 R;
    // Projection first, then the modifiers, which therefore work on the projected u and v.
    mth::MTH_Matrix4Mul(R, P, U);
    // Transposed again for storage, so that u and v are each one dot product with a row of four
    // floats. The offset is the fourth, so the input needs 1 as its last component.
    for (int c = 0; c < 2; ++c)
        for (int row = 0; row < 4; ++row) matrix[c][row] = R.m[row][c];
    // Animated isn't cleared, so an animated block is still rebuilt on later uploads.
    flags &= ~Dirty;
}

void Z3D_UVTransform::ResetModifiers() {
    for (uint32_t i = 0; i < count; ++i)
        if (modifiers[i]) modifiers[i]->Reset();
}

void Z3D_SetTexCoordTransform(Z3D_PassPacket& packet, const Z3D_UVTransform& uv, uint32_t slot) {
    Z3D_TransformBlock* block = packet.Transforms();
    if (!block || slot >= block->SlotCount()) return;
    // The active count is only ever raised, so setting slot 0 after slot 2 keeps all three active.
    if (block->ActiveCount() < slot + 1) block->SetActiveCount(slot + 1);
    uv.Pack(*block, slot);
}

// Copies current bone matrices into slots that project from a bone. A slot whose node lies outside
// the table keeps the matrix it has.
void Z3D_RefreshBoneProjections(Z3D_TransformBlock& block, const mth::Matrix4* boneWorlds, uint32_t boneCount) {
    constexpr uint32_t kBoneSource = 1;
    const uint32_t used = block.ActiveCount() < block.SlotCount() ? block.ActiveCount() : block.SlotCount();
    for (uint32_t i = 0; i < used; ++i) {
        const Z3D_TransformSlot* s = block.Slot(i);
        if (s->Source() == kBoneSource && boneWorlds && s->node < boneCount) block.SetNodeMatrix(i, boneWorlds[s->node]);
    }
}

namespace {
// Kept between calls: a block not given leaves its entry as it was.
float g_uvConstantMatrices[4][8] = {};
BOOL g_uvConstantBooleans[4] = {};
}  // namespace

// Brings the given blocks up to date and uploads them from register 47 and boolean 10, two
// registers and one boolean for each position.
void Z3D_SetUVModifierConstants(const Z3D_UVEvaluation& object, Z3D_UVTransform* m1, Z3D_UVTransform* m2,
                                Z3D_UVTransform* m3, Z3D_UVTransform* m4) {
    constexpr uint32_t kFirstRegister = 47, kFirstBoolean = 10;
    Z3D_UVTransform* const given[4] = {m1, m2, m3, m4};
    uint32_t count = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        Z3D_UVTransform* uv = given[i];
        if (!uv) continue;
        // A block that is neither dirty nor animated reuses its stored matrix.
        if (uv->flags & (Z3D_UVTransform::Dirty | Z3D_UVTransform::Animated)) uv->Update(object.dt, object.stamp, object.inputs);
        std::memcpy(g_uvConstantMatrices[i], uv->matrix, sizeof uv->matrix);
        g_uvConstantBooleans[i] = uv->mode == 1 ? 1 : 0;
        // Covers up to the last block given, gaps included: with only m1 and m3, count is 3,
        // registers 47 to 52 are sent, and the second entry repeats what it last held.
        count = i + 1;
    }
    // Without a device the kept entries have still been refreshed; only the upload is left out.
    if (!count || !g_Z3DDevice) return;
    g_Z3DDevice->SetVertexShaderConstants(kFirstRegister, &g_uvConstantMatrices[0][0], count * 2);
    g_Z3DDevice->SetVertexShaderConstantsB(kFirstBoolean, g_uvConstantBooleans, count);
}
