#pragma once
// PPF_: a script instance's own navigation graphs and path slots, rows of
// the core library.

#include <cstdint>
#include <vector>

#include "core/math/PathSearch.h"
#include "core/math/Vector3.h"

struct SCR_Component;

constexpr uint32_t PPF_PathCapacity = 510;
// Indices a script may use: graphs and path slots beyond these are refused,
// as are nodes and links past what a 16-bit index reaches.
constexpr int32_t PPF_MaxGraphs = 1024;
constexpr int32_t PPF_MaxPathSlots = 4096;
constexpr uint32_t PPF_MaxNodes = 0xFFFF;
constexpr uint32_t PPF_MaxLinks = 0xFFFF;

struct PPF_Graph {
    int32_t lock = 0;     // 0 open (nodes go here, no searches), else locked
    int32_t running = 0;  // searches started and not collected
    std::vector<MTH_PathNode> nodes;
    std::vector<MTH_PathLink> links;
    PPF_Graph* pending = nullptr;  // built while locked
};

struct PPF_PathSlot {
    int32_t start = 0;
    int32_t destination = 0;
    int32_t holdsResult = 0;
    int32_t graph = -1;  // index of the graph searched
    int32_t searching = 0;
    int32_t length = 0;
    int32_t path[PPF_PathCapacity] = {};
};

struct PPF_Storage {
    std::vector<PPF_Graph> graphs;
    std::vector<PPF_PathSlot> slots;
};

// Frees the instance's graphs (and their pending graphs) and path slots.
void PPF_Free(SCR_Component* instance);

// ---- natives (the instance first) ----
int32_t PPF_GraphNodeAdd(SCR_Component* instance, int32_t graph, const mth::Vector3* position, int32_t linkCount,
                         const int32_t* targets, const float* costs);
void PPF_GraphNodePosGet(SCR_Component* instance, int32_t graph, int32_t node, mth::Vector3* position);
int32_t PPF_GraphShortway(SCR_Component* instance, int32_t graph, int32_t slot, int32_t start, int32_t destination);
int32_t PPF_PathSlotGet(SCR_Component* instance);
int32_t PPF_PathNodesGet(SCR_Component* instance, int32_t slot, int32_t* path, uint32_t capacity);
int32_t PPF_PathStartNodeGet(SCR_Component* instance, int32_t slot);
int32_t PPF_PathDestNodeGet(SCR_Component* instance, int32_t slot);
int32_t PPF_GraphRunningJobNbGet(SCR_Component* instance, int32_t graph);
void PPF_GraphLockSet(SCR_Component* instance, int32_t graph, int32_t lock);
int32_t PPF_GraphLockGet(SCR_Component* instance, int32_t graph);

// ---- adapters ----
uintptr_t PPF_eval_GraphNodeAdd(uint32_t* ip);
uintptr_t PPF_eval_GraphDisplay(uint32_t* ip);
uintptr_t PPF_eval_GraphNodePosGet(uint32_t* ip);
uintptr_t PPF_eval_GraphShortway(uint32_t* ip);
uintptr_t PPF_eval_PathSlotGet(uint32_t* ip);
uintptr_t PPF_eval_PathNodesGet(uint32_t* ip);
uintptr_t PPF_eval_PathStartNodeGet(uint32_t* ip);
uintptr_t PPF_eval_PathDestNodeGet(uint32_t* ip);
uintptr_t PPF_eval_GraphRunningJobNbGet(uint32_t* ip);
uintptr_t PPF_eval_GraphLockSet(uint32_t* ip);
uintptr_t PPF_eval_GraphLockGet(uint32_t* ip);
