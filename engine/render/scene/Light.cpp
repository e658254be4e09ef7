/*
 * Keeps a light's values in a record whose parameter block is laid out by the light's kind, with a
 * second record as an optional saved copy. Parameter commands read and write either record;
 * bounds, volume matrices and colour are computed from the main one. The block must fit the kind,
 * so the kind is set first and the block allocated after it. Each record owns its block, so
 * copying moves values, not the pointer. A light command changes fields alone: flags, bounds and
 * saved copy catch up when UpdateFlags, UpdateBounds and UpdateSavedCopy run.
 */
#include "render/scene/Light.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "core/bv/BoundingVolume.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/ShadowMaps.h"

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// A block of the kind's size, zeroed and aligned for its pointer members.
void* NewBlock(uint32_t bytes) {
    // Whole 8-byte words, rounded up: 20 bytes become 3 words. FreeParams must delete the block as
    // the same array type.
    auto* p = new (std::nothrow) uint64_t[(bytes + 7) / 8]();
    return p;
}

// Scales each axis row by its own factor, keeps the translation row, and forces the last column to
// 0, 0, 0, 1.
void ScaleAxes(const mth::Matrix4& world, const float s[3], mth::Matrix4* out) {
    *out = world;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out->m[r][c] = world.m[r][c] * s[r];
        out->m[r][3] = 0.0f;
    }
    out->m[3][3] = 1.0f;
}

// The value bytes that follow a command's header in memory. size counts the header too, so a float
// needs sizeof(ParamCommand) + 4. Has must be asked before Get or Put, which do not check; memcpy
// frees them from any demand on alignment.
struct Payload {
    ParamCommand& c;
    bool Has(size_t bytes) const { return c.size >= sizeof(ParamCommand) + bytes; }
    uint8_t* At() const { return reinterpret_cast<uint8_t*>(&c) + sizeof(ParamCommand); }
    template <class T>
    T Get() const {
        T v{};
        std::memcpy(&v, At(), sizeof v);
        return v;
    }
    template <class T>
    void Put(const T& v) const {
        std::memcpy(At(), &v, sizeof v);
    }
};

}  // namespace

Z3D_Light::Z3D_Light() : Z3D_Visual(0x4000) {
    modes[1] = 1;
    worldMatrix = mth::Matrix4::Identity();
}

Z3D_Light::~Z3D_Light() {
    SetBoundingVolume(nullptr);
    GiveBackShadowMaps();
    FreeParams(record);
    if (saved) FreeParams(*saved);
    delete saved;
}

void Z3D_Light::GiveBackShadowMaps() {
    // The maps must not keep pointing at a light that goes or restores.
    if (g_Z3D_ShadowMapManager) {
        g_Z3D_ShadowMapManager->ReleaseLightSlot(Z3D_ShadowMapManager::Cached, this);
        g_Z3D_ShadowMapManager->ReleaseLightSlot(Z3D_ShadowMapManager::PerFrame, this);
    }
    staticShadowMap = nullptr;
    shadowMap = nullptr;
}

// Leaves a null pointer with size 0, so a second call does nothing and CopyValues skips the block.
void Z3D_Light::FreeParams(Z3D_LightRecord& r) {
    delete[] static_cast<uint64_t*>(r.params);
    r.params = nullptr;
    r.paramsSize = 0;
}

uint32_t Z3D_Light::ParamsSize(uint8_t kind) {
    switch (kind) {
        case Z3D_LightOmni:
        case Z3D_LightDirect: return sizeof(Z3D_LightOmniParams);
        case Z3D_LightSpot: return sizeof(Z3D_LightSpotParams);
        case Z3D_LightBoxDir: return sizeof(Z3D_LightBoxDirParams);
        case Z3D_LightBoxEnv: return sizeof(Z3D_LightBoxEnvParams);
        case Z3D_LightSphericEnv: return sizeof(Z3D_LightSphericEnvParams);
        case Z3D_LightInfiniEnv: return sizeof(Z3D_LightEnvParams);
        case Z3D_LightSun: return sizeof(Z3D_LightSunParams);
        case Z3D_LightCube: return sizeof(Z3D_LightCubeParams);
        default: return 0;
    }
}

