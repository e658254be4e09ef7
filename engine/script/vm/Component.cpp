// The script engine type: instance data built from the model chain, the
// engine-type operations, the universe and the global libraries.

#include "script/vm/Component.h"
#include "script/lib/DesignStructLib.h"
#include "script/lib/MessageLib.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "anim/animation/TrackList.h"
#include "bigfile/LoaRead.h"
#include "core/Allocator.h"
#include "core/Config.h"
#include "kernel/EngineKernel.h"
#include "kernel/KeyRef.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Registry.h"
#include "script/vm/TriggerRun.h"
#include "script/vm/ScriptLibs.h"
#include "script/vm/Vm.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {

// Created on first use and never destroyed, so a component that dies during static teardown can
// still erase itself.
std::unordered_set<const void*>& LiveComponents() {
    static auto* s = [] {
        mem::KeepScope keep;
        return new std::unordered_set<const void*>;
    }();
    return *s;
}

SCR_Component* g_universe = nullptr;
// Holds one reference for each entry, given back in SCR_FreeGlobalLibraries.
std::vector<SCR_ProcBlock*> g_globalBlocks;

constexpr uint32_t kMaxChain = 64;
// Upper bound of 16777216 bytes for the variables of one instance's model chain.
constexpr uint32_t kMaxArea = 16u << 20;

// Gives zeroed memory of at least 4 bytes, so a layout of size 0 still asks for a real block. The
// result goes back through the same allocator's Free, not through delete.
uint8_t* AllocBytes(uint32_t n) {
    auto* p = static_cast<uint8_t*>(mem::GetAllocator().Alloc(std::max<uint32_t>(n, 4)));
    std::memset(p, 0, std::max<uint32_t>(n, 4));
    return p;
}

