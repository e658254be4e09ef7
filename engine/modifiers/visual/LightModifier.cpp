/*
 * Lets the main thread own and change a light that the render side may be drawing at the same
 * moment. Changes travel as command records: Send queues each one for the render side and keeps a
 * copy in pending_, and Settled replays those copies onto settled_, the main thread's own view,
 * which the getters read. The numbered parameters are mapped to light parameters by the tables in
 * the middle. Code that fills the light directly, as loading and cloning do, must call Activate
 * and then Resettle, so that both views agree.
 */
#include "modifiers/visual/LightModifier.h"

#include <cstring>
#include <new>

#include "core/math/Vector3.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"
#include "world/Object.h"

#include "kernel/EngineKernel.h"
#include "render/scene/LightLoad.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"

namespace {

// The light is usable once its render mask and bounds follow its kind.
void Activate(Z3D_Light& l) {
    l.UpdateFlags();
    l.UpdateBounds();
}

}  // namespace

MDF* LIG_CreatePrototype() { return new (std::nothrow) LIG_LightModifier; }

void LIG_InstallEngineType() { ViD_SetEngineTypeFactory(LIG_TypeKey, &LIG_CreatePrototype); }

// A false from wor::Release leaves the component as it is. The light is a member, so it has to be
// unfiled before the delete frees it.
void LIG_LightModifier::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    // The light leaves every sector before it goes.
    if (light.IsRegistered()) Z3D_UnfileVisual(&light);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

MDF* LIG_LightModifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<LIG_LightModifier>(newOwner, existing);
}

// The order matters: the copied values come first, Activate derives mask and bounds from them, and
// Resettle then takes the finished light into the copy's settled view. The source is its light,
// not settled_, so the copy starts from what the render side has run so far.
MDF* LIG_LightModifier::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<LIG_LightModifier*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    // Rare: the light is read whole, once the frame drawing it is done.
    Z3D_WaitFrameEnd();
    copy->light.CopyFrom(light);
    Activate(copy->light);
    copy->Resettle();
    return copy;
}

void LIG_LightModifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, LIG_LoadModifier, "LIG_LoadModifier");
}

void LIG_LightModifier::Refresh(int32_t flags) {
    // Bit 0 asks for the visibility flag to be worked out again. Reading through Settled lets a
    // switch sent with shownAtOnce count in the same frame. The parameter hides the member of the
    // same name, hence this->flags.
    if (flags & 1) {
        // Switched off, or a mode that keeps it out: out of visibility.
        const Z3D_Light& l = Settled();
        const bool shown = l.excluded == 0 && (l.record.flags & Z3D_Light::FlagEnabled);
        if (shown)
            this->flags &= ~MDF_OutOfVisibility;
        else
            this->flags |= MDF_OutOfVisibility;
    }
    MDF_SyncRenderInstance(this, static_cast<uint32_t>(flags), &light);
}

// Project id 1 stands in when there is no kernel. On failure the reader is closed and the
// half-filled component deleted, so the caller gets either a complete light or null.
void* LIG_LoadModifier(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<LIG_LightModifier>(request, reader, header);
    if (!c) return nullptr;
    const EngineKernel* k = ENG_GetKernel();
    if (!Z3D_LoadLight(c->light, reader, &header, k ? k->projectId : 1)) {
        MDF_LoadClose(reader);
        delete c;
        return nullptr;
    }
    Activate(c->light);
    // Without this, a getter called while a frame is being drawn would still see the values
    // settled_ was constructed with, because Settled copies the light only when no frame is
    // pending.
    c->Resettle();
    MDF_LoadClose(reader);
    return c;
}

