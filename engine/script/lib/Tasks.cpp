/*
 * Keeps a list of task records per script component and, in SCR_UpdateTasks, drives them through
 * three passes: each task's signal is asked whether the task is finished, due tasks are evaluated
 * for validity and weight, then one current task runs. Evaluation answers climb from children to
 * mothers as failed, valid or undecided, and weights add up down the tree into ranks that decide
 * who runs. Handlers answer through int 0 of the task's own stock. Records are marked deleted
 * first and freed in the evaluation pass; a full reset frees them at once, so the update checks
 * the shared abort flag after its calls into scripts.
 */
#include "script/lib/Tasks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "core/Ptr32.h"
#include "kernel/Frame.h"
#include "navigation/Paths.h"
#include "script/vm/Component.h"
#include "script/vm/TriggerRun.h"

namespace {

SCR_TaskAddResult g_last;
// Starts at 1, so the first id handed out differs from a record's default id of 0.
uint32_t g_idCounter = 1;
bool g_abort = false;
// Every live record: task words from scripts are checked against it.
std::unordered_set<const SCR_Task*> g_live;
constexpr float kTolerance = 0.001f;

// Absolute tolerance, whatever the magnitude; a NaN on either side never matches.
bool Near(float a, float b) { return std::fabs(a - b) <= kTolerance; }

// Compares just the stock fields whose bit is set. Bits run upwards by field: 0x40000 is 0x10000
// << 2 and so selects vectors[2]. No bit covers ints 0 to 2, floats[0] or components[0], because
// the update itself writes those slots in a live task's stock.
bool FieldsMatch(const SCR_Stock& t, const SCR_Stock& s, uint32_t flags) {
    if ((flags & 0x1000) && !Near(t.floats[3], s.floats[3])) return false;
    if ((flags & 0x2000) && !Near(t.floats[4], s.floats[4])) return false;
    if ((flags & 0x4000) && t.ints[3] != s.ints[3]) return false;
    if ((flags & 0x8000) && t.ints[4] != s.ints[4]) return false;
    for (int i = 0; i < 5; ++i)
        if ((flags & (0x10000u << i)) &&
            !(Near(t.vectors[i][0], s.vectors[i][0]) && Near(t.vectors[i][1], s.vectors[i][1]) &&
              Near(t.vectors[i][2], s.vectors[i][2])))
            return false;
    for (int i = 0; i < 5; ++i)
        if ((flags & (0x200000u << i)) && t.objects[i] != s.objects[i]) return false;
    for (int i = 1; i < 5; ++i)
        if ((flags & (0x4000000u << (i - 1))) && t.components[i] != s.components[i]) return false;
    if ((flags & 0x40000000u) && !Near(t.floats[1], s.floats[1])) return false;
    if ((flags & 0x80000000u) && !Near(t.floats[2], s.floats[2])) return false;
    return true;
}

// A null start has no ancestors and gives false.
bool IsAncestorOrSelf(const SCR_Task* candidate, const SCR_Task* of) {
    for (const SCR_Task* t = of; t != nullptr; t = t->mother)
        if (t == candidate) return true;
    return false;
}

bool Deleted(const SCR_Task* t) { return (t->flags & SCR_TaskDeleted) != 0; }

// A reference to the owner's list slot, so assigning to the result moves the head.
SCR_Task*& Head(SCR_Component* owner) { return reinterpret_cast<SCR_Task*&>(owner->taskList); }

void SetCurrent(SCR_Component* owner, SCR_Task* task) { owner->taskWord = PTR32_Encode(task, "current task"); }

// Falls back to the front of the list when there is no usable neighbour. Past that test the
// neighbour is not the head, so its previous pointer can be followed without a null check.
void InsertBefore(SCR_Component* owner, SCR_Task* task, SCR_Task* before) {
    SCR_Task*& head = Head(owner);
    if (before == nullptr || before->adder != owner || before == head) {
        task->next = head;
        if (head != nullptr) head->previous = task;
        head = task;
        return;
    }
    task->next = before;
    task->previous = before->previous;
    before->previous->next = task;
    before->previous = task;
}

// Siblings are linked one way only, so the walk remembers the predecessor to close the gap.
// Removing the last child moves lastChild back to it, or to null when it was the only one.
void DetachFromMother(SCR_Task* t) {
    SCR_Task* m = t->mother;
    if (m == nullptr) return;
    SCR_Task* previous = nullptr;
    for (SCR_Task* c = m->firstChild; c != nullptr; previous = c, c = c->nextSibling) {
        if (c != t) continue;
        if (previous != nullptr)
            previous->nextSibling = c->nextSibling;
        else
            m->firstChild = c->nextSibling;
        if (m->lastChild == c) m->lastChild = previous;
        break;
    }
    t->mother = nullptr;
    t->nextSibling = nullptr;
}

// Takes a task out of all its structures: current slot, list, children, ring and mother. It does
// not free the record. Children are not removed with it; they stay in the owner's list without a
// mother.
void Unlink(SCR_Component* owner, SCR_Task* t) {
    if (SCR_TaskCurrent(owner) == t) SetCurrent(owner, nullptr);
    if (t->previous != nullptr)
        t->previous->next = t->next;
    else
        Head(owner) = t->next;
    if (t->next != nullptr) t->next->previous = t->previous;
    t->previous = t->next = nullptr;
    if (owner->taskCount > 0) --owner->taskCount;
    for (SCR_Task* c = t->firstChild; c != nullptr;) {
        // Saved first, because the sibling link is cleared two lines below.
        SCR_Task* next = c->nextSibling;
        c->mother = nullptr;
        c->nextSibling = nullptr;
        c = next;
    }
    t->firstChild = t->lastChild = nullptr;
    if (t->groupNext != nullptr) {
        // The ring is bounded by the task count; a member is never skipped.
        SCR_Task* p = t->groupNext;
        for (uint32_t n = 0; p != nullptr && p->groupNext != t && n <= SCR_MaxTasksPerOwner; ++n) p = p->groupNext;
        // In a ring of two the partner would end up pointing at itself, so it gets null, meaning
        // no alternatives. In A, B, C, removing B links A to C.
        if (p != nullptr && p->groupNext == t) p->groupNext = t->groupNext == p ? nullptr : t->groupNext;
        t->groupNext = nullptr;
    }
    DetachFromMother(t);
}

// Releases what the record holds and then the record, without touching list or tree links. Callers
// unlink first or drop the whole list, as SCR_TaskDeleteAll does.
void Free(SCR_Task* t) {
    if (t->link.channel != 0 || t->link.serial != 0)
        if (SCR_ComNode* entry = SCR_ComFindNode(t->link)) SCR_ComRemoveLink(entry);
    if (t->pathId != -1) NAV_ReleasePath(t->pathId);
    // Must go before the delete, or a script word could still pass as a live task.
    g_live.erase(t);
    // The ints come from realloc and the record from new, hence the two ways of freeing.
    std::free(t->userInts);
    delete t;
}

// Runs a listener event on the task's own stock; answers its int 1.
int32_t Notify(SCR_Component* owner, SCR_Task* t, uint32_t event) {
    t->flags |= SCR_TaskInCallback;
    MDF_NotifyListeners(owner, event, PTR32_Encode(&t->stock, "task stock"));
    // A handler may have reset the tree: the record is gone then.
    if (g_live.count(t) == 0) return 0;
    t->flags &= ~uint32_t(SCR_TaskInCallback);
    return t->stock.ints[0];
}

// True once: a handler reset the tree during the last call.
bool Aborted() {
    if (!g_abort) return false;
    g_abort = false;
    return true;
}

// Sets the default answer in int 0, which stands if the handler writes nothing, and tells the
// handler the task and its command in ints 1 and 2.
void Prepare(SCR_Task* t, int32_t result) {
    t->stock.ints[0] = result;
    t->stock.ints[1] = int32_t(PTR32_Encode(t, "script task"));
    t->stock.ints[2] = t->command;
}

// Only marks; the record is freed when an evaluation pass reaches it. Propagation comes after the
// marking, so the mother is judged without this task.
void Finish(SCR_Task* t) {
    t->flags |= SCR_TaskDeleted;
    SCR_TaskMarkSubtreeDeleted(t);
    SCR_TaskPropagateState(t->mother);
}

uint32_t StateOf(int aggregate) {
    return aggregate == 0 ? SCR_TaskStateFailed : aggregate == 1 ? SCR_TaskStateValid : SCR_TaskStateUndecided;
}

// Clears the three state bits first, so that one state at a time is set.
void SetState(SCR_Task* t, uint32_t state) { t->flags = (t->flags & ~uint32_t(SCR_TaskStateBits)) | state; }

}  // namespace

