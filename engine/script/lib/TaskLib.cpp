// The SCR_Task functions: what scripts read and change of their task trees.
// Task words from scripts are checked against the live records: a word that
// names no task reads as null and changes nothing.

#include "core/Ptr32.h"
#include "script/vm/Component.h"
#include "script/lib/Tasks.h"
#include "script/lib/ControlLib.h"

using scrlib::Answer;
using scrlib::Done;
using scrlib::Pop;
using scrlib::Push;
using scrlib::TargetScript;

namespace {

// Pointers leave for the script stack as 32-bit words, so an adapter that answers a task or an MDF
// passes it through here first; PopTask goes the other way.
uint32_t Word(const void* p, const char* what) { return PTR32_Encode(p, what); }

// Pops a task word; a non-null word that names no task is logged.
bool PopTask(uint32_t* ip, SCR_Task*& task) {
    // False means the stack gave no word, and the caller must leave through Under. A word that
    // names no task still returns true with task set to null, so a caller has to cope with a null
    // task after a successful pop.
    uint32_t word = 0;
    if (!SCR_PopWord(word)) return false;
    task = SCR_TaskFromWord(word);
    if (task == nullptr && word != 0) scr::Warn(ip, "a task argument that names no task (read as null)");
    return true;
}

// One task argument, a 4-byte answer.
template <typename F>
uintptr_t TaskQuery(uint32_t* ip, F answer) {
    // The target is fetched before the pop, so it has been fetched even when the call ends in
    // Under.
    SCR_Component* target = TargetScript();
    SCR_Task* t = nullptr;
    if (!PopTask(ip, t)) return scr::Under(ip);
    // The return type of answer decides what Push receives: an int, a word, a link id or a stock.
    // A callable that finds a pointer must therefore return Word(...) and not the pointer itself.
    return Answer(ip, Push(answer(target, t)));
}

// One task argument, then a value of type V; no answer.
template <typename V, typename F>
uintptr_t TaskChange(uint32_t* ip, F change) {
    SCR_Component* target = TargetScript();
    V value{};
    SCR_Task* t = nullptr;
    // Arguments come off last first, so the value is popped before the task. If either pop fails,
    // change is not run and the task keeps its state.
    if (!Pop(value) || !PopTask(ip, t)) return scr::Under(ip);
    change(target, t, value);
    return Done(ip);
}

// No argument, a 4-byte answer.
template <typename F>
uintptr_t OwnerQuery(uint32_t* ip, F answer) {
    return Answer(ip, Push(answer(TargetScript())));
}

}  // namespace

