/*
 * Runs the particle modifier: a table of sub-systems, each tying a generator, which clones can
 * share, to an element of its own that is listed in the modifier's one visual. Loading reads the
 * stored body and queues what it names by key; OnWorldInit then prepares the generators, binds the
 * elements and builds the list and the bounds. Each Update places the elements, advances the
 * visual and queues matrix and box for the render side. Parameters arrive as a code and an index,
 * go to the selected sub-system or, for setters without a selection, to all of them, and end as
 * direct edits or as commands to the element. Whatever changes slots or generators has to be
 * followed by RebuildElementList before the visual lists the result.
 */
#include "modifiers/visual/ParticleModifier.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <unordered_map>

#include "bigfile/LoaRead.h"
#include "core/FrameTimer.h"
#include "core/bv/BoundingVolume.h"
#include "kernel/Handles.h"
#include "modifiers/ReadFields.h"
#include "kernel/KeyRef.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/ParticleGeneratorLoad.h"
#include "render/visuals/MaterialListLoad.h"
#include "render/visuals/ParticleVisual.h"
#include "render/visuals/VisualLoad.h"
#include "world/CurveLoad.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"

namespace {

// Sub-systems as scripts see them: entries of a table of their own, so a
// handle names a sub-system or nothing, never another kind of object.
ENG_HandleTable& SubSystemHandles() {
    // Built on first use, so it exists before the first sub-system asks for a handle, whatever the
    // order in which static objects are set up.
    static ENG_HandleTable table;
    return table;
}

// Draw class 2 (meshes) keeps fewer particles.
constexpr uint32_t kMeshClass = 2, kMaxMeshParticles = 255, kMaxParticles = 1000;

// One index word carries two numbers counted from 1: 0x0203 is stage 2 (bits 8 to 15) and record 3
// (bits 0 to 7). Each code uses only the half it needs.
uint32_t StageOfIndex(uint32_t index) { return (index >> 8) & 0xFF; }
uint32_t RecordOfIndex(uint32_t index) { return index & 0xFF; }

ParticleStage* StageAt(ParticleGenerator& g, uint32_t index) {
    const uint32_t s = StageOfIndex(index);
    // Stage 0 and stages past the count give null, so index 0 never reaches the first stage by
    // accident. A generator whose stages are not allocated answers null too.
    return s >= 1 && s <= g.stageCount && g.stages ? &g.stages[s - 1] : nullptr;
}
ParticleConstraint* RecordAt(ParticleGenerator& g, uint32_t index) {
    const uint32_t r = RecordOfIndex(index);
    return r >= 1 && r <= ParticleGenerator::ConstraintSlots ? &g.mat_Constraints[r - 1] : nullptr;
}

// Generators carried inline by old files are no loader resource: their
// holders count them here, so that a clone can share one too.
std::unordered_map<const ParticleGenerator*, int32_t>& InlineHolders() {
    static std::unordered_map<const ParticleGenerator*, int32_t> holders;
    return holders;
}

void HoldGenerator(ParticleGenerator* g) {
    auto it = InlineHolders().find(g);
    // A generator found in the map is counted there and nowhere else; all others are counted by
    // the loader. ReleaseGenerator makes the same choice, which keeps the two counts from mixing.
    if (it != InlineHolders().end()) ++it->second;
    else if (loa::Interface* loader = loa::GetInterface()) loader->AddRef(g);
}

// One holder fewer; the generator is destroyed by its last.
void ReleaseGenerator(ParticleGenerator* g) {
    if (!g) return;
    auto it = InlineHolders().find(g);
    if (it != InlineHolders().end()) {
        if (--it->second > 0) return;
        // The entry goes before the generator does: a later generator may be given the same
        // address and must not be taken for an inline one.
        InlineHolders().erase(it);
        delete g;
        return;
    }
    loa::Interface* loader = loa::GetInterface();
    if (!loader || loader->Release(g)) delete g;
}

template <typename C>
void QueueOrApply(PARticuleElem& e, C& command, uint32_t parameter) {
    // The header names the element as receiver and gives the size of the whole derived command,
    // which is why this is a template. The parameter tells the kinds apart: 2 for integers, 3 for
    // floats, 4 for vectors.
    command.header = {&e, parameter, Z3D_CommandRecord::OpSet, sizeof(C)};
    Z3D_Renderer* r = Z3D_GetRenderer();
    if (r && r->QueueCommand(&command.header)) return;
    // No renderer: at once, as the element would at its next step.
    e.ExecuteCommand(&command);
    e.ApplyPendingCommands();
}

}  // namespace

// ---- sub-systems ----

PAR_SubSystem* PAR_ResolveSubSystem(uint32_t handle) {
    // Handle 0 is what the getters give for "none", so it is answered with null without a look in
    // the table.
    return handle ? static_cast<PAR_SubSystem*>(SubSystemHandles().Resolve(handle)) : nullptr;
}

// A null owner is allowed: the body reader makes such a sub-system to read past slots it does not
// keep. The local frame starts as identity because blocks of version 0 store no matrix to fill it.
PAR_SubSystem::PAR_SubSystem(PAR_ParticleModifier* o) : owner(o), element(o ? o->visual : nullptr) {
    mth::MTH_TransformSetIdentity(element.local);
    SubSystemHandles().Alloc(this, handle);
}

PAR_SubSystem::~PAR_SubSystem() {
    // The owner must not keep a selection that points at a deleted sub-system.
    if (owner && owner->selected == this) owner->selected = nullptr;
    // From here on the handle resolves to nothing, so scripts that still hold it have no effect.
    SubSystemHandles().Release(this, handle);
    // Does nothing after Destroy, which already cleared the pointer; it matters for a sub-system
    // that is deleted directly.
    ReleaseGenerator(generator);
    generator = nullptr;
}

void PAR_SubSystem::SetGenerator(ParticleGenerator* g) {
    // Null is ignored and leaves the present generator bound. Passing the generator already held
    // is a normal call: OnWorldInit does so once the loader has written the pointer. No holder is
    // added then; only the materials and the binding are renewed.
    if (!g) return;
    if (g != generator) {
        // The element lets go of the old generator first, since ReleaseGenerator may destroy it
        // two lines below.
        element.Bind(nullptr);
        HoldGenerator(g);
        ReleaseGenerator(generator);
        generator = g;
        if (owner) MDF_RefreshAll(owner);
    }
    materialList = generator->mpo_MaterialList;
    element.materialList = materialList;
    Rebind();
}

void PAR_SubSystem::Rebind() {
    if (!generator) {
        // Without a generator FindLinks looks up no object and so clears every transfer target,
        // which leaves the element with no link from an earlier binding.
        FindLinks();
        element.Reset();
        return;
    }
    generator->Refresh(0);
    // Reset and restarted: the pool follows a changed particle maximum.
    element.Bind(generator);
    FindLinks();
}

void PAR_SubSystem::FindLinks() {
    // Links are found by id, not stored: for each slot the generator names a modifier on the same
    // owner object and a sub-system id within it. They hold only as long as those exist, so Rebind
    // looks them up again each time.
    OBJ* o = owner && generator ? owner->OwnerObject() : nullptr;
    for (uint32_t i = 0; i < PARticuleElem::TransferSlots; ++i) {
        links[i] = nullptr, linkedSubSystems[i] = nullptr;
        // Only the low 16 bits of the stored id are used. The typeKey test that follows guards the
        // downcast.
        MDF* m = o ? OBJ_FindComponentById(o, PAR_TypeKey, uint16_t(generator->mau32_TransfertMdfID[i])) : nullptr;
        if (m && m->typeKey == PAR_TypeKey) {
            links[i] = static_cast<PAR_ParticleModifier*>(m);
            linkedSubSystems[i] = links[i]->FindSubSystem(generator->mau8_TransfertElem[i]);
        }
        // The element hands its transfers of slot i to the linked element.
        element.SetTransferTarget(i, linkedSubSystems[i] ? &linkedSubSystems[i]->element : nullptr);
    }
}

