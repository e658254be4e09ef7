#pragma once
// Script tasks: a small goal-and-behaviour planner per script component.
// Tasks name a signal and carry a stock; they form trees under mother tasks
// with rings of alternatives, and once a frame the component's update checks
// them, evaluates the due ones and runs the one current task, all through
// listener events on the component.

#include <cstdint>

#include "script/vm/ComLinks.h"
#include "script/vm/ScriptTypes.h"

struct SCR_Component;

constexpr uint32_t SCR_MaxTasksPerOwner = 500;
constexpr uint32_t SCR_MaxTaskUserInts = 1000;
constexpr uint32_t SCR_CB_TaskEvaluate = 0x03EA0000u;
constexpr uint32_t SCR_CB_TaskRun = 0x03EB0000u;

enum SCR_TaskFlags : uint32_t {
    SCR_TaskValid = 0x1,
    SCR_TaskEvaluationDue = 0x2,
    SCR_TaskCallOnAdd = 0x4,  // the signal is asked first whether to add
    SCR_TaskVisited = 0x8,
    SCR_TaskRunnable = 0x10,
    SCR_TaskInCallback = 0x20,
    SCR_TaskDeleted = 0x40,
    SCR_TaskMustMaintain = 0x80,  // deleted at the next update unless re-added
    SCR_TaskRanThisFrame = 0x100,
    SCR_TaskPassed = 0x200,
    SCR_TaskStateFailed = 0x1000,
    SCR_TaskStateValid = 0x2000,
    SCR_TaskStateUndecided = 0x4000,
    SCR_TaskStateBits = 0x7000,
    SCR_TaskAddedFlags = 0x4002,
};

struct SCR_Task {
    int32_t command = 0;
    uint32_t id = 0;
    SCR_Stock stock{};
    SCR_Signal signal{};
    SCR_ComLinkId link{};
    int32_t pathId = -1;
    SCR_Task* previous = nullptr;  // in the owner's list
    SCR_Task* next = nullptr;
    uint32_t flags = 0;
    float period = 0.0f;
    float countdown = 0.0f;
    SCR_Task* mother = nullptr;
    SCR_Task* groupNext = nullptr;  // ring of alternatives
    SCR_Task* firstChild = nullptr;
    SCR_Task* lastChild = nullptr;
    SCR_Task* nextSibling = nullptr;
    float rank = 0.0f;  // lower runs first
    SCR_Component* adder = nullptr;
    int32_t* userInts = nullptr;
    uint32_t userIntCount = 0;
};

// The last task-creation result: 0 none, 1 the task exists among the new
// task's ancestors, 2 the owner has 500 tasks, -1 an equal task under the
// same mother was kept.
struct SCR_TaskAddResult {
    int32_t code = 0;
    SCR_Task* task = nullptr;
};
const SCR_TaskAddResult& SCR_TaskLastAddResult();

SCR_Task* SCR_TaskAdd(SCR_Component* owner, SCR_Task* mother, SCR_Task* groupMate, int32_t command,
                      const SCR_Signal* signal, const SCR_Stock* stock, float period, uint32_t flags);
SCR_Task* SCR_TaskListHead(const SCR_Component* owner);
SCR_Task* SCR_TaskCurrent(const SCR_Component* owner);
// A task pointer from script code: the record when it is a live task, else
// null (script values are outside input).
SCR_Task* SCR_TaskFromWord(uint32_t word);
bool SCR_TaskIsOf(const SCR_Component* owner, const SCR_Task* task);

// Frees every task of the owner: list head null, current null, count 0.
void SCR_TaskDeleteAll(SCR_Component* owner);
void SCR_ClearTasks(SCR_Component* owner);
void SCR_TaskAttachToMother(SCR_Component* owner, SCR_Task* task, SCR_Task* mother);
void SCR_TaskPropagateState(SCR_Task* task);
void SCR_TaskMarkSubtreeDeleted(SCR_Task* task);
void SCR_TaskShiftRank(SCR_Task* task, float oldWeight, float newWeight);
void SCR_TaskSelectCurrent(SCR_Component* owner);
// Stops a task update in progress after its current call (a handler reset
// the tree).
void SCR_TaskRaiseAbort();
void SCR_TaskListCheck(SCR_Component* owner);
// The frame's turn of the component's tasks.
void SCR_UpdateTasks(SCR_Component* owner);
// Swaps pending double-buffered data into the component's records.
void SCR_CommitPendingData(SCR_Component* owner);

// User ints: false (and nothing done) for an index outside 0..count-1.
bool SCR_TaskUserIntSet(SCR_Task* task, int32_t index, int32_t value);
bool SCR_TaskUserIntGet(const SCR_Task* task, int32_t index, int32_t* value);
// Count above 1000 becomes 1000; 0 frees the ints; false for a negative count.
bool SCR_TaskUserIntsResize(SCR_Task* task, int32_t count);
