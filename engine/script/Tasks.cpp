/*
 * Keeps each component's tasks in a doubly linked list whose head and count live in the component,
 * and links the same tasks into parent-child trees and rings of related tasks. Adding a task
 * checks the owner's limit, may ask the script for permission, looks for an equal task, and only
 * then allocates and links. A null return is explained, where a code exists, by one shared result
 * that the next add resets.
 */
#include "script/Tasks.h"

#include <cmath>
#include <cstring>

#include "script/Component.h"
#include "script/TriggerRun.h"

namespace {

SCR_TaskAddResult g_last;
uint32_t g_serial = 0;
constexpr float kTolerance = 0.001f;

// The bound is inclusive, and a NaN on either side never matches.
bool Near(float a, float b) { return std::fabs(a - b) <= kTolerance; }

// Each flag bit selects one stock field to compare, and unselected fields may differ. Vectors use
// bits 0x10000 to 0x100000 and objects 0x200000 to 0x2000000, so 0x40000 compares vectors[2]
// alone.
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

// Walks up the parent links; a null start gives false, so a task without a parent has no ancestors
// to match.
bool IsAncestorOrSelf(const SCR_Task* candidate, const SCR_Task* of) {
    for (const SCR_Task* t = of; t != nullptr; t = t->parent)
        if (t == candidate) return true;
    return false;
}

// Returns a reference so that assigning to it changes the component's own head field.
SCR_Task*& Head(SCR_Component* owner) { return reinterpret_cast<SCR_Task*&>(owner->taskList); }

void InsertBefore(SCR_Component* owner, SCR_Task* task, SCR_Task* before) {
    SCR_Task*& head = Head(owner);
    // A neighbour from another owner cannot be used, as linking there would put the task in the
    // wrong list. The task then becomes the head, relying on its previous link still being null
    // from construction.
    if (before == nullptr || before->owner != owner) {
        task->next = head;
        if (head != nullptr) head->previous = task;
        head = task;
        return;
    }
    task->next = before;
    task->previous = before->previous;
    if (before->previous != nullptr)
        before->previous->next = task;
    else
        head = task;
    before->previous = task;
}

}  // namespace

const SCR_TaskAddResult& SCR_TaskLastAddResult() { return g_last; }

SCR_Task* SCR_TaskListHead(const SCR_Component* owner) {
    return owner != nullptr ? static_cast<SCR_Task*>(owner->taskList) : nullptr;
}

void SCR_TaskClearOwnerList(SCR_Component* owner) {
    if (owner == nullptr) return;
    for (SCR_Task* t = Head(owner); t != nullptr;) {
        // The next link is read first because the delete frees the memory holding it.
        SCR_Task* next = t->next;
        delete t;
        t = next;
    }
    Head(owner) = nullptr;
    owner->taskCount = 0;
}

void SCR_ClearTasks(SCR_Component* owner) {
    SCR_TaskClearOwnerList(owner);
    if (owner != nullptr) {
        owner->taskWord = 0;
        owner->taskWord2 = 0;
    }
}

// Appends the task as the parent's last child. It does not detach the task from an earlier parent,
// so the task must not be linked yet.
void SCR_TaskLinkChild(SCR_Component*, SCR_Task* task, SCR_Task* parent) {
    if (task == nullptr || parent == nullptr) return;
    task->accumulated = parent->accumulated + task->stock.floats[0];
    task->parent = parent;
    task->nextSibling = nullptr;
    if (parent->lastChild != nullptr)
        parent->lastChild->nextSibling = task;
    else
        parent->firstChild = task;
    parent->lastChild = task;
    SCR_TaskUpdateSubTreeState(parent);
}

void SCR_TaskUpdateSubTreeState(SCR_Task*) {}
void SCR_TaskListCheck(SCR_Component*) {}
void SCR_UpdateTasks(SCR_Component*) {}

SCR_Task* SCR_TaskAdd(SCR_Component* owner, SCR_Task* parent, SCR_Task* related, int32_t key,
                      const SCR_Signal* signal, const SCR_Stock* stock, float period, uint32_t flags) {
    g_last = {};
    if (owner == nullptr || signal == nullptr || stock == nullptr) return nullptr;
    if (owner->taskCount >= SCR_MaxTasksPerOwner) {
        g_last.code = 2;
        // Reaching the limit discards the whole list, not just the new request, so task pointers
        // the caller holds for this owner are invalid afterwards.
        SCR_TaskClearOwnerList(owner);
        return nullptr;
    }
    if (flags & SCR_TaskCallOnAdd) {
        SCR_Trigger call{};
        call.head = *signal;
        call.stock = *stock;
        // ints[0] carries the script's answer and is cleared first, so only a 1 written during the
        // call refuses the task. The call works on a copy; the task below is built from the
        // caller's stock.
        call.stock.ints[0] = 0;
        call.stock.ints[2] = key;
        SCR_TriggerCallWithStock(&call, &call.stock, false);
        if (call.stock.ints[0] == 1) return nullptr;
    }
    // Without a comparison bit no search is made, and equal tasks may coexist.
    if (flags & 0xFFFFF000u) {
        for (SCR_Task* t = Head(owner); t != nullptr; t = t->next) {
            if ((t->flags & SCR_TaskRemoving) || t->key != key || t->signal.target != signal->target ||
                t->signal.procedure != signal->procedure || !FieldsMatch(t->stock, *stock, flags))
                continue;
            if (t->parent == parent) {
                t->flags &= ~uint32_t(SCR_TaskRevived);
                g_last = {-1, t};
                return nullptr;
            }
            // A match at the parent or above it stops a task from nesting under its own equal. A
            // match elsewhere in the tree does not block the add.
            if (IsAncestorOrSelf(t, parent)) {
                g_last = {1, t};
                return nullptr;
            }
        }
    }
    SCR_Task* task = new SCR_Task;
    task->key = key;
    task->serial = ++g_serial;
    task->stock = *stock;
    // Cleared before linking, so a child starts with exactly its parent's accumulated value.
    task->stock.floats[0] = 0.0f;
    task->signal = *signal;
    task->flags = flags | SCR_TaskAddedFlags;
    task->period = period;
    task->initialPeriod = period;
    task->owner = owner;
    if (related != nullptr) {
        // Behind the related task in its ring; a lone task starts one.
        task->ring = related->ring != nullptr ? related->ring : related;
        // The ring stays closed: adding B to a lone A gives A, B, A, and then adding C to A gives
        // A, C, B, A.
        related->ring = task;
    }
    if (parent != nullptr) SCR_TaskLinkChild(owner, task, parent);
    // The parent takes precedence over the related task as the list position, so a child of the
    // same owner sits directly before its parent.
    InsertBefore(owner, task, parent != nullptr ? parent : related);
    ++owner->taskCount;
    if (parent != nullptr) SCR_TaskUpdateSubTreeState(parent);
    return task;
}