void PAR_SubSystem::Destroy(bool deleteSelf) {
    // Unbound before the release, which may destroy the generator the element refers to. With
    // deleteSelf false the sub-system stays, with its handle but without a generator.
    element.Bind(nullptr);
    ReleaseGenerator(generator);
    generator = nullptr;
    if (deleteSelf) delete this;
}

void PAR_SubSystem::ResetMatrices() {
    OBJ* o = owner ? owner->OwnerObject() : nullptr;
    if (!o) return;
    // The owner's transform is updated before Current() is read, so that the element is not placed
    // by an outdated one.
    OBJ_UpdateTransform(o);
    element.UpdateWorldTransform(o->Current());
}

int32_t PAR_SubSystem::Finished() const {
    // Live particles keep a sub-system unfinished even when its emitter has run out.
    if (element.liveCount != 0) return 0;
    if (!generator) return 0;
    // An emitter count of 0 means no limit by number, so only the time test below can end the
    // emission.
    if (generator->mu32_EmitterCount != 0 && element.emittedCount >= generator->mu32_EmitterCount) return 1;
    // The settings are stored as words and these two hold float bits, hence the bit casts. With a
    // lifetime of 2, a start delay of 0.5, settings[2] = 1.5 and settings[3] = 1, the emitter is
    // finished at 0.5 + 3 = 3.5. A product of about zero means no time limit, not an immediate
    // end.
    const float x = generator->mf32_EmitterLifeTime * std::bit_cast<float>(settings[2]);
    if (std::fabs(x) > 1e-7f && element.emitterTime >= generator->mf32_StartDelay * std::bit_cast<float>(settings[3]) + x)
        return 1;
    return 0;
}

void PAR_SubSystem::SetInt(uint32_t code, uint32_t index, int32_t value) {
    // Codes 3, 6, 7, 56, 58 and 60 are carried out here because they concern the visual, the
    // generator's tables or the flags; the rest become commands for the element. Codes 6 and 7
    // write to the generator itself, so clones that share it read the new values as well.
    if (!generator) return;
    ParticleGenerator& g = *generator;
    Z3D_PARticule* v = owner ? owner->visual : nullptr;
    switch (code) {
    case 3:
        if (v) Z3D_QueueGeometricMode(&v->object, uint32_t(value));
        return;
    case 6: {
        const uint32_t limit = g.mu32_RenderMode == kMeshClass ? kMaxMeshParticles : kMaxParticles;
        // Negative values are raised to 0 before the cast; -1 would otherwise become a huge
        // unsigned number and end at the limit. 5000 gives 1000, or 255 for meshes.
        g.mu32_MaxPart = std::min(uint32_t(std::max(value, 0)), limit);
        g.SetLoopRatio(g.mu32_EmitterCount);
        // Reinit rebinds the elements, which is what makes their pools follow the new maximum.
        if (owner) owner->Reinit();
        return;
    }
    case 7: {
        // Clamped like the particle maximum: a negative count gives 0 stages, one too large gives
        // MaxStages.
        const uint32_t n = std::min(uint32_t(std::max(value, 0)), ParticleGenerator::MaxStages);
        g.ReleaseStages();
        g.AllocStages(n, true);
        // The old stage table is gone, so the elements must be bound again before they go on with
        // the new one.
        if (owner) owner->Reinit();
        return;
    }
    case 56: {
        const bool was = (Flags() & PARticuleElem::FlagVisible) != 0, now = value != 0;
        if (now) Flags() |= PARticuleElem::FlagVisible;
        else Flags() &= ~PARticuleElem::FlagVisible;
        // Mesh instances are visuals of their own: the owner's visibility
        // is worked out again with the next refresh run.
        if (was != now && g.mu32_RenderMode == kMeshClass)
            if (OBJ* o = owner ? owner->OwnerObject() : nullptr) OBJ_RequestRefresh(o, OBJ_R_Visibility);
        return;
    }
    case 58:
        // Only the value 1 switches emission on; anything else, 2 included, switches it off,
        // whereas code 56 takes every non-zero value as on. A command is queued only when the flag
        // differs from what is wanted.
        if (value == 1) {
            if (!(Flags() & PARticuleElem::FlagEmit)) element.QueueFlags(PARticuleElem::FlagEmit, 0);
        } else if (Flags() & PARticuleElem::FlagEmit) {
            element.QueueFlags(0, PARticuleElem::FlagEmit);
        }
        return;
    // Restarts the sub-system; the value is not looked at.
    case 60: Rebind(); return;
    default: break;
    }
    PAR_IntCommand c;
    c.id = code;
    c.integer = int32_t(index);
    c.value = value;
    QueueOrApply(element, c, 2);
}

void PAR_SubSystem::SetFloat(uint32_t code, uint32_t index, float value) {
    if (!generator) return;
    // No float code is handled on this side: each one goes to the element as a command, with the
    // index word passed along unsplit.
    PAR_FloatCommand c;
    c.id = code;
    c.integer = int32_t(index);
    c.value = value;
    QueueOrApply(element, c, 3);
}

void PAR_SubSystem::SetVector(uint32_t code, uint32_t index, const mth::Vector3& value) {
    if (!generator) return;
    PAR_VectorCommand c;
    c.id = code;
    c.integer = int32_t(index);
    c.value = value;
    QueueOrApply(element, c, 4);
    // The box and shape vectors move the bounds: the next Update rebuilds them.
    if (owner && (code == 30 || code == 31 || (code >= 50 && code <= 52))) owner->boundsDirty = 1;
}

void PAR_SubSystem::SetMatrix(const mth::Matrix4& value) {
    if (!generator) return;
    // The element's matrix parameter (code 0) is its local frame.
    for (int i = 0; i < 3; ++i) {
        element.local.scaled.SetRow(i, value.Row(i));
        element.local.rotation.SetRow(i, value.Row(i));
    }
    element.local.position = value.Translation();
}

int32_t PAR_SubSystem::GetInt(uint32_t code, uint32_t index) {
    // Most codes read the generator or the flags directly, so a value still waiting in the command
    // queue does not show until its command has run.
    if (!generator) return 0;
    ParticleGenerator& g = *generator;
    switch (code) {
    case 1: return g.mu8_ShapeCode;
    case 2: return int32_t(g.mu32_SpeedDirMode);
    case 3: return owner && owner->visual ? owner->visual->object.drawingLayer : 0;
    case 4:
    case 5: return int32_t(g.mu32_PARFlags);
    case 6: return int32_t(g.mu32_MaxPart);
    case 7: return int32_t(g.stageCount);
    case 8: return int32_t(g.mu32_Orientation);
    case 9: return int32_t(g.mu32_EmitterCount);
    case 10: return int32_t(g.mu32_RenderMode);
    case 11: return code11;
    case 56: return (Flags() & 0x1) ? 1 : 0;
    case 57: return (Flags() & 0x2) ? 1 : 0;
    case 58: return (Flags() & 0x4) ? 1 : 0;
    case 59: return Finished();
    case 201: {
        const ParticleConstraint* r = RecordAt(g, index);
        return r ? int32_t(r->type) : 0;
    }
    default: break;
    }
    // Codes 101 to 105 take their stage from bits 8 to 15 of the index: code 101 with index 0x0200
    // gives the material index of stage 2. A missing stage reads as 0, as does an unknown code.
    const ParticleStage* s = code >= 101 && code <= 105 ? StageAt(g, index) : nullptr;
    if (!s) return 0;
    if (code == 101) return s->mu16_MaterialIndex;
    if (code <= 103) return s->mu16_StageFlags;
    // Only the first key of each colour table can be read this way.
    return int32_t(code == 104 ? s->mau32_ColorKeysA[0] : s->mau32_ColorKeysB[0]);
}

