// The running context of a script: its track columns, who it is, the main
// actors, the int and float globals of script components, the default
// object filter, model tests and kernel handles.

#include <cstring>

#include "bigfile/Loader.h"
#include "core/Ptr32.h"
#include "kernel/Handles.h"
#include "script/vm/Component.h"
#include "script/vm/Resources.h"
#include "script/lib/ControlLib.h"
#include "world/EngineTypeRead.h"
#include "world/ObjectFilter.h"

using scrlib::Answer;
using scrlib::Done;
using scrlib::Pop;
using scrlib::Push;
using scrlib::TargetScript;

// The type key is compared before the cast, since a target can be a modifier of another type. No
// target and a target of the wrong type both give null, and the natives that take the result test
// for that.
SCR_Component* scrlib::TargetScript() {
    MDF* m = SCR_TakeTargetComponent();
    return m != nullptr && m->typeKey == SCR_EngineType ? static_cast<SCR_Component*>(m) : nullptr;
}

namespace {

// One table shared by all scripts, holding 32-bit object words and not pointers. 0 marks an empty
// slot.
uint32_t g_mainActors[SCR_MainActorCount] = {};
constexpr uint16_t kTrackOverridable = 0x2;
// Answer of SCR_ModelKeyGet when there is no component or no model.
constexpr uint32_t kNullKey = 0xFFFFFFFFu;

// Without a virtual machine this gives null and CurrentColumn gives -1, which ColumnOk rejects, so
// the track natives become no-ops.
SCR_Component* Running() { return SCR_VM != nullptr ? SCR_CurrentFrame()->instance : nullptr; }
int32_t CurrentColumn() { return SCR_VM != nullptr ? SCR_CurrentFrame()->trackSlot : -1; }
// Guards the index into the per-column arrays current, resume, timer and changed, which must stay
// in step.
bool ColumnOk(int32_t column) { return column >= 0 && column < int32_t(SCR_TrackSlots); }
bool GlobalOk(int32_t index) { return index >= 0 && index < 4; }

// Finds the version of a track that this component should run. The walk starts at its own model
// and goes down to the bases, so the most derived track of the same name wins. A track without the
// overridable flag, or one with no match, is used as given.
SCR_Function* ResolveTrack(SCR_Component* c, SCR_Function* track) {
    if (track == nullptr || !(track->flags & kTrackOverridable) || c == nullptr) return track;
    // The depth limit ends the walk after 64 models, even if the base links form a loop.
    uint32_t depth = 0;
    for (const SCR_Model* m = c->model; m != nullptr && depth < 64; m = m->base, ++depth)
        for (uint32_t i = 0; i < m->functionCount; ++i) {
            SCR_Function* f = m->functions[i];
            // The comparison stops at the size of the name field, so a name that fills it without
            // a terminator is not read past its end.
            if (f != nullptr && std::strncmp(f->name, track->name, sizeof f->name) == 0) return f;
        }
    return track;
}

// A track word from script code: a live function, else refused.
bool PopTrack(uint32_t* ip, SCR_Function*& track) {
    // False means just one thing: the stack had no word. A word that names no live track is
    // reported and becomes null with a true result, so the calling adapter goes on and installs
    // null, which empties the column.
    uint32_t word = 0;
    if (!SCR_PopWord(word)) return false;
    track = PTR32_Decode<SCR_Function>(word);
    if (track != nullptr && !SCR_Function::IsLive(track)) {
        scr::Warn(ip, "a track argument that names no track refused");
        track = nullptr;
        return true;
    }
    return true;
}

uint32_t* StartOf(SCR_Function* f) { return f != nullptr ? f->code.words : nullptr; }

// Every track change passes through here. The column gets the resolved track and starts at its
// first word; null leaves it with neither track nor resume point. A missing component or bad
// column changes nothing.
void ChangeColumn(SCR_Component* c, int32_t column, SCR_Function* track, bool keepTimer) {
    if (c == nullptr || !ColumnOk(column)) return;
    SCR_Function* resolved = ResolveTrack(c, track);
    c->current[column] = resolved;
    // Taken from the resolved track, not the argument; otherwise an overridden track would run the
    // base version's code under the override's name.
    c->resume[column] = StartOf(resolved);
    // An ordinary change restarts the column's timer and clears its changed mark;
    // SCR_TrackCurChangeNow keeps both.
    if (!keepTimer) {
        c->timer[column] = 0.0f;
        c->changed[column] = 0;
    }
}

// Runs a test on the component's model and then on each base, up to 64 deep, stopping at the first
// hit. A null component or one without a model gives false.
template <typename T>
bool ModelChainHas(const SCR_Component* c, T test) {
    uint32_t depth = 0;
    for (const SCR_Model* m = c != nullptr ? c->model : nullptr; m != nullptr && depth < 64; m = m->base, ++depth)
        if (test(m)) return true;
    return false;
}

// A question about the target script that takes one key word.
template <int32_t (*Ask)(SCR_Component*, uint32_t)>
uintptr_t TargetKeyQuery(uint32_t* ip) {
    // Taken ahead of the key so that the target is consumed on the underflow path too.
    SCR_Component* target = TargetScript();
    uint32_t key = 0;
    if (!SCR_PopWord(key)) return scr::Under(ip);
    return Answer(ip, SCR_PushInt(Ask(target, key)));
}

// A look-up of a key or reference word, answered as the word of what it finds.
template <void* (*Find)(uint32_t)>
uintptr_t FoundWord(uint32_t* ip, const char* kind) {
    uint32_t word = 0;
    if (!SCR_PopWord(word)) return scr::Under(ip);
    return Answer(ip, SCR_PushWord(PTR32_Encode(Find(word), kind)));
}

}  // namespace

