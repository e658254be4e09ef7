/*
 * Records what event tracks ask of an actions component and leaves the outcome to other code:
 * played actions land in a layer state or a tree node, blend calls and updates are counted, and
 * expressions gather in a fixed set. Install the engine type first, so that prototypes come from
 * here; ACT_From then recognises such components by key and class.
 */
#include "anim/actions/Actions.h"

#include <algorithm>
#include <new>

#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"

MDF* ACT::NewInstance(void* newOwner, MDF* existing) { return MDF_NewInstanceOf<ACT>(newOwner, existing); }

void ACT::PlayAction(uint32_t layer, uint32_t action, uint32_t mode) {
    if (layer > 1 || action >= actions.size()) return;
    layers[layer].action = int32_t(action);
    layers[layer].mode = mode;
}

void ACT::BlendRestart() {
    for (ACT_BlendLayer& l : blend.layers) {
        l.time = 0.0f;
        ++l.restarts;
    }
}

void ACT::BlendApply() { ++blend.applies; }

void ACT::TakeExpressions(const int32_t* ids, const float* weights, uint32_t count, uint32_t current) {
    current = std::min(current, count);
    for (uint32_t i = 0; i < current; ++i) expressions.SetWeight(ids[i], weights[i]);
    for (uint32_t i = current; i < count; ++i) {
        const int32_t slot = expressions.Find(ids[i]);
        // With id 7 held at 0.5, a further 0.25 makes 0.75. An id that is not held starts at its
        // own weight, and is dropped when the set is full.
        if (slot >= 0) expressions.weights[slot] += weights[i];
        else expressions.SetWeight(ids[i], weights[i]);
    }
}
void ACT::Update() { ++updates; }

int32_t ACT_ExpressionSet::Find(int32_t id) const {
    for (uint32_t i = 0; i < count && i < Capacity; ++i)
        if (ids[i] == id) return int32_t(i);
    return -1;
}

bool ACT_ExpressionSet::SetWeight(int32_t id, float weight) {
    int32_t slot = Find(id);
    if (slot < 0) {
        if (count >= Capacity) return false;
        slot = int32_t(count++);
        ids[slot] = id;
    }
    // Reached with a slot below Capacity, found or just appended, so the write stays inside both
    // arrays.
    weights[slot] = weight;
    return true;
}

MDF* ACT_CreatePrototype() { return new (std::nothrow) ACT; }
void ACT_InstallEngineType() { ViD_SetEngineTypeFactory(ACT_TypeKey, &ACT_CreatePrototype); }

ACT_TreeNode* DataTree_Find(ACT* actions, int32_t id) {
    if (!actions || id == ACT_NoNode) return nullptr;
    for (ACT_TreeNode& n : actions->dataTree)
        if (n.id == id) return &n;
    return nullptr;
}

void ACT_NodeSwitchAction(ACT_TreeNode* node, uint32_t action, uint32_t mode) {
    if (!node) return;
    node->action = int32_t(action);
    node->mode = mode;
}

ACT* ACT_From(MDF* component) {
    // A type number may come from another factory: the class decides.
    return component && component->typeKey == ACT_TypeKey ? dynamic_cast<ACT*>(component) : nullptr;
}
