// ACT_ and State_: the script functions over the trees, the kit and the
// action being played. The libraries report nothing: a missing component,
// tree, node or action makes a setter do nothing and a getter answer its
// default.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/actions/ActionsMdf.h"
#include "anim/actions/StateMdf.h"
#include "core/FrameTimer.h"
#include "core/Ptr32.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "world/Skeleton.h"
#include "world/WorldServices.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/NativeAdapter.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"

namespace {

using scr::Full;
using scr::Under;

constexpr uint32_t kActionsType = 15, kStateType = 79;

uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }
uintptr_t Pushed(uint32_t* ip, bool ok) { return ok ? Next(ip) : Full(ip); }

// The call's component, of the library's type; consumed either way.
template <bool State>
MDF* Component() {
    MDF* m = SCR_TakeTargetComponent();
    if (!m) return nullptr;
    if (State) return m->typeKey == kStateType ? dynamic_cast<StateMdf*>(m) : nullptr;
    return ActionsMdf_From(m);
}

// The tree a handle names: State_ always its one tree.
template <bool State>
DataTree* TreeOf(MDF* m, int32_t handle) {
    if (!m) return nullptr;
    if (State) return &static_cast<StateMdf*>(m)->tree;
    return static_cast<ActionsMdf*>(m)->GetTree(handle);
}

template <typename T>
T* NodeOf(DataTree* t, int32_t node) {
    return t ? dynamic_cast<T*>(t->Find(node)) : nullptr;
}

// Pops ints last first into out[0..n-1] in source order.
template <size_t N>
bool PopInts(int32_t (&out)[N]) {
    for (size_t i = N; i-- > 0;)
        if (!SCR_PopInt(out[i])) return false;
    return true;
}

// ---- the tree family ----

template <bool S>
uintptr_t TreeClear(uint32_t* ip) {
    if (DataTree* t = TreeOf<S>(Component<S>(), 0)) t->Clear();
    return Next(ip);
}

template <bool S>
uintptr_t TreeGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    return Pushed(ip, SCR_PushInt(m ? int32_t(uint32_t(a[0]) | (uint32_t(a[1]) << 16)) : -1));
}

template <bool S>
uintptr_t DataTreeGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    const int32_t h = int32_t(uint32_t(a[0]) | ((uint32_t(a[1]) | 0x8000u) << 16));
    if (!S && (!m || !static_cast<ActionsMdf*>(m)->kit)) return Pushed(ip, SCR_PushInt(-1));
    return Pushed(ip, SCR_PushInt(h));
}

template <bool S>
uintptr_t NodeAdd(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    int32_t result = -1;
    if (t && (a[2] == 0 || t->Find(a[2])))
        if (DataTreeNode* n = t->CreateNode(a[1], a[2])) result = n->id;
    return Pushed(ip, SCR_PushInt(result));
}

template <bool S>
uintptr_t NodeDelete(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTree* t = TreeOf<S>(m, a[0]); t && a[1] != -1) {
        if (t->rootId == a[1]) {
            t->DeleteNode(a[1]);
            t->rootId = -1;
        } else {
            t->DeleteNode(a[1]);
        }
    }
    return Next(ip);
}

template <bool S>
uintptr_t NodeIdSet(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTree* t = TreeOf<S>(m, a[0])) t->SetUserId(t->Find(a[1]), a[2]);
    return Next(ip);
}

template <bool S>
uintptr_t NodeByIdGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    return Pushed(ip, SCR_PushInt(t ? t->FindByUserId(a[1]) : -1));
}

template <bool S>
uintptr_t NodeFlagsSet(uint32_t* ip) {
    int32_t a[4];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]))
        n->flags = (n->flags | uint32_t(a[2])) & ~uint32_t(a[3]);
    return Next(ip);
}

template <bool S>
uintptr_t NodeFlagsGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]);
    return Pushed(ip, SCR_PushInt(n ? int32_t(n->flags) : -1));
}

template <bool S>
uintptr_t NodeRatioSet(uint32_t* ip) {
    float r;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(r) || !PopInts(a)) return Under(ip);
    if (DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1])) n->SetRatio(r);
    return Next(ip);
}

template <bool S>
uintptr_t NodeRatioGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]);
    return Pushed(ip, SCR_PushFloat(n ? n->GetRatio() : -1.0f));
}

template <bool S>
uintptr_t NodeRatioAdd(uint32_t* ip) {
    float r;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(r) || !PopInts(a)) return Under(ip);
    if (DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1])) n->UpdateByRatio(r, 0);
    return Next(ip);
}

template <bool S>
uintptr_t NodeChildrenGet(uint32_t* ip) {
    int32_t capacity;
    scr::ArrayItem out;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopInt(capacity) || !scr::PopArray(out) || !PopInts(a)) return Under(ip);
    DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]);
    uint32_t i = 0;
    // No more than the array has room for, whatever the script's capacity.
    const uint32_t room = std::min(capacity > 0 ? uint32_t(capacity) : 0u, out.Words());
    for (; n && i < n->children.size() && i < room; ++i) std::memcpy(out.data + i * 4, &n->children[i], 4);
    return Pushed(ip, SCR_PushInt(int32_t(i)));
}

template <bool S>
uintptr_t NodeVarBind(uint32_t* ip) {
    int32_t a[4];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1])) n->BindVariable(a[2], a[3]);
    return Next(ip);
}

template <bool S>
uintptr_t NodeVarUnbind(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1])) n->UnbindVariable(a[2]);
    return Next(ip);
}

template <bool S, int Row>
uintptr_t NodeMotionGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]);
    mth::Vector3 v{0, 0, 0};
    if (n) v = Row < 0 ? n->rootMotion.position : n->rootMotion.rotation.Row(Row);
    return Pushed(ip, scr::Push(v));
}

template <bool S, bool Next_>
uintptr_t NodeBodyPartSet(uint32_t* ip) {
    float w;
    int32_t count;
    scr::ArrayItem bones;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(w) || !SCR_PopInt(count) || !scr::PopArray(bones) || !PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    DataTreeNode* n = NodeOf<DataTreeNode>(t, a[1]);
    if (!n) return Next(ip);
    BodyPartWeights* b = n->bodyParts ? n->bodyParts.get() : n->CreateBodyPartWeights();
    const SKL_Data* d = t->skeleton ? t->skeleton->data : nullptr;
    const uint32_t k = count > 0 ? std::min(uint32_t(count), bones.Words()) : 0;
    for (uint32_t i = 0; d && i < k; ++i) {
        int32_t bone;
        std::memcpy(&bone, bones.data + i * 4, 4);
        if (bone == -1 || uint32_t(bone) >= d->channelMap.size()) continue;
        const int32_t mapped = d->channelMap[uint32_t(bone)];
        if (mapped < 0) continue;
        if (Next_) b->SetNext(uint32_t(mapped), w);
        else b->SetCurrent(uint32_t(mapped), w);
    }
    return Next(ip);
}