// The chain from the deepest base model to the head; empty when the chain
// is cyclic or too long.
std::vector<SCR_Model*> ChainFromBase(SCR_Model* head) {
    std::vector<SCR_Model*> chain;
    for (SCR_Model* m = head; m; m = m->base) {
        // A chain of 64 models passes; a 65th, or a model met twice, gives an empty result, and
        // callers that loop over it then do nothing.
        if (chain.size() >= kMaxChain || std::find(chain.begin(), chain.end(), m) != chain.end()) return {};
        chain.push_back(m);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Clears a slot whose object is not a live T and gives back the reference the slot held, so later
// code can use a non-null slot as a T.
template <typename T>
void KeepPart(T*& slot) {
    if (!slot || T::IsLive(slot)) return;
    wor::Release(slot);
    slot = nullptr;
}

// A chain that comes back to one of its models, or runs past the bound, is
// cut there: the link dropped holds a reference that would keep the models
// alive for ever.
void CutChain(SCR_Model* head, uint32_t key) {
    std::vector<SCR_Model*> seen;
    for (SCR_Model* m = head; m && m->base; m = m->base) {
        // Tested before the base is followed, since an object of another kind has no base member
        // to read.
        if (!SCR_Model::IsLive(m->base)) {  // a base key naming another kind
            wor::Release(m->base);
            m->base = nullptr;
            return;
        }
        seen.push_back(m);
        // For A with base B and B with base A, the walk notes A, then B, finds A among those seen
        // and cuts after B.
        if (seen.size() >= kMaxChain || std::find(seen.begin(), seen.end(), m->base) != seen.end()) {
            WOR_Log("[SCR] model chain of $k%08X is cyclic or too long; cut after $k%08X\n", key, m->key);
            SCR_Model* dropped = m->base;
            m->base = nullptr;
            wor::Release(dropped);
            return;
        }
    }
}

// Drops parts and base models that the loader delivered for keys naming
// resources of other kinds.
void KeepOwnKinds(SCR_Model* head) {
    // Follows base links without a bound, so CutChain has to run first.
    for (SCR_Model* m = head; m; m = m->base) {
        for (uint32_t i = 0; i < m->functionCount; ++i) KeepPart(m->functions[i]);
        for (uint32_t i = 0; i < m->blockCount; ++i) KeepPart(m->blocks[i]);
        for (uint32_t i = 0; i < m->ruleSetCount; ++i) KeepPart(m->ruleSets[i]);
        for (uint32_t i = 0; i < m->structSetCount; ++i) KeepPart(m->structSets[i]);
    }
}

uint32_t LayoutSize(const SCR_VarLayout* l) { return l ? l->byteSize : 0; }

// Names match without regard to case, and a null name matches nothing, not even another null.
bool SameName(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

const SCR_VarElement* FindIn(const SCR_VarLayout* l, const char* name) {
    if (!l) return nullptr;
    for (uint32_t i = 0; i < l->count; ++i)
        if (SameName(l->elements[i].name, name)) return &l->elements[i];
    return nullptr;
}

// Copies an own variable's initial value over the model variable's.
void ApplyOwn(const SCR_VarElement& own, const SCR_VarLayout* ownLayout, SCR_VarElement& model, uint8_t* area,
              uint32_t areaSize, uint32_t depth) {
    if (!ownLayout->initData || own.offset < ownLayout->baseOffset) return;
    // Own offsets count from the own layout's base: offset 108 with base 100 reads from byte 8 of
    // the initial data. The sums are made in 64 bits so that a large offset cannot wrap past the
    // bounds test.
    const uint64_t src = uint64_t(own.offset) - ownLayout->baseOffset;
    if (src + own.size > ownLayout->byteSize || uint64_t(model.offset) + model.size > areaSize) return;
    const uint8_t* from = ownLayout->initData + src;
    uint8_t* to = area + model.offset;
    // The two struct definitions differ in size, so a plain copy would put members in the wrong
    // places. Members are matched by name instead, and those without a partner keep the model's
    // value.
    if (own.TypeNumber() == SCR_TypeStruct && model.TypeNumber() == SCR_TypeStruct && own.nested && model.nested &&
        own.nested->byteSize != model.nested->byteSize && own.nested->byteSize && model.nested->byteSize && depth < 8) {
        // Arrays of structs are copied as far as both reach: 24 bytes of 8-byte structs against 32
        // bytes of 16-byte ones gives min(3, 2), so 2 elements.
        const uint32_t n = std::min(own.size / own.nested->byteSize, model.size / model.nested->byteSize);
        for (uint32_t k = 0; k < n; ++k)
            for (uint32_t i = 0; i < own.nested->count; ++i) {
                const SCR_VarElement& oe = own.nested->elements[i];
                const SCR_VarElement* me = FindIn(model.nested, oe.name);
                if (!me || oe.offset + uint64_t(oe.size) > own.nested->byteSize ||
                    me->offset + uint64_t(me->size) > model.nested->byteSize)
                    continue;
                std::memcpy(to + k * model.nested->byteSize + me->offset, from + k * own.nested->byteSize + oe.offset,
                            std::min(oe.size, me->size));
            }
        return;
    }
    std::memcpy(to, from, std::min(own.size, model.size));
}

// Visits the variables of the model chain, base model first, with both areas of the component.
// Variables of procedure blocks live in their own arrays and are reached through ForEachBlock.
template <typename Fn>
void ForEachElement(SCR_Component* c, Fn&& fn) {
    for (SCR_Model* m : ChainFromBase(c->model))
        if (m->vars)
            for (uint32_t i = 0; i < m->vars->count; ++i) fn(m->vars->elements[i], c->initArea, c->currentArea, c->areaSize);
}

// Each procedure block of the component's index with its place in the
// block data arrays.
template <typename Fn>
void ForEachBlock(SCR_Component* c, Fn&& fn) {
    for (uint32_t i = 0; i < c->blockIndex.Count(); ++i) {
        uint32_t at;
        // The payload is the block's position in blockInit, blockCurrent and blockSizes, copied
        // out as four raw bytes.
        std::memcpy(&at, c->blockIndex.GetPayload(i), 4);
        if (at < c->blockCount) fn(PTR32_Decode<SCR_ProcBlock>(c->blockIndex.GetKey(i)), at);
    }
}

}  // namespace

namespace scr {
// Remembers the last address found live. The destructor has to clear it, or a freed address would
// go on passing for a live component.
const void* LastLiveComponent = nullptr;
// Looks the address up without reading through it, so any pointer value may be asked about. Only a
// hit is remembered.
bool IsScriptComponentInSet(const void* p) {
    if (LiveComponents().count(p) == 0) return false;
    LastLiveComponent = p;
    return true;
}
}  // namespace scr

// ---------------------------------------------------------------- the type

SCR_Component::SCR_Component() {
    typeKey = SCR_EngineType;
    blockIndex.Init(4, 4, false);
    watched.Init(sizeof(SCR_WatchedVariable), 10, false);
    dynArrays.Init(sizeof(uint32_t), 10, false);
    mem::KeepScope keep;  // the set's own blocks
    // Stored as the MDF address because lookups are made with MDF pointers; the destructor erases
    // the same address.
    LiveComponents().insert(static_cast<const MDF*>(this));
}

SCR_Component::~SCR_Component() {
    const MDF* self = this;
    if (scr::LastLiveComponent == self) scr::LastLiveComponent = nullptr;
    LiveComponents().erase(self);
}

MDF* SCR_CreatePrototype() { return new (std::nothrow) SCR_Component; }

void SCR_InstallEngineType() {
    ViD_SetEngineTypeFactory(SCR_EngineType, &SCR_CreatePrototype);
    ViD_SetEngineTypeFactory(DST_TypeKey, &DST_CreatePrototype);
    ViD_SetEngineTypeFactory(MSSG_TypeKey, &MSSG_CreatePrototype);
}

void SCR_Component::Unregister(bool deleteSelf) {
    // Only the release that drops the last reference goes on to free the data. Without deleteSelf
    // the object itself stays, with its instance data gone.
    if (!wor::Release(this)) return;
    SCR_FreeInstanceData(this);
    if (deleteSelf) delete this;
}

void SCR_Component::Reinit() {
    MDF_ReinitBase(this);
    SCR_StartInstance(this);
}

void SCR_StartInstance(SCR_Component* c) { c->StartTracks(); }

// Puts the instance back to its starting state: tracks at the model's initial ones, variables from
// the initial areas, rules at their first word, groups without a current entry. It needs the
// arrays built by SCR_SetupInstance and does nothing without a model.
void SCR_Component::StartTracks() {
    if (!model) return;
    for (uint32_t s = 0; s < SCR_TrackSlots; ++s) {
        current[s] = model->init[s];
        // Execution starts at the first code word of the track; an empty slot has nothing to
        // resume.
        resume[s] = current[s] ? current[s]->code.words : nullptr;
        timer[s] = 0.0f;
        changed[s] = 0;
        previous[s] = nullptr;
        exitResume[s] = nullptr;
        exitTimer[s] = 0.0f;
        entered[s] = 0.0f;
    }
    SCR_ResetVariables(this, false);
    for (uint32_t i = 0; i < ruleCount; ++i) {
        rules[i].resume = rules[i].rule ? rules[i].rule->exec.words : nullptr;
        rules[i].timer = 0.0f;
        // The flags are assigned as a whole, so a pause set while running is lost unless the rule
        // asks to start paused.
        rules[i].flags = (rules[i].rule && (rules[i].rule->flags & SCR_RulePausedAtReinit)) ? uint32_t(SCR_RulePaused) : 0u;
    }
    for (uint32_t i = 0; i < groupCount; ++i) groups[i].current = -1;
    std::memset(intParams, 0, sizeof intParams);
    std::memset(floatParams, 0, sizeof floatParams);
    for (auto& v : vectorParams) v = mth::Vector3{};
    faulted = 0;
    SCR_ScriptLibsReinit(this);
}

// Bit 0x10000 decides which list the component needs, and Update and PostUpdate test the same bit,
// so exactly one of the two runs the script.
uint32_t SCR_Component::GetRequirements() { return (flags & 0x10000) ? uint32_t(MDF_NeedRenderList) : uint32_t(MDF_NeedApplyList); }

void SCR_Component::RegisterScriptLibrary() { SCR_RegisterCoreLibrary(); }

void SCR_Component::Update() {
    if (!(flags & 0x10000)) SCR_UpdateInstance(this);
}

void SCR_Component::PostUpdate() {
    if (flags & 0x10000) SCR_UpdateInstance(this);
}

MDF* SCR_Component::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<SCR_Component>(newOwner, existing);
}

MDF* SCR_Component::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<SCR_Component*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    copy->model = model;
    // Each instance holds its own reference to the model, which SCR_FreeInstanceData gives back.
    if (model) wor::AddRef(model);
    copy->ownVars = SCR_CopyVarLayout(ownVars);
    copy->resourceKey = resourceKey;
    if (initArea) {
        copy->areaSize = areaSize;
        // The source's initial area is already resolved, so it is copied as it is and not resolved
        // again. The current area stays zeroed until StartTracks or a variable reset fills it.
        copy->initArea = AllocBytes(areaSize);
        std::memcpy(copy->initArea, initArea, areaSize);
        copy->currentArea = AllocBytes(areaSize);
        // The copied bytes name the same resources, so the copy takes references of its own to
        // match the release when it is freed.
        for (SCR_Model* m : ChainFromBase(model)) SCR_AddDataRefs(m->vars, copy->initArea);
    }
    if (blockCount) {
        copy->blockCount = blockCount;
        copy->blockInit = new uint8_t*[blockCount];
        copy->blockCurrent = new uint8_t*[blockCount];
        copy->blockSizes = new uint32_t[blockCount];
        copy->blockPair = {copy->blockInit, copy->blockCurrent};
        copy->blockIndex.Reserve(blockCount);
        // Moves whenever a block index is built or freed, as in SCR_SetupInstance and
        // SCR_FreeInstanceData too.
        ++SCR_BlockIndexGeneration;
        // The payloads are copied unchanged, so each block keeps its position and the arrays
        // filled below line up with the index.
        for (uint32_t i = 0; i < blockIndex.Count(); ++i) copy->blockIndex.Insert(blockIndex.GetKey(i), blockIndex.GetPayload(i));
        for (uint32_t i = 0; i < blockCount; ++i) {
            copy->blockSizes[i] = blockSizes[i];
            copy->blockInit[i] = AllocBytes(blockSizes[i]);
            std::memcpy(copy->blockInit[i], blockInit[i], blockSizes[i]);
            copy->blockCurrent[i] = AllocBytes(blockSizes[i]);
        }
    }
    if (ruleCount) {
        copy->ruleCount = ruleCount;
        copy->rules = new SCR_RuleInstance[ruleCount];
        for (uint32_t i = 0; i < ruleCount; ++i) {
            copy->rules[i] = rules[i];
            // The rest of the rule state is copied, but the link stays with the original.
            copy->rules[i].link = nullptr;
        }
    }
    if (groupCount) {
        copy->groupCount = groupCount;
        copy->groups = new SCR_GroupState[groupCount];
        std::copy(groups, groups + groupCount, copy->groups);
    }
    MDF_CopyBase(this, newOwner, copy);
    return copy;
}

