/*
 * Adapters that native AI libraries call to reach the engine, plus the code that hands them out.
 * Components, blocks and signals cross the boundary as untyped pointers, and the adapters cast
 * them back, mostly answering null or 0 when there is nothing to work on. Several read the running
 * VM (SCR_VM, its current frame, the wait context), so their answer depends on which script is
 * executing at the moment of the call. SCR_AIDll_FixedCallbacks stores the adapters by slot, while
 * SCR_AIDll_NativeByName searches the function registry instead.
 */
#include "script/vm/AIDllCallbacks.h"

#include <cstring>

#include "bigfile/Loader.h"
#include "core/Allocator.h"
#include "script/vm/Component.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/NativeAI.h"
#include "script/vm/Registry.h"
#include "script/vm/Vm.h"

namespace {

// The cast goes through MDF because the untyped pointer is taken to hold an MDF address; casting
// straight to SCR_Component would skip any base-class offset.
SCR_Component* Script(void* component) {
    return scr::IsScriptComponent(component) ? static_cast<SCR_Component*>(static_cast<MDF*>(component)) : nullptr;
}

void* Allocate(uint32_t size) { return mem::GetAllocator().Alloc(size); }
void Free(void* memory) { mem::GetAllocator().Free(memory); }
void* Reallocate(void* memory, uint32_t size) { return mem::GetAllocator().Realloc(memory, size); }

void* FindResource(uint32_t key) {
    loa::Interface* loader = loa::GetInterface();
    return key != 0 && loader != nullptr ? loader->Find(key) : nullptr;
}

// A process-wide word that nothing in this system sets.
uint32_t EngineWord() { return 0; }
void* CurrentObject() { return SCR_VM != nullptr ? reinterpret_cast<void*>(SCR_VM->keptObject) : nullptr; }
// Unlike the adapters built on Script, this checks only for null, so the caller must pass a real
// component.
void* Owner(void* component) { return component != nullptr ? static_cast<MDF*>(component)->owner : nullptr; }
void* CurrentVariables(void* component) {
    SCR_Component* c = Script(component);
    return c != nullptr ? c->currentArea : nullptr;
}
void* BlockData(void* component, void* block) {
    SCR_Component* c = Script(component);
    if (c == nullptr || c->blockCount == 0 || c->blockCurrent == nullptr) return nullptr;
    const int32_t at = SCR_BlockPosition(c, static_cast<const SCR_ProcBlock*>(block));
    // A negative position falls back to entry 0, which exists because a blockCount of 0 has
    // already returned.
    return c->blockCurrent[at < 0 ? 0 : at];
}
void* GlobalBlockData(uint32_t key) {
    for (uint32_t i = 0; i < SCR_GlobalBlockCount(); ++i) {
        SCR_ProcBlock* b = SCR_GlobalBlock(i);
        // Either key may match, and the first block in index order wins.
        if (b != nullptr && (b->key == key || b->resourceKey == key)) return b->sharedCurrent;
    }
    return nullptr;
}
void* NativeData(void* component) {
    SCR_Component* c = Script(component);
    return c != nullptr ? c->nativeData : nullptr;
}
// A result of 0 is ambiguous: the native may have returned it, or nothing ran.
intptr_t RunNative(void* component, void* function) {
    SCR_Component* c = Script(component);
    const SCR_Function* f = static_cast<const SCR_Function*>(function);
    if (c == nullptr || f == nullptr || f->native == nullptr) return 0;
    return reinterpret_cast<intptr_t (*)(void*, int32_t)>(f->native)(c->nativeData, 0);
}
void* MakeSignal(void* head, void* target, const char* name, void* function, uint32_t native) {
    SCR_Signal* s = static_cast<SCR_Signal*>(head);
    if (s == nullptr) return nullptr;
    // Clearing the whole record keeps the name terminated after the bounded copy and leaves the
    // fields not set below at 0.
    std::memset(s, 0, sizeof *s);
    if (name != nullptr) std::strncpy(s->name, name, sizeof s->name - 1);
    s->target = PTR32_Encode(target, "signal target");
    s->procedure = PTR32_Encode(function, "signal function");
    s->nativeFlag = native;
    return s;
}
// The running track slot's spare word, or null outside a track.
uint32_t* TrackWord() {
    if (SCR_VM == nullptr) return nullptr;
    const SCR_Frame* f = SCR_CurrentFrame();
    // The slot indexes the instance's array below, so it must lie in 0 to SCR_TrackSlots - 1.
    if (f->instance == nullptr || f->trackSlot < 0 || f->trackSlot >= int32_t(SCR_TrackSlots)) return nullptr;
    return &f->instance->changed[f->trackSlot];
}
uint32_t GetTrackWord() {
    const uint32_t* w = TrackWord();
    return w != nullptr ? *w : 0;
}
void SetTrackWord(uint32_t value) {
    if (uint32_t* w = TrackWord()) *w = value;
}
float* WaitTimer() {
    if (SCR_VM == nullptr) return nullptr;
    return scr::CurrentWaitContext().timer;
}
void SetWaitTimer(float seconds) {
    if (float* t = WaitTimer()) *t = seconds;
}
// Shares the boundary with WaitNonNegative: a timer of -0.5 gives 1 here and 0 there, 0.0 gives 1
// in both, 2.0 gives 0 and 1. Without a timer both give 0.
int32_t WaitElapsed() {
    const float* t = WaitTimer();
    return t != nullptr && *t <= 0.0f ? 1 : 0;
}
int32_t WaitNonNegative() {
    const float* t = WaitTimer();
    return t != nullptr && *t >= 0.0f ? 1 : 0;
}
void SaveContext(void* saved, void* target) {
    if (saved != nullptr && SCR_VM != nullptr)
        SCR_SaveContext(static_cast<SCR_SavedContext*>(saved), static_cast<MDF*>(target));
}
void RestoreContext(const void* saved) {
    if (saved != nullptr && SCR_VM != nullptr) SCR_RestoreContext(static_cast<const SCR_SavedContext*>(saved));
}
// A 64-character name and one word behind it.
void SetName(void* record, const char* name) {
    if (record == nullptr) return;
    char* r = static_cast<char*>(record);
    // The record must have at least 68 writable bytes. A 70-character name keeps its first 63, and
    // byte 63 stays zero as terminator.
    std::memset(r, 0, 64 + 4);
    if (name != nullptr) std::strncpy(r, name, 63);
}

// Erases the signature, so a library must cast the entry back to the adapter's exact type before
// calling it.
template <typename F>
QelEngineCallback Entry(F* f) {
    return reinterpret_cast<QelEngineCallback>(f);
}

}  // namespace

