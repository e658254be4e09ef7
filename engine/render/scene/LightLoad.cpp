/*
 * Reads a stored light from a stream into its main record and parameter block, with defaults for
 * what older versions lack. Z3D_LoadLight takes version and kind from the header, allocates the
 * block for that kind, reads the common fields and then picks a reader by kind. The order of reads
 * is the format itself, so a wrong version test shifts every later field. The readers wrap one
 * shared stream in a Fields, whose ok flag turns later reads into no-ops after a failure and
 * becomes the result.
 */
#include "render/scene/LightLoad.h"

#include <algorithm>
#include <cstring>

#include "bigfile/LoaRead.h"
#include "render/scene/Light.h"
#include "render/device/RenderLog.h"

namespace {

// Each read answers whether the stream delivered it; the block stops at
// the first one that did not.
struct Fields {
    // A reference, so a nested Fields made by a per-kind reader carries on at the same stream
    // position.
    StreamReader& r;
    bool ok = true;
    void U8(uint8_t& v) { ok = ok && r.ReadU8(v); }
    void U16(uint16_t& v, const char* label) { ok = ok && LOA_ReadU16(r, v, label) == 2; }
    void U32(uint32_t& v, const char* label = nullptr) {
        ok = ok && (label ? LOA_ReadU32(r, v, label) == 4 : r.ReadU32(v));
    }
    // The bits are copied, not converted: 0x3F800000 gives 1.0. After a failed read v keeps its
    // earlier value.
    void F32(float& v, const char* label = nullptr) {
        uint32_t bits = 0;
        U32(bits, label);
        if (ok) std::memcpy(&v, &bits, 4);
    }
    void Vec(float* v, const char* label = nullptr) {
        for (int i = 0; i < 3; ++i) F32(v[i], label);
    }
    void Skip(uint32_t n) { ok = ok && r.Skip(n); }
    void Key(uint32_t& key) {
        LOA_KeyRecord k;
        ok = ok && LOA_ReadResourceRef(k, r) == 4;
        if (ok) key = k.key;
    }
};

// Stores radii only; the sphere centres are not in the stream. Omni and direct lights ignore
// spotAngles, while a spot without it consumes nothing.
void Radii(Fields& f, Z3D_Light& l, uint32_t version, bool spotAngles) {
    if (auto* p = (l.lightKind == Z3D_LightOmni || l.lightKind == Z3D_LightDirect) ? l.Params<Z3D_LightOmniParams>()
                                                                                 : nullptr) {
        const bool omni = l.lightKind == Z3D_LightOmni;
        f.F32(p->nearSphere.radius, omni ? "pt_Omni->t_Near.f32_Radius" : "pt_Direct->t_Near.f32_Radius");
        f.F32(p->farSphere.radius, omni ? "pt_Omni->t_Far.f32_Radius" : "pt_Direct->t_Far.f32_Radius");
        return;
    }
    auto* s = l.lightKind == Z3D_LightSpot ? l.Params<Z3D_LightSpotParams>() : nullptr;
    if (!s || !spotAngles) return;
    f.F32(s->nearSphere.radius, "pt_Spot->t_Near.f32_Radius");
    f.F32(s->farSphere.radius, "pt_Spot->t_Far.f32_Radius");
    f.F32(s->littleAlpha, "pt_Spot->f_LittleAlpha");
    f.F32(s->bigAlpha, "pt_Spot->f_BigAlpha");
    // Set before the version test, so spots older than version 9 end up with neutral factors of 1.
    s->shaftScale = s->shaftSpeed = s->shaftIntensity = 1.0f;
    if (version >= 9) {
        f.F32(s->shaftScale, "pt_Spot->f_ShaftScaleModulator");
        f.F32(s->shaftSpeed, "pt_Spot->f_ShaftSpeedModulator");
        f.F32(s->shaftIntensity, "pt_Spot->f_ShaftIntensity");
    }
}

void SunBlock(Fields& f, Z3D_Light& l, uint32_t version) {
    auto* p = l.Params<Z3D_LightSunParams>();
    if (!p) return;
    f.F32(p->maxShadowDist, "pt_Sun->f_MaxShadowDist");
    f.F32(p->cascadeFactor, "pt_Sun->f_CascadeFactor");
    p->sunLevel = 0xFF;
    p->cascadeCount = 4;
    if (version >= 4) {
        f.U8(p->sunLevel);
        f.U8(p->cascadeCount);
        // Caps the count at 4, so a stored 9 becomes 4; a stored 0 stays 0.
        p->cascadeCount = std::min<uint8_t>(p->cascadeCount, 4);
    }
    p->cascadeStart = 4;
    if (version >= 19) {
        f.U8(p->cascadeStart);
        p->cascadeStart = std::min<uint8_t>(p->cascadeStart, 4);
    }
    for (int i = 0; i < 3; ++i) {
        p->volumeMin[i] = -10.0f;
        p->volumeMax[i] = 10.0f;
    }
    if (version >= 5) {
        f.Vec(p->volumeMin, "pt_Sun->t_SunVolumMin");
        f.Vec(p->volumeMax, "pt_Sun->t_SunVolumMax");
    }
    if (version >= 12) f.F32(p->thresholdFarCulling, "pt_Sun->f_ThresholdFarCulling");
    // Version 12 does store a threshold, which must be consumed to keep the stream in step, but it
    // is then replaced by 7 as for older data.
    if (version < 13) p->thresholdFarCulling = 7.0f;
    float* arrays[5] = {p->shwBiasBaseVP, p->shwBiasSlopeVP, p->shwBiasDistVP, p->cascadeVP, p->sizeVP};
    static constexpr const char* labels[5] = {"pt_Sun->f_ShwBiasBaseVP", "pt_Sun->f_ShwBiasSlopeVP",
                                              "pt_Sun->f_ShwBiasDistVP", "pt_Sun->f_CascadeVP", "pt_Sun->f_SizeVP"};
    for (int a = 0; a < 5; ++a) {
        if (version >= 15) {
            for (int i = 0; i < 6; ++i) f.F32(arrays[a][i], labels[a]);
        } else {
            // Older data gets 1, 1, 1, 1, 0, 0 in each of the five arrays.
            for (int i = 0; i < 6; ++i) arrays[a][i] = i < 4 ? 1.0f : 0.0f;
        }
    }
    // Suns before version 20 get bit 0x200000 in place of 0x100000: flags 0x100041 become
    // 0x200041.
    if (version < 20) l.record.flags = (l.record.flags | 0x200000u) & ~0x100000u;
}

bool EnvBlock(Fields& f, Z3D_LightEnvParams& e, uint32_t version) {
    f.F32(e.envValue[0]);
    f.Vec(e.offsetRendering);
    f.F32(e.captureFar);
    f.U32(e.captureDetail);
    // Entries 1 to 4 come last in the stream, apart from entry 0, and exist from version 6 on.
    for (int i = 1; i < 5; ++i) e.envValue[i] = 0.0f;
    if (version >= 6)
        for (int i = 1; i < 5; ++i) f.F32(e.envValue[i]);
    // Runtime state, not stored: the cube starts out empty.
    e.cachedCube = nullptr;
    e.cachedCubeStamp = 0;
    return f.ok;
}

}  // namespace