// ---- natives ----
void SCR_TrackChange(int32_t column, SCR_Function* track) { ChangeColumn(Running(), column, track, false); }
void SCR_TrackCurChange(SCR_Function* track) { SCR_TrackChange(CurrentColumn(), track); }
// Returns the track actually installed, which can differ from the argument when a derived model
// overrides it.
SCR_Function* SCR_TrackCurChangeNow(SCR_Function* track) {
    SCR_Component* c = Running();
    const int32_t column = CurrentColumn();
    ChangeColumn(c, column, track, true);
    return c != nullptr && ColumnOk(column) ? c->current[column] : nullptr;
}
// Clears the track and its resume point together, so no column keeps a resume point into a track
// it no longer has. Timer and changed mark stay as they are.
void SCR_TrackStop(int32_t column) {
    SCR_Component* c = Running();
    if (c == nullptr || !ColumnOk(column)) return;
    c->current[column] = nullptr;
    c->resume[column] = nullptr;
}
void SCR_TrackCurStop() { SCR_TrackStop(CurrentColumn()); }
SCR_Function* SCR_TrackGet(int32_t column) {
    SCR_Component* c = Running();
    return c != nullptr && ColumnOk(column) ? c->current[column] : nullptr;
}
SCR_Function* SCR_TrackCurGet() { return SCR_TrackGet(CurrentColumn()); }
int32_t SCR_TrackTestTransition(int32_t mask) {
    // Answers the matching bits, not 0 or 1: mask 6 against transition 2 gives 2.
    return SCR_VM != nullptr ? mask & SCR_CurrentFrame()->transition : 0;
}
uint32_t SCR_ObjMe() { return SCR_VM != nullptr ? uint32_t(SCR_VM->keptObject) : 0; }
uint32_t SCR_MdfMe() { return SCR_VM != nullptr ? uint32_t(SCR_VM->keptComponent) : 0; }

void SCR_MainActorSet(int32_t index, uint32_t object) {
    // The sign test runs first because the unsigned cast alone would hide a negative index. An
    // index out of range is dropped without a report; warnings are left to the adapter.
    if (index >= 0 && uint32_t(index) < SCR_MainActorCount) g_mainActors[index] = object;
}
void SCR_MainActorClear(int32_t index) { SCR_MainActorSet(index, 0); }
uint32_t SCR_MainActorGet(int32_t index) {
    return index >= 0 && uint32_t(index) < SCR_MainActorCount ? g_mainActors[index] : 0;
}
void SCR_MainActorsReset() { std::memset(g_mainActors, 0, sizeof g_mainActors); }

// These values are stored in the component itself, four ints and four floats, so two components do
// not share them. A bad index or null target is ignored on a write and reads as 0.
void SCR_GlobalIntSet(SCR_Component* t, int32_t i, int32_t v) {
    if (t != nullptr && GlobalOk(i)) t->intParams[i] = v;
}
void SCR_GlobalFloatSet(SCR_Component* t, int32_t i, float v) {
    if (t != nullptr && GlobalOk(i)) t->floatParams[i] = v;
}
int32_t SCR_GlobalIntGet(SCR_Component* t, int32_t i) { return t != nullptr && GlobalOk(i) ? t->intParams[i] : 0; }
float SCR_GlobalFloatGet(SCR_Component* t, int32_t i) { return t != nullptr && GlobalOk(i) ? t->floatParams[i] : 0.0f; }