template <bool S, int What>
uintptr_t NodeBodyPartClear(uint32_t* ip) {
    int32_t a[2 + (What == 2)];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTreeNode* n = NodeOf<DataTreeNode>(TreeOf<S>(m, a[0]), a[1]);
    if (!n || !n->bodyParts) return Next(ip);
    if (What == 0) n->bodyParts->current.clear();
    if (What == 1) n->bodyParts->next.clear();
    if constexpr (What == 2) n->bodyParts->StartFade(uint32_t(a[2]));
    return Next(ip);
}

template <bool S>
uintptr_t NodeActionSet(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (auto* n = NodeOf<ActionNode>(TreeOf<S>(m, a[0]), a[1]); n && a[2] >= 0) n->SetAction(uint32_t(a[2]), 0);
    return Next(ip);
}

template <bool S>
uintptr_t NodeActionGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    auto* n = NodeOf<ActionNode>(TreeOf<S>(m, a[0]), a[1]);
    return Pushed(ip, SCR_PushInt(n ? int32_t(n->actionIndex) : -1));
}

template <bool S>
uintptr_t NodeActionNextSet(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (auto* n = NodeOf<ActionNode>(TreeOf<S>(m, a[0]), a[1])) n->nextAction = uint16_t(a[2]);
    return Next(ip);
}

template <bool S>
uintptr_t NodeActionSpeedSet(uint32_t* ip) {
    float s;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(s) || !PopInts(a)) return Under(ip);
    if (auto* n = NodeOf<ActionNode>(TreeOf<S>(m, a[0]), a[1]); n && s != 0.0f) n->SetSpeed(s);
    return Next(ip);
}

template <bool S, typename Node>
uintptr_t WeightSet(uint32_t* ip) {
    float w;
    int32_t a[3];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(w) || !PopInts(a)) return Under(ip);
    if (auto* n = NodeOf<Node>(TreeOf<S>(m, a[0]), a[1])) n->SetWeight(a[2], w);
    return Next(ip);
}

template <bool S, typename Node>
uintptr_t WeightGet(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    auto* n = NodeOf<Node>(TreeOf<S>(m, a[0]), a[1]);
    return Pushed(ip, SCR_PushFloat(n ? n->GetWeight(a[2]) : 0.0f));
}

template <bool S, typename Node, int What>
uintptr_t IntToNode(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    auto* n = NodeOf<Node>(TreeOf<S>(m, a[0]), a[1]);
    if (!n) return Next(ip);
    if constexpr (What == 0) n->SetMode(a[2]);
    if constexpr (What == 1) n->SetLead(a[2]);
    if constexpr (What == 2) {
        if (a[2] != 0) n->SetAnimationByKey(uint32_t(a[2]));
    }
    return Next(ip);
}

template <bool S>
uintptr_t MixAllWeightsClear(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (auto* n = NodeOf<MixNode>(TreeOf<S>(m, a[0]), a[1]))
        for (int32_t c : std::vector<int32_t>(n->children)) n->SetWeight(c, 0.0f);
    return Next(ip);
}

template <bool S, typename Node>
uintptr_t FloatToNode(uint32_t* ip) {
    float v;
    int32_t a[2];
    MDF* m = Component<S>();
    if (!SCR_PopFloat(v) || !PopInts(a)) return Under(ip);
    auto* n = NodeOf<Node>(TreeOf<S>(m, a[0]), a[1]);
    if constexpr (std::is_same_v<Node, AnimNode>) {
        if (n && v != 0.0f) n->playSpeed = v;
    } else {
        if (n) n->SetTargetSpeed(v);
    }
    return Next(ip);
}

template <bool S>
uintptr_t TreeVarAdd(uint32_t* ip) {
    int32_t a[3];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    if (DataTree* t = TreeOf<S>(m, a[0])) t->AddVariable(a[1], a[2]);
    return Next(ip);
}

template <bool S, typename V>
uintptr_t TreeVarGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    TreeVariable* v = t ? t->FindVariable(a[1]) : nullptr;
    V value{};
    if (v) std::memcpy(&value, v->value, sizeof(V));
    return Pushed(ip, scr::Push(value));
}

template <bool S>
uintptr_t TreeVarTypeGet(uint32_t* ip) {
    int32_t a[2];
    MDF* m = Component<S>();
    if (!PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    TreeVariable* v = t ? t->FindVariable(a[1]) : nullptr;
    return Pushed(ip, SCR_PushInt(v ? v->kind : -1));
}

template <bool S, typename V>
uintptr_t TreeVarSet(uint32_t* ip) {
    V value{};
    int32_t a[2];
    MDF* m = Component<S>();
    if (!scr::Pop(value) || !PopInts(a)) return Under(ip);
    DataTree* t = TreeOf<S>(m, a[0]);
    if (TreeVariable* v = t ? t->FindVariable(a[1]) : nullptr) std::memcpy(v->value, &value, sizeof(V));
    return Next(ip);
}

uintptr_t StateDataCreate(uint32_t* ip) {
    int32_t a[2];
    Component<true>();
    if (!PopInts(a)) return Under(ip);
    return Next(ip);
}

// ---- ACT_ only ----

ActionsMdf* Act() { return static_cast<ActionsMdf*>(Component<false>()); }

ACT_Action* ActionOf(ActionsMdf* c, int32_t action) {
    return c && c->kit && uint32_t(action) < ACT_KitSlots ? c->kit->slots[uint32_t(action)] : nullptr;
}
ACT_Item* ItemOf(ActionsMdf* c, int32_t action, int32_t item) {
    ACT_Action* a = ActionOf(c, action);
    return a && uint32_t(item) < ACT_MaxItems ? &a->items[uint32_t(item)] : nullptr;
}

}  // namespace