// Replaces the block by a zeroed one for the current lightKind, so the old values are lost. The
// old block is freed first: on failure the record has none and the result is 0.
uint32_t Z3D_Light::AllocParams(bool savedCopy) {
    Z3D_LightRecord* r = savedCopy ? saved : &record;
    if (r == nullptr) return 0;
    FreeParams(*r);
    const uint32_t size = ParamsSize(lightKind);
    if (size == 0) return 0;
    r->params = NewBlock(size);
    if (r->params == nullptr) return 0;
    r->paramsSize = size;
    return size;
}

// Relies on the environment kinds being consecutive values and on each of their blocks beginning
// with the shared part.
Z3D_LightEnvParams* Z3D_Light::EnvParams(bool savedCopy) const {
    if (lightKind < Z3D_LightBoxEnv || lightKind > Z3D_LightInfiniEnv) return nullptr;
    return Params<Z3D_LightEnvParams>(savedCopy);
}

// Blocks are copied byte by byte, cube pointer included; this drops the pointer afterwards, so
// that the copy does not share the cube.
void Z3D_Light::ClearCachedCube(bool savedCopy) {
    if (Z3D_LightEnvParams* e = EnvParams(savedCopy)) e->cachedCube = nullptr;
}

float* Z3D_Light::BlockWord(uint8_t selector, uint32_t word) const {
    const Z3D_LightRecord& r = Record(selector);
    if (r.params == nullptr || (word + 1) * 4 > r.paramsSize) return nullptr;
    return static_cast<float*>(r.params) + word;
}

// Copies into the block that the target already has, up to the smaller size, and leaves the params
// pointer alone: two records with one block would both free it. With biasScale false, as on a
// restore, the target keeps its shadowBiasScale.
void Z3D_Light::CopyValues(const Z3D_LightRecord& from, Z3D_LightRecord& to, bool biasScale) {
    to.flags = from.flags;
    to.color = from.color;
    to.lightMask = from.lightMask;
    if (biasScale) to.shadowBiasScale = from.shadowBiasScale;
    to.intensity = from.intensity;
    if (from.params && to.params) std::memcpy(to.params, from.params, std::min(from.paramsSize, to.paramsSize));
}

void Z3D_Light::CopyFrom(const Z3D_Light& s) {
    CopyBase(s);
    lightKind = s.lightKind;
    excluded = s.excluded;
    editableRenderMask = s.editableRenderMask;
    texture = s.texture;
    texture2 = s.texture2;
    textureKey = s.textureKey;
    // The source's maps are the manager's to hand out again.
    staticShadowMap = shadowMap = nullptr;
    shadowLodDistance = s.shadowLodDistance;
    shadowSizeClass = s.shadowSizeClass;
    shadowMode = s.shadowMode;
    currentShadowSizeClass = s.currentShadowSizeClass;
    AllocParams(false);
    CopyValues(s.record, record, true);
    ClearCachedCube(false);
    if (record.flags & FlagSavedCopy) UpdateSavedCopy();
}

// A lighter copy than CopyFrom: kind, exclusion and record, but no base, textures or shadow
// settings. The block is kept when the sizes agree, so repeated calls between like lights allocate
// nothing. The cached cube pointer comes along with the block.
void Z3D_Light::TakeValues(const Z3D_Light& s) {
    lightKind = s.lightKind;
    excluded = s.excluded;
    const uint32_t size = s.record.params ? s.record.paramsSize : 0;
    if ((record.params ? record.paramsSize : 0) != size) {
        FreeParams(record);
        if (size != 0 && (record.params = NewBlock(size)) != nullptr) record.paramsSize = size;
    }
    CopyValues(s.record, record, true);
}

void Z3D_Light::SaveCopy() {
    if (!(record.flags & FlagSavedCopy) || saved == nullptr) return;
    CopyValues(record, *saved, true);
    ClearCachedCube(true);
}