void SCR_AddFilter(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d) {
    // Just the low 16 bits of kind are checked, against 0 to 4, while the whole value is passed
    // on. 0x10004 goes through with its upper bits; 5 is dropped.
    if ((uint32_t(kind) & 0xFFFF) > 4) return;
    WOR_AddObjectFilterCriterion(uint32_t(kind), uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d), nullptr);
}

void* SCR_ObjByKeyGet(uint32_t key) {
    loa::Interface* loader = loa::GetInterface();
    return key != 0 && loader != nullptr ? loader->Find(key) : nullptr;
}

int32_t SCR_IsModel(SCR_Component* t, uint32_t key) {
    // True for the component's own model and for its bases, so a component of a derived model also
    // counts as its base.
    return ModelChainHas(t, [key](const SCR_Model* m) { return m->key == key; }) ? 1 : 0;
}
uint32_t SCR_ModelKeyGet(SCR_Component* t) { return t != nullptr && t->model != nullptr ? t->model->key : kNullKey; }
int32_t SCR_HasLib(SCR_Component* t, uint32_t key) {
    return ModelChainHas(t,
                         [key](const SCR_Model* m) {
                             for (uint32_t i = 0; i < m->blockCount; ++i) {
                                 const SCR_ProcBlock* b = m->blocks[i];
                                 // A block matches by either of its two keys, and blocks of base
                                 // models count as well.
                                 if (b != nullptr && (b->resourceKey == key || b->key == key)) return true;
                             }
                             return false;
                         })
               ? 1
               : 0;
}
void SCR_ReinitByFlag(SCR_Component* t) {
    if (t != nullptr) SCR_ResetVariables(t, true);
}
void SCR_MdfSetValuesFrom(SCR_Component* t, MDF* source) {
    if (t == nullptr || source == nullptr || source->typeKey != SCR_EngineType) return;
    const auto* s = static_cast<const SCR_Component*>(source);
    // Both components must have the very same model, not merely a common base, because the copy
    // relies on both having the same set of variables.
    if (s->model == nullptr || s->model != t->model) return;
    SCR_CopyVariables(t, source);
}
void* SCR_ObjRefResolve(uint32_t ref) {
    void* p = ENG_ResolveHandle(ref);
    // This test and the opposite one in SCR_MdfRefResolve split the resolved handles: one that
    // resolves is answered by exactly one of the two functions, and the other gives null.
    return p != nullptr && MDF_IsLoadedObject(p) ? p : nullptr;
}
void* SCR_MdfRefResolve(uint32_t ref) {
    void* p = ENG_ResolveHandle(ref);
    return p != nullptr && !MDF_IsLoadedObject(p) ? p : nullptr;
}