// The natives the native AI libraries bind by name: the component first.
extern "C" {
void ACT_CurSet(ActionsMdf* c, int32_t action, int32_t flags) {
    ACT_Action* a = ActionOf(c, action);
    if (!a) return;
    if (a->flags & ACT_ActionMorph) {
        c->SetChannelAction(1, uint32_t(action), uint32_t(flags));
        return;
    }
    if (ActionNode* root = c->RootActionNode()) root->SetAction(uint32_t(action), uint32_t(flags));
}
int32_t ACT_CurGet(ActionsMdf* c) {
    ActionNode* root = c ? c->RootActionNode() : nullptr;
    return !root || root->actionIndex == ACT_NoAction ? -1 : int32_t(root->actionIndex);
}
int32_t ACT_ItemCurGet(ActionsMdf* c) {
    ActionNode* root = c ? c->RootActionNode() : nullptr;
    return !root || root->itemIndex == ACT_NoItem ? -1 : int32_t(root->itemIndex);
}
int32_t ACT_CurIsBlended(ActionsMdf* c) { return c && c->channels[0].blendFrames ? 1 : 0; }
int32_t ACT_CurFinished(ActionsMdf* c) {
    ActionNode* root = c ? c->RootActionNode() : nullptr;
    return root ? root->finished : 0;
}
void ACT_DefaultTransitionSet(ActionsMdf* c, int32_t frames, int32_t flags) {
    if (!c) return;
    c->defaultTransition.blendFrames = uint8_t(frames);
    c->defaultTransition.flags = uint8_t(flags);
}
int32_t ACT_HasKit(ActionsMdf* c) { return c && c->kit ? 1 : 0; }
int32_t ACT_ActionExists(ActionsMdf* c, int32_t action) { return ActionOf(c, action) ? 1 : 0; }
int32_t ACT_ActionItemsNbGet(ActionsMdf* c, int32_t action) {
    ACT_Action* a = ActionOf(c, action);
    return a ? a->itemCount : 0;
}
int32_t ACT_LoopItemGet(ActionsMdf* c, int32_t action) {
    ACT_Action* a = ActionOf(c, action & 0xFFFF);
    return !a || a->loopItem == ACT_NoItem ? -1 : a->loopItem;
}
float ACT_ActionFreqMultiplyGet(ActionsMdf* c, int32_t action, int32_t item) {
    ACT_Item* i = ItemOf(c, action, item);
    return i ? i->frequency : 0.0f;
}
float ACT_ActionDurationGet(ActionsMdf* c, int32_t action, int32_t item) {
    if (item == -1) return ACT_ActionDuration(ActionOf(c, action));
    return ACT_ItemDuration(ItemOf(c, action, item));
}
int32_t ACT_ActionKeyGet(ActionsMdf*, int32_t, int32_t) { return 0; }
void ACT_CurActionNodeSet(ActionsMdf* c, int32_t node) {
    if (c) c->rootActionNode = node;
}
void ACT_ForceBlend(ActionsMdf* c, int32_t frames) {
    if (!c) return;
    c->channels[0].blendFrames = uint8_t(frames);
    c->channels[0].SetBlendTime(0.0f);
}
void ACT_DataCreate(ActionsMdf* c, int32_t action, int32_t count) {
    // Indices past the kit and more items than an action holds are refused.
    if (!c || !c->kit || action < 0 || uint32_t(action) >= ACT_KitSlots || count < 0 || uint32_t(count) > ACT_MaxItems)
        return;
    ACT_Action* a = ACT_NewAction();
    if (!a) return;
    ACT_ActionInit(a);
    a->flags |= ACT_ActionScriptMade;
    a->loopItem = 0;
    for (int32_t i = 0; i < count; ++i) {
        ACT_Item& it = a->items[i];
        it = ACT_Item{};
        it.subTree = new DataTree;
        it.subTree->SetSkeleton(c->skeleton, true);
        it.subTree->owner = c;
        it.subTree->actions = c->kit;
    }
    a->itemCount = uint8_t(count);
    // The action it replaces is released, not leaked.
    ACT_ActionRelease(c->kit->slots[action]);
    c->kit->slots[action] = a;
}
void ACT_ItemSpeedSet(ActionsMdf* c, int32_t action, int32_t item, float speed) {
    if (ACT_Item* i = ItemOf(c, action, item)) i->frequency = speed;
}
void ACT_ItemRepeatSet(ActionsMdf* c, int32_t action, int32_t item, int32_t n) {
    if (ACT_Item* i = ItemOf(c, action, item)) i->repeatCount = uint8_t(n);
}
void ACT_ItemLoopSet(ActionsMdf* c, int32_t action, int32_t loop) {
    if (ACT_Action* a = ActionOf(c, action)) a->loopItem = uint8_t(loop);
}
void ACT_ItemCustomBitsSet(ActionsMdf* c, int32_t action, int32_t item, int32_t bits) {
    if (ACT_Item* i = ItemOf(c, action, item)) i->customBits = uint16_t(bits);
}
int32_t ACT_ActionCustomBitGet(ActionsMdf* c, int32_t action, int32_t item) {
    ACT_Item* i = ItemOf(c, action, item);
    return i ? i->customBits : 0;
}
void ACT_ItemDefaultSet(ActionsMdf* c, int32_t action, int32_t item, int32_t key, int32_t frames) {
    if (key != 65535 && key != 65534) return;
    ACT_Action* a = ActionOf(c, action);
    if (!a || uint32_t(item) >= ACT_MaxItems) return;
    const int16_t d = int16_t(uint16_t(key));
    if (ACT_Transition* t = ACT_TransitionFind(a, uint32_t(item), d)) {
        if (frames) t->blendFrames = uint8_t(frames);
        else ACT_TransitionRemove(a, uint32_t(item), d);
    } else if (frames) {
        ACT_TransitionSet(a, uint32_t(item), d, -1, uint8_t(frames), 0);
    }
}
void ACT_ItemTransitionSet(ActionsMdf* c, int32_t action, int32_t item, int32_t key, int32_t first, int32_t frames,
                           int32_t flags) {
    ACT_Action* a = ActionOf(c, action);
    if (!a || uint32_t(item) >= ACT_MaxItems) return;
    const int16_t d = int16_t(uint16_t(key));
    if (ACT_Transition* t = ACT_TransitionFind(a, uint32_t(item), d)) {
        if (frames) {
            t->blendFrames = uint8_t(frames);
            t->flags = uint8_t(flags);
        } else {
            ACT_TransitionRemove(a, uint32_t(item), d);
        }
    } else if (frames) {
        ACT_TransitionSet(a, uint32_t(item), d, int16_t(first), uint8_t(frames), uint8_t(flags));
    }
}
int32_t ACT_CurNumSignalsGet(ActionsMdf* c, int32_t key) {
    SignalEntry* e = c ? c->signals.FindEntry(key) : nullptr;
    return e ? int32_t(e->signals.size()) : 0;
}
void ACT_MorphExpressionAdd(ActionsMdf* c, int32_t expression, float weight) {
    if (c) c->mixer.AddToLayer(1, expression, weight);
}
void ACT_MorphExpressionBlendSet(ActionsMdf* c, int32_t frames) {
    if (c) c->mixer.SetLayerFade(1, uint32_t(frames));
}
void ACT_MorphReset(ActionsMdf* c) {
    if (!c) return;
    c->mixer.layers[1].count = 0;
    c->mixer.dirty = 1;
    c->mixer.SetLayerFade(1, 0);
}
float ACT_MorphAIExprFactorGet(ActionsMdf* c, int32_t n) {
    return c && n >= 0 && uint32_t(n) < ACT_MorphCapacity ? c->mixer.layers[1].weights[n] : 0.0f;
}
float ACT_MorphAnimExprFactorGet(ActionsMdf* c, int32_t n) {
    return c && n >= 0 && uint32_t(n) < ACT_MorphCapacity ? c->mixer.layers[0].weights[n] : 0.0f;
}
void ACT_FlashMorph(ActionsMdf* c) {
    if (c) c->FlashMorph();
}
int32_t ACT_CurMorphIsFlashed(ActionsMdf* c) { return c ? int32_t(c->stateFlags & 2) : 0; }
}