// The reference is to shared storage that the next SCR_TaskAdd overwrites.
const SCR_TaskAddResult& SCR_TaskLastAddResult() { return g_last; }

SCR_Task* SCR_TaskListHead(const SCR_Component* owner) {
    return owner != nullptr ? static_cast<SCR_Task*>(owner->taskList) : nullptr;
}

SCR_Task* SCR_TaskCurrent(const SCR_Component* owner) {
    return owner != nullptr ? PTR32_Decode<SCR_Task>(owner->taskWord) : nullptr;
}

// The decoded address is looked up among the live records before anyone reads through it.
SCR_Task* SCR_TaskFromWord(uint32_t word) {
    SCR_Task* t = PTR32_Decode<SCR_Task>(word);
    return t != nullptr && g_live.count(t) != 0 ? t : nullptr;
}

// The live test comes before the adder is read, so a stale pointer is never followed.
bool SCR_TaskIsOf(const SCR_Component* owner, const SCR_Task* task) {
    return task != nullptr && owner != nullptr && g_live.count(task) != 0 && task->adder == owner;
}

// The update returns at once on seeing this, because its loop pointers may refer to freed records.
void SCR_TaskRaiseAbort() { g_abort = true; }

void SCR_TaskDeleteAll(SCR_Component* owner) {
    if (owner == nullptr) return;
    for (SCR_Task* t = Head(owner); t != nullptr;) {
        // Read before Free, which destroys the link.
        SCR_Task* next = t->next;
        Free(t);
        t = next;
    }
    Head(owner) = nullptr;
    SetCurrent(owner, nullptr);
    owner->taskCount = 0;
}