// ---- adapters ----
uintptr_t SCR_eval_TrackChange(uint32_t* ip) {
    SCR_Function* track = nullptr;
    int32_t column = 0;
    // Pops in reverse of the push order, track first and then column. The short circuit skips the
    // second pop once the first has failed.
    if (!PopTrack(ip, track) || !SCR_PopInt(column)) return scr::Under(ip);
    // Only warns; the native repeats the check and leaves the columns untouched, so the script
    // carries on.
    if (!ColumnOk(column)) scr::Warn(ip, "a track column outside 0..4 refused");
    SCR_TrackChange(column, track);
    return Done(ip);
}
uintptr_t SCR_eval_TrackCurChange(uint32_t* ip) {
    SCR_Function* track = nullptr;
    if (!PopTrack(ip, track)) return scr::Under(ip);
    SCR_TrackCurChange(track);
    return Done(ip);
}
uintptr_t SCR_eval_TrackCurChangeNow(uint32_t* ip) {
    SCR_Function* track = nullptr;
    if (!PopTrack(ip, track)) return scr::Under(ip);
    SCR_TrackCurChangeNow(track);
    // Does not step to the next word as Done would: ip belongs to the old track, and the column's
    // resume point now lies at the start of the new one.
    return SCR_StatusRunAgain;
}
uintptr_t SCR_eval_TrackStop(uint32_t* ip) {
    int32_t column = 0;
    if (!SCR_PopInt(column)) return scr::Under(ip);
    if (!ColumnOk(column)) scr::Warn(ip, "a track column outside 0..4 refused");
    SCR_TrackStop(column);
    return Done(ip);
}
uintptr_t SCR_eval_TrackCurStop(uint32_t* ip) {
    SCR_TrackCurStop();
    return Done(ip);
}
uintptr_t SCR_eval_TrackCurGet(uint32_t* ip) {
    return Answer(ip, SCR_PushWord(PTR32_Encode(SCR_TrackCurGet(), "track")));
}
uintptr_t SCR_eval_TrackGet(uint32_t* ip) {
    int32_t column = 0;
    if (!SCR_PopInt(column)) return scr::Under(ip);
    return Answer(ip, SCR_PushWord(PTR32_Encode(SCR_TrackGet(column), "track")));
}
uintptr_t SCR_eval_TrackTestTransition(uint32_t* ip) {
    int32_t mask = 0;
    if (!SCR_PopInt(mask)) return scr::Under(ip);
    return Answer(ip, SCR_PushInt(SCR_TrackTestTransition(mask)));
}
uintptr_t SCR_eval_MainActorSet(uint32_t* ip) {
    uint32_t object = 0;
    int32_t index = 0;
    if (!SCR_PopWord(object) || !SCR_PopInt(index)) return scr::Under(ip);
    if (index < 0 || uint32_t(index) >= SCR_MainActorCount) scr::Warn(ip, "a main-actor index outside 0..3 refused");
    SCR_MainActorSet(index, object);
    return Done(ip);
}
uintptr_t SCR_eval_MainActorClear(uint32_t* ip) {
    int32_t index = 0;
    if (!SCR_PopInt(index)) return scr::Under(ip);
    SCR_MainActorClear(index);
    return Done(ip);
}
uintptr_t SCR_eval_MainActorGet(uint32_t* ip) {
    int32_t index = 0;
    if (!SCR_PopInt(index)) return scr::Under(ip);
    return Answer(ip, SCR_PushWord(SCR_MainActorGet(index)));
}
uintptr_t SCR_eval_GlobalIntSet(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    int32_t index = 0, value = 0;
    if (!SCR_PopInt(value) || !SCR_PopInt(index)) return scr::Under(ip);
    if (!GlobalOk(index)) scr::Warn(ip, "global int index outside 0..3");
    SCR_GlobalIntSet(target, index, value);
    return Done(ip);
}
uintptr_t SCR_eval_GlobalFloatSet(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    int32_t index = 0;
    float value = 0.0f;
    if (!SCR_PopFloat(value) || !SCR_PopInt(index)) return scr::Under(ip);
    if (!GlobalOk(index)) scr::Warn(ip, "global float index outside 0..3");
    SCR_GlobalFloatSet(target, index, value);
    return Done(ip);
}
uintptr_t SCR_eval_GlobalIntGet(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    int32_t index = 0;
    if (!SCR_PopInt(index)) return scr::Under(ip);
    return Answer(ip, SCR_PushInt(SCR_GlobalIntGet(target, index)));
}
uintptr_t SCR_eval_GlobalFloatGet(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    int32_t index = 0;
    if (!SCR_PopInt(index)) return scr::Under(ip);
    return Answer(ip, SCR_PushFloat(SCR_GlobalFloatGet(target, index)));
}
uintptr_t SCR_eval_AddFilter(uint32_t* ip) {
    int32_t kind = 0, a = 0, b = 0, c = 0, d = 0;
    // Five checked pops from last argument to first; kind was pushed first and comes off last.
    if (!SCR_PopInt(d) || !SCR_PopInt(c) || !SCR_PopInt(b) || !SCR_PopInt(a) || !SCR_PopInt(kind))
        return scr::Under(ip);
    SCR_AddFilter(kind, a, b, c, d);
    return Done(ip);
}
uintptr_t SCR_eval_ObjByKeyGet(uint32_t* ip) { return FoundWord<SCR_ObjByKeyGet>(ip, "loaded resource"); }
uintptr_t SCR_eval_IsModel(uint32_t* ip) { return TargetKeyQuery<SCR_IsModel>(ip); }
uintptr_t SCR_eval_ModelKeyGet(uint32_t* ip) { return Answer(ip, SCR_PushWord(SCR_ModelKeyGet(TargetScript()))); }
uintptr_t SCR_eval_HasLib(uint32_t* ip) { return TargetKeyQuery<SCR_HasLib>(ip); }
uintptr_t SCR_eval_ReinitByFlag(uint32_t* ip) {
    SCR_ReinitByFlag(TargetScript());
    return Done(ip);
}
uintptr_t SCR_eval_ObjRefResolve(uint32_t* ip) { return FoundWord<SCR_ObjRefResolve>(ip, "object"); }
uintptr_t SCR_eval_MdfRefResolve(uint32_t* ip) { return FoundWord<SCR_MdfRefResolve>(ip, "modifier"); }
uintptr_t SCR_eval_MdfSetValuesFrom(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    // Peeks for the four bytes of the reference beforehand, since the pop returns a bare pointer
    // that gives no separate sign of an empty stack.
    if (SCR_TopValue(4) == nullptr) return scr::Under(ip);
    MDF* source = static_cast<MDF*>(SCR_PopObjectRef());
    SCR_MdfSetValuesFrom(target, source);
    return Done(ip);
}