namespace {
ActionNode* Root(ActionsMdf* c) { return c ? c->RootActionNode() : nullptr; }
SubTreeNode* CurrentItemNode(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? dynamic_cast<SubTreeNode*>(r->CurrentItemNode()) : nullptr;
}
ACT_Item* CurrentItem(ActionsMdf* c) {
    SubTreeNode* n = CurrentItemNode(c);
    return n ? n->item : nullptr;
}
// The signal at an index of the entry with a key; null for a missing key
// or an index outside the entry.
Signal* SignalAt(ActionsMdf* c, int32_t key, int32_t index) {
    SignalEntry* e = c ? c->signals.FindEntry(key) : nullptr;
    if (!e || index < 0 || size_t(index) >= e->signals.size()) return nullptr;
    return e->signals[size_t(index)].get();
}
mth::Vector3 RowOf(const mth::Transform& t, int row) { return t.rotation.Row(row); }
const ANI_Track* FirstTrack(const ACT_Item* item, uint8_t kind, int bone) {
    if (!item || !item->trackList) return nullptr;
    for (const ANI_Track& t : item->trackList->tracks)
        if (t.kind == kind && t.numEvents > 0 && (bone < 0 || t.bone == bone)) return &t;
    return nullptr;
}
}  // namespace

extern "C" {
void ACT_KitMergeByRank(ActionsMdf* c, OBJ* owner, int32_t rank, int32_t mode) {
    // The owner is resolved as any object reference is: never used raw.
    ActionsMdf* source = owner && rank >= 0 ? ActionsMdf_From(OBJ_GetNthComponent(owner, 15, uint32_t(rank))) : nullptr;
    if (c && source && source->kit && c->kit) c->MergeKit(source->kit->slots, (mode & 1) != 0);
}
void ACT_KitMerge(ActionsMdf* c, MDF* source, int32_t mode) {
    ActionsMdf* s = ActionsMdf_From(source);
    if (c && s && s->kit && c->kit) c->MergeKit(s->kit->slots, (mode & 1) != 0);
}
void ACT_FlashAnim(ActionsMdf*) {}
int32_t ACT_ActionCustomBitTest(ActionsMdf* c, int32_t action, int32_t item, int32_t mask) {
    ACT_Item* i = ItemOf(c, action, item);
    return i ? int32_t(i->customBits) & mask : 0;
}
int32_t ACT_ActionFramesNbGet(ActionsMdf* c, int32_t action, int32_t item) {
    return ACT_ItemFrameCount(ItemOf(c, action, item));
}
float ACT_MBSpeedGet(ActionsMdf* c, int32_t action, int32_t item) { return ACT_ItemMotionSpeed(ItemOf(c, action, item)); }
mth::Vector3 ACT_MBFinalPosGet(ActionsMdf* c, int32_t action, int32_t item) {
    mth::Vector3 v{0, 0, 0};
    if (const ANI_Track* t = FirstTrack(ItemOf(c, action, item), 2, -1); t && t->numEvents >= 2)
        ACT_KeyTranslation(v, t, uint32_t(t->numEvents) - 2);
    return v;
}
mth::Vector3 ACT_PelvisOffsetGet(ActionsMdf* c, int32_t action, int32_t item) {
    mth::Vector3 v{0, 0, 0};
    if (const ANI_Track* t = FirstTrack(ItemOf(c, action, item), 2, 1)) ACT_KeyTranslation(v, t, 0);
    return v;
}
void ACT_MoveActorToFitBone(ActionsMdf* c, int32_t action, int32_t item, OBJ* target, int32_t flag) {
    const ACT_Item* it = ItemOf(c, action, item);
    SKL* s = c ? c->skeleton : nullptr;
    OBJ* self = c ? static_cast<OBJ*>(c->owner) : nullptr;
    if (!s || !s->data || !it || !it->trackList || !target || !self) return;
    const std::vector<int32_t>& remap = s->data->channelMap;
    if (remap.size() < 2 || remap[1] == -1) return;
    const int32_t b = remap[1];
    if (b < 0 || size_t(b) >= s->locals.size()) return;
    OBJ_UpdateTransform(target);
    const mth::Transform w = target->Current();
    const mth::Transform saved = s->locals[size_t(b)];
    // The target's place under the skeleton's object, as the item's first
    // keys pose the objects on the way.
    OBJ* carrier = static_cast<OBJ*>(s->owner);
    mth::Transform a = ACT_Identity();
    uint32_t steps = 0;
    for (OBJ* o = target; o && o != carrier && steps < 256; o = OBJ_GetFather(o), ++steps) {
        const int32_t bone = SKL_GetBoneIndex(s, o);
        const uint8_t byte = bone < 0 || bone > 254 ? 255 : uint8_t(bone);
        const ANI_Track *pos = nullptr, *rot = nullptr;
        for (const ANI_Track& t : it->trackList->tracks) {
            if (t.bone != byte) continue;
            if (t.kind == 2) pos = &t;
            if (t.kind == 3) rot = &t;
            if (pos && rot) break;
        }
        const mth::Transform* init = OBJ_GetInitTransform(o);
        mth::Transform local = init ? *init : ACT_Identity();
        if (pos && pos->numEvents > 0) ACT_KeyTranslation(local.position, pos, 0);
        if (rot && rot->numEvents > 0) {
            mth::Matrix4 m;
            ACT_KeyRotation(m, rot, 0);
            OBJ_TransformSetRotation(local, m);
        }
        mth::Transform next;
        OBJ_TransformMultiply(next, a, local);
        a = next;
    }
    mth::Transform inv, r;
    OBJ_TransformInvert(inv, a);
    if (flag == 0) {
        OBJ_TransformMultiply(r, inv, w);
    } else {
        // Upright: the object's own Z row with the fitted Y row.
        OBJ_UpdateTransform(self);
        const mth::Vector3 z = self->Current().rotation.Row(2);
        mth::Matrix4 both;
        MTH_Matrix4MulAffineW(both, inv.rotation, w.rotation);
        mth::Matrix4 turned;
        mth::MTH_Matrix4FromAxesZY(turned, z, both.Row(1));
        r = ACT_Identity();
        OBJ_TransformSetRotation(r, turned);
        const mth::Vector3 d = mth::MTH_MulVector3x3(a.position, r.rotation);
        r.position = {w.position.x - d.x, w.position.y - d.y, w.position.z - d.z};
    }
    OBJ_SetMatrix(self, r, true, true);
    s->locals[size_t(b)] = saved;
    s->globalsValid = 0;
}
int32_t ACT_IsBoneAnimated(ActionsMdf* c, int32_t bone) {
    const ANI_TrackList* l = c ? c->channels[0].trackList : nullptr;
    if (!l) return 0;
    for (const ANI_Track& t : l->tracks)
        if (t.bone == uint8_t(bone)) return 1;
    return 0;
}
float ACT_CurDurationGet(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? ACT_ActionDuration(r->action) : 0.0f;
}
int32_t ACT_CurTransDestGet(ActionsMdf* c) { return c ? int32_t(c->channels[0].destination) : 0; }
int32_t ACT_CurBlendDurationGet(ActionsMdf* c) { return c ? c->channels[0].blendFrames : 0; }
int32_t ACT_CurBlendFrameGet(ActionsMdf* c) {
    const float t = c ? c->channels[0].blendTime : 0.0f;
    const float r = t > 0.0f ? std::trunc(t * 60.0f + 0.5f - 0.0001f) : std::trunc(t * 60.0f - 0.5f + 0.0001f);
    return int32_t(uint16_t(int32_t(r)));
}
void ACT_CurPlaySpeedSet(ActionsMdf* c, float speed) {
    if (ActionNode* r = Root(c)) r->SetSpeed(speed);
}
float ACT_CurPlaySpeedGet(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? r->speed : 0.0f;
}
int32_t ACT_CurIsTransition(ActionsMdf* c) { return c && c->channels[0].transition ? 1 : 0; }
int32_t ACT_CurHasSignal(ActionsMdf* c, int32_t key, int32_t id) {
    SignalEntry* e = c ? c->signals.FindEntry(key) : nullptr;
    if (!e) return 0;
    for (const auto& s : e->signals)
        if (s->type == 0 && uint32_t(s->PayloadId()) == (uint32_t(id) & 0xFFFF)) return 1;
    return 0;
}
float ACT_ItemCurDurationGet(ActionsMdf* c) { return ACT_ItemDuration(CurrentItem(c)); }
float ACT_ItemCurTimeGet(ActionsMdf* c) {
    SubTreeNode* n = CurrentItemNode(c);
    const float t = n ? n->GetTime() : -1.0f;
    return t == -1.0f ? 0.0f : std::trunc(t);
}
void ACT_ItemCurTimeRatioSet(ActionsMdf* c, float ratio) {
    if (ActionNode* r = Root(c)) r->SetRatio(ratio);
}
float ACT_ItemCurTimeRatioGet(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? r->GetRatio() : 0.0f;
}
int32_t ACT_ItemCurCustomBitGet(ActionsMdf* c) {
    ACT_Item* i = CurrentItem(c);
    return i ? i->customBits : 0;
}
int32_t ACT_ItemCurFramesNbGet(ActionsMdf* c) { return ACT_ItemFrameCount(CurrentItem(c)); }
int32_t ACT_CurAnimIsFlashed(ActionsMdf*) { return 1; }
mth::Vector3 ACT_CurMBMoveGet(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? r->rootMotion.position : mth::Vector3{0, 0, 0};
}
mth::Vector3 ACT_CurMBRotGet(ActionsMdf* c) {
    ActionNode* r = Root(c);
    return r ? RowOf(r->rootMotion, 1) : mth::Vector3{0, 0, 0};
}
int32_t ACT_AllCustomBitGet(ActionsMdf* c) {
    const ACT_Item* i = c ? c->channels[0].itemPtr : nullptr;
    return i ? i->customBits : 0;
}
int32_t ACT_AllCustomBitTest(ActionsMdf* c, int32_t mask) { return ACT_AllCustomBitGet(c) & mask; }
mth::Vector3 ACT_MBHorizonGet(ActionsMdf* c) { return c ? RowOf(c->channels[0].previousRoot, 0) : mth::Vector3{}; }
mth::Vector3 ACT_MBSightGet(ActionsMdf* c) { return c ? RowOf(c->channels[0].previousRoot, 1) : mth::Vector3{}; }
mth::Vector3 ACT_MBBankingGet(ActionsMdf* c) { return c ? RowOf(c->channels[0].previousRoot, 2) : mth::Vector3{}; }
int32_t ACT_CurSignalIdIdGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->PayloadId() : 0;
}
int32_t ACT_CurSignalTypeGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? int32_t(s->type) : 0;
}
float ACT_CurSignalWeightGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->weight : 0.0f;
}
float ACT_CurSignalTimeGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->time : 0.0f;
}
float ACT_CurSignalLengthGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->length : 0.0f;
}
int32_t ACT_CurSignalFlagsGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? int32_t(s->state) : 0;
}
// The payloads of timeline markers carry no apply operation of their own.
void ACT_CurSignalApply(ActionsMdf* c, int32_t key, int32_t index) { (void)SignalAt(c, key, index); }
int32_t ACT_CurSignalInvokingActionGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? int32_t(s->invokingAction) : 0;
}
int32_t ACT_CurSignalAnimHandleGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->animHandle : -1;
}
float ACT_CurSignalCurTimeGet(ActionsMdf* c, int32_t key, int32_t index) {
    Signal* s = SignalAt(c, key, index);
    return s ? s->currentTime : 0.0f;
}
int32_t ACT_MorphFinished(ActionsMdf* c) { return c && (c->channels[1].flags & 2) ? 1 : 0; }
float ACT_MorphDurationGet(ActionsMdf* c, int32_t whole) {
    if (!c) return 0.0f;
    return whole ? ACT_ActionDuration(c->channels[1].actionPtr) : ACT_ItemDuration(c->channels[1].itemPtr);
}
void ACT_MorphPlaySpeedSet(ActionsMdf* c, float speed) {
    if (c) c->channels[1].playSpeed = speed;
}
float ACT_MorphPlaySpeedGet(ActionsMdf* c) { return c ? c->channels[1].playSpeed : 0.0f; }
void ACT_MorphForceBlend(ActionsMdf* c, int32_t frames) {
    if (!c) return;
    c->channels[1].blendFrames = uint8_t(frames);
    c->channels[1].SetBlendTime(0.0f);
}
int32_t ACT_NodeActionIsFinished(ActionsMdf* c, int32_t tree, int32_t node) {
    auto* n = NodeOf<ActionNode>(c ? c->GetTree(tree) : nullptr, node);
    return n ? n->finished : 0;
}
int32_t ACT_NodeMixNbChildrenGet(ActionsMdf* c, int32_t tree, int32_t userId) {
    DataTree* t = c ? c->GetTree(tree) : nullptr;
    DataTreeNode* n = t ? t->Find(t->FindByUserId(userId)) : nullptr;
    return n ? int32_t(n->orderedChildren.size()) : 0;
}
int32_t ACT_NodeIsAnim(ActionsMdf* c, int32_t tree, int32_t node) {
    DataTreeNode* n = NodeOf<DataTreeNode>(c ? c->GetTree(tree) : nullptr, node);
    return n && n->kind == DTK_Anim ? 1 : 0;
}
}