void SCR_ClearTasks(SCR_Component* owner) {
    SCR_TaskDeleteAll(owner);
    if (owner != nullptr) owner->taskWord2 = 0;
}

// Moves a task to the end of the mother's children. The rank becomes the mother's rank plus the
// task's own weight. The old mother is judged again after the detach, since losing a child can
// change her state.
void SCR_TaskAttachToMother(SCR_Component*, SCR_Task* task, SCR_Task* mother) {
    if (task == nullptr || mother == nullptr) return;
    task->rank = mother->rank + task->stock.floats[0];
    SCR_Task* old = task->mother;
    DetachFromMother(task);
    SCR_TaskPropagateState(old);
    task->mother = mother;
    if (mother->lastChild != nullptr)
        mother->lastChild->nextSibling = task;
    else
        mother->firstChild = task;
    mother->lastChild = task;
    SCR_TaskPropagateState(mother);
}

// Recomputes a mother's state from her children and carries a change upwards. Children combine as
// "all needed": one failure fails her, otherwise one undecided child leaves her undecided. Members
// of a ring combine as "one is enough": valid beats undecided, which beats failed. A valid child
// beside a ring of one failed and one undecided task gives undecided. With no undeleted children
// the result is valid.
void SCR_TaskPropagateState(SCR_Task* t) {
    for (uint32_t depth = 0; t != nullptr && !Deleted(t) && depth <= SCR_MaxTasksPerOwner; ++depth) {
        int aggregate = 1;
        for (SCR_Task* c = t->firstChild; c != nullptr; c = c->nextSibling) {
            // A visited child was already counted through the ring of an earlier sibling.
            if (Deleted(c) || (c->flags & SCR_TaskVisited)) continue;
            const uint32_t f = c->flags;
            // 0 is failed, 1 valid, 2 undecided. A failed task that is due again still counts as
            // failed until it is evaluated; other due tasks count as undecided.
            int v = ((f & SCR_TaskEvaluationDue) && (f & SCR_TaskStateFailed))             ? 0
                    : ((f & SCR_TaskEvaluationDue) || (f & SCR_TaskStateUndecided))        ? 2
                    : ((f & SCR_TaskValid) && (f & SCR_TaskStateValid))                    ? 1
                                                                                            : 0;
            c->flags |= SCR_TaskVisited;
            uint32_t n = 0;
            for (SCR_Task* m = c->groupNext; m != nullptr && m != c && n <= SCR_MaxTasksPerOwner; m = m->groupNext, ++n) {
                if (Deleted(m)) continue;
                m->flags |= SCR_TaskVisited;
                const uint32_t g = m->flags;
                if ((g & SCR_TaskEvaluationDue) && (g & SCR_TaskStateFailed)) continue;
                if ((g & SCR_TaskEvaluationDue) || (g & SCR_TaskStateUndecided)) {
                    if (v == 0) v = 2;
                } else if ((g & SCR_TaskValid) && (g & SCR_TaskStateValid)) {
                    v = 1;
                }
            }
            if (v == 0) aggregate = 0;
            if (v == 2 && aggregate != 0) aggregate = 2;
        }
        // Ring members outside t's children were marked as well.
        for (SCR_Task* c = t->firstChild; c != nullptr; c = c->nextSibling) {
            c->flags &= ~uint32_t(SCR_TaskVisited);
            uint32_t n = 0;
            for (SCR_Task* m = c->groupNext; m != nullptr && m != c && n <= SCR_MaxTasksPerOwner; m = m->groupNext, ++n)
                m->flags &= ~uint32_t(SCR_TaskVisited);
        }
        const uint32_t state = StateOf(aggregate);
        // Nothing changed here, so the ancestors cannot change through this task either.
        if (t->flags & state) return;
        SetState(t, state);
        t = t->mother;
    }
}