// Without a saved copy only the cached cube is dropped. With one, its block overwrites the main
// block, including the cube pointer, which is the null SaveCopy left unless a command has set it
// since.
void Z3D_Light::RestoreFromCopy() {
    if (!(record.flags & FlagSavedCopy) || saved == nullptr) {
        ClearCachedCube(false);
        return;
    }
    GiveBackShadowMaps();
    CopyValues(*saved, record, false);
}

// Creates or removes the copy to match FlagSavedCopy. With the flag set, each call also takes a
// fresh block for the current kind and overwrites the values saved earlier.
void Z3D_Light::UpdateSavedCopy() {
    if (record.flags & FlagSavedCopy) {
        if (saved == nullptr) saved = new (std::nothrow) Z3D_LightRecord;
        if (saved == nullptr) return;
        AllocParams(true);
        SaveCopy();
        return;
    }
    if (saved) FreeParams(*saved);
    delete saved;
    saved = nullptr;
}

// A cube takes its one bit alone and ignores editableRenderMask; other kinds keep 0x4000 whatever
// the mask holds.
void Z3D_Light::UpdateFlags() { flags = lightKind == Z3D_LightCube ? 0x40000000u : editableRenderMask | 0x4000u; }

// Sizes the volume, in the light's own space, from the main block. A volume of the right type is
// changed in place and another is replaced; without a block the volume keeps the sizes it has. It
// must run again after a change of kind or size.
void Z3D_Light::UpdateBounds() {
    const uint8_t k = lightKind;
    if (k == Z3D_LightOmniOld || k > Z3D_LightCube) return;
    uint32_t type = BV_TypeInfinite;
    if (k == Z3D_LightOmni || k == Z3D_LightDirect || k == Z3D_LightSphericEnv) type = BV_TypeSphere;
    if (k == Z3D_LightSpot) type = BV_TypeCone;
    if (k == Z3D_LightBoxDir || k == Z3D_LightBoxEnv || k == Z3D_LightSun || k == Z3D_LightCube) type = BV_TypeOOBox;
    BoundingVolume* v = boundingVolume;
    if (v == nullptr || v->Type() != type) {
        switch (type) {
            case BV_TypeSphere: v = BV_NewSphere({0, 0, 0}, 0.0f); break;
            case BV_TypeCone: v = BV_NewCone(); break;
            case BV_TypeOOBox: v = BV_NewOOBox({0, 0, 0}, {0, 0, 0}); break;
            default: v = BV_NewInfinite(); break;
        }
        if (v == nullptr) return;
        SetBoundingVolume(v);
        // Gives up the reference from creation; the light holds its own, so v stays valid below.
        BV_Release(v);
    }
    auto box = [&](const mth::Vector3& lo, const mth::Vector3& hi) {
        auto* b = static_cast<OOBox*>(v);
        b->minimum = lo;
        b->maximum = hi;
        b->orientation = mth::Matrix4::Identity();
    };
    if (k == Z3D_LightOmni || k == Z3D_LightDirect) {
        if (auto* p = Params<Z3D_LightOmniParams>()) *static_cast<Sphere*>(v) = Sphere({0, 0, 0}, p->farSphere.radius);
    } else if (k == Z3D_LightSphericEnv) {
        if (auto* p = Params<Z3D_LightSphericEnvParams>()) *static_cast<Sphere*>(v) = Sphere({0, 0, 0}, p->outer.radius);
    } else if (k == Z3D_LightSpot) {
        if (auto* p = Params<Z3D_LightSpotParams>()) {
            auto* c = static_cast<Cone*>(v);
            c->apex = {0, 0, 0};
            c->direction = {0, 1, 0};
            c->length = p->farSphere.radius;
            c->halfAngle = p->bigAlpha;
        }
    } else if (k == Z3D_LightBoxDir) {
        if (auto* p = Params<Z3D_LightBoxDirParams>()) {
            const float* h = p->farHalf;
            // Starts at the light's origin and runs along +Y: half sizes 2, 5, 3 give x from -2 to
            // 2, y from 0 to 10 and z from -3 to 3.
            box({-h[0], 0, -h[2]}, {h[0], 2 * h[1], h[2]});
        }
    } else if (k == Z3D_LightBoxEnv) {
        if (auto* p = Params<Z3D_LightBoxEnvParams>()) {
            const float* h = p->outerHalf;
            box({-h[0], -h[1], -h[2]}, {h[0], h[1], h[2]});
        }
    } else if (k == Z3D_LightSun) {
        if (auto* p = Params<Z3D_LightSunParams>())
            box({p->volumeMin[0], p->volumeMin[1], p->volumeMin[2]}, {p->volumeMax[0], p->volumeMax[1], p->volumeMax[2]});
    } else if (k == Z3D_LightCube) {
        if (auto* p = Params<Z3D_LightCubeParams>()) {
            const float h = p->halfSize;
            box({-h, -h, -h}, {h, h, h});
        }
    }
}