float PAR_SubSystem::GetFloat(uint32_t code, uint32_t index) {
    // -1 tells a sub-system without a generator from an unknown code or a missing stage or record,
    // which read as 0.
    if (!generator) return -1.0f;
    ParticleGenerator& g = *generator;
    switch (code) {
    case 1: return g.mf32_NbPerSec;
    case 2: return g.mf32_SpeedMin;
    case 3: return g.mf32_SpeedMax;
    case 4: return g.mf32_SpeedAngle1;
    case 5: return g.mf32_SpeedAngle2;
    case 6: return g.mf32_AngleMin;
    case 7: return g.mf32_AngleMax;
    case 9: return g.mf32_AngleMaxY;
    case 11: return g.mf32_AngleMaxZ;
    case 12: return g.mf32_Gravity;
    case 13: return g.mf32_DeltaGravity;
    case 50:
    case 60: return g.mt_Shape.words[3];
    case 51:
    case 62: return g.mt_InnerShape.Radius();
    case 61: return g.mt_Shape.words[4];
    case 80:
    case 216: return g.mf32_EmitterLifeTime;
    case 81: return g.mf32_LoopDuration;
    default: break;
    }
    if (code >= 100 && code <= 107) {
        const ParticleStage* s = StageAt(g, index);
        if (!s) return 0.0f;
        // Ordered by code from 100, with the two Z sizes at the end: 102 is the minimum X size,
        // 106 the minimum Z size. A change of order here changes what scripts read.
        const float fields[8] = {s->mf32_LifeMin,  s->mf32_LifeMax,  s->mf32_SizeMinX, s->mf32_SizeMinY,
                                 s->mf32_SizeMaxX, s->mf32_SizeMaxY, s->mf32_SizeMinZ, s->mf32_SizeMaxZ};
        return fields[code - 100];
    }
    if (code >= 200 && code <= 215) {
        const ParticleConstraint* r = RecordAt(g, index);
        // The code picks the parameter and the low byte of the index the record: code 203 with
        // index 2 reads parameter 3 of record 2.
        return r ? r->af32_Params[code - 200] : 0.0f;
    }
    return 0.0f;
}

const mth::Vector3* PAR_SubSystem::GetVector(uint32_t code, uint32_t index) {
    // The result points at answer_, one buffer per sub-system, which the next call overwrites; a
    // caller that needs two vectors must copy the first.
    if (!generator) return nullptr;
    ParticleGenerator& g = *generator;
    switch (code) {
    case 1: answer_ = g.mt_AccMin; break;
    case 2: answer_ = g.mt_AccMax; break;
    case 30: answer_ = g.mt_BV.minimum; break;
    case 31: answer_ = g.mt_BV.maximum; break;
    case 50: answer_ = g.mt_Shape.BoxMin(); break;
    case 51: answer_ = g.mt_Shape.BoxMax(); break;
    case 52:
    case 100:
    case 200: answer_ = g.mt_Shape.Centre(); break;
    default: {
        // Three neighbouring parameters form a vector: code 303 gives parameters 3, 4 and 5. The
        // range stops at 313 because that already reaches parameter 15, the last one GetFloat can
        // read.
        const ParticleConstraint* r = code >= 300 && code <= 313 ? RecordAt(g, index) : nullptr;
        if (!r) return nullptr;
        const uint32_t at = code - 300;
        answer_ = {r->af32_Params[at], r->af32_Params[at + 1], r->af32_Params[at + 2]};
        break;
    }
    }
    return &answer_;
}

// ---- the modifier ----

MDF* PAR_CreatePrototype() { return new (std::nothrow) PAR_ParticleModifier; }

void PAR_InstallEngineType() {
    ViD_SetEngineTypeFactory(PAR_TypeKey, &PAR_CreatePrototype);
    // Generator resources name their curves by key.
    PAR_SetCurveLoader(&MTH_CurveLoadCallback);
}

PAR_ParticleModifier::PAR_ParticleModifier() {
    typeKey = PAR_TypeKey;
    // The visual can be missing after a failed allocation, and then there is no bounding volume
    // either. That is why nearly every method tests visual first; the loader refuses such a
    // modifier.
    visual = static_cast<Z3D_PARticule*>(Z3D_NewVisualResource<Z3D_PARticule>());
    if (visual) bounds = BV_NewOOBox(visual->boxMin, visual->boxMax);
}

PAR_ParticleModifier::~PAR_ParticleModifier() {
    // A modifier deleted without Unregister (a failed load) still owns its
    // sub-systems.
    ReleaseSubSystems();
    BV_Release(bounds);
    if (visual) {
        // Taken out of the renderer's files and its command queue before the reference is given
        // up, so neither is left pointing at it.
        if (visual->object.IsRegistered()) Z3D_UnfileVisual(&visual->object);
        // A queued previous position must not reach a visual let go of.
        if (Z3D_Renderer* r = Z3D_GetRenderer()) r->RemoveObjectCommands(visual);
        visual->Release();
    }
}

void PAR_ParticleModifier::ReleaseSubSystems() {
    // The visual's list is emptied first; it points at elements that live inside the sub-systems
    // deleted below.
    if (visual) visual->SetEmitterCount(0);
    for (PAR_SubSystem*& s : subSystems) {
        if (s) s->Destroy(true);
        s = nullptr;
    }
    // Swapping with an empty vector gives the storage back, which clear() would not promise.
    std::vector<PAR_SubSystem*>().swap(subSystems);
    selected = nullptr;
}

bool PAR_ParticleModifier::Holds(const PAR_SubSystem* s) const {
    // Compares addresses without reading through the pointer, so it can also be asked about a
    // sub-system that has been deleted.
    return s && std::find(subSystems.begin(), subSystems.end(), s) != subSystems.end();
}

void PAR_ParticleModifier::SetSubSystemCount(uint32_t n) {
    // Counts above MaxSubSystems are cut without notice, so a caller that loops over its own count
    // must check the index itself, as PAR_ReadBody does.
    n = std::min(n, MaxSubSystems);
    if (n == subSystems.size()) return;
    // Surplus slots are destroyed from the end: going from 5 to 3 removes slot 4, then slot 3.
    // Slots that are added start as null and are filled by AddSubSystem or the body reader.
    for (uint32_t i = uint32_t(subSystems.size()); i-- > n;)
        if (PAR_SubSystem* s = subSystems[i]) {
            if (selected == s) selected = nullptr;
            s->Destroy(true);
        }
    subSystems.resize(n, nullptr);
    if (n == 0) std::vector<PAR_SubSystem*>().swap(subSystems);
    if (visual) visual->SetEmitterCount(n);
}