uint32_t SCR_Component::ScriptQuery(uint32_t word) {
    (void)word;
    return 0;
}

void SCR_Component::ScriptCommand(uint32_t key, uint32_t offset, uint32_t source, uint32_t length) {
    if (key != resourceKey || !model || !currentArea || !source) return;
    // Added in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and pass
    // the test.
    if (uint64_t(offset) + length > areaSize) return;
    std::memcpy(currentArea + offset, PTR32_Decode<const void>(source), length);
}

void SCR_Component::SetInt(uint32_t param, int32_t value) {
    // There are four parameters of each kind; an index of 4 or more is ignored, here and in the
    // two setters below.
    if (param < 4) intParams[param] = value;
}
void SCR_Component::SetFloat(uint32_t param, float value) {
    if (param < 4) floatParams[param] = value;
}
void SCR_Component::SetVector(uint32_t param, const mth::Vector3& value) {
    if (param < 4) vectorParams[param] = value;
}

void SCR_Component::OnApplyChanged(uint32_t active, uint32_t second) {
    (void)second;
    EngineKernel* k = ENG_GetKernel();
    if (k && k->listenerNotify) MDF_NotifyListeners(this, active ? 0x14FFFF : 0x15FFFF, 0);
}

void SCR_Component::OnRenderChanged(uint32_t active) {
    Refresh(1);
    EngineKernel* k = ENG_GetKernel();
    if (k && k->listenerNotify) MDF_NotifyListeners(this, active ? 0x16FFFF : 0x17FFFF, 0);
}