void Z3D_Light::Render(uint32_t viewId, void* context) {
    Z3D_Visual::Render(viewId, context);
    if (lightKind == Z3D_LightSun && g_Z3D_DeferredRenderer && g_Z3D_DeferredRenderer->sun == nullptr)
        g_Z3D_DeferredRenderer->sun = this;
}

// Derives the class in use from the configured one, which stays unchanged. With class 3 and a
// distance of 50, the light has class 3 up to 50 away, 2 up to 150, and 0 beyond. A class of 0
// skips the steps, so the subtraction cannot wrap.
void Z3D_Light::UpdateShadowSizeClass(const mth::Vector3& camera) {
    uint8_t c = shadowSizeClass;
    if (c != 0) {
        const mth::Vector3 d = camera - worldMatrix.Translation();
        const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (dist > shadowLodDistance) c = dist > 3.0f * shadowLodDistance ? 0 : uint8_t(c - 1);
    }
    currentShadowSizeClass = c;
}

// Intensity multiplies channels already brought to 0..1, so results can exceed 1: 0xFF8000 at
// intensity 2 gives 2, about 1.004 and 0. The top byte of the colour is not used.
void Z3D_Light::GetShadedColor(float out[4]) const {
    const uint32_t c = record.color;
    out[0] = float((c >> 16) & 0xFF) / 255.0f * record.intensity;
    out[1] = float((c >> 8) & 0xFF) / 255.0f * record.intensity;
    out[2] = float(c & 0xFF) / 255.0f * record.intensity;
    out[3] = 1.0f;
}

// Swaps the second and third rows, so the light's +Y, along which spot and directional box bounds
// extend, becomes the frame's third axis. The swap also reverses handedness.
mth::Matrix4 Z3D_Light::GetShadowFrame() const {
    mth::Matrix4 m = mth::Matrix4::Identity();
    m.SetRow(0, worldMatrix.Row(0));
    m.SetRow(1, worldMatrix.Row(2));
    m.SetRow(2, worldMatrix.Row(1));
    m.SetRow(3, worldMatrix.Row(3));
    return m;
}

// Made 5% larger than the far radius: 10 gives 10.5. Without a block the scale is 0 and the volume
// collapses to a point.
void Z3D_Light::GetOmniVolumeMatrix(mth::Matrix4* out) const {
    const auto* p = Params<Z3D_LightOmniParams>();
    const float s = p ? p->farSphere.radius * 1.05f : 0.0f;
    const float scale[3] = {s, s, s};
    ScaleAxes(worldMatrix, scale, out);
}

void Z3D_Light::GetSpotVolumeMatrix(mth::Matrix4* out) const {
    const auto* p = Params<Z3D_LightSpotParams>();
    const float l = p ? p->farSphere.radius * 1.05f : 0.0f;
    const float r = p ? std::tan(p->bigAlpha * 1.05f) * l : 0.0f;
    const float scale[3] = {r, l, r};
    ScaleAxes(worldMatrix, scale, out);
}

void Z3D_Light::GetBoxDirVolumeMatrix(mth::Matrix4* out) const {
    const auto* p = Params<Z3D_LightBoxDirParams>();
    const float h[3] = {p ? p->farHalf[0] : 0.0f, p ? p->farHalf[1] : 0.0f, p ? p->farHalf[2] : 0.0f};
    const float scale[3] = {h[0] * 1.05f, h[1] * 1.05f, h[2] * 1.05f};
    ScaleAxes(worldMatrix, scale, out);
    // Moves the centre half a depth along the light's Y axis, because the light sits at one end of
    // its box. The shift uses the plain half size, without the 5%.
    out->SetRow(3, worldMatrix.Row(3) + worldMatrix.Row(1) * h[1]);
}