PAR_SubSystem* PAR_ParticleModifier::AddSubSystem(uint32_t index, uint32_t newId) {
    // Fills an existing slot and never grows the table; SetSubSystemCount has to make room first.
    if (index >= subSystems.size()) return nullptr;
    // Id 255 asks for the lowest free id: with 1, 2 and 4 in use the new sub-system gets 3. If 1
    // to 254 are all taken it stays 255. The search runs before an old occupant is removed, so
    // that one's id still counts as taken.
    if (newId == 255) {
        newId = 255;
        for (uint32_t candidate = 1; candidate <= 254; ++candidate)
            if (!FindSubSystem(candidate)) {
                newId = candidate;
                break;
            }
    }
    if (PAR_SubSystem* old = subSystems[index]) {
        if (selected == old) selected = nullptr;
        // Unlisted before it is destroyed, since the visual's list points into the old sub-system.
        if (visual && index < visual->emitters.size()) visual->emitters[index] = nullptr;
        old->Destroy(true);
        subSystems[index] = nullptr;
    }
    auto* s = new (std::nothrow) PAR_SubSystem(this);
    if (!s) return nullptr;
    s->id = uint8_t(newId);
    subSystems[index] = s;
    // The new sub-system has no generator yet, so its element is not listed here; the caller sets
    // one and rebuilds the list.
    MDF_RefreshAll(this);
    return s;
}

PAR_SubSystem* PAR_ParticleModifier::FindSubSystem(uint32_t wanted, uint32_t* index) const {
    // Ids are compared by their low byte, so 0x101 finds id 1, and the first match wins if an id
    // occurs twice. On a miss the index is set to the table size, one past the last slot.
    for (uint32_t i = 0; i < subSystems.size(); ++i)
        if (subSystems[i] && subSystems[i]->id == (wanted & 0xFF)) {
            if (index) *index = i;
            return subSystems[i];
        }
    if (index) *index = uint32_t(subSystems.size());
    return nullptr;
}

void PAR_ParticleModifier::RebuildElementList() {
    if (!visual) return;
    // List positions match slot numbers. A slot without a generator keeps its place as null, which
    // AddSubSystem relies on when it clears a single entry by index.
    visual->SetEmitterCount(uint32_t(subSystems.size()));
    for (uint32_t i = 0; i < subSystems.size(); ++i) {
        PAR_SubSystem* s = subSystems[i];
        visual->emitters[i] = s && s->generator ? &s->element : nullptr;
    }
    visual->object.UpdateFlags();
}

uint32_t PAR_ParticleModifier::ListedElementCount() const {
    if (!visual) return 0;
    return uint32_t(std::count_if(visual->emitters.begin(), visual->emitters.end(), [](auto* e) { return e; }));
}

uint32_t PAR_ParticleModifier::ActiveCount() const {
    uint32_t n = 0;
    for (const PAR_SubSystem* s : subSystems)
        if (s) n += s->element.liveCount;
    return n;
}

void PAR_ParticleModifier::Unregister(bool deleteSelf) {
    // The rest runs only when wor::Release answers true; until then the modifier stays as it is.
    if (!wor::Release(this)) return;
    ReleaseSubSystems();
    MDF_Unregister(this);
    if (visual) {
        if (visual->object.IsRegistered()) Z3D_UnfileVisual(&visual->object);
        // With deleteSelf false the modifier lives on with its visual, which must then be out of
        // the renderer's files and list no elements.
        visual->SetEmitterCount(0);
    }
    if (deleteSelf) delete this;
}

void PAR_ParticleModifier::Reinit() {
    MDF_ReinitBase(this);
    if (!visual) return;
    visual->StorePreviousPosition();
    for (PAR_SubSystem* s : subSystems)
        if (s) s->Rebind();
    RebuildElementList();
    // Only marked here: the next Update with a listed element works the bounds out.
    boundsDirty = 1;
}

MDF* PAR_ParticleModifier::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<PAR_ParticleModifier>(newOwner, existing);
}

MDF* PAR_ParticleModifier::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* c = static_cast<PAR_ParticleModifier*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    // The base is copied before the sub-systems are made, because binding them looks for linked
    // modifiers on the owner object.
    MDF_CopyBase(this, newOwner, c);
    if (!subSystems.empty()) {
        c->SetSubSystemCount(SubSystemCount());
        for (uint32_t i = 0; i < subSystems.size(); ++i) {
            const PAR_SubSystem* s = subSystems[i];
            if (!s) continue;
            // The copy keeps the id, so transfers that name it still find it. An id of 255 is the
            // exception: AddSubSystem reads it as a request for a free one.
            PAR_SubSystem* t = c->AddSubSystem(i, s->id);
            if (!t) continue;
            t->element.scaleFactors[0] = s->element.scaleFactors[0];
            std::copy(std::begin(s->settings), std::end(s->settings), t->settings);
            // The generator is shared and gains a holder; nothing in it is copied. Transfer links
            // are not copied either but looked up again under the new owner.
            t->SetGenerator(s->generator);
            t->rayCastKey = s->rayCastKey;
            t->rayCastObject = s->rayCastObject;
            // Set after SetGenerator because binding resets the element; the source's frame and
            // flags are to be the last values written.
            t->element.local = s->element.local;
            t->element.emitterFlags = s->element.emitterFlags;
            t->blockVersion = s->blockVersion;
        }
    }
    if (visual && c->visual) {
        visual->CopyTo(*c->visual);
        c->visual->sizeScale = visual->sizeScale;
        c->visual->colour = visual->colour;
        c->visual->timeScale = visual->timeScale;
    }
    if (bounds && c->bounds) {
        mth::Box box;
        bounds->GetBox(box);
        // The box is copied by value into the clone's own volume, so the two modifiers never share
        // one.
        c->bounds->SetBox(box);
    }
    // The copy draws its own elements from its first frame.
    c->RebuildElementList();
    return c;
}

void PAR_ParticleModifier::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    // The read is queued, not done here: the destination is filled once PAR_LoadModifier has run.
    MDF_QueueRead(newOwner, key, destination, PAR_LoadModifier, "PAR_LoadModifier");
}

Z3D_Visual* PAR_ParticleModifier::GetVisual() { return visual ? &visual->object : nullptr; }

BoundingVolume* PAR_ParticleModifier::GetBoundingVolume() { return visual ? bounds : nullptr; }

void PAR_ParticleModifier::Refresh(int32_t flags) {
    if (!visual) return;
    if (flags & 0x20) visual->object.UpdateFlags();
    // The elements' matrices are brought up to date together with the visual's, so particles and
    // visual agree on where the owner is.
    if (flags & MDF_SyncTransform) {
        for (PAR_SubSystem* s : subSystems)
            if (s) s->ResetMatrices();
        // Through the list, as each frame's placement.
        if (OBJ* o = OwnerObject()) {
            OBJ_UpdateTransform(o);
            mth::Matrix4 m;
            mth::MTH_TransformGetMatrix(m, o->Current());
            visual->placedAt = m.Translation();
            // Only the matrix is passed; the box follows from Update when it has changed.
            Z3D_QueuePlacement(visual->object, &m, nullptr);
        }
    }
    if (flags & 1) {
        // Bit 0 settles visibility: with no element listed there is nothing to draw, and the
        // modifier is marked as out of visibility. The list must therefore be rebuilt before this
        // bit is asked for.
        if (ListedElementCount() == 0) this->flags |= MDF_OutOfVisibility;
        else this->flags &= ~MDF_OutOfVisibility;
    }
    // The transform bit is removed because the placement was queued above.
    MDF_SyncRenderInstance(this, static_cast<uint32_t>(flags) & ~uint32_t(MDF_SyncTransform), &visual->object);
}

