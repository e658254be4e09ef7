/*
 * Gives each modifier its own lighting preset, which Update offers to the shared blender. Presets
 * are created on demand or filled by RDP_Read, and scripts change them through numeric parameter
 * ids that a table maps to a kind and a byte offset. A second preset, held under the
 * RDP_KeepInitial flag, records the loaded values so that Reinit can go back to them. Both presets
 * belong to the modifier, so copies between them go through CopyPreset, which keeps image pointers
 * from being shared.
 */
#include "modifiers/visual/RenderParamsModifier.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "core/math/Vector3.h"
#include "kernel/EngineKernel.h"
#include "render/scene/LightingPreset.h"
#include "script/lib/LibValues.h"
#include "script/vm/Registry.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/MdfLoad.h"
#include "world/RenderParamBlender.h"
#include "world/WorldServices.h"

namespace {

using P = Z3D_LightingPreset;

// How a member is accessed: Byte as an unsigned 8-bit value, Word as 32 raw bits, Float as one
// float and Vector as three consecutive floats.
enum class Kind : uint8_t { Byte, Word, Float, Vector };

// The offset counts bytes from the start of the preset, also for members nested in its fog and hdr
// blocks. The kind must match the member's real width, because the accessors copy by kind without
// any other check.
struct Param {
    uint32_t id;
    Kind kind;
    size_t offset;
};

#define RDP_AT(member) offsetof(P, member)
// Parameter ids and the preset members they address, in the preset's
// declared order. The fog and HDR rows follow their blocks' fields.
constexpr Param kParams[] = {
    {1, Kind::Byte, RDP_AT(priority)},
    {2, Kind::Byte, RDP_AT(viewportMask)},
    {3, Kind::Byte, RDP_AT(headerD)},
    {100, Kind::Word, RDP_AT(clearColor)},
    {101, Kind::Word, RDP_AT(ambientColor)},
    {102, Kind::Word, RDP_AT(thirdColor)},
    {200, Kind::Word, RDP_AT(deferredSwitch)},
    {220, Kind::Float, RDP_AT(deferredValue)},
    {201, Kind::Word, RDP_AT(deferredWord)},
    {320, Kind::Float, RDP_AT(farClip)},
    {327, Kind::Float, RDP_AT(nearClip)},
    {321, Kind::Float, RDP_AT(distanceScale)},
    {322, Kind::Float, RDP_AT(viewDistance)},
    {300, Kind::Byte, RDP_AT(distanceBytes[0])},
    {301, Kind::Byte, RDP_AT(distanceBytes[1])},
    {323, Kind::Float, RDP_AT(distanceWords[0])},
    {324, Kind::Float, RDP_AT(distanceWords[1])},
    {325, Kind::Float, RDP_AT(distanceWords[2])},
    {326, Kind::Float, RDP_AT(distanceWords[3])},
    {400, Kind::Word, RDP_AT(fog.flags)},
    {401, Kind::Word, RDP_AT(fog.color)},
    {422, Kind::Float, RDP_AT(fog.density)},
    {420, Kind::Float, RDP_AT(fog.value5)},
    {421, Kind::Float, RDP_AT(fog.value6)},
    {423, Kind::Float, RDP_AT(fog.value9)},
    {424, Kind::Float, RDP_AT(fog.value10)},
    {425, Kind::Float, RDP_AT(fog.start)},
    {426, Kind::Float, RDP_AT(fog.end)},
    {427, Kind::Float, RDP_AT(fog.values13[0])},
    {428, Kind::Float, RDP_AT(fog.values13[1])},
    {402, Kind::Word, RDP_AT(fog.colors[0])},
    {403, Kind::Word, RDP_AT(fog.colors[1])},
    {404, Kind::Word, RDP_AT(fog.colors[2])},
    {405, Kind::Word, RDP_AT(fog.colors[3])},
    {500, Kind::Word, RDP_AT(hdr.words[0])},
    {520, Kind::Float, RDP_AT(hdr.values3[0])},
    {521, Kind::Float, RDP_AT(hdr.values3[1])},
    {522, Kind::Float, RDP_AT(hdr.values3[2])},
    {523, Kind::Float, RDP_AT(hdr.values3[3])},
    {528, Kind::Float, RDP_AT(hdr.values3[4])},
    {524, Kind::Float, RDP_AT(hdr.values3[5])},
    {529, Kind::Float, RDP_AT(hdr.values3[6])},
    {525, Kind::Float, RDP_AT(hdr.values3[7])},
    {530, Kind::Float, RDP_AT(hdr.values3[8])},
    {526, Kind::Float, RDP_AT(hdr.values3[9])},
    {527, Kind::Float, RDP_AT(hdr.values3[10])},
    {540, Kind::Vector, RDP_AT(hdr.blueShift)},
    {541, Kind::Vector, RDP_AT(hdr.luminance)},
};
#undef RDP_AT

// The member of an id of that kind, or null (a full 32-bit match).
void* Member(P* p, uint32_t id, Kind kind) {
    // Setters and getters pass the preset as it is, so before one exists a write is dropped and a
    // read gives zero or null.
    if (!p) return nullptr;
    // The first row with the id decides, and a different kind gives null instead of a conversion:
    // id 320 is a Float row, so SetInt(320, 5) changes nothing.
    for (const Param& row : kParams)
        if (row.id == id) return row.kind == kind ? reinterpret_cast<unsigned char*>(p) + row.offset : nullptr;
    return nullptr;
}

// A copy that owns no image: the source keeps its textures, and the copy
// finds them through the registry by key.
void CopyPreset(P& to, const P& from) {
    // The target's own curve and shake texture are put aside because the whole-struct assignment
    // would overwrite them with the source's. They are back in place before fx.CopyFrom runs, so
    // that call sees the target's references.
    const Z3D_CurveRef curve = to.fx.curve;
    Z3D_Texture* const shake = to.fx.shakeTexture;
    to = from;
    to.fx.curve = curve;
    to.fx.shakeTexture = shake;
    // The assignment also copied the source's image pointers. They are cleared here without a
    // release, so a target that held images must have had Release called first, as Reinit and
    // Clone do.
    to.overlayImage = nullptr;
    for (Z3D_Texture*& t : to.environmentImages) t = nullptr;
    to.fx.CopyFrom(from.fx);
}

// Takes the pointer by reference and nulls it, so a second call, such as the destructor's after
// Unregister, does nothing.
void FreePreset(P*& p) {
    if (!p) return;
    p->Release();
    delete p;
    p = nullptr;
}

// The native answers the value it stored; scripts get nothing back.
int32_t DisplayDebugInfoNative(int32_t on) {
    // Any nonzero input becomes -1, so 1 and 7 both store -1. The result is the same when there is
    // no blender to store it in.
    const int32_t stored = on != 0 ? -1 : 0;
    if (RDP_Blender* b = RDP_GetBlender()) b->debugDisplay = stored;
    return stored;
}

uintptr_t DisplayDebugInfo(uint32_t* ip) {
    int32_t on = 0;
    if (!SCR_PopInt(on)) return scr::Under(ip);
    DisplayDebugInfoNative(on);
    return scr::Next(ip, 1);
}

}  // namespace