void Z3D_Light::GetSphericEnvVolumeMatrix(mth::Matrix4* out) const {
    const auto* p = Params<Z3D_LightSphericEnvParams>();
    const float s = p ? p->outer.radius * 1.05f : 0.0f;
    const float scale[3] = {s, s, s};
    ScaleAxes(worldMatrix, scale, out);
}

void Z3D_Light::GetBoxEnvVolumeMatrix(mth::Matrix4* out) const {
    const auto* p = Params<Z3D_LightBoxEnvParams>();
    const float scale[3] = {p ? p->outerHalf[0] * 1.05f : 0.0f, p ? p->outerHalf[1] * 1.05f : 0.0f,
                            p ? p->outerHalf[2] * 1.05f : 0.0f};
    ScaleAxes(worldMatrix, scale, out);
}

// For commands from the game side, for which HandleLightParam refuses the pointer ids. The base
// class sees the command first, here and in HandleParam.
int Z3D_Light::HandleQueuedParam(ParamCommand& c) {
    if (Z3D_Visual::HandleParam(c)) return 1;
    return HandleLightParam(c, true);
}

int Z3D_Light::HandleParam(ParamCommand& c) {
    if (Z3D_Visual::HandleParam(c)) return 1;
    return HandleLightParam(c, false);
}