void SCR_Component::OnFatherChanged(OBJ* oldObject, OBJ* newObject) {
    SCR_ReplaceObjectInVariables(this, oldObject, newObject);
}

void SCR_Component::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, &SCR_LoadComponent, "SCR_LoadComponent");
}

// A loaded instance starts at once: its object may never be reset.
void SCR_Component::OnLoaded() {
    // Setup has to come first: StartTracks reads the model, the areas and the rule arrays that it
    // builds.
    SCR_SetupInstance(this);
    StartTracks();
}

// ---------------------------------------------------------------- loading

void* SCR_LoadComponent(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<SCR_Component>(request, reader, header);
    if (!c) return nullptr;
    c->resourceKey = request->key;
    // The stream is read in a fixed order: model key, own variables, then a section present when
    // the version is not 0.
    uint32_t modelKey = 0;
    LOA_ReadU32(reader, modelKey);
    // The model is only queued here and written into c->model later, so the work that needs it
    // waits for OnLoaded.
    if (modelKey)
        wor::QueueLoad(modelKey, nullptr, reinterpret_cast<void**>(&c->model), &SCR_LoadModel, "SCR_LoadModel");
    c->ownVars = SCR_ReadVarLayout(reader, &header, -1);
    if (c->version != 0) {
        uint32_t n = 0;
        LOA_ReadU32(reader, n);
        // The length is limited to the bytes left, so a count larger than the data cannot read
        // past its end.
        reader.ReadSection(nullptr, std::min(n, reader.Remaining()), Stream::kReadDebugOnly);
    }
    MDF_LoadClose(reader);
    return c;
}

// Answers the block's index into the block data arrays, or -1 for a null argument or a block that
// is not in the index, such as one without variables.
int32_t SCR_BlockPosition(SCR_Component* c, const SCR_ProcBlock* block) {
    if (!c || !block || c->blockIndex.Count() == 0) return -1;
    const void* p = c->blockIndex.Find(PTR32_Encode(block, "block index"));
    if (!p) return -1;
    uint32_t at;
    std::memcpy(&at, p, 4);
    return static_cast<int32_t>(at);
}