MDF* RDP_CreatePrototype() { return new (std::nothrow) RDP_RenderParams; }

void RDP_InstallEngineType() {
    // A factory set before the kernel's set-up (a test's own type) is kept.
    if (!ViD_GetEngineTypeFactory(RDP_TypeKey)) ViD_SetEngineTypeFactory(RDP_TypeKey, &RDP_CreatePrototype);
}

// 2000 in the high half and 0xFFFF in the low half give 0x07D0FFFF.
constexpr uint32_t RDP_DisplayDebugInfoId = (2000u << 16) | 0xFFFFu;

void RDP_RegisterLibrary() {
    // The id is also the display library's ViD_NoxModeGet, a stub that
    // answers 0. The registry keeps an id's last registration, and the
    // types register their libraries after the engine-wide ones: this
    // function holds the id from start-up on.
    if (!SCR_IsSystemUp()) return;
    SCR_RegisterFunction(RDP_DisplayDebugInfoId, &DisplayDebugInfo, reinterpret_cast<void*>(&DisplayDebugInfoNative), 0,
                         SCR_KindFunction,
                         "RDP_DisplayDebugInfo");
}

RDP_RenderParams::~RDP_RenderParams() {
    FreePreset(preset);
    FreePreset(initial);
}

// A new preset starts at RDP_FreshPriority, while an existing one keeps its priority. The result
// is null when the allocation fails, so callers that dereference it must check.
Z3D_LightingPreset* RDP_RenderParams::EnsurePreset() {
    if (!preset) {
        preset = new (std::nothrow) P;
        if (preset) preset->priority = RDP_FreshPriority;
    }
    return preset;
}