// Splits the parameter into an id, an array index and the saved-copy bit: 0x000300D8 is id 216
// with index 3. 0 means not taken, as for an unknown id or too short a payload; 1 means taken,
// even when nothing changed.
int Z3D_Light::HandleLightParam(ParamCommand& c, bool fromGameSide) {
    const uint32_t id = c.parameter & 0xFFFF;
    const uint32_t index = (c.parameter >> 16) & 0xFF;
    const bool wantSaved = (c.parameter & SavedCopyBit) != 0;
    const bool set = c.operation == ParamCommand::OpSet, get = c.operation == ParamCommand::OpGet;
    if (id < 132 || id > 227 || (!set && !get)) return 0;
    // Pointers are handles of the render side only.
    if (fromGameSide && (id == 176 || id == 177 || id == 202)) return 0;
    const Payload v{c};
    // Ids that take the main record whatever bit 28 says.
    const bool mainOnly = id == 132 || id == 133 || id == 137 || (id >= 171 && id <= 177);
    if (wantSaved && !mainOnly && saved == nullptr) return 1;  // no saved copy: ignored
    const bool useSaved = wantSaved && !mainOnly;
    Z3D_LightRecord& r = useSaved ? *saved : record;

    auto word = [&](uint32_t& field) {
        if (!v.Has(4)) return 0;
        if (set) field = v.Get<uint32_t>();
        else v.Put(field);
        return 1;
    };
    // Bytes travel as 32 bits, and a set keeps the low 8: 300 is stored as 44.
    auto byte = [&](uint8_t& field) {
        if (!v.Has(4)) return 0;
        if (set) field = uint8_t(v.Get<uint32_t>());
        else v.Put(uint32_t(field));
        return 1;
    };
    // A value that is not a number leaves the field: no clamp holds it.
    auto real = [&](float& field, float lo, float hi) {
        if (!v.Has(4)) return 0;
        if (get) {
            v.Put(field);
        } else if (const float x = v.Get<float>(); !std::isnan(x)) {
            // std::clamp needs lo <= hi, which limits taken from another field cannot promise; in
            // that case max lifts hi to lo, and lo is stored.
            field = std::clamp(x, lo, std::max(lo, hi));
        }
        return 1;
    };
    constexpr float kInf = INFINITY;
    auto raw = [&](float& field) { return real(field, -kInf, kInf); };
    // Works on each component apart: one that is not a number keeps its old value while the others
    // are set. A null lo or hi means no limit on that side.
    auto vec = [&](float* field, const float* lo, const float* hi) {
        if (!v.Has(12)) return 0;
        if (get) {
            std::memcpy(v.At(), field, 12);
            return 1;
        }
        float in[3];
        std::memcpy(in, v.At(), 12);
        for (int i = 0; i < 3; ++i)
            if (!std::isnan(in[i]))
                field[i] = std::clamp(in[i], lo ? lo[i] : -kInf, std::max(lo ? lo[i] : -kInf, hi ? hi[i] : kInf));
        return 1;
    };
    auto pointer = [&](void*& field) {
        if (!v.Has(sizeof(void*))) return 0;
        if (set) field = v.Get<void*>();
        else v.Put(field);
        return 1;
    };
    // Block ids of another kind, or past the block, change nothing.
    auto kindIs = [&](std::initializer_list<uint8_t> kinds) {
        return std::find(kinds.begin(), kinds.end(), lightKind) != kinds.end();
    };

    switch (id) {
        case 132: {
            if (!v.Has(4)) return 0;
            if (get) return byte(lightKind);
            const uint8_t kind = uint8_t(v.Get<uint32_t>());
            if (kind != lightKind) {
                // The block follows the kind: an old block would be read as the new layout.
                lightKind = kind;
                AllocParams(false);
                if (saved) AllocParams(true);
            }
            return 1;
        }
        case 133: return byte(excluded);
        case 134: return raw(r.intensity);
        case 135: return byte(r.lightMask);
        case 136: return word(r.color);
        case 137: return word(editableRenderMask);
        case 170: return byte(r.shadowBiasScale);
        case 171: return byte(shadowMode);
        case 172: return byte(shadowSizeClass);
        case 173: return raw(shadowLodDistance);
        case 174: return raw(vsmEpsilon);
        case 175: return real(vsmLightBleedingScale, -kInf, 1.0f);
        case 176: return pointer(texture);
        case 177: return pointer(texture2);
        default: break;
    }
    if (id >= 138 && id <= 169) {
        if (!v.Has(4)) return 0;
        // Ids 138 to 169 map to bits 0 to 31: id 140 is bit 2, mask 4. Turning FlagSavedCopy on
        // here does not create the copy; UpdateSavedCopy does.
        const uint32_t bit = 1u << (id - 138);
        if (set) r.flags = v.Get<uint32_t>() ? r.flags | bit : r.flags & ~bit;
        else v.Put(uint32_t((r.flags & bit) ? 1 : 0));
        return 1;
    }
    if (id >= 178 && id <= 181) {
        auto* p = kindIs({Z3D_LightOmni, Z3D_LightDirect}) ? Params<Z3D_LightOmniParams>(useSaved) : nullptr;
        if (!p) return 1;
        const bool nearR = id == 178 || id == 180;
        // Each radius is limited by the other as it is now, so order counts: in a zeroed block a
        // near radius of 2 is clamped to 0 until the far one is set.
        return nearR ? real(p->nearSphere.radius, -kInf, p->farSphere.radius)
                     : real(p->farSphere.radius, p->nearSphere.radius, kInf);
    }
    if (id >= 182 && id <= 188) {
        auto* p = kindIs({Z3D_LightSpot}) ? Params<Z3D_LightSpotParams>(useSaved) : nullptr;
        if (!p) return 1;
        switch (id) {
            case 182: return real(p->nearSphere.radius, 0.01f, p->farSphere.radius - 0.01f);
            case 183: return real(p->farSphere.radius, p->nearSphere.radius + 0.01f, kInf);
            case 184: return real(p->littleAlpha, 0.01f, std::min(p->bigAlpha, kHalfPi - 0.01f));
            case 185: return real(p->bigAlpha, p->littleAlpha + 0.01f, kHalfPi - 0.01f);
            case 186: return raw(p->shaftScale);
            case 187: return raw(p->shaftSpeed);
            default: return raw(p->shaftIntensity);
        }
    }
    if (id >= 189 && id <= 193) {
        auto* p = kindIs({Z3D_LightBoxDir}) ? Params<Z3D_LightBoxDirParams>(useSaved) : nullptr;
        if (!p) return 1;
        switch (id) {
            case 189: return vec(p->nearHalf, nullptr, p->farHalf);
            case 190: return vec(p->farHalf, p->nearHalf, nullptr);
            case 191: return raw(p->shaftScale);
            case 192: return raw(p->shaftSpeed);
            default: return raw(p->shaftIntensity);
        }
    }
    if (id >= 194 && id <= 203) {
        Z3D_LightEnvParams* e = EnvParams(useSaved);
        if (!e) return 1;
        static constexpr float lo[5] = {0, 0, -1, 0.05f, -1}, hi[5] = {0.95f, 4, 3, 0.95f, 3};
        // Ids 194 to 198 index the limits too: 197 is entry 3, held to 0.05..0.95.
        if (id <= 198) return real(e->envValue[id - 194], lo[id - 194], hi[id - 194]);
        switch (id) {
            case 199: return real(e->captureFar, 1.0f, kInf);
            case 200: return word(e->captureDetail);
            case 201: return vec(e->offsetRendering, nullptr, nullptr);
            case 202: return pointer(e->cachedCube);
            default: return word(e->cachedCubeStamp);
        }
    }
    if (id == 204 || id == 205) {
        auto* p = kindIs({Z3D_LightSphericEnv}) ? Params<Z3D_LightSphericEnvParams>(useSaved) : nullptr;
        if (!p) return 1;
        return id == 204 ? real(p->inner.radius, -kInf, p->outer.radius) : real(p->outer.radius, p->inner.radius, kInf);
    }
    if (id == 206 || id == 207) {
        auto* p = kindIs({Z3D_LightBoxEnv}) ? Params<Z3D_LightBoxEnvParams>(useSaved) : nullptr;
        if (!p) return 1;
        return id == 206 ? vec(p->innerHalf, nullptr, p->outerHalf) : vec(p->outerHalf, p->innerHalf, nullptr);
    }
    if (id >= 208 && id <= 220) {
        auto* p = kindIs({Z3D_LightSun}) ? Params<Z3D_LightSunParams>(useSaved) : nullptr;
        if (!p) return 1;
        static constexpr float minus10[3] = {-10, -10, -10}, plus10[3] = {10, 10, 10};
        switch (id) {
            // Once both corners are set, the volume reaches at least 10 from the origin on each
            // side: a minimum of -5 is stored as -10.
            case 208: return vec(p->volumeMin, nullptr, minus10);
            case 209: return vec(p->volumeMax, plus10, nullptr);
            case 210: return real(p->maxShadowDist, 10, 1000);
            case 211: return real(p->cascadeFactor, 2, 5);
            case 212: return raw(p->thresholdFarCulling);
            case 213: return byte(p->sunLevel);
            case 214: {
                if (!v.Has(4)) return 0;
                if (get) return byte(p->cascadeCount);
                // Clamped as a full 32-bit value before the cast, so 258 becomes 4 and not 2.
                p->cascadeCount = uint8_t(std::clamp<uint32_t>(v.Get<uint32_t>(), 2, 4));
                return 1;
            }
            case 215: {
                if (!v.Has(4)) return 0;
                if (get) return byte(p->cascadeStart);
                // Checked against the count of the moment, so the count is set first. In a zeroed
                // block the count is 0; the inner max then makes the range 1 to 1.
                p->cascadeStart = uint8_t(std::clamp<uint32_t>(v.Get<uint32_t>(), 1, std::max<uint8_t>(p->cascadeCount, 1)));
                return 1;
            }
            default: {
                // An index past the sixth entry is ignored, and a get then leaves the payload as
                // it was.
                if (index >= 6) return 1;
                float* arrays[5] = {p->shwBiasBaseVP, p->shwBiasSlopeVP, p->shwBiasDistVP, p->cascadeVP, p->sizeVP};
                return raw(arrays[id - 216][index]);
            }
        }
    }
    // Only 221 to 227 reach this point: the range check at the top and the branches above account
    // for the rest. 221 to 226 are cubeColors 0 to 5.
    auto* p = kindIs({Z3D_LightCube}) ? Params<Z3D_LightCubeParams>(useSaved) : nullptr;
    if (!p) return 1;
    return id == 227 ? raw(p->halfSize) : word(p->cubeColors[id - 221]);
}