namespace {

uintptr_t KitMergeEval(uint32_t* ip) {
    ActionsMdf* c = Act();
    int32_t mode;
    if (!SCR_PopInt(mode) || SCR_Stack.count == 0) return Under(ip);
    MDF* source = static_cast<MDF*>(SCR_PopObjectRef());
    ACT_KitMerge(c, source, mode);
    return Next(ip);
}

uintptr_t KitMergeByRankEval(uint32_t* ip) {
    ActionsMdf* c = Act();
    int32_t mode, rank;
    if (!SCR_PopInt(mode) || !SCR_PopInt(rank) || SCR_Stack.count == 0) return Under(ip);
    // Resolved as every object reference is; what is no object is no owner.
    void* p = SCR_PopObjectRef();
    ACT_KitMergeByRank(c, OBJ_IsPoolObject(p) ? static_cast<OBJ*>(p) : nullptr, rank, mode);
    return Next(ip);
}

uintptr_t MoveActorToFitBoneEval(uint32_t* ip) {
    ActionsMdf* c = Act();
    int32_t flag, item, action;
    if (!SCR_PopInt(flag) || SCR_Stack.count == 0) return Under(ip);
    void* p = SCR_PopObjectRef();
    if (!SCR_PopInt(item) || !SCR_PopInt(action)) return Under(ip);
    ACT_MoveActorToFitBone(c, action, item, OBJ_IsPoolObject(p) ? static_cast<OBJ*>(p) : nullptr, flag);
    return Next(ip);
}

StateMdf* StateComp() { return static_cast<StateMdf*>(Component<true>()); }

}  // namespace