void RDP_RenderParams::Unregister(bool deleteSelf) {
    // When wor::Release returns false, both presets and the registration stay untouched.
    if (!wor::Release(this)) return;
    FreePreset(preset);
    FreePreset(initial);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

void RDP_RenderParams::Reinit() {
    EnsurePreset();
    if ((flags & RDP_KeepInitial) && initial && preset) {
        // Release comes before the copy because CopyPreset nulls the image pointers without
        // freeing what they refer to. Parameter changes made since the initial copy was taken are
        // lost here.
        preset->Release();
        CopyPreset(*preset, *initial);
    }
    MDF_ReinitBase(this);
}

void RDP_RenderParams::RegisterScriptLibrary() { RDP_RegisterLibrary(); }

void RDP_RenderParams::Update() {
    if (RDP_Blender* b = RDP_GetBlender()) b->Offer(EnsurePreset(), this);
}

MDF* RDP_RenderParams::NewInstance(void* newOwner, MDF* existing) {
    auto* c = static_cast<RDP_RenderParams*>(MDF_NewInstanceOf<RDP_RenderParams>(newOwner, existing));
    if (c) c->EnsurePreset();
    return c;
}

MDF* RDP_RenderParams::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<RDP_RenderParams*>(NewInstance(newOwner, existing));
    if (!copy || !copy->preset) return copy;
    if (preset) {
        copy->preset->Release();
        CopyPreset(*copy->preset, *preset);
    }
    MDF_CopyBase(this, newOwner, copy);
    // The source's flag decides. The clone inherits the source's initial values where they exist,
    // so its Reinit returns to those and not to the state at cloning; otherwise the current preset
    // serves.
    if ((flags & RDP_KeepInitial) && (initial || preset)) {
        FreePreset(copy->initial);
        copy->initial = new (std::nothrow) P;
        if (copy->initial) CopyPreset(*copy->initial, initial ? *initial : *preset);
    }
    return copy;
}

void RDP_RenderParams::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, RDP_Read, "RDP_Read");
}

void RDP_RenderParams::SetInt(uint32_t param, int32_t value) {
    // A Byte row keeps the low eight bits: 300 is stored as 44, and -1 reads back through GetInt
    // as 255.
    if (auto* b = static_cast<uint8_t*>(Member(preset, param, Kind::Byte)))
        *b = static_cast<uint8_t>(value);
    else if (void* w = Member(preset, param, Kind::Word))
        std::memcpy(w, &value, sizeof value);
}

int32_t RDP_RenderParams::GetInt(uint32_t param) {
    if (const auto* b = static_cast<const uint8_t*>(Member(preset, param, Kind::Byte))) return *b;
    int32_t v = 0;
    if (const void* w = Member(preset, param, Kind::Word)) std::memcpy(&v, w, sizeof v);
    return v;
}

void RDP_RenderParams::SetFloat(uint32_t param, float value) {
    if (void* f = Member(preset, param, Kind::Float)) std::memcpy(f, &value, sizeof value);
}

float RDP_RenderParams::GetFloat(uint32_t param) {
    float v = 0.0f;
    if (const void* f = Member(preset, param, Kind::Float)) std::memcpy(&v, f, sizeof v);
    return v;
}

void RDP_RenderParams::SetVector(uint32_t param, const mth::Vector3& value) {
    if (void* v = Member(preset, param, Kind::Vector)) {
        const float xyz[3] = {value.x, value.y, value.z};
        std::memcpy(v, xyz, sizeof xyz);
    }
}

// Points into the live preset, not at a copy: a later SetVector shows through it, and it dangles
// once the preset is freed. It is null for an id that is not a Vector row.
const mth::Vector3* RDP_RenderParams::GetVector(uint32_t param) {
    static_assert(sizeof(mth::Vector3) == 3 * sizeof(float));
    return static_cast<const mth::Vector3*>(Member(preset, param, Kind::Vector));
}

void* RDP_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<RDP_RenderParams>(request, reader, header);
    if (!c) return nullptr;
    const EngineKernel* k = ENG_GetKernel();
    uint32_t version = 0;
    // Without a kernel the project id falls back to 1. On failure the reader is closed and
    // deleting the modifier frees its preset through the destructor.
    if (!c->EnsurePreset() || !c->preset->Load(reader, &header, &version, k ? k->projectId : 1)) {
        MDF_LoadClose(reader);
        delete c;
        return nullptr;
    }
    MDF_LoadClose(reader);
    // Taken after the load has succeeded, so Reinit restores the values as read. If this
    // allocation fails the modifier is still returned, and Reinit then leaves the preset's values
    // alone.
    if (c->flags & RDP_KeepInitial) {
        c->initial = new (std::nothrow) P;
        if (c->initial) CopyPreset(*c->initial, *c->preset);
    }
    return c;
}