// A rank contains the weights of all tasks above it, so a new weight moves the whole subtree by
// the same amount. With a mother at 2 and a child at 5, lowering her weight from 2 to 0.5 gives
// 0.5 and 3.5.
void SCR_TaskShiftRank(SCR_Task* t, float oldWeight, float newWeight) {
    if (t == nullptr) return;
    t->rank = t->rank - oldWeight + newWeight;
    for (SCR_Task* c = t->firstChild; c != nullptr; c = c->nextSibling) SCR_TaskShiftRank(c, oldWeight, newWeight);
}

void SCR_TaskMarkSubtreeDeleted(SCR_Task* t) {
    if (t == nullptr) return;
    for (SCR_Task* c = t->firstChild; c != nullptr; c = c->nextSibling) {
        if (Deleted(c)) continue;
        c->flags |= SCR_TaskDeleted;
        SCR_TaskMarkSubtreeDeleted(c);
    }
}

// Candidates are leaves that are valid and runnable and whose ancestors are all valid, both by
// their own evaluation and by their children. The lowest rank wins; on a tie the earlier task in
// the list stays. Without a candidate the current task becomes null.
void SCR_TaskSelectCurrent(SCR_Component* owner) {
    SCR_Task* best = nullptr;
    for (SCR_Task* t = Head(owner); t != nullptr; t = t->next) {
        if ((t->flags & (SCR_TaskValid | SCR_TaskRunnable)) != (SCR_TaskValid | SCR_TaskRunnable)) continue;
        if (t->firstChild != nullptr || Deleted(t)) continue;
        bool ancestorsValid = true;
        for (const SCR_Task* a = t->mother; a != nullptr && ancestorsValid; a = a->mother)
            ancestorsValid = (a->flags & SCR_TaskValid) && (a->flags & SCR_TaskStateValid);
        if (!ancestorsValid) continue;
        if (best == nullptr || t->rank < best->rank) best = t;
    }
    SetCurrent(owner, best);
}