// Builds the instance from its model chain. The order matters: the chain is made finite and freed
// of foreign kinds before anything walks it, the raw initial values are put together, and only
// then are stored keys resolved. Without a usable model the instance is left without one, and
// StartTracks then does nothing.
void SCR_SetupInstance(SCR_Component* c) {
    if (!c->model) return;
    if (!SCR_Model::IsLive(c->model)) {
        wor::Release(c->model);
        c->model = nullptr;
        return;
    }
    CutChain(c->model, c->resourceKey);
    KeepOwnKinds(c->model);
    std::vector<SCR_Model*> chain = ChainFromBase(c->model);
    // 1. Base offsets, deepest first; a stored offset that differs shifts
    // the layout's elements (each model once: the first placement stays).
    uint64_t total = 0;
    for (SCR_Model* m : chain) {
        SCR_VarLayout* l = m->vars;
        // The running total is 64 bits wide and limited here, so the cast cannot wrap even when
        // the sum is over the bound; that case is turned away after the loop.
        const uint32_t at = static_cast<uint32_t>(std::min<uint64_t>(total, kMaxArea));
        // A layout belongs to the model, which other instances may share, so flag 2 lets it be
        // moved only once. A second shift would corrupt the offsets that running instances use.
        if (l && !(m->flags & 2)) {
            m->flags |= 2;
            if (l->baseOffset != 0xFFFFFFFFu && l->baseOffset != at) {
                // With base models of 32 and 16 bytes, the third starts at 48. If its stored base
                // was 40, the shift is 8 and an element at 44 moves to 52.
                const int64_t shift = int64_t(at) - int64_t(l->baseOffset);
                for (uint32_t i = 0; i < l->count; ++i)
                    l->elements[i].offset = static_cast<uint32_t>(int64_t(l->elements[i].offset) + shift);
            }
            l->baseOffset = at;
        }
        m->areaOffset = at;
        total += LayoutSize(l);
    }
    if (total > kMaxArea) {
        WOR_Log("[SCR] variables of $k%08X exceed %u bytes; the instance does not run\n", c->resourceKey, kMaxArea);
        // No area has been allocated yet, so with the model dropped SCR_FreeInstanceData has just
        // the own variables to free.
        SCR_ReleaseModel(c->model);
        c->model = nullptr;
        return;
    }
    // 2. Areas.
    c->areaSize = static_cast<uint32_t>(total);
    c->initArea = AllocBytes(c->areaSize);
    c->currentArea = AllocBytes(c->areaSize);
    for (SCR_Model* m : chain)
        if (m->vars && m->vars->initData && uint64_t(m->areaOffset) + m->vars->byteSize <= c->areaSize)
            std::memcpy(c->initArea + m->areaOffset, m->vars->initData, m->vars->byteSize);
    // 3. Own variables override the model's of the same name.
    if (c->ownVars)
        for (uint32_t i = 0; i < c->ownVars->count; ++i) {
            // Runs after the model data was copied, which would otherwise overwrite these values,
            // and before resolving, because own values still hold keys too.
            SCR_VarElement& own = c->ownVars->elements[i];
            own.modelVariable = SCR_FindVariable(c, own.name);
            if (own.modelVariable) ApplyOwn(own, c->ownVars, *own.modelVariable, c->initArea, c->areaSize, 0);
        }
    // 4. Block data of the blocks with variables.
    uint32_t blocks = 0;
    for (SCR_Model* m : chain) {
        // Negative means not counted yet; the result is kept in the model for later instances.
        if (m->blocksWithData < 0) {
            m->blocksWithData = 0;
            for (uint32_t i = 0; i < m->blockCount; ++i)
                if (m->blocks[i] && LayoutSize(m->blocks[i]->vars)) ++m->blocksWithData;
        }
        blocks += static_cast<uint32_t>(m->blocksWithData);
    }
    if (blocks) {
        // The count is an upper bound, since a block listed by two models gets one position. For
        // such a pair blocks is 2 and blockCount ends at 1, with the last slot left null.
        c->blockInit = new uint8_t*[blocks]();
        c->blockCurrent = new uint8_t*[blocks]();
        c->blockSizes = new uint32_t[blocks]();
        c->blockPair = {c->blockInit, c->blockCurrent};
        c->blockIndex.Reserve(blocks);
        ++SCR_BlockIndexGeneration;
        for (SCR_Model* m : chain)
            for (uint32_t i = 0; i < m->blockCount; ++i) {
                SCR_ProcBlock* b = m->blocks[i];
                if (!b || !LayoutSize(b->vars) || SCR_BlockPosition(c, b) >= 0) continue;
                // Positions are given out in chain order, and the same number indexes all three
                // arrays.
                const uint32_t at = c->blockCount++;
                c->blockIndex.Insert(PTR32_Encode(b, "block index"), &at);
                c->blockSizes[at] = b->vars->byteSize;
                c->blockInit[at] = AllocBytes(b->vars->byteSize);
                if (b->vars->initData) std::memcpy(c->blockInit[at], b->vars->initData, b->vars->byteSize);
                c->blockCurrent[at] = AllocBytes(b->vars->byteSize);
            }
    }
    // 5. Link; 6. resolve the initial data.
    SCR_LinkModel(c->model);
    for (SCR_Model* m : chain) SCR_ResolveVariables(m->vars, c->initArea, c->areaSize);
    ForEachBlock(c, [c](SCR_ProcBlock* b, uint32_t at) {
        // A copy is changed, because the layout belongs to the block, which other instances may
        // share.
        SCR_VarLayout view = *b->vars;
        view.baseOffset = 0;
        SCR_ResolveVariables(&view, c->blockInit[at], c->blockSizes[at]);
    });
    // 7, 8. Rule instances and group states.
    uint32_t rules = 0, groups = 0;
    for (SCR_Model* m : chain)
        for (uint32_t i = 0; i < m->ruleSetCount; ++i)
            if (SCR_RuleSet* s = m->ruleSets[i]) {
                // Counted first so that both arrays are allocated once at their exact size;
                // ruleCount and groupCount then serve as fill positions in the second walk.
                rules += s->ruleCount;
                groups += s->groupCount;
            }
    if (rules) c->rules = new SCR_RuleInstance[rules];
    if (groups) c->groups = new SCR_GroupState[groups];
    for (SCR_Model* m : chain)
        for (uint32_t i = 0; i < m->ruleSetCount; ++i) {
            SCR_RuleSet* s = m->ruleSets[i];
            if (!s) continue;
            for (uint32_t r = 0; r < s->ruleCount; ++r) {
                SCR_RuleInstance& ri = c->rules[c->ruleCount];
                ri.rule = &s->rules[r];
                ri.resume = s->rules[r].exec.words;
                // Base models come first, so their rules get the same numbers whichever model
                // heads the chain.
                ri.index = c->ruleCount;
                s->rules[r].instanceIndex = c->ruleCount++;
            }
            for (uint32_t g = 0; g < s->groupCount; ++g) {
                // -1 stands for no current entry, the same value StartTracks sets.
                c->groups[c->groupCount] = {&s->groups[g], -1};
                s->groups[g].stateIndex = c->groupCount++;
            }
        }
}