bool Z3D_LoadLightEnvBlock(Z3D_LightEnvParams& block, uint32_t version, StreamReader& reader) {
    Fields f{reader};
    return EnvBlock(f, block, version);
}

bool Z3D_LoadLightBoxEnvBlock(Z3D_LightBoxEnvParams& block, uint32_t version, StreamReader& reader) {
    Fields f{reader};
    // The half sizes precede the environment values in the stream, although env is the first
    // member of the struct.
    f.Vec(block.innerHalf, "t_Near");
    f.Vec(block.outerHalf, "t_Far");
    return EnvBlock(f, block.env, version);
}

bool Z3D_LoadLightSphericEnvBlock(Z3D_LightSphericEnvParams& block, uint32_t version, StreamReader& reader) {
    Fields f{reader};
    f.F32(block.inner.radius);
    f.F32(block.outer.radius);
    return EnvBlock(f, block.env, version);
}

bool Z3D_LoadLightCubeBlock(Z3D_LightCubeParams& block, uint32_t, StreamReader& reader) {
    Fields f{reader};
    for (uint32_t& c : block.cubeColors) f.U32(c);
    f.F32(block.halfSize);
    return f.ok;
}

bool Z3D_LoadLight(Z3D_Light& l, StreamReader& reader, const ResourceHeader* context, int32_t projectId) {
    (void)context;
    Fields f{reader};
    uint32_t h = 0;
    f.U32(h);
    uint32_t version = 0;
    uint8_t kind = uint8_t(h & 0xFF);
    // A top byte of 0x56 marks a versioned header: 0x56000013 is version 19 and the kind is the
    // next byte. Otherwise the word itself holds the kind, so 0x00000004 is a version 0 spot.
    if ((h >> 24) == 0x56) {
        version = h & 0xFFFFF;
        f.U8(kind);
    }
    if (kind == Z3D_LightOmniOld) kind = Z3D_LightOmni;
    // From here on such a light is an omni, so its block and the reads below follow the omni
    // layout.
    if (version < 17 && kind == Z3D_LightInfiniEnv) kind = Z3D_LightOmni;
    l.lightKind = kind;
    // Needs lightKind set first, since the kind decides the size and layout of the block.
    l.AllocParams(false);

    f.U8(l.excluded);
    f.U8(l.record.lightMask);
    if (version < 18) f.Skip(2);
    f.U32(l.record.flags);
    f.U32(l.record.color);
    f.F32(l.record.intensity);
    l.record.shadowBiasScale = 64;
    l.shadowSizeClass = 2;
    l.shadowMode = 2;
    l.texture = l.texture2 = nullptr;

    // The oldest layout ends after the radii. A version 0 spot has none stored, and kinds other
    // than omni, direct and spot read nothing more.
    if (version <= 2) {
        if (version == 2) f.Skip(4);
        Radii(f, l, version, version >= 1);
    } else {
        if (version <= 7) {
            uint16_t oldShadowFlags = 0;
            f.U16(oldShadowFlags, "oldShadowFlags");
            if (oldShadowFlags & 1) l.record.flags |= Z3D_Light::FlagCastsShadows;
        }
        // Four bytes before version 16, of which the third is kept; three bytes after. The older
        // form leaves size class and mode at the 2 set above.
        if (version < 16) {
            f.Skip(2);
            f.U8(l.record.shadowBiasScale);
            f.Skip(1);
        } else {
            f.U8(l.record.shadowBiasScale);
            f.U8(l.shadowSizeClass);
            f.U8(l.shadowMode);
        }
        l.editableRenderMask = 0;
        if (version >= 11) {
            f.U32(l.editableRenderMask, "mu32_EditableRenderMask");
        } else if (l.record.flags & Z3D_Light::FlagOldRenderMask) {
            l.editableRenderMask = 0x8000;
            l.record.flags &= ~Z3D_Light::FlagOldRenderMask;
        }
        // The two floats are in the stream only when the stored flags have this bit, so nothing
        // may set it before this test.
        if (l.record.flags & Z3D_Light::FlagVsm) {
            f.F32(l.vsmEpsilon, "m_vsmEpsilon");
            f.F32(l.vsmLightBleedingScale, "m_vsmLightBleedingScale");
        }
        if (version >= 9) {
            // Texture keys: the loader service brings the objects later.
            uint32_t second = 0;
            f.Key(l.textureKey);
            // Read to move past it; the value is dropped.
            f.Key(second);
        }
        switch (kind) {
            case Z3D_LightOmni:
            case Z3D_LightDirect: Radii(f, l, version, false); break;
            case Z3D_LightSpot: Radii(f, l, version, true); break;
            case Z3D_LightBoxDir:
                if (auto* p = l.Params<Z3D_LightBoxDirParams>()) {
                    f.Vec(p->nearHalf, "pt_BoxDir->t_Near");
                    f.Vec(p->farHalf, "pt_BoxDir->t_Far");
                    p->shaftScale = p->shaftSpeed = p->shaftIntensity = 1.0f;
                    if (version >= 10) {
                        f.F32(p->shaftScale, "pt_BoxDir->f_ShaftScaleModulator");
                        f.F32(p->shaftSpeed, "pt_BoxDir->f_ShaftSpeedModulator");
                        f.F32(p->shaftIntensity, "pt_BoxDir->f_ShaftIntensity");
                    }
                }
                break;
            case Z3D_LightBoxEnv:
                // Testing f.ok first matters: the nested reader starts with its own ok set and
                // would read on after an earlier failure.
                if (auto* p = l.Params<Z3D_LightBoxEnvParams>()) f.ok = f.ok && Z3D_LoadLightBoxEnvBlock(*p, version, reader);
                break;
            case Z3D_LightSphericEnv:
                if (auto* p = l.Params<Z3D_LightSphericEnvParams>())
                    f.ok = f.ok && Z3D_LoadLightSphericEnvBlock(*p, version, reader);
                break;
            case Z3D_LightInfiniEnv:
                if (auto* p = l.Params<Z3D_LightEnvParams>()) f.ok = f.ok && Z3D_LoadLightEnvBlock(*p, version, reader);
                break;
            case Z3D_LightSun: SunBlock(f, l, version); break;
            case Z3D_LightCube:
                if (auto* p = l.Params<Z3D_LightCubeParams>()) f.ok = f.ok && Z3D_LoadLightCubeBlock(*p, version, reader);
                break;
            default: break;
        }
    }
    if (!f.ok) {
        Z3D_Log("[LIG] light block (version %u, kind %u) ends early; load failed\n", version, kind);
        return false;
    }
    // Must follow the reads, because adding FlagVsm earlier would make the loader expect two
    // floats the stream may not hold.
    if (projectId == 1 && kind == Z3D_LightSun)
        l.record.flags |= Z3D_Light::FlagCastsShadows | Z3D_Light::FlagVsm | Z3D_Light::FlagSunDirectShadow;
    // Comes last so that it sees the final flags and values.
    l.UpdateSavedCopy();
    return true;
}