// Brings settled_ up to date and returns it; the light itself is read only when no frame is
// pending. The reference stays the same from call to call, but its contents may change with the
// next one. Commands are replayed in the order they were sent, so the latest write to a parameter
// wins.
const Z3D_Light& LIG_LightModifier::Settled() {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    const uint32_t handed = r ? r->submittedFrames : 0;
    const bool drawing = r && r->framePending;
    // With no frame on the render side the light itself is settled, with
    // whatever was written into it directly; this side's switch writes it
    // has not run yet go on top again.
    if (!drawing) settled_.TakeValues(light);
    size_t kept = 0;
    for (const Pending& p : pending_) {
        // A command sent while the count was 7 waits as long as the count is 7 and is handed over
        // at 8. The signed difference also holds when the counter wraps: 0 minus 0xFFFFFFFF is 1.
        if (int32_t(handed - p.frame) > 0) {
            // Handed over: the render side runs it before it draws.
            if (drawing && !p.shown) settled_.ExecuteCommand(p.bytes);
            continue;
        }
        // The copy taken from the light has just overwritten this early change, so it is applied
        // again.
        if (!drawing && p.shown) settled_.ExecuteCommand(p.bytes);
        // Compacts in place: kept never runs ahead of the loop, so no unread entry is overwritten.
        pending_[kept++] = p;
    }
    pending_.resize(kept);
    return settled_;
}

// Reads the light directly, so the render side must not be writing it at the time. The pending
// list is dropped because its older commands would otherwise be replayed over the new values.
void LIG_LightModifier::Resettle() {
    settled_.TakeValues(light);
    pending_.clear();
}

// On false nothing has changed: the command is neither queued nor remembered, and settled_ is
// untouched. On true it is queued for the render side, or already carried out when there is no
// renderer.
bool LIG_LightModifier::Send(const Z3D_CommandRecord& record, bool shownAtOnce) {
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (!r) {
        // Nothing draws the light: both take it now.
        light.ExecuteCommand(&record);
        settled_.ExecuteCommand(&record);
        return true;
    }
    Pending p{r->submittedFrames, shownAtOnce, {}};
    // The size is tested before queueing, so that a record too large for p.bytes is never queued
    // without a copy for Settled to replay.
    if (record.size > sizeof p.bytes || !r->QueueCommand(&record)) return false;
    std::memcpy(p.bytes, &record, record.size);
    if (shownAtOnce) settled_.ExecuteCommand(p.bytes);
    pending_.push_back(p);
    return true;
}

bool LIG_LightModifier::SendValue(uint32_t lightParam, uint32_t value, bool shownAtOnce) {
    Z3D_ParamValueCommand c;
    c.header = {&light, lightParam, ParamCommand::OpSet, sizeof c};
    c.value = value;
    // Only the header is passed, but its size covers the whole struct and Send copies that many
    // bytes from its address. The header must therefore stay the first member, with the value
    // behind it.
    return Send(c.header, shownAtOnce);
}

// ---------------------------------------------------------------- parameters