// ---- natives ----
void SCR_TaskResetOf(SCR_Component* target) {
    // The abort takes no component, so it is raised whatever the target is, and before the
    // deletion starts.
    SCR_TaskRaiseAbort();
    SCR_TaskDeleteAll(target);
}
// Answered from the list head, while SCR_TaskNbGetOf reads taskCount. Code that links or unlinks
// tasks has to keep both in step, or a script could see a task with a count of 0.
int32_t SCR_HasTaskOf(SCR_Component* target) { return SCR_TaskListHead(target) != nullptr ? 1 : 0; }
int32_t SCR_TaskNbGetOf(SCR_Component* target) { return target != nullptr ? int32_t(target->taskCount) : 0; }
SCR_Task* SCR_TaskCurGetOf(SCR_Component* target) { return SCR_TaskCurrent(target); }
// The target is ignored: the result is that of the last add, whichever component it was made for.
int32_t SCR_TaskAddErrorGetOf(SCR_Component*) { return SCR_TaskLastAddResult().code; }
SCR_Task* SCR_TaskAddErrorTaskGetOf(SCR_Component*) {
    // The stored pointer is not dereferenced here. It is encoded and looked up again among the
    // live records, which turns a task that is gone into null.
    const SCR_TaskAddResult& r = SCR_TaskLastAddResult();
    // The record may have been freed since.
    return SCR_TaskFromWord(Word(r.task, "script task"));
}
int32_t SCR_TaskIDGet(SCR_Component*, SCR_Task* t) { return t != nullptr ? int32_t(t->id) : 0; }
// out is written in every case, with a default id for a null task, so callers may pass an
// uninitialised one. It must have room for a whole SCR_ComLinkId.
void SCR_TaskComLinkGet(SCR_Component*, SCR_Task* t, void* out) {
    const SCR_ComLinkId id = t != nullptr ? t->link : SCR_ComLinkId{};
    std::memcpy(out, &id, sizeof id);
}
void SCR_TaskComLinkSet(SCR_Component*, SCR_Task* t, const void* id) {
    if (t != nullptr) std::memcpy(&t->link, id, sizeof t->link);
}
int32_t SCR_TaskHasChild(SCR_Component*, SCR_Task* t) {
    if (t == nullptr) return 0;
    // A deleted child can still be linked in the list with its flag set, so a non-null firstChild
    // is not enough: a task whose two children are both flagged answers 0.
    for (const SCR_Task* c = t->firstChild; c != nullptr; c = c->nextSibling)
        if (!(c->flags & SCR_TaskDeleted)) return 1;
    return 0;
}
void SCR_TaskStockGet(SCR_Component*, SCR_Task* t, SCR_Stock* out) { *out = t != nullptr ? t->stock : SCR_Stock{}; }
void SCR_TaskStockSet(SCR_Component*, SCR_Task* t, const SCR_Stock* stock) {
    if (t != nullptr) t->stock = *stock;
}
int32_t SCR_TaskIsValid(SCR_Component* target, SCR_Task* t) { return SCR_TaskIsOf(target, t) ? 1 : 0; }
// A null task reads as -1 here, not as the 0 that the id and count getters give.
int32_t SCR_TaskPathIDGet(SCR_Component*, SCR_Task* t) { return t != nullptr ? t->pathId : -1; }
void SCR_TaskPathIDSet(SCR_Component*, SCR_Task* t, int32_t path) {
    if (t != nullptr) t->pathId = path;
}
void SCR_TaskDeleteAllChilds(SCR_Component*, SCR_Task* t) {
    if (t == nullptr) return;
    // Marking comes before propagation, so the state is worked out from t with the marks already
    // in place.
    SCR_TaskMarkSubtreeDeleted(t);
    SCR_TaskPropagateState(t);
}
int32_t SCR_TaskSubTreeStateGet(SCR_Component*, SCR_Task* t) {
    if (t == nullptr) return 0;
    // Failure is tested first and wins: a task with both flags set answers 0, one with just the
    // valid flag 1, and one with neither 2. A null task also answers 0, the same as a failed one.
    if (t->flags & SCR_TaskStateFailed) return 0;
    return (t->flags & SCR_TaskStateValid) ? 1 : 2;
}
SCR_Task* SCR_TaskIsChildOf(SCR_Component*, SCR_Task* t, SCR_Task* ancestor) {
    if (ancestor == nullptr) return nullptr;
    // The walk starts at t itself, so a task counts as its own child, and the answer is the
    // ancestor that was found. The depth limit ends the walk after SCR_MaxTasksPerOwner + 1
    // records, even if the mother links formed a loop.
    uint32_t depth = 0;
    for (SCR_Task* a = t; a != nullptr && depth <= SCR_MaxTasksPerOwner; a = a->mother, ++depth)
        if (a == ancestor) return a;
    return nullptr;
}
SCR_Task* SCR_TaskMotherGet(SCR_Component*, SCR_Task* t) { return t != nullptr ? t->mother : nullptr; }
void SCR_TaskEvalTimerSet(SCR_Component*, SCR_Task* t, float seconds) {
    if (t != nullptr) t->countdown = seconds;
}
void SCR_TaskCommandSet(SCR_Component*, SCR_Task* t, int32_t command) {
    if (t != nullptr) t->command = command;
}
MDF* SCR_TaskAdderMdfGet(SCR_Component*, SCR_Task* t) { return t != nullptr ? t->adder : nullptr; }
void SCR_TaskChildMustMaintain(SCR_Component*, SCR_Task* t) {
    if (t == nullptr) return;
    // Direct children only, including those flagged deleted. The flag is set once on the present
    // children; grandchildren are not touched, nor is a child added later.
    for (SCR_Task* c = t->firstChild; c != nullptr; c = c->nextSibling) c->flags |= SCR_TaskMustMaintain;
}
// The result of the resize is dropped here. The adapter calls SCR_TaskUserIntsResize itself so
// that it can log a refusal.
void SCR_TaskUserIntsMaxSet(SCR_Component*, SCR_Task* t, int32_t count) { SCR_TaskUserIntsResize(t, count); }
int32_t SCR_TaskUserIntsMaxGet(SCR_Component*, SCR_Task* t) { return t != nullptr ? int32_t(t->userIntCount) : 0; }
void SCR_TaskUserIntsSet(SCR_Component*, SCR_Task* t, int32_t index, int32_t value) {
    SCR_TaskUserIntSet(t, index, value);
}
int32_t SCR_TaskUserIntsGet(SCR_Component*, SCR_Task* t, int32_t index) {
    // Preset so that a refused read answers 0.
    int32_t v = 0;
    SCR_TaskUserIntGet(t, index, &v);
    return v;
}