void PAR_ParticleModifier::ComputeBounds() {
    if (!visual) return;
    mth::Box box = mth::Box::Empty();
    for (const PAR_SubSystem* s : subSystems) {
        if (!s || !s->generator) continue;
        const BoundingBoxData& b = s->generator->mt_BV;
        // The bits of k choose a corner: k = 5 (binary 101) takes maximum x, minimum y and maximum
        // z. All eight are needed, as a rotated local frame can make any of them the outermost.
        for (int k = 0; k < 8; ++k) {
            const mth::Vector3 corner{(k & 1) ? b.maximum.x : b.minimum.x, (k & 2) ? b.maximum.y : b.minimum.y,
                                      (k & 4) ? b.maximum.z : b.minimum.z};
            // Only the local frame is applied, so the box is in the owner's space; the owner's
            // matrix travels separately.
            const mth::Vector3 p = mth::MTH_TransformPoint(s->element.local, corner);
            box.minimum = mth::MTH_Min(box.minimum, p);
            box.maximum = mth::MTH_Max(box.maximum, p);
        }
    }
    // Without any generator the box is still inverted from Empty(); it becomes a point at the
    // origin so that the centre below is a usable value.
    if (box.IsEmpty()) box.minimum = box.maximum = {0, 0, 0};
    visual->boxMin = box.minimum;
    visual->boxMax = box.maximum;
    visual->boxCentre = (box.minimum + box.maximum) * 0.5f;
    // Tells the next Update to pass the new box to the bounding volume and the render side.
    visual->moved = 1;
}

void PAR_ParticleModifier::AttachElements() {
    if (!visual) return;
    visual->PrepareEmbeddedObject();
}

void PAR_ParticleModifier::OnWorldInit() {
    // Completes what loading left open. The generators were written into their slots by the loader
    // and have never been bound, so elements, links and bounds come to life here.
    MDF::OnWorldInit();
    if (!visual) return;
    for (PAR_SubSystem* s : subSystems) {
        if (!s) continue;
        s->owner = this;
        // An object already set, for example by Clone, is kept; the key is resolved only when
        // there is none.
        if (s->rayCastKey && !s->rayCastObject) s->rayCastObject = ENG_ResolveObjectKey(s->rayCastKey, "ray-cast object");
        if (!s->generator) continue;
        s->generator->Prepare();
        // Passes the pointer already held, so no holder is added: the call sets the materials and
        // binds the element, after Prepare has made the generator ready.
        s->SetGenerator(s->generator);
    }
    AttachElements();
    RebuildElementList();
    boundsDirty = 1;
    ComputeBounds();
    // -1 sets every bit. It comes last because the visibility bit counts the listed elements and
    // the transform bit places them.
    Refresh(-1);
}

void PAR_ParticleModifier::Update() {
    // Without a listed element the frame costs nothing, and bounds marked as changed stay marked
    // until there is one.
    if (!visual || ListedElementCount() == 0) return;
    OBJ* o = OwnerObject();
    // The visual's matrix and box go to the render side as commands (a
    // draw in progress keeps the ones its frame started with); this side
    // keeps its own copies.
    mth::Matrix4 m;
    const mth::Matrix4* placed = nullptr;
    if (o) {
        OBJ_UpdateTransform(o);
        for (PAR_SubSystem* s : subSystems)
            if (s && s->generator) s->element.UpdateWorldTransform(o->Current());
        mth::MTH_TransformGetMatrix(m, o->Current());
        placed = &m;
        visual->placedAt = m.Translation();
    }
    const float dt = SYS_FrameTimer().frameTime;
    visual->Update(&visual->object, dt);
    if (dt > 0.0f) {
        const mth::Vector3 d = visual->placedAt - visual->previousPosition;
        // The previous position moves on only when time has passed and an axis differs by more
        // than 1e-6; with a frame time of 0 it stays as it was.
        if (std::fabs(d.x) > 1e-6f || std::fabs(d.y) > 1e-6f || std::fabs(d.z) > 1e-6f) visual->StorePreviousPosition();
    }
    // The bounds: rebuilt when a box or shape changed, handed on when moved.
    for (PAR_SubSystem* s : subSystems)
        if (s && s->element.boundsDirty) boundsDirty = 1, s->element.boundsDirty = 0;
    if (boundsDirty) {
        ComputeBounds();
        boundsDirty = 0;
    }
    mth::Box box;
    const mth::Box* boxed = nullptr;
    if (visual->moved) {
        box = mth::Box::FromMinMax(visual->boxMin, visual->boxMax);
        boxed = &box;
        // The volume used on this side is kept equal to the box sent to the render side; both
        // change only when the box was recomputed.
        if (bounds) bounds->SetBox(box);
        visual->moved = 0;
    }
    // The matrix pointer is null without an owner object, and the box pointer is null when the box
    // has not changed since it was last handed on.
    Z3D_QueuePlacement(visual->object, placed, boxed);
}

// ---- parameters ----

template <typename F>
void PAR_ParticleModifier::ForSetters(F&& f) {
    // A selection narrows setters to one sub-system. If the selected one is no longer held, nobody
    // receives the value; it does not fall back to all.
    if (selected) {
        if (Holds(selected)) f(*selected);
        return;
    }
    for (uint32_t i = 0; i < subSystems.size(); ++i)
        if (subSystems[i]) f(*subSystems[i]);
}

PAR_SubSystem* PAR_ParticleModifier::ForGetters() const {
    // Without a selection a getter reads slot 0, although a setter reaches every slot; values read
    // back may therefore differ from those of the other sub-systems.
    if (selected) return Holds(selected) ? selected : nullptr;
    return At(0);
}

void PAR_ParticleModifier::SetInt(uint32_t param, int32_t value) {
    if (subSystems.empty()) return;
    // The parameter word holds the code in its low half and the index in its high half: 0x02000065
    // is code 101 with index 0x0200.
    const uint32_t code = param & 0xFFFF, index = param >> 16;
    switch (code) {
    // The count and the handles (50 to 52) can only be read, so setting them is ignored rather
    // than passed on.
    case 50:
    case 51:
    case 52: return;
    case 53: {
        PAR_SubSystem* s = PAR_ResolveSubSystem(uint32_t(value));
        // A handle may name a sub-system of another modifier; that one is refused. Codes 53 to 55
        // clear the selection when they find nothing, after which setters reach all sub-systems
        // again.
        selected = s && s->owner == this && Holds(s) ? s : nullptr;
        return;
    }
    case 54: selected = FindSubSystem(uint32_t(value)); return;
    case 55: selected = At(uint32_t(value) & 0xFF); return;
    default: break;
    }
    ForSetters([&](PAR_SubSystem& s) { s.SetInt(code, index, value); });
}

void PAR_ParticleModifier::SetFloat(uint32_t param, float value) {
    if (subSystems.empty()) return;
    ForSetters([&](PAR_SubSystem& s) { s.SetFloat(param & 0xFFFF, param >> 16, value); });
}