// Turns stored keys into encoded pointers in place, by variable type. An area may be resolved only
// once: a second pass would take the pointers for keys. Elements that reach past the area are
// skipped.
void SCR_ResolveVariables(const SCR_VarLayout* layout, uint8_t* area, uint32_t areaSize) {
    if (!layout || !area) return;
    EngineKernel* k = ENG_GetKernel();
    for (uint32_t i = 0; i < layout->count; ++i) {
        const SCR_VarElement& e = layout->elements[i];
        if (uint64_t(e.offset) + e.size > areaSize) continue;
        uint8_t* p = area + e.offset;
        const uint32_t type = e.TypeNumber();
        const int32_t pos = SCR_FindFunctionIndexExact(e.typeId);
        const SCR_FunctionEntry* entry = pos >= 0 ? SCR_EntryAt(static_cast<uint32_t>(pos)) : nullptr;
        if (type == SCR_TypeStruct) {
            // An empty nested layout would make the count below a division by zero.
            if (!e.nested || !e.nested->byteSize) continue;
            for (uint32_t n = 0; n < e.size / e.nested->byteSize; ++n) {
                SCR_VarLayout view = *e.nested;
                view.baseOffset = 0;
                uint8_t* at = p + n * e.nested->byteSize;
                // The nested offsets are relative to their element.
                SCR_ResolveVariables(&view, at, e.nested->byteSize);
            }
        } else if (type == SCR_TypeTrackList || type == SCR_TypeTrackList2) {
            // A variable may be an array, so its size is walked in 4-byte slots; 12 bytes hold
            // three lists.
            for (uint32_t k4 = 0; k4 + 4 <= e.size; k4 += 4) {
                uint32_t key;
                std::memcpy(&key, p + k4, 4);
                auto* list = static_cast<ANI_TrackList*>(key ? wor::Find(key) : nullptr);
                // The key may name nothing or a resource of another kind; either way the slot ends
                // up null.
                if (!ANI_TrackList::IsLive(list)) list = nullptr;
                if (list) {
                    // The area holds a reference to each list it names; Clone adds to these for
                    // the copied area.
                    wor::AddRef(list);
                    if (type == SCR_TypeTrackList2) ANI_TrackListResolve(list);
                }
                const uint32_t w = PTR32_Encode(list, "track list");
                std::memcpy(p + k4, &w, 4);
            }
        } else if (type == SCR_TypeCurve || type == SCR_TypeImage) {
            std::memset(p, 0, e.size);  // no loader for these in this build
        } else if (entry && (entry->extra & SCR_ExtraKeyOperand)) {
            for (uint32_t k4 = 0; k4 + 4 <= e.size; k4 += 4) {
                uint32_t w;
                std::memcpy(&w, p + k4, 4);
                // These are not keys and stay as stored: an object reference holding 3 remains 3,
                // and so does a component reference with its low bit set.
                if ((type == SCR_TypeObjectRef && w >= 1 && w <= 5) || (type == SCR_TypeComponentRef && (w & 1))) continue;
                ENG_ResolveKeyRef(k, &w, -1, nullptr);
                std::memcpy(p + k4, &w, 4);
            }
        } else if (type == SCR_TypeStock) {
            for (uint32_t k4 = 0; k4 + SCR_SizeStock <= e.size; k4 += SCR_SizeStock)
                SCR_ResolveStock(reinterpret_cast<SCR_Stock*>(p + k4));
        } else if (type == SCR_TypeTrigger) {
            for (uint32_t k4 = 0; k4 + SCR_SizeTrigger <= e.size; k4 += SCR_SizeTrigger) {
                // A trigger is a signal followed by a stock, and both parts hold stored values to
                // bind.
                auto* t = reinterpret_cast<SCR_Trigger*>(p + k4);
                SCR_BindStoredSignal(&t->head);
                SCR_ResolveStock(&t->stock);
            }
        } else if (type == SCR_TypeSignal) {
            for (uint32_t k4 = 0; k4 + SCR_SizeSignal <= e.size; k4 += SCR_SizeSignal)
                SCR_BindStoredSignal(reinterpret_cast<SCR_Signal*>(p + k4));
        }
    }
}

// ---------------------------------------------------------------- variables

SCR_VarElement* SCR_FindVariable(SCR_Component* c, const char* name) {
    if (!c || !name) return nullptr;
    uint32_t guard = 0;
    // Searches from the head towards the base, so a variable of a derived model hides one of the
    // same name further down. The guard ends the walk on a chain that was not cut.
    for (SCR_Model* m = c->model; m && guard < kMaxChain; m = m->base, ++guard)
        if (m->vars)
            for (uint32_t i = 0; i < m->vars->count; ++i)
                if (SameName(m->vars->elements[i].name, name)) return &m->vars->elements[i];
    return nullptr;
}

namespace {

void ResetLayout(SCR_Component* c, const SCR_VarLayout* l, uint8_t* init, uint8_t* current, uint32_t size,
                 bool onlyFlagged) {
    if (!l) return;
    const bool fillWatched = c->watched.Count() == 0;
    for (uint32_t i = 0; i < l->count; ++i) {
        SCR_VarElement& e = l->elements[i];
        if (uint64_t(e.offset) + e.size > size) continue;
        if (fillWatched && (e.flags & SCR_VarWatched)) {
            SCR_WatchedVariable w{&e, current};
            c->watched.Push(&w);
        }
        if (onlyFlagged && !(e.flags & SCR_VarResetOnGame)) continue;
        if (e.TypeNumber() == SCR_TypeDynArray) {
            for (uint32_t k = 0; k + SCR_SizeDynArray <= e.size; k += SCR_SizeDynArray) {
                auto* a = reinterpret_cast<SCR_DynArray*>(current + e.offset + k);
                // The array is emptied rather than overwritten with its initial bytes, which would
                // lose the pointer to its storage.
                a->count = 0;
                const uint32_t word = PTR32_Encode(a, "dynamic array");
                // Listed once, because SCR_FreeInstanceData frees the storage of each listed array
                // and a duplicate would be freed twice.
                if (c->dynArrays.Find(&word) < 0) c->dynArrays.Push(&word);
            }
        } else {
            std::memcpy(current + e.offset, init + e.offset, e.size);
        }
    }
}

}  // namespace

// Copies initial values over current ones for the model chain and then for the block data. With
// onlyFlagged, variables without SCR_VarResetOnGame keep their value.
void SCR_ResetVariables(SCR_Component* c, bool onlyFlagged) {
    if (!c->model || !c->currentArea) return;
    for (SCR_Model* m : ChainFromBase(c->model)) ResetLayout(c, m->vars, c->initArea, c->currentArea, c->areaSize, onlyFlagged);
    ForEachBlock(c, [c, onlyFlagged](SCR_ProcBlock* b, uint32_t at) {
        ResetLayout(c, b->vars, c->blockInit[at], c->blockCurrent[at], c->blockSizes[at], onlyFlagged);
    });
}

void SCR_CopyVariables(SCR_Component* destination, MDF* source) {
    // The cast below relies on these tests, since the source may be any engine type.
    if (!destination || !source || source->typeKey != SCR_EngineType || !scr::IsScriptComponent(source)) return;
    auto* s = static_cast<SCR_Component*>(source);
    // Both must share one model, as the copy goes by offset and offsets agree only within the same
    // chain.
    if (s->model != destination->model || !s->currentArea || !destination->currentArea) return;
    ForEachElement(destination, [&](const SCR_VarElement& e, uint8_t*, uint8_t* current, uint32_t size) {
        // Dynamic arrays are left out: a byte copy would make two instances own the same storage.
        if (e.TypeNumber() == SCR_TypeDynArray || uint64_t(e.offset) + e.size > size || size > s->areaSize) return;
        std::memcpy(current + e.offset, s->currentArea + e.offset, e.size);
    });
}