extern "C" {
void State_AddStateKit(StateMdf* c, int32_t key) {
    if (!c || key == 0) return;
    StateKit* kit = nullptr;
    wor::QueueLoad(uint32_t(key), nullptr, reinterpret_cast<void**>(&kit), &StateKit_Load, "StateKit");
    wor::ProcessRequests();
    if (!kit) return;
    if (!StateKit_IsKit(kit)) {
        wor::Release(kit);
        return;
    }
    if (c->FindKit(kit) == c->kits.size()) c->AddKit(kit, 1);
    else StateKit_Release(kit);
}
void State_NodeStateSet(StateMdf* c, int32_t, int32_t node, const char* name) {
    if (!c || node == -1) return;
    auto* n = dynamic_cast<StateNode*>(c->tree.Find(node));
    if (!n) return;
    if (!n->stateOwner) n->stateOwner = c;
    n->SetState(name);
}
const char* State_NodeStateGet(StateMdf* c, int32_t, int32_t node) {
    if (!c || node == -1) return nullptr;
    auto* n = dynamic_cast<StateNode*>(c->tree.Find(node));
    return n ? n->GetStateName() : nullptr;
}
}

namespace {
uintptr_t AddStateKitEval(uint32_t* ip) {
    StateMdf* c = StateComp();
    int32_t key;
    if (!SCR_PopInt(key)) return Under(ip);
    State_AddStateKit(c, key);
    return Next(ip);
}
uintptr_t NodeStateSetEval(uint32_t* ip) {
    StateMdf* c = StateComp();
    uint32_t text;
    int32_t a[2];
    if (!SCR_PopWord(text) || !PopInts(a)) return Under(ip);
    State_NodeStateSet(c, a[0], a[1], PTR32_Decode<const char>(text));
    return Next(ip);
}
uintptr_t NodeStateGetEval(uint32_t* ip) {
    StateMdf* c = StateComp();
    int32_t a[2];
    if (!PopInts(a)) return Under(ip);
    const char* name = State_NodeStateGet(c, a[0], a[1]);
    return Pushed(ip, SCR_PushWord(name ? PTR32_Encode(name, "state name") : 0u));
}
}  // namespace


extern "C" {
void ACT_ItemCurTimeSet(ActionsMdf* c, float time, int32_t flag) {
    if (!c) return;
    c->SetItemTime(0, time, flag != 0);
    c->channels[0].forcedBlendTime = SYS_FrameTimer().frameTime;
}
void ACT_ItemCurFrameSet(ActionsMdf* c, int32_t frame, int32_t flag) {
    if (!c) return;
    const float delay = c->channels[0].trackList ? c->channels[0].trackList->frameDelay : 0.0f;
    c->SetItemTime(0, float(int16_t(uint16_t(frame))) * delay, flag != 0);
    c->channels[0].forcedBlendTime = SYS_FrameTimer().frameTime;
}
int32_t ACT_ItemCurFrameGet(ActionsMdf* c) { return c ? int32_t(c->GetItemFrame(0)) : 0; }
void ACT_MorphTimeRatioSet(ActionsMdf* c, float ratio, int32_t flag) {
    if (!c) return;
    const ACT_Channel& m = c->channels[1];
    c->SetItemTime(1, (m.endTime - m.startTime) * std::clamp(ratio, 0.0f, 1.0f), flag != 0);
    c->channels[1].forcedBlendTime = SYS_FrameTimer().frameTime;
}
}

namespace {
// The second argument is popped and left unused.
uintptr_t ItemCurTimeRatioSetEval(uint32_t* ip) {
    ActionsMdf* c = Act();
    int32_t ignored;
    float ratio;
    if (!SCR_PopInt(ignored) || !SCR_PopFloat(ratio)) return Under(ip);
    ACT_ItemCurTimeRatioSet(c, ratio);
    return Next(ip);
}
}  // namespace