void PAR_ParticleModifier::SetVector(uint32_t param, const mth::Vector3& value) {
    if (subSystems.empty()) return;
    ForSetters([&](PAR_SubSystem& s) { s.SetVector(param & 0xFFFF, param >> 16, value); });
}

void PAR_ParticleModifier::SetMatrix(uint32_t param, const mth::Matrix4& value) {
    (void)param;
    if (subSystems.empty()) return;
    ForSetters([&](PAR_SubSystem& s) { s.SetMatrix(value); });
}

int32_t PAR_ParticleModifier::GetInt(uint32_t param) {
    if (subSystems.empty()) return 0;
    const uint32_t code = param & 0xFFFF, index = param >> 16;
    // The handle is 0 when there is no sub-system, and PAR_ResolveSubSystem turns 0 back into
    // null.
    auto handleOf = [](const PAR_SubSystem* s) { return int32_t(s ? s->handle : 0); };
    switch (code) {
    case 50: return int32_t(subSystems.size());
    // The index half means a slot for code 51 but a sub-system id for code 52.
    case 51: return handleOf(At(index & 0xFF));
    case 52: return handleOf(FindSubSystem(index));
    case 53: return handleOf(Holds(selected) ? selected : nullptr);
    case 54: return Holds(selected) ? selected->id : -1;
    case 55: {
        // The position in the table is the slot number, so a selection in the third slot reads as
        // 2; no valid selection reads as -1.
        const auto at = std::find(subSystems.begin(), subSystems.end(), selected);
        return selected && at != subSystems.end() ? int32_t(at - subSystems.begin()) : -1;
    }
    case 59: {
        if (selected) return Holds(selected) ? selected->Finished() : 0;
        // Without a selection all must be finished: one 0 clears the result. Empty slots are
        // passed over, so a table with only empty slots answers 1, while a sub-system without a
        // generator answers 0 and holds the result at 0.
        int32_t all = 1;
        for (PAR_SubSystem* s : subSystems)
            if (s) all &= s->Finished();
        return all;
    }
    default: break;
    }
    PAR_SubSystem* s = ForGetters();
    return s ? s->GetInt(code, index) : 0;
}

float PAR_ParticleModifier::GetFloat(uint32_t param) {
    PAR_SubSystem* s = subSystems.empty() ? nullptr : ForGetters();
    // No sub-system reads as 0, whereas one without a generator answers -1 from its own GetFloat.
    return s ? s->GetFloat(param & 0xFFFF, param >> 16) : 0.0f;
}

const mth::Vector3* PAR_ParticleModifier::GetVector(uint32_t param) {
    PAR_SubSystem* s = subSystems.empty() ? nullptr : ForGetters();
    // The pointer leads into the sub-system's answer buffer and is overwritten by the next vector
    // read; null means no sub-system or no such vector.
    return s ? s->GetVector(param & 0xFFFF, param >> 16) : nullptr;
}

// ---- the stored form ----