// A stand-in: the walk over the list after an add changes nothing that
// anything reads, so it does nothing.
void SCR_TaskListCheck(SCR_Component*) {}

void SCR_UpdateTasks(SCR_Component* owner) {
    if (owner == nullptr) return;
    // An abort raised outside an update must not cancel this one.
    g_abort = false;
    bool rechoose = false;

    // The check: the signal may drop the task.
    for (SCR_Task* t = Head(owner); t != nullptr;) {
        Prepare(t, 0);
        t->flags |= SCR_TaskInCallback;
        SCR_Trigger call{};
        call.head = t->signal;
        SCR_TriggerCallWithStock(&call, &t->stock, true);
        if (Aborted()) return;
        t->flags &= ~uint32_t(SCR_TaskInCallback);
        // Read after the call, so that changes the signal made to the list are seen.
        SCR_Task* next = t->next;
        if (t->stock.ints[0] == 1 && !Deleted(t)) {
            if (t->mother != nullptr) {
                // A mother with a period thus becomes due in the evaluation pass below, within the
                // same update. With period 0 the countdown is not consulted.
                t->mother->countdown = 0.0f;
                rechoose = true;
            }
            Finish(t);
        }
        t = next;
    }

    // Evaluation.
    const float dt = ENG_FrameTime();
    for (SCR_Task* t = Head(owner); t != nullptr;) {
        SCR_Task* next = t->next;
        t->flags &= ~uint32_t(SCR_TaskRanThisFrame);
        // Tested after the check pass, so a signal that adds the same task again there has already
        // cleared the flag through SCR_TaskAdd.
        if (t->flags & SCR_TaskMustMaintain) {
            t->flags = (t->flags & ~uint32_t(SCR_TaskMustMaintain)) | SCR_TaskDeleted;
            SCR_TaskMarkSubtreeDeleted(t);
            SCR_TaskPropagateState(t->mother);
        }
        if (Deleted(t)) {
            // Has to precede Unlink, which cuts the links to the children this shift walks
            // through.
            SCR_TaskShiftRank(t, t->stock.floats[0], 0.0f);
            Unlink(owner, t);
            Free(t);
            t = next;
            continue;
        }
        // Taken before the countdown can set the due flag. The cases below can then tell a
        // periodic repeat from a first or requested evaluation, and skip propagation when a repeat
        // confirms the old answer.
        const uint32_t before = t->flags;
        if (t->period != 0.0f) {
            t->countdown -= dt;
            if (t->countdown <= 0.0f) t->flags |= SCR_TaskEvaluationDue;
        }
        if (t->flags & SCR_TaskEvaluationDue) {
            t->countdown = t->period;
            // Validity and runnability have to be earned again by this evaluation's answer.
            t->flags &= ~uint32_t(SCR_TaskValid | SCR_TaskEvaluationDue | SCR_TaskRunnable);
            const bool current = SCR_TaskCurrent(owner) == t;
            if (current) rechoose = true;
            Prepare(t, 1);
            t->stock.components[0] = PTR32_Encode(owner, "task owner");
            const float old = t->stock.floats[0];
            // The handler returns the weight here; one that writes nothing gives weight 0.
            t->stock.floats[0] = 0.0f;
            const int32_t r = Notify(owner, t, SCR_CB_TaskEvaluate);
            if (Aborted()) return;
            const float weight = t->stock.floats[0];
            switch (r) {
                // Not valid now. A task with children keeps the state they gave it; only a leaf
                // takes its state from its own answer.
                case 0:
                    SCR_TaskShiftRank(t, old, weight);
                    if (t->firstChild == nullptr) SetState(t, SCR_TaskStateFailed);
                    if (before & (SCR_TaskValid | SCR_TaskEvaluationDue)) SCR_TaskPropagateState(t->mother);
                    break;
                // Both answers mean valid; 2 also makes the task a candidate for running.
                case 1:
                case 2:
                    t->flags |= SCR_TaskValid | (r == 2 ? uint32_t(SCR_TaskRunnable) : 0u);
                    SCR_TaskShiftRank(t, old, weight);
                    if (t->firstChild == nullptr) SetState(t, SCR_TaskStateValid);
                    if (!(before & SCR_TaskValid) || (before & SCR_TaskEvaluationDue))
                        SCR_TaskPropagateState(t->mother);
                    break;
                // Answer put off: weight and flags return to what they were, and the zero
                // countdown makes a periodic task due again next update. A task with period 0 that
                // was due keeps its due flag through the restored flags.
                case 3:
                    t->stock.floats[0] = old;
                    t->countdown = 0.0f;
                    t->flags = before;
                    if (current) rechoose = false;
                    break;
                case 4:
                    Finish(t);
                    break;
                default:
                    break;
            }
        }
        t = next;
    }

    // Running.
    if (Head(owner) == nullptr) {
        SetCurrent(owner, nullptr);
        return;
    }
    SCR_Task* current = SCR_TaskCurrent(owner);
    // A current task is otherwise kept from frame to frame, even if a lower rank has appeared.
    if (current != nullptr && (rechoose || (current->flags & SCR_TaskPassed) || Deleted(current)))
        SetCurrent(owner, nullptr);
    if (SCR_TaskCurrent(owner) == nullptr) SCR_TaskSelectCurrent(owner);
    SCR_Task* first = SCR_TaskCurrent(owner);
    if (first == nullptr) return;
    SCR_Task* run = first;
    bool passed = false, last = false;
    // Answer 1 finishes the task, 2 passes the turn on, and others keep it current. If A (rank 1)
    // and B (rank 2) both pass, A runs, then B, then A a last time, and A stays current.
    for (uint32_t turns = 0; turns <= SCR_MaxTasksPerOwner + 1; ++turns) {
        run->flags |= SCR_TaskRanThisFrame;
        Prepare(run, 0);
        run->stock.components[0] = PTR32_Encode(owner, "task owner");
        const int32_t r = Notify(owner, run, SCR_CB_TaskRun);
        if (Aborted()) return;
        if (r == 1) {
            Finish(run);
            SetCurrent(owner, nullptr);
            return;
        }
        if (r != 2 || last) break;
        passed = true;
        SCR_Task* chosen = nullptr;
        for (SCR_Task* t = Head(owner); t != nullptr; t = t->next)
            if ((t->flags & SCR_TaskRunnable) && !(t->flags & SCR_TaskRanThisFrame) &&
                (chosen == nullptr || t->rank <= chosen->rank))
                chosen = t;
        if (chosen == nullptr) {
            // Every runnable task has had its turn, so the first one gets one more and the loop
            // ends whatever it answers.
            chosen = first;
            last = true;
        }
        SetCurrent(owner, chosen);
        run = chosen;
    }
    // Makes the next update choose afresh instead of keeping this task.
    if (passed && SCR_TaskCurrent(owner) != nullptr) SCR_TaskCurrent(owner)->flags |= SCR_TaskPassed;
}