void SCR_AIDll_FixedCallbacks(QelEngineCallback out[QEL_CB_FIXED_COUNT]) {
    // Slots not assigned below stay null.
    for (int i = 0; i < QEL_CB_FIXED_COUNT; ++i) out[i] = nullptr;
    out[QEL_CB_ALLOCATE] = Entry(&Allocate);
    out[QEL_CB_FREE] = Entry(&Free);
    out[QEL_CB_FIND_RESOURCE] = Entry(&FindResource);
    out[QEL_CB_ENGINE_WORD] = Entry(&EngineWord);
    out[QEL_CB_CURRENT_OBJECT] = Entry(&CurrentObject);
    out[QEL_CB_OWNER] = Entry(&Owner);
    out[QEL_CB_CURRENT_VARIABLES] = Entry(&CurrentVariables);
    out[QEL_CB_BLOCK_DATA] = Entry(&BlockData);
    out[QEL_CB_GLOBAL_BLOCK_DATA] = Entry(&GlobalBlockData);
    out[QEL_CB_NATIVE_DATA] = Entry(&NativeData);
    out[QEL_CB_RUN_NATIVE] = Entry(&RunNative);
    out[QEL_CB_MAKE_SIGNAL] = Entry(&MakeSignal);
    out[QEL_CB_GET_TRACK_WORD] = Entry(&GetTrackWord);
    out[QEL_CB_SET_TRACK_WORD] = Entry(&SetTrackWord);
    out[QEL_CB_SET_WAIT_TIMER] = Entry(&SetWaitTimer);
    out[QEL_CB_WAIT_ELAPSED] = Entry(&WaitElapsed);
    out[QEL_CB_WAIT_NON_NEGATIVE] = Entry(&WaitNonNegative);
    out[QEL_CB_SAVE_CONTEXT] = Entry(&SaveContext);
    out[QEL_CB_RESTORE_CONTEXT] = Entry(&RestoreContext);
    // Both allocation slots share one allocator, so memory from either can go to either free slot.
    out[QEL_CB_ALLOCATE2] = Entry(&Allocate);
    out[QEL_CB_REALLOCATE] = Entry(&Reallocate);
    out[QEL_CB_FREE2] = Entry(&Free);
    out[QEL_CB_SET_NAME] = Entry(&SetName);
}

QelEngineCallback SCR_AIDll_NativeByName(const char* name) {
    if (name == nullptr) return nullptr;
    for (uint32_t i = 0; i < SCR_RegistryCount(); ++i) {
        const SCR_FunctionEntry* e = SCR_EntryAt(i);
        // An entry of another kind or without a native is passed over even if its name matches,
        // and the search continues. Names compare case-sensitively.
        if (e->kind == SCR_KindFunction && e->native != nullptr && e->name != nullptr && std::strcmp(e->name, name) == 0)
            return reinterpret_cast<QelEngineCallback>(e->native);
    }
    return nullptr;
}