// ---- adapters ----
uintptr_t SCR_eval_TaskReset(uint32_t* ip) {
    SCR_TaskResetOf(TargetScript());
    return Done(ip);
}
uintptr_t SCR_eval_HasTask(uint32_t* ip) { return OwnerQuery(ip, SCR_HasTaskOf); }
uintptr_t SCR_eval_TaskNbGet(uint32_t* ip) { return OwnerQuery(ip, SCR_TaskNbGetOf); }
uintptr_t SCR_eval_TaskCurGet(uint32_t* ip) {
    return OwnerQuery(ip, [](SCR_Component* c) { return Word(SCR_TaskCurGetOf(c), "script task"); });
}
uintptr_t SCR_eval_TaskAddErrorGet(uint32_t* ip) { return OwnerQuery(ip, SCR_TaskAddErrorGetOf); }
uintptr_t SCR_eval_TaskAddErrorTaskGet(uint32_t* ip) {
    return OwnerQuery(ip, [](SCR_Component* c) { return Word(SCR_TaskAddErrorTaskGetOf(c), "script task"); });
}
uintptr_t SCR_eval_TaskIDGet(uint32_t* ip) { return TaskQuery(ip, SCR_TaskIDGet); }
uintptr_t SCR_eval_TaskComLinkGet(uint32_t* ip) {
    return TaskQuery(ip, [](SCR_Component* c, SCR_Task* t) {
        SCR_ComLinkId id;
        SCR_TaskComLinkGet(c, t, &id);
        return id;
    });
}
uintptr_t SCR_eval_TaskComLinkSet(uint32_t* ip) {
    return TaskChange<SCR_ComLinkId>(ip, [](SCR_Component* c, SCR_Task* t, const SCR_ComLinkId& id) {
        SCR_TaskComLinkSet(c, t, &id);
    });
}
uintptr_t SCR_eval_TaskHasChild(uint32_t* ip) { return TaskQuery(ip, SCR_TaskHasChild); }
uintptr_t SCR_eval_TaskStockGet(uint32_t* ip) {
    return TaskQuery(ip, [](SCR_Component* c, SCR_Task* t) {
        SCR_Stock s;
        SCR_TaskStockGet(c, t, &s);
        return s;
    });
}
uintptr_t SCR_eval_TaskStockSet(uint32_t* ip) {
    return TaskChange<SCR_Stock>(ip, [](SCR_Component* c, SCR_Task* t, const SCR_Stock& s) {
        SCR_TaskStockSet(c, t, &s);
    });
}
uintptr_t SCR_eval_TaskIsValid(uint32_t* ip) {
    // The word itself is the question: no warning for a stale one.
    SCR_Component* target = TargetScript();
    uint32_t word = 0;
    if (!SCR_PopWord(word)) return scr::Under(ip);
    return Answer(ip, SCR_PushInt(SCR_TaskIsValid(target, SCR_TaskFromWord(word))));
}
uintptr_t SCR_eval_TaskPathIDGet(uint32_t* ip) { return TaskQuery(ip, SCR_TaskPathIDGet); }
uintptr_t SCR_eval_TaskPathIDSet(uint32_t* ip) { return TaskChange<int32_t>(ip, SCR_TaskPathIDSet); }
uintptr_t SCR_eval_TaskDeleteAllChilds(uint32_t* ip) {
    // Written out by hand because TaskQuery would push an answer and TaskChange would pop a value,
    // and this call has neither.
    SCR_Component* target = TargetScript();
    SCR_Task* t = nullptr;
    if (!PopTask(ip, t)) return scr::Under(ip);
    SCR_TaskDeleteAllChilds(target, t);
    return Done(ip);
}
uintptr_t SCR_eval_TaskSubTreeStateGet(uint32_t* ip) { return TaskQuery(ip, SCR_TaskSubTreeStateGet); }
uintptr_t SCR_eval_TaskIsChildOf(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    SCR_Task *t = nullptr, *ancestor = nullptr;
    // The ancestor is the last argument, so it is popped first; swapping the two pops would
    // reverse the question.
    if (!PopTask(ip, ancestor) || !PopTask(ip, t)) return scr::Under(ip);
    return Answer(ip, SCR_PushWord(Word(SCR_TaskIsChildOf(target, t, ancestor), "script task")));
}
uintptr_t SCR_eval_TaskMotherGet(uint32_t* ip) {
    return TaskQuery(ip, [](SCR_Component* c, SCR_Task* t) { return Word(SCR_TaskMotherGet(c, t), "script task"); });
}
uintptr_t SCR_eval_TaskEvalTimerSet(uint32_t* ip) { return TaskChange<float>(ip, SCR_TaskEvalTimerSet); }
uintptr_t SCR_eval_TaskCommandSet(uint32_t* ip) { return TaskChange<int32_t>(ip, SCR_TaskCommandSet); }
uintptr_t SCR_eval_TaskAdderMdfGet(uint32_t* ip) {
    return TaskQuery(ip, [](SCR_Component* c, SCR_Task* t) { return Word(SCR_TaskAdderMdfGet(c, t), "task adder"); });
}
uintptr_t SCR_eval_TaskChildMustMaintain(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    SCR_Task* t = nullptr;
    if (!PopTask(ip, t)) return scr::Under(ip);
    SCR_TaskChildMustMaintain(target, t);
    return Done(ip);
}
uintptr_t SCR_eval_TaskUserIntsMaxSet(uint32_t* ip) {
    return TaskChange<int32_t>(ip, [ip](SCR_Component*, SCR_Task* t, int32_t count) {
        // A null task is passed over without this warning, since PopTask has already logged a word
        // that names no task. ip is captured because change is not given it.
        if (t != nullptr && !SCR_TaskUserIntsResize(t, count)) scr::Warn(ip, "a negative task user-int count refused");
    });
}
uintptr_t SCR_eval_TaskUserIntsMaxGet(uint32_t* ip) { return TaskQuery(ip, SCR_TaskUserIntsMaxGet); }
uintptr_t SCR_eval_TaskUserIntsSet(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    int32_t index = 0, value = 0;
    SCR_Task* t = nullptr;
    // Reverse of the script's order: for task, index 2, value 7, the pops yield 7, then 2, then
    // the task.
    if (!SCR_PopInt(value) || !SCR_PopInt(index) || !PopTask(ip, t)) return scr::Under(ip);
    (void)target;
    if (t != nullptr && !SCR_TaskUserIntSet(t, index, value))
        scr::Warn(ip, "a task user-int index outside the task's ints refused");
    return Done(ip);
}
uintptr_t SCR_eval_TaskUserIntsGet(uint32_t* ip) {
    SCR_Component* target = TargetScript();
    int32_t index = 0, value = 0;
    SCR_Task* t = nullptr;
    if (!SCR_PopInt(index) || !PopTask(ip, t)) return scr::Under(ip);
    (void)target;
    if (t != nullptr && !SCR_TaskUserIntGet(t, index, &value))
        scr::Warn(ip, "a task user-int index outside the task's ints refused (read as 0)");
    // An answer is pushed even for a null task or a refused index, where value is still 0, so the
    // script finds the result it expects on the stack.
    return Answer(ip, SCR_PushInt(value));
}