// Returns the new task, or null when none was made; the last result then tells an existing task
// (-1 or 1) from a full owner (2). Code 0 with null means bad arguments or a refusal by the
// signal.
SCR_Task* SCR_TaskAdd(SCR_Component* owner, SCR_Task* mother, SCR_Task* groupMate, int32_t command,
                      const SCR_Signal* signal, const SCR_Stock* stock, float period, uint32_t flags) {
    g_last = {};
    if (owner == nullptr || signal == nullptr || stock == nullptr) return nullptr;
    // Relatives of another owner would tie two trees together.
    if (mother != nullptr && !SCR_TaskIsOf(owner, mother)) mother = nullptr;
    if (groupMate != nullptr && !SCR_TaskIsOf(owner, groupMate)) groupMate = nullptr;
    if (owner->taskCount >= SCR_MaxTasksPerOwner) {
        g_last.code = 2;
        // Reaching the limit empties the owner's whole list, so task pointers kept from before are
        // no longer valid.
        SCR_TaskDeleteAll(owner);
        return nullptr;
    }
    if (flags & SCR_TaskCallOnAdd) {
        // Heap storage: the stock's address goes into 32-bit words.
        auto* call = new SCR_Trigger{};
        call->head = *signal;
        call->stock = *stock;
        call->stock.ints[0] = 0;
        call->stock.ints[2] = command;
        SCR_TriggerCallWithStock(call, &call->stock, false);
        // The answer is read out before the call record is deleted.
        const bool refused = call->stock.ints[0] == 1;
        delete call;
        if (refused) return nullptr;
    }
    // Duplicates are looked for only when at least one match bit is set; otherwise equal tasks may
    // coexist.
    if (flags & 0xFFFFF000u) {
        for (SCR_Task* t = Head(owner); t != nullptr; t = t->next) {
            if (Deleted(t) || t->command != command || t->signal.target != signal->target ||
                t->signal.procedure != signal->procedure || !FieldsMatch(t->stock, *stock, flags))
                continue;
            if (t->mother == mother) {
                // Adding a task again is what keeps it alive past the next update.
                t->flags &= ~uint32_t(SCR_TaskMustMaintain);
                g_last = {-1, t};
                return nullptr;
            }
            // Stops a task from being created again beneath itself, which could nest without end.
            if (IsAncestorOrSelf(t, mother)) {
                g_last = {1, t};
                return nullptr;
            }
        }
    }
    auto* task = new SCR_Task;
    g_live.insert(task);
    task->command = command;
    task->id = g_idCounter++;
    task->stock = *stock;
    task->stock.floats[0] = 0.0f;
    task->signal = *signal;
    // The added bits make the task due and undecided, so even one with period 0 gets evaluated
    // once.
    task->flags = flags | SCR_TaskAddedFlags;
    task->period = period;
    task->countdown = period;
    task->adder = owner;
    // The ring is closed before the attach, so the mother's state already sees the task as an
    // alternative. A lone mate and the new task point at each other; in a larger ring the task
    // goes right after the mate.
    if (groupMate != nullptr) {
        task->groupNext = groupMate->groupNext != nullptr ? groupMate->groupNext : groupMate;
        groupMate->groupNext = task;
    }
    if (mother != nullptr) SCR_TaskAttachToMother(owner, task, mother);
    // Placed ahead of its mother, a child is evaluated before her in the same pass.
    InsertBefore(owner, task, mother != nullptr ? mother : groupMate);
    ++owner->taskCount;
    SCR_TaskPropagateState(task->mother);
    return task;
}