void SCR_ReplaceObjectInVariables(SCR_Component* c, OBJ* oldObject, OBJ* newObject) {
    if (!c->model) return;
    // Variables hold objects as encoded 32-bit words, so the words are compared without decoding
    // each slot.
    const uint32_t oldWord = PTR32_Encode(oldObject, "replaced object");
    const uint32_t newWord = PTR32_Encode(newObject, "replacing object");
    auto replace = [&](uint8_t* area, const SCR_VarElement& e) {
        const uint32_t type = e.TypeNumber();
        if (type == SCR_TypeObjectRef) {
            for (uint32_t k = 0; k + 4 <= e.size; k += 4) {
                uint32_t w;
                std::memcpy(&w, area + e.offset + k, 4);
                if (w == oldWord) std::memcpy(area + e.offset + k, &newWord, 4);
            }
        } else if (type == SCR_TypeTrigger) {
            for (uint32_t k = 0; k + SCR_SizeTrigger <= e.size; k += SCR_SizeTrigger) {
                auto* t = reinterpret_cast<SCR_Trigger*>(area + e.offset + k);
                for (uint32_t& o : t->stock.objects)
                    if (o == oldWord) o = newWord;
            }
        }
    };
    ForEachElement(c, [&](const SCR_VarElement& e, uint8_t* init, uint8_t* current, uint32_t size) {
        if (uint64_t(e.offset) + e.size > size) return;
        // The initial area is changed too, or the next reset would bring the old object back.
        replace(init, e);
        replace(current, e);
    });
}

// ---------------------------------------------------------------- freeing

namespace {

// The watched variables' last values, one line an instance.
void LogWatched(SCR_Component* c) {
    if (c->watched.Count() == 0) return;
    char line[400];
    int n = std::snprintf(line, sizeof line, "[SCR] instance $k%08X ends:", c->resourceKey);
    // Stops when fewer than 81 bytes are left. An entry takes at most 80 characters: a comma, a
    // space, 63 of the name, three around the equals sign and 12 of the value.
    for (uint32_t i = 0; i < c->watched.Count() && n > 0 && n < int(sizeof line) - 80; ++i) {
        const SCR_WatchedVariable& w = c->watched.Get<SCR_WatchedVariable>(i);
        const SCR_VarElement& e = *w.element;
        // The area may be that of a procedure block; those entries and variables shorter than one
        // word are passed over.
        if (w.area != c->currentArea || uint64_t(e.offset) + 4 > c->areaSize || e.size < 4) continue;
        uint32_t word;
        std::memcpy(&word, w.area + e.offset, 4);
        float f;
        std::memcpy(&f, &word, 4);
        if (e.TypeNumber() == SCR_TypeFloat)
            n += std::snprintf(line + n, sizeof line - size_t(n), "%s %.63s = %g", i ? "," : "", e.name ? e.name : "?", f);
        else
            n += std::snprintf(line + n, sizeof line - size_t(n), "%s %.63s = %d", i ? "," : "", e.name ? e.name : "?",
                               static_cast<int32_t>(word));
    }
    WOR_Log("%s\n", line);
}

}  // namespace

// Gives back what SCR_SetupInstance or Clone built and clears the fields, so the object can be set
// up again, as SCR_LoadUniverse does. The order follows use: contents before areas, and the model
// last, since its layouts describe what has to be released.
void SCR_FreeInstanceData(SCR_Component* c) {
    SCR_ScriptLibsFree(c);
    MDF_Unregister(c);
    // The watched values are read from the current area, so they are logged before it is freed.
    if (c->model) LogWatched(c);
    // Without a model no areas, blocks or rules were built.
    if (!c->model) {
        SCR_FreeVarLayout(c->ownVars);
        c->ownVars = nullptr;
        return;
    }
    for (uint32_t i = 0; i < c->dynArrays.Count(); ++i) {
        const uint32_t word = c->dynArrays.Get<uint32_t>(i);
        // The array headers lie inside the current areas, so their storage has to go before those
        // areas do.
        SCR_FreeDynArrayStorage(PTR32_Decode<SCR_DynArray>(word));
    }
    c->dynArrays.Free();
    c->watched.Free();
    SCR_FreeVarLayout(c->ownVars);
    c->ownVars = nullptr;
    // Needs both the initial area, which names the resources, and the model chain, whose layouts
    // say where.
    if (c->initArea)
        for (SCR_Model* m : ChainFromBase(c->model)) SCR_ReleaseDataRefs(m->vars, c->initArea);
    for (uint32_t i = 0; i < c->blockCount; ++i) {
        mem::GetAllocator().Free(c->blockInit[i]);
        mem::GetAllocator().Free(c->blockCurrent[i]);
    }
    delete[] c->blockInit;
    delete[] c->blockCurrent;
    delete[] c->blockSizes;
    c->blockInit = c->blockCurrent = nullptr;
    c->blockSizes = nullptr;
    c->blockCount = 0;
    c->blockPair = {nullptr, nullptr};
    c->blockIndex.Free();
    ++SCR_BlockIndexGeneration;
    mem::GetAllocator().Free(c->initArea);
    mem::GetAllocator().Free(c->currentArea);
    c->initArea = c->currentArea = nullptr;
    c->areaSize = 0;
    delete[] c->rules;
    delete[] c->groups;
    c->rules = nullptr;
    c->groups = nullptr;
    c->ruleCount = c->groupCount = 0;
    SCR_ReleaseModel(c->model);
    c->model = nullptr;
    // Tracks and resume points lead into the model's code, which may be gone now.
    for (auto& f : c->current) f = nullptr;
    for (auto& r : c->resume) r = nullptr;
}