namespace {

// What a body names by key, asked for once the whole body was read: a
// body refused half way leaves no load that would write into what it made.
struct PendingLoad {
    uint32_t key;
    // The address the loader writes to. It points into a sub-system or a generator, so these must
    // not move or be replaced between reading and loading; the stage table is therefore allocated
    // before its curves are requested.
    void** slot;
    loa::LoadCallback callback;
    const char* label;
};

using BodyIn = MDF_Fields;

// The fewest bytes of a sub-system block after its presence word (block
// version 0: version, flags, the three visual fields, two keys).
constexpr uint32_t kLeastBlock = 4 + 4 + 6 + 8;
// The fewest bytes of an inline stage record: header and fields.
constexpr uint32_t kLeastInlineStage = 192 + 196;

void ReadSubSystemBlock(BodyIn& in, PAR_SubSystem& s, PAR_ParticleModifier& m, uint32_t& generatorKey) {
    // Which fields follow depends on the block's own version, not on the body's. Each one is read
    // even if it is not used, because the next block starts where this one ends; the caller checks
    // in.ok afterwards.
    const uint32_t b = in.U32();
    const uint32_t flags = in.U32();
    s.blockVersion = b;
    // Before version 5 bit 0x100 was stored with the opposite meaning and is flipped: 0x105
    // becomes 0x005.
    s.Flags() = b < 5 ? flags ^ 0x100u : flags;
    if (b >= 2) s.id = in.U8();
    // A transform that does not take exactly 144 bytes means the stream is out of step, so the
    // whole body is refused.
    if (b >= 1 && in.ok && LOA_ReadTransform(in.r, s.Local(), "mo_PARticuleElem.getLocalMatrix()") != 144)
        in.ok = false;
    if (b >= 4) s.settings[1] = in.U32();
    if (b >= 6)
        for (uint32_t i : {0u, 2u, 3u, 4u, 5u, 6u}) s.settings[i] = in.U32();
    if (b <= 2) {
        const uint8_t mode = in.U8(), second = in.U8();
        const uint32_t mask = in.U32();
        if (in.ok && m.visual) {
            // These fields belong to the visual that all sub-systems share, so with several old
            // blocks the last one read decides.
            m.visual->object.SetMode(mode);
            m.visual->object.firstByte = second;
            m.visual->object.flags = mask;
        }
    }
    s.rayCastKey = in.U32();
    generatorKey = in.U32();
}

// A curve key of an inline generator, asked for into the slot with the
// rest of the body's keys.
void RequestCurve(BodyIn& in, mth::Curve*& slot, std::vector<PendingLoad>& loads) {
    const uint32_t k = in.U32();
    slot = nullptr;
    // Keys 0 and 0xFFFFFFFF both mean no curve; the slot then stays null.
    if (k != 0 && k != 0xFFFFFFFFu)
        loads.push_back({k, reinterpret_cast<void**>(&slot), &MTH_CurveLoadCallback, "MTH_CurveLoad"});
}

void ReadInlineStage(BodyIn& in, ParticleStage& s, uint32_t v, std::vector<PendingLoad>& loads) {
    // The stage header: 4 bytes, the name, 8 bytes, then the marker with
    // its version and 4 bytes, or the first word of the skipped bytes.
    in.Skip(4 + 64 + 8);
    uint32_t headerVersion = 0;
    // The word read is either the marker or already the first 4 of 116 bytes to pass, hence 116 -
    // 4 in the other branch. The header then takes 76 + 116 = 192 bytes, the least that
    // kLeastInlineStage counts on.
    if (in.U32() == 0xC0DEC0DEu) {
        headerVersion = in.U32();
        in.Skip(4);
        in.Skip(headerVersion > 0 ? 136 : 116);
    } else {
        in.Skip(116 - 4);
    }
    s.mu16_MaterialIndex = in.U16();
    s.mu16_StageFlags = in.U16();
    s.mf32_LifeMin = in.F32();
    s.mf32_LifeMax = in.F32();
    for (uint32_t k = 0; k < ParticleStage::ColorKeys; ++k) {
        s.mau32_ColorKeysA[k] = in.U32();
        s.mau32_ColorKeysB[k] = in.U32();
    }
    // Cleared first, since not every slot has a stored key; slot 7 never gets one.
    for (ParticleStageCurve& c : s.mat_StageCurves) c = {};
    for (mth::Curve*& c : s.mapo_StageCurves) c = nullptr;
    auto slot = [&](uint32_t i) { RequestCurve(in, s.mat_StageCurves[i].curve, loads); };
    // The calls follow the stored order, not the slot order, and each takes 4 bytes from the
    // stream; moving one shifts everything after it.
    slot(3);
    slot(4);
    s.mf32_SizeMinX = in.F32();
    s.mf32_SizeMinY = in.F32();
    s.mf32_SizeMaxX = in.F32();
    s.mf32_SizeMaxY = in.F32();
    for (uint32_t i : {0u, 2u, 1u, 5u}) slot(i);
    // Keys 7 to 21: slot 6, then 8 to 21 (slot 7 stays empty).
    slot(6);
    for (uint32_t i = 8; i < ParticleStage::CurveSlots; ++i) slot(i);
    for (mth::Curve*& c : s.mapo_StageCurves) RequestCurve(in, c, loads);
    uint16_t* eight[8] = {&s.mu16_UVMode,  &s.mu16_UVCols,    &s.mu16_UVRows,    &s.mu16_UVCol,
                          &s.mu16_UVRow,   &s.mu16_UVLastCol, &s.mu16_UVLastRow, &s.mu16_FlipFlags};
    static constexpr uint16_t kV42[8] = {0, 1, 1, 0, 0, 0, 0, 0};
    // Data before version 43 has none of these eight values and gets one column, one row and
    // zeros.
    for (int i = 0; i < 8; ++i) *eight[i] = v >= 43 ? in.U16() : kV42[i];
    s.mu16_AxisModeA = in.U16();
    s.mu16_AxisModeB = in.U16();
}

// The generator carried whole by versions 42 to 49.
void ReadInlineGenerator(BodyIn& in, PAR_SubSystem& s, ParticleGenerator& g, PAR_ParticleModifier& m, uint32_t v,
                         uint32_t key, std::vector<PendingLoad>& loads) {
    auto request = [&](uint32_t k, auto*& slot, loa::LoadCallback cb, const char* label) {
        // Asks for the object only when the key is a real one, by the same rule as RequestCurve,
        // and notes the load instead of starting it.
        if (k != 0 && k != 0xFFFFFFFFu) loads.push_back({k, reinterpret_cast<void**>(&slot), cb, label});
    };
    in.U32();  // ignored key
    request(in.U32(), g.mpo_MaterialList, &Z3D_LoadMaterialList, "po_SS->mpo_PAM->mpo_MaterialList");
    g.mu32_PARFlags = in.U32();
    g.mu32_MaxPart = in.U32();
    g.mf32_NbPerSecInit = g.mf32_NbPerSec = in.F32();
    g.mf32_SpeedMin = in.F32();
    g.mf32_SpeedMax = in.F32();
    g.mf32_SpeedAngle1 = in.F32();
    g.mf32_SpeedAngle2 = in.F32();
    g.mf32_AngleMin = in.F32();
    g.mf32_AngleMax = in.F32();
    g.mf32_AngleInitMin = in.F32();
    g.mf32_AngleInitMax = in.F32();
    const float radiusMin = in.F32();
    g.mt_AccMin = in.Vec();
    g.mt_AccMax = in.Vec();
    g.mu8_ShapeCode = in.U8();
    PAR_TranslateShapeCode(g.mu8_ShapeCode, g.mu32_ShapeKind, g.mu32_ShapeSubKind);
    g.mu32_SpeedDirMode = in.U8();
    // This byte, the second one and the mask belong to the visual. They are kept in locals until
    // the end, so that a body refused on the way leaves the visual untouched.
    const uint8_t mode = in.U8();
    PAR_TranslateOrientationCode(in.U8(), g.mu32_Orientation, g.mu32_RenderMode);
    g.mf32_SimTimeInit = in.F32();
    g.mu32_GenOnceValue = in.U32();
    request(in.U32(), g.mpo_InstanceVisual, &Z3D_LoadVisualResource, "po_SS->mpo_PAM->mpo_InstanceVisual");
    g.mu32_MetaDef = in.U32();
    g.mf32_MetaLevel = in.F32();
    g.mf32_MetaPersp = in.F32();
    g.mu32_TrailNumOlds = in.U32();
    g.mf32_TrailOldTimer = in.F32();
    g.mu32_TrailTiled = in.U16();
    g.mu16_TrailColorMode = in.U16();
    if (v >= 46) g.mu32_TrailMode = in.U32();
    g.mf32_MulSizeX = in.F32();
    g.mf32_MulSizeY = in.F32();
    request(in.U32(), g.mpo_EmitGeometry, &Z3D_LoadVisualResource, "po_SS->mpo_PAM->mpo_EmitGeometry");
    g.mu32_GenGeomType = in.U32();
    g.mf32_EmitterLifeTime = in.F32();
    g.mu32_EmitterCount = in.U32();
    // Emitter count over particle maximum: 200 and 50 give 4. With a maximum of 0 the count itself
    // is taken, which avoids the division by zero.
    g.mf32_LoopDuration =
        g.mu32_MaxPart ? float(g.mu32_EmitterCount) / float(g.mu32_MaxPart) : float(g.mu32_EmitterCount);
    g.mf32_TrailFixedFactor = in.F32();
    g.mf32_TrailTgtFixed = in.F32();
    g.mf32_TrailTgtBeg = in.F32();
    const uint8_t second = in.U8();
    const uint32_t mask = v >= 45 ? in.U32() : 0;
    g.mf32_RotateOffset = in.F32();
    if (v >= 44) {
        g.mt_LocalPivot.x = in.F32();
        g.mt_LocalPivot.y = in.F32();
    }
    g.mt_LocalPivot.z = 0;
    // The twelve curves, stored for the slots 7, 8, 9, 1, 2, 6, 4, 5, 3,
    // 10, 11, 12 (counted from 1 in the generator's order).
    for (uint32_t slot : {7u, 8u, 9u, 1u, 2u, 6u, 4u, 5u, 3u, 10u, 11u, 12u})
        RequestCurve(in, g.Curves()[slot - 1], loads);
    for (uint32_t& w : g.mau32_TransfertMode) w = in.U32();
    g.mu32_InTransfert = in.U32();
    for (uint32_t& w : g.mau32_TransfertMdfID) w = in.U32();
    // This form stores modifier ids for the transfers but no sub-system ids, so those are set to
    // 0.
    for (uint8_t& b : g.mau8_TransfertElem) b = 0;
    g.mu32_ReservedC = in.U32();
    ParticleShape& shape = g.mt_Shape;
    switch (g.mu32_ShapeKind) {
    case 0: shape.SetCentre(in.Vec()); break;
    case 1: {
        const mth::Vector3 lo = in.Vec(), hi = in.Vec(), centre = in.Vec();
        in.Skip(4);
        shape.SetCentre(centre);
        shape.SetBoxMin(lo);
        shape.SetBoxMax(hi);
        g.mt_InnerShape = shape;
        // For a box radiusMin is a fraction of the outer corners: a corner at -2 with 0.5 gives an
        // inner corner at -1. For the round shapes below it is the inner radius itself. The inner
        // shape is copied from the outer one first, so it keeps the same centre.
        g.mt_InnerShape.SetBoxMin(lo * radiusMin);
        g.mt_InnerShape.SetBoxMax(hi * radiusMin);
        break;
    }
    case 2:
    case 3:
    case 4:
        shape.Radius() = in.F32();
        shape.SetCentre(in.Vec());
        in.Skip(4);
        g.mt_InnerShape = shape;
        g.mt_InnerShape.Radius() = radiusMin;
        break;
    case 5:
        shape.Radius() = in.F32();
        // Kind 5 stores a height after its radius, 4 bytes more than kinds 2 to 4, and so cannot
        // share their case.
        shape.Height() = in.F32();
        shape.SetCentre(in.Vec());
        in.Skip(4);
        g.mt_InnerShape = shape;
        g.mt_InnerShape.Radius() = radiusMin;
        break;
    default: break;
    }
    for (ParticleConstraint& c : g.mat_Constraints) {
        c.type = in.U32();
        for (float& f : c.af32_Params) f = in.F32();
    }
    const uint32_t stages = in.U32();
    // After a short read the counts mean nothing, so this is tested before any of them is used.
    if (!in.ok) return;
    // As for generators stored by key: counts the element sizes its pools by.
    g.mu32_TrailNumOlds = std::clamp(g.mu32_TrailNumOlds, 2u, 255u);
    if (g.mu32_MaxPart > ParticleGenerator::MaxParticles) {
        Z3D_Log("[Particles] %08X: %u particles are more than the %u kept\n", key, g.mu32_MaxPart,
                ParticleGenerator::MaxParticles);
        in.ok = false;
        return;
    }
    // The product is formed in 64 bits so that a huge count cannot wrap round and pass. The check
    // comes before the allocation, which keeps a damaged count from asking for memory.
    if (stages > ParticleGenerator::MaxStages || !in.Fits(uint64_t(stages) * kLeastInlineStage)) {
        Z3D_Log("[Particles] %08X: %u stages are more than the file holds or the %u kept\n", key, stages,
                ParticleGenerator::MaxStages);
        in.ok = false;
        return;
    }
    if (!g.AllocStages(stages, false)) {
        in.ok = false;
        return;
    }
    for (uint32_t i = 0; i < stages && in.ok; ++i) ReadInlineStage(in, g.stages[i], v, loads);
    if (!in.ok) return;
    mth::Box box;
    // The stored box takes exactly 40 bytes; any other length counts as a damaged body.
    if (LOA_ReadBoundingBox(in.r, box, "po_SS->mpo_PAM->mt_BV") != 40) {
        in.ok = false;
        return;
    }
    g.mt_BV.minimum = box.minimum;
    g.mt_BV.maximum = box.maximum;
    g.mt_BV.centre = box.centre;
    s.rayCastKey = in.U32();
    if (in.ok && m.visual) {
        m.visual->object.SetMode(mode);
        m.visual->object.firstByte = second;
        if (v >= 45) m.visual->object.flags = mask;
    }
}

}  // namespace

