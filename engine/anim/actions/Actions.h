#pragma once

// The actions component (engine type 15) as the event tracks drive it: an
// action table whose records name their layer, two layer states, a data
// tree of nodes that each play one action, a step time and a blend state
// of two layers. What an action does once played is the action trees'.

#include <cstdint>
#include <vector>

#include "world/Mdf.h"

constexpr uint16_t ACT_TypeKey = 15;
constexpr int32_t ACT_NoNode = -1;
constexpr uint32_t ACT_ActionOnLayer1 = 0x04;  // action record flag: the record plays on layer 1

struct ACT_ActionRecord {
    uint32_t flags = 0;
};

struct ACT_LayerState {
    int16_t transition = -1;
    float rate = 1.0f;
    int32_t action = -1;  // the action played on the layer, -1 none
    uint32_t mode = 0;
};

struct ACT_TreeNode {
    int32_t id = ACT_NoNode;
    int32_t action = -1;
    uint32_t mode = 0;
};

struct ACT_BlendLayer {
    float time = 0.0f;
    uint32_t restarts = 0;
};
struct ACT_BlendState {
    ACT_BlendLayer layers[2];
    uint32_t applies = 0;
};

// The expressions the component is asked to show, each with its weight;
// the action trees turn them into morph targets and poses.
struct ACT_ExpressionSet {
    static constexpr uint32_t Capacity = 128;
    uint32_t count = 0;
    int32_t ids[Capacity] = {};
    float weights[Capacity] = {};

    // The slot of an id, or -1.
    int32_t Find(int32_t id) const;
    // The id's weight, the id taken in when missing; false when it is not
    // held and the set is full.
    bool SetWeight(int32_t id, float weight);
};

class ACT : public MDF {
public:
    ACT() { typeKey = ACT_TypeKey; }
    MDF* NewInstance(void* owner, MDF* existing) override;

    // Starts the action of the table on a layer (mode 0, or 5 with its
    // transition); an index past the table does nothing.
    virtual void PlayAction(uint32_t layer, uint32_t action, uint32_t mode);
    // Both layers of the blend state start again.
    virtual void BlendRestart();
    virtual void BlendApply();
    // An expression event's pairs: the first `current` are the current
    // event's and set their weights, the rest add to an id already held.
    virtual void TakeExpressions(const int32_t* ids, const float* weights, uint32_t count, uint32_t current);
    void Update() override;

    bool hasActionTable = false;
    std::vector<ACT_ActionRecord> actions;
    ACT_LayerState layers[2];
    std::vector<ACT_TreeNode> dataTree;
    int32_t currentNode = ACT_NoNode;
    float stepTime = 0.0f;
    ACT_BlendState blend;
    ACT_ExpressionSet expressions;
    uint32_t updates = 0;
};

MDF* ACT_CreatePrototype();
void ACT_InstallEngineType();
// The node of an id in the component's data tree, or null.
ACT_TreeNode* DataTree_Find(ACT* actions, int32_t id);
// The node plays another action.
void ACT_NodeSwitchAction(ACT_TreeNode* node, uint32_t action, uint32_t mode);
// The component as an actions component, or null for any other.
ACT* ACT_From(MDF* component);