// ---------------------------------------------------------------- universe

SCR_Component* SCR_Universe() { return g_universe; }

void SCR_LoadUniverse() {
    const uint32_t key = CFG_GetHex("SCR_Universe");
    if (key == 0) return;
    if (!g_universe) g_universe = new SCR_Component;
    // The object is reused on a second load, so its former data and model go first; the queue then
    // writes into an empty slot.
    SCR_FreeInstanceData(g_universe);
    wor::QueueLoad(key, nullptr, reinterpret_cast<void**>(&g_universe->model), &SCR_LoadModel, "SCR_LoadModel");
    // Runs the queued load now, because OnLoaded below needs the model in place.
    wor::ProcessRequests();
    g_universe->resourceKey = key;
    g_universe->OnLoaded();
    g_universe->Reinit();
    g_universe->typeKey = SCR_EngineType;
}

void SCR_UpdateUniverse() {
    if (g_universe && !(g_universe->flags & 0x10000) && g_universe->model) SCR_UpdateInstance(g_universe);
}

void SCR_FreeUniverse() {
    if (!g_universe) return;
    // The universe is deleted directly and not through its reference count, so its data has to be
    // freed by hand first.
    SCR_FreeInstanceData(g_universe);
    delete g_universe;
    g_universe = nullptr;
}

uint32_t SCR_GlobalBlockCount() { return static_cast<uint32_t>(g_globalBlocks.size()); }
SCR_ProcBlock* SCR_GlobalBlock(uint32_t index) { return index < g_globalBlocks.size() ? g_globalBlocks[index] : nullptr; }

void SCR_LoadGlobalLibraries() {
    const uint32_t key = CFG_GetHex("SCR_GlobalLibrary");
    if (key == 0) return;
    StreamReader reader;
    ResourceHeader header;
    Stream* s = wor::OpenResource(key, "Script global library", reader, header, false);
    if (!s) return;
    // Keys are gathered first and queued only after the entry has been closed.
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < header.GetEntryCount(); ++i) {
        const ResourceEntry& e = header.GetEntries()[i];
        if (e.key && !(e.flags & ResourceEntry::kPassOver) && e.info == 0xFFFFFFFFu) keys.push_back(e.key);
    }
    wor::CloseEntry(s);
    // Sized at once, because the loader writes through addresses of its elements; growing it
    // before the requests have run would leave those dangling.
    std::vector<SCR_ProcBlock*> loaded(keys.size(), nullptr);
    for (size_t i = 0; i < keys.size(); ++i)
        wor::QueueLoad(keys[i], nullptr, reinterpret_cast<void**>(&loaded[i]), &SCR_LoadProcBlock, "SCR_LoadProcBlock");
    wor::ProcessRequests();
    for (SCR_ProcBlock*& b : loaded) {
        if (!b) continue;
        if (!SCR_ProcBlock::IsLive(b)) {
            wor::Release(b);
            continue;
        }
        const uint32_t size = LayoutSize(b->vars);
        // A block that already has shared data, for example one listed twice, keeps it along with
        // its current values.
        if (!b->sharedInit) {
            b->sharedInit = AllocBytes(size);
            b->sharedCurrent = AllocBytes(size);
            if (b->vars && b->vars->initData) std::memcpy(b->sharedInit, b->vars->initData, size);
        }
        // The pair holds the addresses of the two pointers, not the pointers themselves, so it
        // follows them if they change.
        b->sharedPair = {&b->sharedInit, &b->sharedCurrent};
        for (uint32_t p = 0; p < b->procCount; ++p) {
            // Marks each procedure as working on the block's shared data instead of data held per
            // instance.
            b->procs[p].flags |= SCR_ProcSharedData;
            SCR_LinkCode(b->procs[p].code, b->procs[p].locals);
        }
        g_globalBlocks.push_back(b);
    }
}

void SCR_FreeGlobalLibraries() {
    // A block that someone else still references survives; this drops just the reference held by
    // the list.
    for (SCR_ProcBlock* b : g_globalBlocks)
        if (wor::Release(b)) SCR_FreeProcBlock(b);
    g_globalBlocks.clear();
    g_globalBlocks.shrink_to_fit();
}

void SCR_ReloadGlobalLibraries() {
    // Freed first because loading appends to the list, which would otherwise hold the old blocks
    // as well.
    SCR_FreeGlobalLibraries();
    SCR_LoadGlobalLibraries();
}

void SCR_ResetForNewGame() {
    ++SCR_Generation;
    SCR_ScriptLibsReset();
    // Only variables flagged for it return to their initial value, here and in the global blocks
    // below; the rest carry over into the new game.
    if (g_universe && g_universe->model) SCR_ResetVariables(g_universe, true);
    for (SCR_ProcBlock* b : g_globalBlocks) {
        if (!b->vars) continue;
        for (uint32_t i = 0; i < b->vars->count; ++i) {
            const SCR_VarElement& e = b->vars->elements[i];
            // Shared areas are byteSize long, so an element reaching past that is left alone.
            if ((e.flags & SCR_VarResetOnGame) && uint64_t(e.offset) + e.size <= b->vars->byteSize)
                std::memcpy(b->sharedCurrent + e.offset, b->sharedInit + e.offset, e.size);
        }
    }
}