namespace {

// The light's parameter that a code sets, the kind it needs (-1: any) and
// the member its getter reads.
struct LightFloat {
    uint32_t code;
    int kind;
    uint32_t lightParam;
    float (*get)(const Z3D_Light&);
};

template <class T>
const T* ParamsOf(const Z3D_Light& l) {
    return l.Params<T>();
}

// Inside expr, p is the light's parameter block of type T; without such a block the getter gives
// 0. The lambda captures nothing, so it fits the table's plain function pointer.
#define LIG_GET(T, expr) [](const Z3D_Light& l) { const T* p = ParamsOf<T>(l); return p ? (expr) : 0.0f; }
using Omni = Z3D_LightOmniParams;
using Spot = Z3D_LightSpotParams;
using Box = Z3D_LightBoxDirParams;
using Sun = Z3D_LightSunParams;
using BoxEnv = Z3D_LightBoxEnvParams;
using SphericEnv = Z3D_LightSphericEnvParams;
// Code 104 on a spot sends parameter 184 and reads littleAlpha; on any other kind the setter does
// nothing and the getter gives 0. Codes must be unique, since Find stops at the first match. The
// direct light's rows read through the omni block.
const LightFloat kFloats[] = {
    {1, -1, 134, [](const Z3D_Light& l) { return l.record.intensity; }},
    {100, Z3D_LightOmni, 178, LIG_GET(Omni, p->nearSphere.radius)},
    {101, Z3D_LightOmni, 179, LIG_GET(Omni, p->farSphere.radius)},
    {102, Z3D_LightSpot, 182, LIG_GET(Spot, p->nearSphere.radius)},
    {103, Z3D_LightSpot, 183, LIG_GET(Spot, p->farSphere.radius)},
    {104, Z3D_LightSpot, 184, LIG_GET(Spot, p->littleAlpha)},
    {105, Z3D_LightSpot, 185, LIG_GET(Spot, p->bigAlpha)},
    {106, Z3D_LightSpot, 186, LIG_GET(Spot, p->shaftScale)},
    {107, Z3D_LightSpot, 187, LIG_GET(Spot, p->shaftSpeed)},
    {108, Z3D_LightSpot, 188, LIG_GET(Spot, p->shaftIntensity)},
    {150, Z3D_LightDirect, 180, LIG_GET(Omni, p->nearSphere.radius)},
    {151, Z3D_LightDirect, 181, LIG_GET(Omni, p->farSphere.radius)},
    {202, Z3D_LightBoxDir, 191, LIG_GET(Box, p->shaftScale)},
    {203, Z3D_LightBoxDir, 192, LIG_GET(Box, p->shaftSpeed)},
    {204, Z3D_LightBoxDir, 193, LIG_GET(Box, p->shaftIntensity)},
    {302, Z3D_LightBoxEnv, 194, LIG_GET(Z3D_LightEnvParams, p->envValue[0])},
    {400, Z3D_LightSphericEnv, 204, LIG_GET(SphericEnv, p->inner.radius)},
    {401, Z3D_LightSphericEnv, 205, LIG_GET(SphericEnv, p->outer.radius)},
    {402, Z3D_LightSphericEnv, 194, LIG_GET(Z3D_LightEnvParams, p->envValue[0])},
    {500, Z3D_LightSun, 210, LIG_GET(Sun, p->maxShadowDist)},
    {501, Z3D_LightSun, 211, LIG_GET(Sun, p->cascadeFactor)},
    {502, Z3D_LightSun, 212, LIG_GET(Sun, p->thresholdFarCulling)},
};
#undef LIG_GET

// Like LightFloat, but the getter points at three floats inside the light, or is null when the
// light has no such block.
struct LightVector {
    uint32_t code;
    int kind;
    uint32_t lightParam;
    const float* (*get)(const Z3D_Light&);
};
const LightVector kVectors[] = {
    {200, Z3D_LightBoxDir, 189, [](const Z3D_Light& l) { const Box* p = ParamsOf<Box>(l); return p ? p->nearHalf : nullptr; }},
    {201, Z3D_LightBoxDir, 190, [](const Z3D_Light& l) { const Box* p = ParamsOf<Box>(l); return p ? p->farHalf : nullptr; }},
    {300, Z3D_LightBoxEnv, 206, [](const Z3D_Light& l) { const BoxEnv* p = ParamsOf<BoxEnv>(l); return p ? p->innerHalf : nullptr; }},
    {301, Z3D_LightBoxEnv, 207, [](const Z3D_Light& l) { const BoxEnv* p = ParamsOf<BoxEnv>(l); return p ? p->outerHalf : nullptr; }},
};

constexpr uint32_t kLightColour = 136, kLightMask = 135, kLightSecondByte = 170, kLightCascadeCount = 214,
                   kLightRecomputeEnv = 203, kLightSwitch = 138;

bool KindMatches(const Z3D_Light& l, int kind) { return kind < 0 || l.lightKind == kind; }

template <class Row, size_t N>
const Row* Find(const Row (&rows)[N], uint32_t code) {
    for (const Row& r : rows)
        if (r.code == code) return &r;
    return nullptr;
}

// Floats travel as their raw bits in the command's integer value: 1.0f becomes 0x3F800000, where a
// cast would give 1.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

void LIG_LightModifier::SetInt(uint32_t param, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    switch (param) {
        case 1: SendValue(kLightColour, v); return;
        case 2:
        case 3: {
            // This side's view of the switch changes now, so that the bounds
            // follow at once; the render side's with the frame's list.
            const bool on = (Settled().record.flags & Z3D_Light::FlagEnabled) != 0;
            // Bit 0 switches to its own value under code 2, but under code 3 it can only switch
            // off. For a light that is on, code 2 with 0 and code 3 with 1 both turn it off, while
            // code 3 with 0 leaves it on.
            const bool wanted = param == 2 ? (v & 1u) != 0 : on && !(v & 1u);
            // Nothing is sent when the state would not change, and the bounds follow only when the
            // command was accepted.
            if (wanted != on && SendValue(kLightSwitch, wanted ? 1u : 0u, true)) UpdateOwnerBounds(1);
            return;
        }
        case 504:
            // Queued like the others: the render thread may be drawing the sun's cascades.
            if (Settled().lightKind == Z3D_LightSun) SendValue(kLightCascadeCount, v & 0xFFu);
            return;
        case 700: SendValue(kLightSecondByte, v & 0xFFu); return;
        default: return;
    }
}

int32_t LIG_LightModifier::GetInt(uint32_t param) {
    const Z3D_Light& light = Settled();
    switch (param) {
        case 1: return static_cast<int32_t>(light.record.color);
        case 2:
        // Both codes give the whole flags word, not just the enabled bit, so a caller has to mask
        // out what it wants.
        case 3: return static_cast<int32_t>(light.record.flags);
        case 504: {
            // Only a sun's block starts with its cascade count.
            const Z3D_LightSunParams* p = light.lightKind == Z3D_LightSun ? light.Params<Z3D_LightSunParams>() : nullptr;
            return p ? p->cascadeCount : 0;
        }
        case 700: return light.record.shadowBiasScale;
        default: return 0;
    }
}

// A code that belongs to another kind of light returns before the bounds update; a code with no
// row sends nothing but still reaches it.
void LIG_LightModifier::SetFloat(uint32_t param, float value) {
    if (const LightFloat* row = Find(kFloats, param)) {
        if (!KindMatches(Settled(), row->kind)) return;
        SendValue(row->lightParam, Bits(value));
    }
    UpdateOwnerBounds(0x14);
}

float LIG_LightModifier::GetFloat(uint32_t param) {
    const Z3D_Light& light = Settled();
    const LightFloat* row = Find(kFloats, param);
    return row && KindMatches(light, row->kind) ? row->get(light) : 0.0f;
}

void LIG_LightModifier::SetVector(uint32_t param, const mth::Vector3& value) {
    const LightVector* row = Find(kVectors, param);
    if (!row || !KindMatches(Settled(), row->kind)) return;
    // By value, padded to the list's record alignment.
    struct {
        Z3D_CommandRecord header;
        float v[3];
        uint32_t pad = 0;
    } c;
    c.header = {&light, row->lightParam, ParamCommand::OpSet, sizeof c};
    c.v[0] = value.x;
    c.v[1] = value.y;
    c.v[2] = value.z;
    Send(c.header);
}

// The pointer leads into settled_, so it must not outlive the component, and what it shows can
// change with a later Settled call. Null means an unknown code, another kind of light or a missing
// block. The size check backs the cast from three floats.
const mth::Vector3* LIG_LightModifier::GetVector(uint32_t param) {
    static_assert(sizeof(mth::Vector3) == 3 * sizeof(float));
    const LightVector* row = Find(kVectors, param);
    const Z3D_Light& light = Settled();
    if (!row || !KindMatches(light, row->kind)) return nullptr;
    return reinterpret_cast<const mth::Vector3*>(row->get(light));
}

// The owner is treated as an OBJ only when MDF_WorldLevel is clear; otherwise, or without an
// owner, nothing happens.
void LIG_LightModifier::UpdateOwnerBounds(uint32_t change) {
    if (owner && !(flags & MDF_WorldLevel)) OBJ_UpdateBounds(static_cast<OBJ*>(owner), change);
}

// ---------------------------------------------------------------- LIG_ library

namespace {

LIG_LightModifier* CurrentLight() { return SCR_TypeTarget<LIG_LightModifier>(LIG_TypeKey); }

uintptr_t PushInt(uint32_t* ip, uint32_t value) { return scr::Pushed(ip, scr::Push(value)); }

uintptr_t ColorGet(uint32_t* ip) {
    LIG_LightModifier* l = CurrentLight();
    return PushInt(ip, l ? l->Settled().record.color : 0);
}
uintptr_t ColorSet(uint32_t* ip) {
    uint32_t colour = 0;
    if (!SCR_PopWord(colour)) return scr::Under(ip);
    if (LIG_LightModifier* l = CurrentLight()) l->SendValue(kLightColour, colour);
    return scr::Next(ip, 1);
}
uintptr_t TypeGet(uint32_t* ip) {
    LIG_LightModifier* l = CurrentLight();
    return PushInt(ip, l ? l->Settled().lightKind : 0);
}
uintptr_t MaskGet(uint32_t* ip) {
    LIG_LightModifier* l = CurrentLight();
    return PushInt(ip, l ? l->Settled().record.lightMask : 0);
}
uintptr_t MaskSet(uint32_t* ip) {
    // The clear mask is popped first because it was pushed last. Clearing wins over setting: mask
    // 0x01 with set 0x07 and clear 0x01 gives 0x06.
    uint32_t set = 0, clear = 0;
    if (!SCR_PopWord(clear) || !SCR_PopWord(set)) return scr::Under(ip);
    // From the mask as it stands, not from what is still queued.
    if (LIG_LightModifier* l = CurrentLight())
        l->SendValue(kLightMask, ((l->Settled().record.lightMask | set) & ~clear) & 0xFFu);
    return scr::Next(ip, 1);
}
uintptr_t CoefSet(uint32_t* ip) {
    uint32_t value = 0;
    (void)SCR_PopObjectRef();
    if (!SCR_PopWord(value)) return scr::Under(ip);
    return scr::Next(ip, 1);
}
uintptr_t CoefGet(uint32_t* ip) {
    (void)SCR_PopObjectRef();
    return PushInt(ip, 0);
}
uintptr_t RecomputeEnv(uint32_t* ip) {
    LIG_LightModifier* l = CurrentLight();
    if (!l) return scr::Next(ip, 1);
    const uint8_t kind = l->Settled().lightKind;
    // The range test relies on the environment kinds having consecutive values from box to
    // infinite; a new kind placed between them would be included. The 0 merely fills the command's
    // value.
    if (kind >= Z3D_LightBoxEnv && kind <= Z3D_LightInfiniEnv) l->SendValue(kLightRecomputeEnv, 0);
    return scr::Next(ip, 1);
}

using Row = SCR_LibraryRow;
constexpr Row kRows[] = {
    {1, "LIG_ColorGet", &ColorGet}, {2, "LIG_ColorSet", &ColorSet}, {3, "LIG_TypeGet", &TypeGet},
    {4, "LIG_MaskGet", &MaskGet},   {5, "LIG_MaskSet", &MaskSet},   {6, "LIG_CoefSet", &CoefSet},
    {7, "LIG_CoefGet", &CoefGet},   {8, "LIG_RecomputeEnv", &RecomputeEnv},
};

}  // namespace

void LIG_RegisterLibrary() {
    SCR_RegisterLibraryRows(kRows, LIG_TypeKey);
}

void LIG_LightModifier::RegisterScriptLibrary() { LIG_RegisterLibrary(); }