bool PAR_ReadBody(PAR_ParticleModifier& m, StreamReader& r, uint32_t v, uint32_t key) {
    // Versions before 42 have no body read here and count as success, with no sub-systems. 42 to
    // 49 carry one generator inline, 50 names one by key, and later versions hold a table of
    // slots. After false the modifier may be half filled, and the caller has to delete it.
    if (v < 42) return true;
    BodyIn in{r};
    std::vector<PendingLoad> loads;
    if (v <= 50) {
        m.SetSubSystemCount(1);
        // Placed in the slot directly instead of through AddSubSystem, which would also choose an
        // id and refresh the modifier while it is still being read.
        PAR_SubSystem* s = m.subSystems[0] = new (std::nothrow) PAR_SubSystem(&m);
        if (!s) return false;
        if (v == 50) {
            const uint8_t mode = in.U8(), second = in.U8();
            const uint32_t mask = in.U32();
            s->rayCastKey = in.U32();
            const uint32_t generatorKey = in.U32();
            if (!in.ok) return false;
            if (m.visual) {
                m.visual->object.SetMode(mode);
                m.visual->object.firstByte = second;
                m.visual->object.flags = mask;
            }
            if (generatorKey != 0 && generatorKey != 0xFFFFFFFFu)
                loads.push_back({generatorKey, reinterpret_cast<void**>(&s->generator), &PAR_GeneratorLoad,
                                 "PAR_GeneratorLoad"});
        } else {
            auto* g = new (std::nothrow) ParticleGenerator;
            if (!g) return false;
            // Entered with one holder, this sub-system, before the body is read. If the read
            // fails, deleting the modifier then frees the generator through ReleaseGenerator like
            // any other.
            InlineHolders()[g] = 1;
            s->generator = g;
            ReadInlineGenerator(in, *s, *g, m, v, key, loads);
            if (!in.ok) return false;
        }
    } else {
        const uint32_t count = in.U32();
        // Each slot takes at least its 4-byte presence word, so a count that needs more than the
        // remaining bytes is refused before the loop starts.
        if (!in.ok || !in.Fits(uint64_t(count) * 4)) {
            Z3D_Log("[Particles] %08X: %u sub-system slots are more than the file holds\n", key, count);
            return false;
        }
        m.SetSubSystemCount(count);
        for (uint32_t i = 0; i < count; ++i) {
            // A zero presence word is all an empty slot stores; its entry stays null and the slot
            // numbers after it do not shift.
            if (!in.U32()) continue;
            if (!in.Fits(kLeastBlock)) return false;
            uint32_t generatorKey = 0;
            if (i >= PAR_ParticleModifier::MaxSubSystems) {
                // Slots past those kept are read past, in step with the stream.
                PAR_SubSystem spare(nullptr);
                // The generator key of a slot that is not kept is dropped, so nothing is loaded
                // for it.
                ReadSubSystemBlock(in, spare, m, generatorKey);
                continue;
            }
            PAR_SubSystem* s = m.subSystems[i] = new (std::nothrow) PAR_SubSystem(&m);
            if (!s) return false;
            ReadSubSystemBlock(in, *s, m, generatorKey);
            if (in.ok && generatorKey != 0 && generatorKey != 0xFFFFFFFFu)
                loads.push_back({generatorKey, reinterpret_cast<void**>(&s->generator), &PAR_GeneratorLoad,
                                 "PAR_GeneratorLoad"});
        }
        if (count > PAR_ParticleModifier::MaxSubSystems)
            Z3D_Log("[Particles] %08X: %u sub-system slots, the first %u kept\n", key, count,
                    PAR_ParticleModifier::MaxSubSystems);
        // From version 52 on mode and flags are stored once after the slots; blocks up to version
        // 2 carried them themselves.
        if (v >= 52) {
            const uint8_t mode = in.U8();
            const uint32_t mask = in.U32();
            if (in.ok && m.visual) {
                m.visual->object.SetMode(mode);
                m.visual->object.flags = mask;
            }
        }
        if (v >= 53 && m.visual) {
            m.visual->colour = in.U32();
            m.visual->sizeScale = in.F32();
        }
    }
    if (!in.ok) return false;
    // Reached only when every read succeeded. From here the loader may write to the slots, so the
    // sub-systems and generators they lie in have to stay in place.
    for (const PendingLoad& l : loads) wor::QueueLoad(l.key, nullptr, l.slot, l.callback, l.label);
    return true;
}

void* PAR_LoadModifier(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* m = MDF_ReadBegin<PAR_ParticleModifier>(request, reader, header);
    if (!m) return nullptr;
    // A modifier without a visual is refused here, so the body reader never starts on one.
    if (!m->visual || !PAR_ReadBody(*m, reader, m->version, request->key)) {
        Z3D_Log("[Particles] %08X: the particle modifier cannot be read; not loaded\n", request->key);
        MDF_LoadClose(reader);
        // Never counted by the loader: deleted directly.
        delete m;
        return nullptr;
    }
    MDF_LoadClose(reader);
    return m;
}
