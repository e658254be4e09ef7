// What the track lists' events need of the script machine: their code
// blocks verified and linked like any other, the triggers of text tracks,
// and the run of an event's code nested inside whatever the machine was
// doing.

#include "anim/animation/ScriptEvents.h"

#include <cstring>
#include <memory>
#include <new>

#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "core/Ptr32.h"
#include "render/materials/MultiMaterial.h"
#include "render/strings/StringModule.h"
#include "render/visuals/MaterialListLoad.h"
#include "script/vm/Keywords.h"
#include "script/vm/Registry.h"
#include "script/vm/Resources.h"
#include "script/vm/Trigger.h"
#include "script/vm/TriggerRun.h"
#include "script/vm/Vm.h"

namespace {

bool LinkEventCode(uint32_t* words, uint32_t count, uint32_t key) {
    SCR_Code code;
    code.words = words;
    code.count = count;
    code.key = key;
    return SCR_LinkCode(code, nullptr);
}

void* LoadEventTrigger(StreamReader& reader) {
    auto* t = new (std::nothrow) SCR_Trigger{};
    if (t && !SCR_TriggerLoad(t, reader)) {
        delete t;
        return nullptr;
    }
    return t;
}

void ResolveEventTrigger(void* trigger) { SCR_TriggerResolve(static_cast<SCR_Trigger*>(trigger)); }
void FreeEventTrigger(void* trigger) { delete static_cast<SCR_Trigger*>(trigger); }

void CallTextTrigger(void* trigger, uint32_t textKey, int32_t done, float time, float duration, OBJ* object) {
    auto* t = static_cast<SCR_Trigger*>(trigger);
    if (!t || t->head.procedure == 0) return;
    t->stock.ints[1] = int32_t(textKey);
    t->stock.ints[2] = done;
    t->stock.floats[1] = time;
    t->stock.floats[2] = duration;
    t->stock.objects[1] = PTR32_Encode(object, "text event object");
    SCR_TriggerCall(t, true);
}

bool IsKeyword(uint32_t position, uint32_t index) {
    const SCR_FunctionEntry* e = SCR_EntryAt(position);
    return e && e->id == SCR_KeywordId(index);
}

constexpr uint32_t kUltraObj = 2060, kUltraMdf = 2061, kUltraMdfToo = 2062;
constexpr uint32_t kFramesOnStack = 4;

// Everything of the machine a nested run may change, put back after it.
class SavedMachine {
public:
    SavedMachine() : vm_(SCR_VM) {
        frameIndex_ = vm_->frameIndex < SCR_FrameCount ? vm_->frameIndex : SCR_FrameCount - 1;
        const uint32_t n = frameIndex_ + 1;
        frames_ = n <= kFramesOnStack ? local_ : (heap_ = std::make_unique<SCR_Frame[]>(n)).get();
        std::memcpy(static_cast<void*>(frames_), vm_->frames, sizeof(SCR_Frame) * n);
        words_[0] = vm_->currentObject;
        words_[1] = vm_->keptObject;
        words_[2] = vm_->currentComponent;
        words_[3] = vm_->keptComponent;
        savedWord_ = vm_->savedWord;
        stackCount_ = SCR_Stack.count;
        stackLength_ = SCR_Stack.length;
        fault_ = SCR_FaultReason;
    }
    ~SavedMachine() {
        std::memcpy(static_cast<void*>(vm_->frames), frames_, sizeof(SCR_Frame) * (frameIndex_ + 1));
        vm_->frameIndex = frameIndex_;
        vm_->currentObject = words_[0];
        vm_->keptObject = words_[1];
        vm_->currentComponent = words_[2];
        vm_->keptComponent = words_[3];
        vm_->savedWord = savedWord_;
        SCR_Stack.count = stackCount_;
        SCR_Stack.length = stackLength_;
        // The event's code ending in a fault does not end its caller.
        SCR_FaultReason = fault_;
    }
    SavedMachine(const SavedMachine&) = delete;
    SavedMachine& operator=(const SavedMachine&) = delete;

    uint32_t StackCount() const { return stackCount_; }
    uint32_t StackLength() const { return stackLength_; }

private:
    SCR_VMState* vm_;
    uint32_t frameIndex_;
    SCR_Frame local_[kFramesOnStack];
    std::unique_ptr<SCR_Frame[]> heap_;
    SCR_Frame* frames_;
    uintptr_t words_[4];
    uint32_t savedWord_;
    uint32_t stackCount_, stackLength_;
    const char* fault_;
};

}  // namespace

uint32_t SCR_EventCodeStart(const uint32_t* block) {
    const uint32_t n = block[0];
    const uint32_t* code = block + 1;  // code[k] is word k + 1 of the code
    if (n > 3 && IsKeyword(code[2], kUltraObj)) {
        if (n > 6 && (IsKeyword(code[5], kUltraMdf) || IsKeyword(code[5], kUltraMdfToo)) && code[4] == 0) return 7;
        if (code[1] == 0) return 4;
    }
    return 1;
}

void SCR_EventCodeRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry || !SCR_VM) return;
    const ANI_Track& track = c.list->tracks[c.track];
    if (track.kind != ANI_KindScript || c.entry->event >= track.numEvents) return;
    const auto* e = ANI_TrackGetRecord<ANI_ScriptEvent>(&track, c.entry->event);
    if (!e || !e->code || e->code[0] < 2) return;
    const uint32_t start = SCR_EventCodeStart(e->code);
    SavedMachine saved;
    SCR_VMState* vm = SCR_VM;
    vm->frameIndex = 0;
    std::memset(static_cast<void*>(&vm->frames[0]), 0, sizeof(SCR_Frame));
    vm->frames[0].trackSlot = -1;
    vm->frames[0].ruleInstance = -1;
    // Statement ends of the nested run fall back to where the caller's
    // stack stands, never below it.
    vm->frames[0].countMark = saved.StackCount();
    vm->frames[0].lengthMark = saved.StackLength();
    vm->currentObject = vm->keptObject = reinterpret_cast<uintptr_t>(c.entry->target);
    vm->currentComponent = vm->keptComponent = 0;
    vm->savedWord = 0;
    if (start == 7) vm->currentComponent = reinterpret_cast<uintptr_t>(c.entry->refObject);
    SCR_ClearFault();
    SCR_Interpret(e->code + start);
}

void SCR_RegisterAnimEventServices() {
    ANI_EventServices services = ANI_GetEventServices();
    services.linkCode = &LinkEventCode;
    services.loadTrigger = &LoadEventTrigger;
    services.resolveTrigger = &ResolveEventTrigger;
    services.freeTrigger = &FreeEventTrigger;
    services.callTextTrigger = &CallTextTrigger;
    // A text track's font, loaded with the list and given to a display without one.
    services.loadMaterialList = &Z3D_LoadMaterialList;
    services.releaseMaterialList = [](void* list) { Z3D_MaterialList::Release(static_cast<Z3D_MaterialList*>(list)); };
    services.textFont = [] { return static_cast<const void*>(str::STR_GetFontMaterialList()); };
    services.setTextFont = [](void* list) { str::STR_SetFontMaterialList(static_cast<const Z3D_MaterialList*>(list)); };
    ANI_SetEventServices(services);
    ANI_SetEventHandler(ANI_KindScript, &SCR_EventCodeRun);
}