namespace {

// Adapters for the natives above: pop the script's arguments, call with
// the component first, push the result.
template <typename R, typename... A>
struct Call {
    template <R (*F)(ActionsMdf*, A...)>
    static uintptr_t Eval(uint32_t* ip) {
        ActionsMdf* c = Act();
        std::tuple<A...> args;
        bool ok = true;
        std::apply([&](auto&... a) { PopAll(ok, a...); }, args);
        if (!ok) return Under(ip);
        if constexpr (std::is_void_v<R>) {
            std::apply([&](auto... a) { F(c, a...); }, args);
            return Next(ip);
        } else {
            const R r = std::apply([&](auto... a) { return F(c, a...); }, args);
            return Pushed(ip, scr::Push(r));
        }
    }
    template <typename... T>
    static void PopAll(bool& ok, T&... a) {
        // Last argument first.
        auto pop = [&](auto& x) { ok = ok && scr::Pop(x); };
        (void)pop;
        PopReverse(ok, a...);
    }
    static void PopReverse(bool&) {}
    template <typename H, typename... T>
    static void PopReverse(bool& ok, H& h, T&... t) {
        PopReverse(ok, t...);
        ok = ok && scr::Pop(h);
    }
};

template <typename R, typename... A>
constexpr auto Adapt(R (*)(ActionsMdf*, A...)) {
    return Call<R, A...>{};
}

#define ACT_ROW(index, name) \
    {index, #name, &decltype(Adapt(&name))::template Eval<&name>, SCR_NativeEntry(&name)}

template <bool S>
constexpr SCR_LibraryRow kTreeRows[] = {
    {700, "TreeClear", &TreeClear<S>, nullptr},
    {702, "TreeGet", &TreeGet<S>, nullptr},
    {710, "NodeAdd", &NodeAdd<S>, nullptr},
    {711, "NodeDelete", &NodeDelete<S>, nullptr},
    {712, "NodeIdSet", &NodeIdSet<S>, nullptr},
    {713, "NodeByIdGet", &NodeByIdGet<S>, nullptr},
    {714, "NodeFlagsSet", &NodeFlagsSet<S>, nullptr},
    {715, "NodeFlagsGet", &NodeFlagsGet<S>, nullptr},
    {716, "NodeRatioSet", &NodeRatioSet<S>, nullptr},
    {717, "NodeRatioGet", &NodeRatioGet<S>, nullptr},
    {718, "NodeRatioAdd", &NodeRatioAdd<S>, nullptr},
    {720, "NodeChildrenGet", &NodeChildrenGet<S>, nullptr},
    {721, "NodeVarBind", &NodeVarBind<S>, nullptr},
    {722, "NodeVarUnbind", &NodeVarUnbind<S>, nullptr},
    {723, "NodeMBMoveGet", &NodeMotionGet<S, -1>, nullptr},
    {724, "NodeMBRotGet", &NodeMotionGet<S, 1>, nullptr},
    {730, "NodeBodyPartSet", &NodeBodyPartSet<S, false>, nullptr},
    {731, "NodeNextBodyPartSet", &NodeBodyPartSet<S, true>, nullptr},
    {732, "NodeBodyPartClear", &NodeBodyPartClear<S, 0>, nullptr},
    {733, "NodeNextBodyPartClear", &NodeBodyPartClear<S, 1>, nullptr},
    {734, "NodeBodyPartBlend", &NodeBodyPartClear<S, 2>, nullptr},
    {740, "NodeActionSet", &NodeActionSet<S>, nullptr},
    {741, "NodeActionGet", &NodeActionGet<S>, nullptr},
    {742, "NodeActionNextSet", &NodeActionNextSet<S>, nullptr},
    {743, "NodeActionMBMoveGet", &NodeMotionGet<S, -1>, nullptr},
    {744, "NodeActionSpeedSet", &NodeActionSpeedSet<S>, nullptr},
    {750, "NodeAddWeightSet", &WeightSet<S, AddNode>, nullptr},
    {751, "NodeAddWeightGet", &WeightGet<S, AddNode>, nullptr},
    {752, "NodeAddModeSet", &IntToNode<S, AddNode, 0>, nullptr},
    {760, "NodeMixWeightSet", &WeightSet<S, MixNode>, nullptr},
    {761, "NodeMixWeightGet", &WeightGet<S, MixNode>, nullptr},
    {762, "NodeMixLeadSet", &IntToNode<S, MixNode, 1>, nullptr},
    {763, "NodeMixModeSet", &IntToNode<S, MixNode, 0>, nullptr},
    {764, "NodeMixAllWeightsClear", &MixAllWeightsClear<S>, nullptr},
    {770, "NodeAnimSet", &IntToNode<S, AnimNode, 2>, nullptr},
    {771, "NodeAnimPlaySpeedSet", &FloatToNode<S, AnimNode>, nullptr},
    {780, "NodeSpeedMixSpeedSet", &FloatToNode<S, SpeedMixNode>, nullptr},
    {790, "TreeVarAdd", &TreeVarAdd<S>, nullptr},
    {791, "TreeVarTypeGet", &TreeVarTypeGet<S>, nullptr},
    {792, "TreeVarIntGet", &TreeVarGet<S, int32_t>, nullptr},
    {793, "TreeVarFloatGet", &TreeVarGet<S, float>, nullptr},
    {794, "TreeVarVectorGet", &TreeVarGet<S, mth::Vector3>, nullptr},
    {795, "TreeVarIntSet", &TreeVarSet<S, int32_t>, nullptr},
    {796, "TreeVarFloatSet", &TreeVarSet<S, float>, nullptr},
    {797, "TreeVarVectorSet", &TreeVarSet<S, mth::Vector3>, nullptr},
    {801, "DataTreeGet", &DataTreeGet<S>, nullptr},
};

// The family's rows under a prefix; names live as long as the registry.
template <bool S>
void RegisterTreeRows(const char* prefix, uint32_t type) {
    static std::vector<std::string> names;
    static std::vector<SCR_LibraryRow> rows;
    names.clear();
    rows.clear();
    for (const SCR_LibraryRow& r : kTreeRows<S>) names.push_back(std::string(prefix) + r.name);
    for (size_t i = 0; i < std::size(kTreeRows<S>); ++i) {
        SCR_LibraryRow r = kTreeRows<S>[i];
        r.name = names[i].c_str();
        rows.push_back(r);
    }
    SCR_RegisterLibraryRows(rows.data(), rows.size(), type);
}

}  // namespace

void ACT_RegisterLibrary() {
    static const SCR_LibraryRow rows[] = {
        {70, "ACT_KitMerge", &KitMergeEval, SCR_NativeEntry(&ACT_KitMerge)},
        {71, "ACT_KitMergeByRank", &KitMergeByRankEval, SCR_NativeEntry(&ACT_KitMergeByRank)},
        ACT_ROW(74, ACT_FlashAnim),
        ACT_ROW(106, ACT_ActionCustomBitTest),
        ACT_ROW(120, ACT_ActionFramesNbGet),
        ACT_ROW(124, ACT_PelvisOffsetGet),
        {125, "ACT_MoveActorToFitBone", &MoveActorToFitBoneEval, SCR_NativeEntry(&ACT_MoveActorToFitBone)},
        ACT_ROW(126, ACT_IsBoneAnimated),
        ACT_ROW(200, ACT_CurDurationGet),
        ACT_ROW(214, ACT_CurTransDestGet),
        ACT_ROW(215, ACT_CurBlendDurationGet),
        ACT_ROW(216, ACT_CurBlendFrameGet),
        ACT_ROW(217, ACT_CurPlaySpeedSet),
        ACT_ROW(218, ACT_CurPlaySpeedGet),
        ACT_ROW(220, ACT_CurIsTransition),
        ACT_ROW(222, ACT_CurHasSignal),
        ACT_ROW(223, ACT_ItemCurDurationGet),
        ACT_ROW(225, ACT_ItemCurTimeGet),
        ACT_ROW(227, ACT_ItemCurTimeRatioGet),
        ACT_ROW(230, ACT_ItemCurCustomBitGet),
        ACT_ROW(231, ACT_ItemCurFramesNbGet),
        ACT_ROW(233, ACT_CurAnimIsFlashed),
        ACT_ROW(235, ACT_CurMBMoveGet),
        ACT_ROW(236, ACT_CurMBRotGet),
        ACT_ROW(245, ACT_CurSignalIdIdGet),
        ACT_ROW(246, ACT_CurSignalTypeGet),
        ACT_ROW(247, ACT_CurSignalWeightGet),
        ACT_ROW(248, ACT_CurSignalTimeGet),
        ACT_ROW(249, ACT_CurSignalLengthGet),
        ACT_ROW(250, ACT_CurSignalFlagsGet),
        ACT_ROW(251, ACT_CurSignalApply),
        ACT_ROW(252, ACT_CurSignalInvokingActionGet),
        ACT_ROW(253, ACT_CurSignalAnimHandleGet),
        ACT_ROW(254, ACT_CurSignalCurTimeGet),
        ACT_ROW(400, ACT_AllCustomBitGet),
        ACT_ROW(401, ACT_AllCustomBitTest),
        ACT_ROW(502, ACT_MBFinalPosGet),
        ACT_ROW(503, ACT_MBSpeedGet),
        ACT_ROW(504, ACT_MBHorizonGet),
        ACT_ROW(505, ACT_MBSightGet),
        ACT_ROW(506, ACT_MBBankingGet),
        ACT_ROW(603, ACT_MorphFinished),
        ACT_ROW(604, ACT_MorphDurationGet),
        ACT_ROW(605, ACT_MorphPlaySpeedSet),
        ACT_ROW(606, ACT_MorphPlaySpeedGet),
        ACT_ROW(608, ACT_MorphForceBlend),
        ACT_ROW(745, ACT_NodeActionIsFinished),
        ACT_ROW(765, ACT_NodeMixNbChildrenGet),
        ACT_ROW(772, ACT_NodeIsAnim),
        ACT_ROW(72, ACT_ForceBlend),
        ACT_ROW(224, ACT_ItemCurTimeSet),
        {226, "ACT_ItemCurTimeRatioSet", &ItemCurTimeRatioSetEval, SCR_NativeEntry(&ACT_ItemCurTimeRatioSet)},
        ACT_ROW(228, ACT_ItemCurFrameSet),
        ACT_ROW(229, ACT_ItemCurFrameGet),
        ACT_ROW(607, ACT_MorphTimeRatioSet),
        ACT_ROW(75, ACT_FlashMorph),
        ACT_ROW(104, ACT_HasKit),
        ACT_ROW(105, ACT_ActionCustomBitGet),
        ACT_ROW(109, ACT_ActionKeyGet),
        ACT_ROW(110, ACT_DefaultTransitionSet),
        ACT_ROW(114, ACT_ActionFreqMultiplyGet),
        ACT_ROW(121, ACT_ActionItemsNbGet),
        ACT_ROW(122, ACT_ActionDurationGet),
        ACT_ROW(123, ACT_LoopItemGet),
        ACT_ROW(128, ACT_ActionExists),
        ACT_ROW(129, ACT_CurSet),
        ACT_ROW(130, ACT_CurGet),
        ACT_ROW(131, ACT_ItemCurGet),
        ACT_ROW(201, ACT_CurIsBlended),
        ACT_ROW(219, ACT_CurFinished),
        ACT_ROW(234, ACT_CurMorphIsFlashed),
        ACT_ROW(244, ACT_CurNumSignalsGet),
        ACT_ROW(600, ACT_MorphReset),
        ACT_ROW(601, ACT_MorphExpressionAdd),
        ACT_ROW(602, ACT_MorphExpressionBlendSet),
        ACT_ROW(609, ACT_MorphAIExprFactorGet),
        ACT_ROW(610, ACT_MorphAnimExprFactorGet),
        ACT_ROW(703, ACT_CurActionNodeSet),
        ACT_ROW(800, ACT_DataCreate),
        ACT_ROW(841, ACT_ItemSpeedSet),
        ACT_ROW(842, ACT_ItemDefaultSet),
        ACT_ROW(843, ACT_ItemLoopSet),
        ACT_ROW(844, ACT_ItemRepeatSet),
        ACT_ROW(845, ACT_ItemTransitionSet),
        ACT_ROW(846, ACT_ItemCustomBitsSet),
    };
    SCR_RegisterLibraryRows(rows, kActionsType);
    RegisterTreeRows<false>("ACT_", kActionsType);
}

void State_RegisterLibrary() {
    RegisterTreeRows<true>("State_", kStateType);
    static const SCR_LibraryRow rows[] = {
        {1, "State_AddStateKit", &AddStateKitEval, SCR_NativeEntry(&State_AddStateKit)},
        {800, "State_DataCreate", &StateDataCreate, nullptr},
        {810, "State_NodeStateSet", &NodeStateSetEval, SCR_NativeEntry(&State_NodeStateSet)},
        {811, "State_NodeStateGet", &NodeStateGetEval, SCR_NativeEntry(&State_NodeStateGet)},
    };
    SCR_RegisterLibraryRows(rows, kStateType);
}

void ActionsMdf::RegisterScriptLibrary() { ACT_RegisterLibrary(); }
void StateMdf::RegisterScriptLibrary() { State_RegisterLibrary(); }