bool SCR_TaskUserIntSet(SCR_Task* task, int32_t index, int32_t value) {
    if (task == nullptr || index < 0 || uint32_t(index) >= task->userIntCount || task->userInts == nullptr) return false;
    task->userInts[index] = value;
    return true;
}

// The output pointer must not be null; it receives 0 on failure.
bool SCR_TaskUserIntGet(const SCR_Task* task, int32_t index, int32_t* value) {
    *value = 0;
    if (task == nullptr || index < 0 || uint32_t(index) >= task->userIntCount || task->userInts == nullptr) return false;
    *value = task->userInts[index];
    return true;
}

// Shrinking keeps the first ints. If the allocation fails, the old ints and their count stay as
// they were.
bool SCR_TaskUserIntsResize(SCR_Task* task, int32_t count) {
    if (task == nullptr || count < 0) return false;
    const uint32_t n = uint32_t(count) > SCR_MaxTaskUserInts ? SCR_MaxTaskUserInts : uint32_t(count);
    if (n == 0) {
        std::free(task->userInts);
        task->userInts = nullptr;
        task->userIntCount = 0;
        return true;
    }
    void* grown = std::realloc(task->userInts, n * sizeof(int32_t));
    if (grown == nullptr) return false;
    task->userInts = static_cast<int32_t*>(grown);
    // New ints are cleared here: reading them must not read stale heap.
    for (uint32_t i = task->userIntCount; i < n; ++i) task->userInts[i] = 0;
    task->userIntCount = n;
    return true;
}
