#pragma once
// Script tasks: records a component keeps in its task list, created by the
// scripts with their signal, stock, period and place in a task tree.

#include <cstdint>

#include "script/ComLinks.h"
#include "script/ScriptTypes.h"

struct SCR_Component;

constexpr uint32_t SCR_MaxTasksPerOwner = 500;

enum SCR_TaskFlags : uint32_t {
    SCR_TaskCallOnAdd = 0x4,     // the signal is asked first whether to add
    SCR_TaskRevived = 0x80,
    SCR_TaskRemoving = 0x40,
    SCR_TaskAddedFlags = 0x4002,
};

struct SCR_Task {
    int32_t key = 0;
    uint32_t serial = 0;
    SCR_Stock stock{};
    SCR_Signal signal{};
    SCR_ComLinkId link{};
    int32_t word = -1;
    SCR_Task* previous = nullptr;  // in the owner's list
    SCR_Task* next = nullptr;
    uint32_t flags = 0;
    float period = 0.0f;
    float initialPeriod = 0.0f;
    SCR_Task* parent = nullptr;
    SCR_Task* ring = nullptr;  // the next task of its related-task ring
    SCR_Task* firstChild = nullptr;
    SCR_Task* lastChild = nullptr;
    SCR_Task* nextSibling = nullptr;
    float accumulated = 0.0f;
    SCR_Component* owner = nullptr;
    uint32_t words[2] = {0, 0};
};

// The last task-creation result: 0 none, 1 the task exists among the new
// task's ancestors, 2 the owner has 500 tasks, -1 an equal task under the
// same parent was revived.
struct SCR_TaskAddResult {
    int32_t code = 0;
    SCR_Task* task = nullptr;
};
const SCR_TaskAddResult& SCR_TaskLastAddResult();

SCR_Task* SCR_TaskAdd(SCR_Component* owner, SCR_Task* parent, SCR_Task* related, int32_t key,
                      const SCR_Signal* signal, const SCR_Stock* stock, float period, uint32_t flags);
SCR_Task* SCR_TaskListHead(const SCR_Component* owner);
// Deletes every task of the owner: list head null, count 0.
void SCR_TaskClearOwnerList(SCR_Component* owner);
void SCR_ClearTasks(SCR_Component* owner);
void SCR_TaskLinkChild(SCR_Component* owner, SCR_Task* task, SCR_Task* parent);
void SCR_TaskUpdateSubTreeState(SCR_Task* task);
void SCR_TaskListCheck(SCR_Component* owner);
// The frame's turn of the component's tasks.
void SCR_UpdateTasks(SCR_Component* owner);
// Swaps pending double-buffered data into the component's records.
void SCR_CommitPendingData(SCR_Component* owner);
